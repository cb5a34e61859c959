// Force feedback: the controllers' effect table over the scripted device layer, and the race's four
// effects driven from a car's state, checked as the device and as SDL would receive them.
#include <SDL_haptic.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/hapticsdl.h"
#include "input_fixture.h"
#include "platform/input.h"
#include "shell/force.h"
#include "shell/keymap.h"
#include "shell/sim.h"

namespace {

using host::TestInput;
using inputtest::Controls;

// The car the effects read, as a test sets it.
tForceCarState gCar;
Cars_tCar* const kCar = reinterpret_cast<Cars_tCar*>(0x1000);

void ReadCar(const Cars_tCar*, tForceCarState* out) { *out = gCar; }
Cars_tCar* PlayerCar() { return kCar; }
void RoadFactors(int32_t kind, float* a, float* b) {
  // Kind 2 and the off-road kind of the road table; the rest smooth.
  *a = kind == 2 ? 0.08f : kind == 17 ? 0.2f : 0.0f;
  *b = kind == 2 ? 0.03f : kind == 17 ? 0.15f : 0.0f;
}
const tForceCarHooks kHooks = {PlayerCar, ReadCar, RoadFactors};

template <typename T>
T ParamsOf(const TestInput::Call& c) {
  T value{};
  std::memcpy(&value, c.params.data(), std::min(sizeof value, c.params.size()));
  return value;
}

class Force : public Controls {
 protected:
  void SetUp() override {
    Controls::SetUp();
    const uint32_t vol[5] = {100, 100, 50, 100, 50};
    std::memcpy(gGameOptions.input.effectVol, vol, sizeof vol);
    gCar = tForceCarState{};
    gCar.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    gCar.ground = 1.0f;
    gKeySamplesRead = 1000;
    Force_SetCarHooks(&kHooks);
  }
  void TearDown() override {
    Force_SetCarHooks(nullptr);
    for (int i = 0; i < kKeyMapActions; ++i) KeyMap_Current()[i] = 0;
    GmeSetup_Set32(kRsEngineVibrationOff, 0);
    gKeySamplesRead = 0;
    // No controllers for the next made effects: the state goes back to none.
    OzInput_Shutdown();
    input_.openResult = host::kInputFailed;
    Force_CreateEffects();
    Controls::TearDown();
  }

