// The key-track format: a list of keys, each a 16.16 position and a fixed-point quaternion, one
// every so many race ticks. The same bytes are a ".can" file (the animation player's global
// tracks, anim.h) and the attached data of a key-animated world object in a track file. This is
// the format's one reader check and one writer; the player samples tracks in place.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/quatern.h"

// Tracks are read in place: the bytes are the host's own.
static_assert(std::endian::native == std::endian::little);

struct tAnimKey {
  int32_t x, y, z;  // 16.16
  tQuat16 rotation;  // 1.0 = 0x4000
};
static_assert(sizeof(tAnimKey) == 20);

// The head; `keyCount` keys follow it.
struct tAnimTrack {
  uint8_t reserved[4];  // byte 1: the effect-map number of the track effects' lights (0 none)
  uint16_t keyCount;
  uint16_t ticksPerKey;  // 0 and values above 400 stand for 6
};
static_assert(sizeof(tAnimTrack) == 8);

constexpr size_t kAnimTrackHeadSize = sizeof(tAnimTrack);
constexpr int32_t kAnimMaxTicksPerKey = 400;
constexpr int32_t kAnimDefaultTicksPerKey = 6;

inline const tAnimKey* Anim_Keys(const tAnimTrack* track) { return reinterpret_cast<const tAnimKey*>(track + 1); }
inline uint8_t Anim_EffectMap(const tAnimTrack* track) { return track->reserved[1]; }

// Whether `size` bytes hold a key track that can be sampled: its head, at least two keys (the
// sampling divides by the count of intervals between keys) and every key it counts. False with
// the reason in *why.
bool Anim_CheckTrack(const uint8_t* bytes, size_t size, std::string* why);

// A key track's bytes.
std::vector<uint8_t> Anim_WriteTrack(uint8_t effectMap, uint16_t ticksPerKey, const std::vector<tAnimKey>& keys);
