/*
 * Takes triangles, quads and lines with clip codes per vertex, hands what is inside to the driver,
 * drops what lies wholly beyond one plane and cuts the rest. The batching mesh calls gather inside
 * primitives in a shared index array and send crossing ones to CLIP_clippoly, which picks a
 * template by vertex format and clip type. There the vertices are copied into working slots, cut
 * plane by plane and drawn as a fan through CLIP_trimesh. Type, mask, format, index width, mode
 * and hooks sit in one state object, so they must be set before drawing and hold until changed.
 */
#include "graphics/clip.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "graphics/set3d.h"

namespace {

// Everything the clipper remembers between calls. The slots are shared by all cuts, so one polygon
// must be submitted before the next is loaded. The batch is separate from the fan that finishPoly
// builds, which lets triangles wait in it while another one is being cut.
struct ClipState {
  int32_t type = 0;
  // Codes are ANDed with this when deciding whether to cut; a bit outside the mask forces no cut
  // and does not stop a direct draw. The trivial reject tests use the unmasked codes.
  uint8_t mask = 0xFF;
  bool wide = false;
  int32_t indexWidth = 4;
  uint32_t mode = 0;
  tClipHooks hooks{};
  // The viewport settings the working vertices were last cleared for (gClipBounds.sets).
  uint32_t boundsSeen = 0;
  tDriverVertex narrow[kClipWorkSlots];
  tDriverVertex2 wideSlots[kClipWorkSlots];
  // Vertex numbers are widened to 32 bits here whatever width the caller's indices have, which is
  // why the mesh submissions switch the driver's index width.
  uint32_t batch[kClipBatchEntries];
};

ClipState g;

// Truncation toward zero as the processor's conversion does it; out-of-range values give the
// integer indefinite instead of undefined behaviour.
inline int32_t truncToInt(float f) {
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(f);
}

// Interpolates one colour byte and leaves it at its own position, so four results can be ORed
// together. The step is truncated before it is subtracted: 200 to 100 at t 0.25 gives 200 - 25 =
// 175, and 0 to 255 at t 0.5 gives 127. The final mask keeps an out-of-range result from spilling
// into the neighbouring bytes.
inline uint32_t lerpByte(uint32_t s, uint32_t e, int shift, float t) {
  const int32_t bs = static_cast<int32_t>((s >> shift) & 0xFF), be = static_cast<int32_t>((e >> shift) & 0xFF);
  const int32_t b = bs - truncToInt(static_cast<float>(bs - be) * t);
  return (static_cast<uint32_t>(b) & 0xFF) << shift;
}

// Chooses at compile time which colour channels a made vertex interpolates, so the cutting loop
// has no test per vertex for it. clipByType maps the clip types to these.
enum class Colour { Copy, Intensity, All, Alpha, IntensityAlpha, Both };

template <Colour C>
inline void madeColour(tDriverVertex& n, const tDriverVertex& s, const tDriverVertex& e, float t) {
  if constexpr (C == Colour::Copy) {
    // Takes the edge's start colour unchanged, which is enough when the whole polygon has one
    // colour.
    n.colour = s.colour;
  } else if constexpr (C == Colour::Intensity) {
    // The low byte stands for all three channels, so one interpolation serves them; alpha is
    // forced to 0xFF.
    const uint32_t i = lerpByte(s.colour, e.colour, 0, t);
    n.colour = 0xFF000000u | (i << 16) | (i << 8) | i;
  } else if constexpr (C == Colour::All || C == Colour::Both) {
    n.colour = lerpByte(s.colour, e.colour, 0, t) | lerpByte(s.colour, e.colour, 8, t) |
               lerpByte(s.colour, e.colour, 16, t) | lerpByte(s.colour, e.colour, 24, t);
    if constexpr (C == Colour::Both)
      n.colour2 = lerpByte(s.colour2, e.colour2, 0, t) | lerpByte(s.colour2, e.colour2, 8, t) |
                  lerpByte(s.colour2, e.colour2, 16, t) | lerpByte(s.colour2, e.colour2, 24, t);
  } else if constexpr (C == Colour::Alpha) {
    // Colour comes from the start vertex and alpha alone is interpolated, for polygons of one
    // colour with varying transparency.
    n.colour = (s.colour & 0x00FFFFFFu) | lerpByte(s.colour, e.colour, 24, t);
  } else {
    const uint32_t i = lerpByte(s.colour, e.colour, 0, t);
    n.colour = lerpByte(s.colour, e.colour, 24, t) | (i << 16) | (i << 8) | i;
  }
}

inline tDriverVertex& base(tDriverVertex& v) { return v; }
// The overloads give the templates the common 32-byte part of either format, so the second texture
// coordinates are the one thing that needs a separate branch.
inline tDriverVertex& base(tDriverVertex2& v) { return v.base; }
inline const tDriverVertex& base(const tDriverVertex& v) { return v; }
inline const tDriverVertex& base(const tDriverVertex2& v) { return v.base; }

inline float lerp(float s, float e, float t) { return s - (s - e) * t; }

enum class Plane { Near, Far, Bottom, Top, Left, Right };

constexpr uint8_t planeBit(Plane p) {
  switch (p) {
    case Plane::Near: return kClipNear;
    case Plane::Far: return kClipFar;
    case Plane::Bottom: return kClipBottom;
    case Plane::Top: return kClipTop;
    case Plane::Left: return kClipLeft;
    default: return kClipRight;
  }
}

// One polygon being cut: pointers into the working slots and their codes.
template <typename V>
struct Poly {
  // Parallel arrays: c[i] is the code of *p[i]. Passes move pointers from one Poly to the other,
  // so a surviving vertex stays in its slot and is not copied again.
  V* p[kClipWorkSlots];
  uint8_t c[kClipWorkSlots];
  int n = 0;
};

// One Sutherland-Hodgman pass against one plane. Returns the new vertex count, or -1 when the
// working slots run out (a polygon can't legitimately need that many).
template <typename V, Colour C, Plane P>
int cutPlane(const Poly<V>& in, Poly<V>& out, V* slots, int& nextSlot) {
  constexpr uint8_t bit = planeBit(P);
  out.n = 0;
  for (int k = 0; k < in.n; ++k) {
    // Edges run from the previous vertex to the current one, and the first edge starts at the last
    // vertex, which closes the polygon.
    const int si = k == 0 ? in.n - 1 : k - 1;
    V* s = in.p[si];
    const V* e = in.p[k];
    const uint8_t cs = in.c[si], ce = in.c[k];
    // An inside start is emitted before any crossing on its edge, so the output keeps the input's
    // winding and holds each surviving vertex once.
    if (!(cs & bit)) {
      out.p[out.n] = s;
      out.c[out.n++] = cs;
    }
    // Equal bits mean the edge does not cross this plane. Past this test the ends lie on opposite
    // sides according to their codes, which is what the divisions below rely on.
    if (!((cs ^ ce) & bit)) continue;
    if (nextSlot >= kClipWorkSlots || out.n >= kClipWorkSlots) return -1;
    V& made = slots[nextSlot++];
    const tDriverVertex& bs = base(*s);
    const tDriverVertex& be = base(*e);
    tDriverVertex& bn = base(made);
    float t;
    uint8_t code;
    if constexpr (P == Plane::Near || P == Plane::Far) {
      const float limit = P == Plane::Near ? gClipBounds.nearLimit : gClipBounds.farLimit;
      // Fraction of the way from start to end at which w meets the limit: from w 1 to w 3 with
      // limit 2, t = (1 - 2) / (1 - 3) = 0.5, and x from 10 to 20 then becomes 15.
      t = (bs.w - limit) / (bs.w - be.w);
      // Without perspective correction the near cut holds t within 0 to 1, so the made vertex
      // can't land beyond either end of its edge.
      if (P == Plane::Near && (g.mode & 0xFFFF0000u) == 0x10000u) t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
      bn.x = lerp(bs.x, be.x, t);
      bn.y = lerp(bs.y, be.y, t);
      bn.z = P == Plane::Near ? 0.0f : 1.0f;
      bn.w = limit;
      // Moving along the edge changes x and y, so the side bits are worked out afresh. In clipAll
      // the near bit set here is not tested again, because the near cut comes first.
      code = static_cast<uint8_t>(kClipNear | CLIP_codexy(bn.x, bn.y));
    } else if constexpr (P == Plane::Bottom || P == Plane::Top) {
      const float plane = P == Plane::Bottom ? gClipBounds.bottom : gClipBounds.top;
      t = (bs.y - plane) / (bs.y - be.y);
      bn.x = lerp(bs.x, be.x, t);
      bn.y = plane;
      // With a non-zero low half of the mode, z is left alone here; for the value 1 finishPoly
      // computes it from w.
      if ((g.mode & 0xFFFFu) == 0) bn.z = lerp(bs.z, be.z, t);
      bn.w = lerp(bs.w, be.w, t);
      // Depth bits are inherited from the start vertex, while left and right are recomputed for
      // the new x. The bit of the plane just cut stays set, but that plane gets no second pass on
      // this polygon.
      code = P == Plane::Bottom
                 ? static_cast<uint8_t>((cs & ~(kClipTop | kClipLeft | kClipRight)) | kClipBottom | CLIP_codex(bn.x))
                 : static_cast<uint8_t>((cs & ~(kClipBottom | kClipLeft | kClipRight)) | kClipTop | CLIP_codex(bn.x));
    } else {
      const float plane = P == Plane::Left ? gClipBounds.left : gClipBounds.right;
      t = (bs.x - plane) / (bs.x - be.x);
      bn.x = plane;
      bn.y = lerp(bs.y, be.y, t);
      if ((g.mode & 0xFFFFu) == 0) bn.z = lerp(bs.z, be.z, t);
      bn.w = lerp(bs.w, be.w, t);
      code = P == Plane::Left ? static_cast<uint8_t>((cs & ~kClipRight) | kClipLeft)
                              : static_cast<uint8_t>((cs & ~kClipLeft) | kClipRight);
    }
    // In perspective mode these are coordinates already multiplied by w in loadPoly, which makes
    // straight interpolation correct.
    bn.u = lerp(bs.u, be.u, t);
    bn.v = lerp(bs.v, be.v, t);
    if constexpr (std::is_same_v<V, tDriverVertex2>) {
      made.u2 = lerp(s->u2, e->u2, t);
      made.v2 = lerp(s->v2, e->v2, t);
    }
    madeColour<C>(bn, bs, be, t);
    out.p[out.n] = &made;
    out.c[out.n++] = code;
  }
  return out.n;
}

// Tells clipAll which planes are still crossed after a stage, since made vertices may have gained
// or lost side bits.
template <typename V>
uint32_t orCodes(const Poly<V>& poly) {
  uint32_t c = 0;
  for (int i = 0; i < poly.n; ++i) c |= poly.c[i];
  return c;
}

template <typename V>
V* slotsOf();
template <>
tDriverVertex* slotsOf<tDriverVertex>() { return g.narrow; }
template <>
tDriverVertex2* slotsOf<tDriverVertex2>() { return g.wideSlots; }

// Steps 6 and 7: undo the w premultiplication, optionally rebuild z, and send the fan.
template <typename V>
int32_t finishPoly(const Poly<V>& poly, V* slots) {
  const bool perspective = (g.mode & 0xFFFF0000u) != 0x10000u;
  const bool zFromW = (g.mode & 0xFFFFu) == 1;
  for (int i = 0; i < poly.n; ++i) {
    tDriverVertex& b = base(*poly.p[i]);
    // Each vertex of the result has its own slot, so this division undoes loadPoly's
    // multiplication exactly once per vertex, made ones included.
    const float r = 1.0f / b.w;
    if (perspective) {
      b.u *= r;
      b.v *= r;
      if constexpr (std::is_same_v<V, tDriverVertex2>) {
        poly.p[i]->u2 *= r;
        poly.p[i]->v2 *= r;
      }
    }
    // The reciprocal of w is measured from nearDist and scaled, and it replaces any z the cuts
    // left behind.
    if (zFromW) b.z = (r - gClipBounds.nearDist) * gClipBounds.depthScale;
  }
  uint32_t fan[(kClipWorkSlots - 2) * 3];
  int k = 0;
  // Fan entries are slot numbers, got by pointer difference, because the driver is given the slot
  // array as its vertex array. Five vertices p0 to p4 give the triangles 0-1-2, 0-2-3 and 0-3-4.
  // At least three vertices must be present.
  const uint32_t hub = static_cast<uint32_t>(poly.p[0] - slots);
  for (int i = 1; i + 1 < poly.n; ++i) {
    fan[k++] = hub;
    fan[k++] = static_cast<uint32_t>(poly.p[i] - slots);
    fan[k++] = static_cast<uint32_t>(poly.p[i + 1] - slots);
  }
  CLIP_trimesh(poly.n - 2, slots, fan);
  return 0;
}

// Copies the caller's vertices into the first slots, so the cuts never write to the caller's data.
// The returned count is also the first free slot for made vertices.
template <typename V>
int loadPoly(const void* const* vertices, const uint8_t* codes, int count, Poly<V>& poly, V* slots) {
  const bool perspective = (g.mode & 0xFFFF0000u) != 0x10000u;
  for (int i = 0; i < count; ++i) {
    std::memcpy(&slots[i], vertices[i], sizeof(V));
    if (perspective) {
      tDriverVertex& b = base(slots[i]);
      // Multiplied by w, the coordinate becomes linear across the screen. Between u 0 at w 1 and u
      // 8 at w 0.25 the products are 0 and 2; halfway gives 1 over w 0.625, so u is 1.6 and not 4.
      b.u *= b.w;
      b.v *= b.w;
      if constexpr (std::is_same_v<V, tDriverVertex2>) {
        slots[i].u2 *= b.w;
        slots[i].v2 *= b.w;
      }
    }
    poly.p[i] = &slots[i];
    poly.c[i] = codes[i];
  }
  poly.n = count;
  return count;
}

// Cuts in three stages: depth, then bottom and top, then left and right. The two Poly objects take
// turns as input and output, and a pass that leaves fewer than three vertices ends the work with
// -1.
template <typename V, Colour C>
int32_t clipAll(const void* const* vertices, const uint8_t* codes, uint32_t planes, int count) {
  V* slots = slotsOf<V>();
  Poly<V> a, b;
  int nextSlot = loadPoly(vertices, codes, count, a, slots);
  Poly<V>* cur = &a;
  Poly<V>* next = &b;
  auto run = [&](auto cut) {
    if (cut(*cur, *next, slots, nextSlot) < 3) return false;
    std::swap(cur, next);
    return true;
  };
  if (planes & (kClipNear | kClipFar)) {
    if ((planes & kClipNear) && !run(cutPlane<V, C, Plane::Near>)) return -1;
    if ((planes & kClipFar) && !run(cutPlane<V, C, Plane::Far>)) return -1;
    // Depth cuts move vertices on the screen, so the planes to cut next come from the new codes
    // and no longer from the caller's.
    planes = orCodes(*cur);
  }
  if (planes & (kClipBottom | kClipTop)) {
    if ((planes & kClipBottom) && !run(cutPlane<V, C, Plane::Bottom>)) return -1;
    if ((planes & kClipTop) && !run(cutPlane<V, C, Plane::Top>)) return -1;
    planes = orCodes(*cur);
  }
  if (planes & (kClipLeft | kClipRight)) {
    if ((planes & kClipLeft) && !run(cutPlane<V, C, Plane::Left>)) return -1;
    if ((planes & kClipRight) && !run(cutPlane<V, C, Plane::Right>)) return -1;
  }
  return finishPoly(*cur, slots);
}

// Near plane only; a polygon whose remaining vertices share an outside bit is dropped.
template <typename V>
int32_t clipNearOnly(const void* const* vertices, const uint8_t* codes, uint32_t planes, int count) {
  V* slots = slotsOf<V>();
  Poly<V> a, b;
  int nextSlot = loadPoly(vertices, codes, count, a, slots);
  Poly<V>* cur = &a;
  if (planes & kClipNear) {
    if (cutPlane<V, Colour::Copy, Plane::Near>(a, b, slots, nextSlot) < 3) return -1;
    cur = &b;
  }
  // A near cut leaves at least one original vertex without the near bit, so the made vertices'
  // near bit alone can't cause the drop. A dropped polygon returns 0, the same as a drawn one.
  uint32_t all = 0xFF;
  for (int i = 0; i < cur->n; ++i) all &= cur->c[i];
  if (all) return 0;
  return finishPoly(*cur, slots);
}

template <typename V>
int32_t clipByType(const void* const* vertices, const uint8_t* codes, uint32_t planes, int count) {
  switch (g.type) {
    case 0: return clipAll<V, Colour::Copy>(vertices, codes, planes, count);
    case 2: return clipAll<V, Colour::Intensity>(vertices, codes, planes, count);
    case 3: return clipAll<V, Colour::All>(vertices, codes, planes, count);
    case 4: return clipAll<V, Colour::Alpha>(vertices, codes, planes, count);
    case 5: return clipNearOnly<V>(vertices, codes, planes, count);
    case 6: return clipAll<V, Colour::IntensityAlpha>(vertices, codes, planes, count);
    case 7: return clipAll<V, Colour::Both>(vertices, codes, planes, count);
    default: return -1;
  }
}

inline int vertexSize() { return g.wide ? 40 : 32; }

inline const void* vertexAt(const void* vertices, uint32_t n, int size) {
  return static_cast<const unsigned char*>(vertices) + static_cast<size_t>(n) * size;
}

// Widths 2, 4 and 8 all read the first two bytes, so vertex numbers stop at 65535; width 1 stops
// at 255.
inline uint32_t indexAt(const void* indices, int32_t k) {
  const unsigned char* p = static_cast<const unsigned char*>(indices) + static_cast<size_t>(k) * g.indexWidth;
  if (g.indexWidth == 1) return p[0];
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

int32_t clipTri(const void* a, const void* b, const void* c, uint8_t ca, uint8_t cb, uint8_t cc) {
  const void* v[3] = {a, b, c};
  const uint8_t codes[3] = {ca, cb, cc};
  return CLIP_clippoly(v, codes, (ca | cb | cc) & g.mask, 3);
}

// Inside triangles of a mesh wait in the batch for one driver call.
struct TriBatch {
  const void* vertices;
  int n = 0;
  void flush() {
    if (n) CLIP_trimesh(n / 3, vertices, g.batch);
    n = 0;
  }
  // Mesh triangle with the clipper's drop, clip and batch rules; flushLimit is the batched
  // triangle count above which the batch goes out before a clip.
  void add(uint32_t i0, uint32_t i1, uint32_t i2, const uint8_t* codes, int size, int flushLimit) {
    const uint8_t c0 = codes[i0], c1 = codes[i1], c2 = codes[i2];
    // One bit shared by all three codes means the triangle lies wholly beyond that plane.
    if (c0 & c1 & c2) return;
    if ((c0 | c1 | c2) & g.mask) {
      // A short batch is left waiting, so a cut triangle can reach the driver before inside
      // triangles that came earlier in the mesh. With a limit of 200, a batch of 200 waits and one
      // of 201 goes out first.
      if (n / 3 > flushLimit) flush();
      clipTri(vertexAt(vertices, i0, size), vertexAt(vertices, i1, size), vertexAt(vertices, i2, size), c0, c1, c2);
      return;
    }
    g.batch[n++] = i0;
    g.batch[n++] = i1;
    g.batch[n++] = i2;
    // 2000 is not a multiple of 3, so the batch goes out at 1998 entries, or 666 triangles. The
    // caller must still flush what remains at the end.
    if (kClipBatchEntries - n < 3) flush();
  }
};

inline float lineParam(float from, float to, float plane) { return (from - plane) / (from - to); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up

void CLIP_settype(int32_t type) {
  g.type = type;
  // Type 5 cuts for bit 0x01 alone; triangles that cross other planes go to the driver whole.
  g.mask = type == 5 ? 0x01 : 0xFF;
}

int32_t CLIP_gettype() { return g.type; }

void CLIP_setvertexformat(int32_t format) {
  // Other values leave the format as it was. The format sets the stride and the copy size, so it
  // must match the vertex arrays passed in later.
  if (format == 0 || format == 1) g.wide = format == 1;
}

void CLIP_setindexwidth(int32_t bytes) {
  if (bytes == 1 || bytes == 2 || bytes == 4 || bytes == 8) g.indexWidth = bytes;
}

void CLIP_setmode(uint32_t mode) { g.mode = mode; }

// The table is copied, so the caller's may go away afterwards; null puts all five entries back to
// the driver's.
void CLIP_sethooks(const tClipHooks* hooks) { g.hooks = hooks ? *hooks : tClipHooks{}; }

// ---------------------------------------------------------------------------------------------
// Driver submission

int32_t CLIP_tri(const void* a, const void* b, const void* c) {
  return g.hooks.drawtri ? g.hooks.drawtri(a, b, c) : PELTRO_drawtri(a, b, c);
}

int32_t CLIP_quad(const void* a, const void* b, const void* c, const void* d) {
  return g.hooks.drawquad ? g.hooks.drawquad(a, b, c, d) : PELTRO_drawquad(a, b, c, d);
}

int32_t CLIP_line(const void* a, const void* b) {
  return g.hooks.drawline ? g.hooks.drawline(a, b) : PELTRO_drawline(a, b);
}

// Our index arrays are 32-bit: the driver's index width is switched for the call and then set
// back to the width the renderers use.
int32_t CLIP_trimesh(int32_t count, const void* vertices, const uint32_t* indices) {
  PELTRO_setstate(kDriverStateIndexWidth, 4);
  const int32_t r = g.hooks.drawtrimesh ? g.hooks.drawtrimesh(count, vertices, indices)
                                        : PELTRO_drawtrimesh(count, vertices, indices);
  PELTRO_setstate(kDriverStateIndexWidth, g.indexWidth);
  return r;
}

int32_t CLIP_quadmesh(int32_t count, const void* vertices, const uint32_t* indices) {
  PELTRO_setstate(kDriverStateIndexWidth, 4);
  const int32_t r = g.hooks.drawquadmesh ? g.hooks.drawquadmesh(count, vertices, indices)
                                         : PELTRO_drawquadmesh(count, vertices, indices);
  PELTRO_setstate(kDriverStateIndexWidth, g.indexWidth);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Drawing with clipping

int32_t CLIP_clippoly(const void* const* vertices, const uint8_t* codes, uint32_t planes, int32_t count) {
  if (count != 3 && count != 4) return -1;
  // Setting the viewport clears the second colour of every working vertex (a vertex made by
  // clipping keeps what its slot held there); the viewport is set below the clipper, so the
  // clipper clears them before it next cuts.
  if (g.boundsSeen != gClipBounds.sets) {
    g.boundsSeen = gClipBounds.sets;
    for (int i = 0; i < kClipWorkSlots; ++i) {
      g.narrow[i].colour2 = 0;
      g.wideSlots[i].base.colour2 = 0;
    }
  }
  return g.wide ? clipByType<tDriverVertex2>(vertices, codes, planes, count)
                : clipByType<tDriverVertex>(vertices, codes, planes, count);
}

void CLIP_drawtri(const void* a, const void* b, const void* c) {
  uint8_t ca, cb, cc;
  CLIP_outcode(a, &ca);
  CLIP_outcode(b, &cb);
  CLIP_outcode(c, &cc);
  if (ca & cb & cc) return;
  if ((ca | cb | cc) & g.mask)
    clipTri(a, b, c, ca, cb, cc);
  else
    CLIP_tri(a, b, c);
}

// No trivial reject here: a caller that wants one tests the shared bits first, as CLIP_drawtrilist
// does.
void CLIP_drawtricodes(const void* a, const void* b, const void* c, uint8_t ca, uint8_t cb, uint8_t cc) {
  if ((ca | cb | cc) & g.mask)
    clipTri(a, b, c, ca, cb, cc);
  else
    CLIP_tri(a, b, c);
}

void CLIP_drawquad(const void* a, const void* b, const void* c, const void* d, uint8_t ca, uint8_t cb,
                   uint8_t cc, uint8_t cd) {
  if (!((ca | cb | cc | cd) & g.mask)) {
    CLIP_quad(a, b, c, d);
    return;
  }
  // Each half is tested again on its own, since a quad that crosses a plane can have one triangle
  // fully inside or fully outside.
  auto one = [](const void* x, const void* y, const void* z, uint8_t cx, uint8_t cy, uint8_t cz) {
    if (cx & cy & cz) return;
    if ((cx | cy | cz) & g.mask)
      clipTri(x, y, z, cx, cy, cz);
    else
      CLIP_tri(x, y, z);
  };
  one(a, b, c, ca, cb, cc);
  one(a, c, d, ca, cc, cd);
}

void CLIP_drawquadcodes(const void* a, const void* b, const void* c, const void* d) {
  uint8_t ca, cb, cc, cd;
  CLIP_outcode(a, &ca);
  CLIP_outcode(b, &cb);
  CLIP_outcode(c, &cc);
  CLIP_outcode(d, &cd);
  if (ca & cb & cc & cd) return;
  CLIP_drawquad(a, b, c, d, ca, cb, cc, cd);
}

void CLIP_drawline(const void* a, const void* b, uint8_t ca, uint8_t cb) {
  if (ca & cb) return;
  if (!ca && !cb) {
    CLIP_line(a, b);
    return;
  }
  // Texture coordinates are not carried: the copies keep position, depth and both colours.
  tDriverVertex2 wa{}, wb{};
  // The 24 bytes end before the texture coordinates, which stay zero from the initialisation; the
  // copies also leave the caller's vertices untouched.
  std::memcpy(&wa, a, 24);
  std::memcpy(&wb, b, 24);
  tDriverVertex* p[2] = {&wa.base, &wb.base};
  uint8_t c[2] = {ca, cb};

  // Moves whichever end is beyond the given depth plane onto it, fixes its z and replaces its
  // code. Returns false when both ends then share a side bit, which means the line misses the
  // screen.
  auto depthPlane = [&](uint8_t bit, float limit, float z) {
    for (int i = 0; i < 2; ++i) {
      if (!(c[i] & bit)) continue;
      tDriverVertex& v = *p[i];
      const tDriverVertex& o = *p[1 - i];
      const float t = (v.w - limit) / (v.w - o.w);
      v.x = lerp(v.x, o.x, t);
      v.y = lerp(v.y, o.y, t);
      v.z = z;
      v.w = limit;
      c[i] = CLIP_codexy(v.x, v.y);
      if (c[0] & c[1]) return false;
    }
    return true;
  };
  if (!depthPlane(kClipNear, gClipBounds.nearLimit, 0.0f)) return;
  if (!depthPlane(kClipFar, gClipBounds.farLimit, 1.0f)) return;

  for (int i = 0; i < 2; ++i) {
    if (!(c[i] & (kClipLeft | kClipRight))) continue;
    tDriverVertex& v = *p[i];
    const tDriverVertex& o = *p[1 - i];
    const float plane = (c[i] & kClipLeft) ? gClipBounds.left : gClipBounds.right;
    // From (-10, 0) to (10, 20) with the left plane at 0, the parameter is -10 / -20 = 0.5 and y
    // becomes 10.
    v.y = lerp(v.y, o.y, lineParam(v.x, o.x, plane));
    v.x = plane;
    // The new y can bring the end inside the top and bottom planes or take it out, so those bits
    // are renewed before the vertical cuts use them.
    c[i] = static_cast<uint8_t>((c[i] & ~(kClipLeft | kClipRight | kClipTop | kClipBottom)) |
                                (CLIP_codexy(v.x, v.y) & (kClipTop | kClipBottom)));
    if (c[0] & c[1]) return;
  }
  // Both ends are within left and right by now, so moving one along the line toward the other
  // keeps x in range.
  for (int i = 0; i < 2; ++i) {
    if (!(c[i] & (kClipTop | kClipBottom))) continue;
    tDriverVertex& v = *p[i];
    const tDriverVertex& o = *p[1 - i];
    const float plane = (c[i] & kClipTop) ? gClipBounds.top : gClipBounds.bottom;
    v.x = lerp(v.x, o.x, lineParam(v.y, o.y, plane));
    v.y = plane;
  }
  CLIP_line(&wa, &wb);
}

void CLIP_drawtrimesh(int32_t count, const void* vertices, const void* indices, const uint8_t* codes) {
  const int size = vertexSize();
  TriBatch batch{vertices};
  for (int32_t k = 0; k < count; ++k)
    batch.add(indexAt(indices, 3 * k), indexAt(indices, 3 * k + 1), indexAt(indices, 3 * k + 2), codes, size, 200);
  batch.flush();
}

// Inside quads go out singly at once, while the halves of crossing quads share the triangle batch.
// Its limit is 4, so more than four waiting triangles are sent before a cut.
void CLIP_drawquadmesh(int32_t count, const void* vertices, const void* indices, const uint8_t* codes) {
  const int size = vertexSize();
  TriBatch batch{vertices};
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t i0 = indexAt(indices, 4 * k), i1 = indexAt(indices, 4 * k + 1);
    const uint32_t i2 = indexAt(indices, 4 * k + 2), i3 = indexAt(indices, 4 * k + 3);
    const uint8_t c0 = codes[i0], c1 = codes[i1], c2 = codes[i2], c3 = codes[i3];
    if (c0 & c1 & c2 & c3) continue;
    if (!((c0 | c1 | c2 | c3) & g.mask)) {
      CLIP_quad(vertexAt(vertices, i0, size), vertexAt(vertices, i1, size), vertexAt(vertices, i2, size),
                vertexAt(vertices, i3, size));
      continue;
    }
    batch.add(i0, i1, i2, codes, size, 4);
    batch.add(i0, i2, i3, codes, size, 4);
  }
  batch.flush();
}

// Unlike CLIP_drawquadmesh this batches inside quads for one driver call, and it cuts a crossing
// quad as a single four-sided polygon.
void CLIP_drawquadmeshq(int32_t count, const void* vertices, const void* indices, const uint8_t* codes) {
  const int size = vertexSize();
  int n = 0;
  auto flush = [&] {
    if (n) CLIP_quadmesh(n / 4, vertices, g.batch);
    n = 0;
  };
  for (int32_t k = 0; k < count; ++k) {
    uint32_t idx[4];
    uint8_t c[4];
    for (int j = 0; j < 4; ++j) {
      idx[j] = indexAt(indices, 4 * k + j);
      c[j] = codes[idx[j]];
    }
    if (c[0] & c[1] & c[2] & c[3]) continue;
    const uint32_t any = (c[0] | c[1] | c[2] | c[3]) & g.mask;
    if (any) {
      if (n / 4 > 200) flush();
      const void* v[4] = {vertexAt(vertices, idx[0], size), vertexAt(vertices, idx[1], size),
                          vertexAt(vertices, idx[2], size), vertexAt(vertices, idx[3], size)};
      CLIP_clippoly(v, c, any, 4);
      continue;
    }
    for (int j = 0; j < 4; ++j) g.batch[n++] = idx[j];
    // Goes out at exactly 2000 entries, or 500 quads.
    if (kClipBatchEntries - n < 4) flush();
  }
  flush();
}

// Nothing is batched, so triangles are drawn in list order. The stride is fixed at 32 bytes, which
// calls for the narrow vertex format.
void CLIP_drawtrilist(int32_t count, const void* vertices, const void* indices, const uint8_t* codes) {
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t i0 = indexAt(indices, 3 * k), i1 = indexAt(indices, 3 * k + 1), i2 = indexAt(indices, 3 * k + 2);
    if (codes[i0] & codes[i1] & codes[i2]) continue;
    CLIP_drawtricodes(vertexAt(vertices, i0, 32), vertexAt(vertices, i1, 32), vertexAt(vertices, i2, 32), codes[i0],
                      codes[i1], codes[i2]);
  }
}

void CLIP_drawquadlist(int32_t count, const void* vertices, const void* indices, const uint8_t* codes) {
  const int size = vertexSize();
  for (int32_t k = 0; k < count; ++k) {
    uint32_t i[4];
    for (int j = 0; j < 4; ++j) i[j] = indexAt(indices, 4 * k + j);
    if (codes[i[0]] & codes[i[1]] & codes[i[2]] & codes[i[3]]) continue;
    CLIP_drawquad(vertexAt(vertices, i[0], size), vertexAt(vertices, i[1], size), vertexAt(vertices, i[2], size),
                  vertexAt(vertices, i[3], size), codes[i[0]], codes[i[1]], codes[i[2]], codes[i[3]]);
  }
}

void CLIP_drawtristrip(int32_t count, const void* vertices, const void* indices, const uint8_t* codes) {
  for (int32_t k = 0; k < count; ++k) {
    uint32_t i0 = indexAt(indices, k), i1 = indexAt(indices, k + 1), i2 = indexAt(indices, k + 2);
    // Consecutive strip triangles alternate in winding, so odd ones are reversed: triangle 1 uses
    // entries 3, 2, 1. count is the number of triangles and needs count + 2 indices.
    if (k & 1) std::swap(i0, i2);
    CLIP_drawtricodes(vertexAt(vertices, i0, 32), vertexAt(vertices, i1, 32), vertexAt(vertices, i2, 32), codes[i0],
                      codes[i1], codes[i2]);
  }
}

void CLIP_drawlinemesh(int32_t count, const void* vertices, const void* indices, const uint8_t* codes) {
  const int size = vertexSize();
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t i0 = indexAt(indices, 2 * k), i1 = indexAt(indices, 2 * k + 1);
    if (codes[i0] & codes[i1]) continue;
    CLIP_drawline(vertexAt(vertices, i0, size), vertexAt(vertices, i1, size), codes[i0], codes[i1]);
  }
}
