// The login page scripted through its services: the shard list and its lookups, connecting to a
// shard, the login box's walk over the shards and its messages, the page's loop with the exit
// question, the shard rows, entering the game, and the address rule of the list.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

#include "catalog/dbparts.h"
#include "db/dbparts.h"
#include "frontend/fei.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "gui/gclass.h"
#include "gui/gtext.h"
#include "gui/ginetio.h"
#include "gui/gini.h"
#include "gui/glistbox.h"
#include "host/path.h"
#include "host/registry.h"
#include "race/packet.h"
#include "screens/login_fixture.h"
#include "support/httpserver.h"
#include "support/paths.h"

using namespace logintest;

namespace {

// Callers often pass a temporary text that is gone when this returns, so the parsed list must not
// point into it.
void Parse(const std::string& text) { ShardList_Parse(text.data(), text.size()); }

}  // namespace

// ---- The shard list ----

TEST(ShardList, LookupsReadTheRecordWithItsDefaults) {
  // Covers blanks around the equals sign and the value, a closed shard with a reason, a section
  // with nothing but its id, and a section without any id.
  Parse("[Harbour City]\nShardId=1\nPopulation= 42 \nMaxPersonasPerUser=2\n"
        "[Old Town]\nShardId = 2\nStatusId=1\nStatus_Reason=Road works\n"
        "[Bare]\nShardId=3\n"
        "[No id]\nPopulation=9\n");
  struct Case {
    uint32_t id;
    int available, max, population;
    const char *name, *reason;
  } const cases[] = {
      {1, 1, 2, 42, "Harbour City", ""},
      {2, 0, 5, 0, "Old Town", "Road works"},
      {3, 1, 5, 0, "Bare", ""},  // a missing MaxPersonasPerUser allows 5, a missing StatusId is open
      {4, 0, 5, 0, "", ""},
      {0, 0, 5, 0, "", ""},  // id 0 matches no shard, not even the one without an id
  };
  // Ids 4 and 0 match nothing: they get the same defaults as a bare shard, except that they count
  // as unavailable and have no name.
  for (const Case& c : cases) {
    EXPECT_EQ(ShardList_Available(c.id), c.available) << c.id;
    EXPECT_EQ(ShardList_MaxPersonas(c.id), c.max) << c.id;
    EXPECT_EQ(ShardList_Population(c.id), c.population) << c.id;
    EXPECT_EQ(ShardList_Name(c.id), c.name) << c.id;
    EXPECT_EQ(ShardList_Reason(c.id), c.reason) << c.id;
  }
  // Positions count from 0 in file order: 1 is Old Town with id 2, 3 is the section without an id,
  // and 9 lies past the end. The last two both give 0.
  EXPECT_EQ(ShardList_IdAt(1), 2u);
  EXPECT_EQ(ShardList_IdAt(3), 0u);
  EXPECT_EQ(ShardList_IdAt(9), 0u);
  // The parsed list is shared by the whole program, so it is dropped here rather than left for the
  // next test.
  ShardList_Delete();
}

TEST(ShardList, BinaryBytesAndNonsenseLeaveTheGoodLines) {
  // The text holds a zero byte after the 7, so its length comes from sizeof, less the literal's
  // own terminator; strlen would stop in the middle.
  const char text[] = "\x01\x02garbage\n[A]\nShardId=7\x00\x7f\nno equals here\n=x\n[B\nShardId=8\n";
  ShardList_Parse(text, sizeof text - 1);
  ASSERT_NE(ShardList_Get(), nullptr);
  // The id still reads as 7 with control bytes behind it, and the later ShardId=8 after an
  // unclosed header does not take the section away.
  EXPECT_NE(ShardList_Section(7), nullptr);
  EXPECT_EQ(ShardList_Int(ShardList_Section(7), "Missing", -3), -3);
  // Empty input still gives a list, one with no sections, so the pointer can be used without a
  // null check here.
  ShardList_Parse(nullptr, 0);
  EXPECT_EQ(ShardList_Get()->GetSectionCount(), 0u);
  ShardList_Delete();
}

