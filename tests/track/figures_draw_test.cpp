// Drawing the figures into recorded render lists: distance and direction, the fade steps, the
// sequence blend, the shadow between its two render states, back faces and the finish-line
// figure's wait for the last lap.
#include <cmath>

#include "shell/gmesetup.h"
#include "track/bamanim.h"
#include "track/bamdef.h"
#include "track/figures_env.h"

namespace figuretest {
namespace {

const char* kStand = "SEGMENT stand 0 3\nLOOPSEGMENTFOREVER stand\n";

TEST_F(Figures, VisibilityByDistanceDirectionAndZoom) {
  struct Case {
    tVector3 at;
    float zoom;
    bool visible;
    float fade, shadowFade;
  } cases[] = {
      {{0.0f, 0.0f, 120.0f}, 1.0f, false, 0.0f, 0.0f},
      {{0.0f, 0.0f, 100.0f}, 1.0f, true, 0.5f, 0.0f},
      {{0.0f, 0.0f, 80.0f}, 1.0f, true, 1.0f, 0.0f},
      {{0.0f, 0.0f, 30.0f}, 1.0f, true, 1.0f, 0.5f},
      {{0.0f, 0.0f, 10.0f}, 1.0f, true, 1.0f, 1.0f},
      {{0.0f, 0.0f, 200.0f}, 2.0f, true, 0.5f, 0.0f},  // zoom divides the distance
      // forward . u = -0.5: behind the camera.
      {{std::sqrt(3.0f) * 5.0f, 0.0f, -5.0f}, 1.0f, false, 0.0f, 0.0f},
      {{10.0f, 0.0f, 0.0f}, 1.0f, true, 1.0f, 1.0f},  // straight beside it
  };
  AnimObject o;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.z) + " zoom " + std::to_string(c.zoom));
    o.position = c.at;
    tRenderView view = ViewAt({0.0f, 0.0f, 0.0f});
    view.zoom = c.zoom;
    float fade = -1.0f, shadow = -1.0f;
    ASSERT_EQ(o.IsVisible(&view, &fade, &shadow), c.visible);
    if (!c.visible) continue;
    EXPECT_NEAR(fade, c.fade, 1e-5f);
    EXPECT_NEAR(shadow, c.shadowFade, 1e-5f);
  }
}

TEST_F(Figures, AFadeOutStepAtHalfItsLengthGivesAlpha127) {
  // Four frames of one played step at 10 frames a second: half way at 0.2 s.
  tBamDef* def = Define("fade.def", "SEGMENT stand 0 4\nPLAYSEGMENT stand\nFADEOUTLAST\nLOOPSEGMENTFOREVER stand\n", 5);
  AnimFigure* f = Place(def, {0.0f, 0.0f, 10.0f});
  const float half = BamDef_GetDuration(def, kBamMain) * 4.0f / static_cast<float>(BamDef_GetTotalFrames(def, kBamMain)) / 2.0f;
  f->time = half;
  const tRenderView view = ViewAt({0.0f, 1.0f, 0.0f});
  f->Draw(&view, 1.0f, 1.0f);
  EXPECT_EQ(def->animation->vertices[0][0].colour >> 24, 127u);
  // And the distance fade caps it.
  f->time = 0.0f;
  f->Draw(&view, 0.5f, 1.0f);
  EXPECT_EQ(def->animation->vertices[0][0].colour >> 24, 127u);
}

TEST_F(Figures, AHalfDoneBlendWeightsTheCurrentSequenceThreeQuarters) {
  // Frame k of the test mesh lies k units along z: MAIN stands on frame 0, IDLE on frame 2.
  tBamDef* def = Define("blend.def",
                        "SHADOWALPHA 0\nSEGMENT a 0 0\nSEGMENT b 2 2\nLOOPSEGMENTFOREVER a\n"
                        "SEQUENCE IDLE\nLOOPSEGMENTFOREVER b\n");
  AnimFigure* f = Place(def, {0.0f, 0.0f, 10.0f});
  f->SwitchTo(kBamIdle, 1.0f);  // from MAIN (frame 0) to IDLE (frame 2)
  f->blendElapsed = 0.5f;
  const tRenderView view = ViewAt({0.0f, 1.0f, 0.0f});
  f->Draw(&view, 1.0f, 1.0f);
  // 0.75 x 2 + 0.25 x 0.
  EXPECT_FLOAT_EQ(def->animation->positions[0].z, 1.5f);
  // Once the blend is over the current frame stands alone.
  f->blendElapsed = 1.0f;
  f->Draw(&view, 1.0f, 1.0f);
  EXPECT_FLOAT_EQ(def->animation->positions[0].z, 2.0f);
}

