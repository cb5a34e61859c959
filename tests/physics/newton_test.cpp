#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "debugcapture.h"
#include "netplay/tqnlog.h"
#include "physics/newton.h"
#include "physics/psimcar.h"
#include "shell/quatern.h"
#include "race/sim.h"
#include "scenario.h"
#include "shell/gmesetup.h"
#include "track/bworldsm.h"
#include "track/collide.h"
#include "track/interim.h"

namespace {

using physicstest::DebugCapture;

// A flat straight strip along +z (slices 4 m apart, 16 m wide, two lanes, slices 16..23 under a
// roof) and the debug text of every test.
class Bodies : public ::testing::Test {
 protected:
  void SetUp() override {
    MATH_initsse();
    tFlatTrack strip;
    strip.ring = false;
    strip.slices = 64;
    strip.step = 4.0f;
    strip.coveredFrom = 16;
    strip.coveredTo = 24;
    ASSERT_TRUE(Track_MakeFlat(strip));
    gSimTicksDone = gSimTickSerial = gRaceTicks = 0;
    GmeSetup_Set32(kRsRain, 0);
  }
  void TearDown() override {
    BWorld_FreeTrack();
    GmeSetup_Set32(kRsRain, 0);
  }

  // A 1 x 1 x 1 m box of 100 kg resting on the strip at slice 8.
  static Newton_tObject Crate() {
    Newton_tObject o;
    EXPECT_EQ(Newton_InitObjectShape(&o, kNewtonObjectId, 100.0f, 0.5f, 0.5f, 0.5f, kShapeBox, 1), 0);
    const tVector3 centre = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(Newton_PlaceOnSlice(&o, 8, &centre, 0), 1);
    return o;
  }

