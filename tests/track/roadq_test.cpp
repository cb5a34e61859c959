// The road queries over small built tracks whose one changed polygon shows the rule under test (a
// bridge, a quad facing down, coloured corners, track objects), and over the demo track as
// `make run` has it. GEOS (through python3-shapely, edges counting as inside) decides the
// point-in-quad question for random points over the demo track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "host/registry.h"
#include "physics/newton.h"
#include "support/paths.h"
#include "track/qquad.h"
#include "race/sim.h"
#include "render/trackcam.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "track/anim.h"
#include "track/bwinit.h"
#include "track/bworld.h"
#include "track/bworldsm.h"
#include "track/frdwrite.h"
#include "track/keytrack.h"
#include "track/track.h"
#include "track_env.h"

namespace {

void Load(const tFrdBuild& t) {
  const std::vector<uint8_t> bytes = Frd_Write(t);
  auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, bytes.data(), bytes.size());
  std::string why;
  ASSERT_TRUE(Bwinit_LoadFrdBlock(block, bytes.size(), std::free, &why)) << why;
}

// A straight strip along +z: `sections` sections of 8 slices 4 m apart, one lane 16 m wide.
tFrdBuild Strip(int32_t sections) {
  tFlatTrack shape;
  shape.ring = false;
  shape.slices = 8 * sections;
  shape.lanes = 1;
  tFrdBuild t;
  EXPECT_TRUE(Frd_BuildFlat(shape, &t));
  return t;
}

tVector3 Centre(int32_t section, int32_t poly) {
  const tRoadPoly* p = Track_SectionPoly(section, poly);
  const tVector3* c[4];
  Track_PolyCorners(section, p, c);
  return {(c[0]->x + c[1]->x + c[2]->x + c[3]->x) / 4, 0.0f, (c[0]->z + c[1]->z + c[2]->z + c[3]->z) / 4};
}

class RoadQueries : public ::testing::Test {
 protected:
  void TearDown() override { BWorld_FreeTrack(); }
};

TEST_F(RoadQueries, APointOnAnEdgeOfTheCurrentQuadNeedsNoTree) {
  Load(Strip(2));
  // A record whose current quad lies far outside the tree: only the cached test can find it.
  const tVector3 far[4] = {{1000, 0, 1000}, {1010, 0, 1000}, {1010, 0, 1010}, {1000, 0, 1010}};
  tRoadPos pos;
  BWorldSm_InitRoadPos(3, &pos);
  pos.poly = Track_SectionPoly(0, 0);
  for (int k = 0; k < 4; ++k) pos.corner[k] = &far[k];
  for (const tVector3& p : {tVector3{1005, 0, 1000}, tVector3{1010, 0, 1003}, tVector3{1000, 0, 1010}}) {
    EXPECT_EQ(BWorldSm_FindRoadPolygon(&p, &pos), 1);
    EXPECT_EQ(pos.corner[0], &far[0]);
    EXPECT_EQ(pos.slice, 3);
    EXPECT_EQ(pos.point.z, p.z);
  }
  // Just outside, the tree is asked and the point is off the road.
  const tVector3 out = {1005, 0, 999.9f};
  EXPECT_EQ(BWorldSm_FindRoadPolygon(&out, &pos), 0);
  EXPECT_EQ(pos.poly, nullptr);
}

TEST_F(RoadQueries, AQuadFacingDownIsNoRoad) {
  tFrdBuild t = Strip(2);
  t.sections[1].roadPolys[2].up[1] = -32767;
  Load(t);
  const tVector3 p = Centre(1, 2);
  tRoadPos pos;
  BWorldSm_InitRoadPos(0, &pos);
  EXPECT_EQ(BWorldSm_FindRoadPolygon(&p, &pos), 0);
  EXPECT_EQ(pos.poly, nullptr);
  EXPECT_EQ(pos.slice, 10);  // the nearest slice of the nearest section
  EXPECT_EQ(pos.section, 1);
  EXPECT_TRUE(pos.offroad == kOffroadRight || pos.offroad == kOffroadLeft);
  // The leaf lookup without the up test still finds it.
  const QQuad_tItem* item = BWorldSm_FindPolygonAt(&p);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->section, 1);
  EXPECT_EQ(item->polygon, 2);
}

