// The per-car race record. It begins with the car's rigid body, so that the physics and the
// collision code, which see bodies, reach a car's own fields from a body whose isCar is set.
// Only the fields the rigid-body physics reads are here so far; the car modules add theirs.
#pragma once
#include <cstdint>
#include <type_traits>

#include "physics/newton.h"

constexpr uint32_t kCarNetworkDriven = 0x200;  // carFlags: driven over the network

struct Cars_tCar {
  Newton_tObject body;
  int32_t carIndex;   // index of the car's driver controller
  uint32_t carFlags;
  // The last state received for a network-driven car, valid at network tick netStateTick.
  int32_t netStateTick;
  tVector3 netPosition;
  tMatrix3 netOrientation;
  tVector3 netVelocity;
  tVector3 netAngularVelocity;
};
static_assert(std::is_standard_layout_v<Cars_tCar>, "the body must stay at the record's start");

// The car whose record begins with this body; only for a body whose isCar is set.
inline Cars_tCar* Cars_FromBody(Newton_tObject* body) { return reinterpret_cast<Cars_tCar*>(body); }
inline const Cars_tCar* Cars_FromBody(const Newton_tObject* body) { return reinterpret_cast<const Cars_tCar*>(body); }
