// The stand-in lobby server, on loopback. A client connects over TCP and logs in with its login
// record (256, or 769 as a monitor) in plain; the server finds the login's session key by the MD5
// digest the record carries, answers 288, and from then on every message both ways but the
// heartbeats (535, 519) travels in a 4353 wrapper under that key, one DES-CBC chain per direction.
// It answers heartbeat requests, asks for them itself after a quiet spell when told to, echoes game
// messages when told to, and sends whatever commands or raw bytes its owner scripts.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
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

  // After `seconds` without a byte from a client the server sends it a heartbeat request (0: never).
  void SetHeartbeat(int seconds) { heartbeatSeconds_ = seconds; }
  // Game messages (128-154) go back to their sender as they came.
  void SetEcho(bool echo) { echo_ = echo; }
  // Whether each connection keeps what it receives for ReceivedOf (on at first). A server that
  // runs on with nobody asking turns it off, so that an echo does not grow it without end.
  void SetRecording(bool on) { recording_ = on; }
  // Called on a connection's thread right after its login was accepted.
  void SetWelcome(std::function<void(Server&, int connection)> welcome) { welcome_ = std::move(welcome); }

  // Connections are numbered from 0 in the order of their logins. Waits for that login.
  bool WaitLogin(int connection, int timeoutMs);
  TQNLoginInfoRecord LoginOf(int connection);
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

  // What the connection received since its login, oldest first; waits until there are `count`.
  std::vector<Received> ReceivedOf(int connection);
  bool WaitReceived(int connection, size_t count, int timeoutMs);

 private:
  struct Connection;
  void Accept();
  void Serve(std::shared_ptr<Connection> c);
  bool Login(Connection& c, const uint8_t* message, size_t length);
  bool Handle(Connection& c, uint8_t* message, size_t length);
  bool Write(Connection& c, const uint8_t* message, size_t length, bool plain);
  std::shared_ptr<Connection> Get(int connection);

  KeyLookup lookup_;
  int listening_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> heartbeatSeconds_{0};
  std::atomic<bool> echo_{false};
  std::atomic<bool> recording_{true};
  std::function<void(Server&, int)> welcome_;
  std::thread acceptor_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Connection>> logins_;
  std::vector<std::shared_ptr<Connection>> all_;
  std::vector<std::thread> threads_;
};

// Bodies of the commands a test or the demo scripts.
std::vector<uint8_t> WordsBody(std::initializer_list<uint32_t> words);
std::vector<uint8_t> UserListBody(uint32_t commId, const std::vector<TQNUserRecord>& users);
std::vector<uint8_t> ChannelUpdateBody(const TQNChannelRecord& channel);
std::vector<uint8_t> RiffListBody(const std::vector<TQNRiffRecord>& rooms);
// A message: header and body.
std::vector<uint8_t> Frame(uint16_t opcode, const std::vector<uint8_t>& body);

// The client's side of a login as a connect makes it, for tests and benchmarks: connects to the
// port on loopback, sends the login record (with the MD5 digest of `key`, or none without one) in
// plain and reads the acceptance. The connected socket, or -1.
int ClientLogin(uint16_t port, uint32_t userId, const char* name, const uint8_t* key, size_t keyLength);

}  // namespace lobbysrv