// Python's configparser reads the demo's list as the parser does: the same sections, ids and
// addresses.
TEST(ShardList, TheDemoListReadsAsConfigparserReadsIt) {
  const std::string path = testsupport::SourceDir() + "/data/web/shards.ini";
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  Parse(text);
  std::string ours;
  // One line per shard: name, id, status, most personas, login address, lobby port. The two keys
  // are read without a null check, so each shard in the demo's file needs both.
  for (uint32_t i = 0; i < ShardList_Get()->GetSectionCount(); ++i) {
    const uint32_t id = ShardList_IdAt(i);
    const GIniSection* s = ShardList_Section(id);
    ours += ShardList_Name(id) + "|" + std::to_string(id) + "|" + std::to_string(ShardList_Int(s, "StatusId", 0)) + "|" +
            std::to_string(ShardList_MaxPersonas(id)) + "|" + s->FindKey("LoginServerIP")->mValue.GetText() + "|" +
            s->FindKey("LobbyServerPort")->mValue.GetText() + "\n";
  }
  ShardList_Delete();
  // Setting optionxform to str keeps the keys' case, which configparser would otherwise lower. The
  // fallbacks '0' and '5' repeat the shard list's own defaults. The path stands in single quotes,
  // so it must not contain one.
  const std::string command =
      "python3 -c \"import configparser,sys; c=configparser.ConfigParser(inline_comment_prefixes=None); "
      "c.optionxform=str; c.read(sys.argv[1]); "
      "[sys.stdout.write('%s|%s|%s|%s|%s|%s\\n' % (n, c[n]['ShardId'], c[n].get('StatusId','0'), "
      "c[n].get('MaxPersonasPerUser','5'), c[n]['LoginServerIP'], c[n]['LobbyServerPort'])) for n in c.sections()]\" '" +
      path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string theirs;
  // A line longer than the buffer arrives in pieces, which the appending joins again.
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) theirs += buffer;
  // A non-zero status means that Python is missing or that the script failed, for instance on a
  // missing key. Stopping here keeps that apart from a real difference between the lists.
  ASSERT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(ours, theirs);
  // Equal texts could both be wrong in the same way, so one known line is checked too.
  EXPECT_NE(ours.find("Harbour City|1|0|2|127.0.0.1|43320"), std::string::npos);
}

TEST(ShardList, OnlyHttpsOrLoopbackHttpMayCarryTheList) {
  // The host is compared whole: 127.0.0.1.evil.example begins like a loopback address and is
  // refused. Scheme and host are matched in any case. File addresses pass as well, which the loop
  // tests below need for their list on disk.
  struct Case {
    const char* url;
    bool allowed;
  } const cases[] = {
      {"https://shards.example.org/list.ini", true},
      {"http://127.0.0.1:43330/shards.ini", true},
      {"HTTP://LOCALHOST/shards.ini", true},
      {"http://[::1]:80/s.ini", true},
      {"file:///tmp/shards.ini", true},
      {"http://shards.example.org/list.ini", false},
      {"http://127.0.0.1.evil.example/x", false},
      {"http://user@10.0.0.1/x", false},
      {"ftp://127.0.0.1/x", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Login_ShardUrlAllowed(c.url), c.allowed) << c.url;
  EXPECT_FALSE(Login_ShardUrlAllowed(nullptr));
}

// ---- Connecting to a shard ----

TEST_F(LoginPage, ConnectingReadsEveryKeyBeforeItChangesTheShard) {
  // The broken shard has a login server but neither a login port nor the lobby keys, so a connect
  // that stored values as it read them would leave a mixture of two shards.
  Parse(ShardText({{"Harbour City", 1}}) + "[Broken]\nShardId=9\nQLMTSServerIP=10.1.1.1\nLoginServerIP=10.1.1.1\n");
  ASSERT_EQ(Login_ConnectShard(1), 1);
  EXPECT_EQ(gSink->shardId, 1u);
  EXPECT_STREQ(gSink->shardName, "Harbour City");
  EXPECT_STREQ(gSink->loginServer, "127.0.0.1");
  EXPECT_EQ(gSink->loginPort, 43311);
  EXPECT_STREQ(gSink->lobbyServer, "\"127.0.0.1\"");  // trimmed of blanks only, as the connect reads it
  EXPECT_EQ(gInet->servers, (std::vector<std::string>{"127.0.0.1:43311"}));
  // A shard without its lobby keys is refused whole: the current shard and its addresses stay, and
  // connecting to the broken one again does not pass as done.
  EXPECT_EQ(Login_ConnectShard(9), 0);
  EXPECT_EQ(gSink->shardId, 1u);
  EXPECT_STREQ(gSink->loginServer, "127.0.0.1");
  EXPECT_EQ(gAddresses, (std::vector<std::string>{"127.0.0.1"}));
  EXPECT_EQ(Login_ConnectShard(9), 0);
  // The current shard again does nothing and succeeds.
  const size_t calls = gDbCalls.size();
  EXPECT_EQ(Login_ConnectShard(1), 1);
  // An unchanged count shows that no database connection was dropped or made again.
  EXPECT_EQ(gDbCalls.size(), calls);
  EXPECT_EQ(Login_ConnectShard(5), 0);
}

// ---- The login box ----

TEST_F(LoginPage, AOneShardListIsTriedOnce) {
  Parse(ShardText({{"Only", 1}}));
  // A start value far beyond the length of the list must still lead to its single shard.
  gRandom = 12345;
  // The queue is empty after this failure and a further login would succeed, so a second try would
  // show both in the box's result and in the logins.
  gInet->loginResults = {-5};
  EXPECT_EQ(Login_RunLoginBox(), kFeBoxFailed);
  EXPECT_EQ(gInet->logins, (std::vector<std::string>{"demo/secret/8483"}));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"No servers are available at the moment. Please try again later."}));
  EXPECT_FALSE(FeIsPageEnding()) << "a shard was tried: the loop asks whether to try again";
}

