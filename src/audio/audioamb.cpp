/*
 * Plays ambient sound for front-end zones and for the race track, and drives the two reverb buses.
 * In the front end, setting a zone loads its bank, starts a loop and enables the update that draws
 * occasional one-shots. For a race, the reset reads the track's ini files into one shared record,
 * and each update then compares the car's road slice, lane and lap with those lists to drive fixed
 * channels. Timers and volume steps count calls, not time. Thunder has a tick of its own, and the
 * reverb zone lookup must run before the reverb is applied, because it sets the levels being
 * ramped to.
 */
#include "audio/audioamb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audioclc.h"
#include "audio/audiocmn.h"
#include "audio/audiohost.h"
#include "cars/cars.h"
#include "host/crand.h"
#include "host/profile.h"
#include "render/weather.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "track/bworld.h"

// Counts the requests for a particle sound, whether or not audio is on.
int32_t gAudioParticleSounds = 0;
tAudioWeatherLog gAudioWeatherLog;

namespace {

// ---- Front-end zones ----

constexpr int kZoneLoopChannel = 65, kZoneShotChannel = 68, kZoneSlot = 3;

// The limit at index k belongs to sound k + 1, because sound 0 has no limit. So 13 sounds take 12
// limits. Limits not listed stay 0, which means that sound is not drawn.
constexpr AudioAmb_tZone Zone(const char* name, int loops, int sounds, std::initializer_list<int> limits,
                              int threshold, int volume) {
  AudioAmb_tZone z{};
  for (int i = 0; name[i] && i < 15; ++i) z.name[i] = name[i];
  z.loops = loops;
  int k = 0;
  for (int v : limits) z.limits[k++] = v;
  z.sounds = sounds;
  z.threshold = threshold;
  z.volume = volume;
  return z;
}

// Indexed by zone type. A limit of -1 bars a sound from being drawn. A threshold of 1000 silences
// the one-shots altogether, since the draw it must be below is at most 999.
const AudioAmb_tZone kZones[kAmbZoneTypes] = {
    Zone("garage", 1, 13, {3, 3, 3, 2, 3, 3, -1, 3, 3, 2, 4, 4}, 990, 40),
    Zone("carlot", 1, 26, {1, 1, -1, 5, 5, 4, 4, 5, 3, 4, 6, 1, -1, -1, -1, 1, 1, 1, 2, 3, 1, -1, -1, 1, 1}, 990, 40),
    Zone("carlot", 1, 26, {-1, -1, -1, 5, 5, 6, 4, 5, 6, 4, 6, 2, -1, -1, -1, 1, 1, 1, 2, 3, 1, -1, 1, -1, -1}, 990,
         40),
    Zone("carlot", 1, 26, {-1, -1, -1, 5, 5, 6, 4, 5, 6, 4, 6, -1, -1, -1, -1, 1, -1, 2, 1, 2, 2, 1, 1, 1, 1}, 990,
         40),
    Zone("diner", 1, 8, {2, 2, 2, 3, 3, 3, 2}, 990, 40),
    Zone("sancdrag", 1, 1, {}, 1000, 40),
    Zone("carlot", 1, 26, {1, 1, -1, 5, 5, 4, 4, 5, 3, 4, 6, 1, -1, -1, -1, 1, 1, 1, 2, 3, 1, -1, -1, 1, 1}, 990, 40),
    Zone("carlot", 1, 26, {-1, 1, -1, 5, 5, 6, 4, 5, 6, 4, 6, -1, 3, 4, 5, -1, -1, -1, 1, -1, 1, 1, 1, -1, -1}, 990,
         40),
    Zone("indiner", 1, 1, {}, 1000, 40),
    Zone("parklot", 1, 12, {4, 4, 3, 2, 1, 5, 1, 2, 2, 1, 1}, 990, 40),
    Zone("induslot", 1, 12, {5, 6, 1, 2, 3, 1, 3, 2, 2, 1, 1}, 990, 40),
    Zone("carlot", 1, 26, {-1, -1, 1, 5, 5, 6, 4, 5, 6, 4, 6, 2, -1, -1, -1, 1, 1, 1, 2, 3, 1, 1, -1, 1, 1}, 990, 40),
    Zone("ruralgas", 1, 1, {}, 1000, 40),
    Zone("garage", 1, 16, {3, 1, 1, 2, -1, -1, -1, -1, 3, 2, 2, 3, 2, 3, 3}, 990, 40),
    Zone("sancrace", 3, 1, {}, 1000, 40),
    Zone("sancdrag", 2, 1, {}, 1000, 40),
    Zone("garage", 1, 13, {3, 3, 3, -1, -1, -1, -1, 3, 3, 2, 4, 4}, 990, 10),
};

// A copy of the current zone, with the plays of each sound in this round. counts[k] goes with
// sound k, so its limit is at k - 1, and counts[0] stays 0.
struct ZoneState {
  AudioAmb_tZone zone{};
  int32_t counts[28] = {};
} gZone;

// Replaces the C library's generator for every draw made here; null selects the C library's.
int (*gRandom)() = nullptr;

// ---- Track ambience ----

struct WindState {
  // level and target lie in 0..127. position and targetPosition lie in 0..511 and are multiplied
  // by 128 to give a direction, so 511 is 65408 of a 65536-step circle.
  bool active = false;
  int level = 0, target = 0, position = 0, targetPosition = 0, sample = 0;
};

// What the ini files gave, plus the state that changes while racing. rangeActive has one flag for
// each of the two range lists, and a thunder delay of -1 means that none is pending.
struct TrackState {
  AudioAmb_tTrack data{};
  WindState wind;
  bool rangeActive[2] = {};
  AudioAmb_tThunder thunder{0, -1};
  int inAnnouncer = 0;
} gTrack;

// ---- Reverb ----

struct ReverbState {
  // The levels are targets and the mixes are what the library was last given. previousSet is -1
  // when no set has been applied, which makes the next apply program the buses afresh. While
  // softOn is set the library holds a pointer into one of the soft vectors, so that vector's bytes
  // must stay where they are.
  int32_t eaxLevel = 64, softLevel = 127;  // this tick's targets
  int32_t previousSet = -1;
  int32_t eaxMix = 0, softMix = 0;
  bool eaxOn = false, softOn = false;
  std::vector<uint8_t> soft[kAmbReverbSets];  // the loaded ".fx" files; empty: none
} gVerb;

constexpr int32_t kDefaultEax[kAmbReverbSets] = {23, 13, 13, 30, 40, 55, 70};

// Sets the values that hold when an ini file or a key is missing. With no reverb file all seven
// sets share soft file 1, so a change of set does not restart the soft bus.
void ResetLists() {
  AudioAmb_tTrack& d = gTrack.data;
  d = AudioAmb_tTrack{};
  std::copy(std::begin(kDefaultEax), std::end(kDefaultEax), d.eaxPreset);
  d.eaxLevel = 64;
  std::fill(std::begin(d.softFile), std::end(d.softFile), 1);
  d.softLevel = 127;
  gTrack.wind = WindState{};
  gTrack.rangeActive[0] = gTrack.rangeActive[1] = false;
  gTrack.thunder = {0, -1};
  gTrack.inAnnouncer = 0;
}

// A profile file's values, read the way the game's ini lookups read them.
class Ini {
 public:
  // An empty path is not looked up. Without a document the getters return their fallback, zero or
  // an empty text, so callers need no test before each read.
  explicit Ini(const std::string& path) : doc_(path.empty() ? nullptr : profile::Load(path)) {}
  bool ok() const { return doc_ != nullptr; }
  bool Has(const std::string& section, const char* key) const {
    std::string v;
    return doc_ && doc_->Get(section, key, v) && !v.empty();
  }
  int32_t Int(const std::string& section, const char* key, int32_t fallback = 0) const {
    std::string v;
    if (!doc_ || !doc_->Get(section, key, v) || v.empty()) return fallback;
    // Base 0 accepts prefixes: "0x10" reads as 16 and "010" as 8. Text that is not a number gives
    // 0, not the fallback.
    return static_cast<int32_t>(std::strtol(v.c_str(), nullptr, 0));
  }
  float Float(const std::string& section, const char* key) const {
    std::string v;
    if (!doc_ || !doc_->Get(section, key, v)) return 0.0f;
    return std::strtof(v.c_str(), nullptr);
  }
  std::string Text(const std::string& section, const char* key) const {
    std::string v;
    if (doc_) doc_->Get(section, key, v);
    return v;
  }

