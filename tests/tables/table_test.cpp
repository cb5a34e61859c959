// Tables: numbering, keys, deletes, updates and the record store the flags choose.
#include <gtest/gtest.h>

#include <cmath>

#include "tablefixture.h"

namespace {

using tabletest::TestRecord;
using tabletest::TestTable;
using tabletest::Walk;

// Tests a table through its public calls: records are appended, then looked up by number, through
// an index or with a cursor. A record's number is its place in the order of arrival, counted from
// 0, and the expected walks are lists of these numbers in key order. Indexes are added before the
// records they should hold, since AddIndex does not pick up records already in the table. Tests
// with file backing create a FolderEnv before the table, so it outlives the table, and two of them
// use TestRecord::reads or a null store to tell file reads from held records.
TEST(Table, RecordsAreNumberedInOrder) {
  TestTable table;
  table.SetFlags(DBFTable::kArrayStore);
  EXPECT_STREQ(table.TableName(), "TEST");
  EXPECT_EQ(table.RecordSize(), 16u);
  // The temporary record is destroyed at the end of this statement, so the table must keep a copy
  // of its own and not the pointer it was given.
  ASSERT_TRUE(table.Append(std::make_unique<TestRecord>(10, 1, "one").get()));
  ASSERT_TRUE(table.Append(std::make_unique<TestRecord>(20, 2, "two").get()));
  EXPECT_EQ(table.RecordCount(), 2u);
  TestRecord out;
  ASSERT_TRUE(table.GetRecord(1, &out));
  EXPECT_EQ(out.Id(), 20u);
  EXPECT_EQ(out.Name(), "two");
  // A record of another class's size is refused both ways.
  DBFSVARecord other;
  EXPECT_FALSE(table.GetRecord(0, &other));
  EXPECT_FALSE(table.Append(&other));
  EXPECT_FALSE(table.Append(nullptr));
  // The two refused appends used up no number.
  EXPECT_EQ(table.RecordCount(), 2u);
}

TEST(Table, ADuplicateKeyIsRefusedAndChangesNothing) {
  TestTable table;
  table.SetFlags(DBFTable::kArrayStore);
  ASSERT_TRUE(table.AddIdIndex(true));
  ASSERT_TRUE(table.AddValueIndex());
  table.Append(std::make_unique<TestRecord>(1, 5).get());
  try {
    table.Append(std::make_unique<TestRecord>(1, 6).get());
    FAIL() << "no key violation";
  } catch (const DBFE_KeyViolation& e) {
    // File and line are compared as exact values, so the exception must go on reporting these two
    // even when the code around the throw moves.
    EXPECT_STREQ(e.File(), "Dbf\\DBF_Table");
    EXPECT_EQ(e.Line(), 1329);
  }
  EXPECT_EQ(table.RecordCount(), 1u);
  // Value 6 is new to this non-unique index, so a count of 1 shows that a refusal by index 0
  // leaves no entry in index 1.
  EXPECT_EQ(table.IndexAt(1)->Count(), 1u);
  TestRecord out;
  EXPECT_FALSE(table.GetRecord(1, &out));
  // Without a unique index nothing is refused.
  TestTable plain;
  plain.SetFlags(DBFTable::kArrayStore);
  plain.AddIdIndex(false);
  plain.Append(std::make_unique<TestRecord>(1, 5).get());
  EXPECT_TRUE(plain.Append(std::make_unique<TestRecord>(1, 5).get()));
  EXPECT_EQ(plain.RecordCount(), 2u);
}

TEST(Table, AKeyTakenInEitherOfTwoUniqueIndexesIsRefused) {
  TestTable table;
  table.SetFlags(DBFTable::kArrayStore);
  table.AddIdIndex(true);
  table.AddValueIndex();
  table.IndexAt(1)->SetUnique(true);
  table.Append(std::make_unique<TestRecord>(1, 5).get());
  // Taken in the second only: had it been written, its index insert would throw half way.
  EXPECT_THROW(table.Append(std::make_unique<TestRecord>(2, 5).get()), DBFE_KeyViolation);
  EXPECT_EQ(table.RecordCount(), 1u);
  EXPECT_EQ(table.IndexAt(0)->Count(), 1u);
  // Id 2 was free in the first index; finding it here would mean the append had been half done. -1
  // stands for no such key.
  EXPECT_EQ(table.IndexAt(0)->FindUnsigned(2), -1);
}

TEST(Table, AKeyAnIndexCannotTakeLeavesNoTrace) {
  TestTable table;
  table.SetFlags(DBFTable::kArrayStore);
  table.AddIdIndex();
  // This index reads the bytes of the integer value field as a float. It comes after the id index,
  // so a refusal here must not leave the id entry behind.
  ASSERT_TRUE(table.AddIndex("real", DBF_FT_FLOAT, TestRecord::kValue, 4, "byReal"));
  TestRecord nan(7, 0);
  const float notANumber = std::nanf("");
  // The constructor takes an integer value, so the NaN's bits are copied straight into the record.
  std::memcpy(nan.Data() + TestRecord::kValue, &notANumber, 4);
  EXPECT_THROW(table.Append(&nan), DBF_Except);
  EXPECT_EQ(table.RecordCount(), 0u);
  EXPECT_EQ(table.IndexAt(0)->Count(), 0u);
  EXPECT_TRUE(table.Append(std::make_unique<TestRecord>(8, 0).get()));
  // The accepted record has number 0, so the failed append did not use one up.
  EXPECT_EQ(Walk(*table.IndexAt(0)), (std::vector<int64_t>{0}));
}

TEST(Table, DeletesKeepTheOtherNumbers) {
  TestTable table;
  table.SetFlags(DBFTable::kArrayStore);
  table.AddIdIndex();
  table.AddNameIndex();
  for (uint32_t id : {30u, 10u, 20u}) table.Append(std::make_unique<TestRecord>(id, 0, "x").get());
  ASSERT_TRUE(table.DeleteRecord(1));
  // RecordCount counts the numbers given out, not the records left.
  EXPECT_EQ(table.RecordCount(), 3u);
  TestRecord out;
  EXPECT_FALSE(table.GetRecord(1, &out));
  EXPECT_TRUE(table.GetRecord(2, &out));
  EXPECT_EQ(out.Id(), 20u);
  // Ids 30, 10, 20 got numbers 0, 1, 2. Without number 1 the id order is 20, 30, hence 2, 0. The
  // names are all equal, so the name index keeps arrival order: 0, 2.
  EXPECT_EQ(Walk(*table.IndexAt(0)), (std::vector<int64_t>{2, 0}));
  EXPECT_EQ(Walk(*table.IndexAt(1)), (std::vector<int64_t>{0, 2}));
  EXPECT_FALSE(table.DeleteRecord(-1));
  // With three numbers given out the last is 2, so 3 is the first one out of range.
  EXPECT_FALSE(table.DeleteRecord(3));
  // The next record takes the next number, not the deleted one's.
  table.Append(std::make_unique<TestRecord>(40, 0).get());
  EXPECT_EQ(table.IndexAt(0)->FindUnsigned(40), 3);
}

TEST(Table, DeleteByKeyNeedsExactlyOneUniqueIndex) {
  TestTable table;
  table.SetFlags(DBFTable::kArrayStore);
  // DeleteByKey is told no index, so a sole unique index must settle which field the key belongs
  // to. With none, as here, or two, as at the end, it returns false and deletes nothing.
  EXPECT_FALSE(table.DeleteByKey(DBF_Value(1u)));
  table.AddIdIndex(true);
  for (uint32_t id : {1u, 2u, 3u}) table.Append(std::make_unique<TestRecord>(id, static_cast<int32_t>(id)).get());
  EXPECT_TRUE(table.DeleteByKey(DBF_Value(2u)));
  EXPECT_EQ(Walk(*table.IndexAt(0)), (std::vector<int64_t>{0, 2}));
  EXPECT_TRUE(table.DeleteByKey(DBF_Value(9u)));  // no such key: nothing deleted
  EXPECT_EQ(table.IndexAt(0)->Count(), 2u);
  table.AddValueIndex();
  table.IndexAt(1)->SetUnique(true);
  EXPECT_FALSE(table.DeleteByKey(DBF_Value(1u)));
  EXPECT_EQ(table.IndexAt(0)->Count(), 2u);
}

TEST(Table, DeleteWhereTakesEveryMatch) {
  TestTable table;
  table.SetFlags(DBFTable::kArrayStore);
  table.AddValueIndex();
  for (int32_t v = 0; v < 20; ++v) table.Append(std::make_unique<TestRecord>(v, v % 4).get());
  DBF_FilterList filters;
  filters.AddEqual("TestRecord", DBF_FT_LONG, TestRecord::kValue, 4, "value", DBF_Value(1));
  ASSERT_TRUE(table.DeleteWhere(&filters));
  // Values run 0, 1, 2, 3 over 20 records, five of each, so removing value 1 leaves 15.
  EXPECT_EQ(table.IndexAt(0)->Count(), 15u);
  EXPECT_EQ(table.IndexAt(0)->FindSigned(1), -1);
  DBF_Cursor cursor(&table, nullptr, nullptr, false);
  // A cursor with neither filter nor index counts the records left and skips the deleted numbers.
  EXPECT_EQ(cursor.Count(), 15);
}

TEST(Table, FileBackedTablesCannotDelete) {
  tabletest::FolderEnv folder;
  TestTable table;
  table.SetFlags(DBFTable::kFileBacked | DBFTable::kDefaultFlags);
  // The index is unique so that DeleteByKey below has its one unique index and reaches the
  // exception instead of returning false.
  table.AddIdIndex(true);
  table.Append(std::make_unique<TestRecord>(5, 0).get());
  try {
    table.DeleteRecord(0);
    FAIL() << "deleted";
  } catch (const DBFE_Unimplemented& e) {
    EXPECT_EQ(e.Code(), eDBFE_Unimplemented);
    EXPECT_STREQ(e.File(), "Dbf\\DBF_Table");
    EXPECT_EQ(e.Line(), 1124);
  }
  // Nothing changed: the record is in store, index and file alike.
  TestRecord out;
  EXPECT_TRUE(table.GetRecord(0, &out));
  EXPECT_EQ(table.IndexAt(0)->FindUnsigned(5), 0);
  EXPECT_THROW(table.DeleteByKey(DBF_Value(5u)), DBFE_Unimplemented);
  EXPECT_EQ(table.IndexAt(0)->Count(), 1u);
}

TEST(Table, FlagOneReadsEveryRecordFromTheFile) {
  tabletest::FolderEnv folder;
  TestTable table;
  table.SetFlags(DBFTable::kFileBacked | DBFTable::kNullStore);
  for (uint32_t id = 0; id < 3; ++id) table.Append(std::make_unique<TestRecord>(id, 0).get());
  // Reset after the appends, so that the counter covers just the two reads below.
  TestRecord::reads = 0;
  TestRecord out;
  EXPECT_TRUE(table.GetRecord(2, &out));
  EXPECT_TRUE(table.GetRecord(2, &out));
  EXPECT_EQ(TestRecord::reads, 2);
  EXPECT_EQ(out.Id(), 2u);
  // The cache keeps what it read.
  table.SetFlags(DBFTable::kFileBacked | DBFTable::kDefaultFlags);
  TestRecord::reads = 0;
  EXPECT_TRUE(table.GetRecord(2, &out));
  EXPECT_TRUE(table.GetRecord(2, &out));
  // The change of flags put an empty cache in front of the same file: the first call reads the
  // record, the second finds it held.
  EXPECT_EQ(TestRecord::reads, 1);
  EXPECT_FALSE(table.GetRecord(3, &out));
}

TEST(Table, UpdateWhereWritesEveryChangeBack) {
  tabletest::FolderEnv folder;
  TestTable table;
  table.SetFlags(DBFTable::kFileBacked | DBFTable::kNullStore);
  table.AddIdIndex(true);
  table.AddValueIndex();
  // Ids 1 to 6 get numbers 0 to 5; odd ids have value 7 (numbers 0, 2, 4), even ids 8 (numbers 1,
  // 3, 5).
  for (uint32_t id = 1; id <= 6; ++id) table.Append(std::make_unique<TestRecord>(id, id % 2 ? 7 : 8).get());
  DBF_FilterList filters;
  filters.AddEqual("TestRecord", DBF_FT_LONG, TestRecord::kValue, 4, "value", DBF_Value(7));
  DBF_MemberList members;
  members.Add(DBF_FT_LONG, TestRecord::kValue, 4, "value", DBF_Value(9));
  members.Add(DBF_FT_TEXT, TestRecord::kName, 4, "name", DBF_Value("upd"));
  EXPECT_TRUE(table.UpdateWhere(&filters, &members));
  // The null store holds nothing: what GetRecord gives comes from the file.
  TestRecord out;
  ASSERT_TRUE(table.GetRecord(2, &out));
  EXPECT_EQ(out.Value(), 9);
  EXPECT_EQ(out.Name(), "upd");
  const DBF_Index& byValue = *table.IndexAt(1);
  EXPECT_EQ(byValue.FindSigned(7), -1);
  // The 8s come first, then the records moved from 7 to 9, in the order they were updated.
  EXPECT_EQ(Walk(byValue), (std::vector<int64_t>{1, 3, 5, 0, 2, 4}));
  // A new key that a unique index holds for another record is not written.
  DBF_FilterList one;
  one.AddEqual("TestRecord", DBF_FT_ULONG, TestRecord::kId, 4, "id", DBF_Value(2u));
  DBF_MemberList clash;
  clash.Add(DBF_FT_ULONG, TestRecord::kId, 4, "id", DBF_Value(3u));
  // Id 3 belongs to record 2. Unlike Append, which throws on a taken key, UpdateWhere returns
  // false, and record 1 keeps its id and its index entry.
  EXPECT_FALSE(table.UpdateWhere(&one, &clash));
  ASSERT_TRUE(table.GetRecord(1, &out));
  EXPECT_EQ(out.Id(), 2u);
  EXPECT_EQ(table.IndexAt(0)->FindUnsigned(2), 1);
  // A member outside the record throws, as filling a record does.
  DBF_MemberList outside;
  // Offset 14 plus 4 bytes ends at 18, past the 16-byte record. The filter still matches id 2, so
  // there is a record to update.
  outside.Add(DBF_FT_ULONG, 14, 4, "x", DBF_Value(1u));
  EXPECT_THROW(table.UpdateWhere(&one, &outside), DBFE_StructureMismatch);
}

TEST(Table, KeyFiltersDescribeTheUniqueIndexes) {
  TestTable table;
  EXPECT_EQ(table.KeyFilters(), nullptr);
  table.AddIdIndex(true);
  table.AddValueIndex();
  // The caller owns the list and has to delete it; without a unique index there is no list but a
  // null pointer.
  std::unique_ptr<DBF_FilterList> filters(table.KeyFilters());
  ASSERT_NE(filters, nullptr);
  ASSERT_EQ(filters->Count(), 1);
  const DBF_Filter& f = *filters->At(0);
  EXPECT_STREQ(f.RecordName(), "TestRecord");
  // The filter's field name is the index's name, not the column's, which is "id".
  EXPECT_STREQ(f.FieldName(), "byId");
  DBF_FieldType type;
  uint32_t offset, size;
  f.GetInfo(&type, &offset, &size);
  EXPECT_EQ(type, DBF_FT_ULONG);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(size, 4u);
}

TEST(Table, AddIndexChecksTheField) {
  TestTable table;
  table.SetFlags(DBFTable::kArrayStore);
  table.Append(std::make_unique<TestRecord>(1, 1).get());
  EXPECT_FALSE(table.AddIndex("id", DBF_FT_ULONG, 0, 2, "short"));
  // 13 + 4 = 17 passes the end of the 16-byte record, while offset 12 below ends exactly at 16 and
  // is taken.
  EXPECT_FALSE(table.AddIndex("id", DBF_FT_ULONG, 13, 4, "outside"));
  EXPECT_FALSE(table.AddIndex("id", DBF_FT_NULL, 0, 0, "none"));
  EXPECT_EQ(table.IndexCount(), 0u);
  ASSERT_TRUE(table.AddIndex("id", DBF_FT_ULONG, 12, 4, "last"));
  // The records already in the table are not added.
  EXPECT_EQ(table.IndexAt(0)->Count(), 0u);
  // Type, offset and size decide the match and the names do not: other names find the index, and
  // the right names with another type do not.
  EXPECT_EQ(table.FindIndex("other", DBF_FT_ULONG, 12, 4, "names differ"), table.IndexAt(0));
  EXPECT_EQ(table.FindIndex("id", DBF_FT_LONG, 12, 4, "last"), nullptr);
  EXPECT_EQ(table.IndexAt(1), nullptr);
}

TEST(Table, ClosedTablesHaveNoStoreUntilEmptied) {
  TestTable table;
  table.SetFlags(DBFTable::kArrayStore);
  table.AddIdIndex();
  table.Append(std::make_unique<TestRecord>(1, 1).get());
  table.Empty();
  EXPECT_EQ(table.RecordCount(), 0u);
  // Empty clears the indexes but keeps them defined, whereas Close below removes them along with
  // the store, so that Append fails until Empty makes a store again.
  EXPECT_EQ(table.IndexAt(0)->Count(), 0u);
  EXPECT_FALSE(table.HasRecord(0));
  EXPECT_TRUE(table.Append(std::make_unique<TestRecord>(2, 2).get()));
  table.Close();
  EXPECT_EQ(table.IndexCount(), 0u);
  EXPECT_FALSE(table.Append(std::make_unique<TestRecord>(3, 3).get()));
  EXPECT_EQ(table.RecordCount(), 0u);
  // Changing the flags makes a new store and drops what it held.
  table.Empty();
  table.Append(std::make_unique<TestRecord>(4, 4).get());
  // SetFlags returns the flags that were set before.
  EXPECT_EQ(table.SetFlags(DBFTable::kNullStore), DBFTable::kArrayStore);
  EXPECT_FALSE(table.GetRecord(0, std::make_unique<TestRecord>().get()));
}

TEST(Table, CursorForwardersNeedACursor) {
  TestTable table;
  DBF_Record* out = nullptr;
  EXPECT_FALSE(table.CursorRecord(nullptr, &out));
  EXPECT_FALSE(table.CursorRewind(nullptr));
  EXPECT_FALSE(table.CursorLast(nullptr));
  EXPECT_FALSE(table.CursorNext(nullptr));
  EXPECT_FALSE(table.CursorPrevious(nullptr));
  EXPECT_FALSE(table.CursorSkip(nullptr, 1));
  EXPECT_FALSE(table.DeleteCursor(nullptr));
  DBF_Cursor* cursor = table.NewCursor(nullptr, nullptr, false);
  // DeleteCursor takes the address of the pointer so that it can set it to null.
  EXPECT_TRUE(table.DeleteCursor(&cursor));
  EXPECT_EQ(cursor, nullptr);
}

}  // namespace
