// Model mesh rendering services the game shell calls before the mesh renderer is written.
#pragma once
#include <cstdint>

void Mesh_AllocRenderBuffer();
void Mesh_FreeRenderBuffer();
