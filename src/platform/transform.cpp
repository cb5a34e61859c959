/*
 * Runs batches of vertices through any mix of rotation, translation and projection, then
 * optionally writes clip codes and repeated copies of the results. The setters leave borrowed
 * pointers, strides and projection constants in one shared state. TRANSFORM_vertices reduces the
 * requested flags to what that state can serve, picks a main routine and a post pass, and keeps
 * the choice until the flags change or a setting is cleared. The routines read the state as they
 * run, so the pointers must stay valid until replaced, and calls from different threads must not
 * overlap. The helpers near the end swap in their own settings, run a batch and put the old ones
 * back.
 */
#include "platform/transform.h"

#include <cstring>

#include "platform/clip.h"

#if defined(__x86_64__) || defined(__i386__)
// Left undefined on other processors, where the #if tests below read it as 0 and only the portable
// form is built.
#define CALDREVO_TRANSFORM_SSE 1
#include <xmmintrin.h>
#endif

namespace {

using MainRoutine = void (*)(int32_t count, const unsigned char* src, unsigned char* dst);
using PostPass = void (*)(int32_t count, unsigned char* dst);

constexpr int32_t kDefaultInStride = 12;
constexpr int32_t kDefaultOutStride = 32;

// Null means the setting is absent, and the step that needs it is dropped. The projection numbers
// start at zero, so TRANSFORM_setprojection has to run before any projecting call gives useful
// results.
struct TransformState {
  const tVector3* translation = nullptr;
  const tMatrix3* matrix = nullptr;
  // One byte per vertex, at the vertex's own slot, so an indexed call needs room up to its highest
  // index.
  uint8_t* clipCodes = nullptr;
  int32_t inStride = kDefaultInStride;
  int32_t outStride = kDefaultOutStride;
  // Copies wanted for each vertex by the duplicate pass.
  const int32_t* counts = nullptr;
  void* copyDest = nullptr;
  uint8_t* clipCopyDest = nullptr;
  const uint32_t* indices = nullptr;
  tVector3* eye = nullptr;
  float sx = 0, sy = 0, cx = 0, cy = 0, nearDist = 0, depthScale = 0;
  // The flags after reduction, not as requested. perProcessorRoutine also reads the force bit from
  // here.
  uint32_t lastFlags = 0xFFFFFFFFu;
  MainRoutine main = nullptr;
  PostPass post = nullptr;
};

TransformState st;
const tVector3 kZero = {0.0f, 0.0f, 0.0f};

// Copying bytes sets no alignment demand on the source and takes just the leading three floats of
// a longer vertex.
inline tVector3 loadPoint(const unsigned char* p) {
  tVector3 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Writes 12 or 16 bytes, so whatever else an output vertex holds beyond that survives.
inline void store(unsigned char* p, const float* f, int n) { std::memcpy(p, f, sizeof(float) * n); }

// Where vertex n of the call reads and writes: in order, or through the index list.
template <bool Indexed>
inline uint32_t slotOf(int32_t n) {
  if constexpr (Indexed)
    return st.indices[n];
  else
    return static_cast<uint32_t>(n);
}

// --- Plain routines: any step combination, w guarded at z = 0. ---
template <bool Indexed, bool Rot, bool Trans, bool Proj, bool Eye>
void plainRoutine(int32_t count, const unsigned char* src, unsigned char* dst) {
  // The matrix is read only when Rot is set, since the pointer may be null otherwise.
  const tMatrix3 m = Rot ? *st.matrix : tMatrix3{};
  const tVector3 t = Trans ? *st.translation : kZero;
  const size_t is = static_cast<size_t>(st.inStride), os = static_cast<size_t>(st.outStride);
  for (int32_t n = 0; n < count; ++n) {
    const uint32_t i = slotOf<Indexed>(n);
    // The point is loaded whole before its output is written, so src may equal dst when both
    // strides match. An index listed twice would then transform its vertex twice.
    tVector3 p = loadPoint(src + i * is);
    if constexpr (Rot) {
      p = {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0], p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
           p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]};
    }
    if constexpr (Trans) p = {p.x + t.x, p.y + t.y, p.z + t.z};
    unsigned char* out = dst + i * os;
    if constexpr (Proj) {
      // A point at z = 0 gets w = 10000 instead of a division by zero.
      const float w = p.z == 0.0f ? 10000.0f : 1.0f / p.z;
      const float o[4] = {st.cx + p.x * st.sx * w, st.cy - p.y * st.sy * w, (p.z - st.nearDist) * st.depthScale, w};
      store(out, o, 4);
      // Holds the point after rotation and translation but before projection, tightly packed
      // whatever the output stride is.
      if constexpr (Eye) st.eye[Indexed ? i : static_cast<uint32_t>(n)] = p;
    } else {
      const float o[3] = {p.x, p.y, p.z};
      store(out, o, 3);
    }
  }
}

