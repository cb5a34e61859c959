// The stand-in lobby server, on loopback. A client connects over TCP and logs in with its login
// record (256, or 769 as a monitor) in plain; the server finds the login's session key by the MD5
// digest the record carries (refusing a digest it does not know with 554), answers 288 (776 for a
// monitor), and from then on every message both ways but the heartbeats (535, 519) travels in a
// 4353 wrapper under that key, one DES-CBC chain per direction on TCP and a fresh chain per
// datagram on UDP. It grants channel requests (532, or what its owner scripts: 533 or a refusal),
// answers the UDP probes of a UDP channel on its UDP port (unless told to stay silent), refuses
// flag 0x20 on channels granted with 533, answers the game-server list request (1026) and a start
// on a host (540), relays game messages to the other users of their channel (over TCP, or UDP on
// a datagram channel to a user whose UDP works; on channel 0 to everybody on the server), without
// the recipient words that lead a message to some users, keeps the user data a client sets (259)
// and answers a user-info request (294) with that user's record (516) while the user is logged
// in (and sends that record to everybody in a room with the user when it sets new data), answers
// heartbeat requests, asks for them itself after a quiet
// spell when told to, echoes game messages when told to, and sends whatever commands or raw bytes
// its owner scripts.
//
// With rooms on it also plays a lobby's rooms: the primary connection lists its room servers
// (530 after each login, 525 for one asked for), every channel not preferring datagrams is a race
// room with its room data (275, passed on as 537), joins and leaves reach the room's
// users (524, 520, 518 to everybody), the first user in is the room's master (551), who alone may
// boot a user from it (279: the user hears 538 and is out; anybody else is refused with 4095), ready flags
// (channel flags 32 and 64) go to the room as 265, the user lists (257) and both room lists (770,
// 780) are answered from what it knows, and a start makes the room's game server. As a lobby
// server does, it tells everybody on it of a room a player opened (526, and 537 with the room's
// record to those outside it), of each change of its data (537), and of the room dropped once its
// last user left (527).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "netplay/msgpack.h"

namespace lobbysrv {

// One message a connection received after its login: the (inner) message, header included.
struct Received {
  uint16_t opcode = 0;
  std::vector<uint8_t> message;
  bool wrapped = false;
};

// The session key of a login's digest, or none (the login is then refused).
using KeyLookup = std::function<std::optional<std::vector<uint8_t>>(const uint8_t digest[16])>;

// What the server answers a login: none accepts it (with the record's user id, which the script
// may change); bytes are written as they are and the connection ends; empty bytes say nothing and
// leave the connection open.
using LoginScript = std::function<std::optional<std::vector<uint8_t>>(TQNLoginInfoRecord& login)>;

// The answer to a channel request: 532 or 533 with the channel id (0: the server assigns one), a
// refusal (531) with its code, or 0 for no answer.
struct ChannelAnswer {
  uint16_t opcode = 532;
  int32_t word = 0;
};
using ChannelScript = std::function<ChannelAnswer(const TQNChannelRecord& request)>;

class Server {
 public:
  explicit Server(KeyLookup lookup);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on the address and port (0: any free port); false with a message on stderr.
  bool Listen(const std::string& address, uint16_t port);
  uint16_t Port() const { return port_; }
  // Serves on a thread of its own until Stop, which ends every connection.
  void Start();
  void Stop();
  // Connections whose thread has not been joined yet: an ended one is joined at the accept loop's
  // next turn (a tenth of a second at most).
  size_t Serving();