  // A force-feedback wheel (x and y actuators, or x alone), opened, with the race's effects on it
  // and the steering bound to its x axis.
  uint32_t Wheel(const std::string& name = "Test Wheel", bool xOnly = false) {
    const uint32_t id = AddController(name, host::JoystickKind::Wheel, 1, 2, 4, 1, true);
    if (xOnly) input_.Change(id, [](TestInput::Device& d) { d.objects[4].ffActuator = false; });
    EXPECT_EQ(OzInput_GetDeviceCount(), 1);
    Force_CreateEffects();
    KeyMap_Current()[kActRight] = (0u << 28) | (0u << 24) | (255u << 8) | (128u << 16) | kCodeAxis;
    KeyMap_Current()[kActLeft] = (0u << 28) | (0u << 24) | (0u << 8) | (128u << 16) | kCodeAxis;
    input_.ClearCalls();
    return id;
  }
  // The last parameters sent to one of the race's effects (0 collision, 1 road, 2 engine, 3 spring).
  std::vector<TestInput::Call> Sent(int which) {
    std::vector<TestInput::Call> out;
    for (const TestInput::Call& c : input_.Calls("setparameters"))
      if (c.object == EffectNumber(which)) {
        out.push_back(c);
        Aim(out.back());
      }
    return out;
  }
  int Count(const std::string& op, int which) {
    int n = 0;
    for (const TestInput::Call& c : input_.Calls(op)) n += c.object == EffectNumber(which);
    return n;
  }
  // A copied call's description points at the copy's own parts again.
  static void Aim(TestInput::Call& c) {
    c.desc.params = c.params.empty() ? nullptr : c.params.data();
    c.desc.axes = c.axes.empty() ? nullptr : c.axes.data();
    c.desc.direction = c.direction.empty() ? nullptr : c.direction.data();
    c.desc.envelope = c.envelope ? &*c.envelope : nullptr;
  }
  // The device layer's number of one of the race's effects (the table's numbers follow it here).
  int EffectNumber(int which) { return Force_State().effect[which]; }
};

using EffectTable = Controls;

// ---------------------------------------------------------------- the effect table

TEST_F(EffectTable, ParametersSendOnlyWhatChangedAndStartByTypeAndMode) {
  AddController("Wheel", host::JoystickKind::Wheel, 1, 2, 4, 1, true);
  ASSERT_EQ(OzInput_GetDeviceCount(), 1);
  tOzEffectDesc d = {};
  d.type = FORCE_CONSTANT;
  d.duration = 200;
  d.gain = 10000;
  d.axes = kOzAxesXY;
  d.direction = 90;
  const int constant = OzInput_CreateEffect(0, &d);
  d.type = FORCE_SINE;
  d.duration = kOzInfinite;
  const int sine = OzInput_CreateEffect(0, &d);
  ASSERT_EQ(constant, 0);
  ASSERT_EQ(sine, 1);
  // Made, then left unloaded until first started.
  EXPECT_EQ(input_.Calls("createeffect").size(), 2u);
  EXPECT_EQ(input_.Calls("createeffect")[0].desc.duration, 200000u);
  EXPECT_EQ(input_.Calls("createeffect")[1].desc.duration, host::kInfinite);
  EXPECT_EQ(input_.Calls("createeffect")[0].direction[0], 9000);
  EXPECT_EQ(input_.Calls("createeffect")[0].desc.samplePeriod, 2000u);
  EXPECT_EQ(input_.Calls("unload").size(), 2u);

  input_.ClearCalls();
  const host::FFConstant c = {5000};
  const host::FFPeriodic p = {2000, 0, 0, 100000};
  EXPECT_EQ(OzInput_SetEffectParams(constant, 1, nullptr, nullptr, nullptr, &c, nullptr, nullptr), 1);
  EXPECT_EQ(OzInput_SetEffectParams(sine, 1, nullptr, nullptr, nullptr, &p, nullptr, nullptr), 1);
  ASSERT_EQ(input_.Calls("start").size(), 2u);
  // Unchanged in mode 1: the constant force starts again, the playing sine does not.
  input_.ClearCalls();
  EXPECT_EQ(OzInput_SetEffectParams(constant, 1, nullptr, nullptr, nullptr, &c, nullptr, nullptr), 0);
  EXPECT_EQ(OzInput_SetEffectParams(sine, 1, nullptr, nullptr, nullptr, &p, nullptr, nullptr), 0);
  EXPECT_TRUE(input_.Calls("setparameters").empty());
  ASSERT_EQ(input_.Calls("start").size(), 1u);
  EXPECT_EQ(input_.Calls("start")[0].object, 0);
  // Mode 2 starts only after a change; mode 3 downloads.
  input_.ClearCalls();
  OzInput_StopEffect(sine);
  EXPECT_EQ(OzInput_SetEffectParams(sine, 2, nullptr, nullptr, nullptr, &p, nullptr, nullptr), 0);
  EXPECT_TRUE(input_.Calls("start").empty());
  EXPECT_EQ(OzInput_SetEffectParams(sine, 3, nullptr, nullptr, nullptr, &p, nullptr, nullptr), 0);
  EXPECT_EQ(input_.Calls("download").size(), 1u);

  // 2000 ms goes as the longest, 1.5 s; 400 degrees as 360, written back; gain 101 as full.
  input_.ClearCalls();
  int32_t direction = 400, duration = 2000, gain = 50, trigger = 3;
  const int32_t envelope[4] = {1, 2, 3, 4};
  EXPECT_EQ(OzInput_SetEffectParams(constant, 0, &direction, &duration, &gain, nullptr, &trigger, envelope), 1);
  EXPECT_EQ(direction, 360);
  const auto sent = input_.Calls("setparameters");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].desc.duration, 1500000u);
  EXPECT_EQ(sent[0].direction[0], 36000);
  EXPECT_EQ(sent[0].desc.gain, 5000u);
  EXPECT_EQ(sent[0].desc.triggerButton, host::kJoystickButtonOffset + 3);
  ASSERT_TRUE(sent[0].envelope.has_value());
  EXPECT_EQ(sent[0].envelope->fadeTime, 4u);
  EXPECT_EQ(sent[0].parts, host::kEpDirection | host::kEpDuration | host::kEpGain | host::kEpTrigger |
                               host::kEpEnvelope);
  // Past 100 % the gain is full.
  gain = 101;
  EXPECT_EQ(OzInput_SetEffectParams(constant, 0, nullptr, nullptr, &gain, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(input_.Calls("setparameters").back().desc.gain, 10000u);
  // The same again changes nothing; a trigger of 32 or more is left as it was.
  trigger = 40;
  EXPECT_EQ(OzInput_SetEffectParams(constant, 0, &direction, &duration, &gain, nullptr, &trigger, envelope), 0);

  // Slots with bit 15 set, and slots never made, are ignored.
  input_.ClearCalls();
  for (int none : {-1, 0x8000, 2, 29}) {
    EXPECT_EQ(OzInput_SetEffectParams(none, 1, nullptr, nullptr, nullptr, &c, nullptr, nullptr), 0);
    EXPECT_EQ(OzInput_StartEffect(none), 0);
    OzInput_StopEffect(none);
  }
  EXPECT_TRUE(input_.Calls().empty());
}

TEST_F(EffectTable, ThirtyEffectsAtMostAndTypesPastTwelveAreRefused) {
  AddController("Wheel", host::JoystickKind::Wheel, 1, 2, 4, 1, true);
  ASSERT_EQ(OzInput_GetDeviceCount(), 1);
  tOzEffectDesc d = {};
  d.type = 13;
  EXPECT_EQ(OzInput_CreateEffect(0, &d), -1);
  d.type = -1;
  EXPECT_EQ(OzInput_CreateEffect(0, &d), -1);
  EXPECT_TRUE(input_.Calls("createeffect").empty());
  d.type = FORCE_SPRING2;
  d.axes = kOzAxesXY;
  for (int i = 0; i < kOzMaxEffects; ++i) ASSERT_EQ(OzInput_CreateEffect(0, &d), i);
  EXPECT_EQ(OzInput_CreateEffect(0, &d), -1);
  // Two conditions on two axes; bad devices give -1.
  EXPECT_EQ(input_.Calls("createeffect")[0].desc.paramSize, 48u);
  EXPECT_EQ(OzInput_CreateEffect(1, &d), -1);
  EXPECT_EQ(OzInput_CreateEffect(-1, &d), -1);
}

TEST_F(EffectTable, AxesAreFittedToTheActuatorsAndFailuresLogTheirText) {
  const uint32_t id = AddController("Wheel", host::JoystickKind::Wheel, 1, 2, 4, 1, true);
  input_.Change(id, [](TestInput::Device& d) { d.objects[4].ffActuator = false; });  // x alone
  ASSERT_EQ(OzInput_GetDeviceCount(), 1);
  TakeLog();
  tOzEffectDesc d = {};
  d.type = FORCE_SPRING2;
  d.axes = kOzAxesXY;
  ASSERT_EQ(OzInput_CreateEffect(0, &d), 0);
  auto log = TakeLog();
  EXPECT_TRUE(Has(log, "CreateEffect: changing to x axis only effect"));
  EXPECT_TRUE(Has(log, "effect created"));
  const auto made = input_.Calls("createeffect");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].desc.axisCount, 1u);
  EXPECT_EQ(made[0].axes[0], 0u);
  EXPECT_EQ(made[0].desc.flags, host::kEffectCartesian);
  EXPECT_EQ(made[0].desc.paramSize, 24u) << "one axis takes one condition";
  d.axes = kOzAxisY;
  ASSERT_EQ(OzInput_CreateEffect(0, &d), 1);
  EXPECT_TRUE(Has(TakeLog(), "CreateEffect: changing to x axis only effect"));

  struct Case {
    int32_t result;
    std::string line;
  } cases[] = {
      {host::kInputNotExclusive, "effect not created, device not acquired in exclusive mode."},
      {host::kInputNotAcquired, "effect not created, device not acquired in exclusive mode."},
      {host::kInputNotFound, "effect not created, DIERR_DEVICENOTREG"},
      {host::kInputDeviceFull, "effect not created, DIERR_DEVICEFULL"},
      {host::kInputNotInitialized, "effect not created, DIERR_NOTINITIALIZED"},
      {host::kInputInvalidParam, "effect not created, DIERR_INVALIDPARAM"},
      {host::kInputUnsupported, "create effect: unknown err #0xfffffffa"},
  };
  d.axes = kOzAxisX;
  for (const Case& c : cases) {
    input_.Script(id, "createeffect", {c.result});
    EXPECT_EQ(OzInput_CreateEffect(0, &d), -1);
    EXPECT_TRUE(Has(TakeLog(), c.line)) << c.line;
  }
  // A failure takes no slot.
  EXPECT_EQ(OzInput_CreateEffect(0, &d), 2);
}

