// The figures' pool and their reactions to cars: threats that build up or run at once, hidden
// figures, one figure per spot, the appearance draw, the sound choices and events, and the pool's
// end.
#include <cmath>
#include <random>

#include "audio/audioclc.h"
#include "platform/math.h"
#include "shell/sim.h"
#include "track/bamdef.h"
#include "track/figures_env.h"
#include "track/sceneanim_local.h"

namespace figuretest {
namespace {

const char* kWalker =
    "SEGMENT walk 0 3\n"
    "LOOPSEGMENTFOREVER walk\n"
    "SEQUENCE RUN\nLOOPSEGMENTFOREVER walk\n"
    "SEQUENCE WALKAWAY\nLOOPSEGMENTFOREVER walk\n"
    "SEQUENCE IDLE\nLOOPSEGMENTFOREVER walk\n";

TEST_F(Figures, AThreatBuildsUpOnePassAtATimeAndTurnsUrgentWithinTwoSeconds) {
  // Updated on its own, and by the race task's pass over the pool (which gathers the cars once a
  // pass): the car is seen where it stands at every pass either way.
  for (const bool task : {false, true}) {
    SCOPED_TRACE(task ? "race task" : "alone");
    SceneAnim_ClearAll();
    SceneAnim_SetDrivenCars(nullptr, nullptr);
    cars_.clear();
    drivenCount_ = 0;
    gRaceCars = {};
    SceneAnim_SetDrivenCars(driven_, &drivenCount_);
    [&] {
      AnimFigure* f = Place(Define("walker.def", kWalker), {0.0f, 0.0f, 100.0f});
      ASSERT_NE(f, nullptr);
      auto Pass = [this, task](AnimFigure* f) {
        if (!task) return this->Pass(f);
        gRaceTicks = (gRaceTicks + 4) & ~3;
        SceneAnim_UpdateAll();
      };
      // 60 units away, coming straight at the figure at 20 units a second: 3 s away.
      Cars_tCar* car = AddCar({0.0f, 0.0f, 40.0f}, {0.0f, 0.0f, 20.0f});
      int passes = 0;
      while (100.0f - car->body.position.z >= 40.0f) {
        Pass(f);
        ++passes;
        ASSERT_EQ(f->tag, kBamMain) << "not urgent at " << 100.0f - car->body.position.z;
        ASSERT_EQ(f->counter, passes);
        car->body.position.z += 20.0f / 16.0f;  // a behaviour pass is 1/16 s
      }
      EXPECT_EQ(passes, 17) << "60 units down to 40 in steps of 1.25";
      Pass(f);
      EXPECT_EQ(f->tag, kBamRun) << "urgent once closer than 40 units";
      EXPECT_EQ(f->counter, 128);
      // It runs straight away from the car, six units, facing where it goes.
      EXPECT_FLOAT_EQ(f->moveTarget.z - f->moveStart.z, 6.0f);
      EXPECT_FLOAT_EQ(f->moveTarget.x, f->moveStart.x);
    }();
  }
}

TEST_F(Figures, ACarAsideOrGoingAwayIsNoThreat) {
  AnimFigure* f = Place(Define("walker.def", kWalker), {0.0f, 0.0f, 100.0f});
  AddCar({3.0f, 0.0f, 40.0f}, {0.0f, 0.0f, 20.0f});   // passes 3 units to the side
  AddCar({0.0f, 0.0f, 40.0f}, {0.0f, 0.0f, -20.0f});  // drives away
  AddCar({0.0f, 0.0f, 95.0f}, {0.0f, 0.0f, 0.0f});    // stands
  f->counter = 5;
  Pass(f);
  EXPECT_EQ(f->tag, kBamMain);
  EXPECT_EQ(f->counter, 4) << "without a threat the counter counts down";
}

TEST_F(Figures, WithoutAWalkAwaySequenceTheFigureRunsAtTheFirstThreat) {
  AnimFigure* f = Place(Define("runner.def",
                               "SEGMENT walk 0 3\nLOOPSEGMENTFOREVER walk\n"
                               "SEQUENCE RUN\nLOOPSEGMENTFOREVER walk\n"),
                        {0.0f, 0.0f, 100.0f});
  AddCar({0.0f, 0.0f, 40.0f}, {0.0f, 0.0f, 20.0f});
  Pass(f);
  EXPECT_EQ(f->tag, kBamRun);
}

TEST_F(Figures, AHiddenFigureKeepsItsTimeAndTheOthersTick) {
  tBamDef* def = Define("walker.def", kWalker);
  AnimFigure* shown = Place(def, {0.0f, 0.0f, 10.0f});
  AnimFigure* hidden = Place(def, {0.0f, 0.0f, 20.0f});
  ASSERT_NE(hidden, nullptr);
  hidden->hidden = 1;
  hidden->time = 0.5f;
  for (int i = 0; i < 8; ++i) SceneAnim_UpdateAll();
  EXPECT_FLOAT_EQ(hidden->time, 0.5f);
  EXPECT_FLOAT_EQ(shown->time, 8.0f / 64.0f);
}

TEST_F(Figures, OneFigurePerDefinitionSpotAndHeading) {
  tBamDef* def = Define("walker.def", kWalker);
  EXPECT_NE(Place(def, {1.0f, 0.0f, 10.0f}, 0.25f), nullptr);
  EXPECT_EQ(Place(def, {1.0f, 0.0f, 10.0f}, 0.25f), nullptr);
  EXPECT_EQ(SceneAnim_FigureCount(), 1);
  EXPECT_NE(Place(def, {1.0f, 0.0f, 10.0f}, 0.5f), nullptr) << "another heading is another figure";
  EXPECT_NE(Place(def, {1.0f, 0.0f, 11.0f}, 0.25f), nullptr) << "another spot is another figure";
  const tVector3 anywhere{2.0f, 0.0f, 2.0f};
  EXPECT_EQ(SceneAnim_CreateFigure(nullptr, &anywhere, 0.0f, 0, 0, 0, nullptr, 0.25f, 0), nullptr) << "no definition";
  // A removed figure's slot is taken again first.
  SceneAnim_Figure(0)->Remove();
  AnimFigure* again = Place(def, {5.0f, 0.0f, 10.0f});
  EXPECT_EQ(again, SceneAnim_Figure(0));
}

TEST_F(Figures, AppearanceZeroIsAlwaysHiddenAndOneNever) {
  struct Case {
    const char* probability;
    uint32_t draw;
    int hidden;
  } cases[] = {{"0.0", 0, 1}, {"0.0", 0xFFFF, 1}, {"1.0", 0, 0}, {"1.0", 0xFFFF, 0},
               {"0.5", 0x7FFF, 0}, {"0.5", 0x8000, 1}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.probability) + " " + std::to_string(c.draw));
    tBamDef* def = Define("a" + std::to_string(n) + ".def", std::string("RANDOMIZEAPPEARANCE ") + c.probability + "\n" + kWalker);
    ASSERT_NE(def, nullptr);
    gPlatformDraw = c.draw;
    const tVector3 at{0.0f, 0.0f, static_cast<float>(++n)};
    AnimFigure* f = SceneAnim_CreateFigure(def, &at, 0.0f, 0, 0xFFFFFF, 0, nullptr, 0.25f, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->hidden, c.hidden);
    // A protected figure (the flag girls) never draws.
    const tVector3 beside{1.0f, 0.0f, at.z};
    EXPECT_EQ(SceneAnim_CreateFigure(def, &beside, 0.0f, 1, 0xFFFFFF, 0, nullptr, 0.25f, 0)->hidden, 0);
  }
}

