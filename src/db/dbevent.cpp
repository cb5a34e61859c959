/*
 * Carries requests from other threads to the database thread and routes server messages back to
 * the code that asked. Posting copies an event into a list under one lock and wakes the database
 * thread, which takes events off singly and runs them with the lock released. Both directions look
 * up their handler in one table, where the first row with an id wins. A message without a usable
 * row, or a generic acknowledgement, finds its request through the pending record under its
 * sequence number, or else through the id in its second word. The queue must be created before
 * anything is posted, and handlers installed before the thread runs.
 */
#include "db/dbevent.h"

#include "commlib/bytes.h"
#include "commlib/klist.h"
#include "commlib/kmessage.h"
#include "db/dbasync.h"
#include "db/dbawards.h"
#include "db/dbclass.h"
#include "db/dbclubs.h"
#include "db/dbcode.h"
#include "db/dbfile.h"
#include "db/dblists.h"
#include "db/dbparts.h"
#include "db/dbpersona.h"
#include "db/dbplayerstate.h"
#include "db/dbrace.h"
#include "db/dbschedule.h"
#include "db/dbserver.h"
#include "db/dbtrade.h"
#include "db/dbvehicle.h"
#include "shell/amf.h"

#include <cstring>
#include <mutex>

AMF_MODULE();

namespace {

// A queued event and where its status word stands.
struct QueuedEvent {
  // The record is copied bytewise out of list nodes, so it has to stay trivially copyable: no
  // member with a constructor or destructor of its own.
  DbEvent event;
  // A DbStatusAt value held as an int and cast back on use. DbEvent itself does not say which word
  // is the status address, so the choice has to travel with it.
  int statusAt;
  DbArgFree freeArg;  // the argument block's free, for an event dropped unrun
};

// An argument may be a plain number instead of a block, in which case freeArg is null and nothing
// is freed. A zero argument is skipped as well.
void FreeArgument(const QueuedEvent& q) {
  if (q.freeArg && q.event.arg) q.freeArg(q.event.arg);
}

// Guards the gQueue pointer as well as the list behind it, so a post cannot meet a list that is
// being deleted. It is not recursive: code called while it is held must not post, count or drop
// events.
std::mutex gQueueLock;
// Null means there is no queue: posts then fail, the count is 0, and DbRunEvent reports nothing to
// do.
KList* gQueue = nullptr;

// Set while a request handler runs, for the stand-ins that answer for it.
thread_local DbStatusAt tCurrentStatusAt = kDbStatusNone;

// Compares handlers, not ids, so a row counts as generic whenever it holds one of these two
// functions. A new generic reply handler has to be added here to keep Redispatch from nesting.
bool IsGenericReply(const DbMessageRow* row) {
  return row->reply == DbOnAcknowledge || row->reply == DbOnRequestFailed;
}

// Runs the reply handler of `target` for a generic reply; never one generic reply inside
// another, which a crafted message could otherwise make recurse without end.
int Redispatch(int target, KMessage* msg, int msgId, int flag, uint8_t* payload) {
  // The target comes from a pending record or straight from the message, so it may be an id
  // without a row.
  const DbMessageRow* row = DbFindRow(target);
  if (!row || !row->reply || IsGenericReply(row)) return DB_FAILURE;
  // The handler gets the message itself, with the id and flag chosen by the caller, so it can tell
  // success from failure without knowing that a generic reply brought it.
  return row->reply(msg, msgId, flag, payload);
}

}  // namespace

