// The track world's readers and geometry kept for later callers: the collision data reader, the
// colour classes and the Voronoi diagram (checked against Debian's qhull).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/mem.h"
#include "platform/nfile.h"
#include "shell/oldfile.h"
#include "support/paths.h"
#include "track/coloris.h"
#include "track/colrdr.h"
#include "track/voronoi.h"

namespace {

void PutWord(std::vector<uint8_t>* out, int32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// A "COLL" chunk: the header, then a body of offsets and entries (each entry one word, its value).
std::vector<uint8_t> Chunk(int32_t version, const std::vector<int32_t>& entries, int32_t sizeWord = -1) {
  std::vector<uint8_t> body;
  const int32_t n = static_cast<int32_t>(entries.size());
  for (int32_t i = 0; i < n; ++i) PutWord(&body, 4 * n + 4 * i);
  for (int32_t v : entries) PutWord(&body, v);
  std::vector<uint8_t> out = {'C', 'O', 'L', 'L'};
  PutWord(&out, version);
  PutWord(&out, sizeWord >= 0 ? sizeWord : 16 + static_cast<int32_t>(body.size()));
  PutWord(&out, n);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The test program's environment has started the memory pool and the file system.
class CollisionData : public ::testing::Test {
 protected:
  void SetUp() override {
    char scratch[] = "/tmp/caldrevo-test-coll-XXXXXX";
    ASSERT_NE(::mkdtemp(scratch), nullptr);
    root_ = scratch;
  }
  void TearDown() override {
    ColRdr_Close(open_);
    for (const std::string& f : files_) std::remove(f.c_str());
    ::rmdir(root_.c_str());
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = root_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    files_.push_back(path);
    return path;
  }
  std::string root_;
  std::vector<std::string> files_;
  OldFileRecord* open_ = nullptr;
};

TEST_F(CollisionData, ReadsTheHeaderTheBodyAndItsEntries) {
  open_ = ColRdr_Open(Write("a.col", Chunk(11, {7, -3, 99})).c_str());
  ASSERT_NE(open_, nullptr);
  EXPECT_EQ(ColRdr_GetSize(), 16 + 24);
  EXPECT_EQ(ColRdr_GetCount(), 3);
  std::vector<uint8_t> body(static_cast<size_t>(ColRdr_GetSize() - 16));
  EXPECT_EQ(ColRdr_ReadBody(open_, body.data()), 1);
  for (int32_t i = 0; i < 3; ++i) {
    const void* e = ColRdr_GetEntry(body.data(), i);
    ASSERT_NE(e, nullptr) << i;
    int32_t v = 0;
    std::memcpy(&v, e, 4);
    const int32_t want[] = {7, -3, 99};
    EXPECT_EQ(v, want[i]);
  }
  // Outside the count, or before the body was read: nothing.
  EXPECT_EQ(ColRdr_GetEntry(body.data(), 3), nullptr);
  EXPECT_EQ(ColRdr_GetEntry(body.data(), -1), nullptr);
}

TEST_F(CollisionData, RefusesOtherVersionsTagsShortHeadersAndSizesBelowTheHeader) {
  std::vector<uint8_t> wrongTag = Chunk(11, {1});
  wrongTag[0] = 'c';
  const std::vector<uint8_t> whole = Chunk(11, {1});
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"v10", Chunk(10, {1})}, {"v12", Chunk(12, {1})}, {"tag", wrongTag},
      {"short", std::vector<uint8_t>(whole.begin(), whole.begin() + 12)}, {"empty", {}},
      {"size", Chunk(11, {1}, 15)},
  };
  for (const auto& c : cases) EXPECT_EQ(ColRdr_Open(Write(c.name, c.bytes).c_str()), nullptr) << c.name;
  EXPECT_EQ(ColRdr_Open((root_ + "/missing").c_str()), nullptr);
}

TEST_F(CollisionData, AShortFileStillReadsAndLeavesTheRestOfTheBufferAlone) {
  std::vector<uint8_t> bytes = Chunk(11, {5, 6});
  bytes.resize(bytes.size() - 4);  // the last entry's word is missing
  open_ = ColRdr_Open(Write("short.col", bytes).c_str());
  ASSERT_NE(open_, nullptr);
  std::vector<uint8_t> body(static_cast<size_t>(ColRdr_GetSize() - 16), 0xEE);
  EXPECT_EQ(ColRdr_ReadBody(open_, body.data()), 1);
  EXPECT_EQ(body[body.size() - 1], 0xEE);
  EXPECT_EQ(body[body.size() - 4], 0xEE);
  EXPECT_NE(ColRdr_GetEntry(body.data(), 0), nullptr);
  // The second entry lies past what was read.
  EXPECT_EQ(ColRdr_GetEntry(body.data(), 1), nullptr);
  // An offset word that points outside the body gives nothing either.
  std::vector<uint8_t> wild = Chunk(11, {1, 2});
  wild[16] = 0xFF;
  wild[17] = 0x7F;
  OldFileRecord* w = ColRdr_Open(Write("wild.col", wild).c_str());
  ASSERT_NE(w, nullptr);
  open_ = w;
  std::vector<uint8_t> b2(static_cast<size_t>(ColRdr_GetSize() - 16));
  ColRdr_ReadBody(w, b2.data());
  EXPECT_EQ(ColRdr_GetEntry(b2.data(), 0), nullptr);
  EXPECT_NE(ColRdr_GetEntry(b2.data(), 1), nullptr);
}

TEST_F(CollisionData, OpeningASecondFileClosesTheFirst) {
  OldFileRecord* first = ColRdr_Open(Write("1.col", Chunk(11, {1})).c_str());
  ASSERT_NE(first, nullptr);
  open_ = ColRdr_Open(Write("2.col", Chunk(11, {1, 2})).c_str());
  ASSERT_NE(open_, nullptr);
  EXPECT_EQ(ColRdr_GetCount(), 2);
  std::vector<uint8_t> body(static_cast<size_t>(ColRdr_GetSize() - 16));
  EXPECT_EQ(ColRdr_ReadBody(open_, body.data()), 1);
  EXPECT_NE(ColRdr_GetEntry(body.data(), 1), nullptr);
}

TEST(ColourClasses, TheListedRowsAndTheNearestColour) {
  const int32_t listed[][5] = {{0, 104, 82, 19, 3},     {1, 95, 99, 104, 8},     {7, 30, 34, 100, 2},
                               {9, 118, 23, 11, 0},     {29, 193, 180, 173, 4},  {36, 0, 0, 0, 5},
                               {37, 0, 0, 40, 2},       {43, 0, 40, 0, 1},       {183, 120, 0, 0, 0},
                               {374, 240, 240, 80, 3},  {378, 240, 240, 240, 4}};
  for (const auto& r : listed)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Coloris_Row(r[0])[c], r[c + 1]) << "row " << r[0];
  // The grid: every component in steps of 40, red slowest.
  for (int r = 0; r <= 240; r += 40)
    for (int g = 0; g <= 240; g += 40)
      for (int b = 0; b <= 240; b += 40) {
        const int32_t* row = Coloris_Row(36 + 49 * r / 40 + 7 * g / 40 + b / 40);
        EXPECT_EQ(row[0], r);
        EXPECT_EQ(row[1], g);
        EXPECT_EQ(row[2], b);
      }
  for (int i = 0; i < kColorisRows; ++i) {
    EXPECT_NE(Coloris_Row(i)[3], 10) << i;
    EXPECT_GE(Coloris_Row(i)[3], 0);
    EXPECT_LE(Coloris_Row(i)[3], 11);
  }
  EXPECT_EQ(Coloris_Row(379), nullptr);
  EXPECT_EQ(Coloris_Distance(1, 2, 3, 4, 6, 8), 9 + 16 + 25);
  EXPECT_EQ(Coloris_GetClass(0, 0, 0), 5);
  EXPECT_EQ(Coloris_GetClass(104, 82, 19), 3);
  EXPECT_EQ(Coloris_GetClass(235, 5, 3), 0);   // nearest (240, 0, 0)
  EXPECT_EQ(Coloris_GetClass(2, 2, 238), 2);   // nearest (0, 0, 240)
}

