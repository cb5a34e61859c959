/*
 * Builds model files in a byte vector through one small writer, Out. Fce_Write needs random
 * access: it adds up the counts, lays out the tables, sizes the vector and then fills header and
 * tables part by part. Fst_Write and Lod_Write append strictly in file order, so the order of
 * their calls is the format. That layout must stay in step with the readers in fce.cpp and
 * lod.cpp.
 */
#include "mesh/fcewrite.h"

#include <cstring>

namespace {

struct Out {
  std::vector<uint8_t>& bytes;
  // Writing past the end grows the vector, with any gap filled with zeros. The source must not lie
  // inside the vector, as growing may move its bytes.
  void Put(size_t at, const void* p, size_t n) {
    if (bytes.size() < at + n) bytes.resize(at + n);
    std::memcpy(bytes.data() + at, p, n);
  }
  template <class T>
  void At(size_t at, T v) {
    Put(at, &v, sizeof v);
  }
  template <class T>
  void Append(T v) {
    Put(bytes.size(), &v, sizeof v);
  }
};

}  // namespace

// Each part needs one normal per vertex; its damaged shape and vertex flags are either empty or
// just as long as the vertices.
std::vector<uint8_t> Fce_Write(const tFceBuild& b) {
  int32_t vertices = 0, triangles = 0;
  for (const tFceBuildPart& p : b.parts) {
    vertices += static_cast<int32_t>(p.vertices.size());
    triangles += static_cast<int32_t>(p.triangles.size());
  }
  std::vector<uint8_t> bytes(kFceHeaderSize, 0);
  Out o{bytes};
  o.At<int32_t>(kFceOffVersion, b.version);
  o.At<int32_t>(kFceOffTriangleCount, triangles);
  o.At<int32_t>(kFceOffVertexCount, vertices);
  o.At<int32_t>(kFceOffPageCount, b.pages);
  // The tables one after another from the data area's start.
  int32_t at = 0;
  int32_t offset[kFceTableCount];
  for (int t = 0; t < kFceTableCount; ++t) {
    offset[t] = at;
    o.At<int32_t>(kFceOffTables + 4 * t, at);
    // With 4 vertices and 2 triangles the first tables start at 0, 48 and 96, and the one after
    // the triangles at 96 + 2 x 56 = 208. All strides are multiples of 4, which the loader's
    // alignment test requires.
    at += (t == kFceTriangles ? triangles : vertices) * kFceTableStride[t];
  }
  // Tables not filled below, such as the work and rest tables, stay zero; Mrc_PrepareModel fills
  // the rest tables on loading.
  bytes.resize(kFceHeaderSize + static_cast<size_t>(at), 0);
  o.At<float>(kFceOffUnknown1, 2.0f);
  o.At<float>(kFceOffUnknown2, 1.5f);
  o.At<float>(kFceOffUnknown3, 5.0f);
  o.At<int32_t>(kFceOffDummyCount, static_cast<int32_t>(b.dummies.size()));
  for (size_t d = 0; d < b.dummies.size(); ++d) {
    o.Put(kFceOffDummyPositions + 12 * d, &b.dummies[d].second, 12);
    // No terminator is written: the zeroed header ends a shorter name. A name may take up to the
    // 64 bytes of its slot.
    o.Put(kFceOffDummyNames + kFceNameSize * d, b.dummies[d].first.c_str(), b.dummies[d].first.size());
  }
  o.At<int32_t>(kFceOffPartCount, static_cast<int32_t>(b.parts.size()));
  int32_t firstVertex = 0, firstTriangle = 0;
  for (size_t i = 0; i < b.parts.size(); ++i) {
    const tFceBuildPart& p = b.parts[i];
    const auto nv = static_cast<int32_t>(p.vertices.size()), nt = static_cast<int32_t>(p.triangles.size());
    o.Put(kFceOffPartPositions + 12 * i, &p.position, 12);
    o.At<int32_t>(kFceOffPartFirstVertex + 4 * i, firstVertex);
    o.At<int32_t>(kFceOffPartVertexCount + 4 * i, nv);
    o.At<int32_t>(kFceOffPartFirstTriangle + 4 * i, firstTriangle);
    o.At<int32_t>(kFceOffPartTriangleCount + 4 * i, nt);
    o.Put(kFceOffPartNames + kFceNameSize * i, p.name.c_str(), p.name.size());
    // Byte position of an element in the whole file; the index counts over the model, not the
    // part, hence the running totals in the calls.
    const auto data = [&](int table, int32_t index) {
      return static_cast<size_t>(kFceHeaderSize + offset[table] + index * kFceTableStride[table]);
    };
    for (int32_t v = 0; v < nv; ++v) {
      o.Put(data(kFceVertices, firstVertex + v), &p.vertices[v], 12);
      o.Put(data(kFceNormals, firstVertex + v), &p.normals[v], 12);
      o.Put(data(kFceDamagedVertices, firstVertex + v), p.damaged.empty() ? &p.vertices[v] : &p.damaged[v], 12);
      o.Put(data(kFceDamagedNormals, firstVertex + v), &p.normals[v], 12);
      o.At<uint32_t>(data(kFceVertexFlags, firstVertex + v), p.vertexFlags.empty() ? 0 : p.vertexFlags[v]);
    }
    for (int32_t t = 0; t < nt; ++t) o.Put(data(kFceTriangles, firstTriangle + t), &p.triangles[t], 56);
    // Parts are packed without gaps: with 10 and 6 vertices they start at 0 and 10.
    firstVertex += nv;
    firstTriangle += nt;
  }
  return bytes;
}

