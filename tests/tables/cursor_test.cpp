// Cursors: key order, bounded walks, decisions from index keys, stepping and counting.
#include <gtest/gtest.h>

#include <functional>

#include "tablefixture.h"

namespace {

using tabletest::Delivered;
using tabletest::TestRecord;
using tabletest::TestTable;

using Numbers = std::vector<int64_t>;

// Records (id, value, name): ids 50, 10, 40, 20, 30; values 1, 2, 1, 2, 1; names by id.
class Cursors : public testing::Test {
 protected:
  // The ids go in out of order so that record numbers and key order differ: records 0 to 4 hold
  // ids 50, 10, 40, 20, 30, so a walk by id delivers 1, 3, 4, 2, 0. The id index must be added
  // before the value index, because ById and ByValue find them by position.
  void Fill(uint32_t flags) {
    table.SetFlags(flags);
    table.AddIdIndex(true);
    table.AddValueIndex();
    const uint32_t ids[] = {50, 10, 40, 20, 30};
    const char* names[] = {"e", "a", "d", "b", "c"};
    // Odd record numbers get value 2, even ones 1. Each record is destroyed at the end of its
    // statement, so later walks depend on what the table stored, not on this object.
    for (int i = 0; i < 5; ++i)
      ASSERT_TRUE(table.Append(std::make_unique<TestRecord>(ids[i], i % 2 ? 2 : 1, names[i]).get()));
  }
  // Dereferences without a check, so the index must exist: call it after Fill, or after an
  // AddIdIndex on an empty list of indexes.
  DBF_Index& ById() { return *table.IndexAt(0); }
  DBF_Index& ByValue() { return *table.IndexAt(1); }

