// Tutorials come later: no tutorial is attached to any page and events go nowhere.
#pragma once
#include <cstdint>

#include "gui/gwidget.h"

class GUI;
void Tutor_AttachToPage(GUI* page);
class VTutor {
 public:
  static void SendEvent(const char* event, const char* argument);
};

// The driver appearance's colour lists and the avatar's name, until the driver appearance pages
// are written: the colours are the distinct default colours of the 30 ordinary driver models, in
// table order (hair, skin, and shirt and pants together as the clothes), each named by its number;
// a model's name is its name text.
#include <cstdint>
#include "gui/gstring.h"
int32_t Quelm_HairColorCount();
GString Quelm_HairColorName(int32_t index);
uint32_t Quelm_HairColor(int32_t index);  // 0 outside the list
int32_t Quelm_SkinColorCount();
GString Quelm_SkinColorName(int32_t index);
uint32_t Quelm_SkinColor(int32_t index);
int32_t Quelm_ClothesColorCount();
GString Quelm_ClothesColorName(int32_t index);
uint32_t Quelm_ClothesColor(int32_t index);
GString VAvatar_GetAvatarName(int32_t model);

// The dead-zone widget of one controller axis, until the game's widget set draws it with its
// handles and the axis's live position: a bar over the widget's width whose inner band is the
// dead zone (from the middle outward) and whose outer bands count as full deflection. A press or
// drag moves the nearer of the two edges and posts QLEVENT_DZONE_CHANGED to the widget itself.
class VDeadZone : public GWidget {
 public:
  explicit VDeadZone(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VDeadZone"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void Draw(GSystem* system) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseMove(const GPoint& movement, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;

  // Binds the widget to a controller and reads its axis's dead zone (centre / 100) and end
  // (1 - end / 100), both kept in 0..1; enabled exactly when the controller has the axis.
  void SetDevice(int32_t device);

  int32_t mAxis = 0;     // "VDeadZone.mAxis", 0..7
  int32_t mDevice = 0;
  float mCenter = 0.0f;  // the dead zone, a fraction of half the travel
  float mEnd = 1.0f;     // where full deflection starts, a fraction of half the travel

 private:
  // Moves the nearer edge to the cursor's distance from the middle.
  void DragTo(int32_t x);
  bool mDragging = false;
  bool mDraggingEnd = false;
};
