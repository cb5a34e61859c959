// The race-mode page's handlers on widgets laid out as its description lays them out: the mode a
// tab or a lobby's race type sets, the list a mode shows, the track information, the populations,
// opening a lobby, and names or widgets that are not what the handlers expect.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/gbutton.h"
#include "gui/glistbox.h"
#include "gui/gscrollview.h"
#include "gui/gstatictext.h"
#include "screens/menus_fixture.h"
#include "screens/simrace.h"
#include "shell/gmesetup.h"

using menutest::Lobby;
using menutest::Str;
using menutest::Txt;

namespace {

// What the page reports to the tutor, one pair per event in the order sent. The list is shared by
// all tests, so SetUp empties it, and a test that wants only the later events clears it again
// after Begin.
std::vector<std::pair<std::string, std::string>> gTutor;
void Listen(const char* event, const char* argument) { gTutor.emplace_back(event, argument); }

// A missing cell gives an empty string, so a list with too few rows fails the comparison instead
// of ending the run on a null pointer.
std::string Cell(GListBox* list, int32_t row, int32_t column) {
  const GListItem* item = list->GetItem(row, column);
  return item ? Str(item->mText) : "";
}

class SimRace : public MenuPage {
 protected:
  void SetUp() override {
    MenuPage::SetUp();
    // The module keeps its mode, shown mode and selected lobby outside the widgets, so they are
    // reset before each test as well as after it.
    SimRace_Reset();
    gTutor.clear();
    SimRace_SetTutorSink(Listen);
    savedMetric_ = gGameOptions.hud.units;
    tabs_ = new GScrollView(page_);
    tabs_->mName = "<TABS>";
    for (int m = 0; m < kSimRaceModes; ++m) {
      auto* tab = new GButton(tabs_);
      tab->mName = FeFormatString("<SIM%d>", m);
      tab->mButtonStyle = BS_RADIO;
      tab->SetText(FeFormatString("Mode %d", m));
      // With the real handler attached, SetCheck(1) on a tab in a test runs the page's own code.
      // The tab's mode comes from its name, "<SIM3>" for mode 3, so these names have to stay as
      // they are.
      tab->AddHandler(BEVENT_CHECKED, SimRace_RaceModeButtonPressed);
      tab_[m] = tab;
    }
    modeTitle_ = new GText(tabs_);
    modeTitle_->mName = "<MODE_TITLE>";
    modeText_ = new GText(tabs_);
    modeText_->mName = "<MODE_DESCRIPTION>";
    list_ = new GListBox(page_);
    list_->mName = "<LOBBY_LIST>";
    trackTitle_ = new GText(page_);
    trackTitle_->mName = "<TRACK_TITLE>";
    info_ = new GListBox(page_);
    info_->mName = "<TRACK_INFO>";
  }
  void TearDown() override {
    // The sink goes first, so nothing that runs during the rest of the clean-up is written to
    // gTutor.
    SimRace_SetTutorSink(nullptr);
    SimRace_Reset();
    gGameOptions.hud.units = savedMetric_;
    MenuPage::TearDown();
  }
  // The list comes first because its begin event selects a lobby, and the track information then
  // describes that lobby.
  void Begin() {
    SimRace_LobbyListInit(list_, GEVENT_BEGIN, 0, 0);
    SimRace_TrackInfo(info_, GEVENT_BEGIN, 0, 0);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int32_t r = 0; r < list_->GetRowCount(); ++r) names.push_back(Cell(list_, r, 0));
    return names;
  }
  GScrollView* tabs_ = nullptr;
  GButton* tab_[kSimRaceModes] = {};
  GText *modeTitle_ = nullptr, *modeText_ = nullptr, *trackTitle_ = nullptr;
  GListBox *list_ = nullptr, *info_ = nullptr;
  decltype(gGameOptions.hud.units) savedMetric_{};
};

TEST(SimRaceModes, ARaceTypeSetsItsModeAndAnUnknownOneNothing) {
  SimRace_Reset();
  struct Case {
    int type, answer, mode;
  };
  // The cases run in order on one shared mode. A type that is answered with 0 must leave the mode
  // of the case before it: 14 follows 19 and still finds mode 3, and -1 at the end still finds the
  // 2 set by type 18.
  for (const Case& c : {Case{19, 1, 3}, Case{14, 0, 3}, Case{25, 1, 4}, Case{23, 0, 4}, Case{16, 1, 0},
                        Case{17, 1, 1}, Case{18, 1, 2}, Case{-1, 0, 2}}) {
    EXPECT_EQ(SimRace_SetModeOfType(c.type), c.answer) << "type " << c.type;
    EXPECT_EQ(SimRace_GetMode(), c.mode) << "type " << c.type;
  }
  // This test has no fixture to clean up after it, so it puts the shared mode back itself.
  SimRace_Reset();
}

