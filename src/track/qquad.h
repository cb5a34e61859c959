// The track's spatial index of road polygons: a fixed 64 x 64 grid over the ground plane (x, z),
// each cell a leaf or split into quarters, whose leaves list the road polygons overlapping them.
// Every road query of the physics starts here. The track file carries the index in its stored
// form (little-endian): a 16-byte header of bounds, 4096 grid nodes of 16 bytes, then subtrees and
// item lists in pre-order. Loading keeps the grid in a table of its own and refers into the
// caller's bytes by offsets; the caller's bytes are never written and must outlive the index.
// One index is loaded at a time, on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"

constexpr uint32_t kQQuadLeafMark = 0xDEADBEEF;
constexpr int kQQuadGridSize = 64;
constexpr int kQQuadCells = kQQuadGridSize * kQQuadGridSize;
constexpr size_t kQQuadHeaderBytes = 16;
constexpr size_t kQQuadNodeBytes = 16;
constexpr size_t kQQuadItemBytes = 4;
constexpr size_t kQQuadGridEnd = kQQuadHeaderBytes + kQQuadCells * kQQuadNodeBytes;  // 65552

// A leaf entry: a road polygon by its section and its index in that section's road polygons.
struct QQuad_tItem {
  uint16_t section;
  uint16_t polygon;
};

// A node as loaded. A leaf: word 0 kQQuadLeafMark, word 1 its item count, word 2 the offset of its
// items in the stored form (kept as stored when the count is 0), word 3 unused. An inner node:
// words 0..3 are its children (low x low z, high x low z, low x high z, high x high z) as their
// index in the loaded node table plus one; 0 = absent.
struct QQuad_tNode {
  uint32_t word[4];
};
static_assert(sizeof(QQuad_tNode) == kQQuadNodeBytes && sizeof(QQuad_tItem) == kQQuadItemBytes);

inline bool QQuad_IsLeaf(const QQuad_tNode* node) { return node->word[0] == kQQuadLeafMark; }
inline int32_t QQuad_LeafCount(const QQuad_tNode* leaf) { return static_cast<int32_t>(leaf->word[1]); }

// Loads the stored form of `length` bytes. Fails, with the reason in *error when given, for bounds
// that enclose no area, a node or list that runs past the end, a negative count, or bytes left over
// after the last subtree; a failed load leaves no index loaded.
bool QQuad_Load(const uint8_t* data, size_t length, std::string* error = nullptr);
// Forgets the loaded index (the track is being freed).
void QQuad_Unload();
// The leaf that holds the point's x and z (y is ignored), or null: outside the bounds, an absent
// child, or a tree more than two levels deep below its cell (reported as corrupt). Positions round
// to the nearest 1/65536 of the area, ties to even. Costs two multiplies and at most three steps.
const QQuad_tNode* QQuad_FindLeaf(const tVector3* point);
// Entry i (0 <= i < the leaf's count) of a leaf that QQuad_FindLeaf or QQuad_NodeAt gave.
QQuad_tItem QQuad_LeafItem(const QQuad_tNode* leaf, int32_t i);
// Every node of the loaded index, the grid's cells first, and a leaf's entries as stored (4 bytes
// each, little-endian section then polygon), for checking what the leaves name.
size_t QQuad_NodeCount();
const QQuad_tNode* QQuad_NodeAt(size_t index);
const uint8_t* QQuad_LeafItems(const QQuad_tNode* leaf);

// ---- Writing the stored form (the track generator and test tracks) ----

// A node to write: a leaf with its items, or an inner node with up to four children.
struct QQuad_tBuildNode {
  bool leaf = true;
  std::vector<QQuad_tItem> items;
  std::unique_ptr<QQuad_tBuildNode> child[4];
};

struct QQuad_tBuildTree {
  float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
  std::vector<QQuad_tBuildNode> cells = std::vector<QQuad_tBuildNode>(kQQuadCells);  // cell (i, j) at 64i + j
};

// A road polygon's extent on the ground.
struct QQuad_tFootprint {
  float minX, minZ, maxX, maxZ;
  QQuad_tItem item;
};

// Places each polygon in every leaf its extent reaches, by the same rounding the lookup uses, in
// the order given; a cell holding more than `maxLeafItems` is split, at most two levels deep.
QQuad_tBuildTree QQuad_BuildTree(float minX, float minZ, float maxX, float maxZ,
                                 const std::vector<QQuad_tFootprint>& polygons, size_t maxLeafItems);
std::vector<uint8_t> QQuad_Write(const QQuad_tBuildTree& tree);
