#include "mesh/drawmesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "graphics/clip.h"
#include "mesh/fce.h"
#include "mesh/lod.h"
#include "mesh/mrcbuf.h"
#include "mesh/mrcstate.h"
#include "platform/transform.h"
#include "render/render.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum class Group { A, B, C, D };

// What a member adds to its group's base. Members 2 take the light and half-vector products as the
// last lit draw left them, so the products are a switch of their own.
enum : int {
  kLight = 1,     // the colour by the corner light values
  kProducts = 2,  // the light products (and, with kSpecular, the half-vector products)
  kSpecular = 4,  // the specular word and the distance fade
  kEnv = 8,       // the environment layer
  kLayered = 16,  // lit body groups as layered meshes, and a grey specular word
};
constexpr int kFeatures[7] = {0,
                              kLight | kProducts,
                              kLight | kSpecular,
                              kEnv,
                              kEnv | kLight | kProducts,
                              kEnv | kLight | kProducts | kSpecular,
                              kEnv | kLight | kProducts | kSpecular | kLayered};

constexpr float kDepthStart = 0.99998474f;
constexpr float kGhostShift = 0.007f;
constexpr int32_t kKeySlots = 1000;
constexpr int32_t kSplitAt = 41;  // a batch holding this many vertices is closed before a triangle
constexpr uint32_t kTransformMode = 0x1000E;  // rotate, translate, project, clip codes

const tMatrix3 kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
const tVector3 kZero = {0, 0, 0};

float Ramp(float x) { return std::clamp(x > 0.8f ? 1.0f : 1.25f * x, 0.0f, 1.0f); }

tVector3 Add(const tVector3& a, const tVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

tVector3 Mul(const tVector3& v, const tMatrix3* m) {
  tVector3 out;
  VEC3_mulmatrix(&v, m, &out);
  return out;
}

// One call's fill of the buffer: the open batch and whether it holds a clipped vertex.
struct Writer {
  tMrcFill& f = gMrcFill;
  Mrc_tBatch* open = nullptr;
  bool clipped = false;
  int16_t type = 0;     // the open batch's type as written (clipped form, ghost offset added)
  int16_t partner = 0;  // its type once closed without a clipped vertex
  int16_t ghostOffset = 0;
  float prepared = 1.0f;  // the intensity factor of a batch opened after a group
  bool fadeEvery = false; // the fade also goes to batches opened inside a group
  uint32_t keys[kKeySlots];
  // A bit per (key AND 255) held in the open batch: most corners miss, and skip the scan.
  uint64_t held[4] = {0, 0, 0, 0};

  void Hold(uint32_t key) { held[key >> 6 & 3] |= uint64_t{1} << (key & 63); }
  bool MayHold(uint32_t key) const { return held[key >> 6 & 3] >> (key & 63) & 1; }

  bool AtLimit() const {
    return f.batches >= kMrcBatchLimit || f.vertices >= kMrcVertexLimit || f.indices >= kMrcIndexLimit;
  }

  // The open batch starts at the sub-buffers' next free places.
  void Open(void* texture, void* texture2, bool afterGroup) {
    open = f.nextBatch;
    open->head.next = nullptr;
    open->head.type = type;
    open->head.key = 0.0f;
    open->vertices = f.nextVertex;
    open->codes = f.nextCode;
    open->texture = texture;
    open->indices = f.nextIndex;
    open->triangles = 0;
    open->vertexCount = 0;
    open->uv2 = f.nextUv2;
    open->texture2 = texture2;
    if (afterGroup) open->intensity = prepared;
    clipped = false;
    f.vertexNumber = 0;
    held[0] = held[1] = held[2] = held[3] = 0;
  }

  // Links the open batch, opens the next; false once the buffer is full.
  bool Close(bool afterGroup) {
    if (!clipped) open->head.type = partner;
    Mrc_Append(&f.batchList, &open->head);
    ++f.batches;
    ++f.nextBatch;
    void* texture = open->texture;
    void* texture2 = open->texture2;
    if (f.batches < kMrcBatchRecords) Open(texture, texture2, afterGroup || fadeEvery);
    if (AtLimit()) {
      f.full = 1;
      return false;
    }
    return true;
  }

  // Room for one more triangle's three vertices and indices in the sub-buffers and the key table.
  bool Room() const {
    return f.vertices + 3 <= kMrcVertexSlots && f.indices + 3 <= kMrcIndexSlots && f.vertexNumber + 3 <= kKeySlots;
  }
};

Writer gWriter;

// The lowest slot below n holding the key, or -1: four slots a step where the processor can.
int32_t FindKey(const uint32_t* keys, int32_t n, uint32_t key) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i k = _mm_set1_epi32(static_cast<int32_t>(key));
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + i));
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, k)));
    if (mask) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; i < n; ++i)
    if (keys[i] == key) return i;
  return -1;
}

