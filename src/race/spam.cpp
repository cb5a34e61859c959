/*
 * Packs the cars simulated here into fixed-size records, sends them on set ticks, and turns
 * records from other clients into network state for the cars those clients own. SPAM_RecvCarState
 * copies raw records into gReceived under gSpamLock; SPAM_ApplyCarState later decodes and tests
 * them and keeps accepted ones in gDecoded, whose ticks also tell SPAM_SendCarStates how far
 * others run ahead. Results, scores and race records travel in packets of their own and go
 * straight into the car. SPAM_Init creates the lock the other steps use, so it comes first.
 */
#include "race/spam.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "cars/cars.h"
#include "cars/aislice.h"
#include "cars/interim.h"
#include "netplay/tqnlog.h"
#include "shell/quatern.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "race/packet.h"
#include "race/racerules.h"
#include "race/round.h"
#include "race/sim.h"
#include "shell/clock.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "track/bworldsm.h"

namespace {

// A record as it arrived, with the tick from its packet's header. Tick 0 means that nothing has
// arrived for the car.
struct tReceivedSlot {
  uint8_t record[kSpamRecordSize];
  int32_t tick;
};

// Null until SPAM_Init and again after SPAM_Shutdown; SPAM_RecvCarState drops its packet when it
// finds null.
CRITSECT* gSpamLock = nullptr;
// The local tick serial as the sender last saw it, for the receivers on the delivery thread.
std::atomic<int32_t> gLocalTick{0};
tReceivedSlot gReceived[kSpamCars];
// The last state of each car that passed the road and speed tests, so a refused record never
// replaces a good one here.
tSpamState gDecoded[kSpamCars];
int32_t gBoosterCount = 0;
// What was last sent of each local car's result: its finish state and whether its drag-start
// flags went.
int32_t gSentFinish[kSpamCars];
uint8_t gSentDragFlags[kSpamCars];

Cars_tCar* CarAt(int index) {
  return index >= 0 && index < gRaceCars.count && index < kCarsMax ? gRaceCars.cars[index] : nullptr;
}
bool NetworkDriven(const Cars_tCar* car) { return (car->carFlags & kCarNetworkDriven) != 0; }
bool Reversed() { return GmeSetup_Get32(kRsBackward) != 0; }
int32_t Slices() { return static_cast<int32_t>(GmeSetup_Get32(kRsRaceSpan)); }
bool OnlineRace() { return Packet_OnlineRaceFlag() && GmeSetup_Get32(kRsOnline) == 1; }
bool ComputerRacer(const Cars_tCar* car) {
  return (car->carFlags & (kCarRacer | kCarComputer)) == (kCarRacer | kCarComputer) && !(car->carFlags & kCarPerson);
}

// Whether `sender` owns the car: the host owns the computer-driven cars, a player the car of
// its slot.
bool SentByOwner(const Cars_tCar* car, uint32_t sender) {
  // The test against 0 keeps a sender without an id from matching a host id that is still 0.
  if (!(car->carFlags & kCarPerson)) return sender != 0 && sender == gConnQ.hostId.load();
  return gConnQ.FindSlotOfUser(sender) == car->carIndex;
}
// A network-driven car's data from its owner; null otherwise.
Cars_tCar* OwnedRemoteCar(int index, uint32_t sender) {
  Cars_tCar* car = CarAt(index);
  return car && NetworkDriven(car) && SentByOwner(car, sender) ? car : nullptr;
}

// |value| as q = round(|value| x 65536).
uint32_t Fixed(float magnitude) { return static_cast<uint32_t>(Race_Round(magnitude * 65536.0f)); }

// Writes sign and magnitude, not two's complement: bit 15 of the whole part is the sign and the
// fraction counts 1/256. For -100.5, q is 0x648000, so the whole part is 0x8064 and the fraction
// 0x80.
void PutPosition(uint8_t* whole, uint8_t* fraction, float v) {
  // Positions keep 15 integer bits; a larger one saturates rather than overflowing the rounding.
  const float a = std::min(std::fabs(v), 32767.996f);
  const uint32_t q = Fixed(a);
  PacketPut16(whole, ((q >> 16) & 0x7FFF) | (v < 0 ? 0x8000 : 0));
  *fraction = static_cast<uint8_t>(q >> 8);
}

// One byte holds the sign and seven integer bits, so magnitudes from 128 up are sent as 127 +
// 255/256. A value just under 128 can still round up to 128 in Fixed; the inner test catches that
// before it spills into the sign bit.
void PutSmall(uint8_t* whole, uint8_t* fraction, float v) {
  const float a = std::fabs(v);
  uint32_t integer = 127, frac = 255;
  if (a < 128.0f) {
    const uint32_t q = Fixed(a);
    integer = q >> 16;
    frac = (q >> 8) & 255;
    if (integer > 127) integer = 127, frac = 255;
  }
  *whole = static_cast<uint8_t>(integer | (v < 0 ? 0x80 : 0));
  *fraction = static_cast<uint8_t>(frac);
}

float GetPosition(const uint8_t* whole, uint8_t fraction) {
  const uint16_t w = PacketGet16(whole);
  const float a = static_cast<float>(w & 0x7FFF) + static_cast<float>(fraction) / 256.0f;
  return (w & 0x8000) ? -a : a;
}
float GetSmall(uint8_t whole, uint8_t fraction) {
  const float a = static_cast<float>(whole & 0x7F) + static_cast<float>(fraction) / 256.0f;
  return (whole & 0x80) ? -a : a;
}

// The three whole bytes come first, then the three fractions, in the order GetVector reads them.
void PutVector(uint8_t* p, const tVector3& v) {
  PutSmall(p + 0, p + 3, v.x);
  PutSmall(p + 1, p + 4, v.y);
  PutSmall(p + 2, p + 5, v.z);
}
tVector3 GetVector(const uint8_t* p) { return {GetSmall(p[0], p[3]), GetSmall(p[1], p[4]), GetSmall(p[2], p[5])}; }

// The structure's size must stay a multiple of four and equal kPktCarStatsSize less the two header
// bytes, or the copy overruns the packet or leaves part of it unfilled.
void WriteRaceData(const Race_tCarData& data, uint8_t* out) {
  // 89 words of four bytes, integers and floats alike.
  const auto* words = reinterpret_cast<const uint8_t*>(&data);
  for (size_t i = 0; i < sizeof data; i += 4) {
    uint32_t w;
    std::memcpy(&w, words + i, 4);
    PacketPut32(out + i, w);
  }
}
void ReadRaceData(const uint8_t* in, Race_tCarData* data) {
  auto* words = reinterpret_cast<uint8_t*>(data);
  for (size_t i = 0; i < sizeof *data; i += 4) {
    const uint32_t w = PacketGet32(in + i);
    std::memcpy(words + i, &w, 4);
  }
}

// The last argument 0 is the mode SPAM_SendCarStates uses for its reliable packets.
void SendResult(const Cars_tCar* car) {
  uint8_t p[kPktCarResultSize] = {PKT_CARRESULT, static_cast<uint8_t>(car->carIndex)};
  PacketPut32(p + 2, static_cast<uint32_t>(car->sliceTime));
  PacketPut32(p + 6, static_cast<uint32_t>(car->ruleTime));
  p[10] = static_cast<uint8_t>(car->raceData.finishState);
  p[11] = static_cast<uint8_t>(car->dragStartFlags);
  Packet_Send(nullptr, p, sizeof p, 0);
}

void SendStats(int index) {
  const Cars_tCar* car = CarAt(index);
  if (!car) {
    NetLogLine("Warning: Attempting to pass stats for NULL car ", index);
    return;
  }
  uint8_t p[kPktCarStatsSize] = {PKT_CARSTATS, static_cast<uint8_t>(index)};
  WriteRaceData(car->raceData, p + 2);
  Packet_SendLarge(nullptr, p, sizeof p);
}

// Puts the network state where the car's body is now, with tick 0 for nothing received, so the
// distance to it starts at zero.
void ClearNetState(Cars_tCar* car) {
  car->netStateTick = 0;
  car->netStateWord = 0;
  car->netProgress = 0;
  car->netPosition = car->body.position;
  car->netOrientation = car->body.orientation;
  car->netRoadFrame = tMatrix3{};
  car->netVelocity = car->body.velocity;
  car->netAngularVelocity = car->body.angularVelocity;
  car->netRoadSpeed = 0;
  car->netPredictedProgress = 0;
  car->netProgressError = 0;
  car->netAge = 0;
}

// The road slice the progress names: |progress| modulo the slices of a lap, mirrored when the
// progress and the track's direction differ in sign.
int32_t SliceOfProgress(int32_t progress, int32_t slices) {
  // With 100 slices, progress 230 names slice 30 on a forward track and 100 - 30 - 1 = 69 on a
  // reversed one. Without slices the result is -1, which SPAM_ApplyCarState treats as not found.
  if (slices <= 0) return -1;
  int32_t slice = std::abs(progress) % slices;
  if ((progress < 0) != Reversed()) slice = slices - slice - 1;
  return slice;
}

}  // namespace

