// The race set-up block: the settings of the coming race, the local player, the game-mode record
// and the table of twelve participant slots. 2620 bytes, little-endian, its first word its size.
// It is kept as those bytes and read and written field by field, so that replays and peers see
// exactly this layout whatever the compiler does with structs.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>

#include "host/profile.h"

constexpr int kRaceSetupSize = 2620;
constexpr int kPlayerSlotSize = 164;
constexpr int kCarRefSize = 36;
constexpr int kPlayerSlotCount = 12;
constexpr int kPlayerSlotsOffset = 600;
constexpr int kRaceReportSize = 70;
constexpr int kSpeedTrapSlots = 5;

// Field offsets of the block.
enum : int {
  kRsSize = 0,
  kRsVersion = 4,        // 3 x 16-bit
  kRsLocalPlayer = 12,   // a player slot; its car (at 140) is the active car
  kRsClearedPair = 176,  // 8 bytes cleared at every preparation
  kRsRanked = 184,  // the race counts for the ranking (the race rules take it as their ranked flag)
  kRsRaceSeed = 188,
  // The damage commit at an online race start: a switch (1: nothing is committed or saved) and the
  // value saved with the local car's damage and wear (the race id).
  kRsCommitSwitch = 192,
  kRsCommitValue = 196,
  kRsRaceType = 212,  // game-mode record, words 0..4
  kRsLobbyId = 216,
  kRsTrackId = 220,
  kRsGameMode3 = 224,
  kRsGameMode4 = 228,  // bit 0 forces the first car value of every participant
  kRsOnline = 232,
  kRsRaceId = 236,
  kRsRoomSetting240 = 240,
  kRsPassword = 244,  // 17 bytes
  kRsRaceName = 261,  // 67 bytes
  kRsEntryFee = 328,
  kRsPurse = 332,
  kRsClubRace = 336,  // the club whose race this is; 0 none
  kRsPinkSlips = 340,  // the race is for the losers' cars
  kRsSponsoredCars = 344,
  kRsMinLevel = 348,
  kRsMaxLevel = 352,
  kRsMaxHorsepower = 356,
  kRsRoomPlayers = 360,
  kRsMinHumans = 364,
  kRsMaxCars = 368,
  kRsRounds = 372,
  kRsLaps = 376,
  kRsBackward = 380,
  kRsConditionSwitch = 384,
  kRsNight = 388,
  kRsRain = 392,
  kRsDamage = 396,
  kRsTraffic = 400,
  kRsDriversAsked = 404,
  kRsHandicapRace = 408,   // the race uses dial-in times (each slot's handicap)
  kRsTimeLimit = 412,      // a timed race's limit in ticks; 0 none
  // Words 416..527 are the race settings of the track, the cars and the drivers.
  kRsTrackPointToPoint = 416,  // 16 bits: the lobby's track runs point to point
  kRsStartSlice = 420,
  kRsFinishSlice = 424,
  kRsRaceSpan = 428,       // slices from start to finish (the whole ring when they are one slice)
  kRsPointToPoint = 432,   // 1: the race runs from the start to a finish elsewhere
  kRsFixedStartSlice = 436,  // a start slice every grid place takes, for the rules that want one; 0 none
  kRsGridSpacing = 440,    // slices between grid places; 3 after a reset
  kRsLimitSlices = 444,    // two slices bounding the course; -1 when unset
  kRsSpeedTrapChosen = 452,
  kRsSpeedTrapCount = 456,  // 0..5; cleared for drag races
  kRsSpeedTraps = 460,      // five {slice, lane} pairs
  kRsMirrored = 500,        // the world is the track's mirror image (Left and Right swap their keys)
  kRsAltitude = 508,        // metres
  kRsAirTemperature = 512,  // degrees C; the three words after it are cleared with it
  kRsGridLeftOffset = 516,   // float: lateral offset of the even grid places (0: from the road)
  kRsGridRightOffset = 520,  // float: of the odd grid places
  kRsDriverSetting = 528,  // 528..544: 1, 1, 2, 1, 5 once drivers are chosen
  kRsOwnCar = 548,
  kRsWatchedCar = 552,
  kRsWatchedChanged = 556,
  kRsRaceInProgress = 560,  // this player is ready and its race counts as started in the room
  kRsOnlineRace = 564,  // the lobby opened an online race game; cleared when the packet layer shuts down
  kRsCarCount = 568,
  kRsHumans = 572,
  kRsHumansCounted = 576,
  kRsSpareCount = 580,
  kRsDrivers = 584,
  kRsExtraCars = 588,
  kRsTrafficCars = 592,
  kRsEngineVibrationOff = 596,  // the engine rumble leaves out the car's vibration values
  kRsGrid = 2568,  // 12 x 32-bit slot numbers in starting order
};

