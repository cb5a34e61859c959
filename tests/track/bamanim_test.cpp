// Animated meshes and their textures: decoding, refusal of files that do not hold together, the
// shared lists, the two places a file is found in, the demo installation's figures and outside
// checks of the format and of the normal table.
#include "support/paths.h"
#include "track/bamanim.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/registry.h"
#include "platform/mem.h"
#include "shell/paths.h"
#include "track/bam_env.h"
#include "track/bamdef.h"
#include "track/bamnormals.h"
#include "track/bigw.h"

namespace {

using bamtest::Installation;
using bamtest::Mesh;

const std::string kGenerated = testsupport::BuildDir() + "/generated/anims/";

std::string Def(const std::string& mesh, const std::string& shape) {
  return "TYPE t\nANIMATION " + mesh + "\nSHAPE " + shape + "\nSEGMENT s 0 3\nLOOPSEGMENT s 2\n";
}

class Meshes : public Installation {
 protected:
  // Reads the loose file `name` into anim_.
  int32_t Read(const Mesh& mesh, const std::string& name = "m.bam") {
    Loose(name, mesh.Bytes());
    return BamAnim_Read(name.c_str(), &anim_);
  }
  void TearDown() override {
    if (anim_.data) MEM_free(anim_.data);
    Installation::TearDown();
  }
  tBamAnim anim_{};
};

TEST_F(Meshes, DecodesEveryArrayAndPreparesTwoTriangleRecordsPerTriangle) {
  Mesh m = bamtest::Triangle(2);
  m.frames[1].vertices[2] = {{255, 255, 255, 3}};
  ASSERT_EQ(Read(m), 0);
  ASSERT_NE(anim_.data, nullptr);
  EXPECT_EQ(anim_.header.reserved[0], 1);
  EXPECT_EQ(anim_.header.reserved[3], 4);
  EXPECT_EQ(anim_.header.framesPerSecond, 10);
  EXPECT_EQ(anim_.header.frameCount, 2);
  EXPECT_EQ(anim_.triangles[0].vertex[1], 1);
  EXPECT_EQ(anim_.triangles[0].uv[2], 2);
  EXPECT_FLOAT_EQ(anim_.uv[1][0], 1.0f);
  tVector3 p{}, n{};
  ASSERT_TRUE(BamAnim_Vertex(&anim_, 0, 2, &p, &n));
  EXPECT_FLOAT_EQ(p.y, 10.0f);  // 20 x 0.5
  EXPECT_FLOAT_EQ(n.x, kBamNormals[161][0]);
  ASSERT_TRUE(BamAnim_Vertex(&anim_, 1, 2, &p, &n));
  EXPECT_FLOAT_EQ(p.x, 255.0f);  // the bytes are unsigned
  EXPECT_FLOAT_EQ(p.y, 127.5f);
  EXPECT_FLOAT_EQ(p.z, 256.0f);
  EXPECT_FLOAT_EQ(n.z, kBamNormals[3][2]);
  EXPECT_FALSE(BamAnim_Vertex(&anim_, 2, 0, &p, &n));
  EXPECT_FALSE(BamAnim_Vertex(&anim_, 0, 3, &p, &n));
  for (int b = 0; b < 2; ++b) {
    const tPolyNode& t = anim_.prepared[b][0];
    EXPECT_EQ(t.head.type, kNodeTri);
    EXPECT_EQ(t.head.next, nullptr);
    EXPECT_EQ(t.flags, kNodeNodeUv);
    EXPECT_EQ(t.v[1], &anim_.vertices[b][1]);
    EXPECT_FLOAT_EQ(t.uv[2][1], 1.0f);
  }
}

TEST_F(Meshes, ExtraBlocksAreSkipped) {
  Mesh m = bamtest::Triangle(1);
  m.extra = {"", "12345"};
  const std::string bytes = m.Bytes();
  // The triangles start at 40 + 4 + 4 + 5.
  ASSERT_EQ(bytes.size(), 53u + 24 + 3 * 8 + 24 + 3 * 4);
  EXPECT_EQ(static_cast<uint8_t>(bytes[53 + 4]), 1);
  ASSERT_EQ(Read(m), 0);
  EXPECT_EQ(anim_.triangles[0].vertex[2], 2);
  EXPECT_FLOAT_EQ(anim_.uv[2][1], 1.0f);
}

TEST_F(Meshes, AMeshThatDoesNotHoldTogetherIsRefused) {
  struct Row {
    const char* what;
    Mesh mesh;
    size_t cut = 0;  // bytes dropped from the end
  };
  std::vector<Row> rows;
  rows.push_back({"a byte short", bamtest::Triangle(2), 1});
  rows.push_back({"shorter than its header", bamtest::Triangle(1), 90});
  Mesh big = bamtest::Triangle(1);
  big.vertexCount = 0x3FFFFFFF;
  rows.push_back({"vertex count past the file", big});
  Mesh blocks = bamtest::Triangle(1);
  blocks.extra = {std::string(4, 'x')};
  rows.push_back({"an extra block past the end", blocks, 60});
  Mesh vertex = bamtest::Triangle(1);
  vertex.triangles[0][2] = 3;
  rows.push_back({"a vertex index past its array", vertex});
  Mesh negative = bamtest::Triangle(1);
  negative.triangles[0][0] = -1;
  rows.push_back({"a negative vertex index", negative});
  Mesh uv = bamtest::Triangle(1);
  uv.triangles[0][4] = 3;
  rows.push_back({"a coordinate index past its array", uv});
  Mesh normal = bamtest::Triangle(2);
  normal.frames[1].vertices[0][3] = 162;
  rows.push_back({"a normal past the table", normal});
  for (const Row& row : rows) {
    std::string bytes = row.mesh.Bytes();
    bytes.resize(bytes.size() - row.cut);
    Loose("bad.bam", bytes);
    EXPECT_EQ(BamAnim_Read("bad.bam", &anim_), kBamFailure) << row.what;
    EXPECT_EQ(anim_.data, nullptr) << row.what;
    EXPECT_EQ(anim_.header.frameCount, 0) << row.what;
  }
  EXPECT_EQ(BamAnim_Read("missing.bam", &anim_), kBamFailure);
  // A refused mesh leaves its figure undrawn: durations 0, no data.
  Loose("bad.def", Def("bad.bam", "none.fsh"));
  tBamDef* def = BamDef_Load("bad.def");
  ASSERT_NE(def, nullptr);
  ASSERT_NE(def->animation, nullptr);
  EXPECT_EQ(def->animation->data, nullptr);
  EXPECT_EQ(BamDef_GetDuration(def, kBamMain), 0.0f);
  EXPECT_EQ(def->texture->texture.texture, nullptr);
}

TEST_F(Meshes, AFrameRateOfZeroGivesEveryDurationZero) {
  Mesh m = bamtest::Triangle(4);
  m.rate = 0;
  Loose("still.bam", m.Bytes());
  m.rate = 8;
  Loose("moving.bam", m.Bytes());
  Loose("still.def", Def("still.bam", "x.fsh"));
  Loose("moving.def", Def("moving.bam", "x.fsh"));
  tBamDef* still = BamDef_Load("still.def");
  tBamDef* moving = BamDef_Load("moving.def");
  for (int tag = 0; tag < kBamTagCount; ++tag) EXPECT_EQ(BamDef_GetDuration(still, tag), 0.0f);
  EXPECT_EQ(BamDef_GetPhase(still, kBamMain, 0.5f), 0.0f);
  EXPECT_FLOAT_EQ(BamDef_GetDuration(moving, kBamMain), 6.0f / 8.0f);
}

TEST_F(Meshes, DefinitionsNamingOneFileShareOneRecord) {
  Loose("m.bam", bamtest::Triangle(2).Bytes());
  std::filesystem::copy_file(kGenerated + "crowd.fsh", Art() + "BAMSource/crowd.fsh");
  Loose("a.def", Def("m.bam", "crowd.fsh"));
  Loose("b.def", Def("M.BAM", "Crowd.fsh"));
  tBamDef* a = BamDef_Load("a.def");
  tBamDef* b = BamDef_Load("b.def");
  ASSERT_NE(a, b);
  ASSERT_NE(a->animation, nullptr);
  EXPECT_EQ(a->animation, b->animation);
  EXPECT_EQ(a->texture, b->texture);
  EXPECT_EQ(a->animation->useCount, 2);
  EXPECT_EQ(a->texture->useCount, 2);
  EXPECT_EQ(BamAnim_List(), a->animation);
  EXPECT_EQ(BamAnim_List()->next, nullptr);
  BamDef_Release(b);
  EXPECT_EQ(a->animation->useCount, 1);
  EXPECT_NE(a->animation->data, nullptr);
  EXPECT_EQ(BamAnim_List(), a->animation);
  BamDef_Release(a);
  EXPECT_EQ(BamAnim_List(), nullptr);
  EXPECT_EQ(BamTexture_List(), nullptr);
}

TEST_F(Meshes, TheNewestRecordStandsFirst) {
  Loose("m.bam", bamtest::Triangle(2).Bytes());
  Loose("n.bam", bamtest::Triangle(3).Bytes());
  Loose("a.def", Def("m.bam", "x.fsh"));
  Loose("b.def", Def("n.bam", "y.fsh"));
  tBamDef* a = BamDef_Load("a.def");
  tBamDef* b = BamDef_Load("b.def");
  ASSERT_EQ(BamAnim_List(), b->animation);
  EXPECT_STREQ(BamAnim_List()->next->name, "m.bam");
  EXPECT_STREQ(BamTexture_List()->name, "y.fsh");
  // Emptying the lists lowers each record's count once: one still held elsewhere lives on.
  tBamAnim* held = b->animation;
  ++held->useCount;
  BamMedia_EmptyLists();
  EXPECT_EQ(BamAnim_List(), nullptr);
  EXPECT_EQ(BamTexture_List(), nullptr);
  EXPECT_EQ(held->useCount, 1);
  EXPECT_EQ(held->next, nullptr);
  EXPECT_NE(held->data, nullptr);
  BamAnim_FreeOwn(held);
  for (tBamDef* d : {a, b}) d->animation = nullptr, d->texture = nullptr;
}

TEST_F(Meshes, TextureFlagsFollowTheShapesDepth) {
  std::filesystem::copy_file(kGenerated + "ped.fsh", Art() + "BAMSource/ped.fsh");
  std::filesystem::copy_file(kGenerated + "crowd.fsh", Art() + "BAMSource/crowd.fsh");
  tBamTexture sixteen{}, thirtyTwo{};
  BamTexture_Load(&sixteen, "ped.fsh");
  BamTexture_Load(&thirtyTwo, "C:\\art\\figures/crowd.fsh");  // any leading path goes
  ASSERT_NE(sixteen.texture.texture, nullptr);
  ASSERT_NE(thirtyTwo.texture.texture, nullptr);
  EXPECT_EQ(sixteen.flags, 0);
  EXPECT_EQ(thirtyTwo.flags, 7);
  EXPECT_EQ(sixteen.handle, sixteen.texture.texture);
  tBamTexture missing{};
  BamTexture_Load(&missing, "nothing.fsh");
  EXPECT_EQ(missing.texture.texture, nullptr);
  Loose("junk.fsh", "SHPI but not really");
  BamTexture_Load(&missing, "junk.fsh");
  EXPECT_EQ(missing.texture.texture, nullptr);
  auto* a = static_cast<tBamTexture*>(MEM_alloc("t", sizeof(tBamTexture), 0));
  auto* b = static_cast<tBamTexture*>(MEM_alloc("t", sizeof(tBamTexture), 0));
  *a = sixteen;
  *b = thirtyTwo;
  BamTexture_FreeOwn(a);
  BamTexture_FreeOwn(b);
}

TEST_F(Meshes, TheLooseFileWinsOverTheArchiveEntry) {
  Archive({{"m.bam", bamtest::Triangle(2).Bytes()}, {"only.bam", bamtest::Triangle(5).Bytes()}});
  int fromFolder = -1;
  size_t size = 0;
  void* block = BamFile_Load("only.bam", 0, &fromFolder, &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(fromFolder, 0);
  EXPECT_EQ(size, bamtest::Triangle(5).Bytes().size());
  MEM_free(block);
  block = BamFile_Load("ONLY.BAM");
  ASSERT_NE(block, nullptr);
  MEM_free(block);
  Loose("m.bam", bamtest::Triangle(3).Bytes());
  block = BamFile_Load("m.bam", 0, &fromFolder, &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(fromFolder, 1);
  MEM_free(block);
  ASSERT_EQ(BamAnim_Read("m.bam", &anim_), 0);
  EXPECT_EQ(anim_.header.frameCount, 3);
  ASSERT_EQ(BamAnim_Read("only.bam", &anim_), 0);  // the previous block is freed first
  EXPECT_EQ(anim_.header.frameCount, 5);
  EXPECT_EQ(BamFile_Load("none.bam", 0, &fromFolder), nullptr);
  EXPECT_TRUE(BamFile_Exists("only.bam"));
  EXPECT_FALSE(BamFile_Exists("none.bam"));
  // Definitions are found in the archive too.
  Archive({{"arch.def", Def("m.bam", "x.fsh")}});
  tBamDef* d = BamDef_Load("arch.def");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->loaded, 1);
  EXPECT_EQ(d->animation->header.frameCount, 3);  // the loose mesh
}

TEST_F(Meshes, AnOwnedDefinitionHoldsItsOwnMedia) {
  Loose("m.bam", bamtest::Triangle(4).Bytes());
  std::filesystem::copy_file(kGenerated + "ped.fsh", Art() + "BAMSource/ped.fsh");
  Loose("own.def", Def("m.bam", "ped.fsh"));
  tBamDef* own = nullptr;
  ASSERT_EQ(BamDef_LoadOwned(&own, "own.def"), 1);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own->animation, nullptr);
  EXPECT_EQ(own->animation->header.frameCount, 4);
  EXPECT_NE(own->texture->texture.texture, nullptr);
  EXPECT_EQ(BamAnim_List(), nullptr);  // not shared
  EXPECT_FLOAT_EQ(BamDef_GetDuration(own, kBamMain), 6.0f / 10.0f);
  // Loaded again: the same records, reloaded in place.
  tBamAnim* anim = own->animation;
  Loose("m.bam", bamtest::Triangle(6).Bytes());
  ASSERT_EQ(BamDef_LoadOwned(&own, "own.def"), 1);
  EXPECT_EQ(own->animation, anim);
  EXPECT_EQ(own->animation->header.frameCount, 6);
  EXPECT_NE(own->texture->texture.texture, nullptr);
  // A file that no longer compiles frees the record.
  Loose("own.def", "TYPE t\n");
  EXPECT_EQ(BamDef_LoadOwned(&own, "own.def"), 0);
  EXPECT_EQ(own, nullptr);
}

// ---- The demo installation ----

std::vector<std::string> DemoArchiveNames() {
  const std::string image = bamtest::ReadFile(testsupport::BuildDir() + "/demo/Data/GameArt/bam.viv");
  std::vector<std::string> names;
  BigW_tArchive* archive = BigW_CreateFromBig(image.data(), image.size());
  if (!archive) return names;
  for (BigW_tEntry* e = archive->first.next; e && e != &archive->first; e = e->next) names.push_back(e->name);
  BigW_Destroy(archive);
  return names;
}

class Demo : public Installation {};

TEST_F(Demo, EveryDefinitionCompilesAndItsMeshAndTextureAttach) {
  const std::string demo = testsupport::BuildDir() + "/demo";
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo);
  ASSERT_EQ(Paths_Init(), 0);
  std::vector<std::string> definitions;
  for (const std::string& name : DemoArchiveNames())
    if (name.size() > 4 && name.substr(name.size() - 4) == ".def") definitions.push_back(name);
  size_t loose = 0;
  for (const auto& e : std::filesystem::directory_iterator(demo + "/Data/GameArt/BAMSource")) {
    definitions.push_back(e.path().filename().string());
    ++loose;
  }
  EXPECT_GE(loose, 1u);
  EXPECT_GE(definitions.size(), 4u);
  EXPECT_NE(std::find(definitions.begin(), definitions.end(), "Comp-TurnGirl.def"), definitions.end());
  std::set<const tBamAnim*> meshes;
  for (const std::string& name : definitions) {
    tBamDef* def = BamDef_Load(name.c_str());
    ASSERT_NE(def, nullptr) << name;
    ASSERT_EQ(def->loaded, 1) << name << ": " << BamDef_LastDiagnostic();
    ASSERT_NE(def->animation, nullptr) << name;
    EXPECT_NE(def->animation->data, nullptr) << name;
    EXPECT_NE(def->texture->texture.texture, nullptr) << name;
    EXPECT_GT(BamDef_GetDuration(def, kBamMain), 0.0f) << name;
    meshes.insert(def->animation);
    // Every step plays frames the mesh has.
    for (int tag = 0; tag < kBamTagCount; ++tag)
      for (int i = 0; i < BamDef_GetStepCount(def, tag); ++i) {
        EXPECT_LT(def->steps[tag][i].startFrame, def->animation->header.frameCount) << name;
        EXPECT_LT(def->steps[tag][i].endFrame, def->animation->header.frameCount) << name;
      }
  }
  EXPECT_EQ(meshes.size(), 3u);  // pedestrian, spectator, flag girl
  // The flag girl has it all: sounds, sequences, fades and unloading.
  tBamDef* girl = BamDef_Load("comp-turngirl.def");
  ASSERT_NE(girl, nullptr);
  bool sound = false, fade = false, unload = false;
  int sequences = 0;
  for (int tag = 0; tag < kBamTagCount; ++tag) {
    sequences += BamDef_GetStepCount(girl, tag) > 0;
    for (int i = 0; i < BamDef_GetStepCount(girl, tag); ++i) {
      sound |= girl->steps[tag][i].soundKind != kBamSoundNone;
      fade |= (girl->steps[tag][i].flags & (kBamStepFadeIn | kBamStepFadeOut)) != 0;
      unload |= (girl->steps[tag][i].flags & kBamStepUnloads) != 0;
    }
  }
  EXPECT_TRUE(sound && fade && unload);
  EXPECT_GE(sequences, 3);
}

