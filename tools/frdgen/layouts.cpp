#include "layouts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "commlib/bytes.h"
#include "host/profile.h"
#include "cangen/keys.h"
#include "track/qquad.h"
#include "render/meshserv.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Textures of the track's texture table (entries from 7 on are the track's own).
enum : uint16_t { kTexRoad = 7, kTexWall, kTexRoof, kTexBuilding, kTexCone, kTexKnockOver, kTexSign, kTexBoard };
constexpr uint16_t kBothSides = 0x8000;
// The texture table: u and v values the corners name by index.
const std::vector<float> kTexCoords = {0.0f, 1.0f, 0.5f, 2.0f, 4.0f, 8.0f};
const uint16_t kWholeTexture[8] = {0, 0, 1, 0, 1, 1, 0, 1};

tVector3 Add(const tVector3& a, const tVector3& b, float scale = 1.0f) {
  return {a.x + b.x * scale, a.y + b.y * scale, a.z + b.z * scale};
}

int16_t Unit16(float v) { return static_cast<int16_t>(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); }
int32_t Fixed(float v) { return static_cast<int32_t>(std::lrint(static_cast<double>(v) * 65536.0)); }

tTrackPoly Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t texture, uint16_t flags = 0) {
  tTrackPoly p = {};
  p.vertex[0] = a, p.vertex[1] = b, p.vertex[2] = c, p.vertex[3] = d;
  std::memcpy(p.texCoord, kWholeTexture, sizeof p.texCoord);
  p.texture = texture;
  p.flags = flags;
  return p;
}

uint32_t Scale(uint32_t colour, float r, float g, float b) {
  auto channel = [](uint32_t c, int shift, float f) {
    const float v = std::min(255.0f, static_cast<float>((c >> shift) & 0xFF) * f);
    return static_cast<uint32_t>(v) << shift;
  };
  return (colour & 0xFF000000u) | channel(colour, 16, r) | channel(colour, 8, g) | channel(colour, 0, b);
}

// The variant's light: night darkens everything, the wet darkens and blues the road.
uint32_t Light(uint32_t colour, tOvalVariant variant) {
  switch (variant) {
    case tOvalVariant::kNight: return Scale(colour, 0.35f, 0.35f, 0.45f);
    case tOvalVariant::kWet: return Scale(colour, 0.7f, 0.75f, 0.9f);
    default: return colour;
  }
}

// A box of half extents h about the origin (vertices relative to the object's reference point):
// eight corners and its six faces, or five without the bottom.
void Box(tFrdBuildObject& o, tVector3 h, float lift, uint16_t texture, uint32_t colour, bool bottom) {
  for (int i = 0; i < 8; ++i)
    o.vertices.push_back({(i & 1) ? h.x : -h.x, lift + ((i & 2) ? 2 * h.y : 0.0f), (i & 4) ? h.z : -h.z});
  o.colours.assign(8, colour);
  o.polys = {Quad(0, 1, 3, 2, texture), Quad(4, 6, 7, 5, texture), Quad(0, 2, 6, 4, texture),
             Quad(1, 5, 7, 3, texture), Quad(2, 3, 7, 6, texture)};
  if (bottom) o.polys.push_back(Quad(0, 4, 5, 1, texture));
}

tWorldObject Object(int32_t kind, tVector3 reference, uint16_t drawMode = 4, uint32_t drawDistance = 0) {
  tWorldObject r = {};
  r.drawMode = drawMode;
  r.kindWord = static_cast<uint16_t>(kind);
  r.drawDistance = drawDistance;
  r.reference = reference;
  return r;
}

void PutFloat(std::vector<uint8_t>& d, size_t at, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  commlib::StoreLE32(d.data() + at, bits);
}

// A key track of `keys` keys, `ticks` race ticks apart, circling a point at a radius while
// turning once about y.
std::vector<uint8_t> KeyTrack(int keys, uint16_t ticks, tVector3 centre, float radius, uint8_t effectMap = 0) {
  return Anim_WriteTrack(effectMap, ticks, cankeys::Circle(keys, centre, radius));
}

