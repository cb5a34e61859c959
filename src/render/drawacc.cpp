/*
 * Walks a render list and draws each node by its type. Quads, triangles and two-pass triangles are
 * taken as runs, whose functions return the first node they did not handle; other nodes go one at
 * a time. Polygons wholly in view are copied into a batch for one mesh call, while those crossing
 * an edge go singly to the clipper. Mesh nodes look up their passes in a table by type. Drawing
 * writes colours and texture coordinates into the nodes' own vertices, so the order of passes
 * matters. States go through the cache in Draw_SetRenderState, apart from kStateModulate, which is
 * sent directly.
 */
#include "render/drawacc.h"

#include <algorithm>

#include "graphics/clip.h"
#include "graphics/set3d.h"
#include "render/draw.h"
#include "render/interim.h"
#include "render/ozsclip.h"
#include "render/renderlist.h"
#include "render/screen.h"
#include "shell/amf.h"
#include "shell/channel.h"
#include "render/hrz.h"
#include "render/render.h"

AMF_MODULE();

namespace {

// The clipper's vertex type as last set here; unknown until the first walk.
int32_t gClipType = -1;

// Skips the call when the type is unchanged. This holds as long as code that calls CLIP_settype
// elsewhere puts the type back; otherwise gClipType is out of step with the clipper.
void SetClipType(int32_t type) {
  if (gClipType == type) return;
  CLIP_settype(type);
  gClipType = type;
}

void Select(void* texture) { Draw_SetRenderState(kStateTexture, reinterpret_cast<intptr_t>(texture)); }

// Wholly inside quads or triangles of one run with one texture, waiting for one mesh call. The
// indices of a batch are always 0, 1, 2, ...: the vertices are copies laid out in order.
constexpr int kBatchVertices = 1024;

struct Sequence {
  uint32_t v[kBatchVertices];
  Sequence() {
    for (int i = 0; i < kBatchVertices; ++i) v[i] = static_cast<uint32_t>(i);
  }
};
const Sequence gSequence;

// Holds n vertices, a whole number of primitives of `corners` vertices each. The corner count may
// change only while the batch is empty, which DrawPolyRun ensures by flushing at its end.
struct PolyBatch {
  tDriverVertex v[kBatchVertices];
  int n = 0;
  int corners = 4;
  void* texture = nullptr;

