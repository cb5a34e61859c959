/*
 * Carries typed race messages between peers and keeps the list of who is in the race. Incoming
 * bytes pass through Packet_Dispatch to a registered or built-in handler, and long messages travel
 * as pieces that OnPiece joins before handing them on. Packet_WaitStage holds the peers at a
 * common stage in two phases, fed by the stages and confirmations that OnStage writes into gConnQ.
 * A failed send or an aborted first phase sets gPacketDisabled, which stops sending and dispatch
 * until Packet_Reset clears it.
 */
#include "race/packet.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "cars/carload.h"
#include "online/chat.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "platform/timer.h"
#include "shell/gmesetup.h"

namespace {

constexpr cQConfig kConnQConfig = {sizeof(tConnQNode), 0, 0, 1};
constexpr uint32_t kNoUser = 0;

// A message arriving in pieces. Keyed on the sender of the dispatch and the stamp it cut the
// message with; a mask of the pieces in, so that a repeated piece is not counted twice.
struct tReassembly {
  bool used;
  uint8_t innerType;
  uint8_t count;
  uint16_t received;  // bit per piece index
  uint32_t sender;
  uint32_t total;
  uint32_t stamp;
  // The extra byte stays zero, so even a message of the greatest length is followed by a zero.
  uint8_t data[kPacketLargeMax + 1];
};

tReassembly gReassembly[kReassemblyEntries];
// A handler registered here takes precedence over the built-in one in HandlerFor.
std::atomic<PacketHandler> gHandlers[kPacketTypes];
// Held by every dispatch, so that switching the race's receivers off can wait for one under way.
std::recursive_mutex gDispatchGate;
std::atomic<int> gRaceReceivers{1};

template <typename F>
class FnVisitor final : public cQVisitor {
 public:
  explicit FnVisitor(F f) : f_(f) {}
  int Visit(void* item, int, int, void*) override {
    f_(*static_cast<tConnQNode*>(item));
    return 1;
  }

 private:
  F f_;
};
template <typename F>
void EachPeer(F f) {
  FnVisitor<F> visitor(f);
  gConnQ.Iterate(kQWalkAscending, nullptr, &visitor);
}

cTQN_GameServer* GameServer() { return Online_RaceServer(); }

// The barriers call this on every pass, so a change of room master is picked up even while
// waiting.
void HostSync() {
  const uint32_t master = Online_RaceRoomServer()->room.Record().masterId;
  if (master != gConnQ.hostId.load()) gConnQ.SetHost(master);
}

bool IsRaceReceiver(int type) {
  return type == PKT_CARSTATE || type == PKT_CARSTATS || type == PKT_CARRESULT || type == PKT_SCORE;
}

void ClearReassembly() {
  for (tReassembly& e : gReassembly) {
    e.used = false;
    e.received = 0;
  }
}

// The type sits in byte 0 and the stage in bytes 4 to 7; the null node addresses no single peer.
void SendStage(int stage) {
  uint8_t packet[kPktStageSize] = {PKT_STAGE};
  PacketPut32(packet + 4, static_cast<uint32_t>(stage));
  Packet_Send(nullptr, packet, sizeof packet, 0);
}

void Yield() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// A barrier's message can be lost on the way, and a lost one would hold every peer at the barrier
// until its time-out: while a barrier waits, it says again what it has said, at this interval. A
// repeat changes nothing at a peer that heard the first.
constexpr std::chrono::milliseconds kStageRepeat{200};

class StageRepeater {
 public:
  // Sends the stage now, or in the second phase the confirmation; repeats go with the stage, as a
  // peer that lost it is still in the first phase.
  StageRepeater(int stage, bool confirming) : stage_(stage), confirming_(confirming) {
    SendStage(confirming ? PKT_STAGE_CONFIRM : stage);
    last_ = std::chrono::steady_clock::now();
  }
  void Due() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kStageRepeat) return;
    last_ = now;
    SendStage(stage_);
    // The stage just sent may have failed and disabled traffic, so the flag is read again before
    // the confirmation.
    if (confirming_ && !gPacketDisabled.load()) SendStage(PKT_STAGE_CONFIRM);
  }

 private:
  const int stage_;
  const bool confirming_;
  std::chrono::steady_clock::time_point last_;
};

