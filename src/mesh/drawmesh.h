// The mesh-draw family: the routines that draw one part of a model with a level-of-detail set
// into draw batches of the mesh render buffer, appending them to the batch list. Every member has
// the same head; a null matrix stands for the identity and a null translation for zero. The
// answer is 600 x the smallest depth of the vertices written, or 0 when the part's mesh has no
// primitives.
//
// Groups: A blends each corner between its level and the next coarser one and shares vertices
// within a batch by their keys; B blends without sharing; C shares without blending; D neither,
// and draws each triangle as a batch of its own (a group's first visible triangle also links the
// empty batch the group opened, so k triangles take k + 1 batches).
// Members 1 to 6 add the shading features: 1 the diffuse light, 2 the specular highlight (over the
// light and half-vector products a lit draw left in the set), 3 the environment layer, 4 light and
// environment, 5 all three; 6 is 5 in group A with the lit body groups as layered meshes and a grey
// highlight. The selector never takes the group D members; they are there for a caller that
// wants triangle batches. Member D2 reads the light and highlight products a lit draw of the same
// set left: its caller makes them current.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Mrc_tLodSet;

using Mrc_DrawRoutine = float (*)(Mrc_tLodSet* set, int32_t part, const tMatrix3* m1, const tVector3* t1,
                                  const tMatrix3* m2, const tVector3* t2, const tMatrix3* m3, const tVector3* t3,
                                  void* envTexture, int32_t ghost);

#define MRC_DRAW_ROUTINE(name)                                                                                  \
  float name(Mrc_tLodSet* set, int32_t part, const tMatrix3* m1, const tVector3* t1, const tMatrix3* m2,       \
             const tVector3* t2, const tMatrix3* m3, const tVector3* t3, void* envTexture, int32_t ghost)
MRC_DRAW_ROUTINE(DrawMeshA0);
MRC_DRAW_ROUTINE(DrawMeshA1);
MRC_DRAW_ROUTINE(DrawMeshA2);
MRC_DRAW_ROUTINE(DrawMeshA3);
MRC_DRAW_ROUTINE(DrawMeshA4);
MRC_DRAW_ROUTINE(DrawMeshA5);
MRC_DRAW_ROUTINE(DrawMeshA6);
MRC_DRAW_ROUTINE(DrawMeshB0);
MRC_DRAW_ROUTINE(DrawMeshB1);
MRC_DRAW_ROUTINE(DrawMeshB2);
MRC_DRAW_ROUTINE(DrawMeshB3);
MRC_DRAW_ROUTINE(DrawMeshB4);
MRC_DRAW_ROUTINE(DrawMeshB5);
MRC_DRAW_ROUTINE(DrawMeshC0);
MRC_DRAW_ROUTINE(DrawMeshC1);
MRC_DRAW_ROUTINE(DrawMeshC2);
MRC_DRAW_ROUTINE(DrawMeshC3);
MRC_DRAW_ROUTINE(DrawMeshC4);
MRC_DRAW_ROUTINE(DrawMeshC5);
MRC_DRAW_ROUTINE(DrawMeshD0);
MRC_DRAW_ROUTINE(DrawMeshD1);
MRC_DRAW_ROUTINE(DrawMeshD2);
MRC_DRAW_ROUTINE(DrawMeshD3);
MRC_DRAW_ROUTINE(DrawMeshD4);
MRC_DRAW_ROUTINE(DrawMeshD5);

// Every member, with its name and whether it draws the features it is named for.
struct tMrcMember {
  const char* name;
  Mrc_DrawRoutine routine;
  int32_t featuresDrawn;  // 0: draws nothing yet
};
extern const tMrcMember kMrcMembers[25];

// The transform switch: 1 (the start value) while no transform record is given; it picks the
// group C members.
void Mrc_SetTransform(const void* record);
int32_t Mrc_GetTransformFlag();
void Mrc_SetDetailLevel(int32_t level);
int32_t Mrc_GetDetailLevel();
// A word of the module's table (0 outside it); nothing reads the table yet.
uint32_t Mrc_GetTableWord(int32_t index);

// The terms of one draw at the camera distance d, for the family and its tests.
struct tMrcLodTerms {
  float lodBlend, fade1, fade2;
  int32_t level;
  float f;
};
tMrcLodTerms Mrc_LodTerms(float d, int32_t levelCount);
// The highlight's and the reflection's fade: 1 up to a camera distance of 8, 0 from 20 on.
float Mrc_NearFade(float distance);