TEST_F(RoadQueries, ABridgeGoesToTheRoadOfThePreviousSectionOrItsNeighbours) {
  // Six sections along a strip; section 3 also holds a bridge quad 5 m above section 0's quad 1.
  tFrdBuild t = Strip(6);
  tFrdBuildSection& s0 = t.sections[0];
  tFrdBuildSection& s3 = t.sections[3];
  const tTrackPoly below = s0.polys[kFrdRoadList][s0.roadPolys[1].quad];
  tTrackPoly bridge = below;
  for (int k = 0; k < 4; ++k) {
    tVector3 v = s0.vertices[below.vertex[k]];
    v.y += 5.0f;
    bridge.vertex[k] = static_cast<uint16_t>(s3.vertices.size());
    s3.vertices.push_back(v);
    s3.colours.push_back(0xFFFFFFFF);
  }
  const int32_t n = static_cast<int32_t>(s3.vertices.size());
  s3.record.farVertices = s3.record.middleVertices = s3.record.nearVertices = n;
  s3.polys[kFrdRoadList].push_back(bridge);
  tRoadPoly road = s3.roadPolys[0];
  road.quad = static_cast<uint16_t>(s3.polys[kFrdRoadList].size() - 1);
  s3.roadPolys.push_back(road);
  Frd_BuildQuadTree(&t);
  Load(t);

  const tVector3 p = Centre(0, 1);
  const struct {
    int32_t previous, section;
  } cases[] = {
      {0, 0},  // the road of the previous section
      {1, 0},  // section 0 is next to it, and first
      {3, 3},  // the bridge's own section
      {2, 3},  // next to the bridge only
      {4, 3},
      {5, 3},  // next to neither: the last match
  };
  for (const auto& c : cases) {
    tRoadPos pos;
    BWorldSm_InitRoadPos(c.previous * 8, &pos);
    ASSERT_EQ(BWorldSm_FindRoadPolygon(&p, &pos), 1) << c.previous;
    EXPECT_EQ(pos.section, c.section) << "from section " << c.previous;
    EXPECT_EQ(pos.poly, Track_SectionPoly(c.section, c.section == 3 ? 8 : 1));
  }
}

TEST_F(RoadQueries, SlicesWrapRoundARing) {
  tFlatTrack shape;
  shape.slices = 64;
  ASSERT_TRUE(Track_MakeFlat(shape));
  const tVector3 outside = {110.0f, 0.0f, -0.5f}, inside = {90.0f, 0.0f, -0.5f};
  // The ring runs from +x towards +z with its right side outward: the last slice's next is 0.
  EXPECT_EQ(BWorldSm_SideOfSlice(&outside, 63), kOffroadLeft);
  EXPECT_EQ(BWorldSm_SideOfSlice(&inside, 63), kOffroadRight);
  EXPECT_EQ(BWorldSm_SideOfSlice(&outside, 0), kOffroadLeft);
  const tVector3 at62 = Track_GetSlice(62)->position, at2 = Track_GetSlice(2)->position;
  EXPECT_EQ(BWorldSm_StepNearestSlice(&at62, 2), 62);  // 2 - 4 wraps to 62
  EXPECT_EQ(BWorldSm_StepNearestSlice(&at2, 62), 2);   // 62 + 4 wraps to 2
  EXPECT_EQ(BWorldSm_StepNearestSlice(&at2, 2), 2);
  EXPECT_EQ(BWorldSm_NearestSlice(&at62), 62);
  EXPECT_EQ(BWorldSm_NearestSliceCoarse(&at62), 0);
}

