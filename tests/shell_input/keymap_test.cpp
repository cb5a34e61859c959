// Key maps: the binding parser with its reports, the sections chosen for the keyboard and the
// first controller, the built-in bindings, bad files, and the demo's own file.
#include <cstring>
#include <string>
#include <vector>

#include "input_fixture.h"
#include "shell/keymap.h"
#include "support/paths.h"

namespace {

using inputtest::Controls;

using KeyMapTest = Controls;


// The built-in keyboard map, worked out from the key-name table by hand.
const uint32_t kBuiltIn[kKeyMapActions] = {
    KeyCode(0x4D00, 77), KeyCode(0x4B00, 75), KeyCode(0x4800, 72), KeyCode(0x5000, 80), KeyCode(' ', 57), KeyCode('A', 30),
    KeyCode('Z', 44),    KeyCode('C', 46),    KeyCode('H', 35),    KeyCode('B', 48),    KeyCode('R', 19), KeyCode('L', 38),
    KeyCode(',', 51),    KeyCode('.', 52),    KeyCode('N', 49),    KeyCode('Q', 16),    KeyCode('-', 12), KeyCode('0', 11),
    KeyCode('1', 2),     KeyCode('2', 3),     KeyCode('3', 4),     KeyCode('4', 5),     KeyCode('5', 6),  KeyCode('6', 7),
};

// Copies the live map into a vector, so that a whole map can be compared in one check and a
// failure prints both sides.
std::vector<uint32_t> Current() { return std::vector<uint32_t>(KeyMap_Current(), KeyMap_Current() + kKeyMapActions); }

// Each case checks the returned code and the exact report together. A refused binding gives 0, and
// the reports tell two refusals apart: a number out of range is an ERROR (BUTTON:40, AXIS:8),
// while a valid number that the open controller lacks is only a NOTE (BUTTON:7 on a pad with four
// buttons).
TEST_F(KeyMapTest, BindingsAndTheirReports) {
  AddController("Pad", host::JoystickKind::Gamepad, 0, 3, 4, 1);  // axes 0-2, buttons 0-3, hat 0
  OzInput_Startup();
  // Drops the lines logged while the pad was opened, which would otherwise count as the first
  // case's report.
  TakeLog();
  struct Case {
    const char* text;
    uint32_t code;
    const char* report;  // "" none
  };
  // An axis code holds the axis number in its top byte, then one byte for each range letter, and
  // the kind in the low byte. L is 00 and H is FF; M is 7F when paired with L and 80 when paired
  // with H. So AXIS:0,ML gives 00 7F 00 01 and AXIS:0,MH gives 00 80 FF 01. Hat directions count
  // from N as 1 in eighths of a turn, which makes S 5 and NW 8. KEY:F1 is refused without a
  // report.
  const Case cases[] = {
      {"KEY:A", KeyCode('A', 30), ""},
      {"key:space", KeyCode(' ', 57), ""},
      {"Key:PageDown", KeyCode(0x5100, 81), ""},
      {"KEY:,", KeyCode(',', 51), ""},
      {"KEY:/", KeyCode('/', 53), ""},
      {"KEY:F1", 0, ""},
      {"KEY:", 0, "ERROR: KEYMAP has no input: KEY:"},
      {"Space", 0, "ERROR: KEYMAP has no device: Space"},
      {"", 0, "ERROR: KEYMAP has no device: "},
      {"MOUSE:1", 0, "ERROR: KEYMAP has invalid device: MOUSE"},
      {"BUTTON:3", 3u << 8 | kCodeButton, ""},
      {"button:0,junk", kCodeButton, ""},
      {"BUTTON:", 0, "ERROR: KEYMAP no Button # BUTTON:"},
      {"BUTTON:40", 0, "ERROR: KEYMAP invalid Button # 40"},
      {"BUTTON:3x", 0, "ERROR: KEYMAP invalid Button # 3x"},
      {"BUTTON:-1", 0, "ERROR: KEYMAP invalid Button # -1"},
      {"BUTTON:99999999999", 0, "ERROR: KEYMAP invalid Button # 99999999999"},
      {"BUTTON:7", 0, "NOTE: KEYMAP device doesn't have button # 7"},
      {"AXIS:0,ML", 0x007F0001u, ""},
      {"AXIS:2,hl", 2u << 24 | 0xFF0000u | kCodeAxis, ""},
      {"AXIS:1,LM", 1u << 24 | 0x007F00u | kCodeAxis, ""},
      {"AXIS:,MH", 0, "ERROR: KEYMAP no axis # AXIS:,MH"},
      {"AXIS:8,MH", 0, "ERROR: KEYMAP invalid axis # 8"},
      {"AXIS:0 ,MH", 0, "ERROR: KEYMAP invalid axis # 0 "},
      {"AXIS:5,MH", 0, "NOTE: KEYMAP device doesn't have axis # 5"},
      {"AXIS:0", 0, "ERROR: KEYMAP no axis range: AXIS:0"},
      {"AXIS:0,", 0, "ERROR: KEYMAP no axis range: AXIS:0,"},
      {"AXIS:0,MX", 0, "ERROR: KEYMAP invalid axis range: MX"},
      {"POV:0,NW", 8u << 8 | kCodePov, ""},
      {"pov:0,s", 5u << 8 | kCodePov, ""},
      {"POV:x,N", 0, "ERROR: KEYMAP invalid POV # x"},
      {"POV:4,N", 0, "ERROR: KEYMAP invalid POV # 4"},
      {"POV:1,N", 0, "NOTE: KEYMAP device doesn't have POV # 1"},
      {"POV:0", 0, "ERROR: KEYMAP no POV direction: POV:0"},
      {"POV:0,UP", 0, "ERROR: KEYMAP invalid POV dirction: UP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyMap_ParseBinding(c.text), c.code) << c.text;
    const std::vector<std::string> log = TakeLog();
    // Comparing whole vectors also fails on a second, unexpected line, which a search for the
    // report would let through.
    if (*c.report) EXPECT_EQ(log, std::vector<std::string>{c.report}) << c.text;
    else EXPECT_TRUE(log.empty()) << c.text;
  }
}

TEST_F(KeyMapTest, NoFileAndNoControllerGiveTheBuiltInKeysAndMouseSteering) {
  // Starts at 0, so the 1 expected below can only have been set by KeyMap_SetDefaults.
  gGameOptions.input.mouseAllow = 0;
  KeyMap_SetDefaults();
  EXPECT_EQ(Current(), std::vector<uint32_t>(std::begin(kBuiltIn), std::end(kBuiltIn)));
  EXPECT_EQ(gGameOptions.input.mouseAllow, 1);
  // This is the whole log: a missing key-map file is not reported.
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"Setting default keymap"});
}

