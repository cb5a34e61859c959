/*
 * Converts and blends packed colours in integer arithmetic and answers geometry questions in
 * floats. The functions are independent of each other, except that the segment test builds on the
 * line intersection, which leaves its result in the shared gPoint. Angles passed to the rotation
 * helpers are in turns, while MathKrv_AngleDiff counts 1024 units to a turn. Degenerate input
 * mostly has an answer of its own, such as null for parallel lines or the identity for a flat
 * triangle.
 */
#include "shell/mathkrv.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

inline uint32_t byteAt(uint32_t c, int shift) { return (c >> shift) & 0xFFu; }
inline int32_t clampByte(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

tPoint2 gPoint;

}  // namespace

uint32_t MathKrv_RgbToHsv(uint32_t rgb) {
  const int32_t r = byteAt(rgb, 16), g = byteAt(rgb, 8), b = byteAt(rgb, 0);
  const int32_t max = std::max(r, std::max(g, b)), min = std::min(r, std::min(g, b));
  int32_t hue = 0, sat = 0;
  // Greys and black have no hue, and skipping them also keeps both divisions away from zero.
  if (max != 0 && max != min) {
    const int32_t diff = max - min;
    int32_t h;
    if (r == max)
      h = MATH_fixdiv(g - b, diff);
    else if (g == max)
      h = 0x20000 + MATH_fixdiv(b - r, diff);
    else
      h = 0x40000 + MATH_fixdiv(r - g, diff);
    // Up to here h counts sixths of a turn in 16.16, with red at 0, green at 2 and blue at 4. Pure
    // green gives 0x20000 / 6 = 21845, which becomes hue 85.
    h /= 6;
    // Bit 29 is set here only when h is negative, for reds leaning to blue; one whole turn brings
    // it back into range. Magenta goes from -10922 to 54614, hue 213.
    if (h & (1 << 29)) h += 0x10000;
    // Rounding can reach 256, and so can the saturation when min is 0; the clamp keeps both within
    // their byte.
    hue = clampByte((h >> 8) + ((h >> 7) & 1));
    sat = clampByte(diff * 256 / max);
  }
  return (rgb & 0xFF000000u) | (uint32_t(hue) << 16) | (uint32_t(sat) << 8) | uint32_t(max);
}

uint32_t MathKrv_HsvToRgb(uint32_t hsv) {
  const int32_t v = byteAt(hsv, 0), s = byteAt(hsv, 8), hue = byteAt(hsv, 16);
  const uint32_t alpha = hsv & 0xFF000000u;
  if (v == 0 || s == 0) return alpha | (uint32_t(v) << 16) | (uint32_t(v) << 8) | uint32_t(v);
  // The high part of hue * 6 picks one of six sextants and the low byte is the position inside it.
  // Hue 85 gives 510, so sextant 1 with f = 254 * 256; at full saturation and value the result is
  // 0x02FF00, so a round trip of pure green is close but not exact.
  const int32_t h6 = hue * 6;
  const int32_t sextant = h6 >> 8;
  const int32_t f = (h6 & 0xFF) << 8;
  auto rounded = [](int32_t product) { return (product >> 16) + ((product >> 15) & 1); };
  const int32_t p = ((256 - s) * v) >> 8;
  const int32_t q = ((256 - rounded(f * s)) * v) >> 8;
  const int32_t t = ((256 - rounded((65536 - f) * s)) * v) >> 8;
  int32_t r, g, b;
  switch (sextant) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return alpha | (uint32_t(clampByte(r)) << 16) | (uint32_t(clampByte(g)) << 8) | uint32_t(clampByte(b));
}

uint32_t MathKrv_BlendColour(uint32_t a, uint32_t b, uint32_t weight) {
  // The weight can reach 0xFFFFFF, and 255 times that overflows a signed 32-bit product, hence 64
  // bits. Alpha is blended like the colours; a = 255, b = 0 at weight 0x8000 gives 127.
  const int64_t w = weight & 0xFFFFFFu;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t c = (int64_t(byteAt(a, shift)) * w + int64_t(byteAt(b, shift)) * (65536 - w)) >> 16;
    out |= (static_cast<uint32_t>(c) & 0xFFu) << shift;
  }
  return out;
}

