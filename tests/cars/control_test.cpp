// The player's car controls: the input state copied into the control block, the reset request,
// key names (checked against Linux's own key numbering and SDL's keys), and the detection of a
// new binding on scripted controllers, read back through the controls' own readers.
#include <SDL.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>

#include "audio/audiocmn.h"
#include "cars/cars.h"
#include "cars/control.h"
#include "cars/interim.h"
#include "resetwatch.h"
#include "fake_sound.h"
#include "host/keymap.h"
#include "physics/psimpart.h"
#include "race/interim.h"
#include "race/racerules.h"
#include "shell/device.h"
#include "shell/gmesetup.h"
#include "shell/input.h"
#include "shell/paths.h"
#include "shell/sim.h"
#include "shell/textsys.h"
#include "shell_input/input_fixture.h"
#include "support/paths.h"

namespace {

constexpr uint32_t Key(int scan, int character) {
  return kBindKey | static_cast<uint32_t>(scan) << 8 | static_cast<uint32_t>(character) << 16;
}

std::string Name(uint32_t binding) {
  char text[32];
  Control_KeyName(binding, text, sizeof text);
  return text;
}

// ---- The input state into the control block ----

class ReadPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    params_.transType = 1;
    car_.params = &params_;
    car_.gear = car_.gearReq = 1;
    gLocalInput = {};
    Replay_Install();  // the replay's state, as the game has it
  }
  void TearDown() override {
    gLocalInput = {};
    Replay_SetHooks(nullptr);
  }
  Cars_tCar car_{};
  tCarParams params_{};
};

TEST_F(ReadPlayer, CopiesPedalsSteeringRampsAndButtons) {
  gLocalInput = {-90, 200, 30, kCtlSteerDigital | kCtlHandbrake | kCtlHorn | kCtlClutch | kCtlNitro, kEventNone};
  Control_ReadPlayer(&car_);
  EXPECT_EQ(car_.steerReq, -90);
  EXPECT_EQ(car_.throttleReq, 200);
  EXPECT_EQ(car_.brakeReq, 30);
  EXPECT_EQ(car_.steerRamp, 1);
  EXPECT_EQ(car_.throttleRamp, 0);
  EXPECT_EQ(car_.brakeRamp, 0);
  EXPECT_EQ(car_.handbrake, 1);
  EXPECT_EQ(car_.hornOn, 1);
  EXPECT_EQ(car_.clutchOut, 1);
  EXPECT_EQ(car_.nitrousButton, 1);

  // Digital pedals ramp throttle and brake together; released buttons clear.
  gLocalInput = {0, 0, 0, kCtlGasDigital, kEventNone};
  Control_ReadPlayer(&car_);
  EXPECT_EQ(car_.throttleRamp, 1);
  EXPECT_EQ(car_.brakeRamp, 1);
  EXPECT_EQ(car_.steerRamp, 0);
  EXPECT_EQ(car_.handbrake + car_.hornOn + car_.clutchOut + car_.nitrousButton, 0);
}

TEST_F(ReadPlayer, TheLightsCycleOffDippedFullAndAnAutomaticIgnoresGearKeys) {
  for (int expected : {1, 2, 0, 1}) {
    gLocalInput.event = kEventLights;
    Control_ReadPlayer(&car_);
    EXPECT_EQ(car_.lightMode, expected);
  }
  // The automatic's selector is not a gear to pick.
  for (int event = kEventReverse; event <= kEventReverse + 7; ++event) {
    gLocalInput.event = static_cast<uint8_t>(event);
    Control_ReadPlayer(&car_);
    EXPECT_EQ(car_.gearReq, 1) << event;
  }
}

