/*
 * Keeps a table of particle kinds with their textures, and turns events on cars and objects into
 * calls of Particle_Add. The built-in rows fill the table during static initialisation, a settings
 * file may then replace single values, and the textures are loaded separately; the order of those
 * two does not matter, because a kind holds a pointer to its texture slot and not a copy. An
 * emitter looks up its kind by a number that starts at 1, works out a point, a direction and an
 * inherited velocity, and then adjusts the particle it gets back. That result is tested for null
 * before it is touched.
 */
#include "render/spray.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audioclc.h"
#include "cars/cars.h"
#include "graphics/loadshp.h"
#include "host/profile.h"
#include "physics/newton.h"
#include "platform/mem.h"
#include "render/lightfx.h"
#include "shell/gmesetup.h"
#include "shell/mathkrv.h"
#include "shell/paths.h"
#include "shell/sim.h"
#include "track/boom.h"
#include "track/bworld.h"

// Indexed by kind number minus 1. The built-in values, the settings file and the emitters all work
// on this one table, so a changed value applies to the next particle of that kind.
tParticleType gSprayKinds[kSprayKinds];
// Kinds and their splatters point into this array, and several can share a slot: Smoke,
// EngineSmokeSteam and PipeSmokeNitro all use slot 4. Entries are refilled in place, so those
// pointers stay valid across loads.
Texture_tTexture gSprayTextures[kSpraySlots];

