/*
 * Sets up two kinds of solo drive and serves the widgets around them. Both paths meet in the
 * shared race set-up: a time trial initialises the lobby's rules, writes its own fields and has
 * the pit code create a room, while a test drive first runs a modal list of lobbies and then
 * overwrites the set-up for a drive with no room. The widget handlers find their lobby through the
 * id kept in that set-up, and the name of the shown page decides whether a trial counts as
 * sponsored.
 */
#include "screens/timetrial.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cars/parts.h"
#include "db/dblists.h"
#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "gui/gcombobox.h"
#include "gui/ghdocument.h"
#include "gui/glistbox.h"
#include "gui/gtext.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "screens/lobby.h"
#include "screens/pit.h"
#include "screens/pitcreate.h"
#include "screens/pitready.h"
#include "screens/pitui.h"
#include "shell/krvpc.h"

namespace {

int32_t Id(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(Id(key)); }

// Asks the cache without waiting, so null is a normal answer; TestDrive_SelectTrack then falls
// back to level 0.
const PersonaRecord* PersonaAtHand() { return gFeCaches.persona ? gFeCaches.persona->Get(kFeWaitNone, false) : nullptr; }

bool PageShown(const char* name) {
  const GString page = FeGetPageName();
  return page.GetText() && std::strcmp(page.GetText(), name) == 0;
}

uint32_t Le32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// The sponsored cars of the set-up's lobby, as {vehicle id} in list order.
std::vector<uint32_t> SponsoredCars(uint32_t lobbyId) {
  std::vector<uint32_t> cars;
  DbSponsorListResult* list = gFeCaches.sponsorCars ? gFeCaches.sponsorCars->Get(kFeWaitNone, false) : nullptr;
  if (!list || !list->entries) return cars;
  const auto* e = static_cast<const uint8_t*>(list->entries);
  // An entry is eight bytes, the vehicle id first and the lobby id at offset 4. A zero vehicle id
  // is skipped, which also keeps 0 out of the combo's item data.
  for (uint32_t i = 0; i < list->count; ++i, e += 8)
    if (Le32(e + 4) == lobbyId && Le32(e)) cars.push_back(Le32(e));
  return cars;
}

// The active car becomes the combo's selected vehicle with its default skin.
void TakeSelectedSponsoredCar(GComboBox* box) {
  const GListItem* item = box->mCurSel >= 0 ? box->GetItem(box->mCurSel) : nullptr;
  if (!item) return;
  // Edits a copy and writes it back. The vehicle must be set first, because the default skin is
  // looked up from the new vehicle id.
  tCarRef car = GmeSetup_ActiveCar();
  car.SetVehicle(static_cast<uint32_t>(item->mData));
  car.skinId = Quelm_GetDefaultSkin(car.vehicleId);
  GmeSetup_SetActiveCar(car);
}

}  // namespace

void TestDrive_FillList(GListBox* list, int32_t level) {
  list->RemoveAll();
  struct Fill {
    GListBox* list;
    int32_t level;
  } fill{list, level};
  // The callback captures nothing, so the list and the level travel through the user pointer.
  Lobby_ForEachOfType(
      kRaceTestDrive,
      [](uint32_t lobbyId, int, void* user) {
        auto* f = static_cast<Fill*>(user);
        // A lobby of minimum level 5 is left out at level 4 and listed at level 5. The row's data
        // is the lobby id, which TestDrive_SelectTrack reads back as the choice.
        if (Lobby_GetMinLevel(lobbyId) <= f->level)
          f->list->AddItem(GListItem(Lobby_GetName(lobbyId).c_str(), static_cast<intptr_t>(lobbyId)));
        return 1;
      },
      &fill);
  // Sorting comes before selecting, so the selected row is the first by name and not the first one
  // added.
  list->Sort(0, GListModel::CompareText);
  if (list->GetRowCount() > 0) list->SelectItem(0, 1);
}

