// The frame menus built from their tables on a page of ours: which items are disabled where, the
// second texts each pop-up refreshes, an item carried out, and the lobby selection's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/fehelp.h"
#include "gui/glistbox.h"
#include "gui/gmenu.h"
#include "screens/framemenus.h"
#include "screens/menus_fixture.h"

using menutest::Lobby;
using menutest::Str;
using menutest::Txt;

namespace {

// The pages the tables lead to that the demo does not describe yet, and the catalogue.
const char kMorePages[] =
    "[Garage.FEInterface]\nGUI.mBounds=[0, 0] 800, 600\n\n"
    "[Dealer.FEInterface]\nGUI.mBounds=[0, 0] 800, 600\n\n"
    "[Help.FEInterface]\nGUI.mBounds=[0, 0] 800, 600\n\n"
    "[CommHome.FEInterface]\nGUI.mBounds=[0, 0] 800, 600\n\n"
    "[DetailShop.FEInterface]\nGUI.mBounds=[0, 0] 800, 600\n\n"
    "[MyAuctions.FEInterface]\nGUI.mBounds=[0, 0] 800, 600\n";
// The catalogue is a dialog, so its description goes into system/GDialogs.gui, not into
// system/GInterface.gui with the pages above.
const char kCatalog[] = "[Catalog.VCatalog]\nGUI.mBounds=[0, 0] 400, 300\n";

// Holds one empty menu on the fixture's page. Each test fills it with FrameMenu_Build, finds items
// by their text keys and, where second texts matter, sends the pop-up events itself.
class FrameMenus : public MenuPage {
 protected:
  void SetUp() override {
    // The base set-up comes first because the menu is created on its page_.
    MenuPage::SetUp();
    menu_ = new GMenu(page_);
    Help_SetScreenTipsOff(0);
  }
  void TearDown() override {
    // The tips flag is global and outlives the menu, so it is put back here as well as in SetUp; a
    // test that fails half-way leaves no flipped flag behind.
    Help_SetScreenTipsOff(0);
    MenuPage::TearDown();
  }
  // The item whose text is the key's text, in the menu or its sub-menus; 0 when none.
  int32_t Item(const char* key, GMenu* in = nullptr) {
    GMenu* menu = in ? in : menu_;
    const std::string text = Txt(key);
    for (int32_t i = 0; i < menu->GetItemCount(); ++i) {
      // Texts are compared, not keys, so where two items show the same text the first one in
      // depth-first order is returned.
      if (Str(menu->GetItemTextAt(i)) == text) return menu->GetItemHandleAt(i);
      if (GMenu* sub = menu->GetSubMenuAt(i))
        if (int32_t found = Item(key, sub)) return found;
    }
    return 0;
  }
  bool Enabled(const char* key) { return GMenu::IsItemEnabled(Item(key)); }
  // What the menu does as it pops up: every item of it and its sub-menus hears event 87.
  void PopUp(GMenu* menu = nullptr) {
    GMenu* m = menu ? menu : menu_;
    for (int32_t i = 0; i < m->GetItemCount(); ++i) {
      // Items of a sub-menu are also dispatched through the top menu_; only the last argument, the
      // mID of the menu holding the item, changes with the depth.
      menu_->DispatchEvent(MEVENT_INITITEM, m->GetItemHandleAt(i), m->mID);
      if (GMenu* sub = m->GetSubMenuAt(i)) PopUp(sub);
    }
  }
  GMenu* menu_ = nullptr;
};

TEST_F(FrameMenus, TablesBuildTheirItemsSeparatorsAndSubMenu) {
  struct Case {
    int table;
    int32_t items;
    int32_t separators;
  };
  // Separators count as items: the 9 of the race table are 7 entries and 2 separators.
  for (const Case& c : {Case{kFrameMenuRace, 9, 2}, Case{kFrameMenuCars, 12, 3}, Case{kFrameMenuCommunity, 7, 0},
                        Case{kFrameMenuHelp, 8, 2}}) {
    FrameMenu_Build(menu_, c.table);
    ASSERT_EQ(menu_->GetItemCount(), c.items) << "table " << c.table;
    int32_t separators = 0;
    for (int32_t i = 0; i < menu_->GetItemCount(); ++i) {
      const uint32_t flags = menu_->GetItemFlagsAt(i);
      if (flags == MIF_SEPARATOR) ++separators;
      // Separators must lead back to a table entry too, not just the items that can be chosen.
      EXPECT_NE(FrameMenu_EntryOf(menu_->GetItemHandleAt(i)), nullptr);
    }
    EXPECT_EQ(separators, c.separators) << "table " << c.table;
  }
  // Building again replaces the items; the auctions open a sub-menu of their seven houses.
  FrameMenu_Build(menu_, kFrameMenuCars);
  // The index counts top-level positions from 0, separators included, so this is the fourth item
  // of the cars table.
  GMenu* auctions = menu_->GetSubMenuAt(3);
  ASSERT_NE(auctions, nullptr);
  EXPECT_EQ(auctions->GetItemCount(), 7);
  EXPECT_EQ(Str(GMenu::GetItemInfoText(Item("kTxtGarage"))), Txt("kTxtTipGarageHome"));
  // An unknown table leaves the menu empty.
  FrameMenu_Build(menu_, 7);
  // The menu still held the cars table, so a count of 0 shows that the old items go even when
  // there is no table to build from.
  EXPECT_EQ(menu_->GetItemCount(), 0);
}

TEST_F(FrameMenus, APageItemIsDisabledOnItsOwnPageAndWhileThePageIsNotDescribed) {
  FrameMenu_Build(menu_, kFrameMenuCars);
  EXPECT_TRUE(Enabled("kTxtDetailShop")) << "the detail shop's page is described";
  EXPECT_TRUE(Enabled("kTxtMyAuctions")) << "the player's auctions are described";
  Undescribe("system/GInterface.gui", "MyAuctions");
  // No pop-up is sent in this test, so each expected state comes from the build alone; a change of
  // page or description shows after the next build.
  FrameMenu_Build(menu_, kFrameMenuCars);
  EXPECT_FALSE(Enabled("kTxtMyAuctions")) << "a page not described waits, disabled";
  Describe("system/GInterface.gui", kMorePages);
  FrameMenu_Build(menu_, kFrameMenuCars);
  EXPECT_TRUE(Enabled("kTxtDetailShop"));
  EXPECT_TRUE(Enabled("kTxtMyAuctions"));
  OnPage("DetailShop", VICONN_NONE);
  FrameMenu_Build(menu_, kFrameMenuCars);
  EXPECT_FALSE(Enabled("kTxtDetailShop"));
  EXPECT_TRUE(Enabled("kTxtMyAuctions"));
  // Commands stay enabled on their own pages.
  OnPage("Help", VICONN_NONE);
  FrameMenu_Build(menu_, kFrameMenuHelp);
  EXPECT_TRUE(Enabled("kTxtHelpGeneral"));
  OnPage("CommHome", VICONN_NONE);
  FrameMenu_Build(menu_, kFrameMenuCommunity);
  EXPECT_TRUE(Enabled("kTxtHeadlines"));
}

TEST_F(FrameMenus, ARaceRoomPageDisablesTheLobbyItemsTheTestDriveAndTheCatalogue) {
  Describe("system/GDialogs.gui", kCatalog);
  tCarRef car;
  car.instanceId = 77;
  car.vehicleId = 5;
  // An active car is needed for the first row below, where the test drive is expected to be
  // enabled.
  GmeSetup_SetActiveCar(car);
  const char* lobbies[] = {"kTxtStreetRacing", "kTxtProRacing", "kTxtDragRacing", "kTxtTimeTrialRace",
                           "kTxtSponsoredTimeTrial"};
  struct Case {
    uint32_t conn;
    bool lobbyItems, testDrive, catalogue;
  };
  // A pit connection disables all three groups, while a lobby connection takes away only the test
  // drive.
  for (const Case& c : {Case{VICONN_NONE, true, true, true}, Case{VICONN_PIT, false, false, false},
                        Case{VICONN_LOBBY, true, false, true}}) {
    OnPage("Somewhere", c.conn);
    FrameMenu_Build(menu_, kFrameMenuRace);
    for (const char* key : lobbies) EXPECT_EQ(Enabled(key), c.lobbyItems) << key << " conn " << c.conn;
    EXPECT_EQ(Enabled("kTxtTestDrive"), c.testDrive) << "conn " << c.conn;
    EXPECT_TRUE(Enabled("kTxtSimRacing"));
    FrameMenu_Build(menu_, kFrameMenuCars);
    EXPECT_EQ(Enabled("kTxtPartsCatalog"), c.catalogue) << "conn " << c.conn;
  }
  // Without an active car the test drive waits, and the pop-up's update says so again.
  OnPage("Somewhere", VICONN_NONE);
  FrameMenu_Build(menu_, kFrameMenuRace);
  // The menu was built while car 77 was still active, so only the pop-up's events can have
  // disabled the item.
  GmeSetup_SetActiveCar(tCarRef{});
  PopUp();
  EXPECT_FALSE(Enabled("kTxtTestDrive"));
}

TEST_F(FrameMenus, RacerCountsAreFetchedAgainOnEveryPopUp) {
  menutest::Put({Lobby(1, 16, "Oval Street"), Lobby(2, 16, "Second Street"), Lobby(3, 18, "Drag"),
                 Lobby(4, 19, "Trial"), Lobby(5, 14, "Test drive")});
  // Pairs of lobby id and racers. Street racing, type 16, has lobbies 1 and 2, so 3 + 4 = 7; all
  // modes give 3 + 4 + 2 + 1 = 10, without the 9 of the test drive lobby.
  menutest::gUsers = {{1, 3}, {2, 4}, {3, 2}, {4, 1}, {5, 9}};
  FrameMenu_Build(menu_, kFrameMenuRace);
  EXPECT_EQ(Str(GMenu::GetItemInfoText(Item("kTxtStreetRacing"))), Txt("kTxtTipStreetRacing"));
  PopUp();
  const std::string racers = Txt("kTxtPopulation") + "  ";
  EXPECT_EQ(Str(GMenu::GetItemInfoText(Item("kTxtSimRacing"))), racers + "10") << "test drives count for no mode";
  EXPECT_EQ(Str(GMenu::GetItemInfoText(Item("kTxtStreetRacing"))), racers + "7");
  EXPECT_EQ(Str(GMenu::GetItemInfoText(Item("kTxtProRacing"))), racers + "0");
  // Lobby 1 goes from 3 to 10 with no rebuild, so the street count becomes 10 + 4 = 14 and the
  // total 17.
  menutest::gUsers[1] = 10;
  PopUp();
  EXPECT_EQ(Str(GMenu::GetItemInfoText(Item("kTxtSimRacing"))), racers + "17");
  EXPECT_EQ(Str(GMenu::GetItemInfoText(Item("kTxtStreetRacing"))), racers + "14");
}

TEST_F(FrameMenus, TheScreenTipsItemFollowsTheFlagItFlips) {
  Describe("system/GInterface.gui", kMorePages);
  FrameMenu_Build(menu_, kFrameMenuHelp);
  // The item is taken by position and its handle kept, since its text changes with the flag and a
  // search by key would miss it.
  const int32_t item = menu_->GetItemHandleAt(0);
  PopUp();
  EXPECT_EQ(Str(GMenu::GetItemText(item)), Txt("kTxtScreenHelpOff")) << "tips are on at start";
  FrameMenu_CarryOut(menu_, item);
  EXPECT_EQ(Help_GetScreenTipsOff(), 1);
  PopUp();
  EXPECT_EQ(Str(GMenu::GetItemText(item)), Txt("kTxtScreenHelpOn"));
  FrameMenu_CarryOut(menu_, item);
  EXPECT_EQ(Help_GetScreenTipsOff(), 0);
}

TEST_F(FrameMenus, CarryingOutOpensPagesAndIgnoresWhatIsNotOurs) {
  Describe("system/GInterface.gui", kMorePages);
  FrameMenu_Build(menu_, kFrameMenuCars);
  FrameMenu_CarryOut(menu_, Item("kTxtCarSales"));
  EXPECT_EQ(Str(page_->GetNextPage()), "Dealer");

  StayOnPage();
  FrameMenu_Build(menu_, kFrameMenuRace);
  FrameMenu_CarryOut(menu_, Item("kTxtSimRacing"));
  EXPECT_EQ(Str(page_->GetNextPage()), "SimRace") << "a command without its function opens its page";

  // Items of a menu built elsewhere, whatever their data, and unknown handles do nothing.
  StayOnPage();
  GMenu* other = new GMenu(page_);
  // The data is a valid address that is no table entry, so a test for zero is not enough to tell a
  // foreign item from one of ours.
  const int32_t foreign = other->AddItem(GString("Elsewhere"), 0, reinterpret_cast<intptr_t>(&other), 0);
  const int32_t zero = other->AddItem(GString("Nothing"), 0, 0, 0);
  for (int32_t item : {foreign, zero, 0, 123456}) {
    EXPECT_EQ(FrameMenu_EntryOf(item), nullptr);
    FrameMenu_CarryOut(other, item);
  }
  FrameMenu_CarryOut(nullptr, 0);
  FrameMenu_Build(nullptr, kFrameMenuRace);
  EXPECT_EQ(Str(page_->GetNextPage()), "");
  EXPECT_TRUE(menutest::gEntered.empty());
}

// --- The lobby selection ---

struct Shown {
  std::string title;
  std::vector<std::vector<std::string>> rows;
  int selected = -1;
};

// The dialog is answered by a static function, so what it showed and how to answer are static too.
// They last from one test to the next: set sAnswer and sPick before each Lobby_Select that uses
// Look.
class LobbySelection : public MenuPage {
 protected:
  // Keeps what the dialog showed and answers it as the test says.
  static int32_t Look(GUI* box, int32_t) {
    // Starts afresh, so a dialog without a title or list leaves the defaults and not the values of
    // the one before.
    sShown = Shown{};
    if (GUI* t = box->FindChild("<TEXT>")) sShown.title = Str(t->GetText());
    auto* list = static_cast<GListBox*>(box->FindChild("<LIST>"));
    for (int32_t r = 0; list && r < list->GetRowCount(); ++r) {
      std::vector<std::string> row;
      for (int32_t c = 0; c < 3; ++c) {
        const GListItem* item = list->GetItem(r, c);
        row.push_back(item ? Str(item->mText) : "");
      }
      sShown.rows.push_back(row);
    }
    // Read before the pick below, so it tells which row the dialog itself had selected.
    if (list) sShown.selected = list->GetCurSel();
    if (list && sPick >= 0) list->SelectItem(sPick, 1);
    // The tests use 2 for OK and 3 for cancel.
    return sAnswer;
  }
  static inline Shown sShown;
  static inline int32_t sAnswer = 2;
  static inline int32_t sPick = -1;
};

TEST_F(LobbySelection, ListsByLevelThenByNameIgnoringCase) {
  // Lobby 5 is of another type and lobby 6 has no name, so four rows remain. Lobbies 1 and 3 share
  // level 3, and the name puts "A street" first; lobbies 2 and 4 have no entry in gUsers and show
  // 0 racers.
  menutest::Put({Lobby(1, 16, "b street", 3), Lobby(2, 16, "Zed", 1), Lobby(3, 16, "A street", 3),
                 Lobby(4, 16, "middle", 2), Lobby(5, 17, "Pro", 0), Lobby(6, 16, "", 0)});
  menutest::gUsers = {{1, 5}, {3, 2}};
  boxtest::gAnswer = Look;
  sAnswer = 3;
  sPick = -1;
  Lobby_Select(16);
  EXPECT_EQ(sShown.title, Lobby_RaceTypeName(16));
  const std::vector<std::vector<std::string>> expected = {
      {"Zed", "1", "0"}, {"middle", "2", "0"}, {"A street", "3", "2"}, {"b street", "3", "5"}};
  EXPECT_EQ(sShown.rows, expected) << "a lobby without a name is left out";
  EXPECT_EQ(sShown.selected, 0);
  EXPECT_TRUE(menutest::gEntered.empty()) << "cancelled";
  EXPECT_EQ(Str(page_->GetNextPage()), "");
}

TEST_F(LobbySelection, OkOpensTheChosenLobbysPage) {
  menutest::Put({Lobby(4, 19, "Trial one", 1), Lobby(7, 19, "Trial two", 2)});
  boxtest::gAnswer = Look;
  sAnswer = 2;
  // Rows count from 0 in the sorted order: level 1 puts lobby 4 in row 0, so row 1 is lobby 7.
  sPick = 1;
  Lobby_Select(19);
  EXPECT_EQ(menutest::gEntered, std::vector<uint32_t>{7});
  EXPECT_EQ(Str(page_->GetNextPage()), "SimTTLobby");
}

TEST_F(LobbySelection, ATypeWithoutUsableLobbiesTellsThePlayerAndOpensNothing) {
  menutest::Put({Lobby(1, 16, "Street"), Lobby(9, 25, "")});
  // Type 25 has one lobby but without a name, 18 has none in the list, and 99 stands for a number
  // with no lobbies at all.
  for (int type : {25, 18, 99}) {
    // Cleared for each type, so a size of 1 means that this very call showed one message.
    boxtest::gSeen.clear();
    boxtest::gAnswer = nullptr;
    Lobby_Select(type);
    ASSERT_EQ(boxtest::gSeen.size(), 1u) << "type " << type;
    EXPECT_EQ(boxtest::gSeen[0].text, Txt("kTxtNoLobbiesFound"));
    EXPECT_EQ(boxtest::gSeen[0].title, Txt("kTxtCaldrevo"));
  }
  EXPECT_TRUE(menutest::gEntered.empty());
  EXPECT_EQ(Str(page_->GetNextPage()), "");
}

TEST_F(FrameMenus, TheRaceMenuLeadsThroughTheLobbySelection) {
  menutest::Put({Lobby(2, 17, "Industrial Pro")});
  FrameMenu_Build(menu_, kFrameMenuRace);
  int answered = 0;
  boxtest::gAnswer = [&answered](GUI* box, int32_t) -> int32_t {
    ++answered;
    EXPECT_NE(box->FindChild("<LIST>"), nullptr);
    // OK without touching the list takes the row already selected, here the only lobby of type 17.
    return 2;
  };
  FrameMenu_CarryOut(menu_, Item("kTxtProRacing"));
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(menutest::gEntered, std::vector<uint32_t>{2});
  EXPECT_EQ(Str(page_->GetNextPage()), "SimLobby");
}

}  // namespace
