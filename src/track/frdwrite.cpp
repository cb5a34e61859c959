/*
 * Turns a track held as plain arrays into the bytes of a track file, and builds simple flat tracks
 * in that same form. Frd_Write appends front to back through one growing buffer, with counts taken
 * from the arrays, so a block's place follows from the sizes of those before it. Frd_BuildFlat
 * fills slices first, then sections that read them, and last calls Frd_BuildQuadTree, which needs
 * the finished vertices and road quads. The quad tree is stored in the track as bytes, so it must
 * be rebuilt after the road geometry changes.
 */
#include "track/frdwrite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "commlib/bytes.h"
#include "track/qquad.h"

namespace {

// Appends to a vector it only refers to, so the vector must outlive it, and bytes added to the
// vector directly still count in at().
class Out {
 public:
  explicit Out(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  size_t at() const { return bytes_.size(); }
  // Records go out as they lie in memory, which is the file's byte order (see frd.h).
  template <typename T>
  void Put(const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof(T));
  }
  template <typename T>
  void PutAll(const std::vector<T>& values) {
    for (const T& v : values) Put(v);
  }
  void Put32(uint32_t v) {
    uint8_t b[4];
    commlib::StoreLE32(b, v);
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  void Pad(size_t n) { bytes_.insert(bytes_.end(), n, 0); }

 private:
  std::vector<uint8_t>& bytes_;
};

// Yields exactly one colour per vertex: surplus colours are dropped and missing ones filled with
// opaque white. The file stores no colour count of its own, so any other length would shift all
// that follows.
std::vector<uint32_t> Colours(const std::vector<uint32_t>& colours, size_t vertices) {
  std::vector<uint32_t> out(colours.begin(), colours.begin() + static_cast<long>(std::min(colours.size(), vertices)));
  out.resize(vertices, 0xFFFFFFFFu);
  return out;
}

tWorldObject Record(const tFrdBuildObject& o) {
  tWorldObject r = o.record;
  r.dataSize = static_cast<uint32_t>(o.data.size());
  r.vertexCount = static_cast<int32_t>(o.vertices.size());
  r.polyCount = static_cast<int32_t>(o.polys.size());
  r.dataPtr = r.vertexPtr = r.colourPtr = r.polyPtr = 0;
  return r;
}

// All the records come first, then each object's arrays in the same object order. The block has no
// count in front; the caller's section record or count word supplies it.
void PutObjects(Out& out, const std::vector<tFrdBuildObject>& objects) {
  for (const tFrdBuildObject& o : objects) out.Put(Record(o));
  for (const tFrdBuildObject& o : objects) {
    out.PutAll(o.data);
    out.PutAll(o.vertices);
    out.PutAll(Colours(o.colours, o.vertices.size()));
    out.PutAll(o.polys);
    // A quad is 30 bytes, so an odd number ends two bytes off a four-byte boundary: 3 quads take
    // 90 bytes, padded to 92.
    if (o.polys.size() % 2) out.Pad(2);
  }
}

// Works on a copy, so the caller's record may hold stale counts; fields without an array behind
// them, such as the box and the visible list, pass through unchanged.
tTrackSection Record(const tFrdBuildSection& s) {
  tTrackSection r = s.record;
  for (int l = 0; l < kFrdPolyLists; ++l) {
    r.polyCount[l] = static_cast<int32_t>(s.polys[l].size());
    r.polyPtr[l] = 0;
  }
  r.vertexCount = static_cast<int32_t>(s.vertices.size());
  r.roadPolyCount = static_cast<int32_t>(s.roadPolys.size());
  r.trackObjectCount = static_cast<int32_t>(s.trackObjects.size());
  r.furtherCount = static_cast<int32_t>(s.further.size());
  r.soundCount = static_cast<int32_t>(s.sounds.size());
  r.lightCount = static_cast<int32_t>(s.lights.size());
  for (int l = 0; l < kFrdObjectLists; ++l) r.objectList[l] = {static_cast<int32_t>(s.objects[l].size()), 0};
  r.vertexPtr = r.colourPtr = r.roadPolyPtr = r.trackObjectPtr = r.furtherPtr = r.soundPtr = r.lightPtr = 0;
  return r;
}

}  // namespace

tFrdBuildSection::tFrdBuildSection() : record{} {
  // Zero is a valid section index, so zeroed entries would name section 0; -1 marks them empty.
  for (auto& v : record.visible) v = {-1, -1};
  for (int32_t& n : record.neighbour) n = -1;
}

std::vector<uint8_t> Frd_Write(const tFrdBuild& track) { return Frd_Write(track, nullptr); }

// Offsets are gathered in any case and handed over only when layout is not null.
std::vector<uint8_t> Frd_Write(const tFrdBuild& track, tFrdLayout* layout) {
  std::vector<uint8_t> bytes;
  Out out(bytes);
  tFrdLayout where;
  out.Put32(kFrdMagic);
  // The magic's 4 bytes and 40 of padding reach offset 44, where the last section index belongs.
  out.Pad(kFrdLastSectionAt - 4);
  // The header holds the last index, not the count, so a track needs at least one section.
  out.Put32(static_cast<uint32_t>(track.sections.size()) - 1);
  out.Put32(static_cast<uint32_t>(track.slices.size()));
  out.Put32(static_cast<uint32_t>(track.texCoords.size() & 0xFFFF) | static_cast<uint32_t>(track.texCoordSizeHigh) << 16);
  out.PutAll(track.slices);
  for (const tFrdBuildSection& s : track.sections) {
    where.section.push_back(out.at());
    out.Put(Record(s));
  }
  for (const tFrdBuildSection& s : track.sections) {
    where.sectionData.push_back(out.at());
    out.PutAll(s.vertices);
    out.PutAll(Colours(s.colours, s.vertices.size()));
    out.PutAll(s.roadPolys);
    out.PutAll(s.trackObjects);
    out.PutAll(s.further);
    out.PutAll(s.sounds);
    out.PutAll(s.lights);
    size_t polys = 0;
    for (const auto& list : s.polys) {
      out.PutAll(list);
      polys += list.size();
    }
    // The polygon lists lie back to back, so one pad serves their total: lists of 3 and 2 quads
    // take 150 bytes, padded to 152.
    if (polys % 2) out.Pad(2);
    for (const auto& list : s.objects) PutObjects(out, list);
  }
  for (int l = 0; l < 2; ++l) {
    where.worldList[l] = out.at();
    out.Put32(static_cast<uint32_t>(track.worldList[l].size()));
    PutObjects(out, track.worldList[l]);
  }
  where.texCoords = out.at();
  out.PutAll(track.texCoords);
  where.quadTree = out.at();
  bytes.insert(bytes.end(), track.quadTree.begin(), track.quadTree.end());
  if (layout) *layout = std::move(where);
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// The flat track

namespace {

// Scales by 32767 because 1.0 times 32768 would not fit in an int16_t; v must lie within -1..1.
int16_t Encode(float v) { return static_cast<int16_t>(std::lrint(v * 32767.0f)); }

}  // namespace

// Takes each road polygon's x, z bounds from the four corners of its road-list quad. The quad and
// vertex indices are used unchecked, so they must be valid.
void Frd_BuildQuadTree(tFrdBuild* track) {
  std::vector<QQuad_tFootprint> footprints;
  float minX = 1e30f, minZ = 1e30f, maxX = -1e30f, maxZ = -1e30f;
  for (size_t s = 0; s < track->sections.size(); ++s) {
    const tFrdBuildSection& section = track->sections[s];
    for (size_t r = 0; r < section.roadPolys.size(); ++r) {
      // The bounds start inside out so that the first corner sets them; the last pair, section and
      // road polygon index, identifies the polygon in the tree.
      QQuad_tFootprint fp = {1e30f, 1e30f, -1e30f, -1e30f, {static_cast<uint16_t>(s), static_cast<uint16_t>(r)}};
      for (uint16_t v : section.polys[kFrdRoadList][section.roadPolys[r].quad].vertex) {
        const tVector3& c = section.vertices[v];
        fp.minX = std::min(fp.minX, c.x), fp.maxX = std::max(fp.maxX, c.x);
        fp.minZ = std::min(fp.minZ, c.z), fp.maxZ = std::max(fp.maxZ, c.z);
      }
      minX = std::min(minX, fp.minX), maxX = std::max(maxX, fp.maxX);
      minZ = std::min(minZ, fp.minZ), maxZ = std::max(maxZ, fp.maxZ);
      footprints.push_back(fp);
    }
  }
  track->quadTree = QQuad_Write(QQuad_BuildTree(minX - 1.0f, minZ - 1.0f, maxX + 1.0f, maxZ + 1.0f, footprints, 8));
}

bool Frd_BuildFlat(const tFlatTrack& shape, tFrdBuild* out) {
  // Vertex indices are 16 bits and a section has 9 rows of lanes + 1 vertices, which allows up to
  // 7280 lanes. On a refusal *out is left untouched.
  if (shape.slices < 8 || shape.slices % 8 != 0 || shape.slices > 8 * kFrdMaxSections || shape.lanes < 1 ||
      (shape.lanes + 1) * 9 > 0xFFFF)
    return false;
  tFrdBuild track;
  const int32_t n = shape.slices;
  const int32_t sections = n / 8;
  // Centre-line point and direction of slice i; the strip's row n lies one step past its end.
  auto frameAt = [&shape, n](int32_t i, tVector3* position, tVector3* forward) {
    if (shape.ring) {
      // The modulo brings row n back to slice 0, so the ring closes on exactly the same points.
      // Slice 32 of 128 is a quarter turn.
      const float turn = static_cast<float>(i % n) / static_cast<float>(n);
      const float c = MATH_cos(turn), s = MATH_sin(turn);
      *position = {shape.radius * c, 0.0f, shape.radius * s};
      *forward = {-s, 0.0f, c};
    } else {
      *position = {0.0f, 0.0f, shape.step * static_cast<float>(i)};
      *forward = {0.0f, 0.0f, 1.0f};
    }
  };
  const tVector3 up = {0.0f, 1.0f, 0.0f};
  for (int32_t i = 0; i < n; ++i) {
    tTrackSlice slice = {};
    frameAt(i, &slice.position, &slice.forward);
    slice.up = up;
    // The vertex rows below use the same operand order; swapping it here alone would put right on
    // the opposite side from the mesh.
    VEC3_cross(&slice.up, &slice.forward, &slice.right);
    // An edge lies its value less 0.5 from the centre line, so a half width of 8 is stored as 8.5.
    slice.leftEdge = slice.rightEdge = shape.halfWidth + 0.5f;
    slice.leftLaneWidth = slice.rightLaneWidth = 2.0f * shape.halfWidth / static_cast<float>(shape.lanes);
    slice.leftLanes = shape.lanes / 2;
    // An odd lane goes to the right: 3 lanes give 1 left and 2 right.
    slice.rightLanes = shape.lanes - shape.lanes / 2;
    const bool covered = i >= shape.coveredFrom && i < shape.coveredTo;
    slice.leftSide = slice.rightSide = covered ? kSideCovered : 1;
    track.slices.push_back(slice);
  }
  // Two texture coordinates, 0 and 1, serve every corner.
  track.texCoords = {0.0f, 1.0f};

  const int32_t across = shape.lanes + 1;
  for (int32_t sec = 0; sec < sections; ++sec) {
    tFrdBuildSection section;
    // Nine rows bound eight slices. Row 8 repeats the next section's row 0, since quads can index
    // only their own section's vertices.
    for (int32_t row = 0; row <= 8; ++row) {
      tVector3 position, forward, right;
      frameAt(sec * 8 + row, &position, &forward);
      VEC3_cross(&up, &forward, &right);
      for (int32_t l = 0; l < across; ++l) {
        // With halfWidth 8 and 2 lanes the offsets are -8, 0 and 8.
        const float offset =
            -shape.halfWidth + 2.0f * shape.halfWidth * static_cast<float>(l) / static_cast<float>(shape.lanes);
        const tVector3 v = {position.x + offset * right.x, position.y + offset * right.y,
                            position.z + offset * right.z};
        section.vertices.push_back(v);
      }
    }
    section.colours.assign(section.vertices.size(), 0xFF808080u);
    std::vector<tTrackPoly>& quads = section.polys[kFrdRoadList];
    for (int32_t row = 0; row < 8; ++row) {
      const int32_t slice = sec * 8 + row;
      const bool covered = slice >= shape.coveredFrom && slice < shape.coveredTo;
      for (int32_t l = 0; l < shape.lanes; ++l) {
        const uint16_t a = static_cast<uint16_t>(row * across + l);
        const uint16_t b = static_cast<uint16_t>((row + 1) * across + l);
        // Corners run round the quad: with 2 lanes, row 1, lane 0 gives a = 3, b = 6 and corners
        // 3, 4, 7, 6.
        tTrackPoly quad = {{a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(b + 1), b},
                           {0, 0, 1, 0, 1, 1, 0, 1}, 0, 0, 0, 0};
        quads.push_back(quad);
        tRoadPoly poly = {};
        poly.flags = static_cast<uint8_t>(1 | (covered ? kRoadPolyCovered : 0));
        // Must follow the push_back, as it names the quad just added.
        poly.quad = static_cast<uint16_t>(quads.size() - 1);
        poly.up[1] = 32767;
        const tVector3& f = track.slices[slice].forward;
        poly.forward[0] = Encode(f.x), poly.forward[1] = Encode(f.y), poly.forward[2] = Encode(f.z);
        section.roadPolys.push_back(poly);
      }
    }

    tTrackSection& r = section.record;
    const int32_t vertices = static_cast<int32_t>(section.vertices.size());
    r.farVertices = r.middleVertices = r.nearVertices = vertices;
    r.sliceCount = 8;
    tVector3 lo = section.vertices[0], hi = section.vertices[0];
    for (const tVector3& v : section.vertices) {
      lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
      hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    r.boxMin = lo;
    r.boxMax = hi;
    r.centre = {(lo.x + hi.x) * 0.5f, 0.0f, (lo.z + hi.z) * 0.5f};
    const int32_t last = vertices - 1;
    // Runs round the section's rim, first row then last row backwards: 27 vertices in rows of 3
    // give 0, 2, 26, 24.
    const int32_t corners[4] = {0, across - 1, last, last - across + 1};
    for (int k = 0; k < 4; ++k) r.outline[k] = section.vertices[corners[k]];
    // The sections before and after (round the ring's end), and each sees itself and them.
    int32_t neighbours = 0;
    for (int32_t d : {-1, 1}) {
      int32_t other = sec + d;
      if (shape.ring) other = (other + sections) % sections;
      // A strip's ends have one neighbour, and a ring of one section would otherwise neighbour
      // itself.
      if (other < 0 || other >= sections || other == sec) continue;
      // In a ring of two sections both directions reach the same one, which is listed once.
      if (neighbours == 1 && r.neighbour[0] == other) continue;
      r.neighbour[neighbours++] = other;
    }
    r.visible[0] = {static_cast<int16_t>(sec), -1};
    for (int32_t k = 0; k < neighbours; ++k) r.visible[k + 1] = {static_cast<int16_t>(r.neighbour[k]), -1};
    // r refers into section, so the record must be complete before this move.
    track.sections.push_back(std::move(section));
  }
  Frd_BuildQuadTree(&track);
  *out = std::move(track);
  return true;
}
