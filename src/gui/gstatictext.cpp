/*
 * Breaks a text into lines, measures them and draws them. GetFirstLine and GetNextLine walk the
 * text with a cursor, and both ApplyLayout, which sizes the widget, and Paint, which draws it, use
 * that walk, so they agree on where lines break. ApplyLayout also records where each line starts
 * under a key made from everything the breaks depend on; Paint uses the record only while the key
 * still matches. Widths come from the font selected in the system at that moment, so ApplyLayout
 * and Paint select the widget's font before they walk.
 */
#include "gui/gstatictext.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gui/fesystem.h"
#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"

GREGISTER_CLASS(GText, "GText", "GWidget");

const GValueName kGTextStyleNames[] = {
    {"TS_MULTILINE", 0, TS_MULTILINE}, {"TS_RIGHT", 0, TS_RIGHT},         {"TS_CENTER", 0, TS_CENTER},
    {"TS_CLIP", 0, TS_CLIP},           {"TS_WORDWRAP", 0, TS_WORDWRAP},   {"TS_OUTLINE", 0, TS_OUTLINE},
    {"TS_BACKGROUND", 0, TS_BACKGROUND}, {"TS_VCENTER", 0, TS_VCENTER},   {"TS_PASSWORD", 0, TS_PASSWORD},
    {nullptr, 0, 0}};

namespace {
// One word-wrapping layout at a time uses the toolkit's shared line buffer.
int gLineBufferBusy = 0;

// The styles that need the line walk; without them the text is drawn once as it stands.
constexpr uint32_t kLaidOutStyles = TS_MULTILINE | TS_RIGHT | TS_CENTER | TS_WORDWRAP | TS_VCENTER | TS_PASSWORD;

// Measures in whatever font is selected; a failed measurement or a missing system counts as width
// 0.
int32_t MeasuredWidth(GSystem* system, const GString& text) {
  GRect r;
  return system && system->MeasureText(text, &r) ? r.width : 0;
}
}  // namespace

GText::GText(GUI* parent) : GWidget(parent) {
  mStyle &= ~(GS_HIDE | GS_TAB);
  mStyle |= GS_DISABLE;
}

int GText::IsA(const char* name) const {
  if (name && std::strcmp(name, "GText") == 0) return 1;
  return GWidget::IsA(name);
}

int GText::Load(GPropertyFile& file) {
  file.ReadFlags("GText.mTextStyle", mTextStyle, kGTextStyleNames, 0);
  file.ReadInt("GText.mMargin", mMargin, 0);
  // Twice the margin is taken from the width.
  mMargin = std::clamp(mMargin, -kGMaxCoordinate, kGMaxCoordinate);
  return GWidget::Load(file);
}

int GText::Save(GPropertyFile& file) {
  file.WriteFlags("GText.mTextStyle", mTextStyle, kGTextStyleNames, 0);
  file.WriteInt("GText.mMargin", mMargin, 0);
  return GWidget::Save(file);
}

// GRect takes the top before the left. A widget 100 wide with a margin of 5 gives left 5 and width
// 90.
GRect GText::GetTextRect() const { return GRect(0, mMargin, mBounds.width - 2 * mMargin, mBounds.height); }

int32_t GText::GetLineHeight() const {
  GSystem* system = GGetSystem();
  if (!system) return 0;
  // The earlier font is restored, so this can be called in the middle of other drawing or
  // measuring.
  const int32_t previous = system->SelectFont(GetFont());
  const int32_t height = system->GetLineHeight();
  system->SelectFont(previous);
  return height;
}

