/*
 * Runs the options dialog: editing, putting back the values it opened with, and resetting single
 * pages to defaults. The dialog keeps a copy of the game options, the car numbers and a saved tune
 * selection when it is built, and its "<RESET>" button returns the options and tunes to that
 * state. Separately, tab handlers record in gOptionsReset which page is open and which reset
 * function belongs to it, and Options_ResetToDefaults runs that function after a yes/no box. Reset
 * functions write straight into the global settings, then broadcast QLEVENT_RESETUI so controls
 * reload. A change of audio mode goes through a wait box that shuts the sound down and brings it
 * up again.
 */
#include "screens/options.h"

#include <cstring>

#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "audio/tunes.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "platform/mem.h"
#include "race/hudopts.h"
#include "render/camera.h"
#include "shell/device.h"
#include "shell/gmesetup.h"
#include "shell/input.h"
#include "shell/keymap.h"

GREGISTER_CLASS(VOptionsDialog, "VOptionsDialog", "GDialog");

// Shared by the tab handlers, which fill it, and Options_ResetToDefaults, which reads it. The page
// is held as an id, not a pointer, so a destroyed page is found missing on lookup. controllerSub
// and playerSub hold a sub-tab's action apart from current, the one the reset button runs.
tOptionsResetState gOptionsReset;
int32_t Options_ShownStation = -1;
// Index into gGameOptions.input.joy; Options_ResetDeadZone checks it against kMaxControllers
// before use.
int32_t Options_CurrentDevice = 0;

namespace {

constexpr const char kDialogFile[] = "system\\GDialogs.gui";
// The kept copy comes from the high end of the first pool, away from the page's own blocks.
constexpr uint32_t kKeptOptionsFlags = 16;
constexpr int32_t kMusicRamp = 10;
constexpr int32_t kCursorWait = 2;

int32_t Text(const char* key) { return GFindTextId(key); }

// Every control below the widget reloads its value; the widget itself too when asked.
void Refresh(GUI* page, bool withPage) {
  if (!page) return;
  if (withPage) {
    page->Broadcast(QLEVENT_RESETUI, 0, 0, 0);
    return;
  }
  // Broadcasting to each child separately leaves the page's own handler out of the reload.
  for (uint32_t i = 0; i < page->GetChildCount(); ++i)
    static_cast<GUI*>(page->mChildren.GetAt(i))->Broadcast(QLEVENT_RESETUI, 0, 0, 0);
}

// A zero argument is not an activation, so tab handlers built on this leave gOptionsReset alone
// for it.
bool Activated(GUI* widget, GEventParam a) { return a != 0 && widget && widget->IsA("GWidget"); }

}  // namespace

// ---- Favourite car numbers ----

void Options_GetCarNumbers(char out[6][3]) {
  const tPlayerSlot local = GmeSetup_LocalPlayer();
  for (int i = 0; i < 6; ++i) {
    std::memcpy(out[i], local.faveNumbers[i], 3);
    // The third byte is forced to zero, so callers get a terminated string whatever the slot held.
    out[i][2] = 0;
  }
}

void Options_SetCarNumber(int n, const char* text) {
  if (n < 0 || n > 5) return;
  // The zero fill supplies the terminator that strncpy omits for long text: "123" is stored as
  // "12", and null text stores an empty number.
  char number[3] = {};
  // Two characters and the terminator are all a number holds.
  if (text) std::strncpy(number, text, 2);
  // The slot is fetched as a local copy, so the edit takes effect only when handed back through
  // GmeSetup_SetLocalPlayer. gPlayerOptions holds the same number and is written too, to keep both
  // in step.
  tPlayerSlot local = GmeSetup_LocalPlayer();
  std::memcpy(local.faveNumbers[n], number, 3);
  GmeSetup_SetLocalPlayer(local);
  std::memcpy(gPlayerOptions.faveCarNums[n], number, 3);
}

// ---- The dialog ----

VOptionsDialog::VOptionsDialog(GUI* parent) : GDialog(parent) {
  // If this allocation fails the dialog still works, but RestoreKept returns at once and "<RESET>"
  // changes nothing.
  mKeptOptions = MEM_alloc("oldopts", static_cast<int32_t>(sizeof(tGameOptions)), kKeptOptionsFlags);
  if (mKeptOptions) std::memcpy(mKeptOptions, &gGameOptions, sizeof(tGameOptions));
  Options_GetCarNumbers(mKeptNumbers);
  // "<RESET>" reads the tune selection back from this file.
  Tunes_SaveConfig();
  // Zero stands for "no reset button" until InitParts has looked the id up; OnChildNotify tests
  // for it.
  mResetId = 0;
}

