/*
 * Simulates the roadside objects that cars can knock over, and gives them their behaviour,
 * particles and sounds. Boom_InitAll builds the bodies from their packed descriptions, asleep;
 * separate passes over the object array then step, turn, collide, behave and wake them. Behave
 * turns contacts into counters, which Effects reads right after it to choose particles and sounds.
 * Boom_WakeObjects rebuilds the lists by section that the wake searches depend on, so those find
 * nothing before its first run. Physics and effect calls go through two tables of hooks, and a
 * null hook is skipped.
 */
#include "track/boom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/audioclc.h"
#include "cars/cars.h"
#include "commlib/bytes.h"
#include "platform/transform.h"
#include "track/bwdraw.h"
#include "track/bworld.h"
#include "track/bworldsm.h"
#include "track/cars.h"
#include "track/collide.h"

tBoomObject gBoomObjects[kFrdMaxKnockOver];
int32_t gBoomCount = 0;
// Heads of the lists linked through the objects' next field. An object that changes section stays
// in its old list until Boom_WakeObjects runs again.
tBoomObject* gBoomSectionLists[kFrdMaxSections];

namespace {

tBoomPhysics gPhysics = {};
tWorldFx gFx = {};

// Builds the bits from little-endian bytes and copies them into the float, so the alignment of the
// description does not matter.
float F32(const uint8_t* p) {
  const uint32_t bits = commlib::LoadLE32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(commlib::LoadLE32(p)); }
int16_t I16(const uint8_t* p) { return static_cast<int16_t>(commlib::LoadLE16(p)); }
tVector3 V3(const uint8_t* p) { return {F32(p), F32(p + 4), F32(p + 8)}; }

struct NameId {
  const char* name;
  int32_t id;
};
constexpr NameId kNames[] = {{"GARBAGECAN", 7}, {"HYDRANT", 8}, {"METER", 9},    {"DUMPSTER", 10},  {"BARREL", 11},
                             {"METALFENCE", 12}, {"HAYBALE", 13}, {"BUSH", 14}, {"GLASSLIGHT", 28}};

// The particle templates of the effects, by the spray kinds of the scene renderer.
enum : int32_t {
  kFxWater = 9, kFxSmoke = 5, kFxFire = 6, kFxFireSmoke = 7, kFxBlackSmoke = 8, kFxSparks = 2, kFxLeaves = 11,
  kFxGlass = 13, kFxGarbageSm = 22, kFxGarbageLg = 23,
};

Cars_tCar* CarOf(Newton_tObject* body) { return reinterpret_cast<Cars_tCar*>(body); }

int32_t SectionOf(const tBoomObject& o) { return o.body.roadPos.section; }
// Eight slices make a section: slices 16 to 23 give section 2. This is where the object was
// placed, while SectionOf follows the body as it moves.
int32_t StartSection(const tBoomObject& o) { return I32(o.description + 68) >> 3; }

tVector3 StartPosition(const tBoomObject& o) { return V3(o.description); }

// The start position lowered by the half height: where type 8 blasts.
tVector3 BlastPoint(const tBoomObject& o) {
  tVector3 p = StartPosition(o);
  p.y -= o.body.halfExtents.y;
  return p;
}

// The top of the object: 0.9 of its half height along its up axis.
tVector3 Top(const tBoomObject& o) {
  const tMatrix3& m = o.body.orientation;
  const float h = 0.9f * o.body.halfExtents.y;
  return {o.body.position.x + m.m[1][0] * h, o.body.position.y + m.m[1][1] * h, o.body.position.z + m.m[1][2] * h};
}

tVector3 RandomDirection() {
  tVector3 d = {MATH_randfloat() * 2.0f - 1.0f, MATH_randfloat() * 2.0f - 1.0f, MATH_randfloat() * 2.0f - 1.0f};
  const float l = VEC3_length(&d);
  // A draw of zero length is left as it is, since it cannot be divided by its length.
  if (l > 0.0f) d = {d.x / l, d.y / l, d.z / l};
  return d;
}

// One particle of a template; false when it was refused (a burst ends there).
bool Particle(int32_t kind, const tVector3& at, float scale, bool randomDirection, const tVector3* inherit) {
  if (!gFx.particleAdd || !gFx.particleKind) return false;
  tParticleType* type = gFx.particleKind(kind);
  if (!type) return false;
  const tVector3 up = {0.0f, 1.0f, 0.0f};
  const tVector3 d1 = randomDirection ? RandomDirection() : up;
  const tVector3 d2 = randomDirection ? RandomDirection() : up;
  return gFx.particleAdd(type, &at, scale, &d1, &d2, inherit, 1) != nullptr;
}

// A world-sound event of the object: `kind` is what the effect tables call its count.
void Sound(const tBoomObject& o, int32_t kind, int32_t id, int32_t second, float volume) {
  if (!gFx.playSound) return;
  AudioClc_tWorldSound e = {};
  e.position = o.body.position;
  e.velocity = o.body.velocity;
  e.eventId = o.eventId;
  e.kind = kind;
  e.material = id;
  e.value = second;
  e.strength = volume;
  e.size = o.body.mass;
  e.density = o.body.density;
  gFx.playSound(&e);
}

// Behave and Effects take a strength of 0 as no contact.
float Impulse(const tBoomObject& o) { return o.body.collisionNotice.strength; }

void Blast(Newton_tObject* body, float strength, const tVector3& at) {
  Collide_ApplyBlast(body, strength, &at);
  if (body->isCar && gPhysics.damageHit) gPhysics.damageHit(CarOf(body), strength);
}

bool CarActive(const Cars_tCar* car) { return car && car->active; }

// ---- Behaviours ----

void Behave(tBoomObject& o) {
  // The block's counter, parameter and countdown mean something different for each type.
  // Boom_Behave runs this for objects out of range too, so a fire ages while nobody sees it.
  Newton_tObject& b = o.body;
  tBoomBlock& k = o.block;
  const float impulse = Impulse(o);
  switch (o.type) {
    case kBoomHitEffect:
      // An object still held does not break. Nothing but a new initialisation clears the counter,
      // so the effect goes on once started.
      if (impulse != 0.0f && b.held == 0.0f) k.counter = 1;
      break;
    case kBoomLaunch:
      // The parameter is the slice a car has to be in to set the object off while it sleeps.
      if (!b.active && k.counter == 0) {
        for (int32_t i = 0; i < gRaceCars.count; ++i) {
          const Cars_tCar* car = gRaceCars.cars[i];
          if (car && car->body.roadPos.slice == k.parameter) k.counter = 1;
        }
      }
      if (k.counter != 0) {
        // The call that triggers the launch already counts: a countdown of 3 launches on the third
        // call, and 0 launches at once.
        if (k.countdown != 0) --k.countdown;
        if (k.countdown == 0) {
          b.active = 1;
          // While this is not 0, Boom_WakeObjects does not take the body for a resting one.
          b.movingTicks = 1;
          VEC3_add(&b.angularVelocity, &k.spin, &b.angularVelocity);
          VEC3_add(&b.velocity, &k.velocity, &b.velocity);
          // An ordinary slice number no longer matches -1, so the launch is not triggered again.
          k.parameter = -1;
          k.counter = 0;
        }
      }
      break;
    case kBoomBlast:
      // The threshold grows with the mass: an object of 50 needs an impulse above 500. The counter
      // test lets it go off once.
      if (b.active && impulse > 10.0f * b.mass && k.counter == 0) {
        k.counter = 1;
        tVector3 at = b.position;
        at.y -= b.halfExtents.y;
        // The object gets a small push of its own, 0.5 for a mass of 50, while a parameter of 3
        // hits the other body with 15.
        Collide_ApplyBlast(&b, b.mass * 0.01f, &at);
        Newton_tObject* other = b.collisionNotice.other;
        if (other && k.parameter != 0) Blast(other, 5.0f * static_cast<float>(k.parameter), at);
      }
      // The triggering call raises the counter to 2 already. It stops at 512, beyond the 127 where
      // Effects ends the fire, and never returns to 0, which would arm the blast again.
      if (k.counter != 0 && k.counter < 512) ++k.counter;
      break;
    case kBoomTipped:
      // With a unit up axis, 0.5 is a lean of 60 degrees. The counter stays set if the object is
      // righted later.
      if (b.active && b.axisUp.y < 0.5f) k.counter = 1;
      break;
    case kBoomExplode: {
      if (!b.active) break;
      const tVector3 at = BlastPoint(o);
      if (k.counter == 0 && impulse != 0.0f && b.held == 0.0f) {
        if (Newton_tObject* other = b.collisionNotice.other) Blast(other, 20.0f, at);
        Collide_ApplyBlast(&b, 20.0f, &at);
        k.counter = 1;
      }
      // Once exploded, and while the body is awake, a car whose centre is nearer to the blast
      // point than its own radius is grazed on every call, not just the first.
      if (k.counter != 0) {
        for (int32_t i = 0; i < gRaceCars.count; ++i) {
          Cars_tCar* car = gRaceCars.cars[i];
          if (!car) continue;
          tVector3 d;
          VEC3_sub(&car->body.position, &at, &d);
          if (VEC3_length(&d) < car->body.radius && gPhysics.damageGraze) gPhysics.damageGraze(car);
        }
        // The cap of 32 lies past the thresholds 8 and 12 that Effects tests, so the debris phase
        // has no end of its own.
        k.counter = std::min(k.counter + 1, 32);
      }
      break;
    }
    default: break;  // 3, 4, 5, 9, 10: effects only
  }
}

// ---- Contact sounds ----

int32_t OtherSound(const Newton_tObject* other) {
  // Agrees with Boom_MaterialSoundId except for code 1, which gives 17 here and 20 there.
  if (!other) return 17;
  if (other->isCar) return 6;
  switch (other->material) {
    case 0: case 1: return 17;
    case 2: case 3: return 15;
    case 4: return 19;
    case 5: return 18;
    case 6: return 16;
    default: return 15;
  }
}

void ContactSounds(tBoomObject& o) {
  Newton_tObject& b = o.body;
  const tContact& c = b.collisionNotice;
  const float impulse = c.strength;
  // Dividing by a mass makes light and heavy objects comparable. The body's own mass stands in
  // when the contact has no effective mass.
  const float h = c.effectiveMass != 0.0f ? impulse / c.effectiveMass : impulse * b.inverseMass;
  int32_t surfaceSound = 0, sprayKind = 0;
  if (c.kind == kContactRoad && gFx.surfacePair) gFx.surfacePair(&b, c.detail, &surfaceSound, &sprayKind);
  if (h > 5.0f) {
    int32_t id = o.soundId;
    // An h of 20 gives a volume of 0.5.
    float volume = h * 0.025f;
    // Material code 1 ignores the object's own sound: up to 15 it gives sound 17, above that it
    // sprays glass and gives sound 20. An h of 24 makes both spray amount and volume 0.8.
    if (b.material == 1) {
      id = 17;
      if (h > 15.0f) {
        const float amount = std::clamp(h / 30.0f, 0.0f, 1.0f);
        const tVector3 up = {0.0f, 1.0f, 0.0f};
        if (gFx.sprayFromBox) gFx.sprayFromBox(&b, &c.point, kFxGlass, amount, &up);
        id = 20;
        volume = amount;
      }
    }
    int32_t second = 0;
    switch (c.kind) {
      case kContactRoad: second = surfaceSound; break;
      case kContactWall: second = 23; break;
      case kContactBody: second = OtherSound(c.other); break;
      case kContactTrackObject: second = c.detail; break;
      default: break;
    }
    if (c.kind >= kContactRoad && c.kind <= kContactTrackObject && volume > 0.1f) Sound(o, 3, id, second, volume);
  }
  if (c.frictionState == 2) {
    // An impulse of length 40 on a mass of 100 gives s = 2 and a volume of 1.
    const float s = VEC3_length(&c.impulse) * b.inverseMass * 5.0f;
    if (s > 1.0f) {
      // -1 means no sound, which is what contacts with bodies and track objects keep in this
      // branch.
      int32_t second = -1;
      if (c.kind == kContactRoad) {
        second = surfaceSound;
        if (sprayKind == kFxSparks) {
          if (b.material == 0 || b.material == 1 || b.material == 5) {
            if (gFx.sprayFromEffect) gFx.sprayFromEffect(CarOf(&b), &c.point, s / 2.0f);
            second = 45;
          }
        } else if (sprayKind != 0 && gFx.sprayAtPoint) {
          gFx.sprayAtPoint(sprayKind, &c.point, nullptr, 1.0f);
        }
      } else if (c.kind == kContactWall) {
        second = 23;
      }
      if (second >= 0 && s / 2.0f > 0.1f) Sound(o, 4, o.soundId, second, s / 2.0f);
    }
  }
}

// ---- Effects ----

int32_t Nearest(float v) { return static_cast<int32_t>(std::lrint(v)); }

// Runs for visible objects just after Behave, so a counter set in this tick shows at once. Several
// types take the counter from the description as a supply to use up. A refused particle ends its
// loop, since the following ones would likely be refused too.
void Effects(tBoomObject& o) {
  Newton_tObject& b = o.body;
  tBoomBlock& k = o.block;
  const float impulse = Impulse(o);
  const float m = b.mass;
  switch (o.type) {
    case kBoomHitEffect:
      // The start section is tested because the water rises where the object stood, although the
      // body may have been knocked elsewhere.
      if (k.counter != 0 && BWorld_IsSectionInRange(StartSection(o))) {
        const tVector3 at = BlastPoint(o);
        Particle(kFxWater, at, 1.0f, false, nullptr);
        Sound(o, 1, 30, 0, 1.0f);
      }
      break;
    case kBoomBurst:
      // The counter holds the bursts left; a hard enough hit spends one, even when particles are
      // refused.
      if (b.active && k.counter != 0 && impulse > 10.0f * m) {
        const tVector3 at = Top(o);
        bool more = true;
        for (int i = 0; i < 8 && more; ++i) more = Particle(kFxGarbageSm, at, 1.0f, true, &b.velocity);
        for (int i = 0; i < 2 && more; ++i) more = Particle(kFxGarbageLg, at, 1.0f, true, &b.velocity);
        --k.counter;
      }
      break;
    case kBoomSpill:
      // Here the counter is the number of pieces, all spent by the first hard hit.
      if (b.active && k.counter != 0 && impulse > 5.0f * m) {
        const tVector3 at = Top(o);
        for (int32_t i = 0; i < k.counter; ++i)
          if (!Particle(kFxGarbageSm, at, 1.0f, true, &b.velocity)) break;
        k.counter = 0;
      }
      break;
    case kBoomShower:
      if (b.active && impulse > 5.0f * m) {
        // An impulse past the threshold already gives 24 or more, so a shower has 24 leaves unless
        // one is refused.
        const int32_t n = std::min(Nearest(impulse * 24.0f / (5.0f * m)), 24);
        const tVector3 at = Top(o);
        for (int32_t i = 0; i < n; ++i)
          if (!Particle(kFxLeaves, at, 1.0f, true, &b.velocity)) break;
      }
      break;
    case kBoomBlast:
      // The stages overlap: fire below 12, its smoke below 32, black smoke below 64, plain smoke
      // to 127. They shrink with age: at 32 black smoke has scale 0.75 and plain smoke 0.875.
      if (k.counter >= 1 && k.counter <= 127) {
        const float c = static_cast<float>(k.counter);
        tVector3 at = b.position;
        at.y -= b.halfExtents.y;
        if (k.counter < 12) {
          Particle(kFxFire, at, 1.0f, false, nullptr);
          Sound(o, 2, 34, 0, 1.0f);
        } else {
          Sound(o, 1, 32, 0, 1.0f);
        }
        if (k.counter < 32) Particle(kFxFireSmoke, at, (1.0f - c / 128.0f) * 0.5f, false, nullptr);
        if (k.counter < 64) Particle(kFxBlackSmoke, at, 1.0f - c / 128.0f, false, nullptr);
        Particle(kFxSmoke, at, 1.0f - c / 256.0f, false, nullptr);
      }
      break;
    case kBoomTipped: {
      const tVector3 at = Top(o);
      // Smokes whether or not the object has tipped, and asleep as well; tipping adds fire, sparks
      // and sound.
      Particle(kFxSmoke, at, 0.25f, false, nullptr);
      if (k.counter != 0) {
        for (int32_t kind : {kFxFire, kFxFireSmoke, kFxSparks, kFxBlackSmoke}) Particle(kind, at, 1.0f, false, nullptr);
        Sound(o, 1, 32, 0, 1.0f);
      }
      break;
    }
    case kBoomExplode:
      if (k.counter != 0 && BWorld_IsSectionInRange(StartSection(o))) {
        const tVector3 at = BlastPoint(o);
        if (k.counter < 12) {
          Particle(kFxFire, at, 1.0f, false, nullptr);
          Sound(o, 2, 34, 0, 1.0f);
        }
        if (k.counter >= 8) {
          Particle(kFxGarbageLg, at, 1.0f, true, nullptr);
          Particle(kFxGarbageLg, at, 1.0f, true, nullptr);
          Sound(o, 1, 32, 0, 1.0f);
        }
        for (int32_t i = 0; i < gRaceCars.count; ++i) {
          Cars_tCar* car = gRaceCars.cars[i];
          if (!car) continue;
          tVector3 d;
          VEC3_sub(&car->body.position, &at, &d);
          // Set anew on each call while the car stays at the blast point, so the 128 ticks count
          // from when it leaves. This does not need the body awake, unlike the grazing in Behave.
          if (VEC3_length(&d) < car->body.radius) car->blastTicks = 128;
        }
      }
      break;
    case kBoomShards:
      if (b.active && impulse > 5.0f * m && k.counter > 0) {
        // An impulse of 3.2 times the threshold rounds to 3 and gives 6 shards; 8 times gives 16,
        // cut to 15. The counter is the stock of shards and falls by one per particle.
        const int32_t n = std::min(2 * Nearest(impulse / (5.0f * m)), 15);
        const tVector3 at = Top(o);
        for (int32_t i = 0; i < n && k.counter > 0; ++i) {
          if (!Particle(kFxGlass, at, 1.0f, true, &b.velocity)) break;
          --k.counter;
        }
      }
      break;
    case kBoomSpark:
      if (b.active && k.counter != 0 && impulse != 0.0f && b.held == 0.0f) {
        const tVector3 at = Top(o);
        for (int32_t i = 0; i < k.counter; ++i)
          if (!Particle(kFxSparks, at, 1.0f, true, nullptr)) break;
        Sound(o, 2, 31, 0, 1.0f);
        // The supply is emptied even if a spark was refused, so sparks and sound come once.
        k.counter = 0;
      }
      break;
    default: break;
  }
}

// The resting objects of a section's list that touch a sphere wake.
void WakeSphere(const tVector3& at, float radius, int32_t section) {
  // Callers pass body sections and neighbour entries unchecked; one outside the table wakes
  // nothing.
  if (section < 0 || section >= kFrdMaxSections) return;
  for (tBoomObject* o = gBoomSectionLists[section]; o; o = o->next) {
    if (o->body.active) continue;
    // Adding both radii tests whether the two bounding spheres meet. Waking just sets the flag;
    // the body moves at the next Boom_StepObjects.
    if (Boom_IsTouching(&at, &o->body.position, radius + o->body.radius)) o->body.active = 1;
  }
}

// The section and its eight neighbours.
void WakeAround(const tVector3& at, float radius, int32_t section) {
  WakeSphere(at, radius, section);
  const tFrdSection* s = Track_GetSection(section);
  if (!s) return;
  for (int n = 0; n < kFrdNeighbours; ++n) WakeSphere(at, radius, s->record->neighbour[n]);
}

// The rest speed is the body's speed as the collision left it: its step's kinetic energy was taken
// with the tick's gravity still in the velocity, which a body lying on the road never loses.
bool AtRest(const Newton_tObject& b) {
  return VEC3_length(&b.velocity) < 0.15f && b.velocity.y <= 0.30625f && std::fabs(b.angularVelocity.y) < 0.05f &&
         std::fabs(b.angularVelocity.x) < 0.02f && std::fabs(b.angularVelocity.z) < 0.02f;
}

}  // namespace

