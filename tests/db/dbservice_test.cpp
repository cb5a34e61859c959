// The database service: start-up to its ready state, events through the message table, mode
// switches, shutdown, and the status codes' texts.
#include "db/interim.h"

#include "db/dbserver.h"
#include "db/dbevent.h"
#include "db/dbvehicle.h"
#include "db/dbplayerstate.h"
#include "db_local/localdb.h"
#include "support/tempenv.h"
#include "support/waituntil.h"
#include <sys/syscall.h>
#include <unistd.h>
#include <fstream>
#include <string>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(DbStatusText, NamesAndTable) {
  EXPECT_STREQ(DbStatusName(3), "DB_FAILURE");
  EXPECT_STREQ(DbStatusName(92), "DB_NOT_IMPLEMENTED");
  EXPECT_STREQ(DbStatusName(18), "[Unknown DBStatus]");
  EXPECT_STREQ(DbStatusName(93), "[Unknown DBStatus]");
  EXPECT_STREQ(DbCtName(1), "DB_CT_PARTIAL");
  EXPECT_STREQ(DbCtName(3), "");
  EXPECT_EQ(DbMessageTableRows(), 245);
  EXPECT_EQ(DbMessageTable[245].id, 137);
  // Ids standing twice: the first row is the one found.
  EXPECT_EQ(DbFindRow(130)->reply, DbOnRequestFailed);
  EXPECT_EQ(DbFindRow(101)->reply, DbOnAcknowledge);
  EXPECT_EQ(DbFindRow(137), nullptr);
}

// The catalogue's handlers go into its rows where they stand: the first of the two rows 300 takes
// the reply, the second stays empty, and an id the table does not have adds no row.
TEST(DbMessageRows, TheCatalogueFillsItsRowsInPlace) {
  DbCatEvents_Install();
  EXPECT_EQ(DbMessageTableRows(), 245);
  EXPECT_EQ(DbFindRow(145)->request, DbOnGetCar);
  EXPECT_EQ(DbFindRow(145)->reply, DbOnCarReply);
  const DbMessageRow* cost = DbFindRow(300);
  ASSERT_NE(cost, nullptr);
  EXPECT_EQ(cost->reply, DbOnPartCostReply);
  EXPECT_EQ(cost[1].id, 300);
  EXPECT_EQ(cost[1].reply, nullptr);
  const DbMessageRow stray[] = {{9999, DbOnNotBuilt, nullptr}};
  EXPECT_EQ(DbInstallRows(stray, 1), 0);
  EXPECT_EQ(DbFindRow(9999), nullptr);
}

class DbServiceTest : public dblocal::RunningService {
 protected:
  // Posts an event with its status word and waits for the answer.
  static intptr_t Run(int id, DbStatusAt at) {
    DbStatusWord status{0};
    EXPECT_EQ(DbPostRequest(id, 0, &status, at), DB_SUCCESS);
    return DbWaitStatus(&status, 1, 20000);
  }
};

TEST_F(DbServiceTest, StartReachesReadyThroughItsStartEvents) {
  EXPECT_TRUE(DbThreadAlive());
  EXPECT_EQ(gDbService.state.load(), kDbRunning);
  EXPECT_EQ(gDbService.startModeStatus.load(), DB_SUCCESS);
  EXPECT_EQ(gDbService.partTypeLoadStatus.load(), DB_SUCCESS);
  EXPECT_EQ(DbGetMode(), kDbModeLocal);
  EXPECT_TRUE(DbLocalIsOpen());
  EXPECT_EQ(gDbService.ownerA, 9u);
  EXPECT_EQ(gDbService.ownerB, 13u);
  EXPECT_FALSE(DbOnDbThread());
  EXPECT_EQ(DbStart(), DB_SUCCESS);  // already running
}

