// The chat box and its commands on a started toolkit: the kinds' colours and prefixes, the row
// limit with wrapped lines, the typed-line history and its keys, the rows and list size carried to
// the next page, the locked list under a failing allocation, the commands with their answers and
// the anti-spam throttle on a clock moved by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/box_fixture.h"
#include "frontend/fei.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "gui/gmanager.h"
#include "gui/gbutton.h"
#include "gui/glistbox.h"
#include "gui/gproperty.h"
#include "host/cq.h"
#include "online/chat.h"
#include "online/chatfilter.h"
#include "online/gameserver.h"
#include "online/inet.h"
#include "online/inetparts.h"
#include "online/session.h"
#include "screens/chat.h"
#include "screens/chatlist.h"
#include "screens/chatusers.h"

namespace {

// Every character 6 pixels wide, so that a column's width says where a line breaks.
class MeasuringSystem : public RecordingSystem {
 public:
  // A null rect is allowed: the call then succeeds without reporting a size. The width counts
  // characters alone, so a column of 240 pixels holds 240 / 6 = 40 of them whatever the letters
  // are.
  int MeasureText(const GString& text, GRect* rect) override {
    if (rect) *rect = GRect(0, 0, 6 * text.GetLength(), 10);
    return 1;
  }
};

// A contact list of our own behind the contacts interface; what the commands asked is recorded.
class FakeContacts : public INet_Contacts {
 public:
  FakeContacts() : list(&kConfig) {}
  static constexpr cQConfig kConfig = {sizeof(ContactRecord), 0, 0, 1};
  // The record starts zeroed, so a name shorter than its field ends in a zero. A name that fills
  // the field has no terminator, which is why FindContactByName compares with a bound. The name is
  // cut at the field's size instead of running over the flags behind it.
  void Put(uint32_t id, const char* name, bool buddy, bool online, bool muted = false) {
    ContactRecord r{};
    r.buddy.buddyId = id;
    std::memcpy(r.buddy.name, name, std::min(std::strlen(name), sizeof r.buddy.name));
    r.buddy.isBuddy = buddy;
    ContactOnline(r) = online;
    r.buddy.muteChat = muted;
    list.Add(&r, "contact");
  }
  cQ* GetContactList() override { return &list; }
  int32_t AddContactByName(const char*, uint32_t, const char*) override { return 0; }
  int32_t AddContact(uint32_t, uint32_t) override { return 0; }
  // The id is noted but the record stays in the list, so a test reads `removed` to see what a
  // command asked for, not the list's contents.
  int32_t RemoveContact(uint32_t userId) override {
    removed.push_back(userId);
    return 0;
  }
  int32_t RemoveContactByName(const char*) override { return 0; }
  int32_t RemoveSelectedContact() override { return 0; }
  int32_t IsContact(uint32_t) override { return 0; }
  int32_t SelectContact(uint32_t) override { return 0; }
  int32_t UpdateContact(const void*) override { return 0; }
  int32_t StoreContactInfo(const void*, int) override { return 0; }
  int32_t GetSelectedContact(const char*) override { return 0; }
  int32_t StoreContactByName(const char*, int) override { return 0; }
  // The /unmute command ends here, by name, while /mute goes through the mutePlayer service. That
  // is why the two are recorded in different places.
  int32_t RemoveContactLocal(const char* name) override {
    unmuted.push_back(name);
    return 0;
  }
  int32_t RequestContactInfo(uint32_t, INetContactCallback, intptr_t) override { return 0; }
  // Nothing is answered here. The callback is kept so that a test can play the late answer itself
  // at a moment of its choosing, with the chat line still waiting in between.
  int32_t RequestContactInfoByName(const char* name, INetContactCallback callback, intptr_t) override {
    lookups.push_back(name);
    lastCallback = callback;
    return 0;
  }
  // The caller's `out` must have room for a whole ContactRecord, since the full record is copied.
  // It is left untouched when no name matches and 0 is returned.
  int32_t FindContactByName(const char* name, void* out) override {
    ContactRecord r{};
    for (int i = 0; list.GetNth(nullptr, i, 0, &r); ++i)
      if (std::strncmp(r.buddy.name, name, sizeof r.buddy.name) == 0) {
        std::memcpy(out, &r, sizeof r);
        return 1;
      }
    return 0;
  }
  int32_t LocateUser(const char*, int) override { return 0; }
  int32_t GetLocateResult() override { return 0; }
  int32_t GetLocateServer() override { return 0; }
  int32_t FindContactByKey(uint32_t, void*) override { return 0; }

  cQ list;
  std::vector<uint32_t> removed;
  std::vector<std::string> unmuted, lookups;
  INetContactCallback lastCallback = nullptr;
};

FakeContacts* gContacts = nullptr;
struct Sent {
  std::string text;
  std::vector<int32_t> ids;
  uint32_t length;
};
std::vector<Sent> gSentToUsers;
std::vector<std::string> gMuted;
struct RoomSend {
  std::string text;
  std::vector<int32_t> targets;
};
std::vector<RoomSend> gRoomSends;
std::vector<std::pair<uint32_t, std::string>> gDirectSends;

// A GString may have no text pointer at all, and building a std::string from null is undefined. An
// absent text therefore reads as an empty one.
std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }

// The handler a description binds by that name for that event.
GEventHandler Hook(const char* name, int32_t event) {
  // Both the name and the event must match, as one name may be bound for several events. Hooks
  // without a handler name are passed over before the comparison, because strcmp must not get
  // null.
  for (GEventHook* h = GEventHook::GetFirst(); h; h = h->GetNext())
    if (h->mHandlerName && std::strcmp(h->mHandlerName, name) == 0 && h->mId == event) return h->mHandler;
  return nullptr;
}

class ChatBox : public Boxes {
 protected:
  void SetUp() override {
    // The base fixture comes first because the lines below use what it provides, such as `page_`.
    // The measuring system becomes current before a test makes its box, so that the text is
    // wrapped with the fixed character width.
    Boxes::SetUp();
    GSetTextProvider(&gFeTextProvider);  // the toolkit's start-up left it without one
    gFePage = page_;  // the wait box of a command opens over the current page
    gFePageId = page_->mID;
    measuring_ = new MeasuringSystem;
    measuring_->MakeCurrent();
    Chat_Init();
    ChatFilter_SetEnabled(0);  // a filter the demo's player saved would hold lines on its thread
    ChatHistory_Clear();
    ChatScrollback_Reset();
    contacts_ = new FakeContacts;
    gContacts = contacts_;
    gSentToUsers.clear();
    gMuted.clear();
    gRoomSends.clear();
    gDirectSends.clear();
    // Each entry replaced here is put back in TearDown by Chat_ResetTransport and
    // VChat_ResetServices. The id arrays are copied into vectors, so a test can read them after
    // the call that passed them has returned.
    gVChatServices.contacts = [] { return static_cast<INet_Contacts*>(gContacts); };
    gVChatServices.sendToUsers = [](const char* text, const int32_t* ids, int count, uint32_t length) {
      gSentToUsers.push_back({text, std::vector<int32_t>(ids, ids + count), length});
    };
    gVChatServices.mutePlayer = [](GUI*, const char* name) { gMuted.push_back(name); };
    gChatTransport.roomChat = [](cTQN_Room*, const char* text, const int32_t* targets, int count) {
      gRoomSends.push_back({text, std::vector<int32_t>(targets, targets + count)});
    };
    gChatTransport.directText = [](uint32_t id, const char* text, uint32_t) {
      gDirectSends.emplace_back(id, text);
      return 1;
    };
    // This name appears as the sender of the player's own lines, and it is the name that the
    // contact and mute commands compare with to refuse acting on the player.
    std::snprintf(Online_CurrentPersona()->personaName, sizeof Online_CurrentPersona()->personaName, "Racer");
  }
  void TearDown() override {
    while (page_->GetChildCount() > 0) GDestroyWidget(static_cast<GUI*>(page_->mChildren.GetAt(0)));
    // The page's children are destroyed before this point, while the services, the contacts and
    // the measuring system they may use are still in place.
    gFePage = nullptr;
    gFePageId = 0;
    GProcessEvents();
    std::memset(Online_CurrentPersona()->personaName, 0, sizeof Online_CurrentPersona()->personaName);
    Chat_ResetTransport();
    VChat_ResetServices();
    cLockedList::SetBlockAlloc(nullptr);
    ChatHistory_Clear();
    // A destroyed box leaves its rows in the scrollback for the next one. The reset must therefore
    // follow the destruction of the children above, or the next test's first box would start with
    // these rows.
    ChatScrollback_Reset();
    Chat_Shutdown();
    gContacts = nullptr;
    delete contacts_;
    // The base system is made current again before the measuring one is deleted, so the toolkit's
    // current system doesn't point to freed memory.
    system_->MakeCurrent();
    delete measuring_;
    Boxes::TearDown();
  }

