// The part-type and brand tables from fixture databases, and the compiled-in group tables.
#include "catalog/dbapt.h"

#include <string>
#include <thread>

#include "fixture.h"

namespace {

using catalogtest::CatalogDb;

// A small tree: the vehicle over the engine group over the block and the heads; an orphan whose
// parent is missing; two types naming each other as parent; texts longer than their fields.
const char* kTree = R"sql(
DELETE FROM AbstractPartType;
DELETE FROM Brand;
INSERT INTO AbstractPartType (AbstractPartTypeID, ParentAbstractPartTypeID, EAPT, PartFilename, DependsOn,
  ModifiedRule, PartPaired, EUT, RepairCostModifier, BlockFamilyCompatibility, GarageCategory) VALUES
  (101, NULL, 'Vehicle', 'veh', NULL, 1, 0, 'The car', 1.5, 0, 1),
  (36001, 101, 'Engine', 'eng', NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (160001, 36001, 'EngineBlock', 'blk', NULL, 0, 0, NULL, 2, 0, 3),
  (1000001, 36001, 'CylinderHead', 'head', 160001, 0, 2, NULL, 1, 1, 3),
  (500, 77777, 'Orphan A', NULL, 88888, 0, 0, NULL, 1, 0, 0),
  (501, 77777, 'Orphan B', NULL, NULL, 0, 0, NULL, 1, 0, 0),
  (600, 601, 'Loop A', NULL, NULL, 0, 0, NULL, 1, 0, 0),
  (601, 600, 'Loop B', NULL, NULL, 0, 0, NULL, 1, 0, 0),
  (700, 101, printf('%.70c', 'N'), 'longfilename', NULL, 0, 0, printf('%.400c', 'U'), 1, 0, 0);
INSERT INTO Brand (BrandID, Brand, PicName) VALUES (1, 'Ostrelli', 'ostr'), (2, NULL, 'toolongpicname');
)sql";

TEST_F(CatalogDb, TheTreeLoadsWithItsFallbacks) {
  if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
  ASSERT_NE(Open(kTree), -1);
  ASSERT_EQ(DbAptGetCount(), 10u);
  EXPECT_STREQ(DbAptGetRowAt(0)->mPartName, "==No Parent Marker==");
  EXPECT_EQ(DbAptGetRow(0), nullptr);  // the marker is never found by id
  EXPECT_STREQ(DbAptGetName(160001), "EngineBlock");
  EXPECT_STREQ(DbAptGetName(4242), "-unkn apt-");
  EXPECT_EQ(DbAptGetPartFilename(4242), nullptr);
  EXPECT_EQ(DbAptGetPartPaired(1000001), 2u);
  EXPECT_EQ(DbAptGetBlockFamilyCompat(1000001), 1u);
  EXPECT_EQ(DbAptGetGarageCategory(160001), 3u);
  EXPECT_EQ(DbAptGetModifiedRule(101), 1u);
  EXPECT_EQ(DbAptGetModifiedRule(36001), 0u);  // NULL reads 0
  EXPECT_EQ(DbAptGetRow(101)->mIsGroup, 1u);
  EXPECT_EQ(DbAptGetRow(160001)->mIsGroup, 0u);
  EXPECT_FLOAT_EQ(DbAptGetRow(101)->mRepairCostModifier, 1.5f);
  // Over-long texts are cut to their fields less one.
  EXPECT_EQ(std::string(DbAptGetName(700)), std::string(63, 'N'));
  EXPECT_EQ(std::string(DbAptGetRow(700)->mDescription), std::string(351, 'U'));
  EXPECT_STREQ(DbAptGetPartFilename(700), "longfile");

  int32_t index = 5;
  EXPECT_EQ(DbAptGetParentIndex(36001, &index), DB_SUCCESS);
  EXPECT_EQ(index, DbAptGetIndex(101));
  EXPECT_EQ(DbAptGetParentIndex(0, &index), DB_FAILURE);
  EXPECT_EQ(index, 0);
  uint32_t id = 9;
  EXPECT_EQ(DbAptGetParentId(101, &id), DB_SUCCESS);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(DbAptGetParentId(4242, &id), DB_FAILURE);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(DbAptGetDependsOn(1000001, &id), DB_SUCCESS);
  EXPECT_EQ(id, 160001u);
  EXPECT_EQ(DbAptGetDependsOn(500, &id), DB_SUCCESS);  // its DependsOn is not in the table
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(DbAptGetDependsOn(0, &id), DB_FAILURE);
  EXPECT_EQ(DbAptGetDependsOn(101, nullptr), DB_FAILURE);

  // Brands: a row without an id stays all zero; pictures are cut to 8.
  ASSERT_EQ(DbBrandGetCount(), 2u);
  EXPECT_STREQ(DbBrandGetName(1), "Ostrelli");
  EXPECT_STREQ(DbBrandGetPicName(1), "ostr");
  EXPECT_EQ(DbBrandGetName(3), nullptr);
}

TEST_F(CatalogDb, WalksEndOnOrphansAndCycles) {
  if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
  ASSERT_NE(Open(kTree), -1);
  EXPECT_EQ(DbAptGetRow(500)->mParentIndex, -1);
  EXPECT_EQ(DbAptGetRow(500)->mDependsOnIndex, -1);
  // An unknown id resolves to -1 as the orphans' parents do: their rows come back.
  PartRecord out[4];
  ASSERT_EQ(DbAptCopyChildren(4242, out, 1), 2u);
  EXPECT_EQ(out[1].mAptId, 500u);
  EXPECT_EQ(out[2].mAptId, 501u);
  EXPECT_EQ(DbAptCopyChildren(36001, nullptr, 0), 2u);
  EXPECT_EQ(DbAptCopyDependents(160001, out, 0), 1u);
  EXPECT_EQ(out[0].mAptId, 1000001u);

  EXPECT_EQ(DbAptIsAncestor(1000001, 101), 1);
  EXPECT_EQ(DbAptIsAncestor(1000001, 1000001), 1);
  EXPECT_EQ(DbAptIsAncestor(101, 36001), 0);
  EXPECT_EQ(DbAptIsAncestor(600, 101), 0);  // the loop never reaches the root
  EXPECT_EQ(DbAptIsAncestor(600, 601), 1);
  EXPECT_EQ(DbAptDistance(1000001, 101), 2u);
  EXPECT_EQ(DbAptDistance(101, 101), 0u);
  EXPECT_EQ(DbAptDistance(4242, 101), 1u);
  EXPECT_GE(DbAptDistance(600, 101), DbAptGetCount());  // a loop is farther than any real distance

  // The subtree in pre-order (rows come in id order), re-based into the block.
  EXPECT_EQ(DbAptCopySubtree(101, nullptr, 0), 4u);
  EXPECT_EQ(DbAptCopySubtree(600, nullptr, 0), 1u);  // the loop's other row, once
  DbStatusWord status{2};
  ASSERT_EQ(DbAptGetSubtree(101, &status), DB_SUCCESS);
  auto* sub = reinterpret_cast<DbAptSubtreeResult*>(status.load());
  ASSERT_EQ(sub->count, 5u);
  const uint32_t order[] = {101, 700, 36001, 160001, 1000001};
  const int32_t parents[] = {0, 0, 0, 2, 2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sub->records[i].mAptId, order[i]);
    EXPECT_EQ(sub->records[i].mParentIndex, parents[i]) << i;
  }
  EXPECT_EQ(DbFreeAptSubtree(status.load()), DB_SUCCESS);
  EXPECT_EQ(DbAptGetSubtree(4242, &status), DB_FAILURE);
  EXPECT_EQ(status.load(), DB_FAILURE);
  EXPECT_EQ(DbAptGetSubtree(101, nullptr), DB_FAILURE);
}

