// Badges and scheduled events against the stand-in server: the badge sync and its refusal, a pushed
// badge list, the events refresh with a reader waiting on it, invitations, the season requests and
// their refusal codes, the event history and its refresh date, and replies cut short, overstated or
// never sent. What lands in the local database is read back by Debian's sqlite3 program.
#include <functional>
#include <string>

#include "db/dbasync.h"
#include "db/dbawards.h"
#include "db/dbcode.h"
#include "db/dbschedule.h"
#include "db_online/pushed.h"
#include "db_online/standin.h"

namespace {

using namespace dbonline;

// Nothing in the client asks for a badge sync: the tests do, through row 312, which runs
// DbSyncBadges on the database thread for an event that carries kSyncMarker in its fifth word.
constexpr intptr_t kSyncMarker = 0x5319;
int OnBadgesOrSync(DbEvent* event) {
  if (event->word5 == kSyncMarker) return DbSyncBadges(static_cast<uint32_t>(event->arg));
  return DbOnGetBadges(event);
}
void DbRequestBadgeSync(uint32_t persona) { DbPostEvent(DbEvent{312, persona, 0, 0, kSyncMarker}); }

class Events : public Online {
 protected:
  void SetUp() override {
    DbSetBadgeSyncState(kDbBadgesNone);
    DbSetScheduleState(0);
    const DbMessageRow row{312, OnBadgesOrSync, DbOnBadgeList};
    DbInstallRows(&row, 1);
    Online::SetUp();
  }
  void TearDown() override {
    Online::TearDown();
    const DbMessageRow row{312, DbOnGetBadges, DbOnBadgeList};
    DbInstallRows(&row, 1);
  }
  int64_t Logged(int id) { return server_.Count("SELECT COUNT(*) FROM state_log WHERE id = " + std::to_string(id)); }
  void Refuse(int msg, const char* answer, int result) {
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO state_refusals VALUES (" + std::to_string(msg) + ", '" + answer +
                           "', " + std::to_string(result) + ")"),
              "");
  }
  void Cut(int msg, int length) {
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO reply_cuts VALUES (" + std::to_string(msg) + ", " +
                           std::to_string(length) + ")"),
              "");
  }
  // A message the server sends the logged-in persona unasked, within a second.
  void PushToMe(const std::string& hex) {
    ASSERT_EQ(server_.Exec("INSERT INTO pushes(persona_id, msg_id, payload) VALUES (" + std::to_string(kPersona) +
                           ", " + std::to_string(std::stoul(hex.substr(2, 2) + hex.substr(0, 2), nullptr, 16)) +
                           ", X'" + hex + "')"),
              "");
  }
  static bool WaitFor(const std::function<bool()>& done) {
    for (int waited = 0; waited < kWaitMs; waited += 10) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  std::string Sql(const std::string& sql) { return Sqlite3Program(install_.WorkingCopy(), sql); }
  // The badge list of the logged-in persona after a sync.
  intptr_t SyncAndRead(DbStatusWord& word) {
    DbRequestBadgeSync(kPersona);
    DbGetBadges(kPersona, &word);
    return Wait(word);
  }
};

TEST_F(Events, BadgeSyncFillsTheTableOncePerBadge) {
  ASSERT_EQ(server_.Exec("INSERT INTO badges VALUES (120, 2), (120, 5)"), "");
  for (int sync = 0; sync < 2; ++sync) {
    DbStatusWord word{0};
    const intptr_t result = SyncAndRead(word);
    ASSERT_FALSE(DbIsStatusCode(result)) << result;
    const auto* list = reinterpret_cast<const DbBadgeList*>(result);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(list->entries[0].badgeTypeId, 2u);
    EXPECT_STREQ(list->entries[1].name, "Season Champion");
    DbFreeBadges(result);
  }
  EXPECT_EQ(DbBadgeSyncState(), kDbBadgesFilled);
  // Two syncs leave one row per badge: the table is emptied before each.
  EXPECT_EQ(Sql("SELECT BadgeTypeID, PlayerID, COUNT(*) FROM Badges GROUP BY BadgeTypeID, PlayerID;"),
            "2|120|1\n5|120|1\n");
  // The second parameter 1: badge type 1 alone, which this persona has not.
  DbStatusWord alt{0};
  const intptr_t one = (DbGetBadgesAlt(kPersona, &alt), Wait(alt));
  ASSERT_FALSE(DbIsStatusCode(one));
  EXPECT_EQ(reinterpret_cast<const DbBadgeList*>(one)->count, 0u);
  DbFreeBadges(one);
}

TEST_F(Events, ARefusedPersonaGetsNoBadges) {
  Refuse(312, "fail", 1);
  DbStatusWord word{0};
  EXPECT_EQ(SyncAndRead(word), DB_FAILURE);
  EXPECT_EQ(DbBadgeSyncState(), kDbBadgesRefused);
  Refuse(312, "fail", 124);
  EXPECT_EQ(SyncAndRead(word), DB_FAILURE);
  EXPECT_EQ(DbBadgeSyncState(), kDbBadgesFailed);
}