TEST_F(DbServiceTest, EventsNobodyCanRunAreAnsweredNotImplemented) {
  EXPECT_EQ(Run(9999, kDbStatusWord3), DB_NOT_IMPLEMENTED);  // no row
  EXPECT_EQ(Run(123, kDbStatusWord4), DB_NOT_IMPLEMENTED);   // a reply-only row
  EXPECT_EQ(Run(180, kDbStatusWord3), DB_NOT_IMPLEMENTED);   // a module not written yet
  EXPECT_EQ(Run(324, kDbStatusWord3), DB_FAILURE);           // lists need the server
}

TEST_F(DbServiceTest, ClosingStoresTheClosedModeAndLocalModeReopens) {
  EXPECT_EQ(Run(703, kDbStatusWord4), DB_FAILURE);
  EXPECT_EQ(DbGetMode(), kDbModeClosed);
  EXPECT_FALSE(DbLocalIsOpen());
  DbStatusWord status{0};
  EXPECT_EQ(DbOpenLocalMode(&status), DB_SUCCESS);
  EXPECT_EQ(DbWaitStatus(&status, 1, 20000), DB_SUCCESS);
  EXPECT_EQ(DbGetMode(), kDbModeLocal);
  EXPECT_TRUE(DbLocalIsOpen());
  EXPECT_TRUE(DbIsReady());
  EXPECT_EQ(Run(702, kDbStatusWord4), DB_SUCCESS);
  EXPECT_EQ(DbGetMode(), kDbModeOnline);
  EXPECT_EQ(Run(704, kDbStatusWord4), DB_SUCCESS);
  EXPECT_EQ(DbGetMode(), kDbModeLocal);
}

TEST_F(DbServiceTest, StopJoinsTheThreadAndWarnsAboutBlocksLeft) {
  // The service gives back what it took; only the block this test keeps is left.
  DbMemHandle* left = DbMemAlloc(32);
  testing::internal::CaptureStdout();
  EXPECT_EQ(DbStop(), DB_SUCCESS);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(DbThreadAlive());
  EXPECT_FALSE(DbIsReady());
  EXPECT_EQ(gDbService.state.load(), kDbThreadEnded);
  EXPECT_NE(out.find("Warning: 1 Outstanding mallocs in DB MemoryPool manager\n"), std::string::npos) << out;
  DbMemFree(left);
  // Posting after the stop answers at once instead of leaving the caller waiting.
  DbStatusWord status{0};
  EXPECT_EQ(DbGetLobbyList(&status), DB_FAILURE);
  EXPECT_EQ(status.load(), DB_FAILURE);
}

TEST_F(DbServiceTest, ManyPostersAllGetTheirAnswer) {
  std::vector<std::thread> posters;
  std::atomic<int> answered{0};
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < 25; ++i)
        if (Run(704, kDbStatusWord4) == DB_SUCCESS) ++answered;
    });
  for (auto& t : posters) t.join();
  EXPECT_EQ(answered.load(), 100);
}

TEST(DbSetModeTest, SwitchesWithoutTheThread) {
  dblocal::Install install;
  ASSERT_EQ(DbCreateLocalCopy(), 1);
  struct Case {
    int from, to;
    intptr_t result;
    int modeAfter;
    int openAfter;
  };
  const Case cases[] = {
      {kDbModeLocal, kDbModeLocal, DB_SUCCESS, kDbModeLocal, 1},
      {kDbModeOnline, kDbModeLocal, DB_SUCCESS, kDbModeLocal, 1},
      {kDbModeLocal, kDbModeOnline, DB_SUCCESS, kDbModeOnline, 1},
      {kDbModeLocal, kDbModeClosed, DB_FAILURE, kDbModeClosed, 0},
      {kDbModeNone, kDbModeLocal, DB_SUCCESS, kDbModeLocal, 1},
      {kDbModeLocal, 7, 7, kDbModeLocal, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    DbOpenLocal(install.WorkingCopy().c_str());
    gDbService.mode = c.from;
    gDbService.ready = 0;
    EXPECT_EQ(DbSetMode(c.to), c.result);
    EXPECT_EQ(DbGetMode(), c.modeAfter);
    EXPECT_EQ(DbLocalIsOpen(), c.openAfter);
    EXPECT_EQ(gDbService.ready.load(), 1);
  }
  DbCloseLocalDatabase();
}

// The state letter of a thread of this process ('S' asleep, 'R' running), or 0.
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name = line.rfind(')');  // the name may hold spaces and parentheses
  return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : 0;
}

