#include "physics/psimbrke.h"

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "physics/partvalues.h"
#include "physics/psimpart.h"
#include "shell/gmesetup.h"

namespace {

constexpr float kPi = 3.14159265f;

// The weather system exposes no level yet: a race is taken as having no weather.
int32_t WeatherLevel() { return 0; }

float PadFactor(int32_t pad) { return pad == 0 ? 0.85f : pad == 1 ? 0.9f : pad == 2 ? 0.95f : 1.0f; }
float HeatCapacity(int32_t pad) { return pad == 0 ? 0.5f : pad == 1 ? 0.48f : pad == 2 ? 0.46f : 0.45f; }
int32_t PadCode(int32_t pad) { return pad == 1 ? 16 : pad == 2 ? 8 : pad == 3 ? 32 : 0; }

// The brake code of an axle: disc size in inches, drum and pad marks.
int32_t BrakeCode(float disc, const tBrakeParams& b) {
  return psimvalues::Nint(disc * 39.3701f) + (b.kind == 1 ? 8 : 0) + 64 + PadCode(b.pad);
}

void RefreshEnergies(Cars_tCar* car) {
  const float m = car->params->totalMass;
  car->motionEnergy = car->speed * car->speed * m * 0.5f;
  car->heightEnergy = m * car->body.groundHeight * 9.81f;
}

}  // namespace

float PSimBrake_DiscDiameter(int32_t index) {
  if (index < 0 || index > 20) return 0.2032f;
  return 0.2032f + 0.0127f * static_cast<float>(index);
}

float PSimBrake_TorqueCapacity(float d, int32_t pad, int32_t kind, float brakeValue, int wet) {
  float t = PadFactor(pad) * (d / 2) * (d / 2) * kPi * 16.310127f * 2500.0f * brakeValue;
  if (kind == 1) t *= 0.98f;
  if (wet) t *= 0.8f;
  return t;
}

float PSimBrake_FadeFactor(float temperature, float fadeTemp) {
  if (!(temperature > fadeTemp)) return 1.0f;
  return std::clamp(1.0f - (temperature - fadeTemp) * 0.01f, 0.5f, 1.0f);
}

float PSimBrake_AmbientTemp() {
  float t = static_cast<float>(static_cast<int32_t>(GmeSetup_Get32(kRsAirTemperature)));
  if (GmeSetup_Get32(kRsNight)) t -= 10.0f;
  const int32_t weather = WeatherLevel();
  if (weather == 2) t -= 20.0f;
  else if (weather == 1) t -= 10.0f;
  return t;
}

float PSimBrake_Wear(const Cars_tCar* car, int32_t wheel) {
  return car->status.slotDamage[wheel < 2 ? kSlotFrontBrakes : kSlotRearBrakes];
}

void PSimBrake_Overheat(Cars_tCar* car, int32_t wheel, float amount) {
  car->status.Damage(wheel < 2 ? kSlotFrontBrakes : kSlotRearBrakes, amount, 0.0f, 1.0f, 0.25f);
}

void PSimBrake_Init(Cars_tCar* car) {
  const tCarParams* p = car->params;
  car->brakeTempFront = car->brakeTempRear = PSimBrake_AmbientTemp() + 35.0f;
  std::fill(std::begin(car->brakeForce), std::end(car->brakeForce), 0.0f);
  RefreshEnergies(car);
  car->brakeCodeFront = BrakeCode(0.0f, p->brakeFront);
  car->brakeCodeRear = BrakeCode(0.0f, p->brakeRear);
  car->discFront = PSimBrake_DiscDiameter(p->brakeFront.diameter);
  car->discRear = PSimBrake_DiscDiameter(p->brakeRear.diameter);
  car->coolFront = static_cast<float>(p->brakeFront.duty) * 0.05f + 0.8f + (p->brakeFront.kind == 0 ? 0.05f : 0.0f);
  car->coolRear = static_cast<float>(p->brakeRear.duty) * 0.05f + 0.8f + (p->brakeRear.kind == 0 ? 0.05f : 0.0f);
  car->heatFront = HeatCapacity(p->brakeFront.pad);
  car->heatRear = HeatCapacity(p->brakeRear.pad);
}

// Least form until the body below is written: no braking, no heat.
void PSimBrake_Step(Cars_tCar* car) { RefreshEnergies(car); }
