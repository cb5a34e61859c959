// The demo's box car archive as the game finds it in the installation, the archive writer that
// packs it, and outside checks: Python's uuid gives the .fst tag, and small files written by a
// Python struct script from the layouts alone load as the project's writers make them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mesh/mesh_env.h"
#include "mesh/mrc.h"
#include "mesh/mrcbuf.h"
#include "mesh/mrcstate.h"
#include "netplay/tqnlog.h"
#include "platform/nfile.h"
#include "platform/transform.h"
#include "shell/readyviv.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "track/bigw.h"

namespace {

// The path lies under the build directory, so the demo's data must already have been built there
// before the tests run.
const std::string kArchive = testsupport::BuildDir() + "/demo/Data/Cars/boxcar.viv";

// A test starts with empty mesh buffers, an open render list, default drawing state and a fixed
// 800 by 600 view. The memory pool and the file system are set up once and stay up for the rest of
// the process.
class BoxCar : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pool is shared by the suites in this program, so it is made just when it is missing; the
    // size is 64 x 1,048,576 = 67,108,864.
    if (!MEM_pool(0)) MEM_init(64u << 20);
    // SetUp runs before each test, but a function-local static is initialised once, so the file
    // system is started a single time.
    static const bool files = FILESYS_init(0, 0) == 1;
    (void)files;
    ReadyViv_Init();
    TRANSFORM_setview(0, 0, 800, 600, 1.0f, 1000.0f, 0.125f);
    Mrc_AllocBuffer();
    Mrc_ResetBuffers();
    Mrc_BeginList();
    gMrcState = tMrcState{};
  }
  void TearDown() override {
    Mrc_FreeBuffer();
    gMrcState = tMrcState{};
    // A null pointer puts the transform flag back to 1, so a pointer set by one test does not
    // choose the routine in the next.
    Mrc_SetTransform(nullptr);
  }

  // The model from the archive, with its level-of-detail set when asked.
  static Mrc_tModel* Load(bool lod) {
    // The prepared model takes the block over: on success Mrc_FreeModel is the one release, and
    // after a refusal the block still belongs to this function, which frees it.
    void* block = ReadyViv_LoadFile(kArchive.c_str(), "boxcar.fce", 16);
    uint32_t offset = 0, size = 0;
    // The block comes back without its length, so the directory is asked for the size that
    // Mrc_PrepareModel needs.
    ReadyViv_FindFile(kArchive.c_str(), "boxcar.fce", &offset, &size);
    Mrc_tModel* m = Mrc_PrepareModel(block, static_cast<int32_t>(size));
    if (!m) {
      MEM_free(block);
      return nullptr;
    }
    if (lod) Mrc_LoadLodFiles(kArchive.c_str(), "boxcar", &m->lod, m);
    // This has to follow the attempt to load the set, because a model with a set gets no triangle
    // nodes while one without it depends on them.
    Mrc_BuildTriangleNodes(m);
    return m;
  }
};

