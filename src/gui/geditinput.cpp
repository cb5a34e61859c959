// The edit field's caret geometry, drawing and input: character positions to screen points and
// back over the text's laid-out lines, the selection highlight and the blinking caret, scrolling
// the text after the caret, and the keys, typed characters, controller codes and mouse presses
// that drive the editing operations.
#include <algorithm>

#include "gui/fesystem.h"
#include "gui/gedittext.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gsystem.h"

namespace {
constexpr int32_t kKeyEscape = 1, kKeyBackspace = 14, kKeyReturn = 28, kKeyX = 45, kKeyC = 46, kKeyV = 47;
constexpr int32_t kKeyHome = 199, kKeyUp = 200, kKeyPageUp = 201, kKeyLeft = 203, kKeyRight = 205, kKeyEnd = 207,
                  kKeyDown = 208, kKeyPageDown = 209, kKeyDelete = 211;
constexpr int32_t kShift = GMOD_LSHIFT | GMOD_RSHIFT;
constexpr int32_t kCtrl = GMOD_LCTRL | GMOD_RCTRL;
constexpr int32_t kAlt = GMOD_LALT | GMOD_RALT;
// The low byte of the flags is the repeat count; 0 means the first press.
constexpr int32_t kRepeatCount = 0xFF;
// How far Home and End look to either side of the caret: past any line's end.
constexpr int32_t kLineReach = 10000;
// The narrowest selection highlight, so that one thin character still shows as selected.
constexpr int32_t kMinHighlight = 3;

// Width of the line's first count characters, or 0 when measuring fails. It measures in the font
// currently selected, so callers must have the field's font selected.
int32_t PrefixWidth(GSystem* system, const GString& line, int32_t count) {
  if (count <= 0) return 0;
  GString part;
  line.Mid(0, count, part);
  GRect r;
  return system->MeasureText(part, &r) ? r.width : 0;
}

// Gives '\0' outside the text, so callers may ask for the character before position 0 or after the
// last one without a check of their own.
char CharAt(const GString& text, int32_t position) {
  return position >= 0 && text.GetText() && position < text.GetLength() ? text.GetAt(position) : '\0';
}
}  // namespace

// --- Positions and points ---

GPoint GEditText::CharPosToPoint(int32_t position) {
  // The corner of the text rectangle is the answer when no line holds the position.
  const GRect textRect = GetTextRect();
  GPoint point = textRect.GetTopLeft();
  GSystem* system = GGetSystem();
  if (!system) return ClientToScreen(point + mScrollPos);
  // The system's font is shared state: it is selected for measuring and has to be put back before
  // returning.
  const int32_t previous = system->SelectFont(GetFont());
  GString line;
  GRect rect;
  GTextLine cursor;
  for (int more = GetFirstLine(line, rect, cursor); more; more = GetNextLine(line, rect, cursor)) {
    // Both ends count, and the first match wins. With wrapped lines covering 0 to 5 and 5 to 9,
    // position 5 is placed at the end of the upper line.
    if (cursor.start <= position && position <= cursor.start + cursor.length) {
      point = GPoint(rect.left + PrefixWidth(system, line, position - cursor.start), rect.top);
      break;
    }
  }
  // A position just after a line feed also matches the line holding the feed. In "ab\ncd",
  // position 3 matches the first line, of length 3 with its feed, so the point is moved one line
  // down.
  if (CharAt(GetText(), position - 1) == '\n') {
    point.y += system->GetLineHeight();
    point.x = (mTextStyle & TS_RIGHT)    ? textRect.left + textRect.width
              : (mTextStyle & TS_CENTER) ? textRect.left + textRect.width / 2
                                         : textRect.left;
  }
  system->SelectFont(previous);
  return ClientToScreen(point + mScrollPos);
}

