// Set-up shared by the scene animation tests: the memory manager and the file system for the
// whole program; per test a private installation whose game-art folder holds a BAMSource folder
// and, when a test writes one, a bam.viv archive; a recording driver that takes the textures.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/recording_driver.h"
#include "support/tempenv.h"
#include "track/bamdef.h"

namespace bamtest {

class Installation : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Art() const { return env_.path("Data/GameArt/"); }
  // A file in the BAMSource folder.
  void Loose(const std::string& name, const std::string& bytes);
  // bam.viv with these entries (replacing any before).
  void Archive(const std::map<std::string, std::string>& entries);
  // Compiles `text` as the loose file "t.def" into def_; its steps are freed at the end.
  int32_t Compile(const std::string& text);

  recdriver::RecordingDriver driver_;
  testsupport::TempEnv env_;
  tBamDef def_{};
};

// A mesh file from its parts, as the format lays them out.
struct Mesh {
  int32_t rate = 10;
  std::vector<std::string> extra;  // extra blocks
  std::vector<std::array<int32_t, 6>> triangles;
  std::vector<std::array<float, 2>> uvs;
  struct Frame {
    float scale[3] = {1, 1, 1}, offset[3] = {0, 0, 0};
    std::vector<std::array<uint8_t, 4>> vertices;
  };
  std::vector<Frame> frames;
  int32_t vertexCount = -1;  // the header's V; -1: the first frame's
  std::string Bytes() const;
};

// A small valid mesh: one triangle over three vertices, `frames` frames.
Mesh Triangle(int frames = 2);
std::string ReadFile(const std::string& path);
// Runs a Python script of tests/track with the arguments; false in *ok when it failed.
std::string RunPython(const std::string& script, const std::vector<std::string>& args, bool* ok);

}  // namespace bamtest
