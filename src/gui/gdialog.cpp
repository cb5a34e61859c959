/*
 * Runs a dialog from its realization to its modal result. Realize sends DEVENT_BEGINMODAL, on
 * which HandleEvent opens the dialog, and Unrealize sends DEVENT_ENDMODAL, which closes it before
 * the focus goes back to its earlier holder. Presses on the button parts, keys, controller codes
 * and the time-out only post events; OnAccept and OnCancel end the run. The message box and the
 * file dialog reuse this, but look up their parts themselves. Part ids are stored by InitParts, so
 * handlers that compare ids depend on it having run.
 */
#include "gui/gdialog.h"

#include <cstring>
#include <string>

#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gview.h"

GREGISTER_CLASS(GDialog, "GDialog", "GWidget");
GREGISTER_CLASS(GFileDialog, "GFileDialog", "GDialog");
GREGISTER_CLASS(GMsgBox, "GMsgBox", "GDialog");

// The table is passed without a count, so the null name is its only end mark and must stay last.
const GValueName kGDialogStyleNames[] = {{"DS_OK", 0, DS_OK},
                                         {"DS_CANCEL", 0, DS_CANCEL},
                                         {"DS_NOAUTOCENTER", 0, DS_NOAUTOCENTER},
                                         {"DS_CANCELONNCHIT", 0, DS_CANCELONNCHIT},
                                         {nullptr, 0, 0}};

namespace {
constexpr int32_t kKeyEscape = 1, kKeyReturn = 28;
// Matches the initial value of mDialogStyle. Load and Save must pass the same default, or a style
// left out on saving would read back differently.
constexpr uint32_t kDefaultStyle = DS_OK | DS_CANCEL;
// Tested against an item's mData, which holds the file attributes because Refresh lists with
// LDIR_ATTRIBUTESASDATA.
constexpr intptr_t kAttrFolder = 0x10;
// The low byte is the repeat count and the bits above it are dropped: 0x102 gives 2. Callers act
// on 0 alone, so holding a key down cannot accept or cancel again and again.
int32_t Count(int32_t flags) { return flags & 0xFF; }

// Case-folded copy for the file orders: names compare upper-cased, byte by byte.
std::string Upper(const char* s) {
  // A std::string must not be built from a null pointer, so null becomes the empty string.
  std::string out(s ? s : "");
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
int32_t Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Missing items last, then folders before files; 2 when the rows are still level.
int32_t CompareKinds(const GListItem* a, const GListItem* b) {
  // Two missing items are level, which keeps the order consistent, and past these two tests both
  // pointers can be read.
  if (!a) return b ? 1 : 0;
  if (!b) return -1;
  const bool fa = (a->mData & kAttrFolder) != 0, fb = (b->mData & kAttrFolder) != 0;
  if (fa != fb) return fa ? -1 : 1;
  // 2 lies outside the -1 to 1 of a finished comparison, so callers can tell "compare the names
  // now" from a real tie of 0.
  return 2;
}
}  // namespace

// --- GDialog ---

GDialog::GDialog(GUI* parent) : GWidget(parent) { mStyle |= GS_DISABLE | GS_HIDE | GS_ABSOLUTE | GS_MODAL; }

int GDialog::IsA(const char* name) const {
  if (name && std::strcmp(name, "GDialog") == 0) return 1;
  return GWidget::IsA(name);
}

int GDialog::Load(GPropertyFile& file) {
  file.ReadFlags("GDialog.mDialogStyle", mDialogStyle, kGDialogStyleNames, kDefaultStyle);
  file.ReadFloat("GDialog.mTimeOut", mTimeOut, 0.0f);
  return GWidget::Load(file);
}

int GDialog::Save(GPropertyFile& file) {
  file.WriteFlags("GDialog.mDialogStyle", mDialogStyle, kGDialogStyleNames, kDefaultStyle);
  file.WriteFloat("GDialog.mTimeOut", mTimeOut, 2, 0.0f);
  return GWidget::Save(file);
}

int GDialog::Realize() {
  mPrevFocusId = 0;
  // Still disabled here, so the focus stays put: SetFocus only tells us who holds it.
  if (GUI* previous = SetFocus()) {
    if (previous != this) mPrevFocusId = previous->mID;
  }
  // On failure no begin event is sent, so the dialog stays hidden and disabled.
  if (!GWidget::Realize()) return 0;
  DispatchEvent(DEVENT_BEGINMODAL, 0, 0);
  // Reset after opening, so the time-out counts from the start of this run and not from an earlier
  // one.
  mElapsed = 0.0f;
  return 1;
}

// The order matters: the end event disables and hides the dialog first, the base then unrealizes
// it, and only after that is the earlier holder focused again.
void GDialog::Unrealize() {
  DispatchEvent(DEVENT_ENDMODAL, 0, 0);
  GWidget::Unrealize();
  // The holder may have been destroyed during the run; then the focus stays where it is.
  if (GUI* previous = GGetWidget(mPrevFocusId)) previous->SetFocus();
  mPrevFocusId = 0;
}

void GDialog::Open() {
  // Undoes the disabled and hidden state set by the constructor. Enabling has to come before
  // SetFocus below, as a disabled dialog does not take the focus.
  Enable(1);
  Show(1);
  BringToTop();
  if (!(mDialogStyle & DS_NOAUTOCENTER)) ApplyLayout(LAYOUT_VCENTER | LAYOUT_HCENTER);
  SetFocus();
}

void GDialog::Close() {
  Enable(0);
  Show(0);
}

int GDialog::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == DEVENT_BEGINMODAL)
    Open();
  else if (type == DEVENT_ENDMODAL)
    Close();
  return GWidget::HandleEvent(type, a, b);
}

