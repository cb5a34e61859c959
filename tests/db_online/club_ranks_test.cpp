// The stand-in server's club rules by rank, through the database layer: what a member may not do
// comes back as the code the club screens show (58 only the captain, 64 the captain or an
// officer, 65 only an officer), and nothing changes in the store.
#include <string>

#include "db/dbclubs.h"
#include "db_online/standin.h"

namespace {

using namespace dbonline;

class ClubRanks : public Online {
 protected:
  // The logged-in persona joins the demo club (1) with the rank.
  void Join(int rank) {
    ASSERT_EQ(server_.Exec("DELETE FROM club_members WHERE persona_id = 120; INSERT INTO club_members(club_id, "
                           "persona_id, rank, name) VALUES (1, 120, " +
                           std::to_string(rank) + ", 'Tester')"),
              "");
  }
  int64_t Count(const std::string& where) { return server_.Count("SELECT COUNT(*) FROM " + where); }
};

TEST_F(ClubRanks, MembersAreRefusedWhatTheirRankMayNotDo) {
  uint8_t desc[kDbClubDescRecordSize] = {};
  desc[0] = 373 & 0xFF;
  desc[1] = 373 >> 8;
  desc[2] = 1;  // club 1
  std::memcpy(desc + 6, "Taken over", 10);
  struct Case {
    int rank;
    const char* what;
    intptr_t code;
  } cases[] = {
      {3, "description", 58}, {2, "description", 58}, {3, "promote", 58},  {2, "promote", 58},
      {2, "demote", 58},      {3, "handover", 58},    {3, "invite", 64},   {3, "message", 64},
      {3, "eject", 64},       {2, "eject officer", 64}, {0, "invite", 64},
  };
  ASSERT_EQ(server_.Exec("INSERT INTO persona_records(persona_id, name) VALUES (6001, 'Loner')"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " by rank " + std::to_string(c.rank));
    if (c.rank) {
      Join(c.rank);
    } else {
      ASSERT_EQ(server_.Exec("DELETE FROM club_members WHERE persona_id = 120"), "");
    }
    DbStatusWord w{0};
    const std::string what = c.what;
    if (what == "description") DbSetClubDescription(desc, &w);
    if (what == "promote") DbPromoteClubMember(1, 5003, &w);
    if (what == "demote") DbDemoteClubMember(1, 5002, &w);
    if (what == "handover") DbClubHandOver(1, 5003, &w);
    if (what == "invite") DbClubInvite(1, "Loner", &w);
    if (what == "message") DbSendClubMessage(1, "Hi", "All of you", &w);
    if (what == "eject") DbEjectClubMember(1, 5003, &w);
    if (what == "eject officer") DbEjectClubMember(1, 5002, &w);
    EXPECT_EQ(Wait(w), c.code);
  }
  EXPECT_EQ(Count("clubs WHERE description = 'Taken over'"), 0);
  EXPECT_EQ(Count("club_members WHERE club_id = 1 AND persona_id IN (5001, 5002, 5003, 5004)"), 4);
  EXPECT_EQ(Count("club_members WHERE persona_id = 5001 AND rank = 1"), 1);
  EXPECT_EQ(Count("club_mail"), 0);
  EXPECT_EQ(Count("club_invites WHERE persona_id = 6001"), 0);
}

TEST_F(ClubRanks, TheCaptainsAndOfficersRequestsGoThrough) {
  Join(2);
  DbStatusWord eject{0};
  DbEjectClubMember(1, 5003, &eject);  // an officer ejects a member
  EXPECT_EQ(Wait(eject), DB_SUCCESS);
  EXPECT_EQ(Count("club_members WHERE persona_id = 5003"), 0);

  DbStatusWord demote{0};
  ASSERT_EQ(server_.Exec("UPDATE club_members SET rank = 1 WHERE persona_id = 120; "
                         "UPDATE club_members SET rank = 3 WHERE persona_id = 5001"),
            "");
  DbDemoteClubMember(1, 5004, &demote);  // not an officer
  EXPECT_EQ(Wait(demote), 65);
  DbStatusWord officer{0};
  DbDemoteClubMember(1, 5002, &officer);
  EXPECT_EQ(Wait(officer), DB_SUCCESS);
  EXPECT_EQ(Count("club_members WHERE persona_id = 5002 AND rank = 3"), 1);

  // The successors a captain may choose: everyone but the captain, named.
  DbStatusWord list{0};
  DbResignFromClub(1, &list);
  const intptr_t r = Wait(list);
  ASSERT_FALSE(DbIsStatusCode(r)) << r;
  const auto* members = reinterpret_cast<const DbClubMemberList*>(r);
  ASSERT_EQ(members->count, 3u);
  for (uint32_t i = 0; i < members->count; ++i) {
    EXPECT_NE(uint32_t{members->members[i].personaId}, 120u);  // a copy: the entry is packed
    EXPECT_NE(members->members[i].name[0], '\0');
  }
  DbFreeResignResult(r);
}

TEST_F(ClubRanks, ACaptainAloneMayStillDisband) {
  ASSERT_EQ(server_.Exec("INSERT INTO clubs(club_id, name) VALUES (9, 'Solo'); INSERT INTO club_members(club_id, "
                         "persona_id, rank) VALUES (9, 120, 1)"),
            "");
  DbStatusWord list{0};
  DbResignFromClub(9, &list);
  const intptr_t r = Wait(list);
  ASSERT_FALSE(DbIsStatusCode(r)) << r;
  EXPECT_EQ(reinterpret_cast<const DbClubMemberList*>(r)->count, 0u);
  DbFreeResignResult(r);
}

}  // namespace
