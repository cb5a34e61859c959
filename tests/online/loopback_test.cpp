// The session against the stand-in login server on loopback, with the demo's account: a login,
// the persona listing, and a persona's whole life; and the analysis library's latency.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "netplay_login/login_fixture.h"
#include "online/inetparts.h"
#include "online/session.h"
#include "shell/paths.h"
#include "support/paths.h"

namespace {

using logintest::StandIn;

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Start(true);
    // After the server: each makes a settings store of its own, and the client's is the last.
    install_ = std::make_unique<logintest::ClientInstall>(logintest::kBuild + "/demo/pub.key");
    ASSERT_EQ(Paths_Init(), 0);
    std::filesystem::create_symlink(testsupport::InBuild(TQNANLYZ_LIBRARY), install_->env.path("tqn/TQNAnlyz.so"));
    session = std::make_unique<INetSession>();
    // Borrowed from the session and not valid once TearDown has reset it.
    net = session->services;
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(net->Account()->SetLoginServer("127.0.0.1", server.base()), 0);
  }
  // The session goes first, while the install it works in still exists. The server is a plain
  // member and is destroyed only after this, so it can still answer while the session closes.
  void TearDown() override {
    session.reset();
    install_.reset();
  }

  StandIn server;
  std::unique_ptr<logintest::ClientInstall> install_;
  std::unique_ptr<INetSession> session;
  INet* net = nullptr;
};

TEST_F(Loopback, TheDemoAccountLogsInAndLivesThroughAPersona) {
  INet_Account* account = net->Account();
  INet_Persona* persona = net->Persona();
  ASSERT_EQ(account->Login("demo", "demo", "caldrevo", 0, nullptr, 0, nullptr, 0), 0) << install_->Log();
  EXPECT_EQ(account->GetUserId(), 1001u);
  ASSERT_EQ(persona->SetGame(account->GetUserId(), "Caldrevo"), 0) << install_->Log();
  TQNPersonaRecord found{};
  ASSERT_EQ(persona->FindPersonaByName("demo driver", 1, &found), 1) << install_->Log();
  EXPECT_EQ(found.gameUserId, 5001u);

  ASSERT_EQ(persona->CreatePersona("Loop Racer", 1), 0) << install_->Log();
  // Found under different capitals from those it was created with: persona names are matched
  // without regard to case.
  ASSERT_EQ(persona->FindPersonaByName("LOOP RACER", 1, &found), 1);
  const uint32_t id = found.gameUserId;
  EXPECT_NE(id, 0u);
  ASSERT_EQ(persona->SelectPersona(id, 1), 1);
  EXPECT_GE(persona->UseSelectedPersona(), 0) << install_->Log();
  EXPECT_EQ(Online_CurrentPersona()->gameUserId, 0u) << "no game-wide session in this test";
  EXPECT_EQ(persona->GetCurrentPersona()->gameUserId, id);
  EXPECT_EQ(persona->ReleasePersona(1), 0) << install_->Log();
  EXPECT_EQ(persona->GetCurrentPersona()->gameUserId, 0u);
  ASSERT_EQ(persona->DeletePersonaById(id, 1), 0) << install_->Log();
  EXPECT_EQ(persona->FindPersonaById(id, 1, nullptr), 0);
  // The server forgot it too.
  ASSERT_EQ(persona->SetGame(account->GetUserId(), "Caldrevo"), 0);
  EXPECT_EQ(persona->FindPersonaByName("Loop Racer", 1, nullptr), 0);
}

