#include "track/bwdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#include <emmintrin.h>

#include "audio/audiocmn.h"
#include "audio/audioclc.h"
#include "audio/audioann.h"
#include "platform/math.h"
#include "cars/cars.h"
#include "graphics/clip.h"
#include "platform/settings.h"
#include "platform/transform.h"
#include "shell/sim.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/lightfx.h"
#include "render/skidmark.h"
#include "render/render.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "track/anim.h"
#include "track/bwlight.h"
#include "track/bworld.h"
#include "track/boom.h"
#include "track/bworldsm.h"
#include "track/trackfx.h"
#include "track/keytrack.h"
#include "track/lights.h"

tRenderList gBWorldPlainList{};
tRenderList gBWorldSortedList{};
tRenderList gBWorldFarList{};

namespace {

uint8_t gVisible[kBWorldViews][kFrdMaxSections];
uint8_t gInRange[kFrdMaxSections];
int32_t gSoundDraw = 0;  // the frame slot the next one-shot source waits for

// The quad flags the world gives its primitives.
constexpr uint16_t kWorldTranslucent = kNodeNoDepthWrite;  // normal blending, by the alpha
constexpr uint16_t kWorldUnlit = kNodeNoDepthWrite | kNodeBlend1;  // added light
constexpr uint16_t kWorldScrolling = kNodeAlphaTest | kNodeAlphaTest2;
constexpr uint16_t kLightPool = kNodeKeepUv | kNodeNoDepthWrite | kNodeBlend1;  // added light
constexpr uint32_t kUnlitColour = 0x7F7F7F7Fu;
constexpr int32_t kObjectLightVertices = 499;
constexpr float kCarLightReach = 150.0f;

// The quick box test's slack, per unit of the sizes in a plane's evaluation: some ten times the
// rounding of either way of evaluating it (about twenty roundings of 2^-24 each).
constexpr float kQuickSlack = 1.0f / 65536.0f;

// The clip volume in eye space, as the half-spaces whose intersection the clip codes describe:
// the four screen edges through the eye, the near limit and the far depth, each drawn in by a
// quarter pixel or 1/1024 of the depth; and the view distance, drawn in alike. Taken once a pass:
// the projection and the viewport stay as the view set them while it is drawn.
struct ClipVolume {
  bool usable = false;
  __m128 left, right, top, bottom, sx, sy, nearZ, nearDist, depthScale, farDepth, viewZ;
  // The four screen edges again as planes through the eye, a.e <= 0 on the inner side, lanes
  // left, right, top, bottom: the x and y terms (the same for both volumes), the depth terms of
  // the volume drawn in as above and of the screen drawn out by a quarter pixel, and the slack per
  // unit of eye-space size that covers the rounding of two ways of evaluating them.
  __m128 edgeXY, edgeIn, edgeOut, edgeSlack;
  // Depths: drawn in as above (near, far); surely past the far depth for a corner; nearer than
  // the near limit for every point; past the far depth for every point.
  float nearIn = 0, farIn = 0, farOff = 0, nearOut = 0, farOut = 0, view = 0;
  bool quick = false;  // the depth scale is one the quick form's depth bounds hold for
};

ClipVolume TakeClipVolume() {
  const tClipViewport clip = CLIP_getviewport();
  ClipVolume v;
  // The clip codes compare the screen bounds as integers, which orders them as floats only when
  // they are not negative.
  if (!(clip.left >= 0.0f) || !(clip.top >= 0.0f) || !(clip.nearLimit > 0.0f)) return v;
  const tTransformProjection proj = TRANSFORM_getprojection();
  constexpr float kSlack = 0.25f, kTight = 1.0f - 1.0f / 1024.0f;
  v.usable = true;
  v.left = _mm_set1_ps(clip.left - proj.cx + kSlack);
  v.right = _mm_set1_ps(clip.right - proj.cx - kSlack);
  v.top = _mm_set1_ps(clip.top - proj.cy + kSlack);
  v.bottom = _mm_set1_ps(clip.bottom - proj.cy - kSlack);
  v.sx = _mm_set1_ps(proj.sx);
  v.sy = _mm_set1_ps(proj.sy);
  v.nearZ = _mm_set1_ps(1.0f / clip.nearLimit / kTight);
  v.nearDist = _mm_set1_ps(proj.nearDist);
  v.depthScale = _mm_set1_ps(proj.depthScale);
  v.farDepth = _mm_set1_ps(kTight);
  v.viewZ = _mm_set1_ps(gBWorldDistances.view * kTight);

  const float l = clip.left - proj.cx, r = clip.right - proj.cx, t = clip.top - proj.cy, b = clip.bottom - proj.cy;
  v.edgeXY = _mm_setr_ps(-proj.sx, proj.sx, proj.sy, -proj.sy);
  v.edgeIn = _mm_setr_ps(l + kSlack, -(r - kSlack), t + kSlack, -(b - kSlack));
  v.edgeOut = _mm_setr_ps(l - kSlack, -(r + kSlack), t - kSlack, -(b + kSlack));
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 depthTerm = _mm_max_ps(_mm_and_ps(v.edgeIn, magnitude), _mm_and_ps(v.edgeOut, magnitude));
  v.edgeSlack = _mm_mul_ps(_mm_add_ps(_mm_and_ps(v.edgeXY, magnitude), depthTerm), _mm_set1_ps(kQuickSlack));
  const float ds = proj.depthScale, near = proj.nearDist;
  v.quick = ds > 0.0f && near >= 0.0f && near * ds <= 1.0f && std::isfinite(ds) &&
            std::isfinite(1.0f / clip.nearLimit);
  const float far = near + kTight / ds, beyond = near + 1.0f / ds;
  constexpr float kIn = 1.0f - 1.0f / 4096.0f, kOut = 1.0f + 1.0f / 4096.0f;
  v.nearIn = _mm_cvtss_f32(v.nearZ);
  v.nearOut = 1.0f / clip.nearLimit * kTight;
  v.farIn = far * kIn;
  v.farOff = far * kOut;
  v.farOut = std::max(beyond * kOut, v.nearIn);
  v.view = _mm_cvtss_f32(v.viewZ);
  return v;
}

// What one view's pass reads again and again.
struct Pass {
  const tRenderView* view;
  int row;           // visibility row
  int reduction;     // polygons left out per list, level 0..4
  bool dry, night;
  uint32_t tick;
  ClipVolume clip;
};

int RowOf(const tRenderView* view) { return view->kind >= 0 && view->kind < kBWorldViews ? view->kind : 0; }

Pass Begin(const tRenderView* view) {
  const int32_t detail = gGameOptions.graphics.trackDetail;
  Pass p{};
  p.view = view;
  p.row = RowOf(view);
  p.reduction = detail >= 1 && detail <= 4 ? detail : 0;
  p.night = GmeSetup_Get32(kRsNight) != 0;
  p.dry = !p.night && GmeSetup_Get32(kRsRain) == 0;
  // The race clock drives animated and scrolling textures and the objects' key tracks: the world
  // stands behind the pause menu.
  p.tick = static_cast<uint32_t>(gRaceTicks);
  p.clip = TakeClipVolume();
  return p;
}

float DistanceSq(const tVector3& a, const tVector3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

// The platform's vector and matrix products written out where they run per section and per
// object: the same operations in the same order, so the same bits, without the calls.
[[gnu::always_inline]] inline tVector3 MulMove(const tVector3& p, const tMatrix3& m, const tVector3& move) {
  const auto& a = m.m;
  const tVector3 r{p.x * a[0][0] + p.y * a[1][0] + p.z * a[2][0], p.x * a[0][1] + p.y * a[1][1] + p.z * a[2][1],
                   p.x * a[0][2] + p.y * a[1][2] + p.z * a[2][2]};
  return {r.x + move.x, r.y + move.y, r.z + move.z};
}

// Row r of a matrix in the low three lanes; the last row is read from one float earlier and
// shifted down, so that nothing past the matrix is read.
[[gnu::always_inline]] inline __m128 Row(const tMatrix3& m, int r) {
  if (r < 2) return _mm_loadu_ps(m.m[r]);
  return _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(_mm_loadu_ps(&m.m[1][2])), 4));
}

// x times y, a row at a time: each lane does MATRIX_mult's products and sums in its order.
tMatrix3 Product(const tMatrix3& x, const tMatrix3& y) {
  const __m128 y0 = Row(y, 0), y1 = Row(y, 1), y2 = Row(y, 2);
  __m128 out[3];
  for (int r = 0; r < 3; ++r)
    out[r] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(x.m[r][0]), y0), _mm_mul_ps(_mm_set1_ps(x.m[r][1]), y1)),
                        _mm_mul_ps(_mm_set1_ps(x.m[r][2]), y2));
  tMatrix3 m;
  _mm_storeu_ps(m.m[0], out[0]);  // its fourth lane is overwritten by the next row
  _mm_storeu_ps(m.m[1], out[1]);
  _mm_storel_pi(reinterpret_cast<__m64*>(m.m[2]), out[2]);
  _mm_store_ss(&m.m[2][2], _mm_movehl_ps(out[2], out[2]));
  return m;
}

void Append(tRenderList* list, tRenderNode* node) {
  node->next = nullptr;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
}