namespace {

// --- The built-in kinds ---

struct tKindRow {
  // Also the section name looked up in the settings file, so renaming a row cuts it off from its
  // settings.
  const char* name;
  // ApplyLimits later holds life to what fits in 16 signed bits when a settings file is read.
  int32_t number, life, tickDelay;
  float speedY, speedZ, speedX, speedVariance, spinV, spinR, spinRV, gravity;
  float rotation, vortex, drag;
  int32_t bottomHeavy;
  float size, growth, variance;
  uint8_t argb[4], fade[4], argbVariance[4];  // alpha, red, green, blue as the file writes them
  float renderDist;
  // The settings file has no key for these two or for the slot; they come from this table alone.
  uint32_t renderFlags, streak;
  // Index into gSprayTextures and kSlots, not the number inside the shape's name: slot 0 is SP02.
  int32_t slot;
};

// clang-format off
const tKindRow kKinds[kSprayKinds] = {
  {"Dust", 1, 128, 1, 3.1f, 2, 3.5f, 0.5f, 0.1f, 0.05f, 0.046875f, 0, 0.5f, 0.5f, 0.8f, 0, 0.75f, 3, 0.5f, {127,223,223,223}, {127,0,0,0}, {0,0,0,0}, 150, 0x80, 0, 0},
  {"Sparks", 30, 16, 0, 2, 5, 2, 0.5f, 0.02f, 0.05f, 0.03125f, -0.30625f, 0, 1, 1, 0, 0.01f, 0.01f, 0, {255,255,255,255}, {255,0,198,255}, {0,0,0,0}, 50, 0x1, 1, 1},
  {"Gravel", 6, 24, 2, 2, 0.5f, 1, 2, 0, 0, 0, -0.30625f, 0.1f, 0.5f, 1, 0, 0.04f, 0, 1, {255,255,255,255}, {0,0,0,0}, {0,0,0,0}, 40, 0x0, 0, 2},
  {"Grass", 1, 64, 0, 3.5f, 2.5f, 3.5f, 0.2f, 0.05f, 0.025f, 0.0234375f, -0.15625f, 0.25f, 0.3f, 0.9f, 0, 0.5f, 0.25f, 0.1f, {228,255,255,228}, {0,0,0,0}, {0,0,0,0}, 90, 0x0, 0, 3},
  {"Smoke", 1, 256, 3, 1.5f, -2.5f, 0.5f, 0.5f, 0.01f, 0.05f, 0, 0, 0.075f, 0.75f, 0.95f, 0, 0.75f, 2.5f, 0.5f, {127,255,255,255}, {127,64,64,64}, {0,0,0,0}, 150, 0x80, 0, 4},
  {"Fire", 1, 8, 0, 5, 2, 3.5f, 0.5f, 0.1f, 0.05f, 0.046875f, 0, 0.3f, 0.5f, 1, 0, 0.5f, 2, 0.5f, {255,255,255,255}, {255,0,127,255}, {0,0,0,0}, 150, 0x1, 0, 5},
  {"FireSmoke", 1, 56, 2, 5, 2, 3.5f, 0.5f, 0.1f, 0.05f, 0.046875f, 0, 0.2f, 0.5f, 0.95f, 0, 0.5f, 3, 0.5f, {255,255,255,255}, {255,0,127,127}, {0,0,0,0}, 120, 0x1, 0, 6},
  {"BlackSmoke", 1, 64, 2, 5, 2, 3.5f, 0.5f, 0, 0, 0, 0, 0.2f, 0.5f, 0.95f, 0, 0.5f, 3, 0.5f, {255,255,255,255}, {255,0,0,0}, {0,0,0,0}, 200, 0x0, 0, 7},
  {"Water", 1, 32, 0, 3.1f, 2, 3.5f, 0.5f, 0.06f, 0.05f, 0.053125f, -0.15625f, 0.5f, 0.9f, 0.9f, 0, 0.5f, 1.5f, 0.5f, {127,255,255,255}, {127,0,0,0}, {0,0,0,0}, 120, 0x80, 0, 8},
  {"Mud", 1, 64, 0, 3, 2.5f, 1.5f, 0.2f, 0.05f, 0.025f, 0.0234375f, -0.15625f, 0.2f, 0.5f, 0.8f, 0, 0.4f, -0.1f, 0.5f, {255,255,255,255}, {255,0,0,0}, {0,0,0,0}, 100, 0x0, 0, 9},
  {"Leaves", 2, 128, 2, 2.1f, 0, 2.5f, 2, 0.2f, 0.05f, 0.015625f, -0.05625f, 0.1f, 1, 0.95f, 1, 0.25f, 0, 0.25f, {255,255,255,255}, {0,0,0,0}, {0,0,127,255}, 90, 0x0, 0, 10},
  {"BlowOut", 3, 128, 0, 4.1f, 0, 5.5f, 2, 0.2f, 0.05f, 0.015625f, -0.30625f, 0.1f, 1, 0.95f, 0, 0.6f, 0, 0.25f, {255,255,255,255}, {0,0,0,0}, {0,0,0,0}, 90, 0x0, 0, 11},
  {"Glass", 15, 128, 0, 4.1f, 0, 5.5f, 2, 0.2f, 0.05f, 0.015625f, -0.30625f, 0.1f, 1, 0.95f, 0, 0.1f, 0, 0.25f, {255,255,255,255}, {0,0,0,0}, {63,63,63,63}, 90, 0x0, 0, 12},
  {"EngineSmokeOil", 1, 128, 3, 1.5f, -3.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0.1f, 0.5f, 0.95f, 0, 0.5f, 2, 0.5f, {255,255,255,255}, {255,0,0,0}, {0,0,0,0}, 150, 0x80, 0, 13},
  {"EngineSmokeSteam", 1, 64, 3, 2, -3.5f, 0.5f, 0.5f, 0.05f, 0, 0.024375f, 0, 0.1f, 0.5f, 0.98f, 0, 0.5f, 3, 0.5f, {212,111,111,127}, {212,111,111,127}, {0,0,0,0}, 150, 0x81, 0, 4},
  {"EngineSmokeBlack", 1, 64, 2, 5, 2, 3.5f, 0.5f, 0, 0, 0, 0, 0.2f, 0.5f, 0.95f, 0, 0.5f, 3, 0.5f, {255,255,255,255}, {255,0,0,0}, {0,0,0,0}, 200, 0x0, 0, 7},
  {"PipeSmokeBlack", 1, 32, 0, 2, -2, 0, 0.25f, 0.1f, 0, 0.02f, -0.015625f, 0.04f, 1, 0.95f, 0, 0.15f, 1, 0.25f, {127,0,0,0}, {127,0,0,0}, {0,0,0,0}, 75, 0x0, 0, 20},
  {"PipeSmokeBlue", 1, 32, 0, 2, -2, 0, 0.25f, 0.1f, 0, 0.02f, -0.015625f, 0.01f, 1, 0.95f, 0, 0.15f, 1, 0.5f, {127,123,170,196}, {127,0,0,0}, {0,0,0,0}, 75, 0x80, 0, 20},
  {"PipeSmokeWhite", 1, 32, 0, 2, -2, 0, 0.25f, 0.1f, 0, 0.02f, -0.015625f, 0.01f, 1, 0.95f, 0, 0.15f, 0.75f, 0.5f, {127,127,127,127}, {127,0,0,0}, {0,0,0,0}, 75, 0x81, 0, 20},
  {"PipeSmokeFlames", 3, 12, 0, 0, -1.5f, 0, 0.2f, 0.01f, 0.1f, 0, 0, 0.01f, 1, 0.99f, 0, 0.1f, -0.1f, 0.25f, {127,255,255,255}, {127,0,255,255}, {0,0,255,255}, 75, 0x1, 0, 5},
  {"PipeSmokeNitro", 3, 12, 0, 0, -1.5f, 0, 0.2f, 0.01f, 0.1f, 0, 0, 0.01f, 1, 0.99f, 0, 0.1f, -0.1f, 0.25f, {127,127,127,127}, {127,127,127,0}, {0,0,0,0}, 75, 0x1, 0, 4},
  {"GarbageSm", 8, 128, 6, 2.1f, 0, 2.5f, 2, 0.2f, 0.05f, 0.015625f, -0.05625f, 0.1f, 1, 0.95f, 1, 0.1f, 0, 0.25f, {255,255,255,255}, {0,0,0,0}, {0,15,15,15}, 75, 0x0, 0, 14},
  {"GarbageLg", 1, 128, 8, 2.1f, 0, 2.5f, 2, 0.2f, 0.05f, 0.003125f, -0.2f, 0.05f, 1, 0.95f, 0, 0.2f, 0, 0.5f, {255,255,255,255}, {0,0,0,0}, {0,15,15,15}, 75, 0x0, 0, 15},
  {"TireFire", 4, 32, 1, 1, 1, 0.1f, 0.5f, 0.1f, 0.05f, 0.046875f, -0.0625f, 0.15f, 0.9f, 1, 0, 0.5f, -0.25f, 0.5f, {255,255,127,127}, {255,255,127,127}, {0,0,0,0}, 60, 0x1, 0, 5},
};
// clang-format on

struct tSplatterRow {
  // The kind number, starting at 1, so the row applies to gSprayKinds[id - 1].
  int32_t id;
  // Unlike a particle's life, this one is not cut to 16 bits, and the gravel row relies on that
  // with 76800.
  int32_t number, life;
  float maxSize, variance;
  uint8_t argb[4];
  float random;
  int32_t maxPerPlayer;
  uint32_t flags;
  // The splatter's own texture slot, separate from the one its kind uses in flight: Mud flies with
  // slot 9 and splatters with slot 23.
  int32_t slot;
};

// Kinds without a row here keep the splatter fields of a freshly reset record. The rows can stand
// in any order, since each carries its kind number.
const tSplatterRow kSplatterRows[] = {
    {kSpraySparks, 1, 12, 0.02f, 0, {111, 255, 255, 0}, 0, 0, 0x1, 16},
    {kSprayGravel, 1, 76800, 0.115f, 0, {143, 255, 255, 255}, 0.01f, 3, 0x1, 21},
    {kSprayWater, 5, 128, 0.2f, 0.25f, {255, 236, 236, 255}, 0, 60, 0x1, 22},
    {kSprayMud, 2, 1024, 0.2f, 0.15f, {127, 255, 255, 255}, 0, 60, 0x0, 23},
    {kSprayEngineSmokeOil, 5, 1024, 0.2f, 0.25f, {255, 0, 0, 0}, 0, 60, 0x0, 22},
    {kSprayEngineSmokeSteam, 5, 128, 0.2f, 0.25f, {127, 236, 236, 255}, 0, 60, 0x1, 22},
};

// Shape names for one texture slot, chosen once per load by the night setting.
struct tSlotNames {
  const char* day;
  const char* night;
};
// The position in this list is the slot number that the kind and splatter rows refer to, so
// entries must not be reordered or removed. Where both names are equal, as in slots 19 and 21 to
// 23, day and night share one shape.
const tSlotNames kSlots[kSpraySlots] = {
    {"SP02", "SN02"}, {"SP03", "SN03"}, {"SP04", "SN04"}, {"SP05", "SN05"}, {"SP06", "SN06"},
    {"SP07", "SN07"}, {"SP08", "SN08"}, {"SP09", "SN09"}, {"SP10", "SN10"}, {"SP11", "SN11"},
    {"SP12", "SN12"}, {"SP13", "SN13"}, {"SP14", "SN14"}, {"SP15", "SN15"}, {"SP16", "SN16"},
    {"SP17", "SN17"}, {"SP18", "SN18"}, {"SP19", "SN19"}, {"SP20", "SN20"}, {"SP21", "SP21"},
    {"SP22", "SN22"}, {"SL04", "SL04"}, {"SL10", "SL10"}, {"SL11", "SL11"},
};

// Packs the bytes with alpha on top: Dust's {127,223,223,223} becomes 0x7FDFDFDF.
uint32_t Word(const uint8_t argb[4]) {
  // The casts come before the shifts because a byte would otherwise be promoted to a signed int,
  // and 255 << 24 does not fit in one.
  return static_cast<uint32_t>(argb[0]) << 24 | static_cast<uint32_t>(argb[1]) << 16 |
         static_cast<uint32_t>(argb[2]) << 8 | argb[3];
}

// --- Reading the file ---

// The value of a key as the profile functions give it into a 255-character buffer; false when
// the key is missing or empty, which keeps the field.
bool Value(const profile::Document& doc, const char* section, const char* key, std::string& out) {
  if (!doc.Get(section, key, out) || out.empty()) return false;
  // A 255-character buffer has room for 254 characters and the terminator.
  if (out.size() > 254) out.resize(254);
  return true;
}

// Text that does not start with a number leaves the field as it was. Trailing text is ignored, so
// "12abc" gives 12, and "2.9" gives 2 because %d stops at the point.
void ReadInt(const profile::Document& doc, const char* section, const char* key, int32_t* field) {
  std::string v;
  int value = 0;
  if (Value(doc, section, key, v) && std::sscanf(v.c_str(), "%d", &value) == 1) *field = value;
}

// Works like ReadInt: the number goes into a local first and reaches the field only when the parse
// succeeded.
void ReadFloat(const profile::Document& doc, const char* section, const char* key, float* field) {
  std::string v;
  float value = 0;
  if (Value(doc, section, key, v) && std::sscanf(v.c_str(), "%f", &value) == 1) *field = value;
}

// "[a,r,g,b]": each number read into its byte; numbers missing from a short list keep theirs.
void ReadColour(const profile::Document& doc, const char* section, const char* key, uint32_t* field) {
  std::string v;
  if (!Value(doc, section, key, v)) return;
  int n[4] = {0, 0, 0, 0};
  // The count of numbers read decides how many bytes change. Text without the opening bracket
  // gives 0, so the whole colour is kept.
  const int got = std::sscanf(v.c_str(), "[%d,%d,%d,%d]", &n[0], &n[1], &n[2], &n[3]);
  for (int i = 0; i < got && i < 4; ++i) {
    // Shifts of 24, 16, 8 and 0 for alpha, red, green and blue. "[64,10]" on 0xFFFFFFFF gives
    // 0x400AFFFF. Numbers outside a byte wrap and are not clamped: 256 becomes 0 and -1 becomes
    // 255.
    const int shift = 24 - 8 * i;
    *field = (*field & ~(0xFFu << shift)) | (static_cast<uint32_t>(n[i]) & 0xFFu) << shift;
  }
}

// The limits the divisions of the particle system need: a file may hold anything.
void ApplyLimits(tParticleType* k) {
  // Only the low 16 bits count, read as signed, as the particle's own life is an int16_t. A life
  // of 70000 becomes 4464, while 40000 turns negative and is raised to the minimum below.
  auto life = static_cast<int16_t>(static_cast<uint32_t>(k->life) & 0xFFFFu);
  const int16_t least = k->id == kSpraySparks ? 2 : 1;  // sparks lose a random part below half
  if (life < least) life = least;
  k->life = life;
  if (k->tickDelay < 0) k->tickDelay = 0;
  // Checked only for kinds that leave splatters; for the others the value is left as it stands.
  if (k->numSplatters != 0 && k->splatterLife < 2) k->splatterLife = 2;
}

// --- Emitters' helpers ---

tVector3 Zero() { return tVector3{0.0f, 0.0f, 0.0f}; }

// Returns a copy, so the car's or object's own velocity is not altered by the halving the emitters
// do.
tVector3 Scaled(const tVector3& v, float s) { return tVector3{v.x * s, v.y * s, v.z * s}; }

tVector3 Normalised(const tVector3& v) {
  tVector3 out;
  VEC3_normalize(&v, &out);
  return out;
}

// A car-space point in the world.
tVector3 CarPoint(const Cars_tCar* car, const tVector3& local) {
  // Rotate first, then translate: the offset is measured along the car's axes and only the rotated
  // result can be added to a world position.
  tVector3 out;
  VEC3_mulmatrix(&local, &car->body.orientation, &out);
  VEC3_add(&out, &car->body.position, &out);
  return out;
}

// Uses up one random number per call, so adding or moving a call shifts the values drawn after it.
float Sign() { return (MATH_rand() & 1) ? 1.0f : -1.0f; }

}  // namespace

