// Model mesh rendering services the game shell calls before the mesh renderer is written.
#pragma once
#include <cstdint>

void Mesh_AllocRenderBuffer();
void Mesh_FreeRenderBuffer();

// The mesh renderer's draw routine, set at platform set-up; Mesh_Draw draws nothing yet.
using MeshDrawRoutine = void (*)();
void Mesh_SetDrawRoutine(MeshDrawRoutine routine);
void Mesh_Draw();
