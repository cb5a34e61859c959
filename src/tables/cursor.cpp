/*
 * Walks a table's index entries, or its record numbers, and stops at each record the filters let
 * through. Rewind sets kBeforeStart and calls Next, whose first step is Begin; later steps go
 * through Advance, and a loop tests entry after entry until a match or the end. Skip, Last and
 * Count are built on Next and share its position_, recordNumber_ and matches_. Begin chooses the
 * walk and sets the place in the index, so Advance and NumberHere may run only after it.
 */
#include "tables/cursor.h"

#include <algorithm>
#include <cstring>

#include "tables/table.h"

namespace {

bool SameField(const DBF_Filter& filter, const DBF_Index& index) {
  DBF_FieldType type;
  uint32_t offset, size;
  filter.GetInfo(&type, &offset, &size);
  return type == index.KeyType() && offset == index.KeyOffset() && size == index.KeySize();
}

// A bound the index can seek by: a number for an index of numbers, a text or bytes for the others.
bool Seekable(const DBF_Value& bound, const DBF_Index& index) {
  if (FieldTypeIsNumeric(index.KeyType())) return bound.IsNumeric();
  return bound.Type() == DBF_FT_TEXT || bound.Type() == DBF_FT_BINARY;
}

// Whether the filter's passes form one run of the index's key order, so that the walk can start
// at its first key and stop at its first failure. An equality always does; the other conditions
// are walked so only over numbers, and over texts every record is tested.
bool BoundsTheWalk(const DBF_Filter& filter, const DBF_Index& index) {
  // The comparisons lean on the order of the DBF_OP constants: equality first, then the one-sided
  // conditions, the two range codes last. Only a range has a second bound to check.
  const int32_t op = filter.LowerOperation();
  if (op < DBF_OP_EQUAL || op > DBF_OP_RANGE_CLOSED || !Seekable(filter.LowerValue(), index)) return false;
  if (op == DBF_OP_EQUAL) return true;
  if (!FieldTypeIsNumeric(index.KeyType())) return false;
  return op < DBF_OP_RANGE_OPEN || Seekable(filter.UpperValue(), index);
}

}  // namespace

DBF_Cursor::DBF_Cursor(DBFTable* table, const DBF_FilterList* filters, DBF_Index* index, bool backward)
    : table_(table), filters_(filters), index_(index), backward_(backward) {
  if (table_) record_.reset(table_->NewRecord());
}

// Unlike the constructor, takes the first step at once, so on success the cursor stands on the
// first match or at the end. A null table gives false.
bool DBF_Cursor::Open(DBFTable* table, const DBF_FilterList* filters, DBF_Index* index, bool backward) {
  Reset();
  table_ = table;
  filters_ = filters;
  index_ = index;
  backward_ = backward;
  if (table_) record_.reset(table_->NewRecord());
  return Rewind();
}

void DBF_Cursor::Reset() {
  table_ = nullptr;
  filters_ = nullptr;
  index_ = nullptr;
  backward_ = false;
  byNumber_ = false;
  position_ = kBeforeStart;
  recordNumber_ = kNone;
  keyFilter_ = nullptr;
  keyOnly_ = false;
  countValid_ = false;
  count_ = matches_ = 0;
  record_.reset();
}

bool DBF_Cursor::End() {
  position_ = recordNumber_ = kAtEnd;
  return true;
}

bool DBF_Cursor::Rewind() {
  position_ = kBeforeStart;
  recordNumber_ = kNone;
  return Next();
}

// Returns true when there is nothing to walk. An index picked here stays in index_, so a later
// Rewind uses it again.
bool DBF_Cursor::Begin() {
  position_ = 0;
  if (!index_) {
    // The table's first index, walked forward; a table without one is walked by number.
    for (uint32_t i = 0; i < table_->IndexCount() && !index_; ++i) index_ = table_->IndexAt(i);
    if (index_) backward_ = false;
  }
  byNumber_ = index_ == nullptr;
  // The first usable bound is taken and gives way only to an equality: with >= 5 and == 7 on the
  // index's field, in either order, == 7 bounds the walk.
  keyFilter_ = nullptr;
  covered_ = filters_ != nullptr;
  for (int i = 0; filters_ && i < filters_->Count(); ++i) {
    const DBF_Filter& filter = *filters_->At(i);
    bool indexed = false;
    for (uint32_t k = 0; k < table_->IndexCount() && !indexed; ++k)
      indexed = table_->IndexAt(k) && SameField(filter, *table_->IndexAt(k));
    covered_ = covered_ && indexed;
    // An equality on the index's field bounds the walk best; any other bound serves without one.
    if (index_ && SameField(filter, *index_) && BoundsTheWalk(filter, *index_) &&
        (!keyFilter_ || (filter.LowerOperation() == DBF_OP_EQUAL && keyFilter_->LowerOperation() != DBF_OP_EQUAL)))
      keyFilter_ = &filter;
  }
  if (byNumber_) return table_->RecordCount() == 0;
  const DBF_FieldType keyType = index_->KeyType();
  keyOnly_ = filters_ && filters_->Count() > 0 && FieldTypeIsNumeric(keyType) && keyType != DBF_FT_FLOAT &&
             keyType != DBF_FT_DOUBLE && record_;
  for (int i = 0; keyOnly_ && i < filters_->Count(); ++i) keyOnly_ = SameField(*filters_->At(i), *index_);
  if (keyOnly_) keyRecord_.assign(record_->RecordSize(), 0);
  if (index_->Count() == 0) return true;
  if (keyFilter_)
    SeekStart();
  else
    index_->Begin(indexPos_, backward_);
  return index_->AtEnd(indexPos_);
}

