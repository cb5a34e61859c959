#include "track/qquad.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "commlib/bytes.h"
#include "shell/debugtext.h"

using commlib::LoadLE16;
using commlib::LoadLE32;
using commlib::StoreLE32;

namespace {

struct Index {
  bool loaded = false;
  float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
  float sx = 0, sz = 0;
  // The grid cells first, then every subtree node in stored order.
  std::vector<QQuad_tNode> nodes;
  const uint8_t* data = nullptr;
};

Index gIndex;

float LoadFloat(const uint8_t* p) {
  const uint32_t bits = LoadLE32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The state of a load: the stored form, the node table being filled (the grid's cells first, then
// every subtree node in stored order) and the cursor that walks the subtrees and item lists after
// the grid. Inner nodes keep their stored child words until their children are read.
struct Loader {
  Loader(const uint8_t* data, size_t length, std::vector<QQuad_tNode>& nodes)
      : data_(data), length_(length), nodes_(nodes) {}

  // Reads the node stored at `at` into `node`; a leaf's items are at the cursor, which moves past
  // them.
  bool ReadNode(size_t at, QQuad_tNode& node) {
    for (int w = 0; w < 4; ++w) node.word[w] = LoadLE32(data_ + at + 4 * w);
    if (QQuad_IsLeaf(&node)) {
      const int32_t count = QQuad_LeafCount(&node);
      if (count < 0) return Fail("a leaf at byte %zu has a negative count", at);
      if (count > 0) {
        if (static_cast<size_t>(count) > (length_ - cursor_) / kQQuadItemBytes)
          return Fail("the %d items of the leaf at byte %zu run past the end", count, at);
        node.word[2] = static_cast<uint32_t>(cursor_);
        cursor_ += static_cast<size_t>(count) * kQQuadItemBytes;
      }
    }
    return true;
  }

  // A subtree node at the cursor, appended to the table.
  bool ReadSubtreeNode() {
    if (length_ - cursor_ < kQQuadNodeBytes) return Fail("a node at byte %zu runs past the end", cursor_);
    const size_t at = cursor_;
    cursor_ += kQQuadNodeBytes;
    QQuad_tNode node;
    if (!ReadNode(at, node)) return false;
    nodes_.push_back(node);
    return true;
  }

  template <typename... Args>
  bool Fail(const char* format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    error_ = text;
    return false;
  }

  const uint8_t* data_;
  size_t length_;
  std::vector<QQuad_tNode>& nodes_;
  size_t cursor_ = kQQuadGridEnd;
  std::string error_;
};

// The fix-up of one stored node at the cursor: the node joins the table and the cursor moves past
// it and its contribution, a leaf's items or its children in pre-order, each fixed up the same
// way. Gives the node's child word for its parent (its index in the table plus one), or 0 when
// the stored form is broken. A stack of its own in place of recursion keeps a hostile file's
// depth off the call stack.
uint32_t QQuad_FixupNode(Loader& load) {
  const size_t root = load.nodes_.size();
  if (!load.ReadSubtreeNode()) return 0;
  std::vector<std::pair<size_t, int>> stack = {{root, 0}};
  while (!stack.empty()) {
    auto& [parent, next] = stack.back();
    if (QQuad_IsLeaf(&load.nodes_[parent]) || next == 4) {
      stack.pop_back();
      continue;
    }
    const int c = next++;
    if (load.nodes_[parent].word[c] == 0) continue;
    const size_t child = load.nodes_.size();
    const size_t parentIndex = parent;  // the push below may move the stack
    if (!load.ReadSubtreeNode()) return 0;
    load.nodes_[parentIndex].word[c] = static_cast<uint32_t>(child + 1);
    stack.push_back({child, 0});
  }
  return static_cast<uint32_t>(root + 1);
}

// A grid cell: its node, then each present child's subtree at the cursor.
bool LoadCell(Loader& load, int cell) {
  QQuad_tNode& node = load.nodes_[static_cast<size_t>(cell)];
  if (!load.ReadNode(kQQuadHeaderBytes + static_cast<size_t>(cell) * kQQuadNodeBytes, node)) return false;
  if (QQuad_IsLeaf(&node)) return true;
  for (int c = 0; c < 4; ++c) {
    if (load.nodes_[static_cast<size_t>(cell)].word[c] == 0) continue;
    const uint32_t child = QQuad_FixupNode(load);
    if (!child) return false;
    load.nodes_[static_cast<size_t>(cell)].word[c] = child;  // the fix-up may have moved the table
  }
  return true;
}

}  // namespace

bool QQuad_Load(const uint8_t* data, size_t length, std::string* error) {
  QQuad_Unload();
  auto fail = [error](const std::string& why) {
    if (error) *error = "quad tree: " + why;
    return false;
  };
  if (!data || length < kQQuadGridEnd) return fail("shorter than its header and grid");
  // Offsets into the bytes are kept in 32-bit words.
  if (length > UINT32_MAX) return fail("longer than 4 GB");
  Index index;
  index.minX = LoadFloat(data);
  index.minZ = LoadFloat(data + 4);
  index.maxX = LoadFloat(data + 8);
  index.maxZ = LoadFloat(data + 12);
  // Negated so that a NaN bound fails too.
  if (!(index.maxX > index.minX) || !(index.maxZ > index.minZ)) return fail("its bounds enclose no area");
  index.sx = 65536.0f / (index.maxX - index.minX);
  index.sz = 65536.0f / (index.maxZ - index.minZ);
  if (!std::isfinite(index.sx) || !std::isfinite(index.sz)) return fail("its bounds are out of range");

  index.nodes.resize(kQQuadCells);
  Loader loader(data, length, index.nodes);
  for (int cell = 0; cell < kQQuadCells; ++cell)
    if (!LoadCell(loader, cell)) return fail(loader.error_);
  if (loader.cursor_ != length)
    return fail(std::to_string(length - loader.cursor_) + " bytes follow its last subtree");

  index.data = data;
  index.loaded = true;
  gIndex = std::move(index);
  return true;
}

void QQuad_Unload() { gIndex = Index{}; }

const QQuad_tNode* QQuad_FindLeaf(const tVector3* point) {
  const Index& ix = gIndex;
  if (!ix.loaded) return nullptr;
  // Round to nearest, ties to even (the default rounding mode, which the simulation never changes).
  const float u = std::nearbyint((point->x - ix.minX) * ix.sx);
  const float v = std::nearbyint((point->z - ix.minZ) * ix.sz);
  if (!(u >= 0.0f && u < 65536.0f && v >= 0.0f && v < 65536.0f)) return nullptr;
  const uint32_t ui = static_cast<uint32_t>(u), vi = static_cast<uint32_t>(v);
  const QQuad_tNode* node = &ix.nodes[(ui >> 10) * kQQuadGridSize + (vi >> 10)];
  for (int bit = 9; bit >= 8; --bit) {
    if (QQuad_IsLeaf(node)) return node;
    const uint32_t child = node->word[((ui >> bit) & 1) + 2 * ((vi >> bit) & 1)];
    if (child == 0) return nullptr;
    node = &ix.nodes[child - 1];
  }
  if (QQuad_IsLeaf(node)) return node;
  gPhysicsDebugText("qquad tree is corrupt!!!\n");
  return nullptr;
}

QQuad_tItem QQuad_LeafItem(const QQuad_tNode* leaf, int32_t i) {
  const uint8_t* p = QQuad_LeafItems(leaf) + static_cast<size_t>(i) * kQQuadItemBytes;
  return {LoadLE16(p), LoadLE16(p + 2)};
}

const uint8_t* QQuad_LeafItems(const QQuad_tNode* leaf) { return gIndex.data + leaf->word[2]; }

size_t QQuad_NodeCount() { return gIndex.loaded ? gIndex.nodes.size() : 0; }

const QQuad_tNode* QQuad_NodeAt(size_t index) {
  return index < QQuad_NodeCount() ? &gIndex.nodes[index] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// The rounded position of a coordinate along one axis, as the lookup computes it, held to 0..65535.
int32_t Position(float value, float min, float scale) {
  const float p = std::nearbyint((value - min) * scale);
  if (!(p >= 0.0f)) return 0;
  if (p >= 65535.0f) return 65535;
  return static_cast<int32_t>(p);
}

struct Span {
  int32_t u0, u1, v0, v1;
  QQuad_tItem item;
};

void Fill(QQuad_tBuildNode& node, int32_t u0, int32_t v0, int32_t size, int depth, const std::vector<const Span*>& in,
          size_t maxLeafItems) {
  if (in.size() <= maxLeafItems || depth == 2) {
    node.leaf = true;
    for (const Span* s : in) node.items.push_back(s->item);
    return;
  }
  node.leaf = false;
  const int32_t half = size / 2;
  for (int c = 0; c < 4; ++c) {
    const int32_t cu = u0 + (c & 1) * half, cv = v0 + (c >> 1) * half;
    std::vector<const Span*> part;
    for (const Span* s : in)
      if (s->u0 < cu + half && s->u1 >= cu && s->v0 < cv + half && s->v1 >= cv) part.push_back(s);
    node.child[c] = std::make_unique<QQuad_tBuildNode>();
    Fill(*node.child[c], cu, cv, half, depth + 1, part, maxLeafItems);
  }
}

void StoreNode(std::vector<uint8_t>& out, size_t at, const QQuad_tBuildNode& node) {
  uint32_t words[4] = {kQQuadLeafMark, static_cast<uint32_t>(node.items.size()), 0, 0};
  if (!node.leaf)
    for (int c = 0; c < 4; ++c) words[c] = node.child[c] ? 1 : 0;
  for (int w = 0; w < 4; ++w) StoreLE32(out.data() + at + 4 * w, words[w]);
}

void AppendContribution(std::vector<uint8_t>& out, const QQuad_tBuildNode& node) {
  if (node.leaf) {
    for (const QQuad_tItem& item : node.items) {
      const uint8_t bytes[4] = {static_cast<uint8_t>(item.section), static_cast<uint8_t>(item.section >> 8),
                                static_cast<uint8_t>(item.polygon), static_cast<uint8_t>(item.polygon >> 8)};
      out.insert(out.end(), bytes, bytes + 4);
    }
    return;
  }
  for (const auto& child : node.child) {
    if (!child) continue;
    const size_t at = out.size();
    out.resize(at + kQQuadNodeBytes);
    StoreNode(out, at, *child);
    AppendContribution(out, *child);
  }
}

}  // namespace

QQuad_tBuildTree QQuad_BuildTree(float minX, float minZ, float maxX, float maxZ,
                                 const std::vector<QQuad_tFootprint>& polygons, size_t maxLeafItems) {
  QQuad_tBuildTree tree;
  tree.minX = minX;
  tree.minZ = minZ;
  tree.maxX = maxX;
  tree.maxZ = maxZ;
  const float sx = 65536.0f / (maxX - minX), sz = 65536.0f / (maxZ - minZ);
  std::vector<Span> spans;
  spans.reserve(polygons.size());
  for (const QQuad_tFootprint& p : polygons)
    spans.push_back({Position(p.minX, minX, sx), Position(p.maxX, minX, sx), Position(p.minZ, minZ, sz),
                     Position(p.maxZ, minZ, sz), p.item});
  for (int i = 0; i < kQQuadGridSize; ++i) {
    for (int j = 0; j < kQQuadGridSize; ++j) {
      const int32_t u0 = i << 10, v0 = j << 10;
      std::vector<const Span*> in;
      for (const Span& s : spans)
        if (s.u0 < u0 + 1024 && s.u1 >= u0 && s.v0 < v0 + 1024 && s.v1 >= v0) in.push_back(&s);
      Fill(tree.cells[i * kQQuadGridSize + j], u0, v0, 1024, 0, in, maxLeafItems);
    }
  }
  return tree;
}

std::vector<uint8_t> QQuad_Write(const QQuad_tBuildTree& tree) {
  std::vector<uint8_t> out(kQQuadGridEnd);
  const float bounds[4] = {tree.minX, tree.minZ, tree.maxX, tree.maxZ};
  for (int b = 0; b < 4; ++b) {
    uint32_t bits;
    std::memcpy(&bits, &bounds[b], 4);
    StoreLE32(out.data() + 4 * b, bits);
  }
  for (int cell = 0; cell < kQQuadCells; ++cell)
    StoreNode(out, kQQuadHeaderBytes + cell * kQQuadNodeBytes, tree.cells[cell]);
  for (const QQuad_tBuildNode& cell : tree.cells) AppendContribution(out, cell);
  return out;
}
