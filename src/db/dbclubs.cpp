/*
 * Sends the club requests to the server and translates its replies into status codes or result
 * blocks. An entry function with a null status word does nothing; otherwise it posts an event
 * whose handler builds the message, and Send leaves the request pending until a reply with its
 * sequence number comes. Reply handlers take that request once, then choose the answer by message
 * id, flag or refusal code. Lists and club details travel as the request's context, so the handler
 * that ends the request must publish or free them. An answered invitation also fetches the club
 * list again to set the club notice.
 */
#include "db/dbclubs.h"

#include <array>
#include <cstring>
#include <new>
#include <string>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbcode.h"
#include "db/dbserver.h"
#include "shell/amf.h"

AMF_MODULE();

namespace {

constexpr uint16_t kAck = 101, kFailureNotice = 102;
constexpr uint32_t kShortSize = 10;
constexpr uint32_t kInviteSize = 23;
// 107 bytes stand before the body and one zero after it: a body of 5 characters makes 113 bytes,
// with its characters at 107 to 111 and the zero at 112.
constexpr uint32_t kMessageHeadSize = 108;  // the club message without its body's characters
constexpr uint32_t kClubReplySize = 524;    // 383 up to its value
constexpr uint32_t kMembershipSize = 18;
// The 16-bit count takes bytes 6 and 7; the first member starts at byte 9, not right after the
// count.
constexpr uint32_t kMemberCountAt = 6, kMembersAt = 9;

using ClubRecord = std::array<uint8_t, kDbClubRecordSize>;
using DescRecord = std::array<uint8_t, kDbClubDescRecordSize>;
using QueryRecord = std::array<uint8_t, kDbClubQuerySize>;

// An invitation names its invitee one way or the other: by name with inviteeId 0, or by id with an
// empty name.
struct InviteArgs {
  uint32_t inviteeId;
  uint32_t clubId;
  char name[kDbClubInviteeNameSize];
};

// Owns a std::string, so it must be destroyed through a MessageArgs pointer; freeing its bytes
// alone would leak the body.
struct MessageArgs {
  uint32_t clubId;
  char subject[kDbClubSubjectSize];
  std::string body;
};

// Each handler must read the word from the place its entry function posted it to: creating a club
// uses word 3, leaving one uses word 4.
DbStatusWord* Word3(const DbEvent* e) { return DbEventStatus(e, kDbStatusWord3); }
DbStatusWord* Word4(const DbEvent* e) { return DbEventStatus(e, kDbStatusWord4); }

int Answer(DbStatusWord* status, int code) {
  DbSetStatus(status, code);
  return code;
}

// A text into a fixed field: at most size - 1 characters, the rest zero.
void CopyText(char* dest, size_t size, const char* src) {
  std::memset(dest, 0, size);
  if (src) std::memcpy(dest, src, strnlen(src, size - 1));
}

// The code of a failure notice: its second word. A notice too short to carry it has none.
uint32_t Code(const KMessage* msg, const uint8_t* payload) {
  return msg->Len() >= 12 ? commlib::LoadLE32(payload + 8) : 0;
}

// A club message of `size` bytes with its id, filled by `fill`, sent pending with the status word.
template <typename Fill>
int Send(uint16_t id, uint32_t size, DbStatusWord* status, void* context, Fill fill) {
  // Both failures are answered here, so callers do not answer again; they just take back the
  // context, which stays theirs unless the send succeeded.
  KMessage* msg;
  uint8_t* payload;
  if (!DbAllocMsg(&msg, &payload, size)) return Answer(status, DB_FAILURE);
  std::memset(payload, 0, size);
  commlib::StoreLE16(payload, id);
  fill(payload);
  if (DbSendMsg(msg, nullptr, status, 1, context) != DB_SUCCESS) return Answer(status, DB_FAILURE);
  return DB_SUCCESS;
}

// For requests without a context. Those with a single value pass 0 as the second.
int SendShort(uint16_t id, uint32_t first, uint32_t second, DbStatusWord* status) {
  return Send(id, kShortSize, status, nullptr, [&](uint8_t* p) {
    commlib::StoreLE32(p + 2, first);
    commlib::StoreLE32(p + 6, second);
  });
}

// The event carries a copy in its argument, which the request handler casts back to the same
// Record type and deletes. The type posted under an id and the type its handler expects must
// therefore agree; the compiler cannot check it.
template <typename Record>
void PostRecord(int id, const Record& record, DbStatusWord* status, DbStatusAt at) {
  if (status) DbPostCopy(id, record, status, at);
}

void PostPair(int id, uint32_t first, uint32_t second, DbStatusWord* status) {
  if (!status) return;
  // The second value goes in word 5, because word 4 is taken by the status word; the handlers read
  // it back from there.
  DbEvent ev{id, static_cast<intptr_t>(first), 0, reinterpret_cast<intptr_t>(status), static_cast<intptr_t>(second)};
  DbPostWithStatus(ev, status, kDbStatusWord4);
}

void PostOne(int id, uint32_t value, DbStatusWord* status, DbStatusAt at) {
  if (status) DbPostRequest(id, static_cast<intptr_t>(value), status, at);
}

// The request a reply answers; null (nothing to answer) when none waits or it kept no word.
DbStatusWord* Take(KMessage* msg, DbPending* rec) {
  // A request that is found can still have a null word, so a caller whose request carries a
  // context must look at rec->context even when this returns null.
  if (!DbTakePending(msg->Seq(), rec)) return nullptr;
  return static_cast<DbStatusWord*>(rec->first);
}

// An acknowledgement: a 101, or the wrapped answer that carries 101.
bool Acknowledged(int msgId, int request, int flag) { return flag && (msgId == kAck || msgId == request); }

// The server's refusals by rank, in the failure notice of any club request a rank limits: only
// the captain (11), the captain or an officer (12), only an officer (13). 0 for any other code.
int RankRefusal(const KMessage* msg, int msgId, const uint8_t* payload) {
  // Zero means no rank refusal, which lets callers test and answer in one if. Refusals under other
  // message ids are left to each handler's own choice.
  if (msgId != kFailureNotice) return 0;
  switch (Code(msg, payload)) {
    case 11: return 58;
    case 12: return 64;
    case 13: return 65;
    default: return 0;
  }
}

// One kind of list serves both the club query and the club list; its entry size has to match the
// one in kClubListLayout.
DbListResult* NewClubList() { return DbNewListResult(0, kDbClubListEntrySize); }
uint32_t ClubListFirstRoom(uint32_t count, bool) {
  return count > kDbClubListFirstCapacity ? count : kDbClubListFirstCapacity;
}
const DbListPacketLayout kClubListLayout{2, 4, kDbListPacketHeader, kDbClubListEntrySize, ClubListFirstRoom};

// Called by the event handler and, directly, by DbOnAnswerClubInviteReply. The list rides as
// context for the reply to fill; when the send fails it is freed here, the word already answered
// by Send.
int SendClubList(DbStatusWord* status) {
  DbListResult* list = NewClubList();
  if (!list) return Answer(status, DB_FAILURE);
  const int r = Send(391, kShortSize, status, list, [](uint8_t*) {});
  if (r != DB_SUCCESS) DbFreeListResult(reinterpret_cast<intptr_t>(list));
  return r;
}

}  // namespace

