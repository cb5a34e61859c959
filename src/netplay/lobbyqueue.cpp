#include "netplay/lobbyqueue.h"

#include <cstring>
#include <string>

#include "netplay/bytes.h"
#include "netplay/lobby.h"
#include "netplay/tqncomm.h"

// No copy of each pointer on the heap: a queued item costs the list one node, which it reuses.
cBurstQueue::cBurstQueue() {
  const cQConfig config{0, 0, 0, 1};
  Configure(&config);
}

cBurstQueue::~cBurstQueue() {
  FreeNodes(taken_);
  FreeNodes(used_);
  Clear();
}

void* cBurstQueue::PopItem(const void* key) {
  // Found and unlinked under the taker's lock (and the list's, when it is searched), so two takers
  // never get one item.
  std::lock_guard<std::mutex> hold(takenLock_);
  cQNode** link = &taken_;
  if (key)
    while (*link && MatchKey(key, (*link)->item) != 1) link = &(*link)->next;
  if (!*link) {
    Lock();
    if (key) {
      // Whatever is still in the list came after everything moved out of it.
      struct SameItem : cQMatcher {
        int Match(const void* key, void* item) override { return key == item ? 1 : 0; }
      } same;
      cQNode* node = FindNode(key);
      void* item = node ? node->item : nullptr;
      // The first node holding this pointer: an earlier one holding it would have matched the key.
      if (item) Remove(item, &same);
      Unlock();
      return item;
    }
    cQNode* surplus = KeepNodes(used_);
    used_ = nullptr;
    taken_ = DetachAll();
    Unlock();
    FreeNodes(surplus);
    link = &taken_;
    if (!taken_) return nullptr;
  }
  cQNode* node = *link;
  *link = node->next;
  node->next = used_;
  used_ = node;
  return node->item;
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
  auto* item = new TQNQueueItem{std::move(message), server, channel->commId, channel->protocolKind, channel->socket, 1,
                                record};
  Enqueue(SendQueue(), item);
  return TQN_OK;
}

}  // namespace

void EnqueueControlMessage(std::vector<uint8_t> message, int32_t commId, int socket, int32_t protocolKind,
                           const ServerRef& server, int32_t bound) {
  auto* item = new TQNQueueItem{std::move(message), server ? server->serverId : 0, commId, protocolKind, socket,
                                bound, server};
  Enqueue(PriorityQueue(), item);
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
