/*
 * Plays game sounds on fixed channels and loads, pauses, restarts and unloads the banks behind
 * them. A play request enters by a distance player, which turns squared distance into a level, and
 * ends in AudioCmn_PlaySound, which scales it by the channel's module volume and slider and starts
 * or updates the sample of the channel's bank slot. Handles at or above 0 count as held, so the
 * table must be filled before the first play. A race loads its banks, runs AudioCmn_StartRace, and
 * ends in AudioCmn_UnloadRace, which drops handles and banks together. The master level is
 * remembered apart from the library's, so that focus changes can mute and restore it.
 */
#include "audio/audiocmn.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "audio/audioclc.h"
#include "audio/audiocop.h"
#include "audio/audioeng.h"
#include "audio/audiohost.h"
#include "audio/audioamb.h"
#include "audio/audioann.h"
#include "audio/speech.h"
#include "platform/math.h"
#include "cars/cars.h"
#include "graphics/winstate.h"
#include "host/crand.h"
#include "host/profile.h"
#include "platform/file.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "shell/gmesetup.h"
#include "shell/input.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "shell/racerules.h"
#include "shell/replay.h"
#include "track/track.h"

AudioCmn_tBankSlot gAudioBanks[kAudioBankSlots];
AudioCmn_tChannel gAudioChannels[kAudioChannels];
uint8_t gAudioContactPitch[kAudioChannels];
int32_t gAudioCarsHeard = 0;

