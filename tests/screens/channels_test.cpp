// The chat channel box over a lobby object of the test's own that never connects: the test sets the
// chat connection's flags as the lobby's threads would and records what the box asks of it. The
// channel's next free room, the club row, refusals and moves, the lost-connection notice, the
// server notices of verbose refreshes, the retry and blink on a hand-driven clock, the population
// lines and the lobby log's lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frontend/box_fixture.h"
#include "frontend/fetext.h"
#include "gui/gclass.h"
#include "gui/glistbox.h"
#include "netplay/lobby.h"
#include "netplay/tqnlog.h"
#include "online/chat.h"
#include "online/chatfilter.h"
#include "online/gameserver.h"
#include "screens/channels.h"
#include "screens/chat.h"
#include "screens/chatlist.h"
#include "shell/gmesetup.h"

namespace {

cTQN_PrimaryLobbyServer* gLobby = nullptr;
std::vector<std::string> gAsked;
int gConnectResult = 0;
uint32_t gClub = 0;
int gRoomPage = 0;

const tChannelServices kFake = {
    [] { return gLobby; },
    [](const char* name) {
      gAsked.push_back(std::string("connect ") + name);
      std::snprintf(gLobby->chatServer.roomServerName, sizeof gLobby->chatServer.roomServerName, "%s", name);
      if (gConnectResult >= 0) gLobby->chatServer.connecting = 1;
      return gConnectResult;
    },
    [] {
      gAsked.push_back("disconnect");
      gLobby->chatServer.connected = 0;
      gLobby->chatServer.room.EditRecord([](cTQN_RoomRecord& r) { r.inRoom = 0; });
    },
    [](const char* room) {
      gAsked.push_back(std::string("select ") + room);
      cTQN_RoomRecord r;
      r.SetName(room);
      gLobby->chatServer.room.SetRecord(r);
    },
    [] {
      gAsked.push_back("join");
      gLobby->chatServer.room.connecting = 1;
    },
    [] {
      gAsked.push_back("leave room");
      gLobby->chatServer.room.EditRecord([](cTQN_RoomRecord& r) { r.inRoom = 0; });
    },
    [] {},
    [] { return gClub; },
    [] { return gRoomPage; },
};

class Channels : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    GSetTextProvider(&gFeTextProvider);  // the toolkit's start-up left it without one
    lobby_ = std::make_unique<cTQN_PrimaryLobbyServer>();
    gLobby = lobby_.get();
    gLobby->connected = 1;
    for (int i = 1; i <= 20; ++i) SetCount(i, 10);
    gAsked.clear();
    gConnectResult = 0;
    gClub = 0;
    gRoomPage = 0;
    ChatChannel_SetServices(&kFake);
    ChatChannel_ResetState();
    Chat_Init();
    savedOption_ = gPlayerOptions.chatChannel;
    logPath_ = testing::TempDir() + "channels_lobby.log";
    log_ = std::make_unique<cLogStream>(logPath_.c_str(), 1);
    savedLog_ = gLobbyLog;
    savedOpen_ = gLobbyLogOpen;
    gLobbyLog = log_.get();
    gLobbyLogOpen = 1;
  }
  void TearDown() override {
    if (box_) GDestroyWidget(box_);
    gLobbyLog = savedLog_;
    gLobbyLogOpen = savedOpen_;
    log_.reset();
    std::remove(logPath_.c_str());
    Chat_Shutdown();
    ChatChannel_SetServices(nullptr);
    ChatChannel_ResetState();
    gPlayerOptions.chatChannel = savedOption_;
    gLobby = nullptr;
    lobby_.reset();
    Boxes::TearDown();
  }

  // The channel server's player count, as the lobby's server list reports it.
  void SetCount(int channel, int users) {
    char name[16];
    std::snprintf(name, sizeof name, "QLC%02d", channel);
    cTQN_RoomRecord r;
    r.SetName(name);
    r.commId = 1000 + channel;
    r.userCount = users;
    const int32_t key = r.commId;
    gLobby->roomList.Remove(&key);
    gLobby->roomList.Add(&r, "server");
  }

  VChannelList* Open(int32_t stored) {
    gPlayerOptions.chatChannel = stored;
    box_ = GCreateWidget("Screens\\Home.gui", "Channel", "VChannelList", page_);
    EXPECT_TRUE(box_ && box_->IsA("VChannelList"));
    box_->BroadcastBegin();
    return static_cast<VChannelList*>(box_);
  }
  // The chat connection is on the server, in the named room.
  void Joined(const char* server, const char* room) {
    cTQN_Server& chat = gLobby->chatServer;
    std::snprintf(chat.roomServerName, sizeof chat.roomServerName, "%s", server);
    chat.connected = 1;
    chat.connecting = 0;
    chat.room.connecting = 0;
    cTQN_RoomRecord r;
    r.SetName(room);
    r.inRoom = 1;
    chat.room.SetRecord(r);
  }
  static std::vector<std::string> Notices() {
    std::vector<std::string> out;
    int kind = 0;
    char sender[32], text[256];
    while (Chat_TakeLine(kChatMain, &kind, sender, sizeof sender, text, sizeof text, nullptr)) out.push_back(text);
    return out;
  }
  std::vector<std::string> LogLines() {
    log_->flush();
    std::ifstream in(logPath_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Changing", 0) == 0 || line.rfind("Connecting to chat", 0) == 0) out.push_back(line);
    return out;
  }
  std::string Shown() const { return boxtest::Str(box_->GetText()); }
  static std::string Text(const char* key) { return boxtest::Str(FeTextById(GFindTextId(key))); }

  std::unique_ptr<cTQN_PrimaryLobbyServer> lobby_;
  GUI* box_ = nullptr;
  int32_t savedOption_ = 0;
  std::string logPath_;
  std::unique_ptr<cLogStream> log_;
  cLogStream* savedLog_ = nullptr;
  int32_t savedOpen_ = 0;
};

