/*
 * Moves touching bodies apart and turns their approach speed into impulses, for one body in each
 * call of Collide_ObjectTask. That task settles rest and ground contact first, then the ceiling,
 * other bodies, world and track objects, and last the walls. Box overlaps go through
 * Collide_SeparateBoxes, which leaves a shared contact point and normal that
 * Collide_ResolveObjectPair then uses; planes, walls and road points end in
 * Collide_ContactImpulse. Both impulse solvers write the body's collision notice, which the
 * callers then relabel with the kind of thing hit. The pair list has to be emptied before each
 * pass, since each body is tested against those entered before it.
 */
#include "track/collide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "physics/newton.h"
#include "platform/sysabort.h"
#include "platform/transform.h"
#include "shell/debugtext.h"
#include "shell/force.h"
#include "shell/mathkrv.h"
#include "track/bworldsm.h"
#include "track/frd.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kInvTwoPi = 0.15915494f;
// Length of one pass in seconds. The box separation uses the same figure as its step length in
// world units.
constexpr float kPass = 1.0f / 32.0f;
// Caps the calls of Collide_SeparateBoxes for one pair. Each call makes at most 32 steps of 1/32,
// so a pair is driven at most 33 units apart in a pass and the loop ends even if the overlap
// stays.
constexpr int32_t kMaxSeparateCalls = 33;

// Both hook sets start out null, and each place that uses a hook tests it first, so an unset one
// merely leaves its step out.
tCollideHooks gHooks = {};
tCollideCarHooks gCarHooks = {};

// Bodies already met in this pass, not owned. A body is tested only against earlier entries, so a
// pair is handled once, during the task of the later body.
Newton_tObject* gPairList[kCollidePairListSize];
int32_t gPairCount = 0;
bool gPairOverflowLogged = false;

// Scratch of the box tests: valid between a Collide_SeparateBoxes that reported overlap and the
// pair response that follows it.
tVector3 gContactPoint = {0.0f, 0.0f, 0.0f};
// Points from the first body given to the separation towards the second, which is the reverse of
// what Collide_ResolveObjectPair expects.
tVector3 gContactNormal = {0.0f, 0.0f, 0.0f};

// ---- Vectors ----