// Null for numbers outside 1..kSprayKinds; emitters that take the kind from their caller rely on
// this to ignore an unknown one.
tParticleType* Spray_Kind(int32_t id) { return id >= 1 && id <= kSprayKinds ? &gSprayKinds[id - 1] : nullptr; }

const char* Spray_KindName(int32_t id) { return id >= 1 && id <= kSprayKinds ? kKinds[id - 1].name : nullptr; }

// Does not touch the textures themselves, only the pointers to their slots, so it can run before
// any texture is loaded.
void Spray_RestoreBuiltIns() {
  for (int i = 0; i < kSprayKinds; ++i) {
    const tKindRow& r = kKinds[i];
    tParticleType& k = gSprayKinds[i];
    // The full reset comes first so that splatter values from an earlier settings file do not
    // survive in kinds that have no splatter row.
    k = tParticleType{};
    k.id = i + 1;
    k.number = r.number;
    k.life = r.life;
    k.tickDelay = r.tickDelay;
    k.speedY = r.speedY;
    k.speedZ = r.speedZ;
    k.speedX = r.speedX;
    k.speedVariance = r.speedVariance;
    k.spinV = r.spinV;
    k.spinR = r.spinR;
    k.spinRV = r.spinRV;
    k.gravity = r.gravity;
    k.rotation = r.rotation;
    k.vortex = r.vortex;
    k.drag = r.drag;
    k.bottomHeavy = r.bottomHeavy;
    k.size = r.size;
    k.growth = r.growth;
    k.variance = r.variance;
    k.argb = Word(r.argb);
    k.fade = Word(r.fade);
    k.argbVariance = Word(r.argbVariance);
    k.renderFlags = r.renderFlags;
    k.streak = r.streak;
    k.renderDist = r.renderDist;
    k.texture = &gSprayTextures[r.slot];
  }
  // Must follow the loop above, whose reset would wipe these fields again.
  for (const tSplatterRow& s : kSplatterRows) {
    tParticleType& k = gSprayKinds[s.id - 1];
    k.numSplatters = s.number;
    k.splatterLife = s.life;
    k.splatterFlags = s.flags;
    k.splatterMaxSize = s.maxSize;
    k.splatterVariance = s.variance;
    k.splatterArgb = Word(s.argb);
    k.splatterRandom = s.random;
    k.splatterTexture = &gSprayTextures[s.slot];
    k.splatterMaxPerPlayer = s.maxPerPlayer;
  }
}

