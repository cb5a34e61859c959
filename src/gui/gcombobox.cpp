/*
 * Joins an edit field to a list box child that is looked up by name on each use, so no pointer to
 * the list is kept. Input enters through HandleEvent, which opens the list or passes events down
 * to it; the list answers through OnChildNotify, which takes over the chosen row and closes the
 * list. Opening and closing go through ShowList, which uses the registry of live boxes to close
 * the others first. mCurSel is the box's own record of the current row, -1 for none, and can
 * differ from the list's highlight while the list is open.
 */
#include "gui/gcombobox.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"

GREGISTER_CLASS(GComboBox, "GComboBox", "GWidget");

// The property calls get no entry count, so the entry with the null name marks the end; new styles
// go before it.
const GValueName kGComboStyleNames[] = {
    {"CBS_USERSTRINGS", 0, CBS_USERSTRINGS}, {"CBS_STATIC", 0, CBS_STATIC}, {nullptr, 0, 0}};

namespace {
constexpr int32_t kKeyUp = 200, kKeyDown = 208;

// Every constructed box until its destructor, for the one-open-list rule. Not owned.
std::vector<GComboBox*>& LiveBoxes() {
  static std::vector<GComboBox*> boxes;
  return boxes;
}

// A null text counts as length 0, so null and empty are equal and memcmp is never given a null
// pointer. The comparison is by bytes and therefore case-sensitive.
bool SameText(const GString& a, const GString& b) {
  const int32_t la = a.GetText() ? a.GetLength() : 0, lb = b.GetText() ? b.GetLength() : 0;
  return la == lb && (la == 0 || std::memcmp(a.GetText(), b.GetText(), static_cast<size_t>(la)) == 0);
}
}  // namespace

GComboBox::GComboBox(GUI* parent) : GEditText(parent) {
  mLayout |= LAYOUT_SHRINKTOFIT;
  LiveBoxes().push_back(this);
}

GComboBox::~GComboBox() {
  auto& boxes = LiveBoxes();
  // ShowList and CloseAllLists call into each registered box, so a box has to leave the registry
  // before its memory goes.
  boxes.erase(std::remove(boxes.begin(), boxes.end(), this), boxes.end());
}

int GComboBox::IsA(const char* name) const {
  if (name && std::strcmp(name, "GComboBox") == 0) return 1;
  return GWidget::IsA(name);
}

// The keys and the style table have to match those in Save, or a saved box loses these values when
// it is read back.
int GComboBox::Load(GPropertyFile& file) {
  file.ReadLong("GComboBox.mMaxVisible", mMaxVisible, 0);
  file.ReadFlags("GComboBox.mComboStyle", mComboStyle, kGComboStyleNames, 0);
  return GEditText::Load(file);
}

int GComboBox::Save(GPropertyFile& file) {
  file.WriteLong("GComboBox.mMaxVisible", mMaxVisible, 0);
  file.WriteFlags("GComboBox.mComboStyle", mComboStyle, kGComboStyleNames, 0);
  return GEditText::Save(file);
}

// --- The list ---

GListBox* GComboBox::GetListBox() const {
  GUI* child = FindChild("<LIST>");
  // A child with the right name but another type counts as no list, which keeps the cast valid.
  // Callers have to handle null.
  return child && child->IsA("GListBox") ? static_cast<GListBox*>(child) : nullptr;
}

// A CBS_STATIC box with a list reports 1 whatever the list's GS_HIDE flag says; HandleEvent then
// routes keys to the list instead of trying to open it.
int GComboBox::IsListShown() const {
  const GListBox* list = GetListBox();
  if (!list) return 0;
  return ((mComboStyle & CBS_STATIC) || !(list->mStyle & GS_HIDE)) ? 1 : 0;
}