// ---- Records ----

int16_t SPAM_CarProgress(const Cars_tCar* car) {
  // On a forward track of 100 slices, a car two laps past its base at slice 30 gives 230. The
  // clamp on the laps bounds the product before it is narrowed to 16 bits.
  const int32_t slices = Slices();
  const int32_t laps = std::clamp(car->lapCount - car->lapBase, -10, 10);
  int32_t progress = laps * slices + car->roadSlice;
  if (Reversed()) progress = laps * slices + slices - car->roadSlice;
  return static_cast<int16_t>(progress);
}

// Bits 2 and 3 hold the light mode and bits 7 to 10 the gear; the others are single flags. Light
// mode 2, brake on and gear 3 alone give 8 + 16 + 384 = 0x198. Bit 13 must stay free, because the
// receiving side sets kSpamFreshBit there.
uint16_t SPAM_CarStateWord(const Cars_tCar* car) {
  uint32_t w = 0;
  if (car->shiftState & 0x10) w |= 1u << 0;
  if (car->contactCounter >= 64) w |= 1u << 1;
  w |= (static_cast<uint32_t>(car->lightMode) & 3) << 2;
  if (car->brakeOn) w |= 1u << 4;
  if (car->effectLevel[0] != 0 || car->effectLevel[1] != 0) w |= 1u << 5;
  if (car->effectLevel[2] != 0 || car->effectLevel[3] != 0) w |= 1u << 6;
  w |= (static_cast<uint32_t>(car->drive.currentGear) & 15) << 7;
  if (car->resetCountdown) w |= 1u << 11;
  if (car->contactState) w |= 1u << 12;
  return static_cast<uint16_t>(w);
}

