/*
 * Brings the host's race set-up to the clients before an online start, then keeps the cars in step
 * with who is still connected. Simcom_SyncSetup clears gSetupReceived, passes the stage 2 barrier,
 * lets the host send, passes stage 3 and only then assigns car slots. Simcom_OnSetup fills the
 * same set-up block from incoming packets, with gSetupReceived as its write position. During the
 * race Simcom_SyncTick compares the room's master with the host held in gConnQ and moves the
 * computer cars when they differ.
 */
#include "race/simcom.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "cars/cars.h"
#include "online/gameserver.h"
#include "race/packet.h"
#include "race/sim.h"
#include "render/screen.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/textsys.h"

namespace {

constexpr int kTextSynchronizing = 2130;
constexpr uint32_t kNoticeBox = 0x7F000000;  // black, half transparent

// Written by the set-up receiver on the delivery thread while the main thread waits at stage 3.
std::atomic<int32_t> gSetupReceived{0};

bool OnlineMode() { return GmeSetup_Get32(kRsOnline) == 1; }

Cars_tCar* CarAt(int index) {
  return index >= 0 && index < gRaceCars.count && index < kCarsMax ? gRaceCars.cars[index] : nullptr;
}

// Packets carry no offset, so the receiver depends on their arriving in order. 2432 bytes at 248
// each make nine full packets and a tenth with the remaining 200.
void SendSetup() {
  uint8_t packet[1 + kSetupPacketData];
  packet[0] = PKT_SETUP;
  for (int at = 0; at < kSetupBytes; at += kSetupPacketData) {
    const int n = kSetupBytes - at < kSetupPacketData ? kSetupBytes - at : kSetupPacketData;
    {
      GmeSetupGuard guard;
      std::memcpy(packet + 1, gRaceSetup + kSetupFirstByte + at, static_cast<size_t>(n));
    }
    Packet_Send(nullptr, packet, 1 + n, 0);
  }
}

void ViewSize(int* width, int* height) {
  int x, y;
  Screen_GetViewRect(&x, &y, width, height);
}
void NoText(const char*, float, int* width, int* height) { *width = *height = 0; }
void Nothing() {}
void NoQuad(float, float, float, float, uint32_t) {}
void NoDraw(float, float, const char*, float) {}

}  // namespace

tSimcomDrawing gSimcomDrawing = {ViewSize, NoText, Nothing, NoQuad, NoDraw, Nothing, Nothing};
void Simcom_DefaultDrawing() { gSimcomDrawing = {ViewSize, NoText, Nothing, NoQuad, NoDraw, Nothing, Nothing}; }

int Simcom_SyncSetup() {
  if (!OnlineMode() || gConnQ.Count() < 2) return 1;
  // Cleared before the barrier because the host sends as soon as it is past stage 2; a later reset
  // could discard the count of bytes already stored.
  gSetupReceived = 0;
  // The set-up barriers run without the player's abort; the race start's time-out bounds them.
  {
    cSimStartWait wait;
    if (!Packet_WaitStage(2, &wait)) return 0;
  }
  if (Packet_IsHost(0)) SendSetup();
  {
    cSimStartWait wait;
    if (!Packet_WaitStage(3, &wait)) return 0;
  }
  gConnQ.AssignSlots(Packet_LocalUserId());
  const uint32_t local = static_cast<uint32_t>(gConnQ.localIndex.load());
  // Written after the transfer, so these two end up with the local slot whatever the host's block
  // contained.
  GmeSetup_Set32(kRsOwnCar, local);
  GmeSetup_Set32(kRsWatchedCar, local);
  return 1;
}

void Simcom_OnSetup(tConnQNode* sender, const uint8_t* bytes, int length) {
  // Only the host's set-up is taken, and only into the bytes that travel.
  if (sender->userId == 0 || sender->userId != gConnQ.hostId.load() || sender->userId == Packet_LocalUserId()) return;
  const int n = length - 1;
  if (n < 1) return;
  const int32_t have = gSetupReceived.load();
  // With 2232 bytes stored, a final 200 just fits; one byte more ends the connection instead of
  // writing past the range.
  if (have + n > kSetupBytes) {
    Packet_Shutdown();
    return;
  }
  {
    GmeSetupGuard guard;
    std::memcpy(gRaceSetup + kSetupFirstByte + have, bytes + 1, static_cast<size_t>(n));
  }
  // Stored after the copy, so the count never runs ahead of the bytes.
  gSetupReceived = have + n;
}

int Simcom_SetupReceived() { return gSetupReceived.load(); }

void Simcom_CheckCarPeer(Cars_tCar* car) {
  if (!car || !(car->carFlags & kCarPerson) || !GmeSetup_IsOnline() || gReplayRace) return;
  if (gConnQ.IsSlotActive(car->carIndex)) return;
  // A car that has already finished keeps its result.
  if (car->raceData.finishState == kFinishRacing) car->raceData.finishState = kFinishLeft;
  if (car->carIndex != static_cast<int32_t>(GmeSetup_Get32(kRsOwnCar))) car->active = 0;
}

void Simcom_SetAiOwnership(int local) {
  for (int i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* car = CarAt(i);
    if (!car || !car->active || (car->carFlags & (kCarRacer | kCarPerson)) != kCarRacer) continue;
    if (local) car->carFlags &= ~kCarNetworkDriven;
    else car->carFlags |= kCarNetworkDriven;
  }
}

int Simcom_SyncTick() {
  gConnQ.MarkDeparted();
  for (int i = 0; i < gRaceCars.count; ++i) Simcom_CheckCarPeer(CarAt(i));
  const uint32_t master = Online_RaceRoomServer()->room.Record().masterId;
  if (master == gConnQ.hostId.load()) return 1;
  // Set before Packet_IsHost is asked below, so ownership follows the new host.
  gConnQ.SetHost(master);
  // The computer cars move to this client when it is the new host, to the network otherwise.
  Simcom_SetAiOwnership(Packet_IsHost(0));
  return master != 0;
}

void Simcom_DrawSyncing() {
  if (gReplayRace) return;
  const char* base = TextSys_Get(kTextSynchronizing);
  const std::string text = std::string(base ? base : "") + "...";
  int width = 0, height = 0;
  gSimcomDrawing.ViewSize(&width, &height);
  const float scale = static_cast<float>(width) * 0.00125f;
  int w = 0, h = 0;
  gSimcomDrawing.MeasureText(text.c_str(), scale, &w, &h);
  const float cx = static_cast<float>(width) / 2, cy = static_cast<float>(height) / 2;
  for (int pass = 0; pass < 2; ++pass) {
    gSimcomDrawing.Begin2D();
    // The box is 1.5 text widths by two text heights: a 200 by 20 text on an 800 by 600 view gives
    // 250..550 by 280..320.
    gSimcomDrawing.FillQuad(cx - 3.0f * w / 4, cy - h, cx + 3.0f * w / 4, cy + h, kNoticeBox);
    gSimcomDrawing.DrawText(cx - w / 2.0f, cy - h / 2.0f, text.c_str(), scale);
    gSimcomDrawing.End2D();
    gSimcomDrawing.Flip();
  }
}
