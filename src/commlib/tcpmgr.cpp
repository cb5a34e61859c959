/*
 * Keeps a table of TCP connections and moves messages between their sockets and numbered inbound
 * queues. Outgoing messages are tagged, compressed and encrypted in that order; received ones are
 * decrypted, expanded and then answered, dropped or queued. Listener threads add connections,
 * while a keep-alive thread sends heartbeats, ends silent connections and later removes their
 * records. Records are shared pointers, so a thread may go on using one that has left the table.
 * Initialize must succeed before connections are opened, and StopTcpMgr ends the threads before
 * the queues are emptied.
 */
#include "commlib/tcpmgr.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "commlib/kassert.h"
#include "commlib/trace.h"
#include "commlib/wsaerror.h"

using commlib::Trace;

namespace {

// The position in this table is the result code, so a new code needs its name at the same index,
// and the upper bound in CommResultName must remain the last entry.
const char* const kCommResultNames[] = {
    "COMM_SUCCESS", "COMM_CONNECTION_FAILED", "COMM_HANDSHAKING_FAILED", "COMM_ID_NOT_FOUND",
    "COMM_INVALID_ID", "COMM_NO_DATA", "COMM_MAX_LENGTH_EXCEEDED", "COMM_CONNECTION_INACTIVE",
    "COMM_SHUTDOWN_IN_PROGRESS", "COMM_OUT_OF_MEMORY", "COMM_SEND_FAILED",
    "COMM_DUPLICATE_PORT_OPEN", "COMM_PORT_DATA_CONFLICT", "COMM_OUT_OF_PORT_DEFAULTS",
    "COMM_PORT_NOT_FOUND", "COMM_INVALID_PARAMETER_DATA", "COMM_INVALID_Q",
    "COMM_INVALID_SOCKETS_VERSION", "COMM_NOT_ADMINISTRATOR", "COMM_INTERNAL_ERROR",
    "COMM_GROUP_EMPTY", "COMM_ENCRYPT_FAILED", "COMM_DECRYPT_FAILED", "COMM_WRITE_FAILED",
    "COMM_CRITICAL_ERROR"};

// Copies the shared pointers out so that callers can post, send or call back outside the map's
// ForEach, with each record kept alive even if it is removed from the table meanwhile.
std::vector<ConnectionPtr> Snapshot(KMap<ConnectionPtr>& map) {
  std::vector<ConnectionPtr> all;
  map.ForEach([&](uint32_t, ConnectionPtr& c) { all.push_back(c); });
  return all;
}

}  // namespace

const char* CommResultName(int code) {
  if (code >= 0 && code <= COMM_CRITICAL_ERROR) return kCommResultNames[code];
  return "Unkwn CommResult";
}

const char* ConStatusName(int status) {
  switch (status) {
    case INACTIVE: return "INACTIVE";
    case ACTIVE: return "ACTIVE";
    case CLOSE_PENDING: return "CLOSE_PENDING";
    case SOFT_KILL: return "SOFT_KILL";
    default: return "ConStatus?";
  }
}

// The last reference may be dropped by the receive thread itself. A thread cannot join itself, so
// in that case it is detached; otherwise the reader is finished before the descriptor is closed.
Connection::~Connection() {
  if (receiveThread.joinable()) {
    if (receiveThread.get_id() == std::this_thread::get_id())
      receiveThread.detach();
    else
      receiveThread.join();
  }
  // The descriptor number is held in fd apart from socket, which ConnectionLost sets to -1.
  // Closing it earlier would let the system reuse the number while a thread still reads from it.
  if (fd >= 0) ::close(fd);
}

// Writes a fixed little-endian layout in which the event, the thread and the cipher are reduced to
// 0 or 1, so no pointer leaves the process. Offsets are part of the format and must not move.
void SerializeConnection(const Connection& c, uint8_t out[kConnectionRecordSize]) {
  using commlib::StoreLE16;
  using commlib::StoreLE32;
  // Bytes 18, 19 and 47 are not written below; clearing the record first makes them zero instead
  // of leftover memory.
  std::memset(out, 0, kConnectionRecordSize);
  StoreLE32(out + 0, c.id);
  StoreLE32(out + 4, c.appID.load());
  StoreLE32(out + 8, c.status.load());
  StoreLE32(out + 12, static_cast<uint32_t>(c.socket.load()));
  StoreLE16(out + 16, static_cast<uint16_t>(c.port));
  StoreLE32(out + 20, c.appQueue.load());
  StoreLE32(out + 24, c.appEvent ? 1 : 0);
  StoreLE32(out + 28, c.lastReceive.load());
  StoreLE32(out + 32, c.backlog);
  StoreLE32(out + 36, c.spare);
  StoreLE32(out + 40, c.receiveThread.joinable() ? 1 : 0);
  out[44] = c.spare2;
  out[45] = c.heartbeats.load();
  out[46] = c.encryption.load();
  StoreLE32(out + 48, c.cipher ? 1 : 0);
}

TcpMgr::TcpMgr() = default;

TcpMgr::~TcpMgr() { StopTcpMgr(); }

void TcpMgr::SetClock(Clock clock) {
  std::lock_guard<std::mutex> g(clockLock_);
  clock_ = std::move(clock);
}

// Runs the installed clock while holding clockLock_, so that clock must not call Now or SetClock
// itself. The result is compared with limits in seconds.
uint32_t TcpMgr::Now() const {
  std::lock_guard<std::mutex> g(clockLock_);
  return clock_ ? clock_() : static_cast<uint32_t>(std::time(nullptr));
}

