// The sound library: the platform's one way to make sound. It mixes sampled sounds from banks
// and streamed sounds in software, in floats, into the ring of a sound device (src/host/audio.h),
// with per-voice pitch, level ramps, envelopes, low- and high-pass filters, time-stretching and a
// software reverb, and it can capture sound. It runs in a memory block the caller hands to
// SND_init, on a service thread of its own that mixes a little ahead of the device.
//
// Every entry point returns 0 or more on success (a handle, an index, a count) or a negative code
// (below). Every entry point but the configuration calls, SND_init, SND_isstarted and
// SND_lock/SND_unlock returns kSndNotStarted while the library is stopped. Callers may come from
// any thread; a group of calls that must not interleave with the service thread goes between
// SND_lock and SND_unlock.
#pragma once
#include <cstddef>
#include <cstdint>

struct HostAudioDevice;
struct StrmChannel;

enum : int {
  kSndFailed = -1,      // a device call failed, a decoder or stream item could not be set up
  kSndWrongKind = -7,   // the voice kind cannot take the request
  kSndBadHandle = -8,   // bad handle, stream, bank or sample
  kSndNoSlot = -9,      // no free voice, stream, decoder channel or bank slot
  kSndNotStarted = -10, // library not started; also no sound driver
  kSndQueueFull = -13,  // stream items or decoder blocks
  kSndNoStatic = -15,   // a hardware static buffer was required and none was made
  kSndBusy = -18,       // the device is used by another program
};

extern const char kSndVersion[];  // "V7.27.01"

// Voice kind words.
enum : uint16_t {
  kSndKindStatic = 0x01,    // with kSndKindHardware: the whole sample in one buffer
  kSndKindStreamed = 0x02,  // with kSndKindHardware: a buffer the library refills
  kSndKindSoftware = 0x04,  // mixed by the library
  kSndKindHardware = 0x10,
  kSndKindMono = 0x80,      // takes one-channel sounds only
};
constexpr int kSndMaxKinds = 8;

struct SndConfig {
  // The device's group: filled by the first SND_getconfig, never taken by SND_setconfig.
  uint16_t minrate;
  uint16_t maxrate;
  uint8_t minchannels;
  uint8_t maxchannels;
  uint8_t maxsoftvoices;
  uint8_t maxhardvoices;
  uint8_t eaxavailable;
  uint8_t devkindcount;
  uint16_t devkinds[kSndMaxKinds];
  uint16_t banks;
  // What a caller may change.
  uint16_t rate;
  uint8_t softvoices;
  uint8_t hardvoices;
  uint8_t sleepms;
  uint8_t simd;
  uint8_t eax;
  uint8_t speakerbuffers;
  uint8_t quality;  // 50 or more: cubic resampling, else linear
  uint8_t streams;
  uint8_t channels;
  uint8_t kindcount;
  uint16_t kinds[kSndMaxKinds];
  // Rows T1..T8 of speaker angles (1/65536 of a turn): row c-1 pans over c speakers, row c+3
  // places c speaker buffers.
  uint16_t angles[8][4];
  // Asked before each stream service pass; non-zero skips the pass.
  int (*streamgate)();
};

// What a caller says about one play of a sample or a stream (SND_initparams gives the defaults).
struct SndParams {
  uint8_t level;      // 0..127 [127]
  uint8_t bend;       // 0..127, 64 bends nothing [64]
  uint8_t send;       // effect send 0..127 [127]
  uint8_t note;       // key number [60]
  uint8_t velocity;   // [127]
  int16_t azimuth;    // 1/65536 of a turn, 0 ahead, 0x4000 right [0]
  int16_t elevation;  // [0]
  uint16_t pitchmul;  // 4096 = 1.0 [4096]
  uint16_t stretch;   // time-stretch speed, 4096 = 1.0, 0.5 .. 2.0 [4096]
  uint16_t spare1;    // carried, never read [4096]
  uint16_t spare2;    // [0]
  uint16_t lowpass;   // one-pole cutoff in Hz; at or above half the rate none [65535]
  uint16_t highpass;  // 9-tap cutoff in Hz; 0 none [0]
};

// ---- Configuration and life ----
// The first call probes the device and fills the device group and the defaults; a probe failure
// is returned and leaves every field 0 but `banks`. Every call copies the configuration out.
int SND_getconfig(SndConfig* config);
// Takes the settable group and the stream gate, validated; while started only `quality`.
int SND_setconfig(const SndConfig* config);
// Starts the library in the caller's block (its only heap); 0 also when already started.
int SND_init(void* block, uint32_t size);
// Stops everything; the peak use of the block in percent.
int SND_shutdown();
int SND_isstarted();
// The library lock, re-entrant; SND_lock returns the nesting depth.
int SND_lock();
int SND_unlock();
// Runs the library's foreground work (the streams); the game's loops call it once a pass.
void SND_service();
// Lets the platform timer's scheduled callbacks call SND_service, skipping passes while the 3D
// driver holds the platform's global lock.
int SND_usetimerservice();
// A stream gate that never skips.
int SND_nullhook();
// Milliseconds of mixed sound queued ahead of the device's play position; 0 without a device.
int SND_getlatency();

