// The profile page from its description over a fake database layer: the hide byte and bit table,
// the own profile with its check boxes and another player's without them or what it hides, the
// race history by race type, a persona switch during a load, the car list with its figures and
// missing parts, and the persona editor's plate, colours and exit answers.
#include "screens/profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cars/plates.h"
#include "catalog/dbparts.h"
#include "db/dbclubs.h"
#include "db/dblists.h"
#include "db/dbparts.h"
#include "db/dbpersona.h"
#include "frontend/cache_fixture.h"
#include "frontend/fei.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "frontend/vgridview.h"
#include "frontend/vpartview.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/gedittext.h"
#include "gui/glistbox.h"
#include "gui/gtogglebutton.h"
#include "screens/lobby.h"
#include "shell/gmesetup.h"

namespace {

using fakedb::NewBlock;

bool Shown(const GUI* w) { return w && !(w->mStyle & GS_HIDE); }
bool Enabled(const GUI* w) { return w && !(w->mStyle & GS_DISABLE); }
std::string S(const GString& s) { return s.GetText() ? s.GetText() : ""; }
std::string T(const char* key) { return S(FeTextById(GFindTextId(key))); }

struct tPost {
  std::string what;
  uint32_t arg;
  DbStatusWord* word;
};
std::vector<tPost> gPosts;
uint32_t gSentHideBits = 0;
uint16_t gSentPlate = 0;
std::string gSentPlateText;
std::vector<int32_t> gSentModel;
intptr_t gLookAnswer = DB_SUCCESS;

int Post(const char* what, uint32_t arg, DbStatusWord* w) {
  gPosts.push_back({what, arg, w});
  DbSetStatus(w, DB_TASK_EXECUTING);
  return DB_SUCCESS;
}
// A post's word belongs to the tracker, which frees it once it delivers the answer: an answered
// post forgets its word, so that the tear-down fails only the requests still open.
void Answer(DbStatusWord* word, intptr_t value) {
  for (tPost& p : gPosts)
    if (p.word == word) p.word = nullptr;
  fakedb::Answer(word, value);
}
const tPost* Last(const std::string& what) {
  for (auto it = gPosts.rbegin(); it != gPosts.rend(); ++it)
    if (it->what == what) return &*it;
  return nullptr;
}
int Count(const std::string& what) {
  int n = 0;
  for (const auto& p : gPosts) n += p.what == what;
  return n;
}

const tProfileDb kFakeProfileDb = {
    [](uint32_t p, DbStatusWord* w) { return Post("history", p, w); },
    fakedb::Free,
    [](DbStatusWord* w, uint32_t p, const DbPersonaOptions* o) {
      gSentHideBits = DbEncodePersonaOptions(*o);
      gPosts.push_back({"hide", p, nullptr});  // answered at once
      DbSetStatus(w, DB_SUCCESS);
      return 1;
    },
    [](uint32_t c, DbStatusWord* w) {
      // The club's record at once: its id and name.
      gPosts.push_back({"club", c, nullptr});  // answered at once
      const intptr_t block = NewBlock({}, sizeof(DbClubInfo));
      reinterpret_cast<DbClubInfo*>(block)->clubId = c;
      std::snprintf(reinterpret_cast<DbClubInfo*>(block)->name, sizeof(DbClubInfo::name), "Night Owls");
      DbSetStatus(w, block);
    },
    fakedb::Free,
    [](uint32_t p, DbStatusWord* w) { return Post("cars", p, w); },
    fakedb::Free,
    [](uint32_t p, uint8_t, uint16_t plate, const char*, uint32_t, const char* text, DbStatusWord* w) {
      gSentPlate = plate;
      gSentPlateText = text;
      gPosts.push_back({"look", p, nullptr});  // answered at once
      DbSetStatus(w, gLookAnswer);
      return 1;
    },
    [](uint32_t p, const int32_t model[5], DbStatusWord* w) {
      gSentModel.assign(model, model + 5);
      gPosts.push_back({"settings", p, nullptr});  // answered at once
      DbSetStatus(w, DB_SUCCESS);
      return 1;
    }};

const tVdbDb kFakeVdb = {[](uint32_t v, DbStatusWord* w, int) { return Post("localcar", v, w); },
                         [](uint32_t k, DbStatusWord* w, int) { return Post("car", k, w); },
                         fakedb::Free,
                         [](uint32_t p, DbStatusWord* w) { return Post("persona", p, w); },
                         fakedb::Free,
                         [](uint32_t p, DbStatusWord* w) { return Post("options", p, w); },
                         fakedb::Free};

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A persona record: races at 75, wins at 79, completed at 83, winnings 87, hide word 113.
struct tPersona {
  uint32_t id = 6002;
  int32_t races = 0, wins = 0, completed = 0;
  uint32_t hide = 0, club = 0;
};
intptr_t PersonaBlock(const tPersona& p) {
  std::vector<uint8_t> bytes = fakedb::PackPersona(p.id, 5000, 1234567, 3, 2, p.club);
  EXPECT_EQ(bytes.size(), 196u);
  bytes.resize(196);
  Put32(bytes, 75, static_cast<uint32_t>(p.races));
  Put32(bytes, 79, static_cast<uint32_t>(p.wins));
  Put32(bytes, 83, static_cast<uint32_t>(p.completed));
  Put32(bytes, 113, p.hide);
  return NewBlock(bytes, sizeof(DbPersonaResult));
}

// A race-history reply: one 32-byte entry per {type, races, first places, cash}.
struct tHistory {
  int32_t type, races, firsts, cash;
};
intptr_t HistoryBlock(const std::vector<tHistory>& entries) {
  std::vector<uint8_t> rows(entries.size() * 32);
  for (size_t i = 0; i < entries.size(); ++i) {
    Put32(rows, i * 32, static_cast<uint32_t>(entries[i].type));
    Put32(rows, i * 32 + 8, static_cast<uint32_t>(entries[i].races));
    Put32(rows, i * 32 + 12, static_cast<uint32_t>(entries[i].firsts));
    Put32(rows, i * 32 + 28, static_cast<uint32_t>(entries[i].cash));
  }
  const intptr_t block = NewBlock({}, sizeof(DbListResult) + rows.size());
  auto* list = reinterpret_cast<DbListResult*>(block);
  list->count = static_cast<uint32_t>(entries.size());
  list->entries = reinterpret_cast<uint8_t*>(block) + sizeof(DbListResult);
  if (!rows.empty()) std::memcpy(list->entries, rows.data(), rows.size());
  return block;
}

class Profile : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    FeInstallTextProvider();  // the toolkit's start took it away
    gPosts.clear();
    gSentHideBits = 0;
    gSentModel.clear();
    gSentPlate = 0;
    gSentPlateText.clear();
    gLookAnswer = DB_SUCCESS;
    Profile_SetDb(&kFakeProfileDb);
    Vdb_SetDb(&kFakeVdb);
    Profile_Install();
    savedUnits_ = gGameOptions.hud.units;
    SetPersona(5001);
  }
  void TearDown() override {
    if (widget_) GDestroyWidget(widget_);
    for (auto& p : gPosts)
      if (p.word && p.word->load() == DB_TASK_EXECUTING) DbSetStatus(p.word, DB_FAILURE);
    for (int i = 0; i < 10 && FeTrackerQueued() > 0; ++i) Deliver();
    gGameOptions.hud.units = savedUnits_;
    GmeSetup_SetActiveCar(tCarRef{});
    VPartView_SetHooks(nullptr);
    Vdb_SetDb(nullptr);
    Profile_SetDb(nullptr);
    Caches::TearDown();
  }
  // The tracker looks at its queue's head once a poll: a pending one goes to the tail.
  static void Deliver() {
    for (int i = 0; i < 4; ++i) {
      FeTrackerPoll(8);
      GProcessEvents();
    }
  }
  // The profile widget from the page's description, showing the persona.
  VProfPersona* Open(uint32_t persona) {
    ViewProfile_SetPersona(persona);
    GUI* w = GCreateWidget(GString("Screens\\Profile.gui"), GString("Profile"), GString("VProfPersona"), page_);
    EXPECT_NE(w, nullptr);
    widget_ = w;
    // The page's wait box runs frames until the persona arrives; here the test answers instead.
    if (w) w->AddHandler(GEVENT_INITIALUPDATE, nullptr);
    w->BroadcastBegin();
    return static_cast<VProfPersona*>(w);
  }
  void AnswerPersona(const tPersona& p) {
    const tPost* post = Last("persona");
    ASSERT_NE(post, nullptr);
    Answer(post->word, PersonaBlock(p));
    Deliver();
  }
  GUI* In(const char* section, const char* name) const {
    GUI* s = widget_->FindChild(section);
    return s ? s->FindChild(name) : nullptr;
  }
  VGridView* Grid() const { return static_cast<VGridView*>(In("SUMMARY", "<GridView>")); }
  std::vector<std::string> Column(GListBox* list, int column) const {
    std::vector<std::string> out;
    for (int32_t r = 0; r < list->GetRowCount(); ++r) {
      const GListItem* item = list->GetItem(r, column);
      out.push_back(item ? S(item->mText) : "");
    }
    return out;
  }
  std::vector<std::string> GridLabels() const {
    std::vector<std::string> out;
    for (int32_t r = 0; r < Grid()->GetRowCount(); ++r) out.push_back(S(Grid()->GetCellWidget(r, 1)->GetText()));
    return out;
  }
  std::string GridValue(const char* label) const {
    for (int32_t r = 0; r < Grid()->GetRowCount(); ++r)
      if (S(Grid()->GetCellWidget(r, 1)->GetText()) == T(label)) return S(Grid()->GetCellWidget(r, 2)->GetText());
    return "(none)";
  }

  GUI* widget_ = nullptr;
  GameSetup_units savedUnits_{};
};

