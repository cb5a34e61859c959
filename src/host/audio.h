// Sound output and capture for the platform's sound library. The library mixes into a looping
// ring of 16-bit frames that the device owns: the device plays the ring and moves its play cursor
// on; its write cursor stands a fixed distance ahead (what the device has already taken), and the
// library writes only from there on. The library reaches a device through one table,
// HostAudioDevice; HOST_sdlaudio() is SDL2 audio's, tests fill one of their own.
//
// SDL offers no hardware voices and no reverb of its own: its probe reports neither.
#pragma once
#include <cstdint>
#include <string>

struct HostAudioOut;
struct HostAudioIn;

struct HostAudioCaps {
  uint32_t hardVoices;  // hardware 3D voices the device can play
  uint32_t eax;         // 1 when the device offers a hardware reverb
};

// Status bits of an output.
enum : int { kHostAudioPlaying = 1, kHostAudioLost = 2 };

// Error codes shared with the sound library: the device is used by another program, no sound
// driver exists, anything else.
enum : int { kHostAudioBusy = -18, kHostAudioNoDriver = -10, kHostAudioFailed = -1 };

// Every operation may be called from any one thread at a time (the sound library calls them
// under its own lock).
struct HostAudioDevice {
  // Whether the default output can be opened, and what it offers: 0 or an error code.
  int (*probe)(HostAudioCaps* caps);
  // Opens the default output at `rate` Hz, `channels` channels, 16 bits, with a silent ring of
  // `frames` frames that is not yet playing. Null, with the error code in *error, on failure.
  HostAudioOut* (*open)(int rate, int channels, uint32_t frames, int* error);
  void (*close)(HostAudioOut* out);
  // kHostAudioPlaying and kHostAudioLost bits.
  int (*status)(HostAudioOut* out);
  // Reopens a lost (or stalled) output with its ring as it stands; 0 or -1.
  int (*restore)(HostAudioOut* out);
  // Starts playing the ring, looping; 0 or -1.
  int (*play)(HostAudioOut* out);
  // Play and write cursors, in frames within the ring.
  void (*cursors)(HostAudioOut* out, uint32_t* play, uint32_t* write);
  // The ring: frames x channels interleaved samples. The library writes only from where it last
  // committed on, up to less than a ring ahead of the play cursor it last read.
  int16_t* (*ring)(HostAudioOut* out);
  // Hands what was written since the last commit, up to the ring position `end`, to the device's
  // thread; the device plays nothing of the ring that has not been handed over.
  void (*commit)(HostAudioOut* out, uint32_t end);

  // Opens the default capture device: mono, `bits` 8 (unsigned) or 16, into a ring of `bytes`
  // bytes that the device fills over and over. Null, with the error in *error, on failure.
  HostAudioIn* (*captureopen)(int rate, int bits, uint32_t bytes, int* error);
  // Where the device will write its next byte, within the ring.
  uint32_t (*capturecursor)(HostAudioIn* in);
  const uint8_t* (*capturering)(HostAudioIn* in);
  void (*captureclose)(HostAudioIn* in);
};

const HostAudioDevice* HOST_sdlaudio();
// Why SDL's device last failed to start or open, in SDL's words with the system sound library's
// last error line; "" when none failed. That library's own lines never reach the terminal.
std::string HOST_audiofailure();
