// The world drawing of sections and objects: visibility at the view distance, the detail bands and
// the polygon lists each draws, the objects' draw modes, scrolling and animated textures, the
// lists quads go to by their texture and alpha, texture entries never filled, a full arena, and
// the clip codes the drawn corners carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "graphics/clip.h"
#include "race/sim.h"
#include "platform/transform.h"
#include "render/render.h"
#include "render/trsproj.h"
#include "shell/gmesetup.h"
#include "track/bwdraw.h"
#include "track/bworld.h"
#include "track/bworldsm.h"
#include "world_env.h"

namespace {

using worldtest::Load;
using worldtest::Section;

const std::vector<int> kAllLists = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

class WorldDraw : public worldtest::Test {};

// A strip of floor 4 wide in list 7, from 20 ahead, 5 a quad, its polygons on texture entry and
// texture co-ordinates `texture`.
tFrdBuildSection FloorStrip(int quads, uint16_t texture) {
  tFrdBuildSection strip;
  for (int row = 0; row <= quads; ++row)
    for (float x : {-2.0f, 2.0f}) strip.vertices.push_back({x, 0.0f, 20.0f + 5.0f * row});
  strip.colours.assign(strip.vertices.size(), 0xFFFFFFFFu);
  strip.record.farVertices = strip.record.middleVertices = strip.record.nearVertices =
      static_cast<int32_t>(strip.vertices.size());
  for (uint16_t row = 0; row < quads; ++row) {
    tTrackPoly p = {};
    p.vertex[0] = static_cast<uint16_t>(2 * row), p.vertex[1] = static_cast<uint16_t>(2 * row + 1);
    p.vertex[2] = static_cast<uint16_t>(2 * row + 3), p.vertex[3] = static_cast<uint16_t>(2 * row + 2);
    for (uint16_t& t : p.texCoord) t = texture;
    p.texture = texture;
    p.flags = 0x8000;
    strip.polys[7].push_back(p);
  }
  return strip;
}

TEST_F(WorldDraw, ASectionExactlyAtTheViewDistanceIsVisibleAndOneFartherIsNot) {
  ASSERT_TRUE(Load({Section(0, 0, {}), Section(0, 100, {}), Section(0, 100.5f, {}), Section(60, 80, {})}));
  gBWorldDistances = {100.0f, 50.0f, 30.0f};
  const tRenderView view = View({0, 5, 0});
  BWorld_MarkVisibleSections(&view);
  EXPECT_EQ(BWorld_IsSectionVisible(0, 1), 1);  // d^2 = V^2
  EXPECT_EQ(BWorld_IsSectionVisible(0, 2), 0);
  EXPECT_EQ(BWorld_IsSectionVisible(0, 3), 1);  // 60, 80: 100 in x/z
  EXPECT_EQ(BWorld_IsSectionInRange(1), 1);
  EXPECT_EQ(BWorld_IsSectionInRange(2), 0);
  EXPECT_EQ(BWorld_IsSectionVisible(0, -1), 0);
  EXPECT_EQ(BWorld_IsSectionInRange(-1), 0);
  // The mirror's row is its own; the main view's in-range row stays.
  const tRenderView mirror = View({0, 5, 1000}, 1);
  BWorld_MarkVisibleSections(&mirror);
  EXPECT_EQ(BWorld_IsSectionVisible(1, 1), 0);
  EXPECT_EQ(BWorld_IsSectionVisible(0, 1), 1);
  EXPECT_EQ(BWorld_IsSectionInRange(1), 1);
}

TEST_F(WorldDraw, EachDetailDrawsItsListsAndTheCommonOnes) {
  struct Case {
    float distance;  // of the section's centre, along z from the view
    int kind;        // the view's
    bool night, wet;
    std::vector<int> lists;
  } cases[] = {
      {61.0f, 0, false, false, {0, 1, 7, 8, 9, 10}},     // beyond F: far
      {60.0f, 0, false, false, {2, 3, 7, 8, 9, 10}},     // exactly F: middle
      {30.0f, 0, false, false, {4, 5, 6, 7, 8, 9, 10}},  // exactly E: near
      {30.0f, 0, true, false, {4, 5, 6, 7, 8, 9}},       // list 10 only in dry daylight
      {30.0f, 0, false, true, {4, 5, 6, 7, 8, 9}},
      {30.0f, 1, false, false, {0, 1, 7, 8, 9, 10}},     // the mirror: always far
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " kind " << c.kind << " night " << c.night << " wet " << c.wet);
    ASSERT_TRUE(Load({Section(0, 0, {}), Section(0, c.distance, kAllLists)}));
    GmeSetup_Set32(kRsNight, c.night);
    GmeSetup_Set32(kRsRain, c.wet);
    gBWorldDistances = {600.0f, 60.0f, 30.0f};
    const tRenderView view = View({0, 5, 0}, c.kind);
    BWorld_DrawSections(&view);
    BWorld_EndRenderLists();
    EXPECT_EQ(ListsOf(gBWorldPlainList), c.lists);
    EXPECT_EQ(gBWorldSortedList.head, nullptr);
    // The near list 6 writes no depth.
    for (tPolyNode* q : Quads(gBWorldPlainList))
      EXPECT_EQ((q->flags & kNodeNoDepthWrite) != 0, q->uv[0][0] == 6.0f) << q->uv[0][0];
    Render_ResetArena();
  }
}

