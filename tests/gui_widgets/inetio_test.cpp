// The HTML view's fetcher against a loopback server: handles, the queue's order and one request on
// the network at a time, what is sent, local files, cancels, results for widgets that are gone,
// errors by cause, the delivery clock, the lock while the widgets draw, and stopping while a
// transfer hangs.
#include "gui/ginetio.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/gsystem.h"
#include "host/registry.h"
#include "support/httpserver.h"
#include "support/tempenv.h"
#include "support/waituntil.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

using testsupport::HttpTestServer;

struct Heard {
  uint32_t widget = 0;
  int32_t type = 0;
  int32_t handle = 0;
  std::string url;
  std::string finalUrl;
  bool dataNull = true;
  std::string data;
  int32_t error = -1;
};
std::vector<Heard> gHeard;

int Hear(GUI* w, int32_t type, GEventParam a, GEventParam b) {
  const auto* r = reinterpret_cast<const GInetResult*>(a);
  Heard h;
  h.widget = w->mID;
  h.type = type;
  h.handle = r->mHandle;
  h.url = r->mURL.GetText() ? r->mURL.GetText() : "";
  h.finalUrl = r->mFinalURL.GetText() ? r->mFinalURL.GetText() : "";
  h.dataNull = r->mData == nullptr;
  if (r->mData) h.data.assign(reinterpret_cast<const char*>(r->mData), static_cast<size_t>(r->mLength));
  h.error = type == IEVENT_FAILED ? static_cast<int32_t>(b) : -1;
  gHeard.push_back(h);
  return 1;
}

std::vector<std::string> gLogLines;
void KeepLog(const char* line) { gLogLines.emplace_back(line); }

class InetTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    gHeard.clear();
    gLogLines.clear();
    gplat::TIMER_setrate(128);
    GInetIO::SetLog(KeepLog);
    ASSERT_EQ(GInetIO::Startup(nullptr, nullptr, nullptr, nullptr), GINET_STARTED);
    root = NewRoot();
    a = NewReceiver();
    b = NewReceiver();
  }
  void TearDown() override {
    GInetIO::Shutdown();
    GInetIO::SetLog(nullptr);
    delete root;
    gplat::TIMER_setrate(0);
    Test::TearDown();
  }
  TestWidget* NewReceiver() {
    auto* w = new TestWidget(root);
    w->AddHandler(IEVENT_DONE, Hear);
    w->AddHandler(IEVENT_FAILED, Hear);
    return w;
  }
  // Delivery passes until n events were heard (bounded).
  bool DeliverUntil(size_t n) {
    return testsupport::WaitUntil(
        [&] {
          GInetIO::Get()->Deliver();
          return gHeard.size() >= n;
        },
        30);
  }
  int32_t Ask(const std::string& url, GUI* w, int32_t flags = 0) {
    return GInetIO::Request(GString(url.c_str()), w->mID, flags);
  }
  // Shuts the fetcher down from a watchdog's view: true when it came back before the watchdog,
  // after `seconds`, let the server answer the held route `hold`.
  bool ShutdownWithoutTheServer(const std::string& hold, int seconds = 20) {
    std::atomic<bool> done{false}, released{false};
    std::thread watchdog([&] {
      if (!testsupport::WaitUntil([&] { return done.load(); }, seconds)) {
        released = true;
        server.Release(hold);
      }
    });
    GInetIO::Shutdown();
    done = true;
    watchdog.join();
    return !released;
  }

  testsupport::TempEnv env;
  HttpTestServer server;
  TestWidget* root = nullptr;
  TestWidget* a = nullptr;
  TestWidget* b = nullptr;
};