namespace {

// The range first..last is inclusive. The rows together must cover channels 0..85, because a
// channel left out would keep handle 0 from static storage, and 0 counts as a held sound.
struct ChannelRows {
  uint8_t first, last, slot, slotStep, volume, category;
};
// Channels with equal values share a row; a slot step of 1 binds them to consecutive slots.
constexpr ChannelRows kChannelRows[] = {
    {0, 0, 2, 0, 90, 1},     {1, 1, 29, 0, 100, 1},   {2, 3, 2, 0, 80, 7},     {4, 4, 2, 0, 50, 8},
    {5, 10, 3, 0, 80, 6},    {11, 14, 2, 0, 110, 2},  {15, 18, 1, 0, 90, 2},   {19, 26, 31, 1, 110, 2},
    {27, 34, 31, 1, 110, 2}, {35, 38, 2, 0, 50, 2},   {39, 42, 2, 0, 90, 2},   {43, 50, 21, 1, 90, 2},
    {51, 54, 5, 0, 90, 2},   {55, 60, 3, 0, 80, 6},   {61, 61, 3, 0, 127, 6},  {62, 62, 12, 0, 127, 6},
    {63, 63, 11, 0, 90, 1},  {64, 64, 11, 0, 127, 1}, {65, 65, 3, 0, 80, 6},   {66, 67, 4, 0, 50, 6},
    {68, 68, 3, 0, 80, 6},   {69, 69, 2, 0, 127, 6},  {70, 70, 5, 0, 127, 2},  {71, 71, 2, 0, 50, 8},
    {72, 72, 3, 0, 80, 6},   {73, 73, 2, 0, 90, 8},   {74, 74, 12, 0, 127, 6}, {75, 82, 31, 1, 120, 2},
    {83, 83, 11, 0, 127, 1}, {84, 84, 0, 0, 127, 1},  {85, 85, 30, 0, 127, 1},
};

// Its constructor fills the channel table during static initialization. The rows are constexpr, so
// they are ready by then.
struct ChannelTable {
  ChannelTable() { AudioCmn_InitChannelTable(); }
} gChannelTableInit;

// The level last asked for. Losing focus mutes the library without touching this, which is what
// lets Audio_Resume restore it.
int gMasterVolume = 127;
// Set at the start of the bank loading and cleared as the last step of the unloading; it keeps
// front-end sounds from playing on slot 0 while that slot holds the race's shift bank.
int gInRace = 0;
// Tells AudioCmn_UnloadRace whether the effect settings need putting back.
int gRaceAudioRunning = 0;
int gAnnouncer = 0;
// These two ceilings persist between calls and creep toward a target that falls by 10 for each car
// heard, so a car coming into earshot does not make the others jump in level.
int gOpponentCeiling = 127;
int gTrafficCeiling = 127;
int32_t gCountdownStage = 0;
int32_t gCountdownOffset = 0;

auto& Options() { return gGameOptions.audio; }

bool ValidChannel(int channel) { return channel >= 0 && channel < kAudioChannels; }

// Takes no lock itself: AudioCmn_PlaySound, its caller, already holds it. The bank is looked up
// through the channel's slot at the moment of playing, so a slot refilled with another bank takes
// effect at the next start.
int Play(int channel, int sound, int pitch, int level, int direction) {
  const AudioCmn_tChannel& ch = gAudioChannels[channel];
  SndParams p{};
  gAudioHost->initparams(&p);
  p.level = static_cast<uint8_t>(level);
  p.bend = static_cast<uint8_t>(pitch);
  p.azimuth = static_cast<int16_t>(direction);
  return gAudioHost->playsample(gAudioBanks[ch.slot].id, sound, &p);
}

// Expects the sound lock to be held. Clearing the sound number as well as the handle makes the
// next play on the channel a fresh start, even for the same sample.
void FadeOut(int channel) {
  AudioCmn_tChannel& ch = gAudioChannels[channel];
  if (ch.handle >= 0) gAudioHost->fade(ch.handle, 5, -1);
  ch.handle = -1;
  ch.sound = -1;
}

void FadeOutRange(int first, int last) {
  AudioSndLocked lock;
  for (int c = first; c <= last; ++c)
    if (gAudioChannels[c].handle >= 0) FadeOut(c);
}

// Takes 64 bits so that products can be clamped before they are narrowed.
int Clamp127(int64_t v) { return v > 127 ? 127 : v < 0 ? 0 : static_cast<int>(v); }

// Falls linearly over the squared distance, so it drops slowly near the listener and faster
// further out. With ceiling 127 and range 5625 (75 units), a source at half that way, squared
// distance 1406, gets 127 * 4219 / 5625 = 95. A range of 0 or less gives silence and avoids the
// division.
int LevelAt(int ceiling, int32_t range, int32_t distance) {
  if (range <= 0 || distance >= range) return 0;
  return Clamp127(static_cast<int64_t>(ceiling) * (range - distance) / range);
}

// The factor is 16.16: pitch 64 with 98304 (1.5) gives 96. The result may leave 0..127;
// AudioCmn_PlaySound clamps it.
int Scaled(int pitch, int32_t factor) { return static_cast<int>(static_cast<int64_t>(pitch) * factor / 65536); }

// Plays at the level, or stops the channel at level 0 (one-shot channels play at 0 instead).
void PlayOrStop(int channel, int sound, int pitch, int32_t factor, int level, int direction) {
  // A silent loop is stopped to free its voice, and starts afresh when it is audible again.
  if (level > 0 || channel > kAudioLastLoopChannel)
    AudioCmn_PlaySound(channel, sound, Scaled(pitch, factor), level, direction);
  else
    AudioCmn_StopChannel(channel);
}

// One step per call, not per tick: going from 127 to 107 when two cars are heard takes 20 calls,
// shared among the channels that use the same ceiling.
void MoveToward(int* ceiling, int target) {
  if (*ceiling < target) ++*ceiling;
  if (*ceiling > target) --*ceiling;
}

bool LoadAborted() { return Krv_CheckLoadAbort() != 0; }

int32_t RulesQuery(int32_t id, Cars_tCar* car) { return RaceRules_Query(id, car); }

}  // namespace

void AudioCmn_InitChannelTable() {
  // With a slot step the slot follows the channel: in the row 19..26 from slot 31, channel 19 gets
  // slot 31 and channel 26 gets slot 38. Without one the whole row shares a slot.
  for (const ChannelRows& row : kChannelRows)
    for (int c = row.first; c <= row.last; ++c)
      gAudioChannels[c] = {-1, -1, static_cast<uint8_t>(row.slot + (row.slotStep ? c - row.first : 0)), row.volume,
                           row.category};
}

// The library lets go of the bank before its memory is freed. Resetting the slot puts the id back
// to -1, so a second call finds nothing to remove.
void AudioCmn_FreeSlot(int slot, bool remove) {
  if (slot < 0 || slot >= kAudioBankSlots) return;
  AudioCmn_tBankSlot& s = gAudioBanks[slot];
  if (remove && s.id >= 0 && gAudio.on) gAudioHost->bankremove(s.id);
  MEM_free(s.memory);
  s = AudioCmn_tBankSlot{};
}

