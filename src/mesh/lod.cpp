/*
 * Turns an .fst image and its .lod companion into a level-of-detail set held in a single
 * allocation. BuildFastSet reads the image twice: the first pass checks every record and adds up
 * the memory, the second carves the block into arrays and copies the data. Mrc_ResetLodMeshes then
 * fills the working shape from the rest shape, and Mrc_ApplyLodImage adds the switch value and
 * level distances. Mrc_LoadLodFiles runs the whole path and keeps a set only if both files are
 * accepted.
 */
#include "mesh/lod.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "mesh/fce.h"
#include "platform/mem.h"
#include "shell/krvpc.h"
#include "shell/readyviv.h"

static_assert(std::endian::native == std::endian::little);

namespace {

constexpr int64_t kFstHeader = 0x18;
// Six 32-bit counts, 24 bytes.
constexpr int64_t kRecordHeader = 0x18;

// Rounds up to a multiple of 32: 0 stays 0, 32 stays 32 and 33 becomes 64.
int64_t Round32(int64_t n) { return (n + 31) & ~int64_t{31}; }

template <class T>
T Get(const uint8_t* p) {
  T v;
  // Records follow each other without padding, so a value can lie at any address and has to be
  // copied out.
  std::memcpy(&v, p, sizeof v);
  return v;
}

struct Counts {
  // In file order: groups, primitives, vertices, normals, corners and texture values.
  int32_t g, n, v, w, k, t;
};

// The bytes each part of a record takes in the file, in file order.
struct Record {
  Counts c;
  // Offsets from the start of the image, each where its array begins; `end` is where the next
  // record starts.
  int64_t groups, prims, corners, positions, damagedPositions, normals, damagedNormals, texPairs, end;
};

// Parses one record at `at` and checks it against the file's length and its own counts.
bool ReadRecord(const uint8_t* image, int64_t size, int64_t at, Record* r) {
  if (at + kRecordHeader > size) return false;
  Counts& c = r->c;
  c = {Get<int32_t>(image + at), Get<int32_t>(image + at + 4), Get<int32_t>(image + at + 8),
       Get<int32_t>(image + at + 12), Get<int32_t>(image + at + 16), Get<int32_t>(image + at + 20)};
  // No count can exceed the file's length, so the 64-bit offset sums below cannot overflow.
  for (int32_t n : {c.g, c.n, c.v, c.w, c.k, c.t})
    if (n < 0 || n > size) return false;
  // Corner vertex indices are 16-bit.
  if (c.v > 0x8000) return false;
  // With 1 group, 2 primitives, 6 corners and 4 each of vertices, normals and texture values, a
  // record takes 24 + 8 + 4 + 96 + 4 x 48 + 32 = 356 bytes.
  r->groups = at + kRecordHeader;
  r->prims = r->groups + int64_t{c.g} * 8;
  r->corners = r->prims + int64_t{c.n} * 2;
  r->positions = r->corners + int64_t{c.k} * 16;
  r->damagedPositions = r->positions + int64_t{c.v} * 12;
  r->normals = r->damagedPositions + int64_t{c.v} * 12;
  r->damagedNormals = r->normals + int64_t{c.w} * 12;
  r->texPairs = r->damagedNormals + int64_t{c.w} * 12;
  r->end = r->texPairs + int64_t{c.t} * 8;
  // Must come before the loops below, which read groups and corners at these offsets.
  if (r->end > size) return false;
  // The groups own the primitives in order, three corners each.
  int64_t owned = 0;
  for (int32_t i = 0; i < c.g; ++i) {
    const int16_t count = Get<int16_t>(image + r->groups + 8 * i + 2);
    if (count < 0) return false;
    owned += count;
  }
  // The groups may own fewer primitives than there are, and spare corners are allowed. Too few of
  // either would let a drawing loop run off the arrays.
  if (owned > c.n || int64_t{c.n} * 3 > c.k) return false;
  for (int32_t i = 0; i < c.k; ++i) {
    const uint8_t* corner = image + r->corners + 16 * int64_t{i};
    const int16_t u = Get<int16_t>(corner), v = Get<int16_t>(corner + 2);
    const int16_t a = Get<int16_t>(corner + 8), b = Get<int16_t>(corner + 10);
    // u and v both index the one table of texture values; a and b index the vertices. After this
    // test the indices can be used unchecked.
    if (u < 0 || u >= c.t || v < 0 || v >= c.t || a < 0 || a >= c.v || b < 0 || b >= c.v) return false;
  }
  return true;
}

// Bytes of a mesh's arrays in the set, each on a 32-byte boundary.
int64_t MeshBytes(const Counts& c) {
  // Has to match the per-mesh Take calls in BuildFastSet array for array. An array added there and
  // not here would carve past the end of the block.
  return Round32(int64_t{c.g} * 8) + Round32(int64_t{c.n} * 2) + Round32(int64_t{c.k} * 4) * 2 +
         Round32(int64_t{c.k} * 2) * 2 + Round32(int64_t{c.v} * 12) * 3 + Round32(int64_t{c.w} * 12) * 3 +
         Round32(int64_t{c.t} * 8) + Round32(int64_t{c.t} * 4) + Round32(int64_t{c.t} * 2) +
         Round32(int64_t{c.v} * 4) * 2;
}

// Hands out 32-byte-aligned pieces of the block in order.
struct Carver {
  // There is no limit to test against: the caller must have sized the block with the same
  // rounding. If the start is aligned, every later piece is too.
  uint8_t* at;
  template <class T>
  T* Take(int64_t count) {
    T* p = reinterpret_cast<T*>(at);
    // A count of 0 uses no bytes, so its pointer equals that of the next piece and must not be
    // written through.
    at += Round32(count * static_cast<int64_t>(sizeof(T)));
    return p;
  }
};

// Builds the set of a .fst image into *out (left null when refused). Null when the set was built
// or the tag is not ours (not a .fst at all); otherwise why the image was refused.
const char* BuildFastSet(const uint8_t* image, int32_t size, Mrc_tModel* model, Mrc_tLodSet** out) {
  *out = nullptr;
  if (size < kFstHeader || std::memcmp(image, kFstTag, sizeof kFstTag) != 0) return nullptr;
  const int32_t levels = Get<int32_t>(image + 0x10), parts = Get<int32_t>(image + 0x14);
  // Every record takes at least its header, which bounds the counts by the file's length.
  const int64_t meshes = int64_t{levels} * parts;  // below 2^62: no overflow
  // A set with zero parts passes and has no meshes, but at least one level is required. The bound
  // also keeps the loop below from running long on made-up counts.
  if (levels < 1 || parts < 0 || meshes > size / kRecordHeader)
    return "its counts of levels and parts do not fit the file";

  // First pass: check every record and add up the sizes.
  int64_t arrays = 0;
  int32_t maxV = 0, maxW = 0, maxK = 0;
  int64_t at = kFstHeader;
  for (int64_t i = 0; i < meshes; ++i) {
    Record r;
    if (!ReadRecord(image, size, at, &r)) return "a mesh's counts run past the file or name what it does not hold";
    arrays += MeshBytes(r.c);
    // The scratch arrays are shared by the whole set, so they are sized for the largest mesh and
    // not for the sum.
    maxV = std::max(maxV, r.c.v), maxW = std::max(maxW, r.c.w), maxK = std::max(maxK, r.c.k);
    at = r.end;
  }
  // Mirrors the Take calls below, in the same sizes. The last 32 bytes make up for moving the
  // start to a 32-byte boundary, which costs up to 31.
  const int64_t total = Round32(sizeof(Mrc_tLodSet)) + Round32(int64_t{levels} * 4) +
                        Round32(meshes * int64_t{sizeof(Mrc_tLodMesh*)}) + Round32(int64_t{maxV} * 16) +
                        Round32(maxV) + Round32(int64_t{maxW} * 4) * 2 + Round32(int64_t{maxW} * 8) +
                        Round32(int64_t{maxK} * 4) + meshes * Round32(sizeof(Mrc_tLodMesh)) + arrays + 32;
  if (total > INT32_MAX) return "its meshes are too large";
  void* allocation = MEM_alloc(kMrcLodTag, static_cast<int32_t>(total), 0);
  if (!allocation) return "no memory for its meshes";
  // The second pass relies on the zeros: morphCount starts at 0, and fields it does not set stay
  // 0.
  std::memset(allocation, 0, static_cast<size_t>(total));
  // The set may therefore start behind the address the allocator returned, which is why that
  // address is kept in set->allocation.
  Carver carve{reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(allocation) + 31) & ~uintptr_t{31})};
  Mrc_tLodSet* set = carve.Take<Mrc_tLodSet>(1);
  set->allocation = allocation;
  set->levelCount = levels;
  set->partCount = parts;
  set->model = model;
  set->maxVertices = maxV, set->maxNormals = maxW, set->maxCorners = maxK;
  set->distances = carve.Take<float>(levels);
  set->meshes = carve.Take<Mrc_tLodMesh*>(meshes);
  set->transformed = carve.Take<float[4]>(maxV);
  set->codes = carve.Take<uint8_t>(maxV);
  set->light = carve.Take<float>(maxW);
  set->half = carve.Take<float>(maxW);
  set->env = carve.Take<float[2]>(maxW);
  set->cornerLight = carve.Take<float>(maxK);
  for (int64_t i = 0; i < meshes; ++i) set->meshes[i] = carve.Take<Mrc_tLodMesh>(1);

  // Second pass: copy, in file order.
  at = kFstHeader;
  for (int64_t i = 0; i < meshes; ++i) {
    Record r;
    // The result can be dropped: the first pass accepted this same record.
    ReadRecord(image, size, at, &r);
    at = r.end;
    const Counts& c = r.c;
    Mrc_tLodMesh& m = *set->meshes[i];
    m.groupCount = c.g, m.primCount = c.n, m.vertexCount = c.v, m.normalCount = c.w, m.cornerCount = c.k,
    m.texCount = c.t;
    m.groups = carve.Take<Mrc_tPrimGroup>(c.g);
    m.prims = carve.Take<uint8_t[2]>(c.n);
    m.uvIndex = carve.Take<int16_t[2]>(c.k);
    m.keys = carve.Take<uint32_t>(c.k);
    m.a = carve.Take<int16_t>(c.k);
    m.b = carve.Take<int16_t>(c.k);
    m.restPositions = carve.Take<tVector3>(c.v);
    m.damagedPositions = carve.Take<tVector3>(c.v);
    m.restNormals = carve.Take<tVector3>(c.w);
    m.damagedNormals = carve.Take<tVector3>(c.w);
    m.texPairs = carve.Take<float[2]>(c.t);
    m.texValues = carve.Take<float>(c.t);
    m.morph = carve.Take<int16_t>(c.t);
    m.positions = carve.Take<tVector3>(c.v);
    m.normals = carve.Take<tVector3>(c.w);
    m.weights = carve.Take<float>(c.v);
    m.savedWeights = carve.Take<float>(c.v);
    // The file's arrays need not be aligned: copied bytewise.
    std::memcpy(m.groups, image + r.groups, size_t(c.g) * 8);
    for (int32_t p = 0; p < c.n; ++p) {
      // Byte 0 is run-time state that Mrc_ResetLodMeshes also clears, so the file's value is
      // ignored.
      m.prims[p][0] = 0;
      m.prims[p][1] = image[r.prims + 2 * p + 1];
    }
    for (int32_t k = 0; k < c.k; ++k) {
      const uint8_t* corner = image + r.corners + 16 * int64_t{k};
      m.uvIndex[k][0] = Get<int16_t>(corner);
      m.uvIndex[k][1] = Get<int16_t>(corner + 2);
      m.keys[k] = Get<uint32_t>(corner + 4);
      m.a[k] = Get<int16_t>(corner + 8);
      m.b[k] = Get<int16_t>(corner + 10);
    }
    std::memcpy(m.restPositions, image + r.positions, size_t(c.v) * 12);
    std::memcpy(m.damagedPositions, image + r.damagedPositions, size_t(c.v) * 12);
    std::memcpy(m.restNormals, image + r.normals, size_t(c.w) * 12);
    std::memcpy(m.damagedNormals, image + r.damagedNormals, size_t(c.w) * 12);
    std::memcpy(m.texPairs, image + r.texPairs, size_t(c.t) * 8);
    for (int32_t t = 0; t < c.t; ++t) {
      // A pair such as {0.25, 0.25} needs no blending, so its value is stored here for good. One
      // such as {0.25, 0.5} only has its index listed in morph, and its texValues entry stays 0
      // for now.
      if (m.texPairs[t][0] != m.texPairs[t][1])
        m.morph[m.morphCount++] = static_cast<int16_t>(t);
      else
        m.texValues[t] = m.texPairs[t][0];
    }
  }
  // Needs the rest arrays copied above; the working positions and normals are still zero until
  // this call.
  Mrc_ResetLodMeshes(set);
  *out = set;
  return nullptr;
}

}  // namespace

