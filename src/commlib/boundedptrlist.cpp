/*
 * Keeps pointers in order of arrival, growing by one slot per add up to a maximum, after which
 * each add pushes out the oldest; Init must run first, because Setup tests its flag.
 */
#include "commlib/boundedptrlist.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr int kDbSuccess = 1;
constexpr int kDbOutOfMemory = 5;
}  // namespace

void BoundedPtrList::Init() {
  items = nullptr;
  count = 0;
  maximum = 0;
  freeCallback = nullptr;
  setUp = 0;
}

void BoundedPtrList::Setup(int32_t maximumCount, FreeCallback callback) {
  if (setUp) return;
  maximum = maximumCount;
  freeCallback = callback;
  setUp = 1;
}

int BoundedPtrList::Add(void* item) {
  // A maximum of 0 means no limit. With a maximum of 3, adding d to a, b, c frees a and leaves b,
  // c, d.
  if (maximum != 0 && count == maximum) {
    if (items[0] && freeCallback) freeCallback(items[0]);
    std::memmove(items, items + 1, sizeof(void*) * static_cast<size_t>(maximum - 1));
    items[maximum - 1] = item;
    return kDbSuccess;
  }
  // The old array is kept until the new one exists, so a failed allocation leaves the list
  // unchanged.
  auto** grown = static_cast<void**>(std::malloc(sizeof(void*) * (static_cast<size_t>(count) + 1)));
  if (!grown) return kDbOutOfMemory;
  if (count > 0) std::memcpy(grown, items, sizeof(void*) * static_cast<size_t>(count));
  std::free(items);
  items = grown;
  items[count++] = item;
  return kDbSuccess;
}

void BoundedPtrList::Clear() {
  for (int32_t i = 0; i < count; ++i) {
    if (items[i]) {
      if (freeCallback) freeCallback(items[i]);
      items[i] = nullptr;
    }
  }
  // The maximum and callback stay, so the list can be refilled without Setup.
  std::free(items);
  items = nullptr;
  count = 0;
}
