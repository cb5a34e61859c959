/*
 * Runs a track's particle and sound effects and the effect maps attached to its animated objects.
 * Loading fills two tables, the built-in effects from constants in the code and the file effects
 * from the track's profile, and then the maps, whose entries name effects by id. On a race tick
 * TrackFx_RunTick walks the world's objects and the light emitters of the sections visible from
 * the camera; TrackFx_RunEffect decides by the effect's trigger whether it fires, and TrackFx_Emit
 * starts the particles and the sound. Timing rests on the race tick count, and drawing, particles
 * and sound are reached through the WorldFx hooks, which may be unset.
 */
#include "track/trackfx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "audio/audioclc.h"
#include "cars/cars.h"
#include "graphics/loadshp.h"
#include "host/crand.h"
#include "host/profile.h"
#include "render/camera.h"
#include "render/draw.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "track/anim.h"
#include "track/boom.h"
#include "track/cars.h"
#include "track/keytrack.h"

// Reached by id from 100 up; the file's effects have ids from 200 up.
TrackFx_tEffect gTrackFxBuiltIn[kTrackFxBuiltIns];
TrackFx_tEffect gTrackFxFile[kTrackFxFileEffects];
tParticleType gTrackFxBuiltInTypes[kTrackFxBuiltInTypes];
// Entry i belongs to file effect i. Effects and trails hold pointers into this array, so it is
// refilled in place.
tParticleType gTrackFxFileTypes[kTrackFxFileEffects];
// Maps are numbered from 1 in files and on tracks; map n lies at index n - 1.
TrackFx_tMap gTrackFxMaps[kTrackFxMaps];
// The track's own textures, created and destroyed by TrackFx_LoadTextures; the other particle
// textures come from a WorldFx hook.
Texture_tTexture gTrackFxCst[4];