int32_t gTransformFlag = 1;
int32_t gDetailLevel = 0;

// A channel computed in floating point, rounded ties-to-even and kept inside its byte: past 255 it
// would spill into the next channel's bits.
inline uint32_t Channel(float value) {
#if defined(__SSE2__)
  // The processor's conversion rounds ties to even as nearbyint does, without the library call;
  // a value past the integers (or not a number) comes out as INT_MIN and lands on 0.
  const int32_t r = _mm_cvtss_si32(_mm_set_ss(value));
  return static_cast<uint32_t>(std::clamp(r, 0, 255));
#else
  const float r = std::nearbyint(value);
  return r > 0.0f ? (r < 255.0f ? static_cast<uint32_t>(r) : 255u) : 0u;
#endif
}

// n as a row vector times m.
inline tVector3 RowTimes(const tVector3& n, const tMatrix3& m) {
  return {n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0], n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
          n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2]};
}

#if defined(__SSE2__)
// Three channel values, lanes (blue, green, red, -), each as Channel takes it, packed as a colour
// word's low three bytes: the saturating packs clamp to 0..255 as Channel does, and the
// conversion's INT_MIN for a value past the integers lands on 0 as there.
inline uint32_t Channels(__m128 bgr) {
  const __m128i i = _mm_cvtps_epi32(bgr);
  const __m128i w = _mm_packs_epi32(i, i);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w))) & 0x00FFFFFFu;
}
#endif

// The products of one pass sit per normal; a corner whose vertex has no normal of its own reads 0.
inline float At(const float* p, int32_t count, int32_t i) { return i < count ? p[i] : 0.0f; }