TEST_F(WorldDraw, TheTrackDetailOptionLeavesOutTheHeadOfEachList) {
  tFrdBuildSection s = Section(0, 30, {});
  for (int i = 0; i < 3; ++i) {
    tTrackPoly p = {};
    p.vertex[0] = 0, p.vertex[1] = 1, p.vertex[2] = 2, p.vertex[3] = 3;
    for (uint16_t& t : p.texCoord) t = static_cast<uint16_t>(i);
    p.flags = 0x8000;
    s.polys[7].push_back(p);
  }
  s.record.reduction[7][2] = 2;
  ASSERT_TRUE(Load({Section(0, 0, {}), s}));
  const tRenderView view = View({0, 5, 0});
  gGameOptions.graphics.trackDetail = static_cast<teTrackDetail>(2);
  BWorld_DrawSections(&view);
  EXPECT_EQ(ListsOf(gBWorldPlainList), std::vector<int>{2});
  gGameOptions.graphics.trackDetail = static_cast<teTrackDetail>(7);  // not a level: nothing left out
  Render_ResetArena();
  BWorld_DrawSections(&view);
  EXPECT_EQ(ListsOf(gBWorldPlainList), (std::vector<int>{0, 1, 2}));
}

TEST_F(WorldDraw, ObjectsAreDrawnByTheirDrawMode) {
  struct Case {
    uint16_t kindWord, drawMode;
    uint32_t drawDistance;  // squared
    bool drawn;
  } cases[] = {
      {0, 3, 0, false},          // kind 0, first word 3: never
      {0, 4, 0, true},           // always
      {0, 0x8004, 0, true},      // bit 15 masked off
      {1, 2, 1624, false},       // 3-D distance squared 5^2 + 40^2 = 1625
      {1, 2, 1625, true},
      {7, 0, 0, false},
      {0x10, 4, 0, true},        // detail class 1 above R = 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind word " << c.kindWord << " mode " << c.drawMode);
    tFrdBuildObject o;
    o.record.kindWord = c.kindWord;
    o.record.drawMode = c.drawMode;
    o.record.drawDistance = c.drawDistance;
    o.record.reference = {0, 0, 40};
    o.vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    tTrackPoly p = {};
    p.vertex[0] = 0, p.vertex[1] = 1, p.vertex[2] = 2, p.vertex[3] = 3;
    p.flags = 0x8000;
    o.polys = {p};
    ASSERT_TRUE(Load({Section(0, 0, {})}, {o}));
    const tRenderView view = View({0, 5, 0});
    BWorld_DrawSections(&view);
    EXPECT_EQ(Quads(gBWorldPlainList).size(), c.drawn ? 1u : 0u);
    Render_ResetArena();
  }
  // A detail class at or below the reduction level is left out.
  gGameOptions.graphics.trackDetail = static_cast<teTrackDetail>(1);
  const tRenderView view = View({0, 5, 0});
  BWorld_DrawSections(&view);
  EXPECT_EQ(Quads(gBWorldPlainList).size(), 0u);
}

TEST_F(WorldDraw, AScrollingPolygonMovesItsTextureAndAnAnimatedOneStepsItsEntry) {
  tFrdBuildSection s = Section(0, 30, {7}, 7, 0x8000 | 0x2000);
  s.polys[7][0].animFrames = 1;
  s.polys[7][0].animSpeed = 4;
  tTrackPoly animated = s.polys[7][0];
  animated.flags = 0x8000;
  animated.animFrames = 3;
  animated.animSpeed = 100;
  s.polys[8].push_back(animated);
  ASSERT_TRUE(Load({Section(0, 0, {}), s}));
  gBWorldTextureCount = 10;
  gBWorldTextures[9].texture.texture = reinterpret_cast<tDtexTexture*>(0x9999);
  gRaceTicks = 512;
  const tRenderView view = View({0, 5, 0});
  BWorld_DrawSections(&view);
  const std::vector<tPolyNode*> quads = Quads(gBWorldPlainList);
  ASSERT_EQ(quads.size(), 2u);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(quads[0]->uv[i][1], 7.0f + 2.0f);  // 512 / 1024 x 4
  EXPECT_EQ(quads[0]->flags & (kNodeAlphaTest | kNodeAlphaTest2), kNodeAlphaTest | kNodeAlphaTest2);
  // Tick 512, 100 ticks a frame: frame 5 mod 3 = 2 after entry 7.
  EXPECT_EQ(quads[1]->texture, reinterpret_cast<void* const*>(&gBWorldTextures[9].texture.texture));
  gRaceTicks = 0;
  gBWorldTextures[9] = {};
}

