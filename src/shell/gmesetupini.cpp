// The player options: the machine-wide options file and the per-persona file, their records, the
// graphics defaults chosen from the processor's speed and the language accessors.
#include "shell/gmesetup.h"
#include "shell/gmesetupaudio.h"

#include "platform/math.h"
#include "shell/gfxmode.h"
#include "shell/force.h"
#include "shell/keymap.h"
#include "shell/ozinput.h"
#include "shell/paths.h"
#include "host/profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps the player options in global records and moves them to and from two ini files, one for the
// machine and one per persona. OptionsSections and PlayerSections each name their keys once and
// serve both directions: the mode in GmeSetup_IniFile decides whether a GmeSetup_IniValue call
// fills the variable or sets the key in the document, and only GmeSetup_IniFlush puts the document
// on disk. A read leaves a variable alone when its key is missing, so defaults have to be in place
// first. GmeSetup_LoadOptions drives the machine file: it reads, compares the result with
// gGmeMachine and the opened controllers, and writes back when they differ.
tGameOptions gGameOptions;
tPlayerOptions gPlayerOptions;
// Only read in this code. It has to be filled before the options are reset or loaded, because the
// graphics defaults and the test for a changed machine come from it.
tGmeMachine gGmeMachine;

namespace {

// Counts the terminator, so a value keeps at most 254 characters.
constexpr int kValueBuffer = 255;

// The key's text when present and not empty, cut to what the read buffer holds.
bool ReadText(GmeSetup_IniFile& f, const char* section, const char* key, std::string& out) {
  // An empty value counts as missing here, which lets numeric readers keep their default instead
  // of turning "" into 0.
  if (!f.doc.Get(section, key, out) || out.empty()) return false;
  if (out.size() > kValueBuffer - 1) out.resize(kValueBuffer - 1);
  return true;
}

// Changes the document in memory only, so the result is true before anything has reached the disk.
bool WriteText(GmeSetup_IniFile& f, const char* section, const char* key, const std::string& value) {
  f.doc.Set(section, key, value);
  return true;
}

// The cast to int32_t also makes a char come out as a number. A uint32_t above the signed range is
// stored negative and comes back intact: 4294967295 is written as "-1", parsed as -1 and cast to
// 4294967295 again. Narrow types wrap on reading, so "300" read into a uint8_t gives 44, and text
// without leading digits gives 0.
template <typename T>
bool IniInteger(GmeSetup_IniFile& f, const char* section, const char* key, T* v) {
  if (f.mode == 1) return WriteText(f, section, key, std::to_string(static_cast<int32_t>(*v)));
  std::string text;
  if (!ReadText(f, section, key, text)) return false;
  *v = static_cast<T>(std::strtoll(text.c_str(), nullptr, 10));
  return true;
}

}  // namespace

// The existing file is parsed in write mode too. A write pass therefore lays its keys over the old
// content, and the player options and the drag records can share one file without wiping each
// other. A file that cannot be read leaves nothing to find, so a read pass then keeps the
// defaults.
GmeSetup_IniFile::GmeSetup_IniFile(const char* fileName, int32_t passMode) : mode(passMode) {
  std::snprintf(name, sizeof name, "%s", fileName ? fileName : "");
  std::string text;
  if (profile::ReadWholeFile(name, text)) doc.Parse(text);
}

// These overloads give callers plain functions for each integer type. The char one stores the
// numeric value: '0' goes into the file as "48".
bool GmeSetup_IniValue(GmeSetup_IniFile& f, const char* s, const char* k, int32_t* v) { return IniInteger(f, s, k, v); }
bool GmeSetup_IniValue(GmeSetup_IniFile& f, const char* s, const char* k, uint32_t* v) { return IniInteger(f, s, k, v); }
bool GmeSetup_IniValue(GmeSetup_IniFile& f, const char* s, const char* k, char* v) { return IniInteger(f, s, k, v); }
bool GmeSetup_IniValue(GmeSetup_IniFile& f, const char* s, const char* k, int8_t* v) { return IniInteger(f, s, k, v); }
bool GmeSetup_IniValue(GmeSetup_IniFile& f, const char* s, const char* k, uint8_t* v) { return IniInteger(f, s, k, v); }

// Six decimals are kept, so a value such as 0.0000001 is stored as "0.000000". On reading, text
// that is no number leaves the variable as it was, unlike the integers, which become 0.
bool GmeSetup_IniValue(GmeSetup_IniFile& f, const char* section, const char* key, float* v) {
  if (f.mode == 1) {
    // The largest float prints as 39 digits, a point and six decimals; with sign and terminator
    // that is 48 characters, so 64 is enough.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(*v));
    return WriteText(f, section, key, text);
  }
  std::string text;
  if (!ReadText(f, section, key, text)) return false;
  std::sscanf(text.c_str(), "%f", v);
  return true;
}

