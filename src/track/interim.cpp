/*
 * Builds, serialises and loads a flat track wholly in memory.
 */
#include "track/interim.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "track/bwinit.h"

bool Track_MakeFlat(const tFlatTrack& spec) {
  tFrdBuild track;
  if (!Frd_BuildFlat(spec, &track)) return false;
  const std::vector<uint8_t> bytes = Frd_Write(track);
  // The vector dies on return, so the loader gets a malloc copy, with std::free to release it.
  auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (!block) return false;
  std::memcpy(block, bytes.data(), bytes.size());
  return Bwinit_LoadFrdBlock(block, bytes.size(), std::free);
}
