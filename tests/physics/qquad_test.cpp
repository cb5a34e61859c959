#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "commlib/bytes.h"
#include "debugcapture.h"
#include "fuzz_harness.h"
#include "track/qquad.h"

namespace {

using physicstest::DebugCapture;

// Every test reads its own debug text and leaves no index loaded.
class QuadTree : public ::testing::Test {
 protected:
  void TearDown() override { QQuad_Unload(); }

  // A 64 x 64 area (one metre per cell) whose every cell is a leaf naming its own cell.
  static QQuad_tBuildTree CellTree() {
    QQuad_tBuildTree tree;
    tree.maxX = tree.maxZ = 64.0f;
    for (int i = 0; i < kQQuadCells; ++i)
      tree.cells[i].items = {{static_cast<uint16_t>(i / kQQuadGridSize), static_cast<uint16_t>(i % kQQuadGridSize)}};
    return tree;
  }

  bool Load(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
    bytes_ = bytes;
    return QQuad_Load(bytes_.data(), bytes_.size(), error);
  }

  static QQuad_tItem ItemAt(float x, float z) {
    const tVector3 p = {x, 0.0f, z};
    const QQuad_tNode* leaf = QQuad_FindLeaf(&p);
    if (!leaf || QQuad_LeafCount(leaf) == 0) return {0xFFFF, 0xFFFF};
    return QQuad_LeafItem(leaf, 0);
  }

