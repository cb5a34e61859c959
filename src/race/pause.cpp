// The pause menu: the panel "<PAUSE>" of the in-race interface with Continue, Quit and Race
// Again, and tabs of settings (cameras here; HUD, controls, audio and graphics pages bound to the
// options screen's handlers), each page with its defaults button.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "cars/cars.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/gameevents.h"
#include "gui/gbutton.h"
#include "gui/glistbox.h"
#include "gui/gscrollbar.h"
#include "gui/gtogglebutton.h"
#include "race/hudopts.h"
#include "race/pause.h"
#include "race/racerules.h"
#include "race/simgui.h"
#include "race/sim.h"
#include "render/camera.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/krvpc.h"

namespace {

// The slot names are consecutive text ids: kTxtCam1 + slot gives 2483 to 2486 for slots 0 to 3,
// just below kTxtCameraType.
constexpr int32_t kTxtChooseCamera = 2482, kTxtCam1 = 2483, kTxtCameraType = 2487;
// The camera type list's texts, by type: none, in car, bumper, roof, rear.
constexpr int32_t kCameraTypeTexts[] = {2092, 2072, 2073, 2075, 2078};
// Must equal the length of kCameraTypeTexts, because a type number indexes that array directly.
constexpr int kCameraTypes = 5;
constexpr int kCameraSlots = 4;
constexpr int32_t kMusicRampTicks = 10;
constexpr int32_t kVolumeDefault = 100;

// A null widget or one without a name matches nothing, so callers may pass a widget they have not
// checked.
bool Named(const GUI* widget, const char* name) {
  const char* own = widget ? widget->mName.GetText() : nullptr;
  return own && !std::strcmp(own, name);
}

GUI* PausePanel() { return gSimInterface ? gSimInterface->FindChild("<PAUSE>") : nullptr; }

// The tab buttons of the pause panel in their order.
template <typename Visit>
void EachTab(GUI* pause, Visit visit) {
  // Visits direct children only; a tab nested deeper in the panel is not found. The panel itself
  // must not be null.
  for (uint32_t i = 0; i < pause->GetChildCount(); ++i) {
    GUI* child = pause->GetChild(i, 0);
    if (child && child->IsA("GTabButton")) visit(static_cast<GTabButton*>(child));
  }
}

// QLEVENT_RESETUI through the queue to the widget and everything under it.
void PostReset(GUI* widget) {
  // Handlers pass their own parent here, so the sibling controls that depend on the changed
  // setting are refreshed along with the sender.
  if (widget) widget->Broadcast(QLEVENT_RESETUI, 0, 0, 2);
}

// A stored slot outside 0..3 counts as slot 0, which keeps the result usable as an index into the
// slots array.
int32_t SelectedSlot() {
  const int32_t slot = gCameraSettings.slot;
  return slot >= 0 && slot < kCameraSlots ? slot : 0;
}
// Does no range check: pass a slot that SelectedSlot returned or that was tested against
// kCameraSlots.
int32_t SlotType(int32_t slot) { return gCameraSettings.slots[slot]; }

// A camera type chosen for the view: it becomes the current camera and the view follows.
void UseCameraType(int32_t type) {
  // Types count from 1 and variants from 0, so type 2 (bumper) becomes variant 1. Type 0 is "none"
  // and has no variant: the current view stays, but the settings are still stored because the slot
  // or its type changed.
  if (type > 0) {
    gCameraSettings.variant = type - 1;
    Camera_ApplySelection();
  }
  Camera_StoreSettings();
}

// The item data of the toggle list's selected row; -1 when nothing is selected.
intptr_t SelectedData(GToggleButton* list) {
  // The -1 falls outside the valid slots and types, so the range tests in the two list handlers
  // also reject an empty selection.
  const GListItem* item = list->GetItem(list->GetCurSel(), 0);
  return item ? item->mData : -1;
}

// Searches by item data because row and value can differ: the first slot's type list has no "none"
// row, so type 1 sits in row 0. The fallback is a row number, not a data value.
void SelectByData(GToggleButton* list, intptr_t data, int32_t fallback) {
  for (int32_t row = 0; row < list->GetRowCount(); ++row) {
    const GListItem* item = list->GetItem(row, 0);
    if (item && item->mData == data) {
      list->SelectItem(row, 1);
      return;
    }
  }
  list->SelectItem(fallback, 1);
}

// The result is the trim index handed to Camera_GetTrim and Camera_SetTrim. It is -1 for null as
// well as for other names, which lets the slider handler use the widget after testing the kind
// alone.
int SliderKind(const GUI* widget) {
  if (Named(widget, "<SLIDEHEIGHT>")) return 0;
  if (Named(widget, "<SLIDEDISTANCE>")) return 1;
  if (Named(widget, "<SLIDEVIEW>")) return 2;
  return -1;
}

Cars_tCar* LocalCar() { return Race_LocalCar(); }
// Without race rules each question is answered 0, so the menu then treats the race as an ordinary
// one.
int32_t Ask(int32_t query, Cars_tCar* car = nullptr) { return gRaceRules ? gRaceRules->Query(query, car) : 0; }

}  // namespace

