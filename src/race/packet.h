// The race packet layer: the messages of an online race between the clients of one game room.
// It keeps the list of peers and their slots, knows the host, sends packets to one peer or to all
// through the lobby's game server, cuts messages of 250 bytes or more into pieces and puts them
// together again, hands every incoming packet to the handler of its type byte, and runs the stage
// barrier through which all clients move in step. Packets are little-endian and unaligned, the
// type byte first; the game message's length is the packet's length. Offline it does nothing.
//
// Threads: Packet_Dispatch and the handlers run on the network library's delivery thread; sends,
// joins and the barrier run on the main thread. The connection list locks itself; the flags
// that the delivery thread writes are atomics.
#pragma once
#include <atomic>
#include <cstdint>

#include "host/cq.h"

// Packet types.
enum : uint8_t {
  PKT_HELLO = 0,       // 1 byte
  PKT_PLAYER = 1,      // 172: the sender's slot and its 164-byte player slot (the race room's)
  PKT_STAGE = 2,       // 8: +4 i32 stage 1..14, or 15
  PKT_SETUP = 3,       // 2..249: race set-up bytes
  PKT_RESERVED4 = 4,   // never sent
  PKT_CARSTATE = 5,    // 5 + 34 n
  PKT_CARSTATS = 6,    // 358, always in pieces
  PKT_CARRESULT = 7,   // 12
  PKT_PIECE = 8,       // 252
  PKT_LOADING = 9,     // 32: loading progress (the loading screen's)
  PKT_SCORE = 10,      // 6
};
constexpr int PKT_STAGE_CONFIRM = 15;
constexpr int kPacketTypes = 11;

constexpr int kPktHelloSize = 1;
constexpr int kPktPlayerSize = 172;
constexpr int kPktStageSize = 8;
constexpr int kPktSetupMax = 249;
constexpr int kPktPieceSize = 252;
constexpr int kPktPieceHeader = 16;
constexpr int kPktPieceData = 236;
constexpr int kPktPiecesMax = 9;
constexpr int kPktLoadingSize = 32;
constexpr int kPacketLargeMax = 2047;  // longest message Packet_SendLarge carries
constexpr int kPacketWholeMax = 249;   // longest one that goes unpieced
constexpr int kConnSlots = 6;
constexpr int kReassemblyEntries = 6;

// Packet_Send's answer when it sent nothing (disabled layer, no connection, departed peer);
// 0 is success and a negative number a failed send.
constexpr int kPacketNotSent = 1;

// One peer, as the connection list keeps it.
struct tConnQNode {
  uint32_t userId;
  char name[32];
  int16_t slot;       // position in ascending user-id order; -1 until slots are assigned
  int32_t active;     // 0 once the peer left during the race
  int32_t confirmed;  // its confirmation of the current stage arrived
  int32_t stage;      // the last stage (1..14) it announced
};

// The peers of the current game, in a locked list keyed by user id and walked in ascending
// (unsigned) user-id order; slots number the first six of that order alike on every client.
class cConnQ : public cQ {
 public:
  cConnQ();
  int CompareItems(const void* a, const void* b, void* value) override;
  int MatchKey(const void* key, void* item) override;
  int ItemHook(void* item, int index, int flag, void* value) override;

  void Reset();
  void AssignSlots(uint32_t localId);  // nothing for 0
  int GetUserSlot(uint32_t userId);    // re-assigns from the local user first; -1 none
  int GetNodeSlot(int n);              // slot field of the node in slot n; -1 empty
  int GetSlotIndex(int n);             // slot table entry n; -1 unassigned
  int FindSlotOfUser(uint32_t userId);
  int IsSlotActive(int n);
  int IsSlotActiveByTable(int n);
  int IsUserActive(uint32_t userId);
  void SetHost(uint32_t id) { hostId = id; }
  void ClearConfirmFlags();
  // Takes the game server's departures: their nodes stay, inactive. 1 when any user was taken.
  int MarkDeparted();
  // A copy of a peer's node; 0 when it is not listed.
  int GetNode(uint32_t userId, tConnQNode* out);

  std::atomic<uint32_t> hostId{0};
  std::atomic<int32_t> localIndex{0};

 private:
  int32_t slotTable_[kConnSlots];
  // The user in slot n (0: none). Ids rather than the list's nodes, which a departure in the
  // lobby frees.
  uint32_t slotUser_[kConnSlots];
  uint32_t assigningFor_ = 0;
};

extern cConnQ gConnQ;
extern std::atomic<int16_t> gPacketDisabled;
extern std::atomic<int32_t> gPacketState;  // 3 while an online race game is open
extern std::atomic<int16_t> gPacketHello;

// A wait's abort check: Check answers non-zero to give up.
class cAbortCheck {
 public:
  virtual int Check() = 0;

 protected:
  ~cAbortCheck() = default;
};

using PacketHandler = void (*)(tConnQNode* sender, const uint8_t* bytes, int length);

// The local user's id: the current persona's.
uint32_t Packet_LocalUserId();

int Packet_Send(const tConnQNode* node, const uint8_t* bytes, int length, int datagram);
int Packet_SendLarge(const tConnQNode* node, const uint8_t* bytes, int length);
void Packet_Dispatch(uint32_t sender, const uint8_t* bytes, int length);
// Registers the handler of a type: the game shell's player slots (1) and loading progress (9);
// one registered for another type takes the built-in handler's place (a test's or a tool's).
// Null takes it off again.
void Packet_SetHandler(int type, PacketHandler handler);
// Switches the dispatch of the in-race message types (5, 6, 7, 10) on or off; off waits for a
// dispatch under way to end, so that their state may be freed afterwards.
void Packet_EnableRaceReceivers(int on);

void Packet_Reset(int clear);
void Packet_Begin();
void Packet_Shutdown();
int Packet_PollJoins();
// The stage barrier: announces the stage, waits until every active peer announced it, confirms
// and waits for their confirmations; repeats its announcement (and confirmation) while it waits.
// 1 when passed; 0 on abort or with the layer given up.
int Packet_WaitStage(int stage, cAbortCheck* abort);
int Packet_GetPeerStage(uint32_t userId);
int Packet_IsHost(uint32_t userId);  // 0: the local user
// Gives the car loading its answer to whether this client hosts the race (cars/carload.h); the
// game main calls it at start-up.
void Packet_Install();
int Packet_DropUser(uint32_t userId);
// The set-up block's online-race flag (set by the lobby when it opens an online race game).
int Packet_OnlineRaceFlag();

// Little-endian field access of race packets.
inline void PacketPut16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PacketPut32(uint8_t* p, uint32_t v) {
  PacketPut16(p, v);
  PacketPut16(p + 2, v >> 16);
}
inline uint16_t PacketGet16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t PacketGet32(const uint8_t* p) { return PacketGet16(p) | (uint32_t(PacketGet16(p + 2)) << 16); }