// Lookup stops at the first row with an id, so order matters where an id stands twice: 134 is
// found with DbOnRequestFailed, and its later empty row is not reached. A request's own row needs
// the reply handler even when the answer has another id: 394 and 395 both name
// DbOnPaycheckListReply, because an acknowledgement of 394 is redispatched through row 394. The
// 137 row ends the search and has to stay last.
DbMessageRow DbMessageTable[] = {
    {2048, nullptr, nullptr},
    {2049, nullptr, nullptr},
    {2050, nullptr, nullptr},
    {2051, nullptr, DbOnConnectionLostMsg},
    {2052, nullptr, nullptr},
    {2053, nullptr, DbOnServerInfo},
    {706, DbOnClose, nullptr},
    {705, DbOnLoadPartTypes, nullptr},
    {702, DbOnSetMode, nullptr},
    {703, DbOnSetMode, nullptr},
    {704, DbOnSetMode, nullptr},
    {766, DbOnSync, nullptr},
    {393, nullptr, DbOnPaycheckNotice},
    {394, DbOnGetPaycheckList, DbOnPaycheckListReply},
    {395, nullptr, DbOnPaycheckListReply},
    {396, DbOnAckPaycheck, DbOnAckPaycheckReply},
    {397, nullptr, DbOnAckPaycheckReply},
    {408, DbOnGetIdPairTable, DbOnIdPairTable},
    {145, nullptr, nullptr},  // catalogue
    {123, nullptr, nullptr},  // catalogue
    {707, nullptr, nullptr},  // catalogue
    {708, DbOnLoadStockAssemblies, nullptr},
    {709, DbOnNotBuilt, DbOnNotBuiltReply},
    {176, nullptr, nullptr},  // catalogue
    {142, nullptr, nullptr},  // catalogue
    {277, nullptr, nullptr},  // catalogue
    {768, nullptr, nullptr},  // catalogue
    {769, nullptr, nullptr},  // catalogue
    {770, DbOnNotBuilt, DbOnNotBuiltReply},
    {720, nullptr, nullptr},  // catalogue
    {721, nullptr, nullptr},  // catalogue
    {723, nullptr, nullptr},  // catalogue
    {762, nullptr, nullptr},  // catalogue
    {365, DbOnCreateClub, DbOnCreateClubReply},
    {366, DbOnCreateClub, DbOnCreateClubReply},
    {367, DbOnClubHandOver, DbOnClubHandOverReply},
    {368, DbOnClubHandOver, DbOnClubHandOverReply},
    {369, DbOnClubInvite, DbOnClubInviteReply},
    {370, DbOnClubInvite, DbOnClubInviteReply},
    {375, DbOnPromoteClubMember, DbOnPromoteClubMemberReply},
    {376, DbOnPromoteClubMember, DbOnPromoteClubMemberReply},
    {409, DbOnDemoteClubMember, DbOnDemoteClubMemberReply},
    {410, DbOnDemoteClubMember, DbOnDemoteClubMemberReply},
    {377, DbOnEjectClubMember, DbOnClubFlagReply},
    {378, DbOnEjectClubMember, DbOnClubFlagReply},
    {371, DbOnLeaveClub, DbOnClubFlagReply},
    {372, DbOnLeaveClub, DbOnClubFlagReply},
    {380, DbOnQueryClubs, DbOnQueryClubsReply},
    {381, DbOnQueryClubs, DbOnQueryClubsReply},
    {382, DbOnGetClubInfo, DbOnGetClubInfoReply},
    {383, DbOnGetClubInfo, DbOnGetClubInfoReply},
    {373, DbOnSetClubDescription, DbOnSetClubDescriptionReply},
    {374, DbOnSetClubDescription, DbOnSetClubDescriptionReply},
    {391, DbOnGetClubList, DbOnGetClubListReply},
    {392, DbOnGetClubList, DbOnGetClubListReply},
    {384, nullptr, DbOnClubNotice},
    {400, DbOnGetClubMembership, DbOnGetClubMembershipReply},
    {401, DbOnGetClubMembership, DbOnGetClubMembershipReply},
    {379, DbOnAnswerClubInvite, DbOnAnswerClubInviteReply},
    {385, DbOnAnswerClubInvite, DbOnAnswerClubInviteReply},
    {404, DbOnResignFromClub, DbOnResignFromClubReply},
    {405, nullptr, DbOnResignFromClubReply},
    {411, DbOnSetClubInvitesBlocked, DbOnSetClubInvitesBlockedReply},
    {412, DbOnSendClubMessage, DbOnSendClubMessageReply},
    {148, nullptr, nullptr},  // catalogue
    {149, nullptr, nullptr},  // catalogue
    {324, DbOnGetLobbyList, DbOnLobbyListReply},
    {325, DbOnGetLobbyList, DbOnLobbyListReply},
    {322, DbOnGetSponsorCarList, DbOnSponsorCarListReply},
    {323, DbOnGetSponsorCarList, DbOnSponsorCarListReply},
    {714, nullptr, nullptr},  // catalogue
    {104, nullptr, DbOnRequestFailed},
    {136, nullptr, DbOnRequestFailed},
    {124, nullptr, DbOnRequestFailed},
    {130, nullptr, DbOnRequestFailed},
    {135, nullptr, DbOnRequestFailed},
    {133, nullptr, DbOnRequestFailed},
    {134, nullptr, DbOnRequestFailed},
    {131, nullptr, DbOnRequestFailed},
    {132, nullptr, DbOnRequestFailed},
    {771, DbOnNotBuilt, DbOnNotBuiltReply},
    {181, nullptr, nullptr},  // catalogue
    {182, nullptr, nullptr},  // catalogue
    {114, DbOnPlaceClassifiedAd, DbOnPlaceClassifiedAdReply},
    {115, DbOnPlaceBid, DbOnPlaceBidReply},
    {406, DbOnGetAuctionItem, DbOnGetAuctionItemReply},
    {407, DbOnGetAuctionItem, DbOnGetAuctionItemReply},
    {434, DbOnPlayerState434, nullptr},
    {435, DbOnPlayerState435, nullptr},
    {455, DbOnSendPlayerState, DbOnPlayerStateReply},
    {440, DbOnSendReport, nullptr},
    {363, DbOnGetUrlTable, DbOnUrlTableReply},
    {364, DbOnGetUrlTable, DbOnUrlTableReply},
    {389, DbOnGetTunables, DbOnTunablesReply},
    {390, nullptr, DbOnTunablesReply},
    {338, DbOnTradeRequest, DbOnTradeRequestReply},
    {339, DbOnTradeRequest, DbOnTradeRequestReply},
    {340, DbOnTradeAccept, DbOnPushedMessage},
    {341, DbOnTradeAccept, DbOnTradeAcceptReply},
    {342, DbOnTradeAccept, DbOnTradeAcceptReply},
    {358, DbOnTradeAccept, DbOnPushedMessage},
    {343, DbOnTradeLeave, DbOnTradeLeaveReply},
    {344, DbOnTradeLeave, DbOnTradeLeaveReply},
    {359, DbOnTradeLeave, DbOnPushedMessage},
    {345, DbOnTradeSetReady, DbOnTradeSetReadyReply},
    {346, DbOnTradeSetReady, DbOnTradeSetReadyReply},
    {347, nullptr, DbOnPushedMessage},
    {348, DbOnTradeFinish, DbOnTradeFinishReply},
    {349, DbOnTradeFinish, DbOnTradeFinishReply},
    {360, DbOnTradeFinish, DbOnPushedMessage},
    {350, DbOnTradeUpdate, DbOnTradeUpdateReply},
    {351, DbOnTradeUpdate, DbOnTradeUpdateReply},
    {352, nullptr, DbOnTradeContents},
    {731, DbOnRecordVehRace, nullptr},
    {210, DbOnGetVehRecords, DbOnVehRecordsReply},
    {211, nullptr, DbOnVehRecordsReply},
    {212, DbOnDeleteVehRecords, DbOnDeleteVehRecordsReply},
    {732, DbOnDeleteVehHistory, nullptr},
    {755, nullptr, nullptr},  // catalogue
    {756, nullptr, nullptr},  // catalogue
    {757, nullptr, nullptr},  // catalogue
    {758, nullptr, nullptr},  // catalogue
    {759, nullptr, nullptr},  // catalogue
    {760, nullptr, nullptr},  // catalogue
    {761, DbOnDealerSpeechData, nullptr},
    {740, nullptr, nullptr},  // catalogue
    {300, nullptr, nullptr},  // catalogue
    {300, nullptr, nullptr},
    {177, nullptr, nullptr},  // catalogue
    {178, nullptr, nullptr},  // catalogue
    {192, nullptr, nullptr},  // catalogue
    {180, DbOnNotBuilt, DbOnNotBuiltReply},
    {241, nullptr, nullptr},  // catalogue
    {743, nullptr, nullptr},  // catalogue
    {202, nullptr, nullptr},  // catalogue
    {215, nullptr, nullptr},  // catalogue
    {216, nullptr, nullptr},  // catalogue
    {163, DbOnSetCurrentVehicle, nullptr},
    {214, nullptr, nullptr},  // catalogue
    {718, DbOnTransferPart, nullptr},
    {719, DbOnFileTransfer, nullptr},
    {303, nullptr, nullptr},  // catalogue
    {172, DbOnGetPartList, DbOnPartListReply},
    {173, nullptr, DbOnPartListReply},
    {108, DbOnGetPersona, DbOnPersonaReply},
    {122, nullptr, DbOnPersonaReply},
    {264, nullptr, DbOnDriverModelReply},
    {265, nullptr, DbOnDriverModelReply},
    {320, DbOnPersonaDeleted, DbOnPersonaDeletedReply},
    {361, DbOnGetRaceHistory, DbOnRaceHistoryReply},
    {362, nullptr, DbOnRaceHistoryReply},
    {772, DbOnGetAuctionMakes, nullptr},
    {738, nullptr, nullptr},  // catalogue
    {763, DbOnGetStockVehicleAttributes, nullptr},
    {764, nullptr, nullptr},  // catalogue
    {711, DbOnGetPersonaOptions, DbOnGetPersonaOptionsReply},
    {712, DbOnSetPersonaOptions, DbOnSetPersonaOptionsReply},
    {326, DbOnSetPersonaOptions, DbOnSetPersonaOptionsReply},
    {730, nullptr, nullptr},  // catalogue
    {765, nullptr, nullptr},  // catalogue
    {263, nullptr, DbOnAcknowledge},
    {105, nullptr, DbOnLoginAccepted},
    {213, nullptr, DbOnLoginAccepted},
    {106, nullptr, DbOnLogoutReply},
    {240, nullptr, nullptr},  // catalogue
    {101, nullptr, DbOnAcknowledge},
    {102, nullptr, DbOnAcknowledge},
    {134, nullptr, nullptr},
    {131, nullptr, nullptr},
    {130, nullptr, nullptr},
    {135, nullptr, nullptr},
    {133, nullptr, nullptr},
    {446, nullptr, DbOnAcknowledge},
    {447, nullptr, DbOnAcknowledge},
    {141, nullptr, nullptr},  // catalogue
    {733, DbOnNotBuilt, DbOnNotBuiltReply},
    {736, nullptr, nullptr},  // catalogue
    {737, DbOnNotBuilt, DbOnNotBuiltReply},
    {710, DbOnNotBuilt, DbOnNotBuiltReply},
    {713, nullptr, nullptr},  // catalogue
    {174, nullptr, nullptr},  // catalogue
    {175, nullptr, nullptr},  // catalogue
    {183, nullptr, nullptr},  // catalogue
    {184, nullptr, nullptr},  // catalogue
    {729, nullptr, nullptr},  // catalogue
    {152, nullptr, nullptr},  // catalogue
    {153, nullptr, nullptr},  // catalogue
    {109, DbOnSetPersonaLook, DbOnSetPersonaLookReply},
    {266, DbOnSetPersonaSettings, DbOnSetPersonaSettingsReply},
    {230, DbOnRaceRequest, DbOnRaceRequestReply},
    {223, nullptr, DbOnRaceRequestReply},
    {218, DbOnRaceJoin, DbOnRaceJoinReply},
    {224, nullptr, DbOnRaceJoinReply},
    {232, DbOnRaceSetup, DbOnRaceSetupReply},
    {233, nullptr, DbOnRaceSetupReply},
    {234, DbOnRaceResults, DbOnRaceResultsReply},
    {235, DbOnLeaveRace, nullptr},
    {335, DbOnRaceNotice335, nullptr},
    {427, DbOnRaceNotice427, nullptr},
    {336, DbOnRaceAgain, nullptr},
    {229, DbOnRaceMsg229, nullptr},
    {237, nullptr, DbOnRaceResultsPush},
    {337, nullptr, DbOnPushedMessage},
    {448, DbOnPitKeepAlive, nullptr},
    {328, nullptr, DbOnServerNotice},
    {744, DbOnNotBuilt, DbOnNotBuiltReply},
    {170, DbOnSetVehicleSkin, DbOnSetVehicleSkinReply},
    {438, DbOnLogin, DbOnLoginReply},
    {1003, nullptr, DbOnServerInfo},
    {1004, nullptr, DbOnServerInfo},
    {1014, nullptr, DbOnServerInfo},
    {700, DbOnLoginPersona, nullptr},
    {701, DbServerDisconnect, nullptr},
    {312, DbOnGetBadges, DbOnBadgeList},
    {313, nullptr, DbOnBadgeList},
    {318, DbOnTrackRequest, DbOnTrackRequestReply},
    {319, nullptr, DbOnPushedMessage},
    {443, nullptr, DbOnPushedMessage},
    {225, nullptr, DbOnPushedMessage},
    {415, nullptr, DbOnPushedMessage},
    {416, nullptr, DbOnPushedMessage},
    {417, nullptr, DbOnPushedMessage},
    {418, nullptr, DbOnPushedMessage},
    {419, nullptr, DbOnPushedMessage},
    {420, nullptr, DbOnPushedMessage},
    {421, nullptr, DbOnPushedMessage},
    {422, nullptr, DbOnPushedMessage},
    {253, DbOnRefreshEvents, nullptr},
    {254, DbOnSendEvents254, nullptr},
    {260, DbOnGetEvents, DbOnEventsReply},
    {261, nullptr, DbOnEventsReply},
    {258, DbOnGetInvitations, DbOnInvitationsReply},
    {259, DbOnGetInvitations, DbOnInvitationsReply},
    {248, DbOnEventRequest248, DbOnEventReply248},
    {249, DbOnEventRequest249, DbOnEventReply249},
    {257, nullptr, DbOnEventReply249},
    {274, DbOnEventRequest274, DbOnEventReply274},
    {256, nullptr, DbOnPushedMessage},
    {255, nullptr, DbOnPushedMessage},
    {273, nullptr, DbOnPushedMessage},
    {292, DbOnGetEventHistory, DbOnEventHistoryReply},
    {293, nullptr, DbOnEventHistoryReply},
    {250, nullptr, nullptr},
    {251, nullptr, nullptr},
    {252, nullptr, nullptr},
    {137, nullptr, nullptr},
};

