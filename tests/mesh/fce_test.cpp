// .fce models: the header layout, old headers, the checks that refuse a bad image, triangle nodes,
// mirroring, lookups and the model colour.
#include <gtest/gtest.h>

#include <random>

#include "mesh/boxcar.h"
#include "mesh/mesh_env.h"

namespace {

using meshtest::Prepare;

// Tests model loading and the calls on a loaded model, using a box car built in memory and written
// out as bytes. A test typically patches bytes at fixed offsets, passes the image to Prepare, then
// checks for null or reads the returned model, which it frees at the end. Sound gathers the rules
// a kept model must meet and serves the random damage test. The fixture creates the memory pool
// only if pool 0 is missing, so tests share one pool and can run alone or in any order.
class Fce : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(64u << 20);
  }
};

// Only the fce half of the build is returned; the fst half is dropped because no test here needs
// it.
tFceBuild BoxCar() {
  tFceBuild fce;
  tFstBuild fst;
  BoxCar_Build(tBoxCarSpec{}, &fce, &fst);
  return fce;
}

// Copies the bytes out instead of casting the pointer, so the offset need not be aligned for T.
// There is no bounds check: at + sizeof(T) must stay within the buffer.
template <class T>
T At(const std::vector<uint8_t>& b, size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

TEST_F(Fce, HeaderFieldsSitAtTheFileOffsets) {
  const std::vector<uint8_t> bytes = Fce_Write(BoxCar());
  EXPECT_EQ(At<int32_t>(bytes, 0), 0x00101014);
  EXPECT_EQ(At<int32_t>(bytes, 0x011C), 5);  // parts
  EXPECT_EQ(At<int32_t>(bytes, 0x0058), 5);  // dummies
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 0x0E28), ":Hbody");
  // Name slots are 64 bytes apart, so the second part's name starts one slot after the first.
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 0x0E28 + 64), ":HLFwheel");
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 0x0A28), "headlight left");
  // The first table starts the data area.
  EXPECT_EQ(At<int32_t>(bytes, 0x14), 0);
  Mrc_tModel* m = Prepare(bytes);
  // ASSERT leaves the test on a null model, because the lines below read through the pointer;
  // EXPECT would carry on.
  ASSERT_NE(m, nullptr);
  // Table offsets count from the end of the header, so the stored offset 0 becomes image + 0x2038.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(m->vertices), m->image + 0x2038);
  EXPECT_EQ(m->partCount, 5);
  EXPECT_EQ(m->pageCount, 2);
  EXPECT_EQ(Mrc_PartVertexCount(m, 0), 48);
  Mrc_FreeModel(m);
}

TEST_F(Fce, OldVersionLoadsEmptyWithTheDefaultHeader) {
  std::vector<uint8_t> bytes = Fce_Write(BoxCar());
  // One below the current version 0x00101014, so this is the closest number that must count as
  // old.
  const int32_t old = 0x00101013;
  std::memcpy(bytes.data(), &old, 4);
  Mrc_tModel* m = Prepare(bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Mrc_Version(m), 0x00101014);
  EXPECT_EQ(m->partCount, 0);
  EXPECT_EQ(m->vertexCount, 0);
  EXPECT_EQ(m->triangleCount, 0);
  float f[3];
  // Three floats from 0x4C end at 0x58, exactly where the zero check below begins.
  std::memcpy(f, m->image + 0x4C, 12);
  EXPECT_EQ(f[0], 2.0f);
  EXPECT_EQ(f[1], 1.5f);
  EXPECT_EQ(f[2], 5.0f);
  EXPECT_EQ(m->lod, nullptr);
  // Everything else is zero, the data area untouched.
  for (uint32_t at = 0x58; at < 0x2038; ++at) ASSERT_EQ(m->image[at], 0) << at;
  EXPECT_EQ(std::memcmp(m->image + 0x2038, bytes.data() + 0x2038, bytes.size() - 0x2038), 0);
  Mrc_FreeModel(m);

  // The current version and any later one load as they are.
  for (int32_t version : {0x00101014, 0x00101015}) {
    // The buffer still holds the old version from above; only these four bytes change, so the five
    // parts must come back.
    std::memcpy(bytes.data(), &version, 4);
    Mrc_tModel* n = Prepare(bytes);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->partCount, 5);
    Mrc_FreeModel(n);
  }
}