TEST_F(LoginPage, AClosedShardIsNeverTriedAndTheRetryCountStartsAtZero) {
  Parse(ShardText({{"A", 1}, {"Closed", 2, 1}, {"C", 3}}));
  gRandom = 2;  // the walk starts after position 2: A, Closed, C
  // Shard 1 fails and shard 3 succeeds. Shard 2 lies between them, so its address would appear in
  // the servers if it were tried.
  gInet->loginResults = {-5, 0};
  gInet->AddPersona(5001, "Demo Driver", 1);
  EXPECT_EQ(Login_RunLoginBox(), kFeBoxFirst);
  ASSERT_EQ(gInet->logins.size(), 2u);
  EXPECT_EQ(gInet->servers, (std::vector<std::string>{"127.0.0.1:43311", "127.0.0.3:43313"}));
  ASSERT_EQ(gInet->loginTexts.size(), 2u);
  // The second login is the first retry and shows 0. The closed shard passed over on the way has
  // not raised the number.
  EXPECT_EQ(gInet->loginTexts[1], "Connection failed. Retrying...0");
  EXPECT_EQ(gInet->list.Count(), 1) << "the persona list was downloaded after the login";
}

TEST_F(LoginPage, RefusedLoginsShowTheirMessageAndStopTheWalk) {
  struct Case {
    int32_t result;
    const char* text;
    int32_t box;
  } const cases[] = {
      {-142, "Access to this account is restricted.", kFeBoxFailed},
      {-106, "This account is not authorized to play Caldrevo.", kFeBoxFailed},
      {-11, "The user name or password is not valid.", kFeBoxFailed},
      {-51, "", kFeBoxSecond},
  };
  for (const Case& c : cases) {
    Parse(ShardText({{"A", 1}, {"B", 2}}));
    // Forgets the shard of the case before. Connecting to the shard that is already current does
    // nothing, so without this a case would not start afresh.
    gSink->SetShard(nullptr, 0);
    gInet->logins.clear();
    // The 0 behind the refusal would let shard B log in. A single login therefore proves that the
    // walk stopped.
    gInet->loginResults = {c.result, 0};
    boxtest::gSeen.clear();
    EXPECT_EQ(Login_RunLoginBox(), c.box) << c.result;
    EXPECT_EQ(gInet->logins.size(), 1u) << c.result;
    if (c.text[0]) {
      ASSERT_EQ(Texts().size(), 1u) << c.result;
      // Compares the beginning only, as the box may add more text after the message. The case with
      // an empty text expects no box at all.
      EXPECT_EQ(Texts()[0].rfind(c.text, 0), 0u) << Texts()[0];
    } else {
      EXPECT_TRUE(Texts().empty());
    }
  }
}

TEST_F(LoginPage, LoggedInWithPersonasEndsTheBoxAtOnce) {
  Parse(ShardText({{"A", 1}}));
  gInet->loggedIn = true;
  gInet->AddPersona(5001, "Demo Driver", 1);
  // Puts the persona into the list, as no login runs here to do it. The fake ignores both
  // arguments.
  gInet->SetGame(0, nullptr);
  EXPECT_EQ(Login_RunLoginBox(), kFeBoxFirst);
  EXPECT_TRUE(gInet->logins.empty());
  EXPECT_TRUE(gInet->servers.empty());
}

TEST_F(LoginPage, AnEmptyListEndsThePage) {
  // A text with only a comment parses to a list without sections, so there is no shard to try.
  Parse("; nothing here\n");
  EXPECT_EQ(Login_RunLoginBox(), kFeBoxFailed);
  FeUpdateGui(page_);  // the posted exit reaches the page
  EXPECT_EQ(FeGetExitCode(), kFeExitClient);
}

// ---- The page's loop over a shard list read from a file ----

