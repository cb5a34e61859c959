// The game's spoken lines: the race announcer's queue, the post-race verdict and the front end's
// intro speech read out of the speech archives, the radio DJ who talks between the tunes of the
// music station (the music service decides when, this module what), and the dealers' and
// auctioneers' lines in the shops. Every line is a sound bank out of a .viv archive of the
// language's speech folder, played through the sound library at one of the volume categories.
//
// Main thread only; every change to a playing sound goes under the sound library's lock, sample
// playing and the DJ's bank handling also under the drawing lock.
#pragma once
#include <cstdint>

struct CarRecord;

// The bank slot the race's countdown voice is loaded into; its samples are the countdown's.
constexpr int kSpeechBankRace = 6;
constexpr int kSpeechDJSlot = 9;
constexpr int kSpeechDealerSlot = 10;

// The countdown's stage (0 none, then 4..1 as its samples play) and sample base, and the DJ flag
// (the DJ, or the announcer, is talking): words the race's countdown reads and writes.
extern int32_t gSpeechCountdownStage;
extern int32_t gSpeechCountdownBase;
extern int32_t gSpeechDJSpeaking;

// What the speech needs of the layers above: the player's rank byte in the race results, the
// race rules' heat flag, the player's active car and the persona's level. Unset members answer
// 0 (no car). The race and the front end install theirs at start-up, each only its own members.
struct tSpeechHooks {
  int32_t (*playerRank)();
  int (*raceInHeats)();
  const CarRecord* (*activeCar)();
  int32_t (*personaLevel)();
};
// Null takes them all away again.
void Speech_SetHooks(const tSpeechHooks* hooks);
// The random numbers every choice draws; null restores the runtime's (tests script them).
void Speech_SetRandom(int (*random)());
int Speech_Random();
const tSpeechHooks& Speech_Hooks();

// The language's folder name under the speech and speech-data folders.
const char* Speech_LanguageFolder(int language);

// DJ.ini, then postrace.ini (the audio defaults run it).
void Speech_LoadSettings();
// One sample at the speech master volume scaled by the category; the handle or -1.
int Speech_PlaySample(int bank, int sample, int direction, int volume, int pitch, int category);

// ---- The race announcer ----
struct Speech_tRequest {
  int32_t sample, volume, pitch, direction, bank, queue, word1, word2;
};
static_assert(sizeof(Speech_tRequest) == 32, "an announcer request is eight words");
constexpr int kSpeechQueueMax = 18;
// Race start: the queue empty, any archive speech ended, the verdict unspoken.
void Speech_ResetRace();
void Speech_QueueAnnouncer(const Speech_tRequest* request);
void Speech_ServiceAnnouncer(int queue);
void Speech_StopAnnouncer();
int Speech_QueuedCount();

// ---- Archive speech: the verdict and the intro ----
constexpr int kSpeechKindIntro = 51;
constexpr int kSpeechKindVerdict = 70;
int Speech_LoadVivBank(const char* archive, const char* entry);
int Speech_PlayVivSample(int sample, int category);
void Speech_ServiceVivSpeech();
void Speech_Cancel();
void Speech_ReleaseVivBank();
// Ends archive speech that plays at once, the music going back to the menu's level.
void Speech_EndArchiveSpeech();
int Speech_IsVivSpeechDone();
int Speech_IsVivSpeechPlaying();
// The verdict for the race results' flags, once per race; its handle, or 0 when nothing plays.
int Speech_PlayRaceResult(uint32_t flags);
// The verdict bank the flags choose (the player's rank r), drawing the random numbers as the
// verdict does: for the tests and the log.
void Speech_VerdictBank(uint32_t flags, int32_t rank, bool heats, char* out, int size);
void Speech_PlayTrackIntro(int id, int kind, int language);
int Speech_IntroPending();

// The front end's frame service: the timer's callbacks, the archive speech, the dealer's line and
// the menu music.
void Speech_Service();
int Speech_ServiceRuns();

// ---- The radio DJ ----
// Patter kinds: 0 oldies, 1 rock, 2 surf, 3 funk (the stations' DJs), 4 the user station's DJ,
// 5 traffic report, 6 commercial.
enum : int32_t { kDJTraffic = 5, kDJCommercial = 6 };
struct Speech_tPatter {
  int32_t kind, mix;
  int32_t sequence[4];
  int32_t index;
  int32_t active;     // a DJ bank is loaded and playing
  int32_t handle;
  int32_t countdown;  // station patters before the next traffic report or commercial
  int32_t alternate;  // station DJs take every second patter from the mix table
  int32_t started;    // the countdown was drawn in this run
};
const Speech_tPatter& Speech_Patter();
// Puts the patter state back to a new run's (tests).
void Speech_ResetPatter();