// The categories do not follow the order of the options array. The value is read at each play, so
// a moved slider reaches a running loop at its next AudioCmn_PlaySound.
int32_t AudioCmn_Slider(int category) {
  const auto& a = Options();
  switch (category) {
    case 1: return a.volumes[5];
    case 2: return a.volumes[3];
    case 3: return a.volumes[6];
    case 4: return a.menuVolume;
    case 5: return a.volumes[0];
    case 6: return a.volumes[1];
    case 7: return a.volumes[4];
    case 8: return a.volumes[2];
    case 9: return a.volumes[7];
    case 10: return a.volumes[8];
    default: return 127;
  }
}

// Multiplies three 0..127 values and shifts by 14, slightly less than dividing by 127 * 127 would
// take off: volume 127 on a module volume of 100 with the slider at 127 gives 1612900 >> 14 = 98.
// A category outside 1..10 skips both the module volume and the slider. While speechOnly is set,
// only category 10 is heard.
int AudioCmn_ScaleVolume(int moduleVolume, int category, int volume) {
  if (gAudio.speechOnly && category != 10) return 0;
  if (category < 1 || category > 10) return volume;
  return static_cast<int>(static_cast<int64_t>(volume) * moduleVolume * AudioCmn_Slider(category) >> 14);
}

// Loop channels are meant to be called repeatedly: the same sound number updates the running
// voice, a different one replaces it. Muting plays at level 0 and does not stop the loop, so
// unmuting takes effect at the next call.
void AudioCmn_PlaySound(int channel, int sound, int pitch, int volume, int direction) {
  if (!gAudio.on || !ValidChannel(channel)) return;
  AudioSndLocked lock;
  pitch = pitch < 0 ? 0 : pitch > 127 ? 127 : pitch;
  AudioCmn_tChannel& ch = gAudioChannels[channel];
  const int level = gAudio.allMuted ? 0 : Clamp127(AudioCmn_ScaleVolume(ch.volume, ch.category, volume));
  // One-shots start a new voice at each call without stopping the previous one; the channel
  // remembers only the newest handle. Their pitch is fixed at 64 except on channel 73.
  if (channel > kAudioLastLoopChannel) {
    ch.handle = Play(channel, sound, channel == 73 ? pitch : 64, level, direction);
    return;
  }
  if (ch.sound == sound) {
    // Restarts a sample that ended by itself or never got a voice; the level, pitch and direction
    // are then set on whichever voice is held.
    if (ch.handle < 0 || gAudioHost->isdone(ch.handle) != 0) ch.handle = Play(channel, sound, pitch, level, direction);
    if (ch.handle >= 0) {
      gAudioHost->setlevel(ch.handle, level);
      gAudioHost->setbend(ch.handle, pitch);
      gAudioHost->setdirection(ch.handle, Options().mode == 1 ? 0 : direction, 0);
    }
    return;
  }
  if (ch.handle >= 0) gAudioHost->stop(ch.handle);
  // These channels begin silent. Channel 65 is faded up to its level just below, while 2 and 3 get
  // theirs from the next call with the same sound.
  const bool silentStart = channel == 2 || channel == 3 || channel == 65;
  ch.handle = Play(channel, sound, pitch, silentStart ? 0 : level, direction);
  if (channel == 65 && ch.handle >= 0) gAudioHost->fade(ch.handle, 300, level);
  // Stored even when no voice was obtained; the next call then takes the same-sound branch and
  // tries again.
  ch.sound = sound;
}

// The pause test is made here and not in AudioCmn_PlaySound, so direct calls to that one still go
// through during a pause.
void AudioCmn_PlaySoundScaled(int channel, int sound, int pitch, int32_t factor, int volume, int direction) {
  if (gAudio.raceSoundsPaused) return;
  AudioCmn_PlaySound(channel, sound, Scaled(pitch, factor), volume, direction);
}

void AudioCmn_StopChannel(int channel) {
  if (!gAudio.on || !ValidChannel(channel) || gAudioChannels[channel].handle < 0) return;
  AudioSndLocked lock;
  FadeOut(channel);
}

// Bypasses the channel table: no module volume, slider or mute applies, and no channel keeps the
// handle, so the caller must. Answers -1 with audio off and 0 for bank -1. The draw lock is taken
// before the sound lock.
int AudioCmn_PlayBankSound(int bank, int sound, int direction, int level, int pitch) {
  if (!gAudio.on) return -1;
  if (bank == -1) return 0;
  AudioDrawLocked draw;
  AudioSndLocked lock;
  SndParams p{};
  gAudioHost->initparams(&p);
  p.level = static_cast<uint8_t>(Clamp127(level));
  p.bend = static_cast<uint8_t>(Clamp127(pitch));
  p.azimuth = static_cast<int16_t>(direction);
  return gAudioHost->playsample(bank, sound, &p);
}

