// Logins, AAI tickets and game versions against the stand-in login server over loopback, with
// the replies it is scripted to give in place of its own.
#include <cryptopp/hex.h>
// Crypto++ only offers MD5 as CryptoPP::Weak::MD5 when this macro is set before md5.h is included,
// so the define has to stay above that include.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "../../tools/loginserver/store.h"
#include "login_fixture.h"
#include "netplay/lobby.h"
#include "netplay/lobbytable.h"
#include "server.h"
#include "netplay/tqnthread.h"

using namespace logintest;

namespace {

// The source pumps all its input in the constructor and owns the encoder and sink chained to it,
// so out is complete on the next line and nothing needs freeing. HexEncoder writes upper-case
// digits by default, as SQLite's hex() does, so the two can be compared as plain strings.
std::string Hex(const uint8_t* p, size_t n) {
  std::string out;
  CryptoPP::StringSource(p, n, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(out)));
  return out;
}

// Builds a payload in the counted form: a big-endian 16-bit length, then the bytes with no
// terminator. A text of 200 characters starts 00 C8 and takes 202 bytes. The cast keeps only the
// low 16 bits of the size, so the text must stay below 65536 characters.
std::vector<uint8_t> Counted(const std::string& text) {
  std::vector<uint8_t> v(2 + text.size());
  tqn::PutBE16(v.data(), uint16_t(text.size()));
  std::memcpy(v.data() + 2, text.data(), text.size());
  return v;
}

class Login : public ::testing::Test {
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
    // A scripted reply that an earlier test left unused would otherwise answer a request of this
    // one. With integrity NULL the account accepts whatever integrity value the client sends,
    // which is why the default 7 in UserLogin works.
    ASSERT_TRUE(server->Sql("DELETE FROM scripted_replies; UPDATE accounts SET status1_flag = 0, status1_time = 0, "
                            "status2_flag = 0, status2_time = 0, refusal = 0, integrity = NULL"));
    login = client.Interface();
    ASSERT_NE(login, nullptr);
    // The interface takes the port as a signed 16-bit number. A port above 32767 goes in negative,
    // 40000 as -25536 for example, and casting back to uint16_t restores it.
    login->TQNSetLoginServer("127.0.0.1", int16_t(server->base()));
  }
  int32_t UserLogin(const char* password = kPassword, const char* user = kUser, uint32_t integrity = 7) {
    return login->TQNUserLogin(user, password, kService, integrity, &result, reasonText, sizeof reasonText,
                               reasonUrl, sizeof reasonUrl, nullptr, 0);
  }
  // Frees only the key object that result holds at the end. A test that logs in successfully more
  // than once must delete the earlier object and reset result itself.
  void TearDown() override {
    delete result.sessionKeyObject;
    if (HasFailure()) std::printf("the stand-in's log:\n%s", testsupport::ReadFile(server->Path("server.log")).c_str());
  }

  static StandIn* server;
  // Member initialisers run before SetUp, so a missing server has to be tolerated here. SetUp's
  // first assertion then fails the test before its body runs.
  ClientInstall client{server ? server->Path("pub.key") : ""};
  cTQNLoginInterface* login = nullptr;
  TQNLoginResult result{};
  char reasonText[128] = {};
  char reasonUrl[128] = {};
};
StandIn* Login::server = nullptr;