 private:
  std::shared_ptr<const profile::Document> doc_;
};

std::string Numbered(const char* format, int i) {
  char name[32];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

// A list's count: records go on until the first whose first key is -1 or missing, at most `most`.
int CountRecords(const Ini& ini, const char* format, const char* firstKey, int most) {
  // Numbering must run on from 0 without a gap: with records 0, 1 and 3 the count is 2 and record
  // 3 is not read.
  int n = 0;
  while (n < most) {
    const std::string section = Numbered(format, n);
    if (!ini.Has(section, firstKey) || ini.Int(section, firstKey) == -1) break;
    ++n;
  }
  return n;
}

// Used for values that later divide a random number, where 0 would be a division by zero. A
// divisor of 1 gives no variation.
int AtLeastOne(int v) { return v == 0 ? 1 : v; }
bool ValidSet(int set) { return set >= 0 && set < kAmbReverbSets; }

// "[a,b,c,d,e,f,g]" into the seven sets; a value outside `low..high` keeps the set's default.
void ReadSets(const std::string& text, int32_t* sets, int low, int high) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '[') ++p;
  // Position in the text decides the set, so a rejected value still uses up its place: with 0..255
  // allowed, "[3,300,5]" changes sets 0 and 2 and leaves set 1. The closing bracket is no number
  // and ends the loop, and sets not reached keep their defaults.
  for (int i = 0; i < kAmbReverbSets && *p; ++i) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    if (v >= low && v <= high) sets[i] = static_cast<int32_t>(v);
    p = end;
    while (*p == ' ' || *p == ',') ++p;
  }
}

// A record's integer keys: the key, the member it fills, and whether 0 is read as 1.
template <typename T>
struct Field {
  const char* key;
  int32_t T::*member;
  bool atLeastOne = false;
};

// A numbered list of records (format "name%d"), each filled from its fields; the count read.
template <typename T, size_t N>
int ReadList(const Ini& ini, const char* format, int most, const Field<T> (&fields)[N], T* out) {
  // The first entry of the field table is the key that ends the list, so the order of a table
  // matters. Other missing keys read as 0.
  const int count = CountRecords(ini, format, fields[0].key, most);
  for (int i = 0; i < count; ++i) {
    const std::string section = Numbered(format, i);
    out[i] = T{};
    for (const Field<T>& f : fields) {
      const int32_t v = ini.Int(section, f.key);
      out[i].*f.member = f.atLeastOne ? AtLeastOne(v) : v;
    }
  }
  return count;
}

