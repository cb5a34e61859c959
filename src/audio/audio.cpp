/*
 * Starts and stops the sound library behind gAudioHost, plays the music and loads sound banks.
 * Start-up probes the device, chooses an output configuration and hands the library one memory
 * block; a failure clears gAudio.on, which the music and bank functions test. The music stream
 * must be open before a tune is queued on it. gAudioMusic.state tells whether the music is
 * stopped, streamed or played from the disc, and the update functions must be called repeatedly,
 * since they queue the next tune once the stream is empty and fit the DJ's speech around it.
 */
#include "audio/audio.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audiocmn.h"
#include "audio/audiohost.h"
#include "audio/audioann.h"
#include "platform/math.h"
#include "audio/speech.h"
#include "audio/tunes.h"
#include "host/audio.h"
#include "host/crand.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "render/draw.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "shell/platform.h"
#include "shell/readyviv.h"

Audio_tSwitches gAudio;
Audio_tMusic gAudioMusic;

namespace {

// The configuration of the latest start; a restart whose probe fails leaves it alone.
SndConfig gConfig{};
// The library's working memory: allocated on the first start, used again by a restart and freed in
// Audio_Shutdown.
void* gAudioBlock = nullptr;

auto& Options() { return gGameOptions.audio; }

int DeviceHasEaxEntry(const SndConfig& c) {
  // The count is capped at kSndMaxKinds, so a larger one from the device can't lead the loop past
  // that limit.
  for (int i = 0; i < c.devkindcount && i < kSndMaxKinds; ++i)
    if (c.devkinds[i] & 0x10) return 1;
  return 0;
}

// Steps 3-4 of the start-up on the block: what the device offers, then the output mode.
void ConfigureFor(SndConfig& c, int mode, bool restart) {
  // A restart follows the mode the player chose: 2 takes all the device's channels, 1 is mono and
  // anything else stereo. A first start asks for the device's maximum and leaves the cutting down
  // to the last block below.
  if (restart) {
    c.channels = mode == 2 ? c.maxchannels : mode == 1 ? 1 : 2;
    c.eax = mode == 2 ? c.eaxavailable : 0;
    c.speakerbuffers = mode == 2 && c.maxchannels > 2 ? 1 : 0;
  } else {
    c.channels = c.maxchannels;
    c.speakerbuffers = c.maxchannels > 2 ? 1 : 0;
    c.eax = c.eaxavailable ? 1 : 0;
  }
  c.hardvoices = c.maxhardvoices;
  c.softvoices = c.maxsoftvoices;
  c.banks = 63;
  c.kindcount = 3;
  c.kinds[0] = 145;
  c.kinds[1] = 36;
  c.kinds[2] = 146;
  // The plain fallback, with one kind and no EAX. A first start in mode 0 ends here with 2
  // channels even on a six-channel device, and so does mode 2 when the device has only 8 hardware
  // voices.
  if (c.maxhardvoices < 16 || mode < 2 || (restart && mode != 2)) {
    c.speakerbuffers = 0;
    c.eax = 0;
    c.kindcount = 1;
    c.kinds[0] = 36;
    c.channels = mode == 1 ? 1 : 2;
  }
}

// A machine without sound plays on silently; the log says so once, with the reason, for the
// player who wonders where the sound went (again only after the sound came back and was lost).
std::atomic<bool> gSaidSilent{false};
void SaySilent(int code) {
  // The exchange tests and sets the flag in one step, so two threads can't both write the line.
  if (gSaidSilent.exchange(true)) return;
  std::string why = code == kSndNotStarted ? "no sound driver" : code == kSndBusy ? "the sound device is in use"
                                                                                : "no sound device could be opened";
  if (const std::string system = HOST_audiofailure(); !system.empty()) why += ": " + system;
  KrvPc_LogLine(("Sound: the client runs silent (" + why + ").").c_str());
}

// Steps 5-6: hooks, the configuration, the block and the start.
void StartLibrary(SndConfig& c, bool timerService) {
  gAudio.eaxActive = c.eax;
  c.streamgate = SYS_isdriverlocked;
  // The configuration is set before init, which starts the library on the block.
  gAudioHost->setconfig(&c);
  if (!gAudioBlock) gAudioBlock = MEM_alloc("AUDIO", static_cast<int32_t>(kAudioBlockSize), 0);
  if (timerService) gAudioHost->usetimerservice();
  // A failed allocation counts as a failed start and takes the same silent path.
  const int started = gAudioBlock ? gAudioHost->init(gAudioBlock, kAudioBlockSize) : kSndFailed;
  if (started >= 0) gSaidSilent = false;  // a later loss is news again
  if (started < 0) {
    SaySilent(started);
    // While allowed stays 0, Audio_Init and Audio_Restart give up before they reach the library
    // again.
    gAudio.allowed = 0;
    gAudio.on = 0;
  }
}

int FrontEndSlider() { return Options().menuVolume; }
int RaceSlider() { return gAudio.raceMusicMuted ? 0 : Options().volumes[0]; }

int TuneMusicService(int volume, int32_t tune) { return Audio_PlayTune(volume, tune); }

// Each tune queued, in the client's log, so that the DJ's phrases are seen between them.
void LogTune() {
  char line[320];
  std::snprintf(line, sizeof line, "Music: tune %d %s", gAudioMusic.tune, gAudioMusic.path);
  KrvPc_LogLine(line);
}
int MusicState() { return gAudioMusic.state; }

}  // namespace