TEST_F(Login, AFullLoginLeavesTheKeyWithTheCallerAndInTheStore) {
  const int64_t now = std::time(nullptr);
  ASSERT_TRUE(server->Sql("UPDATE accounts SET status1_flag = 1, status1_time = 0, status2_flag = 1, status2_time = " +
                          std::to_string(now + 3600)));
  ASSERT_EQ(UserLogin(), TQN_OK) << client.Log();
  EXPECT_EQ(result.customerId, kCustomer);
  EXPECT_EQ(result.status1InForce, 1);  // flag and no time: in force
  EXPECT_EQ(result.status2InForce, 0);  // an hour ahead: not yet
  ASSERT_EQ(result.sessionKeyLength, 32u);
  ASSERT_NE(result.sessionKeyObject, nullptr);
  EXPECT_EQ(result.sessionKeyObject->keyLength, 32);
  EXPECT_EQ(std::memcmp(result.sessionKeyObject->key, result.sessionKey, 32), 0);
  EXPECT_EQ(std::memcmp(gSessionKey.key, result.sessionKey, 32), 0);
  // The stand-in keeps the key under the digest that a lobby server is sent.
  uint8_t digest[16];
  // The digest covers all 32 key bytes. It is put into the queries below as an SQLite blob
  // literal, X'...', to find the row for this login.
  CryptoPP::Weak::MD5().CalculateDigest(digest, result.sessionKey, 32);
  EXPECT_EQ(server->Query("SELECT hex(session_key) FROM session_keys WHERE digest = X'" + Hex(digest, 16) + "'"),
            Hex(result.sessionKey, 32));
  EXPECT_EQ(server->Query("SELECT customer_id FROM session_keys WHERE digest = X'" + Hex(digest, 16) + "'"),
            std::to_string(kCustomer));
  // Kind 0 marks tickets from the ticket library and kind 1 those from the AAI server. The count
  // takes in the whole table, so it needs this to be the suite's first login with a kind 0 ticket.
  EXPECT_EQ(server->Query("SELECT count(*) FROM tickets WHERE kind = 0 AND used = 1"), "1");
  EXPECT_TRUE(client.LogLineEnds("  TQNUserLogin success: " + std::to_string(kCustomer)));
  EXPECT_EQ(client.Log().find(kPassword), std::string::npos);
  EXPECT_EQ(std::strlen(gKeyHexText), 512u);  // the demo pair is 2048 bits

  // Two logins, two keys.
  std::vector<uint8_t> firstKey(result.sessionKey, result.sessionKey + 32);
  // The next login would overwrite the pointer, so the first object is freed here. The key bytes
  // were copied beforehand because the reset wipes them.
  delete result.sessionKeyObject;
  result = {};
  // The flag is still 1 from the first update. Only the time moves, from an hour ahead to ten
  // seconds ago, and that alone brings the status into force.
  ASSERT_TRUE(server->Sql("UPDATE accounts SET status2_time = " + std::to_string(now - 10)));
  ASSERT_EQ(UserLogin(), TQN_OK);
  EXPECT_EQ(result.status2InForce, 1);
  EXPECT_NE(std::memcmp(firstKey.data(), result.sessionKey, 32), 0);
}

TEST_F(Login, ReplyTypesGiveTheirCodes) {
  // Each row gives the reply type the server sends, the code the login must return and the end of
  // the log line it must leave. The last row stands for a type with no code of its own: it becomes
  // TQN_ERR and the log names the type.
  const struct {
    uint16_t reply;
    int32_t code;
    const char* line;
  } cases[] = {
      {0x602, TQN_USER_NOT_FOUND, "  TQNUserLogin USER_NOT_FOUND"},
      {0x610, TQN_USER_NOT_AUTHORIZED, "  TQNUserLogin TQN_USER_NOT_AUTHORIZED"},
      {0x623, TQN_AUTH_DENIED, "  TQNUserLogin TQN_AUTH_DENIED i.e., restricted access"},
      {0x637, CRC_MISMATCH, "  TQNUserLogin CRC_MISMATCH"},
      {0x604, TQN_ERR, "  TQNUserLogin recved ERR msgId: 0x604"},
  };
  for (const auto& c : cases) {
    // The payload is empty, so the message type alone has to decide the result.
    server->Script(TQN_MSG_LOGIN, c.reply, {});
    EXPECT_EQ(UserLogin(), c.code) << std::hex << c.reply;
    EXPECT_TRUE(client.LogLineEnds(c.line)) << c.line;
    EXPECT_EQ(result.customerId, 0u);  // untouched
    EXPECT_EQ(result.sessionKeyObject, nullptr);
  }
}