TEST(SimRaceModes, ANameGivesAModeOnlyFromZeroToFour) {
  struct Case {
    const char* name;
    const char* prefix;
    int mode;
  };
  // Digits are read after the prefix up to the first other character, so "<POP3" without its
  // bracket gives 3 and "<POP2_TEXT>" gives 2. No digits, a minus sign, a value above 4 or another
  // prefix give -1. The long number does not fit in 32 bits and must not wrap round into the valid
  // range.
  for (const Case& c : {Case{"<SIM0>", "<SIM", 0}, Case{"<SIM4>", "<SIM", 4}, Case{"<SIM5>", "<SIM", -1},
                        Case{"<SIM12>", "<SIM", -1}, Case{"<SIM-1>", "<SIM", -1}, Case{"<SIM>", "<SIM", -1},
                        Case{"<POP3", "<POP", 3}, Case{"<POP2_TEXT>", "<POP", 2}, Case{"<POP", "<POP", -1},
                        Case{"<POPX>", "<POP", -1}, Case{"<SIM2>", "<POP", -1}, Case{"<POP99999999999>", "<POP", -1}}) {
    EXPECT_EQ(SimRace_ModeFromName(c.name, c.prefix), c.mode) << c.name;
  }
  EXPECT_EQ(SimRace_ModeFromName(nullptr, "<SIM"), -1);
}

TEST(SimRaceModes, LengthsInKilometresOrMiles) {
  struct Case {
    double metres;
    int metric;
    const char* text;
  };
  // Below one whole unit the text has two decimals, from one unit up it has one. 1000 m are 1000 /
  // 1609.344 = 0.621 miles, shown as "0.62 Mi", and 12000 m are 7.456 miles, shown as "7.5 Mi".
  for (const Case& c : {Case{950, 1, "0.95 Km"}, Case{2400, 1, "2.4 Km"}, Case{1000, 1, "1.0 Km"},
                        Case{1000, 0, "0.62 Mi"}, Case{1609.344, 0, "1.0 Mi"}, Case{0, 1, "0.00 Km"},
                        Case{12000, 0, "7.5 Mi"}}) {
    EXPECT_EQ(SimRace_LengthText(c.metres, c.metric), c.text) << c.metres << (c.metric ? " metric" : " imperial");
  }
}

TEST_F(SimRace, BeginShowsTheModesLobbiesByLevelThenNameWithTheTabChecked) {
  // The arguments are id, race type, name and level. "Zed" would be last by name but leads with
  // level 1, and the two lobbies of level 3 are then ordered by name. Lobby 5 has type 19, which
  // belongs to mode 3, so it must not appear in mode 0.
  menutest::Put({Lobby(1, 16, "b street", 3), Lobby(2, 16, "Zed", 1), Lobby(3, 16, "A street", 3),
                 Lobby(4, 16, "middle", 2), Lobby(5, 19, "Trial", 0)});
  Begin();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Zed", "middle", "A street", "b street"}));
  EXPECT_EQ(Cell(list_, 2, 1), "3");
  EXPECT_EQ(SimRace_GetShownMode(), 0);
  // The selection is kept as a lobby id and not as a row: row 0 holds "Zed", whose id is 2.
  EXPECT_EQ(SimRace_GetSelectedLobby(), 2u);
  EXPECT_EQ(Str(trackTitle_->GetText()), "Zed");
  EXPECT_EQ(tab_[0]->mChecked, 1);
  EXPECT_EQ(Str(modeTitle_->GetText()), "Mode 0");
  EXPECT_EQ(Str(modeText_->GetText()), Txt("kTxtArcadeStreetDesc"));
  EXPECT_EQ(gTutor, (std::vector<std::pair<std::string, std::string>>{{"racemodesel", "RACES_SIM_STREET"}}));
}

TEST_F(SimRace, TheTimeTrialTabSwitchesTheListOnTheNextIdle) {
  menutest::Put({Lobby(1, 16, "Street"), Lobby(4, 19, "Oval Trial", 1), Lobby(6, 19, "Night Trial", 1)});
  Begin();
  gTutor.clear();
  // Checking the tab only sets the mode. The list, the title and the tutor event follow when the
  // idle handler finds that the shown mode differs from the set one, which is why the old row is
  // still there just below.
  tab_[3]->SetCheck(1);
  EXPECT_EQ(SimRace_GetMode(), 3);
  EXPECT_EQ(Names(), std::vector<std::string>{"Street"}) << "the list follows at the next idle event";
  SimRace_LobbyListIdle(list_, GEVENT_IDLE, 1, 0);
  // Both lobbies have level 1, so the name decides, although "Night Trial" has the higher id and
  // was put in last.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Night Trial", "Oval Trial"}));
  EXPECT_EQ(gTutor, (std::vector<std::pair<std::string, std::string>>{{"racemodesel", "RACES_SIM_TIMETRIAL"}}));
  EXPECT_EQ(Str(modeTitle_->GetText()), "Mode 3");
  EXPECT_EQ(Str(modeText_->GetText()), Txt("kTxtArcadeTimeDesc"));
  // Shown once: another idle changes nothing.
  SimRace_LobbyListIdle(list_, GEVENT_IDLE, 1, 0);
  EXPECT_EQ(gTutor.size(), 1u);
}

