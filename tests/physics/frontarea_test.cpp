// The frontal area measured from the car model: the raster's cell-centre fill, the bounds with
// the mirrored right-side slots and without the cockpit's, and the area from the covered share.
#include "physics/frontarea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <memory>
#include <vector>

#include "cars/partsmodel.h"
#include "mesh/fce.h"
#include "mesh/fcewrite.h"
#include "platform/mem.h"

namespace {

// A model of one part holding the given triangles (x, y of each corner; z 0), at `origin`.
struct Tri {
  float x[3], y[3];
};

Mrc_tModel* ModelOf(const std::vector<Tri>& tris, tVector3 origin = {}) {
  tFceBuild b;
  tFceBuildPart p;
  p.name = ":Hbody";
  p.position = origin;
  for (size_t t = 0; t < tris.size(); ++t) {
    tFceTriangle tri{};
    for (int k = 0; k < 3; ++k) {
      tri.corner[k] = static_cast<int32_t>(p.vertices.size());
      p.vertices.push_back({tris[t].x[k], tris[t].y[k], 0.0f});
      p.normals.push_back({0, 0, 1});
    }
    p.triangles.push_back(tri);
  }
  b.parts.push_back(p);
  const std::vector<uint8_t> bytes = Fce_Write(b);
  void* block = MEM_alloc("test model", static_cast<int32_t>(bytes.size()), 0);
  std::memcpy(block, bytes.data(), bytes.size());
  Mrc_tModel* m = Mrc_PrepareModel(block, static_cast<int32_t>(bytes.size()));
  if (!m) MEM_free(block);
  return m;
}

class FrontalArea : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
  }
  void TearDown() override {
    for (Mrc_tModel* m : models_) Mrc_FreeModel(m);
  }
  // A render list of (model, slot) entries in this order.
  const Parts_tRenderEntry* List(const std::vector<std::pair<Mrc_tModel*, int32_t>>& parts) {
    entries_.assign(parts.size(), Parts_tRenderEntry{});
    for (size_t i = 0; i < parts.size(); ++i) {
      entries_[i].model = parts[i].first;
      entries_[i].partIndex = 0;
      entries_[i].order = parts[i].second;
      entries_[i].next = i + 1 < parts.size() ? &entries_[i + 1] : nullptr;
      if (std::find(models_.begin(), models_.end(), parts[i].first) == models_.end()) models_.push_back(parts[i].first);
    }
    return entries_.empty() ? nullptr : entries_.data();
  }
  std::vector<Parts_tRenderEntry> entries_;
  std::vector<Mrc_tModel*> models_;
};

