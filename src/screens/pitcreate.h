// Creating a race room from a lobby's "LOBBY" room: the "PitCreate" dialog collects the race's
// name, password and kind (sponsored, cash or pink slips, club); the race is then created on the
// database server, the room opened on the lobby's room server with its description, and the
// room's game server started and connected. The creator is the room's host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/gdialog.h"

class GUI;
class GEditText;

// The dialog's answer, zeroed before the dialog runs.
struct tPitCreateResult {
  char name[65];
  char password[17];
  uint32_t cash;
  uint32_t clubId;     // 0 unless a club race
  uint32_t pinkSlips;  // 0 or 1
  uint32_t sponsored;  // 0 or 1
  uint32_t maxHp;      // 0 none
  uint32_t minLevel;   // 0 none
  uint32_t maxLevel;   // 0 none
  uint32_t handicap;   // 0 or 1
};

class VPitCreateDlg : public GDialog {
 public:
  explicit VPitCreateDlg(GUI* parent) : GDialog(parent) {}
  const char* GetClassName() const override { return "VPitCreateDlg"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void Open() override;

  // The checks of an accepted answer; false keeps the dialog open (each failure said).
  bool Validate();
  void SetLobby(uint32_t lobbyId) { mLobbyId = lobbyId; }
  tPitCreateResult mResult{};

 private:
  GUI* Part(const char* name) const { return FindChild(name); }
  void SponsoredMode();
  void CashControls(bool on);
  void BackdropOf(const char* kind);
  void Kind(const char* rulesKey, int badge, const char* typeKey);
  uint32_t mLobbyId = 0;
};

// 0 for the lobby types without rooms (0, 14, 19, 25, 26); else runs "PitCreate" and gives 1 when
// it was accepted. A lobby without wagers never answers pink slips.
int Pit_RunCreateDialog(uint32_t lobbyId, tPitCreateResult* out);
// Creates and joins the room; 1 when the player is host of the new room.
int Pit_Create(uint32_t lobbyId, const tPitCreateResult& answer);
// The answer's race settings into the set-up (the lobby's rules already applied).
void Pit_ApplyCreateAnswer(const tPitCreateResult& answer);
// The race on the database server with the player's car registered; the race id and the second
// race value into the set-up. 1 on success.
int Pit_CreateDbRace();
// The start callback of the "creating" box: opens the room and connects its game server.
void Pit_CreateRoomStep(GUI* box);
// The name offered for a new race: letters, digits and single spaces, trimmed, at most 20.
std::string Pit_DefaultRaceName();
// The same cleaning on any text (the last name typed, or the player's name).
std::string Pit_CleanRaceName(const char* text);
// The level entries of a combo over [low, high]: 1 .. 10, then every fifth level.
int Pit_NextLevelStep(int level);
// The wager's text as an amount: digits only, no overflow; false otherwise.
bool Pit_ParseWager(const char* text, uint32_t* amount);
// The last race name typed, kept for the run.
void Pit_SetLastRaceName(const char* name);