TEST_F(EffectTable, CommandsAndGainReachOnlyForceFeedbackControllers) {
  const uint32_t wheel = AddController("Wheel", host::JoystickKind::Wheel, 1, 2, 4, 1, true);
  const uint32_t pad = AddController("Pad", host::JoystickKind::Gamepad, 2);
  ASSERT_EQ(OzInput_GetDeviceCount(), 2);
  tOzEffectDesc d = {};
  d.type = FORCE_SINE;
  d.axes = kOzAxesXY;
  d.duration = kOzInfinite;
  const int e = OzInput_CreateEffect(0, &d);
  ASSERT_EQ(OzInput_StartEffect(e), 1);
  input_.ClearCalls();
  OzInput_FfCommand(kOzEveryDevice, kOzFfStopAll);
  auto commands = input_.Calls("command");
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].device, wheel);
  EXPECT_EQ(commands[0].value, static_cast<int32_t>(host::FFCommand::StopAll));
  EXPECT_EQ(commands[1].value, static_cast<int32_t>(host::FFCommand::ActuatorsOn));
  EXPECT_EQ(OzInput_EffectPlaying(e), 0);
  input_.ClearCalls();
  OzInput_FfCommand(kOzEveryDeviceToo, kOzFfStopAllKept);
  EXPECT_EQ(input_.Calls("command").size(), 1u);
  OzInput_FfCommand(1, kOzFfActuatorsOff);  // the pad: nothing
  EXPECT_EQ(input_.Calls("command").size(), 1u);
  EXPECT_EQ(OzInput_FfSendCommand(1, host::FFCommand::Pause), 1);
  EXPECT_EQ(input_.Snapshot(pad).desc.id, pad);

  input_.ClearCalls();
  for (auto [percent, gain] : {std::pair{150, 10000}, {40, 4000}, {-5, 0}}) {
    OzInput_FfSetGain(0, percent);
    const auto set = input_.Calls("setproperty");
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(set.back().value, gain) << percent;
  }
  // The effects are unloaded around the change and downloaded again.
  EXPECT_EQ(input_.Calls("unload").size(), 3u);
  EXPECT_EQ(input_.Calls("download").size(), 3u);
}

