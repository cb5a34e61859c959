// Outside checks of the image library: Debian's ImageMagick, netpbm, libjpeg-turbo and giflib
// programs read what we wrote and make the pictures our readers read. The programs are called
// by their own paths (a `convert` earlier on the PATH may be a stand-in); a test skips when they
// are missing.
#pragma once
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace outside {

inline const char* kConvert = "/usr/bin/convert-im6.q16";
inline const char* kBmpToPnm = "/usr/bin/bmptopnm";
inline const char* kPpmToBmp = "/usr/bin/ppmtobmp";
inline const char* kCjpeg = "/usr/bin/cjpeg";
inline const char* kDjpeg = "/usr/bin/djpeg";
inline const char* kGifBuild = "/usr/bin/gifbuild";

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

inline std::vector<uint8_t> Load(const std::string& path) {
  std::vector<uint8_t> out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return out;
}
inline bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}
// Runs a command that makes a file (its output dropped) and gives the file's bytes, empty when
// the command failed.
inline std::vector<uint8_t> Make(const std::string& command, const std::string& path) {
  std::remove(path.c_str());
  bool ok = false;
  Run(command, &ok);
  return ok ? Load(path) : std::vector<uint8_t>{};
}

// A PPM or PGM picture (binary, 8 bits a sample): its sides, its channels (1 or 3) and samples.
struct Pnm {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> samples;
};
inline Pnm ParsePnm(const std::vector<uint8_t>& file) {
  Pnm p;
  if (file.size() < 2 || file[0] != 'P' || (file[1] != '5' && file[1] != '6')) return p;
  size_t at = 2;
  int fields[3] = {};
  for (int& f : fields) {
    while (at < file.size() && (std::isspace(file[at]) || file[at] == '#')) {
      if (file[at] == '#')
        while (at < file.size() && file[at] != '\n') ++at;
      ++at;
    }
    while (at < file.size() && std::isdigit(file[at])) f = f * 10 + (file[at++] - '0');
  }
  ++at;  // the one white-space byte before the samples
  const int channels = file[1] == '6' ? 3 : 1;
  const size_t n = static_cast<size_t>(fields[0]) * fields[1] * channels;
  if (fields[2] != 255 || at + n > file.size()) return p;
  p.width = fields[0], p.height = fields[1], p.channels = channels;
  p.samples.assign(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + n));
  return p;
}

// A binary netpbm picture of 1 (PGM), 3 (PPM), 2 or 4 (PAM with alpha) channels; samples of one
// byte when `maximum` is 255, else two bytes, big-endian.
inline std::vector<uint8_t> MakeNetpbm(int width, int height, int channels, int maximum,
                                       const std::vector<uint8_t>& samples) {
  const std::string sides = std::to_string(width) + " " + std::to_string(height);
  std::string head;
  if (channels == 1 || channels == 3) {
    head = (channels == 1 ? "P5\n" : "P6\n") + sides + "\n" + std::to_string(maximum) + "\n";
  } else {
    head = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
           std::to_string(channels) + "\nMAXVAL " + std::to_string(maximum) + "\nTUPLTYPE " +
           (channels == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") + "\nENDHDR\n";
  }
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}
inline std::vector<uint8_t> MakePpm(int width, int height, const std::vector<uint8_t>& rgb) {
  return MakeNetpbm(width, height, 3, 255, rgb);
}

}  // namespace outside
