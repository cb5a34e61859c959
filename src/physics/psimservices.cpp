#include "physics/psimservices.h"

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "physics/psimcalc.h"
#include "physics/psimengine.h"
#include "physics/psimpart.h"

namespace {
constexpr float kPi = 3.14159265f;
}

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

void PSimAI_ReplayHook(Cars_tCar*) {}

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