// The table is copied, so the caller's need not outlive the call. Null clears it, which turns the
// hooks off.
void Boom_SetPhysics(const tBoomPhysics* physics) { gPhysics = physics ? *physics : tBoomPhysics{}; }
void WorldFx_Set(const tWorldFx* fx) { gFx = fx ? *fx : tWorldFx{}; }
const tWorldFx& WorldFx() { return gFx; }

// Fields are read at fixed byte offsets with no length check, so the record must reach to the end
// of its name, which starts at byte 136.
void Boom_ReadDescription(const uint8_t* d, tBoomDescription* out) {
  tBoomDescription& r = *out;
  r.position = V3(d);
  r.mass = F32(d + 12);
  r.hold = F32(d + 16);
  for (int row = 0; row < 3; ++row) {
    const tVector3 v = V3(d + 20 + 12 * row);
    r.orientation.m[row][0] = v.x;
    r.orientation.m[row][1] = v.y;
    r.orientation.m[row][2] = v.z;
  }
  r.halfExtents = V3(d + 56);
  r.slice = I32(d + 68);
  r.shape = I16(d + 72);
  r.material = I16(d + 74);
  r.type = I32(d + 80);
  r.block.counter = I32(d + 84);
  r.block.parameter = I32(d + 88);
  r.block.countdown = I32(d + 92);
  r.block.spin = V3(d + 96);
  r.block.velocity = V3(d + 108);
  r.centreOfMass = F32(d + 120);
  r.upsideDown = I32(d + 124);
  r.contactFactor = F32(d + 128);
  r.bodyConstant = F32(d + 132);
  // The name field need not be terminated: at most its 32 bytes are taken.
  const char* name = reinterpret_cast<const char*>(d + 136);
  size_t n = 0;
  while (n < kBoomNameSize && name[n] != '\0') ++n;
  std::memcpy(r.name, name, n);
  // A name that fills its field puts the terminator at index kBoomNameSize, so the destination
  // needs one byte more than the field.
  r.name[n] = '\0';
}

