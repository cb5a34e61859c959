// The 3D car widget's choice of car, its loader thread and its drive, over a loader that stands in
// for the car layer (gated so that a test decides when a load ends); the car's measures against
// Python's math; the lamp glow rules, the shadow's alpha and the smoke records.
#include "frontend/vcar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "catalog/apttypes.h"
#include "cars/parts.h"
#include "frontend/box_fixture.h"
#include "frontend/gameevents.h"
#include "frontend/vcamera.h"
#include "gui/gproperty.h"
#include "graphics/dtex.h"
#include "render/draw.h"
#include "shell/fepartcl.h"
#include "support/recording_driver.h"
#include "support/tempenv.h"

namespace {

// The loader: counts loads, waits while the gate is shut. Atomics only: the thread and the test
// share nothing else.
std::atomic<int> gLoads{0};
// While this is false, a FakeLoad thread stays in its sleep loop, so whoever shuts the gate must
// open it again before anything that waits for the thread.
std::atomic<bool> gGateOpen{true};
// Set only once the loader is past the gate, so a true value proves the thread really got through
// and was not abandoned while waiting.
std::atomic<bool> gLoaderFinished{false};
std::atomic<bool> gFailLoad{false};
// The count goes up before the gate is looked at, so gLoads tells how many loads were started, not
// how many ended. The returned pointer is the address of an int and serves only as a non-null
// token: nothing may read a model through it.
Mrc_tModel* FakeLoad(Parts_tCar*, int32_t, int32_t) {
  gLoads.fetch_add(1);
  while (!gGateOpen.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  gLoaderFinished.store(true);
  static int model;
  return gFailLoad.load() ? nullptr : reinterpret_cast<Mrc_tModel*>(&model);
}
int FakeDamage(Parts_tCar*) { return 1; }
const tVCarLoader kFakeLoader = {FakeLoad, FakeDamage};

// The page's answer to event 97: the reference in gNext.
tCarRef gNext;
int gAsked97 = 0;
// The event's first argument carries the address of the asker's tCarRef, and the answer is written
// straight into it. Changing gNext between ticks is therefore how a test requests another car.
int Answer97(GUI*, int32_t type, GEventParam a, GEventParam) {
  if (type != kFeEventGetCarFallback) return 0;
  ++gAsked97;
  *reinterpret_cast<tCarRef*>(a) = gNext;
  return 1;
}

tCarRef Ref(uint32_t instance, uint32_t vehicle, uint32_t value) {
  tCarRef r;
  r.instanceId = instance;
  r.vehicleId = vehicle;
  r.skinId = value;
  return r;
}

// Gives up silently after some 2000 sleeps of a millisecond, so a hung thread shows up in the
// caller's next check and not here. The acquire load lets what the thread stored before a
// releasing write of done be seen by the test.
void WaitDone(const VCar* w) {
  for (int i = 0; i < 2000 && w->load.done.load(std::memory_order_acquire) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class CarWidget : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    VCar_SetLoader(&kFakeLoader);
    // These counters and switches are globals that outlive a test, so each one starts from one
    // load-free state with the gate open and car 1001 on offer.
    gLoads = 0;
    gGateOpen = true;
    gFailLoad = false;
    gLoaderFinished = false;
    gAsked97 = 0;
    gNext = Ref(0, 1001, 3);
    GmeSetup_SetActiveCar(tCarRef{});
  }
  void TearDown() override {
    // The gate has to open first: destroying the widget waits for a running loader, and a test
    // that failed with the gate shut would hang here. A test that destroys the widget itself sets
    // car_ to null so that it is not destroyed twice.
    gGateOpen = true;
    if (car_) GDestroyWidget(car_);
    GProcessEvents();
    VCar_SetLoader(nullptr);
    GmeSetup_SetActiveCar(tCarRef{});
    Boxes::TearDown();
  }
  // The fields and the handler are in place before BroadcastBegin, so the widget begins with its
  // final style and distances and can already ask for its car. No tick has run on return, hence no
  // load has started either.
  VCar* Make(uint32_t style = 0, float exitDist = 0.0f, float enterDist = 0.0f) {
    car_ = new VCar(page_);
    car_->style = style;
    car_->exitDist = exitDist;
    car_->enterDist = enterDist;
    car_->soundMute = 1;
    car_->AddHandler(kFeEventGetCarFallback, Answer97);
    car_->BroadcastBegin();
    return car_;
  }
  // Ticks until the requested car is parked (at most `limit` ticks); the ticks it took.
  int Settle(int limit = 2000) {
    for (int i = 0; i < limit; ++i) {
      car_->OnTick(1);
      // Waiting for the thread inside each turn keeps the number of ticks independent of how fast
      // the thread runs. With the gate shut every turn would wait out the full limit of WaitDone,
      // so open it before calling.
      WaitDone(car_);
      // Parked needs all three: no load pending, no distance left to drive and the arriving bit
      // set. The distance alone is not enough, as it is also 0 before a first car exists. Success
      // returns at least 1, which is why callers check for more than 0.
      if (!car_->load.loading && car_->driveDist == 0.0f && (car_->style & VCAR_ARRIVING)) return i + 1;
    }
    return -1;
  }
  VCar* car_ = nullptr;
};

TEST_F(CarWidget, TheSameCarAgainStartsNoLoadAndStaysParked) {
  VCar* w = Make();
  ASSERT_GT(Settle(), 0);
  ASSERT_NE(w->shown, nullptr);
  EXPECT_EQ(gLoads.load(), 1);
  EXPECT_EQ(w->shownRef.vehicleId, 1001u);
  EXPECT_TRUE(w->shown->mRef.kind & 0x08) << "the record's reference is marked for the catalogue";
  // The handler keeps giving the same reference during these ticks; equal references must not
  // count as a new request, however often the page is asked.
  for (int i = 0; i < 50; ++i) w->OnTick(1);
  EXPECT_EQ(gLoads.load(), 1);
  EXPECT_GT(gAsked97, 10) << "the page is asked on every idle step";
  EXPECT_FALSE(w->IsLoading());
  EXPECT_EQ(w->driveDist, 0.0f);
}

TEST_F(CarWidget, AVehicleWithAZeroValueWordDrivesTheOldCarOffAndShowsNothing) {
  VCar* w = Make();
  ASSERT_GT(Settle(), 0);
  gNext = Ref(0, 1001, 0);
  w->OnTick(1);  // asks: nothing to show, so no thread
  // Loading with done already 1 looks just like a finished load, so the next step takes the
  // ordinary swap path although no thread ran. The load count below stays at 1, from the first
  // car.
  EXPECT_EQ(w->load.loading, 1);
  EXPECT_EQ(w->load.done.load(), 1);
  w->OnTick(1);  // exitDist 0: the swap
  EXPECT_EQ(w->shown, nullptr);
  EXPECT_TRUE(w->style & VCAR_NOCAR);
  EXPECT_EQ(gLoads.load(), 1);
}

TEST_F(CarWidget, WithoutFadeAndExitDistanceTheSwapIsTheFirstStepAfterTheThread) {
  VCar* w = Make();
  // Shut after Make and before the first tick, because that tick starts the load.
  gGateOpen = false;
  w->OnTick(1);  // the load starts
  for (int i = 0; i < 20; ++i) w->OnTick(1);
  EXPECT_EQ(w->shown, nullptr) << "no swap while the thread runs";
  EXPECT_TRUE(w->IsLoading());
  gGateOpen = true;
  WaitDone(w);
  w->OnTick(1);
  EXPECT_NE(w->shown, nullptr);
  EXPECT_FALSE(w->style & VCAR_NOCAR);
}

TEST_F(CarWidget, AFailedModelLoadIsStillSwappedInAndDrawsNothing) {
  gFailLoad = true;
  VCar* w = Make();
  ASSERT_GT(Settle(), 0);
  ASSERT_NE(w->shown, nullptr);
  // The record and its model are separate: the record is shown although its body model is null,
  // and drawing has to cope with that pair.
  EXPECT_EQ(Parts_GetBodyModel(w->shown), nullptr);
  RecordingSystem system;
  w->Paint(&system);  // no 3D view, no body: nothing happens, nothing breaks
}

TEST_F(CarWidget, WithFadeTheSwapWaitsForLevelZeroAndTheNewCarFadesInOverTwoSeconds) {
  VCar* w = Make(VCAR_FADE);
  EXPECT_EQ(w->fadeLevel, 0.0f);
  ASSERT_GT(Settle(), 0);
  // Settle returns on the swap itself, with the level still 0. Each tick then adds 1/256, so 128
  // ticks give 0.5, and the 200 that follow run past the end and must stop at exactly 1.
  for (int i = 0; i < 128; ++i) w->OnTick(1);
  EXPECT_NEAR(w->fadeLevel, 0.5f, 1e-4f) << "half way after one second";
  for (int i = 0; i < 200; ++i) w->OnTick(1);
  EXPECT_EQ(w->fadeLevel, 1.0f);

  // A new car: the old one fades out over 256 steps; the swap is the step that begins at 0.
  gNext = Ref(0, 1002, 3);
  int steps = 0;
  const Parts_tCar* old = w->shown;
  while (w->shown == old && steps < 1000) {
    w->OnTick(1);
    // With the load finished before the next tick, only the fade decides when the swap comes, and
    // the count is exact: 1 + 256 + 1 = 258 steps. The bound of 1000 only ends the loop if the
    // swap never happens.
    WaitDone(w);
    ++steps;
  }
  EXPECT_EQ(w->fadeLevel, 0.0f);
  EXPECT_EQ(steps, 1 + 256 + 1) << "the asking step, the fade, then the swap";
  EXPECT_EQ(w->shownRef.vehicleId, 1002u);
}

TEST_F(CarWidget, ReleasingWaitsForARunningLoader) {
  VCar* w = Make();
  gGateOpen = false;
  w->OnTick(1);
  ASSERT_EQ(w->load.done.load(), 0);
  // GDestroyWidget below blocks this thread, so the gate has to be opened from another one. No
  // ASSERT may stand between here and the join: it would return early and destroy a joinable
  // std::thread, which ends the program.
  std::thread opener([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    gGateOpen = true;
  });
  GDestroyWidget(w);
  car_ = nullptr;
  EXPECT_TRUE(gLoaderFinished.load()) << "the release returned before the loader ended";
  opener.join();
}

TEST_F(CarWidget, EventOneHundredEightBringsTheActiveCarBackFreshAndLeavesOtherCarsAlone) {
  tCarRef active = Ref(77, 1001, 3);
  GmeSetup_SetActiveCar(active);
  // Vehicle and value match the active car and only the instance differs (88 against 77), so the
  // test shows that the instance decides whether event 108 concerns the shown car.
  gNext = Ref(88, 1001, 3);  // another car than the active one
  VCar* w = Make();
  ASSERT_GT(Settle(), 0);
  w->DispatchEvent(kFeEventCarChanged, 0, 0);
  for (int i = 0; i < 10; ++i) w->OnTick(1);
  EXPECT_EQ(gLoads.load(), 1) << "another car is not touched";

  gNext = active;
  ASSERT_GT(Settle(), 0);
  // One load for car 88 and one for car 77. The event must add a third although the page goes on
  // answering with the same reference.
  ASSERT_EQ(gLoads.load(), 2);
  w->DispatchEvent(kFeEventCarChanged, 0, 0);
  w->OnTick(1);  // the request is cleared: the car drives off
  EXPECT_EQ(w->load.loading, 1);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(gLoads.load(), 3) << "fetched and loaded again";
  EXPECT_EQ(w->shownRef.instanceId, 77u);
  EXPECT_FALSE(w->style & VCAR_CARCHANGED);
}

TEST_F(CarWidget, ASpinDecaysWithSpinAndAFileSpeedTurnsForEverWithout) {
  // Each round builds its own widget, so it is destroyed at the end of the round and car_ is
  // cleared for TearDown.
  for (const bool spin : {true, false}) {
    SCOPED_TRACE(spin);
    VCar* w = Make(spin ? static_cast<uint32_t>(VCAR_SPIN) : 0u);
    ASSERT_GT(Settle(), 0);
    w->angVel = {0.0f, 0.1f, 0.0f};
    const float yaw = w->curAngle.y;
    for (int i = 0; i < 10; ++i) w->OnTick(1);
    if (spin) {
      // With the spin style the velocity is multiplied by 0.95 on each tick: after ten ticks 0.1
      // has dropped to about 0.0599.
      EXPECT_NEAR(w->angVel.y, 0.1f * std::pow(0.95f, 10.0f), 1e-6f);
    } else {
      EXPECT_EQ(w->angVel.y, 0.1f);
      // Velocity is in turns per second and a tick is 1/128 second, so ten ticks at 0.1 add 10 x
      // 0.1 / 128 = 0.0078 turns.
      EXPECT_NEAR(w->curAngle.y, yaw + 10 * 0.1f / 128.0f, 1e-6f);
    }
    GDestroyWidget(w);
    car_ = nullptr;
  }
}

TEST_F(CarWidget, TheDrivePlacesTheCarOnAFixedClock) {
  VCar* w = Make(0, 0.0f, 5.0f);
  w->carLoc = {1.0f, 0.5f, 2.0f};
  w->OnTick(1);
  WaitDone(w);
  w->OnTick(1);  // the swap: the entry starts where the speed steps first reach 5
  ASSERT_NE(w->shown, nullptr);
  // The entry distance is built from whole speed steps: 1 + 2 = 3 falls short of 5, 1 + 2 + 3 = 6
  // reaches it. The car therefore starts at 6, beyond the requested 5, with the last speed, 3.
  EXPECT_EQ(w->driveDist, 6.0f);
  EXPECT_EQ(w->driveSpeed, 3.0f);
  const float dt = 1.0f / 128.0f;
  float dist = 6.0f, speed = 3.0f;
  for (int i = 0; i < 5; ++i) {
    w->OnTick(1);
    // The distance uses the speed from before this tick, and only then does the speed drop, never
    // below 1. The first tick gives 6 - 3/128 = 5.9765625 and a speed of 2.9921875; swapping the
    // two lines would give other values.
    dist -= dt * speed;
    speed = std::max(speed - dt, 1.0f);
    EXPECT_FLOAT_EQ(w->driveDist, dist);
    // Arriving forwards, the car comes from behind along its yaw (0 here).
    EXPECT_FLOAT_EQ(w->curPos.z, 2.0f - dist);
    EXPECT_EQ(w->curPos.x, 1.0f);
  }
  EXPECT_TRUE(w->style & VCAR_REVERSED);
  // Type 98 drives slowly: a 0.3 and d 0.08.
  VCar slow(nullptr);
  // This widget has no parent and no car; setting loading by hand is enough to make DriveStep
  // treat it as driving out, towards an exit distance of 10.
  slow.type = kVCarSlowDrive;
  slow.exitDist = 10.0f;
  slow.load.loading = 1;
  slow.DriveStep(1.0f);
  EXPECT_FLOAT_EQ(slow.driveSpeed, 0.3f);
  EXPECT_FLOAT_EQ(slow.driveDist, 0.3f);
}

TEST_F(CarWidget, PropertiesAreDegreesInTheFileAndTurnsInMemory) {
  // A description file of our own in a folder of its own: saving must not touch the demo's.
  char dir[] = "/tmp/vcarguiXXXXXX";
  // mkdtemp writes the final name over the X characters, so dir has to be a writable array and not
  // a pointer to a literal.
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::ofstream(std::string(dir) + "/car.gui")
      << "[Car.VCar]\nVCar.carAngle=[90, 180, 0]\nVCar.angVel=[0, 36, 0]\nVCar.style=SPIN|FADE|SHOWPLATE\n"
         "VCar.exitDist=4.5\n";
  GSetDescriptionPath((std::string(dir) + "/").c_str());
  {
    // The inner scope ends the widget and both property files while the description path still
    // points at the temporary folder; the path is set back only afterwards, and then the folder is
    // removed.
    VCar w(nullptr);
    GPropertyFile in("car.gui");
    in.SelectSection("Car.VCar");
    w.Load(in);
    // A full turn is 1, so 90 degrees become 0.25, 180 become 0.5 and 36 degrees a second become
    // 0.1.
    EXPECT_FLOAT_EQ(w.carAngle.x, 0.25f);
    EXPECT_FLOAT_EQ(w.carAngle.y, 0.5f);
    EXPECT_FLOAT_EQ(w.angVel.y, 0.1f);
    EXPECT_EQ(w.style, static_cast<uint32_t>(VCAR_SPIN | VCAR_FADE | VCAR_SHOWPLATE));
    EXPECT_EQ(w.exitDist, 4.5f);
    // The file has no such entry, so this is the constructor's default, and Save below leaves it
    // out for that reason.
    EXPECT_EQ(w.mAmbientLight, 0.5f);
    w.style |= VCAR_NOCAR;  // a state bit never reaches the file
    GPropertyFile out("out.gui");
    out.SelectSection("Car.VCar");
    w.Save(out);
    // The words come out in the widget's own order, not in the order in which the file listed
    // them.
    EXPECT_STREQ(out.GetValue("VCar.style").GetText(), "SPIN|SHOWPLATE|FADE");
    EXPECT_STREQ(out.GetValue("VCar.carAngle").GetText(), "[90.00, 180.00, 0.00]");
    const GString& ambient = out.GetValue("VCar.mAmbientLight");
    EXPECT_TRUE(!ambient.GetText() || !*ambient.GetText()) << "a default is not written";
  }
  GSetDescriptionPath((testsupport::SourceDir() + "/data/gui/").c_str());
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- the car's measures

// Python's math in double precision, one value a line.
std::vector<double> Python(const std::string& program) {
  std::vector<double> out;
  // The program is passed inside double quotes through the shell, so the scripts may use only
  // single quotes, and no dollar sign or backtick. If the pipe or Python fails, the result is
  // empty or short, which is why callers assert the size before they index.
  FILE* p = popen(("python3 -c \"" + program + "\"").c_str(), "r");
  if (!p) return out;
  double v;
  while (std::fscanf(p, "%lf", &v) == 1) out.push_back(v);
  pclose(p);
  return out;
}

TEST(CarMeasures, TyrePitchAndHeightAgreeWithPythonsMath) {
  struct {
    float width, aspect, rim;
  } tyres[] = {{205, 60, 15}, {255, 45, 17}, {315, 35, 20}, {175, 80, 13}, {295, 50, 15}};
  // Half of twice the sidewall plus the rim's diameter, in metres: 205/60/15 gives (0.246 + 0.381)
  // / 2 = 0.3135. Whatever lies above 0.37 is counted a second time.
  std::string program = "import math\nfor w,a,r in [";
  for (auto& t : tyres) program += "(" + std::to_string(t.width) + "," + std::to_string(t.aspect) + "," + std::to_string(t.rim) + "),";
  program += "]:\n x=(w*0.001*a*0.01*2+r*0.0254)*0.5\n print(x+max(x-0.37,0))";
  const std::vector<double> radii = Python(program);
  ASSERT_EQ(radii.size(), std::size(tyres));
  for (size_t i = 0; i < radii.size(); ++i)
    EXPECT_NEAR(VCar_TyreRadius(tyres[i].width, tyres[i].aspect, tyres[i].rim), radii[i], 1e-6) << i;

  // Two lines are printed for each case, the pitch in turns and then the height, hence the eight
  // values and the index 2 * i. For the first case the rear is 0.05 higher over a length of 2.5:
  // an angle of 0.02 radians, about 0.00318 turns, and a height of 0.02 x 1.3 = 0.026.
  const std::vector<double> pitch = Python(
      "import math\nfor f,r,L,z in [(0.31,0.36,2.5,-1.3),(0.36,0.31,2.5,1.2),(0.3,0.3,2.4,1.0),(0.25,0.4,1.1,-0.9)]:\n"
      " p=(math.atan2(min(r-f,0),L)-math.atan2(min(f-r,0),L))/(2*math.pi)\n print(p)\n print(abs(math.tan(p*2*math.pi)*z))");
  // The same four rows as in the Python text above; the two lists have to be changed together.
  const float cases[4][4] = {{0.31f, 0.36f, 2.5f, -1.3f}, {0.36f, 0.31f, 2.5f, 1.2f}, {0.3f, 0.3f, 2.4f, 1.0f}, {0.25f, 0.4f, 1.1f, -0.9f}};
  ASSERT_EQ(pitch.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    const float p = VCar_Pitch(cases[i][0], cases[i][1], cases[i][2]);
    EXPECT_NEAR(p, pitch[2 * i], 1e-6) << i;
    EXPECT_NEAR(VCar_HeightOffset(p, cases[i][3]), pitch[2 * i + 1], 1e-5) << i;
  }
  EXPECT_EQ(VCar_Pitch(0.3f, 0.4f, 0.0f), 0.0f) << "a body without its length value stands level";
}

TEST(CarMeasures, AMissingTyreCountsAsAQuarterMetre) {
  Parts_tCar car{};
  // The list holds a chassis and a single tyre at position 1, so the other axle falls back to
  // 0.25. The tyre's own radius is about 0.331, and the difference gives the non-zero pitch. The
  // chassis's first value is the length that VCar_Pitch divides by.
  tPartInfo body{}, front{};
  body.mPart.mAptId = kAptChassis;
  body.mPhysValues[0] = 2.5f;
  front.mPart.mAptId = kAptTire;
  front.mPosition = 1;
  front.mPhysValues[0] = 255;
  front.mPhysValues[1] = 45;
  front.mPhysValues[2] = 17;
  body.mNext = &front;
  car.mParts = &body;
  VCar w(nullptr);
  w.PrepareLoadedCar(&car);
  EXPECT_FLOAT_EQ(w.pitch, VCar_Pitch(VCar_TyreRadius(255, 45, 17), 0.25f, 2.5f));
  EXPECT_NE(w.pitch, 0.0f);
  EXPECT_EQ(w.heightOffset, 0.0f) << "no body model: no wheel point";
  EXPECT_EQ(w.engineState, 0u) << "no engine part: silent";
}

// ---------------------------------------------------------------- glows, shadow, smoke

TEST(CarGlows, LampsByLetterColourAndSize) {
  // The first letter decides whether the name is a lamp, the second gives the colour, with white
  // for an unknown letter such as Q. The fifth character is a digit worth 0.2 each: HWNN3 gives
  // 0.6. Without a digit there, or with a name too short to have one, the size is 1.
  struct {
    const char* name;
    bool lamp;
    uint32_t colour;
    float size;
  } rows[] = {{"HWNN3", true, 0xFFFFFF, 0.6f}, {"TRNNx", true, 0xFF0000, 1.0f}, {"BR", true, 0xFF0000, 1.0f},
              {"POAA9", true, 0xE4A400, 1.8f}, {"SYNN2", true, 0xFFFF00, 0.4f}, {"MBNN0", true, 0x0000FF, 0.0f},
              {"RQ", true, 0xFFFFFF, 1.0f},    {"IW", true, 0xFFFFFF, 1.0f},    {"Xlamp", false, 0, 0},
              {":HB", false, 0, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(VCar_IsLamp(r.name), r.lamp);
    if (!r.lamp) continue;
    EXPECT_EQ(VCar_LampColour(r.name), r.colour);
    EXPECT_FLOAT_EQ(VCar_LampSize(r.name), r.size);
  }
}

TEST(CarGlows, ThresholdsAlphaAndSizesAgreeWithPython) {
  struct {
    const char* name;
    float facing;
    bool ol;
    int32_t alpha;
  } rows[] = {{"HWNN5", 0.9f, false, 255}, {"HWNN5", -0.1f, false, 255}, {"HWNN5", -0.25f, false, 255},
              {"HWNN5", 0.1f, true, 255},  {"HWNN5", 0.5f, true, 128},   {"TRNN5", 0.41f, false, 255},
              {"TRNN5", 0.4f, false, 255}, {"BRNN2", 1.0f, false, 200},  {"PONN7", 0.55f, false, 255},
              {"SWNN5", 1.0f, false, 255}, {"RWNN5", 1.0f, false, 255},  {"IWNN5", 1.0f, false, 255},
              {"MWNN5", 1.0f, false, 255}};
  // Python works the same rows out from their printed values. HWNN5 at -0.1 passes its threshold
  // of -0.2: q = 0.1 x 1.3333 = 0.1333, the alpha is 4q x 204 = 108.8, rounded to 109 and scaled
  // to 108, and the size uses the floor of 0.25, giving 0.14. The comparison is strict, so TRNN5
  // at exactly 0.4 does not glow.
  std::string program = "import math\nrows=[";
  for (const auto& r : rows)
    program += "('" + std::string(r.name) + "'," + std::to_string(r.facing) + "," + (r.ol ? "1" : "0") + "," +
               std::to_string(r.alpha) + "),";
  program +=
      "]\nfor n,f,ol,a in rows:\n"
      " s=(int(n[4]) if n[4].isdigit() else 5)*0.2\n"
      " if n[0]=='H':\n  t=0.2 if ol else -0.2\n  k=1.25 if ol else 1.3333334\n  peak=204.0\n  sc=0.8*s*0.7\n"
      " elif n[0] in 'TBP':\n  t=0.4\n  k=1.6666666\n  peak=102.4\n  sc=s*0.56\n"
      " else:\n  print(-1,0)\n  continue\n"
      " if not f>t:\n  print(-1,0)\n  continue\n"
      " q=(f-t)*k\n m=1.0 if q>0.25 else 4*q\n al=min(max(int(math.floor(m*a/255*peak+0.5)),0),255)\n"
      " print(al*255//256, max(q,0.25)*sc)";
  const std::vector<double> want = Python(program);
  ASSERT_EQ(want.size(), 2 * std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name + std::string(" ") + std::to_string(rows[i].facing));
    uint32_t colour = 0;
    float size = 0;
    const bool shown = VCar_Glow(rows[i].name, rows[i].facing, rows[i].ol, rows[i].alpha, &colour, &size);
    // Python prints -1 in place of an alpha for a lamp that does not glow, so its sign carries the
    // yes or no. Colour and size are compared only when there is a glow.
    EXPECT_EQ(shown, want[2 * i] >= 0);
    if (!shown) continue;
    EXPECT_EQ(static_cast<double>(colour >> 24), want[2 * i]);
    EXPECT_NEAR(size, want[2 * i + 1], 1e-5);
    // Each channel scaled by 255/256, rounded down.
    EXPECT_EQ(colour & 0xFF, (VCar_LampColour(rows[i].name) & 0xFF) * 255 / 256);
  }
}

TEST(CarGlows, ShadowAlphaAndTheCarsAlpha) {
  EXPECT_EQ(VCar_ShadowAlpha(255), 0x6Eu);
  EXPECT_EQ(VCar_ShadowAlpha(VCar_Alpha(1.0f)), 0x6Eu);
  EXPECT_EQ(VCar_ShadowAlpha(0), 0u);
  EXPECT_EQ(VCar_Alpha(0.5f), 128);
  EXPECT_EQ(VCar_Alpha(2.0f), 255);
  EXPECT_EQ(VCar_Alpha(-1.0f), 0);
  // With true as first argument the count changes between 0x1F and 0x20; with false it is 2 even
  // at 0xE0.
  EXPECT_EQ(VCar_PassCount(true, 0x20), 1);
  EXPECT_EQ(VCar_PassCount(true, 0x1F), 2);
  EXPECT_EQ(VCar_PassCount(false, 0xE0), 2);
}

uint32_t gTick = 0;
uint32_t Tick() { return gTick; }
float gR = 0.5f;
float FixedRandom() { return gR; }

TEST(CarSmoke, TheRecordsAndEveryFourthTick) {
  FePartcl_Clear();
  // The particle pool reads its clock through this pointer, so the test can set the tick by hand.
  // The real timer is put back at the end, as the pointer is global.
  gFePartclTicks = Tick;
  const tFeParticle p = VCar_SmokeParticle({1.0f, 2.0f, 3.0f}, FixedRandom);
  EXPECT_GE(p.words[0], 728u);
  EXPECT_LE(p.words[0], 728u + 255);
  // The record is an array of 32-bit words in which some hold float bits; copying the bytes reads
  // them without breaking the aliasing rules.
  auto f = [&](int i) {
    float v;
    std::memcpy(&v, &p.words[i], 4);
    return v;
  };
  EXPECT_EQ(f(1), 1.0f);
  EXPECT_EQ(f(3), 3.0f);
  EXPECT_EQ(f(4), 0.0f);  // r x 2 - 1
  EXPECT_EQ(f(5), 1.0f);
  EXPECT_EQ(f(6), 0.0f);
  EXPECT_FLOAT_EQ(f(7), 0.075f);
  EXPECT_EQ(f(8), 0.0f);
  EXPECT_FLOAT_EQ(f(9), 0.95f);
  EXPECT_FLOAT_EQ(f(10), 3.5f);
  EXPECT_FLOAT_EQ(f(11), 0.96f);
  EXPECT_EQ(p.words[13], 0x60FFFFFFu);
  EXPECT_EQ(p.words[14], 0x00FFFFFFu);
  int taken = 0;
  // Ticks 100 to 115 contain four multiples of 4: 100, 104, 108 and 112. The pool is emptied after
  // each particle taken, so the next one lands in slot 0 again, where the condition looks.
  for (gTick = 100; gTick < 116; ++gTick)
    if (FePartcl_Add(p) < kFeParticles && gFeParticles[0].words[0]) ++taken, FePartcl_Clear();
  EXPECT_EQ(taken, 4) << "a particle only on every fourth tick";
  // Ageing: a particle's life runs down and frees the slot.
  gTick = 200;
  // Tick 200 is a multiple of 4, so this particle is accepted.
  FePartcl_Add(p);
  ASSERT_NE(gFeParticles[0].words[0], 0u);
  VCar_AgeParticles(100);
  EXPECT_EQ(gFeParticles[0].words[0], p.words[0] - 100);
  float z;
  std::memcpy(&z, &gFeParticles[0].words[2], 4);
  EXPECT_GT(z, 2.0f) << "it rises";
  // At most 983 - 100 = 883 ticks of life can be left, so 1000 overshoots. The unsigned life must
  // end at 0, which marks the slot free, and not wrap round.
  VCar_AgeParticles(1000);
  EXPECT_EQ(gFeParticles[0].words[0], 0u);
  FePartcl_Clear();
  gFePartclTicks = TIMER_getticks;
}

// ---- the shared art

// A shape file of 32-bit pictures, each one colour: name, width, height.
struct tArtShape {
  const char* name;
  int width, height;
};
// Each name must have at least four characters, since exactly four bytes are copied from it.
std::string ShapeFile(const std::vector<tArtShape>& shapes) {
  std::string out;
  // Writes the low byte first, whatever the byte order of the machine.
  auto put = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  // The directory comes before the pictures, so their offsets are worked out in advance: 16 bytes
  // of header, 8 for each entry, then 16 plus 4 for each pixel per picture. One 8 x 8 picture
  // starts at 24 and the file ends at 296. The fields written below must keep to these 16 bytes or
  // the offsets go wrong.
  uint32_t size = 16 + 8 * static_cast<uint32_t>(shapes.size());
  std::vector<uint32_t> at;
  for (const tArtShape& s : shapes) at.push_back(size), size += 16 + static_cast<uint32_t>(s.width * s.height * 4);
  out += "SHPI";
  put(size, 4);
  put(static_cast<uint32_t>(shapes.size()), 4);
  out += "G354";
  for (size_t i = 0; i < shapes.size(); ++i) out.append(shapes[i].name, 4), put(at[i], 4);
  for (const tArtShape& s : shapes) {
    put(0x7D, 1);
    put(0, 3);
    put(static_cast<uint32_t>(s.width), 2);
    put(static_cast<uint32_t>(s.height), 2);
    put(0, 4);  // the centre and the position, two 16-bit words each
    put(0, 4);
    for (int i = 0; i < s.width * s.height; ++i) put(0xFF808080u, 4);
  }
  return out;
}

class CarArt : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_.info.minTextureWidth = driver_.info.minTextureHeight = 2;
    driver_.info.maxTextureWidth = driver_.info.maxTextureHeight = 256;
    for (int f : {3, 4, 6, 7}) driver_.formats[f] = 1;
    DTEX_enable();
    Draw_CreateLock();
  }
  void TearDown() override {
    // The art's textures are released while the texture layer and the draw lock still exist.
    VCar_FreeArt();
    DTEX_clear();
    Draw_DestroyLock();
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(env_.path(name), std::ios::binary) << bytes;
  }
  // One temporary folder serves as both art folders, as the two files have different names.
  void Make() { VCar_MakeArt((env_.dir() + "/").c_str(), (env_.dir() + "/").c_str()); }
  testsupport::TempEnv env_;
  recdriver::RecordingDriver driver_;
};

// Every picture the files hold becomes its texture; one that is missing, and a glow picture that
// is not 32 x 32 (its quads are cut for that size), leave theirs empty: the car is then drawn
// without that effect. Files cut short or missing give no art at all, and no fault.
TEST_F(CarArt, EachPictureIsTakenOnlyWhenItIsThereAndFits) {
  struct Case {
    const char* what;
    std::vector<tArtShape> fe, game;
    bool chrome, glow, shadow, smoke, g128, shatter;
  } const cases[] = {
      {"all there", {{"chr0", 8, 8}, {"glw0", 32, 32}, {"shad", 8, 8}, {"smok", 8, 8}}, {{"g128", 8, 8}, {"shat", 8, 8}},
       true, true, true, true, true, true},
      {"no shadow, a 16 x 16 glow", {{"chr0", 8, 8}, {"glw0", 16, 16}, {"smok", 8, 8}}, {{"shat", 8, 8}},
       true, false, false, true, false, true},
      {"a 32 x 16 glow", {{"glw0", 32, 16}}, {}, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opening the stream truncates the file, so nothing of the previous case's pictures remains
    // behind a shorter one.
    Write("3dobj.fsh", ShapeFile(c.fe));
    Write("sfx.fsh", ShapeFile(c.game));
    Make();
    EXPECT_EQ(gVCarArt.chrome != nullptr, c.chrome);
    EXPECT_EQ(gVCarArt.glow != nullptr, c.glow);
    EXPECT_EQ(gVCarArt.shadow != nullptr, c.shadow);
    EXPECT_EQ(gVCarArt.smoke != nullptr, c.smoke);
    EXPECT_EQ(gVCarArt.g128 != nullptr, c.g128);
    EXPECT_EQ(gVCarArt.shatter != nullptr, c.shatter);
    VCar_FreeArt();
    EXPECT_EQ(gVCarArt.chrome, nullptr);
  }
  const std::string whole = ShapeFile({{"chr0", 8, 8}, {"glw0", 32, 32}, {"shad", 8, 8}, {"smok", 8, 8}});
  // The whole file has 4976 bytes and smok, the last picture, starts at 4704. Cuts at 10 and 30
  // fall in the header and directory, while the last two, 4876 and 4975, fall in its pixels. Smoke
  // is thus incomplete in every case, whereas earlier pictures may survive a late cut and are not
  // checked.
  for (size_t cut : {size_t{0}, size_t{10}, size_t{30}, whole.size() - 100, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    Write("3dobj.fsh", whole.substr(0, cut));
    // The cases above left this file behind; without it g128 and shatter must stay empty.
    std::filesystem::remove(env_.path("sfx.fsh"));
    Make();
    EXPECT_EQ(gVCarArt.g128, nullptr);
    EXPECT_EQ(gVCarArt.shatter, nullptr);
    // A picture whose pixels lie past the end is not taken.
    EXPECT_EQ(gVCarArt.smoke, nullptr);
    VCar_FreeArt();
  }
}

}  // namespace
