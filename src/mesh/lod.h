// Level-of-detail sets: a car model's parts again as meshes at several levels (the .fst file)
// with the level distances (the .lod file), read into one block linked to the model. The mesh-draw
// routines pick a level per part from the camera distance and blend it towards the next coarser
// one; the set also carries their per-frame scratch arrays.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Mrc_tModel;

constexpr const char* kMrcLodTag = "FaSTbuffer";
// {784613E0-95C9-11D3-960A-00105AE42069} in its usual byte order.
constexpr uint8_t kFstTag[16] = {0xE0, 0x13, 0x46, 0x78, 0xC9, 0x95, 0xD3, 0x11,
                                 0x96, 0x0A, 0x00, 0x10, 0x5A, 0xE4, 0x20, 0x69};
constexpr uint32_t kMrcErrorFail = 0x80004005u;

struct Mrc_tPrimGroup {
  int16_t kind;   // 0 body, 1 special, 2 optional
  int16_t count;  // primitives
  uint32_t flags;
};
static_assert(sizeof(Mrc_tPrimGroup) == 8);

// Primitive state bits.
enum : uint8_t { kPrimDamaged = 1, kPrimBroken = 2 };

struct Mrc_tLodMesh {
  int32_t groupCount, primCount, vertexCount, normalCount, cornerCount, texCount, morphCount;
  Mrc_tPrimGroup* groups;
  uint8_t (*prims)[2];    // state byte, the file's byte 1
  int16_t (*uvIndex)[2];  // per corner
  uint32_t* keys;         // per corner
  int16_t* a;             // per corner: its vertex at this level
  int16_t* b;             // per corner: the vertex it is blended from
  tVector3* restPositions;
  tVector3* damagedPositions;
  tVector3* restNormals;
  tVector3* damagedNormals;
  float (*texPairs)[2];  // value at this level, at the coarser one
  float* texValues;
  int16_t* morph;        // the pairs whose two values differ
  tVector3* positions;   // working
  tVector3* normals;     // working
  float* weights;
  float* savedWeights;
};

struct Mrc_tLodSet {
  void* allocation;  // what is freed
  int32_t mirrored;
  float switchValue;
  int32_t levelCount;
  float* distances;
  int32_t partCount;
  Mrc_tLodMesh** meshes;  // level x partCount + part
  float (*transformed)[4];  // screen x, y, depth, 1/z per vertex
  uint8_t* codes;           // clip code per vertex
  float* light;             // per normal
  float* half;              // per normal
  float (*env)[2];          // per normal
  float* cornerLight;       // per corner
  Mrc_tModel* model;
  int32_t maxVertices, maxNormals, maxCorners;
};

// Reads "<name>.lod" and "<name>.fst" from the archive and stores the set, or null, in *link.
void Mrc_LoadLodFiles(const char* archive, const char* name, Mrc_tLodSet** link, Mrc_tModel* model);
// 0, or kMrcErrorFail for a null image; *out gets the set, or null when the image is refused
// (wrong tag, a record past the end, an index outside its mesh).
uint32_t Mrc_ReadFastSet(const void* image, int32_t size, Mrc_tModel* model, Mrc_tLodSet** out);
void Mrc_ResetLodMeshes(Mrc_tLodSet* set);
// Checks a .lod image against the set: 1 and the distances copied, or 0 (rejected switch value,
// count not the set's level count, shorter than its count).
int32_t Mrc_ApplyLodImage(Mrc_tLodSet* set, const void* image, int32_t size);
void Mrc_FreeLodSet(Mrc_tLodSet* set);
