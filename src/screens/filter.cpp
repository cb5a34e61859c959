/*
 * Puts the chat filter's settings on screen: the password dialogs, the settings dialog with its
 * button handlers, and the list of filtered words. Filter_OpenSettings is the way in and shows the
 * settings only after a password has been chosen or passed. Inside the dialog each change goes
 * straight to the filter in memory; Done writes it to the file and Cancel loads the file again.
 * The word list holds no words of its own beyond its rows: it edits the filter's list and brings
 * its rows into line when that list reports a change.
 */
#include "screens/filter.h"

#include <cstring>
#include <string>
#include <vector>

#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gedittext.h"
#include "gui/gmanager.h"
#include "online/chatfilter.h"
#include "screens/listparts.h"

namespace {

constexpr const char kDialogFile[] = "system\\GDialogs.gui";
constexpr int32_t kKeyDelete = 211;
constexpr size_t kPasswordMax = 16;

// Stays set while the password and settings dialogs run, since their modal loops can deliver
// another request to open them.
bool gSettingsOpen = false;

int32_t TextId(const char* key) { return GFindTextId(key); }

// A null text becomes an empty string, so the callers can compare and pass it on without a test.
std::string Plain(GString& text) { return text.GetText() ? text.GetText() : ""; }

// The class is checked before the cast; a missing part or one of another class gives null.
GEditText* EditPart(GUI* dialog, const char* name) {
  GUI* part = dialog ? dialog->FindChild(name) : nullptr;
  return part && part->IsA("GEditText") ? static_cast<GEditText*>(part) : nullptr;
}

// The caller destroys the dialog with GDestroyWidget on each path after a successful creation.
GUI* MakeDialog(GUI* parent, const char* name) {
  return parent ? GCreateWidget(kDialogFile, name, "GDialog", parent) : nullptr;
}

// The words of the selected rows, read before any is removed (removing refreshes the rows).
std::vector<std::string> SelectedWords(const VFilterWordList& list) {
  std::vector<std::string> words;
  for (int32_t row = 0; row < list.GetRowCount(); ++row) {
    if (!list.IsSelected(row)) continue;
    const GListItem* item = list.GetItem(row, list.mWordCol);
    if (item && item->mText.GetText()) words.emplace_back(item->mText.GetText());
  }
  return words;
}

}  // namespace

// ---- the password dialogs ----

bool Filter_SetPassword(GUI* parent) {
  // True once both fields agree and the password has been handed to the filter. Two empty fields
  // agree as well, which sets an empty password. Leaving the dialog any other way changes nothing
  // and returns false.
  GUI* dialog = MakeDialog(parent, "SetFilterPassword");
  if (!dialog) return false;
  GEditText* first = EditPart(dialog, "<NEWPASS>");
  GEditText* second = EditPart(dialog, "<CONFIRMPASS>");
  bool confirmed = false;
  if (first && second) {
    // Cleared once before the loop rather than inside it, so that a retry keeps the typed text.
    first->SetText(GString(""));
    second->SetText(GString(""));
    // A mismatch runs the dialog again with what was typed, so the player can correct one field.
    while (FeRunModalBox(dialog, nullptr, 0) == kFeBoxFirst) {
      const std::string a = Plain(first->GetText());
      const std::string b = Plain(second->GetText());
      if (a == b) {
        ChatFilter_SetPassword(a.substr(0, kPasswordMax).c_str());
        confirmed = true;
        break;
      }
      FeMessageBoxById(kFeBoxOk, TextId("kTxtPasswordsDontMatch"), TextId("kTxtCaldrevo"));
    }
  }
  GDestroyWidget(dialog);
  return confirmed;
}

// Asks again after each wrong entry until the password is right or the player leaves the dialog,
// which returns false.
bool Filter_EnterPassword(GUI* parent) {
  GUI* dialog = MakeDialog(parent, "EnterFilterPassword");
  if (!dialog) return false;
  GEditText* field = EditPart(dialog, "<PASS>");
  bool right = false;
  if (field) {
    field->SetText(GString(""));
    while (FeRunModalBox(dialog, nullptr, 0) == kFeBoxFirst) {
      // Checked by the filter against its salted hash: the screen never reads a stored password.
      if (ChatFilter_CheckPassword(Plain(field->GetText()).c_str())) {
        right = true;
        break;
      }
      FeMessageBoxById(kFeBoxOk, TextId("kTxtPasswordWrongTryAgain"), TextId("kTxtCaldrevo"));
    }
  }
  GDestroyWidget(dialog);
  return right;
}

