/*
 * Simulates rigid bodies on the road, cars at 64 steps a second and other objects at 32. A body
 * gets its mass, inertia and contact points from a simple shape, is placed on a track slice, and
 * is then stepped: one stage finds the road under it and changes its velocity by gravity and drag,
 * another turns velocity into position and orientation. Angular velocity is in turns per second,
 * not radians. The inverse orientation and the world points are derived from the pose and go stale
 * when it changes, so code that moves a body must refresh them before they are read.
 */
#include "physics/newton.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cars/cars.h"
#include "netplay/tqnlog.h"
#include "physics/psimcar.h"
#include "shell/debugtext.h"
#include "shell/quatern.h"
#include "platform/transform.h"
#include "shell/sim.h"
#include "shell/gmesetup.h"
#include "shell/mathkrv.h"
#include "shell/replay.h"

namespace {

constexpr float kPi = 3.14159265f;
// The lowest clearance of a body none of whose points has road under it.
constexpr float kNoClearance = 32000.0f;

struct Material {
  float restitution, friction;
};

// Materials outside 1 to 6 share entry 0, so an odd number in the data cannot read past the table.
Material MaterialOf(int32_t material) {
  static constexpr Material kTable[7] = {{0.1f, 0.45f}, {0.15f, 0.35f}, {0.2f, 0.5f}, {0.05f, 0.1f},
                                         {0.35f, 1.0f}, {0.05f, 0.7f},  {0.25f, 0.5f}};
  return material >= 1 && material <= 6 ? kTable[material] : kTable[0];
}

// The range test relies on the box having the lowest shape number and the ball the highest.
bool KnownShape(int32_t shape) { return shape >= kShapeBox && shape <= kShapeBall; }

// Rows are a frame's axes in world space: 0 to the side, 1 up, 2 forward.
tVector3 Row(const tMatrix3& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

void SetRow(tMatrix3& m, int r, const tVector3& v) {
  m.m[r][0] = v.x;
  m.m[r][1] = v.y;
  m.m[r][2] = v.z;
}

tVector3 Scaled(const tVector3& v, float k) { return {v.x * k, v.y * k, v.z * k}; }

tVector3 Negated(const tVector3& v) { return {-v.x, -v.y, -v.z}; }

// The height of the road under a point, through the given record; false where no road polygon
// (or only one too steep to stand on) lies under it.
bool RoadHeightAt(const tVector3* point, tRoadPos* record, float* height) {
  // The search may rewrite the record, so callers that only probe a point pass a copy of the
  // body's own.
  if (!BWorldSm_FindRoadPolygon(point, record)) return false;
  tVector3 planePoint, normal = {0.0f, 1.0f, 0.0f};
  BWorldSm_GetRoadNormal(&planePoint, record, &normal);
  // For a unit normal, 0.1 means a face tilted about 84 degrees. The negated comparison refuses
  // NaN as well.
  if (!(normal.y > 0.1f)) return false;
  *height = MathKrv_GroundHeight(&normal, &planePoint, point);
  return true;
}

void RefreshPose(Newton_tObject* o) {
  MATRIX_transpose(&o->orientation, &o->inverseOrientation);
  Newton_UpdateWorldPoints(o);
}

// Integration shared by the 64 Hz car and 32 Hz object steps. Each body is re-orthonormalised
// once in 256 of its steps, on the tick its id selects.
void Integrate(Newton_tObject* o, float dt, bool cleanTick) {
  if (!o->active) return;
  // A car driven over the network stands still during a replay. Outside one it is eased towards
  // its owner's state while the hook reports holding, and otherwise integrates like the rest.
  if (o->isCar) {
    Cars_tCar* car = Cars_FromBody(o);
    if (car->carFlags & kCarNetworkDriven) {
      if (Replay_IsPlaying()) return;
      if (PSimCar_DriverHooks().isHolding(car)) {
        Newton_CorrectRemoteCar(o);
        return;
      }
    }
  }
  Newton_IntegrateFrame(dt, &o->velocity, &o->angularVelocity, &o->position, &o->orientation, &o->centreOfMass);
  // Many small rotations let the axes drift from unit length and right angles. Cleaning comes
  // before the refresh because the inverse is just a transpose, which is right only for an
  // orthonormal matrix.
  if (cleanTick) Quatern_Orthonormalize(&o->orientation, 10);
  RefreshPose(o);
}

}  // namespace

// Takes half extents along x, y and z. Points 0 to 3 are the bottom corners, 4 to 7 the top ones
// in the same order, 8 to 13 the face centres and 14 to 21 edge middles. Newton_ApplyDrag relies
// on the face centres staying at 8 to 13. An unknown shape returns -1 and leaves the array
// untouched.
int32_t Newton_BuildContactPoints(int32_t shape, float a, float b, float c, tVector3 p[kNewtonPoints]) {
  if (!KnownShape(shape)) return -1;
  p[0] = {-a, -b, c};
  p[1] = {a, -b, c};
  p[2] = {a, -b, -c};
  p[3] = {-a, -b, -c};
  switch (shape) {
    case kShapePyramid:  // the top shrinks to its centre
      p[4] = p[5] = p[6] = p[7] = {0.0f, b, 0.0f};
      break;
    case kShapeWedge:  // the top shrinks to a ridge along the longer of x and z
      // Equal a and c put the ridge along z. Newton_InitObjectShape makes the same test for the
      // inertia, and the two must agree.
      if (a > c) {
        p[4] = {-a, b, 0.0f};
        p[5] = p[6] = {a, b, 0.0f};
        p[7] = {-a, b, 0.0f};
      } else {
        p[4] = p[5] = {0.0f, b, c};
        p[6] = p[7] = {0.0f, b, -c};
      }
      break;
    default:
      p[4] = {-a, b, c};
      p[5] = {a, b, c};
      p[6] = {a, b, -c};
      p[7] = {-a, b, -c};
  }
  auto average4 = [p](int i, int j, int k, int l) {
    return tVector3{(p[i].x + p[j].x + p[k].x + p[l].x) * 0.25f, (p[i].y + p[j].y + p[k].y + p[l].y) * 0.25f,
                    (p[i].z + p[j].z + p[k].z + p[l].z) * 0.25f};
  };
  auto average2 = [p](int i, int j) {
    return tVector3{(p[i].x + p[j].x) * 0.5f, (p[i].y + p[j].y) * 0.5f, (p[i].z + p[j].z) * 0.5f};
  };
  // Face centres: front, back, left, right, top, bottom; then the top and bottom edges' middles.
  p[8] = average4(0, 1, 5, 4);
  p[9] = average4(2, 3, 7, 6);
  p[10] = average4(0, 3, 7, 4);
  p[11] = average4(1, 2, 6, 5);
  p[12] = average4(4, 5, 6, 7);
  p[13] = average4(0, 1, 2, 3);
  static constexpr int kEdges[8][2] = {{4, 5}, {5, 6}, {4, 7}, {6, 7}, {0, 1}, {1, 2}, {0, 3}, {2, 3}};
  for (int e = 0; e < 8; ++e) p[14 + e] = average2(kEdges[e][0], kEdges[e][1]);
  // Round shapes pull their corners in.
  if (shape == kShapeCylinder) {
    for (int i = 0; i < 8; ++i) p[i] = {p[i].x * 0.707f, p[i].y, p[i].z * 0.707f};
  } else if (shape == kShapeBall) {
    for (int i = 0; i < 8; ++i) p[i] = Scaled(p[i], 0.707f);
    for (int i = 14; i < 22; ++i) p[i].y *= 0.707f;
  }
  return 0;
}

// Clears the whole body first, so a reused one loses its position, motion and road record. Id,
// shape and material are stored before the shape test; on -1 nothing else has been filled in.
int32_t Newton_InitObjectShape(Newton_tObject* o, int32_t id, float mass, float a, float b, float c, int32_t shape,
                               int32_t material) {
  *o = Newton_tObject{};
  o->id = id;
  o->shape = shape;
  o->material = material;
  if (!KnownShape(shape)) {
    // Shapes come from track and car data: a bad one fails this body, not the game.
    NetLogLine("Undefined Object Shape ", shape, " (object ", id, ")");
    return -1;
  }
  // A ball has a single radius, the largest of the three half extents.
  if (shape == kShapeBall) a = b = c = std::max(std::max(a, b), c);
  o->halfExtents = {a, b, c};
  // Half the diagonal of the surrounding box, so for a ball it is 1.73 times the ball's own
  // radius. Half extents 1, 0.5 and 2 give about 2.29.
  o->radius = VEC3_length(&o->halfExtents);
  o->acceleration = {0.0f, -kNewtonGravity, 0.0f};
  // A mass of zero means unspecified and becomes 1000, which also keeps the inverse finite.
  o->mass = mass == 0.0f ? 1000.0f : mass;
  o->inverseMass = 1.0f / o->mass;

  const float m = o->mass;
  // Squares of the full extents, as the solid box formula wants. Mass 1200 with half extents 1,
  // 0.5 and 2 gives boxX = 1200 * (16 + 1) / 12 = 1700.
  const float a2 = (2.0f * a) * (2.0f * a), b2 = (2.0f * b) * (2.0f * b), c2 = (2.0f * c) * (2.0f * c);
  const float boxX = m * (c2 + b2) / 12.0f, boxY = m * (c2 + a2) / 12.0f, boxZ = m * (b2 + a2) / 12.0f;
  const float slopeX = m * (16.0f * c * c + 32.0f * b * b) * 0.0125f;
  const float slopeZ = m * (16.0f * a * a + 32.0f * b * b) * 0.0125f;
  const float box = 8.0f * a * b * c;
  switch (shape) {
    case kShapeBox:
      o->inertia = {boxX, boxY, boxZ};
      o->volume = box;
      o->dragArea = {1.0f, 1.0f, 1.0f};
      break;
    case kShapePyramid:
      o->inertia = {slopeX, m * (c2 + a2) * 0.05f, slopeZ};
      o->volume = box * 0.25f;
      o->dragArea = {0.5f, 1.0f, 0.5f};
      break;
    case kShapeWedge:
      if (a > c) {
        o->inertia = {boxX, boxY, slopeZ};
        o->dragArea = {1.0f, 1.0f, 0.5f};
      } else {
        o->inertia = {slopeX, boxY, boxZ};
        o->dragArea = {0.5f, 1.0f, 1.0f};
      }
      o->volume = box * 0.5f;
      break;
    case kShapeCylinder:
      o->inertia = {boxX, m * (a * a + c * c) / 2.0f, boxZ};
      o->volume = kPi * (a * a + c * c) * (2.0f * b);
      o->dragArea = {1.0f, 0.707f, 1.0f};
      break;
    case kShapeBall: {
      const float i = 0.4f * m * a * a;
      o->inertia = {i, i, i};
      o->volume = 4.18879f * a * a * a;
      o->dragArea = {0.707f, 0.707f, 0.707f};
      break;
    }
  }
  o->dragCoefficient = material == 6 ? 0.37f : 0.31f;
  // Needs half extents above zero: a flat shape has no volume to divide by.
  o->density = m / o->volume;
  Newton_BuildContactPoints(shape, a, b, c, o->localPoints);
  // With the identity orientation and no placement yet, the local points stand in until the first
  // Newton_UpdateWorldPoints.
  std::copy(o->localPoints, o->localPoints + kNewtonPoints, o->worldPoints);
  o->contactFactorA = 0.875f;
  o->contactFactorB = 0.3333f;
  o->inverseInertia = {1.0f / o->inertia.x, 1.0f / o->inertia.y, 1.0f / o->inertia.z};
  const Material mat = MaterialOf(material);
  o->restitution = mat.restitution;
  o->friction = mat.friction;

  o->orientation = o->inverseOrientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  o->axisUp = {0.0f, 1.0f, 0.0f};
  o->surfaceFlags = o->surfaceKind = 1;
  o->active = 1;
  return 0;
}

// Stops a body and forgets its contact history while keeping its shape, mass, position and road
// record. The world points are not rebuilt here, so after turning the body they stay old until the
// next contact update.
void Newton_ResetObject(Newton_tObject* o) {
  o->velocity = o->angularVelocity = {0.0f, 0.0f, 0.0f};
  // The orientation stays as the caller left it, often just turned; an inverse left from before
  // would turn every force of the next step the old way.
  MATRIX_transpose(&o->orientation, &o->inverseOrientation);
  o->axisUp = {0.0f, 1.0f, 0.0f};
  o->movingTicks = 0;
  o->lowestClearance = 0.0f;
  o->sliceOffset = 0.0f;
  o->collisionNotice = tContact{};
  o->resyncTicks = 0;
  o->auxWord = 0;
  o->surfaceFlags = o->surfaceKind = 1;
  o->active = 1;
  o->auxFlag = 0;
}

// Reads roadFrame, which must be set first. Sideways wins over reversed. Both turns change the
// side and forward axes together, so the result remains a rotation and never a mirror image. A
// sideways body with a positive lateral offset faces against the side axis, back towards the
// centre line.
void Newton_OrientToSlice(Newton_tObject* o, int32_t reversed, int32_t sideways, float lateral) {
  const tVector3 side = Row(o->roadFrame, 0), up = Row(o->roadFrame, 1), forward = Row(o->roadFrame, 2);
  tMatrix3 m = o->roadFrame;
  if (sideways) {
    SetRow(m, 0, lateral >= 0.0f ? forward : Negated(forward));
    SetRow(m, 2, lateral >= 0.0f ? Negated(side) : side);
  } else if (reversed) {
    SetRow(m, 0, Negated(side));
    SetRow(m, 2, Negated(forward));
  }
  SetRow(m, 1, up);
  o->orientation = m;
  MATRIX_transpose(&o->orientation, &o->inverseOrientation);
}

// Returns 0 with the body untouched when the slice does not exist. Otherwise the point is taken as
// side, up and forward offsets from the slice, or as a world position if the flags say so.
int32_t Newton_PlaceOnSlice(Newton_tObject* o, int32_t sliceIndex, const tVector3* point, int32_t flags) {
  const tTrackSlice* slice = Track_GetSlice(sliceIndex);
  if (!slice) return 0;
  BWorldSm_InitRoadPos(sliceIndex, &o->roadPos);
  tMatrix3 frame;
  SetRow(frame, 0, slice->right);
  SetRow(frame, 1, slice->up);
  SetRow(frame, 2, slice->forward);
  Quatern_NormalizeRows(&frame, &o->roadFrame);
  o->slice = sliceIndex;

  tVector3 local = *point;
  // Projecting the difference on the three axes turns a world point into slice offsets: 3 units
  // along the side axis from the slice gives local.x = 3.
  if (flags & kPlaceWorldPoint) {
    tVector3 d;
    VEC3_sub(point, &slice->position, &d);
    const tVector3 r0 = Row(o->roadFrame, 0), r1 = Row(o->roadFrame, 1), r2 = Row(o->roadFrame, 2);
    local = {VEC3_dot(&d, &r0), VEC3_dot(&d, &r1), VEC3_dot(&d, &r2)};
  }
  o->sliceOffset = local.x;
  // Even when the position is kept, the offset still sets sliceOffset and decides which way a
  // sideways body faces.
  if (!(flags & kPlaceKeepPosition)) {
    tVector3 offset;
    VEC3_mulmatrix(&local, &o->roadFrame, &offset);
    VEC3_add(&slice->position, &offset, &o->position);
  }
  // Must precede the contact update, which moves a body without road under it back to
  // lastGoodPosition; an old value would send it to its previous place.
  o->lastGoodPosition = o->position;
  if (flags & kPlaceKeepOrientation)
    MATRIX_transpose(&o->orientation, &o->inverseOrientation);
  else
    Newton_OrientToSlice(o, flags & kPlaceReversed, flags & kPlaceSideways, local.x);

  // Also rebuilds the world points that the loop below probes.
  Newton_UpdateGroundContact(o);
  // Written after the contact update, which stores a groundHeight of its own.
  o->groundHeight = slice->position.y;
  o->axisUp = {0.0f, 1.0f, 0.0f};
  // Down (or up) until the lowest point that has road under it touches the road.
  bool any = false;
  float lowest = 0.0f;
  for (const tVector3& p : o->worldPoints) {
    tRoadPos record = o->roadPos;
    float height;
    if (!RoadHeightAt(&p, &record, &height)) continue;
    const float above = p.y - height;
    if (!any || above < lowest) lowest = above;
    any = true;
  }
  // With the lowest point 0.3 above the road the body drops 0.3; at -0.1 it rises 0.1. Without
  // road under any point it stays where it is.
  if (any) o->position.y -= lowest;
  o->lowestClearance = 0.0f;
  o->surfaceFlags = o->roadPos.poly ? o->roadPos.poly->flags : 0;
  o->surfaceKind = o->surfaceFlags & kRoadSurfaceMask;
  // The body has just moved vertically, so the points probed above are out of date.
  Newton_UpdateWorldPoints(o);
  return 1;
}

// axisUp is the road's normal seen in the body's own axes: (0, 1, 0) when the body stands square
// on the road, with y below zero when it is upside down.
void Newton_UpdateWorldPoints(Newton_tObject* o) {
  const tVector3 normal = Row(o->roadFrame, 1);
  const tVector3 r0 = Row(o->orientation, 0), r1 = Row(o->orientation, 1), r2 = Row(o->orientation, 2);
  o->axisUp = {VEC3_dot(&r0, &normal), VEC3_dot(&r1, &normal), VEC3_dot(&r2, &normal)};
  TRANSFORM_rotatetranslate(kNewtonPoints, o->localPoints, &o->orientation, &o->position, o->worldPoints,
                            sizeof(tVector3));
}

void Newton_UpdateGroundContact(Newton_tObject* o) {
  if (!o->active) return;
  if (BWorldSm_FindRoadPolygon(&o->position, &o->roadPos)) {
    o->lastGoodPosition = o->position;
  } else {
    // Off the road, the body returns to the last spot that had some, and the search is repeated so
    // that the record matches the position for the calls below.
    o->position = o->lastGoodPosition;
    BWorldSm_FindRoadPolygon(&o->position, &o->roadPos);
  }
  BWorldSm_GetRoadFrame(&o->roadPoint, &o->roadPos, &o->roadFrame);
  o->covered = BWorldSm_IsUnderCover(&o->position, o->roadPos.slice, &o->roadPos);
  o->wetness = GmeSetup_Get32(kRsRain) != 0 && !o->covered ? 1 : 0;
  o->surfaceFlags = o->roadPos.poly ? o->roadPos.poly->flags : 0;
  o->surfaceKind = o->surfaceFlags & kRoadSurfaceMask;
  // Has to follow the new road frame and any change of position, and come before
  // Newton_LowestClearance, which probes these points.
  Newton_UpdateWorldPoints(o);
  if (const tTrackSlice* slice = Track_GetSlice(o->roadPos.slice)) {
    tVector3 d;
    VEC3_sub(&o->position, &slice->position, &d);
    o->sliceOffset = VEC3_dot(&d, &slice->right);
  }
  o->horizontalSpeed = std::sqrt(o->velocity.x * o->velocity.x + o->velocity.z * o->velocity.z);
  o->groundHeight = Newton_GroundHeight(o);
  o->lowestClearance = Newton_LowestClearance(o);
}

// Uses the road point and frame from the last contact update, so it is only as fresh as they are.
// Too steep a normal gives kNewtonNoGround.
float Newton_GroundHeight(const Newton_tObject* o) {
  const tVector3 normal = Row(o->roadFrame, 1);
  if (normal.y <= 0.1f) return kNewtonNoGround;
  return MathKrv_GroundHeight(&normal, &o->roadPoint, &o->position);
}

// Negative when a point is below the road. Each probe starts from a copy of the record, so the
// body's own stays on the polygon under its position.
float Newton_LowestClearance(const Newton_tObject* o) {
  float lowest = kNoClearance;
  for (const tVector3& p : o->worldPoints) {
    tRoadPos record = o->roadPos;
    float height;
    if (RoadHeightAt(&p, &record, &height)) lowest = std::min(lowest, p.y - height);
  }
  return lowest;
}

// Measured along the side axis of the road frame under the body, while sliceOffset uses the
// slice's own right axis, so the two can differ.
float Newton_LateralOffset(const Newton_tObject* o) {
  const tTrackSlice* slice = Track_GetSlice(o->roadPos.slice);
  if (!slice) return 0.0f;
  tVector3 d;
  VEC3_sub(&o->position, &slice->position, &d);
  const tVector3 lateral = Row(o->roadFrame, 0);
  return VEC3_dot(&d, &lateral);
}

float Newton_KineticEnergy(const Newton_tObject* o) {
  // Turns per second to radians per second: 0.5 turns gives about 3.14. The length of the inertia
  // vector then serves as one moment for all axes.
  const float spin = 2.0f * kPi * VEC3_length(&o->angularVelocity);
  return 0.5f * VEC3_length(&o->inertia) * (spin * spin) + 0.5f * o->mass * VEC3_dot(&o->velocity, &o->velocity);
}

// Limits each axis by itself to 2.4 turns per second, about 15 radians. The pointer walks x, y and
// z as an array, so they must stay adjacent floats.
void Newton_ClampSpin(Newton_tObject* o) {
  float* w = &o->angularVelocity.x;
  for (int i = 0; i < 3; ++i) w[i] = std::clamp(w[i], -2.4f, 2.4f);
}

void Newton_ApplyDrag(Newton_tObject* o) {
  if (o->movingTicks == 0) return;
  // Element [1][1] is the height of the body's up axis; 0.707 is a tilt of 45 degrees. Beyond that
  // a car gets drag here like other bodies.
  if (o->isCar && o->orientation.m[1][1] >= 0.707f) return;  // an upright car: its own aerodynamics
  const float speed = VEC3_length(&o->velocity);
  if (speed == 0.0f) return;  // no direction to drag along
  const tVector3 d = Scaled(o->velocity, 1.0f / speed);
  const float a = o->halfExtents.x, b = o->halfExtents.y, c = o->halfExtents.z;
  const tVector3 r0 = Row(o->orientation, 0), r1 = Row(o->orientation, 1), r2 = Row(o->orientation, 2);
  // The area shown to the wind: each full face, such as 2b by 2c, is weighted by how squarely the
  // motion meets it. Moving straight along one axis leaves just that face's term.
  const float area = 4.0f * b * c * o->dragArea.x * std::fabs(VEC3_dot(&d, &r0)) +
                     4.0f * c * a * o->dragArea.y * std::fabs(VEC3_dot(&d, &r1)) +
                     4.0f * a * b * o->dragArea.z * std::fabs(VEC3_dot(&d, &r2));
  // Velocity times speed makes the force grow with the square of speed, against the motion: twice
  // as fast gives four times the force.
  const tVector3 force = Scaled(o->velocity, -(area * o->dragCoefficient * 0.6125f) * speed);
  tVector3 linear = {0.0f, 0.0f, 0.0f}, angular = {0.0f, 0.0f, 0.0f};
  // Drag acts on the faces turned into the wind.
  for (int p = 8; p <= 13; ++p) {
    tVector3 r;
    VEC3_sub(&o->worldPoints[p], &o->position, &r);
    // Face centres behind the body's middle, or exactly beside it, are skipped. Each one ahead
    // adds a response to the force at its own lever arm, which is how drag can turn the body.
    if (!(VEC3_dot(&r, &o->velocity) > 0.0f)) continue;
    tVector3 n, l, w;
    VEC3_normalize(&r, &n);
    Collide_ImpulseResponse(o, &force, &r, &n, &l, &w);
    VEC3_add(&linear, &l, &linear);
    VEC3_add(&angular, &w, &angular);
  }
  const tVector3 dv = Scaled(linear, 1.0f / 32.0f), dw = Scaled(angular, 0.004973592f);  // rad/s^2 over 1/32 s, in turns
  VEC3_add(&o->velocity, &dv, &o->velocity);
  VEC3_add(&o->angularVelocity, &dw, &o->angularVelocity);
}

// Changes velocities only, apart from the contact update; the integrate functions move the body. A
// car in a replay still gets its contact and energy refreshed, but neither gravity nor drag.
void Newton_StepObject(Newton_tObject* o) {
  const bool frozen = o->isCar && Replay_IsPlaying();
  Newton_UpdateGroundContact(o);
  if (!frozen && o->active && !o->isStatic) {
    o->acceleration = {0.0f, -kNewtonGravity, 0.0f};
    if (o->movingTicks == 0) {
      // At rest: gravity from the road frame's columns (straight down for an orthonormal frame).
      const auto& f = o->roadFrame.m;
      float dots[3];
      for (int k = 0; k < 3; ++k) dots[k] = f[0][1] * f[0][k] + f[1][1] * f[1][k] + f[2][1] * f[2][k];
      o->acceleration = {-kNewtonGravity * dots[0], -kNewtonGravity * dots[1], -kNewtonGravity * dots[2]};
    }
    if (o->held != 0.0f) {
      // Cleared on each step, so gravity cannot build up speed while the body is held.
      o->velocity = o->angularVelocity = {0.0f, 0.0f, 0.0f};
    } else {
      const tVector3 dv = Scaled(o->acceleration, 1.0f / 32.0f);
      VEC3_add(&o->velocity, &dv, &o->velocity);
    }
  }
  if (!frozen) Newton_ApplyDrag(o);
  o->kineticEnergy = Newton_KineticEnergy(o);
}

// Turns the body about its centre of mass rather than its origin. The centre's offset is taken
// before and after the rotation, and the difference is added to the position, so the centre itself
// travels by velocity times dt. With the centre at the origin both offsets are zero.
void Newton_IntegrateFrame(float dt, const tVector3* velocity, const tVector3* angularVelocity, tVector3* position,
                           tMatrix3* orientation, const tVector3* centreOfMass) {
  tVector3 before, after;
  VEC3_mulmatrix(centreOfMass, orientation, &before);
  MathKrv_EulerMatrix(orientation, angularVelocity->x * dt, angularVelocity->y * dt, angularVelocity->z * dt,
                      orientation);
  VEC3_mulmatrix(centreOfMass, orientation, &after);
  position->x += velocity->x * dt + before.x - after.x;
  position->y += velocity->y * dt + before.y - after.y;
  position->z += velocity->z * dt + before.z - after.z;
}

void Newton_IntegrateCar(Newton_tObject* o) {
  // The race's own tick, not the clock's: the clock's count starts where the loading left it, and
  // a car cleaned on another tick would drive another race from the same start.
  const uint32_t id = static_cast<uint32_t>(o->id < 0 ? -int64_t(o->id) : o->id);
  // Id 3 is cleaned on race ticks 3, 259 and 515, which spreads the work over the cars. A negative
  // id counts by its magnitude.
  Integrate(o, 1.0f / 64.0f, (static_cast<uint32_t>(gRaceTicks) & 0xFF) == id);
}

// Id 10 is cleaned on race tick 20 or 21 and next on 532 or 533, 256 object steps later.
void Newton_IntegrateObject(Newton_tObject* o) {
  // Knock-over objects carry id -2, which the halved tick's low byte never equals. The race's own
  // tick, as for the cars: the clock's count starts where the loading left it.
  Integrate(o, 1.0f / 32.0f, static_cast<int32_t>((static_cast<uint32_t>(gRaceTicks) >> 1) & 0xFF) == o->id);
}

void Newton_CorrectRemoteCar(Newton_tObject* o) {
  if (!o->active) return;
  if (o->isCar) {
    const Cars_tCar* car = Cars_FromBody(o);
    tVector3& v = o->velocity;
    tVector3& w = o->angularVelocity;
    // Closes 1/64 of the gap per step, so about 37 percent of it remains after 64 steps.
    w.x += (car->netAngularVelocity.x - w.x) / 64.0f;
    w.y += (car->netAngularVelocity.y - w.y) / 64.0f;
    w.z += (car->netAngularVelocity.z - w.z) / 64.0f;
    Quatern_SlerpMatrix(&o->orientation, &car->netOrientation, 0.06f, &o->orientation);
    Quatern_Orthonormalize(&o->orientation, 10);

    // Where the owner's car is now, extrapolated from its last state.
    const float age = static_cast<float>(gSimTickSerial - car->netStateTick) / 64.0f;
    // A state 16 ticks old with a speed of 40 is carried on by 10 units.
    const tVector3 target = {car->netPosition.x + car->netVelocity.x * age, car->netPosition.y + car->netVelocity.y * age,
                             car->netPosition.z + car->netVelocity.z * age};
    tVector3 e;
    VEC3_sub(&target, &o->position, &e);
    tVector3& cv = o->correctionVelocity;
    // Pulls towards the target in proportion to the error, up to a limit. Horizontally the limit
    // of 10 is reached at about 30 units of error, vertically the limit of 3 at 0.1875.
    cv = {std::clamp(0.33f * e.x, -10.0f, 10.0f), std::clamp(16.0f * e.y, -3.0f, 3.0f),
          std::clamp(0.33f * e.z, -10.0f, 10.0f)};

    const float horizontalError = std::sqrt(e.x * e.x + e.z * e.z);
    // Close to the target, the owner's velocity replaces the local one axis by axis. Height also
    // needs the horizontal error to be small, since the road may be at another height elsewhere.
    if (std::fabs(e.x) < 1.25f) v.x = car->netVelocity.x;
    if (std::fabs(e.z) < 1.25f) v.z = car->netVelocity.z;
    if (horizontalError < 1.25f && std::fabs(e.y) < 0.125f) v.y = car->netVelocity.y;
    // Raised only from zero, so a value already set is not overwritten.
    if (horizontalError > 10.0f && o->resyncTicks == 0) o->resyncTicks = 2;

    v.y = v.y + cv.y / 64.0f - 0.0613125f;
    // A vertical speed pointing away from the target is replaced by the error itself: -0.02 with
    // an error of 0.05 becomes 0.05.
    if ((v.y >= 0.0f) != (e.y >= 0.0f)) v.y = e.y;

    const float sx = v.x + cv.x, sz = v.z + cv.z;
    // From a combined speed of 250 upwards, a correction is accepted on an axis only where it
    // slows the car, so the pull cannot add speed without limit.
    if (std::sqrt(sx * sx + sz * sz) < 250.0f) {
      v.x = sx;
      v.z = sz;
    } else {
      if (std::fabs(sx) < std::fabs(v.x)) v.x = sx;
      if (std::fabs(sz) < std::fabs(v.z)) v.z = sz;
    }
    v = {std::clamp(v.x, -245.0f, 245.0f), std::clamp(v.y, -245.0f, 245.0f), std::clamp(v.z, -245.0f, 245.0f)};
    const tVector3 step = Scaled(v, 1.0f / 64.0f);
    VEC3_add(&o->position, &step, &o->position);
  }
  RefreshPose(o);
}

// Handles two cases in turn: no usable road under the body, then a body sunk too deep. It changes
// the position without rebuilding the world points, which wait for the next refresh.
void Newton_KeepAboveGround(Newton_tObject* o) {
  if (o->isStatic) return;
  const bool found = BWorldSm_FindRoadPolygon(&o->position, &o->roadPos) != 0;
  // The polygon is read only after a successful search. Surfaces 0 and 14 count as off the road
  // even though a polygon was found.
  const int32_t surface = found ? o->roadPos.poly->flags & kRoadSurfaceMask : 0;
  if (!found || surface == 0 || surface == 14) {
    // Driven off the road: noticed once, and put back where the road was.
    tContact& notice = o->collisionNotice;
    // A strength of zero means no notice is waiting; an earlier one is kept. Mass 1000 at speed 20
    // gives strength 10000 and an impulse of that size against the motion.
    if (notice.strength == 0.0f) {
      notice.strength = 0.5f * o->mass * VEC3_length(&o->velocity);
      notice.impulse = Scaled(o->velocity, -0.5f * o->mass);
      notice.point = o->position;
      notice.other = nullptr;
      notice.kind = 2;
      notice.detail = 1;
    }
    // Comes after the notice, which records the position and velocity of leaving the road.
    // Vertical speed is kept.
    o->position = o->lastGoodPosition;
    o->velocity.x = o->velocity.z = 0.0f;
    BWorldSm_FindRoadPolygon(&o->position, &o->roadPos);
    if (o->isCar && (Cars_FromBody(o)->carFlags & kCarNetworkDriven))
      PSimCar_DriverHooks().takeNetState(Cars_FromBody(o));
  }
  tVector3 planePoint, normal = {0.0f, 1.0f, 0.0f};
  BWorldSm_GetRoadNormal(&planePoint, &o->roadPos, &normal);
  if (!(normal.y > 0.1f)) return;
  const float h = MathKrv_GroundHeight(&normal, &planePoint, &o->position);
  // Acts only when the position is more than a full radius under the road. With radius 2.3 and the
  // road at 10, a body at 7.5 is lifted to 12.3.
  if (o->position.y - h < -o->radius) {
    o->position.y = h + o->radius;
    o->velocity.y *= 0.95f;
    char text[64];
    std::snprintf(text, sizeof text, "OBJECT %d BELLOW GROUND, PUSHING UP>>>\n", o->id);
    gPhysicsDebugText(text);
  }
}