namespace {

// One full turn in radians; the angles of emitters and entries are in turns.
constexpr float kTurn = 6.2831855f;

// ---- Sound functions ----

struct SoundFn {
  const char* name;
  int32_t kind;
  int32_t material;  // kind 1: the material type; kind 5: the first sample
};
constexpr SoundFn kSoundFns[] = {{"CAMPFIRE", 1, 32}, {"SPRAY", 1, 30}, {"SPRINKLER", 1, 35}, {"TORNADO", 1, 33},
                                 {"FLIES", 1, 36},    {"BZZZT", 5, 61}, {"FIREWORKSPRAY", 1, 37}};
constexpr int kSoundFnCount = static_cast<int>(std::size(kSoundFns));
// The index of BZZZT in kSoundFns; it must follow if the rows are reordered.
constexpr int kBzzzt = 5;

// One instance for each row, so every name has a function pointer of its own that can be turned
// back into the name. Mode 0 plays the sound; mode 1 plays nothing and tells whether the sound
// needs a started particle.
template <int kIndex>
int32_t PlayFn(int32_t mode, const tTrackLight* emitter) {
  const SoundFn& f = kSoundFns[kIndex];
  if (mode == 1) return kIndex == kBzzzt ? 1 : 0;
  if (mode != 0 || !emitter || !WorldFx().playSound) return 0;
  AudioClc_tWorldSound e = {};
  e.position = emitter->position;
  // The tag fills the upper 16 bits and the lower ones stay 0, where PlayPatch puts its entry
  // index.
  e.eventId = static_cast<int32_t>(emitter->tag * 65536u);
  e.kind = f.kind;
  e.strength = 1.0f;
  if (f.kind == 5) {
    // One of three consecutive samples at random: 61, 62 or 63 for BZZZT.
    e.sample = f.material + host::CrtRand() % 3;
    e.range = 40.0f;
  } else {
    e.material = f.material;
  }
  WorldFx().playSound(&e);
  return 0;
}
// Must stay in step with kSoundFns, row for row.
constexpr TrackFx_tSoundFn kSoundFnPtrs[kSoundFnCount] = {PlayFn<0>, PlayFn<1>, PlayFn<2>, PlayFn<3>,
                                                          PlayFn<4>, PlayFn<5>, PlayFn<6>};

// ---- Textures ----

constexpr const char* kTextureNames[kTrackFxTextures] = {
    "CST0",  "CST1",   "CST2",     "CST3",   "DUST",         "SPARKS",       "GRAVEL", "GRASS",     "SMOKE",
    "FIRE",  "FIRESMOKE", "BLACKSMOKE", "WATER", "MUD",       "LEAVES",       "BLOWOUT", "GLASS",   "ENGINE",
    "SMALLGARBAGE", "LARGEGARBAGE", "AMBERS", "MAIL", "STRAW", "COIN", "CHINK", "WATERSPLAT", "MUDSPLAT"};

// The first four names are the track's own textures. The hook counts from the fifth, so DUST at
// index 4 is asked for as 0.
Texture_tTexture* TextureAt(int i) {
  if (i < 0 || i >= kTrackFxTextures) return nullptr;
  if (i < 4) return &gTrackFxCst[i];
  return WorldFx().particleTexture ? WorldFx().particleTexture(i - 4) : nullptr;
}

// ---- Built-in effects ----

struct BuiltIn {
  // The table rows are positional, so the order of these fields is part of the data; note that the
  // speeds run Y, Z, X.
  int32_t first, number, life, tickDelay;
  float speedY, speedZ, speedX, speedVariance, spinV, spinR, spinRV, gravity, rotation, vortex, drag, size, growth,
      variance;
  uint32_t argb, fade, argbVariance, flags, streak;
  float renderDist;
  const char* art;
};
constexpr BuiltIn kBuiltInTypes[kTrackFxBuiltInTypes] = {
    {25, 1, 96, 6, 0, 3, 0, 0.5f, 0, 0, 0, 0.1f, 0.02f, 0, 0.98f, 0.5f, 4, 0.5f, 0x7FFFFFFF, 0x7F705040, 0, 0x80, 0,
     250, "SMOKE"},
    {26, 30, 38, 256, 3, 8, 8, 0.5f, 0, 0, 0, -0.28125f, 0, 0, 1, 0.01f, 0, 0, 0xFFFFFFFF, 0x7F00FFFF, 0, 0x01, 1, 100,
     "SPARKS"},
    {27, 1, 128, 12, 5, 1, 1, 2, 0.05f, 1, 0, -0.06875f, 0.01f, 0, 0.98f, 5, 6, 0.5f, 0xA47F7F7F, 0xA47F7F3F, 0, 0x81,
     0, 300, "WATER"},
    {28, 1, 256, 24, 0, 1, 1, 2, 0.2f, 0.05f, 0.0053125f, -0.05625f, 0.15f, 1, 0.95f, 0.25f, 0, 0.25f, 0xFFFFFFFF, 0,
     0x00007FFF, 0x00, 0, 90, "LEAVES"},
    {29, 1, 8, 0, 1, 0, 0, 0.5f, 0.1f, 0.05f, 0.046875f, 0, 0, 0, 1, 0.2f, 0.35f, 0.25f, 0xFFFFFFFF, 0xFF007FFF, 0,
     0x01, 0, 150, "FIRE"},
    {30, 1, 128, 6, 3, 0, 0, 0.5f, 0, 0, 0, 0.1f, 0.02f, 0, 0.98f, 0.75f, 6, 0.5f, 0x7FFFFFFF, 0x7F705040, 0, 0x80, 0,
     250, "SMOKE"},
    {31, 1, 128, 1, 0, 3, 0, 0.5f, 0.05f, 0, 0.015625f, 0.078125f, 0.01f, 0.5f, 0.97f, 0.75f, 3, 0.5f, 0x7F7F7F7F,
     0x7F7F7F7F, 0, 0x81, 0, 150, "SMOKE"},
    {32, 1, 84, 0, 2, 6, 0, 0, 0.05f, 0, 0.003125f, -0.1f, 0.15f, 0, 1, 0.1f, 2.5f, 0.5f, 0xD46F6F7F, 0xD46F6F7F, 0,
     0x81, 0, 300, "WATER"},
    {33, 1, 96, 24, 0.2f, 0, 0.25f, 4, 0.2f, 0.05f, 0.0053125f, 0.05625f, 0.15f, 1, 0.9f, 0.025f, 0, 0.25f,
     0xFFFFFFFF, 0xFF00FFFF, 0x40004080, 0x01, 0, 90, "AMBERS"},
};

struct BuiltInEffect {
  // The type is a row of kBuiltInTypes, and rows may be shared: SPRAY and SPRINKLER both use row 7
  // and differ in trigger and parameter.
  int32_t trigger, type, parameter;
  const char* sound;
};
// The row's position gives the effect's id, counted from 100. The sprinkler's 0x001A0200 packs a
// tick mask of 0x1A above a sweep value of 0x200.
constexpr BuiltInEffect kBuiltInEffects[kTrackFxBuiltIns] = {
    {kFxConstant, 0, 0, nullptr}, {kFxConstant, 1, 0, nullptr},      {kFxConstant, 2, 0, nullptr},
    {kFxConstant, 3, 0, nullptr}, {kFxConstant, 4, 0, "CAMPFIRE"},   {kFxConstant, 5, 0, nullptr},
    {kFxConstant, 6, 0, nullptr}, {kFxConstant, 7, 0, "SPRAY"},      {kFxConstant, 8, 10, nullptr},
    {kFxPulseRotate, 7, 0x001A0200, "SPRINKLER"}};

// Looks its textures up by name, so the WorldFx texture hook must be set before this runs; without
// it the types get null textures.
void BuildBuiltIns() {
  for (int i = 0; i < kTrackFxBuiltInTypes; ++i) {
    const BuiltIn& b = kBuiltInTypes[i];
    // Cleared first, so a field the table does not give, such as the trail, is 0.
    tParticleType t = {};
    t.id = b.first;
    t.number = b.number;
    t.life = b.life;
    t.tickDelay = b.tickDelay;
    t.speedY = b.speedY;
    t.speedZ = b.speedZ;
    t.speedX = b.speedX;
    t.speedVariance = b.speedVariance;
    t.spinV = b.spinV;
    t.spinR = b.spinR;
    t.spinRV = b.spinRV;
    t.gravity = b.gravity;
    t.rotation = b.rotation;
    t.vortex = b.vortex;
    t.drag = b.drag;
    t.size = b.size;
    t.growth = b.growth;
    t.variance = b.variance;
    t.argb = b.argb;
    t.fade = b.fade;
    t.argbVariance = b.argbVariance;
    t.renderFlags = b.flags;
    t.streak = b.streak;
    t.renderDist = b.renderDist;
    t.texture = TrackFx_TextureByName(b.art);
    if (i == 3) t.bottomHeavy = 1;
    // These two rows also leave splatters; the rest keep a splatter count of 0.
    if (i == 6 || i == 7) {
      t.numSplatters = 5;
      t.splatterLife = 128;
      t.splatterFlags = 0x01;
      t.splatterMaxSize = 0.2f;
      t.splatterVariance = 0.25f;
      t.splatterArgb = 0x7FECECFF;
      t.splatterTexture = TrackFx_TextureByName("WATERSPLAT");
      t.splatterMaxPerPlayer = 60;
    }
    gTrackFxBuiltInTypes[i] = t;
  }
  for (int i = 0; i < kTrackFxBuiltIns; ++i) {
    const BuiltInEffect& e = kBuiltInEffects[i];
    // The last value is the emission count, which starts at 0.
    gTrackFxBuiltIn[i] = {e.trigger, &gTrackFxBuiltInTypes[e.type], e.parameter,
                          e.sound ? TrackFx_SoundFunctionByName(e.sound) : nullptr, 0};
  }
}

// ---- The file ----

// A value as the profile functions give it: at most 255 characters; false when the key is missing.
bool Value(const profile::Document* doc, const char* section, const char* key, std::string& out) {
  if (!doc || !doc->Get(section, key, out)) return false;
  if (out.size() > 255) out.resize(255);
  return true;
}

// A missing or unreadable value leaves out alone, so what the caller put there serves as the
// default.
bool ReadInt(const profile::Document* doc, const char* section, const char* key, int32_t* out) {
  std::string v;
  if (!Value(doc, section, key, v)) return false;
  int x = 0;
  if (std::sscanf(v.c_str(), "%d", &x) != 1) return false;
  *out = x;
  return true;
}

// A number that is not finite is not taken: it would spread through every particle drawn.
bool ReadFloat(const profile::Document* doc, const char* section, const char* key, float* out) {
  std::string v;
  if (!Value(doc, section, key, v)) return false;
  float x = 0.0f;
  if (std::sscanf(v.c_str(), "%f", &x) != 1 || !std::isfinite(x)) return false;
  *out = x;
  return true;
}

// "[a,r,g,b]": the bytes given replace those of the colour, from the top byte down.
void ReadColour(const profile::Document* doc, const char* section, const char* key, uint32_t* colour) {
  std::string v;
  if (!Value(doc, section, key, v)) return;
  int c[4] = {0, 0, 0, 0};
  const int n = std::sscanf(v.c_str(), "[%d,%d,%d,%d]", &c[0], &c[1], &c[2], &c[3]);
  // Bytes not given keep their old value: "[255,128]" sets the top two and leaves the lower two.
  // An empty text makes the scan return -1 and the loop does not run.
  for (int i = 0; i < n; ++i) {
    const int shift = 24 - 8 * i;
    *colour = (*colour & ~(0xFFu << shift)) | ((static_cast<uint32_t>(c[i]) & 0xFFu) << shift);
  }
}

Texture_tTexture* ReadTexture(const profile::Document* doc, const char* section, const char* key) {
  std::string v;
  return Value(doc, section, key, v) ? TrackFx_TextureByName(v.c_str()) : nullptr;
}

// Works without a document too: each value then takes its default, and a particle number of 0
// makes the effect start nothing.
void LoadEffect(const profile::Document* doc, int i) {
  char section[16];
  std::snprintf(section, sizeof section, "sfx%03d", 200 + i);
  TrackFx_tEffect& e = gTrackFxFile[i];
  tParticleType& t = gTrackFxFileTypes[i];
  e = {};
  t = {};
  e.particleType = &t;
  t.id = 25;

  std::string trigger;
  // A missing or empty trigger means constant, but an unknown name is turned into the speed
  // trigger by TrackFx_TriggerByName.
  if (!Value(doc, section, "trigger", trigger) || trigger.empty()) trigger = "CONSTANT";
  e.trigger = TrackFx_TriggerByName(trigger.c_str());
  std::string data;
  const bool hasData = Value(doc, section, "triggerdata", data);
  switch (e.trigger) {
    case kFxPulseRotate:
    case kFxPulseRotate90:
    case kFxTwister: {
      int a = 0, b = 0;
      if (hasData) std::sscanf(data.c_str(), "[%d, %d]", &a, &b);
      // At least 1 each: a zero upper half would mask out every pulse tick or give a twister no
      // radius, and a zero period would stop the twister.
      a = std::max(a, 1);
      b = std::max(b, 1);
      // Packs two numbers into one word, the first in the upper 16 bits: "[26, 512]" gives 26 *
      // 65536 + 512 = 1704448, or 0x001A0200. TrackFx_RunEffect splits it again.
      e.parameter = static_cast<int32_t>(static_cast<uint32_t>(a) * 65536u + static_cast<uint32_t>(b));
      break;
    }
    default: {
      int v = 0;
      if (hasData) std::sscanf(data.c_str(), "%d", &v);
      // TrackFx_RunEffect adds 1 to make the divisor, which therefore lies between 2 and 256.
      if (e.trigger == kFxRaceRandom) v = std::clamp(v, 1, 255);
      e.parameter = v;
      break;
    }
  }
  std::string fn;
  // No sound function has this name, so the look-up gives a null pointer and the effect stays
  // silent.
  if (!Value(doc, section, "audiofunc", fn)) fn = "NULL";
  e.sound = TrackFx_SoundFunctionByName(fn.c_str());

  ReadInt(doc, section, "number", &t.number);
  ReadInt(doc, section, "life", &t.life);
  ReadInt(doc, section, "tickDelay", &t.tickDelay);
  ReadFloat(doc, section, "speedY", &t.speedY);
  ReadFloat(doc, section, "speedZ", &t.speedZ);
  ReadFloat(doc, section, "speedX", &t.speedX);
  ReadFloat(doc, section, "speedVariance", &t.speedVariance);
  // The exclamation mark is part of the key that is looked up, here and in the other keys that
  // carry one.
  ReadFloat(doc, section, "spinV!", &t.spinV);
  ReadFloat(doc, section, "spinR!", &t.spinR);
  ReadFloat(doc, section, "spinRV!", &t.spinRV);
  ReadFloat(doc, section, "gravity", &t.gravity);
  ReadFloat(doc, section, "rotation", &t.rotation);
  ReadFloat(doc, section, "vortex", &t.vortex);
  ReadFloat(doc, section, "drag", &t.drag);
  ReadInt(doc, section, "bottomHeavy!", &t.bottomHeavy);
  ReadFloat(doc, section, "size", &t.size);
  ReadFloat(doc, section, "growth", &t.growth);
  ReadFloat(doc, section, "variance", &t.variance);
  ReadColour(doc, section, "argb", &t.argb);
  ReadColour(doc, section, "fade", &t.fade);
  ReadColour(doc, section, "argbvariance!", &t.argbVariance);
  int32_t additive = 0;
  // The key is looked up in exactly this spelling; with another one, entries written this way
  // would no longer be found.
  ReadInt(doc, section, "addititve", &additive);
  // Bit 7 is set for every file effect; bit 0 carries the additive choice.
  t.renderFlags = 0x80u | (additive != 0 ? 1u : 0u);
  int32_t streaky = 0;
  ReadInt(doc, section, "streaky", &streaky);
  t.streak = static_cast<uint32_t>(streaky);
  ReadFloat(doc, section, "renderDist", &t.renderDist);
  t.texture = ReadTexture(doc, section, "art");
  std::string fountain;
  // May name an effect that has not been loaded yet: the pointer leads to its fixed slot, which a
  // later LoadEffect call fills in place.
  if (Value(doc, section, "fountain", fountain)) t.trail = TrackFx_ParticleTypeByName(fountain.c_str());
  ReadInt(doc, section, "numSplatters", &t.numSplatters);
  ReadInt(doc, section, "splatterLife", &t.splatterLife);
  int32_t splatterAdditive = 0;
  ReadInt(doc, section, "splatterAddititve", &splatterAdditive);
  t.splatterFlags = 0x80u | (splatterAdditive != 0 ? 1u : 0u);
  ReadFloat(doc, section, "splatterMaxSize", &t.splatterMaxSize);
  ReadFloat(doc, section, "splatterVariance", &t.splatterVariance);
  ReadColour(doc, section, "splatterARGB", &t.splatterArgb);
  ReadFloat(doc, section, "splatterRandom", &t.splatterRandom);
  t.splatterTexture = ReadTexture(doc, section, "splatterArt");
}

// One "effect%d" value into its entry: the first form it matches, else all zero.
TrackFx_tEntry ReadEntry(const std::string& v) {
  TrackFx_tEntry e = {};
  const char* s = v.c_str();
  // The word is found anywhere in the text, but the scan matches from the first character, so text
  // before PATCH leaves the numbers at 0. The order of the tests decides when several would match.
  if (v.find("PATCH") != std::string::npos) {
    e.kind = kFxEntryPatch;
    // The scan stops at the first part that does not fit and the rest stay 0: "PATCH 12 LOOP 1 AT
    // 0.25 TO 0.5" has distance 0 and frame 0.
    std::sscanf(s, "PATCH %d LOOP %d AT %f TO %f DIST %d FRAME %d", &e.patch, &e.loop, &e.from, &e.until,
                &e.distance, &e.frame);
    if (!std::isfinite(e.from)) e.from = 0.0f;
    if (!std::isfinite(e.until)) e.until = 0.0f;
  } else if (TrackFx_tSoundFn fn = TrackFx_SoundFunctionByName(s)) {
    e.kind = kFxEntrySound;
    e.function = fn;
  } else if (v.find("SFX") != std::string::npos) {
    e.kind = kFxEntryEffect;
    // "SFX204 POS[1, 0, -2] ANGLE0.25 KEYED 1 AT 3 TO 8" places effect 204 with an offset from the
    // object and limits it to keys 3 to 8.
    std::sscanf(s, "SFX%d POS[%f, %f, %f] ANGLE%f KEYED %d AT %d TO %d", &e.id, &e.x, &e.y, &e.z, &e.angle,
                &e.keyed, &e.at, &e.to);
    for (float* f : {&e.x, &e.y, &e.z, &e.angle})
      if (!std::isfinite(*f)) *f = 0.0f;
  } else if (v.find("REPLAYPOINT") != std::string::npos) {
    e.kind = kFxEntryReplay;
    std::sscanf(s, "REPLAYPOINT %d", &e.replayPoint);
  }
  return e;
}

void LoadMaps(const profile::Document* doc) {
  // Cleared before the document is checked, so a track without a file does not keep the last one's
  // maps.
  for (TrackFx_tMap& m : gTrackFxMaps) m = {};
  if (!doc) return;
  for (int n = 1; n <= kTrackFxMaps; ++n) {
    char section[16];
    std::snprintf(section, sizeof section, "ANIMAP %d", n);
    if (!doc->HasSection(section)) continue;
    TrackFx_tMap& m = gTrackFxMaps[n - 1];
    int32_t count = 0;
    ReadInt(doc, section, "num", &count);
    // The clamp lets the loops over a map run up to its count without checking the array bounds.
    m.count = std::clamp(count, 0, kTrackFxMapEntries);
    // All slots are read whatever the count says, but only the first count of them are run. Keys
    // start at 1, so effect1 fills entry 0.
    for (int i = 0; i < kTrackFxMapEntries; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "effect%d", i + 1);
      std::string v;
      if (Value(doc, section, key, v)) m.entries[i] = ReadEntry(v);
    }
  }
}