TEST_F(Channels, NextFreeWalksOnFromTheStartAndNeverChoosesIt) {
  for (int i = 6; i <= 20; ++i) SetCount(i, 90);
  EXPECT_EQ(ChatChannel_NextFree(5), 1);
  struct Case {
    int start;
    std::vector<int> free;  // every other public channel is full
    int expected;
  } const cases[] = {
      {0, {1}, 0},          // 0 counts as 1, which as the start is never chosen
      {0, {1, 7}, 7},
      {20, {3, 19}, 3},     // wraps from 20 to 1
      {4, {4}, 0},          // only the start has room
      {4, {}, 0},
      {-1, {9}, 9},         // no channel yet: the walk starts at 1
  };
  for (const Case& c : cases) {
    for (int i = 1; i <= 20; ++i) SetCount(i, 95);
    for (int i : c.free) SetCount(i, 89);
    EXPECT_EQ(ChatChannel_NextFree(c.start), c.expected) << "from " << c.start;
  }
}

TEST_F(Channels, ClubRowNeedsAClubAndAStoredClubChoiceBecomesNone) {
  VChannelList* box = Open(0);
  ASSERT_EQ(box->GetCount(), kChannelCount);
  EXPECT_EQ(boxtest::Str(box->GetItem(0)->mText), Text("kTxtChannelClub"));
  EXPECT_EQ(boxtest::Str(box->GetItem(20)->mText), Text("kTxtChannel19"));
  EXPECT_TRUE((box->GetItem(0)->mFlags & LIF_DISABLED));
  EXPECT_EQ(gPlayerOptions.chatChannel, kChannelNone);
  EXPECT_EQ(Shown(), Text("kTxtChooseChannel"));
  EXPECT_EQ(box->GetServerName(0), "");
  EXPECT_EQ(box->GetServerName(7), "QLC07");
  EXPECT_EQ(box->GetRoomName(7), "LOBBY");
  EXPECT_TRUE(gAsked.empty());

  // With a club the row opens and names the club's room on "QLCLUB".
  gClub = 4242;
  box->OnShowList(1);
  EXPECT_FALSE((box->GetItem(0)->mFlags & LIF_DISABLED));
  box->Refresh(0);
  EXPECT_EQ(box->GetServerName(0), "QLCLUB");
  EXPECT_EQ(box->GetRoomName(0), "4242");
}

