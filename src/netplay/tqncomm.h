// TQNComm: the library's thin layer over the system's sockets. A routine makes one on its stack and
// calls it on socket variables it owns itself (a descriptor, or -1 for none). Results: 0 success,
// -1 a system call failed (its errno in commErr), -2 time-out or nothing to read, -28 no socket or
// the peer closed, -29 host or address not found, -59 no host name, -107 datagram too large.
#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

enum TQNCommResult {
  TQN_COMM_OK = 0,
  TQN_COMM_ERROR = -1,
  TQN_COMM_TIMEOUT = -2,
  TQN_COMM_INVALID_SOCKET = -28,
  TQN_COMM_NOT_FOUND = -29,
  TQN_COMM_NO_NAME = -59,
  TQN_COMM_TOO_LARGE = -107,
};

class TQNComm {
 public:
  TQNComm();
  ~TQNComm() = default;

  int Startup();
  int Cleanup();

  int GetLocalHostName(char* buffer);  // at least 65 bytes
  int GetLocalAddressText(char* text);  // at least 16 bytes
  int ResolveAddress(const char* name, uint16_t port, sockaddr_in& address);
  void MakeAddress(const char* dotted, uint16_t port, sockaddr_in& address);
  int CompleteAsynchConnection(int socket);
  int GetPeerName(int socket, char* text, size_t textSize, uint16_t& port);

  // Stream sockets.
  int CreateListenSocket(uint16_t port, int& socket, sockaddr_in& address);
  int CreateListenSocketAnyPort(uint16_t& port, int& socket, sockaddr_in& address);
  int CreateListenSocketInRange(uint16_t& port, uint16_t low, uint16_t high, int& socket, sockaddr_in& address);
  int BuildRemoteSocket(const char* host, uint16_t port, int& socket, sockaddr_in& address);
  int BuildRemoteSocketByAddress(const char* dotted, uint16_t port, int& socket, sockaddr_in& address);
  int ConnectSocket(int& socket, const sockaddr_in& address);
  int Connect(int socket, const sockaddr_in& address);
  int SetTcpOption(int socket, int option, int value);
  int SetNonBlocking(int socket);
  int SetBlocking(int socket);
  int Accept(int listening, int& socket, sockaddr_in& address);
  int AcceptTimed(int listening, int& socket, sockaddr_in& address, int timeoutMs);
  int SendToSocket(int socket, const void* data, size_t n);
  // Receives exactly n bytes unless the peer stays silent for about n / 500 + 5 waits.
  int ReceiveFromSocket(int socket, void* buffer, size_t n, int flags = 0);
  int PeekFromSocket(int socket, void* buffer, size_t n) { return ReceiveFromSocket(socket, buffer, n, kPeek); }
  // 0 ready, -2 not within the time (a negative time waits for ever), -1 error, -28 no socket.
  int WaitForSocket(int socket, int timeoutMs, bool forWriting);
  int WaitForSocketMicroseconds(int socket, long microseconds, bool forWriting);
  int WaitReadable(int socket) { return WaitForSocket(socket, 1000, false); }
  int CloseSocket(int& socket);

  // Datagram sockets.
  int CreateUdpSocket(uint16_t port, int& socket, sockaddr_in& address);
  int CreateUdpSocketAnyPort(uint16_t& port, int& socket, sockaddr_in& address);
  int CreateUdpSocketInRange(uint16_t& port, uint16_t low, uint16_t high, int& socket, sockaddr_in& address);
  int SendDatagram(int& socket, const sockaddr_in* address, const void* data, size_t n);
  int ReceiveDatagram(int& socket, sockaddr_in* address, void* buffer, size_t size);
  int PeekDatagram(int& socket, sockaddr_in* address, void* buffer, size_t size);

  static int IsInvalidSocket(int socket) { return socket == -1 ? -1 : 0; }
  // Open descriptors among 0 .. socketLimit - 1 as runs ("0-3,5,7-9"), at most 1024 characters.
  int OpenDescriptorList(char* text, size_t size);

  static constexpr int kPeek = 2;  // the peek flag of ReceiveFromSocket

  uint32_t localAddress = 0;  // network order
  char localAddressText[16] = "";
  int commErr = 0;
  int socketLimit = 0;
  int seed = 0;
  // Length of one wait of ReceiveFromSocket and SendToSocket; tests shorten it.
  int waitUnitMs = 1000;

 private:
  int Fail(int& socket);
  static bool NewSocket(int type, uint16_t port, int& socket, sockaddr_in& address);
  int ListenOn(uint16_t port, int& socket, sockaddr_in& address);
  int UdpOn(uint16_t port, int& socket, sockaddr_in& address);
  using Opener = int (TQNComm::*)(uint16_t, int&, sockaddr_in&);
  int OnAnyPort(Opener open, uint16_t& port, int& socket, sockaddr_in& address);
  int InRange(Opener open, uint16_t& port, uint16_t low, uint16_t high, int& socket, sockaddr_in& address);
};