TEST_F(Figures, TheShadowStandsBetweenItsTwoRenderStatesAndNotWithAlphaZero) {
  for (const int alpha : {96, 0}) {
    SCOPED_TRACE(alpha);
    SceneAnim_ClearAll();
    gFlushed.clear();
    tBamDef* def = Define("s" + std::to_string(alpha) + ".def", "SHADOWALPHA " + std::to_string(alpha) + "\n" + kStand);
    AnimFigure* f = Place(def, {0.0f, 0.0f, 10.0f});
    // Seen from above and behind, so the triangle and its shadow face the camera either way.
    tRenderView view = ViewAt({0.0f, 5.0f, 0.0f});
    f->Draw(&view, 1.0f, 1.0f);
    ASSERT_EQ(gFlushed.size(), 1u);
    const Flushed& list = gFlushed[0];
    EXPECT_EQ(list.StateCount(40, 1), alpha ? 1 : 0);
    EXPECT_EQ(list.StateCount(40, 3), alpha ? 1 : 0);
    if (!alpha) continue;
    // The shadow's triangles come after state 40 = 1, marked, black at the shadow's alpha.
    bool inShadow = false;
    int shadowTriangles = 0;
    for (const tRenderNode* n : list.nodes) {
      if (n->type == kNodeState) {
        inShadow = reinterpret_cast<const tStateNode*>(n)->value == 1;
        continue;
      }
      const auto* tri = reinterpret_cast<const tPolyNode*>(n);
      if (!inShadow) continue;
      ++shadowTriangles;
      EXPECT_TRUE(tri->flags & kNodeBlend1);
      EXPECT_EQ(tri->v[0]->colour, static_cast<uint32_t>(alpha) << 24);
    }
    EXPECT_LE(shadowTriangles, 1);
  }
}

TEST_F(Figures, BackFacesAreDroppedAndTheMirrorTurnsTheWinding) {
  tBamDef* def = Define("one.def", std::string("SHADOWALPHA 0\n") + kStand);
  AnimFigure* f = Place(def, {0.0f, 0.0f, 10.0f});
  int kept[2] = {0, 0};
  for (const float heading : {0.0f, 0.5f}) {
    f->heading = heading;
    gFlushed.clear();
    const tRenderView view = ViewAt({0.0f, 1.0f, 0.0f});
    f->Draw(&view, 1.0f, 1.0f);
    kept[heading == 0.0f ? 0 : 1] = gFlushed.empty() ? 0 : gFlushed[0].Triangles();
  }
  EXPECT_EQ(kept[0] + kept[1], 1) << "the one triangle shows from one side only";
  // A mirror view whose mirroring differs from the world's flips which side shows.
  f->heading = kept[0] ? 0.0f : 0.5f;
  tRenderView mirror = ViewAt({0.0f, 1.0f, 0.0f}, 1);
  mirror.mirror = 1;
  gFlushed.clear();
  f->Draw(&mirror, 1.0f, 1.0f);
  EXPECT_EQ(SceneAnim_CullWinding(), 1);
  EXPECT_TRUE(gFlushed.empty() || gFlushed[0].Triangles() == 0);
}

TEST_F(Figures, DrawAllWaitsForLoadingAndTheFinishFigureForTheLastLap) {
  // Every drawn figure hands over one list (its shadow's render states at least).
  Loose("Tr.ini", "[animationlist]\nfinishline=fin.def,0,0,30,0\nanimation0=fin.def,2,0,30,0\n");
  Define("fin.def", kStand);
  SceneAnim_SetSettingsFile((Art() + "BAMSource/Tr.ini").c_str());
  const tRenderView view = ViewAt({0.0f, 1.0f, 0.0f});
  SceneAnim_DrawAll(&view);
  EXPECT_TRUE(gFlushed.empty()) << "nothing before the race's figures are loaded";
  SceneAnim_RaceLoad();
  ASSERT_EQ(SceneAnim_FigureCount(), 2);
  GmeSetup_Set32(kRsLaps, 3);
  Cars_tCar* car = AddCar({0.0f, 0.0f, -100.0f}, {0.0f, 0.0f, 0.0f});
  struct Case {
    int32_t laps;
    uint8_t over;
    size_t drawn;
  } cases[] = {{1, 0, 1}, {2, 0, 2}, {3, 0, 2}, {2, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.laps) + (c.over ? " over" : ""));
    car->laps = c.laps;
    car->raceOver = c.over;
    gFlushed.clear();
    SceneAnim_DrawAll(&view);
    EXPECT_EQ(gFlushed.size(), c.drawn);
    EXPECT_EQ(SceneAnim_LastLapReached(0), c.drawn == 2);
    EXPECT_TRUE(SceneAnim_LastLapReached(1)) << "only the finish-line figure waits";
  }
}

}  // namespace
}  // namespace figuretest
