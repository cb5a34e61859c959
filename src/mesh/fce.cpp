/*
 * Checks an .fce image in place and fills a model record whose table pointers lead straight into
 * that image, so no geometry is copied out. Mrc_PrepareModel goes first: it repairs an old header,
 * lets Check verify counts, tables and corners, then saves the current shape in the rest tables.
 * The part accessors read the header on each call and do not test the index, so callers stay below
 * partCount. Triangle nodes live in a block of their own but point into the image's work table.
 * Scaling, mirroring and the searches all work on the checked image.
 */
#include "mesh/fce.h"

#include <bit>
#include <cstring>
#include <new>
#include <string_view>

#include "mesh/lod.h"
#include "platform/mem.h"
#include "shell/mathkrv.h"

// The float tables are used where they lie in the image.
static_assert(std::endian::native == std::endian::little);

namespace {

// Copies the bytes instead of casting the pointer, which keeps clear of alignment and aliasing
// rules. The offset is not tested: callers pass header offsets, and Mrc_PrepareModel has refused
// blocks shorter than the header.
int32_t Get32(const uint8_t* image, uint32_t at) {
  int32_t v;
  std::memcpy(&v, image + at, 4);
  return v;
}

float GetFloat(const uint8_t* image, uint32_t at) {
  float v;
  std::memcpy(&v, image + at, 4);
  return v;
}

void Put32(uint8_t* image, uint32_t at, int32_t v) { std::memcpy(image + at, &v, 4); }
void PutFloat(uint8_t* image, uint32_t at, float v) { std::memcpy(image + at, &v, 4); }

tVector3 GetVector(const uint8_t* image, uint32_t at) {
  return {GetFloat(image, at), GetFloat(image, at + 4), GetFloat(image, at + 8)};
}

// An old header is replaced whole: the model comes out empty.
void RepairHeader(uint8_t* image) {
  // With all counts and table offsets at 0, Check accepts the result as a model without parts.
  // Only header bytes change; the data behind them stays.
  std::memset(image, 0, kFceHeaderSize);
  Put32(image, kFceOffVersion, kFceVersion);
  PutFloat(image, kFceOffUnknown1, 2.0f);
  PutFloat(image, kFceOffUnknown2, 1.5f);
  PutFloat(image, kFceOffUnknown3, 5.0f);
}

// The 64-bit operands keep first + count from overflowing: 0x7FFFFFFF + 1 would wrap in 32 bits
// and pass the test.
bool InRange(int64_t first, int64_t count, int64_t total) {
  return first >= 0 && count >= 0 && first + count <= total;
}

// Fills the record's counts and tables; false when anything lies outside the block.
bool Check(Mrc_tModel* m) {
  // The counts go into the record before they are tested. That is harmless because
  // Mrc_PrepareModel deletes the record when this fails.
  const uint8_t* image = m->image;
  m->triangleCount = Get32(image, kFceOffTriangleCount);
  m->vertexCount = Get32(image, kFceOffVertexCount);
  m->pageCount = Get32(image, kFceOffPageCount);
  m->partCount = Get32(image, kFceOffPartCount);
  m->dummyCount = Get32(image, kFceOffDummyCount);
  if (m->triangleCount < 0 || m->vertexCount < 0 || m->pageCount < 0 || m->pageCount > kFceMaxPages ||
      m->partCount < 0 || m->partCount > kFceMaxParts || m->dummyCount < 0 || m->dummyCount > kFceMaxDummies)
    return false;
  uint8_t* data = m->image + kFceHeaderSize;
  const int64_t dataSize = m->size - kFceHeaderSize;
  int64_t begin[kFceTableCount], end[kFceTableCount];
  void* table[kFceTableCount];
  for (int t = 0; t < kFceTableCount; ++t) {
    const int64_t offset = Get32(image, kFceOffTables + 4 * t);
    // The triangle table is the one table sized by triangles; the other eleven have one element
    // per vertex.
    const int64_t count = t == kFceTriangles ? m->triangleCount : m->vertexCount;
    begin[t] = offset;
    end[t] = offset + count * kFceTableStride[t];
    // Aligned to its floats (the block is), inside the data area.
    if (offset < 0 || offset % 4 != 0 || end[t] > dataSize) return false;
    // An empty table may start exactly at the end of the data area; with a count of 0 nothing is
    // read through it.
    table[t] = data + offset;
  }
  // The corner indices are checked once below; no other table may write over them.
  for (int t = 0; t < kFceTableCount; ++t)
    if (t != kFceTriangles && m->triangleCount > 0 && begin[t] < end[kFceTriangles] && begin[kFceTriangles] < end[t] && begin[t] < end[t])
      return false;
  // The drawing code trusts these ranges afterwards. Parts may overlap each other, since only the
  // bounds are tested.
  for (int p = 0; p < m->partCount; ++p) {
    const int32_t firstVertex = Mrc_PartFirstVertex(m, p), vertices = Mrc_PartVertexCount(m, p);
    const int32_t firstTriangle = Mrc_PartFirstTriangle(m, p), triangles = Mrc_PartTriangleCount(m, p);
    if (!InRange(firstVertex, vertices, m->vertexCount) || !InRange(firstTriangle, triangles, m->triangleCount))
      return false;
    // Corners count from the part's own first vertex: in a part of 10 vertices they must lie in 0
    // to 9, wherever the part starts in the vertex table.
    const auto* tri = static_cast<const tFceTriangle*>(table[kFceTriangles]) + firstTriangle;
    for (int32_t i = 0; i < triangles; ++i)
      for (int32_t c : tri[i].corner)
        if (c < 0 || c >= vertices) return false;
  }
  m->vertices = static_cast<tVector3*>(table[kFceVertices]);
  m->normals = static_cast<tVector3*>(table[kFceNormals]);
  m->triangles = static_cast<const tFceTriangle*>(table[kFceTriangles]);
  m->work = static_cast<tDriverVertex*>(table[kFceWork]);
  m->offsets = static_cast<tVector3*>(table[kFceOffsets]);
  m->rotatedNormals = static_cast<tVector3*>(table[kFceRotatedNormals]);
  m->restVertices = static_cast<tVector3*>(table[kFceRestVertices]);
  m->restNormals = static_cast<tVector3*>(table[kFceRestNormals]);
  m->damagedVertices = static_cast<tVector3*>(table[kFceDamagedVertices]);
  m->damagedNormals = static_cast<tVector3*>(table[kFceDamagedNormals]);
  m->weights = static_cast<float*>(table[kFceWeights]);
  m->vertexFlags = static_cast<uint32_t*>(table[kFceVertexFlags]);
  return true;
}

// The intensity array is the tail of the nodes' allocation, so one free covers both and both
// pointers must be cleared together.
void FreeNodes(Mrc_tModel* m) {
  if (m->nodes) MEM_free(m->nodes);
  m->nodes = nullptr;
  m->intensity = nullptr;
}

// Goes part by part because corner indices are relative to the part. A triangle that belongs to no
// part is not visited and keeps what its node held before.
void InitNodes(Mrc_tModel* m) {
  for (int32_t p = 0; p < m->partCount; ++p) {
    const int32_t first = Mrc_PartFirstVertex(m, p);
    tDriverVertex* work = m->work + first;
    for (int32_t i = 0; i < Mrc_PartVertexCount(m, p); ++i) work[i].colour2 = 0;
    const int32_t t0 = Mrc_PartFirstTriangle(m, p);
    for (int32_t i = t0; i < t0 + Mrc_PartTriangleCount(m, p); ++i) {
      const tFceTriangle& t = m->triangles[i];
      tTwoPassNode& n = m->nodes[i];
      n.head.type = kNodeTwoPassTri;
      // Pages 0 to 63 fit the low six bits, which leaves the bits from 0x100 up for the flags.
      // Page 3 with triangle flags 0x5 gives 0x003 | 0x100 | 0x400 = 0x503.
      uint16_t flags = static_cast<uint16_t>(t.page);
      if (t.flags & kFceTriFlag4) flags |= kMrcNodeAnyWinding;
      if (t.flags & kFceTriFlag8) flags |= kMrcNodeSecondAlpha;
      if (t.flags & kFceTriFlag1) flags |= kMrcNodeNoLayer;
      if (t.flags & kFceTriFlag2) flags |= kMrcNodeTint2;
      n.flags = flags;
      for (int c = 0; c < 3; ++c) {
        // The node keeps addresses in the work table, so it is valid only as long as the model's
        // image.
        n.v[c] = work + t.corner[c];
        n.uv1[c][0] = t.u[c];
        n.uv1[c][1] = t.v[c];
      }
    }
  }
}

}  // namespace

