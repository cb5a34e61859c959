// The login interface object: its making and release, the operations that need no server, the
// argument checks that come before anything is read or sent, and the ticket library.
#include <cmath>
#include <cstring>

#include "login_fixture.h"
#include "netplay/ticket.h"
#include "support/paths.h"

using namespace logintest;

namespace {

// Drives the login interface and its ticket library in a fresh client install for each fixture
// test, with no login server running. Results are judged by return codes, by the global interface
// state and by the text of the client's log, which shows which library file was loaded and which
// branch was taken. The ticket tests write settings that the ticket library answers by, then read
// back the caller's buffers. Interface and library are process-wide, so a test that wants another
// load has to release the earlier one first.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class Interface : public ::testing::Test {
 protected:
  // Built anew for each test; its destructor releases the interface and closes the log, so nothing
  // loaded carries over to the next test.
  ClientInstall client{""};
};

TEST_F(Interface, MadeOnceReleasedAndMadeAgain) {
  // A failed load must leave no half-made object behind, or the call with the good name below
  // could not succeed.
  EXPECT_EQ(TQNLogin_GetInterface("Missing.Dll", nullptr, nullptr), nullptr);
  EXPECT_NE(client.Log().find("Failed to load RaveRizid.Dll path=Missing.Dll"), std::string::npos);
  cTQNLoginInterface* first = TQNLogin_GetInterface("RaveRizid.Dll", "B1", "S1");
  ASSERT_NE(first, nullptr) << client.Log();
  EXPECT_NE(client.Log().find("  Loaded " + client.env.path("tqn/RaveRizid.so")), std::string::npos);
  // A second call, whatever its arguments, gives the same object and loads nothing.
  EXPECT_EQ(TQNLogin_GetInterface("Other.Dll", "B2", "S2"), first);
  EXPECT_EQ(Count(client.Log(), "-Loading: "), 2u);  // the missing library and the good one
  EXPECT_EQ(gLoginInterface, first);

  first->TQNSetLoginServer("login.example", 1234);
  // The fixture's destructor releases once more, so a release with no object present has to be
  // harmless.
  TQNLogin_ReleaseInterface();
  EXPECT_EQ(gLoginInterface, nullptr);
  EXPECT_FALSE(RaveRizidLoaded());
  EXPECT_NE(client.Log().find("End TQNLogin Log"), std::string::npos);
  // The server setting outlives the object.
  EXPECT_STREQ(gLoginHost, "login.example");
  EXPECT_EQ(CurrentLoginPort(), 1234);
}

TEST_F(Interface, TheLibraryIsLoadedFromTheInstallOnly) {
  // A path elsewhere names a file of the install's network-play folder, never the path itself.
  ASSERT_EQ(LoadRaveRizid(kTicketLibrary.c_str(), nullptr, nullptr), 0);
  EXPECT_NE(client.Log().find("  Loaded " + client.env.path("tqn/RaveRizid.so")), std::string::npos);
  FreeRaveRizid();
  // This removes only the link in the install, while the library it pointed to stays in the build
  // folder. The same path must now fail, which shows there is no fallback to the path as given.
  std::filesystem::remove(client.env.path("tqn/RaveRizid.so"));
  EXPECT_EQ(LoadRaveRizid(kTicketLibrary.c_str(), nullptr, nullptr), -1);
  EXPECT_NE(client.Log().find("-Err: Can't load DLL: " + kTicketLibrary), std::string::npos);
  EXPECT_EQ(LoadRaveRizid(nullptr, nullptr, nullptr), -1);
  EXPECT_NE(client.Log().find("  -Err RaveRizidDllpath is NULL"), std::string::npos);
}

TEST_F(Interface, ALibraryWithoutTheEntryPointIsUnloadedAgain) {
  // This library can be opened but has no RaveRizidLib_GetAuthorize. The caller gets the same -1
  // as for a missing file, so only the log tells the two apart.
  std::filesystem::copy_file(testsupport::InBuild(NETPLAY_TEST_NO_ENTRY), client.env.path("tqn/NoEntry.so"));
  EXPECT_EQ(LoadRaveRizid("NoEntry.dll", nullptr, nullptr), -1);
  EXPECT_FALSE(RaveRizidLoaded());
  EXPECT_NE(client.Log().find("-Err: Can't load RaveRizidLib_GetAuthorize"), std::string::npos);
}