void GComboBox::ShowList(int open) {
  GListBox* list = GetListBox();
  if (!list || (mComboStyle & CBS_STATIC)) return;
  // An empty drop-down list does not open. The test comes before any state changes, so the popup
  // flag is not set either.
  if (open && (list->mListStyle & LS_DROPDOWN) && list->GetRowCount() == 0) return;
  if (mMaxVisible != 0) list->SetDropRows(mMaxVisible);
  if (open)
    mStyle |= GS_POPUP;
  else
    mStyle &= ~GS_POPUP;
  // Read before Show below changes the flag, so CBEVENT_SHOWLIST goes out only on a real change
  // and a repeated call sends none.
  const bool shown = !(list->mStyle & GS_HIDE);
  if (open && !shown) {
    // Loops over a copy because closing a box dispatches an event, and a handler that constructs a
    // box would grow the vector under the loop.
    for (GComboBox* other : std::vector<GComboBox*>(LiveBoxes()))
      if (other != this && other->GetListBox() && !(other->mComboStyle & CBS_STATIC) && other->IsListShown())
        other->ShowList(0);
    DispatchEvent(CBEVENT_SHOWLIST, 1, 0);
  } else if (!open && shown) {
    DispatchEvent(CBEVENT_SHOWLIST, 0, 0);
  }
  list->Enable(open);
  list->Show(open);
  if (open) {
    mScrollPos = GPoint(0, 0);
    list->mScrollPos = GPoint(0, 0);
    // The current row is highlighted if there is one, else the first enabled row. This step itself
    // leaves mCurSel and the field's text alone.
    const int32_t row = mCurSel >= 0 ? mCurSel : list->GetNextEnabled(-1);
    if (row >= 0) {
      list->SelectItem(row, 1);
      list->EnsureVisible(row);
    }
  }
  if (mButtonId) SendToChild(mButtonId, BEVENT_SETCHECK, open, 0);
}

// Static boxes also count as shown here, but ShowList returns at once for them.
void GComboBox::CloseAllLists() {
  for (GComboBox* box : std::vector<GComboBox*>(LiveBoxes()))
    if (box->IsListShown()) box->ShowList(0);
}

void GComboBox::ResetContent() {
  if (GListBox* list = GetListBox()) list->RemoveAll();
  SetText(GString());
  mCurSel = -1;
}

// Unlike ResetContent, this keeps the rows and drops only the text and the selection.
void GComboBox::Clear() {
  SetText(GString());
  if (GListBox* list = GetListBox()) list->ClearSelection();
  mCurSel = -1;
}

int32_t GComboBox::AddItem(const GListItem& item) {
  GListBox* list = GetListBox();
  if (!list || list->AddItem(item) != 0) return -1;
  // A nonzero result from the list means the row was refused; otherwise the new row is taken to be
  // the last one.
  return list->GetRowCount() - 1;
}

int32_t GComboBox::AddString(const GString& text, intptr_t data, int disabled) {
  GListItem item(text, data);
  if (disabled) item.mFlags |= LIF_DISABLED;
  return AddItem(item);
}

void GComboBox::RemoveRow(int32_t row) {
  if (GListBox* list = GetListBox()) list->RemoveRow(row);
}

// Returns the first match in column 0, so of rows with equal texts the lowest wins. Without a list
// the bound is 0 and the result is -1.
int32_t GComboBox::FindString(const GString& text) const {
  const GListBox* list = GetListBox();
  for (int32_t row = 0, n = list ? list->GetRowCount() : 0; row < n; ++row) {
    const GListItem* item = list->GetItem(row, 0);
    if (item && SameText(item->mText, text)) return row;
  }
  return -1;
}

int32_t GComboBox::FindItemData(intptr_t data) const {
  const GListBox* list = GetListBox();
  for (int32_t row = 0, n = list ? list->GetRowCount() : 0; row < n; ++row) {
    const GListItem* item = list->GetItem(row, 0);
    if (item && item->mData == data) return row;
  }
  return -1;
}

int GComboBox::EnableItem(int32_t row, int enable) {
  GListBox* list = GetListBox();
  return list ? list->SetItemDisabled(row, enable == 0) : 0;
}

