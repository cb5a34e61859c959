// The home page's headlines ticker: it asks for the address under key 33 of the server's web-address
// table and loads the download through the ticker mark-up; without an address nothing is asked, an
// empty download or a failed one keeps the messages, a text of directives empties the ticker, and
// hostile texts end clearly. Last, the demo's headlines from the demo web server on loopback.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/dblists.h"
#include "frontend/cache_fixture.h"
#include "gui/gclass.h"
#include "gui/ginetio.h"
#include "screens/headlines.h"
#include "support/paths.h"
#include "support/waituntil.h"
#include "support/webstandin.h"

namespace {

class Headlines : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("caldrevo-headlines-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ASSERT_EQ(GInetIO::Startup(nullptr, nullptr, nullptr, nullptr), GINET_STARTED);
  }
  void TearDown() override {
    GInetIO::Shutdown();
    if (entries_) fakedb::Free(entries_);  // the fake table's entries are the test's
    std::filesystem::remove_all(dir_);
    Caches::TearDown();
  }

  // The address table answered with these rows.
  void HoldUrls(const std::vector<std::pair<uint32_t, std::string>>& rows) {
    EXPECT_EQ(Quelm_GetUrl(kHeadlinesUrlKey), nullptr);  // asks for the table
    std::vector<uint8_t> entries(std::max<size_t>(rows.size(), 1) * kDbUrlEntrySize);
    for (size_t i = 0; i < rows.size(); ++i) {
      fakedb::Put32(entries, i * kDbUrlEntrySize, rows[i].first);
      std::memcpy(entries.data() + i * kDbUrlEntrySize + 4, rows[i].second.c_str(),
                  std::min<size_t>(rows[i].second.size(), kDbUrlEntrySize - 4));
    }
    entries_ = fakedb::NewBlock(entries);
    std::vector<uint8_t> head(sizeof(DbListResult));
    DbListResult list{};
    list.count = static_cast<uint32_t>(rows.size());
    list.entries = reinterpret_cast<void*>(entries_);
    std::memcpy(head.data(), &list, sizeof list);
    const fakedb::tPost* post = fakedb::Last("urls");
    ASSERT_NE(post, nullptr);
    fakedb::Answer(post->word, fakedb::NewBlock(head));
  }
  // The caches made again, the address table not yet come.
  void Reopen() {
    if (entries_) fakedb::Free(entries_);
    entries_ = 0;
    fakedb::Close();
    ASSERT_TRUE(fakedb::Open());
  }
  // A headlines file of these bytes, its address under key 33.
  void HoldHeadlines(const std::string& bytes) {
    const std::filesystem::path file = dir_ / "headlines.txt";
    std::ofstream(file, std::ios::binary) << bytes;
    HoldUrls({{3, "http://127.0.0.1/other"}, {kHeadlinesUrlKey, "file://" + file.string()}});
  }
  // A headlines ticker on the page, with one message its owner gave it, set up.
  VHeadlinesTicker* NewTicker() {
    auto* t = new VHeadlinesTicker(page_);
    t->mBounds = GRect(560, 0, 800, 24);
    t->AddMessage(GString("Given"), VTF_PERSISTENT, GColor(0xFFFFFFFFu), 0, 30.0f, 0);
    t->DispatchEvent(GEVENT_BEGIN, 0, 0);
    return t;
  }
  // Runs the fetcher's deliveries until the ticker's download has come back.
  static bool Deliver(VHeadlinesTicker* t, int seconds = 10) {
    return testsupport::WaitUntil(
        [&] {
          GInetIO::Get()->Deliver();
          return t->GetPendingRequest() == 0 && !GInetIO::HasRequests();
        },
        seconds);
  }
  static std::vector<std::string> Texts(const VTicker* t) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < t->GetWaitingCount(); ++i) out.push_back(t->GetWaiting(i)->text.GetText());
    for (uint32_t i = 0; i < t->GetShowingCount(); ++i) out.push_back(t->GetShowing(i)->text.GetText());
    return out;
  }

  std::filesystem::path dir_;
  intptr_t entries_ = 0;
};

