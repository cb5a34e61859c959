// The texture manager over the recording driver: format choice, slot types, sharing out,
// eviction, locked textures, freeing and the pass-through when it is off.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/dtex.h"
#include "graphics/graphics_env.h"
#include "support/recording_driver.h"

namespace {

using recdriver::RecordingDriver;

class Dtex : public gfxtest::Test {
 protected:
  void SetUp() override {
    gfxtest::Test::SetUp();
    for (int f : {2, 3, 4, 5, 6, 7}) driver_.formats[f] = 1;
    for (int k = 1; k <= 6; ++k) driver_.paletteKinds[k] = 1;
    DTEX_clear();
    DTEX_setpoolsize(0);
    DTEX_evictlru();
    DTEX_setevictcallback(nullptr);
    DTEX_enable();
  }
  void TearDown() override {
    DTEX_clear();
    DTEX_disable();
    gfxtest::Test::TearDown();
  }
  // A 565 texture whose pixels all hold `value`.
  tDtexTexture* Make(uint16_t value, int32_t format = kTexRgb565, int size = 8) {
    tDtexTexture* t = DTEX_create(size, size, format, 0, 0, "t");
    std::vector<uint16_t> pixels(static_cast<size_t>(size * size), value);
    if (t && !(format & kDtexLocked)) DTEX_update(t, pixels.data(), nullptr);
    return t;
  }
  // The first pixel word of each upload, in order.
  std::vector<uint32_t> Uploads() {
    std::vector<uint32_t> out;
    for (const auto& c : driver_.Of("tupdate")) out.push_back(static_cast<uint32_t>(c.args[1]));
    return out;
  }
  RecordingDriver driver_;
};

TEST_F(Dtex, ChoosesByCostAndPreference) {
  int32_t format = kTexArgb1555, kind = 0;
  const int32_t only565[] = {kTexRgb565, 0};
  DTEX_setpreference(kTexArgb1555, only565);
  driver_.formats[kTexArgb1555] = 0;
  // 565: first in the list + 20 for the lost alpha; 8888: 20 for not being listed. Tie: 565.
  EXPECT_EQ(DTEX_chooseformat(&format, &kind), kTexRgb565);
  EXPECT_EQ(DTEX_defaultcost(kTexArgb1555, 0, kTexArgb8888, 0), 20);
  const int32_t defaults[] = {3, 7, 6, 11, 4, 5, 0};
  DTEX_setpreference(kTexArgb1555, defaults);

  // An indexed request takes an indexed format with a palette kind of its own list.
  format = kTexIndex4;
  kind = kPalArgb8888;
  EXPECT_EQ(DTEX_chooseformat(&format, &kind), kTexIndex8);
  EXPECT_EQ(kind, kPalArgb8888);
  // Direct colour never takes an indexed format; DTEX_preferindex8 (0) puts 565 first.
  format = kTexIndex8;
  kind = kPalRgb565;
  DTEX_preferindex8(0);
  EXPECT_EQ(DTEX_chooseformat(&format, &kind), kTexRgb565);
  DTEX_preferindex8(1);
  // Nothing usable: format 0.
  for (int32_t& f : driver_.formats) f = 0;
  format = kTexRgb565;
  EXPECT_EQ(DTEX_chooseformat(&format, &kind), 0);
}

TEST_F(Dtex, TheStageByteMakesANewSlotType) {
  tDtexTexture* a = DTEX_create(8, 8, kTexRgb565, 0, 2, "a");
  tDtexTexture* b = DTEX_create(8, 8, kTexRgb565, 0, 2 | (1 << 16), "b");
  tDtexTexture* c = DTEX_create(8, 8, kTexRgb565, 0, 2, "c");
  ASSERT_TRUE(a && b && c);
  DTEX_dump(3);
  const std::string dump = gfxtest::PrintedText();
  EXPECT_NE(dump.find("Texture Slot Type 1 Info \n"), std::string::npos);
  EXPECT_EQ(dump.find("Texture Slot Type 2 Info \n"), std::string::npos);
  EXPECT_NE(dump.find("Width 8 Height 8 Format TEXTURE_RGB_565 ClutType 0 Bytes 168 Mips 2 Stage 1\n"),
            std::string::npos);
  EXPECT_NE(dump.find("Texture number    1 name c currently Not In VRAM\n"), std::string::npos);
}

TEST_F(Dtex, OneSlotAndABCAUploadsATwice) {
  driver_.textureSlots = 1;
  tDtexTexture* a = Make(0xA);
  tDtexTexture* b = Make(0xB);
  tDtexTexture* c = Make(0xC);
  // Phase -1 gives the type's first texture (the newest, C) the one slot; phase 3 finds no more.
  EXPECT_EQ(DTEX_prime(), 3);
  driver_.Clear();
  for (tDtexTexture* t : {a, b, c, a}) DTEX_tselect(t);
  EXPECT_EQ(Uploads(), (std::vector<uint32_t>{0x000A000A, 0x000B000B, 0x000C000C, 0x000A000A}));
  EXPECT_TRUE(DTEX_isresident(a));
  EXPECT_FALSE(DTEX_isresident(c));
  // Selecting the current, uploaded texture again does not call the driver.
  driver_.Clear();
  DTEX_settexture(a);
  EXPECT_TRUE(driver_.calls.empty());
}

TEST_F(Dtex, LeastOrMostRecentlyUsedGivesUpItsSlot) {
  driver_.textureSlots = 2;
  tDtexTexture* a = Make(1);
  tDtexTexture* b = Make(2);
  tDtexTexture* c = Make(3);
  DTEX_setevictcallback([](const tDtexDescription* in, const tDtexDescription* out) {
    EXPECT_EQ(in->format, kTexRgb565);
    EXPECT_STREQ(out->name, "t");
  });
  DTEX_prime();  // c, b resident
  DTEX_settexture(b);
  DTEX_settexture(c);
  DTEX_settexture(a);  // LRU: b goes
  EXPECT_FALSE(DTEX_isresident(b));
  EXPECT_TRUE(DTEX_isresident(c));
  DTEX_evictmru();
  DTEX_settexture(b);  // MRU: a goes
  EXPECT_FALSE(DTEX_isresident(a));
  EXPECT_TRUE(DTEX_isresident(c));
}

TEST_F(Dtex, LockedTexturesKeepTheirSlot) {
  driver_.textureSlots = 2;
  tDtexTexture* locked = Make(1);
  tDtexTexture* b = Make(2);
  tDtexTexture* c = Make(3);
  DTEX_setlocked(locked, 1);
  DTEX_prime();  // c, b
  DTEX_settexture(locked);  // takes c's (the least recently used)
  for (int round = 0; round < 4; ++round) {
    DTEX_settexture(b);
    DTEX_settexture(c);
    ASSERT_TRUE(DTEX_isresident(locked)) << round;
  }
  // Locked without a copy: its pixels go straight to the driver on update.
  tDtexTexture* direct = Make(0, kTexRgb565 | kDtexLocked);
  ASSERT_NE(direct, nullptr);
  EXPECT_TRUE(DTEX_getlocked(direct));
  driver_.Clear();
  std::vector<uint16_t> pixels(64, 0x1234);
  EXPECT_EQ(DTEX_tupdate(direct, pixels.data(), nullptr), 1);
  EXPECT_EQ(Uploads(), (std::vector<uint32_t>{0x12341234}));
}

TEST_F(Dtex, FreeingAResidentTextureLeavesItsSlotToTheType) {
  driver_.textureSlots = 1;
  tDtexTexture* a = Make(1);
  tDtexTexture* b = Make(2);
  DTEX_prime();
  DTEX_settexture(b);
  EXPECT_EQ(DTEX_getcurrent(), b);
  DTEX_free(b);
  EXPECT_EQ(DTEX_getcurrent(), nullptr);
  driver_.Clear();
  DTEX_settexture(a);  // the freed texture's slot, no eviction of a freed record
  EXPECT_TRUE(DTEX_isresident(a));
  EXPECT_EQ(driver_.Count("talloc"), 0);
  EXPECT_EQ(Uploads(), (std::vector<uint32_t>{0x00010001}));
}

TEST_F(Dtex, PhasesFollowTheQuotas) {
  driver_.textureSlots = 3;
  DTEX_setthreshold(0, 2, 8, 8, kTexRgb565, 0, 0);
  for (int i = 0; i < 4; ++i) Make(static_cast<uint16_t>(i));
  tDtexTexture* other = DTEX_create(16, 16, kTexRgb565, 0, 0, "o");
  ASSERT_NE(other, nullptr);
  // Phase -1: one each (2 used); phase 0: the 8x8 type's quota of 2 takes the third and fails.
  EXPECT_EQ(DTEX_prime(), 0);
  EXPECT_EQ(driver_.Count("talloc"), 4);
}

TEST_F(Dtex, ResetAndClear) {
  tDtexTexture* a = Make(5);
  DTEX_prime();
  DTEX_settexture(a);
  const uint32_t generation = DTEX_generation();
  driver_.Clear();
  DTEX_reset();
  EXPECT_EQ(driver_.Count("treset"), 1);
  EXPECT_FALSE(DTEX_isresident(a));
  EXPECT_EQ(DTEX_getcurrent(), nullptr);
  DTEX_tselect(a);  // shares out again and uploads the kept copy
  EXPECT_TRUE(DTEX_isresident(a));
  EXPECT_EQ(Uploads(), (std::vector<uint32_t>{0x00050005}));
  DTEX_clear();
  EXPECT_EQ(DTEX_generation(), generation + 1);
}

TEST_F(Dtex, OffPassesThrough) {
  DTEX_disable();
  void* t = DTEX_talloc(4, 4, kTexRgb565, 0, 0);
  EXPECT_EQ(RecordingDriver::Number(t), 1);
  uint16_t px[16] = {7};
  DTEX_tupdate(t, px, nullptr);
  DTEX_tselect(t);
  DTEX_treset();
  std::vector<std::string> entries;
  for (const auto& c : driver_.calls)
    if (c.entry != "about") entries.push_back(c.entry);
  EXPECT_EQ(entries, (std::vector<std::string>{"talloc", "tupdate", "settexture", "treset"}));
  // A managed texture selected while the manager is off selects none.
  DTEX_enable();
  tDtexTexture* a = Make(1);
  DTEX_disable();
  driver_.Clear();
  DTEX_settexture(a);
  ASSERT_EQ(driver_.Count("settexture"), 1);
  EXPECT_EQ(driver_.Of("settexture")[0].args[0], 0);
}

TEST_F(Dtex, AlphaIntensityExpandsInto4444) {
  driver_.formats[kTexArgb4444] = 1;
  tDtexTexture* t = DTEX_create(2, 1, kTexAlphaIntensity44, 0, 0, "ai");
  ASSERT_NE(t, nullptr);
  int32_t kind = 0;
  ASSERT_EQ(DTEX_getformat(t, &kind), kTexArgb4444);
  const uint8_t pixels[2] = {0xF3, 0x01};
  DTEX_update(t, pixels, nullptr);
  driver_.Clear();
  DTEX_prime();
  EXPECT_EQ(Uploads(), (std::vector<uint32_t>{0x0111F333u}));
}

}  // namespace