// ---- entry functions ----

void DbCreateClub(const uint8_t record[kDbClubRecordSize], DbStatusWord* status) {
  if (!status) return;
  // A null record is sent as zeros. The copy is needed because the caller's bytes may be gone by
  // the time the handler runs.
  ClubRecord copy{};
  if (record) std::memcpy(copy.data(), record, copy.size());
  PostRecord(365, copy, status, kDbStatusWord3);
}

void DbClubHandOver(uint32_t clubId, uint32_t successorId, DbStatusWord* status) {
  PostPair(367, clubId, successorId, status);
}

void DbClubInvite(uint32_t clubId, const char* inviteeName, DbStatusWord* status) {
  InviteArgs args{0, clubId, {}};
  CopyText(args.name, sizeof args.name, inviteeName);
  PostRecord(369, args, status, kDbStatusWord4);
}

void DbClubInviteById(uint32_t clubId, uint32_t inviteeId, DbStatusWord* status) {
  PostRecord(369, InviteArgs{inviteeId, clubId, {}}, status, kDbStatusWord4);
}

void DbLeaveClub(uint32_t clubId, DbStatusWord* status) { PostOne(371, clubId, status, kDbStatusWord4); }

void DbSetClubDescription(const uint8_t record[kDbClubDescRecordSize], DbStatusWord* status) {
  if (!status) return;
  DescRecord copy{};
  if (record) std::memcpy(copy.data(), record, copy.size());
  PostRecord(373, copy, status, kDbStatusWord4);
}

