// The login operations' connection to the login server: one TCP connection per call, for one
// request and its reply (or a short series of replies), closed when the call ends. Connection
// set-up goes through gConnectGate, one thread at a time; waits end after 240 seconds without an
// idle callback, or when the idle callback returns 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "netplay/tqncomm.h"
#include "netplay/tqnlogin.h"
#include "netplay/tqn_serialize.h"

// The login server as TQNSetLoginServer last set it: its host name or dotted address (at most
// 255 characters, empty until set) and its base port. Operations connect to the base port, to it
// + 1 (mail) or + 2 (personas, buddies, persona maps, game version). Under gLoginServerLock.
extern char gLoginHost[256];
extern int16_t gLoginPort;
extern std::mutex gLoginServerLock;
// gLoginPort, read under its lock.
int16_t CurrentLoginPort();

// A monotonic clock in seconds, by which the 240-second limits are measured; tests put their own
// in place of the system's (null restores it).
using TQNLoginClock = int64_t (*)();
void SetLoginClock(TQNLoginClock clock);
int64_t LoginClockSeconds();
constexpr int64_t kLoginWaitLimitSeconds = 240;

// Connects `socket` (-1 on failure) to `host` (null: gLoginHost) at `port` under gConnectGate:
// 0, -20 no host, -31 the socket could not be built (or the name not resolved), -32 refused at
// once, -2 not connected within 240 s (no idle callback), -51 cancelled, or a socket error.
int AttachToServer(TQNIdleCallback idle, intptr_t argument, int& socket, int port, const char* host = nullptr);
// 0 when the socket is readable, -2 after 240 s (no idle callback), -51 cancelled, -1 a socket
// error, -28 no socket. Each round waits `waitMicroseconds` (50 when 0).
int WaitForMessage(int socket, long waitMicroseconds, TQNIdleCallback idle, intptr_t argument);

class cLoginConnection {
 public:
  // `name` prefixes the object's log lines (at most 79 characters, "?" when null). `host` names
  // a server other than gLoginHost.
  cLoginConnection(const char* name, int port, TQNIdleCallback idle, intptr_t argument, const char* host = nullptr);
  ~cLoginConnection();
  cLoginConnection(const cLoginConnection&) = delete;
  cLoginConnection& operator=(const cLoginConnection&) = delete;

  // 0, or -32 for every failure to connect (logged with its own code).
  int Connect();
  int SendToSocket(const uint8_t* image, size_t length);
  // Serialises the message and sends its image; -1 when it does not serialise.
  int Send(TQNMsgBase& message);
  // Reads one reply into the image: 0, -107 cut short (or a length field below 4), or the wait's
  // or the socket's error.
  int ReceiveFromSocket();
  // The reply's payload after its 4-byte short header; null (logged) without a reply.
  const uint8_t* GetMessageBody();

  uint32_t msgId = 0;
  uint32_t m_MsgLen = 0;
  const std::vector<uint8_t>& image() const { return image_; }
  // The system's error number of the last failed socket call.
  int socketError() const { return comm_->commErr; }

 private:
  template <class... Parts>
  void Log(const Parts&... parts);

  int socket_ = -1;
  int port_;
  std::vector<uint8_t> image_;
  TQNIdleCallback idle_;
  intptr_t argument_;
  std::unique_ptr<TQNMsgContainer> m_MsgContainer;
  std::unique_ptr<TQNComm> comm_;
  char name_[80];
  char host_[256] = {};
  bool ownHost_ = false;
};