int32_t MathKrv_InOrientedBox(const tVector3* point, const tVector3* centre, const tMatrix3* axes,
                              const tVector3* halfExtents) {
  tVector3 d;
  VEC3_sub(point, centre, &d);
  const float half[3] = {halfExtents->x, halfExtents->y, halfExtents->z};
  for (int j = 0; j < 3; ++j) {
    const tVector3 column = {axes->m[0][j], axes->m[1][j], axes->m[2][j]};
    // The projection is a distance only if the columns have unit length. A point exactly on a face
    // counts as inside.
    if (std::fabs(VEC3_dot(&d, &column)) > half[j]) return 0;
  }
  return 1;
}

float MathKrv_Distance(const tVector3* a, const tVector3* b) {
  tVector3 d;
  VEC3_sub(a, b, &d);
  return VEC3_length(&d);
}

namespace {
// Turns the pair (a, b) by the angle through its polar form, b being the atan2 numerator.
void turnPair(float& a, float& b, float turns) {
  if (turns == 0.0f) return;
  const float radius = std::sqrt(a * a + b * b);
  const float angle = MATH_atan2(b, a) + turns;
  a = radius * MATH_cos(angle);
  b = radius * MATH_sin(angle);
}
}  // namespace

void MathKrv_RotateDirection(tVector3* v, float angleX, float angleZ, float angleY) {
  turnPair(v->y, v->z, angleX);
  turnPair(v->x, v->y, angleZ);
  turnPair(v->x, v->z, angleY);
  // A zero vector has no direction and is left as it is.
  if (VEC3_length(v) != 0.0f) VEC3_normalize(v, v);
}

void MathKrv_WrapUnit(float* value) {
  const uint32_t bits = std::bit_cast<uint32_t>(*value);
  // These are the default quiet NaNs of either sign. Otherwise 0 and 1 both stay, 2.25 becomes
  // 0.25 and -0.25 becomes 0.75.
  if (bits == 0x7FC00000u || bits == 0xFFC00000u) {
    *value = 0.0f;
    return;
  }
  if (*value > 1.0f)
    *value -= std::floor(*value);
  else if (*value < 0.0f)
    *value += std::ceil(-*value);
}

float MathKrv_SineBlend(float phase, float period, float low, float high) {
  return low + (MATH_sin(phase / period) + 1.0f) * 0.5f * (high - low);
}

// The height at q's x and z of the plane through p with normal n. q->y is not read, and n->y must
// not be zero.
float MathKrv_GroundHeight(const tVector3* n, const tVector3* p, const tVector3* q) {
  return p->y - ((q->z - p->z) * n->z + (q->x - p->x) * n->x) / n->y;
}

// points[1] is the corner both edges start from. The rows are the edge to points[0], the normal
// and the edge to points[2], so the outer rows are perpendicular only when that corner is a right
// angle.
void MathKrv_TriangleBasis(const tVector3* points, tMatrix3* out) {
  tVector3 e1, e2, c;
  VEC3_sub(&points[0], &points[1], &e1);
  VEC3_sub(&points[2], &points[1], &e2);
  VEC3_cross(&e1, &e2, &c);
  if (VEC3_length(&e1) == 0.0f || VEC3_length(&e2) == 0.0f || VEC3_length(&c) == 0.0f) {
    *out = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    return;
  }
  tVector3 rows[3];
  VEC3_normalize(&e1, &rows[0]);
  VEC3_normalize(&c, &rows[1]);
  VEC3_normalize(&e2, &rows[2]);
  for (int r = 0; r < 3; ++r) {
    out->m[r][0] = rows[r].x;
    out->m[r][1] = rows[r].y;
    out->m[r][2] = rows[r].z;
  }
}

void MathKrv_Rotate2D(float x, float y, float turns, float* outX, float* outY) {
  const float c = MATH_cos(turns), s = MATH_sin(turns);
  *outX = x * c - y * s;
  *outY = x * s + y * c;
}

