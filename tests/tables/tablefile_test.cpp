// The table files: their bytes, their names, loading and storing, and files the loader refuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "tablefixture.h"

namespace {

using tabletest::TestRecord;
using tabletest::TestTable;
using tabletest::Walk;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Checks the data file and the index file of a table in both directions: stored files are compared
// with bytes put together by hand, and hand-made files are loaded. The small helpers turn numbers,
// names and records into strings, with numbers in the machine's own byte order, and Fixture joins
// them into a matching pair of files. Tests write that pair whole, under names in another case or
// with one part damaged, then look at the table, the folder and the log. File backing must be set
// before Load, or the files are ignored.
std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// The rest of the n characters is filled with zero bytes, so "byId" in a field of 40 is followed
// by 36 of them.
std::string Padded(const char* text, size_t n) {
  std::string s(text);
  s.resize(n, '\0');
  return s;
}
std::string RecordBytes(const TestRecord& r) { return std::string(reinterpret_cast<const char*>(r.Data()), 16); }

// The files of a table TEST with records (1, -1, "ab") and (2, 5, "cd") and a unique index on the
// id, as the library writes them with the flags 0x30.
struct Fixture {
  std::string data, index;
  Fixture() {
    // Four words come first: flags, record count, record size and number of indexes. Sixteen zero
    // bytes bring the header to 32, so the records start at 32 and 48 and the file ends at 64.
    data = U32(0x30) + U32(2) + U32(16) + U32(1) + std::string(16, '\0') + RecordBytes(TestRecord(1, -1, "ab")) +
           RecordBytes(TestRecord(2, 5, "cd"));
    // After the number of indexes, an index header takes 101 bytes: entry count at 0, name at 4,
    // column at 44, key type at 84, unique flag at 88, key offset at 89, key size at 93, record
    // size at 97. The damaged files further down rely on these positions.
    index = U32(1) + U32(2) + Padded("byId", 40) + Padded("id", 40) + U32(DBF_FT_ULONG) + std::string(1, '\1') +
            U32(0) + U32(4) + U32(16);
    // An entry is ten bytes: a type byte, the key, a byte of 1 and the record number. The first
    // starts at 4 + 101 = 105, and two of them end the file at 125.
    for (uint32_t n = 0; n < 2; ++n) index += std::string("\x06", 1) + U32(n + 1) + std::string("\x01", 1) + U32(n);
  }
};

class TableFiles : public testing::Test {
 protected:
  TestTable& FileTable(uint32_t flags = DBFTable::kFileBacked | DBFTable::kDefaultFlags) {
    table.SetFlags(flags);
    return table;
  }
  std::string Log() const { return folder.Text(); }

  // Declared before the table, so it is destroyed after it and the folder is still there while the
  // table is taken down.
  tabletest::FolderEnv folder;
  TestTable table;
};

TEST_F(TableFiles, StoredFilesHoldTheseBytes) {
  FileTable();
  table.AddIdIndex(true);
  table.Append(std::make_unique<TestRecord>(1, -1, "ab").get());
  table.Append(std::make_unique<TestRecord>(2, 5, "cd").get());
  ASSERT_TRUE(table.StoreDefault());
  table.Close();
  const Fixture expected;
  EXPECT_EQ(ReadFile(folder.File("TEST.DBF")), expected.data);
  EXPECT_EQ(ReadFile(folder.File("TEST.idx")), expected.index);
}

TEST_F(TableFiles, HandMadeFilesLoad) {
  const Fixture fixture;
  WriteFile(folder.File("TEST.DBF"), fixture.data);
  WriteFile(folder.File("TEST.idx"), fixture.index);
  // Set to file backing alone, so the 0x30 found after loading must have come from the file's
  // first word.
  FileTable(DBFTable::kFileBacked);
  ASSERT_TRUE(table.Load());
  EXPECT_EQ(table.GetFlags(), 0x30u);
  EXPECT_EQ(table.RecordCount(), 2u);
  ASSERT_EQ(table.IndexCount(), 1u);
  EXPECT_TRUE(table.IndexAt(0)->IsUnique());
  EXPECT_STREQ(table.IndexAt(0)->Name(), "byId");
  EXPECT_EQ(table.IndexAt(0)->FindUnsigned(2), 1);
  TestRecord out;
  ASSERT_TRUE(table.GetRecord(1, &out));
  EXPECT_EQ(out.Value(), 5);
  EXPECT_EQ(out.Name(), "cd");
  // Appending goes on after the loaded records and keeps the unique index.
  EXPECT_THROW(table.Append(std::make_unique<TestRecord>(1, 0).get()), DBFE_KeyViolation);
  ASSERT_TRUE(table.Append(std::make_unique<TestRecord>(3, 0).get()));
  ASSERT_TRUE(table.StoreDefault());
  table.Close();
  // A 32-byte header and three records, 80 bytes: the refused duplicate left nothing in the file.
  EXPECT_EQ(ReadFile(folder.File("TEST.DBF")).size(), 32u + 3 * 16);
  TestTable again;
  again.SetFlags(DBFTable::kFileBacked);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.RecordCount(), 3u);
  EXPECT_EQ(Walk(*again.IndexAt(0)), (std::vector<int64_t>{0, 1, 2}));
}

