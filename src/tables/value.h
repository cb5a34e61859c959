// Typed values: one value of one of the ten field types of a table record, with its conversions,
// comparisons and file form. Every field, index key and filter bound of the library is one.
// Numbers are held in their own width, little-endian; texts without a terminating zero. A value
// keeps up to 32 bytes inline and larger contents in a heap buffer it owns. Conversions and
// comparisons that can't be carried out throw DBF_Except (code eDBFE_Unknown, no place) with one
// of the texts "Incompatible Types", "Signed/Unsigned mismatch", "Incompatible sign" and
// "Value overflow"; storage and file operations return false.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Stored as a 32-bit code in memory and as one byte in files.
enum DBF_FieldType : int32_t {
  DBF_FT_NULL = 0,
  DBF_FT_BYTE = 1,
  DBF_FT_UBYTE = 2,
  DBF_FT_SHORT = 3,
  DBF_FT_USHORT = 4,
  DBF_FT_LONG = 5,
  DBF_FT_ULONG = 6,
  DBF_FT_FLOAT = 7,
  DBF_FT_DOUBLE = 8,
  DBF_FT_TEXT = 9,
  DBF_FT_BINARY = 10,
};

struct DBF_FieldTypeInfo {
  int32_t code;
  const char* name;
  uint16_t size;    // 0 for the types whose length each value carries
  uint8_t sized;    // caller-sized: the length comes from whoever makes the value, and files carry it
  uint8_t numeric;
  int32_t isSigned;
};

// One row per type, integers first, then TEXT and BINARY, then FLOAT and DOUBLE; then the end row
// {0, "DBF_FT_NULL"}. Lookups walk the rows in this order and find nothing for 0 or unknown codes.
extern const DBF_FieldTypeInfo gFieldTypeInfo[11];

const DBF_FieldTypeInfo* FieldTypeRow(int32_t type);
bool FieldTypeIsSized(int32_t type);
uint16_t FieldTypeSize(int32_t type);
const char* FieldTypeName(int32_t type);  // null for a code without a row
bool FieldTypeIsNumeric(int32_t type);
bool FieldTypeIsSigned(int32_t type);

// The file form of a value, in memory: the type byte; for caller-sized types (FLOAT, DOUBLE, TEXT,
// BINARY) the length as 16 bits little-endian; then the bytes. A NULL value is its type byte alone.
// The stream reader and writer below and the index file go through these, so the form has one
// reader and one writer.
//
// Parses the head at `p` (n bytes there): its size (1 or 3), with the type and the length of the
// bytes that follow; 0 when the head is cut short or its type code has no row.
size_t DBF_ParseFormHead(const uint8_t* p, size_t n, DBF_FieldType& type, size_t& length);
// Bytes of the form of a value of `type` holding `length` bytes (numbers: their type's size).
size_t DBF_FormSize(DBF_FieldType type, size_t length);
// Writes the head of that form at `out` and returns its size; the bytes go behind it.
size_t DBF_PutFormHead(uint8_t* out, DBF_FieldType type, size_t length);

class DBF_Value {
 public:
  static constexpr size_t kInline = 32;
  static constexpr size_t kMaxLength = 65535;

  DBF_Value() = default;
  explicit DBF_Value(uint32_t number);           // ULONG
  explicit DBF_Value(int32_t number);            // LONG
  explicit DBF_Value(double number);             // DOUBLE
  explicit DBF_Value(const char* text);          // TEXT; null gives an empty text
  DBF_Value(const void* bytes, size_t count);    // BINARY; NULL when count is above 65535
  // A value of the type without data: caller-sized types take the length, the others their size;
  // NULL when the length is above 65535. The bytes are zero.
  DBF_Value(DBF_FieldType type, size_t length);
  DBF_Value(const DBF_Value& other);
  DBF_Value& operator=(const DBF_Value& other);
  virtual ~DBF_Value();

  // Frees a heap buffer and makes the value an empty NULL.
  virtual void Clear();
  bool IsNumeric() const { return type_ >= DBF_FT_BYTE && type_ <= DBF_FT_DOUBLE; }
  bool IsSigned() const;

