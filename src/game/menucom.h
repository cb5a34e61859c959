// The last handshake of an online race, run from the race room when the race is about to start:
// the host closes the room and waits until every player in it is connected and ready, everyone
// passes two stage barriers of the race packet layer, each player sends its player slot, and
// every client ends with the same ordered slots. Also the car-figure word of the race room's
// player listing.
//
// Threads: the handshake runs on the front end's thread; MenuCom_OnPlayerRecord on the network
// delivery thread, copying into the record table only.
#pragma once
#include <cstdint>

#include "shell/gmesetup.h"

struct tConnQNode;

// 1 ready (offline at once), 0 not (yet).
int MenuCom_ReadyToRace();
// The connection list's count is within the race's player limits, and the room's user list has
// as many users, all flagged ready.
int MenuCom_ClientPlayersReady();
// The race room's refresh of the connection list: whether it changed; 1 with no active room, and
// 1 for a client while the list is still empty.
int MenuCom_ServiceConnQueue();
// The player-record handler: a record is kept only from the connection whose index it carries
// (0 to 5), and never after the race connection closed.
void MenuCom_OnPlayerRecord(tConnQNode* sender, const uint8_t* bytes, int length);
void MenuCom_ResetRecords();
// The slot received from connection index 0..5 (empty when none came).
tPlayerSlot MenuCom_ReceivedSlot(int index);

// Car figures in a word: figure 1 (0..255) in bits 8-15, figures 2 and 3 in eighths (0..31.875)
// in bits 16-23 and 0-7; bits 24-31 keep their value.
void MenuCom_PutCarFigures(uint32_t* word, float figure1, float figure2, float figure3);
// False when the word holds no figures (its low 24 bits are 0).
bool MenuCom_GetCarFigures(uint32_t word, float* figure1, float* figure2, float* figure3);
