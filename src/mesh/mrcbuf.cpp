#include "mesh/mrcbuf.h"

#include "platform/mem.h"
#include "platform/settings.h"
#include "render/render.h"

tMrcFill gMrcFill;

void Mrc_AllocBuffer() {
  if (gMrcFill.allocation) return;
  void* allocation = MEM_alloc(kMrcBufferTag, kMrcBufferSize, 0);
  if (!allocation) {
    // Every mesh draw writes into the block; a client without it cannot draw a car.
    PLATFORM_REPORT("mrc", __LINE__, "Mrc_AllocBuffer - no memory for the mesh render buffer (%d bytes).\n",
                    kMrcBufferSize);
    return;
  }
  const uintptr_t at = reinterpret_cast<uintptr_t>(allocation);
  gMrcFill.allocation = allocation;
  gMrcFill.block = reinterpret_cast<tMrcBlock*>((at + 31) & ~uintptr_t{31});
  Mrc_ResetBuffers();
}

void Mrc_FreeBuffer() {
  if (gMrcFill.allocation) MEM_free(gMrcFill.allocation);
  gMrcFill = tMrcFill{};
}

void Mrc_ResetBuffers() {
  tMrcFill& f = gMrcFill;
  f.batchList = {};
  f.batches = f.vertices = f.indices = f.vertexNumber = 0;
  if (!f.block) {
    // Nothing to fill: every draw finds the buffer full.
    f.full = 1;
    return;
  }
  f.full = 0;
  f.nextBatch = f.block->batches;
  f.nextVertex = f.block->vertices;
  f.nextUv2 = f.block->uv2;
  f.nextIndex = f.block->indices;
  f.nextCode = f.block->codes;
  // The first batch is open before any routine runs and keeps the intensity its preparation
  // wrote, as every later one does; prepared here at full, or the first batch of a frame would
  // draw its highlight with whatever the block last held (uninitialised on the first frame).
  f.block->batches[0].intensity = 1.0f;
}

void Mrc_BeginList() {
  gMrcFill.batchList = {};
  gMrcFill.nodeList = {};
  gMrcFill.listCount = 0;
}

namespace {
tRenderList Close(tRenderList list) {
  if (list.tail) list.tail->next = nullptr;
  return list;
}
}  // namespace

tRenderList Mrc_EndList() { return Close(gMrcFill.nodeList); }
tRenderList Mrc_EndDeferredList() { return Close(gMrcFill.batchList); }

void Mrc_FlushList(const tRenderView* view, tRenderList* list) { Render_ExecuteAndEmpty(view, list); }

int32_t Mrc_GetListCount() { return gMrcFill.listCount; }
