// The shading features of the mesh-draw family: diffuse light, specular highlights and the
// environment layer, alone and combined, on hand-made level-of-detail sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "cars/envmap.h"
#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "mesh/drawmesh.h"
#include "mesh/mesh_env.h"
#include "mesh/mrcbuf.h"
#include "mesh/mrcstate.h"
#include "platform/transform.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/hrz.h"
#include "render/ozsclip.h"
#include "render/render.h"
#include "shell/gmesetup.h"
#include "shell/platform.h"
#include "support/recording_driver.h"

namespace {

using meshtest::Prepare;

const tVector3 kAhead = {0, 0, 10};

// One quad per normal, all in a group of the kind and flags, facing the camera at kAhead.
tFstMesh Quads(const std::vector<tVector3>& normals, uint32_t flags, int16_t kind = 0) {
  tFstMesh m;
  const auto count = static_cast<int16_t>(normals.size());
  m.groups = {{kind, static_cast<int16_t>(2 * count), flags}};
  m.tex = {{0, 0}, {1, 1}};
  for (int q = 0; q < count; ++q) {
    const float x = static_cast<float>(q) * 0.1f;
    const auto base = static_cast<int16_t>(m.positions.size());
    for (tVector3 p : {tVector3{-1, -1, 0}, tVector3{1, -1, 0}, tVector3{1, 1, 0}, tVector3{-1, 1, 0}}) {
      m.positions.push_back({p.x * 0.5f + x, p.y * 0.5f, 0});
      m.normals.push_back(normals[q]);
    }
    const int16_t tri[6] = {0, 1, 2, 0, 2, 3};
    for (int c = 0; c < 6; ++c) {
      const auto v = static_cast<int16_t>(base + tri[c]);
      m.corners.push_back({static_cast<int16_t>(tri[c] == 1 || tri[c] == 2), static_cast<int16_t>(tri[c] >= 2),
                           static_cast<uint32_t>(v), v, v});
    }
    m.primBytes.push_back(0);
    m.primBytes.push_back(0);
  }
  return m;
}

// The light channels as the state keeps them.
void SetLight(int32_t ambient, const int32_t full[3]) {
  tMrcState& s = gMrcState;
  for (int c = 0; c < 3; ++c) {
    s.ambient[c] = ambient;
    s.ambientF[c] = static_cast<float>(ambient);
    s.full[c] = full[c];
    s.fullF[c] = static_cast<float>(full[c]);
    s.range[c] = full[c] - ambient;
    s.rangeF[c] = static_cast<float>(full[c] - ambient);
  }
  s.ambientRgb = static_cast<uint32_t>(ambient << 16 | ambient << 8 | ambient);
}

class Features : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(64u << 20);
    TRANSFORM_setview(0, 0, 800, 600, 1.0f, 1000.0f, 0.125f);
    Mrc_AllocBuffer();
    gMrcState = tMrcState{};
    Mrc_SetTransform(this);  // group A
    Mrc_SetCameraDistance(5);
    Reset();
  }
  void TearDown() override {
    for (Mrc_tModel* m : models_) Mrc_FreeModel(m);
    Mrc_FreeBuffer();
    Mrc_SetTransform(nullptr);
    gMrcState = tMrcState{};
  }

  // An empty buffer whose vertices hold a known pattern, so that a word left unwritten shows.
  static void Reset() {
    Mrc_ResetBuffers();
    Mrc_BeginList();
    std::memset(gMrcFill.block->vertices, 0xA5, sizeof gMrcFill.block->vertices);
    std::memset(gMrcFill.block->uv2, 0xA5, sizeof gMrcFill.block->uv2);
    for (Mrc_tBatch& b : gMrcFill.block->batches) b.intensity = -7.0f;
  }

  Mrc_tModel* WithSet(const std::vector<tFstMesh>& meshes, int32_t levels, uint32_t colour = 0) {
    tFstBuild fst;
    fst.levels = levels;
    fst.parts = static_cast<int32_t>(meshes.size()) / levels;
    fst.meshes = meshes;
    tFceBuild fce;
    for (int32_t p = 0; p < fst.parts; ++p) {
      tFceBuildPart part;
      part.name = "part" + std::to_string(p);
      fce.parts.push_back(part);
    }
    Mrc_tModel* m = Prepare(Fce_Write(fce), false);
    const std::vector<uint8_t> bytes = Fst_Write(fst);
    Mrc_ReadFastSet(bytes.data(), static_cast<int32_t>(bytes.size()), m, &m->lod);
    EXPECT_NE(m->lod, nullptr);
    m->colour = colour;
    models_.push_back(m);
    return m;
  }

  static std::vector<Mrc_tBatch*> Batches() {
    std::vector<Mrc_tBatch*> out;
    for (tRenderNode* n = Mrc_EndDeferredList().head; n; n = n->next) out.push_back(reinterpret_cast<Mrc_tBatch*>(n));
    return out;
  }

  // The first vertex the draw wrote.
  static const tDriverVertex& First() { return gMrcFill.block->vertices[0]; }

  static float Draw(Mrc_DrawRoutine r, Mrc_tModel* m, int32_t ghost = 0) {
    return r(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, ghost);
  }

  std::vector<Mrc_tModel*> models_;
};

TEST_F(Features, NearFade) {
  const struct {
    float d, fade;
  } rows[] = {{0, 1}, {5, 1}, {8, 1}, {10, 0.8333333f}, {14, 0.5f}, {16, 0.3333333f}, {20, 0}, {25, 0}, {45, 0}};
  for (const auto& r : rows) EXPECT_NEAR(Mrc_NearFade(r.d), r.fade, 1e-6) << r.d;
}