void EndList(tRenderList* list) {
  if (list->tail) list->tail->next = nullptr;
}

// The entries of a visible list the drawing visits: 0 to N, one per section; the sounds visit all.
int32_t DrawnEntries() { return std::min(Track_SectionCount(), kFrdMaxSections); }

// The camera's section's visible list; null without a track.
const tTrackSection* StartSection() {
  const tFrdSection* section = Track_GetSection(Camera_GetSliceGroup());
  return section ? section->record : nullptr;
}

constexpr uint32_t kProjectFlags = kTransformRotate | kTransformTranslate | kTransformProject;

// What the box round a section's or an object's vertices says of every one of them.
struct BoxAnswer {
  bool onScreen = false;    // its clip code is 0
  bool withinView = false;  // and its depth is not past the view distance
  bool outside = false;     // its clip code carries a bit that every other one carries too
};

// The box's eight corners, grown by `e`, tested one by one against the clip volume: the answer
// the quick form below gives way to when a plane passes within its slack. Four corners a pass.
[[gnu::noinline]] BoxAnswer TestCorners(const ClipVolume& volume, float e, const tVector3& low,
                                        const tVector3& high, const tMatrix3& matrix, const tVector3& translation) {
  const float x0 = low.x - e, y0 = low.y - e, z0 = low.z - e, x1 = high.x + e, y1 = high.y + e, z1 = high.z + e;
  const auto& m = matrix.m;
  const __m128 x = _mm_setr_ps(x0, x1, x0, x1), y = _mm_setr_ps(y0, y0, y1, y1);
  const __m128 ex = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(m[0][0])), _mm_mul_ps(y, _mm_set1_ps(m[1][0])));
  const __m128 ey = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(m[0][1])), _mm_mul_ps(y, _mm_set1_ps(m[1][1])));
  const __m128 ez = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(m[0][2])), _mm_mul_ps(y, _mm_set1_ps(m[1][2])));
  const __m128 zero = _mm_setzero_ps();
  __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1)), within = inside;
  for (const float z : {z0, z1}) {
    const __m128 vx = _mm_add_ps(ex, _mm_set1_ps(z * m[2][0] + translation.x));
    const __m128 vy = _mm_add_ps(ey, _mm_set1_ps(z * m[2][1] + translation.y));
    const __m128 vz = _mm_add_ps(ez, _mm_set1_ps(z * m[2][2] + translation.z));
    const __m128 px = _mm_mul_ps(vx, volume.sx), py = _mm_mul_ps(vy, volume.sy);
    __m128 ok = _mm_cmpge_ps(vz, volume.nearZ);
    ok = _mm_and_ps(ok, _mm_cmple_ps(_mm_mul_ps(_mm_sub_ps(vz, volume.nearDist), volume.depthScale), volume.farDepth));
    ok = _mm_and_ps(ok, _mm_cmpge_ps(_mm_sub_ps(px, _mm_mul_ps(volume.left, vz)), zero));
    ok = _mm_and_ps(ok, _mm_cmple_ps(_mm_sub_ps(px, _mm_mul_ps(volume.right, vz)), zero));
    ok = _mm_and_ps(ok, _mm_cmple_ps(_mm_add_ps(py, _mm_mul_ps(volume.top, vz)), zero));
    ok = _mm_and_ps(ok, _mm_cmpge_ps(_mm_add_ps(py, _mm_mul_ps(volume.bottom, vz)), zero));
    inside = _mm_and_ps(inside, ok);
    within = _mm_and_ps(within, _mm_cmple_ps(vz, volume.viewZ));
  }
  BoxAnswer answer;
  answer.onScreen = _mm_movemask_ps(inside) == 0xF;
  answer.withinView = answer.onScreen && _mm_movemask_ps(within) == 0xF;
  return answer;
}

template <int kLane>
[[gnu::always_inline]] inline __m128 Lane(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
}

// The box, grown by a margin far above the transform's rounding, is tested against the clip
// volume. That is convex, so when the grown box's eight corners lie inside every point of the box
// does, and the transform's own rounding of a vertex cannot carry it out. Alike, when the grown
// box lies wholly beyond one side of the screen drawn out by a quarter pixel (and ahead of the
// near limit), or wholly nearer than the near limit, or wholly past the far depth, every vertex's
// clip code carries that side's bit and no quad of it is drawn.
// The quick form measures each plane at the box's centre in eye space, plus or minus the box's
// reach along the plane's normal, which is the plane's extreme over the eight corners; only a
// plane within the slack of that extreme leaves the answer to the corners themselves, so the
// answer is always theirs.
[[gnu::always_inline]] inline BoxAnswer TestBox(const ClipVolume& volume, const tVector3& low, const tVector3& high,
                                                const tMatrix3& matrix, const tVector3& translation) {
  // The largest magnitude among the box's and the translation's coordinates.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 lo = _mm_setr_ps(low.x, low.y, low.z, translation.x);
  const __m128 hi = _mm_setr_ps(high.x, high.y, high.z, translation.y);
  __m128 r = _mm_max_ps(_mm_and_ps(lo, magnitude), _mm_and_ps(hi, magnitude));
  r = _mm_max_ps(r, _mm_movehl_ps(r, r));
  r = _mm_max_ss(r, _mm_shuffle_ps(r, r, 1));
  const float reach = std::max(_mm_cvtss_f32(r), std::fabs(translation.z));
  if (!volume.usable || !(reach < 1.0e30f)) return {};
  const float e = 1.0f / 64.0f + reach / 1024.0f;
  if (!volume.quick) return TestCorners(volume, e, low, high, matrix, translation);

  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 centre = _mm_mul_ps(_mm_add_ps(lo, hi), half);
  const __m128 size = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(hi, lo), half), _mm_set1_ps(e));
  const __m128 r0 = Row(matrix, 0), r1 = Row(matrix, 1), r2 = Row(matrix, 2);
  const __m128 a0 = _mm_and_ps(r0, magnitude), a1 = _mm_and_ps(r1, magnitude), a2 = _mm_and_ps(r2, magnitude);
  const __m128 sx = Lane<0>(size), sy = Lane<1>(size), sz = Lane<2>(size);
  // The centre in eye space, as the transform forms a point, and the box's reach along each eye axis.
  const __m128 eye = _mm_add_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(Lane<0>(centre), r0), _mm_mul_ps(Lane<1>(centre), r1)),
                 _mm_mul_ps(Lane<2>(centre), r2)),
      _mm_setr_ps(translation.x, translation.y, translation.z, 0.0f));
  const __m128 extent = _mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, a0), _mm_mul_ps(sy, a1)), _mm_mul_ps(sz, a2));
  // A bound on every eye-space coordinate met on the way, either way: the slack scales with it.
  __m128 most = _mm_max_ps(a0, _mm_max_ps(a1, a2));
  most = _mm_max_ps(most, _mm_movehl_ps(most, most));
  most = _mm_max_ss(most, _mm_shuffle_ps(most, most, 1));
  const float bound = 3.0f * _mm_cvtss_f32(most) * (reach + e) + reach;
  const __m128 slack = _mm_mul_ps(volume.edgeSlack, _mm_set1_ps(bound));
  const float zSlack = bound * kQuickSlack;

  // Each screen edge: its value at the centre and its reach over the box (the sum over the model
  // axes of the box's half-size times the plane's slope along that axis).
  const __m128 xy = _mm_mul_ps(volume.edgeXY, _mm_unpacklo_ps(eye, eye));
  const __m128 slope0 = _mm_mul_ps(volume.edgeXY, _mm_unpacklo_ps(r0, r0));
  const __m128 slope1 = _mm_mul_ps(volume.edgeXY, _mm_unpacklo_ps(r1, r1));
  const __m128 slope2 = _mm_mul_ps(volume.edgeXY, _mm_unpacklo_ps(r2, r2));
  const auto across = [&](__m128 edge) {
    const __m128 k0 = _mm_and_ps(_mm_add_ps(slope0, _mm_mul_ps(edge, Lane<2>(r0))), magnitude);
    const __m128 k1 = _mm_and_ps(_mm_add_ps(slope1, _mm_mul_ps(edge, Lane<2>(r1))), magnitude);
    const __m128 k2 = _mm_and_ps(_mm_add_ps(slope2, _mm_mul_ps(edge, Lane<2>(r2))), magnitude);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(k0, sx), _mm_mul_ps(k1, sy)), _mm_mul_ps(k2, sz));
  };
  const __m128 eyeZ = Lane<2>(eye);
  const __m128 mostIn = _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(volume.edgeIn, eyeZ)), across(volume.edgeIn));
  const __m128 leastOut = _mm_sub_ps(_mm_add_ps(xy, _mm_mul_ps(volume.edgeOut, eyeZ)), across(volume.edgeOut));
  const float z = _mm_cvtss_f32(eyeZ), dz = _mm_cvtss_f32(Lane<2>(extent));
  const float nearest = z - dz, farthest = z + dz;

  const bool ahead = nearest >= volume.nearIn + zSlack;
  const bool sidesIn = _mm_movemask_ps(_mm_cmple_ps(mostIn, _mm_sub_ps(_mm_setzero_ps(), slack))) == 0xF;
  BoxAnswer answer;
  if (sidesIn && ahead && farthest <= volume.farIn - zSlack) {
    answer.onScreen = true;
    if (farthest <= volume.view - zSlack) {
      answer.withinView = true;
    } else if (!(farthest >= volume.view + zSlack)) {
      return TestCorners(volume, e, low, high, matrix, translation);
    }
    return answer;
  }
  const bool off = _mm_movemask_ps(_mm_cmpgt_ps(mostIn, slack)) != 0 || nearest <= volume.nearIn - zSlack ||
                   farthest >= volume.farOff + zSlack;
  if (!off) return TestCorners(volume, e, low, high, matrix, translation);
  answer.outside = (ahead && _mm_movemask_ps(_mm_cmpge_ps(leastOut, slack)) != 0) ||
                   farthest <= volume.nearOut - zSlack || nearest >= volume.farOut + zSlack;
  return answer;
}