// Offsets inside a player slot.
enum : int {
  kSlotName = 0,
  kSlotPlate = 12,
  kSlotCommitDamage = 80,
  kSlotKind = 104,
  kSlotCar = 128,
};

// Participant kinds.
enum : uint32_t { kSlotHuman = 1, kSlotComputer = 2, kSlotTraffic = 4 };

// Race types the front end names.
enum : int32_t { kRaceStreet = 16, kRacePro = 17, kRaceDrag = 18, kRaceTimeTrial = 19, kRaceSponsoredTrial = 25 };

struct tCarRef {
  uint32_t instanceId = 0;  // 0: none
  uint32_t vehicleId = 0;   // the car model in the catalogue
  uint32_t skinId = 0;
  uint32_t driverIndex = 0;  // the row of the driver table
  uint32_t driverColours[4] = {};
  uint8_t kind = 0;  // bits 0-2 the car's kind (one bit each for kinds 1, 2, 3); bit 3 for the catalogue
  uint8_t skinByte = 0;
  uint16_t clubDecalId = 0;

  void Clear() { *this = tCarRef{}; }
  void ClearIds();
  int SetVehicle(uint32_t vehicle);
  void SetIds(uint32_t instance, uint32_t vehicle);
  void CopyIds(const tCarRef& other);
  // The driver index and colours, as five words.
  void CopyValues(const tCarRef& other);
  void SetValues(const uint32_t five[5]);
  bool IsEmpty() const { return instanceId == 0 && vehicleId == 0; }

  void Read(const uint8_t* p);
  void Write(uint8_t* p) const;
};

struct tPlayerSlot {
  char name[12] = {};
  char plate[8] = {};
  uint32_t plateRegion = 0;
  uint32_t plateDesign = 0;
  char raceNumber[3] = {};
  char faveNumbers[6][3] = {};
  uint8_t spare49[3] = {};
  uint16_t handicap = 0;
  uint8_t spare54[2] = {};
  uint32_t personaId = 0;  // computer drivers: 500 + driver number
  // A computer opponent's driving values, written by the opponent set-up: two words (0 and 22),
  // its skill (0..6), driving style (0..2) and temper (0..5); the rest is kept as read.
  uint32_t aiWord0 = 0;
  uint32_t aiWord1 = 0;
  int32_t skill = 0;
  int32_t style = 0;
  int32_t temper = 0;
  // Non-zero: the race start commits this slot's car's damage and wear to the database server (the
  // local human's slot, when its car is a database car).
  uint32_t commitDamage = 0;
  uint8_t spare84[20] = {};
  uint32_t kind = 0;
  uint32_t traffic[3] = {};
  int32_t rating = 0;
  int32_t level = 0;
  tCarRef car;

  void Read(const uint8_t* p);
  void Write(uint8_t* p) const;
};

