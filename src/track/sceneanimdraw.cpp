// Drawing the figures: visibility and fade, the mesh at its blended frame lit through one table
// of 162 normal colours per figure, and the flattened shadow in the main view. Each figure's
// triangles are the records its mesh prepared at load, linked into one list handed to the mesh
// renderer's flush. The vertices go through the drawing's own pass of the platform transform's
// operations, which gives their clip codes as it goes (none for a figure wholly in view) and
// makes a figure and its shadow together where both come from one frame.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "cars/cars.h"
#include "mesh/mrcbuf.h"
#include "platform/clip.h"
#include "platform/transform.h"
#include "render/draw.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "track/bamanim.h"
#include "track/bamdef.h"
#include "track/bamnormals.h"
#include "track/cars.h"
#include "track/sceneanim_local.h"

using namespace sceneanim;

namespace {

int32_t gCullWinding = 0;
int32_t gMirrorSwitch = 0;
tRenderList gList{};
void (*gFlush)(const tRenderView*, tRenderList*) = nullptr;

bool IsMainView(const tRenderView* view) { return view->kind == 0 || view->kind == 2; }

void Flush(const tRenderView* view) {
  if (gList.tail) gList.tail->next = nullptr;
  if (gList.head) {
    if (gFlush) gFlush(view, &gList);
    else Mrc_FlushList(view, &gList);
  }
  gList = {};
}

void Append(tRenderNode* node) {
  node->next = nullptr;
  if (gList.tail) gList.tail->next = node;
  else gList.head = node;
  gList.tail = node;
}

// Where a sequence stands at a phase: the frame (with its fraction) and the step's fade factor.
struct FramePoint {
  float frame = 0.0f;
  float alpha = 1.0f;
};

FramePoint FrameAt(const tBamDef* def, int32_t tag, float phase) {
  FramePoint out;
  const int32_t steps = BamDef_GetStepCount(def, tag);
  if (steps <= 0 || !def->steps[tag]) return out;
  const float total = static_cast<float>(BamDef_GetTotalFrames(def, tag));
  const float f = total * std::clamp(phase, 0.0f, 1.0f);
  float start = 0.0f;
  for (int32_t k = 0; k < steps; ++k) {
    const tBamStep& st = def->steps[tag][k];
    const int32_t signedLength = st.endFrame == st.startFrame ? 1 : st.endFrame - st.startFrame;
    const float length = static_cast<float>(std::abs(signedLength));
    const float n = static_cast<float>(st.count < 0 ? 1 : std::max(st.count, 1));
    const float span = length * n;
    if (f >= start + span && k + 1 < steps) {
      start += span;
      continue;
    }
    const float into = std::clamp(f - start, 0.0f, span);
    if (st.flags & kBamStepFadeOut) out.alpha = 1.0f - into / span;
    else if (st.flags & kBamStepFadeIn) out.alpha = into / span;
    if (st.endFrame == st.startFrame) {
      out.frame = static_cast<float>(st.startFrame);
    } else {
      const float within = std::fmod(into, length);
      out.frame = static_cast<float>(st.startFrame) + (signedLength < 0 ? -within : within);
    }
    return out;
  }
  return out;
}

// The mesh's positions at a (fractional) frame, into `out`; the two frames and the weight of
// the second are returned for the colours.
void DecodeFrame(const tBamAnim* anim, float frame, tVector3* out, int32_t* f0, int32_t* f1, float* weight) {
  const int32_t last = anim->header.frameCount - 1;
  const float clamped = std::clamp(frame, 0.0f, static_cast<float>(last));
  const int32_t a = static_cast<int32_t>(std::floor(clamped)), b = std::min(static_cast<int32_t>(std::ceil(clamped)), last);
  const float w = clamped - static_cast<float>(a);
  const int32_t V = anim->header.vertexCount;
  const tBamFrame& fa = anim->frames[a];
  const tBamFrame& fb = anim->frames[b];
  const uint8_t* va = anim->frameVertices + 4 * static_cast<size_t>(V) * a;
  const uint8_t* vb = anim->frameVertices + 4 * static_cast<size_t>(V) * b;
  int32_t i = 0;
#if defined(__SSE2__)
  // x, y and z in three lanes, each with the loop's own operations: the same bits. The last
  // vertex is left to the plain loop, since a four-lane store would run past the array.
  const __m128 sa = _mm_setr_ps(fa.scale[0], fa.scale[1], fa.scale[2], 0.0f);
  const __m128 oa = _mm_setr_ps(fa.offset[0], fa.offset[1], fa.offset[2], 0.0f);
  const __m128 sb = _mm_setr_ps(fb.scale[0], fb.scale[1], fb.scale[2], 0.0f);
  const __m128 ob = _mm_setr_ps(fb.offset[0], fb.offset[1], fb.offset[2], 0.0f);
  const __m128 wv = _mm_set1_ps(w);
  const __m128i zero = _mm_setzero_si128();
  auto lanes = [&zero](const uint8_t* p) {
    int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i b = _mm_cvtsi32_si128(word);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero));
  };
  for (; i + 1 < V; ++i) {
    const __m128 a = _mm_add_ps(_mm_mul_ps(lanes(va + 4 * i), sa), oa);
    const __m128 b = _mm_add_ps(_mm_mul_ps(lanes(vb + 4 * i), sb), ob);
    _mm_storeu_ps(&out[i].x, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), wv)));
  }
#endif
  for (; i < V; ++i) {
    const uint8_t* p = va + 4 * i;
    const uint8_t* q = vb + 4 * i;
    const float ax = p[0] * fa.scale[0] + fa.offset[0], ay = p[1] * fa.scale[1] + fa.offset[1],
                az = p[2] * fa.scale[2] + fa.offset[2];
    const float bx = q[0] * fb.scale[0] + fb.offset[0], by = q[1] * fb.scale[1] + fb.offset[1],
                bz = q[2] * fb.scale[2] + fb.offset[2];
    out[i] = {ax + (bx - ax) * w, ay + (by - ay) * w, az + (bz - az) * w};
  }
  *f0 = a;
  *f1 = b;
  *weight = w;
}

