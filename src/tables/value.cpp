/*
 * Holds one typed value, a number, a text or a run of bytes, and converts, compares, reads and
 * writes it. The bytes sit in a small inline array or in an owned heap buffer, and numbers are
 * kept in them in little-endian order. Constructors and the As... methods first fix the type and
 * then call a setter, because the setters convert to the type already there and refuse one of the
 * wrong kind. Comparisons treat two numbers by value and other kinds by bytes. Type and range
 * conflicts are thrown through Raise, while excessive lengths and stream failures show as false or
 * as an unchanged or empty value.
 */
#include "tables/value.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "tables/except.h"
#include "tables/le.h"

// The numbers in a row are the width, then whether a length is stored with the value, whether it
// is numeric and whether it is signed. FLOAT and DOUBLE have the length mark too, so in a file a
// double takes 3 + 8 bytes where a LONG takes 1 + 4. Changing a mark changes the file form. The
// DBF_FT_NULL row ends the table and must stay last.
const DBF_FieldTypeInfo gFieldTypeInfo[11] = {
    {DBF_FT_BYTE, "DBF_FT_BYTE", 1, 0, 1, 1},
    {DBF_FT_UBYTE, "DBF_FT_UBYTE", 1, 0, 1, 0},
    {DBF_FT_SHORT, "DBF_FT_SHORT", 2, 0, 1, 1},
    {DBF_FT_USHORT, "DBF_FT_USHORT", 2, 0, 1, 0},
    {DBF_FT_LONG, "DBF_FT_LONG", 4, 0, 1, 1},
    {DBF_FT_ULONG, "DBF_FT_ULONG", 4, 0, 1, 0},
    {DBF_FT_TEXT, "DBF_FT_TEXT", 0, 1, 0, 0},
    {DBF_FT_BINARY, "DBF_FT_BINARY", 0, 1, 0, 0},
    {DBF_FT_FLOAT, "DBF_FT_FLOAT", 4, 1, 1, 1},
    {DBF_FT_DOUBLE, "DBF_FT_DOUBLE", 8, 1, 1, 1},
    {DBF_FT_NULL, "DBF_FT_NULL", 0, 0, 0, 0},
};

// The search stops at the DBF_FT_NULL row without returning it, so that type gets nullptr like an
// unknown code. Callers for which a null value is valid test for it separately.
const DBF_FieldTypeInfo* FieldTypeRow(int32_t type) {
  for (const DBF_FieldTypeInfo* row = gFieldTypeInfo; row->code != DBF_FT_NULL; ++row)
    if (row->code == type) return row;
  return nullptr;
}

bool FieldTypeIsSized(int32_t type) {
  const DBF_FieldTypeInfo* row = FieldTypeRow(type);
  return row && row->sized;
}

// 0 stands for an unknown type as well as for TEXT and BINARY, whose width is not fixed.
uint16_t FieldTypeSize(int32_t type) {
  const DBF_FieldTypeInfo* row = FieldTypeRow(type);
  return row ? row->size : 0;
}

const char* FieldTypeName(int32_t type) {
  const DBF_FieldTypeInfo* row = FieldTypeRow(type);
  return row ? row->name : nullptr;
}

bool FieldTypeIsNumeric(int32_t type) {
  const DBF_FieldTypeInfo* row = FieldTypeRow(type);
  return row && row->numeric;
}

bool FieldTypeIsSigned(int32_t type) {
  const DBF_FieldTypeInfo* row = FieldTypeRow(type);
  return row && row->isSigned;
}

