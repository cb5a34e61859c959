/*
 * Turns a car description into two sets of geometry: the full parts with their damaged shape, and
 * the level-of-detail meshes made from those same parts. The text is first read into a
 * tBoxCarSpec, which BoxCar_Build then shapes into boxes and wheels. Faces go through AddPolygon,
 * which settles winding and vertex numbering, so its callers may list corners in either direction.
 * The body is part 0 and the wheels follow, and the meshes of each level repeat that order.
 */
#include "mesh/boxcar.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

tVector3 Sub(const tVector3& a, const tVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const tVector3& a, const tVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
tVector3 Cross(const tVector3& a, const tVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A flat polygon as a fan, wound the same way round its outward normal whatever order its
// corners come in; every corner is a vertex of its own (flat shading).
void AddPolygon(tFceBuildPart* part, const std::vector<tVector3>& corners, const tVector3& normal, int32_t page,
                uint32_t flags, const std::vector<std::array<float, 2>>& uv) {
  // Needs at least three corners and one texture pair for each of them.
  std::vector<tVector3> c = corners;
  std::vector<std::array<float, 2>> t = uv;
  // The winding kept here has the cross product of the edges from corner 0 pointing against the
  // normal, so a positive product means the order must turn. Corner 0 stays and the rest reverse,
  // 0 1 2 3 becoming 0 3 2 1; the texture pairs turn along or they would land on other corners.
  if (Dot(Cross(Sub(c[1], c[0]), Sub(c[2], c[0])), normal) > 0) {
    std::reverse(c.begin() + 1, c.end());
    std::reverse(t.begin() + 1, t.end());
  }
  // Corner numbers count from the part's first vertex: a polygon added to a part that holds 24
  // vertices starts at 24.
  const auto first = static_cast<int32_t>(part->vertices.size());
  for (const tVector3& p : c) {
    part->vertices.push_back(p);
    part->normals.push_back(normal);
  }
  // A quad gives the triangles 0 1 2 and 0 2 3. A fan from corner 0 fits convex polygons, which
  // box faces and wheel caps are.
  for (size_t i = 1; i + 1 < c.size(); ++i) {
    tFceTriangle tri{};
    tri.page = page;
    tri.flags = flags;
    const size_t k[3] = {0, i, i + 1};
    for (int j = 0; j < 3; ++j) {
      tri.corner[j] = first + static_cast<int32_t>(k[j]);
      tri.u[j] = t[k[j]][0];
      tri.v[j] = t[k[j]][1];
    }
    part->triangles.push_back(tri);
  }
}

const std::vector<std::array<float, 2>> kQuadUv = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// A box from its centre and half extents; `faceFlags` per face: -x, +x, -y, +y, -z, +z.
void AddBox(tFceBuildPart* part, tVector3 c, tVector3 h, int32_t page, const uint32_t faceFlags[6]) {
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      const float s = side ? 1.0f : -1.0f;
      tVector3 n{};
      (&n.x)[axis] = s;
      // The two axes that span the face: for y (1) they are z (2) and x (0). Both sides list their
      // corners in the same order, so one of two opposite faces arrives wound the other way and
      // AddPolygon turns it.
      const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
      std::vector<tVector3> corners;
      const float us[4] = {-1, 1, 1, -1}, vs[4] = {-1, -1, 1, 1};
      for (int k = 0; k < 4; ++k) {
        tVector3 p = c;
        (&p.x)[axis] += s * (&h.x)[axis];
        (&p.x)[ua] += us[k] * (&h.x)[ua];
        (&p.x)[va] += vs[k] * (&h.x)[va];
        corners.push_back(p);
      }
      AddPolygon(part, corners, n, page, faceFlags[axis * 2 + side], kQuadUv);
    }
}

// The wheel is built round its own centre with the axle along x; `at` is stored as the part's
// position and not added to the vertices. Eight sides give 48 vertices and 28 triangles.
tFceBuildPart Wheel(const tBoxCarSpec& s, const char* name, tVector3 at) {
  tFceBuildPart w;
  w.name = name;
  w.position = at;
  // With two sides the middle of an edge would lie on the axle, and the tread normal below would
  // be divided by zero.
  const int n = std::max(3, s.wheelSides);
  const float hw = s.wheelWidth * 0.5f;
  std::vector<tVector3> ring;
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    ring.push_back({0, s.wheelRadius * std::cos(a), s.wheelRadius * std::sin(a)});
  }
  for (int i = 0; i < n; ++i) {
    const tVector3 &p = ring[i], &q = ring[(i + 1) % n];
    tVector3 mid = {0, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f};
    const float len = std::sqrt(mid.y * mid.y + mid.z * mid.z);
    mid = {0, mid.y / len, mid.z / len};
    AddPolygon(&w, {{-hw, p.y, p.z}, {hw, p.y, p.z}, {hw, q.y, q.z}, {-hw, q.y, q.z}}, mid, 0, 0, kQuadUv);
  }
  for (float side : {-1.0f, 1.0f}) {
    std::vector<tVector3> cap;
    std::vector<std::array<float, 2>> uv;
    for (const tVector3& p : ring) {
      cap.push_back({side * hw, p.y, p.z});
      // Fits the rim into the unit square: the point at y = radius, z = 0 gets (0.5, 0).
      uv.push_back({0.5f + p.z / (2 * s.wheelRadius), 0.5f - p.y / (2 * s.wheelRadius)});
    }
    AddPolygon(&w, cap, {side, 0, 0}, 0, 0, uv);
  }
  return w;
}

