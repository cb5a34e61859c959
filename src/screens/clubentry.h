// The way into the club screens: the navigation frame's club button and the profile's club link
// call Club_ProcessNotices, which first tells the player what became of the persona's membership
// since the last visit, then offers the invitations that wait, one dialog per inviting club, and
// opens the club dialog ("Clubs") or, without a club, the no-club dialog ("NoClub"), from which a
// club is created or invitations refused. The club screens make their dialogs here as well.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"

class GUI;

void Club_ProcessNotices();

// The club dialog of a persona with a club record; nothing without one.
void Club_OpenClubDialog();
// "NoClub": the requirements, creation and the invitation switch; true when a club was created.
bool Club_ShowNoClub();
// The level, cash and confirmation checks, then "CreateClub"; true when a club was created.
bool Club_CreateClub();
// One inviting club's dialog; true when refused (or for club id 0), false when accepted, closed
// otherwise or when the dialog could not be made.
bool Club_ShowInvitation(uint32_t clubId, const char* clubName);

// A dialog of the club screens from "system\GDialogs.gui", under the parent or else the current
// page's widget; null without either or when the section cannot be made.
GUI* Club_CreateGDialog(const char* instance, GUI* parent);
GUI* Club_CreateProfileDlg(const char* instance, GUI* parent);

// The pending club notice's texts, 1 promoted .. 4 disbanded; null for any other value.
const char* Club_NoticeTextKey(int32_t notice);

// What the club entry asks of the database layer and the player options (the real ones unless a
// test puts its own).
struct tClubEntryServices {
  int (*takeClubNotice)(int clear);
  void (*getClubList)(DbStatusWord* w);
  void (*freeClubList)(intptr_t result);
  void (*answerClubInvite)(uint32_t clubId, int accept, DbStatusWord* w);
  void (*setClubInvitesBlocked)(int block, DbStatusWord* w);
  void (*createClub)(const uint8_t* record, DbStatusWord* w);
  void (*freeCreateClubResult)(intptr_t result);
  void (*savePlayerOptions)();
};
void ClubEntry_SetServices(const tClubEntryServices* services);  // null restores the real ones