// Second phase: a peer's stage says that it arrived, its confirmation that it saw the others
// arrive. Only active remote peers still at this stage are waited for; one that already reports
// another stage has moved on and must not hold this one back.
int WaitConfirm(int stage, cAbortCheck* abort) {
  if (gPacketState.load() == 0 || gPacketDisabled.load()) return 0;
  StageRepeater say(stage, true);
  const uint32_t local = Packet_LocalUserId();
  while (!gPacketDisabled.load()) {
    if (abort && abort->Check()) return 0;
    say.Due();
    HostSync();
    gConnQ.MarkDeparted();
    int count = 0;
    EachPeer([&](const tConnQNode& n) {
      if (n.active && n.userId != local && n.stage == stage && !n.confirmed) ++count;
    });
    if (count == 0) return 1;
    Yield();
  }
  return 0;
}

// Only raises the flag and does not use the sender, which may not be listed yet.
void OnHello(tConnQNode*, const uint8_t*, int) { gPacketHello = 1; }

void OnStage(tConnQNode* sender, const uint8_t* bytes, int length) {
  if (length < kPktStageSize || sender->userId == 0) return;
  const int32_t value = static_cast<int32_t>(PacketGet32(bytes + 4));
  if (value < 1 || value > PKT_STAGE_CONFIRM) return;
  // The sender record from the dispatch carries just a user id, so the listed node is looked up,
  // changed and written back. The lock spans all three steps, or a change made in between would be
  // lost.
  gConnQ.Lock();
  tConnQNode node;
  if (gConnQ.Find(&sender->userId, &node)) {
    // The confirmation shares the packet with the stages as a special value; it sets its own flag
    // and leaves the stage as it was.
    if (value == PKT_STAGE_CONFIRM) node.confirmed = 1;
    else node.stage = value;
    gConnQ.Update(&node.userId, &node);
  }
  gConnQ.Unlock();
}

void OnNothing(tConnQNode*, const uint8_t*, int) {}

void OnPiece(tConnQNode* sender, const uint8_t* bytes, int length);

PacketHandler HandlerFor(int type);

void OnPiece(tConnQNode* sender, const uint8_t* bytes, int length) {
  // Pieces may arrive in any order and more than once. The first to arrive claims an entry, and
  // later ones must agree with it on type, count and total.
  if (length < kPktPieceHeader) return;
  const uint8_t inner = bytes[1], count = bytes[2], index = bytes[3];
  const uint32_t total = PacketGet16(bytes + 8), stamp = PacketGet32(bytes + 12);
  // The inner type must be a packet of its own: a piece inside pieces is refused.
  if (count < 1 || count > kPktPiecesMax || index >= count || total > kPacketLargeMax || inner >= kPacketTypes ||
      inner == PKT_PIECE)
    return;
  const int at = index * kPktPieceData;
  // Refuses an index that starts past the message's end and guarantees that the copy below has
  // room.
  if (static_cast<uint32_t>(at) >= total) return;
  tReassembly* entry = nullptr;
  for (tReassembly& e : gReassembly)
    if (e.used && e.sender == sender->userId && e.stamp == stamp) {
      entry = &e;
      break;
    }
  if (!entry) {
    for (tReassembly& e : gReassembly)
      if (!e.used) {
        entry = &e;
        break;
      }
    // With every entry in use the piece is dropped.
    if (!entry) return;
    entry->used = true;
    entry->innerType = inner;
    entry->count = count;
    entry->total = total;
    entry->stamp = stamp;
    entry->sender = sender->userId;
    entry->received = 0;
    std::memset(entry->data, 0, sizeof entry->data);
  } else if (entry->innerType != inner || entry->count != count || entry->total != total) {
    return;  // a piece that contradicts its message
  }
  // The copy is limited by the bytes that arrived, by one piece's data and by what is left of the
  // message, so the last piece's padding is cut off.
  int n = length - kPktPieceHeader;
  if (n > kPktPieceData) n = kPktPieceData;
  if (n > static_cast<int>(total) - at) n = static_cast<int>(total) - at;
  std::memcpy(entry->data + at, bytes + kPktPieceHeader, static_cast<size_t>(n));
  entry->received |= static_cast<uint16_t>(1u << index);
  // Complete when the low count bits are all set: three pieces need a mask of 7, whatever their
  // order.
  if (entry->received != (1u << count) - 1) return;
  const PacketHandler handler = HandlerFor(inner);
  // The race gate is tested again for the inner type, because Packet_Dispatch saw only PKT_PIECE.
  if (handler && (!IsRaceReceiver(inner) || gRaceReceivers.load())) handler(sender, entry->data, static_cast<int>(total));
  // Released even when no handler ran, or the entry would stay taken until the next reset.
  entry->used = false;
  entry->received = 0;
}

}  // namespace

