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

// The community page comes with the clubs: not available yet (0); the Community menu keeps its
// items disabled while "CommHome" is not described.
int CommunityHome_Open(int kind, int value);

class GUI;
// The persona the profile page shows; 0 the player's own.
void Profile_SetShownPersona(uint32_t personaId);
uint32_t Profile_GetShownPersona();
// The inventory's repair of a car: nothing is repaired yet (0).
int Inventory_RepairCar(uint32_t carInstanceId);
// The workshop's broken-parts dialog: nothing is shown yet.
void WorkShop_ShowBrokenParts();
// The profile dialog of a persona: there is none yet (7, as for a persona that cannot be shown).
int Contacts_ViewProfile(GUI* owner, uint32_t personaId);
// The buddy list's limit: never full yet.
bool Contacts_BuddyListFull();
// A wait box's start callback that adds the box's user value (a name) as a contact: ends the box
// with 7 (not found) until the contact list is written.
void Contacts_AddBuddyWait(GUI* box);
// The chat word filter's settings over a widget's root: none yet.
void Filter_OpenSettings(GUI* widget);

// Hands the front end (frontend/fepages.h) the services above that its pages and the race call,
// the options' binding texts among them. The game main calls it at start.
void Screens_Install();