extern uint8_t gRaceSetup[kRaceSetupSize];
// The block is written by the game's thread and read by the packet handlers on the network's
// delivery thread (and the set-up packets write it there): every access holds this lock. The
// functions below take it themselves; code that copies the block directly takes it around the copy.
std::recursive_mutex& GmeSetup_Lock();
// Refreshes the local persona id's copy (below) from the block, then releases the lock.
void GmeSetup_Unlock();
struct GmeSetupGuard {
  GmeSetupGuard() { GmeSetup_Lock().lock(); }
  ~GmeSetupGuard() { GmeSetup_Unlock(); }
  GmeSetupGuard(const GmeSetupGuard&) = delete;
  GmeSetupGuard& operator=(const GmeSetupGuard&) = delete;
};

// The local player's persona id as the block held it when its lock was last released, read
// without the lock: the front end's caches compare it on every read of held data, where a lock
// round cost more than the rest of the read. Every writer holds the lock, so the copy is never
// older than the last completed write.
extern std::atomic<uint32_t> gGmeSetupLocalPersona;  // written by GmeSetup_Unlock alone
inline uint32_t GmeSetup_LocalPersonaId() { return gGmeSetupLocalPersona.load(std::memory_order_acquire); }

uint32_t GmeSetup_Get32(int offset);
void GmeSetup_Set32(int offset, uint32_t value);
uint16_t GmeSetup_Get16(int offset);
void GmeSetup_Set16(int offset, uint16_t value);
// Texts held in the block (password, race name); always terminated inside their field.
void GmeSetup_GetText(int offset, int size, char* out);
void GmeSetup_SetText(int offset, int size, const char* text);

tPlayerSlot GmeSetup_Slot(int index);  // an empty slot for an index outside 0..11
void GmeSetup_SetSlot(int index, const tPlayerSlot& slot);
tPlayerSlot GmeSetup_LocalPlayer();
void GmeSetup_SetLocalPlayer(const tPlayerSlot& slot);
tCarRef GmeSetup_ActiveCar();
void GmeSetup_SetActiveCar(const tCarRef& car);

// Clears the active car and the cars of the twelve slots (what static start-up does).
void GmeSetup_InitStatics();
// Puts the block to its reset values.
void GmeSetup_Reset();
// Resets the options record and the block.
void GmeSetup_ResetSetup();

int GmeSetup_IsOnline();
int GmeSetup_IsMirrored();
uint32_t GmeSetup_RaceSeed();
void GmeSetup_SetRaceSeed(uint32_t seed);
int GmeSetup_CarCount();
int GmeSetup_TrackId();
int GmeSetup_RaceId();
// Participants of kind 1 (human) among the slots.
int GmeSetup_HumanCount();

int GmeSetup_IsDragRace();
int GmeSetup_IsDragStrip();
int GmeSetup_IsStreetRace();
int GmeSetup_IsProRace();
int GmeSetup_IsRaceType26();

// Fills the participant table for the coming race. 0 on success; else 1 no computer driver,
// 2 report refused, 3 too few players, 6 no traffic car, 8 replay not loaded, 9 connection lost.
// The random numbers start from the clock and give the race its seed, unless a seed is fixed.
int GmeSetup_PrepareRace();
// A race without the front end fixes its seed, so that the same settings choose the same drivers
// and cars: the preparation then starts the random numbers from it and keeps it as the race's
// seed. GmeSetup_UnfixRaceSeed goes back to the clock.
void GmeSetup_FixRaceSeed(uint32_t seed);
void GmeSetup_UnfixRaceSeed();
// The text key a preparation result aborts the loading with.
const char* GmeSetup_PrepareFailureKey(int result);
// Six distinct favourite numbers: a number not starting with a digit becomes a random number below
// 100, a repeat has its first digit raised ("9" wraps to "0") until it differs.
void GmeSetup_FixFavouriteNumbers(tPlayerSlot& slot);
// The same rule on six 3-character numbers (a persona record's): each a decimal text, all distinct.
void GmeSetup_FixCarNumbers(char (&numbers)[6][3]);
// The 70-byte race report of the prepared race.
void GmeSetup_BuildRaceReport(uint8_t out[kRaceReportSize]);
// Computer-driver class (0..6) for a level.
int GmeSetup_DriverClass(int level);
// Called at race teardown; nothing to do.
void GmeSetup_RaceEnd();