// --- Per-processor routines: rotation always, translation by a zero vector when absent. ---
// The portable form. w = 1/z without a guard, as every matrix form does.
template <bool Indexed, bool Proj>
void portableRoutine(int32_t count, const unsigned char* src, unsigned char* dst, const tVector3& t) {
  const tMatrix3 m = *st.matrix;
  const size_t is = static_cast<size_t>(st.inStride), os = static_cast<size_t>(st.outStride);
  const float sx = st.sx, sy = st.sy, cx = st.cx, cy = st.cy, nearDist = st.nearDist, ds = st.depthScale;
  for (int32_t n = 0; n < count; ++n) {
    const uint32_t i = slotOf<Indexed>(n);
    const tVector3 p = loadPoint(src + i * is);
    const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + t.x;
    const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + t.y;
    const float z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + t.z;
    unsigned char* out = dst + i * os;
    if constexpr (Proj) {
      const float w = 1.0f / z;
      const float o[4] = {cx + x * sx * w, cy - y * sy * w, (z - nearDist) * ds, w};
      store(out, o, 4);
    } else {
      const float o[3] = {x, y, z};
      store(out, o, 3);
    }
  }
}

#if CALDREVO_TRANSFORM_SSE
// The SSE form: matrix rows, translation and projection constants held in registers. Each lane
// is computed with the same operations in the same order as the portable form (the y scale
// negated, which is exact), so both give identical bits.
template <bool Indexed, bool Proj>
void sseRoutine(int32_t count, const unsigned char* src, unsigned char* dst, const tVector3& t) {
  // No guard for z = 0 here either: the division gives an infinite w, as in the portable form.
  const tMatrix3& m = *st.matrix;
  const __m128 r0 = _mm_setr_ps(m.m[0][0], m.m[0][1], m.m[0][2], 0.0f);
  const __m128 r1 = _mm_setr_ps(m.m[1][0], m.m[1][1], m.m[1][2], 0.0f);
  const __m128 r2 = _mm_setr_ps(m.m[2][0], m.m[2][1], m.m[2][2], 0.0f);
  const __m128 tr = _mm_setr_ps(t.x, t.y, t.z, 0.0f);
  const __m128 nearV = _mm_setr_ps(0.0f, 0.0f, st.nearDist, 0.0f);
  const __m128 scale = _mm_setr_ps(st.sx, -st.sy, st.depthScale, 0.0f);
  const __m128 centre = _mm_setr_ps(st.cx, st.cy, -0.0f, 0.0f);  // -0 leaves every depth unchanged
  const __m128 one = _mm_set_ss(1.0f);
  const size_t is = static_cast<size_t>(st.inStride), os = static_cast<size_t>(st.outStride);
  for (int32_t n = 0; n < count; ++n) {
    const uint32_t i = slotOf<Indexed>(n);
    const float* p = reinterpret_cast<const float*>(src + i * is);
    // Fetches eight vertices ahead. With an index list the next address doesn't follow from the
    // stride, so it is left out. Running past the end of the array does no harm, as a prefetch
    // can't fault.
    if constexpr (!Indexed) _mm_prefetch(reinterpret_cast<const char*>(p) + 8 * is, _MM_HINT_T0);
    __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), r0), _mm_mul_ps(_mm_set1_ps(p[1]), r1));
    v = _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(p[2]), r2)), tr);
    float* out = reinterpret_cast<float*>(dst + i * os);
    if constexpr (Proj) {
      const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
      const __m128 w = _mm_div_ss(one, z);
      const __m128 ww = _mm_shuffle_ps(w, w, 0);
      // (x*sx, y*-sy, (z-near)*ds) then x and y by w, depth by 1.
      __m128 a = _mm_mul_ps(_mm_sub_ps(v, nearV), scale);
      // The multiplier is (w, w, 1, 1), so depth stays linear in z while x and y get the
      // perspective division.
      a = _mm_mul_ps(a, _mm_shuffle_ps(ww, _mm_set1_ps(1.0f), _MM_SHUFFLE(0, 0, 0, 0)));
      a = _mm_add_ps(a, centre);
      const __m128 hi = _mm_shuffle_ps(a, ww, _MM_SHUFFLE(0, 0, 2, 2));  // depth, depth, w, w
      // Picks lanes 0 and 1 of a, then lanes 0 and 2 of hi: x, y, depth, w.
      _mm_storeu_ps(out, _mm_shuffle_ps(a, hi, _MM_SHUFFLE(2, 0, 1, 0)));
    } else {
      // Stores x and y, then z alone. A full four-float store would run into the next vertex at a
      // stride of 12 and spoil its source when working in place.
      _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
      _mm_store_ss(out + 2, _mm_movehl_ps(v, v));
    }
  }
}
#endif

