// Streams: items from memory, files and a reader the caller owns; the header rules (same header
// goes on, a new format waits for the voice to drain); pre-buffering; item accounting; chunks that
// do not hold together; arbitrary bytes as a stream.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "fuzz_harness.h"
#include "platform/streamreader.h"
#include "speechbits.h"
#include "support.h"

namespace {

using bankwrite::Bytes;
using bankwrite::Tags;
using sound_test::Library;

// The queue limit test leans on this: one item playing and three more fill the slot, and the next
// is refused.
constexpr int kItems = 4;
constexpr int kBlocks = 32;

// One open stream in memory the test owns. Declare it after Library: locals go in reverse order,
// so the stream is closed while the library is still up.
struct Slot {
  std::vector<uint8_t> memory;
  // Negative means nothing to close. A test that closes the stream itself sets this back to -1, or
  // the destructor would close it again.
  int number = -1;
  explicit Slot(const SndParams* params = nullptr) : memory(SND_streamsize(kItems, kBlocks) + 0x10000) {
    number = SND_streamopen(params, kItems, kBlocks, memory.data(), static_cast<uint32_t>(memory.size()));
  }
  ~Slot() {
    if (number >= 0) SND_streamclose(number);
  }
  // The item travels as a bare address with no length, so its own chunks have to say where it
  // ends.
  int Queue(const Bytes& item, int prebuffer = 0) {
    return SND_streamqueue(number, prebuffer, nullptr, reinterpret_cast<intptr_t>(item.data()), kSndItemMemory);
  }
  int Voice() const { return snd::GetDecoderChannel(number)->voice; }
};

// The tests read state 0 as waiting, 2 as playing and 3 as gone. A failed query is recorded but
// does not stop the caller.
SndItemInfo Info(int item) {
  SndItemInfo i{};
  EXPECT_EQ(SND_streamiteminfo(item, &i), 0);
  return i;
}

// Services and renders until `done` or ten seconds; the output, right channel.
template <typename F>
std::vector<int16_t> PlayUntil(F done, int most = 200000) {
  // `done` is asked before each round, so a condition already met renders nothing. Rounds are 256
  // frames: a limit of 20000 ends after 79 of them, at 20224 samples. Running into the limit or
  // the clock is not reported, so a caller that cares has to check the state again.
  std::vector<int16_t> right;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && static_cast<int>(right.size()) < most && std::chrono::steady_clock::now() < until) {
    SND_service();
    const auto out = sound_test::Render(256);
    const auto side = sound_test::Side(out, 1);
    right.insert(right.end(), side.begin(), side.end());
    std::this_thread::yield();
  }
  return right;
}

// A constant level away from zero turns any gap into a run of zero samples that a test can find or
// count.
Bytes ConstantItem(float value, int samples, int rate = 22050, int codec = bankwrite::kPcm16) {
  return bankwrite::WriteStream({sound_test::Constant(samples, value)}, codec, rate, 1000);
}

// 11025 samples at 22050 Hz last 500 ms, which position and remaining time have to add up to at
// each look. The slot forgets an item that has ended, but the item's handle still answers.
TEST(Streams, AnItemPlaysAndIsGone) {
  Library lib;
  Slot s;
  ASSERT_GE(s.number, 0);
  const std::vector<float> tone = bankwrite::Sine(500, 22050, 11025, 9000);
  const Bytes item = bankwrite::WriteStream({tone, tone}, bankwrite::kAdpcm, 22050, 28 * 40);
  const int h = s.Queue(item);
  ASSERT_GE(h, 0);
  EXPECT_EQ(h & 0xFF, s.number);
  EXPECT_EQ(Info(h).state, 0);
  SndStreamInfo si{};
  ASSERT_EQ(SND_streaminfo(s.number, &si), 0);
  EXPECT_EQ(si.items, 1);
  EXPECT_EQ(si.first, h);
  bool sawPlaying = false;
  int lastPosition = -1;
  const auto out = PlayUntil([&] {
    const SndItemInfo i = Info(h);
    if (i.state == 2) {
      sawPlaying = true;
      EXPECT_GE(i.positionms, lastPosition);
      lastPosition = i.positionms;
      EXPECT_NEAR(i.positionms + i.leftms, 500, 2);
    }
    return i.state == 3;
  });
  EXPECT_TRUE(sawPlaying);
  EXPECT_EQ(Info(h).state, 3);
  EXPECT_GT(sound_test::Rms(out), 2000.0);
  ASSERT_EQ(SND_streaminfo(s.number, &si), 0);
  EXPECT_EQ(si.items, 0);
  EXPECT_EQ(si.first, -1);
}

