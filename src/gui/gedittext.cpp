// The edit field's data, properties, events and editing operations. The caret geometry, the
// drawing and the input handling are in geditinput.cpp.
#include "gui/gedittext.h"

#include <cstring>

#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "gui/gview.h"

// Keeps an editable text together with a caret, an anchor and a copy of the text as the edit
// began. Gaining the focus dispatches EEVENT_BEGINEDIT, which takes that copy; accepting or losing
// the focus dispatches EEVENT_ENDEDIT, which asks EEVENT_VALIDATE for a result and posts it with
// EEVENT_VALIDATED if it is non-zero. Paste and ReplaceLastChar insert through InsertChar, so
// their characters meet the same checks. An edit hands its new string to SetText before it sets
// the caret, because Clamp measures against the current text.
GREGISTER_CLASS(GEditText, "GEditText", "GText");

// Load and Save share this table, so a flag is read back under the name it was written with.
const GValueName kGEditStyleNames[] = {
    {"ETS_FORCEUPPER", 0, ETS_FORCEUPPER},   {"ETS_FORCELOWER", 0, ETS_FORCELOWER},
    {"ETS_READONLY", 0, ETS_READONLY},       {"ETS_MULTISELECT", 0, ETS_MULTISELECT},
    {"ETS_HIDCARET", 0, ETS_HIDCARET},       {"ETS_NOAUTOSCROLL", 0, ETS_NOAUTOSCROLL},
    {"ETS_PALETTE", 0, ETS_PALETTE},         {"ETS_WANTRETURN", 0, ETS_WANTRETURN},
    {"ETS_LIMITTOBOUNDS", 0, ETS_LIMITTOBOUNDS}, {nullptr, 0, 0}};

const GValueName kGFilterNames[] = {
    {"FILTER_ALPHA", 0, FILTER_ALPHA},
    {"FILTER_NUMERIC", 0, FILTER_NUMERIC},
    {"FILTER_PUNCT", 0, FILTER_PUNCT},
    {"FILTER_WHITESPACE", 0, FILTER_WHITESPACE},
    {"FILTER_LEADINGWHITESPACE", 0, FILTER_LEADINGWHITESPACE},
    {"FILTER_HTMLTOKENS", 0, FILTER_HTMLTOKENS},
    {"FILTER_FORFILEPATH", 0, FILTER_FORFILEPATH},
    {"FILTER_FORFILEEXT", 0, FILTER_FORFILEEXT},
    {"FILTER_FORFILENAME", 0, FILTER_FORFILENAME},
    {"FILTER_FORNUMBER", 0, FILTER_FORNUMBER},
    {nullptr, 0, 0}};

namespace {
const char kBuiltInCharSet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ";

// The "C" locale's character classes, whatever locale the process runs under: texts are 8-bit,
// and a byte from 128 up belongs to none of them.
bool IsAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// Printable ASCII other than letters, digits and the space, so control characters and 0x7F belong
// to no class here.
bool IsPunct(int c) { return c > ' ' && c < 0x7F && !IsAlpha(c) && !IsDigit(c); }
int ToUpper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
int ToLower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Characters that file names may not hold beyond the path separators.
bool IsFileNameSpecial(int c) {
  return c == 0x21 || (c >= 0x23 && c <= 0x29) || (c >= 0x2B && c <= 0x2D) || c == 0x3B || c == 0x3D ||
         c == 0x40 || c == 0x5B || (c >= 0x5D && c <= 0x60) || c == 0x7B || c == 0x7D || c == 0x7E;
}

// Counts a string without a character buffer as empty, so callers need no null test of their own.
int32_t LengthOf(const GString& s) { return s.GetText() ? s.GetLength() : 0; }
}  // namespace

GEditText::GEditText(GUI* parent) : GText(parent), mCharSet(kBuiltInCharSet) {
  Enable(1);
  // InsertChar skips the ETS_LIMITTOBOUNDS check while this flag is set; clearing it lets that
  // check take effect.
  mLayout &= ~LAYOUT_SHRINKTOFIT;
  mMargin = 5;
}

