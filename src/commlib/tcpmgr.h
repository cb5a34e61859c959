// The connection manager: CommMgr <- TcpMgr <- SockMgr (sockmgr.h). TcpMgr owns the message
// pools, the connections, the inbound queues, the keep-alive thread, the listening ports and
// the groups; SockMgr adds the outgoing queue and thread and the socket reads and writes.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

#include "commlib/kencrypt.h"
#include "commlib/kevent.h"
#include "commlib/klist.h"
#include "commlib/kmap.h"
#include "commlib/kmessage.h"
#include "commlib/messagepool.h"

enum CommResult : int {
  COMM_SUCCESS = 0,
  COMM_CONNECTION_FAILED = 1,
  COMM_HANDSHAKING_FAILED = 2,
  COMM_ID_NOT_FOUND = 3,
  COMM_INVALID_ID = 4,
  COMM_NO_DATA = 5,
  COMM_MAX_LENGTH_EXCEEDED = 6,
  COMM_CONNECTION_INACTIVE = 7,
  COMM_SHUTDOWN_IN_PROGRESS = 8,
  COMM_OUT_OF_MEMORY = 9,
  COMM_SEND_FAILED = 10,
  COMM_DUPLICATE_PORT_OPEN = 11,
  COMM_PORT_DATA_CONFLICT = 12,
  COMM_OUT_OF_PORT_DEFAULTS = 13,
  COMM_PORT_NOT_FOUND = 14,
  COMM_INVALID_PARAMETER_DATA = 15,
  COMM_INVALID_Q = 16,
  COMM_INVALID_SOCKETS_VERSION = 17,
  COMM_NOT_ADMINISTRATOR = 18,
  COMM_INTERNAL_ERROR = 19,
  COMM_GROUP_EMPTY = 20,
  COMM_ENCRYPT_FAILED = 21,
  COMM_DECRYPT_FAILED = 22,
  COMM_WRITE_FAILED = 23,
  COMM_CRITICAL_ERROR = 24,
};
const char* CommResultName(int code);

enum ConStatus : uint32_t { INACTIVE = 0, ACTIVE = 1, CLOSE_PENDING = 2, SOFT_KILL = 3 };
const char* ConStatusName(int status);

// Group ids start above this.
constexpr uint32_t kFirstGroupId = 0xC0000000u;

struct TcpMgrParams {
  uint16_t maxConnections = 1;  // at least 1
  uint16_t portEntries = 1;
  uint16_t appQueues = 10;
  uint32_t smallSize = 64;
  uint16_t smallCount = 100;
  uint32_t mediumSize = 512;
  uint16_t mediumCount = 10;
  uint32_t largeSize = 2048;
  uint16_t largeCount = 10;
  uint8_t noDelay = 0;
  uint8_t heartbeat = 0;
  uint16_t heartbeatTimeout = 0;  // seconds; read only with the heartbeat on
  uint32_t firstSequence = 0;
  // Where listening ports bind. Loopback unless the owner means to serve other hosts.
  std::string listenAddress = "127.0.0.1";
  // The keep-alive thread; tests that drive KeepAlivePass() themselves switch it off.
  bool runKeepAliveThread = true;
};

struct Connection {
  uint32_t id = 0;
  std::atomic<uint32_t> appID{0};
  std::atomic<uint32_t> status{INACTIVE};
  std::atomic<int> socket{-1};  // -1 once closed
  int16_t port = 0;
  std::atomic<uint32_t> appQueue{0};
  KEvent* appEvent = nullptr;
  std::atomic<uint32_t> lastReceive{0};  // seconds of the manager's clock; 0 = never
  uint32_t backlog = 0;
  uint32_t spare = 0;
  std::thread receiveThread;
  uint8_t spare2 = 0;
  std::atomic<uint8_t> heartbeats{0};
  std::atomic<uint8_t> encryption{0};
  std::mutex cipherLock;
  std::unique_ptr<KEncrypt> cipher;
  bool accepted = false;  // made by accepting or adopting a socket

  // The descriptor itself; `socket` goes to -1 when the connection is lost, but the descriptor
  // is closed only with the record, once no thread can still be reading or writing it.
  int fd = -1;
  ~Connection();
};

// The connection record as it travels in messages 2052, 2054 and 2055: the fields in order at
// their 32-bit offsets; handles and the cipher pointer travel as 1 (present) or 0.
constexpr size_t kConnectionRecordSize = 52;
void SerializeConnection(const Connection& con, uint8_t out[kConnectionRecordSize]);

