// Screen services the game shell calls before the screens are written; no room is ever joined yet.
#pragma once
#include <cstdint>

#include "screens/lobby.h"
#include "screens/pit.h"

int Lobby_PlayerValue();
void Trade_Subscribe();
void Trade_Unsubscribe();

// Services of the garage and community screens the front end calls; they come later.
void Garage_EnsureActiveCar();
void Chat_LeaveChannel();

// The trade window's state, as the front end's page services use it.
void Trade_ResetState();

class GUI;
// The race-mode page's mode, set to the mode of a lobby's race type when the player enters it;
// kept until the race-mode page is written.
void SimRace_SetModeOfType(int raceType);
int SimRace_GetMode();
// The persona the profile page shows; 0 the player's own.
void Profile_SetShownPersona(uint32_t personaId);
uint32_t Profile_GetShownPersona();
// The inventory's repair of a car: nothing is repaired yet (0).
int Inventory_RepairCar(uint32_t carInstanceId);
// The workshop's broken-parts dialog: nothing is shown yet.
void WorkShop_ShowBrokenParts();
// The profile dialog of a persona: there is none yet (7, as for a persona that cannot be shown).
int Contacts_ViewProfile(GUI* owner, uint32_t personaId);

// Hands the front end (frontend/fepages.h) the services above that its pages and the race call,
// the options' binding texts among them. The game main calls it at start.
void Screens_Install();

// The least lobby and race-room pages: the lobby's race rooms by name and players, joining the
// one chosen (Enter, a double click or the join button: "SimPit" once in), the race button
// (ready, then the room race's exit) and the track ribbon of the lobby the player is in.
#include <string>
#include <vector>

#include "gui/glistbox.h"

class VPitList : public GListBox {
 public:
  explicit VPitList(GUI* parent);
  const char* GetClassName() const override { return "VPitList"; }
  int IsA(const char* name) const override;
  void OnTick(int32_t elapsed) override;
  // The room of the selected row; "" without one.
  std::string SelectedRoom() const;

 private:
  std::vector<std::string> mRows, mNames;
};
int SimLobby_PitSelect(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int SimPit_Race(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LobbyUI_TrackSpline(GUI* widget, int32_t type, GEventParam a, GEventParam b);
