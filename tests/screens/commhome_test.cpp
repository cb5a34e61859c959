// The community home page: each section's address from the server's address table (the standings'
// persona name encoded as Python's urllib and libcurl encode it), the frame's handlers over the
// page's own description (the same section is not loaded twice, the club id is used once, the
// history buttons and the title follow the pages), going to the page from elsewhere, the gazette's
// frame, and the demo's community pages from the demo web server through the real HTML view.
#include "screens/commhome.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "db/dblists.h"
#include "frontend/cache_fixture.h"
#include "frontend/feinterface.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/ghdocument.h"
#include "gui/ginetio.h"
#include "support/paths.h"
#include "support/waituntil.h"
#include "support/webstandin.h"

namespace {

// GetText can return null, and building a std::string from null is undefined, so null becomes the
// empty string here and comparisons stay valid.
std::string S(const GString& s) { return s.GetText() ? s.GetText() : ""; }

// Fixture for tests that run the community home over the cache fixture's page. A test normally
// calls HoldUrls first, then OpenView, because the frame picks its address as the view begins.
// After that it alternates Press, Settle and Idle. TearDown also runs when a fatal assertion ends
// SetUp or the test early, so view_ and entries_ may still be empty there.
class CommHome : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);  // the toolkit's start took it away
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("caldrevo-commhome-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ASSERT_EQ(GInetIO::Startup(nullptr, nullptr, nullptr, nullptr), GINET_STARTED);
    CommunityHome_Reset();
    // The page's name decides what CommunityHome_Open does: under this name it loads into the
    // frame, under another it asks for a page change.
    page_->mName = GString("CommHome");
    // The slot is a local copy, so the change takes effect only when it is stored back below.
    // Clearing the name first matters because the copy takes the nine characters of "Night Owl"
    // without a terminator; the cleared bytes supply it.
    tPlayerSlot slot = GmeSetup_LocalPlayer();
    std::memset(slot.name, 0, sizeof slot.name);
    std::memcpy(slot.name, "Night Owl", 9);
    GmeSetup_SetLocalPlayer(slot);
  }
  void TearDown() override {
    // The view goes before the fetcher shuts down, and before the check below, since destroying
    // the frame inside it is what resets the frame id.
    if (view_) GDestroyWidget(view_);
    view_ = nullptr;
    EXPECT_EQ(CommunityHome_FrameId(), 0u) << "the frame's end clears its id";
    GInetIO::Shutdown();
    if (entries_) fakedb::Free(entries_);
    std::filesystem::remove_all(dir_);
    CommunityHome_Reset();
    Caches::TearDown();
  }

  // The address table answered with these rows.
  void HoldUrls(const std::vector<std::pair<uint32_t, std::string>>& rows) {
    // The first lookup finds no table and returns null, but it posts the "urls" request that is
    // looked up and answered below. Call HoldUrls once per test: a second call would overwrite
    // entries_ and lose the first block.
    EXPECT_EQ(Quelm_GetUrl(23), nullptr);  // asks for the table
    // At least one zeroed entry is allocated, so an empty table still has a block to point at. An
    // entry is a 4-byte key followed by the address text; row 1's key is at kDbUrlEntrySize and
    // its text 4 bytes later. Keep addresses shorter than kDbUrlEntrySize - 4 so that a zero byte
    // remains after the text.
    std::vector<uint8_t> entries(std::max<size_t>(rows.size(), 1) * kDbUrlEntrySize);
    for (size_t i = 0; i < rows.size(); ++i) {
      fakedb::Put32(entries, i * kDbUrlEntrySize, rows[i].first);
      std::memcpy(entries.data() + i * kDbUrlEntrySize + 4, rows[i].second.c_str(),
                  std::min<size_t>(rows[i].second.size(), kDbUrlEntrySize - 4));
    }
    // The answered list holds this block's address rather than its contents, so the block is kept
    // in entries_ and freed in TearDown, after the view and the fetcher are gone.
    entries_ = fakedb::NewBlock(entries);
    std::vector<uint8_t> head(sizeof(DbListResult));
    DbListResult list{};
    list.count = static_cast<uint32_t>(rows.size());
    list.entries = reinterpret_cast<void*>(entries_);
    std::memcpy(head.data(), &list, sizeof list);
    const fakedb::tPost* post = fakedb::Last("urls");
    ASSERT_NE(post, nullptr);
    // The answer is matched to the waiting request by the word that request was posted with.
    fakedb::Answer(post->word, fakedb::NewBlock(head));
  }
  // A page of our own with a title, as a file the fetcher reads.
  std::string PageFile(const std::string& name, const std::string& title) {
    const std::filesystem::path file = dir_ / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anyone can fetch the returned address.
    std::ofstream(file) << "<html><head><title>" << title << "</title></head><body><p>" << name
                        << "</p></body></html>";
    return "file://" + file.string();
  }
  // The sections' part of the page from its description, begun as the page begins it.
  void OpenView() {
    // Name, bounds and description file are set before the children are created from them, and the
    // begin event comes last, when the frame exists to receive it. A failed assertion here leaves
    // only this function, so view_ can be null when the caller goes on; Frame and Part allow for
    // that.
    view_ = GClassInfo::Create("GWidget", page_);
    ASSERT_NE(view_, nullptr);
    view_->mName = GString("CommunityView");
    view_->mBounds = GRect(92, 0, 800, 408);
    view_->SetChildrenFile(GString("Screens\\CommHomeSections.gui"));
    view_->CreateChildren(1);
    view_->BroadcastBegin();
  }
  // Gives null when there is no view, no such child, or a child of another class, so the cast is
  // made only on a real GHFrame.
  GHFrame* Frame() const {
    GUI* w = view_ ? view_->FindChild("<FRAME>") : nullptr;
    return w && w->IsA("GHFrame") ? static_cast<GHFrame*>(w) : nullptr;
  }
  GUI* Part(const char* name) const { return view_ ? view_->FindChild(name) : nullptr; }
  // Sends the pressed event straight to the named widget, with no mouse position involved. It
  // returns void because ASSERT_NE needs that.
  void Press(const char* name) const {
    GUI* b = Part(name);
    ASSERT_NE(b, nullptr) << name;
    b->DispatchEvent(BEVENT_PRESSED, 0, 0);
  }
  // Runs the fetcher and the toolkit until the frame has its page.
  bool Settle(GHFrame* frame) const {
    // Deliver hands over what the fetcher has received and GProcessEvents lets the toolkit act on
    // it, so both must run on each pass. A frame with no request under way meets the condition
    // immediately; success therefore does not prove that a load was started, and tests check
    // mRequest or mURL for that.
    return testsupport::WaitUntil(
        [&] {
          GInetIO::Get()->Deliver();
          GProcessEvents();
          return frame->mRequest == 0 && !GInetIO::HasRequests();
        },
        10);
  }
  // The tests read the title and the history buttons' state after this broadcast, because a
  // finished load alone is not enough to rely on for them.
  void Idle() const { view_->Broadcast(GEVENT_IDLE, 0, 0, 0); }

  std::filesystem::path dir_;
  // Zero while no table has been answered, as in tests that never call HoldUrls.
  intptr_t entries_ = 0;
  GUI* view_ = nullptr;
};

