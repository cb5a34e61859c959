// The knock-over objects on a flat strip, with the real object physics and collision behind them
// and fakes of the particle system and the sound sink: their set-up from a description, the
// behaviours' thresholds, resting and waking, and the effects' particles and sounds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audioclc.h"
#include "cars/cars.h"
#include "commlib/bytes.h"
#include "physics/newton.h"
#include "physics/psimsuspension.h"
#include "race/sim.h"
#include "render/camera.h"
#include "render/particle.h"
#include "render/view.h"
#include "track/boom.h"
#include "track/bwdraw.h"
#include "track/bworld.h"
#include "track/cars.h"
#include "track/interim.h"

namespace {

// ---- Fakes: particles are counted (and refused once `left` runs out); sounds are recorded ----
struct FakeFx {
  int particles = 0;
  int left = 1 << 30;
  std::vector<int32_t> kinds;  // the template of each particle asked for
  std::vector<AudioClc_tWorldSound> sounds;
  tParticleType types[25] = {};
  tParticle particle = {};
} gFake;

tParticle* FakeAdd(tParticleType* type, const tVector3*, float, const tVector3*, const tVector3*, const tVector3*, int) {
  if (gFake.left <= 0) return nullptr;
  --gFake.left;
  ++gFake.particles;
  gFake.kinds.push_back(static_cast<int32_t>(type - gFake.types));
  return &gFake.particle;
}
tParticleType* FakeKind(int32_t kind) { return kind >= 1 && kind <= 24 ? &gFake.types[kind] : nullptr; }
void FakeSound(const AudioClc_tWorldSound* e) { gFake.sounds.push_back(*e); }
int32_t gNextId = 100;
int32_t FakeEventId() { return gNextId++; }

void PutF(uint8_t* d, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  commlib::StoreLE32(d, bits);
}

struct Desc {
  tVector3 position = {0.0f, 0.5f, 40.0f};
  float mass = 50.0f;
  float hold = 0.0f;
  tVector3 half = {0.3f, 0.5f, 0.3f};
  int32_t slice = 10;
  int16_t material = 2;
  int32_t type = 1;
  tBoomBlock block = {};
  float centreOfMass = 0.0f;
  const char* name = "HYDRANT";
};

void Write(const Desc& s, uint8_t* d) {
  std::memset(d, 0, kKnockOverDescriptionSize);
  PutF(d, s.position.x);
  PutF(d + 4, s.position.y);
  PutF(d + 8, s.position.z);
  PutF(d + 12, s.mass);
  PutF(d + 16, s.hold);
  for (int i = 0; i < 3; ++i) PutF(d + 20 + 16 * i, 1.0f);
  PutF(d + 56, s.half.x);
  PutF(d + 60, s.half.y);
  PutF(d + 64, s.half.z);
  commlib::StoreLE32(d + 68, static_cast<uint32_t>(s.slice));
  commlib::StoreLE16(d + 74, static_cast<uint16_t>(s.material));
  commlib::StoreLE32(d + 80, static_cast<uint32_t>(s.type));
  commlib::StoreLE32(d + 84, static_cast<uint32_t>(s.block.counter));
  commlib::StoreLE32(d + 88, static_cast<uint32_t>(s.block.parameter));
  commlib::StoreLE32(d + 92, static_cast<uint32_t>(s.block.countdown));
  PutF(d + 96, s.block.spin.x);
  PutF(d + 100, s.block.spin.y);
  PutF(d + 104, s.block.spin.z);
  PutF(d + 108, s.block.velocity.x);
  PutF(d + 112, s.block.velocity.y);
  PutF(d + 116, s.block.velocity.z);
  PutF(d + 120, s.centreOfMass);
  PutF(d + 128, 1.0f);
  PutF(d + 132, 0.3333f);
  std::memcpy(d + 136, s.name, std::min<size_t>(std::strlen(s.name), 32));
}

// A flat straight strip along +z (slices 4 m apart, section = slice / 8), the physics and the fakes
// installed, one car far away, and the knock-over table given by the test.
class Boom : public ::testing::Test {
 protected:
  void SetUp() override {
    MATH_initsse();
    tFlatTrack strip;
    strip.ring = false;
    strip.slices = 64;
    strip.step = 4.0f;
    ASSERT_TRUE(Track_MakeFlat(strip));
    gSimTicksDone = gSimTickSerial = gRaceTicks = 0;
    PSimSuspension_Install();
    gFake = FakeFx{};
    static const tWorldFx kFx = {FakeAdd, FakeKind, nullptr, nullptr, nullptr, nullptr, FakeSound, FakeEventId,
                                 nullptr, nullptr};
    WorldFx_Set(&kFx);
    car_ = std::make_unique<Cars_tCar>();
    car_->active = 1;
    Newton_InitObjectShape(&car_->body, 0, 1200.0f, 0.9f, 0.65f, 2.2f, kShapeBox, 0);
    const tVector3 centre = {0.0f, 0.0f, 0.0f};
    Newton_PlaceOnSlice(&car_->body, 60, &centre, 0);
    gRaceCars.cars[0] = car_.get();
    gRaceCars.count = 1;
    gBoomCount = 0;
  }
  void TearDown() override {
    gRaceCars.count = 0;
    gRaceCars.cars[0] = nullptr;
    gBoomCount = 0;
    WorldFx_Set(nullptr);
    BWorld_FreeTrack();
  }