bool GmeSetup_IniText(GmeSetup_IniFile& f, const char* section, const char* key, char* buffer, int size) {
  if (!buffer || size <= 0) return false;
  // strnlen stops at the buffer's size, so a text that fills its field without a terminator is not
  // read past the end.
  if (f.mode == 1) return WriteText(f, section, key, std::string(buffer, strnlen(buffer, size)));
  // A missing key keeps what the buffer holds (the default); a present one replaces it.
  std::string text;
  // Get is called directly instead of ReadText because a key present with an empty value must
  // clear the buffer here. The result is still false in that case, as it tells whether there is
  // text.
  if (!f.doc.Get(section, key, text)) return false;
  if (text.size() > kValueBuffer - 1) text.resize(kValueBuffer - 1);
  std::snprintf(buffer, size, "%s", text.c_str());
  return !text.empty();
}

// Does nothing in a read pass and reports success, so a shared routine such as DragRecord can call
// it in either mode.
bool GmeSetup_IniFlush(GmeSetup_IniFile& f) {
  if (f.mode != 1) return true;
  return profile::WriteWholeFile(f.name, f.doc.Text());
}

// ---- The options file ----

namespace {

// A name's position is its column in the dealer array, and the same holds for the key tables below
// and their arrays. Reordering a table makes existing files load into the wrong slots.
const char* const kDealerKeys[kDealerKeyCount] = {
    "lastGreeting", "lastGreetingType", "lastPurchAsk",    "lastPurchYes",   "lastPurchNo",    "lastPurchNeedMoney",
    "lastTradeInOK", "lastTradeInAsk",  "lastNoTradeIn",   "lastExitBought", "lastExitLooked", "lastExitAny",
    "lastSelectBid", "lastEnterBid",    "lastCancelBid",   "lastInvalidBid", "lastSelectAd",   "lastCancelAd",
    "lastPlaceAd",   "lastInfoType",    "lastTestDrive",   "colorlist"};
const char* const kVolumeKeys[9] = {"simVolume",    "sfxVolume",      "collisionVolume",
                                    "opponentVolume", "playerSkidVolume", "engineVolume",
                                    "speechVolumeFE", "speechVolumeRace", "speechVolumePostRace"};
const char* const kDjKeys[8] = {"DJmix",  "DJfunk",          "DJrock",          "DJoldies",
                                "DJsurf", "DJtrafficevents", "DJtrafficintros", "DJcommerciallist"};
// The last entry has no prefix but still lives in postGame, at index 4.
const char* const kPostGameKeys[5] = {"PostGame.cashwin", "PostGame.cashlos", "PostGame.pinkwin", "PostGame.pinklos",
                                      "playedQLintro"};
const char* const kFeedbackKeys[3] = {"nAudFeedTimeBackKey", "nAudFeedPositionKey", "nAudFeedSpeedKey"};
const char* const kUiKeys[7] = {"hidescreentips", "nolobbywarn",   "nosimwelcome", "noezrecomend",
                                "nomailnotify",   "notradenotify", "noclubnotify"};
const char* const kEffectVolKeys[5] = {"collision", "road", "engine", "tension", "stick"};
const char* const kTuningKeys[4] = {"turning", "accel", "braking", "maxbrake"};
const char* const kMouseButtonKeys[3] = {"mouseLeftButton", "mouseRightButton", "mouseCenterButton"};

// One pass over the whole options record, in the direction f.mode gives. A setting added here is
// both loaded and saved; its default belongs in GmeSetup_ResetOptions, since a missing key changes
// nothing.
void OptionsSections(GmeSetup_IniFile& f) {
  tGameOptions& o = gGameOptions;
  char key[64], section[64];

  // Written for completeness: after a read pass GmeSetup_ReadOptionsFile replaces the value that
  // was loaded here.
  GmeSetup_IniValue(f, "Options", "language", &o.language);
  GmeSetup_IniValue(f, "tqnLogin", "UDPport", &o.udpPort);
  GmeSetup_IniText(f, "tqnLogin", "pitName", o.pitName, sizeof o.pitName);

  auto& a = o.audio;
  const char* au = "audio";
  GmeSetup_IniValue(f, au, "radioVolume", &a.radioVolume);
  GmeSetup_IniValue(f, au, "radioTuner", &a.radioTuner);
  GmeSetup_IniValue(f, au, "station", &a.station);
  GmeSetup_IniValue(f, au, "musicLevel", &a.musicLevel);
  GmeSetup_IniValue(f, au, "sfxLevel", &a.sfxLevel);
  GmeSetup_IniValue(f, au, "interactive", &a.interactive);
  GmeSetup_IniValue(f, au, "Quality", &a.quality);
  GmeSetup_IniValue(f, au, "engineSounds", &a.engineSounds);
  GmeSetup_IniValue(f, au, "musicType", &a.musicType);
  GmeSetup_IniValue(f, au, "racingTune", &a.racingTune);
  GmeSetup_IniValue(f, au, "racingTuneCD", &a.racingTuneCD);
  GmeSetup_IniValue(f, au, "menuVolume", &a.menuVolume);
  GmeSetup_IniValue(f, au, "menuTune", &a.menuTune);
  GmeSetup_IniValue(f, au, "menuTuneCD", &a.menuTuneCD);
  for (int i = 0; i < 9; ++i) GmeSetup_IniValue(f, au, kVolumeKeys[i], &a.volumes[i]);
  GmeSetup_IniValue(f, au, "Mode", &a.mode);
  GmeSetup_IniValue(f, au, "carlotAudio", &a.carlotAudio);
  for (int i = 0; i < 8; ++i) GmeSetup_IniValue(f, au, kDjKeys[i], &a.dj[i]);
  for (int i = 0; i < 5; ++i) GmeSetup_IniValue(f, au, kPostGameKeys[i], &a.postGame[i]);
  GmeSetup_IniValue(f, au, "stationPlay", &a.stationPlay);
  GmeSetup_IniValue(f, au, "djSpeech", &a.djSpeech);
  for (int i = 0; i < 3; ++i) GmeSetup_IniValue(f, au, kFeedbackKeys[i], &a.feedbackKeys[i]);
  // Each dealer has its own section, "audio.Dealer_0" onward, holding the same key names.
  for (int d = 0; d < kDealerCount; ++d) {
    std::snprintf(section, sizeof section, "audio.Dealer_%d", d);
    for (int k = 0; k < kDealerKeyCount; ++k) GmeSetup_IniValue(f, section, kDealerKeys[k], &a.dealer[d][k]);
  }

  auto& g = o.graphics;
  const char* gr = "graphics";
  GmeSetup_IniValue(f, gr, "windowed", &g.windowed);
  GmeSetup_IniValue(f, gr, "hardware", &g.hardware);
  GmeSetup_IniValue(f, gr, "graphicsModeIndex", &g.graphicsModeIndex);
  GmeSetup_IniValue(f, gr, "desiredWindowWidth", &g.desiredWindowWidth);
  GmeSetup_IniValue(f, gr, "desiredWindowBpp", &g.desiredWindowBpp);
  GmeSetup_IniValue(f, gr, "carDetail", &g.carDetail);
  GmeSetup_IniValue(f, gr, "fogmode", &g.fogmode);
  GmeSetup_IniValue(f, gr, "carsShaded", &g.carsShaded);
  GmeSetup_IniValue(f, gr, "carChrome", &g.carChrome);
  GmeSetup_IniValue(f, gr, "viewDistance", &g.viewDistance);
  GmeSetup_IniValue(f, gr, "trackDetail", &g.trackDetail);
  GmeSetup_IniValue(f, gr, "specialFXlevel", &g.specialFXlevel);
  GmeSetup_IniValue(f, gr, "projtex", &g.projtex);
  GmeSetup_IniValue(f, gr, "widescreen", &g.widescreen);
  GmeSetup_IniValue(f, gr, "gamma", &g.gamma);
  GmeSetup_IniValue(f, gr, "screenSizeReduction", &g.screenSizeReduction);
  GmeSetup_IniValue(f, gr, "lensflare", &g.lensflare);
  GmeSetup_IniValue(f, gr, "cpuIsSlow", &g.cpuIsSlow);
  GmeSetup_IniValue(f, gr, "specular1pass", &g.specular1pass);
  GmeSetup_IniText(f, gr, "videocardname", g.videocardname, sizeof g.videocardname);
  GmeSetup_IniValue(f, gr, "desktopWindowBpp", &g.desktopWindowBpp);

  auto& c = o.cameras;
  GmeSetup_IniValue(f, "cameras", "DrivingCamCurrentSelection", &c.drivingCamCurrentSelection);
  for (int cam = 0; cam < 8; ++cam)
    for (int axis = 0; axis < 3; ++axis) {
      // The camera comes first, then the axis: "cameraTrim_7_2" is trim[7][2].
      std::snprintf(key, sizeof key, "cameraTrim_%d_%d", cam, axis);
      GmeSetup_IniValue(f, "cameras", key, &c.trim[cam][axis]);
    }
  for (int i = 0; i < 4; ++i) {
    std::snprintf(key, sizeof key, "cameraTypes_%d", i);
    GmeSetup_IniValue(f, "cameras", key, &c.types[i]);
  }

  auto& h = o.hud;
  GmeSetup_IniValue(f, "hud", "bHideControlTips", &h.bHideControlTips);
  GmeSetup_IniValue(f, "hud", "bShowHud", &h.bShowHud);
  GmeSetup_IniValue(f, "hud", "style", &h.style);
  GmeSetup_IniValue(f, "hud", "units", &h.units);
  GmeSetup_IniValue(f, "hud", "bIsTransparent", &h.bIsTransparent);
  GmeSetup_IniValue(f, "hud", "mapMode", &h.mapMode);
  GmeSetup_IniValue(f, "hud", "mapScale", &h.mapScale);
  GmeSetup_IniValue(f, "hud", "damageMeter", &h.damageMeter);
  GmeSetup_IniValue(f, "hud", "splitTimeMode", &h.splitTimeMode);
  for (int i = 0; i < kHudElements; ++i) {
    std::snprintf(key, sizeof key, "bIsElementShown_%d", i);
    GmeSetup_IniValue(f, "hud", key, &h.elementShown[i]);
  }

  for (int i = 0; i < 7; ++i) GmeSetup_IniValue(f, "ui", kUiKeys[i], &o.ui.flags[i]);
  GmeSetup_IniValue(f, "ui", "playerlistsortmode", &o.ui.playerlistsortmode);
  GmeSetup_IniValue(f, "ui", "detail", &o.ui.detail);

  auto& in = o.input;
  // Has to be handled before the joyInfo sections, because in a read pass this value decides how
  // many of them are visited.
  GmeSetup_IniValue(f, "input", "numJoy", &in.numJoy);
  GmeSetup_IniValue(f, "input", "numFFB", &in.numFFB);
  GmeSetup_IniValue(f, "input", "cpushift", &in.cpushift);
  GmeSetup_IniValue(f, "input", "effectType", &in.effectType);
  for (int i = 0; i < kControlMaps; ++i) {
    std::snprintf(key, sizeof key, "ctrlMap_%d", i);
    GmeSetup_IniValue(f, "input", key, &in.ctrlMap[i]);
  }
  for (int i = 0; i < 5; ++i) GmeSetup_IniValue(f, "effectVol", kEffectVolKeys[i], &in.effectVol[i]);
  // The count may come straight from the file, so it is limited before it indexes in.joy: -1 gives
  // 0 and anything above kMaxControllers gives kMaxControllers. Only the loop bound is limited;
  // numJoy itself keeps the value read until LoadControllers counts again.
  int joys = in.numJoy < 0 ? 0 : in.numJoy > kMaxControllers ? kMaxControllers : in.numJoy;
  for (int j = 0; j < joys; ++j) {
    tJoyInfo& ji = in.joy[j];
    std::snprintf(section, sizeof section, "joyInfo_%d", j);
    GmeSetup_IniValue(f, section, "DevType", &ji.devType);
    GmeSetup_IniText(f, section, "Name", ji.name, sizeof ji.name);
    GmeSetup_IniValue(f, section, "ButtonMask", &ji.buttonMask);
    GmeSetup_IniValue(f, section, "PovMask", &ji.povMask);
    GmeSetup_IniValue(f, section, "AxisMask", &ji.axisMask);
    GmeSetup_IniValue(f, section, "ForceVolume", &ji.forceVolume);
    for (int axis = 0; axis < 8; ++axis) {
      // Index 0 of a dead zone pair is the center and index 1 the end, the order
      // OzInput_SetDeadZone is given in LoadControllers.
      std::snprintf(key, sizeof key, "DeadZone_%d_Center", axis);
      GmeSetup_IniValue(f, section, key, &ji.deadZone[axis][0]);
      std::snprintf(key, sizeof key, "DeadZone_%d_End", axis);
      GmeSetup_IniValue(f, section, key, &ji.deadZone[axis][1]);
    }
  }
  for (int i = 0; i < 4; ++i) GmeSetup_IniValue(f, "tuning", kTuningKeys[i], &in.tuning[i]);
  GmeSetup_IniValue(f, "mouse", "mouseSensitivity", &in.mouseSensitivity);
  for (int i = 0; i < 3; ++i) GmeSetup_IniValue(f, "mouse", kMouseButtonKeys[i], &in.mouseButtons[i]);
  GmeSetup_IniValue(f, "mouse", "mouseAllow", &in.mouseAllow);
  GmeSetup_IniValue(f, "mouse", "mouseDZC", &in.mouseDZC);
  GmeSetup_IniValue(f, "mouse", "mouseDZE", &in.mouseDZE);
  GmeSetup_IniValue(f, "mouse", "indicator", &in.indicator);
}

// Works on the global gPlayerOptions only. To save another record, GmeSetup_SavePlayerOptions has
// to put it into the global for the duration of the pass.
void PlayerSections(GmeSetup_IniFile& f) {
  tPlayerOptions& p = gPlayerOptions;
  char key[32];
  GmeSetup_IniValue(f, "Options", "activeCar", &p.activeCar);
  GmeSetup_IniValue(f, "Options", "hideMyLocation", &p.hideMyLocation);
  GmeSetup_IniValue(f, "Options", "chatchannel", &p.chatChannel);
  GmeSetup_IniValue(f, "Options", "lastlevel", &p.lastLevel);
  for (int i = 0; i < 6; ++i) {
    std::snprintf(key, sizeof key, "faveCarNums[%d]", i);
    GmeSetup_IniText(f, "Options", key, p.faveCarNums[i], sizeof p.faveCarNums[i]);
  }
  GmeSetup_IniValue(f, "notify", "club", &p.clubNotify);
  for (int i = 0; i < kDealerCount; ++i) {
    std::snprintf(key, sizeof key, "GreetLevel[%d]", i);
    GmeSetup_IniValue(f, "dealerinfo", key, &p.greetLevel[i]);
  }
  GmeSetup_IniText(f, "tutor", "name", p.tutorName, sizeof p.tutorName);
  GmeSetup_IniValue(f, "tutor", "step", &p.tutorStep);
}

// The single source of the language for both the reset and the file read; it returns gLanguage and
// looks nothing up itself.
int RegistryLanguage() { return gLanguage; }

// The pointer is kept, not a copy, so the hooks structure must outlive its use here. Null means no
// hooks.
const tGmeSetupOptionsHooks* gOptionsHooks = nullptr;
void (*gHudDefaults)() = nullptr;

}  // namespace

