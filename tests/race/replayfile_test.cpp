// The replay file's coder and the last race's file as a race without recorded motion leaves it.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include <unistd.h>

#include "race/interim.h"
#include "race/replayfile.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "support/tempenv.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The buffer allows one count byte per 126 input bytes plus two more, and the length Replay_Encode
// returns then trims it. Both {7, 8} (2 + 0 + 2 = 4) and the 200 distinct bytes (200 + 1 + 2 =
// 203) fill it to the last byte, so a smaller bound would overflow.
Bytes Encode(const Bytes& in) {
  Bytes out(in.size() + in.size() / 126 + 2);
  out.resize(static_cast<size_t>(Replay_Encode(in.data(), static_cast<int>(in.size()), out.data())));
  return out;
}

// The values wrap after 255, so the bytes differ from one another only while n is at most 256.
Bytes Distinct(int n) {
  Bytes b(static_cast<size_t>(n));
  std::iota(b.begin(), b.end(), uint8_t{0});
  return b;
}

// Each input's code as the format gives it, and its decoding back.
TEST(ReplayCoder, CodesRunsAndLiteralsAsTheFormatSays) {
  // A literal's count byte is its length negated in eight bits: 126 becomes 0x82 and 73 becomes
  // 0xB7.
  auto literal = [](const Bytes& from, int at, int n) {
    Bytes b{static_cast<uint8_t>(-n)};
    b.insert(b.end(), from.begin() + at, from.begin() + at + n);
    return b;
  };
  const Bytes d200 = Distinct(200);
  Bytes d200code = literal(d200, 0, 126);
  const Bytes second = literal(d200, 126, 73);
  d200code.insert(d200code.end(), second.begin(), second.end());
  // The two literals cover 126 + 73 = 199 bytes; the last byte is coded as a literal of its own,
  // as the 8 is in {7, 8}.
  d200code.insert(d200code.end(), {0xFF, d200[199]});
  const struct {
    const char* name;
    Bytes in, code;
  } cases[] = {
      {"one byte", {7}, {0xFF, 7}},
      {"two equal", {7, 7}, {0x02, 7}},
      {"two different", {7, 8}, {0xFF, 7, 0xFF, 8}},
      {"127 equal", Bytes(127, 5), {0x7F, 5}},
      {"128 equal", Bytes(128, 5), {0x7F, 5, 0xFF, 5}},
      {"200 distinct", d200, d200code},
      {"32 zeros", Bytes(32, 0), {0x20, 0}},
      {"a literal stops before a repeat", {1, 2, 3, 3, 3}, {0xFE, 1, 2, 0x03, 3}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.in), c.code);
    Bytes back(c.in.size());
    // Starting at -1 lets the empty case show that the decoder stores the count of 0 itself.
    int consumed = -1;
    EXPECT_EQ(Replay_Decode(c.code.data(), static_cast<int>(c.code.size()), back.data(), static_cast<int>(back.size()),
                            &consumed),
              static_cast<int>(c.in.size()));
    EXPECT_EQ(consumed, static_cast<int>(c.code.size()));
    EXPECT_EQ(back, c.in);
  }
}

