// The engine dyno model: preparation, the engine cycle simulation and the post-processing.
#include "physics/dyno.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics/partvalues.h"
#include "physics/psimpart.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDeg = kPi / 180.0f;


// Cylinder-head flow-bench data: 8 lifts (inches) and the port flow (cfm) at each, at a test
// pressure of 25 for both ports.
struct HeadProfile {
  float exhaustLift[8], exhaustFlow[8], intakeLift[8], intakeFlow[8];
};
#define LIFTS {0.2f, 0.3f, 0.4f, 0.5f, 0.55f, 0.6f, 0.65f, 0.71f}
// Dyno_HeadFlowProfile picks a row by a 1-based id. Lifts must rise along a row, because
// Coefficient interpolates between neighbours and divides by their difference.
const HeadProfile kProfiles[13] = {
    {LIFTS, {87, 104, 111, 116, 117, 117, 118, 118}, LIFTS, {119, 157, 190, 196, 199, 199, 202, 202}},
    {LIFTS, {101, 133, 153, 164, 164, 164, 171, 171}, LIFTS, {130, 177, 217, 239, 242, 242, 242, 242}},
    {LIFTS, {101, 133, 153, 164, 164, 164, 171, 171}, LIFTS, {130, 177, 217, 239, 242, 242, 242, 242}},
    {LIFTS, {92, 110, 118, 123, 124, 124, 125, 125}, LIFTS, {126, 166, 201, 207, 211, 211, 214, 214}},
    {LIFTS, {101, 133, 153, 164, 164, 164, 171, 171}, LIFTS, {130, 177, 217, 239, 242, 242, 242, 242}},
    {LIFTS, {101, 133, 153, 164, 164, 164, 171, 171}, LIFTS, {130, 177, 217, 239, 242, 242, 242, 242}},
    {LIFTS, {104, 144, 174, 177, 180, 183, 186, 186}, LIFTS, {131, 183, 227, 255, 263, 268, 268, 269}},
    {{0.05f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}, {27, 55, 104, 142, 178, 198, 208, 220},
     {0.05f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.71f}, {31, 62, 128, 187, 236, 263, 281, 296}},
    {LIFTS, {96, 126, 145, 155, 155, 155, 162, 162}, LIFTS, {123, 168, 205, 226, 229, 229, 229, 229}},
    {LIFTS, {110, 145, 167, 179, 179, 179, 187, 187}, LIFTS, {142, 193, 237, 261, 264, 264, 264, 264}},
    {LIFTS, {110, 145, 167, 179, 179, 179, 187, 187}, LIFTS, {142, 183, 237, 261, 264, 264, 264, 264}},
    {{0.05f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}, {30, 60, 114, 155, 194, 216, 227, 240},
     {0.05f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.71f}, {34, 68, 140, 204, 258, 287, 307, 323}},
    {{0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}, {159, 213, 262, 321, 357, 386, 392, 397},
     {0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}, {180, 269, 336, 401, 435, 472, 497, 509}},
};
#undef LIFTS

constexpr float kTestPressure = 25.0f;

// ---- Cam and valves ----

// A circular-arc cam: base circle, two flank arcs and a nose circle tangent to both, the follower
// flat and the rocker ratio 1.5. The nose follows from the rise at mid-event: its centre sits on
// the lobe's axis at distance d, and it touches the flank arc from inside (|Cn - Cf| = R - rn),
// which is linear in rn. A long event with a small rise can leave the lifter's flank radius no
// nose at all; the flank then takes the radius that gives a nose of a quarter of the base radius.
struct Cam {
  float open, close;  // crank degrees
  float half;         // cam degrees from opening to mid-event
  float flank;        // flank radius
  float nose, noseCentre, switchAngle;
};
constexpr float kBaseRadius = 0.55032f, kRocker = 1.5f;