TEST(DbWaitStatusTest, WaitsForAnotherThreadsAnswer) {
  DbStatusWord status{DB_TASK_EXECUTING};
  const pid_t waiter = static_cast<pid_t>(::syscall(SYS_gettid));
  std::thread writer([&] {
    // The answer comes once the waiter sleeps between its looks.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ThreadState(waiter) == 'S'; }));
    status = 57;
  });
  EXPECT_EQ(DbWaitStatus(&status, 1, 20000), 57);
  writer.join();
}

// A wait that runs out gives its request up: the word is failed with 4, its queued event and its
// pending server request are dropped, and an answer that comes later leaves the word as it is,
// until the word is posted again.
TEST(DbWaitStatusTest, TimeOutFailsTheWordAndDropsItsRequest) {
  if (DbThreadRunning()) GTEST_SKIP() << "a database thread would take the event";
  ASSERT_EQ(DbEventQueueCreate(), DB_SUCCESS);
  ASSERT_EQ(DbServerInit(), DB_SUCCESS);
  const int eventsBefore = DbEventCount();
  const int pendingBefore = DbPendingCount();
  DbStatusWord other{0};
  DbStatusWord stuck{0};
  ASSERT_EQ(DbPostRequest(145, 7, &other, kDbStatusWord4), DB_SUCCESS);
  ASSERT_EQ(DbPostRequest(145, 8, &stuck, kDbStatusWord4), DB_SUCCESS);
  ASSERT_EQ(DbAddPending(145, &stuck, nullptr, 0x5151, nullptr), DB_SUCCESS);
  EXPECT_EQ(DbEventCount(), eventsBefore + 2);

  EXPECT_EQ(DbWaitStatus(&stuck, 1, 30), DB_FAILURE_TIMEOUT);
  EXPECT_EQ(stuck.load(), DB_FAILURE_TIMEOUT);
  EXPECT_EQ(DbEventCount(), eventsBefore + 1);  // the other request's event stays queued
  EXPECT_EQ(DbPendingCount(), pendingBefore);
  DbPending rec;
  EXPECT_FALSE(DbTakePending(0x5151, &rec));

  DbSetStatus(&stuck, DB_SUCCESS);  // the late answer
  EXPECT_EQ(stuck.load(), DB_FAILURE_TIMEOUT);
  DbSetStatus(&stuck, DB_TASK_EXECUTING);  // posted again
  DbSetStatus(&stuck, DB_SUCCESS);
  EXPECT_EQ(stuck.load(), DB_SUCCESS);

  // An answer that came first is the result.
  DbStatusWord answered{57};
  EXPECT_EQ(DbTimeOutRequest(&answered), 57);
  EXPECT_EQ(DbDropQueuedEvents(&other), 1);
  EXPECT_EQ(DbEventCount(), eventsBefore);
}