// The base routine of a group with the features F.
template <Group G, int F>
float DrawBase(Mrc_tLodSet* set, int32_t part, const tMatrix3* m1, const tVector3* t1, const tMatrix3* m2,
               const tVector3* t2, const tMatrix3* m3, const tVector3* t3, int32_t ghost) {
  if (!set || part < 0 || part >= set->partCount) return 0.0f;
  const tMrcState& s = gMrcState;
  Writer& w = gWriter;
  tMrcFill& f = w.f;
  const Mrc_tModel* model = set->model;
  float depthMin = kDepthStart;
  const tMatrix3& M1 = m1 ? *m1 : kIdentity;
  const tMatrix3& M2 = m2 ? *m2 : kIdentity;
  const tMatrix3& M3 = m3 ? *m3 : kIdentity;
  const tVector3& T1 = t1 ? *t1 : kZero;
  const tVector3& T2 = t2 ? *t2 : kZero;
  const tVector3& T3 = t3 ? *t3 : kZero;

  for (int pass = ghost ? 2 : 0; pass >= 0; --pass) {
    tMatrix3 object, full;
    MATRIX_mult(&M1, &M2, &object);
    if (set->mirrored) {
      const tVector3 flip = {-1.0f, 1.0f, 1.0f};
      MATRIX_scale(&object, &flip, &object);
    }
    MATRIX_mult(&object, &M3, &full);
    tVector3 translation = Add(Mul(Add(Mul(T1, &M2), T2), &M3), T3);
    if (pass == 2) translation.x -= kGhostShift, translation.y += kGhostShift;
    if (pass == 1) translation.x += kGhostShift, translation.y -= kGhostShift;
    const uint32_t ghostAlpha = pass ? static_cast<uint32_t>(0.35f * 255.0f) << 24 : 0xFF000000u;
    w.ghostOffset = pass ? 4 : 0;

    tMrcLodTerms terms = Mrc_LodTerms(s.cameraDistance, set->levelCount);
    // Groups C and D do not blend: every corner is its own vertex at this level.
    constexpr bool kOneLevel = G == Group::C || G == Group::D;
    if (kOneLevel) terms.f = 1.0f;
    const float fr = terms.f;
    Mrc_tLodMesh& mesh = *set->meshes[terms.level * set->partCount + part];
    if (mesh.primCount == 0) return 0.0f;
    for (int32_t i = 0; i < mesh.morphCount; ++i) {
      const int16_t t = mesh.morph[i];
      mesh.texValues[t] = kOneLevel ? mesh.texPairs[t][0] : (1 - fr) * mesh.texPairs[t][1] + fr * mesh.texPairs[t][0];
    }
    const int32_t normalCount = mesh.normalCount;
    const float nearFade = Mrc_NearFade(s.cameraDistance);
    if constexpr ((F & kProducts) != 0) {
      // The light in the part's own space, so that each stored normal needs one product.
      tMatrix3 T;
      MATRIX_transpose(&object, &T);
      tVector3 Lm;
      VEC3_mulmatrix(&s.lightVector, &T, &Lm);
      VEC3_dotarray(normalCount, mesh.normals, &Lm, set->light);
      if constexpr ((F & kSpecular) != 0) {
        tMatrix3 T3;
        MATRIX_transpose(&M3, &T3);
        const tVector3 V = {T3.m[2][0], T3.m[2][1], T3.m[2][2]};
        tVector3 Vm;
        VEC3_mulmatrix(&V, &T, &Vm);
        tVector3 H = {(Lm.x - Vm.x) * 0.5f, (Lm.y - Vm.y) * 0.5f, (Lm.z - Vm.z) * 0.5f};
        const float hh = H.x * H.x + H.y * H.y + H.z * H.z;
        if (hh != 0.0f) {
          const float len = std::sqrt(hh);
          H = {H.x / len, H.y / len, H.z / len};
        }
        VEC3_dotarray(normalCount, mesh.normals, &H, set->half);
      }
    }
    if constexpr ((F & kLight) != 0) {
      const float* P = set->light;
      float* out = set->cornerLight;
      const int32_t n = mesh.cornerCount;
      if (kOneLevel) {
        for (int32_t c = 0; c < n; ++c) out[c] = At(P, normalCount, mesh.a[c]);
      } else {
        for (int32_t c = 0; c < n; ++c)
          out[c] = fr * At(P, normalCount, mesh.a[c]) + (1 - fr) * At(P, normalCount, mesh.b[c]);
      }
    }
    if constexpr ((F & kEnv) != 0) {
      float(*env)[2] = set->env;
      if (Render_GetHardwareMode() != 0) {
        for (int32_t i = 0; i < normalCount; ++i) {
          const tVector3 n = RowTimes(mesh.normals[i], full);
          env[i][0] = 0.5f + 0.5f * n.x;
          env[i][1] = 0.5f - 0.5f * n.y;
        }
      } else {
        // The light matrix stands where the camera's would: the reflection turns with the light.
        tMatrix3 Q;
        MATRIX_mult(&object, &s.lightMatrix, &Q);
        int32_t i = 0;
#if defined(__SSE2__)
        // Four normals a step, each lane with the scalar loop's operations in its order.
        const __m128 q00 = _mm_set1_ps(Q.m[0][0]), q10 = _mm_set1_ps(Q.m[1][0]), q20 = _mm_set1_ps(Q.m[2][0]);
        const __m128 q01 = _mm_set1_ps(Q.m[0][1]), q11 = _mm_set1_ps(Q.m[1][1]), q21 = _mm_set1_ps(Q.m[2][1]);
        const __m128 q02 = _mm_set1_ps(Q.m[0][2]), q12 = _mm_set1_ps(Q.m[1][2]), q22 = _mm_set1_ps(Q.m[2][2]);
        const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), half = _mm_set1_ps(0.5f);
        const __m128 scale = _mm_set1_ps(0.707106f), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        for (; i + 4 <= normalCount; i += 4) {
          const tVector3* nv = mesh.normals + i;
          const __m128 x = _mm_setr_ps(nv[0].x, nv[1].x, nv[2].x, nv[3].x);
          const __m128 y = _mm_setr_ps(nv[0].y, nv[1].y, nv[2].y, nv[3].y);
          const __m128 z = _mm_setr_ps(nv[0].z, nv[1].z, nv[2].z, nv[3].z);
          const __m128 nx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, q00), _mm_mul_ps(y, q10)), _mm_mul_ps(z, q20));
          const __m128 ny = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, q01), _mm_mul_ps(y, q11)), _mm_mul_ps(z, q21));
          const __m128 nz = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, q02), _mm_mul_ps(y, q12)), _mm_mul_ps(z, q22));
          const __m128 k =
              _mm_div_ps(scale, _mm_sqrt_ps(_mm_mul_ps(_mm_add_ps(_mm_and_ps(nz, magnitude), one), two)));
          const __m128 u = _mm_add_ps(_mm_mul_ps(nx, k), half), v = _mm_add_ps(_mm_mul_ps(ny, k), half);
          _mm_storeu_ps(env[i], _mm_unpacklo_ps(u, v));
          _mm_storeu_ps(env[i + 2], _mm_unpackhi_ps(u, v));
        }