// A manual gearbox standing in neutral: the gear keys pick gears 0..7 by the event's offset from
// reverse, and the shift keys step from the gear engaged.
TEST_F(ReadPlayer, GearKeysAndShiftsOfAManualGearbox) {
  params_.transType = 0;
  params_.gearCount = 6;
  struct Case {
    uint8_t event;
    uint8_t gearReq;
  } cases[] = {
      {kEventReverse, 0}, {kEventNeutral, 1}, {kEventGear1, 2}, {kEventGear1 + 3, 5},
      {kEventGear1 + 5, 5},  // past the top gear: the top
      {kEventShiftUp, 2},    {kEventShiftDown, 0},  // down from neutral at rest: reverse
  };
  for (const Case& c : cases) {
    car_.gearReq = 1;
    car_.drive.currentGear = 1;
    car_.gearShown = 1;
    gLocalInput.event = c.event;
    Control_ReadPlayer(&car_);
    EXPECT_EQ(car_.gearReq, c.gearReq) << int(c.event);
  }
}

// The player asks to be put back on the road: refused above 50 mph with the refusal sound (only
// for the player's own car, and not in a replay), else reset back by the car's place score.
TEST_F(ReadPlayer, AResetIsRefusedAbove50MphWithASoundAndGrantedBelow) {
  audio_test::FakeSoundScope scope;
  constexpr int kChannel = 69;
  const AudioCmn_tChannel& ch = gAudioChannels[kChannel];
  const std::string refusal = "playsample bank=" + std::to_string(gAudioBanks[ch.slot].id) + " sample=30 level=" +
                              std::to_string(AudioCmn_ScaleVolume(ch.volume, ch.category, 127)) + " bend=64 az=0";
  GmeSetup_Set32(kRsOwnCar, 2);
  // The race rules allow a reset now (their question 8: well after the start).
  RaceRules_Install();
  RaceRulesCreate();
  gRaceTicks = 5000;
  struct Case {
    int32_t index;
    float vx, vy, vz;
    int32_t replay;
    bool reset, sound;
  } cases[] = {
      {2, 15.0f, 0.0f, 20.0f, 0, false, true},   // 25 m/s across the ground
      {2, 0.0f, 0.0f, -20.0f, 0, true, false},   // 20 m/s backwards
      {2, 0.0f, -40.0f, 20.0f, 0, true, false},  // falling does not count
      {4, 25.0f, 0.0f, 0.0f, 0, false, false},   // another car is refused quietly
      {2, 25.0f, 0.0f, 0.0f, 1, false, false},   // ... and so is a replay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "car " << c.index << " speed " << c.vx << "," << c.vy << "," << c.vz);
    scope.fake().calls.clear();
    gCarsResetLog = {};
    car_.resetGrace = 0;  // the last case's reset holds no grace over this one
    Replay_SetPlaybackState(c.replay);
    car_.carIndex = c.index;
    car_.body.velocity = {c.vx, c.vy, c.vz};
    gLocalInput.event = kEventReset;
    Control_ReadPlayer(&car_);
    EXPECT_EQ(gCarsResetLog.manualResetCalls, c.reset ? 1 : 0);
    const auto played = scope.fake().With("playsample");
    if (c.sound) {
      ASSERT_EQ(played.size(), 1u) << scope.fake().Joined();
      EXPECT_EQ(played[0].substr(0, refusal.size()), refusal);
    } else {
      EXPECT_TRUE(played.empty()) << scope.fake().Joined();
    }
    if (c.reset) {
      EXPECT_EQ(gCarsResetLog.canResetCalls, 1);
      EXPECT_EQ(gCarsResetLog.ask, 1);
      EXPECT_EQ(gCarsResetLog.placeScoreCalls, 1);
      EXPECT_EQ(gCarsResetLog.car, &car_);
    }
  }
  Replay_SetPlaybackState(0);
  GmeSetup_Set32(kRsOwnCar, 0);
  RaceRulesDestroy();
}

// ---- Key names ----

class KeyNames : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", testsupport::BuildDir() + "/demo");
    ASSERT_EQ(Paths_Init(), 0);
    TextSys_Free();
    ASSERT_TRUE(TextSys_Load(0));
  }
  void TearDown() override { TextSys_Free(); }
  static std::string Text(const char* key) {
    const char* t = TextSys_FindText(key, nullptr);
    return t ? t : "";
  }
  testsupport::TempEnv env_;
};

