/*
 * Decides whether a record's raw bytes meet a set of conditions, and keeps the singly linked lists
 * that hold filters and named member values. A filter has two slots, each an operation and a
 * bound; the Set methods fill them after CheckBound, and Matches runs Passes on both. Passes
 * decodes the field from the record into a DBF_Value and compares it with the bound. Both lists
 * own their nodes and add at the front, so the newest comes first.
 */
#include "tables/filter.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "tables/except.h"
#include "tables/le.h"
#include "tables/log.h"

namespace {

const char kSource[] = "Dbf\\DBF_Filter";
// Where each slot's complaints are logged from.
struct LogLines {
  int memberType, filterType;
};
constexpr LogLines kLowerLines{133, 174};
constexpr LogLines kUpperLines{231, 272};

// The array's size is deduced, so a longer name is cut to N - 1 characters and ended; null gives
// an empty name.
template <size_t N>
void CopyName(char (&to)[N], const char* from) {
  std::snprintf(to, N, "%s", from ? from : "");
}

void LogAt(int line, const char* text) {
  DBF_Log::Printf("%s(%d): ", kSource, line);
  DBF_Log::Printf("%s", text);
}

void WriteInfo(DBF_FieldType type, uint32_t offset, uint32_t size, DBF_FieldType* typeOut, uint32_t* offsetOut,
               uint32_t* sizeOut) {
  if (typeOut) *typeOut = type;
  if (offsetOut) *offsetOut = offset;
  if (sizeOut) *sizeOut = size;
}

}  // namespace

// ---- members

DBF_Member::DBF_Member(DBF_FieldType type, uint32_t offset, uint32_t size, const char* name)
    : offset_(offset), size_(size) {
  SetType(type);
  CopyName(name_, name);
}

DBF_Member& DBF_Member::operator=(const DBF_Value& value) {
  Assign(value);
  return *this;
}

// Drops the link without deleting what follows, so calling it on a member inside a list would lose
// the rest of that list. The value is left as it is.
void DBF_Member::Clear() {
  next_ = nullptr;
  std::memset(name_, 0, sizeof name_);
  offset_ = 0;
  size_ = 0;
}

void DBF_Member::GetInfo(DBF_FieldType* type, uint32_t* offset, uint32_t* size) const {
  WriteInfo(Type(), offset_, size_, type, offset, size);
}

DBF_MemberList::~DBF_MemberList() { Clear(); }

// The exchange moves first_ on to the next node before the old one is deleted, so no freed node is
// read.
void DBF_MemberList::Clear() {
  while (first_) delete std::exchange(first_, first_->next_);
}

int DBF_MemberList::Count() const {
  int n = 0;
  for (const DBF_Member* m = first_; m; m = m->next_) ++n;
  return n;
}

// After adding A, B and C, At(0) is C and At(2) is A. An index past the end runs out of nodes and
// a negative one skips the loop; both give null.
DBF_Member* DBF_MemberList::At(int index) const {
  DBF_Member* m = first_;
  for (; m && index > 0; --index) m = m->next_;
  return index == 0 ? m : nullptr;
}

DBF_Member* DBF_MemberList::Add(DBF_FieldType type, uint32_t offset, uint32_t size, const char* name,
                                const DBF_Value& value) {
  auto* member = new DBF_Member(type, offset, size, name);
  *member = value;
  PushFront(member);
  return member;
}

// The list takes ownership and will delete the member, so it must come from new and be in no other
// list.
bool DBF_MemberList::PushFront(DBF_Member* member) {
  if (!member) return false;
  member->next_ = first_;
  first_ = member;
  return true;
}

// ---- filters

DBF_Filter::DBF_Filter(const char* recordName, DBF_FieldType type, uint32_t offset, uint32_t size,
                       const char* fieldName)
    : type_(type), offset_(offset), size_(size) {
  CopyName(recordName_, recordName);
  CopyName(fieldName_, fieldName);
}

void DBF_Filter::Reset() {
  next_ = nullptr;
  active_ = 0;
  type_ = DBF_FT_NULL;
  std::memset(fieldName_, 0, sizeof fieldName_);
  std::memset(recordName_, 0, sizeof recordName_);
  offset_ = size_ = 0;
  lowerOp_ = upperOp_ = DBF_OP_NONE;
  lower_.Clear();
  upper_.Clear();
}

void DBF_Filter::GetInfo(DBF_FieldType* type, uint32_t* offset, uint32_t* size) const {
  WriteInfo(type_, offset_, size_, type, offset, size);
}

// The bounds keep their values, but with DBF_OP_NONE in both slots Passes lets every record
// through without looking at them.
bool DBF_Filter::ClearConditions() {
  lowerOp_ = upperOp_ = DBF_OP_NONE;
  active_ = 0;
  return true;
}

