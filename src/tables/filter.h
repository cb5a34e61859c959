// Field descriptors of a record's bytes. A member names a field (type, offset, size) and carries a
// value for it: a record is filled from a list of members. A filter names a field and holds a
// lower and an upper condition on it: a cursor passes the records that every filter of a list
// passes. Lists own what is linked into them, and link the newest first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tables/value.h"

class DBF_Member : public DBF_Value {
 public:
  static constexpr size_t kNameChars = 48;

  DBF_Member() = default;
  // The type only: the value stays empty until one is assigned. The name is cut at 47 characters.
  DBF_Member(DBF_FieldType type, uint32_t offset, uint32_t size, const char* name);
  DBF_Member(const DBF_Member&) = delete;
  // The value part only; link, name, offset and size stay.
  DBF_Member& operator=(const DBF_Value& value);
  DBF_Member& operator=(const DBF_Member& other) { return *this = static_cast<const DBF_Value&>(other); }

  // Empties link, name, offset and size and leaves the value.
  void Clear() override;
  // Writes the type, offset and size to those of the three that are not null.
  void GetInfo(DBF_FieldType* type, uint32_t* offset, uint32_t* size) const;
  const char* Name() const { return name_; }
  uint32_t Offset() const { return offset_; }
  uint32_t Size() const { return size_; }
  const DBF_Member* Next() const { return next_; }

 private:
  friend class DBF_MemberList;
  DBF_Member* next_ = nullptr;
  char name_[kNameChars] = {};
  uint32_t offset_ = 0;
  uint32_t size_ = 0;
};

class DBF_MemberList {
 public:
  DBF_MemberList() = default;
  DBF_MemberList(const DBF_MemberList&) = delete;
  DBF_MemberList& operator=(const DBF_MemberList&) = delete;
  virtual ~DBF_MemberList();

  // Deletes every member.
  void Clear();
  int Count() const;
  // From 0 at the first (newest) member; null beyond the end.
  DBF_Member* At(int index) const;
  const DBF_Member* First() const { return first_; }
  // A new member of the field holding the value, linked first; the list owns it.
  DBF_Member* Add(DBF_FieldType type, uint32_t offset, uint32_t size, const char* name, const DBF_Value& value);
  // Links a member made with new first; the list owns it. False for null.
  bool PushFront(DBF_Member* member);

 private:
  DBF_Member* first_ = nullptr;
};

// Operation codes of a filter's two conditions. The range codes test the field against the lower
// bound from above and against the upper bound from below.
enum DBF_FilterOp : int32_t {
  DBF_OP_NONE = 0,
  DBF_OP_EQUAL = 1,
  DBF_OP_LESS = 2,
  DBF_OP_GREATER = 3,
  DBF_OP_LESS_EQ = 4,
  DBF_OP_GREATER_EQ = 5,
  DBF_OP_RANGE_OPEN = 6,
  DBF_OP_RANGE_CLOSED = 7,
};

class DBF_Filter {
 public:
  static constexpr size_t kNameChars = 48;

  DBF_Filter() = default;
  // No condition yet. Names are cut at 47 characters; null names are empty.
  DBF_Filter(const char* recordName, DBF_FieldType type, uint32_t offset, uint32_t size, const char* fieldName);
  DBF_Filter(const DBF_Filter&) = delete;
  DBF_Filter& operator=(const DBF_Filter&) = delete;
  virtual ~DBF_Filter() = default;

  void Reset();
  const char* RecordName() const { return recordName_; }
  const char* FieldName() const { return fieldName_; }
  void GetInfo(DBF_FieldType* type, uint32_t* offset, uint32_t* size) const;

  // Whether the field of a record of `recordSize` bytes passes both conditions. The field is read
  // as the bound's type says. A null record passes; a field that does not lie within the record
  // throws DBFE_StructureMismatch; comparisons throw what DBF_Value throws. Unknown types and
  // operation codes are written to the library's log and pass.
  bool Matches(const uint8_t* record, size_t recordSize) const;

  const DBF_Value& LowerValue() const { return lower_; }
  const DBF_Value& UpperValue() const { return upper_; }
  int32_t LowerOperation() const { return lowerOp_; }
  int32_t UpperOperation() const { return upperOp_; }

  // The active flag is kept for whoever wants to switch a filter off; Matches doesn't read it.
  bool ClearConditions();
  bool Enable();
  bool Disable();
  bool IsActive() const { return active_ != 0; }

  // Each throws "incompatible types" and changes nothing when a bound is numeric and the field's
  // type is not, or the other way round.
  bool SetEqual(const DBF_Value& value);
  bool SetBelow(const DBF_Value& value, bool inclusive);
  bool SetAbove(const DBF_Value& value, bool inclusive);
  bool SetRange(const DBF_Value& low, bool lowInclusive, const DBF_Value& high, bool highInclusive);

 private:
  friend class DBF_FilterList;
  void CheckBound(const DBF_Value& bound) const;
  // One condition; what can't be tested (a NULL bound, an unknown type or code) passes.
  bool Passes(const uint8_t* record, size_t recordSize, int32_t op, const DBF_Value& bound, bool upper) const;

  DBF_Filter* next_ = nullptr;
  uint8_t active_ = 0;
  DBF_FieldType type_ = DBF_FT_NULL;
  char fieldName_[kNameChars] = {};
  char recordName_[kNameChars] = {};
  uint32_t offset_ = 0;
  uint32_t size_ = 0;
  int32_t lowerOp_ = DBF_OP_NONE;
  DBF_Value lower_;
  int32_t upperOp_ = DBF_OP_NONE;
  DBF_Value upper_;
};

class DBF_FilterList {
 public:
  DBF_FilterList() = default;
  DBF_FilterList(const DBF_FilterList&) = delete;
  DBF_FilterList& operator=(const DBF_FilterList&) = delete;
  virtual ~DBF_FilterList();

  void Clear();
  int Count() const;
  DBF_Filter* At(int index) const;
  // True when every filter passes, from the first; true for an empty list.
  bool MatchesAll(const uint8_t* record, size_t recordSize) const;
  // Links a filter made with new first; the list owns it. False for null.
  bool PushFront(DBF_Filter* filter);

  // Each makes a filter of the field with one condition, links it first and returns it. A bound
  // the field can't take throws, and the list stays as it was.
  DBF_Filter* AddEqual(const char* recordName, DBF_FieldType type, uint32_t offset, uint32_t size,
                       const char* fieldName, const DBF_Value& value);
  DBF_Filter* AddBelow(const char* recordName, DBF_FieldType type, uint32_t offset, uint32_t size,
                       const char* fieldName, const DBF_Value& value, bool inclusive);
  DBF_Filter* AddAbove(const char* recordName, DBF_FieldType type, uint32_t offset, uint32_t size,
                       const char* fieldName, const DBF_Value& value, bool inclusive);
  DBF_Filter* AddRange(const char* recordName, DBF_FieldType type, uint32_t offset, uint32_t size,
                       const DBF_Value& low, bool lowInclusive, const DBF_Value& high, bool highInclusive);

 private:
  DBF_Filter* first_ = nullptr;
};
