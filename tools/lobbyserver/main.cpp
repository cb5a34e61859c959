// lobbyserver [--address 127.0.0.1] [--port 43320] --db FILE [--heartbeat SECONDS] [--echo] [--log FILE]
// The stand-in lobby server on the login stand-in's store, whose session keys it reads. A client
// that logs in is sent the user list of the lobby (itself) and the demo's rooms; channels are
// granted, game messages relayed between a channel's users, and a race room's game-server start
// (on this machine, the one host it names) makes the room's game server on a port of its own. It
// is its own room server: the primary connection lists this host and port, and the demo's rooms
// are race rooms players can join.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "../loginserver/store.h"
#include "server.h"

namespace {
std::atomic<bool> gStop{false};
void OnSignal(int) { gStop = true; }

int Usage() {
  std::fprintf(stderr, "usage: lobbyserver [--address A] [--port P] --db FILE [--heartbeat SECONDS] [--echo] [--log FILE]\n");
  return 2;
}

TQNRiffRecord Room(const char* name, uint32_t id, uint16_t users) {
  TQNRiffRecord r{};
  std::snprintf(r.name, sizeof r.name, "%s", name);
  r.protocol = 33;
  r.commId = id;
  r.userCount = users;
  r.maxReady = 8;
  return r;
}

// What a client sees once it is in: who is on the lobby (itself) and the rooms.
void Welcome(lobbysrv::Server& server, int connection) {
  const TQNLoginInfoRecord login = server.LoginOf(connection);
  server.Send(connection, 529, lobbysrv::UserListBody(0, {login.user}));
  server.Send(connection, 1025, lobbysrv::RiffListBody(server.Rooms()));
}
}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1", dbPath, logPath;
  long port = 43320, heartbeat = 0;
  bool echo = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--address" && i + 1 < argc) address = argv[++i];
    else if (a == "--port" && i + 1 < argc) port = std::strtol(argv[++i], nullptr, 10);
    else if (a == "--db" && i + 1 < argc) dbPath = argv[++i];
    else if (a == "--heartbeat" && i + 1 < argc) heartbeat = std::strtol(argv[++i], nullptr, 10);
    else if (a == "--echo") echo = true;
    else if (a == "--log" && i + 1 < argc) logPath = argv[++i];
    else return Usage();
  }
  if (dbPath.empty() || port <= 0 || port > 65535 || heartbeat < 0) return Usage();
  logins::Store store;
  if (!store.Open(dbPath)) return 1;
  lobbysrv::Server server([&store](const uint8_t digest[16]) { return store.SessionKey(digest); });
  server.SetHeartbeat(int(heartbeat));
  server.SetEcho(echo);
  server.SetRecording(false);  // nothing here reads what the clients sent
  server.SetWelcome(Welcome);
  if (!logPath.empty() && !server.SetLog(logPath)) std::fprintf(stderr, "lobbyserver: cannot write %s\n", logPath.c_str());
  server.SetRooms(true);
  for (const TQNRiffRecord& room : {Room("Main Street", 101, 0), Room("Harbour Run", 102, 0), Room("Canyon Drags", 103, 0)})
    server.AddRoom(room);
  TQNServerRecord self{};
  std::snprintf(self.name, sizeof self.name, "Race Rooms");
  self.value32 = 9;
  std::snprintf(self.address, sizeof self.address, "%s", address.c_str());
  self.value52 = uint32_t(port);
  server.SetRoomServers({self});
  // The one game-server host a start names: this machine.
  TQNGameServerRecord host{};
  std::snprintf(host.text0, sizeof host.text0, "demo");
  std::snprintf(host.text65, sizeof host.text65, "local");
  std::snprintf(host.text130, sizeof host.text130, "127.0.0.1");
  server.SetGameServers({host});
  if (!server.Listen(address, uint16_t(port))) return 1;
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  server.Start();
  // What scripts/run.sh waits for before it starts the client.
  std::printf("lobbyserver: listening on %s:%ld\n", address.c_str(), port);
  std::fflush(stdout);
  while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  return 0;
}
