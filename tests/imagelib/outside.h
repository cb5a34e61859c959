// Outside checks of the image writers: Debian's ImageMagick and netpbm programs read what we
// wrote. The programs are called by their own paths (a `convert` earlier on the PATH may be a
// stand-in); a test skips when they are missing.
#pragma once
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace outside {

inline const char* kConvert = "/usr/bin/convert-im6.q16";
inline const char* kBmpToPnm = "/usr/bin/bmptopnm";

inline bool Have(const char* program) { return ::access(program, X_OK) == 0; }

// The standard output of a command (its standard error dropped); `ok` tells whether it exited 0.
inline std::vector<uint8_t> Run(const std::string& command, bool* ok) {
  std::vector<uint8_t> out;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) {
    *ok = false;
    return out;
  }
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.insert(out.end(), buffer, buffer + n);
  *ok = ::pclose(p) == 0;
  return out;
}

// The picture as ImageMagick reads it: 8-bit R, G, B, A per pixel, rows top to bottom.
inline std::vector<uint8_t> ImageMagickRgba(const std::string& file, bool* ok) {
  return Run(std::string(kConvert) + " '" + file + "' -depth 8 rgba:-", ok);
}

// The picture as bmptopnm reads it: R, G, B per pixel (the PPM header taken off).
inline std::vector<uint8_t> NetpbmRgb(const std::string& file, bool* ok) {
  std::vector<uint8_t> ppm = Run(std::string(kBmpToPnm) + " '" + file + "'", ok);
  // "P6\n<w> <h>\n<max>\n": three lines of header.
  size_t at = 0;
  for (int lines = 0; lines < 3 && at < ppm.size(); ++at)
    if (ppm[at] == '\n') ++lines;
  if (ppm.size() < 2 || ppm[0] != 'P' || ppm[1] != '6') *ok = false;
  return std::vector<uint8_t>(ppm.begin() + static_cast<std::ptrdiff_t>(std::min(at, ppm.size())), ppm.end());
}

}  // namespace outside
