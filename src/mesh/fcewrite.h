// Writers of the model files, for the demo data tool and the tests: an .fce image from parts and
// dummies, an .fst image from level-of-detail meshes, a .lod image from the level distances. The
// files are laid out as the loaders expect them, little-endian.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/fce.h"
#include "mesh/lod.h"

struct tFceBuildPart {
  std::string name;
  tVector3 position{};
  std::vector<tVector3> vertices, normals, damaged;  // damaged: the fully damaged shape (empty: as vertices)
  std::vector<uint32_t> vertexFlags;                 // empty: all 0
  std::vector<tFceTriangle> triangles;               // corners relative to the part
};

struct tFceBuild {
  int32_t version = kFceVersion;
  int32_t pages = 1;
  std::vector<tFceBuildPart> parts;
  std::vector<std::pair<std::string, tVector3>> dummies;
};

std::vector<uint8_t> Fce_Write(const tFceBuild& build);

struct tFstCorner {
  int16_t u, v;  // texture-value indices
  uint32_t key;
  int16_t a, b;  // vertex at this level, vertex blended from
};

struct tFstMesh {
  std::vector<Mrc_tPrimGroup> groups;
  std::vector<uint8_t> primBytes;  // byte 1 of each primitive entry
  std::vector<tFstCorner> corners;
  std::vector<tVector3> positions, damaged, normals, damagedNormals;
  std::vector<std::array<float, 2>> tex;  // value at this level, at the coarser one
};

// Meshes level by level, parts in order within a level.
struct tFstBuild {
  int32_t levels = 1, parts = 0;
  std::vector<tFstMesh> meshes;
};

std::vector<uint8_t> Fst_Write(const tFstBuild& build);
std::vector<uint8_t> Lod_Write(uint32_t switchBits, const std::vector<float>& distances);
