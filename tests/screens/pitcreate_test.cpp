// Creating race rooms, the race-room list, the race-room page's combo boxes and texts, the room
// dialogs, time trials and the test drive's set-up, on a started toolkit with the data caches
// over a fake database layer and lobby records made here; the room list is the game-room
// server's, filled by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frontend/cache_fixture.h"
#include "frontend/feformat.h"
#include "frontend/fetracker.h"
#include "frontend/quelmlists.h"
#include "frontend/vwidgets.h"
#include "gui/gcombobox.h"
#include "gui/gedittext.h"
#include "gui/glistbox.h"
#include "gui/gstatictext.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "screens/lobby.h"
#include "screens/oval_fixture.h"
#include "screens/pit.h"
#include "screens/pitcreate.h"
#include "screens/pitdialogs.h"
#include "screens/pitlist.h"
#include "screens/pitready.h"
#include "screens/pitui.h"
#include "screens/timetrial.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/textsys.h"
#include "support/paths.h"
#include <filesystem>
#include "support/tempenv.h"
#include "track/track.h"

namespace {

using boxtest::Str;

// Writes the low byte first whatever the byte order of the machine running the test: 5000 is
// 0x1388, so the bytes become 88 13 00 00. There is no bounds check; the caller must leave four
// bytes at the offset.
void Put32(uint8_t* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// The index is not checked against the vector's size, so the record must already be at its full
// length and hold both bytes at the offset.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// A lobby on the Oval of the type, rules players 2..4 (editable), laps 1..5, rounds 1..5.
std::vector<uint8_t> LobbyRecordOf(uint32_t id, uint32_t type, const char* name, uint16_t minLevel = 0) {
  // The zero fill is relied on below: the texts are copied without their terminators, and the zero
  // byte after them ends the string.
  std::vector<uint8_t> r(kLobbyRecordSize, 0);
  Put32(r.data(), 0, id);
  Put32(r.data(), 4, type);
  // A test drive lobby keeps this text empty; other types share one text.
  if (type != kRaceTestDrive) std::memcpy(r.data() + 12, "Race Rooms", 10);
  std::memcpy(r.data() + 44, name, std::strlen(name));
  Put32(r.data(), 311, 1);
  // Eighteen 16-bit values, written to bytes 345 to 380. The first two are the fewest and the most
  // players, 2 and 4, which is why the players box in the host test gets three entries.
  const uint16_t rules[] = {2, 4, 3, 1, 1, 5, 2, 1, 1, 5, 1, 1, 0, 1, 0, 1, 0, 1};
  for (size_t i = 0; i < std::size(rules); ++i) Put16(r, 345 + 2 * i, rules[i]);
  Put16(r, 513, minLevel);
  return r;
}

// The bytes behind the lobby list. The view that ListOf returns points straight into this vector,
// so a view taken before an insert or a clear must not be used afterwards.
std::vector<uint8_t> gList;
LobbyListView ListOf() { return {gList.data(), static_cast<uint32_t>(gList.size() / kLobbyRecordSize)}; }

// Expected texts are looked up by key in the loaded texts, so the checks don't depend on the
// wording.
std::string TextOf(const char* key) { return Str(FeTextById(GFindTextId(key))); }

// The handler a description binds by that name.
GEventHandler Hook(const char* name) {
  // Walks the linked list of registered hooks. Entries without a name are skipped before strcmp
  // could see a null pointer, and the first match wins.
  for (GEventHook* h = GEventHook::GetFirst(); h; h = h->GetNext())
    if (h->mHandlerName && std::strcmp(h->mHandlerName, name) == 0) return h->mHandler;
  // An unknown name gives null. A test that binds the result without checking it would then bind
  // no handler.
  return nullptr;
}

// A combo box with its list, as a description makes it.
template <class T>
T* Combo(GUI* parent) {
  // The box hangs under its parent and nobody frees it here. A test ends it with GDestroyWidget,
  // or the fixture's TearDown does, as long as the parent is the page.
  auto* box = new T(parent);
  auto* list = new GListBox(box);
  list->mName = "<LIST>";
  return box;
}

// A race room of this version as the room server lists it.
cTQN_RoomRecord Room(int32_t commId, const char* name, int users, int places, void (*change)(uint8_t*) = nullptr) {
  // The record is filled with valid values first and then passed to the optional change, so a test
  // states just the bytes in which its room differs.
  cTQN_RoomRecord r;
  r.SetName(name);
  r.commId = commId;
  r.userCount = users;
  r.gameState = 4;
  uint8_t* d = r.roomData;
  std::memcpy(d + kPdRaceName, name, std::strlen(name));
  std::memcpy(d + kPdHostName, "Host", 4);
  // The shift binds tighter than the or: the places sit in the low four bits and bit 4 is set, so
  // 4 places give 0x14. Places above 15 would run into the upper bits.
  d[kPdPlayers] = static_cast<uint8_t>(places | 1 << 4);
  // The list leaves out rooms of another version, so the client's three version words must be in
  // the description for the row to appear at all.
  for (int i = 0; i < 3; ++i) Put32(d, kPdVersion + 4 * size_t(i), gClientVersion[i]);
  // Runs last, so that it can overwrite anything set above, the version words included, as the
  // "Old Client" room does.
  if (change) change(d);
  return r;
}

class PitScreens : public Caches {
 protected:
  // The base set-up comes first, then the folder with its texts, then the text provider, and last
  // the set-up, persona, lobby and room state. The game state is global, so whatever an earlier
  // test left in it is reset here.
  void SetUp() override {
    Caches::SetUp();
    // The scratch folder is the client's data path now: the demo's texts beside the Oval.
    std::filesystem::create_directories(env_.path("Data"));
    // This overload throws when the link already exists, so the scratch folder must not hold
    // Data/Text yet.
    std::filesystem::create_directory_symlink(testsupport::BuildDir() + "/demo/Data/Text", env_.path("Data/Text"));
    // A failed assertion leaves SetUp at this point. GoogleTest then skips the test body but still
    // runs TearDown, which therefore must cope with a half-made set-up.
    ASSERT_TRUE(screentest::ListOval(env_));
    gGameOptions.language = kLangEnglish;
    TextSys_Free();
    GSetTextProvider(&gFeTextProvider);
    GmeSetup_Reset();
    SetPersona(5001);
    // Emptied before the source is installed, so a test that calls no Lobbies starts with no
    // lobbies.
    gList.clear();
    Lobby_SetListSource(ListOf);
    Online_RaceRoomServer()->roomList.Clear();
  }
  // Undoes the global hooks before the base class takes its part down. The page's children are
  // destroyed from index 0 until the count is zero, because the remaining ones move down as each
  // one goes; counting an index upward would skip widgets.
  void TearDown() override {
    // The host test passes the address of a local struct, which is gone by the time this runs, so
    // the pointer is withdrawn before the widgets are destroyed.
    PitUI_SetRoomState(nullptr);
    Pit_SetReadyHooks(savedHooks_);
    Online_RaceRoomServer()->roomList.Clear();
    while (page_->GetChildCount() > 0) GDestroyWidget(static_cast<GUI*>(page_->mChildren.GetAt(0)));
    Lobby_SetListSource(nullptr);
    Track_FreeList();
    Caches::TearDown();
  }
  // Replaces the whole list, it does not add to it. The directory is reset after the bytes are in
  // place, since the insert may have moved the vector's storage and changed the number of records.
  static void Lobbies(std::initializer_list<std::vector<uint8_t>> records) {
    gList.clear();
    for (const auto& r : records) gList.insert(gList.end(), r.begin(), r.end());
    Lobby_ResetDirectory();
  }
  // The lobby must have been listed with Lobbies before. The assertion ends just this helper on
  // failure; the calling test goes on, so a failure here can bring further ones after it.
  static void UseLobby(uint32_t id) {
    Lobby_ApplyToSetup(Lobby_Find(id));
    ASSERT_EQ(Lobby_InitRaceRules(id, 0, 0), 1);
  }
  // Assigns the column numbers by hand. The tests' Cell and GetItem calls use the same numbers: 0
  // name, 1 players, 2 host, 3 specials, 4 type, 5 restriction. Change them together.
  VPitList* List() {
    auto* list = new VPitList(page_);
    list->mRaceNameCol = 0, list->mPlayersCol = 1, list->mHostCol = 2;
    list->mSpecialsCol = 3, list->mTypeCol = 4, list->mRestrictionCol = 5;
    return list;
  }
  // A missing item reads as a marker, so that it can be told from a cell that is there with an
  // empty text.
  std::string Cell(VPitList* list, int32_t row, int32_t column) {
    const GListItem* item = list->GetItem(row, column);
    return item ? Str(item->mText) : "<none>";
  }
  testsupport::TempEnv env_;
  // Initialised when the fixture is constructed, before SetUp and the test body, so it holds the
  // hooks as they were before a test replaced any. Tests copy it and change one entry; TearDown
  // puts it back.
  PitReadyHooks savedHooks_ = Pit_ReadyHooks();
};

TEST(PitCreateNames, TheDefaultNameKeepsLettersDigitsAndSingleSpacesWithinTwenty) {
  struct Case {
    const char* typed;
    const char* offered;
  };
  // Other characters vanish without leaving a space, so "a_b-c.d" closes up to "abcd". The cut
  // comes at 20: "Twenty One Characters" has 21 and loses its last letter, while "Nineteen
  // characters x" is cut right after a space and ends up with 19.
  const Case cases[] = {
      {"Demo Driver", "Demo Driver"},
      {"  Mara   Velk!! ", "Mara Velk"},
      {"a_b-c.d", "abcd"},
      {"Twenty One Characters", "Twenty One Character"},
      {"Nineteen characters x", "Nineteen characters"},  // a space left at the cut is trimmed
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Pit_CleanRaceName(c.typed), c.offered);
  }
  // The sign is dropped and the double space becomes one, so the remembered name goes through the
  // same cleaning as a typed one.
  Pit_SetLastRaceName("Night  Run #2");
  EXPECT_EQ(Pit_DefaultRaceName(), "Night Run 2");
  // The remembered name outlives this test. It is emptied because the dialog test below expects
  // the player's own name to be offered.
  Pit_SetLastRaceName("");
}

TEST(PitCreateNames, LevelsStepByOneToTenThenByFive) {
  std::vector<int> levels;
  // Follows the step function from 1 until it passes 40. The loop ends because the steps grow; a
  // function that returned its own argument would hang the test.
  for (int level = 1; level <= 40; level = Pit_NextLevelStep(level)) levels.push_back(level);
  EXPECT_EQ(levels, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 25, 30, 35, 40}));
}