  // A box as a description makes it: the list with its sender column of 96 pixels and its text
  // column of `textWidth` (40 characters at 240), the expand part, the send and whisper parts;
  // then begun as a page begins its widgets.
  VChat* MakeBox(int32_t textWidth = 240, bool begin = true) {
    auto* chat = new VChat(page_);
    chat->mName = "<CHAT>";
    chat->mBounds = GRect(560, 200, 400, 24);
    auto* list = new GListBox(chat);
    list->mName = "<LIST>";
    // GRect takes top, left, width and height. The list starts 124 pixels above the box's own top
    // and is 120 high, so its lower edge is at -4, just above the edit field.
    list->mBounds = GRect(-124, 0, 400, 120);
    list->mRowHeight = 16;
    auto* c0 = new GText(list);
    c0->mName = "<COLUMN0>";
    c0->mBounds = GRect(0, 0, 96, 16);
    auto* c1 = new GText(list);
    c1->mName = "<COLUMN1>";
    c1->mBounds = GRect(0, 96, textWidth, 16);
    c1->mTextStyle = TS_WORDWRAP;
    auto* expand = new GButton(list);
    expand->mName = "<EXPAND>";
    auto* send = new GButton(chat);
    send->mName = "<SEND>";
    send->mStyle |= GS_NOTIFY;
    auto* whisper = new GButton(chat);
    whisper->mName = "<WHISPER>";
    whisper->mStyle |= GS_NOTIFY;
    // The handler is added before the begin event goes out below, as otherwise the list would miss
    // the one event the handler is for.
    list->AddHandler(GEVENT_BEGIN, Hook("VChat_ChannelChatList", GEVENT_BEGIN));
    // With `begin` false a test can still change the list, for example its rectangle, before the
    // box reads it on beginning. The test must then call BroadcastBegin itself.
    if (begin) chat->BroadcastBegin();
    return chat;
  }
  static std::string CellText(VChat* chat, int32_t row, int32_t column) {
    const GListItem* item = chat->Item(row, column);
    return item ? Str(item->mText) : "<none>";
  }
  static intptr_t CellKind(VChat* chat, int32_t row, int32_t column) {
    const GListItem* item = chat->Item(row, column);
    // Kinds start at 0, so -1 can't be mistaken for one.
    return item ? item->mData : -1;
  }
  // The lines waiting in the main list: their texts (notices have no sender).
  static std::vector<std::string> MainLines() {
    // Reading takes the lines out of the list. A second call returns just what came since, and a
    // line read here no longer reaches a box on its next tick. Some tests call this for that
    // effect alone, to throw old notices away.
    std::vector<std::string> out;
    int kind = 0;
    char sender[256], text[256];
    while (Chat_TakeLine(kChatMain, &kind, sender, sizeof sender, text, sizeof text, nullptr)) out.push_back(text);
    return out;
  }
  static void Type(VChat* chat, const char* text) {
    // This is the path of the Enter key: the event goes to the box itself. The send part takes
    // another path, through OnChildNotify, and the two differ in whether they ask for a room.
    chat->SetText(GString(text));
    chat->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  }
  MeasuringSystem* measuring_ = nullptr;
  FakeContacts* contacts_ = nullptr;
};

// ---- Kinds and colours ----

TEST_F(ChatBox, EachKindHasItsColoursPrefixAndReplyRule) {
  VChat* chat = MakeBox();
  EXPECT_EQ(chat->mNameColor, 0xFF000000u);
  EXPECT_EQ(chat->mTextColor, 0xFF000000u);
  EXPECT_EQ(chat->mWhisperColor, 0xFF009000u);
  EXPECT_EQ(chat->mWhisper2Color, 0xFF009000u);
  EXPECT_EQ(chat->mEventColor, 0xFF900000u);
  EXPECT_EQ(chat->mUserEventColor, 0xFF0000FFu);
  EXPECT_EQ(chat->mMaxRows, 50);
  EXPECT_EQ(chat->mCommandOption, 1);
  EXPECT_EQ(chat->mHistoryPos, -1);
  // Distinct colours, so that each answer names its source.
  chat->mNameColor = 0xFF000001;
  chat->mTextColor = 0xFF000002;
  chat->mWhisperColor = 0xFF000003;
  chat->mWhisper2Color = 0xFF000004;
  chat->mEventColor = 0xFF000005;
  chat->mUserEventColor = 0xFF000006;
  struct Row {
    int32_t kind;
    uint32_t sender, text;
    bool whispered, reply;
  };
  // The sender and text numbers are the last digits of the colours set above: 1 name, 2 text, 3
  // whisper, 4 second whisper, 5 event, 6 user event. So {7, 5, 3, true, true} means kind 7 draws
  // its sender in 0xFF000005 and its text in 0xFF000003, has the whisper prefix and sets the reply
  // target.
  const Row rows[] = {
      {0, 1, 2, false, false}, {1, 1, 3, true, true},  {2, 1, 4, false, true}, {3, 1, 2, false, false},
      {4, 1, 3, true, false},  {5, 6, 6, false, false}, {6, 5, 5, false, false}, {7, 5, 3, true, true},
      {9, 1, 2, false, false},
  };
  GListBox* list = chat->GetList();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    const int32_t row = chat->AddLine("Sender", "text", r.kind, 0);
    ASSERT_GE(row, 0);
    // One integer carries the cell: the column in the high 16 bits and the row in the low 16.
    // Column 1 of row 3 is 65536 + 3 = 65539.
    const auto colour = [&](int32_t column) {
      return static_cast<uint32_t>(
          list->DispatchEvent(LEVENT_GETCOLOR, reinterpret_cast<GEventParam>(measuring_), (column << 16) | row));
    };
    EXPECT_EQ(colour(0), 0xFF000000u | r.sender);
    EXPECT_EQ(colour(1), 0xFF000000u | r.text);
    EXPECT_EQ(VChat_KindLook(r.kind).whispered, r.whispered);
    EXPECT_EQ(VChat_KindLook(r.kind).setsReply, r.reply);
  }
  // The selected row keeps the list's own colours (0 from this system's palette) unless the
  // list hides its caret.
  const auto system = reinterpret_cast<GEventParam>(measuring_);
  list->SelectItem(0, 1);
  EXPECT_EQ(list->DispatchEvent(LEVENT_GETCOLOR, system, 0), 0);
  list->mListStyle |= LS_HIDECARET;
  EXPECT_EQ(static_cast<uint32_t>(list->DispatchEvent(LEVENT_GETCOLOR, system, 0)), 0xFF000001u);
}

