// The engine dyno model's preparation and post-processing: the car's parameters become a dyno input
// record (inches, cubic feet per minute, a cylinder-head flow profile), and the simulation's output
// becomes the torque table in newton-metres with its limits, idle and red line.
#include "physics/dyno.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics/partvalues.h"
#include "physics/psimpart.h"

namespace {

constexpr float kPi = 3.14159265f;

// Cylinder-head flow-bench data: 8 lifts (inches) and the port flow (cfm) at each, at a test
// pressure of 25 for both ports.
struct HeadProfile {
  float exhaustLift[8], exhaustFlow[8], intakeLift[8], intakeFlow[8];
};
#define LIFTS {0.2f, 0.3f, 0.4f, 0.5f, 0.55f, 0.6f, 0.65f, 0.71f}
// The row order is the profile id less one, as Dyno_Prepare picks ids by number, so a row inserted
// in the middle would shift the heads after it. The lifts in a row must rise strictly, because
// Coefficient divides by the gap between neighbours.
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
}  // namespace

// The record's arrays hold ten points and only eight are written here. The last two rely on the
// zeroes from Dyno_Prepare, since MakeFlowTable stops at the first zero flow.
void Dyno_HeadFlowProfile(tDynoInput* in, int32_t id, const tCarParams* p) {
  const HeadProfile& row = kProfiles[std::clamp(id, 1, 13) - 1];
  // The parts' shares are added, not multiplied, so 1.0 - 0.02 + 0.03 + 0.01 gives a scale of 1.02
  // for both ports.
  const float scale = p->headFlow - p->airCleanerRating + p->exhaustBonus + p->airScoopBoost;
  in->intakeTestPressure = in->exhaustTestPressure = kTestPressure;
  for (int j = 0; j < 8; ++j) {
    in->intakeLiftIn[j] = row.intakeLift[j];
    in->intakeFlowCfm[j] = row.intakeFlow[j] * scale;
    in->exhaustLiftIn[j] = row.exhaustLift[j];
    in->exhaustFlowCfm[j] = row.exhaustFlow[j] * scale;
  }
}
// Swept cubic metres per minute become cubic inches, then cubic feet (1/1728), and the half is
// there because a four-stroke cylinder fills every second revolution. With 5.7 litres and a red
// line of 6500, 0.0057 * 6000 gives about 604 cfm for x = 1. The result follows redlineRpm as it
// stands at the time of the call.
float PSimPart_AirDemand(const tCarParams* p, float x) {
  const float rpm = static_cast<float>(p->redlineRpm - 500);
  const float halfBore = p->engineBore / 2.0f;
  const float demand = rpm * p->engineStroke * halfBore * halfBore * kPi * static_cast<float>(p->engineCylinders) *
                       1e6f * 0.061024f * 0.0005787037f * 0.5f * x;
  return std::max(demand, 100.0f);
}

// Raises the whole curve by the ratio the added kilowatts make at the power peak, between 1 and
// 1.1. A 200 kW peak with a pipesBoost of 10 gives 1.05.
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

// Scales the whole curve, not just the part above a limit. In Dyno_PostProcess it runs before the
// new red line is stored, so it compares rpmLimit with the redlineRpm held until then.
void PSimPart_ElectricLimit(tCarParams* p) {
  const float peak = PSimEngine_TablePeakPower(p);
  float factor;
  if (p->rpmLimit < p->redlineRpm - 500) factor = peak > p->powerLimit ? 0.85f : 0.95f;
  else factor = peak <= p->powerLimit ? 1.0f : 0.95f;
  for (float& t : p->torqueCurve) t *= factor;
}

// Entries at or below valveFloatRpm are untouched; above it the loss starts with a step, because
// the divisor is one entry further on. With float at 6000, the 6500 entry is multiplied by
// (6000/7000) squared, about 0.73, and the 7000 entry by 0.64.
void PSimPart_ValveFloat(tCarParams* p) {
  for (int k = 0; k < 25; ++k) {
    const int32_t rpm = 500 * k;
    if (p->valveFloatRpm < rpm) {
      const float f = static_cast<float>(p->valveFloatRpm) / static_cast<float>(rpm + 500);
      p->torqueCurve[k] *= f * f;
    }
  }
}