// Chooses the form at every call, as the processor flags and the force bit say.
template <bool Indexed, bool Trans, bool Proj>
void perProcessorRoutine(int32_t count, const unsigned char* src, unsigned char* dst) {
  // An absent translation becomes an added zero vector, which saves a second set of routines.
  const tVector3& t = Trans ? *st.translation : kZero;
#if CALDREVO_TRANSFORM_SSE
  if (!(st.lastFlags & kTransformForcePortable) && TRANSFORM_cpufeatures().sse) {
    sseRoutine<Indexed, Proj>(count, src, dst, t);
    return;
  }
#endif
  portableRoutine<Indexed, Proj>(count, src, dst, t);
}

// Bit 0 is indexed, 1 rotate, 2 translate, 3 project and 4 eye output: 11 = 8 + 2 + 1 is an
// indexed rotate and project. Eye output without projection is ignored, so 18 runs the same
// routine as 2. With projection it always takes a plain routine, which also brings the guard at z
// = 0. With no step at all (0, 1, 16, 17) there is no main routine.
MainRoutine chooseMain(uint32_t flags) {
  switch (flags & 0x1F) {
    case 2: case 18: return perProcessorRoutine<false, false, false>;
    case 3: case 19: return perProcessorRoutine<true, false, false>;
    case 4: case 20: return plainRoutine<false, false, true, false, false>;
    case 5: case 21: return plainRoutine<true, false, true, false, false>;
    case 6: case 22: return perProcessorRoutine<false, true, false>;
    case 7: case 23: return perProcessorRoutine<true, true, false>;
    case 8: return plainRoutine<false, false, false, true, false>;
    case 9: return plainRoutine<true, false, false, true, false>;
    case 10: return perProcessorRoutine<false, false, true>;
    case 11: return perProcessorRoutine<true, false, true>;
    case 12: return plainRoutine<false, false, true, true, false>;
    case 13: return plainRoutine<true, false, true, true, false>;
    case 14: return perProcessorRoutine<false, true, true>;
    case 15: return perProcessorRoutine<true, true, true>;
    case 24: return plainRoutine<false, false, false, true, true>;
    case 25: return plainRoutine<true, false, false, true, true>;
    case 26: return plainRoutine<false, true, false, true, true>;
    case 27: return plainRoutine<true, true, false, true, true>;
    case 28: return plainRoutine<false, false, true, true, true>;
    case 29: return plainRoutine<true, false, true, true, true>;
    case 30: return plainRoutine<false, true, true, true, true>;
    case 31: return plainRoutine<true, true, true, true, true>;
    default: return nullptr;
  }
}

