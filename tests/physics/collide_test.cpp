// The object collision on a flat strip built for it: walls of height byte 10 along every road
// edge, a few track objects, and the physics' hooks installed as at start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "debugcapture.h"
#include "physics/newton.h"
#include "physics/psimsuspension.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "track/bwinit.h"
#include "track/bworld.h"
#include "track/bworldsm.h"
#include "track/collide.h"
#include "track/frdwrite.h"
#include "track/interim.h"

namespace {

using physicstest::DebugCapture;

bool Finite(const tVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool FiniteBody(const Newton_tObject& o) {
  if (!Finite(o.position) || !Finite(o.velocity) || !Finite(o.angularVelocity)) return false;
  for (const tVector3& p : o.worldPoints)
    if (!Finite(p)) return false;
  return Finite(o.collisionNotice.impulse) && Finite(o.collisionNotice.frictionImpulse) &&
         std::isfinite(o.collisionNotice.strength);
}

// Track objects of section 1 (z from 32 to 64), on the centre line.
struct ObjectSpec {
  float z;
  int16_t size;
  uint8_t kind;
};
constexpr ObjectSpec kObjects[] = {
    {36.0f, 128, 0x13},  // flattened: radius 0.5, height 1, sound 26
    {48.0f, 256, 0x11},  // solid: radius 0.5, height 12, sound 29
};

class Collide : public ::testing::Test {
 protected:
  void SetUp() override {
    MATH_initsse();
    tFlatTrack strip;
    strip.ring = false;
    strip.slices = 64;
    strip.step = 4.0f;
    strip.coveredFrom = 16;
    strip.coveredTo = 24;
    tFrdBuild track;
    ASSERT_TRUE(Frd_BuildFlat(strip, &track));
    for (tFrdBuildSection& s : track.sections)
      for (tRoadPoly& p : s.roadPolys) std::memset(p.wallHeight, 10, sizeof p.wallHeight);
    for (tTrackSlice& s : track.slices) s.leftSide = s.rightSide = 9;  // no kind of the wall table
    uint16_t state = 0;
    for (const ObjectSpec& o : kObjects) {
      tTrackObject t = {};
      t.position[2] = static_cast<int32_t>(o.z * 65536.0f);
      t.size = o.size;
      t.state = state++;
      t.kind = o.kind;
      track.sections[1].trackObjects.push_back(t);
    }
    const std::vector<uint8_t> bytes = Frd_Write(track);
    auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, bytes.data(), bytes.size());
    ASSERT_TRUE(Bwinit_LoadFrdBlock(block, bytes.size(), std::free));
    BWorldSm_ResetObjectStates();
    BWorldSm_BuildCoverHeights();
    gSimTicksDone = gSimTickSerial = gRaceTicks = 0;
    GmeSetup_Set32(kRsRain, 0);
    PSimSuspension_Install();
    Collide_Reset();
  }
  void TearDown() override {
    BWorldSm_FreeCoverHeights();
    BWorld_FreeTrack();
  }

  // A box of 100 kg (half extents 0.5) resting on the road at (x, z), upright, road found.
  static Newton_tObject Crate(float x = 0.0f, float z = 32.0f, float half = 0.5f) {
    Newton_tObject o;
    EXPECT_EQ(Newton_InitObjectShape(&o, kNewtonObjectId, 100.0f, half, half, half, kShapeBox, 1), 0);
    const tVector3 at = {x, 0.0f, z};
    EXPECT_EQ(Newton_PlaceOnSlice(&o, 0, &at, kPlaceWorldPoint), 1);
    Newton_UpdateGroundContact(&o);
    o.collisionFlags = kCollideTrackObjects | kCollideWalls;
    return o;
  }

  // One 32 Hz pass of the track world's tasks for the bodies.
  static void Pass(std::vector<Newton_tObject*> bodies) {
    Collide_ClearPairList();
    for (Newton_tObject* b : bodies) Newton_StepObject(b);
    for (Newton_tObject* b : bodies) Newton_IntegrateObject(b);
    for (Newton_tObject* b : bodies) Collide_ObjectTask(b);
    gSimTicksDone += 2;
  }

  DebugCapture debug_;
};

TEST_F(Collide, WorldImpulseLeavingApproachingAndTheContactRecord) {
  Newton_tObject o = Crate();
  const tVector3 up = {0.0f, 1.0f, 0.0f};
  tVector3 point = o.worldPoints[0];

  o.velocity = {0.0f, 0.5f, 0.0f};  // already leaving
  o.collisionNotice = tContact{};
  EXPECT_EQ(Collide_ContactImpulse(&o, &point, &up, 1.0f, 0.9f), 0);
  EXPECT_EQ(o.velocity.y, 0.5f);
  EXPECT_EQ(o.collisionNotice.strength, 0.0f);
  EXPECT_EQ(o.collisionNotice.kind, 0);

  // Straight down on the centre's foot: iteration 0 only fills the record, with the whole
  // approach momentum, while the later, scaled iterations turn the body round.
  point = {o.position.x, o.position.y - 0.5f, o.position.z};
  o.velocity = {0.0f, -4.0f, 0.0f};
  EXPECT_EQ(Collide_ContactImpulse(&o, &point, &up, 1.0f, 0.9f), 1);
  const tContact& c = o.collisionNotice;
  EXPECT_FLOAT_EQ(c.strength, 400.0f);
  EXPECT_FLOAT_EQ(c.impulse.y, 400.0f);
  EXPECT_EQ(c.kind, kContactRoad);
  EXPECT_EQ(c.detail, o.surfaceKind);
  EXPECT_EQ(c.frictionState, 0);  // nothing tangential
  EXPECT_EQ(c.other, nullptr);
  EXPECT_FLOAT_EQ(c.effectiveMass, 100.0f);
  EXPECT_GT(o.velocity.y, 0.0f);
  EXPECT_LT(o.velocity.y, 4.0f);
}

TEST_F(Collide, FrictionImpulseStates) {
  const tVector3 n = {0.0f, 1.0f, 0.0f};
  struct Case {
    tVector3 u;
    int32_t state;
    tVector3 impulse;
  } cases[] = {
      {{1.0f, 1.0f, 0.0f}, 0, {0, 0, 0}},        // leaving
      {{0.0f, -1.0f, 0.0f}, 0, {0, 0, 0}},       // nothing tangential
      {{0.5f, -1.0f, 0.0f}, 1, {-0.5f, 0, 0}},   // within static x approach: sticks
      {{3.0f, -1.0f, 0.0f}, 2, {-0.7f, 0, 0}},   // slides: kinetic x approach against the motion
  };
  for (const Case& k : cases) {
    tVector3 impulse;
    EXPECT_EQ(Collide_FrictionImpulse(&k.u, &n, 0.8f, 0.7f, &impulse), k.state);
    EXPECT_NEAR(impulse.x, k.impulse.x, 1e-6f);
    EXPECT_NEAR(impulse.y, 0.0f, 1e-6f);
  }
}

TEST_F(Collide, PairResponseHeldAndImmovableBodies) {
  const tVector3 n = {-1.0f, 0.0f, 0.0f};  // from b towards a: a on the left
  auto pair = [](Newton_tObject* a, Newton_tObject* b) {
    *a = Crate(-0.5f, 40.0f);
    *b = Crate(0.5f, 40.0f);
    a->velocity = {3.0f, 0.0f, 0.0f};
    a->kineticEnergy = Newton_KineticEnergy(a);
  };
  Newton_tObject a, b;
  const tVector3 point = {0.0f, 0.0f, 40.0f};

  pair(&a, &b);
  a.immovable = b.immovable = 1;
  const tVector3 p = {0.0f, a.position.y, 40.0f};
  ASSERT_EQ(Collide_ResolveObjectPair(&a, &b, &p, &n), 1);
  EXPECT_LT(a.velocity.x, 3.0f);
  EXPECT_GT(b.velocity.x, 0.0f);
  EXPECT_EQ(a.collisionNotice.kind, kContactBody);
  EXPECT_EQ(a.collisionNotice.detail, 6);
  EXPECT_EQ(a.collisionNotice.other, &b);
  EXPECT_EQ(b.collisionNotice.other, &a);
  EXPECT_FLOAT_EQ(b.collisionNotice.impulse.x, -a.collisionNotice.impulse.x);
  EXPECT_FLOAT_EQ(a.collisionNotice.effectiveMass, 50.0f);

  // Anchored harder than the blow (450 J): stays, keeps its anchoring; the mover takes it all.
  pair(&a, &b);
  b.held = 1000.0f;
  ASSERT_EQ(Collide_ResolveObjectPair(&a, &b, &p, &n), 1);
  EXPECT_EQ(b.velocity.x, 0.0f);
  EXPECT_EQ(b.held, 1000.0f);
  EXPECT_LT(a.velocity.x, 0.0f);
  EXPECT_FLOAT_EQ(a.collisionNotice.effectiveMass, 100.0f);

  pair(&a, &b);
  b.held = 100.0f;
  ASSERT_EQ(Collide_ResolveObjectPair(&a, &b, &p, &n), 1);
  EXPECT_GT(b.velocity.x, 0.0f);
  EXPECT_EQ(b.held, 0.0f);

  // Separation: two immovable boxes both step apart.
  pair(&a, &b);
  a.position.x = -0.3f;
  b.position.x = 0.3f;
  a.immovable = b.immovable = 1;
  ASSERT_EQ(Collide_SeparateBoxes(&a, &b), 1);
  EXPECT_LT(a.position.x, -0.3f);
  EXPECT_GT(b.position.x, 0.3f);
  tVector3 sp, sn;
  Collide_SharedContact(&sp, &sn);
  EXPECT_GT(sn.x, 0.9f);  // from a towards b
  (void)point;
}

TEST_F(Collide, ContactPointsUprightRestingOrNot) {
  Newton_tObject o = Crate();
  tVector3 points[22];
  o.movingTicks = 0;
  ASSERT_EQ(Collide_GetContactPoints(&o, points), 8);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(points[k].y, o.position.y, 1e-5f);  // mid height
  o.movingTicks = 3;
  EXPECT_EQ(Collide_GetContactPoints(&o, points), 22);
  o.movingTicks = 0;
  o.axisUp.y = 0.5f;
  EXPECT_EQ(Collide_GetContactPoints(&o, points), 22);
  o.axisUp.y = -0.9f;  // on its roof but still square to the road
  EXPECT_EQ(Collide_GetContactPoints(&o, points), 8);
}

TEST_F(Collide, TriangleTablesAndNormals) {
  Newton_tObject o = Crate();
  int32_t count = -1;
  struct Case {
    int32_t shape;
    uint8_t isCar;
    int32_t count;
    uint8_t first[3], last[3];
  } cases[] = {
      {kShapeBox, 0, 12, {0, 4, 5}, {5, 7, 6}},     {kShapeWedge, 0, 12, {0, 4, 5}, {5, 7, 6}},
      {kShapePyramid, 0, 6, {0, 1, 3}, {12, 0, 3}}, {kShapeCylinder, 0, 40, {18, 1, 13}, {3, 7, 10}},
      {kShapeBall, 0, 40, {18, 1, 13}, {3, 7, 10}}, {kShapeBox, 1, 40, {18, 1, 13}, {3, 7, 10}},
  };
  for (const Case& c : cases) {
    o.shape = c.shape;
    o.isCar = c.isCar;
    const uint8_t(*t)[3] = Collide_GetShapeTriangles(&o, &count);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(0, std::memcmp(t[0], c.first, 3));
    EXPECT_EQ(0, std::memcmp(t[count - 1], c.last, 3));
  }
  const tVector3 a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 0, 1}, same = {1, 0, 0};
  tVector3 n;
  Collide_TriangleNormal(&n, &a, &b, &c);
  EXPECT_NEAR(n.y, 1.0f, 1e-6f);  // turned upwards whichever the winding
  Collide_TriangleNormal(&n, &a, &c, &b);
  EXPECT_NEAR(n.y, 1.0f, 1e-6f);
  Collide_TriangleNormal(&n, &b, &same, &b);  // one spot: zero, no NaN
  EXPECT_TRUE(Finite(n));
  EXPECT_EQ(n.x * n.x + n.y * n.y + n.z * n.z, 0.0f);
}