// What the reset and the preparation ask of the game's subsystems above the shell (the race's
// packets and replays, the computer drivers and their cars, the front end's caches, the race room,
// the track list, the database). The game main installs them when it starts (game/gmesetup.h); a
// test may point entries elsewhere. Each comment says what an empty entry does.
struct tGmeSetupServices {
  int (*IsReplay)();                       // empty: gReplayRace says
  int (*LoadReplay)();                     // 1 when the replay and its set-up block loaded; empty: result 8
  int (*WaitStage)(int stage);             // 1 when every room player reached it, 0 lost or aborted; empty: no wait
  int (*LocalRoomIndex)();                 // empty: 0
  int (*RoomPlayer)(int index, tPlayerSlot* slot, uint16_t* playerNumber);  // 0 past the list's end; empty: none
  // A free row of the opponent table for a level (of the skills first..last, none of the used
  // ones; 0 when none is free) and the slot filled from a row. Either empty: no computer driver
  // can be made (result 1).
  int32_t (*PickOpponent)(const int32_t* used, int32_t usedCount, int32_t firstSkill, int32_t lastSkill);
  void (*FillSlot)(tPlayerSlot* slot, int32_t row);
  int (*SponsoredCar)(int lobby, uint32_t* vehicle, uint32_t* skin);          // 1 when one was found; empty: none
  uint32_t (*ChooseVehicle)(int rating, int drag);                            // empty: vehicle 0
  uint32_t (*RandomSkin)(uint32_t vehicle);                                   // empty: skin 0
  int (*TrafficCar)(uint32_t seed, uint32_t* vehicle, uint32_t* skin);  // 1 when one was chosen; empty: result 6
  int (*IsHost)();                           // empty: not the host, nothing is reported
  void (*RefreshCar)(tCarRef* car);          // empty: the cars go as they are
  int (*PostRaceReport)(const uint8_t* record);  // 1 when the server accepted the race; empty: refused
  void (*LoadAwardCache)(int raceId);        // empty: nothing loaded
  int (*PlateDesignCount)(int region);       // empty: none, plate design 0
  int (*FirstTrackId)();                     // empty: track 0
};
extern tGmeSetupServices gGmeSetupServices;
// Copies the table; null empties every entry.
void GmeSetup_SetServices(const tGmeSetupServices* services);

// ---- Player options ----

enum teLanguage : int32_t { kLangEnglish, kLangGerman, kLangFrench, kLangSpanish, kLangItalian, kLangSwedish };
enum teCarDetail : int32_t {};
enum teViewDist : int32_t {};
enum teTrackDetail : int32_t {};
enum teSFXLevel : int32_t {};
enum GameSetup_units : int32_t {};
enum HUD_teHudStyle : int32_t {};
enum HUD_teMapMode : int32_t {};
enum HUD_teDamageMeterStyle : int32_t {};
enum HUD_teSpiltTimeMode : int32_t {};
enum teCPUShift : int32_t {};
enum tOZ_DeviceMask : int32_t {};
enum teForceEffectType : int32_t {};
enum eSortMode : int32_t {};
enum eUIDetail : int32_t {};
enum eClubNotify : int32_t {};

constexpr int kDealerCount = 10;
constexpr int kDealerKeyCount = 22;
constexpr int kMaxControllers = 16;
constexpr int kHudElements = 14;
constexpr int kControlMaps = 24;

struct tJoyInfo {
  tOZ_DeviceMask devType{};
  char name[50] = {};
  int32_t buttonMask = 0, povMask = 0, axisMask = 0, forceVolume = 0;
  int32_t deadZone[8][2] = {};  // centre, end
};

