// Drawing the figures into recorded render lists: distance and direction, the fade steps, the
// sequence blend, the shadow between its two render states, back faces and the finish-line
// figure's wait for the last lap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/clip.h"
#include "platform/transform.h"
#include "shell/gmesetup.h"
#include "track/bamanim.h"
#include "track/bamdef.h"
#include "track/bamnormals.h"
#include "track/figures_env.h"
#include "track/sceneanim_local.h"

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

TEST_F(Figures, ATriangleWhollyOffOneSideOfTheScreenIsNotLinked) {
  // The one triangle faces the camera at one of the two headings; far off to the left it is left
  // out at both, on the screen it is linked at one.
  tBamDef* def = Define("side.def", std::string("SHADOWALPHA 0\n") + kStand);
  AnimFigure* f = Place(def, {0.0f, 0.0f, 10.0f});
  const tRenderView view = ViewAt({0.0f, 1.0f, 0.0f});
  for (const float x : {-60.0f, 0.0f}) {
    int kept = 0;
    for (const float heading : {0.0f, 0.5f}) {
      f->position = {x, 0.0f, 10.0f};
      f->heading = heading;
      gFlushed.clear();
      f->Draw(&view, 1.0f, 1.0f);
      kept += gFlushed.empty() ? 0 : gFlushed[0].Triangles();
    }
    EXPECT_EQ(kept, x == 0.0f ? 1 : 0) << "at x " << x;
  }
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

TEST_F(Figures, EveryVertexCarriesTheClippersCodeOnAllSidesOfTheScreen) {
  // A lattice of 45 vertices from 25 units behind the camera to 26 ahead and as far to each side
  // and up and down: vertices behind the eye, inside the near plane, off every edge and on the
  // screen, four at a time and the odd one after.
  bamtest::Mesh m;
  m.triangles = {{0, 1, 2, 0, 1, 2}};
  m.uvs = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
  for (int k = 0; k < 4; ++k) {
    bamtest::Mesh::Frame f;
    for (int a = 0; a < 3; ++a) {
      f.scale[a] = 0.2f;
      f.offset[a] = -25.0f;
    }
    for (const uint8_t x : {0, 64, 128, 192, 255})
      for (const uint8_t y : {0, 128, 255})
        for (const uint8_t z : {0, 128, 255}) f.vertices.push_back({{x, y, z, 0}});
    m.frames.push_back(f);
  }
  Loose("lattice.bam", m.Bytes());
  Loose("lattice.def", std::string("TYPE pedestrian\nANIMATION lattice.bam\nSHAPE fig.fsh\nSHADOWALPHA 0\n") + kStand);
  tBamDef* def = BamDef_Load("lattice.def");
  ASSERT_TRUE(def && def->animation && def->animation->data);
  AnimFigure* f = Place(def, {0.0f, 0.0f, 3.0f});
  const tRenderView view = ViewAt({0.0f, 1.0f, 0.0f});
  f->Draw(&view, 1.0f, 1.0f);
  const int32_t V = def->animation->header.vertexCount;
  ASSERT_EQ(V, 45);
  uint8_t seen = 0;
  for (int32_t i = 0; i < V; ++i) {
    const tDriverVertex& v = def->animation->vertices[0][i];
    uint8_t code = 0;
    CLIP_outcode(&v, &code);
    EXPECT_EQ(v.colour2 & 0xFFu, code) << "vertex " << i;
    seen |= code;
  }
  // Every plane but the far one is crossed somewhere.
  EXPECT_EQ(seen & (kClipNear | kClipTop | kClipBottom | kClipLeft | kClipRight),
            kClipNear | kClipTop | kClipBottom | kClipLeft | kClipRight);
}

TEST_F(Figures, TheDrawingsTransformGivesThePlatformTransformsBitsAndTheClippersCodes) {
  // Random turns, scales (a mirrored and a flattened one among them) and translations over points
  // in front of the eye, behind it and on its plane, through three projections; every float of
  // the drawing's one-pass transform, alone and with a shadow's matrix beside it, against
  // TRANSFORM_vertices, and every code against CLIP_outcode, the rest of each vertex left as it was.
  struct Projection {
    int32_t width, height;
    float nearDist, farDist, halfH, halfV;
  } projections[] = {{800, 600, 0.5f, 1000.0f, 0.125f, 0.1f}, {640, 480, 1.0f, 60.0f, 0.1f, 0.08f},
                     {2, 2, 0.01f, 5.0f, 0.2f, 0.2f}};
  std::mt19937 random(97);
  std::uniform_real_distribution<float> coord(-30.0f, 30.0f), turn(0.0f, 1.0f), size(0.2f, 3.0f);
  int32_t codesSeen = 0;
  for (const Projection& pr : projections) {
    TRANSFORM_setprojection(0, 0, pr.width, pr.height, pr.nearDist, pr.farDist, pr.halfH, pr.halfV);
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(std::to_string(pr.width) + " round " + std::to_string(round));
      tMatrix3 yaw, pitch, turned;
      MATRIX_roty(&yaw, turn(random));
      MATRIX_rotx(&pitch, turn(random));
      MATRIX_mult(&yaw, &pitch, &turned);
      const float s = size(random);
      const tMatrix3 scaling = {{{round % 4 == 1 ? -s : s, 0, 0}, {0, s, 0}, {0, 0, s}}};
      tMatrix3 m;
      MATRIX_mult(&scaling, &turned, &m);
      if (round % 4 == 2)
        for (int r = 0; r < 3; ++r) m.m[r][1] = 0.0f;
      const tVector3 t{coord(random), coord(random) * 0.1f, coord(random)};
      std::vector<tVector3> points(203);
      for (tVector3& p : points) p = {coord(random), coord(random), coord(random)};
      // A point whose eye-space depth is exactly 0: the translation alone.
      points[7] = {0.0f, 0.0f, 0.0f};
      const tVector3 eyeZero{t.x, t.y, 0.0f};
      const tVector3 at = round % 3 == 0 ? eyeZero : t;
      const int32_t n = static_cast<int32_t>(points.size());
      std::vector<tDriverVertex> ours(points.size());
      for (size_t i = 0; i < points.size(); ++i) {
        ours[i] = tDriverVertex{1.0f, 2.0f, 3.0f, 4.0f, 0x11223344u, 0xAABBCCDDu + static_cast<uint32_t>(i),
                                            0.25f, 0.75f};
      }
      const std::vector<tDriverVertex> untouched = ours;
      auto platform = [&](const tMatrix3& matrix) {
        std::vector<tDriverVertex> theirs = untouched;
        const int32_t in = TRANSFORM_setinstride(static_cast<int32_t>(sizeof(tVector3)));
        const int32_t os = TRANSFORM_setoutstride(static_cast<int32_t>(sizeof(tDriverVertex)));
        const tMatrix3* om = TRANSFORM_setmatrix(&matrix);
        const tVector3* ot = TRANSFORM_settranslation(&at);
        TRANSFORM_vertices(kTransformRotate | kTransformTranslate | kTransformProject, n, points.data(), theirs.data());
        TRANSFORM_setmatrix(om);
        TRANSFORM_settranslation(ot);
        TRANSFORM_setinstride(in);
        TRANSFORM_setoutstride(os);
        return theirs;
      };
      auto expectSame = [&](const std::vector<tDriverVertex>& got, const std::vector<tDriverVertex>& theirs,
                            uint8_t any) {
        uint8_t all = 0;
        for (int32_t i = 0; i < n; ++i) {
          const tDriverVertex& a = got[static_cast<size_t>(i)];
          const tDriverVertex& b = theirs[static_cast<size_t>(i)];
          ASSERT_EQ(std::memcmp(&a, &b, 16), 0) << "vertex " << i << ": " << a.x << "," << a.y << "," << a.z << ","
                                                 << a.w << " against " << b.x << "," << b.y << "," << b.z << "," << b.w;
          uint8_t code = 0;
          CLIP_outcode(&b, &code);
          ASSERT_EQ(a.colour2, (b.colour2 & ~0xFFu) | code) << "vertex " << i;
          ASSERT_EQ(a.colour, b.colour);
          ASSERT_EQ(a.u, b.u);
          ASSERT_EQ(a.v, b.v);
          codesSeen |= code;
          all |= code;
        }
        EXPECT_EQ(any, all) << "the union of the codes";
      };
      const uint8_t any = sceneanim::TransformCoded(m, at, n, points.data(), ours.data());
      expectSame(ours, platform(m), any);
      // With a second matrix: the flattened one (one pass), or one differing in another row too
      // (two passes).
      tMatrix3 second = m;
      second.m[1][0] = second.m[1][1] = second.m[1][2] = 0.0f;
      if (round % 3 == 1) second.m[2][1] += 1.0f;
      if (round % 3 == 2) second.m[0][0] *= 2.0f;
      std::vector<tDriverVertex> first = untouched, other = untouched;
      uint8_t firstAny = 0xFF, otherAny = 0xFF;
      sceneanim::TransformCodedPair(m, second, at, n, points.data(), first.data(), other.data(), &firstAny, &otherAny);
      expectSame(first, platform(m), firstAny);
      expectSame(other, platform(second), otherAny);
    }
  }
  EXPECT_EQ(codesSeen, 0x3F) << "every plane crossed, and the eye's mirror";
  TRANSFORM_setprojection(0, 0, 800, 600, 0.5f, 1000.0f, 0.125f, 0.1f);
}

