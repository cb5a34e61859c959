// The game's audio system: starts and stops the sound library for the game, keeps the switches
// every audio module tests, streams the current station's tunes with the radio DJ's breaks in the
// front end and in races (or plays an audio CD when the player chooses CD audio), sets the CD
// line's volume, and loads sound banks into the shared bank slots (audiocmn.h).
//
// Main thread only. Every operation returns at once while audio is off (the library did not
// start); audio stays off for the rest of the run then.
#pragma once
#include <cstddef>
#include <cstdint>

struct Audio_tSwitches {
  int32_t allowed = 1;         // cleared for good when the sound library fails to start
  int32_t on = 1;              // every audio operation returns at once while 0
  int32_t raceMusicMuted = 0;  // the race's music key; race music volume 0 while set
  int32_t allMuted = 0;        // every channel sound gets level 0
  int32_t speechOnly = 0;      // every volume category but 10 scales to 0
  int32_t raceSoundsPaused = 0;
  int32_t feAmbienceActive = 0;
  int32_t engineFloor = 0;     // lowest engine level, 0..127
  int32_t engineCeiling = 125; // highest engine level
  int32_t trackAmbienceVolume = 0;
  int32_t musicMaster = 85;    // scales every streamed-music level
  int32_t speechMaster = 127;
  int32_t eaxActive = 0;
  int32_t cdOpen = 0;          // the CD device is open
  int32_t cdTrackCount = 0;
  int32_t cdTrack = 0;         // 1-based
  uint8_t cdPlayList[99] = {}; // 1: the track is listed
  int32_t cdReadyPolls = 1000; // most polls of the ready test
};
extern Audio_tSwitches gAudio;

// Music state.
enum : int32_t { kMusicStopped = 0, kMusicStream = 2, kMusicCd = 3 };
struct Audio_tMusic {
  int32_t state = kMusicStopped;
  int32_t stream = -1;        // negative while the stream is not open
  void* streamBlock = nullptr;
  int32_t item = -1;          // the queued tune's item handle
  int32_t tune = -1, previousTune = -1;
  char path[260] = {};
  int32_t unplayed = 0;
  int32_t djTime = 0;         // the next DJ window, milliseconds of tune left
  int32_t djIntro = 0;        // a DJ intro runs over the end of a tune
  int32_t djSkip = 0;         // tunes to play before the next DJ intro, 0..2
  int32_t duck = 0;           // divisor while the DJ talks; 0 none
  int32_t waitingForDisc = 0;
  int32_t source = 0;         // the music source the CD checks chose: 1 audio CD, 0 game music
};
extern Audio_tMusic gAudioMusic;

// ---- Start-up and shutdown, in this order at start; at exit the stream, then the library ----
void Audio_SetDefaults();
void Audio_CheckEaxMode();
int Audio_IsEaxAvailable();
void Audio_Init();
// The options page's restart in output mode 0 stereo, 1 mono, 2 3D with EAX.
void Audio_Restart(int mode);
void Audio_Shutdown();
void Audio_OpenMusicStream();
void Audio_CloseMusicStream();
// Sizes of the library's block and of the music stream's sizing.
constexpr uint32_t kAudioBlockSize = 409600;
constexpr int kMusicStreamItems = 20;
constexpr int kMusicStreamBlocks = 300;

// ---- Music ----
void Audio_SetMusicVolume(int rampMs, int volume);
int Audio_StartMusic(int volume);
int Audio_StartRaceMusic();
int Audio_StartFrontEndMusic();
int Audio_PlayTune(int volume, int32_t tune);
void Audio_StopMusic();
void Audio_FadeOutMusic();
void Audio_UpdateMenuMusic();
void Audio_UpdateSimMusic();
void Audio_StopAll();

// An integer "%d" of an ini file: false, and the value unchanged, when the file, the key or a
// number is missing.
bool Audio_IniInt(const char* path, const char* section, const char* key, int32_t* value);