// Finds the entry where a bounded walk begins; Next ends it at the first key that fails the
// filter. SeekBound's flag tells whether keys equal to the bound are passed over: forward over
// keys 3, 5, 5, 8, the condition > 5 starts at 8 and >= 5 at the first 5.
void DBF_Cursor::SeekStart() {
  const DBF_Filter& f = *keyFilter_;
  const DBF_Value& low = f.LowerValue();
  const int32_t op = f.LowerOperation();
  if (!backward_) {
    switch (op) {
      case DBF_OP_EQUAL: return index_->Seek(indexPos_, low, false);
      case DBF_OP_GREATER:
      case DBF_OP_RANGE_OPEN: return index_->SeekBound(indexPos_, low, true);
      case DBF_OP_GREATER_EQ:
      case DBF_OP_RANGE_CLOSED: return index_->SeekBound(indexPos_, low, false);
      default: return index_->Begin(indexPos_, false);
    }
  }
  // Backward: the last key the upper bound lets through, found as the one before the first it
  // doesn't.
  switch (op) {
    case DBF_OP_EQUAL: return index_->Seek(indexPos_, low, true);
    case DBF_OP_LESS: index_->SeekBound(indexPos_, low, false); break;
    case DBF_OP_LESS_EQ: index_->SeekBound(indexPos_, low, true); break;
    case DBF_OP_RANGE_OPEN:
    case DBF_OP_RANGE_CLOSED:
      // The two ends of a range may differ, so the upper end's own operation decides. With keys 3,
      // 5, 5, 8 and an upper limit of 5, an inclusive end seeks 8 and steps back to the last 5; an
      // exclusive one steps back from the first 5 to 3.
      index_->SeekBound(indexPos_, f.UpperValue(), f.UpperOperation() == DBF_OP_RANGE_CLOSED);
      break;
    default: return index_->Begin(indexPos_, true);
  }
  index_->Previous(indexPos_);
}

bool DBF_Cursor::Advance() {
  // Counts entries passed, matching or not: when those at positions 0 and 1 are rejected, the
  // first match has position 2.
  ++position_;
  if (byNumber_) return position_ >= table_->RecordCount();
  // After Last, position_ is back on the last match while the index place may already be at its
  // end; this test keeps Next from stepping on from there.
  if (index_->AtEnd(indexPos_)) return true;
  if (backward_)
    index_->Previous(indexPos_);
  else
    index_->Next(indexPos_);
  return index_->AtEnd(indexPos_);
}

int64_t DBF_Cursor::NumberHere() {
  if (!byNumber_) return index_->RecordAt(indexPos_);
  // With 10 records, backward positions 0 and 9 give records 9 and 0.
  return backward_ ? table_->RecordCount() - 1 - position_ : position_;
}

std::unique_ptr<DBF_Record> DBF_Cursor::FromKeys(uint32_t n) const {
  std::unique_ptr<DBF_Record> record(table_->NewRecord());
  if (!record) return record;
  const uint32_t size = record->RecordSize();
  // An index without a key for record n is skipped, and fields that no index covers are not
  // filled; Next therefore comes here only when covered_ is set.
  for (uint32_t i = 0; i < table_->IndexCount(); ++i) {
    const DBF_Index* index = table_->IndexAt(i);
    const DBF_KeyValue* key = index ? index->KeyOf(n) : nullptr;
    if (!key) continue;
    const uint32_t offset = index->KeyOffset();
    if (offset <= size && key->Length() <= size - offset) std::memcpy(record->Data() + offset, key->Data(), key->Length());
  }
  return record;
}

