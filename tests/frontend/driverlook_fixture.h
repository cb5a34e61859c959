// An installation whose game art holds driver templates in its BAMSource folder: the driver
// texture and avatar tests write their own 256 x 256, 32-bit template pictures there.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/registry.h"
#include "shell/paths.h"
#include "shell/readyviv.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace driverlook {

// A one-picture shape file: `type` 0x7D is 32-bit ARGB; pixels row by row, as words.
inline std::string ShapeFile(int width, int height, const std::vector<uint32_t>& pixels, int type = 0x7D) {
  std::string out;
  auto put = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  const int bpp = type == 0x7D ? 4 : 2;
  const uint32_t size = 16 + 8 + 16 + static_cast<uint32_t>(width * height * bpp);
  out += "SHPI";
  put(size, 4);
  put(1, 4);
  out += "G354";
  out += "tmpl";
  put(24, 4);
  put(static_cast<uint32_t>(type), 1);
  put(0, 3);
  put(static_cast<uint32_t>(width), 2);
  put(static_cast<uint32_t>(height), 2);
  put(0, 4);  // the centre and the position, two 16-bit words each
  put(0, 4);
  for (uint32_t p : pixels) put(p, bpp);
  return out;
}

// A template that holds every kind of pixel: each marker byte over a changing brightness, plain
// colours, and values above 0x80FFFFFF.
inline std::vector<uint32_t> MixedTemplate() {
  static const uint32_t kTops[] = {0x00, 0x20, 0x40, 0x60, 0x80, 0x10, 0x7F, 0x81, 0x90, 0xFF};
  std::vector<uint32_t> pixels(256 * 256);
  uint32_t state = 12345;
  for (uint32_t& p : pixels) {
    state = state * 1103515245u + 12345u;
    const uint32_t top = kTops[(state >> 16) % 10];
    p = (top << 24) | ((state >> 3) & 0xFFFFFFu);
  }
  return pixels;
}

// Runs tests/frontend/SCRIPT with the arguments (each quoted): what it printed, and in *ok whether
// it ended with status 0.
inline std::string RunCheck(const std::string& script, const std::vector<std::string>& args, bool* ok) {
  std::string command = "python3 '" + testsupport::InSource(("tests/frontend/" + script).c_str()) + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  std::string out;
  *ok = false;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[1024];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *ok = ::pclose(pipe) == 0;
  return out;
}

class Installation : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
    ASSERT_EQ(Paths_Init(), 0);
    std::filesystem::create_directories(Art() + "BAMSource");
    ReadyViv_CloseAll();
  }
  void TearDown() override { ReadyViv_CloseAll(); }

  std::string Art() const { return env_.path("Data/GameArt/"); }
  void Loose(const std::string& name, const std::string& bytes) {
    std::ofstream(Art() + "BAMSource/" + name, std::ios::binary) << bytes;
  }

  testsupport::TempEnv env_;
};

}  // namespace driverlook
