/*
 * Measures a silhouette by painting it and counting cells. The same triangle walk runs twice: the
 * first pass widens a bounding rectangle, the second scales each triangle into that rectangle and
 * paints it on a byte grid. Overlapping triangles set the same byte again, so a surface behind
 * another adds nothing. The rectangle must be complete before painting starts, because the scale
 * comes from it. The grid is allocated, zeroed and freed within one measurement, so nothing is
 * kept between calls.
 */
#include "physics/frontarea.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/cars.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "mesh/fce.h"
#include "platform/mem.h"

namespace {

constexpr float kFar = 1000000.0f;

// Parts in these render slots are stored for the other side of the car.
bool MirroredSlot(int32_t slot) { return slot == 5 || slot == 6 || slot == 9 || slot == 10 || slot == 13; }

// Calls `each` with the three projected corners (model x, y) of every usable triangle of the
// list's parts in slots below 16. A triangle whose corner falls outside the model's vertex table
// is skipped: the indices come from the model file.
template <class F>
void ForEachTriangle(const Parts_tRenderEntry* list, F&& each) {
  for (const Parts_tRenderEntry* e = list; e; e = e->next) {
    const auto* m = static_cast<const Mrc_tModel*>(e->model);
    if (!m || e->order >= 16 || !m->vertices || !m->triangles) continue;
    const int32_t part = e->partIndex;
    if (part < 0 || part >= m->partCount) continue;
    const tVector3 origin = Mrc_PartPosition(m, part);
    const int32_t firstVertex = Mrc_PartFirstVertex(m, part);
    const int32_t firstTriangle = Mrc_PartFirstTriangle(m, part);
    const int32_t triangles = Mrc_PartTriangleCount(m, part);
    // Comparing against the table size minus the count avoids adding two numbers from the model,
    // which could overflow.
    if (firstTriangle < 0 || triangles <= 0 || firstTriangle > m->triangleCount - triangles) continue;
    // Only the vertex's own x is flipped, before the part's origin is added: x 0.2 on a part at
    // -0.8 lands at -1.0 mirrored and at -0.6 otherwise.
    const float sign = MirroredSlot(e->order) ? -1.0f : 1.0f;
    for (int32_t t = firstTriangle; t < firstTriangle + triangles; ++t) {
      const tFceTriangle& tri = m->triangles[t];
      float xy[3][2];
      bool ok = true;
      for (int32_t k = 0; k < 3 && ok; ++k) {
        // Added in 64 bits so that a wild corner index cannot wrap round to a valid one before the
        // test.
        const int64_t v = static_cast<int64_t>(firstVertex) + tri.corner[k];
        ok = v >= 0 && v < m->vertexCount;
        if (!ok) break;
        xy[k][0] = sign * m->vertices[v].x + origin.x;
        xy[k][1] = m->vertices[v].y + origin.y;
      }
      if (ok) each(xy);
    }
  }
}

// The column where the line through a and b crosses the row. A level edge would divide by zero, so
// it gives a's column. From column 10, row 0 to column 20, row 4, row 1 gives 12.5.
float Interpolate(const tFrontalPoint& a, const tFrontalPoint& b, float row) {
  if (a.r == b.r) return a.c;
  return a.c + (row - a.r) * (b.c - a.c) / (b.r - a.r);
}

}  // namespace

// Ceil for the first cell and floor for the last keep just the whole numbers inside a span: 2.3 to
// 5.8 covers cells 3 to 5.
int32_t FrontalArea_CeilCell(float value) { return static_cast<int32_t>(std::ceil(value)); }
int32_t FrontalArea_FloorCell(float value) { return static_cast<int32_t>(std::floor(value)); }

// The first two swaps bring the largest row to the end; the third orders the remaining pair.
void FrontalArea_SortVertices(tFrontalPoint p[3]) {
  if (p[1].r < p[0].r) std::swap(p[0], p[1]);
  if (p[2].r < p[1].r) std::swap(p[1], p[2]);
  if (p[1].r < p[0].r) std::swap(p[0], p[1]);
}

void FrontalArea_EdgeSpan(const tFrontalPoint s[3], float row, float* left, float* right) {
  const float longEdge = Interpolate(s[0], s[2], row);
  // Above the middle vertex the upper short edge spans the row; from it down, the lower one (a
  // flat bottom gives the middle vertex's own column).
  const float shortEdge = row < s[1].r ? Interpolate(s[0], s[1], row) : Interpolate(s[1], s[2], row);
  *left = std::min(longEdge, shortEdge);
  *right = std::max(longEdge, shortEdge);
}

