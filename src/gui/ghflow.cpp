// The page builder's line layout: every widget is placed on the current line as it is made,
// texts are cut into one widget per line, pictures may float beside the lines, and each finished
// line is aligned.
#include <tidy/tidybuffio.h>

#include <algorithm>
#include <string>

#include "gui/ghbuild.h"
#include "gui/ghimage.h"
#include "gui/ghtrust.h"
#include "gui/gstatictext.h"
#include "gui/gsystem.h"

namespace {

// 1 is left, 2 centre and 3 right, the codes HtmlAlignLine tests; centre wins when both flags are
// set.
uint8_t HorizontalFrom(uint32_t textFlags) {
  return (textFlags & TS_CENTER) ? 2 : (textFlags & TS_RIGHT) ? 3 : 1;
}

// Adds a widget to the line's items; past the 64th it is placed but not aligned.
void Join(HtmlFlow& flow, GUI* widget, uint8_t h, uint8_t v) {
  const int32_t n = static_cast<int32_t>(flow.items.size());
  if (n < kHtmlLineItems) {
    flow.hAlign[n] = h;
    flow.vAlign[n] = v;
  }
  flow.items.push_back(widget);
}

int32_t ItemCount(const HtmlFlow& flow) {
  return std::min(static_cast<int32_t>(flow.items.size()), kHtmlLineItems);
}
GUI* Item(const HtmlFlow& flow, int32_t i) { return flow.items[static_cast<size_t>(i)]; }

// The flow's line ends and the next starts at the indented left edge, without consulting floats.
void PlainNewLine(HtmlStyle& style, int32_t advance) {
  HtmlFlow& flow = *style.flow;
  // Aligning comes first because it reads penX and rightLimit to find the line's free room; once
  // the items are dropped, no later line can shift them again.
  HtmlAlignLine(style);
  HtmlDropItems(flow);
  flow.penY += advance;
  flow.penX = flow.leftEdge + style.listDepth * kHtmlListIndent;
  flow.rightLimit = flow.rightEdge;
  flow.textHeight = 0;
  flow.fontHeight = 0;
  flow.lineHeight = 0;
}

GText* NewText(HtmlStyle& style, const GString& text, GUI* parent, const GRect& bounds, int32_t font, bool takeName) {
  // Each text widget is paid for from the page's budget; once that is spent this returns null and
  // the callers stop there.
  if (!style.page->Spend()) return nullptr;
  auto* widget = new GText(parent);
  if (!widget) return nullptr;
  widget->mTextStyle = style.textFlags;
  widget->mBounds = bounds;
  widget->SetText(text);
  widget->mFont = font;
  widget->DispatchEvent(GEVENT_BEGIN, 0, 0);
  // The pending anchor name goes to one widget and is then emptied, so a text cut into many lines
  // carries it on its first line only.
  if (takeName && style.pendingName.GetLength()) {
    widget->SetName(style.pendingName);
    style.pendingName.Empty();
  }
  widget->mColor = style.textColor;
  return widget;
}

}  // namespace

void HtmlDropItems(HtmlFlow& flow) { flow.items.clear(); }

int32_t HtmlWidgetLineHeight(GUI* widget) {
  GSystem* system = GGetSystem();
  if (!widget || !system) return 0;
  const int32_t previous = system->SelectFont(widget->GetFont());
  const int32_t height = system->GetLineHeight();
  system->SelectFont(previous);
  return height;
}

int32_t HtmlMeasureText(GUI* widget, const GString& text) {
  GSystem* system = GGetSystem();
  if (!system || text.GetLength() == 0) return 0;
  const int32_t previous = widget ? system->SelectFont(widget->GetFont()) : 0;
  GRect measured;
  const int32_t width = system->MeasureText(text, &measured) ? measured.width : 0;
  if (widget) system->SelectFont(previous);
  return width;
}

int32_t HtmlFontHeight(GUI* widget) {
  GSystem* system = GGetSystem();
  if (!system || !widget) return 0;
  int32_t size = 0, ascent = 0, height = 0;
  int bold = 0, italic = 0, underline = 0, shadow = 0, strike = 0;
  if (!system->GetFontInfo(widget->GetFont(), &size, &bold, &italic, &underline, &shadow, &strike, nullptr, &ascent,
                           &height))
    return 0;
  return height;
}