TEST_F(Channels, JoinsTheStoredChannelAndLogsEachStep) {
  VChannelList* box = Open(3);
  EXPECT_EQ(gAsked, std::vector<std::string>{"connect QLC03"});
  EXPECT_EQ(box->mCurSel, 3);
  // Connected to the server: the room is picked and joined.
  gLobby->chatServer.connecting = 0;
  gLobby->chatServer.connected = 1;
  box->OnTick(1);
  EXPECT_EQ(gAsked, (std::vector<std::string>{"connect QLC03", "select LOBBY", "join"}));
  EXPECT_EQ(gLobby->chatServer.room.CommId(), 4);  // the channel + 1
  Joined("QLC03", "LOBBY");
  box->OnTick(1);
  EXPECT_EQ(gAsked.size(), 3u) << "a joined channel asks nothing more";

  // The player picks channel 12: the old server is left for the new one.
  box->GetListBox()->ClearSelection();
  box->SetCurSel(12);
  box->OnSelChange();
  EXPECT_EQ(gPlayerOptions.chatChannel, 12);
  EXPECT_EQ(gAsked.back(), "connect QLC12");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Connecting to chat room: LOBBY",
                                                  "Changing chat servers: QLC03 => QLC12"}));
  EXPECT_TRUE(Notices().empty());
}

TEST_F(Channels, LostConnectionIsNoticedOnlyWhenThePlayerChooses) {
  VChannelList* box = Open(3);
  Joined("QLC03", "LOBBY");
  box->OnTick(1);  // joined
  // The server drops the player: the periodic refresh reconnects without a word.
  gLobby->chatServer.connected = 0;
  gAsked.clear();
  box->OnTick(1);
  EXPECT_EQ(gAsked, std::vector<std::string>{"connect QLC03"});
  EXPECT_TRUE(Notices().empty());

  // Joined again and dropped again, and now the player picks a channel before the box noticed.
  Joined("QLC03", "LOBBY");
  box->OnTick(1);
  gLobby->chatServer.connected = 0;
  box->GetListBox()->ClearSelection();
  box->SetCurSel(5);
  box->OnSelChange();
  EXPECT_EQ(Notices(), std::vector<std::string>{"Chat Connection Lost: reconnecting..."});
}

TEST_F(Channels, RefusalsAfterTheRetryTime) {
  VChannelList* box = Open(3);
  Joined("QLC03", "LOBBY");
  box->OnTick(1);
  // The player's own choice of a server that then fails: refused back to choosing.
  box->GetListBox()->ClearSelection();
  box->SetCurSel(8);
  box->OnSelChange();  // joined on QLC03, so this is an explicit switch
  ASSERT_EQ(gAsked.back(), "connect QLC08");
  gLobby->chatServer.connecting = 0;
  gLobby->chatServer.lastError = -3;
  boxtest::gTicks = 1000;
  box->OnTick(1);  // the retry time starts at 0: handled at once
  EXPECT_EQ(Notices(), std::vector<std::string>{"The selected channel is unavailable. Please choose another."});
  EXPECT_EQ(gPlayerOptions.chatChannel, kChannelRefused);
  box->OnTick(1);
  EXPECT_EQ(gPlayerOptions.chatChannel, kChannelNone) << "the next refresh shows it as no choice";
  EXPECT_EQ(Shown(), Text("kTxtChooseChannel"));

  // A rejoin that fails moves on to the next channel with room, but only 5 seconds after the
  // last failure was handled.
  SetCount(9, 90);
  box->GetListBox()->ClearSelection();
  box->SetCurSel(8);
  box->OnSelChange();
  gLobby->chatServer.connecting = 0;
  gLobby->chatServer.lastError = -3;
  boxtest::gTicks = 1000 + 5 * 128 - 1;
  box->OnTick(1);
  EXPECT_EQ(gPlayerOptions.chatChannel, 8) << "still within the 5 seconds";
  boxtest::gTicks = 1000 + 5 * 128;
  box->OnTick(1);
  EXPECT_EQ(gPlayerOptions.chatChannel, 10);
  EXPECT_EQ(box->mCurSel, 10);
  EXPECT_TRUE(Notices().empty());

  // A room that refuses the player counts as a failure too.
  Joined("QLC10", "LOBBY");
  gLobby->chatServer.room.EditRecord([](cTQN_RoomRecord& r) { r.inRoom = 0; });
  gLobby->chatServer.room.lastError = -7;
  box->OnTick(1);
  EXPECT_EQ(gPlayerOptions.chatChannel, 11);
}

TEST_F(Channels, FullChannelMovesOnBeforeConnecting) {
  SetCount(4, 90);
  SetCount(5, 120);
  VChannelList* box = Open(4);
  EXPECT_EQ(gPlayerOptions.chatChannel, 6);
  EXPECT_EQ(box->mCurSel, 6);
  box->OnTick(1);
  EXPECT_EQ(gAsked, std::vector<std::string>{"connect QLC06"});
}