namespace {

// A linear search that yields a writable row, for DbInstallRows; other code gets the const view
// from DbFindRow.
DbMessageRow* FirstRow(int id) {
  // The end row stops the loop before it is compared, so asking for 137 itself gives null, and a
  // handler cannot be installed there.
  for (DbMessageRow* row = DbMessageTable; row->id != 137; ++row)
    if (row->id == id) return row;
  return nullptr;
}

}  // namespace

// The size comes from the array itself, so it follows when rows are added; the one taken off is
// the 137 end row. Rows with a repeated id are counted separately.
int DbMessageTableRows() { return static_cast<int>(sizeof DbMessageTable / sizeof DbMessageTable[0]) - 1; }

const DbMessageRow* DbFindRow(int id) { return FirstRow(id); }

// A null `rows` or a count of zero or less installs nothing and gives 0. A caller can compare the
// result with its own count to learn whether some id has no row.
int DbInstallRows(const DbMessageRow* rows, int count) {
  int installed = 0;
  for (int i = 0; rows && i < count; ++i) {
    // For an id that stands twice, such as 300, only the first row is filled, which is also the
    // one that lookups find.
    DbMessageRow* row = FirstRow(rows[i].id);
    if (!row) continue;
    // Installing again writes nothing, so a second start-up races with no reader.
    if (row->request != rows[i].request) row->request = rows[i].request;
    // Both handlers are taken over as given, so a null in the caller's row clears what the table
    // held.
    if (row->reply != rows[i].reply) row->reply = rows[i].reply;
    // Counts rows matched, not rows changed: a repeated installation gives the same number as the
    // first.
    ++installed;
  }
  return installed;
}