  // Declared before the table, so it is set up first and torn down only after the table is gone.
  tabletest::FolderEnv folder;
  TestTable table;
  DBF_FilterList filters;
};

// A new cursor stands before the start, and a finished walk stands at the end, which has a record
// number of its own, kAtEnd.
TEST_F(Cursors, WalkTheKeysInOrder) {
  Fill(DBFTable::kArrayStore);
  DBF_Cursor forward(&table, nullptr, &ById(), false);
  EXPECT_TRUE(forward.IsBeforeStart());
  EXPECT_EQ(Delivered(forward), (Numbers{1, 3, 4, 2, 0}));
  EXPECT_TRUE(forward.IsAtEnd());
  EXPECT_EQ(forward.RecordNumber(), DBF_Cursor::kAtEnd);
  EXPECT_TRUE(forward.Next());  // at the end Next stays there
  EXPECT_TRUE(forward.IsAtEnd());
  DBF_Cursor backward(&table, nullptr, &ById(), true);
  EXPECT_EQ(Delivered(backward), (Numbers{0, 2, 4, 3, 1}));
  // Without an index the first index is walked, forward.
  DBF_Cursor first(&table, nullptr, nullptr, true);
  EXPECT_EQ(Delivered(first), (Numbers{1, 3, 4, 2, 0}));
}

// Values 1, 2, 1, 2, 1 put records 0, 2, 4 under key 1 and records 1, 3 under key 2. Within one
// key the entries follow record number, so a backward walk of the 2s gives 3 and then 1.
TEST_F(Cursors, AnEqualityOnTheIndexFieldBoundsTheWalk) {
  Fill(DBFTable::kFileBacked | DBFTable::kNullStore);
  // A second filter on a field without an index makes the cursor read what it tests.
  filters.AddEqual("TestRecord", DBF_FT_LONG, TestRecord::kValue, 4, "value", DBF_Value(2));
  // Every name from "a" to "e" is below "z", so this filter rejects nothing; it only forces a read
  // of each record the walk tests.
  filters.AddBelow("TestRecord", DBF_FT_TEXT, TestRecord::kName, 1, "name", DBF_Value("z"), false);
  // The counter is static and shared by all tests, so it is zeroed after Fill and just before the
  // walk being measured.
  TestRecord::reads = 0;
  DBF_Cursor cursor(&table, &filters, &ByValue(), false);
  EXPECT_EQ(Delivered(cursor), (Numbers{1, 3}));
  // It starts at the first 2 and stops at the end of the 2s: nothing of the 1s is read.
  EXPECT_EQ(TestRecord::reads, 2);
  // Backward, the walk of the largest key starts on its last entry.
  DBF_Cursor backward(&table, &filters, &ByValue(), true);
  EXPECT_EQ(Delivered(backward), (Numbers{3, 1}));
  DBF_FilterList ones;
  ones.AddEqual("TestRecord", DBF_FT_LONG, TestRecord::kValue, 4, "value", DBF_Value(1));
  DBF_Cursor low(&table, &ones, &ByValue(), true);
  EXPECT_EQ(Delivered(low), (Numbers{4, 2, 0}));
  DBF_FilterList none;
  // No key equals 7, so the walk is empty, which is not an error.
  none.AddEqual("TestRecord", DBF_FT_LONG, TestRecord::kValue, 4, "value", DBF_Value(7));
  DBF_Cursor empty(&table, &none, &ByValue(), false);
  EXPECT_EQ(Delivered(empty), Numbers{});
}

TEST_F(Cursors, FiltersOnIndexedFieldsAreDecidedFromTheKeys) {
  Fill(DBFTable::kFileBacked | DBFTable::kNullStore);
  // Ids from 15 up to but not including 45 are records 2, 3 and 4; value 1 then drops record 3.
  // The walk follows the value index while the id condition is settled from the other index, so no
  // record is read. AddRange takes no field name, so the index can't be found by one.
  filters.AddRange("TestRecord", DBF_FT_ULONG, TestRecord::kId, 4, DBF_Value(15u), true, DBF_Value(45u), false);
  filters.AddEqual("TestRecord", DBF_FT_LONG, TestRecord::kValue, 4, "value", DBF_Value(1));
  TestRecord::reads = 0;
  DBF_Cursor cursor(&table, &filters, &ByValue(), false);
  EXPECT_EQ(Delivered(cursor), (Numbers{2, 4}));
  EXPECT_EQ(TestRecord::reads, 0);
  // A filter on a field without an index reads every record it tests.
  DBF_FilterList byName;
  byName.AddBelow("TestRecord", DBF_FT_TEXT, TestRecord::kName, 1, "name", DBF_Value("c"), false);
  // The names happen to rise with the ids, but the cursor can't use that: after "a" and "b" pass,
  // it still reads and rejects the other three, five reads in all.
  DBF_Cursor reading(&table, &byName, &ById(), false);
  EXPECT_EQ(Delivered(reading), (Numbers{1, 3}));
  EXPECT_EQ(TestRecord::reads, 5);
}

TEST_F(Cursors, RangesOverNumbersBoundTheWalkBothWays) {
  Fill(DBFTable::kFileBacked | DBFTable::kNullStore);
  struct Case {
    const char* what;
    std::function<void(DBF_FilterList&)> add;
    // Record numbers in ascending id order; the backward expectation is this list reversed.
    Numbers forward;
  };
  // Above 20 leaves ids 30, 40, 50, which are records 4, 2, 0; including 20 puts record 3 in
  // front. For the signed bound, no unsigned id is at or below -5, so nothing passes; taken as an
  // unsigned number, -5 would be huge and let all five through.
  const Case cases[] = {
      {"above 20", [](DBF_FilterList& l) { l.AddAbove("T", DBF_FT_ULONG, 0, 4, "id", DBF_Value(20u), false); },
       {4, 2, 0}},
      {"from 20", [](DBF_FilterList& l) { l.AddAbove("T", DBF_FT_ULONG, 0, 4, "id", DBF_Value(20u), true); },
       {3, 4, 2, 0}},
      {"below 40", [](DBF_FilterList& l) { l.AddBelow("T", DBF_FT_ULONG, 0, 4, "id", DBF_Value(40u), false); },
       {1, 3, 4}},
      {"to 40", [](DBF_FilterList& l) { l.AddBelow("T", DBF_FT_ULONG, 0, 4, "id", DBF_Value(40u), true); },
       {1, 3, 4, 2}},
      {"10 to 30 open",
       [](DBF_FilterList& l) { l.AddRange("T", DBF_FT_ULONG, 0, 4, DBF_Value(10u), false, DBF_Value(30u), false); },
       {3}},
      {"10 to 30 closed",
       [](DBF_FilterList& l) { l.AddRange("T", DBF_FT_ULONG, 0, 4, DBF_Value(10u), true, DBF_Value(30u), true); },
       {1, 3, 4}},
      {"a signed bound", [](DBF_FilterList& l) { l.AddBelow("T", DBF_FT_ULONG, 0, 4, "id", DBF_Value(-5), true); },
       {}},
      {"beyond the keys", [](DBF_FilterList& l) { l.AddAbove("T", DBF_FT_ULONG, 0, 4, "id", DBF_Value(99u), true); },
       {}},
  };
  // Each case gets a fresh list, since filters added to one list all have to pass. The cursors are
  // given the list's address, so it is declared before them and outlives them.
  for (const Case& c : cases) {
    DBF_FilterList list;
    c.add(list);
    DBF_Cursor forward(&table, &list, &ById(), false);
    EXPECT_EQ(Delivered(forward), c.forward) << c.what;
    DBF_Cursor backward(&table, &list, &ById(), true);
    EXPECT_EQ(Delivered(backward), Numbers(c.forward.rbegin(), c.forward.rend())) << c.what;
  }
}

TEST_F(Cursors, SkipStepsUntilTheEnd) {
  Fill(DBFTable::kArrayStore);
  filters.AddEqual("TestRecord", DBF_FT_LONG, TestRecord::kValue, 4, "value", DBF_Value(2));
  DBF_Cursor cursor(&table, &filters, &ByValue(), false);
  // Zero steps succeed without moving. Only records 1 and 3 match, so three steps run off the end,
  // and that still counts as success.
  EXPECT_TRUE(cursor.Skip(0));
  EXPECT_TRUE(cursor.IsBeforeStart());
  EXPECT_TRUE(cursor.Skip(3));
  EXPECT_TRUE(cursor.IsAtEnd());
  // Rewind stands on the first match, record 1, so one step reaches record 3. From before the
  // start, the first step would only reach record 1.
  ASSERT_TRUE(cursor.Rewind());
  EXPECT_TRUE(cursor.Skip(1));
  EXPECT_EQ(cursor.RecordNumber(), 3);
  // Back from the first record is before the start; from any other, the end.
  ASSERT_TRUE(cursor.Rewind());
  EXPECT_TRUE(cursor.Previous());
  EXPECT_TRUE(cursor.IsBeforeStart());
  // There is nothing before the start, so a second step back fails.
  EXPECT_FALSE(cursor.Previous());
  // Two steps from before the start reach record 3, the second match. Stepping back from there
  // fails and leaves the cursor at the end, not on record 1.
  cursor.Skip(2);
  EXPECT_FALSE(cursor.Skip(-1));
  EXPECT_TRUE(cursor.IsAtEnd());
}

TEST_F(Cursors, CountStandsOnTheLastMatch) {
  Fill(DBFTable::kArrayStore);
  DBF_Cursor all(&table, nullptr, &ById(), false);
  // Counting moves the cursor: it ends on the last match, whose position counts from 0, hence 4
  // for five records.
  EXPECT_EQ(all.Count(), 5);
  EXPECT_EQ(all.RecordNumber(), 0);  // id 50, the fifth in key order
  EXPECT_EQ(all.Position(), 4);
  DBF_Record* record = nullptr;
  EXPECT_TRUE(table.CursorRecord(&all, &record));
  EXPECT_EQ(static_cast<TestRecord*>(record)->Id(), 50u);
  // Counted again whenever the records changed.
  table.Append(std::make_unique<TestRecord>(60, 1).get());
  // The cursor is not rebuilt between counts. Id 60 becomes record 5 and makes six; deleting
  // record 1, id 10, brings it back to five.
  EXPECT_EQ(all.Count(), 6);
  table.DeleteRecord(1);
  EXPECT_EQ(all.Count(), 5);
  filters.AddEqual("TestRecord", DBF_FT_LONG, TestRecord::kValue, 4, "value", DBF_Value(2));
  DBF_Cursor twos(&table, &filters, &ByValue(), false);
  // Record 1 was deleted above, so only record 3 still has value 2.
  EXPECT_EQ(twos.Count(), 1);
  DBF_MemberList members;
  // Here the member list carries the new field values. With a null filter list the update reaches
  // every record, so all five remaining ones move under key 2 and record 5 comes last.
  members.Add(DBF_FT_LONG, TestRecord::kValue, 4, "value", DBF_Value(2));
  table.UpdateWhere(nullptr, &members);
  EXPECT_EQ(twos.Count(), 5);
  EXPECT_TRUE(twos.Last());
  EXPECT_EQ(twos.RecordNumber(), 5);
}

TEST_F(Cursors, SeekValueFindsTheFirstEqualKey) {
  Fill(DBFTable::kArrayStore);
  DBF_Cursor cursor(&table, nullptr, &ByValue(), false);
  EXPECT_TRUE(cursor.SeekValue(DBF_Value(2)));
  EXPECT_EQ(cursor.RecordNumber(), 1);
  // The position counts from the entry the seek found, not from the start of the index, where
  // record 1 comes fourth, after 0, 2 and 4.
  EXPECT_EQ(cursor.Position(), 0);
  // A failed seek leaves no current position, so a following Next fails as well.
  EXPECT_FALSE(cursor.SeekValue(DBF_Value(9)));
  EXPECT_EQ(cursor.Position(), DBF_Cursor::kNone);
  EXPECT_FALSE(cursor.Next());
  DBF_Cursor noIndex(&table, nullptr, nullptr, false);
  EXPECT_FALSE(noIndex.SeekValue(DBF_Value(2)));
}

// Fill is not called, so there is no index: the walk goes by record number and passes over deleted
// records, here number 2.
TEST_F(Cursors, ATableWithoutIndexesIsWalkedByNumber) {
  table.SetFlags(DBFTable::kArrayStore);
  for (uint32_t id = 0; id < 5; ++id) table.Append(std::make_unique<TestRecord>(id, static_cast<int32_t>(id % 2)).get());
  table.DeleteRecord(2);
  DBF_Cursor forward(&table, nullptr, nullptr, false);
  EXPECT_EQ(Delivered(forward), (Numbers{0, 1, 3, 4}));
  DBF_Cursor backward(&table, nullptr, nullptr, true);
  EXPECT_EQ(Delivered(backward), (Numbers{4, 3, 1, 0}));
  filters.AddEqual("TestRecord", DBF_FT_LONG, TestRecord::kValue, 4, "value", DBF_Value(0));
  DBF_Cursor even(&table, &filters, nullptr, false);
  // Records 0, 2 and 4 have value 0, but 2 is deleted. DeleteWhere removes the other two, and the
  // cursor already used above then delivers just 1 and 3.
  EXPECT_EQ(Delivered(even), (Numbers{0, 4}));
  EXPECT_TRUE(table.DeleteWhere(&filters));
  EXPECT_EQ(Delivered(forward), (Numbers{1, 3}));
  TestTable empty;
  DBF_Cursor nothing(&empty, nullptr, nullptr, false);
  // Rewinding an empty table succeeds and stands at the end; it is not a failure.
  EXPECT_TRUE(nothing.Rewind());
  EXPECT_TRUE(nothing.IsAtEnd());
  EXPECT_EQ(nothing.Count(), 0);
  EXPECT_EQ(nothing.CurrentRecord(), nullptr);
}

TEST_F(Cursors, ARecordThatCannotBeReadIsAnError) {
  // A memory table whose cache has let its first records go.
  table.SetFlags(DBFTable::kDefaultFlags);
  table.AddIdIndex();
  // Enough records that the earliest are no longer held. There is no index on the value, so the
  // filter has to read the record itself, starting with id 0.
  for (uint32_t id = 0; id < 200; ++id) table.Append(std::make_unique<TestRecord>(id, 0).get());
  filters.AddEqual("TestRecord", DBF_FT_LONG, TestRecord::kValue, 4, "value", DBF_Value(0));
  DBF_Cursor cursor(&table, &filters, &ById(), false);
  // A failed read gives kNone, which is different from kAtEnd, so a caller can tell an error from
  // a finished walk.
  EXPECT_FALSE(cursor.Rewind());
  EXPECT_EQ(cursor.RecordNumber(), DBF_Cursor::kNone);
  EXPECT_FALSE(cursor.IsAtEnd());
  // Deleting by such a walk stops at the error instead of going round for ever.
  EXPECT_FALSE(table.DeleteWhere(&filters));
}

TEST_F(Cursors, PositionsFollowTheTableWhileItChanges) {
  Fill(DBFTable::kArrayStore);
  DBF_Cursor cursor(&table, nullptr, &ById(), false);
  ASSERT_TRUE(cursor.Rewind());  // id 10
  // Both changes fall just after the cursor's key: id 15 arrives as record 5 and id 20 disappears.
  // The next steps must therefore find 15 and then 30, going by key and not by a remembered slot.
  table.Append(std::make_unique<TestRecord>(15, 0).get());
  table.DeleteRecord(3);  // id 20
  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.RecordNumber(), 5);  // id 15
  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.RecordNumber(), 4);  // id 30
}

}  // namespace