// A knock-over object standing at `position`: its box round its centre (the body's position, half
// its height above the road) and its 168-byte description; `block` is its behaviour's nine words.
struct tKnockOverBlock {
  int32_t counter = 0, parameter = 0, countdown = 0;
  tVector3 spin{}, velocity{};
};
tFrdBuildObject KnockOver(tVector3 position, int32_t slice, const char* name, tVector3 half, float mass,
                          int16_t material, int32_t behaviour, uint32_t colour, const tKnockOverBlock& block = {}) {
  tFrdBuildObject o;
  const tVector3 centre = {position.x, position.y + half.y, position.z};
  o.record = Object(kWorldKnockOver, centre);
  Box(o, half, -half.y, kTexKnockOver, colour, true);
  std::vector<uint8_t>& d = o.data;
  d.assign(kKnockOverDescriptionSize, 0);
  PutFloat(d, 0, centre.x);
  PutFloat(d, 4, centre.y);
  PutFloat(d, 8, centre.z);
  PutFloat(d, 12, mass);
  for (int i = 0; i < 3; ++i) PutFloat(d, 20 + 16 * i, 1.0f);  // the identity orientation
  PutFloat(d, 56, half.x);
  PutFloat(d, 60, half.y);
  PutFloat(d, 64, half.z);
  commlib::StoreLE32(d.data() + 68, static_cast<uint32_t>(slice));
  commlib::StoreLE16(d.data() + 74, static_cast<uint16_t>(material));
  commlib::StoreLE32(d.data() + 80, static_cast<uint32_t>(behaviour));
  commlib::StoreLE32(d.data() + 84, static_cast<uint32_t>(block.counter));
  commlib::StoreLE32(d.data() + 88, static_cast<uint32_t>(block.parameter));
  commlib::StoreLE32(d.data() + 92, static_cast<uint32_t>(block.countdown));
  const float words[6] = {block.spin.x, block.spin.y, block.spin.z, block.velocity.x, block.velocity.y, block.velocity.z};
  for (int i = 0; i < 6; ++i) PutFloat(d, 96 + 4 * i, words[i]);
  PutFloat(d, 128, 1.0f);
  PutFloat(d, 132, 0.5f);
  std::snprintf(reinterpret_cast<char*>(d.data() + 136), 32, "%s", name);
  return o;
}

struct Frame {
  tVector3 position, up, forward, right;
  float heading;  // turns
  bool turn;      // on a half circle
};

// The oval at distance s along its centre line.
Frame OvalAt(const tOvalLayout& l, double s) {
  const double ls = l.straight, r = l.radius, lap = 2 * ls + 2 * kPi * r;
  s = std::fmod(s, lap);
  if (s < 0) s += lap;
  double x, z, hx, hz;
  bool turn = false;
  if (s < ls) {
    x = -ls / 2 + s, z = -r, hx = 1, hz = 0;
  } else if (s < ls + kPi * r) {
    const double t = -kPi / 2 + (s - ls) / r;
    x = ls / 2 + r * std::cos(t), z = r * std::sin(t), hx = -std::sin(t), hz = std::cos(t), turn = true;
  } else if (s < 2 * ls + kPi * r) {
    x = ls / 2 - (s - ls - kPi * r), z = r, hx = -1, hz = 0;
  } else {
    const double t = kPi / 2 + (s - 2 * ls - kPi * r) / r;
    x = -ls / 2 + r * std::cos(t), z = r * std::sin(t), hx = -std::sin(t), hz = std::cos(t), turn = true;
  }
  const double y = l.hill * std::sin(2 * kPi * s / lap);
  const double hy = l.hill * 2 * kPi / lap * std::cos(2 * kPi * s / lap);
  const double n = std::sqrt(hx * hx + hy * hy + hz * hz);
  Frame f;
  f.position = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  f.forward = {static_cast<float>(hx / n), static_cast<float>(hy / n), static_cast<float>(hz / n)};
  const tVector3 worldUp = {0.0f, 1.0f, 0.0f};
  VEC3_cross(&worldUp, &f.forward, &f.right);
  VEC3_normalize(&f.right, &f.right);
  VEC3_cross(&f.forward, &f.right, &f.up);
  f.heading = static_cast<float>(std::atan2(hz, hx) / (2 * kPi));
  f.turn = turn;
  return f;
}

// The slice of the hydrant that heads the knock-over objects: a third of a lap and three sections
// on from the start, where the scene program's second camera point looks.
int32_t PairSlice(int32_t slices) { return slices / 3 + 28; }

bool Covered(const tOvalLayout& l, int32_t slice) { return slice >= l.coveredFrom && slice < l.coveredTo; }

// The open road's side kinds by section, every wall kind but 2 (which marks covered road).
uint8_t SideKind(int32_t section) {
  static constexpr uint8_t kKinds[] = {1, 3, 4, 5, 6, 7};
  return kKinds[section % 6];
}

// The wall height bytes along the road: mostly 10, a high stretch of 40 in every fourth section
// and a gap (0: no wall) of one slice in every fifth.
uint8_t WallHeight(int32_t section, int32_t row) {
  if (section % 5 == 4 && row == 4) return 0;
  return section % 4 == 2 ? 40 : 10;
}

// The section's outline, centre and box from its vertices and road corners.
void Bounds(tFrdBuildSection& section, int32_t across) {
  tTrackSection& r = section.record;
  tVector3 lo = section.vertices[0], hi = section.vertices[0], sum = {0, 0, 0};
  for (const tVector3& v : section.vertices) {
    lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
    hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
  }
  const int32_t grid = 9 * across;
  for (int32_t i = 0; i < grid; ++i) sum = Add(sum, section.vertices[i]);
  r.boxMin = lo;
  r.boxMax = hi;
  r.centre = {sum.x / static_cast<float>(grid), sum.y / static_cast<float>(grid), sum.z / static_cast<float>(grid)};
  const int32_t corners[4] = {0, across - 1, grid - 1, grid - across};
  for (int k = 0; k < 4; ++k) r.outline[k] = section.vertices[corners[k]];
}

}  // namespace

