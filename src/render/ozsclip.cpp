#include "render/ozsclip.h"

#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <utility>

#include "graphics/clip.h"
#include "graphics/set3d.h"
#include "shell/amf.h"

AMF_MODULE();

namespace {

// The whole screen of the default mode until the screen module sets the view; near and far as
// the clipper's limits on w.
struct Bounds {
  float left = 0.0f, top = 0.0f, right = 800.0f, bottom = 600.0f;
  float nearLimit = 10.0f, farLimit = 1.0f / 600.0f;
} gBounds;

// A clipped polygon's working vertex: texture coordinates carried as products with w so that
// they stay perspective-correct, colour channels as floats.
struct Work {
  float x, y, z, w, uw, vw, a, r, g, b;
  uint8_t code;
};

// Three vertices cut by five planes give at most eight; codes that disagree with the geometry
// could give a few more, which the room below still holds (and a cut that would overflow it is
// dropped, never written past).
constexpr int kMaxPoly = 16;
// Working vertices: the three loaded and every one a cut makes (at most one per edge cut).
constexpr int kMaxSlots = 3 + 5 * kMaxPoly;

constexpr uint32_t kFanIndices[kMaxPoly] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

bool Bad(float f) { return OzsClip_IsDefaultNaN(f) || std::isinf(f); }

uint8_t Codes2d(float x, float y) {
  uint8_t c = 0;
  if (y < gBounds.top) c |= kClipTop;
  if (y > gBounds.bottom) c |= kClipBottom;
  if (x < gBounds.left) c |= kClipLeft;
  if (x > gBounds.right) c |= kClipRight;
  return c;
}

// Position, depth and texture coordinates: the driver's fields that the filters look at.
bool AnyNaN(const tDriverVertex& v) {
  return OzsClip_IsDefaultNaN(v.x) || OzsClip_IsDefaultNaN(v.y) || OzsClip_IsDefaultNaN(v.z) ||
         OzsClip_IsDefaultNaN(v.w) || OzsClip_IsDefaultNaN(v.u) || OzsClip_IsDefaultNaN(v.v);
}
bool AnyBad(const tDriverVertex& v) { return Bad(v.x) || Bad(v.y) || Bad(v.z) || Bad(v.w) || Bad(v.u) || Bad(v.v); }

inline float DepthFromW(float w) { return w >= 0.0f && w <= 1.0f ? 1.0f - w : 0.0f; }
void SetDepthFromW(tDriverVertex* v) { v->z = DepthFromW(v->w); }

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

enum Plane : uint8_t { kNear = kClipNear, kBottom = kClipBottom, kTop = kClipTop, kLeft = kClipLeft, kRight = kClipRight };

// The planes after each one whose bits a new vertex's code is computed against.
uint8_t RemainingCode(Plane p, float x, float y) {
  const uint8_t all = Codes2d(x, y);
  switch (p) {
    case kNear: return all;
    case kBottom: return all & (kClipTop | kClipLeft | kClipRight);
    case kTop: return all & (kClipLeft | kClipRight);
    case kLeft: return all & kClipRight;
    default: return 0;
  }
}

// The polygon being cut: pointers into the working vertices, which a cut only adds to.
struct Clipper {
  Work slots[kMaxSlots];
  int used = 0;
  const Work* a[kMaxPoly];
  const Work* b[kMaxPoly];
  const Work** poly = a;
  const Work** spare = b;
  int n = 0;
  bool alphaVaries = false, rgbVaries = false;

  template <Plane P>
  void Cross(Work& m, const Work& p, const Work& q) const {
    float t, tc;
    if constexpr (P == kNear) {
      t = (p.w - gBounds.nearLimit) / (p.w - q.w);
      tc = t > 1.0f || t < 0.0f ? t * p.w : t;
      m.x = Lerp(p.x, q.x, t);
      m.y = Lerp(p.y, q.y, t);
      m.w = gBounds.nearLimit;
    } else if constexpr (P == kBottom || P == kTop) {
      const float bound = P == kBottom ? gBounds.bottom : gBounds.top;
      t = tc = (p.y - bound) / (p.y - q.y);
      m.x = Lerp(p.x, q.x, t);
      m.y = bound;
      m.w = Lerp(p.w, q.w, t);
    } else {
      const float bound = P == kLeft ? gBounds.left : gBounds.right;
      t = tc = (p.x - bound) / (p.x - q.x);
      m.x = bound;
      m.y = Lerp(p.y, q.y, t);
      m.w = Lerp(p.w, q.w, t);
    }
    m.z = Lerp(p.z, q.z, t);
    m.uw = Lerp(p.uw, q.uw, t);
    m.vw = Lerp(p.vw, q.vw, t);
    m.a = alphaVaries ? Lerp(p.a, q.a, tc) : p.a;
    if (rgbVaries) {
      m.r = Lerp(p.r, q.r, tc);
      m.g = Lerp(p.g, q.g, tc);
      m.b = Lerp(p.b, q.b, tc);
    } else {
      m.r = p.r;
      m.g = p.g;
      m.b = p.b;
    }
    m.code = RemainingCode(P, m.x, m.y);
  }