// Each bit of the hide word lands in its byte; byte 12 is always set; packing gives the word back.
TEST_F(Profile, TheHideBytesFollowTheBitsOfTheHideWord) {
  const int byteOfBit[11] = {kHideBank, kHideCars, kHidePoints, kHidePtsToNext, kHideTimeTrials, kHideRaces,
                             kHideWinning, kHideWinnings, kHideClub, kHideGarage, kHideRacing};
  for (int bit = 0; bit < 11; ++bit) {
    PersonaRecord record{};
    const uint32_t word = 1u << bit;
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + 113, &word, 4);
    const ProfileHideSettings hide = Profile_UnpackHide(record);
    for (int b = 0; b < 16; ++b)
      EXPECT_EQ(hide.flag[b], b == byteOfBit[bit] || b == kHideAlways ? 1 : 0) << "bit " << bit << " byte " << b;
    EXPECT_EQ(DbEncodePersonaOptions(Profile_PackHide(hide)), word) << bit;
  }
}

TEST_F(Profile, TheWinningPercentageIsComputedWithoutOverflow) {
  struct Case {
    int32_t races, wins, percent;
  } const cases[] = {{0, 0, 0}, {0, 5, 0}, {4, 3, 75}, {3, 1, 33}, {40000000, 30000000, 75}, {2000000000, 2000000000, 100}};
  for (const Case& c : cases) EXPECT_EQ(Profile_WinningPercent(c.races, c.wins), c.percent) << c.races << " " << c.wins;
}

