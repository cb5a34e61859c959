// Drawing the figures: visibility and fade, the mesh at its blended frame lit through one table
// of 162 normal colours per figure, and the flattened shadow in the main view. Each figure's
// triangles are the records its mesh prepared at load, linked into one list handed to the mesh
// renderer's flush.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// What the mesh's positions hold: the decoded frame of an animation, not blended with another
// sequence. A figure's shadow takes the same frame as its body, and so the positions as they are.
struct Decoded {
  const tBamAnim* anim = nullptr;
  float frame = 0.0f;
  int32_t f0 = 0, f1 = 0;
  float weight = 0.0f;
};
Decoded gDecoded;

void DecodeOnce(tBamAnim* anim, float frame, int32_t* f0, int32_t* f1, float* weight) {
  if (gDecoded.anim != anim || gDecoded.frame != frame) {
    DecodeFrame(anim, frame, anim->positions, &gDecoded.f0, &gDecoded.f1, &gDecoded.weight);
    gDecoded.anim = anim;
    gDecoded.frame = frame;
  }
  *f0 = gDecoded.f0;
  *f1 = gDecoded.f1;
  *weight = gDecoded.weight;
}

// std::lround for 0 <= x < 2^23, without the library call: the fraction x - trunc(x) is exact there.
inline int32_t RoundHalfUp(float x) {
  const int32_t r = static_cast<int32_t>(x);
  return r + (x - static_cast<float>(r) >= 0.5f ? 1 : 0);
}

// The model matrix: uniform scale, a turn about the vertical axis, then `extra` (row vectors).
tMatrix3 ModelMatrix(float scale, float heading, bool mirrorX, bool flatten) {
  tMatrix3 rotation;
  MATRIX_roty(&rotation, heading);
  tMatrix3 m;
  const tVector3 s{mirrorX ? -scale : scale, scale, scale};
  const tMatrix3 scaling = {{{s.x, 0, 0}, {0, s.y, 0}, {0, 0, s.z}}};
  MATRIX_mult(&scaling, &rotation, &m);
  if (flatten)
    for (int r = 0; r < 3; ++r) m.m[r][1] = 0.0f;
  return m;
}

// Model space straight into the view's screen vertices, each with its clip code in the second
// colour word.
void Transform(const tRenderView* view, const tMatrix3& model, const tVector3& at, int32_t count,
               const tVector3* points, tDriverVertex* out) {
  tMatrix3 full;
  MATRIX_mult(&model, &view->transposed, &full);
  tVector3 translation;
  VEC3_mulmatrix(&at, &view->transposed, &translation);
  translation = {translation.x + view->translation.x, translation.y + view->translation.y,
                 translation.z + view->translation.z};
  const int32_t inStride = TRANSFORM_setinstride(static_cast<int32_t>(sizeof(tVector3)));
  const int32_t outStride = TRANSFORM_setoutstride(static_cast<int32_t>(sizeof(tDriverVertex)));
  const tMatrix3* oldMatrix = TRANSFORM_setmatrix(&full);
  const tVector3* oldTranslation = TRANSFORM_settranslation(&translation);
  uint8_t* oldCodes = TRANSFORM_setclipcodes(nullptr);
  TRANSFORM_vertices(kTransformRotate | kTransformTranslate | kTransformProject, count, points, out);
  TRANSFORM_setinstride(inStride);
  TRANSFORM_setoutstride(outStride);
  TRANSFORM_setclipcodes(oldCodes);
  TRANSFORM_setmatrix(oldMatrix);
  TRANSFORM_settranslation(oldTranslation);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t code = 0;
    CLIP_outcode(&out[i], &code);
    out[i].colour2 = (out[i].colour2 & ~0xFFu) | code;
  }
}

// Links the triangles of one prepared set that face the camera (by the cull winding flag) and
// are not wholly outside one clip plane.
void LinkTriangles(tPolyNode* prepared, int32_t count, void* const* texture, bool shadow) {
  for (int32_t t = 0; t < count; ++t) {
    tPolyNode& node = prepared[t];
    const tDriverVertex *a = node.v[0], *b = node.v[1], *c = node.v[2];
    if ((a->colour2 & b->colour2 & c->colour2 & 0xFFu) != 0) continue;
    const float cross = (b->x - a->x) * (c->y - a->y) - (b->y - a->y) * (c->x - a->x);
    const int32_t sign = cross < 0.0f ? 1 : 0;
    if (sign == gCullWinding) continue;
    node.texture = texture;
    if (shadow) node.flags |= kNodeBlend1;
    Append(&node.head);
  }
}