// ---------------------------------------------------------------- the race's effects

TEST_F(Force, WithoutAForceFeedbackControllerNothingIsSent) {
  AddController("Pad", host::JoystickKind::Gamepad, 2);
  ASSERT_EQ(OzInput_GetDeviceCount(), 1);
  Force_CreateEffects();
  EXPECT_EQ(Force_State().device, -1);
  input_.ClearCalls();
  gCar.speed = 30.0f;
  gCar.rpm = 6000;
  const tVector3 p = {1, 0, 0};
  Force_Setup();
  Force_StartRaceEffects();
  EXPECT_EQ(Force_FindPlayerCar(), nullptr);
  Force_UpdateEffects(kCar);
  Force_Collision(kCar, &p, 5.0f);
  Force_CollisionJolt(kCar, 1, 65536, 0);
  Force_GearShift(kCar, 1);
  Force_Jolt(kCar);
  Force_StopRaceEffects();
  Force_Free();
  Force_Shutdown();
  EXPECT_TRUE(input_.Calls().empty());
}

TEST_F(Force, TheFourEffectsAreMadeOnTheFirstForceFeedbackController) {
  TakeLog();
  Wheel();
  const auto& s = Force_State();
  EXPECT_EQ(s.device, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.effect[i], i);
  EXPECT_FALSE(s.microsoft);
  // Made again on a fresh start, to see what the device was given.
  OzInput_Shutdown();
  input_.ClearCalls();
  ASSERT_EQ(OzInput_GetDeviceCount(), 1);
  TakeLog();
  Force_CreateEffects();
  const auto log = TakeLog();
  int created = 0;
  for (const auto& line : log) created += line == "effect created";
  EXPECT_EQ(created, 4);
  const auto calls = input_.Calls("createeffect");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].type, host::EffectType::Constant);
  EXPECT_EQ(ParamsOf<host::FFConstant>(calls[0]).magnitude, 10000);
  EXPECT_EQ(calls[0].desc.duration, 200000u);
  EXPECT_EQ(calls[1].type, host::EffectType::Square);
  EXPECT_EQ(ParamsOf<host::FFPeriodic>(calls[1]).period, 29412u);
  EXPECT_EQ(calls[2].type, host::EffectType::Sine);
  EXPECT_EQ(ParamsOf<host::FFPeriodic>(calls[2]).magnitude, 2000u);
  EXPECT_EQ(ParamsOf<host::FFPeriodic>(calls[2]).period, 100000u);
  EXPECT_EQ(calls[3].type, host::EffectType::Spring);
  EXPECT_EQ(calls[3].desc.paramSize, 48u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.desc.gain, 10000u);
    EXPECT_EQ(c.direction[0], 9000);
    EXPECT_EQ(c.desc.axisCount, 2u);
  }
  for (int i = 1; i < 4; ++i) EXPECT_EQ(calls[i].desc.duration, host::kInfinite);
  // The device's gain from its record (75 until the options change it).
  const auto gain = input_.Calls("setproperty");
  ASSERT_FALSE(gain.empty());
  EXPECT_EQ(gain.back().property, host::Property::FFGain);
  EXPECT_EQ(gain.back().value, 7500);
}