// ---- The scoped lock ----

void AudioLock::Acquire() {
  // held_ is set only when the lock was really taken, so a repeated Acquire doesn't lock twice and
  // Release has nothing to undo if the library wasn't started.
  if (held_ || !gAudioHost->isstarted()) return;
  gAudioHost->lock();
  held_ = true;
}
void AudioLock::Release() {
  if (!held_) return;
  gAudioHost->unlock();
  held_ = false;
}

// The presence of the draw lock is noted once, so the destructor unlocks exactly when the
// constructor locked, even if the lock is created in between.
AudioDrawLocked::AudioDrawLocked() : held(Draw_GetLock() != nullptr) {
  if (held) Draw_Lock();
}
AudioDrawLocked::~AudioDrawLocked() {
  if (held) Draw_Unlock();
}

// ---- Start-up and shutdown ----

void Audio_SetDefaults() {
  gAudio = Audio_tSwitches{};
  std::memset(gAudio.cdPlayList, 1, sizeof gAudio.cdPlayList);
  // The slots are overwritten, not freed, so this has to run before any bank is loaded.
  for (auto& slot : gAudioBanks) slot = AudioCmn_tBankSlot{};
  Speech_LoadSettings();
  // Tunes reaches the music through this table of callbacks; it is static so that it outlives the
  // call.
  static const Tunes_tMusic kMusic{MusicState, Audio_StopMusic, TuneMusicService, &gAudio.cdReadyPolls};
  Tunes_SetMusic(kMusic);
}

int Audio_IsEaxAvailable() {
  SndConfig c{};
  if (gAudioHost->getconfig(&c) < 0) return 0;
  // The same minimum of 16 voices as in ConfigureFor, below which EAX is switched off.
  return c.maxhardvoices >= 16 && DeviceHasEaxEntry(c) ? 1 : 0;
}

void Audio_CheckEaxMode() {
  if (!Audio_IsEaxAvailable() && Options().mode == 2) Options().mode = 0;
}

void Audio_Init() {
  // Without a full install the music type is forced to 0, which plays streamed tunes and not the
  // disc.
  if (!Platform_IsFullInstall()) Options().musicType = 0;
  const int probed = gAudioHost->getconfig(&gConfig);
  if (probed < 0) SaySilent(probed);
  if (probed < 0 || !gAudio.allowed) {
    gAudio.on = 0;
    return;
  }
  ConfigureFor(gConfig, Options().mode, false);
  StartLibrary(gConfig, false);
}

void Audio_Restart(int mode) {
  // Works on a local copy, so that gConfig changes only once the probe has succeeded.
  SndConfig c{};
  if (gAudioHost->getconfig(&c) < 0 || !gAudio.allowed) {
    gAudio.on = 0;
    return;
  }
  ConfigureFor(c, mode, true);
  gConfig = c;
  StartLibrary(c, true);
}