TEST_F(Fce, BadImagesAreRefused) {
  const std::vector<uint8_t> good = Fce_Write(BoxCar());
  // One fault: the int32 value is written over the good image at file offset at, and what names
  // the case if it fails.
  struct Case {
    const char* what;
    uint32_t at;
    int32_t value;
  };
  // The data area's length, which as a table offset points exactly at the end of the file and
  // leaves no room for even one vertex.
  const int32_t tableEnd = static_cast<int32_t>(good.size()) - 0x2038;
  // Per-part entries are four bytes each, so 0x0520 + 4 belongs to part 1. The work table case
  // reuses the triangle table's own offset, so the two tables overlap although both lie inside the
  // file.
  const Case cases[] = {
      {"65 parts", 0x011C, 65},
      {"17 dummies", 0x0058, 17},
      {"negative vertex count", 0x000C, -1},
      {"vertex count past the tables", 0x000C, 100000},
      {"vertex table past the end", 0x0014, tableEnd},
      {"table offset not aligned", 0x0018, 2},
      {"work table over the triangles", 0x0020, At<int32_t>(good, 0x1C)},
      {"part's vertices past the count", 0x0520 + 4, 1000},
      {"part's first triangle negative", 0x0620, -1},
      {"part's triangles past the count", 0x0720, 1000},
      {"65 pages", 0x0010, 65},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh good copy, so a refusal can only come from its own fault.
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + c.at, &c.value, 4);
    Mrc_tModel* m = Prepare(bytes);
    EXPECT_EQ(m, nullptr) << c.what;
    Mrc_FreeModel(m);
  }
  // A corner outside its part's vertices.
  std::vector<uint8_t> bytes = good;
  const int32_t triangles = At<int32_t>(good, 0x1C);
  // Part 0 has 48 vertices, so its corners run from 0 to 47 and 48 is the first bad one. It is
  // still below the model's total vertex count, so a check against the total alone would miss it.
  const int32_t bad = 48;
  std::memcpy(bytes.data() + 0x2038 + triangles + 4, &bad, 4);
  EXPECT_EQ(Prepare(bytes), nullptr);
  // Shorter than the header.
  EXPECT_EQ(Prepare(std::vector<uint8_t>(good.begin(), good.begin() + 0x2037)), nullptr);
  EXPECT_EQ(Mrc_PrepareModel(nullptr, 0x4000), nullptr);
}

