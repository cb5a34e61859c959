// The scroll view and the text view. A scroll view measures the extent of its children, drives
// its standard scroll bars from it and scrolls the children in whole steps; the HTML document
// widgets derive from it. A text view shows one long text in its child "<TEXT>", stretched to
// the view's width and as tall as the text, and scrolls by a "W" across and a line down.
#pragma once
#include "gui/gwidget.h"

class GScrollBar;

// Scroll view style flags (GScrollView.mScrollViewStyle).
enum : uint32_t {
  SVS_NOVSCROLL = 0x1,  // no vertical scrolling: the bar stays hidden, requests do nothing
  SVS_NOHSCROLL = 0x2,
};
extern const GValueName kGScrollViewStyleNames[];

class GScrollView : public GWidget {
 public:
  explicit GScrollView(GUI* parent);
  const char* GetClassName() const override { return "GScrollView"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  // Measures the extent after the children's layout.
  void UpdateLayout(GSystem* system) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  void UpdateScrollBars(GScrollBar* bar) override;
  int ScrollVertical(int32_t kind, int32_t value) override;
  int ScrollHorizontal(int32_t kind, int32_t value) override;

  // The bars' thickness inside the client area; 0 for a bar outside it, switched off or absent.
  int32_t GetVScrollBarWidth() const;
  int32_t GetHScrollBarHeight() const;
  GScrollBar* GetVScrollBar() const;
  GScrollBar* GetHScrollBar() const;
  // The children's bounding box as they appear in the view, from the last layout.
  const GRect& GetContentExtent() const { return mExtent; }

  GSize mStep{1, 1};  // pixels a line; 0 moves by nothing but counts as 1 for the bars' range
  uint32_t mScrollViewStyle = 0;

 private:
  GScrollBar* FindBar(bool horizontal) const;
  // One axis of a scroll request: the new position, clamped so the content covers the client.
  static int32_t Scrolled(int32_t position, int32_t kind, int32_t value, int32_t step, int32_t client,
                          int32_t extent);

  GRect mExtent;
};

class GTextView : public GScrollView {
 public:
  explicit GTextView(GUI* parent) : GScrollView(parent) {}
  const char* GetClassName() const override { return "GTextView"; }
  int IsA(const char* name) const override;
  // Only a different text lays the child out anew; a change of its size returns to the top.
  void SetText(const GString& text) override;
  GString& GetText() override;
  int InitParts() override;

 private:
  GUI* GetTextPart() const { return mTextId ? FindChildById(mTextId) : nullptr; }
  void FitTextPart(GUI* part);

  uint32_t mTextId = 0;
  GString mNoText;  // what GetText gives without a text part
};
