// Drawing a model: one part (Mrc_DrawMesh), every part (Mrc_DrawModel) or one part with a rotated
// sub-frame (Mrc_DrawPart). A model with a level-of-detail set, while level-of-detail drawing is
// on, goes through the mesh-draw routine the selector picks; any other model through the software
// path, which transforms, lights and environment-maps the part's vertices into the model's work
// vertices and queues its visible triangle nodes on the node list.
//
// Transforms are pairs of a matrix and a translation, a point p going to p.M + t; a null matrix
// stands for the identity, a null translation for zero.
#pragma once
#include <cstdint>

#include "mesh/drawmesh.h"
#include "platform/math.h"

struct Mrc_tModel;

// The depth value callers sort by: 600 x the part's nearest depth (at most 599.99), or 0 for a
// null model, a part outside the model or (software path) a part without vertices.
float Mrc_DrawMesh(Mrc_tModel* model, int32_t part, const tMatrix3* m1, const tVector3* t1, const tMatrix3* m2,
                   const tVector3* t2, const tMatrix3* m3, const tVector3* t3, void* envTexture);
// Every part at its position; the smallest answer, 65535 for a model without parts.
float Mrc_DrawModel(Mrc_tModel* model, const tMatrix3* m2, const tVector3* t2, const tMatrix3* m3,
                    const tVector3* t3, void* envTexture);
// The software path with the part's free vertices (vertex flag 4 clear) turned by m1 first.
void Mrc_DrawPart(Mrc_tModel* model, int32_t part, const tMatrix3* m1, const tVector3* t1, const tMatrix3* m2,
                  const tVector3* t2, const tMatrix3* m3, const tVector3* t3, void* envTexture);
// flag: the model has a page-1 texture.
Mrc_DrawRoutine Mrc_SelectDrawRoutine(int32_t flag, void* envTexture);
void Mrc_QueueTriangles(Mrc_tModel* model, int32_t part, void* envTexture);

constexpr float kMrcNoPartsDepth = 65535.0f;

// Kept for the platform set-up, which stores the mesh renderer's draw routine; nothing calls it.
using MeshDrawRoutine = void (*)();
void Mesh_SetDrawRoutine(MeshDrawRoutine routine);
void Mesh_Draw();