TEST_F(WorldDraw, TextureEntriesNeverFilledDrawUntextured) {
  tFrdBuildSection s = Section(0, 30, {7}, 3);
  s.polys[8] = s.polys[7];
  s.polys[8][0].texture = 8;
  s.polys[9] = s.polys[7];
  s.polys[9][0].texture = 9000;
  ASSERT_TRUE(Load({Section(0, 0, {}), s}));
  gBWorldTextureCount = 9;
  // Entries past the count may hold what an earlier track left: never read.
  gBWorldTextures[3].texture.texture = reinterpret_cast<tDtexTexture*>(0x1234);
  gBWorldTextures[8].texture.texture = reinterpret_cast<tDtexTexture*>(0x5678);
  const tRenderView view = View({0, 5, 0});
  BWorld_DrawSections(&view);
  const std::vector<tPolyNode*> quads = Quads(gBWorldPlainList);
  ASSERT_EQ(quads.size(), 3u);
  EXPECT_EQ(quads[0]->texture, nullptr);
  EXPECT_EQ(quads[1]->texture, reinterpret_cast<void* const*>(&gBWorldTextures[8].texture.texture));
  EXPECT_EQ(quads[2]->texture, nullptr);
  gBWorldTextures[3] = {};
  gBWorldTextures[8] = {};
}

// Only entries from the first (7) up to the count are drawn, whatever the entries around that
// span hold; a count below the first entry draws none.
TEST_F(WorldDraw, OnlyTheFilledSpanOfTheTextureTableIsDrawn) {
  for (int32_t i = 0; i <= 10; ++i)
    gBWorldTextures[i].texture.texture = reinterpret_cast<tDtexTexture*>(static_cast<uintptr_t>(0x1000 + 0x10 * i));
  for (const int32_t count : {9, 5}) {
    for (const uint16_t index : {0, 6, 7, 8, 9, 10}) {
      SCOPED_TRACE(::testing::Message() << "count " << count << ", index " << index);
      ASSERT_TRUE(Load({Section(0, 0, {}), Section(0, 30, {7}, index)}));
      gBWorldTextureCount = count;
      const tRenderView view = View({0, 5, 0});
      BWorld_DrawSections(&view);
      const std::vector<tPolyNode*> quads = Quads(gBWorldPlainList);
      ASSERT_EQ(quads.size(), 1u);
      const bool filled = index >= kBWorldFirstTexture && index < count;
      EXPECT_EQ(quads[0]->texture,
                filled ? reinterpret_cast<void* const*>(&gBWorldTextures[index].texture.texture) : nullptr);
    }
  }
  for (int32_t i = 0; i <= 10; ++i) gBWorldTextures[i] = {};
  gBWorldTextureCount = kBWorldFirstTexture;
}

TEST_F(WorldDraw, TranslucentAndSortedTexturesGoToTheDepthSortedList) {
  struct Case {
    uint8_t textureFlags;
    uint32_t colour;
    bool sorted, translucent;
    uint32_t drawnColour;
  } cases[] = {
      {0, 0xFF204060u, false, false, 0xFF204060u},
      {kBWorldTexTranslucent, 0xFF204060u, true, true, 0xFF204060u},
      {0, 0x80204060u, true, true, 0x80204060u},  // a vertex alpha below 0xFF
      {kBWorldTexSorted, 0xFF204060u, true, false, 0xFF204060u},
      {kBWorldTexSorted | kBWorldTexUnlit, 0xFF204060u, true, true, 0x7F7F7F7Fu},
      {kBWorldTexUnlit, 0xFF204060u, false, false, 0xFF204060u},  // opaque: lit as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.textureFlags} << " " << c.colour);
    tFrdBuildSection s = Section(0, 30, {7});
    s.colours[2] = c.colour;
    ASSERT_TRUE(Load({Section(0, 0, {}), s}));
    gBWorldTextureCount = 8;
    gBWorldTextures[7].flags = c.textureFlags;
    const tRenderView view = View({0, 5, 0});
    BWorld_DrawSections(&view);
    BWorld_EndRenderLists();
    const std::vector<tPolyNode*> sorted = Quads(gBWorldSortedList), plain = Quads(gBWorldPlainList);
    ASSERT_EQ(sorted.size(), c.sorted ? 1u : 0u);
    ASSERT_EQ(plain.size(), c.sorted ? 0u : 1u);
    tPolyNode* q = c.sorted ? sorted[0] : plain[0];
    EXPECT_EQ((q->flags & kNodeNoDepthWrite) != 0, c.translucent);
    EXPECT_EQ(q->v[2]->colour, c.drawnColour);
    if (c.sorted) {
      EXPECT_FLOAT_EQ(q->head.key, 150.0f * (q->v[0]->z + q->v[1]->z + q->v[2]->z + q->v[3]->z));
    }
    Render_ResetArena();
  }
  gBWorldTextures[7] = {};
}