  DebugCapture debug_;
};

void ExpectVec(const tVector3& v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

TEST(NewtonShapes, MassPropertiesOfEveryShape) {
  struct Case {
    int32_t shape;
    float a, b, c;
    tVector3 inertia;
    float volume;
    tVector3 drag;
  };
  // Mass 12 throughout.
  const Case cases[] = {
      {kShapeBox, 1, 2, 3, {52, 40, 20}, 48, {1, 1, 1}},
      {kShapePyramid, 1, 2, 3, {40.8f, 24, 21.6f}, 12, {0.5f, 1, 0.5f}},
      {kShapeWedge, 3, 2, 1, {20, 40, 40.8f}, 24, {1, 1, 0.5f}},     // ridge along x
      {kShapeWedge, 2, 1, 2, {14.4f, 32, 20}, 16, {0.5f, 1, 1}},     // a = c: ridge along z
      {kShapeCylinder, 1, 2, 3, {52, 60, 20}, 125.66371f, {1, 0.707f, 1}},
      {kShapeBall, 1, 2, 3, {43.2f, 43.2f, 43.2f}, 113.09733f, {0.707f, 0.707f, 0.707f}},  // radius 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Newton_tObject o;
    ASSERT_EQ(Newton_InitObjectShape(&o, 0, 12.0f, c.a, c.b, c.c, c.shape, 0), 0);
    EXPECT_NEAR(o.inertia.x, c.inertia.x, 1e-4f);
    EXPECT_NEAR(o.inertia.y, c.inertia.y, 1e-4f);
    EXPECT_NEAR(o.inertia.z, c.inertia.z, 1e-4f);
    EXPECT_NEAR(o.volume, c.volume, 1e-3f);
    ExpectVec(o.dragArea, c.drag.x, c.drag.y, c.drag.z);
    EXPECT_FLOAT_EQ(o.density, 12.0f / o.volume);
    EXPECT_FLOAT_EQ(o.inverseInertia.y, 1.0f / o.inertia.y);
    EXPECT_EQ(o.active, 1);
  }
  Newton_tObject ball;
  Newton_InitObjectShape(&ball, 0, 12.0f, 1, 2, 3, kShapeBall, 0);
  ExpectVec(ball.halfExtents, 3, 3, 3, 0);
  EXPECT_FLOAT_EQ(ball.radius, std::sqrt(27.0f));
}

TEST(NewtonShapes, MassMaterialsAndSetUp) {
  Newton_tObject o;
  Newton_InitObjectShape(&o, 7, 0.0f, 1, 1, 1, kShapeBox, 0);
  EXPECT_EQ(o.mass, 1000.0f);
  EXPECT_FLOAT_EQ(o.inverseMass, 0.001f);
  EXPECT_EQ(o.id, 7);
  ExpectVec(o.acceleration, 0, -9.81f, 0, 0);
  EXPECT_EQ(o.contactFactorA, 0.875f);
  EXPECT_EQ(o.contactFactorB, 0.3333f);
  EXPECT_EQ(o.surfaceFlags, 1);
  EXPECT_EQ(o.axisUp.y, 1.0f);
  EXPECT_EQ(o.orientation.m[2][2], 1.0f);
  EXPECT_EQ(o.inverseOrientation.m[0][0], 1.0f);

  struct Material {
    int32_t material;
    float restitution, friction, drag;
  };
  const Material materials[] = {{1, 0.15f, 0.35f, 0.31f}, {2, 0.2f, 0.5f, 0.31f},  {3, 0.05f, 0.1f, 0.31f},
                                {4, 0.35f, 1.0f, 0.31f},  {5, 0.05f, 0.7f, 0.31f},  {6, 0.25f, 0.5f, 0.37f},
                                {0, 0.1f, 0.45f, 0.31f},  {7, 0.1f, 0.45f, 0.31f}, {-1, 0.1f, 0.45f, 0.31f}};
  for (const Material& m : materials) {
    Newton_InitObjectShape(&o, 0, 10.0f, 1, 1, 1, kShapeBox, m.material);
    EXPECT_EQ(o.restitution, m.restitution) << m.material;
    EXPECT_EQ(o.friction, m.friction) << m.material;
    EXPECT_EQ(o.dragCoefficient, m.drag) << m.material;
  }
}

TEST(NewtonShapes, TheTwentyTwoPoints) {
  tVector3 p[kNewtonPoints];
  ASSERT_EQ(Newton_BuildContactPoints(kShapeBox, 1, 2, 3, p), 0);
  ExpectVec(p[0], -1, -2, 3, 0);
  ExpectVec(p[2], 1, -2, -3, 0);
  ExpectVec(p[5], 1, 2, 3, 0);
  ExpectVec(p[8], 0, 0, 3, 0);    // front face
  ExpectVec(p[9], 0, 0, -3, 0);   // back
  ExpectVec(p[10], -1, 0, 0, 0);  // left
  ExpectVec(p[11], 1, 0, 0, 0);   // right
  ExpectVec(p[12], 0, 2, 0, 0);   // top
  ExpectVec(p[13], 0, -2, 0, 0);  // bottom
  ExpectVec(p[14], 0, 2, 3, 0);   // top edge 4-5
  ExpectVec(p[16], -1, 2, 0, 0);  // top edge 4-7
  ExpectVec(p[21], 0, -2, -3, 0); // bottom edge 2-3

  Newton_BuildContactPoints(kShapePyramid, 1, 2, 3, p);
  for (int i = 4; i < 8; ++i) ExpectVec(p[i], 0, 2, 0, 0);
  ExpectVec(p[8], 0, 0, 1.5f, 0);

  Newton_BuildContactPoints(kShapeWedge, 3, 2, 1, p);
  ExpectVec(p[4], -3, 2, 0, 0);
  ExpectVec(p[6], 3, 2, 0, 0);
  Newton_BuildContactPoints(kShapeWedge, 2, 2, 2, p);
  ExpectVec(p[5], 0, 2, 2, 0);
  ExpectVec(p[7], 0, 2, -2, 0);

  // Round shapes pull their corners in after the centres were taken from the square ones.
  Newton_BuildContactPoints(kShapeCylinder, 1, 2, 3, p);
  ExpectVec(p[0], -0.707f, -2, 2.121f);
  ExpectVec(p[8], 0, 0, 3, 0);
  Newton_BuildContactPoints(kShapeBall, 3, 3, 3, p);
  ExpectVec(p[6], 2.121f, 2.121f, -2.121f);
  ExpectVec(p[14], 0, 2.121f, 3);
  ExpectVec(p[11], 3, 0, 0, 0);

  EXPECT_EQ(Newton_BuildContactPoints(5, 1, 1, 1, p), -1);
}

TEST(NewtonShapes, AnUnknownShapeFailsThatBodyOnlyAndIsLogged) {
  char dir[] = "/tmp/newtonlogXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/Quelm_Log.txt";
  cLogStream* saved = gNetLog;
  gNetLog = new cLogStream(path.c_str(), 1);
  Newton_tObject bad, good;
  EXPECT_EQ(Newton_InitObjectShape(&bad, 3, 50.0f, 1, 1, 1, 5, 0), -1);
  EXPECT_EQ(bad.active, 0);
  EXPECT_EQ(Newton_InitObjectShape(&bad, 4, 50.0f, 1, 1, 1, -1, 0), -1);
  EXPECT_EQ(Newton_InitObjectShape(&good, 5, 50.0f, 1, 1, 1, kShapeBall, 0), 0);
  EXPECT_EQ(good.active, 1);
  delete gNetLog;
  gNetLog = saved;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Undefined Object Shape 5 (object 3)"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Undefined Object Shape -1 (object 4)"), std::string::npos);
  std::remove(path.c_str());
  rmdir(dir);
}

