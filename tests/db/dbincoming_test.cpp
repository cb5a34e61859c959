// Replies from the server: dispatch by message id or by the pending request's key, the generic
// acknowledgement and failure replies, and lists that arrive in several packets.
#include "db/interim.h"
#include "frontend/fepages.h"
#include "online/chat.h"
#include "online/session.h"

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "commlib/tcpmgr.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class DbIncomingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DbMemInit(), DB_SUCCESS);
    ASSERT_EQ(DbEventQueueCreate(), DB_SUCCESS);
    ASSERT_EQ(DbServerInit(), DB_SUCCESS);
    FePages_Install();  // the server's notices reach the chat
    // Taken after all the start-up calls, so blocks they hold are not counted as leaks of a test.
    base_ = DbMemOutstanding();
  }
  void TearDown() override {
    // Must run before the shutdowns. It makes every test free the list results it received, since
    // one block left out moves the count.
    EXPECT_EQ(DbMemOutstanding(), base_);
    DbServerShutdown();
    DbMemShutdown();
  }

  // Injects a message with `payload` under sequence number `key`.
  static void Inject(uint32_t key, const std::vector<uint8_t>& payload) {
    KMessage* msg = DbServerManager()->AllocMsg(static_cast<uint32_t>(payload.size()));
    ASSERT_NE(msg, nullptr);
    std::memcpy(msg->Payload(), payload.data(), payload.size());
    // The sequence number is what pairs a reply with its request: it has to equal the key given to
    // DbAddPending.
    msg->SetSeq(key);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(DbInjectMessage(msg));
  }

  // A list packet of `count` entries of `size` bytes, entry i filled with first + i.
  static std::vector<uint8_t> Packet(uint16_t id, uint32_t size, uint16_t count, bool more, uint8_t first) {
    // The header takes five bytes: id in 0-1, count in 2-3, both little-endian, and the more flag
    // in 4. Entries follow without padding. With first 10 and count 10 the entries are filled with
    // 10 to 19, so a test can tell from a byte which packet and entry it came from.
    std::vector<uint8_t> p(5 + size_t(size) * count);
    commlib::StoreLE16(p.data(), id);
    commlib::StoreLE16(p.data() + 2, count);
    p[4] = more ? 1 : 0;
    for (uint16_t i = 0; i < count; ++i) std::memset(p.data() + 5 + size_t(i) * size, first + i, size);
    return p;
  }

  // Builds the short replies: 16-bit words, then a 32-bit trailer that is present even when zero.
  // Words({103, 325}, 102) is eight bytes: 103, the id 325 it speaks of, and the result 102.
  static std::vector<uint8_t> Words(std::initializer_list<uint16_t> ids, uint32_t trailer = 0) {
    std::vector<uint8_t> p(ids.size() * 2 + 4);
    size_t at = 0;
    for (uint16_t id : ids) commlib::StoreLE16(p.data() + (at++) * 2, id);
    commlib::StoreLE32(p.data() + at * 2, trailer);
    return p;
  }

  // Runs the incoming messages; the number handled.
  static int Drain() {
    // DbRunIncoming answers 0 after taking a message and 1 when none is waiting. Messages that
    // match nothing are counted too.
    int n = 0;
    while (DbRunIncoming() == 0) ++n;
    return n;
  }

  int32_t base_ = 0;
};

