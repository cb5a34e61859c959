/*
 * Builds the frame's drop-down menus from constant tables and carries out the item the player
 * picks. Building stores the address of a table row as each item's data; that address is later
 * looked up again, both when an item is about to be shown and when it is chosen, so the tables
 * must stay in place while a menu exists. A row's check and page decide at build time whether its
 * item is enabled, its update refreshes the item later, and its command or page runs on choice.
 * Choosing a race type leads on to the lobby dialog at the end, which ends by opening a lobby's
 * page.
 */
#include "screens/framemenus.h"

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/fehelp.h"
#include "gui/gclass.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gmenu.h"
#include "gui/gproperty.h"
#include "gui/gtext.h"
#include "screens/catalog.h"
#include "screens/interim.h"
#include "screens/lobby.h"
#include "screens/pitready.h"
#include "screens/timetrial.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"

namespace {

GString Txt(const char* key) { return FeTextById(GFindTextId(key)); }

// --- Enable checks ---

int NotOnRaceRoomPage(const FrameMenuEntry&) { return FeIsPitPage() ? 0 : 1; }

// Asked three times for one item: when the menu is built, when the item is about to show, and when
// it is chosen, because the page or the car may have changed in between.
int TestDriveAllowed() {
  if (FeIsPitPage() || FeIsLobbyPage()) return 0;
  return GmeSetup_ActiveCar().instanceId != 0 ? 1 : 0;
}
int TestDriveAllowedCheck(const FrameMenuEntry&) { return TestDriveAllowed(); }

// The && binds tighter than the ?:, so the description file is read only when the player is not on
// a pit page.
int CatalogAllowed(const FrameMenuEntry& e) {
  return NotOnRaceRoomPage(e) && FrameMenu_DialogDescribed("Catalog") ? 1 : 0;
}

// --- Commands ---

void SelectLobby(const FrameMenuEntry& e, GMenu*) {
  // The row's page is not the one opened: it lets the builder disable the item, while the page
  // finally shown comes from the lobby the player chooses.
  if (e.page && e.value != 0) Lobby_Select(e.value);
}

void TestDrive(const FrameMenuEntry&, GMenu*) {
  if (!TestDriveAllowed()) return;
  // The order matters: the track is chosen first, readiness is asked only after a track was
  // selected, and the current page ends only when both succeed.
  if (TestDrive_SelectTrack(GmeSetup_ActiveCar()) && Pit_ReadyToRace(0)) FeEndPage(kFeExitPageRace);
}

void OpenCatalog(const FrameMenuEntry&, GMenu*) {
  if (FeIsPitPage()) return;
  Catalog_OpenAny();
}

void FlipScreenTips(const FrameMenuEntry&, GMenu*) { Help_SetScreenTipsOff(Help_GetScreenTipsOff() ? 0 : 1); }
void ShowHelp(const FrameMenuEntry& e, GMenu*) { Help_Show(e.value); }
void RequestHelp(const FrameMenuEntry&, GMenu*) { Help_OpenRequestDialog(); }
void OpenCommunity(const FrameMenuEntry& e, GMenu*) { CommunityHome_Open(e.value, 0); }

// --- Updates before the menu pops up ---

void ShowRacers(int32_t item, int count) {
  const GString label = Txt("kTxtPopulation");
  // A missing label becomes an empty string, since passing null to %s is undefined.
  GMenu::SetItemInfoText(item, FeFormatString("%s  %d", label.GetText() ? label.GetText() : "", count));
}

void RacerTotal(const FrameMenuEntry&, GMenu*, int32_t item) {
  // These are the same five types as the lobby rows of kRaceMenu; a type added there must be added
  // here too, or the total falls short of the rows' sum.
  int total = 0;
  for (int type : {kRaceStreet, kRacePro, kRaceDrag, kRaceTimeTrial, kRaceSponsoredTrial})
    total += Lobby_CountUsersOfType(type);
  ShowRacers(item, total);
}

void RacersOfType(const FrameMenuEntry& e, GMenu*, int32_t item) {
  // Replaces the tip that the builder set as the item's second text with the current count.
  if (e.value != 0) ShowRacers(item, Lobby_CountUsersOfType(e.value));
}

void EnableTestDrive(const FrameMenuEntry&, GMenu*, int32_t item) { GMenu::EnableItem(item, TestDriveAllowed() != 0); }

void ScreenTipsText(const FrameMenuEntry&, GMenu*, int32_t item) {
  // The label names what choosing the item will do, so it reads "On" while the tips are off.
  GMenu::SetItemText(item, Txt(Help_GetScreenTipsOff() ? "kTxtScreenHelpOn" : "kTxtScreenHelpOff"));
}

// Rows are filled by position, so reordering the fields of FrameMenuEntry means changing each
// initialiser here.
constexpr FrameMenuEntry kSeparator = {nullptr, nullptr, nullptr, nullptr, nullptr, 0, kMenuSeparator, nullptr, nullptr};
constexpr FrameMenuEntry kEnd = {nullptr, nullptr, nullptr, nullptr, nullptr, 0, kMenuEnd, nullptr, nullptr};

constexpr FrameMenuEntry Lobbies(const char* text, const char* page, int32_t type, const char* info) {
  return {text, nullptr, page, SelectLobby, NotOnRaceRoomPage, type, kMenuCommand, info, RacersOfType};
}
constexpr FrameMenuEntry Page(const char* text, const char* page, const char* info) {
  return {text, nullptr, page, nullptr, nullptr, 0, kMenuPage, info, nullptr};
}
// These rows share one page and differ by section. Being commands, they stay enabled while that
// page is open, so the player can move from one section to another.
constexpr FrameMenuEntry Community(const char* text, int32_t section, const char* info) {
  return {text, nullptr, "CommHome", OpenCommunity, nullptr, section, kMenuCommand, info, nullptr};
}
constexpr FrameMenuEntry Help(const char* text, FrameMenuCommand command, int32_t kind, const char* info,
                              FrameMenuUpdate update = nullptr) {
  return {text, nullptr, "Help", command, nullptr, kind, kMenuCommand, info, update};
}

const FrameMenuEntry kRaceMenu[] = {
    {"kTxtSimRacing", nullptr, "SimRace", nullptr, nullptr, 0, kMenuCommand, nullptr, RacerTotal},
    kSeparator,
    Lobbies("kTxtStreetRacing", "SimLobby", kRaceStreet, "kTxtTipStreetRacing"),
    Lobbies("kTxtProRacing", "SimLobby", kRacePro, "kTxtTipProRacing"),
    Lobbies("kTxtDragRacing", "SimLobby", kRaceDrag, "kTxtTipDragRacing"),
    Lobbies("kTxtTimeTrialRace", "SimTTLobby", kRaceTimeTrial, "kTxtTipTimeTrialRace"),
    Lobbies("kTxtSponsoredTimeTrial", "SponsoredTTLobby", kRaceSponsoredTrial, "kTxtTipTimeTrialRace"),
    kSeparator,
    {"kTxtTestDrive", nullptr, nullptr, TestDrive, TestDriveAllowedCheck, 0, kMenuCommand, "kTxtTipTestDrive",
     EnableTestDrive},
    kEnd,
};

}  // namespace