int GEditText::IsA(const char* name) const {
  if (name && std::strcmp(name, "GEditText") == 0) return 1;
  return GText::IsA(name);
}

int GEditText::Load(GPropertyFile& file) {
  file.ReadULong("GEditText.mMaxChars", mMaxChars, 0);
  file.ReadFlags("GEditText.mFilter", mFilter, kGFilterNames, 0);
  file.ReadFlags("GEditText.mEditStyle", mEditStyle, kGEditStyleNames, 0);
  return GText::Load(file);
}

int GEditText::Save(GPropertyFile& file) {
  file.WriteULong("GEditText.mMaxChars", mMaxChars, 0);
  file.WriteFlags("GEditText.mFilter", mFilter, kGFilterNames, 0);
  file.WriteFlags("GEditText.mEditStyle", mEditStyle, kGEditStyleNames, 0);
  return GText::Save(file);
}

// Cases whose answer matters to the sender return it at once. The notifications run their virtual
// operation and then go on to GWidget::HandleEvent.
int GEditText::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    case EEVENT_SETMAXCHARS: SetMaxChars(static_cast<uint32_t>(a)); return 1;
    case EEVENT_BEGINEDIT: OnBeginEdit(); break;
    case EEVENT_VALIDATED: OnValidated(b); break;
    case EEVENT_CHANGE: OnEditChange(static_cast<int32_t>(a)); break;
    case EEVENT_FILTERCHAR: return IsCharFiltered(static_cast<int32_t>(a), static_cast<int32_t>(b));
    case EEVENT_VALIDATE: return static_cast<int>(ValidateText(reinterpret_cast<const char*>(a)));
    case EEVENT_ENDEDIT: OnEndEdit(static_cast<int>(b)); break;
    default: break;
  }
  return GWidget::HandleEvent(type, a, b);
}

// --- Positions ---

bool GEditText::HasFocus() const { return GGetFocusId() == mID; }

// The length itself is a valid position, after the last character: with "abc", 7 becomes 3 and -1
// becomes 0.
int32_t GEditText::Clamp(int32_t position) {
  const int32_t length = LengthOf(GetText());
  return position < 0 ? 0 : position > length ? length : position;
}

// The stored value stays as it is: a caret at 5 reads as 3 while the text has 3 characters, and as
// 5 again once the text is long enough.
int32_t GEditText::GetCaretPos() { return Clamp(mCaret); }

// Without ETS_MULTISELECT the caret is the answer, so a value left by SetAnchor cannot make a
// selection.
int32_t GEditText::GetAnchor() { return Clamp((mEditStyle & ETS_MULTISELECT) ? mAnchor : mCaret); }

int32_t GEditText::SetAnchor(int32_t position) { return mAnchor = Clamp(position); }

void GEditText::SetCaretPos(int32_t position, int collapse) {
  mCaret = Clamp(position);
  if (!(mEditStyle & ETS_MULTISELECT) || collapse) mAnchor = mCaret;
}

void GEditText::MoveCaret(int32_t delta, int collapse) {
  // Added in 64 bits, since a large delta could overflow an int32_t sum; SetCaretPos then clamps
  // the result to the text.
  const int64_t to = int64_t{GetCaretPos()} + delta;
  SetCaretPos(to < 0 ? 0 : to > INT32_MAX ? INT32_MAX : static_cast<int32_t>(to), collapse);
}

bool GEditText::HasSelection() { return (mEditStyle & ETS_MULTISELECT) && GetAnchor() != GetCaretPos(); }

GString GEditText::GetSelectedText() {
  GString out;
  if (!(mEditStyle & ETS_MULTISELECT)) return out;
  const int32_t a = GetAnchor(), c = GetCaretPos();
  // The anchor may lie on either side of the caret, so Mid gets the smaller position and the
  // distance: anchor 5 and caret 2 give 3 characters from position 2.
  GetText().Mid(a < c ? a : c, a < c ? c - a : a - c, out);
  return out;
}

