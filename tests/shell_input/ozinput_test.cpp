// The game's controller layer over the scripted device layer: what it opens and logs, the device
// records, reads with the press latch and the hat directions, dead zones, and its failures.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input_fixture.h"

namespace {

using host::JoystickKind;
using inputtest::Controls;

using OzInputTest = Controls;

// The kind decides the class, and the subtype only the wording of the log line: a subtype without
// a name is printed as a number, as in sub:9. Kinds with no class of their own, such as a throttle
// or a guitar, are treated as sticks and logged with their type number.
TEST_F(OzInputTest, ClassesAndKindLinesFollowTheControllersKind) {
  struct Case {
    JoystickKind kind;
    uint32_t subType;
    int32_t classFlags;
    const char* line;
  };
  const Case cases[] = {
      {JoystickKind::Wheel, 0, kOzWheel, "      (wheel) sub:0"},
      {JoystickKind::Wheel, 4, kOzWheel, "      (wheel) THREEPEDALS"},
      {JoystickKind::Unknown, 2, kOzStick, "      (stick) STANDARD"},
      {JoystickKind::ArcadeStick, 1, kOzStick, "      (stick) LIMITED"},
      {JoystickKind::Gamepad, 3, kOzGamepad, "      (gamepad) TILT"},
      {JoystickKind::Gamepad, 9, kOzGamepad, "      (gamepad) sub:9"},
      {JoystickKind::Throttle, 0, kOzStick, "      (default=stick) type: 23 subType: 0"},
      {JoystickKind::Guitar, 0, kOzStick, "      (default=stick) type: 28 subType: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    uint32_t id = AddController("Pad", c.kind, c.subType);
    OzInput_Startup();
    ASSERT_EQ(OzInput_GetDeviceCount(), 1);
    EXPECT_EQ(OzInput_GetDeviceInfo(0)->classFlags, c.classFlags);
    std::vector<std::string> log = TakeLog();
    // An assertion rather than an expectation, because the three lines below are read by index.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "Creating Joysticks:");
    EXPECT_EQ(log[1], "    0> Pad");
    EXPECT_EQ(log[2], c.line);
    OzInput_Shutdown();
    // Removed after the shutdown, so that the next case again finds exactly one controller,
    // numbered 0.
    input_.Remove(id);
  }
}

TEST_F(OzInputTest, OpeningLogsTheCapabilitiesAndFillsTheRecord) {
  uint32_t id = AddController("Force Wheel", JoystickKind::Wheel, 0, 3, 6, 1, true);
  // Properties are keyed by the axis's byte offset in the joystick state, four bytes to an axis: 4
  // is axis 1 and 8 is axis 2. Values are in hundredths of a percent, so 1500 is 15 %.
  input_.Change(id, [](host::TestInput::Device& d) {
    d.caps.hardwareRevision = 0x1A;
    d.caps.polled = true;
    d.objects[4].polled = true;
    d.properties[{host::Property::DeadZone, 4}] = 1500;   // axis 1: 15 %
    d.properties[{host::Property::Saturation, 8}] = 9000;  // axis 2: centre 10
  });
  OzInput_Startup();
  ASSERT_EQ(OzInput_GetDeviceCount(), 1);
  const std::vector<std::string> log = TakeLog();
  // Only the presence of these lines is checked, not their order. The last one reports a failed
  // force-feedback reset, which does not stop the opening: the record below still carries the
  // force-feedback flag.
  for (const char* line :
       {"      Hardware Revision: 0x1a", "      Num Buttons: 6", "      Num POVs: 1", "      Num Axes: 3",
        "        Axis: 0  'Axis 0' FFB Res=0 FFB Max=0", "        Axis: 1  'Axis 1' FFB Res=0 FFB Max=0   POLLED",
        "        Axis: 2  'Axis 2'", "      Requires Polling", "      FFB support for the following effects:",
        "        Constant Force", "        Friction", "    FFB ERR: reset failed for joy: -3"})
    EXPECT_TRUE(Has(log, line)) << line;
  const tOzDeviceInfo* info = OzInput_GetDeviceInfo(0);
  EXPECT_EQ(info->classFlags, kOzWheel | kOzForceFeedback);
  EXPECT_STREQ(info->name, "Force Wheel");
  // The masks have one bit for each button, hat or axis: six buttons give 0x3F and three axes give
  // 7.
  EXPECT_EQ(info->buttonMask, 0x3Fu);
  EXPECT_EQ(info->povMask, 1u);
  EXPECT_EQ(info->axisMask, 7u);
  EXPECT_EQ(info->ffGain, 75);
  EXPECT_EQ(info->deadZone[1][0], 15);
  // The second entry is the centre, kept as what the saturation leaves of 100: 9000 is 90 %, so
  // the centre is 10. Axis 0, with no saturation set by the test, reads 0.
  EXPECT_EQ(info->deadZone[2][1], 10);
  EXPECT_EQ(info->deadZone[0][1], 0);
  EXPECT_EQ(OzInput_GetFFAxes(0), 2);  // x and y push
  // There is no second controller. The axis count then answers 0 and the record lookup null, so
  // callers must check the pointer.
  EXPECT_EQ(OzInput_GetFFAxes(1), 0);
  EXPECT_EQ(OzInput_GetDeviceInfo(1), nullptr);
  // Opened exclusively, read in the background; force feedback's spring back is switched off.
  host::TestInput::Device d = input_.Snapshot(id);
  EXPECT_TRUE(d.exclusive);
  EXPECT_EQ(d.format, host::DataFormat::Joystick);
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping and would
  // split the macro's argument at the comma inside them.
  EXPECT_EQ((d.properties[{host::Property::AutoCenter, host::kWholeDevice}]), 0);
  // Already acquired although nothing has been read yet, unlike the pad without force feedback in
  // the latch test below, whose first read has to acquire it.
  EXPECT_TRUE(d.acquired);
}

TEST_F(OzInputTest, SeventeenControllersGiveSixteenAndNoneSaysSo) {
  OzInput_Startup();
  EXPECT_EQ(OzInput_GetDeviceCount(), 0);
  std::vector<std::string> log = TakeLog();
  EXPECT_EQ(log, (std::vector<std::string>{"Creating Joysticks:", "    NONE"}));
  // The layer must be stopped here, or the count below would not start it again and find the new
  // controllers.
  OzInput_Shutdown();

  for (int i = 0; i < 17; ++i) AddController("Stick " + std::to_string(i));
  EXPECT_EQ(OzInput_GetDeviceCount(), 16);  // the count starts the layer
  EXPECT_STREQ(OzInput_GetDeviceInfo(15)->name, "Stick 15");
  EXPECT_EQ(OzInput_GetDeviceInfo(16), nullptr);
  // The seventeenth is not even logged, so the limit of sixteen applies before a controller is
  // announced.
  log = TakeLog();
  EXPECT_TRUE(Has(log, "    15> Stick 15"));
  EXPECT_FALSE(Has(log, "    16> Stick 16"));
}

// A failure at any step of opening drops that one controller and goes on to the next, so Good is
// found at index 0 each time.
TEST_F(OzInputTest, ControllersThatFailToOpenAreDroppedWithTheirReason) {
  struct Case {
    const char* op;
    const char* line;
  };
  const Case cases[] = {
      {"createdevice", "Could not create dinput device obj"},
      {"setdataformat", "Could not set dinput device data format"},
      {"setcooperativelevel", "Could not set dinput device coop level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    uint32_t bad = AddController("Bad");
    AddController("Good");
    // Creation is scripted under id 0 instead of the controller's own id. Bad was added first and
    // the script holds a single failure, so it falls on Bad and leaves Good alone.
    input_.Script(std::string(c.op) == "createdevice" ? 0 : bad, c.op, {host::kInputFailed});
    OzInput_Startup();
    ASSERT_EQ(OzInput_GetDeviceCount(), 1);
    EXPECT_STREQ(OzInput_GetDeviceInfo(0)->name, "Good");
    const std::vector<std::string> log = TakeLog();
    EXPECT_TRUE(Has(log, c.line));
    EXPECT_TRUE(Has(log, "    0> Bad"));
    EXPECT_TRUE(Has(log, "    0> Good"));  // the next one takes the dropped one's number
    OzInput_Shutdown();
    for (const auto& d : input_.Devices()) input_.Remove(d.id);
  }

  AddController("Pad");
  // Now the backend itself fails to open. The count starts the layer, gets no controllers, and the
  // log holds the one failure line without the usual heading.
  input_.openResult = host::kInputFailed;
  EXPECT_EQ(OzInput_GetDeviceCount(), 0);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"DirectInputCreate failed"}));
  OzInput_Shutdown();