namespace {

const char kIncompatibleTypes[] = "Incompatible Types";
const char kSignMismatch[] = "Signed/Unsigned mismatch";
const char kIncompatibleSign[] = "Incompatible sign";
const char kOverflow[] = "Value overflow";

// Being noreturn, it lets the switches below end in a Raise without a return after it. The error
// code is the same each time, so only the text tells the causes apart.
[[noreturn]] void Raise(const char* text) { DBF_Throw(eDBFE_Unknown, "", 0, text); }

bool IsUnsignedType(DBF_FieldType type) {
  return type == DBF_FT_UBYTE || type == DBF_FT_USHORT || type == DBF_FT_ULONG;
}

// Width of an integer type's storage; 0 for the others.
size_t IntegerWidth(DBF_FieldType type) {
  switch (type) {
    case DBF_FT_BYTE:
    case DBF_FT_UBYTE: return 1;
    case DBF_FT_SHORT:
    case DBF_FT_USHORT: return 2;
    case DBF_FT_LONG:
    case DBF_FT_ULONG: return 4;
    default: return 0;
  }
}

// The integer types' ranges: a double outside them has no integer to become.
struct Range {
  double low, high;
};
// The default serves DBF_FT_ULONG, so callers must deal with the floating types before they ask.
Range IntegerRange(DBF_FieldType type) {
  switch (type) {
    case DBF_FT_BYTE: return {-128.0, 127.0};
    case DBF_FT_UBYTE: return {0.0, 255.0};
    case DBF_FT_SHORT: return {-32768.0, 32767.0};
    case DBF_FT_USHORT: return {0.0, 65535.0};
    case DBF_FT_LONG: return {-2147483648.0, 2147483647.0};
    default: return {0.0, 4294967295.0};
  }
}

// Toward zero; a floating value whose integer part a 32-bit signed number can't hold (NaN too)
// is no number to compare or convert.
int32_t TruncateToLong(double d) {
  // The bounds lie one outside the integer range because the fraction is dropped: 2147483647.9
  // still becomes 2147483647. NaN fails both comparisons, and the negation turns that into a
  // raise.
  if (!(d > -2147483649.0 && d < 2147483648.0)) Raise(kIncompatibleTypes);
  return static_cast<int32_t>(d);
}

// memcmp promises only the sign of its result, so it is brought down to -1, 0 or 1 here.
int Sign(int r) { return (r > 0) - (r < 0); }
// Compares rather than subtracts: 2 - 3 in unsigned arithmetic would be a large positive number,
// and a signed difference could overflow.
template <typename T>
int Order(T a, T b) {
  return (a > b) - (a < b);
}

}  // namespace

// ---- construction and storage

DBF_Value::DBF_Value(uint32_t number) {
  // The type has to be set before the setter runs, since SetULong raises for a value that isn't
  // numeric.
  Become(DBF_FT_ULONG, 4);
  SetULong(number);
}

DBF_Value::DBF_Value(int32_t number) {
  Become(DBF_FT_LONG, 4);
  SetLong(number);
}

DBF_Value::DBF_Value(double number) {
  Become(DBF_FT_DOUBLE, 8);
  SetDouble(number);
}

DBF_Value::DBF_Value(const char* text) {
  Become(DBF_FT_TEXT, 0);
  SetText(text);
}

DBF_Value::DBF_Value(const void* bytes, size_t count) {
  // Too long a run leaves the value as DBF_FT_NULL, with no exception, so the caller has to look
  // at the type.
  if (count > kMaxLength) return;
  Become(DBF_FT_BINARY, 0);
  SetBytes(bytes, count);
}

DBF_Value::DBF_Value(DBF_FieldType type, size_t length) {
  if (length > kMaxLength) return;
  type_ = type;
  // The length argument counts only for types marked as sized; a LONG is 4 bytes long whatever was
  // passed.
  const size_t n = FieldTypeIsSized(type) ? length : FieldTypeSize(type);
  // The length promises that many bytes, so a value longer than the inline room gets them.
  if (n > kInline)
    Adopt(new uint8_t[n](), n);
  else
    length_ = static_cast<uint16_t>(n);
}

DBF_Value::DBF_Value(const DBF_Value& other) { Assign(other); }

DBF_Value& DBF_Value::operator=(const DBF_Value& other) {
  Assign(other);
  return *this;
}

DBF_Value::~DBF_Value() {
  if (onHeap_) delete[] heap_;
}