// Decoded frames kept while the figures of one view are drawn: figures of one definition placed
// together stand in step (spectators from the race start), and a blend decodes its previous
// frame too, so most figures find both frames already decoded. The positions array holds what the
// figure's mesh was last drawn from (a decoded frame or a blend), as before.
struct DecodedFrame {
  const tBamAnim* anim = nullptr;
  float frame = 0.0f;
  int32_t f0 = 0, f1 = 0;
  float weight = 0.0f;
  float radius = 0.0f;  // no point farther from the model's origin (a hair over, for rounding)
  std::vector<tVector3> points;
};
constexpr int kDecodedFrames = 8;
DecodedFrame gFrames[kDecodedFrames];
int gFramesUsed = 0;  // entries valid; the next one replaced is gFramesNext
int gFramesNext = 0;
bool gKeepFrames = false;  // within SceneAnim_DrawAll: the meshes cannot change between figures
// What the positions array holds: a decoded frame of an animation, or a blend of two of its
// frames by a weight (figures that switched sequence together blend alike), or nothing known.
const tBamAnim* gPositionsAnim = nullptr;
float gPositionsFrame = 0.0f;
bool gPositionsBlend = false;
float gPositionsPrevious = 0.0f, gPositionsWeight = 0.0f;
float gPositionsRadius = 0.0f;  // of a blend: the farther of its two frames'

const DecodedFrame& Decoded(const tBamAnim* anim, float frame) {
  for (int k = 0; k < gFramesUsed; ++k)
    if (gFrames[k].anim == anim && gFrames[k].frame == frame) return gFrames[k];
  DecodedFrame& d = gFrames[gFramesNext];
  gFramesNext = (gFramesNext + 1) % kDecodedFrames;
  gFramesUsed = std::max(gFramesUsed, gFramesNext == 0 ? kDecodedFrames : gFramesNext);
  const size_t V = static_cast<size_t>(anim->header.vertexCount);
  if (d.points.size() < V) d.points.resize(V);
  DecodeFrame(anim, frame, d.points.data(), &d.f0, &d.f1, &d.weight);
  float farthest = 0.0f;
  for (size_t i = 0; i < V; ++i) {
    const tVector3& q = d.points[i];
    farthest = std::max(farthest, q.x * q.x + q.y * q.y + q.z * q.z);
  }
  // A point that is not a number leaves the radius unknown: the figure is then never taken as
  // wholly inside the view.
  d.radius = std::sqrt(farthest) * 1.001f;
  for (size_t i = 0; i < V; ++i)
    if (std::isnan(d.points[i].x) || std::isnan(d.points[i].y) || std::isnan(d.points[i].z))
      d.radius = std::numeric_limits<float>::quiet_NaN();
  d.anim = anim;
  d.frame = frame;
  return d;
}

// The positions array set to a decoded frame (copied only when it holds something else).
void PositionsFrom(tBamAnim* anim, const DecodedFrame& d) {
  if (gPositionsAnim == anim && !gPositionsBlend && gPositionsFrame == d.frame) return;
  std::memcpy(anim->positions, d.points.data(), sizeof(tVector3) * static_cast<size_t>(anim->header.vertexCount));
  gPositionsAnim = anim;
  gPositionsFrame = d.frame;
  gPositionsBlend = false;
}

// Normal indices of one whole frame (into the table, 0..161) and the distinct ones among them,
// kept as the decoded frames are: a figure's colours then look its table up by index, and its
// table is filled for the normals its frames use (a figure's frames use a few dozen of the 162).
struct FrameNormals {
  const tBamAnim* anim = nullptr;
  int32_t frame = 0;
  std::vector<uint8_t> index;
  std::vector<uint8_t> used;
};
constexpr int kFrameNormals = 8;
FrameNormals gNormals[kFrameNormals];
int gNormalsNext = 0;

const FrameNormals& NormalsOf(const tBamAnim* anim, int32_t frame) {
  for (const FrameNormals& n : gNormals)
    if (n.anim == anim && n.frame == frame) return n;
  FrameNormals& n = gNormals[gNormalsNext];
  gNormalsNext = (gNormalsNext + 1) % kFrameNormals;
  const int32_t V = anim->header.vertexCount;
  const uint8_t* p = anim->frameVertices + 4 * static_cast<size_t>(V) * frame;
  n.index.resize(static_cast<size_t>(V));
  n.used.clear();
  bool seen[kBamNormalCount] = {};
  for (int32_t i = 0; i < V; ++i) {
    // A byte's remainder by 162 without the division.
    const int r = p[4 * i + 3];
    const uint8_t k = static_cast<uint8_t>(r >= kBamNormalCount ? r - kBamNormalCount : r);
    n.index[static_cast<size_t>(i)] = k;
    if (!seen[k]) {
      seen[k] = true;
      n.used.push_back(k);
    }
  }
  n.anim = anim;
  n.frame = frame;
  return n;
}

// The colours of the table's normals under one light, kept while the figures drawn one after
// another share it (figures of one definition placed with one heading and light by the track):
// entries are worked out the first time a frame uses them. Blue, green and red in a colour
// word's low bytes.
struct LightTable {
  bool valid = false;
  tVector3 local{};
  float ambient = 0.0f;
  uint32_t lightColour = 0, addedColour = 0;
  alignas(16) uint32_t word[kBamNormalCount];
  bool known[kBamNormalCount];
};
LightTable gLight;

void ForgetFrames() {
  for (int k = 0; k < gFramesUsed; ++k) gFrames[k].anim = nullptr;
  gFramesUsed = gFramesNext = 0;
  gPositionsAnim = nullptr;
  for (FrameNormals& n : gNormals) n.anim = nullptr;
  gNormalsNext = 0;
}

// std::lround for 0 <= x < 2^23, without the library call: the fraction x - trunc(x) is exact there.
inline int32_t RoundHalfUp(float x) {
  const int32_t r = static_cast<int32_t>(x);
  return r + (x - static_cast<float>(r) >= 0.5f ? 1 : 0);
}