bool Oval_Read(const std::string& path, tOvalLayout* l, std::string* why) {
  if (!profile::Load(path)) return *why = "cannot be read", false;
  auto number = [&](const char* key, float fallback) {
    char text[64];
    profile::GetString(path, "oval", key, "", text, sizeof text);
    float v = fallback;
    std::sscanf(text, "%f", &v);
    return v;
  };
  l->slices = static_cast<int32_t>(number("slices", static_cast<float>(l->slices)));
  l->straight = number("straight", l->straight);
  l->radius = number("radius", l->radius);
  l->halfWidth = number("halfWidth", l->halfWidth);
  l->lanes = static_cast<int32_t>(number("lanes", static_cast<float>(l->lanes)));
  l->hill = number("hill", l->hill);
  l->coveredFrom = static_cast<int32_t>(number("coveredFrom", static_cast<float>(l->coveredFrom)));
  l->coveredTo = static_cast<int32_t>(number("coveredTo", static_cast<float>(l->coveredTo)));
  l->seed = static_cast<int32_t>(number("seed", static_cast<float>(l->seed)));
  if (l->slices < 16 || l->slices % 8 || l->slices > 8 * kFrdMaxSections) return *why = "slices", false;
  if (l->lanes < 1 || l->lanes > 15) return *why = "lanes", false;
  if (!(l->straight >= 0) || !(l->radius > l->halfWidth) || !(l->halfWidth > 0)) return *why = "its size", false;
  return true;
}

