/*
 * Turns a car's speed, attitude and surroundings into drag, downforce and changes of wheel load.
 * Density is read from a table by altitude and corrected for temperature; drag multiplies it by a
 * yaw factor and the slipstream factor. Drag and downforce keep their results in the car record
 * and add to the wheel loads, so the loads must already hold the car's weight when they run. The
 * air step works on the body's velocity directly and calls the downforce itself.
 */
#include "physics/psimaero.h"

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "physics/psimbrke.h"
#include "physics/psimpart.h"
#include "shell/gmesetup.h"

namespace {

// kg/m^3, 500 m apart from altitude 0 of the lookup.
constexpr float kDensity[13] = {1.347f,   1.2849f, 1.225f,   1.1673f,  1.1117f, 1.0581f, 1.0066f,
                                0.95695f, 0.90925f, 0.8634f, 0.81935f, 0.77704f, 0.73643f};
constexpr float kSpoilerSpeed = 8.9406f;  // 20 mph: below it the spoilers do nothing
constexpr float kCos15 = 0.9659258f;       // headings closer than 15 degrees share the air

// The road height under the car may be kNewtonNoGround, so each caller has to bound what it makes
// of the sum.
float Altitude(const Cars_tCar* car) {
  return static_cast<float>(static_cast<int32_t>(GmeSetup_Get32(kRsAltitude))) + car->body.groundHeight;
}
float AirKelvin() { return PSimBrake_AmbientTemp() + 273.15f; }

tVector3 Row(const tMatrix3& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
tVector3 Add(const tVector3& a, const tVector3& b, float s) { return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s}; }

// Clamped after each addition, since a road can't pull a wheel down. What is cut off is lost, so
// the order of additions matters.
void AddLoad(tSimWheel& w, float delta) { w.load = std::max(w.load + delta, 0.0f); }

bool NetworkDriven(const Cars_tCar* car) { return (car->carFlags & kCarNetworkDriven) != 0; }

// The wake behind `ahead`: an apex three half lengths in front of its centre and a pyramid opening
// backwards over its section, stored in its record for whoever tests against it.
void BuildWake(Cars_tCar* ahead) {
  const Newton_tObject& b = ahead->body;
  const tVector3 right = Row(b.orientation, 0);
  const tVector3 up = Row(b.orientation, 1);
  const tVector3 forward = Row(b.orientation, 2);
  const float hw = b.halfExtents.x, hh = b.halfExtents.y, hl = b.halfExtents.z;
  // The corners below are offsets from this apex: 3 - 4 = -1 half lengths from the centre, so the
  // pyramid has the car's own section at its tail and twice that width 4 half lengths further
  // back.
  ahead->wakeApex = Add(b.position, forward, 3.0f * hl);
  const float sides[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
  tVector3 corner[4];
  for (int k = 0; k < 4; ++k) {
    const tVector3 r = Add(Add({0, 0, 0}, right, sides[k][0] * hw), up, sides[k][1] * hh);
    corner[k] = Add(r, forward, -4.0f * hl);
  }
  // Each plane passes through the apex and two neighbouring corners. The normals keep their
  // length, as the slipstream test reads only the sign of a dot product.
  for (int k = 0; k < 4; ++k) VEC3_cross(&corner[k], &corner[(k + 1) & 3], &ahead->wakePlanes[k]);
}

}  // namespace

// 0.01 turns are 3.6 degrees and give about 0.30; the limit is met near 6 degrees.
float PSimAero_RakeLift(float rake) { return std::clamp(rake * 360.0f * 0.0833f, -0.5f, 0.5f); }

float PSimAero_AirDensity(const Cars_tCar* car) {
  // An altitude off the table (a car over no ground reads -32000 m) takes the table's end.
  float h = Altitude(car);
  h = h >= 0.0f ? std::min(h, 6000.0f) : 0.0f;
  // The index stops at 11 so that i + 1 stays in the table: 6000 m gives i = 11 with a fraction of
  // 1, the last entry. At 750 m, i is 1 and the density halfway between 1.2849 and 1.225, about
  // 1.255.
  const int i = std::min(static_cast<int>(std::floor(h * 0.002f)), 11);
  const float d = kDensity[i] + (kDensity[i + 1] - kDensity[i]) * (h - static_cast<float>(i) * 500.0f) * 0.002f;
  return d * (288.15f / AirKelvin());
}

float PSimAero_DensityFactor(const Cars_tCar* car) {
  // The altitude goes in unbounded, so the clamp contains a car over no ground: -32000 m at 288.15
  // K gives about 1.069, cut to 1.05.
  return std::clamp(1.25f - (Altitude(car) * 0.000002173f + AirKelvin() * 0.00087f), 0.95f, 1.05f);
}

// The first car in list order that is near enough and heads the same way decides the result; later
// ones aren't looked at. Its wake is rebuilt here before the nose is tested against it.
float PSimAero_Slipstream(Cars_tCar* car) {
  const Newton_tObject& b = car->body;
  const float l = b.halfExtents.z;
  const float range = 6.0f * l;
  const tVector3 forward = Row(b.orientation, 2);
  const tVector3 nose = Add(b.position, forward, l);
  for (int k = 0; k < gRaceCars.count; ++k) {
    Cars_tCar* other = gRaceCars.cars[k];
    if (!other || other == car) continue;
    const float dx = other->body.position.x - b.position.x, dz = other->body.position.z - b.position.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    const tVector3 otherForward = Row(other->body.orientation, 2);
    const float c = VEC3_dot(&forward, &otherForward);
    // Written as negations so that a NaN distance or cosine skips the car.
    if (!(d <= range) || !(c >= kCos15)) continue;
    BuildWake(other);
    tVector3 rel;
    VEC3_sub(&nose, &other->wakeApex, &rel);
    bool inside = true;
    for (const tVector3& n : other->wakePlanes) inside = inside && VEC3_dot(&rel, &n) >= 0.0f;
    // With parallel headings this is 0.25 * (d + range) / range: 0.25 at no distance, 0.5 at full
    // range. At 15 degrees apart both figures double, so the gain fades to 1.0 at the far limit.
    if (inside) return ((1.0340742f - c) * (d + range) * 0.25f) / (range * 0.034074187f);
    if (!(d > 0.0f)) return 1.25f;  // right on top of it: the most disturbed air
    return std::clamp((l / d) * 0.25f + 1.0f, 1.0f, 1.25f);
  }
  return 1.0f;
}

void PSimAero_Drag(Cars_tCar* car) {
  const tCarParams* p = car->params;
  float cd = p->cd;
  if (p->chassisFlag19 && car->lightMode != 0) cd += 0.02f;
  const float chassis = car->status.slotDamage[kSlotChassis];
  if (chassis != 0.0f) cd *= 1.0f + chassis * 0.5f;

  const float y = std::fabs(car->slipAngle * 180.0f);
  float yaw;
  // Whatever the body shape, the cap is reached at y = 40.
  if (p->bodyShape == 6) yaw = std::min(1.0f + y * 0.003f, 1.12f);
  else if (p->bodyShape < 4) yaw = std::min(1.0f + y * 0.0125f, 1.5f);
  else yaw = std::min(1.0f + y * 0.006f, 1.24f);

  const float v = std::fabs(car->speed);
  const float rho = PSimAero_AirDensity(car);
  const float area = car->consts.frontalArea;
  // A network-driven car's motion comes from its owner: it feels no drag of its own here.
  const float D = NetworkDriven(car) ? 0.0f : v * v * rho * area * yaw * cd * 0.5f * PSimAero_Slipstream(car);
  car->dragForce = car->localVel.z >= 0.0f ? -D : D;
  car->dragPitch = (p->cgHeight * 0.9090909f + MATH_sin(car->bodyPitch) * p->wheelbase) * D;

  if (car->body.movingTicks != 0) return;
  // Half of the pitch moment goes to each side; the front wheels lose load and the rear ones gain
  // it.
  const float s = car->dragPitch * 0.5f;
  AddLoad(car->wheel[0], -s / car->consts.cgToFront);
  AddLoad(car->wheel[1], -s / car->consts.cgToFront);
  AddLoad(car->wheel[2], s / car->consts.cgToRear);
  AddLoad(car->wheel[3], s / car->consts.cgToRear);
  bool allDown = true;
  for (const tSimWheel& w : car->wheel) allDown = allDown && w.onGround;
  if (!allDown) return;
  // The last 0.25 is one wheel's share; a positive coefficient takes load off.
  const float lift = (car->consts.rakeLift + p->chassisVal20) * v * v * rho * area * -0.5f * 0.25f;
  for (tSimWheel& w : car->wheel) AddLoad(w, lift);
}

float PSimAero_RearCoefficient(const Cars_tCar* car) {
  float c = car->params->downforceRear;
  if (car->speed >= kSpoilerSpeed) c += car->params->rearSpoilerDownforce;
  return c;
}

void PSimAero_Downforce(Cars_tCar* car) {
  const tCarParams* p = car->params;
  const float* damage = car->status.slotDamage;
  car->downforce = 0.0f;
  float cF = p->downforceFront;
  if (car->speed >= kSpoilerSpeed) cF += p->chinSpoilerDownforce;
  float cR = PSimAero_RearCoefficient(car);
  // A damaged spoiler loses its effect toward nothing, whichever way it pushes.
  cF *= 1.0f - damage[kSlotChinSpoiler];
  cR *= 1.0f - damage[kSlotRearSpoiler];
  const float u = std::fabs(car->localVel.z) * 4.905f;
  car->downforceFront = u * cF;
  car->downforceRear = u * cR;
  // Damaged springs weaken only what reaches the wheels; the stored downforce figures stay whole.
  const float front = (1.0f - damage[kSlotFrontSprings]) * car->downforceFront;
  const float rear = (1.0f - damage[kSlotRearSprings]) * car->downforceRear;
  AddLoad(car->wheel[0], front);
  AddLoad(car->wheel[1], front);
  AddLoad(car->wheel[3], rear);
  AddLoad(car->wheel[2], rear);
  car->downforce = car->downforceFront + car->downforceRear;
}

void PSimAero_AirStep(Cars_tCar* car) {
  Newton_tObject& b = car->body;
  if (!b.active) return;
  const tVector3 right = Row(b.orientation, 0);
  const tVector3 up = Row(b.orientation, 1);
  const tVector3 forward = Row(b.orientation, 2);
  if (!(car->carFlags & kCarTraffic) && b.axisUp.y > 0.75f && b.horizontalSpeed > 10.0f) {
    PSimAero_Downforce(car);
    b.velocity = Add(b.velocity, up, -(car->downforce * b.inverseMass) * 0.03125f);
  }
  if (b.movingTicks == 0) return;
  // Quadratic drag over one 1/32 s tick, weighted by how far each body axis points along the world
  // axis. At 20 m/s straight along the right axis it takes 400 * 0.004 / 32 = 0.05 m/s.
  const auto drag = [](float v, float r, float u, float f) {
    const float sign = v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f;
    return sign * v * v * (std::fabs(r) * 0.004f + std::fabs(u) * 0.006f + std::fabs(f) * 0.002f) * 0.03125f;
  };
  b.velocity.x -= drag(b.velocity.x, right.x, up.x, forward.x);
  b.velocity.z -= drag(b.velocity.z, right.z, up.z, forward.z);
}