// The match is exact, including case. 0 means an unknown name, and Boom_InitObject then goes by
// the material.
int32_t Boom_NameSoundId(const char* name) {
  for (const NameId& e : kNames)
    if (std::strcmp(e.name, name) == 0) return e.id;
  return 0;
}

int32_t Boom_MaterialCode(int32_t material) {
  // Translates the description's material number into the body's code, and numbers out of range
  // into 0. Number 2 becomes code 1, for which Boom_MaterialSoundId gives 20; that function takes
  // the code, not the number.
  static constexpr int32_t kCodes[7] = {0, 3, 1, 4, 2, 5, 6};
  return material >= 0 && material <= 6 ? kCodes[material] : 0;
}

int32_t Boom_MaterialSoundId(int32_t code) {
  static constexpr int32_t kIds[7] = {17, 20, 15, 15, 19, 18, 16};
  return code >= 0 && code <= 6 ? kIds[code] : 17;
}

void Boom_InitObject(tBoomObject* o) {
  tBoomDescription d;
  Boom_ReadDescription(o->description, &d);
  o->block = tBoomBlock{};
  o->type = 0;
  o->soundId = Boom_NameSoundId(d.name);
  o->block = d.block;
  o->type = d.type;

  // The floors keep bad descriptions workable: a mass of 0 becomes 25, so the inverse mass stays
  // finite, and no side collapses to nothing.
  const float mass = std::max(25.0f, d.mass);
  const float hold = std::max(0.0f, d.hold);
  const tVector3 h = {std::max(0.05f, d.halfExtents.x), std::max(0.05f, d.halfExtents.y),
                      std::max(0.05f, d.halfExtents.z)};
  const int32_t shape = d.shape >= 1 && d.shape <= 4 ? d.shape : static_cast<int32_t>(kShapeBox);
  const int32_t code = Boom_MaterialCode(d.material);
  if (o->soundId == 0) o->soundId = Boom_MaterialSoundId(code);

  Newton_tObject& b = o->body;
  // Without the hook the body is cleared and given basic values. Its radius then reaches the box's
  // corners: half extents 1, 2, 2 give 3.
  if (gPhysics.initShape) {
    gPhysics.initShape(&b, kNewtonObjectId, mass, h.x, h.y, h.z, shape, code);
  } else {
    b = Newton_tObject{};
    b.id = kNewtonObjectId;
    b.mass = mass;
    b.inverseMass = 1.0f / mass;
    b.halfExtents = h;
    b.radius = VEC3_length(&h);
    b.shape = shape;
    b.material = code;
    b.contactFactorA = 0.875f;
    b.contactFactorB = 0.3333f;
  }

  tRoadPos road{};
  BWorldSm_InitRoadPos(d.slice, &road);
  BWorldSm_FindRoadPolygon(&d.position, &road);
  b.position = d.position;
  b.orientation = d.orientation;
  MATRIX_transpose(&b.orientation, &b.inverseOrientation);
  if (gPhysics.placeOnSlice) gPhysics.placeOnSlice(&b, road.slice, &d.position, kPlaceKeepPosition | kPlaceKeepOrientation);
  b.roadPos = road;
  // Written again after the placing hook, so the description's position and orientation stand
  // whatever the hook did to them.
  b.position = d.position;
  b.orientation = d.orientation;
  MATRIX_transpose(&b.orientation, &b.inverseOrientation);
  b.active = 0;
  b.isCar = 0;
  b.held = hold;

  // Negating y and z is a half turn about the local x axis. It has to come before the world points
  // are computed from the local ones.
  if (d.upsideDown != 0)
    for (tVector3& p : b.localPoints) p = {p.x, -p.y, -p.z};
  TRANSFORM_rotatetranslate(kNewtonPoints, b.localPoints, &b.orientation, &b.position, b.worldPoints,
                            sizeof(tVector3));

  // The value is a fraction of the half height: 0.5 with a half height of 2 gives 1, while 1 is
  // cut to 0.75 and gives 1.5.
  b.centreOfMass = {0.0f, std::clamp(d.centreOfMass, -0.75f, 0.75f) * h.y, 0.0f};
  // The first factor scales what the body setup left, while the second replaces it outright.
  b.contactFactorA *= std::max(0.0f, d.contactFactor);
  b.contactFactorB = std::clamp(d.bodyConstant, 0.0f, 1.0f);
  o->visible = 0;
  o->next = nullptr;
}

