// Per-car effects: the effect-event queue, impacts, the skid sounds of the wheel pairs, the engine
// bay and the headlight beam's light set. The scene and track services are recorded by a fake
// services table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "cars/parts.h"
#include "physics/psimpart.h"
#include "track/frd.h"

namespace {

// The fakes below are free functions, so what they see lands in this one global. The calls keep
// their order, which lets a test ask for the first or last effect, and row is the surface the code
// under test will be told about.
struct Recorded {
  std::vector<std::string> calls;
  Cars_tSurfaceRow row{};
} gRec;

// The position arguments are ignored: a test picks the surface under the whole car by writing
// gRec.row before the call.
void Row(int32_t, int32_t, Cars_tSurfaceRow* out) { *out = gRec.row; }
void SprayFx(Cars_tCar*, const tVector3*, float) { gRec.calls.push_back("sprayFromEffect"); }
void SprayAt(int32_t kind, const tVector3*, const tVector3*, float) { gRec.calls.push_back("spray" + std::to_string(kind)); }
// Wheel number and effect kind are joined as in "wheel2:7". The strength is dropped here and in
// the other fakes, so tests can check which effect ran but not how strongly.
void Wheel(Cars_tCar*, int32_t w, int32_t kind, float) { gRec.calls.push_back("wheel" + std::to_string(w) + ":" + std::to_string(kind)); }
void Engine(Cars_tCar*, int32_t kind, float) { gRec.calls.push_back("engine" + std::to_string(kind)); }
void Fire(Cars_tCar*, const tVector3*) { gRec.calls.push_back("fire"); }
// Serves as both the light projection and the lighting option, so both are on unless a test
// changes the table.
int Yes() { return 1; }

class Effects : public ::testing::Test {
 protected:
  void SetUp() override {
    gRec = {};
    // The whole table is emptied before the fakes go in, so a service not named here, such as
    // beamBrightness, stays null until a test sets it.
    gCarEffectServices = {};
    gCarEffectServices.surfaceRow = Row;
    gCarEffectServices.sprayFromEffect = SprayFx;
    gCarEffectServices.sprayAtPoint = SprayAt;
    gCarEffectServices.wheelEffect = Wheel;
    gCarEffectServices.engineEffect = Engine;
    gCarEffectServices.fireAt = Fire;
    gCarEffectServices.lightProjection = Yes;
    gCarEffectServices.lightingOption = Yes;
    car_ = std::make_unique<Cars_tCar>();
    // An unrotated, upright car: y is up and z is forward. Tests that need a tilt or a scrape
    // change only axisUp or lowestClearance.
    car_->body.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    car_->body.axisUp = {0, 1, 0};
    car_->body.halfExtents = {0.9f, 0.6f, 2.2f};
    car_->body.inverseMass = 1.0f;
    car_->body.lowestClearance = 0.3f;
    // The engine bay effects need a surface under the car; with 0 here they record nothing.
    car_->surfaceUnder = 1;
  }
  // The services table is global and would otherwise carry these fakes into tests of other
  // fixtures.
  void TearDown() override { gCarEffectServices = {}; }
  // Copies one queued event as its six integers, so that a whole row compares at once. The first
  // is the event type, the fourth the sound and the fifth the intensity.
  std::vector<int32_t> Event(int32_t i) const { return {car_->events[i], car_->events[i] + 6}; }
  std::unique_ptr<Cars_tCar> car_;
};

// Intensity is stored as ten times its value in 16.16 fixed point, after clamping to 0..1. For
// example 0.123 gives 0.123 * 10 * 65536 = 80609.28, stored as 80609, while 3.0 stores the same as
// 1.0 and -1.0 stores 0.
TEST_F(Effects, EventsCarryTheirIntensityAsFixedPointClampedToTen) {
  struct Case {
    float intensity;
    int32_t stored;
  } cases[] = {{0.0f, 0}, {0.5f, 5 * 65536}, {0.123f, 80609}, {1.0f, 10 * 65536}, {3.0f, 10 * 65536}, {-1.0f, 0}};
  for (const Case& c : cases) {
    car_->eventCount = 0;
    Cars_AddEffectEvent(car_.get(), 1, 71, 6, 9, c.intensity);
    ASSERT_EQ(car_->eventCount, 1);
    EXPECT_EQ(Event(0), (std::vector<int32_t>{1, 71, 6, 9, c.stored, 0})) << c.intensity;
  }
}

TEST_F(Effects, TheNinthEventIsDroppedButThePairStillCountsAsSounding) {
  // Fills the queue, giving each event its own sound number, so the last entry can be recognised
  // afterwards as the original and not one written over by the skid.
  for (int i = 0; i < kCarEventsMax; ++i) Cars_AddEffectEvent(car_.get(), 1, 71, 6, i + 1, 0.1f);
  car_->wheelSound[2] = 7;
  car_->wheelSlide[2] = 0.5f;
  Cars_SkidSounds(car_.get());
  EXPECT_EQ(car_->eventCount, kCarEventsMax);
  EXPECT_EQ(car_->events[kCarEventsMax - 1][3], kCarEventsMax);
  // The rear pair is marked although its start event found no room. Without the mark no stop would
  // follow, since the stop is sent from this flag.
  EXPECT_EQ(car_->skidFlags[1], 1);
  // Next tick, silent: the stop is sent because the pair was marked.
  car_->eventCount = 0;
  car_->wheelSound[2] = 0;
  Cars_SkidSounds(car_.get());
  ASSERT_EQ(car_->eventCount, 1);
  // Type 5 stops the rear pair, with the same 3 and 21 in the next two fields as the rear pair's
  // start events.
  EXPECT_EQ(Event(0), (std::vector<int32_t>{5, 3, 21, 0, 0, 0}));
  EXPECT_EQ(car_->skidFlags[1], 0);
}

// A silent wheel's slide is ignored: in the third case the front right slides at 0.9, but only the
// left sounds, so the event takes sound 3 at 0.5. A lone front wheel still gives type 2, whereas a
// lone rear wheel gives type 4.
TEST_F(Effects, SkidSoundsOfThePairs) {
  struct Case {
    uint8_t sound[4];
    float slide[4];
    std::vector<std::vector<int32_t>> events;
  } cases[] = {
      // Both fronts: the larger slide's sound, the right one on a tie.
      {{3, 4, 0, 0}, {0.2f, 0.6f, 0, 0}, {{2, 2, 21, 4, 6 * 65536 - 26, 0}}},
      {{3, 4, 0, 0}, {0.5f, 0.5f, 0, 0}, {{2, 2, 21, 4, 5 * 65536, 0}}},
      {{3, 0, 0, 0}, {0.5f, 0.9f, 0, 0}, {{2, 2, 21, 3, 5 * 65536, 0}}},
      // Rear: both gives a type-2 event (wheel 2 on a tie), one a type-4 event.
      {{0, 0, 5, 6}, {0, 0, 0.5f, 0.5f}, {{2, 3, 21, 5, 5 * 65536, 0}}},
      {{0, 0, 5, 6}, {0, 0, 0.25f, 0.5f}, {{2, 3, 21, 6, 5 * 65536, 0}}},
      {{0, 0, 0, 6}, {0, 0, 0, 0.25f}, {{4, 3, 21, 6, 163840, 0}}},
      {{0, 0, 5, 0}, {0, 0, 1.0f, 0}, {{4, 3, 21, 5, 10 * 65536, 0}}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    car_->eventCount = 0;
    for (int w = 0; w < 4; ++w) car_->wheelSound[w] = c.sound[w], car_->wheelSlide[w] = c.slide[w];
    // Marks left by the previous case would queue stop events for pairs that are silent in this
    // one and upset the count.
    car_->skidFlags[0] = car_->skidFlags[1] = 0;
    Cars_SkidSounds(car_.get());
    ASSERT_EQ(car_->eventCount, static_cast<int32_t>(c.events.size()));
    for (size_t i = 0; i < c.events.size(); ++i) {
      std::vector<int32_t> e = Event(static_cast<int32_t>(i));
      // The slide's fixed-point value within rounding of the float product.
      EXPECT_NEAR(e[4], c.events[i][4], 32);
      // The intensity has been checked with its tolerance, so the expected value is put in its
      // place and the remaining five fields can be compared exactly.
      e[4] = c.events[i][4];
      EXPECT_EQ(e, c.events[i]);
    }
  }
}

// Flags 0, 1 and 2 belong to the front pair, the rear pair and the body slide. The rear is left
// unmarked here, so just two stops are expected.
TEST_F(Effects, StoppingTheWheelsSendsEachSoundingPairsStop) {
  car_->skidFlags[0] = car_->skidFlags[2] = 1;
  car_->wheelSound[1] = 4;
  Cars_StopWheelSounds(car_.get());
  ASSERT_EQ(car_->eventCount, 2);
  // These stops carry 1 in the sound field, unlike the 0 in the stop that Cars_SkidSounds sends.
  EXPECT_EQ(Event(0), (std::vector<int32_t>{3, 2, 21, 1, 0, 0}));
  EXPECT_EQ(Event(1), (std::vector<int32_t>{5, 3, 6, 1, 0, 0}));
  EXPECT_EQ(car_->skidFlags[0] + car_->skidFlags[1] + car_->skidFlags[2], 0);
  // The wheel's sound is cleared along with the flags, because a sound left set would start the
  // pair again at the next Cars_SkidSounds.
  EXPECT_EQ(car_->wheelSound[1], 0);
}

// Kinds 1 and 2 take the slide sound of the surface row. Kind 3 chooses by its detail, with 23 for
// detail 0, and kind 4 has the fixed sound 6.
TEST_F(Effects, ImpactSoundsByKind) {
  gRec.row.slideSound = 31;
  struct Case {
    int32_t kind, detail;
    int32_t sound;  // 0: none
  } cases[] = {{1, 0, 31}, {2, 0, 31}, {3, 3, 42}, {3, 5, 43}, {3, 0, 23}, {5, 24, 24}, {4, 0, 6}};
  for (const Case& c : cases) {
    car_->eventCount = 0;
    car_->body.collisionNotice = {};
    car_->body.collisionNotice.kind = c.kind;
    car_->body.collisionNotice.detail = c.detail;
    car_->body.collisionNotice.strength = 20.0f;  // impact speed 20: i = 0.5
    Cars_ImpactEffects(car_.get());
    // The impact's own event comes first; later steps may queue more behind it, so the count is
    // only a lower bound.
    ASSERT_GE(car_->eventCount, 1) << c.kind;
    const int32_t i10 = c.kind == 4 ? 10 : 5;  // another body doubles it
    EXPECT_EQ(Event(0), (std::vector<int32_t>{1, 71, 6, c.sound, i10 * 65536, 0})) << c.kind << "/" << c.detail;
  }
}

TEST_F(Effects, AnUnknownImpactKindSkipsTheTouchAndSlideSteps) {
  // Fast and scraping along the ground, with a hard hit: every later step would add something.
  car_->body.horizontalSpeed = 20.0f;
  car_->body.lowestClearance = 0.1f;
  car_->body.axisUp = {0, 0.5f, 0};
  car_->skidFlags[2] = 1;
  car_->body.collisionNotice.strength = 20.0f;
  car_->body.collisionNotice.frictionState = 2;
  car_->body.collisionNotice.kind = 9;
  Cars_ImpactEffects(car_.get());
  EXPECT_EQ(car_->eventCount, 0);
  EXPECT_TRUE(gRec.calls.empty());
  // The mark set above survives, which shows that the body slide step neither ran nor sent its
  // stop.
  EXPECT_EQ(car_->skidFlags[2], 1);
  // A known kind runs them: the body slide sounds.
  car_->body.collisionNotice.kind = 3;
  Cars_ImpactEffects(car_.get());
  EXPECT_EQ(car_->events[car_->eventCount - 1][0], 4);
  EXPECT_EQ(car_->skidFlags[2], 1);
  // A weak hit of an unknown kind is no impact at all: the later steps run.
  car_->eventCount = 0;
  car_->body.collisionNotice.kind = 9;
  // The same kind at strength 20 counted as an impact and ended the function early; at 2 it falls
  // below the impact threshold, and the scraping set up above sounds again.
  car_->body.collisionNotice.strength = 2.0f;
  Cars_ImpactEffects(car_.get());
  EXPECT_GT(car_->eventCount, 0);
}

// An unknown kind cuts short the impact step alone. The steering angle, the nitrous and the engine
// effect prove that the rest of the update still ran.
TEST_F(Effects, TheUpdateRunsTheOtherStepsAfterAnUnknownImpact) {
  car_->active = 1;
  car_->present = 1;
  car_->body.collisionNotice.kind = 9;
  car_->body.collisionNotice.strength = 50.0f;
  car_->carFlags = kCarPerson;
  car_->wheel[0].steer = car_->wheel[1].steer = 0.1f;
  car_->nitrousOn = 1;
  // On a road polygon: a car standing off the road would be put back first.
  const tRoadPoly poly{};
  car_->body.roadPos.poly = &poly;
  car_->body.surfaceKind = 1;
  Cars_UpdateCar(car_.get());
  EXPECT_FLOAT_EQ(car_->steerAngle, 0.1f);
  // The update uses up the nitrous flag, leaving engine effect 21 as its trace.
  EXPECT_EQ(car_->nitrousOn, 0);
  EXPECT_NE(std::find(gRec.calls.begin(), gRec.calls.end(), "engine21"), gRec.calls.end());
}

TEST_F(Effects, EngineBaySteamSmokeAndFire) {
  tCarParams params{};
  params.idleRpm = 1000;
  params.redlineRpm = 7000;
  car_->params = &params;
  // At idle the rev measure l is 1; it falls to 0 at the redline.
  car_->engine.rpm = 1000;
  car_->engine.tempGauge = 0.9f;
  car_->status.coolantLeak = 0.2f;
  Cars_EngineBayEffects(car_.get());
  EXPECT_EQ(gRec.calls, std::vector<std::string>{"engine15"});
  EXPECT_EQ(car_->fxFlags & 0x20, 0x20u);
  // A wrecked hot engine that lost its oil burns.
  gRec.calls.clear();
  car_->engine.tempGauge = 1.0f;
  car_->status.oilLost = 1.0f;
  car_->status.slotDamage[17] = car_->status.slotDamage[18] = 1.0f;
  car_->status.slotDamage[21] = 0.5f;
  Cars_EngineBayEffects(car_.get());
  ASSERT_FALSE(gRec.calls.empty());
  EXPECT_EQ(gRec.calls[0], "fire");
  EXPECT_EQ(car_->fxFlags & 0x140, 0x140u);
  // The bottom end's smoke is the last that holds, at idle (l = 1).
  EXPECT_EQ(gRec.calls.back(), "engine18");
  // Nothing at all off the surface.
  gRec.calls.clear();
  car_->surfaceUnder = 0;
  Cars_EngineBayEffects(car_.get());
  EXPECT_TRUE(gRec.calls.empty());
  // The mask covers the low seven bits, so bit 0x100 from the fire step is not checked here.
  EXPECT_EQ(car_->fxFlags & 0x7F, 0u);
}

// The flame value is 1 - l, the share of the way from idle to redline: (5800 - 1000) / 6000 = 0.8.
// At 2000 rpm it is about 0.17, under the 0.2 limit, and gives 0. At 6500 it would be about 0.92,
// but without the tips it stays 0.
TEST_F(Effects, ExhaustFlamesOnlyWithFlameTipsHighInTheRevs) {
  tCarParams params{};
  params.idleRpm = 1000;
  params.redlineRpm = 7000;
  params.tipsVal3 = 1;
  car_->params = &params;
  car_->engine.rpm = 5800;  // 1 - l = 0.8
  Cars_EngineBayEffects(car_.get());
  EXPECT_NEAR(car_->flameValue, 0.8f, 1e-5f);
  car_->engine.rpm = 2000;  // 1 - l below 0.2
  Cars_EngineBayEffects(car_.get());
  EXPECT_EQ(car_->flameValue, 0.0f);
  params.tipsVal3 = 0;
  car_->engine.rpm = 6500;
  Cars_EngineBayEffects(car_.get());
  EXPECT_EQ(car_->flameValue, 0.0f);
}

class Beam : public Effects {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since it creates the car that receives the parts.
    Effects::SetUp();
    parts_ = std::make_unique<Parts_tCar>();
    car_->parts = parts_.get();
  }
  // Appends a lamp. Its index in lights is also its index in mDamageLive, so the order of the
  // calls decides which lamp a broken index means. Negative x is the left side.
  void Lamp(char kind, float x) {
    R3dCar_tLight& l = car_->lights[car_->lightCount++];
    l = {};
    l.kind = kind;
    l.position = {x, 0, 2};
  }
  std::unique_ptr<Parts_tCar> parts_;
};

TEST_F(Beam, LampsOffGiveNoBeam) {
  Lamp('H', -0.7f);
  Lamp('H', 0.7f);
  car_->lightMode = 0;
  Cars_UpdateViewFrame(car_.get());
  EXPECT_EQ(car_->headlightView.lightSet, 0);
  EXPECT_EQ(car_->headlightView.beam, nullptr);
}

// Set 1 means both sides are lit, set 2 a single side named by side (0 left, 1 right), and set 0
// no beam.
TEST_F(Beam, TheUnbrokenHeadLampsChooseTheLightSet) {
  struct Case {
    std::vector<std::pair<char, float>> lamps;
    std::vector<int> broken;
    int32_t mode;
    int32_t set, side;
  } cases[] = {
      {{{'H', -0.7f}, {'H', 0.7f}}, {}, 1, 1, 0},
      {{{'H', -0.7f}, {'H', 0.7f}}, {0}, 1, 2, 1},  // only the right one left
      {{{'H', -0.7f}, {'H', 0.7f}}, {1}, 1, 2, 0},
      {{{'H', -0.7f}, {'H', 0.7f}}, {0, 1}, 2, 0, 0},
      // High-beam lamps count on full beam only.
      {{{'H', -0.7f}, {'H', 0.7f}, {'I', 0.5f}}, {0, 1}, 2, 2, 1},
      {{{'H', -0.7f}, {'H', 0.7f}, {'I', 0.5f}}, {0, 1}, 1, 0, 0},
      // Other lamps never light the road.
      {{{'T', -0.7f}, {'B', 0.7f}}, {}, 2, 0, 0},
  };
  for (const Case& c : cases) {
    car_->lightCount = 0;
    for (auto [k, x] : c.lamps) Lamp(k, x);
    // The cases share one car, so damage from the previous case has to be cleared before this
    // one's lamps are broken.
    std::fill(std::begin(parts_->mDamageLive), std::end(parts_->mDamageLive), 0);
    for (int b : c.broken) parts_->mDamageLive[b] = 1;
    car_->lightMode = c.mode;
    Cars_UpdateViewFrame(car_.get());
    EXPECT_EQ(car_->headlightView.lightSet, c.set) << c.lamps.size() << " broken " << c.broken.size() << " mode " << c.mode;
    // With no beam the side has no meaning, so the 0 listed for those cases is not compared.
    if (c.set) {
      EXPECT_EQ(car_->headlightView.side, c.side);
      EXPECT_EQ(car_->headlightView.beam, &car_->headlightView.projector);
    }
  }
}

TEST_F(Beam, FullAndDippedBeamsReachAsFarAsTheirOptionSays) {
  Lamp('H', -0.7f);
  Lamp('H', 0.7f);
  // The brightness byte is repeated in all four bytes of the colour, so 0xE0 becomes 0xE0E0E0E0.
  gCarEffectServices.beamBrightness = [](int32_t full) -> uint8_t { return full ? 0xE0 : 0xB0; };
  car_->lightMode = 2;
  Cars_UpdateViewFrame(car_.get());
  EXPECT_EQ(car_->headlightView.nearDistance, 20.0f);
  EXPECT_EQ(car_->headlightView.farDistance, 60.0f);
  EXPECT_EQ(car_->headlightView.colour, 0xE0E0E0E0u);
  car_->lightMode = 1;
  Cars_UpdateViewFrame(car_.get());
  EXPECT_EQ(car_->headlightView.farDistance, 40.0f);
  EXPECT_EQ(car_->headlightView.colour, 0xB0B0B0B0u);
  // Without the lighting option the beam is still built, but its colour is full white and the
  // brightness service, though still set, has no effect.
  gCarEffectServices.lightingOption = nullptr;
  Cars_UpdateViewFrame(car_.get());
  EXPECT_EQ(car_->headlightView.nearDistance, 20.0f);
  EXPECT_EQ(car_->headlightView.colour, 0xFFFFFFFFu);
  // The beam dips below the car's forward axis, and its transpose turns it back.
  const tMatrix3& m = car_->headlightView.matrix;
  const tMatrix3& t = car_->headlightView.transpose;
  EXPECT_NE(m.m[2][1], 0.0f);
  EXPECT_FLOAT_EQ(m.m[2][1], t.m[1][2]);
}

}  // namespace