int GComboBox::SetCurSel(int32_t row) {
  GListBox* list = GetListBox();
  // Refusing negative rows lets callers pass the result of FindString straight in: -1 simply
  // yields 0.
  if (!list || row < 0 || row >= list->GetRowCount()) return 0;
  const GListItem* item = list->GetItem(row, 0);
  if (!item) return 0;
  // A row that is already selected is accepted without selecting it again. Text and mCurSel change
  // only after this point, so a refused row leaves both as they were.
  if (!list->IsSelected(row) && !list->SelectItem(row, 1)) return 0;
  SetText(item->mText);
  SetAnchor(0);
  SetCaretPos(GetText().GetLength(), 1);
  mCurSel = row;
  return 1;
}

int GComboBox::SelectString(const GString& text) {
  const int32_t row = FindString(text);
  return row >= 0 ? SetCurSel(row) : 0;
}

int32_t GComboBox::GetCount() const {
  const GListBox* list = GetListBox();
  return list ? list->GetRowCount() : 0;
}

GListItem* GComboBox::GetItem(int32_t row) const {
  const GListBox* list = GetListBox();
  return list ? list->GetItem(row, 0) : nullptr;
}

void GComboBox::Sort(GListCompareFunc compare) {
  GListBox* list = GetListBox();
  if (!list) return;
  // The row is remembered by its item pointer, not its text, so the right one is found among equal
  // texts. This counts on the list moving items, not copying them. With rows C, B, A and mCurSel
  // 2, an ascending sort puts A first and mCurSel becomes 0.
  const GListItem* current = mCurSel >= 0 ? list->GetItem(mCurSel, 0) : nullptr;
  list->Sort(0, compare);
  if (!current) return;
  for (int32_t row = 0, n = list->GetRowCount(); row < n; ++row) {
    if (list->GetItem(row, 0) == current) {
      mCurSel = row;
      return;
    }
  }
}

int GComboBox::SendToList(int32_t type, GEventParam a, GEventParam b) {
  GListBox* list = GetListBox();
  return list ? list->DispatchEvent(type, a, b) : 0;
}

void GComboBox::OpenAtText() {
  ShowList(1);
  // A text without a matching row gives -1, which SetCurSel refuses, so row 0 is tried. Opening on
  // an unknown text thus replaces it with row 0's text, if that row can be selected.
  if (!SetCurSel(FindString(GetText()))) SetCurSel(0);
}

// --- Input ---

int GComboBox::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  GListBox* list = GetListBox();
  // IsListShown is 0 without a list, so open also guarantees that list is not null; route relies
  // on this.
  const bool open = IsListShown() != 0;
  // Input the list does not take climbs back to the box; it is the box's own turn next anyway.
  auto route = [&] {
    // A counter, not a flag, so nested routing still ends at 0.
    ++mRouting;
    list->DispatchEvent(type, a, b);
    --mRouting;
  };
  switch (type) {
    case GEVENT_JOYDOWN:
    case GEVENT_JOYUP:
    case GEVENT_CHAR:
      if (mRouting) return 0;
      if (open) route();
      break;
    case GEVENT_KEYDOWN:
    case GEVENT_KEYUP:
      if (mRouting) return 0;
      if ((a == kKeyDown || a == kKeyUp) && !open && list) {
        OpenAtText();
        return 1;
      }
      if (open) route();
      break;
    case GEVENT_MOUSEDOWN:
      // Only a read-only field opens on a click; in an editable one the press goes on to
      // GEditText.
      if (a == 0 && list && !open && (mEditStyle & ETS_READONLY) && (b & 0xFF) == 0 && HitTestCursor()) {
        OpenAtText();
        SetFocus();
        return 1;
      }
      break;
    case GEVENT_VSCROLL:
      // The list's answer is final here: the edit field does not see a scroll while the list is
      // open.
      if (open) return list->DispatchEvent(type, a, b);
      break;
    case CBEVENT_SELCHANGED: OnSelChange(); return 1;
    case CBEVENT_SHOWLIST: OnShowList(static_cast<int>(a)); return 1;
    default: break;
  }
  return GEditText::HandleEvent(type, a, b);
}