void DBF_Value::Clear() {
  if (onHeap_) delete[] heap_;
  heap_ = nullptr;
  type_ = DBF_FT_NULL;
  capacity_ = 0;
  length_ = 0;
  onHeap_ = 0;
  std::memset(inline_, 0, sizeof inline_);
}

// Drops the old contents along with the old type, so nothing that points into this value may be
// used afterwards.
void DBF_Value::Become(DBF_FieldType type, uint16_t length) {
  DBF_Value::Clear();
  type_ = type;
  length_ = length;
}

bool DBF_Value::IsSigned() const {
  return type_ == DBF_FT_BYTE || type_ == DBF_FT_SHORT || type_ == DBF_FT_LONG || type_ == DBF_FT_FLOAT ||
         type_ == DBF_FT_DOUBLE;
}

// Lets go of the buffer without freeing it, so whoever holds the pointer must delete it. The type
// stays.
bool DBF_Value::Detach() {
  heap_ = nullptr;
  capacity_ = 0;
  length_ = 0;
  onHeap_ = 0;
  return true;
}

// Detach with the buffer freed first. It also puts the value back on its inline storage, which
// Assign relies on.
bool DBF_Value::Release() {
  if (onHeap_) delete[] heap_;
  return Detach();
}

// Takes over a buffer that must come from new[], since it is freed with delete[]. The old buffer
// goes first, so the new one must not be the same. On false the buffer is not taken and still
// belongs to the caller.
bool DBF_Value::Adopt(uint8_t* buffer, size_t length) {
  if (onHeap_) Release();
  if (length > kMaxLength) return false;
  heap_ = buffer;
  capacity_ = length_ = static_cast<uint16_t>(length);
  onHeap_ = 1;
  return true;
}

void DBF_Value::Assign(const DBF_Value& other) {
  if (&other == this) return;
  const size_t n = other.length_;
  if (n > kInline) {
    // Allocated and filled before Release, so a failing new leaves this value as it was.
    auto* buffer = new uint8_t[n];
    std::memcpy(buffer, other.Data(), n);
    Release();
    Adopt(buffer, n);
  } else {
    // The zeroed copy fills the whole inline array, so no bytes of an earlier value remain behind
    // a shorter one.
    uint8_t copy[kInline] = {};
    if (n) std::memcpy(copy, other.Data(), n);
    Release();
    std::memcpy(inline_, copy, sizeof copy);
    length_ = static_cast<uint16_t>(n);
  }
  type_ = other.type_;
}

// Numbers go through these, bounded by the storage, since an adopted buffer may be shorter than
// the type's width.
uint64_t DBF_Value::LoadRaw(size_t width) const {
  // With a LONG in a 2-byte buffer only 2 bytes are read, as the low half of the number.
  return dbf::LoadLE(Data(), std::min(width, Room()));
}

void DBF_Value::StoreRaw(uint64_t bits, size_t width) {
  dbf::StoreLE(Data(), bits, std::min(width, Room()));
}

// Works on TEXT and BINARY only and keeps the type. A count of 0 empties the value, and the
// pointer may then be null.
bool DBF_Value::SetBytes(const void* bytes, size_t count) {
  if (count > kMaxLength) return false;
  if (type_ != DBF_FT_TEXT && type_ != DBF_FT_BINARY) return false;
  if (count && !bytes) return false;
  if (count > Room()) {
    // Copied before the old buffer goes, which may be where the bytes come from.
    auto* buffer = new uint8_t[count];
    std::memcpy(buffer, bytes, count);
    return Adopt(buffer, count);
  }
  // memmove, because the bytes may overlap this value's own storage. A buffer that is large enough
  // is kept, so a shorter text doesn't shrink it.
  if (count) std::memmove(Data(), bytes, count);
  length_ = static_cast<uint16_t>(count);
  return true;
}

// A null text empties the value. The closing zero is not stored: "abc" has length 3.
bool DBF_Value::SetText(const char* text) { return SetBytes(text, text ? std::strlen(text) : 0); }

// ---- numbers