namespace {
// The table holds its built-in values from the start of the run.
const bool gBuiltIn = (Spray_RestoreBuiltIns(), true);
}  // namespace

// Values are laid over whatever the table holds now, not over the built-in ones. To start clean,
// call Spray_RestoreBuiltIns first; otherwise keys absent from this file keep what an earlier file
// set.
void Spray_ReadSettingsFrom(const std::string& path) {
  const auto doc = profile::Load(path);
  // No readable file leaves the whole table unchanged.
  if (!doc) return;
  for (int i = 0; i < kSprayKinds; ++i) {
    const char* s = kKinds[i].name;
    tParticleType& k = gSprayKinds[i];
    ReadInt(*doc, s, "number", &k.number);
    ReadInt(*doc, s, "life", &k.life);
    ReadInt(*doc, s, "tickDelay", &k.tickDelay);
    ReadFloat(*doc, s, "speedY", &k.speedY);
    ReadFloat(*doc, s, "speedZ", &k.speedZ);
    ReadFloat(*doc, s, "speedX", &k.speedX);
    ReadFloat(*doc, s, "speedVariance", &k.speedVariance);
    ReadFloat(*doc, s, "spinV", &k.spinV);
    ReadFloat(*doc, s, "spinR", &k.spinR);
    ReadFloat(*doc, s, "spinRV", &k.spinRV);
    ReadFloat(*doc, s, "gravity", &k.gravity);
    ReadFloat(*doc, s, "rotation", &k.rotation);
    ReadFloat(*doc, s, "vortex", &k.vortex);
    ReadFloat(*doc, s, "drag", &k.drag);
    ReadInt(*doc, s, "bottomHeavy", &k.bottomHeavy);
    ReadFloat(*doc, s, "size", &k.size);
    ReadFloat(*doc, s, "growth", &k.growth);
    ReadFloat(*doc, s, "variance", &k.variance);
    ReadColour(*doc, s, "argb", &k.argb);
    ReadColour(*doc, s, "fade", &k.fade);
    ReadColour(*doc, s, "argbvariance", &k.argbVariance);
    ReadFloat(*doc, s, "renderDist", &k.renderDist);
    ReadInt(*doc, s, "numSplatters", &k.numSplatters);
    ReadInt(*doc, s, "splatterLife", &k.splatterLife);
    ReadFloat(*doc, s, "splatterMaxSize", &k.splatterMaxSize);
    ReadFloat(*doc, s, "splatterVariance", &k.splatterVariance);
    ReadColour(*doc, s, "splatterARGB", &k.splatterArgb);
    ReadFloat(*doc, s, "splatterRandom", &k.splatterRandom);
    ReadInt(*doc, s, "splatterMaxPerPlayer", &k.splatterMaxPerPlayer);
    // Runs for every kind after its last key, since the splatter limit depends on both the number
    // and the life just read.
    ApplyLimits(&k);
  }
}

