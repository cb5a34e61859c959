/*
 * Implements a string that holds either a block of characters it owns or the id of an entry in the
 * text table, never both; with neither it is empty and GetText gives null. Readers resolve the id
 * on each call, so a string with an id shows whatever the table holds at that time. Edits in place
 * go through MakeOwn, which swaps the id for an own copy, while edits that change the length build
 * a new block and release the old one only after copying from it. Formatting measures its output
 * first and then prints into a block of that size.
 */
#include "gui/gstring.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <strings.h>

#include "gui/gtext.h"

namespace {
const GString gNull;

// Lengths and numbers are kept in 32 bits; values outside the range stop at its ends instead of
// wrapping.
int32_t ClampToInt32(long long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The length leaves out the terminator, for which one byte is added; the caller writes it and must
// expect null.
char* NewBlock(int32_t length, uint32_t extraFlags = 0) {
  return static_cast<char*>(GObject::AllocWithFlags(static_cast<size_t>(length) + 1, extraFlags));
}
}  // namespace

const GString& GNullString() { return gNull; }

GString::GString(const char* text) { Assign(text); }

GString::GString(const GString& other) : GObject() { *this = other; }

GString& GString::operator=(const GString& other) {
  if (&other == this) return *this;
  // Copying an id copies only the id, so the copy goes on following the text table.
  if (other.mTextId != 0) {
    FreeOwn();
    mTextId = other.mTextId;
  } else if (other.mText) {
    // When memory runs out the target ends up empty; it does not keep its old text.
    if (!SetOwn(other.mText, other.mLength)) Empty();
  } else {
    Empty();
  }
  return *this;
}

GString& GString::operator=(const char* text) { return Assign(text); }

GString::~GString() { FreeOwn(); }

// Leaves mTextId alone, so a caller that goes on using the string has to set or clear it.
void GString::FreeOwn() {
  GObject::Free(mText);
  mText = nullptr;
  mLength = 0;
}

void GString::Empty() {
  FreeOwn();
  mTextId = 0;
}

// Makes the string own a copy of length characters, which need no terminator. On failure it
// returns false and changes nothing.
bool GString::SetOwn(const char* text, int32_t length) {
  // A block of the same length is reused. The source may overlap it, hence memmove.
  if (mText && mLength == length) {
    if (mText != text) std::memmove(mText, text, static_cast<size_t>(length));
    mText[length] = 0;
    mTextId = 0;
    return true;
  }
  char* block = NewBlock(length);
  if (!block) return false;
  // The copy is made before the old block is freed, since text may point into it: setting "hello"
  // to its own tail from offset 2 copies "llo" first.
  std::memcpy(block, text, static_cast<size_t>(length));
  block[length] = 0;
  FreeOwn();
  mText = block;
  mLength = length;
  mTextId = 0;
  return true;
}

GString& GString::Assign(const char* text) {
  // Null and "" differ: null leaves no characters, so GetText gives null, while "" gives an own
  // block of length 0.
  if (!text) {
    Empty();
  } else if (!SetOwn(text, ClampToInt32(static_cast<long long>(std::strlen(text))))) {
    Empty();
  }
  return *this;
}

// Takes over a block that is already terminated and frees the current one; a null block leaves the
// string empty.
void GString::Attach(char* block, int32_t length) {
  FreeOwn();
  mTextId = 0;
  if (block) {
    mText = block;
    mLength = length;
  }
}

int GString::SetTextId(int32_t id) {
  // An id the table does not know is refused and the string keeps what it had.
  if (id == 0 || !GGetText(id)) return 0;
  FreeOwn();
  mTextId = id;
  return 1;
}

// Returns 1 when the text is a key in the table and the string now refers to it, 0 when the
// characters themselves were stored.
int GString::SetTextKey(const char* text) {
  const int32_t id = text ? GFindTextId(text) : 0;
  if (id != 0) {
    FreeOwn();
    mTextId = id;
    return 1;
  }
  Assign(text);  // copies before it frees, so text may point into this string
  return 0;
}

const char* GString::GetTextKey() const { return mTextId ? GGetTextKey(mTextId) : mText; }

const char* GString::GetText() const {
  if (mTextId) return GGetText(mTextId);
  return mText;
}

int32_t GString::GetLength() const {
  if (mText) return mLength;
  if (mTextId) return GGetTextLength(mTextId);
  return 0;
}

char GString::GetAt(int32_t position) const {
  const char* chars = GetText();
  if (!chars || position < 0 || position >= GetLength()) return 0;
  return chars[position];
}

bool operator==(const GString& a, const GString& b) {
  const int32_t length = a.GetLength();
  if (length != b.GetLength()) return false;
  const char* ca = a.GetText();
  const char* cb = b.GetText();
  // Lengths are equal here, so an emptied string and one holding "" compare equal although one has
  // no characters to point at. EqualsText does tell them apart.
  if (!ca || !cb) return true;
  return std::memcmp(ca, cb, static_cast<size_t>(length)) == 0;
}

bool GString::EqualsText(const char* text) const {
  const char* chars = GetText();
  if (!chars) return text == nullptr;
  if (!text) return false;
  return std::strcmp(chars, text) == 0;
}

bool GString::EqualsNoCase(const GString& other) const {
  if (GetLength() != other.GetLength()) return false;
  const char* a = GetText();
  const char* b = other.GetText();
  if (!a || !b) return true;
  return strcasecmp(a, b) == 0;
}

bool GString::EqualsNoCaseText(const char* text) const {
  const char* chars = GetText();
  if (!chars) return text == nullptr;
  if (!text) return false;
  return strcasecmp(chars, text) == 0;
}

// Makes mText writable and returns true only if it is. An own block is kept as it is; an id is
// replaced by a copy of its text, and an id without text empties the string.
bool GString::MakeOwn() {
  if (mTextId == 0) return mText != nullptr;
  const char* chars = GGetText(mTextId);
  if (!chars) {
    Empty();
    return false;
  }
  return SetOwn(chars, ClampToInt32(static_cast<long long>(std::strlen(chars))));
}

GString& GString::operator+=(const GString& other) {
  const char* oc = other.GetText();
  if (!oc) return *this;
  const int32_t ol = other.GetLength();
  const char* mc = GetText();
  const int32_t ml = mc ? GetLength() : 0;
  char* block = NewBlock(ml + ol);
  if (!block) {
    // Running out of memory empties the string here, whereas Append leaves it as it was.
    Empty();
    return *this;
  }
  if (ml) std::memcpy(block, mc, static_cast<size_t>(ml));
  std::memcpy(block + ml, oc, static_cast<size_t>(ol));
  block[ml + ol] = 0;
  // Freed only after both copies, because other may be this same string, as in s += s.
  FreeOwn();
  mTextId = 0;
  mText = block;
  mLength = ml + ol;
  return *this;
}

GString& GString::Append(const char* text) {
  // Appending nothing returns early, so a string with an id keeps the id.
  if (!text || !*text) return *this;
  const int32_t tl = ClampToInt32(static_cast<long long>(std::strlen(text)));
  const char* mc = GetText();
  const int32_t ml = mc ? GetLength() : 0;
  char* block = NewBlock(ml + tl);
  if (!block) return *this;
  if (ml) std::memcpy(block, mc, static_cast<size_t>(ml));
  std::memcpy(block + ml, text, static_cast<size_t>(tl));
  block[ml + tl] = 0;
  // As in operator+=, the old block goes last, since text may point into it.
  FreeOwn();
  mTextId = 0;
  mText = block;
  mLength = ml + tl;
  return *this;
}

GString& GString::AppendChar(char c) {
  if (c == 0) return *this;
  const char text[2] = {c, 0};
  return Append(text);
}

GString operator+(const GString& a, const GString& b) {
  GString r(a);
  r += b;
  return r;
}

GString operator+(const GString& a, const char* b) {
  GString r(a);
  r.Append(b);
  return r;
}

GString operator+(const char* a, const GString& b) {
  GString r;
  r.Assign(a);
  r += b;
  return r;
}

void GString::SetAt(int32_t position, char c) {
  // A zero character is refused, because it would end the text early for everything that looks for
  // the terminator.
  if (c == 0 || !GetText() || position < 0 || position >= GetLength()) return;
  // The position is checked again because the own copy takes its length from strlen, which need
  // not match the length the table reported.
  if (!MakeOwn() || position >= mLength) return;
  mText[position] = c;
}

void GString::InsertChar(int32_t position, char c) {
  const int32_t length = GetLength();
  // A position equal to the length is allowed and appends. In an empty string only position 0
  // passes, and neither copy below runs, so the null chars pointer is not read.
  if (c == 0 || position < 0 || position > length) return;
  const char* chars = GetText();
  char* block = NewBlock(length + 1);
  if (!block) return;
  if (position) std::memcpy(block, chars, static_cast<size_t>(position));
  block[position] = c;
  // Inserting at 1 into "abc" copies "a", sets the new character at 1 and moves "bc" to 2.
  if (length - position) std::memcpy(block + position + 1, chars + position, static_cast<size_t>(length - position));
  block[length + 1] = 0;
  Attach(block, length + 1);
}

// Mid limits both halves, so a negative position inserts at the front and one past the end
// appends. The result is built apart from this string, so other may be this string itself.
void GString::Insert(int32_t position, const GString& other) {
  GString left, right;
  Mid(0, position, left);
  Mid(position, GetLength(), right);
  GString result = left + other;
  result += right;
  *this = result;
}

void GString::DeleteAt(int32_t position) {
  const int32_t length = GetLength();
  const char* chars = GetText();
  if (!chars || position < 0 || position >= length) return;
  char* block = NewBlock(length - 1);
  if (!block) return;
  std::memcpy(block, chars, static_cast<size_t>(position));
  // Deleting at 1 from "abc" copies "a", then the one character behind the gap. Deleting the only
  // character leaves "", not null.
  std::memcpy(block + position, chars + position + 1, static_cast<size_t>(length - position - 1));
  block[length - 1] = 0;
  Attach(block, length - 1);
}

GString& GString::Mid(int32_t position, int32_t count, GString& out) const {
  const char* chars = GetText();
  const int32_t length = GetLength();
  if (!chars || position >= length || count <= 0) {
    out.Empty();
    return out;
  }
  // A negative start moves to 0 without shortening the count: Mid(-2, 3) gives the first three
  // characters.
  if (position < 0) position = 0;
  // Comparing with what is left avoids adding position and count, which could overflow for a large
  // count.
  count = std::min(count, length - position);
  // The piece is complete before out changes, so out may be this string.
  GString piece;
  if (!piece.SetOwn(chars + position, count)) piece.Empty();
  out = piece;
  return out;
}

void GString::Reverse() {
  if (!MakeOwn()) return;
  std::reverse(mText, mText + mLength);
}

void GString::MakeUpper() {
  if (!MakeOwn()) return;
  // The cast matters: toupper is undefined for negative values, which a plain char above 127 can
  // have.
  for (int32_t i = 0; i < mLength; ++i) mText[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mText[i])));
}

