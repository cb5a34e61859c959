// The sound library's back end: it opens the device's looping ring, and its service thread keeps
// the ring mixed a little ahead of the device's write cursor, adapting how far ahead to what the
// device does, running the voices' tick every 1/100 s of output, restoring a lost or stalled
// device. It also captures sound. The device is SDL audio's layer (src/host/audio.h), or another
// that a test or tool names; without one the library mixes only when asked (SND_render).
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/soundlib.h"
#include "platform/thread.h"

namespace snd {

namespace {

Output gOut;
tThread gThread;
std::atomic<bool> gRunning{false};

struct Capture {
  HostAudioIn* in = nullptr;
  const HostAudioDevice* device = nullptr;
  uint32_t block = 0;
  uint32_t ring = 0;
  uint32_t read = 0;
};
Capture gCapture;

// A caller may choose a null device on purpose, so deviceChosen, not the pointer, decides whether
// SDL's is used.
const HostAudioDevice* Device() { return gLib.deviceChosen ? gLib.device : HOST_sdlaudio(); }

void ServiceThread(void*) {
  while (gRunning.load(std::memory_order_acquire)) {
    {
      // The lock covers one step and is released before the sleep, so that callers can get in
      // between steps.
      Locked lock;
      OutputStep();
    }
    SYS_sleep(gLib.config.sleepms);
  }
}

// Mixes the span [from, to) of the ring, wrapping at its end.
void MixRing(int16_t* ring, uint32_t from, uint32_t to) {
  while (from != to) {
    // A span that passes the end takes two rounds: in a ring of 17632, from 17600 to 32 mixes 32
    // frames, then 32 from the start. Equal positions mean nothing to mix, not a full ring.
    const uint32_t end = to > from ? to : gOut.ring;
    const uint32_t n = end - from;
    gOut.written += n;
    MixPiece(ring + static_cast<size_t>(from) * gOut.channels, static_cast<int>(n));
    from = end == gOut.ring ? 0 : end;
  }
}

uint32_t Round16(uint32_t v) { return v & ~15u; }

}  // namespace

const Output& OutputState() { return gOut; }

int ProbeDevice(HostAudioCaps* caps) {
  const HostAudioDevice* device = Device();
  if (!device) {
    *caps = {};
    return 0;
  }
  return device->probe(caps);
}

int OutputStart() {
  const SndConfig& c = gLib.config;
  const int speakers = std::min<int>(c.channels, 2);
  if (MixerSetup(c.rate, c.softvoices, speakers, speakers >= 2) < 0) return kSndFailed;
  gOut = Output{};
  gOut.channels = speakers;
  // Sizes are in frames and multiples of 16. At 44100 Hz the ring is 17632 (about 400 ms), the
  // first write-ahead 880 (20 ms) and its limit after overruns 14096.
  gOut.ring = Round16(static_cast<uint32_t>(c.rate) * 2 / 5);
  gOut.writeAhead = Round16(c.rate / 50u);
  gOut.limit = Round16(gOut.ring * 4 / 5);
  gOut.minMargin = gOut.ring;
  const HostAudioDevice* device = Device();
  if (!device) return 0;
  int error = kSndFailed;
  gOut.out = device->open(c.rate, speakers, gOut.ring, &error);
  if (!gOut.out) return error < 0 ? error : kSndFailed;
  if (device->play(gOut.out) < 0) return kSndFailed;
  // Set before the thread starts, because OutputStep returns at once while it is false.
  gOut.open = true;
  gRunning.store(true, std::memory_order_release);
  if (!THREAD_createarg(ServiceThread, nullptr, 0, 3, 0, &gThread)) {
    gRunning.store(false);
    return kSndFailed;
  }
  return 0;
}

void OutputStop() {
  // The thread must have ended before the device closes, since its step uses gOut.out. Do not hold
  // the library's lock here: the thread may be waiting for it and the wait would not end.
  if (gRunning.exchange(false)) {
    EVENT_wait(gThread.handle);
    HANDLE_close(gThread.handle);
    gThread = tThread{};
  }
  if (gCapture.in) SND_capturestop();
  if (gOut.out) Device()->close(gOut.out);
  gOut = Output{};
  MixerTeardown();
}

void OutputStep() {
  if (!gOut.open) return;
  const HostAudioDevice* d = Device();
  const int status = d->status(gOut.out);
  if ((status & kHostAudioLost) || gOut.stalls > 100) {
    d->restore(gOut.out);
    gOut.stalls = 0;
    return;
  }
  if (!(status & kHostAudioPlaying)) {
    d->play(gOut.out);
    gOut.stalls = 0;
    return;
  }
  uint32_t play = 0, write = 0;
  d->cursors(gOut.out, &play, &write);
  const uint32_t cursor = Round16(write % gOut.ring);
  // A cursor below the last one has wrapped: from 17600 to 32 in a ring of 17632 is 64 frames.
  // This holds only if less than a whole ring passes between steps.
  gOut.played += cursor >= gOut.lastCursor ? cursor - gOut.lastCursor : cursor + gOut.ring - gOut.lastCursor;
  gOut.stalls = cursor == gOut.lastCursor ? gOut.stalls + 1 : 0;
  gOut.lastCursor = cursor;

  uint32_t target = 0;
  // After the write-ahead shrinks, the target can land 16 frames behind writePos, which modulo the
  // ring looks like a span of ring - 16. Raising the write-ahead by 16 makes the span 0 instead of
  // remixing nearly everything.
  for (;;) {
    target = Round16((cursor + gOut.writeAhead) % gOut.ring);
    const uint32_t span = (target + gOut.ring - gOut.writePos) % gOut.ring;
    if (span < gOut.ring - 16 || gOut.writeAhead >= gOut.ring) break;
    gOut.writeAhead += 16;
  }

  // Frames mixed but not yet reached by the write cursor; negative when the cursor has overtaken
  // the mixing.
  int32_t margin = static_cast<int32_t>(gOut.written - gOut.played);
  if (margin >= static_cast<int32_t>(gOut.ring)) margin -= static_cast<int32_t>(gOut.ring);
  if (margin >= 0) {
    ++gOut.steps;
    gOut.minMargin = std::min(gOut.minMargin, static_cast<uint32_t>(margin));
    // After 3000 steps without an overrun, each tenth step trims 16 frames, provided the smallest
    // margin seen since the last check was above 16.
    if (gOut.steps >= 3000 && gOut.steps % 10 == 0) {
      if (gOut.minMargin > 16 && gOut.writeAhead > 16) gOut.writeAhead -= 16;
      gOut.minMargin = gOut.ring;
    }
  } else {
    // The shortfall is rounded up to 16: a margin of -100 adds 112, so 880 becomes 992. The count
    // of steps restarts, which puts off the next trimming.
    const uint32_t overrun = (static_cast<uint32_t>(-margin) + 15) & ~15u;
    gOut.writeAhead = std::min(gOut.writeAhead + overrun, gOut.limit);
    gOut.steps = 0;
  }

  MixRing(d->ring(gOut.out), gOut.writePos, target);
  d->commit(gOut.out, target);
  gOut.writePos = target;
  // Both totals drop by the same amount, so the margin between them is unchanged.
  if (gOut.written > 0x11000000u) {
    gOut.written -= 0x10000000u;
    gOut.played -= 0x10000000u;
  }
}

// The countdown outlives the call, so ticks fall on the same frames however the output is cut into
// pieces.
void MixPiece(int16_t* out, int n) {
  const uint32_t rate = gLib.config.rate;
  while (n > 0) {
    if (gOut.tickCountdown == 0) {
      ++gOut.tickCount;
      VoiceTick();
      // Each countdown is measured from the ideal total, so rounding does not build up: at 44100
      // Hz the first three are 432, 448 and 432, against ideal totals of 441, 882 and 1323.
      uint32_t countdown = Round16(static_cast<uint32_t>(static_cast<uint64_t>(gOut.tickCount) * rate / 100) -
                                   gOut.samplesTicked);
      if (countdown == 0) countdown = 16;
      gOut.samplesTicked += countdown;
      gOut.tickCountdown = countdown;
      if (gOut.tickCount >= 30000) gOut.tickCount = gOut.samplesTicked = 0;
    }
    const int m = std::min<int>(n, static_cast<int>(gOut.tickCountdown));
    Render(out, m);
    out += static_cast<size_t>(m) * gOut.channels;
    gOut.tickCountdown -= static_cast<uint32_t>(m);
    n -= m;
  }
}

}  // namespace snd

