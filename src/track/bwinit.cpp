// The track file's block and the tables that find its arrays: the one pass over the file, its
// checks, the tint and the animated objects' records. The race steps around them (the file, the
// abort checks, the race set-up) are in bwinitrace.cpp.
#include "track/bwinit.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "commlib/bytes.h"
#include "commlib/crc.h"
#include "track/qquad.h"
#include "render/hrz.h"
#include "track/boom.h"
#include "track/keytrack.h"

using commlib::LoadLE16;
using commlib::LoadLE32;

namespace {

struct Loaded {
  uint8_t* block = nullptr;
  size_t size = 0;
  void (*release)(void*) = nullptr;
  uint32_t crc = 0;
  // The tables; empty until the block passed its checks.
  tTrackSlice* slices = nullptr;
  int32_t sliceCount = 0;
  std::vector<tFrdSection> sections;
  std::vector<tFrdObject> objects;  // every object list's objects, in file order
  tFrdObject* list[2] = {};
  int32_t listCount[2] = {};
  const float* texCoords = nullptr;
  int32_t texCoordCount = 0;
  std::vector<tWorldAnimObject> anim;
  std::vector<int16_t> soundSections;  // every section's, one after another
  std::vector<tFrdPolyUv> uv;          // every polygon's, sections' lists then objects
};

Loaded gTrack;

// The one pass over the block: a cursor that hands out the arrays in file order and refuses any
// that would run past the end. The first refusal's reason is kept.
class Walker {
 public:
  Walker(uint8_t* block, size_t size) : base_(block), size_(size) {}

  // `count` records of `bytes` each at the cursor; null for none, or when they do not fit.
  uint8_t* Take(int64_t count, size_t bytes, const char* what) {
    if (!ok_) return nullptr;
    if (count < 0) return Fail("%s: a negative count (%lld)", what, static_cast<long long>(count)), nullptr;
    const uint64_t need = static_cast<uint64_t>(count) * bytes;
    if (need > size_ - at_)
      return Fail("%s: %lld of %zu bytes run past the end at byte %zu", what, static_cast<long long>(count), bytes,
                  at_),
             nullptr;
    uint8_t* p = count ? base_ + at_ : nullptr;
    at_ += need;
    return p;
  }

  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (ok_) {
      char text[200];
      va_list args;
      va_start(args, format);
      std::vsnprintf(text, sizeof text, format, args);
      va_end(args);
      why_ = text;
      ok_ = false;
    }
    return false;
  }

  bool ok() const { return ok_; }
  size_t at() const { return at_; }
  const std::string& why() const { return why_; }

 private:
  uint8_t* base_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
  std::string why_;
};

// The largest vertex index and texture-coordinate index of a run of polygons. Each polygon's
// twelve indices lie in its first 24 bytes: two loads take them, and unsigned maxima (b + (a - b
// saturated)) gather them lane by lane.
void MaxIndices(const tTrackPoly* polys, int32_t count, uint32_t* maxVertex, uint32_t* maxTexCoord) {
  __m128i front = _mm_setzero_si128(), back = _mm_setzero_si128();
  const auto* p = reinterpret_cast<const uint8_t*>(polys);
  for (int32_t i = 0; i < count; ++i, p += sizeof(tTrackPoly)) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));  // 4 vertices, 4 coordinates
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));  // 4 coordinates
    front = _mm_add_epi16(front, _mm_subs_epu16(a, front));
    back = _mm_add_epi16(back, _mm_subs_epu16(b, back));
  }
  alignas(16) uint16_t f[8], b[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(f), front);
  _mm_store_si128(reinterpret_cast<__m128i*>(b), back);
  *maxVertex = std::max({f[0], f[1], f[2], f[3]});
  *maxTexCoord = std::max({f[4], f[5], f[6], f[7], b[0], b[1], b[2], b[3]});
}

// Every corner of every polygon names a vertex of its owner and an entry of the texture table.
bool CheckPolys(Walker& w, const tTrackPoly* polys, int32_t count, int32_t vertices, int32_t texCoords,
                const char* what, int32_t owner) {
  if (count <= 0) return true;
  uint32_t maxVertex, maxTexCoord;
  MaxIndices(polys, count, &maxVertex, &maxTexCoord);
  if (maxVertex >= static_cast<uint32_t>(vertices))
    return w.Fail("%s %d: a polygon names vertex %u of %d", what, owner, maxVertex, vertices);
  if (maxTexCoord >= static_cast<uint32_t>(texCoords))
    return w.Fail("%s %d: a polygon names texture coordinate %u of %d", what, owner, maxTexCoord, texCoords);
  return true;
}

