// The back end over a device the test drives: the ring and how far ahead it is mixed, the
// adaptation of that distance, stalls and lost devices, the voices' tick, capture and latency.
#include <chrono>
#include <cstring>
#include <thread>

#include "support.h"

namespace {

using sound_test::FakeDevice;
using sound_test::Library;

FakeDevice& D() { return FakeDevice::Get(); }

// Polls every millisecond and gives up with false after 30 seconds. The condition runs without any
// lock held, so it has to take the device's lock itself, as Count does.
template <typename F>
bool WaitFor(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Copies one field under the device's lock. The mutex is not recursive, so this must not be called
// by code that already holds it.
template <typename T>
T Count(T FakeDevice::*field) {
  std::lock_guard<std::mutex> g(D().lock);
  return D().*field;
}

// Waits until the service thread has taken `n` more steps (each reads the cursors once).
void Steps(int n) {
  const int from = Count(&FakeDevice::cursorCalls);
  ASSERT_TRUE(WaitFor([&] { return Count(&FakeDevice::cursorCalls) >= from + n; }));
}

class Backend : public ::testing::Test {
 protected:
  // All tests share the one fake device, so its cursors, counters and error codes are reset before
  // each.
  void SetUp() override { D().Reset(); }
  static void Fast(SndConfig& c) { c.sleepms = 1; }
};

TEST_F(Backend, TheRingAndTheFirstWriteAhead) {
  Library lib(Fast, FakeDevice::Table());
  ASSERT_EQ(lib.result(), 0);
  EXPECT_EQ(Count(&FakeDevice::frames), 8816u);
  EXPECT_EQ(D().rate, 22050);
  EXPECT_EQ(D().channels, 2);
  ASSERT_TRUE(WaitFor([] { return Count(&FakeDevice::commits) >= 1; }));
  // Holds the mixer still so that the values below belong to the same moment.
  SND_lock();
  const snd::Output& o = snd::OutputState();
  // The sizes are whole blocks of 16 frames: 8816 is 551 of them, 7040 is 440 and 432 is 27.
  EXPECT_EQ(o.ring, 8816u);
  EXPECT_EQ(o.limit, 7040u);
  EXPECT_EQ(o.writeAhead, 432u);
  EXPECT_EQ(o.writePos, 432u);
  EXPECT_EQ(Count(&FakeDevice::committed), 432u);  // handed over as far as it was mixed
  // Mixed silence up to the write-ahead, the device's own samples after it.
  EXPECT_EQ(D().ring[2 * 431 + 1], 0);
  EXPECT_EQ(D().ring[2 * 432], 0x7777);
  EXPECT_EQ(SND_getlatency(), 432 * 1000 / 22050);
  SND_unlock();
}

TEST_F(Backend, AStalledDeviceIsRestoredAfter101Steps) {
  Library lib(Fast, FakeDevice::Table());
  // Nothing moves the fake's cursors in this test, and that is the stall the service has to
  // notice.
  ASSERT_TRUE(WaitFor([] { return Count(&FakeDevice::restores) >= 1; }));
  EXPECT_EQ(Count(&FakeDevice::statusAtRestore), 102);
}

TEST_F(Backend, LostAndStoppedDevices) {
  Library lib(Fast, FakeDevice::Table());
  Steps(2);
  {
    std::lock_guard<std::mutex> g(D().lock);
    D().status = kHostAudioLost;
  }
  ASSERT_TRUE(WaitFor([] { return Count(&FakeDevice::restores) >= 1; }));
  {
    std::lock_guard<std::mutex> g(D().lock);
    D().status = 0;
  }
  // Read after the status has gone to 0, so a higher count later means the service started the
  // stopped device again.
  const int plays = Count(&FakeDevice::plays);
  ASSERT_TRUE(WaitFor([&] { return Count(&FakeDevice::plays) > plays; }));
}

TEST_F(Backend, AnOvertakingDeviceGrowsTheWriteAheadToItsLimit) {
  Library lib(Fast, FakeDevice::Table());
  Steps(1);
  for (int i = 0; i < 12; ++i) {
    {
      std::lock_guard<std::mutex> g(D().lock);
      // A jump of 8000 frames is longer than the largest write-ahead, 7040, so every round
      // overtakes the mixer, even once the distance has reached its limit.
      D().write = (D().write + 8000) % 8816;
      D().play = D().write;
    }
    // Once the second cursor read is counted, the step that made the first one is finished, so the
    // jump has been dealt with.
    Steps(2);
  }
  SND_lock();
  EXPECT_EQ(snd::OutputState().writeAhead, 7040u);
  SND_unlock();
}

TEST_F(Backend, SoundReachesTheRing) {
  Library lib(Fast, FakeDevice::Table());
  const int index = sound_test::AddBank(sound_test::OneSampleBank(sound_test::ToneZone(sound_test::Constant(3000, 9000.0f))));
  Steps(1);
  SndParams p;
  SND_initparams(&p);
  ASSERT_GE(SND_playsample(index, 0, &p), 0);
  {
    std::lock_guard<std::mutex> g(D().lock);
    D().write = 1024;
  }
  Steps(2);
  SND_lock();
  const uint32_t end = snd::OutputState().writePos;
  EXPECT_GE(end, 1024u + 432u);
  int loud = 0;
  // Frames before 432 were mixed before the sound began. The loop stops at the write position
  // because the device's own 0x7777 beyond it would count as loud. A centred 9000 comes out near
  // 6680, above the threshold of 6000.
  for (uint32_t f = 432; f < end; ++f) loud += D().ring[2 * f] > 6000;
  EXPECT_GT(loud, 900);
  SND_unlock();
}

TEST_F(Backend, TicksFallOnMultiplesOf16NearEvery220Samples) {
  Library lib;
  std::vector<int> at;
  uint32_t ticks = snd::gLib.ticks;
  for (int frame = 0; frame < 2000; frame += 16) {
    sound_test::Render(16);
    if (snd::gLib.ticks != ticks) at.push_back(frame);
    ticks = snd::gLib.ticks;
  }
  ASSERT_GE(at.size(), 6u);
  const int gaps[] = {208, 224, 224, 224, 208};
  // Counted from the first tick, tick k falls at k x 220.5 rounded down to a multiple of 16: 208,
  // 432, 656, 880, 1088. The rounding does not add up, which the next check confirms for the whole
  // run.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(at[i + 1] - at[i], gaps[i]) << i;
  for (size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[0], 220.5 * i, 16.0) << i;
}

TEST_F(Backend, OpenFailuresAreTheStartsResult) {
  for (int code : {kSndBusy, kSndNotStarted, kSndFailed}) {
    D().Reset();
    D().openError = code;
    Library lib(Fast, FakeDevice::Table());
    EXPECT_EQ(lib.result(), code);
    EXPECT_EQ(SND_isstarted(), 0);
  }
}

TEST_F(Backend, CaptureInWholeBlocks) {
  Library lib(Fast, FakeDevice::Table());
  ASSERT_EQ(SND_capturestart(4410, 16, 22050), 0);
  EXPECT_EQ(Count(&FakeDevice::captureBytes), 3u * 4410 * 2);
  EXPECT_EQ(SND_capturestart(4410, 16, 22050), kSndBusy);
  EXPECT_EQ(SND_capturestop(), 0);
  ASSERT_EQ(SND_capturestart(1024, 16, 22050), 0);
  // Seven blocks of 1024 are the fewest that hold 0.3 s, or 6615 samples. With blocks of 4410,
  // where two would do, the ring has three.
  EXPECT_EQ(Count(&FakeDevice::captureBytes), 7u * 1024 * 2);
  std::vector<uint8_t> block(2048);
  EXPECT_EQ(SND_captureread(block.data()), kSndFailed);
  {
    std::lock_guard<std::mutex> g(D().lock);
    for (size_t i = 0; i < D().captureRing.size(); ++i) D().captureRing[i] = static_cast<uint8_t>(i * 7);
    // One byte short of a block of 1024 16-bit samples, so there is nothing to read yet.
    D().captureCursor = 2047;
  }
  EXPECT_EQ(SND_captureread(block.data()), kSndFailed);
  {
    std::lock_guard<std::mutex> g(D().lock);
    // Six whole blocks and 10 bytes: six reads succeed and the seventh fails until its block is
    // complete.
    D().captureCursor = 2048 * 6 + 10;
  }
  for (int b = 0; b < 6; ++b) {
    ASSERT_EQ(SND_captureread(block.data()), 0) << b;
    EXPECT_EQ(block[0], static_cast<uint8_t>(2048 * b * 7));
    EXPECT_EQ(block[2047], static_cast<uint8_t>((2048 * b + 2047) * 7));
  }
  EXPECT_EQ(SND_captureread(block.data()), kSndFailed);
  EXPECT_EQ(SND_capturestop(), 0);
  EXPECT_EQ(SND_capturestart(1024, 12, 22050), kSndFailed);
}

}  // namespace