// Calling it again keeps the existing queue and its events and still answers DB_SUCCESS.
int DbEventQueueCreate() {
  std::lock_guard<std::mutex> g(gQueueLock);
  // The list is given the record's size because it stores whole QueuedEvent copies, not pointers;
  // a poster's local record may go out of scope right after the post.
  if (!gQueue) gQueue = new (std::nothrow) KList(10, sizeof(QueuedEvent));
  return gQueue ? DB_SUCCESS : DB_FAILURE;
}

// The lock is held while the argument blocks are freed, so a free function must not call back into
// the queue.
void DbEventQueueDelete() {
  std::lock_guard<std::mutex> g(gQueueLock);
  if (!gQueue) return;
  // Events nobody will run now: their argument blocks go with them.
  QueuedEvent q;
  while (gQueue->RemoveHead(&q)) FreeArgument(q);
  delete gQueue;
  // Clearing the pointer under the same lock makes later posts fail with DB_FAILURE instead of
  // reaching the deleted list, and lets DbEventQueueCreate build a new one.
  gQueue = nullptr;
}

// A snapshot: other threads may post or take events as soon as the lock is let go.
int DbEventCount() {
  std::lock_guard<std::mutex> g(gQueueLock);
  return gQueue ? static_cast<int>(gQueue->Count()) : 0;
}