TEST_F(Channels, ServerNoticesOnlyOnVerboseRefreshes) {
  struct Case {
    int result;
    const char* notice;
  } const cases[] = {{-20, "Chat server is currently unavailable."}, {-3, "Chat server not responding."}};
  for (const Case& c : cases) {
    gConnectResult = c.result;
    VChannelList* box = Open(2);
    EXPECT_EQ(Notices(), std::vector<std::string>{c.notice});
    box->OnTick(1);
    box->OnTick(1);
    EXPECT_EQ(gAsked.size(), 3u) << "the periodic refreshes ask again";
    EXPECT_TRUE(Notices().empty());
    GDestroyWidget(box_);
    box_ = nullptr;
    gAsked.clear();
  }
}

TEST_F(Channels, BlinksWhileConnectingAndCountsThePlayersOnceASecond) {
  gClub = 77;
  VChannelList* box = Open(2);
  ASSERT_EQ(gLobby->chatServer.connecting.load(), 1);
  const std::string name = Text("kTxtChannel01"), connecting = Text("kTextConnecting");
  std::string seen;
  // 128 ticks a second: 1.5 s of the name, 1 s of the connecting text, over and over.
  for (int t = 0; t < 40; ++t) {
    box->OnTick(16);
    seen += Shown() == name ? 'n' : Shown() == connecting ? 'c' : '?';
  }
  // 16 ticks a frame: 8 frames of "connecting", then the clock goes back 1.5 s and the name shows
  // through 0 (13 frames).
  EXPECT_EQ(seen, std::string(8, 'c') + std::string(13, 'n') + std::string(8, 'c') + std::string(11, 'n'));

  // Connected: the name stays, and the population lines follow the server list each second.
  gLobby->chatServer.connecting = 0;
  Joined("QLC02", "LOBBY");
  SetCount(2, 42);
  box->OnTick(127);
  EXPECT_EQ(Shown(), name);
  EXPECT_EQ(boxtest::Str(box->GetItem(2)->mTipText), Text("kTxtPopulation") + "  10");
  box->OnTick(1);
  EXPECT_EQ(boxtest::Str(box->GetItem(2)->mTipText), Text("kTxtPopulation") + "  42");
  EXPECT_EQ(boxtest::Str(box->mToolTip), Text("kTxtPopulation") + "  42");
  EXPECT_EQ(boxtest::Str(box->GetItem(0)->mTipText), Text("kTxtPopulation") + "  0") << "not in the club room";
}

TEST_F(Channels, RoomPagesHideTheBoxAndLeaveTheChannel) {
  gRoomPage = 1;
  Joined("QLC03", "LOBBY");
  VChannelList* box = Open(3);
  EXPECT_FALSE(box->IsVisible());
  EXPECT_EQ(gAsked, std::vector<std::string>{"disconnect"});
  gLobby->chatServer.connected = 1;
  box->OnTick(1);
  EXPECT_EQ(gAsked.size(), 2u);
  // The front end's shutdown leaves the channel too.
  gLobby->chatServer.connected = 1;
  ChatChannel_Leave();
  EXPECT_EQ(gAsked.back(), "disconnect");
  EXPECT_EQ(gLobby->chatServer.connected.load(), 0);
}


// ---- Home's chat box under the channel box ----

struct RoomSend {
  cTQN_Room* room;
  std::string text;
};
std::vector<RoomSend> gRoomSends;

// A widget's rectangle on the page (its parents' places added up).
GRect OnPage(const GUI* w) {
  GRect r = w->mBounds;
  for (const GUI* p = w->mParent; p; p = p->mParent) r.top += p->mBounds.top, r.left += p->mBounds.left;
  return r;
}
bool Overlap(const GRect& a, const GRect& b) {
  return a.left < b.GetRight() && b.left < a.GetRight() && a.top < b.GetBottom() && b.top < a.GetBottom();
}

