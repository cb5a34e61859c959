// The controller page: the device combo and the dead-zone widgets, the tabs that grey out
// without a joystick, the controls list with the box that waits for a new binding, and the two
// texts a binding code shows.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cars/control.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/gameevents.h"
#include "frontend/vdeadzone.h"
#include "frontend/vwidgets.h"
#include "gui/gbutton.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "platform/key.h"
#include "screens/options.h"
#include "shell/gmesetup.h"
#include "shell/input.h"
#include "shell/ozinput.h"
#include "shell/textsys.h"

namespace {

// The low byte of a binding code is its kind, and the kind decides how the upper 24 bits are
// split. Code 0 has no kind and reads as unbound.
constexpr int32_t kKindAxis = 1, kKindButton = 2, kKindPov = 3, kKindKey = 4;
constexpr int32_t kScanEscape = 1;

// The device name is shown as it stands, while the two directions are text keys that go through
// the string table.
struct tAxisName {
  const char* device;
  const char* lower;   // byte 1 not above byte 2
  const char* higher;  // byte 1 above byte 2
};
// The row is the axis number from bits 24 to 27 of an axis code, so the order of the rows is part
// of the stored format.
const tAxisName kAxisNames[8] = {
    {"X-Axis", "kTxtLeft", "kTxtRight"},   {"Y-Axis", "kTxtUp", "kTxtDown"},
    {"Z-Axis", "kTxtUp", "kTxtDown"},      {"Yaw X", "kTxtUp", "kTxtDown"},
    {"Yaw Y", "kTxtLeft", "kTxtRight"},    {"Yaw Z", "kTxtLeft", "kTxtRight"},
    {"Throttle 1", "kTxtUp", "kTxtDown"},  {"Throttle 2", "kTxtUp", "kTxtDown"},
};
const char* const kPovDirections[9] = {"0", "N", "NE", "E", "SE", "S", "SW", "W", "NW"};

GString TextOf(const char* key) {
  GString s;
  s.SetTextKey(key);
  return s;
}

// The game text of a key as a string of the table shows it.
GString GameText(const char* key) { return TextOf(key); }

// A string counts as set when it holds either a table text or literal characters, so both have to
// be missing here.
bool Unset(const GString& s) { return s.GetTextId() == 0 && s.GetLength() == 0; }

bool DeviceExists(int device) { return OzInput_GetDeviceInfo(device) != nullptr; }

// Gives null for a null widget as well as for one of another class, so callers need a single test
// before they use it.
VDeadZone* AsDeadZone(GUI* w) { return w && w->IsA("VDeadZone") ? static_cast<VDeadZone*>(w) : nullptr; }

// Sends the stored dead zone of the widget's axis on the current device to the live device.
void SendStored(int axis) {
  // Index 0 is the centre percentage and index 1 the outer one. Neither the device nor the axis is
  // checked here: Options_DeadZone has tested both before it calls.
  const tJoyInfo& joy = gGameOptions.input.joy[Options_CurrentDevice];
  OzInput_SetDeadZone(Options_CurrentDevice, axis, 0, joy.deadZone[axis][0]);
  OzInput_SetDeadZone(Options_CurrentDevice, axis, 1, joy.deadZone[axis][1]);
}

// The index comes from the user data of the waiting box. One out of range changes no binding, but
// the key map is still applied again.
void Assign(int32_t index, uint32_t code) {
  if (index >= 0 && index < kControlMaps) Options_AssignBinding(index, code);
  KeyMap_ApplyControlMap();
}

}  // namespace

// ---- Tables ----

const tOptionsChoice Options_ControlActionTable[] = {
    {"kTxtSteerLeft", 1},     {"kTxtSteerRight", 0},  {"kTxtAccelerate", 2},  {"kTxtBrake", 3},
    {"kTxtHandBrake", 4},     {"kTxtShiftUp", 5},     {"kTxtShiftDown", 6},   {"kTxtNitrous", 14},
    {"kTxtHorn", 8},          {"kTxtLights", 11},     {"kTxtCameraView", 7},  {"kTxtLookLeft", 12},
    {"kTxtLookBehind", 9},    {"kTxtLookRight", 13},  {"kTxtReset", 10},      {"kTxtReverseGear", 16},
    {"kTxtNeutral", 17},      {"kTxt1stGear", 18},    {"kTxt2ndGear", 19},    {"kTxt3rdGear", 20},
    {"kTxt4thGear", 21},      {"kTxt5thGear", 22},    {"kTxt6thGear", 23},    {"kTxtClutch", 15},
    {nullptr, 0}};

