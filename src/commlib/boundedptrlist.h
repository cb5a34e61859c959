// A growable list of pointers that can be capped: when a capped list is full, adding drops the
// oldest item (handing it to the free callback) and keeps the count. Plain data, no lock; the
// owner keeps it in a global or a record, so Init() rather than a constructor clears it.
#pragma once
#include <cstdint>

struct BoundedPtrList {
  using FreeCallback = void (*)(void* item);

  void** items;
  int32_t count;
  int32_t maximum;  // 0: unlimited
  FreeCallback freeCallback;
  uint8_t setUp;

  void Init();
  // Only the first call takes effect.
  void Setup(int32_t maximumCount, FreeCallback callback);
  // 1 (DB_SUCCESS), or 5 (DB_OUT_OF_MEMORY) with the list unchanged.
  int Add(void* item);
  // Passes every non-null item to the free callback and empties the list.
  void Clear();
  void Free() { Clear(); }
};