// The own profile: every row with its check box, the edit button, both tabs; a check hides the row
// and leaving the page stores the hide word.
TEST_F(Profile, TheOwnProfileShowsEveryRowWithItsCheckBoxAndStoresTheHideWord) {
  VProfPersona* w = Open(5001);
  ASSERT_EQ(Count("persona"), 1);
  EXPECT_EQ(Last("persona")->arg, 5001u);
  EXPECT_TRUE(ViewProfile_IsOwnProfile());
  tPersona p;
  p.id = 5001;
  p.hide = 1u << 0;  // the bank balance is hidden from others, not from its owner
  AnswerPersona(p);
  ASSERT_NE(w->Record(), nullptr);
  EXPECT_EQ(S(In("SUMMARY", "<playername>")->GetText()), "NightRider");
  EXPECT_EQ(S(In("SUMMARY", "<si_LevelData>")->GetText()), "3");
  ASSERT_EQ(Grid()->GetRowCount(), 9);
  EXPECT_EQ(GridLabels().front(), T("kTxtBankBalance"));
  EXPECT_EQ(GridValue("kTxtBankBalance"), "$5,000");
  EXPECT_EQ(GridValue("kTxtWinning"), "0%") << "no races: 0 %";
  EXPECT_EQ(GridValue("kTxtPoints2"), "1,234,567");
  EXPECT_EQ(S(Grid()->GetCellWidget(8, 2)->GetText()), "<" + T("kTxtNone") + ">") << "no club";
  auto* bankBox = static_cast<GButton*>(Grid()->GetCellWidget(0, 0));
  EXPECT_TRUE(Shown(bankBox));
  EXPECT_EQ(bankBox->DispatchEvent(BEVENT_GETCHECK, 0, 0), 1);
  EXPECT_TRUE(Shown(In("SUMMARY", "<EDIT>")));
  EXPECT_TRUE(Enabled(widget_->FindChild("<tab_CARS>")));
  EXPECT_TRUE(Shown(In("CARS", "<cb_Hide>")));
  EXPECT_EQ(Count("history"), 1) << "the racing record is asked for";

  // Hide the points and the cars; the exit sends the word with both bits.
  static_cast<GButton*>(Grid()->GetCellWidget(2, 0))->SetCheck(1);
  static_cast<GButton*>(In("CARS", "<cb_Hide>"))->SetCheck(1);
  bankBox->SetCheck(0);
  EXPECT_EQ(ViewProfile_HideSettings().flag[kHidePoints], 1);
  ViewProfile_Exit(widget_, GEVENT_EXIT, 0, 0);
  ASSERT_EQ(Count("hide"), 1);
  EXPECT_EQ(gSentHideBits, (1u << 2) | (1u << 1));
}