TEST_F(KeyNames, NamedKeysReadTheirGameTextsAndCharactersReadUpperCase) {
  ASSERT_FALSE(Text("kTxtCenter").empty());
  struct Case {
    uint32_t binding;
    std::string name;
  } cases[] = {
      {Key(76, '5'), Text("kTxtCenter")},     // the keypad's 5
      {Key(0x10, 'q'), "Q"},                  // a letter reads upper case
      {Key(0x10, 'Q'), "Q"},
      {Key(0x02, '1'), "1"},
      {Key(0x1A, '['), "["},
      {Key(0x39, ' '), Text("kTxtSpace")},
      {Key(0x01, 0x1B), "???"},               // Escape has no face
      {Key(0x3B, 0), "???"},                  // nor has F1
      {Key(0x10, 0x21), "!"},                 // the first printable character
      {Key(0x10, 0xE9), "???"},               // beyond plain ASCII
      {Key(199, 0), Text("kTxtHome")},        // the extended twin of keypad 7
      {Key(211, 0), Text("kTxtDelete")},
      {Key(204, 0), "???"},                   // keypad 5 has no extended twin
      {Key(0x1C, 13), Text("kTxtEnter")},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(c.binding), c.name) << std::hex << c.binding;

  // The text is cut to the room given and always ended.
  char small[2] = {'x', 'x'};
  Control_KeyName(Key(76, '5'), small, sizeof small);
  EXPECT_EQ(small[1], '\0');
  EXPECT_EQ(small[0], Text("kTxtCenter")[0]);
}