int GText::GetFirstLine(GString& line, GRect& rect, GTextLine& cursor) {
  cursor = GTextLine{};
  const int32_t height = GetLineHeight();
  // A height of 40 and a line of 16 put the top at 12.
  if ((mTextStyle & TS_VCENTER) && !(mTextStyle & TS_MULTILINE)) cursor.nextTop = (mBounds.height - height) / 2;
  if (GetNextLine(line, rect, cursor)) return 1;
  // No line came out, so an empty one is placed where the alignment would start it. It keeps the
  // full line height, which is why ApplyLayout gives an empty multi-line text the height of one
  // line.
  const GRect text = GetTextRect();
  int32_t left = text.left;
  if (mTextStyle & TS_RIGHT)
    left = text.left + text.width;
  else if (mTextStyle & TS_CENTER)
    left = text.left + text.width / 2;
  line.Empty();
  rect = GRect(cursor.nextTop, left, 0, height);
  return 1;
}

int32_t GText::WrapLine(GSystem* system, const char* text, int32_t textLength, int32_t start, int32_t width,
                        GString& line, int32_t& lineWidth) {
  char* buffer = GGetLineBuffer();
  // The whole rest of the text and its terminator must fit, not just one line, so the copies below
  // need no check of their own. A call made while another is collecting words gets -1.
  if (gLineBufferBusy || !buffer || int64_t{textLength} - start + 1 > int64_t{kGLineBufferSize}) return -1;
  ++gLineBufferBusy;
  int32_t used = 0, words = 0, position = start;
  lineWidth = 0;
  while (position < textLength) {
    // A word runs up to the next blank or line feed, so each further blank in a row is a word of
    // its own.
    int32_t end = position;
    while (end < textLength && text[end] != ' ' && text[end] != '\n') ++end;
    const bool lineFeed = end < textLength && text[end] == '\n';
    if (end < textLength) ++end;  // the blank or the line feed belongs to the word
    const int32_t length = end - position;
    // The word is copied behind the accepted ones before it is known to fit; used only advances
    // when it does.
    std::memcpy(buffer + used, text + position, static_cast<size_t>(length));
    buffer[used + length] = '\0';
    GRect measured;
    const bool ok = system && system->MeasureText(GString(buffer + used), &measured);
    const int32_t wordWidth = ok ? measured.width : 0;
    // The first word is taken at any width, as a line of no characters would end the whole walk.
    // At width 100, words of 40, 45 and 30 give a line of 85, because 115 is too wide, and the
    // next line starts at the third word.
    const bool fits = words == 0 || width >= lineWidth + wordWidth;
    // A word that cannot be measured ends the line, except one with a line feed, which goes on
    // with width 0 so that a blank line is not lost.
    if (!lineFeed && !ok) break;
    if (fits) {
      used += length;
      lineWidth += wordWidth;
      ++words;
      position = end;
    }
    // A line feed ends the line even if its word did not fit; that word, feed included, then
    // starts the next line.
    if (lineFeed || !fits) break;
  }
  // Cuts off a last word that was copied but not accepted.
  buffer[used] = '\0';
  line = GString(buffer);
  --gLineBufferBusy;
  return used;
}

