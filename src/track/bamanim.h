// Animated meshes and their textures: the media a scene animation definition (bamdef.h) names.
// The mesh file holds frames of byte-quantised vertices, each frame with its own scale and offset
// and a normal index per vertex into a fixed table (bamnormals.h); it decodes into one block that
// also holds what the drawing fills each frame, so drawing allocates nothing. The texture is the
// first picture of a shape file. Definitions naming the same file share one record of each,
// counted by their holders, on two lists (newest first).
//
// Every file is looked up loose in "<game art>BAMSource\" first, then as an entry of
// "<game art>bam.viv". A mesh whose counts run past its file, or whose indices point outside its
// arrays, is refused whole: its record stays without data and the figure is not drawn.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/math.h"
#include "render/renderlist.h"
#include "render/texture.h"

struct tBamDef;

struct tBamAnimHeader {
  int32_t reserved[4];
  int32_t framesPerSecond;
  int32_t extraBlocks;
  int32_t frameCount;
  int32_t triangleCount;
  int32_t vertexCount;
  int32_t uvCount;
};
static_assert(sizeof(tBamAnimHeader) == 40);

struct tBamTriangle {
  uint16_t vertex[3];
  uint16_t uv[3];
};

struct tBamFrame {
  float scale[3];
  float offset[3];
};

// The largest mesh the format's 16-bit indices can address.
constexpr int32_t kBamIndexLimit = 65536;

struct tBamAnim {
  char name[260];
  tBamAnim* next;
  tBamAnimHeader header;
  void* data;  // "bamdata": every array below; null when nothing (or nothing sound) was read
  tBamTriangle* triangles;
  float (*uv)[2];
  tBamFrame* frames;
  uint8_t* frameVertices;      // per frame, V x (x, y, z, normal index)
  tVector3* positions;         // V, the drawing's decoded positions
  tDriverVertex* vertices[2];  // V each, the drawing's two vertex buffers
  tPolyNode* prepared[2];      // T each: a triangle record per triangle and vertex buffer
  int32_t useCount;
};

struct tBamTexture {
  char name[260];
  Texture_tTexture texture;
  void* handle;   // the driver texture again: what prepared triangles point at
  int32_t flags;  // 7 for a 32-bit picture, else 0
  int32_t useCount;
  tBamTexture* next;
};

// The two-place look-up: a new block of the file (memory flags as given), or null when the name
// is in neither place. *fromFolder (when given) is 1 for the loose file, 0 for the archive entry;
// *size (when given) the block's length.
void* BamFile_Load(const char* name, uint32_t memoryFlags, int* fromFolder, size_t* size = nullptr);
void* BamFile_Load(const char* name);
// Whether the name is found in either place.
bool BamFile_Exists(const char* name);

// Decodes a mesh file into the record, freeing its previous block first. 0, or kBamFailure when
// the file is missing or refused (the record then has no data and a zeroed header).
int32_t BamAnim_Read(const char* name, tBamAnim* anim);
// Vertex `index` of frame `frame` decoded, with its normal; false outside the record.
bool BamAnim_Vertex(const tBamAnim* anim, int32_t frame, int32_t index, tVector3* position, tVector3* normal);
// A texture from the first picture of the named shape file (any leading path dropped); the
// texture stays empty when the file is missing or not a shape file.
void BamTexture_Load(tBamTexture* texture, const char* shapeName);

// Attaches the shared records of those names to a definition, reading the ones not yet listed.
void BamDef_LoadMedia(tBamDef* def, const char* animationName, const char* shapeName);
// Each sequence's duration from a frame rate; all 0 for a rate of 0 or less.
void BamDef_SetDurations(tBamDef* def, int32_t framesPerSecond);
// One holder less; at none the record leaves its list and is freed.
void BamAnim_Release(tBamAnim* anim);
void BamTexture_Release(tBamTexture* texture);

// The shared lists' heads, newest first.
tBamAnim* BamAnim_List();
tBamTexture* BamTexture_List();
// End of a race: every record leaves its list with one holder less, and is freed at none.
void BamMedia_EmptyLists();

// ---- A definition's own media (the front end's animation widget), outside the lists ----
void BamDef_LoadOwnAnimation(tBamDef* def, const char* name);    // reloads in place
void BamDef_CreateOwnAnimation(tBamDef* def, const char* name);  // new record; durations set
void BamDef_ReloadOwnAnimation(tBamDef* def, const char* name);  // in place; holder added, durations set
void BamDef_LoadOwnTexture(tBamDef* def, const char* name);      // reloads in place
void BamDef_CreateOwnTexture(tBamDef* def, const char* name);    // new record
void BamDef_ReloadOwnMedia(tBamDef* def, const char* animationName, const char* shapeName);
void BamDef_CreateOwnMedia(tBamDef* def, const char* animationName, const char* shapeName);
// As BamDef_LoadMedia with the definition's own ANIMATION and SHAPE names.
void BamDef_LoadMediaByOwnNames(tBamDef* def);
// Frees a record that is on no list (an owned definition's).
void BamAnim_FreeOwn(tBamAnim* anim);
void BamTexture_FreeOwn(tBamTexture* texture);