bool DBF_Value::GetLong(int32_t& out) const {
  // Narrowing to the type's own width before widening restores the sign: a BYTE stored as 0xFF
  // gives -1, not 255.
  switch (type_) {
    case DBF_FT_BYTE: out = static_cast<int8_t>(LoadRaw(1)); return true;
    case DBF_FT_SHORT: out = static_cast<int16_t>(LoadRaw(2)); return true;
    case DBF_FT_LONG: out = static_cast<int32_t>(LoadRaw(4)); return true;
    case DBF_FT_FLOAT: out = TruncateToLong(std::bit_cast<float>(static_cast<uint32_t>(LoadRaw(4)))); return true;
    case DBF_FT_DOUBLE: out = TruncateToLong(std::bit_cast<double>(LoadRaw(8))); return true;
    case DBF_FT_UBYTE:
    case DBF_FT_USHORT:
    case DBF_FT_ULONG: {
      uint32_t u = 0;
      GetULong(u);
      // An unsigned 2147483648 would turn negative as an int32_t, so it raises instead.
      if (u > 2147483647u) Raise(kSignMismatch);
      out = static_cast<int32_t>(u);
      return true;
    }
    default: Raise(kIncompatibleTypes);
  }
}

bool DBF_Value::GetULong(uint32_t& out) const {
  if (!IsNumeric()) Raise(kIncompatibleTypes);
  // Unsigned types must be answered here, because GetLong calls back for them and the two would
  // otherwise recurse without end. The remaining types go through GetLong, so a double is limited
  // to the signed range, and 3000000000.0 raises.
  if (IsUnsignedType(type_)) {
    out = static_cast<uint32_t>(LoadRaw(IntegerWidth(type_)));
    return true;
  }
  int32_t n = 0;
  GetLong(n);
  if (n < 0) Raise(kSignMismatch);
  out = static_cast<uint32_t>(n);
  return true;
}

bool DBF_Value::GetDouble(double& out) const {
  // No value is rounded, as a double represents a float and each 32-bit integer exactly.
  switch (type_) {
    case DBF_FT_FLOAT: out = std::bit_cast<float>(static_cast<uint32_t>(LoadRaw(4))); return true;
    case DBF_FT_DOUBLE: out = std::bit_cast<double>(LoadRaw(8)); return true;
    case DBF_FT_BYTE:
    case DBF_FT_SHORT:
    case DBF_FT_LONG: {
      int32_t n = 0;
      GetLong(n);
      out = n;
      return true;
    }
    case DBF_FT_UBYTE:
    case DBF_FT_USHORT:
    case DBF_FT_ULONG: {
      uint32_t n = 0;
      GetULong(n);
      out = n;
      return true;
    }
    default: Raise(kIncompatibleTypes);
  }
}

bool DBF_Value::SetLong(int32_t number) {
  if (!IsNumeric()) Raise(kIncompatibleTypes);
  // With negatives gone, any int32_t fits a ULONG, which is why that type needs no upper check
  // below.
  if (IsUnsignedType(type_) && number < 0) Raise(kIncompatibleSign);
  switch (type_) {
    case DBF_FT_FLOAT: StoreRaw(std::bit_cast<uint32_t>(static_cast<float>(number)), 4); return true;
    case DBF_FT_DOUBLE: StoreRaw(std::bit_cast<uint64_t>(static_cast<double>(number)), 8); return true;
    case DBF_FT_LONG:
    case DBF_FT_ULONG: break;
    default:
      // Only the upper bound is checked: a number below an 8- or 16-bit type's range is cut.
      if (number > IntegerRange(type_).high) Raise(kOverflow);
  }
  // Only the low bytes are stored: -200 in a BYTE leaves 0x38 and reads back as 56, while 200 has
  // already raised an overflow.
  StoreRaw(static_cast<uint32_t>(number), IntegerWidth(type_));
  return true;
}