TEST_F(Figures, SoundChoicesFromBaseAndRange) {
  struct Case {
    int32_t range;
    int draw;
    int32_t expected;
  } cases[] = {
      {0, 7, 100},  {1, 7, 100},  {5, 7, 102},   {10, 13, 103},
      {23, 19, 103},    // 19 mod 1000 <= 20: the units
      {23, 998, 102},   // else base + draw mod 3
      {20, 999, 100},   // a whole multiple of 10 leaves no units: the base
      {30, 10, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    gGeneralDraws = {c.draw};
    EXPECT_EQ(SceneAnim_ChooseSound(100, c.range), c.expected);
  }
}

TEST_F(Figures, StepSoundsAndScreamsAreWorldSoundEvents) {
  AudioClc_ClearWorldSounds();
  AnimFigure* f = Place(Define("loud.def",
                               "FEMALE\nSEGMENT walk 0 3\nSOUND step 200\nSOUNDRANGE scream 210 4\n"
                               "PLAYSOUNDLOOP step\nLOOPSEGMENTFOREVER walk\n"
                               "SEQUENCE DIVELEFT\nPLAYSOUND scream\nPLAYSEGMENT walk\n"
                               "SEQUENCE DIVERIGHT\nPLAYSEGMENT walk\n"),
                        {0.0f, 0.0f, 100.0f});
  gRaceTicks = 1;  // no behaviour pass
  f->Update();
  ASSERT_EQ(AudioClc_WorldSoundCount(), 1);
  const AudioClc_tWorldSound loop = AudioClc_WorldSound(0);
  EXPECT_EQ(loop.kind, 8);
  EXPECT_EQ(loop.sample, 200);
  EXPECT_EQ(loop.eventId, f->emitter * 65536);
  EXPECT_GT(f->emitter, 0);
  EXPECT_FLOAT_EQ(loop.range, 25.0f);
  EXPECT_FLOAT_EQ(loop.position.z, 100.0f);
  f->Update();
  EXPECT_EQ(AudioClc_WorldSoundCount(), 2) << "the sustained sound is renewed";
  EXPECT_EQ(AudioClc_WorldSound(1).eventId, loop.eventId);

  // A car about to hit her: she dives and screams (sample 20 + r mod 7 for a woman).
  AudioClc_ClearWorldSounds();
  gPlatformDraw = 12;
  AddCar({0.0f, 0.0f, 98.0f}, {0.0f, 0.0f, 20.0f});
  Pass(f);
  EXPECT_TRUE(f->tag == kBamDiveLeft || f->tag == kBamDiveRight) << f->tag;
  ASSERT_GE(AudioClc_WorldSoundCount(), 1);
  const AudioClc_tWorldSound scream = AudioClc_WorldSound(AudioClc_WorldSoundCount() - 1);
  EXPECT_EQ(scream.kind, 7);
  EXPECT_EQ(scream.eventId, 0);
  EXPECT_EQ(scream.sample, 20 + 12 % 7);
  // The dive goes sideways, seven units, away from the car's line.
  EXPECT_FLOAT_EQ(std::fabs(f->moveTarget.x - f->moveStart.x), 7.0f);
  EXPECT_FLOAT_EQ(f->moveTarget.z, f->moveStart.z);
}

TEST_F(Figures, TheCarSieveLeavesOutOnlyCarsTheExactTestsWouldRefuse) {
  // One to twelve cars at a time placed on the edges of the threat and dive tests (1.5 s and 4.5 s
  // ahead, 0.3 s and 1.1 s, 3 and 20 units, 1.5 units off the line of travel, each a few float
  // steps either side), one pass with the sieve and one with every car tested exactly: the figure
  // must end the pass alike.
  tBamDef* def = Define("diver.def",
                        "SEGMENT walk 0 3\nLOOPSEGMENTFOREVER walk\n"
                        "SEQUENCE RUN\nLOOPSEGMENTFOREVER walk\n"
                        "SEQUENCE WALKAWAY\nLOOPSEGMENTFOREVER walk\n"
                        "SEQUENCE IDLE\nLOOPSEGMENTFOREVER walk\n"
                        "SEQUENCE DIVELEFT\nPLAYSEGMENT walk\n"
                        "SEQUENCE DIVERIGHT\nPLAYSEGMENT walk\n");
  std::mt19937 random(97);
  auto uniform = [&random](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  const float ahead[] = {1.5f, 4.5f, 0.3f, 1.1f, 2.0f};
  const float jitter[] = {0.0f, 1e-7f, -1e-7f, 6e-7f, -6e-7f, 1e-3f, -1e-3f};
  const tVector3 at{0.0f, 0.0f, 100.0f};
  struct Car {
    tVector3 position, velocity;
  };
  int reacted = 0;
  for (int scenario = 0; scenario < 400; ++scenario) {
    std::vector<Car> cars;
    const int count = scenario % 2 ? 1 + static_cast<int>(random() % 3) : 1 + static_cast<int>(random() % kCarsMax);
    for (int k = 0; k < count; ++k) {
      const float angle = uniform(0.0f, 6.2831853f), speed = random() % 8 == 0 ? 0.0f : uniform(0.5f, 40.0f);
      const tVector3 along{std::cos(angle), 0.0f, std::sin(angle)}, side{-along.z, 0.0f, along.x};
      float behind = ahead[random() % 5] * speed * (1.0f + jitter[random() % 7]);
      if (random() % 4 == 0) behind = (random() % 2 ? 3.0f : 20.0f) * (1.0f + jitter[random() % 7]);
      const float off = random() % 2 ? 1.5f * (1.0f + jitter[random() % 7]) : uniform(0.0f, 3.0f);
      cars.push_back({{at.x - along.x * behind + side.x * off, uniform(-0.5f, 0.5f), at.z - along.z * behind + side.z * off},
                      {along.x * speed, 0.0f, along.z * speed}});
    }
    const bool idle = scenario % 4 >= 2;
    AnimFigure ends[2];
    for (const bool whole : {false, true}) {
      SceneAnim_ClearAll();
      cars_.clear();
      drivenCount_ = 0;
      gRaceCars = {};
      for (const Car& c : cars) AddCar(c.position, c.velocity);
      BamDef_Load("diver.def");  // the figure holds the definition once; the clearing lets it go
      AnimFigure* f = Place(def, at);
      ASSERT_NE(f, nullptr);
      if (idle) f->SwitchTo(kBamIdle, 0.0f);
      sceneanim::gSieveOff = whole;
      Pass(f);
      sceneanim::gSieveOff = false;
      ends[whole ? 1 : 0] = *f;
    }
    const AnimFigure &a = ends[0], &b = ends[1];
    EXPECT_EQ(a.tag, b.tag) << scenario;
    EXPECT_EQ(a.counter, b.counter) << scenario;
    EXPECT_EQ(a.heading, b.heading) << scenario;
    EXPECT_EQ(a.moveTarget.x, b.moveTarget.x) << scenario;
    EXPECT_EQ(a.moveTarget.z, b.moveTarget.z) << scenario;
    reacted += b.tag != (idle ? kBamIdle : kBamMain) ? 1 : 0;
  }
  // The edges were met: many figures ran or dived, many did not.
  EXPECT_GT(reacted, 40);
  EXPECT_LT(reacted, 360);
}

TEST_F(Figures, The1025thFigureIsRefusedAndTheFirst1024Stand) {
  tBamDef* def = Define("walker.def", kWalker);
  for (int i = 0; i < kSceneAnimPoolSize; ++i) {
    const tVector3 at{0.0f, 0.0f, static_cast<float>(i)};
    BamDef_Load("walker.def");  // each figure holds the definition once
    ASSERT_NE(SceneAnim_CreateFigure(def, &at, 0.0f, 1, 0, 0, nullptr, 0.25f, 0), nullptr) << i;
  }
  const tVector3 at{1.0f, 0.0f, 0.0f};
  EXPECT_EQ(SceneAnim_CreateFigure(def, &at, 0.0f, 1, 0, 0, nullptr, 0.25f, 0), nullptr);
  EXPECT_EQ(SceneAnim_FigureCount(), kSceneAnimPoolSize);
  EXPECT_EQ(SceneAnim_Figure(kSceneAnimPoolSize), nullptr);
}

TEST_F(Figures, RaceStartPutsEveryFigureBackToItsFirstSequence) {
  AnimFigure* f = Place(Define("walker.def", kWalker), {0.0f, 0.0f, 100.0f});
  AnimFigure* follower = Place(Define("follower.def", std::string("FOLLOWPATH\n") + kWalker), {0.0f, 0.0f, 50.0f});
  f->SwitchTo(kBamRun, 0.4f);
  f->counter = 99;
  f->flags = 3;
  SceneAnim_RaceStart();
  EXPECT_EQ(f->tag, kBamMain);
  EXPECT_EQ(f->counter, 0);
  EXPECT_EQ(f->flags, 0);
  EXPECT_EQ(follower->tag, kBamIdle) << "a path follower without a path stands idle";
}

TEST_F(Figures, RestartKeepsARunningMainSequenceUnlessToldAndIdlesAPathlessFollower) {
  tBamDef* walker = Define("walker.def", kWalker);
  tBamDef* follower = Define("follower.def", std::string("FOLLOWPATH\n") + kWalker);
  const struct Case {
    bool follows;
    int32_t tag, withIdle, wantTag;
    bool reset;
  } cases[] = {
      {false, kBamMain, 0, kBamMain, false},  // nothing to do
      {false, kBamRun, 0, kBamMain, true},    {false, kBamMain, 1, kBamMain, true},
      {true, kBamRun, 0, kBamMain, true},     {true, kBamRun, 1, kBamIdle, true},
  };
  float z = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.follows) + " " + std::to_string(c.tag) + " " + std::to_string(c.withIdle));
    AnimFigure* f = Place(c.follows ? follower : walker, {0.0f, 0.0f, z += 1.0f});
    ASSERT_NE(f, nullptr);
    if (c.tag != kBamMain) f->SwitchTo(c.tag, 0.4f);
    f->time = 0.75f;
    f->counter = 9;
    f->flags = 2;
    f->Restart(c.withIdle);
    EXPECT_EQ(f->tag, c.wantTag);
    EXPECT_EQ(f->counter, c.reset ? 0 : 9);
    EXPECT_EQ(f->flags, c.reset ? 0 : 2);
    EXPECT_FLOAT_EQ(f->time, c.reset ? 0.0f : 0.75f);
  }
}