using ConnectionPtr = std::shared_ptr<Connection>;

class CommMgr {
 public:
  virtual ~CommMgr() = default;
  virtual int SendMsg(KMessage*& msg, bool urgent) = 0;
  virtual void Disconnect(uint32_t id) = 0;
  virtual int GetKind() const = 0;
  virtual void ProcessMessage(uint32_t id, uint32_t toFrom, const void* bytes, uint16_t size) = 0;
  virtual void Hook() {}
  virtual void ReadMessages(const ConnectionPtr&) {}
};

class TcpMgr : public CommMgr {
 public:
  using Clock = std::function<uint32_t()>;

  TcpMgr();
  ~TcpMgr() override;

  int GetKind() const override { return 1; }
  virtual int Initialize(const TcpMgrParams& params);

  // Outgoing connections. host: dotted address or name. appQueue < 0 takes the port's default.
  // The new connection's id, or 0 with LastError() 19, 1 or 14.
  uint32_t Connect(const char* host, uint16_t port, int appQueue, KEvent* appEvent);
  int LastError() const { return lastError_; }
  void Disconnect(uint32_t id) override;
  void ProcessMessage(uint32_t id, uint32_t toFrom, const void* bytes, uint16_t size) override;

  // Inbound queues.
  KMessage* PopInbound(int index);
  // False (message left with the caller) for an index outside the queues.
  bool PushInbound(KMessage*& msg, int index);
  int InboundCount(int index);

  // Messages.
  KMessage* AllocMsg(uint32_t size) { return pools_.AllocMsg(size); }
  void ReleaseMsg(KMessage*& msg) { pools_.ReleaseMsg(msg); }
  KMessage* CopyMsg(const KMessage* msg) { return pools_.CopyMsg(msg); }
  void GetPoolStats(int poolClass, uint32_t out[4]) { pools_.GetPoolStats(poolClass, out); }

  // Encryption: key both directions of a connection; switch its payload encryption.
  bool SetKey(uint32_t id, const uint8_t key[16]);
  bool SetEncryption(uint32_t id, bool on);
  // The key-pair set-up of the connection's cipher (see KEncrypt::Setup); false when the
  // connection or its cipher is missing or the set-up fails.
  bool SetupEncryption(uint32_t id, const uint8_t* seed, size_t seedLength, uint8_t publicA[16],
                       uint8_t publicB[16]);
  // Hold or let go of the send stream's lock while the connection's encryption is on; false for
  // an unknown connection.
  bool LockCipher(uint32_t id);
  bool UnlockCipher(uint32_t id);

  // Statistics: sent, payload bytes taken, bytes written, backlog / accepted count, received,
  // bytes read, 0.
  void GetStats(bool reset, uint32_t out[4]);
  void GetReceiveStats(bool reset, uint32_t out[4]);

  // Connections.
  uint32_t GetConnectionCount();
  ConnectionPtr FindConnection(uint32_t id);
  int SetAppID(uint32_t id, uint32_t appID, uint32_t* previous);
  int GetConnectionQueue(uint32_t id);  // -1 when unknown
  int SetConnectionQueue(uint32_t id, int index);

  // Listening side.
  int OpenPort(uint16_t port, int appQueue, KEvent* appEvent);
  int ClosePort(uint16_t port);
  int SetPortDefault(int appQueue, KEvent* appEvent, uint16_t port);
  int RemovePortDefault(uint16_t port);
  uint32_t AdoptSocket(int socket, uint16_t port, int appQueue, KEvent* appEvent);
  void SoftKill(uint32_t id);
  uint32_t CreateGroup();
  bool DeleteGroup(uint32_t group);
  bool AddToGroup(uint32_t group, uint32_t id);
  bool RemoveFromGroup(uint32_t group, uint32_t id);
  void Broadcast(KMessage*& msg, uint16_t port);
  int SendNow(uint32_t id, const void* bytes, uint16_t length);
  void PostConnectionInfo(uint32_t id, int queue, KEvent* event);
  void PostConnectionList(int queue, KEvent* event);
  void PostActiveConnections(int queue, KEvent* event);
  uint32_t CountActiveConnections();
  void DumpConnections(uint32_t id, const std::function<void(const Connection&)>& callback);
  uint32_t GetListenerCount();
  void CloseListeners();

