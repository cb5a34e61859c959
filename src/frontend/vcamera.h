// The camera widget: a rectangle of a page that is a 3D view. While the toolkit draws the
// camera's subtree, the camera's position and aim are the front end's camera transform and the
// system's 3D view is on over the camera's projection rectangle, so its 3D children (the animated
// figures, the cars) draw into it. A 3D widget drawn outside any camera draws nothing.
#pragma once
#include <cstdint>

#include "gui/ggeometry.h"
#include "gui/gwidget.h"
#include "platform/math.h"

// The front end's camera transform: the matrix (the transpose of Rz x Rx x Ry of the angles) and
// the translation (minus the position times the matrix), with the position and angles that made
// them. The last camera drawn wrote it; the 3D widgets read it while they draw. Main thread.
struct tFeCamera {
  tMatrix3 matrix;
  tVector3 translation;
  tVector3 position;
  tVector3 angles;  // turns about x, y, z
};
extern tFeCamera gFeCamera;
// Sets the transform; a missing position is the origin, missing angles no rotation.
void Camera_SetView(const tVector3* position, const tVector3* angles);
// The angles (turns) that aim a camera at `location` towards `target`: x = 1 - the elevation,
// y = the heading, z = 0. A target on the location gives (1, 0, 0).
tVector3 Camera_AimAngles(const tVector3& location, const tVector3& target);

enum : uint32_t { VCAM_CLEARZ = 1 };

// Whether a car widget ("VCar") still loads its car; set by the car widget's module (none: no car
// widget is ever loading).
extern bool (*gVCameraCarLoading)(const GUI* car);

class VCamera : public GWidget {
 public:
  explicit VCamera(GUI* parent);
  const char* GetClassName() const override { return "VCamera"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  // Aims the camera and switches the 3D view on over the projection rectangle.
  void Draw(GSystem* system) override;
  // With VCAM_CLEARZ, clears the depth inside the camera's visible part.
  void Paint(GSystem* system) override;
  // After the children: the 3D view off.
  void EndDraw(GSystem* system) override;
  // The busy cursor (kind 3) while a child car widget, in id order, is loading; else the base's.
  int OnSetCursor(GSystem* system) override;

  uint32_t mCamFlags = 0;  // VCAM_*
  GVector mLocation{4.0f, 4.0f, 4.0f};
  GVector mTarget{0.0f, 0.0f, 0.0f};
  float mFOV = 45.0f;  // degrees; the view takes it rounded
  GRect mProjectionRect{0, 0, 320, 240};  // in the camera's own co-ordinates
};
