// The scrolling message ticker, "VTicker": messages enter at the widget's right edge and scroll to
// the left one after another, and may blink, cycle their colour, stop in the middle, drop in or out,
// or fade in or out. Persistent messages come round again and again; the others live for a time.
// Every message has a module-wide id by which any code can find it or end it. The ticker mark-up
// turns a text (the downloaded headlines) into messages.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/gcontainer.h"
#include "gui/gwidget.h"

// Message flags. The stall-based motions include the stall bit: a message drops out, fades out or
// fades in around its 5-second stop in the middle.
enum : uint32_t {
  VTF_PERSISTENT = 0x001,  // no lifetime, never counted against the limit, comes round again
  VTF_FLASH = 0x002,       // drawn only in the second half of every second
  VTF_CYCLE = 0x004,       // the drawing colour's hue advances while showing
  VTF_STALL = 0x008,       // stops for 5 seconds once its middle reaches the widget's middle
  VTF_DROPOUT = 0x018,     // stall, then move down a pixel a tick until below the widget
  VTF_FADEOUT = 0x028,     // stall, then fade to transparent
  VTF_FADEIN = 0x048,      // start in the middle, transparent, and fade in before the stall
  VTF_DROPIN = 0x088,      // start in the middle above the widget and move down to the middle
  VTF_ONCE = 0x100,        // deleted, not put back, when it leaves the screen
};

// One message. While it exists it is listed in the module's registry under its id.
class VTickerMessage : public GObject {
 public:
  VTickerMessage();
  ~VTickerMessage() override;
  VTickerMessage(const VTickerMessage&) = delete;
  VTickerMessage& operator=(const VTickerMessage&) = delete;

  // Travelled from the widget's right edge (the left edge is drawn at right edge - x).
  int32_t x = 0;
  // Top relative to the widget's top.
  int32_t y = 0;
  int32_t age = 0;       // timer ticks, grown only while showing
  int32_t lifetime = 0;  // timer ticks
  GString text;
  uint32_t flags = 0;
  intptr_t value = 0;  // the caller's
  GColor color;        // as given
  GColor drawColor;    // copied at each start; its alpha carries the fade
  int32_t id = 0;
  GRect rect;  // measured at the start: its width and the line height are used
  int32_t stall = 0;  // ticks stalled in the middle
  // The cycling hue, kept apart from the drawing colour: read back from a colour at every step,
  // the rounding of each conversion would add up.
  uint32_t hue = 0;
};

// The longest message the mark-up makes: a headline is a line, and a downloaded line of a million
// characters would be measured and drawn whole at every frame for hours.
constexpr size_t kTickerMaxLine = 512;

class VTicker : public GWidget {
 public:
  explicit VTicker(GUI* parent);
  ~VTicker() override;
  const char* GetClassName() const override { return "VTicker"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  // Draw clips to the widget (the current clip permitting) until EndDraw.
  void Draw(GSystem* system) override;
  void Paint(GSystem* system) override;
  void EndDraw(GSystem* system) override;
  void OnTick(int32_t elapsed) override;

  // The message's id, or 0 when the ticker holds mMaxMessages non-persistent messages and this one
  // is not urgent (or it cannot be made). An urgent message waits at the head of the queue.
  int32_t AddMessage(const GString& text, uint32_t flags, GColor color, intptr_t value, float lifetimeSeconds,
                     int urgent);
  int IsFull() const;
  // Deletes every message, waiting or showing.
  void Clear();
  // Reads a text in the ticker mark-up (up to length bytes or its first zero byte): an empty text
  // changes nothing; otherwise the ticker is emptied and each line that is no directive becomes a
  // persistent message, cut to kTickerMaxLine characters. The number of messages added.
  int32_t LoadMarkup(const char* text, size_t length);

  uint32_t GetWaitingCount() const { return mWaiting.GetCount(); }
  uint32_t GetShowingCount() const { return mShowing.GetCount(); }
  // By position in the list (showing: in the order they started); null past the end.
  VTickerMessage* GetWaiting(uint32_t index) const { return static_cast<VTickerMessage*>(mWaiting.GetAt(index)); }
  VTickerMessage* GetShowing(uint32_t index) const { return static_cast<VTickerMessage*>(mShowing.GetAt(index)); }

  int32_t mMaxMessages = 10;  // most non-persistent messages held at once
  int32_t mSpacing = 60;      // pixels between the end of one message and the start of the next
  float mSpeed = 1.0f;        // factor on the elapsed ticks

 private:
  int32_t CountLimited() const;
  void Advance(VTickerMessage& m, int32_t step, int32_t width, int32_t height) const;
  void StartNext();
  void LeaveOldest();
  // Puts a message back at the head or tail of the waiting list (deleted when the list refuses it).
  void Wait(VTickerMessage* m, bool atHead);

  // Mutable: counting walks them under their locks.
  mutable GCallbackList mWaiting;
  mutable GCallbackList mShowing;
};

// The registry serves the main thread, where tickers live: the message with that id, or null.
VTickerMessage* FindTickerMessage(int32_t id);
int TickerMessageExists(int32_t id);
// Ends a message: it stops being persistent and its age reaches its lifetime, so it is removed as
// soon as it is the oldest showing message.
void ExpireTickerMessage(int32_t id);
// A stall's length in ticks at the timer's rate (5 seconds).
int32_t VTicker_StallTicks();
