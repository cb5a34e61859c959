// What the game's audio needs of the layers below it, as one table filled once: the sound
// library's entry points and the window's focus. The game runs on the machine's table; the tests
// fill one that records every call and answers as they script it.
#pragma once
#include <cstdint>

#include "platform/sound.h"

struct tAudioHost {
  int (*getconfig)(SndConfig* config);
  int (*setconfig)(const SndConfig* config);
  int (*init)(void* block, uint32_t size);
  int (*shutdown)();
  int (*isstarted)();
  int (*lock)();
  int (*unlock)();
  int (*usetimerservice)();
  int (*nullhook)();
  int (*initparams)(SndParams* params);
  int (*playsample)(int bank, int sample, const SndParams* params);
  int (*stop)(int handle);
  int (*isdone)(int handle);
  int (*fade)(int handle, int ticks, int target);
  int (*setlevel)(int handle, int level);
  int (*setbend)(int handle, int bend);
  int (*setdirection)(int handle, int azimuth, int elevation);
  int (*setmastervolume)(int volume);
  int (*setfx)(int bus, int mix, int preset, intptr_t parameter1, intptr_t parameter2);
  int (*setfxmix)(int bus, int mix);
  int (*bankadd)(int* index, const void* bank, uint32_t bytes);
  int (*bankremove)(int index);
  uint32_t (*streamsize)(int maxitems, int blocks);
  int (*streamopen)(const SndParams* params, int maxitems, int blocks, void* memory, uint32_t size);
  int (*streamclose)(int stream);
  int (*streamstop)(int stream);
  int (*streamqueuefile)(int stream, int prebufferms, const char* name, int32_t offset);
  int (*streamsetlevel)(int stream, int level);
  int (*streamfade)(int stream, int milliseconds, int target);
  int (*streamgetlevel)(int stream);
  int (*streaminfo)(int stream, SndStreamInfo* out);
  int (*streamiteminfo)(int item, SndItemInfo* out);
  // 1 when the game's window has the input focus (also when there is no window).
  int (*foreground)();
  // A playing voice's pitch multiplier (4096 = 1.0): the engine layers' bend.
  int (*setfreq)(int handle, int multiplier);
  // 1 when the bank holds the sample.
  int (*bankhassample)(int bank, int sample);
  // Streams fed from a channel of the caller's stream reader (the movies' sound), the sound
  // queued ahead of the device, and the foreground work a loop of its own runs each pass.
  uint32_t (*streamchannelsize)(int maxitems, int blocks);
  int (*streamopenchannel)(StrmChannel* channel, const SndParams* params, int maxitems, int blocks, void* memory,
                           uint32_t size);
  int (*streamqueuechannel)(int stream, int prebufferms, uint32_t request);
  int (*getlatency)();
  void (*service)();
};

// The table in use; Audio_SetHost(null) restores the machine's. Set it only while audio is shut
// down (tests, between their cases).
extern const tAudioHost* gAudioHost;
void Audio_SetHost(const tAudioHost* host);
const tAudioHost& Audio_MachineHost();