int32_t GEditText::PointToCharPos(const GPoint& point) {
  GSystem* system = GGetSystem();
  // -1 tells VerticalMove and OnMouseDown that there is no position to go to.
  if (!system) return -1;
  const int32_t previous = system->SelectFont(GetFont());
  const GString& text = GetText();
  const int32_t length = text.GetText() ? text.GetLength() : 0;
  // Adds the scroll offset, so that points are compared with the lines where they appear on the
  // screen.
  auto onScreen = [this](const GRect& r) { return ClientToScreenRect(r + GetClientRect().GetTopLeft() + mScrollPos); };
  GString line;
  GRect rect;
  GTextLine cursor;
  // The first line is taken without a test of its top, so a point above the text falls on it. In a
  // single-line field the height of the point does not matter at all.
  GetFirstLine(line, rect, cursor);
  GRect screen = onScreen(rect);
  if (point.y >= screen.top + screen.height && (mTextStyle & TS_MULTILINE)) {
    bool found = false;
    while (!found && GetNextLine(line, rect, cursor)) {
      screen = onScreen(rect);
      // The bottom edge belongs to the next line: with top 20 and height 10, a line holds y from
      // 20 to 29.
      found = screen.top <= point.y && point.y < screen.top + screen.height;
    }
    // Below the last line the answer is the end of the text. This early return has to restore the
    // font as well.
    if (!found) {
      system->SelectFont(previous);
      return length;
    }
  }
  const int32_t start = cursor.start, count = cursor.length;
  int32_t result;
  if (point.x <= screen.left) {
    result = start;
  } else if (point.x >= screen.left + screen.width) {
    // Before the line's closing blank or line feed when a line follows.
    if (start + count < length || CharAt(text, length - 1) == '\n')
      result = start + count - 1;
    else
      result = start + count;
  } else {
    // Tries ever shorter prefixes until one is narrower than the point's offset, and answers the
    // position after it. With characters 10 wide on a line from 0, offset 25 stops at n = 2 (width
    // 20) and gives 3. Offset 20 gives 2, so a point produced by CharPosToPoint leads back to the
    // same position, which the line and page moves rely on.
    int32_t n = count - 1;
    for (; n >= 1; --n) {
      GString part;
      line.Mid(0, n, part);
      GRect r;
      if (!system->MeasureText(part, &r)) {
        n = 0;
        break;
      }
      if (r.width < point.x - screen.left) break;
    }
    // An empty line starts the loop at -1.
    if (n < 0) n = 0;
    result = CharAt(text, start + n + 1) == '\n' ? start + n : start + n + 1;
  }
  system->SelectFont(previous);
  // Keeps the result from going below 0, since -1 is reserved for the missing system.
  return std::max(result, 0);
}

// --- Drawing ---

void GEditText::DrawCaret(GSystem* system, const GPoint& point) {
  const int32_t height = GetLineHeight();
  if (system->IsCaretHidden() || height <= 0) return;
  // The point is relative to the drawing origin, which is added here; Paint therefore subtracts it
  // from the point found while drawing.
  const GPoint from = point + system->GetOrigin().GetTopLeft();
  system->SelectPalette(GetPalette());
  const GColor color = system->GetPaletteColor(CLRS_CARET);
  system->DrawLine(from, from + GPoint(0, height), &color, &color);
}

void GEditText::Paint(GSystem* system) {
  const bool clip = (mTextStyle & TS_CLIP) != 0;
  // Narrows the current clip and does not replace it. The flag is kept in a local so that the push
  // and the pop always match.
  if (clip) system->PushClip(system->GetClip() & system->GetOrigin());
  // Set before the base paints, because DrawTextLine looks for this position in each line it draws
  // and records the point. The caret itself is drawn last, on top of text and highlight.
  mPaintCaret = GetCaretPos();
  mPaintCaretFound = false;
  GText::Paint(system);
  if (!(mEditStyle & ETS_HIDCARET) && HasFocus() && mPaintCaretFound)
    DrawCaret(system, mPaintCaretPoint - system->GetOrigin().GetTopLeft());
  if (clip) system->PopClip();
}