// Defined outside the unnamed namespace because the header declares it extern; it also serves as
// the sub-menu of kCarsMenu.
const FrameMenuEntry kFrameCarAuctionsMenu[] = {
    Page("kTxtOriginalGM", "GM", "kTxtTipOriginalGM"),
    Page("kTxtClassicChrysler", "Chrysler", "kTxtTipClassicChrysler"),
    Page("kTxtAllFactoryFord", "Ford", "kTxtTipAllFactoryFord"),
    Page("kTxtFatFenderFreddys", "FatFender", "kTxtTipFatFenderFreddys"),
    Page("kTxtShoeboxShowroom", "Shoebox", "kTxtTipShoeboxShowroom"),
    Page("kTxtMuscleMikes", "Muscle", "kTxtTipMuscleMikes"),
    Page("kTxtPlayerHostedAuctions", "PlayerAuctions", "kTxtTipPlayerHostedAuctions"),
    kEnd,
};

namespace {

const FrameMenuEntry kCarsMenu[] = {
    Page("kTxtCarSales", "Dealer", "kTxtTipRookieRoad"),
    {"kTxtPartsCatalog", nullptr, nullptr, OpenCatalog, CatalogAllowed, 0, kMenuCommand, "kTxtTipPartsCatalog", nullptr},
    kSeparator,
    {"kTxtCarAuctions", kFrameCarAuctionsMenu, nullptr, nullptr, nullptr, 0, kMenuSubMenu, nullptr, nullptr},
    Page("kTxtAutoPartsAuction", "PartAuctions", "kTxtTipAutoPartsAuction"),
    Page("kTxtMyAuctions", "MyAuctions", "kTxtTipMyAuctions"),
    kSeparator,
    Page("kTxtGarage", "Garage", "kTxtTipGarageHome"),
    Page("kTxtWorkshop", "Workshop", "kTxtTipWorkshop"),
    Page("kTxtDetailShop", "DetailShop", "kTxtTipDetailShop"),
    Page("kTxtShowroom", "GarageShow", "kTxtTipShowroom"),
    kSeparator,
    kEnd,
};

// The number is the section handed to CommunityHome_Open, not the row's position, so rows can be
// moved without renumbering.
const FrameMenuEntry kCommunityMenu[] = {
    Community("kTxtHeadlines", 0, "kTxtHelpHeadlines"),     Community("kTxtClubNews", 1, "kTxtHelpClubNews"),
    Community("kTxtCommerce", 2, "kTxtHelpCommerce"),       Community("kTxtCompetitions", 3, "kTxtHelpCompetitions"),
    Community("kTxtTechNews", 7, "kTxtHelpTechNews"),       Community("kTxtClubIndex", 4, "kTxtHelpClubIndex"),
    Community("kTxtStandings", 6, "kTxtHelpStandings"),     kEnd,
};

const FrameMenuEntry kHelpMenu[] = {
    Help("kTxtScreenHelpOn", FlipScreenTips, 0, "kTxtTipScreenTipsOnOff", ScreenTipsText),
    kSeparator,
    Help("kTxtHelpGeneral", ShowHelp, 0, "kTxtTipGeneral"),
    Help("kTxtHelpScreens", ShowHelp, 1, "kTxtTipScreenTipsSummary"),
    Help("kTxtHelpTipAndFAQ", ShowHelp, 2, "kTxtTipStrategies"),
    Help("kTxtHelpGlossary", ShowHelp, 3, "kTxtTipGlossary"),
    kSeparator,
    Help("kTxtHelpRequest", RequestHelp, 0, "kTxtTipRequestHelp"),
    kEnd,
};

// The first four follow the kFrameMenu numbers. The fifth lies past kFrameMenuCount, so
// FrameMenu_Table never returns it, but it must be listed for its items to be recognised; a new
// sub-menu table belongs here for the same reason.
const FrameMenuEntry* const kTables[] = {kRaceMenu, kCarsMenu, kCommunityMenu, kHelpMenu, kFrameCarAuctionsMenu};

// An item's data is only trusted as an entry when it points at a row of one of the tables: a menu
// of someone else's may carry any value there.
const FrameMenuEntry* KnownEntry(intptr_t data) {
  for (const FrameMenuEntry* table : kTables)
    for (const FrameMenuEntry* e = table;; ++e) {
      // Only addresses are compared, so a foreign value is never dereferenced. The walk stops at
      // the end row, which each table must therefore have.
      if (reinterpret_cast<intptr_t>(e) == data) return e;
      if (e->kind == kMenuEnd) break;
    }
  return nullptr;
}

int UpdateDispatcher(GUI* widget, int32_t, GEventParam a, GEventParam) {
  if (!widget || !widget->IsA("GMenu")) return 0;
  const int32_t item = static_cast<int32_t>(a);
  const FrameMenuEntry* e = FrameMenu_EntryOf(item);
  if (e && e->update) e->update(*e, static_cast<GMenu*>(widget), item);
  return 0;
}

// Whether a description file has a section "<instance>.<any class>".
int Described(const char* file, const char* instance) {
  if (!instance || !*instance) return 0;
  GPropertyFile description(file);
  // The dot keeps one name from matching a longer one: "Garage." does not match a section that
  // starts with "GarageShow.".
  const std::string prefix = std::string(instance) + ".";
  for (int32_t s = 0; s < description.GetSectionCount(); ++s) {
    const char* name = description.GetSectionName(s).GetText();
    if (name && std::string(name).compare(0, prefix.size(), prefix) == 0) return 1;
  }
  return 0;
}

}  // namespace