void MathKrv_EulerMatrix(const tMatrix3* m, float angleX, float angleY, float angleZ, tMatrix3* out) {
  tMatrix3 rx, ry, rz, r;
  MATRIX_rotx(&rx, angleX);
  MATRIX_roty(&ry, angleY);
  MATRIX_rotz(&rz, angleZ);
  MATRIX_mult(&rx, &ry, &r);
  // r is both input and output here, so MATRIX_mult has to allow that.
  MATRIX_mult(&r, &rz, &r);
  MATRIX_mult(m, &r, out);
}

int32_t MathKrv_AngleDiff(int32_t a, int32_t b) {
  int32_t d = a - b;
  // Two angles of the same sign within -512..511 differ by less than half a turn, so only mixed
  // signs need wrapping: 500 and -500 give 1000, then -24.
  if ((a < 0) != (b < 0)) {
    if (d > 512)
      d -= 1024;
    else if (d < -512)
      d += 1024;
  }
  return d;
}

int32_t MathKrv_PointInPolygon(float x, float y, const tPoint2* points, int32_t n) {
  if (n < 2) return 0;
  int32_t inside = 0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const tPoint2& a = points[i];
    const tPoint2& b = points[i + 1];
    // Counting an end as above only when its y is strictly greater makes a corner shared by two
    // edges count consistently. It also rules out horizontal edges before the division by b.y -
    // a.y.
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside ^= 1;
  }
  return inside;
}

const tPoint2* MathKrv_LineIntersection(const tSegment2* a, const tSegment2* b) {
  const float dax = a->b.x - a->a.x, day = a->b.y - a->a.y;
  const float dbx = b->b.x - b->a.x, dby = b->b.y - b->a.y;
  const float denom = dax * dby - day * dbx;
  if (denom == 0.0f) return nullptr;
  // t is not limited to 0..1, so the point may lie beyond either segment's ends.
  const float t = ((b->a.x - a->a.x) * dby - (b->a.y - a->a.y) * dbx) / denom;
  gPoint = {a->a.x + dax * t, a->a.y + day * t};
  return &gPoint;
}

namespace {
// Where p lies along the segment, measured on the segment's longer axis.
bool withinSegment(const tSegment2& s, const tPoint2& p) {
  const float dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
  // Dividing by the longer extent avoids a zero divisor on vertical or horizontal segments. A
  // segment of no length never gets here, as its denom is 0.
  const float t = std::fabs(dx) >= std::fabs(dy) ? (p.x - s.a.x) / dx : (p.y - s.a.y) / dy;
  return t >= 0.0f && t <= 1.0f;
}
}  // namespace

const tPoint2* MathKrv_PointOnSegments(const tSegment2* a, const tSegment2* b) {
  const tPoint2* p = MathKrv_LineIntersection(a, b);
  if (!p || !withinSegment(*a, *p) || !withinSegment(*b, *p)) return nullptr;
  return p;
}

tPoint2 MathKrv_PolygonCentroid(const tPoint2* points, int32_t n) {
  if (n <= 0) return {0.0f, 0.0f};
  auto mean = [&] {
    float sx = 0, sy = 0;
    for (int32_t i = 0; i < n; ++i) {
      sx += points[i].x;
      sy += points[i].y;
    }
    return tPoint2{sx / n, sy / n};
  };
  // For a triangle the mean of the corners already is the centroid.
  if (n < 4) return mean();
  float sx = 0, sy = 0, total = 0;
  const tPoint2& p0 = points[0];
  for (int32_t k = 1; k + 1 < n; ++k) {
    const tPoint2& p1 = points[k];
    const tPoint2& p2 = points[k + 1];
    // Twice the area of the fan triangle at p0; the factor cancels in the final division. The
    // absolute value makes either winding order work.
    const float w = std::fabs((p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x));
    sx += w * (p0.x + p1.x + p2.x) / 3.0f;
    sy += w * (p0.y + p1.y + p2.y) / 3.0f;
    total += w;
  }
  // A polygon without area has no area-weighted centre; its points' mean is the sound answer.
  if (total == 0.0f) return mean();
  return {sx / total, sy / total};
}