// What a kept model must hold: its counts within the limits, every table inside the image, every
// part's ranges inside the counts and every corner inside its part.
::testing::AssertionResult Sound(const Mrc_tModel* m) {
  // The order matters: counts and tables are proved first, because the part loop at the end reads
  // the triangle table through them.
  if (m->partCount < 0 || m->partCount > kFceMaxParts || m->dummyCount < 0 || m->dummyCount > kFceMaxDummies ||
      m->pageCount > kFceMaxPages || m->vertexCount < 0 || m->triangleCount < 0)
    return ::testing::AssertionFailure() << "counts " << m->partCount << " parts, " << m->dummyCount << " dummies, "
                                         << m->pageCount << " pages, " << m->vertexCount << " vertices, "
                                         << m->triangleCount << " triangles";
  const void* tables[kFceTableCount] = {m->vertices,       m->normals,         m->triangles,       m->work,
                                        m->offsets,        m->rotatedNormals,  m->restVertices,    m->restNormals,
                                        m->damagedVertices, m->damagedNormals, m->weights,         m->vertexFlags};
  for (int t = 0; t < kFceTableCount; ++t) {
    const auto* p = static_cast<const uint8_t*>(tables[t]);
    // Only the triangle table has one entry per triangle; the others have one per vertex.
    const int64_t count = t == kFceTriangles ? m->triangleCount : m->vertexCount;
    // The sum is done in 64 bits so a huge count cannot wrap round and look small. A table may end
    // exactly at the image's end: 48 vertices of 12 bytes at 0x2038 end at byte 8824, which passes
    // if size is 8824.
    if (p < m->image + kFceHeaderSize || p - m->image + count * kFceTableStride[t] > m->size)
      return ::testing::AssertionFailure() << "table " << t << " outside the image";
  }
  for (int32_t part = 0; part < m->partCount; ++part) {
    const int32_t v0 = Mrc_PartFirstVertex(m, part), vn = Mrc_PartVertexCount(m, part);
    const int32_t t0 = Mrc_PartFirstTriangle(m, part), tn = Mrc_PartTriangleCount(m, part);
    // Widened before adding: a first vertex of 2147483647 plus a count of 1 would overflow 32
    // bits.
    if (v0 < 0 || vn < 0 || int64_t{v0} + vn > m->vertexCount || t0 < 0 || tn < 0 ||
        int64_t{t0} + tn > m->triangleCount)
      return ::testing::AssertionFailure() << "part " << part << " outside the counts";
    // Corners are relative to their part, so they are compared with vn and not with v0 + vn. The
    // plain int32 sum t0 + tn cannot overflow here, as the check above has bounded it.
    for (int32_t i = t0; i < t0 + tn; ++i)
      for (int32_t c : m->triangles[i].corner)
        if (c < 0 || c >= vn) return ::testing::AssertionFailure() << "part " << part << " corner " << c;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(Fce, DamagedBytesAreRefusedOrKeptWhole) {
  const std::vector<uint8_t> good = Fce_Write(BoxCar());
  // The fixed seed makes every run damage the same bytes, so a round number in a failure can be
  // replayed.
  std::mt19937 random(44);
  // Every table is counted to the end of the file: any cut loses one.
  for (size_t cut : {size_t{0}, size_t{4}, size_t{0x2037}, size_t{0x2038}, good.size() / 2, good.size() - 1})
    EXPECT_EQ(Prepare(std::vector<uint8_t>(good.begin(), good.begin() + cut)), nullptr) << cut;
  // Counting both outcomes keeps the loop from passing for nothing: a loader that refused every
  // image would never reach Sound.
  int kept = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = good;
    // Writes 0 to 5 fall in the header and 6 and 7 anywhere in the file. Two may hit the same byte
    // or store its old value, so a round changes at most eight bytes.
    for (int k = 0; k < 8; ++k) {
      // Mostly the header, where the counts and offsets are.
      const size_t at = random() % (k < 6 ? 0x2038 : bytes.size());
      bytes[at] = static_cast<uint8_t>(random());
    }
    Mrc_tModel* m = Prepare(bytes);
    if (!m) {
      ++refused;
      continue;
    }
    ++kept;
    EXPECT_TRUE(Sound(m)) << "round " << round;
    Mrc_FreeModel(m);
  }
  // The seed damages both counts that matter and bytes that do not.
  EXPECT_GT(kept, 0);
  EXPECT_GT(refused, 0);
  // Noise of header size or up to 4095 bytes more, with about two bytes in three zero. Either
  // outcome is accepted, so nothing is counted; a kept model must still be sound.
  for (int round = 0; round < 50; ++round) {
    std::vector<uint8_t> bytes(0x2038 + random() % 4096);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % 3 == 0 ? random() : 0);
    if (Mrc_tModel* m = Prepare(bytes)) {
      EXPECT_TRUE(Sound(m)) << "noise round " << round;
      Mrc_FreeModel(m);
    }
  }
}

TEST_F(Fce, PreparationSavesTheRestShapeAndClearsWeights) {
  tFceBuild b = BoxCar();
  std::vector<uint8_t> bytes = Fce_Write(b);
  // Something in the rest and weight tables that must go.
  const int32_t rest = At<int32_t>(bytes, 0x2C), weights = At<int32_t>(bytes, 0x3C);
  // Twelve bytes are one vector, the first rest vertex; the four below are the first weight. The
  // pattern 0x55555555 is not zero as a float, so a weight left uncleared shows up.
  std::memset(bytes.data() + 0x2038 + rest, 0x55, 12);
  std::memset(bytes.data() + 0x2038 + weights, 0x55, 4);
  Mrc_tModel* m = Prepare(bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::memcmp(m->restVertices, m->vertices, size_t(m->vertexCount) * 12), 0);
  EXPECT_EQ(std::memcmp(m->restNormals, m->normals, size_t(m->vertexCount) * 12), 0);
  EXPECT_EQ(m->weights[0], 0.0f);
  Mrc_FreeModel(m);
}