using OneShot = AudioAmb_tOneShot;
// SFXrand, volrand and freqrand are divisors of random draws, hence the flag that turns 0 into 1.
const Field<OneShot> kOneShotFields[] = {
    {"start", &OneShot::start},         {"end", &OneShot::end},
    {"SFXnum", &OneShot::sfxNum},       {"SFXrand", &OneShot::sfxRand, true},
    {"density", &OneShot::density},     {"retrignum", &OneShot::retrigNum},
    {"retrigvol", &OneShot::retrigVol}, {"retrigbend", &OneShot::retrigBend},
    {"retrigpan", &OneShot::retrigPan}, {"trackside", &OneShot::trackside},
    {"volbase", &OneShot::volBase},     {"volrand", &OneShot::volRand, true},
    {"freqbase", &OneShot::freqBase},   {"freqrand", &OneShot::freqRand, true},
    {"lane", &OneShot::lane},           {"lanedist", &OneShot::laneDist},
    {"trigonce", &OneShot::trigOnce},   {"lapcode", &OneShot::lapCode},
    {"lapnum", &OneShot::lapNum},
};
using Range = AudioAmb_tRange;
const Field<Range> kRangeFields[] = {
    {"startramp", &Range::startRamp}, {"startfullvol", &Range::startFullVol}, {"endfullvol", &Range::endFullVol},
    {"endramp", &Range::endRamp},     {"SFXnum", &Range::sfxNum},             {"trackside", &Range::trackside},
    {"maxvol", &Range::maxVol},       {"lane", &Range::lane},                 {"lanedist", &Range::laneDist},
    {"lapcode", &Range::lapCode},     {"lapnum", &Range::lapNum},
};
using Wind = AudioAmb_tWind;
const Field<Wind> kWindFields[] = {
    {"start", &Wind::start}, {"end", &Wind::end}, {"SFXnum", &Wind::sfxNum}, {"trackside", &Wind::trackside}};
using Stretch = AudioAmb_tStretch;
const Field<Stretch> kStretchFields[] = {{"start", &Stretch::start}, {"end", &Stretch::end}};
using Verb = AudioAmb_tReverbZone;
const Field<Verb> kReverbFields[] = {{"start", &Verb::start}, {"end", &Verb::end},
                                     {"left", &Verb::left},   {"right", &Verb::right},
                                     {"lanesplit", &Verb::laneSplit}, {"vol", &Verb::vol}};

void ReadAmbience(const Ini& ini) {
  AudioAmb_tTrack& d = gTrack.data;
  // The present volume is the fallback, so a track that names none keeps the value already set.
  gAudio.trackAmbienceVolume = ini.Int("trackvol", "volume", gAudio.trackAmbienceVolume);
  d.oneShotCount = ReadList(ini, "oneshot%d", kAmbOneShots, kOneShotFields, d.oneShots);
  d.rangeCount[0] = ReadList(ini, "range%d", kAmbRanges, kRangeFields, d.ranges[0]);
  // The second list plays on a channel of its own, which lets one range from each list sound at
  // the same time.
  d.rangeCount[1] = ReadList(ini, "rangeB%d", kAmbRanges, kRangeFields, d.ranges[1]);
  d.windCount = ReadList(ini, "wind%d", kAmbWinds, kWindFields, d.winds);
  d.announcerCount = ReadList(ini, "trackann%d", kAmbAnnouncer, kStretchFields, d.announcer);
  // Sound points carry floats, and an event id each.
  d.pointCount = CountRecords(ini, "soundpoint%d", "SFXnum", kAmbPoints);
  for (int i = 0; i < d.pointCount; ++i) {
    const std::string s = Numbered("soundpoint%d", i);
    AudioAmb_tPoint& p = d.points[i];
    p.sfxNum = ini.Int(s, "SFXnum");
    p.sfxRand = AtLeastOne(ini.Int(s, "SFXrand"));
    p.oneShot = ini.Int(s, "oneshot");
    p.density = ini.Int(s, "density");
    p.dist = static_cast<float>(ini.Int(s, "dist"));
    p.x = ini.Float(s, "Xpos");
    p.y = ini.Float(s, "Ypos");
    p.z = ini.Float(s, "Zpos");
    p.lapCode = ini.Int(s, "lapcode");
    p.lapNum = ini.Int(s, "lapnum");
    // The id is made once per read and kept with the point, so a point handed over on every update
    // carries the same id each time.
    p.eventId = AudioClc_NewEventId();
  }
}

void ReadReverb(const Ini& ini) {
  AudioAmb_tTrack& d = gTrack.data;
  // A preset or file number the library has no use for keeps the set's default.
  ReadSets(ini.Text("reverbeax", "verbset"), d.eaxPreset, 0, 255);
  d.eaxLevel = std::clamp(ini.Int("reverbeax", "vol", 64), 0, 127);
  ReadSets(ini.Text("reverbsoft", "verbset"), d.softFile, 0, kAmbReverbSets - 1);
  d.softLevel = std::clamp(ini.Int("reverbsoft", "vol", 127), 0, 127);
  d.reverbCount = ReadList(ini, "reverb%d", kAmbReverbs, kReverbFields, d.reverbs);
  for (int i = 0; i < d.reverbCount; ++i) {
    AudioAmb_tReverbZone& r = d.reverbs[i];
    r.vol = std::clamp(r.vol, 0, 127);
    // A set outside 0..6 names no set: that side has none.
    if (!ValidSet(r.left)) r.left = 0;
    if (!ValidSet(r.right)) r.right = 0;
  }
}

// Null when the race setup's own-car index is outside the list of cars, so callers must test it.
Cars_tCar* PlayerCar() {
  const int32_t own = GmeSetup_Get32(kRsOwnCar);
  return own >= 0 && own < gRaceCars.count ? gRaceCars.cars[own] : nullptr;
}

int Slice(const Cars_tCar* car) { return car->body.roadPos.slice; }
int Laps() { return GmeSetup_Get32(kRsLaps); }
bool Mirrored() { return GmeSetup_Get32(kRsMirrored) != 0; }
bool Wet() { return Weather_GetWetKind() != 0; }
// The weather module keeps a kind, not a level: rain falls at full strength, snow makes no rain sound.
int32_t RainLevel() { return Weather_GetWetKind() == 1 ? 100 : 0; }

