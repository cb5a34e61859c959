// Trades, clubs and the car trade against the stand-in server: what each request sends, how each
// refusal maps to its code, the pushed events of a trade in the server's order, the parts that
// change hands in the local database (read back by Debian's sqlite3 program), and replies cut short
// or a server killed while requests wait.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbasync.h"
#include "db/dbclass.h"
#include "db/dbclubs.h"
#include "db/dbpersona.h"
#include "db/dbcode.h"
#include "db/dbserver.h"
#include "db/dbtrade.h"
#include "db_online/pushed.h"
#include "db_online/standin.h"

namespace {

using namespace dbonline;

class Trade : public Online {
 protected:
  // gPushed outlives a single test, so it is emptied here; the tests index it from 0 and compare
  // its total size.
  void SetUp() override {
    Online::SetUp();
    gPushed.clear();
    for (uint32_t id : {340u, 358u, 359u, 347u, 360u, 352u, 341u}) DbAsyncSubscribe(id, Collect);
  }
  // Count gives -1 when the query fails, so a result of 0 means the log was read and holds no such
  // message.
  int64_t Logged(int id) { return server_.Count("SELECT COUNT(*) FROM state_log WHERE id = " + std::to_string(id)); }
  // Waits because the server may log a message after the call that sent it has returned. Any
  // earlier row of the same id ends the wait at once, so a test that sends an id twice clears
  // state_log in between. When the wait runs out the result is an empty vector, which is why
  // callers assert the size before indexing.
  std::vector<uint8_t> LastLogged(int id) {
    for (int waited = 0; waited < kWaitMs && Logged(id) == 0; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return StandIn::Unhex(server_.Text("SELECT hex(payload) FROM state_log WHERE id = " + std::to_string(id) +
                                       " ORDER BY seq DESC LIMIT 1"));
  }
  // Clears the table first, so one scripted refusal is in force at a time and a loop over cases
  // can call this again for the same message. A failed assertion leaves this helper but not the
  // test that called it.
  void Refuse(int msg, const char* answer, int result) {
    ASSERT_EQ(server_.Exec("DELETE FROM state_refusals; INSERT INTO state_refusals VALUES (" + std::to_string(msg) +
                           ", '" + answer + "', " + std::to_string(result) + ")"),
              "");
  }
  // Delivers the pushed queue until `count` messages came, or the wait ran out.
  void Deliver(size_t count) {
    // The count is the total in gPushed since SetUp, not the number of new messages: to wait for
    // one more, pass the present size plus one. Running out of time is not reported here, so the
    // caller checks the size.
    for (int waited = 0; waited < kWaitMs && gPushed.size() < count; waited += 10) {
      DbAsyncDeliver();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // A trade of the logged-in persona with itself: the stand-in relays each action to the same
  // connection, as it would to a partner's.
  uint32_t Open() {
    // Returns 0 when the request fails. The checks are EXPECT with an explicit return because
    // ASSERT cannot be used in a function that returns a value. The id is copied out before the
    // result block is freed.
    DbStatusWord status{0};
    DbTradeRequest(kPersona, &status);
    const intptr_t result = Wait(status);
    EXPECT_FALSE(DbIsStatusCode(result)) << result;
    if (DbIsStatusCode(result)) return 0;
    const uint32_t trade = reinterpret_cast<const DbTradeRequestResult*>(result)->tradeId;
    DbFreeTradeRequest(result);
    return trade;
  }
  // The statement ends up between double quotes in a shell command, so it must hold no double
  // quotes, dollar signs or backticks; single quotes are fine. Rows come back with columns split
  // by a bar and a newline after each, as in "1|1\n".
  static std::string Sql(const std::string& db, const std::string& sql) { return Sqlite3Program(db, sql); }
};

// Walks one trade from request to finish and compares the ids of the pushes: 340 for the request,
// 358 for the accept, 352 for the cash, 352 for the item, 347 for ready and 360 for the finish.
TEST_F(Trade, EachSideSeesTheActionsInTheServersOrder) {
  const uint32_t trade = Open();
  ASSERT_NE(trade, 0u);
  ASSERT_EQ(server_.Exec("INSERT INTO store_parts(part_id, owner_id, branded_part_id) VALUES (880001, 120, 1001)"), "");
  // The pushed queue hands out all messages of one id at once: each action's push is taken
  // before the next action, so that the order seen is the order the server sent.
  std::vector<uint32_t> ids;
  // Expects one push per action. If none arrives, nothing is appended and the comparison of ids
  // fails; if more than one arrives, the last id is recorded and the check for six messages in
  // total catches the rest.
  auto step = [&](auto action) {
    const size_t before = gPushed.size();
    DbStatusWord status{0};
    action(&status);
    EXPECT_EQ(Wait(status), DB_SUCCESS);
    Deliver(before + 1);
    if (gPushed.size() > before) ids.push_back(gPushed.back().id);
  };
  // The push caused by Open may not have been taken from the queue yet, so this reserves the first
  // slot, possibly with 0, and the slot is written again after Deliver(1).
  ids.push_back(gPushed.empty() ? 0 : gPushed[0].id);
  Deliver(1);
  ids[0] = gPushed.empty() ? 0 : gPushed[0].id;
  step([&](DbStatusWord* w) { DbTradeAccept(trade, w); });
  step([&](DbStatusWord* w) { DbTradeSetCash(trade, 500, w); });
  step([&](DbStatusWord* w) { DbTradeAddItem(trade, 880001, 0, 0, w); });
  step([&](DbStatusWord* w) { DbTradeSetReady(trade, 1, w); });
  step([&](DbStatusWord* w) { DbTradeFinish(trade, w); });
  EXPECT_EQ(ids, (std::vector<uint32_t>{340, 358, 352, 352, 347, 360}));
  // Both sides of the trade are persona 120, so the finished trade leaves the part with the same
  // owner.
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM store_parts WHERE part_id = 880001 AND owner_id = 120"), 1);
  // The second contents carry the part, filled from the local catalogue.
  ASSERT_EQ(gPushed.size(), 6u);
  // Index 3 is the second 352: 340, 358 and the 352 of the cash come before it.
  const std::vector<uint8_t>& contents = gPushed[3].payload;
  ASSERT_EQ(gPushed[3].id, 352u);
  // The payload has the full size of DbTradeItem although its count says one entry, so the count
  // and not the length tells how many entries are filled.
  ASSERT_EQ(contents.size(), sizeof(DbTradeItem));
  EXPECT_EQ(commlib::LoadLE32(contents.data() + kDbTradeEntryCountAt), 1u);
  PartRecord part;
  // The entries start right after the header. The bytes are copied into a PartRecord instead of
  // being read through a cast pointer, so the alignment of the payload does not matter.
  std::memcpy(static_cast<void*>(&part), contents.data() + kDbTradeHeaderSize, sizeof part);
  EXPECT_EQ(uint32_t{part.mPartId}, 880001u);
  EXPECT_EQ(uint32_t{part.mBrandedPartId}, 1001u);
  EXPECT_NE(uint32_t{part.mPartTypeId}, 0u);
  EXPECT_STRNE(part.mDisplayName, kDbUnknownBrandedPart);
}

// Checks the bytes of message 350: the message id in the first two, the trade at 2, the kind at 6,
// a flag at 10 and the amount at 11. The flag is 0 for an amount of 0 and 1 for 750.
TEST_F(Trade, CashOfZeroIsSentAsAWithdrawal) {
  const uint32_t trade = Open();
  struct Case {
    uint32_t amount;
    uint8_t flag;
  } cases[] = {{0, 0}, {750, 1}};
  for (const Case& c : cases) {
    // Without this the second round could read the message of the first, as LastLogged returns as
    // soon as one row exists.
    ASSERT_EQ(server_.Exec("DELETE FROM state_log"), "");
    DbStatusWord status{0};
    DbTradeSetCash(trade, c.amount, &status);
    EXPECT_EQ(Wait(status), DB_SUCCESS);
    const auto sent = LastLogged(350);
    ASSERT_EQ(sent.size(), kDbTradeUpdateSize);
    // The four-byte field carries the low 16 bits of the trade id and zeros above them: an id of
    // 0x12345 would be sent as 0x2345.
    EXPECT_EQ(commlib::LoadLE32(sent.data() + 2), trade & 0xffff);
    EXPECT_EQ(commlib::LoadLE32(sent.data() + 6), 0u) << "kind cash";
    EXPECT_EQ(sent[10], c.flag) << c.amount;
    EXPECT_EQ(commlib::LoadLE32(sent.data() + 11), c.amount);
  }
}

// Injects a 341 while no trade request is waiting. It must still reach the subscriber with its
// content, here 77 at offset 2, and must not touch any status word.
TEST_F(Trade, AnAcceptAnsweringNoRequestIsQueuedAndAnswersNobody) {
  KMessage* msg = nullptr;
  uint8_t* payload = nullptr;
  ASSERT_NE(DbAllocMsg(&msg, &payload, 10), nullptr);
  std::memset(payload, 0, 10);
  commlib::StoreLE16(payload, 341);
  commlib::StoreLE32(payload + 2, 77);
  ASSERT_TRUE(DbInjectMessage(msg));
  Deliver(1);
  ASSERT_EQ(gPushed.size(), 1u);
  EXPECT_EQ(gPushed[0].id, 341u);
  EXPECT_EQ(commlib::LoadLE32(gPushed[0].payload.data() + 2), 77u);
  // TearDown's status log finds any word answered without its request.
}

// The numbers 446, 447 and 449 each have a code of their own, while 131 stands for the results
// that end as plain DB_FAILURE. One trade serves all four rounds, since the server is scripted to
// refuse each finish.
TEST_F(Trade, ARefusedFinishSaysWhoseInventoryIsFull) {
  const uint32_t trade = Open();
  struct Case {
    int result;
    intptr_t code;
  } cases[] = {{446, DB_VIOLATE_INVENTORY_CAP},
               {447, DB_VIOLATE_PARTNERS_INVENTORY_CAP},
               {449, DB_VIOLATE_BOTH_INVENTORY_CAPS},
               {131, DB_FAILURE}};
  for (const Case& c : cases) {
    Refuse(348, "fail", c.result);
    DbStatusWord status{0};
    DbTradeFinish(trade, &status);
    EXPECT_EQ(Wait(status), c.code) << c.result;
  }
}

// The server knows part 880002, but its branded part 987654 is not in the local catalogue. The
// contents are still delivered, with the part id intact and the placeholder as display name.
TEST_F(Trade, AnUnknownBrandedPartIsMarked) {
  const uint32_t trade = Open();
  ASSERT_EQ(server_.Exec("INSERT INTO store_parts(part_id, owner_id, branded_part_id) VALUES (880002, 120, 987654)"),
            "");
  DbStatusWord status{0};
  DbTradeAddItem(trade, 880002, 0, 0, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  // Two messages are enough here: the 340 of the request and the 352 of the added item. The trade
  // is not accepted first.
  Deliver(2);
  ASSERT_EQ(gPushed.size(), 2u);
  ASSERT_EQ(gPushed[1].id, 352u);
  PartRecord part;
  std::memcpy(static_cast<void*>(&part), gPushed[1].payload.data() + kDbTradeHeaderSize, sizeof part);
  EXPECT_EQ(uint32_t{part.mPartId}, 880002u);
  EXPECT_STREQ(part.mDisplayName, kDbUnknownBrandedPart);
}

// The injected contents are a bare header that claims 26 entries, with no entry bytes behind it.
// Filling entries from that count would read past the end of the message, so it must be dropped
// before it reaches the queue.
TEST_F(Trade, ContentsThatOverstateTheirCountAreDropped) {
  KMessage* msg = nullptr;
  uint8_t* payload = nullptr;
  ASSERT_NE(DbAllocMsg(&msg, &payload, kDbTradeHeaderSize), nullptr);
  std::memset(payload, 0, kDbTradeHeaderSize);
  commlib::StoreLE16(payload, 352);
  commlib::StoreLE32(payload + kDbTradeEntryCountAt, 26);
  ASSERT_TRUE(DbInjectMessage(msg));
  DbStatusWord probe{0};
  DbGetClubInfo(0, &probe);  // answered after the contents were handled
  DbFreeClubInfo(Wait(probe));
  DbAsyncDeliver();
  EXPECT_TRUE(gPushed.empty());
}

TEST_F(Trade, TheTrackRecordOrItsRefusal) {
  struct Case {
    uint32_t track;
    intptr_t code;
  } cases[] = {{1, DB_SUCCESS}, {0, DB_INVALID_TRACK_ID}, {99, DB_INVALID_TRACK_ID}};
  for (const Case& c : cases) {
    DbStatusWord status{0};
    // Starts at -1 so that the 0 expected on a refusal proves the call wrote it. Unlike the club
    // requests, this one returns its block through a separate variable, and the status word holds
    // just the code.
    intptr_t result = -1;
    DbTrackRequest(c.track, &result, &status);
    EXPECT_EQ(Wait(status), c.code) << c.track;
    if (c.code != DB_SUCCESS) {
      EXPECT_EQ(result, 0);
      continue;
    }
    ASSERT_NE(result, 0);
    const auto* block = reinterpret_cast<const DbTrackResult*>(result);
    EXPECT_EQ(block->trackId, 1u);
    EXPECT_EQ(block->value, 9210u);
    DbFreeTrackResult(result);
  }
}

// ---- clubs ----

TEST_F(Trade, ClubZeroIsAnsweredWithoutTheServer) {
  // Club 0 yields an ordinary block with zero values and an empty name, so the caller reads and
  // frees it like that of a real club.
  DbStatusWord status{0};
  DbGetClubInfo(0, &status);
  const intptr_t result = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(result));
  const auto* info = reinterpret_cast<const DbClubInfo*>(result);
  EXPECT_EQ(info->clubId, 0u);
  EXPECT_EQ(info->value, 0u);
  EXPECT_STREQ(info->name, "");
  DbFreeClubInfo(result);
  // Checked before club 1 is asked for, because that request does go to the server.
  EXPECT_EQ(Logged(382), 0);
  DbStatusWord named{0};
  DbGetClubInfo(1, &named);
  const intptr_t club = Wait(named);
  ASSERT_FALSE(DbIsStatusCode(club)) << club;
  EXPECT_STREQ(reinterpret_cast<const DbClubInfo*>(club)->name, "Night Owls");
  EXPECT_EQ(reinterpret_cast<const DbClubInfo*>(club)->value, 4u);  // its members
  DbFreeClubInfo(club);
}

// Members 9000 to 9024 are stored and the first twenty are kept, so index 19 holds 9019. Of its
// name, "Member number 19 with a long name", 20 characters remain.
TEST_F(Trade, TwentyFiveMembersArriveAsTwenty) {
  std::string sql = "INSERT INTO club_members(club_id, persona_id, name) VALUES ";
  for (int i = 0; i < 25; ++i) sql += (i ? ", " : "") + std::string("(7, ") + std::to_string(9000 + i) + ", 'Member number " + std::to_string(i) + " with a long name')";
  ASSERT_EQ(server_.Exec(sql), "");
  DbStatusWord status{0};
  // This request answers with a member list when it succeeds, and the list has its own free
  // function.
  DbResignFromClub(7, &status);
  const intptr_t result = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  const auto* list = reinterpret_cast<const DbClubMemberList*>(result);
  EXPECT_EQ(list->count, kDbClubMemberMax);
  EXPECT_EQ(uint32_t{list->members[19].personaId}, 9019u);
  EXPECT_EQ(std::string(list->members[19].name), "Member number 19 wit") << "cut to its field, terminated";
  DbFreeResignResult(result);
}

// Invitations go out as message 369. A "reply" with 370 is the success; the other reply numbers
// map to their codes, 413 to the bare value 59. A "notice" with 6 ends as plain DB_FAILURE, though
// the same 6 on message 367 has a code of its own in the next test.
TEST_F(Trade, InvitationsAndTheirRefusals) {
  struct Case {
    const char* answer;
    int result;
    intptr_t code;
  } cases[] = {{"reply", 451, DB_ALREADY_IN_CLUB}, {"reply", 450, DB_STILL_IN_WAITING_PERIOD},
               {"reply", 370, DB_SUCCESS},         {"reply", 413, 59},
               {"notice", 6, DB_FAILURE}};
  for (const Case& c : cases) {
    Refuse(369, c.answer, c.result);
    DbStatusWord status{0};
    DbClubInvite(1, "Vexa", &status);
    EXPECT_EQ(Wait(status), c.code) << c.result;
  }
  // Unscripted, the server itself refuses a member of a club.
  ASSERT_EQ(server_.Exec("DELETE FROM state_refusals"), "");
  DbStatusWord member{0};
  DbClubInviteById(1, 5002, &member);
  EXPECT_EQ(Wait(member), DB_ALREADY_IN_CLUB);
}

// The meaning of a notice number depends on the request it answers: 10 is DB_TOO_MANY_PLAYERS for
// 409 but DB_CLUB_NAME_ALREADY_EXISTS for 365. A shared table of codes for all club messages would
// break this.
TEST_F(Trade, ClubFailureNoticesMapTheirCodes) {
  struct Case {
    int msg;
    int result;
    intptr_t code;
  } cases[] = {{375, 1, DB_INVALID_CLUB}, {375, 3, DB_INVALID_PERSONA}, {409, 9, DB_LEVEL_TOO_LOW},
               {409, 10, DB_TOO_MANY_PLAYERS}, {367, 6, DB_INELIGIBLE_PERSONA}, {400, 2, DB_NOT_CLUB_MEMBER},
               {412, 4, 63}, {365, 10, DB_CLUB_NAME_ALREADY_EXISTS}};
  for (const Case& c : cases) {
    Refuse(c.msg, "notice", c.result);
    DbStatusWord status{0};
    uint8_t record[kDbClubRecordSize] = {0};
    // Each message id needs the call that sends it. A new row in the table without a branch here
    // would send nothing and leave the status word at 0.
    switch (c.msg) {
      case 375: DbPromoteClubMember(1, 5003, &status); break;
      case 409: DbDemoteClubMember(1, 5003, &status); break;
      case 367: DbClubHandOver(1, 5003, &status); break;
      case 400: DbGetClubMembership(kPersona, &status); break;
      case 412: DbSendClubMessage(1, "Meet", "Tonight at the docks", &status); break;
      // The name starts at offset 2 of the record; the zeroed bytes after it terminate it.
      case 365: std::memcpy(record + 2, "Night Owls", 10); DbCreateClub(record, &status); break;
    }
    EXPECT_EQ(Wait(status), c.code) << c.msg << " with " << c.result;
  }
}

TEST_F(Trade, AClubMessageTooLargeForAFrameIsRefused) {
  // The body alone is as long as the largest frame, so with the title and the other fields it
  // cannot fit. The request must fail without a 412 reaching the server.
  const std::string body(kMaxFrameLength, 'x');
  DbStatusWord status{0};
  DbSendClubMessage(1, "Long", body.c_str(), &status);
  EXPECT_EQ(Wait(status), DB_FAILURE);
  EXPECT_EQ(Logged(412), 0);
  // Only the captain and officers write to the whole club.
  ASSERT_EQ(server_.Exec("INSERT INTO club_members(club_id, persona_id, rank) VALUES (1, 120, 2)"), "");
  DbStatusWord fits{0};
  DbSendClubMessage(1, "Short", "See you there", &fits);
  EXPECT_EQ(Wait(fits), DB_SUCCESS);
}

TEST_F(Trade, AnsweringTheLastInvitationClearsTheClubNotice) {
  ASSERT_EQ(server_.Exec("INSERT INTO club_invites VALUES (1, 120), (2, 120)"), "");
  // Raised by hand, so that the 1 read after the first answer shows that answering one of two
  // invitations leaves the notice standing.
  DbSetClubNotice();
  DbStatusWord first{0};
  DbAnswerClubInvite(1, 0, &first);
  EXPECT_EQ(Wait(first), DB_SUCCESS);
  EXPECT_EQ(DbTakeClubNotice(0), 1) << "one invitation still waits";
  DbStatusWord last{0};
  // The 1 accepts: persona 120 must then be a member of club 2, which the last check counts.
  DbAnswerClubInvite(2, 1, &last);
  EXPECT_EQ(Wait(last), DB_SUCCESS);
  EXPECT_EQ(DbTakeClubNotice(0), 0);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM club_members WHERE club_id = 2 AND persona_id = 120"), 1);
}

// Sixty invitations with club_packet set to 7 do not divide evenly (8 times 7 is 56, leaving 4),
// so the list must be joined from several packets, including a short last one.
TEST_F(Trade, TheInvitationListComesInPackets) {
  ASSERT_EQ(server_.Exec("INSERT INTO state_settings VALUES ('club_packet', 7)"), "");
  std::string sql = "INSERT INTO clubs(club_id, name) VALUES ";
  std::string inv = "INSERT INTO club_invites VALUES ";
  for (int i = 0; i < 60; ++i) {
    sql += (i ? ", " : "") + std::string("(") + std::to_string(100 + i) + ", 'Club " + std::to_string(i) + "')";
    inv += (i ? ", " : "") + std::string("(") + std::to_string(100 + i) + ", 120)";
  }
  ASSERT_EQ(server_.Exec(sql), "");
  ASSERT_EQ(server_.Exec(inv), "");
  DbStatusWord status{0};
  DbGetClubList(&status);
  const intptr_t result = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  const auto* list = reinterpret_cast<const DbListResult*>(result);
  EXPECT_EQ(list->count, 60u);
  EXPECT_GE(list->capacity, 60u);
  // The entries are untyped and are walked by kDbClubListEntrySize. Clubs were numbered from 100,
  // so index 59 is club 159, with its name 4 bytes into the entry.
  const auto* last = static_cast<const uint8_t*>(list->entries) + 59 * kDbClubListEntrySize;
  EXPECT_EQ(commlib::LoadLE32(last), 159u);
  EXPECT_STREQ(reinterpret_cast<const char*>(last + 4), "Club 59");
  DbFreeClubList(result);
}

// ---- the car trade ----

TEST_F(Trade, AnAdOfPriceZeroIsRefusedAndALongTextCut) {
  DbStatusWord zero{0};
  DbPlaceClassifiedAd(kPersona, 70001, 0, 0, 0, "Free car", &zero);
  // Read without waiting: a price of 0 is refused before the call returns, and no 114 is sent.
  EXPECT_EQ(zero.load(), DB_FAILURE);
  EXPECT_EQ(Logged(114), 0);
  // The scripted failure lets the message be logged and inspected; its result 125 reaches the
  // caller as DB_ASSET_NOT_OWNED.
  Refuse(114, "fail", 125);
  const std::string text(300, 'a');
  DbStatusWord status{0};
  DbPlaceClassifiedAd(kPersona, 70001, 15000, 2, 9, text.c_str(), &status);
  EXPECT_EQ(Wait(status), DB_ASSET_NOT_OWNED);
  const auto sent = LastLogged(114);
  // The text begins at offset 36 and is cut from 300 characters to kDbAdTextMax. Reading it back
  // as a C string also checks that a terminator follows.
  ASSERT_EQ(sent.size(), 38u + kDbAdTextMax);
  EXPECT_EQ(commlib::LoadLE32(sent.data() + 6), 70001u);
  EXPECT_EQ(commlib::LoadLE32(sent.data() + 18), 15000u);
  EXPECT_EQ(sent[22], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.data() + 36)), std::string(kDbAdTextMax, 'a'));
}

TEST_F(Trade, TheAdvertisedCarAndItsSkinReachTheLocalDatabase) {
  // The server lets only the owner change a car, and this one starts as persona 5001's.
  TakeDemoCar();
  DbStatusWord ad{0};
  DbPlaceClassifiedAd(kPersona, 70001, 15000, 0, 0, "Stinger GT, one owner", &ad);
  EXPECT_EQ(Wait(ad), DB_SUCCESS);
  DbStatusWord skin{0};
  DbSetVehicleSkin(70001, 2, 0, &skin);
  EXPECT_EQ(Wait(skin), DB_SUCCESS);
  DbStatusWord again{0};
  DbPlaceClassifiedAd(kPersona, 70001, 15000, 0, 0, "", &again);
  EXPECT_EQ(Wait(again), DB_ASSET_NOT_OWNED) << "the server has it with the classifieds now";
  // Read by Debian's own sqlite3 program: the whole tree of the car, and the skin.
  const std::string db = install_.WorkingCopy();
  // Collects part 70001 and everything below it through ParentPartID. The first column says the
  // car has more than one part, the second that every one of them now belongs to owner 13. A
  // transfer that moved just the root would give 0 there.
  EXPECT_EQ(Sql(db,
                "WITH RECURSIVE t(id) AS (SELECT 70001 UNION SELECT p.PartID FROM Part p JOIN t ON p.ParentPartID = t.id)"
                " SELECT COUNT(*) > 1, SUM(OwnerID = 13) = COUNT(*) FROM Part WHERE PartID IN t;"),
            "1|1\n");
  EXPECT_EQ(Sql(db, "SELECT SkinID FROM Vehicle WHERE VehicleID = 70001;"), "2\n");
  // COALESCE makes a NULL parent and a parent of 0 read alike; either way the car is the root of
  // its tree.
  EXPECT_EQ(Sql(db, "SELECT COALESCE(ParentPartID, 0) FROM Part WHERE PartID = 70001;"), "0\n");
}

// Covers a transfer to the present owner, which succeeds, and one to a persona that does not
// exist, which is refused. The closing query covers both: no part in the local database may belong
// to anyone but 5001.
TEST_F(Trade, ATransferToTheCurrentOwnerChangesNothing) {
  DbStatusWord status{0};
  DbPostTransferPart(70001, 5001, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  DbStatusWord unknown{0};
  DbPostTransferPart(70001, 4242, &unknown);
  EXPECT_EQ(Wait(unknown), DB_INVALID_PERSONA);
  EXPECT_EQ(Sql(install_.WorkingCopy(), "SELECT COUNT(*) FROM Part WHERE OwnerID <> 5001;"), "0\n");
}

TEST_F(Trade, BidsAndTheirRefusals) {
  ASSERT_EQ(server_.Exec("INSERT INTO ads(ad_id, car_id, seller, price, expired) VALUES (40, 0, 5002, 100, 1)"), "");
  struct Case {
    uint32_t ad;
    intptr_t code;
  } cases[] = {{1, DB_SUCCESS}, {40, DB_AD_EXPIRED}, {999, DB_INVALID_AD}};
  for (const Case& c : cases) {
    DbStatusWord status{0};
    DbPlaceBid(kPersona, c.ad, 19000, &status);
    EXPECT_EQ(Wait(status), c.code) << c.ad;
  }
  DbStatusWord local{0};
  DbOpenLocalMode(&local);
  ASSERT_EQ(Wait(local), DB_SUCCESS);
  // Taken after the switch to local mode, so that its allocations do not count. The refused bid
  // must give back whatever it allocated.
  const int32_t before = DbMemOutstanding();
  DbStatusWord offline{0};
  DbPlaceBid(kPersona, 1, 19000, &offline);
  EXPECT_EQ(Wait(offline), DB_FAILURE);
  EXPECT_EQ(DbMemOutstanding(), before);
}

TEST_F(Trade, CutRepliesAndAKilledServerEndEveryWaitWithThree) {
  ASSERT_EQ(server_.Exec("INSERT INTO reply_cuts VALUES (382, 100), (406, 100), (318, 300)"), "");
  DbStatusWord info{0}, item{0}, track{0};
  intptr_t record = 0;
  // All three requests are posted before the first wait, so several are outstanding when the
  // shortened replies arrive, and each must end with its own failure.
  DbGetClubInfo(1, &info);
  DbGetAuctionItem(1, &item);
  DbTrackRequest(1, &record, &track);
  EXPECT_EQ(Wait(info), DB_FAILURE);
  EXPECT_EQ(Wait(item), DB_FAILURE);
  EXPECT_EQ(Wait(track), DB_FAILURE);
  ASSERT_EQ(server_.Exec("DELETE FROM reply_cuts"), "");
  // After the cut replies a complete one must still be understood, so the failures do not spoil
  // later requests.
  DbStatusWord good{0};
  DbGetAuctionItem(2, &good);
  const intptr_t got = Wait(good);
  ASSERT_FALSE(DbIsStatusCode(got)) << got;
  EXPECT_EQ(commlib::LoadLE32(reinterpret_cast<const DbAuctionItem*>(got)->reply + 10), 6400u);
  DbFreeAuctionItem(got);

  const uint32_t trade = Open();
  // Scripts silence for the five requests that follow, so that they are still unanswered when the
  // server is killed.
  for (int id : {348, 382, 406, 391, 115}) {
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO state_refusals VALUES (" + std::to_string(id) + ", 'silence', 0)"), "");
  }
  DbStatusWord finish{0}, club{0}, auction{0}, list{0}, bid{0};
  DbTradeFinish(trade, &finish);
  DbGetClubInfo(1, &club);
  DbGetAuctionItem(1, &auction);
  DbGetClubList(&list);
  DbPlaceBid(kPersona, 1, 5, &bid);
  // The bid is sent last, so the kill waits until the server has logged it. Killing earlier could
  // catch requests that had not yet been received.
  for (int waited = 0; waited < kWaitMs && Logged(115) == 0; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  server_.Kill();
  // Losing the server must end every wait with a failure. The status log in TearDown also checks
  // that no word was answered twice.
  for (DbStatusWord* w : {&finish, &club, &auction, &list, &bid}) EXPECT_EQ(Wait(*w), DB_FAILURE);
}

// Creating a club pays the fee of the tunables (word 0) from the bank and makes the creator its
// captain; a persona in a club, or one short of the fee, is refused and pays nothing.
TEST_F(Trade, CreatingAClubPaysTheFeeOnceAndOnlyOutsideAClub) {
  ASSERT_EQ(server_.Exec("DELETE FROM club_members WHERE persona_id = 120; INSERT OR REPLACE INTO tunables VALUES (0, 5000);"
                         " INSERT OR REPLACE INTO persona_records(persona_id, name, bank) VALUES (120, 'Sprocket', 7000)"),
            "");
  // Gives the refusal code, or DB_SUCCESS after freeing the block that a successful creation
  // returns. The name is copied without its terminator, so it must be shorter than the space after
  // offset 2.
  auto create = [&](const std::string& name) -> intptr_t {
    uint8_t record[kDbClubRecordSize] = {0};
    std::memcpy(record + 2, name.data(), name.size());
    DbStatusWord status{0};
    DbCreateClub(record, &status);
    const intptr_t result = Wait(status);
    if (DbIsStatusCode(result)) return result;
    DbFreeCreateClubResult(result);
    return DB_SUCCESS;
  };
  auto bank = [&] { return server_.Count("SELECT bank FROM persona_records WHERE persona_id = 120"); };
  EXPECT_EQ(create("Night Racers"), DB_SUCCESS);
  // The bank held 7000 and the fee is 5000.
  EXPECT_EQ(bank(), 2000);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM club_members m JOIN clubs c ON c.club_id = m.club_id"
                          " WHERE c.name = 'Night Racers' AND m.persona_id = 120 AND m.rank = 1"),
            1);
  EXPECT_EQ(create("Second Club"), DB_FAILURE) << "already in a club";
  // Removes the membership so that the next refusal can come only from the bank balance.
  ASSERT_EQ(server_.Exec("DELETE FROM club_members WHERE persona_id = 120"), "");
  EXPECT_EQ(create("Third Club"), DB_FAILURE) << "2000 is short of the fee";
  // Still 2000 after two refusals, so neither took a fee; the query after it shows that neither
  // left a club behind.
  EXPECT_EQ(bank(), 2000);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM clubs WHERE name IN ('Second Club', 'Third Club')"), 0);
}

// The persona record says whether the persona accepts club invitations (byte 169): yes until it
// blocks them, and again once it unblocks them.
TEST_F(Trade, ThePersonaRecordSaysWhetherItAcceptsClubInvitations) {
  // The row names no setting for invitations, so the first check reads the default.
  ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO persona_records(persona_id, name) VALUES (120, 'Sprocket')"), "");
  // Returns -1 when the record cannot be read, which matches neither expected value.
  auto accepts = [&] {
    DbStatusWord status{0};
    DbGetPersona(kPersona, &status);
    const intptr_t result = Wait(status);
    EXPECT_FALSE(DbIsStatusCode(result)) << result;
    if (DbIsStatusCode(result)) return -1;
    const int flag = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const DbPersonaResult*>(result)->record)[169];
    DbFreePersona(result);
    return flag;
  };
  EXPECT_EQ(accepts(), 1);
  // Blocks first and then unblocks: the other order would begin by repeating the default and prove
  // nothing. Each change is waited for before the record is read again.
  for (int block : {1, 0}) {
    DbStatusWord status{0};
    DbSetClubInvitesBlocked(block, &status);
    ASSERT_EQ(Wait(status), DB_SUCCESS);
    EXPECT_EQ(accepts(), block ? 0 : 1) << block;
  }
}

}  // namespace
