// Render-list nodes: the contract between every builder of the 3D scene (track world, cars, sky,
// effects, the mesh renderer) and the executor that draws them (drawacc.h). A list is a chain of
// nodes linked through their first field, built in the frame's render arena and valid until the
// arena's next reset. Nodes are plain structs with real pointers; nothing stores them, so their
// layout is free, but the field order follows the builders' habits. Vertices are the driver's
// 32-byte screen vertex, whose second colour word carries the vertex's clip code in its low byte.
#pragma once
#include <cstdint>

#include "graphics/peltro.h"

// Node types. 2 and 6 are not drawn: a walk that meets them (or anything above 32) stops.
enum : int16_t {
  kNodeQuad = 0,
  kNodeTri = 1,
  kNodeTwoPassTri = 3,
  kNodeLine = 4,
  kNodeState = 5,
  kNodeStrip = 7,
  kNodeQuadMesh = 8,
  kNodeMeshFirst = 9,
  kNodeMeshLast = 32,
};

// Flags of types 0, 1, 4, 7 and 8.
enum : uint16_t {
  kNodeBlend1 = 0x0001,       // blending 1, additive
  kNodeKeepUv = 0x0002,       // quads, triangles: the vertices keep their texture coordinates
  kNodeNodeUv = 0x0004,       // quads, triangles: the node's coordinates go into the vertices
  kNodeNoFog = 0x0008,        // fog off for this node
  kNodeDepthFromZ = 0x0020,   // quads, triangles: the driver's depth comes from z, not w
  kNodeAlphaTest = 0x0040,    // state 13 := 1
  kNodeNoDepthWrite = 0x0080, // while depth-tested
  kNodeBlend2 = 0x0100,       // without bit 0: blending 2, attenuating (darkening)
  kNodeBlend3 = 0x0200,       // without bits 0 and 8: blending 3, modulating
  kNodeAlphaTest2 = 0x0400,   // state 13 := 1
};

// Flags of type 3; the executor clears the second-pass bit once that pass is drawn.
enum : uint16_t {
  kTwoPassFirst = 0x8000,
  kTwoPassSecond = 0x4000,
};

// Every node begins with this. The depth key is the depth sort's (sort.h); type 5 carries none
// that means anything.
struct tRenderNode {
  tRenderNode* next;
  int16_t type;
  float key;
};

// Types 0 (quad), 1 (triangle, three vertices) and 4 (line, two vertices).
struct tPolyNode {
  tRenderNode head;
  uint16_t flags;
  tDriverVertex* v[4];
  void* const* texture;  // address of a texture pointer; null: no texture, coordinates left alone
  float uv[4][2];        // with kNodeNodeUv
};

// Type 3: a triangle drawn once opaque and once blended over itself.
struct tTwoPassNode {
  tRenderNode head;
  uint16_t flags;
  tDriverVertex* v[3];
  void* texture1;  // null: no texture
  float uv1[3][2];
  uint32_t colour1[3];
  void* texture2;  // null: the texture stays as selected
  float uv2[3][2];
  uint32_t colour2[3];
};

// Type 5: one render state (Draw_SetRenderState); the value is as wide as a pointer, since
// state 1 is a texture.
struct tStateNode {
  tRenderNode head;
  int32_t id;
  intptr_t value;
};

// Type 7: a triangle strip through the clipper.
struct tStripNode {
  tRenderNode head;
  uint16_t flags;
  tDriverVertex* vertices;
  void* texture;
  const uint32_t* indices;  // triangle count + 2 of them
  int16_t count;            // triangles
};

// Type 8: quads by index through the clipper.
struct tQuadMeshNode {
  tRenderNode head;
  uint16_t flags;
  tDriverVertex* vertices;
  const uint8_t* codes;  // one clip code per vertex
  void* texture;
  const uint32_t* indices;  // four per quad
  int16_t count;            // quads
};

// Types 9 to 32: the mesh renderer's draw batches. The builder stores a depth in the key (the
// sort scales it by 600).
struct tMeshNode {
  tRenderNode head;
  tDriverVertex* vertices;
  const uint8_t* codes;  // one clip code per vertex
  void* texture;         // base texture, null for none
  const uint32_t* indices;  // three per triangle
  int16_t triangles;
  int16_t vertexCount;
  float (*uv2)[2];   // second coordinates, one pair per vertex
  float intensity;   // types 18, 19, 22, 23, 25, 26, 29, 30
  void* texture2;    // types 27, 28, 31, 32
};

// A list as (head, tail); the empty list is (null, null).
struct tRenderList {
  tRenderNode* head;
  tRenderNode* tail;
};