void FadeChannel(int channel, int ticks, int target) {
  AudioCmn_tChannel& ch = gAudioChannels[channel];
  if (!gAudio.on || ch.handle < 0) return;
  AudioSndLocked lock;
  gAudioHost->fade(ch.handle, ticks, target);
}

void UpdateRain(const Cars_tCar* car) {
  const int32_t level = RainLevel();
  if (level == 0) {
    AudioCmn_StopChannel(66);
    return;
  }
  // Under cover or with everything muted, the rain is still requested, at level 0, and the channel
  // is not stopped. At the full rain level of 100 the result is 100 * 127 / 100 = 127.
  const bool quiet = car->body.covered || gAudio.allMuted;
  AudioCmn_PlaySound(66, 4, 64, quiet ? 0 : std::min(level, 100) * 127 / 100, 0);
}

// Steps by one and so cannot jump past the target. The wind relies on that, since it waits for
// exact equality before drawing a new target.
int TowardOne(int value, int target) { return value < target ? value + 1 : value > target ? value - 1 : value; }

void UpdateWind(const Cars_tCar* car, int heading) {
  const AudioAmb_tTrack& d = gTrack.data;
  WindState& w = gTrack.wind;
  const int slice = Slice(car);
  const AudioAmb_tWind* record = nullptr;
  for (int i = 0; i < d.windCount && !record; ++i)
    if (slice >= d.winds[i].start && slice <= d.winds[i].end) record = &d.winds[i];
  // Outside every stretch the wind dies away one level per call, and the channel is stopped once
  // the level is 0. Clearing active makes the next stretch start afresh.
  if (!record) {
    w.active = false;
    if (w.level > 0) {
      --w.level;
      AudioCmn_PlaySound(5, w.sample, w.level, w.level, w.position * 128);
    } else {
      AudioCmn_StopChannel(5);
    }
    return;
  }
  // On entry the level restarts at 1 and the sample is fixed. Driving straight from one stretch
  // into another keeps that sample, because active stays set, while the side follows the new
  // record.
  if (!w.active) {
    w.level = 1;
    w.position = 0;
    w.target = AudioAmb_Random() & 127;
    w.targetPosition = AudioAmb_Random() & 511;
    w.sample = record->sfxNum;
    w.active = true;
    AudioCmn_PlaySound(5, w.sample, w.level, w.level, w.position * 128);
    return;
  }
  // The stored level drops to 0 along with the fade, so after the cover ends the wind climbs from
  // silence towards a newly drawn target.
  if (car->body.covered) {
    FadeChannel(5, 50, 0);
    w.level = w.target = 0;
    return;
  }
  // The level wanders: from 10 with target 12 it goes to 11, then 12, holds for the call that
  // draws a new target, and moves on from there.
  if (w.level == w.target)
    w.target = AudioAmb_Random() & 127;
  else
    w.level = TowardOne(w.level, w.target);
  // Directions divide a circle into 0x10000 steps, so 0x4000 is a quarter turn from the heading.
  // The mask at the end wraps negative results: 0x1000 - 0x4000 becomes 0xd000.
  int direction;
  if (record->trackside < 0) {
    direction = heading - 0x4000;
  } else if (record->trackside > 0) {
    direction = heading + 0x3fff;
  } else {
    if (w.position == w.targetPosition) w.targetPosition = AudioAmb_Random() & 511;
    w.position = TowardOne(w.position, w.targetPosition);
    direction = w.position * 128;
  }
  AudioCmn_PlaySound(5, w.sample, w.level, w.level, direction & 0xffff);
}

// Each list has one channel, 6 or 7, and its first record that fits the lap and the slice wins. A
// record whose lane test brings the level to 0 still counts as found and hides later ones. The
// active flag limits the stop to the first call after leaving.
void UpdateRanges(const Cars_tCar* car, int heading, int lap, int laps) {
  const AudioAmb_tTrack& d = gTrack.data;
  for (int list = 0; list < 2; ++list) {
    const int channel = 6 + list;
    bool found = false;
    for (int i = 0; i < d.rangeCount[list] && !found; ++i) {
      const AudioAmb_tRange& r = d.ranges[list][i];
      if (!AudioAmb_LapAllowed(r.lapCode, r.lapNum, lap, laps, false)) continue;
      int level = 0, direction = 0;
      if (!AudioAmb_RangeAt(r, Slice(car), car->lane, heading, Mirrored(), &level, &direction)) continue;
      AudioCmn_PlaySound(channel, r.sfxNum, 64, level, direction);
      gTrack.rangeActive[list] = found = true;
    }
    if (!found && gTrack.rangeActive[list]) {
      AudioCmn_StopChannel(channel);
      gTrack.rangeActive[list] = false;
    }
  }
}

int Clamp127(int v) { return std::clamp(v, 0, 127); }