const FrameMenuEntry* FrameMenu_Table(int table) {
  return table >= 0 && table < kFrameMenuCount ? kTables[table] : nullptr;
}

int FrameMenu_PageDescribed(const char* page) { return Described("System\\GInterface.gui", page); }
int FrameMenu_DialogDescribed(const char* instance) { return Described("system\\GDialogs.gui", instance); }

// Appends without clearing, and calls itself for sub-menus, so each of them gets the update
// handler as well.
void FrameMenu_BuildFrom(GMenu* menu, const FrameMenuEntry* table) {
  if (!menu || !table) return;
  menu->AddHandler(MEVENT_INITITEM, UpdateDispatcher);
  for (const FrameMenuEntry* e = table; e->kind != kMenuEnd; ++e) {
    uint32_t flags = 0;
    const bool command = e->kind == kMenuCommand;
    if (e->enabled && !e->enabled(*e)) flags |= MIF_DISABLED;
    // A page row is disabled while its own page is open: on "Garage" the Garage item cannot be
    // chosen. Command rows are exempt.
    if (!command && e->page && FeIsOnPage(e->page, 0)) flags |= MIF_DISABLED;
    if (!command && !e->page && !e->subMenu) flags |= MIF_DISABLED;
    // A page not described yet is a screen still to be written: its item waits, disabled.
    if (e->page && !FrameMenu_PageDescribed(e->page)) flags |= MIF_DISABLED;
    // Assigns rather than adds: a separator has neither page nor sub-menu, so the test above has
    // just marked it disabled, and that flag must go.
    if (e->kind == kMenuSeparator) flags = MIF_SEPARATOR;
    const GString text = e->text ? Txt(e->text) : GString();
    const int32_t item = menu->AddItem(text, flags, reinterpret_cast<intptr_t>(e), 0);
    // A row that could not be added is skipped with its sub-menu, and the rest of the table still
    // follows.
    if (!item) continue;
    if (e->kind == kMenuSubMenu && e->subMenu) {
      // A null sub-menu is harmless here, as the nested call returns at once.
      FrameMenu_BuildFrom(menu->OpenSubMenu(menu->FindItem(item)), e->subMenu);
    } else if (e->info) {
      GMenu::SetItemInfoText(item, Txt(e->info));
    }
  }
}