TEST_F(ChatBox, PropertiesLoadWithTheirDefaultsAndSaveWithoutZeros) {
  const std::string dir = env_.path("gui");
  std::filesystem::create_directories(dir);
  // Colours are written alpha first, so [255, 1, 2, 3] loads as 0xFF010203. The second section
  // gives the event colour as an explicit zero, which must be told apart from a missing entry.
  std::ofstream(dir + "/chat.gui") << "[Box.VChat]\nVChat.mTextColor=[255, 1, 2, 3]\n"
                                      "[Grown.VChat]\nVChat.mGrowListBy=-40\nVChat.mEventColor=[0, 0, 0, 0]\n";
  GSetDescriptionPath((dir + "/").c_str());
  {
    VChat box(nullptr);
    EXPECT_EQ(box.mGrowListBy, 100);  // a box built without a description
    GPropertyFile in("chat.gui");
    in.SelectSection("Box.VChat");
    box.Load(in);
    EXPECT_EQ(box.mGrowListBy, 0);  // absent from the description: 0
    EXPECT_EQ(box.mTextColor, 0xFF010203u);
    // A colour that the section leaves out gets its default, unlike the grow amount above, which
    // loads as 0.
    EXPECT_EQ(box.mNameColor, 0xFF000000u);
    EXPECT_EQ(box.mWhisperColor, 0xFF009000u);
    EXPECT_EQ(box.mEventColor, 0xFF900000u);
    EXPECT_EQ(box.mUserEventColor, 0xFF0000FFu);
    VChat grown(nullptr);
    in.SelectSection("Grown.VChat");
    grown.Load(in);
    EXPECT_EQ(grown.mGrowListBy, -40);
    // The entry is present, so its zero is kept and the default 0xFF900000 is not put in its
    // place.
    EXPECT_EQ(grown.mEventColor, 0u);
    GPropertyFile out("out.gui");
    out.SelectSection("Grown.VChat");
    grown.Save(out);
    EXPECT_STREQ(out.GetValue("VChat.mGrowListBy").GetText(), "-40");
    // The section read into `grown` has no text colour, so what is saved is the default
    // 0xFF000000. Its value isn't zero because of the alpha byte, and therefore it is written.
    EXPECT_STREQ(out.GetValue("VChat.mTextColor").GetText(), "[255, 0, 0, 0]");
    const GString& event = out.GetValue("VChat.mEventColor");
    EXPECT_TRUE(!event.GetText() || !*event.GetText()) << "a zero is not written";
  }
  // The description path is shared by the whole toolkit, so it goes back to the real data before
  // other tests read their descriptions.
  GSetDescriptionPath((testsupport::SourceDir() + "/data/gui/").c_str());
}

TEST_F(ChatBox, LinesFromTheListsShowPrefixAndSetTheReplyTarget) {
  VChat* chat = MakeBox();
  Chat_Receive("Ann", 42, "psst", 2, 0);        // a private message: kind 1
  Chat_Receive("Bob", 43, "hello all", 1, 0);   // room chat: kind 0
  Chat_Receive("Cy", 0x08000044, "staff", 2, 0);  // a reserved id: kind 7
  Chat_AddLine(kChatMain, kChatDirectQuiet, "Racer", "own");  // the player's own whisper
  // Four lines wait in the list and a tick takes one at most, so four ticks are needed before the
  // rows can be counted.
  for (int i = 0; i < 4; ++i) chat->DispatchEvent(GEVENT_IDLE, 1, 0);
  ASSERT_EQ(chat->RowCount(), 4);
  EXPECT_EQ(CellText(chat, 0, 1), "[whispered] psst");
  EXPECT_EQ(CellText(chat, 0, 0), "Ann");
  EXPECT_EQ(CellText(chat, 1, 1), "hello all");
  EXPECT_EQ(CellText(chat, 2, 1), "[whispered] staff");
  EXPECT_EQ(CellKind(chat, 2, 1), 7);
  EXPECT_EQ(CellText(chat, 3, 1), "[whispered] own");
  // 42 answered first, the reserved sender after; the own whisper changed nothing.
  EXPECT_EQ(chat->mReplyTarget, 0x08000044u);
  // At most one line a tick.
  Chat_Receive("Ann", 42, "one", 1, 0);
  Chat_Receive("Ann", 42, "two", 1, 0);
  chat->DispatchEvent(GEVENT_IDLE, 1, 0);
  EXPECT_EQ(chat->RowCount(), 5);
}

TEST_F(ChatBox, ARoomMessageLongerThanItsRecordIsCutNeverOverrun) {
  VChat* chat = MakeBox();
  // A peer's text without a terminator, far longer than a line: the line holds its first 119.
  std::string huge(3000, 'x');
  huge += "%s%n";
  // The size is passed along with the text, 3004 bytes here. The format characters at the very end
  // lie far beyond the 119 that are kept, so the expected text is nothing but x.
  Online_Lobby()->chatServer.room.messageList.Add(7, "Peer", 128, huge.data(), static_cast<uint32_t>(huge.size()));
  chat->DispatchEvent(GEVENT_IDLE, 1, 0);
  std::string shown;
  // A row holds forty characters, so 119 need at least three rows. The rows are joined to compare
  // the line as a whole, independent of where it was broken.
  for (int32_t r = 0; r < chat->RowCount(); ++r) shown += CellText(chat, r, 1);
  EXPECT_EQ(shown, std::string(119, 'x'));
  EXPECT_EQ(CellText(chat, 0, 0), "Peer");
}

// ---- Rows ----

TEST_F(ChatBox, FiftyRowsAtMostAndAWrappedLineMayMakeFiftyTwo) {
  VChat* chat = MakeBox();
  for (int i = 0; i < 60; ++i) chat->AddLine("a", ("line " + std::to_string(i)).c_str(), 0, 1);
  ASSERT_EQ(chat->RowCount(), 50);
  EXPECT_EQ(CellText(chat, 0, 1), "line 10");
  // An empty or null text makes no row and removes none, even though the list is full and the
  // oldest row would otherwise have to go.
  EXPECT_EQ(chat->AddLine("a", "", 0, 1), -1);
  EXPECT_EQ(chat->AddLine("a", nullptr, 0, 1), -1);
  EXPECT_EQ(chat->AddLineAtTop("a", "refused", 0), -1);  // full: nothing removed
  EXPECT_EQ(chat->RowCount(), 50);

  // 119 characters in words of ten: forty to a row of 240 pixels, so three rows.
  std::string longLine;
  while (longLine.size() < 119) longLine += "abcdefghi ";
  // The loop stops at 120 characters, twelve words of ten. Cutting to 119 drops the last space, so
  // the line ends in a letter and has the greatest length a chat line may have.
  longLine.resize(119);
  // The result is the index of the last row made. One old row goes, which leaves 49; the three new
  // ones take indexes 49, 50 and 51. Room is made once for the line and not for each of its rows,
  // hence 52 rows in the end.
  EXPECT_EQ(chat->AddLine("Ann", longLine.c_str(), 1, 1), 51);
  EXPECT_EQ(chat->RowCount(), 52);
  EXPECT_EQ(CellText(chat, 49, 0), "Ann");
  EXPECT_EQ(CellText(chat, 49, 1) + CellText(chat, 50, 1) + CellText(chat, 51, 1), longLine);
  // The later rows of a wrapped line show no sender but carry the line's kind in both columns, and
  // the colour is chosen by that kind. Without it the rest of a whisper would change colour.
  for (int32_t r = 50; r <= 51; ++r) {
    EXPECT_EQ(CellText(chat, r, 0), "");
    EXPECT_EQ(CellKind(chat, r, 0), 1);
    EXPECT_EQ(CellKind(chat, r, 1), 1);
  }
  EXPECT_EQ(CellText(chat, 49, 1).size(), 40u);

  chat->SetChatMode(0, 1);
  // With a limit of zero there is no room for any row, so the line is refused.
  chat->mMaxRows = 0;
  EXPECT_EQ(chat->AddLine("a", "none", 0, 1), -1);
}

