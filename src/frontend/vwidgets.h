// The game's common widgets: the blinking button, the combo box with a title and a look of its
// own while disabled, the navigation frame's root, the progress bar and the base of the online
// user lists; beside them the tactile mouse and the settings-key wrapper.
#pragma once
#include <cstdint>
#include <string>

#include "gui/gbutton.h"
#include "gui/gcombobox.h"
#include "gui/ginput.h"
#include "gui/gimage.h"
#include "gui/glistbox.h"
#include "host/registry.h"

// Plays a front-end sound at the player's sound-effects volume through the hook (the audio's
// front-end bank unless a test listens); the sound's handle.
using FeSoundFn = int (*)(int sound, int volume);
extern FeSoundFn gFeSoundHook;
int FePlayFeSound(int sound);

// A button that can blink between its focus and normal looks, and start a script when pressed.
class VButton : public GButton {
 public:
  explicit VButton(GUI* parent) : GButton(parent) {}
  const char* GetClassName() const override { return "VButton"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void OnTick(int32_t elapsed) override;
  int32_t GetState() override;
  void OnPressed() override;

  // count -1 blinks until stopped, 0 stops at once; the phase starts lit.
  void Flash(int32_t count, float litSeconds, float darkSeconds);
  bool IsFlashing() const { return mFlashCount != 0; }

  GString mScriptUID;
  int32_t mFlashCount = 0;
  float mFlashOn = 0.0f;
  float mFlashOff = 0.0f;
  int32_t mFlashPhase = 0;  // ticks: 0 or more lit, negative dark
};

// VCombo.mQLStyle flags.
enum : uint32_t { QLS_RIGHTTITLE = 0x1 };
extern const GValueName kVComboStyleNames[];

// Key codes the combo steps with.
enum : int32_t { kVKeyEnter = 28, kVKeyLeft = 203, kVKeyRight = 205 };

// A combo box the player steps through with Enter and the arrows or a "<TOGGLE>" button, with an
// optional "<TITLE>" text and a "<DISABLED>" part shown in place of the box while disabled.
class VCombo : public GComboBox {
 public:
  explicit VCombo(GUI* parent) : GComboBox(parent) {}
  const char* GetClassName() const override { return "VCombo"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  void UpdateLayout(GSystem* system) override;
  void Paint(GSystem* system) override;
  int InitParts() override;
  int OnKeyDown(int32_t key, int32_t flags) override;

  // The first enabled row after the current one, wrapping to the first enabled row; -1 when none.
  int32_t NextEnabledRow() const;
  // The last enabled row before the current one, wrapping to the last enabled row; -1 when none.
  int32_t PreviousEnabledRow() const;

  GString mTitle;
  int32_t mTitleOffsetX = 0;
  uint32_t mQLStyle = 0;
  uint32_t mToggleId = 0;
  uint32_t mTitleId = 0;
  uint32_t mDisabledId = 0;

 private:
  bool RowEnabled(int32_t row) const;
  bool ShowsDisabledPart() const;
};

// The attention flags of the navigation frame's buttons: 0 nothing, 1 a sound is due, 2 played.
enum : int32_t { kVAttentionNone = 0, kVAttentionPending = 1, kVAttentionPlayed = 2 };
extern int32_t gVLFrameTradeFlag;
extern int32_t gVLFrameClubsFlag;
extern int32_t gVLFrameContactsFlag;
// The front-end sounds of the clubs, contacts and trade-window attention.
enum : int32_t { kVSoundClubs = 57, kVSoundContacts = 55, kVSoundTrade = 56 };

// The navigation frame's root: takes no mouse input itself, dims itself behind a coloured modal
// dialog and plays the attention sounds the frame's buttons ask for.
class VLFrame : public GWidget {
 public:
  explicit VLFrame(GUI* parent);
  const char* GetClassName() const override { return "VLFrame"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  void EndDraw(GSystem* system) override;
  void OnTick(int32_t elapsed) override;
  int OnMouseMove(const GPoint& movement, int32_t flags) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;
  // Congratulates the player with the "LevelAdvance" dialog when the persona cache holds a level
  // other than the last one seen (not the first after a start, nor a multiple of 5).
  void CheckLevelAdvance();
};

// An image shown only over its left part: the fill fraction, set by the owner.
class VProgressBar : public GStaticImage {
 public:
  explicit VProgressBar(GUI* parent) : GStaticImage(parent) {}
  const char* GetClassName() const override { return "VProgressBar"; }
  int IsA(const char* name) const override;
  void Draw(GSystem* system) override;
  void EndDraw(GSystem* system) override;

  float mFraction = 0.5f;
};

class cTQN_User;

// The base of the lists of online users. Its model is the list itself, so destroying the model
// destroys the list.
class VTqnUserList : public GListBox {
 public:
  explicit VTqnUserList(GUI* parent) : GListBox(parent) {}
  const char* GetClassName() const override { return "VTqnUserList"; }
  int IsA(const char* name) const override;
  // The user of the selected row; the derived lists keep it as the row's value.
  virtual cTQN_User* GetSelectedUser() { return nullptr; }
};

// The toolkit's mouse that also plays a tactile effect as the cursor enters a button or a link.
class FeTactileMouse : public GMouseDevice {
 public:
  using EffectFn = void (*)(int kind);
  FeTactileMouse() = default;
  GUI* Update(GUI* root) override;
  // Plays the effect of the widget now under the cursor when the cursor has just entered it.
  void TrackWidget(GUI* root);
  // Where the effects go: the force-feedback mouse unless a test listens.
  static EffectFn sEffect;
  uint32_t mLastId = 0;
};

// A key of the settings store, its path naming the section; values are read and written as texts.
class FeRegistryKey {
 public:
  FeRegistryKey(host::RegRoot root, const char* path);
  ~FeRegistryKey() = default;
  bool IsOpen() const { return mOpen; }
  // 1 with the text value copied into buffer (always terminated within size); 0, buffer untouched,
  // for a closed key, a missing or empty value or one of another type.
  int ReadString(const char* name, char* buffer, int32_t size) const;
  // 1 when the text was stored.
  int WriteString(const char* name, const char* text);

 private:
  host::RegRoot mRoot;
  std::string mPath;
  bool mOpen = false;
};