// The level-of-detail mesh of a part: its corners blended from `from` (vertex i from vertex
// from[i]; positions past the part's own are extra ones to blend from).
tFstMesh Mesh(const tFceBuildPart& p, size_t triangles, const std::vector<Mrc_tPrimGroup>& groups,
              const std::vector<tVector3>& extra, const std::vector<int16_t>& from) {
  tFstMesh m;
  m.groups = groups;
  m.positions = p.vertices;
  m.positions.insert(m.positions.end(), extra.begin(), extra.end());
  m.normals = p.normals;
  // The extra positions bring no normals, so they get one pointing straight up to keep both lists
  // equally long.
  m.normals.resize(m.positions.size(), tVector3{0, 1, 0});
  m.tex = {{0, 0}, {1, 1}, {0.5f, 0.5f}};
  // Coordinates become indices into the three entries above, so anything other than 0 or 1 turns
  // into 0.5: a cap's 0.85 ends up as entry 2.
  const auto texOf = [](float value) -> int16_t { return value == 0 ? 0 : value == 1 ? 1 : 2; };
  for (size_t t = 0; t < triangles; ++t) {
    const tFceTriangle& tri = p.triangles[t];
    m.primBytes.push_back(0);
    for (int c = 0; c < 3; ++c) {
      const auto a = static_cast<int16_t>(tri.corner[c]);
      // Each corner names its own vertex and the one it blends from; without `from` both are the
      // same and nothing moves. The indices are 16-bit, which limits a part and its extra
      // positions to 32768 together.
      m.corners.push_back({texOf(tri.u[c]), texOf(tri.v[c]), static_cast<uint32_t>(a), a,
                           from.empty() ? a : from[static_cast<size_t>(a)]});
    }
  }
  return m;
}

}  // namespace

// Only the fields whose keys appear are overwritten, so the rest keep what the caller's spec held.
// After a failure the values read up to that point stay in the spec.
bool BoxCar_Parse(const std::string& text, tBoxCarSpec* s, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string key;
    // Blank and comment-only lines are skipped but already counted, so the number in a message
    // matches the text.
    if (!(words >> key)) continue;
    bool ok = true;
    if (key == "body")
      ok = static_cast<bool>(words >> s->bodyWidth >> s->bodyHeight >> s->bodyLength);
    else if (key == "cabin")
      ok = static_cast<bool>(words >> s->cabinWidth >> s->cabinHeight >> s->cabinLength >> s->cabinOffset);
    else if (key == "wheel")
      ok = static_cast<bool>(words >> s->wheelRadius >> s->wheelWidth >> s->wheelSides) && s->wheelSides >= 3 &&
           s->wheelSides <= 64;
    else if (key == "axles")
      ok = static_cast<bool>(words >> s->frontAxle >> s->rearAxle >> s->track);
    else if (key == "crush")
      ok = static_cast<bool>(words >> s->crush);
    else if (key == "lod") {
      // A lod line replaces the whole list. At least one distance is required, since their count
      // becomes the number of levels.
      s->lodDistances.clear();
      for (float d; words >> d;) s->lodDistances.push_back(d);
      ok = !s->lodDistances.empty();
    } else
      ok = false;
    if (!ok) {
      *error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
  }
  return true;
}