bool DBF_Value::SetULong(uint32_t number) {
  if (!IsNumeric()) Raise(kIncompatibleTypes);
  switch (type_) {
    case DBF_FT_FLOAT: StoreRaw(std::bit_cast<uint32_t>(static_cast<float>(number)), 4); return true;
    case DBF_FT_DOUBLE: StoreRaw(std::bit_cast<uint64_t>(static_cast<double>(number)), 8); return true;
    // No range is checked; the low bytes are kept, so 300 in a UBYTE becomes 44.
    default: StoreRaw(number, IntegerWidth(type_)); return true;
  }
}

bool DBF_Value::SetDouble(double number) {
  if (!IsNumeric()) Raise(kIncompatibleTypes);
  switch (type_) {
    case DBF_FT_FLOAT: StoreRaw(std::bit_cast<uint32_t>(static_cast<float>(number)), 4); return true;
    case DBF_FT_DOUBLE: StoreRaw(std::bit_cast<uint64_t>(number), 8); return true;
    default: break;
  }
  const Range range = IntegerRange(type_);
  // NaN fails both tests.
  if (!(number >= range.low && number <= range.high)) Raise(kIncompatibleTypes);
  // Goes through int64_t because converting a negative double straight to an unsigned type is
  // undefined. -1.9 in a SHORT becomes -1 and is stored as 0xFFFF.
  StoreRaw(static_cast<uint64_t>(static_cast<int64_t>(number)), IntegerWidth(type_));
  return true;
}

// The As... methods replace the type, whereas SetLong and its like convert the number to the type
// already held.
void DBF_Value::AsByte(int8_t number) {
  Become(DBF_FT_BYTE, 1);
  SetLong(number);
}

void DBF_Value::AsUByte(uint8_t number) {
  Become(DBF_FT_UBYTE, 1);
  SetULong(number);
}

void DBF_Value::AsShort(int16_t number) {
  Become(DBF_FT_SHORT, 2);
  SetLong(number);
}

void DBF_Value::AsUShort(uint16_t number) {
  Become(DBF_FT_USHORT, 2);
  SetULong(number);
}

void DBF_Value::AsLong(int32_t number) {
  Become(DBF_FT_LONG, 4);
  SetLong(number);
}

void DBF_Value::AsULong(uint32_t number) {
  Become(DBF_FT_ULONG, 4);
  SetULong(number);
}

void DBF_Value::AsFloat(float number) {
  Become(DBF_FT_FLOAT, 4);
  SetDouble(number);
}

void DBF_Value::AsDouble(double number) {
  Become(DBF_FT_DOUBLE, 8);
  SetDouble(number);
}

// The old contents are gone before the text is read, so it must not point into this value. SetText
// allows that.
void DBF_Value::AsText(const char* text) {
  Become(DBF_FT_TEXT, 0);
  SetText(text);
}

// ---- comparisons

int DBF_Value::CompareNumbers(const DBF_Value& other) const {
  // Floating types count as signed and are compared through GetLong, by their integer part: 1.2
  // and 1.9 are equal, and 3000000000.0 raises.
  const bool aSigned = IsSigned(), bSigned = other.IsSigned();
  if (aSigned && bSigned) {
    int32_t a = 0, b = 0;
    GetLong(a);
    other.GetLong(b);
    return Order(a, b);
  }
  if (aSigned || bSigned) {
    // A negative number is below every unsigned one, whichever side it stands on.
    int32_t n = 0;
    (aSigned ? *this : other).GetLong(n);
    // Without this early answer GetULong below would raise for the negative side. With it, a LONG
    // of -1 is less than a ULONG of 0.
    if (n < 0) return aSigned ? -1 : 1;
  }
  // Neither side is negative here, so both fit uint32_t: 5 in a LONG stands correctly below
  // 3000000000 in a ULONG.
  uint32_t a = 0, b = 0;
  GetULong(a);
  other.GetULong(b);
  return Order(a, b);
}

