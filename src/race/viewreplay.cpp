/*
 * Lets the player pick or delete a saved replay and hands the pick to the replay code.
 * ViewReplay_LoadReplay, tied to a button press by the hook at the end, creates the dialog, runs
 * it as a modal box and ends the page if a replay was accepted. Inside the dialog, Open finds the
 * widgets and fills the list, and OnChildNotify passes button presses on to Choose and Delete.
 * List rows and mNames must stay in step: row 0 is the last race and row n is mNames[n - 1].
 */
#include "race/viewreplay.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontend/fei.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/glistbox.h"
#include "platform/file.h"
#include "race/replay.h"
#include "shell/paths.h"

namespace {

constexpr int kTxtReplayFileMissing = 2265;
constexpr int kTxtReplayFile = 2266;
constexpr int kTxtReallyDeleteReplayS = 2267;
constexpr int kTxtDeleteReplayFile = 2268;
constexpr const char* kLastReplay = "<Last Replay>";

GREGISTER_CLASS(VViewReplayDlg, "VViewReplayDlg", "GDialog");

bool EndsWithRpm(const std::string& name) {
  // A bare ".rpm" is refused, since cutting the ending off would leave an empty name.
  if (name.size() <= 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".rpm";
}

std::string SavesFolder() { return std::string(Paths_GetPath(1)) + "Saves"; }

}  // namespace

std::vector<std::string> ViewReplay_ListSaved() {
  std::vector<std::string> names;
  std::error_code ec;
  const std::string folder = FILE_hostpath(SavesFolder().c_str());
  // With the error code overloads a missing Saves folder gives an empty list and throws nothing;
  // an iterator error ends the loop with the names found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string file = it->path().filename().string();
    // Only names a save could have written: others could not be opened through the Saves path.
    if (!EndsWithRpm(file)) continue;
    const std::string name = file.substr(0, file.size() - 4);
    if (Replay_IsSafeName(name.c_str())) names.push_back(name);
  }
  // Directory order is unspecified, so sorting fixes the rows. It compares bytes: capitals come
  // before small letters.
  std::sort(names.begin(), names.end());
  return names;
}

int VViewReplayDlg::IsA(const char* name) const {
  if (name && std::strcmp(name, "VViewReplayDlg") == 0) return 1;
  return GDialog::IsA(name);
}

void VViewReplayDlg::Open() {
  GDialog::Open();
  mListPart = FindChildId("<LIST>");
  mDeletePart = FindChildId("<DELETE>");
  mOkPart = FindChildId("<OK>");
  // Cleared on each opening, or an earlier choice would still be reported.
  mReplayChosen = 0;
  // Both buttons stay off until OnChildNotify sees a row selected.
  for (uint32_t id : {mDeletePart, mOkPart})
    if (GUI* button = id ? FindChildById(id) : nullptr) button->Enable(0);
  Fill();
}

void VViewReplayDlg::Fill() {
  GUI* list = mListPart ? FindChildById(mListPart) : nullptr;
  if (!list || !list->IsA("GListBox")) return;
  auto* box = static_cast<GListBox*>(list);
  box->RemoveAll();
  box->AddItem(GListItem(kLastReplay));
  // Replaced together with the list's rows, because Choose and Delete turn a row number straight
  // into an index here.
  mNames = ViewReplay_ListSaved();
  for (const std::string& name : mNames) box->AddItem(GListItem(name.c_str()));
}

void VViewReplayDlg::Choose(int32_t row) {
  int ok = 0;
  if (row == 0) {
    // A null path asks for the last race.
    ok = Replay_Request(nullptr);
  } else if (row > 0 && row <= static_cast<int32_t>(mNames.size())) {
    char path[512];
    // Row 3 takes mNames[2]. The request is made only when the path could be built; a failure of
    // either, or row -1 for no selection, ends in the message below.
    ok = Replay_SavedPath(mNames[static_cast<size_t>(row - 1)].c_str(), path, sizeof path) && Replay_Request(path);
  }
  if (!ok) FeMessageBoxById(2, kTxtReplayFileMissing, kTxtReplayFile);
  mReplayChosen = ok ? 1 : 0;
}

