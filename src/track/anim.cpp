/*
 * Plays key tracks against the race tick counter. The start-up load fills a table of track
 * pointers, and a playback slot borrows one of them along with its start tick, mode, flags and
 * tag. Sampling subtracts the start tick from gRaceTicks, finds the key interval with Locate and
 * blends the two keys around that time, in floats or in 16.16 fixed point. The table owns the
 * track memory, so the slots are cleared before that memory is freed.
 */
#include "track/anim.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

#include "netplay/tqnlog.h"
#include "platform/hlsfile.h"
#include "shell/sim.h"
#include "shell/paths.h"

namespace {

// A slot is free exactly when its track pointer is null, so assigning Slot{} releases it.
// Anim_StartTrack fills the struct by position and depends on this field order.
struct Slot {
  const tAnimTrack* track = nullptr;  // null: free
  int32_t start = -1;                 // race tick at the start
  int32_t mode = 0;
  int32_t flags = 0;
  int32_t tag = 0;
};

tAnimTrack* gCan[kAnimCanTracks];
Slot gSlots[kAnimSlots];

// 1/65535 in single precision (not 1/65536): the weights of the float sample.
const float kKeyWeight = std::bit_cast<float>(0x37800080u);

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kAnimSlots; }

// A count outside 1..kAnimMaxTicksPerKey falls back to the default, which also keeps a zero out of
// the divisions in Locate.
int32_t TicksPerKey(const tAnimTrack* t) {
  const int32_t c = t->ticksPerKey;
  return c >= 1 && c <= kAnimMaxTicksPerKey ? c : kAnimDefaultTicksPerKey;
}

// Where time t falls on a track of at least two keys.
struct Place {
  int32_t key;        // key index round the loop, 0 .. intervals - 1
  int32_t remainder;  // ticks into that key
  int32_t perKey;
  int32_t intervals;
  bool ended;  // a single play would be over
};

// Five keys make four intervals. At 4 ticks per key, time 18 gives step 4, so key 0 with remainder
// 2, and ended is true because the last interval is number 3. The key stays at or below keyCount -
// 2, so callers can read key + 1 without a check.
bool Locate(const tAnimTrack* t, int32_t time, Place* p) {
  if (!t || t->keyCount < 2) return false;
  if (time < 0) time = 0;
  p->perKey = TicksPerKey(t);
  p->intervals = t->keyCount - 1;
  const int32_t step = time / p->perKey;
  p->key = step % p->intervals;
  p->remainder = time % p->perKey;
  p->ended = step >= p->intervals;
  return true;
}

// r(p): the top 48 bits of a 64-bit product, rounded by the bit below them.
int64_t Round16(int64_t p) { return (p >> 16) + ((p >> 15) & 1); }

// The fixed-point form of the frame change. The old row 1 is saved first because row 2 is moved
// over it.
void TurnFixedRows(tFixMatrix3* m) {
  for (int c = 0; c < 3; ++c) {
    const int32_t row1 = m->m[3 + c];
    m->m[3 + c] = m->m[6 + c];
    m->m[6 + c] = -row1;
  }
}

// Shrinks a ".can" track's positions to the world's scale, through the same single-precision
// steps as every copy of the track was made with.
void Rescale(tAnimTrack* t) {
  // The keys lie directly behind the track header in the same block. They are scaled in place, so
  // a second pass over the same track would shrink it again.
  auto* key = reinterpret_cast<tAnimKey*>(t + 1);
  for (int32_t k = 0; k < t->keyCount; ++k)
    for (int32_t* v : {&key[k].x, &key[k].y, &key[k].z}) {
      // A coordinate of 85197, about 1.3 in 16.16, comes out as 65536, which is 1.0.
      float f = static_cast<float>(*v) * (1.0f / 65536.0f);
      f = f * kAnimCanScale;
      f = f * 65536.0f;
      *v = static_cast<int32_t>(std::lrint(f));
    }
}

}  // namespace

