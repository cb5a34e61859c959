// lobbyserver [--address 127.0.0.1] [--port 43320] --db FILE [--heartbeat SECONDS] [--echo] [--log FILE]
//             [--channel-users NAME=N,...] [--chat-script FILE]
// The stand-in lobby server on the login stand-in's store, whose session keys it reads. A client
// that logs in is sent the user list of the lobby (itself) and the demo's rooms; channels are
// granted, game messages relayed between a channel's users, and a race room's game-server start
// (on this machine, the one host it names) makes the room's game server on a port of its own. The
// primary connection lists one room server, "Race Rooms", on the next port: the street lobby's,
// with its "LOBBY" room and the demo's race rooms, "Demo Race" among them with its game server.
// While nobody plays the demo's second account, the server plays its persona in "LOBBY": listed
// there, it greets whoever enters and answers whispers. Room chat and whispers are logged.
// The chat channels' servers "QLC01" to "QLC20" and "QLCLUB" are listed too, with the player counts
// --channel-users gives (a full one at 90 or more); all of them are one chat server on the port
// after the room server's, whose rooms open as players join them. The chat script, read again
// each second while it changes, makes that server refuse rooms ("refuse ID" for a room's channel
// id) and drop them ("drop ID": every user of the room loses the connection, once per change of
// the file). Direct-chat frames go to the one player they name.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "../loginserver/store.h"
#include "server.h"

namespace {
std::atomic<bool> gStop{false};
void OnSignal(int) { gStop = true; }

int Usage() {
  std::fprintf(stderr,
               "usage: lobbyserver [--address A] [--port P] --db FILE [--heartbeat SECONDS] [--echo] [--log FILE]\n"
               "                   [--channel-users NAME=N,...] [--chat-script FILE]\n"
               "       lobbyserver --describe-demo-race   (the standing room's description as hex, for checks)\n");
  return 2;
}

// "QLC05=95,QLCLUB=3": the listed channel servers' player counts.
bool ParseChannelUsers(const std::string& text, std::map<std::string, uint32_t>& out) {
  std::stringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    char* end = nullptr;
    const unsigned long n = std::strtoul(item.c_str() + eq + 1, &end, 10);
    if (!end || *end || n > 100000) return false;
    out[item.substr(0, eq)] = uint32_t(n);
  }
  return true;
}

// The chat script: the rooms refused and those to drop.
struct ChatScript {
  std::mutex lock;
  std::set<uint32_t> refused;
  // The file as last read: its change time to the nanosecond, size and inode, so that a script
  // written twice within one second (a test's, a quick edit) is read both times.
  struct timespec seenTime {};
  off_t seenSize = -1;
  ino_t seenInode = 0;
};

// Reads the script again when it changed; the rooms it drops, once per change.
std::vector<uint32_t> ReadChatScript(const std::string& path, ChatScript& script) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  if (st.st_mtim.tv_sec == script.seenTime.tv_sec && st.st_mtim.tv_nsec == script.seenTime.tv_nsec &&
      st.st_size == script.seenSize && st.st_ino == script.seenInode)
    return {};
  script.seenTime = st.st_mtim;
  script.seenSize = st.st_size;
  script.seenInode = st.st_ino;
  std::ifstream in(path);
  std::set<uint32_t> refused;
  std::vector<uint32_t> drops;
  for (std::string line; std::getline(in, line);) {
    std::stringstream words(line);
    std::string verb;
    long id = 0;
    if (!(words >> verb >> id) || id <= 0) continue;
    if (verb == "refuse") refused.insert(uint32_t(id));
    else if (verb == "drop") drops.push_back(uint32_t(id));
  }
  std::lock_guard<std::mutex> g(script.lock);
  script.refused = std::move(refused);
  return drops;
}

