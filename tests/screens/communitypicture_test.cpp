// The community dialogs as the player sees them, drawn by the front-end system on the software
// driver while they run, compared with their reference pictures: the contacts with a new mail in
// the bold font beside a read one, and a direct chat with a few lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/softpage_fixture.h"
#include "online/chat.h"
#include "online/directchat.h"
#include "platform/mem.h"
#include "screens/chat.h"
#include "screens/contactmail.h"
#include "screens/contacts_fixture.h"
#include "screens/directchat.h"
#include "support/refimage.h"

namespace {

// These tests open the contacts dialog and a direct chat at 800 by 600 and compare the pixels with
// stored pictures. SetUp swaps the network, database and mail behind the screens for fakes and
// fixes the time zone; TearDown undoes it. A dialog runs inside the call that opens it, so a
// callback made during that run ticks the lists or the chat, calls Shoot and ends the dialog.
// Shoot leaves the pixels in gShot, which the test body checks once the dialog has returned. The
// callbacks reach their data through the file's globals, and gShot must be empty beforehand to
// show that a callback ran.
class MailBox final : public cQ {
 public:
  MailBox() : cQ(&kConfig) {}
  ~MailBox() override { Clear(); }
  int MatchKey(const void* key, void* item) override {
    return static_cast<MailItem*>(item)->mailId == *static_cast<const uint32_t*>(key);
  }
  static constexpr cQConfig kConfig = {sizeof(MailItem), 0, -1, 1};
};

// Null outside a test: SetUp creates the box and TearDown deletes it. GetMailList reads the
// pointer at each call, so gMail itself can stay one object for the whole run.
MailBox* gBox = nullptr;

// The mail interface with a mailbox and nothing else.
struct BoxOnly final : INet_Mail {
  int32_t Reset() override { return 0; }
  int32_t RefreshMail() override { return 0; }
  int32_t GetMail(uint32_t, int) override { return 0; }
  int32_t SendText(const char*) override { return 0; }
  int32_t SendMail(const char*, const char*, uint32_t) override { return 0; }
  int32_t DeleteMail(uint32_t) override { return 0; }
  int32_t QueueOp1() override { return 0; }
  int32_t QueueOp4() override { return 0; }
  cQ* GetMailList() override { return gBox; }
  const char* GetSecondList() override { return ""; }
  const char* GetMailData() override { return ""; }
  int32_t GetMailCount() override { return 0; }
  int32_t QueueOp5() override { return 0; }
  int32_t GetNewMailCount() override { return 0; }
  int32_t HasNewMail(int) override { return 0; }
  int32_t SetMailFile(const char*) override { return 0; }
  int32_t LoadMailFile() override { return 0; }
  int32_t SaveMailFile() override { return 0; }
  int32_t GetMailFileState() override { return 0; }
  int32_t CountMail() override { return 0; }
};
BoxOnly gMail;

void AddMail(uint32_t id, uint32_t from, const char* name, const char* subject, uint32_t date, bool isNew,
             const char* body) {
  // The record starts zeroed, and snprintf cuts an overlong text to its field while still ending
  // it with a zero, so a long subject cannot run into the body.
  MailItem m{};
  m.mailId = id;
  m.senderId = from;
  std::snprintf(m.senderName, sizeof m.senderName, "%s", name);
  std::snprintf(m.subject, sizeof m.subject, "%s", subject);
  std::snprintf(m.body, sizeof m.body, "%s", body);
  m.value1 = date;
  m.isNew = isNew ? 1 : 0;
  gBox->Add(&m, "mail");
}

FESystem* gSystem = nullptr;
std::vector<uint32_t> gShot;

// Depth first, with the root itself tested before its children. The first match wins, and null
// means that nothing in the tree has the name.
GUI* FindIn(GUI* root, const char* name) {
  if (root->mName.EqualsText(name)) return root;
  for (uint32_t i = 0; i < root->GetChildCount(); ++i)
    if (GUI* w = FindIn(static_cast<GUI*>(root->mChildren.GetAt(i)), name)) return w;
  return nullptr;
}

// Events are handled twice before drawing. The drawing starts at the parent when there is one, so
// the page behind the dialog is part of the picture too. Call it while the dialog is still open.
void Shoot(GUI* box) {
  GProcessEvents();
  GProcessEvents();
  gSystem->DrawWidgetTree(box->mParent ? box->mParent : box);
  gShot = softgfx::ReadPage(2);
}

class CommunityPicture : public SoftPage {
 protected:
  void SetUp() override {
    SoftPage::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be asked for here before its system is used.
    if (HasFatalFailure()) return;
    // The pool is made once, with 8388608 bytes; a later test in the same process finds it and
    // skips this.
    if (!MEM_pool(0)) MEM_init(8u << 20);
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    savedTz_ = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    page_ = new FEInterface(nullptr);
    page_->mBounds = GRect(0, 0, 800, 600);
    page_->mConn = VICONN_LOGIN;
    page_->BroadcastBegin();
    gFePage = page_;
    gFePageId = page_->mID;
    // A failed open leaves SetUp here, yet TearDown still runs; opened_ then keeps it from closing
    // a database that never opened.
    ASSERT_TRUE(fakedb::Open());
    opened_ = true;
    GSetCursorPos(GPoint(0, 0));
    contactstest::gInet = new contactstest::FakeInet;
    contactstest::gInet->current.gameUserId = 5001;
    std::strcpy(contactstest::gInet->current.personaName, "Demo Driver");
    Contacts_SetServices(&contactstest::kServices);
    gBox = new MailBox;
    static const tMailServices mail = {[]() -> INet_Mail* { return &gMail; }, nullptr,
                                       [] { return std::string("Demo Driver"); }};
    Mail_SetServices(&mail);
    gSystem = system_;
    gShot.clear();
    Chat_Init();
  }
  // Services are detached before the mailbox and the fake they lead to are deleted, and the page
  // globals are cleared before the page goes.
  void TearDown() override {
    Chat_Shutdown();
    FeSetBoxAnswerer(nullptr);
    DirectChat_SetServices(nullptr);
    Mail_SetServices(nullptr);
    Contacts_SetServices(nullptr);
    delete gBox;
    gBox = nullptr;
    delete contactstest::gInet;
    contactstest::gInet = nullptr;
    if (opened_) fakedb::Close();
    gFePage = nullptr;
    gFePageId = 0;
    delete page_;
    if (hadTz_) setenv("TZ", savedTz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    SoftPage::TearDown();
  }
  FEInterface* page_ = nullptr;
  bool opened_ = false;
  bool hadTz_ = false;
  std::string savedTz_;
};

TEST_F(CommunityPicture, TheContactsShowANewMailInBold) {
  contactstest::gInet->AddContact(5002, "Rival Driver", true);
  contactstest::gInet->AddContact(5003, "Night Owl", false);
  // Both mails come from contact 5002, one new and one read, while 5003 has none. The two date
  // values differ by 259200, three days in seconds.
  AddMail(1, 5002, "Rival Driver", "Race you tonight?", 984139200u, true, "");
  AddMail(2, 5002, "Rival Driver", "Rematch", 983880000u, false, "");
  // Runs while the dialog is up. Any box not named Contacts is answered with 2 and leaves gShot
  // alone. For the contacts, both lists get a tick before the picture is taken.
  FeSetBoxAnswerer([](GUI* box, int32_t) -> int32_t {
    if (!box->mName.EqualsText("Contacts")) return 2;
    for (const char* name : {"<LIST>", "<MAIL>"})
      if (GUI* list = FindIn(box, name)) list->OnTick(1);
    Shoot(box);
    return 3;
  });
  Contacts_OpenDialog(page_);
  ASSERT_EQ(gShot.size(), 800u * 600u) << "the dialog did not run";
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/screens/ref/contacts_mail.png", gShot, 800, 600);
}

cTQN_DirectChat* gChat = nullptr;

TEST_F(CommunityPicture, ADirectChatWithItsLines) {
  cTQN_DirectChat chat;
  // The service table's functions capture nothing, so they find the local chat object through this
  // global.
  gChat = &chat;
  static const tDirectChatServices services = {
      [] { return gChat; },
      [](uint32_t, int32_t, uint8_t, const char*) { return 1; },
      [] { return 1; },
      [](uint32_t, uint8_t*) { return 0; },
      []() -> INet_Contacts* { return nullptr; },
      [](GUI* box) {
        // Counts the calls made with an open chat box. Call 1 adds the three lines, calls 1 to 4
        // tick the chat, and call 5 takes the picture, sets the count back to 0 for a later dialog
        // and ends this one. Once mResult is set, further calls do nothing.
        static int frame = 0;
        GUI* chatBox = FindIn(box, "<CHAT>");
        if (!chatBox || box->mResult) return;
        if (++frame == 1) {
          Chat_AddLine(kChatBuddy, kChatBuddyLine, "Rival Driver", "Evening. Fancy a race at the docks?");
          Chat_AddLine(kChatBuddy, kChatBuddyLine, "Demo Driver", "Give me ten minutes to fit the new turbo.");
          Chat_AddLine(kChatBuddy, kChatBuddyLine, "Rival Driver", "Ten minutes. Same place as last time.");
        }
        if (frame <= 4) {
          chatBox->OnTick(1);
          return;
        }
        Shoot(box);
        frame = 0;
        box->EndModal(3);
      },
  };
  DirectChat_SetServices(&services);
  // The conversation runs: the partner accepted.
  cTQN_DirectChat::ContactLookup saved = cTQN_DirectChat::contactLookup;
  cTQN_DirectChat::contactLookup.find = [](uint32_t, uint16_t* online, uint32_t* notify) {
    *online = 1;
    *notify = 0;
    return 1;
  };
  chat.Send(5002, kDirectRequest, 0, "Rival Driver", nullptr, 0);
  // The partner's answer as raw bytes: the mark first, four zero bytes, then kDirectAccept at
  // index 5. It follows the request sent above, to the same id 5002.
  const uint8_t accept[kDirectChatHeader] = {kDirectChatMark, 0, 0, 0, 0, kDirectAccept};
  chat.OnFrame(5002, "Rival Driver", accept, sizeof accept);
  FeSetBoxAnswerer([](GUI*, int32_t) -> int32_t { return 2; });
  gChatContact = ContactRecord{};
  gChatContact.buddy.buddyId = 5002;
  DirectChat_RunDialog(page_, false, "Rival Driver");
  // The shared lookup and the pointer to the local chat are put back before the assertions,
  // because a failing ASSERT_EQ leaves the test at once.
  cTQN_DirectChat::contactLookup = saved;
  gChat = nullptr;
  ASSERT_EQ(gShot.size(), 800u * 600u) << "the dialog did not run";
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/screens/ref/chat_dialog.png", gShot, 800, 600);
}

}  // namespace
