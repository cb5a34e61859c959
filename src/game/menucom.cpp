#include "game/menucom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "online/gameserver.h"
#include "online/session.h"
#include "race/packet.h"
#include "screens/interim.h"
#include "screens/pitready.h"
#include "game/krvpc.h"

namespace {

constexpr int kRecordSlotOffset = 8;

std::mutex gRecordsLock;

// The room of the race: the game-room server's. The race start loops while its game-ready query
// answers 1; hiding it closes it to new players and exposing it opens it again.
cTQN_Room& RaceRoom() { return Online_RaceRoomServer()->room; }
bool RoomEndsWait() { return RaceRoom().GameReady() != 1; }
tPlayerSlot gRecords[kConnSlots];

// Each pass of a wait below runs a frame of the ready box it is called from (drawn, its Cancel
// heard): a cancelled box gives the wait up.

// A wait given up when the player leaves the race room or cancels.
class cLeftRoom final : public cAbortCheck {
 public:
  int Check() override { return !Pit_InRaceRoom() || Pit_ReadyWaitTurn(); }
};

// Waits for the host to pass stage 1; 0 when the server reports a change, the player leaves the
// race room or cancels first.
int WaitForHost() {
  for (;;) {
    if (Packet_GetPeerStage(gConnQ.hostId.load()) >= 1) return 1;
    if (RoomEndsWait() || !Pit_InRaceRoom()) return 0;
    if (Pit_ReadyWaitTurn()) return 0;
  }
}

// Closes the room and waits until every player is connected and ready. A cancelled wait opens the
// room again, as a server change does: the host stays in it.
int HostWaitForPlayers() {
  RaceRoom().Hide();
  for (;;) {
    if (MenuCom_ClientPlayersReady()) {
      Pit_UpdateRoom();
      if (MenuCom_ClientPlayersReady()) return 1;
      KrvPc_LogLine("Bug: MenuCom_ClientPlayersReady() returned FALSE after room closure\n");
      return 0;
    }
    if (RoomEndsWait()) {
      RaceRoom().Expose();
      return 0;
    }
    if (!Pit_InRaceRoom()) return 0;
    if (Pit_ReadyWaitTurn()) {
      RaceRoom().Expose();
      return 0;
    }
  }
}

void EnterLocalUser() {
  const uint32_t local = Packet_LocalUserId();
  if (!gConnQ.Find(&local, nullptr)) {
    tConnQNode node{};
    node.userId = local;
    const tPlayerSlot slot = GmeSetup_LocalPlayer();
    std::memcpy(node.name, slot.name, std::min(sizeof node.name - 1, sizeof slot.name));
    node.slot = -1;
    node.active = 1;
    gConnQ.Add(&node, "gConnQNode");
  }
  gConnQ.AssignSlots(local);
}

// Names and numbers of a slot from a peer end inside their fields.
void TerminateTexts(tPlayerSlot& slot) {
  slot.name[sizeof slot.name - 1] = 0;
  slot.plate[sizeof slot.plate - 1] = 0;
  slot.raceNumber[sizeof slot.raceNumber - 1] = 0;
  for (auto& number : slot.faveNumbers) number[sizeof number - 1] = 0;
}

}  // namespace

int MenuCom_ClientPlayersReady() {
  const int count = gConnQ.Count();
  const int minimum = static_cast<int32_t>(GmeSetup_Get32(kRsMinHumans));
  const int maximum = static_cast<int32_t>(GmeSetup_Get32(kRsMaxCars));
  cTQN_UserList* users = &RaceRoom().userList;
  return count >= minimum && count <= maximum && users->Count() == count && users->CountReady() == count;
}