TEST_F(Login, TheStandInRefusesWhatItShould) {
  EXPECT_EQ(UserLogin("wrong-password"), TQN_USER_NOT_AUTHORIZED);
  EXPECT_EQ(UserLogin(kPassword, "nobody"), TQN_USER_NOT_FOUND);
  ASSERT_TRUE(server->Sql("UPDATE accounts SET refusal = 0x623"));
  EXPECT_EQ(UserLogin(), TQN_AUTH_DENIED);
  // The refusal goes back to 0 so that the integrity value alone decides the next two logins: 98
  // against 99 is refused, 99 against 99 gets in.
  ASSERT_TRUE(server->Sql("UPDATE accounts SET refusal = 0, integrity = 99"));
  EXPECT_EQ(UserLogin(kPassword, kUser, 98), CRC_MISMATCH);
  EXPECT_EQ(UserLogin(kPassword, kUser, 99), TQN_OK);
  // The login below fails and leaves result as it is. Without the reset, TearDown would delete
  // this object a second time.
  delete result.sessionKeyObject;
  result = {};
  // The same ticket twice: the second is a replay.
  const std::string ticket = server->Query("SELECT ticket FROM tickets ORDER BY issued DESC, rowid DESC").value();
  // The newest ticket is the one the successful login has just used, with rowid settling ties
  // between equal issue times. Setting it here makes the client present it again instead of a
  // fresh one.
  client.SetTicketSetting("Ticket", ticket);
  EXPECT_EQ(UserLogin(kPassword, kUser, 99), TQN_USER_NOT_AUTHORIZED);
}

TEST_F(Login, TicketsFromTheAaiServerWhenTheSettingsAskForThem) {
  const uint16_t aai = server->aai();
  // The switch is stored as text on purpose. The DWORD case further down shows that the value's
  // type matters as well as its content.
  host::RegSetString(host::RegRoot::LocalMachine, kSystemKey, "AuthUse_TQN_AAI", "1");
  host::RegSetString(host::RegRoot::LocalMachine, kSystemKey, "Auth_TQN_AAI_Hostname", "127.0.0.1");
  host::RegSetString(host::RegRoot::LocalMachine, kSystemKey, "Auth_TQN_AAI_Port", std::to_string(aai));
  ASSERT_EQ(UserLogin(), TQN_OK) << client.Log();
  EXPECT_EQ(result.customerId, kCustomer);
  EXPECT_EQ(server->Query("SELECT count(*) FROM tickets WHERE kind = 1 AND used = 1"), "1");
  EXPECT_NE(client.Log().find("  Using 127.0.0.1:" + std::to_string(aai)), std::string::npos);
  EXPECT_STREQ(gLoginHost, "127.0.0.1");
  // Both servers are on the same address, so the host name cannot show whether the AAI detour was
  // undone. The port can: it must be the login server's again and not the AAI port.
  EXPECT_EQ(uint16_t(CurrentLoginPort()), server->base());
  // On this path a wrong password fails while the ticket is being fetched, so the caller gets the
  // general TQN_ERR, not the TQN_USER_NOT_AUTHORIZED that the ticket library path gives.
  EXPECT_EQ(UserLogin("wrong-password"), TQN_ERR);
  EXPECT_TRUE(client.LogLineEnds("AAI_OZS: authentication failed"));

  // A DWORD 1 is not the text "1": the ticket library is used.
  delete result.sessionKeyObject;
  result = {};
  host::RegSetDword(host::RegRoot::LocalMachine, kSystemKey, "AuthUse_TQN_AAI", 1);
  // Earlier tests may have left kind 0 tickets in the table, so the check is for one more than
  // before and not for a fixed number.
  const int before = std::stoi(server->Query("SELECT count(*) FROM tickets WHERE kind = 0").value());
  ASSERT_EQ(UserLogin(), TQN_OK);
  EXPECT_EQ(server->Query("SELECT count(*) FROM tickets WHERE kind = 0"), std::to_string(before + 1));
  EXPECT_EQ(server->Query("SELECT count(*) FROM tickets WHERE kind = 1"), "1");

  // Without a port the login ends before anything is sent, the host as it was.
  host::RegSetString(host::RegRoot::LocalMachine, kSystemKey, "AuthUse_TQN_AAI", "1");
  // Only the port is removed. The switch and the host name stay set, so the missing port is the
  // one thing that can stop this login.
  host::RegDeleteValue(host::RegRoot::LocalMachine, kSystemKey, "Auth_TQN_AAI_Port");
  EXPECT_EQ(UserLogin(), TQN_ERR);
  EXPECT_TRUE(client.LogLineEnds("  Error loading TQN AAI host port key from registry"));
  EXPECT_STREQ(gLoginHost, "127.0.0.1");
}

