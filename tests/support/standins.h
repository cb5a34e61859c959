// The four stand-in servers of the demo (database, login, lobby, web) started for one test, each on
// a free port of 127.0.0.1, over private copies of the demo's stores, with a shard list of the
// test's own that names those ports. Settings() rewrites a copy of the demo's settings store so that
// the client finds them; the servers end (and are waited for) when the object goes.
#pragma once
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/paths.h"
#include "support/tempenv.h"
#include "support/webstandin.h"

namespace testsupport {

class StandIns {
 public:
  // `dir` holds the stores, logs and the web root; `demo` is the built demo installation; `registry`
  // the settings store the database server reads its connection key from.
  StandIns(const std::string& dir, const std::string& demo, const std::string& registry)
      : dir_(dir), demo_(demo), registry_(registry) {}
  ~StandIns() { Stop(); }
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;

  // "" when all four listen, else what failed. `shards` is the shard list served; "@LOGIN@",
  // "@LOBBY@" in it become the ports taken.
  std::string Start(const std::string& shards) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir_ + "/web", ec);
    fs::copy_file(demo_ + "/netplay.sqlite", dir_ + "/netplay.sqlite", fs::copy_options::overwrite_existing, ec);
    if (ec) return "no demo login store: " + ec.message();
    // The database server seeds a store of its own from the catalogue, as its first run does: the
    // demo's store holds what a player did with `make run` (paychecks cashed, cars bought).
    fs::remove(dir_ + "/dbserver.sqlite", ec);
    fs::remove(RequestLog(), ec);
    // The demo web's pages stay reachable beside the list.
    // The clubs' members pages are the database server's own, written from its store.
    for (const auto& entry : fs::directory_iterator(demo_ + "/Web", ec))
      if (entry.path().filename() != "shards.ini" && entry.path().filename() != "clubs")
        fs::create_symlink(entry.path(), dir_ + "/web/" + entry.path().filename().string(), ec);
    const std::string tools = testsupport::BuildDir() + "/tools/";
    login_ = Launch("loginserver", 4, [&](int port) {
      return std::vector<std::string>{tools + "loginserver/loginserver", "--port", std::to_string(port), "--db",
                                      dir_ + "/netplay.sqlite", "--key", demo_ + "/loginserver.key"};
    });
    if (!login_.pid) return "the login stand-in did not start: " + ReadFile(dir_ + "/loginserver.log");
    lobby_ = Launch("lobbyserver", 3, [&](int port) {
      return std::vector<std::string>{tools + "lobbyserver/lobbyserver", "--port", std::to_string(port), "--db",
                                      dir_ + "/netplay.sqlite", "--heartbeat", "60", "--log", dir_ + "/lobby.log"};
    });
    if (!lobby_.pid) return "the lobby stand-in did not start: " + ReadFile(dir_ + "/lobbyserver.log");
    db_ = Launch("dbserver", 1, [&](int port) {
      return std::vector<std::string>{tools + "dbserver/dbserver", "--port", std::to_string(port), "--db",
                                      dir_ + "/dbserver.sqlite", "--catalog", demo_ + "/Data/DB/Online.MDB",
                                      "--install", demo_,
                                      "--accounts", dir_ + "/netplay.sqlite", "--log", RequestLog(), "--demo",
                                      "--club-pages", dir_ + "/web/clubs", "--club-pages-script",
                                      testsupport::SourceDir() + "/tools/mkweb/clubs.py"};
    });
    if (!db_.pid) return "the database stand-in did not start: " + ReadFile(dir_ + "/dbserver.log");
    std::string list = std::regex_replace(shards, std::regex("@LOGIN@"), std::to_string(login_.port));
    list = std::regex_replace(list, std::regex("@LOBBY@"), std::to_string(lobby_.port));
    WriteFile(dir_ + "/web/shards.ini", list);
    web_ = std::make_unique<WebStandIn>(dir_ + "/web", dir_ + "/webserver.log");
    if (web_->Base().empty()) return "the web stand-in did not start";
    return "";
  }

  void Stop() {
    for (Server* s : {&db_, &lobby_, &login_})
      if (s->pid > 0) ::kill(s->pid, SIGTERM), ::waitpid(s->pid, nullptr, 0), s->pid = 0;
    web_.reset();
  }

  // The demo's settings with the servers' ports and the shard list's address put in; the launcher's
  // account too when `user` is given.
  std::string Settings(std::string text, const std::string& user = "") const {
    auto set = [&text](const std::string& name, const std::string& value) {
      text = std::regex_replace(text, std::regex("\"" + name + "\"=[^\n]*"), "\"" + name + "\"=" + value);
    };
    char dword[16];
    std::snprintf(dword, sizeof dword, "dword:%08x", db_.port);
    set("DBServerPort", dword);
    std::snprintf(dword, sizeof dword, "dword:%08x", lobby_.port);
    set("AnalyzePort", dword);
    set("Auth_TQN_AAI_Port", "\"" + std::to_string(login_.port + 3) + "\"");
    set("ShardUrl", "\"" + ShardUrl() + "\"");
    if (!user.empty()) {
      set("LauncherUser", "\"" + user + "\"");
      set("LauncherPassword", "\"" + user + "\"");
    }
    return text;
  }

  std::string ShardUrl() const { return web_ ? web_->Base() + "/shards.ini" : ""; }
  int LoginPort() const { return login_.port; }
  int LobbyPort() const { return lobby_.port; }
  int DbPort() const { return db_.port; }
  std::string LoginStore() const { return dir_ + "/netplay.sqlite"; }
  std::string Database() const { return dir_ + "/dbserver.sqlite"; }
  // The database server's line per part request (purchases, repairs, moves, destructions).
  std::string RequestLog() const { return dir_ + "/dbserver.requests.log"; }
  // The demo's shard list with the test's ports: "Harbour City" open, "Old Town" closed.
  static std::string DemoShards() {
    return "[Harbour City]\nShardId=1\nStatusId=0\nPopulation=42\nMaxPersonasPerUser=2\nLoginServerIP=127.0.0.1\n"
           "LoginServerPort=@LOGIN@\nLobbyServerIP=127.0.0.1\nLobbyServerPort=@LOBBY@\nQLMTSServerIP=127.0.0.1\n\n"
           "[Old Town]\nShardId=2\nStatusId=1\nStatus_Reason=Closed for road works until the weekend.\nPopulation=0\n"
           "MaxPersonasPerUser=2\nLoginServerIP=127.0.0.1\nLoginServerPort=@LOGIN@\nLobbyServerIP=127.0.0.1\n"
           "LobbyServerPort=@LOBBY@\nQLMTSServerIP=127.0.0.1\n";
  }

 private:
  struct Server {
    pid_t pid = 0;
    int port = 0;
  };

  // Starts a server on a random base port until one takes it (it says "listening on" once all its
  // `span` ports are its own; another program holding one makes it end).
  template <class Args>
  Server Launch(const std::string& name, int span, Args args) {
    std::mt19937 rng(std::random_device{}());
    const std::string log = dir_ + "/" + name + ".log";
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int port = 20000 + static_cast<int>(rng() % (40000 - span));
      std::vector<std::string> argv = args(port);
      const pid_t pid = ::fork();
      if (pid < 0) break;
      if (pid == 0) {
        // A test that dies early must not leave its servers behind.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (std::freopen(log.c_str(), "a", stdout)) ::dup2(STDOUT_FILENO, STDERR_FILENO);
        ::setenv("CALDREVO_REGISTRY", registry_.c_str(), 1);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
      }
      const std::string listening = name + ": listening on 127.0.0.1:" + std::to_string(port) + "\n";
      bool ended = false;
      for (int i = 0; i < 1000 && !ended; ++i) {
        ended = ::waitpid(pid, nullptr, WNOHANG) == pid;  // a port was taken: another one
        if (!ended && ReadFile(log).find(listening) != std::string::npos) return {pid, port};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!ended) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    }
    return {};
  }

  std::string dir_, demo_, registry_;
  Server login_, lobby_, db_;
  std::unique_ptr<WebStandIn> web_;
};

}  // namespace testsupport
