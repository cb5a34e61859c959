// The sound library's public face: its configuration and the rules that validate it, start-up
// and shutdown in their orders, the library lock, the foreground service and the heap laid into
// the caller's block.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/settings.h"
#include "platform/soundlib.h"
#include "platform/sysabort.h"
#include "platform/thread.h"
#include "platform/timer.h"

// Sets up the sound library, keeps its settings and tears it down, with all shared state in gLib.
// Settings go from Probe into gLib.config, are clamped by SND_setconfig and kept in gLib.saved;
// SND_init then fixes the voice and bank arrays by them. Memory comes from one block that the
// caller hands to SND_init, so nothing can be allocated before it and pool pointers die with
// SND_shutdown. SND_service runs the registered foreground routines, either called directly or
// through the timer.
const char kSndVersion[] = "V7.27.01";

namespace snd {

Lib gLib;

// ---- The heap ----
// The block starts with this header; the allocation table grows down from the block's end, one
// entry per allocation, in address order.
namespace {

constexpr uint32_t kAlign = 16;

// Sits at the start of the caller's block. `free` counts bytes left after both allocations and
// their table entries; `lowest` is the least `free` has been and does not rise again until the
// next PoolInit.
struct PoolHeader {
  uint8_t* usable;
  uint32_t size;    // the whole block
  uint32_t bytes;   // usable bytes, up to the block's end
  uint32_t free;
  uint32_t lowest;
  uint32_t count;
};
struct PoolEntry {
  uint32_t offset;
  uint32_t size;
};

PoolHeader* gPool = nullptr;

// Entry 0 is the last 8 bytes of the usable area and later entries lie below it: with 4064 usable
// bytes, entry 0 is at 4056 and entry 1 at 4048.
PoolEntry* Entry(uint32_t i) { return reinterpret_cast<PoolEntry*>(gPool->usable + gPool->bytes) - (i + 1); }

void PoolInit(void* block, uint32_t size) {
  std::memset(block, 0, size);
  auto* base = static_cast<uint8_t*>(block);
  gPool = static_cast<PoolHeader*>(block);
  auto start = reinterpret_cast<uintptr_t>(base + sizeof(PoolHeader));
  start = (start + kAlign - 1) & ~uintptr_t{kAlign - 1};
  gPool->usable = reinterpret_cast<uint8_t*>(start);
  gPool->size = size;
  // The end is rounded down so that table entries are aligned. A 4096-byte block at 0x1000 with a
  // 32-byte header gives start 0x1020, end 0x2000 and 4064 usable bytes.
  const uintptr_t end = (reinterpret_cast<uintptr_t>(base) + size) & ~uintptr_t{sizeof(PoolEntry) - 1};
  gPool->bytes = end > start ? static_cast<uint32_t>(end - start) : 0;
  gPool->free = gPool->lowest = gPool->bytes;
  gPool->count = 0;
}

}  // namespace

// First fit: takes the lowest gap between live allocations that is large enough, else the space
// after the highest one. Returns null for size 0, before SND_init or when nothing fits. The
// contents are not cleared.
void* Alloc(uint32_t size) {
  // Testing against the pool size before rounding up also keeps the rounding from wrapping past 32
  // bits.
  if (!gPool || size == 0 || size > gPool->bytes) return nullptr;
  size = (size + kAlign - 1) & ~(kAlign - 1);
  const uint32_t table = (gPool->count + 1) * static_cast<uint32_t>(sizeof(PoolEntry));
  // The table gains an entry wherever the block goes: it must not reach the highest block.
  const uint32_t top = gPool->count ? Entry(gPool->count - 1)->offset + Entry(gPool->count - 1)->size : 0;
  if (static_cast<uint64_t>(top) + table > gPool->bytes) return nullptr;
  uint32_t at = gPool->count;
  uint32_t offset = 0;
  uint32_t previousEnd = 0;
  for (uint32_t i = 0; i < gPool->count; ++i) {
    // With allocations at 0-31 and 64-79, a request for 20 bytes rounds to 32, fits the gap at 32
    // and becomes entry 1.
    if (Entry(i)->offset - previousEnd >= size) {
      at = i;
      offset = previousEnd;
      break;
    }
    previousEnd = Entry(i)->offset + Entry(i)->size;
  }
  if (at == gPool->count) {
    if (static_cast<uint64_t>(top) + size + table > gPool->bytes) return nullptr;
    offset = top;
  }
  // Entries move along to keep address order, which both the gap search and the reading of `top`
  // from the last entry depend on.
  for (uint32_t i = gPool->count; i > at; --i) *Entry(i) = *Entry(i - 1);
  *Entry(at) = {offset, size};
  ++gPool->count;
  // The table entry is charged too: a request for 100 bytes takes 112 + 8 = 120 from `free`.
  gPool->free -= size + static_cast<uint32_t>(sizeof(PoolEntry));
  gPool->lowest = std::min(gPool->lowest, gPool->free);
  return gPool->usable + offset;
}

void* AllocZero(uint32_t size) {
  void* p = Alloc(size);
  if (p) std::memset(p, 0, size);
  return p;
}

// Only the exact start of a live allocation is released; null and other pointers are ignored.
// Neighbouring gaps need no merging, because the table lists live allocations only.
void Free(void* p) {
  if (!gPool || !p) return;
  const auto* b = static_cast<uint8_t*>(p);
  if (b < gPool->usable || b >= gPool->usable + gPool->bytes) return;
  const auto offset = static_cast<uint32_t>(b - gPool->usable);
  for (uint32_t i = 0; i < gPool->count; ++i) {
    if (Entry(i)->offset != offset) continue;
    gPool->free += Entry(i)->size + static_cast<uint32_t>(sizeof(PoolEntry));
    for (uint32_t k = i; k + 1 < gPool->count; ++k) *Entry(k) = *Entry(k + 1);
    --gPool->count;
    return;
  }
}

uint32_t PoolFree() { return gPool ? gPool->free : 0; }
uint32_t PoolLowest() { return gPool ? gPool->lowest : 0; }

// ---- Lock ----
Locked::Locked() { CRITSECT_enter(gLib.lock); }
// Library calls nest under the lock, as when SND_bankrelocate calls SND_banksize, so the owning
// thread must be able to enter it again.
Locked::~Locked() { CRITSECT_leave(gLib.lock); }

// ---- Foreground routines ----
void AddForeground(void (*routine)()) {
  for (int i = 0; i < gLib.foregroundCount; ++i)
    if (gLib.foreground[i] == routine) return;
  if (gLib.foregroundCount < kMaxForeground) gLib.foreground[gLib.foregroundCount++] = routine;
}

void RemoveForeground(void (*routine)()) {
  for (int i = 0; i < gLib.foregroundCount; ++i) {
    if (gLib.foreground[i] != routine) continue;
    for (int k = i; k + 1 < gLib.foregroundCount; ++k) gLib.foreground[k] = gLib.foreground[k + 1];
    gLib.foreground[--gLib.foregroundCount] = nullptr;
    return;
  }
}

namespace {

// Probe copies sizeof c.angles bytes from here, so the type and shape must match that field.
constexpr uint16_t kDefaultAngles[8][4] = {
    {0, 0, 0, 0},
    {0x4000, 0xC000, 0, 0},
    {0x2AAA, 0x8000, 0xD555, 0},
    {0x2000, 0x6000, 0xA000, 0xE000},
    {0, 0, 0, 0},
    {0x2000, 0xE000, 0, 0},
    {0x2AAA, 0x8000, 0xD555, 0},
    {0x1555, 0x6AAA, 0x9555, 0xEAAA},
};

// Processor capabilities: bit 0 always, bit 1 SSE. x86-64 has no 3DNow!, so bit 2 never. The
// platform's detection (which also times the clock, for a second) is used when it has run.
uint32_t Capabilities() {
  const bool sse = gPlatform.cpuDone ? gPlatform.hasSSE != 0 : __builtin_cpu_supports("sse");
  return 1u | (sse ? 2u : 0u);
}

// Fills the limits and the default settings. When the device probe fails, the config keeps only
// its bank count and zeros, and the negative result stays in gLib.probeResult for SND_init.
void Probe() {
  SndConfig& c = gLib.config;
  c = {};
  c.banks = 16;
  gLib.caps = Capabilities();
  HostAudioCaps caps{};
  gLib.probeResult = ProbeDevice(&caps);
  if (gLib.probeResult < 0) return;
  c.minrate = 11025;
  c.maxrate = 48000;
  c.minchannels = 1;
  c.maxchannels = caps.hardVoices > 4 ? 4 : 2;
  c.maxsoftvoices = 128;
  c.maxhardvoices = static_cast<uint8_t>(caps.hardVoices & 0xFF);
  c.eaxavailable = caps.eax ? 1 : 0;
  if (caps.hardVoices) {
    c.devkindcount = 3;
    c.devkinds[0] = 0x24;
    c.devkinds[1] = 0x91;
    c.devkinds[2] = 0x92;
  } else {
    c.devkindcount = 1;
    c.devkinds[0] = 0x24;
  }
  c.rate = 22050;
  c.softvoices = 24;
  c.hardvoices = 0;
  c.sleepms = 10;
  c.simd = 1;
  c.eax = c.eaxavailable;
  c.speakerbuffers = 0;
  c.quality = 25;
  c.streams = 16;
  c.channels = 2;
  c.kindcount = 1;
  c.kinds[0] = 0x24;
  std::memcpy(c.angles, kDefaultAngles, sizeof c.angles);
  c.streamgate = nullptr;
}

// The settable group: everything from `rate` on.
constexpr size_t kSettable = offsetof(SndConfig, rate);

// Row n gets n + 1 angles and the rest stay 0. Only row 1 depends on the number of outputs.
void SetSourceAngles(int outputs) {
  auto& a = gLib.sourceAngles;
  std::memset(a, 0, sizeof a);
  a[0][0] = 0;
  if (outputs == 2) {
    a[1][0] = 0xC000;
    a[1][1] = 0x4000;
  } else {
    a[1][0] = 0xE000;
    a[1][1] = 0x2000;
  }
  a[2][0] = 0xE000;
  a[2][1] = 0x2000;
  a[2][2] = 0x8000;
  a[3][0] = 0xE000;
  a[3][1] = 0x2000;
  a[3][2] = 0xA000;
  a[3][3] = 0x6000;
}

uint32_t TimerService(uint32_t, uint32_t) {
  SND_service();
  return 0;
}

void ShutdownAtExit() { SND_shutdown(); }

}  // namespace

}  // namespace snd