TEST_F(Headlines, TheClassIsRegisteredUnderTheTicker) {
  GUI* made = GClassInfo::Create("VHeadlinesTicker", page_);
  ASSERT_NE(made, nullptr);
  for (const char* name : {"VHeadlinesTicker", "VTicker", "GWidget", "GUI"}) EXPECT_TRUE(made->IsA(name)) << name;
  EXPECT_FALSE(made->IsA("GText"));
  const char* parent = nullptr;
  for (GClassInfo* c = GClassInfo::GetFirst(); c; c = c->GetNext())
    if (std::string(c->mName) == "VHeadlinesTicker") parent = c->mParentName;
  EXPECT_STREQ(parent, "VTicker");
  EXPECT_EQ(static_cast<VHeadlinesTicker*>(made)->GetPendingRequest(), 0);
  GDestroyWidget(made);
}

TEST_F(Headlines, WithoutAnAddressUnderKey33NothingIsAskedAndTheMessagesStay) {
  // The table not yet come: no address.
  VHeadlinesTicker* early = NewTicker();
  EXPECT_EQ(early->GetPendingRequest(), 0);
  EXPECT_FALSE(GInetIO::HasRequests());
  // The table without key 33, then with it empty.
  HoldUrls({{3, "http://127.0.0.1/other"}, {kHeadlinesUrlKey + 1, "http://127.0.0.1/not-these"}});
  VHeadlinesTicker* t = NewTicker();
  EXPECT_EQ(t->GetPendingRequest(), 0);
  EXPECT_FALSE(GInetIO::HasRequests());
  EXPECT_EQ(Texts(t), std::vector<std::string>{"Given"});
  GDestroyWidget(early);
  GDestroyWidget(t);
}

TEST_F(Headlines, AnEmptyAddressAsksForNothing) {
  HoldUrls({{kHeadlinesUrlKey, ""}});
  VHeadlinesTicker* t = NewTicker();
  EXPECT_EQ(t->GetPendingRequest(), 0);
  EXPECT_FALSE(GInetIO::HasRequests());
  GDestroyWidget(t);
}

TEST_F(Headlines, TheDownloadReplacesTheMessages) {
  HoldHeadlines("/color= FF0000\nFirst\n/flash= 1\nSecond\n/flash= 0\nThird\n");
  VHeadlinesTicker* t = NewTicker();
  EXPECT_NE(t->GetPendingRequest(), 0);
  EXPECT_EQ(GInetIO::FindRequest(t->mID), t->GetPendingRequest());
  ASSERT_TRUE(Deliver(t));
  EXPECT_EQ(Texts(t), (std::vector<std::string>{"First", "Second", "Third"}));
  EXPECT_EQ(t->GetWaiting(1)->flags, VTF_PERSISTENT | VTF_FLASH);
  EXPECT_EQ(t->GetWaiting(2)->color, 0xFFFF0000u);
  GDestroyWidget(t);
}

// The outcome of each download: what the ticker then holds.
struct DownloadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> texts;
};

TEST_F(Headlines, EmptyAndDirectiveOnlyDownloads) {
  const std::vector<DownloadCase> cases = {
      {"an empty download keeps the messages", "", {"Given"}},
      {"directives alone empty the ticker", "/color= 00FF00\n/stall= 1\n\r\n", {}},
      {"a text that begins with a zero byte is empty", std::string("\0Hidden\n", 8), {"Given"}},
  };
  for (const DownloadCase& c : cases) {
    Reopen();
    HoldHeadlines(c.bytes);
    VHeadlinesTicker* t = NewTicker();
    ASSERT_NE(t->GetPendingRequest(), 0) << c.name;
    ASSERT_TRUE(Deliver(t)) << c.name;
    EXPECT_EQ(Texts(t), c.texts) << c.name;
    GDestroyWidget(t);
  }
}

