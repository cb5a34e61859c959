// The award cache, the badge list read from the local database, and the scheduled events' local
// rules (the refresh date, the refusal codes), on the working copy without the server.
#include <cstring>
#include <string>

#include "db/dbawards.h"
#include "db/dbcode.h"
#include "db/dbschedule.h"
#include "db_local/localdb.h"

namespace {

// The three values run on from the given one, so Award(103, 3) holds 3, 4 and 5 and a check on one
// index shows which award it came from.
DbAwardRecord Award(uint32_t key, uint32_t value = 0) { return DbAwardRecord{key, {value, value + 1, value + 2}}; }

TEST(AwardCache, HoldsSixteenAwardsOfOneRace) {
  AwardCache cache;
  EXPECT_EQ(cache.Reset(42), DB_SUCCESS);
  // ASSERT ends the test at the first refused add, since the checks below only make sense on a
  // full cache. Key and value both depend on i, so no two awards are alike.
  for (uint32_t i = 0; i < kDbAwardSlots; ++i) ASSERT_EQ(cache.Add(42, Award(100 + i, i)), DB_SUCCESS) << i;
  // A seventeenth gives 3 and the first sixteen stay.
  EXPECT_EQ(cache.Add(42, Award(999)), DB_FAILURE);
  EXPECT_EQ(cache.Held(), kDbAwardSlots);
  for (uint32_t i = 0; i < kDbAwardSlots; ++i) {
    const DbAwardRecord* found = cache.Find(42, 100 + i);
    ASSERT_NE(found, nullptr) << i;
    // The third value is the start plus 2: key 115 was added with i = 15 and must give 17.
    EXPECT_EQ(found->values[2], i + 2);
  }
  EXPECT_EQ(cache.Find(42, 999), nullptr);
}

TEST(AwardCache, AnswersOnlyForItsRace) {
  AwardCache cache;
  cache.Reset(7);
  ASSERT_EQ(cache.Add(7, Award(5)), DB_SUCCESS);
  EXPECT_EQ(cache.Find(8, 5), nullptr);        // the wrong race, though the key is held
  EXPECT_EQ(cache.Add(8, Award(6)), DB_FAILURE);  // a foreign race stores nothing
  // Still 1: the refused add for race 8 neither took a slot nor pushed out the award of race 7.
  EXPECT_EQ(cache.Held(), 1);
  // A reset starts the next race's set empty.
  cache.Reset(8);
  EXPECT_EQ(cache.Held(), 0);
  // The race matches now, so a null pointer can only mean that key 5 went with the reset.
  EXPECT_EQ(cache.Find(8, 5), nullptr);
}

TEST(AwardCache, TheLowerSlotWinsForOneKey) {
  AwardCache cache;
  cache.Reset(3);
  ASSERT_EQ(cache.Add(3, Award(9, 10)), DB_SUCCESS);
  // A key already held is neither refused nor overwritten: the add succeeds, and Find goes on
  // giving the first award, whose values start at 10.
  ASSERT_EQ(cache.Add(3, Award(9, 20)), DB_SUCCESS);
  ASSERT_NE(cache.Find(3, 9), nullptr);
  EXPECT_EQ(cache.Find(3, 9)->values[0], 10u);
}

TEST(AwardCache, TheGlobalAddIsForOnlinePlayOnly) {
  // The mode and the award cache behind the Db functions are global. The checks here use EXPECT,
  // which carries on after a failure, so the lines that put both back are reached.
  const int mode = gDbService.mode;
  DbResetAwards(11);
  // 77 is a start value that tells an untouched word from an answered one.
  DbStatusWord word{77};
  gDbService.mode = kDbModeLocal;
  EXPECT_EQ(DbAddAward(11, Award(1), &word), DB_FAILURE);
  EXPECT_EQ(word.load(), 77);  // left alone
  gDbService.mode = kDbModeOnline;
  EXPECT_EQ(DbAddAward(11, Award(1), &word), DB_SUCCESS);
  EXPECT_EQ(word.load(), DB_SUCCESS);
  // The cache was reset for race 11, so race 12 is refused. Unlike the refusal in local mode, this
  // one is also written to the word.
  EXPECT_EQ(DbAddAward(12, Award(2), &word), DB_FAILURE);
  EXPECT_EQ(word.load(), DB_FAILURE);
  EXPECT_NE(DbFindAward(11, 1), nullptr);
  EXPECT_EQ(DbFindAward(12, 1), nullptr);
  gDbService.mode = mode;
  DbResetAwards(0);
}

class Badges : public dblocal::OpenDb {
 protected:
  // The sync state outlives a test, so it is put back here before the base fixture's own teardown.
  void TearDown() override {
    DbSetBadgeSyncState(kDbBadgesNone);
    OpenDb::TearDown();
  }
  // DbSelectBadges on this thread; the word's final value.
  static intptr_t Select(uint32_t persona, int32_t second) {
    DbStatusWord word{DB_TASK_EXECUTING};
    DbSelectBadges(persona, second, &word);
    // Nothing waits here, so the word must hold its answer when DbSelectBadges returns. That
    // answer is either a status code or the address of a DbBadgeList: test it with DbIsStatusCode
    // before casting, and give a list back with DbFreeBadges.
    return word.load();
  }
};

TEST_F(Badges, ATableNeverFilledAnswersThree) {
  for (int state : {kDbBadgesNone, kDbBadgesFailed, kDbBadgesRefused}) {
    DbSetBadgeSyncState(state);
    EXPECT_EQ(Select(5001, 0), DB_FAILURE) << state;
  }
}

TEST_F(Badges, ListsThePersonasBadgesWithTheirNames) {
  // The 1 is the success code and not a row count: three rows go in.
  ASSERT_EQ(DbExecSql("INSERT INTO Badges (BadgeTypeID, PlayerID) VALUES (4, 5001), (2, 5001), (3, 5002);"), 1);
  DbSetBadgeSyncState(kDbBadgesFilled);
  const intptr_t all = Select(5001, 0);
  ASSERT_FALSE(DbIsStatusCode(all)) << all;
  const auto* list = reinterpret_cast<const DbBadgeList*>(all);
  // Two of the three badges are the rows added above; the third, type 1, was in the database
  // before. The row of persona 5002 is left out. The list goes by type, so 4 comes last though it
  // was inserted first.
  ASSERT_EQ(list->count, 3u);
  EXPECT_EQ(list->entries[0].badgeTypeId, 1u);
  EXPECT_STREQ(list->entries[0].name, "First Win");
  EXPECT_STREQ(list->entries[0].code, "Win1");
  EXPECT_EQ(list->entries[2].badgeTypeId, 4u);
  EXPECT_STREQ(list->entries[2].name, "Night Rider");
  DbFreeBadges(all);
  // The second parameter 1 narrows to badge type 1.
  const intptr_t one = Select(5001, 1);
  ASSERT_FALSE(DbIsStatusCode(one));
  EXPECT_EQ(reinterpret_cast<const DbBadgeList*>(one)->count, 1u);
  DbFreeBadges(one);
  DbFreeBadges(DB_FAILURE);  // a code is ignored
}

TEST_F(Badges, RowsPastTheBlocksRoomAreNotStoredAndTextsAreCut) {
  const std::string longName(150, 'N');
  ASSERT_EQ(DbExecSql(("INSERT INTO BadgeType (BadgeTypeID, Name, ShortName) VALUES (500, '" + longName +
                       "', 'ABCDEFGHIJKL');")
                          .c_str()),
            1);
  ASSERT_EQ(DbExecSql("DELETE FROM Badges;"), 1);
  {
    // The batch makes one transaction of the 130 inserts and ends with this block, before the list
    // is read.
    DbBatch batch;
    for (int i = 0; i < 130; ++i)
      ASSERT_EQ(DbExecSql(("INSERT INTO Badges VALUES (" + std::to_string(500 + i) + ", 77);").c_str()), 1);
  }
  DbSetBadgeSyncState(kDbBadgesFilled);
  const intptr_t result = Select(77, 0);
  ASSERT_FALSE(DbIsStatusCode(result));
  const auto* list = reinterpret_cast<const DbBadgeList*>(result);
  // The count tells the entries stored, not the 130 rows that matched, so a loop up to count stays
  // inside the block.
  EXPECT_EQ(list->count, static_cast<uint32_t>(kDbBadgeEntries));
  // Of the 150 letters 99 stay, followed by a terminator, without which strlen would run on. The
  // 12-letter code is cut to 8.
  EXPECT_EQ(std::strlen(list->entries[0].name), 99u);
  EXPECT_STREQ(list->entries[0].code, "ABCDEFGH");
  EXPECT_STREQ(list->entries[1].name, "");  // a badge type the table does not name
  DbFreeBadges(result);
}

TEST(EventHistoryDate, IsComparedAsADate) {
  struct Case {
    // The stored date is given month first and today's date year first, in the order
    // DbHistoryDateCurrent takes them: {1, 5, 2027, 2026, 12, 16} sets 5 January 2027 against 16
    // December 2026.
    int month, day, year;  // stored
    int ty, tm, td;        // today
    bool current;
  } cases[] = {
      {12, 31, 2026, 2026, 12, 16, true},  // later this month
      {12, 16, 2026, 2026, 12, 16, true},  // today itself
      {1, 5, 2027, 2026, 12, 16, true},    // an earlier month of a later year
      {12, 20, 2025, 2026, 1, 10, false},  // a later month of an earlier year
      {12, 15, 2026, 2026, 12, 16, false},
      {-1, 0, 0, 2026, 12, 16, false},     // no row
      {0, 0, 0, 2026, 12, 16, false},      // the shipped row: never read
  };
  for (const Case& c : cases)
    EXPECT_EQ(DbHistoryDateCurrent(c.month, c.day, c.year, c.ty, c.tm, c.td), c.current)
        << c.month << "/" << c.day << "/" << c.year;
}

TEST(EventRequests, RefusalsMapToTheirCodes) {
  struct Case {
    // A result number has a meaning only together with its message: 162 is an invalid car under
    // 249 but a plain failure under 274, and 1 is an invalid persona under 248 but a plain failure
    // under 249.
    int msg;
    uint32_t result;
    int code;
  } cases[] = {
      {248, 1, DB_INVALID_PERSONA},       {248, 2, DB_INVALID_SEASON_ID},      {248, 3, DB_SEASON_CLOSED},
      {248, 4, DB_NOT_ELIGIBLE_FOR_LEGUE}, {248, 5, DB_RACER_ALREADY_IN_SEASON}, {248, 7, DB_NOT_ENOUGH_MONEY},
      {248, 6, DB_FAILURE},               {249, 162, DB_INVALID_CAR},          {249, 250, DB_INVALID_SEASON_ID},
      {257, 251, DB_SEASON_CLOSED},       {249, 252, DB_NOT_ELIGIBLE_FOR_LEGUE}, {249, 1, DB_FAILURE},
      {274, 250, DB_INVALID_SEASON_ID},   {274, 275, DB_INVALID_SEASON_ID},    {274, 276, DB_NOT_ELIGIBLE_FOR_LEGUE},
      {274, 162, DB_FAILURE},
  };
  for (const Case& c : cases) EXPECT_EQ(DbEventRequestCode(c.msg, c.result), c.code) << c.msg << " " << c.result;
}

class HistoryDate : public dblocal::OpenDb {};

TEST_F(HistoryDate, IsKeptInRowTenOfTheConfiguration) {
  // The 5s are there to be overwritten: a read that stored nothing would leave month at 5, not 0.
  int32_t month = 5, day = 5, year = 5;
  ASSERT_EQ(DbReadHistoryDate(&month, &day, &year), DB_SUCCESS);
  EXPECT_EQ(month, 0);  // shipped: never read
  ASSERT_EQ(DbWriteHistoryDate(12, 24, 2026), DB_SUCCESS);
  ASSERT_EQ(DbReadHistoryDate(&month, &day, &year), DB_SUCCESS);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(day, 24);
  EXPECT_EQ(year, 2026);
  ASSERT_EQ(DbExecSql("DELETE FROM GameConfiguration;"), 1);
  EXPECT_EQ(DbReadHistoryDate(&month, &day, &year), DB_FAILURE);
  // A failed read sets the month to -1, a value DbHistoryDateCurrent takes as not current, so the
  // missing row counts as an out-of-date one.
  EXPECT_EQ(month, -1);
}

}  // namespace