  // Without a main window nothing can be opened.
  input_.openResult = host::kInputOk;
  // The backend works again, so the missing window is the only cause left for the failure.
  // TearDown shuts the graphics down once more after this.
  GRAPH_shutdown();
  EXPECT_EQ(OzInput_GetDeviceCount(), 0);
  EXPECT_TRUE(Has(TakeLog(), "couldn't get window handle"));
}

TEST_F(OzInputTest, AProductNameIsCutAt49Characters) {
  // Far longer than the record's name, which keeps 49 characters. The log line shows the cut name
  // too.
  AddController(std::string(300, 'w'));
  OzInput_Startup();
  ASSERT_EQ(OzInput_GetDeviceCount(), 1);
  EXPECT_EQ(std::string(OzInput_GetDeviceInfo(0)->name), std::string(49, 'w'));
  EXPECT_TRUE(Has(TakeLog(), "    0> " + std::string(49, 'w')));
}

// A button is reported only when two reads in a row find it down. The latch sits between the
// device and the returned state, so raw.buttons is already filtered and can differ from what the
// device says.
TEST_F(OzInputTest, APressCountsFromItsSecondReadAndHatsReadAsDirections) {
  uint32_t id = AddController("Pad", JoystickKind::Gamepad, 0, 2, 4, 2);
  OzInput_Startup();
  tJoyState s{};
  // Not yet acquired: the first read acquires it and gives nothing.
  EXPECT_EQ(OzInput_PollDevice(0, &s), nullptr);
  EXPECT_TRUE(Has(TakeLog(), "Can't poll, not acquired"));

  Stick(id, [](host::JoystickState& j) { j.buttons[1] = 0x80; });
  ASSERT_NE(OzInput_PollDevice(0, &s), nullptr);
  EXPECT_EQ(s.raw.buttons[1], 0) << "one read down is never seen";
  EXPECT_EQ(s.heldButtons, 0u);
  ASSERT_NE(OzInput_PollDevice(0, &s), nullptr);
  EXPECT_EQ(s.raw.buttons[1], 0x80);
  // Bit 1 stands for button 1, hence the value 2.
  EXPECT_EQ(s.heldButtons, 2u);
  Stick(id, [](host::JoystickState& j) { j.buttons[1] = 0; });
  // This read in between is needed: the latch only learns of the release by reading the button up.
  OzInput_PollDevice(0, &s);
  Stick(id, [](host::JoystickState& j) { j.buttons[1] = 0x80; });
  OzInput_PollDevice(0, &s);
  EXPECT_EQ(s.raw.buttons[1], 0) << "released, the latch starts again";

  const struct {
    uint32_t pov;
    int32_t direction;
  } hats[] = {{0, 1}, {4500, 2}, {6000, 0}, {13500, 4}, {31500, 8}, {36000, 0}, {host::kPovCentred, 0}};
  // Hat angles come in hundredths of a degree and become 1 to 8 in steps of 45 degrees: 13500 /
  // 4500 + 1 = 4. An angle between the steps (6000) or a full turn (36000) counts as centred, 0.
  for (const auto& h : hats) {
    Stick(id, [&](host::JoystickState& j) {
      j.pov[0] = h.pov;
      j.pov[2] = 0;  // a hat it lacks reads centred whatever it says
      j.x = 1234;
      j.slider[1] = 4321;
    });
    ASSERT_NE(OzInput_PollDevice(0, &s), nullptr);
    EXPECT_EQ(s.povDirection[0], h.direction) << h.pov;
    EXPECT_EQ(s.povDirection[2], 0);
  }
  EXPECT_EQ(s.axes[0], 1234);
  // The last axis entry is the second slider. It is filled in although this pad has only two axes,
  // whereas a hat the pad lacks is forced to centred.
  EXPECT_EQ(s.axes[7], 4321);
  EXPECT_EQ(OzInput_PollDevice(1, &s), nullptr);
}

