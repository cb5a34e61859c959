// Personas and persona maps: against the stand-in login server (its own answers from its store,
// and replies scripted in place of them), against messages built apart from ours by a Python
// struct script, and against hostile replies that must fail without reading past what arrived.
#include <poll.h>

#include <functional>
#include <map>
#include <sstream>

#include "login_fixture.h"
#include "netplay/persona.h"
#include "support/hex.h"
#include "support/paths.h"

using namespace logintest;

namespace {

// A message that is nothing but its header, 12 bytes long: a refusal that needs no data, or a
// reply whose expected body is absent.
std::vector<uint8_t> Only(uint16_t type) { return TQNWordsMsg(type, {}).Serialize(); }
// A message carrying one number. Counts of personas are two bytes wide and limits and waiting
// times four; the hostile cases pass the wrong width to make a body too short.
std::vector<uint8_t> Word(uint16_t type, uint32_t w, uint8_t width = 4) {
  return TQNWordsMsg(type, {w}, {width}).Serialize();
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TQNPersonaRecord Blank() {
  TQNPersonaRecord r;
  // Zeroes the padding between fields as well, because several tests compare whole records with
  // memcmp.
  std::memset(&r, 0, sizeof r);
  return r;
}

TQNPersonaRecord Named(const char* name, uint32_t user, uint32_t shard = 1) {
  TQNPersonaRecord r = Blank();
  CopyBounded(r.personaName, sizeof r.personaName, name);
  r.gameUserId = user;
  r.shardId = shard;
  return r;
}

std::vector<uint8_t> PersonaMsg(const char* name, uint32_t user, uint32_t shard = 1) {
  // With no type given the message is the one that serves as a list entry and as an info reply.
  // Replies to a creation pass TQN_MSG_PERSONA_CREATED instead.
  return TQNPersonaMsg(Named(name, user, shard)).Serialize();
}

// The record persona_golden.py describes as GOLDEN.
TQNPersonaRecord GoldenRecord() {
  // Fields of the same kind get different values, so two that change places on the wire show up in
  // the byte comparison. A change here needs the same change in the Python script.
  TQNPersonaRecord r = Named("Golden Gecko", 5001, 3);
  r.customerId = 1001;
  r.value1 = 0x11111111;
  r.value2 = 0x22222222;
  r.value3 = 0x33333333;
  r.value4 = 0x44444444;
  r.flagA = 7;
  r.value5 = 0x55555555;
  std::strcpy(r.textA, "alpha");
  r.value6 = 6;
  r.value7 = 7;
  std::memset(r.textB, 'b', sizeof r.textB);  // full: no terminator
  std::strcpy(r.textC, "charlie");
  std::strcpy(r.textD, "d");
  r.flagB = 1;
  r.value8 = 8;
  std::strcpy(r.textE, "echo");
  r.value9 = 9;
  return r;
}

// Stops at the terminator or at the field's size, whichever comes first, because a full field such
// as textB in GoldenRecord has no terminator.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
// Takes the room from sizeof, so `f` must be an array member; for a pointer it would give the
// pointer's size.
#define FIELD(r, f) Text((r).f, sizeof (r).f)

// The whole suite shares one stand-in with an account of its own and the demo's game.
class Personas : public ::testing::Test {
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
    ASSERT_TRUE(server->Sql("DELETE FROM scripted_replies; DELETE FROM personas"));
    // These two hold the last limit and the last waiting time a server sent. They are globals and
    // outlast a client, so without the reset a test that expects 0 would see an earlier test's
    // value.
    gMaxPersonaCount = 0;
    gDeleteWaitTime = 0;
    login = client.Interface();
    ASSERT_NE(login, nullptr);
    login->TQNSetLoginServer("127.0.0.1", int16_t(server->base()));
  }
  void TearDown() override {
    // Prints both sides of the conversation after a failure, since one side's log seldom explains
    // it.
    if (HasFailure())
      std::printf("the stand-in's log:\n%s\nthe client's log:\n%s",
                  testsupport::ReadFile(server->Path("server.log")).c_str(), client.Log().c_str());
  }
  // The next request of `type` gets these whole messages as they stand.
  void Script(uint16_t type, const std::vector<uint8_t>& messages) { server->Script(type, std::nullopt, messages); }
  // First asks the server for kCustomer's list and gives its first persona; Next hands out the
  // rest of that list.
  int32_t First(TQNPersonaRecord& r) { return login->TQNGetFirstGamePersona(kCustomer, "Caldrevo", &r, nullptr, 0); }
  int32_t Next(TQNPersonaRecord& r) { return login->TQNGetNextGamePersona(&r, nullptr, 0); }
  std::string ServerLog() const { return testsupport::ReadFile(server->Path("server.log")); }

  static StandIn* server;
  ClientInstall client{""};
  cTQNLoginInterface* login = nullptr;
};
StandIn* Personas::server = nullptr;

TEST_F(Personas, TheStandInKeepsACustomersPersonasInItsStore) {
  TQNPersonaRecord r = Blank();
  EXPECT_EQ(First(r), TQN_NO_MORE_PERSONAS);  // none yet

  // The user id goes out as 0 and comes back assigned by the server, above 6000. The customer id
  // is filled in from the call's argument.
  TQNPersonaRecord made = Named("Night Owl", 0, 1);
  std::strcpy(made.textC, "carried");
  made.value7 = 77;
  ASSERT_EQ(login->TQNCreateGamePersona(kCustomer, "Caldrevo", &made, nullptr, nullptr, 0), TQN_OK) << client.Log();
  EXPECT_EQ(made.customerId, kCustomer);
  EXPECT_GT(made.gameUserId, 6000u);
  EXPECT_EQ(made.shardId, 1u);
  // The text went to the server and came back in the reply, so the fields beyond the name survive
  // the round trip.
  EXPECT_EQ(FIELD(made, textC), "carried");
  TQNPersonaRecord second = Named("Day Lark", 0, 1);
  ASSERT_EQ(login->TQNCreateGamePersona(kCustomer, "Caldrevo", &second, nullptr, nullptr, 0), TQN_OK);
  // Ids are handed out one after the other, so the second persona gets the next number.
  EXPECT_EQ(second.gameUserId, made.gameUserId + 1);

  // The store's refusals: a name taken (in any case), bad characters, a reserved word.
  const struct {
    const char* name;
    int32_t want;
  } refused[] = {{"night owl", TQN_ERR_DUP_USER}, {"Bad/Name", TQN_NAME_INVALID_CHARACTERS},
                 {"", TQN_NAME_INVALID_CHARACTERS}, {"Admin", TQN_NAME_RESERVED}};
  for (const auto& c : refused) {
    // A new record for each name, so a refusal cannot inherit fields from the case before.
    TQNPersonaRecord p = Named(c.name, 0);
    EXPECT_EQ(login->TQNCreateGamePersona(kCustomer, "Caldrevo", &p, nullptr, nullptr, 0), c.want) << c.name;
  }

  ASSERT_EQ(First(r), TQN_OK) << client.Log();
  EXPECT_EQ(FIELD(r, personaName), "Night Owl");
  EXPECT_EQ(r.value7, 77u);
  ASSERT_EQ(Next(r), TQN_OK);
  EXPECT_EQ(FIELD(r, personaName), "Day Lark");
  // Two personas and then the end: the four refused creations left nothing in the store.
  EXPECT_EQ(Next(r), TQN_NO_MORE_PERSONAS);

  // An update carries its fields to the store; info by id and by name reads them back.
  made.value7 = 78;
  ASSERT_EQ(login->TQNUpdateGamePersona(&made, nullptr, 0), TQN_OK);
  TQNPersonaRecord info = Blank();
  ASSERT_EQ(login->TQNGetPersonaInfo(made.gameUserId, &info, nullptr, 0), TQN_OK);
  EXPECT_EQ(info.value7, 78u);
  // Blanked again so that the id checked below has to come from this reply.
  info = Blank();
  ASSERT_EQ(login->TQNGetPersonaInfoByName("Day Lark", "Caldrevo", &info, nullptr, 0), TQN_OK);
  EXPECT_EQ(info.gameUserId, second.gameUserId);
  EXPECT_EQ(login->TQNGetPersonaInfo(99999, &info, nullptr, 0), TQN_USER_NOT_FOUND);

  EXPECT_EQ(login->TQNSelectGamePersona(kCustomer, made.gameUserId, 2, nullptr, 0), TQN_OK);
  EXPECT_EQ(login->TQNLogOutGameUser(kCustomer, made.gameUserId, 2, nullptr, 0), TQN_OK);
  // The persona exists, but under another customer. The answer is the same as for one that does
  // not exist.
  EXPECT_EQ(login->TQNSelectGamePersona(kCustomer + 1, made.gameUserId, 2, nullptr, 0), TQN_USER_NOT_FOUND);

  TQNPersonaRecord map[4];
  for (auto& m : map) m = Blank();
  // Goes in as the room in `map`, 4 records, and comes out as the number filled, 2.
  int16_t count = 4;
  ASSERT_EQ(login->TQNGetPersonaMaps(kCustomer, map, &count, nullptr, 0), TQN_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(map[1].gameUserId, second.gameUserId);
  // The limit came along with the map reply; SetUp had set it to 0.
  EXPECT_EQ(login->TQNGetMaxPersonaCount(), 4);

  // The limits: four in all, three on one shard.
  TQNPersonaRecord third = Named("Third", 0, 1), fourth = Named("Fourth", 0, 1), fifth = Named("Fifth", 0, 1);
  uint32_t shardLimit = 0;
  ASSERT_EQ(login->TQNCreateGamePersona(kCustomer, "Caldrevo", &third, nullptr, nullptr, 0), TQN_OK);
  EXPECT_EQ(login->TQNCreateGamePersona(kCustomer, "Caldrevo", &fourth, &shardLimit, nullptr, 0),
            TQN_SHARD_PERSONA_LIMIT);
  // Written from the refusal, because the caller passed room for it.
  EXPECT_EQ(shardLimit, 3u);
  fourth.shardId = 5;
  ASSERT_EQ(login->TQNCreateGamePersona(kCustomer, "Caldrevo", &fourth, nullptr, nullptr, 0), TQN_OK);
  // Shard 1 is full as well, yet the code is the one for the overall limit, so that limit takes
  // precedence over the shard's.
  EXPECT_EQ(login->TQNCreateGamePersona(kCustomer, "Caldrevo", &fifth, nullptr, nullptr, 0), TQN_NO_MORE_PERSONAS);

  EXPECT_EQ(login->TQNDeleteGamePersona(kCustomer, made.gameUserId, nullptr, 0), TQN_OK);
  // The second deletion finds nothing, which shows that the first one really removed the persona
  // from the store.
  EXPECT_EQ(login->TQNDeleteGamePersona(kCustomer, made.gameUserId, nullptr, 0), TQN_USER_NOT_FOUND);
  // Each request the stand-in answered is in its log.
  for (const char* said : {"0x502 personas of customer 4242 in Caldrevo: 2", "0x507 create \"Night Owl\"",
                           "0x509 update persona", "0x519 persona \"Day Lark\" in Caldrevo", "0x503 select persona",
                           "0x50f log out persona", "0x512 delete persona", "0x532 persona map of customer 4242"})
    EXPECT_NE(ServerLog().find(said), std::string::npos) << said;
}

TEST(DemoPersona, TheDemoAccountHasTheDatabaseServersDemoPlayer) {
  StandIn demo;
  demo.Start(true);
  ClientInstall client("");
  cTQNLoginInterface* login = client.Interface();
  ASSERT_NE(login, nullptr);
  login->TQNSetLoginServer("127.0.0.1", int16_t(demo.base()));
  TQNPersonaRecord r = Blank();
  ASSERT_EQ(login->TQNGetFirstGamePersona(1001, "Caldrevo", &r, nullptr, 0), TQN_OK) << client.Log();
  EXPECT_EQ(r.gameUserId, 5001u);  // PlayerID of the database server's demo player
  EXPECT_EQ(FIELD(r, personaName), "Demo Driver");
  EXPECT_EQ(r.customerId, 1001u);
  // The demo account has exactly one persona, so the list ends right after it.
  EXPECT_EQ(login->TQNGetNextGamePersona(&r, nullptr, 0), TQN_NO_MORE_PERSONAS);
  EXPECT_NE(client.Log().find("  TQNGetFirstGamePersona: recvd GameUserId:5001 GameUserName:Demo Driver"),
            std::string::npos);
}

// No list and a finished list give the same code for personas, unlike buddies, where walking
// without a list is TQN_ERR. TQN_ERR is kept here for the null record.
TEST(PersonaList, NextBeforeAnyFirst) {
  ClientInstall client("");
  cTQNLoginInterface* login = client.Interface();
  ASSERT_NE(login, nullptr);
  TQNPersonaRecord r = Blank();
  EXPECT_EQ(login->TQNGetNextGamePersona(&r, nullptr, 0), TQN_NO_MORE_PERSONAS);
  EXPECT_EQ(login->TQNGetNextGamePersona(nullptr, nullptr, 0), TQN_ERR);
}

TEST_F(Personas, ArgumentsAreCheckedBeforeAnyConnection) {
  login->TQNSetLoginServer("", 1);  // a connection would log "Bad Host Name"
  TQNPersonaRecord r = Blank();
  int16_t count = 3;
  const struct {
    // The calls run as the array is filled. The codes -60, -61 and -62 stand for the first, second
    // and third argument, except that TQNGetPersonaMaps gives -61 for either missing output.
    int32_t got, want;
  } cases[] = {
      {login->TQNGetFirstGamePersona(1, nullptr, &r, nullptr, 0), -61},
      {login->TQNGetFirstGamePersona(1, "g", nullptr, nullptr, 0), -62},
      {login->TQNGetPersonaInfo(1, nullptr, nullptr, 0), -61},
      {login->TQNGetPersonaInfoByName(nullptr, "g", &r, nullptr, 0), -60},
      {login->TQNGetPersonaInfoByName("n", nullptr, &r, nullptr, 0), -61},
      {login->TQNGetPersonaInfoByName("n", "g", nullptr, nullptr, 0), -62},
      {login->TQNCreateGamePersona(1, nullptr, &r, nullptr, nullptr, 0), -61},
      {login->TQNCreateGamePersona(1, "g", nullptr, nullptr, nullptr, 0), -62},
      {login->TQNUpdateGamePersona(nullptr, nullptr, 0), -60},
      {login->TQNGetPersonaMaps(1, nullptr, &count, nullptr, 0), -61},
      {login->TQNGetPersonaMaps(1, &r, nullptr, nullptr, 0), -61},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  // The call without a map was refused, yet it still set the count from 3 to 0, so a caller who
  // ignores the code reads no records.
  EXPECT_EQ(count, 0);
  count = 3;
  // Both outputs are present here; the customer id 0 is what is refused, and again the count is
  // cleared.
  EXPECT_EQ(login->TQNGetPersonaMaps(0, &r, &count, nullptr, 0), TQN_PARAMETER_1_INVALID);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(client.LogLineEnds("TQNGetPersonaMaps(): customerId not set"));
  // The host name is empty, so any attempt to connect would have left this text in the log.
  EXPECT_EQ(client.Log().find("Bad Host Name"), std::string::npos);
}

// One scripted reply carries the count and all three personas. The store is empty, so what Next
// returns can only come from what First received and kept.
TEST_F(Personas, AListOfThreeIsHandedOutOneByOne) {
  Script(TQN_MSG_FIRST_PERSONA, Word(TQN_MSG_PERSONA_COUNT, 3, 2) + PersonaMsg("One", 11) + PersonaMsg("Two", 12) +
                                    PersonaMsg("Three", 13));
  TQNPersonaRecord r = Blank();
  ASSERT_EQ(First(r), TQN_OK) << client.Log();
  EXPECT_EQ(r.gameUserId, 11u);
  ASSERT_EQ(Next(r), TQN_OK);
  EXPECT_EQ(r.gameUserId, 12u);
  ASSERT_EQ(Next(r), TQN_OK);
  EXPECT_EQ(FIELD(r, personaName), "Three");
  EXPECT_EQ(Next(r), TQN_NO_MORE_PERSONAS);
  // Asking again after the end gives the same answer; the walk does not start over.
  EXPECT_EQ(Next(r), TQN_NO_MORE_PERSONAS);
}

TEST_F(Personas, AWrongMessageInTheListLeavesNoList) {
  // The two replies are used in the order they were scripted: a complete list first, then one that
  // breaks off after its first persona with a refusal in place of the second.
  Script(TQN_MSG_FIRST_PERSONA, Word(TQN_MSG_PERSONA_COUNT, 2, 2) + PersonaMsg("One", 11) + PersonaMsg("Two", 12));
  Script(TQN_MSG_FIRST_PERSONA, Word(TQN_MSG_PERSONA_COUNT, 2, 2) + PersonaMsg("One", 11) + Only(0x602));
  TQNPersonaRecord r = Blank();
  ASSERT_EQ(First(r), TQN_OK);
  // The refusal 0x602 would mean "user not found" in place of the count. In the middle of the list
  // it is an unexpected message and gives TQN_ERR.
  EXPECT_EQ(First(r), TQN_ERR);
  EXPECT_TRUE(client.LogLineEnds("  TQNGetFirstGamePersona: unexpected message: 0x602"));
  EXPECT_EQ(Next(r), TQN_NO_MORE_PERSONAS);  // the earlier list went with the count reply
}

// The kept list is replaced once a count arrives. A refusal that comes in its place leaves both
// the list and the position in it as they were.
TEST_F(Personas, AFailureBeforeTheCountKeepsTheList) {
  Script(TQN_MSG_FIRST_PERSONA, Word(TQN_MSG_PERSONA_COUNT, 2, 2) + PersonaMsg("One", 11) + PersonaMsg("Two", 12));
  const struct {
    uint16_t reply;
    int32_t want;
  } cases[] = {{0x602, TQN_USER_NOT_FOUND}, {0x607, TQN_NO_MORE_PERSONAS}, {0x611, TQN_GAME_NOT_FOUND}, {0x20A, TQN_ERR}};
  // Scripted in the same order as the loop below asks, so each First meets its own refusal.
  for (const auto& c : cases) Script(TQN_MSG_FIRST_PERSONA, Only(c.reply));
  TQNPersonaRecord r = Blank();
  ASSERT_EQ(First(r), TQN_OK);
  for (const auto& c : cases) EXPECT_EQ(First(r), c.want) << std::hex << c.reply;
  EXPECT_TRUE(client.LogLineEnds("  TQNGetFirstGamePersona: unexpected message: 0x20a"));
  ASSERT_EQ(Next(r), TQN_OK);
  // First gave 11 from the good list; after four failed fetches Next still goes on with 12.
  EXPECT_EQ(r.gameUserId, 12u);
  // A count of 0 drops it.
  Script(TQN_MSG_FIRST_PERSONA, Word(TQN_MSG_PERSONA_COUNT, 0, 2));
  EXPECT_EQ(First(r), TQN_NO_MORE_PERSONAS);
}

TEST_F(Personas, SelectLogOutInfoAndUpdateAnswers) {
  const struct {
    // The same reply means different things by request: 0x612 is "user not found" for select and
    // log out but an unexpected message for update, and 0x602 is the reverse for select and
    // update. Codes therefore cannot be looked up by reply type alone.
    uint16_t request, reply;
    int32_t want;
  } cases[] = {
      {TQN_MSG_SELECT_PERSONA, 0x207, TQN_OK},     {TQN_MSG_SELECT_PERSONA, 0x612, TQN_USER_NOT_FOUND},
      {TQN_MSG_SELECT_PERSONA, 0x602, TQN_ERR},    {TQN_MSG_LOGOUT_PERSONA, 0x207, TQN_OK},
      {TQN_MSG_LOGOUT_PERSONA, 0x612, TQN_USER_NOT_FOUND}, {TQN_MSG_LOGOUT_PERSONA, 0x601, TQN_ERR},
      {TQN_MSG_PERSONA_INFO, 0x602, TQN_USER_NOT_FOUND},   {TQN_MSG_PERSONA_INFO, 0x611, TQN_GAME_NOT_FOUND},
      {TQN_MSG_PERSONA_INFO, 0x207, TQN_ERR},      {TQN_MSG_UPDATE_PERSONA, 0x207, TQN_OK},
      {TQN_MSG_UPDATE_PERSONA, 0x602, TQN_USER_NOT_FOUND}, {TQN_MSG_UPDATE_PERSONA, 0x612, TQN_ERR},
  };
  for (const auto& c : cases) {
    Script(c.request, Only(c.reply));
    TQNPersonaRecord r = Named("Someone", 5);
    // A snapshot to compare byte by byte afterwards. None of these cases brings a persona back, so
    // the caller's record must come through unchanged.
    const TQNPersonaRecord before = r;
    int32_t got = 0;
    switch (c.request) {
      case TQN_MSG_SELECT_PERSONA: got = login->TQNSelectGamePersona(1, 5, 1, nullptr, 0); break;
      case TQN_MSG_LOGOUT_PERSONA: got = login->TQNLogOutGameUser(1, 5, 1, nullptr, 0); break;
      case TQN_MSG_PERSONA_INFO: got = login->TQNGetPersonaInfo(5, &r, nullptr, 0); break;
      default: got = login->TQNUpdateGamePersona(&r, nullptr, 0); break;
    }
    // Prints request and reply in hex, because the table has no names for its cases.
    EXPECT_EQ(got, c.want) << std::hex << c.request << " " << c.reply;
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "a refusal or an update changed the record";
  }
  for (const char* line : {"TQNSelectGamePersona: GameUserId=5", "  TQNSelectGamePersona: recved ERR msgId: 0x602",
                           "TQNLogOutGameUser: GameUserId=5 ShardId=1", "TQNGetPersonaInfo(): invalid user",
                           "TQNGetPersonaInfo(): game not found", "TQNGetPersonaInfo(): received ERR msgId: 0x207",
                           "  TQNUpdateGamePersona: recved ERR msgId: 0x612"})
    EXPECT_TRUE(client.LogLineEnds(line)) << line;
}

TEST_F(Personas, CreationRefusalsMapToTheirCodes) {
  const struct {
    uint16_t reply;
    int32_t want;
    // The text expected after the method's name in the log. The last case shows how an unlisted
    // type is logged: its length, 12 for a bare header, and its id in hex without a prefix.
    const char* line;
  } cases[] = {
      {0x20A, -3, ": error: user already exists."},
      {0x602, -11, ": error: user not found."},
      {0x60A, -10, ": error: database error."},
      {0x621, -7, ": error: could not communicate with Global Proxy."},
      {0x634, -137, ": supplied name failed filth filter test."},
      {0x635, -138, ": supplied name contains invalid characters."},
      {0x636, -139, ": error: supplied name violated the reserved word list."},
      {0x641, -126, ": error: Persona creation is currently disabled on this shard =7"},
      {0x603, -1, ": unhandled Err in Recv, msg_len=12 msg_id=603"},
  };
  for (const auto& c : cases) {
    Script(TQN_MSG_CREATE_PERSONA, Only(c.reply));
    // Shard 7 has to reappear in the log line for 0x641, which takes the number from the caller's
    // record because the reply carries none.
    TQNPersonaRecord r = Named("Newcomer", 0, 7);
    // A wrong id that the call must replace with its own customer argument.
    r.customerId = 99;
    EXPECT_EQ(login->TQNCreateGamePersona(kCustomer, "Caldrevo", &r, nullptr, nullptr, 0), c.want) << c.line;
    EXPECT_TRUE(client.LogLineEnds(std::string("TQNCreateGamePersona") + c.line)) << c.line;
    EXPECT_EQ(r.customerId, kCustomer);  // set whatever the outcome
    EXPECT_EQ(FIELD(r, personaName), "Newcomer");
  }
  // The log gives the id in decimal here: 522 is 0x20A, the first case. The match need not be the
  // newest line, since eight other replies came after it.
  EXPECT_TRUE(client.LogLineEnds("  TQNCreateGamePersona: returned message idd was 522"));
  EXPECT_NE(client.Log().find("TQNCreateGamePersona: ID=4242 username=Newcomer gamename=Caldrevo"),
            std::string::npos);

  // The shard limit is written only where the caller gave room for it, and leaves the maximum.
  Script(TQN_MSG_CREATE_PERSONA, Word(0x640, 2));
  Script(TQN_MSG_CREATE_PERSONA, Word(0x640, 2));
  uint32_t shardLimit = 0;
  TQNPersonaRecord r = Named("Newcomer", 0, 7);
  EXPECT_EQ(login->TQNCreateGamePersona(kCustomer, "Caldrevo", &r, &shardLimit, nullptr, 0), -125);
  EXPECT_EQ(shardLimit, 2u);
  EXPECT_EQ(login->TQNCreateGamePersona(kCustomer, "Caldrevo", &r, nullptr, nullptr, 0), -125);
  // The shard's limit of 2 went to the caller and the log; the customer's overall maximum is a
  // separate number and still 0.
  EXPECT_EQ(login->TQNGetMaxPersonaCount(), 0);
  EXPECT_TRUE(client.LogLineEnds("TQNCreateGamePersona: error: user has maxed out personas on this shard (2 allowed)."));

  // This refusal carries the overall limit, so it does change the maximum, from 0 to 4, and has
  // its own code, -17.
  Script(TQN_MSG_CREATE_PERSONA, Word(0x612, 4));
  EXPECT_EQ(login->TQNCreateGamePersona(kCustomer, "Caldrevo", &r, nullptr, nullptr, 0), -17);
  EXPECT_EQ(login->TQNGetMaxPersonaCount(), 4);
  EXPECT_TRUE(client.LogLineEnds("TQNCreateGamePersona: error: user has maxed out personas (4 allowed)."));

  // Success: every field from the reply but the caller's shard.
  TQNPersonaRecord made = Named("Made", 6100, 9);
  std::strcpy(made.textE, "from the server");
  Script(TQN_MSG_CREATE_PERSONA, TQNPersonaMsg(made, TQN_MSG_PERSONA_CREATED).Serialize());
  ASSERT_EQ(login->TQNCreateGamePersona(kCustomer, "Caldrevo", &r, nullptr, nullptr, 0), TQN_OK);
  EXPECT_EQ(r.gameUserId, 6100u);
  EXPECT_EQ(FIELD(r, personaName), "Made");
  EXPECT_EQ(FIELD(r, textE), "from the server");
  EXPECT_EQ(r.shardId, 7u);
  EXPECT_TRUE(client.LogLineEnds("TQNCreateGamePersona: persona created"));
}

TEST_F(Personas, DeletionRefusalsAndTheWaitingTime) {
  const struct {
    // Whole messages and not just types, since the denial 0x624 carries the waiting time in
    // seconds. The log turns it into whole hours, rounded down: 7200 gives 2 and 3599 gives 0.
    std::vector<uint8_t> reply;
    int32_t want;
    const char* line;
  } cases[] = {
      {Only(0x60C), 0, ": user deleted"},
      {Only(0x602), -11, ": error: user not found"},
      {Only(0x60A), -10, ": error: database error"},
      {Only(0x621), -1, ": error: comm error in LoginServer"},
      {Word(0x624, 7200), -23, ": error: deletion denied, user must wait 2 hours"},
      {Word(0x624, 3599), -23, ": error: deletion denied, user must wait 0 hours"},
      {Only(0x207), -1, ": error: recved ERR msgId: 0x207"},
  };
  for (const auto& c : cases) {
    Script(TQN_MSG_DELETE_PERSONA, c.reply);
    EXPECT_EQ(login->TQNDeleteGamePersona(kCustomer, 5001, nullptr, 0), c.want) << c.line;
    EXPECT_TRUE(client.LogLineEnds(std::string("TQNDeleteGamePersona") + c.line)) << c.line;
  }
  // The seconds of the last denial, not the hours from the log. The unexpected 0x207 that came
  // after it did not disturb them.
  EXPECT_EQ(login->TQNGetDeleteWaitTime(), 3599);
  EXPECT_NE(client.Log().find("TQNDeleteGamePersona: GameUserId=5001"), std::string::npos);
  // Decimal again: 1548 is 0x60C, the reply that confirms a deletion, from the first case.
  EXPECT_TRUE(client.LogLineEnds("TQNDeleteGamePersona: returned message idd was 1548"));
}

std::vector<uint8_t> Map(std::vector<TQNPersonaMapEntry> entries, uint8_t maximum) {
  // Takes the entries by value and moves them into the message, so a test can use one vector for
  // several maps.
  TQNPersonaMapMsg m;
  m.entries = std::move(entries);
  m.maximum = maximum;
  return m.Serialize();
}

TQNPersonaMapEntry Entry(uint32_t user, uint32_t shard, const char* name) {
  TQNPersonaMapEntry e;
  e.customerId = kCustomer;
  e.gameUserId = user;
  e.shardId = shard;
  // Ten times the user id, so a value can be traced back to its entry: user 3 carries 30.
  e.value = user * 10;
  CopyBounded(e.personaName, sizeof e.personaName, name);
  return e;
}

TEST_F(Personas, PersonaMapsFillTheirRoomAndKeepTheMaximum) {
  const std::vector<TQNPersonaMapEntry> three = {Entry(1, 1, "Ann"), Entry(2, 2, "Bob"), Entry(3, 2, "Cid")};
  TQNPersonaRecord records[4];
  // Filled with recognisable values so that a record the library should leave alone can be told
  // from one it wrote.
  for (auto& r : records) r = Named("untouched", 999, 99);
  records[0].textC[0] = 'x';

  Script(TQN_MSG_PERSONA_MAPS, Map(three, 5));
  // Room for four and three entries sent: three records are written and the fourth keeps its 999.
  int16_t count = 4;
  ASSERT_EQ(login->TQNGetPersonaMaps(kCustomer, records, &count, nullptr, 0), TQN_OK) << client.Log();
  EXPECT_EQ(count, 3);
  EXPECT_EQ(login->TQNGetMaxPersonaCount(), 5);
  EXPECT_EQ(records[2].gameUserId, 3u);
  EXPECT_EQ(records[2].shardId, 2u);
  // The map entry's value ends up in value2 of the record: 3 * 10 for the third entry.
  EXPECT_EQ(records[2].value2, 30u);
  EXPECT_EQ(FIELD(records[1], personaName), "Bob");
  EXPECT_EQ(records[0].textC[0], 'x');  // the map's fields alone are written
  EXPECT_EQ(records[3].gameUserId, 999u);
  EXPECT_TRUE(client.LogLineEnds("  GetPersonaMaps(): got 3 personas (max=5)."));

  // A room of 2 takes the first two of three; the third record stays as it was.
  for (auto& r : records) r = Named("untouched", 999, 99);
  Script(TQN_MSG_PERSONA_MAPS, Map(three, 5));
  // The count must be set again before each call, because the call before replaced the room with
  // the number it filled.
  count = 2;
  ASSERT_EQ(login->TQNGetPersonaMaps(kCustomer, records, &count, nullptr, 0), TQN_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(records[1].gameUserId, 2u);
  EXPECT_EQ(records[2].gameUserId, 999u);

  // An empty map is a success: no records, but its maximum of 6 still replaces the earlier 5.
  Script(TQN_MSG_PERSONA_MAPS, Map({}, 6));
  count = 4;
  ASSERT_EQ(login->TQNGetPersonaMaps(kCustomer, records, &count, nullptr, 0), TQN_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(login->TQNGetMaxPersonaCount(), 6);

  Script(TQN_MSG_PERSONA_MAPS, Only(0x602));
  Script(TQN_MSG_PERSONA_MAPS, Only(0x613));
  EXPECT_EQ(login->TQNGetPersonaMaps(kCustomer, records, &count, nullptr, 0), TQN_USER_NOT_FOUND);
  EXPECT_TRUE(client.LogLineEnds("TQNGetPersonaMaps(): invalid user"));
  // Set to 4 so that the 0 below shows the failed call cleared it.
  count = 4;
  EXPECT_EQ(login->TQNGetPersonaMaps(kCustomer, records, &count, nullptr, 0), TQN_ERR);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(client.LogLineEnds("TQNGetPersonaMaps(): received ERR msgId: 0x613"));
  // Neither refusal brought a maximum, so the one from the empty map stays.
  EXPECT_EQ(login->TQNGetMaxPersonaCount(), 6);
}

// A message's image with its length field set to `length` and its bytes cut to `keep`.
std::vector<uint8_t> Forged(std::vector<uint8_t> image, size_t length, size_t keep) {
  // Bytes 2 and 3 hold the length. Setting it apart from `keep` gives two kinds of damage: an
  // honest length with bytes missing, as when a connection breaks, or a length that is itself
  // wrong.
  tqn::PutBE16(image.data() + 2, uint16_t(length));
  image.resize(keep);
  return image;
}

TEST_F(Personas, HostileRepliesFailWithoutReadingPastThem) {
  // The stand-in closes the connection after what it was scripted to send.
  constexpr int32_t kPeerClosed = TQN_COMM_INVALID_SOCKET;
  std::vector<uint8_t> persona = PersonaMsg("Someone", 5);
  std::vector<uint8_t> created = TQNPersonaMsg(Named("Someone", 5), TQN_MSG_PERSONA_CREATED).Serialize();
  // A persona whose name's count runs past the message: its length field says where it ends.
  std::vector<uint8_t> longName = persona;
  // The name's count sits four bytes after the 12-byte header. Nothing else changes, so the
  // message arrives complete and just the count inside it is false.
  tqn::PutBE16(longName.data() + 16, 4000);
  std::vector<uint8_t> map = Map({Entry(1, 1, "Ann")}, 5);
  std::vector<uint8_t> manyEntries = map;
  // The number of entries is the first thing after the header.
  tqn::PutBE16(manyEntries.data() + 12, 50);  // 50 entries, one there
  std::vector<uint8_t> entryPastMap = map;
  // The first entry's own length follows the count of entries, at offset 14.
  tqn::PutBE16(entryPastMap.data() + 14, 900);  // the entry claims more than the map holds
  std::vector<uint8_t> nameInEntry = map;
  // The first entry's bytes begin at 16, and its name's count lies 16 bytes into them.
  tqn::PutBE16(nameInEntry.data() + 16 + 16, 200);  // the name runs past its entry
  // The maximum is the last byte of a map. The length field shrinks with the cut, so the message
  // is whole by its own account but has no maximum.
  std::vector<uint8_t> noMaximum = Forged(map, map.size() - 1, map.size() - 1);

  const struct {
    const char* what;
    uint16_t request;
    std::vector<uint8_t> reply;
    // The codes separate two kinds of failure. A message that arrives complete but contradicts
    // itself gives TQN_ERR, and one whose bytes stop early gives kPeerClosed. A length of 3, too
    // small for a header, gives TQN_RECEIVE_INCOMPLETE.
    int32_t want;
  } cases[] = {
      {"count without its body", TQN_MSG_FIRST_PERSONA, Only(0x613), TQN_ERR},
      {"count past the messages sent", TQN_MSG_FIRST_PERSONA, Word(0x613, 3, 2) + persona, kPeerClosed},
      {"a persona cut short", TQN_MSG_FIRST_PERSONA, Word(0x613, 1, 2) + Forged(persona, persona.size(), 40),
       kPeerClosed},
      {"a name past its message", TQN_MSG_FIRST_PERSONA, Word(0x613, 1, 2) + longName, TQN_ERR},
      {"a persona of its header alone", TQN_MSG_PERSONA_INFO, Only(0x607), TQN_ERR},
      {"a name past its message", TQN_MSG_PERSONA_INFO, longName, TQN_ERR},
      {"a length below the header", TQN_MSG_PERSONA_INFO, Forged(persona, 3, 4), TQN_RECEIVE_INCOMPLETE},
      {"a created persona cut", TQN_MSG_CREATE_PERSONA, Forged(created, 30, 30), TQN_ERR},
      {"a persona limit without its number", TQN_MSG_CREATE_PERSONA, Only(0x612), TQN_ERR},
      {"a shard limit of two bytes", TQN_MSG_CREATE_PERSONA, Word(0x640, 2, 2), TQN_ERR},
      {"a waiting time of two bytes", TQN_MSG_DELETE_PERSONA, Word(0x624, 7200, 2), TQN_ERR},
      {"map entries past the map", TQN_MSG_PERSONA_MAPS, manyEntries, TQN_ERR},
      {"an entry past the map", TQN_MSG_PERSONA_MAPS, entryPastMap, TQN_ERR},
      {"a name past its entry", TQN_MSG_PERSONA_MAPS, nameInEntry, TQN_ERR},
      {"a map without its maximum", TQN_MSG_PERSONA_MAPS, noMaximum, TQN_ERR},
      {"a map cut short", TQN_MSG_PERSONA_MAPS, Forged(map, map.size(), 20), kPeerClosed},
  };
  for (const auto& c : cases) {
    Script(c.request, c.reply);
    TQNPersonaRecord r = Named("Caller", 0, 4), records[2] = {Named("a", 1), Named("b", 2)};
    // Copies taken before the call: a malformed reply must not leave a half-filled record behind.
    const TQNPersonaRecord before = r, beforeMap = records[0];
    int16_t count = 2;
    // A recognisable value, so that a limit written from a malformed refusal would show.
    uint32_t limit = 77;
    int32_t got = 0;
    switch (c.request) {
      case TQN_MSG_FIRST_PERSONA: got = First(r); break;
      case TQN_MSG_PERSONA_INFO: got = login->TQNGetPersonaInfo(5, &r, nullptr, 0); break;
      case TQN_MSG_CREATE_PERSONA:
        // The customer id is 0 because a creation stores its argument in the record whatever the
        // outcome. The record holds 0 already, so the byte comparison below still works.
        got = login->TQNCreateGamePersona(0, "Caldrevo", &r, &limit, nullptr, 0);
        break;
      case TQN_MSG_DELETE_PERSONA: got = login->TQNDeleteGamePersona(1, 5, nullptr, 0); break;
      default: got = login->TQNGetPersonaMaps(kCustomer, records, &count, nullptr, 0); break;
    }
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.what;
    EXPECT_EQ(std::memcmp(&records[0], &beforeMap, sizeof beforeMap), 0) << c.what;
    // A failed map call clears the count; the other requests do not touch it and it stays 2.
    EXPECT_EQ(count, c.request == TQN_MSG_PERSONA_MAPS ? 0 : 2) << c.what;
    EXPECT_EQ(limit, 77u) << c.what;
    if (c.request == TQN_MSG_FIRST_PERSONA) {
      // The earlier cases end in a failure too, and a failed list must leave nothing to walk, not
      // even the personas that did arrive.
      EXPECT_EQ(Next(r), TQN_NO_MORE_PERSONAS) << c.what;
    }
  }
  // After all the cases the globals are still 0: none of the malformed limits, maps and waiting
  // times was taken over.
  EXPECT_EQ(login->TQNGetMaxPersonaCount(), 0);
  EXPECT_EQ(login->TQNGetDeleteWaitTime(), 0);
}

// ---- messages built apart from ours ----

// persona_golden.py's messages by name.
std::map<std::string, std::vector<uint8_t>> GoldenMessages() {
  std::map<std::string, std::vector<uint8_t>> out;
  // Runs the script and reads its standard output. The messages are thus built by code that shares
  // nothing with the library's own writer.
  FILE* p = ::popen(("/usr/bin/python3 " + testsupport::SourceDir() + "/tests/netplay_login/persona_golden.py").c_str(), "r");
  if (!p) return out;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
  // A script that fails may have printed part of its messages, so everything is thrown away. The
  // empty map then fails the assertion in SetUp.
  if (::pclose(p) != 0) return {};
  std::istringstream lines(text);
  std::string name, hex;
  // Each message is a name and its bytes in hex, separated by white space.
  while (lines >> name >> hex) {
    std::vector<uint8_t> bytes;
    // Two hex digits make one byte, so "0619" becomes 0x06, 0x19. The condition i + 1 < size keeps
    // substr from taking half a pair at the end.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    out[name] = bytes;
  }
  return out;
}

// A login server of one connection on loopback: takes one request and gives one reply.
class OnePeer {
 public:
  explicit OnePeer(std::vector<uint8_t> reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port was left at 0, so the system picks a free one and getsockname tells which.
    // Listening begins before the constructor returns, so a client can connect even if the thread
    // has not reached accept.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "no loopback listener";
    port_ = ntohs(a.sin_port);
    // Started last, because Serve uses the listener at once.
    thread_ = std::thread([this] { Serve(); });
  }
  // Waits for the thread through Request, since destroying a std::thread that is still joinable
  // ends the program.
  ~OnePeer() { Request(); }
  // The login server's base port, two below the persona port.
  int16_t base() const { return int16_t(port_ - 2); }
  const std::vector<uint8_t>& Request() {
    // Joining first makes it safe to read request_, which the thread writes. Later calls, the
    // destructor's among them, find nothing to join or close and return the same bytes.
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return request_;
  }

 private:
  void Serve() {
    // Waits at most 20 seconds. Without the limit a client that never connects would leave Request
    // joining for ever; with it the request just comes back empty.
    pollfd pf{listener_, POLLIN, 0};
    if (::poll(&pf, 1, 20000) != 1) return;
    int c = ::accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    uint8_t chunk[4096];
    // Four bytes are needed before the length at offset 2 can be read; from then on the loop runs
    // until that many bytes are in. A timeout or a closed connection ends it early with what has
    // arrived.
    while (request_.size() < 4 || request_.size() < tqn::GetBE16(request_.data() + 2)) {
      pollfd cf{c, POLLIN, 0};
      if (::poll(&cf, 1, 20000) != 1) break;
      ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      request_.insert(request_.end(), chunk, chunk + n);
    }
    ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    ::shutdown(c, SHUT_WR);
    // Only the sending side is shut so far. Reading on until the client closes avoids closing with
    // unread data, which could reset the connection and cost the client the reply.
    while (::recv(c, chunk, sizeof chunk, 0) > 0) {
    }
    ::close(c);
  }

  // request_ belongs to the thread until Request has joined it.
  std::vector<uint8_t> reply_, request_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

class Golden : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without Python there is nothing to compare with, so the tests are skipped and not failed.
    // Skipping in SetUp keeps the test body from running.
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is missing";
    golden = GoldenMessages();
    ASSERT_FALSE(golden.empty()) << "persona_golden.py gave nothing";
    login = client.Interface();
    ASSERT_NE(login, nullptr);
  }
  ClientInstall client{""};
  cTQNLoginInterface* login = nullptr;
  std::map<std::string, std::vector<uint8_t>> golden;
};

TEST_F(Golden, RequestsMatchAnIndependentBuilderByteForByte) {
  using Op = std::function<int32_t(cTQNLoginInterface*)>;
  // Longer than the names the other cases use, so that the cut to the wire's limits is compared
  // with the script's as well.
  const std::string longGame(70, 'G'), longName(40, 'M');
  const struct {
    const char* name;
    // The shortest reply that ends each call. The request is what is tested, so a refusal serves
    // as well as a success.
    std::vector<uint8_t> reply;
    Op op;
  } cases[] = {
      {"create", Only(0x20A),
       [](cTQNLoginInterface* l) {
         TQNPersonaRecord r = GoldenRecord();
         r.customerId = 0;  // the argument's id goes out
         return l->TQNCreateGamePersona(1001, "Caldrevo", &r, nullptr, nullptr, 0);
       }},
      {"update", Only(0x207),
       [](cTQNLoginInterface* l) {
         TQNPersonaRecord r = GoldenRecord();
         return l->TQNUpdateGamePersona(&r, nullptr, 0);
       }},
      {"list", Word(0x613, 0, 2),
       [&](cTQNLoginInterface* l) {
         TQNPersonaRecord r = Blank();
         return l->TQNGetFirstGamePersona(1001, longGame.c_str(), &r, nullptr, 0);
       }},
      {"select", Only(0x207), [](cTQNLoginInterface* l) { return l->TQNSelectGamePersona(1001, 5001, 3, nullptr, 0); }},
      {"logout", Only(0x207), [](cTQNLoginInterface* l) { return l->TQNLogOutGameUser(1001, 5001, 3, nullptr, 0); }},
      {"info", Only(0x602),
       [](cTQNLoginInterface* l) {
         TQNPersonaRecord r = Blank();
         return l->TQNGetPersonaInfo(5001, &r, nullptr, 0);
       }},
      {"infoByName", Only(0x602),
       [&](cTQNLoginInterface* l) {
         TQNPersonaRecord r = Blank();
         return l->TQNGetPersonaInfoByName(longName.c_str(), "Caldrevo", &r, nullptr, 0);
       }},
      {"delete", Only(0x60C), [](cTQNLoginInterface* l) { return l->TQNDeleteGamePersona(1001, 5001, nullptr, 0); }},
      {"maps", Only(0x602),
       [](cTQNLoginInterface* l) {
         TQNPersonaRecord r[1];
         int16_t count = 1;
         return l->TQNGetPersonaMaps(1001, r, &count, nullptr, 0);
       }},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(golden.count(c.name), 1u) << c.name;
    // A new peer for each case, since one serves a single connection. Its port differs each time,
    // so the client has to be pointed at it again.
    OnePeer peer(c.reply);
    login->TQNSetLoginServer("127.0.0.1", peer.base());
    const int32_t code = c.op(login);
    // TQN_OK is 0 and the refusals are negative, so this holds for all the replies in the table.
    EXPECT_LE(code, 0) << c.name;
    // Compared as hex text so that a mismatch prints readably. Request waits for the peer's
    // thread, so the bytes are complete by then.
    EXPECT_EQ(testsupport::HexOf(peer.Request().data(), peer.Request().size()),
              testsupport::HexOf(golden[c.name].data(), golden[c.name].size()))
        << c.name;
  }
  // Our own writer makes the same persona image the client sent.
  TQNPersonaMsg update(GoldenRecord(), TQN_MSG_UPDATE_PERSONA);
  // The client's request was compared with the script above; this ties the writer that the other
  // tests build their replies with to the same bytes.
  EXPECT_EQ(update.Serialize(), golden["update"]);
}

TEST_F(Golden, RepliesBuiltApartReadIntoTheRecord) {
  {
    OnePeer peer(golden["longPersona"]);
    login->TQNSetLoginServer("127.0.0.1", peer.base());
    TQNPersonaRecord r;
    // Filled with '#' and not zeros, so that fields the reply sets to 0 and bytes the library must
    // leave alone can both be checked.
    std::memset(&r, '#', sizeof r);
    ASSERT_EQ(login->TQNGetPersonaInfo(6001, &r, nullptr, 0), TQN_OK) << client.Log();
    EXPECT_EQ(r.customerId, 77u);
    // Reads up to the terminator, so a missing one would run into the '#' bytes that follow and
    // fail the comparison.
    EXPECT_EQ(std::string(r.personaName), std::string(32, 'N'));  // 32 kept, terminated
    EXPECT_EQ(r.gameUserId, 6001u);
    EXPECT_EQ(r.value4, 0x44444444u);
    EXPECT_EQ(std::string(r.textA), std::string(32, 'A'));
    EXPECT_EQ(std::string(r.textB, sizeof r.textB), std::string(512, 'B'));  // full, no terminator
    // Like textB, this field and textE are filled to the last byte, so they are compared by size.
    EXPECT_EQ(std::string(r.textC, sizeof r.textC), std::string(256, 'C'));
    EXPECT_EQ(std::string(r.textD), "D");
    EXPECT_EQ(std::string(r.textE, sizeof r.textE), std::string(400, 'E'));
    // The fill left '#' here, so a 0 shows that the flag was written from the reply.
    EXPECT_EQ(r.flagA, 0);
    EXPECT_EQ(r.flagB, 0);
    EXPECT_EQ(r.value9, 9);
    EXPECT_EQ(r.shardId, 9u);
    EXPECT_EQ(r.spare1[0], '#');  // the spare bytes are not the library's
  }
  {
    OnePeer peer(golden["map"]);
    login->TQNSetLoginServer("127.0.0.1", peer.base());
    TQNPersonaRecord r[3];
    int16_t count = 3;
    ASSERT_EQ(login->TQNGetPersonaMaps(1001, r, &count, nullptr, 0), TQN_OK) << client.Log();
    EXPECT_EQ(count, 3);
    EXPECT_EQ(login->TQNGetMaxPersonaCount(), 5);
    EXPECT_EQ(FIELD(r[0], personaName), "Demo Driver");
    // As in PersonaMapsFillTheirRoomAndKeepTheMaximum, the entry's value arrives in value2.
    EXPECT_EQ(r[1].value2, 22u);
    EXPECT_EQ(r[2].gameUserId, 5003u);
    // A name that fills all 32 characters still gets its terminator, by the map's path as well as
    // by the persona's.
    EXPECT_EQ(std::string(r[2].personaName), std::string(32, 'L'));
  }
}

}  // namespace