// The receivers of the other modules (the start synchronisation and the in-race messages).
void Simcom_OnSetup(tConnQNode* sender, const uint8_t* bytes, int length);
void SPAM_RecvCarState(tConnQNode* sender, const uint8_t* bytes, int length);
void SPAM_RecvCarStats(tConnQNode* sender, const uint8_t* bytes, int length);
void SPAM_RecvCarResult(tConnQNode* sender, const uint8_t* bytes, int length);
void SPAM_RecvScore_CALLBACK(tConnQNode* sender, const uint8_t* bytes, int length);

namespace {
PacketHandler HandlerFor(int type) {
  // Callers must keep type below kPacketTypes, since it indexes the table unchecked.
  if (PacketHandler registered = gHandlers[type].load()) return registered;
  switch (type) {
    case PKT_HELLO: return OnHello;
    case PKT_STAGE: return OnStage;
    case PKT_SETUP: return Simcom_OnSetup;
    case PKT_RESERVED4: return OnNothing;
    case PKT_CARSTATE: return SPAM_RecvCarState;
    case PKT_CARSTATS: return SPAM_RecvCarStats;
    case PKT_CARRESULT: return SPAM_RecvCarResult;
    case PKT_PIECE: return OnPiece;
    case PKT_SCORE: return SPAM_RecvScore_CALLBACK;
    default: return nullptr;  // the game shell's player slots and loading progress, once registered
  }
}
}  // namespace

cConnQ gConnQ;
// Once set, sends are refused, messages are dropped and the barriers give up, until Packet_Reset.
std::atomic<int16_t> gPacketDisabled{0};
// At 0 the barriers return at once; Packet_PollJoins works only at 3.
std::atomic<int32_t> gPacketState{0};
std::atomic<int16_t> gPacketHello{0};

// ---- Connection list ----

cConnQ::cConnQ() : cQ(&kConnQConfig) {
  for (int n = 0; n < kConnSlots; ++n) {
    slotTable_[n] = -1;
    slotUser_[n] = kNoUser;
  }
}

int cConnQ::CompareItems(const void* a, const void* b, void*) {
  const uint32_t x = static_cast<const tConnQNode*>(a)->userId, y = static_cast<const tConnQNode*>(b)->userId;
  // Compares instead of subtracting, so large unsigned ids do not wrap. The result depends on the
  // ids alone, not on who joined first.
  return x == y ? 0 : (y < x ? -1 : 1);
}

int cConnQ::MatchKey(const void* key, void* item) {
  uint32_t id;
  // Copied bytewise, so the key needs no particular alignment.
  std::memcpy(&id, key, 4);
  return static_cast<tConnQNode*>(item)->userId == id;
}

// Numbers one item during the walk that AssignSlots starts; assigningFor_ must be set before it.
int cConnQ::ItemHook(void* item, int index, int, void*) {
  auto* node = static_cast<tConnQNode*>(item);
  if (index >= kConnSlots) {
    node->slot = -1;  // a seventh peer takes no slot
    return 1;
  }
  slotTable_[index] = index;
  node->slot = static_cast<int16_t>(index);
  slotUser_[index] = node->userId;
  if (node->userId == assigningFor_) localIndex = index;
  return 1;
}