TEST_F(Fce, TriangleNodesCarryPageAndDrawingFlags) {
  tFceBuild b;
  b.pages = 4;
  tFceBuildPart p;
  p.name = "p";
  p.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  p.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
  // Flags go into the triangle; nodeFlags is what the node must hold besides the page number.
  struct Case {
    uint32_t flags;
    uint16_t nodeFlags;
  };
  // The last case is the union of the others: 0x500, 0x200 and 0x800 make 0xF00. Flag 0x400 must
  // leave no trace in the node.
  const Case cases[] = {{0x4 | 0x1, 0x500}, {0x8, 0x200}, {0x2, 0x800}, {0x400, 0}, {0xF, 0xF00}};
  for (const Case& c : cases) {
    tFceTriangle t{};
    t.page = 3;
    t.corner[0] = 0, t.corner[1] = 1, t.corner[2] = 2;
    t.flags = c.flags;
    t.u[1] = 0.5f, t.v[2] = 0.75f;
    p.triangles.push_back(t);
  }
  b.parts = {p};
  Mrc_tModel* m = Prepare(Fce_Write(b));
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->nodes, nullptr);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const tTwoPassNode& n = m->nodes[i];
    EXPECT_EQ(n.head.type, kNodeTwoPassTri);
    // The page shares the field with the flags, in the low bits: page 3 with 0x500 gives 0x503.
    EXPECT_EQ(n.flags, 3 | cases[i].nodeFlags) << i;
    // Nodes point at the work vertices, not at the model's own vertices.
    EXPECT_EQ(n.v[1], &m->work[1]);
    EXPECT_EQ(n.uv1[1][0], 0.5f);
    EXPECT_EQ(n.uv1[2][1], 0.75f);
  }
  // The lighting scratch follows the nodes.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(m->intensity), reinterpret_cast<uint8_t*>(m->nodes + 5));
  Mrc_FreeModel(m);
}

TEST_F(Fce, MirroringTwiceRestoresTheModel) {
  std::vector<uint8_t> bytes = Fce_Write(BoxCar());
  Mrc_tModel* m = Prepare(bytes);
  ASSERT_NE(m, nullptr);
  Mrc_tLodSet set{};
  m->lod = &set;
  // A snapshot of the whole image, so the comparison after the second mirroring catches any byte
  // that was not restored.
  const std::vector<uint8_t> before(m->image, m->image + m->size);
  const tVector3 wheel = Mrc_PartPosition(m, 1), dummy = Mrc_DummyPosition(m, 0), v = m->vertices[0];
  Mrc_MirrorModel(m);
  EXPECT_EQ(Mrc_PartPosition(m, 1).x, -wheel.x);
  EXPECT_EQ(Mrc_DummyPosition(m, 0).x, -dummy.x);
  EXPECT_EQ(m->vertices[0].x, -v.x);
  EXPECT_EQ(m->damagedVertices[0].x, -v.x);
  EXPECT_EQ(m->restVertices[0].x, -v.x);
  EXPECT_EQ(set.mirrored, 1);
  Mrc_MirrorModel(m);
  EXPECT_EQ(std::memcmp(before.data(), m->image, before.size()), 0);  // normals never changed either
  // The flag is set and not toggled: it stays 1 after two mirrorings, so it does not tell which
  // way round the model is now.
  EXPECT_EQ(set.mirrored, 1);
  // The set is a local of this test, so the model lets go of it before being freed.
  m->lod = nullptr;
  Mrc_FreeModel(m);
}

