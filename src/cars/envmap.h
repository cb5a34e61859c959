// The car reflection map: two sphere maps (the world as seen in a mirrored ball) rendered afresh
// every frame from the scene around the camera's car. Each of six directions is drawn into a
// 256 x 256 face target, then pasted onto its part of a map by drawing a fixed flat mesh with that
// picture as its texture. The mesh renderer binds a map as the texture of the reflecting car
// meshes. It all goes through the driver's device (peltrodevice.h); a driver without one gets no
// map, and so does a run in which drawing a face once failed.
//
// Main thread; EnvMap_Render holds the sound library's lock while it draws.
#pragma once
#include <cstdint>
#include <vector>

struct tPeltroDevice;

// One vertex of the paste mesh: a pixel of the map (z 0) and the face picture's coordinates.
struct tEnvMapVertex {
  float x, y, z;
  float u, v;
};
static_assert(sizeof(tEnvMapVertex) == 20);

constexpr int32_t kEnvMapSections = 5;
constexpr int32_t kEnvMapFaceSize = 256;

struct tCarEnvMap {
  int32_t indexCount[kEnvMapSections] = {};   // triangles x 3 of sections 0-4
  int32_t indexStart[kEnvMapSections] = {};   // first index of sections 0-4
  int32_t vertexStart[kEnvMapSections] = {};  // first vertex of sections 1-4, then the end of 4
  int32_t size = 256;                         // the maps' width and height
  // The part of the face picture each section's paste reads (left, top, right, bottom in face
  // pixels, right and bottom exclusive): a face is drawn there alone, the rest is never seen.
  int32_t reach[kEnvMapSections][4] = {};
  tPeltroDevice* device = nullptr;
  // The face target carries its own depth buffer (the device makes them together): faceDepth says
  // that it has one.
  void* faceTarget = nullptr;
  int32_t faceDepth = 0;
  void* firstMap = nullptr;
  void* secondMap = nullptr;
  int32_t targetFormat = 0;
  int32_t failed = 0;   // once set, nothing is made again for the rest of the run
  int32_t created = 0;  // between EnvMap_Create and EnvMap_Release
  int32_t ready = 0;    // created with every target: the frame renderer's gate
  // The lists the mesh is built in (kept across a release), and the buffers drawn from.
  std::vector<tEnvMapVertex> vertexList;
  std::vector<uint16_t> indexList;
  std::vector<tEnvMapVertex> vertexBuffer;
  std::vector<uint16_t> indexBuffer;
};
extern tCarEnvMap gCarEnvMap;

// At every video-mode set: nothing after a failure; a map already made is released first; the
// device's face target (with its depth), the mesh and the two maps. A target that cannot be made
// leaves its handle empty (and the map not ready).
void EnvMap_Create();
// The mesh's lists and buffers: four pieces of the centre disc (section 0), then one piece of the
// outer ring in each of sections 1 to 4; 12 vertices and 10 triangles a piece.
void EnvMap_BuildMesh();
// Once a frame before the scene, while ready: the directions in the order 5, 2, 1, 0, 3 into the
// face target, each within the part its section reads, and onto the maps that the frame wants (the
// first by day at chrome 4 and at 5, the second at night at chrome 4 and at 5). Direction 4 fills
// no section and is not drawn.
void EnvMap_Render();
// Pastes the face target onto the current target through the direction's section (direction 4
// has none). A failed draw releases everything and makes the failure permanent; 0 then, else 1.
int32_t EnvMap_DrawFace(int32_t direction);
// At a mode change and at shutdown: the lists emptied (their memory kept), the targets freed.
void EnvMap_Release();
// The first or the second map as the texture of stage 0, when the map and the device exist;
// EnvMap_BindSecond answers 1 when it bound the map.
void EnvMap_BindFirst();
int EnvMap_BindSecond();
// The section a direction fills: 5 -> 0, 2 -> 1, 1 -> 2, 0 -> 3, 3 -> 4; -1 for 4 and others.
int32_t EnvMap_SectionOf(int32_t direction);

// The cars' per-frame hand-over before drawing.
void Cars_ApplyPendingTextures();