// Each vertex's colour (white without `colours`) and beside it its clip code (0 without `codes`),
// four vertices at a time: one 8-byte store each.
template <bool kColours, bool kCodes>
void CopyColours(tDriverVertex* v, int32_t count, const uint32_t* colours, const uint8_t* codes) {
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i c = kColours ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + i)) : _mm_set1_epi32(-1);
    __m128i k = zero;
    if constexpr (kCodes) {
      int32_t four;
      std::memcpy(&four, codes + i, sizeof four);
      k = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
    }
    const __m128i lo = _mm_unpacklo_epi32(c, k), hi = _mm_unpackhi_epi32(c, k);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&v[i].colour), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&v[i + 1].colour), _mm_unpackhi_epi64(lo, lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&v[i + 2].colour), hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&v[i + 3].colour), _mm_unpackhi_epi64(hi, hi));
  }
  for (; i < count; ++i) {
    v[i].colour = kColours ? colours[i] : 0xFFFFFFFFu;
    v[i].colour2 = kCodes ? codes[i] : 0;
  }
}

void CopyColours(tDriverVertex* v, int32_t count, const uint32_t* colours, const uint8_t* codes) {
  if (colours)
    codes ? CopyColours<true, true>(v, count, colours, codes) : CopyColours<true, false>(v, count, colours, codes);
  else
    codes ? CopyColours<false, true>(v, count, colours, codes) : CopyColours<false, false>(v, count, colours, codes);
}

// Below this many vertices clip-testing each costs less than testing the box.
constexpr int32_t kBoxTestVertices = 6;

// The transform's strides the drawing's vertices need (tVector3 in, tDriverVertex out), set for a
// pass (of drawing or marking) and put back after it.
class Strides {
 public:
  Strides()
      : in_(TRANSFORM_setinstride(sizeof(tVector3))), out_(TRANSFORM_setoutstride(sizeof(tDriverVertex))) {}
  ~Strides() {
    TRANSFORM_setinstride(in_);
    TRANSFORM_setoutstride(out_);
  }
  Strides(const Strides&) = delete;
  Strides& operator=(const Strides&) = delete;

 private:
  int32_t in_, out_;
};

// The transform's state for a drawing pass: the strides its vertices need (tVector3 in,
// tDriverVertex out) and the matrix, translation and clip-code target, which each run sets and
// leaves in place. All are put back once at the pass's end: putting a null target back after each
// run would make the transform choose its routine again at the next one. Nothing but Transform
// uses the transform while a pass draws, so the targets left between runs are never read.
class PassTransform {
 public:
  PassTransform()
      : matrix_(TRANSFORM_setmatrix(nullptr)),
        translation_(TRANSFORM_settranslation(nullptr)),
        codes_(TRANSFORM_setclipcodes(nullptr)) {}
  ~PassTransform() {
    TRANSFORM_setmatrix(matrix_);
    TRANSFORM_settranslation(translation_);
    TRANSFORM_setclipcodes(codes_);
  }
  PassTransform(const PassTransform&) = delete;
  PassTransform& operator=(const PassTransform&) = delete;

 private:
  const Strides strides_;
  const tMatrix3* matrix_;
  const tVector3* translation_;
  uint8_t* codes_;
};

// What the box round a run's `count` points says of them, when it is worth testing (the pass's
// clip volume taken, the box known and the run long enough); else nothing.
[[gnu::always_inline]] inline BoxAnswer Judge(const ClipVolume& clip, const tFrdBox& box, int32_t count,
                                              const tMatrix3& matrix, const tVector3& translation) {
  return box.bounded && count >= kBoxTestVertices ? TestBox(clip, box.low, box.high, matrix, translation)
                                                   : BoxAnswer{};
}

// Transformed copies of `count` points in the arena, with their colours and their clip codes in
// the second colour word; null when the arena is full. `told` is what their box said of them
// (`Judge`): with every point on screen no clip code is computed. Called with `PassTransform` in
// force.
tDriverVertex* Transform(int32_t count, const tVector3* points, const uint32_t* colours, const tMatrix3* matrix,
                         const tVector3* translation, const BoxAnswer& told = {}) {
  if (count <= 0) return nullptr;
  // The clip codes follow the vertices in one request. The vertices take a multiple of 32 bytes,
  // so the arena ends as two requests would leave it, full or not.
  static_assert(sizeof(tDriverVertex) % 32 == 0);
  void* block = nullptr;
  const int32_t bytes = count * static_cast<int32_t>(sizeof(tDriverVertex));
  if (!Render_GetTm(&block, bytes + count)) return nullptr;
  auto* v = static_cast<tDriverVertex*>(block);
  auto* codes = static_cast<uint8_t*>(block) + bytes;
  TRANSFORM_setmatrix(matrix);
  TRANSFORM_settranslation(translation);
  // Most of what is drawn lies wholly on screen: then every clip code is 0 without testing.
  const bool inside = told.onScreen;
  if (!inside) TRANSFORM_setclipcodes(codes);
  TRANSFORM_vertices(inside ? kProjectFlags : kProjectFlags | kTransformClipCodes, count, points, v);
  CopyColours(v, count, colours, inside ? nullptr : codes);
  return v;
}

uint8_t Code(const tDriverVertex* v) { return static_cast<uint8_t>(v->colour2); }

// Whether a vertex lies farther along the view axis than `distance`; the projection keeps the
// reciprocal of that depth in w, so no division is needed.
bool Beyond(const tDriverVertex* v, float distance) { return v->w > 0.0f && v->w * distance < 1.0f; }

// The facing test on screen; quads drawn from both sides and quads crossing the near plane pass.
// `kOnScreen`: every corner's clip code is known to be 0.
template <bool kOnScreen = false>
[[gnu::always_inline]] inline bool Faces(const tTrackPoly& p, tDriverVertex* const c[4], bool mirror) {
  if (p.flags & 0x8000) return true;
  if (!kOnScreen && ((Code(c[0]) | Code(c[1]) | Code(c[2]) | Code(c[3])) & 1)) return true;
  const bool a = (c[3]->x - c[0]->x) * (c[1]->y - c[0]->y) >= (c[1]->x - c[0]->x) * (c[3]->y - c[0]->y);
  const bool b = (c[1]->y - c[3]->y) * (c[2]->x - c[3]->x) >= (c[2]->y - c[3]->y) * (c[1]->x - c[3]->x);
  // Mirrored, the winding flips: faces unless both halves face away, i.e. !a || !b.
  return (a != mirror) || (b != mirror);
}

// Whether each of the first `kLanes` (4 or 8) indices is at most `last`: a polygon's corners or
// texture coordinates checked at once.
template <int kLanes>
bool AtMost(const uint16_t* indices, uint16_t last) {
  static_assert(kLanes == 4 || kLanes == 8);
  const __m128i v = kLanes == 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices))
                                : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(indices));
  const __m128i over = _mm_subs_epu16(v, _mm_set1_epi16(static_cast<int16_t>(last)));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) == 0xFFFF;
}

// The quad's corners among `n` vertices; false for a corner past them.
bool Corners(const tTrackPoly& p, tDriverVertex* vertices, int32_t n, tDriverVertex* c[4]) {
  if (n <= 0 || !AtMost<4>(p.vertex, static_cast<uint16_t>(std::min(n, 65536) - 1))) return false;
  for (int i = 0; i < 4; ++i) c[i] = &vertices[p.vertex[i]];
  return true;
}

// The entry a texture index draws, or null for one never filled; `count` is the table's
// (gBWorldTextureCount), which a list walk holds in a register: its node stores might alias it.
tBWorldTexture* TextureEntry(int32_t index, int32_t count = gBWorldTextureCount) {
  // One unsigned compare: an index below the first entry wraps far past the span.
  const int32_t span = std::max(count - kBWorldFirstTexture, 0);
  if (static_cast<uint32_t>(index) - kBWorldFirstTexture >= static_cast<uint32_t>(span)) return nullptr;
  return &gBWorldTextures[index];
}

// How a scrolling texture moves: section polygons by the tick's low ten bits, objects' by eight.
struct Scroll {
  uint32_t mask;
  float span;
};
constexpr Scroll kSectionScroll{0x3FF, 1024.0f};
constexpr Scroll kObjectScroll{0xFF, 256.0f};

// A cursor over arena room known to hold every node it will be asked for: it never runs dry and
// never calls out, so a walk taking nodes from it keeps its values in registers.
struct NodeCursor {
  static constexpr bool kMayRefuse = false;
  uint8_t* at = nullptr;
  tPolyNode* Next() {
    auto* q = reinterpret_cast<tPolyNode*>(at);
    at += sizeof(tPolyNode);
    return q;
  }
};