#endif
        for (; i < normalCount; ++i) {
          const tVector3 n = RowTimes(mesh.normals[i], Q);
          const float k = 0.707106f / std::sqrt((std::fabs(n.z) + 1.0f) * 2.0f);
          env[i][0] = n.x * k + 0.5f;
          env[i][1] = n.y * k + 0.5f;
        }
      }
    }
    float tintK[3] = {0, 0, 0};
    if constexpr ((F & kSpecular) != 0) {
      const uint32_t C = model ? model->colour : 0u;
      const float A = static_cast<float>(C >> 24);
      if constexpr (G == Group::D) {
        // The triangle routines take the red and green fields where they lie in the colour word,
        // against divisors that bring them back to about a byte's scale, and work in reciprocals.
        const float field[3] = {static_cast<float>(C & 0xFF0000u) * (1.0f / (255.0f * 340.0f * 255.0f)),
                                static_cast<float>(C & 0xFF00u) * (1.0f / (255.0f * 340.0f)),
                                static_cast<float>(C & 0xFFu) * 0.0029411768f};
        for (int c = 0; c < 3; ++c)
          tintK[c] = nearFade * (static_cast<float>(s.full[c]) * (1.0f / 255.0f) * A * (1.0f / 1020.0f) + field[c]);
      } else {
        const float rgb[3] = {static_cast<float>(C >> 16 & 0xFF), static_cast<float>(C >> 8 & 0xFF),
                              static_cast<float>(C & 0xFF)};
        for (int c = 0; c < 3; ++c)
          tintK[c] = nearFade * (static_cast<float>(s.full[c]) / 255.0f * A / 1020.0f + rgb[c] / 340.0f);
      }
    }
#if defined(__SSE2__)
    // The channel factors in the lanes Channels packs: blue, green, red.
    const __m128 rangeBgr = _mm_setr_ps(s.rangeF[2], s.rangeF[1], s.rangeF[0], 0.0f);
    const __m128 ambientBgr = _mm_setr_ps(s.ambientF[2], s.ambientF[1], s.ambientF[0], 0.0f);
    const __m128 fullBgr = _mm_setr_ps(s.fullF[2], s.fullF[1], s.fullF[0], 0.0f);
    const __m128 tintBgr = _mm_setr_ps(tintK[2], tintK[1], tintK[0], 0.0f);
    const __m128 fullTintBgr = _mm_mul_ps(fullBgr, tintBgr);
    (void)rangeBgr, (void)ambientBgr, (void)fullTintBgr;