  // One Sutherland-Hodgman pass, when a vertex lies beyond the plane; `any` is the union of the
  // polygon's codes, before and after. False when fewer than three vertices are left (or the
  // room ran out).
  template <Plane P>
  bool Cut(uint8_t& any) {
    if (!(any & P)) return true;
    int out = 0;
    uint8_t after = 0;
    for (int i = 0; i < n; ++i) {
      const Work& p = *poly[i];
      const Work& q = *poly[i + 1 == n ? 0 : i + 1];
      const bool pIn = !(p.code & P), qIn = !(q.code & P);
      if (pIn) {
        if (out == kMaxPoly) return false;
        spare[out++] = &p;
        after |= p.code;
      }
      if (pIn != qIn) {
        if (out == kMaxPoly || used == kMaxSlots) return false;
        Work& m = slots[used++];
        Cross<P>(m, p, q);
        spare[out++] = &m;
        after |= m.code;
      }
    }
    std::swap(poly, spare);
    n = out;
    any = after;
    return n >= 3;
  }
};

float Channel(uint32_t colour, int shift) { return static_cast<float>((colour >> shift) & 0xFF); }

// Rounded to the nearest integer, ties to even (the processor's conversion in its default mode;
// a value out of the integer range gives the integer indefinite, whose low byte is 0).
uint32_t RoundChannel(float c, int shift) {
  return (static_cast<uint32_t>(_mm_cvtss_si32(_mm_set_ss(c))) & 0xFF) << shift;
}

// The fan's index table is 32-bit: a driver told otherwise (its own default is 16-bit entries,
// which only the game's start-up changes) would read 0, 0, 1, 0 ... and draw nothing.
void DrawFan(int32_t triangles, const tDriverVertex* vertices) {
  const intptr_t width = PELTRO_getstate ? PELTRO_getstate(kStateIndexWidth) : 4;
  if (width != 4 && PELTRO_setstate) PELTRO_setstate(kStateIndexWidth, 4);
  PELTRO_drawtrifan(triangles, vertices, kFanIndices);
  if (width != 4 && width && PELTRO_setstate) PELTRO_setstate(kStateIndexWidth, width);
}

void Clip(tDriverVertex* const* in, bool zForm) {
  Clipper c;
  for (int i = 0; i < 3; ++i) {
    const tDriverVertex& s = *in[i];
    c.slots[i] = Work{s.x,
                      s.y,
                      s.z,
                      s.w,
                      s.u * s.w,
                      s.v * s.w,
                      Channel(s.colour, 24),
                      Channel(s.colour, 16),
                      Channel(s.colour, 8),
                      Channel(s.colour, 0),
                      OzsClip_Code(&s)};
    c.poly[i] = &c.slots[i];
  }
  c.used = c.n = 3;
  const uint32_t c0 = in[0]->colour, c1 = in[1]->colour, c2 = in[2]->colour;
  c.alphaVaries = ((c0 ^ c1) | (c0 ^ c2)) & 0xFF000000u;
  c.rgbVaries = ((c0 ^ c1) | (c0 ^ c2)) & 0x00FFFFFFu;

  uint8_t any = c.slots[0].code | c.slots[1].code | c.slots[2].code;
  if (!c.Cut<kNear>(any) || !c.Cut<kBottom>(any) || !c.Cut<kTop>(any) || !c.Cut<kLeft>(any) || !c.Cut<kRight>(any))
    return;

  const Work& first = *c.poly[0];
  if (OzsClip_IsDefaultNaN(first.x) || OzsClip_IsDefaultNaN(first.y) || OzsClip_IsDefaultNaN(first.w)) return;
  tDriverVertex out[kMaxPoly];
  int n = 0;
  for (int i = 0; i < c.n; ++i) {
    const Work& w = *c.poly[i];
    tDriverVertex& o = out[n];
    o.x = w.x;
    o.y = w.y;
    o.w = w.w;
    o.z = OzsClip_DepthFromW(zForm ? w.z : w.w);
    if (OzsClip_IsDefaultNaN(o.x) || OzsClip_IsDefaultNaN(o.y) || OzsClip_IsDefaultNaN(o.z) ||
        OzsClip_IsDefaultNaN(o.w))
      continue;
    const float r = 1.0f / w.w;
    o.u = w.uw * r;
    o.v = w.vw * r;
    o.colour = RoundChannel(w.a, 24) | RoundChannel(w.r, 16) | RoundChannel(w.g, 8) | RoundChannel(w.b, 0);
    o.colour2 = 0;
    ++n;
  }
  if (n >= 3) DrawFan(n - 2, out);
}

// Drops a triangle wholly outside one plane and clips one that crosses; false when it lies wholly
// inside, for the caller to draw.
bool DropOrClip(tDriverVertex* a, tDriverVertex* b, tDriverVertex* c, bool zForm) {
  const uint8_t ca = OzsClip_Code(a), cb = OzsClip_Code(b), cc = OzsClip_Code(c);
  if (ca & cb & cc) return true;
  if (!(ca | cb | cc)) return false;
  tDriverVertex* v[3] = {a, b, c};
  Clip(v, zForm);
  return true;
}

// One triangle of the w form: dropped, clipped or drawn (filtered for NaNs when `filter`).
void TriW(tDriverVertex* a, tDriverVertex* b, tDriverVertex* c, bool filter) {
  if (DropOrClip(a, b, c, false)) return;
  SetDepthFromW(a);
  SetDepthFromW(b);
  SetDepthFromW(c);
  if (filter && (AnyNaN(*a) || AnyNaN(*b) || AnyNaN(*c))) return;
  PELTRO_drawtri(a, b, c);
}

// One triangle of the z form: the driver sees the depth from z and no specular word; the z
// values go back after the call (the specular words stay cleared).
void TriZ(tDriverVertex* a, tDriverVertex* b, tDriverVertex* c) {
  if (DropOrClip(a, b, c, true)) return;
  const float za = a->z, zb = b->z, zc = c->z;
  a->z = OzsClip_DepthFromW(za);
  b->z = OzsClip_DepthFromW(zb);
  c->z = OzsClip_DepthFromW(zc);
  a->colour2 = b->colour2 = c->colour2 = 0;
  if (!AnyBad(*a) && !AnyBad(*b) && !AnyBad(*c)) PELTRO_drawtri(a, b, c);
  a->z = za;
  b->z = zb;
  c->z = zc;
}

// Moves a line's outside end onto a plane; false when the line then lies wholly outside.
bool MoveEnd(tDriverVertex& e, const tDriverVertex& o, uint8_t& code, uint8_t other, Plane p) {
  float t;
  if (p == kNear) {
    t = (e.w - gBounds.nearLimit) / (e.w - o.w);
    e.x = Lerp(e.x, o.x, t);
    e.y = Lerp(e.y, o.y, t);
    e.w = gBounds.nearLimit;
  } else if (p == kTop || p == kBottom) {
    const float bound = p == kTop ? gBounds.top : gBounds.bottom;
    t = (e.y - bound) / (e.y - o.y);
    e.x = Lerp(e.x, o.x, t);
    e.y = bound;
    e.w = Lerp(e.w, o.w, t);
  } else {
    const float bound = p == kLeft ? gBounds.left : gBounds.right;
    t = (e.x - bound) / (e.x - o.x);
    e.y = Lerp(e.y, o.y, t);
    e.x = bound;
    e.w = Lerp(e.w, o.w, t);
  }
  e.u = Lerp(e.u, o.u, t);
  e.v = Lerp(e.v, o.v, t);
  code = Codes2d(e.x, e.y);
  return !(code & other);
}

}  // namespace

