// Key substitution, and force feedback on the device list's controllers as the scripted backend
// records it: what each call sends, and when an effect is downloaded or started.
#include <array>
#include <cstring>
#include <utility>

#include "input_fixture.h"
#include "platform/intprt.h"

namespace {

using inputtest::Scripted;

// ---------------------------------------------------------------- key substitution

int gCalled = -1;
// Each N makes a function with an address of its own, so the table under test sees different
// routines, and gCalled tells which one ran.
template <int N>
void Routine() {
  gCalled = N;
}
template <int... N>
constexpr std::array<KeySubRoutine, sizeof...(N)> MakeRoutines(std::integer_sequence<int, N...>) {
  return {Routine<N>...};
}
// One routine more than the 64 places, so that the last can be refused.
constexpr auto kRoutines = MakeRoutines(std::make_integer_sequence<int, 65>());

// Bindings outlive a test because they are not held in the fixture, so they are cleared on both
// sides of each one. gCalled starts at -1, which no routine stores.
class KeySub : public Scripted {
 protected:
  void SetUp() override {
    Scripted::SetUp();
    interpretclear();
    gCalled = -1;
  }
  void TearDown() override {
    interpretclear();
    Scripted::TearDown();
  }
};

TEST_F(KeySub, SixtyFourRoutinesAtMost) {
  // The keys run from 0x100 to 0x4000, each with a high byte of its own from 0x01 to 0x40, so no
  // binding replaces another.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(interpretsub(0x100 * (i + 1), kRoutines[static_cast<size_t>(i)]), 1);
  EXPECT_EQ(interpretsub('x', kRoutines[64]), 0);
  EXPECT_EQ(TakeReports(), std::vector<std::string>{"interpretsub -- MAXIMUM 64 KEYSUBS"});
  // The refused binding left nothing behind: the key comes back unchanged, where a bound key gives
  // 0.
  EXPECT_EQ(interpretkey('x'), 'x');
  // A routine already listed takes another key though all places are taken.
  EXPECT_EQ(interpretsub('y', kRoutines[5]), 1);
  EXPECT_EQ(interpretkey('y'), 0);
  EXPECT_EQ(gCalled, 5);
}

TEST_F(KeySub, PlainAndExtendedCodesHaveTablesOfTheirOwn) {
  ASSERT_EQ(interpretsub(0x3B00, kRoutines[1]), 1);
  // The same number without the shift is a plain code, so the binding of 0x3B00 must not catch it.
  EXPECT_EQ(interpretkey(0x3B), 0x3B);
  EXPECT_EQ(gCalled, -1);
  EXPECT_EQ(interpretkey(0x3B00), 0);
  EXPECT_EQ(gCalled, 1);
  // An extended code is known by its high byte.
  gCalled = -1;
  EXPECT_EQ(interpretkey(0x3B41), 0);
  EXPECT_EQ(gCalled, 1);
  interpretunsub(0x3B00);
  EXPECT_EQ(interpretkey(0x3B00), 0x3B00);
  // Codes beyond 16 bits are never bound and come back as they are.
  EXPECT_EQ(interpretsub(0x13B00, kRoutines[2]), 0);
  EXPECT_EQ(interpretkey(0x13B00), 0x13B00);
  EXPECT_EQ(interpretkey(-5), -5);
  // A key bound to no routine is swallowed all the same.
  ASSERT_EQ(interpretsub('q', nullptr), 1);
  EXPECT_EQ(interpretkey('q'), 0);
  // Unlike a full table, a code out of range is refused without a report.
  EXPECT_TRUE(TakeReports().empty());
}

// ---------------------------------------------------------------- force feedback

class Force : public Scripted {
 protected:
  // The order of adding fixes the places in the device list: mouse 0, wheel 1, stick 2. The wheel
  // is the only one of the three that can be engaged for force feedback.
  void SetUp() override {
    Scripted::SetUp();
    input_.Add(host::DeviceClass::Mouse, "Mouse");
    wheel_ = input_.Add(host::DeviceClass::Joystick, "Wheel", 3, 8, 1, true);
    stick_ = input_.Add(host::DeviceClass::Joystick, "Stick", 2, 4, 0, false);
    ASSERT_EQ(INPUT_init(), 1);
    ASSERT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), 3);
  }
  // A base for the tests to alter: gain in percent, direction in degrees, no trigger button, and
  // everything not named here zero. A duration of -1 means endless.
  static tForceDesc Desc(int type, int duration = 100000) {
    tForceDesc d{};
    d.type = type;
    d.duration = duration;
    d.gain = 80;
    d.axes = 0;
    d.triggerButton = -1;
    d.direction = 45;
    return d;
  }
  // Reading empties the log, so a test that also wants the details of a call must take them with
  // Calls() before it calls this. The next Ops() then shows only what came after.
  std::vector<std::string> Ops() {
    std::vector<std::string> ops;
    for (auto& c : input_.Calls()) ops.push_back(c.op);
    input_.ClearCalls();
    return ops;
  }

  // Places in the device list, as the INPUT_ calls take them. The wheel_ and stick_ values below
  // come from the backend and are for Script, Change and Snapshot; the two are not
  // interchangeable.
  static constexpr int kWheel = 1, kStick = 2;
  uint32_t wheel_ = 0, stick_ = 0;
};