  // The file form: the type byte; for caller-sized types (FLOAT, DOUBLE, TEXT, BINARY) the length
  // as 16 bits little-endian; then the bytes. A NULL value is its type byte alone. Read fails on a
  // short stream or a type code without a row, and leaves the value empty then.
  virtual bool Read(std::FILE* stream);
  virtual bool Write(std::FILE* stream) const;

  // Drops the heap buffer without freeing it, for a caller that has taken it over; the length
  // becomes 0.
  bool Detach();
  // Frees the heap buffer, then Detach.
  bool Release();
  // Takes over a buffer made with new uint8_t[length]: capacity and length become `length`.
  // Above 65535 bytes it is refused and stays the caller's. A buffer held before is freed.
  bool Adopt(uint8_t* buffer, size_t length);

  const uint8_t* Data() const { return onHeap_ ? heap_ : inline_; }
  uint8_t* Data() { return onHeap_ ? heap_ : inline_; }
  bool IsOnHeap() const { return onHeap_ != 0; }
  uint16_t Capacity() const { return capacity_; }
  uint16_t Length() const { return length_; }
  DBF_FieldType Type() const { return type_; }

  // Three-way compares: -1, 0 or 1, in the order of the relations below (CompareText against a
  // zero-terminated text, CompareBytes against a byte string).
  int CompareBytes(const void* bytes, size_t count) const;
  int CompareText(const char* text) const;
  int CompareDouble(double number) const;
  int CompareLong(int32_t number) const;
  int CompareULong(uint32_t number) const;
  // 0 when Equal, -1 when Less, else 1.
  int Compare(const DBF_Value& other) const;

  // TEXT and BINARY only; false above 65535 bytes. A heap buffer that is large enough is reused.
  bool SetBytes(const void* bytes, size_t count);
  bool SetText(const char* text);
  // Numeric types only; each keeps the value's type and converts. SetLong refuses a negative
  // number for an unsigned type ("Incompatible sign") and one above an 8- or 16-bit type's range
  // ("Value overflow"), and cuts one below it. SetULong cuts to the type's width. SetDouble
  // truncates toward zero and refuses NaN and doubles outside an integer type's range
  // ("Incompatible Types"). The getters refuse what the asked type can't hold.
  bool SetDouble(double number);
  bool SetLong(int32_t number);
  bool SetULong(uint32_t number);
  bool GetDouble(double& out) const;
  bool GetLong(int32_t& out) const;
  bool GetULong(uint32_t& out) const;

  // Takes the other's type, length and data into storage of its own.
  void Assign(const DBF_Value& other);

  // Numbers compare by their integer parts (FLOAT and DOUBLE truncated), signed against unsigned
  // with a negative one the lower; texts and binaries by their bytes, a shorter one first where it
  // begins the other. A numeric value against one that is not throws.
  bool Equal(const DBF_Value& other) const;
  bool NotEqual(const DBF_Value& other) const;
  bool Less(const DBF_Value& other) const;
  bool Greater(const DBF_Value& other) const;
  bool LessEq(const DBF_Value& other) const;
  bool GreaterEq(const DBF_Value& other) const;

  // Make the value one of the named type, of that type's size, holding the argument: what filters
  // load a record's field with.
  void AsByte(int8_t number);
  void AsUByte(uint8_t number);
  void AsShort(int16_t number);
  void AsUShort(uint16_t number);
  void AsLong(int32_t number);
  void AsULong(uint32_t number);
  void AsFloat(float number);
  void AsDouble(double number);
  void AsText(const char* text);

 protected:
  void SetType(DBF_FieldType type) { type_ = type; }

 private:
  void Become(DBF_FieldType type, uint16_t length);
  size_t Room() const { return onHeap_ ? capacity_ : kInline; }
  uint64_t LoadRaw(size_t width) const;
  void StoreRaw(uint64_t bits, size_t width);
  // -1, 0 or 1 for two numeric values.
  int CompareNumbers(const DBF_Value& other) const;
  // What the orderings test: the numbers' order, or the bytes' then the lengths'.
  int Ordering(const DBF_Value& other) const;

  DBF_FieldType type_ = DBF_FT_NULL;
  uint16_t capacity_ = 0;
  uint16_t length_ = 0;
  uint8_t onHeap_ = 0;
  uint8_t inline_[kInline] = {};
  uint8_t* heap_ = nullptr;
};