TEST_F(CommHome, EachSectionTakesItsAddressFromTheTable) {
  // The rows are deliberately not in key order, so an address has to be found by its key and not
  // by its position.
  HoldUrls({{23, "http://127.0.0.1/headlines"}, {27, "http://127.0.0.1/clubnews"}, {26, "http://127.0.0.1/commerce"},
            {24, "http://127.0.0.1/competitions"}, {9, "http://127.0.0.1/clubs?view=all"}, {1, "http://127.0.0.1/"},
            {20, "http://127.0.0.1/standings?name=%s&club=%d"}, {25, "http://127.0.0.1/technews"}});
  struct Case {
    // The club argument matters to the club index, while name and personaClub fill the standings'
    // format. With club 42 the index address gains "&clubID=42" after its existing "?view=all";
    // with club 0 nothing is added.
    int section, club;
    const char* name;
    uint32_t personaClub;
    const char* address;
  } const cases[] = {
      {kCommHomeHeadlines, 0, "", 0, "http://127.0.0.1/headlines"},
      {kCommHomeClubNews, 0, "", 0, "http://127.0.0.1/clubnews"},
      {kCommHomeCommerce, 0, "", 0, "http://127.0.0.1/commerce"},
      {kCommHomeCompetitions, 0, "", 0, "http://127.0.0.1/competitions"},
      {kCommHomeClubIndex, 0, "", 0, "http://127.0.0.1/clubs?view=all"},
      {kCommHomeClubIndex, 42, "", 0, "http://127.0.0.1/clubs?view=all&clubID=42"},
      {kCommHomePlayerStats, 0, "", 0, "http://127.0.0.1/"},
      {kCommHomeStandings, 0, "Night Owl", 7, "http://127.0.0.1/standings?name=Night%20Owl&club=7"},
      {kCommHomeStandings, 0, "Ace", 0, "http://127.0.0.1/standings?name=Ace&club=0"},
      {kCommHomeTechNews, 0, "", 0, "http://127.0.0.1/technews"},
      // A club id belongs to the club index only.
      {kCommHomeHeadlines, 42, "", 0, "http://127.0.0.1/headlines"},
      {-1, 0, "", 0, ""},
      {kCommHomeSections, 0, "", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CommunityHome_Address(c.section, c.club, c.name, c.personaClub), c.address) << c.section << " " << c.club;
}

TEST_F(CommHome, AMissingKeyOrAFormatThatDoesNotSuitGivesNoAddress) {
  // Key 23 missing; the standings' format asks for the arguments the wrong way round.
  HoldUrls({{27, "http://127.0.0.1/clubnews"}, {20, "http://127.0.0.1/standings?club=%d&name=%s"}});
  EXPECT_EQ(CommunityHome_Address(kCommHomeHeadlines, 0, "", 0), "");
  // Formatting with these arguments would read the name as a number and the club 3 as a string
  // pointer, so the format is refused and the address is empty.
  EXPECT_EQ(CommunityHome_Address(kCommHomeStandings, 0, "Ace", 3), "");
  EXPECT_EQ(CommunityHome_Address(kCommHomeClubIndex, 42, "", 0), "") << "no key 9: no club id alone";
}

// The standings' persona name is encoded once, as Python's urllib.parse.quote(name, safe='') and
// libcurl's curl_easy_escape encode it.
TEST_F(CommHome, TheStandingsNameIsEncodedAsPythonAndLibcurlEncodeIt) {
  // "%.0d" writes nothing for club 0: the address is the encoded name alone.
  HoldUrls({{20, "%s%.0d"}});
  // The names cover a space, reserved characters, a literal percent sign, multi-byte text, a lone
  // byte that is not valid UTF-8, characters that stay as they are, and control and high bytes.
  // For example "100%" becomes "100%25", "a/b?c" becomes "a%2Fb%3Fc", and "~x-y_z." is unchanged.
  const std::vector<std::string> names = {"Night Owl", "A&B=C", "100%", "#1 Racer", "Ümlaut", "caf\xe9", "~x-y_z.",
                                          "a/b?c", "\x7f\x80\xff"};
  // Names travel as hex so the shell never sees their spaces, ampersands or raw bytes: "A&B=C" is
  // passed as 4126423d43 and bytes.fromhex restores it. The empty safe argument makes quote encode
  // the slash too, which it leaves alone by default.
  std::string cmd = "python3 -c \"import sys, urllib.parse; [print(urllib.parse.quote(bytes.fromhex(a), safe='')) "
                    "for a in sys.argv[1:]]\"";
  for (const std::string& n : names) {
    cmd += ' ';
    // The unsigned type keeps bytes from 0x80 up positive. As a signed char, 0xe9 would widen to
    // ffffffe9 and be cut to "ff" in the three-byte buffer.
    for (unsigned char c : n) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      cmd += hex;
    }
  }
  std::vector<std::string> python;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      python.push_back(s);
    }
    pclose(p);
  }
  // Also catches a failed popen or a Python error, which leave too few lines, and keeps the
  // indexing below within range.
  ASSERT_EQ(python.size(), names.size());
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string ours = CommunityHome_Address(kCommHomeStandings, 0, names[i].c_str(), 0);
    EXPECT_EQ(ours, python[i]) << names[i];
    // The length is passed explicitly, and the returned string belongs to the caller, who must
    // release it with curl_free.
    char* escaped = curl_easy_escape(curl, names[i].data(), static_cast<int>(names[i].size()));
    ASSERT_NE(escaped, nullptr);
    EXPECT_EQ(ours, escaped) << names[i];
    curl_free(escaped);
  }
  curl_easy_cleanup(curl);
}