// The read that meets the loss gives nothing; the controller is acquired again for the read after
// it. Both places where a loss can show, the poll and the reading of the state, are tried in turn.
TEST_F(OzInputTest, ALostControllerIsAcquiredAgainForTheNextRead) {
  AddController("Pad");
  OzInput_Startup();
  tJoyState s{};
  OzInput_PollDevice(0, &s);  // acquires it
  ASSERT_NE(OzInput_PollDevice(0, &s), nullptr);
  const uint32_t id = input_.Devices().back().id;
  input_.Script(id, "poll", {host::kInputLost});
  EXPECT_EQ(OzInput_PollDevice(0, &s), nullptr);
  // This loss is reached only if the controller was acquired again after the one before. Otherwise
  // the read would stop earlier, and the scripted loss would be left over to spoil the last read.
  input_.Script(id, "getstate", {host::kInputLost});
  EXPECT_EQ(OzInput_PollDevice(0, &s), nullptr);
  EXPECT_TRUE(Has(TakeLog(), "attempting to reacquire Joystick"));
  EXPECT_NE(OzInput_PollDevice(0, &s), nullptr);
}

TEST_F(OzInputTest, DeadZonesReadAndSetPerAxisAndForTheWholeDevice) {
  uint32_t id = AddController("Stick", JoystickKind::Unknown, 0, 4);
  input_.Change(id, [](host::TestInput::Device& d) {
    d.properties[{host::Property::DeadZone, host::kWholeDevice}] = 2500;
    d.properties[{host::Property::Saturation, 12}] = 8000;
  });
  OzInput_Startup();
  tOzDeviceInfo before;
  // A byte copy also takes over any padding, which a plain struct assignment need not do, so the
  // memcmp below compares like with like.
  std::memcpy(&before, OzInput_GetDeviceInfo(0), sizeof before);
  // Axis index 8, one past the last real axis, stands for the whole device: 2500 reads as 25.
  EXPECT_EQ(OzInput_GetAxisDeadZone(0, 8, 0), 25);
  EXPECT_EQ(std::memcmp(&before, OzInput_GetDeviceInfo(0), sizeof before), 0) << "the axes' entries stay";
  // Axis 3 lies at offset 12, and its saturation of 8000 leaves a centre of 100 - 80 = 20.
  EXPECT_EQ(OzInput_GetAxisDeadZone(0, 3, 1), 20);
  EXPECT_EQ(OzInput_GetDeviceInfo(0)->deadZone[3][1], 20);

  // A centre is sent as the saturation; values are held to 0..100.
  EXPECT_EQ(OzInput_SetDeadZone(0, 1, 1, 30), 70);
  EXPECT_EQ((input_.Snapshot(id).properties[{host::Property::Saturation, 4}]), 7000);
  EXPECT_EQ(OzInput_SetDeadZone(0, 0, 0, 140), 100);
  EXPECT_EQ((input_.Snapshot(id).properties[{host::Property::DeadZone, 0}]), 10000);

  TakeLog();
  input_.Script(id, "getproperty", {host::kInputUnsupported});
  EXPECT_EQ(OzInput_GetAxisDeadZone(0, 3, 1), -1);
  EXPECT_EQ(OzInput_GetAxisDeadZone(0, 9, 0), -1);
  EXPECT_LT(OzInput_SetDeadZone(0, 9, 0, 5), 0);
  EXPECT_EQ(OzInput_GetAxisDeadZone(4, 0, 0), -1);
  // Four calls fail but only three lines appear: asking for a controller that does not exist
  // returns -1 without a report.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"getDeadzone (DIERR_UNSUPPORTED): Center dev=0 axis=3",
                                                 "BUG: getDeadZone invalid axis # 9", "BUG: invalid axis # 9"}));
}

// A program that ends without shutting its controllers down (a fatal report, Ctrl+Esc) closes them
// while its statics go: the system's backend must still be there for that.
TEST(OzInputExit, ControllersLeftOpenCloseAtTheProgramsEnd) {
  // The block runs in a child process, so std::exit ends only that one, and it runs the
  // destructors of static objects on the way out. A crash while they close the controllers would
  // change the exit status and fail the test.
  EXPECT_EXIT(
      {
        host::SetInputBackend(nullptr);
        OzInput_Startup();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
