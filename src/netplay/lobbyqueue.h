// The lobby's outgoing side. No lobby code writes to a socket but the Sender thread: a producer
// packs its message, wraps it in a queue item that says which server, channel and socket it is
// for, and puts it on one of two process-wide queues. Control traffic (lobby requests, channel
// requests, heartbeat requests and answers) goes on the priority queue, which the Sender always
// empties first; game messages go on the send queue. The Sender enciphers an item when its server
// has a session key (heartbeats excepted) and writes it to its socket.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "netplay/lobbytable.h"

// One outgoing message. Its server handle keeps the server record (and its ciphers) alive until
// the item is sent or dropped, even when the server has left the table meanwhile.
struct TQNQueueItem {
  std::vector<uint8_t> message;  // the packed message, its 4-byte header first
  int32_t serverId = 0;
  int32_t commId = 0;
  int32_t protocolKind = 33;  // the channel's kind, for information
  int socket = -1;
  int32_t bound = 0;  // 1 when the server record's ciphers apply
  ServerRef server;
};

// A locked queue of pointers (the list keeps them as they are, copying nothing) whose taker moves
// everything queued out of the list in one hold of its lock, so that producers and the taker meet
// there once per burst rather than once per item. What it moved stays queued (ahead of the list,
// in order) until it takes it item by item: a search by key still finds and takes it, under the
// taker's own lock, which producers never touch.
class cBurstQueue : public cQ {
 public:
  cBurstQueue();
  // Frees the list's nodes; the items left in it are the owner's to destroy first.
  ~cBurstQueue() override;

 protected:
  bool PushItem(void* item, const char* tag) { return item && Add(item, tag) != 0; }
  // The head item, or the first that matches `key` (MatchKey) when one is given; null when none.
  void* PopItem(const void* key);

 private:
  // On a cache line of its own (the object's size rounds up to whole lines): the list's fields
  // before it change with every item queued.
  alignas(64) std::mutex takenLock_;  // before the list's lock when both are held
  cQNode* taken_ = nullptr;           // moved out of the list, not yet taken; oldest first
  cQNode* used_ = nullptr;            // nodes taken from, back to the list at its next hold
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

// Queues a control message on the priority queue for the server of `server` and wakes the Sender.
void EnqueueControlMessage(std::vector<uint8_t> message, int32_t commId, int socket, int32_t protocolKind,
                           const ServerRef& server, int32_t bound);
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