// Every entry of the visible-section list names -1 or a section of the track, at detail -1..2. The
// 300 entries are 600 signed 16-bit words, sections in the even lanes and details in the odd:
// their least and greatest are gathered eight lanes at a time.
bool VisibleListFits(const tTrackSection* rec, int32_t lastSection) {
  static_assert(sizeof rec->visible == kFrdMaxSections * 4 && kFrdMaxSections * 4 % 16 == 0);
  const auto* p = reinterpret_cast<const uint8_t*>(rec->visible);
  __m128i lo = _mm_set1_epi16(0x7FFF), hi = _mm_set1_epi16(-0x8000);
  for (size_t at = 0; at < sizeof rec->visible; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    lo = _mm_min_epi16(lo, v);
    hi = _mm_max_epi16(hi, v);
  }
  alignas(16) int16_t least[8], most[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(least), lo);
  _mm_store_si128(reinterpret_cast<__m128i*>(most), hi);
  for (int lane = 0; lane < 8; ++lane) {
    const int32_t top = lane % 2 ? 2 : lastSection;
    if (least[lane] < -1 || most[lane] > top) return false;
  }
  return true;
}

tFrdBox BoxOf(const tVector3* vertices, int32_t count) {
  tFrdBox box;
  box.bounded = count > 0;
  box.low = box.high = count > 0 ? vertices[0] : tVector3{};
  for (int32_t i = 0; i < count && box.bounded; ++i) {
    const tVector3& p = vertices[i];
    box.bounded = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    box.low = {std::min(box.low.x, p.x), std::min(box.low.y, p.y), std::min(box.low.z, p.z)};
    box.high = {std::max(box.high.x, p.x), std::max(box.high.y, p.y), std::max(box.high.z, p.z)};
  }
  return box;
}

// The objects of one object-list block: the records, then each object's data, vertices, colours
// and polygons (and a pad after an odd polygon count). `trackObjects` is the section's track
// object count (-1 outside a section); list B's objects carry knock-over descriptions.
bool TakeObjects(Walker& w, int64_t count, int32_t texCoords, int32_t trackObjects, bool knockOver, const char* what,
                 std::vector<tFrdObject>& out) {
  auto* records = reinterpret_cast<tWorldObject*>(w.Take(count, sizeof(tWorldObject), what));
  for (int64_t i = 0; w.ok() && i < count; ++i) {
    tWorldObject* r = &records[i];
    const int32_t n = static_cast<int32_t>(i);
    tFrdObject o = {};
    o.record = r;
    o.kind = r->kindWord & 15;
    // The arrays after the data are read in place, so the data keeps them 4-byte aligned.
    if (r->dataSize % 4 != 0) return w.Fail("%s object %d: %u bytes of data", what, n, r->dataSize);
    o.data = w.Take(r->dataSize, 1, what);
    o.vertices = reinterpret_cast<tVector3*>(w.Take(r->vertexCount, sizeof(tVector3), what));
    o.colours = reinterpret_cast<uint32_t*>(w.Take(r->vertexCount, 4, what));
    o.polys = reinterpret_cast<tTrackPoly*>(w.Take(r->polyCount, sizeof(tTrackPoly), what));
    if (r->polyCount % 2) w.Take(1, 2, what);
    if (w.ok()) o.box = BoxOf(o.vertices, r->vertexCount);
    if (!w.ok() || !CheckPolys(w, o.polys, r->polyCount, r->vertexCount, texCoords, what, n)) return false;
    if (o.kind == kWorldTrackObject && trackObjects >= 0 && r->value2 >= static_cast<uint32_t>(trackObjects))
      return w.Fail("%s object %d shows track object %u of %d", what, n, r->value2, trackObjects);
    // A key track: its keys inside the data, and two of them at least (sampling divides by the
    // intervals between keys).
    std::string why;
    if (o.kind == kWorldKeyTrack && o.data && !Anim_CheckTrack(o.data, r->dataSize, &why))
      return w.Fail("%s object %d: its key track is refused: %s", what, n, why.c_str());
    if (knockOver && r->dataSize < kKnockOverDescriptionSize)
      return w.Fail("%s object %d: %u bytes of knock-over description", what, n, r->dataSize);
    out.push_back(o);
  }
  return w.ok();
}

