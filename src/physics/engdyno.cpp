// The engine cycle simulation: a one-cylinder filling-and-emptying model in inch, pound and
// degree-Rankine units, stepped through the crank angle at 19 engine speeds.
#include "physics/dyno.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDeg = kPi / 180.0f;

// ---- Cam and valves ----

// A circular-arc cam: base circle, two flank arcs and a nose circle tangent to both, the follower
// flat and the rocker ratio 1.5. The nose follows from the rise at mid-event: its centre sits on
// the lobe's axis at distance d, and it touches the flank arc from inside (|Cn - Cf| = R - rn),
// which is linear in rn. A long event with a small rise can leave the lifter's flank radius no
// nose at all; the flank then takes the radius that gives a nose of a quarter of the base radius.
struct Cam {
  // The event is symmetric, so half is a quarter of the crank duration: the cam turns at half
  // speed and the middle is halfway. The follower passes from flank to nose at switchAngle, in cam
  // degrees after opening.
  float open, close;  // crank degrees
  float half;         // cam degrees from opening to mid-event
  float flank;        // flank radius
  float nose, noseCentre, switchAngle;
};
constexpr float kBaseRadius = 0.55032f, kRocker = 1.5f;

// Returns false when no usable arc cam fits the event, and the caller then leaves its outputs at
// zero. The negated tests also reject NaN.
bool MakeCam(Cam* cam, float open, float close, float lift, float flank) {
  cam->open = open;
  cam->close = close;
  cam->half = (close - open) * 0.25f;
  if (!(cam->half > 0.0f && cam->half < 90.0f) || !(lift > 0.0f)) return false;
  const float e = kBaseRadius + lift / kRocker;
  const float c = std::cos(cam->half * kDeg), s = std::sin(cam->half * kDeg);
  // Squaring the tangency condition cancels the square of the nose radius, which leaves this one
  // division. The variable e is the height of the nose tip above the cam's centre.
  auto noseFor = [&](float r) {
    const float a = r - kBaseRadius;
    return (r * r - e * e - a * a - 2.0f * a * e * c) / (2.0f * (r - e - a * c));
  };
  float rn = noseFor(flank);
  if (!(rn > 0.0f && rn < e)) {
    rn = 0.25f * kBaseRadius;
    const float g = e - rn;
    // The same tangency equation solved for the flank radius, with the nose radius now fixed.
    flank = (rn * rn - g * g - kBaseRadius * kBaseRadius + 2.0f * kBaseRadius * g * c) /
            (2.0f * (rn + g * c - kBaseRadius));
  }
  const float d = e - rn, a = flank - kBaseRadius;
  if (!(flank > kBaseRadius && flank > rn && rn > 0.0f && d >= 0.0f && std::isfinite(flank))) return false;
  cam->flank = flank;
  cam->nose = rn;
  cam->noseCentre = d;
  // The arcs touch on the line through their centres, so the handover is the direction of that
  // line seen from the flank's centre. An angle beyond half would leave no nose within the event.
  cam->switchAngle = std::atan2(d * s, d * c + a) / kDeg;
  return cam->switchAngle > 0.0f && cam->switchAngle <= cam->half;
}

// Valve lift (inches) at crank angle theta; 0 while closed.
float Lift(const Cam& cam, float theta) {
  if (theta < cam.open || theta > cam.close) return 0.0f;
  float phi = (theta - cam.open) * 0.5f;
  // The closing side mirrors the opening side. At mid-event the nose formula gives e -
  // kBaseRadius, which the rocker ratio turns back into the full requested lift.
  if (phi > cam.half) phi = 2.0f * cam.half - phi;
  float rise;
  if (phi < cam.switchAngle) rise = cam.flank - (cam.flank - kBaseRadius) * std::cos(phi * kDeg) - kBaseRadius;
  else rise = cam.noseCentre * std::cos((cam.half - phi) * kDeg) + cam.nose - kBaseRadius;
  // The tiny floor keeps an open valve above zero, since the simulation tells open from closed by
  // lift > 0.
  return std::max(rise * kRocker, 1e-06f);
}

