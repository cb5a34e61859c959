// The toolkit's string: no text, its own characters, or a text id read through the installed
// text provider on every access (so it follows the selected language).
#pragma once
#include <cstdarg>
#include <cstdint>

#include "gui/gobject.h"

// One row of a flag or enumeration table; a row with a null name ends the table.
struct GValueName {
  const char* mName;
  int32_t mTextId;
  uint32_t mValue;
};

class GString : public GObject {
 public:
  GString() = default;
  GString(const char* text);  // NOLINT: strings convert from C text throughout the toolkit
  GString(const GString& other);
  GString& operator=(const GString& other);
  GString& operator=(const char* text);
  ~GString() override;

  GString& Assign(const char* text);
  // Takes ownership of a toolkit-pool block holding length characters and a terminator.
  void Attach(char* block, int32_t length);
  int SetTextId(int32_t id);
  int SetTextKey(const char* text);
  const char* GetTextKey() const;
  int32_t GetTextId() const { return mTextId; }
  // Back to no text.
  void Empty();

  const char* GetText() const;
  int32_t GetLength() const;
  bool IsEmpty() const { return GetText() == nullptr; }
  char GetAt(int32_t position) const;

  bool EqualsText(const char* text) const;
  bool EqualsNoCase(const GString& other) const;
  bool EqualsNoCaseText(const char* text) const;

  GString& operator+=(const GString& other);
  GString& Append(const char* text);
  GString& AppendChar(char c);

  void SetAt(int32_t position, char c);
  void InsertChar(int32_t position, char c);
  void Insert(int32_t position, const GString& other);
  void DeleteAt(int32_t position);
  GString& Mid(int32_t position, int32_t count, GString& out) const;
  void Reverse();
  void MakeUpper();
  void MakeLower();
  GString ToUpperCopy() const;
  GString ToLowerCopy() const;
  void TrimLeft();
  void TrimRight();
  void TrimLeftSet(const char* set);
  void TrimRightSet(const char* set);
  void TrimLeftChar(char c);
  void TrimRightChar(char c);

  int32_t Find(const char* text) const;
  int32_t FindNoCase(const char* text) const;
  int32_t FindChar(char c) const;
  int32_t ReverseFindChar(char c) const;
  int32_t ToInt() const;
  int32_t ToLong() const;
  uint32_t ToULong() const;
  double ToFloat() const;

  int32_t Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int32_t FormatV(const char* format, va_list args);
  // The most characters the format can produce with these arguments; never less than what
  // vsnprintf writes for the conversions c C s S d i u x X o e g G f p n.
  static int32_t MeasureFormat(const char* format, va_list args);

  // Flag masks and enumeration values as the names of their table rows, joined by '|'.
  static GString FlagsToText(const GValueName* table, uint32_t mask);
  static GString EnumToText(const GValueName* table, uint32_t value);
  static uint32_t TextToFlags(const GValueName* table, const GString& text);
  static uint32_t TextToEnum(const GValueName* table, const GString& text);

 private:
  // Turns a text-id string into own characters; false when that cannot be done.
  bool MakeOwn();
  // Replaces the own characters by a copy of length bytes of text; false on allocation failure.
  bool SetOwn(const char* text, int32_t length);
  void FreeOwn();
  void KeepOnly(int32_t from, int32_t count);

  char* mText = nullptr;
  int32_t mTextId = 0;
  int32_t mLength = 0;
};

// The shared string without text.
const GString& GNullString();

bool operator==(const GString& a, const GString& b);
inline bool operator!=(const GString& a, const GString& b) { return !(a == b); }
GString operator+(const GString& a, const GString& b);
GString operator+(const GString& a, const char* b);
GString operator+(const char* a, const GString& b);
