/*
 * Opens a TCP connection to the login server and carries requests and replies over it. Connect
 * goes through AttachToServer, which keeps gConnectGate until it returns; Send and
 * ReceiveFromSocket then work on the socket it produced. Both waiting loops poll in short rounds:
 * with an idle callback the time limit is not applied and the callback can cancel, without one
 * LoginClockSeconds measures the limit. A complete reply is held in image_, and m_MsgContainer
 * being set is what lets GetMessageBody hand it out.
 */
#include "netplay/loginconn.h"

#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "netplay/loginmsgs.h"
#include "netplay/tqnlog.h"
#include "netplay/tqnthread.h"

char gLoginHost[256] = {};
int16_t gLoginPort = 0;
std::mutex gLoginServerLock;

namespace {

std::atomic<TQNLoginClock> gClock{nullptr};

bool IsDottedAddress(const char* host) {
  in_addr a{};
  return ::inet_pton(AF_INET, host, &a) == 1;
}

}  // namespace

int16_t CurrentLoginPort() {
  std::lock_guard<std::mutex> g(gLoginServerLock);
  return gLoginPort;
}

void SetLoginClock(TQNLoginClock clock) { gClock = clock; }

int64_t LoginClockSeconds() {
  // The pointer is loaded once and that copy is both tested and called, so a concurrent
  // SetLoginClock(nullptr) cannot turn the call into one through null.
  if (TQNLoginClock clock = gClock.load()) return clock();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int AttachToServer(TQNIdleCallback idle, intptr_t argument, int& socket, int port, const char* host) {
  socket = -1;
  gConnectGate.AcquireExclusive();
  // Releases the gate on every return path below. The gate stays held through the whole wait, so
  // the idle callback runs while other threads are kept from connecting.
  struct Leave {
    ~Leave() { gConnectGate.Release(); }
  } leave;
  TQNComm comm;
  char target[256];
  if (host) {
    CopyBounded(target, sizeof target, host);
  } else {
    // The lock covers just the copy, so name resolution and waiting never hold up a thread that
    // reads or changes the server settings.
    std::lock_guard<std::mutex> g(gLoginServerLock);
    std::memcpy(target, gLoginHost, sizeof target);
  }
  if (!target[0]) {
    NetLogLine("  Bad Host Name is empty string");
    return TQN_SERVER_NOT_FOUND;
  }
  // The cast undoes the sign of a port kept in an int16_t: 40000 is stored as -25536, the mail
  // port becomes -25535, and uint16_t gives 40001.
  NetLogLine("  Using ", target, ":", uint16_t(port));
  sockaddr_in address{};
  int r = IsDottedAddress(target) ? comm.BuildRemoteSocketByAddress(target, uint16_t(port), socket, address)
                                  : comm.BuildRemoteSocket(target, uint16_t(port), socket, address);
  if (r != 0) {
    NetLogLine("  AttachToServer:BuildRemoteSocket() returned ", r);
    comm.CloseSocket(socket);
    return TQN_BUILD_SOCKET_FAILED;
  }
  comm.SetNonBlocking(socket);
  r = comm.ConnectSocket(socket, address);
  // A non-blocking connect normally reports that it is still in progress; only other errors are
  // final here.
  if (r != 0 && comm.commErr != EINPROGRESS && comm.commErr != EAGAIN) {
    comm.SetBlocking(socket);
    comm.CloseSocket(socket);
    NetLogLine("  AttachToServer: ConnectSocket() Failed = ", r, " Err ", comm.commErr);
    return TQN_CONNECT_SOCKET_FAILED;
  }
  comm.SetBlocking(socket);
  // The limit starts after the connect has been issued, so time spent waiting for the gate or
  // resolving the name is not counted.
  const int64_t start = LoginClockSeconds();
  for (;;) {
    if (idle) {
      // The callback is asked before each wait, the first included, so it can cancel even a
      // connection that is already established.
      if (idle(argument) == 1) {
        comm.CloseSocket(socket);
        NetLogLine("  AttachToServer:Client Canceled");
        return TQN_CLIENT_CANCELED;
      }
    } else {
      if (LoginClockSeconds() - start > kLoginWaitLimitSeconds) {
        comm.CloseSocket(socket);
        NetLogLine("  AttachToServer: Timed out (240 sec) in waiting for success from WaitForSocket");
        return TQN_TIMEOUT;
      }
      SleepTenMilliseconds();
    }
    r = comm.WaitForSocket(socket, 1000, true);
    if (r == TQN_COMM_TIMEOUT) continue;
    if (r != 0) {
      comm.CloseSocket(socket);
      return r;
    }
    break;
  }
  // A refused attempt also ends the wait; the completion finds its error.
  r = comm.CompleteAsynchConnection(socket);
  if (r != 0) {
    NetLogLine("  AttachToServer: CompleteAsynchConnection failed=", r);
    comm.CloseSocket(socket);
  }
  return r;
}

int WaitForMessage(int socket, long waitMicroseconds, TQNIdleCallback idle, intptr_t argument) {
  TQNComm comm;
  const long wait = waitMicroseconds > 0 ? waitMicroseconds : 50;
  const int64_t start = LoginClockSeconds();
  for (;;) {
    // Unlike in AttachToServer the socket is tried first, so data that has already arrived is
    // returned without asking the callback or the clock.
    int r = comm.WaitForSocketMicroseconds(socket, wait, false);
    if (r != TQN_COMM_TIMEOUT) return r;
    if (idle) {
      if (idle(argument) == 1) {
        NetLogLine("  WaitForMessage: Client Canceled through idle callback");
        return TQN_CLIENT_CANCELED;
      }
    } else {
      if (LoginClockSeconds() - start > kLoginWaitLimitSeconds) {
        NetLogLine("  WaitForMessage: Timed out (240 sec) in waiting for success from WaitForSocket");
        return TQN_TIMEOUT;
      }
      SleepMicroseconds(100);
    }
  }
}

cLoginConnection::cLoginConnection(const char* name, int port, TQNIdleCallback idle, intptr_t argument,
                                   const char* host)
    : port_(port), idle_(idle), argument_(argument), comm_(std::make_unique<TQNComm>()) {
  CopyBounded(name_, sizeof name_, name ? name : "?");
  if (host) {
    CopyBounded(host_, sizeof host_, host);
    // Set even for an empty host, which then fails as a missing name and does not fall back to
    // gLoginHost.
    ownHost_ = true;
  }
}

cLoginConnection::~cLoginConnection() {
  m_MsgContainer.reset();
  comm_->CloseSocket(socket_);
  comm_->Cleanup();
}

template <class... Parts>
void cLoginConnection::Log(const Parts&... parts) {
  NetLogLine("  ", name_, parts...);
}

int cLoginConnection::Connect() {
  // A null host makes AttachToServer read gLoginHost now, whereas the port was fixed at
  // construction.
  int r = AttachToServer(idle_, argument_, socket_, port_, ownHost_ ? host_ : nullptr);
  if (r == 0) return 0;
  Log(": Error in AttachToServer => ", r);
  return TQN_CONNECT_SOCKET_FAILED;
}

int cLoginConnection::SendToSocket(const uint8_t* image, size_t length) {
  int r = comm_->SendToSocket(socket_, image, length);
  if (r != 0) Log(": Error in SendToSocket ", r);
  return r;
}

int cLoginConnection::Send(TQNMsgBase& message) {
  std::vector<uint8_t> image = message.Serialize();
  if (image.empty()) {
    Log(": Error, the request does not serialise");
    return TQN_ERR;
  }
  int r = SendToSocket(image.data(), image.size());
  // A plain memset could be optimised away because the vector is about to be freed. The wipe comes
  // before the result is returned, so it also covers a failed send.
  explicit_bzero(image.data(), image.size());  // it may hold a password or a ticket
  return r;
}

int cLoginConnection::ReceiveFromSocket() {
  int e = WaitForMessage(socket_, 0, idle_, argument_);
  if (e != 0) {
    Log(": Error in WaitForMessage ", e);
    return e;
  }
  uint8_t header[4];
  int r = comm_->ReceiveFromSocket(socket_, header, 4);
  if (r < 0) {
    Log(": Error getting header in ReceiveFromSocket: ", r);
    return r;
  }
  // A result of 0 to 3 means that the header did not arrive whole, so neither of its fields may be
  // read.
  if (r < 4) {
    Log(": Error getting header in ReceiveFromSocket, short read... wanted Len:", 4, " got Len: ", r);
    return TQN_RECEIVE_INCOMPLETE;
  }
  msgId = tqn::GetBE16(header);
  m_MsgLen = tqn::GetBE16(header + 2);
  // The old container goes before the bytes it was built on, and a failure from here on leaves
  // GetMessageBody returning null, not the previous reply.
  m_MsgContainer.reset();
  image_.clear();
  if (m_MsgLen < 4) {
    // The length counts the header it came in: less cannot be a message.
    Log(": Error in ReceiveFromSocket, short read msgId: ", msgId, " Len: ", 4, " m_MsgLen: ", m_MsgLen);
    return TQN_RECEIVE_INCOMPLETE;
  }
  image_.assign(header, header + 4);
  // The length is a 16-bit field, so a reply can make this buffer no larger than 65535 bytes.
  image_.resize(m_MsgLen);
  if (m_MsgLen > 4) {
    r = comm_->ReceiveFromSocket(socket_, image_.data() + 4, m_MsgLen - 4);
    if (r < 0) {
      Log(": Error in ReceiveFromSocket ", r, " for msgId: ", msgId, " Len: ", m_MsgLen);
      return r;
    }
    // A length of 20 means 16 payload bytes must follow. Negative results have already returned,
    // so the cast is exact.
    if (uint32_t(r) != m_MsgLen - 4) {
      Log(": Error in ReceiveFromSocket, short read msgId: ", msgId, " Len: ", r, " m_MsgLen: ", m_MsgLen - 4);
      return TQN_RECEIVE_INCOMPLETE;
    }
  }
  m_MsgContainer = std::make_unique<TQNMsgContainer>(image_.data(), image_.size());
  return 0;
}

// The pointer is valid until the next ReceiveFromSocket refills image_. For a reply of just 4
// bytes it is non-null but points at the end of the image, so callers must check image().size()
// before reading.
const uint8_t* cLoginConnection::GetMessageBody() {
  if (!m_MsgContainer) {
    Log(": Error, m_MsgContainer is NULL");
    return nullptr;
  }
  return image_.data() + 4;
}