  void Flush() {
    // The texture is selected here, once for the whole batch, and not as each primitive is added.
    if (!n) return;
    Select(texture);
    // One primitive goes as itself, as the single calls would send it.
    if (corners == 4)
      n == 4 ? PELTRO_drawquad(&v[0], &v[1], &v[2], &v[3]) : PELTRO_drawquadmesh(n / 4, v, gSequence.v);
    else
      n == 3 ? PELTRO_drawtri(&v[0], &v[1], &v[2]) : PELTRO_drawtrimesh(n / 3, v, gSequence.v);
    n = 0;
  }
  void Add(tDriverVertex* const* vertices, void* tex, bool zForm) {
    // A full batch is 256 quads, or 341 triangles (1023 vertices), as one more triangle would need
    // 1026. The flush must come before the new texture is stored, since Flush selects the stored
    // one.
    if (n && (tex != texture || n + corners > kBatchVertices)) Flush();
    texture = tex;
    // When the preparation fails, n stays put and the next primitive reuses the slot.
    if (OzsClip_PrepareInside(vertices, corners, zForm, &v[n])) n += corners;
  }
};
PolyBatch gBatch;

constexpr float kDefaultUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Types 0 and 1: one flag step for the run, then each node.
tRenderNode* DrawPolyRun(tRenderNode* first) {
  // A run is a stretch of nodes with the same type and flags, so the states are set once. The
  // first node matches itself, so the returned node lies beyond it and the list walk moves on.
  const int16_t type = first->type;
  const uint16_t flags = reinterpret_cast<tPolyNode*>(first)->flags;
  const int corners = type == kNodeQuad ? 4 : 3;
  const bool zForm = flags & kNodeDepthFromZ;
  DrawAcc_ApplyNodeFlags(flags);
  gBatch.corners = corners;
  tRenderNode* n = first;
  for (; n && n->type == type && reinterpret_cast<tPolyNode*>(n)->flags == flags; n = n->next) {
    auto* q = reinterpret_cast<tPolyNode*>(n);
    // `all` keeps the clip bits shared by the corners and `any` those set in at least one. Codes
    // 1, 1, 3, 1 give all = 1: the corners lie beyond one common edge and the polygon is skipped.
    // Codes 1, 0, 0, 0 give all = 0 and any = 1: it must be clipped.
    uint8_t all = 0xFF, any = 0;
    for (int i = 0; i < corners; ++i) {
      const uint8_t c = OzsClip_Code(q->v[i]);
      all &= c;
      any |= c;
    }
    if (all) continue;
    void* texture = nullptr;
    if (q->texture) {
      // Coordinates come from the node, stay as the vertices have them, or default to the whole
      // texture; a triangle uses the first three default corners. They are written into the
      // vertices, so this must come before the batch copies them.
      if (flags & kNodeNodeUv) {
        for (int i = 0; i < corners; ++i) {
          q->v[i]->u = q->uv[i][0];
          q->v[i]->v = q->uv[i][1];
        }
      } else if (!(flags & kNodeKeepUv)) {
        for (int i = 0; i < corners; ++i) {
          q->v[i]->u = kDefaultUv[i][0];
          q->v[i]->v = kDefaultUv[i][1];
        }
      }
      // The node points at a texture pointer, not at a texture, so whatever that pointer holds at
      // drawing time is used.
      texture = *q->texture;
    }
    if (!any) {
      gBatch.Add(q->v, texture, zForm);
      continue;
    }
    // Earlier polygons in the batch go out first to keep the list order, which blending depends
    // on. The flush may select another texture, so this polygon's own is selected after it.
    gBatch.Flush();
    Select(texture);
    if (corners == 4)
      (zForm ? OzsClip_DrawQuadZ : OzsClip_DrawQuad)(q->v[0], q->v[1], q->v[2], q->v[3]);
    else
      (zForm ? OzsClip_DrawTriZ : OzsClip_DrawTri)(q->v[0], q->v[1], q->v[2]);
  }
  // The next run may set other states or another corner count, so nothing may stay waiting.
  gBatch.Flush();
  return n;
}

void SetVertices(tDriverVertex* const* v, const float (*uv)[2], const uint32_t* colours, bool withUv) {
  // Without a texture the vertices keep the coordinates they had.
  for (int i = 0; i < 3; ++i) {
    v[i]->colour = colours[i];
    if (withUv) {
      v[i]->u = uv[i][0];
      v[i]->v = uv[i][1];
    }
  }
}

// True when the three corners share a clip bit, so the triangle lies wholly beyond one edge.
bool Outside(tDriverVertex* const* v) { return OzsClip_Code(v[0]) & OzsClip_Code(v[1]) & OzsClip_Code(v[2]); }

// Type 3: the run's first passes opaque, then its second passes blended over them; a second pass
// is drawn once, whatever draws the list again.
tRenderNode* DrawTwoPassRun(tRenderNode* first) {
  // The first loop also finds the end of the run, and the second stops there. Finishing the first
  // passes before any second pass lets the blended layer lie over neighbouring triangles too.
  Draw_SetRenderState(kStateDepthWrite, 1);
  Draw_SetRenderState(kStateBlend, 0);
  tRenderNode* end = first;
  for (; end && end->type == kNodeTwoPassTri; end = end->next) {
    auto* t = reinterpret_cast<tTwoPassNode*>(end);
    if (!(t->flags & kTwoPassFirst) || Outside(t->v)) continue;
    SetVertices(t->v, t->uv1, t->colour1, t->texture1 != nullptr);
    Select(t->texture1);
    OzsClip_DrawTri(t->v[0], t->v[1], t->v[2]);
  }
  Draw_SetRenderState(kStateBlend, 1);
  for (tRenderNode* n = first; n != end; n = n->next) {
    auto* t = reinterpret_cast<tTwoPassNode*>(n);
    if (!(t->flags & kTwoPassSecond)) continue;
    // The flag is cleared before the view test, so a second pass outside the view counts as used
    // as well.
    t->flags &= static_cast<uint16_t>(~kTwoPassSecond);
    if (Outside(t->v)) continue;
    SetVertices(t->v, t->uv2, t->colour2, t->texture2 != nullptr);
    if (t->texture2) Select(t->texture2);
    OzsClip_DrawTri(t->v[0], t->v[1], t->v[2]);
  }
  return end;
}

void DrawLine(tPolyNode* l) {
  Select(nullptr);
  DrawAcc_ApplyNodeFlags(l->flags);
  // The codes are worked out here because the line call takes them as arguments.
  uint8_t c0 = 0, c1 = 0;
  CLIP_outcode(l->v[0], &c0);
  CLIP_outcode(l->v[1], &c1);
  OzsClip_DrawLine(l->v[0], l->v[1], c0, c1);
}

void DrawStrip(tStripNode* s) {
  DrawAcc_ApplyNodeFlags(s->flags);
  Select(s->texture);
  tDriverVertex* v = s->vertices;
  const uint32_t* k = s->indices;
  for (int i = 0; i < s->count; ++i) {
    // Turning the even triangles round gives the whole strip one winding. Indices 0, 1, 2, 3 draw
    // as 2-1-0 and then 1-2-3. The count is of triangles, so the node needs count + 2 indices.
    if (i & 1)
      CLIP_drawtri(&v[k[i]], &v[k[i + 1]], &v[k[i + 2]]);
    else
      CLIP_drawtri(&v[k[i + 2]], &v[k[i + 1]], &v[k[i]]);
  }
}

void DrawQuadMesh(tQuadMeshNode* q) {
  DrawAcc_ApplyNodeFlags(q->flags);
  Select(q->texture);
  CLIP_drawquadmesh(q->count, q->vertices, q->indices, q->codes);
}

// ---------------------------------------------------------------- mesh nodes

enum MeshKind : uint8_t { kPlain, kReflect, kSkipped, kHalf, kSpecular, kSpecularLayer, kLayered };

// The row is found by type less kNodeMeshFirst, so the order of the table below is fixed: type 18
// is entry 9, a clipped specular mesh that writes depth.
struct MeshRow {
  MeshKind kind;
  bool clipped;
  int8_t depthWrite;  // the depth writing of the type's pair; -1: the row sets its own
};

// Types 9 to 32.
constexpr MeshRow kMeshRows[24] = {
    {kPlain, true, 1},          {kPlain, false, 1},         {kReflect, true, -1},       {kReflect, false, -1},
    {kPlain, true, 0},          {kPlain, false, 0},         {kSkipped, true, -1},       {kSkipped, false, -1},
    {kHalf, true, 1},           {kSpecular, true, 1},       {kSpecularLayer, true, 1},  {kHalf, false, 1},
    {kHalf, true, 0},           {kSpecular, true, 0},       {kSpecularLayer, true, 0},  {kHalf, false, 0},
    {kSpecular, false, 1},      {kSpecularLayer, false, 1}, {kLayered, true, -1},       {kLayered, true, -1},
    {kSpecular, false, 0},      {kSpecularLayer, false, 0}, {kLayered, true, -1},       {kLayered, true, -1},
};

// One mesh node with the choice of draw call made once, then used for each of its passes. A row
// marked as not clipped goes straight to the driver whatever its codes say.
struct MeshDraw {
  tMeshNode* m;
  bool clipped;
  bool inside;  // every clip code 0: the unclipped call does