// Draws the same car through the level-of-detail set with both transform settings, then without
// the set. A null pointer selects DrawMeshC0 and a non-null one DrawMeshA0.
TEST_F(BoxCar, LoadsFromTheInstallationAndDrawsBothWays) {
  Mrc_tModel* m = Load(true);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->lod, nullptr);
  EXPECT_EQ(m->nodes, nullptr);  // drawn through the set only
  EXPECT_EQ(m->lod->levelCount, 2);
  EXPECT_EQ(m->lod->partCount, 5);
  EXPECT_EQ(m->lod->distances[1], 40.0f);
  EXPECT_EQ(m->lod->model, m);
  const tVector3 at = {0, -1, 8};
  Mrc_SetLodEnable(1);
  for (int transform : {0, 1}) {
    // Emptying the buffers and the list makes the counts below belong to this pass alone.
    Mrc_ResetBuffers();
    Mrc_BeginList();
    Mrc_SetTransform(transform ? nullptr : &at);
    EXPECT_EQ(Mrc_SelectDrawRoutine(0, nullptr), transform ? DrawMeshC0 : DrawMeshA0);
    const float depth = Mrc_DrawModel(m, nullptr, &at, nullptr, nullptr, nullptr);
    EXPECT_GT(depth, 0.0f);
    // The search for the nearest depth starts at 0.99998474, so an answer from drawn parts stays
    // below 600 x 0.99998474 = 599.99. The bound also rules out the 65535 that a model without
    // parts gives.
    EXPECT_LT(depth, 600.0f);
    int batches = 0, triangles = 0;
    for (tRenderNode* n = Mrc_EndDeferredList().head; n; n = n->next, ++batches) {
      EXPECT_TRUE(n->type == 9 || n->type == 10) << n->type;
      // The list links the render node at the head of a batch, which is why the node pointer can
      // be cast back to the batch.
      triangles += reinterpret_cast<Mrc_tBatch*>(n)->triangles;
    }
    EXPECT_GT(batches, 1) << transform;
    EXPECT_GT(triangles, 10) << transform;
  }
  Mrc_FreeModel(m);

  // Without the set: the software path.
  Mrc_tModel* soft = Load(false);
  ASSERT_NE(soft, nullptr);
  ASSERT_NE(soft->nodes, nullptr);
  Mrc_ResetBuffers();
  Mrc_BeginList();
  EXPECT_GT(Mrc_DrawModel(soft, nullptr, &at, nullptr, nullptr, nullptr), 0.0f);
  int queued = 0;
  // The software path queues on the ordinary list and the set's batches go on the deferred one, so
  // the deferred list must be empty here.
  for (tRenderNode* n = Mrc_EndList().head; n; n = n->next) ++queued;
  EXPECT_GT(queued, 10);
  EXPECT_LT(queued, soft->triangleCount);
  EXPECT_EQ(Mrc_EndDeferredList().head, nullptr);
  Mrc_FreeModel(soft);
}

TEST_F(BoxCar, MissingOrRefusedFilesLeaveTheSoftwarePath) {
  Mrc_tModel* m = Load(false);
  ASSERT_NE(m, nullptr);
  // A non-null start value shows that the loader itself writes null when it finds no files.
  Mrc_tLodSet* set = reinterpret_cast<Mrc_tLodSet*>(1);
  Mrc_LoadLodFiles(kArchive.c_str(), "nosuchcar", &set, m);
  EXPECT_EQ(set, nullptr);
  Mrc_LoadLodFiles("/nonexistent/cars.viv", "boxcar", &set, m);
  EXPECT_EQ(set, nullptr);
  Mrc_FreeModel(m);
}