// The model matrix: uniform scale, then the figure's turn about the vertical axis (row vectors).
tMatrix3 ModelMatrix(float scale, const tMatrix3& rotation, bool mirrorX, bool flatten) {
  tMatrix3 m;
  const tVector3 s{mirrorX ? -scale : scale, scale, scale};
  const tMatrix3 scaling = {{{s.x, 0, 0}, {0, s.y, 0}, {0, 0, s.z}}};
  MATRIX_mult(&scaling, &rotation, &m);
  if (flatten)
    for (int r = 0; r < 3; ++r) m.m[r][1] = 0.0f;
  return m;
}

// The clip code byte of a driver vertex: the low byte of its second colour word.
inline void SetCode(tDriverVertex& v, uint8_t code) {
  std::memcpy(reinterpret_cast<unsigned char*>(&v.colour2), &code, 1);
}
static_assert(std::endian::native == std::endian::little, "the clip code is the second colour's low byte");

#if defined(__SSE2__)
// CLIP_outcodeof's code from its comparisons as two lane masks: bits 0-3 (x < left, y < top, -,
// w < 0), bits 4-7 (x > right, y > bottom, z >= 1, w > near limit).
constexpr std::array<uint8_t, 256> kCodeOfMasks = [] {
  std::array<uint8_t, 256> t{};
  for (int m = 0; m < 256; ++m) {
    int c = (m & 0x80) ? kClipNear : ((m & 0x40) ? kClipFar : 0);
    if (m & 0x02) c |= kClipTop;
    if (m & 0x20) c |= kClipBottom;
    if (m & 0x01) c |= kClipLeft;
    if (m & 0x10) c |= kClipRight;
    if (m & 0x08) c ^= 0x3D;
    t[static_cast<size_t>(m)] = static_cast<uint8_t>(c);
  }
  return t;
}();
#endif

}  // namespace

namespace sceneanim {

#if defined(__SSE2__)
namespace {

// The platform SSE form's projection of an eye-space point (x, y, z in the low lanes) into a
// driver vertex, then the vertex's code from the integer compares CLIP_outcodeof makes, in lanes.
struct Projector {
  __m128 nearV, scale, centre, one, ones;
  __m128i low, high;
  Projector() {
    const tTransformProjection p = TRANSFORM_getprojection();
    const tClipBounds& b = gClipBounds;
    nearV = _mm_setr_ps(0.0f, 0.0f, p.nearDist, 0.0f);
    scale = _mm_setr_ps(p.sx, -p.sy, p.depthScale, 0.0f);
    centre = _mm_setr_ps(p.cx, p.cy, -0.0f, 0.0f);  // -0 leaves every depth unchanged
    one = _mm_set_ss(1.0f);
    ones = _mm_set1_ps(1.0f);
    low = _mm_setr_epi32(b.leftBits, b.topBits, INT32_MIN, 0);
    high = _mm_setr_epi32(b.rightBits, b.bottomBits, 0x3F7FFFFF, b.nearBits);
  }
  // The vertex alone, its code 0 (the caller knows it is inside).
  void PutInside(__m128 v, tDriverVertex& out) const {
    _mm_storeu_ps(&out.x, Screen(v));
    SetCode(out, 0);
  }
  __m128 Screen(__m128 v) const {
    const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 w = _mm_div_ss(one, z);
    const __m128 ww = _mm_shuffle_ps(w, w, 0);
    __m128 a = _mm_mul_ps(_mm_sub_ps(v, nearV), scale);
    a = _mm_mul_ps(a, _mm_shuffle_ps(ww, ones, _MM_SHUFFLE(0, 0, 0, 0)));
    a = _mm_add_ps(a, centre);
    const __m128 hi = _mm_shuffle_ps(a, ww, _MM_SHUFFLE(0, 0, 2, 2));  // depth, depth, w, w
    return _mm_shuffle_ps(a, hi, _MM_SHUFFLE(2, 0, 1, 0));
  }
  uint8_t Put(__m128 v, tDriverVertex& out) const {
    const __m128 o = Screen(v);
    _mm_storeu_ps(&out.x, o);
    const __m128i bits = _mm_castps_si128(o);
    const int below = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(bits, low)));
    const int above = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(bits, high)));
    const uint8_t code = kCodeOfMasks[static_cast<size_t>(below | above << 4)];
    SetCode(out, code);
    return code;
  }
};

inline __m128 Row(const tMatrix3& m, int r) { return _mm_setr_ps(m.m[r][0], m.m[r][1], m.m[r][2], 0.0f); }

bool SameRow(const tMatrix3& a, const tMatrix3& b, int r) { return std::memcmp(a.m[r], b.m[r], sizeof a.m[r]) == 0; }

}  // namespace
#endif

bool WhollyInside(const tMatrix3& m, const tVector3& t, float radius) {
  const tTransformProjection p = TRANSFORM_getprojection();
  const tClipBounds& b = gClipBounds;
  // The codes compare the floats' bits as integers, which orders them as floats only where they
  // are not negative: a screen whose edges lie below 0 is left to the codes.
  if (!(b.left >= 0.0f && b.top >= 0.0f && b.nearLimit > 0.0f)) return false;
  // Each eye-space coordinate of a point within the radius lies within the radius times its
  // column's length of the origin's (Cauchy-Schwarz), widened a little for rounding.
  auto reach = [&](int c) {
    return radius * std::sqrt(m.m[0][c] * m.m[0][c] + m.m[1][c] * m.m[1][c] + m.m[2][c] * m.m[2][c]) * 1.001f;
  };
  const float zmin = t.z - reach(2), zmax = t.z + reach(2);
  // w = 1/z stays above 0 and below the near limit; the depth below 1.
  if (!(zmin > 0.0f && zmin * b.nearLimit > 1.001f && (zmax - p.nearDist) * p.depthScale < 0.999f)) return false;
  // Screen x = cx + x sx / z, and |x / z| <= (|X| + reach) / zmin; a pixel to spare at each edge.
  const float ex = (std::fabs(t.x) + reach(0)) / zmin * std::fabs(p.sx);
  const float ey = (std::fabs(t.y) + reach(1)) / zmin * std::fabs(p.sy);
  return p.cx - ex > b.left + 1.0f && p.cx + ex < b.right - 1.0f && p.cy - ey > b.top + 1.0f &&
         p.cy + ey < b.bottom - 1.0f;
}

