// The lobby's outgoing side. No lobby code writes to a socket but the Sender thread: a producer
// packs its message, wraps it in a queue item that says which server, channel and socket it is
// for, and puts it on one of two process-wide queues. Control traffic (lobby requests, channel
// requests, heartbeat requests and answers) goes on the priority queue, which the Sender always
// empties first; game messages go on the send queue. The Sender enciphers an item when its server
// has a session key (heartbeats excepted) and writes it to its socket.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "netplay/lobbytable.h"

// One outgoing message. Its server handle keeps the server record (and its ciphers) alive until
// the item is sent or dropped, even when the server has left the table meanwhile. Its keeper is
// the channel whose going closes `socket`: while the item holds it the descriptor stays open and
// this connection's, so a channel closed with messages still queued never has them written to
// another connection that was given the same number. An item whose socket had already lost its
// keeper when it was made has socket -1 and goes nowhere.
struct TQNQueueItem {
  std::vector<uint8_t> message;  // the packed message, its 4-byte header first
  int32_t serverId = 0;
  int32_t commId = 0;
  int32_t protocolKind = 33;  // the channel's kind, for information
  int socket = -1;
  int32_t bound = 0;  // 1 when the server record's ciphers apply
  ServerRef server;
  ChannelRef keeper;
};

// A queue of pointers (kept as they are, nothing copied) whose producers never block each other nor
// the taker: each links its node onto an inbox with a compare-and-swap, and the taker
// moves the whole inbox to a chain of its own at once, oldest first, then takes item by item. What
// it moved stays queued (ahead of the inbox, in order) until taken: a search by key still finds and
// takes it, under the taker's lock, which producers never touch. Nodes go round between the taker
// and the producers' threads rather than being freed on a thread other than the one that made them.
// The list's own operations are not part of its interface: its items are not in the list.
class cBurstQueue : protected cQ {
 public:
  cBurstQueue();
  // Frees the nodes; the items left are the owner's to destroy first.
  ~cBurstQueue() override;
  // Items queued and not yet taken.
  int Count();

 protected:
  // false when no node could be had (nothing queued).
  bool PushItem(void* item, const char* tag);
  // The head item, or the first that matches `key` (MatchKey) when one is given; null when none.
  void* PopItem(const void* key);

 private:
  // Moves what producers queued since the last look to the end of taken_; under takenLock_.
  void Collect();

  std::atomic<cQNode*> inbox_{nullptr};  // newest first, chained through next
  // On a cache line of their own: every item queued writes inbox_.
  alignas(64) std::mutex takenLock_;
  cQNode* taken_ = nullptr;  // oldest first
  cQNode* takenTail_ = nullptr;
  cQNode* used_ = nullptr;  // taken from; handed back together at the next look at the inbox
  cQNode* usedTail_ = nullptr;
  int32_t usedCount_ = 0;
};

// A queue of outgoing items searched by (server id, channel id). The lobby keeps two, the
// priority queue and the send queue.
class cSendQueue : public cBurstQueue {
 public:
  // key: int32_t[2] {server id, channel id}.
  int MatchKey(const void* key, void* item) override;
  bool Push(TQNQueueItem* item) { return PushItem(item, "listnode"); }
  // The head item, or the first of (server, channel) when a key is given; null when none.
  TQNQueueItem* Pop(const int32_t* key = nullptr) { return static_cast<TQNQueueItem*>(PopItem(key)); }
  // Takes and destroys every item, logged "Clearing send Q".
  void DestroyAllItems();
};

// Queues a control message on the priority queue for the server of `server`, to be written to the
// socket of `via` (the channel it travels on), and wakes the Sender.
void EnqueueControlMessage(std::vector<uint8_t> message, int32_t commId, const ChannelRef& via,
                           int32_t protocolKind, const ServerRef& server, int32_t bound);
// The same on the server's control connection (TCP, bound): lobby commands and channel requests.
// Once the server is logged off (its control channel unlisted) the message goes nowhere.
void EnqueueServerCommand(std::vector<uint8_t> message, int32_t commId, const ServerRef& server);
// Destroys every send-queue item of (server, channel), each logged "Deleted backlogged msg on (".
void DropBacklog(int32_t serverId, int32_t commId);
// Destroys every item of both queues unsent (priority queue first), each queue logged "Clearing send Q".
void ClearSendQueues();

// The Sender thread body, started once by the interface creation; it leaves when gLobbyRun drops.
void TQNThreadSender(void*);

// For tests: while held, the Sender takes nothing off the queues (what it is writing it finishes).
void HoldSender(bool hold);
// For tests: takes every queued item in the order the Sender would send them.
std::vector<std::unique_ptr<TQNQueueItem>> TakeQueuedItems();