void cConnQ::Reset() {
  Lock();
  Clear();
  hostId = 0;
  localIndex = 0;
  for (int n = 0; n < kConnSlots; ++n) {
    slotTable_[n] = -1;
    slotUser_[n] = kNoUser;
  }
  Unlock();
}

// Empties both tables before the walk, so no entry survives from a longer list. An id of 0 leaves
// the old numbering in place.
void cConnQ::AssignSlots(uint32_t localId) {
  if (localId == 0) return;
  Lock();
  for (int n = 0; n < kConnSlots; ++n) {
    slotTable_[n] = -1;
    slotUser_[n] = kNoUser;
  }
  assigningFor_ = localId;
  // Holds the user id until ItemHook meets that user and replaces it with the slot index.
  localIndex = static_cast<int32_t>(localId);
  Iterate(kQWalkAscending, nullptr);
  Unlock();
}

int cConnQ::GetUserSlot(uint32_t userId) {
  // Renumbers before looking, so the answer fits the present list; the slot tables and localIndex
  // change as a side effect.
  AssignSlots(Packet_LocalUserId());
  tConnQNode node;
  return GetNode(userId, &node) ? node.slot : -1;
}

int cConnQ::GetNode(uint32_t userId, tConnQNode* out) { return Find(&userId, out); }

// Goes from the table entry to its user and then to the slot stored in that user's node. Gives -1
// for an index out of range, an empty entry or a user no longer listed.
int cConnQ::GetNodeSlot(int n) {
  if (n < 0 || n >= kConnSlots) return -1;
  Lock();
  tConnQNode node;
  const int slot = slotUser_[n] != kNoUser && GetNode(slotUser_[n], &node) ? node.slot : -1;
  Unlock();
  return slot;
}

int cConnQ::GetSlotIndex(int n) { return n >= 0 && n < kConnSlots ? slotTable_[n] : -1; }

int cConnQ::FindSlotOfUser(uint32_t userId) {
  Lock();
  int found = -1;
  // Stops at the first empty entry, which works because slots are filled from 0 without gaps.
  for (int n = 0; n < kConnSlots && slotUser_[n] != kNoUser; ++n)
    if (slotUser_[n] == userId) {
      found = n;
      break;
    }
  Unlock();
  return found;
}

int cConnQ::IsSlotActive(int n) {
  if (n < 0 || n >= kConnSlots) return 0;
  Lock();
  tConnQNode node;
  const int active = slotUser_[n] != kNoUser && GetNode(slotUser_[n], &node) ? node.active : 0;
  Unlock();
  return active;
}

int cConnQ::IsSlotActiveByTable(int n) {
  const int slot = GetSlotIndex(n);
  return slot >= 0 ? IsSlotActive(slot) : 0;
}

int cConnQ::IsUserActive(uint32_t userId) {
  tConnQNode node;
  return GetNode(userId, &node) ? node.active : 0;
}

void cConnQ::ClearConfirmFlags() {
  Lock();
  for (cQNode* n = Head(); n; n = n->next) static_cast<tConnQNode*>(n->item)->confirmed = 0;
  Unlock();
}

// Departed peers stay in the list as inactive, so the numbering does not shift under the others.
// Packet_PollJoins drains the same queue but removes the nodes, so each departure reaches only one
// of the two.
int cConnQ::MarkDeparted() {
  int any = 0;
  cTQN_User user;
  while (GameServer()->PopRemovedUser(&user)) {
    any = 1;
    Lock();
    tConnQNode node;
    if (GetNode(user.id, &node)) {
      node.active = 0;
      Update(&node.userId, &node);
    }
    Unlock();
  }
  return any;
}

// ---- Sending ----

uint32_t Packet_LocalUserId() { return Online_CurrentPersona()->gameUserId; }

int Packet_OnlineRaceFlag() { return GmeSetup_Get32(kRsOnlineRace) != 0; }

