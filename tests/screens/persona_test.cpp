// The persona dialogs scripted through the login's services: the modes of the selection, the
// shard's and the account's persona limits, the name and plate filters and the name check, the
// deletion's day count, the look kept across model changes, and going back from the starter car.
#include <gtest/gtest.h>

#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/gedittext.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "catalog/dbusedlot.h"
#include "frontend/fetracker.h"
#include "frontend/vdbbase.h"
#include "screens/carlots.h"
#include "screens/login_fixture.h"

using namespace logintest;

namespace {

constexpr const char kDialogs[] = "system\\GDialogs.gui";

void Parse(const std::string& text) { ShardList_Parse(text.data(), text.size()); }

// The starter lot's list: one car, and the cash a new persona starts with.
void StarterLot(uint32_t, DbStatusWord* w) {
  // One zero-filled buffer holds the lot and, right behind it at sizeof(DbUsedLot), its single
  // car, so the one block handed over in the status carries both.
  std::vector<uint8_t> bytes(sizeof(DbUsedLot) + sizeof(DbUsedCar));
  const intptr_t block = fakedb::NewBlock(bytes);
  auto* lot = reinterpret_cast<DbUsedLot*>(block);
  auto* car = reinterpret_cast<DbUsedCar*>(block + sizeof(DbUsedLot));
  // The bytes are raw storage, so the part is constructed in place before its fields are written;
  // constructed later, it could overwrite them.
  new (&car->part) PartRecord;
  car->part.mBrandedPartId = 1001;
  car->part.mRetailPrice = 18500;
  std::snprintf(car->part.mDisplayName, sizeof car->part.mDisplayName, "Stinger GT");
  lot->count = 1;
  lot->cars = car;
  lot->lotValue = 5000;
  DbSetStatus(w, block);
}
// Calls back once, before returning, for type 7 and not at all for another type, so the lot is
// offered exactly one skin, "Red" with id 1.
void NoSkins(uint32_t, QuelmSkinCallback callback, void* user, int32_t type) {
  if (type == 7) callback(1, "Red", type, 0, user);
}
// The entries are positional and must keep the order of tCarLotDb's members. Only the lot list and
// the skins deliver data here.
const tCarLotDb kStarterDb = {StarterLot, fakedb::Free, nullptr, fakedb::Free, nullptr, fakedb::Free, NoSkins,
                              [] { return uint32_t{0}; }, [](int, const CarRecord*) {}, [] {}};
// The car on show is not needed here: its fetch fails quietly (a code, no block).
const tVdbDb kNoCars = {[](uint32_t, DbStatusWord* w, int) { return DbSetStatus(w, DB_NO_DATA), 0; },
                        [](uint32_t, DbStatusWord* w, int) { return DbSetStatus(w, DB_NO_DATA), 0; },
                        fakedb::Free, nullptr, fakedb::Free, nullptr, fakedb::Free};

// The starter dialog as the player meets it: its lot's list arrives, then the first car is taken.
int32_t TakeStarterCar(GUI* box) {
  GUI* lot = box->FindChild("<STARTCAR>");
  // Clock and tracker advance together by 64 until the request is cleared. The limit of 20 rounds,
  // 1280 ticks, keeps a list that never arrives from hanging the test.
  for (int i = 0; i < 20 && lot && static_cast<VStarterCarLot*>(lot)->mLotRequest; ++i) {
    boxtest::gTicks += 64;
    FeTrackerPoll(64);
  }
  GProcessEvents();
  // The selection change is sent to the lot by hand, as if its skin list had reported it. This
  // comes after the poll and the event pass, when the list has had its chance to arrive.
  if (lot) lot->OnChildNotify(lot->FindChild("<SKINS>"), CBEVENT_SELCHANGED, 0, 0);
  return kFeBoxFirst;
}

}  // namespace

class PersonaDialogs : public LoginPage {
 protected:
  // Opens the dialog only if it could be created and otherwise returns null, so callers assert on
  // the result first. The caller also destroys the dialog.
  VPersonaSelectDlg* MakeSelect() {
    auto* d = static_cast<VPersonaSelectDlg*>(GCreateWidget(kDialogs, "PersonaSelect", "VPersonaSelectDlg", page_));
    if (d) d->Open();
    return d;
  }
  // A child that is not found counts as disabled, so a false result alone does not show that the
  // button exists.
  static bool Enabled(GUI* dialog, const char* name) {
    GUI* w = dialog->FindChild(name);
    return w && w->IsEnabled();
  }
};