bool TakeSection(Walker& w, tTrackSection* rec, int32_t s, int32_t lastSection, int32_t sliceCount, int32_t texCoords,
                 tFrdSection& out, size_t objectFirst[kFrdObjectLists], std::vector<tFrdObject>& objects) {
  out.record = rec;
  const int32_t v = rec->vertexCount;
  out.vertices = reinterpret_cast<tVector3*>(w.Take(v, sizeof(tVector3), "vertices"));
  out.colours = reinterpret_cast<uint32_t*>(w.Take(v, 4, "colours"));
  out.roadPolys = reinterpret_cast<tRoadPoly*>(w.Take(rec->roadPolyCount, sizeof(tRoadPoly), "road polygons"));
  out.trackObjects = reinterpret_cast<tTrackObject*>(w.Take(rec->trackObjectCount, sizeof(tTrackObject), "track objects"));
  out.further = w.Take(rec->furtherCount, kFrdFurtherSize, "further records");
  out.sounds = reinterpret_cast<tTrackSound*>(w.Take(rec->soundCount, sizeof(tTrackSound), "sound sources"));
  out.lights = reinterpret_cast<tTrackLight*>(w.Take(rec->lightCount, sizeof(tTrackLight), "lights"));
  int64_t polySum = 0;
  for (int l = 0; l < kFrdPolyLists; ++l) {
    out.polys[l] = reinterpret_cast<tTrackPoly*>(w.Take(rec->polyCount[l], sizeof(tTrackPoly), "polygon lists"));
    polySum += rec->polyCount[l];
  }
  if (polySum % 2) w.Take(1, 2, "polygon lists");
  if (!w.ok()) return false;

  for (int l = 0; l < kFrdPolyLists; ++l) {
    if (!CheckPolys(w, out.polys[l], rec->polyCount[l], v, texCoords, "section", s)) return false;
    // Level 0's entry is never used.
    for (int level = 1; level < kFrdDetailLevels; ++level)
      if (rec->reduction[l][level] < 0 || rec->reduction[l][level] > rec->polyCount[l])
        return w.Fail("section %d: list %d leaves out %d of its %d polygons", s, l, rec->reduction[l][level],
                      rec->polyCount[l]);
  }
  for (int32_t detail : {rec->farVertices, rec->middleVertices, rec->nearVertices})
    if (detail < 0 || detail > v) return w.Fail("section %d: a detail uses %d of its %d vertices", s, detail, v);
  out.box = BoxOf(out.vertices, v);
  for (int32_t i = 0; i < rec->roadPolyCount; ++i)
    if (out.roadPolys[i].quad >= rec->polyCount[kFrdRoadList])
      return w.Fail("section %d: road polygon %d names quad %u of %d", s, i, out.roadPolys[i].quad,
                    rec->polyCount[kFrdRoadList]);
  for (int32_t i = 0; i < rec->trackObjectCount; ++i)
    if (out.trackObjects[i].state >= kTrackObjectStates)
      return w.Fail("section %d: track object %d has state %u", s, i, out.trackObjects[i].state);
  if (!VisibleListFits(rec, lastSection))
    return w.Fail("section %d: a visible-list entry names a section or detail out of range", s);
  for (int32_t n : rec->neighbour)
    if (n < -1 || n > lastSection) return w.Fail("section %d: neighbour %d", s, n);
  if (rec->sliceCount < 0 || rec->sliceCount > kFrdSlicesPerSection ||
      static_cast<int64_t>(s) * kFrdSlicesPerSection + rec->sliceCount > sliceCount)
    return w.Fail("section %d: %d slices (the track has %d)", s, rec->sliceCount, sliceCount);

  for (int l = 0; l < kFrdObjectLists; ++l) {
    objectFirst[l] = objects.size();
    if (!TakeObjects(w, rec->objectList[l].count, texCoords, rec->trackObjectCount, false, "object list", objects))
      return false;
  }
  return true;
}