bool Oval_Build(const tOvalLayout& l, tOvalVariant variant, tFrdBuild* out) {
  if (l.slices < 16 || l.slices % 8 || l.slices > 8 * kFrdMaxSections || l.lanes < 1 || l.lanes > 15) return false;
  tFrdBuild track;
  const int32_t n = l.slices, sections = n / 8, across = l.lanes + 1;
  const double lap = 2 * l.straight + 2 * kPi * l.radius, step = lap / n;
  const float w = l.halfWidth;
  track.texCoords = kTexCoords;

  for (int32_t i = 0; i < n; ++i) {
    const Frame f = OvalAt(l, i * step);
    tTrackSlice s = {};
    s.position = f.position, s.up = f.up, s.forward = f.forward, s.right = f.right;
    s.leftEdge = s.rightEdge = w + 0.5f;
    s.leftLaneWidth = s.rightLaneWidth = 2 * w / static_cast<float>(l.lanes);
    s.leftLanes = l.lanes / 2;
    s.rightLanes = l.lanes - l.lanes / 2;
    // The lanes that exist at the slice, 6 - extra left lanes to 7 + extra right lanes, each at
    // bit 15 - (lane + 1): the grid and the computer drivers look for them there.
    for (int32_t lane = 6 - s.leftLanes; lane <= 7 + s.rightLanes; ++lane) s.laneMask |= 1u << (15 - (lane + 1));
    s.leftSide = s.rightSide = Covered(l, i) ? kSideCovered : SideKind(i / 8);
    track.slices.push_back(s);
  }

  uint16_t nextState = 0;
  const uint32_t road = Light(variant == tOvalVariant::kWet ? 0xFF606878u : 0xFF707070u, variant);
  const uint32_t wall = Light(0xFFB0B0A0u, variant), roof = Light(0xFF505050u, variant);
  for (int32_t sec = 0; sec < sections; ++sec) {
    tFrdBuildSection section;
    Frame rows[9];
    for (int32_t row = 0; row <= 8; ++row) rows[row] = OvalAt(l, (sec * 8 + row) * step);
    // The road grid, then the wall tops, then the roof's edges: nine rows each.
    for (const Frame& f : rows)
      for (int32_t k = 0; k < across; ++k)
        section.vertices.push_back(Add(f.position, f.right, -w + 2 * w * static_cast<float>(k) / static_cast<float>(l.lanes)));
    section.colours.assign(section.vertices.size(), road);
    const uint16_t tops = static_cast<uint16_t>(section.vertices.size());
    for (const Frame& f : rows)
      for (float side : {-w, w}) section.vertices.push_back(Add(Add(f.position, f.right, side), f.up, 1.2f));
    section.colours.resize(section.vertices.size(), wall);
    const uint16_t roofs = static_cast<uint16_t>(section.vertices.size());
    bool anyCovered = false;
    for (int32_t row = 0; row < 8; ++row) anyCovered |= Covered(l, sec * 8 + row);
    if (anyCovered)
      for (const Frame& f : rows)
        for (float side : {-w, w}) section.vertices.push_back(Add(Add(f.position, f.right, side), f.up, 5.0f));
    section.colours.resize(section.vertices.size(), roof);
    auto grid = [across](int32_t row, int32_t k) { return static_cast<uint16_t>(row * across + k); };

    for (int32_t row = 0; row < 8; row += 2)
      section.polys[0].push_back(Quad(grid(row, 0), grid(row, l.lanes), grid(row + 2, l.lanes), grid(row + 2, 0), kTexRoad));
    for (int32_t row = 0; row < 8; ++row) {
      const int32_t slice = sec * 8 + row;
      section.polys[2].push_back(Quad(grid(row, 0), grid(row, l.lanes), grid(row + 1, l.lanes), grid(row + 1, 0), kTexRoad));
      for (int32_t k = 0; k < l.lanes; ++k) {
        section.polys[kFrdRoadList].push_back(
            Quad(grid(row, k), grid(row, k + 1), grid(row + 1, k + 1), grid(row + 1, k), kTexRoad));
        tRoadPoly p = {};
        if (k == 0) p.wallHeight[3] = WallHeight(sec, row);
        if (k == l.lanes - 1) p.wallHeight[1] = WallHeight(sec, row);
        p.flags = static_cast<uint8_t>((rows[row].turn ? 3 : 1) | (Covered(l, slice) ? kRoadPolyCovered : 0));
        p.quad = static_cast<uint16_t>(section.polys[kFrdRoadList].size() - 1);
        const tVector3 &u = rows[row].up, &f = rows[row].forward;
        p.up[0] = Unit16(u.x), p.up[1] = Unit16(u.y), p.up[2] = Unit16(u.z);
        p.forward[0] = Unit16(f.x), p.forward[1] = Unit16(f.y), p.forward[2] = Unit16(f.z);
        section.roadPolys.push_back(p);
      }
      // Walls both sides, seen from both; a roof over a covered slice.
      const uint16_t t = static_cast<uint16_t>(tops + 2 * row);
      section.polys[7].push_back(Quad(grid(row, 0), grid(row + 1, 0), static_cast<uint16_t>(t + 2), t, kTexWall, kBothSides));
      section.polys[7].push_back(
          Quad(grid(row, l.lanes), static_cast<uint16_t>(t + 1), static_cast<uint16_t>(t + 3), grid(row + 1, l.lanes),
               kTexWall, kBothSides));
      if (Covered(l, slice)) {
        const uint16_t r0 = static_cast<uint16_t>(roofs + 2 * row);
        section.polys[8].push_back(Quad(r0, static_cast<uint16_t>(r0 + 1), static_cast<uint16_t>(r0 + 3),
                                        static_cast<uint16_t>(r0 + 2), kTexRoof, kBothSides));
      }
    }
    section.record.reduction[2][4] = 2;  // the middle detail's road thins out at the lowest track detail

    const Frame& mid = rows[4];
    // Track objects: a cone of each kind in every third section, along the right edge.
    if (sec % 3 == 1 && nextState + 4 <= kTrackObjectStates) {
      for (int k = 0; k < 4; ++k) {
        tTrackObject o = {};
        const tVector3 at = Add(rows[2 + k].position, rows[2 + k].right, w - 1.5f);
        o.position[0] = Fixed(at.x), o.position[1] = Fixed(at.y), o.position[2] = Fixed(at.z);
        o.size = static_cast<int16_t>(k == 1 ? 256 : 128);
        o.state = nextState++;
        o.kind = static_cast<uint8_t>(k);
        section.trackObjects.push_back(o);
      }
      // Drawn in place of the third.
      tFrdBuildObject cone;
      cone.record = Object(kWorldTrackObject, Add(rows[4].position, rows[4].right, w - 1.5f));
      cone.record.value2 = 2;
      Box(cone, {0.25f, 0.4f, 0.25f}, 0.0f, kTexCone, Light(0xFFFF8000u, variant), false);
      section.objects[1].push_back(cone);
    }
    // Scenery: a building outside the right wall in every fourth section, within 300 m.
    if ((sec + l.seed) % 4 == 0) {
      tFrdBuildObject b;
      b.record = Object(kWorldStatic, Add(mid.position, mid.right, w + 15.0f), 2, 300 * 300);
      b.record.kindWord |= 1 << 4;  // a detail class of its own
      Box(b, {6.0f, 5.0f + static_cast<float>((sec * 7 + l.seed) % 5), 6.0f}, 0.0f, kTexBuilding,
          Light(0xFFC0B090u, variant), false);
      section.objects[0].push_back(b);
    }
    // A board that shows in dry daylight, in every fifth section.
    if (sec % 5 == 2) {
      tFrdBuildObject board;
      board.record = Object(kWorldStatic, Add(mid.position, mid.right, -w - 4.0f));
      board.data = {1, 0, 0, 0};
      const tVector3 along = mid.forward;
      board.vertices = {Add({0, 0, 0}, along, -3.0f), Add({0, 0, 0}, along, 3.0f), Add({0, 4, 0}, along, 3.0f),
                        Add({0, 4, 0}, along, -3.0f)};
      board.colours.assign(4, 0xFFFFFFFFu);
      board.polys = {Quad(0, 1, 2, 3, kTexBoard, kBothSides)};
      section.objects[3].push_back(board);
    }
    // A light pole at the left edge of every fourth section; its lamp is the environment file's
    // glow 1, but for a blinking one (glow 2) and one on the start lights (glow 3).
    if (sec % 4 == 2) {
      tTrackLight light = {};
      light.effect = static_cast<int16_t>(sec == 6 ? 2 : sec == 10 ? 3 : 1);
      light.position = Add(Add(mid.position, mid.right, -w), mid.up, 6.0f);
      light.angle = mid.heading;
      light.tag = static_cast<uint32_t>(sec);
      section.lights.push_back(light);
    }
    // A track-effect emitter at the right edge of every section, each of the 26 effects in turn
    // from the section of the knock-over pair on (its file's smoke, then its fountain).
    {
      static constexpr int16_t kEffects[26] = {200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212,
                                               213, 214, 215, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
      const int32_t pairSection = PairSlice(n) / 8;
      tTrackLight emitter = {};
      emitter.effect = kEffects[((sec - pairSection) % 26 + 26) % 26];
      emitter.position = Add(Add(mid.position, mid.right, w - 1.5f), mid.up, 0.3f);
      emitter.angle = mid.heading + 0.25f;
      emitter.tag = static_cast<uint32_t>(100 + sec);
      section.lights.push_back(emitter);
    }
    // The crowd on the first turn and a horn now and then at the start.
    if (sec == 2 || sec == 0) {
      tTrackSound sound = {};
      const tVector3 at = Add(mid.position, mid.right, w + 10.0f);
      sound.position[0] = Fixed(at.x), sound.position[1] = Fixed(at.y), sound.position[2] = Fixed(at.z);
      sound.soundId = static_cast<uint16_t>(sec == 2 ? 5 : 6);
      sound.kind = static_cast<uint16_t>(sec == 2 ? 0 : 1);
      section.sounds.push_back(sound);
    }
    if (sec == 0) section.further.push_back({});

    tTrackSection& r = section.record;
    r.sliceCount = 8;
    Bounds(section, across);
    const int32_t vertices = static_cast<int32_t>(section.vertices.size());
    r.farVertices = r.middleVertices = r.nearVertices = vertices;
    // Sees itself and six sections either way (the farthest at far detail); its neighbours are the
    // four sections either way.
    int32_t entries = 0, neighbours = 0;
    for (int32_t d = 0; d <= 6 && entries < kFrdMaxSections; ++d)
      for (int32_t sign : {1, -1}) {
        if (d == 0 && sign < 0) continue;
        const int32_t other = ((sec + sign * d) % sections + sections) % sections;
        bool seen = false;
        for (int32_t e = 0; e < entries; ++e) seen |= r.visible[e].section == other;
        if (seen) continue;
        r.visible[entries++] = {static_cast<int16_t>(other), static_cast<int16_t>(d == 6 ? 0 : -1)};
        if (d >= 1 && d <= 4 && neighbours < kFrdNeighbours) r.neighbour[neighbours++] = other;
      }
    track.sections.push_back(std::move(section));
  }

  // The infield: a sign that circles on its key track, and a pad.
  tFrdBuildObject sign;
  sign.record = Object(kWorldKeyTrack, {0.0f, 4.0f, 0.0f});
  sign.record.value = 1;
  sign.data = KeyTrack(9, 16, {0.0f, 4.0f, 0.0f}, std::max(2.0f, l.radius - l.halfWidth - 20.0f), 1);  // effect map 1
  Box(sign, {2.0f, 1.0f, 0.2f}, 0.0f, kTexSign, Light(0xFFFFFF00u, variant), true);
  track.worldList[0].push_back(sign);
  tFrdBuildObject pad;
  pad.record = Object(kWorldStatic, {0.0f, -0.05f, 0.0f});
  const float px = l.straight / 2, pz = l.radius - l.halfWidth - 2;
  pad.vertices = {{-px, 0, -pz}, {px, 0, -pz}, {px, 0, pz}, {-px, 0, pz}};
  pad.colours.assign(4, Light(0xFF306030u, variant));
  pad.polys = {Quad(0, 3, 2, 1, kTexBuilding)};
  track.worldList[0].push_back(pad);
  // Knock-over objects of every behaviour 1..10 at the left edge of the road, spread round the lap:
  // the nine names and one the game does not know, of materials 0..6. The hydrant and the glass
  // light stand one behind the other, where a car can take both.
  struct Kind {
    const char* name;
    int16_t material;
    int32_t behaviour;
    tVector3 half;
    float mass;
    tKnockOverBlock block;
  };
  const Kind kinds[10] = {
      {"HYDRANT", 3, 1, {0.2f, 0.45f, 0.2f}, 60.0f, {}},
      {"DUMPSTER", 0, 2, {0.8f, 0.6f, 0.5f}, 200.0f, {0, 0, 16, {0.3f, 0.0f, 0.0f}, {0.0f, 7.0f, 0.0f}}},
      {"GARBAGECAN", 4, 3, {0.3f, 0.45f, 0.3f}, 25.0f, {3}},
      {"BUSH", 6, 4, {0.5f, 0.5f, 0.5f}, 30.0f, {12}},
      {"HAYBALE", 5, 5, {0.6f, 0.4f, 0.4f}, 40.0f, {}},
      {"BARREL", 1, 6, {0.3f, 0.45f, 0.3f}, 50.0f, {0, 4}},
      {"METER", 3, 7, {0.1f, 0.6f, 0.1f}, 25.0f, {}},
      {"METALFENCE", 0, 8, {1.0f, 0.5f, 0.05f}, 40.0f, {}},
      {"GLASSLIGHT", 2, 9, {0.25f, 0.8f, 0.25f}, 30.0f, {40}},
      {"CRATE", 6, 10, {0.4f, 0.4f, 0.4f}, 35.0f, {10}},
  };
  const int32_t pair = PairSlice(n);  // the rest follow the pair round the lap
  for (int k = 0; k < 10; ++k) {
    const double at = k == 0 ? pair * step : k == 8 ? pair * step + 3.0 : ((pair + 8 + k * (n - 16) / 10) % n) * step;
    const int32_t slice = static_cast<int32_t>(at / step) % n;
    const Frame f = OvalAt(l, at);
    tKnockOverBlock block = kinds[k].block;
    if (kinds[k].behaviour == 2) block.parameter = (slice + n - 4) % n;  // launched as a car comes near
    track.worldList[1].push_back(KnockOver(Add(f.position, f.right, -w + 1.5f), slice, kinds[k].name, kinds[k].half,
                                           kinds[k].mass, kinds[k].material, kinds[k].behaviour,
                                           Light(0xFF4040C0u, variant), block));
  }

  Frd_BuildQuadTree(&track);
  *out = std::move(track);
  return true;
}

tFrdBuild Fixture_OneSection() {
  tFrdBuild track;
  for (int i = 0; i < 8; ++i) {
    tTrackSlice s = {};
    s.position = {0.0f, 0.0f, 4.0f * static_cast<float>(i)};
    s.up = {0, 1, 0}, s.forward = {0, 0, 1}, s.right = {1, 0, 0};
    s.leftEdge = s.rightEdge = 4.5f;
    s.leftSide = s.rightSide = i >= 4 ? kSideCovered : 1;
    track.slices.push_back(s);
  }
  track.texCoords = kTexCoords;
  track.texCoordSizeHigh = 0x1234;
  tFrdBuildSection s;
  // Two road quads, side by side over the section's length.
  s.vertices = {{-4, 0, 0}, {0, 0, 0}, {4, 0, 0}, {-4, 0, 32}, {0, 0, 32}, {4, 0, 32}, {0, 6, 16}};
  s.colours = {0xFF000000u, 0xFFFFFFFFu, 0x80FF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF808080u, 0x12345678u};
  s.polys[kFrdRoadList] = {Quad(0, 1, 4, 3, kTexRoad), Quad(1, 2, 5, 4, kTexRoad)};
  s.polys[7] = {Quad(3, 4, 6, 6, kTexWall, kBothSides)};  // three polygons in all: a pad follows
  for (uint16_t q = 0; q < 2; ++q) {
    tRoadPoly p = {};
    p.flags = static_cast<uint8_t>(1 | (q ? kRoadPolyCovered : 0));
    p.quad = q;
    p.up[1] = 32767;
    p.forward[2] = 32767;
    s.roadPolys.push_back(p);
  }
  s.trackObjects.resize(2);
  s.trackObjects[0] = {{Fixed(2), 0, Fixed(8)}, 128, 0, {}, 2};
  s.trackObjects[1] = {{Fixed(-2), 0, Fixed(24)}, 256, 1023, {}, 3};
  s.further.push_back({});
  s.sounds.push_back({{0, 0, Fixed(16)}, 5, 1});
  s.lights.push_back({3, 7, {0, 6, 16}, 0.25f, 99});
  // List 0: an object of one polygon and no data; list 2: one with data and two polygons.
  tFrdBuildObject odd;
  odd.record = Object(kWorldStatic, {6, 0, 16});
  odd.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  odd.colours = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
  odd.polys = {Quad(0, 1, 2, 3, kTexBuilding)};
  s.objects[0].push_back(odd);
  tFrdBuildObject even = odd;
  even.record = Object(kWorldTrackObject, {2, 0, 8});
  even.record.value2 = 0;
  even.data = {9, 8, 7, 6, 5, 4, 3, 2};
  even.polys.push_back(Quad(3, 2, 1, 0, kTexBuilding));
  s.objects[2].push_back(even);
  tFrdBuildObject daylight = odd;
  s.objects[3].push_back(daylight);
  tTrackSection& r = s.record;
  r.farVertices = 3, r.middleVertices = 6, r.nearVertices = 7;
  r.reduction[kFrdRoadList][4] = 1;
  r.sliceCount = 8;
  r.centre = {0, 0, 16};
  r.outline[0] = {-4, 0, 0}, r.outline[1] = {4, 0, 0}, r.outline[2] = {4, 0, 32}, r.outline[3] = {-4, 0, 32};
  r.boxMin = {-4, 0, 0}, r.boxMax = {4, 6, 32};
  r.visible[0] = {0, -1};
  track.sections.push_back(std::move(s));

  // List A: a key-track object of one vertex, and a static one.
  tFrdBuildObject key;
  key.record = Object(kWorldKeyTrack, {0, 2, 16});
  key.record.value = 0xCAFE;
  key.record.value2 = 77;
  key.data = KeyTrack(2, 8, {0, 2, 16}, 1.0f);
  key.vertices = {{1.5f, -2.0f, 0.25f}};
  key.colours = {0xFFFFFFFFu};
  track.worldList[0].push_back(key);
  track.worldList[0].push_back(odd);
  track.worldList[1].push_back(
      KnockOver({3, 0, 20}, 5, "HYDRANT", {0.2f, 0.4f, 0.2f}, 40.0f, 2, 1, 0xFF2020FFu));

  std::vector<QQuad_tFootprint> footprints = {{-4, 0, 0, 32, {0, 0}}, {0, 0, 4, 32, {0, 1}}};
  track.quadTree = QQuad_Write(QQuad_BuildTree(-5, -1, 5, 33, footprints, 8));
  return track;
}

std::vector<uint8_t> Oval_MapBin(const tOvalLayout& l) {
  constexpr int kPoints = kTriBatchVertices / 6;  // two vertices and two triangles (six indices) each
  const double lap = 2.0 * l.straight + 2.0 * kPi * l.radius;
  std::vector<double> xs, zs;  // the road's two edges, left and right at each point
  for (int i = 0; i < kPoints; ++i) {
    const Frame f = OvalAt(l, lap * i / kPoints);
    for (const float side : {-l.halfWidth, l.halfWidth}) {
      xs.push_back(f.position.x + side * f.right.x);
      zs.push_back(f.position.z + side * f.right.z);
    }
  }
  const auto [xlo, xhi] = std::minmax_element(xs.begin(), xs.end());
  const auto [zlo, zhi] = std::minmax_element(zs.begin(), zs.end());
  const double cx = (*xlo + *xhi) / 2, cz = (*zlo + *zhi) / 2;
  double reach = 0;
  for (size_t i = 0; i < xs.size(); ++i) reach = std::max(reach, std::hypot(xs[i] - cx, zs[i] - cz));
  // A pixel of margin inside the square.
  const double half = kMapBinSize / 2, scale = (half - 1) / reach;
  std::vector<float> sx(xs.size()), sy(xs.size());
  for (size_t i = 0; i < xs.size(); ++i) {
    sx[i] = static_cast<float>(half + (xs[i] - cx) * scale);
    sy[i] = static_cast<float>(half - (zs[i] - cz) * scale);  // north (+z) up the screen
  }

  std::vector<uint8_t> bytes(kTriBatchFileSize, 0);
  const size_t vertexAt = offsetof(tTriBatch, vertices), indexAt = offsetof(tTriBatch, indices);
  for (int i = 0; i < kTriBatchVertices; ++i) {
    // Unused vertices keep the batch's initial values, as an initialised batch has them.
    uint8_t* v = bytes.data() + vertexAt + static_cast<size_t>(i) * sizeof(tDriverVertex);
    const bool used = i < 2 * kPoints;
    commlib::StoreLE32(v + 0, used ? std::bit_cast<uint32_t>(sx[static_cast<size_t>(i)]) : 0);
    commlib::StoreLE32(v + 4, used ? std::bit_cast<uint32_t>(sy[static_cast<size_t>(i)]) : 0);
    commlib::StoreLE32(v + 8, 0x37800080u);
    commlib::StoreLE32(v + 12, 0x3F7FFF00u);
    commlib::StoreLE32(v + 16, used ? kMapBinColour : 0);
  }
  std::vector<uint32_t> indices;
  for (int i = 0; i < kPoints; ++i) {
    const uint32_t a = 2 * static_cast<uint32_t>(i), b = a + 1;
    const uint32_t c = 2 * static_cast<uint32_t>((i + 1) % kPoints), d = c + 1;
    for (std::array<uint32_t, 3> t : {std::array<uint32_t, 3>{a, b, c}, std::array<uint32_t, 3>{b, d, c}}) {
      const float cross = (sx[t[1]] - sx[t[0]]) * (sy[t[2]] - sy[t[0]]) - (sy[t[1]] - sy[t[0]]) * (sx[t[2]] - sx[t[0]]);
      if (cross < 0) std::swap(t[1], t[2]);
      indices.insert(indices.end(), t.begin(), t.end());
    }
  }
  commlib::StoreLE32(bytes.data(), static_cast<uint32_t>(indices.size()));
  for (int i = 0; i < kTriBatchVertices; ++i)
    commlib::StoreLE32(bytes.data() + indexAt + static_cast<size_t>(i) * 4,
                       i < static_cast<int>(indices.size()) ? indices[static_cast<size_t>(i)] : static_cast<uint32_t>(i));
  return bytes;
}

namespace {

// Rows (right, up, forward) of a camera at `eye` looking at `target`, the up row as near the world's
// up as the look allows.
tMatrix3 LookRows(const tVector3& eye, const tVector3& target) {
  tVector3 f{target.x - eye.x, target.y - eye.y, target.z - eye.z};
  const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
  f = {f.x / fl, f.y / fl, f.z / fl};
  tVector3 r{f.z, 0.0f, -f.x};  // (0, 1, 0) x f
  const float rl = std::sqrt(r.x * r.x + r.z * r.z);
  r = {r.x / rl, 0.0f, r.z / rl};
  const tVector3 u{f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x};
  return tMatrix3{{{r.x, r.y, r.z}, {u.x, u.y, u.z}, {f.x, f.y, f.z}}};
}

std::string Triple(const float* v) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.3f,%.3f,%.3f)", v[0], v[1], v[2]);
  return text;
}

