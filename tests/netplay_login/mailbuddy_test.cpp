// Mail and buddy lists against the stand-in login server over loopback: what is sent is kept in
// its store and comes back; its scripted replies stand for refusals and for hostile servers
// whose counts and lengths lie.
#include <algorithm>
#include <cstring>

#include "login_fixture.h"
#include "netplay/loginbuddy.h"
#include "netplay/loginmail.h"

using namespace logintest;

namespace {

// Splits the value high byte first, the order the wire uses: Be16(2000) gives 0x07, 0xD0. Be32
// does the same for four bytes.
std::vector<uint8_t> Be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
std::vector<uint8_t> Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// Takes the left side by value, so a chain of + grows one temporary and leaves the named vectors
// as they were.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A whole message with the 12-byte header around `body`, its length field `length` when given.
std::vector<uint8_t> Long(uint16_t type, const std::vector<uint8_t>& body, int length = -1) {
  // Without a forged length the field counts the 12-byte header too, so a body of two bytes gives
  // 14. Tests pass 400 or 8 to make the field disagree with the bytes that follow.
  const uint16_t n = uint16_t(length >= 0 ? length : 12 + int(body.size()));
  // The length is written twice, as 16 bits at offset 2 and as 32 bits at offset 8, with four zero
  // bytes between. A forged length goes into both, so the two agree with each other and lie
  // together.
  return Be16(type) + Be16(n) + std::vector<uint8_t>(4, 0) + Be32(n) + body;
}

// A buddy message body for `id` named `name`, with every switch `flag`.
std::vector<uint8_t> BuddyBody(uint32_t id, const std::string& name, uint8_t flag) {
  // The owner is 55, the id all these tests ask for. The name's count lands in bytes 8 and 9 of
  // the body, which HostileBuddyListsNeverReadPastWhatArrived overwrites by position, so a change
  // of layout here must be followed there.
  std::vector<uint8_t> v = Be32(55) + Be32(id) + Be16(uint16_t(name.size()));
  v.insert(v.end(), name.begin(), name.end());
  // After the name come a zero 16-bit field, the seven switches and 21 zero bytes. For "Alpha" the
  // body is 10 + 5 + 2 + 7 + 21 = 45 bytes.
  v = v + Be16(0) + std::vector<uint8_t>(7, flag) + std::vector<uint8_t>(21, 0);
  return v;
}

class Social : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new StandIn;
    server->Start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server, nullptr);
    // Scripted replies are deleted too: one left unused by a failed test would otherwise answer a
    // request of the next test. The names give ids 101 to 103 something to resolve to, while ids
    // such as 7, 9 and 4242 stay nameless on purpose.
    ASSERT_TRUE(server->Sql(
        "DELETE FROM scripted_replies; DELETE FROM mail_boxes; DELETE FROM mail; DELETE FROM buddies; "
        "DELETE FROM game_user_names; INSERT INTO game_user_names (game_user_id, name, game) VALUES "
        "(55, 'Owner', 'Caldrevo'), (101, 'Alpha', 'Caldrevo'), (102, 'Bravo', 'Caldrevo'), "
        "(103, 'Charlie', 'Caldrevo')"));
    login = client.Interface();
    ASSERT_NE(login, nullptr);
    // The port is passed as a signed 16-bit number; one above 32767, say 40000, becomes negative
    // here but keeps its 16 bits.
    login->TQNSetLoginServer("127.0.0.1", int16_t(server->base()));
  }
  void TearDown() override {
    if (HasFailure()) std::printf("the stand-in's log:\n%s", testsupport::ReadFile(server->Path("server.log")).c_str());
  }
  // How many connections the client has made so far.
  size_t Connections() const {
    // Counts the log's "  Using " entries, one for each connection, so it depends on that wording.
    // The search resumes at at + 1, since starting again at the same place would find the same
    // entry for ever.
    const std::string log = client.Log();
    size_t n = 0;
    for (size_t at = log.find("  Using "); at != std::string::npos; at = log.find("  Using ", at + 1)) ++n;
    return n;
  }
  // The recipients are taken by value so that the 0 which ends the list can be appended to a
  // private copy. That copy lives until the call returns, which keeps the pointer in the mail
  // valid.
  int32_t Send(uint32_t from, std::vector<uint32_t> to, const char* subject, const char* body, uint32_t value = 0) {
    to.push_back(0);
    TQNMailOut mail{from, to.data(), subject, body, value};
    return login->TQNSendMail(&mail, nullptr, 0);
  }
  // Sets the first two switches, isBuddy and dnd, to `flag` and leaves the other four off, so a
  // test can tell whether switches end up in their own fields.
  int32_t Add(uint32_t buddy, uint16_t flag = 1) {
    TQNBuddyUpdate u{55, buddy, flag, flag, 0, 0, 0, 0};
    return login->TQNAddToBuddyList(&u, nullptr, 0);
  }

  static StandIn* server;
  // Built before SetUp runs but after SetUpTestSuite, so the server's key path is known by then.
  // The test for null keeps this initialiser from following a null pointer and leaves the report
  // to SetUp's assertion.
  ClientInstall client{server ? server->Path("pub.key") : ""};
  cTQNLoginInterface* login = nullptr;
};
StandIn* Social::server = nullptr;

