/*
 * Plays three kinds of speech, which share Speech_PlaySample: queued race announcements, single
 * banks taken from archives (a verdict or an intro), and radio DJ patter made of up to four
 * phrases in a row. Nothing here waits for a sound. The service and step functions have to be
 * called repeatedly; each asks whether its sound has ended, then frees the bank or starts what
 * comes next. The kinds hold each other back through shared flags: gSpeechDJSpeaking and archive
 * speech stop new patter, and active patter postpones an intro. Speech_LoadSettings fills the
 * counts and tables that the random choices draw from.
 */
#include "audio/speech.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "audio/audiohost.h"
#include "audio/tunes.h"
#include "host/crand.h"
#include "host/profile.h"
#include "platform/file.h"
#include "platform/mem.h"
#include "platform/timer.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "shell/readyviv.h"

int32_t gSpeechCountdownStage = 0;
int32_t gSpeechCountdownBase = 0;
// Raised when an announcer request starts, and by the setters below. While it is nonzero
// Speech_StartDJPatter begins nothing; a phrase of the DJ's own does not raise it.
int32_t gSpeechDJSpeaking = 0;

namespace {

auto& Options() { return gGameOptions.audio; }
int SpeechFE() { return Options().volumes[6]; }
int SimVolume() { return Options().volumes[0]; }
int MenuVolume() { return Options().menuVolume; }

tSpeechHooks gHookTable{};
const tSpeechHooks* gHooks = &gHookTable;
int (*gRandom)() = host::CrtRand;

// ---- The announcer queue ----
struct {
  // Each array has room for kSpeechQueueMax requests, and count limits both together to that
  // number, so neither array can overflow however the requests are divided.
  Speech_tRequest queue[2][kSpeechQueueMax];
  int32_t filled[2];  // each array's own fill, so that a service never plays an empty place
  int32_t count;      // both together
  int32_t playing, handle, blocked;
} gAnnouncer;

// ---- Archive speech ----
struct {
  // The block is owned here and backs the bank: it has to stay allocated until the bank has been
  // removed from the host.
  int32_t bank = -1;
  void* block = nullptr;
  // fade is a request, not a state: Speech_Cancel sets it and the next Speech_ServiceVivSpeech
  // passes it to the host and clears it.
  int32_t loaded = 0, playing = 0, handle = -1, sample = 0, kind = 0, fade = 0;
  // Allows one verdict per race; Speech_ResetRace clears it.
  int32_t verdictSpoken = 0;
  int32_t introPending = 0, introId = 0, introKind = 0;
  int32_t introThisRun = 0;
} gViv;

// ---- postrace.ini ----
struct {
  // The number of recorded variants for each outcome. With a count of 1 the draw is always 0, so
  // the name ends in 0, as in "fault0.bnk".
  int32_t lostcar = 1, fault = 1, dragwon = 1, rndwon = 1, rndlos = 1, noqual = 1, place = 1;
} gPostRace;

Speech_tDJTables gTables;
Speech_tPatter gPatter{};
int gServiceRuns = 0;

// A set bit k means that item k of that table has been used. The masks live in the game options,
// not in this module's state.
uint32_t& Mask(int which) { return Options().dj[which]; }

std::string SpeechFolder(int language) {
  return std::string(Paths_GetPath(7)) + Speech_LanguageFolder(language) + "\\";
}
std::string SpeechDataFolder(int language) {
  return std::string(Paths_GetPath(8)) + Speech_LanguageFolder(language) + "\\";
}

// A count drawn from with rand %: a file that says 0 or less is taken as 1.
int Variants(int32_t n) { return n > 0 ? n : 1; }

// The bank leaves the host before its memory is freed, so the host never holds a bank without its
// block. With audio off only the memory is released.
void RemoveVivBank() {
  if (gViv.loaded) {
    if (gAudio.on) {
      AudioSndLocked lock;
      gAudioHost->bankremove(gViv.bank);
    }
    MEM_free(gViv.block);
  }
  gViv.block = nullptr;
  gViv.bank = -1;
  gViv.loaded = 0;
}

// The end of archive speech: the bank released and the music back up (the race's level after a
// verdict, unless the caller wants the menu's).
void EndVivSpeech(bool menuMusic) {
  // With nothing playing or loaded the music is left alone, so callers may end speech without
  // first asking whether there is some.
  if (!gViv.playing && !gViv.loaded) return;
  gViv.playing = 0;
  RemoveVivBank();
  gAudioMusic.duck = 0;
  if (gViv.kind == kSpeechKindVerdict && !menuMusic) {
    gAudio.speechOnly = 0;
    if (!gAudio.raceMusicMuted) Audio_SetMusicVolume(100, SimVolume());
  } else {
    if (gViv.kind == kSpeechKindVerdict) gAudio.speechOnly = 0;
    Audio_SetMusicVolume(100, MenuVolume());
  }
}

// A negative handle means that the sound never started. Counting it as finished keeps a failed
// start from holding up a queue or sequence for good.
int SoundDone(int handle) {
  if (handle < 0) return 1;
  AudioSndLocked lock;
  return gAudioHost->isdone(handle) ? 1 : 0;
}

// playing is set even when the start fails with -1; the next service then sees the request as done
// and goes on.
void PlayAnnouncerRequest(const Speech_tRequest& r) {
  gAnnouncer.handle = Speech_PlaySample(r.bank, r.sample, r.direction, r.volume, r.pitch, 9);
  gAnnouncer.playing = 1;
  gSpeechDJSpeaking = 1;
}

}  // namespace