int32_t Anim_LoadCanFiles() {
  Anim_FreeCanFiles();
  const char* folder = Paths_GetPath(3);
  char name[300];
  std::snprintf(name, sizeof name, "%str00a.can", folder ? folder : "");
  int32_t stored = 0;
  for (int32_t index = 0; index < kAnimCanTracks;) {
    int64_t size = 0;
    // The size is taken with the file: a track is checked against what was read.
    auto* block = static_cast<uint8_t*>(FILE_loadsizequiet(name, &size, 0));
    if (!block) break;
    std::string why;
    if (Anim_CheckTrack(block, static_cast<size_t>(size), &why)) {
      gCan[index] = reinterpret_cast<tAnimTrack*>(block);
      Rescale(gCan[index]);
      ++stored;
    } else {
      NetLogLine("Anim_LoadCanFiles: ", name, " refused: ", why);
      FILE_hookfree(block);
    }
    // The index moves on after a refusal too, so a table entry keeps matching its file's number.
    ++index;
    std::snprintf(name, sizeof name, "%str%02d.can", folder ? folder : "", index);
  }
  return stored;
}

void Anim_FreeCanFiles() {
  for (Slot& s : gSlots)
    for (tAnimTrack* t : gCan)
      if (t && s.track == t) s = Slot{};
  for (tAnimTrack*& t : gCan) {
    if (t) FILE_hookfree(t);
    t = nullptr;
  }
}

const tAnimTrack* Anim_CanTrack(int32_t index) {
  return index >= 0 && index < kAnimCanTracks ? gCan[index] : nullptr;
}

void Anim_ResetSlots() {
  for (Slot& s : gSlots) s = Slot{};
}

int32_t Anim_FindFreeSlot() {
  for (int32_t i = 0; i < kAnimSlots; ++i)
    if (!gSlots[i].track) return i;
  return -1;
}

int32_t Anim_StartTrack(int32_t index) {
  const int32_t slot = Anim_FindFreeSlot();
  const tAnimTrack* track = Anim_CanTrack(index);
  if (slot < 0 || !track) return -1;
  gSlots[slot] = {track, gRaceTicks, kAnimPlayOnce, kAnimFrameChange, 0};
  return slot;
}

void Anim_RestartSlots() {
  for (Slot& s : gSlots)
    if (s.track) s.start = gRaceTicks;
}

// This also writes to a free slot, but Anim_StartTrack sets the same fields afresh, so the call
// belongs after the start.
void Anim_SetSlotMode(int32_t slot, int32_t mode, int32_t flags, int32_t tag) {
  if (!ValidSlot(slot)) return;
  gSlots[slot].mode = mode;
  gSlots[slot].flags = flags;
  gSlots[slot].tag = tag;
}

int32_t Anim_StopSlot(int32_t slot) {
  if (!ValidSlot(slot) || !gSlots[slot].track) return -1;
  gSlots[slot] = Slot{};
  return 1;
}

int32_t Anim_SampleSlot(int32_t slot, tVector3* position, tMatrix3* rotation) {
  if (!ValidSlot(slot) || !gSlots[slot].track) return -1;
  Slot& s = gSlots[slot];
  // When a play-once track has ended the slot frees itself: the next call answers -1, and the slot
  // number may be handed out again.
  if (!Anim_SampleTrack(s.track, s.mode, gRaceTicks - s.start, position, rotation)) {
    s = Slot{};
    return 0;
  }
  if (s.flags & kAnimFrameChange) Quatern_TurnRowsQuarter(rotation);
  return 1;
}

bool Anim_IsSlotActive(int32_t slot) { return ValidSlot(slot) && gSlots[slot].track; }

int32_t Anim_SlotTag(int32_t slot) { return ValidSlot(slot) ? gSlots[slot].tag : 0; }

void Anim_SlotKey(int32_t slot, int32_t* key, int32_t* intervals) {
  Place p;
  if (!ValidSlot(slot) || !Locate(gSlots[slot].track, gRaceTicks - gSlots[slot].start, &p)) {
    *key = *intervals = 0;
    return;
  }
  *key = p.key;
  *intervals = p.intervals;
}