TEST_F(TableFiles, WithoutFileBackingNothingIsTouched) {
  table.AddIdIndex();
  table.Append(std::make_unique<TestRecord>(1, 0).get());
  // Storing and loading count as done when there is no file to deal with, whereas removing a file
  // that is not the table's gives false.
  EXPECT_TRUE(table.Store(0x30));
  EXPECT_TRUE(table.StoreIndexes());
  EXPECT_FALSE(table.Purge());
  EXPECT_FALSE(table.RemoveIndexFile());
  EXPECT_EQ(table.OpenDataFile(), nullptr);
  EXPECT_EQ(table.OpenIndexFile(), nullptr);
  EXPECT_TRUE(table.Load());
  EXPECT_TRUE(table.LoadIndexes());
  EXPECT_FALSE(std::filesystem::exists(folder.File("TEST.DBF")));
  EXPECT_FALSE(std::filesystem::exists(folder.File("TEST.idx")));
  // Loading closed the table, and left it a store to fill.
  EXPECT_EQ(table.RecordCount(), 0u);
  EXPECT_TRUE(table.Append(std::make_unique<TestRecord>(1, 0).get()));
}

TEST_F(TableFiles, AnEmptyTableStoresSixteenBytes) {
  FileTable();
  table.AddIdIndex();
  table.AddNameIndex();
  ASSERT_TRUE(table.Store(0x21));
  // With no records the file stops after the four words; the 16 zero bytes of the longer header
  // are not there.
  EXPECT_EQ(ReadFile(folder.File("TEST.DBF")), U32(0x21) + U32(0) + U32(16) + U32(2));
  const std::string index = ReadFile(folder.File("TEST.idx"));
  ASSERT_EQ(index.size(), 4 + 2 * DBF_Index::kFileHeader);
  EXPECT_EQ(index.substr(0, 8), U32(2) + U32(0));
  // Stored with 0x21, the table loads as a null store over the file.
  TestTable back;
  back.SetFlags(DBFTable::kFileBacked);
  ASSERT_TRUE(back.Load());
  // 0x21 is the file-backed flag 0x20 with the null store flag 0x01.
  EXPECT_EQ(back.GetFlags(), 0x21u);
  EXPECT_EQ(back.IndexCount(), 2u);
  EXPECT_EQ(back.IndexAt(1)->KeyType(), DBF_FT_TEXT);
}

