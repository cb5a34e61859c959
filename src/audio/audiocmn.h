// The layer every game sound plays through: 86 fixed sound channels, each bound to a bank slot,
// a module volume and one of ten volume categories that the player's sliders scale; the 39 bank
// slots filled per race and in the front end; the master volume with the window's focus; the
// start, pause, resume and end of race audio and the loading of the race's banks.
//
// Main thread only; every change to a playing sound goes under the sound library's lock. Levels
// are 0..127, pitch 0..127 with 64 the sample's own, a direction a 16-bit azimuth (0 ahead),
// distances squared world units.
#pragma once
#include <cstdint>

constexpr int kAudioChannels = 86;
constexpr int kAudioBankSlots = 39;
constexpr int kAudioLastLoopChannel = 66;  // channels above play one-shots

struct AudioCmn_tBankSlot {
  int32_t id = -1;  // the library's bank index; -1 empty
  int32_t spare = 0;
  void* memory = nullptr;  // owned by the slot
};
struct AudioCmn_tChannel {
  int32_t handle;  // -1 none
  int32_t sound;   // -1 none
  uint8_t slot;
  uint8_t volume;  // module volume
  uint8_t category;
};
extern AudioCmn_tBankSlot gAudioBanks[kAudioBankSlots];
extern AudioCmn_tChannel gAudioChannels[kAudioChannels];
// The pitch each contact channel keeps while the same skid sample continues (64 at race start).
extern uint8_t gAudioContactPitch[kAudioChannels];
// Puts the channel table back to its initial values (tests; volumes.ini overwrites them).
void AudioCmn_InitChannelTable();
// Empties a slot: removes its bank from the library when `remove`, frees its memory.
void AudioCmn_FreeSlot(int slot, bool remove);

// Volume categories 1..10 and the option slider each scales by.
int32_t AudioCmn_Slider(int category);
int AudioCmn_ScaleVolume(int moduleVolume, int category, int volume);

void AudioCmn_PlaySound(int channel, int sound, int pitch, int volume, int direction);
void AudioCmn_PlaySoundScaled(int channel, int sound, int pitch, int32_t factor, int volume, int direction);
void AudioCmn_StopChannel(int channel);
int AudioCmn_PlayBankSound(int bank, int sound, int direction, int level, int pitch);
int AudioCmn_PlayFeSound(int sound, int volume);
void AudioCmn_SetMasterVolume(int level);
int AudioCmn_MasterVolume();
// Focus lost and regained.
void Audio_Pause();
void Audio_Resume();
// Gives the window-state operations (graphics/winstate.h) the pause and resume above. The game
// main calls it at start.
void AudioCmn_Install();

void AudioCmn_ResetWorld();
void AudioCmn_StartRace();
void AudioCmn_LoadRaceBanks();
void AudioCmn_LoadFeBank();
void AudioCmn_UnloadRace();
void AudioCmn_RestartRace();
void AudioCmn_PauseRaceSounds();
void AudioCmn_ResumeRaceSounds();
void AudioCmn_StopAllChannels();
void AudioCmn_StopRaceChannels();
void AudioCmn_ToggleRaceMusic();
int AudioCmn_ToggleMute();
void AudioCmn_ResetChannels();
void AudioCmn_StopEngineBase();
// volumes.ini of the sound-effects folder: 0 when it is missing.
int AudioCmn_LoadVolumes();
// 1 between the race's bank loading and its end.
int AudioCmn_InRace();
// Whether the race rules want the announcer (asked at the race's bank loading); the tests set it.
int AudioCmn_AnnouncerWanted();
void AudioCmn_SetAnnouncerWanted(int on);
// The player car's mix ran: the race's reverb is put back at its end.
void AudioCmn_MarkRaceAudioRunning();

// ---- Horns and the distance players ----
void AudioCmn_PlayHorn(int32_t distance, int pitch, int direction);
void AudioCmn_StopHorn();
void AudioCmn_LoadHornBank(const char* hornCode);
void AudioCmn_UnloadHornBank();
// The squared ranges: R, and the short range.
int32_t AudioCmn_Range();
int32_t AudioCmn_ShortRange();
void AudioCmn_PlayAtDistance(int channel, int sound, int pitch, int32_t factor, int32_t distance, int direction,
                             int32_t range);
void AudioCmn_PlayNear(int channel, int sound, int pitch, int32_t factor, int32_t distance, int direction);
void AudioCmn_PlayOpponentSound(int channel, int sound, int pitch, int32_t factor, int32_t distance, int direction,
                                int32_t layer);
void AudioCmn_PlayTrafficSound(int channel, int sound, int pitch, int32_t factor, int32_t distance, int direction,
                               int32_t speed);
void AudioCmn_PlayContact(int channel, int surfaceKind, int surfaceType, int amount, int32_t distance,
                          int direction);
// Cars heard this tick, which pulls the opponents' ceiling down (the car sounds count them).
extern int32_t gAudioCarsHeard;

// The race's bank names, for a slot and the language (0 English, 1 German, 2 French, others as
// English): the countdown's and the challenge speech's entries, and an announcer name's bank for a
// car's two-character number text.
const char* AudioCmn_LanguageCode(int language);
void AudioCmn_CountdownBank(char* out, int size, int language, bool startAnimation, bool announcer);
const char* AudioCmn_ChallengeBank(bool announcer, bool dragRace);
void AudioCmn_AnnouncerBank(char* out, int size, const char number[2]);