// Another player's profile: no check boxes, no edit button, no row it hides, no cars tab when its
// cars are hidden; a club it belongs to is named.
TEST_F(Profile, AnotherPlayersProfileShowsOnlyWhatItDoesNotHide) {
  VProfPersona* w = Open(6002);
  EXPECT_FALSE(ViewProfile_IsOwnProfile());
  tPersona p;
  p.races = 4;
  p.wins = 3;
  p.club = 77;
  p.hide = (1u << 0) | (1u << 1);  // bank balance and cars
  // The club's name is asked for and answered at once.
  AnswerPersona(p);
  ASSERT_NE(w->Record(), nullptr);
  EXPECT_EQ(Grid()->GetRowCount(), 8);
  const std::vector<std::string> labels = GridLabels();
  EXPECT_EQ(std::count(labels.begin(), labels.end(), T("kTxtBankBalance")), 0);
  for (int32_t r = 0; r < Grid()->GetRowCount(); ++r) EXPECT_FALSE(Shown(Grid()->GetCellWidget(r, 0))) << r;
  EXPECT_EQ(GridValue("kTxtWinning"), "75%");
  EXPECT_FALSE(Shown(In("SUMMARY", "<EDIT>")));
  EXPECT_FALSE(Enabled(widget_->FindChild("<tab_CARS>")));
  EXPECT_TRUE(Enabled(widget_->FindChild("<tab_RACE>")));
  EXPECT_FALSE(Shown(In("CARS", "<cb_Hide>")));
  EXPECT_FALSE(Shown(In("SUMMARY", "labl_hide")));
  EXPECT_EQ(Count("club"), 1);
  EXPECT_EQ(Last("club")->arg, 77u);
  GUI* clubCell = Grid()->GetCellWidget(Grid()->GetRowCount() - 1, 2);
  EXPECT_TRUE(clubCell->IsA("VHyperText"));
  EXPECT_EQ(S(clubCell->GetText()), "Night Owls");
  EXPECT_EQ(clubCell->mUserData, 77);
  ViewProfile_Exit(widget_, GEVENT_EXIT, 0, 0);
  EXPECT_EQ(Count("hide"), 0) << "another player's settings are not ours to store";
}