TEST_F(PersonaDialogs, WithoutPersonasOnlyCreateIsOfferedOnTheFirstShard) {
  Parse(ShardText({{"Harbour City", 1, 0, 42}, {"Old Town", 2, 1}}));
  VPersonaSelectDlg* d = MakeSelect();
  ASSERT_NE(d, nullptr);
  d->OnTick(1);
  EXPECT_TRUE(Enabled(d, "<CREATE>"));
  EXPECT_FALSE(Enabled(d, "<OK>"));
  EXPECT_FALSE(Enabled(d, "<DELETE>"));
  EXPECT_EQ(d->Shards()->GetCurSel(), 0);
  EXPECT_EQ(d->Personas()->GetRowCount(), 0);
  GDestroyWidget(d);
}

TEST_F(PersonaDialogs, PersonaRowsSelectTheirPersonaAndNameTheirShard) {
  Parse(ShardText({{"Harbour City", 1, 0, 42}}));
  gInet->AddPersona(5001, "Demo Driver", 1);
  gInet->AddPersona(5003, "", 7);
  gInet->SetGame(0, nullptr);
  VPersonaSelectDlg* d = MakeSelect();
  ASSERT_NE(d, nullptr);
  GListBox* rows = d->Personas();
  ASSERT_EQ(rows->GetRowCount(), 2);
  EXPECT_STREQ(rows->GetItem(0, 0)->mText.GetText(), "Demo Driver");
  EXPECT_STREQ(rows->GetItem(0, 1)->mText.GetText(), "Harbour City");
  EXPECT_STREQ(rows->GetItem(0, 2)->mText.GetText(), "42");
  EXPECT_STREQ(rows->GetItem(1, 0)->mText.GetText(), "???");
  EXPECT_STREQ(rows->GetItem(1, 1)->mText.GetText(), "<Invalid Shard>");
  // No row has been clicked: opening the dialog already took the first persona and filled in the
  // local player and the selected shard.
  EXPECT_EQ(GmeSetup_LocalPlayer().personaId, 5001u);
  EXPECT_STREQ(GmeSetup_LocalPlayer().name, "Demo Driver");
  EXPECT_EQ(Persona_SelectedShard(), 1u);
  EXPECT_TRUE(Enabled(d, "<OK>"));
  EXPECT_FALSE(Enabled(d, "<CREATE>"));
  GDestroyWidget(d);
}

TEST_F(PersonaDialogs, AShardOfOnePersonaRefusesASecond) {
  // The last number is the shard's persona limit. Both shards are full once the personas are
  // added: Harbour City holds one of 1, Wide two of 2.
  Parse(ShardText({{"Harbour City", 1, 0, 42, 1}, {"Wide", 3, 0, 1, 2}}));
  gInet->AddPersona(5001, "Demo Driver", 1);
  gInet->AddPersona(5002, "Two", 3);
  gInet->AddPersona(5004, "Three", 3);
  gInet->SetGame(0, nullptr);
  VPersonaSelectDlg* d = MakeSelect();
  ASSERT_NE(d, nullptr);
  GListBox* shards = d->Shards();
  for (int32_t row = 0; row < shards->GetRowCount(); ++row) {
    shards->SelectItem(row, 1);
    d->Create();
  }
  // The messages follow the row order, so Wide is listed before Harbour City although it was
  // parsed second. A limit of 1 has its own wording.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Sorry, you may only create 2 personas per server.",
                                                "Sorry, you may only create one persona per server."}));
  EXPECT_TRUE(gInet->created.empty());
  GDestroyWidget(d);
}

TEST(PersonaRules, LimitsFiltersAndDays) {
  // Only 0 is replaced by the default of 20; the other values, the negative one included, come
  // back unchanged.
  EXPECT_EQ(Persona_AccountLimit(0), 20);
  EXPECT_EQ(Persona_AccountLimit(-1), -1);
  EXPECT_EQ(Persona_AccountLimit(3), 3);
  // Whole days of 86400 seconds, rounded down: 100000 seconds make 1 day, and 86399, one second
  // short of a day, make 0.
  EXPECT_EQ(Persona_DeleteDays(100000), 1);
  EXPECT_EQ(Persona_DeleteDays(86399), 0);
  EXPECT_EQ(Persona_DeleteDays(3 * 86400), 3);
  // The position is where the character would be inserted into the text. A space is refused at the
  // start, after a space ("ab " at 3) and before one ("a b" at 1), but accepted at the end of
  // "ab".
  struct Case {
    int32_t character;
    const char* text;
    int32_t position;
    int refused;
  } const names[] = {
      {'a', "", 0, 0},   {'7', "ab", 2, 0},  {' ', "", 0, 1},     {' ', "ab", 2, 0},  {' ', "ab ", 3, 1},
      {' ', "a b", 1, 1}, {'-', "ab", 2, 1}, {'_', "ab", 2, 1},   {0xE9, "ab", 2, 1},
  };
  for (const Case& c : names)
    EXPECT_EQ(Persona_NameFilter(c.character, c.text, c.position), c.refused) << char(c.character) << " in " << c.text;
  // The plate's rules are the reverse of the name's for these two: the hyphen is accepted and the
  // space is refused.
  EXPECT_EQ(Persona_PlateFilter('-'), 0);
  EXPECT_EQ(Persona_PlateFilter('Z'), 0);
  EXPECT_EQ(Persona_PlateFilter(' '), 1);
}