TEST_F(Force, EngagingNeedsAForceDeviceAndResetsIt) {
  // Three ways to be refused: a controller without force feedback, the mouse, and a place past the
  // end of the list.
  EXPECT_EQ(INPUT_ffengage(kStick), 0);
  EXPECT_EQ(INPUT_ffengage(0), 0);
  EXPECT_EQ(INPUT_ffengage(7), 0);
  input_.ClearCalls();
  // The reset finds the device not acquired, acquires it and sends again.
  ASSERT_EQ(INPUT_ffengage(kWheel), 1);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"command", "acquire", "command"}));
  EXPECT_EQ(INPUT_ffengage(kWheel), 0);  // once
  EXPECT_EQ(INPUT_ffisengaged(kWheel), 1);
  // Nothing is made or sent for a device that is not engaged.
  EXPECT_EQ(INPUT_ffcreate(kStick, nullptr), -1);
  tForceDesc d = Desc(FORCE_CONSTANT);
  EXPECT_EQ(INPUT_ffcreate(kStick, &d), -1);
  EXPECT_EQ(INPUT_ffgain(kStick, 50), 0);
  EXPECT_TRUE(Ops().empty());
  INPUT_ffdisengage(kWheel);
  EXPECT_EQ(INPUT_ffisengaged(kWheel), 0);
  // The log was emptied just above, so this single reset comes from disengaging.
  auto commands = input_.Calls("command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].value, static_cast<int32_t>(host::FFCommand::Reset));
}

TEST_F(Force, ThirtyTwoSlotsAndWhatCreationSends) {
  ASSERT_EQ(INPUT_ffengage(kWheel), 1);
  input_.ClearCalls();
  // The base direction of 45 degrees is left in place on purpose, to show below that this type
  // does not use it.
  tForceDesc spring = Desc(FORCE_SPRING2, -1);
  spring.triggerButton = 2;
  spring.triggerRepeat = 5000;
  spring.axes = 1;
  EXPECT_EQ(INPUT_ffcreate(kWheel, &spring), 0);
  auto created = input_.Calls("createeffect");
  ASSERT_EQ(created.size(), 1u);
  const host::EffectDesc& sent = created[0].desc;
  EXPECT_EQ(created[0].type, host::EffectType::Spring);
  EXPECT_EQ(sent.duration, host::kInfinite);
  EXPECT_EQ(sent.samplePeriod, 2000u);
  EXPECT_EQ(sent.gain, 8000u);
  // Button 2 goes out as 50 and, in a later test, button 3 as 51: the offset sent is 48 plus the
  // button number.
  EXPECT_EQ(sent.triggerButton, 50u);
  EXPECT_EQ(sent.triggerRepeat, 5000u);
  EXPECT_EQ(sent.flags, host::kEffectPolar);
  EXPECT_EQ(created[0].axes, std::vector<uint32_t>{0});
  EXPECT_EQ(created[0].direction, std::vector<int32_t>{9000});  // two conditions: always 90 degrees
  EXPECT_EQ(sent.paramSize, 2 * sizeof(host::FFCondition));
  EXPECT_EQ(sent.envelope, nullptr);
  // Made, then unloaded until its first start.
  EXPECT_EQ(Ops(), (std::vector<std::string>{"createeffect", "unload"}));
  EXPECT_FALSE(input_.Effects()[0].downloaded);

  // The axes setting, the axis offsets it should give and the direction sent. 1 gave offset 0
  // alone above, 2 gives 4 alone, and 0 or an unknown value such as 7 gives both. The direction
  // goes out in hundredths, so 30 degrees is 3000.
  struct Axes {
    int axes;
    std::vector<uint32_t> offsets;
    int direction;
  };
  for (const Axes& a : {Axes{2, {4}, 3000}, Axes{0, {0, 4}, 3000}, Axes{7, {0, 4}, 3000}}) {
    tForceDesc d = Desc(FORCE_SINE);
    d.axes = a.axes;
    d.direction = 30;
    ASSERT_GE(INPUT_ffcreate(kWheel, &d), 1);
    auto last = input_.Calls("createeffect").back();
    EXPECT_EQ(last.axes, a.offsets);
    EXPECT_EQ(last.direction[0], a.direction);
    EXPECT_EQ(last.desc.paramSize, sizeof(host::FFPeriodic));
  }
  // Types just past the end and below the start are refused, and neither may use up a slot, or the
  // count below would not begin at 4.
  tForceDesc bad = Desc(13);
  EXPECT_EQ(INPUT_ffcreate(kWheel, &bad), -1);
  bad.type = -1;
  EXPECT_EQ(INPUT_ffcreate(kWheel, &bad), -1);
  tForceDesc d = Desc(FORCE_CONSTANT);
  // Slots are handed out in order: the spring has 0, the three sines 1 to 3, and this loop fills
  // the rest up to 31.
  for (int slot = 4; slot < kForceSlots; ++slot) ASSERT_EQ(INPUT_ffcreate(kWheel, &d), slot);
  EXPECT_EQ(INPUT_ffcreate(kWheel, &d), -1);  // the 33rd
  // A refused effect takes no slot.
  INPUT_ffdisengage(kWheel);
  // Disengaging frees the slots of the device as well as its effects, so creation can begin again
  // at slot 0.
  for (int slot = 0; slot < kForceSlots; ++slot) EXPECT_EQ(INPUT_ffslotdevice(slot), -1);
  for (const auto& e : input_.Effects()) EXPECT_TRUE(e.released);
  // Without this the next creation would give -1 because the device is not engaged, and the
  // scripted refusal would go untested.
  ASSERT_EQ(INPUT_ffengage(kWheel), 1);
  input_.Script(wheel_, "createeffect", {host::kInputDeviceFull});
  EXPECT_EQ(INPUT_ffcreate(kWheel, &d), -1);
  EXPECT_EQ(INPUT_ffcreate(kWheel, &d), 0);
}

