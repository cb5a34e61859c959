// Direct chat's screens over a real conversation object without a connection: the partner's frames
// are handed to it as the lobby would deliver them, every frame the screens send is recorded, and
// each toolkit frame of a waiting box runs the test's script (the partner's answer, the player's
// click). The request's outcomes, the incoming box, muted senders, staff requests and a frame that
// only claims to be staff's.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/gdialog.h"
#include "online/directchat.h"
#include "screens/contacts_fixture.h"
#include "screens/directchat.h"

namespace {

using contactstest::gInet;

cTQN_DirectChat* gChat = nullptr;
std::vector<std::string> gSent;
int gConnected = 1;
uint8_t gPartnerFlags = 0;
int gFrames = 0;
int gPartnerOnline = 1;
std::function<void(GUI* box, int frame)> gScript;
std::vector<std::string> gTitles;  // the dialogs' titles as their frames saw them

constexpr uint32_t kRival = 5002;
constexpr uint32_t kStaff = 0x08000000u | 77u;

const tDirectChatServices kFake = {
    [] { return gChat; },
    [](uint32_t id, int32_t type, uint8_t value, const char* name) {
      gSent.push_back(std::to_string(type) + " " + std::to_string(id) + " " + std::to_string(value));
      return gChat->Send(id, type, value, name, nullptr, 0);
    },
    [] { return gConnected; },
    [](uint32_t id, uint8_t* status) {
      if (id != kRival) return 0;
      status[kDirectStatusFlags] = gPartnerFlags;
      return 1;
    },
    []() -> INet_Contacts* { return gInet; },
    [](GUI* box) {
      if (GUI* title = box->FindChild("<TITLE>"); title && box->FindChild("<CHAT>"))
        gTitles.push_back(boxtest::Str(title->GetText()));
      if (gScript) gScript(box, ++gFrames);
      // A script that never answers must not hang the test.
      if (gFrames > 200 && box->mResult == 0) box->EndModal(99);
    },
};

// A frame from `sender` as the lobby delivers it: subtype and request number.
void Frame(uint32_t sender, const char* name, int32_t subtype, uint8_t number) {
  uint8_t f[kDirectChatHeader] = {kDirectChatMark};
  f[5] = static_cast<uint8_t>(subtype);
  f[9] = number;
  gChat->OnFrame(sender, name, f, sizeof f);
}

class DirectChat : public ContactsScreen {
 protected:
  void SetUp() override {
    ContactsScreen::SetUp();
    gChat = &chat_;
    gSent.clear();
    gTitles.clear();
    gConnected = 1;
    gPartnerFlags = 0;
    gFrames = 0;
    gScript = nullptr;
    DirectChat_SetServices(&kFake);
    gPartnerOnline = 1;
    savedLookup_ = cTQN_DirectChat::contactLookup;
    // Every partner is a contact whose online word says whether he is there.
    cTQN_DirectChat::contactLookup.find = [](uint32_t, uint16_t* online, uint32_t* notify) {
      *online = static_cast<uint16_t>(gPartnerOnline);
      *notify = 0;
      return 1;
    };
  }
  void TearDown() override {
    DirectChat_SetServices(nullptr);
    cTQN_DirectChat::contactLookup = savedLookup_;
    gScript = nullptr;
    gChat = nullptr;
    ContactsScreen::TearDown();
  }
  void Ask() {
    gChatContact = ContactRecord{};
    gChatContact.buddy.buddyId = kRival;
    std::strcpy(gChatContact.buddy.name, "Rival Driver");
    Contacts_RequestDirectChat(page_);
  }
  static std::string With(const char* key, const char* name) {
    std::string t = Text(key);
    return t.replace(t.find("%s"), 2, name);
  }
  cTQN_DirectChat chat_;
  cTQN_DirectChat::ContactLookup savedLookup_{};
};

TEST_F(DirectChat, RequestBoxResultFollowsTheConversationState) {
  const int32_t expected[] = {15, 0, 0, 0, 2, 15, 15, 15, 3, 3};
  for (int32_t state = 0; state < 10; ++state) EXPECT_EQ(DirectChat_RequestResult(state), expected[state]) << state;
}

TEST_F(DirectChat, AcceptedRequestChatsUntilThePartnerEnds) {
  gScript = [](GUI* box, int frame) {
    if (frame == 2) Frame(kRival, "Rival Driver", kDirectAccept, 0);  // he accepts
    if (frame == 5) Frame(kRival, "Rival Driver", kDirectEnd, 0);     // and later leaves
  };
  Ask();
  EXPECT_EQ(gSent, (std::vector<std::string>{"1 5002 0", "6 5002 0"}));
  ASSERT_FALSE(gTitles.empty());
  EXPECT_EQ(gTitles.back(), Text("kTxtChattingWith") + " Rival Driver");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{With("kTxtHasClosed", "Rival Driver")});
  DirectChatSession s{};
  chat_.GetSession(&s);
  EXPECT_EQ(s.active, 0);
}