// Takes down the other in-race panels before the pause panel comes up. The tab refresh must follow
// SimGUI_SetPanel, since it returns at once while gSimPauseShown is 0. The first argument of
// SetPanel is true to hide and false to show.
void SimGUI_ShowPause() {
  if (gSimOverlayShown) SimGUI_HideOverlay();
  if (gSimVcrShown) SimGUI_HideVcr();
  if (gSimReminderShown) SimGUI_HideReminder();
  SimGUI_SetPanel(false, "<PAUSE>", &gSimPauseShown);
  // The car editor stays off: the game has no switch that turns it on.
  SimGUI_RefreshPauseTabs(false);
  // Scripts and tests that drive the client wait for this line before they press its buttons.
  KrvPc_LogLine("The pause menu is up");
}

void SimGUI_HidePause() {
  SimGUI_SetPanel(true, "<PAUSE>", &gSimPauseShown);
  SimGUI_SetPanel(true, "<CAREDITOR>", nullptr);
  gSimPauseShown = 0;
}

// Sends a reset to the page of the checked tab, so that its controls read the current settings
// again; unchecked tabs are left alone. With camerasOnly set, a checked tab other than the cameras
// one is skipped.
void SimGUI_RefreshPauseTabs(bool camerasOnly) {
  GUI* pause = PausePanel();
  if (!gSimPauseShown || !pause) return;
  EachTab(pause, [&](GTabButton* tab) {
    GTabButton* shown = tab;
    const bool cameras = Named(tab, "<TAB_CAMERAS>");
    if (cameras) {
      // Enabled explicitly on each refresh, because an earlier replay may have left the tab
      // disabled.
      if (!gReplayRace) {
        tab->Enable(1);
      } else if (!tab->mChecked) {
        tab->Enable(0);
      } else {
        // Cameras cannot be set while a replay plays: the next tab takes the page's place.
        GTabButton* other = nullptr;
        // Takes the first tab in panel order that is not the cameras tab; it stays null when the
        // panel has no other.
        EachTab(pause, [&](GTabButton* t) {
          if (!other && !Named(t, "<TAB_CAMERAS>")) other = t;
        });
        if (other) other->SetCheck(1);
        tab->Enable(0);
        // From here on the replacement tab's page is the one to reset. As cameras is still true,
        // this happens even under camerasOnly; a null replacement ends at the next test.
        shown = other;
      }
    }
    if (!shown || !shown->mChecked || (!cameras && camerasOnly)) return;
    const char* view = shown->mTabView.GetText();
    if (GUI* page = view ? pause->FindChild(view) : nullptr) page->Broadcast(QLEVENT_RESETUI, 0, 0, 0);
  });
}

// ---------------------------------------------------------------- handlers

int Pause_Continue(GUI*, int32_t, GEventParam, GEventParam) {
  // Only posts the event; the panel is not hidden here.
  SimGUI_PostRaceEvent(kRaceEventPause);
  return 0;
}

int Pause_Quit(GUI*, int32_t, GEventParam, GEventParam) {
  const char* text;
  // The order of the tests picks the wording: replay first, then test drive, then the race itself.
  if (gReplayRace) {
    text = "Leave replay and return to Caldrevo?";
  } else if (Ask(kRqTestDrive)) {
    text = "Are you sure you want to end the test drive?";
  } else {
    const Cars_tCar* car = LocalCar();
    // Without a local car finished stays false, so the player is warned of a forfeit unless the
    // race is a time trial.
    const bool finished = car && (car->carFlags & kCarRacer) && car->raceData.finishState == kFinishDone;
    text = finished || Ask(kRqTimeTrial) ? "Are you sure you want to end this race?"
                                         : "Are you sure you want to forfeit the race by quitting?";
  }
  // 2 is the answer that confirms; with any other answer nothing is posted and the race goes on.
  if (FeMessageBox(4, GString(text), GString("")) != 2) return 0;
  // A replay ends through the leave-room and quit events and never posts kRaceEventOver.
  if (gReplayRace) {
    SimGUI_PostRaceEvent(kRaceEventLeaveRoom);
    SimGUI_PostRaceEvent(kRaceEventQuit);
    return 0;
  }
  // The room is left before the race is ended, and only if the rules report that another player is
  // still there.
  if (Ask(kRqOtherPlayerHere, LocalCar())) SimGUI_PostRaceEvent(kRaceEventLeaveRoom);
  SimGUI_PostRaceEvent(kRaceEventOver);
  return 0;
}