// Follows mail through its whole life: send, fetch the id list, read through the ids, rewind,
// delete. TQNGetMail must come before the reads, because they take their ids from the list it
// fetched.
TEST_F(Social, MailIsSentListedReadAndDeleted) {
  ASSERT_EQ(Send(7, {55, 56}, "Hi", "Hello", 0xABCD), TQN_OK);
  ASSERT_EQ(Send(9, {55}, "Second", "") , TQN_OK);
  ASSERT_EQ(Send(7, {55}, nullptr, nullptr), TQN_OK);
  EXPECT_TRUE(client.LogLineEnds("  TQNSendMail: sent OK"));
  // User 56 is asked about first, so that the last list fetched before the reads is the one for 55
  // with its three ids.
  EXPECT_EQ(login->TQNGetMail(0, 0, 56, nullptr, 0), 1);
  ASSERT_EQ(login->TQNGetMail(0, 0, 55, nullptr, 0), 3);
  EXPECT_TRUE(client.LogLineEnds("  TQNGetMail: received 3 mail Ids"));

  // One byte more than the longest body, for the terminator.
  char body[kTQNMailBodyLength + 1];
  TQNMailIn in{};
  in.body = body;
  in.bodySize = sizeof body;
  struct Want {
    uint32_t from;
    const char* sender;
    const char* subject;
    // Senders 7 and 9 have no entry among the seeded names, so the expected sender text is "User
    // 7" or "User 9". The third mail was sent with null subject and body, which come back as empty
    // strings.
    const char* body;
  } want[] = {{7, "User 7", "Hi", "Hello"}, {9, "User 9", "Second", ""}, {7, "User 7", "", ""}};
  uint32_t ids[3] = {};
  for (int i = 0; i < 3; ++i) {
    // The first read starts at the head of the list and the later ones advance it; `in` and `body`
    // are reused, so each pass must overwrite what the one before left.
    const int32_t r = i == 0 ? login->TQNGetFirstMail(&in, 55, 0, nullptr, 0)
                             : login->TQNGetNextMail(&in, 55, 0, nullptr, 0);
    ASSERT_EQ(r, TQN_OK) << i;
    ids[i] = in.mailId;
    EXPECT_EQ(in.fromId, want[i].from);
    EXPECT_STREQ(in.senderText, want[i].sender);
    EXPECT_STREQ(in.subject, want[i].subject);
    EXPECT_STREQ(body, want[i].body);
    EXPECT_EQ(in.readFlag, 1);
  }
  // `in` still holds the third mail, which was sent with the default value 0. The first mail's
  // 0xABCD is checked after the rewind.
  EXPECT_EQ(in.mailValue, 0u);
  // Ids rise in the order of sending. The counts asked for from ids[1] and ids[2] further down
  // rest on this.
  EXPECT_LT(ids[0], ids[1]);
  // A fourth read has no id left and does not connect.
  const size_t before = Connections();
  EXPECT_EQ(login->TQNGetNextMail(&in, 55, 0, nullptr, 0), TQN_NO_MESSAGES);
  EXPECT_EQ(Connections(), before);
  // The first read rewinds.
  ASSERT_EQ(login->TQNGetFirstMail(&in, 55, 1, nullptr, 0), TQN_OK);
  EXPECT_EQ(in.mailId, ids[0]);
  EXPECT_EQ(in.mailValue, 0xABCDu);
  EXPECT_STREQ(body, "");  // a header alone

  // Deleted for the one who asked; the other recipient keeps it.
  EXPECT_EQ(login->TQNDeleteMail(ids[0], 55, nullptr, 0), TQN_OK);
  EXPECT_TRUE(client.LogLineEnds("  TQNDeleteMail: returned=0"));
  EXPECT_EQ(login->TQNGetMail(0, 0, 55, nullptr, 0), 2);
  // The first argument is an inclusive lower bound on the ids. With ids[0] gone, starting at
  // ids[1] still finds two mails, and starting at ids[2] finds one.
  EXPECT_EQ(login->TQNGetMail(ids[1], 0, 55, nullptr, 0), 2);
  EXPECT_EQ(login->TQNGetMail(ids[2], 0, 55, nullptr, 0), 1);
  EXPECT_EQ(login->TQNGetMail(0, 0, 56, nullptr, 0), 1);
  // A deletion of what is not there is still "sent".
  EXPECT_EQ(login->TQNDeleteMail(999999, 55, nullptr, 0), TQN_OK);
  // The server's own log must agree with the client on the count of three, taken before the
  // deletion.
  EXPECT_NE(testsupport::ReadFile(server->Path("server.log")).find("loginserver: mail: 3 mail ids for 55"),
            std::string::npos);
}

