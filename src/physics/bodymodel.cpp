/*
 * Looks up and appends named parts in a fixed table, where partCount is both the fill level and
 * the next free index.
 */
#include "physics/bodymodel.h"

#include <cstdio>
#include <cstring>

int32_t BodyModel_FindPart(const Cars_tBodyModel* model, const char* name) {
  if (!model) return -1;
  for (int32_t i = 0; i < model->partCount && i < kBodyModelParts; ++i)
    if (std::strncmp(model->partNames[i], name, kBodyModelNameSize) == 0) return i;
  return -1;
}

int32_t BodyModel_AddPart(Cars_tBodyModel* model, const char* name, tVector3 position) {
  if (model->partCount >= kBodyModelParts) return -1;
  const int32_t i = model->partCount++;
  // A name over 63 characters is cut, so looking up the full name then fails.
  std::snprintf(model->partNames[i], kBodyModelNameSize, "%s", name);
  model->partPositions[i] = position;
  return i;
}