using namespace snd;

// Only the call that runs the probe returns its result; later calls return 0 even if it failed,
// which is why SND_init looks at gLib.probeResult itself.
int SND_getconfig(SndConfig* config) {
  int result = 0;
  if (!gLib.probed) {
    gLib.probed = true;
    Probe();
    result = gLib.probeResult;
  }
  if (config) *config = gLib.config;
  return result;
}

int SND_setconfig(const SndConfig* config) {
  if (!config) return kSndFailed;
  SndConfig& c = gLib.config;
  Locked lock;
  c.quality = config->quality;
  MixerQuality(c.quality);
  // While the library runs, the voice array and output are already built on the saved settings, so
  // these are put back and only the new quality is kept, in both copies.
  if (gLib.started) {
    const uint8_t quality = c.quality;
    std::memcpy(reinterpret_cast<uint8_t*>(&c) + kSettable, reinterpret_cast<const uint8_t*>(&gLib.saved) + kSettable,
                sizeof(SndConfig) - kSettable);
    c.quality = quality;
    gLib.saved.quality = quality;
    return 0;
  }
  std::memcpy(reinterpret_cast<uint8_t*>(&c) + kSettable, reinterpret_cast<const uint8_t*>(config) + kSettable,
              sizeof(SndConfig) - kSettable);
  c.channels = std::min(std::max(c.channels, c.minchannels), c.maxchannels);
  if (!c.speakerbuffers && c.channels > 2) c.channels = 2;
  c.rate = std::max(c.rate, c.minrate);
  if (c.rate > c.maxrate) c.rate = c.maxrate;
  c.softvoices = std::min(c.softvoices, c.maxsoftvoices);
  c.hardvoices = std::min(c.hardvoices, c.maxhardvoices);
  c.streams = std::min<uint8_t>(c.streams, kMaxStreams);
  if (!c.eaxavailable) c.eax = 0;
  if (c.maxhardvoices <= 4) c.speakerbuffers = 0;
  gLib.voiceCount = c.softvoices + c.hardvoices;
  // At most 256 voices, with hardware voices giving way: 128 software and 200 hardware voices make
  // 328, so hardware drops to 128.
  if (gLib.voiceCount > 256) {
    gLib.voiceCount = 256;
    c.hardvoices = static_cast<uint8_t>(256 - c.softvoices);
  }
  c.kindcount = std::min<uint8_t>(c.kindcount, kSndMaxKinds);
  bool hardware = false;
  // Drops zero kinds, and hardware kinds when there are no hardware voices, closing the gap each
  // time. The scan restarts after a removal, so `hardware` must be reset with it.
  for (int i = 0; i < c.kindcount;) {
    if (c.hardvoices == 0 && (c.kinds[i] & kSndKindHardware)) c.kinds[i] = 0;
    if (c.kinds[i] == 0) {
      for (int k = i; k + 1 < c.kindcount; ++k) c.kinds[k] = c.kinds[k + 1];
      c.kinds[--c.kindcount] = 0;
      i = 0;
      hardware = false;
      continue;
    }
    if (c.kinds[i] & kSndKindHardware) hardware = true;
    ++i;
  }
  // Without a hardware kind left in the list, hardware voices are given up and the voice count is
  // the software voices alone.
  if (!hardware) {
    c.hardvoices = 0;
    gLib.voiceCount = c.softvoices;
  }
  if (c.sleepms > 200) c.sleepms = 200;
  if (c.sleepms == 0) c.sleepms = 1;
  gLib.caps = Capabilities();
  if (!c.simd || !(gLib.caps & 2)) {
    c.simd = 0;
    gLib.caps &= ~2u;
  }
  gLib.saved = c;
  return 0;
}