using namespace snd;

int SND_render(int16_t* out, int frames) {
  if (!gLib.started) return kSndNotStarted;
  // With an open device the service thread does the mixing, and a second caller would advance the
  // same voices and ticks.
  if (!out || frames < 0 || gOut.open) return kSndFailed;
  Locked lock;
  MixPiece(out, frames);
  return 0;
}

int SND_getlatency() {
  if (!gLib.started || !gOut.open) return 0;
  Locked lock;
  uint32_t play = 0, write = 0;
  Device()->cursors(gOut.out, &play, &write);
  // Measured from the play cursor, not the write cursor: at 44100 Hz, writePos 880 and play 17200
  // in a ring of 17632 leave 1312 frames, or 29 ms.
  const uint32_t queued = (gOut.writePos + gOut.ring - play % gOut.ring) % gOut.ring;
  return static_cast<int>(static_cast<uint64_t>(queued) * 1000 / gLib.config.rate);
}

int SND_capturestart(int blockSamples, int bits, int rate) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  if (gCapture.in) return kSndBusy;
  if (blockSamples <= 0 || (bits != 8 && bits != 16) || rate <= 0) return kSndFailed;
  const HostAudioDevice* device = Device();
  if (!device) return kSndFailed;
  // The ring holds about 300 ms in whole blocks plus one, and at least 3. At 22050 Hz with 1024
  // samples a block, 6615 / 1024 gives 6, so 7 blocks.
  const int quotient = static_cast<int>(static_cast<int64_t>(rate) * 300 / 1000 / blockSamples);
  const int blocks = quotient >= 2 ? quotient + 1 : 3;
  const uint32_t block = static_cast<uint32_t>(blockSamples) * static_cast<uint32_t>(bits / 8);
  int error = 0;
  HostAudioIn* in = device->captureopen(rate, bits, block * static_cast<uint32_t>(blocks), &error);
  if (!in) return kSndFailed;
  // The device is kept with the stream, so reading and closing go to the one that opened it even
  // if Device() later answers differently.
  gCapture = {in, device, block, block * static_cast<uint32_t>(blocks), 0};
  return 0;
}

int SND_captureread(void* destination) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  if (!gCapture.in || !destination) return kSndFailed;
  const uint32_t write = gCapture.device->capturecursor(gCapture.in) % gCapture.ring;
  // A full lap is indistinguishable from no data, so the caller must read before the ring fills.
  // Less than one block returns kSndFailed and leaves the read position alone.
  const uint32_t arrived = (write + gCapture.ring - gCapture.read) % gCapture.ring;
  if (arrived < gCapture.block) return kSndFailed;
  // One copy is enough: the read position moves by whole blocks and the ring is a whole number of
  // them, so a block does not cross the end.
  std::memcpy(destination, gCapture.device->capturering(gCapture.in) + gCapture.read, gCapture.block);
  gCapture.read = (gCapture.read + gCapture.block) % gCapture.ring;
  return 0;
}

int SND_capturestop() {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  if (gCapture.in) gCapture.device->captureclose(gCapture.in);
  gCapture = Capture{};
  return 0;
}