// Two triangles covering a rectangle: the whole raster is covered, the area is the rectangle's.
TEST_F(FrontalArea, AModelCoveringItsRectangleGivesExactlyItsArea) {
  struct Case {
    float w, h;
  } cases[] = {{1.8f, 1.3f}, {2.0f, 1.0f}, {0.5f, 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    Mrc_tModel* m = ModelOf({{{-c.w / 2, c.w / 2, c.w / 2}, {0, 0, c.h}}, {{-c.w / 2, c.w / 2, -c.w / 2}, {0, c.h, c.h}}});
    ASSERT_NE(m, nullptr);
    const float area = FrontalArea_MeasureList(List({{m, 1}}));
    EXPECT_FLOAT_EQ(area, (c.w / 2 + c.w / 2) * c.h);
    models_.clear();
    Mrc_FreeModel(m);
  }
}

// The right-side slots are stored for the other side: mirrored, a part at x = +1 lands at -1.
// With a left-side copy at +1 the two cover both sides; un-mirrored they would coincide.
TEST_F(FrontalArea, MirroredSlotsLandAcrossTheCentreLineAndCockpitSlotsNeverCount) {
  const std::vector<Tri> square = {{{0, 1, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}}};  // x 0..1, y 0..1
  for (int32_t slot : {5, 6, 9, 10, 13}) {
    SCOPED_TRACE(slot);
    tFrontalBounds b;
    FrontalArea_Bounds(List({{ModelOf(square, {1, 0, 0}), 1}, {ModelOf(square, {1, 0, 0}), slot}}), &b);
    // The left copy spans 1..2, the mirrored one -1..0 + 1 = 0..1.
    EXPECT_FLOAT_EQ(b.minX, 0.0f);
    EXPECT_FLOAT_EQ(b.maxX, 2.0f);
  }
  for (int32_t slot : {0, 1, 4, 7, 8, 11, 12, 14, 15}) {
    SCOPED_TRACE(slot);
    tFrontalBounds b;
    FrontalArea_Bounds(List({{ModelOf(square, {1, 0, 0}), slot}}), &b);
    EXPECT_FLOAT_EQ(b.minX, 1.0f);
  }
  // Slots 16 and above (the cockpit, the interior) neither widen the bounds nor cover cells.
  for (int32_t slot : {16, 17, 20, 30}) {
    SCOPED_TRACE(slot);
    const Parts_tRenderEntry* list = List({{ModelOf(square), 1}, {ModelOf({{{0, 5, 5}, {0, 0, 5}}}, {}), slot}});
    EXPECT_FLOAT_EQ(FrontalArea_MeasureList(list), 1.0f);
  }
}

TEST_F(FrontalArea, EdgeOnTrianglesCoverNothingAndCellsHitTwiceCountOnce) {
  std::vector<uint8_t> raster(kFrontalRasterAlloc, 0);
  // Collinear in the raster: a line seen edge-on.
  const tFrontalPoint line[3] = {{0, 0}, {100, 100}, {200, 200}};
  FrontalArea_FillTriangle(raster.data(), line);
  int32_t c0, r0, c1, r1;
  EXPECT_EQ(FrontalArea_CountCells(raster.data(), &c0, &r0, &c1, &r1), 0);
  EXPECT_EQ(c0, 1000000);
  EXPECT_EQ(c1, -1000000);
  // A 10 x 10 square of cells (corners on cell centres: 11 x 11 cells) drawn twice.
  const tFrontalPoint a[3] = {{10, 10}, {20, 10}, {20, 20}}, b[3] = {{10, 10}, {20, 20}, {10, 20}};
  for (int pass = 0; pass < 2; ++pass) {
    FrontalArea_FillTriangle(raster.data(), a);
    FrontalArea_FillTriangle(raster.data(), b);
  }
  EXPECT_EQ(FrontalArea_CountCells(raster.data(), &c0, &r0, &c1, &r1), 121);
  EXPECT_EQ(c0, 10);
  EXPECT_EQ(r0, 10);
  EXPECT_EQ(c1, 20);
  EXPECT_EQ(r1, 20);
}

// Cell-centre sampling: a cell is covered when its integer (column, row) lies inside or on the
// triangle; the table gives triangles and the cells of one row.
TEST_F(FrontalArea, CellsAreCoveredByTheirCentres) {
  struct Case {
    tFrontalPoint p[3];
    int32_t row, from, to;  // the covered run of that row (to < from: none)
  } cases[] = {
      {{{0.5f, 0.5f}, {3.5f, 0.5f}, {0.5f, 3.5f}}, 1, 1, 3},     // x + y <= 4 at row 1: columns 1..3
      {{{0.5f, 0.5f}, {3.5f, 0.5f}, {0.5f, 3.5f}}, 0, 1, 0},     // above the top edge
      {{{2.0f, 0.0f}, {4.0f, 4.0f}, {0.0f, 4.0f}}, 2, 1, 3},     // apex down the middle
      {{{2.0f, 0.0f}, {4.0f, 4.0f}, {0.0f, 4.0f}}, 4, 0, 4},     // the flat bottom row is included
      {{{2.2f, 0.0f}, {2.8f, 4.0f}, {2.4f, 4.0f}}, 2, 1, 0},     // a sliver between two centres
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row);
    std::vector<uint8_t> raster(kFrontalRasterAlloc, 0);
    FrontalArea_FillTriangle(raster.data(), c.p);
    for (int32_t col = 0; col < 8; ++col)
      EXPECT_EQ(raster[c.row * kFrontalColumns + col], col >= c.from && col <= c.to ? 1 : 0) << "column " << col;
  }
}

// The faults mended: no extent, no triangle, and corners outside the model's vertex table.
TEST_F(FrontalArea, AModelWithoutExtentOrTrianglesMeasuresNothingAndBadCornersAreSkipped) {
  EXPECT_EQ(FrontalArea_MeasureList(nullptr), 0.0f);
  EXPECT_EQ(FrontalArea_Measure(nullptr), 0.0f);
  // All corners on one horizontal line: no height, the scale would divide by zero.
  EXPECT_EQ(FrontalArea_MeasureList(List({{ModelOf({{{0, 1, 2}, {1, 1, 1}}}), 1}})), 0.0f);
  // Extent, but every triangle edge-on in the raster: nothing covered.
  EXPECT_EQ(FrontalArea_MeasureList(List({{ModelOf({{{0, 1, 2}, {0, 1, 2}}}), 1}})), 0.0f);
  // A triangle naming a vertex far past the table (its table changed after the model was
  // checked) is left out; the good ones are measured alone.
  Mrc_tModel* m = ModelOf({{{0, 1, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}}, {{0, 9, 9}, {0, 0, 9}}});
  ASSERT_NE(m, nullptr);
  const_cast<tFceTriangle*>(m->triangles)[2].corner[1] = 100000;
  EXPECT_FLOAT_EQ(FrontalArea_MeasureList(List({{m, 1}})), 1.0f);
  const_cast<tFceTriangle*>(m->triangles)[2].corner[1] = -7;
  EXPECT_FLOAT_EQ(FrontalArea_MeasureList(List({{m, 1}})), 1.0f);
}