int SND_init(void* block, uint32_t size) {
  if (gLib.started) return 0;
  if (!block || size < 4096) return kSndFailed;
  PoolInit(block, size);
  // A zero voice count means no settings have been made, so the probed defaults are used.
  if (gLib.voiceCount == 0) {
    SndConfig c;
    SND_getconfig(&c);
    if (gLib.probeResult < 0) return gLib.probeResult;
    SND_setconfig(&c);
  }
  if (gLib.probeResult < 0) return gLib.probeResult;
  if (gLib.voiceCount == 0) return kSndNoSlot;
  gLib.lock = CRITSECT_create();
  {
    Locked lock;
    gLib.voices = static_cast<Voice*>(AllocZero(static_cast<uint32_t>(sizeof(Voice) * gLib.voiceCount)));
    gLib.banks = static_cast<BankSlot*>(AllocZero(static_cast<uint32_t>(sizeof(BankSlot) * gLib.config.banks)));
    if (!gLib.voices || !gLib.banks) {
      Free(gLib.voices);
      Free(gLib.banks);
      gLib.voices = nullptr;
      gLib.banks = nullptr;
    } else {
      // Zeroed memory is not enough: placement new gives each voice and bank slot its member
      // defaults, and the index is set after it because construction would overwrite it.
      for (int i = 0; i < gLib.voiceCount; ++i) {
        new (&gLib.voices[i]) Voice;
        gLib.voices[i].index = static_cast<int16_t>(i);
      }
      for (int i = 0; i < gLib.config.banks; ++i) new (&gLib.banks[i]) BankSlot;
    }
  }
  if (!gLib.voices) {
    CRITSECT_destroy(gLib.lock);
    gLib.lock = nullptr;
    return kSndFailed;
  }
  gLib.ticks = 0;
  gLib.master = 127;
  gLib.foregroundCount = 0;
  std::fill(std::begin(gLib.foreground), std::end(gLib.foreground), nullptr);
  gLib.buses[0] = gLib.buses[1] = Bus{};
  gLib.streamsUsed = gLib.banksUsed = false;
  const int result = OutputStart();
  if (result < 0) {
    OutputStop();
    CRITSECT_destroy(gLib.lock);
    gLib.lock = nullptr;
    gLib.voices = nullptr;
    gLib.banks = nullptr;
    return result;
  }
  // Registered once per process, however often the library restarts. If it is already stopped at
  // exit, SND_shutdown just returns kSndNotStarted.
  static bool exitRegistered = false;
  if (!exitRegistered) {
    exitRegistered = true;
    SYS_atexit(ShutdownAtExit);
  }
  gLib.started = true;
  SetSourceAngles(gLib.config.channels);
  BuildPanTable();
  return 0;
}