TEST(PitCreateNames, AWagerIsDigitsOnlyWithinThirtyTwoBits) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t amount;
  };
  // 4294967295 is the largest 32-bit value; one more would wrap to 0 and must be refused instead.
  // "5e3" and " 5" show that a text is refused whole, not read up to its first bad character.
  const Case cases[] = {{"0", true, 0},           {"2500", true, 2500}, {"4294967295", true, 4294967295u},
                        {"4294967296", false, 0}, {"-5", false, 0},     {"5e3", false, 0},
                        {"", false, 0},           {" 5", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t amount = 0;
    EXPECT_EQ(Pit_ParseWager(c.text, &amount), c.ok);
    // The amount is compared for accepted texts alone. What a refused text leaves in it is not
    // part of the check.
    if (c.ok) {
      EXPECT_EQ(amount, c.amount);
    }
  }
}

TEST_F(PitScreens, FeeAndPurseFollowTheKindOfRace) {
  struct Case {
    const char* what;
    tPitCreateResult answer;
    uint32_t fee;
  };
  tPitCreateResult cash{};
  cash.cash = 2500;
  // The other three answers are copies with the cash of 2500 still in them, so a fee of 0 shows
  // that the kind of race overrides the cash rather than that no cash was given.
  tPitCreateResult club = cash;
  club.clubId = 9;
  tPitCreateResult pink = cash;
  pink.pinkSlips = 1;
  tPitCreateResult sponsored = cash;
  sponsored.sponsored = 1;
  const Case cases[] = {{"cash", cash, 2500}, {"club", club, 0}, {"pink slips", pink, 0}, {"sponsored", sponsored, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pit_ApplyCreateAnswer(c.answer);
    EXPECT_EQ(GmeSetup_Get32(kRsEntryFee), c.fee);
    EXPECT_EQ(GmeSetup_Get32(kRsPurse), c.fee);
  }
}

TEST_F(PitScreens, TheDialogListsLevelsAroundThePlayerAndPowerNotBelowTheCar) {
  Lobbies({LobbyRecordOf(5, kRaceStreet, "Oval Street")});
  UseLobby(5);
  HoldPersona(7);
  // Starts from the saved hooks, so just the car data is replaced and the other entries keep
  // working.
  PitReadyHooks hooks = savedHooks_;
  hooks.carData = [](PitCarData* out) {
    out->kiloWatts = 200.0f;  // 268 hp
    return 1;
  };
  Pit_SetReadyHooks(hooks);
  GUI* made = FeCreateNamedDialog("PitCreate", "VPitCreateDlg", nullptr);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->IsA("VPitCreateDlg"));
  auto* dialog = static_cast<VPitCreateDlg*>(made);
  // The lobby has to be known before Open, since what the boxes offer depends on it: the purse box
  // checked below has its second entry because this is a street lobby.
  dialog->SetLobby(5);
  dialog->Open();
  auto values = [&](const char* name) {
    std::vector<intptr_t> out;
    // If the box is not found the loop does not run, and the comparison fails on an empty list
    // instead of crashing on a null pointer.
    auto* box = static_cast<GComboBox*>(dialog->FindChild(name));
    for (int32_t i = 0; box && i < box->GetCount(); ++i) out.push_back(box->GetItem(i)->mData);
    return out;
  };
  // The persona is at level 7, so the lowest level offered stops at 7 and the highest starts
  // there: 7 to 10 by ones, then by fives up to 55. The car's 268 hp make 300 the first power
  // limit, as 200 would shut out the player's own car. The leading 0 stands for no limit.
  EXPECT_EQ(values("<SMINLVL>"), (std::vector<intptr_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(values("<CMAXLVL>"), (std::vector<intptr_t>{0, 7, 8, 9, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55}));
  EXPECT_EQ(values("<MAXHP>"), (std::vector<intptr_t>{0, 300, 400, 500, 600, 700, 800, 900, 1000}));
  EXPECT_EQ(values("<PURSE>"), (std::vector<intptr_t>{0, 1}));  // a street lobby takes wagers
  // The player's name, cleaned, is offered.
  const tPlayerSlot player = GmeSetup_LocalPlayer();
  // The slot's name is a fixed array that may be filled to its end, so strnlen bounds the read to
  // the array's size.
  EXPECT_EQ(Str(dialog->FindChild("<NAME>")->GetText()),
            Pit_CleanRaceName(std::string(player.name, strnlen(player.name, sizeof player.name)).c_str()));
  GDestroyWidget(dialog);
}

TEST_F(PitScreens, AWagerAtTheLimitIsAcceptedAndOneAboveRefused) {
  Lobbies({LobbyRecordOf(5, kRaceStreet, "Oval Street")});
  UseLobby(5);
  HoldPersona(7, 2, 100000);
  ASSERT_TRUE(fakedb::HoldTunables());
  // The tunables' byte 82: the highest wager. The fixture's record has none: put 5000 there.
  auto* tunables = gFeCaches.tunables->Get(kFeWaitNone, false);
  ASSERT_NE(tunables, nullptr);
  // Changes the cached record in place, so it has to come after HoldTunables has put it there and
  // before the dialog checks a wager.
  Put32(reinterpret_cast<uint8_t*>(tunables) + 0, 82, 5000);
  tCarRef car{};
  car.SetIds(77, 1001);
  GmeSetup_SetActiveCar(car);
  PitReadyHooks hooks = savedHooks_;
  hooks.persona = [](PitPersonaData* out) {
    out->cash = 100000;
    return 1;
  };
  Pit_SetReadyHooks(hooks);
  GUI* made = FeCreateNamedDialog("PitCreate", "VPitCreateDlg", nullptr);
  ASSERT_NE(made, nullptr);
  auto* dialog = static_cast<VPitCreateDlg*>(made);
  dialog->SetLobby(5);
  dialog->Open();
  dialog->FindChild("<NAME>")->SetText("Night Run");
  static_cast<GButton*>(dialog->FindChild("<CASH>"))->SetCheck(1);
  struct Case {
    const char* wager;
    bool accepted;
  };
  // The persona has cash for both 5000 and 5001, so it is the limit that decides between them. The
  // third wager does not fit in 32 bits, yet the player gets the same kind of message, naming the
  // limit.
  for (const Case c : {Case{"5000", true}, Case{"5001", false}, Case{"99999999999", false}}) {
    SCOPED_TRACE(c.wager);
    // Cleared for each wager, so that the number of boxes seen belongs to this one alone.
    boxtest::gSeen.clear();
    dialog->FindChild("<WAGER>")->SetText(c.wager);
    EXPECT_EQ(dialog->Validate(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(dialog->mResult.cash, 5000u);
      EXPECT_TRUE(boxtest::gSeen.empty());
    } else {
      ASSERT_EQ(boxtest::gSeen.size(), 1u);
      EXPECT_NE(boxtest::gSeen[0].text.find("5,000"), std::string::npos) << boxtest::gSeen[0].text;
    }
  }
  // The accept that fails is swallowed: the dialog does not end.
  EXPECT_EQ(dialog->HandleEvent(GEVENT_EXIT, kFeBoxFirst, 0), 1);
  // The wager refuses a sign as it is typed.
  auto* wager = static_cast<GEditText*>(dialog->FindChild("<WAGER>"));
  // A result other than 0 refuses the character and 0 lets it through.
  EXPECT_NE(wager->DispatchEvent(EEVENT_FILTERCHAR, '-', 0), 0);
  EXPECT_EQ(wager->DispatchEvent(EEVENT_FILTERCHAR, '7', 0), 0);
  // The name refuses a second space and a leading one.
  auto* name = dialog->FindChild("<NAME>");
  name->SetText("Night ");
  // The last argument is the position of the character. At 6, right after "Night ", a space would
  // be the second in a row; at 0 it would lead the name. A letter at 6 is accepted.
  EXPECT_NE(name->DispatchEvent(EEVENT_FILTERCHAR, ' ', 6), 0);
  EXPECT_NE(name->DispatchEvent(EEVENT_FILTERCHAR, ' ', 0), 0);
  EXPECT_NE(name->DispatchEvent(EEVENT_FILTERCHAR, '!', 3), 0);
  EXPECT_EQ(name->DispatchEvent(EEVENT_FILTERCHAR, 'R', 6), 0);
  // Spaces alone clean down to an empty name. The bad wager is still in its field, so the single
  // message about the name also shows that the name is checked before the wager.
  name->SetText("   ");
  boxtest::gSeen.clear();
  EXPECT_FALSE(dialog->Validate());
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, TextOf("kTxtMustSpecName"));
  GDestroyWidget(dialog);
}

TEST_F(PitScreens, APinkSlipAnswerFromALobbyWithoutWagersIsCleared) {
  Lobbies({LobbyRecordOf(5, kRacePro, "Industrial Pro"), LobbyRecordOf(6, kRaceTimeTrial, "Trial"),
           LobbyRecordOf(8, kRaceStreet, "Street")});
  UseLobby(5);
  HoldPersona(7);
  tCarRef car{};
  car.SetIds(77, 1001);
  GmeSetup_SetActiveCar(car);
  PitReadyHooks hooks = savedHooks_;
  hooks.persona = [](PitPersonaData* out) {
    out->cash = 100000;
    return 1;
  };
  Pit_SetReadyHooks(hooks);
  // The answer a dialog of a wager lobby gives (pink slips chosen and confirmed), handed back for
  // the pro lobby.
  boxtest::gAnswer = [](GUI* box, int32_t) -> int32_t {
    // Boxes other than the create dialog, such as the question whether pink slips are meant, get
    // the same answer 2, which confirms them.
    if (!box->IsA("VPitCreateDlg")) return 2;
    auto* dialog = static_cast<VPitCreateDlg*>(box);
    // Moves the dialog to the street lobby and opens it again, so that the pink slips entry can be
    // chosen although the dialog was run for lobby 5.
    dialog->SetLobby(8);
    dialog->Open();
    dialog->FindChild("<NAME>")->SetText("Pinks");
    static_cast<GButton*>(dialog->FindChild("<CASH>"))->SetCheck(1);
    // Entry 1 of the purse box is pink slips; entry 0 is the cash wager.
    static_cast<GComboBox*>(dialog->FindChild("<PURSE>"))->SetCurSel(1);
    return 2;
  };
  tPitCreateResult answer{};
  ASSERT_EQ(Pit_RunCreateDialog(5, &answer), 1);
  // The name coming through shows that the answer was taken over, and that just its pink slips
  // were cleared.
  EXPECT_STREQ(answer.name, "Pinks");
  EXPECT_EQ(answer.pinkSlips, 0u);
  // The same answer in the street lobby keeps its pink slips.
  ASSERT_EQ(Pit_RunCreateDialog(8, &answer), 1);
  EXPECT_EQ(answer.pinkSlips, 1u);
  // A lobby without rooms never runs the dialog.
  boxtest::gSeen.clear();
  EXPECT_EQ(Pit_RunCreateDialog(6, &answer), 0);
  EXPECT_TRUE(boxtest::gSeen.empty());
}

TEST_F(PitScreens, ADuplicateRoomNameFailsBeforeTheLobbyRoomIsLeft) {
  cTQN_RoomRecord lobby;
  lobby.SetName("LOBBY");
  lobby.inRoom = 1;
  Online_RaceRoomServer()->room.SetRecord(lobby);
  const cTQN_RoomRecord taken = Room(104, "Night Run", 1, 2);
  Online_RaceRoomServer()->roomList.Add(&taken, "test");
  // Differs from the taken name in its letters' case, so the comparison has to ignore case to find
  // the duplicate.
  GmeSetup_SetText(kRsRaceName, 67, "night run");
  auto* box = new GDialog(page_);
  // Static because the handler is a lambda without captures, which can still reach a static local.
  // The initialiser runs once per process, hence the assignment that follows, which also covers
  // repeated runs.
  static int32_t ended = 0;
  ended = 0;
  box->AddHandler(GEVENT_EXIT, [](GUI*, int32_t, GEventParam a, GEventParam) -> int {
    ended = static_cast<int32_t>(a);
    return 1;
  });
  boxtest::gSeen.clear();
  Pit_CreateRoomStep(box);
  EXPECT_EQ(ended, kFeBoxFailed);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, TextOf("kTxtTQN_DUP_GAME"));
  // The lobby room is still the current one, so the name was checked before anything was left.
  EXPECT_TRUE(Online_RaceRoomServer()->room.Record().NameEquals("LOBBY"));
  EXPECT_EQ(Online_RaceRoomServer()->room.Record().inRoom, 1);
  GDestroyWidget(box);
  // The server object is shared by the tests and TearDown clears its room list but not its current
  // room, so the room is reset here.
  Online_RaceRoomServer()->room.SetRecord(cTQN_RoomRecord{});
}

TEST_F(PitScreens, RowsShowPlayersHostKindAndLimits) {
  struct Case {
    const char* what;
    void (*change)(uint8_t*);
    const char* restriction;
    std::string type;
  };
  // A missing lower limit reads as level 1, a missing upper one as a plus sign. The handicap case
  // sets a power limit as well and shows that the handicap wins. Pink slips are bit 0x80 of the
  // conditions byte.
  const Case cases[] = {
      {"levels both", [](uint8_t* d) { Put32(d, kPdMinLevel, 5), Put32(d, kPdMaxLevel, 20); }, "lvl 5-20", ""},
      {"minimum only", [](uint8_t* d) { Put32(d, kPdMinLevel, 5); }, "lvl 5+", ""},
      {"maximum only", [](uint8_t* d) { Put32(d, kPdMaxLevel, 20); }, "lvl 1-20", ""},
      {"power", [](uint8_t* d) { Put32(d, kPdPowerLimit, 300); }, "300 hp", ""},
      {"handicap first", [](uint8_t* d) { d[kPdHandicap] = 1, Put32(d, kPdPowerLimit, 300); }, "<handicap>", ""},
      {"no limits", [](uint8_t*) {}, "<none>", ""},
      {"sponsored", [](uint8_t* d) { Put32(d, kPdSponsored, 1); }, "<none>", "kTxtSponsored"},
      {"club", [](uint8_t* d) { Put32(d, kPdClubRace, 9); }, "<none>", "kTxtClubRace"},
      {"pink slips", [](uint8_t* d) { d[kPdConditions] = 0x80; }, "<none>", "kTxtPinkSlips"},
  };
  int32_t id = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Online_RaceRoomServer()->roomList.Clear();
    // The id rises with each case, from 201, so the check of the row's data can't be met by the
    // row of an earlier room.
    const cTQN_RoomRecord room = Room(++id, "Night Run", 1, 4, c.change);
    Online_RaceRoomServer()->roomList.Add(&room, "test");
    VPitList* list = List();
    list->Refresh();
    ASSERT_EQ(list->GetRowCount(), 1);
    EXPECT_EQ(Cell(list, 0, 0), "Night Run");
    EXPECT_EQ(list->GetItem(0, 0)->mData, id);
    EXPECT_EQ(Cell(list, 0, 1), "1/4");
    EXPECT_EQ(Cell(list, 0, 2), "Host");
    std::string restriction = c.restriction;
    // The markers in the table are replaced here and not there, so that the texts are looked up
    // while the loaded texts are in place.
    if (restriction == "<handicap>") restriction = TextOf("kTxtHandicap");
    if (restriction == "<none>") restriction = TextOf("kTxtNone");
    if (restriction == "300 hp") restriction = Str(FeFormatTextById(GFindTextId("kTxtNHP"), 300));
    EXPECT_EQ(Cell(list, 0, 5), restriction);
    // A room without a special kind shows its money in the type column; these rooms set none, so
    // that is the formatted amount 0.
    EXPECT_EQ(Cell(list, 0, 4), c.type.empty() ? Str(FeFormatMoney(0, 1)) : TextOf(c.type.c_str()));
    GDestroyWidget(list);
  }
}

