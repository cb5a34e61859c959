/*
 * Checks and writes key-track bytes: an 8-byte head, then 20-byte keys, with every multi-byte
 * value little-endian.
 */
#include "track/keytrack.h"

#include "commlib/bytes.h"

bool Anim_CheckTrack(const uint8_t* bytes, size_t size, std::string* why) {
  auto fail = [why](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  // The head must fit before the key count at bytes 4 and 5 can be read.
  if (!bytes || size < kAnimTrackHeadSize) return fail(std::to_string(size) + " bytes, less than a key track's head");
  const uint32_t keys = commlib::LoadLE16(bytes + 4);
  if (keys < 2) return fail(std::to_string(keys) + " key(s); a key track needs two");
  // Two keys need 8 + 2 * 20 = 48 bytes; bytes beyond the last counted key are accepted.
  if (kAnimTrackHeadSize + sizeof(tAnimKey) * static_cast<uint64_t>(keys) > size)
    return fail(std::to_string(keys) + " keys run past its " + std::to_string(size) + " bytes");
  return true;
}

std::vector<uint8_t> Anim_WriteTrack(uint8_t effectMap, uint16_t ticksPerKey, const std::vector<tAnimKey>& keys) {
  // Zero-filled because head bytes 0, 2 and 3 are not set below.
  std::vector<uint8_t> out(kAnimTrackHeadSize + sizeof(tAnimKey) * keys.size(), 0);
  out[1] = effectMap;
  commlib::StoreLE16(out.data() + 4, static_cast<uint16_t>(keys.size()));
  commlib::StoreLE16(out.data() + 6, ticksPerKey);
  uint8_t* p = out.data() + kAnimTrackHeadSize;
  for (const tAnimKey& k : keys) {
    commlib::StoreLE32(p, static_cast<uint32_t>(k.x));
    commlib::StoreLE32(p + 4, static_cast<uint32_t>(k.y));
    commlib::StoreLE32(p + 8, static_cast<uint32_t>(k.z));
    const int16_t q[4] = {k.rotation.x, k.rotation.y, k.rotation.z, k.rotation.w};
    // The rotation fills bytes 12 to 19 of the key; the cast keeps a negative component's bit
    // pattern.
    for (int c = 0; c < 4; ++c) commlib::StoreLE16(p + 12 + 2 * c, static_cast<uint16_t>(q[c]));
    p += sizeof(tAnimKey);
  }
  return out;
}