bool DBF_Filter::Enable() {
  active_ = 1;
  return true;
}

bool DBF_Filter::Disable() {
  active_ = 0;
  return true;
}

// Only the kind has to agree, number with number or other with other: a text bound on a
// DBF_FT_LONG field throws, while a number of another width is accepted here.
void DBF_Filter::CheckBound(const DBF_Value& bound) const {
  if (FieldTypeIsNumeric(type_) != bound.IsNumeric()) DBF_Throw(eDBFE_Unknown, "", 0, "incompatible types");
}

// The check comes first, so a refused bound leaves the filter as it was. Clearing the upper slot
// keeps the end of an earlier range from still applying.
bool DBF_Filter::SetEqual(const DBF_Value& value) {
  CheckBound(value);
  lowerOp_ = DBF_OP_EQUAL;
  upperOp_ = DBF_OP_NONE;
  lower_.Assign(value);
  return true;
}

// The limit goes into the lower slot although it is an upper one; readers such as
// DBF_Cursor::SeekStart take it from LowerValue.
bool DBF_Filter::SetBelow(const DBF_Value& value, bool inclusive) {
  CheckBound(value);
  lowerOp_ = inclusive ? DBF_OP_LESS_EQ : DBF_OP_LESS;
  upperOp_ = DBF_OP_NONE;
  lower_.Assign(value);
  return true;
}

bool DBF_Filter::SetAbove(const DBF_Value& value, bool inclusive) {
  CheckBound(value);
  lowerOp_ = inclusive ? DBF_OP_GREATER_EQ : DBF_OP_GREATER;
  upperOp_ = DBF_OP_NONE;
  lower_.Assign(value);
  return true;
}

// Each end keeps its own operation. Above 10 and up to 20 inclusive stores DBF_OP_RANGE_OPEN below
// and DBF_OP_RANGE_CLOSED above, so 10 fails and 20 passes. Both bounds are checked before
// anything changes.
bool DBF_Filter::SetRange(const DBF_Value& low, bool lowInclusive, const DBF_Value& high, bool highInclusive) {
  CheckBound(low);
  CheckBound(high);
  lowerOp_ = lowInclusive ? DBF_OP_RANGE_CLOSED : DBF_OP_RANGE_OPEN;
  upperOp_ = highInclusive ? DBF_OP_RANGE_CLOSED : DBF_OP_RANGE_OPEN;
  lower_.Assign(low);
  upper_.Assign(high);
  return true;
}

// Tests one slot. The bound's type, not type_, decides how the bytes at offset_ are read. A slot
// without an operation or with a null bound passes.
bool DBF_Filter::Passes(const uint8_t* record, size_t recordSize, int32_t op, const DBF_Value& bound,
                        bool upper) const {
  if (op == DBF_OP_NONE) return true;
  const LogLines& lines = upper ? kUpperLines : kLowerLines;
  const DBF_FieldType type = bound.Type();
  if (type == DBF_FT_NULL) return true;
  if (!FieldTypeRow(type)) {
    LogAt(lines.memberType, "unknown member type!");
    return true;
  }
  // The field's bytes: the bound's width, or for a text up to its zero or the record's end.
  const size_t width = type == DBF_FT_TEXT ? 1 : type == DBF_FT_BINARY ? bound.Length() : FieldTypeSize(type);
  // Written as a subtraction so that a large offset can't overflow. In a 16-byte record, a 4-byte
  // field at offset 12 fits, and one at 14 throws because only 2 bytes are left.
  if (offset_ > recordSize || width > recordSize - offset_)
    DBF_Throw(eDBFE_StructureMismatch, kSource, 0, "field outside the record");
  const uint8_t* p = record + offset_;
  DBF_Value field;
  switch (type) {
    case DBF_FT_BYTE: field.AsByte(static_cast<int8_t>(p[0])); break;
    case DBF_FT_UBYTE: field.AsUByte(p[0]); break;
    case DBF_FT_SHORT: field.AsShort(static_cast<int16_t>(dbf::LoadLE(p, 2))); break;
    case DBF_FT_USHORT: field.AsUShort(static_cast<uint16_t>(dbf::LoadLE(p, 2))); break;
    case DBF_FT_LONG: field.AsLong(static_cast<int32_t>(dbf::LoadLE(p, 4))); break;
    case DBF_FT_ULONG: field.AsULong(static_cast<uint32_t>(dbf::LoadLE(p, 4))); break;
    // The loaded bits are reinterpreted as a float; a plain cast would convert their integer value
    // instead.
    case DBF_FT_FLOAT: field.AsFloat(std::bit_cast<float>(static_cast<uint32_t>(dbf::LoadLE(p, 4)))); break;
    case DBF_FT_DOUBLE: field.AsDouble(std::bit_cast<double>(dbf::LoadLE(p, 8))); break;
    case DBF_FT_TEXT: {
      const size_t n = strnlen(reinterpret_cast<const char*>(p), recordSize - offset_);
      field = DBF_Value(DBF_FT_TEXT, 0);
      field.SetBytes(p, n);
      break;
    }
    default: field = DBF_Value(p, bound.Length()); break;
  }
  switch (op) {
    case DBF_OP_EQUAL: return !bound.NotEqual(field);
    case DBF_OP_LESS: return field.Less(bound);
    case DBF_OP_GREATER: return field.Greater(bound);
    case DBF_OP_LESS_EQ: return field.LessEq(bound);
    case DBF_OP_GREATER_EQ: return field.GreaterEq(bound);
    // A range code doesn't name its side; the slot does. The same code means above the bound in
    // the lower slot and below it in the upper one.
    case DBF_OP_RANGE_OPEN: return upper ? field.Less(bound) : field.Greater(bound);
    case DBF_OP_RANGE_CLOSED: return upper ? field.LessEq(bound) : field.GreaterEq(bound);
    default: LogAt(lines.filterType, "unknown filter type!"); return true;
  }
}