// The order matters: the table, ports, queues and pools are ready before the keep-alive thread
// starts, because its first pass may already use them.
int TcpMgr::Initialize(const TcpMgrParams& p) {
  if (initialized_ || p.maxConnections < 1) return COMM_INVALID_PARAMETER_DATA;
  params_ = p;

  // Gives the table a fifth more room than the connection limit; 100 connections make a size of
  // 120.
  connections_.Resize(static_cast<size_t>(p.maxConnections * 1.2));
  ports_.assign(p.portEntries, PortEntry{});
  for (int i = 0; i < p.appQueues; ++i) inbound_.push_back(std::make_unique<KList>(10));

  // The local address: this host's first IPv4 address, loopback when the name does not resolve.
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0) {
    Trace("Error getting host name: %d", commlib::WsaFromErrno(errno));
    return COMM_INTERNAL_ERROR;
  }
  localAddress_.sin_family = AF_INET;
  localAddress_.sin_port = 0;
  localAddress_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // Only the first address found is taken. When the lookup fails, the loopback address set above
  // stays in place and start-up goes on.
  if (getaddrinfo(name, nullptr, &hints, &found) == 0 && found) {
    localAddress_.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }

  MessagePools::Sizes sizes;
  sizes.smallSize = p.smallSize;
  sizes.smallCount = p.smallCount;
  sizes.mediumSize = p.mediumSize;
  sizes.mediumCount = p.mediumCount;
  sizes.largeSize = p.largeSize;
  sizes.largeCount = p.largeCount;
  if (!p.smallSize || !p.mediumSize || !p.largeSize) return COMM_INVALID_PARAMETER_DATA;
  if (!pools_.Init(sizes, p.firstSequence)) return COMM_OUT_OF_MEMORY;

  if (p.heartbeat) heartbeatTimeout_ = p.heartbeatTimeout;
  initialized_ = true;
  if (p.runKeepAliveThread) {
    KEvent started;
    keepAliveThread_ = std::thread([this, &started] {
      started.Set();
      for (;;) {
        // A time-out below 10 s would make the wait 0; keep at least a second between passes.
        uint32_t seconds = params_.heartbeat ? heartbeatTimeout_ / 10 : 7;
        if (seconds == 0) seconds = 1;
        // Waiting on the termination event instead of sleeping lets StopTcpMgr end this thread at
        // once, without sitting out the interval.
        if (terminateThreads_.Wait(std::chrono::seconds(seconds))) break;
        KeepAlivePass();
      }
    });
    char line[128];
    std::snprintf(line, sizeof line,
                  "TcpMgr::Initialize(keepAliveThread) thread created; ID:0x%" PRIXPTR
                  "  hnd:0x%" PRIXPTR "\n",
                  static_cast<uintptr_t>(keepAliveThread_.native_handle()),
                  static_cast<uintptr_t>(keepAliveThread_.native_handle()));
    commlib::DebugOut(line);
    started.Wait(std::chrono::seconds(10));
  }
  return COMM_SUCCESS;
}

uint32_t TcpMgr::NextConnectionId() {
  std::lock_guard<std::mutex> g(globalMutex_);
  return nextConnectionId_++;
}

// Returns the new connection's id, or 0 with the reason in lastError_. A numeric address is tried
// first, so it needs no resolver; for a name only the first IPv4 result is used.
uint32_t TcpMgr::Connect(const char* host, uint16_t port, int appQueue, KEvent* appEvent) {
  lastError_ = 0;
  if (!host || !*host) {
    lastError_ = COMM_INTERNAL_ERROR;
    return 0;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host, &address.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
      lastError_ = COMM_INTERNAL_ERROR;
      return 0;
    }
    address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  return OpenConnection(address, appQueue, appEvent);
}

// A negative appQueue means that the queue and event come from the port table, looked up by the
// remote port. Any other value is used directly together with appEvent.
uint32_t TcpMgr::OpenConnection(const sockaddr_in& address, int appQueue, KEvent* appEvent) {
  lastError_ = 0;
  auto con = std::make_shared<Connection>();
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) {
    Trace("Invalid Socket in socket creation - error: %d", commlib::WsaFromErrno(errno));
    lastError_ = COMM_INTERNAL_ERROR;
    return 0;
  }
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    HandleError(0, commlib::WsaFromErrno(errno));
    ::close(s);
    lastError_ = COMM_CONNECTION_FAILED;
    return 0;
  }
  con->id = NextConnectionId();
  // From here the record owns the socket and closes it in its destructor, so later failure paths
  // just return. The connect failure above still had to close it by hand.
  con->fd = s;
  con->socket = s;
  if (appQueue < 0) {
    PortEntry entry;
    if (!FindPortEntry(ntohs(address.sin_port), entry)) {
      lastError_ = COMM_PORT_NOT_FOUND;
      return 0;  // the record closes the socket
    }
    con->appQueue = static_cast<uint32_t>(entry.appQueue);
    con->appEvent = entry.appEvent;
    // The port is stored signed, so 40000 becomes -25536; Broadcast casts it back to unsigned
    // before comparing.
    con->port = static_cast<int16_t>(ntohs(address.sin_port));
  } else {
    con->appQueue = static_cast<uint32_t>(appQueue);
    con->appEvent = appEvent;
  }
  // Must be set before the connection starts: KeepAlivePass neither sends heartbeats to nor
  // removes a record whose time is 0.
  con->lastReceive = Now();
  if (!StartConnection(con)) {
    lastError_ = COMM_INTERNAL_ERROR;
    return 0;
  }
  return con->id;
}

// Gives an empty pointer for an unknown id. A pointer that is returned keeps the record alive, but
// its status can change at any moment, so callers check that separately.
ConnectionPtr TcpMgr::FindConnection(uint32_t id) {
  ConnectionPtr con;
  connections_.Lookup(id, con);
  return con;
}

