// The value file form and the table files as a foreign reader and writer sees them: Python's
// struct module writes values and tables that we read, and reads the ones we write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "support.h"
#include "support/paths.h"
#include "tablefixture.h"
#include "tables/record.h"
#include "tables/value.h"

namespace {

// The values of value_forms.py, in its order.
std::vector<DBF_Value> Expected() {
  // The values start as NULL and are told apart by position only, so this order must stay in step
  // with the script.
  std::vector<DBF_Value> v(13);
  v[0].AsByte(-5);
  v[1].AsUByte(200);
  v[2].AsShort(-1234);
  v[3].AsUShort(60000);
  v[4].AsLong(-123456789);
  v[5].AsULong(4000000000u);
  v[6].AsFloat(0.1f);
  v[7].AsDouble(-2.5);
  // This is the smallest positive double, with only its lowest bit set; it would turn to zero if
  // denormals were lost on the way.
  v[8].AsDouble(5e-324);
  v[9].AsText("hello");
  uint8_t bytes[40];
  for (int i = 0; i < 40; ++i) bytes[i] = static_cast<uint8_t>(i);
  // The bytes run from 0 to 39 and so begin with a zero, which means the length has to be carried
  // and cannot be found by a terminator.
  v[10] = DBF_Value(bytes, 40);
  v[11].AsText("");
  return v;  // v[12] stays NULL
}

int Python(const std::string& mode, const std::string& file, const char* script = "value_forms.py") {
  const std::string command = "/usr/bin/python3 " + testsupport::SourceDir() + "/tests/tables/" + script + " " +
                              mode + " " + file + " 2>&1";
  // The result is the raw status from system(), which is 0 only if the shell ran and the script
  // exited with 0.
  return std::system(command.c_str());
}

class PythonForms : public testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  }
  testsupport::TempEnv env_;
};

TEST_F(PythonForms, WeReadWhatStructWrites) {
  const std::string file = env_.path("from_python.bin");
  ASSERT_EQ(Python("write", file), 0);
  FILE* in = std::fopen(file.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  const std::vector<DBF_Value> expected = Expected();
  for (size_t i = 0; i < expected.size(); ++i) {
    DBF_Value v;
    // Values follow each other without gaps, so a Read that took too few or too many bytes would
    // spoil the ones after it; the index in the message shows where that began.
    ASSERT_TRUE(v.Read(in)) << i;
    EXPECT_EQ(v.Type(), expected[i].Type()) << i;
    EXPECT_EQ(v.Length(), expected[i].Length()) << i;
    EXPECT_EQ(v.CompareBytes(expected[i].Data(), expected[i].Length()), 0) << i;
  }
  DBF_KeyValue key;
  ASSERT_TRUE(key.Read(in));
  EXPECT_EQ(key.CompareLong(77), 0);
  EXPECT_TRUE(key.IsFlagged());
  // Reaching the end here shows that both sides agree on the total size, including the key's flag
  // byte.
  EXPECT_EQ(std::fgetc(in), EOF);
  std::fclose(in);
}

TEST_F(PythonForms, StructReadsWhatWeWrite) {
  const std::string file = env_.path("from_us.bin");
  FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  for (const DBF_Value& v : Expected()) ASSERT_TRUE(v.Write(out));
  // A key built from a type and a length starts out flagged, so the flag needs no separate call.
  DBF_KeyValue key(DBF_FT_LONG, 4);
  key.SetLong(77);
  ASSERT_TRUE(key.Write(out));
  // Closing flushes the buffered bytes, which must reach the disk before Python opens the file.
  std::fclose(out);
  EXPECT_EQ(Python("check", file), 0);
}

// The records and indexes of table_files.py.
struct Row {
  uint32_t id;
  int32_t value;
  const char* name;
};
// The ids are out of order on purpose of the index checks: record order and key order differ, and
// -3 occurs twice.
const Row kRows[] = {{7, -3, "seven"}, {3, 12, "three"}, {9, 0, ""}, {5, -3, "five"}};

TEST_F(PythonForms, WeLoadTheTablesStructWrites) {
  tabletest::FolderEnv folder;
  ASSERT_EQ(Python("write", env_.dir(), "table_files.py"), 0);
  DBF_SetPath(env_.dir().c_str());
  tabletest::TestTable table;
  table.SetFlags(DBFTable::kFileBacked);
  ASSERT_TRUE(table.Load());
  EXPECT_EQ(table.GetFlags(), 0x30u);
  ASSERT_EQ(table.RecordCount(), 4u);
  tabletest::TestRecord out;
  for (uint32_t n = 0; n < 4; ++n) {
    ASSERT_TRUE(table.GetRecord(n, &out));
    EXPECT_EQ(out.Id(), kRows[n].id);
    EXPECT_EQ(out.Value(), kRows[n].value);
    EXPECT_EQ(out.Name(), kRows[n].name);
  }
  ASSERT_EQ(table.IndexCount(), 2u);
  EXPECT_TRUE(table.IndexAt(0)->IsUnique());
  // Walk gives record numbers in key order: ids 3, 5, 7, 9 sit in records 1, 3, 0, 2.
  EXPECT_EQ(tabletest::Walk(*table.IndexAt(0)), (std::vector<int64_t>{1, 3, 0, 2}));
  // By name the order is "", "five", "seven", "three", hence records 2, 3, 0, 1.
  EXPECT_EQ(tabletest::Walk(*table.IndexAt(1)), (std::vector<int64_t>{2, 3, 0, 1}));
  EXPECT_EQ(table.IndexAt(1)->FindText("seven"), 0);
  // Id 9 is already in record 2, so the unique index refuses it. The temporary record lives until
  // the whole expression ends, which covers the call.
  EXPECT_THROW(table.Append(std::make_unique<tabletest::TestRecord>(9, 0).get()), DBFE_KeyViolation);
}

TEST_F(PythonForms, StructReadsTheTablesWeWrite) {
  tabletest::FolderEnv folder;
  DBF_SetPath(env_.dir().c_str());
  tabletest::TestTable table;
  table.SetFlags(0x30);
  // The id index comes first and the name index second, the same positions the loading test
  // expects.
  table.AddIdIndex(true);
  table.AddNameIndex();
  for (const Row& row : kRows) table.Append(std::make_unique<tabletest::TestRecord>(row.id, row.value, row.name).get());
  ASSERT_TRUE(table.StoreDefault());
  table.Close();
  EXPECT_EQ(Python("check", env_.dir(), "table_files.py"), 0);
}

}  // namespace