TEST_F(InetTest, HandlesCountByFourAndEmptyAsksQueueNothing) {
  server.SetPage("/p", "p");
  EXPECT_EQ(Ask(server.Url("/p"), a), 4);
  EXPECT_EQ(Ask(server.Url("/p"), b), 8);
  EXPECT_EQ(GInetIO::Request(GString(server.Url("/p").c_str()), 0, 0), 0);
  EXPECT_EQ(GInetIO::Request(GString(), a->mID, 0), 0);
  EXPECT_EQ(GInetIO::FindRequest(a->mID), 4);
  EXPECT_EQ(GInetIO::FindRequest(b->mID), 8);
  ASSERT_TRUE(DeliverUntil(2));
  EXPECT_FALSE(GInetIO::HasRequests());
  EXPECT_EQ(Ask(server.Url("/p"), a), 12) << "handles are never reused";

  GInetIO::Shutdown();
  EXPECT_EQ(Ask(server.Url("/p"), a), 0);
  EXPECT_EQ(GInetIO::CancelRequests(a->mID), 4);
  EXPECT_EQ(GInetIO::FindRequest(a->mID), 0);
  EXPECT_FALSE(GInetIO::HasRequests());
}

TEST_F(InetTest, SendsThePageWithoutItsFragmentAndHandsItOverWithIt) {
  server.SetPage("/page.html", "<p>page</p>");
  const int32_t h = Ask(server.Url("/page.html#part"), a, PRF_RELOAD | PRF_PRAGMA_NOCACHE);
  ASSERT_TRUE(DeliverUntil(1));
  ASSERT_EQ(gHeard.size(), 1u);
  const Heard& heard = gHeard[0];
  EXPECT_EQ(heard.type, IEVENT_DONE);
  EXPECT_EQ(heard.widget, a->mID);
  EXPECT_EQ(heard.handle, h);
  EXPECT_EQ(heard.url, server.Url("/page.html#part"));
  EXPECT_EQ(heard.finalUrl, server.Url("/page.html"));
  EXPECT_EQ(heard.data, "<p>page</p>");

  const auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/page.html");
  EXPECT_EQ(seen[0].headers.at("user-agent"), "KESTRIX/1.0");
  EXPECT_EQ(seen[0].headers.at("accept"), "*/*");
  EXPECT_EQ(seen[0].headers.at("cache-control"), "no-cache");
  EXPECT_EQ(seen[0].headers.at("pragma"), "no-cache");
}

TEST_F(InetTest, EndsEachRequestByItsCause) {
  server.SetPage("/empty", "");
  const std::string redirect = server.Url("/redirect?to=");
  struct Case {
    std::string url;
    int32_t type;
    int32_t error;
    std::string data;
  } cases[] = {
      {server.Url("/status/404"), IEVENT_DONE, -1, "status page"},  // an error page's bytes are the page
      {server.Url("/chunked"), IEVENT_DONE, -1, "chunk one|chunk two|chunk three"},
      {server.Url("/chain/2"), IEVENT_DONE, -1, "end of chain"},
      {redirect + "file:///etc/hostname", IEVENT_FAILED, GINET_OPENFAILED, ""},
      {redirect + "ftp://127.0.0.1/x", IEVENT_FAILED, GINET_OPENFAILED, ""},
      {"ftp://127.0.0.1/x", IEVENT_FAILED, GINET_OPENFAILED, ""},
      {"file:///no/such/file.html", IEVENT_FAILED, GINET_OPENFAILED, ""},
      {server.Url("/") + std::string(kGInetMaxURL, 'x'), IEVENT_FAILED, GINET_OPENFAILED, ""},
  };
  for (const Case& c : cases) {
    gHeard.clear();
    const int32_t h = Ask(c.url, a);
    ASSERT_NE(h, 0) << c.url;
    ASSERT_TRUE(DeliverUntil(1)) << c.url;
    EXPECT_EQ(gHeard[0].handle, h);
    EXPECT_EQ(gHeard[0].type, c.type) << c.url;
    EXPECT_EQ(gHeard[0].error, c.error) << c.url;
    EXPECT_EQ(gHeard[0].data, c.data) << c.url;
  }
  // A page of no bytes is a page, with no data.
  gHeard.clear();
  Ask(server.Url("/empty"), a);
  ASSERT_TRUE(DeliverUntil(1));
  EXPECT_EQ(gHeard[0].type, IEVENT_DONE);
  EXPECT_TRUE(gHeard[0].dataNull);
  EXPECT_TRUE(gHeard[0].data.empty());
}