uint32_t TcpMgr::GetConnectionCount() { return static_cast<uint32_t>(connections_.Count()); }

int TcpMgr::SetAppID(uint32_t id, uint32_t appID, uint32_t* previous) {
  ConnectionPtr con = FindConnection(id);
  if (!con) return COMM_ID_NOT_FOUND;
  uint32_t old = con->appID.exchange(appID);
  if (previous) *previous = old;
  return COMM_SUCCESS;
}

int TcpMgr::GetConnectionQueue(uint32_t id) {
  ConnectionPtr con = FindConnection(id);
  return con ? static_cast<int>(con->appQueue.load()) : -1;
}

int TcpMgr::SetConnectionQueue(uint32_t id, int index) {
  ConnectionPtr con = FindConnection(id);
  if (!con) return COMM_ID_NOT_FOUND;
  con->appQueue = static_cast<uint32_t>(index);
  return COMM_SUCCESS;
}

bool TcpMgr::SetKey(uint32_t id, const uint8_t key[16]) {
  ConnectionPtr con = FindConnection(id);
  if (!con) return false;
  std::lock_guard<std::mutex> g(con->cipherLock);
  if (!con->cipher) return false;
  con->cipher->SetKey(key);
  return true;
}

bool TcpMgr::SetEncryption(uint32_t id, bool on) {
  ConnectionPtr con = FindConnection(id);
  if (!con) return false;
  con->encryption = on ? 1 : 0;
  return true;
}

void TcpMgr::GetStats(bool reset, uint32_t out[4]) {
  // Reading and clearing in one exchange keeps counts that other threads add at that moment. The
  // backlog in the last slot is a current level, not a running total, and is not reset.
  out[0] = reset ? sent_.exchange(0) : sent_.load();
  out[1] = reset ? bytesTaken_.exchange(0) : bytesTaken_.load();
  out[2] = reset ? bytesWritten_.exchange(0) : bytesWritten_.load();
  out[3] = backlog_.load();
}

void TcpMgr::GetReceiveStats(bool reset, uint32_t out[4]) {
  // The number of accepted connections is a live level that ConnectionLost counts down, so a reset
  // leaves it alone.
  out[0] = acceptedCount_.load();
  out[1] = reset ? received_.exchange(0) : received_.load();
  out[2] = reset ? bytesRead_.exchange(0) : bytesRead_.load();
  out[3] = 0;
}

KMessage* TcpMgr::PopInbound(int index) {
  if (index < 0 || static_cast<size_t>(index) >= inbound_.size()) return nullptr;
  return static_cast<KMessage*>(inbound_[static_cast<size_t>(index)]->RemoveHeadPtr());
}

// Ownership moves to the queue only on true, when msg is also set to null. On false the caller
// still holds the message and has to release it.
bool TcpMgr::PushInbound(KMessage*& msg, int index) {
  if (index < 0 || static_cast<size_t>(index) >= inbound_.size()) return false;
  if (!inbound_[static_cast<size_t>(index)]->AddTailPtr(msg)) return false;
  msg = nullptr;
  return true;
}

int TcpMgr::InboundCount(int index) {
  if (index < 0 || static_cast<size_t>(index) >= inbound_.size()) return -1;
  return static_cast<int>(inbound_[static_cast<size_t>(index)]->Count());
}

// Takes the message over in either case: it is queued, or traced and released. The caller must not
// use it afterwards.
void TcpMgr::AppendInbound(uint32_t queue, KEvent* event, KMessage*& msg) {
  if (!PushInbound(msg, static_cast<int>(queue))) {
    // No such queue (or no memory for the node): nobody could ever take it.
    Trace("Inbound queue %u unavailable; message %u dropped", queue, msg->Seq());
    ReleaseMsg(msg);
    return;
  }
  // Signalled after the push, so a reader woken by the event finds the message already there.
  if (event) event->Set();
}

// Hands over a batch of received messages as one block. The list stays locked for the whole loop,
// so other producers cannot slip in between, and the event is set once instead of for each
// message.
void TcpMgr::Deliver(Delivery& batch) {
  if (!batch.count) return;
  const size_t n = batch.count;
  // Emptied up front, so the batch can be filled again on every path out of here, including the
  // one for a missing queue.
  batch.count = 0;
  if (batch.queue >= inbound_.size()) {
    for (size_t i = 0; i < n; ++i) AppendInbound(batch.queue, nullptr, batch.held[i]);
    return;
  }
  KList& q = *inbound_[batch.queue];
  q.Lock();
  for (size_t i = 0; i < n; ++i)
    if (!PushInbound(batch.held[i], static_cast<int>(batch.queue))) {
      Trace("Inbound queue %u unavailable; message %u dropped", batch.queue, batch.held[i]->Seq());
      ReleaseMsg(batch.held[i]);
    }
  q.Unlock();
  if (batch.event) batch.event->Set();
}

// Queues a message made locally as though it had come from the connection. The id must still be in
// the table, because the record supplies the queue, the event and the application id.
void TcpMgr::ProcessMessage(uint32_t id, uint32_t toFrom, const void* bytes, uint16_t size) {
  ConnectionPtr con = FindConnection(id);
  if (!con) {
    Trace("Connection %d not found in Process Message", id);
    return;
  }
  KMessage* msg = AllocMsg(size);
  if (!msg) return;
  msg->toFrom = toFrom;
  msg->appID = con->appID;
  std::memcpy(msg->Payload(), bytes, size);
  AppendInbound(con->appQueue, con->appEvent, msg);
}

