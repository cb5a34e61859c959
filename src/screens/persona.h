// The persona dialogs of the login: "PersonaSelect" lists the account's personas and the shards;
// the player enters the game with a persona, deletes one, or creates one on a shard through
// "PersonaCreate" (name, driver look, plate), "StarterCar" (the first car, from the starter car lot)
// and "CreationComplete". Entering the game itself is the login page's (screens/login.h).
//
// Main thread only, inside the toolkit's nested modal loops.
#pragma once
#include <cstdint>

#include "gui/gdialog.h"
#include "shell/gmesetup.h"

class GListBox;
class GComboBox;
class GEditText;

// The shard of the selected persona (the persona id is the local player slot's).
uint32_t Persona_SelectedShard();
void Persona_SetSelectedShard(uint32_t shardId);

// Makes "PersonaSelect" under the current page, runs it and destroys it: 4 entered the game, 3 the
// player left, or the page's exit code; 7 when it cannot be made.
int32_t Persona_RunSelectDialog();

// The new persona's record, kept for the whole run so a second creation starts from the first.
tPlayerSlot& Persona_NewRecord();

// The creation sequence on the session's current shard (already connected); 4 when the new
// persona is to enter the game at once.
int32_t Persona_RunCreation();

// The edit filters (the EEVENT_FILTERCHAR answer: non-zero refuses). A name takes letters, digits
// and single spaces, never a space first; a plate takes letters, digits and '-'.
int Persona_NameFilter(int32_t character, const char* text, int32_t position);
int Persona_PlateFilter(int32_t character);

// The days a deletion still waits, from its seconds (whole days, rounded down).
int32_t Persona_DeleteDays(int32_t seconds);
// The account's persona limit: 0 means 20, a negative limit none (-1 returned).
int32_t Persona_AccountLimit(int32_t maxCount);

class VPersonaSelectDlg : public GDialog {
 public:
  explicit VPersonaSelectDlg(GUI* parent) : GDialog(parent) {}
  const char* GetClassName() const override { return "VPersonaSelectDlg"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void OnAccept() override;
  void OnCancel() override;
  // Fills the shard rows and then the persona rows; the dialog shows as its description made it.
  void Open() override;

  void FillPersonaRows();
  void PersonaMode();
  void ShardMode();
  void Delete();
  void Create();

  GListBox* Personas() const;
  GListBox* Shards() const;
  uint32_t mPersonasId = 0, mShardsId = 0, mDeleteId = 0, mCreateId = 0, mOkId2 = 0;
};

class VPersonaCreateDlg : public GDialog {
 public:
  explicit VPersonaCreateDlg(GUI* parent) : GDialog(parent) {}
  const char* GetClassName() const override { return "VPersonaCreateDlg"; }
  int IsA(const char* name) const override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  // Name validation: a trimmed, free name closes the dialog with 2.
  int OnExit(int32_t result, GUI* sender) override;
  void Open() override;

  void Fill();
  void ModelChanged();
  void ColourChanged();
  void PlateChanged();

  bool mFirstFill = true;
  bool mColoursUntouched = true;
};