TEST_F(Force, CollisionsJoltByStrengthAndSideWithACoolDown) {
  Wheel();
  ASSERT_EQ(Force_FindPlayerCar(), kCar);
  struct Case {
    tVector3 point;
    float strength;
    int32_t direction, duration, magnitude;
  } cases[] = {
      {{1, 0, 0}, 5.0f, 45, 400, 5000},     // to the right; 350 ms and 5000 held to their floors
      {{-1, 0, 0}, 5.0f, 315, 400, 5000},   // to the left
      {{0, 0, -1}, 8.0f, 0, 560, 8000},     // straight ahead
      {{0, 0, 1}, 20.0f, 90, 800, 10000},   // behind (half a turn reads as 90); held to their ceilings
  };
  for (const Case& c : cases) {
    gKeySamplesRead += 1000;  // past any cool-down
    input_.ClearCalls();
    Force_Collision(kCar, &c.point, c.strength);
    const auto sent = Sent(0);
    ASSERT_EQ(sent.size(), 1u) << c.direction;
    EXPECT_EQ(sent[0].direction[0], c.direction * 100);
    EXPECT_EQ(sent[0].desc.duration, static_cast<uint32_t>(c.duration) * 1000);
    EXPECT_EQ(ParamsOf<host::FFConstant>(sent[0]).magnitude, c.magnitude);
    EXPECT_EQ(sent[0].desc.gain, 10000u) << "the collision strength, 100 %";
    EXPECT_EQ(Count("start", 0), 1);
  }
  // The point is turned into the car's frame: a car facing along +x finds (0, 0, -1) on its right.
  gCar.orientation = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  gKeySamplesRead += 1000;
  input_.ClearCalls();
  const tVector3 p = {0, 0, -1};
  Force_Collision(kCar, &p, 5.0f);
  ASSERT_EQ(Sent(0).size(), 1u);
  EXPECT_EQ(Sent(0)[0].direction[0], 4500);

  // Two 400 ms jolts within 50 frames: the second is dropped, one 50 frames later plays.
  gKeySamplesRead += 1000;
  input_.ClearCalls();
  Force_Collision(kCar, &p, 5.0f);
  gKeySamplesRead += 49;
  Force_Collision(kCar, &p, 5.0f);
  EXPECT_EQ(Count("start", 0), 1);
  gKeySamplesRead += 1;
  Force_Collision(kCar, &p, 5.0f);
  EXPECT_EQ(Count("start", 0), 2);

  // A car being reset and standing still feels nothing; another car, a replay or a gain of 0 neither.
  input_.ClearCalls();
  gKeySamplesRead += 1000;
  gCar.mode = 1;
  Force_Collision(kCar, &p, 5.0f);
  gCar.mode = 0;
  Force_Collision(reinterpret_cast<Cars_tCar*>(0x2000), &p, 5.0f);
  gReplayRace = 1;
  Force_Collision(kCar, &p, 5.0f);
  gReplayRace = 0;
  OzInput_GetDeviceInfo(0)->ffGain = 0;
  Force_Collision(kCar, &p, 5.0f);
  EXPECT_TRUE(input_.Calls().empty());
  OzInput_GetDeviceInfo(0)->ffGain = 75;
  gGameOptions.input.effectVol[0] = 0;
  Force_Collision(kCar, &p, 5.0f);
  EXPECT_TRUE(input_.Calls().empty()) << "a collision strength of 0 switches the jolt off";
}

TEST_F(Force, ObjectHitsJoltBySpeedAndGearChangesBySpeedBand) {
  Wheel();
  Force_FindPlayerCar();
  struct Case {
    float mph;
    int32_t hit, dx, direction, duration, magnitude;
  } cases[] = {
      {100, 1, 65536, 45, 700, 8600}, {400, 1, -65536, 315, 200, 10000}, {100, 2, 0, 315, 700, 4300},
  };
  for (const Case& c : cases) {
    gKeySamplesRead += 1000;
    input_.ClearCalls();
    gCar.speed = -(c.mph + 0.5f) / 2.24f;  // either way along the car
    Force_CollisionJolt(kCar, c.hit, c.dx, 0);
    const auto sent = Sent(0);
    ASSERT_EQ(sent.size(), 1u) << c.mph;
    EXPECT_EQ(sent[0].direction[0], c.direction * 100);
    EXPECT_EQ(sent[0].desc.duration, static_cast<uint32_t>(c.duration) * 1000);
    EXPECT_EQ(ParamsOf<host::FFConstant>(sent[0]).magnitude, c.magnitude);
  }
  input_.ClearCalls();
  gKeySamplesRead += 1000;
  Force_CollisionJolt(kCar, 0, 65536, 0);  // nothing was hit
  gCar.speed = 0.1f;                       // under 1 mph
  Force_CollisionJolt(kCar, 1, 65536, 0);
  EXPECT_TRUE(input_.Calls().empty());

  struct Band {
    float rpm;
    int up;
    int32_t direction, duration, magnitude;
  } bands[] = {{1999, 1, 1, 100, 4200}, {2000, 0, 181, 150, 5200}, {3999, 1, 1, 200, 6200}, {4000, 1, 1, 250, 7200}};
  for (const Band& b : bands) {
    gKeySamplesRead += 1000;
    input_.ClearCalls();
    gCar.rpm = b.rpm;
    Force_GearShift(kCar, b.up);
    const auto sent = Sent(0);
    ASSERT_EQ(sent.size(), 1u) << b.rpm;
    EXPECT_EQ(sent[0].direction[0], b.direction * 100);
    EXPECT_EQ(sent[0].desc.duration, static_cast<uint32_t>(b.duration) * 1000);
    EXPECT_EQ(ParamsOf<host::FFConstant>(sent[0]).magnitude, b.magnitude);
  }
}