class LoginLoop : public LoginPage {
 protected:
  void SetUp() override {
    LoginPage::SetUp();
    // The process id in the name keeps test processes running side by side out of each other's
    // files.
    dir_ = std::filesystem::temp_directory_path() / ("caldrevo-login-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // An unset variable and an empty one are both saved as "", and TearDown then unsets it.
    saved_ = getenv("CALDREVO_REGISTRY") ? getenv("CALDREVO_REGISTRY") : "";
    ::setenv("CALDREVO_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
    std::ofstream(dir_ / "shards.ini") << ShardText({{"Harbour City", 1, 0, 42, 2}, {"Old Town", 2, 1}});
    // Written after the variable has been pointed at the temporary file, so the setting lands
    // there and not in the user's own registry file.
    host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "ShardUrl",
                       "file://" + (dir_ / "shards.ini").string());
    // Started after the settings are written, because the fetcher reads its limits at its start.
    ASSERT_EQ(GInetIO::Startup(nullptr, nullptr, nullptr, nullptr), GINET_STARTED);
  }
  void TearDown() override {
    // Stops the fetcher before the directory with its list is removed, and before the base takes
    // the page down.
    GInetIO::Shutdown();
    if (saved_.empty()) ::unsetenv("CALDREVO_REGISTRY");
    else ::setenv("CALDREVO_REGISTRY", saved_.c_str(), 1);
    std::filesystem::remove_all(dir_);
    LoginPage::TearDown();
  }
  std::filesystem::path dir_;
  std::string saved_;
};

TEST_F(LoginLoop, TheShardDialogDownloadsAndParsesTheList) {
  // Answering 0 leaves the shard dialog running until its download ends it, which is why the
  // result is kFeBoxFirst and not the answer. Other boxes are answered with 2.
  boxtest::gAnswer = [](GUI* box, int32_t) -> int32_t { return box->IsA("VGlobalShardDlg") ? 0 : 2; };
  EXPECT_EQ(Login_RunShardDialog(), kFeBoxFirst);
  EXPECT_EQ(ShardList_Name(1), "Harbour City");
  EXPECT_EQ(ShardList_Available(2), 0);
}

TEST_F(LoginLoop, WithoutAnAddressThePageEnds) {
  host::RegDeleteValue(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "ShardUrl");
  EXPECT_EQ(Login_RunShardDialog(), kFeBoxFailed);
  FeUpdateGui(page_);
  EXPECT_EQ(FeGetExitCode(), kFeExitClient);
  ASSERT_FALSE(Texts().empty());
  EXPECT_NE(Texts().back().find("address of the server list is missing"), std::string::npos);
}

TEST_F(LoginLoop, APlainHttpAddressOfAnotherHostIsRefusedBeforeAnythingIsSent) {
  host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "ShardUrl",
                     "http://shards.example.org/shards.ini");
  EXPECT_EQ(Login_RunShardDialog(), kFeBoxFailed);
  FeUpdateGui(page_);
  EXPECT_EQ(FeGetExitCode(), kFeExitClient);
  // The address was refused before a request was queued, so nothing is waiting in the fetcher.
  EXPECT_FALSE(GInetIO::HasRequests());
}

TEST_F(LoginLoop, CancelThenDecliningTheExitQuestionDownloadsTheListAgain) {
  int shardDialogs = 0, exitQuestions = 0;
  // Plays the player: lets the shard dialog run, declines the exit question, which is known by its
  // name, and leaves the persona dialog. Waiting boxes are left to end by themselves and other
  // boxes get their first button.
  boxtest::gAnswer = [&](GUI* box, int32_t style) -> int32_t {
    if (box->IsA("VGlobalShardDlg")) {
      ++shardDialogs;
      return 0;
    }
    if (box->mName.GetText() && std::string(box->mName.GetText()) == "Exit") {
      ++exitQuestions;
      return kFeBoxSecond;  // the player stays
    }
    if (box->IsA("VPersonaSelectDlg")) return kFeBoxSecond;
    return style == kFeBoxWait ? 0 : kFeBoxFirst;
  };
  gInet->AddPersona(5001, "Demo Driver", 1);
  // The path is: download, login cancelled with -51, exit question declined, second download,
  // login accepted with 0, persona dialog left, client ended.
  gInet->loginResults = {-51, 0};  // the player cancels the first login
  Login_RunSequence(page_);
  EXPECT_EQ(exitQuestions, 1);
  EXPECT_EQ(shardDialogs, 2) << "declining the exit question downloads the list again";
  EXPECT_EQ(gInet->logins.size(), 2u);
  EXPECT_EQ(ShardList_Get(), nullptr) << "the list lives only during the sequence";
  EXPECT_EQ(gLauncherLoginData2[0], 0) << "the password is wiped once the account is logged in";
  FeUpdateGui(page_);
  EXPECT_EQ(FeGetExitCode(), kFeExitClient) << "leaving the persona dialog ends the client";
}