bool DBF_Cursor::Next() {
  recordNumber_ = kNone;
  if (!table_ || position_ == kNone) return false;
  if (position_ == kAtEnd) {
    recordNumber_ = kAtEnd;
    return true;
  }
  if (position_ == kBeforeStart) {
    if (Begin()) return End();
  } else if (Advance()) {
    return End();
  }
  if (position_ >= table_->RecordCount()) return End();
  for (;;) {
    const int64_t n = NumberHere();
    if (n < 0 || n >= table_->RecordCount()) return End();
    recordNumber_ = n;
    // A deleted record has no entries in the indexes; walking by number, it is passed over.
    if (!table_->IsDeleted(static_cast<uint32_t>(n))) {
      if (!filters_ || filters_->Count() == 0) {
        ++matches_;
        return true;
      }
      const uint8_t* bytes;
      uint32_t size;
      std::unique_ptr<DBF_Record> fromKeys;
      // Bytes to test come from the key under the walk if that is enough, else from a record
      // rebuilt from its keys; the table is asked when a filter's field has no index or the record
      // is in memory.
      if (keyOnly_) {
        const DBF_KeyValue* key = index_->KeyAt(indexPos_);
        const size_t offset = index_->KeyOffset();
        if (!key || offset > keyRecord_.size() || key->Length() > keyRecord_.size() - offset) return false;
        std::memcpy(keyRecord_.data() + offset, key->Data(), key->Length());
        bytes = keyRecord_.data();
        size = static_cast<uint32_t>(keyRecord_.size());
      } else {
        const DBF_Record* tested;
        if (covered_ && !table_->HasRecord(static_cast<uint32_t>(n))) {
          fromKeys = FromKeys(static_cast<uint32_t>(n));
          if (!fromKeys) return false;
          tested = fromKeys.get();
        } else {
          tested = CurrentRecord();
          if (!tested) {
            recordNumber_ = kNone;
            return false;
          }
        }
        bytes = tested->Data();
        size = tested->RecordSize();
      }
      if (filters_->MatchesAll(bytes, size)) {
        ++matches_;
        return true;
      }
      // Past the run the bounding filter passes, no later entry can match.
      if (keyFilter_ && !keyFilter_->Matches(bytes, size)) return End();
    }
    recordNumber_ = kNone;
    if (Advance()) return End();
  }
}

bool DBF_Cursor::Previous() {
  if (position_ == kBeforeStart) return false;
  // From the end, the record count stands in for the position. Just position 0 comes out as kNone
  // here, which sends the cursor back to before the start.
  position_ = position_ == kAtEnd ? static_cast<int64_t>(table_ ? table_->RecordCount() : 0) : position_ - 1;
  if (position_ == kNone) {
    position_ = recordNumber_ = kBeforeStart;
    return true;
  }
  End();
  return false;
}

bool DBF_Cursor::Skip(int32_t n) {
  bool result = true;
  // Counted in 64 bits so that negating the smallest int32_t can't overflow. Zero steps give true.
  for (int64_t i = 0; i < (n < 0 ? -int64_t{n} : n); ++i) {
    result = n > 0 ? Next() : Previous();
    if (!result) break;
  }
  return result;
}

// Walks to the end, noting the place before each step, then restores the last one noted. If the
// walk began before the start and nothing matched, CurrentRecord steps again, reaches the end and
// returns null.
bool DBF_Cursor::Last() {
  int64_t position = position_, number = recordNumber_;
  while (!IsAtEnd()) {
    position = position_;
    number = recordNumber_;
    if (!Next()) break;
  }
  position_ = position;
  recordNumber_ = number;
  return CurrentRecord() != nullptr;
}

int32_t DBF_Cursor::Count() {
  if (!table_) return 0;
  // With the table unchanged, the stored count is returned and the cursor doesn't move.
  if (countValid_ && countChanges_ == table_->Changes()) return count_;
  // Must be zeroed before Rewind, whose step already counts the first match.
  matches_ = 0;
  Rewind();
  Last();
  count_ = matches_;
  countValid_ = true;
  countChanges_ = table_->Changes();
  return count_;
}

DBF_Record* DBF_Cursor::CurrentRecord() {
  if (!table_) return nullptr;
  if (position_ == kBeforeStart) Next();
  if (recordNumber_ < 0) return nullptr;
  if (!record_) record_.reset(table_->NewRecord());
  if (!record_ || !table_->GetRecord(static_cast<uint32_t>(recordNumber_), record_.get())) return nullptr;
  return record_.get();
}

// Returns true even without a record, so callers must test the pointer.
bool DBF_Cursor::GetRecord(DBF_Record** out) {
  DBF_Record* record = CurrentRecord();
  if (out) *out = record;
  return true;
}

bool DBF_Cursor::SeekValue(const DBF_Value& value) {
  if (!index_) return false;
  position_ = recordNumber_ = kNone;
  const int64_t n = index_->Find(value, false);
  if (n == -1) return false;
  recordNumber_ = n;
  position_ = 0;
  return true;
}