// All one-shots share channel 68. Leaving a record's stretch clears only its triggered mark; a run
// of repeats that has begun is paused there, as it is by a lap or lane that does not fit, and goes
// on when the record applies again.
void UpdateOneShots(const Cars_tCar* car, int heading, int lap, int laps) {
  AudioAmb_tTrack& d = gTrack.data;
  const int slice = Slice(car);
  for (int i = 0; i < d.oneShotCount; ++i) {
    AudioAmb_tOneShot& o = d.oneShots[i];
    if (slice < o.start || slice > o.end) {
      o.triggered = 0;
      continue;
    }
    const bool allowed = AudioAmb_LapAllowed(o.lapCode, o.lapNum, lap, laps, false) &&
                         (o.lane == 0 || std::abs(car->lane - o.lane) <= o.laneDist) &&
                         !(o.trigOnce && o.triggered);
    if (!allowed) continue;
    AudioAmb_tRetrigger& t = o.retrigger;
    if (t.left > 0) {
      // The wait counts calls: an interval of 16 skips 15 calls and plays on the 16th. Each play
      // then shifts direction, volume and pitch for the next, so a volume of 100 with a step of
      // -20 gives 100, 80, 60.
      if (--t.wait > 0) continue;
      AudioCmn_PlaySound(68, t.sample, t.pitch, t.volume, t.direction);
      t.direction = (t.direction + o.retrigPan) & 0xffff;
      t.volume = Clamp127(t.volume + o.retrigVol);
      t.pitch = Clamp127(t.pitch + o.retrigBend);
      --t.left;
      t.wait = t.interval;
      continue;
    }
    // A higher density makes the sound rarer. With 990 only draws of 991..999 pass, 9 in 1000
    // calls, and with 999 or more none do.
    if (AudioAmb_Random() % 1000 <= o.density) continue;
    int side = o.trackside;
    if (Mirrored()) side = -side;
    int direction;
    if (side == -1)
      direction = heading - 0x4000;
    else if (side == 1)
      direction = heading + 0x3fff;
    else
      direction = AudioAmb_Random() % 0xffff;
    direction &= 0xffff;
    // This call only sets up the run, and its first sound comes a full interval later. The run has
    // 1..retrigNum sounds, 16..31 calls apart, and keeps one sample throughout: SFXnum 4 with
    // SFXrand 3 picks from 4..6.
    if (o.retrigNum > 0) {
      t.sample = o.sfxNum + AudioAmb_Random() % o.sfxRand;
      t.left = 1 + AudioAmb_Random() % o.retrigNum;
      t.interval = (AudioAmb_Random() & 15) + 16;
      t.direction = AudioAmb_Random() % 0xffff;
      t.volume = o.volBase;
      t.pitch = o.freqBase;
      t.wait = t.interval;
    } else {
      const int sample = o.sfxNum + AudioAmb_Random() % o.sfxRand;
      const int pitch = o.freqBase + AudioAmb_Random() % o.freqRand;
      const int volume = o.volBase + AudioAmb_Random() % o.volRand;
      AudioCmn_PlaySound(68, sample, pitch, volume, direction);
      o.triggered = 1;
    }
  }
}

// Hands each point that its lap rule allows to the world-sound code with its position and range. A
// one-shot point goes as kind 5, only when the draw exceeds its density; any other goes as kind 6
// on every call, with its lasting event id.
void UpdatePoints(int lap, int laps) {
  const AudioAmb_tTrack& d = gTrack.data;
  for (int i = 0; i < d.pointCount; ++i) {
    const AudioAmb_tPoint& p = d.points[i];
    if (!AudioAmb_LapAllowed(p.lapCode, p.lapNum, lap, laps, true)) continue;
    AudioClc_tWorldSound e{};
    e.position = {p.x, p.y, p.z};
    e.range = p.dist;
    e.strength = 1.0f;
    if (p.oneShot) {
      if (p.density >= AudioAmb_Random() % 1000) continue;
      e.kind = 5;
      e.sample = p.sfxNum + AudioAmb_Random() % p.sfxRand;
    } else {
      e.kind = 6;
      e.eventId = p.eventId;
      e.sample = p.sfxNum;
    }
    AudioClc_PlayObjectSound(&e);
  }
}

}  // namespace

// ---- Random numbers ----

void AudioAmb_SetRandom(int (*random)()) { gRandom = random; }
int AudioAmb_Random() { return gRandom ? gRandom() : host::CrtRand(); }

// ---- Zones ----

const AudioAmb_tZone& AudioAmb_ZoneData(int type) { return kZones[std::clamp(type, 0, kAmbZoneTypes - 1)]; }
const int32_t* AudioAmb_ZoneCounts() { return gZone.counts; }

// The slot is emptied first, so when the file is missing or refused no bank of the previous zone
// is left in it.
void AudioAmb_LoadZoneBank(const char* name) {
  if (!gAudio.on || !name) return;
  AudioCmn_FreeSlot(kZoneSlot, true);
  Audio_LoadBank((std::string(Paths_GetPath(6)) + name).c_str(), kZoneSlot, 0);
}

// Raising the loop count to at least 1 avoids a division by zero while no zone has been set, when
// the stored count is still 0.
void AudioAmb_PlayZoneLoop() {
  if (!gAudio.on) return;
  const int loops = std::max(gZone.zone.loops, 1);
  AudioCmn_PlaySound(kZoneLoopChannel, AudioAmb_Random() % loops, 64, gZone.zone.volume, 0);
}

// An unknown type changes nothing, and the current zone goes on. The loop starts after the bank is
// loaded, because loading first frees the slot. The active flag then lets the zone update draw
// one-shots.
void AudioAmb_SetZone(int type) {
  if (!gAudio.on || type < 0 || type >= kAmbZoneTypes) return;
  gZone.zone = kZones[type];
  std::fill(std::begin(gZone.counts), std::end(gZone.counts), 0);
  AudioAmb_LoadZoneBank(gZone.zone.name);
  AudioAmb_PlayZoneLoop();
  gAudio.feAmbienceActive = 1;
}