int Packet_Send(const tConnQNode* node, const uint8_t* bytes, int length, int datagram) {
  cTQN_GameServer* server = GameServer();
  // A null node passes the last test and becomes a null target below.
  if (gPacketDisabled.load() || !server->connected.load() || (node && !node->active)) return kPacketNotSent;
  cTQN_User target;
  if (node) {
    target.id = node->userId;
    std::memcpy(target.name, node->name, sizeof target.name);
    target.name[sizeof target.name - 1] = 0;
  }
  const cTQN_User* to = node ? &target : nullptr;
  const int result = datagram ? server->SendGameDatagram(to, bytes, length) : server->SendGameMessage(to, bytes, length);
  // A negative result is treated as a lost connection: it ends the session and all later traffic,
  // not just this send.
  if (result < 0) {
    server->Disconnect(0);
    gPacketDisabled = 1;
  }
  return result;
}

int Packet_SendLarge(const tConnQNode* node, const uint8_t* bytes, int length) {
  if (gPacketDisabled.load()) return kPacketNotSent;
  if (length <= kPacketWholeMax) return Packet_Send(node, bytes, length, 0);
  // A message too long to cut disables traffic, as a failed send does.
  if (length > kPacketLargeMax) {
    gPacketDisabled = 1;
    return kPacketNotSent;
  }
  // Rounds up, so one byte more than two pieces can hold makes three.
  const int pieces = (length + kPktPieceData - 1) / kPktPieceData;
  // All pieces share this stamp, which is how OnPiece groups them.
  const uint32_t stamp = TIMER_getticks();
  uint8_t piece[kPktPieceSize];
  for (int i = 0; i < pieces; ++i) {
    std::memset(piece, 0, sizeof piece);
    piece[0] = PKT_PIECE;
    piece[1] = bytes[0];
    piece[2] = static_cast<uint8_t>(pieces);
    piece[3] = static_cast<uint8_t>(i);
    PacketPut32(piece + 4, Packet_LocalUserId());
    PacketPut16(piece + 8, static_cast<uint32_t>(length));
    PacketPut32(piece + 12, stamp);
    const int at = i * kPktPieceData;
    const int n = length - at < kPktPieceData ? length - at : kPktPieceData;
    std::memcpy(piece + kPktPieceHeader, bytes + at, static_cast<size_t>(n));
    // Every piece goes out at full size, zero-padded at the end; the total in its header tells the
    // receiver where to stop. The first nonzero result ends the loop, since the message could not
    // be completed.
    const int result = Packet_Send(node, piece, kPktPieceSize, 0);
    if (result != 0) return result;
  }
  return 0;
}

// ---- Receiving ----

void Packet_Dispatch(uint32_t sender, const uint8_t* bytes, int length) {
  if (!bytes || length < 1) return;
  const uint8_t type = bytes[0];
  // The gate is taken before the flags are read, so that a caller who clears a flag and then takes
  // the gate knows no older dispatch is still running.
  std::lock_guard<std::recursive_mutex> gate(gDispatchGate);
  if (gPacketDisabled.load() || type >= kPacketTypes) return;
  // A hello may come before its sender is listed; nothing else may.
  if (type != PKT_HELLO && gConnQ.Count() == 0) return;
  if (IsRaceReceiver(type) && !gRaceReceivers.load()) return;
  const PacketHandler handler = HandlerFor(type);
  if (!handler) return;
  // Only the user id is filled in; a handler that needs the name, slot or stage must look the
  // sender up in gConnQ.
  tConnQNode record{};
  record.userId = sender;
  handler(&record, bytes, length);
}

void Packet_SetHandler(int type, PacketHandler handler) {
  // Passing null brings the built-in handler back.
  if (type >= 0 && type < kPacketTypes) gHandlers[type] = handler;
}

void Packet_EnableRaceReceivers(int on) {
  gRaceReceivers = on != 0;
  // The flag is cleared first; taking the gate then waits for a dispatch on another thread to
  // finish. When this returns, the race receivers are no longer running there.
  if (!on) std::lock_guard<std::recursive_mutex> wait(gDispatchGate);
}

// ---- Life cycle ----

