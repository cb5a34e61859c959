// Banks: the tag-list encoding, the bank table, which banks are refused, and arbitrary bytes
// registered and played without harm.
#include <algorithm>
#include <memory>
#include <random>

#include "fuzz_harness.h"
#include "support.h"

namespace {

using bankwrite::Bytes;
using bankwrite::Zone;
using sound_test::Library;

// The returned patch points into `tags` rather than holding copies, so its block and table
// pointers may be read only while the caller's bytes live. A null result from ParsePatch means the
// list was refused; `ok` reports that, and `more` whether another patch follows.
snd::Patch Parse(const Bytes& tags, bool* more = nullptr, bool* ok = nullptr) {
  snd::Patch p;
  bool m = false;
  const uint8_t* end = snd::ParsePatch(tags.data(), tags.data(), tags.data() + tags.size(), &p, &m);
  if (more) *more = m;
  if (ok) *ok = end != nullptr;
  return p;
}

// A bank of one sample whose entry is the given tag bytes, followed by `tail`.
Bytes RawBank(const Bytes& tags, const Bytes& tail = {}) {
  // A 20-byte header with the size at bytes 8 to 11, then the one sample's entry at byte 20. The
  // tags start at byte 28, so data offsets in the tests must count these 28 bytes as well as the
  // tags.
  Bytes b{'B', 'N', 'K', 'l', 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), tags.begin(), tags.end());
  b.insert(b.end(), tail.begin(), tail.end());
  const auto size = static_cast<uint32_t>(b.size());
  // The size can be filled in only after both inserts. It is little-endian, unlike the tag values:
  // 342 bytes are stored as 0x56, 0x01, 0, 0.
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(size >> (8 * i));
  return b;
}

// An item is a tag, a length byte and that many value bytes, so an 0xFF inside a value does not
// end the list. The sign comes from the top bit of the first value byte: 80 00 00 in three bytes
// is -8388608, while 00 80 00 00 in four is +0x800000. Length 0 gives 0, and 0xFC and 0xFD stand
// alone without a length.
TEST(Tags, ValuesAreBigEndianAndShortOnesSignExtended) {
  const struct {
    Bytes tags;
    int fineTune;
  } cases[] = {
      {{16, 0, 0xFF}, 0},
      {{16, 1, 0xFF, 0xFF}, -1},
      {{16, 1, 0x7F, 0xFF}, 127},
      {{16, 2, 0x80, 0x00, 0xFF}, -32768},
      {{16, 2, 0x01, 0x02, 0xFF}, 258},
      {{16, 3, 0x80, 0x00, 0x00, 0xFF}, -8388608},
      {{16, 4, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF}, -2},
      {{16, 4, 0x00, 0x80, 0x00, 0x00, 0xFF}, 0x800000},
      {{0xFC, 0xFC, 0xFD, 16, 1, 5, 0xFC, 0xFF}, 5},
  };
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(Parse(c.tags, nullptr, &ok).fineTune, c.fineTune);
    EXPECT_TRUE(ok);
  }
}