void GString::MakeLower() {
  if (!MakeOwn()) return;
  for (int32_t i = 0; i < mLength; ++i) mText[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(mText[i])));
}

GString GString::ToUpperCopy() const {
  // Only the copy is turned into own characters; this string keeps its text id.
  GString r(*this);
  r.MakeUpper();
  return r;
}

GString GString::ToLowerCopy() const {
  GString r(*this);
  r.MakeLower();
  return r;
}

// Cuts the string down to a range that the trim methods have already limited to its length.
void GString::KeepOnly(int32_t from, int32_t count) {
  // When nothing is trimmed the string is not touched, so a text id survives.
  if (from == 0 && count == GetLength()) return;
  GString piece;
  if (count > 0) {
    if (!piece.SetOwn(GetText() + from, count)) return;
  } else if (!piece.SetOwn("", 0)) {
    return;
  }
  *this = piece;
}

namespace {
template <typename Test>
int32_t LeadingRun(const char* chars, int32_t length, Test test) {
  int32_t n = 0;
  while (n < length && test(chars[n])) ++n;
  return n;
}
// Counts matching characters from the end backwards; a string of nothing else gives its whole
// length.
template <typename Test>
int32_t TrailingRun(const char* chars, int32_t length, Test test) {
  int32_t n = 0;
  while (n < length && test(chars[length - 1 - n])) ++n;
  return n;
}
}  // namespace