tVector3 Add(const tVector3& a, const tVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
tVector3 Sub(const tVector3& a, const tVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
tVector3 Mul(const tVector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(const tVector3& a, const tVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
tVector3 Cross(const tVector3& a, const tVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const tVector3& a) { return std::sqrt(Dot(a, a)); }
// A zero (or not finite) vector stays as it is rather than turning into NaNs.
tVector3 Unit(const tVector3& a) {
  const float l = Length(a);
  return l > 0.0f && std::isfinite(l) ? Mul(a, 1.0f / l) : a;
}
// Row r of an orientation is body axis r in world space, so a dot product with it gives the
// body-space component.
tVector3 Row(const tMatrix3& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
// Body axes to world (rows are the body axes) and back.
tVector3 ToWorld(const tMatrix3& m, const tVector3& b) {
  return Add(Add(Mul(Row(m, 0), b.x), Mul(Row(m, 1), b.y)), Mul(Row(m, 2), b.z));
}
tVector3 ToBody(const tMatrix3& m, const tVector3& v) { return {Dot(v, Row(m, 0)), Dot(v, Row(m, 1)), Dot(v, Row(m, 2))}; }
float Component(const tVector3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

// Recomputes the world points from the pose. Code that changes a position without MoveBody has to
// call this, or the contact tests read stale points.
void UpdateWorldPoints(Newton_tObject* b) {
  TRANSFORM_rotatetranslate(kNewtonPoints, b->localPoints, &b->orientation, &b->position, b->worldPoints,
                            sizeof(tVector3));
}

// Moves the body and its world points (and the point given with them).
void MoveBody(Newton_tObject* b, const tVector3& by, tVector3* point = nullptr) {
  b->position = Add(b->position, by);
  // A shift leaves the orientation alone, so adding it to each point keeps them in step with the
  // position without a new rotation.
  for (tVector3& p : b->worldPoints) p = Add(p, by);
  if (point) *point = Add(*point, by);
}

// The stored spin is in turns a second, while the lever-arm cross products need radians. Solver
// results go back through kInvTwoPi before they are added to the body.
tVector3 SpinRadians(const Newton_tObject* b) { return Mul(b->angularVelocity, kTwoPi); }

// ---- Friction tables ----

struct Coefficients {
  float s, k;
};

// Static and kinetic coefficients by surface number, before the body's own scaling. Only the bits
// in kRoadSurfaceMask count, so callers may pass raw polygon flags.
Coefficients RoadRow(int32_t surface) {
  switch (surface & kRoadSurfaceMask) {
    case 2: case 3: case 5: case 6: case 13: case 25: case 27: case 28: case 29: return {0.8f, 0.7f};
    case 7: case 12: case 20: case 22: case 30: return {0.95f, 0.86f};
    case 8: case 9: case 15: case 26: return {0.1f, 0.08f};
    case 31: return {1.0f, 0.87f};
    default: return {1.0f, 0.9f};
  }
}

Coefficients WallRow(int32_t side) {
  switch (side) {
    case 1: case 5: return {0.8f, 0.7f};
    case 3: case 6: case 7: return {0.95f, 0.86f};
    default: return {1.0f, 0.9f};  // 2, 4, and 0 or anything above 7 as 4
  }
}

// Scales a table row by the body's friction and wetness. With friction 1 and wetness 1 the row
// 1.0/0.9 becomes 0.65/0.585, with wetness 2 it becomes 0.25/0.225, and other wetness values leave
// it dry.
Coefficients Scaled(const Newton_tObject* b, Coefficients c) {
  c.s *= b->friction;
  c.k *= b->friction;
  const float wet = b->wetness == 1 ? 0.65f : b->wetness == 2 ? 0.25f : 1.0f;
  return {c.s * wet, c.k * wet};
}

// ---- Shapes ----

constexpr uint8_t kBoxTriangles[12][3] = {{0, 4, 5}, {5, 1, 0}, {5, 6, 2}, {5, 2, 1}, {6, 7, 3}, {6, 3, 2},
                                          {7, 4, 0}, {7, 0, 3}, {0, 1, 2}, {0, 2, 3}, {5, 4, 7}, {5, 7, 6}};
// Points 0 to 3 form the base in two triangles, and point 12 is the apex shared by the four sides.
constexpr uint8_t kPyramidTriangles[6][3] = {{0, 1, 3}, {1, 2, 3}, {12, 1, 0}, {12, 2, 1}, {12, 3, 2}, {12, 0, 3}};
// Indices here run up to 21, so a body needs at least 22 points. The winding matters in all three
// tables: Collide_RestOnGround accepts a triangle only when it runs one way round in plan, which
// decides between an upper and a lower face that both cover the centre.
constexpr uint8_t kRoundTriangles[40][3] = {
    {18, 1, 13}, {1, 19, 13}, {19, 2, 13}, {2, 21, 13}, {21, 3, 13}, {3, 20, 13}, {20, 0, 13}, {0, 18, 13},
    {5, 14, 12}, {14, 4, 12}, {4, 16, 12}, {16, 7, 12}, {7, 17, 12}, {17, 6, 12}, {6, 15, 12}, {15, 5, 12},
    {4, 14, 8},  {14, 5, 8},  {5, 1, 8},   {1, 18, 8},  {18, 0, 8},  {0, 4, 8},
    {6, 17, 9},  {17, 7, 9},  {7, 3, 9},   {3, 21, 9},  {21, 2, 9},  {2, 6, 9},
    {5, 15, 11}, {15, 6, 11}, {6, 2, 11},  {2, 19, 11}, {19, 1, 11}, {1, 5, 11},
    {7, 16, 10}, {16, 4, 10}, {4, 0, 10},  {0, 20, 10}, {20, 3, 10}, {3, 7, 10}};

// ---- Held bodies (immovable flags and anchor energy) ----

void HeldPair(const Newton_tObject* a, const Newton_tObject* b, bool* aHeld, bool* bHeld) {
  // A body counts as held, so that only its partner moves, when it alone is immovable or when the
  // partner's kinetic energy is below its `held` value. With a->held at 500, a partner at 300
  // leaves a in place, while one at 500 moves it.
  bool ha = a->immovable && !b->immovable;
  bool hb = b->immovable && !a->immovable;
  if (b->kineticEnergy < a->held) ha = true;
  if (a->kineticEnergy < b->held) hb = true;
  // Two held bodies could never be parted, so in that case both are treated as free. The same
  // happens when both are immovable, as neither of the first two tests then holds.
  if (ha && hb) ha = hb = false;
  *aHeld = ha;
  *bHeld = hb;
}

// Turns the point into the box's own axes, where the test is a plain comparison with the half
// extents. The limits are inclusive, so a point exactly on a face counts as inside.
bool InsideBox(const Newton_tObject* box, const tVector3& p) {
  const tVector3 l = ToBody(box->orientation, Sub(p, box->position));
  return std::fabs(l.x) <= box->halfExtents.x && std::fabs(l.y) <= box->halfExtents.y &&
         std::fabs(l.z) <= box->halfExtents.z;
}

// Five fractions on three axes give 125 samples a box. With the six face centres that is 131
// points, or 262 for the two boxes of a pair.
constexpr float kSampleFractions[5] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};

// The contact normal for a sample point of `owner` found inside `hit` (one of a and b), from a
// towards b.
tVector3 PickContactNormal(const Newton_tObject* a, const Newton_tObject* b, const Newton_tObject* hit,
                           const Newton_tObject* owner, const tVector3& point) {
  const tVector3 l = ToBody(hit->orientation, Sub(point, hit->position));
  tVector3 axis[3];
  for (int k = 0; k < 3; ++k) {
    const float c = Component(l, k);
    // Signs each axis so that it runs from a towards b. In a's box that is outwards on the side
    // where the point lies; in b's box it is inwards from that side, hence the opposite sign.
    const float sign = hit == a ? (c >= 0.0f ? 1.0f : -1.0f) : (c > 0.0f ? -1.0f : 1.0f);
    axis[k] = Mul(Row(hit->orientation, k), sign);
  }
  const tVector3 rel = Sub(a->velocity, b->velocity);
  const float fastest = std::max({std::fabs(rel.x), std::fabs(rel.y), std::fabs(rel.z)});
  int pick;
  // A fast point can be deep inside the box by the time it is found, so above 15 the axis best
  // aligned with the owner's velocity is taken instead of the nearest face. At 15 a point covers
  // about 0.47 in one pass.
  if (fastest > 15.0f) {
    const float px = std::fabs(Dot(axis[0], owner->velocity)), py = std::fabs(Dot(axis[1], owner->velocity)),
                pz = std::fabs(Dot(axis[2], owner->velocity));
    // Ties go to the later axis, so an owner standing still, with all three projections zero, gets
    // axis 2.
    pick = px > py && px > pz ? 0 : py > pz ? 1 : 2;
  } else {
    const float dx = hit->halfExtents.x - std::fabs(l.x), dy = hit->halfExtents.y - std::fabs(l.y),
                dz = hit->halfExtents.z - std::fabs(l.z);
    // The smallest depth below a face wins: depths of 0.2, 0.5 and 0.3 choose axis 0.
    pick = dx < dy && dx < dz ? 0 : dy >= dz ? 2 : 1;
  }
  return Unit(axis[pick]);
}

// True when the two boxes lie clearly apart along one of the fifteen separating axes (the face
// normals of both and their cross products): then no point of one can lie in the other, and the
// 262 point tests each way are skipped. The margin keeps touching boxes for the point tests.
bool ClearlyApart(const Newton_tObject* a, const Newton_tObject* b) {
  constexpr float kMargin = 1e-3f;
  const float ea[3] = {a->halfExtents.x, a->halfExtents.y, a->halfExtents.z};
  const float eb[3] = {b->halfExtents.x, b->halfExtents.y, b->halfExtents.z};
  float R[3][3], AR[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      R[i][j] = Dot(Row(a->orientation, i), Row(b->orientation, j));
      // For nearly parallel edges the cross-product axis shrinks to almost nothing and both sides
      // of the test approach zero. The small addition keeps rounding from reporting a gap there; a
      // wrong false costs only the point tests, a wrong true would lose a contact.
      AR[i][j] = std::fabs(R[i][j]) + 1e-5f;
    }
  const tVector3 d = Sub(b->position, a->position);
  const float t[3] = {Dot(d, Row(a->orientation, 0)), Dot(d, Row(a->orientation, 1)), Dot(d, Row(a->orientation, 2))};
  // The face axes of a: the centre distance along each is compared with a's half extent plus b's
  // reach projected on that axis.
  for (int i = 0; i < 3; ++i)
    if (std::fabs(t[i]) > ea[i] + eb[0] * AR[i][0] + eb[1] * AR[i][1] + eb[2] * AR[i][2] + kMargin) return true;
  for (int j = 0; j < 3; ++j)
    if (std::fabs(t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j]) >
        eb[j] + ea[0] * AR[0][j] + ea[1] * AR[1][j] + ea[2] * AR[2][j] + kMargin)
      return true;
  // The nine edge-against-edge axes. They are not normalised, which does no harm, as the distance
  // and both reaches scale alike.
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      const float ra = ea[i1] * AR[i2][j] + ea[i2] * AR[i1][j];
      const float rb = eb[j1] * AR[i][j2] + eb[j2] * AR[i][j1];
      if (std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) > ra + rb + kMargin) return true;
    }
  }
  return false;
}

// One overlap test of the separation: the shared contact when a point of one box lies in the other.
bool FindOverlap(const Newton_tObject* a, const Newton_tObject* b) {
  if (ClearlyApart(a, b)) return false;
  // Points of b in a come first, then points of a in b. The first hit ends the search, so this
  // order decides which contact is reported when several points overlap.
  for (int pass = 0; pass < 2; ++pass) {
    const Newton_tObject* owner = pass == 0 ? b : a;
    const Newton_tObject* hit = pass == 0 ? a : b;
    // Face centres first: +x, +y, +z, -x, -y, -z.
    for (int f = 0; f < 6; ++f) {
      const int k = f % 3;
      const tVector3 axis = Mul(Row(owner->orientation, k), f < 3 ? 1.0f : -1.0f);
      const tVector3 centre = Add(owner->position, Mul(axis, Component(owner->halfExtents, k)));
      if (InsideBox(hit, centre)) {
        gContactPoint = centre;
        // The face direction runs out of its owner, so b's has to be reversed to point from a to
        // b, while a's already does.
        gContactNormal = Unit(pass == 0 ? Mul(axis, -1.0f) : axis);
        return true;
      }
    }
    for (float fx : kSampleFractions)
      for (float fy : kSampleFractions)
        for (float fz : kSampleFractions) {
          const tVector3 p = Add(owner->position, ToWorld(owner->orientation, {fx * owner->halfExtents.x,
                                                                               fy * owner->halfExtents.y,
                                                                               fz * owner->halfExtents.z}));
          if (InsideBox(hit, p)) {
            gContactPoint = p;
            gContactNormal = PickContactNormal(a, b, hit, owner, p);
            return true;
          }
        }
  }
  return false;
}

// Adds an impulse's response to a working state and to the totals (the normal part with the
// restitution).
void ApplyImpulse(const Newton_tObject* body, const tVector3& N, const tVector3& F, const tVector3& r,
                  const tVector3& r1, float e1, tVector3* v, tVector3* w, tVector3* dv, tVector3* dw) {
  // The working speeds take the plain response, so the solver's loop sees the approach die away,
  // while the totals take the bounce too. With restitution 0.5, e1 is 1.5: a normal response of 2
  // adds 2 to the working speed and 3 to the total.
  tVector3 dvN, dwN, dvF, dwF;
  Collide_ImpulseResponse(body, &N, &r, &r1, &dvN, &dwN);
  Collide_ImpulseResponse(body, &F, &r, &r1, &dvF, &dwF);
  *v = Add(*v, Add(dvN, dvF));
  *w = Add(*w, Add(dwN, dwF));
  *dv = Add(*dv, Add(dvF, Mul(dvN, e1)));
  *dw = Add(*dw, Add(dwF, Mul(dwN, e1)));
}

void FillContact(tContact* c, Newton_tObject* other, float size, const tVector3& N, const tVector3& F, int32_t state,
                 const tVector3& point, int32_t kind, int32_t detail, float mass) {
  c->other = other;
  c->strength = size;
  c->impulse = N;
  c->frictionImpulse = F;
  c->frictionState = state;
  c->point = point;
  c->kind = kind;
  c->detail = detail;
  c->effectiveMass = mass;
}

// The road plane under a world point: the polygon found from the body's road position, unless
// there is none or its plane lies more than half a metre from the point, when the body's stored
// road plane stands in.
float GroundUnder(const Newton_tObject* b, const tVector3& p, tVector3* normal) {
  const tVector3 storedNormal = Row(b->roadFrame, 1);
  // The lookup works on a copy, so probing a point does not change the body's own road position.
  tRoadPos pos = b->roadPos;
  if (BWorldSm_FindRoadPolygon(&p, &pos)) {
    tVector3 origin, n = storedNormal;
    BWorldSm_GetRoadNormal(&origin, &pos, &n);
    if (n.y != 0.0f) {
      const float h = MathKrv_GroundHeight(&n, &origin, &p);
      if (p.y - h >= -0.5f && p.y - h <= 0.5f) {
        *normal = n;
        return h;
      }
    }
  }
  *normal = storedNormal;
  // A stored plane standing upright has no height under the point, so the stored road point's own
  // height is returned instead.
  return storedNormal.y != 0.0f ? MathKrv_GroundHeight(&storedNormal, &b->roadPoint, &p) : b->roadPoint.y;
}

// Only cars can be left out, and without the hook none are.
bool CarLeftOut(const Newton_tObject* b) { return b->isCar && gCarHooks.leftOut && gCarHooks.leftOut(b); }

void PairTests(Newton_tObject* body) {
  if (gPairCount >= kCollidePairListSize) {
    // Only so many bodies fit; the rest of this pass skip each other, nothing else.
    if (!gPairOverflowLogged) {
      gPairOverflowLogged = true;
      char text[96];
      std::snprintf(text, sizeof text, "COLLIDE: more than %d bodies in a pass, the rest skip the pair tests\n",
                    kCollidePairListSize);
      gPhysicsDebugText(text);
    }
    return;
  }
  // The body is written now but counted only after the loop, so the loop runs over the earlier
  // bodies alone.
  gPairList[gPairCount] = body;
  for (int32_t i = 0; i < gPairCount; ++i) {
    Newton_tObject* other = gPairList[i];
    if (other == body) continue;
    const float R = body->radius + other->radius;
    const tVector3 d = Sub(body->position, other->position);
    // Cheap reject by axis distance against the summed radii. The negated comparisons also skip a
    // pair whose position is not a number.
    if (!(std::fabs(d.z) < R) || !(std::fabs(d.x) < R) || !(std::fabs(d.y) < R)) continue;
    bool overlapped = false;
    // Repeated until a call finds nothing to separate. An overlap test without a hit leaves the
    // shared contact alone, so afterwards it still holds the last overlap seen.
    for (int call = 0; call < kMaxSeparateCalls && Collide_SeparateBoxes(body, other); ++call) overlapped = true;
    if (overlapped) {
      // Reversed because the shared normal runs from `body` to `other`, and the resolver wants it
      // pointing at its first body.
      const tVector3 n = Unit(Mul(gContactNormal, -1.0f));
      const tVector3 point = gContactPoint;
      Collide_ResolveObjectPair(body, other, &point, &n);
    }
  }
  ++gPairCount;
}

}  // namespace