struct tGameOptions {
  teLanguage language{};
  int32_t udpPort = 0;
  char pitName[64] = {};
  struct {
    int32_t radioVolume, radioTuner, station, musicLevel, sfxLevel, interactive, quality, engineSounds;
    int32_t musicType, racingTune, racingTuneCD, menuVolume, menuTune, menuTuneCD;
    int32_t volumes[9];  // sim, sfx, collision, opponent, player skid, engine, speech FE / race / post race
    int32_t mode, carlotAudio;
    uint32_t dj[8];
    int32_t postGame[5];
    int32_t stationPlay, djSpeech;
    int32_t feedbackKeys[3];
    int32_t dealer[kDealerCount][kDealerKeyCount];
  } audio{};
  struct {
    int32_t windowed, hardware, graphicsModeIndex, desiredWindowWidth, desiredWindowBpp;
    teCarDetail carDetail;
    int32_t fogmode, carsShaded, carChrome;
    teViewDist viewDistance;
    teTrackDetail trackDetail;
    teSFXLevel specialFXlevel;
    int32_t projtex, widescreen;
    float gamma, screenSizeReduction;
    int32_t lensflare, cpuIsSlow, specular1pass;
    char videocardname[64];
    int32_t desktopWindowBpp;
  } graphics{};
  struct {
    int32_t drivingCamCurrentSelection;
    int8_t trim[8][3];
    int32_t types[4];
  } cameras{};
  struct {
    int32_t bHideControlTips, bShowHud;
    HUD_teHudStyle style;
    GameSetup_units units;
    int32_t bIsTransparent;
    HUD_teMapMode mapMode;
    float mapScale;
    HUD_teDamageMeterStyle damageMeter;
    HUD_teSpiltTimeMode splitTimeMode;
    uint8_t elementShown[kHudElements];
  } hud{};
  struct {
    int32_t flags[7];  // hidescreentips, nolobbywarn, nosimwelcome, noezrecomend, nomailnotify, notradenotify, noclubnotify
    eSortMode playerlistsortmode;
    eUIDetail detail;
  } ui{};
  struct {
    int32_t numJoy, numFFB;
    teCPUShift cpushift;
    teForceEffectType effectType;
    uint32_t ctrlMap[kControlMaps];
    uint32_t effectVol[5];  // collision, road, engine, tension, stick
    tJoyInfo joy[kMaxControllers];
    uint32_t tuning[4];  // turning, accel, braking, maxbrake
    float mouseSensitivity;
    int32_t mouseButtons[3];  // left, right, centre
    int32_t mouseAllow;
    int32_t mouseButtonCount;  // 2 or 3, from the mouse at start-up; not in the file
    float mouseDZC, mouseDZE;
    int32_t indicator;
  } input{};
};

struct tPlayerOptions {
  uint32_t activeCar = 0;
  int32_t hideMyLocation = 0;
  char faveCarNums[6][3] = {};
  int32_t chatChannel = 0;
  int32_t lastLevel = 0;
  char tutorName[256] = {};
  int32_t tutorStep = 0;
  eClubNotify clubNotify{};
  int32_t greetLevel[kDealerCount] = {};
};

extern tGameOptions gGameOptions;
extern tPlayerOptions gPlayerOptions;

// One pass over an ini file: mode 1 writes, any other value reads.
struct GmeSetup_IniFile {
  GmeSetup_IniFile(const char* fileName, int32_t passMode);
  char name[256];
  int32_t mode;
  profile::Document doc;  // the file as read, or the values written so far
};
bool GmeSetup_IniValue(GmeSetup_IniFile& f, const char* section, const char* key, int32_t* v);
bool GmeSetup_IniValue(GmeSetup_IniFile& f, const char* section, const char* key, uint32_t* v);
bool GmeSetup_IniValue(GmeSetup_IniFile& f, const char* section, const char* key, float* v);
bool GmeSetup_IniValue(GmeSetup_IniFile& f, const char* section, const char* key, char* v);
bool GmeSetup_IniValue(GmeSetup_IniFile& f, const char* section, const char* key, int8_t* v);
bool GmeSetup_IniValue(GmeSetup_IniFile& f, const char* section, const char* key, uint8_t* v);
template <typename E>
  requires std::is_enum_v<E>
