// The loading screen: tip choice from tip files whole, cut and random; the progress bars' ends;
// the title picture's language; progress packets from peers; the loading ticker; the data-file
// checksums.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/crand.h"
#include "race/packet.h"
#include "shell/gmesetup.h"
#include "game/loading.h"

namespace {

// Builds the image of a tip file in memory: each record holds the track at offset 0, the race type
// at 4 and the text from 8, and bytes not written stay zero.
std::vector<uint8_t> Tips(const std::vector<std::tuple<int32_t, int32_t, std::string>>& records) {
  std::vector<uint8_t> out;
  for (const auto& [track, type, text] : records) {
    uint8_t r[kTipRecordSize] = {};
    PacketPut32(r, static_cast<uint32_t>(track));
    PacketPut32(r + 4, static_cast<uint32_t>(type));
    // The copy stops at the field's size, so a text of exactly kTipTextSize characters leaves no
    // terminator in its field.
    std::memcpy(r + 8, text.data(), std::min(text.size(), size_t{kTipTextSize}));
    out.insert(out.end(), r, r + kTipRecordSize);
  }
  return out;
}

// Every tip a choice can give, over many draws of the generator.
std::set<std::string> Chosen(const std::vector<uint8_t>& file, int32_t track, int32_t type, size_t size) {
  std::set<std::string> seen;
  // A fixed seed repeats the same 200 draws in every run, so the collected set does not vary from
  // run to run.
  host::CrtSrand(1);
  for (int i = 0; i < 200; ++i) {
    char text[kTipTextSize];
    if (Loading_ChooseTip(file.data(), size, track, type, text)) {
      seen.insert(text);
    } else {
      // The buffer starts uninitialised, so a choice that finds nothing must still write an empty
      // string.
      EXPECT_STREQ(text, "");
    }
  }
  return seen;
}

TEST(LoadingTips, MatchesByTrackAndRaceTypeUpToTheEndRecord) {
  // Zero in a record stands for any track or any race type. Track 12 with type 7 therefore gets A
  // and B but not C, which asks for type 19. Track 5 gets only A, because its own record lies
  // behind the one with track -1.
  const auto file = Tips({{0, 0, "A"}, {12, 0, "B"}, {12, 19, "C"}, {-1, 0, "end"}, {5, 0, "after the end"}});
  struct Case {
    int32_t track, type;
    std::set<std::string> tips;
  } cases[] = {
      {12, 19, {"A", "B", "C"}},
      {5, 0, {"A"}},
      {12, 7, {"A", "B"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Chosen(file, c.track, c.type, file.size()), c.tips) << c.track;
}

TEST(LoadingTips, NoMatchOrAFirstEndRecordGivesNoTip) {
  // B would match any race, so the empty result shows that the end record stops the search.
  EXPECT_TRUE(Chosen(Tips({{-1, 0, "A"}, {0, 0, "B"}}), 1, 1, 2 * kTipRecordSize).empty());
  // B has the right type but the wrong track: both fields must match.
  EXPECT_TRUE(Chosen(Tips({{3, 0, "A"}, {4, 19, "B"}}), 5, 19, 2 * kTipRecordSize).empty());
  EXPECT_TRUE(Chosen({}, 5, 19, 0).empty());
}

TEST(LoadingTips, OnlyWholeRecordsAreReadAndATextStaysInItsField) {
  std::string full(kTipTextSize, 'x');  // no terminator in the record
  auto file = Tips({{0, 0, full}, {0, 0, "cut"}});
  // The second record lacks its last byte: only the first counts.
  const auto seen = Chosen(file, 1, 1, file.size() - 1);
  ASSERT_EQ(seen.size(), 1u);
  // The last character gives way to the terminator, so a full field yields kTipTextSize - 1
  // characters.
  EXPECT_EQ(*seen.begin(), std::string(kTipTextSize - 1, 'x'));
}

TEST(LoadingTips, RandomFilesNeverReadOutsideThemselves) {
  std::mt19937 random(42);
  for (int i = 0; i < 300; ++i) {
    // Lengths run from zero to one byte short of four records, so a file usually ends inside a
    // record.
    std::vector<uint8_t> file(random() % (4 * kTipRecordSize));
    for (auto& b : file) b = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
    char text[kTipTextSize];
    Loading_ChooseTip(file.data(), file.size(), 0, 0, text);
    EXPECT_LT(std::strlen(text), size_t{kTipTextSize});
  }
}

TEST(LoadingScreen, BarsEndAtTheirPercentageAndFullFrom93) {
  // Below 93 the bar grows by 5.4 a percent from 100: 100 + 92.9 * 5.4 = 601.66. At 93 the same
  // line would give 602.2, but the bar jumps to its full end at 645.4.
  EXPECT_NEAR(Loading_BarRight(92.9f), 601.66f, 0.01f);
  EXPECT_NEAR(Loading_BarRight(93.0f), 645.4f, 0.01f);
  EXPECT_NEAR(Loading_BarRight(0.0f), 100.0f, 0.01f);
}

TEST(LoadingScreen, TitlePictureLetterByLanguage) {
  const char letters[] = {'E', 'G', 'F', 'E', 'E', 'E', 'E'};
  for (int language = 0; language < 7; ++language) EXPECT_EQ(Loading_TitleLetter(language), letters[language]);
  // An index outside the language table falls back to E.
  EXPECT_EQ(Loading_TitleLetter(-1), 'E');
  EXPECT_EQ(Loading_TitleLetter(40), 'E');
}

// A race of four: the local player in slot 2, persona ids 100 + slot.
class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    GmeSetup_Reset();
    GmeSetup_Set32(kRsCarCount, 4);
    GmeSetup_Set32(kRsOwnCar, 2);
    for (int i = 0; i < 4; ++i) {
      tPlayerSlot slot;
      slot.personaId = 100 + static_cast<uint32_t>(i);
      std::snprintf(slot.name, sizeof slot.name, "p%d", i);
      GmeSetup_SetSlot(i, slot);
    }
    Loading_ClearProgress(4);
  }
  void TearDown() override { GmeSetup_Reset(); }

  // Bytes 8 to 11 stay zero; the progress travels as the bit pattern of a float at offset 12,
  // followed by the player id.
  static std::vector<uint8_t> Packet(int32_t slot, float value, uint32_t player) {
    std::vector<uint8_t> p(kPktLoadingSize, 0);
    PacketPut32(p.data(), PKT_LOADING);
    PacketPut32(p.data() + 4, static_cast<uint32_t>(slot));
    PacketPut32(p.data() + 12, std::bit_cast<uint32_t>(value));
    PacketPut32(p.data() + 16, player);
    return p;
  }
  static std::vector<float> Bars() {
    std::vector<float> out;
    for (int i = 0; i < 4; ++i) out.push_back(Loading_GetProgress(i));
    return out;
  }
};

TEST_F(Progress, APeersPacketFeedsItsBarInSlotOrderWithoutTheLocalPlayer) {
  // Bar 0 belongs to the local player in slot 2. Slots below it move up by one, so slot 0 feeds
  // bar 1 and slot 1 feeds bar 2, while slot 3 keeps its number. A known player id does not rescue
  // a slot outside the race.
  struct Case {
    int32_t slot;
    uint32_t player;
    int bar;  // -1: dropped
  } cases[] = {
      {0, 100, 1}, {1, 101, 2}, {3, 103, 3},  // the others in slot order
      {2, 102, 0},                            // the local slot
      {1, 999, -1},                           // a player id of nobody
      {7, 101, -1},  {-3, 101, -1},           // a slot outside the race
  };
  for (const Case& c : cases) {
    Loading_ClearProgress(4);
    const auto p = Packet(c.slot, 42.5f, c.player);
    Loading_OnProgress(nullptr, p.data(), static_cast<int>(p.size()));
    std::vector<float> expected(4, 0.0f);
    if (c.bar >= 0) expected[c.bar] = 42.5f;
    EXPECT_EQ(Bars(), expected) << c.slot << " " << c.player;
    EXPECT_EQ(Loading_BarCount(), 4);
  }
}

TEST_F(Progress, CutAndOddPacketsAreDropped) {
  auto p = Packet(0, 50.0f, 100);
  Loading_OnProgress(nullptr, p.data(), kPktLoadingSize - 1);
  Loading_OnProgress(nullptr, nullptr, kPktLoadingSize);
  // A NaN fails every ordered comparison, so a plain range check written the wrong way round would
  // let it through.
  auto nan = Packet(0, std::bit_cast<float>(0x7FC00000u), 100);
  Loading_OnProgress(nullptr, nan.data(), kPktLoadingSize);
  EXPECT_EQ(Bars(), std::vector<float>(4, 0.0f));
  std::mt19937 random(7);
  for (int i = 0; i < 500; ++i) {
    for (auto& b : p) b = static_cast<uint8_t>(random());
    Loading_OnProgress(nullptr, p.data(), kPktLoadingSize);
  }
  EXPECT_EQ(Loading_BarCount(), 4) << "a packet never adds a bar past the race's players";
}

TEST_F(Progress, SetProgressKeepsOnlyBarsOfTheTable) {
  Loading_ClearProgress(0);
  Loading_SetProgress(5, 10.0f);
  // Setting a bar beyond the count raises the count to its index plus one.
  EXPECT_EQ(Loading_BarCount(), 6);
  // kLoadingBars is the first index past the table; neither it nor -1 may change the count.
  Loading_SetProgress(kLoadingBars, 10.0f);
  Loading_SetProgress(-1, 10.0f);
  EXPECT_EQ(Loading_BarCount(), 6);
}

TEST(LoadingTicker, TicksThirtyMillisecondsApartRedrawEveryFourth) {
  // The lambdas capture nothing, so the clock and the list of redraws must be static.
  static uint32_t now = 5000;
  static std::vector<uint32_t> redraws;
  redraws.clear();
  LoadingTicker ticker;
  ticker.SetClock([] { return now; });
  ticker.SetRedraw([] { redraws.push_back(now); });
  for (int i = 0; i < 13; ++i, now += 30) EXPECT_EQ(ticker.Tick(), 0);
  // The first tick redraws at once; after that, four steps of 30 ms separate the redraws.
  EXPECT_EQ(redraws, (std::vector<uint32_t>{5000, 5120, 5240, 5360}));
  // The clock wrapping round still counts forward.
  now = 0xFFFFFFF0u;
  ticker.Tick();
  // In unsigned arithmetic 0x60 - 0xFFFFFFF0 is 0x70, or 112 ms, enough for another redraw.
  now = 0x60;
  ticker.Tick();
  EXPECT_EQ(redraws.size(), 6u);
}

TEST(DataChecksums, SumOfWordsFoldedAndTrailingBytes) {
  const uint8_t a[] = {0x01, 0x00, 0x01, 0x00};
  const uint8_t b[] = {0xFF, 0xFF, 0xFF};
  const uint8_t c[] = {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x05};
  EXPECT_EQ(DataChecksum_Compute(a, sizeof a), 0x00010001u);
  EXPECT_EQ(DataChecksum_Compute(b, sizeof b), 765u);
  // Each word 0x80000000 counts as 0x80008000; two of them wrap to 0x00010000, and the trailing
  // byte makes 0x00010005.
  EXPECT_EQ(DataChecksum_Compute(c, sizeof c), 0x80008000u * 2 + 5);  // wraps
  EXPECT_EQ(DataChecksum_Compute(nullptr, 0), 0u);
}

TEST(DataChecksums, CompareByPath) {
  // The list is shared by the whole process, so it is emptied before and after.
  DataChecksum_Clear();
  tDataChecksum r{};
  std::snprintf(r.path, sizeof r.path, "Data\\Tracks\\Oval\\info.ini");
  r.checksum = 77;
  DataChecksum_Add(r);
  EXPECT_EQ(DataChecksum_Compare(r), 0);
  // Altering r after the add must not alter the stored entry, or the comparison would still answer
  // 0.
  r.checksum = 78;
  EXPECT_EQ(DataChecksum_Compare(r), 1);
  std::snprintf(r.path, sizeof r.path, "elsewhere");
  EXPECT_EQ(DataChecksum_Compare(r), -1);
  EXPECT_EQ(DataChecksum_Check(), 1);
  DataChecksum_Clear();
}

}  // namespace
