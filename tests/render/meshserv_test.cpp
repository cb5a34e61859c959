// The mini-map's vertex batches: the line batch's draw and its checked writes, and "map.bin"
// read little-endian (a file written by Python's struct module; offsets; bad and short files).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/meshserv.h"
#include "render/render_env.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace {

class Batches : public rendertest::Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    MeshServ_InitTriBatch(tri_.get());
  }
  std::unique_ptr<tTriBatch> tri_ = std::make_unique<tTriBatch>();
  testsupport::TempEnv env_;
};

TEST_F(Batches, FiveLineVerticesDrawTwoLinesAndPutStateSixteenBack) {
  auto lines = std::make_unique<tLineBatch>();
  MeshServ_InitLineBatch(lines.get());
  EXPECT_EQ(std::bit_cast<uint32_t>(lines->vertices[9].z), 0x37800080u);
  EXPECT_EQ(std::bit_cast<uint32_t>(lines->vertices[9].w), 0x3F7FFF00u);
  EXPECT_EQ(lines->indices[1023], 1023u);
  EXPECT_EQ(MeshServ_DrawLineBatch(lines.get(), 3), 0);
  EXPECT_TRUE(driver_.calls.empty()) << "an empty batch sends nothing, not even the states";

  for (int i = 0; i < 5; ++i) lines->vertices[lines->count++].x = static_cast<float>(i);
  MeshServ_DrawLineBatch(lines.get(), 3);
  ASSERT_EQ(driver_.Count("drawlinemesh"), 1);
  EXPECT_EQ(driver_.Of("drawlinemesh")[0].args[0], 2);
  EXPECT_EQ(StateValues(16), (std::vector<intptr_t>{3, 1}));
  EXPECT_EQ(lines->count, 0);

  // Writers that go through the checked append stop at the batch's end.
  int added = 0;
  const tDriverVertex v{};
  while (MeshServ_AddLine(lines.get(), v, v)) ++added;
  EXPECT_EQ(added, kLineBatchVertices / 2);
  EXPECT_EQ(lines->count, kLineBatchVertices);
  // One that wrote past it directly is held to the batch.
  lines->count = 5000;
  driver_.Clear();
  MeshServ_DrawLineBatch(lines.get(), 1);
  EXPECT_EQ(driver_.Of("drawlinemesh").at(0).args[0], kLineBatchVertices / 2);
}

tTriBatch PythonRecord() {
  tTriBatch r{};
  r.indexCount = 12;
  r.second = 7;
  for (int i = 0; i < 1536; ++i) r.reserved8[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 192; ++i) {
    r.vertices[i] = tDriverVertex{static_cast<float>(i * 1.5), -static_cast<float>(i), 0.25f, 0.5f, 0xFF000000u | i,
                                  static_cast<uint32_t>(i * 3), static_cast<float>(i / 192.0),
                                  static_cast<float>(1.0 - i / 192.0)};
    r.indices[i] = i < 12 ? static_cast<uint32_t>((i * 7) % 192) : static_cast<uint32_t>(i);
    r.reserved8456[i] = static_cast<uint8_t>(255 - i);
  }
  return r;
}

TEST_F(Batches, AMapWrittenByPythonLoadsToTheSameRecord) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  const std::string path = env_.path("map.bin");
  const std::string command = "/usr/bin/python3 " + testsupport::SourceDir() + "/tests/render/mapbin.py " + path;
  ASSERT_EQ(std::system(command.c_str()), 0);
  MeshServ_LoadTriBatch(tri_.get(), path.c_str());
  const tTriBatch expected = PythonRecord();
  EXPECT_EQ(std::memcmp(tri_.get(), &expected, sizeof expected), 0);
  EXPECT_EQ(tri_->vertices[0].colour, 0xFF000000u);
  EXPECT_EQ(tri_->indices[1], 7u);
  // The names of the track folders come as the data spells them.
  MeshServ_InitTriBatch(tri_.get());
  const std::string spelled = env_.dir() + "\\MAP.BIN";
  MeshServ_LoadTriBatch(tri_.get(), spelled.c_str());
  EXPECT_EQ(tri_->indexCount, 12);
}

// Twice the signed area of a triangle or of a closed loop of the batch's vertices.
double Area2(const tTriBatch& b, const std::vector<uint32_t>& loop) {
  double sum = 0;
  for (size_t i = 0; i < loop.size(); ++i) {
    const tDriverVertex &p = b.vertices[loop[i]], &q = b.vertices[loop[(i + 1) % loop.size()]];
    sum += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
  }
  return sum;
}