// Marks the connection dead and queues one notice about it. The status is tested and changed under
// globalMutex_, so when several threads report the same loss, only the first goes on to the count
// and the notice; later ones just drop the cipher.
void TcpMgr::ConnectionLost(const ConnectionPtr& con) {
  {
    std::lock_guard<std::mutex> g(globalMutex_);
    if (con->status == INACTIVE) {
      std::lock_guard<std::mutex> c(con->cipherLock);
      con->cipher.reset();
      return;
    }
    // Restarts the idle clock, so KeepAlivePass keeps the dead record for a further 15 seconds
    // before removing it.
    con->lastReceive = Now();
    con->status = INACTIVE;
    con->heartbeats = 0;
    // The exchange takes the socket away from later users: Disconnect and SoftKill treat a
    // negative value as already closed.
    int s = con->socket.exchange(-1);
    {
      std::lock_guard<std::mutex> c(con->cipherLock);
      con->cipher.reset();
    }
    // Shut down now so the peer and our own reader see the end; the descriptor itself closes
    // with the record, when no thread can still be using its number.
    if (s >= 0) ::shutdown(s, SHUT_RDWR);
  }
  Trace("Connection Lost - ID: %d AppID: %d", con->id, con->appID.load());
  if (con->accepted) acceptedCount_.fetch_sub(1);
  // Ten bytes: the message id at 0, the connection id at 2 and the application id at 6. It is
  // queued after globalMutex_ has been released.
  uint8_t body[10];
  commlib::StoreLE16(body, KMSG_CONNECTION_LOST);
  commlib::StoreLE32(body + 2, con->id);
  commlib::StoreLE32(body + 6, con->appID);
  ProcessMessage(con->id, con->id, body, sizeof body);
}

void TcpMgr::Disconnect(uint32_t id) {
  ConnectionPtr con = FindConnection(id);
  if (!con || con->socket < 0) return;
  Trace("TCPMgr::Disconnect()  Deliberate Disconnect: ID: %d  AppID: %d", id, con->appID.load());
  ConnectionLost(con);
}

// Id 0 means that the error belongs to no connection, as for a failed connect or bind; it is then
// only traced. With an id, the codes listed as fatal also end the connection.
void TcpMgr::HandleError(uint32_t id, int e) {
  ConnectionPtr con = id ? FindConnection(id) : nullptr;
  // The number is no longer a socket, so it is cleared first and ConnectionLost will not call
  // shutdown on it.
  if (con && e == WSAENOTSOCK) con->socket = -1;
  const bool fatal = e == WSAENOTSOCK || e == WSAENETDOWN || e == WSAECONNRESET ||
                     e == WSANOTINITIALISED || e == WSAENETRESET || e == WSAECONNABORTED ||
                     e == WSAESHUTDOWN;
  if (con && fatal) ConnectionLost(con);
  const char* text = commlib::WsaErrorText(e);
  if (con && (e == WSAECONNABORTED || e == WSAESHUTDOWN)) text = "";
  if (e == WSAENETDOWN || e == WSAECONNRESET || e == WSANOTINITIALISED) return;
  if (con)
    Trace("TCPMgr::HandleError():  Connection: %d  Error: %d  Message: %s  *********", con->id, e,
          text);
  else
    Trace("HandleError(): (connection was NULL) - Error: %d  %s", e, text);
}

// The message goes by reference through both steps because compression may replace it with another
// one.
bool TcpMgr::SocketSend(KMessage*& msg) {
  ConnectionPtr con = PrepareSend(msg);
  return con && SendOnSocket(con, msg);
}

// Readies a message for the wire. A null return means that it has been released. The caller may
// pass a record it already has and so save the lookup.
ConnectionPtr TcpMgr::PrepareSend(KMessage*& msg, ConnectionPtr known) {
  ConnectionPtr con = known ? std::move(known) : FindConnection(msg->toFrom);
  if (!con) {
    ReleaseMsg(msg);
    return nullptr;
  }
  // The tag has to be settled before compression, since Compress leaves untagged messages alone;
  // raw text therefore goes out unpacked.
  if (msg->MsgId() == KMSG_RAW_TEXT) msg->ClearTag(); else msg->StampTag();
  // Runs ahead of encryption because encrypted bytes hardly shrink; Decrypt undoes the two steps
  // in reverse order.
  if (msg->Flags() & KMSG_COMPRESS) Compress(msg, false);
  if (!(msg->Flags() & KMSG_NO_ENCRYPT) && con->encryption) {
    std::lock_guard<std::mutex> g(con->cipherLock);
    // A cipher without its key would send the payload in clear under the "encrypted" flag.
    if (!con->cipher || !con->cipher->Ready()) {
      Trace("TCPMgr::SocketSend()  con->enc is NULL! sending %d (%s)", msg->MsgId(), "");
      ReleaseMsg(msg);
      return nullptr;
    }
    con->cipher->Encrypt(msg);
    msg->SetFlags(msg->Flags() | KMSG_ENCRYPTED);
  }
  return con;
}

