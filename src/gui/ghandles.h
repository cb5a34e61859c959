// Items found by handle, as menus and trees hand them out: one counter per kind of item gives
// 4, 8, 12 ..., never a handle twice, and the registry knows the live items, not owning them.
// Handles only grow, so the entries stay in handle order as they are appended; an item that goes
// leaves a hole that later compaction closes. While no compaction has closed a hole before it,
// an item stands at (handle - first handle) / 4, so the usual lookup is one read; otherwise a
// binary search over the handles, which lie side by side in memory. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class GHandleRegistry {
 public:
  // The next handle, with the item entered under it.
  int32_t Add(void* item);
  // The handle's item leaves; nothing for an unknown handle.
  void Remove(int32_t handle);
  // Null for 0, a handle never handed out or one whose item has gone.
  void* Find(int32_t handle) const;
  size_t GetLiveCount() const { return entries_.size() - holes_; }

 private:
  struct Entry {
    int32_t handle;
    void* item;  // null once the item has gone
  };
  // The entry of the handle, or null.
  const Entry* Locate(int32_t handle) const;

  std::vector<Entry> entries_;
  size_t holes_ = 0;
  int32_t last_ = 0;
};