int Pause_RaceAgain(GUI* widget, int32_t type, GEventParam a, GEventParam b) {
  return SimGUI_Event_RaceAgain(widget, type, a, b);
}

int Pause_CarEditor(GUI*, int32_t, GEventParam, GEventParam) { return 0; }

// Serves two kinds of event: a selection change applies the chosen slot, while any other event
// (begin or reset) rebuilds the list from the settings.
int Pause_Camera_SlotSelector(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GToggleButton")) return 0;
  auto* list = static_cast<GToggleButton*>(widget);
  if (type == LEVENT_SELCHANGED) {
    const intptr_t slot = SelectedData(list);
    if (slot < 0 || slot >= kCameraSlots) return 0;
    gCameraSettings.slot = static_cast<int32_t>(slot);
    // Selecting a slot also switches the view to its camera; a slot of type "none" leaves the view
    // as it was.
    UseCameraType(SlotType(gCameraSettings.slot));
    PostReset(widget->mParent);
    return 0;
  }
  widget->AddHandler(LEVENT_SELCHANGED, Pause_Camera_SlotSelector);
  list->RemoveAll();
  widget->SetText(FeTextById(kTxtChooseCamera));
  // Each row carries its slot number as data, which SelectedData reads back on a selection change.
  for (int slot = 0; slot < kCameraSlots; ++slot) list->AddItem(GListItem(FeTextById(kTxtCam1 + slot), slot));
  SelectByData(list, gCameraSettings.slot, 0);
  return 0;
}

// Works like the slot list, but edits the type of the selected slot, so its rows and selection
// depend on which slot that is.
int Pause_Camera_TypeSelect(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GToggleButton")) return 0;
  auto* list = static_cast<GToggleButton*>(widget);
  const int32_t slot = SelectedSlot();
  if (type == LEVENT_SELCHANGED) {
    const intptr_t chosen = SelectedData(list);
    if (chosen < 0 || chosen >= kCameraTypes) return 0;
    gCameraSettings.slots[slot] = static_cast<int32_t>(chosen);
    UseCameraType(static_cast<int32_t>(chosen));
    PostReset(widget->mParent);
    return 0;
  }
  widget->AddHandler(LEVENT_SELCHANGED, Pause_Camera_TypeSelect);
  list->RemoveAll();
  widget->SetText(FeTextById(kTxtCameraType));
  // The first slot always has a camera.
  for (int t = slot == 0 ? 1 : 0; t < kCameraTypes; ++t) list->AddItem(GListItem(FeTextById(kCameraTypeTexts[t]), t));
  // The fallback row 1 applies when the stored type has no row. If slot 0 held type 0, its list
  // would start at type 1, and row 1 would select type 2.
  SelectByData(list, SlotType(slot), 1);
  return 0;
}

// A slider change writes the trim; begin and reset events load the slider from it. Both paths then
// update whether the slider can be used.
int Pause_Camera_SliderSet(GUI* widget, int32_t type, GEventParam, GEventParam) {
  const int kind = SliderKind(widget);
  if (kind < 0 || !widget->IsA("GSliderBar")) return 0;
  auto* slider = static_cast<GSliderBar*>(widget);
  if (type == SLEVENT_SLIDERCHANGED) {
    Camera_SetTrim(0, kind, slider->GetPos());
    Camera_StoreSettings();
  } else {
    slider->SetRange(-10, 10);
    slider->SetPos(Camera_GetTrim(0, kind));
  }
  // A slot of type "none" has no camera to offset, so its sliders are disabled and hidden until a
  // type is chosen.
  const bool camera = SlotType(SelectedSlot()) != 0;
  widget->Enable(camera ? 1 : 0);
  widget->Show(camera ? 1 : 0);
  return 0;
}

int Pause_Camera_ResetToDefaults(GUI* widget, int32_t, GEventParam, GEventParam) {
  // Slots 0 to 3 get types 1 to 4, so no slot is left at "none".
  for (int slot = 0; slot < kCameraSlots; ++slot) gCameraSettings.slots[slot] = slot + 1;
  gCameraSettings.slot = 0;
  gCameraSettings.variant = 1;
  Camera_ResetTrim(0);
  Camera_ApplySelection();
  Camera_StoreSettings();
  if (widget) PostReset(widget->mParent);
  return 0;
}

