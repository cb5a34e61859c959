// The navigation frame's handlers on a started toolkit: the page buttons and title, the asks
// before leaving for the login, the chat requests the frame refuses, the notice tag, the profile
// panel without a car, the cash blink, the contact watcher and the clock's texts.
#include "frontend/lframe.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "frontend/box_fixture.h"
#include "cars/parts.h"
#include "catalog/dbparts.h"
#include "db/dbserver.h"
#include "frontend/cache_fixture.h"
#include "frontend/fei.h"
#include "frontend/fepages.h"
#include "frontend/vwidgets.h"
#include "gui/ganimimage.h"
#include "gui/gbutton.h"
#include "gui/glistbox.h"
#include "gui/gtext.h"
#include "online/chat.h"
#include "online/chatfilter.h"
#include "online/directchat.h"
#include "online/gameserver.h"
#include "online/inet.h"
#include "online/inetparts.h"
#include "online/lobbyuser.h"
#include "shell/gmesetup.h"
#include "support/paths.h"

using boxtest::Str;

namespace {

// ---- online stand-ins ----

ContactRecord Contact(uint32_t id, const char* name, uint16_t online, uint16_t watch, uint32_t club = 0,
                      int16_t level = -1, uint32_t lastSeen = 0) {
  // Fields are written by byte offset into a zeroed record: id at 0, name from 4, online at 38,
  // watch at 40, club at 128, level at 141, last seen at 152. Offset 141 is odd, so the level goes
  // in through memcpy and not through a 16-bit store, which would be misaligned.
  ContactRecord r{};
  auto* p = reinterpret_cast<uint8_t*>(&r);
  std::memcpy(p + 0, &id, 4);
  // At most 31 characters are copied, so byte 35 keeps its zero from the initialisation and ends
  // the name even when strncpy adds no terminator.
  std::strncpy(reinterpret_cast<char*>(p + 4), name, 31);
  std::memcpy(p + 38, &online, 2);
  std::memcpy(p + 40, &watch, 2);
  std::memcpy(p + 128, &club, 4);
  // A level of 0 or more sets bit 0x08 of byte 132 together with the value. The default of -1
  // leaves both at zero, so Bob's and Cat's records carry no level at all.
  if (level >= 0) {
    p[132] |= 0x08;
    std::memcpy(p + 141, &level, 2);
  }
  std::memcpy(p + 152, &lastSeen, 4);
  return r;
}

// The contacts service: its list, the copies it kept ("reported") and the muted names.
class FakeContacts : public INet_Contacts {
 public:
  // `list` is the present state handed out by GetContactList, and `reported` is the state as of
  // the last scan, searched by FindContactByKey. A notice comes from a difference between the two,
  // so a test sets up a change by filling them differently.
  ContactList list, reported;
  std::vector<std::string> muted;
  // Ids in the order UpdateContact received them, repeats kept, so the size counts records over
  // all scans: four contacts scanned twice give 8.
  std::vector<uint32_t> updated;
  cQ* GetContactList() override { return &list; }
  int32_t AddContactByName(const char*, uint32_t, const char*) override { return 0; }
  int32_t AddContact(uint32_t, uint32_t) override { return 0; }
  int32_t RemoveContact(uint32_t) override { return 0; }
  int32_t RemoveContactByName(const char*) override { return 0; }
  int32_t RemoveSelectedContact() override { return 0; }
  int32_t IsContact(uint32_t) override { return 0; }
  int32_t SelectContact(uint32_t) override { return 0; }
  // Replaces the kept copy by removing the old record for this id before adding the new one. The
  // next scan then compares against the state just reported, which is why an unchanged contact
  // gives no second notice.
  int32_t UpdateContact(const void* record) override {
    const auto* r = static_cast<const ContactRecord*>(record);
    updated.push_back(r->buddy.buddyId);
    reported.Remove(&r->buddy.buddyId);
    reported.Add(r, "test");
    return 0;
  }
  int32_t StoreContactInfo(const void*, int) override { return 0; }
  // Answers 1 for a name held in `muted`, compared exactly and with case. The null check stands
  // before the comparison because comparing a std::string with a null pointer is undefined.
  int32_t GetSelectedContact(const char* name) override {
    for (const auto& m : muted)
      if (name && m == name) return 1;
    return 0;
  }
  int32_t StoreContactByName(const char*, int) override { return 0; }
  int32_t RemoveContactLocal(const char*) override { return 0; }
  int32_t RequestContactInfo(uint32_t, INetContactCallback, intptr_t) override { return 0; }
  int32_t RequestContactInfoByName(const char*, INetContactCallback, intptr_t) override { return 0; }
  int32_t FindContactByName(const char*, void*) override { return 0; }
  int32_t LocateUser(const char*, int) override { return 0; }
  int32_t GetLocateResult() override { return 0; }
  int32_t GetLocateServer() override { return 0; }
  // Searches the kept copies and not the current list, so the caller gets the contact as it was at
  // the previous scan.
  int32_t FindContactByKey(uint32_t id, void* out) override { return reported.Find(&id, out) ? 1 : 0; }
};

// Mail service with one input and one counter: `newMail` drives both GetNewMailCount and
// HasNewMail, and `checks` counts calls of QueueOp5. The remaining methods do nothing and answer
// zero, null or an empty string.
class FakeMail : public INet_Mail {
 public:
  int32_t newMail = 0;
  int checks = 0;
  int32_t Reset() override { return 0; }
  int32_t RefreshMail() override { return 0; }
  int32_t GetMail(uint32_t, int) override { return 0; }
  int32_t SendText(const char*) override { return 0; }
  int32_t SendMail(const char*, const char*, uint32_t) override { return 0; }
  int32_t DeleteMail(uint32_t) override { return 0; }
  int32_t QueueOp1() override { return 0; }
  int32_t QueueOp4() override { return 0; }
  cQ* GetMailList() override { return nullptr; }
  const char* GetSecondList() override { return ""; }
  const char* GetMailData() override { return ""; }
  int32_t GetMailCount() override { return 0; }
  int32_t QueueOp5() override { return ++checks; }
  int32_t GetNewMailCount() override { return newMail; }
  int32_t HasNewMail(int) override { return newMail ? 1 : 0; }
  int32_t SetMailFile(const char*) override { return 0; }
  int32_t LoadMailFile() override { return 0; }
  int32_t SaveMailFile() override { return 0; }
  int32_t GetMailFileState() override { return 0; }
  int32_t CountMail() override { return 0; }
};

// The lambdas given to the frame capture nothing, so they reach the current test's objects through
// these globals. SetUp points them at fresh objects each time, and TearDown withdraws the lambdas
// before it deletes those objects.
FakeContacts* gContacts = nullptr;
FakeMail* gMail = nullptr;
cTQN_PrimaryLobbyServer* gLobby = nullptr;
// gTrade and gInRoom are the answers the hooks give, set by a test before an idle pass.
// gContactsOpened counts calls of the contacts dialog hook.
int gTrade = 0;
int gInRoom = 0;
int gContactsOpened = 0;

// Looks an expected text up by its key through the provider that SetUp installs, so the tests
// don't depend on the wording in the text table.
std::string TextOf(const char* key) { return Str(FeTextById(gFeTextProvider.FindTextId(key))); }

// Empties the main chat list and returns its lines in order. Taking is destructive: a second call
// returns only what was added since, which lets a test check that a later pass stayed silent.
// Kind, sender and id are required by the call but dropped.
std::vector<std::string> TakeNotices() {
  std::vector<std::string> lines;
  int kind = 0;
  char sender[64], text[512];
  uint32_t id = 0;
  ChatFilter_Drain();  // lines reach their list through the word filter's worker
  while (Chat_TakeLine(kChatMain, &kind, sender, sizeof sender, text, sizeof text, &id)) lines.push_back(text);
  return lines;
}

// Fixture that connects the navigation frame to contacts, mail and a lobby under the test's
// control. Tests change those services, drive a handler directly or through DispatchEvent, then
// read the widget, the attention flags and the chat notices.
class Frame : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    GSetTextProvider(&gFeTextProvider);  // texts by id read as the game's, as the front end starts them
    // The Back button works on gFeHistory, so each test gets an empty list of its own.
    // LFrame_Reset runs at both ends of a test because the frame remembers things beyond one
    // widget's life, such as dismissed notice kinds, which would otherwise reach the next test.
    history_ = new GCallbackList;
    gFeHistory = history_;
    LFrame_Reset();
    // The notices go to the main chat list; no word list to filter them by.
    scratch_ = testsupport::BuildDir() + "/lframe_no_filter";
    // A file left at this path would be read as a word list, so it is deleted before the path is
    // set, and the path is set before Chat_Init.
    std::remove(scratch_.c_str());
    ChatFilter_SetPath(scratch_.c_str());
    Chat_Init();
    contacts_ = new FakeContacts;
    mail_ = new FakeMail;
    lobby_ = new cTQN_PrimaryLobbyServer;
    // Ids 10 and 20 are the ordinary senders in the chat tests. 0x08000030 carries a high bit that
    // the other two lack and is the one used as the staff sender.
    for (uint32_t id : {10u, 20u, 0x08000030u}) lobby_->userList.AddOrUpdate(cTQN_User(id, "u", nullptr, 0));
    gContacts = contacts_;
    gMail = mail_;
    gLobby = lobby_;
    gTrade = gInRoom = gContactsOpened = 0;
    // Static, so the address given to LFrame_SetOnline stays valid after SetUp returns. The table
    // is built once, but its lambdas read the globals when called and so find each test's new
    // objects.
    static const tLFrameOnline online = {[] { return &gLobby->directChat; },
                                         []() -> INet_Contacts* { return gContacts; },
                                         []() -> INet_Mail* { return gMail; }};
    LFrame_SetOnline(&online);
    // Hooks not named here stay null. A test that installs its own set replaces this one as a
    // whole, as the trade test does.
    tLFrameScreenHooks hooks{};
    hooks.tradeIsRequestPending = [] { return gTrade; };
    hooks.contactsOpenDialog = [] { ++gContactsOpened; };
    LFrame_SetScreenHooks(&hooks);
    tFeScreenHooks screens{};
    screens.pitInRaceRoom = [] { return gInRoom; };
    FeSetScreenHooks(&screens);
    // An empty reference means no active car, the state the indicator and repair tests in this
    // fixture start from.
    GmeSetup_SetActiveCar(tCarRef{});
  }
  // Undone in reverse: the hooks and the online table go first, so nothing in the frame can still
  // call into the services when they are deleted, and gFeHistory is cleared before its list is
  // freed.
  void TearDown() override {
    FeSetScreenHooks(nullptr);
    LFrame_SetScreenHooks(nullptr);
    LFrame_SetOnline(nullptr);
    LFrame_Reset();
    Chat_Shutdown();
    ChatFilter_SetPath(nullptr);
    delete lobby_;
    delete mail_;
    delete contacts_;
    gFeHistory = nullptr;
    delete history_;
    Boxes::TearDown();
  }
  // Runs the handler as the toolkit does once the description bound it: begin, then the
  // initial update.
  template <typename W>
  W* Make(GEventHandler handler, const char* name = nullptr) {
    // Only GEVENT_BEGIN is sent here; a test that needs the initial update dispatches it itself,
    // as those for Home and Back do. The name is set first so that the handler already sees it.
    // With a null handler the result is a plain widget. The test destroys what it gets with
    // GDestroyWidget.
    auto* w = new W(page_);
    if (name) w->SetName(GString(name));
    if (handler) handler(w, GEVENT_BEGIN, 0, 0);
    return w;
  }
  // Builds a direct chat frame as it would arrive: 97 in byte 0, the subtype in bytes 5 to 8, the
  // request number in byte 9, the rest zero. Passing it to OnFrame takes the same path as a
  // received request. The subtype is copied by memcpy because offset 5 is not aligned.
  void Request(uint32_t from, const char* name, uint8_t number) {
    uint8_t frame[12] = {97};
    const int32_t subtype = kDirectRequest;
    std::memcpy(frame + 5, &subtype, 4);
    frame[9] = number;
    lobby_->directChat.OnFrame(from, name, frame, sizeof frame);
  }
  GCallbackList* history_ = nullptr;
  std::string scratch_;
  FakeContacts* contacts_ = nullptr;
  FakeMail* mail_ = nullptr;
  cTQN_PrimaryLobbyServer* lobby_ = nullptr;
};

