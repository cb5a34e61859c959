// The audio lists of part types and branded parts read, counted and reset through the events the
// database thread runs, here run on the test's thread against the shipped database's demo rows.
#include "catalog/dbaudio.h"

#include <cstring>
#include <string>
#include <vector>

#include "catalog/dbcatevents.h"
#include "fixture.h"

namespace {

using catalogtest::CatalogDb;

class Audio : public CatalogDb {
 protected:
  void SetUp() override {
    if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
    DbCatEvents_Install();
    ASSERT_EQ(DbEventQueueCreate(), DB_SUCCESS);
  }
  void TearDown() override {
    DbEventQueueDelete();
    CatalogDb::TearDown();
  }
  static void RunAll() {
    while (DbRunEvent() == 0) {
    }
  }
  // A list read of either family, run to its answer.
  static intptr_t List(bool byType, uint32_t data, uint32_t key) {
    DbStatusWord status{0};
    if (byType) DbAudioGetAptList(data, &status, key);
    else DbAudioGetBpList(data, &status, key);
    EXPECT_EQ(status.load(), DB_TASK_EXECUTING);
    RunAll();
    return status.load();
  }
  struct Row {
    uint32_t value0, value1;
    std::string text;
    bool operator==(const Row&) const = default;
  };
  static std::vector<Row> Rows(intptr_t result) {
    std::vector<Row> rows;
    const auto* list = reinterpret_cast<const DbAudioList*>(result);
    for (int i = 0; i < list->count; ++i)
      rows.push_back({list->rows[i].value0, list->rows[i].value1, list->rows[i].text});
    return rows;
  }
};

TEST_F(Audio, AListWithNoRowsIsAnEmptyHeader) {
  ASSERT_NE(Open(""), -1);
  for (bool byType : {true, false}) {
    const intptr_t result = List(byType, 4242, 1);
    ASSERT_FALSE(DbIsStatusCode(result)) << result;
    const auto* list = reinterpret_cast<const DbAudioList*>(result);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->rows, nullptr);
    EXPECT_EQ(list->rowsHandle, nullptr);
    DbAudioFreeList(result);
  }
  DbAudioFreeList(DB_FAILURE);  // a code is ignored
}

TEST_F(Audio, RowsComeInTheQuerysOrder) {
  ASSERT_NE(Open(""), -1);
  intptr_t result = List(true, 160001, 1);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  EXPECT_EQ(Rows(result), (std::vector<Row>{{1, 0, "eng_idle"}, {2, 0, "eng_rev"}, {3, 0, "eng_redline"}}));
  DbAudioFreeList(result);
  result = List(false, 7201, 1);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  EXPECT_EQ(Rows(result), (std::vector<Row>{{1, 0, "b40_idle"}, {2, 0, "b40_rev"}}));
  DbAudioFreeList(result);
}

// The fetch buffer holds 300 characters and the row 260: a longer text is cut to 259 and ended.
TEST_F(Audio, LongTextsAreCutAndTerminated) {
  ASSERT_NE(Open("INSERT INTO AudioAPT VALUES (5, 101, 1, 7, printf('%.280c', 'x'));"
                 "INSERT INTO AudioAPT VALUES (5, 101, 2, 8, printf('%.259c', 'y'));"
                 "INSERT INTO AudioAPT VALUES (5, 101, 3, 9, NULL);"),
            -1);
  const intptr_t result = List(true, 101, 5);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  const auto* list = reinterpret_cast<const DbAudioList*>(result);
  ASSERT_EQ(list->count, 3);
  EXPECT_EQ(std::string(list->rows[0].text), std::string(259, 'x'));
  EXPECT_EQ(list->rows[0].text[259], '\0');
  EXPECT_EQ(std::string(list->rows[1].text), std::string(259, 'y'));
  EXPECT_EQ(list->rows[2].value1, 9u);
  EXPECT_STREQ(list->rows[2].text, "");
  DbAudioFreeList(result);
}

// Counts set and cleared, in each family, show in the next list; other keys keep theirs.
TEST_F(Audio, CountsSetAndClearedShowInTheNextList) {
  ASSERT_NE(Open(""), -1);
  DbAudioSetAptCount(160001, 1, 2, 17);
  DbAudioSetAptCount(160001, 1, 3, 4);
  DbAudioSetAptCount(280001, 2, 1, 9);
  DbAudioSetBptCount(4101, 1, 1, 5);
  RunAll();
  intptr_t result = List(true, 160001, 1);
  ASSERT_FALSE(DbIsStatusCode(result));
  EXPECT_EQ(Rows(result), (std::vector<Row>{{1, 0, "eng_idle"}, {2, 17, "eng_rev"}, {3, 4, "eng_redline"}}));
  DbAudioFreeList(result);
  result = List(false, 4101, 1);
  EXPECT_EQ(Rows(result), (std::vector<Row>{{1, 5, "b35_idle"}, {2, 0, "b35_rev"}}));
  DbAudioFreeList(result);

  DbAudioClearAptCounts(160001, 1);
  DbAudioClearBptCounts(4101, 1);
  RunAll();
  result = List(true, 160001, 1);
  for (const Row& row : Rows(result)) EXPECT_EQ(row.value1, 0u);
  DbAudioFreeList(result);
  result = List(true, 280001, 2);
  EXPECT_EQ(Rows(result), (std::vector<Row>{{1, 9, "exh_rumble"}, {2, 0, "exh_pop"}}));
  DbAudioFreeList(result);
  result = List(false, 4101, 1);
  EXPECT_EQ(Rows(result)[0].value1, 0u);
  DbAudioFreeList(result);
}

// A list whose query cannot run answers DB_FAILURE.
TEST_F(Audio, AFailingQueryAnswersFailure) {
  ASSERT_NE(Open("DROP TABLE AudioBP;"), -1);
  EXPECT_EQ(List(false, 4101, 1), DB_FAILURE);
}

}  // namespace