// A mail can be cut twice: to 2048 bytes on its way to the store, and again to the caller's buffer
// when it is read. The subject has its own limit of 80.
TEST_F(Social, LongMailIsCutToTheWireAndToTheCallersBuffer) {
  const std::string subject(100, 's'), text(3000, 'x');
  ASSERT_EQ(Send(7, {55}, subject.c_str(), text.c_str()), TQN_OK);
  ASSERT_EQ(login->TQNGetMail(0, 0, 55, nullptr, 0), 1);
  // 3000 characters were sent, yet the store holds 2048, so the cut happens before the mail is
  // kept. SetUp emptied the table, so the query meets this one row.
  EXPECT_EQ(server->Query("SELECT length(body) FROM mail"), "2048");

  // One byte longer than the size passed as bodySize. That last byte stays '#' unless the library
  // writes beyond the room it was given.
  std::vector<char> body(kTQNMailBodyLength + 2, '#');
  TQNMailIn in{};
  in.body = body.data();
  in.bodySize = kTQNMailBodyLength + 1;
  ASSERT_EQ(login->TQNGetFirstMail(&in, 55, 0, nullptr, 0), TQN_OK);
  EXPECT_EQ(std::string(body.data()), text.substr(0, 2048));
  EXPECT_EQ(body.back(), '#');
  // Built with an explicit length of 80, so the comparison does not depend on a terminator after
  // the last kept character.
  EXPECT_EQ(std::string(in.subject, 80), subject.substr(0, 80));

  // A buffer smaller than the mail takes what fits, terminated, and nothing beyond.
  std::fill(body.begin(), body.end(), '#');
  // Ten bytes hold nine characters and the terminator at body[9]; body[10] is the first byte
  // outside the room and must still be '#'.
  in.bodySize = 10;
  // Reading first again rewinds over the id list already held, so no new TQNGetMail is needed
  // between these reads.
  ASSERT_EQ(login->TQNGetFirstMail(&in, 55, 0, nullptr, 0), TQN_OK);
  EXPECT_STREQ(body.data(), "xxxxxxxxx");
  EXPECT_EQ(body[10], '#');
  // No buffer at all: the header fields still come.
  in.body = nullptr;
  // Cleared so that the 7 below can only come from this read and not from the one before.
  in.fromId = 0;
  ASSERT_EQ(login->TQNGetFirstMail(&in, 55, 0, nullptr, 0), TQN_OK);
  EXPECT_EQ(in.fromId, 7u);
}

// Bad arguments must be refused before a connection is made. A recipient list holding just its
// closing 0 counts as unset, the same as a null pointer.
TEST_F(Social, MailArgumentsAreCheckedBeforeConnecting) {
  const uint32_t none[] = {0};
  TQNMailOut noRecipients{7, none, "s", "b", 0}, nullRecipients{7, nullptr, "s", "b", 0};
  EXPECT_EQ(login->TQNSendMail(nullptr, nullptr, 0), TQN_PARAMETER_1_INVALID);
  EXPECT_TRUE(client.LogLineEnds("  TQNSendMail:  Err, parm 1 is NULL"));
  EXPECT_EQ(login->TQNSendMail(&noRecipients, nullptr, 0), TQN_PARAMETER_1_INVALID);
  EXPECT_EQ(login->TQNSendMail(&nullRecipients, nullptr, 0), TQN_PARAMETER_1_INVALID);
  EXPECT_TRUE(client.LogLineEnds("  TQNSendMail:  Err, toIDs not set"));
  // No id list has been fetched in this test, yet the answer is the parameter code and not
  // TQN_NO_MESSAGES: the null pointer is checked first.
  EXPECT_EQ(login->TQNGetNextMail(nullptr, 55, 0, nullptr, 0), TQN_PARAMETER_1_INVALID);
  EXPECT_EQ(Connections(), 0u);
}