TEST_F(Figures, AFigureTakenAsWhollyInsideTheViewHasNoVertexOffIt) {
  // Random figures (turned, scaled, mirrored, flattened) about the view, some across its edges
  // and its near plane: whenever the test takes one as wholly inside, every point within its
  // radius (on the sphere and inside it) has code 0 through the platform's transform, and the
  // transform told so gives the platform's bits. Figures in the middle of the screen are taken.
  TRANSFORM_setprojection(0, 0, 800, 600, 0.5f, 1000.0f, 0.125f, 0.1f);
  std::mt19937 random(143);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), turn(0.0f, 1.0f);
  int taken = 0, centredTaken = 0;
  for (int round = 0; round < 400; ++round) {
    tMatrix3 yaw, pitch, turned;
    MATRIX_roty(&yaw, turn(random));
    MATRIX_rotx(&pitch, 0.1f * unit(random));
    MATRIX_mult(&yaw, &pitch, &turned);
    const float s = 0.5f + turn(random) * 2.0f;
    const tMatrix3 scaling = {{{round % 5 == 1 ? -s : s, 0, 0}, {0, s, 0}, {0, 0, s}}};
    tMatrix3 m;
    MATRIX_mult(&scaling, &turned, &m);
    if (round % 5 == 2)
      for (int r = 0; r < 3; ++r) m.m[r][1] = 0.0f;
    const bool centred = round % 4 == 0;
    const float depth = centred ? 20.0f + 60.0f * turn(random) : 0.2f + 100.0f * turn(random);
    const tVector3 t = centred ? tVector3{0.0f, 0.0f, depth}
                               : tVector3{depth * 1.2f * unit(random), depth * 0.9f * unit(random), depth};
    const float radius = 1.0f + turn(random);
    std::vector<tVector3> points(64);
    for (size_t i = 0; i < points.size(); ++i) {
      tVector3 d{unit(random), unit(random), unit(random)};
      const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      const float r = (i % 2 ? radius : radius * turn(random)) / len;
      points[i] = {d.x * r, d.y * r, d.z * r};
    }
    if (!sceneanim::WhollyInside(m, t, radius)) continue;
    ++taken;
    centredTaken += centred ? 1 : 0;
    const int32_t n = static_cast<int32_t>(points.size());
    std::vector<tDriverVertex> theirs(points.size()), ours(points.size());
    const int32_t in = TRANSFORM_setinstride(static_cast<int32_t>(sizeof(tVector3)));
    const int32_t os = TRANSFORM_setoutstride(static_cast<int32_t>(sizeof(tDriverVertex)));
    const tMatrix3* om = TRANSFORM_setmatrix(&m);
    const tVector3* ot = TRANSFORM_settranslation(&t);
    TRANSFORM_vertices(kTransformRotate | kTransformTranslate | kTransformProject, n, points.data(), theirs.data());
    TRANSFORM_setmatrix(om);
    TRANSFORM_settranslation(ot);
    TRANSFORM_setinstride(in);
    TRANSFORM_setoutstride(os);
    EXPECT_EQ(sceneanim::TransformCoded(m, t, n, points.data(), ours.data(), true), 0);
    // And beside its shadow, in one pass: the shadow's codes worked out unless it too is inside.
    tMatrix3 flat = m;
    flat.m[1][0] = flat.m[1][1] = flat.m[1][2] = 0.0f;
    const bool flatInside = sceneanim::WhollyInside(flat, t, radius);
    std::vector<tDriverVertex> pair(points.size()), shadow(points.size()), flatTheirs(points.size());
    uint8_t pairAny = 0xFF, shadowAny = 0xFF;
    sceneanim::TransformCodedPair(m, flat, t, n, points.data(), pair.data(), shadow.data(), &pairAny, &shadowAny,
                                  true, flatInside);
    EXPECT_EQ(pairAny, 0);
    TRANSFORM_setmatrix(&flat);
    TRANSFORM_settranslation(&t);
    TRANSFORM_setinstride(static_cast<int32_t>(sizeof(tVector3)));
    TRANSFORM_setoutstride(static_cast<int32_t>(sizeof(tDriverVertex)));
    TRANSFORM_vertices(kTransformRotate | kTransformTranslate | kTransformProject, n, points.data(), flatTheirs.data());
    TRANSFORM_setmatrix(om);
    TRANSFORM_settranslation(ot);
    TRANSFORM_setinstride(in);
    TRANSFORM_setoutstride(os);
    uint8_t shadowAll = 0;
    for (int32_t i = 0; i < n; ++i) {
      const size_t k = static_cast<size_t>(i);
      uint8_t code = 0;
      CLIP_outcode(&theirs[k], &code);
      ASSERT_EQ(code, 0) << "round " << round << " point " << i;
      ASSERT_EQ(std::memcmp(&ours[k], &theirs[k], 16), 0);
      ASSERT_EQ(ours[k].colour2 & 0xFFu, 0u);
      ASSERT_EQ(std::memcmp(&pair[k], &theirs[k], 16), 0);
      ASSERT_EQ(pair[k].colour2 & 0xFFu, 0u);
      ASSERT_EQ(std::memcmp(&shadow[k], &flatTheirs[k], 16), 0);
      CLIP_outcode(&flatTheirs[k], &code);
      ASSERT_EQ(shadow[k].colour2 & 0xFFu, code);
      if (flatInside) {
        ASSERT_EQ(code, 0);
      }
      shadowAll |= code;
    }
    EXPECT_EQ(shadowAny, shadowAll);
  }
  EXPECT_GE(centredTaken, 90) << "a figure in the middle of the screen is taken";
  EXPECT_LT(taken, 400) << "one across an edge or the near plane is not";
  // A radius that is not a number is never taken.
  const tMatrix3 one = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  EXPECT_FALSE(sceneanim::WhollyInside(one, {0.0f, 0.0f, 30.0f}, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(sceneanim::WhollyInside(one, {0.0f, 0.0f, 30.0f}, 1.0f));
}

TEST_F(Figures, EachVertexIsLitByItsNormalsEntryInTheFiguresLightTable) {
  // Every normal of the table on a vertex of its own, in reverse order in the second frame; drawn
  // at a whole frame and half way between them, under lights whose channels clip at 255, fall
  // below the ambient and face away, each vertex against the formula. The third light is the first
  // again and the fourth differs from it in direction alone: a table kept from one figure to the
  // next must be the right one.
  bamtest::Mesh m;
  m.triangles = {{0, 1, 2, 0, 1, 2}};
  m.uvs = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
  for (int k = 0; k < 2; ++k) {
    bamtest::Mesh::Frame f;
    for (int n = 0; n < 162; ++n)
      f.vertices.push_back({{static_cast<uint8_t>(n % 7), 0, 0, static_cast<uint8_t>(k == 0 ? n : 161 - n)}});
    m.frames.push_back(f);
  }
  Loose("lit.bam", m.Bytes());
  Loose("lit.def", std::string("TYPE pedestrian\nANIMATION lit.bam\nSHAPE fig.fsh\nSHADOWALPHA 0\n") +
                       "SEGMENT go 0 1\nLOOPSEGMENTFOREVER go\n");
  struct Light {
    uint32_t colour, added;
    tVector3 direction;
    float ambient;
  } lights[] = {{0xFFFFFF, 0x000000, {0.0f, 1.0f, 0.0f}, 0.0f},
                {0x80C0F0, 0x304050, {0.3f, 1.0f, -0.2f}, 0.3f},
                {0xFFFFFF, 0x000000, {0.0f, 1.0f, 0.0f}, 0.0f},
                {0xFFFFFF, 0x000000, {1.0f, 0.2f, 0.0f}, 0.0f},
                {0x102030, 0xF0F0F0, {-1.0f, -1.0f, 0.5f}, 0.55f}};
  const tRenderView view = ViewAt({0.0f, 1.0f, 0.0f});
  auto expected = [](const Light& light, int n) {
    const float* nv = kBamNormals[n];
    const float len = std::sqrt(light.direction.x * light.direction.x + light.direction.y * light.direction.y +
                                light.direction.z * light.direction.z);
    const tVector3 d{light.direction.x / len, light.direction.y / len, light.direction.z / len};
    float l = std::clamp(nv[0] * d.x + nv[1] * d.y + nv[2] * d.z, 0.0f, 1.0f);
    l = std::max(l, light.ambient);
    uint32_t rgb = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
      const long c = std::lround(l * static_cast<float>(light.colour >> shift & 0xFF)) + (light.added >> shift & 0xFF);
      rgb |= static_cast<uint32_t>(std::min(255L, c)) << shift;
    }
    return rgb;
  };
  for (const Light& light : lights) {
    SCOPED_TRACE(std::to_string(light.colour) + " ambient " + std::to_string(light.ambient));
    SceneAnim_ClearAll();
    tBamDef* def = BamDef_Load("lit.def");
    ASSERT_TRUE(def && def->animation && def->animation->data);
    const tVector3 at{0.0f, 0.0f, 10.0f};
    AnimFigure* f =
        SceneAnim_CreateFigure(def, &at, 0.0f, 1, light.colour, light.added, &light.direction, light.ambient, 0);
    ASSERT_NE(f, nullptr);
    for (const float t : {0.0f, 0.05f}) {
      f->time = t;
      f->Draw(&view, 1.0f, 1.0f);
      const tDriverVertex* v = def->animation->vertices[0];
      for (int n = 0; n < 162; ++n) {
        const uint32_t a = expected(light, n), b = expected(light, 161 - n);
        uint32_t want = a;
        if (t > 0.0f) {
          // Half way: each channel a + (b - a) x 0.5, truncated.
          want = 0;
          for (int shift = 16; shift >= 0; shift -= 8) {
            const int ca = static_cast<int>(a >> shift & 0xFF), cb = static_cast<int>(b >> shift & 0xFF);
            want |= static_cast<uint32_t>(static_cast<int>(static_cast<float>(ca) + static_cast<float>(cb - ca) * 0.5f))
                    << shift;
          }
        }
        ASSERT_EQ(v[n].colour, 0xFF000000u | want) << "normal " << n << " at " << t;
      }
    }
  }
}

}  // namespace
}  // namespace figuretest