TEST_F(DirectChat, RequestOutcomesEachShowOneBox) {
  struct Case {
    std::function<void()> answer;
    const char* key;
  } const cases[] = {
      {[] { Frame(kRival, "Rival Driver", kDirectRefuse7, 0); }, "kTxtPlayerHasDeclinedChat"},
      {[] { Frame(kRival, "Rival Driver", kDirectEnd, 0); }, "kTxtPlayerHasDeclinedChat"},
      {[] { Frame(kRival, "Rival Driver", kDirectBusy, 0); }, "kTxtIsBusy"},
      // Racing (racing and known flags): busy at once, without his answer.
      {[] { gPartnerFlags = 4 | 8; }, "kTxtIsBusy"},
      {[] { gPartnerOnline = 0; }, "kTxtNotOnline"},
  };
  for (const Case& c : cases) {
    boxtest::gSeen.clear();
    gSent.clear();
    gPartnerFlags = 0;
    gPartnerOnline = 1;
    gFrames = 0;
    gScript = [&c](GUI*, int frame) {
      if (frame == 1) c.answer();
    };
    Ask();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{With(c.key, "Rival Driver")}) << c.key;
    EXPECT_EQ(gSent, std::vector<std::string>{"1 5002 0"});
    DirectChatSession s{};
    chat_.GetSession(&s);
    EXPECT_EQ(s.active, 0);
  }
  // Only racing alone is not busy: the box goes on waiting until the player gives up.
  gPartnerFlags = 4;
  gPartnerOnline = 1;
  gSent.clear();
  boxtest::gSeen.clear();
  gFrames = 0;
  gScript = [](GUI* box, int frame) {
    if (frame == 3) box->EndModal(3);
  };
  Ask();
  EXPECT_EQ(gSent, (std::vector<std::string>{"1 5002 0", "0 5002 0"}));
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(DirectChat, IncomingRequestAsksAndMutesForThisRun) {
  Frame(kRival, "Rival Driver", kDirectRequest, 0);
  gScript = [](GUI* box, int frame) {
    if (frame != 1) return;
    boxtest::Answerer(box, kFeBoxButtons);  // what the player sees
    box->EndModal(kFeBoxButton3);           // Mute
  };
  Contacts_HandleChatRequests(page_);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].title, "Incomming Chat");
  EXPECT_EQ(boxtest::gSeen[0].text, With("kTxtPlayerIsRequestingChat", "Rival Driver"));
  EXPECT_EQ(boxtest::gSeen[0].caption[0], Text("kTxtAccept"));
  EXPECT_EQ(boxtest::gSeen[0].caption[2], Text("kTxtMute"));
  EXPECT_EQ(gSent, std::vector<std::string>{"7 5002 0"});
  EXPECT_EQ(gInet->calls.back(), "mute Rival Driver 0");

  // Muted now: the next request is declined without a box.
  boxtest::gSeen.clear();
  gSent.clear();
  Frame(kRival, "Rival Driver", kDirectRequest, 0);
  Contacts_HandleChatRequests(page_);
  EXPECT_TRUE(boxtest::gSeen.empty());
  EXPECT_EQ(gSent, std::vector<std::string>{"7 5002 0"});
}

