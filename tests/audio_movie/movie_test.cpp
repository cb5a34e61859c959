// The movie player on fakes of the stream reader, the decoder, the clock, the sound stream and
// the 3D driver: the picture's place and tiles, the frame times, the drop rules, the frame queue,
// the clock's drift correction, skipping, the refusals and the fatal reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/audiohost.h"
#include "audio/brindle.h"
#include "audio/overlay.h"
#include "graphics/window2d.h"
#include "platform/mem.h"
#include "platform/streamreader.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(uint64_t{v} >> (8 * i)));
}

// A video chunk whose coded picture is one byte, the frame's number; `size` overrides the size word.
Bytes Video(char kind, uint8_t number, uint32_t period = 66u << 16, int width = 320, int height = 240,
            int size = -1) {
  Bytes c{'M', 'A', 'D', static_cast<uint8_t>(kind)};
  Put(c, size < 0 ? 25u : static_cast<uint32_t>(size), 4);
  Put(c, 0, 4);
  Put(c, period, 4);
  Put(c, static_cast<uint32_t>(width), 2);
  Put(c, static_cast<uint32_t>(height), 2);
  Put(c, 0, 1);
  Put(c, 5, 1);
  Put(c, 0, 2);
  c.push_back(number);
  if (size >= 0) c.resize(static_cast<size_t>(std::max(size, 8)));
  return c;
}
Bytes Sound() {
  Bytes c{'S', 'C', 'D', 'l'};
  Put(c, 16, 4);
  Put(c, 0, 8);
  return c;
}

// Everything the player touches, recorded.
struct Fakes {
  std::vector<Bytes> chunks;  // the file, in order
  size_t nextVideo = 0, nextAudio = 0;
  int held = 0;
  uint32_t clock = 0;
  uint32_t tickStep = 1;                   // the clock moves on each time it is read
  uint32_t decodeCost = 0;                 // ms each decoded frame takes
  std::function<uint32_t(int)> costOf;     // per frame number, when set
  std::vector<int> decoded;                // frame numbers, in decode order
  std::vector<uint32_t> clockAt;           // the clock when each decode began
  std::vector<int> predicted;              // the predicted flag of each
  std::vector<const uint8_t*> previous;    // the reference handed to setframe
  std::vector<std::pair<int, int>> sizes;  // width, height handed to setframe
  std::vector<int32_t> prerollTimes;       // the queue when the sound starts
  std::vector<int> shownFrames;            // the frame number in each shown buffer
  std::vector<tMovieVertex> quads;
  int yuvCalls = 0, pageflips = 0, keysAsked = 0;
  std::vector<int> keys;                   // keys the buffer gives, one per ask
  int keyAtDecode = -1;                    // the frame whose decode puts a key in the buffer
  // Sound.
  int audioState = 2;
  int soundWaits = 0;
  bool streamStopped = false, streamClosed = false;
  int screenWidth = 800, screenHeight = 600;
  uint8_t* lastOutput = nullptr;
  tWindow window{};
  uint16_t windowPixels[64 * 64] = {};
};
Fakes* f = nullptr;

StrmChannel* const kVideo = reinterpret_cast<StrmChannel*>(0x1000);
StrmChannel* const kAudio = reinterpret_cast<StrmChannel*>(0x2000);
bool IsSound(const Bytes& c) { return c[0] == 'S' && c[1] == 'C'; }

size_t NextOf(bool sound, size_t from) {
  while (from < f->chunks.size() && IsSound(f->chunks[from]) != sound) ++from;
  return from;
}

