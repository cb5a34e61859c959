// The race start reports: the player-state blocks the race sends when a race starts (2006 bytes:
// 455 offline, answered by the server; 434 online) and at each finish online (435, 58 bytes).
// Each message carries at payload offset 2 the byte sum of all its bytes, taken while that field
// is 0.
#pragma once
#include <cstdint>

#include "db/dbevent.h"

constexpr int kDbPlayerStateSize = 2006;
constexpr int kDbPlayerUpdateSize = 58;

// Event 455 with a copy of the block: the status word becomes 2, then 1 when the server accepted
// the report, 3 when it refused it or nothing could be sent (at once when the copy cannot be made).
int DbSendPlayerState(const uint8_t block[kDbPlayerStateSize], DbStatusWord* status);
// Events 434 and 435: the caller keeps its block until the status word leaves 2; 1 once sent,
// 3 without a block or a message.
int DbSendPlayerState434(const uint8_t block[kDbPlayerStateSize], DbStatusWord* status);
int DbSendPlayerState435(const uint8_t block[kDbPlayerUpdateSize], DbStatusWord* status);

uint32_t DbByteSum(const uint8_t* bytes, uint32_t length);

// Message-table handlers.
int DbOnPlayerState434(DbEvent* event);
int DbOnPlayerState435(DbEvent* event);
int DbOnSendPlayerState(DbEvent* event);  // 455
int DbOnPlayerStateReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