int GText::GetNextLine(GString& line, GRect& rect, GTextLine& cursor) {
  GSystem* system = GGetSystem();
  const GString& whole = GetText();
  const char* text = whole.GetText();
  const int32_t length = text ? whole.GetLength() : 0;
  const GRect textRect = GetTextRect();
  const int32_t height = GetLineHeight();
  line.Empty();
  rect = GRect();
  // The next line starts where the previous one ended. A cursor with length 0 therefore yields the
  // line at its own start, which Paint relies on when it resumes.
  const int32_t start = cursor.start + cursor.length;
  // The cursor is left untouched at the end of the text, so GetFirstLine can still use its nextTop
  // for the empty line.
  if (start >= length) return 0;
  cursor.start = start;
  cursor.length = 0;

  int32_t count = 0, width = 0;
  if ((mTextStyle & TS_PASSWORD) && mPasswordChar) {
    // One mask character for each character of the text, all on a single line, even with
    // TS_MULTILINE set.
    line = GString(std::string(static_cast<size_t>(length), mPasswordChar).c_str());
    count = length;
    width = MeasuredWidth(system, line);
  } else if (!(mTextStyle & TS_MULTILINE)) {
    line = GString(text + start);
    count = length - start;
    width = MeasuredWidth(system, line);
  } else if (!WordWrap()) {
    const char* feed = static_cast<const char*>(std::memchr(text + start, '\n', static_cast<size_t>(length - start)));
    // The line feed belongs to the line it ends: in "ab\ncd" the first line has 3 characters and
    // the next starts at 3.
    count = feed ? static_cast<int32_t>(feed - text) + 1 - start : length - start;
    whole.Mid(start, count, line);
    width = MeasuredWidth(system, line);
  } else {
    count = WrapLine(system, text, length, start, textRect.width, line, width);
    // Without a line buffer the walk stops here, as it does at the end of the text.
    if (count <= 0) return 0;
  }
  cursor.length = count;

  int32_t offset = 0;
  if (mTextStyle & TS_RIGHT)
    offset = textRect.width - width;
  else if (mTextStyle & TS_CENTER)
    offset = textRect.width / 2 - width / 2;
  rect = GRect(cursor.nextTop, offset + textRect.left, width, height);
  cursor.nextTop += height;
  return count > 0 ? 1 : 0;
}

uint64_t GText::LineKey() const {
  // An FNV-style mix over the characters eight at a time (a paint of a long text pays for it),
  // then the layout's other inputs.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
    // Multiplication carries changes only towards the higher bits; the shift brings them back down
    // to the lower ones.
    h ^= h >> 29;
  };
  const GString& whole = const_cast<GText*>(this)->GetText();
  const char* text = whole.GetText();
  const size_t n = text ? static_cast<size_t>(whole.GetLength()) : 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    // Copied rather than read through a cast pointer, as the characters need not be aligned for a
    // 64-bit read.
    std::memcpy(&word, text + i, sizeof word);
    mix(word);
  }
  for (; i < n; ++i) mix(static_cast<unsigned char>(text[i]));
  mix(static_cast<uint32_t>(whole.GetLength()));
  mix(static_cast<uint32_t>(GetTextRect().width));
  mix(static_cast<uint32_t>(GetLineHeight()));
  mix(static_cast<uint32_t>(GetFont()));
  mix(mTextStyle);
  mix(static_cast<unsigned char>(mPasswordChar));
  return h;
}

void GText::DrawTextLine(GSystem* system, const GString& line, const GRect& rect, const GColor* color,
                         int32_t /*start*/) {
  system->DrawText(line, rect.left, rect.top, color, nullptr);
}