namespace {

// Sign of the first differing byte within the common length; lengths play no part.
int CommonStart(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  const size_t n = std::min(na, nb);
  // memcmp must not be given null pointers even for 0 bytes, hence the test of n. It compares
  // bytes as unsigned, so 0xE9 comes after "z".
  return n ? Sign(std::memcmp(a, b, n)) : 0;
}

// Byte order, and the shorter first where one begins the other. Looking at the common start
// alone made "abc" neither less nor greater than "abcd", so that a three-way compare gave 1 both
// ways round and sorting by it had no order.
int ByteOrder(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  // "abd" against "abcd" is settled by the third byte and gives 1; lengths count only when the
  // common start is equal.
  const int r = CommonStart(a, na, b, nb);
  return r ? r : Order<size_t>(na, nb);
}

bool SameBytes(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  return na == nb && (na == 0 || std::memcmp(a, b, na) == 0);
}

}  // namespace

bool DBF_Value::Equal(const DBF_Value& other) const {
  // A number against a text or binary raises. A text and a binary are compared by bytes alone, so
  // equal contents make them equal despite their types.
  if (IsNumeric() != other.IsNumeric()) Raise(kIncompatibleTypes);
  if (IsNumeric()) return CompareNumbers(other) == 0;
  return SameBytes(Data(), length_, other.Data(), other.length_);
}

// Not the plain opposite of Equal: with a text on the left and a number on the right this gives an
// answer where Equal raises.
bool DBF_Value::NotEqual(const DBF_Value& other) const {
  // Only this side's kind is looked at: a text compares bytes with whatever stands on the right.
  if (IsNumeric()) {
    if (!other.IsNumeric()) Raise(kIncompatibleTypes);
    return CompareNumbers(other) != 0;
  }
  return !SameBytes(Data(), length_, other.Data(), other.length_);
}

// The four relations below all rest on this one result, so they agree with each other and raise
// for the same pairs.
int DBF_Value::Ordering(const DBF_Value& other) const {
  if (IsNumeric() != other.IsNumeric()) Raise(kIncompatibleTypes);
  if (IsNumeric()) return CompareNumbers(other);
  return ByteOrder(Data(), length_, other.Data(), other.length_);
}

bool DBF_Value::Less(const DBF_Value& other) const { return Ordering(other) < 0; }
bool DBF_Value::Greater(const DBF_Value& other) const { return Ordering(other) > 0; }
bool DBF_Value::LessEq(const DBF_Value& other) const { return Ordering(other) <= 0; }
bool DBF_Value::GreaterEq(const DBF_Value& other) const { return Ordering(other) >= 0; }

int DBF_Value::Compare(const DBF_Value& other) const {
  if (IsNumeric() && other.IsNumeric()) return CompareNumbers(other);
  // A number paired with another kind ends up here, and Equal raises for it.
  if (Equal(other)) return 0;
  return Less(other) ? -1 : 1;
}

// The number becomes a temporary value, so the rules of CompareNumbers hold: a ULONG of 0 compared
// with -1 gives 1, and a LONG of 1 compared with the double 1.9 gives 0.
int DBF_Value::CompareLong(int32_t number) const { return Compare(DBF_Value(number)); }
int DBF_Value::CompareULong(uint32_t number) const { return Compare(DBF_Value(number)); }
int DBF_Value::CompareDouble(double number) const { return Compare(DBF_Value(number)); }