// Runs the same three widgets on Home and on another page, where each expectation is reversed:
// Home shows the logo with its own button disabled, and Garage shows the page title with the
// button enabled.
TEST_F(Frame, HomeButtonAndTitleOnTheHomePageAndElsewhere) {
  struct Case {
    const char* page;
    bool homeEnabled, titleShown, logoShown;
  } cases[] = {{"Home", false, false, true}, {"Garage", true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    page_->SetName(GString(c.page));
    page_->mTitle = GString("Somewhere");
    auto* home = Make<GButton>(LFrame_Home);
    home->DispatchEvent(GEVENT_INITIALUPDATE, 0, 0);
    auto* logo = Make<GText>(nullptr, "<QLMLOGO>");
    // Hidden beforehand, so a visible logo on Home can only be the work of the title handler made
    // next. The logo must therefore exist before the title does.
    logo->Show(0);
    auto* title = Make<GText>(LFrame_SetTitle, "<TITLE>");
    EXPECT_EQ(home->IsEnabled() != 0, c.homeEnabled);
    EXPECT_EQ(title->IsVisible() != 0, c.titleShown);
    EXPECT_EQ(logo->IsVisible() != 0, c.logoShown);
    if (c.titleShown) {
      EXPECT_EQ(Str(title->GetText()), "Somewhere");
    }
    GDestroyWidget(home);
    GDestroyWidget(logo);
    GDestroyWidget(title);
  }
}

// Runs the press once per box answer. Only 2 may leave for the login; 3, 4 and 7 must leave both
// the page and its history as they were.
TEST_F(Frame, BackToTheLoginAsksAndStaysOnAnyAnswerButTheFirst) {
  for (int32_t answer : {2, 3, 4, 7}) {
    SCOPED_TRACE(answer);
    FeClearHistory();
    // FePushHistory records the page shown at that moment, so the page is called Login for the
    // push and renamed Home afterwards. Back then has Login as its target.
    page_->SetName(GString("Login"));
    FePushHistory();
    page_->SetName(GString("Home"));
    page_->mResult = 0;
    boxtest::gSeen.clear();
    boxtest::gAnswer = [answer](GUI*, int32_t) { return answer; };
    auto* back = Make<GButton>(LFrame_Back);
    back->DispatchEvent(GEVENT_INITIALUPDATE, 0, 0);
    EXPECT_TRUE(back->IsEnabled());
    back->DispatchEvent(BEVENT_PRESSED, 0, 0);
    ASSERT_EQ(boxtest::gSeen.size(), 1u);
    EXPECT_EQ(boxtest::gSeen[0].style, 4);
    EXPECT_EQ(boxtest::gSeen[0].text, TextOf("kTxtDisconnect"));
    if (answer == 2) {
      EXPECT_EQ(Str(page_->GetNextPage()), "Login");
    } else {
      // A refused departure must not use up the history entry, or the next press would have
      // nowhere to go.
      EXPECT_EQ(page_->GetExitCode(), 0);
      EXPECT_EQ(Str(FeGetHistoryHead()), "Login");
    }
    GDestroyWidget(back);
  }
  // Without history there is nowhere to go back to.
  FeClearHistory();
  auto* back = Make<GButton>(LFrame_Back);
  back->DispatchEvent(GEVENT_INITIALUPDATE, 0, 0);
  EXPECT_FALSE(back->IsEnabled());
  GDestroyWidget(back);
}

// Each row sets just one of the two reasons, so each is shown to refuse by itself. A refusal has
// to consume the request, close the session, and leave neither a notice nor a blinking button.
TEST_F(Frame, ChatRequestsFromMutedPlayersOrInARaceRoomAreRefusedWithoutANotice) {
  auto* button = Make<VButton>(nullptr);
  struct Case {
    const char* why;
    bool mute, inRoom;
  } cases[] = {{"muted", true, false}, {"in a race room", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    contacts_->muted.clear();
    if (c.mute) contacts_->muted.push_back("Pest");
    gInRoom = c.inRoom ? 1 : 0;
    Request(20, "Pest", 0);
    LFrame_ContactsIdle(button, GEVENT_IDLE, 0, 0);
    DirectChatRequest r{};
    EXPECT_EQ(lobby_->directChat.PeekIncoming(&r, 0), 0) << "the request is taken";
    DirectChatSession s{};
    lobby_->directChat.GetSession(&s);
    // Taking a request opens an accepting session; only a refusal sent to the asker closes it.
    EXPECT_EQ(s.active, 0);
    EXPECT_TRUE(TakeNotices().empty());
    EXPECT_FALSE(button->IsFlashing());
  }
  // Anyone else is announced once, and the button blinks.
  contacts_->muted.clear();
  gInRoom = 0;
  Request(10, "Friend", 0);
  // Two idle passes over one pending request: the second must not announce it again, hence exactly
  // one notice below.
  LFrame_ContactsIdle(button, GEVENT_IDLE, 0, 0);
  LFrame_ContactsIdle(button, GEVENT_IDLE, 0, 0);
  const auto notices = TakeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("Friend"), std::string::npos);
  EXPECT_TRUE(button->IsFlashing());
  EXPECT_EQ(gVLFrameContactsFlag, kVAttentionPending);
  GDestroyWidget(button);
}

TEST_F(Frame, OnlyStaffSendersOfRequestTwoOpenTheContacts) {
  auto* button = Make<VButton>(nullptr);
  // Same request number as the staff sender's below, so the sender's id is the only thing that
  // decides whether the dialog hook is called.
  Request(10, "Player", 2);
  LFrame_ContactsIdle(button, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(gContactsOpened, 0) << "an ordinary sender opens nothing";
  lobby_->directChat.Send(10, kDirectEnd, 2, nullptr, nullptr, 0);  // drops the pending request
  Request(0x08000030u, "Staff", 2);
  LFrame_ContactsIdle(button, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(gContactsOpened, 1);
  GDestroyWidget(button);
}

TEST_F(Frame, ADismissedNoticeKindNeverReturnsWhileAnotherStillCan) {
  auto* mailButton = Make<GButton>(nullptr, "<MAIL>");
  // The position checks further down show the order of GRect's arguments: top 560, left 500, width
  // 40, height 20. The tag's right edge must therefore land on 500 and its vertical centre on 560
  // + 20 / 2 = 570.
  mailButton->mBounds = GRect(560, 500, 40, 20);
  auto* tag = new GWidget(page_);
  tag->mBounds = GRect(0, 0, 100, 20);
  auto* text = new GText(tag);
  // Both children are named before the tag's GEVENT_BEGIN. The notice's wording is later read from
  // <TEXT>; the test dismisses by sending WEVENT_ACCEPT to the tag itself.
  text->SetName(GString("<TEXT>"));
  auto* close = new GButton(tag);
  close->SetName(GString("<BUTTON>"));
  LFrame_NotifyTag(tag, GEVENT_BEGIN, 0, 0);
  EXPECT_FALSE(tag->IsVisible());

  // Both reasons are raised together and stay raised, so the tag's choice shows the ranking: kind
  // 1 is mail, kind 2 a trade, 0 no notice.
  mail_->newMail = 1;
  gTrade = 1;
  tag->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_EQ(LFrame_NoticeKind(), 1) << "mail comes before a trade";
  EXPECT_TRUE(tag->IsVisible());
  EXPECT_EQ(Str(text->GetText()), TextOf("kTxtYouHaveNewMess"));
  // Right edge on the target's left edge, centred on it vertically.
  EXPECT_EQ(tag->mBounds.GetRight(), 500);
  EXPECT_EQ(tag->mBounds.top + tag->mBounds.height / 2, 570);

  // Accepting marks the kind now shown as dismissed, and the next idle pass picks again. Mail is
  // still waiting at this point, so reaching kind 2 proves the dismissal and not an emptied
  // mailbox.
  tag->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  tag->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_EQ(LFrame_NoticeKind(), 2) << "the trade shows once the mail is dismissed";

  tag->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  tag->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_EQ(LFrame_NoticeKind(), 0);
  EXPECT_FALSE(tag->IsVisible());

  // New mail again later in the run: still dismissed, also on a new page's tag.
  LFrame_NotifyTag(tag, GEVENT_DESTROY, 0, 0);
  // The count rises from 1 to 2 between destroy and begin, so neither a fresh tag nor more mail
  // may revive the kind. The dismissal is thus kept outside the widget.
  mail_->newMail = 2;
  LFrame_NotifyTag(tag, GEVENT_BEGIN, 0, 0);
  tag->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_FALSE(tag->IsVisible());
  GDestroyWidget(tag);
  GDestroyWidget(mailButton);
}

// A trade request makes the Trade button blink and says so once; a press opens the request, and
// without one the player is told there is none; the blinking stops with the request.
TEST_F(Frame, ATradeRequestBlinksTheButtonOnceAnnouncedAndOpensOnAPress) {
  // Static because the hook's lambda captures nothing. It is set back separately since a static's
  // initial value applies only once per process, and the test may run again.
  static int opened;
  opened = 0;
  tLFrameScreenHooks hooks{};
  hooks.tradeIsRequestPending = [] { return gTrade; };
  hooks.tradeOpenPending = [] { ++opened; };
  LFrame_SetScreenHooks(&hooks);
  auto* trade = Make<VButton>(LFrame_TradeWindow);
  trade->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_FALSE(trade->IsFlashing());
  EXPECT_EQ(gVLFrameTradeFlag, kVAttentionNone);

  gTrade = 1;
  // The first pass starts the blinking and posts the notice; the second finds the request still
  // pending and must add nothing.
  trade->DispatchEvent(GEVENT_IDLE, 0, 0);
  trade->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_TRUE(trade->IsFlashing());
  EXPECT_EQ(gVLFrameTradeFlag, kVAttentionPending);
  const auto notices = TakeNotices();
  ASSERT_EQ(notices.size(), 1u) << "announced once";
  EXPECT_EQ(notices[0], TextOf("kTxtTradeRequested"));
  trade->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(boxtest::gSeen.empty());

  // The idle pass, not the press, ends the blinking: it asks the hook again and finds no request.
  // The following press then leads to a message box, and `opened` stays at 1.
  gTrade = 0;
  trade->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_FALSE(trade->IsFlashing());
  EXPECT_EQ(gVLFrameTradeFlag, kVAttentionNone);
  trade->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, TextOf("kTxtNoTradeRequest"));
  GDestroyWidget(trade);
}

TEST_F(Frame, NoActiveCarHidesTheIndicatorsAndSaysSo) {
  GmeSetup_SetActiveCar(tCarRef{});
  std::vector<GAnimImage*> bars;
  // Each bar is shown first, so that being hidden afterwards is the handler's doing. The handlers
  // get a single idle event directly, without a begin.
  for (GEventHandler h : {LFrame_SetEng, LFrame_SetBody, LFrame_SetChassis}) {
    auto* bar = Make<GAnimImage>(nullptr);
    bar->Show(1);
    h(bar, GEVENT_IDLE, 0, 0);
    EXPECT_FALSE(bar->IsVisible());
    bars.push_back(bar);
  }
  auto* car = Make<GText>(LFrame_ProfileCar);
  car->DispatchEvent(GEVENT_IDLE, 1, 0);
  EXPECT_EQ(Str(car->GetText()), "No active car");
  EXPECT_EQ(Str(car->mToolTip), TextOf("kTxtNotInCar"));
  // Nothing decides whether the car may be changed yet: the text does not take presses.
  EXPECT_FALSE(car->IsEnabled());
  for (auto* b : bars) GDestroyWidget(b);
  GDestroyWidget(car);
}

TEST_F(Frame, RepairAllIsDisabledWithoutACarToRepair) {
  // SetUp cleared the active car, so there is nothing to repair. The cases with a car need its
  // cached record and are tested in FrameCar.
  auto* repair = Make<GButton>(LFrame_ProfileRepairAll);
  repair->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_FALSE(repair->IsEnabled());
  GDestroyWidget(repair);
}

// The toolkit clock stands still during the 31 passes, so the flips come from counting passes:
// hidden in 0 to 14, shown in 15 to 29, hidden again at 30. Only the end of the blink depends on
// time.
TEST_F(Frame, CashBlinksForThreeSecondsFifteenPassesAtATime) {
  auto* cash = Make<GText>(nullptr);
  cash->Show(1);
  LFrame_BlinkCash();
  std::vector<bool> seen;
  for (int pass = 0; pass < 31; ++pass) {
    LFrame_ProfileCash(cash, GEVENT_IDLE, 0, 0);
    seen.push_back(cash->IsVisible() != 0);
  }
  // Hidden for 15 passes (no persona record, so nothing to show between), then the toggle flips.
  for (int pass = 0; pass < 15; ++pass) EXPECT_FALSE(seen[pass]) << pass;
  for (int pass = 15; pass < 30; ++pass) EXPECT_TRUE(seen[pass]) << pass;
  EXPECT_FALSE(seen[30]);
  // A second start while one runs changes nothing; past its end the blink stops.
  LFrame_BlinkCash();
  // 3 * 128 + 1 = 385 ticks, one past three seconds. The first pass after that ends the blink by
  // showing the field; the pass after it goes back to the normal rule, under which a field without
  // a persona record is hidden.
  boxtest::gTicks += 3 * 128 + 1;
  LFrame_ProfileCash(cash, GEVENT_IDLE, 0, 0);
  EXPECT_TRUE(cash->IsVisible()) << "the blink's end shows the field";
  LFrame_ProfileCash(cash, GEVENT_IDLE, 0, 0);
  EXPECT_FALSE(cash->IsVisible()) << "without a persona record the cash stays hidden";
  GDestroyWidget(cash);
}

// Covers one scan with a change for each kind of notice, then the wait before the next. Dan's
// level and online state both change, but his watch value is 0, so he gives no notice while his
// record is still handed back.
TEST_F(Frame, ContactWatcherPostsAdvancesAndLogOnsAgainstTheKeptCopies) {
  // What the service kept from the last scan.
  ContactRecord kept[] = {Contact(1, "Ann", 1, 1, 0, 3), Contact(2, "Bob", 1, 1), Contact(3, "Cat", 0, 1),
                          Contact(4, "Dan", 1, 0, 0, 1)};
  // Written straight into `reported`, not through UpdateContact, so `updated` stays empty until
  // the frame's own scan.
  for (const auto& k : kept) contacts_->reported.Add(&k, "test");
  // Now: Ann went up a level, Bob logged off, Cat logged on, Dan is not watched.
  ContactRecord now[] = {Contact(1, "Ann", 1, 1, 0, 4, 1), Contact(2, "Bob", 0, 1, 0, -1, 1),
                         Contact(3, "Cat", 1, 1, 0, -1, 0), Contact(4, "Dan", 0, 0, 0, 5, 1)};
  for (const auto& n : now) contacts_->list.Add(&n, "test");

  auto* button = Make<VButton>(nullptr);
  // A fixed start makes the next scan due at 100000 + 15360 = 115360.
  boxtest::gTicks = 100000;
  LFrame_ContactsIdle(button, GEVENT_IDLE, 0, 0);
  std::vector<std::string> notices = TakeNotices();
  // Compared as a whole vector, so the order counts as well: notices come in the order of the
  // contact list.
  const std::vector<std::string> expected = {"Ann has advanced to level 4.", "Bob has logged off.", "Cat has logged on."};
  EXPECT_EQ(notices, expected);
  EXPECT_EQ(contacts_->updated, (std::vector<uint32_t>{1, 2, 3, 4})) << "every record goes back to the service";
  EXPECT_EQ(mail_->checks, 1);

  // The next scan waits two minutes of ticks; the states seen were kept, so nothing repeats.
  boxtest::gTicks += 15359;
  LFrame_ContactsIdle(button, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(contacts_->updated.size(), 4u);
  boxtest::gTicks += 1;
  LFrame_ContactsIdle(button, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(contacts_->updated.size(), 8u);
  EXPECT_TRUE(TakeNotices().empty());
  EXPECT_EQ(mail_->checks, 2);
  GDestroyWidget(button);
}

TEST_F(Frame, ClockTextsInTheCLocale) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026. The
  // weekday is given by hand because nothing here derives it from the date. Hour 0 has to read as
  // 12 AM.
  t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 17, t.tm_hour = 0, t.tm_min = 5, t.tm_wday = 4;
  std::string text, tip;
  LFrame_FormatClock(t, "GMT", &text, &tip);
  EXPECT_EQ(text, "Thu 12:05 AM GMT");
  EXPECT_EQ(tip, "Thu 12/17/26 GMT");
}

TEST_F(Frame, ClockTextsMatchPythonsStrftime) {
  // Midnight and noon (12, not 0), a leap day, the year 2000's "00", times past 2038.
  const int64_t times[] = {0, 43200, 951782400, 946684799, 1766016300, 1766059199, 4102444800, 2147483648};
  // Two of the values sit one second before a change: 946684799 is the end of 1999, and 1766059199
  // is 11:59:59 in the morning, just before AM turns to PM. 2147483648 is the first second that a
  // signed 32-bit count can't hold.
  std::string args;
  std::vector<std::string> ours;
  for (int64_t s : times) {
    args += " " + std::to_string(s);
    const time_t t = static_cast<time_t>(s);
    std::tm tm{};
    // Broken down in UTC, so the result doesn't depend on the time zone of the machine running the
    // test.
    gmtime_r(&t, &tm);
    std::string text, tip;
    LFrame_FormatClock(tm, "", &text, &tip);
    // One entry per time, text and tool tip joined by a tab. The script has to print its lines in
    // this form and in the order of its arguments for the vectors to match.
    ours.push_back(text + "\t" + tip);
  }
  const std::string command = "python3 '" + testsupport::InSource("tests/frontend/clock_check.py") + "'" + args;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Checked before comparing, so a Python that is absent or fails reports its output here and not
  // as a mismatch of clock texts.
  ASSERT_EQ(::pclose(pipe), 0) << out;
  std::vector<std::string> theirs;
  // Splits on line ends only: a last piece without a newline is dropped, so the script must end
  // its final line with one.
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) theirs.push_back(out.substr(at, nl - at));
  EXPECT_EQ(ours, theirs);
}

TEST_F(Frame, TitlesAndPathsWithStrayConversionsShowAsTheyStand) {
  page_->SetName(GString("Garage"));
  // The title must reach the widget as data. Used as a printf format, %n and %s would ask for
  // arguments that nobody passed.
  page_->mTitle = GString("100%n done %s");
  auto* title = Make<GText>(LFrame_SetTitle);
  EXPECT_EQ(Str(title->GetText()), "100%n done %s");
  page_->mNavPath = GString("Cars/%d%n");
  auto* path = Make<GText>(LFrame_SetNavPath);
  EXPECT_EQ(Str(path->GetText()), "Cars/%d%n");
  EXPECT_TRUE(path->IsVisible());
  // An empty path has nothing to show, so the handler hides its widget; compare the visible one
  // just above.
  page_->mNavPath = GString("");
  auto* empty = Make<GText>(LFrame_SetNavPath);
  EXPECT_FALSE(empty->IsVisible());
  GDestroyWidget(title);
  GDestroyWidget(path);
  GDestroyWidget(empty);
}

TEST_F(Frame, HandlersLeaveWidgetsOfAnotherClassAlone) {
  auto* text = Make<GText>(nullptr);
  text->SetText(GString("as it was"));
  // Counted before the calls, so a handler that attached itself to a widget of the wrong class
  // would show up as a higher count. Each handler must also answer 0 and leave text and visibility
  // unchanged.
  const uint32_t handlers = text->mHandlers.GetCount();
  for (GEventHandler h : {LFrame_Back, LFrame_Home, LFrame_Options, LFrame_ShowPlayerList, LFrame_TradeWindow,
                          LFrame_Clubs, LFrame_ProfileRepairAll, LFrame_MakeRaceMenu})
    EXPECT_EQ(h(text, GEVENT_BEGIN, 0, 0), 0);
  for (GEventHandler h : {LFrame_ContactsIdle, LFrame_SetEng, LFrame_ProfileAvatar})
    EXPECT_EQ(h(text, GEVENT_IDLE, 0, 0), 0);
  EXPECT_EQ(LFrame_DoMenuJump(text, BEVENT_CHECKED, 1, 0), 0);
  EXPECT_EQ(text->mHandlers.GetCount(), handlers);
  EXPECT_EQ(Str(text->GetText()), "as it was");
  EXPECT_TRUE(text->IsVisible());
  GDestroyWidget(text);
}

TEST_F(Frame, PlayerListFollowsItsSwitchAndIsRemembered) {
  page_->SetName(GString("Home"));
  auto* list = Make<GListBox>(nullptr, "<PLAYERS>");
  // Made without a handler because the check style must be in place before GEVENT_BEGIN runs; the
  // handler is therefore called by hand two lines on. The list comes first so that it can be found
  // by its name.
  auto* button = Make<GButton>(nullptr);
  button->mButtonStyle = BS_CHECK;
  LFrame_ShowPlayerList(button, GEVENT_BEGIN, 0, 0);
  EXPECT_FALSE(list->IsVisible()) << "closed at the start of the run";
  // No event is dispatched here: changing the check is enough for the list to open, and the state
  // is remembered outside the button.
  button->SetCheck(1);
  EXPECT_TRUE(list->IsVisible());
  EXPECT_EQ(LFrame_PlayerListState(), 1);
  // Hidden by someone else: the switch follows on the next pass.
  list->Show(0);
  button->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_EQ(button->mChecked, 0);
  EXPECT_EQ(LFrame_PlayerListState(), 0);
  GDestroyWidget(button);
  GDestroyWidget(list);
}

// ---- the active car's record, through the car cache ----

int gRepairs = 0, gBrokenShown = 0;
uint32_t gRepaired = 0;

// Fixture for what depends on the active car's or the persona's record. The caches ask a database
// that the test answers by hand, so a test decides when a record arrives and what it says. The
// hooks count repairs and visits to the broken parts.
class FrameCar : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    gRepairs = gBrokenShown = 0;
    gRepaired = 0;
    tLFrameScreenHooks hooks{};
    hooks.inventoryRepairCar = [](uint32_t id) {
      ++gRepairs;
      gRepaired = id;
      return 1;
    };
    hooks.workShopShowBrokenParts = [] { ++gBrokenShown; };
    LFrame_SetScreenHooks(&hooks);
    tCarRef active;
    // The repair hook must be given this id back, which shows that a press acts on the active car.
    active.instanceId = 4242;
    GmeSetup_SetActiveCar(active);
  }
  void TearDown() override {
    LFrame_SetScreenHooks(nullptr);
    GmeSetup_SetActiveCar(tCarRef{});
    Caches::TearDown();
  }
  // The cache's fetch answered with a car of that state and no parts; the ratings as given.
  void Deliver(uint32_t state, float rating) {
    // Needs a cache without a car: a held copy would be returned at once and fail this check. Call
    // ClearCopy before delivering a second car. The assertions only leave this helper, so callers
    // test HasFatalFailure afterwards.
    ASSERT_EQ(gFeCaches.car->Get(kFeWaitNone, false), nullptr) << "the first ask fetches";
    Answer(state, rating);
  }
  // The fetch already asked for answered with a car of that state.
  void Answer(uint32_t state, float rating) {
    ASSERT_NE(fakedb::Last("car"), nullptr);
    // One zeroed block holds the list header and, directly behind it, the single car that header
    // points to. Anything not set below stays zero, which is how the car comes to have no parts.
    std::vector<uint8_t> record(sizeof(DbCarListResult) + sizeof(CarRecord));
    const intptr_t block = fakedb::NewBlock(record);
    auto* list = reinterpret_cast<DbCarListResult*>(block);
    auto* car = reinterpret_cast<CarRecord*>(block + sizeof(DbCarListResult));
    car->state = state;
    list->count = 1;
    list->car = car;
    // The answer is matched to its request by that request's word, so it has to be the latest
    // "car" request.
    fakedb::Answer(fakedb::Last("car")->word, block);
    ASSERT_EQ(gFeCaches.car->Get(kFeWaitNone, false), car);
    // Set after the record has arrived, straight in the cache. Every rating gets the same value,
    // so their mean is exactly `rating`.
    for (float& r : gFeCaches.car->ratings) r = rating;
  }
};