TEST_F(Features, DiffuseColourRunsFromAmbientToFull) {
  const int32_t full[3] = {200, 200, 200};
  // The light value is the normal's product with the light vector (0, 0, 1).
  const struct {
    float s;
    uint32_t colour;
  } rows[] = {
      {1.0f, 0xFFC8C8C8u},   // full
      {0.5f, 0xFF707070u},   // 25 + 87.5 = 112.5, ties to even: 112
      {0.0f, 0xFF191919u},   // exactly 0: ambient, not computed
      {-0.7f, 0xFF191919u},  // facing away: ambient
      {2.0f, 0xFFFFFFFFu},   // 375 is kept inside the byte
  };
  for (const auto& r : rows) {
    Reset();
    gMrcState = tMrcState{};
    Mrc_SetCameraDistance(5);
    Mrc_SetDrawMode(1);
    SetLight(25, full);
    gMrcState.lightVector = {0, 0, 1};
    Mrc_tModel* m = WithSet({Quads({{0, 0, r.s}}, 0)}, 1);
    for (Mrc_DrawRoutine routine : {DrawMeshA1, DrawMeshC1, DrawMeshA4, DrawMeshA5}) {
      Reset();
      Draw(routine, m);
      EXPECT_EQ(First().colour, r.colour) << r.s;
    }
  }
  // A zero light vector lights nothing.
  Reset();
  gMrcState.lightVector = {0, 0, 0};
  Draw(DrawMeshA1, models_.back());
  EXPECT_EQ(First().colour, 0xFF191919u);
}

TEST_F(Features, DiffuseKeepsTheKindTwoWeightsAndTheSecondLayerAlpha) {
  const int32_t full[3] = {200, 200, 200};
  SetLight(25, full);
  gMrcState.lightVector = {0, 0, 1};
  gMrcState.materialBits = 1;
  Mrc_tModel* m = WithSet({Quads({{0, 0, 1}}, 0x1, 2)}, 1);
  m->lod->meshes[0]->weights[0] = 1.0f;
  Draw(DrawMeshA1, m);
  EXPECT_EQ(First().colour, 0xF8C8C8C8u);  // 31 << 27 over the lit channels
  // Two-layer: an undamaged primitive takes the second-layer alpha word whole.
  Reset();
  Mrc_tModel* two = WithSet({Quads({{0, 0, 1}}, 0x8)}, 1);
  Draw(DrawMeshA1, two);
  EXPECT_EQ(First().colour, gMrcState.alpha2);
  two->lod->meshes[0]->prims[0][0] = kPrimDamaged;
  Reset();
  Draw(DrawMeshA1, two);
  EXPECT_EQ(First().colour, gMrcState.alpha2 | 0x00C8C8C8u);
}

// The light (0, 0, -1) and the camera's (0, 0, 1) give the half vector (0, 0, -1): a normal
// (0, 0, -1) has light value 1 and half-vector value 1.
TEST_F(Features, SpecularWords) {
  {
    const int32_t full[3] = {255, 255, 255};
    SetLight(0, full);
    gMrcState.lightVector = {0, 0, -1};
    gMrcState.drawMode = 2;
    Mrc_tModel* m = WithSet({Quads({{0, 0, -1}}, 0)}, 1, 0x00FF0000u);
    Draw(DrawMeshA5, m);
    EXPECT_EQ(First().colour2, 0x00BF0000u);  // 255 x 0.75 = 191.25
    Reset();
    Draw(DrawMeshA6, m);
    EXPECT_EQ(First().colour2, 0x00BFBFBFu);
  }
  {
    // Light value 0 and half-vector value 0.9: the light at phi from the camera's axis and the
    // normal at right angles to it make N.H = cos(phi / 2).
    const float phi = 2.0f * std::acos(0.9f);
    const int32_t full[3] = {200, 100, 50};
    SetLight(0, full);
    gMrcState.lightVector = {std::sin(phi), 0, std::cos(phi)};
    Mrc_SetCameraDistance(14);  // fade 0.5
    Mrc_tModel* m = WithSet({Quads({{std::cos(phi), 0, -std::sin(phi)}}, 0)}, 1, 0xFF000000u);
    Reset();
    Draw(DrawMeshA5, m);
    EXPECT_EQ(First().colour2, 0x00060200u);
    Reset();
    Draw(DrawMeshA6, m);
    EXPECT_EQ(First().colour2, 0x00060606u);
  }
}

TEST_F(Features, SpecularFromTheProductsAsFound) {
  const int32_t full[3] = {255, 255, 255};
  SetLight(0, full);
  Mrc_tModel* m = WithSet({Quads({{0, 0, -1}}, 0)}, 1, 0x00FFFFFFu);
  float* P = m->lod->light;
  float* Q = m->lod->half;
  auto word = [&](float s, float e) {
    for (int v = 0; v < 4; ++v) P[v] = s, Q[v] = e;
    Reset();
    Draw(DrawMeshA2, m);
    return First().colour2;
  };
  EXPECT_EQ(word(0.5f, -0.9f), word(0.5f, 0.9f));  // the fourth power
  EXPECT_NE(word(0.5f, 0.9f), 0u);
  EXPECT_EQ(word(-1.0f, 1.0f), 0u);  // facing away from the light: no highlight
  // Light value 0 gives half of light value 1: 191.25 / 2 rounds to 96.
  EXPECT_EQ(word(0.0f, 1.0f), 0x00606060u);
  // The two-layer path keeps its word.
  Mrc_tModel* two = WithSet({Quads({{0, 0, -1}}, 0x8)}, 1, 0x00FFFFFFu);
  Reset();
  Draw(DrawMeshA2, two);
  EXPECT_EQ(First().colour2, 0xA5A5A5A5u);
}

