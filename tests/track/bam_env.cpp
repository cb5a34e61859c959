#include "support/paths.h"
#include "track/bam_env.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "graphics/dtex.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "render/draw.h"
#include "shell/paths.h"
#include "shell/readyviv.h"
#include "track/bamanim.h"
#include "track/bigw.h"

namespace bamtest {
namespace {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    MEM_initdefault();
    FILESYS_init(0, 0);
    ReadyViv_Init();
  }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Environment);

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void PutFloat(std::string& out, float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  Put32(out, w);
}

}  // namespace

void Installation::SetUp() {
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
  ASSERT_EQ(Paths_Init(), 0);
  std::filesystem::create_directories(Art() + "BAMSource");
  ReadyViv_CloseAll();
  driver_.info.minTextureWidth = driver_.info.minTextureHeight = 2;
  driver_.info.maxTextureWidth = driver_.info.maxTextureHeight = 256;
  for (int f : {3, 4, 6, 7}) driver_.formats[f] = 1;
  DTEX_enable();
  Draw_CreateLock();
  BamDef_Reset(&def_, 0);
}

void Installation::TearDown() {
  // A failed compile keeps no steps; a loaded one gives them back here.
  while (def_.useCount > 0) BamDef_Release(&def_);
  BamDef_EmptyCache();
  BamMedia_EmptyLists();
  ReadyViv_CloseAll();
  DTEX_clear();
  Draw_DestroyLock();
}

void Installation::Loose(const std::string& name, const std::string& bytes) {
  std::ofstream(Art() + "BAMSource/" + name, std::ios::binary) << bytes;
}

void Installation::Archive(const std::map<std::string, std::string>& entries) {
  BigW_tArchive* archive = BigW_Create();
  for (const auto& [name, bytes] : entries)
    ASSERT_EQ(BigW_Add(archive, name.c_str(), static_cast<uint32_t>(bytes.size()), bytes.data()), 1);
  uint32_t size = 0;
  void* image = BigW_Write(archive, &size);
  BigW_Destroy(archive);
  ASSERT_NE(image, nullptr);
  std::ofstream(Art() + "bam.viv", std::ios::binary).write(static_cast<const char*>(image), size);
  MEM_free(image);
  ReadyViv_CloseAll();
}

int32_t Installation::Compile(const std::string& text) {
  while (def_.useCount > 0) BamDef_Release(&def_);
  Loose("t.def", text);
  return BamDef_Compile(&def_, "t.def");
}

std::string Mesh::Bytes() const {
  std::string out;
  const int32_t v = vertexCount >= 0 ? vertexCount
                    : frames.empty() ? 0
                                     : static_cast<int32_t>(frames[0].vertices.size());
  const int32_t header[10] = {1,
                              2,
                              3,
                              4,
                              rate,
                              static_cast<int32_t>(extra.size()),
                              static_cast<int32_t>(frames.size()),
                              static_cast<int32_t>(triangles.size()),
                              v,
                              static_cast<int32_t>(uvs.size())};
  for (int32_t w : header) Put32(out, static_cast<uint32_t>(w));
  for (const std::string& block : extra) {
    Put32(out, static_cast<uint32_t>(block.size()));
    out += block;
  }
  for (const auto& t : triangles)
    for (int32_t w : t) Put32(out, static_cast<uint32_t>(w));
  for (const auto& uv : uvs) {
    PutFloat(out, uv[0]);
    PutFloat(out, uv[1]);
  }
  for (const Frame& f : frames) {
    for (float s : f.scale) PutFloat(out, s);
    for (float o : f.offset) PutFloat(out, o);
    for (const auto& vertex : f.vertices) out.append(reinterpret_cast<const char*>(vertex.data()), 4);
  }
  return out;
}

Mesh Triangle(int frames) {
  Mesh m;
  m.triangles = {{0, 1, 2, 0, 1, 2}};
  m.uvs = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
  for (int i = 0; i < frames; ++i) {
    Mesh::Frame f;
    f.scale[1] = 0.5f;
    f.offset[2] = static_cast<float>(i);
    f.vertices = {{{0, 0, 0, 0}}, {{10, 0, 0, 1}}, {{0, 20, 0, 161}}};
    m.frames.push_back(f);
  }
  return m;
}

std::string ReadFile(const std::string& path) { return testsupport::ReadFile(path); }

std::string RunPython(const std::string& script, const std::vector<std::string>& args, bool* ok) {
  std::string command = "python3 '" + testsupport::SourceDir() + "/tests/track/" + script + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  std::string out;
  *ok = false;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *ok = ::pclose(pipe) == 0;
  return out;
}

}  // namespace bamtest
