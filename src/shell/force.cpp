/*
 * Drives four force-feedback effects on one device: a collision jolt, road shake, engine vibration
 * and a steering spring. Force_CreateEffects picks the device and makes the effects;
 * Force_FindPlayerCar, run by Force_Setup or Force_StartRaceEffects, binds the one car that later
 * calls may act for. Force_UpdateEffects then reads that car through the hooks and retunes road,
 * spring and engine, while collisions and gear shifts go through PlayJolt. gState holds the
 * device, effect numbers, bound car and what is playing; a Strength of 0 skips that effect's
 * update.
 */
#include "shell/force.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/input.h"
#include "platform/input.h"
#include "shell/device.h"
#include "shell/gmesetup.h"
#include "shell/keymap.h"
#include "shell/krv.h"
#include "shell/ozinput.h"
#include "shell/sim.h"

namespace {

enum : int { kCollision, kRoad, kEngine, kSteering };
constexpr int32_t kOffRoadSurface = 17;

tForceState gState = {-1, {-1, -1, -1, -1}, nullptr, 1, false, false, 0, 0, false, 0, 0, false};
const tForceCarHooks* gCarHooks = nullptr;

uint32_t Strength(int which) { return gGameOptions.input.effectVol[which]; }

// The race's frame counter, which also times the jolt's cool-down.
int32_t Frame() { return gKeySamplesRead; }

int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

bool HaveDevice() { return gState.device >= 0; }

const tOzDeviceInfo* DeviceInfo() { return HaveDevice() ? OzInput_GetDeviceInfo(gState.device) : nullptr; }

bool DeviceGain() {
  const tOzDeviceInfo* info = DeviceInfo();
  return info && info->ffGain != 0;
}

bool ReadCar(const Cars_tCar* car, tForceCarState* out) {
  *out = tForceCarState{};
  if (!gCarHooks || !gCarHooks->read || !car) return false;
  gCarHooks->read(car, out);
  return true;
}

// The checks every entry makes; the gain only where said.
bool Active(const Cars_tCar* car, bool needGain = true) {
  return car && car == gState.car && HaveDevice() && !gReplayRace && (!needGain || DeviceGain());
}

void Stop(int which) { OzInput_StopEffect(gState.effect[which]); }

void StopRoad() {
  Stop(kRoad);
  gState.roadPlaying = false;
  // Forgetting these makes UpdateRoad send the parameters anew the next time the road can be felt.
  gState.roadFrequency = gState.roadMagnitude = 0;
}

void StopSpring() {
  Stop(kSteering);
  gState.springPlaying = false;
}

// The period is in microseconds, hence the 1000000 / frequency of the callers.
void SetPeriodic(int which, uint32_t gain, int32_t magnitude, uint32_t period) {
  host::FFPeriodic p = {static_cast<uint32_t>(magnitude), 0, 0, period};
  const int32_t g = static_cast<int32_t>(gain);
  OzInput_SetEffectParams(gState.effect[which], 1, nullptr, nullptr, &g, &p, nullptr, nullptr);
}

// A jolt that comes during the cool-down is dropped, not queued. The wait is an eighth of the
// duration, counted in frames, so a duration of 400 blocks further jolts for 50 frames;
// UpdateSpring watches the same time.
void PlayJolt(int32_t direction, int32_t duration, int32_t magnitude) {
  const uint32_t strength = Strength(kCollision);
  if (strength == 0 || Frame() < gState.nextJoltFrame) return;
  gState.nextJoltFrame = Frame() + duration / 8;
  if (OzInput_GetFFAxes(gState.device) == 1) {
    // One actuator: the push goes one way or the other; straight ahead or behind alternates.
    int sign;
    // The frame's parity picks the side, since a single actuator has no forward or backward.
    if (direction == 0 || direction == 180 || direction == 360) sign = Frame() & 1 ? 1 : -1;
    else sign = direction >= 1 && direction <= 179 ? 1 : -1;
    if (sign < 0) magnitude = -magnitude;
  }
  host::FFConstant c = {magnitude};
  const int32_t gain = static_cast<int32_t>(strength);
  OzInput_SetEffectParams(gState.effect[kCollision], 1, &direction, &duration, &gain, &c, nullptr, nullptr);
}

// A binding of the key map that is an axis of the force-feedback device.
bool KeyMapUsesDeviceAxis() {
  const uint32_t* map = KeyMap_Current();
  for (int i = 0; i < kKeyMapActions; ++i)
    if (CodeKind(map[i]) == kCodeAxis && CodeDevice(map[i]) == gState.device) return true;
  return false;
}

void BindForRace() {
  Force_FindPlayerCar();
  gState.surfaceKind = 1;
  gState.halted = false;
  StopRoad();
  StopSpring();
}

void MakeEffects() {
  const int device = gState.device;
  auto make = [&](int type, uint32_t duration, const void* params, size_t size) {
    tOzEffectDesc d = {};
    d.type = type;
    std::memcpy(d.params, params, size);
    d.duration = duration;
    d.gain = 10000;
    d.axes = kOzAxesXY;
    d.triggerRepeat = 0;
    d.direction = 90;
    return static_cast<int16_t>(OzInput_CreateEffect(device, &d));
  };
  const host::FFConstant jolt = {10000};
  // A period of 29412 is about 34 cycles a second; the engine's 100000 is 10, the base that
  // UpdateEngine adds to. Both hold until an update sends its own.
  const host::FFPeriodic road = {10000, 0, 0, 29412};
  const host::FFPeriodic engine = {2000, 0, 0, 100000};
  const host::FFCondition spring[2] = {{0, 10000, 10000, 10000, 10000, 0}, {0, 10000, 10000, 10000, 10000, 0}};
  gState.effect[kCollision] = make(FORCE_CONSTANT, 200, &jolt, sizeof jolt);
  gState.effect[kRoad] = make(FORCE_SQUARE, kOzInfinite, &road, sizeof road);
  gState.effect[kEngine] = make(FORCE_SINE, kOzInfinite, &engine, sizeof engine);
  gState.effect[kSteering] = make(FORCE_SPRING2, kOzInfinite, spring, sizeof spring);
}

// The steering spring's two conditions from the car's state.
void UpdateSpring(const tForceCarState& car, uint32_t strength) {
  host::FFCondition c[2] = {};
  for (host::FFCondition& k : c) k.positiveSaturation = k.negativeSaturation = 10000;
  // Speed 6 is about 13 mph by the factor UpdateRoad uses. Up to there the steering spring is
  // fixed; above it each side follows its own contact force and goes slack without contact.
  if (std::fabs(car.speed) <= 6.0f) {
    c[0].positiveCoefficient = c[0].negativeCoefficient = 8000;
  } else {
    // Rounded to whole percents of the full 10000: a force of 20 gives 22 * 100 = 2200, and from
    // about 91 up it stays at 10000.
    auto coefficient = [](float force) { return std::clamp(Round(force * 1.1) * 100, -10000, 10000); };
    c[0].positiveCoefficient = car.steerContact[0] ? coefficient(car.steerForce[0]) : 0;
    c[0].negativeCoefficient = car.steerContact[1] ? coefficient(car.steerForce[1]) : 0;
  }
  if (car.drive >= 1.0f) {
    // Full strength comes at half of 9.8: an acceleration of 2.45 gives x = 0.5 and k = 5000. The
    // size sets the stiffness and the sign sets the side the centre is moved to.
    const double x = std::clamp(car.acceleration * 2.0 / 9.8, -1.0, 1.0);
    const int32_t k = Round(x * 100) * 100;
    c[1].positiveCoefficient = c[1].negativeCoefficient = std::abs(k);
    c[1].offset = k < 0 ? -10000 : 10000;
  } else {
    c[1].positiveCoefficient = c[1].negativeCoefficient = 8000;
  }
  // A jolt's cool-down keeps the gain the spring had.
  const int32_t gain = static_cast<int32_t>(strength);
  const bool cooling = Frame() < gState.nextJoltFrame;
  OzInput_SetEffectParams(gState.effect[kSteering], 1, nullptr, nullptr, cooling ? nullptr : &gain, c, nullptr,
                          nullptr);
  gState.springPlaying = true;
}

void UpdateRoad(const tForceCarState& car, uint32_t strength) {
  const double mph = std::fabs(car.speed) * 2.24;
  if (mph < 2.0) {
    StopRoad();
    return;
  }
  const int32_t kind = car.offRoad ? kOffRoadSurface : car.surfaceKind;
  float a = 0.0f, b = 0.0f;
  if (gCarHooks && gCarHooks->roadFactors) gCarHooks->roadFactors(kind, &a, &b);
  const int32_t magnitude = std::clamp(Round(a * 50000.0), 0, 10000);
  // At 50 mph with b = 0.03 this is 15 a second, sent as a period of 66667.
  const int32_t frequency = std::clamp(Round(mph * b * 10.0), 0, 30);
  gState.surfaceKind = kind;
  if (magnitude > 1000 && frequency > 0) {
    // Sent only on a change, so an unchanged surface and speed do not cost a device call at each
    // update.
    if (!gState.roadPlaying || frequency != gState.roadFrequency || magnitude != gState.roadMagnitude) {
      SetPeriodic(kRoad, strength, magnitude, static_cast<uint32_t>(Round(1000000.0 / frequency)));
      gState.roadPlaying = true;
      gState.roadFrequency = frequency;
      gState.roadMagnitude = magnitude;
    }
  } else {
    StopRoad();
  }
}

void UpdateEngine(const tForceCarState& car, uint32_t strength) {
  // The shift is clamped before it is made: past 31 bits it would be undefined, and anything from
  // 9 on is past the cap.
  const int32_t above = std::max(static_cast<int32_t>(car.rpm) - 5000, 0) / 180;
  // At 5900 rpm above is 5, giving 1700 + 320 = 2020; at 9 the sum would be 6820 and is held at
  // 5000.
  int64_t magnitude = std::min<int64_t>(1700 + (int64_t{10} << std::min(above, 16)), 5000);
  if (!GmeSetup_Get32(kRsEngineVibrationOff)) {
    static constexpr double kWeight[5] = {5000, 500, 1000, 1000, 1000};
    for (int i = 0; i < 5; ++i) magnitude += Round(car.vibration[i] * kWeight[i]);
  }
  magnitude = std::min<int64_t>(magnitude, 10000);
  // 6000 rpm gives 110 cycles a second, a period of 9091; the floor of 1 below keeps the division
  // from meeting zero.
  const double frequency = car.rpm / 60.0 + 10.0;
  SetPeriodic(kEngine, strength, static_cast<int32_t>(magnitude),
              static_cast<uint32_t>(Round(1000000.0 / std::max(frequency, 1.0))));
}

}  // namespace