TEST_F(Bodies, TheFlatTrackAnswersRoadQueries) {
  // Just past the centre of every slice there is road, in the slice's own section. (A centre
  // itself lies on the edge between two slices' quads.)
  for (int32_t s = 0; s < Track_SliceCount(); ++s) {
    tRoadPos pos;
    BWorldSm_InitRoadPos(s, &pos);
    const tVector3 centre = {0.0f, 0.0f, Track_GetSlice(s)->position.z + 0.5f};
    ASSERT_EQ(BWorldSm_FindRoadPolygon(&centre, &pos), 1) << s;
    EXPECT_EQ(pos.section, s / 8);
    EXPECT_EQ(pos.slice, s);
    EXPECT_NEAR(pos.up.y, 1.0f, 1e-4f);
  }
  tRoadPos pos;
  BWorldSm_InitRoadPos(3, &pos);
  const tVector3 edge = {8.0f, 0.0f, 13.0f}, off = {8.01f, 0.0f, 13.0f};
  EXPECT_EQ(BWorldSm_FindRoadPolygon(&edge, &pos), 1);  // an edge belongs to the road
  EXPECT_EQ(BWorldSm_FindRoadPolygon(&off, &pos), 0);
  EXPECT_EQ(pos.poly, nullptr);
  EXPECT_NE(pos.offroad, 0);
  tVector3 origin;
  tMatrix3 frame;
  BWorldSm_GetRoadFrame(&origin, &pos, &frame);  // off the road: the slice's own frame
  ExpectVec(origin, 0, 0, 12, 0);
  EXPECT_EQ(frame.m[0][0], 1.0f);
  EXPECT_EQ(frame.m[2][2], 1.0f);
  const tVector3 roofed = {-2.0f, 0.0f, 70.0f}, open = {-2.0f, 0.0f, 30.0f};
  EXPECT_EQ(BWorldSm_IsPointUnderCover(&roofed, 17), 1);
  EXPECT_EQ(BWorldSm_IsPointUnderCover(&open, 7), 0);
}