void Audio_Shutdown() {
  Audio_StopCd();
  Audio_CloseCdDevice();
  // The library is shut down before its block is freed, since it runs in that memory.
  if (gAudio.on) gAudioHost->shutdown();
  MEM_free(gAudioBlock);
  gAudioBlock = nullptr;
}

void Audio_OpenMusicStream() {
  if (!gAudio.on) return;
  SndParams params{};
  gAudioHost->initparams(&params);
  // The library says how much it needs for one stream; 204800 bytes are added on top.
  const uint32_t size = gAudioHost->streamsize(1, kMusicStreamBlocks) + 204800;
  gAudioMusic.streamBlock = MEM_alloc("Stream Buffer", static_cast<int32_t>(size), 0);
  gAudioMusic.stream = gAudioMusic.streamBlock ? gAudioHost->streamopen(&params, kMusicStreamItems, kMusicStreamBlocks,
                                                                       gAudioMusic.streamBlock, size)
                                               : kSndFailed;
  // On failure streamBlock is null again, which Audio_CloseMusicStream takes to mean that nothing
  // is open.
  if (gAudioMusic.stream < 0) {
    MEM_free(gAudioMusic.streamBlock);
    gAudioMusic.streamBlock = nullptr;
  }
}

void Audio_CloseMusicStream() {
  if (gAudio.cdOpen) Audio_CloseCdDevice();
  if (!gAudio.on || !gAudioMusic.streamBlock) return;
  gAudioHost->streamclose(gAudioMusic.stream);
  MEM_free(gAudioMusic.streamBlock);
  gAudioMusic.streamBlock = nullptr;
  gAudioMusic.stream = -1;
}

// ---- Music ----

void Audio_SetMusicVolume(int rampMs, int volume) {
  if (!gAudio.on) return;
  const bool cd = gAudioMusic.state == kMusicCd;
  // The master scales in 128ths: volume 100 with master 127 gives 12700 >> 7 = 99. The disc's
  // volume skips this step.
  int v = cd ? volume : volume * gAudio.musicMaster >> 7;
  if (v > 127) v = 127;
  const int speech = AudioCmn_InRace() ? Options().volumes[8] : Options().volumes[6];
  // Ducking applies only if the speech slider is above zero. At volume 100 the disc drops to 75,
  // while a stream with duck 4 drops to 25.
  if (gAudioMusic.duck && speech) {
    if (cd) {
      Audio_SetCDVolume(v * 3 / 4);
      return;
    }
    v /= gAudioMusic.duck;
  }
  if (cd) {
    Audio_SetCDVolume(v);
    return;
  }
  AudioSndLocked lock;
  if (rampMs)
    gAudioHost->streamfade(gAudioMusic.stream, rampMs, v);
  else
    gAudioHost->streamsetlevel(gAudioMusic.stream, v);
}

int Audio_StartMusic(int volume) {
  if (!gAudio.on || gAudioMusic.state != kMusicStopped) return gAudioMusic.state;
  if (Options().musicType == 1) {
    Audio_SetCDVolume(volume);
    Audio_CountCdTracks();
    return Audio_PlayCdTrack(Audio_NextCdTrack());
  }
  const int station = Options().station;
  // A station without tunes leaves the music stopped.
  if (!Tunes_CountStationTunes(station)) return 0;
  const int32_t tune = Tunes_ChooseNext(station);
  gAudioMusic.unplayed = Tunes_CountUnplayed(station);
  return Audio_PlayTune(volume, tune);
}

int Audio_StartRaceMusic() { return gAudio.raceMusicMuted ? 0 : Audio_StartMusic(Options().volumes[0]); }

int Audio_StartFrontEndMusic() {
  AudioCmn_LoadFeBank();
  return Audio_StartMusic(Options().menuVolume);
}