int32_t Mrc_Version(const Mrc_tModel* m) { return Get32(m->image, kFceOffVersion); }
int32_t Mrc_PartFirstVertex(const Mrc_tModel* m, int32_t p) { return Get32(m->image, kFceOffPartFirstVertex + 4 * p); }
int32_t Mrc_PartVertexCount(const Mrc_tModel* m, int32_t p) { return Get32(m->image, kFceOffPartVertexCount + 4 * p); }
int32_t Mrc_PartFirstTriangle(const Mrc_tModel* m, int32_t p) {
  return Get32(m->image, kFceOffPartFirstTriangle + 4 * p);
}
int32_t Mrc_PartTriangleCount(const Mrc_tModel* m, int32_t p) {
  return Get32(m->image, kFceOffPartTriangleCount + 4 * p);
}
tVector3 Mrc_PartPosition(const Mrc_tModel* m, int32_t p) { return GetVector(m->image, kFceOffPartPositions + 12 * p); }
tVector3 Mrc_DummyPosition(const Mrc_tModel* m, int32_t d) {
  return GetVector(m->image, kFceOffDummyPositions + 12 * d);
}

Mrc_tModel* Mrc_PrepareModel(void* block, int32_t size) {
  // Refused before a byte is read. The block must be 4-byte aligned because the tables, at offsets
  // that are multiples of 4, are used as float arrays.
  if (!block || size < kFceHeaderSize || reinterpret_cast<uintptr_t>(block) % 4 != 0) return nullptr;
  auto* m = new (std::nothrow) Mrc_tModel{};
  if (!m) return nullptr;
  m->image = static_cast<uint8_t*>(block);
  m->size = size;
  // Runs before Check, which then sees the empty header. A version above kFceVersion passes
  // unchanged.
  if (Mrc_Version(m) < kFceVersion) RepairHeader(m->image);
  if (!Check(m)) {
    delete m;
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(m->vertexCount) * sizeof(tVector3);
  // Check keeps the other tables off the triangles but not off each other, so source and
  // destination may overlap; hence memmove.
  std::memmove(m->restVertices, m->vertices, bytes);
  std::memmove(m->restNormals, m->normals, bytes);
  std::memset(m->weights, 0, static_cast<size_t>(m->vertexCount) * sizeof(float));
  return m;
}

// Old nodes go first, so a second call does not leak them. The model is left without nodes when it
// has a level-of-detail set, is empty, needs more than INT32_MAX bytes or gets no memory.
void Mrc_BuildTriangleNodes(Mrc_tModel* m) {
  if (!m) return;
  FreeNodes(m);
  if (m->lod) return;  // drawn through the set only
  // One node per triangle, then one 4-byte float per vertex, added up in 64 bits before the
  // narrowing to the allocator's int32_t.
  const int64_t bytes = int64_t{m->triangleCount} * int64_t{sizeof(tTwoPassNode)} + int64_t{m->vertexCount} * 4;
  if (bytes <= 0 || bytes > INT32_MAX) return;
  m->nodes = static_cast<tTwoPassNode*>(MEM_alloc("", static_cast<int32_t>(bytes), 0));
  if (!m->nodes) return;  // the software path then skips the model
  std::memset(m->nodes, 0, static_cast<size_t>(bytes));
  m->intensity = reinterpret_cast<float*>(m->nodes + m->triangleCount);
  InitNodes(m);
}

void Mrc_InitTriangleNodes(Mrc_tModel* m) {
  if (m && m->nodes) InitNodes(m);
}

// A refused image gives null, which the node builder ignores. A model whose nodes could not be
// allocated is still returned.
Mrc_tModel* Mrc_PrepareModelWithNodes(void* block, int32_t size) {
  Mrc_tModel* m = Mrc_PrepareModel(block, size);
  Mrc_BuildTriangleNodes(m);
  return m;
}

// Scales about the part's own origin, so the part's position stays put, as do the normals. The
// rest and damaged shapes are scaled too, otherwise a shape rebuilt from them would have the old
// size.
void Mrc_ScalePart(Mrc_tModel* m, int32_t part, float sx, float sy, float sz) {
  if (!m || part < 0 || part >= m->partCount) return;
  const int32_t first = Mrc_PartFirstVertex(m, part), count = Mrc_PartVertexCount(m, part);
  for (tVector3* table : {m->vertices, m->damagedVertices, m->restVertices})
    for (int32_t i = first; i < first + count; ++i) {
      table[i].x *= sx;
      table[i].y *= sy;
      table[i].z *= sz;
    }
}

void Mrc_MirrorModel(Mrc_tModel* m) {
  if (!m) return;
  for (int32_t p = 0; p < m->partCount; ++p) {
    Mrc_ScalePart(m, p, -1.0f, 1.0f, 1.0f);
    const uint32_t at = kFceOffPartPositions + 12 * p;
    PutFloat(m->image, at, -GetFloat(m->image, at));
  }
  for (int32_t d = 0; d < m->dummyCount; ++d) {
    const uint32_t at = kFceOffDummyPositions + 12 * d;
    PutFloat(m->image, at, -GetFloat(m->image, at));
  }
  // Only the mark is set; the meshes of the set keep their coordinates here.
  if (m->lod) m->lod->mirrored = 1;
}

namespace {
// False for an empty part as well, so the callers can take vertex 0 without a test.
bool PartVertices(const Mrc_tModel* m, int32_t part, int32_t* first, int32_t* count) {
  if (!m || part < 0 || part >= m->partCount) return false;
  *first = Mrc_PartFirstVertex(m, part);
  *count = Mrc_PartVertexCount(m, part);
  return *count > 0;
}
}  // namespace

// The box includes the part's position. flipX mirrors the vertices about the part's origin, not
// the position: x 0.5 in a part at 2 counts as 1.5 instead of 2.5. On a return of 0 the outputs
// are untouched.
int32_t Mrc_GetPartBounds(const Mrc_tModel* m, int32_t part, tVector3* outMin, tVector3* outMax, int32_t flipX) {
  int32_t first = 0, count = 0;
  if (!outMin || !outMax || !PartVertices(m, part, &first, &count)) return 0;
  const tVector3 at = Mrc_PartPosition(m, part);
  for (int32_t i = 0; i < count; ++i) {
    const tVector3& v = m->vertices[first + i];
    const tVector3 p = {at.x + (flipX ? -v.x : v.x), at.y + v.y, at.z + v.z};
    // The first vertex seeds both corners, so no artificial start values can end up in the box.
    if (i == 0) {
      *outMin = *outMax = p;
      continue;
    }
    outMin->x = std::min(outMin->x, p.x), outMin->y = std::min(outMin->y, p.y), outMin->z = std::min(outMin->z, p.z);
    outMax->x = std::max(outMax->x, p.x), outMax->y = std::max(outMax->y, p.y), outMax->z = std::max(outMax->z, p.z);
  }
  return 1;
}

// The part's position cancels out in the subtraction, so the result is the size alone.
int32_t Mrc_GetPartHalfExtents(const Mrc_tModel* m, int32_t part, tVector3* out) {
  tVector3 lo, hi;
  if (!out || !Mrc_GetPartBounds(m, part, &lo, &hi, 0)) return 0;
  *out = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
  return 1;
}

namespace {
// A name slot need not end in a zero: at most its 64 bytes are read.
std::string_view Slot(const Mrc_tModel* m, uint32_t table, int32_t index) {
  const char* s = reinterpret_cast<const char*>(m->image + table + kFceNameSize * index);
  return {s, strnlen(s, kFceNameSize)};
}
}  // namespace

// The first match wins. A name of exactly 64 characters fills its slot without a terminator and
// still matches; a longer one cannot.
int32_t Mrc_FindPartIndex(const Mrc_tModel* m, const char* name) {
  if (!m || !name) return -1;
  for (int32_t p = 0; p < m->partCount; ++p)
    if (Slot(m, kFceOffPartNames, p) == name) return p;
  return -1;
}

// The test is for containment, so an empty name finds dummy 0 when the model has any dummies.
int32_t Mrc_FindDummyIndex(const Mrc_tModel* m, const char* name) {
  if (!m || !name) return -1;
  for (int32_t d = 0; d < m->dummyCount; ++d)
    if (Slot(m, kFceOffDummyNames, d).find(name) != std::string_view::npos) return d;
  return -1;
}

void Mrc_SetModelColour(Mrc_tModel* m, uint32_t colour) {
  if (!m) return;
  const uint32_t hsv = MathKrv_RgbToHsv(colour);
  // The packed result holds hue in bits 16 to 23, saturation in 8 to 15 and value in 0 to 7. A
  // dark colour (value up to 96) is kept, and a brighter one with saturation from 96 up has its
  // value cut to 96. In these two cases the OR with 0x201010 keeps red at 0x20 or more and green
  // and blue at 0x10 or more, so black gives 0xFF201010.
  const uint32_t value = hsv & 0xFF, saturation = hsv >> 8 & 0xFF, hue = hsv >> 16 & 0xFF;
  if (value <= 96)
    m->colour = ((colour | 0x201010u) & 0xFFFFFFu) | 0xFF000000u;
  else if (saturation < 96)
    m->colour = MathKrv_HsvToRgb(0xFF000000u | hue << 16 | saturation << 8) & 0xFFFFFFu;
  else
    m->colour = (MathKrv_HsvToRgb(0xFF000000u | hue << 16 | saturation << 8 | 96) | 0x201010u) & 0xFFFFFFu;
}

// Takes the image block along, so all table pointers handed out from this model end here. The set
// and the nodes may be absent; both helpers accept null.
void Mrc_FreeModel(Mrc_tModel* m) {
  if (!m) return;
  Mrc_FreeLodSet(m->lod);
  FreeNodes(m);
  MEM_free(m->image);
  delete m;
}