// ---- Running ----

// The race tick count: the effects stand behind the pause menu and follow a replay's speed.
int32_t Tick() { return gRaceTicks; }

// Whether key `key` lies in [at, to]; when to < at, outside (to, at).
bool KeyInRange(int32_t key, int32_t at, int32_t to) {
  // A range over the end of the animation: from 8 to 2 holds for 8 and above and for 0, 1 and 2.
  if (to < at) return key >= at || key <= to;
  return key >= at && key <= to;
}

bool PhaseInRange(float phase, float at, float to) {
  // The same wrap for phases: from 0.9 to 0.1 takes in 0.95 and 0.05.
  if (to < at) return phase >= at || phase <= to;
  return phase >= at && phase <= to;
}

// The offset is in the object's own axes, so it is turned by the orientation before the position
// is added.
tVector3 Placed(const TrackFx_tEntry& e, const tVector3& position, const tMatrix3& orientation) {
  const tVector3 local = {e.x, e.y, e.z};
  tVector3 turned;
  VEC3_mulmatrix(&local, &orientation, &turned);
  VEC3_add(&turned, &position, &turned);
  return turned;
}

const TrackFx_tMap* MapOf(const tAnimTrack* track) {
  if (!track) return nullptr;
  const int32_t n = Anim_EffectMap(track);
  // Numbers outside 1 to kTrackFxMaps mean that the object has no map.
  if (n <= 0 || n > kTrackFxMaps) return nullptr;
  return &gTrackFxMaps[n - 1];
}

