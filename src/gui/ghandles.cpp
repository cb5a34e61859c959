#include "gui/ghandles.h"

#include <algorithm>

namespace {
// Holes are closed once they are most of the registry and more than a few: removing every item
// of a large tree in turn stays linear, and a registry that keeps its items never compacts.
constexpr size_t kMinHolesToCompact = 64;
}  // namespace

int32_t GHandleRegistry::Add(void* item) {
  last_ += 4;
  entries_.push_back({last_, item});
  return last_;
}

const GHandleRegistry::Entry* GHandleRegistry::Locate(int32_t handle) const {
  if (handle <= 0 || entries_.empty()) return nullptr;
  const int32_t first = entries_.front().handle;
  if (handle < first || handle > last_ || (handle - first) % 4 != 0) return nullptr;
  // Handles differ by 4 at least, so the entry is never past this place, and stands on it while
  // no hole before it has been closed.
  const size_t place = static_cast<size_t>(handle - first) / 4;
  const size_t end = std::min(place + 1, entries_.size());
  if (place < entries_.size() && entries_[place].handle == handle) return &entries_[place];
  const auto found = std::lower_bound(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(end), handle,
                                      [](const Entry& e, int32_t h) { return e.handle < h; });
  return found != entries_.begin() + static_cast<std::ptrdiff_t>(end) && found->handle == handle ? &*found : nullptr;
}

void* GHandleRegistry::Find(int32_t handle) const {
  const Entry* e = Locate(handle);
  return e ? e->item : nullptr;
}

void GHandleRegistry::Remove(int32_t handle) {
  auto* e = const_cast<Entry*>(Locate(handle));
  if (!e || !e->item) return;
  e->item = nullptr;
  ++holes_;
  // Trailing holes go at once: the next item takes the place after the last live one.
  while (!entries_.empty() && !entries_.back().item) {
    entries_.pop_back();
    --holes_;
  }
  if (holes_ >= kMinHolesToCompact && holes_ * 2 > entries_.size()) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& x) { return !x.item; }),
                   entries_.end());
    holes_ = 0;
  }
}