void TestDrive_PrepareSetup(uint32_t lobbyId) {
  GmeSetupGuard guard;
  GmeSetup_Set32(kRsLobbyId, lobbyId);
  GmeSetup_Set32(kRsDrivers, 0);
  for (int at : {kRsMaxHorsepower, kRsMinLevel, kRsMaxLevel, kRsSponsoredCars, kRsEntryFee, kRsPurse, kRsPinkSlips,
                 kRsClubRace, kRsTraffic, kRsDriversAsked, kRsOnline, kRsRaceId, kRsRoomSetting240})
    GmeSetup_Set32(at, 0);
  GmeSetup_SetText(kRsPassword, 17, "");
  GmeSetup_SetText(kRsRaceName, 67, "");
  GmeSetup_Set32(kRsRaceType, kRaceTestDrive);
  for (int at : {kRsMaxCars, kRsRoomPlayers, kRsMinHumans, kRsRounds}) GmeSetup_Set32(at, 1);
  GmeSetup_Set32(kRsDamage, 0);  // the set-up's word says "damage on": a test drive takes none
}

// Refuses an empty car, a lost lobby connection, and a player who is in a lobby room or race room.
// The car becomes active before the dialog opens and stays active when the player cancels.
int TestDrive_SelectTrack(const tCarRef& car) {
  if (car.IsEmpty() || !Online_Lobby()->connected.load() || Lobby_InLobbyRoom() || Pit_InRaceRoom()) return 0;
  GmeSetup_SetActiveCar(car);
  const PersonaRecord* persona = PersonaAtHand();
  const int32_t level = persona ? Quelm_ReadPersonaFields(persona).level : 0;
  GUI* page = GGetWidget(VInterface::GetCurrentId());
  GUI* dialog = FeCreateNamedDialog("TestDrive", "GDialog", page ? page->GetRoot() : nullptr);
  if (!dialog) return 0;
  uint32_t choice = 0;
  if (auto* list = static_cast<GListBox*>(dialog->FindChild("<LIST>")); list && list->IsA("GListBox")) {
    TestDrive_FillList(list, level);
    // Return or a double click on a track drives it, as OK does.
    list->AddHandler(WEVENT_ACCEPT, [](GUI* widget, int32_t, GEventParam, GEventParam) -> int {
      // Ends the dialog with the same result that the check after FeRunModalBox takes for OK.
      if (widget->mParent) widget->mParent->EndModal(kFeBoxFirst);
      return 1;
    });
    KrvPc_LogLine("Test-drive dialog TestDrive opens");
    if (FeRunModalBox(dialog, nullptr, 0) == kFeBoxFirst) {
      // The choice is copied out here because the list and its items go away with the dialog
      // below.
      const int32_t row = list->GetCurSel();
      if (const GListItem* item = row >= 0 ? list->GetItem(row, 0) : nullptr) choice = static_cast<uint32_t>(item->mData);
    }
  }
  GDestroyWidget(dialog);
  if (!choice) return 0;
  const LobbyRecord* record = Lobby_Find(choice);
  if (!record) return 0;
  const LobbyRecord copy = *record;
  Lobby_ApplyToSetup(&copy);
  if (!Lobby_InitRaceRules(choice, 0, 0)) return 0;
  // Comes last, since its single-player values must replace what the lobby record and the race
  // rules put into the set-up.
  TestDrive_PrepareSetup(choice);
  return 1;
}