// `started` stays true until voices, streams and banks are dealt with, since calls such as
// SND_bankremove refuse to work without it. Returns the peak share of the block used, in percent.
int SND_shutdown() {
  if (!gLib.started) return kSndNotStarted;
  SND_setfx(0, 0, 0, -1, -1);
  if (gLib.streamsUsed) CloseAllStreams();
  SND_stopall();
  if (gLib.banksUsed) SND_bankremove(-1);
  OutputStop();
  {
    Locked lock;
    Free(gLib.voices);
    Free(gLib.banks);
    gLib.voices = nullptr;
    gLib.banks = nullptr;
    gLib.started = false;
    gLib.foregroundCount = 0;
  }
  // Must follow the end of the Locked scope, whose destructor still leaves this lock.
  CRITSECT_destroy(gLib.lock);
  gLib.lock = nullptr;
  // Counts the header and alignment loss as used: a block of 1000 bytes whose lowest free was 250
  // gives 75.
  const uint64_t used = gPool->size - gPool->lowest;
  const int percent = static_cast<int>(used * 100 / gPool->size);
  gPool = nullptr;
  return percent;
}

int SND_isstarted() { return gLib.started ? 1 : 0; }

int SND_lock() {
  if (!gLib.lock) return 0;
  CRITSECT_enter(gLib.lock);
  return ++gLib.lockDepth;
}

