// The stand-in database server program on a free loopback port, with its SQLite store opened
// beside it, and the database service logged in to it as persona 120.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/dbvehicle.h"
#include "db_local/localdb.h"
#include "support/packed.h"
#include "../commlib/loopback.h"
#include "support/paths.h"

namespace dbonline {

using testsupport::Copy;

constexpr const char* kKeyText = "8899aabbccddeeff0011223344556677";
constexpr uint32_t kUser = 12;
constexpr uint32_t kPersona = 120;
constexpr int kWaitMs = 20000;

// The server program on a free loopback port, with the shipped database as its catalogue, and its
// SQLite store opened beside it.
class StandIn {
 public:
  // The login stand-in's store the server reads to tell whose personas are whose; none when empty.
  std::string accounts;
  // Where the server's output goes; the test's own when empty.
  std::string log;
  // The installation whose car kit (Data/Models) the server's car check reads; the demo's when
  // empty.
  std::string install;
  // The demo's rows and its house trader (--demo).
  bool demo = false;
  // A port found free can be taken by another program before the server binds it: the server
  // then ends, and the start is tried again on another port.
  bool Start(const std::string& store) {
    for (int attempt = 0; attempt < 5; ++attempt)
      if (StartOnce(store)) return true;
    return false;
  }
  bool StartOnce(const std::string& store) {
    port_ = loopback::FreePort();
    host::RegSetString(host::RegRoot::LocalMachine, kDbSettingsKey, "DBConnectionKey", kKeyText);
    host::RegSetString(host::RegRoot::LocalMachine, kDbSettingsKey, "LBServer", "127.0.0.1");
    host::RegSetDword(host::RegRoot::LocalMachine, kDbSettingsKey, "DBServerPort", port_);
    const std::string program = testsupport::BuildDir() + "/tools/dbserver/dbserver";
    const std::string port = std::to_string(port_);
    pid_ = fork();
    if (pid_ == 0) {
      // A test that dies early must not leave the server holding the runner's output pipe.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (!log.empty() && std::freopen(log.c_str(), "a", stdout)) dup2(STDOUT_FILENO, STDERR_FILENO);
      const std::string catalog = dblocal::ShippedDb();
      // The demo installation's car kit: the archives the tests' cars are assembled from.
      const std::string folder = install.empty() ? testsupport::BuildDir() + "/demo" : install;
      std::vector<const char*> args = {program.c_str(), "--port",  port.c_str(),   "--db",
                                       store.c_str(),   "--catalog", catalog.c_str(), "--install", folder.c_str()};
      if (!accounts.empty()) args.insert(args.end(), {"--accounts", accounts.c_str()});
      if (demo) args.push_back("--demo");
      args.push_back(nullptr);
      execv(program.c_str(), const_cast<char* const*>(args.data()));
      _exit(127);
    }
    if (pid_ < 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (int s = loopback::RawConnect(port_); s >= 0) {
        ::close(s);
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {  // someone else's listener answered
          pid_ = -1;
          return false;
        }
        // The schema is in place once it listens.
        return sqlite3_open(store.c_str(), &db_) == SQLITE_OK && sqlite3_busy_timeout(db_, 5000) == SQLITE_OK;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~StandIn() {
    sqlite3_close(db_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  uint16_t port() const { return port_; }
  // Ends the server at once, as a crash would.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Runs statements on the server's store; the error text, empty when they ran.
  std::string Exec(const std::string& sql) {
    char* error = nullptr;
    std::string text;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) text = error ? error : "?";
    sqlite3_free(error);
    return text;
  }
  // The first column of the first row as text; empty when there is none.
  std::string Text(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      if (const unsigned char* t = sqlite3_column_text(st, 0)) text = reinterpret_cast<const char*>(t);
    sqlite3_finalize(st);
    return text;
  }
  // The payloads the stand-in kept in race_reports of one message id, oldest first, once there
  // are `count` (or the wait ran out).
  std::vector<std::vector<uint8_t>> Reports(int id, int64_t count = 1) {
    const std::string where = " FROM race_reports WHERE id = " + std::to_string(id);
    for (int waited = 0; waited < 20000 && Count("SELECT COUNT(*)" + where) < count; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::vector<uint8_t>> out;
    for (int64_t n = 0, rows = Count("SELECT COUNT(*)" + where); n < rows; ++n)
      out.push_back(Unhex(Text("SELECT payload" + where + " ORDER BY seq LIMIT 1 OFFSET " + std::to_string(n))));
    return out;
  }
  static std::vector<uint8_t> Unhex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
  }
  int64_t Count(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
  }

 private:
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  sqlite3* db_ = nullptr;
};

// The messages the server does not answer are handled when it gets to them: wait, with a generous
// bound, until its store shows them.
inline bool StoreBecomes(StandIn& server, const std::string& sql, int64_t expected) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < until) {
    if (server.Count(sql) == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The output of Debian's sqlite3 program running `sql` on a database file.
inline std::string Sqlite3Program(const std::string& db, const std::string& sql) {
  std::string out;
  FILE* p = popen(("sqlite3 '" + db + "' \"" + sql + "\"").c_str(), "r");
  if (!p) return out;
  char line[256];
  while (fgets(line, sizeof line, p)) out += line;
  pclose(p);
  return out;
}

// Every change the service makes to a status word, in order. A request's word is set to 2 and then
// leaves it once: a second answer would land in a word its waiter already took back, perhaps reused.
// An entry function that answers at once, on the caller's thread, makes a request of its own.
class StatusLog {
 public:
  static void Record(const DbStatusWord* word, intptr_t value) {
    const bool caller = DbOnDbThread() == 0;
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.push_back({word, value, caller});
  }
  static void Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.clear();
    gDbStatusWatch.store(&Record);
  }
  // The words answered twice within one request, those the database thread answered without their
  // being set to 2, and those set to 2 and never answered.
  static std::vector<std::string> Stop() {
    gDbStatusWatch.store(nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    enum State { kUnseen, kPosted, kAnswered };
    std::map<const DbStatusWord*, State> state;
    std::map<const DbStatusWord*, intptr_t> answer;
    std::vector<std::string> faults;
    for (const Change& c : changes_) {
      State& s = state[c.word];
      if (c.value == DB_TASK_EXECUTING) {
        s = kPosted;
        continue;
      }
      if (s == kAnswered && !c.caller)
        faults.push_back("a word answered " + std::to_string(answer[c.word]) + " was answered again with " +
                         std::to_string(c.value));
      else if (s == kUnseen && !c.caller)
        faults.push_back("a word never set to 2 was answered " + std::to_string(c.value));
      s = kAnswered;
      answer[c.word] = c.value;
    }
    for (const auto& [word, s] : state)
      if (s == kPosted) faults.push_back("a word set to 2 was never answered");
    return faults;
  }

 private:
  struct Change {
    const DbStatusWord* word;
    intptr_t value;
    bool caller;  // written on the caller's thread, not the database thread
  };
  static inline std::mutex mutex_;
  static inline std::vector<Change> changes_;
};

// The service logged in to the stand-in as persona 120.
class Online : public ::testing::Test {
 protected:
  void SetUp() override {
    StatusLog::Start();
    PrepareServer();
    ASSERT_TRUE(server_.Start(install_.env.path("store.db")));
    DbServerSetAddress("");
    ASSERT_EQ(DbCreateLocalCopy(), 1);
    ASSERT_EQ(DbStart(), DB_SUCCESS);
    ASSERT_EQ(DbWaitStatus(&gDbService.startModeStatus, 5, kWaitMs), DB_SUCCESS);
    uint8_t key[kDbMaxKeyBlock] = {0};
    uint32_t length = 0;
    if (!SessionKey(key, &length)) {
      ASSERT_TRUE(DbLoadConnectionKey(key, &length));
    }
    DbStatusWord login{0};
    const uint32_t starter = StarterVehicle();
    DbServerLoginPersona(kUser, LoginPersona(), "Sprocket", key, length, starter, starter ? 14200 : 0, starter ? 8 : 0,
                         &login);
    explicit_bzero(key, sizeof key);
    loginStatus_ = DbWaitStatus(&login, 5, kWaitMs);
    if (LoginRefused()) return;
    ASSERT_EQ(loginStatus_, DB_SUCCESS);
    ASSERT_EQ(DbGetMode(), kDbModeOnline);
  }
  virtual void PrepareServer() {}
  // The key the login carries, as the login server's session key: false takes the settings' key.
  virtual bool SessionKey(uint8_t* /*key*/, uint32_t* /*length*/) const { return false; }
  void TearDown() override {
    DbStop();
    for (const std::string& fault : StatusLog::Stop()) ADD_FAILURE() << fault;
  }
  // The persona the fixture logs in as: 120, unless a test plays the demo's own persona.
  virtual uint32_t LoginPersona() const { return kPersona; }
  // The starter vehicle the login carries (a persona just created), 0 none; and the login's result.
  virtual uint32_t StarterVehicle() const { return 0; }
  virtual bool LoginRefused() const { return false; }
  intptr_t loginStatus_ = 0;
  static intptr_t Wait(DbStatusWord& status) { return DbWaitStatus(&status, 5, kWaitMs); }
  // The server keeps the demo player's car (persona 5001's) as his and lets only its owner change
  // it: a test that changes it hands it to the logged-in persona first.
  void TakeDemoCar() {
    ASSERT_EQ(server_.Exec("UPDATE store_parts SET owner_id = " + std::to_string(kPersona) + " WHERE owner_id = 5001"),
              "");
  }
  // A car's records through event 210; the final status word in *code.
  static DbVehRecords* ReadRecords(uint32_t car, intptr_t* code) {
    DbStatusWord status{0};
    DbVehRecords* records = nullptr;
    DbGetVehRecords(car, &records, &status);
    *code = Wait(status);
    return records;
  }

  dblocal::Install install_;
  StandIn server_;
};

}  // namespace dbonline
