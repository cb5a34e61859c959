// The lobby and race-room pages' handlers: the room-information panel of the lobby page, the
// race-setting combo boxes of the race-room page (a guest's follow the set-up; only the host
// changes a setting, while nobody is ready and the lobby's rules allow it), the texts and pictures
// of both pages and of the time-trial lobbies.
#pragma once
#include <cstdint>
#include <string>

#include "gui/gwidget.h"
#include "screens/pit.h"

class VLobbyPitInfo : public GWidget {
 public:
  explicit VLobbyPitInfo(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VLobbyPitInfo"; }
  int IsA(const char* name) const override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;

  void Show(const uint8_t description[kPitDescriptionSize]);
  void Close();
  const std::string& RoomName() const { return mRoomName; }

 private:
  void Set(const char* part, const GString& text);
  std::string mRoomName;
};

// Who may change the race settings: the host of an active room whose game server is connected,
// while no user of the room is ready. Tests put their own answers in (null restores).
struct PitUiRoomState {
  int (*isHost)();
  int (*readyUsers)();
  int (*connections)();
};
void PitUI_SetRoomState(const PitUiRoomState* state);
// 1 when the host may change a setting the rules call editable.
int PitUI_HostMayEdit(int editable);

#define PITUI_HANDLER(name) int name(GUI* widget, int32_t type, GEventParam a, GEventParam b)
PITUI_HANDLER(SimLobby_PitSelect);
PITUI_HANDLER(SimLobby_CreatePit);
PITUI_HANDLER(SimLobby_LobbyInfo_Init);
PITUI_HANDLER(SimPit_RaceButtUpdate);
PITUI_HANDLER(SimPit_Race);
PITUI_HANDLER(SimPit_CarName_Begin);
PITUI_HANDLER(PitUI_HideIfSponsor);
PITUI_HANDLER(PitUI_ShowIfWager);
PITUI_HANDLER(PitUI_Car_Desc);
PITUI_HANDLER(PitUI_Players);
PITUI_HANDLER(PitUI_Traffic);
PITUI_HANDLER(PitUI_LapsRounds);
PITUI_HANDLER(PitUI_Backward);
PITUI_HANDLER(PitUI_Damage);
PITUI_HANDLER(PitUI_Conditions);
PITUI_HANDLER(PitUI_Fee);
PITUI_HANDLER(PitUI_Purse);
PITUI_HANDLER(PitUI_InfoInit);
PITUI_HANDLER(PitUI_RaceName);
PITUI_HANDLER(PitUI_MaxHP);
PITUI_HANDLER(PitUI_MinLevel);
PITUI_HANDLER(PitUI_MaxLevel);
PITUI_HANDLER(PitUI_SponsoredCarSel);

class GComboBox;
// The end of a sponsored-car combo's fill, the room's and the time trial's alike: the handler
// hooked, the first car chosen, or with none the active car left without ids; the combo shown.
void PitUI_ShowSponsoredCars(GComboBox* box, GEventHandler handler);
PITUI_HANDLER(PitUI_RaceTypeArt);
PITUI_HANDLER(LobbyUI_TrackSpline);
PITUI_HANDLER(LobbyUI_TTRewards);
PITUI_HANDLER(LobbyUI_TurfName);
PITUI_HANDLER(LobbyUI_TTChamp);
PITUI_HANDLER(LobbyUI_TTBestTime);
PITUI_HANDLER(LobbyUI_TurfOwner);
PITUI_HANDLER(LobbyUI_TopDog);
PITUI_HANDLER(LobbyUI_QualifyingTime);
PITUI_HANDLER(LobbyUI_RaceType);
PITUI_HANDLER(LobbyUI_TTSettings);
PITUI_HANDLER(LobbyUI_SplineBackground);
PITUI_HANDLER(LobbyUI_RaceTypeArt);
#undef PITUI_HANDLER
