// The account and persona parts over a login library double: the order of log-outs and logins,
// the limits of what a record holds, cancelled waits, and the persona list's selection rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fakelogin.h"
#include "online/inet.h"
#include "shell/gmesetup.h"

namespace {

using onlinetest::FakeLogin;

// Runs the account and persona interfaces of one INet object against a FakeLogin double, checking
// both the code each call returns and the calls the double recorded. The fixture makes the object
// before each test and destroys it afterwards, while the double is still alive. Personas builds on
// it by giving the double three personas; its tests usually call SetGame first, which fills the
// list that the find, select, use and delete calls work on. Waits inside a call consult the hook
// set with INet_SetWaitHook, and the cancel tests use that to break off a login.
class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    net = INet_Create(nullptr);
    ASSERT_NE(net, nullptr);
    account = net->Account();
    persona = net->Persona();
  }
  void TearDown() override {
    // Two tests end the object themselves and set net to null, so this call has to accept a null.
    INet_Destroy(net);
    // The hook is shared by the whole process and outlives net, so it is cleared to keep it from
    // reaching the next test.
    INet_SetWaitHook(nullptr);
  }
  // The service name must not be empty, or Login answers -1 before it looks at the rest. The null
  // buffers with size 0 mean that no reason text or address is wanted.
  int32_t LogIn(const char* user = "racer", const char* password = "pw") {
    return account->Login(user, password, "svc", 0, nullptr, 0, nullptr, 0);
  }
  // Polls for a call that may be recorded from another thread, 5000 times with a sleep of 1 ms, so
  // for at least five seconds. The whole string must match, and an earlier identical call
  // satisfies it too, so it proves neither order nor count. Running out of time records a failure
  // but lets the test go on.
  void WaitForCall(const std::string& call) {
    for (int i = 0; i < 5000; ++i) {
      for (const std::string& c : fake.Calls())
        if (c == call) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no call " << call;
  }

  // As a fixture member the double is destroyed only after TearDown, so the release and log-out
  // calls made by INet_Destroy still find it.
  FakeLogin fake;
  INet* net = nullptr;
  INet_Account* account = nullptr;
  INet_Persona* persona = nullptr;
};

TEST_F(Services, EveryInterfaceReachesTheOneObject) {
  EXPECT_EQ(net->Account(), account);
  // The cast goes from the interface back to the complete object; a part living in an object of
  // its own would not give net here.
  EXPECT_EQ(dynamic_cast<INet*>(net->Mail()), net);
  EXPECT_EQ(dynamic_cast<INet*>(net->Contacts()), net);
  EXPECT_EQ(dynamic_cast<INet*>(persona), net);
  // Deleting through another interface deletes the whole (the sanitizer build sees a leak or a
  // double free otherwise).
  delete net->Persona();
  // TearDown must not destroy the object a second time.
  net = nullptr;
}