void Packet_Reset(int) {
  // Registered handlers survive a reset; only the half-joined messages, the peer list and the
  // flags are cleared.
  gGameMessageHook = Packet_Dispatch;
  gPacketHello = 0;
  {
    std::lock_guard<std::recursive_mutex> gate(gDispatchGate);
    ClearReassembly();
  }
  gConnQ.Reset();
  gPacketDisabled = 0;
  gPacketState = 0;
}

void Packet_Begin() {
  Chat_Init();
  gPacketHello = 0;
  gConnQ.Reset();
}

void Packet_Shutdown() {
  Packet_Reset(1);
  GmeSetup_Set32(kRsOnlineRace, 0);
  Chat_Shutdown();
}

int Packet_PollJoins() {
  if (gPacketState.load() != 3) return 0;
  cTQN_User user;
  while (GameServer()->PopRemovedUser(&user)) gConnQ.Remove(&user.id);
  int added = 0;
  while (GameServer()->PopAddedUser(&user)) {
    if (gConnQ.Find(&user.id, nullptr)) continue;
    tConnQNode node{};
    node.userId = user.id;
    std::memcpy(node.name, user.name, sizeof node.name);
    node.name[sizeof node.name - 1] = 0;
    node.slot = -1;
    node.active = 1;
    // A peer that cannot be added gets no hello and does not count as a join.
    if (!gConnQ.Add(&node, "gConnQNode")) continue;
    added = 1;
    const uint8_t hello[kPktHelloSize] = {PKT_HELLO};
    Packet_Send(&node, hello, sizeof hello, 0);
  }
  HostSync();
  // 1 when at least one peer was added; departures alone give 0.
  return added;
}

int Packet_WaitStage(int stage, cAbortCheck* abort) {
  if (gPacketState.load() == 0 || gPacketDisabled.load()) return 0;
  // Every peer's confirmation is cleared, not only the slotted ones': the lobby's stages run
  // before slots are numbered, and a confirmation left from the last stage must not count.
  gConnQ.ClearConfirmFlags();
  StageRepeater say(stage, false);
  const uint32_t local = Packet_LocalUserId();
  gConnQ.Lock();
  tConnQNode self;
  // The local node is set directly, so that Packet_GetPeerStage answers for this user too.
  if (gConnQ.GetNode(local, &self)) {
    self.stage = stage;
    gConnQ.Update(&self.userId, &self);
  }
  gConnQ.Unlock();
  while (!gPacketDisabled.load()) {
    if (abort && abort->Check()) break;
    say.Due();
    HostSync();
    gConnQ.MarkDeparted();
    int count = 0;
    EachPeer([&](const tConnQNode& n) {
      // Inactive peers are left out, so a departure noticed by MarkDeparted releases the barrier
      // instead of blocking it.
      if (n.active && n.userId != local && n.stage != stage) ++count;
    });
    if (count == 0) return WaitConfirm(stage, abort);
    Yield();
  }
  // Reached on an abort or when traffic stopped; later barriers then fail at once.
  gPacketDisabled = 1;
  return 0;
}

int Packet_GetPeerStage(uint32_t userId) {
  tConnQNode node;
  return gConnQ.GetNode(userId, &node) ? node.stage : 0;
}

int Packet_IsHost(uint32_t userId) {
  // 0 stands for the local user. While no host is known, nobody is the host.
  if (userId == 0) userId = Packet_LocalUserId();
  const uint32_t host = gConnQ.hostId.load();
  return host != 0 && userId == host;
}

void Packet_Install() {
  // Static, because the hooks are handed over by address and must outlive this call.
  static const tPacketHooks kHooks = {Packet_IsHost};
  Carload_SetPacketHooks(&kHooks);
}

// Dropping the local user ends all traffic here. Another user is only marked inactive, which stops
// sends addressed to that node and frees the barriers from waiting for it; the result is 0 when
// the user is not listed.
int Packet_DropUser(uint32_t userId) {
  if (userId == Packet_LocalUserId()) {
    gPacketDisabled = 1;
    return 1;
  }
  gConnQ.Lock();
  tConnQNode node;
  const int found = gConnQ.GetNode(userId, &node);
  if (found) {
    node.active = 0;
    gConnQ.Update(&node.userId, &node);
  }
  gConnQ.Unlock();
  return found;
}