// Uses the full module volume with the slider of category 6, since no channel is involved.
int AudioCmn_PlayFeSound(int sound, int volume) {
  if (gInRace || !gAudio.on) return 0;
  return AudioCmn_PlayBankSound(gAudioBanks[0].id, sound, 0, AudioCmn_ScaleVolume(127, 6, volume), 64);
}

// The level is remembered even in the background, where the library is left muted; Audio_Resume
// applies it when focus returns.
void AudioCmn_SetMasterVolume(int level) {
  gMasterVolume = level;
  if (gAudio.on && gAudioHost->foreground()) gAudioHost->setmastervolume(level);
}
int AudioCmn_MasterVolume() { return gMasterVolume; }

// Goes to the library directly; through AudioCmn_SetMasterVolume the remembered level would be
// overwritten with 0.
void Audio_Pause() {
  Input_ReleaseMouseClip();
  if (gAudio.on) gAudioHost->setmastervolume(0);
}
void Audio_Resume() {
  if (gAudio.on) gAudioHost->setmastervolume(gMasterVolume);
}

void AudioCmn_Install() {
  tWindowHooks hooks{};
  hooks.pauseAudio = Audio_Pause;
  hooks.resumeAudio = Audio_Resume;
  Window_SetHooks(&hooks);
}

int AudioCmn_InRace() { return gInRace; }
int AudioCmn_AnnouncerWanted() { return gAnnouncer; }
void AudioCmn_SetAnnouncerWanted(int on) { gAnnouncer = on; }
void AudioCmn_MarkRaceAudioRunning() { gRaceAudioRunning = 1; }

// Only forgets the handles; voices still playing are not stopped. Fade them out first, as
// AudioCmn_RestartRace does.
void AudioCmn_ResetChannels() {
  for (auto& ch : gAudioChannels) ch.handle = ch.sound = -1;
}

// Despite its name this starts sound 0 on channel 0 at level 0, and only when the channel has no
// sound, so the base loop is already running when the mix first raises its level.
void AudioCmn_StopEngineBase() {
  if (gAudioChannels[0].sound == -1) AudioCmn_PlaySound(0, 0, 64, 0, 0);
}

void AudioCmn_StopAllChannels() {
  if (gAudio.on) FadeOutRange(0, kAudioChannels - 1);
}
// Leaves out channels 0 and 1 and the one-shots above the last loop channel.
void AudioCmn_StopRaceChannels() {
  if (gAudio.on) FadeOutRange(2, kAudioLastLoopChannel);
}

// The flag is also read by pause, resume and restart, so music the player switched off stays off
// through them.
void AudioCmn_ToggleRaceMusic() {
  gAudio.raceMusicMuted ^= 1;
  Audio_SetMusicVolume(0, gAudio.raceMusicMuted ? 0 : Options().volumes[0]);
}

int AudioCmn_ToggleMute() { return gAudio.allMuted ^= 1; }

// The three switches are cleared even with audio off, where AudioCmn_StartRace returns at once.
void AudioCmn_ResetWorld() {
  gAudio.allMuted = 0;
  gAudio.speechOnly = 0;
  gAudio.raceMusicMuted = 0;
  AudioAmb_Reset();
  AudioCmn_StartRace();
}

void AudioCmn_StartRace() {
  if (!gAudio.on) return;
  // Must come before AudioCmn_StopEngineBase, which does nothing unless channel 0's sound is -1.
  AudioCmn_ResetChannels();
  AudioCmn_StopEngineBase();
  Speech_ResetRace();
  AudioCmn_ResetAnnouncer();
  std::memset(gAudioContactPitch, 64, sizeof gAudioContactPitch);
  gRaceAudioRunning = 0;
  AudioCop_Reset();
  gAudio.raceSoundsPaused = 0;
  Speech_SetDJ();
  gCountdownStage = 5;
  // Gives 0, 16 or 32.
  gCountdownOffset = (host::CrtRand() % 3) * 16;
  gSpeechCountdownBase = gCountdownOffset;  // one of the countdown bank's three voices
  gSpeechCountdownStage = 0;
  for (int i = 0; i < gRaceCars.count; ++i)
    if (Cars_tCar* car = gRaceCars.cars[i]) car->fxFlags &= ~0xFFFu;  // the sound-event flags
  AudioCmn_SetMasterVolume(120);
}