void DbPromoteClubMember(uint32_t clubId, uint32_t personaId, DbStatusWord* status) {
  PostPair(375, clubId, personaId, status);
}
void DbEjectClubMember(uint32_t clubId, uint32_t personaId, DbStatusWord* status) {
  PostPair(377, clubId, personaId, status);
}
void DbDemoteClubMember(uint32_t clubId, uint32_t personaId, DbStatusWord* status) {
  PostPair(409, clubId, personaId, status);
}
void DbAnswerClubInvite(uint32_t clubId, int accept, DbStatusWord* status) {
  // Any nonzero accept becomes 1, so the message carries just 0 or 1.
  PostPair(379, clubId, accept ? 1 : 0, status);
}

void DbQueryClubs(const uint8_t query[kDbClubQuerySize], DbStatusWord* status) {
  if (!status) return;
  QueryRecord copy{};
  if (query) std::memcpy(copy.data(), query, copy.size());
  PostRecord(380, copy, status, kDbStatusWord3);
}

void DbGetClubInfo(uint32_t clubId, DbStatusWord* status) { PostOne(382, clubId, status, kDbStatusWord3); }
void DbGetClubList(DbStatusWord* status) { PostOne(391, 0, status, kDbStatusWord3); }
void DbGetClubMembership(uint32_t personaId, DbStatusWord* status) {
  PostOne(400, personaId, status, kDbStatusWord3);
}
void DbResignFromClub(uint32_t clubId, DbStatusWord* status) { PostOne(404, clubId, status, kDbStatusWord3); }
void DbSetClubInvitesBlocked(int block, DbStatusWord* status) {
  PostOne(411, block ? 1 : 0, status, kDbStatusWord4);
}

void DbSendClubMessage(uint32_t clubId, const char* subject, const char* body, DbStatusWord* status) {
  if (!status) return;
  // DbOnSendClubMessage deletes this record; until the post succeeds it belongs to this function.
  auto* args = new (std::nothrow) MessageArgs{clubId, {}, {}};
  if (!args) {
    DbSetStatus(status, DB_FAILURE);
    return;
  }
  CopyText(args->subject, sizeof args->subject, subject);
  if (body) args->body = body;
  // The record stands in word 5 and, as the block the event owns, in its argument as well.
  const auto record = reinterpret_cast<intptr_t>(args);
  DbEvent ev{412, record, 0, reinterpret_cast<intptr_t>(status), record};
  // The deleter restores the record's real type, which the event's integer argument has lost. A
  // failed post does not take the record, so it is deleted right after.
  if (DbPostWithStatus(ev, status, kDbStatusWord4,
                       [](intptr_t arg) { delete reinterpret_cast<MessageArgs*>(arg); }) != DB_SUCCESS)
    delete args;
}

void DbFreeCreateClubResult(intptr_t result) { DbMemFreeResult(result); }
void DbFreeClubInfo(intptr_t result) { DbMemFreeResult(result); }
void DbFreeClubMembership(intptr_t result) {
  if (DbIsStatusCode(result)) return;
  DbMemFree(reinterpret_cast<DbClubMembership*>(result)->own);
}
void DbFreeResignResult(intptr_t result) { DbMemFreeResult(result); }
void DbFreeClubList(intptr_t result) { DbFreeListResult(result); }

