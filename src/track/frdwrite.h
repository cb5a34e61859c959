// Writing the track file: the one writer of the format the loader reads (bwinit), for the demo
// track generator (tools/frdgen), the flat test tracks and the tests. A track is described as
// plain arrays; the writer lays them out in file order with every count, pad and list block as
// the loader expects, and the file's pointer fields as zero.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "track/frd.h"

struct tFrdBuildObject {
  tWorldObject record = {};  // its data size and counts are taken from the arrays below
  std::vector<uint8_t> data;
  std::vector<tVector3> vertices;
  std::vector<uint32_t> colours;  // one per vertex; missing ones are written white
  std::vector<tTrackPoly> polys;
};

struct tFrdBuildSection {
  tFrdBuildSection();  // an empty visible list, no neighbours
  tTrackSection record;  // the counts are taken from the arrays below; the rest as given
  std::vector<tVector3> vertices;
  std::vector<uint32_t> colours;  // one per vertex; missing ones are written white
  std::vector<tRoadPoly> roadPolys;
  std::vector<tTrackObject> trackObjects;
  std::vector<std::array<uint8_t, kFrdFurtherSize>> further;
  std::vector<tTrackSound> sounds;
  std::vector<tTrackLight> lights;
  std::vector<tTrackPoly> polys[kFrdPolyLists];
  std::vector<tFrdBuildObject> objects[kFrdObjectLists];
};

struct tFrdBuild {
  std::vector<tTrackSlice> slices;
  std::vector<tFrdBuildSection> sections;
  std::vector<tFrdBuildObject> worldList[2];  // A, then B (the knock-over objects)
  std::vector<float> texCoords;
  uint16_t texCoordSizeHigh = 0;  // written above the table size's 16 bits, which readers ignore
  std::vector<uint8_t> quadTree;  // in its stored form (QQuad_Write)
};

std::vector<uint8_t> Frd_Write(const tFrdBuild& track);

// Where the writer put things, for tests that change single fields of a written file.
struct tFrdLayout {
  std::vector<size_t> section;      // start of each section's record
  std::vector<size_t> sectionData;  // start of each section's data block
  size_t worldList[2] = {};         // the count word of lists A and B
  size_t texCoords = 0;
  size_t quadTree = 0;
};
std::vector<uint8_t> Frd_Write(const tFrdBuild& track, tFrdLayout* layout);

// The quad tree of every road polygon of the track, in section order, over their extent on the
// ground with a metre of margin (which keeps the road's far edge off the bound that maps outside
// the grid); at most 8 polygons in a leaf.
void Frd_BuildQuadTree(tFrdBuild* track);

// ---- A flat track (the physics tests' and benchmarks', and frdgen's "ring" and "strip") ----

// `slices` slices (a multiple of 8) at y = 0, each road quad split across the road into `lanes`
// quads of surface 1; the slices from `coveredFrom` to `coveredTo` - 1 lie under a roof. A ring
// runs round the origin at `radius`, slice i at i / slices of a turn from +x towards +z; a strip
// runs along +z from the origin, `step` metres per slice.
struct tFlatTrack {
  bool ring = true;
  int32_t slices = 128;
  float radius = 100.0f;
  float step = 4.0f;
  float halfWidth = 8.0f;
  int32_t lanes = 2;
  int32_t coveredFrom = 0, coveredTo = 0;
};
// False for a shape it cannot build.
bool Frd_BuildFlat(const tFlatTrack& spec, tFrdBuild* out);