// On failure the block is not freed here, which is what lets DbPostCopy delete its copy without
// freeing it twice.
int DbPostEvent(const DbEvent& event, DbStatusAt statusAt, DbArgFree freeArg) {
  QueuedEvent q{event, statusAt, freeArg};
  {
    std::lock_guard<std::mutex> g(gQueueLock);
    if (!gQueue || !gQueue->AddTail(&q)) return DB_FAILURE;
  }
  // Waking comes after the append, so the thread finds the event when it looks, and after the
  // unlock, so it does not wake only to wait for the lock.
  DbWake();
  return DB_SUCCESS;
}

// Turns the chosen word back into an address. Null stands for three cases: no event, an event
// without a status word, and a word that holds zero.
DbStatusWord* DbEventStatus(const DbEvent* event, DbStatusAt statusAt) {
  if (!event) return nullptr;
  if (statusAt == kDbStatusWord3) return reinterpret_cast<DbStatusWord*>(event->word3);
  if (statusAt == kDbStatusWord4) return reinterpret_cast<DbStatusWord*>(event->word4);
  return nullptr;
}

// Reaches only events still in the queue. One that DbRunEvent has already taken is no longer in
// the list, so a result of 0 can mean that its handler is running or has finished. The status word
// itself is not written here.
int DbDropQueuedEvents(const DbStatusWord* word) {
  // Events without a status word give null from DbEventStatus, so a null `word` would match them
  // and drop them all.
  if (!word) return 0;
  std::lock_guard<std::mutex> g(gQueueLock);
  if (!gQueue) return 0;
  int dropped = 0;
  for (KList::Node* n = gQueue->Head(); n;) {
    // The next node is read first because Remove takes the current one out of the list.
    KList::Node* next = n->next;
    QueuedEvent q;
    // The copy keeps the argument and its free function usable after the node is removed.
    std::memcpy(&q, n->Data(), sizeof q);
    if (DbEventStatus(&q.event, static_cast<DbStatusAt>(q.statusAt)) == word) {
      gQueue->Remove(n);
      FreeArgument(q);
      // The walk goes on after a match, since several queued events may name the same word.
      ++dropped;
    }
    n = next;
  }
  return dropped;
}