TEST_F(RoadQueries, RoadLightAveragesTheCornerColours) {
  tFrdBuild t = Strip(1);
  tFrdBuildSection& s = t.sections[0];
  const tTrackPoly& quad = s.polys[kFrdRoadList][s.roadPolys[0].quad];
  const uint32_t colours[4] = {0xFF0000FF, 0xFF0000FF, 0xFF000000, 0xFF000000};
  for (int k = 0; k < 4; ++k) s.colours[quad.vertex[k]] = colours[k];
  Load(t);
  tRoadPos pos;
  BWorldSm_InitRoadPos(0, &pos);
  EXPECT_EQ(BWorldSm_GetRoadLight(&pos), kRoadLightNone);
  const tVector3 p = Centre(0, 0);
  ASSERT_EQ(BWorldSm_FindRoadPolygon(&p, &pos), 1);
  EXPECT_EQ(BWorldSm_GetRoadLight(&pos), 0xFF00007Fu);
  EXPECT_EQ(BWorldSm_GetLightAt(&p), 0xFF00007Fu);
  const tVector3 off = {500, 0, 500};
  EXPECT_EQ(BWorldSm_GetLightAt(&off), 0xFFFFFFFFu);
}

TEST_F(RoadQueries, APointFarOutsideFallsBackToTheNearestSlice) {
  Load(Strip(4));
  tRoadPos pos;
  BWorldSm_InitRoadPos(0, &pos);
  const struct {
    tVector3 point;
    int32_t slice, side;
  } cases[] = {
      // +x is the strip's right; the last slice's next is slice 0, back at the start.
      {{5000.0f, 0.0f, 200.0f}, 31, kOffroadRight},
      {{-5000.0f, 0.0f, -900.0f}, 0, kOffroadRight},
      {{30.0f, 0.0f, 60.0f}, 15, kOffroadLeft},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BWorldSm_FindRoadPolygon(&c.point, &pos), 0);
    EXPECT_EQ(pos.slice, c.slice);
    EXPECT_EQ(pos.section, c.slice >> 3);
    EXPECT_EQ(pos.offroad, c.side);
    EXPECT_EQ(pos.poly, nullptr);
    // Off the road the frame is the slice's.
    tVector3 origin;
    tMatrix3 frame;
    BWorldSm_GetRoadFrame(&origin, &pos, &frame);
    EXPECT_EQ(origin.z, Track_GetSlice(c.slice)->position.z);
  }
}

TEST_F(RoadQueries, SnapToRoadSetsTheHeightOfASlopedQuad) {
  tFrdBuild t = Strip(1);
  // Raise the far row of quad 0 by 2 m: its surface climbs 2 m over 4 m.
  tFrdBuildSection& s = t.sections[0];
  const tTrackPoly& quad = s.polys[kFrdRoadList][0];
  s.vertices[quad.vertex[2]].y = 2.0f;
  s.vertices[quad.vertex[3]].y = 2.0f;
  Load(t);
  tRoadPos pos;
  tVector3 p = {0.0f, 50.0f, 1.0f};
  ASSERT_EQ(BWorldSm_SnapToRoad(&pos, &p, 0), 1);
  EXPECT_NEAR(p.y, 0.5f, 1e-4f);
  tVector3 off = {300.0f, 7.0f, 1.0f};
  EXPECT_EQ(BWorldSm_SnapToRoad(&pos, &off, 0), 0);
  EXPECT_EQ(off.y, 7.0f);
}

// ---- Track objects ----

class TrackObjects : public tracktest::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    std::filesystem::create_directories(env_.path("Data/GameArt"));
    // Tracks told apart by their key counts: track i has i + 2 keys.
    for (int i = 0; i < 4; ++i) {
      std::vector<tAnimKey> keys(static_cast<size_t>(2 + i), tAnimKey{0, 0, 0, {0, 0, 0, 0x4000}});
      WriteBytes(env_.path(i == 0 ? "Data/GameArt/tr00a.can" : "Data/GameArt/tr0" + std::to_string(i) + ".can"),
                 Anim_WriteTrack(0, 6, keys));
    }
    ASSERT_EQ(Anim_LoadCanFiles(), 4);
    tFrdBuild t = Strip(1);
    const uint8_t kinds[] = {0, 1, 2, 3, 2};
    for (uint16_t i = 0; i < 5; ++i) {
      tTrackObject o = {};
      o.position[0] = 65536 * i;
      o.size = 256;
      o.state = static_cast<uint16_t>(1000 + i);
      o.kind = kinds[i];
      t.sections[0].trackObjects.push_back(o);
    }
    Load(t);
    BWorldSm_ResetObjectStates();
    Anim_ResetSlots();
    body_ = std::make_unique<Newton_tObject>();
    BWorldSm_InitRoadPos(0, &body_->roadPos);
    body_->velocity = {0.0f, 0.0f, 10.0f};
  }
  void TearDown() override {
    BWorld_FreeTrack();
    Anim_FreeCanFiles();
    Installation::TearDown();
  }
  int32_t Hit(int32_t index, float impact, int32_t* sound) {
    body_->kineticEnergy = impact;
    return BWorldSm_HitTrackObject(body_.get(), index, sound);
  }
  std::unique_ptr<Newton_tObject> body_;
};

