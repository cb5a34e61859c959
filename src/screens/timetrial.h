// Time trials and the test drive: a time trial races the clock in a lobby of its own page, in a
// one-player room made on the spot; a test drive is a single-player drive on a test-drive lobby's
// track with the car the player is looking at, in no room at all.
#pragma once
#include <cstdint>

#include "gui/gui.h"
#include "shell/gmesetup.h"

// Creates the one-player room of a time-trial lobby and readies the race; 1 when it may start.
int TimeTrial_Start(uint32_t lobbyId, int sponsored);
// Makes the car the active car, lets the player choose a test-drive lobby ("TestDrive") and
// prepares the set-up for a single-player drive there; 1 when one was chosen.
int TestDrive_SelectTrack(const tCarRef& car);
class GListBox;
// The usable test-drive lobbies open to the level, by name, the first selected.
void TestDrive_FillList(GListBox* list, int32_t level);
// The set-up of a plain single-player drive on the lobby (after its rules were applied).
void TestDrive_PrepareSetup(uint32_t lobbyId);

int TimeTrial_Race(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int TimeTrial_RaceTop10(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int TimeTrial_CarName(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int TimeTrial_SponsoredCarSel(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_TestDrive(GUI* widget, int32_t type, GEventParam a, GEventParam b);