TEST_F(Features, NoHighlightWhenTheLightIsTheCamerasAxis) {
  // Lm = Vm: the half vector stays zero.
  const int32_t full[3] = {255, 255, 255};
  SetLight(0, full);
  gMrcState.lightVector = {0, 0, 1};
  Mrc_tModel* m = WithSet({Quads({{0, 0, -1}, {0.6f, 0, 0.8f}}, 0)}, 1, 0xFFFFFFFFu);
  Draw(DrawMeshA5, m);
  for (int v = 0; v < 8; ++v) EXPECT_EQ(gMrcFill.block->vertices[v].colour2, 0u) << v;
  for (int v = 0; v < 8; ++v) EXPECT_EQ(m->lod->half[v], 0.0f);
}

TEST_F(Features, FarAwayEverythingFadesAndEveryPreparedBatchSaysSo) {
  const int32_t full[3] = {255, 255, 255};
  SetLight(0, full);
  gMrcState.lightVector = {0, 0, -1};
  gMrcState.drawMode = 2;
  Mrc_SetCameraDistance(20);
  std::vector<tVector3> normals(30, tVector3{0, 0, -1});
  tFstMesh lit = Quads(normals, 0), layered = Quads({{0, 0, -1}, {0, 0, -1}}, 0x8);
  lit.groups.push_back(layered.groups[0]);
  for (const tVector3& p : layered.positions) lit.positions.push_back(p), lit.normals.push_back({0, 0, -1});
  const auto base = static_cast<int16_t>(normals.size() * 4);
  for (tFstCorner c : layered.corners) {
    c.a = static_cast<int16_t>(c.a + base), c.b = static_cast<int16_t>(c.b + base), c.key += static_cast<uint32_t>(base);
    lit.corners.push_back(c);
  }
  for (uint8_t b : layered.primBytes) lit.primBytes.push_back(b);
  Mrc_tModel* m = WithSet({lit}, 1, 0xFFFFFFFFu);
  Draw(DrawMeshA5, m);
  const std::vector<Mrc_tBatch*> batches = Batches();
  ASSERT_GE(batches.size(), 5u);  // 120 vertices split at 41, then one batch per two-layer triangle
  EXPECT_EQ(batches[0]->intensity, -7.0f);  // the batch open before the draw keeps its own
  for (size_t i = 1; i < batches.size(); ++i) EXPECT_EQ(batches[i]->intensity, 0.0f) << i;
  int twoLayer = 0;
  for (Mrc_tBatch* b : batches) {
    // Lit batches: no highlight; two-layer ones: the reflection colour with its alpha faded to 0.
    const uint32_t word = b->head.type == 12 ? gMrcState.tint & 0x00FFFFFFu : 0u;
    twoLayer += b->head.type == 12;
    for (int v = 0; v < b->vertexCount; ++v) EXPECT_EQ(b->vertices[v].colour2, word) << b->head.type;
  }
  EXPECT_EQ(twoLayer, 4);
}

// A buffer just reset prepares its first batch at full intensity: the executor holds the
// reflection pass of a lit batch to it, so what the block last held must not reach the picture.
TEST_F(Features, AResetBufferPreparesItsFirstBatchAtFullIntensity) {
  const int32_t full[3] = {255, 255, 255};
  SetLight(0, full);
  gMrcState.drawMode = 2;
  Mrc_tModel* m = WithSet({Quads({{0, 0, -1}}, 0)}, 1, 0xFFFFFFFFu);
  for (float held : {-7.0f, 0.0f, 3.55e-6f}) {
    for (Mrc_tBatch& b : gMrcFill.block->batches) b.intensity = held;
    Mrc_ResetBuffers();
    Mrc_BeginList();
    Draw(DrawMeshA5, m);
    const std::vector<Mrc_tBatch*> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]->head.type, 25);
    EXPECT_EQ(batches[0]->intensity, 1.0f) << held;
  }
}

TEST_F(Features, TwoLayerReflectionColourAndTruncatedAlpha) {
  Mrc_tModel* m = WithSet({Quads({{0, 0, -1}}, 0x8)}, 1);
  const struct {
    uint32_t tint;
    float d;
    uint32_t word;
  } rows[] = {
      {0x7F123456u, 14, 0x3F123456u},  // 127 x 0.5 = 63.5: 63, not 64
      {0xFF123456u, 5, 0xFF123456u},
      {0xFF123456u, 30, 0x00123456u},
  };
  for (const auto& r : rows) {
    Reset();
    Mrc_SetTintColours(r.tint, 0xFFFFFFFFu);
    Mrc_SetCameraDistance(r.d);
    Draw(DrawMeshA3, m);
    EXPECT_EQ(First().colour2, r.word) << std::hex << r.tint << " " << r.d;
    const std::vector<Mrc_tBatch*> batches = Batches();
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches[0]->head.type, 12);
  }
}

