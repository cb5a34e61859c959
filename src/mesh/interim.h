// Model mesh rendering services the game shell calls before the mesh renderer is written.
#pragma once
#include <cstdint>

void Mesh_AllocRenderBuffer();
void Mesh_FreeRenderBuffer();

// The mesh renderer's draw routine, set at platform set-up; Mesh_Draw draws nothing yet.
using MeshDrawRoutine = void (*)();
void Mesh_SetDrawRoutine(MeshDrawRoutine routine);
void Mesh_Draw();

// An .fce model with its run-time fields. No model is loaded yet, so none is ever freed.
struct Mrc_tModel;
void Mrc_FreeModel(Mrc_tModel* model);