// The standing race of the demo's street lobby: the database stand-in's race 7000 for two players
// over two laps, described as the client of this version reads a room's description.
TQNRiffRecord DemoRace(uint32_t id) {
  TQNRiffRecord r = lobbysrv::RoomRecord("Demo Race", id);
  auto put32 = [&r](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r.data[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put32(0, 7000);                              // the race id
  std::memcpy(r.data + 21, "Demo Race", 9);    // the race name
  r.data[96] = 2 | 2 << 4;                     // two places, two players at least
  r.data[97] = 1 | 2 << 4;                     // one round, two laps
  const uint32_t version[3] = {CALDREVO_VERSION_MAJOR, CALDREVO_VERSION_MINOR, CALDREVO_VERSION_PATCH};
  for (int i = 0; i < 3; ++i) put32(212 + 4 * size_t(i), version[i]);
  r.maxReady = 2;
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
  std::string address = "127.0.0.1", dbPath, logPath, chatScriptPath;
  std::map<std::string, uint32_t> channelUsers;
  long port = 43320, heartbeat = 0;
  bool echo = false;
  if (argc == 2 && std::string(argv[1]) == "--describe-demo-race") {
    // The 224 bytes of the description a client reads, for a reader written apart to decode.
    const TQNRiffRecord room = DemoRace(104);
    for (size_t i = 0; i < 224; ++i) std::printf("%02x", room.data[i]);
    std::printf("\n");
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--address" && i + 1 < argc) address = argv[++i];
    else if (a == "--port" && i + 1 < argc) port = std::strtol(argv[++i], nullptr, 10);
    else if (a == "--db" && i + 1 < argc) dbPath = argv[++i];
    else if (a == "--heartbeat" && i + 1 < argc) heartbeat = std::strtol(argv[++i], nullptr, 10);
    else if (a == "--echo") echo = true;
    else if (a == "--log" && i + 1 < argc) logPath = argv[++i];
    else if (a == "--channel-users" && i + 1 < argc) {
      if (!ParseChannelUsers(argv[++i], channelUsers)) return Usage();
    } else if (a == "--chat-script" && i + 1 < argc) chatScriptPath = argv[++i];
    else return Usage();
  }
  if (dbPath.empty() || port <= 0 || port > 65535 || heartbeat < 0) return Usage();
  logins::Store store;
  if (!store.Open(dbPath)) return 1;
  const lobbysrv::KeyLookup keys = [&store](const uint8_t digest[16]) { return store.SessionKey(digest); };
  // The primary lobby server, and beside it on the next port the street lobby's room server: a
  // connection to one host and port is one server to the client's library.
  lobbysrv::Server server(keys), rooms(keys), chat(keys);
  for (lobbysrv::Server* s : {&server, &rooms, &chat}) {
    s->SetHeartbeat(int(heartbeat));
    s->SetEcho(echo);
    s->SetRecording(false);  // nothing here reads what the clients sent
    s->SetWelcome(Welcome);
    if (!logPath.empty() && !s->SetLog(logPath)) std::fprintf(stderr, "lobbyserver: cannot write %s\n", logPath.c_str());
  }
  // The primary server tells its users who else is on, which the contact lists' online checks ask.
  server.SetAnnounceUsers(true);
  rooms.SetRooms(true);
  // The lobby's chat room and its race rooms; "Demo Race" stands, its game server running.
  rooms.AddRoom(lobbysrv::RoomRecord("LOBBY", 100));
  rooms.AddStandingRoom(DemoRace(104));
  // The demo's second player stands in the lobby's chat room while nobody plays that account.
  if (const auto rival = store.PersonaByName("Rival Driver", "Caldrevo")) {
    lobbysrv::Server::HousePlayer house;
    house.user.userId = uint32_t(rival->gameUserId);
    std::snprintf(house.user.name, sizeof house.user.name, "%s", rival->name.c_str());
    house.rooms = {100};
    house.greeting = "Evening, %s. Fancy a race at the docks?";
    house.answer = "Not now, I'm tuning the car. Meet me in the Demo Race room.";
    rooms.SetHousePlayer(house);
    // On the lobby itself too, so that a "/w" finds it online and its direct chat is answered.
    house.rooms.clear();
    house.greeting.clear();
    house.onServer = true;
    server.SetHousePlayer(house);
  }
  // The chat channels: a room opens as its first player joins; the script refuses rooms.
  chat.SetRooms(true);
  ChatScript script;
  chat.SetChannelScript([&script](const TQNChannelRecord& request) {
    std::lock_guard<std::mutex> g(script.lock);
    return script.refused.count(request.id) ? lobbysrv::ChannelAnswer{531, -7} : lobbysrv::ChannelAnswer{};
  });
  std::vector<TQNServerRecord> listed = {lobbysrv::RoomServerRecord("Race Rooms", 9, address, uint16_t(port + 1))};
  for (int i = 0; i <= 20; ++i) {
    char name[16];
    if (i == 0) std::snprintf(name, sizeof name, "QLCLUB");
    else std::snprintf(name, sizeof name, "QLC%02d", i);
    TQNServerRecord r = lobbysrv::RoomServerRecord(name, uint32_t(20 + i), address, uint16_t(port + 2));
    // A few players in each public channel unless told otherwise.
    const auto given = channelUsers.find(name);
    r.value60 = given != channelUsers.end() ? given->second : i == 0 ? 0u : uint32_t(3 + (i * 7) % 11);
    listed.push_back(r);
  }
  server.SetRoomServers(listed);
  // The one game-server host a start names: this machine.
  rooms.SetGameServers({lobbysrv::GameHostRecord("demo", "local", "127.0.0.1")});
  if (port >= 65534 || !server.Listen(address, uint16_t(port)) || !rooms.Listen(address, uint16_t(port + 1)) ||
      !chat.Listen(address, uint16_t(port + 2)))
    return 1;
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  server.Start();
  rooms.Start();
  chat.Start();
  if (!rooms.StartRoomGame(104)) std::fprintf(stderr, "lobbyserver: the demo race's game server did not start\n");
  // What scripts/run.sh waits for before it starts the client.
  std::printf("lobbyserver: listening on %s:%ld\n", address.c_str(), port);
  std::fflush(stdout);
  for (int turn = 0; !gStop; ++turn) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (turn % 10 == 0)
      for (uint32_t id : ReadChatScript(chatScriptPath, script)) chat.DropChannel(id);
  }
  chat.Stop();
  rooms.Stop();
  server.Stop();
  return 0;
}