// Items a and b share a format and must run through one voice; c halves the rate, so it has to
// wait and start on another voice.
TEST(Streams, TheSameHeaderGoesOnWithoutAGapAndANewRateWaits) {
  Library lib;
  Slot s;
  const Bytes a = ConstantItem(6000.0f, 5000), b = ConstantItem(6000.0f, 5000), c = ConstantItem(6000.0f, 5000, 11025);
  const int ha = s.Queue(a), hb = s.Queue(b), hc = s.Queue(c);
  int first = -1;
  const auto out = PlayUntil([&] {
    if (first < 0) first = s.Voice();
    // Between the end of a and the end of b, the voice must still be the one a began on.
    if (Info(ha).state == 3 && Info(hb).state != 3) {
      EXPECT_EQ(s.Voice(), first);
    }
    return Info(hb).state == 3;
  });
  // From the first sound to the end of the second item, no silence.
  size_t start = 0;
  while (start < out.size() && out[start] == 0) ++start;
  ASSERT_LT(start + 9000, out.size());
  for (size_t i = start; i < start + 9900; ++i) ASSERT_NE(out[i], 0) << i - start;
  // The third item's rate needs a new voice once the old one has drained.
  PlayUntil([&] { return Info(hc).state == 2; });
  EXPECT_NE(s.Voice(), first);
  // VoiceOf hands out a pointer into the library's own voices, so the lock is held while it is
  // read.
  SND_lock();
  EXPECT_EQ(snd::VoiceOf(s.Voice())->sourceRate, 11025);
  SND_unlock();
}

// Three waits: -1 is expected to hold the item for as long as the test renders, 0 starts it
// without waiting, and 100 starts it once enough is buffered.
TEST(Streams, PrebufferingHoldsAndZeroStartsAtOnce) {
  Library lib;
  Slot s;
  const Bytes item = ConstantItem(5000.0f, 20000);
  const int held = s.Queue(item, -1);
  const auto out = PlayUntil([] { return false; }, 20000);
  EXPECT_EQ(sound_test::Rms(out), 0.0);
  EXPECT_EQ(Info(held).state, 0);
  EXPECT_EQ(SND_streamstop(s.number), 0);
  EXPECT_EQ(Info(held).state, 3);
  const int now = s.Queue(item, 0);
  PlayUntil([&] { return Info(now).state == 2; });
  EXPECT_EQ(Info(now).state, 2);
  // A wait that the buffered data covers starts too.
  SND_streamstop(s.number);
  const int waits = s.Queue(item, 100);
  PlayUntil([&] { return Info(waits).state == 2; });
  EXPECT_EQ(Info(waits).state, 2);
}

// The stream knows its level before any voice exists: the opening parameters' 90 is read back at
// once, and again after the voice has started.
TEST(Streams, LevelsQueueLimitsAndHandles) {
  SndParams p;
  SND_initparams(&p);
  p.level = 90;
  Library lib;
  Slot s(&p);
  EXPECT_EQ(SND_streamgetlevel(s.number), 90);
  const Bytes item = ConstantItem(5000.0f, 40000);
  const int h = s.Queue(item);
  PlayUntil([&] { return s.Voice() >= 0; });
  EXPECT_EQ(SND_streamgetlevel(s.number), 90);
  EXPECT_EQ(SND_streamsetlevel(s.number, 40), 0);
  EXPECT_EQ(SND_streamgetlevel(s.number), 40);
  EXPECT_EQ(SND_streamfade(s.number, 100, 0), 0);
  // 220 x 12 = 2640 samples, about 120 ms at 22050 Hz, so the fade is expected to be over.
  PlayUntil([] { return false; }, 22050 / 100 * 12);
  EXPECT_EQ(SND_streamgetlevel(s.number), 0);
  // The first item, 40000 samples long, is still in the queue, so three more make four and the
  // next is refused.
  for (int i = 1; i < kItems; ++i) EXPECT_GE(s.Queue(item), 0);
  EXPECT_EQ(s.Queue(item), kSndQueueFull);
  // The handle must be turned down before the item is touched, as 1 is no readable address.
  EXPECT_EQ(SND_streamqueue(31, 0, nullptr, 1, kSndItemMemory), kSndBadHandle);
  SndItemInfo i;
  EXPECT_EQ(SND_streamiteminfo(h + 30, &i), kSndBadHandle);
  EXPECT_EQ(SND_streamclose(s.number), 0);
  EXPECT_EQ(SND_streamclose(s.number), kSndBadHandle);
  s.number = -1;
}