int Audio_PlayTune(int volume, int32_t tune) {
  if (!gAudio.on || gAudioMusic.state != kMusicStopped) return gAudioMusic.state;
  if (Options().musicType == 1) {
    Audio_SetCDVolume(volume);
    Audio_PlayCdTrack(tune);
    return 0;
  }
  if (gAudio.cdOpen) Audio_CloseCdDevice();
  gAudioMusic.state = kMusicStream;
  gAudioMusic.tune = tune;
  Tunes_GetPath(gAudioMusic.path, sizeof gAudioMusic.path, tune);
  // The tune is queued with the master volume at 0. The music level is then brought to 0 before
  // the master returns to 127, and the 100 ms ramp lifts the tune from silence.
  AudioCmn_SetMasterVolume(0);
  {
    AudioSndLocked lock;
    gAudioMusic.item = gAudioHost->streamqueuefile(gAudioMusic.stream, 0, gAudioMusic.path, 0);
  }
  LogTune();
  Audio_SetMusicVolume(1, 0);
  AudioCmn_SetMasterVolume(127);
  Audio_SetMusicVolume(100, volume);
  return 0;
}

namespace {

// The music stops: the DJ with it, and the stream closed and opened again, ready for the next tune.
void StopMusic(bool fade) {
  if (gAudioMusic.state == kMusicStopped) return;
  gAudioMusic.duck = 0;
  if (Speech_IsDJActive()) {
    Speech_StopDJ();
    gAudioMusic.djIntro = 0;
  }
  if (gAudioMusic.state == kMusicCd) {
    if (fade) return;  // a fade leaves the disc playing
    Audio_StopCd();
  } else {
    if (fade) {
      Audio_SetMusicVolume(1000, 0);
      // The fade runs on the library's service; wait for it, but never longer than it could take.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
      // Servicing the timer while waiting lets the fade go on; the deadline ends the wait if the
      // level never reaches 0.
      while (gAudioHost->streamgetlevel(gAudioMusic.stream) > 0 && std::chrono::steady_clock::now() < deadline)
        TIMER_service(0);
      AudioSndLocked lock;
      gAudioHost->streamstop(gAudioMusic.stream);
    }
    if (gAudio.cdOpen) Audio_CloseCdDevice();
    // Closing and reopening discards whatever was still queued, so the next tune begins on an
    // empty stream.
    Audio_CloseMusicStream();
    Audio_OpenMusicStream();
  }
  gAudioMusic.state = kMusicStopped;
  gAudioMusic.tune = -1;
}

// The music service of the front end (race 0) and the race (race 1).
void UpdateMusic(bool race) {
  if (gAudioMusic.state == kMusicStopped) return;
  if (gAudioMusic.state == kMusicCd) {
    Audio_ServiceCd(race ? 1 : 0);
    return;
  }
  if (!gAudio.on) return;
  const int slider = race ? RaceSlider() : FrontEndSlider();
  const int station = Options().station;
  SndItemInfo item{};
  SndStreamInfo stream{};
  {
    // Both reads share one lock, so the time left and the item count belong to the same moment.
    AudioSndLocked lock;
    gAudioHost->streamiteminfo(gAudioMusic.item, &item);
    gAudioHost->streaminfo(gAudioMusic.stream, &stream);
  }
  const bool djAvailable = Speech_IsDJUnavailable() == 0;
  // The half second in which the DJ may begin over the ending tune: with djTime 3000, from 2999
  // down to 2501 ms left. If no update falls inside it, the empty stream triggers the DJ instead.
  const bool inWindow = item.leftms > gAudioMusic.djTime - 500 && item.leftms < gAudioMusic.djTime;
  if (djAvailable && (stream.items == 0 || inWindow) && !(race && gAudio.raceMusicMuted) && !gAudioMusic.djIntro &&
      gAudioMusic.djSkip == 0) {
    // The next tune is chosen before the patter starts; djIntro keeps this from happening again
    // until that tune is queued.
    gAudioMusic.previousTune = gAudioMusic.tune;
    gAudioMusic.tune = Tunes_ChooseNext(station);
    Tunes_GetPath(gAudioMusic.path, sizeof gAudioMusic.path, gAudioMusic.tune);
    if (!Speech_IsDJActive()) Speech_StartDJPatter();
    if (stream.items) {
      gAudioMusic.duck = 4;
      Audio_SetMusicVolume(1000, slider);
    }
    gAudioMusic.djIntro = 1;
  }
  if (stream.items == 0 && Speech_StepDJ()) {
    if (gAudioMusic.djSkip == 0 && djAvailable) {
      // No tune is chosen here: the path set by the lead-in above is queued. The draw is the
      // number of coming changes without patter, so 2 counts down to 1 and 0 over two changes, and
      // the DJ may lead in the one after.
      gAudioMusic.djSkip = host::CrtRand() % 3;
    } else {
      if (djAvailable) --gAudioMusic.djSkip;
      gAudioMusic.previousTune = gAudioMusic.tune;
      gAudioMusic.tune = Tunes_ChooseNext(station);
      Tunes_GetPath(gAudioMusic.path, sizeof gAudioMusic.path, gAudioMusic.tune);
    }
    gAudioMusic.unplayed = Tunes_CountUnplayed(station);
    {
      AudioSndLocked lock;
      gAudioMusic.item = gAudioHost->streamqueuefile(gAudioMusic.stream, 0, gAudioMusic.path, 0);
    }
    LogTune();
    gAudioMusic.djTime = 2000 + host::CrtRand() % 3000;
    gAudioMusic.duck = 0;
    if (Speech_IsDJActive()) {
      // The DJ is still talking, so the tune starts silent and rises over a second; in a race with
      // muted music it stays at 0.
      Audio_SetMusicVolume(0, 0);
      if (!(race && gAudio.raceMusicMuted)) Audio_SetMusicVolume(1000, slider);
    } else {
      Audio_SetMusicVolume(0, slider);
    }
    gAudioMusic.djIntro = 0;
  }
  Speech_StepDJ();
}

}  // namespace

