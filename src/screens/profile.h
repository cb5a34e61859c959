// The profile page ("PersonaProfile"): one persona, the player's own or another player's, in three
// sections of its VProfPersona: "SUMMARY" (name, level, rank, insurance risk, avatar and a grid of
// statistics), "CARS" (a VProfCarList: the persona's cars, a 3D view and the car's figures) and
// "RACING" (the race history by race type). Another player sees only what the persona does not
// hide; on the own profile every item carries the check box that hides it, and "<EDIT>" opens the
// persona editor (VEditPersonaDlg: shirt and pants colours and the licence plate).
#pragma once
#include <cstdint>

#include "db/dbpersona.h"
#include "db/dbstatus.h"
#include "frontend/vdbbase.h"
#include "gui/gdialog.h"
#include "shell/gmesetup.h"

struct DbPersonaOptions;
class GListModel;

// The hide flags of the page, byte by byte: bytes 4 to 15 are the persona's option bytes O4 to
// O15 (1: hidden from other players); bytes 0 to 3 carry nothing here.
struct ProfileHideSettings {
  uint8_t flag[16];
};
static_assert(sizeof(ProfileHideSettings) == 16);
enum : int {
  kHideCars = 4, kHideRacing = 5, kHidePtsToNext = 6, kHidePoints = 7, kHideTimeTrials = 8, kHideRaces = 9,
  kHideWinning = 10, kHideWinnings = 11, kHideAlways = 12, kHideBank = 13, kHideClub = 14, kHideGarage = 15,
};
// From the persona record's 32-bit hide word (byte 113), and back into the options the server
// stores (byte 12 always set).
ProfileHideSettings Profile_UnpackHide(const PersonaRecord& record);
DbPersonaOptions Profile_PackHide(const ProfileHideSettings& hide);

// The database entries the page posts through (the database layer's unless a test puts its own).
struct tProfileDb {
  int (*getRaceHistory)(uint32_t persona, DbStatusWord* w);
  DbResultFree freeRaceHistory;
  int (*setHideSettings)(DbStatusWord* w, uint32_t persona, const DbPersonaOptions* options);
  void (*getClubInfo)(uint32_t club, DbStatusWord* w);
  DbResultFree freeClubInfo;
  int (*getPartList)(uint32_t persona, DbStatusWord* w);
  DbResultFree freePartList;
  int (*setPersonaLook)(uint32_t persona, uint8_t flag, uint16_t plate, const char numbers[18], uint32_t value,
                        const char* text, DbStatusWord* w);
  int (*setPersonaSettings)(uint32_t persona, const int32_t model[5], DbStatusWord* w);
};
void Profile_SetDb(const tProfileDb* db);  // null restores the database layer
// Hands the part view its workshop services; Screens_Install calls it.
void Profile_Install();

// The summary's value texts: a percentage of wins computed in 64 bits, 0 without races.
int32_t Profile_WinningPercent(int32_t races, int32_t wins);

// ---- the page's module state ----
void ViewProfile_SetPersona(uint32_t personaId);
uint32_t ViewProfile_GetPersona();
bool ViewProfile_IsOwnProfile();
const ProfileHideSettings& ViewProfile_HideSettings();
tCarRef& ViewProfile_SelectedCar();

class VProfPersona : public VDBPERSONA {
 public:
  explicit VProfPersona(GUI* parent);
  ~VProfPersona() override;
  const char* GetClassName() const override { return "VProfPersona"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void ReleaseParts() override;
  void Release() override;
  bool IsLoading() const override;
  void OnPersonaLoaded(uint32_t persona, DbPersonaResult* record) override;
  void OnHideSettings(uint32_t persona, intptr_t settings) override;

  int LoadRaceHistory();
  // The copy of the shown persona's record (null before it arrived).
  const PersonaRecord* Record() const;
  void SetRecordColours(uint32_t shirt, uint32_t pants);
  intptr_t RaceHistory() const { return mHistory; }
  uint32_t RaceHistoryPendingId() const { return mHistoryPending; }

 private:
  void FillSummary();
  void FillRaceHistory();
  void LoadShown();
  intptr_t mHistory = 0;
  uint32_t mHistoryPending = 0;
};

class VProfCarList : public VDBCAR {
 public:
  explicit VProfCarList(GUI* parent) : VDBCAR(parent) {}
  const char* GetClassName() const override { return "VProfCarList"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void ReleaseParts() override;
  bool IsLoading() const override;
  void OnCarLoaded(uint32_t key, CarRecord* car) override;
  void OnCarSpecs(uint32_t key, const uint8_t* specs) override;

  void Reload();
  uint32_t ListedPersona() const { return mListedPersona; }
  uint32_t ListPendingId() const { return mListPending; }

 private:
  void Choose(uint32_t carId);
  void EmptySpecs();
  uint32_t mVehListId = 0;
  uint32_t mListPending = 0;
  uint32_t mListedPersona = 0;
};

class VEditPersonaDlg : public GDialog {
 public:
  explicit VEditPersonaDlg(GUI* parent) : GDialog(parent) {}
  const char* GetClassName() const override { return "VEditPersonaDlg"; }
  int IsA(const char* name) const override;
};

// The persona editor's state: the edited colours and plate.
struct tProfileEdit {
  uint32_t shirt = 0, pants = 0;
  char plate[8] = {};
  int32_t region = 0, design = 0;
};
tProfileEdit& ViewProfile_EditState();
// The plate value sent to the server: the region in the high byte, the design in the low one.
uint16_t Profile_PackPlate(int32_t region, int32_t design);

// The handlers the description files name.
int ViewProfile_InitialUpdate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int ViewProfile_Idle(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int ViewProfile_Exit(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int ViewProfile_SetRank(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int ViewProfile_SetLevel(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int ViewProfile_CarName(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int ViewProfile_3DCarGetCar(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int ViewProfile_OnEditPersona(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int ViewProfile_OnEditAvatarIdle(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int ViewProfile_EditExit(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_Player_ShirtColorBegin(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_Player_PantsColorBegin(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_Player_PlateInit(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_Player_Plate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_Player_PlateFilter(GUI* widget, int32_t type, GEventParam a, GEventParam b);
