// Wheel trail marks (when a strip grows by a segment, ends or restarts, its strength and its
// edges) and the decal bits of a model triangle's flags word.
#include <gtest/gtest.h>

#include "race/sim.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "track/decalsg.h"
#include "track/trgsfx.h"

// The escape test the tests replace, put back after each.
static int (*gSavedEscape)() = nullptr;

namespace {

const tVector3 kUp{0, 1, 0};

class Trails : public ::testing::Test {
 protected:
  void SetUp() override {
    gSavedEscape = gKrvEscapeDown;
    gKrvEscapeDown = [] { return 0; };
    TrgSfx_Reset();
    gRaceTicks = 1000;
    gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(0);
  }
  void TearDown() override {
    gRaceTicks = 0;
    gKrvEscapeDown = gSavedEscape;
  }
  // One pass of the wheel at (0, 0, z), a tick after the last.
  void At(float z, int32_t car = 0, int32_t end = 0, float strength = 0.5f) {
    ++gRaceTicks;
    const tVector3 p{0, 0, z};
    TrgSfx_Update(car, 1, &p, &kUp, end, strength, 0.5f, 1, 0);
  }
  static const tTrgSfxSlot& Slot(int32_t car) { return gTrgSfxSlots[(car & 15) * 4 + 1]; }
};

TEST_F(Trails, ASegmentIsLaidOnlyOnceTheWheelHasMovedMoreThanTheMinimumStep) {
  struct Case {
    int effects;
    float firstLaidAt;  // of steps of 0.3
  } cases[] = {{0, 0.6f}, {1, 0.9f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effects);
    TrgSfx_Reset();
    gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(c.effects);
    At(0);
    ASSERT_EQ(Slot(0).active, 1);
    float z = 0;
    while (Slot(0).lastPosition.z == 0.0f && z < 2.0f) At(z += 0.3f);
    EXPECT_FLOAT_EQ(Slot(0).lastPosition.z, c.firstLaidAt);
  }
}

TEST_F(Trails, AJumpEndsTheStripWithoutASegmentAndTheNextPassStartsAnother) {
  At(0);
  At(1);
  ASSERT_FLOAT_EQ(Slot(0).lastPosition.z, 1.0f);
  At(9.5f);  // 8.5 from the last end
  EXPECT_EQ(Slot(0).active, 0);
  EXPECT_FLOAT_EQ(Slot(0).lastPosition.z, 1.0f);
  At(10);
  EXPECT_EQ(Slot(0).active, 1);
  EXPECT_EQ(Slot(0).needsFirstEdge, 1);
  EXPECT_FLOAT_EQ(Slot(0).lastPosition.z, 10.0f);
  // Ending lays the last segment, then the slot rests; an end of a resting slot does nothing.
  At(11, 0, 1);
  EXPECT_EQ(Slot(0).active, 0);
  EXPECT_FLOAT_EQ(Slot(0).lastPosition.z, 11.0f);
  At(12, 0, 1);
  EXPECT_EQ(Slot(0).active, 0);
}

TEST_F(Trails, OnlyOneUpdateATickCountsUnlessItEnds) {
  At(0);
  const tVector3 p{0, 0, 1};
  TrgSfx_Update(0, 1, &p, &kUp, 0, 0.5f, 0.5f, 1, 0);  // the same tick: ignored
  EXPECT_FLOAT_EQ(Slot(0).lastPosition.z, 0.0f);
  TrgSfx_Update(0, 1, &p, &kUp, 1, 0.5f, 0.5f, 1, 0);
  EXPECT_FLOAT_EQ(Slot(0).lastPosition.z, 1.0f);
  EXPECT_EQ(Slot(0).active, 0);
}

TEST_F(Trails, StrengthGivesTheAlphaOfTheSegmentEnd) {
  struct Case {
    float strength;
    int alpha;
  } cases[] = {{0.0f, 15}, {0.5f, 79}, {1.0f, 143}, {-1.0f, 15}, {3.0f, 143}};
  for (const Case& c : cases) {
    TrgSfx_Reset();
    At(0, 0, 0, c.strength);
    At(1, 0, 0, c.strength);
    EXPECT_EQ(Slot(0).lastAlpha, c.alpha) << c.strength;
  }
}

TEST_F(Trails, TheFirstSegmentTakesItsStartEdgesFromItsDirection) {
  At(0);
  At(1);
  // Along +z with y up the strip's left edge lies on +x.
  const float expected[6] = {0.5f, 0, 1, -0.5f, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(Slot(0).edges[i], expected[i]) << i;
  EXPECT_EQ(Slot(0).needsFirstEdge, 0);
  float edges[6];
  const tVector3 point{2, 0, 0}, same{2, 0, 0};
  TrgSfx_EdgePoints(&point, &same, &same, &kUp, edges, 1.0f);  // no direction: both at the point
  for (int i = 0; i < 6; i += 3) EXPECT_FLOAT_EQ(edges[i], 2.0f);
}

TEST_F(Trails, CarsSixteenAndUpShareTheSlotsOfTheFirstSixteen) {
  At(0, 16);
  EXPECT_EQ(Slot(0).active, 1);
  EXPECT_EQ(&Slot(16), &Slot(0));
  EXPECT_EQ(TrgSfx_RestartSlot(17, 3), 7);
  At(0, 17);
  EXPECT_EQ(gTrgSfxSlots[5].active, 1);
  EXPECT_EQ(TrgSfx_RestartSlot(1, 1), 5);
  EXPECT_EQ(gTrgSfxSlots[5].active, 0);
  EXPECT_EQ(TrgSfx_Load(), 0);
  EXPECT_EQ(Slot(0).active, 0);
}

TEST(DecalFlags, TheDecalPatternNumberAndSlot) {
  struct Case {
    uint32_t flags;
    int decal, number, slot;
  } cases[] = {
      {0x02380000u, 1, 0, 0},
      {0x02380000u | 0x40000u, 0, 0, 0},  // bit 18 set as well: no decal
      {0x02380025u, 1, 5, 0},              // low six bits 37: number 5
      {0x00380000u, 0, 0, 0},              // bit 25 missing
      {0x0238FC0Au, 1, 10, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    EXPECT_EQ(DecalSg_IsDecal(c.flags), c.decal);
    EXPECT_EQ(DecalSg_GetNumber(c.flags), c.number);
    EXPECT_EQ(DecalSg_GetSlot(c.flags), c.slot);
  }
  uint32_t word = 0xFFFFFFFFu;
  DecalSg_SetDecal(&word, 64);
  EXPECT_EQ(DecalSg_GetSlot(word), 0);
  EXPECT_EQ(DecalSg_IsDecal(word), 1);
  EXPECT_EQ(word & 0x3FFu, 0x3FFu);  // the bits below stay
  DecalSg_SetDecal(&word, 21);
  EXPECT_EQ(DecalSg_GetSlot(word), 21);
  DecalSg_SetLow6(&word, 0x1C5);
  EXPECT_EQ(word & 0x3Fu, 5u);
  EXPECT_EQ(DecalSg_GetSlot(word), 21);
  gDecalSgSolidCount = 0;
  EXPECT_EQ(DecalSg_CountSolid(3), 1);
  EXPECT_EQ(DecalSg_CountSolid(0x02380003u), 0);  // a decal is never solid
  EXPECT_EQ(DecalSg_CountSolid(1), 0);
  EXPECT_EQ(gDecalSgSolidCount, 1);
}

}  // namespace