// A level-of-detail pair in an archive of the player's installation that fails the loader's checks
// leaves the model without a set (the software path), and the log says which file and why; a file
// that is no .fst at all is passed over without a word, as a missing one is.
TEST_F(BoxCar, DamagedLevelOfDetailFilesAreRefusedSayingWhy) {
  Mrc_tModel* m = Load(false);
  ASSERT_NE(m, nullptr);
  testsupport::TempEnv env;
  std::vector<uint8_t> farCounts = meshtest::SmallFst(2);
  // Multiplied in 32 bits, two such counts give 0, since (9 x 2^27) squared is 81 x 2^54. A size
  // check on the wrapped product would therefore let them pass.
  const int32_t huge = 0x48000000;
  std::memcpy(farCounts.data() + 0x10, &huge, 4);
  std::memcpy(farCounts.data() + 0x14, &huge, 4);
  std::vector<uint8_t> cut = meshtest::SmallFst(2);
  // The counts at the front stay intact, so the loader gets as far as a mesh before it meets the
  // missing 8 bytes.
  cut.resize(cut.size() - 8);
  std::vector<uint8_t> notFst = meshtest::SmallFst(2);
  notFst[0] ^= 0xFF;
  const std::vector<uint8_t> lod = Lod_Write(0x3F800000u, {10.0f, 20.0f});
  // The whole file has 16 bytes and two distances; without the last 4 it has 12 and the second
  // distance is gone.
  const std::vector<uint8_t> lodCut(lod.begin(), lod.end() - 4);
  const struct {
    const char* name;
    std::vector<uint8_t> fst, lod;
    std::string line;  // "" for none
  } cases[] = {
      {"counts", farCounts, lod, "boxcar.fst (" + std::to_string(farCounts.size()) +
                                     " bytes) is refused: its counts of levels and parts do not fit the file"},
      {"cut", cut, lod, "boxcar.fst (" + std::to_string(cut.size()) + " bytes) is refused: a mesh's counts run past"},
      {"lod", meshtest::SmallFst(2), lodCut, "boxcar.lod (12 bytes) is refused: its distances run past the file"},
      {"tag", notFst, lod, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BigW_tArchive* a = BigW_Create();
    ASSERT_EQ(BigW_Add(a, "boxcar.fst", static_cast<uint32_t>(c.fst.size()), c.fst.data()), 1);
    ASSERT_EQ(BigW_Add(a, "boxcar.lod", static_cast<uint32_t>(c.lod.size()), c.lod.data()), 1);
    uint32_t size = 0;
    void* image = BigW_Write(a, &size);
    BigW_Destroy(a);
    ASSERT_NE(image, nullptr);
    const std::string archive = env.path(std::string(c.name) + ".viv");
    // The image holds zero bytes, so the string is built with an explicit size instead of stopping
    // at the first zero.
    testsupport::WriteFile(archive, std::string(static_cast<const char*>(image), size));
    MEM_free(image);

    const std::string log = env.path(std::string(c.name) + ".txt");
    gNetLog = new cLogStream(log.c_str(), 1);
    Mrc_tLodSet* set = reinterpret_cast<Mrc_tLodSet*>(1);
    Mrc_LoadLodFiles(archive.c_str(), "boxcar", &set, m);
    // The log is destroyed before its file is read, so no text can still be waiting in the stream,
    // and the global is cleared so that nothing uses the dead object.
    delete gNetLog;
    gNetLog = nullptr;
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(m->lod, nullptr);
    const std::string text = testsupport::ReadFile(log);
    if (c.line.empty()) {
      EXPECT_EQ(text.find("Mrc_LoadLodFiles"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("Mrc_LoadLodFiles - " + c.line), std::string::npos) << text;
      EXPECT_NE(text.find("the model is drawn without levels of detail"), std::string::npos) << text;
    }
  }
  Mrc_FreeModel(m);
}

TEST(BigW, WritesTheDirectoryAndData) {
  if (!MEM_pool(0)) MEM_init(64u << 20);
  BigW_tArchive* a = BigW_Create();
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(BigW_Add(a, "a", 3, "xyz"), 1);
  ASSERT_EQ(BigW_Add(a, "bc", 1, "w"), 1);
  EXPECT_EQ(BigW_Add(a, std::string(32, 'n').c_str(), 1, "w"), 0);  // no room for the name
  EXPECT_EQ(BigW_Count(a), 2u);
  // The header is 16 bytes, and an entry is 8 bytes plus the name and its zero: 16 + (8 + 2) + (8
  // + 3) = 37. The data adds 3 + 1, giving 41, with the second file at 37 + 3 = 40.
  EXPECT_EQ(BigW_HeaderSize(a), 37u);
  uint32_t size = 0;
  auto* image = static_cast<uint8_t*>(BigW_Write(a, &size));
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(size, 41u);
  const uint8_t expected[41] = {'B', 'I', 'G', 'F', 0, 0, 0, 41, 0, 0, 0, 2, 0, 0, 0, 37, 0, 0, 0, 37, 0, 0, 0, 3,
                                'a', 0,   0,   0,   0, 40, 0, 0, 0, 1, 'b', 'c', 0, 'x', 'y', 'z', 'w'};
  EXPECT_EQ(std::memcmp(image, expected, 41), 0);
  // One byte less than the 41 needed, so the writer must answer 0.
  uint8_t small[40];
  EXPECT_EQ(BigW_WriteTo(small, a, sizeof small), 0);
  MEM_free(image);
  BigW_Destroy(a);
  BigW_tArchive* empty = BigW_Create();
  EXPECT_EQ(BigW_Write(empty, &size), nullptr);
  // size still held 41 from the first archive, so this shows that a failed write clears it.
  EXPECT_EQ(size, 0u);
  BigW_Destroy(empty);
  BigW_Destroy(nullptr);
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    // A command that exits with an error gives an empty string, whatever it printed, so callers
    // need to test just for emptiness.
    if (pclose(p) != 0) out.clear();
  }
  return out;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// bytes_le stores the first three fields of the uuid low byte first and the last eight bytes in
// order, so 784613E0 begins the tag as e0 13 46 78.
TEST(OutsideChecks, PythonUuidGivesTheFstTag) {
  const std::string hex =
      Output("python3 -c \"import uuid; print(uuid.UUID('784613E0-95C9-11D3-960A-00105AE42069').bytes_le.hex())\"");
  ASSERT_FALSE(hex.empty()) << "python3 did not run";
  std::string ours;
  char two[3];
  for (uint8_t b : kFstTag) {
    std::snprintf(two, sizeof two, "%02x", b);
    ours += two;
  }
  EXPECT_EQ(hex, ours + "\n");
}

TEST(OutsideChecks, PythonStructFilesLoadAsOursAreWritten) {
  if (!MEM_pool(0)) MEM_init(64u << 20);
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a string
  // literal.
  char folder[] = "/tmp/caldrevo-mesh-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string script = testsupport::SourceDir() + "/tests/mesh/modelfiles.py";
  ASSERT_EQ(std::system(("python3 '" + script + "' '" + folder + "'").c_str()), 0);
  const std::vector<uint8_t> fce = ReadFile(std::string(folder) + "/small.fce");
  const std::vector<uint8_t> fst = ReadFile(std::string(folder) + "/small.fst");
  const std::vector<uint8_t> lod = ReadFile(std::string(folder) + "/small.lod");
  // The three files are in memory by now, so the folder can go before the comparisons, which may
  // fail.
  std::filesystem::remove_all(folder);

  // The same model through our writers: byte for byte.
  tFceBuild b;
  tFceBuildPart p;
  p.name = "body";
  p.position = {0, 0.5f, 0};
  p.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  p.normals.assign(3, {0, 0, -1});
  tFceTriangle t{};
  t.corner[1] = 1, t.corner[2] = 2;
  t.flags = 0x5;
  t.u[1] = 1, t.v[2] = 1;
  p.triangles = {t};
  b.parts = {p};
  b.dummies = {{"light", {0.5f, 0.25f, 2.0f}}};
  EXPECT_EQ(Fce_Write(b), fce);
  tFstBuild s;
  s.parts = 1;
  tFstMesh mesh;
  mesh.groups = {{0, 1, 0x1}};
  mesh.primBytes = {0};
  mesh.positions = p.vertices;
  mesh.normals = p.normals;
  mesh.tex = {{0, 0}, {1, 0.5f}};
  // The corners take texture indices (0,0), (1,0) and (0,1) and keys 100, 101 and 102.
  for (int16_t c = 0; c < 3; ++c)
    mesh.corners.push_back({static_cast<int16_t>(c % 2), static_cast<int16_t>(c / 2), 100u + c, c, c});
  s.meshes = {mesh};
  EXPECT_EQ(Fst_Write(s), fst);
  EXPECT_EQ(Lod_Write(0x7F800000u, {0}), lod);

  // And they load.
  Mrc_tModel* m = meshtest::Prepare(fce);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Mrc_FindPartIndex(m, "body"), 0);
  // Dummies are found by a part of their name: "igh" lies inside "light".
  EXPECT_EQ(Mrc_FindDummyIndex(m, "igh"), 0);
  // The file's flags 0x5 appear in the node shifted up by 8 bits.
  EXPECT_EQ(m->nodes[0].flags, 0x500);
  EXPECT_EQ(m->nodes[0].uv1[1][0], 1.0f);
  Mrc_ReadFastSet(fst.data(), static_cast<int32_t>(fst.size()), m, &m->lod);
  ASSERT_NE(m->lod, nullptr);
  // Of the two texture values, {0, 0} is the same at both ends and {1, 0.5} changes, so one value
  // morphs.
  EXPECT_EQ(m->lod->meshes[0]->morphCount, 1);
  EXPECT_EQ(m->lod->meshes[0]->keys[2], 102u);
  EXPECT_EQ(Mrc_ApplyLodImage(m->lod, lod.data(), static_cast<int32_t>(lod.size())), 1);
  Mrc_FreeModel(m);
}

}  // namespace