TEST_F(Login, TheAaiRequestItself) {
  // The request goes to whichever server is set at the moment, so the AAI port is put in place of
  // the login port.
  login->TQNSetLoginServer("127.0.0.1", int16_t(server->aai()));
  char ticket[kTQNTicketBufferSize];
  // The filler shows which bytes a call really wrote: a '#' still in place after the call was not
  // touched.
  std::memset(ticket, '#', sizeof ticket);
  ASSERT_EQ(login->TQN_AAI_RequestOZS(kUser, kPassword, "Caldrevo", ticket, nullptr, 0), TQN_OK);
  EXPECT_EQ(strnlen(ticket, 128), 64u);  // the stand-in's tickets are 64 hex digits, zero-filled after
  EXPECT_EQ(ticket[127], 0);
  EXPECT_EQ(ticket[128], '#');  // exactly 128 bytes written

  // A ticket of 200 characters is longer than the field. The first 128 are kept with no
  // terminator, so the check below compares by length and does not treat the buffer as a C string.
  server->Script(TQN_MSG_AAI_REQUEST, TQN_MSG_TICKET, Counted(std::string(200, 'K')));
  ASSERT_EQ(login->TQN_AAI_RequestOZS(kUser, kPassword, "Caldrevo", ticket, nullptr, 0), TQN_OK);
  EXPECT_EQ(std::string(ticket, 128), std::string(128, 'K'));
  EXPECT_EQ(ticket[128], '#');

  server->Script(TQN_MSG_AAI_REQUEST, 0x602, {});
  EXPECT_EQ(login->TQN_AAI_RequestOZS(kUser, kPassword, "Caldrevo", ticket, nullptr, 0), TQN_ERR);
  EXPECT_EQ(ticket[0], 'K');  // untouched on failure
}

TEST_F(Login, TheGameVersion) {
  // 32 bytes for the version and one guard byte, which must still be '#' after each call.
  char version[33];
  std::memset(version, '#', sizeof version);
  ASSERT_EQ(login->TQNGetGameVersion("Caldrevo", version, nullptr, 0), TQN_OK);
  EXPECT_STREQ(version, "1.0.0.0");
  EXPECT_EQ(std::string(version + 7, 25), std::string(25, '\0'));
  EXPECT_EQ(version[32], '#');

  // A payload of five characters only: copied as far as it goes, the rest zero.
  std::memset(version, '#', sizeof version);
  // A scripted reply answers one request only: the NoSuchGame request below gets the server's own
  // answer again.
  server->Script(TQN_MSG_GAME_VERSION, TQN_MSG_GAME_VERSION, {'2', '.', '0', '.', '1'});
  ASSERT_EQ(login->TQNGetGameVersion("Caldrevo", version, nullptr, 0), TQN_OK);
  EXPECT_STREQ(version, "2.0.1");
  EXPECT_EQ(version[32], '#');

  std::memset(version, '#', sizeof version);
  EXPECT_EQ(login->TQNGetGameVersion("NoSuchGame", version, nullptr, 0), TQN_ERR);
  EXPECT_EQ(version[0], '#');
}

