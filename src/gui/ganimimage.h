// The animated image, which plays an animation frame by frame with the toolkit's idle ticks; the
// gripper, an animated image the user drags to move its parent; and the image bar, which lines
// up its children "<HEAD>", "<MIDDLE>" and "<TAIL>" with the middle stretched between the ends.
#pragma once
#include "gui/gimage.h"

// Animated image style flags (GAnimImage.mAnimStyle).
enum : uint32_t {
  AIS_NOLOOP = 0x1,  // stops on the last (or first) frame instead of wrapping round
};
// Image bar style flags (GImageBar.mIBarStyle).
enum : uint32_t { IBRS_VERTICAL = 0x1 };
// Gripper style flags (GGripper.mGripperStyle).
enum : uint32_t {
  GRS_BRINGTOTOP = 0x1,  // a press brings the parent above its siblings
};
extern const GValueName kGAnimStyleNames[];
extern const GValueName kGImageBarStyleNames[];
extern const GValueName kGGripperStyleNames[];

// Events of the animated image (SIEVENT_ROTATE and SIEVENT_SETSHAPE as the shape image's).
enum : int32_t {
  AIEVENT_SETANIM = 46,        // a: a GAnim pointer to copy, or 0 for nothing
  AIEVENT_SETFPS = 49,         // a: frames per second, 16.16 fixed point
  AIEVENT_SETFRAME = 50,       // a: the frame; the result is 1 when it was set
  AIEVENT_GETFRAMECOUNT = 51,  // the result is the frame count
};

// Bits of GAnimImage::mPlayFlags.
enum : uint32_t { AIPLAY_PAUSED = 0x1, AIPLAY_REVERSE = 0x2 };

class GAnimImage : public GStaticImage {
 public:
  explicit GAnimImage(GUI* parent) : GStaticImage(parent) {}
  const char* GetClassName() const override { return "GAnimImage"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  // Gathers the elapsed ticks and moves on by the whole frames they are worth.
  void OnTick(int32_t elapsed) override;
  GShape& GetShape() override { return mAnim.GetFrameShape(); }
  virtual GAnim& GetAnim() { return mAnim; }

  void SetPaused(bool on);
  void SetReverse(bool on);
  // n frames on or back: wrapping round the ends, or held at them.
  void StepForward(bool wrap, int32_t n);
  void StepBack(bool wrap, int32_t n);

  float mFPS = 0.0f;  // used when the animation's frames carry no rate
  GAnim mAnim;
  uint32_t mPlayFlags = 0;  // never stored
  int32_t mDefaultFrame = 0;
  uint32_t mAnimStyle = 0;
  int32_t mTickCount = 0;
};

class GGripper : public GAnimImage {
 public:
  explicit GGripper(GUI* parent);
  const char* GetClassName() const override { return "GGripper"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int OnSetCursor(GSystem* system) override;
  int OnMouseMove(const GPoint& movement, int32_t flags) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;

  uint32_t mGripperStyle = 0;
};

class GImageBar : public GImage {
 public:
  enum Part { kHead, kMiddle, kTail, kPartCount };

  explicit GImageBar(GUI* parent) : GImage(parent) {}
  const char* GetClassName() const override { return "GImageBar"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void UpdateLayout(GSystem* system) override;
  int InitParts() override;
  GUI* GetPart(Part part) const { return mPartIds[part] ? FindChildById(mPartIds[part]) : nullptr; }

  uint32_t mIBarStyle = 0;
  uint32_t mPartIds[kPartCount] = {};
};