// ---- request handlers ----

int DbOnCreateClub(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  auto* record = reinterpret_cast<ClubRecord*>(event->arg);
  int r = DB_FAILURE;
  if (record) {
    r = Send(365, kDbClubRecordSize, status, nullptr, [&](uint8_t* p) {
      // The record has the message's own layout, so it is copied from offset 2 on, which keeps the
      // id that Send wrote. The two zeros set next end the name and the record even when the
      // caller filled them completely.
      std::memcpy(p + 2, record->data() + 2, kDbClubRecordSize - 2);
      p[2 + kDbClubNameSize - 1] = 0;
      p[kDbClubRecordSize - 1] = 0;
    });
  } else {
    // Just the missing record is answered here, as Send answers its own failures.
    Answer(status, DB_FAILURE);
  }
  delete record;
  return r;
}

int DbOnClubHandOver(DbEvent* event) {
  return SendShort(367, static_cast<uint32_t>(event->arg), static_cast<uint32_t>(event->word5), Word4(event));
}

int DbOnClubInvite(DbEvent* event) {
  DbStatusWord* status = Word4(event);
  auto* args = reinterpret_cast<InviteArgs*>(event->arg);
  if (!args) return Answer(status, DB_FAILURE);
  const int r = Send(369, kInviteSize, status, nullptr, [&](uint8_t* p) {
    commlib::StoreLE32(p + 2, args->inviteeId);
    commlib::StoreLE32(p + 6, args->clubId);
    std::memcpy(p + 10, args->name, kDbClubInviteeNameSize - 1);
  });
  delete args;
  return r;
}

int DbOnLeaveClub(DbEvent* event) { return SendShort(371, static_cast<uint32_t>(event->arg), 0, Word4(event)); }

int DbOnSetClubDescription(DbEvent* event) {
  DbStatusWord* status = Word4(event);
  auto* record = reinterpret_cast<DescRecord*>(event->arg);
  int r = DB_FAILURE;
  if (record) {
    r = Send(373, kDbClubDescRecordSize, status, nullptr, [&](uint8_t* p) {
      std::memcpy(p + 2, record->data() + 2, kDbClubDescRecordSize - 2);
      p[kDbClubDescRecordSize - 1] = 0;
    });
  } else {
    Answer(status, DB_FAILURE);
  }
  delete record;
  return r;
}

int DbOnPromoteClubMember(DbEvent* event) {
  return SendShort(375, static_cast<uint32_t>(event->arg), static_cast<uint32_t>(event->word5), Word4(event));
}
int DbOnEjectClubMember(DbEvent* event) {
  return SendShort(377, static_cast<uint32_t>(event->arg), static_cast<uint32_t>(event->word5), Word4(event));
}
int DbOnDemoteClubMember(DbEvent* event) {
  return SendShort(409, static_cast<uint32_t>(event->arg), static_cast<uint32_t>(event->word5), Word4(event));
}
int DbOnAnswerClubInvite(DbEvent* event) {
  return SendShort(379, static_cast<uint32_t>(event->arg), static_cast<uint32_t>(event->word5), Word4(event));
}

int DbOnQueryClubs(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  auto* query = reinterpret_cast<QueryRecord*>(event->arg);
  // Allocated before sending so that the reply has a list to fill. A missing query and a failed
  // allocation both leave it null and share one answer below.
  DbListResult* list = query ? NewClubList() : nullptr;
  int r = DB_FAILURE;
  if (list) {
    r = Send(380, kDbClubQuerySize, status, list,
             [&](uint8_t* p) { std::memcpy(p + 2, query->data() + 2, kDbClubQuerySize - 2); });
    if (r != DB_SUCCESS) DbFreeListResult(reinterpret_cast<intptr_t>(list));
  } else {
    Answer(status, DB_FAILURE);
  }
  delete query;
  return r;
}