void GmeSetup_OptionsIniName(char* buffer, int size) {
  // The folder and the file name are joined without a separator, so the path must bring its own.
  std::snprintf(buffer, size, "%soptions.ini", Paths_GetPath(1));
}

// Resets nothing beforehand: a key absent from the file leaves the current value of gGameOptions
// standing.
void GmeSetup_ReadOptionsFile() {
  char name[256];
  GmeSetup_OptionsIniName(name, sizeof name);
  GmeSetup_IniFile f(name, 0);
  OptionsSections(f);
  // The language always follows the installation's setting, whatever the file says.
  gGameOptions.language = static_cast<teLanguage>(RegistryLanguage());
}

void GmeSetup_WriteOptionsFile() {
  char name[256];
  GmeSetup_OptionsIniName(name, sizeof name);
  GmeSetup_IniFile f(name, 1);
  OptionsSections(f);
  GmeSetup_IniFlush(f);
  // Comes after the flush, so the options are already written out when the tunes are saved.
  if (gOptionsHooks && gOptionsHooks->saveTunes) gOptionsHooks->saveTunes();
}

void GmeSetup_SetOptionsHooks(const tGmeSetupOptionsHooks* hooks) { gOptionsHooks = hooks; }

namespace {
void (*gAudioDefaults)() = nullptr;
}  // namespace
void GmeSetup_SetAudioDefaults(void (*reset)()) { gAudioDefaults = reset; }