// The area from the count: the share of the covered cells' box times the rectangle, and 0 where
// the scale or the share would not be finite.
TEST(FrontalAreaCount, TheAreaIsTheRectangleTimesTheCoveredShare) {
  tFrontalBounds b;
  b.minX = -1, b.maxX = 1, b.minY = 0, b.maxY = 1.5f;
  EXPECT_FLOAT_EQ(FrontalArea_FromCount(b, 321 * 241, 0, 0, 320, 240), 3.0f);
  EXPECT_FLOAT_EQ(FrontalArea_FromCount(b, 321 * 241 / 2, 0, 0, 320, 240), 3.0f * (321 * 241 / 2) / (321.0f * 241.0f));
  EXPECT_EQ(FrontalArea_FromCount(b, 0, 1000000, 1000000, -1000000, -1000000), 0.0f);
  b.maxX = b.minX;
  EXPECT_EQ(FrontalArea_FromCount(b, 10, 0, 0, 320, 240), 0.0f);
  EXPECT_EQ(FrontalArea_CeilCell(2.0f), 2);
  EXPECT_EQ(FrontalArea_CeilCell(2.1f), 3);
  EXPECT_EQ(FrontalArea_FloorCell(-0.5f), -1);
}

}  // namespace

namespace {

// ImageMagick's own polygon fill, antialiasing off, on a raster of the same size: its count of
// filled pixels. -1 when ImageMagick is not installed or does not answer.
long ImageMagickCount(const std::vector<std::vector<tFrontalPoint>>& polygons) {
  if (access("/usr/bin/convert", X_OK) != 0) return -1;
  std::string command = "/usr/bin/convert -size 321x241 xc:black +antialias -fill white -stroke none";
  for (const auto& p : polygons) {
    command += " -draw 'polygon";
    for (const tFrontalPoint& q : p) command += " " + std::to_string(q.c) + "," + std::to_string(q.r);
    command += "'";
  }
  command += " -format '%[fx:round(mean*w*h)]' info: 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1;
  long count = -1;
  if (std::fscanf(out, "%ld", &count) != 1) count = -1;
  pclose(out);
  return count;
}

int32_t OurCount(const std::vector<std::vector<tFrontalPoint>>& polygons) {
  std::vector<uint8_t> raster(kFrontalRasterAlloc, 0);
  for (const auto& p : polygons)
    for (size_t i = 1; i + 1 < p.size(); ++i) {
      const tFrontalPoint t[3] = {p[0], p[i], p[i + 1]};
      FrontalArea_FillTriangle(raster.data(), t);
    }
  int32_t c0, r0, c1, r1;
  return FrontalArea_CountCells(raster.data(), &c0, &r0, &c1, &r1);
}

// Outside checks: ImageMagick fills the same triangles and counts within a cell along each edge of
// ours; a disc of many sides covers its analytic area within the raster's resolution.
TEST(FrontalAreaOutside, ImageMagickFillsTheSameCellsAndADiscItsArea) {
  const std::vector<std::vector<std::vector<tFrontalPoint>>> cases = {
      {{{10.3f, 12.7f}, {200.2f, 30.1f}, {50.5f, 200.9f}}},
      {{{0, 0}, {320, 0}, {320, 240}}, {{0, 0}, {320, 240}, {0, 240}}},
      {{{160, 5}, {300, 230}, {20, 230}}},
      {{{5.5f, 100.25f}, {315.75f, 110.5f}, {150.125f, 112.0f}}},  // a thin sliver
  };
  bool checked = false;
  for (const auto& polygons : cases) {
    const long theirs = ImageMagickCount(polygons);
    if (theirs < 0) continue;
    checked = true;
    // ImageMagick takes the cells its edges touch where we take those whose centre lies inside:
    // the counts may differ by the cells along the edges, one for each row or column an edge
    // crosses, whichever is more.
    long along = 0;
    for (const auto& p : polygons)
      for (size_t i = 0; i < p.size(); ++i) {
        const tFrontalPoint& a = p[i];
        const tFrontalPoint& b = p[(i + 1) % p.size()];
        along += static_cast<long>(std::max(std::fabs(b.c - a.c), std::fabs(b.r - a.r))) + 1;
      }
    EXPECT_LE(std::labs(OurCount(polygons) - theirs), along) << "ours " << OurCount(polygons) << ", theirs " << theirs;
  }
  if (!checked) GTEST_SKIP() << "ImageMagick's convert is not installed";
  // A disc of radius 100 round (160, 120) as a fan of 256 sides.
  std::vector<tFrontalPoint> disc;
  for (int i = 0; i < 256; ++i) {
    const double a = 2 * M_PI * i / 256;
    disc.push_back({static_cast<float>(160 + 100 * std::cos(a)), static_cast<float>(120 + 100 * std::sin(a))});
  }
  const double area = M_PI * 100 * 100;
  EXPECT_NEAR(OurCount({disc}), area, 2 * M_PI * 100);  // a cell along the rim at most
  EXPECT_NEAR(static_cast<double>(ImageMagickCount({disc})), area, 2 * M_PI * 100);
}

}  // namespace