TEST_F(Collide, RestTestAndSinkingBodies) {
  Newton_tObject o = Crate();
  EXPECT_EQ(Collide_RestOnGround(&o), 1);
  o.position.y += 0.2f;
  Newton_UpdateWorldPoints(&o);
  EXPECT_EQ(Collide_RestOnGround(&o), 0);
  o.held = 5.0f;
  EXPECT_EQ(Collide_RestOnGround(&o), 1);  // anchored bodies rest

  // Sinking at 32 m/s: a bottom from 2 below to just under 1 above the road touches.
  struct Case {
    float bottom;
    bool touches;
  } cases[] = {{0.9f, true}, {1.1f, false}, {-1.9f, true}, {-2.1f, false}};
  for (const Case& c : cases) {
    Newton_tObject s = Crate();
    s.position.y += c.bottom;
    s.velocity = {0.0f, -32.0f, 0.0f};
    Newton_UpdateWorldPoints(&s);
    EXPECT_EQ(Collide_GroundContacts(&s) > 0, c.touches) << c.bottom;
    if (c.touches) {
      EXPECT_EQ(s.collisionNotice.kind, kContactRoad);
    }
  }
}

TEST_F(Collide, WallsOfEveryHeightAndSideKind) {
  // Towards the road's edge at 10 m/s, 10 cm from it: the edge is crossed within the pass.
  Newton_tObject o = Crate(7.4f, 41.0f);
  o.velocity = {10.0f, 0.0f, 0.0f};
  o.movingTicks = 0;
  Collide_Walls(&o);
  EXPECT_EQ(o.collisionNotice.kind, kContactWall);
  EXPECT_EQ(o.collisionNotice.detail, 4);  // side kind 9 uses kind 4's coefficients
  EXPECT_LT(o.velocity.x, 6.0f);  // a corner took it: part of the blow turns the body
  EXPECT_NE(o.angularVelocity.y, 0.0f);

  // A body whose points all stand above the wall top (edge byte 10: at most 5 m) passes.
  Newton_tObject high = Crate(7.4f, 41.0f);
  high.position.y += 6.0f;
  Newton_UpdateWorldPoints(&high);
  high.velocity = {10.0f, 0.0f, 0.0f};
  Collide_Walls(&high);
  EXPECT_EQ(high.collisionNotice.kind, 0);
  EXPECT_EQ(high.velocity.x, 10.0f);

  // No wall test without flag 0x80.
  Newton_tObject free = Crate(7.4f, 41.0f);
  free.collisionFlags = 0;
  free.velocity = {10.0f, 0.0f, 0.0f};
  Collide_Walls(&free);
  EXPECT_EQ(free.velocity.x, 10.0f);
}