#endif
    w.prepared = (F & (kSpecular | kEnv)) != 0 ? nearFade : 1.0f;
    w.fadeEvery = (F & (kSpecular | kEnv)) != 0;
    if (mesh.vertexCount > 0) {
      const int32_t stride = TRANSFORM_setoutstride(16);
      const tMatrix3* oldMatrix = TRANSFORM_setmatrix(&full);
      const tVector3* oldTranslation = TRANSFORM_settranslation(&translation);
      uint8_t* oldCodes = TRANSFORM_setclipcodes(set->codes);
      TRANSFORM_vertices(kTransformMode, mesh.vertexCount, mesh.positions, set->transformed);
      TRANSFORM_setoutstride(stride);
      TRANSFORM_setclipcodes(oldCodes);
      TRANSFORM_setmatrix(oldMatrix);
      TRANSFORM_settranslation(oldTranslation);
    }
    if (f.full || w.AtLimit()) {
      f.full = 1;
      return 600.0f * depthMin;
    }
    const float(*V)[4] = set->transformed;
    const uint8_t* codes = set->codes;
    const int16_t* cornerA = mesh.a;
    const int16_t* cornerB = mesh.b;
    const uint32_t* keys = mesh.keys;
    const int16_t(*uvIndex)[2] = mesh.uvIndex;
    const float* texValues = mesh.texValues;
    const float* weights = mesh.weights;
    const uint32_t lightRgb = s.lightRgb;

    bool firstOpen = true;
    int32_t prim = 0;
    for (int32_t gi = 0; gi < mesh.groupCount; ++gi) {
      const Mrc_tPrimGroup& g = mesh.groups[gi];
      const int32_t first = prim;
      prim += g.count;
      const int32_t kind = std::clamp<int32_t>(g.kind, 0, 2);
      uint32_t limit = 0xFF000000u;
      if (kind == 1) limit = static_cast<uint32_t>(terms.fade1 * 255.0f) << 24;
      if (kind == 2) limit = static_cast<uint32_t>(terms.fade2 * 255.0f) << 24;
      const uint32_t groupAlpha = std::min({s.alpha, limit, ghostAlpha});
      if (groupAlpha == 0) continue;
      if (g.kind == 1 && s.specialEnable == 0) continue;
      if (g.kind == 2 && (s.optionEnable == 0 || !((s.materialBits >> (((g.flags & 0x1F) - 1) & 31)) & 1))) continue;
      int firstType;
      if (g.kind != 0)
        firstType = 9;
      else if (g.flags & 0x8)
        firstType = 11;
      else if (g.flags & 0x1)
        firstType = 9;
      else
        firstType = s.drawMode == 2 ? 18 : s.drawMode == 3 ? 19 : 17;
      const float weight = g.kind == 0 ? 1.0f : g.kind == 1 ? 0.5f : 0.25f;
      const bool doubleSided = g.kind == 0 && (g.flags & 0x4);
      void* texture = nullptr;
      void* texture2 = nullptr;
      if (g.kind == 0) {
        texture = model ? model->pages[0] : nullptr;
        texture2 = model ? model->pages[1] : nullptr;
      } else if (g.kind == 1) {
        texture = s.specialTexture;
      } else {
        texture = s.effectTexture2;
      }
      // Node types: the base draws every body group flat; the environment layer keeps the reflection
      // types of a group that has a reflection colour.
      int nodeType = 9, nodePartner = 10;
      uint32_t envColour = 0xFFFFFFFFu;
      if constexpr ((F & kEnv) != 0) {
        if (g.kind == 0) {
          const int slot = firstType < 11 || (g.flags & 0x1) ? 0 : (g.flags & 0x2) ? 2 : 1;
          envColour = slot == 0 ? 0xFFFFFFFFu : slot == 1 ? s.tint : s.tint2;
          if (firstType >= 11 && slot != 0 && envColour != 0) {
            nodeType = firstType;
            nodePartner = firstType == 11 ? 12 : firstType == 17 ? 20 : firstType == 18 ? 25 : 26;
            if ((F & kLayered) != 0 && firstType >= 17) nodeType = 27, nodePartner = 28;
          }
        }
      }
      w.type = static_cast<int16_t>(nodeType + w.ghostOffset);
      w.partner = static_cast<int16_t>(nodePartner + w.ghostOffset);
      w.Open(texture, texture2, !firstOpen);
      firstOpen = false;
      if (f.full) return 600.0f * depthMin;
      const bool twoLayer = firstType == 11;
      const bool kind2Weights = firstType == 9 && g.kind == 2;
      const uint32_t colour = lightRgb | groupAlpha;
      // The two-layer path's reflection colour, its alpha faded with the distance (truncated).
      uint32_t envSpecular =
          static_cast<uint32_t>(static_cast<float>(envColour >> 24) * nearFade) << 24 | (envColour & 0x00FFFFFFu);
      if constexpr (G == Group::D) {
        // The triangle routines take the group's own tint here, whatever its class.
        const uint32_t tint = (g.flags & 0x2) ? s.tint2 : s.tint;
        envSpecular = static_cast<uint32_t>(static_cast<float>(tint >> 24) * nearFade) << 24 | (tint & 0x00FFFFFFu);
      }
      const float* cornerLight = set->cornerLight;
      const float* half = set->half;
      const float(*env)[2] = set->env;

      for (int32_t p = first; p < first + g.count; ++p) {
        const int32_t c0 = 3 * p;
        if (!doubleSided) {
          const float* A = V[cornerA[c0]];
          const float* B = V[cornerA[c0 + 1]];
          const float* C = V[cornerA[c0 + 2]];
          const float E = (A[1] - B[1]) * (C[0] - B[0]), Mv = (C[1] - B[1]) * (A[0] - B[0]);
          if ((E > Mv) != (s.mirror != 0)) continue;
        }
        const uint8_t state = mesh.prims[p][0];
        if constexpr (G == Group::D) {
          // One triangle a batch: each visible triangle links the batch before it, so the group's
          // first links the empty batch its header opened.
          if (twoLayer && (state & kPrimBroken) && s.showBroken == 0) continue;
          if (!w.Close(false)) return 600.0f * depthMin;
          if (twoLayer) w.open->texture = (state & 3) ? s.effectTexture1 : nullptr;
        } else if (twoLayer) {
          if ((state & kPrimBroken) && s.showBroken == 0) continue;
          // One batch per triangle.
          if (w.open->triangles > 0 && !w.Close(false)) return 600.0f * depthMin;
          w.open->texture = (state & 3) ? s.effectTexture1 : nullptr;
        } else if (G != Group::B && w.open->vertexCount >= kSplitAt) {
          if (!w.Close(false)) return 600.0f * depthMin;
        }
        if (!w.Room()) {
          // Full before the triangle, or the key table would run over: close what is written.
          if (w.open->triangles > 0 && !w.Close(false)) return 600.0f * depthMin;
          if (!w.Room()) {
            f.full = 1;
            return 600.0f * depthMin;
          }
        }
        // The corners, written through locals: the clip-byte stores may alias anything, so the
        // fill state is read once before the triangle and written back after it.
        Mrc_tBatch& batch = *w.open;
        tDriverVertex* out = f.nextVertex;
        uint8_t* code = f.nextCode;
        int32_t number = f.vertexNumber;
        float batchKey = batch.head.key;
        bool clipped = w.clipped;
        uint32_t* index = f.nextIndex;
        float(*uv2)[2] = f.nextUv2;
        for (int c = 0; c < 3; ++c) {
          const int32_t k = c0 + c;
          const uint32_t key = keys[k];
          if (G != Group::B && G != Group::D && !twoLayer) {
            const int32_t found = w.MayHold(key) ? FindKey(w.keys, number, key) : -1;
            if (found >= 0) {
              index[c] = static_cast<uint32_t>(found);
              continue;
            }
          }
          const int16_t va = cornerA[k], vb = cornerB[k];
          const float* Va = V[va];
          tDriverVertex v;
          uint8_t clip = codes[va];
          if (kOneLevel) {
            v.x = Va[0], v.y = Va[1], v.z = Va[2], v.w = Va[3];
          } else {
            const float* Vb = V[vb];
            v.x = (1 - fr) * Vb[0] + fr * Va[0];
            v.y = (1 - fr) * Vb[1] + fr * Va[1];
            v.z = (1 - fr) * Vb[2] + fr * Va[2];
            v.w = (1 - fr) * Vb[3] + fr * Va[3];
            if (clip != codes[vb]) CLIP_outcode(&v, &clip);
          }
          if (clip) clipped = true;
          const float z = v.z;
          if (G == Group::B || G == Group::D)
            batchKey += z / 3.0f;
          else
            batchKey = std::max(batchKey, weight * z);
          depthMin = std::min(depthMin, z);
          out->x = v.x;
          out->y = v.y;
          out->z = v.w < 0.0f || v.w > 1.0f ? 0.0f : 1.0f - v.w;
          out->w = v.w;
          uint32_t rgb = lightRgb;
          float sLight = 0.0f;
          if constexpr ((F & kLight) != 0) {
            // Between ambient (facing away or side-on) and full (facing the light), linear in the cosine.
            sLight = cornerLight[k];
            if (sLight > 0.0f) {
#if defined(__SSE2__)
              rgb = Channels(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(sLight), rangeBgr), ambientBgr));
#else
              rgb = Channel(sLight * s.rangeF[0] + s.ambientF[0]) << 16 | Channel(sLight * s.rangeF[1] + s.ambientF[1]) << 8 |
                    Channel(sLight * s.rangeF[2] + s.ambientF[2]);
#endif
            } else {
              rgb = s.ambientRgb;
            }
          }
          if (twoLayer)
            out->colour = (G == Group::D ? (state & 3) == 0 : state == 0) ? s.alpha2 : (rgb | s.alpha2);
          else if (kind2Weights)
            out->colour = rgb | static_cast<uint32_t>(std::nearbyint(weights[va] * 31.0f)) << 27;
          else
            out->colour = (F & kLight) != 0 ? (rgb | groupAlpha) : colour;
          if constexpr ((F & kSpecular) != 0) {
            if (!twoLayer) {
              const float e = kOneLevel ? At(half, normalCount, va)
                                            : fr * At(half, normalCount, va) + (1 - fr) * At(half, normalCount, vb);
              const float p = std::clamp(e * e * e * e, 0.0f, 1.0f);
              const float q = (sLight + 1.0f) * p * 0.5f;
              // The triangle routines scale the high value first, then the highlight.
#if defined(__SSE2__)
              const __m128 qv = _mm_set1_ps(q);
              const uint32_t word = Channels(G == Group::D ? _mm_mul_ps(fullTintBgr, qv) : _mm_mul_ps(_mm_mul_ps(fullBgr, qv), tintBgr));
              const uint32_t r = word >> 16, gc = word >> 8 & 0xFF, b = word & 0xFF;
#else
              const uint32_t r = G == Group::D ? Channel(s.fullF[0] * tintK[0] * q) : Channel(s.fullF[0] * q * tintK[0]);
              const uint32_t gc = G == Group::D ? Channel(s.fullF[1] * tintK[1] * q) : Channel(s.fullF[1] * q * tintK[1]);
              const uint32_t b = G == Group::D ? Channel(s.fullF[2] * tintK[2] * q) : Channel(s.fullF[2] * q * tintK[2]);
#endif
              if constexpr ((F & kLayered) != 0) {
                const uint32_t m = std::max({r, gc, b});
                out->colour2 = m << 16 | m << 8 | m;
              } else {
                out->colour2 = r << 16 | gc << 8 | b;
              }
            } else if constexpr (G == Group::D && (F & kEnv) == 0) {
              out->colour2 = 0;
            }
          }
          if constexpr ((F & kEnv) != 0) {
            if (twoLayer) out->colour2 = envSpecular;
            if (firstType != 9) {
              const bool inMesh = va < normalCount && vb < normalCount;
              if (kOneLevel || !inMesh) {
                (*uv2)[0] = va < normalCount ? env[va][0] : 0.0f;
                (*uv2)[1] = va < normalCount ? env[va][1] : 0.0f;
              } else {
                (*uv2)[0] = (1 - fr) * env[vb][0] + fr * env[va][0];
                (*uv2)[1] = (1 - fr) * env[vb][1] + fr * env[va][1];
              }
            }
          }
          if (twoLayer && (state & 3)) {
            constexpr float kDamagedUv[3][2] = {{1, 0}, {1, 1}, {0, 1}};
            out->u = kDamagedUv[c][0];
            out->v = kDamagedUv[c][1];
          } else {
            out->u = texValues[uvIndex[k][0]];
            out->v = texValues[uvIndex[k][1]];
          }
          *code++ = clip;
          ++out;
          ++uv2;
          w.keys[number] = key;
          w.Hold(key);
          index[c] = static_cast<uint32_t>(number++);
        }
        const int32_t emitted = number - f.vertexNumber;
        f.nextVertex = out;
        f.nextCode = code;
        f.nextUv2 = uv2;
        f.vertices += emitted;
        f.vertexNumber = number;
        f.nextIndex = index + 3;
        f.indices += 3;
        batch.vertexCount = static_cast<int16_t>(batch.vertexCount + emitted);
        batch.head.key = batchKey;
        ++batch.triangles;
        w.clipped = clipped;
      }
      if (w.open->triangles > 0 && !w.Close(true)) return 600.0f * depthMin;
    }
  }
  return 600.0f * depthMin;
}

}  // namespace

