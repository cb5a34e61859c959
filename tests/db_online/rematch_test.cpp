// A rematch asked of the stand-in server: the request (336) comes back to every connected player
// of the room as the race-again notice (337), which the race takes when it names this race.
#include <chrono>
#include <string>
#include <thread>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbasync.h"
#include "db/dbrace.h"
#include "db_online/standin.h"
#include "shell/gmesetup.h"

namespace {

using namespace dbonline;

uint32_t gNoticeRace = 0;
int gNotices = 0;
void TakeNotice(DbAsyncDelivery* d) {
  for (uint32_t i = 0; i < d->count; ++i) {
    DbAsyncItem& item = d->items[i];
    if (!item.msg || item.msg->Len() < 12) continue;
    ++gNotices;
    gNoticeRace = commlib::LoadLE32(item.payload + 8);
    item.consumed = 1;
  }
}

class Rematch : public Online {
 protected:
  void SetUp() override {
    Online::SetUp();
    gNotices = 0;
    gNoticeRace = 0;
    DbAsyncSubscribe(337, TakeNotice);
  }
  void TearDown() override {
    DbAsyncUnsubscribe(337);
    Online::TearDown();
  }
};

TEST_F(Rematch, ARequestComesBackToThePlayersOfTheRoomAsTheNotice) {
  ASSERT_EQ(server_.Exec("INSERT INTO race_players VALUES (7321, " + std::to_string(kPersona) + ")"), "");
  EXPECT_EQ(DbRaceAgain(7321), DB_SUCCESS);
  for (int waited = 0; waited < kWaitMs && DbAsyncQueuedCount() < 1; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(DbAsyncQueuedCount(), 1);
  DbAsyncDeliver();
  EXPECT_EQ(gNotices, 1);
  EXPECT_EQ(gNoticeRace, 7321u);

  // Another room's request reaches nobody here.
  EXPECT_EQ(DbRaceAgain(7999), DB_SUCCESS);
  EXPECT_EQ(DbPitKeepAlive(7999), DB_SUCCESS);  // a request after it: its answer comes after any notice
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  DbAsyncDeliver();
  EXPECT_EQ(gNotices, 1);
}

}  // namespace
