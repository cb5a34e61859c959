// Shared set-up of the sound library's tests: a device the tests drive by hand, the library
// started for one test, rendering, and banks made with the bank writer.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bankwrite.h"
#include "host/audio.h"
#include "platform/sound.h"
#include "platform/soundlib.h"

namespace sound_test {

using bankwrite::Bytes;

// A device whose cursors, status and capture the test sets; it counts what the library asks.
struct FakeDevice {
  std::mutex lock;
  int probeResult = 0;
  HostAudioCaps caps{};
  int openError = 0;
  int status = kHostAudioPlaying;
  uint32_t play = 0, write = 0;
  uint32_t frames = 0;
  uint32_t committed = 0;  // the end the library last handed over
  int channels = 0, rate = 0;
  std::vector<int16_t> ring;
  int opens = 0, statusCalls = 0, restores = 0, plays = 0, commits = 0, cursorCalls = 0;
  int statusAtRestore = 0;
  // Capture: the bytes asked for, the ring and where the device has written to.
  uint32_t captureBytes = 0;
  int captureBits = 0;
  std::vector<uint8_t> captureRing;
  uint32_t captureCursor = 0;

  static FakeDevice& Get();
  static const HostAudioDevice* Table();
  void Reset();
};

// The library started for a test (no device unless one is named), shut down at its end.
class Library {
 public:
  explicit Library(const std::function<void(SndConfig&)>& change = {}, const HostAudioDevice* device = nullptr,
                   uint32_t block = 409600);
  ~Library();
  int result() const { return result_; }
  const SndConfig& config() const { return config_; }

 private:
  std::vector<uint8_t> block_;
  int result_ = 0;
  SndConfig config_{};
};

// Renders frames through SND_render: frames x channels samples.
std::vector<int16_t> Render(int frames, int channels = 2);
// One channel of interleaved stereo frames: 0 the left (speaker 1), 1 the right (speaker 0).
std::vector<int16_t> Side(const std::vector<int16_t>& stereo, int side);
double Rms(const std::vector<int16_t>& v, size_t from = 0, size_t to = SIZE_MAX);

// A bank of one sample per zone list, PCM16 data of `samples` at 22050 Hz.
bankwrite::Zone ToneZone(const std::vector<float>& samples, int codec = bankwrite::kPcm16);
Bytes OneSampleBank(const bankwrite::Zone& zone);
// Registers a bank kept for the rest of the run (the library reads it in place); its index.
int AddBank(Bytes bank);
std::vector<float> Constant(int samples, float value);

}  // namespace sound_test