TEST_F(ChatBox, WithoutAListTheBoxStaysAnEditFieldThatSends) {
  auto* chat = new VChat(page_);
  chat->BroadcastBegin();
  EXPECT_EQ(chat->AddLine("a", "b", 0, 1), -1);
  // The edit field stops at the length a chat line can hold, so what the player types isn't cut
  // later on.
  EXPECT_EQ(chat->mMaxChars, 119u);
  // Enter sends chat when the record says the player is in a room; the next test shows the text
  // staying in the field without one.
  Online_Lobby()->chatServer.room.EditRecord([](cTQN_RoomRecord& r) { r.inRoom = 1; });
  Type(chat, "hi there");
  // The room state is put back before the assertions, because a failing ASSERT leaves the function
  // at once and would skip it.
  Online_Lobby()->chatServer.room.EditRecord([](cTQN_RoomRecord& r) { r.inRoom = 0; });
  ASSERT_EQ(gRoomSends.size(), 1u);
  EXPECT_EQ(gRoomSends[0].text, "hi there");
  EXPECT_EQ(Str(chat->GetText()), "");
}

TEST_F(ChatBox, EnterWithoutARoomKeepsTheTextAndSendsNothing) {
  VChat* chat = MakeBox();
  Type(chat, "anyone?");
  EXPECT_TRUE(gRoomSends.empty());
  EXPECT_EQ(Str(chat->GetText()), "anyone?");
  // The send part does not ask for a room.
  chat->OnChildNotify(chat->FindChild("<SEND>"), WEVENT_ACCEPT, 0, 0);
  ASSERT_EQ(gRoomSends.size(), 1u);
  EXPECT_EQ(Str(chat->GetText()), "");
}

// ---- History ----

TEST_F(ChatBox, TheHistoryKeepsFortyNineAndNoRepeat) {
  VChat* chat = MakeBox();
  // All fifty are entered without moving the clock, so the throttle doesn't hold commands back.
  // The commands are unknown ones, and even these enter the history.
  for (int i = 0; i < 50; ++i) Type(chat, ("/x" + std::to_string(i)).c_str());  // commands: no room needed
  EXPECT_EQ(ChatHistory_Count(), 49);
  char entry[kChatHistoryRecord];
  // Index 0 is the newest entry. With 49 kept of the fifty typed, index 48 is the oldest and 49 is
  // already out of range, which gives false.
  ASSERT_TRUE(ChatHistory_Get(0, entry));
  EXPECT_STREQ(entry, "/x49");
  ASSERT_TRUE(ChatHistory_Get(48, entry));
  EXPECT_STREQ(entry, "/x1");  // "/x0" went
  EXPECT_FALSE(ChatHistory_Get(49, entry));
  Type(chat, "/x49");
  EXPECT_EQ(ChatHistory_Count(), 49);
  // A longer text is cut to 255 characters plus the terminator, not refused.
  ChatHistory_Add(std::string(300, 'k').c_str());
  ASSERT_TRUE(ChatHistory_Get(0, entry));
  EXPECT_EQ(std::strlen(entry), 255u);
}

TEST_F(ChatBox, TheArrowKeysWalkTheHistoryAndStopAtItsEnds) {
  VChat* chat = MakeBox();
  constexpr int32_t kUp = 200, kDown = 208;
  chat->SetText(GString("draft"));
  // The key counts as handled even when there is nothing to recall, and the text being typed stays
  // as it is.
  EXPECT_EQ(chat->DispatchEvent(GEVENT_KEYDOWN, kUp, 0), 1);  // empty history: nothing changes
  EXPECT_EQ(chat->mHistoryPos, -1);
  EXPECT_EQ(Str(chat->GetText()), "draft");
  Type(chat, "/first");
  Type(chat, "/second");
  chat->DispatchEvent(GEVENT_KEYDOWN, kUp, 0);
  EXPECT_EQ(Str(chat->GetText()), "/second");
  // The caret goes behind the recalled text, so typing continues at its end: "/second" has 7
  // characters.
  EXPECT_EQ(chat->GetCaretPos(), 7);
  chat->DispatchEvent(GEVENT_KEYDOWN, kUp, 0);
  chat->DispatchEvent(GEVENT_KEYDOWN, kUp, 0);  // held at the oldest
  EXPECT_EQ(chat->mHistoryPos, 1);
  EXPECT_EQ(Str(chat->GetText()), "/first");
  // From position 1 the first press recalls entry 0, "/second". The second moves to -1, the place
  // of the line being typed, and leaves the field alone instead of clearing it.
  chat->DispatchEvent(GEVENT_KEYDOWN, kDown, 0);
  chat->DispatchEvent(GEVENT_KEYDOWN, kDown, 0);
  chat->DispatchEvent(GEVENT_KEYDOWN, kDown, 0);  // below -1 stays -1, the recalled text kept
  EXPECT_EQ(chat->mHistoryPos, -1);
  EXPECT_EQ(Str(chat->GetText()), "/second");
}

// ---- Rows and size from page to page ----

TEST_F(ChatBox, TheNextPagesBoxGetsTheRowsInOrderAndTheEnlargedList) {
  VChat* chat = MakeBox();
  GListBox* list = chat->GetList();
  // A copy, not a reference, since the presses below change the list's own rectangle.
  const GRect first = list->mBounds;
  GUI* expand = list->FindChild("<EXPAND>");
  expand->DispatchEvent(BEVENT_PRESSED, 0, 0);
  // The list grows upward by the default 100: the top goes from -124 to -224 and the height from
  // 120 to 220. The lower edge stays at -4, so the list doesn't cover the edit field.
  EXPECT_EQ(list->mBounds.top, first.top - 100);
  EXPECT_EQ(list->mBounds.height, first.height + 100);
  expand->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(list->mBounds.top, first.top);
  EXPECT_EQ(list->mBounds.height, first.height);
  expand->DispatchEvent(BEVENT_PRESSED, 0, 0);  // leave it enlarged

  // The kinds run from 0 to 4 on purpose, whispers included. AddLine stores the text as given,
  // without a prefix; that is added before the call. A row carried to the next box therefore can't
  // get its prefix twice.
  for (int i = 0; i < 5; ++i) chat->AddLine(("p" + std::to_string(i)).c_str(), ("text " + std::to_string(i)).c_str(), i, 1);
  GDestroyWidget(chat);
  // Destroying the box is what moves its rows to the scrollback; nothing has to be called for it
  // beforehand.
  EXPECT_EQ(ChatScrollback().Count(), 5);

  // No box exists at this moment, so the line waits in the main list. The next box must place it
  // after the carried rows, as it is newer than they are.
  Chat_AddLine(kChatMain, 0, "new", "arrived meanwhile");
  VChat* next = MakeBox();
  GListBox* nextList = next->GetList();
  // Beginning takes the five carried rows and the waiting line together, with no tick in between.
  // The limit of one line a tick holds for a box already running.
  ASSERT_EQ(next->RowCount(), 6);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(CellText(next, i, 0), "p" + std::to_string(i));
    EXPECT_EQ(CellText(next, i, 1), "text " + std::to_string(i));
    EXPECT_EQ(CellKind(next, i, 1), i);
  }
  EXPECT_EQ(CellText(next, 5, 1), "arrived meanwhile");
  // The rows are moved and not copied, so a later box doesn't show them a second time.
  EXPECT_EQ(ChatScrollback().Count(), 0);
  EXPECT_EQ(nextList->mBounds.top, first.top - 100);
  EXPECT_EQ(nextList->mBounds.height, first.height + 100);
  // Its first press shrinks it back.
  nextList->FindChild("<EXPAND>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(nextList->mBounds.height, first.height);
}