TEST_F(Force, AWheelOfOneActuatorPushesOneWayOrTheOtherAndFeelsNoGearChange) {
  TakeLog();
  Wheel("One Axis Wheel", true);
  EXPECT_TRUE(Has(TakeLog(), "CreateEffect: changing to x axis only effect"));
  Force_FindPlayerCar();
  gCar.rpm = 3000;
  Force_GearShift(kCar, 1);
  EXPECT_TRUE(Sent(0).empty());
  struct Case {
    tVector3 point;
    int frame;
    int32_t magnitude;
  } cases[] = {
      {{1, 0, 0}, 0, 5000},    // 45 degrees: one way
      {{-1, 0, 0}, 0, -5000},  // 315: the other
      {{0, 0, -1}, 1, 5000},   // straight ahead alternates with the frame
      {{0, 0, -1}, 0, -5000},
  };
  for (const Case& c : cases) {
    gKeySamplesRead = (gKeySamplesRead + 2000) & ~1;
    gKeySamplesRead += c.frame;
    input_.ClearCalls();
    Force_Collision(kCar, &c.point, 5.0f);
    ASSERT_EQ(Sent(0).size(), 1u);
    EXPECT_EQ(ParamsOf<host::FFConstant>(Sent(0)[0]).magnitude, c.magnitude);
  }
}

TEST_F(Force, TheRoadRumblesBySurfaceAndSpeed) {
  Wheel();
  Force_FindPlayerCar();
  gCar.surfaceKind = 2;
  gCar.speed = 60.0f / 2.24f + 1e-4f;  // 60 mph
  Force_UpdateEffects(kCar);
  auto sent = Sent(1);
  ASSERT_EQ(sent.size(), 1u);
  const auto road = ParamsOf<host::FFPeriodic>(sent[0]);
  EXPECT_EQ(road.magnitude, 4000u);
  EXPECT_EQ(road.period, 55556u);
  EXPECT_EQ(Force_State().roadFrequency, 18);
  EXPECT_EQ(sent[0].desc.gain, 10000u);
  // The same again sends nothing; off the road the rumble grows.
  input_.ClearCalls();
  Force_UpdateEffects(kCar);
  EXPECT_TRUE(Sent(1).empty());
  gCar.offRoad = true;
  Force_UpdateEffects(kCar);
  ASSERT_EQ(Sent(1).size(), 1u);
  EXPECT_EQ(ParamsOf<host::FFPeriodic>(Sent(1)[0]).magnitude, 10000u);
  EXPECT_EQ(Force_State().roadFrequency, 30) << "held to 30 Hz";
  // A smooth surface or a crawl stops it.
  for (auto [kind, speed] : {std::pair{0, 30.0f}, {2, 0.5f}}) {
    gCar.offRoad = false;
    gCar.surfaceKind = kind;
    gCar.speed = speed;
    Force_UpdateEffects(kCar);
    EXPECT_FALSE(Force_State().roadPlaying) << kind;
  }
  // The engine bump plays through the road effect for 16 frames (the road rumble off, which would
  // stop it at this crawl).
  gGameOptions.input.effectVol[1] = 0;
  input_.ClearCalls();
  Force_Jolt(kCar);
  ASSERT_EQ(Sent(1).size(), 1u);
  EXPECT_EQ(ParamsOf<host::FFPeriodic>(Sent(1)[0]).magnitude, 6000u);
  EXPECT_EQ(ParamsOf<host::FFPeriodic>(Sent(1)[0]).period, 40000u);
  for (int i = 0; i < 15; ++i) Force_UpdateEffects(kCar);
  EXPECT_EQ(Force_State().bumpCountdown, 1);
  input_.ClearCalls();
  Force_UpdateEffects(kCar);
  EXPECT_EQ(Force_State().bumpCountdown, 0);
  EXPECT_GE(Count("stop", 1), 1);
}