TEST_F(TableFiles, FlagEightLoadsEveryRecordAtOnce) {
  FileTable();
  for (uint32_t id = 0; id < 40; ++id) table.Append(std::make_unique<TestRecord>(id, 0).get());
  ASSERT_TRUE(table.Store(DBFTable::kFileBacked | DBFTable::kArrayStore | DBFTable::kLoadAll));
  table.Close();
  TestTable back;
  back.SetFlags(DBFTable::kFileBacked);
  TestRecord::reads = 0;
  ASSERT_TRUE(back.Load());
  // One read for each of the 40 records during Load; the loop below then finds them all in the
  // array, with no further reads.
  EXPECT_EQ(TestRecord::reads, 40);
  TestRecord::reads = 0;
  TestRecord out;
  for (uint32_t n = 0; n < 40; ++n) ASSERT_TRUE(back.GetRecord(n, &out) && out.Id() == n);
  EXPECT_EQ(TestRecord::reads, 0);
  // Without flag 8 nothing is read until asked for.
  back.Store(DBFTable::kFileBacked | DBFTable::kArrayStore);
  TestTable lazy;
  lazy.SetFlags(DBFTable::kFileBacked);
  TestRecord::reads = 0;
  ASSERT_TRUE(lazy.Load());
  EXPECT_EQ(TestRecord::reads, 0);
}