  void Draw() const {
    if (clipped && !inside)
      CLIP_drawtrimesh(m->triangles, m->vertices, m->indices, m->codes);
    else
      PELTRO_drawtrimesh(m->triangles, m->vertices, m->indices);
  }
  // Through the cache like every other state: a run of meshes sends its blending once.
  void Blend(intptr_t mode) const { Draw_SetRenderState(kStateBlend, mode); }
  // Overwrites the first coordinates without saving them, so the base pass has to be drawn before
  // this.
  void SecondUv() const {
    for (int i = 0; i < m->vertexCount; ++i) {
      m->vertices[i].u = m->uv2[i][0];
      m->vertices[i].v = m->uv2[i][1];
    }
  }
  void Colours(uint32_t colour) const {
    for (int i = 0; i < m->vertexCount; ++i) m->vertices[i].colour = colour;
  }
};

// The low byte of a float truncated toward zero; a value out of the integer range gives 0 as the
// processor's integer indefinite does.
uint32_t TruncByte(float f) {
  // The negated range test also catches a NaN, for which the conversion to an integer would be
  // undefined.
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(f)) & 0xFF;
}

// The inverse of the specular colour, each channel held down to the node's intensity.
uint32_t InverseSpecular(uint32_t specular, uint32_t d) {
  // Each channel is compared in place, as both sides hold bits of that channel alone. Specular
  // 0x00F02030 with d = 0x80 gives 0xFF0F8080: red is its inverse 0x0F, while green 0xDF and blue
  // 0xCF are held to 0x80.
  const uint32_t inv = ~specular;
  return 0xFF000000u | std::min(inv & 0xFF0000u, d << 16) | std::min(inv & 0xFF00u, d << 8) | std::min(inv & 0xFFu, d);
}