// Repair-all is offered for a car that is worn (a mean rating above 0) or broken; a press repairs
// the worn car in the inventory and shows a broken car's parts in the workshop.
TEST_F(FrameCar, RepairAllRepairsAWornCarAndShowsABrokenCarsParts) {
  struct Case {
    uint32_t state;
    float rating;
    bool enabled;
    int repairs, brokenShown;
  } const cases[] = {
      {0, 0.0f, false, 0, 0},  // as good as new: nothing to do
      {0, 0.4f, true, 1, 0},   // worn
      {2, 0.0f, true, 0, 1},   // parts missing
      {3, 0.7f, true, 1, 1},   // worn, and a part worn out
  };
  for (const Case& c : cases) {
    // Turns a row into one number for the failure message: state 3 with rating 0.7 gives 3 * 10 +
    // 7 = 37. The rows read 0, 4, 20 and 37.
    SCOPED_TRACE(c.state * 10 + static_cast<int>(c.rating * 10));
    // Without this the previous row's car would still be held and Deliver's first ask would not
    // return null.
    gFeCaches.car->ClearCopy();
    gRepairs = gBrokenShown = 0;
    Deliver(c.state, c.rating);
    if (HasFatalFailure()) return;
    auto* repair = new GButton(page_);
    LFrame_ProfileRepairAll(repair, GEVENT_BEGIN, 0, 0);
    repair->DispatchEvent(GEVENT_IDLE, 0, 0);
    EXPECT_EQ(repair->IsEnabled() != 0, c.enabled);
    if (c.enabled) {
      repair->DispatchEvent(BEVENT_PRESSED, 0, 0);
      // The two actions are independent: a car in state 3 with a rating of 0.7 gets both from the
      // same press, while state 2 with rating 0 only shows its parts.
      EXPECT_EQ(gRepairs, c.repairs);
      if (c.repairs) {
        EXPECT_EQ(gRepaired, 4242u);
      }
      EXPECT_EQ(gBrokenShown, c.brokenShown);
    }
    GDestroyWidget(repair);
  }
}