// Two fallbacks differ. An action whose line is there but gives no code takes the keyboard map's
// binding, while an action with no line takes the built-in one, even if the keyboard's section
// binds it: Brake stays on its built-in key although the file gives the keyboard S.
TEST_F(KeyMapTest, AControllerTakesItsProductsSectionElseItsClasssAndTheKeyboardsForTheRest) {
  KeyMaps(
      "[Default Keyboard]\r\nGas = KEY:W\r\nBrake = KEY:S\r\nNitro = BUTTON:1\r\n"
      "[Default Wheel]\r\nLeft = AXIS:0,ML\r\nRight = AXIS:0,MH\r\nGas = BUTTON:40\r\nNitro = KEY:F1\r\n"
      "Horn = key:space\r\n"
      "[Racing Wheel Pro]\r\nLeft = BUTTON:0\r\n");
  // Starts at 1, so the 0 below shows that loading a controller's map turned mouse steering off.
  gGameOptions.input.mouseAllow = 1;
  // The name matches no section, so the wheel class's is used. Four buttons are enough for the
  // keyboard section's BUTTON:1 to be accepted.
  AddController("Some Wheel", host::JoystickKind::Wheel, 0, 2, 4, 0);
  OzInput_Startup();
  TakeLog();
  KeyMap_SetDefaults();
  const uint32_t* map = KeyMap_Current();
  EXPECT_EQ(map[kActLeft], 0x007F0001u);
  EXPECT_EQ(map[kActRight], 0x0080FF01u);
  EXPECT_EQ(map[kActGas], KeyCode('W', 17)) << "a bad binding takes the keyboard's";
  EXPECT_EQ(map[kActNitro], 1u << 8 | kCodeButton) << "the keyboard's binding, a button of the controller";
  EXPECT_EQ(map[kActHorn], KeyCode(' ', 57));
  EXPECT_EQ(map[kActBrake], kBuiltIn[kActBrake]) << "missing from the class's section: the built-in binding";
  EXPECT_EQ(gGameOptions.input.mouseAllow, 0);
  const std::vector<std::string> log = TakeLog();
  EXPECT_TRUE(Has(log, "ERROR: KEYMAP invalid Button # 40"));
  EXPECT_EQ(log.front(), "Setting default keymap");
  // Controllers are listed when the layer starts, so it has to be stopped before the devices are
  // exchanged and started again afterwards.
  OzInput_Shutdown();

  // A section named like the product wins over the class's.
  input_.Remove(input_.Devices().back().id);
  AddController("Racing Wheel Pro", host::JoystickKind::Wheel);
  OzInput_Startup();
  KeyMap_SetDefaults();
  // Button 0 adds nothing to the code, which leaves the bare kind.
  EXPECT_EQ(KeyMap_Current()[kActLeft], kCodeButton);
  // Sections are not chained: Right is bound in the wheel class's section, but once the product's
  // section is chosen a missing line goes straight to the built-in key.
  EXPECT_EQ(KeyMap_Current()[kActRight], kBuiltIn[kActRight]);
  OzInput_Shutdown();

  // In the keyboard's own section a bad binding stays unbound.
  KeyMaps("[Default Keyboard]\nGas = KEY:F1\n");
  // With the controller layer shut down, the keyboard's section is the one loaded, and it has no
  // other map to fall back on.
  KeyMap_SetDefaults();
  EXPECT_EQ(KeyMap_Current()[kActGas], 0u);
  EXPECT_EQ(KeyMap_Current()[kActBrake], kBuiltIn[kActBrake]);
}