void GEditText::DrawTextLine(GSystem* system, const GString& line, const GRect& rect, const GColor* color,
                             int32_t start) {
  const int32_t lineLength = line.GetText() ? line.GetLength() : 0;
  // The caret's point as CharPosToPoint gives it, taken from the line being drawn rather than by
  // walking the lines once more. A caret at the start of a wrapped line stands at the end of the
  // line above: when that line was not drawn, neither is the caret, which would lie outside the clip.
  const int32_t caret = mPaintCaret;
  if (!mPaintCaretFound && start <= caret && caret <= start + lineLength) {
    const bool afterFeed = CharAt(GetText(), caret - 1) == '\n';
    if (caret > start || start == 0 || afterFeed) {
      mPaintCaretFound = true;
      mPaintCaretPoint = GPoint(rect.left + PrefixWidth(system, line, caret - start), rect.top);
      if (afterFeed) {
        const GRect text = GetTextRect() + (system->GetOrigin().GetTopLeft() + mScrollPos);
        // When the caret lies past the line's start, the feed is on this line and the caret
        // belongs one line lower. When it equals start, rect is already the line after the feed.
        if (caret > start) mPaintCaretPoint.y += system->GetLineHeight();
        mPaintCaretPoint.x = (mTextStyle & TS_RIGHT)    ? text.left + text.width
                             : (mTextStyle & TS_CENTER) ? text.left + text.width / 2
                                                        : text.left;
      }
    }
  }
  if (!(mEditStyle & ETS_HIDCARET) && HasFocus() && HasSelection()) {
    const int32_t anchor = GetAnchor(), caret = GetCaretPos();
    const int32_t a = std::min(anchor, caret), b = std::max(anchor, caret);
    // A closing line feed is left out of the highlight: for "ab\n" from 0 the end is 2.
    const int32_t end = start + lineLength - (CharAt(line, lineLength - 1) == '\n' ? 1 : 0);
    // Skips lines wholly before or after the selection.
    if (b > start && a <= end) {
      // The ends inside this line are measured on it: the same points the caret takes, without
      // walking the lines above once more for each line drawn.
      GRect box = rect;
      // The selection begins on this line. With characters 10 wide, start 10, end 15 and a
      // selection from 12 to 20, the box begins 20 to the right and is 30 wide.
      if (a >= start) {
        box.left = rect.left + PrefixWidth(system, line, a - start);
        box.width = rect.left + PrefixWidth(system, line, std::min(b, end) - start) - box.left;
      } else if (b <= end) {
        // The selection began on an earlier line and ends on this one. If it also runs past the
        // end, the box keeps the whole width of the line.
        box.width = PrefixWidth(system, line, b - start);
      }
      box.width = std::max(box.width, kMinHighlight);
      const GColor hilite = system->GetPaletteColor(CLRS_HILITE);
      system->FillRect(box, &hilite, 1);
    }
  }
  GColor textColor = color ? *color : GColor(mColor);
  // The palette overrides both the passed colour and mColor, and the disabled colour goes before
  // the focus colour.
  if (mEditStyle & ETS_PALETTE) {
    system->SelectPalette(GetPalette());
    textColor = system->GetPaletteColor((mStyle & GS_DISABLE) ? CLRS_DISABLED : HasFocus() ? CLRS_FOCUS : CLRS_NORMAL);
  }
  system->DrawText(line, rect.left, rect.top, &textColor, nullptr);
}

int GEditText::OnSetCursor(GSystem* system) {
  if ((mEditStyle & ETS_HIDCARET) || (mStyle & GS_DISABLE) || !system) return GText::OnSetCursor(system);
  // The capture test keeps the text cursor while a press is held and the mouse has left the field.
  if (HitTestCursor() || GGetCaptureId() == mID) {
    system->SetCursor(kGTextCursor);
    return 1;
  }
  return GText::OnSetCursor(system);
}