void SelectShared() { Select(gHrzReflectionTexture ? *gHrzReflectionTexture : nullptr); }

// Types 11 and 12: the environment reflection over the base.
void DrawReflect(const MeshDraw& d, bool type11) {
  // Draws the base first with the vertices' own colours and coordinates, then reuses the same
  // vertices for up to two blended passes. The base must come first because the loop below
  // replaces its colours and SecondUv its coordinates.
  tMeshNode* m = d.m;
  Draw_SetRenderState(kStateDepthWrite, 1);
  d.Blend(0);
  d.Draw();
  d.Blend(1);
  Display_FlushWindow();
  Render_SelectReflectionTexture();
  for (int i = 0; i < m->vertexCount; ++i) {
    // The reflection colour comes from colour2 with bit 30 cleared and red held to 0x7F:
    // 0x40C01020 becomes 0x007F1020.
    uint32_t c = m->vertices[i].colour2 & ~0x40000000u;
    if (c & 0x00800000u) c = (c & 0xFF00FFFFu) | 0x007F0000u;
    m->vertices[i].colour = c;
  }
  d.SecondUv();
  if (Render_ReflectionPassA()) {
    d.Draw();
    Display_FlushWindow();
  }
  // The environment map is selected only when pass B is wanted, and its answer decides whether the
  // pass is drawn.
  if (Render_ReflectionPassB() && Render_SelectEnvMapPassB()) {
    d.Colours(0xFFFFFFFFu);
    if (type11) PELTRO_setstate(kStateModulate, 1);
    d.Draw();
    Display_FlushWindow();
  }
  // Leaves no texture and blend 0 for the nodes that follow.
  Select(nullptr);
  d.Blend(0);
  if (type11) Display_FlushWindow();
}

// Types 27, 28, 31 and 32: the second texture, the reflection passes, then the base.
uint32_t gLayeredColours[kDrawAccLayeredVertices];