TEST_F(SimRace, AModeWithoutLobbiesEmptiesTheListAndKeepsTheSelection) {
  menutest::Put({Lobby(1, 16, "Street")});
  menutest::gUsers = {{1, 4}};
  Begin();
  ASSERT_EQ(SimRace_GetSelectedLobby(), 1u);
  const std::string length = Cell(info_, 2, 1);
  // Type 18 sets mode 2, for which no lobby was put in. The list becomes empty, but the selected
  // lobby, the track title and the four information rows stay on lobby 1.
  SimRace_SetModeOfType(18);
  SimRace_LobbyListIdle(list_, GEVENT_IDLE, 1, 0);
  EXPECT_EQ(list_->GetRowCount(), 0);
  EXPECT_EQ(SimRace_GetSelectedLobby(), 1u);
  EXPECT_EQ(Str(trackTitle_->GetText()), "Street");
  EXPECT_EQ(info_->GetRowCount(), 4);
  EXPECT_EQ(Cell(info_, 2, 1), length);
}

TEST_F(SimRace, TrackInformationRowsAndTheirPopulation) {
  menutest::Put({Lobby(1, 16, "Street").text(393, "Vexa").u32(465, 2), Lobby(2, 16, "Quiet", 1)});
  menutest::gUsers = {{1, 6}};
  gGameOptions.hud.units = decltype(gGameOptions.hud.units){1};
  Begin();
  ASSERT_EQ(info_->GetRowCount(), 4);
  EXPECT_EQ(Cell(info_, 0, 0), Txt("kTxtPopulation"));
  EXPECT_EQ(Cell(info_, 0, 1), "0") << "counted on the first idle";
  EXPECT_EQ(Cell(info_, 1, 0), Txt("kTxtDifficulty"));
  EXPECT_EQ(Cell(info_, 1, 1), Lobby_GetDifficultyText(1));
  EXPECT_EQ(Cell(info_, 2, 0), Txt("kTxtLength"));
  EXPECT_EQ(Cell(info_, 3, 0), Txt("kTxtTopDog"));
  EXPECT_EQ(Cell(info_, 3, 1), "Vexa");
  info_->DispatchEvent(GEVENT_IDLE, 1, 0);
  EXPECT_EQ(Cell(info_, 0, 1), "6");
  // The second idle event already shows the new count, so this row is not held back by the
  // two-second interval that the population texts of the tabs use.
  menutest::gUsers[1] = 2;
  info_->DispatchEvent(GEVENT_IDLE, 1, 0);
  EXPECT_EQ(Cell(info_, 0, 1), "2");

  // The second lobby has no top dog.
  list_->SelectItem(1, 1);
  // Row 1 holds lobby 2. The handler has to move the selection and rebuild the information rows at
  // once: no idle event follows before they are checked.
  SimRace_LobbyListSelectionChanged(list_, LEVENT_SELCHANGED, 0, 0);
  EXPECT_EQ(SimRace_GetSelectedLobby(), 2u);
  EXPECT_EQ(Cell(info_, 3, 1), Txt("kTxtNone"));
  EXPECT_EQ(Cell(info_, 0, 1), "0");
}

