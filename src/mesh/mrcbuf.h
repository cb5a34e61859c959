// The mesh render buffer: one block made at start-up holding everything a frame's meshes produce
// for the render lists (draw batches, their vertices, second coordinates, index entries and clip
// bytes), filled front to back and emptied between frames or views; and the two mesh draw lists
// (the batch list of the level-of-detail routines, the node list of the software path) collected
// between a begin and an end. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/renderlist.h"

using Mrc_tBatch = tMeshNode;

constexpr int32_t kMrcBatchRecords = 4008;
constexpr int32_t kMrcVertexSlots = 10008;
constexpr int32_t kMrcIndexSlots = 10008;
constexpr int32_t kMrcClipSlots = 10016;
// The buffer is full once a batch closes at or past these.
constexpr int32_t kMrcBatchLimit = 4007;
constexpr int32_t kMrcVertexLimit = 9888;
constexpr int32_t kMrcIndexLimit = 9888;

// The block: the five sub-buffers one after another from a 32-byte boundary.
struct tMrcBlock {
  alignas(32) Mrc_tBatch batches[kMrcBatchRecords];
  alignas(32) tDriverVertex vertices[kMrcVertexSlots];
  alignas(32) float uv2[kMrcVertexSlots][2];
  alignas(32) uint32_t indices[kMrcIndexSlots];
  alignas(32) uint8_t codes[kMrcClipSlots];
};
constexpr int32_t kMrcBufferSize = static_cast<int32_t>(sizeof(tMrcBlock)) + 32;
constexpr const char* kMrcBufferTag = "MshRndrBfr";

// Fill state, reset by Mrc_ResetBuffers.
struct tMrcFill {
  void* allocation = nullptr;  // what is freed
  tMrcBlock* block = nullptr;  // its 32-byte-aligned start
  Mrc_tBatch* nextBatch = nullptr;
  tDriverVertex* nextVertex = nullptr;
  float (*nextUv2)[2] = nullptr;
  uint32_t* nextIndex = nullptr;
  uint8_t* nextCode = nullptr;
  int32_t batches = 0;
  int32_t vertices = 0;
  int32_t indices = 0;
  int32_t vertexNumber = 0;  // inside the open batch
  int32_t full = 1;  // also while there is no block
  tRenderList batchList{};
  tRenderList nodeList{};
  int32_t listCount = 0;
};
extern tMrcFill gMrcFill;

// Allocates the block; start-up cannot go on without it (the platform's fatal report).
void Mrc_AllocBuffer();
void Mrc_FreeBuffer();
void Mrc_ResetBuffers();
void Mrc_BeginList();
tRenderList Mrc_EndList();          // the node list (software path)
tRenderList Mrc_EndDeferredList();  // the batch list (level-of-detail routines)
struct tRenderView;
// Draws the list at once and empties it.
void Mrc_FlushList(const tRenderView* view, tRenderList* list);
// Cleared by Mrc_BeginList and raised by nothing here: the cars add it to their own count.
int32_t Mrc_GetListCount();

inline void Mrc_Append(tRenderList* list, tRenderNode* node) {
  if (list->head)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
}
