// Record stores: what each kind keeps, drops and deletes.
#include <gtest/gtest.h>

#include "tablefixture.h"

namespace {

using tabletest::TestRecord;

// A record that counts the live objects of its class, to see what a store deletes.
class Counted : public DBF_SizedRecord<Counted, 16> {
 public:
  static inline int alive = 0;
  Counted() { ++alive; }
  Counted(const Counted& other) : DBF_SizedRecord(other) { ++alive; }
  ~Counted() override { --alive; }
  const char* ClassName() const override { return "Counted"; }
};

class Stores : public testing::Test {
 protected:
  void SetUp() override { Counted::alive = 0; }
  void TearDown() override { EXPECT_EQ(Counted::alive, 0); }
};

TEST_F(Stores, CacheDropsTheLeastRecentlyUsed) {
  DBF_CacheStore cache(nullptr, 4);
  for (uint32_t n : {1u, 2u, 3u}) ASSERT_TRUE(cache.Put(n, new Counted));
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_EQ(cache.UseOrder(), (std::vector<uint32_t>{1, 2, 3}));
  cache.Put(4, new Counted);
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_FALSE(cache.Has(1));
  EXPECT_EQ(Counted::alive, 3);
  EXPECT_NE(cache.Get(2), nullptr);
  cache.Put(5, new Counted);
  EXPECT_FALSE(cache.Has(3));
  EXPECT_EQ(cache.UseOrder(), (std::vector<uint32_t>{4, 2, 5}));
  // A copy counts as a use too.
  Counted out;
  EXPECT_TRUE(cache.GetCopy(4, &out));
  cache.Put(6, new Counted);
  EXPECT_FALSE(cache.Has(2));
  EXPECT_FALSE(cache.GetCopy(2, &out));
  EXPECT_FALSE(cache.GetCopy(4, nullptr));
}

TEST_F(Stores, CacheHoldsAtLeastFour) {
  DBF_CacheStore small(nullptr, 2);
  EXPECT_EQ(small.Capacity(), 4u);
  DBF_CacheStore big(nullptr, 9);
  EXPECT_EQ(big.Capacity(), 9u);
  EXPECT_EQ(big.GetFlags(), 0x10u);
}

TEST_F(Stores, CachePutReplacesTheHeldRecord) {
  DBF_CacheStore cache(nullptr, 8);
  TestRecord first(1, 0), second(2, 0);
  cache.Put(7, first.Clone());
  cache.Put(7, second.Clone());
  EXPECT_EQ(cache.Count(), 1u);
  TestRecord out;
  ASSERT_TRUE(cache.GetCopy(7, &out));
  EXPECT_EQ(out.Id(), 2u);
  cache.Put(8, new Counted);
  cache.Put(8, new Counted);
  EXPECT_EQ(Counted::alive, 1);
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_TRUE(cache.Remove(8));
  EXPECT_TRUE(cache.Remove(99));
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_FALSE(cache.Put(3, nullptr));
  // A record of another size is not copied into.
  cache.Put(9, new DBFSVARecord);
  EXPECT_FALSE(cache.GetCopy(9, &out));
}

TEST_F(Stores, NullStoreKeepsNothing) {
  DBF_NullStore store;
  EXPECT_TRUE(store.Put(1, new Counted));
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(store.Get(1), nullptr);
  EXPECT_FALSE(store.Has(1));
  Counted out;
  EXPECT_FALSE(store.GetCopy(1, &out));
  EXPECT_TRUE(store.Remove(1));
  EXPECT_TRUE(store.Clear());
  EXPECT_TRUE(store.Load());
  EXPECT_FALSE(store.Put(1, nullptr));
}

TEST_F(Stores, ArrayGrowsPastTheNumberByItsExtra) {
  DBF_ArrayStore array(nullptr, 0, 5);
  EXPECT_EQ(array.Size(), 0u);
  ASSERT_TRUE(array.Put(10, new Counted));
  EXPECT_EQ(array.Size(), 16u);
  EXPECT_TRUE(array.Has(12));
  EXPECT_EQ(array.Get(12), nullptr);
  EXPECT_EQ(array.Get(20), nullptr);
  EXPECT_FALSE(array.Has(16));
  Counted out;
  EXPECT_FALSE(array.GetCopy(12, &out));
  EXPECT_TRUE(array.GetCopy(10, &out));
  // Beyond the size a removal does nothing.
  EXPECT_TRUE(array.Remove(40));
  EXPECT_EQ(array.Size(), 16u);
  ASSERT_TRUE(array.Put(3, new Counted));
  ASSERT_TRUE(array.Put(3, new Counted));
  EXPECT_EQ(Counted::alive, 3);  // two held, one outside
  EXPECT_TRUE(array.Clear());
  EXPECT_EQ(array.Size(), 16u);
  EXPECT_EQ(Counted::alive, 1);
  array.Put(1, new Counted);
  array.Flush();
  EXPECT_EQ(array.Size(), 0u);
  // A number past what 32 bits can count is refused, and the record deleted.
  EXPECT_FALSE(array.Put(0xFFFFFFFF, new Counted));
}

TEST_F(Stores, TableStoreFollowsTheFlags) {
  tabletest::TestTable table;
  EXPECT_EQ(table.GetFlags(), 0x10u);
  DBF_TableStore store(&table);
  EXPECT_NE(dynamic_cast<DBF_CacheStore*>(store.Inner()), nullptr);
  store.SetFlags(0x01);
  EXPECT_NE(dynamic_cast<DBF_NullStore*>(store.Inner()), nullptr);
  store.SetFlags(0x04);
  auto* array = dynamic_cast<DBF_ArrayStore*>(store.Inner());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->GetFlags(), 0x04u);
  store.Put(0, new Counted);
  EXPECT_EQ(array->Size(), 129u);  // 0 + 128 + 1
  // The same flags keep the store and what it holds; a change of flag 2 makes a new one.
  store.SetFlags(0x04);
  EXPECT_EQ(store.Inner(), array);
  EXPECT_TRUE(store.SetFlag2(true));
  EXPECT_TRUE(store.TestFlag2());
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_FALSE(store.Has(0));
  store.Flush();
  EXPECT_EQ(store.Inner(), nullptr);
  EXPECT_FALSE(store.Put(0, new Counted));
  EXPECT_EQ(store.Get(0), nullptr);
}

}  // namespace