TEST_F(WorldDraw, AFullArenaDropsQuadsAndKeepsTheListsWhole) {
  std::vector<tFrdBuildSection> sections = {Section(0, 0, {})};
  for (int i = 1; i < 40; ++i) sections.push_back(Section(0, 10.0f + 5.0f * static_cast<float>(i), kAllLists));
  ASSERT_TRUE(Load(sections));
  const tRenderView view = View({0, 5, 0});
  BWorld_DrawSections(&view);
  const size_t all = Quads(gBWorldPlainList).size();
  ASSERT_GT(all, 100u);
  for (int32_t capacity : {0, 100, 5000}) {
    SCOPED_TRACE(capacity);
    Render_ResetArena();
    gRenderArena.capacity = capacity;
    const int failures = gRenderArena.failures;
    BWorld_DrawSections(&view);
    BWorld_EndRenderLists();
    EXPECT_GT(gRenderArena.failures, failures);
    const size_t drawn = Quads(gBWorldPlainList).size();
    EXPECT_LT(drawn, all);
    if (gBWorldPlainList.tail) {
      EXPECT_EQ(gBWorldPlainList.tail->next, nullptr);
    }
  }
  gRenderArena.capacity = kRenderArenaCapacity;
}

// A list of 16 quads takes its nodes from the arena one after another, as a request each would:
// with room for k of them exactly the first k are drawn, none lies past the capacity, a refusal
// is counted once room runs out, and with room for all the arena's top ends right after the last.
TEST_F(WorldDraw, AListsQuadsTakeTheArenaAsARequestEachWould) {
  tFrdBuildSection strip = FloorStrip(16, 7);
  ASSERT_TRUE(Load({Section(0, 0, {}), strip}));
  const tRenderView view = View({0, 4, 0});
  Render_ResetArena();
  BWorld_DrawSections(&view);
  std::vector<tPolyNode*> quads = Quads(gBWorldPlainList);
  ASSERT_EQ(quads.size(), 16u);
  const size_t first = static_cast<size_t>(reinterpret_cast<uint8_t*>(quads[0]) - gRenderArena.base);
  for (size_t k = 1; k < quads.size(); ++k)
    EXPECT_EQ(reinterpret_cast<uint8_t*>(quads[k]) - reinterpret_cast<uint8_t*>(quads[k - 1]),
              static_cast<ptrdiff_t>(sizeof(tPolyNode)));
  EXPECT_EQ(gRenderArena.top, first + 16 * sizeof(tPolyNode));
  for (size_t capacity = first; capacity <= first + 17 * sizeof(tPolyNode); capacity += 40) {
    SCOPED_TRACE(capacity);
    Render_ResetArena();
    gRenderArena.capacity = static_cast<int32_t>(capacity);
    const int failures = gRenderArena.failures;
    BWorld_DrawSections(&view);
    BWorld_EndRenderLists();
    quads = Quads(gBWorldPlainList);
    const size_t room = std::min<size_t>(16, (capacity - first) / sizeof(tPolyNode));
    EXPECT_EQ(quads.size(), room);
    for (const tPolyNode* q : quads)
      EXPECT_LE(reinterpret_cast<const uint8_t*>(q + 1), gRenderArena.base + capacity);
    EXPECT_EQ(gRenderArena.failures > failures, room < 16);
  }
  gRenderArena.capacity = kRenderArenaCapacity;
}

TEST_F(WorldDraw, ViewDistancesFollowTheOptionByDayAndByNight) {
  struct Case {
    int level;
    bool night;
    tBWorldDistances expected;
  } cases[] = {
      {0, false, {600, 500, 400}}, {1, false, {500, 200, 150}}, {2, false, {400, 120, 90}},
      {3, false, {200, 100, 50}},  {9, false, {400, 120, 90}},  {0, true, {450, 250, 120}},
      {1, true, {375, 100, 50}},   {2, true, {300, 60, 50}},    {3, true, {150, 50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << (c.night ? " night" : " day"));
    GmeSetup_Set32(kRsNight, c.night);
    BWorld_SetViewDistanceLevel(c.level);
    BWorld_ApplyViewDistances();
    EXPECT_EQ(gBWorldDistances.view, c.expected.view);
    EXPECT_EQ(gBWorldDistances.far, c.expected.far);
    EXPECT_EQ(gBWorldDistances.near, c.expected.near);
  }
  BWorld_SetViewDistanceLevel(3);
  EXPECT_EQ(BWorld_CycleViewDistance(), 0);
  EXPECT_EQ(BWorld_CycleViewDistance(), 1);
  BWorld_SetShortViewDistances();
  EXPECT_EQ(gBWorldDistances.view, 100.0f);
}

TEST_F(WorldDraw, AnOutlineBehindTheViewIsCulledAndOneAroundItIsNot) {
  ASSERT_TRUE(Load({Section(0, 0, {7}), Section(0, 40, {7}), Section(0, -60, {7})}));
  const tRenderView view = View({0, 5, 10});
  BWorld_DrawSectionsCulled(&view);
  EXPECT_EQ(BWorld_IsSectionVisible(0, 1), 1);  // ahead
  EXPECT_EQ(BWorld_IsSectionVisible(0, 2), 0);  // behind
  EXPECT_EQ(BWorld_IsSectionInRange(2), 1);     // but within the distance
  const tRenderView inside = View({0, 5, 0});
  tVector3 outline[4] = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
  EXPECT_EQ(BWorld_IsOutlineOutsideView(&inside, outline, &inside.transposed, &inside.translation), 0u);
}

}  // namespace