// With kDbStatusWord3, posting id 394 builds {394, arg, status, 0, 0}; with kDbStatusWord4 the
// address moves one place on. With kDbStatusNone the address is left out of the event, so its
// handler has no way to reach the word.
int DbPostRequest(int id, intptr_t arg, DbStatusWord* status, DbStatusAt statusAt, DbArgFree freeArg) {
  DbEvent ev{id, arg, 0, 0, 0};
  if (statusAt == kDbStatusWord3) ev.word3 = reinterpret_cast<intptr_t>(status);
  if (statusAt == kDbStatusWord4) ev.word4 = reinterpret_cast<intptr_t>(status);
  return DbPostWithStatus(ev, status, statusAt, freeArg);
}

int DbPostWithStatus(const DbEvent& event, DbStatusWord* status, DbStatusAt statusAt, DbArgFree freeArg) {
  // This has to come before the post: the database thread may run the event and write its result
  // before DbPostEvent returns, and setting the word to 2 afterwards would wipe out that result
  // and leave the caller waiting.
  DbSetStatus(status, DB_TASK_EXECUTING);
  int r = DbPostEvent(event, statusAt, freeArg);
  // Without a queue nobody would ever answer.
  if (r != DB_SUCCESS) DbSetStatus(status, DB_FAILURE);
  return r;
}