// Builds the lobe, or returns false when no valid shape exists. The cam turns at half crank speed
// and the lobe is symmetric, hence the quarter: an event from 340 to 580 crank degrees gives a
// half of 60 cam degrees.
bool MakeCam(Cam* cam, float open, float close, float lift, float flank) {
  cam->open = open;
  cam->close = close;
  cam->half = (close - open) * 0.25f;
  // Written as negated comparisons so that NaN is rejected too.
  if (!(cam->half > 0.0f && cam->half < 90.0f) || !(lift > 0.0f)) return false;
  const float e = kBaseRadius + lift / kRocker;
  const float c = std::cos(cam->half * kDeg), s = std::sin(cam->half * kDeg);
  // Squaring |Cn - Cf| = r - rn with the nose centre at e - rn cancels the rn² terms, which leaves
  // this quotient. The fallback below solves the same equation for the flank radius with rn fixed,
  // so the two formulas must change together.
  auto noseFor = [&](float r) {
    const float a = r - kBaseRadius;
    return (r * r - e * e - a * a - 2.0f * a * e * c) / (2.0f * (r - e - a * c));
  };
  float rn = noseFor(flank);
  if (!(rn > 0.0f && rn < e)) {
    rn = 0.25f * kBaseRadius;
    const float g = e - rn;
    flank = (rn * rn - g * g - kBaseRadius * kBaseRadius + 2.0f * kBaseRadius * g * c) /
            (2.0f * (rn + g * c - kBaseRadius));
  }
  const float d = e - rn, a = flank - kBaseRadius;
  if (!(flank > kBaseRadius && flank > rn && rn > 0.0f && d >= 0.0f && std::isfinite(flank))) return false;
  cam->flank = flank;
  cam->nose = rn;
  cam->noseCentre = d;
  // The cam angle at which contact passes from flank to nose. Both branches of Lift give the same
  // rise here, so the lift curve has no step; an angle beyond mid-event means the flank would
  // never hand over.
  cam->switchAngle = std::atan2(d * s, d * c + a) / kDeg;
  return cam->switchAngle > 0.0f && cam->switchAngle <= cam->half;
}

// Valve lift (inches) at crank angle theta; 0 while closed.
float Lift(const Cam& cam, float theta) {
  if (theta < cam.open || theta > cam.close) return 0.0f;
  float phi = (theta - cam.open) * 0.5f;
  // The closing side mirrors the opening side about mid-event. At mid-event the nose branch gives
  // e - kBaseRadius, which the rocker turns back into the full valve lift.
  if (phi > cam.half) phi = 2.0f * cam.half - phi;
  float rise;
  if (phi < cam.switchAngle) rise = cam.flank - (cam.flank - kBaseRadius) * std::cos(phi * kDeg) - kBaseRadius;
  else rise = cam.noseCentre * std::cos((cam.half - phi) * kDeg) + cam.nose - kBaseRadius;
  // The floor keeps an open valve's lift above zero even at the exact opening angle, since the
  // simulation takes zero to mean closed.
  return std::max(rise * kRocker, 1e-06f);
}

// A port's flow coefficient against lift: (0, 1) then the bench points up to the first zero flow.
struct FlowTable {
  float lift[11], coef[11];
  int n;
};
// Each coefficient is the measured flow over a theoretical one that grows with valve diameter,
// lift and the root of the test pressure. The pressure must not be negative, which
// EngDyno_Simulate checks before calling.
void MakeFlowTable(FlowTable* t, const float* lifts, const float* flows, float valveIn, float testPressure) {
  const float k = (valveIn / 12.0f) * std::sqrt(testPressure * 423.943f) * 618.26544f;
  t->lift[0] = 0.0f;
  t->coef[0] = 1.0f;
  t->n = 1;
  // A zero flow or a lift not above zero ends the table, which also keeps the division off zero.
  // Ten points and the origin fill the eleven slots.
  for (int j = 0; j < 10 && flows[j] != 0.0f && lifts[j] > 0.0f; ++j) {
    t->lift[t->n] = lifts[j];
    t->coef[t->n] = flows[j] / (k * lifts[j] / 12.0f);
    ++t->n;
  }
}
// Interpolates linearly and holds the last coefficient beyond the table. With a first bench point
// of 0.6 at lift 0.2, a lift of 0.1 gives 0.8, halfway down from the origin's 1.
float Coefficient(const FlowTable& t, float lift) {
  for (int j = 1; j < t.n; ++j)
    if (lift <= t.lift[j])
      return t.coef[j - 1] + (t.coef[j] - t.coef[j - 1]) * (lift - t.lift[j - 1]) / (t.lift[j] - t.lift[j - 1]);
  return t.coef[t.n - 1];
}

// Mass flow per crank degree through an area from upstream (pu, tu) to downstream pd; negative
// when the gas state makes no sense.
float MassFlow(float pu, float tu, float pd, float area, float n) {
  const float x = pd / pu;
  // The -1 has a sign no real flow has, so callers recognise it; for reverse flow they negate the
  // result and look for a positive value instead.
  if (!(x >= 0.0f) || !(tu > 0.0f)) return -1.0f;
  // x never exceeds 1 here, where the flow function is not negative; rounding may still make it
  // a hair below zero at x = 1.
  const float f = std::max((std::pow(x, 1.428f) - std::pow(x, 1.714f)) * 5.0f, 0.0f);
  // The last factor, 1 / (6n), turns a flow per second into one per crank degree, as the crank
  // turns 6n degrees per second at n rpm.
  return std::sqrt(2405.018f * tu) * pu * 0.018744143f / tu * std::sqrt(f) * area * 0.16666667f / n;
}