void HtmlAlignLine(HtmlStyle& style) {
  if (!style.flow) return;
  HtmlFlow& flow = *style.flow;
  const int32_t count = static_cast<int32_t>(flow.items.size());
  if (flow.fontHeight != 0) {
    for (int32_t i = 0; i < count; ++i) {
      GUI* item = Item(flow, i);
      if (!item->IsA("GText") || item->IsA("GHInputText")) continue;
      // Texts of different sizes are moved down to share a lower edge: with fontHeight 20, a text
      // in a font 12 high moves down 8. Input fields keep their place.
      const int32_t down = static_cast<int32_t>(flow.fontHeight) - HtmlFontHeight(item);
      if (down > 0) item->mBounds.top += down;
    }
  }
  const int32_t aligned = ItemCount(flow);
  if (flow.lineHeight != 0) {
    const int32_t lineHeight = static_cast<int32_t>(flow.lineHeight);
    GUI* tallest = nullptr;
    // The first item exactly as high as the line marks its top; without such an item the vertical
    // positions stay as they are. With the top at 100 and a line of 40, an item 10 high goes to
    // 130 for bottom and 115 for middle.
    for (int32_t i = 0; i < count && !tallest; ++i)
      if (Item(flow, i)->mBounds.height == lineHeight) tallest = Item(flow, i);
    if (tallest && tallest->mBounds.top > 0) {
      const int32_t lineTop = tallest->mBounds.top;
      for (int32_t i = 0; i < aligned; ++i) {
        GUI* item = Item(flow, i);
        if (flow.vAlign[i] == 3) item->mBounds.top = lineTop + lineHeight - item->mBounds.height;
        else if (flow.vAlign[i] == 2) item->mBounds.top = lineTop + (lineHeight - item->mBounds.height) / 2;
      }
    }
  }
  // penX stands past the last item, so this is the room left over. With 100 free, centred items
  // move by 50 and right-aligned ones by 100.
  const int32_t free = flow.rightLimit - flow.penX;
  for (int32_t i = 0; i < aligned; ++i) {
    if (flow.hAlign[i] == 2) Item(flow, i)->mBounds.left += free / 2;
    else if (flow.hAlign[i] == 3) Item(flow, i)->mBounds.left += free;
  }
}

void HtmlNewLine(HtmlStyle& style, int32_t extra) {
  if (!style.flow) return;
  HtmlFlow& flow = *style.flow;
  HtmlAlignLine(style);
  flow.penX = flow.leftEdge + style.listDepth * kHtmlListIndent;
  flow.rightLimit = flow.rightEdge;
  // Measured while the items are still there: a line with pictures or other placed widgets is as
  // high as its tallest item, or as its text if that is higher.
  int32_t height = flow.textHeight;
  if (flow.lineHeight != 0)
    for (size_t i = 0; i < flow.items.size(); ++i)
      height = std::max(height, flow.items[i]->mBounds.height);
  HtmlDropItems(flow);
  flow.penY += height + extra;
  flow.textHeight = 0;
  flow.fontHeight = 0;
  flow.lineHeight = 0;
  if (flow.floatCount == 0) return;
  int32_t left = 0, right = 0;
  for (int32_t i = 0; i < flow.floatCount; ++i) {
    const HtmlFloat& f = flow.floats[i];
    if (!(f.top <= flow.penY && flow.penY < f.top + f.height)) continue;
    if (f.side == 1) left = std::max(left, f.left + f.width);
    else right = std::max(right, flow.rightLimit - f.left);
  }
  if (left > 0) flow.penX += left + kHtmlGap;
  // right is the width lost from the limit: with the limit at 500 and a float starting at 400 it
  // is 100, and the line ends kHtmlGap before 400.
  if (right > 0) flow.rightLimit = flow.rightLimit - right - kHtmlGap;
  // No float reaches this line, so all the slots are given back, and HtmlPlaceFloat treats the
  // next float as the first.
  if (left <= 0 && right <= 0) flow.floatCount = 0;
}