// The result says only whether there was data. A refused image also returns 0, so a caller must
// look at *out.
uint32_t Mrc_ReadFastSet(const void* data, int32_t size, Mrc_tModel* model, Mrc_tLodSet** out) {
  if (out) *out = nullptr;
  if (!data) return kMrcErrorFail;
  if (out) BuildFastSet(static_cast<const uint8_t*>(data), size, model, out);
  return 0;
}

// Puts every mesh back to its undamaged shape. The rest arrays are the source and are not changed;
// texture values and the level distances stay as they are.
void Mrc_ResetLodMeshes(Mrc_tLodSet* set) {
  if (!set) return;
  for (int64_t i = 0; i < int64_t{set->levelCount} * set->partCount; ++i) {
    Mrc_tLodMesh& m = *set->meshes[i];
    std::memcpy(m.positions, m.restPositions, size_t(m.vertexCount) * 12);
    std::memcpy(m.normals, m.restNormals, size_t(m.normalCount) * 12);
    std::memset(m.weights, 0, size_t(m.vertexCount) * 4);
    std::memset(m.savedWeights, 0, size_t(m.vertexCount) * 4);
    for (int32_t p = 0; p < m.primCount; ++p) m.prims[p][0] = 0;
  }
}

int32_t Mrc_ApplyLodImage(Mrc_tLodSet* set, const void* data, int32_t size) {
  if (!set || !data || size < 8) return 0;
  const auto* image = static_cast<const uint8_t*>(data);
  // Kept as bits because a NaN compares unequal even to itself. Just the two default quiet NaN
  // patterns, one for each sign, are refused below.
  const uint32_t bits = Get<uint32_t>(image);
  // Written before the tests, so the switch value changes even when 0 is returned; the distances
  // change only on success.
  set->switchValue = Get<float>(image);
  const int32_t count = Get<int32_t>(image + 4);
  // The file must give one distance per level: a set of 3 levels needs 8 + 3 x 4 = 20 bytes.
  // Longer files are accepted.
  if (bits == 0x7FC00000u || bits == 0xFFC00000u || count != set->levelCount || 8 + int64_t{count} * 4 > size) return 0;
  std::memcpy(set->distances, image + 8, size_t(count) * 4);
  return 1;
}