bool OzsClip_IsDefaultNaN(float f) { return (std::bit_cast<uint32_t>(f) | 0x80000000u) == 0xFFC00000u; }

float OzsClip_DepthFromW(float w) { return DepthFromW(w); }

void OzsClip_SetBounds(float left, float top, float right, float bottom, float nearLimit, float farLimit) {
  gBounds = Bounds{left, top, right, bottom, nearLimit, farLimit};
}

void OzsClip_SetRect(float left, float top, float right, float bottom) {
  gBounds.left = left;
  gBounds.top = top;
  gBounds.right = right;
  gBounds.bottom = bottom;
}

// The vertex is copied before its word is written back: a copy that reads a word just stored
// waits for the store (no forwarding into the wider load), which cost more than the rest.
bool OzsClip_PrepareInside(tDriverVertex* const* v, int count, bool zForm, tDriverVertex* out) {
  if (!zForm) {
    for (int i = 0; i < count; ++i) {
      out[i] = *v[i];
      out[i].z = OzsClip_DepthFromW(out[i].w);
      v[i]->z = out[i].z;
    }
    return true;
  }
  bool clean = true;
  for (int i = 0; i < count; ++i) {
    out[i] = *v[i];
    out[i].colour2 = 0;
    v[i]->colour2 = 0;
    out[i].z = OzsClip_DepthFromW(out[i].z);
    // A quad is filtered for NaNs, a triangle also for infinities.
    clean = clean && !(count == 4 ? AnyNaN(out[i]) : AnyBad(out[i]));
  }
  return clean;
}