// Loops on channels 2..66 are dropped and come back when their callers play them again after the
// resume. Channel 0 keeps its voice at level 0, and the master volume of 0 covers what is left. A
// second call does nothing.
void AudioCmn_PauseRaceSounds() {
  if (!gAudio.on || gAudio.raceSoundsPaused) return;
  gAudio.raceSoundsPaused = 1;
  FadeOutRange(2, kAudioLastLoopChannel);
  AudioEng_Silence(1);
  {
    AudioSndLocked lock;
    if (gAudioChannels[0].handle >= 0) gAudioHost->setlevel(gAudioChannels[0].handle, 0);
  }
  if (!gAudio.raceMusicMuted) Audio_SetMusicVolume(0, 0);
  AudioCmn_SetMasterVolume(0);
}

void AudioCmn_ResumeRaceSounds() {
  if (!gAudio.on) return;
  gAudio.raceSoundsPaused = 0;
  AudioCmn_SetMasterVolume(120);
  if (!gAudio.raceMusicMuted) Audio_SetMusicVolume(0, Options().volumes[0]);
}

void AudioCmn_RestartRace() {
  if (!gAudio.on) return;
  gAudio.raceSoundsPaused = 0;
  // Silences the output before the channels are cut, then steps the level back up;
  // AudioCmn_StartRace sets the final 120. The fades must precede that call, since it forgets the
  // handles.
  AudioCmn_SetMasterVolume(0);
  FadeOutRange(0, kAudioChannels - 1);
  for (int v = 0; v <= 119; ++v) AudioCmn_SetMasterVolume(v);
  gAudioHost->setfx(0, 127, 0, -1, -1);
  gAudioHost->setfxmix(0, 0);
  if (!gAudio.raceMusicMuted) Audio_SetMusicVolume(0, Options().volumes[0]);
  AudioCmn_StartRace();
}

// ---- Banks ----

const char* AudioCmn_LanguageCode(int language) {
  static const char* const kCodes[] = {"eng", "ger", "frn"};
  return language >= 0 && language < 3 ? kCodes[language] : "eng";
}

// A start animation wins over language and announcer. Otherwise language 1 gives "cntger", or
// "scntger" with the announcer.
void AudioCmn_CountdownBank(char* out, int size, int language, bool startAnimation, bool announcer) {
  if (startAnimation)
    std::snprintf(out, static_cast<size_t>(size), "gogirl");
  else
    std::snprintf(out, static_cast<size_t>(size), "%scnt%s", announcer ? "s" : "", AudioCmn_LanguageCode(language));
}

const char* AudioCmn_ChallengeBank(bool announcer, bool dragRace) {
  if (!announcer) return "chalspch";
  return dragRace ? "sancdrag" : "santrack";
}

// Drops a leading zero only before 1..9: "07" gives "car7.bnk", "10" gives "car10.bnk", and "00"
// stays "car00.bnk". Just two characters are read, so the text needs no terminator.
void AudioCmn_AnnouncerBank(char* out, int size, const char number[2]) {
  const bool dropZero = number[0] == '0' && number[1] >= '1' && number[1] <= '9';
  if (dropZero)
    std::snprintf(out, static_cast<size_t>(size), "car%c.bnk", number[1]);
  else
    std::snprintf(out, static_cast<size_t>(size), "car%c%c.bnk", number[0], number[1]);
}

void AudioCmn_LoadFeBank() {
  Audio_LoadBank((std::string(Paths_GetPath(6)) + "fesfx").c_str(), 0, 16);
}