// The value -1 marks a row without a control map: Options_FillBindingColumns leaves its texts
// alone and Options_ChangeControlsList refuses to rebind it.
const tOptionsChoice3 Options_FixedKeyTable[] = {
    {"kTxtCameraBack", -1, "kTxtKeyboard", "kTxtF1"},
    {"kTxtCameraForward", -1, "kTxtKeyboard", "kTxtF2"},
    {"kTxtCameraDown", -1, "kTxtKeyboard", "kTxtF3"},
    {"kTxtCameraUp", -1, "kTxtKeyboard", "kTxtF4"},
    {"kTxtHideShowHUD", -1, "kTxtKeyboard", "kTxtF5"},
    {"kTxtHideShowMirror", -1, "kTxtKeyboard", "kTxtF7"},
    {"kTxtMusicMuteOn", -1, "kTxtKeyboard", "kTxtF8"},
    {"kTxtSoundFXMuteOn", -1, "kTxtKeyboard", "kTxtF9"},
    {"kTxtAdjustViewDistance", -1, "kTxtKeyboard", "kTxtF10"},
    {"kTxtReduceScreen", -1, "kTxtKeyboard", "kTxtF11"},
    {"kTxtIncreaseScreen", -1, "kTxtKeyboard", "kTxtF12"},
    {"kTxtMap", -1, "kTxtKeyboard", "kTxtTab"},
    {"kTxtChat", -1, "kTxtKeyboard", "kTxtBackspace"},
    {nullptr, 0, nullptr, nullptr}};

// ---- Binding texts ----

int Options_BindingText(uint32_t code, GString* device, GString* detail) {
  GString a, b;
  const auto kind = static_cast<int8_t>(code & 0xFF);
  switch (kind) {
    case kKindAxis: {
      // Worked example: 0x02FF8001 is kind 1 on axis 2 with byte 1 = 0x80 and byte 2 = 0xFF. As
      // 0x80 is not above 0xFF, the lower name is taken: "Z-Axis" with the text of "kTxtUp".
      const uint32_t axis = code >> 24 & 0xF;
      if (axis >= 8) break;
      a = kAxisNames[axis].device;
      const bool higher = (code >> 8 & 0xFF) > (code >> 16 & 0xFF);
      b.SetTextKey(higher ? kAxisNames[axis].higher : kAxisNames[axis].lower);
      break;
    }
    case kKindButton: {
      // Letters run out at 'Z': later buttons show their number.
      const uint32_t button = code >> 8 & 0xFFFFF;
      // Button 0 shows "A", 25 shows "Z" and 26 shows "26".
      if (button <= 25)
        b.Format("%c", static_cast<char>('A' + button));
      else
        b.Format("%u", button);
      a.SetTextKey("kTxtButton");
      break;
    }
    case kKindPov: {
      const uint32_t direction = code >> 8 & 0xFFF;
      const uint32_t hat = code >> 20 & 0xFF;
      const GString pov = GameText("kTxtPov");
      // Hats count from 0 in the code and from 1 on the screen. The game text may be null, which
      // must not reach "%s".
      a.Format("%s %c", pov.GetText() ? pov.GetText() : "", static_cast<char>('1' + hat));
      if (direction <= 8) b = kPovDirections[direction];
      break;
    }
    case kKindKey: {
      char name[64] = {};
      Control_KeyName(code, name, sizeof name);
      a.SetTextKey("kTxtKeyboard");
      if (name[0]) b = name;
      break;
    }
    default:
      // This covers kind 0, the unbound control, as well as kinds without a case above.
      a = "-";
      b = "-";
      break;
  }
  if (Unset(a)) a = "???";
  if (Unset(b)) b = "???";
  // Either output may be null when the caller wants just the other text.
  if (device) *device = a;
  if (detail) *detail = b;
  return 1;
}

// The same texts for callers without GString. A null text becomes an empty string, since a
// std::string must not be assigned from a null pointer.
void Options_BindingTextStrings(uint32_t code, std::string* first, std::string* second) {
  GString a, b;
  Options_BindingText(code, &a, &b);
  if (first) *first = a.GetText() ? a.GetText() : "";
  if (second) *second = b.GetText() ? b.GetText() : "";
}

// ---- Device combo and dead zones ----

