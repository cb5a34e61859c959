// Level-of-detail sets: the .fst tag and layout, morphing texture values, the .lod checks, the
// checks that refuse a bad .fst, and the terms a draw takes from the camera distance.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mesh/drawmesh.h"
#include "mesh/mesh_env.h"

namespace {

using meshtest::SmallFst;

// The first test that finds no memory pool makes one, and it stays for the tests after it, since
// there is no TearDown. Each test frees the sets it reads.
class Lod : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(64u << 20);
  }
  // A return of 0 does not mean that a set was read: WrongTagAndNullImage gets 0 together with a
  // null set. A test must look at the pointer before it uses the set.
  Mrc_tLodSet* Read(const std::vector<uint8_t>& bytes) {
    Mrc_tLodSet* set = nullptr;
    EXPECT_EQ(Mrc_ReadFastSet(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, &set), 0u);
    return set;
  }
};

// The expected numbers are those SmallFst writes: corner 1 is {1, 0, 11, 1, 1}, so keys[1] is 11,
// and the primitive byte 7 lands in prims[0][1]. Reading mesh 1 also proves that the second record
// is found behind the first.
TEST_F(Lod, ReadsTheMeshesIntoAlignedArrays) {
  Mrc_tLodSet* set = Read(SmallFst(2));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->levelCount, 2);
  EXPECT_EQ(set->partCount, 1);
  EXPECT_EQ(set->mirrored, 0);
  EXPECT_EQ(set->maxVertices, 3);
  const Mrc_tLodMesh& m = *set->meshes[1];
  EXPECT_EQ(m.primCount, 1);
  EXPECT_EQ(m.cornerCount, 3);
  EXPECT_EQ(m.prims[0][0], 0);
  EXPECT_EQ(m.prims[0][1], 7);
  EXPECT_EQ(m.keys[1], 11u);
  EXPECT_EQ(m.uvIndex[0][1], 1);
  EXPECT_EQ(m.positions[1].x, 1.0f);
  EXPECT_EQ(m.restPositions[2].y, 1.0f);
  for (const void* p : {static_cast<const void*>(m.groups), static_cast<const void*>(m.keys),
                        static_cast<const void*>(m.positions), static_cast<const void*>(m.texValues),
                        static_cast<const void*>(set->transformed), static_cast<const void*>(&m)})
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
  // (0.25, 0.25) is settled at once; (0.25, 0.5) morphs and waits for a draw.
  EXPECT_EQ(m.texValues[0], 0.25f);
  EXPECT_EQ(m.morphCount, 1);
  EXPECT_EQ(m.morph[0], 1);
  EXPECT_EQ(m.texValues[1], 0.0f);
  Mrc_FreeLodSet(set);
}

// Position and normal go back to the file's values, the weight and the primitive's first byte to
// 0. The second byte is the 7 from the file, which has to survive the reset.
TEST_F(Lod, ResetPutsTheRestShapeBack) {
  Mrc_tLodSet* set = Read(SmallFst(1));
  ASSERT_NE(set, nullptr);
  Mrc_tLodMesh& m = *set->meshes[0];
  m.positions[0].x = 9;
  m.normals[0].z = 9;
  m.weights[1] = 1;
  m.prims[0][0] = 3;
  Mrc_ResetLodMeshes(set);
  EXPECT_EQ(m.positions[0].x, 0.0f);
  EXPECT_EQ(m.normals[0].z, -1.0f);
  EXPECT_EQ(m.weights[1], 0.0f);
  EXPECT_EQ(m.prims[0][0], 0);
  EXPECT_EQ(m.prims[0][1], 7);
  Mrc_FreeLodSet(set);
}

TEST_F(Lod, WrongTagAndNullImage) {
  std::vector<uint8_t> bytes = SmallFst(1);
  bytes[15] ^= 1;
  // Starts as a non-null value that is no real set, so a null afterwards proves that the reader
  // wrote the pointer.
  Mrc_tLodSet* set = reinterpret_cast<Mrc_tLodSet*>(1);
  EXPECT_EQ(Mrc_ReadFastSet(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, &set), 0u);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(Mrc_ReadFastSet(nullptr, 100, nullptr, &set), 0x80004005u);
}