// Offsets here and in SPAM_DecodeRecord must change together. The position's whole parts fill
// bytes 1 to 6 and its fractions 7 to 9; velocity starts at 10, spin at 16, orientation at 22,
// progress at 30 and the word at 32.
void SPAM_PackState(const tSpamState& s, uint8_t out[kSpamRecordSize]) {
  std::memset(out, 0, kSpamRecordSize);
  out[0] = static_cast<uint8_t>(s.carIndex);
  PutPosition(out + 1, out + 7, s.position.x);
  PutPosition(out + 3, out + 8, s.position.y);
  PutPosition(out + 5, out + 9, s.position.z);
  PutVector(out + 10, s.velocity);
  PutVector(out + 16, s.spin);
  const float c[4] = {s.orientation.x, s.orientation.y, s.orientation.z, s.orientation.w};
  // The shift by two makes a component of 1.0 fit a signed 16-bit value: 65536 becomes 16384, and
  // the decoder's factor 4 / 65536 brings back 1.0.
  for (int i = 0; i < 4; ++i) PacketPut16(out + 22 + 2 * i, static_cast<uint32_t>(Race_Round(c[i] * 65536.0f) >> 2));
  PacketPut16(out + 30, static_cast<uint16_t>(s.progress));
  PacketPut16(out + 32, s.word);
}