// The device the library opens: SDL audio unless a caller (a test, a tool rendering to a file)
// names another before the first SND_getconfig; null means none: the library then mixes only
// through SND_render.
void SND_setdevice(const HostAudioDevice* device);
// Forgets the probe, so that the next SND_getconfig probes again (tests); only while stopped.
void SND_resetconfig();
// Mixes `frames` frames of output (with the voices' ticks) into `out`, interleaved as the device
// would get them; for a library started without a device. 0, or -10.
int SND_render(int16_t* out, int frames);

// ---- Voices ----
int SND_initparams(SndParams* params);
int SND_stop(int handle);
// 1 when the handle no longer plays, 0 while it plays.
int SND_isdone(int handle);
int SND_stopall();
// Ramps the level to `target` over `ticks` 1/100 s; a target of -1 ends the sound.
int SND_fade(int handle, int ticks, int target);
int SND_setlevel(int handle, int level);
int SND_setbend(int handle, int bend);
int SND_setdirection(int handle, int azimuth, int elevation);
int SND_setfreq(int handle, int multiplier);
int SND_setmastervolume(int volume);

// ---- Effect buses: 0x10 the software reverb, 0x80 the hardware one; none of 0x1F8: both ----
// Software: preset 0 off, 1 the description at `parameter1`, others the built-in one.
int SND_setfx(int bus, int mix, int preset, intptr_t parameter1, intptr_t parameter2);
int SND_setfxmix(int bus, int mix);

// ---- Banks (in the caller's memory, little-endian, sized by their own header) ----
// 8, with the slot in *index; -9 with no free slot; -1 for a bank whose contents do not hold,
// or whose header states more than the `bytes` the caller's buffer holds.
int SND_bankadd(int* index, const void* bank, uint32_t bytes);
// -1 removes every bank.
int SND_bankremove(int index);
int SND_banksize(int index);
int SND_bankrelocate(void* destination, int index);
int SND_bankhassample(int index, int sample);
// The sound handle, -8 for a bad bank or sample, -9 when no zone fits or no voice is free.
int SND_playsample(int bank, int sample, const SndParams* params);

// ---- Streams of "SCHl" / "SCCl" / "SCDl" / "SCEl" chunks ----
struct SndStreamInfo {
  int32_t items;     // queued item count
  int32_t first;     // handle of the first item
  int32_t waitingms; // sound waiting in the decoder channel (or the reader), milliseconds
};
struct SndItemInfo {
  int32_t state;  // 0 queued without data, 1 queued with data, 2 playing, 3 gone
  int32_t positionms;
  int32_t leftms;
  int32_t queuedms;
};
enum : int { kSndItemFile = 0, kSndItemMemory = 1, kSndItemChannel = 2 };

// Bytes a stream needs besides its reader's ring (own reader) or with the caller's reader.
uint32_t SND_streamsize(int maxitems, int blocks);
uint32_t SND_streamchannelsize(int maxitems, int blocks);
int SND_streamopen(const SndParams* params, int maxitems, int blocks, void* memory, uint32_t size);
int SND_streamopenchannel(StrmChannel* channel, const SndParams* params, int maxitems, int blocks, void* memory,
                          uint32_t size);
int SND_streamclose(int stream);
int SND_streamstop(int stream);
// Queues an item: a file from `source` on, a memory block at `source` (up to its "SCEl"), or the
// request `source` of the caller's reader. The item handle, -13 with the list full.
int SND_streamqueue(int stream, int prebufferms, const char* name, intptr_t source, int kind);
int SND_streamqueuefile(int stream, int prebufferms, const char* name, int32_t offset);
int SND_streamqueuechannel(int stream, int prebufferms, uint32_t request);
int SND_streamsetlevel(int stream, int level);
int SND_streamfade(int stream, int milliseconds, int target);
int SND_streamgetlevel(int stream);
int SND_streaminfo(int stream, SndStreamInfo* out);
int SND_streamiteminfo(int item, SndItemInfo* out);

// ---- Capture: mono blocks of `blockSamples` at `rate` Hz, `bits` 8 or 16 ----
int SND_capturestart(int blockSamples, int bits, int rate);
// Copies the next block; -1 while a whole block has not arrived yet.
int SND_captureread(void* destination);
int SND_capturestop();