// The demo persona's buddy and mail from the stand-in's store: "Rival Driver" (5002) is its
// contact and has written to it twice.
TEST_F(Loopback, TheDemoPersonasContactsAndMail) {
  ASSERT_EQ(net->Account()->Login("demo", "demo", "caldrevo", 0, nullptr, 0, nullptr, 0), 0) << install_->Log();
  INet_Persona* persona = net->Persona();
  ASSERT_EQ(persona->SetGame(net->Account()->GetUserId(), "Caldrevo"), 0);
  ASSERT_EQ(persona->SelectPersona(5001, 1), 1);
  INet_Contacts* contacts = net->Contacts();
  INet_Mail* mail = net->Mail();
  // Forgets which persona's contacts were loaded last. Otherwise selecting 5001 could pass for a
  // repeat and load nothing, which matters most for the second load further down.
  gContactsLastOwner = 0;
  contacts->SelectContact(5001);
  // A waited record runs after the queued load.
  auto settle = [&](int part) {
    // Part 2 is used after contact calls and part 3 after mail calls. The record lives on this
    // stack frame, which works because the call returns only when the record has been run.
    INetOp op;
    op.kind = 99;
    INet_RunRecord(net, part, &op);
  };
  settle(2);
  auto rec = std::make_unique<ContactRecord>();
  ASSERT_EQ(contacts->FindContactByName("rival driver", rec.get()), 1) << install_->Log();
  EXPECT_EQ(rec->buddy.buddyId, 5002u);
  EXPECT_EQ(rec->buddy.muteChat, 0);

  // A mute reaches the server's flags: a reload reads them back.
  EXPECT_EQ(contacts->StoreContactByName("Rival Driver", 1), 1);
  settle(2);
  gContactsLastOwner = 0;
  contacts->SelectContact(5001);
  settle(2);
  ASSERT_EQ(contacts->FindContactByName("Rival Driver", rec.get()), 1);
  EXPECT_EQ(rec->buddy.muteChat, 1) << install_->Log();
  EXPECT_EQ(contacts->GetSelectedContact("Rival Driver"), 1);
  EXPECT_EQ(contacts->RemoveContactLocal("Rival Driver"), 1);
  settle(2);

  mail->QueueOp4();
  settle(3);
  ASSERT_EQ(mail->GetMailList()->Count(), 2) << install_->Log();
  auto item = std::make_unique<MailItem>();
  uint32_t id = 1;
  ASSERT_TRUE(mail->GetMailList()->Find(&id, item.get()));
  EXPECT_STREQ(item->subject, "Race you tonight?");
  EXPECT_STREQ(item->senderName, "Rival Driver");
  // Finding the text at position 0 makes this a check of how the body begins; what follows is left
  // open.
  EXPECT_EQ(std::string(item->body).rfind("Meet me at the docks", 0), 0u);
  const std::string folder = install_->env.path("");
  mail->SetMailFile(folder.c_str());
  mail->SaveMailFile();
  // The setting is only a folder; the file name is made from the persona's number, here 5001.
  EXPECT_TRUE(std::filesystem::exists(folder + "ML05001.mbx"));

  // The result is -1 because one name is unknown, but the rest is still sorted: the repeated
  // "Rival Driver" is kept once, giving a count of 1, and "nobody" lands in the list of names not
  // found.
  EXPECT_EQ(mail->SendText("Rival Driver;Rival Driver;nobody"), -1);
  EXPECT_STREQ(mail->GetSecondList(), "Rival Driver");
  EXPECT_STREQ(mail->GetMailData(), "nobody");
  EXPECT_EQ(mail->GetMailCount(), 1);
  // Run again with a known name only, so that the mail sent next has a clean set of recipients.
  EXPECT_EQ(mail->SendText("Rival Driver"), 0);
  EXPECT_EQ(mail->SendMail("Tonight", "I'll be there.", 0), 0) << install_->Log();
}

// Cancels from the first poll on: the login is given up.
class CancelAtOnce final : public INetWaitHook {
 public:
  int ShouldCancel() override { return 1; }
};

TEST_F(Loopback, AHookThatCancelsMidLoginGivesMinus51) {
  CancelAtOnce cancel;
  INet_SetWaitHook(&cancel);
  EXPECT_EQ(net->Account()->Login("demo", "demo", "caldrevo", 0, nullptr, 0, nullptr, 0), -51);
  // The session is itself the wait hook in normal use. It is put back before the local hook goes
  // out of scope, and the second login needs it so as not to be cancelled too.
  INet_SetWaitHook(session.get());
  // Whatever the library made of it, a later login works.
  EXPECT_EQ(net->Account()->Login("demo", "demo", "caldrevo", 0, nullptr, 0, nullptr, 0), 0) << install_->Log();
}

// ---- The analysis library ----

using LatencyFn = int (*)(const void*, int, void*);
using InternalsFn = int (*)(int);
using VoidFn = int (*)();
using ProtocolFn = int (*)(int, int, int, int, int);