// The number of meshes is not stored: the reader expects levels x parts of them, so the list must
// hold exactly that many.
std::vector<uint8_t> Fst_Write(const tFstBuild& b) {
  std::vector<uint8_t> bytes;
  Out o{bytes};
  o.Put(0, kFstTag, sizeof kFstTag);
  o.Append<int32_t>(b.levels);
  o.Append<int32_t>(b.parts);
  for (const tFstMesh& m : b.meshes) {
    // The six counts in the order ReadRecord takes them, which differs from the order of the
    // arrays that follow: positions are counted before corners but written after them.
    for (size_t n : {m.groups.size(), m.primBytes.size(), m.positions.size(), m.normals.size(), m.corners.size(),
                     m.tex.size()})
      o.Append<int32_t>(static_cast<int32_t>(n));
    for (const Mrc_tPrimGroup& g : m.groups) o.Append(g);
    for (uint8_t p : m.primBytes) {
      o.Append<uint8_t>(0);
      o.Append<uint8_t>(p);
    }
    for (const tFstCorner& c : m.corners) {
      o.Append(c.u);
      o.Append(c.v);
      o.Append(c.key);
      o.Append(c.a);
      o.Append(c.b);
      // Fills the corner up to the reader's 16 bytes: 2 + 2 + 4 + 2 + 2 + 4.
      o.Append<uint32_t>(0);
    }
    // Without a damaged shape the damaged tables repeat the rest shape.
    for (const auto* table : {&m.positions, m.damaged.empty() ? &m.positions : &m.damaged, &m.normals,
                              m.damagedNormals.empty() ? &m.normals : &m.damagedNormals})
      for (const tVector3& v : *table) o.Append(v);
    for (const auto& t : m.tex) o.Append(t);
  }
  return bytes;
}

// The first word is taken as raw bits so that a caller can also write the NaN patterns that
// Mrc_ApplyLodImage refuses.
std::vector<uint8_t> Lod_Write(uint32_t switchBits, const std::vector<float>& distances) {
  std::vector<uint8_t> bytes;
  Out o{bytes};
  o.Append(switchBits);
  o.Append<int32_t>(static_cast<int32_t>(distances.size()));
  for (float d : distances) o.Append(d);
  return bytes;
}
