/*
 * Packs and reads the decal pattern and small number fields in a triangle's flags word, and
 * tallies solid triangles.
 */
#include "track/decalsg.h"

int32_t gDecalSgSolidCount = 0;

namespace {

constexpr uint32_t kPatternMask = 0x02FC0000u;
constexpr uint32_t kPattern = 0x02380000u;

}  // namespace

int DecalSg_IsDecal(uint32_t flags) { return (flags & kPatternMask) == kPattern ? 1 : 0; }

int DecalSg_GetNumber(uint32_t flags) { return static_cast<int>(flags & 0x1F); }

void DecalSg_SetLow6(uint32_t* flags, uint32_t value) { *flags = (*flags & ~0x3Fu) | (value & 0x3F); }

// Clears bits 10..15, 18, 22 and 23 first; 0x8E00 shifted by 10 equals kPattern, so
// DecalSg_IsDecal then accepts the word.
void DecalSg_SetDecal(uint32_t* flags, uint32_t slot) {
  *flags = (*flags & 0xFF3B03FFu) | (((slot & 0x3F) | 0x8E00u) << 10);
}

int DecalSg_GetSlot(uint32_t flags) { return static_cast<int>((flags >> 10) & 0x3F); }

int DecalSg_CountSolid(uint32_t flags) {
  if (DecalSg_IsDecal(flags) || (flags & 3) != 3) return 0;
  ++gDecalSgSolidCount;
  return 1;
}
