// The login tests' world: a client install in a private folder (settings store, the demo ticket
// library in its network-play folder, the stand-in's public key, a forced log), and the stand-in
// login server run as a program with a store of its own, whose replies a test can script.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../commlib/loopback.h"
#include "host/install.h"
#include "host/registry.h"
#include "netplay/loginconn.h"
#include "netplay/loginmsgs.h"
#include "netplay/tqnlog.h"
#include "netplay/tqnlogin.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace logintest {

inline const std::string kBuild = testsupport::BuildDir();
inline const std::string kLoginServer = kBuild + "/tools/loginserver/loginserver";
inline const std::string kTicketLibrary = kBuild + "/tools/raverizid/RaveRizid.so";
constexpr const char* kTicketKey = "SOFTWARE\\OZCom\\ZedaDivi";
constexpr const char* kSystemKey = "SOFTWARE\\Ostrelli\\Vorrikan\\System";
constexpr const char* kUser = "racer";
constexpr const char* kPassword = "correct-horse";
constexpr uint32_t kCustomer = 4242;
constexpr const char* kService = "caldrevo-test";

// Runs a command through the shell; its exit status.
inline int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The stand-in server program with a store, a key pair and an account of its own.
class StandIn {
 public:
  // With `demo`, a copy of the demo installation's key pair and store; else a pair and an
  // account of its own.
  void Start(bool demo = false) {
    dir_ = std::make_unique<testsupport::TempEnv>();
    if (demo) {
      namespace fs = std::filesystem;
      fs::copy_file(kBuild + "/demo/loginserver.key", Path("server.key"));
      fs::copy_file(kBuild + "/demo/pub.key", Path("pub.key"));
      fs::copy_file(kBuild + "/demo/netplay.sqlite", Path("store.sqlite"));
    } else {
      ASSERT_EQ(Shell(kLoginServer + " --make-key " + Path("server.key") + " " + Path("pub.key")), 0);
      testsupport::WriteFile(Path("seed.txt"), "account " + std::string(kUser) + " " + kPassword + " " +
                                                   std::to_string(kCustomer) + "\ngame Caldrevo 1.0.0.0\n");
      ASSERT_EQ(Shell(kLoginServer + " --db " + Path("store.sqlite") + " --seed " + Path("seed.txt") + " --init"),
                0);
    }
    std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 20 && pid_ <= 0; ++attempt) {
      const uint16_t base = uint16_t(20000 + rng() % 40000);
      Launch(base);
    }
    ASSERT_GT(pid_, 0) << "the stand-in login server did not start";
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~StandIn() { Stop(); }

  std::string Path(const std::string& name) const { return dir_->path(name); }
  uint16_t base() const { return base_; }
  uint16_t aai() const { return uint16_t(base_ + 3); }

  // Runs statements on the server's store.
  bool Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(Path("store.sqlite").c_str(), &db) == SQLITE_OK;
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (error) ADD_FAILURE() << error;
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
  }
  // The first column of the first row as text, or none.
  std::optional<std::string> Query(const std::string& sql) {
    sqlite3* db = nullptr;
    std::optional<std::string> v;
    if (sqlite3_open(Path("store.sqlite").c_str(), &db) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
          sqlite3_column_type(st, 0) != SQLITE_NULL)
        v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return v;
  }
  // The next request of `type` gets these bytes (framed under `replyType` when given).
  void Script(uint16_t type, std::optional<uint16_t> replyType, const std::vector<uint8_t>& bytes,
              bool thenSilent = false) {
    std::string hex;
    char two[3];
    for (uint8_t b : bytes) {
      std::snprintf(two, sizeof two, "%02X", b);
      hex += two;
    }
    ASSERT_TRUE(Sql("INSERT INTO scripted_replies (request, reply_type, send, then_silent, remaining) VALUES (" +
                    std::to_string(type) + ", " + (replyType ? std::to_string(*replyType) : "NULL") + ", X'" + hex +
                    "', " + (thenSilent ? "1" : "0") + ", 1)"));
  }

 private:
  void Launch(uint16_t base) {
    const std::string program = kLoginServer, port = std::to_string(base);
    const std::string db = Path("store.sqlite"), key = Path("server.key"), log = Path("server.log");
    pid_t pid = ::fork();
    if (pid == 0) {
      FILE* out = std::freopen(log.c_str(), "a", stdout);
      (void)out;
      ::dup2(STDOUT_FILENO, STDERR_FILENO);
      ::execl(program.c_str(), program.c_str(), "--port", port.c_str(), "--db", db.c_str(), "--key", key.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid < 0) return;
    // It says so once all four ports are its own. A connection alone proves nothing: another
    // program may hold one of them, and the server then ends.
    const std::string listening = "loginserver: listening on 127.0.0.1:" + port + "\n";
    for (int i = 0; i < 1000; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;  // a port was taken: another base
      if (testsupport::ReadFile(log).find(listening) != std::string::npos) {
        pid_ = pid;
        base_ = base;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  std::unique_ptr<testsupport::TempEnv> dir_;
  pid_t pid_ = -1;
  uint16_t base_ = 0;
};

// The client's side: an install folder with the ticket library and a public key, and the log.
class ClientInstall {
 public:
  explicit ClientInstall(const std::string& publicKeyFile) {
    namespace fs = std::filesystem;
    host::RegSetString(host::RegRoot::LocalMachine, host::kAppPathsKey, "Path", env.dir());
    fs::create_directories(env.path("tqn"));
    fs::create_symlink(kTicketLibrary, env.path("tqn/RaveRizid.so"));
    if (!publicKeyFile.empty()) fs::copy_file(publicKeyFile, env.path("pub.key"));
    gNetLog = new cLogStream(env.path("Quelm_Log.txt").c_str(), 1);
  }
  ~ClientInstall() {
    TQNLogin_ReleaseInterface();
    delete gNetLog;
    gNetLog = nullptr;
    SetLoginClock(nullptr);
  }
  std::string Log() const { return testsupport::ReadFile(env.path("Quelm_Log.txt")); }
  // Whether a log line ends with `tail`.
  bool LogLineEnds(const std::string& tail) const {
    const std::string log = Log();
    for (size_t at = log.find(tail); at != std::string::npos; at = log.find(tail, at + 1))
      if (at + tail.size() == log.size() || log[at + tail.size()] == '\n') return true;
    return false;
  }
  void SetTicketSetting(const char* name, const std::string& value) {
    host::RegSetString(host::RegRoot::LocalMachine, kTicketKey, name, value);
  }
  // Makes the interface with the texts reset, so that tickets come by the library's settings.
  cTQNLoginInterface* Interface(const char* base = "", const char* server = "") {
    cTQNLoginInterface* login = TQNLogin_GetInterface("RaveRizid.Dll", base, server);
    EXPECT_NE(login, nullptr) << Log();
    return login;
  }

  testsupport::TempEnv env;
};

}  // namespace logintest