// A wall of 4 x 4 quads (5 x 5 vertices, 20 wide and 8 high, 40 ahead) swept past the view's
// edges, its top and bottom and through its near plane: every drawn corner carries the clip code
// the clipper gives its screen position, whether the wall lies wholly on screen (no corner
// tested one by one) or across an edge. A vertex that is not a number never passes as on screen.
// The mirrored projection runs x the other way; the clip rectangle lies off the projection's
// centre, so that the two ways differ. The same wall as a world object is tested the same way.
// A wall 20 wide and 8 high, 40 ahead, of 4 x 4 quads drawn from both sides (only the clip codes
// decide), in list 7.
tFrdBuildSection Wall() {
  tFrdBuildSection wall;
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 5; ++col) wall.vertices.push_back({-10.0f + 5.0f * col, 2.0f * row, 40.0f});
  wall.colours.assign(wall.vertices.size(), 0xFFFFFFFFu);
  wall.record.centre = {0, 0, 40};
  wall.record.outline[0] = {-10, 0, 39}, wall.record.outline[1] = {10, 0, 39};
  wall.record.outline[2] = {10, 0, 41}, wall.record.outline[3] = {-10, 0, 41};
  wall.record.farVertices = wall.record.middleVertices = wall.record.nearVertices = 25;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      tTrackPoly p = {};
      const auto at = [&](int r, int c) { return static_cast<uint16_t>(r * 5 + c); };
      p.vertex[0] = at(row, col), p.vertex[1] = at(row, col + 1);
      p.vertex[2] = at(row + 1, col + 1), p.vertex[3] = at(row + 1, col);
      for (uint16_t& t : p.texCoord) t = 7;
      p.texture = 7;
      p.flags = 0x8000;
      wall.polys[7].push_back(p);
    }
  return wall;
}

// The wall as a world object, always drawn, standing where the section's wall stands.
tFrdBuildObject AsObject(const tFrdBuildSection& wall) {
  tFrdBuildObject o;
  o.record.drawMode = 4;
  o.record.reference = {0, 0, 40};
  for (tVector3 v : wall.vertices) o.vertices.push_back({v.x, v.y, v.z - 40.0f});
  o.polys = wall.polys[7];
  return o;
}

TEST_F(WorldDraw, EveryCornerCarriesTheClipCodeOfItsScreenPosition) {
  for (bool asObject : {false, true})
  for (int mirrored : {0, 1})
  for (bool withNan : {false, true}) {
    SCOPED_TRACE(withNan ? "a corner not a number" : "finite corners");
    SCOPED_TRACE(mirrored ? "mirrored" : "not mirrored");
    SCOPED_TRACE(asObject ? "an object" : "a section");
    Proj_Set(0, 0, 800, 600, 90.0f, mirrored);
    CLIP_setviewport(150, 50, 650, 550, 10.0f, 1.0f / 600.0f);
    tFrdBuildSection wall = Wall();
    if (withNan) wall.vertices[12].y = std::nanf("");
    if (asObject) {
      ASSERT_TRUE(Load({Section(0, 0, {})}, {AsObject(wall)}));
    } else {
      ASSERT_TRUE(Load({Section(0, 0, {}), wall}));
    }
    struct Sweep {
      tVector3 from, step;
    } sweeps[] = {
        {{-90, 4, 0}, {2.5f, 0, 0}},    // left edge to right edge
        {{0, -60, 0}, {0, 1.75f, 0}},   // bottom to top
        {{0, 4, -40}, {0, 0, 1.25f}},   // from far off to past the wall
    };
    int whole = 0, across = 0;
    for (const Sweep& s : sweeps)
      for (int k = 0; k < 72; ++k) {
        const tRenderView view = View({s.from.x + s.step.x * k, s.from.y + s.step.y * k, s.from.z + s.step.z * k});
        Render_ResetArena();
        BWorld_DrawSections(&view);
        BWorld_EndRenderLists();
        const std::vector<tPolyNode*> quads = Quads(gBWorldPlainList);
        bool anyCode = false;
        for (const tPolyNode* q : quads)
          for (const tDriverVertex* v : q->v) {
            uint8_t code = 0;
            CLIP_outcode(v, &code);
            ASSERT_EQ(v->colour2, code) << "view " << view.position.x << ' ' << view.position.y << ' '
                                        << view.position.z;
            anyCode = anyCode || code != 0;
          }
        if (quads.size() == 16 && !anyCode) ++whole;
        if (anyCode) ++across;
      }
    // Both ways were taken (the corner not a number always has a code).
    if (!withNan) {
      EXPECT_GT(whole, 10);
    }
    EXPECT_GT(across, 10);
  }
}

