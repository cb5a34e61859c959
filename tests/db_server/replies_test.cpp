// Login replies and pushed events, fed straight into the database thread's queue.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "commlib/tcpmgr.h"
#include "db/interim.h"

namespace {

struct Replies : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(DbMemInit(), DB_SUCCESS);
    ASSERT_EQ(DbEventQueueCreate(), DB_SUCCESS);
    ASSERT_EQ(DbServerInit(), DB_SUCCESS);
  }
  void TearDown() override {
    DbServerShutdown();
    DbMemShutdown();
  }
  static KMessage* Make(uint32_t key, const std::vector<uint8_t>& payload) {
    KMessage* m = DbServerManager()->AllocMsg(static_cast<uint32_t>(payload.size()));
    std::memcpy(m->Payload(), payload.data(), payload.size());
    m->SetSeq(key);
    return m;
  }
  static void Inject(uint32_t key, const std::vector<uint8_t>& payload) {
    ASSERT_TRUE(DbInjectMessage(Make(key, payload)));
  }
  static void Drain() {
    while (DbRunIncoming() == 0) {
    }
  }
  static std::vector<uint8_t> Words(uint16_t a, uint16_t b, uint32_t c, size_t size) {
    std::vector<uint8_t> p(size, 0);
    if (size >= 2) commlib::StoreLE16(p.data(), a);
    if (size >= 4) commlib::StoreLE16(p.data() + 2, b);
    if (size >= 8) commlib::StoreLE32(p.data() + 4, c);
    return p;
  }
  // A login pending under `key` as the link records it: status word second, record as context.
  static void PendLogin(uint32_t msgId, uint32_t key, DbStatusWord* status) {
    auto* rec = new DbLoginRecord{};
    rec->slotId = kDbServerSlot;
    ASSERT_EQ(DbAddPending(msgId, nullptr, status, key, rec), DB_SUCCESS);
  }
};

}  // namespace

TEST_F(Replies, RefusalsMapToStatusCodes) {
  struct Case {
    uint32_t code;
    intptr_t status;
  };
  const Case cases[] = {{107, DB_LOGIN_DUPLICATE},       {124, DB_REMOTEDB_ERROR},
                        {130, DB_REMOTE_CAR_CACHE_FAILURE}, {131, DB_INVALID_SENT_DATA},
                        {186, DB_DUPLICATE_PERSONA_NAME}, {187, DB_BAD_CLIENT_VERSION},
                        {436, DB_BAD_CLIENT_VERSION},     {188, DB_NO_ORACLE_PERSONA_DATA},
                        {200, DB_FAILURE}};
  uint32_t key = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    DbStatusWord persona{DB_TASK_EXECUTING}, keyed{DB_TASK_EXECUTING};
    PendLogin(105, ++key, &persona);
    Inject(key, Words(105, 0, c.code, 8));
    PendLogin(438, ++key, &keyed);
    Inject(key, Words(103, 438, c.code, 8));  // a wrapped reply whose result is not 101
    Drain();
    EXPECT_EQ(persona.load(), c.status);
    EXPECT_EQ(keyed.load(), c.status);
  }
  EXPECT_EQ(DbPendingCount(), 0);
}

TEST_F(Replies, ShortRepliesFailTheLoginWithoutReadingPastThem) {
  struct Case {
    const char* name;
    uint16_t pendingId;
    std::vector<uint8_t> payload;
  };
  const std::vector<Case> cases = {
      {"213 shorter than 141 bytes", 105, Words(213, 0, 0, 140)},
      {"105 without its result word", 105, Words(105, 0, 0, 4)},
      {"103 without its result word", 438, Words(103, 438, 0, 6)},
  };
  uint32_t key = 500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DbStatusWord status{DB_TASK_EXECUTING};
    PendLogin(c.pendingId, ++key, &status);
    // Only the bytes of the message exist: a reader past them trips the sanitizers and the check.
    Inject(key, c.payload);
    Drain();
    EXPECT_EQ(status.load(), DB_FAILURE);
  }
  EXPECT_EQ(DbPendingCount(), 0);
  EXPECT_EQ(DbGetLoginInfo()->value, 0u);
}

