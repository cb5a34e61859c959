// Seeds of the quad tree loader's fuzz program: the stored trees of the demo's tracks, cut out of
// each track file after the track loader took it (the tree is the file's tail, where the loaded
// index points), and a small tree of the writer with split cells.
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz_harness.h"
#include "shell/debugtext.h"
#include "support/fuzz_seeds.h"
#include "track/bwinit.h"

namespace {

// The tree's stored form in a loaded track file: its first leaf with items says where the loaded
// index's bytes start in the block.
fuzzseeds::Bytes TreeOf(const fuzzseeds::Bytes& file) {
  fuzzseeds::Bytes block = file;
  std::string why;
  if (!Bwinit_LoadFrdBlock(block.data(), block.size(), nullptr, &why)) return {};
  fuzzseeds::Bytes tree;
  for (size_t i = 0; i < QQuad_NodeCount(); ++i) {
    const QQuad_tNode* node = QQuad_NodeAt(i);
    if (!QQuad_IsLeaf(node) || QQuad_LeafCount(node) <= 0) continue;
    const size_t at = static_cast<size_t>(QQuad_LeafItems(node) - node->word[2] - block.data());
    if (at < file.size()) tree.assign(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
    break;
  }
  Bwinit_FreeFrd();
  return tree;
}

}  // namespace

int main(int argc, char** argv) {
  fuzzseeds::Writer w(argc, argv);
  gPhysicsDebugText = +[](const char*) {};
  int tracks = 0;
  for (const char* folder : {"demo/Data/Tracks", "testdata/tracks"}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(w.build / folder, ec)) {
      if (entry.path().extension() != ".frd") continue;
      const fuzzseeds::Bytes tree = TreeOf(fuzzseeds::ReadFile(entry.path()));
      const std::string name = entry.path().parent_path().filename().string() + "-" + entry.path().stem().string();
      if (tree.empty()) {
        w.Fail("no quad tree in " + entry.path().string());
        continue;
      }
      w.Put("physics_fuzz_qquad", name, tree, qquadfuzz::LoadAndProbe(tree.data(), tree.size()));
      ++tracks;
    }
  }
  if (!tracks) w.Fail("no track files under the build's demo/Data/Tracks or testdata/tracks");

  // The writer's tree: one polygon a cell, one cell split in quarters and one of those again.
  QQuad_tBuildTree tree;
  tree.minX = -512, tree.minZ = -256, tree.maxX = 512, tree.maxZ = 768;
  for (int i = 0; i < kQQuadCells; ++i)
    tree.cells[i].items = {{static_cast<uint16_t>(i / kQQuadGridSize), static_cast<uint16_t>(i % kQQuadGridSize)}};
  QQuad_tBuildNode& cell = tree.cells[2 * 64 + 3];
  cell.leaf = false;
  for (auto& child : cell.child) {
    child = std::make_unique<QQuad_tBuildNode>();
    child->items = {{1, 2}, {3, 4}};
  }
  cell.child[1]->leaf = false;
  for (auto& child : cell.child[1]->child) child = std::make_unique<QQuad_tBuildNode>();
  tree.cells[5].items.clear();
  const fuzzseeds::Bytes written = QQuad_Write(tree);
  w.Put("physics_fuzz_qquad", "written", written, qquadfuzz::LoadAndProbe(written.data(), written.size()));
  return w.Finish();
}
