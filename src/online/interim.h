// What the front end reads of the lobby's rooms and chat before the lobby client model exists:
// never-connected stand-ins that tests replace.
#pragma once
#include <cstdint>
#include <string>

#include "online/gameserver.h"
#include "online/session.h"

// The current room's user list: 1 when a persona is in it. No room is kept yet: nobody is.
int INet_RoomHasPersona(uint32_t personaId);

// The current room's user list: its count and how many are flagged ready. No room is kept yet:
// the list is empty.
class cTQN_UserList {
 public:
  virtual ~cTQN_UserList() = default;
  virtual int Count() { return 0; }
  virtual int CountReady() { return 0; }
};

// The current room's server object. `active` is 0 while there is no usable room, which is always
// so until the rooms come.
class cRoomServer {
 public:
  virtual ~cRoomServer() = default;
  // 1 when the server reported a change that ends a wait.
  virtual int Poll() { return 0; }
  // Room requests: 3 closes the room to new players, 2 says the race-start handshake gave up.
  virtual void Request(int) {}
  // The room is a race room (not the lobby).
  virtual int IsRaceRoom() { return 0; }

  int32_t active = 0;
  cTQN_UserList* users = &emptyUsers_;

 private:
  cTQN_UserList emptyUsers_;
};
// Never null; a test may put its own room in place.
extern cRoomServer* gCurrentRoom;

// The primary lobby client the front end watches while a page is shown (its class is in
// online/gameserver.h). Never null: the game's one client unless a test puts its own in place.
extern cTQN_PrimaryLobbyServer* gPrimaryLobby;

// A line in a chat channel's list (channel 0: the main chat). Until the chat exists the texts
// are kept (the newest 32), so that what reached the chat can be seen.
void Chat_AddLine(int channel, int kind, const char* sender, const char* text);
int Chat_LineCount();
std::string Chat_LineAt(int index);  // 0 the oldest kept; empty outside
