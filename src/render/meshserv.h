// The mini-map's two vertex batches: a line batch the HUD fills with the outline and the car
// markers each frame and draws as one line mesh, and a triangle batch loaded whole from the
// track's "map.bin". Both hold the driver's 32-byte screen vertex with index tables made once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/peltro.h"

constexpr int kLineBatchVertices = 1024;
constexpr int kTriBatchVertices = 192;
constexpr int kTriBatchFileSize = 8648;

struct tLineBatch {
  int32_t count;  // vertices written since the last draw, two per line
  tDriverVertex vertices[kLineBatchVertices];
  uint32_t indices[kLineBatchVertices];  // index i holds i
};

// Also the layout of "map.bin" (little-endian): the offsets are the file's.
struct tTriBatch {
  int32_t indexCount;  // 0: three per triangle
  int32_t second;      // 4: 0 after initialisation
  uint8_t reserved8[1536];
  tDriverVertex vertices[kTriBatchVertices];  // 1544
  uint32_t indices[kTriBatchVertices];        // 7688: index i holds i after initialisation
  uint8_t reserved8456[192];
};
static_assert(sizeof(tTriBatch) == kTriBatchFileSize);
static_assert(offsetof(tTriBatch, vertices) == 1544 && offsetof(tTriBatch, indices) == 7688 &&
              offsetof(tTriBatch, reserved8456) == 8456);

void MeshServ_InitLineBatch(tLineBatch* batch);
// The checked way to write a line: 1 when both ends went in, 0 (nothing written) when the batch
// has no room for them.
int MeshServ_AddLine(tLineBatch* batch, const tDriverVertex& a, const tDriverVertex& b);
// Draws the batch as lines with state 16 at `lineState` for the draw (back at 1 after it) and
// empties it; nothing, and 0, when it is empty.
int32_t MeshServ_DrawLineBatch(tLineBatch* batch, int32_t lineState);

void MeshServ_InitTriBatch(tTriBatch* batch);
// Reads the record from the file. A missing file leaves the batch as it was; a short one fills
// only what it holds; an index count above 192 or not a multiple of 3, or an index of 192 or
// more, puts the batch back to its initialised state.
void MeshServ_LoadTriBatch(tTriBatch* batch, const char* path);
// The record from the file's bytes (at most 8648 are read): what the loader does after reading.
void MeshServ_ReadTriBatch(tTriBatch* batch, const uint8_t* bytes, size_t size);
