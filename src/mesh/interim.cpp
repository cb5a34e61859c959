/*
 * Stores the draw routine it is given; the other calls do nothing.
 */
#include "mesh/interim.h"

void Mesh_AllocRenderBuffer() {}
void Mesh_FreeRenderBuffer() {}

namespace {
MeshDrawRoutine gDraw = nullptr;
}
void Mesh_SetDrawRoutine(MeshDrawRoutine routine) { gDraw = routine; }
void Mesh_Draw() {}
void Mrc_FreeModel(Mrc_tModel*) {}