float Mrc_NearFade(float distance) {
  const float d = std::clamp(distance, 5.0f, 20.0f);
  return Ramp((25.0f - d - 5.0f) * 0.06666667f);
}

tMrcLodTerms Mrc_LodTerms(float d, int32_t levelCount) {
  tMrcLodTerms t{};
  const float near = 1.0f - (25.0f - std::clamp(d, 5.0f, 25.0f)) * 0.05f;
  t.lodBlend = std::clamp(1.0f - near * near, 0.0f, 1.0f);
  t.fade1 = Ramp((45.0f - std::clamp(d, 5.0f, 40.0f) - 5.0f) / 35.0f);
  t.fade2 = Ramp((35.0f - std::clamp(d, 5.0f, 30.0f) - 5.0f) * 0.04f);
  if (levelCount < 2) {
    t.level = 0;
    t.f = 1.0f;
  } else {
    const float L = static_cast<float>(levelCount);
    // A distance that is not a number must still pick a level inside the set.
    const float level = std::floor((1.0f - t.lodBlend) * L);
    t.level = level >= 0.0f ? std::min(static_cast<int32_t>(std::min(level, L)), levelCount - 1) : 0;
    t.f = std::fmod(t.lodBlend, 1.0f / L) * L;
  }
  return t;
}

