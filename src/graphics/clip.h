// The software polygon clipper between the renderers and the driver's draw entries: trivial
// accept and reject by clip codes, Sutherland-Hodgman cuts of what crosses a plane (texture
// coordinates kept perspective-correct), and batching of inside triangles. The viewport and the
// clip codes, which the vertex transform needs below the graphics, are platform/clip.h.
// Vertices are driver vertices (32 or 40 bytes); single-threaded, the rendering thread only.
#pragma once
#include <cstdint>

#include "platform/clip.h"

constexpr int kClipWorkSlots = 100;
constexpr int kClipBatchEntries = 2000;

// Optional replacements of the driver entries, in this order; null entries mean the driver's.
struct tClipHooks {
  int32_t (*drawquad)(const void*, const void*, const void*, const void*);
  int32_t (*drawquadmesh)(int32_t, const void*, const void*);
  int32_t (*drawtri)(const void*, const void*, const void*);
  int32_t (*drawtrimesh)(int32_t, const void*, const void*);
  int32_t (*drawline)(const void*, const void*);
};

// --- Set-up (the viewport: platform/clip.h) ---
void CLIP_settype(int32_t type);
int32_t CLIP_gettype();
void CLIP_setvertexformat(int32_t format);  // 0: 32-byte, 1: 40-byte
void CLIP_setindexwidth(int32_t bytes);     // 1, 2, 4 or 8
void CLIP_setmode(uint32_t mode);           // 0x10000: no perspective correction; low half 1: z from w
void CLIP_sethooks(const tClipHooks* hooks);

// --- Straight to the driver (or its hook) ---
int32_t CLIP_tri(const void* a, const void* b, const void* c);
int32_t CLIP_quad(const void* a, const void* b, const void* c, const void* d);
int32_t CLIP_line(const void* a, const void* b);
int32_t CLIP_trimesh(int32_t count, const void* vertices, const uint32_t* indices);
int32_t CLIP_quadmesh(int32_t count, const void* vertices, const uint32_t* indices);

// --- Drawing with clipping ---
void CLIP_drawtri(const void* a, const void* b, const void* c);
void CLIP_drawtricodes(const void* a, const void* b, const void* c, uint8_t ca, uint8_t cb, uint8_t cc);
void CLIP_drawquad(const void* a, const void* b, const void* c, const void* d, uint8_t ca, uint8_t cb,
                   uint8_t cc, uint8_t cd);
void CLIP_drawquadcodes(const void* a, const void* b, const void* c, const void* d);
void CLIP_drawline(const void* a, const void* b, uint8_t ca, uint8_t cb);
// Index entries are index-width bytes apart; their low 16 bits give the vertex number. codes
// holds one byte per vertex of the array.
void CLIP_drawtrimesh(int32_t count, const void* vertices, const void* indices, const uint8_t* codes);
void CLIP_drawquadmesh(int32_t count, const void* vertices, const void* indices, const uint8_t* codes);
void CLIP_drawquadmeshq(int32_t count, const void* vertices, const void* indices, const uint8_t* codes);
void CLIP_drawtrilist(int32_t count, const void* vertices, const void* indices, const uint8_t* codes);
void CLIP_drawquadlist(int32_t count, const void* vertices, const void* indices, const uint8_t* codes);
void CLIP_drawtristrip(int32_t count, const void* vertices, const void* indices, const uint8_t* codes);
void CLIP_drawlinemesh(int32_t count, const void* vertices, const void* indices, const uint8_t* codes);

// Cuts a polygon of 3 or 4 vertices by the current clip type. planes is the OR of the vertices'
// codes masked with the clip mask. 0 drawn, -1 nothing left (or clip type 1 or unknown).
int32_t CLIP_clippoly(const void* const* vertices, const uint8_t* codes, uint32_t planes, int32_t count);
