/*
 * Moves the throttle, brake and steering positions toward their requests at limited rates and
 * converts the result into float outputs. Request, position and output all live in the car, so
 * each update continues from where the last tick left the pedals and the wheel. The order within
 * an update matters: shifting may rewrite requests before the ramps read them, the race overrides
 * must follow the ramps to win over them, and the outputs are taken last. The options scale the
 * rates of the local player's car alone.
 */
#include "physics/psimcontrol.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cars/cars.h"
#include "physics/psimengine.h"
#include "physics/psimpart.h"
#include "physics/racerules.h"
#include "physics/timing.h"
#include "shell/channel.h"
#include "shell/gmesetup.h"
#include "shell/racerules.h"

namespace {

bool IsLocalCar(const Cars_tCar* car) {
  return car->carIndex == static_cast<int32_t>(GmeSetup_Get32(kRsOwnCar));
}

// In the default rounding mode a tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(float x) { return static_cast<int>(std::nearbyint(x)); }

// Moves `value` toward `target` by at most `step`.
int32_t MoveToward(int32_t value, int32_t target, int32_t step) {
  if (value < target) return std::min(value + step, target);
  if (value > target) return std::max(value - step, target);
  return value;
}

void RampThrottle(Cars_tCar* car) {
  if (!car->throttleRamp) {
    car->throttle = car->throttleReq;
    return;
  }
  const int32_t speed = PSimControl_Setting(kTuneThrottle);
  // At the neutral setting the pedal opens by up to 8 a tick and closes by up to 16. With a
  // request 20 above the pedal, the halved step min(4, 10) moves it by 4.
  const int up = PSimControl_ScaleRate(car, 8, speed);
  const int down = PSimControl_ScaleRate(car, 16, speed);
  const int d = car->throttleReq - car->throttle;
  int t = car->throttle;
  // Small gaps close by halves, so the pedal settles without overshooting its request.
  if (d >= 32)
    t += std::min(up, d);
  else if (d >= 2)
    t += std::min(up / 2, d / 2);
  else if (d == 1)
    t += 1;
  else if (d == -1)
    t -= 1;
  else if (d > -32)
    t -= std::min(down / 2, -(d / 2));
  else
    t -= std::min(down, -d);
  car->throttle = static_cast<uint8_t>(std::clamp(t, 0, 255));
}

void RampBrake(Cars_tCar* car) {
  if (!car->brakeRamp) {
    car->brake = car->brakeReq;
    return;
  }
  // Pressing climbs at the brake rate; releasing is immediate.
  int b = car->brake < car->brakeReq ? car->brake + PSimControl_ScaleRate(car, 10, PSimControl_Setting(kTuneBrake))
                                     : car->brakeReq;
  // The limit caps the pedal itself, not the request: with a limit of 200, a request of 255
  // settles at 200.
  if (IsLocalCar(car)) b = std::min(b, std::clamp(PSimControl_Setting(kTuneBrakeLimit), 0, 255));
  car->brake = static_cast<uint8_t>(std::clamp(b, 0, static_cast<int>(car->brakeReq)));
}

void RampSteering(Cars_tCar* car) {
  const int32_t req = car->steerReq;
  int32_t pos = car->steerPos;
  if (!car->steerRamp) {
    // Without the ramp the wheel still needs four ticks from centre to full lock: 32, 64, 96, 127.
    pos = MoveToward(pos, req, 32);
  } else if ((req < 0 && pos > 0) || (req > 0 && pos < 0)) {
    pos = 0;  // a reversed request starts from the centre
  } else if (req == 0 && pos != 0) {
    const int centring = PSimControl_ScaleRate(car, RoundEven(car->params->chassisVal25), PSimControl_Setting(kTuneSteering));
    pos = MoveToward(pos, 0, centring);
  } else if (req != pos) {
    const int r = PSimControl_ScaleRate(car, RoundEven(car->params->chassisVal24), PSimControl_Setting(kTuneSteering));
    // The further the wheel already stands in the direction of the move, the slower it turns on.
    const int32_t along = req > pos ? pos : -pos;
    // With r = 12, turning on from 50 moves 12 a tick, from 70 it is 6 and from 100 it is 3.
    // Turning back makes `along` negative, which selects the doubled step of 24.
    const int step = along <= 32 ? r * 2 : along <= 64 ? r : along <= 96 ? r / 2 : r / 4;
    pos = MoveToward(pos, req, step);
  }
  car->steerPos = std::clamp(pos, -127, 127);
}

void RaceOverrides(Cars_tCar* car) {
  if (!car->parked && !Race_CarHasFinished(car)) {
    // Before the start only the brake is forced; the throttle keeps its ramped value. Once the car
    // has started, RampBrake lets go at once, because releasing is not rate-limited.
    if (!Race_CarHasStarted(car)) car->brake = 255;
    return;
  }
  // A finished or parked car stops where it is, in neutral.
  if (RaceRules_Query(kRqDragStrip, car))
    car->steerReq = car->steerPos = 0;
  else
    car->handbrake = 1;
  car->throttle = car->throttleReq = 0;
  car->controlHold = 0;
  car->gearReq = car->gear = 1;
  car->brake = 192;
}

void Outputs(Cars_tCar* car) {
  // The comparison needs the previous tick's throttleOut, so the flag must be settled before that
  // field is overwritten.
  const float throttle = std::clamp(static_cast<float>(car->throttle) / 255.0f, 0.0f, 1.0f);
  if (throttle < car->throttleOut)
    car->engineFlags |= kEngineThrottleFell;
  else
    car->engineFlags &= ~kEngineThrottleFell;
  car->throttleOut = throttle;
  const float b = static_cast<float>(car->brake) / 255.0f;
  // Softens light braking: b = 0.5 gives 0.25 + 0.125 = 0.375, while a full pedal still gives 1.
  car->brakeOut = std::clamp(b * 0.5f + b * b * 0.5f, 0.0f, 1.0f);
  car->steerOut = static_cast<float>(car->steerPos) * 0.007874016f;
  Channel_PrintfAt(14, 0, 0, 4, "brake: %0.2f %0.2f: ", static_cast<double>(b), static_cast<double>(car->brakeOut));
}

}  // namespace

