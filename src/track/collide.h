// Object collision: the cars, the knock-over objects and the impact objects against the road, the
// walls, the ceiling of covered road, the track's small objects, its key-animated world objects and
// each other. Once per 32 Hz pass the collision task runs for each body; its answers change the
// body's velocity and spin by impulses, move it out of what it penetrates and write its contact
// record, which the cars, the computer drivers and the knock-over sounds read after the pass.
// Spin is kept in turns per second; the routines here work in radians per second (x 6.2831855)
// and turn results back (x 0.15915494). One pass stands for 1/32 s. Main thread only, inside the
// race's schedules; nothing here allocates (temporary bodies live in the caller's frame).
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Newton_tObject;
struct tRoadPos;

// A body's last contact of the pass that received an impulse. Cleared at the start of the body's
// collision task; a later body's pair test may write it again in the same pass.
struct tContact {
  Newton_tObject* other;   // the other body; null for the road, a wall or a track object
  float strength;          // size of the first normal impulse (or a set value); 0 = no contact
  tVector3 impulse;        // the first normal impulse
  tVector3 frictionImpulse;
  int32_t frictionState;   // 0 none, 1 sticking, 2 sliding
  tVector3 point;          // world
  int32_t kind;            // 2 road (also a body put back on the road), 3 wall, 4 another body, 5 track object
  int32_t detail;          // road: the surface (1 when the road keeping put the body back); wall: the side
                           // kind; body: 6; track object: its sound id
  float effectiveMass;
};

enum : int32_t { kContactRoad = 2, kContactWall = 3, kContactBody = 4, kContactTrackObject = 5 };
// Collision flags of a body.
enum : int32_t { kCollideTrackObjects = 0x40, kCollideWalls = 0x80 };
constexpr int32_t kCollidePairListSize = 278;
constexpr int32_t kCollideWorldObjectId = -1;  // the temporary body of a key-animated world object
constexpr int32_t kCollideTrackObjectId = -3;  // the temporary body of a track object knocked loose

// What the collision needs of the layers above: the object physics' shape set-up, predicted pose,
// spin clamp and road keeping, the car's own rest test and touch-down; the cars' controller state
// and their drivers' reactions. Empty entries do what happens without that service (no rest, no
// road keeping, no notices, no temporary bodies); physics and cars each fill theirs at start-up.
struct tCollideHooks {
  int32_t (*initShape)(Newton_tObject* body, int32_t id, float mass, float a, float b, float c, int32_t shape,
                       int32_t material);
  void (*predictPose)(float dt, const tVector3* velocity, const tVector3* spin, tVector3* position,
                      tMatrix3* orientation, const tVector3* centreOfMass);
  void (*clampSpin)(Newton_tObject* body);
  void (*keepOnRoad)(Newton_tObject* body);
  int32_t (*carResting)(Newton_tObject* car);  // non-zero while the car rests on its wheels
  void (*carTouchDown)(Newton_tObject* car);
};
struct tCollideCarHooks {
  int32_t (*leftOut)(const Newton_tObject* car);  // 1: kept out of the pair and object tests
  void (*noticeWall)(Newton_tObject* car, const tVector3* wallNormal);  // computer drivers only
  void (*noticeFixedObject)(Newton_tObject* car, float x, float y, float z, float radius);
};
void Collide_SetHooks(const tCollideHooks* hooks);
void Collide_SetCarHooks(const tCollideCarHooks* hooks);

// ---- The race's tasks ----

// "Sc32" priority 40: once per car in slot order, for the knock-over objects, once per impact object.
void Collide_ObjectTask(Newton_tObject* body);
// "Sc64" priority 6: empties the pair list. Collide_Reset does the same at race initialisation and
// lets the pair list's overflow be logged once more.
void Collide_ClearPairList();
void Collide_Reset();

// ---- Impulses ----