void PlayPatch(const TrackFx_tEntry& e, int32_t kind, int32_t sample, int32_t i, uint32_t tag,
               const tVector3& position) {
  if (!WorldFx().playSound) return;
  AudioClc_tWorldSound s = {};
  s.position = position;
  // The tag goes in the upper 16 bits and the entry index in the lower, so the patches of one
  // object get different ids: tag 2, entry 3 gives 131075.
  s.eventId = static_cast<int32_t>(static_cast<uint32_t>(i) + tag * 65536u);
  s.kind = kind;
  s.strength = 1.0f;
  s.sample = sample;
  s.range = static_cast<float>(e.distance);
  WorldFx().playSound(&s);
}

// The map's entries for an object at a pose.
void RunMap(const TrackFx_tMap& map, const tAnimTrack* track, const tVector3& position, const tMatrix3& orientation,
            uint32_t tag) {
  const int32_t t = Tick();
  int32_t key = 0, into = 0;
  Anim_KeyAndRemainder(track, t, &key, &into);
  for (int32_t i = 0; i < map.count; ++i) {
    const TrackFx_tEntry& e = map.entries[i];
    switch (e.kind) {
      case kFxEntryPatch:
        // With loop 1 the sound is sent as kind 6 on each tick whose phase lies in the range.
        // Otherwise it is sent as kind 5 at the entry's key, while the remainder is 0 or 1.
        if (e.loop == 1) {
          if (PhaseInRange(Anim_Phase(track, t), e.from, e.until)) PlayPatch(e, 6, e.patch, i, tag, position);
        } else if (key == e.frame && into < 2) {
          // A loop above 1 picks among that many consecutive patches: patch 40 with loop 3 plays
          // 40, 41 or 42.
          const int32_t extra = e.loop > 0 ? host::CrtRand() % e.loop : 0;
          PlayPatch(e, 5, e.patch + extra, i, tag, position);
        }
        break;
      case kFxEntrySound:
        if (e.function) {
          // Sound entries carry no offset, so the sound comes from the object's own position.
          const tTrackLight emitter = {0, 0, position, 0.0f, tag};
          e.function(0, &emitter);
        }
        break;
      case kFxEntryEffect: {
        TrackFx_tEffect* effect = TrackFx_Effect(e.id);
        // Ids below 100 have no effect here; TrackFx_DrawObjectLights draws those entries as
        // lights.
        if (!effect) break;
        if (e.keyed && !KeyInRange(key, e.at, e.to)) break;
        tTrackLight emitter = {static_cast<int16_t>(e.id), 0, Placed(e, position, orientation), e.angle, tag};
        // Passes id 0, so for an object's entry the race-random trigger depends on the race seed
        // and the parameter alone.
        TrackFx_RunEffect(effect, &emitter, 0);
        break;
      }
      default: break;
    }
  }
}

