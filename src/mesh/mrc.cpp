/*
 * Turns model parts into entries on the mesh node list. On the software path a part's vertices are
 * transformed into its slice of the model's work array, then coloured, then given environment
 * coordinates, and last its triangle nodes are tested and linked. The queueing step reads what the
 * earlier steps left in the work vertices, so it has to run last. Colours, textures and switches
 * come from gMrcState, which must be set before the draw. Parts with level-of-detail data leave
 * early through a routine chosen by draw mode, transform flag and camera distance.
 */
#include "mesh/mrc.h"

#include <algorithm>
#include <cmath>

#include "graphics/clip.h"
#include "mesh/fce.h"
#include "mesh/lod.h"
#include "mesh/mrcbuf.h"
#include "mesh/mrcstate.h"
#include "platform/transform.h"

namespace {

constexpr float kDepthStart = 0.99998474f;
constexpr uint32_t kTransformMode = 0xE;  // rotate, translate, project; the clip codes follow

const tMatrix3 kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
const tVector3 kZero = {0, 0, 0};

MeshDrawRoutine gMeshDrawRoutine = nullptr;

tVector3 Add(const tVector3& a, const tVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

tVector3 Mul(const tVector3& v, const tMatrix3& m) {
  tVector3 out;
  VEC3_mulmatrix(&v, &m, &out);
  return out;
}

// Transforms `count` points into the work vertices, each with its clip code in the specular word.
void Transform(const tMatrix3& matrix, const tVector3& translation, int32_t count, const tVector3* points,
               tDriverVertex* work) {
  // The transform settings outlive the call and each setter hands back the old value, so all four
  // are put back afterwards for the next user.
  const int32_t stride = TRANSFORM_setoutstride(static_cast<int32_t>(sizeof(tDriverVertex)));
  const tMatrix3* oldMatrix = TRANSFORM_setmatrix(&matrix);
  const tVector3* oldTranslation = TRANSFORM_settranslation(&translation);
  uint8_t* oldCodes = TRANSFORM_setclipcodes(nullptr);
  TRANSFORM_vertices(kTransformMode, count, points, work);
  TRANSFORM_setoutstride(stride);
  TRANSFORM_setclipcodes(oldCodes);
  TRANSFORM_setmatrix(oldMatrix);
  TRANSFORM_settranslation(oldTranslation);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t code = 0;
    CLIP_outcode(&work[i], &code);
    // Just the low byte changes: the queueing step reads the clip code back from there, and the
    // upper 24 bits survive.
    work[i].colour2 = (work[i].colour2 & ~0xFFu) | code;
  }
}

// Vertex colours from the light in object space (lightVector . transpose(object)).
void Light(Mrc_tModel* m, int32_t first, int32_t count, const tMatrix3& object) {
  const tMrcState& s = gMrcState;
  tDriverVertex* work = m->work + first;
  if (s.drawMode == 0) {
    for (int32_t i = 0; i < count; ++i) work[i].colour = s.lightColour;
    return;
  }
  tMatrix3 transposed;
  MATRIX_transpose(&object, &transposed);
  // Taking the light into object space once spares rotating every normal. The transpose undoes the
  // object matrix only if that is a pure rotation; scaling in it would alter the brightness.
  const tVector3 light = Mul(s.lightVector, transposed);
  float* intensity = m->intensity + first;
  VEC3_dotarray(count, m->normals + first, &light, intensity);
  for (int32_t i = 0; i < count; ++i) {
    const float in = intensity[i];
    // The negated test also sends a NaN intensity to the ambient colour.
    if (!(in > 0.0f)) {
      work[i].colour = s.ambientColour;
      continue;
    }
    const float t = std::min(in, 1.0f);
    // Brightness runs linearly from ambient to full: ambient 100, range 155 and t 0.5 give 177.5,
    // which rounds to 178. The sums must stay within 0..255, since the channels are merged without
    // masks.
    const auto r = static_cast<uint32_t>(std::nearbyint(t * s.rangeF[0] + s.ambientF[0]));
    const auto g = static_cast<uint32_t>(std::nearbyint(t * s.rangeF[1] + s.ambientF[1]));
    const auto b = static_cast<uint32_t>(std::min(std::nearbyint(t * s.rangeF[2] + s.ambientF[2]), s.fullF[2]));
    work[i].colour = s.alpha | r << 16 | g << 8 | b;
  }
}

bool ValidPart(const Mrc_tModel* m, int32_t part) { return m && part >= 0 && part < m->partCount; }

}  // namespace