// A null record passes. The upper slot is tested only when the lower one has passed.
bool DBF_Filter::Matches(const uint8_t* record, size_t recordSize) const {
  if (!record) return true;
  return Passes(record, recordSize, lowerOp_, lower_, false) && Passes(record, recordSize, upperOp_, upper_, true);
}

DBF_FilterList::~DBF_FilterList() { Clear(); }

void DBF_FilterList::Clear() {
  while (first_) delete std::exchange(first_, first_->next_);
}

int DBF_FilterList::Count() const {
  int n = 0;
  for (const DBF_Filter* f = first_; f; f = f->next_) ++n;
  return n;
}

DBF_Filter* DBF_FilterList::At(int index) const {
  DBF_Filter* f = first_;
  for (; f && index > 0; --index) f = f->next_;
  return index == 0 ? f : nullptr;
}

// An empty list passes every record; otherwise the first failing filter settles it.
bool DBF_FilterList::MatchesAll(const uint8_t* record, size_t recordSize) const {
  for (const DBF_Filter* f = first_; f; f = f->next_)
    if (!f->Matches(record, recordSize)) return false;
  return true;
}

bool DBF_FilterList::PushFront(DBF_Filter* filter) {
  if (!filter) return false;
  filter->next_ = first_;
  first_ = filter;
  return true;
}

namespace {

// A new filter that is linked only once its condition is set, so a refused bound leaks nothing.
template <typename SetCondition>
DBF_Filter* AddWith(DBF_FilterList& list, const char* recordName, DBF_FieldType type, uint32_t offset,
                    uint32_t size, const char* fieldName, SetCondition set) {
  auto filter = std::make_unique<DBF_Filter>(recordName, type, offset, size, fieldName);
  set(*filter);
  // From here the list owns the filter, and release only keeps the unique_ptr from deleting it
  // too.
  list.PushFront(filter.get());
  return filter.release();
}

}  // namespace

// The lambda holds the value by reference, which is enough because AddWith runs it before
// returning. A refused bound throws and leaves the list unchanged.
DBF_Filter* DBF_FilterList::AddEqual(const char* recordName, DBF_FieldType type, uint32_t offset, uint32_t size,
                                     const char* fieldName, const DBF_Value& value) {
  return AddWith(*this, recordName, type, offset, size, fieldName, [&](DBF_Filter& f) { f.SetEqual(value); });
}

DBF_Filter* DBF_FilterList::AddBelow(const char* recordName, DBF_FieldType type, uint32_t offset, uint32_t size,
                                     const char* fieldName, const DBF_Value& value, bool inclusive) {
  return AddWith(*this, recordName, type, offset, size, fieldName,
                 [&](DBF_Filter& f) { f.SetBelow(value, inclusive); });
}

DBF_Filter* DBF_FilterList::AddAbove(const char* recordName, DBF_FieldType type, uint32_t offset, uint32_t size,
                                     const char* fieldName, const DBF_Value& value, bool inclusive) {
  return AddWith(*this, recordName, type, offset, size, fieldName,
                 [&](DBF_Filter& f) { f.SetAbove(value, inclusive); });
}

DBF_Filter* DBF_FilterList::AddRange(const char* recordName, DBF_FieldType type, uint32_t offset, uint32_t size,
                                     const DBF_Value& low, bool lowInclusive, const DBF_Value& high,
                                     bool highInclusive) {
  // A range is given no field name, so the filter's name stays empty.
  return AddWith(*this, recordName, type, offset, size, nullptr,
                 [&](DBF_Filter& f) { f.SetRange(low, lowInclusive, high, highInclusive); });
}