// The quad nodes of one polygon list. When the arena has room for one per polygon, they come from
// a cursor over that room, at the addresses a request each would get, and the arena's top is left
// where those requests would have left it; else each is requested (a full arena refuses and logs
// as ever). Nothing else takes from the arena while a list is walked.
class QuadNodes {
 public:
  static constexpr bool kMayRefuse = true;
  explicit QuadNodes(int32_t most) {
    static_assert(sizeof(tPolyNode) % 32 == 0, "a request each leaves no gap between nodes");
    const tRenderArena& a = gRenderArena;
    const size_t need = static_cast<size_t>(std::max(most, 0)) * sizeof(tPolyNode);
    if (a.base && a.top % 32 == 0 && a.top + need <= static_cast<size_t>(a.capacity)) cursor_.at = a.base + a.top;
  }
  ~QuadNodes() {
    if (cursor_.at) gRenderArena.top = static_cast<size_t>(cursor_.at - gRenderArena.base);
  }
  QuadNodes(const QuadNodes&) = delete;
  QuadNodes& operator=(const QuadNodes&) = delete;

  // The cursor when there is room for every node, else null. A walk may take nodes from it (and
  // must leave it where it ended) instead of from Next.
  NodeCursor* Room() { return cursor_.at ? &cursor_ : nullptr; }

  tPolyNode* Next() { return cursor_.at ? cursor_.Next() : Render_GetTm<tPolyNode>(); }
  static void Plain(tPolyNode* q) { Append(&gBWorldPlainList, &q->head); }
  static void Sorted(tPolyNode* q) { Append(&gBWorldSortedList, &q->head); }

 private:
  NodeCursor cursor_;
};

// Where the quads of one list walk go when the arena has room for all of them.
struct WalkOut {
  static constexpr bool kMayRefuse = false;
  NodeCursor nodes;
  tPolyNode* Next() { return nodes.Next(); }
  static void Plain(tPolyNode* q) { Append(&gBWorldPlainList, &q->head); }
  static void Sorted(tPolyNode* q) { Append(&gBWorldSortedList, &q->head); }
};

// Builds one quad and puts it into its list; nothing when the arena is full. Inlined into the
// polygon walks: it runs once for nearly every polygon walked.
template <class Nodes>
[[gnu::always_inline]] inline void EmitQuad(const Pass& pass, const tTrackPoly& p, const tFrdPolyUv& uv,
                                            tDriverVertex* const c[4], uint16_t renderFlags, Scroll scroll,
                                            Nodes& nodes, int32_t textureCount = gBWorldTextureCount) {
  auto* q = nodes.Next();
  if (Nodes::kMayRefuse && !q) return;
  // No link, a quad, key 0: the head in one store.
  static_assert(kNodeQuad == 0 && sizeof q->head == 16);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&q->head), _mm_setzero_si128());
  // The polygon's hints 0x1000, 0x400 and 0x4000 are the node's alpha tests and second blending.
  static_assert(kNodeAlphaTest == 0x1000 >> 6 && kNodeBlend2 == 0x4000 >> 6 && kNodeAlphaTest2 == 0x400);
  uint16_t flags = static_cast<uint16_t>(kNodeNodeUv | renderFlags | (p.flags & kNodeAlphaTest2) |
                                         ((p.flags >> 6) & (kNodeAlphaTest | kNodeBlend2)));
  int32_t index = p.texture;
  // Paired in registers: copied through the stack as one 16-byte load, the pointers stall on the
  // two 8-byte stores before it.
  const __m128i v01 = _mm_set_epi64x(reinterpret_cast<int64_t>(c[1]), reinterpret_cast<int64_t>(c[0]));
  const __m128i v23 = _mm_set_epi64x(reinterpret_cast<int64_t>(c[3]), reinterpret_cast<int64_t>(c[2]));
  static_assert(sizeof q->v == 2 * sizeof v01);
  std::memcpy(&q->v[0], &v01, sizeof v01);
  std::memcpy(&q->v[2], &v23, sizeof v23);
  static_assert(sizeof q->uv == sizeof uv.uv);
  std::memcpy(q->uv, uv.uv, sizeof q->uv);
  if (p.animFrames > 0) {
    if (p.flags & 0x2000) {
      const float shift = static_cast<float>(pass.tick & scroll.mask) / scroll.span * static_cast<float>(p.animSpeed);
      for (auto& uv : q->uv) uv[1] += shift;
      flags |= kWorldScrolling;
    } else if (p.animSpeed > 0) {  // a speed of 0 would divide by zero: the first frame stands
      index += static_cast<int32_t>((pass.tick / p.animSpeed) % p.animFrames);
    }
  }
  tBWorldTexture* entry = TextureEntry(index, textureCount);
  const uint8_t textureFlags = entry ? entry->flags : 0;
  q->texture = nullptr;
  if (entry && entry->texture.texture) q->texture = reinterpret_cast<void* const*>(&entry->texture.texture);
  const bool opaqueAlpha = (c[0]->colour & c[1]->colour & c[2]->colour & c[3]->colour) >> 24 == 0xFF;
  const bool translucent = (textureFlags & kBWorldTexTranslucent) || !opaqueAlpha;
  if (translucent || (textureFlags & kBWorldTexSorted)) {
    if (translucent) flags |= kWorldTranslucent;
    if (textureFlags & kBWorldTexUnlit) {
      for (int i = 0; i < 4; ++i) c[i]->colour = kUnlitColour;
      flags |= kWorldUnlit;
    }
    q->head.key = 150.0f * (c[0]->z + c[1]->z + c[2]->z + c[3]->z);
    q->flags = flags;
    nodes.Sorted(q);
    return;
  }
  q->flags = flags;
  nodes.Plain(q);
}

// The polygons a list draws after the detail reduction's head; the fatal report for a reduction
// beyond the list (the track loader refuses such a file, so a loaded track never has one).
int32_t FirstDrawn(const Pass& pass, const tTrackSection* record, int list) {
  if (pass.reduction == 0) return 0;
  const int32_t k = record->reduction[list][pass.reduction];
  if (k > record->polyCount[list]) {
    PLATFORM_REPORT("BWorld", 417, "Bad track data");
    return record->polyCount[list];
  }
  return std::max(k, 0);
}

// The lists a detail draws besides 7, 8, 9 (and 10 in dry daylight); list 6 (near) with no depth
// writes.
struct DetailLists {
  int first, count;
};
constexpr DetailLists kDetailLists[3] = {{0, 2}, {2, 2}, {4, 3}};
uint16_t ListFlags(int list) { return list == 6 ? kNodeNoDepthWrite : 0; }

int DetailOf(const Pass& pass, int16_t forced, float distanceSq) {
  if (pass.view->kind == 1) return 0;
  if (forced != -1) return std::clamp<int>(forced, 0, 2);
  const tBWorldDistances& d = gBWorldDistances;
  if (distanceSq > d.far * d.far) return 0;
  if (distanceSq > d.near * d.near) return 1;
  return 2;
}

int32_t DetailVertices(const tTrackSection* r, int detail) {
  const int32_t n = detail == 0 ? r->farVertices : detail == 1 ? r->middleVertices : r->nearVertices;
  return std::clamp(n, 0, r->vertexCount);
}

bool WithinView(const tTrackSection* r, const tRenderView* view) {
  const float v = gBWorldDistances.view;
  return DistanceSq(r->centre, view->position) <= v * v;
}

// The polygons from `p` to `end` (texture coordinates from `uv`). `kWhole`: every corner is
// among the transformed vertices, else a quad with a corner past `last` is left out.
// Kept apart from DrawPolys so the loop holds its few values in registers.
template <bool kOnScreen, bool kWithinView, bool kWhole, class Nodes>
[[gnu::always_inline]] inline void WalkPolys(const Pass& pass, const tTrackPoly* p, const tTrackPoly* end,
                                             const tFrdPolyUv* uv, tDriverVertex* vertices, uint16_t last,
                                             uint16_t renderFlags, Nodes& nodes) {
  const bool mirror = pass.view->mirror != 0;
  const float v = gBWorldDistances.view;
  // Nothing loads textures while the world is drawn.
  const int32_t textureCount = gBWorldTextureCount;
  for (; p != end; ++p, ++uv) {
    if (!kWhole && !AtMost<4>(p->vertex, last)) continue;
    // Never handed to a call, so the corners stay in registers (see EmitQuad).
    tDriverVertex* const c[4] = {&vertices[p->vertex[0]], &vertices[p->vertex[1]], &vertices[p->vertex[2]],
                                 &vertices[p->vertex[3]]};
    if (!kWithinView && Beyond(c[1], v)) continue;
    if (!kOnScreen && (Code(c[0]) & Code(c[1]) & Code(c[2]) & Code(c[3]))) continue;
    if (!Faces<kOnScreen>(*p, c, mirror)) continue;
    EmitQuad(pass, *p, *uv, c, renderFlags, kSectionScroll, nodes, textureCount);
  }
}