TEST_F(ChatBox, RowsThatNoLongerFitAreDropped) {
  VChat* chat = MakeBox();
  for (int i = 0; i < 50; ++i) chat->AddLine("a", ("old " + std::to_string(i)).c_str(), 0, 1);
  GDestroyWidget(chat);
  for (int i = 0; i < 3; ++i) Chat_AddLine(kChatMain, 0, "b", ("new " + std::to_string(i)).c_str());
  VChat* next = MakeBox();
  ASSERT_EQ(next->RowCount(), 50);
  // Three new lines leave room for 50 - 3 = 47 carried rows. These are "old 3" to "old 49" at
  // indexes 0 to 46, and the new lines follow from 47. Rows 0 to 2 are dropped for good.
  EXPECT_EQ(CellText(next, 0, 1), "old 3");  // the newest of the old rows stay
  EXPECT_EQ(CellText(next, 47, 1), "new 0");
  EXPECT_EQ(ChatScrollback().Count(), 0);
}

TEST(LockedList, AFailedNodeAllocationLeavesTheListUnchanged) {
  // The list copies elements of the given size, here the 8 bytes of a uint64_t. This is why `v`
  // can be reused for each push.
  cLockedList list(8);
  uint64_t v = 0;
  for (v = 1; v <= 10; ++v) ASSERT_TRUE(list.PushTail(&v));  // one block of ten
  // The ten pushes have used up the first block, so the next push must ask for memory and gets
  // null. Both ends have to report this and leave the count and the order as they were.
  cLockedList::SetBlockAlloc([](size_t) -> void* { return nullptr; });
  v = 99;
  EXPECT_FALSE(list.PushHead(&v));
  EXPECT_FALSE(list.PushTail(&v));
  EXPECT_EQ(list.Count(), 10);
  uint64_t out = 0;
  ASSERT_TRUE(list.Get(0, &out));
  EXPECT_EQ(out, 1u);
  ASSERT_TRUE(list.Get(9, &out));
  EXPECT_EQ(out, 10u);
  // A freed node is reused without a new block.
  ASSERT_TRUE(list.PopHead(&out));
  // PopHead has just given back the node that held 1. The push takes that node, so it succeeds
  // although the allocator still fails.
  EXPECT_TRUE(list.PushTail(&v));
  ASSERT_TRUE(list.PopTail(&out));
  EXPECT_EQ(out, 99u);
  // Null brings back the normal allocator. The setting is shared by all locked lists and this test
  // has no fixture to undo it, so it must be done here.
  cLockedList::SetBlockAlloc(nullptr);
  v = 11;
  EXPECT_TRUE(list.PushTail(&v));
  EXPECT_EQ(list.Count(), 10);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.PopHead(&out));
}

// ---- Commands ----

TEST_F(ChatBox, WhisperCommandsInAnyCaseAndTheirUsage) {
  VChat* chat = MakeBox();
  // The name ends at the comma and loses the spaces around it, and the text loses those in front.
  // The result 1 means the line was a command and must not go out as chat, whether or not it
  // achieved anything.
  EXPECT_EQ(chat->ParseCommand("/WHISPER  Ann , see you there", 1), 1);
  ASSERT_EQ(chat->RowCount(), 1);
  EXPECT_EQ(CellText(chat, 0, 0), "Racer");
  EXPECT_EQ(CellText(chat, 0, 1), "[whispered] see you there");
  EXPECT_EQ(CellKind(chat, 0, 1), 4);
  // The whisper is shown at once, but it can't be sent yet: a name was typed and sending needs an
  // id. The text waits in the pending list until the lookup answers.
  ASSERT_EQ(contacts_->lookups.size(), 1u);
  EXPECT_EQ(contacts_->lookups[0], "Ann");
  EXPECT_EQ(Chat_LineCount(kChatPending), 1);

  // The lookup answers from the services' worker; the next tick hands it to the chat, which
  // sends the waiting line to the found player.
  TQNPersonaRecord found{};
  found.gameUserId = 77;
  found.flagA = 1;
  char block[96] = "Ann";
  // The callback alone sends nothing. The pending line goes out on the tick that follows, to the
  // id 77 from the record, and then leaves the pending list.
  contacts_->lastCallback(0, block, &found, 0);
  chat->DispatchEvent(GEVENT_IDLE, 1, 0);
  ASSERT_EQ(gDirectSends.size(), 1u);
  EXPECT_EQ(gDirectSends[0], std::make_pair(77u, std::string("see you there")));
  EXPECT_EQ(Chat_LineCount(kChatPending), 0);

  // The first word comes from the text table, so the expectation is built from the same table and
  // not written out.
  const std::string usage = Str(FeTextById(GFindTextId("kTxtUsage"))) + " /whisper name,message";
  for (const char* line : {"/w Ann", "/w Ann,", "/w Ann,   "}) {
    SCOPED_TRACE(line);
    // Empties the main list, so that the comparison below sees the notice of this line alone.
    MainLines();
    EXPECT_EQ(chat->ParseCommand(line, 1), 1);
    // The usage text is posted to the main list and doesn't go straight into a row, which is why
    // it is looked for there.
    EXPECT_EQ(MainLines(), std::vector<std::string>{usage});
  }
  const int32_t rows = chat->RowCount();
  for (const char* line : {"/w ,hello", "/w", "/w   "}) {  // no name: nothing at all
    EXPECT_EQ(chat->ParseCommand(line, 1), 1);
    EXPECT_TRUE(MainLines().empty());
  }
  EXPECT_EQ(chat->RowCount(), rows);
  EXPECT_EQ(contacts_->lookups.size(), 1u);
}

TEST_F(ChatBox, ReplyNeedsATargetAndTextButAlwaysShowsTheOwnLine) {
  VChat* chat = MakeBox();
  EXPECT_EQ(chat->ParseCommand("/r", 1), 1);
  EXPECT_EQ(chat->RowCount(), 0);
  // There is text but nobody to answer yet: the player's own line is shown all the same, followed
  // by the notice. A bare "/r" above does neither.
  EXPECT_EQ(chat->ParseCommand("/reply thanks", 1), 1);
  EXPECT_EQ(CellText(chat, 0, 1), "[whispered] thanks");
  EXPECT_EQ(MainLines(), std::vector<std::string>{"There is no message to reply to."});
  // The target is already an id, as an incoming whisper would leave it. The reply is therefore
  // sent at once, without the name lookup and pending line that /w needs.
  chat->mReplyTarget = 42;
  EXPECT_EQ(chat->ParseCommand("/R again", 1), 1);
  ASSERT_EQ(gDirectSends.size(), 1u);
  EXPECT_EQ(gDirectSends[0], std::make_pair(42u, std::string("again")));
  EXPECT_TRUE(MainLines().empty());
}

