// Part-array operations over a small type tree, and the part naming routines.
#include "catalog/dbpartdef.h"

#include <cstdlib>
#include <vector>

#include "fixture.h"
#include "support/packed.h"

namespace {

using catalogtest::CatalogDb;
using testsupport::Copy;

// 101 over 1001 (suspension: brakes depend on springs), 2001 (body over chassis), 6001 (accessories),
// and 36001 over the engine block.
const char* kTypes = R"sql(
DELETE FROM AbstractPartType;
INSERT INTO AbstractPartType (AbstractPartTypeID, ParentAbstractPartTypeID, EAPT, DependsOn) VALUES
  (101, NULL, 'Vehicle', NULL), (1001, 101, 'Suspension', NULL), (10001, 1001, 'Brakes', 12001),
  (12001, 1001, 'Springs', NULL), (2001, 101, 'Body', NULL), (20001, 2001, 'Chassis', NULL),
  (6001, 101, 'Accessories', NULL), (18001, 6001, 'WindowTinting', NULL), (18002, 18001, 'Tint film', NULL),
  (36001, 101, 'Engine', NULL), (160001, 36001, 'EngineBlock', NULL);
)sql";

PartRecord Part(uint32_t apt, uint32_t branded, uint32_t partId = 0, uint32_t attach = 0) {
  PartRecord p;
  p.mAptId = apt;
  p.mBrandedPartId = branded;
  p.mPartId = partId;
  p.mAttachPointId = attach;
  return p;
}

TEST_F(CatalogDb, LinkingRootsParentsAndDependencies) {
  if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
  ASSERT_NE(Open(kTypes), -1);

  // The only top-level part at index 3 moves to the front; only the part swapped with it moves.
  std::vector<PartRecord> car = {Part(1001, 1), Part(2001, 2), Part(20001, 3), Part(101, 4)};
  ASSERT_EQ(DbCarRootToFront(car.data(), 4), DB_SUCCESS);
  EXPECT_EQ(car[0].mAptId, 101u);
  EXPECT_EQ(car[1].mAptId, 2001u);
  EXPECT_EQ(car[3].mAptId, 1001u);
  // Without a top-level part the suspension group leads.
  std::vector<PartRecord> noRoot = {Part(2001, 1), Part(1001, 2)};
  DbCarRootToFront(noRoot.data(), 2);
  EXPECT_EQ(noRoot[0].mAptId, 1001u);
  std::vector<PartRecord> unknown = {Part(4242, 1), Part(101, 2)};
  EXPECT_EQ(DbCarRootToFront(unknown.data(), 2), DB_FAILURE);

  // Two brakes at different points both hang on a suspension part at point 0; brakes depend on
  // the springs at their own point.
  std::vector<PartRecord> s = {Part(101, 1, 70001), Part(1001, 2, 70002), Part(10001, 3, 70003, 1),
                               Part(10001, 4, 70004, 2), Part(12001, 5, 70005, 1), Part(12001, 6, 70006, 2),
                               Part(36001, 7, 70007), Part(160001, 8, 70008)};
  s[7].mEngineFamilyId = 12;
  ASSERT_EQ(DbCarLinkParentsByType(8, s.data()), DB_SUCCESS);
  EXPECT_EQ(s[2].mParentIndex, 1);
  EXPECT_EQ(s[3].mParentIndex, 1);
  EXPECT_EQ(s[1].mParentIndex, 0);
  EXPECT_EQ(Copy(s[6].mEngineFamilyId), 12);
  ASSERT_EQ(DbCarLinkDependsByType(8, s.data()), DB_SUCCESS);
  EXPECT_EQ(s[2].mDependsOnIndex, 4);
  EXPECT_EQ(s[3].mDependsOnIndex, 5);
  EXPECT_EQ(s[1].mDependsOnIndex, 0);

  // Accessories: the group and what sits directly on it are not serviceable, deeper parts are.
  std::vector<PartRecord> a = {Part(101, 1, 1), Part(6001, 2, 2), Part(18001, 3, 3), Part(18002, 4, 4),
                               Part(20001, 5, 5)};
  a[0].mParentIndex = 0, a[1].mParentIndex = 0, a[2].mParentIndex = 1, a[3].mParentIndex = 2, a[4].mParentIndex = 0;
  DbCarLinkDependsByType(5, a.data());
  const uint32_t serviceable[] = {1, 0, 0, 1, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i].mServiceable, serviceable[i]) << i;
  // A car not in the database yet: nothing is serviceable.
  a[0].mPartId = 0;
  DbCarLinkDependsByType(5, a.data());
  EXPECT_EQ(a[3].mServiceable, 0u);

  PartRecord p = Part(160001, 1);
  DbPartSetAptName(&p);
  EXPECT_STREQ(p.mAptName, "EngineBlock");
  p.mAptId = 4242;
  DbPartSetAptName(&p);
  EXPECT_STREQ(p.mAptName, "-unkn apt-");
}