uint8_t TransformCoded(const tMatrix3& m, const tVector3& t, int32_t count, const tVector3* src,
                       tDriverVertex* out, bool inside) {
  int32_t i = 0;
  uint8_t any = 0;
#if defined(__SSE2__)
  if (TRANSFORM_cpufeatures().sse) {
    // Each vertex with the platform's SSE form's operations in its order (the same bits as its
    // portable form).
    const Projector project;
    const __m128 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2);
    const __m128 tr = _mm_setr_ps(t.x, t.y, t.z, 0.0f);
    for (; i < count; ++i) {
      const float* q = &src[i].x;
      __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(q[0]), r0), _mm_mul_ps(_mm_set1_ps(q[1]), r1));
      v = _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(q[2]), r2)), tr);
      if (inside) project.PutInside(v, out[i]);
      else any |= project.Put(v, out[i]);
    }
    return any;
  }
#endif
  const int32_t inStride = TRANSFORM_setinstride(static_cast<int32_t>(sizeof(tVector3)));
  const int32_t outStride = TRANSFORM_setoutstride(static_cast<int32_t>(sizeof(tDriverVertex)));
  const tMatrix3* oldMatrix = TRANSFORM_setmatrix(&m);
  const tVector3* oldTranslation = TRANSFORM_settranslation(&t);
  uint8_t* oldCodes = TRANSFORM_setclipcodes(nullptr);
  TRANSFORM_vertices(kTransformRotate | kTransformTranslate | kTransformProject, count, src, out);
  TRANSFORM_setinstride(inStride);
  TRANSFORM_setoutstride(outStride);
  TRANSFORM_setclipcodes(oldCodes);
  TRANSFORM_setmatrix(oldMatrix);
  TRANSFORM_settranslation(oldTranslation);
  for (; i < count; ++i) {
    tDriverVertex& v = out[i];
    const uint8_t code = CLIP_outcodeof(v.x, v.y, v.z, v.w);
    SetCode(v, code);
    any |= code;
  }
  return any;
}

void TransformCodedPair(const tMatrix3& m, const tMatrix3& second, const tVector3& t, int32_t count,
                        const tVector3* src, tDriverVertex* out, tDriverVertex* secondOut, uint8_t* any,
                        uint8_t* secondAny, bool inside, bool secondInside) {
#if defined(__SSE2__)
  if (TRANSFORM_cpufeatures().sse && SameRow(m, second, 0) && SameRow(m, second, 2)) {
    // The products of x and z are the same for both; each sum in the single form's order.
    const Projector project;
    const __m128 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2), s1 = Row(second, 1);
    const __m128 tr = _mm_setr_ps(t.x, t.y, t.z, 0.0f);
    uint8_t first = 0, other = 0;
    for (int32_t i = 0; i < count; ++i) {
      const float* q = &src[i].x;
      const __m128 x = _mm_mul_ps(_mm_set1_ps(q[0]), r0), y = _mm_set1_ps(q[1]);
      const __m128 z = _mm_mul_ps(_mm_set1_ps(q[2]), r2);
      const __m128 v = _mm_add_ps(_mm_add_ps(_mm_add_ps(x, _mm_mul_ps(y, r1)), z), tr);
      const __m128 u = _mm_add_ps(_mm_add_ps(_mm_add_ps(x, _mm_mul_ps(y, s1)), z), tr);
      if (inside) project.PutInside(v, out[i]);
      else first |= project.Put(v, out[i]);
      if (secondInside) project.PutInside(u, secondOut[i]);
      else other |= project.Put(u, secondOut[i]);
    }
    *any = first;
    *secondAny = other;
    return;
  }
#endif
  *any = TransformCoded(m, t, count, src, out, inside);
  *secondAny = TransformCoded(second, t, count, src, secondOut, secondInside);
}

}  // namespace sceneanim

