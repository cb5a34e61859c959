// A full login against the stand-in server over loopback, logout, and the lost connection.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "commlib/tcpmgr.h"
#include "db/dblists.h"
#include "db/interim.h"
#include "catalog/dbcatevents.h"
#include "host/registry.h"
#include "db_local/localdb.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "../commlib/loopback.h"

namespace {

constexpr const char* kKeyText = "00112233445566778899aabbccddeeff";

class Live : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = loopback::FreePort();
    ASSERT_TRUE(host::RegSetString(host::RegRoot::LocalMachine, kDbSettingsKey, "DBConnectionKey", kKeyText));
    ASSERT_TRUE(host::RegSetString(host::RegRoot::LocalMachine, kDbSettingsKey, "LBServer", "127.0.0.1"));
    ASSERT_TRUE(host::RegSetDword(host::RegRoot::LocalMachine, kDbSettingsKey, "DBServerPort", port_));
    dbPath_ = env_.path("server.db");
    logPath_ = env_.path("requests.log");
    StartServer();
    DbServerSetAddress("");
    DbCatEvents_Install();  // the part requests' handlers, before the service starts
    // The service opens its working copy of the shipped database at start.
    ASSERT_EQ(DbCreateLocalCopy(), 1);
    ASSERT_EQ(DbStart(), DB_SUCCESS);
    ASSERT_EQ(DbWaitStatus(&gDbService.startModeStatus, 5, 10000), DB_SUCCESS);
    ASSERT_TRUE(DbLoadConnectionKey(key_, &keyLength_));
  }
  void TearDown() override {
    DbStop();
    StopServer();
    explicit_bzero(key_, sizeof key_);
  }
  void StartServer(const char* idle = "60") {
    const std::string program = testsupport::BuildDir() + "/tools/dbserver/dbserver";
    const std::string port = std::to_string(port_);
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), "--port", port.c_str(), "--db", dbPath_.c_str(), "--idle", idle, "--log",
            logPath_.c_str(), nullptr);
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
    // Bounded wait until it listens.
    for (int i = 0; i < 500; ++i) {
      int s = loopback::RawConnect(static_cast<uint16_t>(port_));
      if (s >= 0) {
        ::close(s);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the stand-in server did not start";
  }
  void StopServer(int sig = SIGTERM) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    if (sig == SIGSTOP) return;
    if (sig != SIGKILL) kill(pid_, SIGCONT);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  intptr_t Login(uint32_t user, uint32_t persona, const char* name) {
    DbStatusWord status{0};
    DbServerLoginPersona(user, persona, name, key_, keyLength_, 1, 2, 3, &status);
    return DbWaitStatus(&status, 5, 30000);
  }
  // The first column of the first row, or -1.
  int64_t Query(const std::string& sql) {
    sqlite3* db = nullptr;
    int64_t v = -1;
    if (sqlite3_open(dbPath_.c_str(), &db) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 2000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return v;
  }
  int64_t Eventually(const std::string& sql, int64_t want) {
    int64_t v = -1;
    for (int i = 0; i < 250 && (v = Query(sql)) != want; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return v;
  }

  dblocal::Install install_;
  testsupport::TempEnv& env_ = install_.env;
  uint32_t port_ = 0;
  std::string dbPath_, logPath_;
  pid_t pid_ = -1;
  uint8_t key_[kDbMaxKeyBlock] = {0};
  uint32_t keyLength_ = 0;
};

}  // namespace

TEST_F(Live, LoginEncipheredExchangeReportAndLogout) {
  ASSERT_EQ(Login(7, 70, "Speedy"), DB_SUCCESS);
  EXPECT_EQ(DbGetMode(), kDbModeOnline);
  const uint32_t connection = DbServerConnection();
  ASSERT_NE(connection, 0u);
  ConnectionPtr con = DbServerManager()->FindConnection(connection);
  ASSERT_TRUE(con);
  EXPECT_EQ(con->encryption.load(), 1);  // 105 went out enciphered and 213 came back so
  // The login value is the server's clock, which the client's server time is read against.
  EXPECT_NEAR(double(DbGetLoginInfo()->value), double(time(nullptr)), 5.0);
  EXPECT_NEAR(double(DbGetLoginInfo()->time), double(time(nullptr)), 5.0);
  EXPECT_EQ(Query("SELECT user_id FROM personas WHERE id = 70 AND name = 'Speedy'"), 7);

  // A second login on the logged-in connection answers at once.
  DbStatusWord again{0};
  DbServerLogin(7, 70, "Speedy", key_, keyLength_, &again);
  EXPECT_EQ(DbWaitStatus(&again, 5, 10000), DB_SUCCESS);
  EXPECT_EQ(DbServerConnection(), connection);

  DbSendReport(0, "Home page");
  EXPECT_EQ(Eventually("SELECT COUNT(*) FROM reports WHERE kind = 0 AND text = 'Home page'", 1), 1);

  // Two lists asked at once are answered under their own sequence numbers: no lobby yet, and the
  // demo's eighteen web addresses (the headlines', the help site's, the catalogue's offer pages, a
  // club's members page and the community home's sections among them).
  DbStatusWord lobbies{0}, urls{0};
  DbGetLobbyList(&lobbies);
  DbGetUrlTable(&urls);
  const intptr_t lobbyList = DbWaitStatus(&lobbies, 5, 10000);
  const intptr_t urlList = DbWaitStatus(&urls, 5, 10000);
  ASSERT_FALSE(DbIsStatusCode(lobbyList)) << lobbyList;
  ASSERT_FALSE(DbIsStatusCode(urlList)) << urlList;
  EXPECT_EQ(reinterpret_cast<const DbListResult*>(lobbyList)->count, 0u);
  EXPECT_EQ(reinterpret_cast<const DbListResult*>(urlList)->count, 18u);
  DbFreeLobbyList(lobbyList);
  DbFreeUrlTable(urlList);
  EXPECT_EQ(DbPendingCount(), 0);

  DbStatusWord local{0};
  DbOpenLocalMode(&local);  // leaving online mode logs out
  EXPECT_EQ(DbWaitStatus(&local, 5, 30000), DB_SUCCESS);
  EXPECT_EQ(DbGetMode(), kDbModeLocal);
  EXPECT_EQ(DbServerConnection(), 0u);
  EXPECT_EQ(Eventually("SELECT COUNT(*) FROM logins WHERE logged_out > 0", 1), 1);
  EXPECT_EQ(FeServerLostCount(), 0);
}

// The server's idle time-out lets a logged-in client be: its link answers the heartbeats.
TEST_F(Live, ALoggedInClientOutlastsTheIdleTimeOutAnsweringHeartbeats) {
  StopServer();
  StartServer("2");
  ASSERT_EQ(Login(7, 70, "Speedy"), DB_SUCCESS);
  const uint32_t connection = DbServerConnection();
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));  // past two time-outs
  EXPECT_EQ(DbServerConnection(), connection);
  DbSendReport(0, "Still here");
  EXPECT_EQ(Eventually("SELECT COUNT(*) FROM reports WHERE text = 'Still here'", 1), 1);
  EXPECT_EQ(FeServerLostCount(), 0);
}