// A reload publishes new tables; what a reader took from the old ones stays readable.
TEST_F(CatalogDb, AReloadLeavesEarlierRowsReadable) {
  if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
  ASSERT_NE(Open(kTree), -1);
  const char* name = DbAptGetName(160001);
  std::thread reader([&] {
    for (int i = 0; i < 2000; ++i) ASSERT_STREQ(DbAptGetName(160001), "EngineBlock");
  });
  for (int i = 0; i < 20; ++i) ASSERT_EQ(DbLoadAptTree(), DB_SUCCESS);
  reader.join();
  EXPECT_STREQ(name, "EngineBlock");
  DbFreeAptTree();
  EXPECT_EQ(DbAptGetCount(), 0u);
  EXPECT_STREQ(DbAptGetName(160001), "-unkn apt-");
}

TEST(AptTables, GroupsMembersAndInterchangeableTypes) {
  EXPECT_EQ(DbAptIsGroup(101), 1);
  EXPECT_EQ(DbAptIsGroup(6001), 1);
  EXPECT_EQ(DbAptIsGroup(160001), 0);
  EXPECT_EQ(DbAptIsBaseGroup(2001), 1);
  EXPECT_EQ(DbAptIsBaseGroup(36001), 0);
  const uint32_t* engine = DbAptGroupMembers(36001);
  ASSERT_NE(engine, nullptr);
  const uint32_t expected[] = {160001, 330001, 350001, 360001, 320001, 1100001, 170001, 180001, 190001,
                               200001, 220001, 230001, 240001, 250001, 260001, 270001, 280001, 340001};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(engine[i], expected[i]) << i;
  EXPECT_EQ(engine[18], 0u);
  EXPECT_EQ(DbAptGroupMembers(4242), nullptr);
  EXPECT_EQ(DbAptGroupMembers(210001)[4], 1500001u);
  struct {
    uint32_t a, b;
    int match;
  } pairs[] = {{340001, 340666, 1}, {360001, 350666, 1}, {340333, 340001, 1}, {340001, 350001, 0},
               {350001, 350001, 1}, {110001, 100001, 0}};
  for (const auto& p : pairs) EXPECT_EQ(DbAptMatches(p.a, p.b), p.match) << p.a << " " << p.b;
}

TEST(AptTables, BeforeALoadNothingIsFound) {
  DbFreeAptTree();
  EXPECT_EQ(DbAptGetRow(101), nullptr);
  EXPECT_EQ(DbAptGetIndex(101), -1);
  EXPECT_STREQ(DbAptGetName(101), "-unkn apt-");
  EXPECT_EQ(DbBrandGetRow(1), nullptr);
  uint32_t id = 7;
  EXPECT_EQ(DbAptGetParentId(101, &id), DB_FAILURE);
  EXPECT_EQ(id, 7u);
}

}  // namespace