// Fills the slots that the channel table refers to, so slot numbers here and there must agree. An
// aborted load returns between groups with the later slots still at -1 and gInRace at 1;
// AudioCmn_UnloadRace clears that state.
void AudioCmn_LoadRaceBanks() {
  if (!gAudio.on) return;
  gInRace = 1;
  gAnnouncer = RulesQuery(kRqStreetSetup, nullptr) != 0;
  for (int s = 0; s < kAudioBankSlots; ++s) gAudioBanks[s].id = -1;
  const int cars = gRaceCars.count < kCarsMax ? gRaceCars.count : kCarsMax;
  Cars_tCar* player = cars > 0 ? gRaceCars.cars[0] : nullptr;
  // The smaller of 90 and the ceiling, so the floor never lies above it.
  gAudio.engineFloor = 90 < gAudio.engineCeiling ? 90 : gAudio.engineCeiling;

  // Builds the archive entry from the car's code, with "snb" for a missing car or an empty code.
  // The length is bounded because the code may fill its array without a terminator.
  auto engineEntry = [](const Cars_tCar* car) {
    const char* code = car && car->engineSoundCode[0] ? car->engineSoundCode : "snb";
    return std::string(code, strnlen(code, sizeof car->engineSoundCode)) + "eng.bnk";
  };
  const std::string sfx = Paths_GetPath(6);
  // When the player's own engine bank cannot be loaded, the general car bank takes slot 30. The
  // shift bank goes to slot 0 either way.
  if (!Audio_LoadSfxBank("oppeng.viv", engineEntry(player).c_str(), 30, 0)) {
    Audio_LoadSfxBank("engpatch.viv", "shift.bnk", 0, 0);
    Audio_LoadBank((sfx + "gencar").c_str(), 30, 0);
  } else {
    Audio_LoadSfxBank("engpatch.viv", "shift.bnk", 0, 0);
  }
  // Layout 1 takes the "cxid" exhaust idle, which the engine sound loads for kind 203.
  AudioEng_Load(player ? player->turboFlag : 0, player ? player->blowOffFlag : 0, player ? player->superchargerValue : 0,
                player && player->engineLayout == 1 ? 203 : 200);
  if (LoadAborted()) return;

  // Car i goes to slot 31 + i, which is the slot of channels 19 + i, 27 + i and 75 + i; car 1 is
  // thus heard from slot 32 through channels 20, 28 and 76. The bound stops at slot 38, the last
  // one.
  if (cars > 1)
    for (int i = 1; i < cars && 31 + i < kAudioBankSlots; ++i)
      if (!Audio_LoadSfxBank("oppeng.viv", engineEntry(gRaceCars.cars[i]).c_str(), 31 + i, 0))
        Audio_LoadBank((sfx + "gencar").c_str(), 31 + i, 0);
  if (LoadAborted()) return;
  Audio_LoadBank((sfx + "gencar").c_str(), 1, 0);

  if (gAnnouncer)
    for (int i = 0; i < cars && i < 8; ++i) {
      // Two digits and the terminator; the remainder by 100 keeps the number within them. Car 0
      // has number "01" and loads "car1.bnk" into slot 13.
      char number[3];
      std::snprintf(number, sizeof number, "%02d", (i + 1) % 100);
      char entry[32];
      AudioCmn_AnnouncerBank(entry, sizeof entry, number);
      Audio_LoadSpeechBank("sancspch.viv", entry, 13 + i, 0);
    }
  if (LoadAborted()) return;

  // The player's horn goes to slot 29, played by channel 1; car i goes to slot 21 + i, played by
  // channel 43 + i. A car without the horn flag leaves its slot empty.
  for (int i = 0; i < cars && i < 8; ++i) {
    const Cars_tCar* car = gRaceCars.cars[i];
    if (!car || !car->hornFlag) continue;
    const std::string entry = std::string(car->hornCode, strnlen(car->hornCode, sizeof car->hornCode)) + "hrn.bnk";
    Audio_LoadSfxBank("hornz.viv", entry.c_str(), i == 0 ? 29 : 21 + i, 0);
  }
  if (LoadAborted()) return;

  char name[32];
  Audio_LoadBank((sfx + "Gen").c_str(), 2, 0);
  AudioCmn_CountdownBank(name, sizeof name, gLanguage, false, gAnnouncer);
  Audio_LoadBank((sfx + name).c_str(), 6, 0);
  Audio_LoadBank((sfx + AudioCmn_ChallengeBank(gAnnouncer, RulesQuery(kRqDragAudio, nullptr) != 0)).c_str(), 7, 0);
  const int index = Track_CurrentIndex();
  // Without a current track or folder, slot 3 stays empty.
  if (const char* folder = index >= 0 ? Track_GetFolder(Track_IdAt(index)) : nullptr) {
    std::string path = std::string(Paths_GetPath(2)) + folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    Audio_LoadBank((path + "track").c_str(), 3, 0);
  }
  Audio_LoadBank((sfx + "rain").c_str(), 4, 0);
  Audio_LoadBank((sfx + "siren").c_str(), 5, 0);
  Audio_LoadBank((sfx + "damage").c_str(), 11, 0);
  Audio_LoadBank((sfx + "animsfx").c_str(), 12, 0);
}

