// The render-list executor: walks a list of nodes (renderlist.h) once, turns each node's flags
// into render states through the state cache, selects textures (opening the scene when needed)
// and sends the primitives to the clip-and-draw routines, the clipper or straight to the driver.
//
// What the walk saves over drawing node by node, with the same picture: a run of like quads or
// triangles (type, flags, texture) wholly inside the view goes to the driver as one mesh call; a
// node whose corners share an outside bit costs one code test and nothing else; a mesh node whose
// clip codes are all 0 takes the unclipped call. A bad node type ends the walk with "error bad
// data in render list!!!!!\n" on the game's error channel. Main thread only.
#pragma once
#include <cstdint>

struct tRenderNode;

void DrawAcc_ExecuteList(tRenderNode* head);
// The flag-to-state step of types 0, 1 and 4 (types 7 and 8 do the same): blending, fog, depth
// writing (only while the depth mode is on) and the alpha test, each sent only on a change.
void DrawAcc_ApplyNodeFlags(uint16_t flags);

// The most vertices a layered mesh node (types 27, 28, 31, 32) may have; one with more is skipped.
constexpr int kDrawAccLayeredVertices = 255;
