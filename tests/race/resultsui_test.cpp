// The results overlay filled from fixture result sets on the demo installation's layouts: every
// element's text, rows, cell colours and the result flags are written out as text and compared
// with the expected files in ref/ (CALDREVO_UPDATE_REF=1 rewrites them); then the sort headers,
// the tables' row counts and flags, and the race-again button.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commlib/bytes.h"
#include "frontend/fepages.h"
#include "gui/gbutton.h"
#include "gui/glistbox.h"
#include "gui/gstatictext.h"
#include "online/gameserver.h"
#include "race/simscreen.h"
#include "support/paths.h"

namespace racetest {
namespace {

// One racer of a fixture.
struct Racer {
  // The characters go to the slot without a terminator, and only the first 12 of them.
  const char* name;
  // Add hands this to Results_Sort as the position, so racers may be added in an order other than
  // that of their places.
  int32_t place;
  int32_t state;
  // The clock runs at 64 ticks a second, so 6400 is 100 seconds.
  int32_t time;  // race time in ticks
  float top;     // m/s
};

// Lays result data straight into the globals that SimGUI_FillResults works from: Add fills group 0
// of gResults, Online the server's side of a record. A test builds the screen first, adds its
// racers, fills, and then compares the overlay by Dump and Expect.
class ResultsScreen : public SimScreen {
 protected:
  // Tests keep the returned reference while they add further racers and set fields through it
  // later, so it has to go on naming the same racer's record.
  Results_tRecord& Add(const Racer& r) {
    Results_tGroup& g = gResults[0];
    // The count is both the next free index and the number of racers. It goes unchecked into
    // slots_ and records, so a test may add at most kResultsPerGroup racers before it empties the
    // group.
    const int i = g.count++;
    slots_[i] = tPlayerSlot{};
    // A slot holds 12 characters, without a terminator when full.
    std::memcpy(slots_[i].name, r.name, std::min(std::strlen(r.name), sizeof slots_[i].name));
    // The first racer is persona 100, the second 101. The race-again test puts users with these
    // same ids in its room, so the two must agree.
    slots_[i].personaId = 100 + static_cast<uint32_t>(i);
    Results_tRecord& rec = g.records[i];
    rec = Results_tRecord{};
    rec.carIndex = i;
    rec.playerSlot = &slots_[i];
    rec.data.position = r.place;
    rec.data.finishState = r.state;
    rec.data.lapMark = r.time;
    // Integer division: a time of 6400 gives a best lap of 2133.
    rec.data.bestLap = r.time / 3;
    rec.data.topSpeed = r.top;
    rec.data.averageSpeed = r.top * 0.75f;
    // Sorting after every add leaves the group in order of place however the racers came in; the
    // drag cases add the second-placed car first.
    Results_Sort(0, kResultsByPosition, false);
    return rec;
  }
  // The server's result for a record, as message 237 leaves it.
  static void Online(Results_tRecord& r) {
    r.serverResult = 1;
    r.serverPosition = r.data.position;
    r.serverTime = r.data.lapMark;
    r.serverTime2 = r.data.bestLap;
    // The cast drops the fraction: a top speed of 50 with its average of 37.5 becomes 50 and 37.
    r.serverTopSpeed = static_cast<int32_t>(r.data.topSpeed);
    r.serverAvgSpeed = static_cast<int32_t>(r.data.averageSpeed);
    // This flag belongs to the whole server set and not to the record, so one call is enough to
    // mark server results as present.
    gResultsServer.present = 1;
  }

  // Looked up at each call because some tests destroy the interface and build a new one inside a
  // loop, which would leave a stored pointer dangling.
  static GUI* Overlay() { return gSimInterface->FindChild("<OVERLAY>"); }
  // Gives null when the overlay has no element of that name or when the element is of another
  // class; the class is checked before the static_cast.
  static GListBox* List(const char* name) {
    GUI* w = Overlay()->FindChild(name);
    return w && w->IsA("GListBox") ? static_cast<GListBox*>(w) : nullptr;
  }
  static std::string Text(GUI* w) {
    // A std::string must not be built from a null pointer, so an element without text counts as
    // empty.
    const char* t = w->GetText().GetText();
    return t ? t : "";
  }