TEST_F(Features, ReflectionNodeTypes) {
  struct Row {
    uint32_t flags;
    int32_t drawMode;
    uint32_t tint, tint2;
    Mrc_DrawRoutine routine;
    int ghost;
    std::vector<int> types;  // of the batches, in order
  };
  const Row rows[] = {
      {0x0, 2, 0x7F7F7F7Fu, 0xFFFFFFFFu, DrawMeshA5, 0, {25}},
      {0x0, 2, 0x7F7F7F7Fu, 0xFFFFFFFFu, DrawMeshA6, 0, {28}},
      {0x0, 2, 0x7F7F7F7Fu, 0xFFFFFFFFu, DrawMeshA6, 1, {32, 32, 28}},
      {0x0, 3, 0x7F7F7F7Fu, 0xFFFFFFFFu, DrawMeshA5, 0, {26}},
      {0x0, 0, 0x7F7F7F7Fu, 0xFFFFFFFFu, DrawMeshA3, 0, {20}},
      {0x0, 2, 0x0u, 0xFFFFFFFFu, DrawMeshA5, 0, {10}},  // no reflection colour: flat types
      {0x0, 2, 0x0u, 0xFFFFFFFFu, DrawMeshA6, 0, {10}},
      {0x2, 2, 0x0u, 0x00000001u, DrawMeshA5, 0, {25}},  // the second tint keeps them
      {0x0, 2, 0x00000001u, 0xFFFFFFFFu, DrawMeshA5, 0, {25}},  // alpha 0 with colour bits
      {0x1, 2, 0x7F7F7F7Fu, 0xFFFFFFFFu, DrawMeshA5, 0, {10}},
      {0x8, 2, 0x7F7F7F7Fu, 0xFFFFFFFFu, DrawMeshA6, 0, {12, 12}},
      {0x9, 2, 0x7F7F7F7Fu, 0xFFFFFFFFu, DrawMeshA5, 0, {10, 10}},
      {0x0, 2, 0x7F7F7F7Fu, 0xFFFFFFFFu, DrawMeshC5, 0, {25}},
      {0x0, 2, 0x7F7F7F7Fu, 0xFFFFFFFFu, DrawMeshA0, 0, {10}},
  };
  for (const Row& r : rows) {
    Reset();
    gMrcState.drawMode = r.drawMode;
    Mrc_SetTintColours(r.tint, r.tint2);
    Mrc_tModel* m = WithSet({Quads({{0, 0, -1}}, r.flags)}, 1);
    Draw(r.routine, m, r.ghost);
    std::vector<int> types;
    for (Mrc_tBatch* b : Batches()) types.push_back(b->head.type);
    EXPECT_EQ(types, r.types) << std::hex << r.flags << " mode " << r.drawMode << " tint " << r.tint;
  }
  // A quad nearer than the near plane keeps its clipped types: 18 for A5, the layered 27 (31 in
  // the ghost passes) for A6.
  const struct {
    Mrc_DrawRoutine routine;
    int ghost;
    std::vector<int> types;
  } clipped[] = {{DrawMeshA5, 0, {18}}, {DrawMeshA6, 0, {27}}, {DrawMeshA6, 1, {31, 31, 27}}};
  for (const auto& r : clipped) {
    Reset();
    gMrcState.drawMode = 2;
    Mrc_SetTintColours(0x7F7F7F7Fu, 0xFFFFFFFFu);
    Mrc_tModel* m = WithSet({Quads({{0, 0, -1}}, 0)}, 1);
    const tVector3 near = {0, 0, 0.5f};
    r.routine(m->lod, 0, nullptr, &near, nullptr, nullptr, nullptr, nullptr, nullptr, r.ghost);
    std::vector<int> types;
    for (Mrc_tBatch* b : Batches()) types.push_back(b->head.type);
    EXPECT_EQ(types, r.types);
  }
  // Kinds 1 and 2 never reflect.
  for (int16_t kind : {1, 2}) {
    Reset();
    gMrcState.drawMode = 2;
    gMrcState.materialBits = 1;
    Mrc_tModel* m = WithSet({Quads({{0, 0, -1}}, 0x1, kind)}, 1);
    Draw(DrawMeshA5, m);
    const std::vector<Mrc_tBatch*> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]->head.type, 10);
    EXPECT_EQ(gMrcFill.block->uv2[0][0], gMrcFill.block->uv2[0][0]) << "kind " << kind;
    uint32_t bits;
    std::memcpy(&bits, &gMrcFill.block->uv2[0][0], 4);
    EXPECT_EQ(bits, 0xA5A5A5A5u) << "kind " << kind;  // no second coordinates
  }
}

// Without a ready car environment map the coordinates take the software form.
TEST_F(Features, SoftwareEnvironmentCoordinates) {
  const struct {
    tVector3 n;
    float u, v;
  } rows[] = {
      {{0, 0, 1}, 0.5f, 0.5f},          {{0, 0, -1}, 0.5f, 0.5f},        {{1, 0, 0}, 0.9999995f, 0.5f},
      {{0, 1, 0}, 0.5f, 0.9999995f},    {{0.6f, 0, 0.8f}, 0.7236065f, 0.5f},
  };
  for (const auto& r : rows) {
    Reset();
    Mrc_tModel* m = WithSet({Quads({r.n}, 0)}, 1);
    Draw(DrawMeshA3, m);
    EXPECT_NEAR(m->lod->env[0][0], r.u, 2e-7) << r.n.x << r.n.y << r.n.z;
    EXPECT_NEAR(m->lod->env[0][1], r.v, 2e-7);
    EXPECT_EQ(gMrcFill.block->uv2[0][0], m->lod->env[0][0]);  // a lit vertex carries them
    EXPECT_EQ(gMrcFill.block->uv2[0][1], m->lod->env[0][1]);
  }
  // The light matrix turns the reflection.
  Reset();
  const tMatrix3 turn = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
  Mrc_SetLightMatrix(&turn);
  Mrc_tModel* m = WithSet({Quads({{1, 0, 0}}, 0)}, 1);
  Draw(DrawMeshA3, m);
  EXPECT_NEAR(m->lod->env[0][0], 0.5f, 1e-6);
  EXPECT_NEAR(m->lod->env[0][1], 0.9999995f, 2e-7);
}