bool IndexBlock(Walker& w, uint8_t* block, size_t size) {
  Loaded& t = gTrack;
  if (reinterpret_cast<uintptr_t>(block) % 4 != 0) return w.Fail("the block is not aligned");
  const uint8_t* header = w.Take(1, kFrdHeaderSize, "header");
  if (!header) return false;
  if (!Bwinit_IsFrdMagic(LoadLE32(header))) return w.Fail("magic %08X", LoadLE32(header));
  const int32_t last = static_cast<int32_t>(LoadLE32(header + kFrdLastSectionAt));
  const int32_t slices = static_cast<int32_t>(LoadLE32(header + kFrdSliceCountAt));
  const int32_t texCoords = static_cast<int32_t>(LoadLE32(header + kFrdTexCoordsAt) & 0xFFFF);
  if (last < 0 || last >= kFrdMaxSections) return w.Fail("%d sections", last + 1);
  if (slices < 1 || slices > (last + 1) * kFrdSlicesPerSection)
    return w.Fail("%d slices in %d sections", slices, last + 1);

  t.slices = reinterpret_cast<tTrackSlice*>(w.Take(slices, sizeof(tTrackSlice), "slices"));
  t.sliceCount = slices;
  auto* records = reinterpret_cast<tTrackSection*>(w.Take(last + 1, sizeof(tTrackSection), "sections"));
  if (!w.ok()) return false;

  // Objects are gathered while the block is walked and pointed at once all are known.
  std::vector<std::array<size_t, kFrdObjectLists>> firsts(static_cast<size_t>(last + 1));
  t.sections.resize(static_cast<size_t>(last + 1));
  for (int32_t s = 0; s <= last; ++s)
    if (!TakeSection(w, &records[s], s, last, slices, texCoords, t.sections[s], firsts[s].data(), t.objects))
      return false;
  size_t listFirst[2];
  for (int l = 0; l < 2; ++l) {
    const uint8_t* count = w.Take(1, 4, "world list count");
    if (!count) return false;
    const uint32_t n = LoadLE32(count);
    if (l == 1 && n > kFrdMaxKnockOver) return w.Fail("%u knock-over objects", n);
    listFirst[l] = t.objects.size();
    t.listCount[l] = static_cast<int32_t>(n);
    if (!TakeObjects(w, n, texCoords, -1, l == 1, l ? "world list B" : "world list A", t.objects)) return false;
  }
  t.texCoords = reinterpret_cast<const float*>(w.Take(texCoords, 4, "texture coordinates"));
  t.texCoordCount = texCoords;
  if (!w.ok()) return false;

  std::string error;
  if (!QQuad_Load(block + w.at(), size - w.at(), &error)) return w.Fail("%s", error.c_str());
  const size_t nodes = QQuad_NodeCount();
  for (size_t i = 0; i < nodes; ++i) {
    const QQuad_tNode* node = QQuad_NodeAt(i);
    if (!QQuad_IsLeaf(node)) continue;
    const uint8_t* items = QQuad_LeafItems(node);
    for (int32_t k = 0; k < QQuad_LeafCount(node); ++k) {
      const uint16_t section = LoadLE16(items + 4 * k), polygon = LoadLE16(items + 4 * k + 2);
      if (section > last || polygon >= records[section].roadPolyCount)
        return w.Fail("quad tree: a leaf names road polygon %u of section %u", polygon, section);
    }
  }

  // Every quad drawn reads its u, v pairs: looked up here once (the indices were checked above).
  size_t polygons = 0;
  for (int32_t s = 0; s <= last; ++s)
    for (int l = 0; l < kFrdPolyLists; ++l) polygons += static_cast<size_t>(records[s].polyCount[l]);
  for (const tFrdObject& o : t.objects) polygons += static_cast<size_t>(o.record->polyCount);
  t.uv.reserve(polygons);
  const auto lookUp = [&t](const tTrackPoly* polys, int32_t count) -> const tFrdPolyUv* {
    const size_t first = t.uv.size();
    for (int32_t i = 0; i < count; ++i) {
      tFrdPolyUv& uv = t.uv.emplace_back();
      for (int k = 0; k < 8; ++k) uv.uv[k / 2][k % 2] = t.texCoords[polys[i].texCoord[k]];
    }
    return count > 0 ? &t.uv[first] : nullptr;
  };
  for (int32_t s = 0; s <= last; ++s)
    for (int l = 0; l < kFrdPolyLists; ++l) t.sections[s].uv[l] = lookUp(t.sections[s].polys[l], records[s].polyCount[l]);
  for (tFrdObject& o : t.objects) o.uv = lookUp(o.polys, o.record->polyCount);

  for (int32_t s = 0; s <= last; ++s)
    for (int l = 0; l < kFrdObjectLists; ++l)
      t.sections[s].objects[l] = records[s].objectList[l].count ? &t.objects[firsts[s][l]] : nullptr;
  for (int l = 0; l < 2; ++l) t.list[l] = t.listCount[l] ? &t.objects[listFirst[l]] : nullptr;
  // The sounds are placed every frame from the camera's section's list; most entries have none.
  std::vector<size_t> soundFirst(static_cast<size_t>(last + 1));
  for (int32_t s = 0; s <= last; ++s) {
    soundFirst[s] = t.soundSections.size();
    for (const auto& entry : records[s].visible)
      if (entry.section >= 0 && records[entry.section].soundCount > 0) t.soundSections.push_back(entry.section);
  }
  for (int32_t s = 0; s <= last; ++s) {
    tFrdSection& section = t.sections[s];
    const size_t end = s < last ? soundFirst[s + 1] : t.soundSections.size();
    section.soundSectionCount = static_cast<int32_t>(end - soundFirst[s]);
    section.soundSections = section.soundSectionCount ? &t.soundSections[soundFirst[s]] : nullptr;
  }
  return true;
}