TEST(ScanToKey, EditingKeysTheirCharacterNavigationKeysTheirScanTimes256) {
  struct Case {
    int scan, key;
  } cases[] = {
      {14, 8},        {15, 9},        {28, 13},       {57, 0},        {71, 71 * 256}, {199, 71 * 256},
      {76, 76 * 256}, {204, 0},       {77, 77 * 256}, {205, 77 * 256}, {83, 83 * 256}, {211, 83 * 256},
      {74, 0},        {78, 0},        {0x10, 0},      {0, 0},         {-1, 0},        {1000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Control_ScanToKey(c.scan), c.key) << c.scan;
}

// Linux numbers its base keys as the PC's set-1 scan codes, and SDL's keys reach the game through
// our scan-code table: both must land on the same keys as the names above.
TEST_F(KeyNames, LinuxKeyNumbersAndSdlKeysAgreeWithTheNames) {
  struct Case {
    int linuxKey;
    SDL_Scancode sdl;
    const char* text;  // null: the key has no name of its own
    int key;           // its key code
  } cases[] = {
      {KEY_BACKSPACE, SDL_SCANCODE_BACKSPACE, "kTxtBackspace", 8},
      {KEY_TAB, SDL_SCANCODE_TAB, "kTxtTab", 9},
      {KEY_ENTER, SDL_SCANCODE_RETURN, "kTxtEnter", 13},
      {KEY_SPACE, SDL_SCANCODE_SPACE, "kTxtSpace", 0},
      {KEY_KP7, SDL_SCANCODE_KP_7, "kTxtHome", KEY_KP7 * 256},
      {KEY_KP8, SDL_SCANCODE_KP_8, "kTxtUp", KEY_KP8 * 256},
      {KEY_KP9, SDL_SCANCODE_KP_9, "kTxtPgup", KEY_KP9 * 256},
      {KEY_KPMINUS, SDL_SCANCODE_KP_MINUS, nullptr, 0},
      {KEY_KP4, SDL_SCANCODE_KP_4, "kTxtLeft", KEY_KP4 * 256},
      {KEY_KP5, SDL_SCANCODE_KP_5, "kTxtCenter", KEY_KP5 * 256},
      {KEY_KP6, SDL_SCANCODE_KP_6, "kTxtRight", KEY_KP6 * 256},
      {KEY_KPPLUS, SDL_SCANCODE_KP_PLUS, nullptr, 0},
      {KEY_KP1, SDL_SCANCODE_KP_1, "kTxtEnd", KEY_KP1 * 256},
      {KEY_KP2, SDL_SCANCODE_KP_2, "kTxtDown", KEY_KP2 * 256},
      {KEY_KP3, SDL_SCANCODE_KP_3, "kTxtPgdown", KEY_KP3 * 256},
      {KEY_KP0, SDL_SCANCODE_KP_0, "kTxtInsert", KEY_KP0 * 256},
      {KEY_KPDOT, SDL_SCANCODE_KP_PERIOD, "kTxtDelete", KEY_KPDOT * 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linuxKey);
    const host::PcKey pc = host::TranslateScancode(c.sdl);
    EXPECT_EQ(pc.scan, c.linuxKey);
    EXPECT_EQ(pc.extended, 0);
    EXPECT_EQ(Control_ScanToKey(c.linuxKey), c.key);
    EXPECT_EQ(Name(Key(c.linuxKey, 0)), c.text ? Text(c.text) : "???");
  }
  // The grey navigation keys are the keypad's keys with the extended flag, named alike.
  struct Twin {
    SDL_Scancode sdl;
    int base;
  } twins[] = {
      {SDL_SCANCODE_HOME, KEY_KP7},     {SDL_SCANCODE_UP, KEY_KP8},   {SDL_SCANCODE_PAGEUP, KEY_KP9},
      {SDL_SCANCODE_LEFT, KEY_KP4},     {SDL_SCANCODE_RIGHT, KEY_KP6}, {SDL_SCANCODE_END, KEY_KP1},
      {SDL_SCANCODE_DOWN, KEY_KP2},     {SDL_SCANCODE_PAGEDOWN, KEY_KP3}, {SDL_SCANCODE_INSERT, KEY_KP0},
      {SDL_SCANCODE_DELETE, KEY_KPDOT},
  };
  for (const Twin& t : twins) {
    SCOPED_TRACE(t.base);
    const host::PcKey pc = host::TranslateScancode(t.sdl);
    ASSERT_EQ(pc.extended, 1);
    const int scan = pc.scan | 0x80;
    EXPECT_EQ(Control_ScanToKey(scan), t.base * 256);
    EXPECT_EQ(Name(Key(scan, 0)), Name(Key(t.base, 0)));
  }
}

// ---- Bindings ----

TEST(SameBinding, KeysByScanCodeOthersExactlyAndAxisRangesThatMeet) {
  constexpr uint32_t kAxis0 = 0x00000001, kAxis1 = 0x01000001, kDev1Axis0 = 0x10000001;
  struct Case {
    uint32_t a, b;
    bool same;
  } cases[] = {
      {0, 0, false},
      {Key(0x10, 'q'), 0, false},
      {Key(0x10, 'q'), Key(0x10, 'Q'), true},          // one key whatever its character
      {Key(0x10, 'q'), Key(0x11, 'q'), false},
      {0x00000302u, 0x00000302u, true},                  // the same button
      {0x00000302u, 0x10000302u, false},                 // ... on another controller
      {0x00000302u, 0x00000303u, false},                 // a button is not a hat
      {kAxis0 | 0x00FF00, kAxis0 | 0x00FF00, true},      // 0 -> 255 twice
      {kAxis0 | 0x7F0000, kAxis0 | 0x80FF00, false},     // the two halves of one axis
      {kAxis0 | 0x7F0000, kAxis0 | 0x00FF00, true},      // 127 -> 0 ends where 0 -> 255 starts
      {kAxis0 | 0x80FF00, kAxis0 | 0x00FF00, true},      // both end at 255
      {kAxis0 | 0x80FF00, kAxis0 | 0xFF0000, true},      // 128 -> 255 ends where 255 -> 0 starts
      {kAxis0 | 0x80FF00, kAxis1 | 0x80FF00, false},     // another axis
      {kAxis0 | 0x80FF00, kDev1Axis0 | 0x80FF00, false}, // another controller's
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Control_SameBinding(c.a, c.b), c.same) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(Control_SameBinding(c.b, c.a), c.same) << std::hex << c.b << " " << c.a;
  }
}

using Detect = inputtest::Controls;

// What the controls read from a binding, after one poll of its controller.
int ReadBack(uint32_t code) {
  Device_Reset();
  Device_AddActive(CodeDevice(code));
  Device_PollActive();
  return Device_Read(code);
}