float Distance(const tVector3& a, const tVector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Whether the point lies inside the car's box enlarged by 0.5 on each half extent.
bool InsideCar(const Newton_tObject& car, const tVector3& p) {
  tVector3 d;
  VEC3_sub(&p, &car.position, &d);
  // Reads x, y and z as an array, which relies on the three lying next to each other.
  const float* h = &car.halfExtents.x;
  for (int axis = 0; axis < 3; ++axis) {
    // Each row is one of the car's axes. The offset's length along it is compared with the half
    // extent, so 0.9 allows up to 1.4.
    const tVector3 row = {car.orientation.m[axis][0], car.orientation.m[axis][1], car.orientation.m[axis][2]};
    if (std::fabs(VEC3_dot(&d, &row)) > h[axis] + 0.5f) return false;
  }
  return true;
}

}  // namespace

// ---- Look-ups ----

TrackFx_tEffect* TrackFx_Effect(int32_t id) {
  if (id >= 100 && id < 100 + kTrackFxBuiltIns) return &gTrackFxBuiltIn[id - 100];
  if (id >= 200 && id < 200 + kTrackFxFileEffects) return &gTrackFxFile[id - 200];
  return nullptr;
}

// The name must match exactly, case included, unlike texture names.
TrackFx_tSoundFn TrackFx_SoundFunctionByName(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < kSoundFnCount; ++i)
    if (std::strcmp(kSoundFns[i].name, name) == 0) return kSoundFnPtrs[i];
  return nullptr;
}