// Frees the copy without restoring it: edits already sit in gGameOptions, so closing the dialog
// keeps them.
VOptionsDialog::~VOptionsDialog() {
  if (mKeptOptions) MEM_free(mKeptOptions);
  mKeptOptions = nullptr;
}

int VOptionsDialog::IsA(const char* name) const {
  if (name && std::strcmp(name, "VOptionsDialog") == 0) return 1;
  return GDialog::IsA(name);
}

int VOptionsDialog::InitParts() {
  const int r = GDialog::InitParts();
  mResetId = FindChildId("<RESET>");
  return r;
}

void VOptionsDialog::RestoreKept() {
  if (!mKeptOptions) return;
  const auto* kept = static_cast<const tGameOptions*>(mKeptOptions);
  // Compared before the copy below, since afterwards both modes are equal and a needed restart
  // would go unnoticed.
  const bool modeChanged = kept->audio.mode != gGameOptions.audio.mode;
  std::memcpy(static_cast<void*>(&gGameOptions), mKeptOptions, sizeof(tGameOptions));
  // Must follow the copy: Options_RestartAudio takes the mode and the music volume from
  // gGameOptions.
  if (modeChanged) Options_ShowAudioRestart();
  Audio_SetMusicVolume(kMusicRamp, gGameOptions.audio.menuVolume);
  Tunes_LoadConfig();
  Broadcast(QLEVENT_RESETUI, 0, 0, 0);
  Options_ShownStation = -1;
}

void VOptionsDialog::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  // The mResetId test stops a child with id 0 from matching when no reset button was found. A
  // handled press is not passed on to GDialog.
  if (child && type == BEVENT_PRESSED && mResetId && child->mID == mResetId) {
    RestoreKept();
    return;
  }
  GDialog::OnChildNotify(child, type, a, b);
}

int VOptionsDialog::OnExit(int32_t result, GUI* sender) {
  const int r = GDialog::OnExit(result, sender);
  // Zero from the base class means the dialog stays open, so the numbers are not compared or saved
  // yet.
  if (!r) return r;  // a stale time-out: the run goes on
  char now[6][3];
  Options_GetCarNumbers(now);
  if (std::memcmp(now, mKeptNumbers, sizeof now) != 0 && gFeCaches.persona) {
    gFeCaches.persona->SaveLook(kFeWaitBox, true);
    // Saved (or reported): a second exit of the same run does not send them again.
    std::memcpy(mKeptNumbers, now, sizeof now);
  }
  return r;
}

void Options_OpenDialog() {
  GUI* page = GGetWidget(VInterface::GetCurrentId());
  if (!page) return;
  GUI* dialog = GCreateWidget(kDialogFile, "Options", "VOptionsDialog", page);
  if (!dialog) return;
  // Blocks until the box ends, so the dialog can be destroyed right after. Each opening builds a
  // new dialog and therefore takes a new copy of the options.
  FeRunModalBox(dialog, nullptr, 0);
  GDestroyWidget(dialog);
}

// ---- Audio restart ----

void Options_RestartAudio(GUI* box) {
  if (!box) return;
  box->SetCursor(kCursorWait);
  // The box is on the screen before the sound goes away.
  for (int i = 0; i < 3; ++i) FeUpdateGui(box);
  // Teardown runs from the music inwards to the audio system, and the rebuild goes the other way:
  // system, bank, stream, music. Keep the two halves mirrored, as each later step relies on what
  // came before it.
  Audio_StopMusic();
  Audio_CloseMusicStream();
  Audio_UnloadBanks();
  Audio_Shutdown();
  // Callers store the new mode in gGameOptions before opening the box; it is picked up here.
  Audio_Restart(gGameOptions.audio.mode);
  AudioCmn_LoadFeBank();
  Audio_OpenMusicStream();
  Audio_StartMusic(gGameOptions.audio.menuVolume);
  // The box ends itself once the sound is back, with no button press, and only then are the other
  // listeners told.
  box->EndModal(kFeBoxFirst);
  FeBroadcastEvent(kFeEventAudioRestarted, 0, 0);
}

void Options_ShowAudioRestart() {
  FeMessageBoxById(kFeBoxWait, Text("kTextSwitchAudioMode"), 0, Options_RestartAudio);
}

// ---- Reset actions ----

void Options_ResetAudio(GUI* page) {
  auto& a = gGameOptions.audio;
  a.menuVolume = 100;
  for (int32_t& v : a.volumes) v = 100;
  Audio_SetMusicVolume(kMusicRamp, 100);
  // Restarting interrupts the music, so it happens only on a real change: mode 2 becomes 0 and
  // restarts, mode 0 is left running.
  if (a.mode != 0) {
    a.mode = 0;
    Options_ShowAudioRestart();
  }
  Refresh(page, true);
}