TEST(ServicesMade, TheAccountAndPersonaPartsSayWhenTheyAreMadeToTheDebugger) {
  ::setenv("CALDREVO_DEBUG_OUTPUT", "1", 1);
  // The capture has to start before INet_Create, since the messages are written while the object
  // is being made.
  testing::internal::CaptureStderr();
  INet* made = INet_Create(nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  ::unsetenv("CALDREVO_DEBUG_OUTPUT");
  INet_Destroy(made);
  EXPECT_NE(said.find("Creating INET Account Object\n"), std::string::npos) << said;
  EXPECT_NE(said.find("Creating INET Persona Object"), std::string::npos) << said;
}

TEST_F(Services, LoginArgumentsAndLimits) {
  EXPECT_EQ(account->GetUserId(), 0u) << "before any login";
  EXPECT_EQ(account->Login("racer", "pw", nullptr, 0, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(account->Login("racer", "pw", "", 0, nullptr, 0, nullptr, 0), -1);
  // Each pair straddles a limit: 31 characters of name and 19 of password are accepted, 32 and 20
  // are refused. That fits fields of 32 and 20 bytes with the terminator counted.
  const std::string name31(31, 'n'), name32(32, 'n'), pass19(19, 'p'), pass20(20, 'p');
  struct Case {
    const char *user, *password;
    int32_t result;
  } cases[] = {{nullptr, "pw", -60}, {"", "pw", -60},  {name32.c_str(), "pw", -60},
               {"racer", nullptr, -61}, {"racer", pass20.c_str(), -61}};
  // Each row has one bad argument, so the code tells which was refused: -60 for the name, -61 for
  // the password.
  for (const Case& c : cases) EXPECT_EQ(LogIn(c.user, c.password), c.result);
  EXPECT_TRUE(fake.Calls().empty()) << "refused logins never reach the library";
  EXPECT_EQ(LogIn(name31.c_str(), pass19.c_str()), 0);
  EXPECT_EQ(account->IsLoggedIn(), 1);
  EXPECT_EQ(account->GetUserId(), 4242u);
  ASSERT_NE(account->GetLoginBlock()->sessionKeyObject, nullptr);
}

TEST_F(Services, ALoginWhileLoggedInLogsOutFirstEvenForAnEmptyName) {
  ASSERT_EQ(LogIn(), 0);
  ASSERT_EQ(LogIn(), 0);
  // The same user logging in again is not treated as already done: the old login is ended first,
  // then a new one is made.
  std::vector<std::string> expected = {"login racer pw", "logout 4242", "login racer pw"};
  EXPECT_EQ(fake.Calls(), expected);
  // The log-out comes before the name is checked, so even a login refused with -60 leaves the
  // player logged out.
  EXPECT_EQ(LogIn(""), -60);
  expected.push_back("logout 4242");
  EXPECT_EQ(fake.Calls(), expected);
  EXPECT_EQ(account->IsLoggedIn(), 0);
}

TEST_F(Services, ARefusedLoginCopiesTheReasonOut) {
  fake.loginResult = TQN_AUTH_DENIED;
  // Both buffers start as "x", so the empty url below shows that it was written and not merely
  // left alone.
  char text[64] = "x", url[64] = "x";
  EXPECT_EQ(account->Login("racer", "pw", "svc", 0, text, sizeof text, url, sizeof url), TQN_AUTH_DENIED);
  EXPECT_STREQ(text, "refused");
  EXPECT_STREQ(url, "");
  EXPECT_EQ(account->IsLoggedIn(), 0);
}

// Cancels once the library is inside the login.
class CancelDuringLogin final : public INetWaitHook {
 public:
  explicit CancelDuringLogin(FakeLogin& f) : fake_(f) {}
  // Stays 0 until the library has entered the login, so the cancel cannot overtake the request
  // before it gets there.
  int ShouldCancel() override { return fake_.loginRunning.load(); }

 private:
  FakeLogin& fake_;
};

TEST_F(Services, ACancelledLoginAnswersAfterItsRecordRanAndLeavesALogOutQueued) {
  CancelDuringLogin hook(fake);
  INet_SetWaitHook(&hook);
  fake.holdLogin = 1;
  // The caller is told -51 although the library did log in. The queued log-out is what brings the
  // two back into agreement.
  fake.ignoreCancel = true;  // the library finishes the login all the same
  EXPECT_EQ(LogIn(), -51);
  EXPECT_EQ(fake.cancelSeen.load(), 1);
  EXPECT_EQ(fake.loginRunning.load(), 0) << "the answer came only after the record ran";
  INet_SetWaitHook(nullptr);
  WaitForCall("logout 4242");
  // The double may record the log-out before the account has taken in its result, so the flag is
  // polled as well.
  for (int i = 0; i < 5000 && account->IsLoggedIn(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(account->IsLoggedIn(), 0);
}

TEST_F(Services, ALoginTheLibraryGivesUpLeavesNothingQueued) {
  CancelDuringLogin hook(fake);
  INet_SetWaitHook(&hook);
  // Here ignoreCancel stays unset, so the held login ends without success and there is nothing to
  // log out: the login is the only call recorded.
  fake.holdLogin = 1;
  EXPECT_EQ(LogIn(), -51);
  INet_SetWaitHook(nullptr);
  std::vector<std::string> expected = {"login racer pw"};
  EXPECT_EQ(fake.Calls(), expected);
  EXPECT_EQ(account->IsLoggedIn(), 0);
}

TEST_F(Services, UnknownKindsAnswerMinusOne) {
  // Parts 0 and 1 exist but do not know kind 77, while 9 below is no part at all; both cases
  // answer -1.
  for (int part : {0, 1}) {
    INetOp op;
    op.kind = 77;
    EXPECT_EQ(INet_RunRecord(net, part, &op), -1) << part;
  }
  INetOp op;
  EXPECT_EQ(INet_RunRecord(net, 9, &op), -1);
}

// ---- Personas ----

class Personas : public Services {
 protected:
  void SetUp() override {
    Services::SetUp();
    // Each entry is name, shard and id. Mixed case and two personas on shard 1 let the tests tell
    // matching by name from matching by shard.
    fake.shards = {{"Zed", 1, 11}, {"amy", 2, 12}, {"Bo", 1, 13}};
  }
  int Flagged() { return persona->GetPersonaList()->FlaggedCount(); }
};

TEST_F(Personas, SetGameArgumentsAndAnEmptyListing) {
  EXPECT_EQ(persona->SetGame(0, "Caldrevo"), -60);
  EXPECT_EQ(persona->SetGame(4242, nullptr), -61);
  EXPECT_EQ(persona->SetGame(4242, ""), -61);
  EXPECT_EQ(persona->SetGame(4242, std::string(64, 'g').c_str()), -61) << "longer than the field";
  // The library's "no more personas" result counts as success with an empty list, not as an error.
  fake.mapsResult = TQN_NO_MORE_PERSONAS;
  EXPECT_EQ(persona->SetGame(4242, "Caldrevo"), 0);
  EXPECT_EQ(persona->GetPersonaList()->Count(), 0);
}

TEST_F(Personas, AListingReportingMoreThanFiveFillsFive) {
  // The double now holds 3 + 7 = 10 personas, but the client offers room for 5 and must not store
  // more than that.
  for (uint32_t i = 0; i < 7; ++i) fake.shards.push_back({"p" + std::to_string(i), 3, 20 + i});
  ASSERT_EQ(persona->SetGame(4242, "Caldrevo"), 0);
  EXPECT_EQ(fake.Calls().back(), "maps 4242 room 5");
  EXPECT_EQ(persona->GetPersonaList()->Count(), 5);
  TQNPersonaRecord r{};
  // "zed" finds "Zed", since names are compared without case; the shard has to match as well.
  ASSERT_EQ(persona->FindPersonaByName("zed", 1, &r), 1);
  EXPECT_EQ(r.customerId, 4242u) << "set on every record stored";
  EXPECT_EQ(r.gameUserId, 11u);
  EXPECT_EQ(persona->FindPersonaByName("zed", 2, nullptr), 0) << "another shard";
  EXPECT_EQ(persona->FindPersonaByName(nullptr, 1, nullptr), 0);
}

TEST_F(Personas, CreationRules) {
  EXPECT_EQ(persona->CreatePersona("New", 1), -15) << "no game yet";
  ASSERT_EQ(persona->SetGame(4242, "Caldrevo"), 0);
  const size_t before = fake.Calls().size();
  EXPECT_EQ(persona->CreatePersona(nullptr, 1), -8);
  EXPECT_EQ(persona->CreatePersona("", 1), -8);
  EXPECT_EQ(persona->CreatePersona(std::string(32, 'x').c_str(), 1), -8);
  // Asking for a persona already in the list succeeds without a server call.
  EXPECT_EQ(persona->CreatePersona("zED", 1), 0) << "held already, in another case";
  EXPECT_EQ(fake.Calls().size(), before) << "none of these asks the server";
  EXPECT_EQ(persona->CreatePersona("Nova", 1), 0);
  EXPECT_EQ(fake.Calls().back(), "create Nova Caldrevo 4242");
  TQNPersonaRecord r{};
  // A created persona joins the list at once under the id the server gave, with no new SetGame.
  ASSERT_EQ(persona->FindPersonaByName("NOVA", 1, &r), 1);
  EXPECT_EQ(r.gameUserId, 900u);
  EXPECT_EQ(persona->GetPersonaState(), 1);
  fake.createResult = TQN_SHARD_PERSONA_LIMIT;
  EXPECT_EQ(persona->CreatePersona("Full", 1), TQN_SHARD_PERSONA_LIMIT);
  // The state goes from 1 after a success to 3 once the limit is hit, and the refusal also
  // supplies the maximum count and the waiting time.
  EXPECT_EQ(persona->GetPersonaState(), 3);
  EXPECT_EQ(persona->GetMaxPersonaCount(), 4);
  EXPECT_EQ(persona->GetDeleteWaitTime(), 3600);
}

TEST_F(Personas, SelectingASecondClearsTheFirstAndUseSelectsOnTheServer) {
  ASSERT_EQ(persona->SetGame(4242, "Caldrevo"), 0);
  EXPECT_EQ(persona->UseSelectedPersona(), -1) << "none flagged";
  EXPECT_EQ(persona->SelectPersona(0, 1), 0);
  EXPECT_EQ(persona->SelectPersona(99, 1), 0) << "not in the list";
  // SelectPersona answers 1 for success and 0 for failure, unlike UsePersona, where 0 is success.
  ASSERT_EQ(persona->SelectPersona(11, 1), 1);
  ASSERT_EQ(persona->SelectPersona(13, 1), 1);
  EXPECT_EQ(Flagged(), 1);
  EXPECT_EQ(persona->GetCurrentPersona()->gameUserId, 13u);
  EXPECT_STREQ(persona->GetCurrentPersona()->personaName, "Bo");
  EXPECT_EQ(gGmeSetupPersona.personaName, "Bo");
  // UsePersona does the local selection and also tells the server, passing the id and then the
  // shard.
  EXPECT_EQ(persona->UsePersona("amy", 2), 0);
  EXPECT_EQ(fake.Calls().back(), "select 12 2");
  EXPECT_EQ(Flagged(), 1);
  EXPECT_EQ(persona->GetCurrentPersona()->gameUserId, 12u);
  EXPECT_EQ(persona->UsePersona("nobody", 2), -1);
  // Using another releases the one in use first.
  EXPECT_EQ(persona->UsePersona("Zed", 1), 0);
  // One copy is kept because both iterators must come from the same vector.
  auto calls = fake.Calls();
  auto released = std::find(calls.begin(), calls.end(), "release 12");
  auto selected = std::find(calls.begin(), calls.end(), "select 11 1");
  // A missing release would give end(), which is not before selected, so this checks presence as
  // well as order.
  EXPECT_TRUE(released < selected && selected == calls.end() - 1);
}

TEST_F(Personas, DeletingThePersonaInUseReleasesItAndClearsTheCurrentOne) {
  ASSERT_EQ(persona->SetGame(4242, "Caldrevo"), 0);
  ASSERT_EQ(persona->UsePersona("Bo", 1), 0);
  EXPECT_EQ(persona->DeletePersona("bo", 1), 0);
  WaitForCall("release 13");
  auto calls = fake.Calls();
  EXPECT_EQ(calls.back(), "delete 13");
  EXPECT_EQ(persona->GetCurrentPersona()->gameUserId, 0u);
  EXPECT_EQ(persona->FindPersonaById(13, 1, nullptr), 0);
  // One of the three listed personas is gone.
  EXPECT_EQ(persona->GetPersonaList()->Count(), 2);
  EXPECT_EQ(persona->DeletePersona("bo", 1), -1) << "gone";
  EXPECT_EQ(persona->DeletePersona(nullptr, 1), -1);
  EXPECT_EQ(persona->DeletePersonaById(12, 2), 0);
  EXPECT_EQ(persona->DeletePersonaById(12, 2), -1);
}

TEST_F(Personas, ReleaseWithNothingInUseStillClearsTheCurrentPersona) {
  ASSERT_EQ(persona->SetGame(4242, "Caldrevo"), 0);
  // Selecting only flags the persona locally; the server was never told it is in use, so the
  // release has nothing to send.
  ASSERT_EQ(persona->SelectPersona(11, 1), 1);
  const size_t before = fake.Calls().size();
  EXPECT_EQ(persona->ReleasePersona(1), 0);
  EXPECT_EQ(persona->GetCurrentPersona()->gameUserId, 0u);
  EXPECT_EQ(fake.Calls().size(), before) << "nothing to release on the server";
}

TEST_F(Personas, TheObjectsEndLogsThePersonaAndTheAccountOut) {
  ASSERT_EQ(LogIn(), 0);
  ASSERT_EQ(persona->SetGame(4242, "Caldrevo"), 0);
  ASSERT_EQ(persona->UsePersona("Bo", 1), 0);
  // Destroyed here and not in TearDown, so that the calls it makes can still be examined.
  INet_Destroy(net);
  net = nullptr;
  auto calls = fake.Calls();
  // Guards the index below, which would wrap round on a shorter list.
  ASSERT_GE(calls.size(), 2u);
  // The persona must be released while its account is still logged in.
  EXPECT_EQ(calls[calls.size() - 2], "release 13");
  EXPECT_EQ(calls.back(), "logout 4242");
}

}  // namespace
