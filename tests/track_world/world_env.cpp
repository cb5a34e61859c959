/*
 * Feeds the world drawing code with tracks built in memory and passed through the game's own file
 * writer and loader. Load joins the quads that Section makes into one track, View supplies a
 * camera, and Quads and ListsOf read a render list back. SetUp and TearDown put the global
 * clipper, projection, arena and options into a known state round each test, so Load belongs
 * between them.
 */
#include "world_env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "platform/math.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/ozsclip.h"
#include "render/render.h"
#include "render/trsproj.h"
#include "shell/gmesetup.h"
#include "track/bwdraw.h"
#include "track/bwinit.h"
#include "track/bworld.h"

namespace worldtest {

namespace {

alignas(32) uint8_t gArena[kRenderArenaSize];

}  // namespace

tFrdBuildSection Section(float x, float z, const std::vector<int>& lists, uint16_t texture, uint16_t flags) {
  tFrdBuildSection s;
  s.vertices = {{x - 5, 0, z - 5}, {x + 5, 0, z - 5}, {x + 5, 0, z + 5}, {x - 5, 0, z + 5}};
  s.colours = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  s.record.centre = {x, 0, z};
  s.record.outline[0] = s.vertices[0];
  s.record.outline[1] = s.vertices[1];
  s.record.outline[2] = s.vertices[2];
  s.record.outline[3] = s.vertices[3];
  // The three detail levels share these four vertices; Load appends more without raising the
  // counts.
  s.record.farVertices = s.record.middleVertices = s.record.nearVertices = 4;
  for (int list : lists) {
    tTrackPoly p = {};
    p.vertex[0] = 0, p.vertex[1] = 1, p.vertex[2] = 2, p.vertex[3] = 3;
    // Load makes entry t of the coordinate table equal t, so list 5 gives u = 5.0; a list above 10
    // would point past the table.
    for (uint16_t& t : p.texCoord) t = static_cast<uint16_t>(list);
    p.texture = texture;
    p.flags = flags;
    s.polys[list].push_back(p);
  }
  return s;
}

::testing::AssertionResult Load(std::vector<tFrdBuildSection> sections, std::vector<tFrdBuildObject> worldA) {
  tFrdBuild track;
  for (size_t i = 0; i < sections.size(); ++i) {
    for (int k = 0; k < kFrdSlicesPerSection; ++k) {
      tTrackSlice slice = {};
      slice.position = sections[i].record.centre;
      slice.up = {0, 1, 0}, slice.forward = {0, 0, 1}, slice.right = {1, 0, 0};
      slice.leftEdge = slice.rightEdge = 5.5f;
      track.slices.push_back(slice);
    }
    sections[0].record.visible[i] = {static_cast<int16_t>(i), -1};
  }
  // The quad tree wants a road polygon: section 0's, over vertices no detail draws.
  tFrdBuildSection& first = sections[0];
  // Taken before the new vertices go in: after a Section's own four it is 4, so the road's corners
  // become 4 to 7.
  const uint16_t base = static_cast<uint16_t>(first.vertices.size());
  for (const tVector3& v : {tVector3{-5, 0, -5}, tVector3{5, 0, -5}, tVector3{5, 0, 5}, tVector3{-5, 0, 5}})
    first.vertices.push_back(v);
  first.colours.resize(first.vertices.size(), 0xFFFFFFFFu);
  tTrackPoly road = {};
  for (uint16_t k = 0; k < 4; ++k) road.vertex[k] = static_cast<uint16_t>(base + k);
  // Goes in at index 0, the index poly gets below while roadPolys is empty; quads a test put in
  // this list move up by one.
  first.polys[kFrdRoadList].insert(first.polys[kFrdRoadList].begin(), road);
  tRoadPoly poly = {};
  poly.flags = 1;
  poly.up[1] = 32767;
  poly.forward[2] = 32767;
  first.roadPolys.push_back(poly);
  track.sections = std::move(sections);
  track.worldList[0] = std::move(worldA);
  for (int t = 0; t <= 10; ++t) track.texCoords.push_back(static_cast<float>(t));
  Frd_BuildQuadTree(&track);
  const std::vector<uint8_t> bytes = Frd_Write(track);
  // aligned_alloc wants a multiple of the alignment, so 10 bytes become 12. The block is handed
  // over together with std::free and is not freed here, even when loading fails.
  auto* block = static_cast<uint8_t*>(std::aligned_alloc(4, (bytes.size() + 3) & ~size_t{3}));
  std::memcpy(block, bytes.data(), bytes.size());
  std::string why;
  if (!Bwinit_LoadFrdBlock(block, bytes.size(), std::free, &why)) return ::testing::AssertionFailure() << why;
  return ::testing::AssertionSuccess();
}

void Test::SetUp() {
  CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
  OzsClip_SetBounds(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
  Proj_Set(0, 0, 800, 600, 90.0f, 0);
  DTEX_enable();
  Draw_CreateLock();
  driver_.info.minTextureWidth = driver_.info.minTextureHeight = 2;
  driver_.info.maxTextureWidth = driver_.info.maxTextureHeight = 256;
  for (int f : {3, 4, 6, 7}) driver_.formats[f] = 1;
  gRenderArena.base = gArena;
  gRenderArena.top = 0;
  gRenderArena.capacity = kRenderArenaCapacity;
  gRenderArena.fullLogged = 0;
  GmeSetup_Reset();
  // Set after the reset, so these values hold whatever defaults it brings.
  gGameOptions.graphics.trackDetail = static_cast<teTrackDetail>(0);
  gGameOptions.graphics.projtex = 1;
  gBWorldDistances = {600.0f, 500.0f, 400.0f};
  BWorld_ResetRenderLists();
  Camera_GetCurrent()->roadPos.section = 0;
}

void Test::TearDown() {
  Bwinit_FreeFrd();
  BWorld_FreeTextures();
  BWorld_ResetRenderLists();
  // The memory is the static gArena, so dropping the pointer is enough.
  gRenderArena = {};
  Draw_DestroyLock();
  DTEX_clear();
}

tRenderView Test::View(tVector3 position, int kind) const {
  tRenderView view;
  view.kind = kind;
  view.position = position;
  view.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  MATRIX_transpose(&view.orientation, &view.transposed);
  // The translation is minus the position, turned by the transposed matrix; with the identity
  // here, (1, 2, 3) gives (-1, -2, -3).
  const tVector3 negated{-position.x, -position.y, -position.z};
  VEC3_mulmatrix(&negated, &view.transposed, &view.translation);
  view.mirror = kind == 1 ? 1 : 0;
  return view;
}

std::vector<tPolyNode*> Test::Quads(const tRenderList& list) {
  std::vector<tPolyNode*> out;
  // Stops at the tail itself, so tail->next need not be null. The cast holds only for lists of
  // tPolyNode entries.
  for (tRenderNode* n = list.head; n; n = n == list.tail ? nullptr : n->next)
    out.push_back(reinterpret_cast<tPolyNode*>(n));
  return out;
}

std::vector<int> Test::ListsOf(const tRenderList& list) {
  std::vector<int> out;
  // Sorting frees tests from the draw order; a list drawn twice appears twice.
  for (tPolyNode* q : Quads(list)) out.push_back(static_cast<int>(q->uv[0][0]));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace worldtest