namespace {

// A model's points into the view: the model matrix times the view's, and the translation.
struct ViewTransform {
  tMatrix3 full;
  tVector3 translation;
  ViewTransform(const tRenderView* view, const tMatrix3& model, const tVector3& at) {
    MATRIX_mult(&model, &view->transposed, &full);
    VEC3_mulmatrix(&at, &view->transposed, &translation);
    translation = {translation.x + view->translation.x, translation.y + view->translation.y,
                   translation.z + view->translation.z};
  }
};

// Model space straight into the view's screen vertices, each with its clip code; the union of
// the codes. `radius`: no point is farther from the model's origin (NaN: not known).
uint8_t Transform(const tRenderView* view, const tMatrix3& model, const tVector3& at, int32_t count,
                  const tVector3* points, tDriverVertex* out, float radius) {
  const ViewTransform vt(view, model, at);
  return TransformCoded(vt.full, vt.translation, count, points, out,
                        WhollyInside(vt.full, vt.translation, radius));
}

// The colour words `colourOf` gives into the vertices. A colour source gives four words at once
// in a register (kFour) or one at a time.
template <typename ColourOf>
void SetColours(tDriverVertex* out, int32_t count, const ColourOf& colourOf) {
  int32_t i = 0;
#if defined(__SSE2__)
  if constexpr (ColourOf::kFour) {
    for (; i + 4 <= count; i += 4) {
      __m128i colours = colourOf.Four(i);
      for (int k = 0; k < 4; ++k) {
        out[i + k].colour = static_cast<uint32_t>(_mm_cvtsi128_si32(colours));
        colours = _mm_srli_si128(colours, 4);
      }
    }
  }
#endif
  for (; i < count; ++i) out[i].colour = colourOf.One(i);
}

// Links the triangles of one prepared set that face the camera (by the cull winding flag) and
// are not wholly outside one clip plane. Sixty-four triangles at a time are tested into a mask
// first and the kept ones linked from its bits, so that no branch hangs on a triangle's facing.
// Without a vertex off the screen (`codes` false: every clip code 0) no triangle is outside.
template <bool Shadow, bool Codes>
void LinkTriangles(tPolyNode* prepared, int32_t count, void* const* texture) {
  tRenderNode** link = gList.tail ? &gList.tail->next : &gList.head;
  tRenderNode* tail = gList.tail;
  const uint32_t cull = static_cast<uint32_t>(gCullWinding);
  auto inside = [](const tDriverVertex* a, const tDriverVertex* b, const tDriverVertex* c) {
    if constexpr (Codes) return (a->colour2 & b->colour2 & c->colour2 & 0xFFu) == 0 ? 1u : 0u;
    return 1u;
  };
  for (int32_t first = 0; first < count; first += 64) {
    const int32_t n = std::min(count - first, 64);
    tPolyNode* chunk = prepared + first;
    uint64_t keep = 0;
    int32_t t = 0;
#if defined(__SSE2__)
    // Four triangles' facing at once, a triangle to a lane, with the plain loop's operations.
    const uint64_t flip = cull ? 0xFu : 0u;
    for (; t + 4 <= n; t += 4) {
      const tPolyNode* q = chunk + t;
      auto xy = [](const tDriverVertex* v) {
        return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&v->x)));
      };
      // Corner k of the four triangles: (x0, x1, x2, x3) and (y0, y1, y2, y3).
      auto corner = [&](int k, __m128* x, __m128* y) {
        const __m128 lo = _mm_unpacklo_ps(xy(q[0].v[k]), xy(q[1].v[k]));
        const __m128 hi = _mm_unpacklo_ps(xy(q[2].v[k]), xy(q[3].v[k]));
        *x = _mm_movelh_ps(lo, hi);
        *y = _mm_movehl_ps(hi, lo);
      };
      __m128 ax, ay, bx, by, cx, cy;
      corner(0, &ax, &ay);
      corner(1, &bx, &by);
      corner(2, &cx, &cy);
      const __m128 cross = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(bx, ax), _mm_sub_ps(cy, ay)),
                                      _mm_mul_ps(_mm_sub_ps(by, ay), _mm_sub_ps(cx, ax)));
      uint64_t facing = static_cast<uint64_t>(_mm_movemask_ps(_mm_cmplt_ps(cross, _mm_setzero_ps()))) ^ flip;
      if constexpr (Codes)
        for (int k = 0; k < 4; ++k) facing &= ~(static_cast<uint64_t>(inside(q[k].v[0], q[k].v[1], q[k].v[2]) ^ 1u) << k);
      keep |= facing << t;
    }
#endif
    for (; t < n; ++t) {
      const tPolyNode& node = chunk[t];
      const tDriverVertex *a = node.v[0], *b = node.v[1], *c = node.v[2];
      const float cross = (b->x - a->x) * (c->y - a->y) - (b->y - a->y) * (c->x - a->x);
      const uint32_t sign = cross < 0.0f ? 1u : 0u;
      keep |= static_cast<uint64_t>(inside(a, b, c) & (sign ^ cull)) << t;
    }
    for (; keep; keep &= keep - 1) {
      tPolyNode& node = chunk[std::countr_zero(keep)];
      node.texture = texture;
      if constexpr (Shadow) node.flags |= kNodeBlend1;
      *link = &node.head;
      link = &node.head.next;
      tail = &node.head;
    }
  }
  *link = nullptr;
  gList.tail = tail;
}

template <bool Shadow>
void LinkTriangles(tPolyNode* prepared, int32_t count, void* const* texture, uint8_t anyCodes) {
  if (anyCodes) LinkTriangles<Shadow, true>(prepared, count, texture);
  else LinkTriangles<Shadow, false>(prepared, count, texture);
}

tStateNode gShadowOn{{nullptr, kNodeState, 0.0f}, 40, 1};
tStateNode gShadowOff{{nullptr, kNodeState, 0.0f}, 40, 3};

// The light's colours of the normals a frame uses, into the kept table.
void FillLight(const FrameNormals& normals) {
  LightTable& t = gLight;
  uint8_t todo[kBamNormalCount];
  int count = 0;
  for (const uint8_t n : normals.used)
    if (!t.known[n]) {
      t.known[n] = true;
      todo[count++] = n;
    }
  const tVector3 local = t.local;
  const float lightCh[3] = {static_cast<float>(t.lightColour >> 16 & 0xFF),
                            static_cast<float>(t.lightColour >> 8 & 0xFF), static_cast<float>(t.lightColour & 0xFF)};
  const int32_t addCh[3] = {static_cast<int32_t>(t.addedColour >> 16 & 0xFF),
                            static_cast<int32_t>(t.addedColour >> 8 & 0xFF), static_cast<int32_t>(t.addedColour & 0xFF)};
  int k = 0;
#if defined(__SSE2__)
  // Four normals at once, each lane with the scalar loop's operations and comparisons below.
  const __m128 lx = _mm_set1_ps(local.x), ly = _mm_set1_ps(local.y), lz = _mm_set1_ps(local.z);
  const __m128 ambient = _mm_set1_ps(t.ambient), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128i top = _mm_set1_epi32(255);
  for (; k + 4 <= count; k += 4) {
    const float *a = kBamNormals[todo[k]], *b = kBamNormals[todo[k + 1]], *c = kBamNormals[todo[k + 2]],
                *d = kBamNormals[todo[k + 3]];
    const __m128 nx = _mm_setr_ps(a[0], b[0], c[0], d[0]), ny = _mm_setr_ps(a[1], b[1], c[1], d[1]),
                 nz = _mm_setr_ps(a[2], b[2], c[2], d[2]);
    __m128 l = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, lx), _mm_mul_ps(ny, ly)), _mm_mul_ps(nz, lz));
    // std::clamp(l, 0, 1), then std::max(l, ambient): l < ambient ? ambient : l.
    const __m128 under = _mm_cmplt_ps(l, zero), over = _mm_cmplt_ps(one, l);
    l = _mm_or_ps(_mm_and_ps(over, one), _mm_andnot_ps(_mm_or_ps(under, over), l));
    const __m128 below = _mm_cmplt_ps(l, ambient);
    l = _mm_or_ps(_mm_and_ps(below, ambient), _mm_andnot_ps(below, l));
    __m128i word = _mm_setzero_si128();
    for (int ch = 0; ch < 3; ++ch) {
      // RoundHalfUp, the added channel, then std::min(255, v): v < 255 ? v : 255.
      const __m128 x = _mm_mul_ps(l, _mm_set1_ps(lightCh[ch]));
      __m128i r = _mm_cvttps_epi32(x);
      r = _mm_sub_epi32(r, _mm_castps_si128(_mm_cmpge_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(r)), half)));
      r = _mm_add_epi32(r, _mm_set1_epi32(addCh[ch]));
      const __m128i fits = _mm_cmplt_epi32(r, top);
      r = _mm_or_si128(_mm_and_si128(fits, r), _mm_andnot_si128(fits, top));
      word = _mm_or_si128(word, _mm_sll_epi32(r, _mm_cvtsi32_si128(8 * (2 - ch))));
    }
    alignas(16) uint32_t words[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), word);
    for (int j = 0; j < 4; ++j) t.word[todo[k + j]] = words[j];
  }