TEST(ColourClasses, ATieTakesTheLowerRow) {
  // Find two rows of different classes and a colour exactly between them (their components'
  // midpoints, where the sums are even), nearer to no third row: the lower row's class wins.
  bool found = false;
  for (int i = 0; i < kColorisRows && !found; ++i)
    for (int j = i + 1; j < kColorisRows && !found; ++j) {
      const int32_t *a = Coloris_Row(i), *b = Coloris_Row(j);
      if (a[3] == b[3] || (a[0] + b[0]) % 2 || (a[1] + b[1]) % 2 || (a[2] + b[2]) % 2) continue;
      const int32_t m[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
      const int32_t d = Coloris_Distance(m[0], m[1], m[2], a[0], a[1], a[2]);
      if (d == 0) continue;
      bool nearer = false;
      for (int k = 0; k < kColorisRows && !nearer; ++k) {
        const int32_t* c = Coloris_Row(k);
        const int32_t dk = Coloris_Distance(m[0], m[1], m[2], c[0], c[1], c[2]);
        nearer = dk < d || (dk == d && k < i);
      }
      if (nearer) continue;
      found = true;
      EXPECT_EQ(Coloris_GetClass(m[0], m[1], m[2]), a[3]) << "rows " << i << " and " << j;
    }
  EXPECT_TRUE(found);
}

std::vector<tVoronoiSite> RandomSites(std::mt19937& rng, int n, float extent) {
  std::uniform_real_distribution<float> unit(0.0f, extent);
  std::vector<tVoronoiSite> sites(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) sites[static_cast<size_t>(i)] = {i, 0, unit(rng), unit(rng)};
  return sites;
}

float SiteDistance(const std::vector<tVoronoiSite>& input, int32_t site, float x, float y) {
  const tVoronoiSite& s = input[static_cast<size_t>(site)];
  return std::hypot(s.x - x, s.y - y);
}

// Every edge's clipped ends are as far from its one site as from the other and lie in the box;
// the input, numbered by its place, is the copy before sorting.
void ExpectSound(const std::vector<tVoronoiSite>& input, const char* what) {
  float box[4];
  Voronoi_GetBox(box);
  const float size = std::max(box[1] - box[0], box[3] - box[2]);
  const float tol = 1e-4f * size + 1e-3f;
  for (int32_t i = 0; i < Voronoi_EdgeCount(); ++i) {
    const tVoronoiEdge& e = *Voronoi_Edge(i);
    ASSERT_TRUE(e.site1 >= 0 && e.site1 < static_cast<int32_t>(input.size())) << what;
    ASSERT_TRUE(e.site2 >= 0 && e.site2 < static_cast<int32_t>(input.size())) << what;
    for (const float* p : {&e.x1, &e.x2}) {
      const float x = p[0], y = p[1];
      EXPECT_NEAR(SiteDistance(input, e.site1, x, y), SiteDistance(input, e.site2, x, y), tol) << what << " edge " << i;
      EXPECT_GE(x, box[0] - tol) << what;
      EXPECT_LE(x, box[1] + tol) << what;
      EXPECT_GE(y, box[2] - tol) << what;
      EXPECT_LE(y, box[3] + tol) << what;
    }
  }
}

TEST(Voronoi, EdgesAreEquidistantFromTheirSitesAndInsideTheBox) {
  std::mt19937 rng(77);
  for (int n : {2, 3, 5, 17, 60}) {
    std::vector<tVoronoiSite> sites = RandomSites(rng, n, 500.0f);
    const std::vector<tVoronoiSite> input = sites;
    Voronoi_Compute(sites.data(), n, nullptr);
    EXPECT_GE(Voronoi_EdgeCount(), n - 1) << n;
    for (size_t i = 1; i < sites.size(); ++i)
      EXPECT_TRUE(sites[i - 1].y < sites[i].y || (sites[i - 1].y == sites[i].y && sites[i - 1].x <= sites[i].x));
    ExpectSound(input, "random");
    // Each edge once.
    for (int32_t i = 0; i < Voronoi_EdgeCount(); ++i)
      for (int32_t j = i + 1; j < Voronoi_EdgeCount(); ++j) EXPECT_NE(Voronoi_Edge(i)->number, Voronoi_Edge(j)->number);
  }
  // Two sites: one edge, their bisector, open at both ends.
  tVoronoiSite two[2] = {{0, 0, 0.0f, 0.0f}, {1, 0, 10.0f, 0.0f}};
  Voronoi_Compute(two, 2, nullptr);
  ASSERT_EQ(Voronoi_EdgeCount(), 1);
  EXPECT_FLOAT_EQ(Voronoi_Edge(0)->x1, 5.0f);
  EXPECT_FLOAT_EQ(Voronoi_Edge(0)->x2, 5.0f);
  EXPECT_EQ(Voronoi_Edge(0)->end1, -1);
  EXPECT_EQ(Voronoi_Edge(0)->end2, -1);
  // The box: 1.3 times the larger extent, square about the sites (the y extent 0 grows to 13).
  float box[4];
  Voronoi_GetBox(box);
  EXPECT_FLOAT_EQ(box[0], -1.5f);
  EXPECT_FLOAT_EQ(box[1], 11.5f);
  EXPECT_FLOAT_EQ(box[2], -6.5f);
  EXPECT_FLOAT_EQ(box[3], 6.5f);
  // Given bounds (ymin, xmin, ymax, xmax) make the box.
  const tVoronoiBounds bounds{0.0f, 0.0f, 100.0f, 20.0f};
  Voronoi_Compute(two, 2, &bounds);
  Voronoi_GetBox(box);
  EXPECT_FLOAT_EQ(box[0], -55.0f);
  EXPECT_FLOAT_EQ(box[1], 75.0f);
  EXPECT_FLOAT_EQ(box[2], -15.0f);
  EXPECT_FLOAT_EQ(box[3], 115.0f);
  Voronoi_Compute(two, 1, nullptr);
  EXPECT_EQ(Voronoi_EdgeCount(), 0);
}

TEST(Voronoi, DuplicateAndCollinearSitesDoNotCrash) {
  // Collinear: parallel bisectors, no vertex.
  std::vector<tVoronoiSite> line;
  for (int i = 0; i < 8; ++i) line.push_back({i, 0, 3.0f * static_cast<float>(i), 2.0f * static_cast<float>(i)});
  std::vector<tVoronoiSite> input = line;
  Voronoi_Compute(line.data(), 8, nullptr);
  EXPECT_EQ(Voronoi_EdgeCount(), 7);
  ExpectSound(input, "collinear");
  // All on one vertical and one horizontal line (a zero extent).
  for (bool vertical : {true, false}) {
    std::vector<tVoronoiSite> axis;
    for (int i = 0; i < 6; ++i)
      axis.push_back({i, 0, vertical ? 4.0f : static_cast<float>(i), vertical ? static_cast<float>(i) : 4.0f});
    input = axis;
    Voronoi_Compute(axis.data(), 6, nullptr);
    EXPECT_EQ(Voronoi_EdgeCount(), 5);
    ExpectSound(input, vertical ? "vertical" : "horizontal");
  }
  // Duplicates: the diagram of the distinct sites.
  std::mt19937 rng(5);
  std::vector<tVoronoiSite> sites = RandomSites(rng, 20, 100.0f);
  std::vector<tVoronoiSite> distinct = sites;
  Voronoi_Compute(distinct.data(), 20, nullptr);
  const int32_t edges = Voronoi_EdgeCount();
  for (int i = 0; i < 20; i += 2) sites.push_back({20 + i / 2, 0, sites[static_cast<size_t>(i)].x, sites[static_cast<size_t>(i)].y});
  input = sites;
  Voronoi_Compute(sites.data(), static_cast<int32_t>(sites.size()), nullptr);
  EXPECT_EQ(Voronoi_EdgeCount(), edges);
  ExpectSound(input, "duplicates");
  // Every site the same point.
  std::vector<tVoronoiSite> same(5, tVoronoiSite{0, 0, 1.0f, 1.0f});
  Voronoi_Compute(same.data(), 5, nullptr);
  EXPECT_EQ(Voronoi_EdgeCount(), 0);
}

TEST(Voronoi, TheOutputKeepsTheFirst256EdgesAndCountsTheRest) {
  std::mt19937 rng(9);
  std::vector<tVoronoiSite> sites = RandomSites(rng, 300, 1000.0f);
  const std::vector<tVoronoiSite> input = sites;
  Voronoi_Compute(sites.data(), 300, nullptr);
  EXPECT_EQ(Voronoi_EdgeCount(), kVoronoiOutputEdges);
  EXPECT_GT(Voronoi_DroppedEdges(), 300);  // a planar diagram of 300 sites has some 800 edges
  ExpectSound(input, "cut");
}

// Debian's qhull computes the same diagrams: random site sets of 4 (qhull's least) to 80 points
// (more can give over the 256 edges the output keeps), its finite ridges clipped to our box
// against our edges.
TEST(Voronoi, AgreesWithQhull) {
  if (std::system("command -v qvoronoi >/dev/null 2>&1") != 0) GTEST_SKIP() << "qvoronoi (qhull-bin) is missing";
  std::mt19937 rng(2024);
  for (int n : {4, 10, 40, 80}) {
    std::vector<tVoronoiSite> sites = RandomSites(rng, n, 1000.0f);
    const std::vector<tVoronoiSite> input = sites;
    Voronoi_Compute(sites.data(), n, nullptr);
    ASSERT_EQ(Voronoi_DroppedEdges(), 0);
    char path[] = "/tmp/caldrevo-test-voronoi-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
      std::ofstream out(path);
      out.precision(9);
      float box[4];
      Voronoi_GetBox(box);
      out << box[0] << ' ' << box[1] << ' ' << box[2] << ' ' << box[3] << '\n' << n << '\n';
      for (const tVoronoiSite& s : input) out << s.x << ' ' << s.y << '\n';
      for (int32_t i = 0; i < Voronoi_EdgeCount(); ++i) {
        const tVoronoiEdge& e = *Voronoi_Edge(i);
        out << e.site1 << ' ' << e.site2 << ' ' << e.end1 << ' ' << e.end2 << ' ' << e.x1 << ' ' << e.y1 << ' ' << e.x2
            << ' ' << e.y2 << '\n';
      }
    }
    const std::string command =
        "/usr/bin/python3 " + testsupport::SourceDir() + "/tests/track/voronoi_qhull.py " + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << n << " sites";
    std::remove(path);
  }
}

}  // namespace