TEST_F(Force, GainIsClampedAndReachesEffectsThroughADownload) {
  ASSERT_EQ(INPUT_ffengage(kWheel), 1);
  tForceDesc d = Desc(FORCE_CONSTANT);
  ASSERT_EQ(INPUT_ffcreate(kWheel, &d), 0);
  struct Case {
    int percent;
    int32_t sent;
  };
  // The percentage is held to 0 to 100 and then multiplied by 100: 150 becomes 100 and goes out as
  // 10000, -5 becomes 0, and 50 gives 5000.
  for (const Case& c : {Case{150, 10000}, Case{-5, 0}, Case{50, 5000}, Case{100, 10000}, Case{0, 0}}) {
    input_.ClearCalls();
    EXPECT_EQ(INPUT_ffgain(kWheel, c.percent), 1);
    auto sets = input_.Calls("setproperty");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].property, host::Property::FFGain);
    EXPECT_EQ(sets[0].object, host::kWholeDevice);
    EXPECT_EQ(sets[0].value, c.sent) << c.percent;
    // The effect is taken off the device before the gain is set and put back afterwards. The order
    // is the same at every gain, 0 included, and though the effect was never started.
    EXPECT_EQ(Ops(), (std::vector<std::string>{"unload", "setproperty", "download"}));
  }
}