TEST_F(Detect, AxesAreBoundFromTheirRestButtonsAndHatsAsPressed) {
  const uint32_t pad = AddController("Pad", host::JoystickKind::Gamepad, 0, 3, 4, 1);
  const uint32_t wheel = AddController("Wheel", host::JoystickKind::Wheel, 0, 3, 4, 1);
  // The pad's x centred, its y and z at their low ends; the wheel centred throughout.
  Stick(pad, [](host::JoystickState& s) { s.x = 32767, s.y = 0, s.z = 0, s.pov[0] = host::kPovCentred; });
  Stick(wheel, [](host::JoystickState& s) { s.x = s.y = s.z = 32767, s.pov[0] = host::kPovCentred; });
  OzInput_Startup();
  ASSERT_EQ(OzInput_GetDeviceCount(), 2);
  // A controller's first read only acquires it (the options page's polling has done so by now).
  tJoyState warm;
  EXPECT_EQ(OzInput_PollDevice(0, &warm), nullptr);
  EXPECT_EQ(OzInput_PollDevice(1, &warm), nullptr);
  Control_CaptureRests();
  EXPECT_EQ(Control_AxisRest(0, 0), 127);
  EXPECT_EQ(Control_AxisRest(0, 1), 0);
  EXPECT_EQ(Control_AxisRest(1, 2), 127);
  EXPECT_EQ(Control_DetectBinding(), 0u) << "nothing moved";

  // A centred axis pushed down is bound as its lower half, read from 127 down to 0.
  Stick(pad, [](host::JoystickState& s) { s.x = 0; });
  uint32_t code = Control_DetectBinding();
  EXPECT_EQ(code, 0x007F0001u);
  EXPECT_EQ(ReadBack(code), 254);  // a half range reads doubled
  Stick(pad, [](host::JoystickState& s) { s.x = 32767; });
  EXPECT_EQ(ReadBack(code), 0);
  Stick(pad, [](host::JoystickState& s) { s.x = 20000; });  // within a quarter of the range
  EXPECT_EQ(Control_DetectBinding(), 0u);
  // ... pushed up, its upper half.
  Stick(pad, [](host::JoystickState& s) { s.x = 65535; });
  EXPECT_EQ(Control_DetectBinding(), 0x0080FF01u);
  Stick(pad, [](host::JoystickState& s) { s.x = 32767; });
  // A pedal resting at its low end gets its whole range.
  Stick(pad, [](host::JoystickState& s) { s.y = 65535; });
  code = Control_DetectBinding();
  EXPECT_EQ(code, 0x0100FF01u);
  EXPECT_EQ(ReadBack(code), 255);
  Stick(pad, [](host::JoystickState& s) { s.y = 0; });

  // The second controller names itself in the top bits.
  Stick(wheel, [](host::JoystickState& s) { s.z = 0; });
  code = Control_DetectBinding();
  EXPECT_EQ(code, 0x127F0001u);
  EXPECT_EQ(ReadBack(code), 254);
  // A pedal resting at its top end, pressed down, reads the whole range backwards.
  Stick(wheel, [](host::JoystickState& s) { s.z = 65535; });
  Control_CaptureRests();
  Stick(wheel, [](host::JoystickState& s) { s.z = 0; });
  EXPECT_EQ(Control_DetectBinding(), 0x12FF0001u);
  Stick(wheel, [](host::JoystickState& s) { s.z = 65535; });

  // A hat pushed east comes before the axes, a button before the hat; the first controller first.
  Stick(wheel, [](host::JoystickState& s) { s.pov[0] = 9000; });
  code = Control_DetectBinding();
  EXPECT_EQ(code, 0x10000303u);
  EXPECT_EQ(ReadBack(code), 255);
  Stick(wheel, [](host::JoystickState& s) { s.buttons[2] = 0x80; });
  Control_DetectBinding();  // a press shows from its second read
  code = Control_DetectBinding();
  EXPECT_EQ(code, 0x10000202u);
  EXPECT_EQ(ReadBack(code), 255);
  Stick(pad, [](host::JoystickState& s) { s.buttons[3] = 0x80; });
  Control_DetectBinding();
  EXPECT_EQ(Control_DetectBinding(), 0x00000302u);
}

}  // namespace