// The lock covers only taking the event. The handler runs without it, so it may post further
// events or wait by pumping the queue, which can enter this function again.
int DbRunEvent() {
  QueuedEvent q;
  {
    std::lock_guard<std::mutex> g(gQueueLock);
    if (!gQueue || !gQueue->RemoveHead(&q)) return 1;
  }
  const DbMessageRow* row = DbFindRow(static_cast<int>(q.event.id));
  auto statusAt = static_cast<DbStatusAt>(q.statusAt);
  if (row && row->request) {
    // A handler that pumps events while it waits runs another one inside itself. Saving and
    // restoring the value gives the outer handler its own status place back afterwards.
    DbStatusAt outer = tCurrentStatusAt;
    tCurrentStatusAt = statusAt;
    row->request(&q.event);
    tCurrentStatusAt = outer;
  } else {
    // An event that nothing can run must still be answered, or its caller waits for ever.
    DbSetStatus(DbEventStatus(&q.event, statusAt), DB_NOT_IMPLEMENTED);
  }
  return 0;
}

// The message taken here is released here on each path, so the reply handlers in this code leave
// it alone. A message that is malformed or finds no handler still counts as handled and gives 0.
int DbRunIncoming() {
  KMessage* msg = DbPopIncoming();
  if (!msg) return 1;
  uint8_t* payload = msg->Payload();
  const uint16_t len = msg->Len();
  // The id takes two bytes; a shorter payload cannot be read at all and is let go.
  if (len < 2) {
    DbReleaseMsg(msg);
    return 0;
  }
  // A message that is not wrapped counts as a success unless a generic handler changes the flag.
  int id = commlib::LoadLE16(payload);
  int flag = 1;
  if (id == 103) {  // a wrapped reply: the id it answers, then the result word
    if (len < 4) {
      // Too short to name the request, but its key still pairs it with one: that request fails
      // rather than wait for ever.
      DbFailPendingByKey(msg->Seq(), kDbShortReplyCode);
      DbReleaseMsg(msg);
      return 0;
    }
    id = commlib::LoadLE16(payload + 2);
    // The length test guards the read of bytes 4 to 7. For example, the words 103 and 394 followed
    // by a result of 101 run the reply handler of row 394 with flag 1; another result, or a
    // payload of only 6 bytes, gives flag 0.
    flag = (len >= 8 && commlib::LoadLE32(payload + 4) == 101) ? 1 : 0;
  }
  const DbMessageRow* row = DbFindRow(id);
  if (row && row->reply) {
    row->reply(msg, id, flag, payload);
    DbReleaseMsg(msg);
    return 0;
  }
  // Reached when the id has no row or its row has no reply handler. If message 999 has no row but
  // its sequence number belongs to a pending 394, the handler of row 394 runs and is still given
  // 999 as the message id.
  uint32_t target = DbPendingIdByKey(msg->Seq());
  if (target == kDbNoPendingId && len >= 4) target = commlib::LoadLE16(payload + 2);
  row = DbFindRow(static_cast<int>(target));
  if (row && row->reply) row->reply(msg, id, flag, payload);
  // A handled reply is work done: the thread goes on without its idle pause.
  DbReleaseMsg(msg);
  return 0;
}