void Spray_ReadSettings() {
  (void)gBuiltIn;
  // snprintf cuts a longer path to fit and still terminates it.
  char path[512];
  std::snprintf(path, sizeof path, "%ssfx.ini", Paths_GetPath(3));
  Spray_ReadSettingsFrom(path);
}

// --- Textures ---

const char* Spray_SlotShape(int slot, int night) {
  // The slot is checked here because it indexes kSlots directly; a null return means there is no
  // such slot.
  if (slot < 0 || slot >= kSpraySlots) return nullptr;
  return night ? kSlots[slot].night : kSlots[slot].day;
}

// The track file is loaded and freed in here, while shapeFile remains the caller's and may be
// null. The choice between the two is made slot by slot, so a track can replace a few shapes and
// take the rest from the global file.
void Spray_LoadTextures(uint8_t* shapeFile) {
  // The track's own shapes stand before the global ones; the file may be missing.
  uint8_t* track = SHAPE_loadfilequiet(BWorld_TrackFilePath("TrSfx.fsh").c_str(), 0);
  const int night = GmeSetup_Get32(kRsNight) != 0 ? 1 : 0;
  // Clears every slot first, so one found in neither file ends up empty and does not keep the
  // previous track's texture.
  for (Texture_tTexture& t : gSprayTextures) t = Texture_tTexture{};
  for (int slot = 0; slot < kSpraySlots; ++slot) {
    const char* name = Spray_SlotShape(slot, night);
    // The track file is searched before use because a missing name has to fall through to the
    // global file.
    if (track && SHAPE_find(track, name)) {
      Texture_CreateFromShape(track, name, 0, &gSprayTextures[slot], 0, nullptr);
    } else if (shapeFile) {
      Texture_CreateFromShape(shapeFile, name, 0, &gSprayTextures[slot], 0, nullptr);
    }
  }
  MEM_free(track);
}