void Options_ResetTunes(GUI* page) {
  gGameOptions.audio.stationPlay = 1;
  gGameOptions.audio.djSpeech = 1;
  for (uint8_t& f : gAudio.cdPlayList) f = 1;
  Tunes_SetDefaultStations();
  Refresh(page, true);
  // Music that is already playing is not started over.
  if (gAudioMusic.state == kMusicStopped) Audio_StartMusic(gGameOptions.audio.menuVolume);
}

void Options_ResetCarNumbers(GUI* page) {
  const char* numbers[6] = {"1", "2", "3", "4", "5", "6"};
  // Going through Options_SetCarNumber updates both the player slot and gPlayerOptions.
  for (int i = 0; i < 6; ++i) Options_SetCarNumber(i, numbers[i]);
  Refresh(page, true);
}

void Options_ResetForceFeedback(GUI* page) {
  // collision, road, engine, tension, stick
  const uint32_t defaults[5] = {100, 100, 50, 100, 50};
  // Copies 20 bytes over the volumes, so the order and count of the defaults must match effectVol.
  std::memcpy(gGameOptions.input.effectVol, defaults, sizeof defaults);
  Refresh(page, true);
}

void Options_ResetTuning(GUI* page) {
  // turning, accel, braking, maxbrake
  const uint32_t defaults[4] = {64, 128, 128, 256};
  std::memcpy(gGameOptions.input.tuning, defaults, sizeof defaults);
  Refresh(page, true);
}

void Options_ResetMouse(GUI* page) {
  auto& in = gGameOptions.input;
  in.mouseSensitivity = 0.5f;
  in.mouseButtons[0] = 0;  // accelerate
  in.mouseButtons[1] = 1;  // brake
  in.mouseButtons[2] = 5;  // reset
  in.mouseDZC = 0.1f;
  in.mouseDZE = 1.0f;
  in.indicator = 1;
  // The mouse steers by default only where no joystick does.
  in.mouseAllow = in.numJoy == 0 ? 1 : 0;
  Refresh(page, true);
}

void Options_ResetDeadZone(GUI* page) {
  // With no valid device, such as -1, no dead zone is touched, but the page still reloads.
  if (Options_CurrentDevice >= 0 && Options_CurrentDevice < kMaxControllers)
    for (auto& axis : gGameOptions.input.joy[Options_CurrentDevice].deadZone) axis[0] = axis[1] = 0;
  Refresh(page, true);
}

void Options_ResetControls(GUI* page) {
  gGameOptions.input.cpushift = static_cast<teCPUShift>(0);
  KeyMap_SetDefaults();
  Refresh(page, true);
}

void Options_ResetGraphics(GUI* page) {
  GmeSetup_ApplyGraphicsOptions();
  Refresh(page, true);
}

void Options_ResetCameras(GUI* page) {
  auto& c = gGameOptions.cameras;
  // Types count from 1, so slots 0 to 3 receive 1 to 4.
  for (int i = 0; i < 4; ++i) c.types[i] = i + 1;
  c.drivingCamCurrentSelection = 1;
  gCameraSettings.slot = 0;
  Refresh(page, true);
}

void Options_ResetHud(GUI* page) {
  Hud_ResetOptions();
  Refresh(page, true);
}

// ---- The page reset button and the tab handlers ----

int Options_ResetToDefaults(GUI*, int32_t, GEventParam, GEventParam) {
  if (!gOptionsReset.current) return 0;
  // The page may have gone with an earlier opening of the dialog: then there is nothing to reset.
  GUI* page = GGetWidget(gOptionsReset.pageId);
  if (!page) return 0;
  // Taken before the box opens, because tab handlers may change current during its modal loop; the
  // user gets the reset that was asked about. The page is looked up afresh instead, and if it is
  // gone Refresh accepts the null.
  const tOptionsReset action = gOptionsReset.current;
  if (FeMessageBoxById(kFeBoxYesNo, Text("kTxtResetAllOptions"), Text("kTxtResetAll")) != kFeBoxFirst) return 0;
  // The box ran a modal loop: look the page up again.
  action(GGetWidget(gOptionsReset.pageId));
  return 0;
}

