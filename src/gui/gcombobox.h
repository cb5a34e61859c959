// The combo box: an edit field with a drop-down list. Its rows are those of the child list box
// named "<LIST>", which it opens and closes (an optional child button "<BUTTON>" opens it too);
// choosing a row copies its text into the field and posts CBEVENT_SELCHANGED. At most one combo
// box list is open at a time across all live boxes.
#pragma once
#include "gui/gedittext.h"
#include "gui/glistmodel.h"

class GListBox;

// Combo style flags (GComboBox.mComboStyle).
enum : uint32_t {
  CBS_USERSTRINGS = 0x1,  // a text that matches no row at the end of an edit becomes a new row
  CBS_STATIC = 0x2,       // the list is always shown; opening and closing do nothing
};
extern const GValueName kGComboStyleNames[];

// Events of the combo box.
enum : int32_t {
  CBEVENT_SELCHANGED = 65,  // a: the a of the list's choosing notification, or 0
  CBEVENT_SHOWLIST = 66,    // a: 1 opened, 0 closed
};

class GComboBox : public GEditText {
 public:
  explicit GComboBox(GUI* parent);
  ~GComboBox() override;
  const char* GetClassName() const override { return "GComboBox"; }
  // GComboBox, GWidget and GUI only: a combo box does not answer as an edit field.
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  void UpdateLayout(GSystem* system) override;
  int InitParts() override;
  GUI* OnFocusLost(GUI* holder) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  void OnCancel() override;
  void OnEndEdit(int accepted) override;

  virtual void OnSelChange() {}
  virtual void OnShowList(int /*open*/) {}

  GListBox* GetListBox() const;
  int IsListShown() const;
  void ShowList(int open);
  // Closes the open list of every live combo box.
  static void CloseAllLists();
  void ResetContent();
  void Clear();
  // The new row's index; -1 without a list box.
  int32_t AddItem(const GListItem& item);
  int32_t AddString(const GString& text, intptr_t data, int disabled);
  void RemoveRow(int32_t row);
  int32_t FindString(const GString& text) const;
  int32_t FindItemData(intptr_t data) const;
  int EnableItem(int32_t row, int enable);
  // Selects the row and takes its text; no event. 1 done, 0 refused (a missing or disabled row).
  int SetCurSel(int32_t row);
  int SelectString(const GString& text);
  int32_t GetCount() const;
  GListItem* GetItem(int32_t row) const;
  // Sorts the rows by column 0; the current row stays current at its new index.
  void Sort(GListCompareFunc compare);
  int SendToList(int32_t type, GEventParam a, GEventParam b);

  uint32_t mButtonId = 0;
  int32_t mMaxVisible = 0;
  uint32_t mComboStyle = 0;
  int32_t mCurSel = -1;

 private:
  // Opens the list and makes the row whose text is the field's current, else row 0.
  void OpenAtText();
  // Input the box is passing to its list, so that what the list hands back up is not passed down again.
  int mRouting = 0;
};
