// A cursor delivers, one at a time, the numbers of a table's records that a list of filters
// passes, in the key order of one of the table's indexes (forward or backward). A filter on the
// index's own field bounds the walk: the cursor starts at the first key it can pass and stops at
// the first record it fails. When every filter is on an indexed field and a record isn't in memory,
// the record is tested from its index keys alone, without reading it.
//
// The cursor refers to its table, filters and index without owning them; they must outlive it.
// Next returns true also when it reaches the end (IsAtEnd tells); false means an error: a failed
// seek, or a record that can't be read or made.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "tables/filter.h"
#include "tables/index.h"
#include "tables/record.h"

class DBFTable;

class DBF_Cursor {
 public:
  // Positions and record numbers that are no place in the walk.
  static constexpr int64_t kNone = -1;         // no record yet; the position after a failed SeekValue
  static constexpr int64_t kBeforeStart = -2;
  static constexpr int64_t kAtEnd = -3;

  DBF_Cursor() = default;
  // Stands before the start: the first Next goes to the first matching record. Without an index
  // the cursor walks the table's first index, or the record numbers in order when it has none.
  DBF_Cursor(DBFTable* table, const DBF_FilterList* filters, DBF_Index* index, bool backward);
  DBF_Cursor(const DBF_Cursor&) = delete;
  DBF_Cursor& operator=(const DBF_Cursor&) = delete;

  bool Start() { return Rewind(); }
  bool Open(DBFTable* table, const DBF_FilterList* filters, DBF_Index* index, bool backward);
  void Close() { Reset(); }
  void Reset();
  void DropRecord() { record_.reset(); }

  // The number of matching records; leaves the cursor on the last of them. A count is counted
  // again after any change to the table's records.
  int32_t Count();
  // The current record, read into the cursor's own record object (valid until the next step), or
  // null. Before the start it steps to the first record first.
  DBF_Record* CurrentRecord();
  bool GetRecord(DBF_Record** out);
  // The number of steps taken (0 at the first record), or one of the values above.
  int64_t Position() const { return position_; }
  int64_t RecordNumber() const { return recordNumber_; }

  bool Rewind();
  bool Next();
  // Back to before the start from the first record; from anywhere else to the end, false.
  bool Previous();
  // n steps of Next (n > 0) or Previous (n < 0), stopping at the first that fails.
  bool Skip(int32_t n);
  // Stands on the last matching record; true when there is one.
  bool Last();
  bool IsBeforeStart() const { return position_ == kBeforeStart; }
  bool IsAtEnd() const { return position_ == kAtEnd; }
  // Stands on the first record whose key equals the value; false (position kNone) when none has.
  bool SeekValue(const DBF_Value& value);

 private:
  bool End();
  // The first step: which index, which filter bounds the walk and where it starts.
  bool Begin();
  void SeekStart();
  // Steps once; true when that reaches the end.
  bool Advance();
  int64_t NumberHere();
  // A record made from the record's keys in every index, or null when none can be made.
  std::unique_ptr<DBF_Record> FromKeys(uint32_t n) const;

  DBFTable* table_ = nullptr;
  const DBF_FilterList* filters_ = nullptr;
  DBF_Index* index_ = nullptr;
  bool backward_ = false;
  // The table has no index: the cursor walks the record numbers.
  bool byNumber_ = false;
  std::unique_ptr<DBF_Record> record_;
  int64_t position_ = kBeforeStart;
  DBF_Index::Position indexPos_;
  int64_t recordNumber_ = kNone;
  // The filter on the index's field that bounds the walk, and whether every filter is on an
  // indexed field.
  const DBF_Filter* keyFilter_ = nullptr;
  bool covered_ = false;
  // Every filter is on the walked index's field, of a whole-number type whose keys hold the
  // field's bytes exactly: records are tested from the keys the walk stands on, in `keyRecord_`.
  bool keyOnly_ = false;
  std::vector<uint8_t> keyRecord_;
  int32_t count_ = 0;
  bool countValid_ = false;
  uint64_t countChanges_ = 0;
  int32_t matches_ = 0;
};