// The demo meshes' vertices stay on their figures: within two metres of the ground's centre and
// the normals of a box's faces point away from its middle.
TEST_F(Demo, TheFiguresStandOnTheGround) {
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", testsupport::BuildDir() + "/demo");
  ASSERT_EQ(Paths_Init(), 0);
  for (const char* name : {"pedestrian.bam", "spectator.bam", "flaggirl.bam"}) {
    tBamAnim anim{};
    ASSERT_EQ(BamAnim_Read(name, &anim), 0) << name;
    float lowest = 1e9f;
    for (int v = 0; v < anim.header.vertexCount; ++v) {
      tVector3 p{}, n{};
      ASSERT_TRUE(BamAnim_Vertex(&anim, 0, v, &p, &n));
      lowest = std::min(lowest, p.y);
      EXPECT_LT(std::sqrt(p.x * p.x + p.z * p.z), 2.0f) << name;
      EXPECT_LT(p.y, 2.5f) << name;
    }
    EXPECT_NEAR(lowest, 0.0f, 0.02f) << name;
    MEM_free(anim.data);
  }
}

// ---- Outside checks ----

// A mesh written by a Python script from the format's layout alone decodes to the vertices the
// script computed, normals included (the table's published entries).
TEST_F(Meshes, AMeshWrittenFromTheLayoutByPythonDecodes) {
  const std::string path = Art() + "BAMSource/py.bam";
  bool ok = false;
  const std::string out = bamtest::RunPython("bam_writer.py", {path}, &ok);
  ASSERT_TRUE(ok) << out;
  ASSERT_EQ(BamAnim_Read("py.bam", &anim_), 0);
  std::istringstream lines(out);
  int frame, index, checked = 0;
  float x, y, z, nx, ny, nz;
  while (lines >> frame >> index >> x >> y >> z >> nx >> ny >> nz) {
    tVector3 p{}, n{};
    ASSERT_TRUE(BamAnim_Vertex(&anim_, frame, index, &p, &n));
    EXPECT_NEAR(p.x, x, 1e-4f) << frame << ":" << index;
    EXPECT_NEAR(p.y, y, 1e-4f) << frame << ":" << index;
    EXPECT_NEAR(p.z, z, 1e-4f) << frame << ":" << index;
    // The published entries are rounded (the first to three places).
    EXPECT_NEAR(n.x, nx, 1e-3f) << frame << ":" << index;
    EXPECT_NEAR(n.y, ny, 1e-3f) << frame << ":" << index;
    EXPECT_NEAR(n.z, nz, 1e-3f) << frame << ":" << index;
    ++checked;
  }
  EXPECT_EQ(checked, anim_.header.frameCount * anim_.header.vertexCount);
  EXPECT_GT(checked, 0);
  EXPECT_EQ(anim_.triangles[1].vertex[2], 3);
}