// Handles one received message up to its destination. With a batch, messages are collected there
// and delivered together; without one, each is queued at once.
void TcpMgr::Decrypt(const ConnectionPtr& con, KMessage*& msg, Delivery* batch) {
  // A peer that sends encrypted data turns encryption on here too, and from then on PrepareSend
  // encrypts the messages sent to it.
  if (!con->encryption && (msg->Flags() & KMSG_ENCRYPTED)) con->encryption = 1;
  if (!(msg->Flags() & KMSG_NO_ENCRYPT) && con->encryption) {
    const char* failure = nullptr;
    {
      // The failure is only noted inside this block. Disconnect ends in ConnectionLost, which
      // takes cipherLock again, and a thread that still held it would block on itself.
      std::lock_guard<std::mutex> g(con->cipherLock);
      if (!con->cipher)
        failure = "KEncrypt ->enc is NULL! Disconnecting...conid: %d";
      else if (!con->cipher->Ready())
        failure = "Decrypt() not yet setup! Disconnecting...conid: %d";
      else
        con->cipher->Decrypt(msg);
    }
    if (failure) {
      Trace(failure, con->id);
      ReleaseMsg(msg);
      if (batch) Deliver(*batch);  // what came before goes ahead of the loss
      Disconnect(con->id);
      return;
    }
  }
  // Decompress has already released the message when it fails, so there is nothing left to free.
  // The connection stays up.
  if ((msg->Flags() & KMSG_COMPRESSED) && !Decompress(msg)) return;
  const uint32_t word = msg->FirstWord();
  if (word == KMSG_HEARTBEAT_REQUEST) {
    // The request is turned into its own answer in place and sent back unencrypted, so no second
    // message is needed.
    commlib::StoreLE32(msg->Payload(), KMSG_HEARTBEAT_ANSWER);
    msg->SetFlags(msg->Flags() | KMSG_NO_ENCRYPT);
    msg->toFrom = con->id;
    SendMsg(msg, true);
    return;
  }
  if (word == KMSG_HEARTBEAT_ANSWER) {
    // An answer restarts the idle clock and the heartbeat count, which stops the countdown in
    // KeepAlivePass.
    con->lastReceive = Now();
    con->heartbeats = 0;
    ReleaseMsg(msg);
    return;
  }
  // Apart from the heartbeats handled above, messages with this flag are dropped and never reach
  // an inbound queue.
  if (msg->Flags() & KMSG_NO_ENCRYPT) {
    ReleaseMsg(msg);
    return;
  }
  // Traffic must not extend a soft kill, so its clock keeps running whatever still arrives.
  if (con->status != SOFT_KILL) {
    con->lastReceive = Now();
    con->heartbeats = 0;
  }
  msg->appID = con->appID;
  if (!batch) {
    AppendInbound(con->appQueue, con->appEvent, msg);
    return;
  }
  const uint32_t queue = con->appQueue;
  // A batch holds messages for one queue and one event. If either has changed, for instance
  // through SetConnectionQueue, the earlier messages go out first and the order is kept.
  if (batch->count && (batch->queue != queue || batch->event != con->appEvent)) Deliver(*batch);
  batch->queue = queue;
  batch->event = con->appEvent;
  batch->held[batch->count++] = msg;
  msg = nullptr;
  // Emptying the batch as soon as it is full keeps the next index inside the array.
  if (batch->count == Delivery::kMost) Deliver(*batch);
}

// Waits for the receive thread, unless the caller is that thread. The record itself goes with its
// last reference.
void TcpMgr::FreeRecord(const ConnectionPtr& con) {
  if (con->receiveThread.joinable() &&
      con->receiveThread.get_id() != std::this_thread::get_id())
    con->receiveThread.join();
}

// Makes one round over the connections. With T = 120, the first request goes out after more than
// 60 idle seconds and restarts the clock; the second follows beyond 90, and beyond 120 the
// connection is dropped. A silent peer thus lasts a little over 180 seconds, plus the gaps between
// passes.
void TcpMgr::KeepAlivePass() {
  const uint32_t T = heartbeatTimeout_;
  std::vector<std::pair<uint32_t, ConnectionPtr>> all;
  // The entries are copied first because the loop below removes nodes, joins threads and sends,
  // none of which should happen inside the map's ForEach.
  connections_.ForEach([&](uint32_t key, ConnectionPtr& c) { all.emplace_back(key, c); });
  for (auto& [key, con] : all) {
    if (terminateThreads_.IsSet()) return;
    // An entry that is empty or filed under the wrong id is removed and the pass ends; the
    // remaining entries wait for the next one.
    if (!con || key != con->id) {
      Trace("Connection incoherent node. id:%d", key);
      Disconnect(key);
      connections_.Remove(key);
      Trace("Attempted disconnection of connection; removed from collection. id:%d", key);
      return;
    }
    const uint32_t now = Now();
    const uint32_t last = con->lastReceive;
    const uint32_t idle = now - last;
    const uint32_t status = con->status;
    if (params_.heartbeat && status == ACTIVE && last != 0) {
      const uint8_t beats = con->heartbeats;
      if ((idle > T / 2 && beats == 0) || (idle > 3 * T / 4 && beats == 1)) {
        KMessage* hb = AllocMsg(4);
        if (hb) {
          commlib::StoreLE32(hb->Payload(), KMSG_HEARTBEAT_REQUEST);
          hb->SetFlags(KMSG_NO_ENCRYPT);
          hb->toFrom = con->id;
          // Only the first request restarts the clock. The second leaves it running, so the final
          // limit is measured from the first.
          if (beats == 0) con->lastReceive = now;
          con->heartbeats = static_cast<uint8_t>(beats + 1);
          SendMsg(hb, true);
        }
      } else if (idle > T && beats < 3) {
        con->heartbeats = 99;
        Trace("Disconnecting due to heartbeat timeout ID: %d  ID: %d", con->id, con->appID.load());
        Disconnect(con->id);
      }
    } else if (status == INACTIVE && last != 0 && idle > 15) {
      // The record has been inactive for more than 15 seconds. It leaves the table first, so no
      // new lookup finds it while its thread is being joined.
      connections_.Remove(key);
      FreeRecord(con);
    } else if (status == SOFT_KILL && idle > 7) {
      // A soft-killed connection gets a little over 7 seconds to finish before it is closed here.
      con->lastReceive = now;
      Disconnect(con->id);
    }
  }
}

// ---- listening side, groups and administration ----

