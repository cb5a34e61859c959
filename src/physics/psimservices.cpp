#include "physics/psimservices.h"

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "physics/psimcalc.h"
#include "physics/psimpart.h"

namespace {
constexpr float kPi = 3.14159265f;
}

float PSimCar_RollingCoefficient(int32_t kind, float v) {
  if (v < 1.0f) return 0.0f;
  if (kind == 2) return 0.012f + 0.000096f * v;
  if (kind == 3 || kind == 5) return 0.013f + 0.000072f * v;
  return 0.01f + 0.000048f * v;
}

namespace {

// The slip angle folded into -90..90 degrees; the table value at its size and the load factor.
float FoldedDegrees(float slipAngle) {
  float x = slipAngle * 180.0f;
  if (x > 180.0f) x -= 180.0f;
  if (x < -180.0f) x += 180.0f;
  if (x > 90.0f) x = 180.0f - x;
  if (x < -90.0f) x = -180.0f - x;
  return x;
}

float CurveValue(const float table[26], float x) {
  const float a = std::min(std::fabs(x), 25.0f);
  const int i = static_cast<int>(std::floor(a));
  const float next = table[i < 25 ? i + 1 : 25];
  return table[i] + (next - table[i]) * (a - static_cast<float>(i));
}

}  // namespace

float PSimCar_TyreLateral(const float curveA[26], float camberCoefficient, const tTyreSample& s) {
  const float x = FoldedDegrees(s.slipAngle);
  const float r = s.load * 0.00025f;
  const float factor = r <= 1.0f ? std::clamp(r, 0.0f, 1.0f) : std::clamp(1.2262f * r - 0.1941f * r * r - 0.031f, 1.0f, 2.5f);
  const float f = (factor * CurveValue(curveA, x) + s.camber * 180.0f * camberCoefficient * s.load) * s.gripScale;
  return x > 0.0f ? -f : f;
}

float PSimCar_TyreAligning(const float curveB[26], float camberCoefficient, const tTyreSample& s) {
  const float x = FoldedDegrees(s.slipAngle);
  const float r = s.load * 0.00025f;
  const float factor = r <= 1.0f ? std::clamp(r, 0.0f, 1.0f) : std::clamp(2.83f * r - 2.0f, 1.0f, 5.0f);
  const float f =
      (factor * CurveValue(curveB, x) + s.camber * 180.0f * camberCoefficient * s.load * 0.15f) * s.gripScale;
  return x < 0.0f ? -f : f;
}

void PSimCar_Reset(Cars_tCar* car) {
  for (tSimWheel& w : car->wheel) {
    w.bumpAccel = 0.0f;
    w.bumpOffset = 0.0f;
    w.onGround = 1;
  }
}

float PSimEngine_TorqueAt(const tCarParams* p, float rpm) {
  // The table has 25 entries (0..12000 rpm); reading entry i + 1 at 12000 would run past it.
  if (!(rpm > 0.0f)) rpm = 0.0f;
  if (rpm >= 12000.0f) return p->torqueCurve[24];
  const int i = static_cast<int>(std::floor(rpm * 0.002f));
  const float* t = p->torqueCurve;
  return t[i] + (t[i + 1] - t[i]) * (rpm - 500.0f * static_cast<float>(i)) * 0.002f;
}

void PSimEngine_Init(Cars_tCar*) {}
void PSimEngine_Reset(Cars_tCar*) {}

float PSimAI_DriveForce(const tCarParams* p, const tCarConsts* c, float rpm, int gear, float v, int) {
  const float T = PSimEngine_TorqueAt(p, rpm);
  const float f = rpm / static_cast<float>(p->redlineRpm);
  const float cool = static_cast<float>(p->coolingDuty + 1);
  const float w = rpm * 2.0f * kPi;
  if (!(w > 0.0f)) return 0.0f;  // a stopped engine drives nothing (and divides by nothing)
  const float fan = std::clamp(cool * 4.0f * f * 60000.0f / w, 0.0f, cool * 10.0f);
  const float oil = static_cast<float>(p->lubeDuty + 1) * f * 2.0f * 60000.0f / w;
  float net = std::max(T - fan - oil, 0.0f);
  if (p->transType != 0 && v >= 0.0f && v <= 10.0f) {
    const float k = v / 10.0f;
    net *= (1.0f - k) * k * k * k * 1.5f + 1.0f;
  }
  const float R = p->gearRatio[gear] * p->finalDrive;
  return c->driveRatio[gear] * p->rearEndEfficiency * net / (R * R * 0.0015f + 1.0f) / c->rearWheelRadius;
}

void PSimAI_BuildAccelTables(const tCarParams* p, tCarConsts* c) {
  const bool nitrous = p->nitrousCapacity > 0.0f && p->nitrousFlow > 0.0f;
  const float mass = p->totalMass;
  int gear = 2;
  for (int v = 0; v < kAiAccelSpeeds; ++v) {
    const float speed = static_cast<float>(v);
    if (gear < kGearSlots - 1 && speed > c->shiftSpeed[gear]) ++gear;
    const float rpm = std::clamp(speed * c->rpmPerSpeed[gear], static_cast<float>(p->idleRpm), 12000.0f);
    const float a = PSimAI_DriveForce(p, c, rpm, gear, speed, 0) / mass;
    c->aiAccel[v] = a > 0.0f ? a : 0.0f;
    if (nitrous) {
      const float n = PSimAI_DriveForce(p, c, rpm, gear, speed, 1) / mass;
      c->aiAccelNitrous[v] = n > 0.0f ? n : 0.0f;
    } else {
      c->aiAccelNitrous[v] = c->aiAccel[v];
    }
  }
}

float FrontalArea_Measure(const Cars_tCar*) { return 0.0f; }