void AudioCmn_UnloadRace() {
  if (!gAudio.on) return;
  for (int v = 127; v >= 0; --v) AudioCmn_SetMasterVolume(v);
  if (gRaceAudioRunning) {
    gAudioHost->setfx(0, 127, 0, -1, -1);
    gAudioHost->setfxmix(0, 0);
  }
  Audio_FadeOutMusic();
  {
    // The banks and the handles go under one lock, so no other holder of it can find a handle to a
    // removed bank.
    AudioSndLocked lock;
    gAudioHost->bankremove(-1);
    AudioCmn_ResetChannels();
  }
  Audio_FreeBanks();
  Speech_ResetRace();
  AudioEng_Unload();
  AudioCmn_FreeSoftReverbs();
  Speech_ResetDJ();
  gAudio.allMuted = 0;
  gAudio.speechOnly = 0;
  gAudio.raceMusicMuted = 0;
  AudioCmn_SetMasterVolume(127);
  Input_ReleaseMouseClip();
  gInRace = 0;
}

// Overrides module volumes in the channel table; a missing key keeps the present value, and values
// are clamped, so 200 becomes 127. Run it before AudioCmn_LoadRaceBanks, which derives the engine
// floor from the ceiling set here.
int AudioCmn_LoadVolumes() {
  const std::string path = std::string(Paths_GetPath(6)) + "volumes.ini";
  if (!FILE_exists(path.c_str())) return 0;
  struct Key {
    const char* name;
    // An optional second range of channels under the same key; 0 in again means there is none, so
    // channel 0 cannot start one.
    uint8_t first, last, again, againLast;
  };
  static const Key kKeys[] = {
      {"playerskid", 2, 3, 0, 0}, {"playerhorn", 1, 1, 0, 0},  {"playershift", 84, 84, 0, 0},
      {"traffic", 11, 14, 0, 0},  {"oppskid", 35, 38, 0, 0},   {"trafhorn", 39, 42, 0, 0},
      {"opphorn", 43, 50, 0, 0},  {"oppsiren", 51, 54, 0, 0},  {"boom", 55, 58, 72, 73},
      {"damage", 63, 64, 83, 83}, {"rain", 66, 66, 0, 0},      {"thunder", 67, 67, 0, 0},
      {"fullvol", 69, 69, 0, 0},  {"collision", 71, 71, 0, 0}, {"opprev", 75, 82, 0, 0},
  };
  for (const Key& k : kKeys) {
    int32_t v = 0;
    if (!Audio_IniInt(path.c_str(), "Volumes", k.name, &v)) continue;
    const uint8_t volume = static_cast<uint8_t>(Clamp127(v));
    for (int c = k.first; c <= k.last; ++c) gAudioChannels[c].volume = volume;
    if (k.again)
      for (int c = k.again; c <= k.againLast; ++c) gAudioChannels[c].volume = volume;
  }
  int32_t v = gAudio.musicMaster;
  if (Audio_IniInt(path.c_str(), "Volumes", "music", &v)) gAudio.musicMaster = Clamp127(v);
  v = gAudio.speechMaster;
  if (Audio_IniInt(path.c_str(), "Volumes", "speech", &v)) gAudio.speechMaster = Clamp127(v);
  gAudio.engineCeiling = 100;
  return 1;
}

// Leaves *value alone on failure, so callers can preset a default. Text after a leading number is
// ignored: "90x" reads as 90.
bool Audio_IniInt(const char* path, const char* section, const char* key, int32_t* value) {
  char text[64] = {};
  if (!profile::GetString(FILE_hostpath(path), section, key, "", text, sizeof text)) return false;
  int v = 0;
  if (std::sscanf(text, "%d", &v) != 1) return false;
  *value = v;
  return true;
}

// ---- Horns and the distance players ----

int32_t AudioCmn_Range() { return Replay_GetPlayState() ? 10000 : 5625; }
int32_t AudioCmn_ShortRange() { return Replay_GetPlayState() ? 625 : 351; }