int TcpMgr::ClaimPortEntry(uint16_t port, int appQueue, KEvent* appEvent) {
  // A port already in the table can be claimed again with the same queue, which replaces its
  // event; a different queue is a conflict. Otherwise the first entry with port 0, meaning free,
  // is taken.
  std::lock_guard<std::mutex> g(portLock_);
  PortEntry* slot = nullptr;
  for (auto& e : ports_) {
    if (e.port == port) {
      if (e.appQueue != appQueue) return COMM_PORT_DATA_CONFLICT;
      slot = &e;
      break;
    }
  }
  if (!slot)
    for (auto& e : ports_)
      if (e.port == 0) {
        slot = &e;
        break;
      }
  if (!slot) return COMM_OUT_OF_PORT_DEFAULTS;
  *slot = PortEntry{appQueue, appEvent, port};
  return COMM_SUCCESS;
}

bool TcpMgr::FindPortEntry(uint16_t port, PortEntry& out) {
  std::lock_guard<std::mutex> g(portLock_);
  // Free entries carry port 0, so a search for port 0 must fail instead of matching one of them.
  for (auto& e : ports_)
    if (e.port == port && port != 0) {
      out = e;
      return true;
    }
  return false;
}

// Unlike ClaimPortEntry, this overwrites an existing entry even when the queue differs. Listeners
// read the table for each client, so the change applies to the clients accepted next.
int TcpMgr::SetPortDefault(int appQueue, KEvent* appEvent, uint16_t port) {
  std::lock_guard<std::mutex> g(portLock_);
  PortEntry* slot = nullptr;
  for (auto& e : ports_)
    if (e.port == port) slot = &e;
  if (!slot)
    for (auto& e : ports_)
      if (!slot && e.port == 0) slot = &e;
  if (!slot) return COMM_OUT_OF_PORT_DEFAULTS;
  *slot = PortEntry{appQueue, appEvent, port};
  return COMM_SUCCESS;
}

int TcpMgr::RemovePortDefault(uint16_t port) {
  std::lock_guard<std::mutex> g(portLock_);
  for (auto& e : ports_)
    if (e.port == port && port != 0) {
      // Resetting the entry sets its port to 0, which makes it free for another port.
      e = PortEntry{};
      return COMM_SUCCESS;
    }
  return COMM_PORT_NOT_FOUND;
}

// Holds listenerLock_ from the duplicate check until the listener is stored, so two calls cannot
// both open the same port.
int TcpMgr::OpenPort(uint16_t port, int appQueue, KEvent* appEvent) {
  std::lock_guard<std::mutex> g(listenerLock_);
  for (auto& l : listeners_)
    if (l->port == port) return COMM_DUPLICATE_PORT_OPEN;
  if (int r = ClaimPortEntry(port, appQueue, appEvent); r != COMM_SUCCESS) return r;

  auto listener = std::make_unique<Listener>();
  listener->port = port;
  KEvent started;
  // Starts out as a failure; the thread changes it only once listen has succeeded, so an early
  // exit there is reported without further work.
  int result = COMM_INTERNAL_ERROR;
  Listener* raw = listener.get();
  raw->thread = std::thread([this, raw, &started, &result] { AcceptConnection(raw, &started, &result); });
  char line[128];
  std::snprintf(line, sizeof line,
                "TcpMgr::OpenPort(listenThread) thread created; ID:0x%" PRIXPTR "  hnd:0x%" PRIXPTR
                "\n",
                static_cast<uintptr_t>(raw->thread.native_handle()),
                static_cast<uintptr_t>(raw->thread.native_handle()));
  commlib::DebugOut(line);
  started.Wait(std::chrono::seconds(10));
  if (result != COMM_SUCCESS) {
    // The port could not be bound: say so rather than report a listener that does not exist.
    raw->thread.join();
    return result;
  }
  listeners_.push_back(std::move(listener));
  return COMM_SUCCESS;
}

// Body of a listener thread: it binds, reports the outcome to OpenPort and then accepts clients
// until told to stop.
void TcpMgr::AcceptConnection(Listener* listener, KEvent* started, int* startResult) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) {
    Trace("Invalid Socket in socket creation - error: %d", commlib::WsaFromErrno(errno));
    started->Set();
    return;
  }
  listener->socket = s;
  int one = 1;
  // Lets the port be bound again soon after a restart, while old connections on it are still in
  // TIME_WAIT.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener->port);
  if (inet_pton(AF_INET, params_.listenAddress.c_str(), &address.sin_addr) != 1 ||
      ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 5) != 0) {
    HandleError(0, commlib::WsaFromErrno(errno));
    ::close(s);
    listener->socket = -1;
    started->Set();
    return;
  }
  *startResult = COMM_SUCCESS;
  // The result is written before the event is set, because OpenPort reads it on waking. Both are
  // locals of OpenPort and must not be touched after this point.
  started->Set();

  while (!terminateThreads_.IsSet() && !listener->stop) {
    pollfd p{s, POLLIN, 0};
    // Waits at most 100 ms, so a stop request is noticed soon even when no client ever connects.
    int ready = ::poll(&p, 1, 100);
    if (ready <= 0) continue;
    int client = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // These errors concern a single attempt and are simply retried. Others may persist, such as
      // running out of descriptors, and the pause below keeps the loop from spinning on them.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      HandleError(0, commlib::WsaFromErrno(errno));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    auto con = std::make_shared<Connection>();
    con->fd = client;
    con->socket = client;
    con->status = ACTIVE;
    PortEntry entry;
    // Looked up for every client, so it reflects the current table. Without an entry there is no
    // queue to deliver to, and the listener ends.
    if (!FindPortEntry(listener->port, entry)) break;  // the record closes the socket
    con->id = NextConnectionId();
    Trace("Connection from client. conID:(%d)", con->id);
    con->port = static_cast<int16_t>(listener->port);
    con->appQueue = static_cast<uint32_t>(entry.appQueue);
    con->appEvent = entry.appEvent;
    con->lastReceive = Now();
    // Marks the connection as counted, so that ConnectionLost takes it off acceptedCount_ again;
    // connections opened by OpenConnection do not set it.
    con->accepted = true;
    acceptedCount_.fetch_add(1);
    if (!StartConnection(con)) {
      Trace("SetupConnection(conid:%d) 0x%X failed", con->id, 0u);
      continue;
    }
    // Six bytes: the message id in the first two, then the connection id.
    KMessage* msg = AllocMsg(6);
    if (msg) {
      msg->SetMsgId(KMSG_CLIENT_CONNECTED);
      commlib::StoreLE32(msg->Payload() + 2, con->id);
      msg->toFrom = con->id;
      AppendInbound(static_cast<uint32_t>(entry.appQueue), entry.appEvent, msg);
    }
  }
  ::close(s);
}