// `kOnScreen`: every vertex's clip code is 0, so no quad is rejected or passed by its codes;
// `kWithinView`: besides, no vertex lies past the view distance.
template <bool kOnScreen, bool kWithinView>
void DrawPolys(const Pass& pass, const tFrdSection* section, int list, tDriverVertex* vertices, int32_t n,
               uint16_t renderFlags) {
  if (!section || list < 0 || list >= kFrdPolyLists || !section->polys[list]) return;
  const tTrackPoly* polys = section->polys[list];
  const tFrdPolyUv* uvs = section->uv[list];
  const int32_t count = section->record->polyCount[list];
  if (n <= 0) return;
  const uint16_t last = static_cast<uint16_t>(std::min(n, 65536) - 1);
  const int32_t first = FirstDrawn(pass, section->record, list);
  if (first >= count) return;
  QuadNodes nodes(count - first);
  const tTrackPoly* from = polys + first;
  const tTrackPoly* to = polys + count;
  // The loader has checked every corner against the section's vertices: with all of them
  // transformed, none needs checking again.
  const bool whole = n == section->record->vertexCount;
  if (NodeCursor* room = nodes.Room()) {
    // Nothing in the walk calls out, so nothing needs saving across a call.
    WalkOut out{*room};
    if (whole)
      WalkPolys<kOnScreen, kWithinView, true>(pass, from, to, uvs + first, vertices, last, renderFlags, out);
    else
      WalkPolys<kOnScreen, kWithinView, false>(pass, from, to, uvs + first, vertices, last, renderFlags, out);
    *room = out.nodes;
  } else {
    WalkPolys<kOnScreen, kWithinView, false>(pass, from, to, uvs + first, vertices, last, renderFlags, nodes);
  }
}

// The polygon lists of the detail, then lists 7 to 9, and 10 in dry daylight.
template <bool kOnScreen, bool kWithinView>
void DrawSectionLists(const Pass& pass, const tFrdSection* section, int detail, tDriverVertex* vertices, int32_t n) {
  const DetailLists lists = kDetailLists[detail];
  for (int l = lists.first; l < lists.first + lists.count; ++l)
    DrawPolys<kOnScreen, kWithinView>(pass, section, l, vertices, n, ListFlags(l));
  for (int l = 7; l <= (pass.dry ? 10 : 9); ++l) DrawPolys<kOnScreen, kWithinView>(pass, section, l, vertices, n, 0);
}

void DrawCarLitPolys(const Pass& pass, int32_t s, int detail, tDriverVertex* vertices, int32_t n);
void DrawObjects(const Pass& pass, int32_t section, tFrdObject* objects, int32_t count);

void DrawSection(const Pass& pass, int32_t s, const tFrdSection* section, int16_t forced) {
  const tTrackSection* r = section->record;
  const tRenderView* view = pass.view;
  const int detail = DetailOf(pass, forced, DistanceSq(r->centre, view->position));
  const int32_t n = DetailVertices(r, detail);
  const BoxAnswer box = Judge(pass.clip, section->box, n, view->transposed, view->translation);
  // A section wholly off one side of the screen gives no quad, lit or not.
  tDriverVertex* vertices = box.outside ? nullptr
                                        : Transform(n, section->vertices, section->colours, &view->transposed,
                                                    &view->translation, box);
  if (vertices) {
    if (box.withinView)
      DrawSectionLists<true, true>(pass, section, detail, vertices, n);
    else if (box.onScreen)
      DrawSectionLists<true, false>(pass, section, detail, vertices, n);
    else
      DrawSectionLists<false, false>(pass, section, detail, vertices, n);
    if (pass.night && view->kind != 1) DrawCarLitPolys(pass, s, detail, vertices, n);
  }
  for (int l = 0; l < (pass.dry ? kFrdObjectLists : kFrdObjectLists - 1); ++l)
    DrawObjects(pass, s, section->objects[l], r->objectList[l].count);
}

void DrawWorldLists(const Pass& pass) {
  for (int list = 0; list < 2; ++list) {
    int32_t count = 0;
    tFrdObject* objects = Track_WorldList(list, &count);
    DrawObjects(pass, 0, objects, count);
  }
}

// What the outline test needs of the clip volume, taken once a marking pass. Each screen edge is
// a plane through the eye; the projection flips the codes of a point behind the eye, so a clip
// code marks the same side of that plane in front of the eye and behind it. A corner counts as on
// a side only beyond it by a pixel at its depth, far above the rounding of the projection; near
// a plane, at the eye's own depth or far out, it counts as neither and the codes decide.
struct OutlineVolume {
  bool usable = false;
  __m128 sx, sy, left, right, top, bottom;  // the edges less the projection's centre
  __m128 nearOut, nearIn;                   // depths surely nearer and surely not nearer than the near limit
  __m128 nearDist, depthScale, farDepth;    // the depth as the projection computes it, and a bound below 1
};

OutlineVolume TakeOutlineVolume() {
  const tClipViewport clip = CLIP_getviewport();
  const tTransformProjection proj = TRANSFORM_getprojection();
  OutlineVolume v;
  // The clip codes compare the screen bounds as integers, which orders them as floats only when
  // they are not negative; the margin's rounding bound holds for bounds within 2^16 of the centre.
  constexpr float kBound = 65536.0f, kTight = 1.0f - 1.0f / 1024.0f;
  const auto within = [&](float f) { return std::fabs(f) <= kBound; };  // false for NaN
  if (!(clip.left >= 0.0f) || !(clip.top >= 0.0f) || !(clip.right >= 0.0f) || !(clip.bottom >= 0.0f) ||
      !(clip.nearLimit > 0.0f) || !(clip.nearLimit < 1.0e30f))
    return v;
  const float left = clip.left - proj.cx, right = clip.right - proj.cx;
  const float top = clip.top - proj.cy, bottom = clip.bottom - proj.cy;
  if (!within(left) || !within(right) || !within(top) || !within(bottom) || !within(proj.sx) || !within(proj.sy))
    return v;
  v.usable = true;
  v.sx = _mm_set1_ps(proj.sx);
  v.sy = _mm_set1_ps(proj.sy);
  v.left = _mm_set1_ps(left);
  v.right = _mm_set1_ps(right);
  v.top = _mm_set1_ps(top);
  v.bottom = _mm_set1_ps(bottom);
  v.nearOut = _mm_set1_ps(1.0f / clip.nearLimit * kTight);
  v.nearIn = _mm_set1_ps(1.0f / clip.nearLimit / kTight);
  v.nearDist = _mm_set1_ps(proj.nearDist);
  v.depthScale = _mm_set1_ps(proj.depthScale);
  v.farDepth = _mm_set1_ps(kTight);
  return v;
}

// An outline's four corners, a lane each.
struct Corners4 {
  __m128 x, y, z;
};

Corners4 Load4(const tVector3 o[4]) {
  // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3
  const float* f = &o[0].x;
  const __m128 a = _mm_loadu_ps(f), b = _mm_loadu_ps(f + 4), c = _mm_loadu_ps(f + 8);
  const __m128 x = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
  const __m128 y0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), y1 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3));
  const __m128 y = _mm_shuffle_ps(y0, y1, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), c, _MM_SHUFFLE(3, 0, 2, 0));
  return {x, y, z};
}

// The road's inside-quad test (BWorldSm_IsInsideQuad) on the four edges at once: each edge's
// test with the same operations, so the same answer.
bool InsideOutline(const __m128 px, const __m128 pz, const Corners4& a) {
  const __m128 bx = _mm_shuffle_ps(a.x, a.x, _MM_SHUFFLE(0, 3, 2, 1));
  const __m128 bz = _mm_shuffle_ps(a.z, a.z, _MM_SHUFFLE(0, 3, 2, 1));
  const __m128 lhs = _mm_mul_ps(_mm_sub_ps(px, bx), _mm_sub_ps(a.z, bz));
  const __m128 rhs = _mm_mul_ps(_mm_sub_ps(pz, bz), _mm_sub_ps(a.x, bx));
  return _mm_movemask_ps(_mm_cmpge_ps(lhs, rhs)) == 0xF;
}

// What the outline test reads of the view, broadcast once for all the outlines of a pass.
struct OutlineView {
  __m128 m[3][3], t[3];  // the matrix and translation into eye space
  __m128 px, pz;         // the view's position
  __m128 cone;           // the cone round the view axis
};

OutlineView TakeOutlineView(const tRenderView* view, const tMatrix3& matrix, const tVector3& translation) {
  OutlineView v;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) v.m[r][c] = _mm_set1_ps(matrix.m[r][c]);
  v.t[0] = _mm_set1_ps(translation.x);
  v.t[1] = _mm_set1_ps(translation.y);
  v.t[2] = _mm_set1_ps(translation.z);
  v.px = _mm_set1_ps(view->position.x);
  v.pz = _mm_set1_ps(view->position.z);
  v.cone = _mm_set1_ps(view->kind == 0 ? std::min(view->zoom, 1.0f) : 1.0f);
  return v;
}

// The corners in eye space: MulMove's operations in its order.
Corners4 ToEye(const Corners4& o, const OutlineView& v) {
  const auto row = [&](int c) {
    const __m128 r =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(o.x, v.m[0][c]), _mm_mul_ps(o.y, v.m[1][c])), _mm_mul_ps(o.z, v.m[2][c]));
    return _mm_add_ps(r, v.t[c]);
  };
  return {row(0), row(1), row(2)};
}