TEST_F(Force, StartStopAndRetryOnceAfterAcquiring) {
  ASSERT_EQ(INPUT_ffengage(kWheel), 1);
  tForceDesc d = Desc(FORCE_SQUARE);
  int slot = INPUT_ffcreate(kWheel, &d);
  ASSERT_EQ(slot, 0);
  // Takes the device away behind the library's back, so that the first start fails and it has to
  // acquire the device and start again.
  input_.Change(wheel_, [](host::TestInput::Device& dev) { dev.acquired = false; });
  input_.ClearCalls();
  EXPECT_EQ(INPUT_ffstart(slot), 1);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"start", "acquire", "start"}));
  EXPECT_TRUE(input_.Effects()[0].downloaded);  // downloaded by its first start
  EXPECT_EQ(INPUT_ffplaying(slot), 1);
  EXPECT_EQ(INPUT_ffstop(slot), 1);
  EXPECT_EQ(INPUT_ffplaying(slot), 0);
  // A start the device refuses leaves it not playing.
  input_.Script(wheel_, "start", {host::kInputFailed});
  EXPECT_EQ(INPUT_ffstart(slot), 0);
  EXPECT_EQ(INPUT_ffplaying(slot), 0);
  EXPECT_EQ(INPUT_ffstart(-1), 0);
  EXPECT_EQ(INPUT_ffstart(32), 0);
  // Slot 5 is in range but holds no effect; the two before it are out of range.
  EXPECT_EQ(INPUT_ffstart(5), 0);
  // Stop all clears every playing flag of the device.
  ASSERT_EQ(INPUT_ffstart(slot), 1);
  EXPECT_EQ(INPUT_ffcommand(kWheel, FORCE_STOPALL), 1);
  EXPECT_EQ(INPUT_ffplaying(slot), 0);
  input_.ClearCalls();
  for (int c : {FORCE_PAUSE, FORCE_CONTINUE, FORCE_ACTUATORSOFF, FORCE_ACTUATORSON})
    EXPECT_EQ(INPUT_ffcommand(kWheel, c), 1);
  // An unknown command must be refused before anything is sent, since the list compared below has
  // room for the four known ones only.
  EXPECT_EQ(INPUT_ffcommand(kWheel, 99), 0);
  std::vector<int32_t> sent;
  for (auto& c : input_.Calls("command")) sent.push_back(c.value);
  EXPECT_EQ(sent, (std::vector<int32_t>{static_cast<int32_t>(host::FFCommand::Pause),
                                        static_cast<int32_t>(host::FFCommand::Continue),
                                        static_cast<int32_t>(host::FFCommand::ActuatorsOff),
                                        static_cast<int32_t>(host::FFCommand::ActuatorsOn)}));
}

TEST_F(Force, AutoCentreLetsGoOfAnAcquiredDeviceFirst) {
  ASSERT_EQ(INPUT_ffengage(kWheel), 1);  // acquired by the reset
  input_.ClearCalls();
  EXPECT_EQ(INPUT_ffautocenter(kWheel, 0), 1);
  // The setting is tried as things stand, and only after that fails is the device let go and the
  // setting sent a second time.
  EXPECT_EQ(Ops(), (std::vector<std::string>{"setproperty", "unacquire", "setproperty"}));
  auto wheel = input_.Snapshot(wheel_);
  EXPECT_EQ((wheel.properties[{host::Property::AutoCenter, host::kWholeDevice}]), 0);
  EXPECT_EQ(INPUT_ffautocenter(kStick, 1), 0);
}