// Null clears all the hooks. Otherwise just the non-null members are taken over, so two installers
// add to each other, and a single hook cannot be cleared by passing null in its place.
void Speech_SetHooks(const tSpeechHooks* hooks) {
  if (!hooks) {
    gHookTable = {};
    return;
  }
  // The race and the front end each install their own members.
  if (hooks->playerRank) gHookTable.playerRank = hooks->playerRank;
  if (hooks->raceInHeats) gHookTable.raceInHeats = hooks->raceInHeats;
  if (hooks->activeCar) gHookTable.activeCar = hooks->activeCar;
  if (hooks->personaLevel) gHookTable.personaLevel = hooks->personaLevel;
}
void Speech_SetRandom(int (*random)()) { gRandom = random ? random : host::CrtRand; }
// Clearing the sign bit keeps the result from being negative, so that % n gives an index from 0 to
// n - 1.
int Speech_Random() { return gRandom() & 0x7FFFFFFF; }
const tSpeechHooks& Speech_Hooks() { return *gHooks; }

const char* Speech_LanguageFolder(int language) {
  static const char* const kFolders[] = {"english", "german", "french"};
  return language >= 0 && language < 3 ? kFolders[language] : "english";
}

// Returns the host's handle, or -1 with audio off, which SoundDone treats as finished. The draw
// lock is taken before the sound lock; keep that order. The host fills in its default parameters
// first and three of them are then replaced. Pitch is limited to 0..127, and direction is cut to
// 16 bits, so -1 becomes 65535.
int Speech_PlaySample(int bank, int sample, int direction, int volume, int pitch, int category) {
  AudioDrawLocked draw;
  if (!gAudio.on) return -1;
  SndParams params{};
  gAudioHost->initparams(&params);
  params.level = AudioCmn_ScaleVolume(gAudio.speechMaster, category, volume);
  params.bend = std::clamp(pitch, 0, 127);
  params.azimuth = direction & 0xFFFF;
  AudioSndLocked lock;
  return gAudioHost->playsample(bank, sample, &params);
}

void Speech_LoadSettings() {
  Speech_LoadDJIni();
  // Back to the defaults before reading, so that no count from a previously loaded language's file
  // stays behind.
  gPostRace = {};
  const std::string path = SpeechDataFolder(gLanguage) + "postrace.ini";
  struct {
    const char* key;
    int32_t* value;
  } const keys[] = {{"numlostcar", &gPostRace.lostcar}, {"numfault", &gPostRace.fault},
                    {"numdragwon", &gPostRace.dragwon}, {"numrndwon", &gPostRace.rndwon},
                    {"numrndlos", &gPostRace.rndlos},   {"numnoqual", &gPostRace.noqual},
                    {"numplace", &gPostRace.place}};
  for (const auto& k : keys) Audio_IniInt(path.c_str(), "postrace", k.key, k.value);
}

// ---- The race announcer ----

void Speech_ResetRace() {
  gAnnouncer.playing = 0;
  gAnnouncer.count = 0;
  gAnnouncer.filled[0] = gAnnouncer.filled[1] = 0;
  gAnnouncer.blocked = 0;
  EndVivSpeech(true);
  gViv.verdictSpoken = 0;
  gAudio.speechOnly = 0;
}

void Speech_QueueAnnouncer(const Speech_tRequest* request) {
  if (!request) return;
  // An idle announcer speaks at once and ignores the request's queue number; the arrays only
  // collect what arrives during a sound.
  if (!gAnnouncer.playing) {
    if (!gAnnouncer.blocked) PlayAnnouncerRequest(*request);
    return;
  }
  // When full, the new request is dropped and the waiting ones stay.
  if (gAnnouncer.count >= kSpeechQueueMax) return;
  const int q = request->queue ? 1 : 0;
  gAnnouncer.queue[q][gAnnouncer.filled[q]++] = *request;
  ++gAnnouncer.count;
}