// The hooks are copied, so the caller's struct need not outlive the call. Null clears them all.
void Collide_SetHooks(const tCollideHooks* hooks) { gHooks = hooks ? *hooks : tCollideHooks{}; }
void Collide_SetCarHooks(const tCollideCarHooks* hooks) { gCarHooks = hooks ? *hooks : tCollideCarHooks{}; }

// To be called before each pass; otherwise bodies would be paired with pointers left from the
// previous one. It leaves the overflow message silenced, which Collide_Reset arms again.
void Collide_ClearPairList() { gPairCount = 0; }

void Collide_Reset() {
  gPairCount = 0;
  gPairOverflowLogged = false;
}

// ---- Impulses ----

void Collide_LeverArm(const Newton_tObject* body, const tVector3* point, tVector3* arm) {
  *arm = Sub(Sub(*point, body->position), ToWorld(body->orientation, body->centreOfMass));
}

// Splits impulse J at arm r into a change of velocity and of spin. Only the part of J pushing from
// the contact towards the centre of mass moves the body, along J: for J (0, 100, 0), r1 (0, -1, 0)
// and inverse mass 0.01 it gains 1 upwards, and with an r1.y of -0.5 only 0.5. An impulse pulling
// away from the centre gives no velocity at all.
void Collide_ImpulseResponse(const Newton_tObject* body, const tVector3* J, const tVector3* r, const tVector3* r1,
                             tVector3* dv, tVector3* dw) {
  const float a = Dot(*J, *r1);
  *dv = a < 0.0f ? Mul(Unit(*J), body->inverseMass * -a) : tVector3{0.0f, 0.0f, 0.0f};
  // The inverse inertia is held along the body axes, so the torque is turned into them, scaled and
  // turned back. The spin comes out in radians.
  tVector3 torque = ToBody(body->orientation, Cross(*r, *J));
  torque = {torque.x * body->inverseInertia.x, torque.y * body->inverseInertia.y, torque.z * body->inverseInertia.z};
  *dw = ToWorld(body->orientation, torque);
}

// Works on u, the contact's relative velocity times mass. Returns 0 when the contact is not
// closing or does not slip, 1 when it sticks and 2 when it slides. For a closing momentum of 10
// and coefficients 0.8 and 0.7, a slip of 6 is within 8 and is cancelled whole; a slip of 12 is
// not, and is opposed by 7.
int32_t Collide_FrictionImpulse(const tVector3* u, const tVector3* n, float staticFriction, float kineticFriction,
                                tVector3* impulse) {
  *impulse = {0.0f, 0.0f, 0.0f};
  const float un = Dot(*u, *n);
  const float b = -un;
  if (!(b > 0.0f)) return 0;
  const tVector3 t = Sub(*u, Mul(*n, un));
  const float L = Length(t);
  if (!(L > 0.0f)) return 0;
  if (L <= b * staticFriction) {
    *impulse = Mul(t, -1.0f);
    return 1;
  }
  *impulse = Mul(t, -b * kineticFriction / L);
  return 2;
}