std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

// A point beside slice `s`: `side` metres out from the right (positive) or left (negative) edge.
tVector3 Beside(const tTrackSlice& s, float side, float lift) {
  const float out = side >= 0 ? s.rightEdge - 0.5f + side : -(s.leftEdge - 0.5f) + side;
  return {s.position.x + s.right.x * out, s.position.y + lift, s.position.z + s.right.z * out};
}

void PutPose(profile::Document& doc, const std::string& section, const std::string& prefix, const char* posKey,
             const tVector3& eye, const tMatrix3& rows, float zoom) {
  doc.Set(section, prefix + posKey, Triple(&eye.x));
  doc.Set(section, prefix + "zoom", Number(zoom));
  doc.Set(section, prefix + "rot0", Triple(rows.m[0]));
  doc.Set(section, prefix + "rot3", Triple(rows.m[1]));
  doc.Set(section, prefix + "rot6", Triple(rows.m[2]));
}

void PutStretch(profile::Document& doc, const std::string& section, int32_t kind, int32_t from, int32_t slice,
                int32_t to) {
  doc.Set(section, "type", std::to_string(kind));
  doc.Set(section, "startSlice", std::to_string(from));
  doc.Set(section, "slice", std::to_string(slice));
  doc.Set(section, "endSlice", std::to_string(to));
}

}  // namespace