void GEditText::UpdateLayout(GSystem* system) {
  GText::UpdateLayout(system);
  if (mEditStyle & ETS_NOAUTOSCROLL) return;
  // Without clipping or focus the text goes back to its unscrolled place.
  if (!(mTextStyle & TS_CLIP) || !HasFocus()) {
    mScrollPos = GPoint(0, 0);
    return;
  }
  GPoint scroll = mScrollPos;
  const GRect text = ClientToScreenRect(GetTextRect());
  const int32_t height = GetLineHeight();
  mCaret = GetCaretPos();
  // The text may have become shorter since the anchor was set.
  mAnchor = Clamp(mAnchor);
  // Scroll offsets are zero or negative: they move the text left and up, never away from its top
  // left corner.
  if (scroll.x > 0) scroll.x = 0;
  if (scroll.y > 0) scroll.y = 0;
  // Must be stored before the next call, as CharPosToPoint adds mScrollPos; the corrections below
  // are relative to that offset. With the right edge at 200, the caret at 230 and scroll.x at -10,
  // the new scroll.x is -40.
  mScrollPos = scroll;
  const GPoint p = CharPosToPoint(mCaret);
  if (p.x > text.left + text.width)
    scroll.x -= p.x - (text.left + text.width);
  else if (p.x < text.left)
    scroll.x += text.left - p.x;
  if (!(mLayout & LAYOUT_SHRINKTOFIT) && (mTextStyle & TS_MULTILINE)) {
    if (p.y + height > text.top + text.height)
      scroll.y -= p.y + height - (text.top + text.height);
    else if (p.y < text.top)
      scroll.y += text.top - p.y;
  }
  mScrollPos = scroll;
}

// --- Input ---

void GEditText::KeyMove(int32_t position, int32_t flags) {
  // 0 leaves the anchor where it is, so Shift extends the selection; 1 brings the anchor along and
  // drops it.
  SetCaretPos(position, (flags & kShift) ? 0 : 1);
  // -1 reports a move of the caret alone; edits pass the caret position instead.
  PostChange(-1);
}

void GEditText::VerticalMove(int32_t dy, int32_t flags) {
  const int32_t caret = GetCaretPos();
  const int32_t to = PointToCharPos(CharPosToPoint(caret) + GPoint(0, dy));
  // Moves only if the result lies in the wanted direction. On the first line Up finds no line
  // above, lands on the same line and is ignored, while Down from the last line goes to the end of
  // the text.
  if (to >= 0 && (dy < 0 ? to < caret : to > caret)) KeyMove(to, flags);
}

int GEditText::OnKeyDown(int32_t key, int32_t flags) {
  const bool first = (flags & kRepeatCount) == 0;
  const bool multiLine = (mTextStyle & TS_MULTILINE) != 0;
  const bool alt = (flags & kAlt) != 0, ctrl = (flags & kCtrl) != 0;
  switch (key) {
    case kKeyEscape:
      // The key still goes on to the base class after the event is posted.
      PostEvent(WEVENT_CANCEL, 0, 0);
      break;
    case kKeyBackspace:
      Backspace();
      PostChange(GetCaretPos());
      return 1;
    case kKeyReturn:
      // A multi-line field that wants Return consumes the key even when Ctrl or Alt keeps the feed
      // out.
      if ((mEditStyle & ETS_WANTRETURN) && multiLine) {
        if (!ctrl && !alt && InsertChar('\n')) PostChange(GetCaretPos());
        return 1;
      }
      if (first) PostEvent(WEVENT_ACCEPT, 0, 0);
      break;
    case kKeyX:
      if (first && ctrl && Cut()) return 1;
      break;
    case kKeyC:
      if (first && ctrl && Copy()) return 1;
      break;
    case kKeyV:
      // No first-press test here, unlike cut and copy: holding the keys pastes repeatedly.
      if (ctrl && Paste()) return 1;
      break;
    case kKeyHome:
    case kKeyEnd: {
      const bool home = key == kKeyHome;
      int32_t to;
      // Clamp turns INT32_MAX into the last position. Without Ctrl, the caret's point is pushed
      // far sideways and PointToCharPos answers with that end of the line.
      if (ctrl)
        to = home ? 0 : Clamp(INT32_MAX);
      else
        to = PointToCharPos(CharPosToPoint(GetCaretPos()) + GPoint(home ? -kLineReach : kLineReach, 0));
      KeyMove(to, flags);
      return 1;
    }
    case kKeyLeft:
    case kKeyRight:
      if (alt) break;
      KeyMove(Clamp(GetCaretPos() + (key == kKeyLeft ? -1 : 1)), flags);
      return 1;
    case kKeyUp:
    case kKeyDown:
      if (alt || !multiLine) break;
      VerticalMove(key == kKeyUp ? -GetLineHeight() : GetLineHeight(), flags);
      return 1;
    case kKeyPageUp:
    case kKeyPageDown: {
      const int32_t height = GetLineHeight();
      // The height test also guards the division below.
      if (alt || !multiLine || height <= 0) break;
      // A page is the number of whole lines that fit: bounds 100 high with lines of 16 give 6
      // lines, so 96.
      const int32_t page = height * (mBounds.height / height);
      VerticalMove(key == kKeyPageUp ? -page : page, flags);
      return 1;
    }
    case kKeyDelete:
      DeleteForward();
      PostChange(GetCaretPos());
      return 1;
    default: break;
  }
  return GText::OnKeyDown(key, flags);
}