void SPAM_PackCar(const Cars_tCar* car, uint8_t out[kSpamRecordSize]) {
  tSpamState s{};
  s.carIndex = car->carIndex;
  s.position = car->body.position;
  s.velocity = car->body.velocity;
  s.spin = car->body.angularVelocity;
  Quatern_FromMatrix(&car->body.orientation, &s.orientation);
  s.progress = SPAM_CarProgress(car);
  s.word = SPAM_CarStateWord(car);
  SPAM_PackState(s, out);
}

// Leaves the tick alone, as the record has none; SPAM_ApplyCarState fills it in from the slot. The
// casts to int16_t restore the sign of the orientation and progress.
void SPAM_DecodeRecord(const uint8_t r[kSpamRecordSize], tSpamState* out) {
  out->carIndex = r[0];
  out->position = {GetPosition(r + 1, r[7]), GetPosition(r + 3, r[8]), GetPosition(r + 5, r[9])};
  out->velocity = GetVector(r + 10);
  out->spin = GetVector(r + 16);
  float c[4];
  for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(static_cast<int16_t>(PacketGet16(r + 22 + 2 * i))) * 4.0f / 65536.0f;
  out->orientation = {c[0], c[1], c[2], c[3]};
  out->progress = static_cast<int16_t>(PacketGet16(r + 30));
  out->word = PacketGet16(r + 32);
}

// ---- Life cycle ----

void SPAM_Init() {
  // The lock must exist before the receivers are enabled. A repeated call keeps the one already
  // made.
  if (!gSpamLock) gSpamLock = CRITSECT_create();
  Packet_EnableRaceReceivers(1);
}

void SPAM_Reset() {
  gBoosterCount = 0;
  gLocalTick = gSimTickSerial;
  for (int i = 0; i < kCarsMax; ++i)
    if (Cars_tCar* car = CarAt(i)) ClearNetState(car);
  CRITSECT_enter(gSpamLock);
  // Zeroed ticks mark every slot as empty, so states of an earlier race are neither applied nor
  // counted as a lead.
  std::memset(gReceived, 0, sizeof gReceived);
  std::memset(gDecoded, 0, sizeof gDecoded);
  CRITSECT_leave(gSpamLock);
  // With these marks cleared, the next race's results are sent again even when they equal the last
  // ones.
  std::memset(gSentFinish, 0, sizeof gSentFinish);
  std::memset(gSentDragFlags, 0, sizeof gSentDragFlags);
}

void SPAM_Shutdown() {
  // The receivers stop first: none may be waiting on the lock when it goes.
  Packet_EnableRaceReceivers(0);
  CRITSECT* lock = gSpamLock;
  // Entering the lock waits for a receiver still inside it. The pointer is cleared while the lock
  // is held and the lock destroyed only after it is left.
  CRITSECT_enter(lock);
  gSpamLock = nullptr;
  CRITSECT_leave(lock);
  if (lock) CRITSECT_destroy(lock);
}

void SPAM_ResetCar(Cars_tCar* car) { ClearNetState(car); }

int32_t SPAM_BoosterCount() { return gBoosterCount; }

int32_t SPAM_ReceivedTick(int carIndex) {
  if (carIndex < 0 || carIndex >= kSpamCars) return 0;
  CRITSECT_enter(gSpamLock);
  const int32_t tick = gReceived[carIndex].tick;
  CRITSECT_leave(gSpamLock);
  return tick;
}

// ---- Sending ----