void GDialog::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (child && type == BEVENT_PRESSED) {
    // An id of 0 means the part was not found; without this test a child whose own id is 0 would
    // match it.
    if (mOkId && child->mID == mOkId) PostEvent(WEVENT_ACCEPT, a, 0);
    else if (mCancelId && child->mID == mCancelId) PostEvent(WEVENT_CANCEL, a, 0);
  }
  GWidget::OnChildNotify(child, type, a, b);
}

int GDialog::InitParts() {
  mOkId = FindChildId("<OK>");
  mCancelId = FindChildId("<CANCEL>");
  return GWidget::InitParts();
}

void GDialog::OnTick(int32_t elapsed) {
  // Counts at least one tick per call, so the clock advances even when elapsed is 0.
  mElapsed += GTicksToSeconds(elapsed > 1 ? elapsed : 1);
  // Posted on each tick from the limit on until a result is set, and never once the run has one.
  if (mTimeOut != 0.0f && mElapsed >= mTimeOut && mResult == 0) PostEvent(GEVENT_EXIT, GMODAL_TIMEOUT, mID);
  GWidget::OnTick(elapsed);
}

void GDialog::OnFocusGained(GUI* /*previous*/) { FocusTabWindow(); }

int GDialog::OnKeyDown(int32_t key, int32_t flags) {
  // Repeats, and keys whose style flag is off, fall through to the base class.
  if (Count(flags) == 0) {
    if (key == kKeyReturn && (mDialogStyle & DS_OK)) {
      PostEvent(WEVENT_ACCEPT, 0, 0);
      return 1;
    }
    if (key == kKeyEscape && (mDialogStyle & DS_CANCEL)) {
      PostEvent(WEVENT_CANCEL, 0, 0);
      return 1;
    }
  }
  return GWidget::OnKeyDown(key, flags);
}

int GDialog::OnJoyDown(int32_t control, int32_t count) {
  if (Count(count) == 0) {
    // The codes are read from GJoyControls at each press, so a changed assignment applies at once.
    if (control == GJoyControls.accept && (mDialogStyle & DS_OK)) {
      PostEvent(WEVENT_ACCEPT, 0, 0);
      return 1;
    }
    if (control == GJoyControls.cancel && (mDialogStyle & DS_CANCEL)) {
      PostEvent(WEVENT_CANCEL, 0, 0);
      return 1;
    }
  }
  return GWidget::OnJoyDown(control, count);
}

int GDialog::OnMouseDown(int32_t button, int32_t flags) {
  // Contains is tested on the screen rectangle because the cursor position is in screen
  // coordinates. Presses inside the dialog go on to the base.
  if (Count(flags) == 0 && (mDialogStyle & DS_CANCELONNCHIT) && !GetScreenRect().Contains(GGetCursorPos())) {
    DispatchEvent(WEVENT_CANCEL, 0, 0);
    return 1;
  }
  return GWidget::OnMouseDown(button, flags);
}

void GDialog::OnAccept() { EndModal(GMODAL_ACCEPT, mID); }
void GDialog::OnCancel() { EndModal(GMODAL_CANCEL, mID); }

// --- GMsgBox ---

int GMsgBox::IsA(const char* name) const {
  if (name && std::strcmp(name, "GMsgBox") == 0) return 1;
  return GDialog::IsA(name);
}

// Calls GWidget::InitParts and not GDialog's, so the two button ids must be looked up here too;
// otherwise OnChildNotify would match neither button.
int GMsgBox::InitParts() {
  mTitleId = FindChildId("<TITLE>");
  mTextId = FindChildId("<TEXT>");
  mOkId = FindChildId("<OK>");
  mCancelId = FindChildId("<CANCEL>");
  return GWidget::InitParts();
}

GMsgBox* GMsgBox::Create(const GString& file, const GString& instance, const GString& className, GUI* parent,
                         const GString& text, const GString& title) {
  GUI* widget = GCreateWidget(file, instance, className, parent);
  if (!widget) return nullptr;
  // The section may describe some other class, so the cast below is valid only after this test.
  // The rejected widget is destroyed here, since the caller gets null and could not do it.
  if (!widget->IsA("GMsgBox")) {
    GDestroyWidget(widget);
    return nullptr;
  }
  auto* box = static_cast<GMsgBox*>(widget);
  // Both setters find their part by the ids InitParts stored; when a part is missing its string is
  // dropped.
  box->SetText(text);
  box->SetTitle(title);
  return box;
}

