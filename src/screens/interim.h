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

#include "screens/clubentry.h"
#include "screens/commhome.h"
#include "screens/workshoppage.h"

class GUI;

// Hands the front end (frontend/fepages.h) the services above that its pages and the race call,
// the options' binding texts among them. The game main calls it at start.
void Screens_Install();