TEST_F(TableFiles, NamesAreTheSameWithOrWithoutTheSeparator) {
  const std::string dir = folder.env().dir();
  std::string a, b, c;
  DBF_SetPath(dir.c_str());
  ASSERT_TRUE(table.DataFileName(a));
  DBF_SetPath((dir + "\\").c_str());
  ASSERT_TRUE(table.DataFileName(b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, dir + "\\TEST.DBF");
  ASSERT_TRUE(table.IndexFileName(c));
  EXPECT_EQ(c, dir + "\\TEST.idx");
  // Either way the files are the folder's.
  FileTable();
  table.Append(std::make_unique<TestRecord>(1, 0).get());
  ASSERT_TRUE(table.StoreDefault());
  // The names are built with a backslash and checked here with a slash; both have to lead to the
  // same folder.
  EXPECT_TRUE(std::filesystem::exists(dir + "/TEST.DBF"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/TEST.idx"));
  // Names past 299 characters are refused.
  const std::string deep = dir + "/" + std::string(289 - dir.size(), 'd');
  DBF_SetPath(deep.c_str());
  EXPECT_EQ(deep.size() + 9, 299u);
  EXPECT_TRUE(table.DataFileName(a));
  DBF_SetPath((deep + "x").c_str());
  EXPECT_FALSE(table.DataFileName(a));
  TestTable other;
  other.SetFlags(DBFTable::kFileBacked);
  EXPECT_EQ(other.OpenDataFile(), nullptr);
  EXPECT_FALSE(other.Load());
}

TEST_F(TableFiles, FilesAreFoundWhateverTheirCase) {
  const Fixture fixture;
  WriteFile(folder.File("test.dbf"), fixture.data);
  WriteFile(folder.File("Test.IDX"), fixture.index);
  FileTable(DBFTable::kFileBacked);
  ASSERT_TRUE(table.Load());
  EXPECT_EQ(table.RecordCount(), 2u);
  // On a file system that tells case apart, this shows that the existing file was used and no
  // second one was made beside it.
  EXPECT_FALSE(std::filesystem::exists(folder.File("TEST.DBF")));
}

TEST_F(TableFiles, PurgeRemovesTheDataFileAndANewOneIsStarted) {
  FileTable();
  table.Append(std::make_unique<TestRecord>(1, 0).get());
  table.StoreDefault();
  ASSERT_TRUE(table.Purge());
  EXPECT_FALSE(std::filesystem::exists(folder.File("TEST.DBF")));
  EXPECT_TRUE(std::filesystem::exists(folder.File("TEST.idx")));
  // Records written after the purge go to a new file, not the removed one.
  table.Append(std::make_unique<TestRecord>(2, 0).get());
  table.StoreDefault();
  // Purging does not restart the numbering: the new record is number 1, so the new file has room
  // for two records, 64 bytes.
  EXPECT_EQ(ReadFile(folder.File("TEST.DBF")).size(), 32u + 2 * 16);
  EXPECT_TRUE(table.RemoveIndexFile());
  EXPECT_FALSE(std::filesystem::exists(folder.File("TEST.idx")));
}

TEST_F(TableFiles, LoadStoreAndPurgeAreLogged) {
  FileTable();
  table.StoreDefault();
  table.Load();
  table.Purge();
  // The whole log is compared, so an extra line fails too. The size shown is 32 even with no
  // records, although such a table's file has 16 bytes.
  EXPECT_EQ(Log(),
            "Dbf\\DBF_Table(1008):  Store:         TEST Table size =  32   recordsize: 16 \n"
            "Dbf\\DBF_Table(1053):  Load:         TEST Table size =  32   recordsize: 16 \n"
            "Dbf\\DBF_Table(987):  Purge:         TEST Table size =  32   recordsize: 16 \n");
}

// Files the loader must refuse: each gives false, a line in the log, and an empty table that works.
TEST_F(TableFiles, UntrustworthyFilesAreRefused) {
  const Fixture good;
  // The string is taken by value, so the good files stay unchanged for the next case.
  auto withWord = [](std::string s, size_t at, uint32_t v) { return s.replace(at, 4, U32(v)); };
  struct Case {
    const char* what;
    std::string data, index;
    const char* logged;
  };
  // Three records would need 32 + 3 * 16 = 80 bytes, and the file has 64. The count 0xFFFFFFFF
  // tests the arithmetic: worked out in 32 bits, its size would wrap to 16 and seem to fit. A key
  // at 13 ends at 17, outside the record. In the last case a key at 40 fits the 64-byte records
  // the index claims, so the index agrees with itself and is refused for not fitting the table's
  // 16-byte records.
  const Case cases[] = {
      {"an empty data file", "", good.index, "fewer than 16 bytes"},
      {"a cut header", good.data.substr(0, 15), good.index, "fewer than 16 bytes"},
      {"another record size", withWord(good.data, 8, 32), good.index, "records of 32 bytes, not 16"},
      {"more records than bytes", withWord(good.data, 4, 3), good.index, "a record count of 3"},
      {"a count far beyond the file", withWord(good.data, 4, 0xFFFFFFFF), good.index, "a record count of"},
      {"an empty index file", good.data, "", "fewer than 4 bytes"},
      {"more indexes than bytes", good.data, withWord(good.index, 0, 0x7FFFFFFF), "indexes in an index file"},
      {"a cut index", good.data, good.index.substr(0, good.index.size() - 1), "index 0 of the index file"},
      {"an unknown key type", good.data, withWord(good.index, 4 + 84, 11), "index 0 of the index file"},
      {"a key of another type", good.data, good.index.substr(0, 105) + "\x05" + good.index.substr(106),
       "index 0 of the index file"},
      {"a key outside the record", good.data, withWord(good.index, 4 + 89, 13), "index 0 of the index file"},
      {"an index of other records", good.data, withWord(withWord(good.index, 4 + 97, 64), 4 + 89, 40),
       "lies outside the 16-byte record"},
  };
  for (const Case& c : cases) {
    WriteFile(folder.File("TEST.DBF"), c.data);
    WriteFile(folder.File("TEST.idx"), c.index);
    TestTable loaded;
    loaded.SetFlags(DBFTable::kFileBacked);
    // The log grows from case to case, so the searches start at its length before this load;
    // otherwise an earlier case's "refused" would match.
    const size_t logged = Log().size();
    EXPECT_FALSE(loaded.Load()) << c.what;
    EXPECT_NE(Log().find(c.logged, logged), std::string::npos) << c.what << "\n" << Log().substr(logged);
    EXPECT_NE(Log().find("refused", logged), std::string::npos) << c.what;
    // File backing is turned off so that the append tries the table left by the failed load,
    // without the damaged files.
    loaded.SetFileBacked(false);
    EXPECT_TRUE(loaded.Append(std::make_unique<TestRecord>(99, 1).get())) << c.what;
  }
}

}  // namespace