// The two refused switch values are the quiet NaN patterns of either sign. 0x7FC00001 is a NaN too
// and is accepted, so the check is on the bits; a test with isnan would change that row's answer.
// The count must equal the set's two levels: one and three are both refused.
TEST_F(Lod, LodImageChecks) {
  struct Case {
    uint32_t switchBits;
    std::vector<float> distances;
    int32_t accepted;
  };
  const Case cases[] = {
      {0, {0, 40}, 1},
      {0x7F800000u, {0, 40}, 1},  // infinity
      {0x7FC00000u, {0, 40}, 0},
      {0xFFC00000u, {0, 40}, 0},
      {0x7FC00001u, {0, 40}, 1},  // only the two patterns
      {0, {0}, 0},                // one level short
      {0, {0, 40, 80}, 0},
  };
  for (const Case& c : cases) {
    Mrc_tLodSet* set = Read(SmallFst(2));
    const std::vector<uint8_t> lod = Lod_Write(c.switchBits, c.distances);
    EXPECT_EQ(Mrc_ApplyLodImage(set, lod.data(), static_cast<int32_t>(lod.size())), c.accepted) << std::hex
                                                                                                  << c.switchBits;
    if (c.accepted) {
      EXPECT_EQ(set->distances[1], 40.0f);
    }
    Mrc_FreeLodSet(set);
  }
  // A count the file is too short for.
  Mrc_tLodSet* set = Read(SmallFst(2));
  const std::vector<uint8_t> lod = Lod_Write(0, {0, 40});
  EXPECT_EQ(Mrc_ApplyLodImage(set, lod.data(), static_cast<int32_t>(lod.size()) - 1), 0);
  Mrc_FreeLodSet(set);
}

TEST_F(Lod, BadRecordsAreRefused) {
  const std::vector<uint8_t> good = SmallFst(2);
  // Offsets in the first record (it starts at 0x18).
  struct Case {
    const char* what;
    size_t at;
    // Only the low width bytes of value are copied, which relies on a little-endian machine: -1
    // with width 2 writes FF FF into a 16-bit field.
    int32_t value, width;
  };
  // A record has a 0x18-byte header, then 8 bytes a group and 2 a primitive. With one of each, the
  // corners start at 24 + 24 + 8 + 2 = 58. Within a corner the texture indexes come first, then
  // vertex a at 8 and vertex b at 10.
  const size_t r = 0x18, corners = r + 0x18 + 8 + 2;
  const Case cases[] = {
      {"no levels", 0x10, 0, 4},
      {"negative parts", 0x14, -1, 4},
      {"levels past the file", 0x10, 1000, 4},
      {"vertex count past the file", r + 8, 1 << 20, 4},
      {"negative group count", r, -1, 4},
      {"groups own more primitives than there are", r + 0x18 + 2, 2, 2},
      {"negative group primitives", r + 0x18 + 2, -1, 2},
      {"u index past the texture values", corners, 2, 2},
      {"vertex a past the vertices", corners + 8, 3, 2},
      {"vertex b negative", corners + 10, -1, 2},
      {"fewer corners than three a primitive", r + 0x10, 2, 4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + c.at, &c.value, c.width);
    Mrc_tLodSet* set = nullptr;
    Mrc_ReadFastSet(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, &set);
    EXPECT_EQ(set, nullptr) << c.what;
    Mrc_FreeLodSet(set);
  }
  Mrc_tLodSet* set = nullptr;
  Mrc_ReadFastSet(good.data(), static_cast<int32_t>(good.size()) - 1, nullptr, &set);
  EXPECT_EQ(set, nullptr) << "one byte short";
}

