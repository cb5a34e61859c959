// Help: the help page "Help" shows the game's help site in a web frame, by four kinds with
// previous and next through its history, and the help-request page; screen tips are boxes with an
// arrow that a page's VHelpAssistant shows from a tips file ("tutor\<name>.hps" of the
// description folder), grouped by subject. The screen-tips-off flag lives for the run; the Help
// menu flips it. Main thread.
#pragma once
#include <cstdint>
#include <vector>

#include "gui/gmenu.h"
#include "gui/gstring.h"
#include "gui/gwidget.h"

struct tHelpTip {
  GPoint position;
  int32_t arrow = 0;
  GString text;  // a text key or literal text
  GString more;  // shown as it stands
};
struct tHelpSubject {
  GString name;
  std::vector<tHelpTip> tips;
};
struct tHelpTips {
  GString description;
  bool hasDefaultPosition = false;
  GPoint defaultPosition;
  std::vector<tHelpSubject> subjects;
};

// Reads a tips file by its description-file name; a missing file gives no subjects.
void Help_ReadTips(const char* fileName, tHelpTips* out);
// The arrow placement of a tip's ARROW value: its layout and image style flags; false for a
// value that leaves them alone.
bool Help_ArrowFlags(int32_t arrow, uint32_t* layout, uint32_t* style);
// The web-address key of a help kind (0..3), 0 for another; the kind of a button name, or -1.
uint32_t Help_KindKey(int32_t kind);
int32_t Help_KindOfButton(const char* name);

// Makes the kind current: on "Help" its page loads at once, elsewhere the page "Help" opens and
// loads it when its frame begins. 1 when the kind is known.
int Help_Show(int kind);
int Help_GetKind();
void Help_LoadPage();
// The help-request page's address for the player (the persona's name, encoded, and the shard
// id), or "" when the server's format is refused; the same on a given address.
GString Help_RequestAddress();
GString Help_FormatRequest(const char* address);
// Runs "RequestHelp" under the current page; 1 when it could be made.
int Help_OpenRequestDialog();
int Help_GetScreenTipsOff();
void Help_SetScreenTipsOff(int off);

class VHelpInfo : public GWidget {
 public:
  explicit VHelpInfo(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VHelpInfo"; }
  int IsA(const char* name) const override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  void ShowText(const GString& text);
};

class VHelpAssistant;

class VHelpArrow : public GWidget {
 public:
  explicit VHelpArrow(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VHelpArrow"; }
  int IsA(const char* name) const override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  // Shows tip i of the subject; false when the box has no text or arrow part or no such tip.
  bool ShowTip(const tHelpSubject& subject, int32_t i);
  VHelpAssistant* mAssistant = nullptr;
};

class VHelpAssistant : public GWidget {
 public:
  explicit VHelpAssistant(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VHelpAssistant"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int OnKeyDown(int32_t key, int32_t flags) override;

  void LoadTips();
  void ShowDescription();
  void ShowSubjects();
  void ShowTip(int32_t subject, int32_t tip);
  void CancelTips();
  const tHelpTips& GetTips() const { return mTips; }
  int32_t GetTipIndex() const { return mTipIndex; }
  int32_t GetSelectedSubject() const;
  VHelpArrow* GetArrow() const;

  GString mFile;

 private:
  tHelpTips mTips;
  int32_t mTipIndex = 0;
  int32_t mSeenOff = 1;
  friend class VHelpArrow;
};

class VHelpDebugEditMnu : public GMenu {
 public:
  explicit VHelpDebugEditMnu(GUI* parent) : GMenu(parent) {}
  const char* GetClassName() const override { return "VHelpDebugEditMnu"; }
  int IsA(const char* name) const override;
};
