// The contacts and mail parts over the login library double: loads and refreshes, the mute steps,
// the online checks against a lobby user list, the busy retry on an injected clock, recipient
// parsing and the mail file (also read and written by Python's struct module).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "fakelogin.h"
#include "online/chatfilter.h"
#include "online/gameserver.h"
#include "online/inet.h"
#include "online/inetparts.h"
#include "scratch.h"
#include "support/paths.h"

namespace {

using onlinetest::FakeLogin;

std::atomic<uint32_t> gTicks{0};
uint32_t Ticks() { return gTicks.load(); }
void Pause() { gTicks += kRetryTicksPerSecond; }

TQNBuddyRecord Buddy(uint32_t id, const char* name, uint16_t muteChat = 0) {
  TQNBuddyRecord b{};
  b.buddyId = id;
  std::strncpy(b.name, name, sizeof b.name - 1);
  b.isBuddy = 1;
  b.muteChat = b.muteWhisper = muteChat;
  return b;
}

class ContactsMail : public ::testing::Test {
 protected:
  void SetUp() override {
    gContactsLastOwner = 0;
    gTicks = 0;
    gINetRetryClock = {Ticks, Pause};
    fake.shards = {{"Me", 1, 500}, {"Rival Driver", 1, 5002}};
    net = INet_Create(nullptr);
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(net->Persona()->SetGame(4242, "Caldrevo"), 0);
    ASSERT_EQ(net->Persona()->SelectPersona(500, 1), 1);
    contacts = net->Contacts();
    mail = net->Mail();
    Online_SetLobby(&lobby);
  }
  void TearDown() override {
    INet_Destroy(net);
    Online_SetLobby(nullptr);
    INet_ResetRetryClock();
  }
  // Every record queued before has run once this one has (one worker, first in first out).
  void Settle(int part = 2) {
    INetOp op;
    op.kind = 99;
    INet_RunRecord(net, part, &op);
  }
  int Count(const std::string& prefix) {
    int n = 0;
    for (const std::string& c : fake.Calls()) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  void Load() {
    fake.buddies = {Buddy(5002, "Rival Driver")};
    contacts->SelectContact(500);
    Settle();
  }

  FakeLogin fake;
  cTQN_PrimaryLobbyServer lobby;
  INet* net = nullptr;
  INet_Contacts* contacts = nullptr;
  INet_Mail* mail = nullptr;
};

TEST_F(ContactsMail, TheSameOwnerTwiceLoadsOnce) {
  Load();
  EXPECT_EQ(contacts->GetContactList()->Count(), 1);
  EXPECT_EQ(contacts->IsContact(5002), 1);
  contacts->SelectContact(500);
  Settle();
  EXPECT_EQ(Count("buddies"), 1);
  EXPECT_EQ(contacts->GetContactList()->Count(), 1);
  // Both walks re-checked the online state into the reported list.
  EXPECT_EQ(contacts->FindContactByKey(5002, nullptr), 1);
}

TEST_F(ContactsMail, MuteStepsSendOnlyWhatChanges) {
  fake.buddies = {Buddy(5002, "Rival Driver", 1)};
  contacts->SelectContact(500);
  Settle();
  EXPECT_EQ(contacts->GetSelectedContact("rival driver"), 1);  // muted on the server, muted here
  EXPECT_EQ(contacts->StoreContactByName("Rival Driver", 1), 0);
  Settle();
  EXPECT_EQ(Count("named"), 0);

  // Unmuting a player who is no contact only forgets the name.
  contacts->StoreContactByName("Stranger", 0);
  EXPECT_EQ(contacts->GetSelectedContact("stranger"), 1);
  EXPECT_EQ(contacts->RemoveContactLocal("Stranger"), 0);
  EXPECT_EQ(contacts->GetSelectedContact("stranger"), 0);

  // Unmuting the contact sends the new flags by name with the game's name.
  EXPECT_EQ(contacts->RemoveContactLocal("Rival Driver"), 1);
  Settle();
  EXPECT_EQ(Count("named Rival Driver Caldrevo mute 0"), 1);
}

// What happens to the lobby's list while an online check waits: run when the check reads its
// clock the second time, which it does only once it has asked for the user's data and found
// none yet, so the change lands inside the wait whatever the machine's load.
std::function<void()> gMeanwhile;
uint32_t (*gCheckTicks)() = nullptr;
int gTickReads = 0;
uint32_t TicksWithMeanwhile() {
  if (++gTickReads == 2 && gMeanwhile) gMeanwhile();
  return gCheckTicks();
}

TEST_F(ContactsMail, OnlineCheckFollowsTheLobbysUserList) {
  auto check = [&](std::function<void()> meanwhile) {
    INetOp op;
    op.kind = 7;
    ContactRecord& r = op.Args<ContactRecord>();
    r.buddy = Buddy(5002, "Rival Driver");
    ContactOnline(r) = 1;
    gMeanwhile = std::move(meanwhile);
    gTickReads = 0;
    gCheckTicks = gINetRetryClock.ticks;
    gINetRetryClock.ticks = TicksWithMeanwhile;
    const int32_t result = INet_RunRecord(net, 2, &op);
    gINetRetryClock.ticks = gCheckTicks;
    gMeanwhile = nullptr;
    return std::make_pair(result, op.Args<ContactRecord>());
  };
  // Not in the lobby at all.
  auto [absent, a] = check([] {});
  EXPECT_EQ(absent, -11);
  EXPECT_EQ(ContactOnline(a), 0);

  // Leaves while its data is awaited.
  lobby.userList.AddOrUpdate(cTQN_User(5002, "Rival Driver", nullptr, 0));
  auto [left, l] = check([&] { lobby.userList.RemoveUser(5002); });
  EXPECT_EQ(left, -11);
  EXPECT_EQ(ContactOnline(l), 0);

  // Its data arrives: copied, online.
  lobby.userList.AddOrUpdate(cTQN_User(5002, "Rival Driver", nullptr, 0));
  auto [found, f] = check([&] {
    cTQN_User u(5002, "Rival Driver", "\x07\x08", 2);
    u.info = 1;
    lobby.userList.Replace(u);
  });
  EXPECT_EQ(found, 0);
  EXPECT_EQ(ContactOnline(f), 1);
  EXPECT_EQ(f.userData[0], 7);

  // A lobby that never answers: -2 after the bound, not a stalled worker.
  gINetRetryClock = {[] { return gTicks += 64; }, Pause};
  auto [stalled, s] = check([] {});
  EXPECT_EQ(stalled, -2);
  EXPECT_EQ(ContactOnline(s), 0);
}

TEST_F(ContactsMail, LocateAnswersFromTheContactListWithoutTheServer) {
  Load();
  EXPECT_EQ(contacts->LocateUser("RIVAL DRIVER", 0), 0);
  EXPECT_EQ(contacts->GetLocateResult(), 5002);
  EXPECT_EQ(Count("find"), 0);
  EXPECT_EQ(contacts->LocateUser("Me", 1), 0);
  EXPECT_EQ(contacts->GetLocateResult(), 500);
  EXPECT_EQ(contacts->GetLocateServer(), 1);
  EXPECT_EQ(contacts->LocateUser("nobody", 1), TQN_USER_NOT_FOUND);
  EXPECT_EQ(contacts->GetLocateResult(), 0);
}

TEST_F(ContactsMail, ABusyServerIsTriedSixTimesOverFiftySevenSeconds) {
  fake.busyLeft = 6;
  EXPECT_EQ(contacts->AddContact(5003, 500), 0);
  EXPECT_EQ(contacts->AddContact(5003, 500), -3);
  Settle();
  EXPECT_EQ(Count("add 5003"), 6);
  EXPECT_EQ(gTicks.load(), 57u * kRetryTicksPerSecond);

  // A record whose caller waits for it is not retried.
  fake.busyLeft = 1;
  INetOp op;
  op.kind = 3;
  op.Args<TQNBuddyUpdate>() = {500, 5004, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(INet_RunRecord(net, 2, &op), -28);
  EXPECT_EQ(contacts->AddContact(0, 500), -60);
  EXPECT_EQ(contacts->AddContact(1, 0), -61);
}

TEST_F(ContactsMail, RecipientsResolveOnceAndReportTheRest) {
  Load();
  EXPECT_EQ(mail->SendText("Rival Driver;rival driver;nobody"), -1);
  EXPECT_STREQ(mail->GetSecondList(), "Rival Driver");
  EXPECT_STREQ(mail->GetMailData(), "nobody");
  EXPECT_EQ(mail->GetMailCount(), 1);
  EXPECT_EQ(mail->SendText("Rival Driver;;"), 0);
  EXPECT_EQ(mail->SendText("me;Rival Driver"), -1);
  EXPECT_STREQ(mail->GetMailData(), "Me");
  EXPECT_EQ(mail->SendText(nullptr), -1);

  EXPECT_EQ(mail->SendText("Rival Driver"), 0);
  std::string subject = "subject", body = "body";
  EXPECT_EQ(mail->SendMail(subject.c_str(), body.c_str(), 9), 0);
  EXPECT_EQ(Count("send subject /body to 5002"), 1);
  EXPECT_EQ(mail->SendMail(nullptr, "b", 0), -1);
}

TEST_F(ContactsMail, TheRecipientArrayNeverOverruns) {
  mail->RefreshMail();
  for (uint32_t id = 1; id <= 31; ++id) ASSERT_EQ(mail->GetMail(id, 0), 0) << id;
  EXPECT_EQ(mail->GetMail(32, 0), -1);
  EXPECT_EQ(mail->GetMail(5, 0), 0);  // already there
  EXPECT_EQ(mail->GetMailCount(), 31);
}

TEST_F(ContactsMail, FetchedMailIsCountedAcknowledgedAndKeptInTheFile) {
  Load();
  fake.mails = {{7, 5002, "First", "Hello there"}, {9, 4444, "Second", ""}};
  mail->QueueOp5();
  Settle(3);
  EXPECT_EQ(mail->HasNewMail(1), 1);
  EXPECT_EQ(mail->HasNewMail(1), 0);
  mail->QueueOp4();
  Settle(3);
  ASSERT_EQ(mail->GetMailList()->Count(), 2);
  EXPECT_EQ(mail->GetMailFileState(), 2);
  auto item = std::make_unique<MailItem>();
  uint32_t id = 7;
  ASSERT_TRUE(mail->GetMailList()->Find(&id, item.get()));
  EXPECT_STREQ(item->senderName, "Rival Driver");  // from the contacts
  id = 9;
  ASSERT_TRUE(mail->GetMailList()->Find(&id, item.get()));
  EXPECT_STREQ(item->senderName, "");  // nobody knows 4444

  const std::string folder = onlinetest::ScratchDir();
  mail->SetMailFile(folder.c_str());
  const std::string path = folder + "ML00500.mbx";
  ASSERT_EQ(mail->SaveMailFile(), 0);
  const std::string cmd = "python3 " + testsupport::InSource(TESTS_ONLINE_DIR "/outside_check.py") + " mail-read " + path + " 9 2 First 'Hello there'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);

  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  mail->Reset();
  EXPECT_EQ(mail->LoadMailFile(), 0);
  EXPECT_EQ(mail->LoadMailFile(), 0);
  EXPECT_EQ(mail->GetMailList()->Count(), 2);
  EXPECT_EQ(mail->CountMail(), 2);
  const std::string again = MailPart::WriteFile(9, *mail->GetMailList());
  EXPECT_EQ(again, bytes);

  // What Python writes, we read.
  const std::string py = folder + "ML00500.py.mbx";
  ASSERT_EQ(std::system(("python3 " + testsupport::InSource(TESTS_ONLINE_DIR "/outside_check.py") + " mail-write " + py).c_str()), 0);
  std::ifstream pin(py, std::ios::binary);
  const std::string pbytes((std::istreambuf_iterator<char>(pin)), {});
  MailPart::MailList list;
  uint32_t last = 0;
  int32_t unread = 0;
  ASSERT_TRUE(MailPart::ReadFile(reinterpret_cast<const uint8_t*>(pbytes.data()), pbytes.size(), last, list, unread));
  EXPECT_EQ(last, 42u);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(unread, 1);
  id = 40;
  ASSERT_TRUE(list.Find(&id, item.get()));
  EXPECT_STREQ(item->subject, "from python");
  EXPECT_STREQ(item->body, "hello");
  std::remove(path.c_str());
  std::remove(py.c_str());
}

TEST_F(ContactsMail, ADamagedMailFileKeepsWhatCameBefore) {
  MailPart::MailList list;
  auto m = std::make_unique<MailItem>();
  for (uint32_t id : {1u, 2u}) {
    std::memset(m.get(), 0, sizeof *m);
    m->mailId = id;
    std::memset(m->subject, 'x', sizeof m->subject);  // no terminator in the file's field
    std::strcpy(m->body, "b");
    list.Add(m.get(), "mail");
  }
  std::string bytes = MailPart::WriteFile(2, list);
  const size_t second = 8 + 135 + 4 + 2;
  bytes[second + 135] = 0x02;  // the second record's length: 2050
  bytes[second + 136] = 0x08;
  MailPart::MailList into;
  uint32_t last = 0;
  int32_t unread = 0;
  ASSERT_TRUE(MailPart::ReadFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), last, into, unread));
  ASSERT_EQ(into.Count(), 1);
  uint32_t id = 1;
  ASSERT_TRUE(into.Find(&id, m.get()));
  EXPECT_EQ(std::strlen(m->subject), 80u);
  // Every cut of the file reads without harm.
  for (size_t n = 0; n < bytes.size(); ++n) {
    MailPart::MailList cut;
    MailPart::ReadFile(reinterpret_cast<const uint8_t*>(bytes.data()), n, last, cut, unread);
  }
}

// The save folder comes spelled with '\\' (the data paths' own spelling): the mailbox and the chat
// filter's file go into that folder, not into a file whose name holds the backslashes.
TEST_F(ContactsMail, TheMailboxAndTheFilterFileGoIntoABackslashedSaveFolder) {
  Load();
  const std::string scratch = onlinetest::ScratchDir();
  std::filesystem::create_directories(scratch + "SaveData");
  mail->SetMailFile((scratch + "SaveData\\").c_str());
  ASSERT_EQ(mail->SaveMailFile(), 0);
  EXPECT_TRUE(std::filesystem::exists(scratch + "SaveData/ML00500.mbx"));
  EXPECT_FALSE(std::filesystem::exists(scratch + "SaveData\\ML00500.mbx"));
  mail->Reset();
  EXPECT_EQ(mail->LoadMailFile(), 0);  // read back from the same place

  ChatFilter_Create();
  ChatFilter_SetPath((scratch + "SaveData\\unwise.exe").c_str());
  ASSERT_EQ(ChatFilter_Save(), 1);
  EXPECT_TRUE(std::filesystem::exists(scratch + "SaveData/unwise.exe"));
  EXPECT_FALSE(std::filesystem::exists(scratch + "SaveData\\unwise.exe"));
  ChatFilter_SetPath(nullptr);
  std::filesystem::remove_all(scratch + "SaveData");
}

TEST(ChatFilterOutside, PythonVerifiesThePasswordField) {
  ChatFilter_Create();
  const std::string path = onlinetest::ScratchDir() + "caldrevo_filter_pw";
  ChatFilter_SetPath(path.c_str());
  ChatFilter_SetPassword("open sesame");
  ASSERT_EQ(ChatFilter_Save(), 1);
  EXPECT_EQ(std::system(("python3 " + testsupport::InSource(TESTS_ONLINE_DIR "/outside_check.py") + " filter-password " + path + " 'open sesame'").c_str()), 0);
  ChatFilter_SetPassword(nullptr);
  ChatFilter_SetPath(nullptr);
  std::remove(path.c_str());
}

}  // namespace
