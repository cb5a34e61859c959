// A screen of the demo installation as the player sees it with `make view`: guiview draws the
// description file headless on the software driver for a number of frames (two by default) and
// saves the last as `name` (".bmp" added unless it ends in it), read back here through Netpbm's
// bmptopnm as 800 x 600 ARGB words (empty, with a test failure, when anything failed).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/paths.h"

namespace guiviewshot {

// With `widget`, the same run also prints that widget's text (guiview's --print-text), caught in
// *printed: one start of guiview for both.
inline std::vector<uint32_t> Shot(const std::string& screen, int frames = 2, const std::string& name = "shot",
                                  const std::string& widget = "", std::string* printed = nullptr) {
  const std::string demo = testsupport::BuildDir() + "/demo";
  char pattern[] = "/tmp/guiviewshot_XXXXXX";
  if (!mkdtemp(pattern)) return {};
  const bool named = name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0;
  const std::string dir = pattern, shot = dir + "/" + name, bmp = named ? shot : shot + ".bmp", ppm = dir + "/shot.ppm";
  const std::string text = dir + "/printed.txt";
  const std::string print = widget.empty() ? "" : " --print-text '" + widget + "'";
  const std::string command = "cd '" + demo + "' && CALDREVO_REGISTRY='" + demo +
                              "/registry.ini' SDL_VIDEODRIVER=dummy CALDREVO_HEADLESS=1 '" + testsupport::BuildDir() +
                              "/tools/guiview/guiview' --frames " + std::to_string(frames) + " --screenshot '" + shot + "'" +
                              print + " '" + screen + "'" + (widget.empty() ? "" : " > '" + text + "'") +
                              " && bmptopnm -quiet '" + bmp + "' > '" + ppm + "'";
  std::vector<uint8_t> rgb(static_cast<size_t>(800) * 600 * 3);
  int w = 0, h = 0, max = 0;
  size_t read = 0;
  if (std::system(command.c_str()) == 0) {
    if (FILE* f = std::fopen(ppm.c_str(), "rb")) {
      const int fields = std::fscanf(f, "P6 %d %d %d", &w, &h, &max);
      std::fgetc(f);
      read = fields == 3 && w == 800 && h == 600 ? std::fread(rgb.data(), 1, rgb.size(), f) : 0;
      std::fclose(f);
    }
  }
  if (printed) {
    printed->clear();
    if (FILE* f = std::fopen(text.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) printed->append(buffer, n);
      std::fclose(f);
    }
  }
  std::filesystem::remove_all(dir);
  if (read != rgb.size()) {
    ADD_FAILURE() << command << ": " << w << "x" << h;
    return {};
  }
  std::vector<uint32_t> frame(static_cast<size_t>(800) * 600);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = 0xFF000000u | (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  return frame;
}

}  // namespace guiviewshot
