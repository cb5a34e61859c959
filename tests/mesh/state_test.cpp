// The mesh state (light, alpha, factors, HSV) and the mesh render buffer's layout and lists.
#include <gtest/gtest.h>

#include "mesh/mrcbuf.h"
#include "mesh/mrcstate.h"
#include "platform/mem.h"

namespace {

class MeshState : public ::testing::Test {
 protected:
  // Mrc_ResetState leaves some switches as they are (camera distance, option and level-of-detail
  // enables), so the global is cleared first; otherwise one test's switches would reach the next.
  void SetUp() override {
    gMrcState = tMrcState{};
    Mrc_ResetState();
  }
};

// Each channel of the light is 127. Full light is twice that, 254, and the range is what is left
// above ambient: 222, 222 and 212. Index 2 is the low byte of a packed colour, so ambient 32, 32,
// 42 reads 0x20202A below the alpha byte.
TEST_F(MeshState, DefaultLightGivesTheDocumentedChannels) {
  Mrc_SetLightColour(0x7F7F7F);
  const tMrcState& s = gMrcState;
  EXPECT_EQ(s.ambient[0], 32);
  EXPECT_EQ(s.ambient[1], 32);
  EXPECT_EQ(s.ambient[2], 42);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(s.full[c], 254);
    EXPECT_EQ(s.range[c], 254 - s.ambient[c]);
    EXPECT_EQ(s.rangeF[c], static_cast<float>(s.range[c]));
  }
  EXPECT_EQ(s.lightColour, 0xFF7F7F7Fu);
  EXPECT_EQ(s.ambientColour, 0xFF20202Au);
  EXPECT_EQ(s.ambientRgb, 0x0020202Au);
  // The top byte of the argument is not a channel.
  Mrc_SetLightColour(0xAB102030);
  EXPECT_EQ(s.lightRgb, 0x00102030u);
}

// Ambient factors are held within 0 to 1 and full factors within 1 to 255, so -1 becomes 0 in the
// first group but 1 in the second.
TEST_F(MeshState, FactorsClampAndTakeEffectAtTheNextColour) {
  Mrc_SetLightFactors(-1, 300, 0.5f, 300, 0.5f, -1);
  const tMrcState& s = gMrcState;
  EXPECT_EQ(s.ambientFactor[0], 0.0f);
  EXPECT_EQ(s.ambientFactor[1], 1.0f);
  EXPECT_EQ(s.ambientFactor[2], 0.5f);
  EXPECT_EQ(s.fullFactor[0], 255.0f);
  EXPECT_EQ(s.fullFactor[1], 1.0f);
  EXPECT_EQ(s.fullFactor[2], 1.0f);
  EXPECT_EQ(s.ambient[0], 0);  // not yet applied
  // Each channel is 128. Full channel 0 would be 128 * 255 and stops at 255; channel 1 has both
  // factors at 1, so full equals ambient and the range is 0.
  Mrc_SetLightColour(0x808080);
  EXPECT_EQ(s.ambient[1], 128);
  EXPECT_EQ(s.full[0], 255);  // clamped
  EXPECT_EQ(s.range[1], 0);
}

TEST_F(MeshState, AlphaGoesIntoTheColourWords) {
  Mrc_SetAlpha(0x80, 0x40);
  Mrc_SetLightColour(0xFFFFFF);
  EXPECT_EQ(gMrcState.lightColour, 0x80FFFFFFu);
  EXPECT_EQ(gMrcState.alpha, 0x80000000u);
  EXPECT_EQ(gMrcState.alpha2, 0x40000000u);
  EXPECT_EQ(gMrcState.ambientColour >> 24, 0x80u);
  EXPECT_EQ(Mrc_ResetState(), 0xFF000000u);
  EXPECT_EQ(gMrcState.lightColour, 0xFF7F7F7Fu);
  EXPECT_EQ(gMrcState.alpha2, 0x3F000000u);
}

TEST_F(MeshState, ResetKeepsTheSwitchesThatOutliveACarView) {
  Mrc_SetDrawMode(2);
  Mrc_SetCameraDistance(12);
  Mrc_SetOptionPartFlag(0);
  Mrc_SetLodEnable(5);
  Mrc_SetTintColours(1, 2);
  EXPECT_EQ(gMrcState.lodEnable, 1);
  Mrc_ResetState();
  EXPECT_EQ(gMrcState.drawMode, 0);
  EXPECT_EQ(gMrcState.tint, 0x7F7F7F7Fu);
  EXPECT_EQ(gMrcState.cameraDistance, 12.0f);
  EXPECT_EQ(gMrcState.optionEnable, 0);
  EXPECT_EQ(gMrcState.lodEnable, 1);
  EXPECT_EQ(Mrc_SetMirror(7), 1);
  EXPECT_EQ(gMrcState.mirror, 1);
  Mrc_SetMirror(0);
}

TEST_F(MeshState, LightDirectionStraightDownIsTheIdentity) {
  const tVector3 down = {0, -1, 0};
  const tMatrix3* m = Mrc_SetLightDirection(&down);
  // yaw atan2(0, 0) - 0.5 = -0.5 turns, pitch atan2(0, -1) - 0.25 = 0.25 turns.
  tMatrix3 ry, rx, expected;
  MATRIX_roty(&ry, MATH_atan2(0, 0) - 0.5f);
  MATRIX_rotx(&rx, MATH_atan2(0, -1) - 0.25f);
  // Yaw times pitch, in that order, as matrix products do not commute. The elements are compared
  // exactly, so even a rounding difference in how the angles or the product are worked out fails.
  MATRIX_mult(&ry, &rx, &expected);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m->m[r][c], expected.m[r][c]);
}

