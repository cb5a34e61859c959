/*
 * Turns a camera's location and target into the shared transform gFeCamera and brackets the
 * drawing of its subtree with the system's 3D view. Draw aims the camera and switches the view on,
 * Paint may clear the depth, and EndDraw switches the view off, so 3D children have to draw
 * between Draw and EndDraw. Each Draw overwrites the transform, which therefore belongs to the
 * camera drawn last.
 */
#include "frontend/vcamera.h"

#include <cmath>
#include <cstring>

#include "gui/gproperty.h"
#include "gui/gsystem.h"

tFeCamera gFeCamera = {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

namespace {

const GValueName kCamFlags[] = {{"VCAM_CLEARZ", 0, VCAM_CLEARZ}, {nullptr, 0, 0}};

// The system's 3D-view commands.
enum : int32_t { kSysIs3D = 1, kSysSet3D = 2, kSysClearDepth = 3 };

tVector3 Vec(const GVector& v) { return {v.x, v.y, v.z}; }

}  // namespace

void Camera_SetView(const tVector3* position, const tVector3* angles) {
  gFeCamera.position = position ? *position : tVector3{0, 0, 0};
  gFeCamera.angles = angles ? *angles : tVector3{0, 0, 0};
  tMatrix3 rx, ry, rz, m;
  MATRIX_rotx(&rx, gFeCamera.angles.x);
  MATRIX_roty(&ry, gFeCamera.angles.y);
  MATRIX_rotz(&rz, gFeCamera.angles.z);
  MATRIX_mult(&rz, &rx, &m);
  MATRIX_mult(&m, &ry, &m);
  // A rotation's inverse is its transpose, so this takes world directions into the camera's frame.
  // The translation below needs the finished matrix: it makes a point at the camera's own position
  // land on 0, 0, 0.
  MATRIX_transpose(&m, &gFeCamera.matrix);
  const tVector3 minus{-gFeCamera.position.x, -gFeCamera.position.y, -gFeCamera.position.z};
  VEC3_mulmatrix(&minus, &gFeCamera.matrix, &gFeCamera.translation);
}

tVector3 Camera_AimAngles(const tVector3& location, const tVector3& target) {
  const float dx = target.x - location.x, dy = target.y - location.y, dz = target.z - location.z;
  // A target level with the camera and 10 ahead on z gives (1, 0, 0); one straight overhead has an
  // elevation of a quarter turn, so x is 0.75.
  return {1.0f - MATH_atan2(dy, std::sqrt(dx * dx + dz * dz)), MATH_atan2(dx, dz), 0.0f};
}

bool (*gVCameraCarLoading)(const GUI* car) = nullptr;

VCamera::VCamera(GUI* parent) : GWidget(parent) {}

int VCamera::OnSetCursor(GSystem* system) {
  if (gVCameraCarLoading) {
    for (uint32_t i = 0, count = GetChildCount(); i < count; ++i) {
      const GUI* child = GetChild(i, GORDER_ID);
      if (child && child->IsA("VCar") && gVCameraCarLoading(child)) {
        if (GSystem* device = GGetSystem()) device->SetCursor(3);
        return 1;
      }
    }
  }
  return GWidget::OnSetCursor(system);
}

int VCamera::IsA(const char* name) const {
  if (name && std::strcmp(name, "VCamera") == 0) return 1;
  return GWidget::IsA(name);
}

int VCamera::Load(GPropertyFile& file) {
  file.ReadFlags("VCamera.mCamFlags", mCamFlags, kCamFlags, 0);
  file.ReadVector("VCamera.mLocation", mLocation, GVector());
  file.ReadVector("VCamera.mTarget", mTarget, GVector());
  file.ReadFloat("VCamera.mFOV", mFOV, 0.0f);
  file.ReadRect("VCamera.mProjectionRect", mProjectionRect, GRect());
  return GWidget::Load(file);
}

int VCamera::Save(GPropertyFile& file) {
  file.WriteFlags("VCamera.mCamFlags", mCamFlags, kCamFlags, 0);
  file.WriteVector("VCamera.mLocation", mLocation, 2, GVector());
  file.WriteVector("VCamera.mTarget", mTarget, 2, GVector());
  file.WriteFloat("VCamera.mFOV", mFOV, 2, 0.0f);
  file.WriteRect("VCamera.mProjectionRect", mProjectionRect, GRect());
  return GWidget::Save(file);
}

void VCamera::Draw(GSystem* system) {
  GWidget::Draw(system);
  const tVector3 location = Vec(mLocation);
  const tVector3 angles = Camera_AimAngles(location, Vec(mTarget));
  Camera_SetView(&location, &angles);
  const GRect origin = system->GetOrigin();
  GRect view = mProjectionRect;
  view.left += origin.left;
  view.top += origin.top;
  // The command gets the address of a local, which is good only until Draw returns.
  system->Command(kSysSet3D, reinterpret_cast<intptr_t>(&view), static_cast<intptr_t>(std::lround(mFOV)));
}

void VCamera::Paint(GSystem* system) {
  GWidget::Paint(system);
  if (!(mCamFlags & VCAM_CLEARZ)) return;
  // The clip keeps the clear inside the visible part of this camera, so depth elsewhere on the
  // page survives.
  system->PushClip(system->GetOrigin() & system->GetClip());
  system->Command(kSysClearDepth, 0, 0);
  system->PopClip();
}

void VCamera::EndDraw(GSystem* system) {
  system->Command(kSysSet3D, 0, 0);
  GWidget::EndDraw(system);
}