void ClearTables() {
  Loaded& t = gTrack;
  QQuad_Unload();
  t.slices = nullptr;
  t.sliceCount = 0;
  t.sections.clear();
  t.objects.clear();
  for (int l = 0; l < 2; ++l) t.list[l] = nullptr, t.listCount[l] = 0;
  t.texCoords = nullptr;
  t.texCoordCount = 0;
  t.anim.clear();
  t.soundSections.clear();
  t.uv.clear();
  gBoomCount = 0;
}

// Pairs with the hook at the end of a load; there is nothing to undo.
void FreeHook() {}

// Per-channel results of the tint for the last percentages asked.
struct TintTable {
  int32_t percent[3] = {100, 100, 100};
  uint8_t value[3][256];
  TintTable() {
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v) value[c][v] = static_cast<uint8_t>(v);
  }
  void Make(const int32_t p[3]) {
    for (int c = 0; c < 3; ++c) {
      if (p[c] == percent[c]) continue;
      percent[c] = p[c];
      for (int32_t v = 0; v < 256; ++v) {
        int64_t r = v;
        if (p[c] < 100) r = static_cast<int64_t>(v) * p[c] / 100;
        if (p[c] > 100) r = v + (static_cast<int64_t>(p[c]) - 100) * (255 - v) / 100;
        // Percentages beyond 0..200 would leave the channel's byte.
        value[c][v] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
      }
    }
  }
};

void TintObjects(tFrdObject* objects, int32_t count) {
  for (int32_t i = 0; i < count; ++i) Bwinit_TintColours(objects[i].record->vertexCount, objects[i].colours);
}

}  // namespace

bool Bwinit_LoadFrdBlock(uint8_t* block, size_t size, void (*release)(void*), std::string* why) {
  Bwinit_FreeFrd();
  Loaded& t = gTrack;
  t.block = block;
  t.size = size;
  t.release = release;
  // Files beyond 2 GB are not loaded by the file layer at all.
  t.crc = Crc32(static_cast<int>(size), block);
  Walker w(block, size);
  if (IndexBlock(w, block, size)) return true;
  ClearTables();
  if (why) *why = w.why();
  return false;
}

void Bwinit_FreeFrd() {
  Loaded& t = gTrack;
  ClearTables();
  if (t.block && t.release) t.release(t.block);
  t.block = nullptr;
  t.size = 0;
  t.release = nullptr;
  t.crc = 0;
  FreeHook();
}

uint32_t Bwinit_GetTrackCrc() { return gTrack.crc; }

int Bwinit_IsFrdMagic(uint32_t word) { return word == kFrdMagic ? 1 : 0; }