// Home as its description lays out the chat: the box's lines come from the joined channel, Enter
// sends to that channel's room (and only once the room is joined), the chosen channel's player
// count stands beside the channel box, and the chat box with its lines and buttons sits in the left
// column between the channel box and the shop buttons, over nothing else of the page.
TEST_F(Channels, HomesChatBoxTalksInTheJoinedChannel) {
  ChatFilter_SetEnabled(0);  // a filter the demo's player saved would hold lines on its thread
  Online_SetLobby(gLobby);
  gRoomSends.clear();
  gChatTransport.roomChat = [](cTQN_Room* room, const char* text, const int32_t*, int) {
    gRoomSends.push_back({room, text});
  };
  struct Restore {
    ~Restore() {
      Chat_ResetTransport();
      Online_SetLobby(nullptr);
      ChatScrollback_Reset();
    }
  } restore;
  ChatScrollback_Reset();

  VChannelList* box = Open(3);
  GUI* population = GCreateWidget("Screens\\Home.gui", "<POPULATION>", "GText", page_);
  GUI* made = GCreateWidget("Screens\\Home.gui", "<CHAT>", "VChat", page_);
  ASSERT_TRUE(population && made && made->IsA("VChat"));
  auto* chat = static_cast<VChat*>(made);
  ASSERT_NE(chat->GetList(), nullptr) << "the box has its lines";

  // Not in the room yet: Enter keeps the line for later.
  chat->SetText(GString("anyone for the harbour sprint?"));
  chat->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  EXPECT_TRUE(gRoomSends.empty());
  EXPECT_EQ(boxtest::Str(chat->GetText()), "anyone for the harbour sprint?");

  gLobby->chatServer.connecting = 0;
  Joined("QLC03", "LOBBY");
  box->OnTick(1);
  const char said[] = "see you at the pier";
  gLobby->chatServer.room.messageList.Add(5002, "Vexa", 1, said, sizeof said);
  chat->OnTick(1);
  ASSERT_EQ(chat->RowCount(), 1);
  EXPECT_EQ(boxtest::Str(chat->Item(0, 0)->mText), "Vexa");
  EXPECT_EQ(boxtest::Str(chat->Item(0, 1)->mText), said);

  chat->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  ASSERT_EQ(gRoomSends.size(), 1u);
  EXPECT_EQ(gRoomSends[0].room, &gLobby->chatServer.room) << "the channel's room, not the lobby's";
  EXPECT_EQ(gRoomSends[0].text, "anyone for the harbour sprint?");
  EXPECT_EQ(boxtest::Str(chat->GetText()), "");

  box->OnTick(128);  // a second on: the chosen channel's count
  EXPECT_EQ(boxtest::Str(population->GetText()), Text("kTxtPopulation") + "  10");

  // The layout: the lines between the channel box and the field, and nothing over the rest.
  const GRect channel = OnPage(box), lines = OnPage(chat->GetList());
  EXPECT_GE(lines.top, channel.GetBottom());
  EXPECT_LE(lines.GetBottom(), OnPage(chat).top);
  std::vector<std::pair<std::string, GRect>> ours = {{"channel box", channel},
                                                     {"player count", OnPage(population)},
                                                     {"chat field", OnPage(chat)},
                                                     {"chat lines", lines}};
  for (const char* part : {"<SEND>", "<WHISPER>"}) {
    GUI* button = chat->FindChild(part);
    ASSERT_NE(button, nullptr) << part;
    ours.emplace_back(part, OnPage(button));
  }
  std::vector<GUI*> others;
  // Made from their sections alone: their handlers, which want the caches, are not begun.
  for (const char* section : {"HistoryHead.GText", "History.GWidget", "CarAuctions.GButton", "MyAuctions.GButton",
                              "PartsAuction.GButton", "Catalog.GButton", "Street.GButton", "Pro.GButton",
                              "Drag.GButton", "TimeTrial.GButton", "Sponsored.GButton", "JoinSim.GButton"}) {
    GUI* w = GCreateWidgetFromSection("Screens\\Home.gui", section, page_);
    ASSERT_NE(w, nullptr) << section;
    others.push_back(w);
  }
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_GE(ours[i].second.left, 0) << ours[i].first;
    EXPECT_LE(ours[i].second.GetRight(), 400) << ours[i].first << " stays in the left column";
    for (size_t j = i + 1; j < ours.size(); ++j)
      EXPECT_FALSE(Overlap(ours[i].second, ours[j].second)) << ours[i].first << " over " << ours[j].first;
    for (GUI* w : others)
      EXPECT_FALSE(Overlap(ours[i].second, OnPage(w))) << ours[i].first << " over " << boxtest::Str(w->mName);
  }
  for (GUI* w : others) GDestroyWidget(w);
  GDestroyWidget(made);
  GDestroyWidget(population);
}

}  // namespace