// --- Post passes ---
void clipCodesSequential(int32_t count, unsigned char* dst) {
  for (int32_t k = 0; k < count; ++k) CLIP_outcode(dst + static_cast<size_t>(k) * st.outStride, &st.clipCodes[k]);
}

// A vertex listed twice just has its code computed twice.
void clipCodesIndexed(int32_t count, unsigned char* dst) {
  for (int32_t n = 0; n < count; ++n) {
    const uint32_t i = st.indices[n];
    CLIP_outcode(dst + static_cast<size_t>(i) * st.outStride, &st.clipCodes[i]);
  }
}

// Appends counts[k] copies of each vertex to one running destination. Counts of 2, 0, 1 at stride
// 32 put vertices 0, 0, 2 at bytes 0, 32 and 64. The destination needs room for the sum of the
// counts. Only the first 16 bytes of a vertex are copied, and a vertex with count 0 still gets its
// clip code.
template <bool Codes>
void duplicate(int32_t count, unsigned char* dst) {
  unsigned char* copy = static_cast<unsigned char*>(st.copyDest);
  uint8_t* codeCopy = st.clipCopyDest;
  const size_t os = static_cast<size_t>(st.outStride);
  for (int32_t k = 0; k < count; ++k) {
    const unsigned char* v = dst + k * os;
    uint8_t code = 0;
    if constexpr (Codes) code = CLIP_outcode(v, &st.clipCodes[k]);
    for (int32_t j = 0; j < st.counts[k]; ++j) {
      std::memcpy(copy, v, 16);
      copy += os;
      if constexpr (Codes) *codeCopy++ = code;
    }
  }
}

// There is no indexed duplicate; TRANSFORM_vertices has already dropped that combination.
PostPass choosePost(uint32_t flags) {
  if (!(flags & (kTransformClipCodes | kTransformDuplicate))) return nullptr;
  switch (((flags >> 15) & 7) | (flags & 1)) {
    case 2: return clipCodesSequential;
    case 3: return clipCodesIndexed;
    case 4: return duplicate<false>;
    case 6: return duplicate<true>;
    default: return nullptr;
  }
}

void forgetChoice() { st.lastFlags = 0xFFFFFFFFu; }

// Only a cleared setting has to drop the cached choice, because the chosen routine might still use
// it. A new non-null value is picked up at run time, and one that was missing before had its flag
// removed from lastFlags, so the next request for it differs and chooses again.
template <typename T>
T swapIn(T& slot, T value) {
  const T previous = slot;
  slot = value;
  if (!value) forgetChoice();
  return previous;
}

}  // namespace

tCpuFeatures TRANSFORM_cpufeatures() {
  // Read from the processor until the platform's CPU detection supplies its flags.
#if defined(__x86_64__) || defined(__i386__)
  static const tCpuFeatures features = [] {
    // Needed before the queries in case a static constructor gets here first. The function static
    // keeps it to one run.
    __builtin_cpu_init();
    return tCpuFeatures{__builtin_cpu_supports("sse") != 0, __builtin_cpu_supports("sse2") != 0};
  }();
  return features;
#else
  return tCpuFeatures{false, false};
#endif
}