// A list served over loopback http: a redirect may not take it anywhere the address rule refuses,
// and a list over the download cap is no list.
class LoginFromServer : public LoginLoop {
 protected:
  // Fetches the list from the given address with a freshly started fetcher, so settings a test
  // wrote just before, such as the download cap, are in force.
  int32_t Download(const std::string& url) {
    host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "ShardUrl", url);
    GInetIO::Shutdown();  // the fetcher takes its limits from the settings when it starts
    EXPECT_EQ(GInetIO::Startup(nullptr, nullptr, nullptr, nullptr), GINET_STARTED);
    boxtest::gAnswer = [](GUI* box, int32_t) -> int32_t { return box->IsA("VGlobalShardDlg") ? 0 : 2; };
    // A failed download before this one left an ending result on the page. It is cleared, and the
    // old list dropped, so that what is found afterwards comes from this download.
    page_->mResult = 0;
    ShardList_Delete();
    return Login_RunShardDialog();
  }
  // The exit is posted rather than carried out at once, so the page needs an update before its
  // exit code can be read.
  bool Ended() {
    FeUpdateGui(page_);
    return FeGetExitCode() == kFeExitClient;
  }
  testsupport::HttpTestServer server_;
};

TEST_F(LoginFromServer, ARedirectMayNotTakeTheListToAPlainAddressOffThisMachine) {
  server_.SetPage("/shards.ini", ShardText({{"Harbour City", 1}}));
  const std::string base = "http://127.0.0.1:" + std::to_string(server_.port());
  // A redirect as such is allowed: this one stays on a loopback address and its list is taken.
  EXPECT_EQ(Download(base + "/redirect?to=" + base + "/shards.ini"), kFeBoxFirst);
  EXPECT_EQ(ShardList_Name(1), "Harbour City");
  // 0.0.0.0 reaches this machine, but the rule knows only loopback addresses: it stands for any
  // other host here, where no test may send anything off the machine.
  const std::string other = "http://0.0.0.0:" + std::to_string(server_.port());
  const size_t before = server_.Requests().size();
  EXPECT_EQ(Download(base + "/redirect?to=" + other + "/shards.ini"), kFeBoxFailed);
  // One request is the redirect and the other the list itself, so the refusal here comes after the
  // transfer, from the address where it ended.
  EXPECT_EQ(server_.Requests().size(), before + 2) << "the list came, and was not taken";
  EXPECT_EQ(ShardList_Get() ? ShardList_Get()->GetSectionCount() : 0u, 0u);
  EXPECT_TRUE(Ended());
}

TEST_F(LoginFromServer, AListOverTheDownloadCapIsRefused) {
  // The good shard stands in front and the long comment line takes the text past the cap of 2000
  // bytes. If the part that fitted were parsed, shard 1 would be found.
  std::string big = ShardText({{"Harbour City", 1}});
  big += "; " + std::string(4000, 'x') + "\n";
  server_.SetPage("/shards.ini", big);
  ASSERT_TRUE(host::RegSetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "HttpMaxBytes", 2000));
  EXPECT_EQ(Download("http://127.0.0.1:" + std::to_string(server_.port()) + "/shards.ini"), kFeBoxFailed);
  EXPECT_EQ(ShardList_Section(1), nullptr) << "nothing of a list cut short is taken";
  EXPECT_TRUE(Ended());
  ASSERT_FALSE(Texts().empty());
}

TEST_F(LoginLoop, APlayerWhoGivesUpLeavesNoPasswordBehind) {
  boxtest::gAnswer = [](GUI* box, int32_t style) -> int32_t {
    if (box->IsA("VGlobalShardDlg")) return 0;
    if (style == kFeBoxYesNo) return kFeBoxSecond;  // no retry
    return style == kFeBoxWait ? 0 : kFeBoxFirst;
  };
  // One refusal is scripted and a second login would succeed, so the single entry in logins shows
  // that declining the retry was respected.
  gInet->loginResults = {-11};
  Login_RunSequence(page_);
  EXPECT_EQ(gInet->logins, (std::vector<std::string>{"demo/secret/8483"}));
  FeUpdateGui(page_);
  EXPECT_EQ(FeGetExitCode(), kFeExitClient);
  // Checks the whole buffer, as wiping just the first byte would leave the rest of the password
  // readable.
  for (uint8_t b : gLauncherLoginData2) ASSERT_EQ(b, 0) << "the launcher's password stays in memory";
}

// ---- Shard rows ----