TEST_F(SimRace, APopulationTextCountsItsModeEveryTwoSeconds) {
  // Only the lobbies of the text's own mode are added up: mode 3 has lobbies 4 and 6 with 2 + 3 =
  // 5 racers, and the 8 in the street lobby stay out.
  menutest::Put({Lobby(4, 19, "Trial one"), Lobby(6, 19, "Trial two"), Lobby(1, 16, "Street")});
  menutest::gUsers = {{4, 2}, {6, 3}, {1, 8}};
  auto* pop = new GText(tabs_);
  pop->mName = "<POP3>";
  pop->SetText(GString("as described"));
  // The begin event prepares the widget for counting. The idle events dispatched to it below
  // change its text without any handler being attached here.
  SimRace_ModePopulation(pop, GEVENT_BEGIN, 0, 0);
  const std::string racers = Txt("kTxtPopulation") + " ";
  pop->DispatchEvent(GEVENT_IDLE, 16, 0);
  EXPECT_EQ(Str(pop->GetText()), racers + "5") << "the first idle counts";
  menutest::gUsers[4] = 10;
  pop->DispatchEvent(GEVENT_IDLE, 128, 0);  // one second
  EXPECT_EQ(Str(pop->GetText()), racers + "5");
  // Idle time adds up in ticks of 1/128 second. After the first count 128 ticks are too few, but
  // 128 + 144 = 272 exceed the 256 of two seconds, so the text is counted again: 10 + 3 = 13.
  pop->DispatchEvent(GEVENT_IDLE, 128 + 16, 0);  // past two
  EXPECT_EQ(Str(pop->GetText()), racers + "13");

  // Names without a mode, or with one outside the table, keep their text.
  for (const char* name : {"<POP", "<POP7>", "<POPULATION>"}) {
    auto* other = new GText(tabs_);
    other->mName = name;
    other->SetText(GString("kept"));
    SimRace_ModePopulation(other, GEVENT_BEGIN, 0, 0);
    // 300 ticks are more than the whole interval, so an unchanged text cannot be explained by a
    // count that was not yet due.
    other->DispatchEvent(GEVENT_IDLE, 300, 0);
    EXPECT_EQ(Str(other->GetText()), "kept") << name;
  }
}

TEST_F(SimRace, TheButtonAndTheListOpenTheSelectedLobbysPage) {
  menutest::Put({Lobby(4, 19, "Trial one"), Lobby(6, 19, "Trial two")});
  // The mode is set before Begin, so the list opens on the time trials and row 1 is "Trial two"
  // with id 6.
  SimRace_SetModeOfType(19);
  Begin();
  list_->SelectItem(1, 1);
  auto* go = new GButton(page_);
  SimRace_GoToLobbyFromButton(go, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(menutest::gEntered, std::vector<uint32_t>{6});
  EXPECT_EQ(Str(page_->GetNextPage()), "SimTTLobby");

  // The first opening is wiped out, so the entry checked next can only come from the list's own
  // handler.
  menutest::gEntered.clear();
  StayOnPage();
  SimRace_GoToLobbyFromList(list_, WEVENT_ACCEPT, 0, 0);
  EXPECT_EQ(menutest::gEntered, std::vector<uint32_t>{6});
}

TEST_F(SimRace, WidgetsOfAnotherClassAndBadTabNamesDoNothing) {
  menutest::Put({Lobby(1, 16, "Street")});
  auto* text = new GText(page_);
  // The name would give mode 3, so only the check of the widget's class keeps the tab handler from
  // changing the mode.
  text->mName = "<SIM3>";
  for (auto handler : {SimRace_RaceModeButtonPressed, SimRace_LobbyListInit, SimRace_LobbyListIdle,
                       SimRace_LobbyListSelectionChanged, SimRace_TrackInfo, SimRace_GoToLobbyFromList,
                       SimRace_GoToLobbyFromButton}) {
    EXPECT_EQ(handler(text, GEVENT_BEGIN, 1, 0), 0);
    EXPECT_EQ(handler(nullptr, GEVENT_BEGIN, 1, 0), 0);
  }
  auto* list = new GListBox(page_);
  // This handler works on a text widget, so here the list box is the wrong class.
  EXPECT_EQ(SimRace_ModePopulation(list, GEVENT_BEGIN, 0, 0), 0);
  EXPECT_EQ(SimRace_GetMode(), 0);
  // -1 means that no list has been shown yet.
  EXPECT_EQ(SimRace_GetShownMode(), -1);
  EXPECT_TRUE(gTutor.empty());

  // A tab whose name carries no mode of the table leaves the mode alone; unchecking too.
  for (const char* name : {"<SIM5>", "<SIM>", "<SIM-2>", "Tab"}) {
    auto* tab = new GButton(tabs_);
    tab->mName = name;
    SimRace_RaceModeButtonPressed(tab, BEVENT_CHECKED, 1, 0);
    EXPECT_EQ(SimRace_GetMode(), 0) << name;
  }
  // The first argument is the new check state. When a radio group changes, the tab that loses its
  // mark reports 0, and acting on that would set the mode being left.
  SimRace_RaceModeButtonPressed(tab_[2], BEVENT_CHECKED, 0, 0);
  EXPECT_EQ(SimRace_GetMode(), 0);
  // Without its siblings the list still shows its mode.
  auto* lone = new GListBox(tabs_);
  // This list has neither the track title nor the information list beside it. Filling it must work
  // without them, and the one street lobby still gives one row.
  SimRace_LobbyListInit(lone, GEVENT_BEGIN, 0, 0);
  EXPECT_EQ(lone->GetRowCount(), 1);
}

}  // namespace