// The reverse of the look-up by name; a null or unknown function gives "NULL", which that look-up
// turns back into null.
const char* TrackFx_SoundFunctionName(TrackFx_tSoundFn fn) {
  for (int i = 0; i < kSoundFnCount; ++i)
    if (fn && kSoundFnPtrs[i] == fn) return kSoundFns[i].name;
  return "NULL";
}

Texture_tTexture* TrackFx_TextureByName(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < kTrackFxTextures; ++i)
    if (strcasecmp(kTextureNames[i], name) == 0) return TextureAt(i);
  return nullptr;
}

const char* TrackFx_TextureName(const Texture_tTexture* texture) {
  for (int i = 0; i < kTrackFxTextures; ++i)
    if (texture && TextureAt(i) == texture) return kTextureNames[i];
  return "NULL";
}

tParticleType* TrackFx_ParticleTypeByName(const char* name) {
  int n = 0;
  // The prefix must be in lower case: "sfx205" gives the type at index 5. Built-in types cannot be
  // named this way.
  if (!name || std::sscanf(name, "sfx%d", &n) != 1) return nullptr;
  if (n < 200 || n >= 200 + kTrackFxFileEffects) return nullptr;
  return &gTrackFxFileTypes[n - 200];
}

std::string TrackFx_ParticleTypeName(const tParticleType* type) {
  for (int i = 0; i < kTrackFxFileEffects; ++i)
    if (type && type == &gTrackFxFileTypes[i]) return "sfx" + std::to_string(200 + i);
  return "NULL";
}

int32_t TrackFx_TriggerByName(const char* name) {
  // The position in this table is the trigger value returned, so the order must agree with the kFx
  // constants. The null slot can never match.
  static constexpr const char* kNames[9] = {"CONSTANT", "PROXIMITY", nullptr,    "PULSEROTATE", "PULSEROTATE90",
                                            "RACERANDOM", "RANDOM",  "SINGULARITY", "TWISTER"};
  for (int32_t i = 0; i < 9; ++i)
    if (kNames[i] && name && std::strcmp(kNames[i], name) == 0) return i;
  return kFxSpeed;
}

// ---- Loading ----

void TrackFx_LoadFile(const std::string& path) {
  // Effects, maps and counts are all replaced together. A path that yields no document still
  // leaves the built-in effects usable.
  BuildBuiltIns();
  const std::shared_ptr<const profile::Document> doc = profile::Load(path);
  for (int i = 0; i < kTrackFxFileEffects; ++i) LoadEffect(doc.get(), i);
  TrackFx_LoadEffectMaps(path);
  TrackFx_ResetCounts();
}

void TrackFx_LoadEffectMaps(const std::string& path) {
  const std::shared_ptr<const profile::Document> doc = profile::Load(path);
  LoadMaps(doc.get());
}

void TrackFx_LoadTextures(unsigned char* file) {
  for (Texture_tTexture& t : gTrackFxCst) {
    // The old textures go before the file is checked, so a call with null serves to free them.
    if (t.texture) Draw_DestroyTexture(t.texture);
    t = {};
  }
  if (!file) return;
  // A name that the file lacks leaves its texture empty.
  for (int i = 0; i < 4; ++i)
    if (SHAPE_find(file, kTextureNames[i])) Texture_CreateFromShape(file, kTextureNames[i], 32, &gTrackFxCst[i], 7, nullptr);
}

void TrackFx_ResetCounts() {
  // The singularity trigger compares these counts with its parameter, so clearing them lets such
  // effects fire again.
  for (TrackFx_tEffect& e : gTrackFxBuiltIn) e.count = 0;
  for (TrackFx_tEffect& e : gTrackFxFile) e.count = 0;
}

