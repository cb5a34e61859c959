// Body of the track loader's fuzz target: arbitrary bytes, placed so that they end against an
// unreadable page (when their size keeps the block aligned), are loaded as a track file; a load
// that succeeds is walked through every table the loader made, tinted, given its animated
// objects and probed through the quad tree, and everything it reaches must lie inside the bytes.
// A read past the end faults at once; under the sanitizers any stray read is caught. The
// libFuzzer program, the sanitizer test and the unit test all call it.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "track/qquad.h"
#include "render/hrz.h"
#include "track/bwinit.h"

namespace frdfuzz {

// Writable room for up to `capacity` bytes, placed each time so that they start 4-byte aligned and
// end at (or within 3 bytes of) an unreadable page. One arena serves many rounds: its pages stay
// mapped.
class GuardedArena {
 public:
  explicit GuardedArena(size_t capacity) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (capacity + 3 + page_ - 1) / page_ * page_ + page_;
    base_ = static_cast<uint8_t*>(mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) std::abort();
    if (mprotect(base_ + span_ - page_, page_, PROT_NONE) != 0) std::abort();
  }
  ~GuardedArena() { munmap(base_, span_); }
  GuardedArena(const GuardedArena&) = delete;
  GuardedArena& operator=(const GuardedArena&) = delete;
  uint8_t* Place(const uint8_t* data, size_t size) {
    const size_t room = (size + 3) / 4 * 4;
    if (room > span_ - page_) std::abort();
    uint8_t* bytes = base_ + span_ - page_ - room;
    if (size) std::memcpy(bytes, data, size);
    return bytes;
  }

 private:
  uint8_t* base_;
  size_t span_, page_;
};

inline void Within(const void* p, size_t bytes, const uint8_t* base, size_t size) {
  if (!p) return;
  const auto* q = static_cast<const uint8_t*>(p);
  if (q < base || q + bytes > base + size) std::abort();
}

// Sums what an object's tables reach, so that every byte is read.
inline uint32_t Touch(const tFrdObject& o, int32_t texCoords, const uint8_t* base, size_t size) {
  const tWorldObject& r = *o.record;
  Within(o.record, sizeof r, base, size);
  Within(o.data, r.dataSize, base, size);
  Within(o.vertices, 12 * static_cast<size_t>(r.vertexCount), base, size);
  Within(o.colours, 4 * static_cast<size_t>(r.vertexCount), base, size);
  Within(o.polys, 30 * static_cast<size_t>(r.polyCount), base, size);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < r.dataSize; ++i) sum += o.data[i];
  for (int32_t i = 0; i < r.vertexCount; ++i) sum += o.colours[i];
  for (int32_t i = 0; i < r.polyCount; ++i) {
    for (uint16_t t : o.polys[i].texCoord)
      if (t >= texCoords) std::abort();
    for (uint16_t v : o.polys[i].vertex) {
      if (v >= r.vertexCount) std::abort();
      sum += std::bit_cast<uint32_t>(o.vertices[v].x);
    }
  }
  return sum;
}