int DBF_Value::CompareText(const char* text) const {
  // A null text stands below every value, even an empty one. Otherwise the stored bytes are
  // compared whatever the type, so a number is not turned into digits.
  if (!text) return 1;
  return ByteOrder(Data(), length_, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

int DBF_Value::CompareBytes(const void* bytes, size_t count) const {
  // Null and empty mean the same here, so an empty value equals a null pointer, while CompareText
  // gives 1 for it.
  const bool otherEmpty = !bytes || count == 0;
  if (otherEmpty) return length_ == 0 ? 0 : 1;
  if (length_ == 0) return -1;
  return ByteOrder(Data(), length_, static_cast<const uint8_t*>(bytes), count);
}

// ---- file form

size_t DBF_ParseFormHead(const uint8_t* p, size_t n, DBF_FieldType& type, size_t& length) {
  // Returns how many bytes the head takes, or 0 if it is unknown or incomplete; type and length
  // count only when the result isn't 0. A TEXT code followed by 05 00 gives length 5 and returns
  // 3.
  if (n < 1) return 0;
  const uint8_t code = p[0];
  if (code == DBF_FT_NULL) {
    type = DBF_FT_NULL;
    length = 0;
    return 1;
  }
  const DBF_FieldTypeInfo* row = FieldTypeRow(code);
  if (!row) return 0;
  type = static_cast<DBF_FieldType>(code);
  if (!row->sized) {
    length = row->size;
    return 1;
  }
  if (n < 3) return 0;
  length = dbf::LoadLE(p + 1, 2);
  return 3;
}

// The size of head and contents together: 8 for a text of 5 bytes, 5 for a LONG, whose length
// argument is ignored. 0 means an unknown type.
size_t DBF_FormSize(DBF_FieldType type, size_t length) {
  if (type == DBF_FT_NULL) return 1;
  const DBF_FieldTypeInfo* row = FieldTypeRow(type);
  if (!row) return 0;
  return row->sized ? 3 + length : 1 + row->size;
}

// out needs room for 3 bytes. The length is stored in 2, so it must not exceed 65535.
size_t DBF_PutFormHead(uint8_t* out, DBF_FieldType type, size_t length) {
  out[0] = static_cast<uint8_t>(type);
  if (!FieldTypeIsSized(type)) return 1;
  dbf::StoreLE(out + 1, length, 2);
  return 3;
}

bool DBF_Value::Read(std::FILE* stream) {
  DBF_Value::Clear();
  if (!stream) return false;
  uint8_t head[3];
  // Kept as an int so that EOF stays distinct from a byte of 0xFF.
  const int code = std::fgetc(stream);
  if (code == EOF) return false;
  head[0] = static_cast<uint8_t>(code);
  DBF_FieldType type;
  size_t n = 0;
  size_t have = 1;
  // One byte is enough for null and fixed-width types. When it isn't, the type is either sized or
  // unknown, and an unknown code fails before more of the stream is used.
  if (!DBF_ParseFormHead(head, have, type, n)) {
    // A caller-sized type's head goes on with its length.
    if (!FieldTypeIsSized(code) || std::fread(head + 1, 1, 2, stream) != 2) return false;
    have = 3;
    if (!DBF_ParseFormHead(head, have, type, n)) return false;
  }
  if (type == DBF_FT_NULL) return true;
  // The buffer must be in place before fread, since Data() is where the bytes go. The length came
  // from 2 bytes, so it is 65535 at most.
  if (n > kInline) Adopt(new uint8_t[n], n);
  if (n && std::fread(Data(), 1, n, stream) != n) {
    DBF_Value::Clear();
    return false;
  }
  // Set only once all the bytes have arrived, so a short read leaves a null value and not a
  // half-filled one.
  type_ = type;
  length_ = static_cast<uint16_t>(n);
  return true;
}

bool DBF_Value::Write(std::FILE* stream) const {
  if (!stream) return false;
  // A code the reader would refuse is not written either.
  if (type_ != DBF_FT_NULL && !FieldTypeRow(type_)) return false;
  uint8_t head[3];
  const size_t headLength = DBF_PutFormHead(head, type_, length_);
  if (std::fwrite(head, 1, headLength, stream) != headLength) return false;
  if (type_ == DBF_FT_NULL) return true;
  // Sized types, FLOAT and DOUBLE among them, are written with exactly the length the head has
  // announced.
  if (FieldTypeIsSized(type_)) return length_ == 0 || std::fwrite(Data(), 1, length_, stream) == length_;
  const size_t width = FieldTypeSize(type_);
  uint8_t number[8];
  // A fixed-width number is written at its type's full width even if its buffer is shorter,
  // because the reader takes the width from the type alone.
  dbf::StoreLE(number, LoadRaw(width), width);
  return std::fwrite(number, 1, width, stream) == width;
}
