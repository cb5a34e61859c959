// Runs the scene program (tools/scene) on the driver named (the software driver unless told) with
// the demo installation and the arguments given after it, and reads its picture back through ImageMagick as 800 x 600 ARGB
// words; empty (and a test failure) when something failed.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/outside.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace scenepicture {

inline std::vector<uint32_t> Run(const std::string& arguments, const std::string& driver = "softz.so",
                                 const std::string& environment = "") {
  testsupport::TempEnv env;
  char path[] = "/tmp/caldrevo-scene-XXXXXX.bmp";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return {};
  close(fd);
  const std::string build = testsupport::BuildDir();
  // Under the sanitizer build the leak checker's thread tracer has been seen to die inside Mesa's
  // worker threads at the OpenGL scene's exit (a fatal error of the checker, not a leak it found);
  // the picture is what this compares, so the OpenGL run goes without the leak check.
  const std::string leaks = driver == "glz.so" ? "ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" " : "";
  const std::string command = leaks + environment + " PELTRO_DRIVERNAME='" + driver + "' " + build + "/tools/scene/scene '" + build + "/drivers' '" + build +
                              "/demo/Data/GameArt/sfx.fsh' '" + path + "' '" + build + "/demo' " + arguments;
  const int status = std::system(command.c_str());
  bool ok = false;
  const std::vector<uint8_t> rgba = status == 0 ? outside::ImageMagickRgba(path, &ok) : std::vector<uint8_t>{};
  std::remove(path);
  if (!ok || rgba.size() != 800u * 600u * 4u) {
    ADD_FAILURE() << command;
    return {};
  }
  std::vector<uint32_t> frame(800 * 600);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = 0xFF000000u | rgba[4 * i] << 16 | rgba[4 * i + 1] << 8 | rgba[4 * i + 2];
  return frame;
}

}  // namespace scenepicture