TEST_F(Social, MailIdListsAreCappedAndCheckedAgainstWhatArrived) {
  // The count is honest here: 2000 ids follow it, 8002 bytes in all. The client still reports
  // 1024, the most it keeps.
  std::vector<uint8_t> many = Be16(2000);
  for (uint32_t i = 1; i <= 2000; ++i) many = many + Be32(i);
  server->Script(TQN_MSG_MAIL_IDS, TQN_MSG_MAIL_ID_LIST, many);
  EXPECT_EQ(login->TQNGetMail(0, 0, 55, nullptr, 0), 1024);

  char body[64];
  TQNMailIn in{};
  in.body = body;
  in.bodySize = sizeof body;
  const struct {
    std::vector<uint8_t> payload;
    int32_t code;
  } lists[] = {
      {{}, TQN_ERR},                                  // no data
      {{0x00}, TQN_ERR},                              // half a count
      {Be16(0xFFFF), TQN_ERR},                        // negative
      {Be16(5) + Be32(1) + Be32(2), TQN_ERR},         // five claimed, two came
      {Be16(0), 0},
  };
  for (size_t i = 0; i < std::size(lists); ++i) {
    // A good list of two goes before each bad one, so that ids wrongly kept from it would show up
    // in the read below.
    server->Script(TQN_MSG_MAIL_IDS, TQN_MSG_MAIL_ID_LIST, Be16(2) + Be32(1) + Be32(2));
    ASSERT_EQ(login->TQNGetMail(0, 0, 55, nullptr, 0), 2);
    server->Script(TQN_MSG_MAIL_IDS, TQN_MSG_MAIL_ID_LIST, lists[i].payload);
    EXPECT_EQ(login->TQNGetMail(0, 0, 55, nullptr, 0), lists[i].code) << "case " << i;
    // A refused list leaves no ids behind, not those of the list before it.
    if (i >= 2) {
      // The two cases whose count did not arrive whole are checked for their code alone. For the
      // others a read must find nothing, even after the good list.
      EXPECT_EQ(login->TQNGetFirstMail(&in, 55, 0, nullptr, 0), TQN_NO_MESSAGES) << "case " << i;
    }
  }
  server->Script(TQN_MSG_MAIL_IDS, TQN_MSG_USER_NOT_FOUND, {});
  // Mail has no code of its own for this refusal: the reply 0x602 becomes plain TQN_ERR, and the
  // log line is what names it.
  EXPECT_EQ(login->TQNGetMail(0, 0, 55, nullptr, 0), TQN_ERR);
  EXPECT_TRUE(client.LogLineEnds("  TQNGetMail recved ERR msgId: 0x602"));
}