int Speech_IsDJActive();
void Speech_SetDJ();
void Speech_ResetDJ();
int Speech_IsDJUnavailable();
void Speech_SetDJFromFlags(uint32_t flags);
int Speech_StartDJPatter();
int Speech_StepDJ();
int Speech_PickStationPhrase(int station, int mix);
int Speech_PickTraffic();
int Speech_PickCommercial();
void Speech_PlayDJPhrase(int kind, int mix, int entry);
// The bank entry and archive of a patter entry (the current and previous tunes named by 96..99).
void Speech_DJPhraseBank(int kind, int mix, int index, int entry, char* archive, int archiveSize, char* bank,
                         int bankSize);
void Speech_StopDJ();
void Speech_LoadDJIni();
void Speech_ClearDJTables();

// The DJ.ini tables: mix, funk, rock, surf, oldies, in the file's order.
constexpr int kDJTables = 5;
constexpr int kDJCombos = 10;
struct Speech_tGroup {
  int32_t count;
  int32_t combos[kDJCombos][4];
};
struct Speech_tDJTables {
  Speech_tGroup mix[15], funk[15], rock[13], surf[14], oldies[13];
  int32_t numintros, numevents, numnotraf, numexits, exitstartid, numcomm;
};
const Speech_tDJTables& Speech_DJTables();
// The used-phrase masks of the player settings, by their order there.
enum : int {
  kMaskMix = 0, kMaskFunk, kMaskRock, kMaskOldies, kMaskSurf, kMaskTrafficEvents, kMaskTrafficIntros,
  kMaskCommercials
};
// Pick k of n from the mask: the mask empties when all n are used; a used k gives the lowest
// unused instead; -1 for n <= 0. The bit is not set.
int Speech_PickFromMask(int n, uint32_t* mask);

// ---- Dealers and auctioneers ----
constexpr int kSpeechDealerKinds = 10;
// The dealer's settings: the variants of each line, the archive's name.
struct Speech_tDealer {
  int32_t kind = -1;
  char name[16] = {};
  char vivname[64] = {};
  int32_t numgreet, numgreetnotop, numgreetother, numgreetcartype;
  int32_t numgreetauc[6];  // classes 10, 20, 30, 40, 50, 60
  int32_t numexitany, numexitbought, numexitlooked, numtestdrive;
  int32_t numpurchask, numpurchyes, numpurchno, numpurchneed;
  int32_t numtradeask, numtradeok, numnotrade;
  int32_t numcancelbid, numenterbid, numinvalidbid, numselectbid;
  int32_t numselectad, numplacead, numcancelad;
  int32_t numinfoblockBB, numinfoblockSB, numinfoblockFH, numinfoblockLH;
  int32_t numinfocolor, numinfoextras, numinfohandlingeasy, numinfohandlinghard;
  int32_t numinfohphi, numinfohpveryhi, numinfoveryrare, numinforare, numinfocommon;
  int32_t nummake[13];  // make codes 5, 10 .. 65
};
const Speech_tDealer& Speech_Dealer();
const char* Speech_DealerName(int kind);
void Speech_LoadDealer(int kind);
void Speech_ResetDealer();
void Speech_ResetDealerHistory();
void Speech_PlayDealer(int event, int32_t word, const CarRecord* car);
// The entry the event speaks ("" for none), drawing the random numbers and updating the history
// as the line does.
void Speech_DealerEntry(int event, const CarRecord* car, char* out, int size);
void Speech_ServiceDealer();
void Speech_ReleaseDealer();
void Speech_StopDealer();
int Speech_IsDealerPlaying();
int Speech_DealerPending();
int Speech_PickGreeting(int32_t level, int kind);
int Speech_PickCarInfo(int kind, const CarRecord* car);
int Speech_PickMakeInfo(int code);
int Speech_PickColourInfo(int kind);
int Speech_GetMakeCode(const CarRecord* car);
// The auction market class of a kind, asked of the database service; 0 when it does not answer
// within kSpeechMarketWaitMs.
int Speech_GetAuctionMarket(int kind);
constexpr int kSpeechMarketWaitMs = 2000;
// The class from the reply's second and third words: the second when `coin`, else the third.
int Speech_MarketClass(int32_t second, int32_t third, int coin);
bool Speech_HasExtras(const CarRecord* car);
int Speech_PickOther(int count, int last);
int Speech_PickInRange(int count, int avoid, int base);