int DbOnGetClubInfo(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  const auto clubId = static_cast<uint32_t>(event->arg);
  DbMemHandle* own = DbMemAlloc(sizeof(DbClubInfo));
  if (!own) return Answer(status, DB_FAILURE);
  auto* info = static_cast<DbClubInfo*>(own->data);
  std::memset(info, 0, sizeof *info);
  info->own = own;
  // Remembered here because the reply handler fills in the name, the description and the value but
  // not the id.
  info->clubId = clubId;
  // No club: nothing to ask the server.
  if (clubId == 0) {
    DbSetStatus(status, reinterpret_cast<intptr_t>(info));
    return DB_SUCCESS;
  }
  // The block waits with the request for the server's record.
  const int r = Send(382, kShortSize, status, info, [&](uint8_t* p) { commlib::StoreLE32(p + 2, clubId); });
  if (r != DB_SUCCESS) DbMemFree(own);
  return r;
}

int DbOnGetClubList(DbEvent* event) { return SendClubList(Word3(event)); }

int DbOnGetClubMembership(DbEvent* event) {
  return SendShort(400, static_cast<uint32_t>(event->arg), 0, Word3(event));
}
int DbOnResignFromClub(DbEvent* event) { return SendShort(404, static_cast<uint32_t>(event->arg), 0, Word3(event)); }
int DbOnSetClubInvitesBlocked(DbEvent* event) {
  return SendShort(411, static_cast<uint32_t>(event->arg), 0, Word4(event));
}

int DbOnSendClubMessage(DbEvent* event) {
  DbStatusWord* status = Word4(event);
  // The same pointer as event->arg, so it must be deleted once, not through both.
  auto* args = reinterpret_cast<MessageArgs*>(event->word5);
  if (!args) return Answer(status, DB_FAILURE);
  // Summed in 64 bits so that a huge body cannot wrap to a small size and pass the limit below.
  const uint64_t size = uint64_t{kMessageHeadSize} + args->body.size();
  int r = DB_FAILURE;
  // A body that would not fit the largest frame could never be sent whole.
  if (size + kFrameLengthBias > kMaxFrameLength) {
    Answer(status, DB_FAILURE);
  } else {
    r = Send(412, static_cast<uint32_t>(size), status, nullptr, [&](uint8_t* p) {
      commlib::StoreLE32(p + 2, args->clubId);
      // The subject lies between byte 6 and the body at 107. Nothing is written after the body:
      // the last byte of the zeroed payload ends it.
      std::memcpy(p + 6, args->subject, kDbClubSubjectSize - 1);
      std::memcpy(p + 107, args->body.data(), args->body.size());
    });
  }
  delete args;
  return r;
}

// ---- reply handlers ----

int DbOnCreateClubReply(KMessage* msg, int msgId, int, uint8_t* payload) {
  DbPending rec;
  DbStatusWord* status = Take(msg, &rec);
  if (!status) return DB_FAILURE;
  // The message id decides here, not the flag: 366 is success, 444 and 445 are refusals by id, and
  // 102 carries its reason in the code.
  switch (msgId) {
    case 366: {
      DbMemHandle* own = DbMemAlloc(sizeof(DbClubCreateResult));
      if (!own) return Answer(status, DB_FAILURE);
      auto* block = static_cast<DbClubCreateResult*>(own->data);
      *block = DbClubCreateResult{own, 0};
      // The block holds just its own handle and a zero; an address in the word, instead of a
      // status code, is what tells the caller of success.
      DbSetStatus(status, reinterpret_cast<intptr_t>(block));
      return DB_SUCCESS;
    }
    case 444: return Answer(status, DB_INVALID_CLUB_NAME);
    case 445: return Answer(status, DB_INVALID_CLUB_DESC);
    case kFailureNotice:
      switch (Code(msg, payload)) {
        case 5: return Answer(status, DB_INVALID_CLUB_NAME);
        case 6: return Answer(status, DB_INVALID_CLUB_DESC);
        case 10: return Answer(status, DB_CLUB_NAME_ALREADY_EXISTS);
        default: return Answer(status, DB_FAILURE);
      }
    default: return Answer(status, DB_FAILURE);
  }
}