void DrawLayered(const MeshDraw& d) {
  // The caller has checked that the vertex count fits gLayeredColours, which is written without a
  // further test.
  tMeshNode* m = d.m;
  const int passA = Render_ReflectionPassA(), passB = Render_ReflectionPassB();
  SetClipType(7);
  const bool base = m->texture != nullptr;
  for (int i = 0; i < m->vertexCount; ++i) {
    tDriverVertex& v = m->vertices[i];
    // With a base texture the real colours are put aside at full alpha and the earlier passes run
    // in white. Without one, each channel is cut down instead: 0x80C04020 becomes 0x00404020.
    if (base) {
      gLayeredColours[i] = v.colour | 0xFF000000u;
      v.colour = 0xFFFFFFFFu;
    } else {
      v.colour &= 0x0F7F7F7Fu;
      v.colour2 = 0;
    }
  }
  PELTRO_setstate(kStateModulate, 0);
  PELTRO_setstate(kStateModulate, 1);
  Draw_SetRenderState(kStateDepthWrite, 1);
  Draw_SetRenderState(kStateCombine, 3);
  Select(m->texture2);
  d.Blend(0);
  d.Draw();
  PELTRO_setstate(kStateModulate, 0);
  for (int i = 0; i < m->vertexCount; ++i) {
    tDriverVertex& v = m->vertices[i];
    // The swap gives the reflection passes the second coordinates and parks the first ones in uv2.
    // With a base texture, the last pass takes them back from there.
    std::swap(v.u, m->uv2[i][0]);
    std::swap(v.v, m->uv2[i][1]);
    v.colour = 0x7FFFFFFFu;
  }
  Display_FlushWindow();
  // The two reflection passes differ in blending: pass A uses mode 3, while pass B and the base
  // after it use mode 1.
  if (passA) {
    Render_SelectReflectionTexture();
    d.Blend(3);
    d.Draw();
    Display_FlushWindow();
  }
  d.Blend(1);
  if (passB && Render_SelectEnvMapPassB()) {
    d.Draw();
    Display_FlushWindow();
  }
  for (int i = 0; i < m->vertexCount; ++i) {
    tDriverVertex& v = m->vertices[i];
    if (base) {
      v.colour = gLayeredColours[i];
      v.u = m->uv2[i][0];
      v.v = m->uv2[i][1];
    } else {
      v.colour &= 0x7FFFFFFFu;
    }
  }
  Select(m->texture);
  PELTRO_setstate(kStateModulate, 1);
  d.Draw();
  d.Blend(0);
  Display_FlushWindow();
}

void DrawMesh(tMeshNode* m) {
  const MeshRow& row = kMeshRows[m->head.type - kNodeMeshFirst];
  if (row.kind == kSkipped) return;
  uint8_t all = 0xFF, any = 0;
  for (int i = 0; i < m->vertexCount; ++i) {
    all &= m->codes[i];
    any |= m->codes[i];
  }
  // With no vertices `all` keeps its starting value 0xFF, which would read as outside the view, so
  // the count is tested too.
  if (m->vertexCount > 0 && all) return;
  const MeshDraw d{m, row.clipped, any == 0};
  if (row.kind == kLayered) {
    // The saved colours have room for this many; a bigger node is not drawn.
    if (m->vertexCount <= kDrawAccLayeredVertices) DrawLayered(d);
    return;
  }
  Select(m->texture);
  if (row.kind == kReflect) {
    DrawReflect(d, m->head.type == 11);
    return;
  }
  if (row.kind == kSpecular) SetClipType(7);
  // The rows whose depthWrite is -1 have returned by now. That value must not get here, since -1
  // is also the cache's mark for a state not yet sent.
  Draw_SetRenderState(kStateDepthWrite, row.depthWrite);
  if (row.kind == kPlain) {
    Draw_SetRenderState(kStateAlphaTest, 0);
    // Blending 0 is the normal blend, by the vertices' alpha: the car's windows (black at the
    // glass alpha), a ghost's passes and the groups that fade with distance lie over what is
    // behind them, and an opaque batch replaces it.
    d.Blend(0);
    d.Draw();
    return;
  }
  // Mode 2, texture plus colour, serves the base pass alone; the specular branch below puts back 1
  // before its reflection pass.
  if (row.kind == kSpecular) PELTRO_setstate(kStateModulate, 2);
  d.Blend(0);
  d.Draw();
  // Intensity 1.0 gives 128. Just the low byte is kept, so 2.0 gives 256 and ends up as 0.
  const uint32_t intensity = TruncByte(m->intensity * 128.0f);
  if (row.kind == kHalf) {
    d.Blend(1);
    // This kind lays the shared reflection over the base at one fixed half-grey colour, so the
    // node's intensity has no effect on it.
    SelectShared();
    d.Colours(0x80808080u);
    d.SecondUv();
    d.Draw();
    return;
  }
  if (row.kind == kSpecular) {
    PELTRO_setstate(kStateModulate, 1);
    d.Blend(1);
    SelectShared();
    // The colour is built from colour2, so a strong highlight in a channel lets less of the
    // reflection through there.
    for (int i = 0; i < m->vertexCount; ++i)
      m->vertices[i].colour = InverseSpecular(m->vertices[i].colour2, intensity);
    d.SecondUv();
    d.Draw();
    return;
  }
  // kSpecularLayer
  for (int i = 0; i < m->vertexCount; ++i) m->vertices[i].colour = InverseSpecular(m->vertices[i].colour2, intensity);
  d.SecondUv();
  d.Blend(1);
  SelectShared();
  d.Draw();
  // The third pass lays the specular colour itself, untextured and at full alpha, over the base
  // and the reflection. Blend mode 1 is still set from the pass before.
  for (int i = 0; i < m->vertexCount; ++i) m->vertices[i].colour = m->vertices[i].colour2 | 0xFF000000u;
  Select(nullptr);
  d.Draw();
}

}  // namespace