// The decoder stops at whichever end comes first: codes that ask for more than either holds are cut.
TEST(ReplayCoder, DecodingIsBoundedByTheCodesAndTheOutput) {
  const Bytes longRun = {0x7F, 9};
  // The 0xEE filler shows that the six bytes past the output limit of 4 stay untouched.
  Bytes out(10, 0xEE);
  EXPECT_EQ(Replay_Decode(longRun.data(), 2, out.data(), 4), 4);
  EXPECT_EQ(out, (Bytes{9, 9, 9, 9, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  // A literal of 5 with only 2 bytes left, and a run without its byte.
  const Bytes shortLiteral = {0xFB, 1, 2};
  int consumed = 0;
  // 0xFB is -5, but two bytes follow it: both are copied, and consumed counts them together with
  // the count byte.
  EXPECT_EQ(Replay_Decode(shortLiteral.data(), 3, out.data(), 10, &consumed), 2);
  EXPECT_EQ(consumed, 3);
  const Bytes runWithoutByte = {0x05};
  EXPECT_EQ(Replay_Decode(runWithoutByte.data(), 1, out.data(), 10), 0);
  // Zero codes are skipped.
  const Bytes zeros = {0, 0, 0x02, 4};
  EXPECT_EQ(Replay_Decode(zeros.data(), 4, out.data(), 2), 2);
  EXPECT_EQ(out[0], 4);
}

class LastRaceFile : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return env_.dir() + "/" + name; }
  testsupport::TempEnv env_;
};

TEST_F(LastRaceFile, HoldsTheHeaderAndTheSetUpBlockAndReadsBack) {
  Bytes setup(kRaceSetupSize);
  // This mixes zero runs with single values for the coder: bytes 1 to 6 are 0, byte 7 is 7, bytes
  // 8 to 13 are 0 again.
  for (size_t i = 0; i < setup.size(); ++i) setup[i] = static_cast<uint8_t>(i % 7 == 0 ? i : 0);
  ASSERT_TRUE(Replay_WriteSetupOnly(Path("r.rpm").c_str(), setup.data(), kRaceSetupSize));
  tReplayHeader header{};
  Bytes back(kRaceSetupSize);
  ASSERT_TRUE(Replay_ReadSetup(Path("r.rpm").c_str(), &header, back.data(), kRaceSetupSize));
  EXPECT_EQ(back, setup);
  EXPECT_EQ(header.kind, 1);
  EXPECT_EQ(header.version, 11);
  EXPECT_EQ(header.headerSize, 1188);
  EXPECT_EQ(header.chunkCount, 0);
  EXPECT_EQ(header.dataSize, 0);
  // The offset counts from the end of the header: at 0 the block starts at byte 1188, which the
  // file length below bears out.
  EXPECT_EQ(header.setupOffset, 0);
  EXPECT_EQ(header.partsSize[0], 0);
  // The file is the header and the code, nothing else.
  std::FILE* f = std::fopen(Path("r.rpm").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(std::ftell(f), 1188 + header.setupSize);
  std::fclose(f);
}

// A file whose header is not the format's, or whose set-up block lies past its end, is refused.
TEST_F(LastRaceFile, ABadHeaderOrACutFileIsRefused) {
  Bytes setup(kRaceSetupSize, 3);
  const std::string path = Path("r.rpm");
  Bytes back(kRaceSetupSize);
  tReplayHeader header{};
  const struct {
    const char* name;
    // Byte offset of a 16-bit header field: kind at 0, version at 2, header size at 4. The values
    // written there undamaged are 1, 11 and 1188.
    long at;
    int16_t value;
  } damage[] = {{"header size", 4, 1187}, {"version of kind 1", 2, 6}, {"kind 6 with version 11", 0, 6}};
  for (const auto& d : damage) {
    SCOPED_TRACE(d.name);
    // Writing the file afresh undoes the previous damage, so a refusal comes from one changed
    // field.
    ASSERT_TRUE(Replay_WriteSetupOnly(path.c_str(), setup.data(), kRaceSetupSize));
    std::FILE* f = std::fopen(path.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    std::fseek(f, d.at, SEEK_SET);
    std::fwrite(&d.value, 2, 1, f);
    std::fclose(f);
    EXPECT_FALSE(Replay_ReadSetup(path.c_str(), &header, back.data(), kRaceSetupSize));
  }
  ASSERT_TRUE(Replay_WriteSetupOnly(path.c_str(), setup.data(), kRaceSetupSize));
  // 1189 bytes keep the whole header and one byte of the code, so it is the set-up block's stated
  // size that runs past the end.
  ASSERT_EQ(::truncate(path.c_str(), 1188 + 1), 0);
  EXPECT_FALSE(Replay_ReadSetup(path.c_str(), &header, back.data(), kRaceSetupSize));
  EXPECT_FALSE(Replay_ReadSetup(Path("none.rpm").c_str(), &header, back.data(), kRaceSetupSize));
}

}  // namespace