  // After `seconds` without a byte from a client the server sends it a heartbeat request (0: never).
  void SetHeartbeat(int seconds) { heartbeatSeconds_ = seconds; }
  // Game messages (128-154) go back to their sender as they came.
  void SetEcho(bool echo) { echo_ = echo; }
  // Whether each connection keeps what it receives for ReceivedOf (on at first). A server that
  // runs on with nobody asking turns it off, so that an echo does not grow it without end.
  void SetRecording(bool on) { recording_ = on; }
  // Holds each user list this long between taking it and writing it (a test's slow server).
  void SetUserListDelay(int milliseconds) { userListDelayMs_ = milliseconds; }
  // Tells everybody logged in of each login (515 with the user's record) and logoff (514), and a
  // new login of everybody already in, as a primary lobby server does (off at first).
  void SetAnnounceUsers(bool on) { announceUsers_ = on; }
  // Called on a connection's thread right after its login was accepted.
  void SetWelcome(std::function<void(Server&, int connection)> welcome) { welcome_ = std::move(welcome); }
  void SetLoginScript(LoginScript script) { loginScript_ = std::move(script); }
  void SetChannelScript(ChannelScript script) { channelScript_ = std::move(script); }
  // The UDP probes of a new UDP channel go unanswered.
  void SetUdpSilent(bool silent) { udpSilent_ = silent; }
  // The hosts the game-server list (1026) names.
  void SetGameServers(std::vector<TQNGameServerRecord> hosts);
  uint16_t UdpPort() const { return udpPort_; }
  // The room servers named to every login (530) and by a server-info request (525).
  void SetRoomServers(std::vector<TQNServerRecord> servers);
  // Channels other than datagram ones become race rooms with users, a master and ready flags.
  void SetRooms(bool on) { rooms_ = on; }
  // A race room that exists before anybody joins (its comm id must be set).
  void AddRoom(const TQNRiffRecord& room);
  // The race rooms as the room list (1025) gives them.
  std::vector<TQNRiffRecord> Rooms();
  // A room that stands whether anybody is in it or not: added as AddRoom does, and put back as it
  // was given (its data, no master, nobody ready) each time its last user leaves. Empty, it is
  // counted as one user: clients list only rooms that somebody holds, and the house holds this one
  // (a player who joins it is told the real count).
  void AddStandingRoom(const TQNRiffRecord& room);
  // Starts the room's game server as a start on a host does, with nobody asking; false when it
  // does not start.
  bool StartRoomGame(uint32_t commId);
  // A start on a host (266) for a race room makes the room's game server: a server of its own on
  // a port of its own, on this address, whose channels are all the race's (SetRaceChannels). The
  // room's users and everybody else hear 540; a server-info request (268) for the room's comm id
  // names the game server's address and port. Scripted: the start fails, and everybody hears the
  // room's game state 8 (548) instead.
  void SetGameStartFails(bool fails) { gameStartFails_ = fails; }
  // Every channel, datagram ones too, is a race channel: joins and leaves reach its users, and a
  // joiner hears who was in before it. What a room's game server is.
  void SetRaceChannels(bool on) { raceChannels_ = on; }
  // A player the server plays while nobody is logged in with its user id: listed among the users
  // of its rooms, it greets whoever enters one with a room line ("%s" is the newcomer's name) and
  // answers every whisper with `answer`. Set before Start. A user that logs in with its id takes
  // its place; the house plays it again once that user is gone.
  struct HousePlayer {
    TQNUserRecord user{};
    std::vector<uint32_t> rooms;  // comm ids
    std::string greeting;
    std::string answer;
    // Also on the server itself, as a logged-in user is: listed to every login (515) and in the
    // server's user list, and it answers direct chat to it on the server's channel (wire 148).
    bool onServer = false;
  };
  void SetHousePlayer(const HousePlayer& house);
  // The port of the game server started for the room, 0 while there is none.
  uint16_t GameServerPort(uint32_t commId);
  // Each line of what the server does goes to the file (appended), none without one.
  bool SetLog(const std::string& path);
  // Connections whose logins reached the server (accepted or not).
  int LoginAttempts() const { return loginAttempts_; }

  // Connections are numbered from 0 in the order of their logins. Waits for that login.
  bool WaitLogin(int connection, int timeoutMs);
  TQNLoginInfoRecord LoginOf(int connection);
  std::vector<uint8_t> LoginMessageOf(int connection);  // the login message as it came
  bool Keyed(int connection);

  // Sends opcode and body as one message, in a wrapper on a keyed connection unless `plain` is
  // asked or the opcode is a heartbeat.
  bool Send(int connection, uint16_t opcode, const std::vector<uint8_t>& body, bool plain = false);
  // Sends a whole message (its header first) the same way.
  bool SendMessage(int connection, const std::vector<uint8_t>& message, bool plain = false);
  // Writes the bytes as they are.
  bool SendRaw(int connection, const void* bytes, size_t n);
  // Ends the connection.
  void Close(int connection);
  // Ends the connection of every user in the channel, as a server that drops a room does.
  void DropChannel(uint32_t commId);

  // What the connection received since its login, oldest first; waits until there are `count`.
  std::vector<Received> ReceivedOf(int connection);
  bool WaitReceived(int connection, size_t count, int timeoutMs);

 private:
  struct Connection;
  struct Live;
  void Accept();
  // Joins the threads of connections that have ended (their sockets are closed already).
  void Reap();
  void Serve(std::shared_ptr<Connection> c);
  bool Login(Connection& c, const uint8_t* message, size_t length);
  bool Handle(Connection& c, uint8_t* message, size_t length);
  void Request(Connection& c, uint16_t opcode, const uint8_t* message, size_t length);
  void Relay(Connection& from, const uint8_t* message, size_t length);
  bool Write(Connection& c, const uint8_t* message, size_t length, bool plain);
  bool WriteDatagram(Connection& c, const uint8_t* message, size_t length);
  void ServeUdp();
  void Record(Connection& c, uint16_t opcode, const uint8_t* message, size_t length, bool wrapped);
  std::shared_ptr<Connection> Get(int connection);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Sends to each connection of the list (connection numbers).
  void SendTo(const std::vector<int>& to, uint16_t opcode, const std::vector<uint8_t>& body);
  std::vector<int> Everybody();
  void JoinRoom(Connection& c, uint32_t commId, const TQNChannelRecord& request);
  void StartGameServer(uint32_t userId, uint32_t commId);
  void LeaveRoom(int member, uint32_t commId);