void Boom_InitAll() {
  for (int32_t i = 0; i < gBoomCount; ++i) Boom_InitObject(&gBoomObjects[i]);
  for (int32_t i = 0; i < gBoomCount; ++i) gBoomObjects[i].eventId = gFx.newEventId ? gFx.newEventId() : 0;
  // The objects' links were just nulled, so the old heads must go too.
  std::fill(std::begin(gBoomSectionLists), std::end(gBoomSectionLists), nullptr);
}

void Boom_StepObjects() {
  for (int32_t i = 0; i < gBoomCount; ++i) {
    Newton_tObject& b = gBoomObjects[i].body;
    if (!b.active) continue;
    if (gPhysics.stepObject) gPhysics.stepObject(&b);
    // Near the ground the body loses 1% of its speed and spin per call, leaving about 72% after 32
    // calls.
    if (b.lowestClearance < b.radius) {
      b.velocity = {b.velocity.x * 0.99f, b.velocity.y * 0.99f, b.velocity.z * 0.99f};
      b.angularVelocity = {b.angularVelocity.x * 0.99f, b.angularVelocity.y * 0.99f, b.angularVelocity.z * 0.99f};
    }
    const float spin = VEC3_length(&b.angularVelocity);
    if (spin > 10.0f) {
      // Scaling all three components keeps the axis: a spin of (0, 20, 0) becomes (0, 10, 0).
      const float s = 10.0f / spin;
      b.angularVelocity = {b.angularVelocity.x * s, b.angularVelocity.y * s, b.angularVelocity.z * s};
    }
    // An object balanced on an edge would stay there: a nudge tips it.
    if (b.movingTicks > 32 && b.lowestClearance == 0.0f && b.angularVelocity.x == 0.0f &&
        b.angularVelocity.y == 0.0f && b.angularVelocity.z == 0.0f)
      b.angularVelocity.x = 0.01f;
  }
}