TEST_F(PitScreens, TheListKeepsTwoHundredRowsAndSkipsOtherVersionsAndGreysFullRooms) {
  VPitList* list = List();
  for (int32_t id = 1; id <= 201; ++id) {
    char name[16];
    std::snprintf(name, sizeof name, "Room %d", id);
    const cTQN_RoomRecord room = Room(id, name, 1, 2);
    Online_RaceRoomServer()->roomList.Add(&room, "test");
  }
  list->Refresh();
  // A row is dropped when more than 200 are held at the moment of adding. The 201st room finds
  // exactly 200 rows and drops none, so the list settles at 201 rows.
  ASSERT_EQ(list->GetRowCount(), 201);
  // A new room while 201 rows are shown: the top row goes first.
  const cTQN_RoomRecord extra = Room(500, "Room 500", 1, 2);
  Online_RaceRoomServer()->roomList.Add(&extra, "test");
  list->Refresh();
  EXPECT_EQ(list->GetRowCount(), 201);
  EXPECT_EQ(Cell(list, 0, 0), "Room 2");
  EXPECT_EQ(Cell(list, 200, 0), "Room 500");
  GDestroyWidget(list);

  Online_RaceRoomServer()->roomList.Clear();
  list = List();
  const cTQN_RoomRecord other = Room(1, "Old Client", 1, 2, [](uint8_t* d) { Put32(d, kPdVersion, 9999); });
  const cTQN_RoomRecord full = Room(2, "Full Room", 2, 2);
  const cTQN_RoomRecord locked = Room(3, "Locked", 1, 4, [](uint8_t* d) { std::memcpy(d + kPdPassword, "pw", 2); });
  for (const cTQN_RoomRecord* r : {&other, &full, &locked}) Online_RaceRoomServer()->roomList.Add(r, "test");
  list->Refresh();
  // Three rooms went in and two rows come out: the one with the foreign version word is left out,
  // not greyed.
  ASSERT_EQ(list->GetRowCount(), 2);
  EXPECT_EQ(Cell(list, 0, 0), "Full Room");
  EXPECT_EQ(Str(list->GetItem(0, 0)->mTipText), TextOf("kTxtDB_RACE_FULL"));
  EXPECT_TRUE(list->IsDisabled(0));
  EXPECT_EQ(list->GetItem(1, 3)->mData, 1);  // the locked mark
  EXPECT_FALSE(list->IsDisabled(1));
  // A place frees up: the row turns back.
  Online_RaceRoomServer()->roomList.SetUserCount(2, 1);
  list->Refresh();
  EXPECT_FALSE(list->IsDisabled(0));
  EXPECT_EQ(Str(list->GetItem(0, 0)->mTipText), "");
  // A room that goes is removed on the next change.
  Online_RaceRoomServer()->roomList.RemoveRoom(3);
  list->Refresh();
  EXPECT_EQ(list->GetRowCount(), 1);
  GDestroyWidget(list);
}