TEST_F(Bodies, PlacingOnASlice) {
  Newton_tObject o = Crate();
  ExpectVec(o.position, 0.0f, 0.5f, 32.0f);  // dropped until its bottom touches the road
  EXPECT_EQ(o.lowestClearance, 0.0f);
  EXPECT_EQ(o.slice, 8);
  EXPECT_EQ(o.surfaceKind, 1);
  EXPECT_EQ(o.orientation.m[0][0], 1.0f);  // the road frame itself: right, up, forward
  EXPECT_EQ(o.orientation.m[2][2], 1.0f);
  ExpectVec(o.lastGoodPosition, 0.0f, 0.0f, 32.0f);
  ExpectVec(o.worldPoints[13], 0.0f, 0.0f, 32.0f);  // bottom centre on the road

  struct Case {
    int32_t flags;
    tVector3 point;
    tVector3 row0, row2;
    float offset;
  };
  const Case cases[] = {
      {kPlaceReversed, {2, 0, 1}, {-1, 0, 0}, {0, 0, -1}, 2},
      {kPlaceSideways | kPlaceReversed, {2, 0, 1}, {0, 0, 1}, {-1, 0, 0}, 2},  // sideways wins
      {kPlaceSideways, {-2, 0, 1}, {0, 0, -1}, {1, 0, 0}, -2},
      {kPlaceWorldPoint, {3, 5, 34}, {1, 0, 0}, {0, 0, 1}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Newton_tObject b = Crate();
    ASSERT_EQ(Newton_PlaceOnSlice(&b, 8, &c.point, c.flags), 1);
    ExpectVec({b.orientation.m[0][0], b.orientation.m[0][1], b.orientation.m[0][2]}, c.row0.x, c.row0.y, c.row0.z);
    ExpectVec({b.orientation.m[2][0], b.orientation.m[2][1], b.orientation.m[2][2]}, c.row2.x, c.row2.y, c.row2.z);
    EXPECT_FLOAT_EQ(b.sliceOffset, c.offset);
    EXPECT_FLOAT_EQ(b.position.x, c.offset);
    EXPECT_FLOAT_EQ(b.position.y, 0.5f);
    EXPECT_FLOAT_EQ(b.inverseOrientation.m[0][2], b.orientation.m[2][0]);
  }
  // Kept position and orientation: only dropped onto the road.
  Newton_tObject k = Crate();
  k.position = {-3.0f, 7.0f, 40.0f};
  MATRIX_roty(&k.orientation, 0.125f);
  const tVector3 ignored = {5, 5, 5};
  Newton_PlaceOnSlice(&k, 8, &ignored, kPlaceKeepPosition | kPlaceKeepOrientation);
  EXPECT_FLOAT_EQ(k.position.x, -3.0f);
  EXPECT_FLOAT_EQ(k.position.z, 40.0f);
  EXPECT_NEAR(k.position.y, 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(k.orientation.m[0][2], -MATH_sin(0.125f));
  // No such slice: nothing changes.
  const Newton_tObject before = k;
  EXPECT_EQ(Newton_PlaceOnSlice(&k, 64, &ignored, 0), 0);
  EXPECT_EQ(Newton_PlaceOnSlice(&k, -1, &ignored, 0), 0);
  EXPECT_EQ(std::memcmp(&k.position, &before.position, sizeof k.position), 0);
}

// A reset stops the body where and as it stands: the orientation stays, and its inverse, with
// which the steps and the collision code turn forces into the body, is made from it again.
TEST_F(Bodies, AResetStopsTheBodyAndKeepsItsOrientationWhole) {
  Newton_tObject o = Crate();
  o.velocity = {1, 2, 3};
  o.angularVelocity = {0.1f, 0.2f, 0.3f};
  o.movingTicks = 5;
  o.resyncTicks = 3;
  o.active = 0;
  o.kineticEnergy = 12.0f;
  // Turned by whoever resets it (a body put back on the road), the inverse not yet refreshed.
  tMatrix3 turned;
  MATRIX_roty(&turned, 0.125f);
  o.orientation = turned;
  Newton_ResetObject(&o);
  ExpectVec(o.velocity, 0, 0, 0, 0);
  ExpectVec(o.angularVelocity, 0, 0, 0, 0);
  EXPECT_EQ(o.movingTicks, 0);
  EXPECT_EQ(o.resyncTicks, 0);
  EXPECT_EQ(o.active, 1);
  EXPECT_EQ(o.kineticEnergy, 12.0f);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(o.orientation.m[i][j], turned.m[i][j]) << i << j;
      EXPECT_EQ(o.inverseOrientation.m[i][j], turned.m[j][i]) << i << j;
    }
}

TEST_F(Bodies, GravityHeldAndStaticBodies) {
  Newton_tObject o = Crate();
  Newton_StepObject(&o);
  // At rest: gravity from the road's frame, whose stored 16-bit up vector is 32767 / 32768 long.
  EXPECT_NEAR(o.velocity.y, -9.81f / 32.0f, 1e-4f);

  Newton_tObject held = Crate();
  held.held = 1.0f;
  held.velocity = {5, 1, -3};
  held.angularVelocity = {1, 1, 1};
  held.movingTicks = 3;
  for (int i = 0; i < 8; ++i) {
    Newton_StepObject(&held);
    Newton_IntegrateObject(&held);
    held.velocity.x += 2.0f;  // struck again and again
  }
  Newton_StepObject(&held);
  ExpectVec(held.velocity, 0, 0, 0, 0);
  ExpectVec(held.angularVelocity, 0, 0, 0, 0);
  ExpectVec(held.position, 0.0f, 0.5f, 32.0f, 0.0f);

  Newton_tObject fixed = Crate();
  fixed.isStatic = 1;
  Newton_StepObject(&fixed);
  EXPECT_EQ(fixed.velocity.y, 0.0f);
}

TEST_F(Bodies, ADroppedBodyComesToRest) {
  Newton_tObject o = Crate();
  o.position.y += 2.0f;
  MATRIX_fromangles(0.05f, 0.1f, 0.02f, &o.orientation);
  o.movingTicks = 1;
  int restedAt = -1;
  for (int pass = 0; pass < 32 * 6; ++pass) {
    Newton_StepObject(&o);
    Newton_IntegrateObject(&o);
    physicstest::RoadContact(&o);
    Newton_KeepAboveGround(&o);
    if (o.movingTicks == 0 && restedAt < 0) restedAt = pass;
    gSimTicksDone += 2;
  }
  EXPECT_GE(restedAt, 16);  // it fell first: about 0.64 s from 2 m
  EXPECT_EQ(o.movingTicks, 0);
  ExpectVec(o.velocity, 0, 0, 0, 0);
  EXPECT_NEAR(o.lowestClearance, 0.0f, 0.011f);
  EXPECT_NEAR(o.position.z, 32.0f, 0.5f);
  EXPECT_TRUE(DebugCapture::Texts().empty());
}

TEST_F(Bodies, CarsAreCleanedOnTheirOwnTickObjectsNever) {
  Cars_tCar car = {};
  Newton_InitObjectShape(&car.body, 5, 1200.0f, 0.9f, 0.6f, 2.2f, kShapeBox, 4);
  car.body.isCar = 1;
  const tMatrix3 drifted = {{{1.01f, 0, 0}, {0, 1, 0.02f}, {0, 0, 0.99f}}};
  car.body.orientation = drifted;
  // Cleaned on race tick 5, drifted again after tick 100, cleaned again on tick 261 (low byte 5),
  // whatever the clock's own tick count stood at when the race started.
  for (gRaceTicks = 0; gRaceTicks < 300; ++gRaceTicks) {
    gSimTicksDone = gRaceTicks + 37;
    Newton_IntegrateCar(&car.body);
    const bool clean = std::fabs(car.body.orientation.m[0][0] - 1.0f) < 1e-5f;
    const int32_t t = gRaceTicks;
    EXPECT_EQ(clean, (t >= 5 && t <= 100) || t >= 261) << t;
    if (t == 100) car.body.orientation = drifted;
  }

  Newton_tObject o;
  Newton_InitObjectShape(&o, kNewtonObjectId, 10.0f, 1, 1, 1, kShapeBox, 0);
  o.orientation = drifted;
  for (gRaceTicks = 0; gRaceTicks < 2048; ++gRaceTicks) Newton_IntegrateObject(&o);
  EXPECT_EQ(std::memcmp(&o.orientation, &drifted, sizeof drifted), 0);

  // An object with an id of its own is cleaned on the race's halved tick, as a car on its tick:
  // race ticks 14 and 15 for id 7, whatever the clock's count.
  Newton_tObject own;
  Newton_InitObjectShape(&own, 7, 10.0f, 1, 1, 1, kShapeBox, 0);
  own.orientation = drifted;
  for (gRaceTicks = 0; gRaceTicks < 40; ++gRaceTicks) {
    gSimTicksDone = gRaceTicks + 37;
    Newton_IntegrateObject(&own);
    const int32_t t = gRaceTicks;
    EXPECT_EQ(std::fabs(own.orientation.m[0][0] - 1.0f) < 1e-5f, t >= 14) << t;
  }
}

TEST_F(Bodies, IntegrationTurnsAboutTheCentreOfMass) {
  Newton_tObject o = Crate();
  o.centreOfMass = {0.3f, 0.0f, 0.0f};
  o.angularVelocity = {0.0f, 0.25f, 0.0f};  // a quarter turn per second about y
  tVector3 com;
  VEC3_mulmatrix(&o.centreOfMass, &o.orientation, &com);
  VEC3_add(&com, &o.position, &com);
  for (int i = 0; i < 64; ++i) Newton_IntegrateCar(&o);
  tVector3 after;
  VEC3_mulmatrix(&o.centreOfMass, &o.orientation, &after);
  VEC3_add(&after, &o.position, &after);
  ExpectVec(after, com.x, com.y, com.z, 1e-4f);
  EXPECT_NEAR(o.orientation.m[0][2], -1.0f, 1e-4f);  // x turned a quarter about y
  EXPECT_FLOAT_EQ(o.inverseOrientation.m[2][0], o.orientation.m[0][2]);
}

class RemoteCar : public Bodies {
 protected:
  void SetUp() override {
    Bodies::SetUp();
    Newton_InitObjectShape(&car_.body, 11, 1200.0f, 0.9f, 0.6f, 2.2f, kShapeBox, 4);
    car_.body.isCar = 1;
    car_.carFlags = kCarNetworkDriven;
    const tVector3 at = {0, 0, 0};
    Newton_PlaceOnSlice(&car_.body, 10, &at, 0);
    car_.netOrientation = car_.body.orientation;
    car_.netStateTick = gSimTickSerial = 500;
  }
  // The owner's car is `error` away from ours, both moving at the same velocity.
  void Correct(const tVector3& error, const tVector3& ownVelocity, const tVector3& netVelocity) {
    car_.body.velocity = ownVelocity;
    car_.netVelocity = netVelocity;
    VEC3_add(&car_.body.position, &error, &car_.netPosition);
    Newton_CorrectRemoteCar(&car_.body);
  }
  Cars_tCar car_ = {};
};

TEST_F(RemoteCar, NearErrorsTakeTheOwnersVelocity) {
  const tVector3 own = {5, 0, 5}, net = {1, 0.2f, 2};
  Correct({1.0f, 0.0f, 0.5f}, own, net);
  // x and z: the owner's velocity plus a third of the error; y: the owner's, pulled down.
  EXPECT_FLOAT_EQ(car_.body.velocity.x, 1.0f + 0.33f);
  EXPECT_FLOAT_EQ(car_.body.velocity.z, 2.0f + 0.33f * 0.5f);
  EXPECT_FLOAT_EQ(car_.body.correctionVelocity.y, 0.0f);
  // y: 0.2 - 0.0613125 stays positive, and the error's y of 0 counts as positive.
  EXPECT_FLOAT_EQ(car_.body.velocity.y, 0.2f - 0.0613125f);
  EXPECT_EQ(car_.body.resyncTicks, 0);
}

TEST_F(RemoteCar, AnErrorOfExactlyOneAndAQuarterKeepsTheOwnVelocity) {
  Correct({1.25f, 0.0f, -1.25f}, {5, 0, 5}, {1, 0, 2});
  EXPECT_FLOAT_EQ(car_.body.velocity.x, 5.0f + 0.33f * 1.25f);
  EXPECT_FLOAT_EQ(car_.body.velocity.z, 5.0f - 0.33f * 1.25f);
  // The horizontal error (1.77) is not below 1.25 either: y keeps its own, pulled down, and
  // with the error's y of 0 (positive) a negative velocity becomes that 0.
  EXPECT_EQ(car_.body.velocity.y, 0.0f);
}

TEST_F(RemoteCar, FarErrorsAreClampedAndResynchronised) {
  Correct({100.0f, 10.0f, -100.0f}, {0, 0, 0}, {0, 0, 0});
  ExpectVec(car_.body.correctionVelocity, 10.0f, 3.0f, -10.0f, 0.0f);
  EXPECT_EQ(car_.body.resyncTicks, 2);
  EXPECT_FLOAT_EQ(car_.body.velocity.x, 10.0f);
  EXPECT_FLOAT_EQ(car_.body.velocity.z, -10.0f);
  // 3/64 - 0.0613125 is below 0 while the error points up: the velocity becomes the error's y.
  EXPECT_FLOAT_EQ(car_.body.velocity.y, 10.0f);
  // A running resynchronisation is not restarted.
  car_.body.resyncTicks = 7;
  Correct({100.0f, 0.0f, 0.0f}, {0, 0, 0}, {0, 0, 0});
  EXPECT_EQ(car_.body.resyncTicks, 7);
}

TEST_F(RemoteCar, VelocitiesStayWithinTheirLimits) {
  // Past 250 m/s each axis takes the corrected value only when that slows it; then +-245.
  Correct({100.0f, 0.0f, -100.0f}, {300, -400, 300}, {0, 0, 0});
  EXPECT_EQ(car_.body.velocity.x, 245.0f);   // 310 would be faster: 300 kept, then clamped
  EXPECT_EQ(car_.body.velocity.z, 245.0f);   // 290 is slower: taken, then clamped
  EXPECT_EQ(car_.body.velocity.y, 0.0f);     // falling while the error is (0) up: the error's y
  // Extrapolated over the state's age: 32 ticks at 64 Hz is half a second.
  car_.netStateTick = gSimTickSerial - 32;
  const tVector3 start = car_.body.position;
  car_.body.velocity = {0, 0, 0};
  car_.netVelocity = {2.0f, 0.0f, 0.0f};
  car_.netPosition = start;
  Newton_CorrectRemoteCar(&car_.body);
  EXPECT_FLOAT_EQ(car_.body.correctionVelocity.x, 0.33f);  // 1 m behind the owner's car
}

// A network-driven car its controller holds is pulled towards the owner's state in place of its
// own integration; one nobody holds (nothing installed) integrates like any car.
int32_t Holds(const Cars_tCar*) { return 1; }

TEST_F(RemoteCar, ACarItsControllerHoldsIsCorrectedInsteadOfIntegrated) {
  car_.body.velocity = {5.0f, 0.0f, 5.0f};
  car_.netVelocity = {1.0f, 0.0f, 2.0f};
  const tVector3 halfAMetreAhead = {0.0f, 0.0f, 0.5f};
  VEC3_add(&car_.body.position, &halfAMetreAhead, &car_.netPosition);
  const Cars_tCar start = car_;

  Newton_IntegrateCar(&car_.body);
  EXPECT_FLOAT_EQ(car_.body.position.x, start.body.position.x + 5.0f / 64.0f) << "not held: integrated";
  EXPECT_EQ(car_.body.velocity.x, 5.0f);

  static const tPSimDriverHooks controllers = {Holds, nullptr, nullptr};
  PSimCar_SetDriverHooks(&controllers);
  car_ = start;
  Newton_IntegrateCar(&car_.body);
  PSimCar_SetDriverHooks(nullptr);
  // Held: the owner's velocity (the error lies along z only), and moved by that.
  EXPECT_FLOAT_EQ(car_.body.velocity.x, 1.0f);
  EXPECT_FLOAT_EQ(car_.body.position.x, start.body.position.x + 1.0f / 64.0f);
}

TEST_F(Bodies, KeepingAboveTheRoad) {
  for (float delta : {-0.001f, 0.001f}) {
    Newton_tObject o = Crate();
    o.position.y = -o.radius + delta;
    o.velocity = {0.0f, -2.0f, 0.0f};
    DebugCapture::Texts().clear();
    Newton_KeepAboveGround(&o);
    if (delta < 0) {
      EXPECT_FLOAT_EQ(o.position.y, o.radius);
      EXPECT_FLOAT_EQ(o.velocity.y, -1.9f);
      ASSERT_EQ(DebugCapture::Texts().size(), 1u);
      EXPECT_EQ(DebugCapture::Texts()[0], "OBJECT -2 BELLOW GROUND, PUSHING UP>>>\n");
    } else {
      EXPECT_FLOAT_EQ(o.position.y, -o.radius + delta);
      EXPECT_EQ(o.velocity.y, -2.0f);
      EXPECT_TRUE(DebugCapture::Texts().empty());
    }
  }
  // Off the road: back to where the road was, noticed once.
  Newton_tObject o = Crate();
  o.position = {20.0f, 0.5f, 40.0f};
  o.velocity = {3.0f, 0.0f, 4.0f};
  Newton_KeepAboveGround(&o);
  ExpectVec(o.position, 0.0f, 0.0f, 32.0f, 0.0f);  // a fresh body's last good position: its slice point
  ExpectVec(o.velocity, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(o.collisionNotice.strength, 0.5f * 100.0f * 5.0f);
  ExpectVec(o.collisionNotice.impulse, -150.0f, 0.0f, -200.0f);
  ExpectVec(o.collisionNotice.point, 20.0f, 0.5f, 40.0f, 0.0f);
  EXPECT_EQ(o.collisionNotice.kind, 2);
  EXPECT_EQ(o.collisionNotice.detail, 1);
  o.position = {-30.0f, 0.5f, 50.0f};
  o.velocity = {1.0f, 0.0f, 0.0f};
  Newton_KeepAboveGround(&o);
  EXPECT_FLOAT_EQ(o.collisionNotice.strength, 250.0f);  // the first notice stands
  Newton_tObject fixed = Crate();
  fixed.isStatic = 1;
  fixed.position.y = -10.0f;
  Newton_KeepAboveGround(&fixed);
  EXPECT_EQ(fixed.position.y, -10.0f);
}

TEST_F(Bodies, AirDragOfATumblingBody) {
  Newton_tObject ball;
  Newton_InitObjectShape(&ball, kNewtonObjectId, 20.0f, 0.5f, 0.5f, 0.5f, kShapeBall, 1);
  const tVector3 at = {0, 0, 0};
  Newton_PlaceOnSlice(&ball, 20, &at, 0);
  ball.velocity = {10.0f, 0.0f, 0.0f};
  Newton_ApplyDrag(&ball);
  EXPECT_EQ(ball.velocity.x, 10.0f);  // at rest (movingTicks 0): no drag
  ball.movingTicks = 5;
  Newton_ApplyDrag(&ball);
  // Into the wind only the right face: area 4 bc x 0.707, force -(A x 0.31 x 0.6125) |v| v.
  const float area = 4.0f * 0.25f * 0.707f;
  EXPECT_NEAR(ball.velocity.x, 10.0f - area * 0.31f * 0.6125f * 100.0f / 20.0f / 32.0f, 1e-5f);
  ExpectVec(ball.angularVelocity, 0, 0, 0, 1e-7f);
  ball.velocity = {0, 0, 0};
  Newton_ApplyDrag(&ball);  // no speed, no direction: nothing
  ExpectVec(ball.velocity, 0, 0, 0, 0);

  Cars_tCar car = {};
  Newton_InitObjectShape(&car.body, 1, 1200.0f, 0.9f, 0.6f, 2.2f, kShapeBox, 4);
  car.body.isCar = 1;
  car.body.movingTicks = 9;
  car.body.velocity = {0, 0, 30};
  Newton_ApplyDrag(&car.body);
  EXPECT_EQ(car.body.velocity.z, 30.0f);  // upright: its own aerodynamics
  MATRIX_rotz(&car.body.orientation, 0.25f);  // on its side
  Newton_UpdateWorldPoints(&car.body);
  Newton_ApplyDrag(&car.body);
  EXPECT_LT(car.body.velocity.z, 30.0f);
}

TEST_F(Bodies, SpinClampEnergyAndRoadValues) {
  Newton_tObject o = Crate();
  o.angularVelocity = {3.0f, -2.0f, -9.0f};
  Newton_ClampSpin(&o);
  ExpectVec(o.angularVelocity, 2.4f, -2.0f, -2.4f, 0);
  o.angularVelocity = {0.0f, 0.5f, 0.0f};
  o.velocity = {3.0f, 4.0f, 0.0f};
  const float spin = 2.0f * 3.14159265f * 0.5f;
  EXPECT_FLOAT_EQ(Newton_KineticEnergy(&o), 0.5f * VEC3_length(&o.inertia) * spin * spin + 0.5f * 100.0f * 25.0f);

  o.position = {2.5f, 0.5f, 33.0f};
  Newton_UpdateGroundContact(&o);
  EXPECT_NEAR(Newton_LateralOffset(&o), 2.5f, 1e-3f);  // along the polygon's own lateral axis
  EXPECT_FLOAT_EQ(o.sliceOffset, 2.5f);
  EXPECT_FLOAT_EQ(o.horizontalSpeed, 3.0f);
  EXPECT_FLOAT_EQ(o.groundHeight, 0.0f);
  o.roadFrame.m[1][0] = 1.0f;
  o.roadFrame.m[1][1] = 0.1f;
  EXPECT_EQ(Newton_GroundHeight(&o), kNewtonNoGround);  // too steep to stand on
}

TEST_F(Bodies, RainWetsWhatIsNotUnderTheRoof) {
  Newton_tObject open = Crate();
  Newton_tObject roofed = Crate();
  const tVector3 centre = {0, 0, 0};
  Newton_PlaceOnSlice(&roofed, 18, &centre, 0);
  Newton_StepObject(&open);
  EXPECT_EQ(open.wetness, 0);
  GmeSetup_Set32(kRsRain, 1);
  Newton_StepObject(&open);
  Newton_StepObject(&roofed);
  EXPECT_EQ(open.wetness, 1);
  EXPECT_EQ(open.covered, 0);
  EXPECT_EQ(roofed.wetness, 0);
  EXPECT_EQ(roofed.covered, 1);
  EXPECT_EQ(roofed.surfaceFlags, 1 | kRoadPolyCovered);
  EXPECT_EQ(roofed.surfaceKind, 1);
}

TEST_F(Bodies, ForceAtAPoint) {
  Newton_tObject o = Crate();
  MATRIX_roty(&o.orientation, 0.25f);  // body x points along world -z
  MATRIX_transpose(&o.orientation, &o.inverseOrientation);
  const tVector3 force = {0.0f, 0.0f, -50.0f}, r = {0.0f, 0.0f, 0.5f}, n = {0.0f, 0.0f, 1.0f};
  tVector3 linear, angular;
  Collide_ImpulseResponse(&o, &force, &r, &n, &linear, &angular);
  ExpectVec(linear, 0.0f, 0.0f, -0.5f);  // pushing into the face: all of it, over the mass
  const tVector3 pull = {0.0f, 0.0f, 50.0f};
  Collide_ImpulseResponse(&o, &pull, &r, &n, &linear, &angular);
  ExpectVec(linear, 0, 0, 0, 0);  // pulling away from the face: none
  // Torque about y from a sideways force at the front, through the inertia about body y.
  const tVector3 side = {10.0f, 0.0f, 0.0f};
  Collide_ImpulseResponse(&o, &side, &r, &n, &linear, &angular);
  ExpectVec(angular, 0.0f, 5.0f * o.inverseInertia.y, 0.0f);
}

}  // namespace