// Against the static world; n points out of the world. 1 when impulses were applied, 0 when the
// body was already leaving (nothing changed, no contact record).
int32_t Collide_ContactImpulse(Newton_tObject* body, const tVector3* point, const tVector3* n, float staticFriction,
                               float kineticFriction);
// Between two bodies; n points from b towards a.
int32_t Collide_ResolveObjectPair(Newton_tObject* a, Newton_tObject* b, const tVector3* point, const tVector3* n);
// 0 none, 1 sticking, 2 sliding; the impulse against the tangential part of the momentum u.
int32_t Collide_FrictionImpulse(const tVector3* u, const tVector3* n, float staticFriction, float kineticFriction,
                                tVector3* impulse);
// The velocity and spin (radians per second) changes of an impulse J at lever arm r (from the
// centre of mass), r1 its unit vector: the velocity changes only when J pushes against r1.
void Collide_ImpulseResponse(const Newton_tObject* body, const tVector3* J, const tVector3* r, const tVector3* r1,
                             tVector3* dv, tVector3* dw);
// point - position - the centre-of-mass offset in world axes.
void Collide_LeverArm(const Newton_tObject* body, const tVector3* point, tVector3* arm);
// The unit normal of three points, turned upwards; retried with other edges for degenerate ones,
// zero for points on one spot.
tVector3* Collide_TriangleNormal(tVector3* normal, const tVector3* p0, const tVector3* p1, const tVector3* p2);
void Collide_ApplyBlast(Newton_tObject* body, float strength, const tVector3* point);

// ---- Steps of the collision task ----

// 1 while the boxes overlapped (they were pushed apart by up to 32 steps); the contact point and
// normal (from a towards b) are then in Collide_SharedContact.
int32_t Collide_SeparateBoxes(Newton_tObject* a, Newton_tObject* b);
void Collide_SharedContact(tVector3* point, tVector3* normal);
int32_t Collide_GroundContacts(Newton_tObject* body);
int32_t Collide_RestOnGround(Newton_tObject* body);
void Collide_SurfaceFriction(Newton_tObject* body, const tVector3* n, float staticFriction, float kineticFriction);
int32_t Collide_PlaneContact(Newton_tObject* body, const tVector3* n, const tVector3* planePoint, float threshold,
                             float staticFriction, float kineticFriction);
int32_t Collide_WallContact(Newton_tObject* body, const tVector3* n, const tVector3* planePoint, float threshold,
                            float staticFriction, float kineticFriction, float wallTop);
void Collide_Walls(Newton_tObject* body);
int32_t Collide_NeedsWallTest(const Newton_tObject* body, const tRoadPos* lookup, int32_t found, const tVector3* point);
// 1 with the wall's unit normal, plane point and top built from the reference polygon's edges that
// the point lies beyond.
int32_t Collide_WallPlane(const tRoadPos* reference, const tRoadPos* lookup, const tVector3* point, tVector3* normal,
                          tVector3* planePoint, float* wallTop);
void Collide_Ceiling(Newton_tObject* body);
void Collide_WorldObjects(Newton_tObject* body);
void Collide_TrackObjects(Newton_tObject* body, int32_t section);
// The world points tested against a plane: 8 at mid height for an upright body at rest, else all 22.
int32_t Collide_GetContactPoints(const Newton_tObject* body, tVector3 points[22]);

// ---- Operations the collision task does not call ----

int32_t Collide_PushOutOfPlane(Newton_tObject* body, const tVector3* n, const tVector3* planePoint, tVector3* point);
void Collide_RoadFriction(const Newton_tObject* body, int32_t surface, float* staticFriction, float* kineticFriction);
void Collide_WallFriction(const Newton_tObject* body, int32_t sideKind, float* staticFriction, float* kineticFriction);
// The shape's triangles, three vertex indices each (cars 40; shapes 0 and 2: 12; 1: 6; 3, 4: 40);
// null for an unknown shape, the count left as it was.
const uint8_t (*Collide_GetShapeTriangles(const Newton_tObject* body, int32_t* count))[3];