TEST_F(Headlines, AFailedDownloadKeepsTheMessages) {
  HoldUrls({{kHeadlinesUrlKey, "file://" + (dir_ / "missing.txt").string()}});
  VHeadlinesTicker* t = NewTicker();
  ASSERT_NE(t->GetPendingRequest(), 0);
  ASSERT_TRUE(testsupport::WaitUntil([] {
    GInetIO::Get()->Deliver();
    return !GInetIO::HasRequests();
  }));
  EXPECT_EQ(Texts(t), std::vector<std::string>{"Given"});
  GDestroyWidget(t);
}

// Binary bytes, a very long line and a great many lines: each ends with a clear result, and the
// ticker then runs and draws.
TEST_F(Headlines, HostileTextsEndClearly) {
  std::mt19937 random(20261217u);
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(1 + random() % 255);  // no zero byte
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "Line " + std::to_string(i) + "\n";
  const std::string longLine(1 << 20, 'x');

  struct Hostile {
    const char* name;
    std::string bytes;
    size_t messages;
  };
  size_t binaryLines = 0;
  {
    std::istringstream lines(binary);
    for (std::string line; std::getline(lines, line);) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
      size_t first = 0;
      while (first < line.size() && (line[first] == ' ' || line[first] == '\r')) ++first;
      if (first < line.size() && line[first] != '/') ++binaryLines;
    }
  }
  const std::vector<Hostile> cases = {
      {"random bytes", binary, binaryLines},
      {"a line of a mebibyte", longLine, 1},
      {"five thousand lines", many, 5000},
  };
  for (const Hostile& c : cases) {
    Reopen();
    HoldHeadlines(c.bytes);
    VHeadlinesTicker* t = NewTicker();
    ASSERT_TRUE(Deliver(t)) << c.name;
    EXPECT_EQ(t->GetWaitingCount() + t->GetShowingCount(), c.messages) << c.name;
    for (int i = 0; i < 20; ++i) {
      t->OnTick(4);
      system_->DrawWidgetTree(page_);
    }
    EXPECT_EQ(t->GetShowingCount(), 1u) << c.name;
    GDestroyWidget(t);
  }
}

// The demo's headlines served by the demo web server on a port of its own: every line that is no
// directive is a message, in order, in the ticker of the demo's strip of the home page.
TEST_F(Headlines, TheDemoHeadlinesComeFromTheWebServer) {
  const std::string root = testsupport::BuildDir() + "/demo/Web";
  testsupport::WebStandIn web(root, testsupport::BuildDir() + "/demo/webserver.headlines.log");
  ASSERT_FALSE(web.Base().empty()) << "the demo web server did not start";
  HoldUrls({{kHeadlinesUrlKey, web.Base() + "/headlines.txt"}});
  // The ticker of the demo's strip of the home page.
  GUI* made = GCreateWidget(GString("Screens\\DemoTicker.gui"), GString("Headlines"), GString("VHeadlinesTicker"), page_);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->IsA("VHeadlinesTicker"));
  auto* t = static_cast<VHeadlinesTicker*>(made);
  EXPECT_EQ(t->mBounds.width, 800);
  EXPECT_EQ(t->mSpacing, 60);
  t->DispatchEvent(GEVENT_BEGIN, 0, 0);
  ASSERT_NE(t->GetPendingRequest(), 0);
  ASSERT_TRUE(Deliver(t, 30));

  std::vector<std::string> expected;
  std::ifstream file(testsupport::SourceDir() + "/data/web/headlines.txt");
  for (std::string line; std::getline(file, line);)
    if (!line.empty() && line[0] != '/') expected.push_back(line);
  ASSERT_GE(expected.size(), 3u);
  EXPECT_EQ(Texts(t), expected);
  bool flashes = false, stalls = false;
  for (uint32_t i = 0; i < t->GetWaitingCount(); ++i) {
    flashes |= (t->GetWaiting(i)->flags & VTF_FLASH) != 0;
    stalls |= (t->GetWaiting(i)->flags & VTF_STALL) != 0;
  }
  EXPECT_TRUE(flashes && stalls) << "the demo shows a flashing and a stalling line";
  GDestroyWidget(t);
}

}  // namespace