int Pause_ResetAudioToDefaults(GUI* widget, int32_t, GEventParam, GEventParam) {
  auto& audio = gGameOptions.audio;
  audio.menuVolume = kVolumeDefault;
  // Iterates by reference so that the assignment reaches the stored options. The music volume is
  // also passed to the audio code below, with a ramp of 10 ticks.
  for (int32_t& volume : audio.volumes) volume = kVolumeDefault;
  Audio_SetMusicVolume(kMusicRampTicks, kVolumeDefault);
  if (widget) PostReset(widget->mParent);
  return 0;
}

// Resets just the page whose tab is checked, looked for among the button's siblings; nothing
// happens when no tab is checked.
int Pause_ResetControlsToDefaults(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->mParent) return 0;
  GUI* parent = widget->mParent;
  const GTabButton* checked = nullptr;
  for (uint32_t i = 0; i < parent->GetChildCount() && !checked; ++i) {
    GUI* child = parent->GetChild(i, 0);
    if (child && child->IsA("GTabButton") && static_cast<GTabButton*>(child)->mChecked)
      checked = static_cast<GTabButton*>(child);
  }
  if (!checked) return 0;
  // A tab without view text gives an empty string, which contains none of the page names.
  // Lower-casing makes the search independent of the layout's capitals.
  std::string view = checked->mTabView.GetText() ? checked->mTabView.GetText() : "";
  std::transform(view.begin(), view.end(), view.begin(), [](unsigned char c) { return std::tolower(c); });
  // The position in this array is the page number given to the options screen: a view name
  // containing "ffb" resets page 2. The first match wins, so keep the order.
  static const char* const kPages[] = {"controller", "deadzone", "ffb", "tune", "mouse"};
  for (int page = 0; page < 5; ++page)
    if (view.find(kPages[page]) != std::string::npos) {
      FeScreens().optionsResetControlsPage(page, parent);
      break;
    }
  return 0;
}

int Pause_ResetGraphicsToDefaults(GUI* widget, int32_t, GEventParam, GEventParam) {
  GmeSetup_ApplyGraphicsOptions();
  if (widget) PostReset(widget->mParent);
  return 0;
}

int Pause_ResetHudToDefaults(GUI* widget, int32_t, GEventParam, GEventParam) {
  Hud_ResetOptions();
  if (widget) PostReset(widget->mParent);
  return 0;
}

// Acts only when the event's first parameter is non-zero. The reset goes to the page's children
// and not to the page itself.
int Pause_Camera_TabActivate(GUI* page, int32_t, GEventParam a, GEventParam) {
  if (!a || !page) return 0;
  for (uint32_t i = 0; i < page->GetChildCount(); ++i)
    if (GUI* child = page->GetChild(i, 0)) child->Broadcast(QLEVENT_RESETUI, 0, 0, 0);
  return 0;
}

namespace {

// The handler's name is made from the function's own identifier, so the text a layout binds by
// cannot drift from the code.
#define PRESSED(name) {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, #name, name}
// One use yields two table rows, since begin and reset both mean "load from the settings". The
// lists add their selection handler while loading; the slider does not, so its change event needs
// a row of its own in the table.
#define BEGIN_RESET(cls, name)                                   \
  {cls, "GEVENT_BEGIN", GEVENT_BEGIN, #name, name}, {            \
    cls, "QLEVENT_RESETUI", QLEVENT_RESETUI, #name, name         \
  }

// The options screen registers its tab handlers itself; the pause layout binds them by name.
GEventHook gPauseHooks[] = {
    PRESSED(Pause_Continue),
    PRESSED(Pause_Quit),
    PRESSED(Pause_RaceAgain),
    PRESSED(Pause_CarEditor),
    BEGIN_RESET("GToggleButton", Pause_Camera_SlotSelector),
    BEGIN_RESET("GToggleButton", Pause_Camera_TypeSelect),
    BEGIN_RESET("GSliderBar", Pause_Camera_SliderSet),
    {"GSliderBar", "SLEVENT_SLIDERCHANGED", SLEVENT_SLIDERCHANGED, "Pause_Camera_SliderSet", Pause_Camera_SliderSet},
    PRESSED(Pause_Camera_ResetToDefaults),
    PRESSED(Pause_ResetAudioToDefaults),
    PRESSED(Pause_ResetControlsToDefaults),
    PRESSED(Pause_ResetGraphicsToDefaults),
    PRESSED(Pause_ResetHudToDefaults),
    {"GWidget", "TABEVENT_ACTIVATE", TABEVENT_ACTIVATE, "Pause_Camera_TabActivate", Pause_Camera_TabActivate},
};

}  // namespace
