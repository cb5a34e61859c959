// The depth sorts: the list sort's keys, buckets and order (against a plain model of the bucket
// rule, for short lists and for lists longer than its work space), and the far buckets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "render/node_builder.h"
#include "render/sort.h"

namespace {

using rendertest::ListBuilder;

std::vector<float> Keys(tRenderList list) {
  std::vector<float> out;
  for (tRenderNode* n = list.head; n; n = n->next) {
    out.push_back(n->key);
    if (!n->next) {
      EXPECT_EQ(n, list.tail);
    }
  }
  return out;
}

ListBuilder KeyedList(const std::vector<float>& keys, int16_t type = 9) {
  ListBuilder b;
  for (float k : keys) b.Add<tMeshNode>(type).head.key = k;
  return b;
}

TEST(ListSort, EqualKeysKeepTheirOrder) {
  ListBuilder b;
  std::vector<tRenderNode*> order;
  for (int i = 0; i < 5; ++i) order.push_back(&b.Add<tMeshNode>(9).head);
  for (tRenderNode* n : order) n->key = 0.25f;
  tRenderList sorted = Sort_DepthSortList(b.head(), b.tail(), 1);
  tRenderNode* n = sorted.head;
  for (tRenderNode* expected : order) {
    EXPECT_EQ(n, expected);
    n = n->next;
  }
}

TEST(ListSort, BucketsRunFarToNearAndKeysAscendInsideOne) {
  // -5 and 5 span the 1600 buckets: 5 has the last to itself, -4.999 shares the first with -5.
  ListBuilder b = KeyedList({-4.999f, 5.0f, -5.0f});
  EXPECT_EQ(Keys(Sort_DepthSortList(b.head(), nullptr, 1)), (std::vector<float>{5.0f, -5.0f, -4.999f}));
}

TEST(ListSort, KeysComeFromTheVerticesAndLinesAndStatesDropOut) {
  ListBuilder b;
  tDriverVertex* v = b.Keep({tDriverVertex{0, 0, 0.1f, 1, 0, 0, 0, 0}, tDriverVertex{0, 0, 0.2f, 1, 0, 0, 0, 0},
                             tDriverVertex{0, 0, 0.3f, 1, 0, 0, 0, 0}, tDriverVertex{0, 0, 0.4f, 1, 0, 0, 0, 0}});
  auto& quad = b.Add<tPolyNode>(kNodeQuad);
  auto& tri = b.Add<tPolyNode>(kNodeTri);
  for (int i = 0; i < 4; ++i) quad.v[i] = tri.v[i] = &v[i];
  auto& two = b.Add<tTwoPassNode>(kNodeTwoPassTri);
  for (int i = 0; i < 3; ++i) two.v[i] = &v[i + 1];
  b.Add<tPolyNode>(kNodeLine).head.key = 1000;
  b.Add<tStateNode>(kNodeState).head.key = -1000;
  auto& mesh = b.Add<tMeshNode>(12);
  mesh.head.key = 0.2f;
  tRenderList sorted = Sort_DepthSortList(b.head(), nullptr, 0);
  EXPECT_EQ(quad.head.key, (0.1f + 0.2f + 0.3f + 0.4f) * 150.0f);
  EXPECT_EQ(tri.head.key, (0.1f + 0.2f + 0.3f) * 199.98f);
  EXPECT_EQ(two.head.key, (0.2f + 0.3f + 0.4f) * 199.98f);
  EXPECT_EQ(mesh.head.key, 0.2f * 600.0f);
  // Buckets 1599, 800, then the first shared by the triangle (119.988) and the mesh (120).
  EXPECT_EQ(Keys(sorted), (std::vector<float>{two.head.key, quad.head.key, tri.head.key, mesh.head.key}));
  // Nothing left to draw.
  ListBuilder lines;
  lines.Add<tPolyNode>(kNodeLine);
  EXPECT_EQ(Sort_DepthSortList(lines.head(), nullptr, 0).head, nullptr);
  EXPECT_EQ(Sort_DepthSortList(nullptr, nullptr, 0).tail, nullptr);
}

// The bucket rule read plainly: bucket by the rounded scaled key, buckets from the last down,
// inside one ascending and stable.
std::vector<tRenderNode*> Model(tRenderNode* head) {
  std::vector<tRenderNode*> nodes;
  float lo = 999999.0f, hi = -999999.0f;
  for (tRenderNode* n = head; n; n = n->next) {
    nodes.push_back(n);
    lo = std::min(lo, n->key);
    hi = std::max(hi, n->key);
  }
  const float scale = hi != lo ? 1599.0f / (hi - lo) : 0.0f;
  auto bucket = [&](const tRenderNode* n) { return static_cast<int>(std::lrint((n->key - lo) * scale)); };
  std::stable_sort(nodes.begin(), nodes.end(), [&](const tRenderNode* a, const tRenderNode* b) {
    const int ba = bucket(a), bb = bucket(b);
    return ba != bb ? ba > bb : a->key < b->key;
  });
  return nodes;
}

TEST(ListSort, AgreesWithThePlainBucketRuleShortAndLong) {
  std::mt19937 rng(7);
  for (int n : {3, 200, 5000, 40000}) {
    SCOPED_TRACE(n);
    std::uniform_real_distribution<float> key(-50.0f, 3000.0f);
    std::uniform_int_distribution<int> coarse(0, 40);  // many equal keys too
    std::vector<float> keys;
    for (int i = 0; i < n; ++i) keys.push_back(i % 3 ? key(rng) : static_cast<float>(coarse(rng)));
    ListBuilder b = KeyedList(keys);
    const std::vector<tRenderNode*> expected = Model(b.head());
    tRenderList sorted = Sort_DepthSortList(b.head(), nullptr, 1);
    size_t i = 0;
    for (tRenderNode* node = sorted.head; node; node = node->next, ++i) {
      ASSERT_LT(i, expected.size());
      ASSERT_EQ(node, expected[i]) << "at " << i;
    }
    EXPECT_EQ(i, expected.size());
  }
}

TEST(FarList, KeysTimesEightPickTheBucketAndEqualKeysKeepTheirOrder) {
  Sort_ClearFarBuckets();
  EXPECT_EQ(Sort_CollectFar().head, nullptr);
  ListBuilder b = KeyedList({10.0f, -3.0f, 250.0f, 300.0f, 10.0f, 10.1f});
  std::vector<tRenderNode*> nodes;
  for (tRenderNode* n = b.head(); n; n = n->next) nodes.push_back(n);
  Sort_InsertFar(b.head());
  tRenderList far = Sort_CollectFar();
  // 300 and 250 both land in bucket 1599 (2400 and 2000 clamped), the larger first; 10.1 (80.8)
  // shares bucket 81 with nothing; the two 10s (80) keep their order; -3 goes to bucket 0.
  std::vector<tRenderNode*> order;
  for (tRenderNode* n = far.head; n; n = n->next) order.push_back(n);
  EXPECT_EQ(order, (std::vector<tRenderNode*>{nodes[3], nodes[2], nodes[5], nodes[0], nodes[4], nodes[1]}));
  EXPECT_EQ(far.tail, nodes[1]);
  EXPECT_EQ(far.tail->next, nullptr);
  Sort_ClearFarBuckets();
  EXPECT_EQ(Sort_CollectFar().tail, nullptr);
}

}  // namespace
