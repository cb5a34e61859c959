// In-race network messages. During an online race every client sends the state of the cars it
// simulates (its player's car; on the host also the computer-driven cars) eight times a second
// as 34-byte records, keeps the newest record of each car driven from the network under a lock,
// and turns it into that car's network state, which the network driver follows. It speeds the
// local clock up while other clients run ahead, and carries a car's result, its score and its
// race record at the end. Nothing here runs offline or in a replay.
//
// Threads: the receivers run on the network library's delivery thread; sending and applying on
// the main thread. The state lock guards the received slots and decoded states.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Cars_tCar;
struct tConnQNode;

constexpr int kSpamRecordSize = 34;
constexpr int kSpamCars = 12;
constexpr int kPktCarStateHeader = 5;
constexpr int kPktCarStatsSize = 358;
constexpr int kPktCarResultSize = 12;
constexpr int kPktScoreSize = 6;
constexpr float kSpamMaxSpeed = 134.10901f;  // m/s; a faster record is not applied
// A car-state packet whose tick runs this far ahead of the local tick serial is refused: no
// client started in step at the race start's barrier can be 30 seconds ahead.
constexpr int32_t kSpamMaxLead = 64 * 30;
constexpr uint16_t kSpamFreshBit = 0x2000;

// A car record decoded.
struct tSpamState {
  int32_t carIndex;
  tVector3 position, velocity, spin;
  tQuat orientation;  // as received: component x 4 / 65536
  int16_t progress;
  uint16_t word;
  int32_t tick;
};

// Packs and decodes one 34-byte record (the tick is not part of it).
void SPAM_PackState(const tSpamState& state, uint8_t out[kSpamRecordSize]);
void SPAM_PackCar(const Cars_tCar* car, uint8_t out[kSpamRecordSize]);
void SPAM_DecodeRecord(const uint8_t record[kSpamRecordSize], tSpamState* out);
// A car's track progress and state word as the record carries them.
int16_t SPAM_CarProgress(const Cars_tCar* car);
uint16_t SPAM_CarStateWord(const Cars_tCar* car);

void SPAM_Init();
void SPAM_Reset();
void SPAM_Shutdown();
void SPAM_ResetCar(Cars_tCar* car);
void SPAM_SendCarStates(int32_t tick);
int SPAM_ApplyCarState(Cars_tCar* car);
void SPAM_SendScore(Cars_tCar* car);
void SPAM_SendCarStats();

void SPAM_RecvCarState(tConnQNode* sender, const uint8_t* bytes, int length);
void SPAM_RecvCarStats(tConnQNode* sender, const uint8_t* bytes, int length);
void SPAM_RecvCarResult(tConnQNode* sender, const uint8_t* bytes, int length);
void SPAM_RecvScore_CALLBACK(tConnQNode* sender, const uint8_t* bytes, int length);

// How many booster ticks this race took; a car's received slot (its tick, 0 when none).
int32_t SPAM_BoosterCount();
int32_t SPAM_ReceivedTick(int carIndex);