// The hardware path as the frame renderer finds it: a driver that hands out a device on a card
// with room for render targets, a ready car environment map, and the chrome level that picks the
// mode. The recording driver stands in for the card; nothing is drawn through it here.
class HardwareFeatures : public Features {
 protected:
  void SetUp() override {
    Features::SetUp();
    driver_ = std::make_unique<recdriver::RecordingDriver>();
    driver_->device = true;
    driver_->info.renderLevel = 8;
    driver_->info.videoMemory = 16u << 20;
    std::snprintf(driver_->info.description, sizeof driver_->info.description, "%s", "Softz");
    Render_ForgetDevice();
    Platform_ForgetVideoMemory();
    gCarEnvMap.ready = 1;
    gGameOptions.graphics.carChrome = 4;
  }
  void TearDown() override {
    gCarEnvMap = {};
    gGameOptions.graphics.carChrome = 0;
    driver_.reset();
    Render_ForgetDevice();
    Platform_ForgetVideoMemory();
    Features::TearDown();
  }

  std::unique_ptr<recdriver::RecordingDriver> driver_;
};

// With the map ready the coordinates come from the full matrix, v running down, and reach the
// texture's edges exactly; the light matrix plays no part. Both hardware modes take the same form.
TEST_F(HardwareFeatures, EnvironmentCoordinates) {
  const tMatrix3 turn = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};  // a quarter turn about z
  const struct {
    tVector3 n;
    const tMatrix3* m3;  // the camera's matrix, a part of the full matrix
    bool mirrored;
    float u, v;
  } rows[] = {
      {{0, 0, 1}, nullptr, false, 0.5f, 0.5f}, {{0, 0, -1}, nullptr, false, 0.5f, 0.5f},
      {{1, 0, 0}, nullptr, false, 1.0f, 0.5f}, {{0, 1, 0}, nullptr, false, 0.5f, 0.0f},
      {{1, 0, 0}, nullptr, true, 0.0f, 0.5f},  {{1, 0, 0}, &turn, false, 0.5f, 0.0f},
  };
  for (int chrome : {4, 5}) {
    gGameOptions.graphics.carChrome = chrome;
    ASSERT_EQ(Render_GetHardwareMode(), chrome - 3);
    for (const auto& r : rows) {
      Reset();
      Mrc_SetLightMatrix(&turn);  // would move every row off its value if it were read
      Mrc_tModel* m = WithSet({Quads({r.n}, 0)}, 1);
      m->lod->mirrored = r.mirrored ? 1 : 0;
      DrawMeshA3(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, r.m3, nullptr, nullptr, 0);
      const std::string row = "chrome " + std::to_string(chrome) + " normal (" + std::to_string(r.n.x) + ", " +
                              std::to_string(r.n.y) + ", " + std::to_string(r.n.z) + ")" +
                              (r.mirrored ? " mirrored" : "") + (r.m3 ? " turned" : "");
      EXPECT_EQ(m->lod->env[0][0], r.u) << row;
      EXPECT_EQ(m->lod->env[0][1], r.v) << row;
      if (r.mirrored) continue;  // the mirror turns the quad's back to the camera: nothing emitted
      EXPECT_EQ(gMrcFill.block->uv2[0][0], r.u) << row;  // a lit vertex carries them
      EXPECT_EQ(gMrcFill.block->uv2[0][1], r.v) << row;
    }
  }
  // The map not ready: the same normal takes the software form again.
  gCarEnvMap.ready = 0;
  ASSERT_EQ(Render_GetHardwareMode(), 0);
  Reset();
  const tMatrix3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  Mrc_SetLightMatrix(&identity);
  Mrc_tModel* m = WithSet({Quads({{1, 0, 0}}, 0)}, 1);
  Draw(DrawMeshA3, m);
  EXPECT_NEAR(m->lod->env[0][0], 0.9999995f, 2e-7);
}

// Group A blends the light, half-vector and environment values of a corner as its position;
// group C takes vertex a's.
TEST_F(Features, GroupsBlendTheirCornerValuesAsTheirPositions) {
  tFstMesh mesh = Quads({{0, 0, 1}}, 0);
  const auto n = static_cast<int16_t>(mesh.positions.size());
  for (int16_t i = 0; i < n; ++i) mesh.positions.push_back(mesh.positions[i]), mesh.normals.push_back({0, 0, 0});
  for (tFstCorner& c : mesh.corners) c.b = static_cast<int16_t>(c.a + n);
  Mrc_tModel* m = WithSet({mesh, mesh}, 2);
  gMrcState.lightVector = {0, 0, 1};
  const int32_t full[3] = {200, 200, 200};
  SetLight(0, full);
  Mrc_SetCameraDistance(12);  // between levels 0 and 1
  const float f = Mrc_LodTerms(12, 2).f;
  ASSERT_GT(f, 0.05f);
  ASSERT_LT(f, 0.95f);
  Draw(DrawMeshA4, m);
  EXPECT_FLOAT_EQ(m->lod->cornerLight[0], f);
  EXPECT_EQ(First().colour, 0xFF000000u | 0x10101u * static_cast<uint32_t>(std::nearbyint(200.0f * f)));
  EXPECT_NEAR(gMrcFill.block->uv2[0][0], 0.5f, 1e-6);
  Reset();
  Draw(DrawMeshC4, m);
  EXPECT_FLOAT_EQ(m->lod->cornerLight[0], 1.0f);
  EXPECT_EQ(First().colour, 0xFFC8C8C8u);
}

