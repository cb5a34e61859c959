// The static text widget: the widget's text in its font and colour on one line or several,
// aligned, word-wrapped, masked for passwords, over a background or in an outline, sized to its
// text on request. Buttons, tool tips and the edit field use it as their text part.
#pragma once
#include <vector>

#include "gui/gwidget.h"

// Text style flags (GText.mTextStyle).
enum : uint32_t {
  TS_MULTILINE = 0x1,
  TS_RIGHT = 0x2,       // wins over TS_CENTER
  TS_CENTER = 0x4,
  TS_CLIP = 0x8,
  TS_WORDWRAP = 0x11,   // includes TS_MULTILINE; wrapping is on only with both bits
  TS_OUTLINE = 0x20,
  TS_BACKGROUND = 0x40,
  TS_VCENTER = 0x80,    // single-line texts only
  TS_PASSWORD = 0x100,
};
extern const GValueName kGTextStyleNames[];

// The line iterator's cursor, in the widget's own co-ordinates.
struct GTextLine {
  int32_t start = 0;    // offset of the current line's first character
  int32_t length = 0;   // its characters, a trailing blank or line feed included
  int32_t nextTop = 0;  // y of the line that follows
};

class GText : public GWidget {
 public:
  explicit GText(GUI* parent);
  const char* GetClassName() const override { return "GText"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void ApplyLayout(uint32_t layout) override;
  void Paint(GSystem* system) override;
  // The edit field overrides it to draw its selection under the line.
  virtual void DrawTextLine(GSystem* system, const GString& line, const GRect& rect, const GColor* color,
                            int32_t start);

  // The client rectangle less mMargin on the left and the right.
  GRect GetTextRect() const;
  // The line height of the widget's font; 0 without a system interface.
  int32_t GetLineHeight() const;
  // Starts the layout and yields the first line, an empty one when the text gives none; 1.
  int GetFirstLine(GString& line, GRect& rect, GTextLine& cursor);
  // The line after the cursor's; 1 while a line of at least one character was produced.
  int GetNextLine(GString& line, GRect& rect, GTextLine& cursor);

  uint32_t mTextStyle = 0;
  char mPasswordChar = '*';  // never stored
  int32_t mMargin = 0;

 private:
  bool WordWrap() const { return (mTextStyle & TS_WORDWRAP) == TS_WORDWRAP; }
  // Collects the words of the line starting at start into the shared line buffer; the number
  // of characters taken, or -1 when the buffer cannot be had.
  int32_t WrapLine(GSystem* system, const char* text, int32_t textLength, int32_t start, int32_t width,
                   GString& line, int32_t& lineWidth);
  // What the lines depend on: the text's characters, the width, the font, the line height and
  // the style. The text is read each time, as it may change in place or with the language.
  uint64_t LineKey() const;

  // Where each line of the last full layout starts (start and top, length 0), so that a paint of
  // a long text scrolled far down starts at the first line it shows; valid while the key holds.
  std::vector<GTextLine> mLineStarts;
  uint64_t mLineKey = 0;
};