enum class Certain { kNo, kOutside, kInside };

// Whether the corners' clip codes surely share a bit (outside) or surely share none (inside),
// from the corners in eye space alone.
Certain OutlineCodes(const OutlineVolume& v, const Corners4& e) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 az = _mm_and_ps(e.z, magnitude);
  // Corners whose projection stays finite and whose rounding the margin covers.
  __m128 big = _mm_max_ps(_mm_and_ps(e.x, magnitude), _mm_and_ps(e.y, magnitude));
  big = _mm_max_ps(big, az);
  const __m128 usable = _mm_and_ps(_mm_cmpge_ps(az, _mm_set1_ps(1.0e-6f)), _mm_cmple_ps(big, _mm_set1_ps(1.0e15f)));
  const __m128 px = _mm_mul_ps(e.x, v.sx), py = _mm_mul_ps(e.y, v.sy);
  // Positive on the side each edge's code marks, for a corner in front of the eye or behind it.
  const __m128 side[4] = {_mm_sub_ps(_mm_mul_ps(v.left, e.z), px), _mm_sub_ps(px, _mm_mul_ps(v.right, e.z)),
                          _mm_add_ps(_mm_mul_ps(v.top, e.z), py),
                          _mm_sub_ps(_mm_setzero_ps(), _mm_add_ps(py, _mm_mul_ps(v.bottom, e.z)))};
  const __m128 negAz = _mm_sub_ps(_mm_setzero_ps(), az);
  // Nearer than the near limit: behind the eye always (not at it: w is then a set value).
  const __m128 nearer = _mm_and_ps(_mm_cmplt_ps(e.z, v.nearOut), _mm_cmpneq_ps(e.z, _mm_setzero_ps()));
  int outside = _mm_movemask_ps(nearer) == 0xF;
  int inside = _mm_movemask_ps(_mm_cmpgt_ps(e.z, v.nearIn)) != 0;
  // The depth as the projection computes it: below 1 has no far code, behind the eye included.
  inside &= _mm_movemask_ps(_mm_cmple_ps(_mm_mul_ps(_mm_sub_ps(e.z, v.nearDist), v.depthScale), v.farDepth)) != 0;
  for (const __m128 d : side) {
    outside |= _mm_movemask_ps(_mm_and_ps(usable, _mm_cmpgt_ps(d, az))) == 0xF;
    inside &= _mm_movemask_ps(_mm_and_ps(usable, _mm_cmplt_ps(d, negAz))) != 0;
  }
  return outside ? Certain::kOutside : inside ? Certain::kInside : Certain::kNo;
}

// The outline test with the transform's clip codes going to `codes` and `Strides` in force, so
// that a marking pass sets them once for all its sections. With `volume`, only whether the codes
// share a bit counts, and the answer is taken without them where it is certain.
uint32_t OutlineOutside(const OutlineView& view, const tVector3 outline[4], const uint8_t* codes,
                        const OutlineVolume* volume = nullptr) {
  const Corners4 o = Load4(outline);
  if (InsideOutline(view.px, view.pz, o)) return 0;
  const Corners4 e = ToEye(o, view);
  // A corner within the cone round the view axis: visible.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), cone = view.cone;
  const __m128 inCone = _mm_or_ps(_mm_cmpgt_ps(e.z, _mm_mul_ps(_mm_and_ps(e.x, magnitude), cone)),
                                  _mm_cmpgt_ps(e.z, _mm_mul_ps(_mm_and_ps(e.y, magnitude), cone)));
  if (_mm_movemask_ps(inCone)) return 0;
  if (volume && volume->usable) {
    const Certain certain = OutlineCodes(*volume, e);
    if (certain != Certain::kNo) return certain == Certain::kOutside ? 1 : 0;
  }
  alignas(16) float x[4], y[4], z[4];
  _mm_store_ps(x, e.x);
  _mm_store_ps(y, e.y);
  _mm_store_ps(z, e.z);
  const tVector3 eye[4] = {{x[0], y[0], z[0]}, {x[1], y[1], z[1]}, {x[2], y[2], z[2]}, {x[3], y[3], z[3]}};
  tDriverVertex projected[4];
  TRANSFORM_vertices(kTransformProject | kTransformClipCodes, 4, eye, projected);
  return codes[0] & codes[1] & codes[2] & codes[3];
}

// Calls `visit(entry, section)` for each entry 0..N of the camera section's visible list that
// names a section whose centre lies within the view distance; with `only`, just the sections
// flagged there (looked at first: the section records lie far apart in memory).
template <class Visit>
void ForEachListed(const tRenderView* view, Visit visit, const uint8_t* only = nullptr) {
  const tTrackSection* start = StartSection();
  if (!start) return;
  const int32_t entries = DrawnEntries();
  for (int32_t i = 0; i < entries; ++i) {
    const auto& entry = start->visible[i];
    if (only && (entry.section < 0 || entry.section >= kFrdMaxSections || !only[entry.section])) continue;
    const tFrdSection* section = entry.section < 0 ? nullptr : Track_GetSection(entry.section);
    if (section && WithinView(section->record, view)) visit(entry, section);
  }
}

// The entries a culled marking pass flagged, in the list's order, with their sections: what the
// drawing that follows it with the same view would find again by walking the list.
struct Marked {
  using Entry = std::remove_cvref_t<decltype(tTrackSection::visible[0])>;
  int32_t count = 0;
  struct {
    const Entry* entry;
    const tFrdSection* section;
  } at[kFrdMaxSections];
};

// A row of flags cleared by 16-byte stores, the last overlapping: a string store takes longer to
// start than these take to run. Written out, so that the compiler keeps them as stores.
template <size_t... kAt>
void ClearRow(uint8_t* row, std::index_sequence<kAt...>) {
  const __m128i zero = _mm_setzero_si128();
  (_mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16 * kAt), zero), ...);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(row + kFrdMaxSections - 16), zero);
}

void ClearRow(uint8_t (&row)[kFrdMaxSections]) {
  static_assert(kFrdMaxSections >= 16);
  ClearRow(row, std::make_index_sequence<kFrdMaxSections / 16>());
}

// Marking, with or without the outline test; `culled` keeps the in-range row apart from the
// visible one. `marked`, when given, gets the entries flagged.
void Mark(const tRenderView* view, bool culled, Marked* marked = nullptr) {
  const int row = RowOf(view);
  ClearRow(gVisible[row]);
  if (view->kind == 0) ClearRow(gInRange);
  uint8_t codes[4] = {};
  uint8_t* oldCodes = TRANSFORM_setclipcodes(codes);
  const Strides strides;
  OutlineVolume volume;  // not usable: taken only for the outline test
  OutlineView eye;
  if (culled) {
    volume = TakeOutlineVolume();
    eye = TakeOutlineView(view, view->transposed, view->translation);
  }
  if (marked) marked->count = 0;
  ForEachListed(view, [&](const auto& entry, const tFrdSection* section) {
    if (view->kind == 0) gInRange[entry.section] = 1;
    if (!culled || !OutlineOutside(eye, section->record->outline, codes, &volume)) {
      gVisible[row][entry.section] = 1;
      if (marked && entry.section < kFrdMaxSections && marked->count < kFrdMaxSections)
        marked->at[marked->count++] = {&entry, section};
    }
  });
  TRANSFORM_setclipcodes(oldCodes);
}

void DrawMarked(const Pass& pass, bool culled, const Marked::Entry& entry, const tFrdSection* section) {
  DrawSection(pass, entry.section, section, entry.detail);
  if (culled && section->record->lightCount > 0) LightFx_DrawObjectLights(pass.view, entry.section);
}

// The sections of the view's visible list, or with `marked` just those its marking pass flagged.
void DrawVisible(const tRenderView* view, bool culled, const Marked* marked = nullptr) {
  const Pass pass = Begin(view);
  const PassTransform state;
  if (marked) {
    for (int32_t k = 0; k < marked->count; ++k) {
      // The records lie far apart: the next one's counts are fetched while this section draws.
      if (k + 1 < marked->count) {
        const tTrackSection* next = marked->at[k + 1].section->record;
        _mm_prefetch(reinterpret_cast<const char*>(&next->polyCount[0]), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(&next->objectList[0]), _MM_HINT_T0);
      }
      DrawMarked(pass, culled, *marked->at[k].entry, marked->at[k].section);
    }
  } else {
    ForEachListed(
        view, [&](const auto& entry, const tFrdSection* section) { DrawMarked(pass, culled, entry, section); },
        culled ? gVisible[pass.row] : nullptr);
  }
  DrawWorldLists(pass);
}

// ---- Objects ----

struct Placement {
  tMatrix3 rotation;
  tVector3 position;
};

const tMatrix3 kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