float Cv(float t) { return 0.16528f + 1.0396e-05f * t + 1.17048e-08f * t * t - 3.74528e-12f * t * t * t + 3.1578e-16f * t * t * t * t; }
// The integral of Cv, term by term: each coefficient is Cv's divided by the new power, such as
// 1.0396e-05 / 2 for t². A change to one polynomial needs the same change in the other.
float U(float t) {
  return 0.16528f * t + 5.1979e-06f * t * t + 3.9016e-09f * t * t * t - 9.3632e-13f * t * t * t * t +
         6.3156e-17f * t * t * t * t * t;
}
float H(float t) { return U(t) + 0.06857f * t; }

}  // namespace

// The scale applies to the flows and not to the lifts, so a better head raises the flow
// coefficients at unchanged lift. An id outside 1 to 13 takes the nearest row.
void Dyno_HeadFlowProfile(tDynoInput* in, int32_t id, const tCarParams* p) {
  const HeadProfile& row = kProfiles[std::clamp(id, 1, 13) - 1];
  const float scale = p->headFlow - p->airCleanerRating + p->exhaustBonus + p->airScoopBoost;
  in->intakeTestPressure = in->exhaustTestPressure = kTestPressure;
  for (int j = 0; j < 8; ++j) {
    in->intakeLiftIn[j] = row.intakeLift[j];
    in->intakeFlowCfm[j] = row.intakeFlow[j] * scale;
    in->exhaustLiftIn[j] = row.exhaustLift[j];
    in->exhaustFlowCfm[j] = row.exhaustFlow[j] * scale;
  }
}

