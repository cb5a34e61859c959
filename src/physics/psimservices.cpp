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

void PSimControl_Update(Cars_tCar* car) {
  car->throttle = car->throttleReq;
  car->brake = car->brakeReq;
  car->steerPos = std::clamp(car->steerReq, -127, 127);
  car->gear = static_cast<uint8_t>(std::min<int>(car->gearReq, kGearSlots - 1));
  const float throttle = static_cast<float>(car->throttle) / 255.0f;
  if (throttle < car->throttleOut)
    car->engineFlags |= kEngineThrottleFell;
  else
    car->engineFlags &= ~kEngineThrottleFell;
  car->throttleOut = throttle;
  const float b = static_cast<float>(car->brake) / 255.0f;
  car->brakeOut = std::clamp(b * 0.5f + b * b * 0.5f, 0.0f, 1.0f);
  car->steerOut = static_cast<float>(car->steerPos) * 0.007874016f;
}

float PSimControl_SteerFactor(const Cars_tCar* car) {
  const float s = static_cast<float>(std::abs(car->steerPos)) / 127.0f;
  const float t = std::clamp(std::fabs(car->localVel.z) * 0.022369863f, 0.0f, 1.0f);
  const float f = std::min((1.0f - t) * s + t * s * s, 1.0f);
  return car->steerPos < 0 ? -f : f;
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