// The pointer is kept, so the table must live as long as it is set; null turns the car readings
// off.
void Force_SetCarHooks(const tForceCarHooks* hooks) { gCarHooks = hooks; }

const tForceState& Force_State() { return gState; }

void Force_CreateEffects() {
  gState = tForceState{-1, {-1, -1, -1, -1}, nullptr, 1, false, false, 0, 0, false, 0, 0, false};
  const int count = OzInput_GetDeviceCount();
  for (int i = 0; i < count; ++i) {
    const tOzDeviceInfo* info = OzInput_GetDeviceInfo(i);
    if (info && (info->classFlags & kOzForceFeedback)) {
      gState.device = i;
      break;
    }
  }
  if (!HaveDevice()) return;
  gState.microsoft = std::strstr(DeviceInfo()->name, "Microsoft") != nullptr;
  MakeEffects();
  OzInput_FfSetGain(gState.device, DeviceInfo()->ffGain);
}

Cars_tCar* Force_FindPlayerCar() {
  // A null car makes Active refuse every car, which switches updates and jolts off without a
  // further flag.
  gState.car = HaveDevice() && KeyMapUsesDeviceAxis() && gCarHooks && gCarHooks->playerCar ? gCarHooks->playerCar()
                                                                                            : nullptr;
  return gState.car;
}