TEST(Streams, FromAFileAndFromTheCallersReader) {
  Library lib;
  const Bytes item = ConstantItem(7000.0f, 8000);
  const auto path = std::filesystem::temp_directory_path() / ("caldrevo_stream_" + std::to_string(getpid()) + ".asf");
  ASSERT_TRUE(bankwrite::WriteFile(path.string(), item));
  {
    // Its own scope closes the stream before the file is removed below.
    Slot s;
    const int h = SND_streamqueuefile(s.number, 0, path.string().c_str(), 0);
    ASSERT_GE(h, 0);
    auto out = PlayUntil([&] { return Info(h).state == 3; });
    // The file arrives on the reader's own thread: the silence before it is not the sound's.
    out.erase(out.begin(), std::find_if(out.begin(), out.end(), [](auto v) { return v != 0; }));
    EXPECT_GT(sound_test::Rms(out), 2000.0);
  }
  std::filesystem::remove(path);

  // A reader of the caller's with the sound's chunks on its second channel (as a movie's).
  std::vector<uint8_t> reader(STRM_memsize(4, 2, 2) + 0x10000);
  StrmChannel* one = STRM_create(4, 2, 2, reader.data(), reader.size());
  ASSERT_NE(one, nullptr);
  // The mask leaves the low two bytes of a chunk's id, S then C; chunks that match go to channel
  // 2, the one the stream is opened on.
  STRM_setfilter(one, 1, 0xFFFF, 'S' | ('C' << 8), 2);
  std::vector<uint8_t> memory(SND_streamchannelsize(2, 16));
  const int stream = SND_streamopenchannel(STRM_getchannel(one, 2), nullptr, 2, 16, memory.data(),
                                           static_cast<uint32_t>(memory.size()));
  ASSERT_GE(stream, 0);
  const uint32_t request = STRM_openmemory(one, item.data(), 0, bankwrite::Id("SCEl"));
  const int h = SND_streamqueuechannel(stream, 0, request);
  const auto out = PlayUntil([&] { return Info(h).state == 3; });
  EXPECT_GT(sound_test::Rms(out), 2000.0);
  // The stream goes before the reader it takes its chunks from.
  EXPECT_EQ(SND_streamclose(stream), 0);
  STRM_close(one);
}

// Each block is one flag byte and then the frames' bits. The second has flag 0 and no header, so
// it depends on what the decoder kept from the first.
TEST(Streams, SpeechBlocksStartWithAHeaderOrGoOn) {
  Library lib;
  Slot s;
  // Two blocks of two frames of unvoiced excitation; the first starts with the stream header.
  auto frames = [](bool header) {
    speechbits::BitWriter w;
    if (header) speechbits::Header(w, 0, 15, 0);
    speechbits::UnvoicedFrames(w, 2, 10);
    Bytes bits = w.Done();
    bits.insert(bits.begin(), static_cast<uint8_t>(header ? 1 : 0));
    return bits;
  };
  Tags tags;
  tags.Value(130, 1).Value(132, 22050).Value(133, 4 * 432).Value(160, 4);
  Bytes item = bankwrite::ChunkBytes(bankwrite::HeaderChunk(tags));
  for (bool header : {true, false}) {
    const Bytes c = bankwrite::ChunkBytes(bankwrite::DataChunk(2 * 432, {frames(header)}));
    item.insert(item.end(), c.begin(), c.end());
  }
  const Bytes end = bankwrite::ChunkBytes(bankwrite::EndChunk());
  item.insert(item.end(), end.begin(), end.end());
  const int h = s.Queue(item);
  const auto out = PlayUntil([&] { return Info(h).state == 3; });
  size_t start = 0;
  while (start < out.size() && out[start] == 0) ++start;
  ASSERT_LT(start + 4 * 432, out.size());
  // Every frame plays: the second block continues the decoder.
  for (int f = 0; f < 4; ++f) EXPECT_GT(sound_test::Rms(out, start + 432 * f + 10, start + 432 * f + 400), 100.0) << f;
}