// Draws at most one one-shot per call. With a threshold of 990 only draws of 991..999 go on, 9 in
// 1000 calls.
void AudioAmb_UpdateZone() {
  if (!gAudio.on || !gAudio.feAmbienceActive) return;
  const AudioAmb_tZone& z = gZone.zone;
  int32_t* counts = gZone.counts;
  if (z.threshold >= AudioAmb_Random() % 1000) return;
  const int n = std::min(z.sounds, 28);
  if (n <= 1) return;
  auto playable = [&](int k) { return counts[k] < z.limits[k - 1]; };
  bool any = false;
  // A round ends when every sound with a limit other than -1 has reached it, and then all counters
  // return to 0. The diner's limits 2, 2, 2, 3, 3, 3, 2 give 17 one-shots to a round.
  for (int k = 1; k < n; ++k) any |= z.limits[k - 1] != -1 && counts[k] != z.limits[k - 1];
  if (!any) std::fill(std::begin(gZone.counts), std::end(gZone.counts), 0);
  // A zone whose one-shots all have limits of 0 or -1 has none to draw from.
  bool some = false;
  for (int k = 1; k < n; ++k) some |= playable(k);
  if (!some) return;
  int d;
  // Draws again until a playable sound comes up. The test above guarantees that there is one,
  // without which this loop would not end.
  do d = AudioAmb_Random() % (n - 1);
  while (!playable(d + 1));
  int chosen = d + 1;
  // Evens out the plays: the first playable sound with fewer plays than the drawn one takes its
  // place. If sound 3 is drawn with one play and sound 1 has none, sound 1 is played.
  for (int i = 1; i < n; ++i)
    if (z.limits[i - 1] != -1 && counts[i] < counts[d + 1] && playable(i)) {
      chosen = i;
      break;
    }
  AudioCmn_PlaySound(kZoneShotChannel, chosen, 64, z.volume, AudioAmb_Random() & 0xffff);
  ++counts[chosen];
}

void AudioAmb_FadeZone() {
  FadeChannel(kZoneLoopChannel, 100, -1);
}

// The fade must come before the release, because the release sets the channel's handle to -1 and a
// fade does nothing for a negative handle.
void AudioAmb_StopZone() {
  if (!gAudio.on) return;
  AudioAmb_FadeZone();
  AudioAmb_ReleaseZone();
  gAudio.feAmbienceActive = 0;
}

void AudioAmb_ReleaseZone() {
  if (!gAudio.on) return;
  gAudioChannels[kZoneLoopChannel].handle = gAudioChannels[kZoneLoopChannel].sound = -1;
  AudioCmn_FreeSlot(kZoneSlot, true);
}

// Uses the zone loop's channel and always sample 0, whatever the number of loops in the zone.
void AudioAmb_PlayZoneSound(int volume) { AudioCmn_PlaySound(kZoneLoopChannel, 0, 64, volume, 0); }

// ---- The track's ambience ----

const AudioAmb_tTrack& AudioAmb_Track() { return gTrack.data; }

// Either path may be null or name a file that does not load; its part of the data then keeps the
// defaults. The lists are reset first, so nothing of the previous track remains.
void AudioAmb_ReadFiles(const char* ambience, const char* reverb) {
  ResetLists();
  const Ini amb(ambience ? ambience : "");
  if (amb.ok()) ReadAmbience(amb);
  const Ini verb(reverb ? reverb : "");
  if (verb.ok()) ReadReverb(verb);
}

void AudioAmb_Reset() {
  const bool night = GmeSetup_Get32(kRsNight) != 0, wet = GmeSetup_Get32(kRsRain) != 0;
  const char* name = night ? (wet ? "audioNW.ini" : "audioN.ini") : (wet ? "audioW.ini" : "audio.ini");
  const std::string ambience = BWorld_TrackFilePath(name), reverb = BWorld_TrackFilePath("verb.ini");
  AudioAmb_ReadFiles(ambience.c_str(), reverb.c_str());
  // Forgetting the previous set makes the next reverb call program both buses, even when the car
  // is still in a set of the same number.
  gVerb.previousSet = -1;
  gVerb.eaxMix = gVerb.softMix = 0;
  AudioCmn_LoadSoftReverbs();
}

// Codes 1..12 name a first lap and num a length. Code 2 with num 2 allows lap values 2 and 3. For
// a point the lap is raised by one and the end is inclusive, so the same pair allows 1, 2 and 3.
// Code 0 allows all laps, 98 even, 97 odd, 96 the last and 95 all but the last; other codes allow
// none.
bool AudioAmb_LapAllowed(int code, int num, int lap, int laps, bool point) {
  if (code == 0) return true;
  if (code >= 1 && code <= 12) {
    const int l = point ? lap + 1 : lap;
    return l >= code && l <= code + num - (point ? 0 : 1);
  }
  switch (code) {
    case 98: return lap % 2 == 0;
    case 97: return lap % 2 != 0;
    case 96: return lap == laps - 1;
    case 95: return lap != laps - 1;
    default: return false;
  }
}