#endif
  for (; k < count; ++k) {
    const uint8_t n = todo[k];
    const float* nv = kBamNormals[n];
    float l = std::clamp(nv[0] * local.x + nv[1] * local.y + nv[2] * local.z, 0.0f, 1.0f);
    l = std::max(l, t.ambient);
    uint32_t word = 0;
    for (int c = 0; c < 3; ++c)
      word |= static_cast<uint32_t>(std::min(255, RoundHalfUp(l * lightCh[c]) + addCh[c])) << (8 * (2 - c));
    t.word[n] = word;
  }
}

// The figure's light in model space and its colours; the kept table is started again when they
// differ from the last figure's.
void SetLight(const AnimFigure& f, const tMatrix3& model) {
  tMatrix3 transposed;
  MATRIX_transpose(&model, &transposed);
  tVector3 light = f.lightGiven ? f.lightDirection : tVector3{0.0f, 1.0f, 0.0f};
  const float ll = std::sqrt(light.x * light.x + light.y * light.y + light.z * light.z);
  light = ll > 0.0f ? tVector3{light.x / ll, light.y / ll, light.z / ll} : tVector3{0.0f, 1.0f, 0.0f};
  tVector3 local;
  VEC3_mulmatrix(&light, &transposed, &local);
  const uint32_t lc = f.lightGiven ? f.lightColour : 0xFFFFFFFFu;
  const uint32_t ac = f.lightGiven ? f.addedColour : 0xFF000000u;
  LightTable& t = gLight;
  // Compared by their bits: equal bits give equal colours.
  if (t.valid && std::memcmp(&t.local, &local, sizeof local) == 0 &&
      std::bit_cast<uint32_t>(t.ambient) == std::bit_cast<uint32_t>(f.ambient) && t.lightColour == lc &&
      t.addedColour == ac)
    return;
  t.valid = true;
  t.local = local;
  t.ambient = f.ambient;
  t.lightColour = lc;
  t.addedColour = ac;
  std::memset(t.known, 0, sizeof t.known);
}

// A vertex's colour from its normal in the frame it is drawn at.
struct SingleFrameColour {
  static constexpr bool kFour = false;
  const uint32_t* table;
  const uint8_t* index;
  uint32_t alpha;
  uint32_t One(int32_t i) const { return alpha | table[index[i]]; }
};

// From its normals in two frames: each channel a + (b - a) x weight, truncated and clamped to a
// byte.
struct BlendedColour {
#if defined(__SSE2__)
  static constexpr bool kFour = true;
#else
  static constexpr bool kFour = false;
#endif
  const uint32_t* table;
  const uint8_t *ia, *ib;
  float weight;
  uint32_t alpha;
  uint32_t One(int32_t i) const {
    const uint32_t wa = table[ia[i]], wb = table[ib[i]];
    uint32_t rgb = 0;
    for (int c = 2; c >= 0; --c) {
      const int a = static_cast<int>(wa >> (8 * c) & 0xFF), b = static_cast<int>(wb >> (8 * c) & 0xFF);
      const float v = static_cast<float>(a) + static_cast<float>(b - a) * weight;
      rgb = rgb << 8 | static_cast<uint32_t>(std::clamp(static_cast<int32_t>(v), 0, 255));
    }
    return alpha | rgb;
  }
#if defined(__SSE2__)
  __m128i Four(int32_t i) const {
    // A channel to a register, each lane with One's operations; the saturating packs clamp.
    const __m128 wv = _mm_set1_ps(weight);
    const __m128i byte = _mm_set1_epi32(0xFF), zero = _mm_setzero_si128();
    const __m128i a = _mm_setr_epi32(static_cast<int32_t>(table[ia[i]]), static_cast<int32_t>(table[ia[i + 1]]),
                                     static_cast<int32_t>(table[ia[i + 2]]), static_cast<int32_t>(table[ia[i + 3]]));
    const __m128i b = _mm_setr_epi32(static_cast<int32_t>(table[ib[i]]), static_cast<int32_t>(table[ib[i + 1]]),
                                     static_cast<int32_t>(table[ib[i + 2]]), static_cast<int32_t>(table[ib[i + 3]]));
    auto channel = [&](int shift) {
      const __m128i ca = _mm_and_si128(_mm_srli_epi32(a, shift), byte);
      const __m128i cb = _mm_and_si128(_mm_srli_epi32(b, shift), byte);
      return _mm_cvttps_epi32(
          _mm_add_ps(_mm_cvtepi32_ps(ca), _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(cb, ca)), wv)));
    };
    // Bytes b0..b3 g0..g3 r0..r3 0..0, then interleaved into four words 0RGB.
    const __m128i packed =
        _mm_packus_epi16(_mm_packs_epi32(channel(0), channel(8)), _mm_packs_epi32(channel(16), zero));
    const __m128i q = _mm_unpacklo_epi8(packed, _mm_srli_si128(packed, 8));
    return _mm_or_si128(_mm_set1_epi32(static_cast<int32_t>(alpha)), _mm_unpacklo_epi8(q, _mm_srli_si128(q, 8)));
  }