void SPAM_SendCarStates(int32_t tick) {
  // Stored before the early returns, so the receivers' lead test has the current tick even when
  // nothing is sent.
  gLocalTick = tick;
  // Ticks 7, 15, 23 and so on send. Every sixteenth of these, such as 127 and 255, goes reliably,
  // and it goes even when gConnQ counts fewer than two.
  if (!OnlineRace() || gReplayRace || (tick & 7) != 7) return;
  const bool reliable = (tick & 127) == 127;
  if (gConnQ.Count() < 2 && !reliable) return;

  const int local = static_cast<int>(GmeSetup_Get32(kRsOwnCar));
  // Starts at 0, so only cars ahead of this client count. At local tick 1007 a decoded tick of
  // 1010 gives a lead of 3; the clock then gains two ticks, and a lead that remains is worked off
  // at later sends.
  int32_t lead = 0;
  CRITSECT_enter(gSpamLock);
  for (int i = 0; i < kSpamCars; ++i)
    if (i != local && gDecoded[i].tick - tick > lead) lead = gDecoded[i].tick - tick;
  CRITSECT_leave(gSpamLock);
  if (lead > 0) {
    Clock_AddTicks(2);
    ++gBoosterCount;
    NetLogLine("Booster Tick: delta = ", lead, " total = ", gBoosterCount);
  }

  uint8_t packet[kPktCarStateHeader + kSpamRecordSize * kSpamCars];
  packet[0] = PKT_CARSTATE;
  PacketPut32(packet + 1, static_cast<uint32_t>(tick));
  int n = 0;
  // The own car must be packed first: receivers judge the age of the whole packet by its first
  // record's car.
  if (const Cars_tCar* own = CarAt(local)) SPAM_PackCar(own, packet + kPktCarStateHeader + kSpamRecordSize * n++);
  if (Packet_IsHost(0))
    for (int i = 0; i < gRaceCars.count && n < kSpamCars; ++i)
      if (const Cars_tCar* car = CarAt(i); car && ComputerRacer(car) && !NetworkDriven(car))
        SPAM_PackCar(car, packet + kPktCarStateHeader + kSpamRecordSize * n++);
  if (n) Packet_Send(nullptr, packet, kPktCarStateHeader + kSpamRecordSize * n, reliable ? 0 : 1);

  // Reached only on ticks that send car states. A result goes out when the finish state becomes a
  // new nonzero value, and once more the first time drag-start flags appear.
  for (int i = 0; i < gRaceCars.count && i < kSpamCars; ++i) {
    const Cars_tCar* car = CarAt(i);
    if (!car || NetworkDriven(car)) continue;
    const int32_t finish = car->raceData.finishState;
    if (finish != 0 && finish != gSentFinish[i]) {
      SendResult(car);
      gSentFinish[i] = finish;
    }
    if (car->dragStartFlags != 0 && !gSentDragFlags[i]) {
      SendResult(car);
      gSentDragFlags[i] = 1;
    }
  }
}

// Only the client that simulates the car reports its score; on the others the car is
// network-driven and the call does nothing.
void SPAM_SendScore(Cars_tCar* car) {
  if (!OnlineRace() || gReplayRace || !car || NetworkDriven(car)) return;
  uint8_t p[kPktScoreSize] = {PKT_SCORE, static_cast<uint8_t>(car->carIndex)};
  PacketPut32(p + 2, static_cast<uint32_t>(car->raceData.stuntTotal));
  Packet_Send(nullptr, p, sizeof p, 0);
  NetLogLine("Sending RACE FINISHED");
}

void SPAM_SendCarStats() {
  if (!OnlineRace()) return;
  SendStats(static_cast<int>(GmeSetup_Get32(kRsOwnCar)));
  if (!Packet_IsHost(0)) return;
  // The host also sends the records of the cars from the human count upward, which no other client
  // sends.
  for (int i = static_cast<int>(GmeSetup_Get32(kRsHumans)); i < gRaceCars.count; ++i) {
    TIMER_service(0);
    SendStats(i);
  }
}

// ---- Receiving ----

