/*
 * Keeps a table's in-memory store, indexes, deletion marks and data file in step. Reads try the
 * store first and fall back to the data file; writes go to the store, then to the file when the
 * table has one, and Append adds the index entries last. Bulk deletes and updates first collect
 * the matching numbers with a cursor, then handle the records one at a time. The flags pick the
 * kind of store, so changing them can drop the records held in memory.
 */
#include "tables/table.h"

#include "tables/cursor.h"
#include "tables/except.h"

namespace {

const char kSource[] = "Dbf\\DBF_Table";
constexpr int kAppendViolationLine = 1329;
constexpr int kDeleteLine = 1124;

}  // namespace

// ---- the table's store

DBF_TableStore::DBF_TableStore(DBFTable* owner) : DBF_RecordStore(owner) { Remake(); }

// The bits are tested in order: 0x21 has bit 0x01 and gives a null store, 0x2E has 0x04 and 0x08
// and gives an array sized to the record count, and 0x30 has none of these and gives a cache.
void DBF_TableStore::Remake() {
  const uint32_t flags = flags_;
  if (flags & DBFTable::kNullStore) {
    inner_ = std::make_unique<DBF_NullStore>(owner_);
  } else if (flags & DBFTable::kArrayStore) {
    if (flags & DBFTable::kLoadAll)
      inner_ = std::make_unique<DBF_ArrayStore>(owner_, owner_ ? owner_->RecordCount() : 0, 5);
    else
      inner_ = std::make_unique<DBF_ArrayStore>(owner_, 128, 128);
    inner_->SetFlags(flags);
  } else {
    inner_ = std::make_unique<DBF_CacheStore>(owner_, kDefaultCapacity);
  }
}

uint32_t DBF_TableStore::SetFlags(uint32_t flags) {
  const uint32_t old = DBF_RecordStore::SetFlags(flags);
  if (old != flags) Remake();
  return old;
}

bool DBF_TableStore::SetFlag2(bool on) {
  if (TestFlag2() != on) {
    inner_.reset();
    DBF_RecordStore::SetFlag2(on);
    Remake();
  }
  return true;
}

bool DBF_TableStore::Put(uint32_t n, DBF_Record* record) {
  if (inner_) return inner_->Put(n, record);
  delete record;
  return false;
}

// ---- the table

DBFTable::DBFTable() : store_(std::make_unique<DBF_TableStore>(this)) {}

DBFTable::~DBFTable() { CloseDataFile(); }

uint32_t DBFTable::SetFlags(uint32_t flags) {
  const uint32_t old = flags_;
  // Set before the store's, because a store being remade reads the flags back from the table.
  flags_ = flags;
  if (store_) store_->SetFlags(flags);
  ++changes_;
  return old;
}

bool DBFTable::SetFileBacked(bool on) {
  // The store isn't told: this bit plays no part in choosing its kind, so the records it holds
  // stay.
  flags_ = on ? flags_ | kFileBacked : flags_ & ~kFileBacked;
  return true;
}

bool DBFTable::SetFlag2(bool on) {
  flags_ = on ? flags_ | kFlag2 : flags_ & ~kFlag2;
  ++changes_;
  return store_ ? store_->SetFlag2(on) : true;
}

void DBFTable::Close() {
  CloseDataFile();
  store_.reset();
  DropIndexes();
  recordCount_ = 0;
  deleted_.clear();
  ++changes_;
}

void DBFTable::DropIndexes() {
  indexes_.clear();
  ++changes_;
}

void DBFTable::Empty() {
  store_ = std::make_unique<DBF_TableStore>(this);
  for (auto& index : indexes_)
    if (index) index->Clear();
  recordCount_ = 0;
  deleted_.clear();
  ++changes_;
}

// ---- records

bool DBFTable::GetRecord(uint32_t n, DBF_Record* record) {
  if (!record || record->RecordSize() != RecordSize() || IsDeleted(n)) return false;
  if (store_ && store_->GetCopy(n, record)) return true;
  if (!ReadRecord(n, record)) return false;
  // The store takes ownership of what it is given, so it gets a clone and the caller keeps its own
  // record.
  DBF_Record* copy = record->Clone();
  return copy && store_ && store_->Put(n, copy);
}

