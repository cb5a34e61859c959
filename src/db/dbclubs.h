// Clubs on the database server: creating one, its record and the persona's membership, inviting,
// promoting, demoting and ejecting members, leaving, handing the captaincy over, answering and
// listing invitations, the description, blocking invitations and writing to the whole club. Each
// entry function posts its request; the answer lands in the caller's status word as a code or a
// result block that the caller frees with the matching free function.
#pragma once
#include <cstdint>

#include "db/dbevent.h"
#include "db/dblists.h"
#include "db/dbmem.h"
#include "db/dbstatus.h"

struct KMessage;

constexpr uint32_t kDbClubNameSize = 33;          // up to 32 characters
constexpr uint32_t kDbClubDescriptionSize = 481;  // up to 480 characters
constexpr uint32_t kDbClubRecordSize = 516;       // 2 bytes for the id, the name, the description
constexpr uint32_t kDbClubDescRecordSize = 487;   // 2 bytes for the id, the club id, the description
constexpr uint32_t kDbClubQuerySize = 54;
constexpr uint32_t kDbClubInviteeNameSize = 13;   // up to 12 characters
constexpr uint32_t kDbClubSubjectSize = 101;      // up to 100 characters
constexpr uint32_t kDbClubListEntrySize = 37;
constexpr uint32_t kDbClubListFirstCapacity = 50;
constexpr uint32_t kDbClubMemberMax = 20;
constexpr uint32_t kDbClubMemberNameSize = 21;

struct DbClubInfo {
  DbMemHandle* own;
  uint32_t clubId;
  char name[kDbClubNameSize];
  char description[kDbClubDescriptionSize];
  uint32_t value;
};

// The first 18 bytes of the membership reply as they came: its id, then four 32-bit values, the
// third the member's rank (1 the captain, 2 an officer).
struct DbClubMembership {
  uint8_t reply[18];
  DbMemHandle* own;
};
constexpr uint32_t kDbClubRankAt = 2 + 4 + 4;

#pragma pack(push, 1)
struct DbClubMember {
  uint32_t personaId;
  char name[kDbClubMemberNameSize];
};
#pragma pack(pop)
static_assert(sizeof(DbClubMember) == 25, "club member entry size");

struct DbClubMemberList {
  DbMemHandle* own;
  uint32_t count;
  DbClubMember members[kDbClubMemberMax];
};

struct DbClubCreateResult {
  DbMemHandle* own;
  uint32_t zero;
};

// ---- entry functions (any thread): a null status word does nothing; else it goes 2 ----
void DbCreateClub(const uint8_t record[kDbClubRecordSize], DbStatusWord* status);
void DbClubHandOver(uint32_t clubId, uint32_t successorId, DbStatusWord* status);
void DbClubInvite(uint32_t clubId, const char* inviteeName, DbStatusWord* status);
void DbClubInviteById(uint32_t clubId, uint32_t inviteeId, DbStatusWord* status);
void DbLeaveClub(uint32_t clubId, DbStatusWord* status);
void DbSetClubDescription(const uint8_t record[kDbClubDescRecordSize], DbStatusWord* status);
void DbPromoteClubMember(uint32_t clubId, uint32_t personaId, DbStatusWord* status);
void DbEjectClubMember(uint32_t clubId, uint32_t personaId, DbStatusWord* status);
void DbDemoteClubMember(uint32_t clubId, uint32_t personaId, DbStatusWord* status);
void DbAnswerClubInvite(uint32_t clubId, int accept, DbStatusWord* status);
void DbQueryClubs(const uint8_t query[kDbClubQuerySize], DbStatusWord* status);
// Club 0 is answered without asking the server: a record of club 0, empty, value 0.
void DbGetClubInfo(uint32_t clubId, DbStatusWord* status);
void DbGetClubList(DbStatusWord* status);  // the invitations waiting: 37-byte entries
void DbGetClubMembership(uint32_t personaId, DbStatusWord* status);
void DbResignFromClub(uint32_t clubId, DbStatusWord* status);  // the members to choose a successor from
void DbSetClubInvitesBlocked(int block, DbStatusWord* status);
void DbSendClubMessage(uint32_t clubId, const char* subject, const char* body, DbStatusWord* status);

// A status code is ignored.
void DbFreeCreateClubResult(intptr_t result);
void DbFreeClubInfo(intptr_t result);
void DbFreeClubMembership(intptr_t result);
void DbFreeResignResult(intptr_t result);
void DbFreeClubList(intptr_t result);

// Message-table handlers.
int DbOnCreateClub(DbEvent* event);
int DbOnClubHandOver(DbEvent* event);
int DbOnClubInvite(DbEvent* event);
int DbOnLeaveClub(DbEvent* event);
int DbOnSetClubDescription(DbEvent* event);
int DbOnPromoteClubMember(DbEvent* event);
int DbOnEjectClubMember(DbEvent* event);
int DbOnDemoteClubMember(DbEvent* event);
int DbOnAnswerClubInvite(DbEvent* event);
int DbOnQueryClubs(DbEvent* event);
int DbOnGetClubInfo(DbEvent* event);
int DbOnGetClubList(DbEvent* event);
int DbOnGetClubMembership(DbEvent* event);
int DbOnResignFromClub(DbEvent* event);
int DbOnSetClubInvitesBlocked(DbEvent* event);
int DbOnSendClubMessage(DbEvent* event);
int DbOnCreateClubReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnClubHandOverReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnClubInviteReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnClubFlagReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 371, 377
int DbOnSetClubDescriptionReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnPromoteClubMemberReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnDemoteClubMemberReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnAnswerClubInviteReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnQueryClubsReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnGetClubInfoReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnGetClubListReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnGetClubMembershipReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnResignFromClubReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnSetClubInvitesBlockedReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnSendClubMessageReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnClubNotice(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 384