// The room walk of the list's refresh done literally on row ids: a room with a row keeps it, any
// other is appended, the top row dropped first once more than 200 rows are held.
std::vector<int32_t> LiteralWalk(std::vector<int32_t> rows, const std::vector<int32_t>& rooms) {
  // Rows whose room is gone are taken out before the walk, so they free places and fewer top rows
  // need to be dropped.
  std::erase_if(rows, [&](int32_t id) { return std::find(rooms.begin(), rooms.end(), id) == rooms.end(); });
  for (int32_t id : rooms) {
    if (std::find(rows.begin(), rows.end(), id) != rows.end()) continue;
    // Tested before the append, so up to 201 rows remain. From no rows and rooms 1 to 500, rooms 1
    // to 201 fill the list and each later one pushes out the top row, leaving 300 to 500.
    if (rows.size() > 200) rows.erase(rows.begin());
    rows.push_back(id);
  }
  return rows;
}

// The ids of the rooms in the room list's order, and of the list's rows.
std::vector<int32_t> RoomOrder() {
  struct Ids : cQVisitor {
    std::vector<int32_t> ids;
    int Visit(void* item, int, int, void*) override {
      // The visitor gets an untyped pointer; the cast is right because the room list holds room
      // records.
      ids.push_back(static_cast<const cTQN_RoomRecord*>(item)->commId);
      return 1;
    }
  } ids;
  Online_RaceRoomServer()->roomList.Iterate(kQWalkForward, nullptr, &ids);
  return ids.ids;
}
std::vector<int32_t> RowIds(VPitList* list) {
  std::vector<int32_t> ids;
  // The room's id is kept in the data of column 0, which is what ties a row to its room.
  for (int32_t row = 0; row < list->GetRowCount(); ++row) ids.push_back(static_cast<int32_t>(list->GetItem(row, 0)->mData));
  return ids;
}