// Applies the impulse of a fixed surface whose normal points at the body, in up to 32 growing
// fractions, recomputing the contact velocity after each. Returns 0 and leaves the body and its
// notice untouched when the point is not approaching; otherwise returns 1.
int32_t Collide_ContactImpulse(Newton_tObject* body, const tVector3* point, const tVector3* n, float staticFriction,
                               float kineticFriction) {
  const float m = body->mass;
  const float e1 = body->restitution + 1.0f;
  tVector3 r;
  Collide_LeverArm(body, point, &r);
  const tVector3 r1 = Unit(r);
  tVector3 v = body->velocity, w = SpinRadians(body);
  tVector3 dv = {0.0f, 0.0f, 0.0f}, dw = {0.0f, 0.0f, 0.0f};
  int i = 0;
  for (; i < 32; ++i) {
    const tVector3 u = Mul(Add(Cross(w, r), v), m);
    const float j = Dot(u, *n);
    // Ends as soon as the point stops approaching; the negated test also stops on a value that is
    // not a number.
    if (!(j < 0.0f)) break;
    tVector3 N = Mul(*n, -j), F;
    const int32_t state = Collide_FrictionImpulse(&u, n, staticFriction, kineticFriction, &F);
    // The notice records the full impulse at first touch, before any fraction is applied. Its kind
    // is the road's, so callers that hit something else overwrite kind and detail.
    if (i == 0) FillContact(&body->collisionNotice, nullptr, std::fabs(j), N, F, state, *point, kContactRoad,
                            body->surfaceKind, m);
    // The first round has fraction 0 and only fills the notice. The next ones apply 1/32, 2/32 and
    // so on of what approach is left, which lets spin and friction settle together.
    const float s = static_cast<float>(i) / 32.0f;
    ApplyImpulse(body, Mul(N, s), Mul(F, s), r, r1, e1, &v, &w, &dv, &dw);
  }
  if (i == 0) return 0;
  body->velocity = Add(body->velocity, dv);
  body->angularVelocity = Add(body->angularVelocity, Mul(dw, kInvTwoPi));
  return 1;
}

// Two-body form of Collide_ContactImpulse, with n pointing from b to a. Returns 0 with nothing
// changed when the bodies are not closing at the point, otherwise 1.
int32_t Collide_ResolveObjectPair(Newton_tObject* a, Newton_tObject* b, const tVector3* point, const tVector3* n) {
  const float e1 = (a->restitution + b->restitution) * 0.5f + 1.0f;
  bool aHeld, bHeld;
  HeldPair(a, b, &aHeld, &bHeld);
  // The mass that resists the contact: the free body's own when the other is held, else the
  // reduced mass. Masses of 1000 and 3000 give 750.
  const float L = bHeld ? a->mass : aHeld ? b->mass : a->mass * b->mass / (a->mass + b->mass);
  tVector3 ra, rb;
  Collide_LeverArm(a, point, &ra);
  Collide_LeverArm(b, point, &rb);
  const tVector3 ra1 = Unit(ra), rb1 = Unit(rb);
  tVector3 va = a->velocity, vb = b->velocity, wa = SpinRadians(a), wb = SpinRadians(b);
  tVector3 dva = {0.0f, 0.0f, 0.0f}, dwa = dva, dvb = dva, dwb = dva;
  int i = 0;
  for (; i < 32; ++i) {
    const tVector3 u = Mul(Sub(Add(Cross(wa, ra), va), Add(Cross(wb, rb), vb)), L);
    const float j = Dot(u, *n);
    if (!(j < 0.0f)) break;
    const tVector3 N = Mul(*n, -j);
    tVector3 F;
    const int32_t state = Collide_FrictionImpulse(&u, n, 0.8f, 0.7f, &F);
    if (i == 0) {
      FillContact(&a->collisionNotice, b, std::fabs(j), N, F, state, *point, kContactBody, 6, L);
      // b's notice carries the same contact with both impulses reversed.
      FillContact(&b->collisionNotice, a, std::fabs(j), Mul(N, -1.0f), Mul(F, -1.0f), state, *point, kContactBody, 6,
                  L);
    }
    const float s = static_cast<float>(i) / 32.0f;
    if (!aHeld) {
      ApplyImpulse(a, Mul(N, s), Mul(F, s), ra, ra1, e1, &va, &wa, &dva, &dwa);
      // Being hit while free clears the anchor energy, so from then on the body is no longer held
      // by it or taken as resting because of it.
      a->held = 0.0f;
    }
    if (!bHeld) {
      ApplyImpulse(b, Mul(N, -s), Mul(F, -s), rb, rb1, e1, &vb, &wb, &dvb, &dwb);
      b->held = 0.0f;
    }
  }
  if (i == 0) return 0;
  a->velocity = Add(a->velocity, dva);
  a->angularVelocity = Add(a->angularVelocity, Mul(dwa, kInvTwoPi));
  b->velocity = Add(b->velocity, dvb);
  b->angularVelocity = Add(b->angularVelocity, Mul(dwb, kInvTwoPi));
  return 1;
}

// Unit normal of a triangle, turned so that y is not negative, which makes the corner order
// irrelevant. Other edge pairs are tried when the first gives zero; coinciding corners still end
// in a zero vector, so callers cannot count on unit length.
tVector3* Collide_TriangleNormal(tVector3* normal, const tVector3* p0, const tVector3* p1, const tVector3* p2) {
  tVector3 n = Cross(Unit(Sub(*p0, *p1)), Unit(Sub(*p0, *p2)));
  if (Length(n) == 0.0f) n = Cross(Unit(Sub(*p0, *p1)), Unit(Sub(*p1, *p2)));
  if (Length(n) == 0.0f) n = Cross(Unit(Sub(*p1, *p2)), Unit(Sub(*p0, *p2)));
  n = Unit(n);
  if (n.y < 0.0f) n = Mul(n, -1.0f);
  *normal = n;
  return normal;
}

void Collide_ApplyBlast(Newton_tObject* body, float strength, const tVector3* point) {
  const tVector3 away = Sub(body->position, *point);
  const float D = Length(away);
  // A blast exactly at the body's position has no direction, so it throws the body straight up
  // without spin.
  if (D == 0.0f) {
    body->velocity.y += strength * body->inverseMass * 31.25f;
    return;
  }
  const tVector3 u = Mul(away, 1.0f / D);
  // The push acts where the bounding sphere faces the blast. The arm from there to the centre of
  // mass gives the spin.
  const tVector3 q = Sub(body->position, Mul(u, body->radius));
  const tVector3 J = Mul(u, strength);
  tVector3 r;
  Collide_LeverArm(body, &q, &r);
  const tVector3 r1 = Unit(r);
  tVector3 dv, dw;
  Collide_ImpulseResponse(body, &J, &r, &r1, &dv, &dw);
  body->velocity = Add(body->velocity, Mul(dv, 31.25f));
  body->angularVelocity = Add(body->angularVelocity, Mul(dw, 31.25f));
}

// ---- Boxes ----

void Collide_SharedContact(tVector3* point, tVector3* normal) {
  *point = gContactPoint;
  *normal = gContactNormal;
}