void VViewReplayDlg::Delete(int32_t row) {
  // Only a saved replay the dialog listed: never the last race, never a name from elsewhere.
  if (row <= 0 || row > static_cast<int32_t>(mNames.size())) return;
  const std::string name = mNames[static_cast<size_t>(row - 1)];
  char path[512];
  if (!Replay_SavedPath(name.c_str(), path, sizeof path)) return;
  if (FeMessageBox(4, FeFormatTextById(kTxtReallyDeleteReplayS, name.c_str()), FeTextById(kTxtDeleteReplayFile)) != 2)
    return;
  std::error_code ec;
  // remove also returns false for a file that is already gone; the list is then left as it was.
  if (!std::filesystem::remove(FILE_hostpath(path), ec)) return;
  // The name and the row must go together: after row 2 is deleted the old row 3 becomes row 2 and
  // has to find its name at mNames[1].
  mNames.erase(mNames.begin() + (row - 1));
  // Off again until the player selects another row.
  for (uint32_t id : {mDeletePart, mOkPart})
    if (GUI* button = id ? FindChildById(id) : nullptr) button->Enable(0);
  if (GUI* list = mListPart ? FindChildById(mListPart) : nullptr; list && list->IsA("GListBox"))
    static_cast<GListBox*>(list)->RemoveRow(row);
}

void VViewReplayDlg::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  GUI* list = mListPart ? FindChildById(mListPart) : nullptr;
  // Without a list the row is -1, which Delete ignores and Choose answers with its message.
  const int32_t row = list && list->IsA("GListBox") ? static_cast<GListBox*>(list)->GetCurSel() : -1;
  if (child && child == list && type == LEVENT_SELCHANGED) {
    if (row >= 0) {
      // Row 0, the last race, can be played but not deleted, so Delete stays off for it.
      if (GUI* del = mDeletePart ? FindChildById(mDeletePart) : nullptr) del->Enable(row != 0 ? 1 : 0);
      if (GUI* ok = mOkPart ? FindChildById(mOkPart) : nullptr) ok->Enable(1);
    }
  } else if (child && mDeletePart && child->mID == mDeletePart && type == BEVENT_PRESSED) {
    Delete(row);
  } else if (child && mOkPart && child->mID == mOkPart && type == BEVENT_PRESSED) {
    Choose(row);
    // A replay that failed its check keeps the dialog open for another choice.
    if (!mReplayChosen) return;
  }
  GDialog::OnChildNotify(child, type, a, b);
}

int ViewReplay_LoadReplay(GUI* widget, int32_t, GEventParam, GEventParam) {
  GUI* root = widget ? widget->GetRoot() : nullptr;
  GUI* created = GCreateWidget("system\\GDialogs.gui", "ViewReplay", "VViewReplayDlg", root);
  if (!created) return 0;
  // The cast below is valid only for this class, so a widget of another class is destroyed and the
  // press does nothing.
  if (!created->IsA("VViewReplayDlg")) {
    GDestroyWidget(created);
    return 0;
  }
  auto* dialog = static_cast<VViewReplayDlg*>(created);
  const int32_t result = FeRunModalBox(dialog, nullptr, 0);
  // Must be read before the dialog is destroyed.
  const int chosen = dialog->IsReplayChosen();
  GDestroyWidget(dialog);
  // Both are needed: a replay accepted by Choose and a box closed with result 2.
  if (chosen && result == 2) FeEndPage(kFeExitReplay);
  return 0;
}

namespace {
// Constructed during static initialisation, which puts the handler's name and function in place
// without a call from elsewhere.
GEventHook gHookViewReplay("GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "ViewReplay_LoadReplay", ViewReplay_LoadReplay);
}  // namespace