// --- The character set ---

void GEditText::SetCharSet(const char* set) {
  mCharSet.Assign(set);
  mCharIndex = 0;
}

char GEditText::NextSetChar() {
  const int32_t n = LengthOf(mCharSet);
  if (n == 0) return 0;
  // Steps before it reads, so the first call after SetCharSet gives the second character; the
  // remainder wraps the last index to 0.
  mCharIndex = (mCharIndex + 1) % n;
  // In C++ the remainder of a negative index is negative or 0; adding n brings a negative one back
  // into the set.
  if (mCharIndex < 0) mCharIndex += n;
  return mCharSet.GetAt(mCharIndex);
}

char GEditText::CurrentSetChar() {
  const int32_t n = LengthOf(mCharSet);
  if (n == 0) return 0;
  mCharIndex = mCharIndex < 0 ? 0 : mCharIndex >= n ? n - 1 : mCharIndex;
  return mCharSet.GetAt(mCharIndex);
}

char GEditText::PreviousSetChar() {
  const int32_t n = LengthOf(mCharSet);
  if (n == 0) return 0;
  // Catches an index past the end as well as the wrap below 0: in the built-in set, a step back
  // from 'A' at 0 gives the last entry, the space.
  if (--mCharIndex < 0 || mCharIndex >= n) mCharIndex = n - 1;
  return mCharSet.GetAt(mCharIndex);
}

// --- Limits ---

void GEditText::SetMaxChars(uint32_t limit) {
  mMaxChars = limit;
  // Past this line the limit is smaller than the length, so the cast to int32_t below cannot
  // change its value.
  if (limit == 0 || static_cast<uint32_t>(LengthOf(GetText())) <= limit) return;
  GString cut;
  GetText().Mid(0, static_cast<int32_t>(limit), cut);
  SetText(cut);
}

uint32_t GEditText::SetReadOnly(int readOnly) {
  if (readOnly)
    mEditStyle |= ETS_READONLY;
  else
    mEditStyle &= ~ETS_READONLY;
  return mEditStyle;
}

// Measures by a real layout: the candidate becomes the field's text, its line rectangles are
// joined, and the old text and font are put back before the comparison. Without a system interface
// nothing can be measured, and the false makes InsertChar refuse.
bool GEditText::FitsInBounds(const GString& candidate) {
  GSystem* system = GGetSystem();
  if (!system) return false;
  const int32_t previous = system->SelectFont(GetFont());
  // This has to be a copy: GUI::GetText hands out the live string, which the next SetText
  // replaces.
  const GString kept = GetText();
  SetText(candidate);
  GString line;
  GRect rect, all;
  GTextLine cursor;
  bool first = true;
  for (int more = GetFirstLine(line, rect, cursor); more; more = GetNextLine(line, rect, cursor)) {
    // The first rectangle replaces the default one instead of being joined to it, so the starting
    // value cannot widen the result.
    all = first ? rect : (all | rect);
    first = false;
  }
  SetText(kept);
  system->SelectFont(previous);
  const GRect text = GetTextRect();
  return all.left >= text.left && all.top >= text.top && all.left + all.width <= text.left + text.width &&
         all.top + all.height <= text.top + text.height;
}

// --- Filtering and insertion ---

