// A table: records of one record class numbered from 0 in the order they are appended, each
// keeping its number for its whole life. The records held in memory live in a record store whose
// kind the table's flags choose; a file-backed table also writes every record to its data file
// and keeps its indexes in its index file. Indexes order the records by a field each and refuse
// duplicates where they are unique; cursors walk them under filters. Used from one thread.
//
// The table files, in the library's folder (DBF_GetPath), named after the table:
//   NAME.DBF  a 32-byte header of little-endian words (flags, record count, record size, index
//             count; bytes 16 to 31 unused), then record n at 32 + n * record size.
//   NAME.idx  the number of indexes, then each index as DBF_Index::Write puts it.
// The data file, once opened, stays open until the table is closed; the index file is opened and
// closed by each operation. Loading refuses files it can't trust and says why in the library's
// log: a record size other than the record class's, a record count beyond the file's bytes, an
// index the index file can't hold.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tables/filter.h"
#include "tables/index.h"
#include "tables/record.h"
#include "tables/store.h"

class DBF_Cursor;
class DBFTable;

// The store a table owns: one inner store of the kind its flags call for, to which it passes every
// record operation. 0x01 makes a null store; else 0x04 an array (128 slots and 128 more at each
// growth; with 0x08, the table's record count and 5); else a cache of 128.
class DBF_TableStore : public DBF_RecordStore {
 public:
  explicit DBF_TableStore(DBFTable* owner);

  // Flags that differ from the old ones make a new inner store (its records are gone).
  uint32_t SetFlags(uint32_t flags) override;
  // A change of bit 0x02 makes a new inner store too.
  bool SetFlag2(bool on) override;
  // Drops the inner store; until the flags change, the record operations find nothing.
  void Flush() override { inner_.reset(); }

  bool Clear() override { return !inner_ || inner_->Clear(); }
  bool Load() override { return inner_ && inner_->Load(); }
  bool GetCopy(uint32_t n, DBF_Record* out) override { return inner_ && inner_->GetCopy(n, out); }
  DBF_Record* Get(uint32_t n) override { return inner_ ? inner_->Get(n) : nullptr; }
  bool Put(uint32_t n, DBF_Record* record) override;
  bool Remove(uint32_t n) override { return !inner_ || inner_->Remove(n); }
  bool Has(uint32_t n) const override { return inner_ && inner_->Has(n); }

  DBF_RecordStore* Inner() const { return inner_.get(); }

 private:
  void Remake();
  std::unique_ptr<DBF_RecordStore> inner_;
};

class DBFTable {
 public:
  // Flag bits.
  static constexpr uint32_t kNullStore = 0x01;
  static constexpr uint32_t kFlag2 = 0x02;
  static constexpr uint32_t kArrayStore = 0x04;
  static constexpr uint32_t kLoadAll = 0x08;  // with 0x04: sized to the records, all read on load
  static constexpr uint32_t kDefaultFlags = 0x10;
  static constexpr uint32_t kFileBacked = 0x20;
  // Bytes before record 0 in the data file; the header itself is 16.
  static constexpr uint32_t kHeaderSize = 32;
  // Folder, separator, table name and extension must fit in this many characters.
  static constexpr size_t kMaxFileName = 299;

  DBFTable();
  DBFTable(const DBFTable&) = delete;
  DBFTable& operator=(const DBFTable&) = delete;
  // Closes the data file; deletes the store and the indexes.
  virtual ~DBFTable();

  // The record size of the table's record class (0 until a derived class sets it).
  uint32_t RecordSize() const { return recordSize_; }
  virtual const char* TableName() const { return "DBFTable"; }
  // A new, zeroed record of the table's class; the caller owns it.
  virtual DBF_Record* NewRecord() const = 0;

  uint32_t GetFlags() const { return flags_; }
  // Stores the flags and passes them to the store (which may change its kind and so drop the
  // records it held); returns the old flags.
  uint32_t SetFlags(uint32_t flags);
  bool SetFileBacked(bool on);
  bool IsFileBacked() const { return (flags_ & kFileBacked) != 0; }
  bool TestFlag2() const { return (flags_ & kFlag2) != 0; }
  bool SetFlag2(bool on);

  // Closes the data file and deletes the store (none is left until a load) and the indexes; the
  // record count becomes 0.
  void Close();
  void DropIndexes();
  // A new store for the flags; every index emptied; record count 0.
  void Empty();

  // ---- files (null, false) when the table isn't file-backed, has no name or its name is too long
  bool DataFileName(std::string& out) const;
  bool IndexFileName(std::string& out) const;
  // The open data file, else opens (or creates) it and keeps it open. Only a file-backed table
  // opens one; one already open is returned whatever the flags.
  std::FILE* OpenDataFile();
  // Opens (or creates) the index file; the caller closes it.
  std::FILE* OpenIndexFile() const;
  // Reads the data file's header (flags, record count and record size become the file's) and the
  // index file. Not file-backed: true. False, with the table closed and empty, for a missing or
  // refused file.
  bool Load();
  bool LoadIndexes();
  // Writes the data file's header with the given flags, then the index file. Not file-backed: true.
  bool Store(uint32_t flags);
  bool StoreDefault() { return Store(flags_); }
  bool StoreIndexes();
  // Remove the data file (closing it first) and the index file: false when not file-backed.
  bool Purge();
  bool RemoveIndexFile();

