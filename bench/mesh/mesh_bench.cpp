// The mesh renderer's drawing.
//
// BM_DrawMeshA0: DrawMeshA0 over one part of 1,000 triangles with 3,000 corners, each its own
// vertex, against TRANSFORM_vertices over the same 3,000 vertices in the same mode (the peer, timed
// back to back, the median of five): a0_over_transform at most 3.0.
// BM_SoftwarePath: the same part as an .fce model through the software path (transform, light,
// queue its triangle nodes); software_over_a0 is printed.
// BM_TwelveBoxCars: a race frame's twelve demo box cars through their level-of-detail sets, the
// buffer reset, the batches built and executed on a driver that draws nothing: frame_share, the
// cost over the 15.6 ms a frame has at 64 Hz, at most 0.1.
// BM_DrawMeshA5: DrawMeshA5 and DrawMeshA6 (light, highlights and reflection) over the same part
// against DrawMeshA0 in the same run: a5_over_a0 at most 2.5; a6_over_a0 is printed.
// BM_DeformBlock: a 2,000-vertex model without a level-of-detail set: saving and packing its
// weights against zlib's compress2 of the same floats (pack_over_zlib at most 1), unpacking and
// applying against uncompress (apply_over_zlib at most 2); and the box car's block applied with its
// set's meshes matched, as a share of the 15.6 ms frame (box_apply_share, at most 0.1).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "mesh/boxcar.h"
#include "mesh/damage.h"
#include "mesh/mrc.h"
#include "mesh/mrcbuf.h"
#include "mesh/mrcstate.h"
#include "platform/mem.h"
#include "platform/transform.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/ozsclip.h"
#include "render/view.h"
#include "support/ratio.h"
#include "support/recording_driver.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 64.0;
constexpr int kTriangles = 1000;

void Start() {
  static const bool started = [] {
    MEM_initdefault();
    DTEX_enable();
    Draw_CreateLock();
    CLIP_setviewport(0, 0, 800, 600, 1.0f, 1.0f / 1000.0f);
    CLIP_settype(3);
    OzsClip_SetBounds(0, 0, 800, 600, 1.0f, 1.0f / 1000.0f);
    TRANSFORM_setview(0, 0, 800, 600, 1.0f, 1000.0f, 0.125f);
    Mrc_AllocBuffer();
    return true;
  }();
  (void)started;
  Mrc_ResetBuffers();
  Mrc_BeginList();
  gMrcState = tMrcState{};
  Mrc_SetCameraDistance(5);
}

// Small triangles in rows (1,000 unless said), all drawn, every corner a vertex of its own.
void Part(tFceBuildPart* part, tFstMesh* mesh, int triangles) {
  part->name = "part";
  mesh->groups = {{0, static_cast<int16_t>(triangles), 0x5}};  // double-sided: every triangle drawn
  mesh->tex = {{0, 0}, {1, 1}};
  for (int t = 0; t < triangles; ++t) {
    const float x = static_cast<float>(t % 40) * 0.05f - 1.0f, y = static_cast<float>(t / 40) * 0.05f - 0.6f;
    const tVector3 c[3] = {{x, y, 0}, {x, y + 0.04f, 0}, {x + 0.04f, y, 0}};
    tFceTriangle tri{};
    tri.flags = 0x4;  // any winding
    for (int k = 0; k < 3; ++k) {
      const auto v = static_cast<int16_t>(part->vertices.size());
      part->vertices.push_back(c[k]);
      part->normals.push_back({0, 0, -1});
      tri.corner[k] = v;
      mesh->positions.push_back(c[k]);
      mesh->normals.push_back({0, 0, -1});
      mesh->corners.push_back({static_cast<int16_t>(k & 1), static_cast<int16_t>(k >> 1), static_cast<uint32_t>(v), v, v});
    }
    part->triangles.push_back(tri);
    mesh->primBytes.push_back(0);
  }
}

struct PartFiles {
  std::vector<uint8_t> fce, fst;
  int32_t vertices;
};

PartFiles MakePartFiles(int triangles = kTriangles) {
  tFceBuild fce;
  tFstBuild fst;
  tFceBuildPart part;
  tFstMesh mesh;
  Part(&part, &mesh, triangles);
  fce.parts = {part};
  fst.parts = 1;
  fst.meshes = {mesh};
  return {Fce_Write(fce), Fst_Write(fst), static_cast<int32_t>(mesh.positions.size())};
}