  // The clock of last-receive times and heartbeats: seconds, time() unless a test sets one.
  void SetClock(Clock clock);
  uint32_t Now() const;
  // One pass of the keep-alive thread over the connections (the thread runs it periodically).
  void KeepAlivePass();

 protected:
  virtual bool StartConnection(const ConnectionPtr& con) = 0;
  virtual bool SendOnSocket(const ConnectionPtr& con, KMessage*& msg) = 0;
  // Queues a message on the outgoing queue (the caller holds no lock); false on shutdown.
  virtual bool QueueOutgoing(KMessage*& msg, bool urgent) = 0;

  uint32_t OpenConnection(const sockaddr_in& address, int appQueue, KEvent* appEvent);
  bool SocketSend(KMessage*& msg);
  // The first half of SocketSend: the message made ready for the wire (tag, compression,
  // encryption, in the order messages go out) and its connection; null, the message released,
  // when it cannot go. The caller holds the write lock.
  // `known`, when given, is the message's connection, already looked up.
  ConnectionPtr PrepareSend(KMessage*& msg, ConnectionPtr known = nullptr);
  void ConnectionLost(const ConnectionPtr& con);
  void HandleError(uint32_t id, int wsaError);
  // Received messages held back to be handed to their queue together: one lock of the queue and
  // one signal of the application's event for a read's worth of frames, not one per frame (on a
  // stream the signals woke the application once per message). Holds one queue's messages at a
  // time; Deliver must run before the reader waits or posts anything else for the connection.
  struct Delivery {
    static constexpr size_t kMost = 32;
    uint32_t queue = 0;
    KEvent* event = nullptr;
    size_t count = 0;
    KMessage* held[kMost];
  };
  void Deliver(Delivery& batch);
  // Dispatch of a received message; with a batch, the message joins it instead of its queue.
  void Decrypt(const ConnectionPtr& con, KMessage*& msg, Delivery* batch = nullptr);
  // The compression step: a tagged message that asks for it and is longer than 79 bytes is
  // replaced by its imploded copy when that is shorter; bit 0 is cleared either way.
  virtual void Compress(KMessage*& msg, bool force);
  // Expands a received compressed message in place of the caller's; false (message released)
  // when it does not expand to the announced length.
  bool Decompress(KMessage*& msg);
  int GroupSend(KMessage*& msg, bool urgent);
  void StopTcpMgr();
  void AppendInbound(uint32_t queue, KEvent* event, KMessage*& msg);
  void FreeRecord(const ConnectionPtr& con);
  uint32_t NextConnectionId();

  struct PortEntry {
    int appQueue = 0;
    KEvent* appEvent = nullptr;
    uint16_t port = 0;  // 0: free
  };
  struct Listener {
    uint16_t port = 0;
    int socket = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
  };
  int ClaimPortEntry(uint16_t port, int appQueue, KEvent* appEvent);  // 0, 12 or 13
  bool FindPortEntry(uint16_t port, PortEntry& out);
  void AcceptConnection(Listener* listener, KEvent* started, int* startResult);
  void PostRecord(uint16_t msgId, const Connection& con, int queue, KEvent* event);

  TcpMgrParams params_;
  bool initialized_ = false;
  MessagePools pools_;
  std::vector<std::unique_ptr<KList>> inbound_;
  std::atomic<int> lastError_{0};
  std::atomic<uint32_t> acceptedCount_{0};
  std::atomic<uint32_t> groupCounter_{kFirstGroupId};
  KMap<std::shared_ptr<KList>> groups_{101, 10};
  KMap<ConnectionPtr> connections_{17, 10};
  std::mutex portLock_;
  std::vector<PortEntry> ports_;
  std::mutex listenerLock_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  KEvent terminateThreads_{true};
  std::mutex globalMutex_;
  std::timed_mutex writeMutex_;
  std::thread keepAliveThread_;
  uint32_t heartbeatTimeout_ = 30;
  uint32_t nextConnectionId_ = 1;
  sockaddr_in localAddress_{};
  mutable std::mutex clockLock_;
  Clock clock_;
  std::atomic<uint32_t> queued_{0};
  std::atomic<uint32_t> backlog_{0};
  std::atomic<uint32_t> sent_{0}, bytesTaken_{0}, bytesWritten_{0};
  std::atomic<uint32_t> received_{0}, bytesRead_{0};
};