#define MRC_BASE_MEMBER(name, group, features) \
  MRC_DRAW_ROUTINE(name) {                     \
    (void)envTexture;                          \
    return DrawBase<group, features>(set, part, m1, t1, m2, t2, m3, t3, ghost); \
  }
MRC_BASE_MEMBER(DrawMeshA0, Group::A, kFeatures[0])
MRC_BASE_MEMBER(DrawMeshA1, Group::A, kFeatures[1])
MRC_BASE_MEMBER(DrawMeshA2, Group::A, kFeatures[2])
MRC_BASE_MEMBER(DrawMeshA3, Group::A, kFeatures[3])
MRC_BASE_MEMBER(DrawMeshA4, Group::A, kFeatures[4])
MRC_BASE_MEMBER(DrawMeshA5, Group::A, kFeatures[5])
MRC_BASE_MEMBER(DrawMeshA6, Group::A, kFeatures[6])
MRC_BASE_MEMBER(DrawMeshB0, Group::B, kFeatures[0])
MRC_BASE_MEMBER(DrawMeshB1, Group::B, kFeatures[1])
MRC_BASE_MEMBER(DrawMeshB2, Group::B, kFeatures[2])
MRC_BASE_MEMBER(DrawMeshB3, Group::B, kFeatures[3])
MRC_BASE_MEMBER(DrawMeshB4, Group::B, kFeatures[4])
MRC_BASE_MEMBER(DrawMeshB5, Group::B, kFeatures[5])
MRC_BASE_MEMBER(DrawMeshC0, Group::C, kFeatures[0])
MRC_BASE_MEMBER(DrawMeshC1, Group::C, kFeatures[1])
MRC_BASE_MEMBER(DrawMeshC2, Group::C, kFeatures[2])
MRC_BASE_MEMBER(DrawMeshC3, Group::C, kFeatures[3])
MRC_BASE_MEMBER(DrawMeshC4, Group::C, kFeatures[4])
MRC_BASE_MEMBER(DrawMeshC5, Group::C, kFeatures[5])