TEST_F(InetTest, EndsABodyPastTheSizeSettingWithAReadError) {
  GInetIO::Shutdown();
  ASSERT_TRUE(host::RegSetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "HttpMaxBytes", 30000));
  ASSERT_EQ(GInetIO::Startup(nullptr, nullptr, nullptr, nullptr), GINET_STARTED);
  Ask(server.Url("/bytes/30000"), a);
  Ask(server.Url("/bytes/30001"), b);
  ASSERT_TRUE(DeliverUntil(2));
  EXPECT_EQ(gHeard[0].type, IEVENT_DONE);
  EXPECT_EQ(gHeard[0].data, HttpTestServer::Bytes(30000));
  EXPECT_EQ(gHeard[1].type, IEVENT_FAILED);
  EXPECT_EQ(gHeard[1].error, GINET_READFAILED);
}

TEST_F(InetTest, LocalFilesArriveAtTheFirstPassWithoutTheWorker) {
  const std::string path = env.path("page.html");
  std::ofstream(path) << "local page";
  std::ofstream(env.path("empty.html")) << "";
  Ask("FILE://" + path + "#top", a);
  Ask("file://" + env.path("empty.html"), b);
  GInetIO::Get()->Deliver();
  ASSERT_EQ(gHeard.size(), 2u);
  EXPECT_EQ(gHeard[0].type, IEVENT_DONE);
  EXPECT_EQ(gHeard[0].data, "local page");
  EXPECT_EQ(gHeard[0].url, "FILE://" + path + "#top");
  EXPECT_EQ(gHeard[1].type, IEVENT_DONE);
  EXPECT_TRUE(gHeard[1].dataNull);

  // A page from the network never reads this machine's files, and "file://" inside an http URL
  // is only text.
  gHeard.clear();
  Ask("file://" + path, a, PRF_REMOTE);
  const std::string query = "/q?u=file://" + path;
  server.SetPage(query, "remote");
  Ask(server.Url(query), b);
  ASSERT_TRUE(DeliverUntil(2));
  EXPECT_EQ(gHeard[0].type, IEVENT_FAILED);
  EXPECT_EQ(gHeard[0].error, GINET_OPENFAILED);
  EXPECT_EQ(gHeard[1].type, IEVENT_DONE);
  EXPECT_EQ(gHeard[1].data, "remote");
}

TEST_F(InetTest, OpensTheNextRequestOnlyAfterTheFirstEnded) {
  server.SetPage("/second", "second");
  Ask(server.Url("/hold/first"), a);
  Ask(server.Url("/second"), b);
  ASSERT_TRUE(server.WaitForRequest("/hold/first"));
  // While the first hangs, the worker leaves the second alone; a quiet machine shows it within
  // this time, a loaded one at worst lets the check pass without proving much.
  EXPECT_FALSE(server.WaitForRequest("/second", 1));
  GInetIO::Get()->Deliver();
  EXPECT_TRUE(gHeard.empty());
  server.Release("first");
  ASSERT_TRUE(DeliverUntil(2));
  EXPECT_EQ(gHeard[0].data, "held-body");
  EXPECT_EQ(gHeard[1].data, "second");
  const auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].connection, seen[1].connection) << "one connection is kept";
}

TEST_F(InetTest, ACancelledRequestIsDeliveredOnceAndFreesTheNetwork) {
  server.SetPage("/next", "next");
  const int32_t held = Ask(server.Url("/hold/cancelled"), a);
  Ask(server.Url("/next"), b);
  ASSERT_TRUE(server.WaitForRequest("/hold/cancelled"));
  GInetIO::CancelRequest(held);
  GInetIO::CancelRequest(held);
  EXPECT_EQ(GInetIO::CancelRequests(a->mID), 0);
  // The server never finishes the held page: the next one comes because the cancel ended it.
  ASSERT_TRUE(DeliverUntil(2));
  GInetIO::Get()->Deliver();
  ASSERT_EQ(gHeard.size(), 2u);
  EXPECT_EQ(gHeard[0].handle, held);
  EXPECT_EQ(gHeard[0].type, IEVENT_FAILED);
  EXPECT_EQ(gHeard[0].error, GINET_CANCELLED);
  EXPECT_EQ(gHeard[1].data, "next");
  server.Release("cancelled");
}