TEST_F(Login, AMissingOrGarbledPublicKeyStopsTheLoginBeforeItConnects) {
  const std::string key = client.env.path("pub.key");
  std::filesystem::rename(key, key + ".away");
  EXPECT_EQ(UserLogin(), TQN_ERR);
  EXPECT_NE(client.Log().find("  TQNUserLogin: cannot use the public key " + key), std::string::npos);
  testsupport::WriteFile(key, "30820122300d06092a864886f70d01");
  EXPECT_EQ(UserLogin(), TQN_ERR);
  testsupport::WriteFile(key, "not hex at all\n");
  EXPECT_EQ(UserLogin(), TQN_ERR);
  // The log holds all three attempts, so one search covers the missing file and both unusable
  // ones.
  EXPECT_EQ(client.Log().find("  Using "), std::string::npos);  // nothing was sent

  // The setting names another file.
  host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "LoginPublicKey", key + ".away");
  // The file at the usual path still holds garbage, so this login can only succeed if the setting
  // is the one that counts.
  EXPECT_EQ(UserLogin(), TQN_OK) << client.Log();
}

// An injected clock that runs a second a look, so that the 240-second limit comes at once.
std::atomic<int64_t> gTicks{0};
// Every look moves the time on by one second, so a wait of 240 seconds ends after some 240 looks
// with hardly any real time passing.
int64_t FastClock() { return gTicks += 1; }

std::atomic<int> gIdleCalls{0};
// A nonzero return cancels the wait. The first call has to return 0, because a callback that
// cancels at once stops the client while it is still connecting and never reaches the wait for a
// reply. The counter must be set to 0 before each use.
int32_t CancelAfterFirst(intptr_t argument) {
  EXPECT_EQ(argument, intptr_t(0x1234567890));  // a pointer-sized argument arrives whole
  return ++gIdleCalls > 1 ? 1 : 0;
}
int32_t CancelAtOnce(intptr_t) { return 1; }

TEST_F(Login, WaitsEndByTheClockOrTheCaller) {
  char version[32] = {};
  SetLoginClock(FastClock);
  // No reply type, no bytes and silent set: the server keeps the connection open and sends
  // nothing, so only the clock can end the wait.
  server->Script(TQN_MSG_GAME_VERSION, std::nullopt, {}, true);
  EXPECT_EQ(login->TQNGetGameVersion("Caldrevo", version, nullptr, 0), TQN_TIMEOUT);
  EXPECT_TRUE(client.LogLineEnds("  WaitForMessage: Timed out (240 sec) in waiting for success from WaitForSocket"));
  EXPECT_TRUE(client.LogLineEnds("  TQNGetGameVersion: Error in WaitForMessage -2"));
  // The clock is global, so it must be put back before the cancel cases and later tests. The
  // checks above are EXPECTs, which do not leave the function, so this line is reached even when
  // they fail.
  SetLoginClock(nullptr);

  server->Script(TQN_MSG_GAME_VERSION, std::nullopt, {}, true);
  gIdleCalls = 0;
  EXPECT_EQ(login->TQNGetGameVersion("Caldrevo", version, CancelAfterFirst, intptr_t(0x1234567890)),
            TQN_CLIENT_CANCELED);
  EXPECT_TRUE(client.LogLineEnds("  WaitForMessage: Client Canceled through idle callback"));
  // Cancelled while connecting: the connection reports its one failure code.
  EXPECT_EQ(login->TQNGetGameVersion("Caldrevo", version, CancelAtOnce, 0), TQN_CONNECT_SOCKET_FAILED);
  EXPECT_TRUE(client.LogLineEnds("  TQNGetGameVersion: Error in AttachToServer => -51"));
}