void GString::TrimLeft() { TrimLeftChar(' '); }
void GString::TrimRight() { TrimRightChar(' '); }

void GString::TrimLeftSet(const char* set) {
  const char* chars = GetText();
  if (!set || !chars) return;
  const int32_t length = GetLength();
  // strchr also finds the terminator of the set, so a zero character has to be excluded or it
  // would always match.
  const int32_t n = LeadingRun(chars, length, [set](char c) { return c != 0 && std::strchr(set, c); });
  KeepOnly(n, length - n);
}

void GString::TrimRightSet(const char* set) {
  const char* chars = GetText();
  if (!set || !chars) return;
  const int32_t length = GetLength();
  const int32_t n = TrailingRun(chars, length, [set](char c) { return c != 0 && std::strchr(set, c); });
  KeepOnly(0, length - n);
}

void GString::TrimLeftChar(char c) {
  const char* chars = GetText();
  if (c == 0 || !chars) return;
  const int32_t length = GetLength();
  const int32_t n = LeadingRun(chars, length, [c](char x) { return x == c; });
  // For "  ab" the run is 2, and the 2 characters from position 2 stay.
  KeepOnly(n, length - n);
}

void GString::TrimRightChar(char c) {
  const char* chars = GetText();
  if (c == 0 || !chars) return;
  const int32_t length = GetLength();
  const int32_t n = TrailingRun(chars, length, [c](char x) { return x == c; });
  KeepOnly(0, length - n);
}