void GMsgBox::SetText(const GString& text) {
  if (GUI* part = FindChildById(mTextId)) part->SetText(text);
}

void GMsgBox::SetTitle(const GString& title) {
  if (GUI* part = FindChildById(mTitleId)) part->SetText(title);
}

// --- GFileDialog ---

int GFileDialog::IsA(const char* name) const {
  if (name && std::strcmp(name, "GFileDialog") == 0) return 1;
  return GDialog::IsA(name);
}

int GFileDialog::InitParts() {
  mFileListId = FindChildId("<FILELIST>");
  mOkId = FindChildId("<OK>");
  mCancelId = FindChildId("<CANCEL>");
  return GWidget::InitParts();
}

GFileDialog* GFileDialog::Create(const GString& file, const GString& instance, const GString& className,
                                 GUI* parent, const GString& folder, const GString& pattern,
                                 const GString& fileName, int32_t attributes, int32_t sortMode) {
  GUI* widget = GCreateWidget(file, instance, className, parent);
  if (!widget) return nullptr;
  if (!widget->IsA("GFileDialog")) {
    GDestroyWidget(widget);
    return nullptr;
  }
  auto* dialog = static_cast<GFileDialog*>(widget);
  // All settings are stored before Refresh, which reads the path, pattern, attributes and sort
  // mode.
  dialog->mSortMode = sortMode;
  dialog->mPattern = pattern;
  dialog->mPath = folder;
  dialog->mFileName = fileName;
  dialog->mAttributes = attributes;
  dialog->Refresh();
  return dialog;
}

void GFileDialog::Refresh() {
  GUI* child = FindChildById(mFileListId);
  if (!child || !child->IsA("GListBox")) return;
  auto* list = static_cast<GListBox*>(child);
  // Emptied first, or listing another folder would add its rows to the old ones.
  list->RemoveAll();
  list->AddDirectory(0, mPath, mPattern, LDIR_ATTRIBUTESASDATA, static_cast<uint32_t>(mAttributes), nullptr,
                     nullptr);
  // Type wins when both bits are set: mode 3 sorts by type. With neither bit the rows stay as
  // AddDirectory left them.
  if (mSortMode & 0x2)
    list->Sort(0, CompareByType);
  else if (mSortMode & 0x1)
    list->Sort(0, CompareByName);
}

void GFileDialog::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (child && mFileListId && child->mID == mFileListId && type == WEVENT_ACCEPT && child->IsA("GListBox")) {
    auto* list = static_cast<GListBox*>(child);
    const int32_t row = list->GetCurSel();
    if (const GListItem* item = row >= 0 ? list->GetItem(row, 0) : nullptr) {
      if (item->mData & kAttrFolder) {
        // Copy first: Refresh empties the list the item lives in.
        const GString name(item->mText);
        // Going into "maps" from "C:\data" makes mPath "C:\data\maps"; the dialog stays open.
        mPath.AppendChar('\\');
        mPath += name;
        Refresh();
      } else {
        // Only the bare name is kept; the folder remains in mPath.
        mFileName = item->mText;
        PostEvent(WEVENT_ACCEPT, a, 0);
      }
    }
    // The list's accept ends here even without a selected row, so it does not reach the base
    // class.
    return;
  }
  // The "<OK>" and "<CANCEL>" presses end the dialog as in any dialog.
  GDialog::OnChildNotify(child, type, a, b);
}

int32_t GFileDialog::CompareByName(const GListItem* a, const GListItem* b, int32_t /*column*/) {
  const int32_t kinds = CompareKinds(a, b);
  if (kinds != 2) return kinds;
  // Names that differ only in case compare as 0.
  return Sign(Upper(a->mText.GetText()).compare(Upper(b->mText.GetText())));
}

int32_t GFileDialog::CompareByType(const GListItem* a, const GListItem* b, int32_t /*column*/) {
  const int32_t kinds = CompareKinds(a, b);
  if (kinds != 2) return kinds;
  // A name without a dot has an empty extension and an empty name part.
  auto split = [](const GListItem* item, std::string& ext, std::string& stem) {
    const std::string text = Upper(item->mText.GetText());
    // Splits at the last dot: "a.tar.gz" gives extension "GZ" and name part "A.TAR".
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos) return;
    ext = text.substr(dot + 1);
    stem = text.substr(0, dot);
  };
  std::string extA, stemA, extB, stemB;
  split(a, extA, stemA);
  split(b, extB, stemB);
  // The name part decides only between equal extensions. An empty extension sorts before all
  // others.
  if (const int c = extA.compare(extB)) return Sign(c);
  return Sign(stemA.compare(stemB));
}