TEST_F(Collide, WallPlaneTops) {
  Newton_tObject o = Crate(0.0f, 41.0f);
  const tRoadPos& ref = o.roadPos;
  ASSERT_NE(ref.poly, nullptr);
  // Beyond every edge of its own polygon at once (far off the track).
  for (int k = 0; k < 4; ++k) {
    tRoadPos lookup = ref;
    const tVector3& c0 = *ref.corner[k];
    const tVector3& c1 = *ref.corner[(k + 1) & 3];
    const tVector3 mid = {(c0.x + c1.x) * 0.5f, 0.0f, (c0.z + c1.z) * 0.5f};
    // Just outside edge k: push the midpoint away from the quad's centre.
    tVector3 centre = {0, 0, 0};
    for (const tVector3* c : ref.corner) centre = {centre.x + c->x / 4, 0.0f, centre.z + c->z / 4};
    const tVector3 out = {mid.x + (mid.x - centre.x) * 0.5f, 0.0f, mid.z + (mid.z - centre.z) * 0.5f};
    lookup.poly = nullptr;
    tVector3 n, planePoint;
    float top = -1.0f;
    if (!BWorldSm_EdgesCrossed(&out, &ref, &lookup)) continue;
    ASSERT_EQ(Collide_WallPlane(&ref, &lookup, &out, &n, &planePoint, &top), 1) << k;
    EXPECT_FLOAT_EQ(top, k == 0 ? 5.0f : 2.5f) << k;
    EXPECT_NEAR(n.x * n.x + n.z * n.z, 1.0f, 1e-5f);
    EXPECT_EQ(n.y, 0.0f);
  }
}

