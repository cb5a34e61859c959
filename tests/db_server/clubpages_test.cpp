// The stand-in server's clubs' members pages (--club-pages with tools/mkweb/clubs.py): written from
// its store when it starts, by rank, names as text; written again before the answer of a request
// that changes a club's ranks, so a page loaded after a promotion shows it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "db/dbclubs.h"
#include "db/dbserver.h"
#include "db/interim.h"
#include "db_local/localdb.h"
#include "host/registry.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "../commlib/loopback.h"

namespace {

namespace fs = std::filesystem;
// SetUp puts this in the registry settings before the server or the client's service starts.
constexpr const char* kKeyText = "00112233445566778899aabbccddeeff";

// Runs the real server as a child process on a free port, with a store and a pages directory of
// its own for each test. SetUp starts it twice: once to make the tables, then again over the
// prepared rows, so the pages under test come from the second start. The client's service starts
// last, when the server already listens.
class ClubPages : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = loopback::FreePort();
    ASSERT_TRUE(host::RegSetString(host::RegRoot::LocalMachine, kDbSettingsKey, "DBConnectionKey", kKeyText));
    ASSERT_TRUE(host::RegSetString(host::RegRoot::LocalMachine, kDbSettingsKey, "LBServer", "127.0.0.1"));
    ASSERT_TRUE(host::RegSetDword(host::RegRoot::LocalMachine, kDbSettingsKey, "DBServerPort", port_));
    store_ = env_.path("server.db");
    pages_ = env_.path("web/clubs");
    // The server makes its tables; then a store with two clubs (one named with markup) and a page
    // of a club that is gone, and the server again.
    StartServer();
    // The pages are written at start, so the rows must be in place before the server runs again.
    StopServer();
    // Persona 71 goes in before 70 but with the lower standing (3 against 1), so a page in
    // insertion order would fail the rank check.
    ASSERT_EQ(Exec("DELETE FROM clubs; DELETE FROM club_members; DELETE FROM persona_records WHERE persona_id >= 70;"
                   "INSERT INTO persona_records(persona_id, name) VALUES (70, 'Speedy'), (71, 'Jo <b>&amp;</b>'),"
                   " (72, 'Quayside');"
                   "INSERT INTO clubs(club_id, name) VALUES (1, 'Night & Day'), (2, 'Harbour Kings');"
                   "INSERT INTO club_members(club_id, persona_id, rank) VALUES (1, 71, 3), (1, 70, 1), (2, 72, 1);"),
              "");
    // No club 9 is in the store. An ofstream makes no directories, so this relies on web/clubs
    // being there after the first start.
    std::ofstream(pages_ + "/members9.html") << "a club long gone\n";
    StartServer();
    DbServerSetAddress("");
    ASSERT_EQ(DbCreateLocalCopy(), 1);
    ASSERT_EQ(DbStart(), DB_SUCCESS);
    ASSERT_EQ(DbWaitStatus(&gDbService.startModeStatus, 5, 10000), DB_SUCCESS);
  }
  void TearDown() override {
    DbStop();
    StopServer();
  }
  void StartServer() {
    const std::string program = testsupport::BuildDir() + "/tools/dbserver/dbserver";
    const std::string script = testsupport::SourceDir() + "/tools/mkweb/clubs.py";
    const std::string port = std::to_string(port_);
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), "--port", port.c_str(), "--db", store_.c_str(), "--club-pages",
            pages_.c_str(), "--club-pages-script", script.c_str(), nullptr);
      // Reached only when execl fails. _exit skips the exit handlers and buffered output copied
      // from the test process.
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
    bool up = false;
    // Up to 500 tries 20 ms apart, so about ten seconds at least before giving up.
    for (int i = 0; i < 500 && !up; ++i) {
      const int s = loopback::RawConnect(static_cast<uint16_t>(port_));
      if (s >= 0) ::close(s), up = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(up) << "the stand-in server did not start";
  }
  void StopServer() {
    // The guard matters: kill with -1 would signal every process the user may signal. waitpid
    // returns once the child has ended, so a restart can't overlap it.
    if (pid_ > 0) kill(pid_, SIGTERM), waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Returns an empty string on success, otherwise the error text.
  std::string Exec(const std::string& sql) {
    sqlite3* db = nullptr;
    std::string error;
    char* message = nullptr;
    if (sqlite3_open(store_.c_str(), &db) != SQLITE_OK) return "cannot open";
    sqlite3_busy_timeout(db, 5000);
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) error = message ? message : "failed";
    sqlite3_free(message);
    sqlite3_close(db);
    return error;
  }
  // Gives -1 when the store can't be read or the query has no row.
  int64_t Count(const std::string& sql) {
    sqlite3* db = nullptr;
    int64_t v = -1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open(store_.c_str(), &db) == SQLITE_OK && sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
  }
  std::string Page(int club) { return testsupport::ReadFile(pages_ + "/members" + std::to_string(club) + ".html"); }

  dblocal::Install install_;  // the shipped database's working copy
  // Refers into install_, so it must stay declared after it.
  testsupport::TempEnv& env_ = install_.env;
  std::string store_, pages_;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST_F(ClubPages, WrittenAtTheStartByRankWithNamesAsText) {
  const std::string one = Page(1);
  const std::string captain = "<a href=\"KESTRIX:Club_MemberInfo(70)\">Speedy</a> (Captain)<br>";
  // The stored name already holds an entity, and its ampersand is escaped again: &amp; becomes
  // &amp;amp;, so a browser shows the name exactly as stored.
  const std::string member = "<a href=\"KESTRIX:Club_MemberInfo(71)\">Jo &lt;b&gt;&amp;amp;&lt;/b&gt;</a> (Member)<br>";
  ASSERT_NE(one.find(captain), std::string::npos) << one;
  ASSERT_NE(one.find(member), std::string::npos) << one;
  EXPECT_LT(one.find(captain), one.find(member)) << "the captain first";
  EXPECT_NE(one.find("<title>Night &amp; Day: members</title>"), std::string::npos) << one;
  EXPECT_NE(Page(2).find("Club_MemberInfo(72)\">Quayside</a> (Captain)"), std::string::npos);
  EXPECT_FALSE(fs::exists(pages_ + "/members9.html")) << "the page of a club that is gone";
  // rfind from position 0 is a prefix test, so any other file in the directory fails.
  for (const auto& entry : fs::directory_iterator(pages_))
    EXPECT_EQ(entry.path().filename().string().rfind("members", 0), 0u) << "left behind: " << entry.path();
}

TEST_F(ClubPages, APromotionIsOnThePageWhenItsAnswerComes) {
  uint8_t key[kDbMaxKeyBlock] = {0};
  uint32_t length = 0;
  ASSERT_TRUE(DbLoadConnectionKey(key, &length));
  DbStatusWord login{0};
  // Persona 70 is club 1's captain, and the promotion below is asked in this session.
  DbServerLoginPersona(7, 70, "Speedy", key, length, 1, 2, 3, &login);
  ASSERT_EQ(DbWaitStatus(&login, 5, 30000), DB_SUCCESS);
  DbStatusWord promoted{0};
  DbPromoteClubMember(1, 71, &promoted);
  ASSERT_EQ(DbWaitStatus(&promoted, 5, 30000), DB_SUCCESS);
  // Read once, without polling, since the page must be ready when the answer arrives. On failure
  // the stored rank shows whether the store or only the page is behind.
  EXPECT_NE(Page(1).find("Club_MemberInfo(71)\">Jo &lt;b&gt;&amp;amp;&lt;/b&gt;</a> (Officer)"), std::string::npos)
      << Page(1) << Count("SELECT rank FROM club_members WHERE persona_id = 71");
}

}  // namespace