// A port's flow coefficient against lift: (0, 1) then the bench points up to the first zero flow.
struct FlowTable {
  float lift[11], coef[11];
  int n;
};
// Each bench flow is divided by a reference flow proportional to valve diameter times lift. For a
// 2.02 inch valve, 119 cfm at 0.2 inch and a pressure of 25, the reference is about 178.6 and the
// coefficient 0.67. Ten points plus the initial one just fill the eleven slots.
void MakeFlowTable(FlowTable* t, const float* lifts, const float* flows, float valveIn, float testPressure) {
  const float k = (valveIn / 12.0f) * std::sqrt(testPressure * 423.943f) * 618.26544f;
  t->lift[0] = 0.0f;
  t->coef[0] = 1.0f;
  t->n = 1;
  for (int j = 0; j < 10 && flows[j] != 0.0f && lifts[j] > 0.0f; ++j) {
    t->lift[t->n] = lifts[j];
    t->coef[t->n] = flows[j] / (k * lifts[j] / 12.0f);
    ++t->n;
  }
}
// Interpolates linearly between points and holds the last coefficient above the highest measured
// lift.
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
  if (!(x >= 0.0f) || !(tu > 0.0f)) return -1.0f;
  // x never exceeds 1 here, where the flow function is not negative; rounding may still make it
  // a hair below zero at x = 1.
  const float f = std::max((std::pow(x, 1.428f) - std::pow(x, 1.714f)) * 5.0f, 0.0f);
  // The last factor, 1 / (6n), turns flow per second into flow per crank degree, as n rpm is 6n
  // degrees per second.
  return std::sqrt(2405.018f * tu) * pu * 0.018744143f / tu * std::sqrt(f) * area * 0.16666667f / n;
}

// Specific heat as a polynomial in temperature. U is its term-by-term integral and H adds the gas
// constant times temperature, so a changed coefficient here must be changed in U as well, divided
// by its new power.
float Cv(float t) { return 0.16528f + 1.0396e-05f * t + 1.17048e-08f * t * t - 3.74528e-12f * t * t * t + 3.1578e-16f * t * t * t * t; }
float U(float t) {
  return 0.16528f * t + 5.1979e-06f * t * t + 3.9016e-09f * t * t * t - 9.3632e-13f * t * t * t * t +
         6.3156e-17f * t * t * t * t * t;
}
float H(float t) { return U(t) + 0.06857f * t; }

}  // namespace

