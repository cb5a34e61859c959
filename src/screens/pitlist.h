// The lobby page's list of race rooms: a list box of the game's own that fills itself from the
// game-room server's room list, one row per race room whose game server runs, with its name,
// players, host, a locked mark for a password, the kind of race and its limits, all read from the
// room's description. It refreshes only after the room list says it changed.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gui/glistbox.h"
#include "gui/gsystem.h"
#include "online/lobbyroom.h"
#include "screens/pit.h"

struct cTQN_RoomRecord;

class VPitList : public GListBox {
 public:
  explicit VPitList(GUI* parent);
  const char* GetClassName() const override { return "VPitList"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void DrawCell(GSystem* system, int32_t row, int32_t column) override;

  // The description of the selected row's room; true when found with the client's version.
  bool GetSelectedDescription(uint8_t out[kPitDescriptionSize]) const;
  // The room name of the selected row; "" without one.
  GString SelectedRoomName() const;

  // The refresh's work once the room list said it changed (steps 4 and 5); tests and the
  // benchmark call it straight.
  void Refresh();
  // Whether a room belongs in the list at all (a race room of this version whose game server runs).
  static bool Listed(const cTQN_RoomRecord& room);

  int32_t mRaceNameCol = -1;
  int32_t mPlayersCol = -1;
  int32_t mHostCol = -1;
  int32_t mSpecialsCol = -1;
  int32_t mTypeCol = -1;
  int32_t mRestrictionCol = -1;
  GShape mLockedShape;
  uint32_t mLobbyId = 0;
  int32_t mRowLimit = 200;

 private:
  void UpdateRow(const cTQN_RoomRecord& room, int32_t row);
  void AppendRow(const cTQN_RoomRecord& room);
  // The room id a row's race-name cell carries; INT32_MIN without one.
  int32_t OldId(int32_t row) const;

  std::vector<cTQN_RoomRecord> mListed;  // the refresh's snapshot, kept for its capacity
};