void Audio_StopMusic() { StopMusic(false); }
void Audio_FadeOutMusic() { StopMusic(true); }

void Audio_UpdateMenuMusic() {
  AudioDrawLocked lock;
  UpdateMusic(false);
}
void Audio_UpdateSimMusic() {
  AudioDrawLocked lock;
  UpdateMusic(true);
}

void Audio_StopAll() {
  Audio_FadeOutMusic();
  if (!gAudio.on) return;
  gAudioHost->bankremove(-1);
  AudioCmn_FreeSlot(0, false);
}

// ---- Banks ----

void Audio_UnloadBanks() {
  if (!gAudio.on) return;
  gAudioHost->bankremove(-1);
  AudioCmn_FreeSlot(0, false);
}

void Audio_FreeBanks() {
  for (int i = 0; i < kAudioBankSlots; ++i) AudioCmn_FreeSlot(i, false);
}

namespace {

// Registers a loaded bank in the slot, which owns the block from then on; a block shorter than the
// bank its header describes is refused (the library reads the bank in place).
int AddBank(void* block, int slot) {
  // The old bank goes first, so a refused block leaves the slot empty. The block itself is then
  // already freed by Audio_AddBankBlock.
  AudioCmn_FreeSlot(slot, true);
  const int id = Audio_AddBankBlock(block);
  if (id < 0) return 0;
  gAudioBanks[slot].id = id;
  gAudioBanks[slot].memory = block;
  return 1;
}

bool ValidSlot(int slot) { return slot >= 0 && slot < kAudioBankSlots; }

void* LoadEntry(const char* archive, const char* entry, uint32_t flags) {
  uint32_t offset = 0, size = 0;
  // A lookup before the load, so that an archive without the entry gives null and the caller can
  // try the next one.
  if (!ReadyViv_FindFile(archive, entry, &offset, &size)) return nullptr;
  return ReadyViv_LoadFile(archive, entry, flags);
}

// The entry from the first archive that holds it, into the slot; 1 when loaded.
int LoadFromEither(const char* first, const char* second, const char* entry, int slot, uint32_t flags) {
  void* block = LoadEntry(first, entry, flags);
  if (!block) block = LoadEntry(second, entry, flags);
  if (!block) {
    // The slot is emptied even when neither archive has the entry, so the former bank doesn't
    // linger there.
    AudioCmn_FreeSlot(slot, true);
    return 0;
  }
  return AddBank(block, slot);
}

}  // namespace