void Boom_TurnObjects() {
  for (int32_t i = 0; i < gBoomCount; ++i) {
    Newton_tObject& b = gBoomObjects[i].body;
    if (b.active && gPhysics.applySpin) gPhysics.applySpin(&b);
  }
}

void Boom_CollideObjects() {
  for (int32_t i = 0; i < gBoomCount; ++i)
    if (gBoomObjects[i].body.active) Collide_ObjectTask(&gBoomObjects[i].body);
}

void Boom_Behave() {
  for (int32_t i = 0; i < gBoomCount; ++i) {
    tBoomObject& o = gBoomObjects[i];
    // Set before the effects, which are skipped with the contact sounds when the section is out of
    // range.
    o.visible = BWorld_IsSectionInRange(SectionOf(o));
    Behave(o);
    if (!o.visible) continue;
    if (o.body.active && Impulse(o) != 0.0f) ContactSounds(o);
    Effects(o);
  }
}

void Boom_WakeObjects() {
  for (int32_t i = 0; i < gBoomCount; ++i) {
    Newton_tObject& b = gBoomObjects[i].body;
    if (!b.active) continue;
    // A body that is still held goes back to sleep whatever its speed; a free one must be at rest
    // and near the ground.
    if (b.held != 0.0f) {
      b.active = 0;
    } else if (AtRest(b) && b.movingTicks == 0 && b.lowestClearance < b.radius) {
      b.active = 0;
    }
  }
  // The lists are rebuilt before the wake searches below, which would otherwise miss objects that
  // changed section. An object outside the section range joins no list and cannot be woken through
  // one.
  std::fill(std::begin(gBoomSectionLists), std::end(gBoomSectionLists), nullptr);
  for (int32_t i = 0; i < gBoomCount; ++i) {
    tBoomObject& o = gBoomObjects[i];
    const int32_t s = SectionOf(o);
    o.next = nullptr;
    if (s < 0 || s >= kFrdMaxSections) continue;
    o.next = gBoomSectionLists[s];
    gBoomSectionLists[s] = &o;
  }
  // Waking comes after the sleep pass, so an object touching an active car is awake on return even
  // if it was just put to sleep.
  for (int32_t i = 0; i < gRaceCars.count; ++i) {
    const Cars_tCar* car = gRaceCars.cars[i];
    if (!CarActive(car)) continue;
    WakeAround(car->body.position, car->body.radius, car->body.roadPos.section);
  }
  int32_t count = 0;
  const tWorldAnimObject* anim = Track_AnimObjects(&count);
  for (int32_t i = 0; anim && i < count; ++i) {
    const tWorldAnimObject& a = anim[i];
    if (a.track && a.value != 0) WakeAround(a.position, a.radius, a.section);
  }
}

void Boom_WakeNear(const Newton_tObject* object, int32_t section) {
  // Searches the given section alone, so an object just across a section border is not found.
  if (object) WakeSphere(object->position, object->radius, section);
}

int32_t Boom_IsTouching(const tVector3* a, const tVector3* b, float distance) {
  const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
  // Comparing squares avoids the root, and exact contact counts: an offset of (3, 4, 0) touches at
  // distance 5, as 25 <= 25.
  return dx * dx + dy * dy + dz * dz <= distance * distance ? 1 : 0;
}

void Boom_WakeAroundObjects() {
  for (int32_t i = 0; i < gBoomCount; ++i) {
    const tBoomObject& o = gBoomObjects[i];
    // Objects woken here with a higher index get their turn in the same pass, so a row can wake in
    // one call; those with a lower index pass it on at the next.
    if (o.body.active) WakeAround(o.body.position, o.body.radius, SectionOf(o));
  }
}

std::string Boom_IniPath() { return BWorld_TrackFilePath("boom.ini"); }
