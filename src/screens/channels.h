// The chat channels: twenty public channels and the player's club channel, picked from a drop-down
// box beside the community pages' chat box. The box keeps the chat connection joined to the chosen
// channel, rejoins after a loss, moves on when a channel is full or refuses the player, shows each
// channel's population and blinks "Connecting" while a join is under way. On lobby and race-room
// pages chat goes through the room server, so there the box hides and the channel is left.
#pragma once
#include <cstdint>
#include <string>

#include "gui/gcombobox.h"

class cTQN_PrimaryLobbyServer;

// Rows of the box: 0 the club channel, 1..20 the public ones.
constexpr int kChannelCount = 21;
// A public channel holding this many players counts as full.
constexpr int kChannelFull = 90;
// The player option's values besides a row: nobody chose, or a choice was refused.
constexpr int32_t kChannelNone = -1;
constexpr int32_t kChannelRefused = -2;

class VChannelList : public GComboBox {
 public:
  explicit VChannelList(GUI* parent);
  const char* GetClassName() const override { return "VChannelList"; }
  int IsA(const char* name) const override;
  int OnSetCursor(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void OnSelChange() override;
  void OnShowList(int open) override;

  // "QLC%02d" for rows 1-20, "QLCLUB" for row 0 with a club; empty otherwise.
  std::string GetServerName(int32_t row) const;
  // "LOBBY" for rows 1-20, the club id for row 0 with a club; empty otherwise.
  std::string GetRoomName(int32_t row) const;
  // Brings the connection in line with the chosen channel; verbose for the player's own choices.
  void Refresh(int verbose);
  // One step of joining the chosen channel; 1 when it changed the choice and the box must show it.
  int Connect(int isClub, int verbose);
  void UpdatePopulation();

  int32_t mBlinkClock = 0;
  int32_t mPopulationClock = 0;

 private:
  // Shows the chosen row, or the "choose a channel" text without one.
  void ShowChoice();
};

// The next public channel after `start` whose server holds fewer than 90 players, wrapping from
// 20 to 1; 0 when it comes back to the start (which is never chosen).
int32_t ChatChannel_NextFree(int32_t start);
// Leaves the channel: the chat connection is closed and the box no longer counts as joined. The
// front end calls it when it shuts down.
void ChatChannel_Leave();
// Whether the current join was the club channel's (the channel's player list reads it).
bool ChatChannel_InClubChannel();
// The channel the player is in, for the status the others see: 0 while none is joined.
uint32_t ChatChannel_Current();

// What the box reaches beyond itself: the session's by default, filled differently by tests (a
// null entry keeps the default).
struct tChannelServices {
  cTQN_PrimaryLobbyServer* (*lobby)();
  // Starts the chat connection to a channel server by name (no wait); the connect's result.
  int (*connectServer)(const char* serverName);
  void (*disconnectServer)();
  // Picks the room on the chat connection, then starts joining it (no wait).
  void (*selectRoom)(const char* roomName);
  void (*connectRoom)();
  void (*disconnectRoom)();
  void (*sendPlayerStatus)();
  uint32_t (*clubId)();
  int (*onRoomPage)();  // a lobby or race-room page is current
};
void ChatChannel_SetServices(const tChannelServices* services);  // null restores the defaults
// Forgets the joined, switch and retry state (tests start each case clean).
void ChatChannel_ResetState();