TEST_F(Force, TheSpringFollowsTheCarAndTheEngineRumblesToItsCap) {
  Wheel();
  Force_FindPlayerCar();
  // The spring: 8000 both ways while slow; faster, by the steering forces where the wheels hold.
  struct Spring {
    float speed, force0, force1;
    bool contact0, contact1;
    float drive, accel;
    int32_t x0, x1, y, yOffset;
  } springs[] = {
      {3.0f, 50, 50, true, true, 0.0f, 0.0f, 8000, 8000, 8000, 0},
      {20.0f, 40, -40, true, true, 0.0f, 0.0f, 4400, -4400, 8000, 0},
      {20.0f, 95, 95, true, false, 0.0f, 0.0f, 10000, 0, 8000, 0},
      {20.0f, 40, 40, true, true, 1.0f, 4.9f, 4400, 4400, 10000, 10000},
      {20.0f, 40, 40, true, true, 1.0f, -2.45f, 4400, 4400, 5000, -10000},
  };
  for (const Spring& s : springs) {
    gCar.speed = s.speed;
    gCar.steerForce[0] = s.force0;
    gCar.steerForce[1] = s.force1;
    gCar.steerContact[0] = s.contact0;
    gCar.steerContact[1] = s.contact1;
    gCar.drive = s.drive;
    gCar.acceleration = s.accel;
    input_.ClearCalls();
    Force_UpdateEffects(kCar);
    ASSERT_FALSE(Sent(3).empty()) << s.speed;
    host::FFCondition c[2];
    std::memcpy(c, Sent(3).back().params.data(), sizeof c);
    EXPECT_EQ(c[0].positiveCoefficient, s.x0);
    EXPECT_EQ(c[0].negativeCoefficient, s.x1);
    EXPECT_EQ(c[1].positiveCoefficient, s.y);
    EXPECT_EQ(c[1].offset, s.yOffset);
    EXPECT_EQ(c[0].positiveSaturation, 10000u);
    EXPECT_TRUE(Force_State().springPlaying);
  }
  struct Case {
    float rpm;
    uint32_t magnitude;
  } cases[] = {{1000, 1710}, {6619, 4260}, {6620, 5000}, {20000, 5000}};
  for (const Case& c : cases) {
    input_.ClearCalls();
    gCar.rpm = c.rpm;
    Force_UpdateEffects(kCar);
    const auto sent = Sent(2);
    ASSERT_EQ(sent.size(), 1u) << c.rpm;
    EXPECT_EQ(ParamsOf<host::FFPeriodic>(sent[0]).magnitude, c.magnitude) << c.rpm;
    EXPECT_EQ(ParamsOf<host::FFPeriodic>(sent[0]).period,
              static_cast<uint32_t>(std::lround(1000000.0 / (c.rpm / 60.0 + 10.0))));
    EXPECT_EQ(sent[0].desc.gain, 5000u) << "the engine strength, 50 %";
  }
  // The vibration values add on, unless the race's set-up leaves them out; 10000 at most.
  gCar.rpm = 1000;
  gCar.vibration[0] = 1.0f;
  gCar.vibration[1] = 2.0f;
  input_.ClearCalls();
  Force_UpdateEffects(kCar);
  EXPECT_EQ(ParamsOf<host::FFPeriodic>(Sent(2).back()).magnitude, 1710u + 5000 + 1000);
  gCar.vibration[2] = 9.0f;
  Force_UpdateEffects(kCar);
  EXPECT_EQ(ParamsOf<host::FFPeriodic>(Sent(2).back()).magnitude, 10000u);
  GmeSetup_Set32(kRsEngineVibrationOff, 1);
  Force_UpdateEffects(kCar);
  EXPECT_EQ(ParamsOf<host::FFPeriodic>(Sent(2).back()).magnitude, 1710u);
  gCar.vibration[0] = gCar.vibration[1] = gCar.vibration[2] = 0.0f;

  // Halted (in the air, or stopped racing): the road and spring stop, the engine runs on.
  for (auto [halted, ground] : {std::pair{false, 0.25f}, {true, 1.0f}}) {
    gCar.rpm += 500;  // a new engine rumble each time
    gCar.halted = halted;
    gCar.ground = ground;
    input_.ClearCalls();
    Force_UpdateEffects(kCar);
    EXPECT_TRUE(Force_State().halted);
    EXPECT_FALSE(Force_State().springPlaying);
    EXPECT_TRUE(Sent(3).empty());
    EXPECT_EQ(Sent(2).size(), 1u);
    gCar.halted = false;
    gCar.ground = 1.0f;
    Force_UpdateEffects(kCar);
  }
}