// ---- Banks (slots of audiocmn.h) ----
void Audio_UnloadBanks();
void Audio_FreeBanks();
// Registers a bank read into a block of the memory manager with the library, which reads it in
// place: its id, or -1 (the block freed) when the block is shorter than the bank its header
// describes or the library refuses it.
int Audio_AddBankBlock(void* block);
// The bank file at path + ".bnk" into the slot; a missing or refused file leaves it empty.
void Audio_LoadBank(const char* path, int slot, uint32_t flags);
// An entry of a .viv archive of the sound-effects folder (then the install's "Data\Audio\sfx");
// 1 when loaded.
int Audio_LoadSfxBank(const char* archive, const char* entry, int slot, uint32_t flags);
// The same into a bank record of the caller's (the engine sound's own slots), which then owns the
// block: 1 when loaded, 0 and the record untouched otherwise.
struct AudioCmn_tBankSlot;
int Audio_LoadSfxBankInto(const char* archive, const char* entry, uint32_t flags, AudioCmn_tBankSlot* out);
// An entry of an archive of the sound-effects folder as a block of the memory manager (MEM_free,
// MEM_size), or null.
void* Audio_LoadSfxEntry(const char* archive, const char* entry);
// The same from the language's speech folder.
int Audio_LoadSpeechBank(const char* archive, const char* entry, int slot, uint32_t flags);

// ---- CD audio ----
void Audio_ToggleCDTrack(int track);
void Audio_SetCDVolume(int volume);
int Audio_GetCDVolume();
void Audio_AskForMusicDisc(int reason);
void Audio_SelectCdMusic();
void Audio_OpenCdDevice();
void Audio_CloseCdDevice();
void Audio_CloseCdDoor();
void Audio_StopCd();
int Audio_CountCdTracks();
int Audio_WaitCdReady();
int Audio_NextCdTrack();
int Audio_PlayCdTrack(int track);
// The front end's service passes race 0 (acts every 128 ms), the race's 1 (every 128th call).
void Audio_ServiceCd(int race);
// The disc prompt's two lines.
void Audio_SetDiscPromptText();
void Audio_SetCdUnavailableText();
const char* Audio_PromptLine(int line);
// The disc prompt's message for reason 1 (asked for CD audio) or 2 (the disc is not one).
const char* Audio_DiscPromptMessage(int reason, bool fullInstall);
// The box the disc prompt shows its message in: the current page's message box, with the text and
// an empty title, style 1 (one button) or 3 (two buttons); it answers the button pressed (2 for
// OK). The front end installs it when the game starts (FeMsgBox_Install). With nothing installed
// no box shows and the prompt reads as not answered (0): the two-button prompt then chooses game
// music.
struct tAudioPromptHooks {
  int (*messageBox)(int32_t style, const char* text);
};
// Null takes the box away again.
void Audio_SetPromptHooks(const tAudioPromptHooks* hooks);
int Audio_FindGameDisc();
int Audio_IsAudioCd();
int Audio_CdSourceKind();

// The sound library's scoped lock: Acquire takes the library's lock once, while the library runs
// and the object does not hold it yet; Release (and the end of the object) gives it back.
class AudioLock {
 public:
  AudioLock() = default;
  ~AudioLock() { Release(); }
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;
  void Acquire();
  void Release();

 private:
  bool held_ = false;
};

// The library's lock for a scope (nothing while the library is stopped), and the drawing lock for
// a scope (nothing before the drawing lock is made): the audio modules' own guards.
struct AudioSndLocked {
  AudioLock lock;
  AudioSndLocked() { lock.Acquire(); }
};
struct AudioDrawLocked {
  AudioDrawLocked();
  ~AudioDrawLocked();
  AudioDrawLocked(const AudioDrawLocked&) = delete;
  AudioDrawLocked& operator=(const AudioDrawLocked&) = delete;
  bool held;
};