TEST_F(Collide, TrackObjectsFlattenedAndSolid) {
  struct Case {
    float z, speed, clearance;
    int32_t kind, detail;
  } cases[] = {
      {36.0f, 1.5f, 0.0f, 0, 0},    // flattened, too slow to report
      {36.0f, 3.0f, 0.0f, kContactTrackObject, 26},
      {36.0f, 3.0f, 1.0f, 0, 0},    // clearance 1 passes an object of height 1
      {48.0f, 0.0f, 0.0f, 0, 0},    // solid, standing still: nothing approaches it
  };
  for (const Case& c : cases) {
    Newton_tObject o = Crate(0.0f, c.z - 0.6f);
    o.velocity = {0.0f, 0.0f, c.speed};
    o.horizontalSpeed = c.speed;
    o.lowestClearance = c.clearance;
    Collide_TrackObjects(&o, 1);
    EXPECT_EQ(o.collisionNotice.kind, c.kind) << c.z << " " << c.speed << " " << c.clearance;
    EXPECT_EQ(o.collisionNotice.detail, c.detail);
    if (c.kind) {
      EXPECT_FLOAT_EQ(o.collisionNotice.strength, 100.0f * 15.0f);
    }
  }
  // Driving into the solid one: pushed back off it, record with its sound.
  Newton_tObject o = Crate(0.0f, 47.2f);
  o.velocity = {0.0f, 0.0f, 5.0f};
  o.horizontalSpeed = 5.0f;
  Collide_TrackObjects(&o, 1);
  EXPECT_EQ(o.collisionNotice.kind, kContactTrackObject);
  EXPECT_EQ(o.collisionNotice.detail, 29);
  EXPECT_LT(o.velocity.z, 4.0f);  // slowed; the off-centre blow turns the rest into spin
  EXPECT_NE(o.angularVelocity.y, 0.0f);
  EXPECT_FLOAT_EQ(o.collisionNotice.point.z, 48.0f);
}