// Frees the allocation and not the set's own address, which may lie behind it. All meshes and
// arrays go with it, the set included.
void Mrc_FreeLodSet(Mrc_tLodSet* set) {
  if (set) MEM_free(set->allocation);
}

namespace {
// A file of the archive with its length, or null.
void* LoadWithSize(const char* archive, const char* format, const char* name, int32_t* size) {
  char file[kVivNameMax + 1];
  const int n = std::snprintf(file, sizeof file, format, name);
  // A name that does not fit is given up, since a cut one could match a different file.
  if (n < 0 || n >= static_cast<int>(sizeof file)) return nullptr;
  void* block = ReadyViv_LoadFile(archive, file, 16);
  if (!block) return nullptr;
  uint32_t offset = 0, length = 0;
  // The size passed on is the smaller of the archive's length and the block's, so the parsers'
  // bounds hold for the memory they read.
  ReadyViv_FindFile(archive, file, &offset, &length);
  *size = static_cast<int32_t>(std::min<int64_t>(length, MEM_size(block)));
  return block;
}

// The model is then drawn as though it had no level-of-detail files.
void LogRefused(const char* name, const char* kind, int32_t size, const char* why) {
  char line[kVivNameMax + 192];
  std::snprintf(line, sizeof line,
                "Mrc_LoadLodFiles - %s.%s (%d bytes) is refused: %s; the model is drawn without levels of detail",
                name, kind, size, why);
  KrvPc_LogLine(line);
}
}  // namespace

