// Knock-over objects: the street furniture of world list B (garbage cans, hydrants, meters,
// dumpsters, barrels, fences, hay bales, bushes, glass lights) that cars knock over, throw about
// or set off. Each object's 168-byte description becomes a rigid body that the collision pushes
// around; a behaviour per object type starts effects when the object is hit, blasts it when it is
// hit hard, launches it when a car reaches a slice, and so on; contacts make sounds and debris.
// The world drawing draws each object with its body's pose.
//
// Main thread only: the loader, the race start and the race's 32 Hz schedule. The object physics,
// the particles and the sounds are reached through the services tables below, which the layers
// above fill at start-up (tests fill them with fakes).
#pragma once
#include <cstdint>
#include <string>

#include "physics/newton.h"
#include "platform/math.h"
#include "track/frd.h"

struct AudioClc_tWorldSound;
struct Cars_tCar;
struct Texture_tTexture;
struct tParticle;
struct tParticleType;

// The description as it stands in the track file (little-endian, kKnockOverDescriptionSize bytes).
struct tBoomBlock {
  int32_t counter;    // events so far; what it counts is the behaviour's
  int32_t parameter;  // type 2: the trigger slice; type 6: the blast size
  int32_t countdown;  // type 2: ticks between the trigger and the launch
  tVector3 spin;      // added at launch
  tVector3 velocity;  // added at launch
};
static_assert(sizeof(tBoomBlock) == 36);

constexpr int kBoomNameSize = 32;
struct tBoomDescription {
  tVector3 position;
  float mass;
  float hold;
  tMatrix3 orientation;  // three rows
  tVector3 halfExtents;
  int32_t slice;
  int16_t shape;
  int16_t material;
  int32_t type;
  tBoomBlock block;
  float centreOfMass;  // fraction of the half height
  int32_t upsideDown;
  float contactFactor;
  float bodyConstant;
  char name[kBoomNameSize + 1];  // always terminated, whatever the file holds
};
// Reads the bytes; nothing in them can make it read past the kKnockOverDescriptionSize bytes.
void Boom_ReadDescription(const uint8_t* bytes, tBoomDescription* out);

// One record per object of list B, in list order; the body comes first, so a pointer to the record
// is a pointer to its body.
struct tBoomObject {
  Newton_tObject body;
  uint8_t description[kKnockOverDescriptionSize];
  int32_t type;
  int32_t soundId;
  tBoomBlock block;
  int32_t eventId;  // of its sounds, fixed at race start
  int32_t visible;  // its section lay within the main view's distance in the last drawing pass
  tBoomObject* next;  // the next object of the same section, rebuilt every tick
};

extern tBoomObject gBoomObjects[kFrdMaxKnockOver];
extern int32_t gBoomCount;
// The head of each section's list; rebuilt by Boom_WakeObjects.
extern tBoomObject* gBoomSectionLists[kFrdMaxSections];

// Behaviour types.
enum : int32_t {
  kBoomHitEffect = 1,   // hit: its effect runs from then on
  kBoomLaunch = 2,      // a car at the trigger slice launches it
  kBoomBurst = 3,
  kBoomSpill = 4,
  kBoomShower = 5,
  kBoomBlast = 6,       // a hard hit sets it off
  kBoomTipped = 7,      // its effect once it has tipped over
  kBoomExplode = 8,     // any hit sets it off and harms cars near it
  kBoomShards = 9,
  kBoomSpark = 10,
};

// The sound id of a name ("HYDRANT" 8, ...; matched with case), 0 for an unknown one; the id of a
// physics material code for the unknown names; the physics material code of a description's
// material (0..6, anything else as 0).
int32_t Boom_NameSoundId(const char* name);
int32_t Boom_MaterialSoundId(int32_t materialCode);
int32_t Boom_MaterialCode(int32_t material);

// ---- Services of the layers above ----

// The object physics: the body's set-up, its placing on the road, its 32 Hz step and turn, and the
// damage a car takes from a blast. An empty entry does nothing (the body stays as it is).
struct tBoomPhysics {
  int32_t (*initShape)(Newton_tObject* body, int32_t id, float mass, float a, float b, float c, int32_t shape,
                       int32_t material);
  int32_t (*placeOnSlice)(Newton_tObject* body, int32_t slice, const tVector3* point, int32_t flags);
  void (*stepObject)(Newton_tObject* body);
  void (*applySpin)(Newton_tObject* body);  // turns by spin / 32 about the centre of mass
  void (*damageHit)(Cars_tCar* car, float strength);
  void (*damageGraze)(Cars_tCar* car);
};
void Boom_SetPhysics(const tBoomPhysics* physics);  // null empties it

// What the world's effects (these objects and the track effects) start: particles, sprays, world
// sounds and light flares. Empty entries start nothing, so a particle call counts as refused.
struct tRenderView;
struct tWorldFx {
  // Starts one particle; null when refused (effects off, thinned out, no slot).
  tParticle* (*particleAdd)(tParticleType* type, const tVector3* position, float intensity, const tVector3* d1,
                            const tVector3* d2, const tVector3* inherited, int rateLimited);
  // The scene renderer's particle templates by spray kind (1..24); null for none.
  tParticleType* (*particleKind)(int32_t kind);
  void (*sprayFromBox)(const Newton_tObject* object, const tVector3* point, int32_t kind, float strength,
                       const tVector3* direction);
  tParticle* (*sprayAtPoint)(int32_t kind, const tVector3* point, const tVector3* velocity, float intensity);
  void (*sprayFromEffect)(Cars_tCar* car, const tVector3* point, float strength);
  // The sound and spray kind of a body sliding on a road surface; both 0 when the track has none.
  void (*surfacePair)(const Newton_tObject* body, int32_t surface, int32_t* sound, int32_t* sprayKind);
  void (*playSound)(const AudioClc_tWorldSound* event);
  int32_t (*newEventId)();
  // The light flare of type 0..99 at a world point.
  void (*drawLight)(const tRenderView* view, float x, float y, float z, int32_t type);
  // The particle system's own effect textures by slot ("DUST" 0 ... "MUDSPLAT" 22); null for none.
  Texture_tTexture* (*particleTexture)(int32_t slot);
};
void WorldFx_Set(const tWorldFx* fx);  // null empties it
const tWorldFx& WorldFx();

// ---- Set-up ----

// The record from its description copy: body, type, sound id and behaviour block. The loader
// calls it for every object, and Boom_InitAll again at every race start.
void Boom_InitObject(tBoomObject* record);
// The race start: every record set up again, each with a new sound-event id.
void Boom_InitAll();

// ---- The race's 32 Hz tasks ("Sc32"), in their priority order ----

void Boom_StepObjects();    // 30: one physics step of each active object
void Boom_TurnObjects();    // 30: each active object turned by its spin
void Boom_CollideObjects(); // 40: the collision task of each active object
void Boom_Behave();         // 50: behaviours, contact sounds and effects
void Boom_WakeObjects();    // 50: rest test, section lists, waking by cars and animated objects

// Wakes every resting object of the section's list whose sphere touches the body's sphere.
void Boom_WakeNear(const Newton_tObject* object, int32_t section);
// 1 when the points lie at most `distance` apart.
int32_t Boom_IsTouching(const tVector3* a, const tVector3* b, float distance);
// Every active object wakes the resting ones of its own and the eight neighbouring sections.
void Boom_WakeAroundObjects();
// The track folder's "boom.ini".
std::string Boom_IniPath();