void BoxCar_Build(const tBoxCarSpec& s, tFceBuild* fce, tFstBuild* fst) {
  *fce = {};
  fce->pages = 2;
  tFceBuildPart body;
  body.name = ":Hbody";
  // Damage zones: front, rear, left, right.
  const uint32_t bodyFlags[6] = {0x101, 0x201, 0x1, 0x1, 0x81, 0x41};
  // Height of the body's underside. With the default sizes it is 0.204, and the body's top,
  // `roof`, is 0.904.
  const float lift = s.wheelRadius * 0.6f;
  AddBox(&body, {0, lift + s.bodyHeight * 0.5f, 0}, {s.bodyWidth * 0.5f, s.bodyHeight * 0.5f, s.bodyLength * 0.5f}, 0,
         bodyFlags);
  // Taken before the cabin is added, these counts mark where the body ends and the cabin begins.
  const size_t bodyVertices = body.vertices.size(), bodyTriangles = body.triangles.size();
  // The cabin's windows are page 1; its front one breaks.
  const uint32_t cabinFlags[6] = {0x8, 0x8, 0x8, 0x4, 0x8, 0x408};
  const float roof = lift + s.bodyHeight;
  AddBox(&body, {0, roof + s.cabinHeight * 0.5f, s.cabinOffset},
         {s.cabinWidth * 0.5f, s.cabinHeight * 0.5f, s.cabinLength * 0.5f}, 1, cabinFlags);
  // One damaged position per vertex, in the same order. Ahead of z = 0 the height above the
  // underside shrinks by `crush`: the default front top edge falls from 0.904 to 0.204 + 0.7 x 0.6
  // = 0.624.
  for (const tVector3& v : body.vertices)
    body.damaged.push_back(v.z > 0 ? tVector3{v.x, lift + (v.y - lift) * s.crush, v.z} : v);
  fce->parts.push_back(body);
  const char* wheelNames[4] = {":HLFwheel", ":HRFwheel", ":HLRwheel", ":HRRwheel"};
  const float wheelY = s.wheelRadius;
  const tVector3 wheelAt[4] = {{-s.track, wheelY, s.frontAxle},
                               {s.track, wheelY, s.frontAxle},
                               {-s.track, wheelY, s.rearAxle},
                               {s.track, wheelY, s.rearAxle}};
  for (int i = 0; i < 4; ++i) fce->parts.push_back(Wheel(s, wheelNames[i], wheelAt[i]));
  const float front = s.bodyLength * 0.5f, y = lift + s.bodyHeight * 0.5f;
  fce->dummies = {{"headlight left", {-0.6f, y, front}},
                  {"headlight right", {0.6f, y, front}},
                  {"taillight left", {-0.6f, y, -front}},
                  {"taillight right", {0.6f, y, -front}},
                  {"exhaust", {0.5f, lift, -front}}};

  // Level 0 blends the cabin from a copy flattened onto the roof; level 1 has no cabin.
  *fst = {};
  fst->levels = static_cast<int32_t>(s.lodDistances.size());
  fst->parts = static_cast<int32_t>(fce->parts.size());
  std::vector<tVector3> flat;
  std::vector<int16_t> from;
  for (size_t i = 0; i < body.vertices.size(); ++i) {
    if (i < bodyVertices) {
      from.push_back(static_cast<int16_t>(i));
      continue;
    }
    // Body vertices blend from themselves, cabin vertices from copies placed behind all the part's
    // own positions: of 48 vertices, number 24 blends from 48 and number 47 from 71.
    from.push_back(static_cast<int16_t>(body.vertices.size() + flat.size()));
    flat.push_back({body.vertices[i].x, roof, body.vertices[i].z});
  }
  const auto cabinTriangles = static_cast<int16_t>(body.triangles.size() - bodyTriangles);
  for (int32_t level = 0; level < fst->levels; ++level) {
    // Every level but the last keeps the cabin, so a single level has none. The group counts
    // follow the triangle order, body first, and must add up to the triangles passed.
    if (level + 1 < fst->levels)
      fst->meshes.push_back(Mesh(body, body.triangles.size(),
                                 {{0, static_cast<int16_t>(bodyTriangles), 0}, {0, cabinTriangles, 0x8}}, flat, from));
    else
      fst->meshes.push_back(Mesh(body, bodyTriangles, {{0, static_cast<int16_t>(bodyTriangles), 0}}, {}, {}));
    // Starting at 1 skips the body just added, so mesh level x parts + part belongs to that part:
    // with five parts, mesh 5 is the body at level 1.
    for (size_t w = 1; w < fce->parts.size(); ++w) {
      const tFceBuildPart& p = fce->parts[w];
      fst->meshes.push_back(Mesh(p, p.triangles.size(), {{0, static_cast<int16_t>(p.triangles.size()), 0x1}}, {}, {}));
    }
  }
}

// Appends to whatever the part already holds, so repeated calls build up one model.
void BoxCar_AddBox(tFceBuildPart* part, tVector3 centre, tVector3 half, int32_t page) {
  const uint32_t plain[6] = {0, 0, 0, 0, 0, 0};
  AddBox(part, centre, half, page, plain);
}