// Takes the listener out of the list under the lock but joins it outside, so other port calls do
// not wait for its last poll. Accepted connections stay open.
int TcpMgr::ClosePort(uint16_t port) {
  std::unique_ptr<Listener> found;
  {
    std::lock_guard<std::mutex> g(listenerLock_);
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
      if ((*it)->port == port) {
        found = std::move(*it);
        listeners_.erase(it);
        break;
      }
  }
  if (!found) return COMM_PORT_NOT_FOUND;
  found->stop = true;
  if (found->thread.joinable()) found->thread.join();
  return COMM_SUCCESS;
}

void TcpMgr::CloseListeners() {
  std::vector<std::unique_ptr<Listener>> all;
  {
    std::lock_guard<std::mutex> g(listenerLock_);
    all.swap(listeners_);
  }
  // All are told to stop before any is joined, so their poll waits overlap instead of adding up.
  for (auto& l : all) l->stop = true;
  for (auto& l : all)
    if (l->thread.joinable()) l->thread.join();
}

uint32_t TcpMgr::GetListenerCount() {
  std::lock_guard<std::mutex> g(listenerLock_);
  return static_cast<uint32_t>(listeners_.size());
}

uint32_t TcpMgr::AdoptSocket(int socket, uint16_t port, int appQueue, KEvent* appEvent) {
  // On a conflict or a full port table 0 is returned before the record takes the descriptor, so
  // the socket still belongs to the caller.
  if (ClaimPortEntry(port, appQueue, appEvent) != COMM_SUCCESS) return 0;
  auto con = std::make_shared<Connection>();
  con->id = NextConnectionId();
  con->fd = socket;
  con->socket = socket;
  con->port = static_cast<int16_t>(port);
  con->appQueue = static_cast<uint32_t>(appQueue);
  con->appEvent = appEvent;
  con->lastReceive = Now();
  con->accepted = true;
  acceptedCount_.fetch_add(1);
  if (!StartConnection(con)) return 0;
  return con->id;
}

void TcpMgr::SoftKill(uint32_t id) {
  ConnectionPtr con = FindConnection(id);
  if (!con || con->socket < 0) return;
  // The time is set before the status; the other way round, KeepAlivePass could pair SOFT_KILL
  // with an old time and disconnect at once.
  con->lastReceive = Now();
  con->status = SOFT_KILL;
}

uint32_t TcpMgr::CreateGroup() {
  uint32_t id = groupCounter_.fetch_add(1) + 1;
  // Groups are shared pointers, so a list deleted during a GroupSend stays valid until that send
  // is done.
  groups_.Put(id, std::make_shared<KList>(100, sizeof(uint32_t)));
  return id;
}

bool TcpMgr::DeleteGroup(uint32_t group) { return groups_.Remove(group); }

bool TcpMgr::AddToGroup(uint32_t group, uint32_t id) {
  std::shared_ptr<KList> members;
  if (!groups_.Lookup(group, members)) return false;
  // One lock covers both the search and the insertion, so two threads cannot add the same id
  // twice.
  members->Lock();
  if (!members->Find(&id)) members->AddTail(&id);
  members->Unlock();
  return true;
}

bool TcpMgr::RemoveFromGroup(uint32_t group, uint32_t id) {
  std::shared_ptr<KList> members;
  if (!groups_.Lookup(group, members)) return false;
  members->Lock();
  KList::Node* n = members->Find(&id);
  if (n) members->Remove(n);
  members->Unlock();
  // The node has been removed by now; the pointer only tells whether it was found and must not be
  // followed.
  return n != nullptr;
}

// Sends a copy to each member of the group whose id is in toFrom, and releases the original on
// every path. Members that are unknown or inactive are removed along the way.
int TcpMgr::GroupSend(KMessage*& msg, bool urgent) {
  std::shared_ptr<KList> members;
  if (!groups_.Lookup(msg->toFrom, members)) {
    ReleaseMsg(msg);
    return COMM_ID_NOT_FOUND;
  }
  members->Lock();
  // Packs once for all members instead of once per copy. A lone member gains nothing from that, so
  // its copy keeps the request flag and PrepareSend does the work.
  if (members->Count() > 1 && (msg->Flags() & KMSG_COMPRESS)) {
    msg->StampTag();
    Compress(msg, false);
  }
  int queuedCopies = 0;
  for (KList::Node* n = members->Head(); n;) {
    // Read ahead because removing the node below would make its link unusable.
    KList::Node* next = n->next;
    uint32_t id = commlib::LoadLE32(n->Data());
    ConnectionPtr con = FindConnection(id);
    if (!con || con->status == INACTIVE) {
      members->Remove(n);
    } else {
      KMessage* copy = CopyMsg(msg);
      if (copy) {
        copy->toFrom = id;
        if (!QueueOutgoing(copy, urgent)) {
          ReleaseMsg(copy);
          members->Unlock();
          ReleaseMsg(msg);
          return COMM_SHUTDOWN_IN_PROGRESS;
        }
        ++queuedCopies;
      }
    }
    n = next;
  }
  ReleaseMsg(msg);
  members->Unlock();
  // Success means that at least one copy was queued, not that it was sent; an empty group, or one
  // with only dead members, gives COMM_GROUP_EMPTY.
  return queuedCopies ? COMM_SUCCESS : COMM_GROUP_EMPTY;
}

