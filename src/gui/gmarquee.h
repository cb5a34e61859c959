// The marquee and the frame. A marquee is a rubber-band rectangle in view co-ordinates that the
// user draws, moves with the mouse or the arrow keys and resizes by its edges and corners; it
// reports each step and the end of a drag. A frame puts eight handles around its parent's client
// area, by which the user resizes the parent within limits; the parent hears of every change.
#pragma once
#include "gui/gwidget.h"

// Marquee style flags (GMarquee.mMQStyle).
enum : uint32_t {
  MQS_MOVE = 0x1,  // the rectangle may be moved
  MQS_SIZE = 0x2,  // it may be resized
};
extern const GValueName kGMarqueeStyleNames[];

// Events the marquee posts to itself after each step (WEVENT_ACCEPT ends a drag).
enum : int32_t {
  MQEVENT_SIZE = 72,
  MQEVENT_MOVE = 73,
};

// The marquee's drag modes: 0 none, a move, or the edges that follow the cursor.
enum : int32_t {
  MQDRAG_MOVE = 0x1,
  MQDRAG_SECONDX = 0x2,
  MQDRAG_SECONDY = 0x4,
  MQDRAG_FIRSTX = 0x8,
  MQDRAG_FIRSTY = 0x10,
};

// Frame style flags (GFrame.mFrameStyle).
enum : uint32_t {
  FS_RESIZEL = 0x1,
  FS_RESIZER = 0x2,
  FS_RESIZET = 0x4,
  FS_RESIZEB = 0x8,
  FS_RESIZEX = 0x3,
  FS_RESIZEY = 0xC,
  FS_RESIZE = 0xF,
  FS_GREYFRAME = 0x10,  // builds its own grey handles, else uses the children "<L>" ... "<BR>"
};
extern const GValueName kGFrameStyleNames[];

// The frame's drag edges.
enum : int32_t {
  FRAMEEDGE_LEFT = 0x1,
  FRAMEEDGE_RIGHT = 0x2,
  FRAMEEDGE_TOP = 0x4,
  FRAMEEDGE_BOTTOM = 0x8,
};

class GMarquee : public GWidget {
 public:
  explicit GMarquee(GUI* parent);
  const char* GetClassName() const override { return "GMarquee"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int OnSetCursor(GSystem* system) override;
  void Paint(GSystem* system) override;
  GUI* OnFocusLost(GUI* holder) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  int OnKeyUp(int32_t key, int32_t flags) override;
  int OnMouseHover(int32_t ticks, int32_t flags) override;
  int OnMouseMove(const GPoint& movement, int32_t flags) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;

  // Left and top are the smaller co-ordinates of the two points, whichever way it was drawn.
  GRect GetRect() const;
  void SetRect(const GRect& r);
  // The drag mode the cursor would start here.
  int32_t HitTest() const;
  int32_t GetDragMode() const { return mDragMode; }

  GPoint mFirst;
  GPoint mSecond;
  uint32_t mMQStyle = MQS_MOVE | MQS_SIZE;
  uint32_t mHighlightColor = 0xFF00FF3Fu;
  uint32_t mDisableColor = 0x7F007F00u;

 private:
  int32_t mDragMode = 0;
};

class GFrame : public GWidget {
 public:
  // The parts, by index into mPartIds.
  enum Part { kLeft, kRight, kTop, kBottom, kTopLeft, kTopRight, kBottomLeft, kBottomRight, kPartCount };

  explicit GFrame(GUI* parent);
  const char* GetClassName() const override { return "GFrame"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HitTestCursor() override;
  int OnSetCursor(GSystem* system) override;
  void UpdateLayout(GSystem* system) override;
  int InitParts() override;
  int OnMouseHover(int32_t ticks, int32_t flags) override;
  int OnMouseMove(const GPoint& movement, int32_t flags) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;

  // The FRAMEEDGE_* bits of the handles under the cursor that the style lets resize.
  int32_t GetHitEdges() const;
  GUI* GetPart(Part part) const { return mPartIds[part] ? FindChildById(mPartIds[part]) : nullptr; }
  int32_t GetDragEdges() const { return mDragEdges; }

  uint32_t mFrameStyle = 0;
  uint32_t mPartIds[kPartCount] = {};
  int32_t mMinHeight = 0;
  int32_t mMinWidth = 0;
  int32_t mMaxHeight = 0;  // 0: no limit
  int32_t mMaxWidth = 0;   // 0: no limit

 private:
  // Resizes the parent to put the dragged edges under the cursor.
  void Resize();
  // Whether any of the parts contains the point (frame co-ordinates).
  bool PartsContain(std::initializer_list<Part> parts, const GPoint& p) const;

  int32_t mDragEdges = 0;
};