  // ---- records
  uint32_t RecordCount() const { return recordCount_; }
  bool HasRecord(uint32_t n) const { return store_ && store_->Has(n); }
  // Reads record n from the data file into `record`; false for a null record, one of another size,
  // n not below the record count, or no data file.
  bool ReadRecord(uint32_t n, DBF_Record* record);
  // Copies record n into the caller's record: from the store, else from the data file (the store
  // then keeps a copy). False for a record of another size or a deleted record.
  bool GetRecord(uint32_t n, DBF_Record* record);
  // Puts a copy of the record into the store under n and, file-backed, writes it to the data file.
  bool WriteRecord(uint32_t n, const DBF_Record* record);
  // Adds a record at the end and its keys to every index. A key that a unique index already holds
  // throws DBFE_KeyViolation and adds nothing.
  bool Append(const DBF_Record* record);
  // Removes record n from the store and the indexes; the other records keep their numbers and the
  // record count stays. A file-backed table can't delete: it throws DBFE_Unimplemented and changes
  // nothing.
  bool DeleteRecord(int64_t n);
  // Deletes the records the filters pass.
  bool DeleteWhere(const DBF_FilterList* filters);
  // Deletes the records whose key in the table's one unique index equals the value; false when the
  // table has no unique index or more than one.
  bool DeleteByKey(const DBF_Value& value);
  // Fills the members into every record the filters pass and writes each back, so that store, file
  // and indexes agree. True when every update was made; a record whose new key a unique index
  // holds for another record is left as it was.
  bool UpdateWhere(const DBF_FilterList* filters, const DBF_MemberList* members);
  // Whether a unique index already holds the record's key.
  bool KeyExists(const DBF_Record* record) const;
  // Adds the record's keys to every index under n, or without a record removes n's entries.
  bool IndexRecord(const DBF_Record* record, uint32_t n);
  // Gives n's entries the record's keys.
  bool ReindexRecord(const DBF_Record* record, uint32_t n);
  // A filter for each unique index (the caller owns the list), or null when there is none.
  DBF_FilterList* KeyFilters() const;
  bool IsDeleted(uint32_t n) const { return n < deleted_.size() && deleted_[n]; }
  // Grows with every change of the records or the indexes: what a cursor's count is checked against.
  uint64_t Changes() const { return changes_; }

  // ---- indexes
  uint32_t IndexCount() const { return static_cast<uint32_t>(indexes_.size()); }
  // Null for an empty slot or i not below the count.
  DBF_Index* IndexAt(uint32_t i) const { return i < indexes_.size() ? indexes_[i].get() : nullptr; }
  // The first index on that field (type, offset and size; the names are not compared), or null.
  DBF_Index* FindIndex(const char* fieldName, DBF_FieldType type, uint32_t offset, uint32_t size,
                       const char* indexName) const;
  // Adds an empty index: the records already in the table are not added to it. False when the size
  // isn't the type's (any size for TEXT and BINARY) or the field doesn't lie within the record.
  bool AddIndex(const char* fieldName, DBF_FieldType type, uint32_t offset, uint32_t size, const char* indexName);

  // ---- cursors (cursor.h); a cursor must not outlive its table
  // Without an index the cursor walks the table's first index, or the record numbers in order when
  // the table has none.
  DBF_Cursor* NewCursor(const DBF_FilterList* filters, DBF_Index* index, bool backward);
  bool DeleteCursor(DBF_Cursor** cursor);
  // The cursor's current record (the cursor's own object); true when there is one.
  bool CursorRecord(DBF_Cursor* cursor, DBF_Record** out);
  bool CursorRewind(DBF_Cursor* cursor);
  bool CursorLast(DBF_Cursor* cursor);
  bool CursorNext(DBF_Cursor* cursor);
  bool CursorPrevious(DBF_Cursor* cursor);
  bool CursorSkip(DBF_Cursor* cursor, int32_t count);

 protected:
  void SetRecordSize(uint32_t size) { recordSize_ = size; }

 private:
  bool FileName(const char* extension, std::string& out) const;
  void CloseDataFile();
  void LogFileOperation(int line, const char* operation) const;
  bool Refuse(const char* reason, uint32_t a = 0, uint32_t b = 0);
  // The numbers of the records the filters pass, in the table's first index's order.
  bool Matching(const DBF_FilterList* filters, std::vector<uint32_t>& out);
  bool KeyTakenByOther(const DBF_Record* record, uint32_t n) const;

  std::FILE* dataFile_ = nullptr;
  uint32_t flags_ = kDefaultFlags;
  uint32_t recordCount_ = 0;
  uint32_t recordSize_ = 0;
  std::vector<std::unique_ptr<DBF_Index>> indexes_;
  std::unique_ptr<DBF_TableStore> store_;
  std::vector<bool> deleted_;
  uint64_t changes_ = 0;
};