TEST_F(Social, HostileMailRepliesNeverReadPastWhatArrived) {
  // A mail layout whose k and L are given, followed by `extra` bytes.
  auto layout = [](uint16_t k, uint16_t length, size_t extra) {
    // The fixed part is 4 + 4 + 4 + 80 + 2 + 2 = 96 bytes, so the 95-byte case below is one short.
    // With k at 3, the recipients need more than the 8 bytes supplied.
    std::vector<uint8_t> v = Be32(7) + Be32(0) + Be32(0) + std::vector<uint8_t>(80, 'S') + Be16(k) + Be16(length);
    return v + std::vector<uint8_t>(extra, 'b');
  };
  std::vector<char> body(kTQNMailBodyLength + 1, '#');
  TQNMailIn in{};
  in.body = body.data();
  in.bodySize = body.size();
  const struct {
    std::optional<uint16_t> type;
    std::vector<uint8_t> bytes;
    int32_t code;
  } cases[] = {
      {TQN_MSG_MAIL, layout(0, 6, 6), TQN_OK},
      {TQN_MSG_MAIL, layout(0, 0, 0), TQN_OK},
      {TQN_MSG_MAIL, std::vector<uint8_t>(95, 0), TQN_ERR},  // shorter than the fixed part
      {TQN_MSG_MAIL, layout(3, 0, 8), TQN_ERR},              // recipients past the end
      {TQN_MSG_MAIL, layout(0, 2048, 100), TQN_ERR},         // body past the end
      {TQN_MSG_MAIL, layout(0xFFFF, 0xFFFF, 4), TQN_ERR},
      {TQN_MSG_MAIL, layout(0, 3000, 3000), TQN_OK},  // longer than the layout allows: 2048 kept
      {TQN_MSG_MAIL_SENT, {}, TQN_ERR},
      {std::nullopt, {0x06, 0x19, 0x01, 0x00, 1, 2, 3}, -28},  // cut short, then closed
      {std::nullopt, {0x06, 0x19, 0x00, 0x01}, TQN_RECEIVE_INCOMPLETE},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each case starts from a fresh list with the single id 77, so that the first read has an id
    // to ask for and the next one has none.
    server->Script(TQN_MSG_MAIL_IDS, TQN_MSG_MAIL_ID_LIST, Be16(1) + Be32(77));
    ASSERT_EQ(login->TQNGetMail(0, 0, 55, nullptr, 0), 1);
    server->Script(TQN_MSG_MAIL_READ, cases[i].type, cases[i].bytes);
    // Refilled for each case, so a body left by an earlier case cannot pass for this one's.
    std::fill(body.begin(), body.end(), '#');
    EXPECT_EQ(login->TQNGetFirstMail(&in, 55, 0, nullptr, 0), cases[i].code) << "case " << i;
    if (cases[i].code == TQN_OK) {
      // Three cases succeed: the first keeps its 6 bytes, the second is empty, and the one that
      // sends 3000 is cut to 2048.
      EXPECT_EQ(std::strlen(body.data()), i == 0 ? 6u : i == 1 ? 0u : 2048u);
    }
    // The id is used up whatever came back.
    EXPECT_EQ(login->TQNGetNextMail(&in, 55, 0, nullptr, 0), TQN_NO_MESSAGES);
  }
}

TEST_F(Social, ABuddyListIsFetchedAndWalked) {
  TQNBuddyRecord buddy{};
  // Nothing on the list yet.
  EXPECT_EQ(login->TQNGetFirstBuddy(55, &buddy, nullptr, 0), TQN_NO_MORE_BUDDIES);
  EXPECT_TRUE(client.LogLineEnds("  TQNGetFirstBuddy: no buddies found"));
  // With no list at all the answer is TQN_ERR, while walking off the end of a list gives
  // TQN_NO_MORE_BUDDIES. The kept list lives for the process, so the empty fetch above also drops
  // one left by an earlier test.
  EXPECT_EQ(login->TQNGetNextBuddy(&buddy, nullptr, 0), TQN_ERR);

  for (uint32_t id : {101u, 102u, 103u}) ASSERT_EQ(Add(id), TQN_OK);
  ASSERT_EQ(login->TQNGetFirstBuddy(55, &buddy, nullptr, 0), TQN_OK);
  EXPECT_TRUE(client.LogLineEnds("  TQNGetFirstBuddy: header says 3 exist"));
  EXPECT_EQ(buddy.buddyId, 101u);
  EXPECT_STREQ(buddy.name, "Alpha");
  EXPECT_EQ(buddy.isBuddy, 1);
  EXPECT_EQ(buddy.dnd, 1);
  // Add left this switch off; a 1 here would mean the switches were read from the wrong places.
  EXPECT_EQ(buddy.dnb, 0);
  ASSERT_EQ(login->TQNGetNextBuddy(&buddy, nullptr, 0), TQN_OK);
  EXPECT_STREQ(buddy.name, "Bravo");
  ASSERT_EQ(login->TQNGetNextBuddy(&buddy, nullptr, 0), TQN_OK);
  EXPECT_STREQ(buddy.name, "Charlie");
  EXPECT_TRUE(client.LogLineEnds("  TQNGetNextBuddy: returning BuddyGameUserId: 103 GameUserName: Charlie"));
  EXPECT_EQ(login->TQNGetNextBuddy(&buddy, nullptr, 0), TQN_NO_MORE_BUDDIES);
  EXPECT_EQ(login->TQNGetNextBuddy(nullptr, nullptr, 0), TQN_ERR);

  // Updated in place, then removed: one left, so the first next has nothing.
  ASSERT_EQ(Add(101, 0), TQN_OK);
  // The || joins both columns as text, so "00" means both switches are now off. Adding a buddy
  // already on the list changes its row.
  EXPECT_EQ(server->Query("SELECT is_buddy || dnd FROM buddies WHERE buddy_id = 101"), "00");
  ASSERT_EQ(login->TQNRemoveFromBuddyList(55, 102, nullptr, 0), TQN_OK);
  ASSERT_EQ(login->TQNRemoveFromBuddyList(55, 103, nullptr, 0), TQN_OK);
  ASSERT_EQ(login->TQNGetFirstBuddy(55, &buddy, nullptr, 0), TQN_OK);
  EXPECT_EQ(buddy.buddyId, 101u);
  EXPECT_EQ(login->TQNGetNextBuddy(&buddy, nullptr, 0), TQN_NO_MORE_BUDDIES);

  // A count of 0 drops the kept list.
  ASSERT_EQ(Add(102), TQN_OK);
  // Fetches two buddies first, so that there is a kept list for the later count of 0 to drop.
  ASSERT_EQ(login->TQNGetFirstBuddy(55, &buddy, nullptr, 0), TQN_OK);
  ASSERT_EQ(login->TQNClearBuddyList(55, nullptr, 0), TQN_OK);
  EXPECT_EQ(server->Query("SELECT count(*) FROM buddies"), "0");
  EXPECT_EQ(login->TQNGetFirstBuddy(55, &buddy, nullptr, 0), TQN_NO_MORE_BUDDIES);
  // TQN_ERR and not TQN_NO_MORE_BUDDIES: the list is gone, not just finished.
  EXPECT_EQ(login->TQNGetNextBuddy(&buddy, nullptr, 0), TQN_ERR);
}