// The race history lists each race type's rows; a type without an entry lists zeros; one
// heading leads the run of groups.
TEST_F(Profile, TheRaceHistoryListsEveryRaceTypeWithZerosForTheMissingOnes) {
  Open(5001);
  tPersona p;
  p.id = 5001;
  AnswerPersona(p);
  const tPost* post = Last("history");
  ASSERT_NE(post, nullptr);
  // Street races in two entries (the stand-in sends one per race): they are added up.
  Answer(post->word, HistoryBlock({{16, 7, 5, 40000}, {19, 3, 0, 900}, {16, 5, 0, 5000}}));
  Deliver();
  auto* list = static_cast<GListBox*>(In("RACING", "<ListBox>"));
  // 1 heading + 5 groups with their type rows + 6 + 4 + 6 + 3 + 3 statistics.
  ASSERT_EQ(list->GetRowCount(), 1 + 5 + 22);
  EXPECT_EQ(Column(list, 3)[0], T("kTxtSimRacing"));
  EXPECT_EQ(Column(list, 0)[1], Lobby_RaceTypeName(16));
  const std::vector<std::string> labels = Column(list, 1), values = Column(list, 2);
  EXPECT_EQ(labels[2], "Top Dog Awards:");
  EXPECT_EQ(labels[3], "1st Place Finishes:");
  EXPECT_EQ(values[3], "5");
  EXPECT_EQ(values[4], "12");
  EXPECT_EQ(values[5], "$45,000");
  // Race type 17 has no entry: its four rows read 0.
  EXPECT_EQ(Column(list, 0)[8], Lobby_RaceTypeName(17));
  for (int r = 9; r < 13; ++r) EXPECT_TRUE(values[r] == "0" || values[r] == "$0") << r << " " << values[r];
  const std::vector<std::string> headings = Column(list, 3);
  EXPECT_EQ(std::count(headings.begin(), headings.end(), T("kTxtSimRacing")), 1);
}

// The racing section's replay button: on the own profile it opens the view-replay dialog (the
// player's saved races and the last one); another player's profile has none.
TEST_F(Profile, TheOwnRacingSectionOpensTheReplayDialogAndAnothersHidesIt) {
  Open(5001);
  tPersona p;
  p.id = 5001;
  AnswerPersona(p);
  GUI* replay = In("RACING", "<LOADREPLAY>");
  ASSERT_NE(replay, nullptr);
  EXPECT_TRUE(Shown(replay));
  EXPECT_TRUE(Enabled(replay));
  std::vector<std::string> dialogs;
  boxtest::gAnswer = [&](GUI* box, int32_t) -> int32_t {
    dialogs.push_back(box->GetClassName());
    if (GUI* list = box->FindChild("<LIST>"); list && list->IsA("GListBox")) {
      const GListItem* first = static_cast<GListBox*>(list)->GetItem(0, 0);
      dialogs.push_back(first ? S(first->mText) : "");
    }
    return 3;  // the player closes it
  };
  replay->DispatchEvent(BEVENT_PRESSED, 0, 0);
  ASSERT_EQ(dialogs, (std::vector<std::string>{"VViewReplayDlg", "<Last Replay>"}));

  GDestroyWidget(widget_);
  widget_ = nullptr;
  Open(6002);
  AnswerPersona(tPersona{});
  replay = In("RACING", "<LOADREPLAY>");
  ASSERT_NE(replay, nullptr);
  EXPECT_FALSE(Shown(replay));
  EXPECT_FALSE(Enabled(replay));
}

// Asking for another persona while one loads switches after the load has finished.
TEST_F(Profile, APersonaSwitchDuringALoadWaitsForIt) {
  VProfPersona* w = Open(6002);
  ASSERT_EQ(Count("persona"), 1);
  ViewProfile_SetPersona(6003);
  w->OnTick(1);
  EXPECT_EQ(Count("persona"), 1) << "the first persona is still loading";
  EXPECT_EQ(ViewProfile_GetPersona(), 6002u);
  tPersona p;
  AnswerPersona(p);
  // The history request the first persona made loads too; answer it before switching.
  if (const tPost* h = Last("history")) {
    Answer(h->word, DB_NO_DATA);
    Deliver();
  }
  w->OnTick(1);
  EXPECT_EQ(Count("persona"), 2);
  EXPECT_EQ(Last("persona")->arg, 6003u);
  EXPECT_EQ(ViewProfile_GetPersona(), 6003u);
}