TEST_F(PitScreens, MoreRoomsThanRowsShowTheWalksOutcomeAndAnUnmovedRowKeepsItsSelection) {
  auto add = [](int32_t from, int32_t to) {
    for (int32_t id = from; id <= to; ++id) {
      char name[16];
      std::snprintf(name, sizeof name, "Room %d", id);
      const cTQN_RoomRecord room = Room(id, name, 1, 4);
      Online_RaceRoomServer()->roomList.Add(&room, "test");
    }
  };
  add(1, 500);
  VPitList* list = List();
  list->Refresh();
  std::vector<int32_t> expected = LiteralWalk({}, RoomOrder());
  ASSERT_EQ(RowIds(list), expected);
  // A change of a room without a row moves it to the list's end: the top row makes way for it,
  // and a selected row that stays in the list stays selected.
  list->SetItemSelected(150, 1);
  // With rows 300 to 500, row 150 is room 450 and the room just outside is 299. Its change puts
  // 299 at the end and drops 300, so room 450 moves up to row 149 and must carry its selection
  // along.
  const int32_t selected = RowIds(list)[150];
  const int32_t outside = expected.front() - 1;
  Online_RaceRoomServer()->roomList.SetUserCount(outside, 2);
  list->Refresh();
  // The expected rows are carried over from the previous outcome instead of starting empty,
  // because the result depends on which rows were there before.
  expected = LiteralWalk(expected, RoomOrder());
  ASSERT_EQ(RowIds(list), expected);
  EXPECT_EQ(Cell(list, 200, 0), "Room " + std::to_string(outside));
  EXPECT_EQ(Cell(list, 200, 1), "2/4");
  ASSERT_EQ(list->GetCurSel(), 149);
  EXPECT_EQ(RowIds(list)[149], selected);
  // A change of a room with a row, new rooms and rooms gone: the same outcome as the walk.
  struct Step {
    const char* what;
    // The steps run in order and build on each other. They capture the expected rows by reference,
    // so expected[10] is read when the step runs, not when the table is made.
    std::function<void()> change;
  } steps[] = {
      {"a listed room changes", [&] { Online_RaceRoomServer()->roomList.SetUserCount(expected[10], 3); }},
      {"ten new rooms", [&] { add(501, 510); }},
      {"rooms gone", [] { for (int32_t id = 300; id <= 320; ++id) Online_RaceRoomServer()->roomList.RemoveRoom(id); }},
      {"all but five gone", [] { for (int32_t id = 1; id <= 505; ++id) Online_RaceRoomServer()->roomList.RemoveRoom(id); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    list->Refresh();
    expected = LiteralWalk(expected, RoomOrder());
    EXPECT_EQ(RowIds(list), expected);
  }
  // Rooms 506 to 510 are left. The last step also removes ids 300 to 320 a second time, which has
  // to be harmless.
  EXPECT_EQ(list->GetRowCount(), 5);
  EXPECT_EQ(Cell(list, 4, 0), "Room 510");
  GDestroyWidget(list);
}

TEST_F(PitScreens, TheHostRuleAndDragEntries) {
  Lobbies({LobbyRecordOf(5, kRaceStreet, "Oval Street"), LobbyRecordOf(7, kRaceDrag, "Oval Drag")});
  UseLobby(5);
  static int host = 1, ready = 0;
  // The room state functions read these statics, so a test changes the answers by plain
  // assignment. They are set again here because a static keeps its value when the test is repeated
  // in one process.
  host = 1, ready = 0;
  const PitUiRoomState state{[] { return host; }, [] { return ready; }, [] { return 2; }};
  PitUI_SetRoomState(&state);
  auto* players = Combo<GComboBox>(page_);
  ASSERT_NE(Hook("PitUI_Players"), nullptr);
  players->AddHandler(GEVENT_BEGIN, Hook("PitUI_Players"));
  // The boxes are empty until this event, on which the handler fills them from the rules of the
  // lobby in the set-up. The lobby must therefore be chosen first.
  players->DispatchEvent(GEVENT_BEGIN, 0, 0);
  LobbyRaceRules rules{};
  ASSERT_EQ(Lobby_GetRaceRules(GmeSetup_Get32(kRsLobbyId), 0, 0, &rules), 1);
  ASSERT_EQ(players->GetCount(), 3);  // 2..4
  EXPECT_EQ(Str(players->GetItem(0)->mText), Str(FeTextById(2064)));
  EXPECT_TRUE(players->IsEnabled());
  // A ready user disables even the host's box.
  ready = 1;
  players->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_FALSE(players->IsEnabled());
  // A guest's box follows the set-up.
  host = 0, ready = 0;
  GmeSetup_Set32(kRsRoomPlayers, 4);
  players->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_FALSE(players->IsEnabled());
  // The entries start at the rule's minimum of 2, so 4 players is entry 4 - 2 = 2.
  EXPECT_EQ(players->mCurSel, 2);
  // The host's choice is stored, clamped into the rules.
  players->SetCurSel(0);
  players->DispatchEvent(CBEVENT_SELCHANGED, 0, 0);
  EXPECT_EQ(GmeSetup_Get32(kRsRoomPlayers), 2u);
  GDestroyWidget(players);

  // A drag race: the two head-to-head entries, one lap, odd rounds.
  UseLobby(7);
  host = 1;
  players = Combo<GComboBox>(page_);
  players->AddHandler(GEVENT_BEGIN, Hook("PitUI_Players"));
  players->DispatchEvent(GEVENT_BEGIN, 0, 0);
  ASSERT_EQ(players->GetCount(), 2);
  EXPECT_EQ(Str(players->GetItem(0)->mText), Str(FeTextById(2063)));
  EXPECT_EQ(Str(players->GetItem(1)->mText), TextOf("kTextTwo"));
  EXPECT_EQ(GmeSetup_Get32(kRsRoomPlayers), 2u);
  // The laps and rounds handler works on a VCombo; the plain box below gets no entries from it.
  auto* rounds = Combo<VCombo>(page_);
  rounds->AddHandler(GEVENT_BEGIN, Hook("PitUI_LapsRounds"));
  rounds->DispatchEvent(GEVENT_BEGIN, 0, 0);
  std::vector<intptr_t> odd;
  for (int32_t i = 0; i < rounds->GetCount(); ++i) odd.push_back(rounds->GetItem(i)->mData);
  // The lobby allows rounds 1 to 5 and the even ones are left out. Its rules also allow 5 laps,
  // but the drag race sets them to 1.
  EXPECT_EQ(odd, (std::vector<intptr_t>{1, 3, 5}));
  EXPECT_EQ(GmeSetup_Get32(kRsLaps), 1u);
  // Bound to a plain combo box the laps, backward and damage handlers leave it untouched.
  auto* plain = Combo<GComboBox>(page_);
  for (const char* name : {"PitUI_LapsRounds", "PitUI_Backward", "PitUI_Damage"}) plain->AddHandler(GEVENT_BEGIN, Hook(name));
  plain->DispatchEvent(GEVENT_BEGIN, 0, 0);
  EXPECT_EQ(plain->GetCount(), 0);
  // A handler on a widget of another class does nothing.
  auto* text = new GText(page_);
  text->AddHandler(GEVENT_BEGIN, Hook("PitUI_Players"));
  text->DispatchEvent(GEVENT_BEGIN, 0, 0);
  EXPECT_EQ(Str(text->GetText()), "");
  for (GUI* w : {static_cast<GUI*>(players), static_cast<GUI*>(rounds), static_cast<GUI*>(plain), static_cast<GUI*>(text)})
    GDestroyWidget(w);
}

TEST_F(PitScreens, HandicapTimesAndTheZeroTime) {
  int seconds = 0, hundredths = 0;
  // 12.345 times 64 is 790.08; cut to 790 and divided back it is 12.34375, whose fraction gives 34
  // hundredths.
  Handicap_Split(12.345f, &seconds, &hundredths);  // 12.34375 after the 1/64 cut
  EXPECT_EQ(seconds, 12);
  EXPECT_EQ(hundredths, 34);
  GUI* made = FeCreateNamedDialog("Handicap", "VHandicapDialog", nullptr);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->IsA("VHandicapDialog"));
  auto* dialog = static_cast<VHandicapDialog*>(made);
  dialog->FindChild("<EDIT_SEC>")->SetText("00");
  dialog->FindChild("<EDIT_HUN>")->SetText("00");
  boxtest::gSeen.clear();
  EXPECT_EQ(dialog->HandleEvent(GEVENT_EXIT, kFeBoxFirst, 0), 1);  // the end is refused
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, "You must enter a valid time");
  dialog->FindChild("<EDIT_SEC>")->SetText("12");
  dialog->FindChild("<EDIT_HUN>")->SetText("34");
  EXPECT_EQ(dialog->EndCheck(), 1);
  // The two fields are joined as 12 + 34 / 100.
  EXPECT_FLOAT_EQ(dialog->mTime, 12.34f);
  GDestroyWidget(dialog);
}