void Speech_ServiceAnnouncer(int queue) {
  Speech_ServiceVivSpeech();
  if (gAnnouncer.playing && SoundDone(gAnnouncer.handle)) {
    gAnnouncer.playing = 0;
    // The flag is shared with the DJ, so the end of an announcement does not clear it while patter
    // is active.
    if (!gPatter.active) gSpeechDJSpeaking = 0;
  }
  if (gAnnouncer.count == 0 || gAnnouncer.playing) return;
  int q = queue == 1 ? 1 : 0;
  if (gAnnouncer.filled[q] == 0) q ^= 1;  // the other array's requests are not left to wait
  Speech_tRequest* array = gAnnouncer.queue[q];
  // Copied out first, because the shift below overwrites place 0. With three requests waiting,
  // filled drops to 2 and the two later ones move down one place, which keeps them in order of
  // arrival.
  const Speech_tRequest next = array[0];
  --gAnnouncer.count;
  --gAnnouncer.filled[q];
  std::memmove(array, array + 1, sizeof(Speech_tRequest) * static_cast<size_t>(gAnnouncer.filled[q]));
  PlayAnnouncerRequest(next);
}

void Speech_StopAnnouncer() {
  gAnnouncer.playing = 0;
  gAnnouncer.count = 0;
  gAnnouncer.filled[0] = gAnnouncer.filled[1] = 0;
  if (gAudio.on) {
    AudioSndLocked lock;
    gAudioHost->stop(gAnnouncer.handle);
  }
}

int Speech_QueuedCount() { return gAnnouncer.count; }

// ---- Archive speech ----

int Speech_LoadVivBank(const char* archive, const char* entry) {
  // The bank in use is removed before the new one is looked up, so after a failure no bank is
  // loaded and the result is 0.
  if (!gAudio.on) return 0;
  RemoveVivBank();
  uint32_t offset = 0, size = 0;
  // Only tests that the entry exists; the offset and size are not used afterwards.
  if (!ReadyViv_FindFile(archive, entry, &offset, &size)) return 0;
  void* block = ReadyViv_LoadFile(archive, entry, 16);
  if (!block) return 0;
  const int id = Audio_AddBankBlock(block);
  if (id < 0) return 0;
  gViv.bank = id;
  gViv.block = block;
  gViv.loaded = 1;
  return 1;
}

int Speech_PlayVivSample(int sample, int category) {
  gViv.sample = sample;
  return Speech_PlaySample(gViv.bank, sample, 0, 127, 64, category);
}

void Speech_ServiceVivSpeech() {
  // An intro that came during patter starts here once the patter is over. The flag is cleared
  // first, so it is started only once.
  if (!gPatter.active && gViv.introPending) {
    gViv.introPending = 0;
    Speech_PlayTrackIntro(gViv.introId, gViv.introKind, gLanguage);
  }
  if (!gViv.playing) return;
  bool done = false;
  {
    // The lock is confined to this block: EndVivSpeech below takes the sound lock itself when it
    // removes the bank.
    AudioSndLocked lock;
    // A service that sends the fade does not ask whether the sound is done, so the bank survives
    // at least until the following service.
    if (gViv.fade) {
      gAudioHost->fade(gViv.handle, 100, -1);
      gViv.fade = 0;
    } else {
      done = gViv.handle < 0 || gAudioHost->isdone(gViv.handle);
    }
  }
  if (done) EndVivSpeech(false);
}

// Starts the fade at once by running the service itself, and raises the music without waiting for
// the fade to end. The speech still counts as playing until a later service finds the sound
// finished and frees the bank.
void Speech_Cancel() {
  if (!gViv.playing) return;
  gViv.fade = 1;
  Speech_ServiceVivSpeech();
  gAudioMusic.duck = 0;
  Audio_SetMusicVolume(100, MenuVolume());
}

// The two differ after a verdict only: this one brings back the race's music level, unless race
// music is muted, and the next one the menu's level.
void Speech_ReleaseVivBank() { EndVivSpeech(false); }
void Speech_EndArchiveSpeech() { EndVivSpeech(true); }

int Speech_IsVivSpeechDone() { return gViv.playing ? SoundDone(gViv.handle) : 1; }
int Speech_IsVivSpeechPlaying() { return gViv.playing; }