int DbOnClubHandOverReply(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  DbPending rec;
  DbStatusWord* status = Take(msg, &rec);
  if (!status) return DB_FAILURE;
  if (flag) return Answer(status, DB_SUCCESS);
  if (const int rank = RankRefusal(msg, msgId, payload)) return Answer(status, rank);
  return Answer(status, Code(msg, payload) == 6 ? DB_INELIGIBLE_PERSONA : DB_FAILURE);
}

int DbOnClubInviteReply(KMessage* msg, int msgId, int, uint8_t* payload) {
  DbPending rec;
  DbStatusWord* status = Take(msg, &rec);
  if (!status) return DB_FAILURE;
  // Can answer just a 102; any other id gives 0 and reaches the switch, where a 102 with another
  // code ends as DB_FAILURE.
  if (const int rank = RankRefusal(msg, msgId, payload)) return Answer(status, rank);
  switch (msgId) {
    case 370: return Answer(status, DB_SUCCESS);
    case 413: return Answer(status, 59);
    case 414: return Answer(status, 62);
    case 430: return Answer(status, 61);
    case 441: return Answer(status, 60);
    case 450: return Answer(status, DB_STILL_IN_WAITING_PERIOD);
    case 451: return Answer(status, DB_ALREADY_IN_CLUB);
    case 456: return Answer(status, 69);
    default: return Answer(status, DB_FAILURE);
  }
}

int DbOnClubFlagReply(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  // Takes the pending request just when a rank refusal is to be answered. Otherwise it must stay
  // in place, because DbAnswerPendingFlag gets nothing but the message and the flag and has to
  // find the request itself.
  if (const int rank = flag ? 0 : RankRefusal(msg, msgId, payload)) {
    DbStatusWord* status = DbTakePendingStatus(msg);
    if (!status) return DB_FAILURE;
    return Answer(status, rank);
  }
  return DbAnswerPendingFlag(msg, flag);
}

int DbOnSetClubDescriptionReply(KMessage* msg, int msgId, int, uint8_t* payload) {
  DbPending rec;
  DbStatusWord* status = Take(msg, &rec);
  if (!status) return DB_FAILURE;
  if (const int rank = RankRefusal(msg, msgId, payload)) return Answer(status, rank);
  if (msgId == 374) return Answer(status, DB_SUCCESS);
  return Answer(status, msgId == 445 ? DB_INVALID_CLUB_DESC : DB_FAILURE);
}

int DbOnPromoteClubMemberReply(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  DbPending rec;
  DbStatusWord* status = Take(msg, &rec);
  if (!status) return DB_FAILURE;
  if (msgId == 376 || Acknowledged(msgId, 375, flag)) return Answer(status, DB_SUCCESS);
  if (msgId == 454) return Answer(status, 66);
  if (msgId != kFailureNotice) return Answer(status, DB_FAILURE);
  // This request has its own table instead of RankRefusal: both 2 and 11 give 58.
  switch (Code(msg, payload)) {
    case 1: return Answer(status, DB_INVALID_CLUB);
    case 2:
    case 11: return Answer(status, 58);
    case 3: return Answer(status, DB_INVALID_PERSONA);
    case 5: return Answer(status, DB_NOT_CLUB_MEMBER);
    case 6: return Answer(status, DB_INELIGIBLE_PERSONA);
    default: return Answer(status, DB_FAILURE);
  }
}

