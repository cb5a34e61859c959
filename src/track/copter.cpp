/*
 * Flies and draws the helicopter. Each step turns the wanted climb, speed and heading and the
 * control inputs into a force and a torque in body axes, then adds them to the body's velocity and
 * spin; its position is not advanced here. The clearance found at the end of one step decides
 * whether the next one flies or uses the ground rules. Drawing places the mesh parts by the body's
 * pose and takes the lights from the names of the model's dummies. Outside services come through a
 * hook table, and a missing entry skips its call.
 */
#include "track/copter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mesh/fce.h"
#include "mesh/mrc.h"
#include "platform/mem.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "shell/mathkrv.h"
#include "shell/sim.h"

// Placing and freeing cast an entry to tCopter, so a non-null one must point at the start of a
// whole tCopter.
Copter_tList gCopterList{};

namespace {

// Only the pointer is kept, so the table passed to Copter_SetHooks must outlive its use here.
const tCopterHooks* gHooks = nullptr;

// An acceleration: a level craft with no climb correction gains kLift / 32 per step and loses
// kGravityStep again, so it holds its vertical speed.
constexpr float kLift = 9.81f;
constexpr float kGravityStep = 9.81f / 32.0f;  // 0.3065625
constexpr float kAirborne = 0.6f;
constexpr int kDummyNameSize = 64;

// Row r is body axis r in world axes. Dotting a world vector with the three rows gives it in body
// axes, the reverse of ToWorld while the matrix is orthonormal.
tVector3 Row(const tMatrix3& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
float Dot(const tVector3& a, const tVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Body axes to world: b x orientation.
tVector3 ToWorld(const tMatrix3& m, const tVector3& b) {
  return {b.x * m.m[0][0] + b.y * m.m[1][0] + b.z * m.m[2][0], b.x * m.m[0][1] + b.y * m.m[1][1] + b.z * m.m[2][1],
          b.x * m.m[0][2] + b.y * m.m[1][2] + b.z * m.m[2][2]};
}

// The target climb of an altitude mode; false for a mode without one.
bool TargetClimb(int32_t mode, float* rate) {
  // Negative modes climb and positive ones sink: mode -2 reads index 0 (8 up), mode 2 reads index
  // 4 (7 down).
  static constexpr float kRates[5] = {8.0f, 3.0f, 0.0f, -2.0f, -7.0f};
  // Any other mode leaves the rate alone, and the step then applies plain lift with no correction.
  // Mode 0 differs: it steers the vertical speed to 0.
  if (mode < -2 || mode > 2) return false;
  *rate = kRates[mode + 2];
  return true;
}

tMatrix3 RotationY(float turns) {
  const float c = MATH_cos(turns), s = MATH_sin(turns);
  return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}
tMatrix3 RotationX(float turns) {
  const float c = MATH_cos(turns), s = MATH_sin(turns);
  return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}

// With row vectors the product applies a first, then b. The sum needs r to start at zero.
tMatrix3 Multiply(const tMatrix3& a, const tMatrix3& b) {
  tMatrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// The dummy's name as the model stores it (64 characters, not always terminated); empty outside
// the image.
void DummyName(const Mrc_tModel* model, int32_t dummy, char out[kDummyNameSize + 1]) {
  out[0] = 0;
  // A negative index wraps here, but the test below rejects it before the offset is used. The
  // whole 64-byte name must lie inside the image.
  const size_t at = kFceOffDummyNames + static_cast<size_t>(dummy) * kDummyNameSize;
  if (!model->image || dummy < 0 || at + kDummyNameSize > static_cast<size_t>(model->size)) return;
  std::memcpy(out, model->image + at, kDummyNameSize);
  out[kDummyNameSize] = 0;
}

}  // namespace

void Copter_SetHooks(const tCopterHooks* hooks) { gHooks = hooks; }

void Copter_Place() {
  for (int32_t i = 0; i < gCopterList.count && i < 1; ++i) {
    auto* heli = reinterpret_cast<tCopter*>(gCopterList.bodies[i]);
    if (!heli) continue;
    // These values stand unless the defaultStart hook overwrites them.
    int32_t slice = 30;
    tVector3 offset{80.0f, 0.0f, 0.0f};
    if (gHooks && gHooks->defaultStart) gHooks->defaultStart(&slice, &offset);
    if (gHooks && gHooks->resetObject) gHooks->resetObject(&heli->body);
    const int32_t flags = GmeSetup_Get32(kRsBackward) != 0 ? kPlaceReversed : 0;
    if (gHooks && gHooks->placeOnSlice) gHooks->placeOnSlice(&heli->body, slice, &offset, flags);
    heli->roadSlice = slice;
  }
}

void Copter_Free() {
  for (int32_t i = 0; i < gCopterList.count && i < 1; ++i) {
    auto* heli = reinterpret_cast<tCopter*>(gCopterList.bodies[i]);
    if (heli && heli->model) {
      Mrc_FreeModel(heli->model);
      heli->model = nullptr;
    }
  }
  // The block goes last, after the list's entry has been read, and the list is then emptied so
  // that no pointer into freed memory stays behind.
  if (gCopterList.block) MEM_free(gCopterList.block);
  gCopterList = Copter_tList{};
}

// The direction of the body's z axis on the ground plane, in turns: 0 along world z, a quarter
// turn along world x.
float Copter_Heading(const tMatrix3* m) { return MATH_atan2(m->m[2][0], m->m[2][2]); }

void Copter_PitchRoll(const tMatrix3* orientation, float heading, float* pitch, float* roll) {
  float turn = -heading;
  if (turn < 0.0f) turn += 1.0f;
  // Turning back by the heading brings the body's z axis into the plane x = 0, so s is near 0 and
  // q near 1. What is left of the rotation is pitch and roll alone.
  const tMatrix3 M = Multiply(*orientation, RotationY(turn));
  const float s = M.m[2][0];
  const float q = std::sqrt(std::max(0.0f, 1.0f - s * s));
  if (q != 0.0f) {
    *pitch = -MATH_atan2(M.m[2][1] / q, M.m[2][2] / q);
    *roll = -MATH_atan2(M.m[1][0] / q, M.m[0][0] / q);
  } else {
    *pitch = -MATH_atan2(-M.m[1][2], M.m[1][1]);
    *roll = -MATH_atan2(0.0f, 1.0f);
  }
}

void Copter_Step(tCopter* heli) {
  Newton_tObject& b = heli->body;
  const tMatrix3& R = b.orientation;
  heli->force = {0, 0, 0};
  heli->torque = {0, 0, 0};
  heli->bodyVelocity = {Dot(b.velocity, Row(R, 0)), Dot(b.velocity, Row(R, 1)), Dot(b.velocity, Row(R, 2))};
  heli->heading = Copter_Heading(&R);
  Copter_PitchRoll(&R, heli->heading, &heli->pitch, &heli->roll);
  // One minus the cosine of the lean: 0 upright, 1 on its side. The limits below, 0.01, 0.05 and
  // 0.09, are leans of about 8, 18 and 24 degrees.
  heli->tilt = 1.0f - R.m[1][1];

  if (heli->flying) {
    float rate = 0.0f, D = 0.0f;
    // The correction is the missing climb speed: mode -1 wants 3, so at 1 upwards D is 2 before
    // the clamp.
    if (TargetClimb(heli->altitudeMode, &rate)) D = std::clamp(rate - b.velocity.y, -kCopterDescentLimit, kCopterClimbLimit);
    heli->force.y += D + kLift;
    const float c = MATH_cos(heli->tilt);
    // This sums to (D + kLift) / c, more lift for a leaning craft. The bound on c keeps the
    // quotient from growing without limit.
    if (c > 0.6f) heli->force.y = (1.0f - c) / c * (D + kLift) + heli->force.y;
  }

  // Uses the clearance stored by the previous step; it is refreshed only after the velocity has
  // changed.
  const bool airborne = b.lowestClearance >= kAirborne;
  tVector3& t = heli->torque;
  const tVector3& bv = heli->bodyVelocity;
  if (airborne) {
    const float horizontal = std::sqrt(b.velocity.x * b.velocity.x + b.velocity.z * b.velocity.z);
    const float d = std::fabs(heli->targetSpeed - horizontal);
    // The class grows with the speed error, and a higher one allows more lean. With a target of 20
    // and a speed of 12 the error is 8, class 4, which adds pitch torque while the tilt is under
    // 0.05.
    int32_t c = 0;
    if (d > 11.0f) c = 5;
    else if (d > 6.0f) c = 4;
    else if (d > 3.0f) c = 3;
    else c = heli->targetSpeed < -5.0f ? 1 : heli->targetSpeed >= 1.0f ? 2 : 0;
    heli->speedClass = c;
    if (heli->flying) {
      switch (c) {
        case 0:
          t.x -= kCopterHoverDamping * bv.z;
          t.z -= kCopterHoverDamping * bv.x;
          break;
        case 1:
          if (heli->tilt < 0.05f) t.x -= kCopterPitchStep;
          break;
        case 3:
          if (heli->tilt < 0.01f) t.x += kCopterPitchStep;
          break;
        case 4:
          if (heli->tilt < 0.05f) t.x += kCopterPitchStep;
          break;
        case 5:
          if (heli->tilt < 0.09f) t.x += kCopterPitchStep;
          break;
        default: break;
      }
    }
    // The attitude term works like a spring that pulls pitch and roll back towards level, against
    // the inputs and the steps above.
    t.x += static_cast<float>(heli->pitchInput) * kCopterInputGain - kCopterAttitudeGain * heli->pitch;
    t.z += static_cast<float>(heli->rollInput) * kCopterInputGain - kCopterAttitudeGain * heli->roll;
    // Drag grows with the square of the speed; the fabs keeps the sign, so it opposes the motion
    // either way.
    heli->force.x -= std::fabs(bv.x) * kCopterSideDrag * bv.x;
    heli->force.z -= std::fabs(bv.z) * kCopterForwardDrag * bv.z;
  } else {
    // Near the ground the craft loses a tenth of its horizontal speed per step: 10 becomes 9, then
    // 8.1.
    b.velocity.x *= 0.9f;
    b.velocity.z *= 0.9f;
  }

  float keep = 0.8f;
  if (airborne) {
    // Brings the target into the half-turn range around 0: 0.75 becomes -0.25.
    const float target = heli->targetHeading > 0.5f ? heli->targetHeading - 1.0f : heli->targetHeading;
    // Both angles are in 1024ths of a turn, so the limit of 5 is a dead band of about 1.8 degrees
    // in which no turning torque is added.
    const int32_t r = MathKrv_AngleDiff(static_cast<int32_t>(std::lround(target * 1024.0f)),
                                        static_cast<int32_t>(std::lround(heli->heading * 1024.0f)));
    if (r > 5) {
      t.y += kCopterYawStep;
      t.z -= kCopterPitchStep;
    } else if (r < -5) {
      t.y -= kCopterYawStep;
      t.z += kCopterPitchStep;
    }
    t.y += static_cast<float>(heli->yawInput) * kCopterInputGain;
    keep = kCopterSpinKeep;
  }

  // The old spin is damped before the new torque is added, so this step's share arrives whole.
  // Near the ground the torque is zero and the spin just dies away.
  b.angularVelocity = {b.angularVelocity.x * keep, b.angularVelocity.y * keep, b.angularVelocity.z * keep};
  const tVector3 acceleration = ToWorld(R, heli->force), angular = ToWorld(R, t);
  b.velocity = {b.velocity.x + acceleration.x / 32.0f, b.velocity.y + acceleration.y / 32.0f,
                b.velocity.z + acceleration.z / 32.0f};
  b.angularVelocity = {b.angularVelocity.x + angular.x / 32.0f, b.angularVelocity.y + angular.y / 32.0f,
                       b.angularVelocity.z + angular.z / 32.0f};

  // Past this point come gravity and the ground rules; otherwise clearance and horizontalSpeed
  // keep their old values.
  if (!Sim_IsInRace() || !b.active) return;
  if (gHooks && gHooks->lowestClearance) b.lowestClearance = gHooks->lowestClearance(&b);
  b.horizontalSpeed = std::sqrt(b.velocity.x * b.velocity.x + b.velocity.z * b.velocity.z);
  if (b.lowestClearance >= kAirborne) {
    b.velocity.y -= kGravityStep;
    if (gHooks && gHooks->clampSpin) gHooks->clampSpin(&b);
  } else if (heli->flying) {
    // Sinking is stopped but climbing is kept, so a flying craft can take off from here.
    b.velocity.y = std::max(b.velocity.y, 0.0f);
  } else {
    b.velocity.y = 0.0f;
  }
}

// Reads the name by position: 0 kind, 1 colour, 3 an O for opposite phase, 4 size in fifths, 5
// blink bit. "SR_O37" is a red S light of size 0.6, opposite, on bit 7. An unknown kind stays 0,
// which the drawing skips.
tCopterLight Copter_ParseLight(const char* name) {
  tCopterLight l{0, 0xF0FFFFFFu, 1.0f, 5, 0};
  if (!name || !*name) return l;
  const size_t n = strnlen(name, kDummyNameSize);
  if (std::strchr("BPTRSH", name[0])) l.kind = name[0];
  if (n > 1) {
    switch (name[1]) {
      case 'B': l.colour = 0xF00000FFu; break;
      case 'O': l.colour = 0xF0E4A400u; break;
      case 'R': l.colour = 0xF0FF0000u; break;
      case 'Y': l.colour = 0xF0FFFF00u; break;
      default: break;
    }
  }
  if (n > 4 && name[4] >= '0' && name[4] <= '9') l.size = static_cast<float>(name[4] - '0') * 0.2f;
  if (n > 5 && name[5] >= '0' && name[5] <= '9') l.bit = name[5] - '0';
  l.opposite = n > 3 && name[3] == 'O' ? 1 : 0;
  return l;
}

bool Copter_LightShown(const tCopterLight& light, float localX, float u, int32_t tick, uint32_t* colour) {
  *colour = light.colour;
  switch (light.kind) {
    case 'B':
    case 'P':
    case 'T':
      return true;
    case 'R':
      // u is the cosine between the body's x axis and the direction to the viewer, so each side
      // shows up to about 107 degrees from its own axis. The negative side is green whatever its
      // name says.
      if (localX >= 0.0f) return u > -0.3f;
      *colour = 0xF000FF00u;
      return -u > -0.3f;
    case 'S': {
      // Bit b changes every 2^b ticks: the default 5 gives 32 ticks on, 32 off. An opposite light
      // on the same bit fills the gaps.
      const bool set = (static_cast<uint32_t>(tick) >> (light.bit & 31) & 1u) != 0;
      return light.opposite ? !set : set;
    }
    default:
      return false;
  }
}

void Copter_Draw(tCopter* heli, const tRenderView* view) { Copter_DrawParts(heli, view, "body", "main", "tail"); }

void Copter_DrawAlt(tCopter* heli, const tRenderView* view) {
  Copter_DrawParts(heli, view, ":LB", ":Lmain", ":Ltail");
}

void Copter_DrawParts(tCopter* heli, const tRenderView* view, const char* body, const char* main, const char* tail) {
  Mrc_tModel* model = heli->model;
  const int32_t bodyPart = model ? Mrc_FindPartIndex(model, body) : -1;
  if (bodyPart < 0) return;
  const Newton_tObject& b = heli->body;
  const tVector3 up{0.0f, 1.0f, 0.0f};
  if (gHooks && gHooks->setupLighting) gHooks->setupLighting(0xFF7F7F7Fu, &up);
  const tVector3 bodyAt = Mrc_PartPosition(model, bodyPart);
  // The body's depth is kept because the glows below are drawn with it.
  heli->drawnDepth = Mrc_DrawMesh(model, bodyPart, nullptr, &bodyAt, &b.orientation, &b.position, &view->transposed,
                                  &view->translation, nullptr);
  // The rotors turn with the race clock: they stand behind the pause menu.
  const int32_t t = gRaceTicks;
  const float mainTurn = heli->flying ? -static_cast<float>(t & 63) * 0.05f : 0.1f;
  const float tailTurn = heli->flying ? static_cast<float>(t & 63) * 0.05f : 0.2f;
  const tMatrix3 mainRotation = RotationY(mainTurn), tailRotation = RotationX(tailTurn);
  for (const auto& [name, rotation] : {std::pair{main, &mainRotation}, std::pair{tail, &tailRotation}}) {
    const int32_t part = Mrc_FindPartIndex(model, name);
    if (part < 0) continue;
    const tVector3 at = Mrc_PartPosition(model, part);
    Mrc_DrawMesh(model, part, rotation, &at, &b.orientation, &b.position, &view->transposed, &view->translation,
                 nullptr);
  }

  char name[kDummyNameSize + 1];
  // Runs before the return for daylight, so the searchlight's world position is updated whenever
  // the body is drawn. The first H dummy wins.
  for (int32_t d = 0; d < model->dummyCount; ++d) {
    DummyName(model, d, name);
    if (name[0] == 'H') {
      heli->searchlightPoint = ToWorld(b.orientation, Mrc_DummyPosition(model, d));
      heli->searchlightPoint = {heli->searchlightPoint.x + b.position.x, heli->searchlightPoint.y + b.position.y,
                                heli->searchlightPoint.z + b.position.z};
      break;
    }
  }
  const bool dark = GmeSetup_Get32(kRsNight) != 0 || GmeSetup_Get32(kRsRain) != 0;
  if (!heli->flying || !dark || !gHooks) return;
  const tVector3 xAxis = Row(b.orientation, 0);
  for (int32_t d = 0; d < model->dummyCount; ++d) {
    DummyName(model, d, name);
    const tCopterLight light = Copter_ParseLight(name);
    if (!light.kind) continue;
    const tVector3 local = Mrc_DummyPosition(model, d);
    const tVector3 turned = ToWorld(b.orientation, local);
    const tVector3 at{turned.x + b.position.x, turned.y + b.position.y, turned.z + b.position.z};
    if (light.kind == 'H') {
      if (!(heli->searchlightFlags & 1)) continue;
      if (gHooks->drawGlow) gHooks->drawGlow(view, at.x, at.y, at.z, light.colour, light.size, heli->drawnDepth, 0.0f);
      if (gHooks->drawLightCone)
        gHooks->drawLightCone(view, at.x, at.y, at.z, &heli->searchlightOrientation, light.colour | 0xFF000000u,
                              b.lowestClearance, 0.1f, 5.0f, 0.0f, -0.4f);
      continue;
    }
    tVector3 toView{view->position.x - at.x, view->position.y - at.y, view->position.z - at.z};
    const float length = std::sqrt(Dot(toView, toView));
    // With the viewer exactly at the light the vector stays zero, which avoids a division by zero
    // and gives u = 0.
    if (length > 0.0f) toView = {toView.x / length, toView.y / length, toView.z / length};
    uint32_t colour = 0;
    if (!Copter_LightShown(light, local.x, Dot(xAxis, toView), t, &colour)) continue;
    if (gHooks->drawGlow) gHooks->drawGlow(view, at.x, at.y, at.z, colour, light.size, heli->drawnDepth, 0.0f);
  }
}