// Turns the result flags into a bank name; the first matching test wins, so the order of the tests
// is the priority. Flags of 0x1 alone, outside heats, reach the last group with p = 1 and, with
// one variant, give "pl10.bnk". With 0x10001 and r = 3 the name is "pl1ra3.bnk".
void Speech_VerdictBank(uint32_t flags, int32_t r, bool heats, char* out, int size) {
  const auto n = static_cast<size_t>(size);
  auto pick = [](int32_t count) { return Speech_Random() % Variants(count); };
  auto coin = [] { return Speech_Random() & 1; };
  const bool ranked = flags & 0x10000;
  // Bit 25 leads into this group even when the race is not run in heats.
  if (heats || (flags & (1u << 25))) {
    if (flags & (1u << 25))
      std::snprintf(out, n, "loscar%d.bnk", pick(gPostRace.lostcar));
    else if (flags & 0x20)
      std::snprintf(out, n, "abort%d.bnk", coin());
    else if (flags & (1u << 24))
      std::snprintf(out, n, "fault%d.bnk", pick(gPostRace.fault));
    else if (flags & 0x80000)
      std::snprintf(out, n, "dragwon%d.bnk", pick(gPostRace.dragwon));
    else if (flags & 0x1)
      std::snprintf(out, n, "rndwin%d.bnk", pick(gPostRace.rndwon));
    else
      std::snprintf(out, n, "rndlos%d.bnk", pick(gPostRace.rndlos));
  } else if (flags & 0x20) {
    std::snprintf(out, n, "abort%d.bnk", coin());
  } else if (flags & 0x80) {
    if (flags & 0x100)
      std::snprintf(out, n, "noquapb%d.bnk", coin());
    else
      std::snprintf(out, n, "noqual%d.bnk", pick(gPostRace.noqual));
  } else if (flags & 0x40) {
    // A rank names its bank directly and outranks the other marks. With none of them set, draws of
    // 51 to 99 choose "qualpnt", 49 in 100, and the rest one of three "qual" banks.
    if (ranked)
      std::snprintf(out, n, "qualra%d.bnk", r);
    else if (flags & 0x8000)
      std::snprintf(out, n, "quallvl%d.bnk", coin());
    else if (flags & 0x200)
      std::snprintf(out, n, "qualtt%d.bnk", coin());
    else if (flags & 0x100)
      std::snprintf(out, n, "qualpb%d.bnk", coin());
    else if (Speech_Random() % 100 > 50)
      std::snprintf(out, n, "qualpnt%d.bnk", coin());
    else
      std::snprintf(out, n, "qual%d.bnk", Speech_Random() % 3);
  } else {
    // Later tests override earlier ones: without any of the three bits p is 4, and if both 0x1 and
    // 0x2 are set it is 2.
    int p = flags & 0x4 ? 3 : 4;
    if (flags & 0x1) p = 1;
    if (flags & 0x2) p = 2;
    if (ranked)
      std::snprintf(out, n, "pl%dra%d.bnk", p, r);
    else if (flags & 0x8000)
      std::snprintf(out, n, "pl%dlvl%d.bnk", p, coin());
    else if (flags & 0x2000)
      std::snprintf(out, n, "pl%dcar%d.bnk", p, coin());
    else if (flags & 0x200)
      std::snprintf(out, n, "pl%dtt%d.bnk", p, coin());
    else if (flags & 0x100)
      std::snprintf(out, n, "pl%dpb%d.bnk", p, coin());
    else if ((flags & 0x1000) && !(flags & 0x800))
      std::snprintf(out, n, "pl%dcash%d.bnk", p, coin());
    else if (flags & 0x1000) {
      // Both 0x1000 and 0x800 are set here, so chance decides between the two names: 49 draws in
      // 100 take "pnt".
      const bool points = Speech_Random() % 100 > 50;  // drawn before the variant
      std::snprintf(out, n, points ? "pl%dpnt%d.bnk" : "pl%dcash%d.bnk", p, coin());
    }
    else if (flags & 0x800)
      std::snprintf(out, n, "pl%dpnt%d.bnk", p, coin());
    else
      std::snprintf(out, n, "pl%d%d.bnk", p, pick(gPostRace.place));
  }
}

int Speech_PlayRaceResult(uint32_t flags) {
  if (!flags) return 0;
  int32_t rank = 0;
  if ((flags & 0x10000) && gHooks->playerRank) rank = gHooks->playerRank() & 0xFF;
  // Only a verdict whose bank was loaded sets this, so after a failed load a later call can try
  // again.
  if (gViv.verdictSpoken) return 0;
  const bool heats = gHooks->raceInHeats && gHooks->raceInHeats();
  char bank[40];
  Speech_VerdictBank(flags, rank, heats, bank, sizeof bank);
  EndVivSpeech(false);
  if (!Speech_LoadVivBank((SpeechFolder(gLanguage) + "postrace.viv").c_str(), bank)) return 0;
  KrvPc_LogLine((std::string("Speech: verdict ") + bank).c_str());
  if (!gAudio.raceMusicMuted) {
    gAudioMusic.duck = 4;
    Audio_SetMusicVolume(100, SimVolume());
  }
  gViv.kind = kSpeechKindVerdict;
  gAudio.speechOnly = 1;
  gViv.handle = Speech_PlayVivSample(0, 10);
  gViv.playing = 1;
  gViv.verdictSpoken = 1;
  return gViv.handle;
}