int GEditText::IsCharFiltered(int32_t character, int32_t position) {
  const int c = character & 0xFF;
  if (mFilter) {
    const bool leadingBlank = c == ' ' && position == 0;
    if ((mFilter & FILTER_ALPHA) && IsAlpha(c)) return 1;
    if ((mFilter & FILTER_NUMERIC) && IsDigit(c)) return 1;
    if ((mFilter & FILTER_PUNCT) && IsPunct(c)) return 1;
    if ((mFilter & FILTER_WHITESPACE) && c == ' ') return 1;
    if ((mFilter & FILTER_LEADINGWHITESPACE) && leadingBlank) return 1;
    if ((mFilter & FILTER_HTMLTOKENS) && (c == '&' || c == '<' || c == '>')) return 1;
    if ((mFilter & FILTER_FORFILEPATH) && (leadingBlank || IsFileNameSpecial(c))) return 1;
    if ((mFilter & FILTER_FORFILEEXT) && (leadingBlank || IsFileNameSpecial(c) || c == '\\')) return 1;
    if ((mFilter & FILTER_FORFILENAME) && (leadingBlank || IsFileNameSpecial(c) || c == '.' || c == '\\'))
      return 1;
    // Decides alone and skips the general rule below: '7' and '-' pass, '.' and a line feed do
    // not. The flags tested above still refuse first, as FILTER_NUMERIC does with '7'.
    if (mFilter & FILTER_FORNUMBER) return (IsDigit(c) || c == '-') ? 0 : 1;
  }
  if (IsAlpha(c) || IsDigit(c) || c == ' ' || IsPunct(c)) return 0;
  if (c == '\n' && (mEditStyle & ETS_WANTRETURN) && (mTextStyle & TS_MULTILINE)) return 0;
  return 1;
}

int GEditText::Filtered(char character) {
  // The unsigned cast keeps the event's range at 0 to 255: where char is signed, byte 0xE9 would
  // otherwise arrive as -23. Dispatching lets an attached handler refuse the character before
  // IsCharFiltered is asked.
  return DispatchEvent(EEVENT_FILTERCHAR, static_cast<unsigned char>(character), GetCaretPos());
}

// The order of the checks matters. Case is changed before the filter, so the filter judges the
// character that would be stored. The length is tested after the selection has gone: with a limit
// of 5, "abcde" with two characters selected still takes one, giving 4.
int GEditText::InsertChar(char character) {
  if ((mEditStyle & ETS_READONLY) || character == 0) return 0;
  int c = static_cast<unsigned char>(character);
  if (mEditStyle & ETS_FORCEUPPER) c = ToUpper(c);
  if (mEditStyle & ETS_FORCELOWER) c = ToLower(c);
  if (Filtered(static_cast<char>(c))) return 0;
  DeleteSelection();
  const GString& text = GetText();
  if (mMaxChars != 0 && static_cast<uint32_t>(LengthOf(text)) >= mMaxChars) return 0;
  GString candidate = text;
  const int32_t caret = GetCaretPos();
  candidate.InsertChar(caret, static_cast<char>(c));
  if ((mEditStyle & ETS_LIMITTOBOUNDS) && !(mLayout & LAYOUT_SHRINKTOFIT) && !FitsInBounds(candidate)) return 0;
  SetText(candidate);
  // Follows SetText because Clamp needs the new length: after an insertion at the end of "abc" the
  // caret is 4, which the old length would cut to 3.
  mCaret = Clamp(caret + 1);
  mAnchor = mCaret;
  return 1;
}

int GEditText::ReplaceLastChar(char character) {
  if ((mEditStyle & ETS_READONLY) || character == 0) return 0;
  if (mMaxChars != 0 && static_cast<uint32_t>(LengthOf(GetText())) >= mMaxChars) return 0;
  // Asked before Backspace, so a character refused here leaves the old one in place.
  if (Filtered(character)) return 0;
  Backspace();
  return InsertChar(character);
}

// --- Deletion and the clipboard ---

void GEditText::DeleteSelection() {
  if (!HasSelection()) return;
  const int32_t a = GetAnchor(), c = GetCaretPos();
  const int32_t from = a < c ? a : c, to = a < c ? c : a;
  const GString& text = GetText();
  GString before, after;
  text.Mid(0, from, before);
  text.Mid(to, LengthOf(text) - to, after);
  SetText(before + after);
  mCaret = mAnchor = Clamp(from);
}

void GEditText::Backspace() {
  if (mEditStyle & ETS_READONLY) return;
  const int32_t caret = GetCaretPos();
  if (caret <= 0) return;
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  GString text = GetText();
  text.DeleteAt(caret - 1);
  SetText(text);
  mCaret = mAnchor = Clamp(caret - 1);
}

