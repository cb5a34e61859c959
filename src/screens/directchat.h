// Direct chat between two players: asking a contact for a chat and waiting for the answer, the
// "Incomming Chat" box that answers another player's request (accept, decline or mute), and the
// "Chat" dialog in which the two talk. The conversation itself is the lobby client's direct-chat
// object's; this is the screen side. Requests from the service's staff are taken at once and
// their dialog cannot be closed by the player.
#pragma once
#include <cstdint>

#include "online/directchat.h"

class GUI;
class INet_Contacts;

// Results of the boxes and the dialog besides the message box's own: the partner ended or gave up.
constexpr int32_t kDirectChatClosed = 15;
// Request kinds: an ordinary request, and one that staff have answered at once.
constexpr uint8_t kDirectKindOrdinary = 0;
constexpr uint8_t kDirectKindStaff = 2;
// The partner's status record: racing and known flags in its flag byte.
constexpr size_t kDirectStatusFlags = 44;
constexpr uint8_t kDirectRacingFlags = 4 | 8;

// Asks gChatContact for a chat and, accepted, opens the dialog; every other outcome is one box.
void Contacts_RequestDirectChat(GUI* widget);
// The contact list's tick: takes a staff request at once, else shows the box for a pending one.
void Contacts_HandleChatRequests(GUI* widget);
// The club member profile's way in: nothing for id 0, an empty name or no widget.
void Contacts_StartDirectChat(uint32_t personaId, const char* name, GUI* widget);
// The "Chat" dialog with the partner; staff: no Cancel, only the partner's end closes it.
void DirectChat_RunDialog(GUI* widget, bool privileged, const char* name);
// The result of a request's box from the conversation's state (3 going on / cancelled, 2
// accepted, 15 ended), or 0 while it waits.
int32_t DirectChat_RequestResult(int32_t state);

// What direct chat reaches beyond the screens: the lobby's by default, filled differently by
// tests (a null entry keeps the default).
struct tDirectChatServices {
  cTQN_DirectChat* (*chat)();
  int (*send)(uint32_t userId, int32_t type, uint8_t value, const char* name);
  int (*connected)();
  // 1 and the first 57 bytes of the user's data when the user is in the lobby's user list.
  int (*userStatus)(uint32_t userId, uint8_t* status57);
  INet_Contacts* (*contacts)();
  void (*frame)(GUI* box);  // one toolkit frame while a box waits
};
void DirectChat_SetServices(const tDirectChatServices* services);  // null restores the defaults