// --- Emitters ---

void Spray_EmitFromEffect(Cars_tCar* car, const tVector3* point, float strength) {
  // Throws a burst of sparks from a contact point, heading along the car's velocity and outward
  // from the car's centre.
  tParticleType* sparks = Spray_Kind(kSpraySparks);
  if (!car || !point) return;
  int n = sparks->number;
  // Below 20 the count shrinks in proportion: with 30 sparks, a strength of 10 gives 15. Above 20
  // the count stays at the full number. A negative strength gives a negative count, and the loop
  // does not run.
  if (strength < 20.0f) n = static_cast<int>(std::lrint(static_cast<float>(n) * strength / 20.0f));
  const tVector3 v = car->body.velocity;
  const tVector3 d = Normalised(v);
  tVector3 away;
  VEC3_sub(point, &car->body.position, &away);
  const tVector3 w = Normalised(away);
  // Each spark gets its own variation of the car's velocity, so the burst spreads out and does not
  // move as one clump.
  for (int i = 0; i < n; ++i) {
    tVector3 inherit;
    inherit.x = v.x + 6.0f * MATH_randfloat() - 3.0f;
    inherit.y = v.y + 6.0f * MATH_randfloat() - 3.0f;
    inherit.z = v.z + 6.0f * MATH_randfloat() - 3.0f;
    const float intensity = 0.75f + 0.25f * MATH_randfloat();
    tParticle* p = Particle_Add(sparks, point, intensity, &d, &w, &inherit, 1);
    if (!p) continue;
    // Shortens lives unevenly so the sparks do not all vanish together. A life of 16 gives a half
    // of 8, removes 0 to 7 and leaves 9 to 16. The max keeps the modulo below from dividing by
    // zero when life is 1 or less.
    const uint32_t half = static_cast<uint32_t>(std::max(1, p->life / 2));
    p->life = static_cast<int16_t>(p->life - static_cast<int>(MATH_rand() % half));
    p->burst = static_cast<uint8_t>(MATH_rand() % 3);
  }
}

// Adds a single particle whatever number the kind has, and returns it for further changes by the
// caller. The result is null for an unknown kind or when none was added.
tParticle* Spray_EmitAtPoint(int32_t kind, const tVector3* point, const tVector3* velocity, float intensity) {
  // Drawn before the kind is checked, so even a call with an unknown kind uses up a random number.
  const float sign = Sign();
  tParticleType* type = Spray_Kind(kind);
  if (!type) return nullptr;
  const tVector3 zero = Zero();
  // A null velocity means a particle with neither a heading nor inherited motion.
  const tVector3 d = velocity ? Normalised(*velocity) : zero;
  tParticle* p = Particle_Add(type, point, intensity, &d, &zero, velocity ? velocity : &zero, 1);
  if (p) p->spin *= sign;
  return p;
}