bool DBFTable::WriteRecord(uint32_t n, const DBF_Record* record) {
  if (!record || record->RecordSize() != RecordSize() || !store_) return false;
  DBF_Record* copy = record->Clone();
  if (!copy || !store_->Put(n, copy)) return false;
  // Writing under a deleted number brings it back into use.
  if (n < deleted_.size()) deleted_[n] = false;
  ++changes_;
  if (!IsFileBacked()) return true;
  std::FILE* file = OpenDataFile();
  // The cast comes before the multiplication so that the offset is computed in off_t, not in 32
  // bits. Record 3 of a table with 28-byte records starts at 32 + 3 * 28 = 116.
  if (!file || fseeko(file, kHeaderSize + static_cast<off_t>(n) * RecordSize(), SEEK_SET) != 0) return false;
  return record->Write(file);
}

bool DBFTable::Append(const DBF_Record* record) {
  if (!record) return false;
  // Checked before anything is stored, so a duplicate key leaves store, file and count as they
  // were.
  if (KeyExists(record)) DBF_Throw(eDBFE_KeyViolation, kSource, kAppendViolationLine, "");
  // The count doubles as the next number: with 5 records the new one becomes number 5. Deleting
  // doesn't lower the count, so a deleted number isn't handed out again.
  const uint32_t n = recordCount_;
  if (!WriteRecord(n, record)) return false;
  ++recordCount_;
  try {
    IndexRecord(record, n);
  } catch (...) {
    // A key an index's type can't take: the record goes again, so that every index agrees.
    IndexRecord(nullptr, n);
    store_->Remove(n);
    // The number is free again; bytes already written to a data file lie past the count, and the
    // next append writes over them.
    --recordCount_;
    throw;
  }
  return true;
}

bool DBFTable::KeyExists(const DBF_Record* record) const {
  for (const auto& index : indexes_)
    if (index && index->IsUnique() && index->FindRecord(record) != -1) return true;
  return false;
}

bool DBFTable::KeyTakenByOther(const DBF_Record* record, uint32_t n) const {
  for (const auto& index : indexes_) {
    if (!index || !index->IsUnique()) continue;
    const int64_t holder = index->FindRecord(record);
    // A record may keep its own key: rewriting record 7 finds 7 as the holder, which is no
    // conflict.
    if (holder != -1 && holder != n) return true;
  }
  return false;
}

bool DBFTable::IndexRecord(const DBF_Record* record, uint32_t n) {
  for (const auto& index : indexes_) {
    if (!index) continue;
    if (record)
      index->InsertRecord(n, record);
    else
      index->UpdateRecord(n, nullptr);
  }
  ++changes_;
  return true;
}

bool DBFTable::ReindexRecord(const DBF_Record* record, uint32_t n) {
  for (const auto& index : indexes_)
    if (index) index->UpdateRecord(n, record);
  ++changes_;
  return true;
}

bool DBFTable::DeleteRecord(int64_t n) {
  if (n < 0 || n >= recordCount_) return false;
  // The data file can't lose a record: refused before anything changes, so that a record stays
  // in store, indexes and file alike.
  if (IsFileBacked()) DBF_Throw(eDBFE_Unimplemented, kSource, kDeleteLine, "");
  const auto number = static_cast<uint32_t>(n);
  if (!store_ || !store_->Remove(number)) return false;
  IndexRecord(nullptr, number);
  // The marks reach only as far as a delete has needed, and IsDeleted takes a missing one as not
  // deleted. A first delete of number 6 makes 7 marks, the first 6 of them false.
  if (number >= deleted_.size()) deleted_.resize(number + 1);
  deleted_[number] = true;
  return true;
}

bool DBFTable::Matching(const DBF_FilterList* filters, std::vector<uint32_t>& out) {
  DBF_Cursor cursor(this, filters, nullptr, false);
  if (!cursor.Rewind()) return false;
  while (!cursor.IsAtEnd()) {
    out.push_back(static_cast<uint32_t>(cursor.RecordNumber()));
    // A failed step ends the walk, but the numbers found until then stay in the list, and the
    // callers still handle them.
    if (!cursor.Next()) return false;
  }
  return true;
}

bool DBFTable::DeleteWhere(const DBF_FilterList* filters) {
  // Every match is found before the first goes, so deleting never disturbs the walk.
  std::vector<uint32_t> doomed;
  const bool walked = Matching(filters, doomed);
  if (doomed.empty()) return walked;
  for (const uint32_t n : doomed) DeleteRecord(n);
  return walked;
}

