// Bodies of the sound library's fuzz targets: a bank registered and played from arbitrary bytes,
// and a stream of arbitrary chunks played through a stream slot. Each checks that the library
// refused or played the input without reading outside it (under the sanitizers) and without
// failing. The libFuzzer programs and the unit tests both call them.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sound.h"

namespace fuzz {

// Starts the library without a device once per process.
inline void Start() {
  static std::vector<uint8_t> block(409600);
  if (SND_isstarted()) return;
  SND_resetconfig();
  SND_setdevice(nullptr);
  SND_init(block.data(), static_cast<uint32_t>(block.size()));
}

inline void Play(int frames) {
  static std::vector<int16_t> out(2 * 4096);
  while (frames > 0) {
    const int n = frames < 4096 ? frames : 4096;
    SND_service();
    SND_render(out.data(), n);
    frames -= n;
  }
}

// The bank's size fields say at most the bytes there are (a caller loads a bank whole).
inline int Bank(const uint8_t* data, size_t size) {
  if (size < 20) return 0;
  std::vector<uint8_t> bank(data, data + size);
  uint32_t a, b;
  std::memcpy(&a, bank.data() + 8, 4);
  std::memcpy(&b, bank.data() + 12, 4);
  if (static_cast<uint64_t>(a) + b > size) {
    a = static_cast<uint32_t>(size / 2);
    b = static_cast<uint32_t>(size - a);
    std::memcpy(bank.data() + 8, &a, 4);
    std::memcpy(bank.data() + 12, &b, 4);
  }
  Start();
  int index = -1;
  const int r = SND_bankadd(&index, bank.data(), static_cast<uint32_t>(bank.size()));
  if (r < 0) return r;
  if (r != 8) std::abort();
  SndParams p;
  SND_initparams(&p);
  const int samples = bank[6] | (bank[7] << 8);
  for (int s = 0; s < samples && s < 64; ++s) {
    p.note = static_cast<uint8_t>(s * 7 % 128);
    p.velocity = static_cast<uint8_t>(s * 13 % 128);
    p.highpass = static_cast<uint16_t>(s % 3 ? 0 : 500);
    p.lowpass = static_cast<uint16_t>(s % 2 ? 65535 : 3000);
    SND_playsample(index, s, &p);
  }
  Play(6000);
  SND_stopall();
  if (SND_bankremove(index) != 0) std::abort();
  return r;
}

// Plays `data` as one stream item read from a file (as music is): the reader cuts the bytes into
// chunks and ends the item at a length no chunk can have.
inline int Stream(const uint8_t* data, size_t size) {
  Start();
  static const std::string path = "/tmp/caldrevo_sound_fuzz_" + std::to_string(getpid()) + ".asf";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const uint32_t memory = SND_streamsize(2, 16) + 0x8000;
  std::vector<uint8_t> block(memory);
  SndParams p;
  SND_initparams(&p);
  const int stream = SND_streamopen(&p, 2, 16, block.data(), memory);
  if (stream < 0) std::abort();
  const int item = SND_streamqueuefile(stream, 0, path.c_str(), 0);
  // Until the item is gone: played out, or ended by bytes the reader or the stream refused.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int passes = 0;
  SndItemInfo info{};
  do {
    Play(1024);
    SND_streamiteminfo(item, &info);
    ++passes;
  } while (info.state != 3 && std::chrono::steady_clock::now() < until);
  SND_streamclose(stream);
  std::remove(path.c_str());
  return passes;
}

}  // namespace fuzz