void OzsClip_DrawTri(tDriverVertex* v0, tDriverVertex* v1, tDriverVertex* v2) { TriW(v0, v1, v2, false); }

void OzsClip_DrawQuad(tDriverVertex* v0, tDriverVertex* v1, tDriverVertex* v2, tDriverVertex* v3) {
  const uint8_t c0 = OzsClip_Code(v0), c1 = OzsClip_Code(v1), c2 = OzsClip_Code(v2), c3 = OzsClip_Code(v3);
  if (c0 & c1 & c2 & c3) return;
  if (!(c0 | c1 | c2 | c3)) {
    SetDepthFromW(v0);
    SetDepthFromW(v1);
    SetDepthFromW(v2);
    SetDepthFromW(v3);
    PELTRO_drawquad(v0, v1, v2, v3);
    return;
  }
  TriW(v0, v1, v2, true);
  TriW(v0, v2, v3, true);
}

void OzsClip_DrawTriZ(tDriverVertex* v0, tDriverVertex* v1, tDriverVertex* v2) { TriZ(v0, v1, v2); }

void OzsClip_DrawQuadZ(tDriverVertex* v0, tDriverVertex* v1, tDriverVertex* v2, tDriverVertex* v3) {
  const uint8_t c0 = OzsClip_Code(v0), c1 = OzsClip_Code(v1), c2 = OzsClip_Code(v2), c3 = OzsClip_Code(v3);
  if (c0 & c1 & c2 & c3) return;
  if (c0 | c1 | c2 | c3) {
    TriZ(v0, v1, v2);
    TriZ(v0, v2, v3);
    return;
  }
  tDriverVertex* v[4] = {v0, v1, v2, v3};
  float z[4];
  bool clean = true;
  for (int i = 0; i < 4; ++i) {
    z[i] = v[i]->z;
    v[i]->z = OzsClip_DepthFromW(z[i]);
    v[i]->colour2 = 0;
    clean = clean && !AnyNaN(*v[i]);
  }
  if (clean) PELTRO_drawquad(v0, v1, v2, v3);
  for (int i = 0; i < 4; ++i) v[i]->z = z[i];
}

void OzsClip_DrawLine(tDriverVertex* v0, tDriverVertex* v1, uint8_t code0, uint8_t code1) {
  if (code0 & code1) return;
  if (!(code0 | code1)) {
    SetDepthFromW(v0);
    SetDepthFromW(v1);
    if (AnyNaN(*v0) || AnyNaN(*v1)) return;
    PELTRO_drawline(v0, v1);
    return;
  }
  tDriverVertex e[2] = {*v0, *v1};
  uint8_t c[2] = {code0, code1};
  for (Plane p : {kNear, kLeft, kRight, kTop, kBottom}) {
    for (int i = 0; i < 2; ++i)
      if ((c[i] & p) && !MoveEnd(e[i], e[1 - i], c[i], c[1 - i], p)) return;
  }
  SetDepthFromW(&e[0]);
  SetDepthFromW(&e[1]);
  if (AnyNaN(e[0]) || AnyNaN(e[1])) return;
  PELTRO_drawline(&e[0], &e[1]);
}