TEST(Tags, LongLengthsDataInPlaceAndPatchEnds) {
  // A length byte of 0xFF announces a four-byte big-endian length, here 00 00 01 00 = 256. The
  // data therefore starts at index 1 + 1 + 4 = 6. The closing 0xFE ends this patch but promises
  // another, where 0xFF would end the list.
  Bytes tags{20, 0xFF, 0x00, 0x00, 0x01, 0x00};
  tags.resize(tags.size() + 256, 0x33);
  tags.insert(tags.end(), {152, 3, 1, 2, 3, 0xFE});
  bool more = false, ok = false;
  const snd::Patch p = Parse(tags, &more, &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(more);
  ASSERT_EQ(p.blockCount, 1);
  EXPECT_EQ(p.blocks[0].bytes, 256u);
  EXPECT_EQ(p.blocks[0].data, tags.data() + 6);
  EXPECT_EQ(p.stretch[0].bytes, 3u);

  // Filler only, then the end: one zone with every default.
  const snd::Patch d = Parse({0xFC, 0xFC, 0xFC, 0xFF}, &more, &ok);
  // The braced bytes are gone once Parse returns, so only plain values of `d` may be looked at
  // from here on, not its pointers.
  ASSERT_TRUE(ok);
  EXPECT_FALSE(more);
  EXPECT_EQ(d.velocityHigh, 127);
  EXPECT_EQ(d.rootKey, 60);
  EXPECT_EQ(d.codec, 10);
  EXPECT_EQ(d.rate, 22050);
  EXPECT_EQ(d.loopEnd, -1);
  EXPECT_EQ(d.envelopeStart, 127);
}

TEST(Tags, TablesLieAtTheirOffsetFromTheValueAndInsideTheBytes) {
  // Tag 18's 1-byte value 6 is counted from the value's own byte.
  Bytes tags{18, 1, 6, 0xFF};
  tags.resize(tags.size() + 200, 9);
  bool ok = false;
  const snd::Patch p = Parse(tags, nullptr, &ok);
  ASSERT_TRUE(ok);
  // The value byte is at index 2, so the table starts at 2 + 6 = 8, behind the end tag. The list
  // gives no size for it: this table has a fixed 128 bytes, which the 200 added bytes cover.
  EXPECT_EQ(p.volumeCurve.data, tags.data() + 2 + 6);
  EXPECT_EQ(p.volumeCurve.bytes, 128u);

  const Bytes refused[] = {
      {18, 1, 0x7F, 0xFF},                   // outside the bytes
      {18, 1, 0x80, 0xFF},                   // before them
      {18, 1, 2, 0xFF, 1, 2, 3},             // 128 bytes do not fit
      {9, 1, 3, 25, 1, 2, 0xFF, 0, 0, 0, 0}, // three segments need 24 bytes
      {30, 1, 50, 29, 1, 2, 0xFF, 1, 2},     // a tremolo period longer than its table
      {16, 5, 1, 2},                         // the value runs past the end
      {16, 0xFF, 0, 0, 0x10, 0, 0xFF},       // a long length past the end
      {16, 1, 3},                            // no end
  };
  for (const Bytes& r : refused) {
    // Passing `&ok` overwrites it on each call, so a result left from the previous list cannot
    // pass for this one.
    Parse(r, nullptr, &ok);
    EXPECT_FALSE(ok);
  }
}

// The bank has two entries, the second one empty. Asking whether an empty or out-of-range sample
// exists gives a plain 0, but playing one is an error, as is either call on an unused bank index.
TEST(Banks, TheTableOfBanks) {
  Library lib;
  const Bytes bank = bankwrite::WriteBank({bankwrite::Sample{{sound_test::ToneZone(sound_test::Constant(100, 5.0f))}},
                                           std::nullopt});
  int index = -1;
  ASSERT_EQ(SND_bankadd(&index, bank.data(), static_cast<uint32_t>(bank.size())), 8);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(SND_banksize(index), static_cast<int>(bank.size()));
  EXPECT_EQ(SND_bankhassample(index, 0), 1);
  EXPECT_EQ(SND_bankhassample(index, 1), 0);
  EXPECT_EQ(SND_bankhassample(index, 2), 0);
  EXPECT_EQ(SND_bankhassample(5, 0), kSndBadHandle);
  SndParams p;
  SND_initparams(&p);
  EXPECT_EQ(SND_playsample(index, 1, &p), kSndBadHandle);
  EXPECT_EQ(SND_playsample(index, -1, &p), kSndBadHandle);
  EXPECT_EQ(SND_playsample(index, 9, &p), kSndBadHandle);
  EXPECT_EQ(SND_playsample(7, 0, &p), kSndBadHandle);

  // Relocated, it plays from the new copy; the old one may go.
  std::vector<uint8_t> moved(bank.size());
  {
    // `moved` is declared outside this block and starts as zeros that the test never fills, so the
    // relocation itself has to copy the bank there. Overwriting `old` afterwards would expose a
    // pointer still aimed at it.
    Bytes old = bank;
    int other = -1;
    ASSERT_EQ(SND_bankadd(&other, old.data(), static_cast<uint32_t>(old.size())), 8);
    EXPECT_EQ(SND_bankrelocate(moved.data(), other), 0);
    std::fill(old.begin(), old.end(), 0xEE);
    EXPECT_GE(SND_playsample(other, 0, &p), 0);
    // This frees slot 1 again, which the loop below relies on when it expects the indices 1 to 15
    // in order.
    EXPECT_EQ(SND_bankremove(other), 0);
    EXPECT_EQ(SND_bankremove(other), kSndBadHandle);
  }

  for (int i = 1; i < 16; ++i) {
    int n = -1;
    ASSERT_EQ(SND_bankadd(&n, bank.data(), static_cast<uint32_t>(bank.size())), 8);
    EXPECT_EQ(n, i);
  }
  // 99 is a marker: a refused bank must leave the caller's index untouched.
  int full = 99;
  EXPECT_EQ(SND_bankadd(&full, bank.data(), static_cast<uint32_t>(bank.size())), kSndNoSlot);
  EXPECT_EQ(full, 99);
  const int h = SND_playsample(3, 0, &p);
  // Index -1 removes all banks at once and ends the voices playing from them, so `h` is done
  // without any rendering.
  EXPECT_EQ(SND_bankremove(-1), 0);
  EXPECT_EQ(SND_isdone(h), 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(SND_banksize(i), kSndBadHandle);
  EXPECT_EQ(SND_bankremove(16), kSndBadHandle);
}

// A zone made of defaults has no data of its own. Playing it still yields a valid handle, and the
// voice ends silently within the 300 frames.
TEST(Banks, AFillerOnlyZonePlaysNothingAndEnds) {
  Library lib;
  const Bytes bank = RawBank({0xFC, 0xFC, 0xFF});
  int index = -1;
  ASSERT_EQ(SND_bankadd(&index, bank.data(), static_cast<uint32_t>(bank.size())), 8);
  SndParams p;
  SND_initparams(&p);
  const int h = SND_playsample(index, 0, &p);
  ASSERT_GE(h, 0);
  const auto out = sound_test::Render(300);
  EXPECT_EQ(sound_test::Rms(out), 0.0);
  EXPECT_EQ(SND_isdone(h), 1);
}

TEST(Banks, BanksThatDoNotHoldTogetherAreRefused) {
  Library lib;
  const Bytes data(300, 1);
  // Writes codec 8, the length and the data offset, leaving out the end tag so that a case can
  // append more tags. The length is a two-byte signed value, so -5 becomes FF FB and reads back as
  // -5.
  auto pcm = [](int32_t length, uint32_t offset) {
    return Bytes{160, 1, 8, 133, 2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 136, 4, 0, 0,
                 static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)};
  };
  auto with = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A bank that holds: 100 16-bit samples from offset 60.
  const Bytes good = RawBank(with(pcm(100, 60), {0xFF}), data);
  int index = -1;
  ASSERT_EQ(SND_bankadd(&index, good.data(), static_cast<uint32_t>(good.size())), 8);
  SND_bankremove(index);

  // Each bank has about one thing wrong with it. The good one is 28 + 14 + 300 = 342 bytes, and
  // its samples end at 60 + 200 = 260. Offset 180 would end at 380, and 200 samples at 460. For
  // ADPCM, 100 samples take four 15-byte groups, 60 bytes, but only 28 of the 88 lie after offset
  // 60.
  std::vector<std::pair<const char*, Bytes>> bad = {
      {"data past the end", RawBank(with(pcm(100, 180), {0xFF}), data)},
      {"length past the data", RawBank(with(pcm(200, 60), {0xFF}), data)},
      {"five channels", RawBank(with(pcm(10, 60), {130, 1, 5, 0xFF}), data)},
      {"loop start after its end", RawBank(with(pcm(10, 60), {134, 1, 8, 135, 1, 4, 0xFF}), data)},
      {"loop end past the data", RawBank(with(pcm(10, 60), {134, 1, 0, 135, 2, 1, 0, 0xFF}), data)},
      {"negative length", RawBank(with(pcm(-5, 60), {0xFF}), data)},
      {"a list without its end", RawBank(pcm(10, 30))},
      {"a table outside", RawBank(with(pcm(10, 60), {23, 2, 0x70, 0, 0xFF}), data)},
      {"ADPCM past the end", RawBank({160, 1, 10, 133, 1, 100, 136, 1, 60, 0xFF}, Bytes(50, 0))},
  };
  Bytes sizeless = good;
  sizeless[8] = 10;  // stated smaller than the header and its offsets
  sizeless[9] = 0;
  bad.push_back({"a size smaller than its header", sizeless});
  Bytes entry = good;
  entry[20] = 0xFF;  // the sample entry lies past the stated size
  entry[21] = 0x01;
  bad.push_back({"an entry outside", entry});
  for (const auto& [what, bank] : bad) {
    int n = -1;
    EXPECT_EQ(SND_bankadd(&n, bank.data(), static_cast<uint32_t>(bank.size())), kSndFailed) << what;
    EXPECT_EQ(n, -1) << what;
  }
  // A bank file cut short keeps the header of the whole: its stated size runs past the buffer,
  // which the library must not read beyond (each cut copied to a block of exactly its size).
  for (const size_t cut : {good.size() / 2, good.size() - 1, size_t{19}, size_t{0}}) {
    const std::unique_ptr<uint8_t[]> half(new uint8_t[cut + 1]);
    std::copy(good.begin(), good.begin() + static_cast<long>(cut), half.get());
    int n = -1;
    EXPECT_EQ(SND_bankadd(&n, half.get(), static_cast<uint32_t>(cut)), kSndFailed) << cut;
    EXPECT_EQ(n, -1) << cut;
  }
  // Nothing refused took a slot.
  ASSERT_EQ(SND_bankadd(&index, good.data(), static_cast<uint32_t>(good.size())), 8);
  EXPECT_EQ(index, 0);
}

// A bank with most of what a bank can hold: codecs, loops, stereo, tables, zones.
Bytes RichBank() {
  using namespace bankwrite;
  std::vector<std::optional<Sample>> samples;
  const std::vector<float> tone = Sine(440, 22050, 3000, 9000);
  for (int codec : {kPcm16, kPcm8, kAdpcm}) {
    Zone z = sound_test::ToneZone(tone, codec);
    // The loop end is the last sample played, so 2999 is the highest one a tone of 3000 samples
    // allows.
    z.tags.Value(134, 100).Value(135, 2999).Value(13, 20).Value(17, 50);
    z.tables.push_back({29, Bytes(8, 100)});
    // The period may equal the 8-byte table above but not exceed it, or the bank would be refused.
    z.tags.Value(30, 8);
    samples.push_back(Sample{{z}});
  }
  Zone stereo = sound_test::ToneZone(tone, kAdpcm);
  stereo.channels = 2;
  // Each channel has its own data block, so a second one has to go with `channels = 2`.
  stereo.data.push_back(EncodeAdpcm(tone));
  stereo.tags.Value(10, 2).Value(157, 0x1000);
  stereo.tables.push_back({23, Bytes(128, 70)});
  stereo.tables.push_back({18, Bytes(128, 100)});
  Bytes env;
  for (int32_t v : {10, 127, -1, 60})
    for (int i = 0; i < 4; ++i) env.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  stereo.tables.push_back({25, env});
  // Two segments of 8 bytes match the 16 bytes written to `env`; a higher count would need a
  // longer table.
  stereo.tags.Value(9, 2);
  Zone speech;
  speech.data.push_back(Bytes(400, 0x5A));
  speech.tags.Value(160, kSpeech).Value(133, 2000);
  Zone stretched = sound_test::ToneZone(tone);
  stretched.tags.Data(152, Bytes{0, 40, 0, 0, 11, 184, 10, 20, 30, 5, 60, 70, 0, 9});
  stretched.tags.Value(1, 0).Value(2, 100);
  samples.push_back(Sample{{stereo}});
  samples.push_back(Sample{{speech, stretched}});
  samples.push_back(std::nullopt);
  return WriteBank(samples);
}

TEST(Banks, RichBankPlaysAndRegistersOnce) {
  Library lib;
  const Bytes bank = RichBank();
  EXPECT_EQ(fuzz::Bank(bank.data(), bank.size()), 8);
}

TEST(Banks, MangledAndTruncatedBanksAreRefusedOrPlayedSafely) {
  Library lib;
  const Bytes bank = RichBank();
  // The fixed seed and plain remainders repeat the same damage on each run, so a failure can be
  // reproduced.
  std::mt19937 rng(31);
  int refused = 0, played = 0;
  for (int i = 0; i < 400; ++i) {
    Bytes b = bank;
    const int flips = 1 + static_cast<int>(rng() % 6);
    // The mask runs from 1 to 255, never 0, so a flip really changes its byte.
    for (int f = 0; f < flips; ++f) b[rng() % b.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    // Every fourth bank is also cut, to at least the 20 header bytes and at most one byte less
    // than the whole.
    if (i % 4 == 0) b.resize(20 + rng() % (b.size() - 20));
    (fuzz::Bank(b.data(), b.size()) < 0 ? refused : played)++;
  }
  // Both outcomes must occur, or the loop would have exercised just one of the two paths.
  EXPECT_GT(refused, 0);
  EXPECT_GT(played, 0);
}

}  // namespace