TEST_F(CommHome, TheFrameShowsTheSectionAndTheSameSectionIsNotLoadedTwice) {
  const std::string headlines = PageFile("headlines.html", "Headlines");
  const std::string commerce = PageFile("commerce.html", "Commerce");
  HoldUrls({{23, headlines}, {26, commerce}});
  OpenView();
  GHFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(CommunityHome_FrameId(), frame->mID);
  EXPECT_EQ(S(frame->mURL), headlines) << "the page opens on the headlines";
  ASSERT_TRUE(Settle(frame));
  // The page on show counts as a history entry, so the first load gives 1.
  EXPECT_EQ(frame->GetHistoryCount(), 1u);
  Idle();
  EXPECT_EQ(S(Part("PageTitle")->GetText()), "Headlines") << "the title follows the page's title element";

  Press("Headlines");
  EXPECT_EQ(frame->mRequest, 0) << "the page shown is not asked for again";
  EXPECT_EQ(frame->GetHistoryCount(), 1u);

  Press("Commerce");
  // Checked before Settle, which would also succeed if the press had started nothing.
  EXPECT_NE(frame->mRequest, 0);
  ASSERT_TRUE(Settle(frame));
  EXPECT_EQ(S(frame->mURL), commerce);
  EXPECT_EQ(frame->GetHistoryCount(), 2u);
  Idle();
  EXPECT_EQ(S(Part("PageTitle")->GetText()), "Commerce");
  EXPECT_EQ(CommunityHome_Section(), kCommHomeCommerce);
}