float DistanceSq3(const tVector3& a, const tVector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// A fallen or falling track object shown by a kind-4 object: false when it is not drawn.
bool PlaceTrackObject(int32_t section, const tFrdObject& o, Placement* at) {
  const tFrdSection* s = Track_GetSection(section);
  const uint32_t index = o.record->value2;
  if (!s || index >= static_cast<uint32_t>(s->record->trackObjectCount)) return false;
  tTrackObjectState& state = gTrackObjectStates[s->trackObjects[index].state];
  if (state.state == kTrackObjectGone) return false;
  at->position = o.record->reference;
  at->rotation = kIdentity;
  if (state.state == kTrackObjectStanding) return true;
  tVector3 moved;
  tMatrix3 sampled;
  if (Anim_SampleSlot(state.state, &moved, &sampled) <= 0) {
    Anim_StopSlot(state.state);
    state.state = kTrackObjectGone;
    return false;
  }
  state.third = static_cast<uint8_t>(o.record->value);
  int32_t key = 0, intervals = 0;
  Anim_SlotKey(state.state, &key, &intervals);
  const float t = intervals > 0 ? static_cast<float>(key) / static_cast<float>(intervals) : 0.0f;
  const float a = static_cast<float>(state.heading) * 256.0f / 65536.0f;
  const float b = static_cast<float>(static_cast<int8_t>(state.third)) * 256.0f / 65536.0f;
  tMatrix3 before, after;
  MATRIX_roty(&before, -(b * t + a * (1.0f - t)));
  MATRIX_roty(&after, a);
  MATRIX_mult(&before, &sampled, &at->rotation);
  MATRIX_mult(&at->rotation, &after, &at->rotation);
  VEC3_add(&at->position, &moved, &at->position);
  return true;
}

void DrawEffectLights(const Pass& pass, const tAnimTrack* track, const Placement& at) {
  if (track && Anim_EffectMap(track) != 0)
    TrackFx_DrawObjectLights(pass.view, &at.position, &at.rotation, Anim_EffectMap(track), track);
}

// Where the object stands this frame; false when it is not drawn.
bool Place(const Pass& pass, int32_t section, tFrdObject& o, Placement* at) {
  const tWorldObject* r = o.record;
  const tRenderView* view = pass.view;
  const uint16_t mode = r->drawMode & 0x7FFF;
  at->rotation = kIdentity;
  at->position = r->reference;
  switch (o.kind) {
    case kWorldStatic:
      MATRIX_roty(&at->rotation, MATH_atan2(r->reference.x - view->position.x, r->reference.z - view->position.z));
      return true;
    case kWorldKeyTrack: {
      const auto* track = reinterpret_cast<const tAnimTrack*>(o.data);
      if (!track || !Anim_SampleTrack(track, 0, static_cast<int32_t>(pass.tick), &at->position, &at->rotation))
        return false;
      DrawEffectLights(pass, track, *at);
      return true;
    }
    case kWorldTrackObject: return PlaceTrackObject(section, o, at);
    case kWorldAnimated: {
      const tWorldAnimObject* a = o.anim;
      if (!a || mode == 0) return false;
      if (mode == 2 ? DistanceSq3(view->position, a->position) > static_cast<float>(r->drawDistance)
                    : !BWorld_IsSectionVisible(pass.row, a->section))
        return false;
      at->position = a->position;
      at->rotation = a->orientation;
      DrawEffectLights(pass, a->track, *at);
      return true;
    }
    // A knock-over object is drawn with its body's pose; its vertices are relative to its centre.
    case kWorldKnockOver:
      if (!o.boom) return BWorld_IsSectionVisible(pass.row, section) != 0;
      at->position = o.boom->body.position;
      at->rotation = o.boom->body.orientation;
      return BWorld_IsSectionVisible(pass.row, o.boom->body.roadPos.section) != 0;
    default:
      if (mode == 4) return true;
      return mode == 2 && DistanceSq3(view->position, r->reference) <= static_cast<float>(r->drawDistance);
  }
}

// `kOnScreen`: every vertex's clip code is 0.
template <bool kOnScreen>
void DrawObjectPolys(const Pass& pass, const tFrdObject& o, tDriverVertex* vertices) {
  const bool mirror = pass.view->mirror != 0;
  QuadNodes nodes(o.record->polyCount);
  // Every corner names one of the object's vertices (the loader checked them), all transformed.
  for (int32_t i = 0; i < o.record->polyCount; ++i) {
    const tTrackPoly& p = o.polys[i];
    tDriverVertex* c[4] = {&vertices[p.vertex[0]], &vertices[p.vertex[1]], &vertices[p.vertex[2]],
                           &vertices[p.vertex[3]]};
    if (!kOnScreen && (Code(c[0]) & Code(c[1]) & Code(c[2]) & Code(c[3]))) continue;
    if (!Faces<kOnScreen>(p, c, mirror)) continue;
    EmitQuad(pass, p, o.uv[i], c, 0, kObjectScroll, nodes);
  }
}

void DrawObject(const Pass& pass, int32_t section, tFrdObject& o) {
  Placement at;
  if (!o.vertices || o.record->vertexCount <= 0 || !Place(pass, section, o, &at)) return;
  const tRenderView* view = pass.view;
  const tMatrix3 matrix = Product(at.rotation, view->transposed);
  const tVector3 translation = MulMove(at.position, view->transposed, view->translation);
  const int32_t n = o.record->vertexCount;
  const BoxAnswer box = Judge(pass.clip, o.box, n, matrix, translation);
  // Wholly off one side of the screen it gives no quad; placing it had all its effects already.
  if (box.outside) return;
  tDriverVertex* vertices = Transform(n, o.vertices, o.colours, &matrix, &translation, box);
  if (!vertices) return;
  if (pass.night && view->kind != 1) {
    const int32_t lit = std::min(n, kObjectLightVertices);
    void* block = nullptr;
    if (Render_GetTm(&block, lit * static_cast<int32_t>(sizeof(tVector3)))) {
      auto* world = static_cast<tVector3*>(block);
      for (int32_t i = 0; i < lit; ++i) {
        VEC3_mulmatrix(&o.vertices[i], &at.rotation, &world[i]);
        VEC3_add(&world[i], &at.position, &world[i]);
      }
      BWorld_LightObjectVertices(view, section, lit, world, vertices);
    }
  }
  if (box.onScreen)
    DrawObjectPolys<true>(pass, o, vertices);
  else
    DrawObjectPolys<false>(pass, o, vertices);
}

void DrawObjects(const Pass& pass, int32_t section, tFrdObject* objects, int32_t count) {
  if (!objects) return;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t detailClass = (objects[i].record->kindWord >> 4) & 15;
    if (detailClass != 0 && detailClass <= pass.reduction) continue;
    DrawObject(pass, section, objects[i]);
  }
}

// ---- Car lights ----

// A car on the section, within two sections round the track or on one of its neighbours.
bool NearSection(int32_t carSection, int32_t section) {
  const int32_t count = Track_SectionCount();
  if (count <= 0 || carSection < 0) return false;
  const int32_t d = ((carSection - section) % count + count) % count;
  if (d <= 2 || count - d <= 2) return true;
  const tFrdSection* s = Track_GetSection(section);
  for (int32_t neighbour : s->record->neighbour)
    if (neighbour == carSection) return true;
  return false;
}

// Calls `lit(projector, intensity)` for each light that reaches the section.
template <class Lit>
void ForEachLight(int32_t section, Lit lit) {
  const tFrdSection* s = Track_GetSection(section);
  if (!s) return;
  const int32_t cars = gRaceCars.count;
  int32_t done = 0;
  for (int32_t i = 0; i < cars; ++i) {
    const Cars_tCar* car = gRaceCars.cars[i];
    if (!car || !car->present || !car->headlightView.lightSet || !car->headlightView.beam) continue;
    if (!NearSection(car->roadSlice >> 3, section)) continue;
    if (DistanceSq(car->body.position, s->record->centre) > kCarLightReach * kCarLightReach) continue;
    lit(car->headlightView.beam, 1.0f - static_cast<float>(done) / static_cast<float>(cars) * 0.75f);
    ++done;
  }
  for (int32_t i = 0; i < gLightSources.count && i < kLightSourcesMax; ++i) {
    const tLightSource* source = gLightSources.sources[i];
    if (source && source->on && source->switchedOn) lit(&source->projector, 1.0f);
  }
}

bool PoolsOn(const tRenderView* view) { return gGameOptions.graphics.projtex != 0 && view->kind != 1; }

// A light pool over the quad: copies of its corners carrying the light's coordinates and colours.
void EmitPool(const tLightProjector* projector, tDriverVertex* const c[4], const tBWLightVertex* const l[4]) {
  void* block = nullptr;
  if (!Render_GetTm(&block, 4 * static_cast<int32_t>(sizeof(tDriverVertex)))) return;
  auto* q = Render_GetTm<tPolyNode>();
  if (!q) return;
  std::memset(q, 0, sizeof *q);
  auto* corners = static_cast<tDriverVertex*>(block);
  for (int i = 0; i < 4; ++i) {
    corners[i] = *c[i];
    corners[i].colour = l[i]->frontColour;
    corners[i].u = l[i]->u;
    corners[i].v = l[i]->v;
    q->v[i] = &corners[i];
  }
  q->head.type = kNodeQuad;
  q->flags = kLightPool;
  if (projector->texture) q->texture = reinterpret_cast<void* const*>(&projector->texture);
  Append(&gBWorldPlainList, &q->head);
}