TEST_F(TrackObjects, KindsGiveTheirResultsAndSounds) {
  const struct {
    int32_t index;
    float impact;
    int32_t result, sound;
  } cases[] = {{0, 1e6f, 1, 29}, {1, 1e6f, 1, 29}, {3, 1e6f, 2, 26}, {2, 18749.0f, 1, 25}};
  for (const auto& c : cases) {
    int32_t sound = -1;
    EXPECT_EQ(Hit(c.index, c.impact, &sound), c.result) << c.index;
    EXPECT_EQ(sound, c.sound) << c.index;
  }
  EXPECT_EQ(gTrackObjectStates[1002].state, kTrackObjectStanding);
  int32_t sound = -1;
  EXPECT_EQ(Hit(9, 1e6f, &sound), 0);  // not an object of the section
  EXPECT_EQ(sound, -1);
  float radius, height;
  tVector3 position;
  EXPECT_EQ(BWorldSm_GetTrackObject(0, 1, &position, &radius, &height), 0);
  EXPECT_EQ(radius, 0.5f);
  EXPECT_EQ(height, 12.0f);
  EXPECT_EQ(position.x, 1.0f);
  EXPECT_EQ(BWorldSm_GetTrackObject(0, 5, &position, &radius, &height), -1);
}

TEST_F(TrackObjects, ABlowAtTheKnockValueStartsTheSoftFallAndTwiceItTheHardOne) {
  int32_t sound = -1;
  EXPECT_EQ(Hit(2, 18750.0f, &sound), -1);
  EXPECT_EQ(sound, 25);
  const tTrackObjectState& soft = gTrackObjectStates[1002];
  ASSERT_LT(soft.state, kTrackObjectGone);
  int32_t key, intervals;
  Anim_SlotKey(soft.state, &key, &intervals);
  EXPECT_EQ(intervals, 3);  // track 2: four keys
  EXPECT_EQ(Anim_SlotTag(soft.state), soft.heading);
  EXPECT_EQ(Hit(2, 1e6f, &sound), 0);  // already knocked

  EXPECT_EQ(Hit(4, 37500.0f, &sound), -1);
  const tTrackObjectState& hard = gTrackObjectStates[1004];
  ASSERT_LT(hard.state, kTrackObjectGone);
  Anim_SlotKey(hard.state, &key, &intervals);
  EXPECT_EQ(intervals, 4);  // track 3: five keys
}

TEST_F(TrackObjects, WithNoFreeSlotTheObjectIsGone) {
  while (Anim_StartTrack(0) >= 0) {
  }
  int32_t sound = -1;
  EXPECT_EQ(Hit(2, 20000.0f, &sound), -1);
  EXPECT_EQ(gTrackObjectStates[1002].state, kTrackObjectGone);
  BWorldSm_ResetObjectStates();
  EXPECT_EQ(gTrackObjectStates[1002].state, kTrackObjectStanding);
}

// ---- The demo track ----

class DemoRoad : public tracktest::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo_);
    ASSERT_EQ(Paths_Init(), 0);
    ASSERT_EQ(Track_BuildList(), 2);
    GmeSetup_Set32(kRsTrackId, 1);
    ASSERT_EQ(TrkLoad_LoadTrack(), 0) << Krv_AbortText();
  }
  void TearDown() override {
    BWorld_FreeTrack();
    Anim_FreeCanFiles();
    Installation::TearDown();
  }
  const std::string demo_ = testsupport::BuildDir() + "/demo";
};