void GmeSetup_SetHudDefaults(void (*reset)()) { gHudDefaults = reset; }

void GmeSetup_SaveOptions() { GmeSetup_WriteOptionsFile(); }

// Also the first step of loading a persona, so nothing from the previous persona carries over when
// the new file lacks a key.
void GmeSetup_ResetPlayerOptions() {
  gPlayerOptions = tPlayerOptions{};
  // Slot i gets its own digit as text, "0" to "5"; the bytes behind the digit come from the fresh
  // record above.
  for (int i = 0; i < 6; ++i) gPlayerOptions.faveCarNums[i][0] = static_cast<char>('0' + i);
  gPlayerOptions.chatChannel = 1;
  gPlayerOptions.lastLevel = 0;
}

// Starts both records afresh, the persona's included. The order matters: the language is set
// before the HUD's reset runs, and the audio's reset comes last, so what it sets is not
// overwritten by the plain values here.
void GmeSetup_ResetOptions() {
  gGameOptions = tGameOptions{};
  GmeSetup_ResetPlayerOptions();
  tGameOptions& o = gGameOptions;
  o.language = static_cast<teLanguage>(RegistryLanguage());
  auto& a = o.audio;
  a.station = 2;
  a.interactive = 1;
  a.engineSounds = 1;
  a.menuVolume = 100;
  for (int32_t& v : a.volumes) v = 100;
  a.carlotAudio = 1;
  a.stationPlay = 1;
  a.djSpeech = 1;
  a.feedbackKeys[0] = 1;
  a.feedbackKeys[1] = 2;
  a.feedbackKeys[2] = 3;
  o.graphics.gamma = 1.0f;
  o.graphics.lensflare = 1;
  o.cameras.drivingCamCurrentSelection = 1;
  // Gives the four camera slots the types 1, 2, 3 and 4.
  for (int i = 0; i < 4; ++i) o.cameras.types[i] = i + 1;
  // The HUD's defaults are the HUD's own (they depend on the language set above).
  if (gHudDefaults) gHudDefaults();
  o.ui.detail = static_cast<eUIDetail>(1);
  // In the order of kEffectVolKeys: collision 100, road 100, engine 50, tension 100, stick 50. The
  // copy is bytewise, so the field must stay five 32-bit values.
  const uint32_t effect[5] = {100, 100, 50, 100, 50};
  std::memcpy(o.input.effectVol, effect, sizeof effect);
  // In the order of kTuningKeys: turning 64, accel 128, braking 128, maxbrake 256.
  const uint32_t tuning[4] = {64, 128, 128, 256};
  std::memcpy(o.input.tuning, tuning, sizeof tuning);
  o.input.mouseSensitivity = 0.5f;
  o.input.mouseButtons[0] = 0;
  o.input.mouseButtons[1] = 1;
  o.input.mouseButtons[2] = 5;
  // SDL tells no button count; every mouse it serves has a middle button to bind.
  o.input.mouseButtonCount = 3;
  o.input.mouseDZC = 0.1f;
  o.input.mouseDZE = 1.0f;
  o.input.indicator = 1;
  KeyMap_SetDefaults();
  // Fills the speed-dependent graphics settings and sets gamma and lens flare once more, so a
  // changed default for those two must be changed there as well.
  GmeSetup_ApplyGraphicsOptions();
  if (gAudioDefaults) gAudioDefaults();
}