Mrc_DrawRoutine Mrc_SelectDrawRoutine(int32_t flag, void* envTexture) {
  const tMrcState& s = gMrcState;
  // The distance decides whether the environment layer is drawn at all. Distance 25 gives 20 x
  // 0.025 = 0.5, then 0.625; beyond about 44.7 the value falls under 0.01 and the layer is
  // dropped.
  const float c = std::clamp(s.cameraDistance, 5.0f, 45.0f);
  float x = (50.0f - c - 5.0f) * 0.025f;
  x = std::clamp(x > 0.8f ? 1.0f : 1.25f * x, 0.0f, 1.0f);
  const bool env = !(x < 0.01f) && envTexture;
  const int32_t mode = s.drawMode;
  if (Mrc_GetTransformFlag() == 0) {
    if (!env) return mode == 0 ? DrawMeshA0 : DrawMeshA1;
    return mode == 0 ? DrawMeshA3 : mode == 1 ? DrawMeshA4 : DrawMeshA5;
  }
  if (!env) return mode == 0 ? DrawMeshC0 : DrawMeshC1;
  if (mode == 0) return DrawMeshC3;
  if (mode == 1) return DrawMeshC4;
  return flag && s.envMapEnable ? DrawMeshA6 : DrawMeshC5;
}

float Mrc_DrawMesh(Mrc_tModel* m, int32_t part, const tMatrix3* m1, const tVector3* t1, const tMatrix3* m2,
                   const tVector3* t2, const tMatrix3* m3, const tVector3* t3, void* envTexture) {
  if (!ValidPart(m, part)) return 0.0f;
  const tMrcState& s = gMrcState;
  if (s.lodEnable && m->lod) {
    const Mrc_DrawRoutine routine = Mrc_SelectDrawRoutine(m->pages[1] != nullptr, envTexture);
    return routine(m->lod, part, m1, t1, m2, t2, m3, t3, envTexture, 0);
  }
  const int32_t first = Mrc_PartFirstVertex(m, part), count = Mrc_PartVertexCount(m, part);
  if (count <= 0) return 0.0f;
  const tMatrix3& M1 = m1 ? *m1 : kIdentity;
  const tMatrix3& M2 = m2 ? *m2 : kIdentity;
  const tMatrix3& M3 = m3 ? *m3 : kIdentity;
  // t1 is not turned by M1, because p.M1 + t1 adds it after that turn; M2 and M3 do act on it.
  // This must stay in step with the matrix product below.
  const tVector3 translation = Add(Mul(Add(Mul(t1 ? *t1 : kZero, M2), t2 ? *t2 : kZero), M3), t3 ? *t3 : kZero);
  tMatrix3 object, full;
  MATRIX_mult(&M1, &M2, &object);
  MATRIX_mult(&object, &M3, &full);
  tDriverVertex* work = m->work + first;
  Transform(full, translation, count, m->vertices + first, work);
  // Lighting gets M1.M2 without M3, so the light vector belongs to the space M3 starts from. A
  // model without nodes skips this but is still transformed for its depth answer.
  if (m->nodes) Light(m, first, count, object);
  if (envTexture) {
    tMatrix3 rotation;
    MATRIX_mult(&object, &s.lightMatrix, &rotation);
    tVector3* rotated = m->rotatedNormals + first;
    TRANSFORM_rotate(count, m->normals + first, &rotation, rotated);
    for (int32_t i = 0; i < count; ++i) {
      const tVector3& n = rotated[i];
      // Sphere mapping: a unit normal along z lands on the centre (0.5, 0.5), while (1, 0, 0)
      // gives f = 0.5 and u = 1. Taking |n.z| folds front and back onto the same disc, so the
      // root's argument cannot reach zero.
      const float f = 0.707106f / std::sqrt((std::fabs(n.z) + 1.0f) * 2.0f);
      work[i].u = f * n.x + 0.5f;
      work[i].v = f * n.y + 0.5f;
    }
  }
  Mrc_QueueTriangles(m, part, envTexture);
  float nearest = kDepthStart;
  for (int32_t i = 0; i < count; ++i) nearest = std::min(nearest, work[i].z);
  return 600.0f * nearest;
}

float Mrc_DrawModel(Mrc_tModel* m, const tMatrix3* m2, const tVector3* t2, const tMatrix3* m3, const tVector3* t3,
                    void* envTexture) {
  if (!m || m->partCount == 0) return kMrcNoPartsDepth;
  float nearest = 0.0f;
  for (int32_t p = 0; p < m->partCount; ++p) {
    const tVector3 at = Mrc_PartPosition(m, p);
    const float depth = Mrc_DrawMesh(m, p, nullptr, &at, m2, t2, m3, t3, envTexture);
    // The first part seeds the minimum, as the initial 0 would otherwise win. A part without
    // vertices on the software path answers 0 and so pulls the whole model to 0.
    nearest = p == 0 ? depth : std::min(nearest, depth);
  }
  return nearest;
}