void Speech_PlayTrackIntro(int id, int kind, int language) {
  EndVivSpeech(true);
  // At speech volume 0 nothing is loaded, played or put off for later.
  if (SpeechFE() == 0) return;
  // One intro can wait; a later one replaces it. The language is not kept: the postponed call uses
  // gLanguage as it is by then.
  if (gPatter.active) {
    gViv.introPending = 1;
    gViv.introId = id;
    gViv.introKind = kind;
    return;
  }
  if (kind != kSpeechKindIntro || id != 999) return;
  if (!Speech_LoadVivBank((SpeechFolder(language) + "trackdes.viv").c_str(), "qlintro.bnk")) return;
  KrvPc_LogLine("Speech: intro qlintro.bnk");
  Options().postGame[4] = 1;  // playedQLintro
  gViv.introThisRun = 1;
  gAudioMusic.duck = 4;
  Audio_SetMusicVolume(100, MenuVolume());
  gViv.kind = kSpeechKindIntro;
  gViv.handle = Speech_PlayVivSample(0, 3);
  gViv.playing = 1;
}

int Speech_IntroPending() { return gViv.introPending; }

// The regular service outside the announcer: it does not advance the announcer queue, which needs
// its own calls to Speech_ServiceAnnouncer.
void Speech_Service() {
  ++gServiceRuns;
  TIMER_service(0);
  Speech_ServiceVivSpeech();
  Speech_ServiceDealer();
  Audio_UpdateMenuMusic();
}
int Speech_ServiceRuns() { return gServiceRuns; }

// ---- The radio DJ ----

const Speech_tPatter& Speech_Patter() { return gPatter; }
// A handle and entries of -1 mean no sound and end of sequence; zeros would be taken for a real
// handle and a real phrase number.
void Speech_ResetPatter() {
  gPatter = Speech_tPatter{};
  gPatter.handle = -1;
  for (int32_t& e : gPatter.sequence) e = -1;
}
const Speech_tDJTables& Speech_DJTables() { return gTables; }

int Speech_IsDJActive() { return gPatter.active; }
void Speech_SetDJ() { gSpeechDJSpeaking = 1; }
void Speech_ResetDJ() { gSpeechDJSpeaking = 0; }

// In station-only play the DJ is also unavailable once the station has no unplayed tune left.
int Speech_IsDJUnavailable() {
  if (!Options().djSpeech) return 1;
  if (Options().stationPlay && Tunes_CountUnplayed(Options().station) == 0) return 1;
  return gSpeechDJSpeaking ? 1 : 0;
}

void Speech_SetDJFromFlags(uint32_t flags) {
  if (!AudioCmn_InRace()) gSpeechDJSpeaking = flags & 0x10 ? 1 : 0;
}

// Draws an unused index below n, or -1 when n is 0 or less; marking it used is left to the caller.
// If the draw hits a used item, the lowest free one is taken: with n = 4, mask 0101 and a draw of
// 2, item 0 is used too, so the result is 1. When all n are used the whole mask is cleared,
// including bits above n.
int Speech_PickFromMask(int n, uint32_t* mask) {
  if (n <= 0) return -1;
  n = std::min(n, 32);
  // A shift by 32 is undefined for a 32-bit value, hence the separate case.
  const uint32_t all = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  if ((*mask & all) == all) *mask = 0;
  int k = Speech_Random() % n;
  if (*mask & (1u << k))
    for (k = 0; k < n && (*mask & (1u << k)); ++k) {
    }
  return k;
}

namespace {

struct TableRef {
  Speech_tGroup* groups;
  int n;
  int mask;
};
// mix takes precedence over the station. The sizes must agree with those in Speech_ClearDJTables
// and Speech_LoadDJIni.
TableRef StationTable(int station, int mix) {
  if (mix) return {gTables.mix, 15, kMaskMix};
  switch (station) {
    case 0: return {gTables.oldies, 13, kMaskOldies};
    case 1: return {gTables.rock, 13, kMaskRock};
    case 2: return {gTables.surf, 14, kMaskSurf};
    default: return {gTables.funk, 15, kMaskFunk};
  }
}

void SetSequence(int kind, int mix, int a, int b, int c, int d) {
  gPatter.kind = kind;
  gPatter.mix = mix;
  gPatter.sequence[0] = a, gPatter.sequence[1] = b, gPatter.sequence[2] = c, gPatter.sequence[3] = d;
  gPatter.index = 0;
}

// Mask indices count from 0 and the bank files from 1; -1 stays -1 and so ends the sequence.
int Item(int k) { return k < 0 ? -1 : k + 1; }

void ReleaseDJBank() {
  AudioCmn_FreeSlot(kSpeechDJSlot, true);
  gPatter.active = 0;
}

}  // namespace