// Port 0 reaches every active connection, any other value only those on that port. A copy that
// cannot be allocated is skipped and the others still go out.
void TcpMgr::Broadcast(KMessage*& msg, uint16_t port) {
  for (const ConnectionPtr& con : Snapshot(connections_)) {
    if (con->status != ACTIVE || (port != 0 && static_cast<uint16_t>(con->port) != port)) continue;
    KMessage* copy = AllocMsg(msg->Len());
    if (!copy) continue;
    std::memcpy(copy->Payload(), msg->Payload(), msg->Len());
    copy->toFrom = con->id;
    copy->appID = 0;
    SendMsg(copy, true);
  }
  ReleaseMsg(msg);
}

int TcpMgr::SendNow(uint32_t id, const void* bytes, uint16_t length) {
  if (length == 0) return COMM_NO_DATA;
  if (terminateThreads_.IsSet()) return COMM_SHUTDOWN_IN_PROGRESS;
  std::unique_lock<std::timed_mutex> g(writeMutex_);
  // Checked again because shutdown may have begun while this thread waited for the write lock.
  if (terminateThreads_.IsSet()) return COMM_SHUTDOWN_IN_PROGRESS;
  ConnectionPtr con = FindConnection(id);
  if (!con) return COMM_ID_NOT_FOUND;
  if (con->status == INACTIVE) return COMM_CONNECTION_INACTIVE;
  KMessage* msg = AllocMsg(length);
  if (!msg) return COMM_OUT_OF_MEMORY;
  std::memcpy(msg->Payload(), bytes, length);
  msg->toFrom = id;
  return SocketSend(msg) ? COMM_SUCCESS : COMM_SEND_FAILED;
}

// Sends a connection's state to a queue as a two-byte message id followed by the fixed record;
// without memory nothing is posted.
void TcpMgr::PostRecord(uint16_t msgId, const Connection& con, int queue, KEvent* event) {
  KMessage* msg = AllocMsg(2 + kConnectionRecordSize);
  if (!msg) return;
  msg->SetMsgId(msgId);
  SerializeConnection(con, msg->Payload() + 2);
  AppendInbound(static_cast<uint32_t>(queue), event, msg);
}

// Id 0 asks for all connections, one message each. An unknown id posts nothing, so the requester
// gets no reply.
void TcpMgr::PostConnectionInfo(uint32_t id, int queue, KEvent* event) {
  if (id != 0) {
    if (ConnectionPtr con = FindConnection(id)) PostRecord(KMSG_CONNECTION_INFO, *con, queue, event);
    return;
  }
  for (const ConnectionPtr& con : Snapshot(connections_))
    PostRecord(KMSG_CONNECTION_INFO, *con, queue, event);
}

void TcpMgr::PostConnectionList(int queue, KEvent* event) {
  // The connection with id 1 is left out here, as it is in the active list and the active count,
  // so the three agree.
  for (const ConnectionPtr& con : Snapshot(connections_))
    if (con->id != 1) PostRecord(KMSG_CONNECTION_LIST, *con, queue, event);
}

void TcpMgr::PostActiveConnections(int queue, KEvent* event) {
  for (const ConnectionPtr& con : Snapshot(connections_))
    if (con->id != 1 && con->status == ACTIVE) PostRecord(KMSG_ACTIVE_CONNECTION, *con, queue, event);
}

uint32_t TcpMgr::CountActiveConnections() {
  uint32_t n = 0;
  for (const ConnectionPtr& con : Snapshot(connections_))
    if (con->id != 1 && con->status == ACTIVE) ++n;
  return n;
}

// Works on a snapshot, so the callback may open or close connections. An exception from it ends
// the dump quietly and does not reach the caller.
void TcpMgr::DumpConnections(uint32_t id, const std::function<void(const Connection&)>& callback) {
  std::fputs("\n", stdout);
  try {
    if (id != 0) {
      if (ConnectionPtr con = FindConnection(id)) callback(*con);
      return;
    }
    auto all = Snapshot(connections_);
    for (const ConnectionPtr& con : all) callback(*con);
    std::printf("== %d Total connections.\n", static_cast<int>(all.size()));
  } catch (...) {
  }
}

// Threads that add or remove connections are ended first, so the snapshot below is not outdated by
// them. The destructor calls this too; a second run finds nothing left to join.
void TcpMgr::StopTcpMgr() {
  terminateThreads_.Set();
  if (keepAliveThread_.joinable()) keepAliveThread_.join();
  CloseListeners();
  // Shut every socket down so that no receive thread stays blocked, then join them all.
  auto all = Snapshot(connections_);
  for (const ConnectionPtr& con : all) {
    int s = con->socket.load();
    if (s >= 0) ::shutdown(s, SHUT_RDWR);
  }
  // The sockets are all shut down by now, so the readers are already on their way out and these
  // joins do not wait for peers.
  for (const ConnectionPtr& con : all) FreeRecord(con);
  connections_.RemoveAll();
  all.clear();
  groups_.RemoveAll();
  // Messages still waiting go back to their pools before the pools go.
  for (auto& q : inbound_) {
    void* p;
    while ((p = q->RemoveHeadPtr()) != nullptr) {
      KMessage* m = static_cast<KMessage*>(p);
      ReleaseMsg(m);
    }
  }
}