// The frame's car text names the active car's vehicle from the catalogue: while the car's record
// loads it blinks between that name and "Please wait", greyed, every two seconds; once loaded a
// broken car reads red with the broken tool tip, a sound one with the plain one.
TEST_F(FrameCar, TheCarTextBlinksWhileTheCarLoadsAndTurnsRedWhenBroken) {
  const tCarRef none = [] {
    tCarRef r;
    r.vehicleId = 77;
    return r;
  }();
  ASSERT_EQ(Parts_GetVehicleRecord(none), nullptr) << "no catalogue entry left by another test";
  // Static because the catalogue is given its address, which must stay valid beyond this scope. It
  // is assigned afresh on the next line so that a repeated run starts from an empty record.
  static Parts_tCar vehicle;
  vehicle = Parts_tCar{};
  vehicle.mRef.vehicleId = 77;
  vehicle.mVehicle.mModelYear = 2004;
  std::snprintf(vehicle.mVehicle.mModelName, sizeof vehicle.mVehicle.mModelName, "Stinger GT");
  Parts_AddVehicle(&vehicle, 0);
  tCarRef active;
  active.instanceId = 4242;
  active.vehicleId = 77;
  // Replaces SetUp's reference, which has no vehicle id, since the name is looked up in the
  // catalogue by that id.
  GmeSetup_SetActiveCar(active);

  auto* text = new GText(page_);
  LFrame_ProfileCar(text, GEVENT_BEGIN, 0, 0);
  text->DispatchEvent(GEVENT_IDLE, 0, 0);  // asks for the car: pending
  EXPECT_EQ(Str(text->GetText()), TextOf("kTxtPleaseWait"));
  EXPECT_EQ(text->mColor, 0xFF7F7F7Fu);
  EXPECT_EQ(Str(text->mToolTip), TextOf("kTxtDownloadingCarWait"));
  // At 128 ticks a second this is 256. The idle event's first value is the elapsed time, and it
  // adds up: 128 is within the period, 128 + 130 = 258 is past it and switches to the name, and a
  // further 257 switches back.
  const int32_t period = GSecondsToTicks(2.0f);
  text->DispatchEvent(GEVENT_IDLE, period / 2, 0);
  EXPECT_EQ(Str(text->GetText()), TextOf("kTxtPleaseWait")) << "within the two seconds";
  text->DispatchEvent(GEVENT_IDLE, period / 2 + 2, 0);
  EXPECT_EQ(Str(text->GetText()), "'04 Stinger GT");
  text->DispatchEvent(GEVENT_IDLE, period + 1, 0);
  EXPECT_EQ(Str(text->GetText()), TextOf("kTxtPleaseWait"));
  // Answer and not Deliver: the handler's own idle pass has already asked for the car, so the
  // request is waiting.
  Answer(0, 0.0f);
  text->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_EQ(Str(text->GetText()), "'04 Stinger GT") << "loaded: the name stands";
  EXPECT_EQ(Str(text->mToolTip), TextOf("kTxtYourCurrentCar"));

  struct Case {
    uint32_t state;
    uint32_t colour;
    const char* tip;
  } const cases[] = {{0, 0xFF7F7F7Fu, "kTxtYourCurrentCar"},
                     {1, 0xFF7F7F7Fu, "kTxtYourCurrentCar"},
                     {2, 0xFFFF0000u, "kTxtCarBroke"},
                     {3, 0xFFFF0000u, "kTxtCarBroke"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    gFeCaches.car->ClearCopy();
    Deliver(c.state, 0.0f);
    // Leaves the loop and not the test, so the widget is still destroyed and the vehicle list
    // still cleared.
    if (HasFatalFailure()) break;
    text->DispatchEvent(GEVENT_IDLE, 0, 0);
    EXPECT_EQ(Str(text->GetText()), "'04 Stinger GT");
    // States 2 and 3 read red and 0 and 1 don't, so the bit of value 2 alone marks the car as
    // broken.
    EXPECT_EQ(text->mColor, c.colour);
    EXPECT_EQ(Str(text->mToolTip), TextOf(c.tip));
  }
  GDestroyWidget(text);
  // Takes vehicle 77 out of the catalogue again; the check at the start of this test relies on
  // finding no such entry.
  Parts_ClearVehicleList();
}

// A club invitation (the database's club notice, for a player the persona record marks as
// invitable and who is in no club) makes the Clubs button blink and says so once; the press hands
// the notices to the clubs, and once they are taken the blinking stops. Without the mark, or
// without the notice, nothing blinks.
TEST_F(FrameCar, AClubInvitationBlinksTheClubsButtonUntilTheNoticesAreTaken) {
  static int processed;
  tLFrameScreenHooks hooks{};
  // Plays the part of the clubs screen: it takes the notice, and that is what lets the idle pass
  // after the press stop the blinking.
  hooks.clubProcessNotices = [] {
    ++processed;
    DbTakeClubNotice(1);
  };
  LFrame_SetScreenHooks(&hooks);
  const std::string noFilter = testsupport::BuildDir() + "/lframe_club_no_filter";
  std::remove(noFilter.c_str());
  ChatFilter_SetPath(noFilter.c_str());
  // This fixture does not start the chat itself, so the test does, with the filter path set first,
  // and shuts it down at the end.
  Chat_Init();
  static const std::vector<uint8_t> packed = fakedb::PackPersona(5001, 5000, 100, 3, 2, 0);
  // Byte 169 is written by number below, so the packed size is pinned here to catch a changed
  // layout.
  ASSERT_EQ(packed.size(), 196u);

  struct Case {
    uint8_t invitable;
    bool notice, blinks;
  } const cases[] = {{1, true, true}, {0, true, false}, {1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.invitable * 10 + c.notice);
    processed = 0;
    // The notice, the attention flag and the cached persona all outlive a row, so each is put back
    // before the next. Invalidating the persona makes the following Get send a new request that
    // can be answered with this row's record.
    DbTakeClubNotice(1);
    gVLFrameClubsFlag = kVAttentionNone;
    gFeCaches.persona->Invalidate(0);
    gFeCaches.persona->Get(kFeWaitNone, false);
    ASSERT_NE(fakedb::Last("persona"), nullptr);
    std::vector<uint8_t> record = packed;
    // The mark that makes a player invitable. It is changed in a copy, so `packed` serves every
    // row unchanged.
    record[169] = c.invitable;
    fakedb::Answer(fakedb::Last("persona")->word, fakedb::NewBlock(record, 256));
    ASSERT_NE(gFeCaches.persona->Get(kFeWaitNone, false), nullptr);
    if (c.notice) DbSetClubNotice();

    auto* clubs = new VButton(page_);
    LFrame_Clubs(clubs, GEVENT_BEGIN, 0, 0);
    clubs->DispatchEvent(GEVENT_IDLE, 0, 0);
    clubs->DispatchEvent(GEVENT_IDLE, 0, 0);
    EXPECT_TRUE(clubs->IsEnabled());
    EXPECT_EQ(clubs->IsFlashing() != 0, c.blinks);
    EXPECT_EQ(gVLFrameClubsFlag, c.blinks ? kVAttentionPending : kVAttentionNone);
    const auto notices = TakeNotices();
    if (c.blinks) {
      ASSERT_EQ(notices.size(), 1u) << "announced once";
      EXPECT_EQ(notices[0], TextOf("kTxtBeenInvited"));
    } else {
      EXPECT_TRUE(notices.empty());
    }
    clubs->DispatchEvent(BEVENT_PRESSED, 0, 0);
    // The press hands over to the clubs in every row, also when nothing was blinking, so the count
    // is 1 each time.
    EXPECT_EQ(processed, 1);
    clubs->DispatchEvent(GEVENT_IDLE, 0, 0);
    EXPECT_FALSE(clubs->IsFlashing()) << "the notices are taken";
    EXPECT_EQ(gVLFrameClubsFlag, kVAttentionNone);
    GDestroyWidget(clubs);
  }
  // Leaves no notice pending for tests that run later in the same process.
  DbTakeClubNotice(1);
  Chat_Shutdown();
  ChatFilter_SetPath(nullptr);
}


}  // namespace