void HtmlPlaceInline(HtmlStyle& style, GUI* widget, int32_t width, int32_t height, int32_t code, int32_t marginL,
                     int32_t marginR, int32_t marginT, int32_t marginB, GUI* parent) {
  // The style gives the horizontal side, and top is the vertical default. A code replaces only one
  // of the two, so a middle-aligned picture in centred text stays centred.
  uint8_t h = HorizontalFrom(style.textFlags), v = 1;
  switch (code) {
    case HTML_ALIGN_BOTTOM: v = 3; break;
    case HTML_ALIGN_MIDDLE: v = 2; break;
    case HTML_ALIGN_CENTER: h = 2; break;
    case HTML_ALIGN_TOP: v = 1; break;
    case HTML_ALIGN_LEFT: h = 1; break;
    case HTML_ALIGN_RIGHT: h = 3; break;
    default: break;
  }
  if (!style.flow || !widget) return;
  HtmlFlow& flow = *style.flow;
  if (h == 2 && width > flow.rightLimit - flow.penX)
    PlainNewLine(style, flow.textHeight + static_cast<int32_t>(flow.lineHeight) + kHtmlGap);
  widget->mBounds = GRect(flow.penY + marginT, flow.penX + marginL, width, height);
  flow.penX += width + marginR + kHtmlGap;
  // The first item fixes the line's parent. A widget under another parent is placed and counts for
  // the line height, but is not shifted when the line is aligned.
  if (flow.items.size() == 0) flow.lineParent = parent;
  if (flow.lineParent == parent) Join(flow, widget, h, v);
  // The inner max with 0 keeps a negative sum from turning into a huge unsigned height.
  flow.lineHeight = std::max<uint32_t>(flow.lineHeight, static_cast<uint32_t>(std::max(0, height + marginT + marginB)));
}

void HtmlPlaceFloat(HtmlStyle& style, GUI* widget, int32_t width, int32_t height, int32_t code, GUI* /*parent*/) {
  if (!style.flow) return;
  HtmlFlow& flow = *style.flow;
  if (flow.floatCount == 0) HtmlNewLine(style, 0);
  if (flow.floatCount >= kHtmlFloats) return;
  int32_t left;
  if (code == HTML_ALIGN_LEFT) {
    left = flow.penX;
    flow.penX += width + kHtmlGap;
  } else {
    // Any code but left floats right, and never starts left of the pen: a limit of 500 and a width
    // of 120 give 380, and the line then ends kHtmlGap before that.
    left = std::max(flow.rightLimit - width, flow.penX);
    flow.rightLimit = flow.rightLimit - width - kHtmlGap;
  }
  widget->mBounds = GRect(flow.penY, left, width, height);
  HtmlFloat& f = flow.floats[flow.floatCount++];
  f.side = code == HTML_ALIGN_LEFT ? 1 : 0;
  f.top = flow.penY;
  f.left = left;
  f.width = width;
  f.height = height;
}

char HtmlCodePointToByte(uint32_t codePoint) {
  // These ranges have the same values in Windows-1252 and pass unchanged. Others are looked up:
  // U+2019 stands at index 18 and becomes 0x92, and a character without a byte there becomes a
  // question mark.
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<char>(codePoint);
  // The characters Windows-1252 keeps at 0x80-0x9F.
  static const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] && kHigh[i] == codePoint) return static_cast<char>(0x80 + i);
  return '?';
}

GString HtmlExtractText(TidyDoc doc, TidyNode node, int32_t& blanks, bool dropLeading) {
  blanks = 0;
  TidyBuffer buffer;
  tidyBufInit(&buffer);
  if (!tidyNodeGetValue(doc, node, &buffer) || !buffer.bp) {
    tidyBufFree(&buffer);
    return GString();
  }
  std::string text;
  text.reserve(buffer.size);
  bool seen = false;
  const uint8_t* p = buffer.bp;
  const uint8_t* end = buffer.bp + buffer.size;
  while (p < end) {
    uint32_t c = *p++;
    if (c == 0x20) {
      ++blanks;
    } else {
      seen = true;
      if (c >= 0x80) {
        // The lead byte tells how many continuation bytes follow, and a cut sequence ends at the
        // first byte that is not one. 0xC3 0xA9 gives 3, then 3 * 64 + 0x29, which is 0xE9.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= more == 3 ? 0x07u : more == 2 ? 0x0Fu : more == 1 ? 0x1Fu : 0x7Fu;
        while (more-- > 0 && p < end && (*p & 0xC0) == 0x80) c = (c << 6) | (*p++ & 0x3Fu);
      }
    }
    if (dropLeading && !seen) continue;
    // The result is built from a C string, so a zero byte would cut off the rest.
    if (c == 0) continue;
    text.push_back(HtmlCodePointToByte(c));
  }
  tidyBufFree(&buffer);
  return GString(text.c_str());
}