// Runs one 720-degree cycle at each of 19 speeds, 2000 to 11000 rpm, integrating cylinder
// pressure, temperature and mass from exhaust opening. Only the seven output arrays are written,
// so a caller may change an input such as carbCfm and run it again on the same record.
void EngDyno_Simulate(tDynoInput* in) {
  // Cleared first, so that an early return leaves zeros, which the callers read as no torque, and
  // not the results of a preceding run.
  for (float* out : {in->powerHp, in->torqueFtLb, in->manifoldPsi, in->volEfficiency, in->bmepTotal, in->bmep, in->fmep})
    std::memset(out, 0, 19 * sizeof(float));
  if (in->intakeTestPressure < 0.0f || in->exhaustTestPressure < 0.0f) return;

  const float bore = in->bore, stroke = in->stroke;
  const float r = stroke * 0.5f, rod = 1.62f * stroke, area = kPi / 4.0f * bore * bore;
  const float swept = area * stroke, displacement = swept * static_cast<float>(in->cylinders);
  // From compression = (swept + clearance) / clearance: 40 cubic inches swept at 11:1 leave 4. A
  // ratio of 1 or less gives no positive clearance and is turned away below.
  const float clearance = swept / (in->compression - 1.0f);
  const float rl = r / rod;
  // Cylinder volume at a crank angle: the clearance alone at 0 and 360 degrees, clearance plus
  // swept volume at 180 and 540.
  auto volume = [&](float theta) {
    const float s = std::sin(theta * kDeg);
    return ((1.0f - std::cos(theta * kDeg)) + (rod / r) * (1.0f - std::sqrt(1.0f - rl * rl * s * s))) * area * r +
           clearance;
  };
  const float intakeD = in->intakeValveIn * static_cast<float>(in->valvesIntake == 2 ? 2 : 1);
  const float exhaustD = in->exhaustValveIn * static_cast<float>(in->valvesExhaust == 2 ? 2 : 1);
  FlowTable intakeTable, exhaustTable;
  MakeFlowTable(&intakeTable, in->intakeLiftIn, in->intakeFlowCfm, in->intakeValveIn, in->intakeTestPressure);
  MakeFlowTable(&exhaustTable, in->exhaustLiftIn, in->exhaustFlowCfm, in->exhaustValveIn, in->exhaustTestPressure);
  const float flank = in->lifterKind == 2 ? 1.55f : in->lifterKind == 3 ? 1.6f : 1.5f;
  const float airFuel = in->lifterKind == 2 ? 12.0f : in->lifterKind == 3 ? 11.5f : 12.5f;
  const float advance = static_cast<float>(in->camAdvance);
  // Angles run on one scale with top dead centre at 360 (valve overlap) and 720 (firing). An
  // intakeOpen of 30 and an intakeClose of 60 with no advance give 330 to 600 degrees; advance
  // moves all four events earlier.
  const float intakeOpen = 360.0f - in->intakeOpen - advance, intakeClose = 540.0f + in->intakeClose - advance;
  const float exhaustOpen = 200.0f - in->exhaustOpen - advance, exhaustClose = 360.0f + in->exhaustClose - advance;
  Cam intakeCam, exhaustCam;
  if (!MakeCam(&intakeCam, intakeOpen, intakeClose, in->intakeLift, flank) ||
      !MakeCam(&exhaustCam, exhaustOpen, exhaustClose, in->exhaustLift, flank))
    return;
  if (!(swept > 0.0f) || !(clearance > 0.0f) || !(rl < 1.0f)) return;

  // Exhaust back pressure by kind: base, second-wave amplitude, wave constant, exponent.
  static const float kExhaust[6][4] = {{35, 0.3f, 4000, 1.06f},  {32, 0.3f, 4000, 1.04f},   {26.5f, 0.5f, 5000, 1.04f},
                                       {22.5f, 0.5f, 5000, 1.0f}, {25.7f, 0.5f, 5000, 1.02f}, {22.7f, 0.5f, 5500, 0.94f}};
  const float* exhaust = kExhaust[std::clamp<int>(in->exhaustKind, 1, 6) - 1];
  const float carb = static_cast<float>(in->carbCfm) * (in->carbBarrels == 2 ? 3.810418e-05f : 5.387931e-05f);
  const float intakeArea = 0.85f * kPi / 4.0f * intakeD * intakeD / 144.0f;  // ft²
  // The reciprocal of 9336, the inch-pounds in one Btu (778 × 12); it turns pressure-volume work
  // into heat units.
  constexpr float k = 0.00010711225f;

  // Both carry over from speed to speed: a cycle starts at the pressure the preceding one ended
  // with, and the manifold pressure uses the preceding volumetric efficiency. The speeds therefore
  // have to run in ascending order from these first guesses.
  float pressure = 44.1f, lastVe = 70.0f;
  for (int s = 0; s < 19; ++s) {
    const float n = 2000.0f + 500.0f * static_cast<float>(s);
    // The step grows with speed so that it always lasts 50 microseconds: 0.6 degrees at 2000 rpm,
    // 3.3 at 11000.
    const float delta = n * 0.0003f;
    // The falling line reaches about 540 at 5500 rpm, so the switch to the constant makes no jump.
    const float tc = n < 5500.0f ? 610.0f - 0.01272f * n : 540.0f;
    float ram = 0.0f;
    switch (in->intakeKind) {
      case 1: ram = std::clamp(std::pow(n, 1.3f) * 8.03e-05f, 0.0f, 7.5f); break;
      case 2: ram = std::clamp(std::pow(n, 1.33f) * 9.03e-06f + 3.0f, 0.0f, 5.0f); break;
      case 3: ram = std::max(std::pow(n, 1.27f) * 0.000103f, 0.0f); break;
      default: break;
    }
    ram *= in->intakeFlow;
    // Displacement × rpm × efficiency / 207360 is the intake air in cubic feet per second (1728
    // cubic inches, 60 seconds, one intake per two turns). The manifold pressure drops from 14.7
    // with its square, so a small carburettor costs most at high speed.
    const float q = displacement * n * lastVe * 0.01f / (carb * 207360.0f);
    const float manifold = 14.7f - q * q * 7.916e-06f;
    const float backBase = exhaust[0] / in->headerFactor, wave = 0.0013332f * std::pow(n, exhaust[3]);

    // The starting mass follows from the gas law with the 2000-degree start temperature folded
    // into the constant; changing temp alone would make the two disagree.
    float temp = 2000.0f, mass = volume(exhaustOpen) * pressure * 7.8104307e-07f;
    float dpPrev = 0, dtPrev = 0, dmPrev = 0, pPrev = pressure, flowPrev = 0, density = 0, portRam = 0;
    float work = 0, intakeMass = 0;
    bool ok = true;
    for (float theta = exhaustOpen; theta < exhaustOpen + 720.0f && ok; theta += delta) {
      const float psi = (theta - exhaustOpen) * exhaust[2] / n * 270.0f / (360.0f - exhaustOpen);
      const float wavePart = psi < 180.0f ? 2.0f : psi < 360.0f ? exhaust[1] : 0.8f;
      const float pe = backBase + wave * std::sin(psi * kDeg) * wavePart;
      // Between 510 and 650 degrees the ram effect is added to the port pressure; after that
      // portRam keeps its last value for the rest of the cycle.
      if (theta >= 510.0f && theta <= 540.0f) portRam = (theta - 510.0f) * ram / 35.0f;
      else if (theta > 540.0f && theta <= 650.0f) portRam = ram * std::sin((theta - 540.0f) * 24000.0f / n * kDeg);
      float velocity = 0.0f;
      // Uses the preceding step's flow, since this step's depends on the port pressure being
      // worked out. Density is zero until the intake valve first opens, hence the guard.
      if (density > 0.0f) velocity = flowPrev * 6.0f * n / (density * 32.174f * intakeArea);
      const float pi = (manifold * 144.0f - 0.5f * density * velocity * velocity) / 144.0f + portRam;

      float mi = 0.0f, me = 0.0f, hi = 0.0f, he = 0.0f;
      const float hCyl = H(temp);
      const float li = Lift(intakeCam, theta);
      if (li > 0.0f) {
        float c = Coefficient(intakeTable, li);
        const float ratio = pi / pressure;
        if (ratio > 1.8929f) {
          const float z = 1.8929f / ratio;
          c = c + (c - 0.1f) * (1.0f - c) * 0.7f + (0.27f - 0.1f * c) * (1.0f - z * z) * (1.0f - c);
        } else {
          c = c + (1.0f - c) * (ratio - 1.0f) * (c - 0.1f) * 0.78396237f;
        }
        // The flow area is the curtain round the valve, lift times circumference, reduced by the
        // corrected coefficient.
        const float a = li * intakeD * kPi * std::clamp(c, 0.43f, 1.0f);
        if (pi > pressure) {
          mi = MassFlow(pi, tc, pressure, a, n);
          hi = H(tc);
          density = pi * 144.0f / (tc * 1716.0f);
        } else {
          // Back-flow into the port carries cylinder gas, so it takes the cylinder's temperature,
          // enthalpy and density and counts negative.
          mi = -MassFlow(pressure, temp, pi, a, n);
          hi = hCyl;
          density = pressure * 144.0f / (temp * 1716.0f);
        }
        if (!std::isfinite(mi) || (pi > pressure && mi < 0.0f) || (pi <= pressure && mi > 0.0f)) break;
      }
      const float le = Lift(exhaustCam, theta);
      if (le > 0.0f) {
        const float a = le * exhaustD * kPi * std::clamp(Coefficient(exhaustTable, le), 0.0f, 1.0f);
        if (pressure >= pe) {
          me = MassFlow(pressure, temp, pe, a, n);
          he = hCyl;
        } else {
          me = -MassFlow(pe, 2000.0f, pressure, a, n);
          // H(2000) worked out beforehand, matching the 2000-degree exhaust gas that MassFlow is
          // given as upstream; the two belong together.
          he = 506.745f;
        }
        if (!std::isfinite(me) || (pressure >= pe && me < 0.0f) || (pressure < pe && me > 0.0f)) break;
      }
      flowPrev = mi;

      // Burns the fuel share of the trapped charge over 60 degrees in a half sine that peaks at
      // 740, 20 degrees after firing top dead centre. The factor pi / 120 makes the half sine
      // integrate to 1, so exactly the fuel's whole heat is released. The intake mass must be
      // complete by 710 degrees.
      const float heat = theta >= 710.0f && theta <= 770.0f
                             ? (intakeMass / (airFuel + 1.0f)) * 19000.0f * std::sin((theta - 710.0f) * 3.0f * kDeg) * 0.02617994f
                             : 0.0f;
      const float v = volume(theta);
      // Negative while the gas is hotter than the 800-degree wall, so the charge loses heat then
      // and gains it when cooler.
      const float wall = (800.0f - temp) * (4.0f * v / bore + 1.57f * bore * bore) * 1.7e-05f / (6.0f * n) * 17.0f;
      const float st = std::sin(theta * kDeg), ct = std::cos(theta * kDeg);
      // The derivative of volume() per crank degree; it must follow any change to that formula.
      const float dv = ((r * ct / rod) / std::sqrt(1.0f - rl * rl * st * st) + 1.0f) * area * r * st * kDeg;
      const float w = pressure * dv;
      const float cv = Cv(temp), u = U(temp);
      const float m = mi - me;
      // The rate of pressure change from the energy balance of flows, combustion, wall heat and
      // piston work. The temperature rate then follows from the gas law and needs this dp.
      const float dp = 9336.0f * ((temp * cv - u) * m + mi * hi + heat + wall - w * k - me * he - w * cv * 14.587893f * k) /
                       (cv * 14.587893f * v);
      const float dt = ((v * dp + w) * k - temp * m * 0.06857f) / (mass * 0.06857f);
      const float vNext = volume(theta + delta);
      work += (pressure + pPrev) * (vNext - v) * 0.5f;
      pPrev = pressure;
      // Two-step Adams-Bashforth: the slope is extrapolated from this step's rate and the last
      // one's, so the Prev values may be replaced only after all three updates.
      pressure += (1.5f * dp - 0.5f * dpPrev) * delta;
      temp += (1.5f * dt - 0.5f * dtPrev) * delta;
      mass += (1.5f * m - 0.5f * dmPrev) * delta;
      dpPrev = dp;
      dtPrev = dt;
      dmPrev = m;
      intakeMass += mi * delta;
      ok = std::isfinite(pressure) && pressure > 0.0f && std::isfinite(temp) && temp > 0.0f && mass > 0.0f;
    }
    // A run that leaves the physics ends here: this speed and the rest stay zero.
    if (!ok || !std::isfinite(work)) return;

    const float ve = intakeMass / (swept * 4.357242e-05f) * 100.0f;
    const float pistonSpeed = n * stroke / 6.0f;
    // Friction as a mean pressure, rising with piston speed in feet per minute: a 3.5 inch stroke
    // at 6000 rpm gives 3500 and about 31.7 psi.
    const float friction = (pistonSpeed * 6.5476e-07f + 0.0030476f) * pistonSpeed + 12.964f;
    const float correction = n <= 2000.0f ? 1.18f : n <= 2500.0f ? 1.12f : n <= 3000.0f ? 1.095f : n <= 3500.0f ? 1.07f : 1.06f;
    // Friction is taken off the cycle's mean pressure before the conversion to power. Boost is not
    // simulated: each psi adds a flat 25 at every speed that completes, so 6 psi adds 150.
    const float power = std::max(
        (work / swept - friction) * displacement * n * 1.2453719e-06f * correction + in->boostPsi * 25.0f, 0.0f);
    in->powerHp[s] = power;
    in->torqueFtLb[s] = power * kDynoFtLbRpmPerHp / n;
    in->manifoldPsi[s] = manifold;
    in->volEfficiency[s] = ve;
    in->bmepTotal[s] = work / swept;
    // The mean pressure that matches the final power, with correction and boost included;
    // bmepTotal is the cycle's own, before friction.
    in->bmep[s] = power * 802973.0f / (displacement * n);
    in->fmep[s] = friction;
    lastVe = ve;
  }
}