int Options_SelectDevice(GUI* w, int32_t type, GEventParam, GEventParam) {
  if (!w || !w->IsA("GComboBox")) return 0;
  auto* combo = static_cast<GComboBox*>(w);
  if (type == GEVENT_BEGIN) {
    // The hook table binds this handler to the begin event alone, so the combo registers it for
    // its own selection changes here.
    combo->AddHandler(CBEVENT_SELCHANGED, Options_SelectDevice);
    combo->ResetContent();
    // The row keeps the device number as its data because absent devices are skipped: with devices
    // 0 and 2 present, row 1 stands for device 2.
    for (int d = 0; d < kMaxControllers; ++d)
      if (const tOzDeviceInfo* info = OzInput_GetDeviceInfo(d)) combo->AddString(GString(info->name), d, 0);
    combo->SetCurSel(0);
    Options_CurrentDevice = 0;
  } else if (type != CBEVENT_SELCHANGED) {
    return 0;
  }
  // The begin event runs on into this part too, so the dead-zone widgets get their device before
  // the player touches the combo.
  const GListItem* row = combo->mCurSel >= 0 ? combo->GetItem(combo->mCurSel) : nullptr;
  if (!row) return 0;
  Options_CurrentDevice = static_cast<int32_t>(row->mData);
  GUI* parent = combo->mParent;
  if (!parent) return 0;
  // The dead-zone widgets are found as siblings of the combo, so they have to share its parent on
  // the page.
  for (uint32_t i = 0; i < parent->GetChildCount(); ++i) {
    VDeadZone* zone = AsDeadZone(parent->GetChild(i, GORDER_ID));
    if (!zone) continue;
    zone->SetDevice(Options_CurrentDevice);
    // For this class the hook table binds just the change event; the reset event reaches
    // Options_DeadZone through this registration.
    zone->AddHandler(QLEVENT_RESETUI, Options_DeadZone);
  }
  return 0;
}

// Works both ways: a change in the widget is stored and sent to the device, and a reset sends the
// stored values again and refreshes the widget.
int Options_DeadZone(GUI* w, int32_t type, GEventParam, GEventParam) {
  VDeadZone* zone = AsDeadZone(w);
  if (!zone || !DeviceExists(Options_CurrentDevice)) return 0;
  const int axis = zone->mAxis;
  if (axis < 0 || axis >= 8) return 0;
  if (type == QLEVENT_DZONE_CHANGED) {
    // Both products in single precision, as the stored percentages always were.
    const float centreProduct = zone->mCenter * 100.0f;
    const float endProduct = zone->mEnd * 100.0f;
    const int32_t centre = static_cast<int32_t>(std::lround(centreProduct));
    // The outer zone is stored as the distance from full travel: an mEnd of 0.9 gives 100 - 90 =
    // 10, while an mCenter of 0.15 is stored as 15.
    const int32_t end = 100 - static_cast<int32_t>(std::lround(endProduct));
    tJoyInfo& joy = gGameOptions.input.joy[Options_CurrentDevice];
    joy.deadZone[axis][0] = centre;
    joy.deadZone[axis][1] = end;
    SendStored(axis);
  } else if (type == QLEVENT_RESETUI) {
    SendStored(axis);
    zone->SetDevice(Options_CurrentDevice);
  }
  return 0;
}

// ---- Tab greying ----

int Options_DisableIfNoForceController(GUI* w, int32_t, GEventParam, GEventParam) {
  if (w) w->Enable(gGameOptions.input.numFFB > 0);
  return 0;
}

int Options_DisableIfNoJoy(GUI* w, int32_t, GEventParam, GEventParam) {
  if (w) w->Enable(gGameOptions.input.numJoy > 0);
  return 0;
}

// ---- Controls list ----

void Options_FillBindingColumns(GListBox* list) {
  if (!list) return;
  for (int32_t row = 0; row < list->GetRowCount(); ++row) {
    const GListItem* action = list->GetItem(row, 0);
    // The data of column 0 is the index into ctrlMap, not the row: the first row, steer left,
    // carries 1 and shows ctrlMap[1].
    if (!action || action->mData < 0 || action->mData >= kControlMaps) continue;
    GString device, detail;
    Options_BindingText(gGameOptions.input.ctrlMap[action->mData], &device, &detail);
    const GString* texts[2] = {&device, &detail};
    for (int32_t column = 1; column <= 2; ++column) {
      // An existing cell just gets new text, so the list can be refreshed in place after a
      // rebinding; a missing cell is created.
      if (GListItem* cell = list->GetItem(row, column))
        cell->mText = *texts[column - 1];
      else
        list->SetItem(GListItem(*texts[column - 1]), row, column);
    }
  }
}