  DebugCapture debug_;
  std::vector<uint8_t> bytes_;
};

void ExpectItem(QQuad_tItem item, int section, int polygon) {
  EXPECT_EQ(item.section, section);
  EXPECT_EQ(item.polygon, polygon);
}

TEST_F(QuadTree, CornersOfTheArea) {
  ASSERT_TRUE(Load(QQuad_Write(CellTree())));
  ExpectItem(ItemAt(0.0f, 0.0f), 0, 0);        // the minimum corner is cell (0, 0)
  ExpectItem(ItemAt(63.99f, 63.99f), 63, 63);
  ExpectItem(ItemAt(63.99f, 0.0f), 63, 0);     // i runs along x, j along z
  const tVector3 max = {64.0f, 0.0f, 64.0f}, maxX = {64.0f, 0.0f, 10.0f}, below = {-0.01f, 0.0f, 10.0f};
  EXPECT_EQ(QQuad_FindLeaf(&max), nullptr);     // u = 65536: cell 64, outside
  EXPECT_EQ(QQuad_FindLeaf(&maxX), nullptr);
  EXPECT_EQ(QQuad_FindLeaf(&below), nullptr);
  const tVector3 nan = {std::nanf(""), 0.0f, 1.0f};
  EXPECT_EQ(QQuad_FindLeaf(&nan), nullptr);
}

TEST_F(QuadTree, PositionsRoundToNearestTiesToEven) {
  // One unit of x per 1/65536 of the area: a tie at the edge of a cell rounds up to the even
  // boundary, so 1023.5 falls in cell 1 (flooring would give cell 0).
  QQuad_tBuildTree tree = CellTree();
  tree.maxX = tree.maxZ = 65536.0f;
  ASSERT_TRUE(Load(QQuad_Write(tree)));
  ExpectItem(ItemAt(1023.5f, 0.0f), 1, 0);
  ExpectItem(ItemAt(1023.4f, 0.0f), 0, 0);
  ExpectItem(ItemAt(2047.5f, 3071.5f), 2, 3);
  ExpectItem(ItemAt(-0.5f, 0.0f), 0, 0);  // rounds to 0, inside
  const tVector3 p = {-0.51f, 0.0f, 0.0f};
  EXPECT_EQ(QQuad_FindLeaf(&p), nullptr);
}

TEST_F(QuadTree, ChildrenFollowTheNextBitsOfThePosition) {
  QQuad_tBuildTree tree = CellTree();
  tree.maxX = tree.maxZ = 65536.0f;
  // Cell (2, 3): quarters, of which the high-x low-z one is split again and the last is absent.
  QQuad_tBuildNode& cell = tree.cells[2 * 64 + 3];
  cell.leaf = false;
  for (int c = 0; c < 3; ++c) {
    cell.child[c] = std::make_unique<QQuad_tBuildNode>();
    cell.child[c]->items = {{100, static_cast<uint16_t>(c)}};
  }
  QQuad_tBuildNode& split = *cell.child[1];
  split.leaf = false;
  for (int c = 0; c < 4; ++c) {
    split.child[c] = std::make_unique<QQuad_tBuildNode>();
    split.child[c]->items = {{200, static_cast<uint16_t>(c)}, {201, 0}};
  }
  ASSERT_TRUE(Load(QQuad_Write(tree)));
  const float x0 = 2 * 1024, z0 = 3 * 1024;
  ExpectItem(ItemAt(x0 + 10, z0 + 10), 100, 0);
  ExpectItem(ItemAt(x0 + 10, z0 + 600), 100, 2);
  ExpectItem(ItemAt(x0 + 511.5f, z0), 200, 0);    // rounds to 512: bit 9 set, high x
  ExpectItem(ItemAt(x0 + 800, z0 + 300), 200, 3);  // bit 8 of both set below the split quarter
  const tVector3 absent = {x0 + 600, 0, z0 + 600};
  EXPECT_EQ(QQuad_FindLeaf(&absent), nullptr);
  EXPECT_TRUE(DebugCapture::Texts().empty());
  ExpectItem(ItemAt(x0 + 1024, z0), 3, 3);  // the next cell is untouched
}

TEST_F(QuadTree, ALeafWithoutItemsKeepsItsStoredListWord) {
  std::vector<uint8_t> bytes = QQuad_Write(CellTree());
  // Cell 5 becomes a leaf of count 0 whose list word holds a stored mark; its item leaves the
  // variable part, which follows the grid cell by cell.
  const size_t cell = kQQuadHeaderBytes + 5 * kQQuadNodeBytes;
  commlib::StoreLE32(bytes.data() + cell + 4, 0);
  commlib::StoreLE32(bytes.data() + cell + 8, 0x12345678);
  bytes.erase(bytes.begin() + kQQuadGridEnd + 5 * 4, bytes.begin() + kQQuadGridEnd + 6 * 4);
  ASSERT_TRUE(Load(bytes));
  const tVector3 p = {0.5f, 0.0f, 5.5f};
  const QQuad_tNode* leaf = QQuad_FindLeaf(&p);
  ASSERT_NE(leaf, nullptr);
  EXPECT_TRUE(QQuad_IsLeaf(leaf));
  EXPECT_EQ(QQuad_LeafCount(leaf), 0);
  EXPECT_EQ(leaf->word[2], 0x12345678u);
  ExpectItem(ItemAt(0.5f, 6.5f), 0, 6);  // the next cell's list is found where it now lies
}

TEST_F(QuadTree, ThreeLevelsBelowACellAreCorrupt) {
  QQuad_tBuildTree tree = CellTree();
  QQuad_tBuildNode* node = &tree.cells[7 * 64 + 9];
  for (int level = 0; level < 3; ++level) {
    node->leaf = false;
    node->items.clear();
    node->child[0] = std::make_unique<QQuad_tBuildNode>();
    node = node->child[0].get();
  }
  node->items = {{9, 9}};
  // The loader follows any depth; the lookup stops after two levels.
  std::string error;
  ASSERT_TRUE(Load(QQuad_Write(tree), &error)) << error;
  const tVector3 deep = {7.01f, 0.0f, 9.01f};
  EXPECT_EQ(QQuad_FindLeaf(&deep), nullptr);
  ASSERT_EQ(DebugCapture::Texts().size(), 1u);
  EXPECT_EQ(DebugCapture::Texts()[0], "qquad tree is corrupt!!!\n");
  ExpectItem(ItemAt(7.5f, 10.5f), 7, 10);
}

TEST_F(QuadTree, BrokenStoredFormsFailTheLoad) {
  const std::vector<uint8_t> good = QQuad_Write(CellTree());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"cut inside the grid", {good.begin(), good.begin() + 40000}});
  cases.push_back({"cut inside the lists", {good.begin(), good.end() - 3}});
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  cases.push_back({"a byte after the last list", trailing});
  std::vector<uint8_t> inflated = good;
  commlib::StoreLE32(inflated.data() + kQQuadHeaderBytes + 4095 * kQQuadNodeBytes + 4, 2);
  cases.push_back({"the last leaf claims two items", inflated});
  std::vector<uint8_t> huge = good;
  commlib::StoreLE32(huge.data() + kQQuadHeaderBytes + 4, 0x7FFFFFFF);
  cases.push_back({"a count past any buffer", huge});
  std::vector<uint8_t> negative = good;
  commlib::StoreLE32(negative.data() + kQQuadHeaderBytes + 4, 0xFFFFFFFF);
  cases.push_back({"a negative count", negative});
  std::vector<uint8_t> child = good;
  commlib::StoreLE32(child.data() + kQQuadHeaderBytes + 4095 * kQQuadNodeBytes, 1);  // last cell inner
  cases.push_back({"a child that is not there", child});
  std::vector<uint8_t> flat = good;
  std::memcpy(flat.data() + 8, flat.data(), 4);  // maximum x = minimum x
  cases.push_back({"no area", flat});
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Load(c.bytes, &error)) << c.what;
    EXPECT_NE(error.find("quad tree"), std::string::npos) << c.what;
    const tVector3 p = {1.0f, 0.0f, 1.0f};
    EXPECT_EQ(QQuad_FindLeaf(&p), nullptr) << c.what;
  }
}