void SPAM_RecvCarState(tConnQNode* sender, const uint8_t* bytes, int length) {
  // Counts whole records; the division drops trailing bytes. A packet of 73 bytes holds (73 - 5) /
  // 34 = 2. The length test that follows guarantees one record before its index is read.
  const int n = (length - kPktCarStateHeader) / kSpamRecordSize;
  if (length < kPktCarStateHeader + kSpamRecordSize) return;
  if (bytes[kPktCarStateHeader] >= kSpamCars) {
    NetLogLine("ERROR: SPAM carIndex out of range");
    return;
  }
  if (n > kSpamCars) {
    NetLogLine("ERROR: SPAM packet size out of range");
    return;
  }
  const int32_t tick = static_cast<int32_t>(PacketGet32(bytes + 1));
  // A tick far in the future, once stored, would make the sequence test below throw out the car's
  // genuine packets until they caught up with it.
  if (tick - gLocalTick.load() > kSpamMaxLead) return;
  const int first = bytes[kPktCarStateHeader];
  if (!gSpamLock) {
    NetLogLine("WARNING: SPAM mutex not allocated (O.K. if in end of game transition)");
    return;
  }
  CRITSECT_enter(gSpamLock);
  // One slot decides for the whole packet. An equal tick passes and is stored again, but
  // SPAM_ApplyCarState skips a tick it has already applied.
  const int32_t last = gReceived[first].tick;
  if (last > tick) {
    CRITSECT_leave(gSpamLock);
    NetLogLine("(", first, ") Throw out --out of seq-- last (", last, ") recv (", tick, ")");
    return;
  }
  for (int i = 0; i < n; ++i) {
    const uint8_t* record = bytes + kPktCarStateHeader + kSpamRecordSize * i;
    if (record[0] >= kSpamCars) {
      NetLogLine("ERROR: SPAM carIndex out of range: ", static_cast<int>(record[0]));
      continue;
    }
    // Bad or foreign records are skipped one by one, so the rest of the packet still counts.
    if (!OwnedRemoteCar(record[0], sender->userId)) continue;
    std::memcpy(gReceived[record[0]].record, record, kSpamRecordSize);
    gReceived[record[0]].tick = tick;
  }
  CRITSECT_leave(gSpamLock);
}

void SPAM_RecvCarStats(tConnQNode* sender, const uint8_t* bytes, int length) {
  if (length < kPktCarStatsSize || bytes[1] >= kSpamCars) return;
  Cars_tCar* car = CarAt(bytes[1]);
  // A player's record comes from its owner, or relayed by the host.
  if (!car || !NetworkDriven(car)) return;
  // Clients other than the host accept a player's record from the host too, since the host passes
  // on each one it takes.
  if (!SentByOwner(car, sender->userId) && sender->userId != gConnQ.hostId.load()) return;
  ReadRaceData(bytes + 2, &car->raceData);
  if (Packet_IsHost(0)) Packet_SendLarge(nullptr, bytes, kPktCarStatsSize);
}

void SPAM_RecvCarResult(tConnQNode* sender, const uint8_t* bytes, int length) {
  if (gReplayRace || length < kPktCarResultSize || bytes[1] >= kSpamCars) return;
  Cars_tCar* car = CarAt(bytes[1]);
  if (!car) {
    NetLogLine("SPAM: Null carObj ", static_cast<int>(bytes[1]));
    return;
  }
  if (!OwnedRemoteCar(bytes[1], sender->userId)) return;
  car->sliceTime = static_cast<int32_t>(PacketGet32(bytes + 2));
  car->ruleTime = static_cast<int32_t>(PacketGet32(bytes + 6));
  // The finish arrives as a request; raceData.finishState is not written here.
  car->finishRequest = bytes[10];
  car->netFoulFlags = bytes[11];
}

void SPAM_RecvScore_CALLBACK(tConnQNode* sender, const uint8_t* bytes, int length) {
  if (length < kPktScoreSize) return;
  if (bytes[1] >= gRaceCars.count) {
    NetLogLine("ERROR: bad packet in SPAM_RecvScore_CALLBACK");
    return;
  }
  if (Cars_tCar* car = OwnedRemoteCar(bytes[1], sender->userId))
    car->raceData.stuntTotal = static_cast<int32_t>(PacketGet32(bytes + 2));
}

// ---- Applying ----