// ---- the car list ----

intptr_t CarListBlock(const std::vector<std::pair<std::string, uint32_t>>& cars) {
  const intptr_t block = NewBlock({}, sizeof(DbPartListResult) + cars.size() * sizeof(PartRecord));
  auto* list = reinterpret_cast<DbPartListResult*>(block);
  auto* records = reinterpret_cast<PartRecord*>(block + sizeof(DbPartListResult));
  for (size_t i = 0; i < cars.size(); ++i) {
    std::snprintf(records[i].mDisplayName, sizeof records[i].mDisplayName, "%s", cars[i].first.c_str());
    records[i].mPartId = cars[i].second;
  }
  list->count = static_cast<uint32_t>(cars.size());
  list->records = records;
  return block;
}

intptr_t CarBlock(bool complete, bool withEngine) {
  const size_t parts = 2;
  const intptr_t block = NewBlock({}, sizeof(DbCarListResult) + sizeof(CarRecord) + parts * sizeof(PartRecord));
  auto* list = reinterpret_cast<DbCarListResult*>(block);
  auto* car = reinterpret_cast<CarRecord*>(block + sizeof(DbCarListResult));
  auto* records = reinterpret_cast<PartRecord*>(block + sizeof(DbCarListResult) + sizeof(CarRecord));
  std::snprintf(car->name, sizeof car->name, "Stinger GT");
  records[0].mAptId = 101;
  records[0].mBrandedPartId = 1;
  records[0].mPartId = 31;
  if (withEngine) {
    records[1].mAptId = 36001;
    records[1].mBrandedPartId = 2;
    records[1].mPartId = 32;
    std::snprintf(records[1].mDisplayName, sizeof records[1].mDisplayName, "Twin Cam");
  } else {
    records[1].mAptId = 160001;  // the engine block's slot, empty
  }
  car->partCount = static_cast<uint32_t>(parts);
  car->parts = records;
  auto* specs = const_cast<uint8_t*>(Vdb_CarSpecs(car));
  const uint32_t filled = complete ? 1 : 0;
  std::memcpy(specs, &filled, 4);
  const std::pair<size_t, float> figures[] = {{916, 100.0f}, {868, 6.25f}, {876, 50.0f}, {940, 300.0f}, {972, 1200.0f}};
  for (const auto& [at, v] : figures) std::memcpy(specs + at, &v, 4);
  list->count = 1;
  list->car = car;
  return block;
}

class CarList : public Profile {
 protected:
  VProfCarList* OpenCars(uint32_t persona) {
    Open(persona);
    tPersona p;
    p.id = persona;
    AnswerPersona(p);
    auto* cars = static_cast<VProfCarList*>(widget_->FindChild("CARS"));
    cars->OnTick(1);
    return cars;
  }
  GComboBox* Box() const { return static_cast<GComboBox*>(In("CARS", "<vehlist>")); }
  GListBox* Specs() const { return static_cast<GListBox*>(In("CARS", "<lb_VehInfo>")); }
  std::string Heading() const { return S(In("CARS", "<LABEL_VEHSPECS>")->GetText()); }
};

