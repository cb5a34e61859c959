// The option handlers bound by name from the options pages: the families of like controls
// (sliders, choice toggles, combo lists) as tables of members served by one routine each, the
// favourite car number fields, the list fillers, and the hook table that binds every handler.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "graphics/screen.h"
#include "gui/ganimimage.h"
#include "gui/gbutton.h"
#include "gui/gcombobox.h"
#include "gui/gedittext.h"
#include "gui/glistbox.h"
#include "gui/gmenu.h"
#include "gui/gscrollbar.h"
#include "gui/gtext.h"
#include "gui/gtogglebutton.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/screen.h"
#include "race/hudopts.h"
#include "screens/interim.h"
#include "screens/options.h"
#include "shell/gmesetup.h"
#include "shell/input.h"

namespace {

// Where an option lives and how wide it is: the HUD's element switches are bytes, the rest words.
struct tOption {
  // A function that gives the address, so the tables can hold it as a plain pointer and the option
  // is located at each use.
  void* (*at)();
  int width;
};
// The lambda captures nothing and so converts to a function pointer. The width comes from the
// field's own type, which must be one or four bytes wide for Get and Set.
#define OPTION(field) tOption{[]() -> void* { return &(gGameOptions.field); }, sizeof(gGameOptions.field)}

// A byte is widened without sign, giving 0 to 255; any other width is read as four bytes.
int32_t Get(const tOption& o) {
  const void* p = o.at();
  if (o.width == 1) return *static_cast<const uint8_t*>(p);
  // Copying the bytes reads enums, flags and integers alike without breaking the aliasing rules.
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The counterpart of Get: a byte option keeps the low eight bits of the value, a wider one takes
// all four bytes.
void Set(const tOption& o, int32_t v) {
  void* p = o.at();
  if (o.width == 1) {
    *static_cast<uint8_t*>(p) = static_cast<uint8_t>(v);
    return;
  }
  std::memcpy(p, &v, 4);
}

GString TextOf(const char* key) {
  GString s;
  s.SetTextKey(key);
  return s;
}

// ---- Sliders ----

struct tIntSlider {
  // The slider's position is the option's value itself, from 0 to max; nothing is scaled.
  tOption option;
  int32_t max;
};

// For float options. The two conversions must undo each other, or the slider would show another
// value after a reset than the one the player set. A null followUp means nothing else has to be
// told.
struct tFractionSlider {
  float* (*at)();
  float (*forward)(float option);  // the slider's fraction of the option
  float (*inverse)(float t);       // the option of the slider's fraction
  void (*followUp)();
};

// Both mouse sliders share this: the two dead zones are handed over together, whichever of them
// moved.
void MouseDeadZoneFollowUp() { Mouse_SetDeadZone(gGameOptions.input.mouseDZC, gGameOptions.input.mouseDZE); }
// The value is just left for the drawing code here; this handler does not touch the display
// itself.
void GammaFollowUp() { gDrawPendingGamma = gGameOptions.graphics.gamma; }

// The position in the table is the template argument used in gSliderHooks, so rows must not be
// reordered on their own. It differs from the array index: row 1, engine, is effectVol[2].
const tIntSlider kIntSliders[] = {
    {OPTION(input.effectVol[0]), 255},  // collision
    {OPTION(input.effectVol[2]), 255},  // engine
    {OPTION(input.effectVol[1]), 255},  // road
    {OPTION(input.effectVol[3]), 255},  // tension
    {OPTION(input.effectVol[4]), 255},  // stick
    {OPTION(input.tuning[0]), 256},     // turning
    {OPTION(input.tuning[1]), 256},     // accel
    {OPTION(input.tuning[2]), 256},     // braking
    {OPTION(input.tuning[3]), 256},     // maxbrake
};

// A fraction of 0 to 1 covers 0 to 1 for the outer dead zone, 0 to 0.5 for the centre, -1 to 0 for
// the screen size reduction and 0.5 to 1.5 for gamma. Rows are picked by position, as in
// kIntSliders.
const tFractionSlider kFractionSliders[] = {
    // The sensitivity slider drives the outer dead zone, as players' stored settings expect.
    {[]() { return &gGameOptions.input.mouseDZE; }, [](float o) { return o; }, [](float t) { return t; },
     MouseDeadZoneFollowUp},
    {[]() { return &gGameOptions.input.mouseDZC; }, [](float o) { return o * 2.0f; },
     [](float t) { return t * 0.5f; }, MouseDeadZoneFollowUp},
    {[]() { return &gGameOptions.graphics.screenSizeReduction; }, [](float o) { return o + 1.0f; },
     [](float t) { return t - 1.0f; }, Screen_SetupViewports},
    {[]() { return &gGameOptions.graphics.gamma; }, [](float o) { return o - 0.5f; },
     [](float t) { return t + 0.5f; }, GammaFollowUp},
};

// Begin and reset load the option into the slider; a change event stores the position back. The
// handler passed as self is the template instance for this row, so the change returns to the same
// option.
int IntSlider(const tIntSlider& m, GEventHandler self, GUI* w, int32_t type) {
  if (!w || !w->IsA("GSliderBar")) return 0;
  auto* slider = static_cast<GSliderBar*>(w);
  if (type == GEVENT_BEGIN || type == QLEVENT_RESETUI) {
    slider->AddHandler(SLEVENT_SLIDERCHANGED, self);
    // The range comes from the table, so whatever range the page gave the slider is replaced.
    // FractionSlider does the opposite and keeps the page's range.
    slider->SetRange(0, m.max);
    slider->SetPos(Get(m.option));
  } else if (type == SLEVENT_SLIDERCHANGED) {
    Set(m.option, slider->GetPos());
  }
  return 0;
}

int FractionSlider(const tFractionSlider& m, GEventHandler self, GUI* w, int32_t type) {
  if (!w || !w->IsA("GSliderBar")) return 0;
  auto* slider = static_cast<GSliderBar*>(w);
  const int32_t lo = slider->mMin, hi = slider->mMax;
  // The width of the range is a divisor below, so an empty or reversed range ends the work here.
  if (hi <= lo) return 0;
  if (type == GEVENT_BEGIN || type == QLEVENT_RESETUI) {
    slider->AddHandler(SLEVENT_SLIDERCHANGED, self);
    // With a range of 0 to 100 and a gamma of 1.0, the fraction is 0.5 and the position 50; moving
    // back, 50 / 100 = 0.5 gives 1.0 again.
    const float product = static_cast<float>(hi - lo) * m.forward(*m.at());
    slider->SetPos(lo + static_cast<int32_t>(std::lround(product)));
  } else if (type == SLEVENT_SLIDERCHANGED) {
    // The lower end is taken off first, so a range that does not start at 0 still gives a fraction
    // from 0 to 1.
    const float t = static_cast<float>(slider->GetPos() - lo) / static_cast<float>(hi - lo);
    *m.at() = m.inverse(t);
  } else {
    return 0;
  }
  // Runs after loading as well as after a change, so options restored by a reset take effect
  // without the player moving the slider. Other events have returned above.
  if (m.followUp) m.followUp();
  return 0;
}

// An event handler is a bare function without room for a table row, so the row number is compiled
// in: each N is a function of its own, and it passes itself on for registration.
template <int N>
int IntSliderHandler(GUI* w, int32_t type, GEventParam, GEventParam) {
  return IntSlider(kIntSliders[N], IntSliderHandler<N>, w, type);
}
template <int N>
int FractionSliderHandler(GUI* w, int32_t type, GEventParam, GEventParam) {
  return FractionSlider(kFractionSliders[N], FractionSliderHandler<N>, w, type);
}

// ---- Toggles ----

const tOptionsChoice kOffOn[] = {{"kTxtOff", 0}, {"kTxtOn", 1}, {nullptr, 0}};
// In these tables the number is the value stored in the option, and the order is the order in
// which the button steps through the choices. The two need not agree, and a null text ends the
// table.
const tOptionsChoice kShifting[] = {{"kTxtPlayer", 0}, {"kTxtComputer", 1}, {nullptr, 0}};
const tOptionsChoice kGaugeStyles[] = {{"kTxtHudCarSpecific", 0}, {"kTxtHud1940s", 1}, {"kTxtHud1950s", 2},
                                       {"kTxtHud1960s", 3},       {"kTxtDigitalTop", 4}, {"kTxtDigitalBottom", 5},
                                       {nullptr, 0}};
// The option hides the tips, so "On" stores 0 and "Off" stores 1, the reverse of kOffOn.
const tOptionsChoice kControlTips[] = {{"kTxtOn", 0}, {"kTxtOff", 1}, {nullptr, 0}};
const tOptionsChoice kAppearance[] = {{"kTxtTranslucent", 1}, {"kTxtOpaque", 0}, {nullptr, 0}};
const tOptionsChoice kUnits[] = {{"kTxtStandard2", 0}, {"kTxtMetric", 1}, {nullptr, 0}};
// The best lap is offered before the last lap although its value is higher, so a row number cannot
// stand in for the value.
const tOptionsChoice kSplitTime[] = {
    {"kTxtOff", 0}, {"kTxtRaceLeader", 1}, {"kTxtBestLap3", 3}, {"kTxtLastLap", 2}, {nullptr, 0}};
const tOptionsChoice kDamage[] = {
    {"kTxtOff", 0}, {"kTxtDamageBars", 1}, {"kTxtDamageIcons", 2}, {"kTxtPercentages", 3}, {nullptr, 0}};
// The values have gaps: "kTxtPerPixel" is row 2 but stores 3, and "kTxtRealTimeReflections" is row
// 3 but stores 5.
const tOptionsChoice kChrome[] = {
    {"kTxtOff", 0}, {"kTxtNormal", 1}, {"kTxtPerPixel", 3}, {"kTxtRealTimeReflections", 5}, {nullptr, 0}};
const tOptionsChoice kShading[] = {{"kTxtOff", 0}, {"kTxtLow", 1}, {"kTxtHigh", 2}, {nullptr, 0}};
const tOptionsChoice kHighMediumLow[] = {{"kTxtHigh", 0}, {"kTxtMedium", 1}, {"kTxtLow", 2}, {nullptr, 0}};
const tOptionsChoice kEffects[] = {{"kTxtHigh", 0}, {"kTxtLow", 1}, {"kTxtOff", 2}, {nullptr, 0}};
const tOptionsChoice kTrackDetail[] = {{"kTxtFull2", 0}, {"kTxtHigh", 1},  {"kTxtMedium2", 2},
                                       {"kTxtLow", 3},   {"kTxtOff", 4},   {nullptr, 0}};
const tOptionsChoice kViewDistance[] = {
    {"kTxtFull", 0}, {"kTxtFar", 1}, {"kTxtMedium", 2}, {"kTxtClose", 3}, {nullptr, 0}};
const tOptionsChoice kHeadlights[] = {{"kTxtProjected", 1}, {"kTxtVertex", 0}, {nullptr, 0}};
const tOptionsChoice kFog[] = {{"kTxtOff", 0}, {"kTxtOn", 1}, {"kTxtTrackOnly", 2}, {nullptr, 0}};
const tOptionsChoice kStationPlay[] = {{"kTxtOn", 0}, {"kTxtRandom", 1}, {nullptr, 0}};
// The row for no camera must stay first: the table of toggles starts the first camera slot at the
// second row, so that slot is not offered an empty choice.
const tOptionsChoice kCameraTypes[] = {{"kTextNone", 0},      {"kTextInCar", 1},   {"kTextBumperCam", 2},
                                       {"kTextRoofCam", 3}, {"kTextRearCam", 4}, {nullptr, 0}};

void MouseAllowFollowUp(int32_t v) { Mouse_SetAllowed(v); }
// These ignore the value and look the option up elsewhere, so they have to run after it has been
// stored; Toggle keeps that order.
void GaugeFollowUp(int32_t) { Hud_UpdateLayoutVariant(); }
void DamageFollowUp(int32_t) { Hud_UpdateDamageElement(); }
void WideScreenFollowUp(int32_t) { Screen_SetupViewports(); }

// One row describes a whole toggle button. Camera rows leave followUp null, because their extra
// work needs the widget and the slot and goes through CameraFollowUp.
struct tToggle {
  const char* label;  // null keeps the description's label
  const tOptionsChoice* rows;
  tOption option;
  void (*followUp)(int32_t value);
  int32_t cameraSlot;  // 0..3 for the camera members, else -1
};

// The number in the trailing comment is the index given to TOGGLE in the hook table. A row put in
// the middle shifts the later ones, and their page names would then drive the wrong options.
const tToggle kToggles[] = {
    {"kTxtActive", kOffOn, OPTION(input.mouseAllow), MouseAllowFollowUp, -1},              // 0
    {"kTxtGearShifting", kShifting, OPTION(input.cpushift), nullptr, -1},                   // 1
    {"kTxtGaugeStyle", kGaugeStyles, OPTION(hud.style), GaugeFollowUp, -1},                 // 2
    {nullptr, kControlTips, OPTION(hud.bHideControlTips), GaugeFollowUp, -1},               // 3
    {"kTxtGaugeAppearance", kAppearance, OPTION(hud.bIsTransparent), GaugeFollowUp, -1},    // 4
    {"kTxtMeasures", kUnits, OPTION(hud.units), nullptr, -1},                               // 5
    {"kMenuHUDSplitTim001", kSplitTime, OPTION(hud.splitTimeMode), nullptr, -1},            // 6
    {"kMenuPSHUDSpeedome001", kOffOn, OPTION(hud.elementShown[8]), GaugeFollowUp, -1},      // 7
    {"kMenuPSHUDTachomet001", kOffOn, OPTION(hud.elementShown[9]), GaugeFollowUp, -1},      // 8
    {"kTxtGearIndicator", kOffOn, OPTION(hud.elementShown[10]), GaugeFollowUp, -1},         // 9
    {"kTxtOilPressure", kOffOn, OPTION(hud.elementShown[11]), GaugeFollowUp, -1},           // 10
    {"kTxtTemperature", kOffOn, OPTION(hud.elementShown[12]), GaugeFollowUp, -1},           // 11
    {"kTxtMirror", kOffOn, OPTION(hud.elementShown[0]), nullptr, -1},                       // 12
    {"kTxtPlaceIndicator", kOffOn, OPTION(hud.elementShown[4]), nullptr, -1},               // 13
    {"kTxtLapNumber", kOffOn, OPTION(hud.elementShown[5]), nullptr, -1},                    // 14
    {"kTxtHudLAPTIME", kOffOn, OPTION(hud.elementShown[6]), nullptr, -1},                   // 15
    {"kMenuHUDOpponent003", kOffOn, OPTION(hud.elementShown[13]), nullptr, -1},             // 16
    {"kTxtHudAHEAD", kOffOn, OPTION(hud.elementShown[3]), nullptr, -1},                     // 17
    {"kTxtMap", kOffOn, OPTION(hud.elementShown[2]), nullptr, -1},                          // 18
    {"kTxtDamageDisplay", kDamage, OPTION(hud.damageMeter), DamageFollowUp, -1},            // 19
    {"kTxtWideScreen", kOffOn, OPTION(graphics.widescreen), WideScreenFollowUp, -1},        // 20
    {"kTxtCarChrome", kChrome, OPTION(graphics.carChrome), nullptr, -1},                    // 21
    {"kTxtCarShading", kShading, OPTION(graphics.carsShaded), nullptr, -1},                 // 22
    {"kTxtCarDetail", kHighMediumLow, OPTION(graphics.carDetail), nullptr, -1},             // 23
    {"kTxtSpecialEffects", kEffects, OPTION(graphics.specialFXlevel), nullptr, -1},         // 24
    {"kTxtTrackDetail", kTrackDetail, OPTION(graphics.trackDetail), nullptr, -1},           // 25
    {"kTxtViewDistance", kViewDistance, OPTION(graphics.viewDistance), nullptr, -1},        // 26
    {"kTxtHeadlights", kHeadlights, OPTION(graphics.projtex), nullptr, -1},                 // 27
    {"kTxtFog", kFog, OPTION(graphics.fogmode), nullptr, -1},                               // 28
    {"kTxtLensFlare", kOffOn, OPTION(graphics.lensflare), nullptr, -1},                     // 29
    {"kTxtDJSpeech", kOffOn, OPTION(audio.djSpeech), nullptr, -1},                          // 30
    {"kTxtStationPlay", kStationPlay, OPTION(audio.stationPlay), nullptr, -1},              // 31
    {nullptr, kCameraTypes + 1, OPTION(cameras.types[0]), nullptr, 0},                      // 32
    {nullptr, kCameraTypes, OPTION(cameras.types[1]), nullptr, 1},                          // 33
    {nullptr, kCameraTypes, OPTION(cameras.types[2]), nullptr, 2},                          // 34
    {nullptr, kCameraTypes, OPTION(cameras.types[3]), nullptr, 3},                          // 35
};

// A camera slot's type kept in 0..4, the four slots made whole, and the slot's picture set by
// the type as it was before they were made whole.
void CameraFollowUp(GUI* w, int32_t slot) {
  int32_t& type = gGameOptions.cameras.types[slot];
  // A stored 7 becomes 4 and a stored -2 becomes 0, which also keeps the index into kFrames within
  // its five entries.
  type = type < 0 ? 0 : type > 4 ? 4 : type;
  // The type is a reference into the options and the loop below may rewrite it, so the value for
  // the picture is saved first.
  const int32_t clamped = type;
  // Works on a copy: the current camera settings supply the other members, and just the four slot
  // types are written back to the options.
  Camera_tSettings s = gCameraSettings;
  for (int i = 0; i < 4; ++i) s.slots[i] = gGameOptions.cameras.types[i];
  Camera_NormaliseSettings(&s);
  // All four are copied back, since making the set whole may alter slots other than the one just
  // changed.
  for (int i = 0; i < 4; ++i) gGameOptions.cameras.types[i] = s.slots[i];
  // Maps a camera type to its frame in the picture; type 2 shows frame 5, for example, and type 3
  // shows frame 4.
  static const int32_t kFrames[5] = {0, 1, 5, 4, 6};
  // Slots count from 0 and the picture names from 1, so slot 0 looks for "<C1>". A page without
  // that picture is accepted.
  const char name[] = {'<', 'C', static_cast<char>('1' + slot), '>', 0};
  GUI* picture = w->FindSibling(name);
  if (picture && picture->IsA("GAnimImage")) static_cast<GAnimImage*>(picture)->GetAnim().SetFrame(kFrames[clamped]);
}

// Begin builds the choices and selects the stored one, reset selects again, and a change stores
// the data of the new row and runs the follow-ups. Loading does not call followUp, unlike in
// FractionSlider.
int Toggle(const tToggle& m, GEventHandler self, GUI* w, int32_t type) {
  if (!w || !w->IsA("GToggleButton")) return 0;
  auto* button = static_cast<GToggleButton*>(w);
  auto* model = static_cast<GListModel*>(button);
  if (type == GEVENT_BEGIN) {
    // Done before the option is read below, so the row selected is that of the corrected camera
    // type.
    if (m.cameraSlot >= 0) CameraFollowUp(w, m.cameraSlot);
    // A press tells the change with 63, the Left and Right keys with 65: both are stored, or
    // the keyboard would show a value the options never take.
    button->AddHandler(LEVENT_SELCHANGED, self);
    button->AddHandler(CBEVENT_SELCHANGED, self);
    // The rows are rebuilt from the table, so choices already in the button are dropped; a null
    // label keeps the button's own text.
    model->RemoveAll();
    if (m.label) button->SetText(TextOf(m.label));
    Options_FillList(model, m.rows, 0, 1);
  }
  if (type == GEVENT_BEGIN || type == QLEVENT_RESETUI) {
    const int32_t value = Get(m.option);
    int32_t row = 0;
    // Searches by value because the values may have gaps or be out of order: a stored chrome of 3
    // stops at row 2.
    while (row < model->GetRowCount()) {
      const GListItem* item = model->GetItem(row, 0);
      if (item && item->mData == value) break;
      ++row;
    }
    // No row for the value: the model refuses the index past the end and the selection stays.
    model->SelectItem(row, 1);
  } else if (type == LEVENT_SELCHANGED || type == CBEVENT_SELCHANGED) {
    const int32_t row = model->GetCurSel();
    const GListItem* item = row >= 0 ? model->GetItem(row, 0) : nullptr;
    if (!item) return 0;
    // Stored before the follow-ups, which read the options and not this item. For a camera, the
    // follow-up may then correct what was stored.
    Set(m.option, static_cast<int32_t>(item->mData));
    if (m.cameraSlot >= 0) CameraFollowUp(w, m.cameraSlot);
    if (m.followUp) m.followUp(static_cast<int32_t>(item->mData));
  }
  return 0;
}

// The same scheme as the slider handlers: one function for each row of kToggles, registering
// itself for the change events.
template <int N>
int ToggleHandler(GUI* w, int32_t type, GEventParam, GEventParam) {
  return Toggle(kToggles[N], ToggleHandler<N>, w, type);
}

// ---- Combo lists ----

int (*gEaxProbe)() = nullptr;
// The probe, when one is set, replaces the question to the audio layer, so the choice of list can
// be decided without the sound hardware.
int HasEax() { return gEaxProbe ? gEaxProbe() : Audio_IsEaxAvailable(); }

const tOptionsChoice* MouseActions() { return Options_MouseActionTable; }
const tOptionsChoice* MouseIndicators() { return Options_MouseIndicatorTable; }
// Asked when the combo begins, so the extra mode is offered according to the answer at that
// moment.
const tOptionsChoice* AudioModes() { return HasEax() ? Options_AudioModeTable : Options_AudioModeTableNoEax; }

// The choices come from a function because the audio list depends on a run-time answer; the mouse
// lists use the same form but return fixed tables.
struct tCombo {
  const tOptionsChoice* (*choices)();
  tOption option;
  void (*followUp)(int32_t value);
};

// The position is the N of ComboHandler<N> in the hook table: 0 to 2 are the mouse buttons, 3 the
// indicator and 4 the audio mode.
const tCombo kCombos[] = {
    {MouseActions, OPTION(input.mouseButtons[0]), Mouse_SetLeftAction},
    {MouseActions, OPTION(input.mouseButtons[1]), Mouse_SetRightAction},
    {MouseActions, OPTION(input.mouseButtons[2]), Mouse_SetCenterAction},
    {MouseIndicators, OPTION(input.indicator), nullptr},
    {AudioModes, OPTION(audio.mode), [](int32_t) { Options_ShowAudioRestart(); }},
};

// Follows the pattern of Toggle with one difference: selecting the value already stored does
// nothing.
int Combo(const tCombo& m, GEventHandler self, GUI* w, int32_t type) {
  if (!w || !w->IsA("GComboBox")) return 0;
  auto* box = static_cast<GComboBox*>(w);
  if (type == GEVENT_BEGIN) {
    box->AddHandler(CBEVENT_SELCHANGED, self);
    // The rows go straight into the combo's inner list, since Options_FillList works on a list
    // model. Without that child the combo keeps its rows and the selection is still set.
    GUI* list = box->FindChild("<LIST>");
    if (list && list->IsA("GListBox")) Options_FillList(static_cast<GListBox*>(list), m.choices(), 1, 1);
  }
  if (type == GEVENT_BEGIN || type == QLEVENT_RESETUI) {
    // The option holds a value and the combo wants a row, so the value is looked up in the row
    // data.
    box->SetCurSel(box->FindItemData(Get(m.option)));
  } else if (type == CBEVENT_SELCHANGED) {
    const GListItem* item = box->mCurSel >= 0 ? box->GetItem(box->mCurSel) : nullptr;
    if (!item) return 0;
    const int32_t value = static_cast<int32_t>(item->mData);
    // Without this test, choosing the current audio mode again would bring up the restart notice
    // although nothing changed.
    if (value == Get(m.option)) return 0;
    Set(m.option, value);
    if (m.followUp) m.followUp(value);
  }
  return 0;
}

template <int N>
int ComboHandler(GUI* w, int32_t type, GEventParam, GEventParam) {
  return Combo(kCombos[N], ComboHandler<N>, w, type);
}

// ---- Favourite car numbers ----

// n of a field named "<NUM%d" with n in 0..5; -1 for any other name.
int CarNumberIndex(const GUI* w) {
  // "<NUM3>" gives 3 and "<NUM6>" gives -1. The bound matters because the result indexes the six
  // numbers in ShowCarNumber.
  const char* name = w->mName.GetText();
  int n = -1;
  if (!name || std::sscanf(name, "<NUM%d", &n) != 1 || n < 0 || n > 5) return -1;
  return n;
}

void ShowCarNumber(GUI* w, int n) {
  // Six numbers of up to two characters, each with its terminating zero. They are fetched together
  // even though one is shown.
  char numbers[6][3];
  Options_GetCarNumbers(numbers);
  w->SetText(GString(numbers[n]));
}

// The field's name tells which number it edits, so this one handler serves all six fields.
int CarNumberChanged(GUI* w, int32_t, GEventParam, GEventParam) {
  const int n = CarNumberIndex(w);
  if (n >= 0) Options_SetCarNumber(n, w->GetText().GetText());
  return 0;
}

// Puts the stored number back into the field, replacing what the player had typed.
int CarNumberReset(GUI* w, int32_t, GEventParam, GEventParam) {
  const int n = CarNumberIndex(w);
  if (n >= 0) ShowCarNumber(w, n);
  return 0;
}

}  // namespace

int Options_Player_InitCarNumber(GUI* w, int32_t type, GEventParam, GEventParam) {
  if (!w || !w->IsA("GEditText") || type != GEVENT_BEGIN) return 0;
  const int n = CarNumberIndex(w);
  if (n >= 0) {
    // The persona cache, when there is one, is asked for its data before the number is read for
    // display.
    if (gFeCaches.persona) gFeCaches.persona->Get(kFeWaitBox, true);
    // A number holds two characters: the field takes no more.
    static_cast<GEditText*>(w)->SetMaxChars(2);
    ShowCarNumber(w, n);
  }
  // Registered after the field has been filled, so the first text cannot come back as a change by
  // the player. Both handlers check the name again and ignore a field without a valid index.
  w->AddHandler(EEVENT_CHANGE, CarNumberChanged);
  w->AddHandler(QLEVENT_RESETUI, CarNumberReset);
  return 0;
}

// Bound to the idle event and not to begin, so the slider follows a switch between window and full
// screen while the page stays open.
int Options_Graphics_Gamma_Idle(GUI* w, int32_t, GEventParam, GEventParam) {
  // The display's gamma ramp belongs to the full screen only.
  if (w) w->Enable(Screen_IsWindowed() == 0);
  return 0;
}

// Null goes back to asking the audio layer. A combo already filled keeps its rows until its next
// begin event.
void Options_SetEaxProbe(int (*probe)()) { gEaxProbe = probe; }

// ---- Choice tables ----

const tOptionsChoice Options_MouseActionTable[] = {
    {"kTxtAccelerate", 0}, {"kTxtBrake", 1},       {"kTxtNitrous", 2},   {"kTxtHandBrake", 3},
    {"kTxtHorn", 4},       {"kTxtReset", 5},       {"kTxtShiftUp", 6},   {"kTxtShiftDown", 7},
    {"kTxtHeadlights", 8}, {"kTxtCameraView", 9}, {"kTxtLookLeft", 10}, {"kTxtLookRight", 11},
    {"kTxtLookBehind", 12}, {nullptr, 0}};
const tOptionsChoice Options_MouseIndicatorTable[] = {
    {"kTxtNone", 0}, {"kTxtConfig5", 1}, {"kTxtSlider", 2}, {nullptr, 0}};
const tOptionsChoice Options_AudioModeTable[] = {
    {"kTextStereo", 0}, {"kTextMono", 1}, {"kTextD3DEAX", 2}, {nullptr, 0}};
// The shared modes keep the same values as in the longer table, so a stored choice of stereo or
// mono means the same with either list.
const tOptionsChoice Options_AudioModeTableNoEax[] = {{"kTextStereo", 0}, {"kTextMono", 1}, {nullptr, 0}};

// ---- List fillers ----

void Options_FillList(GListModel* model, const tOptionsChoice* table, int clear, int enabled) {
  // A null model or table is ignored, and nothing is cleared in that case.
  if (!model || !table) return;
  if (clear) model->RemoveAll();
  // The null text is the end mark; a table without it would be read past its end.
  for (; table->text; ++table) {
    GListItem item(TextOf(table->text), table->value);
    if (!enabled) item.mFlags |= LIF_DISABLED;
    // The row count is read again for each item, so rows are appended: a table of two added to a
    // list of three fills rows 3 and 4.
    model->SetItem(item, model->GetRowCount(), 0);
  }
}

void Options_FillList3(GListModel* model, const tOptionsChoice3* table, int clear, int enabled) {
  if (!model || !table) return;
  if (clear) model->RemoveAll();
  for (; table->text; ++table) {
    // Kept in a variable because setting column 0 adds the row; a count taken afterwards would put
    // columns 1 and 2 one row too low.
    const int32_t row = model->GetRowCount();
    GListItem item(TextOf(table->text), table->value);
    // Just the first column carries the disabled flag; the cells of the other two are made without
    // it.
    if (!enabled) item.mFlags |= LIF_DISABLED;
    model->SetItem(item, row, 0);
    // A null second or third text leaves that cell uncreated.
    if (table->second) model->SetItem(GListItem(TextOf(table->second)), row, 1);
    if (table->third) model->SetItem(GListItem(TextOf(table->third)), row, 2);
  }
}

void Options_FillMenu(GMenu* menu, const tOptionsTree* tree, int clear) {
  if (!menu || !tree) return;
  if (clear) menu->RemoveAllItems();
  for (; tree->text; ++tree) {
    // The text is looked up now and copied in as plain characters, whereas the list fillers above
    // give their items the text key.
    const int32_t handle = menu->AddItem(GString(GGetText(GFindTextId(tree->text))), 0, tree->value, 0);
    if (handle && tree->sub) {
      // The item just added is the last one, hence the count minus one. The submenu is filled by
      // the same routine without clearing; if it cannot be opened, its branch is skipped.
      if (GMenu* sub = menu->OpenSubMenu(menu->GetItemCount() - 1)) Options_FillMenu(sub, tree->sub, 0);
    }
  }
}

namespace {
// Flattens the tree, depth first: a node with children adds no row itself, and its leaves join the
// single list in their order.
void AddComboRows(GComboBox* box, const tOptionsTree* tree) {
  for (; tree->text; ++tree) {
    if (tree->sub)
      AddComboRows(box, tree->sub);
    else
      box->AddString(GString(GGetText(GFindTextId(tree->text))), tree->value, 0);
  }
}
}  // namespace

void Options_FillCombo(GComboBox* box, const tOptionsTree* tree, int clear) {
  if (!box || !tree) return;
  if (clear) box->ResetContent();
  AddComboRows(box, tree);
  // The first row is selected, so a caller that wants another one has to select it after this
  // call.
  box->SetCurSel(0);
}

// Enables and shows the child together, or disables and hides it. The result says whether the
// child was found, not which state it got.
int Options_EnableChild(int enable, GUI* widget, const char* name) {
  if (!widget || !name) return 0;
  GUI* child = widget->FindChild(name);
  if (!child) return 0;
  child->Enable(enable != 0);
  child->Show(enable != 0);
  return 1;
}

// ---- The hook table ----
//
// The sliders' rows first, each handler its own pair; then every other row in one table, in the
// order the pages were laid out. Registration order is binding order for names bound twice.

namespace {

// Gives two rows for one slider, so the same handler loads it at the start and after a reset. The
// last row has no comma because the use of the macro supplies it.
#define SLIDER_ROWS(name, handler)                                                            \
  {"GSliderBar", "GEVENT_BEGIN", GEVENT_BEGIN, name, handler},                                \
  {                                                                                           \
    "GSliderBar", "QLEVENT_RESETUI", QLEVENT_RESETUI, name, handler                           \
  }

// The handler's number must match the position in kIntSliders or kFractionSliders. The change
// event is not listed, because the handlers register it themselves at begin or reset.
GEventHook gSliderHooks[] = {
    SLIDER_ROWS("Options_MouseSensitivity", FractionSliderHandler<0>),
    SLIDER_ROWS("Options_MouseDeadZone", FractionSliderHandler<1>),
    SLIDER_ROWS("Options_CollisionForceVolume", IntSliderHandler<0>),
    SLIDER_ROWS("Options_EngineForceVolume", IntSliderHandler<1>),
    SLIDER_ROWS("Options_RoadForceVolume", IntSliderHandler<2>),
    SLIDER_ROWS("Options_TensionForceVolume", IntSliderHandler<3>),
    SLIDER_ROWS("Options_StickForceVolume", IntSliderHandler<4>),
    SLIDER_ROWS("Options_TurningResponse", IntSliderHandler<5>),
    SLIDER_ROWS("Options_AccelResponse", IntSliderHandler<6>),
    SLIDER_ROWS("Options_BrakingResponse", IntSliderHandler<7>),
    SLIDER_ROWS("Options_MaxBrakingForce", IntSliderHandler<8>),
    SLIDER_ROWS("Options_Graphics_ScreenSize", FractionSliderHandler<2>),
    SLIDER_ROWS("Options_Graphics_Gamma", FractionSliderHandler<3>),
};

// The same pair of events as SLIDER_ROWS, for a widget class given by the caller.
#define BEGIN_RESET(cls, name, handler)                         \
  {cls, "GEVENT_BEGIN", GEVENT_BEGIN, name, handler},           \
  {                                                             \
    cls, "QLEVENT_RESETUI", QLEVENT_RESETUI, name, handler      \
  }
#define TOGGLE(name, n) BEGIN_RESET("GToggleButton", name, ToggleHandler<n>)
// The page's name for the hook is made from the function's own name, so renaming the function
// would break the binding with the pages.
#define TAB(name) {"GWidget", "TABEVENT_ACTIVATE", TABEVENT_ACTIVATE, #name, name}

// The strings are what the pages refer to, so they must match the page data exactly. The numbers
// given to TOGGLE and ComboHandler pick rows of kToggles and kCombos.
GEventHook gOptionHooks[] = {
    {"GButton", "GEVENT_BEGIN", GEVENT_BEGIN, "Options_FullScreen", Options_FullScreen},
    BEGIN_RESET("GComboBox", "Options_AudioModeList", ComboHandler<4>),
    {"GListBox", "GEVENT_IDLE", GEVENT_IDLE, "Options_TunesListIdle", Options_TunesListIdle},
    {"GListBox", "GEVENT_INITIALUPDATE", GEVENT_INITIALUPDATE, "Options_TunesListUpdateUI", Options_TunesListUpdateUI},
    {"GListBox", "QLEVENT_RESETUI", QLEVENT_RESETUI, "Options_TunesListUpdateUI", Options_TunesListUpdateUI},
    {"GListBox", "LEVENT_SELCHANGED", LEVENT_SELCHANGED, "Options_SelectedTuneChanged", Options_SelectedTuneChanged},
    {"GListBox", "LEVENT_CHECKED", LEVENT_CHECKED, "Options_TuneCheckChanged", Options_TuneCheckChanged},
    {"GTabButton", "BEVENT_CHECKED", BEVENT_CHECKED, "Options_StationButtonPressed", Options_StationButtonPressed},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "Options_CDaudioButtonPressed", Options_CDaudioButtonPressed},
    TOGGLE("Options_DJ_toggle", 30),
    TOGGLE("Options_Station_toggle", 31),
    BEGIN_RESET("GListBox", "Options_InitControlsList", Options_InitControlsList),
    {"GListBox", "WEVENT_ACCEPT", WEVENT_ACCEPT, "Options_ChangeControlsList", Options_ChangeControlsList},
    {"VDeadZone", "QLEVENT_DZONE_CHANGED", QLEVENT_DZONE_CHANGED, "Options_DeadZone", Options_DeadZone},
    {"VCombo", "GEVENT_BEGIN", GEVENT_BEGIN, "Options_SelectDevice", Options_SelectDevice},
    TOGGLE("Options_Controls_Shifting", 1),
    {"GTabButton", "GEVENT_BEGIN", GEVENT_BEGIN, "Options_DisableIfNoForceController",
     Options_DisableIfNoForceController},
    {"GTabButton", "GEVENT_BEGIN", GEVENT_BEGIN, "Options_DisableIfNoJoy", Options_DisableIfNoJoy},
    TOGGLE("Options_HUD_GaugeStyleList", 2),
    TOGGLE("Options_HUD_ControlTips", 3),
    TOGGLE("Options_HUD_GaugeAppearance", 4),
    TOGGLE("Options_HUD_Units", 5),
    TOGGLE("Options_HUD_SplitTime", 6),
    TOGGLE("Options_HUD_Speedometer", 7),
    TOGGLE("Options_HUD_Tachometer", 8),
    TOGGLE("Options_HUD_GearIndicator", 9),
    TOGGLE("Options_HUD_OilPressure", 10),
    TOGGLE("Options_HUD_Temperature", 11),
    TOGGLE("Options_HUD_Mirror", 12),
    TOGGLE("Options_HUD_PlaceIndicator", 13),
    TOGGLE("Options_HUD_LapNumber", 14),
    TOGGLE("Options_HUD_LapTime", 15),
    TOGGLE("Options_HUD_Opponents", 16),
    TOGGLE("Options_HUD_Ahead", 17),
    TOGGLE("Options_HUD_Map", 18),
    TOGGLE("Options_HUD_Damage", 19),
    TOGGLE("Options_Graphics_WideScreen", 20),
    TOGGLE("Options_Graphics_CarChrome", 21),
    TOGGLE("Options_Graphics_CarShading", 22),
    TOGGLE("Options_Graphics_CarDetail", 23),
    TOGGLE("Options_Graphics_SpecialEffects", 24),
    TOGGLE("Options_Graphics_TrackDetail", 25),
    TOGGLE("Options_Graphics_ViewDistance", 26),
    TOGGLE("Options_Graphics_Headlights", 27),
    TOGGLE("Options_Graphics_Fog", 28),
    TOGGLE("Options_Graphics_LensFlare", 29),
    BEGIN_RESET("VCombo", "Options_Graphics_ScreenMode", Options_Graphics_ScreenMode),
    TOGGLE("Options_CAM_1", 32),
    TOGGLE("Options_CAM_2", 33),
    TOGGLE("Options_CAM_3", 34),
    TOGGLE("Options_CAM_4", 35),
    {"GWidget", "GEVENT_EXIT", GEVENT_EXIT, "Options_PlayerTabExit", Options_PlayerTabExit},
    {"GEditText", "GEVENT_BEGIN", GEVENT_BEGIN, "Options_Player_InitCarNumber", Options_Player_InitCarNumber},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "Options_ResetToDefaults", Options_ResetToDefaults},
    TAB(Options_AudioTabActivate),
    TAB(Options_TunesTabActivate),
    TAB(Options_PlayerTabActivate),
    TAB(Options_CarNumberTabActivate),
    TAB(Options_ControllerTabActivate),
    TAB(Options_ForceFeedbackTabActivate),
    TAB(Options_TuningTabActivate),
    TAB(Options_MouseTabActivate),
    TAB(Options_DeadZoneTabActivate),
    TAB(Options_ControlsTabActivate),
    TAB(Options_GraphicsTabActivate),
    TAB(Options_CamerasTabActivate),
    TAB(Options_HudTabActivate),
    BEGIN_RESET("GComboBox", "Options_MouseIndicatorList", ComboHandler<3>),
    BEGIN_RESET("GComboBox", "Options_MouseLeftButton", ComboHandler<0>),
    BEGIN_RESET("GComboBox", "Options_MouseRightButton", ComboHandler<1>),
    BEGIN_RESET("GComboBox", "Options_MouseCenterButton", ComboHandler<2>),
    TOGGLE("Options_MouseAllow", 0),
    {"VDeadZone", "QLEVENT_DZONE_CHANGED", QLEVENT_DZONE_CHANGED, "Options_MouseDeadZone", FractionSliderHandler<1>},
    {"GSliderBar", "GEVENT_IDLE", GEVENT_IDLE, "Options_Graphics_Gamma_Idle", Options_Graphics_Gamma_Idle},
};
// Catches a row lost or added by accident: 13 sliders make 26 rows, which leaves 117 for the
// second table. A deliberate change has to update the total.
static_assert(sizeof gSliderHooks / sizeof gSliderHooks[0] + sizeof gOptionHooks / sizeof gOptionHooks[0] == 143);

}  // namespace
