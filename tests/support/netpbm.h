// A BMP picture read by an outside reader, Netpbm's bmptopnm (scripts/setup.sh installs it), as
// ARGB words (alpha 0xFF): empty, with a test failure, when the conversion or the read failed or
// the picture is not width x height. The PPM goes beside the picture, `.ppm` added.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace netpbm {

inline std::vector<uint32_t> ReadBmp(const std::string& bmp, int width = 800, int height = 600) {
  const std::string ppm = bmp + ".ppm";
  const std::string command = "bmptopnm -quiet '" + bmp + "' > '" + ppm + "'";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << command << ": netpbm's bmptopnm (scripts/setup.sh installs it)";
    return {};
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  int w = 0, h = 0, max = 0;
  size_t read = 0;
  if (FILE* f = std::fopen(ppm.c_str(), "rb")) {
    const int fields = std::fscanf(f, "P6 %d %d %d", &w, &h, &max);
    std::fgetc(f);
    read = fields == 3 && w == width && h == height ? std::fread(rgb.data(), 1, rgb.size(), f) : 0;
    std::fclose(f);
  }
  std::remove(ppm.c_str());
  if (read != rgb.size()) {
    ADD_FAILURE() << bmp << " read as " << w << " x " << h << ", " << read << " bytes";
    return {};
  }
  std::vector<uint32_t> argb(rgb.size() / 3);
  for (size_t i = 0; i < argb.size(); ++i)
    argb[i] = 0xFF000000u | uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
  return argb;
}

}  // namespace netpbm