bool GmeSetup_IniValue(GmeSetup_IniFile& f, const char* section, const char* key, E* v) {
  int32_t n = static_cast<int32_t>(*v);
  bool r = GmeSetup_IniValue(f, section, key, &n);
  *v = static_cast<E>(n);
  return r;
}
bool GmeSetup_IniText(GmeSetup_IniFile& f, const char* section, const char* key, char* buffer, int size);
// Writes the pass's pending values to its file; false when the file could not be written.
bool GmeSetup_IniFlush(GmeSetup_IniFile& f);

// The race's damage setting from the race room's flags: 0 cars take damage, any other value none
// (wear still counts). Back to 0 with the race set-up.
extern int32_t gRaceDamageMode;

// What the options need to know of the machine (filled by the platform set-up).
struct tGmeMachine {
  int32_t driverKind = 0;
  char videoCardName[64] = {};
  int32_t desktopBpp = 32;
  uint32_t cpuMHz = 0;            // 0: no clock known
  bool specularOnePass = true;    // the 3D layer's one-pass specular answer
  bool chromeTest1 = true;        // the frame renderer's two chrome capability tests
  bool chromeTest2 = true;
};
extern tGmeMachine gGmeMachine;

void GmeSetup_LoadOptions();
void GmeSetup_ReadOptionsFile();
// Writes the options file, then the settings kept beside it (tGmeSetupOptionsHooks).
void GmeSetup_WriteOptionsFile();
void GmeSetup_SaveOptions();
void GmeSetup_ResetOptions();
void GmeSetup_ApplyGraphicsOptions();
void GmeSetup_LimitChrome(int device);
// The options file's name ("options.ini" in data path 1).
void GmeSetup_OptionsIniName(char* buffer, int size);
// Whose per-player file it is: the current shard's id (its decimal text) and the selected
// persona's name. The Internet-services object (online/inet.h) hands them over as the login and
// the persona selection change them; both stay empty while there is no such object or no persona.
struct tGmeSetupPersona {
  std::string shardId;
  std::string personaName;
};
extern tGmeSetupPersona gGmeSetupPersona;
// "P<shard>_<persona>.ini" in data path 1; 0 when no persona was handed over, or the persona's
// name can't be part of a file name.
int GmeSetup_PlayerIniName(char* buffer, int size);
void GmeSetup_ResetPlayerOptions();
void GmeSetup_LoadPlayerOptions();
void GmeSetup_SavePlayerOptions(tPlayerOptions* record);
void GmeSetup_SaveDragRecord(const tCarRef& car, float* dialIn, float* bestEt);
void GmeSetup_LoadDragRecord(const tCarRef& car, float* dialIn, float* bestEt);
int GmeSetup_Language();
const char* GmeSetup_LanguageCode();
const char* GmeSetup_LanguageCodeOf(int index);

// The settings other modules keep in files of their own, written with the options file: the
// jukebox's tune selection ("tunes.cfg"), which the audio installs when the game starts. Without
// it only the options file is written.
struct tGmeSetupOptionsHooks {
  void (*saveTunes)();
};
// Null leaves the options file alone again.
void GmeSetup_SetOptionsHooks(const tGmeSetupOptionsHooks* hooks);
// The HUD's defaults, which the HUD installs when the game starts and GmeSetup_ResetOptions runs
// after the language is set. Without them the HUD options stay all 0.
void GmeSetup_SetHudDefaults(void (*reset)());