void FrameMenu_Build(GMenu* menu, int table) {
  if (!menu) return;
  menu->RemoveAllItems();
  FrameMenu_BuildFrom(menu, FrameMenu_Table(table));
}

const FrameMenuEntry* FrameMenu_EntryOf(int32_t item) {
  // The handle is checked before its data is read, so a stale or foreign item gives null.
  if (!item || !GMenu::FindItemByHandle(item)) return nullptr;
  return KnownEntry(GMenu::GetItemData(item));
}

// The enabled check is not repeated here; a command whose conditions may have changed since the
// build, such as TestDrive, tests them itself.
void FrameMenu_CarryOut(GMenu* menu, int32_t item) {
  const FrameMenuEntry* e = FrameMenu_EntryOf(item);
  if (!e) return;
  switch (e->kind) {
    case kMenuPage:
      if (e->page) FeGotoPage(e->page, 0, 1);
      break;
    case kMenuCommand:
      if (e->command) {
        e->command(*e, menu);
      } else if (e->page) {
        FeGotoPage(e->page, 0, 1);
      }
      break;
    default: break;
  }
}

// --- Lobby selection ---

namespace {

struct LobbyRow {
  uint32_t id;
  int level;
  std::string name;
};

int CollectLobby(uint32_t lobbyId, int, void* user) {
  std::string name = Lobby_GetName(lobbyId);
  // Lobbies without a name are left out, so a type whose lobbies are all unnamed counts as having
  // none.
  if (!name.empty())
    static_cast<std::vector<LobbyRow>*>(user)->push_back({lobbyId, Lobby_GetMinLevel(lobbyId), std::move(name)});
  return 1;
}

}  // namespace