int TimeTrial_Start(uint32_t lobbyId, int sponsored) {
  const int type = Lobby_GetType(lobbyId);
  if (type != kRaceTimeTrial && type != kRaceSponsoredTrial) return 0;
  if (!Lobby_IsInChatRoomOf(lobbyId) || !Lobby_InitRaceRules(lobbyId, 0, 0)) return 0;
  {
    // The inner block ends the guard's life before Pit_CreateDbRace runs.
    GmeSetupGuard guard;
    GmeSetup_Set32(kRsSponsoredCars, sponsored ? 1u : 0u);
    // The race is named after the player's persona id in decimal. The longest case, -2147483648,
    // takes 11 characters and a terminator, so 16 bytes hold it.
    char name[16];
    std::snprintf(name, sizeof name, "%d", static_cast<int32_t>(GmeSetup_LocalPlayer().personaId));
    GmeSetup_SetText(kRsRaceName, 67, name);
    GmeSetup_Set32(kRsEntryFee, 0);
  }
  if (!Pit_CreateDbRace()) return 0;
  // Pit_CreateRoomStep runs inside the wait box, and kFeBoxThird is the result taken as a finished
  // room. Any other result, or a race that can't be readied, falls through to leaving the room and
  // entering the lobby again.
  const int r = FeMessageBox(kFeBoxCancel, Txt("kTxtPleaseWait"), GString(), Pit_CreateRoomStep);
  if (r == kFeBoxThird) {
    Pit_UpdateRoom();
    if (Pit_ReadyToRace(1)) return 1;
  }
  Pit_LeaveRoom(1);
  Lobby_Enter(lobbyId, 0);
  return 0;
}

int TimeTrial_Race(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GButton")) return 0;
  const uint32_t lobbyId = GmeSetup_Get32(kRsLobbyId);
  if (TimeTrial_Start(lobbyId, PageShown("SponsoredTTLobby") ? 1 : 0)) FeEndPage(kFeExitRoomRace);
  return 1;
}

int TimeTrial_RaceTop10(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GHFrame")) return 0;
  // A server's format: only one integer conversion, given the lobby's id; anything else shows nothing.
  const std::optional<std::string> address = Quelm_FormatUrl(3, GmeSetup_Get32(kRsLobbyId));
  if (address) static_cast<GHFrame*>(widget)->Navigate(GString(address->c_str()));
  return 0;
}

int TimeTrial_CarName(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  const tCarRef car = GmeSetup_ActiveCar();
  if (car.IsEmpty()) {
    widget->SetText(Txt("kTxtNone"));
    return 0;
  }
  if (const char* name = Parts_GetCarName(car); name && *name) {
    // This runs on idle events, so the text is set only when it differs from the name already
    // shown.
    if (!widget->GetText().GetText() || std::strcmp(widget->GetText().GetText(), name) != 0) widget->SetText(GString(name));
  }
  return 0;
}

// Serves two moments: GEVENT_BEGIN fills the combo, and every accepted event on the sponsored
// page, that one included, makes the current selection the active car. It hands itself to
// PitUI_ShowSponsoredCars along with the filled box.
int TimeTrial_SponsoredCarSel(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GComboBox")) return 0;
  auto* box = static_cast<GComboBox*>(widget);
  if (type == GEVENT_BEGIN) {
    if (!PageShown("SponsoredTTLobby")) {
      box->Enable(0);
      box->Show(0);
      return 0;
    }
    box->SetText(GString(""));
    box->ResetContent();
    for (uint32_t vehicle : SponsoredCars(GmeSetup_Get32(kRsLobbyId))) {
      tCarRef ref{};
      ref.vehicleId = vehicle;
      const char* name = Parts_GetCarName(ref);
      // A car without a name still gets a row, shown as "?", so it can be chosen by its vehicle
      // id.
      box->AddString(GString(name && *name ? name : "?"), static_cast<intptr_t>(vehicle), 0);
    }
    PitUI_ShowSponsoredCars(box, TimeTrial_SponsoredCarSel);
  }
  if (PageShown("SponsoredTTLobby")) TakeSelectedSponsoredCar(box);
  return 0;
}

static GEventHook gTimeTrialHooks[] = {
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "TimeTrial_Race", TimeTrial_Race},
    {"GHFrame", "GEVENT_BEGIN", GEVENT_BEGIN, "TimeTrial_RaceTop10", TimeTrial_RaceTop10},
    {"GText", "GEVENT_IDLE", GEVENT_IDLE, "TimeTrial_CarName", TimeTrial_CarName},
    {"GComboBox", "GEVENT_BEGIN", GEVENT_BEGIN, "TimeTrial_SponsoredCarSel", TimeTrial_SponsoredCarSel},
};