// Cubic feet per minute at 500 rpm below the redline, halved because a cylinder fills every second
// turn, and at least 100. An engine of 0.0057 m³ with a redline of 6000 needs about 554. The
// result depends on redlineRpm as it stands at the call.
float PSimPart_AirDemand(const tCarParams* p, float x) {
  const float rpm = static_cast<float>(p->redlineRpm - 500);
  const float halfBore = p->engineBore / 2.0f;
  const float demand = rpm * p->engineStroke * halfBore * halfBore * kPi * static_cast<float>(p->engineCylinders) *
                       1e6f * 0.061024f * 0.0005787037f * 0.5f * x;
  return std::max(demand, 100.0f);
}

// Scales the whole curve by the torque gain the added power means at the power peak, limited to 10
// percent. The peak's index is never 0 when peak is positive, as entry 0 has no power; a curve
// without power takes the flat 1.01.
void PSimPart_PipesBoost(tCarParams* p) {
  if (!(p->pipesBoost > 0.0f && p->pipesMass > 0.0f)) return;
  float peak = 0.0f;
  int at = 0;
  for (int k = 0; k < 25; ++k) {
    const float power = static_cast<float>(k) * p->torqueCurve[k] * kDynoKwPerNmEntry;
    if (power > peak) {
      peak = power;
      at = k;
    }
  }
  float factor = 1.01f;
  if (peak > 0.0f)
    factor = 1.0f + std::clamp((p->pipesBoost + peak) * 60000.0f / (static_cast<float>(at) * 3141.5928f) /
                                       p->torqueCurve[at] - 1.0f,
                               0.0f, 0.1f);
  for (float& t : p->torqueCurve) t *= factor;
}

