// dbserver [--address 127.0.0.1] [--port 43300] --db FILE [--catalog SHIPPED_DB --install FOLDER]
//          [--accounts LOGIN_STORE] [--max-connections 64]
//          [--idle SECONDS] [--log FILE] [--demo] [--club-pages DIR --club-pages-script clubs.py]
// The catalogue, the client's shipped local database, is what the physics check compares with;
// the installation folder beside it holds the car kit (Data/Models) whose body archives give each
// car's body check value, so a catalogue comes with its installation.
// The connection key is the settings store's "DBConnectionKey" (the same value the client uses).
// At most --max-connections clients are served at once; a connection that has not logged in
// within --idle seconds (60), or stops answering the heartbeats for as long, is closed. --demo adds
// the demo's race lobbies, the standing demo race and the rival's car (demo_rows.cpp). --log appends
// a line for each part request (message id, persona, part words), for checking what a client sent.
// --club-pages has the clubs' members pages written into DIR by the script (tools/mkweb/clubs.py)
// at the start and after each change of a club's members, so the web stand-in serves them as they are.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "db_key.h"
#include "host/msgbox.h"
#include "shell/textsys.h"
#include "demo_rows.h"
#include "server.h"

namespace {
std::atomic<bool> gStop{false};
void OnSignal(int) { gStop = true; }
}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1", dbPath, catalogPath, installPath, accountsPath, logPath, clubPages, clubScript;
  long port = 43300, maxConnections = 64, idle = 60;
  bool demo = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--address" && i + 1 < argc) address = argv[++i];
    else if (a == "--port" && i + 1 < argc) port = std::strtol(argv[++i], nullptr, 10);
    else if (a == "--db" && i + 1 < argc) dbPath = argv[++i];
    else if (a == "--catalog" && i + 1 < argc) catalogPath = argv[++i];
    else if (a == "--install" && i + 1 < argc) installPath = argv[++i];
    else if (a == "--accounts" && i + 1 < argc) accountsPath = argv[++i];
    else if (a == "--max-connections" && i + 1 < argc) maxConnections = std::strtol(argv[++i], nullptr, 10);
    else if (a == "--idle" && i + 1 < argc) idle = std::strtol(argv[++i], nullptr, 10);
    else if (a == "--log" && i + 1 < argc) logPath = argv[++i];
    else if (a == "--demo") demo = true;
    else if (a == "--club-pages" && i + 1 < argc) clubPages = argv[++i];
    else if (a == "--club-pages-script" && i + 1 < argc) clubScript = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: dbserver [--address A] [--port P] --db FILE [--catalog FILE --install FOLDER] [--accounts FILE] "
                   "[--max-connections N] [--idle SECONDS] [--log FILE] [--demo] [--club-pages DIR "
                   "--club-pages-script FILE]\n");
      return 2;
    }
  }
  if (maxConnections < 1 || maxConnections > 1000 || idle < 1 || idle > 65535) {
    std::fprintf(stderr, "dbserver: --max-connections takes 1..1000, --idle 1..65535 seconds\n");
    return 2;
  }
  if (dbPath.empty() || port <= 0 || port > 65535) {
    std::fprintf(stderr, "dbserver: a database file and a port 1..65535 are needed\n");
    return 2;
  }
  // Without the installation's car kit every car would check as one without a body.
  std::error_code missing;
  if (!catalogPath.empty() &&
      (installPath.empty() || !std::filesystem::is_directory(std::filesystem::path(installPath) / "Data" / "Models", missing))) {
    std::fprintf(stderr, "dbserver: --catalog needs --install, the installation folder whose Data/Models holds the "
                         "cars' archives (%s has none)\n", installPath.empty() ? "no folder given" : installPath.c_str());
    return 2;
  }
  // The client's code that the server runs (the cars' check) has none of the client's texts and
  // no one to answer a box: what it reports goes to the server's log, never a window on whatever
  // display the server inherited (one opened over the players' game and held the request's thread).
  TextSys_SetReport([](const char* text) {
    std::fprintf(stderr, "dbserver: %s (the client's built-in words are used)\n", text);
  });
  host::SetMessageBoxHandler([](const std::string& text, const std::string& caption, unsigned flags) {
    std::fprintf(stderr, "dbserver: %s: %s\n", caption.c_str(), text.c_str());
    return (flags & 0xF) == host::kMbYesNo ? host::kIdYes : host::kIdOk;
  });
  uint8_t key[16];
  if (!dbs::LoadKey(key)) {
    std::fprintf(stderr, "dbserver: no usable DBConnectionKey in the settings store\n");
    return 2;
  }
  dbs::Server server;
  if (!server.Open(dbPath)) return 1;
  if (!catalogPath.empty() && !server.OpenCatalog(catalogPath)) return 1;
  server.SetInstall(installPath);
  // After the catalogue's rows: the rival's car copies the demo player's.
  if (demo) dbs::SeedDemoRows(server.db());
  if (demo) dbs::SetTradeHouse(dbs::kDemoTradeHouse);
  if (clubPages.empty() != clubScript.empty()) {
    std::fprintf(stderr, "dbserver: --club-pages and --club-pages-script go together\n");
    return 2;
  }
  dbs::SetClubPages(dbPath, clubPages, clubScript);
  server.SetAccounts(accountsPath);
  server.SetKey(key);
  server.SetLimits(uint16_t(maxConnections), uint16_t(idle));
  if (!logPath.empty() && !server.SetRequestLog(logPath)) {
    std::fprintf(stderr, "dbserver: cannot open the request log %s\n", logPath.c_str());
    return 1;
  }
  explicit_bzero(key, sizeof key);
  if (!server.Listen(address, static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "dbserver: cannot listen on %s:%ld\n", address.c_str(), port);
    return 1;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::printf("dbserver: listening on %s:%ld\n", address.c_str(), port);
  std::fflush(stdout);
  server.Run(gStop);
  return 0;
}