TEST_F(PitScreens, TheRoomWatcherTellsOnceAndTheComparisonScores) {
  auto* watch = new VPit(page_);
  EXPECT_EQ(watch->Watch(2, 4, true), 0);
  EXPECT_EQ(watch->Watch(3, 2, true), 1);  // places lowered below the players
  EXPECT_EQ(watch->Watch(3, 2, true), 0);  // said once
  GDestroyWidget(watch);

  VPitCompareView::Entry entries[4] = {};
  entries[0].status[kPsSpeed] = 100, entries[0].status[kPsHandling] = 2, entries[0].status[kPsAcceleration] = 4;
  entries[1].status[kPsSpeed] = 50, entries[1].status[kPsHandling] = 4, entries[1].status[kPsAcceleration] = 0;
  // entries[2] has no car values: it scores 0 and still gets its bar.
  const int32_t maxima[4] = {101, 101, 101, 101};
  int32_t bars[4];
  // The bars are relative to the best entry, not to the maxima: the top speed of 100 fills the bar
  // and 50 gives half of it.
  VPitCompareView::Scores(entries, 3, 1, maxima, bars);
  EXPECT_EQ(bars[0], 100);
  EXPECT_EQ(bars[1], 50);
  EXPECT_EQ(bars[2], 0);
  VPitCompareView::Scores(entries, 3, 0, maxima, bars);
  // The first is best at all three; the second has half the speed, the same acceleration (from its
  // handling: its acceleration value is 0) and half the handling: 2/3 of the bar.
  EXPECT_EQ(bars[0], 100);
  // The three shares are 50, 100 and 50, whose mean of 66.7 is rounded to 67, not cut to 66.
  EXPECT_EQ(bars[1], 67);
  EXPECT_EQ(bars[2], 0);
  // A kind outside the known ones writes 0, replacing the 100 left by the previous call.
  VPitCompareView::Scores(entries, 3, 7, maxima, bars);
  EXPECT_EQ(bars[0], 0);
}

