// The software driver's triangles against the plain routine they replaced (raster_reference.cpp):
// random triangles under every state the driver takes, in pages of 16 and 32 bits with and
// without depth, clipped anywhere, must leave the same pixels and depths to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "drivers/soft/raster.h"
#include "graphics_driver/raster_reference.h"

namespace {

struct Page {
  std::vector<uint8_t> pixels;
  std::vector<float> depth;
  soft::Target target;
  Page(int width, int height, int bits, bool withDepth) {
    target.width = width;
    target.height = height;
    target.bits = bits;
    target.stride = width * bits / 8;
    pixels.assign(static_cast<size_t>(target.stride) * height, 0);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 131 + 7);
    if (withDepth) depth.assign(static_cast<size_t>(width) * height, 1.0f);
    target.pixels = pixels.data();
    target.depth = withDepth ? depth.data() : nullptr;
    target.clipRight = width;
    target.clipBottom = height;
  }
};

soft::Texture MakeTexture(int width, int height, std::mt19937& rng) {
  soft::Texture t;
  t.width = width;
  t.height = height;
  t.argb.resize(static_cast<size_t>(width) * height);
  for (uint32_t& texel : t.argb) {
    texel = rng();
    if (rng() % 4 == 0) texel &= 0x00FFFFFFu;  // some clear texels for the alpha test
  }
  return t;
}

class RasterMatchesReference : public ::testing::TestWithParam<int> {};

