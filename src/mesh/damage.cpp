/*
 * Deforms a model by giving each vertex a weight, from 0 at its rest shape to 1 at its damaged
 * shape, and carries those weights in byte blocks. A hit raises weights near a point, and the
 * triangle nodes and level-of-detail primitives then take their damage marks from the weights. The
 * level-of-detail meshes hold weights of their own and are updated beside the model's vertices.
 * Blocks go from saving through packing and unpacking to applying; packing is optional and loses
 * precision. Marks are added and seldom taken back, so undoing damage goes through
 * Mrc_RestoreVertices.
 */
#include "mesh/damage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mesh/fce.h"
#include "mesh/lod.h"
#include "platform/mem.h"
#include "track/decalsg.h"

namespace {

constexpr const char* kBlockTag = "DeformBlk";
// The four zone bits below plus 0x20. A triangle with 0x20 alone belongs to no zone, so only its
// own deformed vertices can mark it.
constexpr uint32_t kDamageable = 0x3E0;
constexpr uint32_t kZones = 0x3C0;
constexpr uint32_t kBreakable = 0x400;
// A run's length has five bits in its packed byte.
constexpr int32_t kMaxRun = 31;
// More vertices than any model holds; keeps count x 4 inside 32 bits.
constexpr int32_t kMaxVertices = 1 << 24;
// What each packed level unpacks to, about the middle of the range Quantise gives it. A weight of
// 0.7 becomes level 3 and returns as 0.8333, and so does 1.0.
constexpr float kLevels[4] = {0.0f, 0.1667f, 0.5f, 0.8333f};

// Assembled byte by byte, low byte first, so blocks need no alignment and read the same on any
// processor.
uint32_t Get16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }
void Put16(uint8_t* p, uint32_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v), Put16(p + 2, v >> 16); }
float GetFloat(const uint8_t* p) {
  const uint32_t bits = Get32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
void PutFloat(uint8_t* p, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Put32(p, bits);
}

// The first 24 bytes of a block. `packedLength` counts the payload bytes of a packed block and is
// 0 in an unpacked one, while `unpackedSize` is four bytes per vertex in both. `value` is the
// caller's number, carried along unchanged.
struct Header {
  uint32_t kind, packed, packedLength, unpackedSize, version;
  int32_t count, value;
};

// Reads 24 bytes unchecked, so the caller must know that they are there. The initialisers follow
// the field order of Header.
Header Read(const uint8_t* b) {
  return {Get16(b), Get16(b + 2), Get32(b + 4), Get32(b + 8), Get32(b + 12), static_cast<int32_t>(Get32(b + 16)),
          static_cast<int32_t>(Get32(b + 20))};
}

void Write(uint8_t* b, const Header& h) {
  Put16(b, h.kind);
  Put16(b + 2, h.packed);
  Put32(b + 4, h.packedLength);
  Put32(b + 8, h.unpackedSize);
  Put32(b + 12, h.version);
  Put32(b + 16, static_cast<uint32_t>(h.count));
  Put32(b + 20, static_cast<uint32_t>(h.value));
}

// The count is bounded before it is multiplied, so the product cannot wrap. Only the header is
// examined: the caller vouches for the weights behind it.
bool Unpacked(const Header& h) {
  return h.kind == kMrcDeformKind && h.packed == 0 && h.count >= 0 && h.count <= kMaxVertices &&
         h.unpackedSize == static_cast<uint32_t>(h.count) * 4;
}

// Level 0 is kept for weights of zero or less, so a slightly bent vertex still counts as deformed
// after packing.
uint8_t Quantise(float w) { return w >= 0.66f ? 3 : w >= 0.33f ? 2 : w > 0.0f ? 1 : 0; }

float Dot(const tVector3& a, const tVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
tVector3 Blend(const tVector3& rest, const tVector3& damaged, float w) {
  return {w * damaged.x + (1 - w) * rest.x, w * damaged.y + (1 - w) * rest.y, w * damaged.z + (1 - w) * rest.z};
}

void SetMeshVertex(Mrc_tLodMesh& m, int32_t v, float w) {
  m.weights[v] = w;
  m.positions[v] = Blend(m.restPositions[v], m.damagedPositions[v], w);
  // A mesh may have fewer normals than positions.
  if (v < m.normalCount) m.normals[v] = Blend(m.restNormals[v], m.damagedNormals[v], w);
}

// The primitive states of one mesh from its vertex weights.
int32_t UpdateStates(Mrc_tLodMesh& m) {
  // Two passes, because a zone can span several groups: the first collects the zones that were
  // hit, the second marks each group that shares one, even if its own vertices never moved.
  uint32_t touched = 0, broken = 0;
  int32_t prim = 0;
  for (int32_t g = 0; g < m.groupCount; ++g) {
    const Mrc_tPrimGroup& group = m.groups[g];
    const int32_t first = prim;
    // The running count moves on for skipped groups too, since a group's primitives start where
    // the previous group's end.
    prim += group.count;
    if (!(group.flags & kDamageable)) continue;
    for (int32_t p = first; p < std::min(prim, m.primCount); ++p) {
      bool weighted = false;
      // Every corner has two vertices, its own and the one it blends from, and weight on either
      // counts.
      for (int32_t c = 3 * p; c < 3 * p + 3; ++c)
        weighted = weighted || m.weights[m.a[c]] > 0.0f || m.weights[m.b[c]] > 0.0f;
      if (!weighted) continue;
      touched |= group.flags & kZones;
      // Breaking takes more than half weight at the primitive's first corner.
      if (m.weights[m.a[3 * p]] > 0.5f || m.weights[m.b[3 * p]] > 0.5f) broken |= group.flags & kZones;
    }
  }
  int32_t result = 0;
  prim = 0;
  for (int32_t g = 0; g < m.groupCount; ++g) {
    const Mrc_tPrimGroup& group = m.groups[g];
    const int32_t first = prim;
    prim += group.count;
    const int32_t last = std::min(prim, m.primCount);
    // Groups that cannot be damaged are cleared on each call; the others keep earlier marks and
    // only gain new ones.
    if (!(group.flags & kDamageable)) {
      for (int32_t p = first; p < last; ++p) m.prims[p][0] = 0;
      continue;
    }
    if (!(group.flags & touched)) continue;
    // With zone 0x40 broken, a group flagged 0x440 is marked broken and one flagged 0x40 only
    // damaged.
    const uint8_t mark = (group.flags & broken) && (group.flags & kBreakable) ? kPrimBroken : kPrimDamaged;
    for (int32_t p = first; p < last; ++p) {
      const uint8_t before = m.prims[p][0];
      m.prims[p][0] = static_cast<uint8_t>(before | mark);
      if (m.prims[p][0] != before) result |= mark == kPrimBroken ? kMrcDamageMarked : kMrcDamageBroken;
    }
  }
  return result;
}

int32_t UpdatePartStates(Mrc_tLodSet* set, int32_t part) {
  int32_t result = 0;
  // Meshes are stored level by level, with all parts of a level together.
  for (int32_t l = 0; l < set->levelCount; ++l) result |= UpdateStates(*set->meshes[l * set->partCount + part]);
  return result;
}

// Bit 0 of a vertex's flags says that it is deformed. Triangle corners count from the part's first
// vertex, hence the added `first`.
bool Deformed(const Mrc_tModel* m, int32_t first, const tFceTriangle& t) {
  for (int c = 0; c < 3; ++c)
    if (m->vertexFlags[first + t.corner[c]] & 1) return true;
  return false;
}

// The damage marks of the part's triangle nodes from its deformed vertices.
int32_t MarkTriangles(Mrc_tModel* m, int32_t part, bool markGroups, uint32_t* groupMask) {
  // Without nodes there is nothing to mark, and the group mask stays untouched as well.
  if (!m->nodes) return 0;
  const int32_t first = Mrc_PartFirstVertex(m, part);
  const int32_t t0 = Mrc_PartFirstTriangle(m, part), t1 = t0 + Mrc_PartTriangleCount(m, part);
  // As in UpdateStates, zones are gathered over the whole part before any node is marked, because
  // a triangle may share a zone with one that comes later.
  uint32_t touched = 0, broken = 0;
  for (int32_t i = t0; i < t1; ++i) {
    const tFceTriangle& t = m->triangles[i];
    if (!Deformed(m, first, t)) continue;
    if (t.flags & kDamageable) {
      touched |= t.flags & kZones;
      if (m->weights[first + t.corner[0]] > 0.5f) broken |= t.flags & kZones;
    }
    if (markGroups && groupMask && DecalSg_IsDecal(t.flags)) {
      const int n = DecalSg_GetNumber(t.flags);
      // Decal number 3 sets bit 2, value 4. Bits are only added, so the caller clears the mask
      // beforehand.
      if (n >= 1 && n <= 10) *groupMask |= 1u << (n - 1);
    }
  }
  int32_t result = 0;
  for (int32_t i = t0; i < t1; ++i) {
    const tFceTriangle& t = m->triangles[i];
    if (!(t.flags & kDamageable) || !(Deformed(m, first, t) || (t.flags & kZones & touched))) continue;
    tTwoPassNode& n = m->nodes[i];
    // Coordinates are written and the change reported only on the first mark; a later hit on the
    // same triangle reports nothing here.
    if (!(n.flags & kMrcNodeDamaged)) {
      constexpr float kUv[3][2] = {{0, 0}, {0, 1}, {1, 1}};
      n.flags |= kMrcNodeDamaged;
      std::memcpy(n.uv1, kUv, sizeof kUv);
      result |= kMrcDamageMarked;
    }
    if ((t.flags & kZones & broken) && (t.flags & kBreakable) && !(n.flags & kMrcNodeBroken)) {
      n.flags |= kMrcNodeBroken;
      result |= kMrcDamageBroken;
    }
  }
  return result;
}

// Keeps weight, flag bit 0, position and normal in step. The other flag bits are left alone.
void SetModelVertex(Mrc_tModel* m, int32_t i, float w) {
  m->weights[i] = w;
  if (w != 0.0f) {
    m->vertexFlags[i] |= 1u;
    m->vertices[i] = Blend(m->restVertices[i], m->damagedVertices[i], w);
    m->normals[i] = Blend(m->restNormals[i], m->damagedNormals[i], w);
  } else {
    m->vertexFlags[i] &= ~1u;
    m->vertices[i] = m->restVertices[i];
    m->normals[i] = m->restNormals[i];
  }
}

uint8_t* NewBlock(int32_t payload) { return static_cast<uint8_t*>(MEM_alloc(kBlockTag, kMrcDeformHeader + payload, 0)); }

}  // namespace

// Gives every vertex of the part closer than `radius` to the point the weight `amount`, with no
// falloff, unless it already has more. Returns the kMrcDamage bits of what changed, or 0 for a
// null model, a bad part number or a part without vertices.
int32_t Mrc_DamagePart(Mrc_tModel* m, int32_t part, float x, float y, float z, float amount, float radius,
                       int32_t markGroups, uint32_t* groupMask) {
  if (!m || part < 0 || part >= m->partCount) return 0;
  const int32_t first = Mrc_PartFirstVertex(m, part), count = Mrc_PartVertexCount(m, part);
  if (count <= 0) return 0;
  const float a = std::clamp(amount, 0.0f, 1.0f);
  const float r2 = radius * radius;
  const tVector3 pos = Mrc_PartPosition(m, part);
  // Added to a rest position, this gives the vertex relative to the hit point. Measuring from the
  // rest shape keeps earlier hits from changing which vertices a new one reaches.
  const tVector3 shift = {pos.x - x, pos.y - y, pos.z - z};
  int32_t result = 0;
  if (Mrc_tLodSet* set = m->lod; set && part < set->partCount) {
    for (int32_t l = 0; l < set->levelCount; ++l) {
      Mrc_tLodMesh& mesh = *set->meshes[l * set->partCount + part];
      for (int32_t v = 0; v < mesh.vertexCount; ++v) {
        const tVector3& r = mesh.restPositions[v];
        const tVector3 o = {r.x + shift.x, r.y + shift.y, r.z + shift.z};
        // Weights only rise: at 0.4, a hit of 0.3 changes nothing and one of 0.7 sets 0.7. The
        // strict comparisons mean that an amount or radius of 0 moves nothing.
        if (mesh.weights[v] < a && Dot(o, o) < r2) {
          SetMeshVertex(mesh, v, a);
          result |= kMrcDamageMoved;
        }
      }
    }
    result |= UpdatePartStates(set, part);
  }
  for (int32_t i = first; i < first + count; ++i) {
    const tVector3& r = m->restVertices[i];
    tVector3& o = m->offsets[i];
    // Stored for each vertex of the part, including those out of reach.
    o = {r.x + shift.x, r.y + shift.y, r.z + shift.z};
    if (m->weights[i] < a && Dot(o, o) < r2) {
      SetModelVertex(m, i, a);
      result |= kMrcDamageMoved;
    }
  }
  return result | MarkTriangles(m, part, markGroups != 0, groupMask);
}

// Writes the weights unpacked, with the model's version so that Mrc_ApplyDeformBlock can refuse a
// block made for another. On failure the result is null and the size 0; otherwise the caller frees
// the block with Mrc_ReleaseBuffer.
uint8_t* Mrc_SaveDeformBlock(const Mrc_tModel* m, int32_t* size, int32_t value) {
  if (size) *size = 0;
  if (!m || m->vertexCount < 0 || m->vertexCount > kMaxVertices) return nullptr;
  const int32_t n = m->vertexCount;
  uint8_t* b = NewBlock(n * 4);
  if (!b) return nullptr;
  Write(b, {kMrcDeformKind, 0, 0, static_cast<uint32_t>(n) * 4, static_cast<uint32_t>(Mrc_Version(m)), n, value});
  for (int32_t i = 0; i < n; ++i) PutFloat(b + kMrcDeformHeader + 4 * i, m->weights[i]);
  if (size) *size = kMrcDeformHeader + n * 4;
  return b;
}

uint8_t* Mrc_PackDeformBlock(const uint8_t* block, int32_t* size) {
  if (size) *size = 0;
  if (!block) return nullptr;
  Header h = Read(block);
  if (!Unpacked(h)) return nullptr;
  const int32_t n = h.count;
  std::vector<uint8_t> q(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) q[i] = Quantise(GetFloat(block + kMrcDeformHeader + 4 * i));
  // A literal byte holds three values and a run at least four: never more bytes than values.
  uint8_t* out = NewBlock(n + 1);
  if (!out) return nullptr;
  uint8_t* at = out + kMrcDeformHeader;
  for (int32_t i = 0; i < n;) {
    int32_t run = 1;
    while (i + run < n && run < kMaxRun && q[i + run] == q[i]) ++run;
    // Run bytes have the top bit set, then five bits of length and two of level; literal bytes
    // hold three levels, lowest bits first. Levels 0 0 0 0 0 0 1 2 become 0x98, a run of six
    // zeros, and 0x09, which is 1 | 2 << 2. Three equal values fit a literal just as well, so runs
    // start at four.
    if (run > 3) {
      *at++ = static_cast<uint8_t>(0x80 | run << 2 | q[i]);
      i += run;
    } else {
      uint8_t byte = 0;
      // The last literal may be short; its unused bits stay 0 and the count tells the reader where
      // to stop.
      for (int k = 0; k < 3 && i < n; ++k, ++i) byte = static_cast<uint8_t>(byte | q[i] << (2 * k));
      *at++ = byte;
    }
  }
  h.packed = 1;
  h.packedLength = static_cast<uint32_t>(at - out - kMrcDeformHeader);
  Write(out, h);
  if (size) *size = kMrcDeformHeader + static_cast<int32_t>(h.packedLength);
  return out;
}

// Accepts only a packed block whose length matches `size` exactly, and returns a new unpacked one
// that the caller frees.
uint8_t* Mrc_UnpackDeformBlock(const uint8_t* block, int32_t size, int32_t* sizeOut) {
  if (sizeOut) *sizeOut = 0;
  if (!block || size < kMrcDeformHeader) return nullptr;
  Header h = Read(block);
  if (h.kind != kMrcDeformKind || h.packed != 1 || h.packedLength != static_cast<uint32_t>(size - kMrcDeformHeader))
    return nullptr;
  if (h.count < 0 || h.count > kMaxVertices || h.unpackedSize != static_cast<uint32_t>(h.count) * 4) return nullptr;
  const int32_t n = h.count;
  // No byte gives more than a run's 31 values: a count the payload cannot reach is refused before
  // its weights take room in the pool.
  if (static_cast<uint64_t>(h.packedLength) * kMaxRun < static_cast<uint64_t>(n)) return nullptr;
  uint8_t* out = NewBlock(n * 4);
  if (!out) return nullptr;
  uint8_t* weights = out + kMrcDeformHeader;
  // The runs are the sender's word: never past the vertex count, and they must reach it.
  int32_t done = 0;
  bool bad = false;
  for (const uint8_t* p = block + kMrcDeformHeader; p < block + size && !bad; ++p) {
    if (*p & 0x80) {
      // 0x96 gives a run of 5 at level 2, so five weights of 0.5.
      const int32_t run = *p >> 2 & 0x1F;
      if (run > n - done) {
        bad = true;
        break;
      }
      for (int32_t k = 0; k < run; ++k) PutFloat(weights + 4 * done++, kLevels[*p & 3]);
    } else {
      // A literal after the last weight is surplus and spoils the block.
      if (done == n) bad = true;
      for (int k = 0; k < 3 && done < n; ++k) PutFloat(weights + 4 * done++, kLevels[*p >> (2 * k) & 3]);
    }
  }
  if (bad || done != n) {
    MEM_free(out);
    return nullptr;
  }
  // With these two cleared the header passes Unpacked, so the result can be applied or packed
  // again.
  h.packed = 0;
  h.packedLength = 0;
  Write(out, h);
  if (sizeOut) *sizeOut = kMrcDeformHeader + n * 4;
  return out;
}

// Replaces every weight with the block's times `strength`, so unlike a hit it can also lower one.
// Returns 0 and leaves the model untouched when the block is packed or its version or vertex count
// differs.
int32_t Mrc_ApplyDeformBlock(Mrc_tModel* m, const uint8_t* block, float strength, int32_t* value) {
  if (!m || !block) return 0;
  const Header h = Read(block);
  if (!Unpacked(h) || h.version != static_cast<uint32_t>(Mrc_Version(m)) || h.count != m->vertexCount) return 0;
  if (value) *value = h.value;
  const uint8_t* weights = block + kMrcDeformHeader;
  for (int32_t i = 0; i < h.count; ++i) SetModelVertex(m, i, strength * GetFloat(weights + 4 * i));
  if (Mrc_tLodSet* set = m->lod) {
    for (int32_t part = 0; part < std::min(set->partCount, m->partCount); ++part) {
      const int32_t first = Mrc_PartFirstVertex(m, part), count = Mrc_PartVertexCount(m, part);
      for (int32_t l = 0; l < set->levelCount; ++l) {
        Mrc_tLodMesh& mesh = *set->meshes[l * set->partCount + part];
        for (int32_t v = 0; v < mesh.vertexCount; ++v) {
          // A part without .fce vertices offers no weight to borrow, so its meshes return to the
          // rest shape.
          if (count <= 0) {
            SetMeshVertex(mesh, v, 0.0f);
            continue;
          }
          const bool hasNormal = v < mesh.normalCount;
          int32_t best = first;
          float bestSum = 0.0f;
          for (int32_t j = first; j < first + count; ++j) {
            float sum = Dot(mesh.damagedPositions[v], m->damagedVertices[j]) + Dot(mesh.restPositions[v], m->restVertices[j]);
            if (hasNormal)
              sum += Dot(mesh.restNormals[v], m->restNormals[j]) + Dot(mesh.damagedNormals[v], m->damagedNormals[j]);
            if (j == first || sum < bestSum) best = j, bestSum = sum;
          }
          // The block has no weights for mesh vertices, so each takes that of one .fce vertex;
          // `best` counts over the whole model, as the block does.
          const float w = strength * GetFloat(weights + 4 * best);
          SetMeshVertex(mesh, v, w);
          // The mark belongs to the .fce vertex the mesh vertex stands for.
          if (w != 0.0f) m->vertexFlags[best] |= 1u;
        }
      }
      UpdatePartStates(set, part);
    }
  }
  uint32_t mask = static_cast<uint32_t>(h.value);
  // Must follow the mesh loop, which sets vertex flags that Deformed reads here.
  for (int32_t part = 0; part < m->partCount; ++part) MarkTriangles(m, part, h.value == 0, &mask);
  return 1;
}

// Puts the model's vertices at weight 0, but the level-of-detail meshes back to their saved
// weights, which need not be 0.
void Mrc_RestoreVertices(Mrc_tModel* m) {
  if (!m) return;
  for (int32_t i = 0; i < m->vertexCount; ++i) SetModelVertex(m, i, 0.0f);
  if (Mrc_tLodSet* set = m->lod) {
    for (int32_t i = 0; i < set->levelCount * set->partCount; ++i) {
      Mrc_tLodMesh& mesh = *set->meshes[i];
      for (int32_t v = 0; v < mesh.vertexCount; ++v) SetMeshVertex(mesh, v, mesh.savedWeights[v]);
      // The states only ever gain marks from the weights: the rest shape starts them afresh.
      for (int32_t p = 0; p < mesh.primCount; ++p) mesh.prims[p][0] = 0;
      UpdateStates(mesh);
    }
  }
  // MarkTriangles never clears a node's flags, so resetting the nodes is left to this call.
  Mrc_InitTriangleNodes(m);
}

// Frees a block from the save, pack or unpack function; null is ignored.
void Mrc_ReleaseBuffer(uint8_t* block) {
  if (block) MEM_free(block);
}