TEST_F(InetTest, AWidgetDestroyedBeforeDeliveryHearsNothing) {
  server.SetPage("/p", "p");
  Ask(server.Url("/p"), a);
  Ask(server.Url("/hold/gone"), b);
  ASSERT_TRUE(server.WaitForRequest("/hold/gone"));
  GDestroyWidget(a);
  GDestroyWidget(b);
  GInetIO::Get()->Deliver();
  EXPECT_TRUE(gHeard.empty());
  EXPECT_FALSE(GInetIO::HasRequests()) << "both are dropped, the one still being read too";
  server.Release("gone");
}

std::vector<int32_t> gNested;
std::string gNestedUrl;
int AskAgainAndDeliver(GUI* w, int32_t type, GEventParam a, GEventParam b) {
  Hear(w, type, a, b);
  gNested.push_back(GInetIO::Request(GString(gNestedUrl.c_str()), w->mID, 0));
  GInetIO::Get()->Deliver();  // a pass inside a pass does nothing
  return 1;
}

TEST_F(InetTest, APassStartedFromAHandlerDoesNothingAndLaterRequestsWait) {
  gNested.clear();
  auto* w = new TestWidget(root);
  w->AddHandler(IEVENT_DONE, AskAgainAndDeliver);
  const std::string path = env.path("x.html");
  std::ofstream(path) << "x";
  gNestedUrl = "file://" + path;
  Ask(gNestedUrl, w);
  GInetIO::Get()->Deliver();
  ASSERT_EQ(gHeard.size(), 1u) << "the handler's own request waits for the next pass";
  ASSERT_EQ(gNested.size(), 1u);
  EXPECT_EQ(GInetIO::FindRequest(w->mID), gNested[0]);
  GInetIO::Get()->Deliver();
  EXPECT_EQ(gHeard.size(), 2u);
  GInetIO::CancelRequests(w->mID);
}

TEST_F(InetTest, DeliversEveryEighthOfASecondOfToolkitTime) {
  const std::string path = env.path("x.html");
  std::ofstream(path) << "x";
  Ask("file://" + path, a);
  GInetIO::OnFrame(15);  // 15/128 s
  EXPECT_TRUE(gHeard.empty());
  GInetIO::OnFrame(1);
  EXPECT_EQ(gHeard.size(), 1u);
  Ask("file://" + path, a);
  GInetIO::OnFrame(15);
  EXPECT_EQ(gHeard.size(), 1u) << "the clock starts again after each pass";
  GInetIO::OnFrame(1);
  EXPECT_EQ(gHeard.size(), 2u);
}

TEST_F(InetTest, TheWidgetsDrawWhileAFetchWaitsOnTheNetwork) {
  Ask(server.Url("/hold/draw"), a);
  ASSERT_TRUE(server.WaitForRequest("/hold/draw"));
  // The worker now waits on the server. A worker that held the lock over that wait would hold
  // the drawing until the watchdog lets the server answer.
  std::atomic<bool> drawn{false}, released{false};
  std::thread watchdog([&] {
    if (!testsupport::WaitUntil([&] { return drawn.load(); }, 20)) {
      released = true;
      server.Release("draw");
    }
  });
  EXPECT_EQ(GDrawWidget(root), 0);
  drawn = true;
  watchdog.join();
  EXPECT_FALSE(released.load()) << "the drawing waited for the network";
  server.Release("draw");
  ASSERT_TRUE(DeliverUntil(1));
  EXPECT_EQ(gHeard[0].data, "held-body");
}

TEST_F(InetTest, ShutdownEndsAHangingTransferWithoutWaitingForTheServer) {
  Ask(server.Url("/hold/shutdown"), a);
  ASSERT_TRUE(server.WaitForRequest("/hold/shutdown"));
  EXPECT_TRUE(ShutdownWithoutTheServer("shutdown"));
  EXPECT_EQ(GInetIO::Get(), nullptr);
  EXPECT_TRUE(gHeard.empty()) << "no events from a fetcher that stopped";
}

// A log that holds the worker at its "open" line until the test lets it go: a worker caught in a
// call that no abort reaches, as a broken network layer would keep it.
struct HeldLog {
  std::mutex lock;
  std::condition_variable changed;
  bool held = false;
  bool released = false;
};
HeldLog gHeldLog;