// Draws a group, then one of its combinations, and stores that as the sequence. The bits marked as
// used are those of the phrases in the combination. Special entries such as 99 lie above the table
// size and mark nothing: {3, 99, -1, -1} sets bit 2 only.
int Speech_PickStationPhrase(int station, int mix) {
  const TableRef t = StationTable(station, mix);
  uint32_t& mask = Mask(t.mask);
  const int g = Speech_PickFromMask(t.n, &mask);
  const Speech_tGroup& group = t.groups[g];
  // A group with a count of 0 is read as having one combination, whose entries are all -1 after
  // loading, so nothing is said.
  const int c = Speech_Random() % std::clamp(group.count, 1, kDJCombos);
  const int32_t* e = group.combos[c];
  for (int i = 0; i < 4; ++i)
    if (e[i] > 0 && e[i] <= t.n) mask |= 1u << (e[i] - 1);
  SetSequence(station, mix, e[0], e[1], e[2], e[3]);
  return e[0];
}

// Builds intro, one or two events, exit. One mask serves both sorts of event: the ordinary ones
// take the low bits and the no-traffic ones follow, so 10 and 3 of them use bits 0..9 and 10..12.
int Speech_PickTraffic() {
  const Speech_tDJTables& t = gTables;
  uint32_t& events = Mask(kMaskTrafficEvents);
  const int intro = Speech_PickFromMask(t.numintros, &Mask(kMaskTrafficIntros));
  if (intro >= 0) Mask(kMaskTrafficIntros) |= 1u << intro;
  int first = -1, second = -1;
  switch (Speech_Random() % 3) {
    case 0:
      if (t.numnotraf > 0) {
        const int lo = t.numevents, hi = t.numevents + t.numnotraf;  // clamped to 32 at loading
        uint32_t range = 0;
        for (int i = lo; i < hi; ++i) range |= 1u << i;
        // Clears just the no-traffic bits, so the record of used ordinary events survives.
        if ((events & range) == range) events &= ~range;
        int k = lo + Speech_Random() % t.numnotraf;
        if (events & (1u << k))
          for (k = lo; k < hi && (events & (1u << k)); ++k) {
          }
        first = k;
      }
      break;
    case 1:
      first = Speech_PickFromMask(t.numevents, &events);
      break;
    default: {
      if (t.numevents < 2) {
        first = Speech_PickFromMask(t.numevents, &events);
        break;
      }
      int free = 0;
      for (int i = 0; i < t.numevents; ++i) free += !(events & (1u << i));
      // Two different events need two free bits. With one left, the second pick would find the
      // mask full, clear it and perhaps repeat the first.
      if (free < 2) events = 0;
      first = Speech_PickFromMask(t.numevents, &events);
      // Marked before the second draw, so that it cannot choose the same event.
      events |= 1u << first;
      second = Speech_PickFromMask(t.numevents, &events);
      break;
    }
  }
  if (first >= 0) events |= 1u << first;
  if (second >= 0) events |= 1u << second;
  // Exits have no mask and may repeat. Their numbers are already file numbers, starting at
  // exitstartid, so they do not go through Item.
  const int exit = t.numexits > 0 ? t.exitstartid + Speech_Random() % t.numexits : -1;
  if (second >= 0)
    SetSequence(kDJTraffic, 0, Item(intro), Item(first), Item(second), exit);
  else
    SetSequence(kDJTraffic, 0, Item(intro), Item(first), exit, -1);
  return gPatter.sequence[0];
}

int Speech_PickCommercial() {
  if (gTables.numcomm <= 0) return -1;
  const int k = Speech_PickFromMask(gTables.numcomm, &Mask(kMaskCommercials));
  Mask(kMaskCommercials) |= 1u << k;
  SetSequence(kDJCommercial, 0, k + 1, -1, -1, -1);
  return k + 1;
}