// A model of the image with, when given, its set.
Mrc_tModel* Model(const std::vector<uint8_t>& fce, const std::vector<uint8_t>* fst) {
  void* block = MEM_alloc("bench", static_cast<int32_t>(fce.size()), 0);
  std::memcpy(block, fce.data(), fce.size());
  Mrc_tModel* m = Mrc_PrepareModel(block, static_cast<int32_t>(fce.size()));
  if (fst) Mrc_ReadFastSet(fst->data(), static_cast<int32_t>(fst->size()), m, &m->lod);
  Mrc_BuildTriangleNodes(m);
  return m;
}

struct Figures {
  double a0OverTransform = 0, softwareOverA0 = 0, frameShare = 0;
  double d5OverTransform = 0;
  double a5OverA0 = 0, a6OverA0 = 0, packOverZlib = 0, applyOverZlib = 0, boxApplyShare = 0;
  ~Figures() {
    std::printf("\nDrawMeshD5 over TRANSFORM_vertices on a 2,000-triangle part: %.2f (at most 4)\n", d5OverTransform);
    std::printf("\nDrawMeshA5 over DrawMeshA0 on 3,000 corners: %.2f (at most 2.5); DrawMeshA6: %.2f\n", a5OverA0,
                a6OverA0);
    std::printf("deformation block, 2,000 vertices: save and pack over compress2 %.2f (at most 1), unpack and "
                "apply over uncompress %.2f (at most 2); the box car's apply %.4f of the frame (at most 0.1)\n",
                packOverZlib, applyOverZlib, boxApplyShare);
    std::printf("\nDrawMeshA0 over TRANSFORM_vertices on 3,000 vertices: %.2f (at most 3.0)\n", a0OverTransform);
    std::printf("software path over DrawMeshA0 on the same part: %.2f\n", softwareOverA0);
    std::printf("twelve box cars on a null driver: %.4f of the frame's 15.6 ms (at most 0.1)\n", frameShare);
  }
} gFigures;

const tVector3 kAhead = {0, 0, 4};

// The floor of a draw: the one bulk transform of the part's vertices the routines make.
struct TransformOnly {
  TransformOnly(Mrc_tModel* model, int32_t count)
      : m(model), vertices(count), out(4 * static_cast<size_t>(count)), codes(static_cast<size_t>(count)) {}
  void operator()() {
    const tMatrix3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const int32_t stride = TRANSFORM_setoutstride(16);
    TRANSFORM_setmatrix(&identity);
    TRANSFORM_settranslation(&kAhead);
    uint8_t* old = TRANSFORM_setclipcodes(codes.data());
    TRANSFORM_vertices(0x1000E, vertices, m->lod->meshes[0]->positions, out.data());
    TRANSFORM_setclipcodes(old);
    TRANSFORM_setoutstride(stride);
    TRANSFORM_setmatrix(nullptr);
    TRANSFORM_settranslation(nullptr);
    benchmark::ClobberMemory();
  }
  Mrc_tModel* m;
  int32_t vertices;
  std::vector<float> out;
  std::vector<uint8_t> codes;
};