// Lowers the chrome level to what the two machine tests allow; the argument is ignored. Without
// the first test, 3 and above become 1. With the first but not the second, 4 and above become 3.
// With both, a 4 stays 4.
void GmeSetup_LimitChrome(int) {
  int32_t& chrome = gGameOptions.graphics.carChrome;
  if (!gGmeMachine.chromeTest1) {
    if (chrome >= 3) chrome = 1;
  } else if (!gGmeMachine.chromeTest2) {
    if (chrome >= 4) chrome = 3;
  }
  // Level 2 is not kept on any machine. The caps above only produce 1 or 3, so this catches a 2
  // that was already set.
  if (chrome == 2) chrome = 1;
}

// Each row is a setting and each column a speed level, slowest first. At 700 MHz the column is 3,
// giving viewDistance 1, trackDetail 1, carDetail 0, specialFXlevel 0, carsShaded 2, carChrome 3,
// cpuIsSlow 0 and projtex 1, before the machine's limits are applied. Whatever the player had
// chosen for these settings is replaced.
void GmeSetup_ApplyGraphicsOptions() {
  static const int32_t table[8][5] = {
      {3, 3, 2, 1, 0},  // viewDistance
      {4, 3, 2, 1, 0},  // trackDetail
      {2, 2, 1, 0, 0},  // carDetail
      {2, 1, 0, 0, 0},  // specialFXlevel
      {0, 1, 1, 2, 2},  // carsShaded
      {0, 1, 3, 3, 3},  // carChrome
      {1, 1, 0, 0, 0},  // cpuIsSlow
      {0, 0, 0, 1, 1},  // projtex
  };
  uint32_t mhz = gGmeMachine.cpuMHz;
  // The upper bounds are inclusive: 450 is level 1 and 451 is level 2. A speed of 0 takes the top
  // level, not the lowest.
  int level = mhz == 0 ? 4 : mhz <= 300 ? 0 : mhz <= 450 ? 1 : mhz <= 600 ? 2 : mhz <= 800 ? 3 : 4;
  auto& g = gGameOptions.graphics;
  g.viewDistance = static_cast<teViewDist>(table[0][level]);
  g.trackDetail = static_cast<teTrackDetail>(table[1][level]);
  g.carDetail = static_cast<teCarDetail>(table[2][level]);
  g.specialFXlevel = static_cast<teSFXLevel>(table[3][level]);
  g.carsShaded = table[4][level];
  g.carChrome = table[5][level];
  g.cpuIsSlow = table[6][level];
  g.projtex = table[7][level];
  g.specular1pass = gGmeMachine.specularOnePass ? 1 : 0;
  // Shading level 2 is kept only with one-pass specular; otherwise it drops to 1.
  if (g.carsShaded == 2 && !g.specular1pass) g.carsShaded = 1;
  // Must follow the table, which asks for chrome 3 from level 2 up without regard to the chrome
  // tests.
  GmeSetup_LimitChrome(0);
  g.fogmode = 0;
  g.gamma = 1.0f;
  g.screenSizeReduction = 0.0f;
  g.lensflare = 1;
  g.widescreen = 0;
  // This and the desktop depth below record the current machine, so the comparison in
  // GmeSetup_LoadOptions finds them equal next time.
  g.hardware = gGmeMachine.driverKind;
  GfxMode_SelectSize(800, 16);
  g.desktopWindowBpp = gGmeMachine.desktopBpp;
}