void HtmlBuildText(HtmlStyle& style, const GString& text, int32_t blanks, GUI* parent) {
  if (!style.flow) return;
  HtmlFlow& flow = *style.flow;
  if (blanks == text.GetLength() && blanks != 0) {
    if (flow.penX != flow.leftEdge) {
      GString blank(" ");
      GSystem* system = GGetSystem();
      int32_t width = 0;
      if (system) {
        const int32_t previous = system->SelectFont(style.font ? style.font : parent->GetFont());
        GRect measured;
        if (system->MeasureText(blank, &measured)) width = measured.width;
        system->SelectFont(previous);
      }
      flow.penX += blanks * width;
    }
    return;
  }
  if (text.GetLength() == 0) return;
  // A run longer than the toolkit's line buffer could not be cut into lines: it is built in
  // pieces that end at a blank.
  if ((style.textFlags & TS_WORDWRAP) && text.GetLength() > kHtmlLongestRun) {
    const char* p = text.GetText();
    int32_t left = text.GetLength();
    while (left > 0) {
      int32_t take = std::min(left, kHtmlLongestRun);
      if (take < left) {
        // The piece ends just after its last blank; a word longer than the limit is cut at the
        // limit. With a limit of 8, "hello big world" becomes "hello ", "big " and "world".
        int32_t cut = take;
        while (cut > 0 && p[cut - 1] != ' ') --cut;
        if (cut > 0) take = cut;
      }
      HtmlBuildText(style, GString(std::string(p, static_cast<size_t>(take)).c_str()), 0, parent);
      p += take;
      left -= take;
    }
    return;
  }
  GText* widget = NewText(style, text, parent, parent->GetClientRect(), style.font, true);
  if (!widget) return;
  GSystem* system = GGetSystem();
  const int32_t previous = system ? system->SelectFont(widget->GetFont()) : 0;
  if (widget->mTextStyle & TS_WORDWRAP) {
    HtmlWrapText(style, widget, parent);
  } else {
    // Text without wrapping stays one widget with several lines. It does not join the line's
    // items, so its summed line heights go to textHeight, from which HtmlNewLine takes the
    // advance.
    widget->mBounds.left = flow.penX;
    widget->mBounds.top = flow.penY;
    widget->mTextStyle |= TS_MULTILINE;
    GString line;
    GRect rect;
    GTextLine cursor;
    int32_t total = 0;
    for (int more = widget->GetFirstLine(line, rect, cursor); more; more = widget->GetNextLine(line, rect, cursor))
      total += rect.height;
    flow.textHeight = std::max(flow.textHeight, total);
    flow.fontHeight = std::max<uint32_t>(flow.fontHeight, static_cast<uint32_t>(std::max(0, HtmlFontHeight(widget))));
    HtmlNewLine(style, 5);
  }
  if (system) system->SelectFont(previous);
  widget->ApplyLayout(LAYOUT_SHRINKTOFIT);
}

