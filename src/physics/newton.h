// Rigid bodies: the race cars (whose race record begins with one) and the track's knock-over
// objects. A body has a shape with its mass properties and 22 contact points; it is placed on the
// road at a slice, stepped at 32 Hz (gravity, road contact, air drag, energy) and integrated at
// 64 Hz (cars) or 32 Hz (objects); network-driven cars are pulled towards their owner's state. The
// car's own forces and the collision tests live elsewhere and read and write this record.
// Units: metres, seconds, kilograms; angular velocities in turns per second about the world axes.
// Single precision throughout: the same inputs give bit-identical bodies on every run, which
// replays and network races rely on. Main thread only, inside the race's schedules.
#pragma once
#include <cstdint>

#include "platform/math.h"
#include "track/collide.h"
#include "track/bworldsm.h"
#include "track/interim.h"

constexpr int kNewtonPoints = 22;
constexpr int32_t kNewtonObjectId = -2;  // id of every knock-over object
constexpr float kNewtonGravity = 9.81f;
constexpr float kNewtonNoGround = -32000.0f;

enum : int32_t { kShapeBox = 0, kShapePyramid = 1, kShapeWedge = 2, kShapeCylinder = 3, kShapeBall = 4 };

// Flags of Newton_PlaceOnSlice.
enum : int32_t {
  kPlaceSideways = 1,
  kPlaceReversed = 2,
  kPlaceWorldPoint = 4,        // the point is in world coordinates, not the slice's
  kPlaceKeepPosition = 8,
  kPlaceKeepOrientation = 16,
};

// Matrices hold the body axes (x right, y up, z forward) as rows in world coordinates: a body
// vector b is b x orientation in the world.
struct Newton_tObject {
  int32_t id;         // the car's index, or kNewtonObjectId
  uint8_t active;     // takes part in the physics
  uint8_t auxFlag;    // the car step takes its off-ground road
  uint8_t isCar;
  uint8_t isStatic;   // no gravity, never pushed up
  tVector3 position;
  tVector3 velocity;
  tVector3 correctionVelocity;  // network correction; for a stepped car its last linear acceleration
  tVector3 acceleration;        // gravity acting on the body
  tVector3 angularVelocity;     // turns per second, world axes
  tVector3 angAccel;            // the car step's angular acceleration
  float mass;
  float inverseMass;
  int32_t material;             // 1..6, anything else the default
  tVector3 centreOfMass;        // body axes; the body turns about it
  float restitution;
  float held;                   // non-zero: every step zeroes the body's velocities
  float density;
  float volume;
  tMatrix3 orientation;
  tMatrix3 inverseOrientation;  // its transpose, refreshed after every change
  tVector3 axisUp;              // each body axis dotted with the road normal
  tVector3 halfExtents;
  float radius;                 // length of halfExtents
  int32_t shape;
  tVector3 localPoints[kNewtonPoints];
  tVector3 worldPoints[kNewtonPoints];
  tVector3 inertia;             // principal moments about the body axes
  tVector3 inverseInertia;
  float dragCoefficient;
  tVector3 dragArea;            // area factors of the faces normal to the body axes
  float friction;
  tMatrix3 roadFrame;           // rows: lateral, road normal, forward
  tVector3 roadPoint;
  float groundHeight;           // of the road under position; kNewtonNoGround on a steep road
  float lowestClearance;        // lowest contact point's height above the road under it
  int32_t wetness;              // 1 in rain and not under cover
  tVector3 lastGoodPosition;    // the last position with a road polygon under it
  int32_t lapSlice;             // the race-car record's
  int32_t slice;                // the slice the body was placed at
  int32_t covered;
  tRoadPos roadPos;
  float horizontalSpeed;
  float sliceOffset;            // along the slice's lateral axis
  int16_t movingTicks;          // kept by the collision code; 0 = at rest
  float kineticEnergy;
  tContact collisionNotice;
  int32_t surfaceFlags;         // flag byte of the road polygon under the body
  int32_t surfaceKind;          // surfaceFlags & 0x1F
  float contactFactorA;
  float contactFactorB;
  int32_t resyncTicks;          // a resynchronisation's ticks left
  int32_t auxWord;              // a resynchronisation's length
  // Of the collision: not pushed by another body unless that one is immovable too; which of the
  // track objects (0x40) and walls (0x80) it is tested against; passes left without pair, object
  // and ceiling tests.
  uint8_t immovable;
  int32_t collisionFlags;
  int32_t cooldown;
};

// Clears the body and sets it up. A mass of 0 means 1000 kg; a ball takes the largest half extent
// on every axis. 0, or -1 with the reason logged for a shape outside 0..4 (the shape comes from
// track and car data): that body is left inactive.
int32_t Newton_InitObjectShape(Newton_tObject* object, int32_t id, float mass, float a, float b, float c,
                               int32_t shape, int32_t material);
// The 22 contact points in body coordinates; 0, or -1 for an unknown shape.
int32_t Newton_BuildContactPoints(int32_t shape, float a, float b, float c, tVector3 points[kNewtonPoints]);
// Stops the body and clears its contact state; position, orientation (its inverse made afresh
// from it), energy and road position stay.
void Newton_ResetObject(Newton_tObject* object);
// Puts the body on the road at a slice (flags above) and drops or lifts it onto the road. 0 when
// the track has no such slice (nothing changed).
int32_t Newton_PlaceOnSlice(Newton_tObject* object, int32_t slice, const tVector3* point, int32_t flags);
void Newton_OrientToSlice(Newton_tObject* object, int32_t reversed, int32_t sideways, float lateral);
void Newton_StepObject(Newton_tObject* object);        // 32 Hz
void Newton_IntegrateCar(Newton_tObject* object);      // 64 Hz, cars and further race bodies
void Newton_IntegrateObject(Newton_tObject* object);   // 32 Hz, knock-over objects
// One integration step of a bare pose: turns the orientation by the angular velocity over dt and
// moves the position so that the centre of mass follows the velocity.
void Newton_IntegrateFrame(float dt, const tVector3* velocity, const tVector3* angularVelocity, tVector3* position,
                           tMatrix3* orientation, const tVector3* centreOfMass);
void Newton_CorrectRemoteCar(Newton_tObject* object);  // 64 Hz, network-driven cars
void Newton_UpdateGroundContact(Newton_tObject* object);
// Puts a body that left the road back on its last good position and lifts one that sank more than
// its radius below the road. Called by the collision code.
void Newton_KeepAboveGround(Newton_tObject* object);
void Newton_ApplyDrag(Newton_tObject* object);
void Newton_ClampSpin(Newton_tObject* object);         // each component to -2.4 .. 2.4
float Newton_LowestClearance(const Newton_tObject* object);
float Newton_LateralOffset(const Newton_tObject* object);
float Newton_GroundHeight(const Newton_tObject* object);
void Newton_UpdateWorldPoints(Newton_tObject* object);  // axisUp and worldPoints
float Newton_KineticEnergy(const Newton_tObject* object);