TEST_F(CommHome, TheHistoryButtonsStepThroughThePagesSeen) {
  HoldUrls({{23, PageFile("headlines.html", "Headlines")}, {26, PageFile("commerce.html", "Commerce")}});
  OpenView();
  GHFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(Settle(frame));
  GUI* prev = Part("Prev");
  GUI* next = Part("Next");
  ASSERT_TRUE(prev && next);
  Idle();
  EXPECT_FALSE(prev->IsEnabled()) << "no older page";
  EXPECT_FALSE(next->IsEnabled()) << "no newer page";
  EXPECT_EQ(prev->DispatchEvent(GEVENT_SETCURSOR, 0, 0), 0) << "a disabled button keeps the normal cursor";

  Press("Commerce");
  ASSERT_TRUE(Settle(frame));
  Idle();
  EXPECT_TRUE(prev->IsEnabled());
  EXPECT_FALSE(next->IsEnabled());
  EXPECT_EQ(prev->DispatchEvent(GEVENT_SETCURSOR, 0, 0), 1) << "the pointing cursor over an enabled button";

  // Goes back from the second entry to the first without dropping the second, which is why Next
  // becomes available afterwards.
  prev->DispatchEvent(BEVENT_PRESSED, 0, 0);
  ASSERT_TRUE(Settle(frame));
  Idle();
  EXPECT_EQ(S(Part("PageTitle")->GetText()), "Headlines");
  EXPECT_FALSE(prev->IsEnabled());
  EXPECT_TRUE(next->IsEnabled());

  next->DispatchEvent(BEVENT_PRESSED, 0, 0);
  ASSERT_TRUE(Settle(frame));
  Idle();
  EXPECT_EQ(S(Part("PageTitle")->GetText()), "Commerce");
  EXPECT_EQ(frame->GetHistoryCount(), 2u) << "stepping keeps the history";
}

TEST_F(CommHome, TheClubIndexTakesTheClubIdOnce) {
  // The query is added to the address only; the file on disk is plain clubindex.html. Since the
  // address already has a "?", the club id joins it with "&".
  const std::string index = PageFile("clubindex.html", "Club Index") + "?view=all";
  HoldUrls({{23, PageFile("headlines.html", "Headlines")}, {9, index}});
  OpenView();
  GHFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(Settle(frame));
  // On the page: shown at once, with the club id.
  EXPECT_EQ(CommunityHome_Open(kCommHomeClubIndex, 17), 0);
  // Read before Settle: the frame takes the new address during the call to CommunityHome_Open.
  EXPECT_EQ(S(frame->mURL), index + "&clubID=17");
  EXPECT_EQ(CommunityHome_PendingClubId(), 0) << "used once";
  EXPECT_EQ(page_->GetExitCode(), 0) << "no page change";
  ASSERT_TRUE(Settle(frame));
  // The button shows the index without it.
  Press("ClubIndex");
  EXPECT_EQ(S(frame->mURL), index);
  ASSERT_TRUE(Settle(frame));
  // Three entries: the headlines, the index with club 17 and the index without it. The last two
  // differ in address, so they count as separate pages.
  EXPECT_EQ(frame->GetHistoryCount(), 3u);
}

TEST_F(CommHome, ASectionWithoutAnAddressKeepsThePageShown) {
  const std::string headlines = PageFile("headlines.html", "Headlines");
  HoldUrls({{23, headlines}});
  OpenView();
  GHFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(Settle(frame));
  Press("TechNews");
  EXPECT_EQ(frame->mRequest, 0);
  EXPECT_EQ(S(frame->mURL), headlines);
  // The chosen section changes even though key 25 has no row and the frame keeps its page, so
  // section and page shown can differ.
  EXPECT_EQ(CommunityHome_Section(), kCommHomeTechNews);
  Idle();
  EXPECT_EQ(S(Part("PageTitle")->GetText()), "Headlines");
}

