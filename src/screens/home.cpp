// The home page's jumps into the race areas. The street jump opens the first usable street
// lobby's page, which enters the lobby on its way.
#include "frontend/fepages.h"
#include "gui/gbutton.h"
#include "gui/gui.h"
#include "screens/lobby.h"
#include "shell/gmesetup.h"

namespace {

int FirstLobby(uint32_t lobbyId, int, void* user) {
  *static_cast<uint32_t*>(user) = lobbyId;
  return 0;
}

}  // namespace

int Home_Jump_RACES_SIM_STREET(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GButton")) return 0;
  uint32_t lobbyId = 0;
  Lobby_ForEachOfType(kRaceStreet, FirstLobby, &lobbyId);
  const char* page = lobbyId ? Lobby_GetPageName(lobbyId) : "";
  if (*page) FeGotoPage(page, lobbyId, 1);
  return 1;
}

static GEventHook gHomeHooks[] = {
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "Home_Jump_RACES_SIM_STREET", Home_Jump_RACES_SIM_STREET},
};