int32_t GString::Find(const char* text) const {
  const char* chars = GetText();
  if (!text || !chars) return -1;
  const char* hit = std::strstr(chars, text);
  return hit ? static_cast<int32_t>(hit - chars) : -1;
}

int32_t GString::FindNoCase(const char* text) const {
  if (!text || !GetText()) return -1;
  GString upperText(text);
  upperText.MakeUpper();
  // Upper-casing replaces byte for byte, so the position found in the copy is valid in this string
  // as well.
  return ToUpperCopy().Find(upperText.GetText());
}

int32_t GString::FindChar(char c) const {
  const char* chars = GetText();
  if (!chars) return -1;
  const int32_t length = GetLength();
  // Searching for zero gives the terminator's position, as strchr would.
  if (c == 0) return length;
  const void* hit = std::memchr(chars, c, static_cast<size_t>(length));
  return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - chars) : -1;
}

int32_t GString::ReverseFindChar(char c) const {
  const char* chars = GetText();
  if (!chars) return -1;
  const int32_t length = GetLength();
  if (c == 0) return length;
  for (int32_t i = length - 1; i >= 0; --i)
    if (chars[i] == c) return i;
  return -1;
}

int32_t GString::ToInt() const {
  const char* chars = GetText();
  // Parsing stops at the first character that is not part of a number, and text without one gives
  // 0. "3000000000" gives 2147483647.
  return chars ? ClampToInt32(std::strtoll(chars, nullptr, 10)) : 0;
}

int32_t GString::ToLong() const { return ToInt(); }

// Shares the parsing and limits of ToInt; "-1" turns into 4294967295.
uint32_t GString::ToULong() const { return static_cast<uint32_t>(ToInt()); }

double GString::ToFloat() const {
  const char* chars = GetText();
  return chars ? std::atof(chars) : 0.0;
}

int32_t GString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t n = FormatV(format, args);
  va_end(args);
  return n;
}

int32_t GString::FormatV(const char* format, va_list args) {
  if (!format) {
    Empty();
    return 0;
  }
  va_list measureArgs;
  // Reading arguments uses up a va_list, so the measuring and the printing each get a copy of
  // their own.
  va_copy(measureArgs, args);
  const int32_t measure = MeasureFormat(format, measureArgs);
  va_end(measureArgs);
  // A format that prints nothing also ends here and leaves the string empty, with no block.
  // INT32_MAX means the text would be too long.
  if (measure <= 0 || measure == INT32_MAX) {
    Empty();
    return 0;
  }
  char* block = NewBlock(measure, kMemHigh);
  if (!block) {
    Empty();
    return 0;
  }
  va_list formatArgs;
  va_copy(formatArgs, args);
  int n = std::vsnprintf(block, static_cast<size_t>(measure) + 1, format, formatArgs);
  va_end(formatArgs);
  // Negative means that vsnprintf failed; the block is not attached yet and has to be freed here.
  if (n <= 0) {
    GObject::Free(block);
    Empty();
    return 0;
  }
  // Only a conversion the measure does not know can outgrow it; the text is then cut, never overrun.
  if (n > measure) n = measure;
  // The old text is released only now, so the arguments may include this string's own characters.
  Attach(block, n);
  return n;
}