// Two cars: the first is chosen and loaded, its figures listed in imperial units; choosing the
// second empties the list until its car arrives.
TEST_F(CarList, TheFirstCarIsLoadedAndItsFiguresListed) {
  gGameOptions.hud.units = static_cast<GameSetup_units>(0);
  VProfCarList* cars = OpenCars(6002);
  ASSERT_EQ(Count("cars"), 1);
  EXPECT_EQ(Last("cars")->arg, 6002u);
  EXPECT_TRUE(cars->IsLoading());
  Answer(Last("cars")->word, CarListBlock({{"Stinger GT", 31}, {"Box Wagon", 44}}));
  Deliver();
  ASSERT_EQ(Box()->GetListBox()->GetRowCount(), 2);
  EXPECT_EQ(ViewProfile_SelectedCar().instanceId, 31u);
  ASSERT_EQ(Count("car"), 1);
  EXPECT_EQ(Last("car")->arg, 31u);
  Answer(Last("car")->word, CarBlock(true, true));
  Deliver();
  EXPECT_EQ(Count("car"), 1) << "the list's own selection asks no second time";
  EXPECT_EQ(Heading(), "VEHICLE SPECIFICATIONS:");
  const std::vector<std::string> values = Column(Specs(), 1);
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ(values[0], "134 " + T("kTxtHP"));
  EXPECT_EQ(values[1], " 6.2 s");
  EXPECT_EQ(values[2], "112 " + T("kTxtHudMPH"));
  EXPECT_EQ(values[3], "221 " + T("kTxtLBFT"));
  EXPECT_EQ(values[4], "2645 lbs");
  EXPECT_EQ(values[5], "Twin Cam");

  // The second car: the list empties until it arrives.
  Box()->SetCurSel(1);
  Box()->DispatchEvent(CBEVENT_SELCHANGED, 0, 0);
  EXPECT_EQ(Specs()->GetRowCount(), 0);
  EXPECT_EQ(Heading(), "");
  EXPECT_EQ(ViewProfile_SelectedCar().instanceId, 44u);
  ASSERT_EQ(Count("car"), 2);
  EXPECT_EQ(Last("car")->arg, 44u);
}

// A car without its engine lists its missing parts; metric units read kW.
TEST_F(CarList, ACarMissingItsEngineListsItsMissingParts) {
  gGameOptions.hud.units = static_cast<GameSetup_units>(1);
  OpenCars(6002);
  Answer(Last("cars")->word, CarListBlock({{"Stinger GT", 31}}));
  Deliver();
  Answer(Last("car")->word, CarBlock(false, false));
  Deliver();
  EXPECT_EQ(Heading(), "MISSING PARTS:");
  // The workshop's rows of broken parts, in the third column.
  ASSERT_EQ(Specs()->GetRowCount(), 1);
  ASSERT_NE(Specs()->GetItem(0, 2), nullptr);
  EXPECT_EQ(Specs()->GetItem(0, 2)->mData, 1) << "the empty engine block's slot";
  EXPECT_EQ(Column(Specs(), 1)[0], "");
}

// A persona without cars is no error.
TEST_F(CarList, APersonaWithoutCarsShowsAnEmptyListAndNoError) {
  OpenCars(6002);
  boxtest::gSeen.clear();
  Answer(Last("cars")->word, DB_NO_DATA);
  Deliver();
  EXPECT_TRUE(boxtest::gSeen.empty());
  EXPECT_EQ(Box()->GetListBox()->GetRowCount(), 0);
  EXPECT_EQ(Count("car"), 0);
}

// ---- the persona editor ----