// A vehicle (0) over a group (1) holding two parts (2, 3), part 3 holding part 4; slot 5 empty.
std::vector<PartRecord> Tree() {
  std::vector<PartRecord> t = {Part(101, 1, 10), Part(15001, 2, 11), Part(110001, 3, 12, 10), Part(100001, 4, 13, 11),
                               Part(120001, 5, 14), Part(110001, 0, 0, 11)};
  const int32_t parents[] = {0, 0, 1, 1, 3, 1};
  for (int i = 0; i < 6; ++i) t[i].mParentIndex = parents[i], t[i].mDependsOnIndex = parents[i];
  t[1].mIsGroup = 1;
  for (int i = 0; i < 6; ++i) t[i].mRetailPrice = 100, t[i].mDamage = i, t[i].mSubtreeValue = 1;
  t[1].mRepairCost = 1, t[2].mRepairCost = 10, t[3].mRepairCost = 20, t[4].mRepairCost = 40;
  return t;
}

TEST(PartArrays, TotalsAndLookups) {
  auto t = Tree();
  DbCarSumPrices(6, t.data());
  EXPECT_EQ(Copy(t[0].mRetailPrice), 600u);
  DbCarSumPrices(6, t.data());
  EXPECT_EQ(Copy(t[0].mRetailPrice), 1100u);  // the first part's own total counted again

  t[1].mParentPartId = 10;  // only the vehicle is a top group
  DbCarRollUpGroupCosts(6, t.data());
  EXPECT_EQ(t[1].mRepairCost, 1u + 10 + 20);  // the group keeps its own, takes its children's
  EXPECT_EQ(DbCarSubtreeBrandedCount(t.data(), 1, 6), 3u);  // not the group, not the empty slot
  EXPECT_EQ(DbCarSubtreeValueSum(t.data(), 1, 6), 4u);
  uint32_t n, damaged, most, sum;
  DbCarSubtreeDamageStats(t.data(), 6, 3, &n, &damaged, &most, &sum);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(damaged, 2u);
  EXPECT_EQ(most, 4u);
  EXPECT_EQ(sum, 7u);
  DbCarSubtreeDamageStats(t.data(), 6, 0, nullptr, nullptr, nullptr, nullptr);

  EXPECT_EQ(DbCarIndexOfPartId(t.data(), 13, 6), 3);
  EXPECT_EQ(DbCarIndexOfPartId(t.data(), 99, 6), -1);
  EXPECT_EQ(DbCarIndexOfType(t.data(), 110001, 6, -1), 2);
  EXPECT_EQ(DbCarIndexOfType(t.data(), 110001, 6, 11), 5);
  EXPECT_EQ(DbCarIndexOfType(t.data(), 110001, 6, 3), -1);
}