// ---- Running ----

int TrackFx_Emit(TrackFx_tEffect* e, const tTrackLight* emitter, const tVector3* position, float angle) {
  // The angle is in turns: 0.25 gives a cosine of about 0 and a sine of 1, so d1 points along z
  // and d2 along x.
  const float c = std::cos(angle * kTurn), s = std::sin(angle * kTurn);
  const tVector3 d1 = {c, 0.0f, s}, d2 = {s, 0.0f, c}, zero = {0.0f, 0.0f, 0.0f};
  int started = 0;
  bool all = true;
  tParticleType* type = e->particleType;
  if (type && type->number != 0) {
    for (int32_t i = 0; i < type->number; ++i) {
      // The first refusal ends the burst, and a missing hook counts as a refusal.
      if (!WorldFx().particleAdd || !WorldFx().particleAdd(type, position, 1.0f, &d1, &d2, &zero, 1)) {
        all = false;
        break;
      }
      ++started;
    }
  }
  // The pulse triggers play their sound in TrackFx_RunEffect on every tick, so playing it here
  // would double it.
  if (e->trigger != kFxPulseRotate && e->trigger != kFxPulseRotate90 && e->sound) {
    // Mode 1 asks first: a sound that answers 0 plays in any case, while BZZZT answers 1 and is
    // heard only if a particle was started.
    if (e->sound(1, nullptr) == 0 || started > 0) e->sound(0, emitter);
  }
  // Counted even when no particle could be started, so a singularity effect can use up its number
  // without showing anything.
  ++e->count;
  return all ? 1 : 0;
}

void TrackFx_RunEffect(TrackFx_tEffect* e, tTrackLight* emitter, int32_t id) {
  const int32_t t = Tick();
  switch (e->trigger) {
    case kFxConstant: TrackFx_Emit(e, emitter, &emitter->position, emitter->angle); break;
    case kFxProximity: {
      const int32_t focus = static_cast<int32_t>(GmeSetup_Get32(kRsWatchedCar));
      // The word is read as signed, so a value such as 0xFFFFFFFF becomes -1 and is turned away
      // with the other bad indices.
      if (focus < 0 || focus >= gRaceCars.count || !gRaceCars.cars[focus]) break;
      const tVector3& p = gRaceCars.cars[focus]->body.position;
      // Height is left out: the distance is measured in the x-z plane only.
      const float dx = p.x - emitter->position.x, dz = p.z - emitter->position.z;
      if (std::sqrt(dx * dx + dz * dz) <= static_cast<float>(e->parameter))
        TrackFx_Emit(e, emitter, &emitter->position, emitter->angle);
      break;
    }
    case kFxPulseRotate:
    case kFxPulseRotate90: {
      const uint32_t param = static_cast<uint32_t>(e->parameter);
      // The added 1 keeps the divisor from being 0: the sprinkler's 512 gives a sweep of 513
      // ticks, and at tick 100 the angle has moved by 100 / 513, about 0.19 of a turn.
      const int32_t period = static_cast<int32_t>(param & 0xFFFFu) + 1;
      float s = static_cast<float>(t % period) / static_cast<float>(period);
      // Narrows the full turn to a quarter centred on the emitter's angle, from -0.125 to just
      // under 0.125.
      if (e->trigger == kFxPulseRotate90) s = s / 4.0f - 0.125f;
      if (e->sound) e->sound(0, emitter);
      // Particles start only on ticks that share a bit with the mask: with 0x1A tick 1 gives none
      // and tick 2 does. The sound above does not wait for this.
      if ((static_cast<uint32_t>(t) & (param >> 16)) != 0) TrackFx_Emit(e, emitter, &emitter->position, emitter->angle + s);
      break;
    }
    case kFxRaceRandom: {
      const uint32_t seed = GmeSetup_Get32(kRsRaceSeed);
      const uint32_t m = static_cast<uint32_t>(e->parameter) + 1u;
      // The tick plays no part, so under one seed an emitter fires on every run or on none. With
      // seed 10 and parameter 3, ids 2 and 6 fire, as 12 and 16 divide by 4.
      if ((seed + static_cast<uint32_t>(id)) % m == 0) TrackFx_Emit(e, emitter, &emitter->position, emitter->angle);
      break;
    }
    case kFxRandom:
      // The lower bound of 1 prevents a division by zero; parameters of 0 and 1 fire on every
      // tick, and 20 on about one in twenty.
      if (host::CrtRand() % std::max(e->parameter, 1) == 0)
        TrackFx_Emit(e, emitter, &emitter->position, emitter->angle);
      break;
    case kFxSingularity:
      // The count belongs to the effect, not the emitter, so all emitters with this effect share
      // one allowance.
      if (e->count < e->parameter) TrackFx_Emit(e, emitter, &emitter->position, emitter->angle);
      break;
    case kFxTwister: {
      if (e->parameter == 0) break;
      const uint32_t param = static_cast<uint32_t>(e->parameter);
      const float r = static_cast<float>(param >> 16);
      const int32_t period = static_cast<int32_t>(param & 0xFFFFu);
      if (period == 0) break;
      // Turns made so far. With radius 20 and period 600, tick 300 gives 0.5, which puts the point
      // at x - 20 with z unchanged.
      const float u = static_cast<float>(t) / static_cast<float>(period);
      const float c2 = std::cos(2.0f * u * kTurn), s2 = std::sin(2.0f * u * kTurn);
      // A full circle's cosine in x, but a wobble of at most half the radius in z; the height
      // stays the emitter's.
      const tVector3 at = {emitter->position.x + r * std::cos(u * kTurn), emitter->position.y,
                           emitter->position.z + 0.5f * r * std::sin(c2 * s2 * s2 * kTurn)};
      TrackFx_Emit(e, emitter, &at, u);
      break;
    }
    default: {  // by speed: a car passing faster than the parameter sets the emitter off for good
      // The bit lives in the emitter and nothing here clears it. The tick that sets it does not
      // emit; emission starts at the emitter's next run.
      if (emitter->state & 1u) {
        TrackFx_Emit(e, emitter, &emitter->position, emitter->angle);
        break;
      }
      for (int32_t i = 0; i < gRaceCars.count; ++i) {
        const Cars_tCar* car = gRaceCars.cars[i];
        if (!car || !(car->body.horizontalSpeed > static_cast<float>(e->parameter))) continue;
        if (InsideCar(car->body, emitter->position)) emitter->state |= 1u;
      }
      break;
    }
  }
}

