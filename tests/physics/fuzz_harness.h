// Body of the quad tree loader's fuzz target: arbitrary bytes, placed so that their last byte lies
// against an unreadable page, are loaded as a stored quad tree; a load that succeeds is probed
// with lookups over its whole area and every leaf it gives is checked to lie inside the bytes. A
// read past the end faults at once, in the unit test as under the sanitizers. The libFuzzer
// program and the unit test both call it.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "track/qquad.h"

namespace qquadfuzz {

// Bytes that end at a page that cannot be read.
class GuardedBytes {
 public:
  GuardedBytes(const uint8_t* data, size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (size + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) std::abort();
    if (mprotect(base_ + span_ - page, page, PROT_NONE) != 0) std::abort();
    bytes_ = base_ + span_ - page - size;
    if (size) std::memcpy(bytes_, data, size);
  }
  ~GuardedBytes() { munmap(base_, span_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  const uint8_t* data() const { return bytes_; }

 private:
  uint8_t* base_;
  uint8_t* bytes_;
  size_t span_;
};

inline float FloatAt(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// Returns whether the bytes loaded.
inline bool LoadAndProbe(const uint8_t* data, size_t size) {
  GuardedBytes bytes(data, size);
  std::string error;
  const bool loaded = QQuad_Load(bytes.data(), size, &error);
  if (loaded != error.empty()) std::abort();
  if (!loaded) {
    const tVector3 origin = {0.0f, 0.0f, 0.0f};
    if (QQuad_FindLeaf(&origin)) std::abort();  // a failed load leaves nothing loaded
    return false;
  }
  const float minX = FloatAt(bytes.data()), minZ = FloatAt(bytes.data() + 4);
  const float maxX = FloatAt(bytes.data() + 8), maxZ = FloatAt(bytes.data() + 12);
  // A 128 x 128 grid of points over the area and a ring beyond it reaches every cell and child.
  for (int i = -2; i < 130; ++i) {
    for (int j = -2; j < 130; ++j) {
      const tVector3 p = {minX + (maxX - minX) * (static_cast<float>(i) + 0.5f) / 128.0f, 0.0f,
                          minZ + (maxZ - minZ) * (static_cast<float>(j) + 0.5f) / 128.0f};
      const QQuad_tNode* leaf = QQuad_FindLeaf(&p);
      if (!leaf) continue;
      if (!QQuad_IsLeaf(leaf) || QQuad_LeafCount(leaf) < 0) std::abort();
      const int32_t count = QQuad_LeafCount(leaf);
      if (count > 0 && static_cast<size_t>(leaf->word[2]) + static_cast<size_t>(count) * kQQuadItemBytes > size)
        std::abort();
      uint32_t sum = 0;
      for (int32_t k = 0; k < count; ++k) sum += QQuad_LeafItem(leaf, k).section;
      (void)sum;
    }
  }
  QQuad_Unload();
  return true;
}

}  // namespace qquadfuzz