TEST_F(Profile, ThePlateFilterLetsThroughLettersDigitsBlanksAndDashes) {
  std::string kept;
  for (int c = 0; c < 256; ++c)
    if (!Options_Player_PlateFilter(nullptr, EEVENT_FILTERCHAR, c, 0)) kept += static_cast<char>(c);
  EXPECT_EQ(kept, " -0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

// The editor's plate widgets from the dialog's description: typed text through the filter at
// most 7 characters, and a region change that resets the design.
TEST_F(Profile, TheEditorsPlateTakesFilteredTextAndARegionResetsTheDesign) {
  ViewProfile_EditState() = tProfileEdit{};
  ViewProfile_EditState().region = 0;
  ViewProfile_EditState().design = 2;
  GUI* dialog = GCreateWidget(GString("system\\GDialogs.gui"), GString("EditPersona"), GString("VEditPersonaDlg"), page_);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsA("VEditPersonaDlg"));
  dialog->BroadcastBegin();
  auto* text = static_cast<GEditText*>(dialog->FindChild("<PLATETEXT>"));
  ASSERT_NE(text, nullptr);
  text->SetFocus();
  for (char c : std::string("AB#12")) text->OnChar(c, 0);
  GProcessEvents();
  EXPECT_EQ(S(text->GetText()), "AB12");
  EXPECT_STREQ(ViewProfile_EditState().plate, "AB12");
  for (char c : std::string("CDEFG")) text->OnChar(c, 0);
  GProcessEvents();
  EXPECT_EQ(S(text->GetText()), "AB12CDE");
  EXPECT_STREQ(ViewProfile_EditState().plate, "AB12CDE");

  auto* region = static_cast<GComboBox*>(dialog->FindChild("<REGION>"));
  auto* locale = static_cast<GComboBox*>(dialog->FindChild("<LOCALE>"));
  ASSERT_EQ(region->GetListBox()->GetRowCount(), Plates_CountRegions());
  EXPECT_EQ(locale->GetListBox()->GetRowCount(), Plates_CountDesigns(0));
  region->SetCurSel(1);
  region->DispatchEvent(CBEVENT_SELCHANGED, 0, 0);
  GProcessEvents();
  EXPECT_EQ(ViewProfile_EditState().region, 1);
  EXPECT_EQ(ViewProfile_EditState().design, 0);
  EXPECT_EQ(locale->GetListBox()->GetRowCount(), Plates_CountDesigns(1));
  EXPECT_EQ(locale->mCurSel, 0);
  GDestroyWidget(dialog);
}

// The exit handler: nothing changed sends nothing and closes; a refused plate keeps the editor
// open; new colours go to the server and into the shown record.
TEST_F(Profile, TheEditorsExitSendsOnlyWhatChangedAndStaysOpenOnARefusedPlate) {
  VProfPersona* w = Open(5001);
  tPersona p;
  p.id = 5001;
  AnswerPersona(p);
  HoldPersona(3);
  const PersonaRecord* rec = gFeCaches.persona->Get(kFeWaitNone, false);
  ASSERT_NE(rec, nullptr);
  tPlayerSlot slot = GmeSetup_LocalPlayer();
  std::memcpy(slot.plate, rec->plateText, 7);
  GmeSetup_SetLocalPlayer(slot);
  const uint16_t stored = static_cast<uint16_t>(rec->plateCode[0] | (rec->plateCode[1] << 8));
  auto& edit = ViewProfile_EditState();
  edit = tProfileEdit{};
  std::memcpy(edit.plate, rec->plateText, 7);
  edit.region = stored >> 8;
  edit.design = stored & 0xFF;
  edit.shirt = static_cast<uint32_t>(rec->driverModel[3]);
  edit.pants = static_cast<uint32_t>(rec->driverModel[4]);

  EXPECT_EQ(ViewProfile_EditExit(nullptr, GEVENT_EXIT, 3, 0), 0) << "a cancelled editor does nothing";
  EXPECT_EQ(ViewProfile_EditExit(nullptr, GEVENT_EXIT, 2, 0), 0);
  EXPECT_EQ(Count("look") + Count("settings"), 0) << "no change, no request";

  std::strcpy(edit.plate, "RUDE");
  gLookAnswer = 18;
  boxtest::gSeen.clear();
  EXPECT_EQ(ViewProfile_EditExit(nullptr, GEVENT_EXIT, 2, 0), 1) << "a refused plate keeps the editor open";
  EXPECT_EQ(Count("look"), 1);
  EXPECT_EQ(gSentPlateText, "RUDE");
  ASSERT_FALSE(boxtest::gSeen.empty());
  EXPECT_EQ(boxtest::gSeen.back().text, T("kTxtDB_FILTHY_PLATE_TEXT"));

  // The refusal refreshed the persona: the cache asks again.
  HoldPersona(3);
  rec = gFeCaches.persona->Get(kFeWaitNone, false);
  ASSERT_NE(rec, nullptr);
  std::memcpy(edit.plate, rec->plateText, 7);
  edit.shirt += 1;
  EXPECT_EQ(ViewProfile_EditExit(nullptr, GEVENT_EXIT, 2, 0), 0);
  ASSERT_EQ(Count("settings"), 1);
  EXPECT_EQ(gSentModel[3], static_cast<int32_t>(edit.shirt));
  EXPECT_EQ(w->Record()->driverModel[3], static_cast<int32_t>(edit.shirt)) << "the profile shows the new shirt";
  EXPECT_EQ(Profile_PackPlate(4, 7), 0x0407);
}

}  // namespace