TEST_F(Login, RepliesCutShortOrLying) {
  char version[32];
  // The bytes are sent raw: a big-endian type, then a big-endian length that counts the 4 header
  // bytes too. A length of 9 with 5 bytes sent leaves 4 missing, and a length of 4 is a valid
  // message without payload. In the last row the length 0x18 matches the 24 bytes sent, so only
  // the record size inside is wrong.
  const struct {
    uint16_t request;
    std::vector<uint8_t> bytes;
    bool silent;
    int32_t code;
  } cases[] = {
      {TQN_MSG_GAME_VERSION, {0x02, 0x1F}, true, TQN_RECEIVE_INCOMPLETE},  // half a header, then silence
      {TQN_MSG_GAME_VERSION, {0x02, 0x1F}, false, -28},                    // half a header, then a close
      {TQN_MSG_GAME_VERSION, {0x02, 0x1F, 0x00, 0x02}, false, TQN_RECEIVE_INCOMPLETE},  // length below 4
      {TQN_MSG_GAME_VERSION, {0x02, 0x1F, 0x00, 0x09, 'a'}, false, -28},                // length past the end
      {TQN_MSG_GAME_VERSION, {0x02, 0x1F, 0x00, 0x04}, false, TQN_OK},                  // no payload at all
      {TQN_MSG_LOGIN, {0x06, 0x01, 0x00, 0x08, 0, 0, 0, 0}, false, TQN_RECEIVE_INCOMPLETE},  // below 12
      // A status record's size runs past the end.
      {TQN_MSG_LOGIN, {0x06, 0x01, 0x00, 0x18, 1, 1, 0, 0, 0, 0, 0, 0x18, 0, 0, 0, 9, 0, 0, 0, 0, 1, 0x7F, 0xFF, 0},
       false, TQN_ERR},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    server->Script(c.request, std::nullopt, c.bytes, c.silent);
    // Refilled for every case, so the zeros expected after the reply without payload must come
    // from that call.
    std::memset(version, '#', sizeof version);
    int32_t got = c.request == TQN_MSG_LOGIN ? UserLogin()
                                             : login->TQNGetGameVersion("Caldrevo", version, nullptr, 0);
    EXPECT_EQ(got, c.code) << "case " << i;
    if (got == TQN_OK && c.request == TQN_MSG_GAME_VERSION) {
      EXPECT_EQ(std::string(version, 32), std::string(32, '\0'));
    }
  }
  // None of the malformed login replies may leave a customer number behind, even where the failure
  // comes late in the parsing.
  EXPECT_EQ(result.customerId, 0u);
}

TEST_F(Login, ConnectionSetUpFailures) {
  // Starts as 0, a valid descriptor number, so the -1 expected below proves that the failed call
  // set it.
  int socket = 0;
  login->TQNSetLoginServer("", 1);
  EXPECT_EQ(AttachToServer(nullptr, 0, socket, 1), TQN_SERVER_NOT_FOUND);
  EXPECT_EQ(socket, -1);
  // The gate must be released on every way out of a failed connect, or the next attempt could not
  // get through. It is checked again after the other failures.
  EXPECT_TRUE(gConnectGate.IsFree());
  EXPECT_TRUE(client.LogLineEnds("  Bad Host Name is empty string"));

  // The .invalid domain is reserved and never resolves, so the name lookup fails on any network.
  login->TQNSetLoginServer("no-such-host.invalid", 1);
  EXPECT_EQ(AttachToServer(nullptr, 0, socket, 1), TQN_BUILD_SOCKET_FAILED);
  EXPECT_TRUE(gConnectGate.IsFree());
  char version[32];
  // The caller gets one code for every connection failure. The particular cause, -31 here, appears
  // only in the log.
  EXPECT_EQ(login->TQNGetGameVersion("Caldrevo", version, nullptr, 0), TQN_CONNECT_SOCKET_FAILED);
  EXPECT_TRUE(client.LogLineEnds("  TQNGetGameVersion: Error in AttachToServer => -31"));

  // Nothing listens there: refused.
  login->TQNSetLoginServer("127.0.0.1", int16_t(loopback::FreePort()));
  EXPECT_EQ(login->TQNGetGameVersion("Caldrevo", version, nullptr, 0), TQN_CONNECT_SOCKET_FAILED);
  EXPECT_TRUE(gConnectGate.IsFree());
}