TEST_F(PitScreens, TestDriveListsUsableLobbiesByNameAndSetsUpASinglePlayerDrive) {
  Lobbies({LobbyRecordOf(10, kRaceTestDrive, "Oval Test Drive"), LobbyRecordOf(11, kRaceTestDrive, "Industrial Test Drive"),
           LobbyRecordOf(12, kRaceTestDrive, "Champions' Test Drive", 20), LobbyRecordOf(5, kRaceStreet, "Street")});
  auto* list = new GListBox(page_);
  // At level 7 the lobby that asks for level 20 is left out, and so is the street lobby. The
  // remaining two come out by name, the reverse of the order they were listed in.
  TestDrive_FillList(list, 7);
  ASSERT_EQ(list->GetRowCount(), 2);
  EXPECT_EQ(Str(list->GetItem(0, 0)->mText), "Industrial Test Drive");
  EXPECT_EQ(list->GetItem(0, 0)->mData, 11);
  EXPECT_EQ(Str(list->GetItem(1, 0)->mText), "Oval Test Drive");
  EXPECT_EQ(list->GetCurSel(), 0);
  GDestroyWidget(list);

  // Fills the set-up with the leftovers of a street race first, so the zeros below prove that they
  // were cleared and were not there from the start.
  UseLobby(5);
  GmeSetup_Set32(kRsEntryFee, 500);
  GmeSetup_Set32(kRsRaceId, 7000);
  GmeSetup_SetText(kRsRaceName, 67, "Old");
  GmeSetup_Set32(kRsDriversAsked, 4);
  TestDrive_PrepareSetup(10);
  EXPECT_EQ(GmeSetup_Get32(kRsLobbyId), 10u);
  EXPECT_EQ(GmeSetup_Get32(kRsRaceType), 14u);
  for (int at : {kRsEntryFee, kRsPurse, kRsRaceId, kRsRoomSetting240, kRsDriversAsked, kRsDrivers, kRsOnline,
                 kRsTraffic, kRsSponsoredCars, kRsPinkSlips, kRsClubRace, kRsMaxHorsepower, kRsMinLevel, kRsMaxLevel,
                 kRsDamage})
    EXPECT_EQ(GmeSetup_Get32(at), 0u) << at;
  for (int at : {kRsMaxCars, kRsRoomPlayers, kRsMinHumans, kRsRounds}) EXPECT_EQ(GmeSetup_Get32(at), 1u) << at;
  // One byte more than the 67 asked for, and zeroed, so the text is terminated.
  char name[68] = {};
  GmeSetup_GetText(kRsRaceName, 67, name);
  EXPECT_STREQ(name, "");
}