void GText::Paint(GSystem* system) {
  GRect clip = system->GetClip();
  const GRect origin = system->GetOrigin();
  if (mTextStyle & TS_CLIP) {
    // Text is limited to the widget as well as to the clip already in force.
    clip = clip & origin;
    system->PushClip(clip);
  }
  const GPoint offset = origin.GetTopLeft() + mScrollPos;
  // The visible band in the text's own co-ordinates: with clip and origin both at top 50, a clip
  // height of 100 and a scroll position of -300, it runs from 300 to 400.
  const int32_t bandTop = clip.top - origin.top - mScrollPos.y, bandBottom = bandTop + clip.height;
  system->SelectFont(GetFont());
  system->SelectPalette(GetPalette());
  if (mTextStyle & TS_BACKGROUND) {
    const GColor background = system->GetPaletteColor(CLRS_BACKGROUND);
    system->FillRect(origin, &background, 1);
  }
  const GColor color(mColor);
  if (!(mTextStyle & kLaidOutStyles)) {
    const GRect text = GetTextRect();
    DrawTextLine(system, GetText(), text + offset, &color, 0);
  } else {
    GString line;
    GRect rect;
    GTextLine cursor;
    auto drawIfVisible = [&] {
      // A line that only touches the band's edge is not drawn.
      if (rect.top + rect.height > bandTop && rect.top < bandBottom)
        DrawTextLine(system, line, rect + offset, &color, cursor.start);
    };
    // Scrolled past its top, a laid-out text resumes at the last line that starts above the band.
    bool resumed = false;
    // The key is compared last because it reads the whole text; the cheaper tests spare that for a
    // text that is not scrolled.
    if ((mTextStyle & TS_MULTILINE) && bandTop > 0 && !mLineStarts.empty() && LineKey() == mLineKey) {
      // Each entry's nextTop holds the line's own top, and the tops ascend, so a binary search
      // works. With tops 0, 16 and 32 and a band starting at 20, the search stops at 32 and the
      // entry before it, 16, is the line to resume at.
      auto after = std::upper_bound(mLineStarts.begin(), mLineStarts.end(), bandTop,
                                    [](int32_t y, const GTextLine& l) { return y < l.nextTop; });
      if (after != mLineStarts.begin()) {
        cursor = *std::prev(after);
        resumed = GetNextLine(line, rect, cursor) != 0;
      }
    }
    // Also the way back when the record is out of date or the resumed line could not be produced.
    if (!resumed) GetFirstLine(line, rect, cursor);
    drawIfVisible();
    if (mTextStyle & TS_MULTILINE) {
      while (GetNextLine(line, rect, cursor) && rect.top < bandBottom) drawIfVisible();
    }
  }
  // Drawn after the text, so the outline lies over it.
  if (mTextStyle & TS_OUTLINE) {
    const GColor edge = system->GetPaletteColor(CLRS_EDGE);
    system->FillRect(origin, &edge, 0);
  }
  if (mTextStyle & TS_CLIP) system->PopClip();
}

void GText::ApplyLayout(uint32_t layout) {
  GSystem* system = GGetSystem();
  // The shrink comes before the base class's layout, which then works with the new size.
  if (system && (layout & LAYOUT_SHRINKTOFIT)) {
    const int32_t previous = system->SelectFont(GetFont());
    if (mTextStyle & TS_MULTILINE) {
      GRect bounds = mBounds;
      const bool wrap = WordWrap();
      if (!wrap) {
        // Without wrapping the width changes, so left temporarily holds the edge that must stay
        // put. A right-aligned widget at left 10 and 100 wide keeps 110; a text 60 wide then moves
        // left to 50. Centred, the middle at 60 gives left 30.
        if (mTextStyle & TS_RIGHT)
          bounds.left += bounds.width;
        else if (mTextStyle & TS_CENTER)
          bounds.left += bounds.width / 2;
        bounds.width = 0;
      }
      GString line;
      GRect rect;
      GTextLine cursor;
      int32_t lines = 0;
      mLineStarts.clear();
      // Taken before mBounds changes, so it describes the width the lines are broken at; a wrapped
      // text keeps that width.
      mLineKey = LineKey();
      for (int more = GetFirstLine(line, rect, cursor); more; more = GetNextLine(line, rect, cursor)) {
        ++lines;
        // The top comes from rect, because cursor.nextTop has already moved on to the following
        // line.
        mLineStarts.push_back(GTextLine{cursor.start, 0, rect.top});
        bounds.width = wrap ? bounds.width : std::max(bounds.width, rect.width + 2 * mMargin);
      }
      bounds.height = GetLineHeight() * lines;
      if (!wrap) {
        if (mTextStyle & TS_RIGHT)
          bounds.left -= bounds.width;
        else if (mTextStyle & TS_CENTER)
          bounds.left -= bounds.width / 2;
      }
      mBounds = bounds;
    } else {
      GRect measured;
      // If the measurement fails the widget keeps its size.
      if (system->MeasureText(GetText(), &measured)) {
        mBounds.width = measured.width + 2 * mMargin;
        mBounds.height = system->GetLineHeight();
      }
    }
    system->SelectFont(previous);
  }
  GWidget::ApplyLayout(layout);
}