TEST_F(DirectChat, AcceptingOpensTheChatAndTheSendersGivingUpIsShown) {
  Frame(kRival, "Rival Driver", kDirectRequest, 0);
  gScript = [](GUI* box, int frame) {
    if (frame == 1) box->EndModal(kFeBoxButton1);                   // Accept
    if (frame == 3) Frame(kRival, "Rival Driver", kDirectEnd, 0);  // he ends it in the dialog
  };
  Contacts_HandleChatRequests(page_);
  EXPECT_EQ(gSent, (std::vector<std::string>{"3 5002 0", "6 5002 0"}));
  EXPECT_FALSE(gTitles.empty());

  // A sender who gives up while the box asks: the box closes and says so.
  gSent.clear();
  boxtest::gSeen.clear();
  gFrames = 0;
  Frame(kRival, "Rival Driver", kDirectRequest, 0);
  gScript = [](GUI*, int frame) {
    if (frame == 1) Frame(kRival, "Rival Driver", kDirectEnd, 0);
  };
  Contacts_HandleChatRequests(page_);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{With("kTxtHasClosed", "Rival Driver")});
  EXPECT_EQ(gSent, std::vector<std::string>{"6 5002 0"});
}

TEST_F(DirectChat, StaffRequestInterruptsUnmutesAndCannotBeClosed) {
  gInet->muted.insert("Staff Member");
  // A chat with the rival runs; the staff's request arrives (kind 2).
  chat_.Send(kRival, kDirectRequest, 0, "Rival Driver", nullptr, 0);
  Frame(kRival, "Rival Driver", kDirectAccept, 0);
  Frame(kStaff, "Staff Member", kDirectStaffRequest, kDirectKindStaff);
  bool cancelShown = true;
  gScript = [&cancelShown](GUI* box, int frame) {
    if (GUI* cancel = box->FindChild("<CANCEL>")) cancelShown = cancel->IsVisible();
    if (frame == 2) box->EndModal(3);                                            // the player tries to close
    if (frame == 4) Frame(kStaff, "Staff Member", kDirectEnd, kDirectKindStaff);  // staff end it
  };
  Contacts_HandleChatRequests(page_);
  EXPECT_TRUE(boxtest::gSeen.size() == 1 && BoxTexts() == std::vector<std::string>{With("kTxtHasClosed", "Staff Member")});
  EXPECT_FALSE(cancelShown);
  EXPECT_GE(gFrames, 4) << "the player's close did not end it";
  EXPECT_EQ(gSent.front(), std::to_string(kDirectAccept) + " " + std::to_string(kStaff) + " 2");
  EXPECT_EQ(gInet->calls.back(), "unmute Staff Member");
}

TEST_F(DirectChat, AFrameClaimingStaffFromAnOrdinaryPlayerGetsTheOrdinaryBox) {
  // Kind 2 from an ordinary sender: no automatic acceptance.
  Frame(kRival, "Rival Driver", kDirectRequest, kDirectKindStaff);
  gScript = [](GUI* box, int frame) {
    if (frame != 1) return;
    boxtest::Answerer(box, kFeBoxButtons);
    box->EndModal(kFeBoxButton2);  // Decline
  };
  Contacts_HandleChatRequests(page_);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].title, "Incomming Chat");
  EXPECT_EQ(gSent, std::vector<std::string>{"7 5002 0"});
  // The staff's own subtype from an ordinary sender never reaches the screens at all.
  gSent.clear();
  boxtest::gSeen.clear();
  Frame(kRival, "Rival Driver", kDirectStaffRequest, kDirectKindStaff);
  Contacts_HandleChatRequests(page_);
  EXPECT_TRUE(boxtest::gSeen.empty());
  EXPECT_TRUE(gSent.empty());
}

TEST_F(DirectChat, RequestWhileChattingWaitsAndALostConnectionCloses) {
  chat_.Send(kRival, kDirectRequest, 0, "Rival Driver", nullptr, 0);
  Frame(kRival, "Rival Driver", kDirectAccept, 0);
  Frame(5003, "Third", kDirectRequest, 0);  // busy-answered by the object itself while a chat runs
  Contacts_HandleChatRequests(page_);
  EXPECT_TRUE(boxtest::gSeen.empty());

  // The chat dialog ends with 3 when the connection goes, and sends the end.
  gSent.clear();
  gScript = [](GUI*, int frame) {
    if (frame == 2) gConnected = 0;
  };
  gChatContact.buddy.buddyId = kRival;
  DirectChat_RunDialog(page_, false, "Rival Driver");
  EXPECT_EQ(gSent, std::vector<std::string>{"0 5002 0"});
  EXPECT_TRUE(BoxTexts().empty());
}

}  // namespace