bool DBFTable::DeleteByKey(const DBF_Value& value) {
  std::unique_ptr<DBF_FilterList> filters(KeyFilters());
  if (!filters || filters->Count() != 1) return false;
  filters->At(0)->SetEqual(value);
  return DeleteWhere(filters.get());
}

bool DBFTable::UpdateWhere(const DBF_FilterList* filters, const DBF_MemberList* members) {
  std::vector<uint32_t> matches;
  // Collected up front because rewriting a key can move the record in the index the cursor walks.
  bool all = Matching(filters, matches);
  std::unique_ptr<DBF_Record> record(NewRecord());
  if (!record) return false;
  for (const uint32_t n : matches) {
    if (!GetRecord(n, record.get())) {
      all = false;
      continue;
    }
    record->Fill(members);
    // The key is checked before the write, so a record refused over its key stays as it was in
    // store, file and indexes. An accepted record is reindexed before the next check: if two
    // matches get the same unique key, the first takes it and the second is refused.
    if (KeyTakenByOther(record.get(), n) || !WriteRecord(n, record.get())) {
      all = false;
      continue;
    }
    ReindexRecord(record.get(), n);
  }
  return all;
}

DBF_FilterList* DBFTable::KeyFilters() const {
  std::unique_ptr<DBF_Record> record(NewRecord());
  auto filters = std::make_unique<DBF_FilterList>();
  for (const auto& index : indexes_) {
    if (!index || !index->IsUnique()) continue;
    filters->PushFront(new DBF_Filter(record ? record->ClassName() : "", index->KeyType(), index->KeyOffset(),
                                      index->KeySize(), index->Name()));
  }
  return filters->Count() ? filters.release() : nullptr;
}

// ---- indexes

DBF_Index* DBFTable::FindIndex(const char*, DBF_FieldType type, uint32_t offset, uint32_t size, const char*) const {
  // AddIndex doesn't look for an index already on the field, so there can be several; the one
  // added first is found.
  for (const auto& index : indexes_)
    if (index && index->KeyType() == type && index->KeyOffset() == offset && index->KeySize() == size)
      return index.get();
  return nullptr;
}

bool DBFTable::AddIndex(const char* fieldName, DBF_FieldType type, uint32_t offset, uint32_t size,
                        const char* indexName) {
  std::unique_ptr<DBF_Record> record(NewRecord());
  if (!record) return false;
  auto index = std::make_unique<DBF_Index>(fieldName, type, indexName, offset, size, record->RecordSize());
  // An index the constructor refused stays undefined; so does one whose field isn't in the record.
  if (index->KeyType() == DBF_FT_NULL || !index->FieldFits(record->RecordSize())) return false;
  indexes_.push_back(std::move(index));
  ++changes_;
  return true;
}

// ---- cursors

DBF_Cursor* DBFTable::NewCursor(const DBF_FilterList* filters, DBF_Index* index, bool backward) {
  return new DBF_Cursor(this, filters, index, backward);
}

bool DBFTable::DeleteCursor(DBF_Cursor** cursor) {
  if (!cursor || !*cursor) return false;
  // Clearing the caller's pointer afterwards makes a second call return false instead of deleting
  // twice.
  delete *cursor;
  *cursor = nullptr;
  return true;
}

bool DBFTable::CursorRecord(DBF_Cursor* cursor, DBF_Record** out) {
  DBF_Record* record = cursor ? cursor->CurrentRecord() : nullptr;
  // Written even without a current record, so the caller gets null and not an old pointer.
  if (out) *out = record;
  return record != nullptr;
}

bool DBFTable::CursorRewind(DBF_Cursor* cursor) { return cursor && cursor->Rewind(); }
bool DBFTable::CursorLast(DBF_Cursor* cursor) { return cursor && cursor->Last(); }
bool DBFTable::CursorNext(DBF_Cursor* cursor) { return cursor && cursor->Next(); }
bool DBFTable::CursorPrevious(DBF_Cursor* cursor) { return cursor && cursor->Previous(); }
bool DBFTable::CursorSkip(DBF_Cursor* cursor, int32_t count) { return cursor && cursor->Skip(count); }