// The executor with a recording driver beside the features: the batches the members write are
// drawn, the reflecting ones with the sky's texture in their reflection passes.
class MembersDrawn : public Features {
 protected:
  void SetUp() override {
    Features::SetUp();
    CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    OzsClip_SetBounds(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    DTEX_enable();
    Draw_CreateLock();
    Draw_ForgetStateCache();
    Render_ForgetDevice();
    driver_.states[kStateIndexWidth] = 4;
    static const uint32_t kPixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    body_ = Draw_CreateTextureWithData(2, 2, kTexArgb8888, 0, 0, kPixels, nullptr, 0);
    sky_ = Draw_CreateTextureWithData(2, 2, kTexArgb8888, 0, 0, kPixels, nullptr, 0);
    ASSERT_TRUE(body_ && sky_);
    skySlot_ = sky_;
    savedSky_ = gHrzReflectionTexture;
    gHrzReflectionTexture = &skySlot_;
    // The handle the driver sees for the sky's texture.
    Draw_SetRenderState(kStateTexture, reinterpret_cast<intptr_t>(sky_));
    skyHandle_ = driver_.selected;
    Draw_SetRenderState(kStateTexture, 0);
  }
  void TearDown() override {
    gHrzReflectionTexture = savedSky_;
    Draw_SetRenderState(kStateTexture, 0);
    DTEX_clear();
    Draw_DestroyLock();
    Features::TearDown();
  }

  recdriver::RecordingDriver driver_;
  tDtexTexture* body_ = nullptr;
  tDtexTexture* sky_ = nullptr;
  void* skySlot_ = nullptr;
  void* const* savedSky_ = nullptr;
  intptr_t skyHandle_ = 0;
};

// A part of two groups at each of two levels: three lit quads of varied normals, each corner
// blended from a vertex of its own (the coarser level's place and normal), then one two-layer quad.
tFstMesh LitAndTwoLayer(float turn) {
  const std::vector<tVector3> normals = {{0, 0, -1}, {0.6f, 0, -0.8f}, {0, -0.6f, -0.8f}};
  tFstMesh lit = Quads(normals, 0x0), layer = Quads({{0.28f, 0.96f, 0}}, 0x8);
  lit.groups.push_back(layer.groups[0]);
  auto join = [](tFstMesh& to, const tFstMesh& from) {
    const auto base = static_cast<int16_t>(to.positions.size());
    for (size_t i = 0; i < from.positions.size(); ++i) {
      to.positions.push_back({from.positions[i].x, from.positions[i].y - 1.5f, 0});
      to.normals.push_back(from.normals[i]);
    }
    for (tFstCorner c : from.corners) {
      c.a = static_cast<int16_t>(c.a + base), c.b = static_cast<int16_t>(c.b + base);
      c.key += static_cast<uint32_t>(base);
      to.corners.push_back(c);
    }
    for (uint8_t b : from.primBytes) to.primBytes.push_back(b);
  };
  join(lit, layer);
  // The blend partners: every vertex again, a little apart, its normal turned.
  const auto n = static_cast<int16_t>(lit.positions.size());
  for (int16_t i = 0; i < n; ++i) {
    const tVector3 p = lit.positions[i], nv = lit.normals[i];
    lit.positions.push_back({p.x + 0.05f, p.y, p.z});
    lit.normals.push_back({nv.x + turn, nv.y, nv.z});
  }
  for (tFstCorner& c : lit.corners) c.b = static_cast<int16_t>(c.a + n);
  return lit;
}

// Every member that carries a feature, on a two-level set between its levels at draw mode 2: which
// of the colours, specular words, second coordinates, node types and intensity factors it writes
// follows its features, and the executor draws what it wrote, the reflecting batches with a pass of
// the sky's texture at the second coordinates.
TEST_F(MembersDrawn, EveryMemberWritesItsFeaturesAndTheExecutorDrawsTheirReflections) {
  enum { X = 1, Y = 2, E = 4, L = 8 };
  struct Member {
    const char* name;
    Mrc_DrawRoutine routine;
    int features;
    Mrc_DrawRoutine flat;      // the group's base
    Mrc_DrawRoutine lit;       // the group's member with the light alone
    Mrc_DrawRoutine products;  // the member whose products a member 2 finds in the set
  };
  const Member members[] = {
      {"A1", DrawMeshA1, X, DrawMeshA0, DrawMeshA1, nullptr},
      {"A2", DrawMeshA2, X | Y, DrawMeshA0, DrawMeshA1, DrawMeshA5},
      {"A3", DrawMeshA3, E, DrawMeshA0, DrawMeshA1, nullptr},
      {"A4", DrawMeshA4, X | E, DrawMeshA0, DrawMeshA1, nullptr},
      {"A5", DrawMeshA5, X | Y | E, DrawMeshA0, DrawMeshA1, nullptr},
      {"A6", DrawMeshA6, X | Y | E | L, DrawMeshA0, DrawMeshA1, nullptr},
      {"B1", DrawMeshB1, X, DrawMeshB0, DrawMeshB1, nullptr},
      {"B2", DrawMeshB2, X | Y, DrawMeshB0, DrawMeshB1, DrawMeshB5},
      {"B3", DrawMeshB3, E, DrawMeshB0, DrawMeshB1, nullptr},
      {"B4", DrawMeshB4, X | E, DrawMeshB0, DrawMeshB1, nullptr},
      {"B5", DrawMeshB5, X | Y | E, DrawMeshB0, DrawMeshB1, nullptr},
      {"C1", DrawMeshC1, X, DrawMeshC0, DrawMeshC1, nullptr},
      {"C2", DrawMeshC2, X | Y, DrawMeshC0, DrawMeshC1, DrawMeshC5},
      {"C3", DrawMeshC3, E, DrawMeshC0, DrawMeshC1, nullptr},
      {"C4", DrawMeshC4, X | E, DrawMeshC0, DrawMeshC1, nullptr},
      {"C5", DrawMeshC5, X | Y | E, DrawMeshC0, DrawMeshC1, nullptr},
  };
  const int32_t full[3] = {230, 180, 90};
  SetLight(40, full);
  gMrcState.lightVector = {0.3f, -0.2f, -0.93f};
  gMrcState.drawMode = 2;
  Mrc_SetTintColours(0x7F405060u, 0xFFFFFFFFu);
  Mrc_SetCameraDistance(14);  // the fade 0.5, between the two levels
  const tMrcLodTerms terms = Mrc_LodTerms(14, 2);
  ASSERT_EQ(terms.level, 0);
  ASSERT_GT(terms.f, 0.1f);
  ASSERT_LT(terms.f, 0.9f);
  Mrc_tModel* m = WithSet({LitAndTwoLayer(0.3f), LitAndTwoLayer(-0.2f)}, 2, 0xC0FF8040u);
  m->pages[0] = body_;
  m->pages[1] = body_;

  struct Out {
    std::vector<uint32_t> colour, colour2;
    std::vector<std::array<uint32_t, 2>> uv2;  // bits, so that the pattern compares
    std::vector<int> types;
    std::vector<float> intensity;
    std::vector<bool> twoLayer;  // of each vertex
    tRenderNode* head = nullptr;
  };
  auto run = [&](Mrc_DrawRoutine r) {
    Reset();
    Draw(r, m);
    Out o;
    const std::vector<Mrc_tBatch*> batches = Batches();
    for (Mrc_tBatch* b : batches) {
      o.types.push_back(b->head.type);
      o.intensity.push_back(b->intensity);
      const int type = b->head.type;
      for (int v = 0; v < b->vertexCount; ++v) {
        const tDriverVertex& x = b->vertices[v];
        o.colour.push_back(x.colour);
        o.colour2.push_back(x.colour2);
        const int32_t at = static_cast<int32_t>(&b->vertices[v] - gMrcFill.block->vertices);
        std::array<uint32_t, 2> bits;
        std::memcpy(bits.data(), gMrcFill.block->uv2[at], 8);
        o.uv2.push_back(bits);
        o.twoLayer.push_back(type == 11 || type == 12 || type == 9 || type == 10 ? b->texture == nullptr : false);
      }
    }
    o.head = batches.empty() ? nullptr : &batches[0]->head;
    return o;
  };
  constexpr uint32_t kUnwritten = 0xA5A5A5A5u;
  const uint32_t layerWord = 0x3F405060u;  // 0x7F x 0.5 = 63.5, truncated
  for (const Member& mb : members) {
    SCOPED_TRACE(mb.name);
    const Out flat = run(mb.flat);
    const Out lit = run(mb.lit);
    if (mb.products) run(mb.products);
    const Out o = run(mb.routine);
    ASSERT_EQ(o.colour.size(), flat.colour.size());
    ASSERT_GT(o.colour.size(), 12u);
    // Colours: the light's where the member carries it, the flat light colour elsewhere.
    EXPECT_EQ(o.colour, (mb.features & X) ? lit.colour : flat.colour);
    EXPECT_NE(lit.colour, flat.colour);
    int highlights = 0;
    for (size_t v = 0; v < o.colour.size(); ++v) {
      const uint32_t word = o.colour2[v];
      if (o.twoLayer[v]) {
        // The two-layer path: the environment's tinted word, faded, or nothing.
        EXPECT_EQ(word, (mb.features & E) ? layerWord : kUnwritten) << v;
      } else if (mb.features & Y) {
        EXPECT_EQ(word >> 24, 0u) << v;
        if (mb.features & L) {
          EXPECT_EQ(word & 0xFF, word >> 8 & 0xFF) << v;
        }
        highlights += word != 0;
      } else {
        EXPECT_EQ(word, kUnwritten) << v;
      }
      // Second coordinates in the lit and two-layer paths with the environment only.
      if (mb.features & E) {
        EXPECT_NE(o.uv2[v][0], kUnwritten) << v;
        EXPECT_NE(o.uv2[v][1], kUnwritten) << v;
      } else {
        EXPECT_EQ(o.uv2[v][0], kUnwritten) << v;
      }
    }
    if (mb.features & Y) {
      EXPECT_GT(highlights, 0);
    }
    // Node types: the lit group's batch first, then one batch per two-layer triangle.
    ASSERT_EQ(o.types.size(), 3u);
    const int litType = (mb.features & L) ? 28 : (mb.features & E) ? 25 : 10;
    const int layerType = (mb.features & E) ? 12 : 10;
    EXPECT_EQ(o.types, (std::vector<int>{litType, layerType, layerType}));
    // Intensity factors: the batch open before the draw keeps its own; every batch the member
    // prepares gets the fade with the highlight or the environment, the base's 1.0 after a group
    // and nothing inside one without.
    const bool fades = (mb.features & (Y | E)) != 0;
    const float fade = Mrc_NearFade(14);
    EXPECT_EQ(o.intensity, (std::vector<float>{-7.0f, fades ? fade : 1.0f, fades ? fade : -7.0f}));

    // The executor: one draw a plain batch, the base and a reflection pass of the sky's texture
    // for the reflecting ones, the layered one its second texture, the reflection and the base.
    driver_.Clear();
    DrawAcc_ExecuteList(o.head);
    int expectedDraws = 0;
    for (int t : o.types) expectedDraws += t == 10 ? 1 : t == 28 ? 3 : 2;
    EXPECT_EQ(static_cast<int>(driver_.drawn.size()), expectedDraws);
    int skyPasses = 0;
    for (const auto& d : driver_.drawn) skyPasses += d.texture == skyHandle_;
    EXPECT_EQ(skyPasses, (mb.features & E) ? 3 : 0);
    if (mb.features & E) {
      // The lit batch's reflection is drawn at its second coordinates.
      const auto& pass = driver_.drawn[1];
      ASSERT_EQ(pass.texture, skyHandle_);
      float u;
      std::memcpy(&u, &o.uv2[0][0], 4);
      bool found = false;
      for (const tDriverVertex& v : pass.v) found = found || v.u == u;
      EXPECT_TRUE(found);
    }
  }
}

// The combined members are their features side by side: A4 writes A1's colours and A3's other
// outputs, C4 C1's and C3's, on random meshes and states.
TEST_F(Features, CombinedMembersAreTheirFeaturesSideBySide) {
  std::mt19937 rng(91);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  struct Out {
    std::vector<uint32_t> colour, colour2;
    std::vector<std::array<float, 2>> uv2;
    std::vector<int> types;
    std::vector<float> intensity;
  };
  auto run = [&](Mrc_DrawRoutine r, Mrc_tModel* m, int ghost) {
    Reset();
    Draw(r, m, ghost);
    Out o;
    for (int32_t v = 0; v < gMrcFill.vertices; ++v) {
      o.colour.push_back(gMrcFill.block->vertices[v].colour);
      o.colour2.push_back(gMrcFill.block->vertices[v].colour2);
      o.uv2.push_back({gMrcFill.block->uv2[v][0], gMrcFill.block->uv2[v][1]});
    }
    for (Mrc_tBatch* b : Batches()) o.types.push_back(b->head.type), o.intensity.push_back(b->intensity);
    return o;
  };
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<tFstMesh> levels;
    const uint32_t flagChoices[] = {0x0, 0x1, 0x2, 0x4, 0x8, 0xA, 0x9};
    const uint32_t flags = flagChoices[rng() % 7];
    const auto kind = static_cast<int16_t>(rng() % 4 == 0 ? rng() % 3 : 0);
    for (int l = 0; l < 2; ++l) {
      std::vector<tVector3> normals;
      for (int q = 0; q < 1 + static_cast<int>(rng() % 20); ++q) normals.push_back({unit(rng), unit(rng), unit(rng)});
      if (l == 1) normals.resize(levels[0].normals.size() / 4, {0, 1, 0});
      levels.push_back(Quads(normals, flags, kind));
      if (l == 1)
        for (tVector3& nrm : levels[1].normals) nrm = {unit(rng), unit(rng), unit(rng)};
    }
    gMrcState = tMrcState{};
    gMrcState.materialBits = ~0u;
    gMrcState.lightVector = {unit(rng), unit(rng), unit(rng)};
    const int32_t full[3] = {static_cast<int32_t>(rng() % 256), 200, 255};
    SetLight(static_cast<int32_t>(rng() % 50), full);
    gMrcState.drawMode = 1;
    Mrc_SetTintColours(rng() % 3 ? static_cast<uint32_t>(rng()) : 0u, static_cast<uint32_t>(rng()));
    Mrc_SetCameraDistance(4.0f + 20.0f * (unit(rng) + 1.0f) / 2.0f);
    Mrc_tModel* m = WithSet(levels, 2);
    const int ghost = static_cast<int>(rng() % 2);
    const Mrc_DrawRoutine sets[2][3] = {{DrawMeshA4, DrawMeshA1, DrawMeshA3}, {DrawMeshC4, DrawMeshC1, DrawMeshC3}};
    for (const auto& [combined, light, env] : sets) {
      const Out c = run(combined, m, ghost), x = run(light, m, ghost), e = run(env, m, ghost);
      EXPECT_EQ(c.colour, x.colour) << trial;
      EXPECT_EQ(c.colour2, e.colour2) << trial;
      EXPECT_EQ(c.uv2.size(), e.uv2.size()) << trial;
      for (size_t i = 0; i < std::min(c.uv2.size(), e.uv2.size()); ++i) {
        EXPECT_EQ(std::memcmp(&c.uv2[i], &e.uv2[i], 8), 0) << trial << " " << i;
      }
      EXPECT_EQ(c.types, e.types) << trial;
      EXPECT_EQ(c.intensity, e.intensity) << trial;
    }
  }
}

}  // namespace
