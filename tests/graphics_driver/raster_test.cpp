// The software driver's triangles against the plain routine they replaced (raster_reference.cpp):
// random triangles under every state the driver takes, in pages of 16 and 32 bits with and
// without depth, clipped anywhere, must leave the same pixels and depths to the bit.
#include <gtest/gtest.h>

#include <algorithm>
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
      const uint32_t shared = rng();
      const bool oneColour = rng() % 2;
      for (tDriverVertex& p : v) {
        p.x = coordinate(kWidth);
        p.y = coordinate(kHeight);
        p.z = unit(rng) * 1.2f - 0.1f;
        p.w = rng() % 10 == 0 ? -unit(rng) : 0.05f + unit(rng) * 2.0f;
        p.colour = oneColour ? shared : static_cast<uint32_t>(rng());
        p.colour2 = 0;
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

}  // namespace