// Bad chunks sit between two good ones of 1000 samples. A bad chunk that played would push the
// count of non-zero samples past 2000; giving up at the first bad one would leave about 1000.
TEST(Streams, ChunksThatDoNotHoldTogetherAreDropped) {
  Library lib;
  Slot s;
  Tags tags;
  tags.Value(130, 1).Value(132, 22050).Value(133, 3000).Value(160, bankwrite::kPcm16);
  const Bytes good = bankwrite::EncodePcm16(sound_test::Constant(1000, 4000.0f));
  Bytes item = bankwrite::ChunkBytes(bankwrite::HeaderChunk(tags));
  auto add = [&](const Bytes& chunk) { item.insert(item.end(), chunk.begin(), chunk.end()); };
  add(bankwrite::ChunkBytes(bankwrite::DataChunk(1000, {good})));
  Bytes farOffset = bankwrite::ChunkBytes(bankwrite::DataChunk(1000, {good}));
  farOffset[12] = 0x40;  // the channel's offset points past the chunk
  add(farOffset);
  add(bankwrite::ChunkBytes(bankwrite::DataChunk(5000, {good})));  // more samples than bytes
  Bytes cut = bankwrite::ChunkBytes(bankwrite::DataChunk(1000, {good}));
  // Bytes 4 and 5 are the chunk's size, low byte first. The bytes are cut to the same 13, so the
  // next chunk still starts where the size says.
  cut[4] = 13;  // a chunk too short for its offset list
  cut[5] = 0;
  cut.resize(13);
  add(cut);
  Tags five = tags;
  five.Value(130, 5);
  add(bankwrite::ChunkBytes(bankwrite::HeaderChunk(five)));  // five channels: dropped
  // Follows the refused header on purpose: it must still play in the format of the first one.
  add(bankwrite::ChunkBytes(bankwrite::DataChunk(1000, {good})));
  add(bankwrite::ChunkBytes(bankwrite::EndChunk()));
  const int h = s.Queue(item);
  const auto out = PlayUntil([&] { return Info(h).state == 3; });
  size_t start = 0;
  while (start < out.size() && out[start] == 0) ++start;
  size_t loud = 0;
  for (int16_t v : out) loud += v != 0;
  // The two good data chunks play; nothing else does.
  EXPECT_NEAR(static_cast<double>(loud), 2000.0, 40.0);
}

// The count chunk stands before the data, and 481 samples fewer than the header's 2304 are
// expected: 1823 x 1000 / 22050 gives 82 ms. The blocks carry no bytes, so the output has to be
// silence.
TEST(Streams, CountChunksShortenAFirstBlockOfCodec15) {
  Library lib;
  Slot s;
  Tags tags;
  tags.Value(130, 1).Value(132, 22050).Value(133, 2304).Value(160, 15);
  Bytes item = bankwrite::ChunkBytes(bankwrite::HeaderChunk(tags));
  for (const auto& c : {bankwrite::CountChunk(1152), bankwrite::DataChunk(1152, {Bytes{}}),
                        bankwrite::DataChunk(1152, {Bytes{}}), bankwrite::EndChunk()}) {
    const Bytes b = bankwrite::ChunkBytes(c);
    item.insert(item.end(), b.begin(), b.end());
  }
  const int h = s.Queue(item);
  PlayUntil([&] { return Info(h).state >= 1; });
  EXPECT_NEAR(Info(h).leftms + Info(h).positionms, (2304 - 481) * 1000 / 22050, 1);
  const auto out = PlayUntil([&] { return Info(h).state == 3; });
  EXPECT_EQ(sound_test::Rms(out), 0.0);
}

TEST(Streams, MangledStreamsAreDroppedOrPlayedSafely) {
  Library lib;
  const std::vector<float> tone = bankwrite::Sine(700, 22050, 3000, 9000);
  Tags extra;
  extra.Data(152, Bytes{0, 30, 0, 0, 11, 184, 5, 9, 30, 2, 0, 0});
  const Bytes items[] = {bankwrite::WriteStream({tone, tone}, bankwrite::kAdpcm, 22050, 28 * 20),
                         bankwrite::WriteStream({tone}, bankwrite::kPcm8, 11025, 700, extra)};
  std::mt19937 rng(7);
  for (int i = 0; i < 120; ++i) {
    Bytes b = items[i % 2];
    const int flips = 1 + static_cast<int>(rng() % 5);
    for (int f = 0; f < flips; ++f) b[rng() % b.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    // Each third round is cut too. As the items alternate by 2, both kinds get cut, and the new
    // length may be 0.
    if (i % 3 == 0) b.resize(rng() % b.size());
    fuzz::Stream(b.data(), b.size());
  }
  // Unharmed, the library still plays.
  Slot s;
  const Bytes good = ConstantItem(3000.0f, 2000);
  const int h = s.Queue(good);
  EXPECT_GT(sound_test::Rms(PlayUntil([&] { return Info(h).state == 3; })), 1000.0);
}

}  // namespace