namespace {

// Dead zones and force volume are left out on purpose of the match: a record that differs only
// there still belongs to the same controller, and its dead zones can be restored.
bool SameController(const tJoyInfo& stored, const tOzDeviceInfo& device) {
  return stored.devType == device.classFlags && static_cast<uint32_t>(stored.buttonMask) == device.buttonMask &&
         static_cast<uint32_t>(stored.povMask) == device.povMask &&
         static_cast<uint32_t>(stored.axisMask) == device.axisMask &&
         std::strncmp(stored.name, device.name, sizeof stored.name) == 0;
}

void CopyController(tJoyInfo& stored, const tOzDeviceInfo& device) {
  stored.devType = static_cast<tOZ_DeviceMask>(device.classFlags);
  // The size is that of the stored field here and for the dead zones below, so the device's arrays
  // must be at least as large and laid out alike.
  std::memcpy(stored.name, device.name, sizeof stored.name);
  stored.buttonMask = static_cast<int32_t>(device.buttonMask);
  stored.povMask = static_cast<int32_t>(device.povMask);
  stored.axisMask = static_cast<int32_t>(device.axisMask);
  stored.forceVolume = device.ffGain;
  std::memcpy(stored.deadZone, device.deadZone, sizeof stored.deadZone);
}

// The stored controller records against the opened controllers: a controller unlike its record
// replaces it, one like it gets the stored dead zones. True when the controllers changed, which
// also brings the default key maps.
bool LoadControllers() {
  auto& in = gGameOptions.input;
  // Compares the count from the file with the devices now open, so it has to come before the next
  // line clears it.
  bool changed = in.numJoy != OzInput_GetDeviceCount();
  in.numJoy = in.numFFB = 0;
  for (int j = 0; j < kMaxControllers; ++j) {
    tJoyInfo& stored = in.joy[j];
    const tOzDeviceInfo* device = OzInput_GetDeviceInfo(j);
    if (!device) {
      // An empty slot loses its old record, so a controller that returns there later counts as
      // new.
      stored = tJoyInfo{};
      continue;
    }
    // Records are matched by slot, so two different controllers that trade places both count as
    // changed.
    if (!SameController(stored, *device)) {
      CopyController(stored, *device);
      changed = true;
    } else {
      for (int axis = 0; axis < 8; ++axis) {
        // Skips axes the controller does not have: an axisMask of 5 lets only axes 0 and 2
        // through.
        if (!(device->axisMask & 1u << axis)) continue;
        for (int which = 0; which < 2; ++which)
          if (stored.deadZone[axis][which] != device->deadZone[axis][which])
            OzInput_SetDeadZone(j, axis, which, stored.deadZone[axis][which]);
      }
    }
    ++in.numJoy;
    if (device->classFlags & kOzForceFeedback) ++in.numFFB;
  }
  Force_CreateEffects();
  if (changed) KeyMap_SetDefaults();
  return changed;
}

}  // namespace