void Bwinit_TintColours(int32_t count, uint32_t* colours) {
  static TintTable table;
  const int32_t percent[3] = {gHrzAmbient.red, gHrzAmbient.green, gHrzAmbient.blue};
  if (percent[0] == 100 && percent[1] == 100 && percent[2] == 100) return;
  table.Make(percent);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = colours[i];
    colours[i] = (c & 0xFF000000u) | static_cast<uint32_t>(table.value[0][(c >> 16) & 0xFF]) << 16 |
                 static_cast<uint32_t>(table.value[1][(c >> 8) & 0xFF]) << 8 | table.value[2][c & 0xFF];
  }
}

void Bwinit_TintTrack() {
  Loaded& t = gTrack;
  for (int l = 0; l < 2; ++l) TintObjects(t.list[l], t.listCount[l]);
  for (tFrdSection& s : t.sections) {
    // Object list 3 is drawn in dry daylight only and keeps its colours.
    for (int l = 0; l < 3; ++l) TintObjects(s.objects[l], s.record->objectList[l].count);
    Bwinit_TintColours(s.record->vertexCount, s.colours);
  }
}

void Bwinit_SetupAnimObjects() {
  Loaded& t = gTrack;
  t.anim.clear();
  if (!t.listCount[0]) return;
  t.anim.assign(static_cast<size_t>(t.listCount[0]), tWorldAnimObject{});
  for (int32_t i = 0; i < t.listCount[0]; ++i) {
    tFrdObject& o = t.list[0][i];
    tWorldAnimObject& a = t.anim[i];
    a.track = nullptr;
    if (o.record->vertexCount == 0 || o.kind != kWorldKeyTrack) continue;
    a.value = o.record->value;
    a.value2 = o.record->value2;
    a.track = reinterpret_cast<const tAnimTrack*>(o.data);
    o.anim = &a;
    o.kind = kWorldAnimated;
    tVector3 lo = o.vertices[0], hi = o.vertices[0];
    for (int32_t v = 1; v < o.record->vertexCount; ++v) {
      const tVector3& p = o.vertices[v];
      if (p.x < lo.x) lo.x = p.x;
      if (p.y < lo.y) lo.y = p.y;
      if (p.z < lo.z) lo.z = p.z;
      if (p.x > hi.x) hi.x = p.x;
      if (p.y > hi.y) hi.y = p.y;
      if (p.z > hi.z) hi.z = p.z;
    }
    a.centre = {(hi.x + lo.x) * 0.5f, (hi.y + lo.y) * 0.5f, (hi.z + lo.z) * 0.5f};
    a.halfSize = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    const tVector3& h = a.halfSize;
    a.radius = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
  }
}

// ---- The loaded track ----

int32_t Track_SliceCount() { return gTrack.sliceCount; }

const tTrackSlice* Track_GetSlice(int32_t slice) {
  return slice >= 0 && slice < gTrack.sliceCount ? &gTrack.slices[slice] : nullptr;
}

int32_t Track_SectionCount() { return static_cast<int32_t>(gTrack.sections.size()); }

const tFrdSection* Track_GetSection(int32_t section) {
  return section >= 0 && section < Track_SectionCount() ? &gTrack.sections[section] : nullptr;
}

tFrdObject* Track_WorldList(int list, int32_t* count) {
  const bool known = list == 0 || list == 1;
  if (count) *count = known ? gTrack.listCount[list] : 0;
  return known ? gTrack.list[list] : nullptr;
}

const float* Track_TexCoords(int32_t* count) {
  if (count) *count = gTrack.texCoordCount;
  return gTrack.texCoords;
}

tWorldAnimObject* Track_AnimObjects(int32_t* count) {
  if (count) *count = static_cast<int32_t>(gTrack.anim.size());
  return gTrack.anim.empty() ? nullptr : gTrack.anim.data();
}

int32_t Track_SectionPolyCount(int32_t section) {
  const tFrdSection* s = Track_GetSection(section);
  return s ? s->record->roadPolyCount : 0;
}

const tRoadPoly* Track_SectionPoly(int32_t section, int32_t index) {
  return index >= 0 && index < Track_SectionPolyCount(section) ? &gTrack.sections[section].roadPolys[index] : nullptr;
}

void Track_PolyCorners(int32_t section, const tRoadPoly* poly, const tVector3* corner[4]) {
  const tFrdSection& s = gTrack.sections[section];
  const tTrackPoly& quad = s.polys[kFrdRoadList][poly->quad];
  for (int k = 0; k < 4; ++k) corner[k] = &s.vertices[quad.vertex[k]];
}