TEST_F(DemoRoad, ACarWalkedRoundTheTrackFindsTheRoadAtEverySlice) {
  ASSERT_EQ(Anim_LoadCanFiles(), kAnimCanTracks);
  tRoadPos pos;
  BWorldSm_InitRoadPos(0, &pos);
  for (int32_t i = 0; i < Track_SliceCount(); ++i) {
    const tVector3 p = Track_GetSlice(i)->position;
    ASSERT_EQ(BWorldSm_FindRoadPolygon(&p, &pos), 1) << "slice " << i;
    EXPECT_EQ(pos.offroad, 0);
    EXPECT_LE(std::abs(pos.slice - i) % (Track_SliceCount() - 1), 1) << i;
  }
}

TEST_F(DemoRoad, CoverHeightsFollowTheCoveredStretch) {
  ASSERT_EQ(gCameraTableCount, 0);
  BWorldSm_BuildCoverHeights();
  // data/tracks/Oval covers slices 40 to 55.
  for (int32_t i = 0; i < Track_SliceCount(); ++i)
    EXPECT_EQ(BWorldSm_GetCoverHeight(i), i >= 40 && i < 56 ? 5.0f : 25.0f) << i;
  const tVector3 under = Track_GetSlice(48)->position;
  EXPECT_EQ(BWorldSm_IsPointUnderCover(&under, 48), 1);
  EXPECT_EQ(BWorldSm_IsPointUnderCover(&under, 8), 0);
  BWorld_FreeTrack();
  EXPECT_EQ(BWorldSm_GetCoverHeight(48), 25.0f);
}

// GEOS decides, for 100,000 random points over the track, whether an up-facing road quad covers
// each; the road lookup must agree. Points GEOS finds within a hair of an edge are left out: there
// single and double precision may round apart.
TEST_F(DemoRoad, GeosAgreesOnWhichPointsLieOnTheRoad) {
  const std::string dir = env_.path("");
  std::ofstream quads(dir + "quads.txt");
  float minX = 1e9f, minZ = 1e9f, maxX = -1e9f, maxZ = -1e9f;
  for (int32_t s = 0; s < Track_SectionCount(); ++s)
    for (int32_t r = 0; r < Track_SectionPolyCount(s); ++r) {
      const tRoadPoly* poly = Track_SectionPoly(s, r);
      if (poly->up[1] <= 0) continue;
      const tVector3* c[4];
      Track_PolyCorners(s, poly, c);
      for (int k = 0; k < 4; ++k) {
        quads << c[k]->x << ' ' << c[k]->z << (k == 3 ? '\n' : ' ');
        minX = std::min(minX, c[k]->x), maxX = std::max(maxX, c[k]->x);
        minZ = std::min(minZ, c[k]->z), maxZ = std::max(maxZ, c[k]->z);
      }
    }
  quads.precision(9);
  quads.close();
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> x(minX - 10, maxX + 10), z(minZ - 10, maxZ + 10);
  std::vector<tVector3> points(100000);
  {
    std::ofstream out(dir + "points.txt");
    out.precision(9);
    for (tVector3& p : points) {
      p = {x(rng), 0.0f, z(rng)};
      out << p.x << ' ' << p.z << '\n';
    }
  }
  bool ok = false;
  const std::string out = tracktest::RunPython("quad_cover.py", {dir + "quads.txt", dir + "points.txt"}, &ok);
  ASSERT_TRUE(ok) << out.substr(0, 2000);
  ASSERT_EQ(out.size(), points.size()) << out.substr(0, 200);
  int32_t onRoad = 0, edge = 0, disagree = 0;
  tRoadPos pos;
  BWorldSm_InitRoadPos(0, &pos);
  for (size_t i = 0; i < points.size(); ++i) {
    if (out[i] == 'e') {
      ++edge;
      continue;
    }
    const int32_t found = BWorldSm_FindRoadPolygon(&points[i], &pos);
    onRoad += found;
    if (found != (out[i] == '1')) {
      if (++disagree < 10) ADD_FAILURE() << points[i].x << ", " << points[i].z << ": GEOS says " << out[i];
    }
  }
  EXPECT_EQ(disagree, 0);
  EXPECT_GT(onRoad, 1000);
  EXPECT_LT(edge, 100);
}

}  // namespace
