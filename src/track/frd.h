// The track file: a track's geometry in one little-endian block, loaded whole and used in place
// for the race. Its records are declared here as they lie in the file; the file's 32-bit pointer
// fields are placeholders that are never read or written: the loader finds every array in one
// pass over the block and keeps where each lies in tables of its own (tFrdSection, tFrdObject),
// which the rest of the track world reads through the accessors below.
//
// File order: a 56-byte header; S slices; N + 1 section records; each section's data block; world
// object list A (a count, then an object-list block) and list B (the knock-over objects); the
// texture-coordinate table; the quad tree of road polygons to the end of the file.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/math.h"

// Records are read in place: the block's bytes are the host's own.
static_assert(std::endian::native == std::endian::little);

constexpr uint32_t kFrdMagic = 0xFEEEEB19;
constexpr size_t kFrdHeaderSize = 56;
constexpr size_t kFrdLastSectionAt = 44;  // header: last section index N
constexpr size_t kFrdSliceCountAt = 48;   // header: slice count S
constexpr size_t kFrdTexCoordsAt = 52;    // header: float count of the texture table (low 16 bits)
constexpr int kFrdMaxSections = 300;
constexpr int kFrdPolyLists = 11;
constexpr int kFrdRoadList = 4;  // the polygon list that holds the road quads
constexpr int kFrdDetailLevels = 5;
constexpr int kFrdObjectLists = 4;
constexpr int kFrdNeighbours = 8;
constexpr int kFrdSlicesPerSection = 8;
constexpr int kTrackObjectStates = 1024;
constexpr int kFrdMaxKnockOver = 256;
constexpr size_t kKnockOverDescriptionSize = 168;
constexpr size_t kFrdFurtherSize = 20;  // the records of a section's unread further array

// One step along the road's centre line (84 bytes). Slice i belongs to section i / 8.
struct tTrackSlice {
  tVector3 position;
  tVector3 up;
  tVector3 forward;  // the driving direction
  tVector3 right;    // the right side of the road is where the dot product with this is positive
  float leftEdge, rightEdge;  // an edge lies (value - 0.5) from the centre line
  float leftLaneWidth, rightLaneWidth;
  uint32_t spare64;
  int32_t leftLanes, rightLanes;
  uint32_t laneMask;  // lane position k at bit 15 - k
  uint8_t leftSide, rightSide;  // side kinds: 2 covered, else a wall kind
  uint16_t spare82;
};
static_assert(sizeof(tTrackSlice) == 84);

constexpr uint8_t kSideCovered = 2;

// A quad of a polygon list or of a world object (30 bytes).
struct tTrackPoly {
  uint16_t vertex[4];    // into the section's (or the object's) vertices
  uint16_t texCoord[8];  // u and v of each corner, into the texture-coordinate table
  uint8_t animSpeed;     // ticks per frame, or the scroll rate of a scrolling texture
  uint8_t animFrames;    // 0: not animated
  uint16_t texture;      // into the track's texture table
  uint16_t flags;        // 0x8000 both sides, 0x2000 scrolling; 0x4000, 0x1000, 0x400 drawing hints
};
static_assert(sizeof(tTrackPoly) == 30);

// A drivable quad known to the quad tree (20 bytes).
struct tRoadPoly {
  uint8_t wallHeight[4];  // per edge k (corner k to k + 1); 0 = no wall
  uint8_t flags;          // bits 0-4 the surface (0 and 14 are not road); 0x20 covered
  uint8_t spare5;
  uint16_t quad;   // index of the quad in the section's road list
  int16_t up[3];   // 1.0 = 32768
  int16_t forward[3];
};
static_assert(sizeof(tRoadPoly) == 20);

constexpr uint8_t kRoadPolyCovered = 0x20;
constexpr uint8_t kRoadSurfaceMask = 0x1F;

// A small object on the track that can be knocked loose (20 bytes).
struct tTrackObject {
  int32_t position[3];  // 16.16
  int16_t size;         // radius x 256 before the kind's scaling
  uint16_t state;       // its entry in the track-object state table, below 1024
  uint8_t spare16[3];
  uint8_t kind;  // low two bits: 0 or 1 solid, 2 knocked loose, 3 flattened
};
static_assert(sizeof(tTrackObject) == 20);

// A sound source of a section (16 bytes).
struct tTrackSound {
  int32_t position[3];  // 16.16
  uint16_t soundId;
  uint16_t kind;  // 1 an occasional one-shot, else a looping sound
};
static_assert(sizeof(tTrackSound) == 16);

// A light or effect emitter of a section (24 bytes).
struct tTrackLight {
  int16_t effect;
  uint16_t state;  // 0 at every track load and race restart
  tVector3 position;
  float angle;  // turns
  uint32_t tag;
};
static_assert(sizeof(tTrackLight) == 24);

// A piece of scenery with geometry of its own (56 bytes).
struct tWorldObject {
  uint16_t drawMode;
  uint16_t kindWord;       // bits 0-3 the kind, 4-7 the detail class
  uint32_t drawDistance;
  uint32_t value2;         // kind 4: the section's track object it shows
  uint32_t value;
  tVector3 reference;      // the vertices are relative to it
  uint32_t dataSize;       // bytes of attached data
  uint32_t dataPtr;
  int32_t vertexCount;
  uint32_t vertexPtr;
  uint32_t colourPtr;
  int32_t polyCount;
  uint32_t polyPtr;
};
static_assert(sizeof(tWorldObject) == 56);

enum : int32_t {
  kWorldStatic = 2,
  kWorldKeyTrack = 3,    // moved along the key track in its data
  kWorldTrackObject = 4,  // drawn in place of a track object
  kWorldAnimated = 5,    // a kind-3 object once the loader gave it its run-time record
  kWorldKnockOver = 6,
};