// Beyond the range the loop goes on at level 0 instead of stopping; AudioCmn_StopHorn ends it.
void AudioCmn_PlayHorn(int32_t distance, int pitch, int direction) {
  AudioCmn_PlaySound(1, 0, pitch, LevelAt(127, AudioCmn_Range(), distance), direction);
}

void AudioCmn_StopHorn() { AudioCmn_StopChannel(1); }

// The draw lock covers both emptying and refilling slot 29.
void AudioCmn_LoadHornBank(const char* hornCode) {
  if (!gAudio.on) return;
  AudioDrawLocked draw;
  AudioCmn_FreeSlot(29, true);
  char entry[32];
  std::snprintf(entry, sizeof entry, "%shrn.bnk", hornCode ? hornCode : "");
  Audio_LoadSfxBank("hornz.viv", entry, 29, 0);
}

void AudioCmn_UnloadHornBank() {
  AudioDrawLocked draw;
  AudioCmn_FreeSlot(29, true);
}

// Unlike AudioCmn_PlayNear, a one-shot out of range is not started at all.
void AudioCmn_PlayAtDistance(int channel, int sound, int pitch, int32_t factor, int32_t distance, int direction,
                             int32_t range) {
  const int level = LevelAt(127, range, distance);
  if (level > 0)
    AudioCmn_PlaySound(channel, sound, Scaled(pitch, factor), level, direction);
  else if (channel <= kAudioLastLoopChannel)
    AudioCmn_StopChannel(channel);
}

void AudioCmn_PlayNear(int channel, int sound, int pitch, int32_t factor, int32_t distance, int direction) {
  PlayOrStop(channel, sound, pitch, factor, LevelAt(127, AudioCmn_Range(), distance), direction);
}

void AudioCmn_PlayOpponentSound(int channel, int sound, int pitch, int32_t factor, int32_t distance, int direction,
                                int32_t layer) {
  MoveToward(&gOpponentCeiling, 127 - 10 * gAudioCarsHeard);
  // Channels 19..26 and 27..34 pair up: the sign of layer decides which of the two gets the short
  // range, and the other one carries the full range.
  const bool shortRange = (channel >= 19 && channel <= 26 && layer >= 0) || (channel >= 27 && channel <= 34 && layer < 0);
  // Pitch 0 means silence, which stops a loop channel.
  const int level = pitch == 0 ? 0 : LevelAt(gOpponentCeiling, shortRange ? AudioCmn_ShortRange() : AudioCmn_Range(), distance);
  PlayOrStop(channel, sound, pitch, factor, level, direction);
}

void AudioCmn_PlayTrafficSound(int channel, int sound, int pitch, int32_t factor, int32_t distance, int direction,
                               int32_t speed) {
  // These channels use neither the ceiling nor the speed.
  if (channel >= 75 && channel <= 82) {
    AudioCmn_PlayNear(channel, sound, pitch, factor, distance, direction);
    return;
  }
  if (channel >= 11 && channel <= 14) {
    const int32_t range = AudioCmn_ShortRange();
    // The 16.16 speed becomes whole units, widened first so that negating the lowest value cannot
    // overflow. The level grows with it up to 40: at squared distance 117 of 351 the distance
    // gives 84, and speed 20 halves that to 42.
    int64_t s = (speed < 0 ? -static_cast<int64_t>(speed) : speed) / 65536;
    if (s > 40) s = 40;
    const int level = distance >= range ? 0 : Clamp127(int64_t{127} * (range - distance) / range * s / 40);
    PlayOrStop(channel, sound, pitch, factor, level, direction);
    return;
  }
  MoveToward(&gTrafficCeiling, 127 - 10 * gAudioCarsHeard);
  const int level = pitch == 0 ? 0 : LevelAt(gTrafficCeiling, AudioCmn_Range(), distance);
  PlayOrStop(channel, sound, pitch, factor, level, direction);
}

// The distance serves only as a gate here and is passed on. The amount is divided by 16 to reach
// 16.16, so 0x100000 arrives as 1.0.
void AudioCmn_PlayContact(int channel, int surfaceKind, int surfaceType, int amount, int32_t distance, int direction) {
  if (LevelAt(127, AudioCmn_Range(), distance) > 0 || channel > kAudioLastLoopChannel)
    AudioCmn_PlayContactSound(channel, surfaceKind, surfaceType, amount >> 4, distance, direction);
  else
    AudioCmn_StopChannel(channel);
}