TEST_F(Events, APushedBadgeListFillsTheTableUnasked) {
  // Nothing pending: the list is taken all the same, an empty one too.
  DbSetBadgeSyncState(kDbBadgesFailed);
  PushToMe("39010000");
  ASSERT_TRUE(WaitFor([] { return DbBadgeSyncState() == kDbBadgesFilled; }));
  PushToMe("390102000500000006000000");
  ASSERT_TRUE(WaitFor([&] { return Sql("SELECT COUNT(*) FROM Badges WHERE PlayerID = 120;") == "2\n"; }));
  EXPECT_EQ(Sql("SELECT BadgeTypeID FROM Badges WHERE PlayerID = 120 ORDER BY 1;"), "5\n6\n");
}

TEST_F(Events, BadgeListsThatClaimMoreThanTheyCarryFail) {
  ASSERT_EQ(server_.Exec("INSERT INTO badges VALUES (120, 2), (120, 5)"), "");
  Cut(312, 8);  // two ids claimed, one carried
  DbStatusWord word{0};
  EXPECT_EQ(SyncAndRead(word), DB_FAILURE);
  EXPECT_EQ(DbBadgeSyncState(), kDbBadgesFailed);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Badges WHERE PlayerID = 120;"), "0\n");
}

TEST_F(Events, AReaderPostedDuringTheRefreshGetsTheNewEvents) {
  ASSERT_EQ(DbRefreshEvents(), DB_SUCCESS);
  DbStatusWord word{0};
  DbGetEvents(&word);
  const intptr_t result = Wait(word);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  const auto* list = reinterpret_cast<const DbListResult*>(result);
  ASSERT_EQ(list->count, 2u);
  const auto* events = static_cast<const DbEventEntry*>(list->entries);
  EXPECT_EQ(+events[0].eventId, 1u);
  EXPECT_STREQ(events[0].name, "Harbour's Midnight Run");
  EXPECT_STREQ(events[0].description, "Dock roads after dark. The organisers say: \"no lights, no mercy\".");
  EXPECT_EQ(+events[0].startDate.year, 2026);
  EXPECT_EQ(+events[0].startDate.month, 12);
  EXPECT_EQ(+events[0].startDate.hour, 20);
  EXPECT_EQ(+events[0].entryFee, 500u);
  EXPECT_EQ(+events[0].racersPerRace, 8);
  EXPECT_EQ(+events[1].trackId, 2u);
  EXPECT_EQ(+events[1].totalPurse, 60000u);
  EXPECT_EQ(+events[1].eventStatusId, 0u);  // not kept in the event list
  DbFreeEvents(result);
  EXPECT_EQ(DbScheduleState(), DB_SUCCESS);
  // The texts went in as they are: Debian's sqlite3 reads them back intact.
  EXPECT_EQ(Sql("SELECT Event, Description, MaxRegistrations, EventStatusID FROM Event ORDER BY EventID;"),
            "Harbour's Midnight Run|Dock roads after dark. The organisers say: \"no lights, no mercy\".|100|1\n"
            "Winter League \"Pro\" Season|Twelve rounds across the city's circuits; points decide the champion.|100|1\n");
  EXPECT_EQ(Sql("SELECT StartDate FROM Event WHERE EventID = 1;"), "2026-12-19 20:00:00\n");
}

TEST_F(Events, InvitationsListTheInvitedEvents) {
  ASSERT_EQ(server_.Exec("INSERT INTO event_invitations VALUES (1, 120, 3)"), "");
  DbRefreshEvents();
  DbStatusWord word{0};
  DbGetInvitations(kPersona, &word);
  const intptr_t result = Wait(word);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  const auto* list = reinterpret_cast<const DbListResult*>(result);
  ASSERT_EQ(list->count, 1u);
  const auto* e = static_cast<const DbEventEntry*>(list->entries);
  EXPECT_EQ(+e->eventId, 1u);
  EXPECT_EQ(+e->eventStatusId, 3u);
  EXPECT_STREQ(e->name, "Harbour's Midnight Run");
  DbFreeEvents(result);
  EXPECT_EQ(Sql("SELECT EventID, PlayerID, EventStatusID FROM EventInvitation;"), "1|120|3\n");
}

TEST_F(Events, SeasonRequestsAnswerTheirCodes) {
  struct Case {
    int msg;
    const char* answer;
    int result;
    intptr_t code;
  } cases[] = {
      {248, "", 0, DB_SUCCESS},          {248, "fail", 5, DB_RACER_ALREADY_IN_SEASON},
      {248, "fail", 7, DB_NOT_ENOUGH_MONEY}, {249, "", 0, DB_SUCCESS},
      {249, "fail", 162, DB_INVALID_CAR}, {249, "reply", 257, DB_SUCCESS},
      {274, "fail", 276, DB_NOT_ELIGIBLE_FOR_LEGUE}, {274, "fail", 9, DB_FAILURE},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(server_.Exec("DELETE FROM state_refusals"), "");
    if (*c.answer) Refuse(c.msg, c.answer, c.result);
    DbStatusWord word{0};
    if (c.msg == 248) DbEventRequest248(1, 77, &word);
    if (c.msg == 249) DbEventRequest249(1, 77, &word);
    if (c.msg == 274) DbEventRequest274(1, 77, &word);
    EXPECT_EQ(Wait(word), c.code) << c.msg << " " << c.answer << " " << c.result;
  }
  // The value goes at offset 2.
  const std::string payload = server_.Text("SELECT hex(payload) FROM state_log WHERE id = 274 ORDER BY seq DESC LIMIT 1");
  EXPECT_EQ(payload, "12014D00000000000000");
}