// What a kept set must hold: the levels and parts its header names, each mesh's groups within its
// primitives, three corners a primitive, every corner inside its vertices and texture values, and
// the shared scratch arrays as large as the largest mesh.
::testing::AssertionResult Sound(const Mrc_tLodSet* set, const std::vector<uint8_t>& image) {
  int32_t levels, parts;
  std::memcpy(&levels, image.data() + 0x10, 4);
  std::memcpy(&parts, image.data() + 0x14, 4);
  if (set->levelCount != levels || set->partCount != parts || levels < 1 || parts < 0)
    return ::testing::AssertionFailure() << set->levelCount << " levels of " << set->partCount << " parts";
  for (int64_t i = 0; i < int64_t{levels} * parts; ++i) {
    const Mrc_tLodMesh& m = *set->meshes[i];
    int64_t owned = 0;
    for (int32_t g = 0; g < m.groupCount; ++g) owned += m.groups[g].count;
    // Neither test asks for equality: primitives that no group owns and corners beyond three a
    // primitive are allowed.
    if (owned > m.primCount || int64_t{m.primCount} * 3 > m.cornerCount)
      return ::testing::AssertionFailure() << "mesh " << i << ": " << owned << " owned of " << m.primCount
                                           << " primitives, " << m.cornerCount << " corners";
    if (m.vertexCount > set->maxVertices || m.normalCount > set->maxNormals || m.cornerCount > set->maxCorners)
      return ::testing::AssertionFailure() << "mesh " << i << " larger than the scratch arrays";
    for (int32_t k = 0; k < m.cornerCount; ++k)
      if (m.a[k] < 0 || m.a[k] >= m.vertexCount || m.b[k] < 0 || m.b[k] >= m.vertexCount || m.uvIndex[k][0] < 0 ||
          m.uvIndex[k][0] >= m.texCount || m.uvIndex[k][1] < 0 || m.uvIndex[k][1] >= m.texCount)
        return ::testing::AssertionFailure() << "mesh " << i << " corner " << k << " outside its mesh";
  }
  return ::testing::AssertionSuccess();
}

// The .lod answer worked from its three rules: not the two refused switch values, the set's level
// count, and room for that many distances.
int32_t LodAccepts(const std::vector<uint8_t>& l, int32_t levels) {
  if (l.size() < 8) return 0;
  uint32_t bits;
  int32_t count;
  std::memcpy(&bits, l.data(), 4);
  std::memcpy(&count, l.data() + 4, 4);
  // The room is reckoned from levels, and bytes after the last distance are allowed. Two levels
  // need 8 + 4 * 2 = 16 bytes.
  return bits != 0x7FC00000u && bits != 0xFFC00000u && count == levels && l.size() >= 8 + 4 * size_t(levels);
}

