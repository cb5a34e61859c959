// The options dialog ("Options" of system\GDialogs.gui) and its handlers. Every control on its
// pages is bound by name to an "Options_" handler that reads and writes gGameOptions in place and
// pushes the change at once into the audio, input, display and HUD code; QLEVENT_RESETUI makes a
// control reload its value. The dialog keeps a copy of the options taken when it opened, which
// its "<RESET>" button puts back; each page's reset button runs the reset action of the page
// last activated. The race's pause menu hosts some of the same pages and calls five of the
// reset actions itself.
//
// Main thread only, inside the toolkit's modal loops.
#pragma once
#include <cstdint>
#include <string>

#include "gui/gdialog.h"

class GListModel;
class GListBox;
class GMenu;
class GComboBox;

// The two texts of a binding code: the device ("Keyboard", "Button", "X-Axis", "POV 1") and the
// element (the key's name, the button's letter, the direction); "-" twice for a code of no
// device, "???" for a text a known kind cannot give. Always 1.
int Options_BindingText(uint32_t code, GString* device, GString* detail);
// The same texts as plain strings, as the race's controls reminder shows them.
void Options_BindingTextStrings(uint32_t code, std::string* first, std::string* second);

// ---- The dialog ----

class VOptionsDialog : public GDialog {
 public:
  explicit VOptionsDialog(GUI* parent);
  ~VOptionsDialog() override;
  const char* GetClassName() const override { return "VOptionsDialog"; }
  int IsA(const char* name) const override;
  int InitParts() override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  // Saves the persona's look when a favourite car number changed, whatever closed the dialog.
  int OnExit(int32_t result, GUI* sender) override;

  // "<RESET>": the options as they were at opening (the car numbers are not part of them).
  void RestoreKept();

  void* mKeptOptions = nullptr;  // tagged block "oldopts"; null when it could not be had
  char mKeptNumbers[6][3] = {};
  uint32_t mResetId = 0;
};

// Opens "Options" over the current page, runs it and destroys it; nothing without a page or when
// the dialog cannot be made.
void Options_OpenDialog();

// The audio-restart box: a buttonless wait box whose start callback rebuilds the audio system in
// gGameOptions.audio.mode and then tells the current page (event 126).
void Options_ShowAudioRestart();
void Options_RestartAudio(GUI* box);

// ---- Page resets ----

// A page's reset to defaults: sets its options and sends QLEVENT_RESETUI to the page and all its
// descendants (nothing is sent for a null page).
using tOptionsReset = void (*)(GUI* page);
void Options_ResetAudio(GUI* page);
void Options_ResetTunes(GUI* page);
void Options_ResetCarNumbers(GUI* page);
void Options_ResetForceFeedback(GUI* page);
void Options_ResetTuning(GUI* page);
void Options_ResetMouse(GUI* page);
void Options_ResetDeadZone(GUI* page);
void Options_ResetControls(GUI* page);
void Options_ResetGraphics(GUI* page);
void Options_ResetCameras(GUI* page);
void Options_ResetHud(GUI* page);

// What the page reset button will do: the action and the page it runs on, kept across openings
// of the dialog. The page is kept by id and looked up when the button is pressed, so a page that
// has gone with its dialog is never touched.
struct tOptionsResetState {
  uint32_t pageId = 0;
  tOptionsReset current = nullptr;
  tOptionsReset playerSub = nullptr;
  tOptionsReset controllerSub = nullptr;
};
extern tOptionsResetState gOptionsReset;

// The tunes list's shown station (-1 makes it refill and the music restart at its next idle) and
// the device chosen on the dead-zone page (0..15), both kept across openings.
extern int32_t Options_ShownStation;
extern int32_t Options_CurrentDevice;
// The source the jukebox page wants (0 streamed tunes, 1 the player's CD, -1 the CD button asks
// again), the CD track count the list was filled with, and the idle pass's busy flag while it
// switches the source (the disc prompt runs frames of its own).
extern int32_t Options_RequestedSource;
extern int32_t Options_ShownTrackCount;
extern int32_t Options_TunesBusy;

// The live favourite car numbers (the persona's look in the set-up block, mirrored in the player
// options): six texts of at most 2 characters.
void Options_GetCarNumbers(char out[6][3]);
// Copies at most 2 characters of text into number n (0..5); other n are ignored.
void Options_SetCarNumber(int n, const char* text);