TEST_F(ChatBox, ABuddyMessageReachesTheFirstTwentyOnlineBuddies) {
  VChat* chat = MakeBox();
  EXPECT_EQ(chat->ParseCommand("/b nobody home", 1), 1);
  EXPECT_EQ(CellText(chat, 0, 1), "[to buddies] nobody home");
  EXPECT_TRUE(gSentToUsers.empty());

  // Two contacts that must be passed over: a buddy who is offline and an online player who is no
  // buddy. They come first, so counting them toward the twenty would change the ids expected
  // below.
  contacts_->Put(500, "Offline", true, false);
  contacts_->Put(501, "NotABuddy", false, true);
  // The names B100 to B124 rise together with the ids. The first twenty are thus the same whether
  // the list is read in the order of adding or by name.
  for (uint32_t i = 0; i < 25; ++i) contacts_->Put(1000 + i, ("B" + std::to_string(100 + i)).c_str(), true, true);
  EXPECT_EQ(chat->ParseCommand("/buddy race at nine", 1), 1);
  ASSERT_EQ(gSentToUsers.size(), 1u);
  EXPECT_EQ(gSentToUsers[0].text, "[to buddies] race at nine");
  // The length counts the terminator: "[to buddies] race at nine" has 13 + 12 = 25 characters, so
  // 26 is passed.
  EXPECT_EQ(gSentToUsers[0].length, gSentToUsers[0].text.size() + 1);
  ASSERT_EQ(gSentToUsers[0].ids.size(), 20u);
  int32_t ids[kVChatMaxBuddies];
  ASSERT_EQ(VChat_CollectOnlineBuddies(&contacts_->list, ids), 20);
  EXPECT_EQ(std::vector<int32_t>(ids, ids + 20), gSentToUsers[0].ids);
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(gSentToUsers[0].ids[i], 1000 + i);
}

TEST_F(ChatBox, OptionOneCommandsAreRefusedElsewhere) {
  VChat* chat = MakeBox();
  // A new box has command option 1, with which these commands work. After this call the box's own
  // option, handed to ParseCommand below, must make each of them answer with the refusal.
  chat->SetChatMode(0, 0);
  for (const char* line : {"/a Ann", "/ADD Ann", "/addbuddy Ann", "/d Ann", "/delete Ann", "/deletebuddy Ann", "/f",
                           "/filter", "/mutelist"}) {
    SCOPED_TRACE(line);
    chat->RemoveAllRows();
    EXPECT_EQ(chat->ParseCommand(line, chat->mCommandOption), 1);
    // Unlike the usage notice, this answer goes straight into a row of the box, so no tick is
    // needed to see it.
    ASSERT_EQ(chat->RowCount(), 1);
    EXPECT_EQ(CellText(chat, 0, 1), "Command not available from this location");
    EXPECT_EQ(CellKind(chat, 0, 1), 5);
  }
  EXPECT_TRUE(contacts_->removed.empty());
  EXPECT_TRUE(boxtest::gSeen.empty());
}

TEST_F(ChatBox, ContactCommandsAnswerWithTheirNotices) {
  VChat* chat = MakeBox();
  auto txt = [](const char* key) { return Str(FeTextById(GFindTextId(key))); };
  EXPECT_EQ(chat->ParseCommand("/a racer", 1), 1);  // the player's own name, any case
  EXPECT_EQ(MainLines(), std::vector<std::string>{txt("kTxtCannotAddToOwnList")});
  struct Case {
    int32_t answer;
    std::string notice;
  };
  // The wait box's outcome picks the notice: 2 means added, 7 not found and 15 already in the
  // list. An outcome with no notice of its own, such as 3, ends the command silently.
  const Case cases[] = {{2, "Ann was added to your contacts."},
                        {7, txt("kTxtPersonaNotFound")},
                        {15, txt("kTxtPersonaAlreadyInList")},
                        {3, ""}};
  // The wait box's start adds the name it carries and ends the box with the outcome.
  static int32_t answer = 0;
  static std::string carried;
  gVChatServices.addBuddyStart = [](GUI* box) {
    carried = reinterpret_cast<const char*>(box->mUserData);
    // Ending the box from its start lets ParseCommand return at once with the outcome, with no
    // real lookup to wait for.
    box->EndModal(answer);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    answer = c.answer;
    carried.clear();
    EXPECT_EQ(chat->ParseCommand("/add  Ann ", 1), 1);
    EXPECT_EQ(carried, "Ann");
    const std::vector<std::string> lines = MainLines();
    EXPECT_EQ(lines, c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice});
  }
  // /d looks the name up in the list and then removes by id, so the contact must exist for 31 to
  // be recorded. A name that isn't found leads to the notice and no removal.
  contacts_->Put(31, "Ann", true, true);
  EXPECT_EQ(chat->ParseCommand("/d Ann", 1), 1);
  EXPECT_EQ(contacts_->removed, std::vector<uint32_t>{31});
  EXPECT_EQ(chat->ParseCommand("/d Zed", 1), 1);
  EXPECT_EQ(MainLines(), std::vector<std::string>{txt("kTxtPersonaNotFound")});

  EXPECT_EQ(chat->ParseCommand("/m racer", 1), 1);  // never the player's own name
  EXPECT_EQ(chat->ParseCommand("/u RACER", 1), 1);
  EXPECT_TRUE(gMuted.empty());
  EXPECT_TRUE(contacts_->unmuted.empty());
  EXPECT_EQ(chat->ParseCommand("/mute Ann", 1), 1);
  EXPECT_EQ(chat->ParseCommand("/unmute Ann", 1), 1);
  EXPECT_EQ(gMuted, std::vector<std::string>{"Ann"});
  EXPECT_EQ(contacts_->unmuted, std::vector<std::string>{"Ann"});
}