void Spray_EmitPipeSmoke(Cars_tCar* car, int32_t kind, float strength) {
  tParticleType* type = Spray_Kind(kind);
  if (!type || !car) return;
  // Ordinary exhaust smoke thins out with speed and is gone at about 31.3; flames and nitro skip
  // this. At speed 15.65 the factor is about 0.5, so a strength of 0.8 gives 0.4.
  float k = strength;
  if (kind != kSprayPipeSmokeFlames && kind != kSprayPipeSmokeNitro)
    k = (1.0f - std::clamp(car->speed * 0.031956948f, 0.0f, 1.0f)) * strength;
  k = std::clamp(k, 0.0f, 1.0f);
  // Cuts off faint puffs before they take particles. It also means the shortened life below is at
  // least a fifth of the starting one.
  if (k < 0.2f) return;
  const float* row = car->body.orientation.m[2];
  // The car's third axis, lengthened with the strength: from 1.2 times at the cut-off to 2 times
  // at full.
  const tVector3 d = {row[0] * (k + 1.0f), row[1] * (k + 1.0f), row[2] * (k + 1.0f)};
  const tVector3 zero = Zero();
  // Held to 2 before it indexes exhaustOffset.
  const int pipes = std::clamp(car->exhaustCount, 0, 2);
  for (int pipe = 0; pipe < pipes; ++pipe) {
    tVector3 local = car->exhaustOffset[pipe];
    // Uses the strength as passed in, not the value reduced by speed. Full strength emits at the
    // pipe's own offset, and 0.6 moves the point by 0.1 along the car's z.
    local.z -= (1.0f - strength) * 0.25f;
    const tVector3 at = CarPoint(car, local);
    for (int i = 0; i < type->number; ++i) {
      tParticle* p = Particle_Add(type, &at, k, &d, &zero, &car->body.velocity, 1);
      // When no particle can be had, the remaining puffs of both pipes are given up.
      if (!p) return;
      p->life = static_cast<int16_t>(std::lrint(static_cast<float>(p->startLife) * k));
      if (MATH_rand() & 1) p->spin = -p->spin;
    }
  }
}

void Spray_EmitEngineSmoke(Cars_tCar* car, int32_t kind, float strength) {
  tParticleType* type = Spray_Kind(kind);
  if (!type || !car) return;
  const tVector3 at = CarPoint(car, car->engineOffset);
  // Speed weakens the smoke, reaching nothing at 100. At speed 50 and strength 1 the intensity is
  // 0.5, so a life of 128 becomes 64, the swirl radius 0.125, the swirl rate 0.05 and the spin
  // grows by half.
  const float s = std::clamp(VEC3_length(&car->body.velocity) * 0.01f, 0.0f, 1.0f);
  const float intensity = (1.0f - s) * strength;
  const tVector3 zero = Zero();
  tParticle* p = Particle_Add(type, &at, intensity, &zero, &zero, &car->body.velocity, 1);
  if (!p) return;
  p->life = static_cast<int16_t>(std::lrint(static_cast<float>(p->life) * intensity));
  p->swirlRadius = (1.0f - intensity) * 0.25f;
  p->swirlRate = 0.1f * intensity;
  p->spin = (2.0f - intensity) * p->spin;
  if (MATH_rand() & 1) p->spin = -p->spin;
  if (MATH_rand() & 1) p->swirlRate = -p->swirlRate;
  // A constant drift along the world's x and z, added to what the particle already has and
  // independent of where the car points.
  p->velocity.x += 2.23515f;
  p->velocity.z += 2.23515f;
}

void Spray_EmitCarFire(Cars_tCar* car, const tVector3* point) {
  if (!car || !point) return;
  const tVector3 zero = Zero();
  Particle_Add(Spray_Kind(kSprayBlackSmoke), point, 1.0f, &zero, &zero, &zero, 1);
  Particle_Add(Spray_Kind(kSprayFire), point, 1.0f, &zero, &zero, &zero, 1);
  // Position in a repeating cycle of 48 ticks. Adding 48 and reducing again keeps it in 0..47 even
  // for a negative tick count: -1 gives 47, where a plain % would give -1.
  const int32_t t = ((gRaceTicks % 48) + 48) % 48;
  // Sparks are confined to the first 8 ticks of the cycle, and then come on about half the calls.
  // The strength of 20 is the lowest that gives the full number.
  if (t < 8 && (MATH_rand() & 1)) Spray_EmitFromEffect(car, point, 20.0f);
  // Seven calls in eight add fire smoke. Its intensity climbs from 0 to 47/48 over the cycle and
  // then drops back, which makes the smoke pulse. It carries half the car's velocity, while the
  // flame and black smoke above inherit none.
  if (MATH_rand() % 8 != 0) {
    const tVector3 half = Scaled(car->body.velocity, 0.5f);
    tParticle* p = Particle_Add(Spray_Kind(kSprayFireSmoke), point, static_cast<float>(t) / 48.0f, &zero, &zero,
                                &half, 1);
    if (p) p->swirlPhase = 0.0f;
  }
}