int Options_InitControlsList(GUI* w, int32_t, GEventParam, GEventParam) {
  if (!w || !w->IsA("GListBox")) return 0;
  auto* list = static_cast<GListBox*>(w);
  // The first fill clears the list and the second appends its rows disabled, so this order must
  // stay. The binding columns come last because they look at the rows already there.
  Options_FillList(list, Options_ControlActionTable, 1, 1);
  Options_FillList3(list, Options_FixedKeyTable, 0, 0);
  Options_FillBindingColumns(list);
  return 0;
}

// Keeps a binding from serving two controls by swapping. If control 2 holds A and control 3 holds
// B, assigning B to control 2 leaves A on control 3.
void Options_AssignBinding(int32_t index, uint32_t code) {
  if (index < 0 || index >= kControlMaps) return;
  uint32_t* map = gGameOptions.input.ctrlMap;
  const uint32_t old = map[index];
  for (int32_t i = 0; i < kControlMaps; ++i)
    if (i != index && Control_SameBinding(map[i], code)) map[i] = old;
  map[index] = code;
}

// Takes the character event, whose parameter is a key code; Options_OnBindingScan does the same
// for the key-down event, whose parameter is a scan code. Either one can end the box.
int Options_OnBindingKey(GUI* box, int32_t, GEventParam a, GEventParam) {
  if (!box) return 0;
  const int32_t key = static_cast<int32_t>(a);
  const int32_t scan = KEY_codetoscan(key);
  if (scan == kScanEscape) {
    box->EndModal(kFeBoxSecond);
    return 1;
  }
  // Kind in the low byte, scan code above it, key code from bit 16: key 0x61 with scan 0x1E packs
  // to 0x611E04.
  Assign(static_cast<int32_t>(box->mUserData),
         (static_cast<uint32_t>(key) << 16) + (static_cast<uint32_t>(scan) << 8) + kKindKey);
  box->EndModal(kFeBoxFirst);
  return 1;
}

int Options_OnBindingScan(GUI* box, int32_t, GEventParam a, GEventParam) {
  if (!box) return 0;
  const int32_t scan = static_cast<int32_t>(a);
  if (scan == kScanEscape) {
    box->EndModal(kFeBoxSecond);
    return 1;
  }
  const int32_t key = Control_ScanToKey(scan);
  // A scan code without a key binds nothing; the box stays open and the event is reported as not
  // handled.
  if (key == 0) return 0;
  Assign(static_cast<int32_t>(box->mUserData),
         static_cast<uint32_t>(scan) << 8 | static_cast<uint32_t>(key) << 16 | kKindKey);
  box->EndModal(kFeBoxFirst);
  return 1;
}

void Options_ListenForControl(GUI* box) {
  if (!box) return;
  box->AddHandler(GEVENT_CHAR, Options_OnBindingKey);
  box->AddHandler(GEVENT_KEYDOWN, Options_OnBindingScan);
  // The keys go to the focus holder: the box takes them, or its Cancel button would.
  box->SetFocus();
  while (box->mResult == 0) {
    FeUpdateGui(box);
    // The update may have run a key handler or the Cancel button. Without this second test a
    // device movement in the same pass could be assigned after the box had ended.
    if (box->mResult != 0) break;
    const uint32_t code = Control_DetectBinding();
    if ((code & 0xFF) != 0) {
      Assign(static_cast<int32_t>(box->mUserData), code);
      break;
    }
  }
  // Reached with no result after a device binding; the key handlers have set theirs already.
  if (box->mResult == 0) box->EndModal(kFeBoxFirst);
}

int Options_ChangeControlsList(GUI* w, int32_t, GEventParam, GEventParam) {
  if (!w || !w->IsA("GListBox")) return 0;
  auto* list = static_cast<GListBox*>(w);
  const int32_t row = list->GetCurSel();
  const GListItem* action = row >= 0 ? list->GetItem(row, 0) : nullptr;
  // A negative value is a fixed key, which cannot be rebound.
  if (!action || action->mData < 0) return 0;
  const intptr_t index = action->mData;
  // The index and the name are copied now because the item belongs to the list, which may not
  // outlive the box.
  const GString name = action->mText;
  // Only a real movement away from where the axes rest now counts as a binding.
  Control_CaptureRests();
  // The id is taken while the widget surely exists. Afterwards only the pointer is compared with
  // what the id finds, and the list is not touched unless they match.
  const uint32_t id = list->mID;
  FeMessageBox(kFeBoxCancel, name, TextOf("kTxtEnterNewControl"), Options_ListenForControl, 0.0f, index);
  // The box ran a modal loop: the list may have gone with its page.
  if (GGetWidget(id) == w) Options_FillBindingColumns(list);
  Control_ApplySettings();
  return 0;
}