std::string Oval_CameraFile(const tOvalLayout& l, const std::vector<std::string>& loadingTitles) {
  tFrdBuild track;
  if (!Oval_Build(l, tOvalVariant::kDay, &track)) return "";
  const int32_t n = l.slices;
  auto at = [&](int32_t s) -> const tTrackSlice& { return track.slices[static_cast<size_t>(((s % n) + n) % n)]; };
  profile::Document doc;
  doc.Set("counts", "numSinglePointCams", "0");  // the counts come first, filled in below
  doc.Set("counts", "numThreePointCams", "0");
  doc.Set("counts", "numLoadingCams", "0");
  // Single points: (kind, slice as 32nds of the lap, half the stretch, side of the road).
  const struct {
    int32_t kind, at32, half;
    float side;
  } singles[] = {{1, 3, 12, 5.0f}, {3, 11, 16, -6.0f}, {0, 19, 6, 4.0f},   {2, 25, 10, -5.0f},
                 {11, 7, 8, 3.0f}, {6, 29, 4, 0.0f},   {14, 15, 10, 0.0f}};
  int32_t count = 0;
  for (const auto& c : singles) {
    const std::string section = "single point" + std::to_string(count++);
    const int32_t s = n * c.at32 / 32;
    PutStretch(doc, section, c.kind, s - c.half, s, s + c.half);
    const tTrackSlice& here = at(s);
    const tVector3 eye = c.kind == 11 ? Beside(at(s - c.half), c.side, 2.5f) : Beside(here, c.side, 3.0f + std::fabs(c.side));
    // The dolly travels along its forward row, the road's direction; the others look at the road.
    const tMatrix3 rows = c.kind == 11 ? tMatrix3{{{here.right.x, here.right.y, here.right.z},
                                                   {here.up.x, here.up.y, here.up.z},
                                                   {here.forward.x, here.forward.y, here.forward.z}}}
                                       : LookRows(eye, here.position);
    PutPose(doc, section, "", "position", eye, rows, c.kind == 2 ? 1.0f : 1.2f);
  }
  if (l.coveredTo > l.coveredFrom) {  // no roadside cameras under the roof
    const std::string section = "single point" + std::to_string(count++);
    const int32_t mid = (l.coveredFrom + l.coveredTo) / 2;
    PutStretch(doc, section, 13, l.coveredFrom - 4, mid, l.coveredTo + 4);
    PutPose(doc, section, "", "position", at(mid).position, LookRows(at(mid).position, at(mid + 1).position), 1.0f);
  }
  doc.Set("counts", "numSinglePointCams", std::to_string(count));

  // A fly-through high over the outside of the far bend, from one end of its stretch to the other.
  const int32_t fly = n * 21 / 32, half = 14;
  const std::string three = "three point0";
  PutStretch(doc, three, 12, fly - half, fly, fly + half);
  const tVector3 mid = Beside(at(fly), 10.0f, 12.0f), a = Beside(at(fly - half), 8.0f, 8.0f),
                 b = Beside(at(fly + half), 8.0f, 8.0f);
  PutPose(doc, three, "", "position", mid, LookRows(mid, at(fly).position), 1.0f);
  PutPose(doc, three, "A", "pos", a, LookRows(a, at(fly - half).position), 1.0f);
  PutPose(doc, three, "B", "pos", b, LookRows(b, at(fly + half).position), 1.0f);
  doc.Set("counts", "numThreePointCams", "1");

  // Loading cameras spread over the lap, the first by the start line.
  const int32_t loads = static_cast<int32_t>(loadingTitles.size());
  for (int32_t i = 0; i < loads; ++i) {
    const std::string section = "loading" + std::to_string(i);
    const int32_t s = i == 0 ? 4 : n * i / loads;
    PutStretch(doc, section, 10, s, s, s);
    const tVector3 eye = Beside(at(s), i % 2 ? -12.0f : 12.0f, 6.0f);
    PutPose(doc, section, "", "position", eye, LookRows(eye, at(s + 6).position), 1.0f);
    doc.Set(section, "title", loadingTitles[static_cast<size_t>(i)]);
  }
  doc.Set("counts", "numLoadingCams", std::to_string(loads));
  return doc.Text();
}