// A strip of floor running from 20 to 100 ahead, 5 a quad: a quad is drawn only when its second
// corner is not past the view distance, whether the strip lies wholly on screen, wholly on screen
// and within the distance, or across the screen's edge.
TEST_F(WorldDraw, AQuadWhoseSecondCornerLiesPastTheViewDistanceIsNotDrawn) {
  tFrdBuildSection strip = FloorStrip(16, 7);
  for (float viewX : {0.0f, 60.0f}) {  // on screen; off the right edge up to 60 ahead, across it after
    SCOPED_TRACE(viewX);
    strip.record.centre = {-viewX, 0, 0};
    ASSERT_TRUE(Load({Section(0, 0, {}), strip}));
    const tRenderView view = View({-viewX, 4, 0});
    for (int k = 0; k < 40; ++k) {
      const float v = 21.25f + 2.5f * static_cast<float>(k);  // never a row's depth
      gBWorldDistances = {v, 1.0f, 0.5f};
      Render_ResetArena();
      BWorld_DrawSections(&view);
      BWorld_EndRenderLists();
      size_t expected = 0;
      for (int row = 0; row < 16; ++row)
        if (20.0f + 5.0f * static_cast<float>(row) <= v && (viewX == 0.0f || row >= 7)) ++expected;
      EXPECT_EQ(Quads(gBWorldPlainList).size(), expected) << "view distance " << v;
    }
  }
}

// A drawing pass sets the transform's matrix, translation, clip-code target and strides for its
// vertex runs (runs with clip codes and runs known to lie on screen, sections and objects); a
// caller transforming after it finds its own state in force and gets what it got before.
TEST_F(WorldDraw, DrawingLeavesTheTransformAsTheCallerSetIt) {
  tFrdBuildSection strip = FloorStrip(4, 0);  // enough vertices for the box test: wholly on screen
  strip.record.centre = {0, 0, 30};
  tFrdBuildObject o;  // too few vertices for the box test: clip codes for each
  o.record.drawMode = 4;
  o.record.reference = {0, 0, 40};
  o.vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
  tTrackPoly q = {};
  q.vertex[0] = 0, q.vertex[1] = 1, q.vertex[2] = 2, q.vertex[3] = 3;
  q.flags = 0x8000;
  o.polys = {q};
  ASSERT_TRUE(Load({Section(0, 0, {7}), strip}, {o}));
  gBWorldDistances = {200.0f, 100.0f, 50.0f};

  // The caller's own state: its strides, a turn and a move, and its clip-code target.
  struct Point {
    tVector3 p;
    float pad;
  };
  const Point in[2] = {{{3, -2, 30}, 0}, {{-500, 1, 12}, 0}};
  const tMatrix3 turn = {{{0.8f, 0, -0.6f}, {0, 1, 0}, {0.6f, 0, 0.8f}}};
  const tVector3 move = {1, 2, 3};
  uint8_t codes[2] = {0xAA, 0xAA};
  const uint32_t flags = kTransformRotate | kTransformTranslate | kTransformProject | kTransformClipCodes;
  const auto setCaller = [&] {
    TRANSFORM_setinstride(sizeof(Point));
    TRANSFORM_setoutstride(sizeof(tDriverVertex));
    TRANSFORM_setmatrix(&turn);
    TRANSFORM_settranslation(&move);
    TRANSFORM_setclipcodes(codes);
  };
  setCaller();
  tDriverVertex before[2] = {};
  ASSERT_EQ(TRANSFORM_vertices(flags, 2, in, before), flags);
  const uint8_t codesBefore[2] = {codes[0], codes[1]};
  ASSERT_NE(codesBefore[1], 0);  // the second point lies off screen

  for (float x : {0.0f, -30.0f}) {  // the strip on screen; across the right edge
    SCOPED_TRACE(x);
    const tRenderView view = View({x, 4, 0});
    for (int pass = 0; pass < 2; ++pass) {
      setCaller();
      Render_ResetArena();
      BWorld_ResetRenderLists();
      if (pass == 0) {
        BWorld_DrawSectionsCulled(&view);
      } else {
        int32_t count = 0;
        tFrdObject* objects = Track_WorldList(0, &count);
        BWorld_DrawObjectList(&view, 0, objects, count);
      }
      ASSERT_FALSE(Quads(gBWorldPlainList).empty());
      codes[0] = codes[1] = 0xAA;
      tDriverVertex after[2] = {};
      EXPECT_EQ(TRANSFORM_vertices(flags, 2, in, after), flags);
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].x, before[i].x);
        EXPECT_EQ(after[i].y, before[i].y);
        EXPECT_EQ(after[i].z, before[i].z);
        EXPECT_EQ(after[i].w, before[i].w);
        EXPECT_EQ(codes[i], codesBefore[i]);
      }
      EXPECT_EQ(TRANSFORM_setmatrix(nullptr), &turn);
      EXPECT_EQ(TRANSFORM_settranslation(nullptr), &move);
      EXPECT_EQ(TRANSFORM_setclipcodes(nullptr), codes);
      EXPECT_EQ(TRANSFORM_setinstride(0), static_cast<int32_t>(sizeof(Point)));
      EXPECT_EQ(TRANSFORM_setoutstride(0), static_cast<int32_t>(sizeof(tDriverVertex)));
    }
  }
}