TEST_F(ChatBox, SquelchHelpUnknownAndTheLoneSlash) {
  VChat* chat = MakeBox();
  auto txt = [](const char* key) { return Str(FeTextById(GFindTextId(key))); };
  EXPECT_EQ(chat->ParseCommand("/squelch", 1), 1);
  EXPECT_EQ(Chat_Squelch(), 1);
  // The confirmation still comes through although squelch is already on at this point; otherwise
  // the player would get no answer to the command.
  EXPECT_EQ(MainLines(), std::vector<std::string>{txt("kTxtNonCritSysMessOff")});
  FePostChatNotice("dropped while squelched", 0);
  EXPECT_TRUE(MainLines().empty());
  EXPECT_EQ(chat->ParseCommand("/UnSquelch", 1), 1);
  EXPECT_EQ(Chat_Squelch(), 0);
  EXPECT_EQ(MainLines(), std::vector<std::string>{txt("kTxtNonCritSysMessOn")});

  EXPECT_EQ(chat->ParseCommand("/?", 1), 1);
  // Row 0 is plain chat text, row 1 the heading of the table, and rows 2 to 11 hold ten commands
  // with their descriptions.
  ASSERT_EQ(chat->RowCount(), 12);
  EXPECT_EQ(CellKind(chat, 0, 1), 0);
  EXPECT_EQ(CellText(chat, 1, 1), "Description:");
  EXPECT_EQ(CellText(chat, 2, 0), "/w name,msg");
  EXPECT_EQ(CellText(chat, 11, 0), "/unsquelch");
  for (int32_t r = 1; r < 12; ++r) EXPECT_EQ(CellKind(chat, r, 1), 5);

  chat->RemoveAllRows();
  EXPECT_EQ(chat->ParseCommand("/dance", 1), 1);
  std::string unknown;
  // The message may be wider than the column and wrap, so its rows are joined before the
  // comparison.
  for (int32_t r = 0; r < chat->RowCount(); ++r) unknown += CellText(chat, r, 1);
  EXPECT_EQ(unknown, txt("kTxtCommandUnknown"));
  EXPECT_EQ(CellKind(chat, 0, 1), 5);
  chat->RemoveAllRows();
  // A slash with nothing or a space behind it is taken as a command and dropped. It returns 1, so
  // a slip like "/ w Ann,hi" isn't sent to the whole room as chat.
  for (const char* line : {"/", "/   ", "/ w Ann,hi"}) EXPECT_EQ(chat->ParseCommand(line, 1), 1) << line;
  EXPECT_EQ(chat->RowCount(), 0);
  // The slash must be the very first character. A line with a space before it, an empty line and
  // null all give 0, which leaves them to be handled as ordinary chat.
  for (const char* line : {"", " /w Ann,hi", "hello /w", static_cast<const char*>(nullptr)}) EXPECT_EQ(chat->ParseCommand(line, 1), 0);
  // Sent as chat, the lone slash goes nowhere.
  chat->OnChildNotify(chat->FindChild("<SEND>"), WEVENT_ACCEPT, 0, 0);
  chat->SetText(GString("/"));
  chat->OnChildNotify(chat->FindChild("<SEND>"), WEVENT_ACCEPT, 0, 0);
  EXPECT_TRUE(gRoomSends.empty());
}

