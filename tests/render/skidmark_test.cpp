// Skid marks: what a segment stores and when none is laid, which block a section gets when the
// pool is full, the ring of 288 segments, the fading of wet marks, and which sections a view
// draws at which distance.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "render/camera.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/render_env.h"
#include "render/skidmark.h"
#include "render/trsproj.h"
#include "shell/channel.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "track/bworld.h"
#include "track/frd.h"
#include "track/interim.h"

namespace {

class SkidMarks : public rendertest::Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    Render_Init();
    Camera_Init();
    Proj_Set(0, 0, 800, 600, 85.0f, 0);
    gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(0);
    gRaceTicks = 0;
    // 50 sections round a ring 600 units across: more sections than blocks, some far apart.
    tFlatTrack ring;
    ring.slices = 400;
    ring.radius = 300.0f;
    ring.step = 2.0f * 3.14159265f * 300.0f / 400.0f;
    ASSERT_TRUE(Track_MakeFlat(ring));
    ASSERT_GT(Track_SectionCount(), kSkidBlocks);
    SkidMark_Init();
    ASSERT_NE(gSkidBlocks, nullptr);
  }
  void TearDown() override {
    SkidMark_Free();
    BWorld_FreeTrack();
    gRaceTicks = 0;
    gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(0);
    Render_Shutdown();
    Test::TearDown();
  }
  static tVector3 Ref(int section) { return Track_GetSection(section)->record->centre; }
  // A 1-unit segment `offset` units along x (and `along` along z) from the section's reference
  // point.
  static void Lay(int section, int a1 = 255, int a2 = 255, int type = 2, float offset = 0.0f, float along = 0.0f) {
    const tVector3 r = Ref(section);
    const float z = r.z + along;
    const float prev[6] = {r.x + offset, r.y, z, r.x + offset, r.y, z + 0.3f};
    const float next[6] = {r.x + offset + 1.0f, r.y, z, r.x + offset + 1.0f, r.y, z + 0.3f};
    SkidMark_Add(prev, next, a1, a2, 1, type, section, 2);
  }
  static int Count(int section) { return gSkidSections[section] ? gSkidSections[section]->count : 0; }
};

TEST_F(SkidMarks, SegmentStoresOffsetsAndAttributes) {
  Lay(3, 16, 0x9F, 5);
  ASSERT_EQ(Count(3), 1);
  const tSkidBlock* b = gSkidSections[3];
  EXPECT_EQ(b->section, 3);
  // Corners: edge 1 first, edge 1 second, edge 2 second, edge 2 first; y raised 0.075.
  EXPECT_EQ(b->corners[0][0][0], 0);
  EXPECT_EQ(b->corners[0][1][2], static_cast<int16_t>(std::lrint(0.3 * 256)));
  EXPECT_EQ(b->corners[0][2][0], 256);
  EXPECT_EQ(b->corners[0][3][2], 0);
  EXPECT_EQ(b->corners[0][0][1], static_cast<int16_t>(std::lrint(0.075 * 256)));
  EXPECT_EQ(b->attributes[0][0], 2 << 4 | 5);
  EXPECT_EQ(b->attributes[0][1], 0x90 | 1);  // first edge 16 -> 1/16
  // Type 1 lays kind 0 or 1.
  Lay(3, 255, 255, 1);
  EXPECT_LE(b->attributes[1][0] & 0x0F, 1);
}

TEST_F(SkidMarks, WhatIsNotLaid) {
  const int last = Track_SectionCount() - 1;
  Lay(2, 15, 15);              // both too faint
  Lay(2, 255, 255, 0);         // no type
  Lay(2, 255, 255, 6);         // a type the table does not have
  Lay(2, 255, 255, 2, 100.5f);  // first points 100.5 units from the reference point
  EXPECT_EQ(Count(2), 0);
  const tVector3 r = Ref(2);
  const float e[6] = {r.x, r.y, r.z, r.x, r.y, r.z};
  SkidMark_Add(e, e, 255, 255, 0, 2, 2, 1);  // off
  SkidMark_Add(e, e, 255, 255, 1, 2, -1, 1);
  SkidMark_Add(e, e, 255, 255, 1, 2, last + 1, 1);
  SkidMark_Add(e, e, 255, 255, 1, 2, kFrdMaxSections + 5, 1);
  EXPECT_EQ(Count(2), 0);
  for (int i = 0; i < kFrdMaxSections; ++i) EXPECT_EQ(i == 2 ? gSkidSections[i] != nullptr : !gSkidSections[i], true);
  Lay(2, 16, 0);
  EXPECT_EQ(Count(2), 1);
}

