// BM_FindRoadPolygon: the road lookup on the demo track (data/tracks/Oval), timed per query
// ("per_query") for a cached quad, a quad-tree leaf lookup and the off-road fallback, each against a brute-force scan
// of every road quad of the track over the same points in the same run. The counter "x_scan" is
// the scan's time over the lookup's (targets: at least 10 for the leaf lookup, 50 for the cached
// quad; at least 1 for the fallback).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frdgen/layouts.h"
#include "platform/mem.h"
#include "support/ratio.h"
#include "track/bwinit.h"
#include "track/bworldsm.h"

namespace {

bool LoadDemoTrack() {
  static std::vector<uint8_t> bytes;
  if (bytes.empty()) {
    MEM_initdefault();
    tOvalLayout layout;
    std::string why;
    tFrdBuild track;
    if (!Oval_Read(std::string(CALDREVO_SOURCE_DIR) + "/data/tracks/Oval/layout.ini", &layout, &why) ||
        !Oval_Build(layout, tOvalVariant::kDay, &track))
      return false;
    bytes = Frd_Write(track);
  }
  // The loader keeps the block: a copy of its own each time.
  auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(block, bytes.data(), bytes.size());
  return Bwinit_LoadFrdBlock(block, bytes.size(), std::free);
}

struct Quad {
  const tVector3* corner[4];
};

// Every up-facing road quad, in section order.
std::vector<Quad> AllQuads() {
  std::vector<Quad> quads;
  for (int32_t s = 0; s < Track_SectionCount(); ++s)
    for (int32_t r = 0; r < Track_SectionPolyCount(s); ++r) {
      const tRoadPoly* poly = Track_SectionPoly(s, r);
      if (poly->up[1] <= 0) continue;
      Quad q;
      Track_PolyCorners(s, poly, q.corner);
      quads.push_back(q);
    }
  return quads;
}

// The lookup without an index: every quad is tested, since any later one may be the road a
// bridge rule picks.
int32_t Scan(const std::vector<Quad>& quads, const tVector3& p) {
  int32_t matches = 0;
  for (const Quad& q : quads) matches += BWorldSm_IsInsideQuad(&p, q.corner);
  return matches;
}

enum Case { kCached = 0, kLeaf = 1, kOffRoad = 2 };

// Points on the road (beside each slice's centre) or well off it (beyond the outer wall).
std::vector<tVector3> Points(bool onRoad) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> across(-4.0f, 4.0f);
  std::vector<tVector3> points;
  for (int32_t i = 0; i < Track_SliceCount(); ++i) {
    const tTrackSlice& s = *Track_GetSlice(i);
    const float d = onRoad ? across(rng) : 60.0f + across(rng);
    points.push_back({s.position.x + d * s.right.x, s.position.y, s.position.z + d * s.right.z});
  }
  return points;
}

void BM_FindRoadPolygon(benchmark::State& state) {
  if (!LoadDemoTrack()) return state.SkipWithError("the demo track did not build");
  const Case c = static_cast<Case>(state.range(0));
  std::vector<tVector3> points = Points(c != kOffRoad);
  // A cache hit is a car asking again about the quad it is on: eight cars, one record each.
  if (c == kCached) {
    std::vector<tVector3> cars;
    for (size_t k = 0; k < points.size(); k += points.size() / 8) cars.push_back(points[k]);
    points = cars;
  }
  const std::vector<Quad> quads = AllQuads();
  std::vector<tRoadPos> records(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    BWorldSm_InitRoadPos(0, &records[i]);
    BWorldSm_FindRoadPolygon(&points[i], &records[i]);
  }
  // One pass asks about every point once.
  auto ours = [&] {
    for (size_t i = 0; i < points.size(); ++i) {
      tRoadPos& r = records[i];
      if (c != kCached) BWorldSm_InitRoadPos(r.slice, &r);
      benchmark::DoNotOptimize(BWorldSm_FindRoadPolygon(&points[i], &r));
    }
  };
  auto scan = [&] {
    for (const tVector3& p : points) benchmark::DoNotOptimize(Scan(quads, p));
  };
  for (auto _ : state) ours();
  // Seconds per query (printed with its SI prefix: 5n is 5 ns).
  state.counters["per_query"] = benchmark::Counter(
      static_cast<double>(points.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["quads"] = static_cast<double>(quads.size());
  state.counters["x_scan"] = benchratio::MedianRatio(scan, ours);
  Bwinit_FreeFrd();
}

}  // namespace

BENCHMARK(BM_FindRoadPolygon)->ArgName("cached_leaf_offroad")->Arg(kCached)->Arg(kLeaf)->Arg(kOffRoad)->Unit(benchmark::kNanosecond);