// A wall that lies wholly beyond one edge of the screen, nearer than the near limit or past the far
// depth takes no vertices from the arena; whether it does or not, it draws exactly the quads its
// vertices' own clip codes let through. The view moves in steps of a twentieth of a pixel at the
// wall, so that the wall's edge passes every edge of the screen, the quarter pixel round it and
// the margin the box is grown by, and the wall passes the near limit and the far depth; the same
// view is drawn with the box forgotten (every vertex clip-tested) for the answer.
TEST_F(WorldDraw, AWallOffTheScreenIsLeftOutOnlyWhereItsVerticesWouldDrawNothing) {
  struct Sweep {
    const char* what;
    tVector3 from, step;
    int steps;
  } sweeps[] = {
      {"past the left edge", {49.0f, 4, 0}, {0.005f, 0, 0}, 400},   // its right side at 10 - x = -40
      {"past the right edge", {-51.0f, 4, 0}, {0.005f, 0, 0}, 400},
      {"above the top", {0, -29.0f, 0}, {0, -0.005f, 0}, 400},       // its foot at -y = 30 (3/4 of 40)
      {"below the bottom", {0, 37.1f, 0}, {0, 0.005f, 0}, 400},      // its top at 8 - y = -30.1
      {"through the near limit", {0, 4, 39.7f}, {0, 0, 0.002f}, 300},
      {"past the far depth", {0, 4, -560.0f}, {0, 0, -1.0f}, 80},
  };
  for (bool asObject : {false, true}) {
    SCOPED_TRACE(asObject ? "an object" : "a section");
    const tFrdBuildSection wall = Wall();
    if (asObject) {
      ASSERT_TRUE(Load({Section(0, 0, {})}, {AsObject(wall)}));
    } else {
      ASSERT_TRUE(Load({Section(0, 0, {}), wall}));
    }
    gBWorldDistances = {1000.0f, 500.0f, 400.0f};  // the section is drawn past the far depth too
    bool& bounded = asObject ? Track_WorldList(0, nullptr)[0].box.bounded
                             : const_cast<tFrdSection*>(Track_GetSection(1))->box.bounded;
    ASSERT_TRUE(bounded);
    const auto draw = [&](const tRenderView& view, bool box) {
      bounded = box;
      Render_ResetArena();
      BWorld_DrawSections(&view);
      BWorld_EndRenderLists();
      bounded = true;
      return std::make_pair(Quads(gBWorldPlainList).size(), gRenderArena.top);
    };
    for (const Sweep& s : sweeps) {
      SCOPED_TRACE(s.what);
      int left = 0, partly = 0;
      for (int k = 0; k < s.steps; ++k) {
        const float f = static_cast<float>(k);
        const tRenderView view = View({s.from.x + s.step.x * f, s.from.y + s.step.y * f, s.from.z + s.step.z * f});
        const auto [quads, top] = draw(view, true);
        const auto [exact, exactTop] = draw(view, false);
        ASSERT_EQ(quads, exact) << "view " << view.position.x << ' ' << view.position.y << ' ' << view.position.z;
        if (top < exactTop) ++left;
        if (exact > 0 && exact < 16) ++partly;
      }
      // The sweep saw the wall left out and the wall partly drawn.
      EXPECT_GT(left, 10);
      if (std::string(s.what) != "past the far depth" && std::string(s.what) != "through the near limit") {
        EXPECT_GT(partly, 10);
      }
    }
  }
}

// What the drawing takes from the loader: each section's box round its vertices (none when one is
// not a number), and the sections of its visible list that have sound sources, in the list's order.
TEST_F(WorldDraw, TheLoaderBoundsEachSectionAndListsTheSectionsWithSounds) {
  std::vector<tFrdBuildSection> sections = {Section(0, 0, {}), Section(0, 20, {}), Section(0, 40, {}),
                                            Section(30, 60, {})};
  sections[1].sounds.resize(2);
  sections[3].sounds.resize(1);
  sections[2].vertices[1].z = std::nanf("");
  ASSERT_TRUE(Load(sections));
  const tFrdSection* first = Track_GetSection(0);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->soundSectionCount, 2);
  EXPECT_EQ(first->soundSections[0], 1);
  EXPECT_EQ(first->soundSections[1], 3);
  EXPECT_EQ(Track_GetSection(1)->soundSectionCount, 0);  // its visible list is empty
  const tFrdSection* last = Track_GetSection(3);
  ASSERT_TRUE(last->box.bounded);
  EXPECT_EQ(last->box.low.x, 25.0f);
  EXPECT_EQ(last->box.high.x, 35.0f);
  EXPECT_EQ(last->box.low.z, 55.0f);
  EXPECT_EQ(last->box.high.z, 65.0f);
  EXPECT_EQ(last->box.low.y, 0.0f);
  EXPECT_EQ(last->box.high.y, 0.0f);
  EXPECT_FALSE(Track_GetSection(2)->box.bounded);
}