// The link is cleared before anything can fail, so on every early return the caller is left
// without a set.
void Mrc_LoadLodFiles(const char* archive, const char* name, Mrc_tLodSet** link, Mrc_tModel* model) {
  if (!link) return;
  *link = nullptr;
  if (!archive || !name) return;
  int32_t lodSize = 0, fstSize = 0;
  void* lod = LoadWithSize(archive, "%s.lod", name, &lodSize);
  void* fst = LoadWithSize(archive, "%s.fst", name, &fstSize);
  Mrc_tLodSet* set = nullptr;
  // Both files are needed: distances without meshes, or meshes without distances, give no set.
  if (lod && fst) {
    // A wrong tag leaves no set without a word: the file is not a .fst at all.
    if (const char* why = BuildFastSet(static_cast<const uint8_t*>(fst), fstSize, model, &set))
      LogRefused(name, "fst", fstSize, why);
  }
  // This only words the log line for distances that are cut short; the refusal itself comes from
  // Mrc_ApplyLodImage below. A differing level count is refused without a line.
  if (set && lodSize >= 8) {
    const int32_t count = Get<int32_t>(static_cast<const uint8_t*>(lod) + 4);
    if (count == set->levelCount && 8 + int64_t{count} * 4 > lodSize)
      LogRefused(name, "lod", lodSize, "its distances run past the file");
  }
  if (set && !Mrc_ApplyLodImage(set, lod, lodSize)) {
    Mrc_FreeLodSet(set);
    set = nullptr;
    if (model) model->lod = nullptr;
  }
  *link = set;
  // The set holds copies of all it needs, so both files can go on every path, including when only
  // one was found.
  if (lod) MEM_free(lod);
  if (fst) MEM_free(fst);
}