TEST(ChatTokenize, Cases) {
  struct Case {
    const char* line;
    const char* delims;
    const char* skip;
    const char* trim;
    const char* token;  // null: none
    int advance;
  };
  // The advance counts from the start of the buffer to just behind the delimiter: "  Ann  , hi"
  // gives 2 + 3 + 2 + 1 = 8. Where no delimiter is found the terminator is counted instead, so "no
  // comma" with its 8 characters gives 9. A caller that adds this to its pointer is then past the
  // end and must not read on.
  const Case cases[] = {
      {"Ann,hello", ",", " ", " ", "Ann", 4},
      {"  Ann  , hi", ",", " ", " ", "Ann", 8},
      {"no comma", ",", " ", " ", "no comma", 9},
      {",x", ",", " ", " ", nullptr, 1},
      {"   ", ",", " ", " ", nullptr, 4},
      {"", ",", " ", " ", nullptr, 1},
      {"whole line", nullptr, nullptr, nullptr, "whole line", 11},
      {"a;b", ";,", nullptr, nullptr, "a", 2},
      {"xxabcyy", nullptr, "x", "y", "abc", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    char buffer[64];
    // Each case is copied into a writable buffer, as a string literal must not be modified.
    std::snprintf(buffer, sizeof buffer, "%s", c.line);
    // Starts at a value no case expects, so the comparison shows that the advance is written even
    // when there is no token.
    int advance = -1;
    const char* token = Chat_Tokenize(buffer, &advance, c.delims, c.skip, c.trim);
    if (c.token) {
      ASSERT_NE(token, nullptr);
      EXPECT_STREQ(token, c.token);
    } else {
      EXPECT_EQ(token, nullptr);
    }
    EXPECT_EQ(advance, c.advance);
  }
  int advance = 5;
  EXPECT_EQ(Chat_Tokenize(nullptr, &advance, ",", nullptr, nullptr), nullptr);
}

TEST_F(ChatBox, MutedNamesJoinWithinTheirBuffer) {
  contacts_->Put(1, "Ann", true, true, true);
  contacts_->Put(2, "Bob", true, true, false);
  contacts_->Put(3, "Cyrano", true, true, true);
  contacts_->Put(4, "Di", true, true, true);
  char out[64];
  VChat_JoinMutedNames(&contacts_->list, out, sizeof out);
  EXPECT_STREQ(out, "Ann;Cyrano;Di");
  // "Ann;Cyrano" does not fit in 10 bytes with its terminator; "Di" still does.
  VChat_JoinMutedNames(&contacts_->list, out, 10);
  // "Ann" plus ";Cyrano" makes 10 characters and needs 11 bytes, one too many. The name is skipped
  // and the join goes on: "Ann;Di" needs 7. Names are left out whole and not cut.
  EXPECT_STREQ(out, "Ann;Di");
}

// ---- Throttle ----

TEST_F(ChatBox, TheThrottleDelaysBurstsAndForgetsThemInQuiet) {
  VChat* chat = MakeBox();
  // One entry as the throttle sees it: the clock is set, the new text is judged against the last
  // one, and then it becomes the last one. Storing it before the call would make every entry look
  // like a repeat.
  auto entry = [&](int32_t at, const char* text) {
    boxtest::gTicks = at;
    chat->Throttle(text);
    chat->mLastSent[0] = 0;
    std::snprintf(chat->mLastSent, sizeof chat->mLastSent, "%s", text);
  };
  // Counts the notices and removes them, so each check sees those that came since the previous
  // one.
  auto notices = [] { return MainLines().size(); };
  // Three quick entries, 100 ticks apart, are free; the fourth costs 64 ticks.
  entry(1000, "first line here");
  entry(1100, "second line here");
  entry(1200, "third line here");
  EXPECT_EQ(chat->mDelay, 0);
  EXPECT_EQ(chat->mReleaseTime, 0);
  entry(1300, "fourth line here");
  EXPECT_EQ(chat->mDelay, 64);
  // The release time is the moment of the entry plus the delay, 1300 + 64. That tick itself is
  // already free, as the two checks below show.
  EXPECT_EQ(chat->mReleaseTime, 1364);
  boxtest::gTicks = 1363;
  EXPECT_TRUE(chat->Throttled());
  boxtest::gTicks = 1364;
  EXPECT_FALSE(chat->Throttled());
  EXPECT_EQ(notices(), 0u);
  // A repeat costs 128, and no notice yet: the delay was not past 64. The next one is noticed.
  entry(1400, "fourth line here");
  // Penalties add up while the entries stay quick: 64 from before plus 128 for the repeat. The
  // next text is a different one and costs 64, which makes 256.
  EXPECT_EQ(chat->mDelay, 192);
  EXPECT_EQ(notices(), 0u);
  entry(1500, "again and again");
  EXPECT_EQ(chat->mDelay, 256);
  EXPECT_EQ(notices(), 1u);
  for (int i = 1; i < 20; ++i) entry(1500 + 10 * i, "again and again");
  // Each of the 19 repeats would add 128, but the delay stops at 1024. It gets there after six of
  // them, as 256 + 6 * 128 = 1024.
  EXPECT_EQ(chat->mDelay, 1024);
  MainLines();

  // Slow enough: no penalty, the burst count falls by one; after 40 s of quiet it is forgotten.
  const int32_t burst = chat->mBurst;
  // The count has to be above 1 here, or lowering it by one and forgetting it would give the same
  // result in the checks below.
  ASSERT_GT(burst, 1);
  // The last quick entry was at 1690, so 2310 ticks have passed. That clears the delay and the
  // release time, while the burst count falls by a single step.
  entry(4000, "slow line one");
  EXPECT_EQ(chat->mDelay, 0);
  EXPECT_EQ(chat->mReleaseTime, 0);
  EXPECT_EQ(chat->mBurst, burst - 1);
  // A gap of 5121 ticks is just over 40 s at 128 ticks a second. The count then drops to zero from
  // whatever it was.
  entry(4000 + 5121, "slow line two");
  EXPECT_EQ(chat->mBurst, 0);

  // The fourth quick one of a fresh box whose texts repeat: 128 at once.
  VChat* other = MakeBox();
  // The throttle's state belongs to each box, so this one starts with its own free entries. The
  // second and third already repeat the first and still cost nothing.
  for (int32_t at : {20000, 20010, 20020}) {
    boxtest::gTicks = at;
    other->Throttle("same text");
    std::snprintf(other->mLastSent, sizeof other->mLastSent, "same text");
  }
  boxtest::gTicks = 20030;
  other->Throttle("same text");
  EXPECT_EQ(other->mDelay, 128);
}

TEST_F(ChatBox, AThrottledBoxIgnoresEnterAndItsParts) {
  VChat* chat = MakeBox();
  Online_Lobby()->chatServer.room.EditRecord([](cTQN_RoomRecord& r) { r.inRoom = 1; });
  for (int i = 0; i < 4; ++i) {
    // Four different texts within 30 ticks: the fourth brings the delay of 64 but is still sent
    // itself. The throttle holds back what comes after it.
    boxtest::gTicks += 10;
    Type(chat, ("message number " + std::to_string(i)).c_str());
  }
  ASSERT_EQ(gRoomSends.size(), 4u);
  ASSERT_TRUE(chat->Throttled());
  Type(chat, "held back");
  chat->OnChildNotify(chat->FindChild("<SEND>"), WEVENT_ACCEPT, 0, 0);
  EXPECT_EQ(gRoomSends.size(), 4u);
  EXPECT_EQ(Str(chat->GetText()), "held back");
  // Moves the clock exactly to the release time, 64 ticks after the fourth message. The text kept
  // in the field can then be sent.
  boxtest::gTicks += 64;
  Type(chat, "held back");
  Online_Lobby()->chatServer.room.EditRecord([](cTQN_RoomRecord& r) { r.inRoom = 0; });
  EXPECT_EQ(gRoomSends.size(), 5u);
  EXPECT_EQ(Str(chat->GetText()), "");
}

// The Whisper part sends to the player picked in the list beside the box: its sibling
// "<PLAYERS>", else the navigation frame's. A sibling of that name that is no player list, or no
// picked player, sends nothing and keeps the text.
TEST_F(ChatBox, TheWhisperPartSendsToThePlayerPickedInTheFramesList) {
  VChat* chat = MakeBox();
  auto* frame = new GWidget(page_);
  // The box has no sibling named "<PLAYERS>" yet, so the search goes on to the frame of this name
  // and finds the list inside it.
  frame->mName = "NavFrame";
  auto* players = new VChannelUserList(frame);
  players->mName = "<PLAYERS>";
  players->mListStyle |= LS_MULTISELECT;
  for (const auto& [id, name] : {std::pair<uint32_t, const char*>{5002, "Rival Driver"}, {5003, "Third"}}) {
    const int32_t row = players->GetRowCount();
    players->InsertRow(row);
    // The cell's data carries the player's id, and the send takes its target from there and not
    // from the shown name. Row 1 therefore leads to target 5003.
    players->SetItem(GListItem(name, static_cast<intptr_t>(id)), row, 0);
    players->SetItem(GListItem("7", static_cast<intptr_t>(id)), row, 1);
  }
  EXPECT_EQ(Chat_PlayerList(chat), players);
  GUI* whisper = chat->FindChild("<WHISPER>");

  chat->SetText(GString("nobody picked"));
  chat->OnChildNotify(whisper, BEVENT_PRESSED, 0, 0);
  EXPECT_TRUE(gRoomSends.empty());
  EXPECT_EQ(Str(chat->GetText()), "nobody picked");

  players->SetItemSelected(1, 1);
  chat->SetText(GString("psst"));
  chat->OnChildNotify(whisper, BEVENT_PRESSED, 0, 0);
  ASSERT_EQ(gRoomSends.size(), 1u);
  // The whisper goes out as room chat with a single target, not as a direct text. Like the send
  // part, it works here with no room set.
  EXPECT_EQ(gRoomSends[0].text, "psst");
  EXPECT_EQ(gRoomSends[0].targets, (std::vector<int32_t>{5003}));
  EXPECT_EQ(Str(chat->GetText()), "");

  auto* plain = new GListBox(page_);
  plain->mName = "<PLAYERS>";
  EXPECT_EQ(Chat_PlayerList(chat), nullptr) << "the box's own sibling holds, and it is no player list";
  // Moves the clock on, so that the refusal below comes from the missing player list and not from
  // the throttle.
  boxtest::gTicks += 64;
  chat->SetText(GString("again"));
  chat->OnChildNotify(whisper, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(gRoomSends.size(), 1u);
  EXPECT_EQ(Str(chat->GetText()), "again");
}


// Home's list is narrower than the community pages' and stands beside the race buttons: it keeps
// its own rectangle, enlarged or not, but still gets the rows; and the next wide list keeps its own
// rather than taking Home's.
TEST_F(ChatBox, AListOfAnotherShapeKeepsItsOwnSizeButGetsTheRows) {
  VChat* wide = MakeBox();
  const GRect wideFirst = wide->GetList()->mBounds;
  wide->GetList()->FindChild("<EXPAND>")->DispatchEvent(BEVENT_PRESSED, 0, 0);  // enlarged
  wide->AddLine("p", "from the community page", 0, 1);
  GDestroyWidget(wide);

  // The box isn't begun yet, because beginning is when it decides whether the carried size suits
  // its list. Home's rectangle must be in place by then.
  VChat* home = MakeBox(240, false);
  // 370 by 52 against the wide list's 400 by 120. Taking over the enlarged wide size would move
  // the top from -54 to -224.
  const GRect own(-54, 0, 370, 52);
  home->GetList()->mBounds = own;
  home->BroadcastBegin();
  GListBox* list = home->GetList();
  EXPECT_EQ(list->mBounds.top, own.top);
  EXPECT_EQ(list->mBounds.width, own.width);
  EXPECT_EQ(list->mBounds.height, own.height);
  ASSERT_EQ(home->RowCount(), 1);
  EXPECT_EQ(CellText(home, 0, 1), "from the community page");
  // Its own expand part works from its own size: up by the grow amount and back.
  list->FindChild("<EXPAND>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  // The grow amount applies to this list's own top: -54 - 100 = -154. The second press brings back
  // its height of 52, not that of the wide list.
  EXPECT_EQ(list->mBounds.top, own.top - 100);
  list->FindChild("<EXPAND>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(list->mBounds.height, own.height);
  GDestroyWidget(home);

  VChat* back = MakeBox();
  // The wide list is back at its first size, not enlarged, although the first wide box was left
  // enlarged: the visit to Home has ended that state. The row has still passed through both
  // changes of page.
  EXPECT_EQ(back->GetList()->mBounds.top, wideFirst.top);
  EXPECT_EQ(back->GetList()->mBounds.width, wideFirst.width);
  EXPECT_EQ(back->GetList()->mBounds.height, wideFirst.height);
  EXPECT_EQ(back->RowCount(), 1);
}

}  // namespace