void DrawLitPolyList(const Pass& pass, const tLightProjector* projector, const tFrdSection* section, int list,
                     tDriverVertex* vertices, const tBWLightVertex* light, int32_t n) {
  const tTrackPoly* polys = section->polys[list];
  if (!polys) return;
  const float v = gBWorldDistances.view;
  const bool pools = PoolsOn(pass.view);
  for (int32_t i = FirstDrawn(pass, section->record, list); i < section->record->polyCount[list]; ++i) {
    const tTrackPoly& p = polys[i];
    tDriverVertex* c[4];
    if (!Corners(p, vertices, n, c)) continue;
    const tBWLightVertex* l[4] = {&light[p.vertex[0]], &light[p.vertex[1]], &light[p.vertex[2]], &light[p.vertex[3]]};
    if (Beyond(c[1], v) || (Code(c[0]) & Code(c[1]) & Code(c[2]) & Code(c[3]))) continue;
    if ((l[0]->front & l[1]->front & l[2]->front & l[3]->front) ||
        ((l[0]->front | l[1]->front | l[2]->front | l[3]->front) & kLightBeyond))
      continue;
    if (!Faces(p, c, pass.view->mirror != 0)) continue;
    const tBWorldTexture* entry = TextureEntry(p.texture);
    if ((entry && (entry->flags & kBWorldTexSorted)) || !pools) {
      for (int k = 0; k < 4; ++k)
        if (l[k]->front == 0) c[k]->colour = BWLight_Brighten(c[k]->colour, l[k]->frontColour);
    } else {
      EmitPool(projector, c, l);
    }
  }
}

tBWLightVertex* ProjectSection(const tFrdSection* section, int32_t n, const tDriverVertex* screen,
                               const tLightProjector* projector) {
  void* block = nullptr;
  if (!Render_GetTm(&block, n * static_cast<int32_t>(sizeof(tBWLightVertex)))) return nullptr;
  auto* light = static_cast<tBWLightVertex*>(block);
  BWLight_ProjectVertices(projector, n, section->vertices, light, screen);
  return light;
}

void DrawCarLitPolys(const Pass& pass, int32_t s, int detail, tDriverVertex* vertices, int32_t n) {
  const tFrdSection* section = Track_GetSection(s);
  if (!section || n <= 0) return;
  const DetailLists lists = kDetailLists[detail];
  ForEachLight(s, [&](const tLightProjector* projector, float intensity) {
    BWLight_SetLight(projector, intensity);
    const tBWLightVertex* light = ProjectSection(section, n, vertices, projector);
    if (!light) return;
    for (int l = lists.first; l < lists.first + 2; ++l) DrawLitPolyList(pass, projector, section, l, vertices, light, n);
    for (int l = 7; l <= 9; ++l) DrawLitPolyList(pass, projector, section, l, vertices, light, n);
    if (detail == 2) DrawLitPolyList(pass, projector, section, 6, vertices, light, n);
  });
}

}  // namespace

// ---- Visibility ----

void BWorld_MarkVisibleSections(const tRenderView* view) { Mark(view, false); }

int BWorld_IsSectionVisible(int view, int section) {
  if (section < 0 || section >= kFrdMaxSections || view < 0 || view >= kBWorldViews) return 0;
  return gVisible[view][section];
}

int BWorld_IsSectionInRange(int section) {
  return section >= 0 && section < kFrdMaxSections ? gInRange[section] : 0;
}

uint32_t BWorld_IsOutlineOutsideView(const tRenderView* view, const tVector3 outline[4], const tMatrix3* matrix,
                                     const tVector3* translation) {
  uint8_t codes[4] = {};
  uint8_t* oldCodes = TRANSFORM_setclipcodes(codes);
  const Strides strides;
  const uint32_t outside = OutlineOutside(TakeOutlineView(view, *matrix, *translation), outline, codes);
  TRANSFORM_setclipcodes(oldCodes);
  return outside;
}

// ---- Drawing ----

void BWorld_DrawSections(const tRenderView* view) {
  Mark(view, false);
  BWorld_ResetRenderLists();
  BWorld_DrawVisibleSections(view);
  BWorld_EndOpaqueList();
}

void BWorld_DrawSectionsCulled(const tRenderView* view) {
  // The drawing takes the marked entries as they stand instead of walking the list again.
  Marked marked;
  Mark(view, true, &marked);
  BWorld_ResetRenderLists();
  DrawVisible(view, true, &marked);
  BWorld_EndOpaqueList();
  // The game's views are drawn this way once a frame: the main one places the sections' sounds.
  BWorld_PlaySectionSounds(view);
}

void BWorld_DrawSectionLights(const tRenderView* view) {
  Mark(view, false);
  BWorld_ResetRenderLists();
  ForEachListed(view, [&](const auto& entry, const tFrdSection* section) {
    if (section->record->lightCount > 0) LightFx_DrawSectionLights(view, entry.section);
  });
  BWorld_EndOpaqueList();
}

void BWorld_DrawVisibleSections(const tRenderView* view) { DrawVisible(view, false); }

void BWorld_DrawVisibleSectionsCulled(const tRenderView* view) { DrawVisible(view, true); }

void BWorld_DrawPolyList(const tRenderView* view, int32_t s, int list, tDriverVertex* vertices, int32_t n,
                         uint16_t renderFlags) {
  DrawPolys<false, false>(Begin(view), Track_GetSection(s), list, vertices, n, renderFlags);
}

void BWorld_DrawObjectList(const tRenderView* view, int32_t section, tFrdObject* objects, int32_t count) {
  const PassTransform state;
  DrawObjects(Begin(view), section, objects, count);
}

void BWorld_DrawCarLitPolys(const tRenderView* view, int32_t s, int detail, tDriverVertex* vertices, int32_t n) {
  DrawCarLitPolys(Begin(view), s, detail, vertices, n);
}

void BWorld_LightObjectVertices(const tRenderView*, int32_t section, int32_t count, const tVector3* world,
                                tDriverVertex* vertices) {
  count = std::min(count, kObjectLightVertices);
  void* block = nullptr;
  if (count <= 0 || !Render_GetTm(&block, count * static_cast<int32_t>(sizeof(tBWLightVertex)))) return;
  auto* light = static_cast<tBWLightVertex*>(block);
  ForEachLight(section, [&](const tLightProjector* projector, float intensity) {
    BWLight_SetLight(projector, intensity);
    BWLight_ProjectVertices(projector, count, world, light, vertices);
    for (int32_t i = 0; i < count; ++i)
      if (light[i].front == 0) vertices[i].colour = BWLight_Brighten(vertices[i].colour, light[i].frontColour);
  });
}

void BWorld_ResetOpaqueList() { gBWorldPlainList = {}; }
void BWorld_ResetTranslucentList() { gBWorldSortedList = {}; }
void BWorld_ResetThirdList() { gBWorldFarList = {}; }
void BWorld_ResetRenderLists() {
  BWorld_ResetOpaqueList();
  BWorld_ResetTranslucentList();
  BWorld_ResetThirdList();
}
void BWorld_EndOpaqueList() { EndList(&gBWorldPlainList); }
void BWorld_EndTranslucentList() { EndList(&gBWorldSortedList); }
void BWorld_EndThirdList() { EndList(&gBWorldFarList); }
void BWorld_EndRenderLists() {
  BWorld_EndOpaqueList();
  BWorld_EndTranslucentList();
  BWorld_EndThirdList();
}

// ---- Sounds ----

void BWorld_PlaySectionSounds(const tRenderView* listener) {
  if (listener->kind != 0 || listener->index != 0) return;
  const tFrdSection* start = Track_GetSection(Camera_GetSliceGroup());
  if (!start) return;
  const bool mirrored = GmeSetup_IsMirrored() == 1;
  bool loopPlayed = false;
  // The entries of its visible list that name a section with sources, in the list's order.
  for (int32_t k = 0; k < start->soundSectionCount; ++k) {
    const tFrdSection* section = Track_GetSection(start->soundSections[k]);
    if (!section) continue;
    for (int32_t i = 0; i < section->record->soundCount; ++i) {
      const tTrackSound& source = section->sounds[i];
      const tVector3 at{static_cast<float>(source.position[0]) / 65536.0f,
                        static_cast<float>(source.position[1]) / 65536.0f,
                        static_cast<float>(source.position[2]) / 65536.0f};
      int32_t across = 0, ahead = 0;
      const int32_t distance = AudioClc_SourceGeometry(&at, &across, &ahead);
      const int64_t d = distance >> 12;
      const int64_t q = (d * d) >> 10;
      const int volume = q == 0 ? 127 : static_cast<int>(std::min<int64_t>(127, 65536 / q));
      int side = 64 + across / 1024;
      if (mirrored) side = 127 - side;
      if (ahead <= 0) side = 255 - side;
      int direction = side * 256 - 16382;
      if (direction < 0) direction += 65536;
      if (source.kind == 1) {
        if (((gDrawFrameCount >> 3) & 7) != gSoundDraw) continue;
        AudioCmn_PlaySoundScaled(68, source.soundId, 64, 65536, volume, direction);
        gSoundDraw = static_cast<int32_t>(MATH_rand() & 7);
      } else if (!loopPlayed) {
        AudioCmn_PlaySoundScaled(8, source.soundId, 64, 65536, volume, direction);
        loopPlayed = true;
      }
    }
  }
  if (!loopPlayed) AudioCmn_StopChannel(8);
}