void Dyno_Prepare(tDynoInput* in, const tCarParams* p) {
  // The caller's record is uninitialised, and later code depends on the zeroes: the unused flow
  // points end the flow tables, and boostPsi stays 0 without a blower.
  std::memset(static_cast<void*>(in), 0, sizeof *in);
  in->intakeKind = static_cast<int16_t>(std::clamp(p->intakeType + 1, 1, 3));
  in->intakeFlow = std::clamp(p->intakeFlow, 0.9f, 1.1f);
  // Valve sizes are in millimetres and the bore in metres. A 101.6 mm bore needs an intake valve
  // of about 49.8 mm and an exhaust valve of about 41.7 mm to count as big.
  const bool bigValves = p->intakeValve / (p->engineBore * 1000.0f) >= 0.49f &&
                         p->exhaustValve / (p->engineBore * 1000.0f) >= 0.41f && p->engineFamily != 10;
  int16_t profile;
  // headPorts selects the group of profiles: 4 to 8 for 1, 9 to 13 for 2, and 1 to 3 otherwise.
  // Valve size matters for just one headVal3 in each group, and unlisted values fall back to 4, 9
  // or 1.
  if (p->headPorts == 1) profile = p->headVal3 == 1 ? (bigValves ? 6 : 5) : p->headVal3 == 2 ? 7 : p->headVal3 == 3 ? 8 : 4;
  else if (p->headPorts == 2) profile = p->headVal3 == 1 ? (bigValves ? 11 : 10) : p->headVal3 == 4 ? 12 : p->headVal3 == 5 ? 13 : 9;
  else profile = p->headVal3 == 0 ? (bigValves ? 3 : 1) : p->headVal3 == 1 ? 2 : 1;
  in->headProfile = profile;
  int exhaustKind;
  switch (p->headerType) {
    case 1: exhaustKind = 2; break;
    // A muffler mass of zero means no muffler, which selects the row with the lower base back
    // pressure in the simulation.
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
  // The lower bound keeps the simulation's division by compression - 1 well away from zero. The
  // loss for a ratio under 6 is applied in Dyno_PostProcess instead.
  in->compression = std::clamp(p->compressionRatio, 6.0f, 18.0f);
  // For carbType 6 the flow is sized from the engine's demand at the present red line and carbFlow
  // is not used. The cap at 32767 comes before the conversion, so the value fits the 16-bit field.
  const float cfm = (p->carbType == 6 ? PSimPart_AirDemand(p, 1.0f) : p->carbFlow) * p->carbFactor;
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
  // Nitrous suppresses the blower's boost. The simulation adds 25 hp per psi at each speed, so the
  // cap of 16 limits the gain to 400 hp.
  if (p->blowerMass != 0.0f && p->nitrousMass == 0.0f && p->blowerBoost != 0.0f)
    in->boostPsi = std::clamp(p->blowerBoost, 0.0f, 16.0f);
}

namespace {

int16_t Cfm(float cfm) { return static_cast<int16_t>(std::clamp(psimvalues::Trunc(cfm), 0, 32767)); }

}  // namespace

void Dyno_MakeTorqueCurve(tCarParams* p) {
  tDynoInput in;
  Dyno_Prepare(&in, p);
  EngDyno_Simulate(&in);
  // For carbType 6 the flow depends on the red line and the red line on the flow, so a first run
  // finds the last speed with torque and a second uses a flow sized from it. If that is index 10,
  // 7000 rpm, the red line becomes 6500 and the demand is taken at 6000. With no torque from 4500
  // rpm up, 4000 is used.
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

// Table entry k stands for 500 * k rpm, so simulated speed k, which starts at 2000, lands in entry
// k + 4. The order matters: the limits reshape the curve before idle and red line are read from
// it, and the final carburettor check needs the new red line.
void Dyno_PostProcess(tCarParams* p, tDynoInput* in) {

  // Compression and carburettor adjustments.
  float a = 0.0f, b = 0.0f;
  if (p->compressionRatio < 6.0f) {
    const float x = p->compressionRatio - 6.0f;
    // A ratio of 5 gives x = -1 and a = -0.0725, a loss of 7.25 percent.
    a = std::clamp(0.0675f * x - 0.005f * x * x, -0.2f, 0.0f);
  }
  // A flow of 200 costs 15 percent, and the loss stops growing at 100. Dyno_Prepare raised the
  // simulated flow to 300, so the shortfall is charged here.
  if (p->carbFlow < 300.0f && p->carbType != 6) b = std::clamp((p->carbFlow - 300.0f) * 0.0015f, -0.3f, 0.0f);
  const float f = 1.0f + a + b;

  float* t = p->torqueCurve;
  t[0] = t[1] = 0.0f;
  for (int k = 0; k < 19; ++k) t[k + 4] = std::max(in->torqueFtLb[k] * kDynoNmPerFtLb * f, 0.0f);
  const float low = t[4] * 2000.0f * 0.00010471976f;  // kW at 2000 rpm
  // Below the simulated range power falls linearly, to two thirds at 1500 rpm and one third at
  // 1000; the last factors turn kW into newton-metres at those speeds. With 300 at 2000 rpm the
  // entries become about 267 and 200.
  t[3] = low * 2.0f / 3.0f * 6.3661976f;
  t[2] = low / 3.0f * 9.549296f;
  t[23] = t[24] = 0.0f;

  // The pipes come first, so the power they add counts against the electric limit.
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
      // The previous entry is below the threshold, or the loop would have stopped there, so the
      // divisor is positive. With entries of 0 at 500 rpm and 200 at 1000 and a threshold of 105,
      // the crossing is 762.5, cut to 750, and the stored idle is 900.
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
  // The last positive entry is cleared too, so the red line is the first zero of the finished
  // table. If entry 15 is the first empty one, entry 14 is cleared and the red line is 7000; a
  // weak entry 13 is also dropped and makes it 6500.
  for (int k = m - 1; k <= 24; ++k) t[k] = 0.0f;
  if (m >= 2 && t[m - 2] < 0.1f * peak) {
    t[m - 2] = 0.0f;
    --m;
  }
  p->redlineRpm = 500 * (m - 1);

  // An over-sized carburettor: the engine cannot use what it flows.
  const float demand = PSimPart_AirDemand(p, 1.0f);
  if (p->carbFlow > demand && p->carbType != 6) {
    // A carburettor of 800 against a demand of 600 gives q = 0.75. The table is scaled by q and
    // not refilled from the new run, whose outputs serve peakVolEfficiency below; idle and red
    // line stay as found.
    const float q = std::max(demand / p->carbFlow, 0.6f);
    in->carbCfm = Cfm(q * p->carbFlow);
    EngDyno_Simulate(in);
    for (int k = 0; k < 25; ++k) t[k] *= q;
  }
  p->peakVolEfficiency = *std::max_element(in->volEfficiency, in->volEfficiency + 19);
}