namespace {

// The pages whose activation sets the reset page and the reset action.
int PageTab(GUI* widget, GEventParam a, tOptionsReset action, bool refreshFirst, bool refreshAfter) {
  if (!Activated(widget, a) || !widget->IsVisible()) return 0;
  // Refreshing first reloads the controls before gOptionsReset changes, refreshing after does so
  // once it is set. With both flags false the page is not reloaded here.
  if (refreshFirst) Refresh(widget, false);
  gOptionsReset.pageId = widget->mID;
  gOptionsReset.current = action;
  if (refreshAfter) Refresh(widget, false);
  return 0;
}

// The controller page's sub-tabs choose the controller page's action and leave the reset page.
int ControllerSubTab(GUI* widget, GEventParam a, tOptionsReset action, bool refreshFirst) {
  if (!Activated(widget, a)) return 0;
  if (refreshFirst) Refresh(widget, false);
  // Stored even while the sub-tab is hidden. If force feedback activates behind another page,
  // controllerSub remembers it and current stays put; Options_ControllerTabActivate copies it into
  // current when the controller page opens.
  gOptionsReset.controllerSub = action;
  if (widget->IsVisible()) gOptionsReset.current = action;
  if (!refreshFirst) Refresh(widget, false);
  return 0;
}

}  // namespace

int Options_AudioTabActivate(GUI* w, int32_t, GEventParam a, GEventParam) {
  return PageTab(w, a, Options_ResetAudio, false, true);
}
int Options_TunesTabActivate(GUI* w, int32_t, GEventParam a, GEventParam) {
  return PageTab(w, a, Options_ResetTunes, false, false);
}
int Options_GraphicsTabActivate(GUI* w, int32_t, GEventParam a, GEventParam) {
  return PageTab(w, a, Options_ResetGraphics, true, false);
}
int Options_CamerasTabActivate(GUI* w, int32_t, GEventParam a, GEventParam) {
  return PageTab(w, a, Options_ResetCameras, false, true);
}
int Options_HudTabActivate(GUI* w, int32_t, GEventParam a, GEventParam) {
  return PageTab(w, a, Options_ResetHud, false, false);
}

int Options_PlayerTabActivate(GUI* w, int32_t, GEventParam a, GEventParam) {
  if (!Activated(w, a) || !w->IsVisible()) return 0;
  gOptionsReset.pageId = w->mID;
  // Both are set because the car numbers are this page's only action.
  gOptionsReset.playerSub = gOptionsReset.current = Options_ResetCarNumbers;
  return 0;
}

int Options_CarNumberTabActivate(GUI* w, int32_t, GEventParam a, GEventParam) {
  if (!Activated(w, a)) return 0;
  gOptionsReset.playerSub = Options_ResetCarNumbers;
  if (w->IsVisible()) gOptionsReset.current = gOptionsReset.playerSub;
  return 0;
}

int Options_ControllerTabActivate(GUI* w, int32_t, GEventParam a, GEventParam) {
  if (!Activated(w, a) || !w->IsVisible()) return 0;
  // Brings back the action of the last activated sub-tab. If that is null, the reset button does
  // nothing.
  gOptionsReset.current = gOptionsReset.controllerSub;
  gOptionsReset.pageId = w->mID;
  Refresh(w, false);
  return 0;
}

int Options_ForceFeedbackTabActivate(GUI* w, int32_t, GEventParam a, GEventParam) {
  return ControllerSubTab(w, a, Options_ResetForceFeedback, false);
}
int Options_TuningTabActivate(GUI* w, int32_t, GEventParam a, GEventParam) {
  return ControllerSubTab(w, a, Options_ResetTuning, false);
}
int Options_DeadZoneTabActivate(GUI* w, int32_t, GEventParam a, GEventParam) {
  return ControllerSubTab(w, a, Options_ResetDeadZone, true);
}
int Options_ControlsTabActivate(GUI* w, int32_t, GEventParam a, GEventParam) {
  return ControllerSubTab(w, a, Options_ResetControls, true);
}

int Options_MouseTabActivate(GUI* w, int32_t, GEventParam a, GEventParam) {
  if (!Activated(w, a)) return 0;
  // Same steps as ControllerSubTab with a late refresh, written out because the centre button has
  // to be hidden before the controls reload.
  gOptionsReset.controllerSub = Options_ResetMouse;
  if (w->IsVisible()) gOptionsReset.current = Options_ResetMouse;
  // A two-button mouse has no centre button to bind.
  if (gGameOptions.input.mouseButtonCount == 2) {
    if (GUI* centre = w->FindChild("Mouse_centerbut")) {
      centre->Enable(0);
      centre->Show(0);
    }
  }
  Refresh(w, false);
  return 0;
}

int Options_PlayerTabExit(GUI* w, int32_t, GEventParam, GEventParam) {
  (void)(w && w->IsA("GWidget"));
  return 0;
}