// The redline here is the one the car came in with, because Dyno_PostProcess assigns the new one
// later.
void PSimPart_ElectricLimit(tCarParams* p) {
  const float peak = PSimEngine_TablePeakPower(p);
  float factor;
  if (p->rpmLimit < p->redlineRpm - 500) factor = peak > p->powerLimit ? 0.85f : 0.95f;
  else factor = peak <= p->powerLimit ? 1.0f : 0.95f;
  for (float& t : p->torqueCurve) t *= factor;
}

void PSimPart_ValveFloat(tCarParams* p) {
  for (int k = 0; k < 25; ++k) {
    const int32_t rpm = 500 * k;
    if (p->valveFloatRpm < rpm) {
      // With a float speed of 6000, the 6500 rpm entry is multiplied by (6000 / 7000)², about
      // 0.73; entries up to 6000 stay as they are.
      const float f = static_cast<float>(p->valveFloatRpm) / static_cast<float>(rpm + 500);
      p->torqueCurve[k] *= f * f;
    }
  }
}

// Translates the car's parts into the simulation's inputs, changing metres and millimetres to
// inches and limiting values to the ranges used there. The record is zeroed first, so it must come
// before the flow tables are filled.
void Dyno_Prepare(tDynoInput* in, const tCarParams* p) {
  std::memset(static_cast<void*>(in), 0, sizeof *in);
  in->intakeKind = static_cast<int16_t>(std::clamp(p->intakeType + 1, 1, 3));
  in->intakeFlow = std::clamp(p->intakeFlow, 0.9f, 1.1f);
  // Valves are in millimetres and the bore in metres, hence the 1000: a 0.1 m bore needs about 49
  // mm intake and 41 mm exhaust valves.
  const bool bigValves = p->intakeValve / (p->engineBore * 1000.0f) >= 0.49f &&
                         p->exhaustValve / (p->engineBore * 1000.0f) >= 0.41f && p->engineFamily != 10;
  int16_t profile;
  // The port value selects a group of flow rows: 4 to 8 for 1, 9 to 13 for 2, and 1 to 3
  // otherwise. Valve size matters only for some heads in a group.
  if (p->headPorts == 1) profile = p->headVal3 == 1 ? (bigValves ? 6 : 5) : p->headVal3 == 2 ? 7 : p->headVal3 == 3 ? 8 : 4;
  else if (p->headPorts == 2) profile = p->headVal3 == 1 ? (bigValves ? 11 : 10) : p->headVal3 == 4 ? 12 : p->headVal3 == 5 ? 13 : 9;
  else profile = p->headVal3 == 0 ? (bigValves ? 3 : 1) : p->headVal3 == 1 ? 2 : 1;
  in->headProfile = profile;
  int exhaustKind;
  switch (p->headerType) {
    case 1: exhaustKind = 2; break;
    case 2: exhaustKind = p->mufflerMass != 0.0f ? 3 : 4; break;
    case 3: exhaustKind = p->mufflerMass != 0.0f ? 5 : 6; break;
    default: exhaustKind = 1; break;
  }
  in->exhaustKind = static_cast<int16_t>(exhaustKind);
  in->headerFactor = std::clamp(p->headerFactor, 0.95f, 1.08f);
  in->camKind = static_cast<int16_t>(std::clamp(p->camGrind + 1, 1, 3));
  in->timingMode = 0;
  in->lifterKind = static_cast<int16_t>(std::clamp(p->lifterType + 1, 1, 3));
  in->bore = p->engineBore * kDynoInchesPerMetre;
  in->stroke = p->engineStroke * kDynoInchesPerMetre;
  in->cylinders = static_cast<int16_t>(p->engineCylinders);
  in->intakeValve = in->intakeValveIn = p->intakeValve * 0.001f * kDynoInchesPerMetre;
  in->exhaustValve = in->exhaustValveIn = p->exhaustValve * 0.001f * kDynoInchesPerMetre;
  in->compression = std::clamp(p->compressionRatio, 6.0f, 18.0f);
  const float cfm = (p->carbType == 6 ? PSimPart_AirDemand(p, 1.0f) : p->carbFlow) * p->carbFactor;
  // The upper limit comes before truncation so that the value fits 16 bits. The floor of 300 is
  // made up for in Dyno_PostProcess, which takes torque off for smaller carburettors.
  in->carbCfm = static_cast<int16_t>(std::max(psimvalues::Trunc(std::min(cfm, 32767.0f)), 300));
  in->carbBarrels = p->carbType == 0 || p->carbType == 1 ? 2 : 4;
  in->exhaustOpen = p->camExhaustOpen;
  in->exhaustClose = p->camExhaustClose;
  in->intakeOpen = p->camIntakeOpen;
  in->intakeClose = p->camIntakeClose;
  in->intakeLift = p->camIntakeLift * 0.001f * kDynoInchesPerMetre * p->valveTrainFactor;
  in->exhaustLift = p->camExhaustLift * 0.001f * kDynoInchesPerMetre * p->valveTrainFactor;
  in->camAdvance = 0;
  in->boostProfile = 1;
  in->valvesIntake = in->valvesExhaust = 1;
  Dyno_HeadFlowProfile(in, profile, p);
  if (p->blowerMass != 0.0f && p->nitrousMass == 0.0f && p->blowerBoost != 0.0f)
    in->boostPsi = std::clamp(p->blowerBoost, 0.0f, 16.0f);
}