TEST_F(Social, BuddiesByNameAndTheirInformation) {
  TQNBuddyUpdateByName named{};
  named.myGameUserId = 55;
  // Lower case on purpose: the name must still find "Bravo", id 102.
  std::strcpy(named.buddyName, "bravo");
  // Any value but 0 and 1 would do: the store ends up with 1, while the client's log line shows
  // the 9 the caller gave.
  named.muteChat = 9;
  ASSERT_EQ(login->TQNAddToBuddyListByName(&named, "Caldrevo", nullptr, 0), TQN_OK);
  EXPECT_EQ(server->Query("SELECT buddy_id || ':' || mute_chat FROM buddies"), "102:1");
  EXPECT_TRUE(client.LogLineEnds("  NoEntry=0 MuteWhisper=0 MuteChat=9"));
  std::strcpy(named.buddyName, "Nobody");
  EXPECT_EQ(login->TQNAddToBuddyListByName(&named, "Caldrevo", nullptr, 0), TQN_ERR);
  EXPECT_TRUE(client.LogLineEnds("  TQNAddToBuddyListByName recved ERR msgId: 0x602"));

  TQNBuddyRecord buddy{};
  ASSERT_EQ(login->TQNGetBuddyInfo(55, 102, &buddy, nullptr, 0), TQN_OK);
  EXPECT_STREQ(buddy.name, "Bravo");
  EXPECT_EQ(buddy.muteChat, 1);
  // Known, but not on the list: every switch off.
  ASSERT_EQ(login->TQNGetBuddyInfoByName(55, "CHARLIE", "Caldrevo", &buddy, nullptr, 0), TQN_OK);
  EXPECT_EQ(buddy.buddyId, 103u);
  // The record still held Bravo's 1 from the call before, so this 0 proves that the switch is
  // written even when it is off.
  EXPECT_EQ(buddy.muteChat, 0);
  EXPECT_EQ(login->TQNGetBuddyInfo(55, 4242, &buddy, nullptr, 0), TQN_USER_NOT_FOUND);
  // Null names are not a parameter error for this call; they give the same answer as a user who
  // does not exist.
  EXPECT_EQ(login->TQNGetBuddyInfoByName(55, nullptr, nullptr, &buddy, nullptr, 0), TQN_USER_NOT_FOUND);
}