const tMovieHost kFakeHost{
    [](int, int, int, void*, size_t) { return kVideo; },
    [](StrmChannel*, int, uint32_t, uint32_t, int) {},
    [](StrmChannel*, int n) { return n == 2 ? kAudio : kVideo; },
    [](StrmChannel*, const char*, int64_t, uint32_t) { return 1u; },
    [](StrmChannel* c) -> void* {
      size_t& next = c == kAudio ? f->nextAudio : f->nextVideo;
      next = NextOf(c == kAudio, next);
      if (next >= f->chunks.size()) return nullptr;
      ++f->held;
      return f->chunks[next++].data();
    },
    [](StrmChannel*, void*) { --f->held; },
    [](const StrmChannel* c) { return static_cast<uint32_t>(NextOf(c == kAudio, c == kAudio ? f->nextAudio : f->nextVideo) < f->chunks.size() ? 16 : 0); },
    [](const StrmChannel* c) { return NextOf(c == kAudio, c == kAudio ? f->nextAudio : f->nextVideo) >= f->chunks.size() ? 1 : 0; },
    [](const StrmChannel*) { return 0; },
    [](StrmChannel*) {},
    [](const void* picture, size_t, int predicted, uint32_t, const void* previous, int width, int height) {
      const int number = *static_cast<const uint8_t*>(picture);
      f->decoded.push_back(number);
      f->predicted.push_back(predicted);
      f->previous.push_back(static_cast<const uint8_t*>(previous));
      f->sizes.emplace_back(width, height);
      f->lastOutput = nullptr;
      f->clockAt.push_back(f->clock);
      f->clock += f->costOf ? f->costOf(number) : f->decodeCost;
      if (number == f->keyAtDecode) f->keys.push_back(27);
    },
    [](const void*, void* output, int) {
      // The first block of a frame carries the frame's number.
      if (!f->lastOutput) {
        f->lastOutput = static_cast<uint8_t*>(output);
        f->lastOutput[0] = static_cast<uint8_t>(f->decoded.back());
      }
    },
    [](int, int, const void* frame, int, int, int) {
      if (f->yuvCalls++ % 20 == 0) f->shownFrames.push_back(*static_cast<const uint8_t*>(frame));
      return 0;
    },
    [] {
      const uint32_t now = f->clock;
      f->clock += f->tickStep;
      return now;
    },
    [] { ++f->clock; },
    [] {
      ++f->keysAsked;
      if (f->keys.empty()) return 0;
      const int k = f->keys.front();
      f->keys.erase(f->keys.begin());
      return k;
    },
    [](int, int, int) {
      f->window.pixels = reinterpret_cast<uint8_t*>(f->windowPixels);
      return &f->window;
    },
    [](tWindow*) {},
    [](tWindow*) {},
    [](int32_t, int32_t, int32_t) -> void* { return f; },
    [](void*) {},
    [](void*, const void*) {},
    [](void*) {},
    [](const void* a, const void* b, const void* c, const void* d) {
      for (const void* v : {a, b, c, d}) f->quads.push_back(*static_cast<const tMovieVertex*>(v));
    },
    [](int32_t, intptr_t) {},
    [] {},
    [](int32_t) {},
    [](int) {},
    [] {},
    [] {},
    [] { ++f->pageflips; },
    [](int* w, int* h) {
      *w = f->screenWidth;
      *h = f->screenHeight;
    },
};

// The sound: a stream on the audio channel whose item plays at the clock's pace.
tAudioHost FakeSound() {
  tAudioHost s{};
  s.lock = [] { return 1; };
  s.unlock = [] { return 0; };
  s.initparams = [](SndParams* p) {
    *p = SndParams{};
    p->level = 127;
    return 0;
  };
  s.streamchannelsize = [](int, int) { return 256u; };
  s.streamopenchannel = [](StrmChannel* c, const SndParams*, int, int, void*, uint32_t) { return c == kAudio ? 3 : -1; };
  s.streamqueuechannel = [](int, int, uint32_t) { return 9; };
  s.streamiteminfo = [](int, SndItemInfo* out) {
    *out = SndItemInfo{};
    out->state = f->audioState;
    out->positionms = static_cast<int32_t>(f->clock);
    ++f->soundWaits;
    return 0;
  };
  s.streamstop = [](int) {
    f->streamStopped = true;
    return 0;
  };
  s.streamclose = [](int) {
    f->streamClosed = true;
    return 0;
  };
  s.getlatency = [] { return 0; };
  return s;
}

class Movie : public ::testing::Test {
 protected:
  void SetUp() override {
    f = &fakes_;
    sound_ = FakeSound();
    Audio_SetHost(&sound_);
    Movie_SetHost(&kFakeHost);
  }
  void TearDown() override {
    Movie_SetHost(nullptr);
    Audio_SetHost(nullptr);
    f = nullptr;
  }
  // Plays the fake file in texture mode at double size.
  void Play(int skippable = 0) {
    int drop = 0;
    showmad("fake.mad", &drop, 1, 3, 0, skippable);
  }
  Fakes fakes_;
  tAudioHost sound_{};
};