bool Filter_SettingsOpen() { return gSettingsOpen; }

void Filter_OpenSettings(GUI* widget) {
  // Two chat boxes may ask at once (the button and "/f"): one settings dialog at a time.
  if (gSettingsOpen || !widget) return;
  gSettingsOpen = true;
  GUI* root = widget->GetRoot();
  bool open;
  if (ChatFilter_PasswordSet()) {
    // The empty password is tried first: a player who chose none gets in without seeing the
    // password dialog.
    open = ChatFilter_CheckPassword("") || Filter_EnterPassword(root);
  } else {
    // The first opening: the player chooses a password. The file is written either way, so a
    // player who chose none is not asked again.
    open = Filter_SetPassword(root);
    ChatFilter_Save();
  }
  if (open) {
    if (GUI* dialog = MakeDialog(root, "FilterSettings")) {
      FeRunModalBox(dialog, nullptr, 0);
      GDestroyWidget(dialog);
    }
  }
  // The one early return comes before the flag is set, so each path that sets it also reaches this
  // line and the settings can be opened again.
  gSettingsOpen = false;
}

// ---- the "FilterSettings" handlers ----

namespace {

GButton* AsButton(GUI* widget) {
  return widget && widget->IsA("GButton") ? static_cast<GButton*>(widget) : nullptr;
}

// Uses the root as the parent of the password dialog. The outcome is ignored, because
// Filter_SetPassword has already stored a confirmed password.
int Filter_ChangePassword(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!AsButton(widget)) return 0;
  Filter_SetPassword(widget->GetRoot());
  return 0;
}

int Filter_Done(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!AsButton(widget)) return 0;
  ChatFilter_Save();
  return 0;
}

int Filter_Cancel(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!AsButton(widget)) return 0;
  // Back to what the file holds: the words, the switch and the password as last saved.
  ChatFilter_Load();
  return 0;
}

// Serves two events: when the button begins it takes its check mark from the filter, and a press
// flips the filter's switch. The press changes memory only, so Cancel can still undo it.
int Filter_EnableToggle(GUI* widget, int32_t type, GEventParam, GEventParam) {
  GButton* button = AsButton(widget);
  if (!button) return 0;
  if (type == GEVENT_BEGIN) button->SetCheck(ChatFilter_Enabled() ? 1 : 0);
  else if (type == BEVENT_PRESSED) ChatFilter_SetEnabled(ChatFilter_Enabled() ? 0 : 1);
  return 0;
}

// Filter_EnableToggle is listed twice because one handler serves both of its events.
GEventHook gFilterHooks[] = {
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "Filter_ChangePassword", Filter_ChangePassword},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "Filter_Done", Filter_Done},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "Filter_Cancel", Filter_Cancel},
    {"GButton", "GEVENT_BEGIN", GEVENT_BEGIN, "Filter_EnableToggle", Filter_EnableToggle},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "Filter_EnableToggle", Filter_EnableToggle},
};

}  // namespace

// ---- the word list ----

VFilterWordList::VFilterWordList(GUI* parent) : GListBox(parent) {}

int VFilterWordList::IsA(const char* name) const {
  return name && std::strcmp(name, "VFilterWordList") == 0 ? 1 : GListBox::IsA(name);
}

// The parts are kept as ids and looked up at each use, so callers test for null instead of holding
// a pointer.
GUI* VFilterWordList::Part(uint32_t id) const { return ListParts_Get(id); }

int VFilterWordList::InitParts() {
  RemoveAll();
  // Several rows can be selected, which is why removal works on a list of words and not on the
  // current row.
  mListStyle |= LS_MULTISELECT;
  mAddId = ListParts_Find(this, "<ADD>");
  mRemoveId = ListParts_Find(this, "<REMOVE>");
  mEditId = ListParts_Find(this, "<EDIT>");
  ListParts_Enable(mAddId, true);
  ListParts_Enable(mRemoveId, false);
  if (GUI* edit = Part(mEditId)) edit->SetText(GString(""));
  // The rows were just emptied although the filter's words did not change. Without this mark
  // Refresh would return early and the list would stay blank until the next edit.
  if (cQ* words = ChatFilter_Words()) words->SetChanged();
  return GListBox::InitParts();
}

// A hidden list does not take the change mark here, so the change is still waiting when the list
// is shown.
void VFilterWordList::OnTick(int32_t elapsed) {
  GListBox::OnTick(elapsed);
  if (IsVisible()) Refresh();
}