TEST_F(Collide, ABodyRestingOnTheRoadStaysPut) {
  Newton_tObject o = Crate(2.0f, 100.0f);
  const tVector3 start = o.position;
  for (int pass = 0; pass < 1000; ++pass) Pass({&o});
  EXPECT_NEAR(o.position.x, start.x, 0.01f);
  EXPECT_NEAR(o.position.z, start.z, 0.01f);
  EXPECT_NEAR(o.position.y, start.y, 0.02f);
  EXPECT_EQ(o.movingTicks, 0);
  EXPECT_TRUE(FiniteBody(o));
}

TEST_F(Collide, RandomPairsEndApartAndNothingTurnsNaN) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int trial = 0; trial < 200; ++trial) {
    Newton_tObject a = Crate(0.0f, 120.0f, 0.3f + 0.5f * (u(rng) + 1.0f));
    Newton_tObject b = Crate(u(rng), 120.0f + u(rng), 0.3f + 0.5f * (u(rng) + 1.0f));
    MATRIX_fromangles(u(rng), u(rng), u(rng), &b.orientation);
    MATRIX_transpose(&b.orientation, &b.inverseOrientation);
    b.position.y += u(rng) * 0.5f;
    if (trial % 7 == 0) b.position = a.position;  // one on top of the other: no direction to part in
    b.velocity = {u(rng) * 20.0f, u(rng) * 20.0f, u(rng) * 20.0f};
    a.immovable = trial % 5 == 0;
    b.immovable = trial % 3 == 0;
    Newton_UpdateWorldPoints(&b);
    int calls = 0;
    while (calls < 33 && Collide_SeparateBoxes(&a, &b)) ++calls;
    if (calls < 33) {
      EXPECT_EQ(Collide_SeparateBoxes(&a, &b), 0) << trial;
    }
    if (calls > 0) {
      tVector3 p, n;
      Collide_SharedContact(&p, &n);
      n = {-n.x, -n.y, -n.z};
      Collide_ResolveObjectPair(&a, &b, &p, &n);
    }
    EXPECT_TRUE(FiniteBody(a)) << trial;
    EXPECT_TRUE(FiniteBody(b)) << trial;
  }
  // Drops from random heights and spins, with the whole task.
  for (int trial = 0; trial < 40; ++trial) {
    Newton_tObject o = Crate(u(rng) * 6.0f, 140.0f + u(rng) * 10.0f, 0.4f);
    o.position.y += 3.0f + 2.0f * u(rng);
    o.angularVelocity = {u(rng), u(rng), u(rng)};
    o.velocity = {u(rng) * 15.0f, 0.0f, u(rng) * 15.0f};
    o.movingTicks = 1;
    for (int pass = 0; pass < 96; ++pass) Pass({&o});
    EXPECT_TRUE(FiniteBody(o)) << trial;
  }
}

