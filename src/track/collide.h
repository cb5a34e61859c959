// Collision services of the track world that the physics calls: the contact record every body
// keeps, and the response of a body to a force at a point. The collision tests themselves come
// with the object collision.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Newton_tObject;

// A body's last unreported contact. The collision code clears it at the start of the body's
// collision pass; the cars, the computer drivers and the knock-over sounds read it after the pass.
struct tContact {
  Newton_tObject* other;   // the other body; null for the road, a wall or a track object
  float strength;          // size of the first normal impulse; 0 = no contact this pass
  tVector3 impulse;        // the first normal impulse
  tVector3 frictionImpulse;
  int32_t frictionState;   // 0 none, 1 sticking, 2 sliding
  tVector3 point;          // world
  int32_t kind;            // 2 road (also a body put back on the road), 3 wall, 4 another body, 5 track object
  int32_t detail;          // road: the surface (1 when the road keeping put the body back); wall: the side kind; ...
  float effectiveMass;
};

// The accelerations a force at lever arm r (from the centre of mass) gives a body: linear =
// (force / |force|) x inverse mass x (-force . n) when -force . n > 0, else zero; angular = the
// torque r x force turned into body axes, scaled by the inverse inertia about each axis and turned
// back into world axes (radians per second squared).
void Collide_ForceAtPoint(const Newton_tObject* object, const tVector3* force, const tVector3* r, const tVector3* n,
                          tVector3* linear, tVector3* angular);