TEST_F(Replies, AcceptedLoginKeepsItsValuesAndFlagsAreOneShot) {
  DbStatusWord status{DB_TASK_EXECUTING};
  PendLogin(105, 77, &status);
  std::vector<uint8_t> p(141, 0);
  commlib::StoreLE16(p.data(), 213);
  commlib::StoreLE32(p.data() + 2, 4242);
  p[6] = 0x05;  // mayor's letter and club notice
  const double real = 1234.5;
  std::memcpy(p.data() + 9, &real, 8);
  for (int i = 0; i < 4; ++i) commlib::StoreLE32(p.data() + 17 + 4 * i, 10u + i);
  for (int e = 0; e < 4; ++e) commlib::StoreLE32(p.data() + 33 + 26 * e, e == 0 ? 7 : 255);
  commlib::StoreLE32(p.data() + 137, 99);
  Inject(77, p);
  Drain();
  EXPECT_EQ(status.load(), DB_SUCCESS);
  EXPECT_EQ(DbGetLoginInfo()->value, 4242u);
  EXPECT_NE(DbGetLoginInfo()->time, 0u);
  EXPECT_EQ(DbGetWebKey(), 99u);
  double r = 0;
  uint32_t v[4];
  DbGetHomeFigures(&r, v);
  EXPECT_EQ(r, real);
  EXPECT_EQ(v[3], 13u);
  EXPECT_EQ(DbTakeMayorLetterFlag(1), 1);
  EXPECT_EQ(DbTakeMayorLetterFlag(1), 0);
  EXPECT_EQ(DbTakePaycheckFlag(0), 0);
  EXPECT_EQ(DbTakeClubNotice(0), 1);
  EXPECT_EQ(DbTakeClubNotice(0x100), 1);  // only the low byte clears
  // A server entry named in the reply takes no slot: logins go only where we configured.
  for (int i = 0; i < kDbSlotCount; ++i) {
    DbServerSlotInfo info;
    ASSERT_TRUE(DbGetSlotInfo(i, &info));
    EXPECT_NE(info.id, 7u);
    EXPECT_EQ(info.connection, 0u);
  }
}

// ---- pushed events ----

namespace {
std::vector<std::vector<uint32_t>> gSeen;  // per call: the sequence numbers delivered
uint32_t gConsumeMask = ~0u;
void Record(DbAsyncDelivery* d) {
  std::vector<uint32_t> seqs;
  for (uint32_t i = 0; i < d->count; ++i) {
    seqs.push_back(d->items[i].msg->Seq());
    EXPECT_EQ(commlib::LoadLE16(d->items[i].payload), d->msgId);
    if (gConsumeMask & (1u << i)) d->items[i].consumed = 1;
  }
  gSeen.push_back(seqs);
}
void Other(DbAsyncDelivery* d) { Record(d); }
}  // namespace

TEST_F(Replies, PushedMessagesReachTheirSubscribersInArrivalOrder) {
  gSeen.clear();
  ASSERT_EQ(DbAsyncInit(), DB_SUCCESS);
  for (uint32_t seq = 1; seq <= 8; ++seq) {
    const uint16_t id = seq == 2 ? 347 : seq == 7 ? 415 : 340;
    KMessage* m = Make(seq, Words(id, 0, 0, 8));
    EXPECT_EQ(DbOnPushedMessage(m, id, 1, m->Payload()), DB_SUCCESS);
    DbReleaseMsg(m);  // the queue keeps its own copy
  }
  ASSERT_EQ(DbAsyncSubscribe(347, Other), DB_SUCCESS);
  ASSERT_EQ(DbAsyncSubscribe(340, Other), DB_SUCCESS);
  ASSERT_EQ(DbAsyncSubscribe(340, Record), DB_SUCCESS);  // replaces the first, goes last
  gConsumeMask = ~0u ^ 0b10;                             // all but the second item of a call
  ASSERT_EQ(DbAsyncDeliver(), DB_SUCCESS);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0], (std::vector<uint32_t>{2}));
  EXPECT_EQ(gSeen[1], (std::vector<uint32_t>{1, 3, 4, 5, 6, 8}));  // more than one array step
  // The unconsumed one stands at the head again; the id nobody wants stays queued.
  EXPECT_EQ(DbAsyncQueuedCount(), 2);
  gSeen.clear();
  gConsumeMask = ~0u;
  ASSERT_EQ(DbAsyncDeliver(), DB_SUCCESS);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0], (std::vector<uint32_t>{3}));
  EXPECT_EQ(DbAsyncQueuedCount(), 1);
  DbAsyncUnsubscribe(340);
  DbAsyncUnsubscribe(347);
}