TEST_F(Batches, EachDemoTrackHasAMapOfItsRoadThatLoadsWhole) {
  for (const char* folder : {"Oval", "Industrial"}) {
    SCOPED_TRACE(folder);
    MeshServ_InitTriBatch(tri_.get());
    MeshServ_LoadTriBatch(tri_.get(), (testsupport::BuildDir() + "/demo/Data/Tracks/" + folder + "/map.bin").c_str());
    ASSERT_EQ(tri_->indexCount, 192) << "kept: the loader found nothing to refuse";
    // The road's two edges (even and odd vertices) inside the square, the ribbon centred in it.
    std::vector<uint32_t> edges[2];
    float lo = 1e9f, hi = -1e9f;
    for (uint32_t i = 0; i < 64; ++i) {
      const tDriverVertex& v = tri_->vertices[i];
      ASSERT_TRUE(v.x >= 0 && v.x <= 128 && v.y >= 0 && v.y <= 128) << i;
      EXPECT_EQ(v.colour, 0xC0808080u);
      EXPECT_EQ(std::bit_cast<uint32_t>(v.w), 0x3F7FFF00u);
      lo = std::min(lo, v.x), hi = std::max(hi, v.x);
      edges[i % 2].push_back(i);
    }
    EXPECT_NEAR(lo + hi, 128.0f, 0.01f);
    // Every triangle wound the same way, none flat, and together they cover the ribbon between
    // the edges exactly once: a fold or a gap would change the sum.
    double sum = 0;
    for (int t = 0; t < 192; t += 3) {
      const double a = Area2(*tri_, {tri_->indices[t], tri_->indices[t + 1], tri_->indices[t + 2]});
      ASSERT_GT(a, 0.01) << "triangle " << t / 3;
      sum += a;
    }
    const double ribbon = std::abs(std::abs(Area2(*tri_, edges[0])) - std::abs(Area2(*tri_, edges[1])));
    EXPECT_NEAR(sum, ribbon, ribbon * 1e-4);
  }
}

void PutLe32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST_F(Batches, TheFileIsReadAtItsOffsets) {
  std::string bytes(kTriBatchFileSize, '\0');
  PutLe32(bytes, 0, 3);
  PutLe32(bytes, 1544, std::bit_cast<uint32_t>(12.5f));  // vertex 0's x
  PutLe32(bytes, 1544 + 32 + 16, 0x11223344u);           // vertex 1's colour
  PutLe32(bytes, 7688, 2);                               // index 0
  PutLe32(bytes, 7688 + 8, 191);                         // index 2
  MeshServ_ReadTriBatch(tri_.get(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(tri_->indexCount, 3);
  EXPECT_EQ(tri_->vertices[0].x, 12.5f);
  EXPECT_EQ(tri_->vertices[1].colour, 0x11223344u);
  EXPECT_EQ(tri_->indices[0], 2u);
  EXPECT_EQ(tri_->indices[2], 191u);
}

TEST_F(Batches, BadMapsLeaveTheBatchAsInitialised) {
  struct Case {
    const char* what;
    uint32_t count, index0;
  };
  for (Case c : {Case{"count above 192", 195, 0}, Case{"count not a multiple of 3", 4, 0},
                 Case{"index out of range", 3, 192}, Case{"negative count", 0xFFFFFFFDu, 0}}) {
    SCOPED_TRACE(c.what);
    std::string bytes(kTriBatchFileSize, '\x5A');
    PutLe32(bytes, 0, c.count);
    PutLe32(bytes, 7688, c.index0);
    PutLe32(bytes, 7692, 1);
    PutLe32(bytes, 7696, 2);
    MeshServ_ReadTriBatch(tri_.get(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(tri_->indexCount, 0);
    EXPECT_EQ(tri_->indices[0], 0u);
    EXPECT_EQ(std::bit_cast<uint32_t>(tri_->vertices[0].w), 0x3F7FFF00u);
  }
  // A short file fills its first part: here the counts and a vertex and a half.
  std::string shortFile(1544 + 48, '\0');
  PutLe32(shortFile, 0, 0);
  PutLe32(shortFile, 4, 9);
  PutLe32(shortFile, 1544 + 32, std::bit_cast<uint32_t>(4.0f));   // vertex 1's x, read
  PutLe32(shortFile, 1544 + 44, std::bit_cast<uint32_t>(-1.0f));  // vertex 1's w, read
  MeshServ_ReadTriBatch(tri_.get(), reinterpret_cast<const uint8_t*>(shortFile.data()), shortFile.size());
  EXPECT_EQ(tri_->second, 9);
  EXPECT_EQ(tri_->vertices[1].x, 4.0f);
  EXPECT_EQ(tri_->vertices[1].w, -1.0f);
  EXPECT_EQ(tri_->vertices[1].colour, 0u) << "past the bytes read";
  // A missing file leaves the batch alone.
  tri_->second = 5;
  MeshServ_LoadTriBatch(tri_.get(), env_.path("nothing.bin").c_str());
  EXPECT_EQ(tri_->second, 5);
}

TEST_F(Batches, AnyBytesGiveABatchThatDrawsWithinItself) {
  std::mt19937 rng(3);
  std::vector<uint8_t> bytes(kTriBatchFileSize);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  for (int round = 0; round < 300; ++round) {
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    // Now and then a plausible count, so that the indices are looked at too.
    if (round % 2) {
      put(0, 3u * (rng() % 70));
      for (size_t i = 0; i < 192; ++i) put(7688 + 4 * i, rng() % (round % 4 == 1 ? 192 : 200));
    }
    MeshServ_InitTriBatch(tri_.get());
    MeshServ_ReadTriBatch(tri_.get(), bytes.data(), rng() % (bytes.size() + 1));
    ASSERT_GE(tri_->indexCount, 0);
    ASSERT_LE(tri_->indexCount, kTriBatchVertices);
    ASSERT_EQ(tri_->indexCount % 3, 0);
    for (int i = 0; i < tri_->indexCount; ++i) ASSERT_LT(tri_->indices[i], static_cast<uint32_t>(kTriBatchVertices));
  }
}

}  // namespace
