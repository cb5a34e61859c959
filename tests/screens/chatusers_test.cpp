// The channel's player list over a room user list of the test's own and a fake of what it calls:
// where joining players land in each sort order, the cap on rows, the colours, what the player
// may do with himself, the mute state of a mixed selection, boot for the host alone, and the
// enter and leave notices of a race room.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "commlib/bytes.h"
#include "frontend/cache_fixture.h"
#include "gui/gbutton.h"
#include "gui/gmenu.h"
#include "online/lobbyuser.h"
#include "screens/chatusers.h"

namespace {

using boxtest::Str;

// These tests build a VChannelUserList on a fixture page and let kFake answer everything the list
// asks for. The fake reads its answers from the globals below and writes what the list does into
// gActs and gNotices as strings. A test sets the globals, adds users, calls Make, then acts on the
// list and compares rows, buttons and recorded strings. Users added after Make reach the rows only
// when OnTick runs.
cTQN_UserList* gUsers = nullptr;
int gInRace = 0, gInLobby = 0, gHost = 0;
std::set<std::string> gMuted;
std::vector<std::string> gNotices, gActs;

// The entries are matched to the struct's fields by position, so their order matters. The player
// himself is id 500 with the name "me". Both ways of muting put the name in gMuted, and only the
// recorded text tells "mute" from "mute run".
const tChannelUserServices kFake = {
    [] { return gUsers; },
    []() -> uint32_t { return 500; },
    []() -> const char* { return "me"; },
    [] { return gInRace; },
    [] { return gInLobby; },
    [] { return gHost; },
    [] { return 0; },
    [](const char* name) { return gMuted.count(name) ? 1 : 0; },
    [](GUI*, const char* name) { gMuted.insert(name), gActs.push_back(std::string("mute ") + name); },
    [](const char* name) { gMuted.insert(name), gActs.push_back(std::string("mute run ") + name); },
    [](const char* name) { gMuted.erase(name), gActs.push_back(std::string("unmute ") + name); },
    [](GUI*, uint32_t id) { gActs.push_back("trade " + std::to_string(id)); },
    [](GUI*, uint32_t id) { gActs.push_back("info " + std::to_string(id)); },
    [](const cTQN_User& u) { gActs.push_back("car " + std::to_string(u.id)); },
    [](uint32_t id) { gActs.push_back("boot " + std::to_string(id)); },
    [](const char* name) { gActs.push_back(std::string("buddy ") + name); },
    [](uint32_t id) { gActs.push_back("invite " + std::to_string(id)); },
    [](GUI*, const char* name) { gActs.push_back(std::string("mail ") + name); },
    [](const char* text) { gNotices.push_back(text); },
    [] {}};

// A user with a valid status record: level, and the flags byte's away bit.
cTQN_User User(uint32_t id, const char* name, uint16_t level, bool away = false) {
  // Byte 44 is 8 for a present player and 10 (8 | 2) for one who is away. The level takes two
  // bytes from offset 53, low byte first; the rest stays zero.
  uint8_t data[64] = {};
  data[44] = static_cast<uint8_t>(8 | (away ? 2 : 0));
  commlib::StoreLE16(data + 53, level);
  return cTQN_User(id, name, data, 64);
}

// The fixture owns the user list and the widget. Each test calls Make before it uses list_, since
// the helpers below don't check for null.
class ChannelUsers : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    // Set after the base set-up, because the toolkit's start takes the text provider away.
    GSetTextProvider(&gFeTextProvider);
    users_ = new cTQN_UserList;
    gUsers = users_;
    gInRace = gInLobby = gHost = 0;
    gMuted.clear();
    gNotices.clear();
    gActs.clear();
    // The sort order is a global that outlives a list, so it is reset here and again in TearDown;
    // otherwise one test's order would carry over into the next.
    gChatUsersSortMode = 0;
    ChatUsers_SetServices(&kFake);
  }
  void TearDown() override {
    // The widget goes first, while the services and the user list it works with still exist.
    if (list_) GDestroyWidget(list_);
    list_ = nullptr;
    ChatUsers_SetServices(nullptr);
    gUsers = nullptr;
    delete users_;
    page_->mConn = VICONN_LOGIN;
    gChatUsersSortMode = 0;
    Caches::TearDown();
  }
  // The list with its parts, set up on a page of the kind (0 community, 1 lobby, 2 race room).
  VChannelUserList* Make(int kind) {
    // The page's connection and the fake's flags are set before the list is built, so that its
    // set-up sees the right kind of room. Kind 2 raises both flags, kind 1 only gInLobby, and kind
    // 0 neither.
    page_->mConn = kind == 2 ? VICONN_PIT : kind == 1 ? VICONN_LOBBY : VICONN_LOGIN;
    gInRace = kind == 2;
    gInLobby = kind >= 1;
    list_ = new VChannelUserList(page_);
    list_->mListStyle |= LS_MULTISELECT;
    // The parts must exist under these names before InitParts runs, and the tests find them again
    // by the same names.
    for (const char* name : {"<MUTE>", "<PROFILE>", "<TRADE>", "<CAR>"}) {
      auto* b = new GButton(list_);
      b->SetName(GString(name));
      b->mStyle |= GS_NOTIFY;
    }
    auto* menu = new GMenu(list_);
    menu->SetName(GString("<MENU>"));
    list_->InitParts();
    return list_;
  }
  // An id already in the list is updated instead of added a second time. No row changes until the
  // next OnTick.
  void Add(const cTQN_User& u) { users_->AddOrUpdate(u); }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (int32_t r = 0; r < list_->GetRowCount(); ++r) out.push_back(Str(list_->GetItem(r, 0)->mText));
    return out;
  }
  // Gives -1 for a name without a row. Select passes the result straight on, so it should be given
  // only names that are listed.
  int32_t RowOf(const std::string& name) const {
    for (int32_t r = 0; r < list_->GetRowCount(); ++r)
      if (Str(list_->GetItem(r, 0)->mText) == name) return r;
    return -1;
  }
  // Replaces the old selection, then refreshes the buttons once, so that they reflect the whole
  // new selection.
  void Select(std::initializer_list<const char*> names) {
    list_->ClearSelection();
    for (const char* n : names) list_->SetItemSelected(RowOf(n), 1);
    list_->UpdateButtons();
  }
  bool Enabled(const char* name) const { return list_->FindChild(name)->IsEnabled() != 0; }
  cTQN_UserList* users_ = nullptr;
  VChannelUserList* list_ = nullptr;
};