void HoldAtOpen(const char* line) {
  if (!std::strstr(line, " open ")) return;
  std::unique_lock<std::mutex> guard(gHeldLog.lock);
  gHeldLog.held = true;
  gHeldLog.changed.notify_all();
  gHeldLog.changed.wait(guard, [] { return gHeldLog.released; });
}

TEST_F(InetTest, AWorkerThatOutlivesTheStopEndsWithoutTouchingWhatWasFreed) {
  struct StopWait {
    StopWait() { GInetIO::SetStopWait(50); }
    ~StopWait() { GInetIO::SetStopWait(30000); }
  } shortStop;
  {
    std::lock_guard<std::mutex> guard(gHeldLog.lock);
    gHeldLog.held = gHeldLog.released = false;
  }
  GInetIO::SetLog(HoldAtOpen);
  server.SetPage("/p", "p");
  Ask(server.Url("/p"), a);
  {
    std::unique_lock<std::mutex> guard(gHeldLog.lock);
    ASSERT_TRUE(gHeldLog.changed.wait_for(guard, std::chrono::seconds(30), [] { return gHeldLog.held; }));
  }
  // The stop gives up on the held worker, then the toolkit ends with its pool: the worker may
  // hold nothing of either.
  GInetIO::Shutdown();
  EXPECT_EQ(GInetIO::Get(), nullptr);
  EXPECT_EQ(GInetIO::WorkersAlive(), 1);
  delete root;
  root = nullptr;
  delete system_;
  system_ = nullptr;
  EXPECT_EQ(GShutdown(), 0);
  {
    std::lock_guard<std::mutex> guard(gHeldLog.lock);
    gHeldLog.released = true;
    gHeldLog.changed.notify_all();
  }
  // Once let go, the worker finds the fetcher closed and ends, freeing what it shared.
  EXPECT_TRUE(testsupport::WaitUntil([] { return GInetIO::WorkersAlive() == 0; }, 30));
  EXPECT_TRUE(gHeard.empty());
  ASSERT_EQ(GStartup(8u * 1024u * 1024u), 0);  // for the fixture's own end
}

TEST_F(InetTest, TheToolkitsShutdownStopsTheFetcherAndReturnsItsMemory) {
  Ask(server.Url("/hold/toolkit"), a);
  ASSERT_TRUE(server.WaitForRequest("/hold/toolkit"));
  delete root;
  root = nullptr;
  delete system_;
  system_ = nullptr;
  EXPECT_EQ(GShutdown(), 0) << "the fetcher, its queue and its buffer leave the pool empty";
  EXPECT_EQ(GInetIO::Get(), nullptr);
  ASSERT_EQ(GStartup(8u * 1024u * 1024u), 0);  // for the fixture's own end
}

TEST_F(InetTest, APrivateRequestsAddressStaysOutOfTheLog) {
  server.SetPage("/login?user=me&password=secret", "in");
  server.SetPage("/public", "public");
  Ask(server.Url("/login?user=me&password=secret"), a, PRF_PRIVATE);
  Ask(server.Url("/public"), b);
  ASSERT_TRUE(DeliverUntil(2));
  EXPECT_EQ(gHeard[0].data, "in");
  bool publicLogged = false;
  for (const std::string& line : gLogLines) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    publicLogged |= line.find("/public") != std::string::npos;
  }
  EXPECT_TRUE(publicLogged);
}

TEST_F(InetTest, StartupChecksTheConnectionWhenAskedTo) {
  GInetIO::Shutdown();
  EXPECT_EQ(GInetIO::Startup("http://127.0.0.1:1/", nullptr, nullptr, nullptr), GINET_NOTSTARTED);
  EXPECT_EQ(GInetIO::Get(), nullptr);
  EXPECT_EQ(GInetIO::Startup(server.Url("/").c_str(), "Agent/9", nullptr, nullptr), GINET_STARTED);
  server.SetPage("/p", "p");
  Ask(server.Url("/p"), a);
  ASSERT_TRUE(DeliverUntil(1));
  EXPECT_EQ(server.Requests().back().headers.at("user-agent"), "Agent/9");
}

}  // namespace
}  // namespace widgets
