// The race markers: which bands a race set-up gives, how a band lies across the road and which
// way it faces, its texture coordinates, and when a view draws it.
#include <cmath>

#include "render/camera.h"
#include "render/draw.h"
#include "render/racemarkers.h"
#include "render/render.h"
#include "render/render_env.h"
#include "render/texture.h"
#include "render/trsproj.h"
#include "shell/gmesetup.h"
#include "track/bwdraw.h"
#include "track/bworld.h"
#include "track/frd.h"

namespace {

class RaceMarkers : public rendertest::Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    Render_Init();
    Camera_Init();
    Proj_Set(0, 0, 800, 600, 85.0f, 0);
    ASSERT_TRUE(rendertest::LoadFlatRing(128));
    Setup(8, 8, -1, -1, 0);
  }
  void TearDown() override {
    RaceMarkers_Destroy();
    Setup(0, 0, -1, -1, 0);
    BWorld_FreeTrack();
    Render_Shutdown();
    Test::TearDown();
  }
  static void Setup(int32_t start, int32_t finish, int32_t z1, int32_t z2, uint32_t mode) {
    GmeSetup_Set32(kRsStartSlice, static_cast<uint32_t>(start));
    GmeSetup_Set32(kRsFinishSlice, static_cast<uint32_t>(finish));
    GmeSetup_Set32(kRsLimitSlices, static_cast<uint32_t>(z1));
    GmeSetup_Set32(kRsLimitSlices + 4, static_cast<uint32_t>(z2));
    GmeSetup_Set32(kRsGameMode4, mode);
  }
  static int Bands() {
    int n = 0;
    for (tRaceMarker* m : gRaceMarkers) n += m ? 1 : 0;
    return n;
  }
  // The band's first pair's lengthwise order: + when point 0 lies ahead of point 1.
  static float Facing(const tRaceMarker* m) {
    const tTrackSlice* s = Track_GetSlice(m->slice);
    const tVector3 d{m->points[0].x - m->points[1].x, 0, m->points[0].z - m->points[1].z};
    return d.x * s->forward.x + d.z * s->forward.z;
  }
};

TEST_F(RaceMarkers, BandsFromTheSetup) {
  struct Case {
    int32_t start, finish, z1, z2;
    uint32_t mode;
    int bands;
  } cases[] = {
      {8, 8, -1, -1, 0, 1},    // one line: one band
      {8, 8, -1, -1, 1, 0},    // ... none with the game mode's bit 0
      {8, 40, -1, -1, 0, 2},   // start and finish
      {8, 40, 20, -1, 0, 3},   // and a zone
      {8, 40, 20, 30, 1, 4},   // both zones; bit 0 counts only for one line
  };
  for (const Case& c : cases) {
    Setup(c.start, c.finish, c.z1, c.z2, c.mode);
    RaceMarkers_Create();
    EXPECT_EQ(Bands(), c.bands) << c.start << " " << c.finish << " " << c.z1 << " " << c.z2;
    if (c.start == c.finish) {
      EXPECT_EQ(gRaceMarkerFigures[0], nullptr);
      EXPECT_EQ(gRaceMarkerFigures[1], nullptr);
    }
    if (c.z1 >= 0) {
      EXPECT_EQ(gRaceMarkers[kMarkerZone1]->texture, &gTextureFx.zones[1]);
    }
  }
  RaceMarkers_Destroy();
  EXPECT_EQ(Bands(), 0);
}

TEST_F(RaceMarkers, BandLiesAcrossTheRoadAndFacesTheRace) {
  Setup(8, 40, -1, -1, 0);
  RaceMarkers_Create();
  const tRaceMarker* start = gRaceMarkers[kMarkerStart];
  const tRaceMarker* finish = gRaceMarkers[kMarkerFinish];
  ASSERT_NE(start, nullptr);
  ASSERT_NE(finish, nullptr);
  EXPECT_EQ(start->texture, &gTextureFx.zones[0]);
  // Forward race: the start's pairs put the point ahead first, the finish's the point behind.
  EXPECT_GT(Facing(start), 0.0f);
  EXPECT_LT(Facing(finish), 0.0f);
  EXPECT_NEAR(std::fabs(Facing(start)), 6.0f, 1e-3f);
  // Eleven pairs from one road edge to the other, on the road and raised 0.075.
  const tTrackSlice* s = Track_GetSlice(8);
  auto across = [&](const tVector3& p) {
    return (p.x - s->position.x) * s->right.x + (p.z - s->position.z) * s->right.z;
  };
  const float w1 = static_cast<float>(s->rightLanes) * s->rightLaneWidth;
  const float w2 = static_cast<float>(s->leftLanes) * s->leftLaneWidth;
  EXPECT_NEAR(across(start->points[0]), w1, 1e-3f);
  EXPECT_NEAR(across(start->points[20]), -w2, 1e-3f);
  EXPECT_NEAR(start->points[0].y, s->position.y + 0.075f, 1e-3f);
  for (int i = 0; i < kRaceMarkerPairs; ++i) {
    EXPECT_FLOAT_EQ(start->vertices[2 * i].u, 0.1f * static_cast<float>(i));
    EXPECT_EQ(start->vertices[2 * i].v, 0.0f);
    EXPECT_EQ(start->vertices[2 * i + 1].v, 1.0f);
    EXPECT_EQ(start->vertices[2 * i].colour, 0xFFFFFFFFu);
  }

  // A race run backwards: the finish before the start turns both bands round.
  RaceMarkers_Destroy();
  Setup(40, 8, -1, -1, 0);
  RaceMarkers_Create();
  EXPECT_LT(Facing(gRaceMarkers[kMarkerStart]), 0.0f);
  EXPECT_GT(Facing(gRaceMarkers[kMarkerFinish]), 0.0f);
}

TEST_F(RaceMarkers, DrawnOnlyWhereTheViewSeesTheSection) {
  Setup(8, 8, -1, -1, 0);
  RaceMarkers_Create();
  const tTrackSlice* s = Track_GetSlice(8);
  tRenderView view{};
  // Behind the band, looking along the road.
  view.position = {s->position.x - s->forward.x * 10.0f, s->position.y + 2.0f, s->position.z - s->forward.z * 10.0f};
  const tVector3 f = s->forward, r = s->right;
  view.orientation = {{{r.x, r.y, r.z}, {0, 1, 0}, {f.x, f.y, f.z}}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) view.transposed.m[i][j] = view.orientation.m[j][i];
  tVector3 t;
  VEC3_mulmatrix(&view.position, &view.transposed, &t);
  view.translation = {-t.x, -t.y, -t.z};
  Camera_GetCurrent()->roadPos.section = 1;
  Camera_GetCurrent()->zoom = 1.0f;
  BWorld_ApplyViewDistances();

  tRenderView mirror = view;
  mirror.kind = 1;
  Draw_BeginScene();
  BWorld_MarkVisibleSections(&view);
  driver_.Clear();
  RaceMarkers_DrawView(&mirror);  // the mirror's row was not marked
  EXPECT_TRUE(driver_.drawn.empty());
  RaceMarkers_DrawView(&view);
  ASSERT_TRUE(BWorld_IsSectionVisible(0, 1));
  EXPECT_FALSE(driver_.drawn.empty());
  // Depth writing off while the band is drawn, on again after.
  const std::vector<intptr_t> depthWrites = StateValues(57);
  ASSERT_FALSE(depthWrites.empty());
  EXPECT_EQ(depthWrites.back(), 1);
}

}  // namespace