// Each speed runs one 720 degree cycle from exhaust opening: valve flows, heat and piston work
// give the rates of change of pressure, temperature and mass, which are then integrated. The
// cycle's work less friction becomes power. Speeds must run in ascending order, because each
// starts from the pressure and volumetric efficiency the previous one left.
void EngDyno_Simulate(tDynoInput* in) {
  // Clearing comes before the early returns, so a rejected record or a repeated run on the same
  // record shows no old results.
  for (float* out : {in->powerHp, in->torqueFtLb, in->manifoldPsi, in->volEfficiency, in->bmepTotal, in->bmep, in->fmep})
    std::memset(out, 0, 19 * sizeof(float));
  // Must come before MakeFlowTable, which takes the square root of the pressures.
  if (in->intakeTestPressure < 0.0f || in->exhaustTestPressure < 0.0f) return;

  const float bore = in->bore, stroke = in->stroke;
  const float r = stroke * 0.5f, rod = 1.62f * stroke, area = kPi / 4.0f * bore * bore;
  const float swept = area * stroke, displacement = swept * static_cast<float>(in->cylinders);
  const float clearance = swept / (in->compression - 1.0f);
  const float rl = r / rod;
  // Slider-crank volume: just the clearance at 0, 360 and 720 degrees, and clearance plus swept
  // volume at 180 and 540.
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
  // Overlap is around 360 and firing around 720. The record's timings are offsets from fixed
  // angles: an intake opening of 30 and closing of 70 become 330 and 610, a 280 degree event.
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
  // The two-barrel constant is smaller by the square root of two, so the same cfm rating causes
  // twice the manifold pressure drop.
  const float carb = static_cast<float>(in->carbCfm) * (in->carbBarrels == 2 ? 3.810418e-05f : 5.387931e-05f);
  const float intakeArea = 0.85f * kPi / 4.0f * intakeD * intakeD / 144.0f;  // ft²
  constexpr float k = 0.00010711225f;

  float pressure = 44.1f, lastVe = 70.0f;
  for (int s = 0; s < 19; ++s) {
    const float n = 2000.0f + 500.0f * static_cast<float>(s);
    // The step is constant in time, 50 microseconds: 0.6 degrees at 2000 rpm and 3.3 at 11000.
    const float delta = n * 0.0003f;
    const float tc = n < 5500.0f ? 610.0f - 0.01272f * n : 540.0f;
    float ram = 0.0f;
    switch (in->intakeKind) {
      case 1: ram = std::clamp(std::pow(n, 1.3f) * 8.03e-05f, 0.0f, 7.5f); break;
      case 2: ram = std::clamp(std::pow(n, 1.33f) * 9.03e-06f + 3.0f, 0.0f, 5.0f); break;
      case 3: ram = std::max(std::pow(n, 1.27f) * 0.000103f, 0.0f); break;
      default: break;
    }
    ram *= in->intakeFlow;
    // 207360 is 1728 * 120, which gives cubic feet per second with one filling per two
    // revolutions. For 350 cubic inches at 6000 rpm and 80 percent that is 8.1, and a 600 cfm
    // four-barrel then costs about 0.5 psi of manifold pressure. The efficiency is the previous
    // speed's, as this one's is not known yet.
    const float q = displacement * n * lastVe * 0.01f / (carb * 207360.0f);
    const float manifold = 14.7f - q * q * 7.916e-06f;
    const float backBase = exhaust[0] / in->headerFactor, wave = 0.0013332f * std::pow(n, exhaust[3]);

    // The starting mass follows from the gas law at 2000 degrees Rankine. That temperature is
    // contained in the constant, so the two must change together.
    float temp = 2000.0f, mass = volume(exhaustOpen) * pressure * 7.8104307e-07f;
    float dpPrev = 0, dtPrev = 0, dmPrev = 0, pPrev = pressure, flowPrev = 0, density = 0, portRam = 0;
    float work = 0, intakeMass = 0;
    bool ok = true;
    for (float theta = exhaustOpen; theta < exhaustOpen + 720.0f && ok; theta += delta) {
      // The wave's phase depends on speed: when n equals the row's wave constant it reaches 270
      // degrees at crank angle 360, so the sine is at its lowest during overlap and helps to empty
      // the cylinder.
      const float psi = (theta - exhaustOpen) * exhaust[2] / n * 270.0f / (360.0f - exhaustOpen);
      const float wavePart = psi < 180.0f ? 2.0f : psi < 360.0f ? exhaust[1] : 0.8f;
      const float pe = backBase + wave * std::sin(psi * kDeg) * wavePart;
      // The ram pressure builds up before 540 degrees, then follows a sine whose rate falls with
      // speed. At 6000 rpm it peaks at 562.5, is back to zero at 585 and is negative after that.
      if (theta >= 510.0f && theta <= 540.0f) portRam = (theta - 510.0f) * ram / 35.0f;
      else if (theta > 540.0f && theta <= 650.0f) portRam = ram * std::sin((theta - 540.0f) * 24000.0f / n * kDeg);
      float velocity = 0.0f;
      // The velocity uses the previous step's flow, since this step's flow depends on the pressure
      // being worked out. Density is in slugs per cubic foot, hence the 32.174.
      if (density > 0.0f) velocity = flowPrev * 6.0f * n / (density * 32.174f * intakeArea);
      const float pi = (manifold * 144.0f - 0.5f * density * velocity * velocity) / 144.0f + portRam;

      float mi = 0.0f, me = 0.0f, hi = 0.0f, he = 0.0f;
      const float hCyl = H(temp);
      const float li = Lift(intakeCam, theta);
      if (li > 0.0f) {
        float c = Coefficient(intakeTable, li);
        // Inflow raises the coefficient with the pressure ratio and backflow lowers it; 1.8929 is
        // about the ratio at which air reaches sonic speed. A coefficient of 1 is unchanged in
        // both branches.
        const float ratio = pi / pressure;
        if (ratio > 1.8929f) {
          const float z = 1.8929f / ratio;
          c = c + (c - 0.1f) * (1.0f - c) * 0.7f + (0.27f - 0.1f * c) * (1.0f - z * z) * (1.0f - c);
        } else {
          c = c + (1.0f - c) * (ratio - 1.0f) * (c - 0.1f) * 0.78396237f;
        }
        const float a = li * intakeD * kPi * std::clamp(c, 0.43f, 1.0f);
        if (pi > pressure) {
          mi = MassFlow(pi, tc, pressure, a, n);
          hi = H(tc);
          density = pi * 144.0f / (tc * 1716.0f);
        } else {
          // Backflow leaves at the cylinder's own temperature, so it carries the cylinder's
          // enthalpy and density. A negative mi then lowers intakeMass as well.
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
          // Gas returning from the exhaust is taken at 2000 degrees Rankine, and this is H(2000)
          // written as a number, so it must follow any change to that temperature or to H.
          he = 506.745f;
        }
        if (!std::isfinite(me) || (pressure >= pe && me < 0.0f) || (pressure < pe && me > 0.0f)) break;
      }
      flowPrev = mi;

      // Fuel is the share 1 / (airFuel + 1) of the trapped mass. The last factor, pi / 120, makes
      // the half sine over 60 degrees integrate to one, so exactly 19000 per pound of fuel is
      // released in total.
      const float heat = theta >= 710.0f && theta <= 770.0f
                             ? (intakeMass / (airFuel + 1.0f)) * 19000.0f * std::sin((theta - 710.0f) * 3.0f * kDeg) * 0.02617994f
                             : 0.0f;
      const float v = volume(theta);
      // The walls are held at 800 degrees Rankine, so the term is negative while the gas is
      // hotter. The area is the cylinder's side, 4v / bore, plus two bore-sized discs for piston
      // and head.
      const float wall = (800.0f - temp) * (4.0f * v / bore + 1.57f * bore * bore) * 1.7e-05f / (6.0f * n) * 17.0f;
      const float st = std::sin(theta * kDeg), ct = std::cos(theta * kDeg);
      const float dv = ((r * ct / rod) / std::sqrt(1.0f - rl * rl * st * st) + 1.0f) * area * r * st * kDeg;
      const float w = pressure * dv;
      const float cv = Cv(temp), u = U(temp);
      const float m = mi - me;
      // Energy balance solved for the pressure change per degree. 9336 and k are reciprocals that
      // convert between heat units and inch-pounds, so they belong together.
      const float dp = 9336.0f * ((temp * cv - u) * m + mi * hi + heat + wall - w * k - me * he - w * cv * 14.587893f * k) /
                       (cv * 14.587893f * v);
      const float dt = ((v * dp + w) * k - temp * m * 0.06857f) / (mass * 0.06857f);
      const float vNext = volume(theta + delta);
      work += (pressure + pPrev) * (vNext - v) * 0.5f;
      pPrev = pressure;
      // Second-order Adams-Bashforth: 1.5 times the present rate less half the previous one. The
      // rates above must all be computed from the old state before any of these updates.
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
    // Mean piston speed in feet per minute. A 3.48 inch stroke at 6000 rpm gives 3480, and the
    // friction below is then about 31.5 psi.
    const float pistonSpeed = n * stroke / 6.0f;
    const float friction = (pistonSpeed * 6.5476e-07f + 0.0030476f) * pistonSpeed + 12.964f;
    const float correction = n <= 2000.0f ? 1.18f : n <= 2500.0f ? 1.12f : n <= 3000.0f ? 1.095f : n <= 3500.0f ? 1.07f : 1.06f;
    // The cycle's work over the swept volume is a mean pressure, so multiplying by the full
    // displacement covers all cylinders. Where friction exceeds it and no boost makes up the loss,
    // power is 0, and the zero torque helps the callers find the end of the usable range.
    const float power = std::max(
        (work / swept - friction) * displacement * n * 1.2453719e-06f * correction + in->boostPsi * 25.0f, 0.0f);
    in->powerHp[s] = power;
    in->torqueFtLb[s] = power * kDynoFtLbRpmPerHp / n;
    in->manifoldPsi[s] = manifold;
    in->volEfficiency[s] = ve;
    in->bmepTotal[s] = work / swept;
    // This reverses the power formula's constant, so the value includes the speed correction and
    // the boost.
    in->bmep[s] = power * 802973.0f / (displacement * n);
    in->fmep[s] = friction;
    lastVe = ve;
  }
}