// Builds trees from random road polygons and checks that every lookup gives the leaf that holds
// the point, as the build placed it.
TEST_F(QuadTree, BuiltTreesFindEveryPolygonTheyHold) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> at(-500.0f, 500.0f), size(1.0f, 60.0f);
  for (int round = 0; round < 4; ++round) {
    std::vector<QQuad_tFootprint> polys;
    for (uint16_t i = 0; i < 3000; ++i) {
      const float x = at(rng), z = at(rng);
      polys.push_back({x, z, x + size(rng), z + size(rng), {static_cast<uint16_t>(i / 64), static_cast<uint16_t>(i % 64)}});
    }
    ASSERT_TRUE(Load(QQuad_Write(QQuad_BuildTree(-501.0f, -501.0f, 561.0f, 561.0f, polys, 4 + round * 4))));
    for (int k = 0; k < 2000; ++k) {
      const QQuad_tFootprint& f = polys[rng() % polys.size()];
      const tVector3 p = {f.minX + (f.maxX - f.minX) * (rng() % 1000) / 1000.0f, 0.0f,
                          f.minZ + (f.maxZ - f.minZ) * (rng() % 1000) / 1000.0f};
      const QQuad_tNode* leaf = QQuad_FindLeaf(&p);
      ASSERT_NE(leaf, nullptr);
      bool held = false;
      for (int32_t i = 0; i < QQuad_LeafCount(leaf); ++i) {
        const QQuad_tItem item = QQuad_LeafItem(leaf, i);
        held |= item.section == f.item.section && item.polygon == f.item.polygon;
      }
      EXPECT_TRUE(held) << round << " " << k;
    }
  }
  EXPECT_TRUE(DebugCapture::Texts().empty());
}

// The fuzz target's body over generated inputs: trees of random depth, cut, stretched and
// mangled. The buffer ends at an unreadable page, so a read past the end fails the test here as
// it would under the sanitizers.
TEST_F(QuadTree, FuzzHarnessOverGeneratedInputs) {
  std::mt19937 rng(4242);
  int loaded = 0;
  for (int round = 0; round < 300; ++round) {
    QQuad_tBuildTree tree;
    tree.maxX = tree.maxZ = 100.0f;
    for (int n = 0; n < 40; ++n) {
      QQuad_tBuildNode* node = &tree.cells[rng() % kQQuadCells];
      const int depth = static_cast<int>(rng() % 4);
      for (int level = 0; level < depth; ++level) {
        node->leaf = false;
        const int c = static_cast<int>(rng() % 4);
        if (!node->child[c]) node->child[c] = std::make_unique<QQuad_tBuildNode>();
        node = node->child[c].get();
      }
      if (node->leaf) node->items.resize(rng() % 6, {1, 2});
    }
    std::vector<uint8_t> bytes = QQuad_Write(tree);
    switch (rng() % 4) {
      case 0:
        break;
      case 1:
        bytes.resize(kQQuadGridEnd - 64 + rng() % (bytes.size() - kQQuadGridEnd + 64));
        break;
      case 2:
        bytes.resize(bytes.size() + 1 + rng() % 40, static_cast<uint8_t>(rng()));
        break;
      default:
        for (int flips = 0; flips < 4; ++flips) {
          // Words of the grid and the subtrees: marks, counts and child words.
          const size_t at = kQQuadHeaderBytes + (rng() % ((bytes.size() - kQQuadHeaderBytes) / 4)) * 4;
          const uint32_t values[] = {kQQuadLeafMark, 0, 1, static_cast<uint32_t>(rng() % 8), static_cast<uint32_t>(rng())};
          commlib::StoreLE32(bytes.data() + at, values[rng() % 5]);
        }
    }
    loaded += qquadfuzz::LoadAndProbe(bytes.data(), bytes.size());
  }
  EXPECT_GT(loaded, 50);
  EXPECT_FALSE(qquadfuzz::LoadAndProbe(nullptr, 0));
}

}  // namespace
