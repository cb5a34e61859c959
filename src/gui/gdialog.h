// Dialogs: GDialog opens hidden and disabled, shows itself when run modally and ends the run with
// 2 (accepted), 3 (cancelled) or 8 (timed out) on its "<OK>"/"<CANCEL>" parts, Return and Escape,
// the joystick's accept and cancel, a press outside it or its time-out. GMsgBox adds a title and a
// text part and is made from a named section of a description file; GFileDialog browses folders
// in its "<FILELIST>" list box and returns the chosen file's name.
#pragma once
#include "gui/gwidget.h"

class GListItem;

// Dialog style flags (GDialog.mDialogStyle).
enum : uint32_t {
  DS_OK = 0x1,             // Return and the joystick's accept accept the dialog
  DS_CANCEL = 0x2,         // Escape and the joystick's cancel cancel it
  DS_NOAUTOCENTER = 0x4,   // opening leaves it where it is
  DS_CANCELONNCHIT = 0x8,  // a mouse press outside it cancels it
};
extern const GValueName kGDialogStyleNames[];

// Events a dialog dispatches to itself.
enum : int32_t {
  DEVENT_BEGINMODAL = 74,  // realized: it opens
  DEVENT_ENDMODAL = 75,    // unrealized: it closes
};

class GDialog : public GWidget {
 public:
  explicit GDialog(GUI* parent);
  const char* GetClassName() const override { return "GDialog"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int Realize() override;
  void Unrealize() override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void OnFocusGained(GUI* previous) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  int OnJoyDown(int32_t control, int32_t count) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  void OnAccept() override;
  void OnCancel() override;

  // Enables, shows and raises the dialog, centres it (unless DS_NOAUTOCENTER) and focuses it;
  // the front end also calls it to show a dialog without a modal run.
  virtual void Open();
  virtual void Close();

  void ResetClock() { mElapsed = 0.0f; }

  uint32_t mOkId = 0;
  uint32_t mCancelId = 0;
  uint32_t mDialogStyle = DS_OK | DS_CANCEL;
  uint32_t mPrevFocusId = 0;
  float mTimeOut = 0.0f;  // seconds; 0 never
  float mElapsed = 0.0f;
};

class GMsgBox : public GDialog {
 public:
  explicit GMsgBox(GUI* parent) : GDialog(parent) {}
  const char* GetClassName() const override { return "GMsgBox"; }
  int IsA(const char* name) const override;
  int InitParts() override;

  // The tree of section "instance.className" of the file under parent, with its text and title
  // parts filled; null when it cannot be made or is not a message box (then it is destroyed).
  static GMsgBox* Create(const GString& file, const GString& instance, const GString& className, GUI* parent,
                         const GString& text, const GString& title);
  void SetText(const GString& text) override;
  void SetTitle(const GString& title);

  uint32_t mTitleId = 0;
  uint32_t mTextId = 0;
};

class GFileDialog : public GDialog {
 public:
  explicit GFileDialog(GUI* parent) : GDialog(parent) {}
  const char* GetClassName() const override { return "GFileDialog"; }
  int IsA(const char* name) const override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void OnAccept() override { GDialog::OnAccept(); }

  // As GMsgBox::Create for a file dialog; then the listing's settings are taken and it is filled.
  static GFileDialog* Create(const GString& file, const GString& instance, const GString& className, GUI* parent,
                             const GString& folder, const GString& pattern, const GString& fileName,
                             int32_t attributes, int32_t sortMode);

  virtual GString GetPath() { return mPath; }
  virtual GString GetFileName() { return mFileName; }
  // Lists mPath again (folders first when sorted).
  virtual void Refresh();

  // Row orders for GListModel::Sort: folders first, then by name, or by extension and name.
  static int32_t CompareByName(const GListItem* a, const GListItem* b, int32_t column);
  static int32_t CompareByType(const GListItem* a, const GListItem* b, int32_t column);

  GString mPattern;  // empty lists "*.*"
  GString mPath;
  GString mFileName;
  int32_t mAttributes = 0;
  int32_t mSortMode = 0;  // bit 0x1 by name, 0x2 by type
  uint32_t mFileListId = 0;
};