TEST_F(Interface, ServerSettingAndTheOperationsWithoutAServer) {
  cTQNLoginInterface* login = client.Interface();
  ASSERT_NE(login, nullptr);
  const std::string longHost(300, 'h');
  // Of the 300 characters 255 are kept, and the negative port must read back unchanged.
  login->TQNSetLoginServer(longHost.c_str(), -2);
  EXPECT_EQ(std::string(gLoginHost), longHost.substr(0, 255));
  EXPECT_EQ(CurrentLoginPort(), -2);
  EXPECT_EQ(login->TQNLoginUnsupported(77, nullptr, 0), TQN_NOT_IMPLEMENTED);
  EXPECT_EQ(login->TQNGetMaxPersonaCount(), 0);
  EXPECT_EQ(login->TQNGetDeleteWaitTime(), 0);
  // The version text has no influence: older, malformed and null ones all give 0. The cast is
  // needed because a bare nullptr would keep the list from having one element type.
  for (const char* v : {"2.0.0.4", "1.0.0.0", "garbage", static_cast<const char*>(nullptr)})
    EXPECT_EQ(login->TQNCheckLoginVersion(v), 0);
}

TEST_F(Interface, ArgumentsAreCheckedBeforeAnySettingOrConnection) {
  cTQNLoginInterface* login = client.Interface();
  ASSERT_NE(login, nullptr);
  // Were the settings read, the AAI path without a host would answer -1.
  host::RegSetString(host::RegRoot::LocalMachine, kSystemKey, "AuthUse_TQN_AAI", "1");
  login->TQNSetLoginServer("", 1);
  TQNLoginResult result{};
  char ticket[kTQNTicketBufferSize] = {}, version[32] = {};
  // The calls run in order while the array is being filled, so all of them are done before the
  // loop compares anything and before the log is searched.
  struct Case {
    int32_t got, want;
  } cases[] = {
      {login->TQNUserLogin(nullptr, "p", "s", 0, &result, nullptr, 0, nullptr, 0, nullptr, 0), -60},
      {login->TQNUserLogin("u", nullptr, "s", 0, &result, nullptr, 0, nullptr, 0, nullptr, 0), -61},
      {login->TQNUserLogin("u", "p", nullptr, 0, &result, nullptr, 0, nullptr, 0, nullptr, 0), -62},
      {login->TQNGetAuthTicket(nullptr, "p", "s", ticket, nullptr, 0, nullptr, 0), -60},
      {login->TQNGetAuthTicket("u", nullptr, "s", ticket, nullptr, 0, nullptr, 0), -61},
      {login->TQNGetAuthTicket("u", "p", nullptr, ticket, nullptr, 0, nullptr, 0), -62},
      {login->TQN_AAI_RequestOZS(nullptr, "p", "g", ticket, nullptr, 0), -60},
      {login->TQN_AAI_RequestOZS("u", nullptr, "g", ticket, nullptr, 0), -61},
      {login->TQN_AAI_RequestOZS("u", "p", nullptr, ticket, nullptr, 0), -62},
      {login->TQNGetGameVersion(nullptr, version, nullptr, 0), -60},
      {login->TQNGetGameVersion("", version, nullptr, 0), -60},
      {login->TQNGetGameVersion("g", nullptr, nullptr, 0), -61},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  // Nothing tried to connect: an empty host would have been logged.
  EXPECT_EQ(client.Log().find("Bad Host Name"), std::string::npos);
  // The refused logins must leave the caller's zeroed result untouched.
  EXPECT_EQ(result.customerId, 0u);
}

TEST(Conversions, WireWordsAsTheyCameIn) {
  // The bytes stand in network order and are copied into the words unswapped, so the conversion
  // has to do any reordering. The pattern is exactly that of M_PI, which is why no tolerance is
  // needed.
  const uint8_t d[8] = {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18};  // pi
  uint32_t first, second;
  std::memcpy(&first, d, 4);
  std::memcpy(&second, d + 4, 4);
  EXPECT_EQ(NetworkToDouble(first, second), M_PI);
  // 0xC0200000 has the sign bit set, an exponent of 1 and a fraction of 1.25, giving -(1.25 * 2) =
  // -2.5.
  const uint8_t f[4] = {0xC0, 0x20, 0x00, 0x00};  // -2.5
  uint32_t word;
  std::memcpy(&word, f, 4);
  EXPECT_EQ(NetworkToFloat(word), -2.5f);
}

// The ticket library's answers, scripted through its settings.
class Tickets : public ::testing::Test {
 protected:
  void SetUp() override { login = client.Interface(); }
  // Asks for a ticket with all three buffers dirtied first. The '#' fill holds no terminator, so a
  // ticket that compares equal as a string was terminated by the call, and a surviving "old" would
  // show a text that was not reset.
  int32_t Get() {
    std::memset(ticket, '#', sizeof ticket);
    std::strcpy(text, "old");
    std::strcpy(url, "old");
    return login->TQNGetAuthTicket(kUser, kPassword, kService, ticket, text, sizeof text, url, sizeof url);
  }
  ClientInstall client{""};
  cTQNLoginInterface* login = nullptr;
  char ticket[kTQNTicketBufferSize];
  char text[16];
  char url[64];
};

TEST_F(Tickets, RefusalsAndMissingServices) {
  ASSERT_NE(login, nullptr);
  // Settings changed between calls take effect without reloading the library, which lets one test
  // walk through several answers.
  client.SetTicketSetting("Answer", "refuse");
  client.SetTicketSetting("ReasonCode", "E42");
  EXPECT_EQ(Get(), TQN_TICKET_FAILED);
  EXPECT_STREQ(ticket, "E42");  // the code comes back in the ticket
  EXPECT_STREQ(text, "");       // no text: left as the operation set it
  EXPECT_STREQ(url, "");
  EXPECT_TRUE(client.LogLineEnds("  Auth Failed...  err=-124"));

  client.SetTicketSetting("ReasonText", "Your account is suspended for a while");
  client.SetTicketSetting("ReasonURL", "https://example.invalid/why");
  EXPECT_EQ(Get(), TQN_TICKET_FAILED);
  // The buffer of 16 takes 15 characters and the terminator, while the log below still gets the
  // whole text.
  EXPECT_STREQ(text, "Your account is");  // bounded by its buffer
  EXPECT_STREQ(url, "https://example.invalid/why");
  EXPECT_NE(client.Log().find(" ReasonText: Your account is suspended for a while"), std::string::npos);

  // With this answer the library hands back no result at all, which is reported under a different
  // code from a refusal.
  client.SetTicketSetting("Answer", "none");
  EXPECT_EQ(Get(), TQN_TICKET_SERVICE_MISSING);
  EXPECT_NE(client.Log().find("  ERR: RaveRizidLib_GetAuthorize returned NULL"), std::string::npos);

  // The interface must not be used from here on, so the ticket function is called directly. It has
  // to notice the unloaded library itself.
  TQNLogin_ReleaseInterface();
  char t[kTQNTicketBufferSize];
  EXPECT_EQ(GetTicketSync("u", "p", "s", t, nullptr, 0, nullptr, 0), TQN_TICKET_DLL_NOT_LOADED);
  EXPECT_NE(client.Log().find("  RaveRizid.Dll not loaded, no ticket retrieved"), std::string::npos);
}

TEST_F(Tickets, TicketTextsAreCutAtTheirLineEndAndTheirBuffer) {
  ASSERT_NE(login, nullptr);
  const struct {
    std::string given, want;
  } cases[] = {
      {"ABC\r\n", "ABC"},
      {"first\nsecond", "first"},
      {std::string(200, 'T'), std::string(128, 'T')},
  };
  // The cut comes at the first line-end character or after 128 characters, whichever is earlier:
  // "first\nsecond" gives "first", and 200 T's give 128.
  for (const auto& c : cases) {
    client.SetTicketSetting("Ticket", c.given);
    EXPECT_EQ(Get(), TQN_OK);
    EXPECT_EQ(std::string(ticket), c.want);
  }
  EXPECT_NE(client.Log().find("  Got the ticket"), std::string::npos);
  // The ticket itself is never written to the log.
  EXPECT_EQ(client.Log().find("TTTT"), std::string::npos);
}

TEST_F(Tickets, ServiceTextsOfTheFirstLoadAreKept) {
  // SetUp has already loaded the library with empty service texts. Without this release the next
  // load would count as a repeat and those empty texts would stay in force.
  TQNLogin_ReleaseInterface();
  ASSERT_EQ(LoadRaveRizid("RaveRizid.Dll", "BaseOne", "ServerOne"), 0);
  // A repeated load reports success but ignores its texts, as the log line naming BaseOne and
  // ServerOne shows further down.
  EXPECT_EQ(LoadRaveRizid("RaveRizid.Dll", "BaseTwo", "ServerTwo"), 0);
  EXPECT_NE(client.Log().find("  RaveRizid.Dll Already loaded"), std::string::npos);
  char t[kTQNTicketBufferSize];
  // Tickets need only the loaded library, not an interface object; none exists at this point.
  ASSERT_EQ(GetTicketSync(kUser, kPassword, kService, t, nullptr, 0, nullptr, 0), 0);
  EXPECT_NE(client.Log().find("  RaveRizid using: BaseOne , ServerOne"), std::string::npos);
  // One call undoes both loads, since repeats are not counted. The next load is then a first one
  // again and its own texts apply.
  FreeRaveRizid();
  // With a base service and no server the library's own settings are used.
  ASSERT_EQ(LoadRaveRizid("RaveRizid.Dll", "BaseOne", ""), 0);
  ASSERT_EQ(GetTicketSync(kUser, kPassword, kService, t, nullptr, 0, nullptr, 0), 0);
  EXPECT_TRUE(client.LogLineEnds("  RaveRizid using Reg"));
  FreeRaveRizid();
}

}  // namespace