// Gives an upper bound for the printed length, not the exact one. For "%5d|%s" with "ab" it counts
// 32 for the number, 1 for the bar and 2 for the string, 35 in all. Each conversion must take its
// argument with the type the caller passed, or every later one is misread.
int32_t GString::MeasureFormat(const char* format, va_list args) {
  if (!format) return 0;
  long long total = 0;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      ++total;
      ++p;
      continue;
    }
    ++p;
    if (*p == '%') {
      ++total;
      ++p;
      continue;
    }
    long long width = 0;
    bool widthGiven = false;
    bool signFlag = false;
    // The test of *p is needed because strchr would also match the terminator and run past the end
    // of the format.
    while (*p && std::strchr("-+0 #*", *p)) {
      // Room for a prefix such as "0x".
      if (*p == '#') total += 2;
      if (*p == '+' || *p == ' ') signFlag = true;
      if (*p == '*') {
        // A negative width is a left-justified one of the same size.
        const long long w = va_arg(args, int);
        width = w < 0 ? -w : w;
        widthGiven = true;
      }
      ++p;
    }
    // Without digits atoi gives 0, which stands for no width.
    if (!widthGiven) width = std::atoi(p);
    while (*p >= '0' && *p <= '9') ++p;
    long long precision = 0;
    bool precisionGiven = false;
    if (*p == '.') {
      ++p;
      precisionGiven = true;
      if (*p == '*') {
        // Read after a '*' width and before the value, the order in which printf takes them.
        const int pr = va_arg(args, int);
        ++p;
        if (pr < 0) precisionGiven = false;  // a negative precision counts as none
        else precision = pr;
      } else {
        precision = std::atoi(p);
        while (*p >= '0' && *p <= '9') ++p;
      }
    }
    bool wide64 = false, narrow = false, wideChars = false, longDouble = false;
    for (;;) {
      if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        wide64 = true;
        p += 3;
      } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        p += 3;
      } else if (*p == 'h') {
        narrow = true;
        ++p;
      } else if (*p == 'l') {
        // Which meaning of 'l' applies is known only at the conversion letter, so both are noted:
        // wide characters for "%ls", 64 bits for "%ld".
        wideChars = true;
        if (p[1] == 'l') ++p;
        wide64 = true;  // long is 64 bits here
        ++p;
      } else if (*p == 'q' || *p == 'j' || *p == 'z' || *p == 't') {
        wide64 = true;
        ++p;
      } else if (*p == 'L') {
        longDouble = true;
        ++p;
      } else if (*p == 'F' || *p == 'N') {
        ++p;
      } else {
        break;
      }
    }
    const char conversion = *p;
    // The format ends inside a conversion, so there is no argument to take.
    if (!conversion) break;
    ++p;
    switch (conversion) {
      case 'c':
      case 'C': {
        (void)va_arg(args, int);
        total += std::max<long long>(2, width);
        break;
      }
      case 's':
      case 'S': {
        const bool wide = (conversion == 'S' && !narrow) || (conversion == 's' && wideChars);
        const void* text = va_arg(args, const void*);
        // A null string is commonly printed as "(null)", which has 6 characters.
        long long item = 6;
        if (text) {
          // A wide character may take several bytes in the multibyte output.
          item = wide ? static_cast<long long>(std::wcslen(static_cast<const wchar_t*>(text))) * static_cast<long long>(MB_CUR_MAX)
                      : static_cast<long long>(std::strlen(static_cast<const char*>(text)));
        }
        item = std::max<long long>(item, 1);
        // A precision cuts the string: "%.3s" with "hello" counts 3.
        if (precisionGiven && item >= precision) item = precision;
        total += std::max(item, width);
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        // 32 covers any 64-bit value, which needs at most 22 digits even in octal; a large width
        // or precision raises it, so "%50.10d" counts 61.
        if (wide64) (void)va_arg(args, long long);
        else (void)va_arg(args, int);
        // One more than width + precision: the sign or octal's leading zero.
        total += std::max<long long>(32, width + precision + 1);
        break;
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // A long double is passed differently from a double, so the modifier decides which one is
        // read.
        if (longDouble) (void)va_arg(args, long double);
        else (void)va_arg(args, double);
        // Sign, leading digit, point and exponent come on top of the precision's digits.
        total += std::max<long long>(128, width + precision + 16);
        break;
      // The length depends on the value, as 1e300 has 301 digits before the point, so the number
      // is formatted with no buffer just to count it. The 6 added to the precision covers the
      // default of six decimals.
      case 'f': {
        const int w = static_cast<int>(std::min<long long>(width, INT32_MAX));
        const int pr = static_cast<int>(std::min<long long>(precision + 6, INT32_MAX));
        int n;
        if (longDouble) n = std::snprintf(nullptr, 0, "%*.*Lf", w, pr, va_arg(args, long double));
        else n = std::snprintf(nullptr, 0, "%*.*f", w, pr, va_arg(args, double));
        total += n > 0 ? n : std::max<long long>(width, precision) + 318;
        // The sign that '+' or ' ' adds to a positive value is not in the measured text.
        if (signFlag) ++total;
        break;
      }
      case 'p':
        (void)va_arg(args, void*);
        // The "0x" prefix and a sign come on top of the precision's digits.
        total += std::max<long long>(32, width + precision + 3);
        break;
      // Prints nothing, but its pointer still has to be taken from the list.
      case 'n':
        (void)va_arg(args, void*);
        break;
      default:
        break;
    }
    // Stops as soon as the bound leaves the 32-bit range; FormatV takes INT32_MAX as a refusal.
    if (total > INT32_MAX) return INT32_MAX;
  }
  return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}