  // Every named element of the overlay as text.
  static std::string Dump() {
    // Walks the overlay's direct children in their order, so the expected files depend on the
    // order of the layout as well as on its contents.
    std::ostringstream out;
    GUI* overlay = Overlay();
    for (uint32_t i = 0; i < overlay->GetChildCount(); ++i) {
      GUI* w = overlay->GetChild(i, 0);
      const char* name = w->mName.GetText();
      // Elements without a name, or with one that does not begin with an angle bracket, are left
      // out, and so are the sort headers, matched by their first seven characters.
      if (!name || name[0] != '<' || !std::strncmp(name, "<HEADER", 7)) continue;
      // This element's text is read from its <TITLE> child and not from the element itself.
      if (!std::strcmp(name, "<BASERR>")) {
        out << name << " \"" << Text(w->FindChild("<TITLE>")) << "\"\n";
      } else if (w->IsA("GListBox")) {
        auto* list = static_cast<GListBox*>(w);
        out << name << " rows " << list->GetRowCount() << ((list->mListStyle & LS_OWNERDRAW) ? " coloured" : "") << "\n";
        // Only columns 1 and 2 are asked for a header, and a column without one writes no line.
        for (int c = 1; c < 3; ++c)
          if (GUI* h = list->GetHeaderWidget(c)) out << "  header " << c << " \"" << Text(h) << "\"\n";
        for (int r = 0; r < list->GetRowCount(); ++r) {
          out << "  " << r << ":";
          for (int c = 0; c < list->GetColumnCount(); ++c) {
            const GListItem* item = list->GetItem(r, c);
            out << (c ? " |" : "") << " ";
            // The separator is already written, so a cell with no item shows as a bare gap while
            // an item with empty text shows as a pair of quotes.
            if (!item) continue;
            out << "\"" << (item->mText.GetText() ? item->mText.GetText() : "") << "\"";
            // A cell's data is written only when it is not zero. The stream stays in hex until
            // told otherwise, so it is put back to decimal for the row numbers that follow.
            if (item->mData) out << "#" << std::hex << static_cast<uint32_t>(item->mData) << std::dec;
          }
          out << "\n";
        }
      } else if (w->IsA("GButton")) {
        out << name << " " << (w->IsVisible() ? "shown" : "hidden") << " " << (w->IsEnabled() ? "enabled" : "disabled")
            << " \"" << Text(w) << "\"\n";
      } else {
        out << name << " \"" << Text(w) << "\"\n";
      }
    }
    out << "flags";
    // Writes every value gathered since gSpoken was last cleared, which is why the tests that fill
    // several screens clear it after each one.
    for (uint32_t f : gSpoken) out << " 0x" << std::hex << f << std::dec;
    out << "\n";
    return out.str();
  }

  // The dump against ref/results_<name>.txt.
  static void Expect(const std::string& name) {
    const std::string path = testsupport::InSource(RACE_REF_DIR) + "/results_" + name + ".txt";
    const std::string got = Dump();
    // The temporary stream is flushed and closed at the end of this statement, so the read below
    // sees the new text and the comparison holds on an updating run.
    if (std::getenv("CALDREVO_UPDATE_REF")) std::ofstream(path) << got;
    std::ifstream in(path);
    std::stringstream want;
    // A file that cannot be opened leaves this empty, and the comparison then fails, since a dump
    // has at least its flags line.
    want << in.rdbuf();
    EXPECT_EQ(got, want.str()) << path;
  }

