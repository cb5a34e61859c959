// Record stores: where a table keeps the records it holds in memory, by record number. A store
// owns every record put into it and deletes what it drops. Three kinds: the null store keeps
// nothing (every record comes from the data file), the cache keeps the most recently used records
// up to its capacity, and the array keeps every record of its table by number. A table holds one
// through its forwarding store (DBF_TableStore, table.h), which picks the kind by the table's flags.
#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "tables/record.h"

class DBFTable;

class DBF_RecordStore {
 public:
  static constexpr uint32_t kDefaultCapacity = 128;
  static constexpr uint32_t kDefaultFlags = 0x10;

  // Without a table: flags 16. With one: a copy of the table's flags, and the table as owner.
  DBF_RecordStore() = default;
  explicit DBF_RecordStore(DBFTable* owner);
  DBF_RecordStore(const DBF_RecordStore&) = delete;
  DBF_RecordStore& operator=(const DBF_RecordStore&) = delete;
  virtual ~DBF_RecordStore() = default;

  virtual uint32_t GetFlags() const { return flags_; }
  // Returns the old flags.
  virtual uint32_t SetFlags(uint32_t flags);
  virtual bool SetFlag2(bool on);
  virtual bool TestFlag2() const { return (flags_ & 0x02) != 0; }
  virtual void Flush() {}

  // Deletes every record held.
  virtual bool Clear() = 0;
  // Fills the store from its table's data file (what each kind holds of it).
  virtual bool Load() = 0;
  // Copies the held record's bytes into `out`; false for a null `out`, a number not held, or a
  // record of another size.
  virtual bool GetCopy(uint32_t n, DBF_Record* out) = 0;
  // The held record (still the store's), or null.
  virtual DBF_Record* Get(uint32_t n) = 0;
  // Takes the record over under the number, deleting one held there; false for null. The record
  // is the store's whatever the result: one it can't hold is deleted.
  virtual bool Put(uint32_t n, DBF_Record* record) = 0;
  virtual bool Remove(uint32_t n) = 0;
  virtual bool Has(uint32_t n) const = 0;

  uint32_t Capacity() const { return capacity_; }
  DBFTable* Owner() const { return owner_; }

 protected:
  uint32_t capacity_ = kDefaultCapacity;
  uint32_t flags_ = kDefaultFlags;
  DBFTable* owner_ = nullptr;
};

class DBF_NullStore : public DBF_RecordStore {
 public:
  using DBF_RecordStore::DBF_RecordStore;
  bool Clear() override { return true; }
  bool Load() override { return true; }
  bool GetCopy(uint32_t, DBF_Record*) override { return false; }
  DBF_Record* Get(uint32_t) override { return nullptr; }
  bool Put(uint32_t, DBF_Record* record) override;
  bool Remove(uint32_t) override { return true; }
  bool Has(uint32_t) const override { return false; }
};

// An entry of the cache: its number and the record it owns.
class DBF_CacheEntry {
 public:
  DBF_CacheEntry() = default;
  DBF_CacheEntry(uint32_t key, DBF_Record* record) : key_(key), record_(record) {}
  uint32_t Key() const { return key_; }
  DBF_Record* Record() const { return record_.get(); }

 private:
  uint32_t key_ = 0xFFFFFFFF;
  std::unique_ptr<DBF_Record> record_;
};

class DBF_CacheStore : public DBF_RecordStore {
 public:
  // The capacity is at least 4. A put that brings the count to the capacity drops the least
  // recently used record, so the cache holds at most capacity - 1 records after a put.
  DBF_CacheStore(DBFTable* owner, uint32_t capacity);
  ~DBF_CacheStore() override { Clear(); }

  void Flush() override { Clear(); }
  bool Clear() override;
  bool Load() override { return true; }
  bool GetCopy(uint32_t n, DBF_Record* out) override;
  // Counts as a use: the record becomes the most recently used.
  DBF_Record* Get(uint32_t n) override;
  bool Put(uint32_t n, DBF_Record* record) override;
  bool Remove(uint32_t n) override;
  bool Has(uint32_t n) const override { return map_.count(n) != 0; }

  uint32_t Count() const { return count_; }
  // The numbers held, least recently used first.
  std::vector<uint32_t> UseOrder() const { return {uses_.begin(), uses_.end()}; }

 private:
  struct Held {
    DBF_CacheEntry entry;
    std::list<uint32_t>::iterator use;
  };
  uint32_t count_ = 0;
  std::map<uint32_t, Held> map_;
  std::list<uint32_t> uses_;
};

class DBF_ArrayStore : public DBF_RecordStore {
 public:
  DBF_ArrayStore(DBFTable* owner, uint32_t initialSize, uint32_t extra);
  ~DBF_ArrayStore() override = default;

  // Every record deleted, the array freed.
  void Flush() override { std::vector<std::unique_ptr<DBF_Record>>().swap(slots_); }
  // Every record deleted; the array keeps its size.
  bool Clear() override;
  // Grows to the table's record count (at least the initial size) and reads every record of the
  // table's data file into its slot.
  bool Load() override;
  bool GetCopy(uint32_t n, DBF_Record* out) override;
  DBF_Record* Get(uint32_t n) override { return n < slots_.size() ? slots_[n].get() : nullptr; }
  // Grows the array to hold n first.
  bool Put(uint32_t n, DBF_Record* record) override;
  bool Remove(uint32_t n) override;
  // Whether n lies within the array, held or not.
  bool Has(uint32_t n) const override { return n < slots_.size(); }

  // Makes room for slots up to `count`: count + extra + 1 slots when it is not below the size.
  // False when that much can't be had.
  bool Grow(uint32_t count);
  uint32_t Size() const { return static_cast<uint32_t>(slots_.size()); }

 private:
  uint32_t initialSize_;
  uint32_t extra_;
  std::vector<std::unique_ptr<DBF_Record>> slots_;
};