// Two kinds of change are kept apart. A new machine, or no file, picks the graphics settings anew;
// new controllers alone only cause a write and leave the graphics as the player set them.
void GmeSetup_LoadOptions() {
  GmeSetup_ResetSetup();
  char name[256];
  GmeSetup_OptionsIniName(name, sizeof name);
  const bool exists = profile::Exists(name);
  bool changed = !exists;
  if (exists) GmeSetup_ReadOptionsFile();

  auto& g = gGameOptions.graphics;
  if (std::strncmp(g.videocardname, gGmeMachine.videoCardName, sizeof g.videocardname) != 0 ||
      g.hardware != gGmeMachine.driverKind) {
    // Only the card's name is updated here. The driver kind and desktop depth follow in
    // GmeSetup_ApplyGraphicsOptions, which the flag brings about.
    std::snprintf(g.videocardname, sizeof g.videocardname, "%s", gGmeMachine.videoCardName);
    changed = true;
  }
  if (g.desktopWindowBpp != gGmeMachine.desktopBpp) changed = true;

  // Controllers are compared once per run. Later calls read the file again without matching its
  // records to the devices.
  static bool firstLoad = true;
  bool controllersChanged = false;
  if (firstLoad) {
    firstLoad = false;
    controllersChanged = LoadControllers();
  }

  // Station 5 is replaced by a random one. With non-negative random numbers the sum runs from 0 to
  // 6 and its half from 0 to 3: 4 and 1 make 5, which gives station 2. The pick is made in memory,
  // so the file still says 5 until the options are next written.
  if (!changed && gGameOptions.audio.station == 5)
    gGameOptions.audio.station = static_cast<int32_t>((MATH_rand() % 5 + MATH_rand() % 3) / 2);

  if (changed) {
    GmeSetup_ApplyGraphicsOptions();
    GmeSetup_WriteOptionsFile();
  } else if (!exists || controllersChanged) {
    // New controllers are written at once: compared again next time, the stored records would
    // bring the default key maps back over the player's own.
    GmeSetup_WriteOptionsFile();
  }
}

// ---- The per-player file ----

tGmeSetupPersona gGmeSetupPersona;

