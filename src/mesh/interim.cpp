#include "mesh/interim.h"

void Mesh_AllocRenderBuffer() {}
void Mesh_FreeRenderBuffer() {}
