// Screen services the game shell calls before the screens are written; no room is ever joined yet.
#pragma once
#include <cstdint>

#include "screens/contactmail.h"
#include "screens/contacts.h"
#include "screens/directchat.h"
#include "screens/filter.h"
#include "screens/inventory.h"
#include "screens/lobby.h"
#include "screens/pit.h"
#include "screens/trade.h"

int Lobby_PlayerValue();

// The community page comes with the clubs: not available yet (0); the Community menu keeps its
// items disabled while "CommHome" is not described.
int CommunityHome_Open(int kind, int value);

// The club notices come with the clubs: nothing to process yet.
void Club_ProcessNotices();

class GUI;
// The workshop's broken-parts dialog: nothing is shown yet.
void WorkShop_ShowBrokenParts();

// Hands the front end (frontend/fepages.h) the services above that its pages and the race call,
// the options' binding texts among them. The game main calls it at start.
void Screens_Install();