int SPAM_ApplyCarState(Cars_tCar* car) {
  if (!car || !Race_CarHasStarted(car)) return 0;
  const int index = car->carIndex;
  if (index < 0 || index >= kSpamCars) return 0;
  const int32_t slices = Slices();
  bool accepted = false;
  tSpamState state{};
  tMatrix3 frame{};
  CRITSECT_enter(gSpamLock);
  // Copying the slot keeps the lock short: decoding and the road search run without holding up the
  // delivery thread.
  const tReceivedSlot slot = gReceived[index];
  CRITSECT_leave(gSpamLock);
  // A refused record leaves netStateTick at the older tick, so the same slot is tried again on the
  // next call.
  if (slot.tick != 0 && slot.tick != car->netStateTick) {
    SPAM_DecodeRecord(slot.record, &state);
    state.tick = slot.tick;
    const int32_t slice = SliceOfProgress(state.progress, slices);
    tRoadPos road;
    BWorldSm_InitRoadPos(slice < 0 ? 0 : slice, &road);
    // The slice must be in range before the road search runs; the 0 given above for a negative
    // slice is only a valid starting value.
    const int found = slice >= 0 && slice < slices && BWorldSm_FindRoadPolygon(&state.position, &road);
    if (found) {
      tVector3 origin;
      BWorldSm_GetRoadFrame(&origin, &road, &frame);
    }
    accepted = found && VEC3_length(&state.velocity) <= kSpamMaxSpeed;
    if (accepted) {
      CRITSECT_enter(gSpamLock);
      gDecoded[index] = state;
      CRITSECT_leave(gSpamLock);
    }
  }
  CRITSECT_enter(gSpamLock);
  const tSpamState decoded = gDecoded[index];
  CRITSECT_leave(gSpamLock);
  car->netStateTick = decoded.tick;
  // Before the first state arrives, the car is assumed to run at 95 percent of its slice's speed,
  // negative on a reversed track.
  if (car->netStateTick == 0) {
    car->netRoadSpeed = AiSlice_GetSpeed(car->roadSlice, 0) * 0.95f;
    if (Reversed()) car->netRoadSpeed = -car->netRoadSpeed;
    car->netProgressError = 0;
  }
  if (accepted) {
    car->netPosition = state.position;
    car->netVelocity = state.velocity;
    car->netAngularVelocity = state.spin;
    Quatern_ToMatrix(&state.orientation, &car->netOrientation);
    car->netRoadFrame = frame;
    car->netProgress = state.progress;
    const tVector3 forward = {frame.m[2][0], frame.m[2][1], frame.m[2][2]};
    car->netRoadSpeed = VEC3_dot(&state.velocity, &forward);
    // Replaces only bit 0x10 and keeps the car's other shift bits.
    car->shiftState = static_cast<uint8_t>((car->shiftState & ~0x10) | ((state.word & 1) ? 0x10 : 0));
    car->lightMode = (state.word >> 2) & 3;
    // The fresh bit marks a state taken over in this very call; the other branch clears it and
    // keeps the rest of the word.
    car->netStateWord = static_cast<uint16_t>(state.word | kSpamFreshBit);
  } else {
    car->netStateWord = static_cast<uint16_t>(car->netStateWord & ~kSpamFreshBit);
  }
  // How far the car stands from the state it last received (whole metres): what its driver
  // chooses the way of following by. Nothing received yet: nothing to follow.
  if (car->netStateTick == 0) {
    car->netError = 0;
  } else {
    const float d = VEC3_distance(&car->body.position, &car->netPosition);
    // Distances from a million up are capped before rounding. A NaN fails the comparison as well
    // and gets the cap.
    car->netError = d < 1.0e6f ? Race_Round(d) : 1000000;
  }
  car->netAge = gSimTickSerial - car->netStateTick;
  // Carries the received progress forward by speed and age: 60 m/s at an age of 32 ticks adds 60 x
  // 32 / 384 = 5 slices.
  int32_t f = Race_Round(car->netRoadSpeed * static_cast<float>(car->netAge) / 384.0f);
  if (Reversed()) f = -f;
  car->netPredictedProgress = decoded.progress + f;
  if (slices > 0) {
    const int32_t laps = std::clamp(car->lapCount - car->lapBase, -10, 10);
    const int32_t own = (Reversed() ? slices - car->roadSlice - 1 : car->roadSlice) + laps * slices;
    // Positive when the car is ahead of the prediction. Errors beyond 100 slices are taken as a
    // lap mismatch and wrapped: with 200 slices, own 5 against a predicted 195 gives -190, which
    // becomes 10.
    int32_t error = own - car->netPredictedProgress;
    if (error < -100 || error > 100) {
      while (error > slices / 2) error -= slices;
      while (error < -slices / 2) error += slices;
    }
    car->netProgressError = static_cast<int16_t>(error);
  }
  return accepted;
}