TEST_F(Live, RefusedLogins) {
  ASSERT_EQ(Query("SELECT COUNT(*) FROM logins"), 0);
  {
    sqlite3* db;
    ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "INSERT INTO login_refusals VALUES (9, 187);"
                 "INSERT INTO personas(id, user_id, name) VALUES (80, 8, 'Taken');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  EXPECT_EQ(Login(9, 90, "Nine"), DB_BAD_CLIENT_VERSION);
  EXPECT_EQ(DbServerConnection(), 0u);  // a refused login lets go of the connection
  EXPECT_EQ(Login(5, 50, "Taken"), DB_DUPLICATE_PERSONA_NAME);
  EXPECT_EQ(DbServerConnection(), 0u);

  DbStatusWord noKey{0};
  DbServerLogin(5, 50, "Five", key_, 0, &noKey);
  EXPECT_EQ(DbWaitStatus(&noKey, 5, 10000), DB_INVALID_SENT_DATA);
  EXPECT_EQ(Login(5, 51, "Five"), DB_SUCCESS);  // the link recovers
}

TEST_F(Live, KilledServerFailsPendingRequestsAndTellsThePage) {
  ASSERT_EQ(Login(7, 70, "Speedy"), DB_SUCCESS);
  const int told = FeServerLostCount();
  StopServer(SIGSTOP);  // frozen: the request stays pending
  DbStatusWord lobbies{0};
  DbGetLobbyList(&lobbies);
  for (int i = 0; i < 250 && DbPendingCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(DbPendingCount(), 1);
  StopServer(SIGKILL);
  EXPECT_EQ(DbWaitStatus(&lobbies, 5, 15000), DB_FAILURE);
  EXPECT_EQ(DbPendingCount(), 0);
  EXPECT_EQ(FeServerLostCount(), told + 1);
  EXPECT_EQ(DbServerConnection(), 0u);

  // No server: the next login says so.
  EXPECT_EQ(Login(7, 70, "Speedy"), DB_NO_SERVERS_AVAILABLE);
}

// The request log names each part request (a repair among them) with the session's persona and its
// part words; other messages (the login with its key among them) never reach it.
TEST_F(Live, PartRequestsAreLogged) {
  ASSERT_EQ(Login(7, 70, "Speedy"), DB_SUCCESS);
  DbStatusWord off{0}, gone{0};
  DbSendPartOrder(12345, &off);
  DbWaitStatus(&off, 5, 10000);
  DbDestroyPart(23456, &gone);
  DbWaitStatus(&gone, 5, 10000);
  DbStatusWord mended{0};
  DbRepairPart(34567, 10001, &mended);  // a set of brakes: a single part (177)
  DbWaitStatus(&mended, 5, 10000);
  std::string log;
  for (int i = 0; i < 250 && log.find("msg 177") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FILE* f = std::fopen(logPath_.c_str(), "r");
    if (!f) continue;
    char line[256];
    log.clear();
    while (std::fgets(line, sizeof line, f)) log += line;
    std::fclose(f);
  }
  EXPECT_EQ(log.rfind("msg 182 persona 70 parts 12345 ", 0), 0u) << log;
  EXPECT_NE(log.find("\nmsg 214 persona 70 parts 23456 "), std::string::npos) << log;
  // The repair is logged too, after the destruction that came before it.
  EXPECT_GT(log.find("\nmsg 177 persona 70 parts 34567 "), log.find("\nmsg 214 ")) << log;
  EXPECT_NE(log.find("\nmsg 177 persona 70 parts 34567 "), std::string::npos) << log;
  EXPECT_EQ(log.find("msg 438"), std::string::npos);
}
