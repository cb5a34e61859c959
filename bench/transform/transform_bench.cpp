// Vertex transform and clipper throughput. Items are vertices (transform) or triangles (clipper);
// the items_per_second counter divided by 1000 gives vertices per millisecond.
#include <benchmark/benchmark.h>

#include <vector>

#include "graphics/clip.h"
#include "graphics/set3d.h"
#include "platform/transform.h"

namespace {

// The fixed seed makes each call with the same n return the same points, so the transform variants
// are timed over identical input.
std::vector<tVector3> makePoints(int n) {
  MATH_srand(1);
  std::vector<tVector3> p(n);
  for (auto& v : p) v = {MATH_randfloat() * 200 - 100, MATH_randfloat() * 200 - 100, MATH_randfloat() * 300 + 5};
  return p;
}

struct View {
  tMatrix3 m;
  tVector3 t = {1, 2, 50};
  // Sets the transform module's global state, so a View must exist before TRANSFORM_vertices runs.
  // The matrix is filled before its address is passed on.
  View() {
    MATH_initsse();
    MATRIX_fromangles(0.1f, 0.2f, 0.3f, &m);
    TRANSFORM_setview(0, 0, 640, 480, 0.1f, 600.0f, 0.125f);
    TRANSFORM_setmatrix(&m);
    TRANSFORM_settranslation(&t);
    // Strides are in bytes: 12 for the three floats of a tVector3, 32 for the eight four-byte
    // fields of a tDriverVertex.
    TRANSFORM_setinstride(12);
    TRANSFORM_setoutstride(32);
  }
};

// Builds the view, the points and the output buffer outside the timed loop, so that only the
// transform call is measured.
void runTransform(benchmark::State& state, uint32_t flags) {
  View view;
  const int n = static_cast<int>(state.range(0));
  const auto src = makePoints(n);
  std::vector<tDriverVertex> dst(n);
  for (auto _ : state) {
    TRANSFORM_vertices(flags, n, src.data(), dst.data());
    // Both calls keep the compiler from dropping vertex writes that nothing reads afterwards.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_TransformSse(benchmark::State& s) { runTransform(s, 0xE); }
void BM_TransformPortable(benchmark::State& s) { runTransform(s, 0xE | kTransformForcePortable); }

// The renderer's form (0x1000E): the clip-code pass gives every vertex its code after the
// projection.
void BM_TransformClipCodes(benchmark::State& state) {
  // One byte per vertex, sized from the same range(0) that runTransform takes as n. The buffer has
  // to outlive the run, and the previous pointer goes back before the vector is destroyed.
  std::vector<uint8_t> codes(static_cast<size_t>(state.range(0)));
  uint8_t* previous = TRANSFORM_setclipcodes(codes.data());
  runTransform(state, 0xE | kTransformClipCodes);
  TRANSFORM_setclipcodes(previous);
}

// The same rotate, translate and project written as a plain loop, for comparison.
void BM_TransformScalarLoop(benchmark::State& state) {
  View view;
  const int n = static_cast<int>(state.range(0));
  const auto src = makePoints(n);
  std::vector<tDriverVertex> dst(n);
  // Matches the 640 by 480 view: the centre is (640 - 1) / 2 = 319.5 and (480 - 1) / 2 = 239.5. ds
  // is 1 / (600 - 0.1), so depth 0.1 maps to 0 and depth 600 to 1.
  const float sx = 300, sy = 300, cx = 319.5f, cy = 239.5f, nearDist = 0.1f, ds = 1.0f / 599.9f;
  const tMatrix3& m = view.m;
  const tVector3& t = view.t;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      const tVector3& p = src[i];
      // The point is a row vector: each result takes one column of the matrix, then the
      // translation.
      const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + t.x;
      const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + t.y;
      const float z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + t.z;
      // One division serves both screen coordinates and is kept as the vertex's w.
      const float w = 1.0f / z;
      dst[i].x = cx + x * sx * w;
      dst[i].y = cy - y * sy * w;
      dst[i].z = (z - nearDist) * ds;
      dst[i].w = w;
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_TransformSse)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_TransformPortable)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_TransformClipCodes)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_TransformScalarLoop)->Arg(64)->Arg(1024)->Arg(16384);

// --- Clipper: a null driver that only counts. ---
int32_t nullState(int32_t, intptr_t) { return 1; }
int32_t nullTri(const void*, const void*, const void*) { return 1; }
int32_t nullQuad(const void*, const void*, const void*, const void*) { return 1; }
int32_t nullLine(const void*, const void*) { return 1; }
int32_t nullMesh(int32_t count, const void*, const void*) { return count; }

// A grid mesh of triangles; clippedShare of them straddle the left edge.
void runClipMesh(benchmark::State& state, int clippedPercent) {
  // The stubs go in before the clipper runs, so that no real drawing enters the time.
  PELTRO_setstate = nullState;
  PELTRO_drawtri = nullTri;
  PELTRO_drawquad = nullQuad;
  PELTRO_drawline = nullLine;
  PELTRO_drawtrimesh = nullMesh;
  PELTRO_drawquadmesh = nullMesh;
  CLIP_settype(3);
  CLIP_setviewport(0, 0, 640, 480, 10.0f, 1.0f / 600);
  const int triangles = 3000;
  std::vector<tDriverVertex> verts;
  std::vector<uint32_t> idx;
  MATH_srand(3);
  for (int i = 0; i < triangles; ++i) {
    // The percentage is a chance per triangle, so 30 gives roughly 900 of the 3000; the fixed seed
    // repeats the same choice on each run.
    const bool clipped = static_cast<int>(MATH_rand() % 100) < clippedPercent;
    // A clipped triangle has its corners at x = -20, 20 and 0, across the left edge. The others
    // stay inside: x reaches at most 519 + 40 = 559 of 640, and y at most 419 + 30 = 449 of 480.
    const float x = clipped ? -20.0f : 20.0f + (i % 500);
    const float y = 20.0f + (i % 400);
    // No vertex is shared: each triangle adds three of its own, so b is the index of its first.
    const uint32_t b = static_cast<uint32_t>(verts.size());
    verts.push_back({x, y, 0.5f, 0.5f, 0xFF808080, 0, 0, 0});
    verts.push_back({x + 40, y, 0.5f, 0.5f, 0xFF808080, 0, 1, 0});
    verts.push_back({x + 20, y + 30, 0.5f, 0.5f, 0xFF808080, 0, 0, 1});
    idx.insert(idx.end(), {b, b + 1, b + 2});
  }
  std::vector<uint8_t> codes(verts.size());
  // The codes are worked out once, ahead of the timed loop, and stay parallel to verts.
  for (size_t i = 0; i < verts.size(); ++i) CLIP_outcode(&verts[i], &codes[i]);
  for (auto _ : state) CLIP_drawtrimesh(triangles, verts.data(), idx.data(), codes.data());
  state.SetItemsProcessed(state.iterations() * triangles);
}

void BM_ClipMeshMostlyInside(benchmark::State& s) { runClipMesh(s, 2); }
void BM_ClipMesh30PercentClipped(benchmark::State& s) { runClipMesh(s, 30); }
BENCHMARK(BM_ClipMeshMostlyInside);
BENCHMARK(BM_ClipMesh30PercentClipped);

}  // namespace