int GComboBox::OnKeyDown(int32_t key, int32_t flags) {
  // Up and Down belong to the list, never to focus moves.
  if (key == kKeyUp || key == kKeyDown) return 1;
  return GEditText::OnKeyDown(key, flags);
}

void GComboBox::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  // Testing mButtonId first keeps a child whose ID is 0 from passing as the button when there is
  // none.
  if (child && mButtonId && child->mID == mButtonId && type == BEVENT_PRESSED) {
    ShowList(1);
    SetFocus();
    return;
  }
  GListBox* list = GetListBox();
  // Notifications of the list end in this method, even those the switch ignores; those of other
  // children go to the edit field.
  if (!list || child != list) return GEditText::OnChildNotify(child, type, a, b);
  const bool captured = GGetCaptureId() == list->mID;
  switch (type) {
    case GEVENT_MOUSEDOWN:
      // A press outside the list closes it, unless the list holds the mouse capture.
      if (a == 0 && (b & 0xFF) == 0 && !list->HitTestCursor() && !captured) ShowList(0);
      break;
    case GEVENT_MOUSEUP:
      if (a == 0 && (list->HitTestCursor() || captured)) ShowList(0);
      break;
    case WEVENT_ACCEPT:
      mCurSel = list->GetCurSel();
      // If the list reports no valid row, the text stays and no event is posted, but the list
      // still closes.
      if (const GListItem* item = list->GetItem(mCurSel, 0)) {
        SetText(item->mText);
        PostEvent(CBEVENT_SELCHANGED, a, 0);
      }
      ShowList(0);
      break;
    default: break;
  }
}

// --- The end of an edit, focus and cancel ---

void GComboBox::OnEndEdit(int accepted) {
  GEditText::OnEndEdit(accepted);
  const GString text = GetText();
  if (mComboStyle & CBS_USERSTRINGS) {
    if (SetCurSel(FindString(text))) return;
    // With rows Red and Blue, the text Green matches nothing, becomes row 2 and is then selected.
    // The second lookup finds the row wherever the list put it, and gives -1 if adding failed, so
    // no event follows.
    AddString(text, 0, 0);
    if (SetCurSel(FindString(text))) PostEvent(CBEVENT_SELCHANGED, 0, 0);
    return;
  }
  if (mEditStyle & ETS_READONLY) return;
  // Without a match, both the text and mCurSel stay as they are.
  if (SetCurSel(FindString(text))) PostEvent(CBEVENT_SELCHANGED, 0, 0);
}

GUI* GComboBox::OnFocusLost(GUI* holder) {
  // Focus that moves to one of the box's own parts, such as the list, must not close the list;
  // that case skips GEditText and goes straight to GUI.
  if (holder && holder != this && !IsAncestorOfId(holder->mID)) {
    ShowList(0);
    return GEditText::OnFocusLost(holder);
  }
  return GUI::OnFocusLost(holder);
}

void GComboBox::OnCancel() {
  GEditText::OnCancel();
  ShowList(0);
  // The base class handles the cancel first, so this lookup matches the text it leaves in the
  // field.
  SetCurSel(FindString(GetText()));
}

// --- Parts and layout ---

int GComboBox::InitParts() {
  // The ID has to be known before ShowList, which also resets the button's check state.
  mButtonId = FindChildId("<BUTTON>");
  ShowList(0);
  return GEditText::InitParts();
}

void GComboBox::UpdateLayout(GSystem* system) {
  GEditText::UpdateLayout(system);
  if (!mButtonId) return;
  const GListBox* list = GetListBox();
  // The button works only while there are rows, in line with ShowList refusing an empty drop-down
  // list.
  const int enable = !(mStyle & GS_DISABLE) && list && list->GetRowCount() > 0;
  GSendEvent(mButtonId, GEVENT_ENABLE, enable, 0);
}