int32_t Anim_SampleTrack(const tAnimTrack* track, int32_t mode, int32_t time, tVector3* position, tMatrix3* rotation) {
  Place p;
  // A loop goes from the last key straight to key 0 without blending, so it runs smoothly when
  // those two keys agree.
  if (!Locate(track, time, &p) || (mode == kAnimPlayOnce && p.ended)) return 0;
  const float f = static_cast<float>(p.remainder) / static_cast<float>(p.perKey);
  const float wa = (1.0f - f) * kKeyWeight, wb = f * kKeyWeight;
  const tAnimKey& a = Anim_Keys(track)[p.key];
  const tAnimKey& b = Anim_Keys(track)[p.key + 1];
  *position = {wa * static_cast<float>(a.x) + wb * static_cast<float>(b.x),
               wa * static_cast<float>(a.y) + wb * static_cast<float>(b.y),
               wa * static_cast<float>(a.z) + wb * static_cast<float>(b.z)};
  // The factor 4 brings a stored rotation component of 16384 to about 1.0. The blend is linear in
  // each component.
  const float qa = 4.0f * wa, qb = 4.0f * wb;
  const tQuat q = {qa * a.rotation.x + qb * b.rotation.x, qa * a.rotation.y + qb * b.rotation.y,
                   qa * a.rotation.z + qb * b.rotation.z, qa * a.rotation.w + qb * b.rotation.w};
  Quatern_ToMatrix(&q, rotation);
  return 1;
}

int32_t Anim_SampleTrackFixed(const tAnimTrack* track, int32_t flags, int32_t time, int32_t position[3],
                              int32_t* timeInLoop, int32_t* loopLength) {
  Place p;
  if (!Locate(track, time, &p) || ((flags & kAnimFixedOnce) && p.ended)) return 0;
  // One tick into a 4-tick key gives u = 16384, a quarter. Between 65536 and 131072 the rounded
  // products are then 49152 and 32768, so the position is 81920, or 1.25. The 64-bit type leaves
  // room for the products.
  const int64_t u = (static_cast<int64_t>(p.remainder) << 16) / p.perKey;
  const tAnimKey& a = Anim_Keys(track)[p.key];
  const tAnimKey& b = Anim_Keys(track)[p.key + 1];
  const int32_t av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z};
  for (int c = 0; c < 3; ++c)
    position[c] = static_cast<int32_t>(Round16(u * bv[c]) + Round16((65536 - u) * av[c]));
  const int32_t loop = p.perKey * p.intervals;
  *timeInLoop = (time < 0 ? 0 : time) % loop;
  *loopLength = loop;
  return 1;
}

int32_t Anim_KeyIndex(const tAnimTrack* track, int32_t mode, int32_t time) {
  Place p;
  if (!Locate(track, time, &p) || (mode == kAnimPlayOnce && p.ended)) return -1;
  return p.key;
}

void Anim_KeyAndRemainder(const tAnimTrack* track, int32_t time, int32_t* key, int32_t* ticksIntoKey) {
  Place p;
  const bool known = Locate(track, time, &p);
  *key = known ? p.key : 0;
  *ticksIntoKey = known ? p.remainder : 0;
}

// The phase moves in whole-key steps: five keys give 0, 0.25, 0.5 and 0.75, whatever the
// remainder.
float Anim_Phase(const tAnimTrack* track, int32_t time) {
  Place p;
  if (!Locate(track, time, &p)) return 0.0f;
  return static_cast<float>(p.key) / static_cast<float>(p.intervals);
}

void Anim_LastKey(const tAnimTrack* track, int32_t position[3], tFixMatrix3* rotation) {
  if (!track || track->keyCount < 1) return;
  const tAnimKey& k = Anim_Keys(track)[track->keyCount - 1];
  position[0] = k.x, position[1] = k.y, position[2] = k.z;
  Quatern_FixedToMatrix(&k.rotation, rotation);
}

int32_t Anim_LastKeyOfCan(int32_t index, int32_t flags, int32_t position[3], tFixMatrix3* rotation) {
  const tAnimTrack* track = Anim_CanTrack(index);
  if (!track) return 0;
  Anim_LastKey(track, position, rotation);
  if (flags & kAnimFrameChange) TurnFixedRows(rotation);
  return 1;
}

int32_t Anim_StartCameraPath(int32_t kind) { return Anim_StartTrack(kind); }
void Anim_GetCameraPathPose(int32_t slot, tVector3* position, tMatrix3* orientation) {
  // Anim_SampleSlot writes through both pointers, so locals take the pose and the caller may pass
  // null for either output. Asking for the pose of an ended path also frees its slot.
  tVector3 p{};
  tMatrix3 m{};
  if (Anim_SampleSlot(slot, &p, &m) == 1) {
    if (position) *position = p;
    if (orientation) *orientation = m;
  }
}
bool Anim_IsCameraPathPlaying(int32_t slot) { return Anim_IsSlotActive(slot); }
void Anim_StopCameraPath(int32_t slot) { Anim_StopSlot(slot); }
