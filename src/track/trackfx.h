// The track effects: the track's emitters of particle sprays (fire, smoke, water, leaves, sparks,
// embers...), their sounds, and the sounds and lights tied to the frames of animated scenery.
// Emitters stand in two places: the lights of each track section, whose first word names an
// effect, and the effect maps of animated world objects, which place effects, sound functions and
// sound patches relative to the object. Ten effects (ids 100..109) are built in; sixteen (ids
// 200..215) and the 256 effect maps come from the track's environment file ("Tr.ini" and its
// night and wet variants). One run per 32 Hz race pass covers the sections the camera can see.
//
// Main thread only: the track load and the renderer's race task. The particles, sounds and light
// flares go out through the world-effects table (boom.h).
#pragma once
#include <cstdint>
#include <string>

#include "platform/math.h"
#include "render/particle.h"
#include "render/texture.h"
#include "track/frd.h"

struct tRenderView;
struct tAnimTrack;

// Trigger types; the file names them ("CONSTANT" the default, any unknown name is 2).
enum : int32_t {
  kFxConstant = 0,
  kFxProximity = 1,
  kFxSpeed = 2,
  kFxPulseRotate = 3,
  kFxPulseRotate90 = 4,
  kFxRaceRandom = 5,
  kFxRandom = 6,
  kFxSingularity = 7,
  kFxTwister = 8,
};

// A sound function: mode 1 asks whether it plays only when particles were started (1) or always
// (0); mode 0 plays its world sound at the emitter.
using TrackFx_tSoundFn = int32_t (*)(int32_t mode, const tTrackLight* emitter);

struct TrackFx_tEffect {
  int32_t trigger;
  tParticleType* particleType;  // null: no particles
  int32_t parameter;            // two-value triggers: first << 16 | second
  TrackFx_tSoundFn sound;       // null: silent
  int32_t count;                // firings since the last reset
};

constexpr int kTrackFxBuiltIns = 10;   // ids 100..109
constexpr int kTrackFxFileEffects = 16;  // ids 200..215
constexpr int kTrackFxBuiltInTypes = 9;
constexpr int kTrackFxMaps = 256;        // numbered 1..256
constexpr int kTrackFxMapEntries = 12;
constexpr int kTrackFxTextures = 27;

// An effect-map entry: nine 32-bit words in the original, a kind and its values.
enum : int32_t { kFxEntryEffect = 0, kFxEntrySound = 1, kFxEntryPatch = 2, kFxEntryReplay = 3 };
struct TrackFx_tEntry {
  int32_t kind;
  // kind 0: effect id (100..109, 200..215) or light type (0..99), placed at (x, y, z) turned by the
  // object; keyed entries run only while the key lies in [at, to] (to < at: outside (to, at)).
  int32_t id;
  float angle, x, y, z;
  int32_t keyed, at, to;
  TrackFx_tSoundFn function;  // kind 1
  // kind 2: looped (loop 1) while the phase lies in [from, until], else once at key `frame`.
  int32_t patch, loop;
  float from, until;
  int32_t distance, frame;
  int32_t replayPoint;  // kind 3
};
struct TrackFx_tMap {
  int32_t count;  // 0..12
  TrackFx_tEntry entries[kTrackFxMapEntries];
};

extern TrackFx_tEffect gTrackFxBuiltIn[kTrackFxBuiltIns];
extern TrackFx_tEffect gTrackFxFile[kTrackFxFileEffects];
extern tParticleType gTrackFxBuiltInTypes[kTrackFxBuiltInTypes];
extern tParticleType gTrackFxFileTypes[kTrackFxFileEffects];
extern TrackFx_tMap gTrackFxMaps[kTrackFxMaps];
// The track's own four textures ("CST0".."CST3" of its sky shape file).
extern Texture_tTexture gTrackFxCst[4];

// ---- Loading ----

// Reads the effects ("sfx200".."sfx215") and the effect maps of the environment file at `path`,
// then clears every count. The environment reader calls it after the sky settings. A missing file
// reads as one without keys.
void TrackFx_LoadFile(const std::string& path);
// Clears the 256 maps and reads the "ANIMAP %d" sections of `path`.
void TrackFx_LoadEffectMaps(const std::string& path);
// Rebuilds the four "CST" textures from the track's sky shape file while it is loaded.
void TrackFx_LoadTextures(unsigned char* skyShapeFile);
// Every count to 0: race load, race initialisation and race start.
void TrackFx_ResetCounts();

// ---- The race ----

// One 32 Hz pass: the animated world objects near the camera, then every section of the camera
// section's visible list. Nothing before the first simulation tick.
void TrackFx_RunTick();
// The effect map of one world object of kind 3 or 5 (others: nothing).
void TrackFx_RunObjectEffects(const tFrdObject* object);
// One trigger test and, when it passes, a firing; `id` salts the race-random trigger.
void TrackFx_RunEffect(TrackFx_tEffect* effect, tTrackLight* emitter, int32_t id);
// One firing at a position and angle (turns): 1 when every particle was started.
int TrackFx_Emit(TrackFx_tEffect* effect, const tTrackLight* emitter, const tVector3* position, float angle);
// The light flares (entries with ids 0..99) of effect map `map` of an object drawn at a pose.
void TrackFx_DrawObjectLights(const tRenderView* view, const tVector3* position, const tMatrix3* rotation,
                              int32_t map, const tAnimTrack* track);
// The world drawing's and the race teardown's hooks; nothing to do in either.
void TrackFx_DrawHook();
void TrackFx_EndRace();

// ---- Look-ups (by name as the file gives them) ----

// The effect of an id (100..109, 200..215), else null.
TrackFx_tEffect* TrackFx_Effect(int32_t id);
TrackFx_tSoundFn TrackFx_SoundFunctionByName(const char* name);  // exact; null when none
const char* TrackFx_SoundFunctionName(TrackFx_tSoundFn fn);      // "NULL" when none
Texture_tTexture* TrackFx_TextureByName(const char* name);      // without case; null when none
const char* TrackFx_TextureName(const Texture_tTexture* texture);  // "NULL" when none
tParticleType* TrackFx_ParticleTypeByName(const char* name);     // "sfx200".."sfx215", else null
std::string TrackFx_ParticleTypeName(const tParticleType* type);  // "NULL" when none
// The trigger type of a name: exact; unknown names are 2.
int32_t TrackFx_TriggerByName(const char* name);