// A key-track object has its pose sampled for the current tick, while an animated object brings
// its present pose along. Objects of other kinds, or without a map, do nothing.
void TrackFx_RunObjectEffects(const tFrdObject* o) {
  if (!o || !o->record) return;
  if (o->kind == kWorldKeyTrack) {
    const auto* track = reinterpret_cast<const tAnimTrack*>(o->data);
    const TrackFx_tMap* map = MapOf(track);
    if (!map) return;
    tVector3 position;
    tMatrix3 orientation;
    if (!Anim_SampleTrack(track, 0, Tick(), &position, &orientation)) return;
    RunMap(*map, track, position, orientation, o->record->value2);
  } else if (o->kind == kWorldAnimated && o->anim) {
    const tWorldAnimObject& a = *o->anim;
    const TrackFx_tMap* map = MapOf(a.track);
    if (!map) return;
    RunMap(*map, a.track, a.position, a.orientation, a.value2);
  }
}

void TrackFx_RunTick() {
  // At tick 0 nothing runs, sounds included.
  if (Tick() == 0) return;
  const Camera_tCamera* camera = Camera_GetCurrent();
  if (!camera) return;
  int32_t count = 0;
  const tFrdObject* objects = Track_WorldList(0, &count);
  for (int32_t i = 0; objects && i < count; ++i) {
    const tFrdObject& o = objects[i];
    if (!o.data) continue;
    // An animated object is measured from where it is now, others from the fixed reference point
    // of their record.
    const tVector3* at = o.anim ? &o.anim->position : &o.record->reference;
    if (Distance(camera->position, *at) <= static_cast<float>(o.record->drawDistance)) TrackFx_RunObjectEffects(&o);
  }
  const tFrdSection* home = Track_GetSection(Camera_GetSliceGroup());
  if (!home) return;
  const int32_t sections = Track_SectionCount();
  // Only sections listed as visible from the camera's own section run, and their objects are not
  // tested for distance.
  for (const auto& entry : home->record->visible) {
    const int32_t s = entry.section;
    if (s < 0 || s >= sections) continue;
    const tFrdSection* section = Track_GetSection(s);
    if (!section) continue;
    for (int list = 0; list < kFrdObjectLists; ++list) {
      const tFrdObject* objs = section->objects[list];
      for (int32_t k = 0; objs && k < section->record->objectList[list].count; ++k) TrackFx_RunObjectEffects(&objs[k]);
    }
    for (int32_t j = 0; section->lights && j < section->record->lightCount; ++j) {
      // A reference, not a copy: the speed trigger stores its state bit in the emitter, and it
      // must last until the next tick.
      tTrackLight& light = section->lights[j];
      // Section plus position is the id used by the race-random trigger, which lets emitters with
      // the same effect differ. An emitter without an effect of that id is skipped.
      if (TrackFx_tEffect* e = TrackFx_Effect(light.effect)) TrackFx_RunEffect(e, &light, s + j);
    }
  }
}

// The drawing counterpart of RunMap: it walks the same entries with the same key test, but handles
// only the lights.
void TrackFx_DrawObjectLights(const tRenderView* view, const tVector3* position, const tMatrix3* rotation, int32_t map,
                              const tAnimTrack* track) {
  if (map <= 0 || map >= kTrackFxMaps || !track || !WorldFx().drawLight) return;
  const TrackFx_tMap& m = gTrackFxMaps[map - 1];
  int32_t key = 0, into = 0;
  Anim_KeyAndRemainder(track, Tick(), &key, &into);
  for (int32_t i = 0; i < m.count; ++i) {
    const TrackFx_tEntry& e = m.entries[i];
    // Ids 0 to 99 are lights for the hook; 100 and up are effects, which TrackFx_RunTick has
    // already dealt with.
    if (e.kind != kFxEntryEffect || e.id < 0 || e.id > 99) continue;
    if (e.keyed && !KeyInRange(key, e.at, e.to)) continue;
    const tVector3 at = Placed(e, *position, *rotation);
    WorldFx().drawLight(view, at.x, at.y, at.z, e.id);
  }
}

void TrackFx_DrawHook() {}
void TrackFx_EndRace() {}