TEST_F(PitScreens, ATimeTrialOutsideTheLobbyRoomDoesNothing) {
  Lobbies({LobbyRecordOf(6, kRaceTimeTrial, "Trial")});
  UseLobby(6);
  static int requests = 0;
  requests = 0;
  // A copy of the current functions with one replaced, which counts the requests instead of making
  // them.
  tFeWaitDb db = FeWaitDb();
  db.requestRace = [](uint32_t, uint8_t, uint8_t, uint32_t, uint32_t, DbStatusWord*) -> int {
    ++requests;
    return 0;
  };
  FeSetWaitDb(&db);
  boxtest::gSeen.clear();
  // Tried both by the direct call and through the button's handler. Neither may ask for a race,
  // show a box or end the page.
  EXPECT_EQ(TimeTrial_Start(6, 0), 0);
  auto* button = new GButton(page_);
  button->AddHandler(BEVENT_PRESSED, Hook("TimeTrial_Race"));
  button->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(boxtest::gSeen.empty());
  EXPECT_EQ(FeIsPageEnding(), 0);
  GDestroyWidget(button);
  // Withdraws the local struct before it goes out of scope.
  FeSetWaitDb(nullptr);
}

TEST(TopTenAddress, OnlyOneIntegerConversionTakesTheLobbyId) {
  struct Case {
    const char* address;
    const char* expected;  // null: nothing is shown
  };
  // One argument is passed, an integer. A text conversion, a second conversion or %n does not
  // match it, so such an address yields no result at all rather than a partly filled one.
  const Case cases[] = {
      {"http://127.0.0.1:43330/top10.html?lobby=%u", "http://127.0.0.1:43330/top10.html?lobby=4"},
      {"http://127.0.0.1:43330/top10.html?lobby=%d", "http://127.0.0.1:43330/top10.html?lobby=4"},
      {"http://x/top10.html?lobby=%s", nullptr},
      {"http://x/top10.html?lobby=%u&n=%u", nullptr},
      {"http://x/%n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const FeFormatArg args[] = {FeFormatArg::Of(uint32_t{4})};
    const std::optional<std::string> url = Quelm_FormatAddress(c.address, args, 1);
    if (c.expected) {
      // Asserted before the value is read, since reading an empty optional is undefined.
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(*url, c.expected);
    } else {
      EXPECT_FALSE(url.has_value());
    }
  }
}

}  // namespace

namespace {

// The description a host would publish for a created cash room, decoded by Python's struct module
// (tools/pitdesc): name, fee, purse, limits and places as the creation set them.
TEST_F(PitScreens, PythonsStructReadsTheCreatedRoomsDescription) {
  Lobbies({LobbyRecordOf(5, kRaceStreet, "Oval Street")});
  UseLobby(5);
  tPitCreateResult answer{};
  std::strcpy(answer.name, "Night Run");
  answer.cash = 2500;
  answer.minLevel = 5;
  answer.maxLevel = 20;
  answer.maxHp = 400;
  // The answer goes into the set-up and the description is built from there, so both the answer
  // and the number of players must be stored before Pit_BuildDescription runs.
  Pit_ApplyCreateAnswer(answer);
  GmeSetup_Set32(kRsRoomPlayers, 4);
  uint8_t d[kPitDescriptionSize];
  Pit_BuildDescription(d);
  const std::string file = env_.path("description.bin");
  FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(d, 1, sizeof d, out), sizeof d);
  // Closing writes out the buffered bytes; the Python process started below has to find the whole
  // file.
  std::fclose(out);
  std::string decoded;
  // The single quotes keep paths with spaces in one piece for the shell.
  const std::string command = "python3 '" + testsupport::SourceDir() + "/tools/pitdesc/pitdesc.py' '" + file + "'";
  // If the command can't be started or prints nothing, the decoded text stays empty and the field
  // checks below fail, so a missing interpreter does not pass unnoticed.
  if (FILE* py = ::popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, py)) decoded += line;
    ::pclose(py);
  }
  // The line end is part of each searched text, so "fee=2500" is not satisfied by 25000.
  for (const char* field : {"name=Night Run\n", "fee=2500\n", "purse=2500\n", "min_level=5\n", "max_level=20\n",
                            "power_limit=400\n", "places=4\n", "pink_slips=0\n", "sponsored=0\n"})
    EXPECT_NE(decoded.find(field), std::string::npos) << field << decoded;
}

}  // namespace