void Speech_DJPhraseBank(int kind, int mix, int index, int entry, char* archive, int archiveSize, char* bank,
                         int bankSize) {
  static const char* const kArchives[] = {"oldiesdj.viv", "rockdj.viv", "surfdj.viv", "funkdj.viv",
                                          "deasdj.viv",   "trafdj.viv", "commdj.viv"};
  static const char* const kStems[] = {"ddmx", "ddmz", "dcrz", "dbos", "deas"};
  kind = std::clamp(kind, 0, 6);
  std::snprintf(archive, static_cast<size_t>(archiveSize), "%s", kArchives[kind]);
  const auto n = static_cast<size_t>(bankSize);
  if (kind == kDJTraffic) {
    // The position decides the stem. With exitstartid 20, the sequence 3, 7, 12, 21 gives trafin3,
    // trafev7, trafal12 and trafev21; at position 2 a number from 20 up is an exit, not a second
    // event.
    const char* stem = index == 0 ? "trafin" : index == 2 && entry < gTables.exitstartid ? "trafal" : "trafev";
    std::snprintf(bank, n, "%s%d.bnk", stem, entry);
  } else if (kind == kDJCommercial) {
    std::snprintf(bank, n, "comm%d.bnk", entry);
  } else if (entry == 99) {
    // Entry 99 names the tune before, entries 96 to 98 the current one; the file number is the
    // tune's, not the entry's.
    std::snprintf(bank, n, "TWsong%d.bnk", gAudioMusic.previousTune);
  } else if (entry >= 96 && entry <= 98) {
    const char* stem = kind == 0 && entry == 96 ? "TLsong" : kind == 0 && entry == 97 ? "BRsong" : "CNsong";
    std::snprintf(bank, n, "%s%d.bnk", stem, gAudioMusic.tune);
  } else if (kind == 4) {
    std::snprintf(bank, n, "deasmx%d.bnk", entry);
  } else {
    // Kinds 4 to 6 were handled above, so the stem index is 0 to 3 here. Kind 1 with mix and entry
    // 5 gives "ddmzmx5.bnk".
    std::snprintf(bank, n, "%s%s%d.bnk", kStems[kind], mix ? "mx" : "", entry);
  }
}

void Speech_PlayDJPhrase(int kind, int mix, int entry) {
  AudioDrawLocked draw;
  // A phrase that cannot be played returns without setting active, so Speech_StepDJ then regards
  // the patter as over.
  if (!gAudio.on || gAudio.raceMusicMuted || entry < 0) return;
  char archive[32], bank[48];
  Speech_DJPhraseBank(kind, mix, gPatter.index, entry, archive, sizeof archive, bank, sizeof bank);
  if (!Audio_LoadSpeechBank(archive, bank, kSpeechDJSlot, 16)) return;
  KrvPc_LogLine((std::string("Speech: DJ ") + archive + " " + bank).c_str());
  gPatter.handle = Speech_PlaySample(gAudioBanks[kSpeechDJSlot].id, 0, 0, 127, 64, AudioCmn_InRace() ? 5 : 4);
  gPatter.active = 1;
}

// countdown is the number of station phrases still to come before a traffic report or commercial:
// 1 to 4 at first, 4 to 6 after each break. If the DJ may not speak now, it is returned unchanged,
// so the break is only postponed.
int Speech_StartDJPatter() {
  if (!gPatter.started) {
    gPatter.started = 1;
    gPatter.countdown = 1 + Speech_Random() % 4;
  }
  const int station = std::clamp(Options().station, 0, 4);
  const bool stationOk = !Options().stationPlay || Tunes_CountUnplayed(station) > 0;
  if (!Options().djSpeech || !stationOk || gSpeechDJSpeaking || gViv.playing || Speech_IsDealerPlaying())
    return gPatter.countdown;
  if (gPatter.countdown == 0) {
    int first;
    // Draws of 0 to 75 give traffic, 76 in 100. Without commercials it is always traffic.
    if (Speech_Random() % 100 < 76 || gTables.numcomm <= 0)
      first = Speech_PickTraffic();
    else
      first = Speech_PickCommercial();
    Speech_PlayDJPhrase(gPatter.kind, 0, first);
    gPatter.countdown = 4 + Speech_Random() % 3;
    return gPatter.countdown;
  }
  if (station == 4) {
    Speech_PlayDJPhrase(4, 1, Speech_PickStationPhrase(4, 1));
    gPatter.kind = 4;
  } else {
    // Alternates between the station's own phrases and the mix table, starting with its own after
    // a reset. Station 4 above uses the mix table each time.
    const int mix = gPatter.alternate;
    Speech_PlayDJPhrase(station, mix, Speech_PickStationPhrase(station, mix));
    gPatter.alternate ^= 1;
  }
  --gPatter.countdown;
  return gPatter.countdown;
}