TEST_F(PersonaDialogs, AnAccountLimitOfZeroMeansTwenty) {
  Parse(ShardText({{"Harbour City", 1}}));
  ASSERT_EQ(Login_ConnectShard(1), 1);
  gInet->maxPersonas = 0;
  // The twenty personas sit on shard 2 while the login is connected to shard 1, so it is the
  // account's limit that refuses, not the shard's.
  for (uint32_t i = 0; i < 20; ++i) gInet->AddPersona(7000 + i, ("P" + std::to_string(i)).c_str(), 2);
  gInet->SetGame(0, nullptr);
  EXPECT_EQ(Persona_RunCreation(), kFeBoxFailed);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Sorry, an account may hold at most 20 personas."}));
}

class Creation : public PersonaDialogs {
 protected:
  void SetUp() override {
    PersonaDialogs::SetUp();
    // The new persona's record outlives the dialogs, so it is cleared here; otherwise a name or
    // colours from an earlier test would show up in the next.
    Persona_NewRecord() = tPlayerSlot{};
    Parse(ShardText({{"Harbour City", 1}}));
    // A failure here leaves SetUp before the databases are set. The test body is then skipped, but
    // TearDown still runs.
    ASSERT_EQ(Login_ConnectShard(1), 1);
    CarLot_SetDb(&kStarterDb);
    Vdb_SetDb(&kNoCars);
  }
  void TearDown() override {
    // A lot's list still queued is freed by the tracker, its dialog gone.
    for (int i = 0; i < 20 && FeTrackerQueued() > 0; ++i) {
      boxtest::gTicks += 64;
      FeTrackerPoll(64);
    }
    GProcessEvents();
    // The databases are detached only after the loop above has drained the queue and the events
    // have been processed.
    CarLot_SetDb(nullptr);
    Vdb_SetDb(nullptr);
    PersonaDialogs::TearDown();
  }
  static GComboBox* Combo(GUI* d, const char* name) { return static_cast<GComboBox*>(d->FindChild(name)); }
  // A row taken as the combo's list takes it: the combo's own change event, which the dialog
  // hears only through the combo's notification.
  static void Pick(GUI* d, const char* name, int32_t row) {
    GComboBox* box = Combo(d, name);
    box->SetCurSel(row);
    box->DispatchEvent(CBEVENT_SELCHANGED, 0, 0);
  }
};

TEST_F(Creation, ANameOfSpacesIsRefusedAndOuterSpacesAreTrimmed) {
  auto* d = static_cast<VPersonaCreateDlg*>(GCreateWidget(kDialogs, "PersonaCreate", "VPersonaCreateDlg", page_));
  ASSERT_NE(d, nullptr);
  // The first accept: spaces only; the dialog stays and says why.
  d->FindChild("<NAME>")->SetText(GString("   "));
  // OnExit returns 0 to keep the dialog open and non-zero to let it close.
  EXPECT_EQ(d->OnExit(kFeBoxFirst, d), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"You must type in a name."}));
  d->FindChild("<NAME>")->SetText(GString("  Rookie  "));
  EXPECT_NE(d->OnExit(kFeBoxFirst, d), 0);
  // The trimmed name is written back to the edit box as well as to the record.
  EXPECT_STREQ(d->FindChild("<NAME>")->GetText().GetText(), "Rookie");
  EXPECT_STREQ(Persona_NewRecord().name, "Rookie");
  // A single lookup, already trimmed: the name of spaces was turned down before the service was
  // asked.
  EXPECT_EQ(gInet->located, (std::vector<std::string>{"Rookie"}));
  // A name somebody has already is refused.
  gInet->locateResult = 0;
  // Forgets the earlier message, so that the count below covers this refusal alone.
  boxtest::gSeen.clear();
  EXPECT_EQ(d->OnExit(kFeBoxFirst, d), 0);
  ASSERT_EQ(Texts().size(), 1u);
  // A result of 0 from rfind with start 0 means the text begins with this sentence; what follows
  // it is left open.
  EXPECT_EQ(Texts()[0].rfind("That name is taken.", 0), 0u) << Texts()[0];
  GDestroyWidget(d);
}