#endif
};

// All shadow vertices black at one alpha.
struct ShadowColour {
  static constexpr bool kFour = false;
  uint32_t colour;
  uint32_t One(int32_t) const { return colour; }
};

// The figure's shadow, decided before its mesh is drawn: where the mesh is drawn from the frame
// the shadow is made of, one pass transforms both.
struct ShadowPlan {
  bool drawn = false;
  bool transformed = false;  // its vertices already made with the mesh's
  uint8_t anyCodes = 0;      // then the union of their clip codes
  tMatrix3 model{};
  uint32_t colour = 0;
};

ShadowPlan PlanShadow(const AnimFigure& f, const tRenderView* view, float fade, float shadowFade,
                      const FramePoint& now, const tMatrix3& rotation) {
  ShadowPlan plan;
  const tBamDef* def = f.definition;
  if (def->shadowAlpha < 1.0f || fade < 0.01f) return plan;
  const tBamAnim* anim = def->animation;
  if (!anim || !anim->data || anim->header.frameCount <= 0) return plan;
  const int32_t a = static_cast<int32_t>(std::min(now.alpha, shadowFade) * def->shadowAlpha);
  // A shadow faded out (past 40 m) would blend nothing onto the road.
  if (a <= 0) return plan;
  const bool mirrorX = Sim_IsInRace() && view->mirror != 0;
  plan.model = ModelMatrix(def->uniformScale, rotation, mirrorX, true);
  plan.colour = static_cast<uint32_t>(std::clamp(a, 0, 255)) << 24;
  plan.drawn = true;
  return plan;
}

void DrawMesh(AnimFigure& f, const tRenderView* view, const tVector3& at, float fade, const FramePoint& now,
              const tMatrix3& rotation, ShadowPlan* shadow = nullptr) {
  if (fade < 0.01f) return;
  tBamDef* def = f.definition;
  tBamAnim* anim = def->animation;
  if (!anim || !anim->data || anim->header.frameCount <= 0 || anim->header.vertexCount <= 0) return;
  const bool main = IsMainView(view);
  const bool mirrorX = Sim_IsInRace() && !main && view->mirror != 0;
  gCullWinding = main || view->mirror == 0 ? 0 : 1;
  const tMatrix3 model = ModelMatrix(def->uniformScale, rotation, mirrorX, false);

  const float alpha = std::min(now.alpha, fade);
  const DecodedFrame& current = Decoded(anim, now.frame);
  const int32_t f0 = current.f0, f1 = current.f1;
  const float weight = current.weight;
  float radius = current.radius;
  const int32_t V = anim->header.vertexCount;
  uint8_t anyCodes = 0;
  if (f.blendLength > 0.001f && f.blendElapsed < f.blendLength) {
    // The previous sequence's frame at the time the blend began, eased out: s = 2w - w^2.
    const FramePoint then = FrameAt(def, f.previousTag, BamDef_GetPhase(def, f.previousTag, f.previousTime));
    const float w = f.blendElapsed / f.blendLength, s = 2.0f * w - w * w;
    if (!(gPositionsAnim == anim && gPositionsBlend && gPositionsFrame == now.frame &&
          gPositionsPrevious == then.frame && std::bit_cast<uint32_t>(gPositionsWeight) == std::bit_cast<uint32_t>(s))) {
      const DecodedFrame& before = Decoded(anim, then.frame);
      // Looked up again: the previous frame may have taken the current one's entry.
      const DecodedFrame& again = Decoded(anim, now.frame);
      const tVector3* c = again.points.data();
      const tVector3* previous = before.points.data();
      // A blend lies no farther out than the farther of its frames (NaN stays NaN).
      gPositionsRadius = before.radius > again.radius ? before.radius : again.radius;
      if (std::isnan(before.radius)) gPositionsRadius = before.radius;
      int32_t i = 0;
#if defined(__SSE2__)
      // x, y and z in three lanes with the plain loop's operations; the last vertex is left to the
      // plain loop, since a four-lane store would run past the array.
      const __m128 sv = _mm_set1_ps(s), rest = _mm_set1_ps(1.0f - s);
      for (; i + 1 < V; ++i)
        _mm_storeu_ps(&anim->positions[i].x, _mm_add_ps(_mm_mul_ps(sv, _mm_loadu_ps(&c[i].x)),
                                                        _mm_mul_ps(rest, _mm_loadu_ps(&previous[i].x))));
#endif
      for (; i < V; ++i)
        anim->positions[i] = {s * c[i].x + (1.0f - s) * previous[i].x, s * c[i].y + (1.0f - s) * previous[i].y,
                              s * c[i].z + (1.0f - s) * previous[i].z};
      gPositionsAnim = anim;
      gPositionsBlend = true;
      gPositionsFrame = now.frame;
      gPositionsPrevious = then.frame;
      gPositionsWeight = s;
    }
    anyCodes = Transform(view, model, at, V, anim->positions, anim->vertices[0], gPositionsRadius);
  } else {
    PositionsFrom(anim, current);
    const ViewTransform vt(view, model, at);
    if (shadow && shadow->drawn) {
      // The shadow is this frame flattened: its matrix differs from the mesh's in the up row.
      const ViewTransform flat(view, shadow->model, at);
      // The flattened points lie no farther out than the points.
      TransformCodedPair(vt.full, flat.full, vt.translation, V, anim->positions, anim->vertices[0],
                         anim->vertices[1], &anyCodes, &shadow->anyCodes, WhollyInside(vt.full, vt.translation, radius),
                         WhollyInside(flat.full, flat.translation, radius));
      shadow->transformed = true;
    } else {
      anyCodes = TransformCoded(vt.full, vt.translation, V, anim->positions, anim->vertices[0],
                                WhollyInside(vt.full, vt.translation, radius));
    }
  }

  // One colour per table normal, then each vertex's by its normal's index.
  SetLight(f, model);
  const uint32_t alphaByte = static_cast<uint32_t>(static_cast<int32_t>(alpha * 255.0f)) << 24;
  const FrameNormals* na = &NormalsOf(anim, f0);
  if (f0 == f1) {
    FillLight(*na);
    SetColours(anim->vertices[0], V, SingleFrameColour{gLight.word, na->index.data(), alphaByte});
  } else {
    const FrameNormals* nb = &NormalsOf(anim, f1);
    na = &NormalsOf(anim, f0);  // again: the second frame may have taken the first one's entry
    FillLight(*na);
    FillLight(*nb);
    SetColours(anim->vertices[0], V,
                   BlendedColour{gLight.word, na->index.data(), nb->index.data(), weight, alphaByte});
  }
  void* const* texture = def->texture ? &def->texture->handle : nullptr;
  LinkTriangles<false>(anim->prepared[0], anim->header.triangleCount, texture, anyCodes);
}