TEST_F(DbIncomingTest, LobbyListAssemblesFromThreePackets) {
  DbStatusWord status{DB_TASK_EXECUTING};
  ASSERT_EQ(DbAddPending(324, &status, nullptr, 41, nullptr), DB_SUCCESS);
  Inject(41, Packet(325, kDbLobbyEntrySize, 10, true, 0));
  Inject(41, Packet(325, kDbLobbyEntrySize, 10, true, 10));
  Inject(41, Packet(325, kDbLobbyEntrySize, 5, false, 20));
  EXPECT_EQ(Drain(), 3);
  // The word holds either a small status code or the address of the finished result, so it must be
  // tested before the cast below is used.
  intptr_t value = status.load();
  ASSERT_FALSE(DbIsStatusCode(value));
  auto* list = reinterpret_cast<DbListResult*>(value);
  // The result carries the handle of the block it lies in, and that handle's data pointer leads
  // back to the result.
  EXPECT_EQ(list->own->data, list);
  ASSERT_EQ(list->count, 25u);
  EXPECT_GE(list->capacity, 25u);
  // The packets were filled from 0, 10 and 20, so entry i holds i throughout. Checking the first
  // and last byte catches a wrong stride as well as a wrong order.
  for (uint32_t i = 0; i < 25; ++i) {
    const uint8_t* e = static_cast<const uint8_t*>(list->entries) + i * kDbLobbyEntrySize;
    EXPECT_EQ(e[0], i);
    EXPECT_EQ(e[kDbLobbyEntrySize - 1], i);
  }
  EXPECT_EQ(DbPendingCount(), 0);
  DbFreeLobbyList(value);
}

TEST_F(DbIncomingTest, InterleavedListsKeepApartByKey) {
  DbStatusWord lobbies{DB_TASK_EXECUTING}, urls{DB_TASK_EXECUTING}, cars{DB_TASK_EXECUTING};
  DbAddPending(324, &lobbies, nullptr, 7, nullptr);
  DbAddPending(363, &urls, nullptr, 8, nullptr);
  DbAddPending(322, &cars, nullptr, 9, nullptr);
  // The packets arrive out of request order and mixed, so each partial list has to be kept under
  // its own key until its last packet comes.
  Inject(8, Packet(364, kDbUrlEntrySize, 2, true, 100));
  Inject(7, Packet(325, kDbLobbyEntrySize, 1, true, 1));
  Inject(9, Packet(323, kDbSponsorCarEntrySize, 60, true, 0));
  Inject(7, Packet(325, kDbLobbyEntrySize, 2, false, 2));
  Inject(9, Packet(323, kDbSponsorCarEntrySize, 60, false, 60));
  Inject(8, Packet(364, kDbUrlEntrySize, 1, false, 102));
  Drain();
  auto* l = reinterpret_cast<DbListResult*>(lobbies.load());
  auto* u = reinterpret_cast<DbListResult*>(urls.load());
  auto* c = reinterpret_cast<DbSponsorListResult*>(cars.load());
  // The casts above read nothing; this check has to pass before the counts are read through them.
  ASSERT_FALSE(DbIsStatusCode(lobbies.load()) || DbIsStatusCode(urls.load()) || DbIsStatusCode(cars.load()));
  EXPECT_EQ(l->count, 3u);
  EXPECT_EQ(u->count, 3u);
  EXPECT_EQ(c->count, 120u);
  // Entry 2 is the single entry of the second URL packet, after 100 and 101 from the first.
  EXPECT_EQ(static_cast<uint8_t*>(u->entries)[2 * kDbUrlEntrySize], 102);
  EXPECT_EQ(static_cast<uint8_t*>(c->entries)[119 * kDbSponsorCarEntrySize], 119);
  DbFreeLobbyList(lobbies.load());
  DbFreeUrlTable(urls.load());
  DbFreeSponsorCarList(cars.load());
}

TEST_F(DbIncomingTest, EmptyFirstPacketStillMakesRoomForTheRest) {
  DbStatusWord status{DB_TASK_EXECUTING};
  DbAddPending(324, &status, nullptr, 3, nullptr);
  // No entries but more to come: the list starts with a count of 0 and has to grow for the next
  // packet. That one fills from 5, so entry 2 holds 7.
  Inject(3, Packet(325, kDbLobbyEntrySize, 0, true, 0));
  Inject(3, Packet(325, kDbLobbyEntrySize, 3, false, 5));
  Drain();
  ASSERT_FALSE(DbIsStatusCode(status.load()));
  auto* list = reinterpret_cast<DbListResult*>(status.load());
  EXPECT_EQ(list->count, 3u);
  EXPECT_EQ(static_cast<uint8_t*>(list->entries)[2 * kDbLobbyEntrySize], 7);
  DbFreeLobbyList(status.load());
}