TEST_F(Creation, PickedColoursSurviveAModelChange) {
  auto* d = static_cast<VPersonaCreateDlg*>(GCreateWidget(kDialogs, "PersonaCreate", "VPersonaCreateDlg", page_));
  ASSERT_NE(d, nullptr);
  d->Open();
  ASSERT_GT(Combo(d, "<MODEL>")->GetCount(), 29);
  Pick(d, "<MODEL>", 0);
  // Entry 1 of the driver's colours is the hair. After the pick of model 0 it holds that model's
  // default.
  const uint32_t defaultHair = Persona_NewRecord().car.driverColours[1];
  // Takes a row that is not the default's: row 1 if the default is in row 0, otherwise row 0.
  const int32_t otherHair = Combo(d, "<HAIR>")->FindItemData(defaultHair) == 0 ? 1 : 0;
  Pick(d, "<HAIR>", otherHair);
  const uint32_t picked = static_cast<uint32_t>(Combo(d, "<HAIR>")->GetItem(otherHair)->mData);
  ASSERT_NE(picked, defaultHair);
  Pick(d, "<MODEL>", 5);
  EXPECT_EQ(Persona_NewRecord().car.driverIndex, 5u);
  EXPECT_EQ(Persona_NewRecord().car.driverColours[1], picked);
  // The record and the combo are checked separately, since either could fall back to the new
  // model's default without the other.
  EXPECT_EQ(Combo(d, "<HAIR>")->mCurSel, otherHair);
  GDestroyWidget(d);
}

TEST_F(Creation, CancellingTheStarterCarGoesBackToTheNameWithItsValues) {
  std::vector<std::string> seen;
  std::string nameShownAgain;
  // Stands in for the player at each box: the return value is the button taken. The locals are
  // captured by reference, so the order of boxes and the name can be checked afterwards.
  boxtest::gAnswer = [&](GUI* box, int32_t style) -> int32_t {
    if (box->IsA("VPersonaCreateDlg")) {
      seen.push_back("create");
      // The first showing types the name; the second only reads it, which proves that the value
      // came back from the record and not from this script.
      if (seen.size() == 1) {
        box->FindChild("<NAME>")->SetText(GString("Rookie"));
        return kFeBoxFirst;
      }
      nameShownAgain = box->FindChild("<NAME>")->GetText().GetText();
      return kFeBoxSecond;  // then the player gives up
    }
    // The starter box is recognised by its name. The null check comes first because a std::string
    // must not be built from a null pointer.
    if (box->mName.GetText() && std::string(box->mName.GetText()) == "StarterCar") {
      seen.push_back("starter");
      return kFeBoxSecond;
    }
    return style == kFeBoxWait ? 0 : kFeBoxFirst;
  };
  EXPECT_EQ(Persona_RunCreation(), kFeBoxSecond);
  EXPECT_EQ(seen, (std::vector<std::string>{"create", "starter", "create"}));
  EXPECT_EQ(nameShownAgain, "Rookie");
  EXPECT_TRUE(gInet->created.empty());
}

TEST_F(Creation, TheWholeCreationAttachesWithTheStarterCarAndItsPrice) {
  fakedb::gAnswerAtOnce = DB_SUCCESS;  // the look and the settings are stored at once
  boxtest::gAnswer = [&](GUI* box, int32_t style) -> int32_t {
    if (box->IsA("VPersonaCreateDlg")) {
      box->FindChild("<NAME>")->SetText(GString("Rookie"));
      return kFeBoxFirst;
    }
    if (box->mName.GetText() && std::string(box->mName.GetText()) == "StarterCar") return TakeStarterCar(box);
    return style == kFeBoxWait ? 0 : kFeBoxFirst;  // the "complete" box
  };
  EXPECT_EQ(Persona_RunCreation(), kFeExitNext);
  EXPECT_EQ(gInet->created, (std::vector<std::string>{"Rookie"}));
  // Vehicle and price are the part id and retail price that StarterLot put into its only car.
  EXPECT_EQ(gAttachVehicle, 1001u);
  EXPECT_EQ(gAttachPrice, 18500u);
  EXPECT_EQ(GmeSetup_LocalPlayer().personaId, 6001u);
  EXPECT_EQ(Persona_SelectedShard(), 1u);
  bool toldCar = false;
  // Searches all the messages, so neither the order of the boxes nor the wording around the car's
  // name matters.
  for (const auto& t : Texts()) toldCar = toldCar || t.find("Stinger GT") != std::string::npos;
  EXPECT_TRUE(toldCar);
}