TEST_F(Social, BuddyArgumentsAreCheckedBeforeConnecting) {
  TQNBuddyUpdateByName named{};
  std::strcpy(named.buddyName, "Alpha");
  TQNBuddyUpdateByName unnamed{};
  TQNBuddyRecord buddy{};
  const struct {
    // The calls run while this array is being filled, so all the results are in before the loop
    // compares them. An empty buddy name counts against parameter 1, which holds it, and an empty
    // or null game against parameter 2.
    int32_t got, want;
  } cases[] = {
      {login->TQNGetFirstBuddy(55, nullptr, nullptr, 0), TQN_PARAMETER_2_INVALID},
      {login->TQNGetBuddyInfo(55, 101, nullptr, nullptr, 0), TQN_PARAMETER_3_INVALID},
      {login->TQNGetBuddyInfoByName(55, "Alpha", "Caldrevo", nullptr, nullptr, 0), TQN_PARAMETER_3_INVALID},
      {login->TQNAddToBuddyList(nullptr, nullptr, 0), TQN_PARAMETER_1_INVALID},
      {login->TQNAddToBuddyListByName(nullptr, "Caldrevo", nullptr, 0), TQN_PARAMETER_1_INVALID},
      {login->TQNAddToBuddyListByName(&unnamed, "Caldrevo", nullptr, 0), TQN_PARAMETER_1_INVALID},
      {login->TQNAddToBuddyListByName(&named, "", nullptr, 0), TQN_PARAMETER_2_INVALID},
      {login->TQNAddToBuddyListByName(&named, nullptr, nullptr, 0), TQN_PARAMETER_2_INVALID},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  EXPECT_EQ(Connections(), 0u);
  (void)buddy;
}

TEST_F(Social, BuddyRefusalsGiveTheirCodes) {
  TQNBuddyRecord buddy{};
  TQNBuddyUpdate update{55, 101, 1, 0, 0, 0, 0, 0};
  // A refused list is told apart from an empty one: no count is read from it.
  server->Script(TQN_MSG_BUDDY_LIST, TQN_MSG_USER_NOT_FOUND, {});
  EXPECT_EQ(login->TQNGetFirstBuddy(55, &buddy, nullptr, 0), TQN_USER_NOT_FOUND);
  EXPECT_TRUE(client.LogLineEnds("  TQNGetFirstBuddy: user not found"));
  server->Script(TQN_MSG_BUDDY_LIST, TQN_MSG_USER_NOT_FOUND, Be16(3));
  EXPECT_EQ(login->TQNGetFirstBuddy(55, &buddy, nullptr, 0), TQN_USER_NOT_FOUND);
  // The body would be a valid count of 1, but the type is wrong. The type decides first, and the
  // log line gives the expected 0x614 beside the 0x207 that came.
  server->Script(TQN_MSG_BUDDY_LIST, TQN_MSG_OK, Be16(1));
  EXPECT_EQ(login->TQNGetFirstBuddy(55, &buddy, nullptr, 0), TQN_ERR);
  EXPECT_TRUE(client.LogLineEnds("  TQNGetFirstBuddy: expected msg_id = 0x614, recved ERR msgId: 0x207"));

  // A duplicate has its own code when adding. The same reply to a removal, further down, is just
  // an unexpected message and gives TQN_ERR.
  server->Script(TQN_MSG_BUDDY_ADD, TQN_MSG_DUPLICATE, {});
  EXPECT_EQ(login->TQNAddToBuddyList(&update, nullptr, 0), TQN_ERR_DUP_USER);
  server->Script(TQN_MSG_BUDDY_ADD, TQN_MSG_USER_NOT_FOUND, {});
  EXPECT_EQ(login->TQNAddToBuddyList(&update, nullptr, 0), TQN_ERR);
  EXPECT_TRUE(client.LogLineEnds("  TQNAddToBuddyList recved ERR msgId: 0x602"));
  server->Script(TQN_MSG_BUDDY_REMOVE, TQN_MSG_DUPLICATE, {});
  EXPECT_EQ(login->TQNRemoveFromBuddyList(55, 101, nullptr, 0), TQN_ERR);
  EXPECT_TRUE(client.LogLineEnds("  TQNRemoveFromBuddyList: recved ERR msgId: 0x20a"));
  server->Script(TQN_MSG_BUDDY_CLEAR, TQN_MSG_USER_NOT_FOUND, {});
  EXPECT_EQ(login->TQNClearBuddyList(55, nullptr, 0), TQN_ERR);
  EXPECT_TRUE(client.LogLineEnds("  TQNClearBuddyList recved ERR msgId: 0x602"));
  server->Script(TQN_MSG_BUDDY_INFO, TQN_MSG_BUDDY, {});
  EXPECT_EQ(login->TQNGetBuddyInfo(55, 101, &buddy, nullptr, 0), TQN_ERR);
  EXPECT_TRUE(client.LogLineEnds("  TQNGetBuddyInfo: recved ERR msgId: 0x608"));
}

TEST_F(Social, HostileBuddyListsNeverReadPastWhatArrived) {
  TQNBuddyRecord buddy{};
  const std::vector<uint8_t> good = Long(TQN_MSG_BUDDY, BuddyBody(101, "Alpha", 1));
  const std::vector<uint8_t> two = Long(TQN_MSG_BUDDY, BuddyBody(102, "Bravo", 0));
  std::vector<uint8_t> nameTooLong = BuddyBody(103, "Charlie", 1);
  // Byte 9 is the low half of the name's count. It goes from 7 to 200 while the whole body is 47
  // bytes long.
  nameTooLong[9] = 200;  // the name's count runs past the message
  std::vector<uint8_t> cutFlags = BuddyBody(104, "Delta", 1);
  // Drops the 21 closing bytes and three switches, which leaves 21 of Delta's 45 bytes.
  cutFlags.resize(cutFlags.size() - 21 - 3);  // four of the seven flags
  const struct {
    std::vector<uint8_t> bytes;
    int32_t code;
    // TQNGetFirstBuddy hands out the first buddy itself, so a list of two leaves 1 here. When the
    // second of two buddies is malformed the fetch fails, but the first stays in the kept list and
    // this is 0.
    int next;  // the buddies TQNGetNextBuddy then gives (-1: no list kept)
  } cases[] = {
      {Long(TQN_MSG_BUDDY_COUNT, {}), TQN_ERR, -1},                            // no count
      {Long(TQN_MSG_BUDDY_COUNT, {0x00}), TQN_ERR, -1},                        // half a count
      {Long(TQN_MSG_BUDDY_COUNT, Be16(0x8000)), TQN_NO_MORE_BUDDIES, -1},      // negative
      {Long(TQN_MSG_BUDDY_COUNT, Be16(2)) + good + two, TQN_OK, 1},
      {Long(TQN_MSG_BUDDY_COUNT, Be16(2)) + good + Long(TQN_MSG_BUDDY, nameTooLong), TQN_ERR, 0},
      {Long(TQN_MSG_BUDDY_COUNT, Be16(2)) + good + Long(TQN_MSG_BUDDY, cutFlags), TQN_ERR, 0},
      // Another type counts as a buddy that did not come.
      {Long(TQN_MSG_BUDDY_COUNT, Be16(3)) + good + Long(TQN_MSG_OK, {}) + two, TQN_OK, 1},
      // The list announces five and stops after two: the receive error, the two kept.
      {Long(TQN_MSG_BUDDY_COUNT, Be16(5)) + good + two, -28, 1},
      // A length field past the message.
      {Long(TQN_MSG_BUDDY_COUNT, Be16(1)) + Long(TQN_MSG_BUDDY, BuddyBody(101, "A", 1), 400), -28, 0},
      // A length field that does not even cover the header.
      {Long(TQN_MSG_BUDDY_COUNT, Be16(1)) + Long(TQN_MSG_BUDDY, {}, 8), TQN_ERR, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // No reply type is given, so the count message and the buddies behind it go out together, just
    // as the case spells them.
    server->Script(TQN_MSG_BUDDY_LIST, std::nullopt, cases[i].bytes);
    EXPECT_EQ(login->TQNGetFirstBuddy(55, &buddy, nullptr, 0), cases[i].code) << "case " << i;
    int walked = 0;
    int32_t r;
    while ((r = login->TQNGetNextBuddy(&buddy, nullptr, 0)) == TQN_OK) ++walked;
    // For -1 the code that ended the walk is compared, since TQN_ERR tells a missing list from a
    // finished one. Otherwise the number of buddies walked is compared.
    EXPECT_EQ(cases[i].next < 0 ? r : walked, cases[i].next < 0 ? TQN_ERR : cases[i].next) << "case " << i;
  }
}

// A process that never fetched a list has none to walk (the kept list lives for the process).
TEST(SocialFresh, NextBuddyBeforeAnyFirstBuddy) {
  // This style starts the test program afresh for the child. A plain fork would inherit any buddy
  // list that earlier tests left in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ClientInstall client("");
        TQNBuddyRecord buddy{};
        cTQNLoginInterface* login = client.Interface();
        std::exit(login && login->TQNGetNextBuddy(&buddy, nullptr, 0) == TQN_ERR ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