int32_t PSimControl_Setting(int which) {
  // An index outside 0..3 yields the neutral 128 instead of reading past the array.
  return which >= 0 && which < 4 ? static_cast<int32_t>(gGameOptions.input.tuning[which]) : 128;
}

int PSimControl_ScaleRate(const Cars_tCar* car, int base, int32_t setting) {
  if (!IsLocalCar(car)) return base;
  // Setting 0 gives 0.5, 128 gives 1.0 and 255 about 1.496, so a base of 8 becomes 4, 8 or 12.
  const float factor = std::clamp(static_cast<float>(setting) * 0.00390625f + 0.5f, 0.5f, 1.5f);
  return std::max(RoundEven(factor * static_cast<float>(base)), 1);
}

void PSimControl_Update(Cars_tCar* car) {
  // The computer's shifting may rewrite the requests (in reverse the brake drives), so it goes first.
  if (Cars_IsAutoDriven(car)) PSimEngine_CpuShift(car);
  RampThrottle(car);
  RampBrake(car);
  RampSteering(car);
  if (car->params->transType == 0)
    PSimEngine_ApplyShiftSimple(car);
  else
    PSimEngine_ApplyShift(car);
  RaceOverrides(car);
  Outputs(car);
}

float PSimControl_SteerFactor(const Cars_tCar* car) {
  // Blends from s to s squared as speed rises, whichever way the car rolls. With s = 0.5 a
  // standstill gives 0.5, half of the limiting speed 0.375 and the full one 0.25. The sign is
  // dropped here and restored on return.
  const float s = static_cast<float>(std::abs(car->steerPos)) / 127.0f;
  const float t = std::clamp(std::fabs(car->localVel.z) * 0.022369863f, 0.0f, 1.0f);
  const float f = std::min((1.0f - t) * s + t * s * s, 1.0f);
  return car->steerPos < 0 ? -f : f;
}