void DrawShadow(AnimFigure& f, const tRenderView* view, const tVector3& at, const FramePoint& now,
                const ShadowPlan& plan) {
  tBamDef* def = f.definition;
  tBamAnim* anim = def->animation;
  const int32_t V = anim->header.vertexCount;
  // Straight from the decoded frame: the positions array keeps what the mesh was drawn from.
  uint8_t anyCodes = plan.transformed ? plan.anyCodes : 0;
  if (!plan.transformed) {
    const DecodedFrame& d = Decoded(anim, now.frame);
    anyCodes = Transform(view, plan.model, at, V, d.points.data(), anim->vertices[1], d.radius);
  }
  SetColours(anim->vertices[1], V, ShadowColour{plan.colour});
  void* const* texture = def->texture ? &def->texture->handle : nullptr;
  Append(&gShadowOn.head);
  LinkTriangles<true>(anim->prepared[1], anim->header.triangleCount, texture, anyCodes);
  Append(&gShadowOff.head);
}

}  // namespace

bool AnimObject::IsVisible(const tRenderView* view, float* fade, float* shadowFade) {
  const tVector3 d{position.x - view->position.x, position.y - view->position.y, position.z - view->position.z};
  const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const tVector3 forward{view->orientation.m[2][0], view->orientation.m[2][1], view->orientation.m[2][2]};
  if (dist > 0.0f && (forward.x * d.x + forward.y * d.y + forward.z * d.z) / dist < -0.001f) return false;
  const float t = dist / (view->zoom != 0.0f ? view->zoom : 1.0f);
  if (t >= 120.0f) return false;
  *fade = t <= 80.0f ? 1.0f : 1.0f - (t - 80.0f) / 40.0f;
  *shadowFade = t <= 20.0f ? 1.0f : (t < 40.0f ? 1.0f - (t - 20.0f) / 20.0f : 0.0f);
  return true;
}

bool AnimFigure::IsVisible(const tRenderView* view, float* fade, float* shadowFade) {
  const bool main = IsMainView(view);
  if (!main && !WorldDetailOn()) return false;
  if (hidden || !placed) return false;
  if (!main && definition && definition->highGraphicsLevelOnly && gGameOptions.graphics.specialFXlevel != 0)
    return false;
  return AnimObject::IsVisible(view, fade, shadowFade);
}

void AnimFigure::Draw(const tRenderView* view, float fade, float shadowFade) {
  tBamDef* def = definition;
  if (hidden || !def || def->sequenceCount == 0) return;
  const bool main = IsMainView(view);
  if (!main && !WorldDetailOn() && !def->ignoreLod) return;
  if (BamDef_LastStepUnloads(def, tag) && time > BamDef_GetDuration(def, tag) && BamDef_LastStepCount(def, tag) != -1)
    return;
  const float phase = BamDef_GetPhase(def, tag, time);
  if (FollowsPath()) Move();
  // Outside a pass over every figure, a mesh may have been read again since the last drawing.
  if (!gKeepFrames) ForgetFrames();
  // What the mesh, its copies and its shadow share: the frame and the figure's turn.
  const FramePoint now = FrameAt(def, tag, phase);
  tMatrix3 rotation;
  MATRIX_roty(&rotation, heading);
  if (main && static_cast<int32_t>(gGameOptions.ui.detail) > 1) {
    // Two faint copies a hair to either side soften the figure's edges.
    Draw_SetRenderState(4, 0);
    for (const float o : {0.005f, -0.005f}) {
      const tVector3 at{position.x + o, position.y + o, position.z};
      DrawMesh(*this, view, at, fade * 0.4f, now, rotation);
      Flush(view);
    }
    Draw_SetRenderState(4, 1);
  }
  ShadowPlan shadow;
  if (main) shadow = PlanShadow(*this, view, fade, shadowFade, now, rotation);
  DrawMesh(*this, view, position, fade, now, rotation, &shadow);
  if (shadow.drawn) DrawShadow(*this, view, position, now, shadow);
  Flush(view);
}

// Weak, as the cars' drawing: the frame tests' scripted world records the call in its place.
[[gnu::weak]] void SceneAnim_DrawAll(const tRenderView* view) {
  if (!view || !SceneAnim_Loaded()) return;
  ForgetFrames();
  gKeepFrames = true;
  for (int32_t i = 0; i < gCount; ++i) {
    AnimFigure& f = gPool[i];
    float fade = 0.0f, shadowFade = 0.0f;
    if (!f.placed || !f.IsVisible(view, &fade, &shadowFade)) continue;
    if (!SceneAnim_LastLapReached(i)) continue;
    gList = {};
    f.Draw(view, fade, shadowFade);
    Flush(view);
  }
  gKeepFrames = false;
}

[[gnu::weak]] void SceneAnim_SetMirror(int32_t flag) {
  gMirrorSwitch = flag != 0 ? 1 : 0;
  gCullWinding = gMirrorSwitch;
}
int32_t SceneAnim_CullWinding() { return gCullWinding; }

tRenderList SceneAnim_TakeRenderList() {
  if (gList.tail) gList.tail->next = nullptr;
  return gList;
}
void SceneAnim_ResetRenderList() { gList = {}; }
void SceneAnim_SetFlushHook(void (*flush)(const tRenderView*, tRenderList*)) { gFlush = flush; }