void GEditText::DeleteForward() {
  if (mEditStyle & ETS_READONLY) return;
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  const int32_t caret = GetCaretPos();
  if (caret >= LengthOf(GetText())) return;
  GString text = GetText();
  text.DeleteAt(caret);
  SetText(text);
  mCaret = mAnchor = Clamp(caret);
}

// A password never leaves its field: cut and copy of a masked text are refused.
int GEditText::Cut() {
  if ((mEditStyle & ETS_READONLY) || (mTextStyle & TS_PASSWORD) || !HasSelection()) return 0;
  // The selection is deleted only once the clipboard has taken it; a failure returns 0 and leaves
  // the text alone.
  if (!GSetClipboardText(GetSelectedText())) return 0;
  DeleteSelection();
  return 1;
}

int GEditText::Copy() {
  if ((mEditStyle & ETS_READONLY) || (mTextStyle & TS_PASSWORD) || !HasSelection()) return 0;
  GSetClipboardText(GetSelectedText());
  return 1;
}

// Each character meets InsertChar's checks by itself, so refused ones drop out and the rest go in:
// under FILTER_NUMERIC, "a1b2" arrives as "ab". The result 1 says that the clipboard held text,
// not that all of it was inserted.
int GEditText::Paste() {
  if (mEditStyle & ETS_READONLY) return 0;
  GString clip;
  if (!GGetClipboardText(clip) || LengthOf(clip) == 0) return 0;
  DeleteSelection();
  const char* s = clip.GetText();
  for (int32_t i = 0, n = LengthOf(clip); i < n; ++i) InsertChar(s[i]);
  return 1;
}

void GEditText::Revert() {
  if (!HasFocus()) return;
  SetText(mSavedText);
  mCaret = Clamp(LengthOf(GetText()));
  mAnchor = 0;
}

// --- The course of an edit ---

void GEditText::OnBeginEdit() {
  // OnCancel and Revert go back to this copy, so it must be taken before the first change.
  mSavedText = GetText();
  const int32_t end = LengthOf(GetText());
  if (!(mTextStyle & TS_MULTILINE)) {
    mCaret = end;
    // With ETS_MULTISELECT the whole text starts selected, so the first character inserted
    // replaces it.
    mAnchor = (mEditStyle & ETS_MULTISELECT) ? 0 : end;
  } else {
    // PointToCharPos gives -1 without a system interface; Clamp turns that into 0.
    mCaret = mAnchor = Clamp(PointToCharPos(GPoint(0, 0)));
  }
}

// Validation is dispatched at once, while the text pointer is valid, but its result is posted. The
// default ValidateText returns 0, so no EEVENT_VALIDATED follows unless a handler or an override
// answers.
void GEditText::OnEndEdit(int /*accepted*/) {
  const char* text = GetText().GetText();
  const int result = DispatchEvent(EEVENT_VALIDATE, reinterpret_cast<GEventParam>(text ? text : ""), 0);
  if (result) PostEvent(EEVENT_VALIDATED, 0, result);
}

// Accepting does not move the focus here, so a later loss of the focus dispatches EEVENT_ENDEDIT
// again, with b 0.
void GEditText::OnAccept() {
  if (!(mEditStyle & ETS_READONLY)) DispatchEvent(EEVENT_ENDEDIT, 0, 1);
}

// The caret and anchor are not reset; they are clamped to the restored text when next read.
void GEditText::OnCancel() { SetText(mSavedText); }

void GEditText::OnFocusGained(GUI* previous) {
  DispatchEvent(EEVENT_BEGINEDIT, 0, 0);
  GText::OnFocusGained(previous);
}

GUI* GEditText::OnFocusLost(GUI* holder) {
  if (!(mEditStyle & ETS_READONLY)) DispatchEvent(EEVENT_ENDEDIT, 0, 0);
  ReleaseCapture();
  return GText::OnFocusLost(holder);
}
