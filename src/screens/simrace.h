// The race-mode page "SimRace": tab buttons choose one of five race modes, a list shows that
// mode's lobbies by minimum level, the chosen lobby's track turns as a ribbon beside its
// difficulty, length, top dog and users, and a button (or a double click) opens the lobby's page.
// The race mode lives for the whole run; entering a lobby from anywhere makes its mode current.
#pragma once
#include <cstdint>
#include <string>

#include "gui/gui.h"

constexpr int kSimRaceModes = 5;

struct SimRaceMode {
  int32_t raceType;
  const char* description;  // text key
  const char* tutorial;     // the tutorial's name for the mode
};
extern const SimRaceMode kSimRaceModeTable[kSimRaceModes];

// 1 when the race type is one of the modes' (it becomes the current mode); 0 changes nothing.
int SimRace_SetModeOfType(int raceType);
int SimRace_GetMode();
// The mode last shown in a lobby list (-1 before any) and the selected lobby (0 none).
int SimRace_GetShownMode();
uint32_t SimRace_GetSelectedLobby();
// Back to the start of a run: mode 0, nothing shown or selected.
void SimRace_Reset();

// The mode number a widget's name carries after the prefix ("<SIM%d", "<POP%d"); -1 when the name
// has none or it is no mode (0 to 4).
int SimRace_ModeFromName(const char* name, const char* prefix);
// A track length for the info list: kilometres or miles, one decimal from 1 up, two below.
std::string SimRace_LengthText(double metres, int metric);

// Where the page's tutorial events go (VTutor::SendEvent unless a test listens); null restores it.
using SimRaceTutorSink = void (*)(const char* event, const char* argument);
void SimRace_SetTutorSink(SimRaceTutorSink sink);

int SimRace_RaceModeButtonPressed(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int SimRace_LobbyListInit(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int SimRace_LobbyListIdle(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int SimRace_LobbyListSelectionChanged(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int SimRace_TrackInfo(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int SimRace_GoToLobbyFromList(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int SimRace_GoToLobbyFromButton(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int SimRace_ModePopulation(GUI* widget, int32_t type, GEventParam a, GEventParam b);