// Takes the block over on failure: it is freed and -1 returned, so the caller must not touch it
// again. On success the caller keeps the pointer and must leave the memory in place while the bank
// is registered.
int Audio_AddBankBlock(void* block) {
  if (!block) return -1;
  const int32_t bytes = MEM_size(block);
  const auto* b = static_cast<const uint8_t*>(block);
  auto le32 = [b](int at) {
    return static_cast<uint64_t>(b[at]) | static_cast<uint64_t>(b[at + 1]) << 8 |
           static_cast<uint64_t>(b[at + 2]) << 16 | static_cast<uint64_t>(b[at + 3]) << 24;
  };
  int id = -1;
  // The size test comes first, so the header reads stay inside the block. The sum is taken in 64
  // bits: 0xFFFFFFFF + 1 stays larger than the block and doesn't wrap to 0.
  if (bytes < 20 || le32(8) + le32(12) > static_cast<uint64_t>(bytes) ||
      gAudioHost->bankadd(&id, block, static_cast<uint32_t>(bytes)) < 0) {
    MEM_free(block);
    return -1;
  }
  return id;
}

void Audio_LoadBank(const char* path, int slot, uint32_t flags) {
  if (!gAudio.on || !ValidSlot(slot)) return;
  char name[300];
  std::snprintf(name, sizeof name, "%s.bnk", path);
  // Emptied before the file is looked for, so a missing file also leaves the slot without a bank.
  AudioCmn_FreeSlot(slot, true);
  if (!FILE_exists(name)) return;
  AddBank(FILE_loadquiet(name, flags), slot);
}

int Audio_LoadSfxBank(const char* archive, const char* entry, int slot, uint32_t flags) {
  if (!gAudio.on || !ValidSlot(slot)) return 0;
  char first[300], second[300];
  std::snprintf(first, sizeof first, "%s%s", Paths_GetPath(6), archive);
  std::snprintf(second, sizeof second, "%sData\\Audio\\sfx\\%s", Paths_GetPath(0), archive);
  return LoadFromEither(first, second, entry, slot, flags);
}

// Fills a slot held by the caller, who then owns the block. On failure out is left as it was, and
// a bank already in it is not freed here.
int Audio_LoadSfxBankInto(const char* archive, const char* entry, uint32_t flags, AudioCmn_tBankSlot* out) {
  if (!gAudio.on || !out) return 0;
  char first[300], second[300];
  std::snprintf(first, sizeof first, "%s%s", Paths_GetPath(6), archive);
  std::snprintf(second, sizeof second, "%sData\\Audio\\sfx\\%s", Paths_GetPath(0), archive);
  void* block = LoadEntry(first, entry, flags);
  if (!block) block = LoadEntry(second, entry, flags);
  if (!block) return 0;
  const int id = Audio_AddBankBlock(block);
  if (id < 0) return 0;
  out->id = id;
  out->memory = block;
  return 1;
}

// Looks in the first sfx folder only and registers nothing; the loaded block belongs to the
// caller.
void* Audio_LoadSfxEntry(const char* archive, const char* entry) {
  char path[300];
  std::snprintf(path, sizeof path, "%s%s", Paths_GetPath(6), archive);
  return LoadEntry(path, entry, 0);
}

int Audio_LoadSpeechBank(const char* archive, const char* entry, int slot, uint32_t flags) {
  if (!gAudio.on || !ValidSlot(slot)) return 0;
  const char* folder = Speech_LanguageFolder(gLanguage);
  char first[300], second[300];
  std::snprintf(first, sizeof first, "%s%s\\%s", Paths_GetPath(7), folder, archive);
  std::snprintf(second, sizeof second, "%sData\\Audio\\Speech\\%s\\%s", Paths_GetPath(0), folder, archive);
  return LoadFromEither(first, second, entry, slot, flags);
}