namespace {

int16_t Cfm(float cfm) { return static_cast<int16_t>(std::clamp(psimvalues::Trunc(cfm), 0, 32767)); }

}  // namespace

// Carburettor type 6 needs two runs: the first finds the highest speed that still gives torque,
// the redline set from it fixes the air demand, and the second run uses that flow. A last torque
// at entry 14 (9000 rpm) sets 8500.
void Dyno_MakeTorqueCurve(tCarParams* p) {
  tDynoInput in;
  Dyno_Prepare(&in, p);
  EngDyno_Simulate(&in);
  if (p->carbType == 6) {
    int top = 0;
    for (int k = 5; k <= 18; ++k)
      if (in.torqueFtLb[k] != 0.0f) top = k;
    p->redlineRpm = top ? 2000 + 500 * (top - 1) : 4000;
    in.carbCfm = Cfm(PSimPart_AirDemand(p, 0.95f * p->carbFactor));
    EngDyno_Simulate(&in);
  }
  Dyno_PostProcess(p, &in);
}

void Dyno_PostProcess(tCarParams* p, tDynoInput* in) {

  // Compression and carburettor adjustments.
  float a = 0.0f, b = 0.0f;
  // The simulation sees at least 6:1, so a lower ratio is charged here: 4:1 gives -0.135 - 0.02, a
  // loss of 15.5 percent.
  if (p->compressionRatio < 6.0f) {
    const float x = p->compressionRatio - 6.0f;
    a = std::clamp(0.0675f * x - 0.005f * x * x, -0.2f, 0.0f);
  }
  if (p->carbFlow < 300.0f && p->carbType != 6) b = std::clamp((p->carbFlow - 300.0f) * 0.0015f, -0.3f, 0.0f);
  const float f = 1.0f + a + b;

  float* t = p->torqueCurve;
  t[0] = t[1] = 0.0f;
  // The car's table has an entry every 500 rpm from 0, so the simulation's first speed, 2000,
  // lands at index 4.
  for (int k = 0; k < 19; ++k) t[k + 4] = std::max(in->torqueFtLb[k] * kDynoNmPerFtLb * f, 0.0f);
  const float low = t[4] * 2000.0f * 0.00010471976f;  // kW at 2000 rpm
  // Below 2000 rpm power falls linearly, two thirds at 1500 and one third at 1000, and is turned
  // back into torque: 300 at 2000 rpm gives about 267 and 200.
  t[3] = low * 2.0f / 3.0f * 6.3661976f;
  t[2] = low / 3.0f * 9.549296f;
  t[23] = t[24] = 0.0f;

  PSimPart_PipesBoost(p);
  PSimPart_ElectricLimit(p);
  PSimPart_ValveFloat(p);

  // Idle: where the curve first reaches a third or so of its peak.
  float peak = 0.0f;
  int at = 4;
  for (int k = 4; k <= 24; ++k)
    if (t[k] > peak) {
      peak = t[k];
      at = k;
    }
  const float threshold = std::clamp(0.35f * peak, 90.0f, 180.0f);
  int idle = 500;
  for (int j = 1; j <= 24; ++j) {
    if (t[j] >= threshold) {
      // The entry before is below the threshold, so the divisor is positive. With a threshold of
      // 140 between 0 at 500 rpm and 200 at 1000, this gives 850, stored as an idle of 1000 after
      // the 150 is added.
      const float rpm = 500.0f * static_cast<float>(j - 1) + (threshold - t[j - 1]) * 500.0f / (t[j] - t[j - 1]);
      idle = std::clamp(psimvalues::Nint(rpm) / 25 * 25, 500, 3000);
      break;
    }
  }
  p->idleRpm = idle + 150;

  // Tail: the table ends before the first empty entry past the peak.
  int m = 25;
  for (int k = at + 1; k <= 24; ++k)
    if (t[k] <= 0.0f) {
      m = k;
      break;
    }
  // Clears the last entry with torque as well, so the curve reaches zero at the redline: with
  // torque up to entry 16, m is 17 and the redline 8000. A remaining end entry under a tenth of
  // the peak goes too, which lowers it to 7500.
  for (int k = m - 1; k <= 24; ++k) t[k] = 0.0f;
  if (m >= 2 && t[m - 2] < 0.1f * peak) {
    t[m - 2] = 0.0f;
    --m;
  }
  p->redlineRpm = 500 * (m - 1);

  // An over-sized carburettor: the engine cannot use what it flows.
  const float demand = PSimPart_AirDemand(p, 1.0f);
  // Uses the redline just set. A demand of 600 against a flow of 800 scales the curve by 0.75; the
  // new run supplies only the volumetric efficiency read below, while idle and redline stand.
  if (p->carbFlow > demand && p->carbType != 6) {
    const float q = std::max(demand / p->carbFlow, 0.6f);
    in->carbCfm = Cfm(q * p->carbFlow);
    EngDyno_Simulate(in);
    for (int k = 0; k < 25; ++k) t[k] *= q;
  }
  p->peakVolEfficiency = *std::max_element(in->volEfficiency, in->volEfficiency + 19);
}