  // The records point into this array, so it has to live as long as they are read. Add overwrites
  // an entry when its index is used again.
  tPlayerSlot slots_[kResultsPerGroup];
};

TEST_F(ResultsScreen, AnOfflineRaceFillsPlaceTableAndSummary) {
  Build({{kRqSimResults, 1}, {kRqRaceAgain, 1}});
  GmeSetup_Set32(kRsOwnCar, 1);
  Add({"Ada", 1, kFinishDone, 6400, 50.0f});
  // Thirteen characters, one more than a slot takes, so the stored name is "Bertram Long" with no
  // terminator after it.
  Add({"Bertram Longo", 2, kFinishDone, 6500, 48.4f});
  Add({"Cyd", 3, kFinishLeft, 6501, 20.0f});
  SimGUI_FillResults(1);
  Expect("offline");
}

TEST_F(ResultsScreen, AnOnlineWinnerOfAnotherPlayersCarIsToldAndHeard) {
  Build({{kRqSimResults, 1}, {kRqRaceAgain, 1}});
  GmeSetup_Set32(kRsOnline, 2);
  Results_tRecord& me = Add({"Ada", 1, kFinishDone, 6400, 50.0f});
  Results_tRecord& other = Add({"Bert", 2, kFinishDone, 6500, 48.0f});
  // Online copies the values as they stand, so it has to come after Add has set them.
  Online(me);
  Online(other);
  me.serverValue = 2500;
  me.serverLevel = 40;
  me.serverWord2 = 120;
  me.serverWord3 = 900;
  const uint8_t levels[4] = {3, 4, 1, 2};
  std::memcpy(me.serverLevelBytes, levels, 4);
  me.serverTextId = 7;
  std::snprintf(me.serverText, sizeof me.serverText, "Falcon GT");
  me.serverFlags = kAwardWonCar | kAwardBonus | 0x04;
  // The line expected below takes its name from this second racer and the car's name from the
  // serverText of the first.
  other.serverFlags = kAwardLostCar;
  SimGUI_FillResults(1);
  Expect("online");
  ExpectPicture(Overlay(), "results_online.png");
  // An assertion and not an expectation, because gSpoken[0] is read further down and must exist.
  ASSERT_EQ(gSpoken.size(), 1u);
  EXPECT_EQ(Text(Overlay()->FindChild("<PLACE>")), "You Won Bert's Falcon GT!");
  EXPECT_EQ(gSpoken[0], kResultWonCar | kResultFirst | kResultWinnings | kResultPoints | kResultLevel | kResultRank |
                            kResultBonus | 0x4000000u);
}

TEST_F(ResultsScreen, WithheldResultsShowTheirFixedLinesAndNoButton) {
  for (const auto& [bit, name] : {std::pair{2, "norecord"}, std::pair{4, "cheat"}}) {
    Build({{kRqSimResults, 1}, {kRqRaceAgain, 1}});
    GmeSetup_Set32(kRsOnline, 2);
    Results_tRecord& me = Add({"Ada", 1, kFinishDone, 6400, 50.0f});
    Online(me);
    gResultsServer.contestFlags = static_cast<uint8_t>(bit);
    // Set before the fill, so that the dump shows whether the fill touches this element when
    // results are withheld.
    Overlay()->FindChild("<PROMOTION>")->SetText("left as it was");
    SimGUI_FillResults(1);
    Expect(name);
    EXPECT_EQ(gSpoken, std::vector<uint32_t>{0}) << "the speech hears the empty set too";
    // The next pass expects exactly one spoken entry, a freshly built screen and a group whose
    // count is back at 0, so all three are undone here.
    gSpoken.clear();
    SimGUI_Destroy();
    gResults[0] = Results_tGroup{};
  }
}

TEST_F(ResultsScreen, TheDragTableHasItsRowsByUnitsAndDialIns) {
  // Going from imperial to metric takes one row away, 13 to 12, and leaving out the dial-ins takes
  // seven more, 12 to 5.
  const struct {
    int32_t units;
    int32_t dialIns;
    int rows;
    const char* ref;
  } cases[] = {{0, 1, 13, "drag_imperial"}, {1, 1, 12, "drag_metric"}, {1, 0, 5, "drag_plain"}};
  for (const auto& c : cases) {
    gGameOptions.hud.units = static_cast<GameSetup_units>(c.units);
    Build({{kRqShowHandicap, c.dialIns}, {kRqRaceAgain, 2}}, 1);
    GmeSetup_Set32(kRsRounds, 3);
    Results_tRecord& me = Add({"Ada", 2, kFinishDone, 900, 60.0f});
    Results_tRecord& rival = Add({"Bert", 1, kFinishDone, 890, 61.0f});
    for (Results_tRecord* r : {&me, &rival}) {
      r->data.startTime = 100;
      // Against the start at 100 the local car is 2 ticks early and the rival 10 ticks late. The
      // marks set from this value below follow it, so the finish is at 878 for the local car and
      // 890 for the rival.
      r->data.lineTime = r == &me ? 98 : 110;  // the local car jumped the start
      r->data.time60ft = r->data.lineTime + 120;
      r->data.time330ft = r->data.lineTime + 300;
      r->data.to60mph = 250;
      r->data.timeEighth = r->data.lineTime + 500;
      r->data.speedEighth = 40.0f;
      r->data.time1000ft = r->data.lineTime + 700;
      r->data.finishTime = r->data.lineTime + 780;
      r->data.finishSpeed = 55.5f;
    }
    slots_[0].handicap = 800;  // 780 ticks is under the dial-in: a break-out
    // The rival's 780 ticks from the line are 80 over its dial-in, so it does not break out as the
    // local car does.
    slots_[1].handicap = 700;
    rival.data.handicap = 10;
    me.data.foulFlags = 1;
    SimGUI_FillResults(1);
    EXPECT_EQ(List("<TABLEDRAG>")->GetRowCount(), c.rows) << c.ref;
    Expect(c.ref);
    if (c.units == 0) ExpectPicture(Overlay(), "results_drag.png");
    gSpoken.clear();
    SimGUI_Destroy();
    gResults[0] = Results_tGroup{};
  }
}

TEST_F(ResultsScreen, ATimeTrialSummaryGivesItsFlagsAndTheLeaderBoardAddsTheLocalPlayer) {
  Build({{kRqTimeTrial, 1}, {kRqRaceAgain, 1}});
  GmeSetup_Set32(kRsOnline, 2);
  Results_tRecord& me = Add({"Ada", 1, kFinishDone, 6400, 50.0f});
  Online(me);
  me.serverLevel = 5;
  gResultsTrial.qualifyingTime = 6600;
  // Rank 1 with a best of 6400, which is 200 ticks inside the qualifying time of 6600.
  gResultsTrial.own = Results_tTrialEntry{1, "Ada", 6400, 2100, 50.0f, 48.0f};
  gResultsTrial.received = 1;
  gResultsTrial.count = 2;
  gResultsTrial.leaders[0] = Results_tTrialEntry{1, "Ada", 6400, 2100, 50.0f, 48.0f};
  gResultsTrial.leaders[1] = Results_tTrialEntry{2, "Bert", 6450, 2150, 49.0f, 47.0f};
  SimGUI_FillResults(1);
  Expect("trial");
  ASSERT_EQ(gSpoken.size(), 1u);
  EXPECT_EQ(gSpoken[0], 0x510u | 0x40u | kResultPoints | kResultFirst | kResultLast)
      << "a best time of all under the qualifying time, by the only racer";

  // Ranked 11th with a qualifying best: added after the listed leaders, with its own rank.
  gResultsTrial.own = Results_tTrialEntry{11, "Ada", 6500, 2100, 50.0f, 48.0f};
  // Takes Ada off the list. The board then holds Cyd and Bert, and the local player is the third
  // row.
  gResultsTrial.leaders[0] = Results_tTrialEntry{1, "Cyd", 6300, 2000, 51.0f, 49.0f};
  SimGUI_FillResults(0);
  GListBox* board = List("<TABLELEADER>");
  ASSERT_EQ(board->GetRowCount(), 3);
  EXPECT_STREQ(board->GetItem(2, 0)->mText.GetText(), "Ada");
  EXPECT_STREQ(board->GetItem(2, 1)->mText.GetText(), "11");

  // No leaders received: said so, and the local player still follows.
  gResultsTrial.count = 0;
  SimGUI_FillResults(0);
  // One row for the message and one for the local player.
  ASSERT_GE(board->GetRowCount(), 2);
  EXPECT_STREQ(board->GetItem(0, 0)->mText.GetText(), "no leaders");
  EXPECT_STREQ(board->GetItem(1, 0)->mText.GetText(), "Ada");
}

TEST_F(ResultsScreen, TheClubSummaryShowsMissingTimesAsNone) {
  Build({{kRqClubRace, 1}, {kRqSimResults, 1}});
  Add({"Ada", 1, kFinishDone, 6400, 50.0f});
  Add({"Bert", 2, kFinishDone, 6500, 48.0f});
  Results_tServer& s = gResultsServer;
  s.teamCount = 2;
  // The 0 at the end of the first list is a missing fifth time. The averages given to the teams
  // below fit these lists: 26200 / 4 = 6550 and 32000 / 5 = 6400.
  const int32_t four[5] = {6400, 6500, 6600, 6700, 0}, five[5] = {6300, 6350, 6400, 6450, 6500};
  s.teams[0] = Results_tTeamRow{11, {3, 6550}, {}, "Night Owls"};
  s.teams[1] = Results_tTeamRow{12, {1, 6400}, {}, "Dust Devils"};
  for (int k = 0; k < 5; ++k) {
    // Each time takes four bytes, so the fifth starts at byte 16. This has to follow the
    // assignment of the whole row, which clears the bytes.
    commlib::StoreLE32(s.teams[0].bytes + 4 * k, static_cast<uint32_t>(four[k]));
    commlib::StoreLE32(s.teams[1].bytes + 4 * k, static_cast<uint32_t>(five[k]));
  }
  s.clubCount = 2;
  s.clubs[0] = Results_tClubRow{1, "Dust Devils", {640, 0, 0, 0}};
  s.clubs[1] = Results_tClubRow{2, "", {0, 0, 0, 0}};
  SimGUI_FillResults(1);
  Expect("club");
  GListBox* summary = List("<CLUBSUMMARY>");
  const std::string line = summary->GetItem(3, 0)->mText.GetText();
  // Finding the text at position 0, searched from position 0, means that the line starts with it.
  EXPECT_EQ(line.rfind("TURF RANK = none; BEST FIVE = ", 0), 0u) << line;
  EXPECT_NE(line.find(", none"), std::string::npos) << line;
  EXPECT_EQ(line.find("CLUB AVG"), std::string::npos) << line;
}

TEST_F(ResultsScreen, ATestDriveShowsThePerformanceOfTheCar) {
  Build({{kRqTestDrive, 1}, {kRqRaceAgain, 1}});
  Results_tRecord& me = Add({"Ada", 1, kFinishDone, 6400, 70.0f});
  me.data.to100kmh = 380;
  me.data.to160kmh = -900;  // the best of an earlier run
  me.data.m200 = 700;
  me.data.speedEighth = 40.0f;
  me.data.m400 = 1100;
  me.data.finishSpeed = 52.0f;
  me.data.braking[0].result[1] = 131.2f;
  SimGUI_FillResults(0);
  Expect("testdrive");
}

TEST_F(ResultsScreen, TheHeadersSortTheRaceTable) {
  Build({{kRqSimResults, 1}});
  // The speeds 40, 55 and 50 run in another order than the places 1, 2 and 3, so the two sortings
  // cannot be mistaken for each other.
  Add({"Ada", 1, kFinishDone, 6400, 40.0f});
  Add({"Bert", 2, kFinishDone, 6500, 55.0f});
  Add({"Cyd", 3, kFinishDone, 6600, 50.0f});
  SimGUI_FillResults(0);
  auto firstColumn = [] {
    std::vector<std::string> names;
    GListBox* t = List("<TABLERACER>");
    // Starts at row 1 because row 0 has no items, and reading the text of a null item would crash.
    for (int r = 1; r < t->GetRowCount(); ++r) names.push_back(t->GetItem(r, 0)->mText.GetText());
    return names;
  };
  EXPECT_EQ(List("<TABLERACER>")->GetItem(0, 0), nullptr) << "row 0 stays empty";
  Overlay()->FindChild("<HEADER4>")->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(firstColumn(), (std::vector<std::string>{"Bert", "Cyd", "Ada"})) << "fastest first";
  // A second click on the same header must not turn the order round.
  Overlay()->FindChild("<HEADER4>")->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(firstColumn(), (std::vector<std::string>{"Bert", "Cyd", "Ada"})) << "the same way twice";
  Overlay()->FindChild("<HEADER4>")->SetName("<HEADER9>");  // a header the layout does not have
  Overlay()->FindChild("<HEADER9>")->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(gSimSortColumn, 9);
  EXPECT_EQ(firstColumn(), (std::vector<std::string>{"Ada", "Bert", "Cyd"})) << "by place";
}

TEST_F(ResultsScreen, TheRaceAgainButtonStaysDownAfterARequestAndGoesWhenSomeoneLeaves) {
  Build({{kRqSimResults, 1}, {kRqRaceAgain, 1}});
  Add({"Ada", 1, kFinishDone, 6400, 40.0f});
  Add({"Bert", 2, kFinishDone, 6500, 55.0f});
  SimGUI_FillResults(0);
  GUI* again = Overlay()->FindChild("<RACEAGAIN>");
  EXPECT_TRUE(again->IsVisible() && again->IsEnabled());
  again->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_FALSE(again->IsEnabled());
  // Set by hand so that the next fill finds a request already made and has to leave the button
  // disabled.
  gSimRaceAgainRequested = 1;  // as an online request leaves it
  SimGUI_FillResults(0);
  EXPECT_TRUE(again->IsVisible());
  EXPECT_FALSE(again->IsEnabled()) << "no second request on a later fill";

  // Online, one of the two racers is no longer in the room: the button goes at the next idle.
  gSimRaceAgainRequested = 0;
  GmeSetup_Set32(kRsOnline, 2);
  SimGUI_FillResults(0);
  // A local object that is registered globally in the next line, so the last line of the test has
  // to take it out again before it goes out of scope.
  cTQN_GameRoomServer room;
  Online_SetRaceServers(nullptr, &room);
  room.userList.AddOrUpdate(cTQN_User(100, "Ada", nullptr, 0));
  room.userList.AddOrUpdate(cTQN_User(101, "Bert", nullptr, 0));
  // Both racers are still in the room, so the idle event leaves the button alone; this shows that
  // the removal below is what hides it.
  again->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_TRUE(again->IsVisible());
  room.userList.RemoveUser(101);
  again->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_FALSE(again->IsVisible());
  EXPECT_FALSE(again->IsEnabled());
  Online_SetRaceServers(nullptr, nullptr);
}

}  // namespace
}  // namespace racetest