int DbOnDemoteClubMemberReply(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  DbPending rec;
  DbStatusWord* status = Take(msg, &rec);
  if (!status) return DB_FAILURE;
  if (flag) return Answer(status, DB_SUCCESS);
  // The rank codes 11 to 13 are dealt with before the switch, which then reads 6, 9 and 10 as
  // reasons of this request alone.
  if (const int rank = RankRefusal(msg, msgId, payload)) return Answer(status, rank);
  switch (Code(msg, payload)) {
    case 6: return Answer(status, DB_INELIGIBLE_PERSONA);
    case 9: return Answer(status, DB_LEVEL_TOO_LOW);
    case 10: return Answer(status, DB_TOO_MANY_PLAYERS);
    default: return Answer(status, DB_FAILURE);
  }
}

int DbOnAnswerClubInviteReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  DbStatusWord* status = Take(msg, &rec);
  if (!status) return DB_FAILURE;
  // A refusal ends here and leaves the club notice as it was.
  if (!flag) return Answer(status, Code(msg, payload) == 6 ? DB_ALREADY_IN_CLUB : DB_FAILURE);
  // The club indicator shows whether invitations still wait: ask again, on this thread, before
  // the answer is given, so that its caller finds the notice already right.
  DbStatusWord list{0};
  // The loop below waits for the word to leave this value, so it is set before the request goes
  // out.
  DbSetStatus(&list, DB_TASK_EXECUTING);
  // The list's reply is handled inside this loop, on this thread, and replaces the word's value. A
  // failed send has already put DB_FAILURE in the word and skips the wait.
  if (SendClubList(&list) == DB_SUCCESS)
    while (list.load() == DB_TASK_EXECUTING && DbPumpAndPoll(0)) {
    }
  const intptr_t result = list.load();
  // list is a local variable, so the pending request must not keep its address after this function
  // returns.
  if (result == DB_TASK_EXECUTING) {
    // The service stops; the list's request goes with it. Nobody is left to read the word.
    DbTimeOutRequest(&list, DbFreeClubList, true);
  } else if (DbIsStatusCode(result) || reinterpret_cast<const DbListResult*>(result)->count == 0) {
    // A failed request counts like an empty list: neither shows an invitation still waiting.
    DbTakeClubNotice(1);
  } else {
    DbSetClubNotice();
  }
  DbFreeClubList(result);
  return Answer(status, DB_SUCCESS);
}

int DbOnQueryClubsReply(KMessage* msg, int, int flag, uint8_t* payload) {
  if (!flag) {
    // Refusals do not go through the shared list reply, because code 2 must become
    // DB_INVALID_CLUB_NAME. Taking the request here makes this handler responsible for the list in
    // its context.
    DbPending rec;
    DbStatusWord* status = Take(msg, &rec);
    DbFreeClubList(reinterpret_cast<intptr_t>(rec.context));
    if (!status) return DB_FAILURE;
    return Answer(status, Code(msg, payload) == 2 ? DB_INVALID_CLUB_NAME : DB_FAILURE);
  }
  return DbListPacketReply(msg, flag, payload, kClubListLayout);
}

int DbOnGetClubInfoReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(rec.first);
  auto* info = static_cast<DbClubInfo*>(rec.context);
  // A record shorter than the fields read is refused, not read past.
  if (!status || !info || !flag || msg->Len() < kClubReplySize) {
    // The block came with the request, so a refusal, a short record and a missing word all have to
    // free it.
    if (info) DbMemFree(info->own);
    return Answer(status, DB_FAILURE);
  }
  // The zeros are set by hand because the server's fields may be full. The last read ends at 520 +
  // 4 = 524, the length checked above.
  std::memcpy(info->name, payload + 487, kDbClubNameSize - 1);
  info->name[kDbClubNameSize - 1] = 0;
  std::memcpy(info->description, payload + 6, kDbClubDescriptionSize - 1);
  info->description[kDbClubDescriptionSize - 1] = 0;
  info->value = commlib::LoadLE32(payload + 520);
  DbSetStatus(status, reinterpret_cast<intptr_t>(info));
  return DB_SUCCESS;
}

int DbOnGetClubListReply(KMessage* msg, int, int flag, uint8_t* payload) {
  return DbListPacketReply(msg, flag, payload, kClubListLayout);
}

int DbOnGetClubMembershipReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  DbStatusWord* status = Take(msg, &rec);
  if (!status) return DB_FAILURE;
  if (!flag) return Answer(status, Code(msg, payload) == 2 ? DB_NOT_CLUB_MEMBER : DB_FAILURE);
  DbMemHandle* own = msg->Len() >= kMembershipSize ? DbMemAlloc(sizeof(DbClubMembership)) : nullptr;
  if (!own) return Answer(status, DB_FAILURE);
  auto* block = static_cast<DbClubMembership*>(own->data);
  std::memcpy(block->reply, payload, kMembershipSize);
  block->own = own;
  DbSetStatus(status, reinterpret_cast<intptr_t>(block));
  return DB_SUCCESS;
}

int DbOnResignFromClubReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  DbStatusWord* status = Take(msg, &rec);
  if (!status) return DB_FAILURE;
  if (!flag) {
    // This handler does not look at the message id, so it passes 102 itself to have the code read
    // for any refusal.
    if (const int rank = RankRefusal(msg, kFailureNotice, payload)) return Answer(status, rank);
    return Answer(status, Code(msg, payload) == 2 ? DB_NOT_CLUB_MEMBER : DB_FAILURE);
  }
  const uint32_t len = msg->Len();
  // Makes sure the count at bytes 6 and 7 can be read, and keeps the subtraction below from
  // wrapping.
  if (len < kMembersAt) return Answer(status, DB_FAILURE);
  // At most 20 are kept, and never more than the message carries.
  uint32_t count = commlib::LoadLE16(payload + kMemberCountAt);
  const uint32_t carried = (len - kMembersAt) / sizeof(DbClubMember);
  // With a count of 30 and bytes for 25 members, the first cut gives 25 and the next 20.
  if (count > carried) count = carried;
  if (count > kDbClubMemberMax) count = kDbClubMemberMax;
  DbMemHandle* own = DbMemAlloc(sizeof(DbClubMemberList));
  if (!own) return Answer(status, DB_FAILURE);
  auto* list = static_cast<DbClubMemberList*>(own->data);
  std::memset(list, 0, sizeof *list);
  list->own = own;
  list->count = count;
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(&list->members[i], payload + kMembersAt + i * sizeof(DbClubMember), sizeof(DbClubMember));
    // The name comes straight from the message and may lack its zero.
    list->members[i].name[kDbClubMemberNameSize - 1] = 0;
  }
  DbSetStatus(status, reinterpret_cast<intptr_t>(list));
  return DB_SUCCESS;
}

int DbOnSetClubInvitesBlockedReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  DbStatusWord* status = Take(msg, &rec);
  if (!status) return DB_FAILURE;
  if (flag) return Answer(status, DB_SUCCESS);
  return Answer(status, Code(msg, payload) == 2 ? DB_NOT_CLUB_MEMBER : DB_FAILURE);
}

int DbOnSendClubMessageReply(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  DbPending rec;
  DbStatusWord* status = Take(msg, &rec);
  if (!status) return DB_FAILURE;
  // Success is a 101 or a 412 with the flag set. The ids 452 and 453 are refusals of their own,
  // and a 102 is read by its code.
  if (Acknowledged(msgId, 412, flag)) return Answer(status, DB_SUCCESS);
  if (msgId == 452) return Answer(status, 68);
  if (msgId == 453) return Answer(status, 67);
  if (msgId != kFailureNotice) return Answer(status, DB_FAILURE);
  switch (Code(msg, payload)) {
    case 1: return Answer(status, DB_INVALID_CLUB);
    case 2: return Answer(status, DB_NOT_CLUB_MEMBER);
    case 3: return Answer(status, 64);
    case 4: return Answer(status, 63);
    default: return Answer(status, DB_FAILURE);
  }
}

int DbOnClubNotice(KMessage*, int, int, uint8_t*) {
  // The notice answers no request, so no pending record is taken; its arrival is enough, and the
  // payload is not read.
  DbSetClubNotice();
  return DB_SUCCESS;
}