// Keeps the first line in this widget and hands the rest to a new one by calling itself, one level
// per line. The caller selects the widget's font beforehand and restores the old one afterwards.
void HtmlWrapText(HtmlStyle& style, GText* text, GUI* parent) {
  // On the C heap: every wrapped line passes here, and the toolkit's pool is for the widgets.
  const char* shown = text->GetText().GetText();
  const std::string whole = shown ? shown : "";
  if (!style.flow) return;
  HtmlFlow& flow = *style.flow;
  GString line;
  GRect rect;
  GTextLine cursor;
  bool placed = false;
  // A first line that does not fit here may fit on the next line or below a float, so up to three
  // places are tried; the limit ends the loop for a word wider than the page.
  for (int attempt = 0; attempt < 3 && !placed; ++attempt) {
    text->mBounds = GRect(flow.penY, flow.penX, flow.rightLimit - flow.penX, 10);
    text->GetFirstLine(line, rect, cursor);
    text->mBounds.width = rect.width;
    text->mBounds.height = rect.height;
    // With 200 pixels left, a line of 205 still counts as fitting.
    if (line.GetLength() != 0 && rect.width <= flow.rightLimit - flow.penX + 5) placed = true;
    else HtmlNewLine(style, 0);
  }
  const int32_t rest = cursor.start + cursor.length;
  if (placed) {
    text->mBounds.left = flow.penX;
    text->mBounds.top = flow.penY;
    // The widget now holds a single cut line and must not break it again. The next widget takes
    // its flags from the style, so it wraps as this one did.
    text->mTextStyle &= ~static_cast<uint32_t>(TS_MULTILINE | TS_CLIP | TS_WORDWRAP);
    text->SetText(line);
    const uint8_t h = HorizontalFrom(style.textFlags);
    uint8_t v = 3;
    if (flow.items.size() != 0) {
      // The last picture on the line sets the vertical alignment for this text and for the aligned
      // items already there; without a picture they all go to the bottom.
      for (int32_t i = ItemCount(flow) - 1; i >= 0; --i)
        if (Item(flow, i)->IsA("GHImage")) {
          v = flow.vAlign[i];
          break;
        }
      for (int32_t i = 0; i < ItemCount(flow); ++i) flow.vAlign[i] = v;
    } else {
      flow.lineParent = parent;
    }
    if (flow.lineParent == parent) Join(flow, text, h, v);
    flow.textHeight = std::max(flow.textHeight, rect.height);
    flow.fontHeight = std::max<uint32_t>(flow.fontHeight, static_cast<uint32_t>(std::max(0, HtmlFontHeight(text))));
    flow.penX += rect.width;
  }
  // The rest goes on the next line. A first line that took nothing of the text (nothing fits, or
  // the line could not be measured) would give the same rest for ever: it stays with this widget.
  if (rest > 0 && rest < static_cast<int32_t>(whole.size())) {
    // The rest is shown by the next widget: one that could not be placed keeps its line only, so
    // no text shows twice.
    if (!placed) text->SetText(line);
    HtmlNewLine(style, 0);
    GText* next = NewText(style, GString(whole.c_str() + rest), parent, text->mBounds, style.font, true);
    if (!next) return;
    GSystem* system = GGetSystem();
    const int32_t previous = system ? system->SelectFont(next->GetFont()) : 0;
    HtmlWrapText(style, next, parent);
    if (system) system->SelectFont(previous);
    next->ApplyLayout(LAYOUT_SHRINKTOFIT);
  } else if (!placed) {
    text->SetText(GString(whole.c_str()));
  }
}

int32_t HtmlBuildBullet(HtmlStyle& style, const char* bullet, GUI* parent) {
  const int32_t font = HtmlMatchedFont("wingdings", 5);
  // The bullet does not take the pending name, which stays for the next text that is made.
  GText* widget = NewText(style, GString(bullet), parent, parent->GetClientRect(), font, false);
  if (!widget) return 0;
  GSystem* system = GGetSystem();
  const int32_t previous = system ? system->SelectFont(widget->GetFont()) : 0;
  HtmlWrapText(style, widget, parent);
  if (system) system->SelectFont(previous);
  widget->ApplyLayout(LAYOUT_SHRINKTOFIT);
  return widget->mBounds.width;
}

void HtmlLineBreak(HtmlStyle& style, TidyAttr attrs) {
  int32_t clear = 0;
  GetBrAttributes(attrs, clear);
  HtmlNewLine(style, 0);
  if (!style.flow || clear == 0 || style.flow->floatCount == 0) return;
  HtmlFlow& flow = *style.flow;
  int32_t leftBottom = -1, rightBottom = -1;
  for (int32_t i = 0; i < flow.floatCount; ++i) {
    const HtmlFloat& f = flow.floats[i];
    // Only floats still beside the pen count; a side without one keeps -1 and moves nothing.
    if (!(f.top <= flow.penY && flow.penY < f.top + f.height)) continue;
    int32_t& bottom = f.side == 1 ? leftBottom : rightBottom;
    bottom = std::max(bottom, f.top + f.height);
  }
  // clear is 1 for left, 2 for right and 3 for both. With the left floats ending at 180 and the
  // right ones at 220, the pen goes to 180, 220 and 220.
  if (clear == 3) {
    const int32_t lower = std::max(leftBottom, rightBottom);
    if (lower >= 0) flow.penY = lower;
    flow.floatCount = 0;
  } else if (clear == 1 && leftBottom >= 0) {
    flow.penY = leftBottom;
  } else if (clear == 2 && rightBottom >= 0) {
    flow.penY = rightBottom;
  }
  // Nothing stands on the line, so this adds no height; it works out the pen and the right limit
  // again for the new row and the floats that still reach it.
  HtmlNewLine(style, 0);
}