struct tTrackSection {
  int32_t polyCount[kFrdPolyLists];
  uint32_t polyPtr[kFrdPolyLists];
  int32_t reduction[kFrdPolyLists][kFrdDetailLevels];  // polygons left out at the head, per level
  int32_t vertexCount;
  int32_t spare312;
  int32_t farVertices, middleVertices, nearVertices;  // the first n vertices used at each detail
  uint32_t spare328;
  uint32_t vertexPtr;
  uint32_t colourPtr;  // 0xAARRGGBB
  tVector3 centre;
  tVector3 outline[4];
  struct {
    int16_t section;  // -1: empty entry
    int16_t detail;   // -1: by distance, else 0 far, 1 middle, 2 near
  } visible[kFrdMaxSections];
  struct {
    int32_t count;
    uint32_t ptr;
  } objectList[kFrdObjectLists];  // list 3 is drawn only in dry daylight
  int32_t roadPolyCount;
  tVector3 boxMin, boxMax;
  uint32_t roadPolyPtr;
  int32_t sliceCount;  // at most 8; the section holds slices 8 x index onward
  int32_t trackObjectCount;
  uint32_t trackObjectPtr;
  int32_t furtherCount;
  uint32_t furtherPtr;
  int32_t soundCount;
  uint32_t soundPtr;
  int32_t lightCount;
  uint32_t lightPtr;
  int32_t neighbour[kFrdNeighbours];  // -1: none
};
static_assert(sizeof(tTrackSection) == 1732);
static_assert(offsetof(tTrackSection, reduction) == 88 && offsetof(tTrackSection, vertexCount) == 308 &&
              offsetof(tTrackSection, vertexPtr) == 332 && offsetof(tTrackSection, centre) == 340 &&
              offsetof(tTrackSection, visible) == 400 && offsetof(tTrackSection, objectList) == 1600 &&
              offsetof(tTrackSection, roadPolyCount) == 1632 && offsetof(tTrackSection, roadPolyPtr) == 1660 &&
              offsetof(tTrackSection, sliceCount) == 1664 && offsetof(tTrackSection, soundCount) == 1684 &&
              offsetof(tTrackSection, neighbour) == 1700);

struct tWorldAnimObject;
struct tBoomObject;
struct tAnimTrack;

// Where a loaded world object's arrays lie. Its kind is that of the record, but for a kind-3
// object with vertices, which became kind 5 with a run-time record.
// The box round a set of vertices, when they are all finite: the drawing tests it against the view
// instead of clip-testing each vertex.
struct tFrdBox {
  bool bounded = false;
  tVector3 low{}, high{};
};

// A polygon's four u, v pairs as its texture-coordinate indices name them, looked up once at load.
struct alignas(16) tFrdPolyUv {
  float uv[4][2];
};

struct tFrdObject {
  tWorldObject* record;
  uint8_t* data;  // attached data (the key track of kinds 3 and 5, a knock-over description); null when none
  tVector3* vertices;
  uint32_t* colours;
  tTrackPoly* polys;
  const tFrdPolyUv* uv;  // one per polygon
  tFrdBox box;           // round its vertices
  int32_t kind;
  tWorldAnimObject* anim;  // kind 5: its run-time record
  tBoomObject* boom;       // list B: its knock-over record
};

// Where a loaded section's arrays lie; every count is the section record's.
struct tFrdSection {
  tTrackSection* record;
  tVector3* vertices;
  uint32_t* colours;
  tRoadPoly* roadPolys;
  tTrackObject* trackObjects;
  uint8_t* further;
  tTrackSound* sounds;
  tTrackLight* lights;
  tTrackPoly* polys[kFrdPolyLists];  // null for an empty list
  const tFrdPolyUv* uv[kFrdPolyLists];  // one per polygon of each list
  tFrdObject* objects[kFrdObjectLists];  // the objects of each object list
  tFrdBox box;  // round all its vertices
  // The sections of its visible list (all 300 entries, in order) that have sound sources.
  const int16_t* soundSections = nullptr;
  int32_t soundSectionCount = 0;
};

// The run-time record of an animated world object, one per object of list A (zero for objects
// that are not animated).
struct tWorldAnimObject {
  tVector3 position;
  tMatrix3 orientation;
  uint32_t value;
  int32_t slice;
  int32_t section;
  tVector3 halfSize;
  float radius;
  tVector3 centre;
  tVector3 velocity;  // per second, of the last animation step
  uint32_t value2;
  const tAnimTrack* track;  // its key track (keytrack.h), in the object's data; null when not animated
};

// ---- The loaded track (nothing while none is loaded) ----

int32_t Track_SliceCount();
const tTrackSlice* Track_GetSlice(int32_t slice);  // null outside 0 .. count - 1
int32_t Track_SectionCount();                      // N + 1
const tFrdSection* Track_GetSection(int32_t section);  // null outside 0 .. N
// World object list 0 (A) or 1 (B); null and a count of 0 for an empty list.
tFrdObject* Track_WorldList(int list, int32_t* count);
// The texture-coordinate table.
const float* Track_TexCoords(int32_t* count);
// The animated-object records, one per object of list A.
tWorldAnimObject* Track_AnimObjects(int32_t* count);
// The road polygons of a section and the corners of one (the vertices its road-list quad names).
int32_t Track_SectionPolyCount(int32_t section);
const tRoadPoly* Track_SectionPoly(int32_t section, int32_t index);
void Track_PolyCorners(int32_t section, const tRoadPoly* poly, const tVector3* corner[4]);