bool Force_SteeringOnDevice() {
  const uint32_t* map = KeyMap_Current();
  // Unlike KeyMapUsesDeviceAxis this looks at just the two steering actions, but accepts any
  // force-feedback device, not only gState.device.
  for (int action : {kActRight, kActLeft}) {
    const uint32_t code = map[action];
    if (CodeKind(code) != kCodeAxis) continue;
    const tOzDeviceInfo* info = OzInput_GetDeviceInfo(CodeDevice(code));
    if (info && (info->classFlags & kOzForceFeedback)) return true;
  }
  return false;
}

bool Force_IsActiveFor(const Cars_tCar* car) { return Active(car); }

void Force_Setup() {
  if (!HaveDevice() || gReplayRace) return;
  BindForRace();
}

void Force_StartRaceEffects() {
  if (!HaveDevice()) return;
  StopRoad();
  Stop(kEngine);
  Stop(kCollision);
  if (Force_SteeringOnDevice()) {
    BindForRace();
    if (gState.microsoft) OzInput_FfCommand(gState.device, kOzFfStopAll);
  } else if (gState.microsoft) {
    OzInput_FfCommand(gState.device, kOzFfActuatorsOff);
  }
}

void Force_Free() {
  if (!HaveDevice()) return;
  if (gState.microsoft) {
    OzInput_FfCommand(gState.device, kOzFfActuatorsOff);
    return;
  }
  StopRoad();
  StopSpring();
  Stop(kEngine);
  Stop(kCollision);
}