// What the parameter setter sends and starts, mode by mode.
TEST_F(Force, ParametersSendOnlyWhatChanged) {
  ASSERT_EQ(INPUT_ffengage(kWheel), 1);
  tForceDesc finite = Desc(FORCE_SINE);
  tForceDesc endless = Desc(FORCE_CONSTANT, -1);
  ASSERT_EQ(INPUT_ffcreate(kWheel, &finite), 0);
  ASSERT_EQ(INPUT_ffcreate(kWheel, &endless), 1);
  int32_t sameGain = 80, newGain = 60, longTime = 2000000, direction = 90, trigger = 3, none = -1;
  host::FFPeriodic wave{5000, 0, 0, 20000};
  host::FFEnvelope envelope{10000, 1000, 0, 2000};

  // One call of the setter: the slot and whether it plays beforehand, the arguments, where null
  // leaves a value alone, and what should come of it.
  struct Case {
    const char* what;
    int slot;
    bool playing;  // started before the call
    int mode;
    const int32_t* gain;
    const int32_t* duration;
    const void* params;
    const host::FFEnvelope* envelope;
    // The expected return value: 1 when at least one given value differs from the stored one, 0
    // when nothing had to be sent.
    int changed;
    uint32_t parts;
    std::vector<std::string> ops;
  };
  // The order matters, as each case starts from what the earlier ones stored. The gain of slot 0
  // is 80 until the seventh case makes it 60, and "same params again" finds no change only because
  // the wave was sent just before. Slot 1 keeps its gain of 80 until the last case. A case put in
  // between can change the results of those after it.
  const Case cases[] = {
      {"unchanged, mode 1 starts", 0, false, 1, &sameGain, nullptr, nullptr, nullptr, 0, 0, {"start"}},
      {"unchanged, mode 1 restarts a finite effect", 0, true, 1, nullptr, nullptr, nullptr, nullptr, 0, 0, {"start"}},
      {"unchanged, mode 1 leaves an endless one playing", 1, true, 1, nullptr, nullptr, nullptr, nullptr, 0, 0, {}},
      {"unchanged, mode 1 starts an endless one stopped", 1, false, 1, nullptr, nullptr, nullptr, nullptr, 0, 0,
       {"start"}},
      {"unchanged, mode 2 does nothing", 0, false, 2, &sameGain, nullptr, nullptr, nullptr, 0, 0, {}},
      {"unchanged, mode 3 downloads", 0, false, 3, nullptr, nullptr, nullptr, nullptr, 0, 0, {"download"}},
      {"gain, mode 2 starts", 0, false, 2, &newGain, nullptr, nullptr, nullptr, 1, host::kEpGain,
       {"setparameters", "start"}},
      {"duration, mode 0 sends only", 0, false, 0, nullptr, &longTime, nullptr, nullptr, 1, host::kEpDuration,
       {"setparameters"}},
      {"duration -1 becomes endless", 0, false, 0, nullptr, &none, nullptr, nullptr, 1, host::kEpDuration,
       {"setparameters"}},
      {"params, mode 3", 0, false, 3, nullptr, nullptr, &wave, nullptr, 1, host::kEpParams,
       {"setparameters", "download"}},
      {"same params again", 0, false, 0, nullptr, nullptr, &wave, nullptr, 0, 0, {}},
      {"envelope", 0, false, 0, nullptr, nullptr, nullptr, &envelope, 1, host::kEpEnvelope, {"setparameters"}},
      {"same envelope again", 0, false, 0, nullptr, nullptr, nullptr, &envelope, 0, 0, {}},
      {"changed, an endless one playing is not started", 1, true, 1, &newGain, nullptr, nullptr, nullptr, 1,
       host::kEpGain, {"setparameters"}},
  };
  for (const Case& c : cases) {
    // Brings the slot into the state the case asks for. The log is cleared afterwards, so these
    // calls do not count among those compared.
    if (c.playing) ASSERT_EQ(INPUT_ffstart(c.slot), 1) << c.what;
    else INPUT_ffstop(c.slot);
    input_.ClearCalls();
    EXPECT_EQ(INPUT_ffsetparams(c.slot, c.mode, c.params, c.duration, c.gain, nullptr, nullptr, c.envelope), c.changed)
        << c.what;
    EXPECT_EQ(Ops(), c.ops) << c.what;
  }

  // The values sent: duration held to 1.5 s, gain and direction in hundredths, trigger by offset.
  input_.ClearCalls();
  // Slot 0 was left endless with a gain of 60 by the cases above. So 2000000 counts as a new
  // duration and is cut to 1500000, while the gain is the same as before and is not among the
  // changed parts.
  ASSERT_EQ(INPUT_ffsetparams(0, 0, nullptr, &longTime, &newGain, &trigger, &direction, nullptr), 1);
  auto set = input_.Calls("setparameters");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].parts, host::kEpDuration | host::kEpTrigger | host::kEpDirection);
  EXPECT_EQ(set[0].desc.duration, 1500000u);
  EXPECT_EQ(set[0].desc.gain, 6000u);
  EXPECT_EQ(set[0].desc.triggerButton, 51u);
  EXPECT_EQ(set[0].direction[0], 9000);
  // The envelope and the wave were not given in this call, yet they travel with the description as
  // the cases stored them; only the parts mask says what is new.
  ASSERT_TRUE(set[0].envelope.has_value());
  EXPECT_EQ(set[0].envelope->fadeTime, 2000u);
  ASSERT_EQ(set[0].params.size(), sizeof wave);
  EXPECT_EQ(std::memcmp(set[0].params.data(), &wave, sizeof wave), 0);
  // A trigger of -1 takes the button set just before away again, so it counts as a change.
  ASSERT_EQ(INPUT_ffsetparams(0, 0, nullptr, nullptr, nullptr, &none, nullptr, nullptr), 1);
  EXPECT_EQ(input_.Calls("setparameters").back().desc.triggerButton, host::kNoTrigger);
  // Slot 9 has no effect, so even a new duration gives 0.
  EXPECT_EQ(INPUT_ffsetparams(9, 1, nullptr, &longTime, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(Force, ShutdownReleasesEffectsAndDisengages) {
  ASSERT_EQ(INPUT_ffengage(kWheel), 1);
  tForceDesc d = Desc(FORCE_FRICTION);
  ASSERT_EQ(INPUT_ffcreate(kWheel, &d), 0);
  // The effect is left playing, so that shutdown has to deal with one in use and not just a
  // stopped one.
  ASSERT_EQ(INPUT_ffstart(0), 1);
  input_.ClearCalls();
  INPUT_shutdown();
  EXPECT_TRUE(input_.Effects()[0].released);
  auto commands = input_.Calls("command");
  // One reset is enough for the one engaged device; the stick was never engaged and gets none.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].value, static_cast<int32_t>(host::FFCommand::Reset));
  EXPECT_EQ(INPUT_ffslotdevice(0), -1);
  EXPECT_EQ(input_.Opens(), 0);
}

}  // namespace