// Returns 1 when the patter is over or was not active, and 0 while there is more to come; a
// finished phrase is released and the next one started.
int Speech_StepDJ() {
  if (!gPatter.active) return 1;
  // The index test comes first because at index 3 there is no next entry to read. For {3, 99, -1,
  // -1} the phrase at index 1 is the last.
  const bool last = gPatter.index > 2 || gPatter.sequence[gPatter.index + 1] == -1;
  if (!SoundDone(gPatter.handle)) return 0;
  {
    AudioDrawLocked draw;
    ReleaseDJBank();
  }
  if (last) return 1;
  ++gPatter.index;
  Speech_PlayDJPhrase(gPatter.kind, gPatter.mix, gPatter.sequence[gPatter.index]);
  return 0;
}

void Speech_StopDJ() {
  AudioDrawLocked draw;
  ReleaseDJBank();
}

// Leaves each group with one empty combination, so a station pick always has something to draw
// from even without a file.
void Speech_ClearDJTables() {
  for (Speech_tGroup* t : {gTables.mix, gTables.funk, gTables.rock, gTables.surf, gTables.oldies}) {
    const int n = t == gTables.mix || t == gTables.funk ? 15 : t == gTables.surf ? 14 : 13;
    for (int g = 0; g < n; ++g) {
      t[g].count = 1;
      // Every combination ends at once: one that the file names but does not give says nothing.
      for (auto& combo : t[g].combos) std::fill(std::begin(combo), std::end(combo), -1);
    }
  }
  gTables.numintros = gTables.numevents = gTables.numnotraf = gTables.numexits = gTables.exitstartid = 0;
  gTables.numcomm = 0;
}

void Speech_LoadDJIni() {
  Speech_ClearDJTables();
  const auto doc = profile::Load(FILE_hostpath((SpeechDataFolder(gLanguage) + "DJ.ini").c_str()));
  if (!doc) return;
  // Writes to out only after a number was read, so a missing or unreadable key keeps the cleared
  // value.
  auto value = [&doc](const std::string& section, const std::string& key, int32_t* out) {
    std::string text;
    if (!doc->Get(section, key, text)) return false;
    int v = 0;
    if (std::sscanf(text.substr(0, 255).c_str(), "%d", &v) != 1) return false;
    *out = v;
    return true;
  };
  struct {
    const char* section;
    const char* group;
    Speech_tGroup* groups;
    int n;
  } const tables[] = {{"mixDJ", "mix", gTables.mix, 15},
                      {"funkDJ", "funk", gTables.funk, 15},
                      {"rockDJ", "rock", gTables.rock, 13},
                      {"surfDJ", "surf", gTables.surf, 14},
                      {"oldiesDJ", "oldies", gTables.oldies, 13}};
  for (const auto& t : tables) {
    int32_t groups = 0;
    value(t.section, "numphrases", &groups);
    groups = std::clamp(groups, 0, t.n);  // no room past the table
    for (int g = 0; g < groups; ++g) {
      const std::string section = t.group + std::to_string(g);
      int32_t combos = 0;
      value(section, "numcombos", &combos);
      Speech_tGroup& group = t.groups[g];
      group.count = std::clamp(combos, 0, kDJCombos);
      for (int c = 0; c < group.count; ++c) {
        std::string text;
        if (!doc->Get(section, "combo" + std::to_string(c), text)) continue;
        // Entries the text leaves out stay -1: "[5,2" is taken as 5, 2 and the end of the
        // sequence.
        int e[4] = {-1, -1, -1, -1};
        if (std::sscanf(text.substr(0, 255).c_str(), "[%d,%d,%d,%d]", &e[0], &e[1], &e[2], &e[3]) < 1) continue;
        std::copy(std::begin(e), std::end(e), group.combos[c]);
      }
    }
  }
  value("traffic", "numintros", &gTables.numintros);
  value("traffic", "numevents", &gTables.numevents);
  value("traffic", "numnotraf", &gTables.numnotraf);
  value("traffic", "numexits", &gTables.numexits);
  value("traffic", "exitstartid", &gTables.exitstartid);
  value("commercial", "numcomm", &gTables.numcomm);
  // The used-item masks hold 32 bits: the intros, the events with the no-traffic events after
  // them, and the commercials are clamped to them.
  gTables.numintros = std::clamp(gTables.numintros, 0, 32);
  gTables.numevents = std::clamp(gTables.numevents, 0, 32);
  // Only the bits left above the events are available: with 28 events, 10 no-traffic events are
  // cut to 4.
  gTables.numnotraf = std::clamp(gTables.numnotraf, 0, 32 - gTables.numevents);
  // Exits are not tracked in a mask, so they need no upper limit of 32.
  gTables.numexits = std::max(gTables.numexits, 0);
  gTables.numcomm = std::clamp(gTables.numcomm, 0, 32);
}