// ---- Handlers (the toolkit's handler signature) ----

int Options_ResetToDefaults(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_AudioTabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_TunesTabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_PlayerTabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_CarNumberTabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_ControllerTabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_ForceFeedbackTabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_TuningTabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_MouseTabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_DeadZoneTabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_ControlsTabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_GraphicsTabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_CamerasTabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_HudTabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_Player_InitCarNumber(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_PlayerTabExit(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_Graphics_Gamma_Idle(GUI* widget, int32_t type, GEventParam a, GEventParam b);

// The controller page.
int Options_SelectDevice(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_DeadZone(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_DisableIfNoForceController(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_DisableIfNoJoy(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_InitControlsList(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_ChangeControlsList(GUI* widget, int32_t type, GEventParam a, GEventParam b);
// The new-control box: its start callback listens to keys (events 4 and 5) and, between frames,
// to the controllers; whichever comes first binds the action in the box's user value (Escape
// binds nothing and ends it with 3).
void Options_ListenForControl(GUI* box);
int Options_OnBindingKey(GUI* box, int32_t type, GEventParam a, GEventParam b);
int Options_OnBindingScan(GUI* box, int32_t type, GEventParam a, GEventParam b);
// Binds the action at that control-map index; an action that used the same control takes the
// bound action's old code, so no control drives two actions.
void Options_AssignBinding(int32_t index, uint32_t code);
// Columns 1 and 2 of every action row from the control map; the fixed keys keep theirs.
void Options_FillBindingColumns(GListBox* list);

// The jukebox page, the display mode and the full-screen button.
int Options_TunesListIdle(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_TunesListUpdateUI(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_SelectedTuneChanged(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_TuneCheckChanged(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_StationButtonPressed(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_CDaudioButtonPressed(GUI* widget, int32_t type, GEventParam a, GEventParam b);
void Options_FillTunesList(GListBox* list);
int Options_Graphics_ScreenMode(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_FullScreen(GUI* widget, int32_t type, GEventParam a, GEventParam b);

// ---- Choice tables and list fillers ----

// One choice: a text key ("kTxtOn") and its data value; a table ends with a null key.
struct tOptionsChoice {
  const char* text;
  int32_t value;
};
// One row of three texts (columns 0..2) and a value; ends with a null first key.
struct tOptionsChoice3 {
  const char* text;
  int32_t value;
  const char* second;
  const char* third;
};
// A tree of choices for menus and combo boxes; ends with a null key.
struct tOptionsTree {
  const char* text;
  int32_t value;
  const tOptionsTree* sub;
};

extern const tOptionsChoice Options_MouseActionTable[];
extern const tOptionsChoice Options_MouseIndicatorTable[];
extern const tOptionsChoice Options_AudioModeTable[];
extern const tOptionsChoice Options_AudioModeTableNoEax[];
// The controls list: the 24 actions with their control-map indices, then 13 fixed keys (-1).
extern const tOptionsChoice Options_ControlActionTable[];
extern const tOptionsChoice3 Options_FixedKeyTable[];

// Rows of the table appended in column 0 (the model emptied first when clear); rows get the
// disabled flag unless enabled.
void Options_FillList(GListModel* model, const tOptionsChoice* table, int clear, int enabled);
void Options_FillList3(GListModel* model, const tOptionsChoice3* table, int clear, int enabled);
// Menu items from the tree, sub-trees opening sub-menus.
void Options_FillMenu(GMenu* menu, const tOptionsTree* tree, int clear);
// Combo rows from the tree, a sub-tree giving its own rows in place of its entry's; row 0 chosen.
void Options_FillCombo(GComboBox* box, const tOptionsTree* tree, int clear);
// Enables and shows (or disables and hides) the named child; 0 when something is missing.
int Options_EnableChild(int enable, GUI* widget, const char* name);

// The audio-mode list offers the EAX row only when the sound hardware has it; tests fake the
// answer (null asks the audio system).
void Options_SetEaxProbe(int (*probe)());
// The display-mode test switches the display through this (null: the screen's own switch).
void Options_SetModeSwitch(int (*modeSwitch)(int mode, int force));