TEST_F(Fce, ScaleBoundsAndExtents) {
  Mrc_tModel* m = Prepare(Fce_Write(BoxCar()));
  ASSERT_NE(m, nullptr);
  tVector3 lo, hi, half;
  ASSERT_EQ(Mrc_GetPartBounds(m, 1, &lo, &hi, 0), 1);
  const tVector3 at = Mrc_PartPosition(m, 1);
  // Bounds include the part's position: the wheel reaches 0.12 to each side of it.
  EXPECT_FLOAT_EQ(lo.x, at.x - 0.12f);
  EXPECT_FLOAT_EQ(hi.x, at.x + 0.12f);
  ASSERT_EQ(Mrc_GetPartBounds(m, 1, &lo, &hi, 1), 1);
  EXPECT_FLOAT_EQ(lo.x, at.x - 0.12f);  // a symmetric wheel: the same after the flip
  // Doubles x only; the body's half width goes from 0.9 to 1.8.
  Mrc_ScalePart(m, 0, 2, 1, 1);
  ASSERT_EQ(Mrc_GetPartHalfExtents(m, 0, &half), 1);
  EXPECT_FLOAT_EQ(half.x, 1.8f);
  EXPECT_EQ(m->normals[0].x, -1.0f);  // normals stay
  // With five parts the indices run from 0 to 4, so 5 and -1 lie just outside on either side.
  Mrc_ScalePart(m, 5, 0, 0, 0);
  Mrc_ScalePart(m, -1, 0, 0, 0);
  EXPECT_EQ(Mrc_GetPartBounds(m, 5, &lo, &hi, 0), 0);
  EXPECT_EQ(Mrc_GetPartBounds(m, 0, nullptr, &hi, 0), 0);
  EXPECT_EQ(Mrc_GetPartBounds(nullptr, 0, &lo, &hi, 0), 0);
  EXPECT_EQ(Mrc_GetPartHalfExtents(m, 0, nullptr), 0);
  Mrc_FreeModel(m);
}

TEST_F(Fce, NameLookups) {
  Mrc_tModel* m = Prepare(Fce_Write(BoxCar()));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Mrc_FindPartIndex(m, ":HRFwheel"), 2);
  EXPECT_EQ(Mrc_FindPartIndex(m, ":hrfwheel"), -1);  // case counts
  EXPECT_EQ(Mrc_FindPartIndex(m, ":HRF"), -1);       // whole names only
  EXPECT_EQ(Mrc_FindPartIndex(m, nullptr), -1);
  // Dummy 0, "headlight left", also contains "light" but must be passed over.
  EXPECT_EQ(Mrc_FindDummyIndex(m, "light right"), 1);
  EXPECT_EQ(Mrc_FindDummyIndex(m, "tail"), 2);
  EXPECT_EQ(Mrc_FindDummyIndex(m, "exhaust"), 4);
  EXPECT_EQ(Mrc_FindDummyIndex(m, "spoiler"), -1);
  EXPECT_EQ(Mrc_FindDummyIndex(m, nullptr), -1);
  EXPECT_EQ(Mrc_FindDummyIndex(nullptr, "tail"), -1);
  // A name filling its whole slot, with no zero after it, is still read inside the slot.
  std::memset(m->image + kFceOffPartNames, 'x', 64);
  // The next slot follows directly with ":HLFwheel", so a read past the 64 bytes would run into
  // that name and the match would fail.
  EXPECT_EQ(Mrc_FindPartIndex(m, std::string(64, 'x').c_str()), 0);
  EXPECT_EQ(Mrc_FindPartIndex(m, std::string(65, 'x').c_str()), -1);
  Mrc_FreeModel(m);
}

TEST_F(Fce, ModelColour) {
  Mrc_tModel* m = Prepare(Fce_Write(BoxCar()));
  ASSERT_NE(m, nullptr);
  struct Case {
    uint32_t in, out;
  };
  // Dark: OR 0x201010 with alpha 0xFF; grey: black at value 0; saturated: its hue at value 96.
  const Case cases[] = {{0x00808080u, 0}, {0x00000000u, 0xFF201010u}, {0x00400000u, 0xFF601010u},
                        {0x00FF0000u, 0x00601010u}};
  for (const Case& c : cases) {
    Mrc_SetModelColour(m, c.in);
    EXPECT_EQ(m->colour, c.out) << std::hex << c.in;
  }
  // Null is accepted by both calls; BadImagesAreRefused relies on that when it frees the null
  // result of a refused image.
  Mrc_SetModelColour(nullptr, 0);
  Mrc_FreeModel(m);
  Mrc_FreeModel(nullptr);
}

}  // namespace