void Mrc_QueueTriangles(Mrc_tModel* m, int32_t part, void* envTexture) {
  if (!ValidPart(m, part) || !m->nodes) return;
  const tMrcState& s = gMrcState;
  const int32_t first = Mrc_PartFirstTriangle(m, part), count = Mrc_PartTriangleCount(m, part);
  const int32_t pages = m->pageCount;
  for (int32_t i = first; i < first + count; ++i) {
    tTwoPassNode& n = m->nodes[i];
    // A node lacking a corner ends the queueing for the whole part, not just for this triangle.
    if (!n.v[0] || !n.v[1] || !n.v[2]) return;
    const tDriverVertex &a = *n.v[0], &b = *n.v[1], &c = *n.v[2];
    const uint8_t ca = a.colour2 & 0xFF, cb = b.colour2 & 0xFF, cc = c.colour2 & 0xFF;
    // Winding test on screen positions, left out when a corner has clip bit 0 set. For a (0,0), b
    // (10,0), c (0,10), p1 is -100 and p2 is 0, so the triangle is dropped unmirrored and kept
    // mirrored.
    if (!(n.flags & kMrcNodeAnyWinding) && !((ca | cb | cc) & 1)) {
      const float p1 = (c.y - b.y) * (a.x - b.x), p2 = (a.y - b.y) * (c.x - b.x);
      if ((p2 > p1) != (s.mirror != 0)) continue;
    }
    if ((n.flags & kMrcNodeBroken) && s.showBroken != 1) continue;
    // A bit common to all three codes means the corners lie outside the same boundary, so nothing
    // can be visible. Corners outside different boundaries still pass.
    if (ca & cb & cc) continue;
    n.flags |= kMrcNodeQueued;
    n.texture1 = m->pages[0];
    // Page numbers past the model's own select the extra kinds: with two pages, 0 and 1 are its
    // textures, 2 is the special kind and 3 the optional one.
    const int32_t page = n.flags & kMrcNodePageMask;
    if (page == pages) {
      if (s.specialEnable == 0) continue;
      n.texture1 = s.specialTexture;
      n.flags = static_cast<uint16_t>((n.flags & 0xF7BF) | kMrcNodeNoLayer);
    } else if (page == pages + 1) {
      if (s.optionEnable == 0) continue;
      const uint32_t group = m->triangles[i].flags & kFceTriGroupMask;
      n.flags = static_cast<uint16_t>((n.flags & 0xF7BF) | kMrcNodeNoLayer);
      n.texture1 = s.effectTexture2;
      // Group 1 tests bit 0 and group 5 bit 4; group 0 wraps round to bit 31.
      if (!((s.materialBits >> ((group - 1) & 31)) & 1)) continue;
    } else {
      n.texture1 = (n.flags & kMrcNodeDamaged) ? s.effectTexture1 : m->pages[page];
    }
    const tDriverVertex* v[3] = {&a, &b, &c};
    // Colours are copied into the node, with the second alpha replacing the top byte for flagged
    // page 0 triangles.
    for (int k = 0; k < 3; ++k)
      n.colour1[k] = page == 0 && (n.flags & kMrcNodeSecondAlpha) ? (v[k]->colour & 0xFFFFFFu) | s.alpha2 : v[k]->colour;
    // Nodes stay in the model between draws, so a second-pass flag from an earlier draw has to be
    // cleared here.
    if (!envTexture) {
      n.flags &= static_cast<uint16_t>(~kMrcNodeSecondPass);
    } else if (!(n.flags & kMrcNodeNoLayer)) {
      for (int k = 0; k < 3; ++k) {
        n.uv2[k][0] = v[k]->u;
        n.uv2[k][1] = v[k]->v;
        n.colour2[k] = (n.flags & kMrcNodeTint2) ? s.tint2 : s.tint;
      }
      n.flags |= kMrcNodeSecondPass;
      n.texture2 = envTexture;
    }
    // The node is linked in place, not copied, so queueing a part twice before Mrc_EndList would
    // relink nodes already on the list and break the chain.
    Mrc_Append(&gMrcFill.nodeList, &n.head);
  }
}

void Mrc_DrawPart(Mrc_tModel* m, int32_t part, const tMatrix3* m1, const tVector3* t1, const tMatrix3* m2,
                  const tVector3* t2, const tMatrix3* m3, const tVector3* t3, void* envTexture) {
  (void)envTexture;  // no environment layer on this path
  if (!ValidPart(m, part)) return;
  const int32_t first = Mrc_PartFirstVertex(m, part), count = Mrc_PartVertexCount(m, part);
  if (count <= 0) return;
  const tMatrix3& M1 = m1 ? *m1 : kIdentity;
  const tMatrix3& M2 = m2 ? *m2 : kIdentity;
  const tMatrix3& M3 = m3 ? *m3 : kIdentity;
  tVector3* offsets = m->offsets + first;
  for (int32_t i = 0; i < count; ++i) {
    const tVector3& v = m->vertices[first + i];
    // Vertices with flag 4 stay put while the rest turn with M1, so the part bends between them.
    // The model's own vertices are left unchanged, and repeated draws do not add up.
    offsets[i] = (m->vertexFlags[first + i] & 4) ? v : Mul(v, M1);
  }
  tMatrix3 full;
  MATRIX_mult(&M2, &M3, &full);
  const tVector3 translation = Add(Mul(Add(Mul(t1 ? *t1 : kZero, M2), t2 ? *t2 : kZero), M3), t3 ? *t3 : kZero);
  Transform(full, translation, count, offsets, m->work + first);
  // The normals are lit with M2 alone, so the turn by M1 does not show in the shading.
  if (m->nodes) Light(m, first, count, M2);
  Mrc_QueueTriangles(m, part, nullptr);
}

void Mesh_SetDrawRoutine(MeshDrawRoutine routine) { gMeshDrawRoutine = routine; }
void Mesh_Draw() {}