// Steps the bodies apart along the line of their centres until no sample point overlaps, for at
// most 32 steps. Returns 1 if it stepped, even when they still overlap, so callers repeat it until
// it returns 0. Velocities are not touched.
int32_t Collide_SeparateBoxes(Newton_tObject* a, Newton_tObject* b) {
  bool stepped = false;
  for (int rep = 0; rep < 32; ++rep) {
    const tVector3 d = Sub(b->position, a->position);
    if (!FindOverlap(a, b)) break;
    // With coinciding centres this is the zero vector and the steps move nothing; the limits on
    // steps and calls then end the search.
    const tVector3 u = Unit(d);
    bool aHeld, bHeld;
    HeldPair(a, b, &aHeld, &bHeld);
    if (aHeld) {
      b->position = Add(b->position, Mul(u, kPass));
    } else if (bHeld) {
      a->position = Sub(a->position, Mul(u, kPass));
    } else {
      const float total = a->mass + b->mass;
      // Each body moves by the other's share of the mass, so the heavier one moves less: with
      // masses 1000 and 3000, a takes 3/4 of the step and b 1/4.
      a->position = Sub(a->position, Mul(u, b->mass / total * kPass));
      b->position = Add(b->position, Mul(u, a->mass / total * kPass));
    }
    stepped = true;
  }
  if (!stepped) return 0;
  // The overlap test reads only pose and extents, so the world points can wait until the stepping
  // is over.
  UpdateWorldPoints(a);
  UpdateWorldPoints(b);
  return 1;
}

// ---- Road, planes and walls ----

void Collide_RoadFriction(const Newton_tObject* body, int32_t surface, float* staticFriction, float* kineticFriction) {
  const Coefficients c = Scaled(body, RoadRow(surface));
  *staticFriction = c.s;
  *kineticFriction = c.k;
}

void Collide_WallFriction(const Newton_tObject* body, int32_t sideKind, float* staticFriction, float* kineticFriction) {
  const Coefficients c = Scaled(body, WallRow(sideKind));
  *staticFriction = c.s;
  *kineticFriction = c.k;
}

// Triangles as indices into the body's points, with their count. Cars take the round table
// whatever their shape field says. An unknown shape aborts.
const uint8_t (*Collide_GetShapeTriangles(const Newton_tObject* body, int32_t* count))[3] {
  if (body->isCar) {
    *count = 40;
    return kRoundTriangles;
  }
  switch (body->shape) {
    case kShapeBox: case kShapeWedge: *count = 12; return kBoxTriangles;
    case kShapePyramid: *count = 6; return kPyramidTriangles;
    case kShapeCylinder: case kShapeBall: *count = 40; return kRoundTriangles;
    default: SYS_abort("Undefined Object Shape"); return nullptr;
  }
}

// Handles the road in two rounds: first every low point is lifted out of its polygon, then the
// points still touching get their impulses. Returns how many points received one.
int32_t Collide_GroundContacts(Newton_tObject* body) {
  const float vy = body->velocity.y;
  // The drop expected in one pass, zero when rising: a vertical speed of -6.4 gives 0.2.
  const float fall = std::max(0.0f, -vy / 32.0f);
  struct Touch {
    tVector3 offset, normal;
    const tVector3* corner0;
    int32_t surface;
  } touch[kNewtonPoints];
  int touching = 0;
  for (int k = 0; k < kNewtonPoints; ++k) {
    const tVector3 o = ToWorld(body->orientation, body->localPoints[k]);
    // Points above the body's origin are passed over.
    if (o.y > 0.0f) continue;
    const tVector3 p = Add(body->position, o);
    tRoadPos pos = body->roadPos;
    if (!BWorldSm_FindRoadPolygon(&p, &pos) || !pos.poly) continue;
    // The polygon stores its normal as integers with 32768 for 1.
    const tVector3 n = Unit({pos.poly->up[0] / 32768.0f, pos.poly->up[1] / 32768.0f, pos.poly->up[2] / 32768.0f});
    const float h = Dot(Sub(p, *pos.corner[0]), n);
    // Accepts a point that is about to reach the plane or has just gone through it. At a vertical
    // speed of -6.4 the height must lie from -1.2 up to just under 0.2, and the point must be on
    // the side of the body facing the road.
    if (!(h - vy / 32.0f >= -1.0f && h < fall && Dot(o, n) < 0.0f)) continue;
    // Lifting at once means the later points are measured from the corrected position, so one
    // penetration is not corrected twice.
    if (h < 0.0f) MoveBody(body, Mul(n, -h));
    // The offset is stored rather than the world point, because later lifts can still move the
    // body.
    touch[touching++] = {o, n, pos.corner[0], pos.poly->flags & kRoadSurfaceMask};
  }
  int32_t count = 0;
  for (int t = 0; t < touching; ++t) {
    const tVector3 p = Add(body->position, touch[t].offset);
    // Lifts made for other points may have raised this one clear of its plane, so it is measured
    // again. The 0.001 keeps a point that was set exactly on the plane.
    if (!(Dot(Sub(p, *touch[t].corner0), touch[t].normal) <= fall + 0.001f)) continue;
    const Coefficients c = Scaled(body, RoadRow(touch[t].surface));
    if (Collide_ContactImpulse(body, &p, &touch[t].normal, c.s, c.k)) {
      ++count;
      body->collisionNotice.kind = kContactRoad;
      // The solver noted the body's stored surface; this puts in the surface of the polygon the
      // point really touched.
      body->collisionNotice.detail = touch[t].surface;
    }
  }
  return count;
}

// Brakes sliding and turning of a body lying on a plane. When the load allows it both stop at
// once, otherwise both lose the same fraction. With a load of 10000, coefficients 1.0 and 0.9,
// mass 1000 and no spin, a slide of 0.5 needs 8000 and stops; a slide of 1 needs 16000 and loses
// 9000/16000 of its speed.
void Collide_SurfaceFriction(Newton_tObject* body, const tVector3* n, float staticFriction, float kineticFriction) {
  const float f = n->y * body->mass * kNewtonGravity;
  if (!(f > 0.0f)) return;
  // The double cross product gives the velocity along the plane, reversed, so adding t slows the
  // body.
  tVector3 t = Cross(Cross(body->velocity, *n), *n);
  const float L = Length(t);
  t = Unit(t);
  const float q = Dot(body->angularVelocity, *n) * kTwoPi;
  const float g = (std::fabs(16.0f * L) + std::fabs(16.0f * q)) * body->mass;
  // Nothing slides or turns, so there is nothing to brake and the division below would be by zero.
  if (!(g != 0.0f)) return;
  float k;
  if (staticFriction * f >= g) {
    body->collisionNotice.frictionState = 1;
    k = 1.0f;
  } else {
    body->collisionNotice.frictionState = 2;
    k = kineticFriction * f / g;
  }
  body->velocity = Add(body->velocity, Mul(t, L * k));
  body->angularVelocity = Add(body->angularVelocity, Mul(*n, k * q * -kInvTwoPi));
  body->collisionNotice.frictionImpulse = Mul(t, g);
}

