// mkvideo: makes a movie of video chunks from pictures (binary PPM files, width and height
// multiples of 16): the first picture and every key interval's one as a key frame ("MADk"), the
// others as predicted frames ("MADm") against the decoded frame before.
//
//   mkvideo [-q quantiser] [-k key interval] [-f frames per second] OUT.mad PICTURE.ppm...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "videoenc.h"

namespace {

using videoenc::Bytes;

bool ReadPpm(const char* path, Bytes* rgb, int* width, int* height) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(f >> magic >> *width >> *height >> maxval) || magic != "P6" || maxval != 255 || *width <= 0 || *height <= 0)
    return false;
  f.get();
  rgb->resize(static_cast<size_t>(*width) * *height * 3);
  return static_cast<bool>(f.read(reinterpret_cast<char*>(rgb->data()), static_cast<std::streamsize>(rgb->size())));
}

void Put(Bytes& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The 24-byte header of a video chunk, then the coded picture.
Bytes Chunk(bool key, const Bytes& coded, uint32_t period, int width, int height, int quantiser) {
  Bytes c;
  c.insert(c.end(), {'M', 'A', 'D', static_cast<uint8_t>(key ? 'k' : 'm')});
  Put(c, static_cast<uint32_t>(24 + coded.size()), 4);
  Put(c, 0, 4);
  Put(c, period, 4);
  Put(c, static_cast<uint32_t>(width), 2);
  Put(c, static_cast<uint32_t>(height), 2);
  Put(c, 0, 1);
  Put(c, static_cast<uint32_t>(quantiser), 1);
  Put(c, 0, 2);
  c.insert(c.end(), coded.begin(), coded.end());
  return c;
}

int Usage() {
  std::fprintf(stderr, "usage: mkvideo [-q quantiser 1..31] [-k key interval] [-f frames per second] OUT.mad PICTURE.ppm...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int quantiser = 4, keyInterval = 30;
  double fps = 15;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (!std::strcmp(argv[i], "-q")) quantiser = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "-k")) keyInterval = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "-f")) fps = std::atof(argv[i + 1]);
    else return Usage();
  }
  if (argc - i < 2 || quantiser < 1 || quantiser > 31 || keyInterval < 1 || fps <= 0) return Usage();
  const char* outPath = argv[i++];
  const uint32_t period = static_cast<uint32_t>(1000.0 / fps * 65536.0 + 0.5);
  Bytes movie, previous;
  int width = 0, height = 0;
  for (int n = 0; i < argc; ++i, ++n) {
    Bytes rgb;
    int w, h;
    if (!ReadPpm(argv[i], &rgb, &w, &h)) {
      std::fprintf(stderr, "mkvideo: %s is not a binary PPM picture\n", argv[i]);
      return 1;
    }
    if (w % 16 || h % 16 || w > 32752 || h > 32752 || (n && (w != width || h != height))) {
      std::fprintf(stderr, "mkvideo: %s: the pictures must share one size, a multiple of 16\n", argv[i]);
      return 1;
    }
    width = w;
    height = h;
    const videoenc::Picture picture = videoenc::FromRgb(rgb.data(), w, h);
    const bool key = n % keyInterval == 0;
    const Bytes coded = key ? videoenc::EncodeIntra(picture, static_cast<uint32_t>(quantiser))
                            : videoenc::EncodePredicted(picture, previous.data(), static_cast<uint32_t>(quantiser));
    if (coded.size() + 24 >= (1u << 24)) {
      std::fprintf(stderr, "mkvideo: %s: the coded picture is too large for a chunk\n", argv[i]);
      return 1;
    }
    previous = videoenc::Decode(coded, !key, static_cast<uint32_t>(quantiser), key ? nullptr : previous.data(), w, h);
    const Bytes chunk = Chunk(key, coded, period, w, h, quantiser);
    movie.insert(movie.end(), chunk.begin(), chunk.end());
  }
  std::ofstream out(outPath, std::ios::binary);
  out.write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
  if (!out) {
    std::fprintf(stderr, "mkvideo: cannot write %s\n", outPath);
    return 1;
  }
  return 0;
}