void Spray_EmitFromBox(const Newton_tObject* object, const tVector3* point, int32_t kind, float strength,
                       const tVector3* direction) {
  tParticleType* type = Spray_Kind(kind);
  if (!type || !object) return;
  // The count is rounded to the nearest whole number, so weak hits can emit nothing: a kind with 1
  // particle at strength 0.4 gives 0, while 15 pieces of glass at 0.4 give 6.
  const int n = static_cast<int>(std::lrint(static_cast<float>(type->number) * strength));
  const tVector3 inherit = Scaled(object->velocity, 0.5f);
  const tVector3 d = Normalised(object->velocity);
  const float sign = Sign();
  // A local copy, because the rotation below changes it in place and the caller's direction is
  // const.
  tVector3 dir = direction ? *direction : Zero();
  for (int i = 0; i < n; ++i) {
    tParticle* p = Particle_Add(type, point, strength, &d, &dir, &inherit, 1);
    if (p) p->spin *= sign;
    if (kind == kSprayGlass) {
      // The pieces fan out.
      const float ax = MATH_randfloat() * 0.2f - 0.1f;
      const float ay = MATH_randfloat() * 0.2f - 0.1f;
      // Each turn starts from the previous piece's direction, so the small angles add up over the
      // burst. The first piece keeps the direction as given.
      MathKrv_RotateDirection(&dir, ax, 0.0f, ay);
    }
  }
}

void Spray_EmitFromWheel(Cars_tCar* car, int wheel, int32_t kind, float strength) {
  tParticleType* type = Spray_Kind(kind);
  if (!type || !car || wheel < 0 || wheel > 3) return;
  // The strength becomes the particle's intensity and does not change how many are emitted.
  const float k = std::clamp(strength, 0.0f, 1.0f);
  if (k == 0.0f) return;
  const tVector3 v = car->body.velocity;
  const tVector3 inherit = Scaled(v, 0.5f);
  const tVector3 d = Normalised(tVector3{v.x, 0.0f, v.z});
  const float* row = car->body.orientation.m[0];
  // Wheels 1 and 2 throw to the positive side of the car's first axis, 0 and 3 to the negative.
  // The same sign sets the spin, so the two sides mirror each other.
  const bool right = wheel == 1 || wheel == 2;
  const float sign = right ? 1.0f : -1.0f;
  const tVector3 side = {row[0] * sign, row[1] * sign, row[2] * sign};
  tVector3 at = car->wheel[wheel].contactPoint;
  // Moves the point for wheels 0 and 1 back along the car's path by 1/32 of its velocity: at 32
  // units per second along x, that is 1 unit.
  if (wheel == 0 || wheel == 1) {
    at.x -= v.x / 32.0f;
    at.y -= v.y / 32.0f;
    at.z -= v.z / 32.0f;
  }
  auto emit = [&](tParticleType* t) {
    tParticle* p = Particle_Add(t, &at, k, &d, &side, &inherit, 1);
    if (p) p->spin *= sign;
  };
  for (int i = 0; i < type->number; ++i) emit(type);
  // One large piece joins the small ones on each call, whatever number its own kind has.
  if (kind == kSprayGarbageSm) emit(Spray_Kind(kSprayGarbageLg));
}

namespace {
// Null for a slot outside the table, so the caller must be ready for no texture.
Texture_tTexture* EffectTexture(int32_t slot) {
  return slot >= 0 && slot < kSpraySlots ? &gSprayTextures[slot] : nullptr;
}
// Filled by position, so the entries must keep the order of tWorldFx's members.
const tWorldFx kWorldFx = {Particle_Add,      Spray_Kind,      Spray_EmitFromBox,         Spray_EmitAtPoint,
                           Spray_EmitFromEffect, nullptr,      AudioClc_PlayObjectSound, AudioClc_NewEventId,
                           LightFx_DrawEffectLights, EffectTexture};
}  // namespace

// Hands over a pointer to a table with static storage, so it stays valid for the rest of the run.
void Spray_InstallWorldFx() { WorldFx_Set(&kWorldFx); }