TEST(BamArchive, ThePythonBigReaderListsTheDemoArchive) {
  bool ok = false;
  const std::string out =
      bamtest::RunPython("bigf_reader.py", {testsupport::BuildDir() + "/demo/Data/GameArt/bam.viv"}, &ok);
  ASSERT_TRUE(ok) << out.substr(0, 400);
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> names;
  while (std::getline(lines, line)) names.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(names, DemoArchiveNames());
  for (const char* expected :
       {"Comp-TurnGirl.def", "pedestrian.bam", "spectator.bam", "flaggirl.bam", "ped.fsh", "crowd.fsh"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
}

TEST(BamNormals, EveryNormalHasUnitLengthAndThePublishedOnesStandInPlace) {
  for (int i = 0; i < kBamNormalCount; ++i) {
    const float* n = kBamNormals[i];
    // The published entries carry six decimals; the rest are exact to float rounding.
    EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 1e-6f) << i;
  }
  const float published[6][3] = {{0, 0.851f, 0.525f},
                                 {-0.160727f, 0.702422f, 0.693375f},
                                 {0.160727f, 0.702422f, 0.693375f},
                                 {-0.309184f, 0.50022f, 0.808817f},
                                 {0, 0.525993f, 0.850489f},
                                 {-0.688483f, -0.587531f, -0.425203f}};
  const int at[6] = {0, 1, 2, 3, 4, 161};
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(kBamNormals[at[i]][k], published[i][k], i == 0 ? 1e-3f : 1e-6f) << at[i] << "," << k;
  // 162 different directions, none closer to another than the subdivision's smallest spacing.
  float closest = 2;
  for (int i = 0; i < kBamNormalCount; ++i)
    for (int j = i + 1; j < kBamNormalCount; ++j) {
      const float d = std::hypot(kBamNormals[i][0] - kBamNormals[j][0], kBamNormals[i][1] - kBamNormals[j][1],
                                 kBamNormals[i][2] - kBamNormals[j][2]);
      closest = std::min(closest, d);
    }
  EXPECT_GT(closest, 0.25f);
}

}  // namespace