// The id decides the flag for 101, 102 and 263, whatever a wrapper said; 446 and 447 keep the flag
// they came with. The target's handler sees the acknowledgement's id, not the id of the request.
int DbOnAcknowledge(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  if (msgId == 101) flag = 1;
  else if (msgId == 102 || msgId == 263) flag = 0;
  // The record is only looked up here, not taken, so the handler that is run next can still find
  // it.
  uint32_t target = DbPendingIdByKey(msg->Seq());
  if (target == kDbNoPendingId) {
    // The second word is read only when the payload has the four bytes for it.
    if (msg->Len() < 4) return DB_FAILURE;
    target = commlib::LoadLE16(payload + 2);
  }
  return Redispatch(static_cast<int>(target), msg, msgId, flag, payload);
}

// Takes the failed request's id from the message and passes it on as the message id. A 104 whose
// second word is 394 runs DbOnPaycheckListReply with id 394 and flag 0, as if 394 itself had come
// back as a failure.
int DbOnRequestFailed(KMessage* msg, int, int, uint8_t* payload) {
  if (msg->Len() < 4) {
    // It cannot say which request failed; the request pending under its key did.
    DbFailPendingByKey(msg->Seq(), kDbShortReplyCode);
    return DB_FAILURE;
  }
  int target = commlib::LoadLE16(payload + 2);
  return Redispatch(target, msg, target, 0, payload);
}

// A handler receives only the event, which does not tell where its status word is, so this relies
// on the place DbRunEvent noted just before the call. Called from elsewhere it would find
// kDbStatusNone and have no word to answer.
int DbOnNotBuilt(DbEvent* event) {
  DbSetStatus(DbEventStatus(event, tCurrentStatusAt), DB_NOT_IMPLEMENTED);
  return DB_NOT_IMPLEMENTED;
}

int DbOnNotBuiltReply(KMessage* msg, int, int, uint8_t*) {
  DbPending rec;
  // Taking the record ends the request, so a second reply under the same key finds nothing and
  // gives DB_FAILURE.
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  // Holds for requests that keep their status word as the record's first pointer; one that stores
  // something else there must not use this handler.
  DbSetStatus(static_cast<DbStatusWord*>(rec.first), DB_NOT_IMPLEMENTED);
  return DB_NOT_IMPLEMENTED;
}