// A list that stops half-way or goes wrong answers 3 and leaves no block behind.
TEST_F(DbIncomingTest, BrokenListsFailAndFreeWhatTheyHeld) {
  struct Case {
    const char* what;
    std::vector<uint8_t> ending;
  };
  std::vector<uint8_t> overlong = Packet(325, kDbLobbyEntrySize, 2, false, 0);
  commlib::StoreLE16(overlong.data() + 2, 50);  // claims more entries than it carries
  // The last case reads as id 325 (0x0145) with a count of 1, and ends before the more flag.
  const Case cases[] = {
      {"failure reply 104 naming the list", Words({104, 324})},
      {"wrapped reply 103 with a failed result", Words({103, 325}, 102)},
      {"packet overrunning its message", overlong},
      {"packet shorter than its header", {0x45, 0x01, 0x01, 0x00}},
  };
  uint32_t key = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DbStatusWord status{DB_TASK_EXECUTING};
    // A fresh key for each case keeps one case's messages from pairing with another's request.
    DbAddPending(324, &status, nullptr, ++key, nullptr);
    // Leaves a partial list of four entries in memory, so each ending has something to free; the
    // DbMemOutstanding check below proves that it did.
    Inject(key, Packet(325, kDbLobbyEntrySize, 4, true, 0));
    Inject(key, c.ending);
    Drain();
    EXPECT_EQ(status.load(), DB_FAILURE);
    EXPECT_EQ(DbPendingCount(), 0);
    EXPECT_EQ(DbMemOutstanding(), base_);
  }
}

TEST_F(DbIncomingTest, LostConnectionFailsAListWaitingForItsLastPacket) {
  DbStatusWord status{DB_TASK_EXECUTING};
  DbAddPending(363, &status, nullptr, 12, nullptr);
  Inject(12, Packet(364, kDbUrlEntrySize, 3, true, 0));
  Drain();
  // The only packet so far announced more, so the waiter still sees its request running although
  // three entries are already held.
  EXPECT_EQ(status.load(), DB_TASK_EXECUTING);
  DbCancelPending(306);
  Drain();
  EXPECT_EQ(status.load(), DB_FAILURE);
  // TearDown's block count also covers the three entries received before the loss.
  EXPECT_EQ(DbPendingCount(), 0);
}

TEST_F(DbIncomingTest, ReplyWithoutRowIsPairedByItsKeyAndCountsAsWork) {
  DbStatusWord status{DB_TASK_EXECUTING};
  DbAddPending(324, &status, nullptr, 77, nullptr);
  // Id 9998 has no row, so the pending request 324 under key 77 decides that this is read as a
  // lobby list.
  Inject(77, Packet(9998, kDbLobbyEntrySize, 1, false, 9));
  EXPECT_EQ(DbRunIncoming(), 0);
  EXPECT_EQ(DbRunIncoming(), 1);
  ASSERT_FALSE(DbIsStatusCode(status.load()));
  EXPECT_EQ(reinterpret_cast<DbListResult*>(status.load())->count, 1u);
  DbFreeLobbyList(status.load());
}

TEST_F(DbIncomingTest, UnclaimedMessagesChangeNothing) {
  DbStatusWord status{DB_TASK_EXECUTING};
  DbAddPending(324, &status, nullptr, 5, nullptr);
  Inject(6, Words({9999, 9999}));  // no row, no pending request, no row by its second word
  Inject(6, {0x01});                // too short to hold an id
  // The second word would send the reply back to the same handler. Each of these three must end
  // after one pass, or Drain would not come back with 5.
  Inject(6, Words({101, 101}));     // an acknowledgement naming itself
  Inject(6, Words({104, 104}));
  Inject(6, Words({103, 103}, 101));
  EXPECT_EQ(Drain(), 5);
  EXPECT_EQ(status.load(), DB_TASK_EXECUTING);
  EXPECT_EQ(DbPendingCount(), 1);
  DbPending rec;
  // Taking a record removes it, so the first call shows that the request survived all five
  // messages and the second finds nothing.
  EXPECT_TRUE(DbTakePending(5, &rec));
  EXPECT_EQ(rec.msgId, 324u);
  EXPECT_FALSE(DbTakePending(5, &rec));
}