class Analysis : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes a missing symbol fail here with a message instead of in the middle of a test.
    module = ::dlopen(testsupport::InBuild(TQNANLYZ_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    latency = reinterpret_cast<LatencyFn>(::dlsym(module, "AnalyzeLatency"));
    internals = reinterpret_cast<InternalsFn>(::dlsym(module, "AnalyzeSetInternals"));
    ASSERT_TRUE(latency && internals);
    auto init = reinterpret_cast<VoidFn>(::dlsym(module, "AnalyzeInit"));
    auto protocol = reinterpret_cast<ProtocolFn>(::dlsym(module, "AnalyzeSetProtocol"));
    auto protocolInit = reinterpret_cast<VoidFn>(::dlsym(module, "AnalyzeProtocolInit"));
    // The library is brought up in three steps, each of which must return 0 before the next:
    // start, choose the protocol, start the protocol.
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(protocol(1, 0, 0, 0, 30), 0);
    ASSERT_EQ(protocolInit(), 0);
  }
  void TearDown() override {
    // Undoes the setting the last test makes before the library is unloaded. The checks are needed
    // because TearDown also runs when SetUp has failed halfway.
    if (internals) internals(0);
    if (module) ::dlclose(module);
  }
  void* module = nullptr;
  LatencyFn latency = nullptr;
  InternalsFn internals = nullptr;
  testsupport::TempEnv env;
};

TEST_F(Analysis, ALatencyToLoopbackAnswers) {
  // The echo where the machine allows it; otherwise a connection to the lobby port, which is
  // given a listener here.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at zero, so the system picks a free one at bind and getsockname reads it
  // back. Nothing accepts on the listener: the backlog alone lets a connect complete.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
  // The setting holds the port in host byte order, hence the conversion.
  host::RegSetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "AnalyzePort", ntohs(at.sin_port));
  uint32_t result[3] = {};
  int ms = latency("127.0.0.1", 1, result);
  ::close(listener);
  EXPECT_GE(ms, 0);
  EXPECT_EQ(result[0], uint32_t(ms));
  // The second field tells how the time was taken. The value 2 means a connection; either is
  // accepted here because the echo depends on the machine's rights.
  EXPECT_TRUE(result[1] == 1 || result[1] == 2);
  EXPECT_EQ(latency("", 1, result), -1);
  EXPECT_EQ(latency(nullptr, 1, result), -1);
  // The ending .invalid is reserved and never resolves, so this exercises a failed name lookup.
  EXPECT_EQ(latency("no-such-host.invalid", 1, result), -1);
}

TEST_F(Analysis, WithoutTheEchoSocketOneTCPConnectIsMade) {
  // A Python server on loopback counts the connections it accepts and says so at the end.
  const std::string script = env.path("count.py"), portFile = env.path("port"), out = env.path("out");
  // The port is written to a temporary file and then renamed, so the test never reads half a
  // number. A timer stops the server after three seconds, and only then is the count printed.
  testsupport::WriteFile(script,
                         "import socketserver, sys, threading\n"
                         "count = 0\n"
                         "class H(socketserver.BaseRequestHandler):\n"
                         "    def handle(self):\n"
                         "        global count\n"
                         "        count += 1\n"
                         "s = socketserver.TCPServer(('127.0.0.1', 0), H)\n"
                         "open(sys.argv[1] + '.tmp', 'w').write(str(s.server_address[1]))\n"
                         "import os; os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n"
                         "threading.Timer(3.0, s.shutdown).start()\n"
                         "s.serve_forever()\n"
                         "print(count)\n");
  // The script's output goes to a file, so the pipe carries nothing. It is there for pclose, which
  // waits until the script has ended and the count is in the file.
  FILE* child = ::popen(("python3 " + script + " " + portFile + " > " + out).c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string port;
  // A loaded machine may take seconds to start the interpreter.
  for (int i = 0; i < 6000 && port.empty(); ++i) {
    port = testsupport::ReadFile(portFile);
    if (port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(port.empty()) << "python3 did not start its server";
  host::RegSetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "AnalyzePort",
                    uint32_t(std::stoul(port)));
  // Switches the echo off, so the latency has to come from a connection even on a machine that
  // would allow the echo.
  internals(1);
  uint32_t result[3] = {};
  const int ms = latency("127.0.0.1", 1, result);
  ::pclose(child);
  EXPECT_GE(ms, 0);
  EXPECT_EQ(result[1], 2u) << "timed by a connection";
  // Exactly one connection: a trial connect before the timed one, or a retry after it, would make
  // this 2.
  EXPECT_EQ(testsupport::ReadFile(out), "1\n");
}

}  // namespace