TEST_F(MeshState, HsvConversions) {
  struct Case {
    tMrcRgba rgb;
    tMrcHsva hsv;
  };
  // The hues fit a circle of 256 steps, rounded to nearest: green 85.33 to 85, blue 170.67 to 171.
  // The last row's hue is -128 / 255 / 6 * 256 = -21.4, and adding 256 gives 235. Greys and black
  // get hue and saturation 0.
  const Case cases[] = {
      {{255, 0, 0, 9}, {0, 255, 255, 9}},
      {{0, 0, 255, 0}, {171, 255, 255, 0}},
      {{0, 255, 0, 0}, {85, 255, 255, 0}},
      {{128, 128, 128, 0}, {0, 0, 128, 0}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{255, 0, 128, 0}, {235, 255, 255, 0}},  // red largest, hue below zero wraps
  };
  for (const Case& c : cases) {
    tMrcHsva hsv{};
    Mrc_ColourToHsv(&c.rgb, &hsv);
    EXPECT_EQ(hsv.h, c.hsv.h) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
    EXPECT_EQ(hsv.s, c.hsv.s);
    EXPECT_EQ(hsv.v, c.hsv.v);
    EXPECT_EQ(hsv.a, c.rgb.a);
  }
  // Blue does not come back exactly: hue 171 lies just past 170.67, which lets in red 2. In the
  // last row saturation is held to 0 and value to 255, giving white whatever the hue.
  const tMrcHsva back[] = {{0, 255, 255, 1}, {0, 0, 77, 0}, {10, 200, 0, 0}, {171, 255, 255, 0}, {9999, -5, 300, 0}};
  const tMrcRgba expected[] = {{255, 0, 0, 1}, {77, 77, 77, 0}, {0, 0, 0, 0}, {2, 0, 255, 0}, {255, 255, 255, 0}};
  for (size_t i = 0; i < std::size(back); ++i) {
    tMrcRgba rgb{};
    Mrc_HsvToColour(&back[i], &rgb);
    EXPECT_EQ(rgb.r, expected[i].r) << i;
    EXPECT_EQ(rgb.g, expected[i].g) << i;
    EXPECT_EQ(rgb.b, expected[i].b) << i;
    EXPECT_EQ(rgb.a, expected[i].a) << i;
  }
}

class MeshBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(64u << 20);
    Mrc_AllocBuffer();
  }
  void TearDown() override { Mrc_FreeBuffer(); }
};

TEST_F(MeshBuffer, LayoutAfterReset) {
  ASSERT_NE(gMrcFill.allocation, nullptr);
  EXPECT_GE(MEM_size(gMrcFill.allocation), kMrcBufferSize);
  const auto start = reinterpret_cast<uintptr_t>(gMrcFill.block);
  EXPECT_EQ(start % 32, 0u);
  EXPECT_LT(start - reinterpret_cast<uintptr_t>(gMrcFill.allocation), 32u);
  Mrc_ResetBuffers();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(gMrcFill.nextBatch), start);
  // The arrays lie end to end in one block, so a change to one count or element size moves each
  // array after it: the vertices alone take 10008 * 32 = 320256 bytes.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(gMrcFill.nextVertex), start + 4008 * sizeof(Mrc_tBatch));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(gMrcFill.nextUv2), reinterpret_cast<uint8_t*>(gMrcFill.nextVertex) + 10008 * 32);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(gMrcFill.nextIndex), reinterpret_cast<uint8_t*>(gMrcFill.nextUv2) + 10008 * 8);
  EXPECT_EQ(gMrcFill.nextCode, reinterpret_cast<uint8_t*>(gMrcFill.nextIndex + 10008));
  EXPECT_EQ(gMrcFill.full, 0);
  EXPECT_EQ(gMrcFill.batches + gMrcFill.vertices + gMrcFill.indices + gMrcFill.vertexNumber, 0);
  Mrc_FreeBuffer();
  EXPECT_EQ(gMrcFill.allocation, nullptr);
  Mrc_FreeBuffer();  // twice is nothing
  Mrc_ResetBuffers();
  EXPECT_EQ(gMrcFill.full, 1);  // no block: every draw returns at once
}

TEST_F(MeshBuffer, ListsAppendAndEnd) {
  Mrc_ResetBuffers();
  Mrc_BeginList();
  const tRenderList empty = Mrc_EndList();
  EXPECT_EQ(empty.head, nullptr);
  EXPECT_EQ(empty.tail, nullptr);
  EXPECT_EQ(Mrc_EndDeferredList().head, nullptr);
  // Both next fields start as a bad address, so the checks below pass only if appending and ending
  // write them. The list links the nodes themselves, not copies, so they must outlive its use.
  tRenderNode a{reinterpret_cast<tRenderNode*>(0x1), 3, 0}, b{reinterpret_cast<tRenderNode*>(0x1), 3, 0};
  Mrc_Append(&gMrcFill.nodeList, &a);
  Mrc_Append(&gMrcFill.nodeList, &b);
  const tRenderList list = Mrc_EndList();
  EXPECT_EQ(list.head, &a);
  EXPECT_EQ(list.tail, &b);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.next, nullptr);
  EXPECT_EQ(Mrc_GetListCount(), 0);
  Mrc_BeginList();
  EXPECT_EQ(Mrc_EndList().head, nullptr);
}

}  // namespace