// Returns 1 when the body lies at rest on the ground. It finds the shape's triangle under the
// centre, requires all three corners to be supported, then turns the body towards the ground's
// slope and brakes it. A body with anchor energy rests without any test, and cars are left to
// their hook.
int32_t Collide_RestOnGround(Newton_tObject* body) {
  if (body->held != 0.0f) return 1;
  if (body->isCar) return gHooks.carResting ? gHooks.carResting(body) : 0;
  int32_t count = 0;
  const uint8_t(*tri)[3] = Collide_GetShapeTriangles(body, &count);
  if (!tri) return 0;
  const tVector3 c = body->position;
  const uint8_t* found = nullptr;
  for (int32_t t = 0; t < count && !found; ++t) {
    const tVector3 &A = body->worldPoints[tri[t][0]], &B = body->worldPoints[tri[t][1]],
                   &C = body->worldPoints[tri[t][2]];
    // A collapsed edge yields 0 > 0 in the test below and could never reject the centre, so such
    // triangles are skipped.
    if (Length(Sub(A, B)) == 0.0f || Length(Sub(B, C)) == 0.0f || Length(Sub(C, A)) == 0.0f) continue;
    const tVector3* edge[3][2] = {{&A, &B}, {&B, &C}, {&C, &A}};
    bool inside = true;
    for (auto& e : edge) {
      const tVector3 &s = *e[0], &en = *e[1];
      // Sees the triangle from above and tests which side of the edge the centre is on. A triangle
      // wound the other way fails even when it covers the centre.
      if ((c.x - en.x) * (s.z - en.z) > (c.z - en.z) * (s.x - en.x)) inside = false;
    }
    if (inside) found = tri[t];
  }
  if (!found) return 0;

  tVector3 vertex[3], ground[3], normal[3];
  float clearance[3];
  float lowest = 0.0f;
  for (int k = 0; k < 3; ++k) {
    vertex[k] = body->worldPoints[found[k]];
    const float h = GroundUnder(body, vertex[k], &normal[k]);
    clearance[k] = vertex[k].y - h;
    ground[k] = {vertex[k].x, h, vertex[k].z};
    lowest = k == 0 ? clearance[k] : std::min(lowest, clearance[k]);
  }
  // Not even the lowest corner is near enough to the ground.
  if (!(lowest <= 0.1016f)) return 0;

  const tVector3 w = SpinRadians(body);
  int supports = 0;
  for (int k = 0; k < 3; ++k) {
    tVector3 r;
    Collide_LeverArm(body, &vertex[k], &r);
    const float vn = Dot(Add(Cross(w, r), body->velocity), normal[k]);
    // Estimates the corner's clearance one pass ahead. A corner at 0.11 with no speed along the
    // normal comes to about 0.1004, under the limit, and counts as support.
    if ((vn - 0.3065625f) / 32.0f + clearance[k] < 0.1016f) ++supports;
  }
  // Fewer than three supported corners mean that the body would still tip, so it stays moving.
  if (supports < 3) return 0;

  tVector3 A, G;
  Collide_TriangleNormal(&A, &vertex[0], &vertex[1], &vertex[2]);
  Collide_TriangleNormal(&G, &ground[0], &ground[1], &ground[2]);
  // The axis about which the body's face turns into the ground's; it is zero once they are
  // parallel. Only the x and z spin are blended with it, and the turn about the vertical is left
  // to the friction.
  const tVector3 h = Cross(A, G);
  body->angularVelocity.x = body->contactFactorA * body->angularVelocity.x + body->contactFactorB * h.x;
  body->angularVelocity.z = body->contactFactorA * body->angularVelocity.z + body->contactFactorB * h.z;
  if (lowest <= 0.0f) {
    MoveBody(body, Mul(G, -lowest));
    body->lowestClearance = 0.0f;
    const float into = Dot(body->velocity, G);
    // Takes away only the speed into the ground, so sliding along it and moving off it are kept.
    if (into < 0.0f) body->velocity = Sub(body->velocity, Mul(G, into));
  }
  const Coefficients co = Scaled(body, RoadRow(body->surfaceKind));
  Collide_SurfaceFriction(body, &G, co.s, co.k);
  return 1;
}

// Fills `points` with the world points for plane and wall tests and returns how many are valid;
// callers must not read past that. A resting body that is roughly level gets eight, any other its
// full set.
int32_t Collide_GetContactPoints(const Newton_tObject* body, tVector3 points[kNewtonPoints]) {
  if (body->movingTicks == 0 && std::fabs(body->axisUp.y) > 0.707f) {
    const tVector3* L = body->localPoints;
    // Each pair of corners, such as 4 and 0, becomes one point at their middle height, using the
    // outer x and z of the two: x values of -0.9 and -1.0 give -1.0.
    const tVector3 local[8] = {
        {std::min(L[4].x, L[0].x), (L[4].y + L[0].y) * 0.5f, std::max(L[4].z, L[0].z)},
        {std::max(L[5].x, L[1].x), (L[5].y + L[1].y) * 0.5f, std::max(L[5].z, L[1].z)},
        {std::max(L[6].x, L[2].x), (L[6].y + L[2].y) * 0.5f, std::min(L[6].z, L[2].z)},
        {std::min(L[7].x, L[3].x), (L[7].y + L[3].y) * 0.5f, std::min(L[7].z, L[3].z)},
        L[8], L[9], L[10], L[11]};
    TRANSFORM_rotatetranslate(8, local, &body->orientation, &body->position, points, sizeof(tVector3));
    return 8;
  }
  for (int k = 0; k < kNewtonPoints; ++k) points[k] = body->worldPoints[k];
  return kNewtonPoints;
}

namespace {
// Finds the point furthest through the plane, pushes the body out by that depth and applies one
// contact impulse there. With threshold 0.25 and distances 0.4, 0.1 and -0.05, the last is chosen
// and the body moves 0.05 along n. Returns 0 when no point qualifies or the chosen one is not
// approaching.
int32_t PlaneOrWall(Newton_tObject* body, const tVector3& n, const tVector3& planePoint, float threshold,
                    float staticFriction, float kineticFriction, const float* wallTop) {
  tVector3 points[kNewtonPoints];
  const int32_t count = Collide_GetContactPoints(body, points);
  float best = threshold;
  int deepest = -1;
  for (int k = 0; k < count; ++k) {
    // A point higher than the wall passes over it.
    if (wallTop && points[k].y > *wallTop) continue;
    const float d = Dot(Sub(points[k], planePoint), n);
    const float c = Dot(Sub(points[k], body->position), n);
    // The second test keeps only points on the side of the body facing the plane, so a far side
    // beyond it cannot be chosen.
    if (d < best && c < 0.0f) {
      deepest = k;
      best = d;
    }
  }
  if (deepest < 0) return 0;
  // A copy, so that it moves with the body and the impulse acts at the corrected place.
  tVector3 point = points[deepest];
  const float depth = Dot(Sub(point, planePoint), n);
  if (depth < 0.0f) MoveBody(body, Mul(n, -depth), &point);
  return Collide_ContactImpulse(body, &point, &n, staticFriction, kineticFriction);
}
}  // namespace

int32_t Collide_PlaneContact(Newton_tObject* body, const tVector3* n, const tVector3* planePoint, float threshold,
                             float staticFriction, float kineticFriction) {
  return PlaneOrWall(body, *n, *planePoint, threshold, staticFriction, kineticFriction, nullptr);
}

int32_t Collide_WallContact(Newton_tObject* body, const tVector3* n, const tVector3* planePoint, float threshold,
                            float staticFriction, float kineticFriction, float wallTop) {
  return PlaneOrWall(body, *n, *planePoint, threshold, staticFriction, kineticFriction, &wallTop);
}

// Corrects the position only; the velocity stays, and `point` moves along with the body.
int32_t Collide_PushOutOfPlane(Newton_tObject* body, const tVector3* n, const tVector3* planePoint, tVector3* point) {
  const float d = Dot(Sub(*point, *planePoint), *n);
  if (!(d < 0.0f)) return 0;
  MoveBody(body, Mul(*n, -d), point);
  return 1;
}