// Returns the flags really applied, or 0 when count, src or dst rules out any work; the choice and
// the default strides are settled even then. Without a main routine the post pass still runs, on
// whatever dst already holds.
uint32_t TRANSFORM_vertices(uint32_t flags, int32_t count, const void* src, void* dst) {
  if (flags != st.lastFlags) {
    uint32_t f = flags;
    if (!st.translation) f &= ~kTransformTranslate;
    if (!st.matrix) f &= ~kTransformRotate;
    if (!st.clipCodes) f &= ~kTransformClipCodes;
    // Without an array to write the eye-space points to, project without them.
    if (!st.eye) f &= ~kTransformEyeOut;
    if (st.inStride == 0) st.inStride = kDefaultInStride;
    if (st.outStride == 0) st.outStride = kDefaultOutStride;
    // Must follow the clip code test, since the code copy is only required if clip codes survived.
    // It precedes the index test, so asking for indexed duplication loses the duplication even
    // when no index list is set.
    if ((f & kTransformDuplicate) &&
        (!st.counts || !st.copyDest || ((f & kTransformClipCodes) && !st.clipCopyDest) || (f & kTransformIndexed)))
      f &= ~kTransformDuplicate;
    if (!st.indices) f &= ~kTransformIndexed;
    st.lastFlags = f;
    st.main = chooseMain(f);
    st.post = choosePost(f);
  }
  if (count <= 0 || !src || !dst) return 0;
  auto* out = static_cast<unsigned char*>(dst);
  if (st.main) st.main(count, static_cast<const unsigned char*>(src), out);
  if (st.post) st.post(count, out);
  return st.lastFlags;
}

const tVector3* TRANSFORM_settranslation(const tVector3* translation) { return swapIn(st.translation, translation); }
const tMatrix3* TRANSFORM_setmatrix(const tMatrix3* matrix) { return swapIn(st.matrix, matrix); }
uint8_t* TRANSFORM_setclipcodes(uint8_t* codes) { return swapIn(st.clipCodes, codes); }
int32_t TRANSFORM_setinstride(int32_t bytes) { return swapIn(st.inStride, bytes); }
int32_t TRANSFORM_setoutstride(int32_t bytes) { return swapIn(st.outStride, bytes); }
const int32_t* TRANSFORM_setcountlist(const int32_t* counts) { return swapIn(st.counts, counts); }
void* TRANSFORM_setcopydest(void* destination) { return swapIn(st.copyDest, destination); }
uint8_t* TRANSFORM_setclipcopydest(uint8_t* codes) { return swapIn(st.clipCopyDest, codes); }
const uint32_t* TRANSFORM_setindices(const uint32_t* indices) { return swapIn(st.indices, indices); }
tVector3* TRANSFORM_seteyeout(tVector3* eye) { return swapIn(st.eye, eye); }

// Works in place, as both strides are 12. A null matrix leaves dst untouched.
void TRANSFORM_rotate(int32_t count, const tVector3* src, const tMatrix3* matrix, tVector3* dst) {
  const tMatrix3* m = TRANSFORM_setmatrix(matrix);
  const int32_t is = TRANSFORM_setinstride(sizeof(tVector3));
  const int32_t os = TRANSFORM_setoutstride(12);
  TRANSFORM_vertices(kTransformRotate, count, src, dst);
  TRANSFORM_setmatrix(m);
  TRANSFORM_setinstride(is);
  TRANSFORM_setoutstride(os);
}

// A null matrix or translation just skips that step; with both null nothing is written. An
// outStride of 0 means the default of 32.
void TRANSFORM_rotatetranslate(int32_t count, const tVector3* src, const tMatrix3* matrix,
                               const tVector3* translation, void* dst, int32_t outStride) {
  const tMatrix3* m = TRANSFORM_setmatrix(matrix);
  const tVector3* t = TRANSFORM_settranslation(translation);
  // The sources are plain vectors whatever stride the renderer last set.
  const int32_t is = TRANSFORM_setinstride(sizeof(tVector3));
  const int32_t os = TRANSFORM_setoutstride(outStride);
  TRANSFORM_vertices(kTransformRotate | kTransformTranslate, count, src, dst);
  TRANSFORM_setmatrix(m);
  TRANSFORM_settranslation(t);
  TRANSFORM_setinstride(is);
  TRANSFORM_setoutstride(os);
}