void BM_DrawMeshA0(benchmark::State& state) {
  Start();
  const PartFiles files = MakePartFiles();
  Mrc_tModel* m = Model(files.fce, &files.fst);
  auto a0 = [&] {
    Mrc_ResetBuffers();
    Mrc_BeginList();
    benchmark::DoNotOptimize(DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  };
  TransformOnly transform(m, files.vertices);
  for (auto _ : state) a0();
  a0();
  if (gMrcFill.indices != 3 * kTriangles) state.SkipWithError("not every triangle was drawn");
  gFigures.a0OverTransform = benchratio::MedianRatio(a0, transform);
  state.counters["a0_over_transform"] = gFigures.a0OverTransform;
  Mrc_FreeModel(m);
}
BENCHMARK(BM_DrawMeshA0)->Unit(benchmark::kMicrosecond);

void BM_SoftwarePath(benchmark::State& state) {
  Start();
  const PartFiles files = MakePartFiles();
  Mrc_tModel* soft = Model(files.fce, nullptr);
  Mrc_tModel* lod = Model(files.fce, &files.fst);
  Mrc_SetDrawMode(1);
  auto software = [&] {
    Mrc_BeginList();
    benchmark::DoNotOptimize(Mrc_DrawMesh(soft, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr));
  };
  auto a0 = [&] {
    Mrc_ResetBuffers();
    Mrc_BeginList();
    benchmark::DoNotOptimize(DrawMeshA0(lod->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  };
  for (auto _ : state) software();
  gFigures.softwareOverA0 = benchratio::MedianRatio(software, a0);
  state.counters["software_over_a0"] = gFigures.softwareOverA0;
  Mrc_FreeModel(soft);
  Mrc_FreeModel(lod);
}
BENCHMARK(BM_SoftwarePath)->Unit(benchmark::kMicrosecond);

void BM_TwelveBoxCars(benchmark::State& state) {
  Start();
  recdriver::RecordingDriver null;
  null.logging = false;
  tStateNode first{{nullptr, kNodeState, 0.0f}, kStateIndexWidth, 4};
  DrawAcc_ExecuteList(&first.head);
  tFceBuild fce;
  tFstBuild fst;
  BoxCar_Build(tBoxCarSpec{}, &fce, &fst);
  const std::vector<uint8_t> fstBytes = Fst_Write(fst);
  std::vector<Mrc_tModel*> cars;
  std::vector<uint8_t> lod = Lod_Write(0, {0, 40});
  for (int i = 0; i < 12; ++i) {
    cars.push_back(Model(Fce_Write(fce), &fstBytes));
    Mrc_ApplyLodImage(cars.back()->lod, lod.data(), static_cast<int32_t>(lod.size()));
  }
  Mrc_SetLodEnable(1);
  Mrc_SetTransform(&state);
  tRenderView view;
  auto frame = [&] {
    Mrc_ResetBuffers();
    Mrc_BeginList();
    for (int i = 0; i < 12; ++i) {
      // Two rows of six, from 6 to 26 m ahead.
      const tVector3 at = {static_cast<float>(i % 2) * 4.0f - 2.0f, -1.0f, 6.0f + static_cast<float>(i / 2) * 4.0f};
      Mrc_SetCameraDistance(at.z);
      Mrc_DrawModel(cars[static_cast<size_t>(i)], nullptr, &at, nullptr, nullptr, nullptr);
    }
    Draw_ExecuteRenderList(&view, Mrc_EndDeferredList().head);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) frame();
  gFigures.frameShare = benchratio::SecondsPerCall(frame, 0.1) / kFrameSeconds;
  state.counters["frame_share"] = gFigures.frameShare;
  for (Mrc_tModel* m : cars) Mrc_FreeModel(m);
  Mrc_SetTransform(nullptr);
}
BENCHMARK(BM_TwelveBoxCars)->Unit(benchmark::kMicrosecond);

void BM_DrawMeshA5(benchmark::State& state) {
  Start();
  const PartFiles files = MakePartFiles();
  Mrc_tModel* m = Model(files.fce, &files.fst);
  Mrc_SetModelColour(m, 0x80FF8040u);
  Mrc_SetDrawMode(2);
  const tVector3 light = {0.3f, 0.5f, -0.8f};
  Mrc_SetLightVector(&light);
  auto draw = [&](Mrc_DrawRoutine routine) {
    return [&, routine] {
      Mrc_ResetBuffers();
      Mrc_BeginList();
      benchmark::DoNotOptimize(routine(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    };
  };
  auto a0 = draw(DrawMeshA0), a5 = draw(DrawMeshA5), a6 = draw(DrawMeshA6);
  for (auto _ : state) a5();
  a5();
  if (gMrcFill.indices != 3 * kTriangles) state.SkipWithError("not every triangle was drawn");
  gFigures.a5OverA0 = benchratio::MedianRatio(a5, a0);
  gFigures.a6OverA0 = benchratio::MedianRatio(a6, a0);
  state.counters["a5_over_a0"] = gFigures.a5OverA0;
  state.counters["a6_over_a0"] = gFigures.a6OverA0;
  Mrc_FreeModel(m);
}
BENCHMARK(BM_DrawMeshA5)->Unit(benchmark::kMicrosecond);

// The triangle member with every feature, one batch a triangle, against its part's transform.
void BM_DrawMeshD5(benchmark::State& state) {
  Start();
  constexpr int kParts = 2000;
  const PartFiles files = MakePartFiles(kParts);
  Mrc_tModel* m = Model(files.fce, &files.fst);
  Mrc_SetModelColour(m, 0x80FF8040u);
  Mrc_SetDrawMode(2);
  const tVector3 light = {0.3f, 0.5f, -0.8f};
  Mrc_SetLightVector(&light);
  auto d5 = [&] {
    Mrc_ResetBuffers();
    Mrc_BeginList();
    benchmark::DoNotOptimize(DrawMeshD5(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  };
  TransformOnly transform(m, files.vertices);
  for (auto _ : state) d5();
  d5();
  if (gMrcFill.indices != 3 * kParts) state.SkipWithError("not every triangle was drawn");
  gFigures.d5OverTransform = benchratio::MedianRatio(d5, std::ref(transform));
  state.counters["d5_over_transform"] = gFigures.d5OverTransform;
  Mrc_FreeModel(m);
}
BENCHMARK(BM_DrawMeshD5)->Unit(benchmark::kMicrosecond);

void BM_DeformBlock(benchmark::State& state) {
  Start();
  // 2,000 vertices in one part, a dent over the first third.
  tFceBuild fce;
  tFceBuildPart part;
  part.name = "body";
  for (int i = 0; i < 2000; ++i) {
    const tVector3 v = {static_cast<float>(i % 50) * 0.1f, static_cast<float>(i / 50) * 0.1f, 0};
    part.vertices.push_back(v);
    part.normals.push_back({0, 0, 1});
    part.damaged.push_back({v.x, v.y, -0.2f});
  }
  fce.parts = {part};
  Mrc_tModel* m = Model(Fce_Write(fce), nullptr);
  for (int i = 0; i < 2000; ++i) m->weights[i] = i < 700 ? static_cast<float>(i % 7) / 6.0f : 0.0f;
  std::vector<uint8_t> packedCopy;
  auto savePack = [&] {
    int32_t size = 0, packed = 0;
    uint8_t* saved = Mrc_SaveDeformBlock(m, &size, 0);
    uint8_t* p = Mrc_PackDeformBlock(saved, &packed);
    if (packedCopy.empty()) packedCopy.assign(p, p + packed);
    Mrc_ReleaseBuffer(saved);
    Mrc_ReleaseBuffer(p);
  };
  savePack();
  auto unpackApply = [&] {
    int32_t size = 0;
    uint8_t* u = Mrc_UnpackDeformBlock(packedCopy.data(), static_cast<int32_t>(packedCopy.size()), &size);
    benchmark::DoNotOptimize(Mrc_ApplyDeformBlock(m, u, 1.0f, nullptr));
    Mrc_ReleaseBuffer(u);
  };
  std::vector<uint8_t> raw(reinterpret_cast<const uint8_t*>(m->weights), reinterpret_cast<const uint8_t*>(m->weights + 2000));
  std::vector<uint8_t> zipped(compressBound(static_cast<uLong>(raw.size())));
  uLongf zippedSize = static_cast<uLongf>(zipped.size());
  auto zip = [&] {
    zippedSize = static_cast<uLongf>(zipped.size());
    compress2(zipped.data(), &zippedSize, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
    benchmark::ClobberMemory();
  };
  zip();
  std::vector<uint8_t> back(raw.size());
  auto unzip = [&] {
    uLongf n = static_cast<uLongf>(back.size());
    uncompress(back.data(), &n, zipped.data(), zippedSize);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) savePack(), unpackApply();
  gFigures.packOverZlib = benchratio::MedianRatio(savePack, zip);
  gFigures.applyOverZlib = benchratio::MedianRatio(unpackApply, unzip);
  state.counters["pack_over_zlib"] = gFigures.packOverZlib;
  state.counters["apply_over_zlib"] = gFigures.applyOverZlib;
  Mrc_FreeModel(m);

  // The box car with its set: each mesh vertex is matched to its .fce vertex.
  tFceBuild boxFce;
  tFstBuild boxFst;
  BoxCar_Build(tBoxCarSpec{}, &boxFce, &boxFst);
  const std::vector<uint8_t> fstBytes = Fst_Write(boxFst);
  Mrc_tModel* box = Model(Fce_Write(boxFce), &fstBytes);
  Mrc_DamagePart(box, 0, 0, 0.5f, 2.1f, 1.0f, 1.5f, 0, nullptr);
  int32_t size = 0;
  uint8_t* block = Mrc_SaveDeformBlock(box, &size, 0);
  auto apply = [&] { benchmark::DoNotOptimize(Mrc_ApplyDeformBlock(box, block, 1.0f, nullptr)); };
  gFigures.boxApplyShare = benchratio::SecondsPerCall(apply, 0.1) / kFrameSeconds;
  state.counters["box_apply_share"] = gFigures.boxApplyShare;
  Mrc_ReleaseBuffer(block);
  Mrc_FreeModel(box);
}
BENCHMARK(BM_DeformBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