// A race as the race loop calls the effects, with recorded car states; what the device gets is
// turned into SDL's effects as the SDL backend would send them.
TEST_F(Force, ARaceSendsSdlTheEffectsInTheRacesOrder) {
  Wheel();
  Force_Setup();
  EXPECT_EQ(Force_State().car, kCar);
  Force_StartRaceEffects();
  struct Frame {
    float speed, rpm;
  } frames[] = {{0, 900}, {5, 2500}, {15, 4000}, {27, 6500}};
  for (const Frame& f : frames) {
    gCar.surfaceKind = 2;
    gCar.speed = f.speed;
    gCar.rpm = f.rpm;
    gCar.steerForce[0] = gCar.steerForce[1] = 30;
    gCar.steerContact[0] = gCar.steerContact[1] = true;
    Force_UpdateEffects(kCar);
    gKeySamplesRead += 2;
  }
  const tVector3 hit = {2, 0, 0};
  Force_Collision(kCar, &hit, 9.0f);
  Force_StopRaceEffects();  // the pause
  Force_StartRaceEffects();  // the resume
  Force_Free();              // the race's end

  // The order of what reached the device, effect by effect.
  std::vector<std::string> order;
  for (const auto& c : input_.Calls()) {
    if (c.op != "setparameters" && c.op != "start" && c.op != "stop") continue;
    order.push_back(c.op + " " + std::to_string(c.object));
  }
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "stop 1") << "the set-up stops the road rumble first";
  EXPECT_EQ(order.back(), "stop 0") << "the end stops the collision jolt last";

  // Each effect's last parameters, as SDL gets them.
  std::vector<Uint16> samples;
  auto sdl = [&](int which) {
    const auto sent = Sent(which);
    EXPECT_FALSE(sent.empty()) << which;
    const TestInput::Call& c = sent.back();
    return host::SdlHapticEffect(c.type, c.desc, true, &samples);
  };
  const SDL_HapticEffect jolt = sdl(0);
  EXPECT_EQ(jolt.type, SDL_HAPTIC_CONSTANT);
  EXPECT_EQ(jolt.constant.length, 630u);
  EXPECT_EQ(jolt.constant.level, 9000 * 32767 / 10000);
  EXPECT_EQ(jolt.constant.direction.type, SDL_HAPTIC_POLAR);
  EXPECT_EQ(jolt.constant.direction.dir[0], 4500);
  const SDL_HapticEffect road = sdl(1);
  EXPECT_EQ(road.type, SDL_HAPTIC_CUSTOM) << "a square is two samples";
  EXPECT_EQ(road.custom.length, SDL_HAPTIC_INFINITY);
  const SDL_HapticEffect engine = sdl(2);
  EXPECT_EQ(engine.type, SDL_HAPTIC_SINE);
  EXPECT_EQ(engine.periodic.period, 1000000u / (6500 / 60 + 10) / 1000);
  EXPECT_EQ(engine.periodic.magnitude, static_cast<int16_t>(int64_t{4260} * 32767 / 10000 * 5000 / 10000));
  const SDL_HapticEffect spring = sdl(3);
  EXPECT_EQ(spring.type, SDL_HAPTIC_SPRING);
  EXPECT_EQ(spring.condition.right_coeff[0], static_cast<int16_t>(3300 * 32767 / 10000));
  EXPECT_EQ(spring.condition.right_coeff[1], static_cast<int16_t>(8000 * 32767 / 10000));
  EXPECT_EQ(spring.condition.length, SDL_HAPTIC_INFINITY);
}

TEST_F(Force, AMicrosoftControllerIsSwitchedByItsActuators) {
  Wheel("Microsoft SideWinder Force Feedback Wheel");
  ASSERT_TRUE(Force_State().microsoft);
  Force_StartRaceEffects();
  auto commands = input_.Calls("command");
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].value, static_cast<int32_t>(host::FFCommand::StopAll));
  EXPECT_EQ(commands[1].value, static_cast<int32_t>(host::FFCommand::ActuatorsOn));
  input_.ClearCalls();
  Force_Free();
  commands = input_.Calls("command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].value, static_cast<int32_t>(host::FFCommand::ActuatorsOff));
  EXPECT_TRUE(input_.Calls("stop").empty());
  // Steering on the keyboard: actuators off at the start.
  KeyMap_Current()[kActRight] = KeyMap_Current()[kActLeft] = 0;
  input_.ClearCalls();
  Force_StartRaceEffects();
  commands = input_.Calls("command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].value, static_cast<int32_t>(host::FFCommand::ActuatorsOff));
  // The platform's shutdown: every effect stopped and the actuators off.
  input_.ClearCalls();
  Force_Shutdown();
  EXPECT_EQ(input_.Calls("command").back().value, static_cast<int32_t>(host::FFCommand::ActuatorsOff));
}

}  // namespace