int SND_unlock() {
  if (!gLib.lock) return 0;
  // The depth is changed and read while the lock is held, so the result belongs to this caller.
  // Locked does not count towards it.
  const int depth = --gLib.lockDepth;
  CRITSECT_leave(gLib.lock);
  return depth;
}

// Routines run from a copy, outside the lock, so the list can change meanwhile; one removed after
// the copy still runs in this pass.
void SND_service() {
  if (!gLib.started) return;
  // A routine may remove itself (the last stream closing).
  void (*routines[kMaxForeground])();
  int count;
  {
    Locked lock;
    count = gLib.foregroundCount;
    std::copy(gLib.foreground, gLib.foreground + count, routines);
  }
  for (int i = 0; i < count; ++i) routines[i]();
}

int SND_usetimerservice() {
  static bool added = false;
  gLib.config.streamgate = SYS_isdriverlocked;
  // Set in the saved copy as well, because SND_setconfig restores from it while the library runs.
  gLib.saved.streamgate = SYS_isdriverlocked;
  if (!added) {
    added = true;
    // The callback is added once and may stay across a shutdown, as SND_service returns at once
    // when not started.
    TIMER_addcallback(TimerService, 0, 1);
  }
  return 0;
}

int SND_nullhook() { return 0; }

// Keeps the pointer, so the device must outlive its use. Passing null still counts as a choice.
void SND_setdevice(const HostAudioDevice* device) {
  gLib.device = device;
  gLib.deviceChosen = true;
}

// Does nothing while the library runs. Otherwise the next SND_getconfig probes again, and the zero
// voice count makes SND_init take the defaults unless SND_setconfig comes first.
void SND_resetconfig() {
  if (gLib.started) return;
  gLib.probed = false;
  gLib.probeResult = 0;
  gLib.config = {};
  gLib.saved = {};
  gLib.voiceCount = 0;
}