TEST_F(Movie, A320By240MovieAt800By600IsDrawnDoubleSizeAt80_60As5By4Tiles) {
  fakes_.chunks = {Video('k', 0)};
  fakes_.audioState = 3;
  Play();
  ASSERT_EQ(fakes_.quads.size(), 5u * 4u * 4u);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 5; ++c) {
      const tMovieVertex* q = &fakes_.quads[(r * 5 + c) * 4];
      SCOPED_TRACE(testing::Message() << "tile " << c << "," << r);
      const float left = 80.0f + 128.0f * c, top = 60.0f + 128.0f * r;
      // Top-left, top-right, bottom-right, bottom-left. 240 rows are 3 3/4 tiles: the last row
      // ends on the picture's last screen row (60 + 480 - 1) and 47.5 texels down.
      const float bottom = r == 3 ? 539.0f : top + 128.0f, v = r == 3 ? 47.5f / 64.0f : 1.0f;
      EXPECT_EQ(q[0].x, left);
      EXPECT_EQ(q[0].y, top);
      EXPECT_EQ(q[2].x, left + 128.0f);
      EXPECT_EQ(q[2].y, bottom);
      EXPECT_EQ(q[1].x, left + 128.0f);
      EXPECT_EQ(q[3].y, bottom);
      EXPECT_EQ(q[0].u, 0.0f);
      EXPECT_EQ(q[2].u, 1.0f);
      EXPECT_EQ(q[2].v, v);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i].z, 1.0f - 1.0f / 65536.0f);
        EXPECT_EQ(q[i].rhw, static_cast<float>(1.0 / 65535.0));
        EXPECT_EQ(q[i].diffuse, 0xFFFFFFFFu);
        EXPECT_EQ(q[i].specular, 0u);
      }
    }
  }
  EXPECT_EQ(fakes_.quads.back().x, 592.0f);
  EXPECT_EQ(fakes_.quads[4 * 4 + 2].x, 720.0f);
  EXPECT_EQ(fakes_.quads.back().y, 539.0f);
  EXPECT_EQ(fakes_.pageflips, 1);
  EXPECT_EQ(fakes_.held, 0) << "every chunk is given back";
}

// The last column and row end on the picture's last pixel, their texture on its last texel.
TEST_F(Movie, EdgesOfAPictureThatIsNoMultipleOf64) {
  struct Case {
    int scale, width, height;
    float lastRight, u, lastBottom, v;
  } cases[] = {
      {1, 100, 64, 100.0f + 199.0f, 35.5f / 64.0f, 100.0f + 128.0f, 1.0f},
      {0, 100, 70, 100.0f + 99.0f, 35.0f / 64.0f, 100.0f + 69.0f, 5.0f / 64.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", " << c.width << " x " << c.height);
    initrender(100, 100, c.width, c.height, 2, 1, c.scale, 0);
    int columns = 0, rows = 0;
    Movie_TileGrid(&columns, &rows);
    EXPECT_EQ(columns, 2);
    const tMovieVertex* last = Movie_TileVertices(1, rows - 1);
    EXPECT_EQ(last[0].x, 100.0f + 64.0f * (c.scale ? 2 : 1));
    EXPECT_EQ(last[1].x, c.lastRight);
    EXPECT_EQ(last[2].x, c.lastRight);
    EXPECT_EQ(last[1].u, c.u);
    EXPECT_EQ(last[2].y, c.lastBottom);
    EXPECT_EQ(last[2].v, c.v);
    EXPECT_EQ(last[0].u, 0.0f);
    freerender();
  }
}

