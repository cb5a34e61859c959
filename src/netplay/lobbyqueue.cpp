#include "netplay/lobbyqueue.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "netplay/bytes.h"
#include "netplay/lobby.h"
#include "netplay/tqncomm.h"

namespace {

// Nodes handed back by takers, chained through next, and about how many (bounds what is kept).
std::atomic<cQNode*> gSpareNodes{nullptr};
std::atomic<int32_t> gSpareCount{0};
constexpr int32_t kKeptSpareNodes = 1024;

// A producer's own nodes, taken from the spares all at once: taking them one by one from a shared
// stack would need more than one atomic step to be safe against another taker.
struct NodeStash {
  cQNode* first = nullptr;
  ~NodeStash();
};
thread_local NodeStash tStash;

cQNode* TakeSpareNode() {
  cQNode* node = tStash.first;
  if (!node && gSpareNodes.load(std::memory_order_relaxed)) {
    node = gSpareNodes.exchange(nullptr, std::memory_order_acquire);
    gSpareCount.store(0, std::memory_order_relaxed);
  }
  if (!node) return static_cast<cQNode*>(std::malloc(sizeof(cQNode)));
  tStash.first = node->next;
  return node;
}

// Hands back the chain first..last of `count` nodes.
void KeepSpareNodes(cQNode* first, cQNode* last, int32_t count) {
  if (gSpareCount.load(std::memory_order_relaxed) >= kKeptSpareNodes) {
    cQ::FreeNodes(first);
    return;
  }
  gSpareCount.fetch_add(count, std::memory_order_relaxed);
  last->next = gSpareNodes.load(std::memory_order_relaxed);
  while (!gSpareNodes.compare_exchange_weak(last->next, first, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

// A thread that ends hands its nodes on to the threads that go on queueing.
NodeStash::~NodeStash() {
  if (!first) return;
  cQNode* last = first;
  int32_t count = 1;
  for (; last->next; last = last->next) ++count;
  KeepSpareNodes(first, last, count);
  first = nullptr;  // a late queueing on this thread takes from the spares again
}

}  // namespace

// A list of pointers, matched by MatchKey; it needs no lock of its own, since the items are kept in
// the inbox and the taker's chain.
cBurstQueue::cBurstQueue() {
  const cQConfig config{0, 0, 0, 0};
  Configure(&config);
}

cBurstQueue::~cBurstQueue() {
  FreeNodes(taken_);
  FreeNodes(used_);
  FreeNodes(inbox_.load(std::memory_order_acquire));
}

bool cBurstQueue::PushItem(void* item, const char*) {
  if (!item) return false;
  cQNode* node = TakeSpareNode();
  if (!node) return false;
  node->item = item;
  node->next = inbox_.load(std::memory_order_relaxed);
  while (!inbox_.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
  }
  return true;
}

void cBurstQueue::Collect() {
  if (used_) {
    KeepSpareNodes(used_, usedTail_, usedCount_);
    used_ = usedTail_ = nullptr;
    usedCount_ = 0;
  }
  // Looks before it writes: an empty inbox leaves the producers' cache line alone.
  if (!inbox_.load(std::memory_order_relaxed)) return;
  cQNode* n = inbox_.exchange(nullptr, std::memory_order_acquire);
  // The inbox is newest first: turned round, it follows what was moved out before.
  cQNode* first = nullptr;
  cQNode* last = n;
  while (n) {
    cQNode* next = n->next;
    n->next = first;
    first = n;
    n = next;
  }
  if (takenTail_) takenTail_->next = first;
  else taken_ = first;
  takenTail_ = last;
}

void* cBurstQueue::PopItem(const void* key) {
  // Found and unlinked under the taker's lock, so two takers never get one item; a search looks
  // at the inbox too, since what is there was queued after everything moved out.
  std::lock_guard<std::mutex> hold(takenLock_);
  if (!taken_ || key) Collect();
  cQNode* before = nullptr;
  cQNode* node = taken_;
  if (key)
    while (node && MatchKey(key, node->item) != 1) {
      before = node;
      node = node->next;
    }
  if (!node) return nullptr;
  (before ? before->next : taken_) = node->next;
  if (takenTail_ == node) takenTail_ = before;
  node->next = used_;
  if (!used_) usedTail_ = node;
  used_ = node;
  ++usedCount_;
  return node->item;
}

int cBurstQueue::Count() {
  std::lock_guard<std::mutex> hold(takenLock_);
  Collect();
  int count = 0;
  for (cQNode* n = taken_; n; n = n->next) ++count;
  return count;
}

int cSendQueue::MatchKey(const void* key, void* item) {
  const auto* k = static_cast<const int32_t*>(key);
  const auto* i = static_cast<const TQNQueueItem*>(item);
  return i && i->serverId == k[0] && i->commId == k[1] ? 1 : 0;
}

void cSendQueue::DestroyAllItems() {
  LobbyLog("Clearing send Q");
  while (TQNQueueItem* item = Pop()) delete item;
}

namespace {

// Never destroyed: a lobby thread may still use them while the process exits.
cSendQueue& PriorityQueue() {
  static cSendQueue& q = *new cSendQueue;
  return q;
}
cSendQueue& SendQueue() {
  static cSendQueue& q = *new cSendQueue;
  return q;
}

std::atomic<bool> gSenderHeld{false};

void Enqueue(cSendQueue& queue, TQNQueueItem* item) {
  if (!queue.Push(item)) {
    LobbyLog("_Lob ERR: out of memory queueing a message for (", item->serverId, ",", item->commId, ")");
    delete item;
    return;
  }
  if (gSendReadyEvent) gSendReadyEvent->Set();
}

// An item for `via`'s socket, holding the channel whose going closes that socket: `via` itself, or
// for a channel on the server's TCP socket the control channel. When that one has left the list
// the socket is closed or about to be: the item gets socket -1 and its send fails (logged).
TQNQueueItem* MakeItem(std::vector<uint8_t> message, int32_t serverId, int32_t commId, int32_t protocolKind,
                       const ChannelRef& via, const ServerRef& server, int32_t bound) {
  auto* item = new TQNQueueItem{std::move(message), serverId, commId, protocolKind, -1, bound, server, {}};
  if (!via) return item;
  item->socket = via->socket;
  if (via->ClosesSocket()) {
    item->keeper = via;
  } else if (server && via->socket == server->tcpSocket && via->socket != -1) {
    if (!server->channels->Find(0, item->keeper)) {
      LobbyLog("_Lob ERR: control connection of Server ", serverId, " closed, message for Comm ", commId,
               " dropped");
      item->socket = -1;
    }
  }
  // Any other socket is closed by nobody here: whoever gave it to the channel keeps it open.
  return item;
}

TQNQueueItem* TakeNext() {
  if (TQNQueueItem* item = PriorityQueue().Pop()) return item;
  return SendQueue().Pop();
}

// After a failed send nothing more of that channel is worth writing.
void PurgeChannel(int32_t serverId, int32_t commId) {
  const int32_t key[2] = {serverId, commId};
  while (TQNQueueItem* item = PriorityQueue().Pop(key)) delete item;
  while (TQNQueueItem* item = SendQueue().Pop(key)) delete item;
}

void SendItem(TQNQueueItem* item, TQNComm& comm) {
  MsgPack header(item->message.data(), item->message.size());
  if (header.length > 1000) LobbyLog("_Lob Sending a BIG message: ", header.length, " bytes");
  if (header.opcode == TQN_HEARTBEAT_REQUEST)
    LobbyLog("_Lob_Send Heartbeat to:(", item->serverId, ",", item->commId, ")");

  const uint8_t* bytes = item->message.data();
  size_t length = item->message.size();
  const bool heartbeat = header.opcode == TQN_HEARTBEAT_REQUEST || header.opcode == TQN_HEARTBEAT_ANSWER;
  if (item->bound && item->server && item->server->WorkBuffer() && !heartbeat) {
    // Wrap logs why it cannot (no UDP cipher yet, a message too long to wrap); the item goes unsent.
    const int wrapped = item->server->Wrap(item->socket, bytes, length);
    if (wrapped < 0) return;
    bytes = item->server->WorkBuffer();
    length = size_t(wrapped);
  } else if (!item->bound && header.opcode != TQN_HEARTBEAT_REQUEST) {
    LobbyLog("_Lob TQNThreadSender: error no cServerData in msg ");
  }
  comm.commErr = 0;
  const int result = comm.SendToSocket(item->socket, bytes, length);
  if (result != 0) {
    LobbyLog("_Lob TQNThreadSender would call CloseChannel... Stat:", result, " CommError:", comm.commErr);
    PurgeChannel(item->serverId, item->commId);
  }
}

// The game-message classes the caller names and the wire types they travel as.
enum class BodyForm { kData, kCounted, kLeading };

bool WireType(int32_t type, int32_t logged, uint16_t& wire, BodyForm& form) {
  if (type < 0 || type > 0xFFFE) return false;
  if (type >= 128 && type <= 130) {
    wire = uint16_t(137 + 2 * (type - 128));
    form = BodyForm::kData;
  } else if (type == 131 || type == 132) {
    wire = uint16_t(143 + 2 * (type - 131));
    form = BodyForm::kCounted;
  } else if (type >= 133 && type <= 135) {
    wire = uint16_t(147 + 2 * (type - 133));
    form = BodyForm::kLeading;
  } else {
    wire = uint16_t(type);
    form = type < 128 ? BodyForm::kData : BodyForm::kLeading;
  }
  wire = uint16_t(wire + logged);
  return true;
}

// The body's bytes as the log shows them: printable characters, the rest as '.', so that a message
// cannot break or forge log lines.
std::string Printable(const std::vector<uint8_t>& body) {
  std::string text(body.begin(), body.end());
  for (char& c : text)
    if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) c = '.';
  return text;
}

int32_t SendGameMessage(int32_t server, int32_t commId, int32_t type, const int32_t* recipients, int32_t count,
                        const void* data, int32_t length, int32_t logged) {
  if (length < 0 || length > 1000 || (length > 0 && !data)) return TQN_BAD_PARAM;
  ServerRef record;
  if (!gServers || !gServers->Find(server, record)) {
    LobbyLog("_Lob ERR: Can't send message, Server ", server, " doesn't exist");
    return TQN_NOT_CONNECTED;
  }
  ChannelRef channel;
  if (!record->channels->Find(commId, channel) || !channel) {
    LobbyLog("_Lob ERR: Can't send message, Comm ", commId, " doesn't exist on Server ", server);
    return TQN_BAD_COMM_CHANNEL;
  }
  uint16_t wire = 0;
  BodyForm form = BodyForm::kData;
  if (!WireType(type, logged, wire, form)) return TQN_BAD_PARAM;
  // The recipients the form carries must be there.
  if ((form == BodyForm::kCounted && (count < 0 || count > 1000 || (count > 0 && !recipients))) ||
      (form == BodyForm::kLeading && (count < 1 || !recipients))) {
    LobbyLog("_Lob ERR: Can't send message, no recipients for type ", type);
    return TQN_BAD_PARAM;
  }

  std::vector<uint8_t> body;
  auto putWord = [&](int32_t v) {
    const size_t at = body.size();
    body.resize(at + 4);
    std::memcpy(body.data() + at, &v, 4);
  };
  if (form == BodyForm::kCounted) {
    putWord(count);
    for (int32_t i = 0; i < count; ++i) putWord(recipients[i]);
  } else if (form == BodyForm::kLeading) {
    putWord(recipients[0]);
  }
  if (length > 0) body.insert(body.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);

  const int32_t sender = channel->ownUserId;
  if (type == 134) LobbyLog("_Lob Sending Game msg to: ", recipients[0]);
  if (logged && form != BodyForm::kCounted)
    LobbyLog("_Lob Sending Game msg from: ", sender, " Len: ", body.size(), "  Msg: ", Printable(body));

  std::vector<uint8_t> message;
  std::string refusal;
  CatchPackerErrors(
      [&] {
        message = MsgPack().CompressGame(wire, uint32_t(sender), uint32_t(channel->commId), body.data(), body.size());
        return 0;
      },
      -1, &refusal);
  if (message.empty()) {
    LobbyLog("_Lob ERR: Can't send message of type ", type, ": ", refusal.empty() ? "body refused" : refusal);
    return TQN_BAD_PARAM;
  }
  // Only the newest message of such a channel waits.
  if (channel->dropBacklog) DropBacklog(server, channel->commId);
  Enqueue(SendQueue(),
          MakeItem(std::move(message), server, channel->commId, channel->protocolKind, channel, record, 1));
  return TQN_OK;
}

}  // namespace

void EnqueueControlMessage(std::vector<uint8_t> message, int32_t commId, const ChannelRef& via,
                           int32_t protocolKind, const ServerRef& server, int32_t bound) {
  Enqueue(PriorityQueue(),
          MakeItem(std::move(message), server ? server->serverId : 0, commId, protocolKind, via, server, bound));
}

void EnqueueServerCommand(std::vector<uint8_t> message, int32_t commId, const ServerRef& server) {
  ChannelRef control;
  if (!server || !server->channels->Find(0, control)) {
    LobbyLog("_Lob ERR: control connection of Server ", server ? server->serverId : -1, " closed, message for Comm ",
             commId, " dropped");
    return;
  }
  EnqueueControlMessage(std::move(message), commId, control, TQN_PROTOCOL_TCP, server, 1);
}

void DropBacklog(int32_t serverId, int32_t commId) {
  const int32_t key[2] = {serverId, commId};
  while (TQNQueueItem* item = SendQueue().Pop(key)) {
    LobbyLog("Deleted backlogged msg on (", serverId, ",", commId, ")");
    delete item;
  }
}

void ClearSendQueues() {
  PriorityQueue().DestroyAllItems();
  SendQueue().DestroyAllItems();
}

int32_t cTQNLobbyInterface::TQNSendMessage(int32_t server, int32_t commId, int32_t type, const int32_t* recipients,
                                           int32_t count, const void* data, int32_t length) {
  return SendGameMessage(server, commId, type, recipients, count, data, length, 0);
}

int32_t cTQNLobbyInterface::TQNSendLoggedMessage(int32_t server, int32_t commId, int32_t type,
                                                 const int32_t* recipients, int32_t count, const void* data,
                                                 int32_t length) {
  LobbyLog("_Lob Sending a Logged Message, Type: ", type);
  return SendGameMessage(server, commId, type, recipients, count, data, length, 1);
}

void TQNThreadSender(void*) {
  LobbyLog("_Lob Sender Thread created id(0x", NetHex{CurrentThreadId()}, ")");
  gSenderRunning = 1;
  TQNComm comm;  // one for the thread's life: making one per message costs a system call
  while (gLobbyRun) {
    gSendReadyEvent->WaitFor(1000);
    if (!gLobbyRun) break;
    // Woken by every queueing; a burst is sent whole, priority items first at every step.
    while (!gSenderHeld) {
      TQNQueueItem* item = TakeNext();
      if (!item) break;
      SendItem(item, comm);
      delete item;
      if (!gLobbyRun) break;
    }
  }
  ClearSendQueues();
  gSenderRunning = 0;
  LobbyLog("_Lob Exiting Sender Thread");
}

void HoldSender(bool hold) {
  gSenderHeld = hold;
  if (!hold && gSendReadyEvent) gSendReadyEvent->Set();
}

std::vector<std::unique_ptr<TQNQueueItem>> TakeQueuedItems() {
  std::vector<std::unique_ptr<TQNQueueItem>> items;
  while (TQNQueueItem* item = TakeNext()) items.emplace_back(item);
  return items;
}
