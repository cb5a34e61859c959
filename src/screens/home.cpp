// The home page's jumps into the race areas and its test drive. A jump opens the page of the first usable lobby
// of its race type (street racing, time trial), which enters the lobby on its way.
#include "frontend/fei.h"
#include "frontend/fepages.h"
#include "gui/gbutton.h"
#include "gui/gui.h"
#include "screens/lobby.h"
#include "screens/pitready.h"
#include "screens/timetrial.h"
#include "shell/gmesetup.h"

namespace {

int FirstLobby(uint32_t lobbyId, int, void* user) {
  *static_cast<uint32_t*>(user) = lobbyId;
  return 0;
}

}  // namespace

namespace {

int JumpToFirstLobbyOf(GUI* widget, int type) {
  if (!widget || !widget->IsA("GButton")) return 0;
  uint32_t lobbyId = 0;
  Lobby_ForEachOfType(type, FirstLobby, &lobbyId);
  const char* page = lobbyId ? Lobby_GetPageName(lobbyId) : "";
  if (*page) FeGotoPage(page, lobbyId, 1);
  return 1;
}

}  // namespace

int Home_Jump_RACES_SIM_STREET(GUI* widget, int32_t, GEventParam, GEventParam) {
  return JumpToFirstLobbyOf(widget, kRaceStreet);
}

int Home_Jump_RACES_SIM_TIMETRIAL(GUI* widget, int32_t, GEventParam, GEventParam) {
  return JumpToFirstLobbyOf(widget, kRaceTimeTrial);
}

// Enabled while the player has an active car; pressed, the test-drive track is chosen and the
// race start's checks run, then the page ends with the race from a remembered page.
int Home_TestDrive(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget) return 0;
  switch (type) {
    case GEVENT_BEGIN:
      widget->AddHandler(GEVENT_IDLE, Home_TestDrive);
      widget->AddHandler(BEVENT_PRESSED, Home_TestDrive);
      [[fallthrough]];
    case GEVENT_IDLE: {
      const int enable = GmeSetup_ActiveCar().IsEmpty() ? 0 : 1;
      if (widget->IsEnabled() != enable) widget->Enable(enable);
      return 0;
    }
    case BEVENT_PRESSED: {
      const tCarRef car = GmeSetup_ActiveCar();
      if (car.IsEmpty()) return 1;
      if (TestDrive_SelectTrack(car) && Pit_ReadyToRace(0)) FeEndPage(kFeExitPageRace);
      return 1;
    }
    default: return 0;
  }
}

static GEventHook gHomeHooks[] = {
    {"GWidget", "GEVENT_BEGIN", GEVENT_BEGIN, "Home_TestDrive", Home_TestDrive},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "Home_Jump_RACES_SIM_STREET", Home_Jump_RACES_SIM_STREET},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "Home_Jump_RACES_SIM_TIMETRIAL", Home_Jump_RACES_SIM_TIMETRIAL},
};
