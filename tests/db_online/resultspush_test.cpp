// The race's result tables filled by what the stand-in server pushes: the club standings (319)
// and the teams and clubs of the race (443) of the independent script's golden items ride on the
// next request, wait in the pushed queue and, once the results are on show, fill the tables.
#include <cstdio>
#include <string>
#include <vector>

#include "db/dbasync.h"
#include "db/dbrace.h"
#include "db_online/standin.h"
#include "race/interim.h"
#include "race/results.h"
#include "support/paths.h"

namespace {

using namespace dbonline;

// The golden item of a case of tests/race/results_golden.py, as hex.
std::string GoldenHex(const std::string& name) {
  FILE* pipe = popen(("/usr/bin/python3 " + testsupport::SourceDir() + "/tests/race/results_golden.py").c_str(), "r");
  if (!pipe) return {};
  std::string all;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, n);
  pclose(pipe);
  const size_t at = all.find(name + " ");
  if (at == std::string::npos) return {};
  const size_t from = at + name.size() + 1;
  return all.substr(from, all.find(' ', from) - from);
}

class ResultsPush : public Online {
 protected:
  void SetUp() override {
    Online::SetUp();
    Replay_SetViewedOnline(0);
    gResultsServer = Results_tServer{};
    Results_SubscribeServer();
  }
  void TearDown() override {
    Results_UnsubscribeServer();
    DbAsyncUnsubscribe(kMsgRaceCancelled);
    Replay_SetViewedOnline(0);
    Online::TearDown();
  }
  void Queue(int id, const std::string& hex) {
    ASSERT_FALSE(hex.empty());
    ASSERT_EQ(server_.Exec("INSERT INTO pushes(msg_id, payload) VALUES (" + std::to_string(id) + ", X'" + hex + "')"),
              "");
  }
};

TEST_F(ResultsPush, ClubStandingsAndTeamsArriveAndFillTheTables) {
  Queue(319, GoldenHex("c319_full"));
  Queue(443, GoldenHex("t443_full"));
  EXPECT_EQ(DbPitKeepAlive(1), DB_SUCCESS);  // the pushes ride on the next request
  for (int waited = 0; waited < kWaitMs && DbAsyncQueuedCount() < 2; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(DbAsyncQueuedCount(), 2);
  DbAsyncDeliver();
  EXPECT_EQ(DbAsyncQueuedCount(), 2) << "kept while the results are not on show";
  EXPECT_FALSE(gResultsServer.present);

  Replay_SetViewedOnline(1);
  DbAsyncDeliver();
  EXPECT_EQ(DbAsyncQueuedCount(), 0);
  EXPECT_TRUE(gResultsServer.present);
  EXPECT_TRUE(gResultsServer.clubResults);
  ASSERT_EQ(gResultsServer.clubCount, 9);
  EXPECT_STREQ(gResultsServer.clubs[0].name, "Club 1");
  EXPECT_EQ(gResultsServer.clubs[2].row, 4) << "row 3 was empty";
  EXPECT_EQ(std::string(gResultsServer.clubs[3].name), std::string(30, 'N'));
  EXPECT_EQ(gResultsServer.clubHeader.row, 7);
  EXPECT_EQ(std::string(gResultsServer.clubHeader.name), std::string(30, 'H'));
  EXPECT_EQ(gResultsServer.clubHeader.values[3], 4);
  ASSERT_EQ(gResultsServer.teamCount, 3);
  EXPECT_EQ(Results_TeamIndex(33), 1);
  EXPECT_EQ(gResultsServer.teams[1].values[1], 400);
  ASSERT_EQ(gResultsServer.clubNameCount, 4);
  EXPECT_EQ(std::string(gResultsServer.clubNames[0].name), std::string(32, 'C'));
  EXPECT_STREQ(gResultsServer.clubNames[1].name, "Speed Club");
}

}  // namespace
