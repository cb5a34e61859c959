/*
 * Holds a table's records in memory by number, in one of three ways: not at all, as a bounded set
 * ordered by use, or as a growable array. Records go in through Put, which takes ownership, and
 * come out as a pointer or a copy of the bytes. The cache keeps a list of numbers in order of use
 * beside its map, and the two must change together.
 */
#include "tables/store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tables/table.h"

namespace {

bool CopyBytes(const DBF_Record* from, DBF_Record* out) {
  if (!from || !out || from->RecordSize() != out->RecordSize()) return false;
  std::memcpy(out->Data(), from->Data(), out->RecordSize());
  return true;
}

}  // namespace

DBF_RecordStore::DBF_RecordStore(DBFTable* owner) : owner_(owner) {
  if (owner) flags_ = owner->GetFlags();
}

uint32_t DBF_RecordStore::SetFlags(uint32_t flags) {
  const uint32_t old = flags_;
  flags_ = flags;
  return old;
}

bool DBF_RecordStore::SetFlag2(bool on) {
  flags_ = on ? flags_ | 0x02 : flags_ & ~0x02u;
  return true;
}

// Reports success though nothing is kept, because the table's reads and writes fail when Put does.
bool DBF_NullStore::Put(uint32_t, DBF_Record* record) {
  if (!record) return false;
  delete record;
  return true;
}

// ---- cache

DBF_CacheStore::DBF_CacheStore(DBFTable* owner, uint32_t capacity) {
  owner_ = owner;
  capacity_ = std::max<uint32_t>(capacity, 4);
}

bool DBF_CacheStore::Clear() {
  uses_.clear();
  map_.clear();
  count_ = 0;
  return true;
}

DBF_Record* DBF_CacheStore::Get(uint32_t n) {
  const auto it = map_.find(n);
  if (it == map_.end()) return nullptr;
  // Splicing moves the list node without invalidating iterators, so the one kept in the map entry
  // stays good.
  uses_.splice(uses_.end(), uses_, it->second.use);
  return it->second.entry.Record();
}

bool DBF_CacheStore::GetCopy(uint32_t n, DBF_Record* out) {
  if (!out) return false;
  return CopyBytes(Get(n), out);
}

bool DBF_CacheStore::Put(uint32_t n, DBF_Record* record) {
  if (!record) return false;
  const auto it = map_.find(n);
  if (it == map_.end()) {
    ++count_;
  } else {
    uses_.erase(it->second.use);
    map_.erase(it);
  }
  uses_.push_back(n);
  map_.emplace(n, Held{DBF_CacheEntry(n, record), std::prev(uses_.end())});
  // With a capacity of 128, the 128th distinct number brings the count to 128 and the oldest goes,
  // leaving 127. Replacing a held number doesn't raise the count, so it drops nothing.
  if (count_ >= capacity_) {
    const uint32_t oldest = uses_.front();
    uses_.pop_front();
    if (map_.erase(oldest)) --count_;
  }
  return true;
}

bool DBF_CacheStore::Remove(uint32_t n) {
  const auto it = map_.find(n);
  if (it == map_.end()) return true;
  uses_.erase(it->second.use);
  map_.erase(it);
  --count_;
  return true;
}

// ---- array

DBF_ArrayStore::DBF_ArrayStore(DBFTable* owner, uint32_t initialSize, uint32_t extra)
    : DBF_RecordStore(owner), initialSize_(initialSize), extra_(extra) {}

bool DBF_ArrayStore::Grow(uint32_t count) {
  if (count < slots_.size()) return true;
  // Summed in 64 bits so that a count near the 32-bit limit is refused instead of wrapping to a
  // small size. Growing for number 300 with 128 extra gives 429 slots, the last numbered 428.
  const uint64_t size = uint64_t{count} + extra_ + 1;
  if (size > 0xFFFFFFFFu) return false;
  try {
    slots_.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool DBF_ArrayStore::GetCopy(uint32_t n, DBF_Record* out) {
  if (!out || n >= slots_.size()) return false;
  return CopyBytes(slots_[n].get(), out);
}

bool DBF_ArrayStore::Put(uint32_t n, DBF_Record* record) {
  if (!record) return false;
  if (n >= slots_.size() && !Grow(n)) {
    delete record;
    return false;
  }
  slots_[n].reset(record);
  return true;
}

bool DBF_ArrayStore::Remove(uint32_t n) {
  if (n < slots_.size()) slots_[n].reset();
  return true;
}

bool DBF_ArrayStore::Clear() {
  for (auto& slot : slots_) slot.reset();
  return true;
}

bool DBF_ArrayStore::Load() {
  if (!owner_) return true;
  if (!Grow(std::max(initialSize_, owner_->RecordCount()))) return false;
  for (uint32_t n = 0; n < owner_->RecordCount(); ++n) {
    // A record already held is read over in place, so pointers handed out by Get stay valid.
    if (DBF_Record* held = Get(n)) {
      owner_->ReadRecord(n, held);
      continue;
    }
    DBF_Record* record = owner_->NewRecord();
    if (!record) return false;
    owner_->ReadRecord(n, record);
    if (!Put(n, record)) return false;
  }
  return true;
}