void DrawAcc_ApplyNodeFlags(uint16_t flags) {
  // If several blend flags are set, the lowest-numbered one wins.
  int blend = 0;
  if (flags & kNodeBlend1)
    blend = 1;
  else if (flags & kNodeBlend2)
    blend = 2;
  else if (flags & kNodeBlend3)
    blend = 3;
  Draw_SetRenderState(kStateBlend, blend);
  Draw_SetRenderState(kStateFog, flags & kNodeNoFog ? 0 : gDrawSceneFog);
  // Depth writing is left alone while the depth mode is known to be 0. After the cache has been
  // emptied the mode reads as -1, which counts as not 0, so the write state is sent.
  if (Draw_CachedState(kStateDepthMode) != 0) Draw_SetRenderState(kStateDepthWrite, flags & kNodeNoDepthWrite ? 0 : 1);
  Draw_SetRenderState(kStateAlphaTest, flags & (kNodeAlphaTest | kNodeAlphaTest2) ? 1 : 0);
}

void DrawAcc_ExecuteList(tRenderNode* head) {
  tRenderNode* n = head;
  while (n) {
    const int16_t type = n->type;
    // Types 2, 6 and those out of range have no drawing here. The walk ends at such a node and the
    // rest of the list is not drawn.
    if (type < 0 || type > kNodeMeshLast || type == 2 || type == 6) {
      Channel_Error("error bad data in render list!!!!!\n");
      break;
    }
    // Types 25 and 29 are specular rows that set clip type 7 themselves in DrawMesh, so a run of
    // them does not switch back and forth.
    if (type != 25 && type != 29) SetClipType(3);
    switch (type) {
      case kNodeQuad:
      case kNodeTri:
        n = DrawPolyRun(n);
        // The run has already moved past its nodes, so the step at the bottom must be skipped or
        // one node would be lost.
        continue;
      case kNodeTwoPassTri:
        n = DrawTwoPassRun(n);
        continue;
      case kNodeLine: DrawLine(reinterpret_cast<tPolyNode*>(n)); break;
      case kNodeState: {
        auto* s = reinterpret_cast<tStateNode*>(n);
        // Sent through the cache, and it lasts beyond this node until something sets the state
        // again.
        Draw_SetRenderState(s->id, s->value);
        break;
      }
      case kNodeStrip: DrawStrip(reinterpret_cast<tStripNode*>(n)); break;
      case kNodeQuadMesh: DrawQuadMesh(reinterpret_cast<tQuadMeshNode*>(n)); break;
      default: DrawMesh(reinterpret_cast<tMeshNode*>(n)); break;
    }
    n = n->next;
  }
  // Also reached after a bad node, so the clipper is handed back at type 3 either way.
  SetClipType(3);
}