void FrontalArea_FillTriangle(uint8_t* raster, const tFrontalPoint points[3]) {
  tFrontalPoint s[3] = {points[0], points[1], points[2]};
  // Seen edge-on: no area.
  if ((s[1].r - s[0].r) * (s[2].c - s[0].c) == (s[2].r - s[0].r) * (s[1].c - s[0].c)) return;
  FrontalArea_SortVertices(s);
  // A triangle lying between two rows draws nothing: rows 3.2 to 3.9 give top 4 and bottom 3.
  const int32_t top = std::max(FrontalArea_CeilCell(s[0].r), 0);
  const int32_t bottom = std::min(FrontalArea_FloorCell(s[2].r), kFrontalRows - 1);
  for (int32_t y = top; y <= bottom; ++y) {
    float left = 0.0f, right = 0.0f;
    FrontalArea_EdgeSpan(s, static_cast<float>(y), &left, &right);
    const int32_t from = std::max(FrontalArea_CeilCell(left), 0);
    const int32_t to = std::min(FrontalArea_FloorCell(right), kFrontalColumns - 1);
    // Both ends are included, hence the + 1. Without the test, a span between two columns could
    // turn into a huge unsigned length.
    if (from <= to) std::memset(raster + y * kFrontalColumns + from, 1, static_cast<size_t>(to - from + 1));
  }
}

void FrontalArea_Bounds(const Parts_tRenderEntry* list, tFrontalBounds* b) {
  // The bounds grow from what they already hold. Fresh ones start with min above max, so a list
  // without usable triangles leaves them inverted and the extent tests refuse them.
  ForEachTriangle(list, [b](const float xy[3][2]) {
    for (int32_t k = 0; k < 3; ++k) {
      b->minX = std::min(b->minX, xy[k][0]);
      b->maxX = std::max(b->maxX, xy[k][0]);
      b->minY = std::min(b->minY, xy[k][1]);
      b->maxY = std::max(b->maxY, xy[k][1]);
    }
  });
}

void FrontalArea_Raster(const Parts_tRenderEntry* list, uint8_t* raster, const tFrontalBounds& b) {
  // Written as negated comparisons so that NaN bounds are refused too.
  if (!raster || !(b.maxX > b.minX) || !(b.maxY > b.minY)) return;
  // 320 and 240 are the last column and row, so the outermost vertices land on the outermost
  // cells. A width of 2.0 gives 160 columns per unit.
  const float sx = 320.0f / (b.maxX - b.minX);
  const float sy = 240.0f / (b.maxY - b.minY);
  ForEachTriangle(list, [&](const float xy[3][2]) {
    tFrontalPoint p[3];
    // Rows grow downwards while model y grows upwards, hence maxY minus y.
    for (int32_t k = 0; k < 3; ++k)
      p[k] = {std::clamp((xy[k][0] - b.minX) * sx, 0.0f, 320.0f), std::clamp((b.maxY - xy[k][1]) * sy, 0.0f, 240.0f)};
    FrontalArea_FillTriangle(raster, p);
  });
}

int32_t FrontalArea_CountCells(const uint8_t* raster, int32_t* minColumn, int32_t* minRow, int32_t* maxColumn,
                               int32_t* maxRow) {
  int32_t n = 0, c0 = 1000000, r0 = 1000000, c1 = -1000000, r1 = -1000000;
  for (int32_t r = 0; r < kFrontalRows; ++r) {
    const uint8_t* row = raster + r * kFrontalColumns;
    for (int32_t c = 0; c < kFrontalColumns; ++c) {
      if (!row[c]) continue;
      ++n;
      c0 = std::min(c0, c);
      c1 = std::max(c1, c);
      r0 = std::min(r0, r);
      r1 = std::max(r1, r);
    }
  }
  *minColumn = c0;
  *minRow = r0;
  *maxColumn = c1;
  *maxRow = r1;
  return n;
}

float FrontalArea_FromCount(const tFrontalBounds& b, int32_t n, int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
  // Without extent or a covered cell the scale would be infinite or the share undefined.
  if (n <= 0 || !(b.maxX > b.minX) || !(b.maxY > b.minY) || c1 < c0 || r1 < r0) return 0.0f;
  const float cells = static_cast<float>(c1 - c0 + 1) * static_cast<float>(r1 - r0 + 1);
  // Half width times half height times 4 is the full rectangle: 2.0 by 1.5 with three quarters of
  // the cells covered gives 2.25.
  return (b.maxX - b.minX) / 2.0f * ((b.maxY - b.minY) / 2.0f) * 4.0f * static_cast<float>(n) / cells;
}

float FrontalArea_MeasureList(const Parts_tRenderEntry* list) {
  if (!list) return 0.0f;
  tFrontalBounds bounds;
  FrontalArea_Bounds(list, &bounds);
  if (!(bounds.maxX > bounds.minX) || !(bounds.maxY > bounds.minY)) return 0.0f;
  auto* raster = static_cast<uint8_t*>(MEM_alloc("fefrareabuff", kFrontalRasterAlloc, 16));
  if (!raster) return 0.0f;
  // Painting only ever sets cells, so they must start at zero.
  std::memset(raster, 0, kFrontalRasterAlloc);
  FrontalArea_Raster(list, raster, bounds);
  int32_t c0, r0, c1, r1;
  const int32_t n = FrontalArea_CountCells(raster, &c0, &r0, &c1, &r1);
  MEM_free(raster);
  return FrontalArea_FromCount(bounds, n, c0, r0, c1, r1);
}

float FrontalArea_Measure(const Cars_tCar* car) {
  if (!car || !car->parts) return 0.0f;
  return FrontalArea_MeasureList(static_cast<const Parts_tRenderEntry*>(car->parts->mRenderList[0]));
}
