// .fce models of cars, car part sets and world objects. The loader reads the file whole into one
// memory-manager block; Mrc_PrepareModel checks it and wraps it in a model record that every mesh
// drawing routine uses. The image stays the file's bytes (header fields read through little-endian
// accessors, the float tables used where they lie); what the run time keeps per model (triangle
// nodes, the level-of-detail set, the model colour, the page textures) lives in the record.
//
// Header offsets are the file's; table offsets are relative to the data area at kFceHeaderSize.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/peltro.h"
#include "platform/math.h"
#include "render/renderlist.h"

constexpr int32_t kFceHeaderSize = 0x2038;
constexpr int32_t kFceVersion = 0x00101014;
constexpr int32_t kFceMaxParts = 64;
constexpr int32_t kFceMaxDummies = 16;
constexpr int32_t kFceMaxPages = 64;
constexpr int32_t kFceNameSize = 64;

enum : uint32_t {
  kFceOffVersion = 0x0000,
  kFceOffTriangleCount = 0x0008,
  kFceOffVertexCount = 0x000C,
  kFceOffPageCount = 0x0010,
  kFceOffTables = 0x0014,  // twelve table offsets, 0x14 .. 0x40
  kFceOffUnknown1 = 0x004C,
  kFceOffUnknown2 = 0x0050,
  kFceOffUnknown3 = 0x0054,
  kFceOffDummyCount = 0x0058,
  kFceOffDummyPositions = 0x005C,
  kFceOffPartCount = 0x011C,
  kFceOffPartPositions = 0x0120,
  kFceOffPartFirstVertex = 0x0420,
  kFceOffPartVertexCount = 0x0520,
  kFceOffPartFirstTriangle = 0x0620,
  kFceOffPartTriangleCount = 0x0720,
  kFceOffDummyNames = 0x0A28,
  kFceOffPartNames = 0x0E28,
};

// The twelve tables in header order, with their bytes per element.
enum FceTable : int32_t {
  kFceVertices,
  kFceNormals,
  kFceTriangles,
  kFceWork,
  kFceOffsets,
  kFceRotatedNormals,
  kFceRestVertices,
  kFceRestNormals,
  kFceDamagedVertices,
  kFceDamagedNormals,
  kFceWeights,
  kFceVertexFlags,
  kFceTableCount
};
constexpr int32_t kFceTableStride[kFceTableCount] = {12, 12, 56, 32, 12, 12, 12, 12, 12, 12, 4, 4};

// Triangle record of the file (56 bytes).
struct tFceTriangle {
  int32_t page;       // the renderer reads the low 16 bits
  int32_t corner[3];  // vertex indices, relative to the part's first vertex
  uint8_t unused[12];
  uint32_t flags;
  float u[3];
  float v[3];
};
static_assert(sizeof(tFceTriangle) == 56 && offsetof(tFceTriangle, flags) == 0x1C && offsetof(tFceTriangle, u) == 0x20 &&
              offsetof(tFceTriangle, v) == 0x2C);

// Triangle flags.
enum : uint32_t {
  kFceTriFlag1 = 0x1,
  kFceTriFlag2 = 0x2,
  kFceTriFlag4 = 0x4,
  kFceTriFlag8 = 0x8,
  kFceTriGroupMask = 0x1F,
};

// Flags of a model's triangle nodes (type 3); the low six bits are the texture page.
enum : uint16_t {
  kMrcNodePageMask = 0x3F,
  kMrcNodeAnyWinding = 0x100,  // triangle flag 0x4
  kMrcNodeSecondAlpha = 0x200, // 0x8
  kMrcNodeNoLayer = 0x400,     // 0x1
  kMrcNodeTint2 = 0x800,       // 0x2
  kMrcNodeDamaged = 0x1000,
  kMrcNodeBroken = 0x2000,
  kMrcNodeSecondPass = kTwoPassSecond,
  kMrcNodeQueued = kTwoPassFirst,
};

struct Mrc_tLodSet;

struct Mrc_tModel {
  uint8_t* image;  // the file's bytes, a memory-manager block the model owns
  int32_t size;
  // Kept per model by the run time.
  tTwoPassNode* nodes;  // one per triangle, then `intensity`; null: none
  float* intensity;     // one per vertex, the software path's lighting scratch
  Mrc_tLodSet* lod;     // null: none
  uint32_t colour;      // ARGB, for the specular routines
  tVector3 halfExtents; // a car body's fitted half size, the race car's rigid box; zeros until fitted
  void* pages[kFceMaxPages];  // driver texture of each page, set by the owner
  // The counts and tables of the image, checked when the model was prepared.
  int32_t triangleCount, vertexCount, pageCount, partCount, dummyCount;
  tVector3* vertices;
  tVector3* normals;
  const tFceTriangle* triangles;
  tDriverVertex* work;  // screen x, y, depth, 1/z, colour, specular (clip code low), env u, v
  tVector3* offsets;
  tVector3* rotatedNormals;
  tVector3* restVertices;
  tVector3* restNormals;
  tVector3* damagedVertices;
  tVector3* damagedNormals;
  float* weights;
  uint32_t* vertexFlags;
};

// Checks the image and makes its record: repairs an old header (the model comes out empty),
// saves the rest geometry, no level-of-detail set, no nodes. Null when the image is refused
// (shorter than the header, too many parts or dummies, a table outside the block, a part range
// or a corner outside the counts); the block then stays the caller's, else it is the model's.
// The block must come from the memory manager (Mrc_FreeModel frees it there).
Mrc_tModel* Mrc_PrepareModel(void* block, int32_t size);
// Nodes for the software path, none for a model with a level-of-detail set.
void Mrc_BuildTriangleNodes(Mrc_tModel* model);
Mrc_tModel* Mrc_PrepareModelWithNodes(void* block, int32_t size);
// The nodes as they were built (damage marks and damage texture coordinates cleared); nothing
// for a model without nodes.
void Mrc_InitTriangleNodes(Mrc_tModel* model);
void Mrc_MirrorModel(Mrc_tModel* model);
void Mrc_ScalePart(Mrc_tModel* model, int32_t part, float sx, float sy, float sz);
int32_t Mrc_GetPartBounds(const Mrc_tModel* model, int32_t part, tVector3* outMin, tVector3* outMax, int32_t flipX);
int32_t Mrc_GetPartHalfExtents(const Mrc_tModel* model, int32_t part, tVector3* out);
// Exact, case-sensitive.
int32_t Mrc_FindPartIndex(const Mrc_tModel* model, const char* name);
// The first dummy whose name contains the text.
int32_t Mrc_FindDummyIndex(const Mrc_tModel* model, const char* name);
void Mrc_SetModelColour(Mrc_tModel* model, uint32_t colour);
void Mrc_FreeModel(Mrc_tModel* model);

// Header fields.
int32_t Mrc_Version(const Mrc_tModel* model);
int32_t Mrc_PartFirstVertex(const Mrc_tModel* model, int32_t part);
int32_t Mrc_PartVertexCount(const Mrc_tModel* model, int32_t part);
int32_t Mrc_PartFirstTriangle(const Mrc_tModel* model, int32_t part);
int32_t Mrc_PartTriangleCount(const Mrc_tModel* model, int32_t part);
tVector3 Mrc_PartPosition(const Mrc_tModel* model, int32_t part);
tVector3 Mrc_DummyPosition(const Mrc_tModel* model, int32_t dummy);