TEST_F(Events, AnUnmatchedRegistrationIsPushed) {
  gPushed.clear();
  DbAsyncSubscribe(249, Collect);
  PushToMe("F9000000000065000000");
  ASSERT_TRUE(WaitFor([] {
    DbAsyncDeliver();
    return !gPushed.empty();
  }));
  EXPECT_EQ(gPushed[0].id, 249u);
  DbAsyncUnsubscribe(249);
}

TEST_F(Events, TheHistoryIsAskedForOncePerDay) {
  ASSERT_EQ(server_.Exec("INSERT INTO event_history(persona_id, text_a, at, value1, value2, value3, value4, text_b,"
                         " text_c) VALUES (120, 'O''Neill''s Cup', '2026-11-30 19:05:00', 4, 2, 900, 1, 'Second',"
                         " 'Halden \"R\"')"),
            "");
  for (int call = 0; call < 2; ++call) {
    DbStatusWord word{0};
    DbGetEventHistory(&word);
    const intptr_t result = Wait(word);
    ASSERT_FALSE(DbIsStatusCode(result)) << result;
    const auto* list = reinterpret_cast<const DbListResult*>(result);
    ASSERT_EQ(list->count, 1u) << call;
    const auto* h = static_cast<const DbHistoryEntry*>(list->entries);
    EXPECT_STREQ(h->textA, "O'Neill's Cup");
    EXPECT_STREQ(h->textC, "Halden \"R\"");
    EXPECT_EQ(h->values[0], 4);
    EXPECT_EQ(h->values[2], 900);
    EXPECT_EQ(h->values[3], 1);
    EXPECT_EQ(h->time.day, 30);
    DbFreeEventHistory(result);
  }
  // The reply's date made the local rows current for today: the second call sent nothing.
  EXPECT_EQ(Logged(292), 1);
  // A date later than today answers from the table without a message, whatever the server holds.
  ASSERT_EQ(server_.Exec("DELETE FROM event_history"), "");
  Sql("UPDATE GameConfiguration SET i_ConfigVal1 = 1, i_ConfigVal2 = 2, i_ConfigVal3 = 2099 WHERE ConfigurationTypeID = 10;");
  DbStatusWord later{0};
  DbGetEventHistory(&later);
  const intptr_t kept = Wait(later);
  ASSERT_FALSE(DbIsStatusCode(kept));
  EXPECT_EQ(reinterpret_cast<const DbListResult*>(kept)->count, 1u);
  DbFreeEventHistory(kept);
  EXPECT_EQ(Logged(292), 1);
}

TEST_F(Events, CutRepliesGiveThree) {
  Cut(260, 1000);
  DbRefreshEvents();
  DbStatusWord events{0};
  DbGetEvents(&events);
  EXPECT_EQ(Wait(events), DB_FAILURE);
  EXPECT_EQ(DbScheduleState(), DB_FAILURE);
  Cut(258, 6);
  DbStatusWord invitations{0};
  ASSERT_EQ(server_.Exec("INSERT INTO event_invitations VALUES (1, 120, 1)"), "");
  DbGetInvitations(kPersona, &invitations);
  EXPECT_EQ(Wait(invitations), DB_FAILURE);
  Cut(292, 39);
  DbStatusWord history{0};
  DbGetEventHistory(&history);
  EXPECT_EQ(Wait(history), DB_FAILURE);
}

TEST_F(Events, AKilledServerEndsTheEventsWait) {
  Refuse(260, "silence", 0);
  DbRefreshEvents();
  DbStatusWord events{0};
  DbGetEvents(&events);
  ASSERT_TRUE(WaitFor([&] { return Logged(260) == 1; }));
  server_.Kill();
  EXPECT_EQ(Wait(events), DB_FAILURE);
  EXPECT_EQ(DbScheduleState(), DB_FAILURE);
}

TEST_F(Events, AKilledServerEndsTheBadgeWait) {
  Refuse(312, "silence", 0);
  DbRequestBadgeSync(kPersona);
  DbStatusWord badges{0};
  DbGetBadges(kPersona, &badges);
  ASSERT_TRUE(WaitFor([&] { return Logged(312) == 1; }));
  server_.Kill();
  EXPECT_EQ(Wait(badges), DB_FAILURE);
  EXPECT_EQ(DbBadgeSyncState(), kDbBadgesFailed);
}

}  // namespace
