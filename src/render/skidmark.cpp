#include "render/skidmark.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/math.h"
#include "platform/mem.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/texture.h"
#include "shell/channel.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"

tSkidBlock* gSkidBlocks = nullptr;
tSkidBlock* gSkidSections[kFrdMaxSections];

namespace {

struct tSkidKind {
  uint32_t rgb;
  uint16_t flags;
};
constexpr tSkidKind kKinds[kSkidKinds] = {
    {0xFFFFFFu, 0x5C0}, {0xFFFFFFu, 0x5C0}, {0xFFFFFFu, 0x5C0},
    {0x7F7F7Fu, 0x4C1}, {0x000000u, 0x4C0}, {0x3F3F3Fu, 0x5C0},
};
constexpr int kWetKind = 3;
constexpr bool NoNodeUv() {
  for (const tSkidKind& k : kKinds)
    if (k.flags & kNodeNodeUv) return false;
  return true;
}
static_assert(NoNodeUv(), "the draw loop leaves the node's own coordinates unset");

// Corners are held in 1/256 units; 1/256 is exact in a float, so multiplying gives the same
// points as dividing.
constexpr float kUnit = 1.0f / 256.0f;

// The box round every corner a block has held since it was taken (in the corners' units): a ring
// that wraps only widens it, which keeps it a box round what is held. Drawing tests it against
// the view before transforming the block.
struct tSkidBox {
  int16_t low[3];
  int16_t high[3];
};
tSkidBox gBoxes[kSkidBlocks];

void EmptyBox(tSkidBox& box) {
  for (int a = 0; a < 3; ++a) {
    box.low[a] = INT16_MAX;
    box.high[a] = INT16_MIN;
  }
}

void Widen(tSkidBox& box, const int16_t corner[3]) {
  for (int a = 0; a < 3; ++a) {
    box.low[a] = std::min(box.low[a], corner[a]);
    box.high[a] = std::max(box.high[a], corner[a]);
  }
}

// Scratch of one block's drawing, reused by every section.
tVector3 gPoints[kSkidSegments * 4];
tDriverVertex gVertices[kSkidSegments * 4];
uint8_t gCodes[kSkidSegments * 4];

int SpecialEffects() { return gGameOptions.graphics.specialFXlevel; }

void FreeAll() {
  if (gSkidBlocks)
    for (int i = 0; i < kSkidBlocks; ++i) {
      gSkidBlocks[i].section = -1;
      gSkidBlocks[i].write = gSkidBlocks[i].count = 0;
    }
  for (tSkidBox& box : gBoxes) EmptyBox(box);
  std::fill(std::begin(gSkidSections), std::end(gSkidSections), nullptr);
}

const tVector3* Reference(int32_t section) {
  const tFrdSection* s = Track_GetSection(section);
  return s && s->record ? &s->record->centre : nullptr;
}

float FlatDistance(const tVector3& a, float x, float z) {
  const float dx = a.x - x, dz = a.z - z;
  return std::sqrt(dx * dx + dz * dz);
}

// The block for a section without one: a free block, else one whose section was not drawn this
// frame, else one whose section lies more than 200 units away. Null when none qualifies.
tSkidBlock* TakeBlock(int32_t section, const tVector3& reference) {
  tSkidBlock* pick = nullptr;
  for (int i = 0; i < kSkidBlocks && !pick; ++i)
    if (gSkidBlocks[i].section == -1) pick = &gSkidBlocks[i];
  for (int i = 0; i < kSkidBlocks && !pick; ++i)
    if (!Render_IsSectionDrawn(gSkidBlocks[i].section)) pick = &gSkidBlocks[i];
  for (int i = 0; i < kSkidBlocks && !pick; ++i) {
    const tVector3* other = Reference(gSkidBlocks[i].section);
    if (other && FlatDistance(*other, reference.x, reference.z) > 200.0f) pick = &gSkidBlocks[i];
  }
  if (!pick) return nullptr;
  const int32_t previous = pick->section;
  if (previous >= 0 && previous < kFrdMaxSections && gSkidSections[previous] == pick) gSkidSections[previous] = nullptr;
  pick->write = pick->count = 0;
  EmptyBox(gBoxes[pick - gSkidBlocks]);
  pick->section = static_cast<int16_t>(section);
  gSkidSections[section] = pick;
  return pick;
}

int16_t Offset(float value, float reference) {
  const float v = std::nearbyint((value - reference) * 256.0f);
  return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

// True when the block's box lies wholly beyond one side of the view: its eight corners then
// share a clip bit (the codes tell the side of each plane, behind the eye as well), so every
// segment's four corners would share it too and none would be drawn.
bool OutOfView(const tRenderView* view, const tVector3& origin, const tSkidBox& box) {
  tVector3 points[8];
  for (int k = 0; k < 8; ++k)
    points[k] = tVector3{origin.x + ((k & 1) ? box.high[0] : box.low[0]) * kUnit,
                         origin.y + ((k & 2) ? box.high[1] : box.low[1]) * kUnit,
                         origin.z + ((k & 4) ? box.high[2] : box.low[2]) * kUnit};
  tDriverVertex v[8];
  uint8_t codes[8];
  Render_TransformPoints(view, 8, points, v, codes);
  uint8_t all = 0xFF;
  for (uint8_t c : codes) all &= c;
  return all != 0;
}

}  // namespace

void SkidMark_Init() {
  if (!gSkidBlocks)
    gSkidBlocks = static_cast<tSkidBlock*>(MEM_alloc("skidmarks", static_cast<int32_t>(sizeof(tSkidBlock) * kSkidBlocks), 0));
  FreeAll();
}

void SkidMark_Reset() { FreeAll(); }

void SkidMark_Free() {
  if (gSkidBlocks) MEM_free(gSkidBlocks);
  gSkidBlocks = nullptr;
  FreeAll();
}

void SkidMark_Add(const float previous[6], const float next[6], int previousAlpha, int alpha, int on, int type,
                  int32_t section, int repeat) {
  // A type the kind table does not have would index past it.
  if (type < 1 || type > 5) return;
  const int alpha1 = std::clamp(previousAlpha, 0, 255), alpha2 = std::clamp(alpha, 0, 255);
  if (alpha2 <= 15 && alpha1 <= 15) return;
  // The table holds every section the loader accepts; check before indexing all the same.
  if (section < 0 || section > Track_SectionCount() - 1 || section >= kFrdMaxSections) return;
  repeat = std::clamp(repeat, 1, 15);
  if (!on || !gSkidBlocks) return;
  const tVector3* reference = Reference(section);
  if (!reference) return;
  const tVector3 ref = *reference;
  tSkidBlock* block = gSkidSections[section];
  if (!block) block = TakeBlock(section, ref);
  if (!block) {
    Channel_Error(kSkidPoolTooSmall);
    return;
  }
  if (FlatDistance(ref, previous[0], previous[2]) > 100.0f || FlatDistance(ref, next[0], next[2]) > 100.0f) return;
  // Edge 1 first, edge 1 second, edge 2 second, edge 2 first, raised off the road a little.
  const float* corner[4] = {previous, previous + 3, next + 3, next};
  const uint16_t at = block->write;
  for (int c = 0; c < 4; ++c) {
    block->corners[at][c][0] = Offset(corner[c][0], ref.x);
    block->corners[at][c][1] = Offset(corner[c][1] + 0.075f, ref.y);
    block->corners[at][c][2] = Offset(corner[c][2], ref.z);
    Widen(gBoxes[block - gSkidBlocks], block->corners[at][c]);
  }
  const int kind = type == 1 ? static_cast<int>(MATH_rand() & 1u) : type;
  block->attributes[at][1] = static_cast<uint8_t>((alpha2 & 0xF0) | (alpha1 >> 4));
  block->attributes[at][0] = static_cast<uint8_t>(repeat << 4 | kind);
  block->write = static_cast<uint16_t>((at + 1) % kSkidSegments);
  block->count = static_cast<uint16_t>(std::min(block->count + 1, kSkidSegments));
}

void SkidMark_Fade() {
  // On the race clock: wet marks do not dry behind the pause menu.
  if (!gSkidBlocks || gRaceTicks % 8 != 4) return;
  for (int b = 0; b < kSkidBlocks; ++b) {
    tSkidBlock& block = gSkidBlocks[b];
    for (int i = 0; i < block.count; ++i) {
      if ((block.attributes[i][0] & 0x0F) != kWetKind) continue;
      uint8_t a = block.attributes[i][1];
      if (a & 0x0F) a = static_cast<uint8_t>(a - 0x01);
      if (a & 0xF0) a = static_cast<uint8_t>(a - 0x10);
      block.attributes[i][1] = a;
    }
  }
}

void SkidMark_DrawView(const tRenderView* view) {
  const int fx = SpecialEffects();
  if (!gSkidBlocks || fx == 2 || (fx == 1 && view->kind == 1)) return;
  float r = 120.0f * Camera_GetZoom(view);
  if (view->kind == 1 && fx == 0) r *= 0.3f;
  if (fx == 1) r *= 0.75f;
  const tFrdSection* home = Track_GetSection(Camera_GetSliceGroup());
  if (!home || !home->record) return;
  const int32_t sections = Track_SectionCount();
  const int32_t last = sections - 1;

  for (int32_t e = 0; e < sections && e < kFrdMaxSections; ++e) {
    const int32_t section = home->record->visible[e].section;
    if (section < 0 || section > last) continue;
    tSkidBlock* block = gSkidSections[section];
    if (!block || block->count == 0) continue;
    const tVector3* ref = Reference(section);
    if (!ref || FlatDistance(*ref, view->position.x, view->position.z) > r) continue;
    const tVector3 origin = *ref;
    if (OutOfView(view, origin, gBoxes[block - gSkidBlocks])) continue;
    const int n = block->count;
    const int16_t* corner = &block->corners[0][0][0];
    for (int i = 0; i < n * 4; ++i, corner += 3)
      gPoints[i] = tVector3{origin.x + corner[0] * kUnit, origin.y + corner[1] * kUnit, origin.z + corner[2] * kUnit};
    Render_TransformPoints(view, n * 4, gPoints, gVertices, gCodes);
    auto* nodes = static_cast<tPolyNode*>(Render_FreeSpace(static_cast<size_t>(n) * sizeof(tPolyNode)));
    if (!nodes) continue;  // the arena is short: this section is not drawn
    tRenderNode* head = nullptr;
    tRenderNode* tail = nullptr;
    for (int s = 0; s < n; ++s) {
      tDriverVertex* v = &gVertices[s * 4];
      const uint8_t* codes = &gCodes[s * 4];
      if (codes[0] & codes[1] & codes[2] & codes[3]) continue;
      const uint8_t alphas = block->attributes[s][1];
      if (alphas == 0) continue;
      const int kind = std::min(block->attributes[s][0] & 0x0F, kSkidKinds - 1);
      const float repeat = static_cast<float>(block->attributes[s][0] >> 4);
      const uint32_t rgb = kKinds[kind].rgb;
      const uint32_t first = rgb | static_cast<uint32_t>(alphas & 0x0F) << 28;
      const uint32_t second = rgb | static_cast<uint32_t>(alphas >> 4) << 28;
      // Every field the quad's drawing reads is set; the node's own coordinates are read only
      // with kNodeNodeUv, which these flags never carry (clearing the whole node cost more than
      // the rest of the quad). The corners' clip codes are already in their second colour words.
      tPolyNode& node = nodes[s];
      node.head.next = nullptr;
      node.head.type = kNodeQuad;
      node.head.key = 0.0f;
      node.flags = kKinds[kind].flags;
      node.texture = reinterpret_cast<void* const*>(&gTextureFx.skid[kind].texture);
      // Texture coordinates (0, 0), (1, 0), (1, repeat), (0, repeat), written one by one: read
      // back from a table built here they stalled on its stores.
      v[0].colour = first;
      v[0].u = 0.0f;
      v[0].v = 0.0f;
      v[1].colour = first;
      v[1].u = 1.0f;
      v[1].v = 0.0f;
      v[2].colour = second;
      v[2].u = 1.0f;
      v[2].v = repeat;
      v[3].colour = second;
      v[3].u = 0.0f;
      v[3].v = repeat;
      for (int c = 0; c < 4; ++c) node.v[c] = &v[c];
      if (tail) tail->next = &node.head;
      else head = &node.head;
      tail = &node.head;
    }
    if (!head) continue;
    tail->next = nullptr;
    tRenderList list{head, tail};
    Render_ExecuteAndEmpty(view, &list);
  }
}