TEST_F(KeyMapTest, BadBindingsAreRefusedAndTheControllerKeepsTheKeyboards) {
  AddController("Pad", host::JoystickKind::Gamepad, 0, 6, 10, 1);
  OzInput_Startup();
  // An over-long binding, a trailing field, and the file cut in the middle of its last line.
  KeyMaps("[Default Keyboard]\nGas = KEY:W\n"
          "[Default GamePad]\nBrake = BUTTON:" + std::string(40, '0') + "1\nNitro = BUTTON:1\n"
          "Horn = POV:0,N,\nLights = AXIS:0,");
  TakeLog();
  KeyMap_SetDefaults();
  const uint32_t* map = KeyMap_Current();
  // Refused in the pad's section, Brake and Lights take the keyboard map's bindings. That section
  // names neither, so those are the built-in ones.
  EXPECT_EQ(map[kActBrake], kBuiltIn[kActBrake]);
  EXPECT_EQ(map[kActLights], kBuiltIn[kActLights]);
  EXPECT_EQ(map[kActNitro], 1u << 8 | kCodeButton);
  // The comma after N is ignored; N is direction 1.
  EXPECT_EQ(map[kActHorn], 1u << 8 | kCodePov);
  EXPECT_EQ(map[kActGas], kBuiltIn[kActGas]) << "missing from the section: the built-in binding";
  const std::vector<std::string> log = TakeLog();
  // "BUTTON:" uses 7 of the 39 characters, leaving room for 32 of the 40 zeros. The final 1 never
  // reaches the parser, and the zeros are refused although their value would be 0.
  EXPECT_TRUE(Has(log, "ERROR: KEYMAP invalid Button # " + std::string(32, '0'))) << "cut at 39 characters";
  EXPECT_TRUE(Has(log, "ERROR: KEYMAP no axis range: AXIS:0,"));
}

TEST_F(KeyMapTest, AnOverLongProductNameIsLookedUpByItsFirst49Characters) {
  const std::string name(60, 'P');
  AddController(name, host::JoystickKind::Gamepad, 0, 6, 10, 1);
  OzInput_Startup();
  // Every section binds Gas to a different button, so the button found tells which section was
  // used.
  KeyMaps("[" + name + "]\nGas = BUTTON:2\n[Default GamePad]\nGas = BUTTON:4\n");
  KeyMap_SetDefaults();
  EXPECT_EQ(KeyMap_Current()[kActGas], 4u << 8 | kCodeButton) << "the whole name is not the record's";
  KeyMaps("[" + name.substr(0, 49) + "]\nGas = BUTTON:3\n");
  // The controller stays open: each call reads the file again and looks the product up anew.
  KeyMap_SetDefaults();
  EXPECT_EQ(KeyMap_Current()[kActGas], 3u << 8 | kCodeButton);
}

TEST_F(KeyMapTest, TheDemosFileBindsEveryClassWithoutAReport) {
  testsupport::WriteFile(env_.path("Data/Input/default_keymaps.ini"),
                         testsupport::ReadFile(testsupport::BuildDir() + "/demo/Data/Input/default_keymaps.ini"));
  KeyMap_SetDefaults();
  // Checked before any controller is added, so this compares the demo's keyboard section with the
  // built-in map.
  EXPECT_EQ(Current(), std::vector<uint32_t>(std::begin(kBuiltIn), std::end(kBuiltIn)));
  struct Case {
    host::JoystickKind kind;
    uint32_t left, gas;
  };
  // Left is the lower half of axis 0 for all three. Gas runs over the whole of its axis on the
  // wheel (axis 1) and the gamepad (axis 5), but over only the lower half of axis 1 on the flight
  // stick.
  const Case cases[] = {
      {host::JoystickKind::Wheel, 0x007F0001u, 1u << 24 | 0x00FF00u | kCodeAxis},
      {host::JoystickKind::Gamepad, 0x007F0001u, 5u << 24 | 0x00FF00u | kCodeAxis},
      {host::JoystickKind::FlightStick, 0x007F0001u, 1u << 24 | 0x7F0000u | kCodeAxis},
  };
  for (const Case& c : cases) {
    // A usual controller of its kind: six axes, eleven buttons and a hat.
    AddController("Controller", c.kind, 0, 6, 11, 1);
    OzInput_Startup();
    TakeLog();
    KeyMap_SetDefaults();
    EXPECT_EQ(KeyMap_Current()[kActLeft], c.left);
    EXPECT_EQ(KeyMap_Current()[kActGas], c.gas);
    // A binding to an axis, button or hat the controller lacks would add a NOTE, so the single
    // line shows that the file asks for nothing beyond this usual set.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Setting default keymap"});
    OzInput_Shutdown();
    // Left in place, this controller would still be the first one in the next round, and its class
    // would be chosen again.
    input_.Remove(input_.Devices().back().id);
  }
}

}  // namespace