tStateNode gShadowOn{{nullptr, kNodeState, 0.0f}, 40, 1};
tStateNode gShadowOff{{nullptr, kNodeState, 0.0f}, 40, 3};

void DrawMesh(AnimFigure& f, const tRenderView* view, const tVector3& at, float fade, float phase) {
  if (fade < 0.01f) return;
  tBamDef* def = f.definition;
  tBamAnim* anim = def->animation;
  if (!anim || !anim->data || anim->header.frameCount <= 0 || anim->header.vertexCount <= 0) return;
  const bool main = IsMainView(view);
  const bool mirrorX = Sim_IsInRace() && !main && view->mirror != 0;
  gCullWinding = main || view->mirror == 0 ? 0 : 1;
  const tMatrix3 model = ModelMatrix(def->uniformScale, f.heading, mirrorX, false);

  const FramePoint now = FrameAt(def, f.tag, phase);
  const float alpha = std::min(now.alpha, fade);
  int32_t f0 = 0, f1 = 0;
  float weight = 0.0f;
  DecodeOnce(anim, now.frame, &f0, &f1, &weight);
  const int32_t V = anim->header.vertexCount;
  if (f.blendLength > 0.001f && f.blendElapsed < f.blendLength) {
    gDecoded.anim = nullptr;  // the positions become a blend
    // The previous sequence's frame at the time the blend began, eased out: s = 2w - w^2.
    static std::vector<tVector3> scratch;
    if (scratch.size() < static_cast<size_t>(V)) scratch.resize(static_cast<size_t>(V));
    tVector3* previous = scratch.data();
    const FramePoint then = FrameAt(def, f.previousTag, BamDef_GetPhase(def, f.previousTag, f.previousTime));
    int32_t p0 = 0, p1 = 0;
    float pw = 0.0f;
    DecodeFrame(anim, then.frame, previous, &p0, &p1, &pw);
    const float w = f.blendElapsed / f.blendLength, s = 2.0f * w - w * w;
    for (int32_t i = 0; i < V; ++i) {
      tVector3& c = anim->positions[i];
      c = {s * c.x + (1.0f - s) * previous[i].x, s * c.y + (1.0f - s) * previous[i].y,
           s * c.z + (1.0f - s) * previous[i].z};
    }
  }
  Transform(view, model, at, V, anim->positions, anim->vertices[0]);

  // One colour per table normal.
  tMatrix3 transposed;
  MATRIX_transpose(&model, &transposed);
  tVector3 light = f.lightGiven ? f.lightDirection : tVector3{0.0f, 1.0f, 0.0f};
  const float ll = std::sqrt(light.x * light.x + light.y * light.y + light.z * light.z);
  light = ll > 0.0f ? tVector3{light.x / ll, light.y / ll, light.z / ll} : tVector3{0.0f, 1.0f, 0.0f};
  tVector3 local;
  VEC3_mulmatrix(&light, &transposed, &local);
  const uint32_t lc = f.lightGiven ? f.lightColour : 0xFFFFFFFFu;
  const uint32_t ac = f.lightGiven ? f.addedColour : 0xFF000000u;
  const float lightCh[3] = {static_cast<float>(lc >> 16 & 0xFF), static_cast<float>(lc >> 8 & 0xFF),
                            static_cast<float>(lc & 0xFF)};
  const int32_t addCh[3] = {static_cast<int32_t>(ac >> 16 & 0xFF), static_cast<int32_t>(ac >> 8 & 0xFF),
                            static_cast<int32_t>(ac & 0xFF)};
  // The colour of a table normal, worked out the first time a vertex asks for it (a figure's
  // frames use a few dozen of the 162).
  // Entries hold blue, green, red, as a colour word's low bytes lie.
  alignas(4) uint8_t table[kBamNormalCount][4];
  bool known[kBamNormalCount] = {};
  auto colourOf = [&](int n) -> const uint8_t* {
    if (!known[n]) {
      const float* nv = kBamNormals[n];
      float l = std::clamp(nv[0] * local.x + nv[1] * local.y + nv[2] * local.z, 0.0f, 1.0f);
      l = std::max(l, f.ambient);
      for (int c = 0; c < 3; ++c)
        table[n][2 - c] = static_cast<uint8_t>(std::min(255, RoundHalfUp(l * lightCh[c]) + addCh[c]));
      table[n][3] = 0;
      known[n] = true;
    }
    return table[n];
  };
  const uint32_t alphaByte = static_cast<uint32_t>(static_cast<int32_t>(alpha * 255.0f)) << 24;
  const uint8_t* na = anim->frameVertices + 4 * static_cast<size_t>(V) * f0;
  const uint8_t* nb = anim->frameVertices + 4 * static_cast<size_t>(V) * f1;
  for (int32_t i = 0; i < V; ++i) {
    const uint8_t* ca = colourOf(na[4 * i + 3] % kBamNormalCount);
    const uint8_t* cb = colourOf(nb[4 * i + 3] % kBamNormalCount);
    uint32_t rgb = 0;
#if defined(__SSE2__)
    {
      // The three channels at once, each as the plain loop has it: truncated, then clamped by the
      // saturating packs.
      int32_t wa, wb;
      std::memcpy(&wa, ca, 4);
      std::memcpy(&wb, cb, 4);
      const __m128i zero = _mm_setzero_si128();
      const __m128i ia = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(wa), zero), zero);
      const __m128i ib = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(wb), zero), zero);
      const __m128 v = _mm_add_ps(_mm_cvtepi32_ps(ia), _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(ib, ia)), _mm_set1_ps(weight)));
      const __m128i t = _mm_cvttps_epi32(v);
      const __m128i p16 = _mm_packs_epi32(t, t);
      rgb = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(p16, p16))) & 0x00FFFFFFu;
    }