TEST_F(LoginPage, ShardRowsListClosedShardsLastAndShowPings) {
  // The order in the text differs from the order wanted in the rows. Closed has the lowest
  // population, 0, and must still come after the open shards, which are sorted from 5 to 80.
  Parse(ShardText({{"Closed", 2, 1, 0}, {"Busy", 1, 0, 80}, {"Quiet", 3, 0, 5}}));
  auto* list = static_cast<GListBox*>(GCreateWidgetFromSection("system\\PersonaSelectParts.gui", "<SHARDS>.GListBox", page_));
  ASSERT_NE(list, nullptr);
  Login_FillShardRows(list, 0);
  ASSERT_EQ(list->GetRowCount(), 3);
  // A missing cell and a cell without text both read as "", so a wrong layout fails the comparison
  // instead of crashing the test.
  auto text = [&](int32_t row, int32_t column) {
    const GListItem* item = list->GetItem(row, column);
    return std::string(item && item->mText.GetText() ? item->mText.GetText() : "");
  };
  EXPECT_EQ(text(0, 0), "Quiet");
  EXPECT_EQ(text(1, 0), "Busy");
  EXPECT_EQ(text(2, 0), "Closed");
  EXPECT_EQ(text(2, 1), "Unavailable");
  EXPECT_EQ(list->GetItem(2, 1)->mData, -1);
  EXPECT_EQ(text(1, 1), "80");
  Login_ShowPing(list, 1, 1, 23);  // "Busy" is section 1
  Login_ShowPing(list, 2, 0, 0);
  EXPECT_EQ(text(1, 2), "23 ms");
  EXPECT_EQ(text(0, 2), "???");
  GDestroyWidget(list);
}

TEST_F(LoginPage, AnUnavailableShardIsRefusedWithItsReason) {
  Parse("[Old Town]\nShardId=2\nStatusId=1\nStatus_Reason=Road works\n[Nameless]\nShardId=3\nStatusId=4\n");
  EXPECT_EQ(ShardList_AvailableMsg(2), 0);
  EXPECT_EQ(ShardList_AvailableMsg(3), 0);
  // With a reason the message names the shard and gives the reason on the next line. The second
  // shard has no reason and gets the general sentence with an empty line after it.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"The Old Town server is currently unavailable.\nRoad works",
                                                "This server is currently unavailable.\n"}));
}

// ---- Entering the game ----

TEST_F(LoginPage, EnteringAttachesSetsThePacketStateAndTakesTheGarageCar) {
  Parse(ShardText({{"Harbour City", 1}}));
  ASSERT_EQ(Login_ConnectShard(1), 1);
  gInet->AddPersona(5001, "Demo Driver", 1);
  gInet->SetGame(0, nullptr);
  tPlayerSlot slot{};
  // Only the id is set. Entering looks the persona up and fills in the name, which the last check
  // reads.
  slot.personaId = 5001;
  GmeSetup_SetLocalPlayer(slot);
  // Personas are looked up by id and shard together, so the selected shard must be the persona's
  // own.
  Persona_SetSelectedShard(1);
  // Starts from another value, so that the 3 seen afterwards was set by entering.
  gPacketState = 0;
  // The attach still succeeds and the caches fail after it. The lobby connection and the packet
  // state checked below are therefore in place although the result is a failure.
  fakedb::gAnswerAtOnce = DB_FAILURE;  // no cache can be loaded
  EXPECT_EQ(Login_EnterGame(), kFeBoxFailed) << "the fake database answers no cache";
  EXPECT_EQ(gLobbyConnects, 1);
  EXPECT_EQ(gPacketState.load(), 3);
  EXPECT_EQ(GmeSetup_LocalPlayer().personaId, 5001u);
  EXPECT_STREQ(GmeSetup_LocalPlayer().name, "Demo Driver");
}