// Returns whether the bytes loaded.
inline bool LoadAndProbe(GuardedArena& arena, const uint8_t* data, size_t size) {
  uint8_t* block = arena.Place(data, size);
  std::string why;
  const bool loaded = Bwinit_LoadFrdBlock(block, size, nullptr, &why);
  if (loaded == !why.empty()) std::abort();
  if (!loaded) {
    if (Track_SectionCount() || Track_SliceCount() || QQuad_NodeCount()) std::abort();
    Bwinit_FreeFrd();
    return false;
  }
  const uint8_t* base = block;
  int32_t texCoords = 0;
  Within(Track_TexCoords(&texCoords), 4 * static_cast<size_t>(texCoords), base, size);
  Within(Track_GetSlice(0), 84 * static_cast<size_t>(Track_SliceCount()), base, size);
  volatile uint32_t sum = 0;
  for (int32_t s = 0; s < Track_SectionCount(); ++s) {
    const tFrdSection& f = *Track_GetSection(s);
    const tTrackSection& r = *f.record;
    Within(f.vertices, 12 * static_cast<size_t>(r.vertexCount), base, size);
    Within(f.colours, 4 * static_cast<size_t>(r.vertexCount), base, size);
    Within(f.roadPolys, 20 * static_cast<size_t>(r.roadPolyCount), base, size);
    Within(f.trackObjects, 20 * static_cast<size_t>(r.trackObjectCount), base, size);
    Within(f.further, 20 * static_cast<size_t>(r.furtherCount), base, size);
    Within(f.sounds, 16 * static_cast<size_t>(r.soundCount), base, size);
    Within(f.lights, 24 * static_cast<size_t>(r.lightCount), base, size);
    for (int l = 0; l < kFrdPolyLists; ++l) {
      Within(f.polys[l], 30 * static_cast<size_t>(r.polyCount[l]), base, size);
      for (int32_t i = 0; i < r.polyCount[l]; ++i) sum = sum + f.colours[f.polys[l][i].vertex[3]];
    }
    for (int32_t i = 0; i < r.roadPolyCount; ++i) {
      const tVector3* corner[4];
      Track_PolyCorners(s, Track_SectionPoly(s, i), corner);
      for (const tVector3* c : corner) sum = sum + std::bit_cast<uint32_t>(c->z);
    }
    for (const auto& v : r.visible)
      if (v.section >= 0) sum = sum + Track_GetSection(v.section)->record->vertexCount;
    for (int32_t n : r.neighbour)
      if (n >= 0) sum = sum + Track_GetSection(n)->record->vertexCount;
    for (int32_t k = 0; k < r.sliceCount; ++k) sum = sum + std::bit_cast<uint32_t>(Track_GetSlice(8 * s + k)->up.y);
    for (int l = 0; l < kFrdObjectLists; ++l)
      for (int32_t i = 0; i < r.objectList[l].count; ++i) sum = sum + Touch(f.objects[l][i], texCoords, base, size);
  }
  for (int list = 0; list < 2; ++list) {
    int32_t count = 0;
    tFrdObject* objects = Track_WorldList(list, &count);
    for (int32_t i = 0; i < count; ++i) sum = sum + Touch(objects[i], texCoords, base, size);
  }
  // Every leaf names a road polygon that exists.
  for (size_t i = 0; i < QQuad_NodeCount(); ++i) {
    const QQuad_tNode* node = QQuad_NodeAt(i);
    for (int32_t k = 0; QQuad_IsLeaf(node) && k < QQuad_LeafCount(node); ++k) {
      const QQuad_tItem item = QQuad_LeafItem(node, k);
      if (!Track_SectionPoly(item.section, item.polygon)) std::abort();
    }
  }
  gHrzAmbient = {150, 50, 100};
  Bwinit_TintTrack();
  gHrzAmbient = tHrzAmbient{};
  Bwinit_SetupAnimObjects();
  Bwinit_FreeFrd();
  return true;
}

inline bool LoadAndProbe(const uint8_t* data, size_t size) {
  GuardedArena arena(size);
  return LoadAndProbe(arena, data, size);
}

// Rounds of changed copies of a track file: cut, grown, and words or half-words set to values
// that counts, offsets and indices go wrong with. Returns how many loaded.
inline int MutatedRounds(const std::vector<uint8_t>& file, int rounds, uint32_t seed) {
  std::mt19937 rng(seed);
  GuardedArena arena(file.size() + 64);
  int loaded = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint8_t> bytes = file;
    switch (rng() % 5) {
      case 0:
        bytes.resize(rng() % bytes.size());
        break;
      case 1:
        bytes.resize(bytes.size() + 1 + rng() % 64, static_cast<uint8_t>(rng()));
        break;
      case 2:
        for (int n = 0; n < 1 + static_cast<int>(rng() % 3); ++n) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1 << (rng() % 8));
        break;
      default: {
        // The front of the file (header, slices, section records and their arrays) holds the
        // counts and indices; the tree's words are hit too.
        const size_t span = rng() % 2 ? std::min<size_t>(bytes.size(), 16384) : bytes.size();
        for (int n = 0; n < 1 + static_cast<int>(rng() % 3); ++n) {
          const uint32_t values[] = {0, 1, 2, 3, 7, 8, 0xFFFF, 0xFFFFFFFFu, 0x7FFFFFFF, 0x10000, 300, 1024,
                                     static_cast<uint32_t>(rng() % 64), static_cast<uint32_t>(rng())};
          const uint32_t v = values[rng() % (sizeof values / sizeof values[0])];
          if (rng() % 2) {
            const size_t at = (rng() % (span / 4)) * 4;
            std::memcpy(&bytes[at], &v, 4);
          } else {
            const size_t at = (rng() % (span / 2)) * 2;
            const uint16_t h = static_cast<uint16_t>(v);
            std::memcpy(&bytes[at], &h, 2);
          }
        }
      }
    }
    loaded += LoadAndProbe(arena, bytes.data(), bytes.size());
  }
  return loaded;
}

}  // namespace frdfuzz