// Returns 1 when the buffer holds a usable name and 0 otherwise, in which case callers must not
// open it. Shard "3" and persona "Racer" give "P3_Racer.ini" in the options folder.
int GmeSetup_PlayerIniName(char* buffer, int size) {
  const std::string& persona = gGmeSetupPersona.personaName;
  if (persona.empty()) return 0;
  // The persona's name becomes part of a path: nothing in it may leave the folder.
  if (persona.find("..") != std::string::npos) return 0;
  // Read as unsigned so that bytes from 0x80 up, as in accented letters, are not taken for
  // negative values and refused as control characters.
  for (unsigned char c : persona)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return 0;
  // A shard that does not start with a number becomes 0.
  long shard = std::strtol(gGmeSetupPersona.shardId.c_str(), nullptr, 10);
  int n = std::snprintf(buffer, size, "%sP%ld_%s.ini", Paths_GetPath(1), shard, persona.c_str());
  // snprintf returns the length it needed, so n at or above size means the name was cut and would
  // point to another file.
  return n > 0 && n < size ? 1 : 0;
}

// Without a usable file name the defaults stay and the local player's slot is not touched. If the
// name is good but the file is missing, the default numbers are copied into the slot.
void GmeSetup_LoadPlayerOptions() {
  GmeSetup_ResetPlayerOptions();
  char name[512];
  if (!GmeSetup_PlayerIniName(name, sizeof name)) return;
  GmeSetup_IniFile f(name, 0);
  PlayerSections(f);
  tPlayerSlot local = GmeSetup_LocalPlayer();
  // Three bytes are two characters and a terminator, matching what the save below writes.
  for (int i = 0; i < 6; ++i) std::memcpy(local.faveNumbers[i], gPlayerOptions.faveCarNums[i], 3);
  GmeSetup_SetLocalPlayer(local);
}

// Null saves gPlayerOptions. A given record is also changed: it takes the local player's car and
// favorite numbers, and does so even when no file can be written.
void GmeSetup_SavePlayerOptions(tPlayerOptions* record) {
  tPlayerOptions& p = record ? *record : gPlayerOptions;
  tPlayerSlot local = GmeSetup_LocalPlayer();
  // With no current car the id saved earlier is kept instead of being replaced by 0.
  if (local.car.instanceId) p.activeCar = local.car.instanceId;
  for (int i = 0; i < 6; ++i) {
    std::memcpy(p.faveCarNums[i], local.faveNumbers[i], 3);
    p.faveCarNums[i][2] = 0;
  }
  char name[512];
  if (!GmeSetup_PlayerIniName(name, sizeof name)) return;
  GmeSetup_IniFile f(name, 1);
  // The record is lent to the global for the pass and the old content put back afterwards. When
  // record is null, p is the global itself and these assignments change nothing.
  tPlayerOptions keep = gPlayerOptions;
  gPlayerOptions = p;
  PlayerSections(f);
  gPlayerOptions = record ? keep : p;
  GmeSetup_IniFlush(f);
}

namespace {

// Both directions of a car's drag record, kept in the persona's file under a section made of both
// ids, such as "CAR 12 7". An empty car or an unusable persona name leaves file and values alone.
void DragRecord(const tCarRef& car, float* dialIn, float* bestEt, int mode) {
  if (car.IsEmpty()) return;
  char name[512], section[64];
  if (!GmeSetup_PlayerIniName(name, sizeof name)) return;
  std::snprintf(section, sizeof section, "CAR %u %u", car.instanceId, car.vehicleId);
  GmeSetup_IniFile f(name, mode);
  GmeSetup_IniValue(f, section, "lastDragDialIn", dialIn);
  GmeSetup_IniValue(f, section, "bestDragET", bestEt);
  GmeSetup_IniFlush(f);
}

}  // namespace

void GmeSetup_SaveDragRecord(const tCarRef& car, float* dialIn, float* bestEt) { DragRecord(car, dialIn, bestEt, 1); }

void GmeSetup_LoadDragRecord(const tCarRef& car, float* dialIn, float* bestEt) {
  // Checked before the zeros are set, so an empty car leaves the caller's values as they were. For
  // any other car, a missing file or key yields 0.
  if (car.IsEmpty()) return;
  *dialIn = 0;
  *bestEt = 0;
  DragRecord(car, dialIn, bestEt, 0);
}

int GmeSetup_Language() { return gGameOptions.language; }

const char* GmeSetup_LanguageCodeOf(int index) {
  static const char* const codes[] = {"eng", "ger", "fre", "spa", "ita", "swe", "jap"};
  // The bound must match the table's length. An index outside it, such as -1 or 7, falls back to
  // "eng".
  return index >= 0 && index < 7 ? codes[index] : codes[0];
}

const char* GmeSetup_LanguageCode() { return GmeSetup_LanguageCodeOf(GmeSetup_Language()); }