TEST_F(Lod, DamagedBytesAreRefusedOrKeptWhole) {
  const std::vector<uint8_t> fst = SmallFst(3), lod = Lod_Write(0, {0, 40});
  // std::mt19937 gives the same sequence for the same seed on each platform, so the kept and
  // refused counts below do not vary between runs. Adding or removing a draw changes the damage in
  // the rounds after it.
  std::mt19937 random(4401);
  // Every record is counted to the end of the file: any cut loses one.
  for (size_t cut = 0; cut < fst.size(); cut += 7) {
    const std::vector<uint8_t> f(fst.begin(), fst.begin() + cut);  // exact, for the sanitizers
    Mrc_tLodSet* set = nullptr;
    Mrc_ReadFastSet(f.data(), static_cast<int32_t>(f.size()), nullptr, &set);
    EXPECT_EQ(set, nullptr) << cut;
    Mrc_FreeLodSet(set);
  }
  Mrc_tLodSet* set2 = Read(SmallFst(2));
  ASSERT_NE(set2, nullptr);
  for (size_t cut = 0; cut <= lod.size(); ++cut) {
    std::vector<uint8_t> l(lod.begin(), lod.begin() + cut);
    EXPECT_EQ(Mrc_ApplyLodImage(set2, l.data(), static_cast<int32_t>(l.size())), cut == lod.size() ? 1 : 0) << cut;
  }
  int kept = 0, refused = 0;
  for (int round = 0; round < 500; ++round) {
    std::vector<uint8_t> f = fst, l = lod;
    // Offsets start at 16 to keep the tag whole; with a broken tag the damage to counts and
    // records would not be reached.
    for (int k = 0; k < 4; ++k) f[16 + random() % (f.size() - 16)] = static_cast<uint8_t>(random());
    l[random() % l.size()] = static_cast<uint8_t>(random());
    Mrc_tLodSet* set = nullptr;
    Mrc_ReadFastSet(f.data(), static_cast<int32_t>(f.size()), nullptr, &set);
    if (set) {
      ++kept;
      EXPECT_TRUE(Sound(set, f)) << "round " << round;
    } else {
      ++refused;
    }
    Mrc_FreeLodSet(set);
    // The changed byte may land in a distance and leave the image acceptable, so the expected
    // answer is worked out from the bytes each time.
    EXPECT_EQ(Mrc_ApplyLodImage(set2, l.data(), static_cast<int32_t>(l.size())), LodAccepts(l, 2)) << "round " << round;
  }
  Mrc_FreeLodSet(set2);
  // The seed damages both counts and indexes that matter and bytes that do not.
  EXPECT_GT(kept, 0);
  EXPECT_GT(refused, 0);
  for (int round = 0; round < 100; ++round) {
    std::vector<uint8_t> f(16 + random() % 300);
    std::memcpy(f.data(), kFstTag, 16);
    // About 3 bytes in 16 are non-zero, and those are 1 to 3. Uniform bytes would nearly always
    // name counts far too large for a file of at most 315 bytes, and the later checks would hardly
    // run.
    for (size_t i = 16; i < f.size(); ++i) f[i] = static_cast<uint8_t>(random() % 4 == 0 ? random() % 4 : 0);
    Mrc_tLodSet* set = nullptr;
    Mrc_ReadFastSet(f.data(), static_cast<int32_t>(f.size()), nullptr, &set);
    if (set) {
      EXPECT_TRUE(Sound(set, f)) << "noise round " << round;
    }
    Mrc_FreeLodSet(set);
  }
}

// The rows fit fade1 = 1.25 * (40 - d) / 35 and fade2 = (30 - d) / 20, both held within 0 to 1. At
// d = 15 they give 0.893 and 0.75; at d = 5 both come to 1.25 and are cut to 1; at d = 40 both are
// 0. The level does not pass levels - 1, so 100 with one level still gives 0.
TEST(LodTerms, FromTheCameraDistance) {
  struct Case {
    float d;
    int32_t levels;
    float lodBlend, fade1, fade2;
    int32_t level;
    float f;
  };
  const Case cases[] = {
      {5, 2, 1, 1, 1, 0, 0},        // nearest: level 0, every corner from its vertex b
      {0, 4, 1, 1, 1, 0, 0},
      {25, 2, 0, 1.25f * 15 / 35, 0.25f, 1, 0},
      {15, 2, 0.75f, 1.25f * 25 / 35, 0.75f, 0, 0.5f},
      {40, 2, 0, 0, 0, 1, 0},       // kind 1 gone at 40
      {30, 3, 0, 1.25f * 10 / 35, 0, 2, 0},
      {100, 1, 0, 0, 0, 0, 1},      // one level: no blend
  };
  // Ordered comparisons with NaN are false, and converting one to an integer is undefined in C++,
  // so the level must be settled before any such conversion.
  EXPECT_EQ(Mrc_LodTerms(std::nanf(""), 3).level, 0);
  for (const Case& c : cases) {
    const tMrcLodTerms t = Mrc_LodTerms(c.d, c.levels);
    EXPECT_FLOAT_EQ(t.lodBlend, c.lodBlend) << c.d;
    EXPECT_FLOAT_EQ(t.fade1, c.fade1) << c.d;
    EXPECT_FLOAT_EQ(t.fade2, c.fade2) << c.d;
    EXPECT_EQ(t.level, c.level) << c.d;
    EXPECT_FLOAT_EQ(t.f, c.f) << c.d;
  }
}

}  // namespace