MRC_BASE_MEMBER(DrawMeshD0, Group::D, kFeatures[0])
MRC_BASE_MEMBER(DrawMeshD1, Group::D, kFeatures[1])
MRC_BASE_MEMBER(DrawMeshD2, Group::D, kFeatures[2])
MRC_BASE_MEMBER(DrawMeshD3, Group::D, kFeatures[3])
MRC_BASE_MEMBER(DrawMeshD4, Group::D, kFeatures[4])
MRC_BASE_MEMBER(DrawMeshD5, Group::D, kFeatures[5])

const tMrcMember kMrcMembers[25] = {
    {"DrawMeshA0", DrawMeshA0, 1}, {"DrawMeshA1", DrawMeshA1, 1}, {"DrawMeshA2", DrawMeshA2, 1},
    {"DrawMeshA3", DrawMeshA3, 1}, {"DrawMeshA4", DrawMeshA4, 1}, {"DrawMeshA5", DrawMeshA5, 1},
    {"DrawMeshA6", DrawMeshA6, 1}, {"DrawMeshB0", DrawMeshB0, 1}, {"DrawMeshB1", DrawMeshB1, 1},
    {"DrawMeshB2", DrawMeshB2, 1}, {"DrawMeshB3", DrawMeshB3, 1}, {"DrawMeshB4", DrawMeshB4, 1},
    {"DrawMeshB5", DrawMeshB5, 1}, {"DrawMeshC0", DrawMeshC0, 1}, {"DrawMeshC1", DrawMeshC1, 1},
    {"DrawMeshC2", DrawMeshC2, 1}, {"DrawMeshC3", DrawMeshC3, 1}, {"DrawMeshC4", DrawMeshC4, 1},
    {"DrawMeshC5", DrawMeshC5, 1}, {"DrawMeshD0", DrawMeshD0, 1}, {"DrawMeshD1", DrawMeshD1, 1},
    {"DrawMeshD2", DrawMeshD2, 1}, {"DrawMeshD3", DrawMeshD3, 1}, {"DrawMeshD4", DrawMeshD4, 1},
    {"DrawMeshD5", DrawMeshD5, 1},
};

void Mrc_SetTransform(const void* record) { gTransformFlag = record ? 0 : 1; }
int32_t Mrc_GetTransformFlag() { return gTransformFlag; }
void Mrc_SetDetailLevel(int32_t level) { gDetailLevel = level; }
int32_t Mrc_GetDetailLevel() { return gDetailLevel; }

// A table of words kept with the switches; nothing of ours fills it yet.
namespace {
constexpr uint32_t kTableWords[64] = {};
}
uint32_t Mrc_GetTableWord(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(std::size(kTableWords)) ? kTableWords[index] : 0u;
}