// The demo installation as the build made it: its key pair fits, its account logs in.
TEST(DemoLogin, TheDemoAccountLogsInWithTheDemoKeys) {
  StandIn demo;
  // This test does not use the Login fixture: it starts a server of its own with the demo data and
  // must free the session key object itself.
  demo.Start(true);
  ClientInstall client(kBuild + "/demo/pub.key");
  cTQNLoginInterface* login = client.Interface();
  ASSERT_NE(login, nullptr);
  login->TQNSetLoginServer("127.0.0.1", int16_t(demo.base()));
  TQNLoginResult result{};
  // The reason buffers are optional: null pointers with size 0 are accepted.
  ASSERT_EQ(login->TQNUserLogin("demo", "demo", "caldrevo", 0, &result, nullptr, 0, nullptr, 0, nullptr, 0),
            TQN_OK)
      << client.Log();
  EXPECT_EQ(result.customerId, 1001u);
  delete result.sessionKeyObject;
  char version[32];
  ASSERT_EQ(login->TQNGetGameVersion("Caldrevo", version, nullptr, 0), TQN_OK);
  EXPECT_STREQ(version, "1.0.0.0");
}

// The login's session key carries over to the lobby: the stand-in lobby server, on the login
// stand-in's store, knows the key by the digest the lobby login sends.
TEST_F(Login, TheSessionKeyOfALoginLetsTheUserIntoTheLobby) {
  ASSERT_EQ(UserLogin(), TQN_OK);
  ASSERT_NE(result.sessionKeyObject, nullptr);
  logins::Store store;
  ASSERT_TRUE(store.Open(server->Path("store.sqlite")));
  // The lambda keeps a reference to store, which is declared first and so outlives the lobby
  // server. Store opens the same database file that the login server writes, and that is how the
  // lobby comes to know the key.
  lobbysrv::Server lobby([&store](const uint8_t digest[16]) { return store.SessionKey(digest); });
  // Port 0 lets the system choose a free port, so the client has to ask lobby.Port() for the real
  // one.
  ASSERT_TRUE(lobby.Listen("127.0.0.1", 0));
  lobby.Start();
  // The lobby writes its log in the working folder: the stand-in's.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The working folder belongs to the whole process, so it is restored at the end, after the
  // interface is released and the lobby has stopped.
  ASSERT_EQ(::chdir(server->Path(".").c_str()), 0);
  cTQNLobbyInterface* interface = TQNLobby_GetInterface();
  TQNArg_ConnectToServer arg{};
  std::strcpy(arg.host, "127.0.0.1");
  arg.port = lobby.Port();
  std::strcpy(arg.loginName, kUser);
  arg.userId = 77;
  // The key object is only lent to the connection. It still belongs to result, and TearDown
  // deletes it after the interface has been released.
  arg.sessionKey = result.sessionKeyObject;
  EXPECT_EQ(interface->ConnectToServer(&arg), 0);
  EXPECT_EQ(arg.userId, 77);
  EXPECT_TRUE(lobby.Keyed(0));
  // Another key is refused.
  TQNKeyMsg other(result.sessionKey, 16);
  // Flipping one bit guarantees a key that differs from the real one, whatever that was.
  other.key[0] ^= 1;
  TQNArg_ConnectToServer second = arg;
  std::strcpy(second.loginName, "someone");
  second.sessionKey = &other;
  EXPECT_EQ(interface->ConnectToServer(&second), TQN_INVALID_KEY);
  TQNLobby_ReleaseInterface();
  lobby.Stop();
  EXPECT_EQ(::chdir(cwd), 0);
}

}  // namespace