// The comparison is exact and case-sensitive; a null key or item matches nothing.
int VFilterWordList::Match(const void* key, void* item) {
  const auto* word = static_cast<const FilterWord*>(item);
  return key && word && std::strcmp(static_cast<const char*>(key), word->entered) == 0 ? 1 : 0;
}

// Appends one word unless a row already shows it. During Refresh the set mShown answers that; at
// other times each row is compared.
int VFilterWordList::Visit(void* item, int, int, void*) {
  const auto* word = static_cast<const FilterWord*>(item);
  if (!word) return 1;
  if (mShownValid) {
    if (mShown.count(word->entered)) return 1;
  } else {
    for (int32_t row = 0; row < GetRowCount(); ++row)
      if (RowWord(row) == word->entered) return 1;
  }
  if (GetRowCount() > mMaxRows) {
    // The word is erased from the set while row 0 still holds it; after the removal RowWord(0)
    // would name the next row.
    if (mShownValid) mShown.erase(RowWord(0));
    RemoveRow(0);
  }
  // The row count is the index just past the last row, so the word is appended.
  SetItem(GListItem(word->entered), GetRowCount(), mWordCol);
  if (mShownValid) mShown.insert(word->entered);
  return 1;
}

std::string VFilterWordList::RowWord(int32_t row) const {
  const GListItem* cell = GetItem(row, mWordCol);
  return cell && cell->mText.GetText() ? cell->mText.GetText() : "";
}

// Does nothing until the filter's list is marked changed, which keeps the call on each tick cheap.
// Rows whose word is still listed are kept, not rebuilt.
void VFilterWordList::Refresh() {
  cQ* words = ChatFilter_Words();
  if (!words || !words->TakeChanged()) return;
  // Rows whose word left the list go first, then the words not shown yet are appended. A full list
  // would compare every word with every row: both steps look words up in sets instead.
  struct Listed final : cQVisitor {
    std::unordered_set<std::string> words;
    int Visit(void* item, int, int, void*) override {
      if (item) words.insert(static_cast<const FilterWord*>(item)->entered);
      return 1;
    }
  } listed;
  words->Iterate(kQWalkForward, nullptr, &listed);
  // Runs from the end so that a removal does not shift rows still to be checked. With rows a, b, c
  // and both b and c gone, it removes row 2, then row 1, and keeps row 0.
  for (int32_t row = GetRowCount() - 1; row >= 0; --row)
    if (!listed.words.count(RowWord(row))) RemoveRow(row);
  mShown.clear();
  // Filled after the removals, so it holds exactly the words still on screen when Visit starts to
  // append.
  for (int32_t row = 0; row < GetRowCount(); ++row) mShown.insert(RowWord(row));
  mShownValid = true;
  words->Iterate(kQWalkForward, nullptr, this);
  // The set is maintained only during this walk, so it is switched off before it can go stale.
  mShownValid = false;
  mShown.clear();
  if (GetCurSel() < 0) ListParts_Enable(mRemoveId, false);
}

// Refreshes at once, so the rows are gone before the next tick.
void VFilterWordList::RemoveSelected() {
  for (const std::string& word : SelectedWords(*this)) ChatFilter_RemoveWord(word.c_str());
  Refresh();
}

// Only enables the remove button, and only for a row with text; Refresh disables it when no row is
// current.
void VFilterWordList::OnSelChange() {
  const int32_t row = GetCurSel();
  const GListItem* cell = row >= 0 ? GetItem(row, mWordCol) : nullptr;
  if (cell && cell->mText.GetText() && *cell->mText.GetText()) ListParts_Enable(mRemoveId, true);
  GListBox::OnSelChange();
}

int VFilterWordList::OnKeyDown(int32_t key, int32_t flags) {
  if (key == kKeyDelete) {
    RemoveSelected();
    return 1;
  }
  return GListBox::OnKeyDown(key, flags);
}

void VFilterWordList::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (child && type == BEVENT_PRESSED) {
    // The id is also tested for zero, so a child with id 0 is not taken for a button whose stored
    // id is 0.
    if (child->mID == mRemoveId && mRemoveId) {
      RemoveSelected();
    } else if (child->mID == mAddId && mAddId) {
      GUI* edit = Part(mEditId);
      const char* text = edit && edit->GetText().GetText() ? edit->GetText().GetText() : "";
      // The rows are refreshed only when the filter reports that it took the word. A missing edit
      // field passes an empty text.
      if (ChatFilter_AddWord(text)) Refresh();
    }
  }
  GListBox::OnChildNotify(child, type, a, b);
}

GREGISTER_CLASS(VFilterWordList, "VFilterWordList", "GListBox");