// The id is kept in a local and the page is opened only after the dialog is gone; 0 means nothing
// was chosen, whether by cancelling, an empty list or a missing list box.
void Lobby_Select(int raceType) {
  GUI* page = GGetWidget(VInterface::GetCurrentId());
  GUI* dialog = FeCreateNamedDialog("LobbySelect", "GDialog", page ? page->GetRoot() : nullptr);
  if (!dialog) return;
  uint32_t chosen = 0;
  GUI* found = dialog->FindChild("<LIST>");
  if (found && found->IsA("GListBox")) {
    auto* list = static_cast<GListBox*>(found);
    if (GUI* title = dialog->FindChild("<TEXT>")) title->SetText(GString(Lobby_RaceTypeName(raceType).c_str()));
    std::vector<LobbyRow> rows;
    Lobby_ForEachOfType(raceType, CollectLobby, &rows);
    // The list model's sort takes one column: the two keys are put in order here instead.
    std::stable_sort(rows.begin(), rows.end(), [](const LobbyRow& a, const LobbyRow& b) {
      // Level decides first and the name only breaks ties: (5, "B"), (0, "Z"), (5, "A") become Z,
      // A, B.
      if (a.level != b.level) return a.level < b.level;
      return GListModel::CompareTexts(GString(a.name.c_str()), GString(b.name.c_str())) < 0;
    });
    list->RemoveAll();
    for (const LobbyRow& r : rows) {
      const int32_t row = list->AddRow();
      // Column 0 carries the lobby id as its data, which is read back from the selected row once
      // the dialog closes.
      list->SetItem(GListItem(r.name.c_str(), static_cast<intptr_t>(r.id)), row, 0);
      list->SetItem(GListItem(FeFormatString("%d", r.level), r.level), row, 1);
      list->SetItem(GListItem(FeFormatString("%d", Lobby_CountUsers(r.id))), row, 2);
    }
    if (rows.empty()) {
      FeMessageBoxById(1, GFindTextId("kTxtNoLobbiesFound"), GFindTextId("kTxtCaldrevo"));
    } else {
      list->SelectItem(0, 1);
      // Return or a double click on a lobby opens it, as OK does.
      list->AddHandler(WEVENT_ACCEPT, [](GUI* widget, int32_t, GEventParam, GEventParam) -> int {
        // Ends the dialog with the same result that the test after the modal run expects. It
        // reaches the dialog through mParent, so the list must be its direct child.
        if (GUI* box = widget->mParent) box->EndModal(kFeBoxFirst);
        return 1;
      });
      KrvPc_LogLine("Lobby selection LobbySelect opens");
      if (FeRunModalBox(dialog, nullptr, 0) == kFeBoxFirst) {
        // The selection has to be read before the dialog is destroyed, since the list goes with
        // it; a negative row means none is selected.
        const int32_t row = list->GetCurSel();
        if (const GListItem* item = row >= 0 ? list->GetItem(row, 0) : nullptr) chosen = static_cast<uint32_t>(item->mData);
      }
    }
  }
  GDestroyWidget(dialog);
  if (chosen) {
    const char* page = Lobby_GetPageName(chosen);
    // An empty page name leaves the player where he is; otherwise the lobby id goes along to the
    // page.
    if (*page) FeGotoPage(page, chosen, 1);
  }
}