TEST_F(Figures, AFollowerRestartsAtHomeOnceEveryCarIsFarAndAReusedSlotStartsOnMain) {
  AnimFigure* f = Place(Define("far.def", std::string("FOLLOWPATH\nRESTARTATDISTANCE 40\n") + kWalker),
                        {0.0f, 0.0f, 100.0f});
  ASSERT_NE(f, nullptr);
  f->SwitchTo(kBamRun, 0.4f);
  f->counter = 100;
  const tVector3 away{2.0f, 0.0f, 104.0f};
  f->SetPosition(&away);
  Cars_tCar* car = AddCar({0.0f, 0.0f, 70.0f}, {0.0f, 0.0f, 0.0f});
  Pass(f);
  EXPECT_EQ(f->tag, kBamRun) << "a car 30 units away holds it";
  car->body.position.z = 50.0f;
  Pass(f);
  EXPECT_EQ(f->tag, kBamIdle) << "back home, and without a path it stands idle";
  EXPECT_EQ(f->counter, 0);
  EXPECT_FLOAT_EQ(f->position.x, 0.0f);
  EXPECT_FLOAT_EQ(f->position.z, 100.0f);

  // The slot taken again by another figure: whatever the last one did, the new one starts on MAIN.
  f->SwitchTo(kBamRun, 0.4f);
  f->counter = 50;
  f->Remove();
  AnimFigure* again = Place(Define("walker.def", kWalker), {0.0f, 0.0f, 10.0f});
  ASSERT_EQ(again, f);
  EXPECT_EQ(again->tag, kBamMain);
  EXPECT_EQ(again->counter, 0);
}

}  // namespace
}  // namespace figuretest