// Returns 0 only for a point found on ordinary road near the body's section. The first check has
// to stay first, as the later ones read the polygon.
int32_t Collide_NeedsWallTest(const Newton_tObject* body, const tRoadPos* lookup, int32_t found, const tVector3* point) {
  if (!found || !lookup->poly) return 1;
  if (lookup->offroad != 0) return 1;
  if (!BWorldSm_IsNearSection(body->roadPos.section, lookup->section)) return 1;
  const int32_t surface = lookup->poly->flags & kRoadSurfaceMask;
  if (surface == 0 || surface == 14) return 1;
  // A point still needs the test if it lies below all the polygon's corners; one corner that is
  // missing or not above it settles the matter.
  for (const tVector3* c : lookup->corner)
    if (!c || !(point->y < c->y)) return 0;
  return 1;
}

// Builds an upright plane from the walled edges of the reference polygon that lie between it and
// the point. The outputs are written only when it returns 1.
int32_t Collide_WallPlane(const tRoadPos* reference, const tRoadPos* lookup, const tVector3* point, tVector3* normal,
                          tVector3* planePoint, float* wallTop) {
  if (!reference->poly) return 0;
  const int32_t mask = BWorldSm_EdgesCrossed(point, reference, lookup);
  if (mask == 0) return 0;
  tVector3 sum = {0.0f, 0.0f, 0.0f};
  float top = 0.0f;
  int counted = 0;
  for (int k = 0; k < 4; ++k) {
    // Bit k of the mask is the edge from corner k to the next, and a height of 0 means that this
    // edge has no wall.
    const uint8_t height = reference->poly->wallHeight[k];
    if (!(mask & (1 << k)) || height == 0) continue;
    const tVector3 &c0 = *reference->corner[k], &c1 = *reference->corner[(k + 1) & 3];
    // The edge turned by a right angle in plan: from (0, 0, 0) to (10, 0, 0) it gives (0, 0, 1).
    // Normals of several crossed edges are averaged.
    sum = Add(sum, Unit({c0.z - c1.z, 0.0f, c1.x - c0.x}));
    switch (k) {
      case 0: top += reference->corner[0]->y + 0.5f * height; break;
      case 1: top += reference->corner[2]->y + 0.25f * height; break;
      case 2: top += reference->corner[3]->y + 0.25f * height; break;
      default: top += reference->corner[0]->y + 0.25f * height; break;
    }
    ++counted;
  }
  if (counted == 0) return 0;
  const tVector3 n = Unit(Mul(sum, 1.0f / static_cast<float>(counted)));
  // Opposite edges crossed together cancel out, leaving no direction to push in.
  if (Length(n) == 0.0f) return 0;
  // Chooses a corner lying on the crossed edges, and the shared one where two neighbours are
  // crossed: edges 0 and 1, mask 3, give corner 1.
  int corner;
  if (mask & 1) corner = mask & 2 ? 1 : 0;
  else if (mask & 4) corner = mask & 2 ? 2 : 3;
  else corner = mask & 2 ? 1 : 0;
  *normal = n;
  *planePoint = *reference->corner[corner];
  *wallTop = top / static_cast<float>(counted);
  return 1;
}

// Follows each contact point from its present place to where it will be one pass later, and looks
// for a wall crossed at either end, so that a fast body is met before it has gone through.
void Collide_Walls(Newton_tObject* body) {
  if (!(body->collisionFlags & kCollideWalls)) return;
  tVector3 now[kNewtonPoints];
  const int32_t count = Collide_GetContactPoints(body, now);
  // Copies for the pose ahead, so the body itself is not moved. Without the hook they stay equal
  // to the present pose.
  tVector3 position = body->position;
  tMatrix3 orientation = body->orientation;
  if (gHooks.predictPose)
    gHooks.predictPose(kPass, &body->velocity, &body->angularVelocity, &position, &orientation, &body->centreOfMass);
  for (int k = 0; k < count; ++k) {
    // The same point of the body at the pose one pass ahead.
    const tVector3 local = ToBody(body->orientation, Sub(now[k], body->position));
    const tVector3 P = now[k];
    const tVector3 Q = Add(position, ToWorld(orientation, local));
    tRoadPos atP = body->roadPos, atQ = body->roadPos;
    const int32_t foundP = BWorldSm_FindRoadPolygon(&P, &atP);
    const int32_t foundQ = BWorldSm_FindRoadPolygon(&Q, &atQ);
    // Both places lie on the same polygon, so no edge is crossed between them.
    if (foundP && foundQ && atP.poly == atQ.poly) continue;
    tVector3 n, planePoint;
    float top, D;
    if (Collide_NeedsWallTest(body, &atP, foundP, &P)) {
      if (!Collide_WallPlane(&body->roadPos, &atP, &P, &n, &planePoint, &top)) continue;
      D = std::hypot(P.x - planePoint.x, P.z - planePoint.z);
    } else if (Collide_NeedsWallTest(body, &atQ, foundQ, &Q)) {
      // The point's own polygon is the nearer reference; the body's is tried when that one gives
      // no wall.
      if (!Collide_WallPlane(&atP, &atQ, &Q, &n, &planePoint, &top) &&
          !Collide_WallPlane(&body->roadPos, &atQ, &Q, &n, &planePoint, &top))
        continue;
      D = std::hypot(Q.x - planePoint.x, Q.z - planePoint.z);
    } else {
      continue;
    }
    int32_t side = BWorldSm_GetSideKind(&planePoint, body->roadPos.slice);
    // Side kinds outside 1 to 7 are treated as 4, both for friction and in the notice.
    if (side <= 0 || side > 7) side = 4;
    const Coefficients c = Scaled(body, WallRow(side));
    // The plane is upright, so a point's distance from it is never more than its horizontal
    // distance D to the corner. D plus 0.5 therefore lets the point that found the wall count even
    // while it is still in front.
    if (Collide_WallContact(body, &n, &planePoint, D + 0.5f, c.s, c.k, top)) {
      body->collisionNotice.kind = kContactWall;
      body->collisionNotice.detail = side;
      if (body->isCar && gCarHooks.noticeWall) gCarHooks.noticeWall(body, &n);
    }
  }
}

void Collide_Ceiling(Newton_tObject* body) {
  if (body->cooldown != 0 || !body->covered) return;
  const float c = BWorldSm_GetCoverHeight(body->roadPos.slice);
  // The body's centre, not its top, has to pass the cover height before the ceiling acts.
  if (!(body->position.y > body->groundHeight + c)) return;
  // The ceiling is the road plane raised by the cover height and facing down.
  const tVector3 n = Mul(Row(body->roadFrame, 1), -1.0f);
  const tVector3 planePoint = Add(body->roadPoint, {0.0f, c, 0.0f});
  Collide_PlaneContact(body, &n, &planePoint, 0.0f, 0.25f, 0.25f);
  if (gHooks.clampSpin) gHooks.clampSpin(body);
}