#else
    for (int c = 2; c >= 0; --c) {
      const float v = ca[c] + (cb[c] - ca[c]) * weight;
      rgb = rgb << 8 | static_cast<uint32_t>(std::clamp(static_cast<int32_t>(v), 0, 255));
    }
#endif
    anim->vertices[0][i].colour = alphaByte | rgb;
  }
  void* const* texture = def->texture ? &def->texture->handle : nullptr;
  LinkTriangles(anim->prepared[0], anim->header.triangleCount, texture, false);
}

void DrawShadow(AnimFigure& f, const tRenderView* view, const tVector3& at, float fade, float shadowFade, float phase) {
  tBamDef* def = f.definition;
  if (def->shadowAlpha < 1.0f || fade < 0.01f) return;
  tBamAnim* anim = def->animation;
  if (!anim || !anim->data || anim->header.frameCount <= 0) return;
  const bool mirrorX = Sim_IsInRace() && view->mirror != 0;
  const tMatrix3 model = ModelMatrix(def->uniformScale, f.heading, mirrorX, true);
  const FramePoint now = FrameAt(def, f.tag, phase);
  const int32_t a = static_cast<int32_t>(std::min(now.alpha, shadowFade) * def->shadowAlpha);
  // A shadow faded out (past 40 m) would blend nothing onto the road.
  if (a <= 0) return;
  int32_t f0 = 0, f1 = 0;
  float weight = 0.0f;
  DecodeOnce(anim, now.frame, &f0, &f1, &weight);
  const int32_t V = anim->header.vertexCount;
  Transform(view, model, at, V, anim->positions, anim->vertices[1]);
  const uint32_t colour = static_cast<uint32_t>(std::clamp(a, 0, 255)) << 24;
  for (int32_t i = 0; i < V; ++i) anim->vertices[1][i].colour = colour;
  void* const* texture = def->texture ? &def->texture->handle : nullptr;
  Append(&gShadowOn.head);
  LinkTriangles(anim->prepared[1], anim->header.triangleCount, texture, true);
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
  gDecoded.anim = nullptr;  // another figure may have left its own frame in the positions
  if (main && static_cast<int32_t>(gGameOptions.ui.detail) > 1) {
    // Two faint copies a hair to either side soften the figure's edges.
    Draw_SetRenderState(4, 0);
    for (const float o : {0.005f, -0.005f}) {
      const tVector3 at{position.x + o, position.y + o, position.z};
      DrawMesh(*this, view, at, fade * 0.4f, phase);
      Flush(view);
    }
    Draw_SetRenderState(4, 1);
  }
  DrawMesh(*this, view, position, fade, phase);
  if (main) DrawShadow(*this, view, position, fade, shadowFade, phase);
  Flush(view);
}

// Weak, as the cars' drawing: the frame tests' scripted world records the call in its place.
[[gnu::weak]] void SceneAnim_DrawAll(const tRenderView* view) {
  if (!view || !SceneAnim_Loaded()) return;
  for (int32_t i = 0; i < gCount; ++i) {
    AnimFigure& f = gPool[i];
    float fade = 0.0f, shadowFade = 0.0f;
    if (!f.placed || !f.IsVisible(view, &fade, &shadowFade)) continue;
    if (!SceneAnim_LastLapReached(i)) continue;
    gList = {};
    f.Draw(view, fade, shadowFade);
    Flush(view);
  }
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