  tBoomObject& Add(const Desc& d) {
    tBoomObject& o = gBoomObjects[gBoomCount++];
    o = tBoomObject{};
    Write(d, o.description);
    Boom_InitObject(&o);
    return o;
  }

  // The main view's sections in range: those of the camera's section's visible list near it.
  void SeeFrom(int32_t slice) {
    Camera_tCamera* c = Camera_GetCurrent();
    c->roadPos.slice = slice;
    c->roadPos.section = slice / 8;
    tRenderView view;
    view.kind = 0;
    view.position = Track_GetSlice(slice)->position;
    BWorld_MarkVisibleSections(&view);
  }

  std::unique_ptr<Cars_tCar> car_;
};

TEST_F(Boom, SetUpRaisesTheDescriptionsLimitsAndPlacesTheBodyAtRest) {
  Desc d;
  d.mass = 10.0f;
  d.half = {0.01f, 0.5f, 2.0f};
  d.centreOfMass = 2.0f;
  d.hold = -3.0f;
  const tBoomObject& o = Add(d);
  EXPECT_EQ(o.body.mass, 25.0f);
  EXPECT_EQ(o.body.halfExtents.x, 0.05f);
  EXPECT_EQ(o.body.halfExtents.z, 2.0f);
  EXPECT_FLOAT_EQ(o.body.centreOfMass.y, 0.75f * 0.5f);
  EXPECT_EQ(o.body.held, 0.0f) << "a negative hold becomes 0";
  EXPECT_EQ(o.body.active, 0) << "an object starts at rest";
  EXPECT_EQ(o.body.position.z, 40.0f);
  EXPECT_EQ(o.body.roadPos.section, 1) << "the section of the road under it";
  EXPECT_EQ(o.type, 1);
  float nearest = 1e9f;
  for (const tVector3& p : o.body.worldPoints) nearest = std::min(nearest, p.z);
  EXPECT_FLOAT_EQ(nearest, 40.0f - 2.0f) << "contact points in world space";

  Desc low;
  low.centreOfMass = -2.0f;
  EXPECT_FLOAT_EQ(Add(low).body.centreOfMass.y, -0.75f * 0.5f);
}

// Names match with case; an unknown one takes its material's id; a name filling its 32 bytes
// is read without its terminator and nothing after it.
TEST_F(Boom, SoundIdsComeFromTheNameOrTheMaterial) {
  struct Case {
    const char* name;
    int16_t material;
    int32_t id;
  };
  const Case cases[] = {{"HYDRANT", 2, 8},     {"hydrant", 2, 20},   {"GLASSLIGHT", 0, 28}, {"GARBAGECAN", 0, 7},
                        {"CRATE", 0, 17},      {"CRATE", 1, 15},     {"CRATE", 3, 19},      {"CRATE", 4, 15},
                        {"CRATE", 5, 18},      {"CRATE", 6, 16},     {"CRATE", 7, 17},      {"CRATE", -1, 17}};
  for (const Case& c : cases) {
    Desc d;
    d.name = c.name;
    d.material = c.material;
    EXPECT_EQ(Add(d).soundId, c.id) << c.name << " material " << c.material;
  }
  Desc full;
  full.name = "METALFENCEMETALFENCEMETALFENCEME";  // 32 characters, no terminator in the file
  tBoomObject& o = Add(full);
  o.type = 0x41414141;  // what follows the description in the record
  tBoomDescription read;
  Boom_ReadDescription(o.description, &read);
  EXPECT_EQ(std::string(read.name), full.name);
  EXPECT_EQ(o.soundId, 20) << "an unknown name: material 2 is code 1";
}

TEST_F(Boom, ALaunchObjectWithoutCountdownGoesOffInTheTickACarReachesItsSlice) {
  Desc d;
  d.type = kBoomLaunch;
  d.block.parameter = 12;
  d.block.countdown = 0;
  d.block.velocity = {0.0f, 6.0f, 0.0f};
  d.block.spin = {0.5f, 0.0f, 0.0f};
  tBoomObject& o = Add(d);
  car_->body.roadPos.slice = 11;
  Boom_Behave();
  EXPECT_EQ(o.body.active, 0);
  EXPECT_EQ(o.block.counter, 0);
  car_->body.roadPos.slice = 12;
  Boom_Behave();
  EXPECT_EQ(o.body.active, 1);
  EXPECT_EQ(o.body.velocity.y, 6.0f);
  EXPECT_EQ(o.body.angularVelocity.x, 0.5f);
  EXPECT_EQ(o.body.movingTicks, 1);
  EXPECT_EQ(o.block.parameter, -1) << "it launches once";
  EXPECT_EQ(o.block.counter, 0);

  // With a countdown it waits that many ticks after the trigger.
  d.block.countdown = 3;
  tBoomObject& late = Add(d);
  int ticks = 0;
  while (!late.body.active && ticks < 10) {
    Boom_Behave();
    ++ticks;
  }
  EXPECT_EQ(ticks, 3);
}

TEST_F(Boom, ABlastObjectNeedsMoreThanTenTimesItsMass) {
  Desc d;
  d.type = kBoomBlast;
  d.mass = 40.0f;
  tBoomObject& o = Add(d);
  o.body.active = 1;
  o.body.collisionNotice.strength = 400.0f;
  Boom_Behave();
  EXPECT_EQ(o.block.counter, 0) << "exactly 10 x mass does not set it off";
  o.body.collisionNotice.strength = 401.0f;
  Boom_Behave();
  EXPECT_EQ(o.block.counter, 2) << "set off, then grown by one in the same tick";
  EXPECT_GT(o.body.velocity.y, 0.0f) << "the blast under it throws it up";
  o.body.collisionNotice.strength = 0.0f;
  for (int i = 0; i < 600; ++i) Boom_Behave();
  EXPECT_EQ(o.block.counter, 512) << "the counter stops at 512";
}

int gGrazes = 0;
void CountGraze(Cars_tCar*) { ++gGrazes; }

TEST_F(Boom, AnExplodingObjectsCounterStopsAt32AndHarmsOnlyCarsWithinReach) {
  const tBoomPhysics physics = {Newton_InitObjectShape, Newton_PlaceOnSlice, Newton_StepObject, Newton_IntegrateObject,
                                nullptr, CountGraze};
  Boom_SetPhysics(&physics);
  gGrazes = 0;
  Desc d;
  d.type = kBoomExplode;
  tBoomObject& o = Add(d);
  o.body.active = 1;
  Boom_Behave();
  EXPECT_EQ(o.block.counter, 0) << "nothing without a hit";
  o.body.collisionNotice.strength = 1.0f;
  Boom_Behave();
  EXPECT_EQ(gGrazes, 0) << "the car stands far off";
  // The blast point is the start position lowered by the half height.
  car_->body.position = {0.0f, 0.0f, 40.0f + car_->body.radius - 0.01f};
  Boom_Behave();
  EXPECT_EQ(gGrazes, 1);
  car_->body.position.z += 0.02f;
  for (int i = 0; i < 40; ++i) Boom_Behave();
  EXPECT_EQ(gGrazes, 1) << "just beyond its radius";
  EXPECT_EQ(o.block.counter, 32);
  PSimSuspension_Install();
}

TEST_F(Boom, ObjectsRestAndCarsAndEachOtherWakeThem) {
  Desc d;
  tBoomObject& resting = Add(d);
  d.position.z = 44.0f;
  tBoomObject& moving = Add(d);
  d.position.z = 48.0f;
  d.hold = 1.0f;
  tBoomObject& held = Add(d);
  for (tBoomObject* o : {&resting, &moving, &held}) o->body.active = 1;
  moving.body.velocity = {0.0f, 0.5f, 0.0f};  // still rising
  Boom_WakeObjects();
  EXPECT_EQ(resting.body.active, 0);
  EXPECT_EQ(moving.body.active, 1);
  EXPECT_EQ(held.body.active, 0) << "a held object never stays active";
  EXPECT_EQ(gBoomSectionLists[1], &held) << "the list's head is the last object of the section";
  EXPECT_EQ(held.next, &moving);
  EXPECT_EQ(moving.next, &resting);

  // A car whose sphere touches it wakes it; one further away does not.
  moving.body.active = 0;
  car_->body.position = {0.0f, 0.5f, 40.0f + resting.body.radius + car_->body.radius + 0.5f};
  car_->body.roadPos.section = 1;
  Boom_WakeObjects();
  EXPECT_EQ(resting.body.active, 0);
  car_->body.position.z -= 1.0f;
  Boom_WakeObjects();
  EXPECT_EQ(resting.body.active, 1);
  // From the neighbouring section too.
  resting.body.active = 0;
  car_->body.roadPos.section = 2;
  Boom_WakeObjects();
  EXPECT_EQ(resting.body.active, 1);
  // An inactive car wakes nothing.
  resting.body.active = 0;
  car_->active = 0;
  Boom_WakeObjects();
  EXPECT_EQ(resting.body.active, 0);

  // An active object wakes those around it.
  resting.body.active = 1;
  moving.body.position.z = 40.5f;
  Boom_WakeAroundObjects();
  EXPECT_EQ(moving.body.active, 1);
  EXPECT_EQ(Boom_IsTouching(&resting.body.position, &moving.body.position, 0.5f), 1);
  EXPECT_EQ(Boom_IsTouching(&resting.body.position, &moving.body.position, 0.49f), 0);
}

// Dropped from a little height, an object falls, lands on the road and goes back to rest.
TEST_F(Boom, AWokenObjectFallsLandsAndGoesBackToRest) {
  Desc d;
  d.position.y = 1.5f;
  tBoomObject& o = Add(d);
  o.body.active = 1;
  int rested = -1;
  for (int tick = 0; tick < 320 && rested < 0; ++tick) {
    Boom_StepObjects();
    Boom_TurnObjects();
    Collide_ClearPairList();
    Boom_CollideObjects();
    Boom_Behave();
    Boom_WakeObjects();
    gSimTicksDone += 2;
    if (!o.body.active) rested = tick;
  }
  EXPECT_GT(rested, 0);
  EXPECT_NEAR(o.body.position.y, 0.5f, 0.1f) << "standing on the road";
}

TEST_F(Boom, EffectsStartTheirParticlesAndSoundsOnlyInView) {
  Desc d;
  d.type = kBoomSpark;
  d.block.counter = 5;
  tBoomObject& o = Add(d);
  o.eventId = 77;
  o.body.active = 1;
  o.body.collisionNotice.strength = 1.0f;
  SeeFrom(60);  // far off: not in range
  Boom_Behave();
  EXPECT_EQ(gFake.particles, 0);
  EXPECT_EQ(o.block.counter, 5);
  SeeFrom(8);
  Boom_Behave();
  EXPECT_EQ(o.visible, 1);
  EXPECT_EQ(gFake.particles, 5);
  ASSERT_FALSE(gFake.sounds.empty());
  const AudioClc_tWorldSound& s = gFake.sounds.back();
  EXPECT_EQ(s.kind, 2);
  EXPECT_EQ(s.material, 31);
  EXPECT_EQ(s.eventId, 77);
  EXPECT_EQ(o.block.counter, 0);
}

// A full particle pool ends a burst early; the shards count only the particles started.
TEST_F(Boom, ARefusedParticleEndsTheBurst) {
  Desc d;
  d.type = kBoomShards;
  d.mass = 25.0f;
  d.block.counter = 30;
  tBoomObject& o = Add(d);
  o.body.active = 1;
  o.body.collisionNotice.strength = 5.0f * 25.0f * 3.0f;  // n = 3: six particles
  SeeFrom(8);
  Boom_Behave();
  EXPECT_EQ(gFake.particles, 6);
  EXPECT_EQ(o.block.counter, 24);
  gFake.left = 2;
  Boom_Behave();
  EXPECT_EQ(gFake.particles, 8);
  EXPECT_EQ(o.block.counter, 22);
}

// A hit strong enough sounds as an impact of the object's kind against what it hit.
TEST_F(Boom, AHardContactPlaysTheObjectsImpactAgainstTheWall) {
  Desc d;
  d.type = 4;  // no behaviour to speak of
  d.material = 0;
  tBoomObject& o = Add(d);
  o.eventId = 5;
  o.body.active = 1;
  tContact& c = o.body.collisionNotice;
  c.kind = kContactWall;
  c.strength = 400.0f;
  c.effectiveMass = 40.0f;  // h = 10
  SeeFrom(8);
  Boom_Behave();
  ASSERT_EQ(gFake.sounds.size(), 1u);
  EXPECT_EQ(gFake.sounds[0].kind, 3);
  EXPECT_EQ(gFake.sounds[0].material, 8) << "the hydrant's own id";
  EXPECT_EQ(gFake.sounds[0].value, 23);
  EXPECT_FLOAT_EQ(gFake.sounds[0].strength, 0.25f);
  // A soft touch (h 5 or less) is silent.
  gFake.sounds.clear();
  c.strength = 200.0f;
  Boom_Behave();
  EXPECT_TRUE(gFake.sounds.empty());
}

TEST_F(Boom, TheRaceStartSetsEveryObjectUpAgainWithItsOwnSoundEvent) {
  Desc d;
  tBoomObject& a = Add(d);
  tBoomObject& b = Add(d);
  a.body.active = 1;
  a.body.position.y = 9.0f;
  a.block.counter = 3;
  Boom_InitAll();
  EXPECT_EQ(a.body.active, 0);
  EXPECT_EQ(a.body.position.y, 0.5f);
  EXPECT_EQ(a.block.counter, 0);
  EXPECT_NE(a.eventId, b.eventId);
}

}  // namespace