int MenuCom_ReadyToRace() {
  if (gPacketState.load() != 3) return 1;
  if (!RaceRoom().InRoom()) return 0;
  const bool host = Packet_IsHost(0) != 0;
  if (!GmeSetup_Get32(kRsRaceInProgress)) {
    if (host) {
      RaceRoom().Expose();
      return 0;
    }
    if (Packet_GetPeerStage(gConnQ.hostId.load()) < 1) {
      KrvPc_LogLine("Bug: MenuCom_ReadyToRace() client not ready when host is in checkpoint");
      return 0;
    }
  }
  if (host ? !HostWaitForPlayers() : !WaitForHost()) return 0;
  gOnlineRequestSink->SendPlayerStatus(1);
  {
    cLeftRoom left;
    if (!Packet_WaitStage(1, &left)) return 0;
  }
  EnterLocalUser();
  if (host) Pit_UpdateRoom();

  const int index = gConnQ.localIndex.load();
  uint8_t record[kPktPlayerSize] = {};
  PacketPut32(record, PKT_PLAYER);
  PacketPut32(record + 4, static_cast<uint32_t>(index));
  GmeSetup_LocalPlayer().Write(record + kRecordSlotOffset);
  if (index >= 0 && index < kConnSlots) {
    std::lock_guard<std::mutex> lock(gRecordsLock);
    gRecords[index].Read(record + kRecordSlotOffset);
  }
  Packet_Send(nullptr, record, sizeof record, 0);

  {
    cLeftRoom left;
    if (!Packet_WaitStage(11, &left)) return 0;
  }
  const int count = std::min(gConnQ.Count(), kConnSlots);
  for (int i = 0; i < count; ++i) GmeSetup_SetSlot(i, MenuCom_ReceivedSlot(gConnQ.GetSlotIndex(i)));
  // The next race starts from empty records.
  MenuCom_ResetRecords();
  return 1;
}

int MenuCom_ServiceConnQueue() {
  if (!RaceRoom().InRoom()) return 1;
  const int changed = Packet_PollJoins();
  if (!Packet_IsHost(0) && gConnQ.Count() == 0) return 1;
  return changed;
}

void MenuCom_OnPlayerRecord(tConnQNode* sender, const uint8_t* bytes, int length) {
  if (gPacketDisabled.load() || !sender || !bytes || length < kPktPlayerSize) return;
  const int32_t index = static_cast<int32_t>(PacketGet32(bytes + 4));
  // The sender's connection index from the list (slots follow the list's order alike on every
  // client), not from what the record says.
  if (index < 0 || index >= kConnSlots || index != gConnQ.GetUserSlot(sender->userId)) return;
  tPlayerSlot slot;
  slot.Read(bytes + kRecordSlotOffset);
  TerminateTexts(slot);
  std::lock_guard<std::mutex> lock(gRecordsLock);
  gRecords[index] = slot;
}

void MenuCom_ResetRecords() {
  std::lock_guard<std::mutex> lock(gRecordsLock);
  for (tPlayerSlot& r : gRecords) r = tPlayerSlot{};
}

tPlayerSlot MenuCom_ReceivedSlot(int index) {
  std::lock_guard<std::mutex> lock(gRecordsLock);
  return index >= 0 && index < kConnSlots ? gRecords[index] : tPlayerSlot{};
}

void MenuCom_PutCarFigures(uint32_t* word, float figure1, float figure2, float figure3) {
  auto eighths = [](float f) {
    const long v = std::lround(static_cast<double>(f) * 65536.0) >> 13;
    return static_cast<uint32_t>(std::clamp(v, 0L, 255L));
  };
  const uint32_t first = static_cast<uint32_t>(std::clamp(std::lround(figure1), 0L, 255L));
  *word = (*word & 0xFF000000u) | eighths(figure2) << 16 | first << 8 | eighths(figure3);
}

bool MenuCom_GetCarFigures(uint32_t word, float* figure1, float* figure2, float* figure3) {
  if (!(word & 0x00FFFFFFu)) return false;
  if (figure1) *figure1 = static_cast<float>((word >> 8) & 0xFF);
  if (figure2) *figure2 = static_cast<float>((word >> 16) & 0xFF) / 8.0f;
  if (figure3) *figure3 = static_cast<float>(word & 0xFF) / 8.0f;
  return true;
}