TEST_P(RasterMatchesReference, SamePixelsAndDepths) {
  const int bits = GetParam();
  std::mt19937 rng(1234u + static_cast<unsigned>(bits));
  const soft::Texture textures[] = {MakeTexture(16, 16, rng), MakeTexture(12, 10, rng), MakeTexture(1, 1, rng)};
  constexpr int kWidth = 96, kHeight = 72;
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  auto coordinate = [&](float extent) {
    switch (rng() % 8) {
      case 0: return unit(rng) * extent * 6.0f - extent * 3.0f;  // well off the page
      case 1: return std::floor(unit(rng) * extent) + 0.5f;      // half-way between centres
      case 2: return std::floor(unit(rng) * extent);             // on a centre
      default: return unit(rng) * (extent + 20.0f) - 10.0f;
    }
  };
  for (int round = 0; round < 40; ++round) {
    const bool withDepth = round % 4 != 3;
    Page ours(kWidth, kHeight, bits, withDepth), theirs(kWidth, kHeight, bits, withDepth);
    for (int n = 0; n < 60; ++n) {
      soft::RenderState s;
      const int texture = static_cast<int>(rng() % 4);
      s.texture = texture < 3 ? &textures[texture] : nullptr;
      s.depthTest = static_cast<int32_t>(rng() % 3 != 0);
      s.depthWrite = static_cast<int32_t>(rng() % 4 != 0);
      s.modulate = static_cast<int32_t>(rng() % 3);
      s.flat = static_cast<int32_t>(rng() % 4 == 0);
      s.clamp = static_cast<int32_t>(rng() % 2);
      s.alphaTest = static_cast<int32_t>(rng() % 3 == 0);
      s.blend = static_cast<int32_t>(rng() % 4);
      s.fog = static_cast<int32_t>(rng() % 3 == 0);
      s.fogDistance = rng() % 4 == 0 ? 0.0f : 0.5f + unit(rng) * 4.0f;
      s.fogColour = rng();
      // Clipped as a band of rows is, or anywhere.
      soft::Target t = ours.target;
      if (rng() % 2) {
        t.clipTop = static_cast<int32_t>(rng() % kHeight);
        t.clipBottom = std::min<int32_t>(kHeight, t.clipTop + 1 + static_cast<int32_t>(rng() % 20));
        t.clipLeft = static_cast<int32_t>(rng() % 20);
        t.clipRight = kWidth - static_cast<int32_t>(rng() % 20);
      }
      tDriverVertex v[3];
      const uint32_t shared = rng(), sharedSpecular = rng();
      const bool oneColour = rng() % 2;
      const int specular = static_cast<int>(rng() % 3);  // none, one at every corner, each its own
      for (tDriverVertex& p : v) {
        p.x = coordinate(kWidth);
        p.y = coordinate(kHeight);
        p.z = unit(rng) * 1.2f - 0.1f;
        p.w = rng() % 10 == 0 ? -unit(rng) : 0.05f + unit(rng) * 2.0f;
        p.colour = oneColour ? shared : static_cast<uint32_t>(rng());
        p.colour2 = specular == 0 ? 0u : specular == 1 ? sharedSpecular : static_cast<uint32_t>(rng());
        p.u = unit(rng) * 6.0f - 3.0f;
        p.v = unit(rng) * 6.0f - 3.0f;
      }
      if (rng() % 10 == 0) v[2] = v[0];  // no area
      soft::Target mine = t, other = t;
      other.pixels = theirs.pixels.data();
      other.depth = theirs.target.depth;
      soft::DrawTriangle(mine, s, v[0], v[1], v[2]);
      softref::DrawTriangle(other, s, v[0], v[1], v[2]);
      ASSERT_EQ(0, std::memcmp(ours.pixels.data(), theirs.pixels.data(), ours.pixels.size()))
          << "pixels differ after triangle " << n << " of round " << round;
      if (withDepth) {
        ASSERT_EQ(0, std::memcmp(ours.depth.data(), theirs.depth.data(), ours.depth.size() * sizeof(float)))
            << "depths differ after triangle " << n << " of round " << round;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Bits, RasterMatchesReference, ::testing::Values(16, 32));

// State 6 at 2 draws the highlight in one pass: the texel times the colour, then the specular
// colour (the vertex's second word, its alpha ignored) added, each channel held at 255. The other
// modes leave the second word alone.
TEST(RasterMatchesReferenceShapes, ModeTwoAddsTheSpecularColourAfterTheModulation) {
  soft::Texture grey;
  grey.width = grey.height = 1;
  grey.argb = {0xFF808080u};
  struct Case {
    int32_t modulate;
    bool textured;
    uint32_t specular;
    uint32_t pixel;
  } cases[] = {
      // 0x80 x (0x80, 0x74, 0x10) rounded up by 255 and shifted: (0x40, 0x3A, 0x08)
      {2, true, 0xAA300010u, 0xFF703A18u},
      {2, true, 0x00FFFFFFu, 0xFFFFFFFFu},   // each channel held at 255
      {2, true, 0x00000000u, 0xFF403A08u},   // no highlight: the modulation alone
      {1, true, 0x00FFFFFFu, 0xFF403A08u},   // mode 1 never reads the second word
      {2, false, 0x00102030u, 0xFF909440u},  // no texture: the colour plus the highlight
      {0, true, 0x00FFFFFFu, 0xFF808080u},   // the texel alone
  };
  for (const Case& c : cases) {
    soft::RenderState s;
    s.modulate = c.modulate;
    s.texture = c.textured ? &grey : nullptr;
    s.depthTest = 0;
    s.blend = 0;
    Page ours(8, 8, 32, false), theirs(8, 8, 32, false);
    const uint32_t colour = 0xFF807410u;
    const tDriverVertex v[3] = {{0, 0, 0.5f, 1, colour, c.specular, 0, 0},
                                {8, 0, 0.5f, 1, colour, c.specular, 0, 0},
                                {0, 8, 0.5f, 1, colour, c.specular, 0, 0}};
    soft::DrawTriangle(ours.target, s, v[0], v[1], v[2]);
    softref::DrawTriangle(theirs.target, s, v[0], v[1], v[2]);
    uint32_t pixel;
    std::memcpy(&pixel, ours.pixels.data() + 4 * (8 + 1), 4);
    EXPECT_EQ(pixel, c.pixel) << "mode " << c.modulate << " specular " << std::hex << c.specular;
    EXPECT_EQ(ours.pixels, theirs.pixels) << "mode " << c.modulate << " specular " << std::hex << c.specular;
  }
}

// A large thin sliver and a screen-sized pair: rows where most of the bounding box is outside.
TEST(RasterMatchesReferenceShapes, SliversAndLargeTriangles) {
  const tDriverVertex shapes[][3] = {
      {{-5.3f, 0.2f, 0.5f, 1, 0xFF123456u, 0, 0, 0}, {700.7f, 3.1f, 0.5f, 1, 0x80FEDCBAu, 0, 1, 0},
       {699.9f, 4.6f, 0.5f, 1, 0xFF00FF00u, 0, 1, 1}},
      {{0, 0, 0.2f, 1, 0xFFFFFFFFu, 0, 0, 0}, {640, 0, 0.3f, 1, 0xFFFFFFFFu, 0, 1, 0},
       {640, 480, 0.4f, 1, 0xFFFFFFFFu, 0, 1, 1}},
      {{0, 0, 0.2f, 1, 0xFFFFFFFFu, 0, 0, 0}, {640, 480, 0.4f, 1, 0xFFFFFFFFu, 0, 1, 1},
       {0, 480, 0.3f, 1, 0xFFFFFFFFu, 0, 0, 1}},
      {{320.5f, -1e6f, 0.5f, 1, 0xFF0000FFu, 0, 0, 0}, {321.5f, 1e6f, 0.5f, 1, 0xFF0000FFu, 0, 0, 0},
       {-1e6f, 240.5f, 0.5f, 1, 0xFFFF0000u, 0, 0, 0}},
  };
  soft::RenderState s;
  s.depthTest = 1;
  for (const auto& v : shapes) {
    Page ours(640, 480, 32, true), theirs(640, 480, 32, true);
    soft::DrawTriangle(ours.target, s, v[0], v[1], v[2]);
    softref::DrawTriangle(theirs.target, s, v[0], v[1], v[2]);
    EXPECT_EQ(ours.pixels, theirs.pixels);
    EXPECT_EQ(0, std::memcmp(ours.depth.data(), theirs.depth.data(), ours.depth.size() * sizeof(float)));
  }
}

// Every 565 word, a whole picture of them with a tail past the eight-at-a-time loop, decodes as
// the one-texel rule does.
TEST(TexelDecoding, Every565WordAsTheOneTexelRule) {
  std::vector<uint8_t> words;
  for (uint32_t w = 0; w < 65536 + 5; ++w) {
    words.push_back(static_cast<uint8_t>(w & 0xFF));
    words.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
  }
  const size_t count = words.size() / 2;
  std::vector<uint32_t> out(count);
  ASSERT_TRUE(drivers::DecodePicture(kTexRgb565, 0, words.data(), nullptr, count, out.data()));
  for (size_t i = 0; i < count; ++i)
    ASSERT_EQ(out[i], drivers::From565(static_cast<uint16_t>(i & 0xFFFF))) << "word " << i;
}

// Screen pictures drawn as quads (texture along the axes, one w, the texel as the colour), which
// take their texels per column and row: scaled, shifted by fractions, mirrored, at texel edges,
// wrapped and clamped, over textures with and without alpha, blended, clipped to bands.
TEST_P(RasterMatchesReference, ScreenAlignedQuads) {
  const int bits = GetParam();
  std::mt19937 rng(99u + static_cast<unsigned>(bits));
  soft::Texture textures[] = {MakeTexture(64, 64, rng), MakeTexture(12, 10, rng), MakeTexture(16, 8, rng)};
  for (uint32_t& texel : textures[2].argb) texel |= 0xFF000000u;
  textures[2].opaque = true;
  constexpr int kWidth = 150, kHeight = 110;
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Places and texture co-ordinates that land on pixel centres, between them and on texel edges.
  const float places[] = {0.0f, 0.5f, 7.0f, 7.5f, 9.25f, -3.0f, 20.0f, 0.03125f};
  const float ranges[][2] = {{0, 1}, {0, 0.5f}, {1, 0}, {-1, 0}, {0.5f / 64, 1 - 0.5f / 64}, {0, 3}, {-2, -1},
                             {0.25f, 0.3f}, {0, 35.5f / 64}, {-0.5f, 0.75f}};
  const float sizes[] = {128, 64, 100, 33, 1, 2, 150};
  const float ws[] = {1.0f, 1.0f / 65535.0f, 0.37f};
  for (int round = 0; round < 30; ++round) {
    Page ours(kWidth, kHeight, bits, false), theirs(kWidth, kHeight, bits, false);
    for (int n = 0; n < 40; ++n) {
      soft::RenderState s;
      s.texture = &textures[rng() % 3];
      s.modulate = static_cast<int32_t>(rng() % 2);
      s.clamp = static_cast<int32_t>(rng() % 2);
      s.blend = rng() % 3 == 0 ? static_cast<int32_t>(rng() % 4) : 0;
      s.depthTest = 0;
      soft::Target t = ours.target;
      if (rng() % 2) {
        t.clipTop = static_cast<int32_t>(rng() % kHeight);
        t.clipBottom = std::min<int32_t>(kHeight, t.clipTop + 16);
      }
      const float left = places[rng() % 8] + (rng() % 4 == 0 ? unit(rng) * 40.0f : 0.0f);
      const float top = places[rng() % 8];
      const float right = left + sizes[rng() % 7] - (rng() % 3 == 0 ? 1.0f : 0.0f);
      const float bottom = top + sizes[rng() % 7];
      const auto& us = ranges[rng() % 10];
      const auto& vs = ranges[rng() % 10];
      const float w = ws[rng() % 3];
      const uint32_t colour = rng() % 4 == 0 ? 0xFF808080u : 0xFFFFFFFFu;
      auto at = [&](float x, float y, float u, float v) { return tDriverVertex{x, y, 0.5f, w, colour, 0, u, v}; };
      const tDriverVertex q[4] = {at(left, top, us[0], vs[0]), at(right, top, us[1], vs[0]),
                                  at(right, bottom, us[1], vs[1]), at(left, bottom, us[0], vs[1])};
      soft::Target mine = t, other = t;
      other.pixels = theirs.pixels.data();
      for (const auto& [a, b, c] : {std::array{0, 1, 2}, std::array{0, 2, 3}, std::array{1, 2, 3}}) {
        soft::DrawTriangle(mine, s, q[a], q[b], q[c]);
        softref::DrawTriangle(other, s, q[a], q[b], q[c]);
      }
      ASSERT_EQ(0, std::memcmp(ours.pixels.data(), theirs.pixels.data(), ours.pixels.size()))
          << "pixels differ after quad " << n << " of round " << round << ": (" << left << ", " << top << ") to ("
          << right << ", " << bottom << "), u " << us[0] << ".." << us[1] << ", v " << vs[0] << ".." << vs[1];
    }
  }
}

}  // namespace