void Force_StopRaceEffects() {
  if (!HaveDevice()) return;
  if (gState.roadPlaying) Stop(kRoad);
  if (gState.springPlaying) StopSpring();
  gState.roadPlaying = false;
  gState.roadFrequency = gState.roadMagnitude = 0;
  gState.bumpCountdown = 0;
  // A time left over from this race could lie ahead of a restarted frame counter and hold back the
  // next race's jolts.
  gState.nextJoltFrame = 0;
  Stop(kEngine);
  Stop(kCollision);
}

void Force_Shutdown() {
  if (!HaveDevice()) return;
  Force_StopRaceEffects();
  OzInput_FfCommand(gState.device, kOzFfActuatorsOff);
}

void Force_UpdateEffects(Cars_tCar* car) {
  tForceCarState s;
  if (!Active(car) || !ReadCar(car, &s)) return;
  // Road and spring need contact with the ground; the engine below runs on in either case.
  if (s.halted || s.ground < 0.5f) {
    gState.halted = true;
    StopRoad();
    if (gState.springPlaying) StopSpring();
  } else {
    gState.halted = false;
    // Ends the shake set by Force_Jolt after 16 such updates. StopRoad also clears the remembered
    // values, so UpdateRoad can send the surface's own in the same call.
    if (gState.bumpCountdown > 0 && --gState.bumpCountdown == 0) StopRoad();
    if (Strength(kRoad) != 0) UpdateRoad(s, Strength(kRoad));
    if (Strength(kSteering) != 0) UpdateSpring(s, Strength(kSteering));
  }
  if (Strength(kEngine) != 0) UpdateEngine(s, Strength(kEngine));
}

void Force_Collision(Cars_tCar* car, const tVector3* point, float strength) {
  tForceCarState s;
  if (!Active(car) || !point || !ReadCar(car, &s)) return;
  tVector3 relative, local;
  VEC3_sub(point, &s.position, &relative);
  tMatrix3 toCar;
  MATRIX_transpose(&s.orientation, &toCar);
  VEC3_mulmatrix(&relative, &toCar, &local);
  double b = MATH_atan2(local.x, -local.z);
  // The angle is in half turns: -0.5 becomes 1.5, which is 270 degrees below.
  if (b < 0) b += 2;
  b = std::clamp(b, 0.0, 2.0);
  const int32_t direction = std::clamp(Round(b * 180), 0, 360);
  // Strength 8 gives a duration of 560 and a magnitude of 8000; low strengths are raised to 400
  // and 5000, high ones held at 800 and 10000.
  const int32_t duration = std::clamp(Round(strength * 70.0), 400, 800);
  const int32_t magnitude = std::clamp(Round(strength) * 1000, 5000, 10000);
  if (s.mode == 1 && s.speed == 0.0f) return;
  PlayJolt(direction, duration, magnitude);
}

void Force_CollisionJolt(Cars_tCar* car, int32_t hit, int32_t dx, int32_t /*dz*/) {
  tForceCarState s;
  if (!Active(car) || !ReadCar(car, &s)) return;
  const int32_t mph = static_cast<int32_t>(std::fabs(s.speed) * 2.24f);
  if (mph == 0 || hit == 0) return;
  // At 100 mph the jolt lasts 700 with magnitude 8600, or 4300 when hit is 2: faster means shorter
  // but harder.
  const int32_t duration = std::max(900 - 2 * mph, 200);
  int32_t magnitude = std::min(7000 + 16 * mph, 10000);
  const int32_t side = dx > 0 ? 1 : 0;
  if (hit == 2) magnitude /= 2;
  PlayJolt(side < 1 ? 315 : 45, duration, magnitude);
}

void Force_GearShift(Cars_tCar* car, int up) {
  tForceCarState s;
  // The push is forward or backward, directions 1 and 181, which one actuator cannot show, so such
  // devices are skipped.
  if (!Active(car) || OzInput_GetFFAxes(gState.device) == 1 || !ReadCar(car, &s)) return;
  const int32_t rpm = static_cast<int32_t>(s.rpm);
  int32_t magnitude, duration;
  if (rpm <= 1999) magnitude = 4200, duration = 100;
  else if (rpm <= 2999) magnitude = 5200, duration = 150;
  else if (rpm <= 3999) magnitude = 6200, duration = 200;
  else magnitude = 7200, duration = 250;
  PlayJolt(up ? 1 : 181, duration, magnitude);
}

void Force_Jolt(Cars_tCar* car) {
  if (!Active(car)) return;
  // Counted down by Force_UpdateEffects; the period of 40000 below is 25 shakes a second.
  gState.bumpCountdown = 16;
  SetPeriodic(kRoad, Strength(kRoad), 6000, 40000);
  gState.roadPlaying = true;
}