TEST_F(Movie, FrameTimesCarryThePeriodsFractionAndOnlyTheFirstChunkCounts) {
  const uint32_t third = 2184533;  // 33 1/3 ms in 16.16
  fakes_.chunks = {Video('k', 0, third), Video('m', 1, 99u << 16, 64, 64), Video('m', 2, 0, -5, 0), Video('m', 3),
                   Video('m', 4), Video('m', 5), Sound()};
  fakes_.audioState = 3;
  // The queue as the pre-roll left it, read when the sound starts.
  sound_.streamqueuechannel = [](int, int, uint32_t) {
    for (int i = 0; i < Movie_QueuedCount(); ++i) f->prerollTimes.push_back(Movie_QueuedTime(i));
    return 9;
  };
  Play();
  EXPECT_EQ(fakes_.prerollTimes, (std::vector<int32_t>{0, 33, 66, 99, 133, 166}));
  for (const auto& s : fakes_.sizes) EXPECT_EQ(s, (std::pair<int, int>{320, 240}));
  EXPECT_EQ(fakes_.decoded, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(fakes_.shownFrames, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Movie_LastResult().shown, 6);
  EXPECT_TRUE(fakes_.streamStopped && fakes_.streamClosed);
}

// Six frames fill the buffers in the pre-roll; the main loop then meets each next chunk.
TEST_F(Movie, LateFramesAreDroppedByTheRules) {
  struct Case {
    const char* name;
    std::string kinds;                   // frame n's kind
    std::function<uint32_t(int)> cost;  // ms each frame's decode takes
    std::vector<int> decoded;
    uint32_t period;
  } cases[] = {
      // A disposable frame with less than 133 ms of lead goes; a key or predicted one stays.
      {"disposable", "kmmmmmmmmmmmmememem", [](int) { return 0u; }, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18}, 15},
      // Frame 6 is decoded slowly: frames 7 and 8 come with too little lead, and so does the key
      // frame 7; decoding resumes at the next key frame.
      {"late key", "kmmmmmmkmmkm", [](int n) { return n == 6 ? 700u : 0u; }, {0, 1, 2, 3, 4, 5, 6, 10, 11}, 100},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes_ = Fakes{};
    for (size_t i = 0; i < c.kinds.size(); ++i) fakes_.chunks.push_back(Video(c.kinds[i], static_cast<uint8_t>(i), c.period << 16));
    fakes_.audioState = 3;
    fakes_.costOf = c.cost;
    Play();
    EXPECT_EQ(fakes_.decoded, c.decoded);
    EXPECT_EQ(Movie_LastResult().dropped + Movie_LastResult().shown, static_cast<int>(c.kinds.size()));
    EXPECT_EQ(fakes_.held, 0);
  }
}

TEST_F(Movie, ASkipKeyStopsDecodingShowsWhatIsQueuedAndEndsTheSoundWait) {
  for (int skippable : {0, 1}) {
    SCOPED_TRACE(skippable);
    fakes_ = Fakes{};
    for (int i = 0; i < 20; ++i) fakes_.chunks.push_back(Video(i % 5 ? 'm' : 'k', static_cast<uint8_t>(i), 40u << 16));
    fakes_.chunks.insert(fakes_.chunks.begin(), Sound());
    fakes_.keyAtDecode = 8;
    fakes_.audioState = 2;  // the sound never ends by itself
    sound_.streamiteminfo = [](int, SndItemInfo* out) {
      *out = SndItemInfo{};
      out->positionms = static_cast<int32_t>(f->clock);
      // Unskippable, the sound ends after a while.
      out->state = ++f->soundWaits > 4000 ? 3 : 2;
      return 0;
    };
    Play(skippable);
    const tMovieResult& r = Movie_LastResult();
    if (skippable) {
      EXPECT_EQ(r.skipped, 1);
      EXPECT_EQ(fakes_.decoded.size(), 9u) << "the key came during the decode of frame 8";
      EXPECT_EQ(r.shown, 9) << "the frames already decoded are still shown";
      EXPECT_LT(fakes_.soundWaits, 4000);
    } else {
      EXPECT_EQ(r.skipped, 0);
      EXPECT_EQ(fakes_.keysAsked, 0) << "an unskippable movie leaves the keys alone";
      EXPECT_EQ(r.shown, 20);
      EXPECT_GT(fakes_.soundWaits, 4000);
    }
  }
}

TEST_F(Movie, TheQueueShowsTheLatestDueFrameAndLosesNoBuffer) {
  initrender(0, 0, 32, 32, 4, 1, 0, 0);
  for (int t : {0, 10, 10, 30}) queueframe(t);
  // Times 0, 10, 10, 30: the frame queued last at 10 stands before the one queued first.
  EXPECT_EQ(nextframebuffer(), nullptr);
  EXPECT_EQ(Movie_QueuedTime(1), 10);
  EXPECT_EQ(showdueframe(-1), 0);
  ASSERT_EQ(showdueframe(20), 1);  // 0, 10 and 10 due: the last of them is shown
  EXPECT_EQ(Movie_QueuedCount(), 1);
  EXPECT_EQ(Movie_QueuedTime(0), 30);
  std::vector<void*> free;
  while (void* b = nextframebuffer()) {
    free.push_back(b);
    queueframe(40);
  }
  EXPECT_EQ(free.size(), 3u);
  std::sort(free.begin(), free.end());
  EXPECT_EQ(std::unique(free.begin(), free.end()), free.end());
  freerender();
}