// What a given-up request owned goes with it: the blocks its queued event carries (a login's
// record, a copied report), the context of its pending server request, and the events' blocks
// still queued when the queue goes. LeakSanitizer (make sanitize) names any block left behind.
TEST(DbWaitStatusTest, AGivenUpRequestLeavesNoBlockBehind) {
  if (DbThreadRunning()) GTEST_SKIP() << "a database thread would take the events";
  ASSERT_EQ(DbEventQueueCreate(), DB_SUCCESS);
  ASSERT_EQ(DbServerInit(), DB_SUCCESS);
  const int eventsBefore = DbEventCount();
  const int pendingBefore = DbPendingCount();
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  DbStatusWord login{0}, persona{0}, report{0}, pending{0};
  ASSERT_EQ(DbServerLogin(7, 8, "racer", key, sizeof key, &login), DB_SUCCESS);
  ASSERT_EQ(DbServerLoginPersona(7, 8, "racer", key, sizeof key, 1, 2, 3, &persona), DB_SUCCESS);
  DbRecordVehRace(DbVehRaceReport{}, &report);
  ASSERT_EQ(report.load(), DB_TASK_EXECUTING);
  DbSetStatus(&pending, DB_TASK_EXECUTING);
  ASSERT_EQ(DbAddPending(438, nullptr, &pending, 0x6161, new DbLoginRecord{}), DB_SUCCESS);
  EXPECT_EQ(DbEventCount(), eventsBefore + 3);

  for (DbStatusWord* word : {&login, &persona, &report, &pending})
    EXPECT_EQ(DbWaitStatus(word, 1, 20), DB_FAILURE_TIMEOUT);
  EXPECT_EQ(DbEventCount(), eventsBefore);
  EXPECT_EQ(DbPendingCount(), pendingBefore);

  // Nobody runs what is queued when the queue goes.
  const uint8_t state[kDbPlayerStateSize] = {};
  DbStatusWord sent{0};
  ASSERT_EQ(DbSendPlayerState(state, &sent), DB_SUCCESS);
  DbEventQueueDelete();
  EXPECT_EQ(DbEventCount(), 0);
  ASSERT_EQ(DbEventQueueCreate(), DB_SUCCESS);
}

// A result that comes after its waiter gave up is freed with the free the waiter named; the word
// keeps its 4, and a word posted again is a new request.
std::atomic<int> gLateFreed{0};
void FreeLateBlock(intptr_t block) {
  delete[] reinterpret_cast<uint8_t*>(block);
  ++gLateFreed;
}

TEST(DbWaitStatusTest, AResultThatComesTooLateIsFreed) {
  gLateFreed = 0;
  const int givenUpBefore = DbGivenUpWordCount();
  DbStatusWord word{0};
  DbSetStatus(&word, DB_TASK_EXECUTING);
  EXPECT_EQ(DbWaitStatus(&word, 1, 20, FreeLateBlock), DB_FAILURE_TIMEOUT);
  EXPECT_EQ(DbGivenUpWordCount(), givenUpBefore + 1);
  std::thread answer([&] { DbSetStatus(&word, reinterpret_cast<intptr_t>(new uint8_t[64])); });
  answer.join();
  EXPECT_EQ(word.load(), DB_FAILURE_TIMEOUT);
  EXPECT_EQ(gLateFreed.load(), 1);
  DbSetStatus(&word, DB_SUCCESS);  // a code carries no block
  EXPECT_EQ(gLateFreed.load(), 1);

  // Posted again: answered as any request, the block is the waiter's.
  DbSetStatus(&word, DB_TASK_EXECUTING);
  EXPECT_EQ(DbGivenUpWordCount(), givenUpBefore);
  auto* block = new uint8_t[16];
  DbSetStatus(&word, reinterpret_cast<intptr_t>(block));
  EXPECT_EQ(DbWaitStatus(&word, 1, 20, FreeLateBlock), reinterpret_cast<intptr_t>(block));
  EXPECT_EQ(gLateFreed.load(), 1);
  delete[] block;
  EXPECT_EQ(DbGivenUpWordCount(), givenUpBefore);
}

TEST(DbThreadAliveTest, TrueBeforeAnyStart) {
  if (gDbService.state.load() != kDbNotStarted) GTEST_SKIP() << "the service ran earlier in this program";
  EXPECT_TRUE(DbThreadAlive());
}

}  // namespace