int GEditText::OnChar(int32_t character, int32_t flags) {
  // Only 7-bit characters are typed. Ctrl and Alt combinations, and characters InsertChar refuses,
  // go to the base class.
  if (character >= 0 && character < 128 && !(flags & (kCtrl | kAlt)) && InsertChar(static_cast<char>(character))) {
    PostChange(GetCaretPos());
    return 1;
  }
  return GText::OnChar(character, flags);
}

int GEditText::OnJoyDown(int32_t control, int32_t count) {
  // The controller's own codes: 3 enters the set's character, 4 deletes back, 8 and 7 step the
  // last character through the set.
  if (count == 0 && control == GJoyControls.accept) PostEvent(WEVENT_ACCEPT, 0, 0);
  // Posting does not end the handling: the same code still runs through the switch below.
  if (count == 0 && control == GJoyControls.cancel) PostEvent(WEVENT_CANCEL, 0, 0);
  int done = 0;
  switch (control) {
    case GJOY_RIGHT: done = InsertChar(CurrentSetChar()); break;
    case GJOY_LEFT: Backspace(); done = 1; break;
    case 8: done = ReplaceLastChar(NextSetChar()); break;
    case 7: done = ReplaceLastChar(PreviousSetChar()); break;
    default: break;
  }
  // Backspace counts as done even at the start of the text; a refused insert or replacement goes
  // to the base class.
  if (done) {
    PostChange(GetCaretPos());
    return 1;
  }
  return GText::OnJoyDown(control, count);
}

int GEditText::OnMouseDown(int32_t button, int32_t flags) {
  // A press on a field without the focus is left to the base class and does not move the caret.
  if (button != 0 || !HasFocus()) return GText::OnMouseDown(button, flags);
  // Repeats of a held press extend the selection too, but only in a field with ETS_MULTISELECT.
  const bool extending = (mEditStyle & ETS_MULTISELECT) && ((flags & kRepeatCount) > 0 || (flags & kShift));
  const int32_t p = PointToCharPos(GGetCursorPos());
  if (p < 0) return 1;
  if (p == GetCaretPos() && (flags & GMOD_DOUBLECLICK)) {
    // A double click on the caret's own position selects the whole text: the anchor goes to 0 and
    // the 0 argument leaves it there while the caret goes to the end.
    mAnchor = 0;
    SetCaretPos(INT32_MAX, 0);
    PostChange(-1);
    return 1;
  }
  SetCaretPos(p, extending ? 0 : 1);
  // The change is reported once per press, not for each repeat while the button is held.
  if ((flags & kRepeatCount) == 0) PostChange(-1);
  // Held until OnMouseUp releases it, so the field keeps the mouse when the pointer leaves it.
  SetCapture();
  return 1;
}

int GEditText::OnMouseUp(int32_t button, int32_t flags) {
  ReleaseCapture();
  return GText::OnMouseUp(button, flags);
}