void Collide_WorldObjects(Newton_tObject* body) {
  if (!gHooks.initShape) return;
  int32_t count = 0;
  tWorldAnimObject* objects = Track_AnimObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    const tWorldAnimObject& o = objects[i];
    if (!o.track || o.value == 0) continue;
    // The box centre is given in the object's own axes and has to be turned with it.
    const tVector3 centre = Add(o.position, ToWorld(o.orientation, o.centre));
    const float reach = body->radius + o.radius;
    const tVector3 d = Sub(centre, body->position);
    if (!(reach * reach >= Dot(d, d))) continue;
    // A box body that lasts only for this object, so the pair separation and response can be used
    // unchanged.
    Newton_tObject temporary;
    gHooks.initShape(&temporary, kCollideWorldObjectId, body->mass, o.halfSize.x, o.halfSize.y, o.halfSize.z,
                     kShapeBox, 0);
    temporary.orientation = o.orientation;
    MATRIX_transpose(&o.orientation, &temporary.inverseOrientation);
    temporary.position = centre;
    temporary.velocity = o.velocity;
    // Makes the response fall on the real body, unless that is immovable too, when HeldPair treats
    // both as free.
    temporary.immovable = 1;
    bool overlapped = false;
    for (int call = 0; call < kMaxSeparateCalls && Collide_SeparateBoxes(body, &temporary); ++call) overlapped = true;
    if (overlapped) {
      const tVector3 n = Unit(Mul(gContactNormal, -1.0f));
      const tVector3 point = gContactPoint;
      Collide_ResolveObjectPair(body, &temporary, &point, &n);
    }
    body->collisionNotice.other = nullptr;  // the temporary body is gone after this
  }
}

// Tests the body against one section's upright objects, first as cylinders and then in the body's
// own axes. The result of BWorldSm_HitTrackObject decides the response: 1 acts as a fixed
// obstacle, 2 only leaves a notice, and -1 is struck as a separate light body.
void Collide_TrackObjects(Newton_tObject* body, int32_t section) {
  const tFrdSection* s = Track_GetSection(section);
  if (!s) return;
  const int32_t count = s->record->trackObjectCount;
  for (int32_t i = 0; i < count; ++i) {
    if (s->trackObjects[i].kind == 0) continue;
    tVector3 p;
    float rr, hh;
    if (BWorldSm_GetTrackObject(section, i, &p, &rr, &hh) != 0) continue;
    const float hx = body->position.x - p.x, hz = body->position.z - p.z;
    if (!(std::hypot(hx, hz) < rr + body->radius) || !(body->lowestClearance < hh)) continue;
    // The height difference is dropped, since the cylinder test has already dealt with height.
    const tVector3 l = ToBody(body->orientation, {p.x - body->position.x, 0.0f, p.z - body->position.z});
    if (!(std::fabs(l.y) < rr + body->halfExtents.y) || !(std::fabs(l.x) < rr + body->halfExtents.x) ||
        !(std::fabs(l.z) < rr + body->halfExtents.z))
      continue;
    int32_t sid = 25;
    const int32_t rc = BWorldSm_HitTrackObject(body, i, &sid);
    // The cast relies on the Newton object standing at the start of its car record. The offsets
    // are passed with 65536 for 1, so an hx of 1.5 becomes -98304.
    if (body->isCar)
      Force_CollisionJolt(reinterpret_cast<Cars_tCar*>(body), rc, static_cast<int32_t>(std::lround(-hx * 65536.0f)),
                          static_cast<int32_t>(std::lround(-hz * 65536.0f)));
    const tVector3 at = {p.x, body->position.y, p.z};
    const tVector3 n = Unit({hx, 0.0f, hz});
    tContact& notice = body->collisionNotice;
    if (rc == 1) {
      // The plane touches the cylinder on the side nearest the body, so the threshold of 0 means
      // actual penetration.
      const tVector3 planePoint = Add(p, Mul(n, rr));
      Collide_PlaneContact(body, &n, &planePoint, 0.0f, 0.25f, 0.25f);
      // The notice is cleared at the start of the task, so a strength of 0 means there is no
      // contact to relabel.
      if (notice.strength != 0.0f) {
        notice.kind = kContactTrackObject;
        notice.detail = sid;
        notice.point = at;
      }
      if (body->isCar && gCarHooks.noticeFixedObject) gCarHooks.noticeFixedObject(body, p.x, p.y, p.z, rr);
    } else if (rc == 2) {
      if (body->horizontalSpeed > 2.0f)
        FillContact(&notice, nullptr, body->mass * 15.0f, {0.0f, 0.0f, 0.0f}, notice.frictionImpulse,
                    notice.frictionState, at, kContactTrackObject, sid, notice.effectiveMass);
    } else if (rc == -1 && gHooks.initShape) {
      Newton_tObject temporary;
      gHooks.initShape(&temporary, kCollideTrackObjectId, 25.0f, rr, 3.0f, rr, kShapeBox, 2);
      temporary.position = p;
      // With the two centres in line vertically there is no direction to push in, so the hit is
      // left out.
      if (Length(n) > 0.0f && Collide_ResolveObjectPair(body, &temporary, &at, &n) == 1) {
        notice.other = nullptr;
        notice.kind = kContactTrackObject;
        notice.detail = sid;
        // Replaces the solver's figure with one that grows with speed: at 20 and mass 1000 it is
        // about 7983.
        notice.strength = (body->horizontalSpeed * 0.14913242f + 5.0f) * body->mass;
      }
    }
  }
}

// ---- The task ----

void Collide_ObjectTask(Newton_tObject* body) {
  if (!body) return;
  // Cleared before the tests, so that what it holds afterwards belongs to this pass.
  body->collisionNotice = tContact{};
  UpdateWorldPoints(body);
  // Counts down for inactive bodies too.
  if (body->cooldown > 0) --body->cooldown;
  if (!body->active) return;

  // Rest bookkeeping: the airborne counter is 0 while the body rests and counts passes since.
  if (body->movingTicks == 0 && !Collide_RestOnGround(body)) body->movingTicks = 1;
  // This high above the ground the body cannot be resting, whatever the rest test said.
  if (body->lowestClearance >= 0.6f) {
    if (body->movingTicks == 0) body->movingTicks = 1;
  } else if (body->movingTicks != 0 && Collide_GroundContacts(body) != 0) {
    body->lowestClearance = 0.0f;
    if (body->isCar && body->axisUp.y > 0.9722222f && gHooks.carTouchDown) gHooks.carTouchDown(body);
    // Tested again after the impulses. A body that has just lost its rest can regain it here;
    // otherwise its counter goes from 1 to 2 below.
    if (Collide_RestOnGround(body) == 1) body->movingTicks = 0;
  }
  // Saturates rather than wrapping round to 0, which would read as at rest.
  if (body->movingTicks != 0 && body->movingTicks < INT16_MAX) ++body->movingTicks;

  if (!body->isStatic) Collide_Ceiling(body);

  // A body skipped here is not entered in the pair list either, so later bodies do not collide
  // with it in this pass.
  if (body->cooldown == 0 && !CarLeftOut(body)) {
    PairTests(body);
    Collide_WorldObjects(body);
    if (body->collisionFlags & kCollideTrackObjects) {
      const int32_t section = body->roadPos.section;
      Collide_TrackObjects(body, section);
      if (const tFrdSection* s = Track_GetSection(section)) {
        const int32_t last = Track_SectionCount() - 1;
        for (int32_t k = 0; k < kFrdNeighbours; ++k) {
          const int32_t neighbour = s->record->neighbour[k];
          // An object near a section's border can reach a body in the next one, so the neighbours
          // are searched too. Numbers outside the track's sections are skipped.
          if (neighbour >= 0 && neighbour <= last) Collide_TrackObjects(body, neighbour);
        }
      }
    }
  }
  Collide_Walls(body);
  if (gHooks.keepOnRoad) gHooks.keepOnRoad(body);
}
