/*
 * Releases a model and a buffer, nulling both pointers so that a repeated call frees nothing
 * twice.
 */
#include "track/blkade.h"

#include "mesh/fce.h"
#include "platform/mem.h"

namespace {
Mrc_tModel* gModel = nullptr;
void* gBuffer = nullptr;
}  // namespace

void Blkade_Update32() {}
void Blkade_Update64() {}

void Blkade_Free() {
  if (gModel) Mrc_FreeModel(gModel);
  gModel = nullptr;
  if (gBuffer) MEM_free(gBuffer);
  gBuffer = nullptr;
}