TEST_F(SkidMarks, RingOverwritesTheOldest) {
  for (int i = 0; i < kSkidSegments; ++i) Lay(1, 255, 255, 2, 0.001f * static_cast<float>(i));
  tSkidBlock* b = gSkidSections[1];
  EXPECT_EQ(b->count, kSkidSegments);
  EXPECT_EQ(b->write, 0);
  Lay(1, 255, 255, 4, 50.0f);  // the 289th
  EXPECT_EQ(b->count, kSkidSegments);
  EXPECT_EQ(b->write, 1);
  EXPECT_EQ(b->attributes[0][0] & 0x0F, 4);
  EXPECT_EQ(b->corners[0][0][0], 50 * 256);
}

TEST_F(SkidMarks, FullPoolReusesInOrder) {
  std::vector<std::string> errors;
  // Forty sections take the forty blocks; nothing was drawn this frame, so the 41st takes the
  // first block (section 0's) and section 0 loses its marks.
  for (int s = 0; s < kSkidBlocks; ++s) Lay(s);
  for (int s = 0; s < kSkidBlocks; ++s) EXPECT_EQ(gSkidSections[s], &gSkidBlocks[s]);
  const int next = kSkidBlocks;
  {
    Lay(next);
    EXPECT_EQ(gSkidSections[next], &gSkidBlocks[0]);
    EXPECT_EQ(gSkidSections[0], nullptr);
    EXPECT_EQ(gSkidBlocks[0].section, next);
    EXPECT_EQ(gSkidBlocks[0].count, 1);
  }
  // A reset frees every block.
  SkidMark_Reset();
  for (int s = 0; s < kSkidBlocks; ++s) EXPECT_EQ(gSkidBlocks[s].section, -1);
  EXPECT_TRUE(rendertest::Test::Errors().empty());
}

TEST_F(SkidMarks, FarBlocksPassWhenEverySectionIsDrawn) {
  // Every section drawn this frame: a block passes only to a section more than 200 units from
  // the block's own.
  const auto saved = gRenderWorld.isSectionInRange;
  gRenderWorld.isSectionInRange = [](int) { return 1; };
  for (int s = 0; s < kSkidBlocks; ++s) Lay(s);
  // A section without a block, far from section 0 (the first block).
  const int other = kSkidBlocks + 2;
  ASSERT_GT(std::hypot(Ref(other).x - Ref(0).x, Ref(other).z - Ref(0).z), 200.0f);
  Lay(other);
  EXPECT_EQ(gSkidSections[other], &gSkidBlocks[0]);
  EXPECT_EQ(gSkidSections[0], nullptr);
  EXPECT_TRUE(rendertest::Test::Errors().empty());

  // A small ring: every section near every other, so no block can pass.
  SkidMark_Reset();
  BWorld_FreeTrack();
  tFlatTrack ring;
  ring.slices = 400;
  ring.radius = 60.0f;
  ring.step = 2.0f * 3.14159265f * 60.0f / 400.0f;
  ASSERT_TRUE(Track_MakeFlat(ring));
  for (int s = 0; s < kSkidBlocks; ++s) Lay(s);
  Lay(kSkidBlocks);
  EXPECT_EQ(gSkidSections[kSkidBlocks], nullptr);
  ASSERT_FALSE(rendertest::Test::Errors().empty());
  EXPECT_EQ(rendertest::Test::Errors().back(), kSkidPoolTooSmall);
  gRenderWorld.isSectionInRange = saved;
}

class SkidDraw : public SkidMarks {
 protected:
  // The camera over section `section`'s reference point, looking down the world's z.
  int DrawnQuads(int section, float back, int kind = 0) {
    const tVector3 r = Ref(section);
    tRenderView v{};
    v.kind = kind;
    v.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    v.transposed = v.orientation;
    v.position = {r.x + 0.5f, r.y + 1.5f, r.z - back};
    v.translation = {-v.position.x, -v.position.y, -v.position.z};
    Camera_GetCurrent()->roadPos.section = section;
    Camera_GetCurrent()->zoom = 1.0f;
    driver_.Clear();
    Render_ResetArena();
    Draw_BeginScene();
    SkidMark_DrawView(&v);
    int n = 0;
    for (const auto& d : driver_.drawn) n += d.entry == "drawquadmesh" ? static_cast<int>(d.v.size() / 4) : 1;
    return n;
  }
};