// Entering with every cache answered: the garage holds the demo car only. A stored active car that
// is still there is taken, one that is gone leaves no active car (and is forgotten), and without
// one the garage's first car becomes the active car; the driver's look comes from the record.
TEST_F(LoginPage, TheActiveCarIsTheStoredOneWhileTheGarageHoldsIt) {
  Parse(ShardText({{"Harbour City", 1}}));
  ASSERT_EQ(Login_ConnectShard(1), 1);
  gInet->AddPersona(5001, "Demo Driver", 1);
  gInet->SetGame(0, nullptr);
  Persona_SetSelectedShard(1);
  // The options file of a persona of this test alone, removed at the end.
  const std::string savedName = gGmeSetupPersona.personaName;
  gGmeSetupPersona.personaName = "Login test " + std::to_string(::getpid());
  char options[512];
  ASSERT_TRUE(GmeSetup_PlayerIniName(options, sizeof options));
  std::vector<uint8_t> persona = fakedb::PackPersona(5001, 1000, 0, 1, 1, 0);
  // The look's five words of four bytes start at 176 and end at 195, so they fill the record
  // exactly to its end.
  ASSERT_EQ(persona.size(), 196u);
  // The driver's look: model, hair, skin, shirt, pants at 176 on.
  const uint32_t look[5] = {7, 0xFF51411Du, 0xFFFFCEA5u, 0xFF4351A8u, 0xFF444444u};
  // Lowest byte first: hair 0xFF51411D becomes 1D 41 51 FF at 180 to 183.
  for (int i = 0; i < 5; ++i)
    for (int b = 0; b < 4; ++b) persona[176 + 4 * i + b] = static_cast<uint8_t>(look[i] >> (8 * b));
  // Answers each cache by its name: the packed record for the persona, one car for the garage, and
  // an empty block for the others.
  fakedb::gAnswerWith = [&](const std::string& what, uint32_t) -> intptr_t {
    if (what == "persona") return fakedb::NewBlock(persona, 256);
    if (what != "garage") return fakedb::NewBlock({}, 4096);
    // One block: the list, then its one record, the demo car.
    constexpr size_t kRecords = 64;
    // The list header must fit into the first 64 bytes, since the car's record starts right there
    // and the list points at it.
    const intptr_t block = fakedb::NewBlock({}, kRecords + sizeof(PartRecord));
    auto* list = reinterpret_cast<DbPartListResult*>(block);
    auto* car = reinterpret_cast<PartRecord*>(block + kRecords);
    // The part id is what the slot later shows as the car's instance, and the branded part id what
    // it shows as its vehicle.
    car->mPartId = 70001;
    car->mBrandedPartId = 1001;
    *list = {nullptr, 1, 1, car, nullptr};
    return block;
  };
  struct Case {
    uint32_t stored, active;
  } const cases[] = {{70001, 70001}, {70099, 0}, {0, 70001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    tPlayerSlot slot{};
    slot.personaId = 5001;
    GmeSetup_SetLocalPlayer(slot);
    gPlayerOptions.activeCar = c.stored;
    // Writes the stored car to the options file, from which entering the game takes it. Each case
    // starts with a fresh slot, so no car is carried over from the one before.
    GmeSetup_SavePlayerOptions(nullptr);
    EXPECT_EQ(Login_EnterGame(), kFeBoxFirst);
    EXPECT_EQ(GmeSetup_LocalPlayer().car.instanceId, c.active);
    EXPECT_EQ(GmeSetup_LocalPlayer().car.vehicleId, c.active ? 1001u : 0u);
    // The car reference keeps skin before hair: the avatars and the race's driver read it so.
    const tCarRef& car = GmeSetup_LocalPlayer().car;
    EXPECT_EQ(car.driverIndex, 7u);
    EXPECT_EQ(car.driverColours[0], 0xFFFFCEA5u) << "skin";
    EXPECT_EQ(car.driverColours[1], 0xFF51411Du) << "hair";
    EXPECT_EQ(car.driverColours[2], 0xFF4351A8u) << "shirt";
    EXPECT_EQ(car.driverColours[3], 0xFF444444u) << "pants";
    // A value that no case expects: if the load below did not read the file, the check would meet
    // 12345.
    gPlayerOptions.activeCar = 12345;
    GmeSetup_LoadPlayerOptions();
    EXPECT_EQ(gPlayerOptions.activeCar, c.active) << "the options file keeps the car taken";
  }
  std::filesystem::remove(host::ResolvePath(options));
  gGmeSetupPersona.personaName = savedName;
}

TEST_F(LoginPage, AFailedAttachReleasesThePersonaAndDisconnects) {
  Parse(ShardText({{"Harbour City", 1}}));
  ASSERT_EQ(Login_ConnectShard(1), 1);
  gInet->AddPersona(5001, "Demo Driver", 1);
  gInet->SetGame(0, nullptr);
  tPlayerSlot slot{};
  slot.personaId = 5001;
  GmeSetup_SetLocalPlayer(slot);
  Persona_SetSelectedShard(1);
  // The fake attach normally reports 1. With another status entering must undo what it had begun,
  // which the release and the lobby disconnect show.
  gAttachStatus = 3;
  EXPECT_EQ(Login_EnterGame(), kFeBoxFailed);
  EXPECT_EQ(gInet->releases, 1);
  EXPECT_NE(std::find(gDbCalls.begin(), gDbCalls.end(), "lobby-disconnect"), gDbCalls.end());
  ASSERT_FALSE(Texts().empty());
  EXPECT_EQ(Texts().back().rfind("Could not log in to the game's database server.", 0), 0u) << Texts().back();
}

TEST_F(LoginPage, AnUnknownPersonaCannotEnter) {
  Parse(ShardText({{"Harbour City", 1}}));
  tPlayerSlot slot{};
  // No persona with this id was added, so the lookup fails, and it does so before the lobby is
  // contacted.
  slot.personaId = 777;
  GmeSetup_SetLocalPlayer(slot);
  EXPECT_EQ(Login_EnterGame(), kFeBoxFailed);
  EXPECT_EQ(Texts().back(), "This persona cannot be used.");
  EXPECT_EQ(gLobbyConnects, 0);
}

// ---- An https list: served by Python's ssl module with a certificate openssl made for the test ----

class LoginHttps : public LoginLoop {
 protected:
  void SetUp() override {
    LoginLoop::SetUp();
    GInetIO::Shutdown();  // started again below, once the settings say what to trust
    const std::string cert = (dir_ / "cert.pem").string(), key = (dir_ / "key.pem").string();
    // Makes a self-signed certificate that is valid for one day. The address is listed as an
    // alternative name, since the list is fetched by IP address and the certificate must match it.
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::string portFile = (dir_ / "port").string();
    // Port 0 lets the system choose a free port. The number is written to a temporary file that is
    // then renamed, so the waiting test finds either no port file or a complete one.
    const std::string script =
        "import http.server,ssl,sys,os\n"
        "os.chdir(sys.argv[1])\n"
        "ctx=ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(sys.argv[2], sys.argv[3])\n"
        "class Quiet(http.server.SimpleHTTPRequestHandler):\n"
        "  def log_message(self, *a): pass\n"
        "s=http.server.HTTPServer(('127.0.0.1',0),Quiet)\n"
        "s.socket=ctx.wrap_socket(s.socket,server_side=True)\n"
        "open(sys.argv[4]+'.tmp','w').write(str(s.server_port)); os.rename(sys.argv[4]+'.tmp', sys.argv[4])\n"
        "s.serve_forever()\n";
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    // The child becomes Python, and the four arguments after the script arrive as sys.argv[1] to
    // [4]. If that fails it leaves through _exit, so it does not run the rest of the test a second
    // time.
    if (pid_ == 0) {
      ::execlp("python3", "python3", "-c", script.c_str(), dir_.c_str(), cert.c_str(), key.c_str(), portFile.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits at most 500 times 20 ms, ten seconds, for the port file. If it does not come, port_
    // stays 0 and the check below fails.
    for (int i = 0; i < 500 && !std::filesystem::exists(portFile); ++i) ::usleep(20000);
    std::ifstream in(portFile);
    in >> port_;
    ASSERT_GT(port_, 0) << "the https server did not start";
    cert_ = cert;
    host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "ShardUrl",
                       "https://127.0.0.1:" + std::to_string(port_) + "/shards.ini");
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed early. The pid is then still -1, and kill with -1 would
    // signal every process the user may signal. Waiting for the child ends it before its directory
    // is removed.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    LoginLoop::TearDown();
  }
  // Starts the fetcher after the certificate setting, which it must find at its start, and stops
  // it again so that the next call can start it with other settings.
  int32_t Download(bool trustCertificate) {
    if (trustCertificate)
      host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "HttpCAFile", cert_);
    EXPECT_EQ(GInetIO::Startup(nullptr, nullptr, nullptr, nullptr), GINET_STARTED);
    boxtest::gAnswer = [](GUI* box, int32_t) -> int32_t { return box->IsA("VGlobalShardDlg") ? 0 : 2; };
    const int32_t r = Login_RunShardDialog();
    GInetIO::Shutdown();
    return r;
  }
  pid_t pid_ = -1;
  int port_ = 0;
  std::string cert_;
};

TEST_F(LoginHttps, TheListIsTakenOnlyFromAServerWhoseCertificateIsTrusted) {
  // The untrusted download has to come first: the certificate setting stays in the registry file
  // once the second call has written it.
  EXPECT_EQ(Download(false), kFeBoxFailed);
  EXPECT_EQ(ShardList_Get() ? ShardList_Get()->GetSectionCount() : 0u, 0u);
  FeUpdateGui(page_);
  EXPECT_EQ(FeGetExitCode(), kFeExitClient) << "a list that cannot be had ends the page";
  page_->mResult = 0;  // the player starts again
  EXPECT_EQ(Download(true), kFeBoxFirst);
  EXPECT_EQ(ShardList_Name(1), "Harbour City");
}
