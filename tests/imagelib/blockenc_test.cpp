// The colour-block encoder: one-colour tiles exact, padding, left-out pixels, the stream header
// in its small and large forms, the alpha blocks, the fit's quality on real pictures, and the
// pictures loaded back through the packed-data decoder and the shape loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "graphics/graphics_env.h"
#include "graphics/loadshp.h"
#include "imagelib/blockenc.h"
#include "imagelib/blocks.h"
#include "imagelib/fshwrite.h"
#include "imagelib/imageinfo.h"
#include "imagelib/outside.h"
#include "imagelib/pictures.h"
#include "platform/mem.h"
#include "platform/packdata.h"
#include "support/memstream.h"
#include "support/paths.h"

namespace {

using Bytes = std::vector<uint8_t>;
using blocks::Rgba;

class Blocks : public gfxtest::Test {};

IMAGEINFO InfoOf(const blocks::Image& im, int alphaBits) {
  return pictures::Info(im.width, im.height, 32, 32, {alphaBits, 8, 8, 8});
}

Bytes Encode(const blocks::Image& im, int alphaBits, bool plain, int* size = nullptr) {
  const IMAGEINFO info = InfoOf(im, alphaBits);
  Bytes out(static_cast<size_t>(BLOCK_streamroom(im.width, im.height, BLOCK_kindflags(alphaBits, kBlockTargetFsh))));
  const int n = BLOCK_encodeimage(&info, im.width * 4, im.bgra.data(), out.data(), out.size(), kBlockTargetFsh, plain);
  if (size) *size = n;
  return out;
}

// ---- single tiles

TEST_F(Blocks, OneColourTilesDecodeExactlyWhereReachable) {
  // The values each channel reaches as an end, a midpoint or a third point of two ends.
  for (int channel = 0; channel < 3; ++channel) {
    const int bits = channel == 1 ? 6 : 5;
    std::set<int> reachable;
    for (int e0 = 0; e0 < (1 << bits); ++e0)
      for (int e1 = 0; e1 < (1 << bits); ++e1) {
        const int x0 = blocks::Widen(e0, bits), x1 = blocks::Widen(e1, bits);
        reachable.insert({x0, (x0 + x1) / 2, (2 * x1 + x0 + 1) / 3});
      }
    int tried = 0;
    for (int v = 0; v < 256; ++v) {
      if (!reachable.count(v)) continue;
      ++tried;
      uint8_t tile[64] = {};
      for (int i = 0; i < 16; ++i) tile[4 * i + 2 - channel] = static_cast<uint8_t>(v), tile[4 * i + 3] = 255;
      uint8_t block[8];
      BLOCK_encodetile(tile, block, 0);
      Rgba out[16];
      blocks::DecodeColour(block, out);
      for (const Rgba& p : out) {
        const int got[3] = {p.r, p.g, p.b};
        ASSERT_EQ(got[channel], v) << "channel " << channel;
        ASSERT_EQ(got[(channel + 1) % 3] + got[(channel + 2) % 3], 0) << "channel " << channel << " value " << v;
      }
    }
    EXPECT_GT(tried, 1 << bits) << channel;
  }
}

TEST_F(Blocks, TileOfLowAlphaIsAllTransparent) {
  uint8_t tile[64];
  for (int i = 0; i < 16; ++i) tile[4 * i] = 200, tile[4 * i + 1] = 100, tile[4 * i + 2] = 50, tile[4 * i + 3] = static_cast<uint8_t>(i * 4);
  uint8_t block[8];
  BLOCK_encodetile(tile, block, kBlockTransparent);
  EXPECT_EQ(Bytes(block, block + 8), (Bytes{0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  // One pixel above 64 takes part; the others stay index 3 of the three-colour form.
  tile[3] = 65;
  BLOCK_encodetile(tile, block, kBlockTransparent);
  Rgba out[16];
  blocks::DecodeColour(block, out);
  EXPECT_LE(block[0] | block[1] << 8, block[2] | block[3] << 8);
  EXPECT_EQ(out[0].a, 255);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(out[i].a, 0) << i;
}

TEST_F(Blocks, AlphaBlocks) {
  struct Case {
    const char* what;
    int alpha[16];
  };
  const Case cases[] = {
      {"ramp", {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
      {"constant", {90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90}},
      {"white", {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {"holes", {0, 0, 255, 255, 120, 130, 140, 0, 255, 125, 135, 0, 0, 255, 128, 138}},
      {"two", {10, 10, 10, 10, 10, 10, 10, 10, 200, 200, 200, 200, 200, 200, 200, 200}},
  };
  for (const Case& c : cases) {
    uint8_t tile[64] = {};
    for (int i = 0; i < 16; ++i) tile[4 * i + 3] = static_cast<uint8_t>(c.alpha[i]);
    uint8_t block[16];
    int got[16];
    BLOCK_encodetile(tile, block, kBlockExplicit);
    blocks::DecodeExplicit(block, got);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], (c.alpha[i] * 15 + 128) / 255 * 17) << c.what << " " << i;
    BLOCK_encodetile(tile, block, kBlockInterpolated);
    blocks::DecodeInterpolated(block, got);
    for (int i = 0; i < 16; ++i) {
      // Exact where the tile has at most the levels' worth of values, else within a level's step.
      EXPECT_NEAR(got[i], c.alpha[i], std::string(c.what) == "ramp" ? 18 : std::string(c.what) == "holes" ? 10 : 0)
          << c.what << " " << i;
    }
  }
}

// ---- pictures

TEST_F(Blocks, FiveByFiveGivesFourTilesPaddedWithZero) {
  blocks::Image im = blocks::Make(5, 5);
  for (size_t i = 0; i < im.bgra.size(); ++i) im.bgra[i] = 0xFF;
  int size = 0;
  Bytes stream = Encode(im, 0, false, &size);
  EXPECT_EQ(size, 48);  // 8 + 4 tiles of 8, rounded up to 16
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 8), (Bytes{0x18, 0xFB, 0, 0, 50, 0, 0, 5}));
  for (int t = 0; t < 4; ++t) {
    Rgba out[16];
    blocks::DecodeColour(&stream[8 + 8 * t], out);
    for (int i = 0; i < 16; ++i) {
      const int x = (t & 1) * 4 + i % 4, y = (t >> 1) * 4 + i / 4;
      EXPECT_EQ(out[i].r + out[i].g + out[i].b, x < 5 && y < 5 ? 3 * 255 : 0) << x << "," << y;
    }
  }
  EXPECT_EQ(std::vector<uint8_t>(stream.begin() + 40, stream.begin() + 48), Bytes(8, 0));
  // Plain: the same tiles without the header.
  Bytes plain = Encode(im, 0, true, &size);
  EXPECT_EQ(size, 40);
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 32), Bytes(stream.begin() + 8, stream.begin() + 40));
}

TEST_F(Blocks, LargePictureSetsTheLargeTagAndItsSizeReadsBack) {
  blocks::Image im = blocks::Make(2048, 2048);
  for (int i = 0; i < 2048 * 2048; ++i) im.bgra[4 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(i >> 14), im.bgra[4 * static_cast<size_t>(i) + 3] = 255;
  int size = 0;
  Bytes stream = Encode(im, 0, false, &size);
  EXPECT_EQ(size, 8 + 512 * 512 * 8 + 8);  // rounded up to 16
  EXPECT_EQ(stream[0], 0x98);
  EXPECT_EQ(stream[1], 0xFB);
  EXPECT_EQ(PACK_size(stream.data()), 2048 * 2048 * 2);
  EXPECT_EQ(stream[5], 0);  // the low byte of the 16,777,216 arranged bytes
  EXPECT_EQ(stream[6] << 8 | stream[7], 2048);
  Bytes pixels(2048 * 2048 * 2);
  ASSERT_EQ(PACK_unpackn(stream.data(), stream.size(), pixels.data(), pixels.size()), 2048 * 2048 * 2);
  EXPECT_EQ(pixels[2 * (2048 * 2047 + 5) + 1] >> 3, 0);  // red 0 ...
  EXPECT_EQ(((pixels[2 * (2048 * 2047 + 5)] | pixels[2 * (2048 * 2047 + 5) + 1] << 8) >> 5) & 63, 255 >> 2);
}

TEST_F(Blocks, PicturesTooLargeForTheSizeFieldAreRefused) {
  const uint8_t pixel[4] = {};
  uint8_t out[64];
  IMAGEINFO info = pictures::Info(2900, 2900, 32, 32, {0, 8, 8, 8});
  EXPECT_EQ(BLOCK_encodeimage(&info, 2900 * 4, pixel, out, sizeof out, kBlockTargetFsh, false), 0);
  // A destination too small is refused before a byte is written.
  info.width = info.height = 16;
  std::memset(out, 0xAB, sizeof out);
  EXPECT_EQ(BLOCK_encodeimage(&info, 16 * 4, pixel, out, sizeof out, kBlockTargetFsh, false), 0);
  EXPECT_EQ(out[0], 0xAB);
}

// The packed-data decoder's colours against the picture: within one 565 step where the tile's
// ends leave the decoder's 5/8 weights close to the thirds the fit aims at.
double Rms(const blocks::Image& im, const Bytes& decoded565) {
  double sum = 0;
  for (int i = 0; i < im.width * im.height; ++i) {
    const int c = decoded565[2 * i] | decoded565[2 * i + 1] << 8;
    const int got[3] = {blocks::Widen(c >> 11, 5), blocks::Widen((c >> 5) & 63, 6), blocks::Widen(c & 31, 5)};
    for (int k = 0; k < 3; ++k) {
      const double d = got[k] - im.bgra[4 * static_cast<size_t>(i) + 2 - k];
      sum += d * d;
    }
  }
  return std::sqrt(sum / (3.0 * im.width * im.height));
}

TEST_F(Blocks, StreamsOfEveryKindUnpackThroughThePackedDataDecoder) {
  for (int alphaBits : {0, 1, 2, 3, 8}) {
    const blocks::Image im = blocks::Picture(0, 64, 48);
    int size = 0;
    Bytes stream = Encode(im, alphaBits, false, &size);
    const int expected[] = {0x18, 0x18, 0x1A, 0x1C, 0, 0, 0, 0, 0x1A};
    EXPECT_EQ(stream[0], expected[alphaBits]) << alphaBits;
    EXPECT_EQ(stream[5], alphaBits == 2 || alphaBits == 8 ? 1 : 0) << alphaBits;
    EXPECT_EQ(PACK_size(stream.data()), 64 * 48 * 2);
    Bytes pixels(64 * 48 * 2);
    ASSERT_EQ(PACK_unpackn(stream.data(), static_cast<size_t>(size), pixels.data(), pixels.size()), 64 * 48 * 2);
    EXPECT_LT(Rms(im, pixels), 5.0) << alphaBits;
  }
}

TEST_F(Blocks, FitsRealPicturesClosely) {
  // RMS error of our S3TC decode against the picture: the gradients run across both axes of a
  // tile, which four colours on a line cannot follow exactly. (The comparison with libsquish on
  // the same kinds of picture is the benchmark's.)
  const double limits[] = {3.5, 58.0, 32.0};
  for (int kind = 0; kind < 3; ++kind) {
    const blocks::Image im = blocks::Picture(kind, 64, 64, 7);
    Bytes plain = Encode(im, 0, true);
    double sum = 0;
    for (int t = 0; t < 256; ++t) {
      Rgba out[16];
      blocks::DecodeColour(&plain[8 * t], out);
      for (int i = 0; i < 16; ++i) {
        const uint8_t* p = &im.bgra[4 * static_cast<size_t>(((t / 16) * 4 + i / 4) * 64 + (t % 16) * 4 + i % 4)];
        sum += (out[i].r - p[2]) * (out[i].r - p[2]) + (out[i].g - p[1]) * (out[i].g - p[1]) +
               (out[i].b - p[0]) * (out[i].b - p[0]);
      }
    }
    EXPECT_LT(std::sqrt(sum / (3 * 64 * 64)), limits[kind]) << kind;
  }
}

TEST_F(Blocks, EncodingIsDeterministicAndReadsOnlyThePicture) {
  // The picture ends exactly at the end of its buffer: any read past it is caught under ASan.
  std::mt19937 random(3);
  for (int round = 0; round < 12; ++round) {
    const int w = 1 + static_cast<int>(random() % 37), h = 1 + static_cast<int>(random() % 29);
    const blocks::Image im = blocks::Picture(static_cast<int>(random() % 4), w, h, random());
    for (int alphaBits : {0, 1, 3, 8}) {
      Bytes a = Encode(im, alphaBits, false), b = Encode(im, alphaBits, false);
      EXPECT_EQ(a, b) << w << "x" << h;
    }
    IMAGEINFO info = InfoOf(im, 0);
    const uint32_t tiled = BLOCK_kindflags(0, kBlockTargetTiled);
    Bytes out(static_cast<size_t>(BLOCK_streamroom(w, h, tiled)));
    const int size = BLOCK_encodeimage(&info, w * 4, im.bgra.data(), out.data(), out.size(), kBlockTargetTiled, false);
    EXPECT_EQ(size, static_cast<int>(out.size()));
    EXPECT_EQ(out[0] << 8 | out[1], kBlockTagTiled);
  }
}

TEST_F(Blocks, TiledVariantGroupsTilesAndWritesBigEndian) {
  // A 16 x 8 picture: two 2x2 groups, each tile one colour; the groups' tiles in the order
  // top-left, top-right, bottom-left, bottom-right.
  blocks::Image im = blocks::Make(16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = im.at(x, y);
      const int tile = (y / 4) * 4 + x / 4;
      p[2] = static_cast<uint8_t>(tile * 32), p[1] = 0, p[0] = 0, p[3] = 255;
    }
  IMAGEINFO info = InfoOf(im, 0);
  Bytes out(static_cast<size_t>(BLOCK_streamroom(16, 8, kBlockTiled)));
  ASSERT_GT(BLOCK_encodeimage(&info, 16 * 4, im.bgra.data(), out.data(), out.size(), kBlockTargetTiled, false), 0);
  const int order[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  for (int k = 0; k < 8; ++k) {
    const uint8_t* t = &out[8 + 8 * k];
    // Swapped to little-endian, the tile decodes to its own colour.
    uint8_t swapped[8] = {t[1], t[0], t[3], t[2], 0, 0, 0, 0};
    for (int row = 0; row < 4; ++row)
      for (int x = 0; x < 4; ++x) {
        const int index = (t[4 + row] >> (6 - 2 * x)) & 3;
        swapped[4 + row] = static_cast<uint8_t>(swapped[4 + row] | index << (2 * x));
      }
    Rgba px[16];
    blocks::DecodeColour(swapped, px);
    EXPECT_NEAR(px[5].r, order[k] * 32, 1) << k;  // the nearest value the ends reach
  }
}

// ---- ImageMagick's DDS reader on our blocks

TEST_F(Blocks, ImageMagickReadsOurBlocksAsDds) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
  char dir[] = "/tmp/caldrevo_dds_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string raw = std::string(dir) + "/tiles", dds = std::string(dir) + "/tiles.dds";
  const std::string wrap = testsupport::SourceDir() + "/tests/imagelib/wrap.py";
  struct Form {
    int alphaBits;
    const char* fourcc;
    int mode;  // of the packed-data decoder
  };
  const Form forms[] = {{0, "DXT1", 1}, {1, "DXT1", 1}, {8, "DXT3", 3}, {3, "DXT5", 5}};
  // Gradient, noise, strokes and alpha ramp side by side: one file a form.
  blocks::Image im = blocks::Make(128, 32);
  for (int kind = 0; kind < 4; ++kind) {
    blocks::Image part = blocks::Picture(kind, 32, 32, 21);
    for (int y = 0; y < 32; ++y) std::memcpy(im.at(32 * kind, y), part.at(0, y), 32 * 4);
  }
  for (const Form& f : forms) {
    const std::string what = std::string(f.fourcc) + " alpha " + std::to_string(f.alphaBits);
    Bytes tiles = Encode(im, f.alphaBits, true);
    const int record = f.alphaBits >= 2 ? 16 : 8;
    tiles.resize(256 * static_cast<size_t>(record));
    ASSERT_TRUE(outside::Save(raw, tiles));
    bool ok = false;
    outside::Run("/usr/bin/python3 '" + wrap + "' dds " + f.fourcc + " 128 32 '" + raw + "' '" + dds + "'", &ok);
    ASSERT_TRUE(ok) << what;
    const Bytes rgba = outside::ImageMagickRgba(dds, &ok);
    ASSERT_TRUE(ok) << what;
    ASSERT_EQ(rgba.size(), 128u * 32 * 4) << what;
    Bytes ours(128 * 32 * 2);
    ASSERT_EQ(PACK_decodeblocksn(tiles.data(), tiles.size(), ours.data(), 128, 128 * 32 * 2, f.mode), 1);
    for (int t = 0; t < 256; ++t) {
      const uint8_t* colour = &tiles[static_cast<size_t>(t * record + record - 8)];
      const int c0 = colour[0] | colour[1] << 8, c1 = colour[2] | colour[3] << 8;
      // One 565 step, and the packed-data decoder's 5/8 weights against the thirds: a 24th of
      // the distance between the ends.
      const int gap[3] = {std::abs(blocks::Widen(c0 >> 11, 5) - blocks::Widen(c1 >> 11, 5)),
                          std::abs(blocks::Widen((c0 >> 5) & 63, 6) - blocks::Widen((c1 >> 5) & 63, 6)),
                          std::abs(blocks::Widen(c0 & 31, 5) - blocks::Widen(c1 & 31, 5))};
      int alphas[16];
      if (f.alphaBits == 8) blocks::DecodeExplicit(&tiles[static_cast<size_t>(t * record)], alphas);
      if (f.alphaBits == 3) blocks::DecodeInterpolated(&tiles[static_cast<size_t>(t * record)], alphas);
      for (int i = 0; i < 16; ++i) {
        const int x = (t % 32) * 4 + i % 4, y = (t / 32) * 4 + i / 4, at = y * 128 + x;
        const int kind = x / 32;
        const int c = ours[2 * at] | ours[2 * at + 1] << 8;
        const int mine[3] = {blocks::Widen(c >> 11, 5), blocks::Widen((c >> 5) & 63, 6), blocks::Widen(c & 31, 5)};
        const int step[3] = {9, 5, 9};
        const uint8_t* theirs = &rgba[4 * static_cast<size_t>(at)];
        if (f.alphaBits <= 1 && theirs[3] == 0) continue;  // a transparent pixel has no colour
        for (int k = 0; k < 3; ++k)
          ASSERT_LE(std::abs(theirs[k] - mine[k]), step[k] + gap[k] / 24 + 1) << what << " at " << x << "," << y << " channel " << k;
        const int source = im.at(x, y)[3];
        if (f.alphaBits == 8) {
          ASSERT_LE(std::abs(theirs[3] - source), 9) << what << " at " << x << "," << y;
        }
        if (f.alphaBits == 3) {
          ASSERT_LE(std::abs(theirs[3] - alphas[i]), 1) << what << " at " << x << "," << y;
          if (kind != 1) {
            ASSERT_LE(std::abs(theirs[3] - source), 18) << what << " at " << x << "," << y;
          }
        }
      }
    }
  }
  std::filesystem::remove_all(dir);
}

// ---- through the FSH writer and the shape loader

struct Written {
  Bytes file;
  std::string printed;
};

Written WriteBlocks(const blocks::Image& im, int alphaBits, bool stream, int mips = 0) {
  testsupport::MemoryStream out;
  FSHWRITER* w = nullptr;
  EXPECT_EQ(FSH_openwrite(&w, out.get(), "t", 1 + mips), 1);
  blocks::Image level = im;
  for (int k = 0; k <= mips; ++k) {
    IMAGEINFO info = pictures::Info(level.width, level.height, 32, 32, {alphaBits, 8, 8, 8});
    info.compression = kFshCompressBlocks;
    info.options = stream ? static_cast<int>(kFshBlockStream) : 0;
    const std::string name = k ? "mm" + std::to_string(k) : "blks";
    std::memcpy(info.name, name.c_str(), name.size());
    EXPECT_EQ(FSH_write(w, &info, level.bgra.data(), level.width * 4), 1);
    level = blocks::Picture(0, std::max(level.width / 2, 1), std::max(level.height / 2, 1));
  }
  EXPECT_EQ(FSH_closewrite(w), 1);
  return {out.bytes(), gfxtest::PrintedText()};
}

TEST_F(Blocks, WriterStoresPlainBlocksAndStreamsTheLoaderReads) {
  struct Case {
    int alphaBits;
    bool stream;
    int code, tag;
  };
  const Case cases[] = {{0, false, 0x60, 0},      {1, false, 0x60, 0},      {2, false, 0x61, 0},
                        {3, false, 0x62, 0},      {8, false, 0x61, 0},      {0, true, 0xF8, 0x18FB},
                        {1, true, 0xF8, 0x18FB},  {2, true, 0xF8, 0x1AFB},  {3, true, 0xF8, 0x1CFB},
                        {8, true, 0xF8, 0x1AFB}};
  const blocks::Image im = blocks::Picture(0, 32, 24);
  for (const Case& c : cases) {
    Written w = WriteBlocks(im, c.alphaBits, c.stream);
    ASSERT_EQ(SHAPE_checkfile(w.file.data(), w.file.size()), 1) << c.alphaBits << c.stream;
    uint8_t* shape = SHAPE_at(w.file.data(), 0);
    EXPECT_EQ(shape[0], c.code) << c.alphaBits << c.stream;
    if (c.tag) { EXPECT_EQ(shape[16] << 8 | shape[17], c.tag); }
    uint8_t* plain = SHAPE_unpack(shape);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain[0], 0x78);
    EXPECT_LT(Rms(im, Bytes(plain + 16, plain + 16 + 32 * 24 * 2)), 8.0) << c.alphaBits << c.stream;
    MEM_free(plain);
  }
}

TEST_F(Blocks, MipLevelsFoldBackToBackWithAtLeastOneTile) {
  const blocks::Image im = blocks::Picture(0, 64, 64);
  Written w = WriteBlocks(im, 0, true, 6);
  ASSERT_EQ(SHAPE_checkfile(w.file.data(), w.file.size()), 1);
  EXPECT_EQ(SHAPE_count(w.file.data()), 1);
  uint8_t* shape = SHAPE_at(w.file.data(), 0);
  EXPECT_EQ(tShapeView{shape}.mips(), 6);
  EXPECT_EQ(shape[21] >> 4, 6);  // the stream's mode byte counts the levels too
  // 64x64: 256 tiles; 32x32: 64; 16x16: 16; 8x8: 4; 4x4, 2x2 and 1x1: one each, back to back.
  const uint32_t next = shape[1] | shape[2] << 8 | shape[3] << 16;
  EXPECT_EQ(next, 16u + ((8 + (256 + 64 + 16 + 4 + 1 + 1 + 1) * 8 + 15) & ~15u));
  uint8_t* plain = SHAPE_unpack(shape);
  ASSERT_NE(plain, nullptr);
  EXPECT_LT(Rms(im, Bytes(plain + 16, plain + 16 + 64 * 64 * 2)), 5.0);
  // The level after the base: its tiles follow the base's, and decode to the halved picture.
  const blocks::Image half = blocks::Picture(0, 32, 32);
  EXPECT_LT(Rms(half, Bytes(plain + 16 + 64 * 64 * 2, plain + 16 + 64 * 64 * 2 + 32 * 32 * 2)), 8.0);
  MEM_free(plain);
  // Plain blocks fold the same way, without the stream header.
  w = WriteBlocks(im, 3, false, 2);
  shape = SHAPE_at(w.file.data(), 0);
  EXPECT_EQ(shape[0], 0x62);
  EXPECT_EQ(tShapeView{shape}.mips(), 2);
}

TEST_F(Blocks, PictureTooLargeForTheBlocksIsStoredPlain) {
  blocks::Image im = blocks::Make(2900, 2900);
  Written w = WriteBlocks(im, 0, true);
  ASSERT_EQ(SHAPE_checkfile(w.file.data(), w.file.size()), 1);
  EXPECT_EQ(SHAPE_at(w.file.data(), 0)[0], 0x78);
  EXPECT_NE(w.printed.find("STORED PLAIN"), std::string::npos) << w.printed;
}

}  // namespace