TEST_F(DbIncomingTest, RowsOfUnwrittenModulesAnswerNotImplemented) {
  DbStatusWord status{DB_TASK_EXECUTING};
  DbAddPending(770, &status, nullptr, 21, nullptr);
  // The request is still answered, so its waiter does not hang on a reply that no module handles.
  Inject(21, Words({771, 0}));
  Drain();
  EXPECT_EQ(status.load(), DB_NOT_IMPLEMENTED);
}

TEST_F(DbIncomingTest, ServerNoticeGoesToTheChatLine) {
  // The chat must be ready before the notice is dispatched, as the line is stored there.
  Chat_Init();
  std::vector<uint8_t> p = {0, 0, 'S', 'e', 'r', 'v', 'e', 'r', ' ', 'u', 'p'};  // not terminated
  commlib::StoreLE16(p.data(), 328);
  // Key 0 has no pending request here, so the notice is found by its id 328 alone. Its text ends
  // where the message ends: eleven bytes less two for the id leaves the nine of "Server up".
  Inject(0, p);
  Drain();
  ASSERT_EQ(Chat_LineCount(kChatMain), 1);
  char text[kChatTextMax + 1];
  ASSERT_EQ(Chat_TakeLine(kChatMain, nullptr, nullptr, 0, text, sizeof text, nullptr), 1);
  EXPECT_STREQ(text, "Server up");
  Chat_Shutdown();
}

// A waiter that gave up left 4 in its word; a refusal that was already on its way when it gave up
// must not turn that into another answer. Login and list replies write the word as every other
// reply does.
TEST_F(DbIncomingTest, ARefusalAfterTheWaiterGaveUpLeavesItsWord) {
  struct Case {
    const char* what;
    uint16_t request;
    bool statusSecond;  // the login keeps its status word in the pending record's second pointer
    std::vector<uint8_t> reply;
  };
  const Case cases[] = {
      {"login refused", 438, true, Words({102, 438}, 107)},
      {"lobby list refused", 324, false, Words({104, 324})},
  };
  uint32_t key = 900;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The word starts as a timed-out wait leaves it, while the request is still registered below.
    // The reply therefore does find its request, and only the rule for writing the word keeps the
    // 4 in place.
    DbStatusWord word{DB_FAILURE_TIMEOUT};
    ASSERT_EQ(DbAddPending(c.request, c.statusSecond ? nullptr : &word, c.statusSecond ? &word : nullptr, ++key,
                           nullptr),
              DB_SUCCESS);
    Inject(key, c.reply);
    EXPECT_EQ(Drain(), 1);
    EXPECT_EQ(word.load(), DB_FAILURE_TIMEOUT);
  }
}

TEST_F(DbIncomingTest, ListRequestWithoutServerAnswersFailure) {
  DbStatusWord status{0};
  // The handler is called directly, without a database thread; the event's third field carries the
  // address of the status word.
  DbEvent ev{324, 0, reinterpret_cast<intptr_t>(&status), 0, 0};
  DbOnGetLobbyList(&ev);
  EXPECT_EQ(status.load(), DB_FAILURE);
  EXPECT_EQ(DbGetSponsorCarList(&status, 1), DB_FAILURE);
  EXPECT_EQ(status.load(), DB_FAILURE);
  // With no server connected both calls fail at once and leave nothing queued that could write to
  // the word later.
  EXPECT_EQ(DbEventCount(), 0);
}

}  // namespace