// Expects a point already in eye space. A null point leaves the buffer at zero, so all four
// results are 0 and the clip code is not written.
void TRANSFORM_projectpoint(const tVector3* point, float* x, float* y, float* z, float* w, uint8_t* clipCode) {
  float out[8] = {};
  if (clipCode) {
    uint8_t* codes = TRANSFORM_setclipcodes(clipCode);
    TRANSFORM_vertices(kTransformProject | kTransformClipCodes, 1, point, out);
    TRANSFORM_setclipcodes(codes);
  } else {
    TRANSFORM_vertices(kTransformProject, 1, point, out);
  }
  *x = out[0];
  *y = out[1];
  *z = out[2];
  *w = out[3];
}

tTransformProjection TRANSFORM_getprojection() { return {st.cx, st.cy, st.sx, st.sy, st.nearDist, st.depthScale}; }

// Inverts the projection for depth 1, where w is 1; multiply the result by a depth to get the
// point there. Both scales must be nonzero.
void TRANSFORM_unproject(float x, float y, tVector3* out) {
  *out = {(x - st.cx) / st.sx, (st.cy - y) / st.sy, 1.0f};
}

// Derives the vertical half angle from tan(v) = height / width * tan(h), which makes both scales
// nearly equal. For 640 by 480 and 45 degrees, tan(v) is 0.75, giving sx = 319.5 and sy = 319.33.
void TRANSFORM_setview(int32_t x, int32_t y, int32_t width, int32_t height, float nearDist, float farDist,
                       float halfAngleH) {
  const float va = MATH_atan2(static_cast<float>(height) * MATH_sin(halfAngleH),
                              static_cast<float>(width) * MATH_cos(halfAngleH));
  TRANSFORM_setprojection(x, y, width, height, nearDist, farDist, halfAngleH, va);
}

// Angles are in turns, so 0.125 is 45 degrees. nearDist and farDist must be nonzero and different,
// as both are inverted and their difference divides the depth.
void TRANSFORM_setprojection(int32_t x, int32_t y, int32_t width, int32_t height, float nearDist, float farDist,
                             float halfAngleH, float halfAngleV) {
  // Gets the sizes before a zero is raised to 1, and the distances inverted, the same form as w.
  CLIP_setviewport(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                   static_cast<float>(height), 1.0f / nearDist, 1.0f / farDist);
  if (width == 0) width = 1;
  if (height == 0) height = 1;
  constexpr float kMin = 0.002777778f, kMax = 0.24722223f;  // 1 and 89 degrees
  auto limit = [](float a) { return a < kMin ? kMin : (a > kMax ? kMax : a); };
  // Keeps the sine below away from zero and the scale from collapsing near 90 degrees.
  halfAngleH = limit(halfAngleH);
  halfAngleV = limit(halfAngleV);
  // With x = 0 and width 640 this is 319.5. At 45 degrees sx is 319.5 too, so the edges of the
  // view land on pixels 0 and 639.
  st.cx = static_cast<float>(x + (width >> 1)) - 0.5f;
  st.cy = static_cast<float>(y + (height >> 1)) - 0.5f;
  st.sx = static_cast<float>(width - 1) * MATH_cos(halfAngleH) / (2.0f * MATH_sin(halfAngleH));
  st.sy = static_cast<float>(height - 1) * MATH_cos(halfAngleV) / (2.0f * MATH_sin(halfAngleV));
  st.nearDist = nearDist;
  // Maps nearDist to depth 0 and farDist to 1; points outside that range are not clamped.
  st.depthScale = 1.0f / (farDist - nearDist);
}