bool AudioAmb_RangeAt(const AudioAmb_tRange& r, int slice, int lane, int heading, bool mirrored, int* level,
                      int* direction) {
  if (slice < r.startRamp || slice > r.endRamp) return false;
  // The level rises and falls linearly along the ramps: from slice 100 to 110 with a maximum of
  // 100, slice 105 gives 50. A ramp of no length is not divided by, since no slice can then lie
  // inside it.
  int64_t m = r.maxVol;
  const bool before = slice < r.startFullVol, after = slice > r.endFullVol;
  if (before)
    m = int64_t{slice - r.startRamp} * r.maxVol / (r.startFullVol - r.startRamp);
  else if (after)
    m = int64_t{r.maxVol} * (r.endRamp - slice) / (r.endRamp - r.endFullVol);
  // Lane 0 means no lane test. Otherwise the level falls with distance from the lane: with a width
  // of 4, a car one lane off hears three quarters.
  if (r.lane != 0) {
    // A lane width of 0 would divide zero by zero: nothing is heard there.
    const int64_t inside = std::max<int64_t>(0, int64_t{r.laneDist} - std::abs(int64_t{lane} - r.lane));
    m = r.laneDist > 0 ? m * inside / r.laneDist : 0;
  }
  m = std::clamp<int64_t>(m, 0, 127);
  const int t = mirrored ? -r.trackside : r.trackside;
  // The level also steers the direction, so a record reaching 127 seems to pass by. On the rising
  // ramp it stays at the heading up to level 63, then swings to a quarter turn at 127; on the
  // falling ramp it swings on to half a turn. For a negative side, falling, level 127 gives 32512
  // + 16640 = 0xc000 and level 63 gives 16128 + 16640 = 0x8000. Side 0 uses direction 0, whatever
  // the heading.
  const int h = heading, v = static_cast<int>(m) << 8;
  int d = 0;
  if (t < 0) {
    if (after)
      d = m > 62 ? h + v + 16640 : h + 0x8000;
    else if (before)
      d = m > 62 ? h - v + 81664 : h;
    else
      d = h - 0x4000;
  } else if (t > 0) {
    if (after)
      d = m > 62 ? h - v + 0xbf00 : h + 0x8000;
    else if (before)
      d = m > 62 ? h + v - 0x3f00 : h;
    else
      d = h + 0x3fff;
  }
  *level = static_cast<int>(m);
  *direction = d & 0xffff;
  return true;
}

// Expected at a steady rate, since wind steps, repeat waits and random chances all count calls.
// Thunder and reverb are not advanced here.
void AudioAmb_Update(Cars_tCar* car, int heading) {
  if (!gAudio.on || !car) return;
  const int lap = car->laps, laps = Laps();
  const AudioAmb_tTrack& d = gTrack.data;
  gTrack.inAnnouncer = 0;
  for (int i = 0; i < d.announcerCount; ++i)
    if (Slice(car) >= d.announcer[i].start && Slice(car) <= d.announcer[i].end) gTrack.inAnnouncer = 1;
  UpdateRain(car);
  UpdateWind(car, heading);
  UpdateRanges(car, heading, lap, laps);
  UpdateOneShots(car, heading, lap, laps);
  UpdatePoints(lap, laps);
}

// Tests the player's own car afresh, independent of the car given to the last update, and answers
// even while audio is off.
int AudioAmb_InAnnouncerZone() {
  const Cars_tCar* car = PlayerCar();
  if (!car) return 0;
  const AudioAmb_tTrack& d = gTrack.data;
  for (int i = 0; i < d.announcerCount; ++i)
    if (Slice(car) >= d.announcer[i].start && Slice(car) <= d.announcer[i].end) return 1;
  return 0;
}

// ---- Weather and particles ----

const AudioAmb_tThunder& AudioAmb_Thunder() { return gTrack.thunder; }

// x and z are offsets from the listener, as the distance is taken straight from them. A strike
// nearer than 150 replaces any pending thunder and sounds on the next tick; a farther one is
// dropped while another is pending.
void AudioAmb_Lightning(float x, float z) {
  ++gAudioWeatherLog.thunders;
  gAudioWeatherLog.lastX = x;
  gAudioWeatherLog.lastZ = z;
  const float distance = std::sqrt(x * x + z * z);
  const tVector3& forward = gAudioListener.forward;
  const float cameraZ = x * forward.x + z * forward.z;
  AudioAmb_tThunder& t = gTrack.thunder;
  if (distance < 150.0f) {
    t = {12, 0};
    return;
  }
  if (t.delay != -1) return;
  // Samples 6..8 serve distances over 750 and 9..11 the nearer ones. Adding 16 marks a strike
  // behind the listener, which the player of the sound takes off again. A strike at distance 600
  // waits 300 ticks.
  t.sample = AudioAmb_Random() % 3 + (distance > 750.0f ? 6 : 9);
  if (cameraZ < 0.0f) t.sample += 16;
  t.delay = static_cast<int32_t>(distance / 2.0f);
}

// When the weather is dry the pending thunder is discarded without a sound. Samples above 16 carry
// the mark for behind, and their direction is drawn from 0x4000..0xbfff; the others get 0..0x4000.
void AudioAmb_PlayThunderNow() {
  AudioAmb_tThunder& t = gTrack.thunder;
  if (t.delay < 0) return;
  if (Wet()) {
    if (t.sample <= 16)
      AudioCmn_PlaySound(67, t.sample, 64, 127, std::abs((AudioAmb_Random() & 0x7fff) - 0x4000));
    else
      AudioCmn_PlaySound(67, t.sample - 16, 64, 127, (AudioAmb_Random() & 0x7fff) + 0x4000);
  }
  t.delay = -1;
}

// Counts down and plays in the same tick that reaches 0, so a delay of 300 sounds on the 300th
// tick.
void AudioAmb_ThunderTick() {
  AudioAmb_tThunder& t = gTrack.thunder;
  if (t.delay > 0) --t.delay;
  if (t.delay == 0) AudioAmb_PlayThunderNow();
}

// A negative sample asks for a random one of 0..3 at a level of 90..119; a given sample plays at
// 119. Shares channel 67 with the thunder.
void AudioAmb_PlayWeatherSound(int sample) {
  ++gAudioWeatherLog.weatherSounds;
  int level = 119;
  if (sample < 0) {
    sample = AudioAmb_Random() % 4;
    level = 90 + AudioAmb_Random() % 30;
  }
  AudioCmn_PlaySound(67, sample, 64, level, AudioAmb_Random() % 0xffff);
}

void AudioAmb_PlayParticleSound(int) {
  ++gAudioParticleSounds;
  AudioCmn_PlaySound(71, 15, 64, 127, 0);
}

// ---- Reverb ----