TEST_F(Movie, TheClockFollowsTheSoundByAnEighthPastTheLimit) {
  struct Case {
    uint32_t tick;
    int32_t audio;
    int32_t now;
  } cases[] = {
      {1000, 1100, 1000},  // drift 100: kept
      {1000, 1400, 1050},  // drift 400: the clock moves by 50
      {1000, 700, 963},    // drift -300: back by 37 (truncated)
  };
  fakes_.tickStep = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.audio);
    fakes_.clock = 0;
    startclock(9);
    fakes_.clock = c.tick;
    sound_.streamiteminfo = [](int, SndItemInfo* out) {
      *out = SndItemInfo{};
      out->positionms = f->audioState;
      return 0;
    };
    fakes_.audioState = c.audio;
    EXPECT_EQ(readclock(), c.now);
  }
  // Only a newer audio position counts.
  fakes_.clock = 0;
  startclock(9);
  fakes_.clock = 1000;
  fakes_.audioState = 0;
  EXPECT_EQ(readclock(), 1000);
  fakes_.clock = 0;
  startclock(-1);
  fakes_.clock += 5;
  EXPECT_EQ(readclock(), 5);
}

// Faults the player mends.
TEST_F(Movie, SizesThePlayerCannotShowAreRefused) {
  for (auto [w, h] : {std::pair{0, 240}, {320, -16}, {656, 240}, {320, 528}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    fakes_ = Fakes{};
    fakes_.chunks = {Video('k', 0, 66u << 16, w, h)};
    Play();
    EXPECT_EQ(Movie_LastResult().refused, 1);
    EXPECT_TRUE(fakes_.decoded.empty());
    EXPECT_TRUE(fakes_.quads.empty());
    EXPECT_EQ(fakes_.held, 0);
  }
  fakes_ = Fakes{};
  fakes_.chunks = {Video('k', 0, 66u << 16, 640, 512)};
  fakes_.audioState = 3;
  Play();
  EXPECT_EQ(Movie_LastResult().refused, 0);
  EXPECT_EQ(fakes_.quads.size(), 10u * 8u * 4u);
}

TEST_F(Movie, FrameBuffersHoldWholeBlocks) {
  initrender(0, 0, 40, 24, 3, 1, 0, 0);
  for (int i = 0; i < 3; ++i) {
    void* b = nextframebuffer();
    ASSERT_NE(b, nullptr);
    EXPECT_GE(MEM_size(b), 48 * 32 * 2);
    queueframe(i);
  }
  freerender();
}

TEST_F(Movie, ShortChunksAreSkippedAndAPredictedFirstFrameDecodesAgainstZeros) {
  fakes_.chunks = {Video('k', 7, 66u << 16, 999, 999, 20), Video('m', 0, 66u << 16, 32, 32), Video('k', 1, 0, 32, 32)};
  fakes_.audioState = 3;
  Play();
  EXPECT_EQ(fakes_.decoded, (std::vector<int>{0, 1}));
  ASSERT_EQ(Movie_LastResult().width, 32);
  ASSERT_EQ(fakes_.previous.size(), 2u);
  ASSERT_NE(fakes_.previous[0], nullptr);
  EXPECT_EQ(fakes_.predicted[0], 1);
  // The reference the player handed was all zeros when the decode began (the fake writes into
  // outputs only), whole blocks of it.
  for (int i = 0; i < 32 * 32 * 2; ++i) ASSERT_EQ(fakes_.previous[0][i], 0) << i;
}

using MovieDeath = Movie;

TEST_F(MovieDeath, AFileWithoutVideoAndTooManyBuffersAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fakes_.chunks = {Sound(), Sound()};
  EXPECT_DEATH(Play(), "showmad - no MAD chunks found");
  EXPECT_DEATH(initrender(0, 0, 64, 64, 17, 1, 0, 0), "initrender - too many frame buffers specified");
}

}  // namespace