TEST_F(CommHome, FromAnotherPageTheSectionWaitsForThePage) {
  // With another page current and no view open, CommunityHome_Open can only record the section and
  // club and request the page change.
  page_->mName = GString("Home");
  EXPECT_EQ(CommunityHome_Open(kCommHomeClubIndex, 5), 0);
  EXPECT_EQ(S(page_->GetNextPage()), "CommHome");
  EXPECT_EQ(page_->GetExitCode(), kFeExitNext);
  EXPECT_EQ(CommunityHome_Section(), kCommHomeClubIndex);
  EXPECT_EQ(CommunityHome_PendingClubId(), 5) << "kept for the page's frame";
  // A section the page does not have changes nothing.
  EXPECT_EQ(CommunityHome_Open(8, 1), 0);
  EXPECT_EQ(CommunityHome_Section(), kCommHomeClubIndex);
  EXPECT_EQ(CommunityHome_PendingClubId(), 5);
}

TEST_F(CommHome, TheGazetteFrameLoadsKey11) {
  const std::string gazette = PageFile("gazette.html", "The Gazette");
  HoldUrls({{11, gazette}});
  // The same steps as OpenView, with the gazette's own description file in place of the sections.
  view_ = GClassInfo::Create("GWidget", page_);
  ASSERT_NE(view_, nullptr);
  view_->mName = GString("GazetteView");
  view_->mBounds = GRect(92, 0, 800, 408);
  view_->SetChildrenFile(GString("Screens\\CommHomeGazette.gui"));
  view_->CreateChildren(1);
  view_->BroadcastBegin();
  GUI* w = view_->FindChild("<GAZETTE>");
  ASSERT_TRUE(w && w->IsA("GHFrame"));
  auto* frame = static_cast<GHFrame*>(w);
  EXPECT_EQ(S(frame->mDefaultPage), gazette);
  ASSERT_TRUE(Settle(frame));
  // Read from the frame itself, so no idle broadcast is needed first.
  EXPECT_EQ(S(frame->mPageTitle), "The Gazette");
}

// The demo's generated community pages from the demo web server, through the real HTML view: each
// section's page arrives with its title.
TEST_F(CommHome, TheDemoCommunityPagesComeFromTheWebServer) {
  const std::string root = testsupport::BuildDir() + "/demo/Web";
  ASSERT_TRUE(std::filesystem::exists(root + "/community/headlines.html")) << "the build makes the community pages";
  // The server object lives until the test body ends, so each page has to be settled inside the
  // body, before TearDown.
  testsupport::WebStandIn web(root, testsupport::BuildDir() + "/demo/webserver.commhome.log");
  ASSERT_FALSE(web.Base().empty()) << "the demo web server did not start";
  const std::string base = web.Base() + "/community/";
  HoldUrls({{23, base + "headlines.html"}, {27, base + "clubnews.html"}, {20, base + "standings.html?name=%s&club=%d"},
            {9, base + "clubindex.html?view=all"}});
  OpenView();
  GHFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  // The first step has no button because the view opens on the headlines by itself.
  const struct {
    const char* button;
    const char* title;
  } steps[] = {{nullptr, "Headlines"}, {"ClubNews", "Club News"}, {"Standings", "Standings"}, {"ClubIndex", "Club Index"}};
  for (const auto& step : steps) {
    if (step.button) Press(step.button);
    ASSERT_TRUE(Settle(frame)) << step.title;
    Idle();
    EXPECT_EQ(S(Part("PageTitle")->GetText()), step.title);
    GUI* page = frame->GetPage();
    ASSERT_NE(page, nullptr);
    EXPECT_GT(page->GetChildCount(), 1u) << step.title << ": the page was laid out";
  }
  // The standings are not the last page visited, so the whole history is searched. The name comes
  // from the player slot filled in SetUp, and "Night Owl" must appear as "Night%20Owl".
  bool standings = false;
  for (uint32_t i = 0; i < frame->GetHistoryCount(); ++i)
    standings |= S(*frame->GetHistoryEntry(i)).find("standings.html?name=Night%20Owl&club=0") != std::string::npos;
  EXPECT_TRUE(standings) << "the persona's name went in encoded";
}

}  // namespace