TEST_F(ChannelUsers, JoiningPlayersLandWhereTheSortOrderPutsThem) {
  // Mode 1 sorts by level and is set before Make, so the first fill is already in order. Eve's 12
  // then falls between 10 and 15, which is row 1.
  gChatUsersSortMode = 1;
  Add(User(1, "ann", 10));
  Add(User(2, "dan", 15));
  Make(0);
  Add(User(3, "eve", 12));
  list_->OnTick(0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ann", "eve", "dan"}));
  EXPECT_EQ(Str(list_->GetItem(1, 1)->mText), "12");
  EXPECT_EQ(list_->GetItem(1, 1)->mData, 3) << "both items carry the id";

  // By name, case aside: bob joins before Carl.
  list_->Command(kUsersByName);
  // Changing the order rearranges the existing rows at once, without a tick: dan and eve change
  // places.
  EXPECT_EQ(Names(), (std::vector<std::string>{"ann", "dan", "eve"}));
  Add(User(4, "Carl", 3));
  list_->OnTick(0);
  Add(User(5, "bob", 30));
  list_->OnTick(0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ann", "bob", "Carl", "dan", "eve"}));
  // Unsorted: new players at the end; the rows stay as they are.
  list_->Command(kUsersUnsorted);
  Add(User(6, "aaron", 1));
  list_->OnTick(0);
  // In name order aaron would come first, so the last place shows that no sorting took part.
  EXPECT_EQ(Names().back(), "aaron");
  // An update rewrites the row in place.
  Add(User(5, "bob", 31, true));
  list_->OnTick(0);
  EXPECT_EQ(Str(list_->GetItem(RowOf("bob"), 1)->mText), "31");
  // Ids 1 to 6 give six rows; bob's second Add has not made a seventh.
  EXPECT_EQ(list_->GetRowCount(), 6);
}

TEST_F(ChannelUsers, ListHoldsAtMostTwoHundredAndOneRows) {
  // All 205 users are there before the set-up, so the first fill itself has to stop, leaving four
  // players without a row.
  for (uint32_t i = 1; i <= 205; ++i) Add(User(i, ("p" + std::to_string(i)).c_str(), 5));
  Make(0);
  EXPECT_EQ(list_->GetRowCount(), 201);
}

TEST_F(ChannelUsers, ColoursForReadyAwayAndMutedPlayers) {
  Add(User(1, "ready", 5));
  Add(User(2, "away", 5, true));
  Add(User(3, "hushed", 5));
  // The player is both away and muted here, so either colour would show if it were applied to him.
  Add(User(500, "me", 5, true));
  users_->SetReady(1, 1);
  gMuted = {"hushed", "me"};
  Make(2);
  auto colour = [&](const char* name) { return static_cast<uint32_t>(list_->GetItemColor(system_, RowOf(name), 0)); };
  EXPECT_EQ(colour("ready"), kUsersReadyColour);
  EXPECT_EQ(colour("away"), kUsersAwayColour);
  EXPECT_EQ(colour("hushed"), kUsersMutedColour);
  // The qualified call skips the override and gives the base class's colour to compare with.
  const uint32_t plain = static_cast<uint32_t>(list_->VTqnUserList::GetItemColor(system_, RowOf("me"), 0));
  EXPECT_EQ(colour("me"), plain) << "the player himself is never coloured";
}

TEST_F(ChannelUsers, OneselfHasProfileAndCarOnly) {
  Add(User(500, "me", 5));
  Add(User(7, "bob", 5));
  Add(User(0x08000007, "staff", 5));
  Make(0);
  Select({"me"});
  EXPECT_FALSE(Enabled("<MUTE>"));
  EXPECT_FALSE(Enabled("<TRADE>"));
  EXPECT_TRUE(Enabled("<PROFILE>"));
  EXPECT_TRUE(Enabled("<CAR>"));
  // The command is sent directly, past the disabled button, so the refusal has to come from the
  // command's own handling.
  list_->Command(kUsersTrade);
  EXPECT_TRUE(gActs.empty()) << "no trade with oneself";
  Select({"bob"});
  EXPECT_TRUE(Enabled("<MUTE>"));
  EXPECT_TRUE(Enabled("<TRADE>"));
  boxtest::Press(list_, "<TRADE>");
  EXPECT_EQ(gActs, (std::vector<std::string>{"trade 7"}));
  // A reserved id has no actions at all.
  Select({"staff"});
  EXPECT_FALSE(Enabled("<PROFILE>"));
  EXPECT_FALSE(Enabled("<TRADE>"));
}

TEST_F(ChannelUsers, AMixedSelectionReadsUnmuted) {
  Add(User(1, "a", 5));
  Add(User(2, "b", 5));
  Add(User(3, "c", 5));
  Add(User(500, "me", 5));
  gMuted = {"a", "b"};
  Make(0);
  auto* mute = static_cast<GButton*>(list_->FindChild("<MUTE>"));
  // One unmuted player, c, is enough to make the button offer muting, although a and b are muted.
  Select({"a", "b", "c"});
  EXPECT_EQ(Str(mute->GetText()), "Mute");
  EXPECT_EQ(mute->mChecked, 0);
  Select({"a", "b", "me"});
  EXPECT_EQ(Str(mute->GetText()), "Unmute") << "oneself does not count";
  EXPECT_EQ(mute->mChecked, 1);
  // Toggling several (the button goes on) asks once, then mutes each for this run.
  Select({"a", "b", "c"});
  // The press mutes all three, including a and b, who were muted already.
  boxtest::Press(list_, "<MUTE>");
  EXPECT_EQ(boxtest::gSeen.back().text, "Change the mute setting of 3 players?");
  EXPECT_EQ(gActs, (std::vector<std::string>{"mute run a", "mute run b", "mute run c"}));
  // One alone goes through the asking mute, or is unmuted.
  gActs.clear();
  // The fake put c into gMuted during the run above, so this press finds a muted player and lifts
  // it.
  Select({"c"});
  boxtest::Press(list_, "<MUTE>");
  EXPECT_EQ(gActs, (std::vector<std::string>{"unmute c"}));
}

TEST_F(ChannelUsers, BootIsTheHostsAlone) {
  Add(User(7, "bob", 5));
  Add(User(500, "me", 5));
  Make(2);
  EXPECT_EQ(list_->mTradeId, 0u) << "in a race room the part boots";
  Select({"bob"});
  EXPECT_FALSE(Enabled("<TRADE>"));
  gHost = 1;
  // A change of host doesn't reach the button by itself; the state is worked out again here.
  list_->UpdateButtons();
  EXPECT_TRUE(Enabled("<TRADE>"));
  EXPECT_EQ(Str(list_->FindChild("<TRADE>")->GetText()), "Boot");
  boxtest::Press(list_, "<TRADE>");
  EXPECT_EQ(boxtest::gSeen.back().text, "Boot bob from the room?");
  EXPECT_EQ(gActs, (std::vector<std::string>{"boot 7"}));
  // Not the host: even a direct command does nothing.
  gHost = 0;
  gActs.clear();
  // Called past the button, so the host check must also sit in ConfirmBoot.
  list_->ConfirmBoot(7, "bob");
  EXPECT_TRUE(gActs.empty());
}

TEST_F(ChannelUsers, RaceRoomNoticesComeAfterSetUpAndNeverForOneself) {
  Add(User(1, "ann", 5));
  Add(User(500, "me", 5));
  Make(2);
  EXPECT_TRUE(gNotices.empty()) << "the set-up announces nobody";
  Add(User(2, "bob", 5));
  list_->OnTick(0);
  // Ann and the player leave before the same tick, yet only ann's leaving is announced.
  users_->RemoveUser(1);
  users_->RemoveUser(500);
  list_->OnTick(0);
  EXPECT_EQ(gNotices, (std::vector<std::string>{"bob has entered the room.", "ann has left the room."}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"bob"}));
  // Elsewhere nobody is announced.
  GDestroyWidget(list_);
  list_ = nullptr;
  gNotices.clear();
  Make(0);
  Add(User(3, "cy", 5));
  list_->OnTick(0);
  EXPECT_TRUE(gNotices.empty());
  // Bob and cy both have rows, so the tick did process the new player and the silence is
  // deliberate.
  EXPECT_EQ(list_->GetRowCount(), 2);
}

TEST_F(ChannelUsers, TheMenuFollowsThePage) {
  Add(User(7, "bob", 5));
  Make(0);
  auto* menu = static_cast<GMenu*>(list_->FindChild("<MENU>"));
  std::vector<intptr_t> data;
  for (int32_t i = 0; i < menu->GetItemCount(); ++i) data.push_back(menu->GetItemDataAt(i));
  // The item data in menu order. The last item, at index 9 with data 0, carries the submenu of
  // sort orders.
  EXPECT_EQ(data, (std::vector<intptr_t>{2, 5, 1, 3, 12, 6, 7, 8, 12, 0}));
  EXPECT_FALSE(menu->IsVisible());
  ASSERT_NE(menu->GetSubMenuAt(9), nullptr);
  EXPECT_EQ(menu->GetSubMenuAt(9)->GetItemDataAt(0), kUsersUnsorted);
  Select({"bob"});
  list_->PrepareMenu();
  EXPECT_TRUE(GMenu::IsItemEnabled(list_->mTradeItem));
  EXPECT_FALSE(GMenu::IsItemEnabled(list_->mInviteItem)) << "no club";
  gMuted = {"bob"};
  // The menu's texts and enabled items are worked out on each PrepareMenu, so a change in gMuted
  // shows only after another call.
  list_->PrepareMenu();
  EXPECT_EQ(Str(GMenu::GetItemText(list_->mMuteItem)), "Unmute");
  list_->Command(kUsersSendMail);
  list_->Command(kUsersAddBuddy);
  EXPECT_EQ(gActs, (std::vector<std::string>{"mail bob", "buddy bob"}));
}

}  // namespace