bool AudioCmn_ValidSoftReverb(const uint8_t* d, uint32_t size) {
  if (!d || size < 8 || d[0] != 'F' || d[1] != 'X') return false;
  // Three counts in the header give the number of four-byte lines after the first 8 bytes. Three
  // lines need at least 20 bytes, so a file cut short is refused.
  const int lines = d[4] + d[5] + d[6];
  return lines > 0 && lines <= 32 && size >= 8u + 4u * static_cast<uint32_t>(lines);
}

// A file that is missing or fails the check leaves its vector empty, which the apply step treats
// as the bus being off. Files are read even while audio is off; only the library calls are
// skipped.
void AudioCmn_LoadSoftReverbs() {
  for (int i = 0; i < kAmbReverbSets; ++i) {
    gVerb.soft[i].clear();
    char name[32];
    std::snprintf(name, sizeof name, "softvrb%d.fx", i);
    std::string bytes;
    if (!profile::ReadWholeFile(std::string(Paths_GetPath(6)) + name, bytes)) continue;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!AudioCmn_ValidSoftReverb(data, static_cast<uint32_t>(bytes.size()))) continue;  // left without reverb
    gVerb.soft[i].assign(data, data + bytes.size());
  }
  gVerb.softOn = gVerb.eaxOn = false;
  if (!gAudio.on) return;
  AudioSndLocked lock;
  gAudioHost->setfx(16, 0, 0, -1, -1);
  if (gAudio.eaxActive) gAudioHost->setfx(128, 0, 0, -1, -1);
}

void AudioCmn_FreeSoftReverbs() {
  bool any = false;
  for (auto& f : gVerb.soft) {
    any |= !f.empty();
    f = {};
  }
  // The library reads the description while its bus runs: switch it off before the bytes go.
  if (any && gAudio.on && gVerb.softOn) gAudioHost->setfx(16, 0, 0, -1, -1);
  gVerb.softOn = false;
  gVerb.previousSet = -1;
}

void AudioCmn_ResetEaxBus() {
  if (!gAudio.on) return;
  gAudioHost->setfx(0, 127, 0, -1, -1);
  gAudioHost->setfxmix(0, 0);
}

// Besides returning the set, this stores the target levels for the apply step, so it must be
// called first. The first zone containing the slice wins. A zone volume of 0 keeps the track's
// level, and a volume changes the EAX level alone. A lane equal to the split counts as left.
int AudioCmn_FindReverbZone(Cars_tCar* car) {
  const AudioAmb_tTrack& d = gTrack.data;
  gVerb.eaxLevel = d.eaxLevel;
  gVerb.softLevel = d.softLevel;
  if (!car) return 0;
  const int slice = Slice(car);
  for (int i = 0; i < d.reverbCount; ++i) {
    const AudioAmb_tReverbZone& r = d.reverbs[i];
    if (slice < r.start || slice > r.end) continue;
    if (r.vol != 0) gVerb.eaxLevel = r.vol;
    return car->lane > r.laneSplit ? r.right : r.left;
  }
  return 0;
}

// Meant to be called repeatedly with the current set: buses are reprogrammed only when the set
// brings a different preset or file, while the mix moves one step on each call.
void AudioCmn_ApplyReverb(int set) {
  if (!gAudio.on) return;
  if (!ValidSet(set)) set = 0;
  const AudioAmb_tTrack& d = gTrack.data;
  AudioSndLocked lock;
  const int previous = gVerb.previousSet;
  if (set != previous) {
    // The test for a negative previous set must come first, since it would otherwise be used as an
    // index. Starting the mix at 0 lets the new preset fade in.
    if ((previous < 0 || d.eaxPreset[set] != d.eaxPreset[previous]) && gAudio.eaxActive) {
      gVerb.eaxMix = 0;
      if (d.eaxPreset[set] != 0) {
        gAudioHost->setfxmix(128, 0);
        gAudioHost->setfx(128, 0, d.eaxPreset[set], -1, -1);
        gVerb.eaxOn = true;
      } else {
        gAudioHost->setfx(128, 0, 0, -1, -1);
        gVerb.eaxOn = false;
      }
    }
    const int file = d.softFile[set];
    if (previous < 0 || file != d.softFile[previous]) {
      const bool loaded = ValidSet(file) && !gVerb.soft[file].empty();
      gVerb.softMix = 0;
      if (file == 0 || !loaded) {
        gAudioHost->setfx(16, 0, 0, -1, -1);
        gVerb.softOn = false;
      } else {
        // The mix goes to 0 and the old effect is switched off before the new description is
        // handed over, so the change is not heard at full level. The library gets a pointer to the
        // stored bytes, not a copy made here.
        gAudioHost->setfxmix(16, 0);
        gAudioHost->setfx(16, 0, 0, -1, -1);
        gAudioHost->setfx(16, 0, 1, reinterpret_cast<intptr_t>(gVerb.soft[file].data()), -1);
        gVerb.softOn = true;
      }
    }
    gVerb.previousSet = set;
  }
  // Rises by a quarter of the target per call, at least 1, and falls at once. Target 64 goes 16,
  // 32, 48, 64; target 127 goes 31, 62, 93, 124, 127. The minimum of 1 keeps targets below 4 from
  // never being reached.
  auto ramp = [](int bus, int32_t* mix, int32_t target) {
    if (*mix == target) return;
    *mix = *mix < target ? std::min(*mix + std::max(target / 4, 1), target) : target;
    gAudioHost->setfxmix(bus, *mix);
  };
  if (gVerb.eaxOn) ramp(128, &gVerb.eaxMix, gVerb.eaxLevel);
  if (gVerb.softOn) ramp(16, &gVerb.softMix, gVerb.softLevel);
}