  struct Channel {
    std::vector<int> members;  // connection numbers
    bool conditional = false;  // granted with 533
    bool room = false;         // a race room
    bool datagrams = false;    // granted as a datagram channel: relayed to its users as datagrams
    bool opened = false;       // opened by a player's request: dropped when its last user leaves
    TQNRiffRecord record{};    // its name, data, master and counts, for the room lists
    std::map<int, bool> ready;  // member -> ready
  };

  KeyLookup lookup_;
  int listening_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> heartbeatSeconds_{0};
  std::atomic<bool> echo_{false};
  std::atomic<bool> recording_{true};
  std::function<void(Server&, int)> welcome_;
  LoginScript loginScript_;
  ChannelScript channelScript_;
  std::atomic<bool> udpSilent_{false};
  std::atomic<int> loginAttempts_{0};
  int udpSocket_ = -1;
  uint16_t udpPort_ = 0;
  std::thread udpThread_;
  std::map<uint32_t, Channel> channels_;  // under lock_
  uint32_t nextChannelId_ = 1001;
  std::vector<int> awaitingUdp_;  // connections granted a UDP channel whose probe has not come
  std::vector<TQNGameServerRecord> gameServers_;
  std::vector<TQNServerRecord> roomServers_;  // under lock_
  std::atomic<bool> rooms_{false};
  std::atomic<bool> announceUsers_{false};
  std::atomic<bool> raceChannels_{false};
  std::atomic<bool> gameStartFails_{false};
  std::atomic<int> userListDelayMs_{0};
  std::string address_;  // what it listens on, for the game servers it starts
  std::mutex gamesLock_;  // one start at a time; before lock_
  // A change of a room's members and what it tells, and a user list taken and written, go one at
  // a time: each connection is served by its own thread, and a list taken before a join but
  // written after the join's news would undo it on the client. Before lock_.
  std::mutex membership_;
  std::map<uint32_t, std::unique_ptr<Server>> roomGames_;  // room comm id -> its game server, under lock_
  std::map<uint32_t, TQNRiffRecord> standing_;  // standing rooms as given, under lock_
  std::optional<HousePlayer> house_;
  std::vector<std::pair<int, uint32_t>> greeted_;  // connection and room the house greeted, under lock_
  // Whether the house plays in the room now (its player not logged in; `leaving`, a connection
  // that is ending, not counted); room 0 is the server itself. Under lock_.
  bool HouseIn(uint32_t commId, int leaving = -1) const;
  // A game message of the house's to one connection: the wire type, the channel, the text.
  void HouseSays(Connection& to, uint16_t wire, uint32_t commId, const std::string& text);
  // The user count the lobby is told of a room: an empty standing room's is 1. Under lock_.
  uint32_t ShownUsers(uint32_t commId, uint32_t count) const;
  // The room's record as a channel update (537) tells it to somebody outside it. Under lock_.
  TQNChannelRecord Announcement(uint32_t commId, const Channel& channel) const;
  // Everybody on the server but the given connections.
  std::vector<int> EverybodyBut(const std::vector<int>& left);
  std::mutex logLock_;
  FILE* log_ = nullptr;
  std::string logPath_;
  std::string logPrefix_;  // before each line: whose game server this is
  std::thread acceptor_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Connection>> logins_;
  std::list<Live> live_;  // connections being served, under lock_
};

// Bodies of the commands a test or the demo scripts.
std::vector<uint8_t> WordsBody(std::initializer_list<uint32_t> words);
std::vector<uint8_t> UserListBody(uint32_t commId, const std::vector<TQNUserRecord>& users);
std::vector<uint8_t> ChannelUpdateBody(const TQNChannelRecord& channel);
std::vector<uint8_t> RiffListBody(const std::vector<TQNRiffRecord>& rooms);
// A room as AddRoom takes it: a plain channel for eight, no game server yet.
TQNRiffRecord RoomRecord(const char* name, uint32_t commId);
// A room server as a primary lists it (SetRoomServers), and a game-server host (SetGameServers).
TQNServerRecord RoomServerRecord(const char* name, uint32_t id, const std::string& address, uint16_t port);
TQNGameServerRecord GameHostRecord(const char* name, const char* place, const std::string& address);
// A message: header and body.
std::vector<uint8_t> Frame(uint16_t opcode, const std::vector<uint8_t>& body);

// The client's side of a login as a connect makes it, for tests and benchmarks: connects to the
// port on loopback, sends the login record (with the MD5 digest of `key`, or none without one) in
// plain and reads the acceptance. The connected socket, or -1.
int ClientLogin(uint16_t port, uint32_t userId, const char* name, const uint8_t* key, size_t keyLength);

}  // namespace lobbysrv