TEST_F(Collide, ThePairListOverflowSkipsOnlyThePairTests) {
  std::vector<Newton_tObject> bodies(kCollidePairListSize + 12);
  std::vector<Newton_tObject*> all;
  for (size_t i = 0; i < bodies.size(); ++i) {
    bodies[i] = Crate(-6.0f + static_cast<float>(i % 7) * 2.0f, 20.0f + static_cast<float>(i / 7) * 0.5f, 0.2f);
    all.push_back(&bodies[i]);
  }
  // Two of the late ones overlap: no pair test for them, but the road still holds them.
  bodies[kCollidePairListSize + 2].position = bodies[kCollidePairListSize + 1].position;
  for (int pass = 0; pass < 2; ++pass) {
    Collide_ClearPairList();
    for (Newton_tObject* b : all) Collide_ObjectTask(b);
  }
  int logged = 0;
  for (const std::string& t : DebugCapture::Texts()) logged += t.find("COLLIDE") != std::string::npos;
  EXPECT_EQ(logged, 1);
  EXPECT_EQ(bodies[kCollidePairListSize + 2].collisionNotice.other, nullptr);
}

TEST_F(Collide, BlastPushesAwayFromThePoint) {
  Newton_tObject o = Crate();
  const tVector3 at = o.position;
  Collide_ApplyBlast(&o, 10.0f, &at);
  EXPECT_FLOAT_EQ(o.velocity.y, 10.0f / 100.0f * 31.25f);
  Newton_tObject p = Crate();
  const tVector3 left = {p.position.x - 2.0f, p.position.y, p.position.z};
  Collide_ApplyBlast(&p, 10.0f, &left);
  EXPECT_NEAR(p.velocity.x, 10.0f / 100.0f * 31.25f, 1e-4f);
  EXPECT_NEAR(p.velocity.y, 0.0f, 1e-5f);
  EXPECT_TRUE(FiniteBody(p));
}

}  // namespace
