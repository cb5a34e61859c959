// The 3D driver's entry points as the rest of the client calls them: one global slot per entry,
// filled while a driver is open. Only the slots and records the clipper draws through live here
// so far; the driver loader fills them when it exists, and tests fill them with a recording
// driver.
#pragma once
#include <cstdint>

// Driver vertex, 32 bytes: what the platform fills and the clipper reads.
struct tDriverVertex {
  float x, y, z, w;   // screen x, y; depth 0..1; w = 1/z
  uint32_t colour;    // ARGB, alpha in the top byte
  uint32_t colour2;   // second colour word
  float u, v;
};

// Driver vertex, 40 bytes: a second texture coordinate pair follows.
struct tDriverVertex2 {
  tDriverVertex base;
  float u2, v2;
};

static_assert(sizeof(tDriverVertex) == 32 && sizeof(tDriverVertex2) == 40);

// Driver state numbers this layer's callers set.
constexpr int32_t kDriverStateIndexWidth = 70;  // bytes per index entry of the mesh entries

// State values may carry addresses, so they are as wide as a pointer here.
using PELTRO_setstate_t = int32_t (*)(int32_t state, intptr_t value);
using PELTRO_getstate_t = intptr_t (*)(int32_t state);
using PELTRO_drawline_t = int32_t (*)(const void* a, const void* b);
using PELTRO_drawtri_t = int32_t (*)(const void* a, const void* b, const void* c);
using PELTRO_drawquad_t = int32_t (*)(const void* a, const void* b, const void* c, const void* d);
using PELTRO_drawmesh_t = int32_t (*)(int32_t count, const void* vertices, const void* indices);

extern PELTRO_setstate_t PELTRO_setstate;
extern PELTRO_getstate_t PELTRO_getstate;
extern PELTRO_drawline_t PELTRO_drawline;
extern PELTRO_drawtri_t PELTRO_drawtri;
extern PELTRO_drawquad_t PELTRO_drawquad;
extern PELTRO_drawmesh_t PELTRO_drawtrimesh;
extern PELTRO_drawmesh_t PELTRO_drawquadmesh;
