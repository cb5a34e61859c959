/*
 * Scans text in place, without copying or indexing it. Risk_ReadInt walks a cursor forward from
 * number to number, while the table functions find each cell by counting line feeds and commas
 * from the start of the text. FindSpan does that for both Risk_GetCell and Risk_FindCell, so every
 * lookup costs a fresh scan.
 */
#include "race/risk.h"

#include <climits>
#include <cstring>

#include "shell/krv.h"

namespace {

// Where cell (row, column) starts and how long it is; false when it does not exist.
bool FindSpan(const char* text, size_t length, int32_t row, int32_t column, size_t* start, size_t* size) {
  // An empty cell still exists and gives size 0: in "a,b\nc,,d" cell (1,1) starts at 6 with length
  // 0. A row with too few commas fails instead of running on into the next line.
  if (!text || row < 0 || column < 0) return false;
  size_t i = 0;
  for (int32_t r = 0; r < row; ++r) {
    while (i < length && text[i] != '\n') ++i;
    if (i >= length) return false;
    ++i;
  }
  for (int32_t c = 0; c < column; ++c) {
    while (i < length && text[i] != ',' && text[i] != '\n' && text[i] != '\r') ++i;
    if (i >= length || text[i] != ',') return false;
    ++i;
  }
  size_t e = i;
  while (e < length && text[e] != ',' && text[e] != '\n' && text[e] != '\r') ++e;
  *start = i;
  *size = e - i;
  return true;
}

}  // namespace

bool Risk_IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+'; }

int32_t Risk_ReadInt(const char** cursor, const char* end) {
  Krv_CheckLoadAbort();
  if (!cursor || !*cursor || !end) return 0;
  const char* p = *cursor;
  while (p < end && !Risk_IsNumberChar(*p)) {
    if (*p == '/') {
      ++p;
      if (p < end) ++p;  // the character after the slash is passed over
      while (p < end && *p != '/') ++p;
    }
    if (p < end) ++p;
  }
  char run[256];
  size_t kept = 0;
  // The whole run is consumed even where parsing stops early: "12-5" gives 12 and leaves the
  // cursor behind the 5.
  while (p < end && Risk_IsNumberChar(*p)) {
    if (kept < sizeof run - 1) run[kept++] = *p;
    ++p;
  }
  *cursor = p;
  // An optional sign, then the digits up to the first character that is none; past the 32-bit
  // range the value stops at its end.
  size_t i = 0;
  bool negative = false;
  if (i < kept && (run[i] == '-' || run[i] == '+')) negative = run[i++] == '-';
  long long value = 0;
  for (; i < kept && run[i] >= '0' && run[i] <= '9'; ++i) {
    value = value * 10 + (run[i] - '0');
    // Holding the value at 2147483648 keeps long digit runs from overflowing and still lets a
    // minus sign reach the lowest 32-bit value; the positive case is cut by one further down.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int32_t>(value);
}

void Risk_TableSize(const char* text, size_t length, int32_t* rows, int32_t* columns) {
  int32_t r = 0, c = 0;
  if (text && length > 0) {
    r = c = 1;
    size_t i = 0;
    for (; i < length && text[i] != '\n' && text[i] != '\r'; ++i) c += text[i] == ',';
    for (i = 0; i < length; ++i) r += text[i] == '\n';
  }
  if (rows) *rows = r;
  if (columns) *columns = c;
}

bool Risk_GetCell(const char* text, size_t length, int32_t row, int32_t column, char* out, size_t size) {
  // Cleared first, so a failed lookup leaves an empty string.
  if (out && size > 0) out[0] = 0;
  size_t start = 0, n = 0;
  if (!out || size == 0 || !FindSpan(text, length, row, column, &start, &n) || n == 0) return false;
  if (n > size - 1) n = size - 1;
  std::memcpy(out, text + start, n);
  out[n] = 0;
  return true;
}

bool Risk_FindCell(const char* text, size_t length, const char* name, int32_t* row, int32_t* column) {
  if (!name) return false;
  int32_t rows = 0, columns = 0;
  // The column count comes from the first line, so cells beyond its width in longer rows are not
  // searched.
  Risk_TableSize(text, length, &rows, &columns);
  const size_t wanted = std::strlen(name);
  if (wanted == 0) return false;  // an empty cell is never found
  for (int32_t c = 0; c < columns; ++c) {
    for (int32_t r = 0; r < rows; ++r) {
      size_t start = 0, n = 0;
      if (!FindSpan(text, length, r, c, &start, &n) || n != wanted) continue;
      if (std::memcmp(text + start, name, n) != 0) continue;
      if (row) *row = r;
      if (column) *column = c;
      return true;
    }
  }
  return false;
}
