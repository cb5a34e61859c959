// SDL's audio thread and a mixer sharing the output ring, through SDL's disk driver (the played
// sound goes to a file, at the pace of a sound card). The test is the mixer: it numbers every
// frame it writes, so the file shows what SDL played, in which order, and what it played twice.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/audio.h"
#include "host/dirs.h"
#include "support/tempenv.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 22050;
constexpr uint32_t kRing = 8816;  // 0.4 s, as the sound library opens it
constexpr uint32_t kAhead = 432;  // 20 ms
constexpr uint32_t kPerLeft = 30000;

// A frame numbered n: the left sample counts within a block of 30000, the right counts blocks;
// neither is ever 0, so silence (0, 0) is told apart from every frame written.
void Number(int16_t* frame, uint64_t n) {
  frame[0] = static_cast<int16_t>(n % kPerLeft + 1);
  frame[1] = static_cast<int16_t>(n / kPerLeft + 1);
}

// Follows the write cursor as the library's mixer does: from where it stopped up to the write-ahead.
class Mixer {
 public:
  Mixer(const HostAudioDevice* d, HostAudioOut* out) : d_(d), out_(out) {}
  uint64_t written() const { return next_; }
  // Frames the write cursor stands past where the mixer stopped (near a ring while it is ahead).
  uint32_t Behind() const {
    uint32_t write = 0;
    d_->cursors(out_, nullptr, &write);
    return (write + kRing - pos_) % kRing;
  }
  // A slow step writes for some 50 ms, as a mixer preempted half-way through would.
  void Step(bool slow = false) {
    uint32_t write = 0;
    d_->cursors(out_, nullptr, &write);
    const uint32_t target = ((write + kAhead) % kRing) & ~15u;
    const uint32_t span = (target + kRing - pos_) % kRing;
    if (span >= kRing - 16) return;  // already that far ahead
    int16_t* ring = d_->ring(out_);
    for (uint32_t i = 0; i < span; ++i) {
      Number(ring + 2 * ((pos_ + i) % kRing), next_++);
      if (slow && i % 64 == 63) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    d_->commit(out_, target);
    pos_ = target;
  }
  // Steps every 2 ms until `done` or `seconds` pass; whether `done` came.
  template <typename F>
  bool RunUntil(F done, int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (Clock::now() > until) return false;
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  const HostAudioDevice* d_;
  HostAudioOut* out_;
  uint32_t pos_ = 0;
  uint64_t next_ = 0;
};

class SdlAudioRing : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = host::Env("SDL_AUDIODRIVER");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
    int error = 0;
    out_ = d_->open(kRate, 2, kRing, &error);
    if (!out_) GTEST_SKIP() << "SDL's disk driver did not open: " << HOST_audiofailure();
  }
  void TearDown() override {
    if (out_) d_->close(out_);
    if (saved_.empty()) ::unsetenv("SDL_AUDIODRIVER");
    else ::setenv("SDL_AUDIODRIVER", saved_.c_str(), 1);
    ::unsetenv("SDL_DISKAUDIOFILE");
  }
  // What SDL played: frame numbers, -1 for silence.
  std::vector<int64_t> Played() {
    d_->close(out_);
    out_ = nullptr;
    const std::string bytes = testsupport::ReadFile(file_);
    std::vector<int64_t> frames;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
      int16_t s[2];
      std::memcpy(s, bytes.data() + at, sizeof s);
      if (s[0] == 0 && s[1] == 0) frames.push_back(-1);
      else if (s[0] <= 0 || s[1] <= 0) frames.push_back(-2);  // half a frame: torn
      else frames.push_back(int64_t{s[1] - 1} * kPerLeft + (s[0] - 1));
    }
    return frames;
  }

  testsupport::TempEnv env_;
  std::string file_ = env_.path("played.raw");
  std::string saved_;
  const HostAudioDevice* d_ = HOST_sdlaudio();
  HostAudioOut* out_ = nullptr;
};

// The mixer keeps up for more than a lap of the ring, is then held off for a while (as a loaded
// machine holds it), and catches up with a slow step: SDL plays silence where nothing was handed
// over, never the frames of the lap before, and never a frame while the mixer writes it.
TEST_F(SdlAudioRing, AMixerHeldOffIsHeardAsSilenceNeverAsAnOldLap) {
  Mixer mixer(d_, out_);
  d_->play(out_);
  ASSERT_TRUE(mixer.RunUntil([&] { return mixer.written() > kRing + 2000; }, 20));
  const uint64_t beforeHold = mixer.written();
  // Held off until SDL has gone well past what was handed over.
  const auto until = Clock::now() + std::chrono::seconds(20);
  const auto heldLongEnough = [&] {
    const uint32_t behind = mixer.Behind();
    return behind >= 2000 && behind < kRing / 2;
  };
  while (!heldLongEnough() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(heldLongEnough());
  mixer.Step(true);
  const uint64_t afterSlowStep = mixer.written();
  ASSERT_TRUE(mixer.RunUntil([&] { return mixer.written() > afterSlowStep + 4000; }, 20));

  const std::vector<int64_t> played = Played();
  int64_t last = -1;
  size_t silentAfterSound = 0, afterHold = 0;
  for (size_t i = 0; i < played.size(); ++i) {
    const int64_t n = played[i];
    ASSERT_NE(n, -2) << "frame " << i << " is half of one write and half of another";
    if (n == -1) {
      silentAfterSound += last >= 0;
      continue;
    }
    ASSERT_GT(n, last) << "frame " << i << " played again what was played before";
    last = n;
    afterHold += static_cast<uint64_t>(n) >= beforeHold;
  }
  EXPECT_GE(silentAfterSound, 1000u);  // the hold
  EXPECT_GE(afterHold, 1000u);         // and what came after it
}

}  // namespace
