/*
 * Gives callers functions with empty bodies to link against, and an object table whose count
 * starts at 0.
 */
#include "render/interim.h"

#include <memory>
#include <vector>

#include "graphics/depthconv.h"
#include "graphics/loadshp.h"
#include "platform/mem.h"
#include "imagelib/bmpwrite.h"
#include "imagelib/imageinfo.h"
#include "platform/hlsfile.h"
#include "render/draw.h"

void Smack_Reset() {}
void RoadSurfaceTables_Setup() {}

// Static storage, so every pointer starts null.
Newton_tObject* gSmackObjects[kSmackMaxObjects];
int32_t gSmackObjectCount = 0;
void Smack_SettleObject(Newton_tObject*) {}