TEST(PartArrays, CopiesClearsSwapsMovesAndCompaction) {
  auto t = Tree();
  PartRecord* copy = nullptr;
  uint32_t n = 0;
  DbCarCopyDescendants(t.data(), 6, 1, &copy, &n);
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(copy[0].mPartId, 12u);  // array order
  EXPECT_EQ(copy[3].mPartId, 0u);
  std::free(copy);
  DbCarCopyDescendants(t.data(), 6, 4, &copy, &n);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(n, 0u);

  PartRecord dst[6];
  uint32_t dstCount = 0;
  DbCarAppendSubtree(dst, &dstCount, t.data(), 6, 3, 7);
  ASSERT_EQ(dstCount, 2u);
  EXPECT_EQ(dst[1].mPartId, 14u);
  EXPECT_EQ(dst[1].mParentIndex, 7);

  DbCarMarkSubtree(t.data(), 3, 9, 6);
  EXPECT_EQ(t[4].mMark, 9u);
  EXPECT_EQ(t[2].mMark, 0u);

  auto c = Tree();
  DbCarClearDescendants(c.data(), 1, 6);
  EXPECT_EQ(c[1].mPartId, 11u);
  EXPECT_EQ(c[4].mPartId, 0u);
  DbCarClearSubtree(c.data(), 1, 6);
  EXPECT_EQ(c[1].mPartId, 0u);
  EXPECT_EQ(c[0].mPartId, 10u);

  // A swap redirects the links; the root stays its own root at its new place.
  auto s = Tree();
  DbCarSwapParts(s.data(), 6, 0, 3);
  EXPECT_EQ(s[3].mPartId, 10u);
  EXPECT_EQ(s[3].mParentIndex, 3);
  EXPECT_EQ(s[0].mParentIndex, 1);
  EXPECT_EQ(s[4].mParentIndex, 0);
  EXPECT_EQ(s[1].mParentIndex, 3);

  // Compaction closes the empty slot and counts the leading roots.
  auto k = Tree();
  std::swap(k[2], k[5]);  // the empty slot in the middle
  k[4].mParentIndex = 3;
  uint32_t count = 6, roots = 0;
  DbCarCompact(k.data(), &count, &roots);
  ASSERT_EQ(count, 5u);
  EXPECT_EQ(roots, 1u);
  EXPECT_EQ(k[4].mPartId, 12u);
  EXPECT_EQ(k[3].mPartId, 14u);
  EXPECT_EQ(k[3].mParentIndex, 2);  // followed its parent's move
}

TEST(PartArrays, DependencyChains) {
  // 3 depends on 2, 2 on 1: neither 3 nor 2 is in the database yet; 1 is.
  std::vector<PartRecord> d = {Part(101, 1, 10), Part(1001, 2, 11, 4), Part(12001, 3, 0, 2), Part(10001, 4, 0, 0)};
  d[2].mDependsOnIndex = 1, d[3].mDependsOnIndex = 2;
  PartRecord* chain = nullptr;
  uint32_t n = 0;
  DbCarDependencyChain(d.data(), 3, &chain, &n, 1, 4);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(chain[0].mAptId, 12001u);
  EXPECT_EQ(chain[0].mParentPartId, 11u);
  EXPECT_EQ(chain[0].mAttachPointId, 4u);
  std::free(chain);
  // What it depends on is already in the database: nothing.
  DbCarDependencyChain(d.data(), 2, &chain, &n, 1, 4);
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(n, 0u);
  // A dependency cycle ends.
  d[1].mPartId = 0;
  d[1].mDependsOnIndex = 3;
  DbCarDependencyChain(d.data(), 3, &chain, &n, 1, 4);
  EXPECT_LE(n, 3u);
  std::free(chain);
}

TEST(PartNames, VehicleYearsAndTexts) {
  struct {
    int32_t year;
    const char* name;
  } years[] = {{1969, "'69 Ostrelli Stallion"}, {2001, "'01 Ostrelli Stallion"}, {1900, "'00 Ostrelli Stallion"}};
  for (const auto& y : years) {
    PartRecord p;
    DbPartNameVehicle(&p, "Ostrelli", "Stallion", y.year);
    EXPECT_STREQ(p.mDisplayName, y.name);
  }
  // Local-only mode (the service's starting mode) names brand and model.
  PartRecord p = Part(160001, 1);
  std::snprintf(p.mBrandName, sizeof p.mBrandName, "Varga");
  std::snprintf(p.mModelName, sizeof p.mModelName, "V8 block");
  DbPartNameFromFields(&p);
  EXPECT_STREQ(p.mDisplayName, "Varga V8 block");
}

}  // namespace