TEST_F(SkidDraw, DistanceDetailAndMirror) {
  Lay(4, 255, 255, 2, 0.0f);
  Lay(4, 255, 255, 2, 1.0f);
  Lay(4, 0, 0, 2, 2.0f);  // not laid: too faint
  EXPECT_EQ(DrawnQuads(4, 5.0f), 2);
  // The corners take the kind's colour with each edge's alpha: mud is black.
  Lay(5, 0x10, 0xF0, 4);
  ASSERT_EQ(DrawnQuads(5, 5.0f), 1);
  ASSERT_EQ(driver_.drawn.size(), 1u);
  ASSERT_GE(driver_.drawn[0].v.size(), 4u);
  EXPECT_EQ(driver_.drawn[0].v[0].colour, 0x10000000u);
  EXPECT_EQ(driver_.drawn[0].v[1].colour, 0x10000000u);
  EXPECT_EQ(driver_.drawn[0].v[2].colour, 0xF0000000u);
  // 95 units back: in reach at detail 0 (120 at zoom 1), out of it at detail 1 (90).
  EXPECT_EQ(DrawnQuads(4, 95.0f), 2);
  EXPECT_EQ(DrawnQuads(4, 121.0f), 0);
  // The mirror view at detail 0 reaches 36 units.
  EXPECT_EQ(DrawnQuads(4, 30.0f, 1), 2);
  EXPECT_EQ(DrawnQuads(4, 40.0f, 1), 0);
  gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(1);
  EXPECT_EQ(DrawnQuads(4, 89.0f), 2);
  EXPECT_EQ(DrawnQuads(4, 95.0f), 0);
  EXPECT_EQ(DrawnQuads(4, 5.0f, 1), 0);  // no mirror marks at detail 1
  gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(2);
  EXPECT_EQ(DrawnQuads(4, 5.0f), 0);
}

TEST_F(SkidDraw, ASectionIsLeftOutOnlyWhenAllItsMarksLieBeyondOneSideOfTheView) {
  // The camera stands 5 units behind section 4's reference point, 0.5 to its right, looking down
  // z: at that depth the view reaches about 4.6 units to each side. Each case lays 1-unit
  // segments at (x, z) from the reference point into a fresh block.
  struct Case {
    std::vector<std::pair<float, float>> at;
    int drawn;
  };
  const Case cases[] = {
      {{{0, 0}}, 1},
      {{{-60, 0}, {60, 0}}, 0},           // one each side: their box spans the view, nothing in it
      {{{-60, 0}, {0, 0}, {60, 0}}, 1},   // the box spans the view and one mark is in it
      {{{0, -20}, {0, 30}}, 1},           // one behind the eye, one ahead
      {{{0, -20}, {-2, -10}}, 0},         // all behind the eye
      {{{-40, 30}, {-4.2f, 0}}, 1},       // one far left, one across the view's left edge
      {{{40, 30}, {40, 60}, {5.0f, 0}}, 1},  // the same on the right
  };
  for (const Case& c : cases) {
    SkidMark_Reset();
    for (const auto& [x, z] : c.at) Lay(4, 255, 255, 2, x, z);
    EXPECT_EQ(DrawnQuads(4, 5.0f) > 0 ? 1 : 0, c.drawn) << c.at.size() << " marks, the first at " << c.at[0].first;
  }
  // A block handed to another section draws that section's marks, wherever the first ones were.
  const auto saved = gRenderWorld.isSectionInRange;
  gRenderWorld.isSectionInRange = [](int) { return 0; };
  SkidMark_Reset();
  for (int s = 0; s < kSkidBlocks; ++s) Lay(s, 255, 255, 2, -60.0f);
  Lay(kSkidBlocks + 3);
  ASSERT_EQ(gSkidSections[kSkidBlocks + 3], &gSkidBlocks[0]);
  EXPECT_EQ(DrawnQuads(kSkidBlocks + 3, 5.0f), 1);
  gRenderWorld.isSectionInRange = saved;
}

// Wet marks dry a step on the race clock's ticks 4 and 12 of every 8: the clock, not the ticks done,
// which started where the loading left them and do not follow a replay's speed.
TEST_F(SkidMarks, WetMarksDryOnTheRaceClock) {
  Lay(3, 255, 255, 3);
  Lay(3, 255, 255, 2);
  const tSkidBlock* b = gSkidSections[3];
  std::string steps;
  for (gRaceTicks = 0; gRaceTicks < 16; ++gRaceTicks) {
    gSimTicksDone = gRaceTicks + 3;
    const uint8_t before = b->attributes[0][1];
    SkidMark_Fade();
    steps += b->attributes[0][1] != before ? '1' : '0';
  }
  EXPECT_EQ(steps, "0000100000001000");
  EXPECT_EQ(b->attributes[0][1], 0xDD);
  EXPECT_EQ(b->attributes[1][1], 0xFF);  // a dry mark stays
  gSimTicksDone = 0;
}

}  // namespace