// Marking culls a section when its outline's corners' clip codes share a bit, whether it reads the
// codes or answers from the corners in eye space: three corners beyond a screen edge and a fourth
// close to it, in front of the eye or behind it (where the projection flips the codes), a fraction
// of a pixel to either side. The view looks straight down, so that no outline lies around it.
TEST_F(WorldDraw, MarkingCullsAnOutlineJustWhenItsCornersClipCodesShareABit) {
  const float offsets[] = {-1.5f, -0.75f, -0.5f, -0.25f, -0.05f, 0.0f, 0.05f, 0.25f, 0.5f, 0.75f, 1.5f};
  for (int mirrored : {0, 1}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "not mirrored");
    Proj_Set(0, 0, 800, 600, 120.0f, mirrored);  // its edges lie beyond the cone that passes at once
    CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    const tTransformProjection proj = TRANSFORM_getprojection();
    const tClipViewport clip = CLIP_getviewport();
    tRenderView view = View({0, 50, 0});
    view.orientation = {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
    MATRIX_transpose(&view.orientation, &view.transposed);
    const tVector3 negated{-view.position.x, -view.position.y, -view.position.z};
    VEC3_mulmatrix(&negated, &view.transposed, &view.translation);
    // The world point seen at screen point (sx, sy) at depth z (behind the eye when negative).
    const auto at = [&](float x, float y, float z) {
      const float ex = (x - proj.cx) * z / proj.sx, ey = (proj.cy - y) * z / proj.sy;
      return tVector3{view.position.x + ex, view.position.y - z, view.position.z + ey};
    };
    struct Case {
      int edge;  // left, right, top, bottom
      bool behind;
      float offset;  // of the fourth corner from the edge, toward the screen's middle
    };
    std::vector<Case> cases;
    std::vector<tFrdBuildSection> sections;
    for (int edge = 0; edge < 4; ++edge)
      for (bool behind : {false, true})
        for (float offset : offsets) {
          // The edge's point at distance d toward the middle: the fourth corner at one end of the
          // edge, the three beyond it at the other end.
          const auto point = [&](float d, bool fourth) {
            switch (edge) {
              case 0: return std::pair{clip.left + d, fourth ? 560.0f : 40.0f};
              case 1: return std::pair{clip.right - d, fourth ? 560.0f : 40.0f};
              case 2: return std::pair{fourth ? 700.0f : 100.0f, clip.top + d};
              default: return std::pair{fourth ? 700.0f : 100.0f, clip.bottom - d};
            }
          };
          tFrdBuildSection s = Section(0, 0, {});
          for (int k = 0; k < 3; ++k) {
            const auto [x, y] = point(-40.0f * static_cast<float>(1 << k), false);
            s.record.outline[k] = at(x, y, 2.0f + static_cast<float>(k));
          }
          const auto [x, y] = point(offset, true);
          s.record.outline[3] = at(x, y, behind ? -3.0f : 3.0f);
          s.record.centre = {view.position.x, 0.0f, view.position.z};
          sections.push_back(s);
          cases.push_back({edge, behind, offset});
        }
    ASSERT_TRUE(Load(sections));
    Proj_Set(0, 0, 800, 600, 120.0f, mirrored);
    CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    Render_ResetArena();
    BWorld_DrawSectionsCulled(&view);
    for (size_t s = 0; s < cases.size(); ++s) {
      const Case& c = cases[s];
      SCOPED_TRACE(::testing::Message() << "edge " << c.edge << (c.behind ? " behind" : " in front") << " offset "
                                        << c.offset);
      const tTrackSection* r = Track_GetSection(static_cast<int32_t>(s))->record;
      const bool outside = BWorld_IsOutlineOutsideView(&view, r->outline, &view.transposed, &view.translation) != 0;
      EXPECT_EQ(BWorld_IsSectionVisible(0, static_cast<int>(s)), outside ? 0 : 1);
      // A corner in front shares the edge's code beyond it; one behind the eye, short of it.
      if (std::fabs(c.offset) >= 0.5f) {
        EXPECT_EQ(outside, c.behind ? c.offset > 0.0f : c.offset < 0.0f);
      }
    }
  }
}

// Looking straight up from above an outline, every corner lies behind the eye and shares the near
// code: marking keeps the section just when the view stands inside the outline, as the road's
// inside-quad test says, on its edges too.
TEST_F(WorldDraw, AnOutlineBehindTheEyeIsKeptJustWhenTheViewStandsInsideIt) {
  tFrdBuildSection s = Section(6, 6, {});
  const tVector3 outline[4] = {{0, 0, 0}, {10, 0, 2}, {12, 0, 12}, {1, 0, 9}};
  std::copy(outline, outline + 4, s.record.outline);
  ASSERT_TRUE(Load({s}));
  const tVector3* corners[4] = {&outline[0], &outline[1], &outline[2], &outline[3]};
  int inside = 0;
  for (int i = -4; i <= 28; ++i)
    for (int k = -4; k <= 28; ++k) {
      tRenderView view = View({0.5f * static_cast<float>(i), 50, 0.5f * static_cast<float>(k)});
      view.orientation = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};
      MATRIX_transpose(&view.orientation, &view.transposed);
      const tVector3 negated{-view.position.x, -view.position.y, -view.position.z};
      VEC3_mulmatrix(&negated, &view.transposed, &view.translation);
      Render_ResetArena();
      BWorld_DrawSectionsCulled(&view);
      const int expected = BWorldSm_IsInsideQuad(&view.position, corners);
      ASSERT_EQ(BWorld_IsSectionVisible(0, 0), expected) << view.position.x << ' ' << view.position.z;
      inside += expected;
    }
  EXPECT_GT(inside, 100);
}
