// The document and frame widgets over the fetcher: URL bases, the one awaited request, the page
// history with its limit, Back and Forward, view source, private navigations, the fetching cursor.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/gclass.h"
#include "gui/gproperty.h"
#include "gui/gstatictext.h"
#include "html_fixture.h"
#include "netplay/tqnlog.h"

namespace html {
namespace {

using Names = std::vector<std::string>;

// --- History ---

struct HistoryCase {
  // Becomes the last part of the test's name through the generator below, so each one has to be
  // unique and hold only letters, digits or underscores.
  const char* name;
  // Counts the older pages kept besides the one shown, so a limit of 2 gives at most three
  // entries; 0 records not even the page shown.
  uint32_t maxHistory;
  Names loads;       // each page loaded in turn; "<" is Back, ">" is Forward
  Names history;     // newest first
  // Counts from 0 for the newest entry; it is also 0 when the history is empty.
  int32_t position;  // the entry shown
};

class HistoryTest : public FetchTest, public ::testing::WithParamInterface<HistoryCase> {};

// Runs the steps of one case on a new frame. The results of Back and Forward are not checked, as a
// step past either end is allowed to do nothing, while each named page has to give a request
// handle other than 0.
TEST_P(HistoryTest, KeepsThePageShownAndTheLimitOfOlderOnes) {
  const HistoryCase& c = GetParam();
  NotingFrame* frame = NewFrame(root, "f", c.maxHistory);
  for (const std::string& step : c.loads) {
    if (step == "<")
      frame->Back();
    else if (step == ">")
      frame->Forward();
    else
      ASSERT_NE(frame->Navigate(GString(Page(step).c_str())), 0);
    // Each step is delivered before the next starts. Otherwise a second navigation would cancel
    // the one still awaited, and its page would never reach the history.
    Deliver();
  }
  EXPECT_EQ(History(frame), c.history);
  // The position is checked as well because Back and Forward leave the list as it is. In the case
  // A, B, C, "<", "<", ">" it goes 0, 1, 2, 1 while the list stays C, B, A.
  EXPECT_EQ(frame->mHistoryPos, c.position);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryTest,
    ::testing::Values(HistoryCase{"FourPagesKeepTwoOlder", 2, {"A", "B", "C", "D"}, {"D", "C", "B"}, 0},
                      // From C: B is the one too many, then D is newer than C.
                      HistoryCase{"NewPageFromPositionOne", 2, {"A", "B", "C", "D", "<", "E"}, {"E", "C"}, 0},
                      // From B: B goes as the oldest, and no entry stands at position 2 any more.
                      HistoryCase{"NewPageFromPositionTwo", 2, {"A", "B", "C", "D", "<", "<", "E"}, {"E", "D", "C"}, 0},
                      HistoryCase{"BackAndForwardLeaveTheHistory", 3, {"A", "B", "C", "<", "<", ">"}, {"C", "B", "A"}, 1},
                      HistoryCase{"BackPastTheOldestDoesNothing", 3, {"A", "B", "<", "<", "<"}, {"B", "A"}, 1},
                      HistoryCase{"NoHistoryRecordsNothing", 0, {"A", "B", "C"}, {}, 0}),
    [](const ::testing::TestParamInfo<HistoryCase>& info) { return std::string(info.param.name); });

TEST_F(FetchTest, BackAndForwardFetchTheEntriesAndSayWhenTheyCan) {
  NotingFrame* frame = NewFrame(root, "f", 5);
  EXPECT_FALSE(frame->CanGoBack());
  EXPECT_FALSE(frame->CanGoForward());
  for (const char* name : {"A", "B", "C"}) Load(frame, Page(name));
  EXPECT_TRUE(frame->CanGoBack());
  EXPECT_FALSE(frame->CanGoForward());
  // Drops the notes of the three loads, so that the next comparison sees what Back alone brought.
  frame->notes.clear();
  frame->Back();
  Deliver();
  EXPECT_EQ(frame->notes, Names{"loaded " + Url("B") + " 11"});
  EXPECT_EQ(frame->mURL.GetText(), Url("B"));
  EXPECT_TRUE(frame->CanGoForward());
  frame->Back();
  Deliver();
  EXPECT_FALSE(frame->CanGoBack());
  // Both steps run before anything is delivered. The second counts from where the first moved to,
  // not from the page last shown: position 2 (A) goes to 1 and then to 0, and only C has to
  // arrive.
  frame->Forward();
  frame->Forward();
  Deliver();
  EXPECT_EQ(frame->mURL.GetText(), Url("C"));
  EXPECT_EQ(History(frame), (Names{"C", "B", "A"}));

  frame->ClearHistory();
  EXPECT_EQ(frame->GetHistoryCount(), 0u);
  EXPECT_FALSE(frame->CanGoBack());
  // The limit can change on a living frame. The history is already empty here, and the load of D
  // must not add to it.
  frame->mMaxHistory = 0;
  Load(frame, Page("D"));
  EXPECT_FALSE(frame->CanGoBack()) << "a frame without a history never goes back";
}

// --- Navigation ---

TEST_F(FetchTest, RelativeURLsResolveAgainstTheDocumentOrTheNearestAncestorWithOne) {
  NotingFrame* outer = NewFrame(root, "outer");
  // Makes the page before it is asked for. The result is unused because the test asks by the
  // relative name.
  Page("sub/inner.htm");
  Load(outer, Page("sub/outer.htm"));
  // The inner frame has no URL yet, so the search for a base goes up to the outer frame:
  // "inner.htm" against sub/outer.htm gives sub/inner.htm.
  NotingFrame* inner = NewFrame(outer->GetPage(), "inner");
  EXPECT_NE(Load(inner, "inner.htm"), 0);
  EXPECT_EQ(inner->mURL.GetText(), Url("sub/inner.htm")) << "the outer frame's URL is the base";
  Page("sub/deeper/next.htm");
  Load(inner, "deeper/next.htm");
  EXPECT_EQ(inner->mURL.GetText(), Url("sub/deeper/next.htm"));
  // This step tells the two bases apart. From the frame's own sub/deeper/next.htm, ".." leads to
  // sub/inner.htm; from the outer frame's sub/outer.htm it would lead out of sub. The step before
  // gives the same URL with either base.
  Load(inner, "../inner.htm");
  EXPECT_EQ(inner->mURL.GetText(), Url("sub/inner.htm")) << "its own URL is the base once it has one";
}

TEST_F(FetchTest, ADriveLetterPathIsAskedForAsALocalFile) {
  NotingFrame* frame = NewFrame(root);
  EXPECT_NE(frame->Navigate(GString("C:/Caldrevo/page.htm")), 0);
  // Compares the start only. The URL is set as soon as the page is asked for, so nothing needs to
  // be delivered and the file need not exist.
  EXPECT_EQ(std::string(frame->mURL.GetText()).rfind("file://C:", 0), 0u) << frame->mURL.GetText();
}

TEST_F(FetchTest, NothingAskedLeavesTheURLAndTheHistory) {
  NotingFrame* frame = NewFrame(root, "f", 3);
  Load(frame, Page("A"));
  // A string without text and one with empty text both ask for nothing: the answer is 0 and the
  // frame's state stays.
  EXPECT_EQ(frame->Navigate(GString()), 0);
  EXPECT_EQ(frame->Navigate(GString("")), 0);
  EXPECT_EQ(frame->mURL.GetText(), Url("A"));
  EXPECT_EQ(History(frame), Names{"A"});
}

TEST_F(FetchTest, OnlyTheAwaitedResultReachesTheDocument) {
  NotingFrame* frame = NewFrame(root);
  const int32_t first = frame->Navigate(GString(Page("A").c_str()));
  // Asked while the first request is still waiting, so it takes its place. mRequest holds the one
  // handle the document waits for, and 0 when it waits for none.
  const int32_t second = frame->Navigate(GString(Page("B").c_str()));
  ASSERT_NE(first, 0);
  ASSERT_NE(second, first);
  EXPECT_EQ(frame->mRequest, second);
  Deliver();
  EXPECT_EQ(frame->notes, Names{"loaded " + Url("B") + " 11"}) << "the cancelled first request is dropped";
  EXPECT_EQ(frame->mRequest, 0);

  // A result for a handle it does not wait for, handed in by anyone, is taken and dropped.
  GInetResult late;
  late.mHandle = first;
  late.mURL = "file:///late";
  EXPECT_EQ(frame->DispatchEvent(IEVENT_DONE, reinterpret_cast<GEventParam>(&late), 0), 1);
  frame->mRequest = 0;
  EXPECT_EQ(frame->DispatchEvent(IEVENT_DONE, reinterpret_cast<GEventParam>(&late), 0), 1);
  // Both late results were answered with 1, yet the only note is still that of B: taking the event
  // does not mean showing its page.
  EXPECT_EQ(frame->notes.size(), 1u);
}

TEST_F(FetchTest, AFailedFetchKeepsThePageShownAndItsBaseForLinks) {
  NotingFrame* frame = NewFrame(root, "f", 3);
  Page("dir/next.htm");
  Load(frame, Page("dir/A.htm"));
  const std::string missing = Url("elsewhere/missing.htm");
  frame->Navigate(GString(missing.c_str()));
  ASSERT_TRUE(DeliverAll());
  // Only the start of the note is compared, as more text may follow the URL.
  ASSERT_EQ(frame->notes.back().rfind("failed " + missing, 0), 0u) << testing::PrintToString(frame->notes);
  EXPECT_EQ(frame->mURL.GetText(), missing) << "the URL asked for stays for Reload";
  auto* link = new GHRef(frame->GetPage());
  link->mHref = "next.htm";
  // mURL now names elsewhere/missing.htm, but the page shown came from dir/A.htm. The link
  // therefore has to give dir/next.htm; resolved against mURL it would ask for elsewhere/next.htm.
  frame->FollowLink(link);
  Deliver();
  EXPECT_EQ(frame->notes.back(), "loaded " + Url("dir/next.htm") + " 11") << "links follow the page shown";
}

TEST_F(FetchTest, AFollowLinkEventLoadsTheLinkIntoTheFrame) {
  NotingFrame* frame = NewFrame(root, "f", 3);
  Load(frame, Page("A"));
  auto* link = new GHRef(frame->GetPage());
  link->mHref = "B.htm";
  Page("B");
  // The event carries the link's widget id, not its address. It is only queued here:
  // GProcessEvents lets the frame start the request, and Deliver then brings the page.
  frame->PostEvent(HEVENT_FOLLOWLINK, link->mID, 0);
  GProcessEvents();
  Deliver();
  EXPECT_EQ(frame->notes.back(), "loaded " + Url("B") + " 11");
  EXPECT_EQ(History(frame), (Names{"B", "A"}));
  // Any other widget's id follows nothing.
  frame->PostEvent(HEVENT_FOLLOWLINK, root->mID, 0);
  GProcessEvents();
  EXPECT_EQ(frame->mRequest, 0);
}

TEST_F(FetchTest, ReloadAsksForTheLastURLAgainThroughTheHistorySteps) {
  NotingFrame* frame = NewFrame(root, "f", 3);
  EXPECT_EQ(frame->Reload(), 0) << "nothing asked yet";
  Load(frame, Page("A"));
  frame->PostReload();
  GProcessEvents();
  Deliver();
  EXPECT_EQ(frame->notes, (Names{"loaded " + Url("A") + " 11", "loaded " + Url("A") + " 11"}));
  // A reload is recorded like any other navigation, so the same page stands in the history twice.
  EXPECT_EQ(History(frame), (Names{"A", "A"}));
}

TEST_F(FetchTest, StoppingAFrameStopsTheDocumentsBelowIt) {
  NotingFrame* outer = NewFrame(root, "outer");
  NotingFrame* inner = NewFrame(outer->GetPage(), "inner");
  inner->Navigate(GString(Page("A").c_str()));
  // Shows that a request is really waiting under the inner frame's id, without which the checks
  // after StopAll would prove nothing.
  EXPECT_NE(GInetIO::FindRequest(inner->mID), 0);
  outer->StopAll();
  EXPECT_EQ(inner->mRequest, 0);
  Deliver();
  EXPECT_TRUE(inner->notes.empty()) << "a stopped document waits for nothing";
  EXPECT_FALSE(GInetIO::HasRequests());
}

TEST_F(FetchTest, ADestroyedFrameCancelsItsRequest) {
  NotingFrame* frame = NewFrame(root);
  frame->Navigate(GString(Page("A").c_str()));
  ASSERT_TRUE(GInetIO::HasRequests());
  // The request has to go with the widget, or the delivery below would have a result for a frame
  // that no longer exists.
  GDestroyWidget(frame);
  Deliver();
  EXPECT_FALSE(GInetIO::HasRequests());
}

TEST_F(FetchTest, TheFetchingCursorShowsWhileARequestIsQueued) {
  NotingFrame* frame = NewFrame(root);
  EXPECT_EQ(frame->OnSetCursor(system_), 0);
  frame->Navigate(GString(Page("A").c_str()));
  // An answer of 1 means the frame has set the cursor itself, 0 that it leaves the choice to
  // others. The request counts as soon as it is queued.
  EXPECT_EQ(frame->OnSetCursor(system_), 1);
  EXPECT_EQ(system_->GetCursor(), kGHCursorFetching);
  Deliver();
  EXPECT_EQ(frame->OnSetCursor(system_), 0);
  EXPECT_EQ(frame->GetPage()->OnSetCursor(system_), 0) << "the page never sets one";
}

// --- Pages ---

TEST_F(FetchTest, APageIsShownAtTheTopOfAnEmptiedPage) {
  NotingFrame* frame = NewFrame(root);
  GUI* page = frame->GetPage();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->IsA("GHPage") && page->IsA("GImageBox"));
  EXPECT_EQ(widgets::Rect(page->mBounds), "0,0 300x200");
  // A leftover child and a scrolled position give the load something to clear away.
  new TestWidget(page);
  frame->mScrollPos = GPoint(0, -40);
  Load(frame, Page("A"));
  ASSERT_EQ(page->GetChildCount(), 1u) << "the old children go, the page's one text comes";
  EXPECT_STREQ(page->GetChild(0, GORDER_ID)->mText.GetText(), "page");
  EXPECT_EQ(widgets::Rect(page->mBounds), "0,0 300x200");
  EXPECT_EQ(frame->mScrollPos, GPoint(0, 0));
  EXPECT_EQ(frame->GetChild(0, GORDER_Z), page) << "the page lies below everything of the frame";
  EXPECT_EQ(frame->mPageId, page->mID);

  new TestWidget(page);
  Load(frame, Page("empty", ""));
  // The two are the text of page A and the widget just added.
  EXPECT_EQ(page->GetChildCount(), 2u) << "an empty document changes nothing";
  frame->ClearPage();
  EXPECT_EQ(page->GetChildCount(), 0u);
}

TEST_F(FetchTest, ViewSourceShowsTheBytesAsTextUnderThePage) {
  NotingFrame* frame = NewFrame(root);
  // Set before the load, since the style decides how the arriving bytes are turned into widgets.
  frame->mPageStyle = GHP_VIEWSOURCE;
  const std::string source = "<html>\n<body>Hello</body>\n</html>\n";
  Load(frame, Page("A.htm", source));
  GUI* page = frame->GetPage();
  ASSERT_NE(page, nullptr) << "the page stays the frame's page";
  ASSERT_EQ(page->GetChildCount(), 1u);
  auto* text = static_cast<GText*>(page->GetChild(0, GORDER_ID));
  ASSERT_TRUE(text->IsA("GText"));
  EXPECT_EQ(std::string(text->GetText().GetText()), source);
  EXPECT_EQ(text->mTextStyle, TS_MULTILINE);
  EXPECT_TRUE(text->mLayout & LAYOUT_SHRINKTOFIT);

  Load(frame, Page("B.htm", "second"));
  ASSERT_EQ(page->GetChildCount(), 1u) << "a second page replaces the first";
  EXPECT_STREQ(page->GetChild(0, GORDER_ID)->GetText().GetText(), "second");
}

// --- Private navigations ---

std::vector<std::string> gFetcherLog;
// Copies the line, so the text need not outlive the call. The lines gather in a global list, which
// the test empties before it starts.
void NoteFetcherLine(const char* line) { gFetcherLog.emplace_back(line); }

TEST_F(FetchTest, APrivatePageStaysOutOfTheHistoryAndTheLogs) {
  const std::string logPath = Path("Quelm_Log.txt");
  gNetLog = new cLogStream(logPath.c_str(), 1);
  gFetcherLog.clear();
  GInetIO::SetLog(NoteFetcherLine);
  NotingFrame* frame = NewFrame(root, "f", 5);
  Load(frame, Page("A"));
  const std::string secret = Page("login") + "?user=demo&password=swordfish";
  EXPECT_NE(frame->NavigatePrivate(GString(secret.c_str())), 0);
  Deliver();
  // The private page is shown but has no entry, so Back has somewhere to go even with a single
  // entry in the list: it leads to A itself, not to a page older than A.
  EXPECT_EQ(History(frame), Names{"A"});
  EXPECT_TRUE(frame->CanGoBack()) << "Back leads to the page before the private one";
  EXPECT_FALSE(frame->CanGoForward());
  frame->Reload();
  Deliver();
  EXPECT_EQ(History(frame), Names{"A"}) << "its reload is private too";
  frame->Back();
  Deliver();
  EXPECT_EQ(frame->mURL.GetText(), Url("A"));
  Load(frame, Page("B"));
  EXPECT_EQ(History(frame), (Names{"B", "A"}));
  GInetIO::SetLog(nullptr);

  // The stream goes before its file is read, so that no line it still holds is missed by the
  // search, and the global is cleared so that nothing uses the deleted object.
  delete gNetLog;
  gNetLog = nullptr;
  std::ifstream in(logPath);
  std::stringstream text;
  text << in.rdbuf();
  for (const std::string& line : gFetcherLog) text << line << "\n";
  EXPECT_EQ(text.str().find("swordfish"), std::string::npos) << text.str();
  // Guards the check above, which would also pass if nothing had been logged at all.
  EXPECT_NE(text.str().find(Url("B")), std::string::npos) << "other URLs are logged\n" << text.str();
}

// --- Description files ---

TEST_F(FetchTest, AFrameFromADescriptionFileLoadsItsDefaultPage) {
  const std::string start = Page("start.htm");
  WriteFile("frame.gui", "[Pane.GHFrame]\nGUI.mBounds=[0, 0] 300, 200\nGHFrame.mDefaultPage=" + start +
                             "\nGHFrame.mMaxHistory=4\nGHFrame.mMarginL=7\nGHFrame.mPageStyle=GHP_VIEWSOURCE\n"
                             "GHDefinition.mExtraB=2\nGHDocument.mSchema=PRF_RELOAD|PRF_PRAGMA_NOCACHE\n");
  GUI* made = GCreateWidgetFromSection("frame.gui", "Pane.GHFrame", root);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->IsA("GHFrame") && made->IsA("GHDocument") && made->IsA("GScrollView"));
  auto* frame = static_cast<GHFrame*>(made);
  root->BroadcastBegin();
  EXPECT_EQ(frame->mMaxHistory, 4u);
  EXPECT_EQ(frame->mMarginL, 7);
  // The right and top margins are not in the section, so these are the defaults.
  EXPECT_EQ(frame->mMarginR, 12);
  EXPECT_EQ(frame->mMarginT, 5);
  EXPECT_EQ(frame->mExtraB, 2);
  // Names joined by "|" in the file are read as the bits of one value.
  EXPECT_EQ(frame->mSchema, static_cast<uint32_t>(PRF_RELOAD | PRF_PRAGMA_NOCACHE));
  EXPECT_EQ(Text(frame->mDefaultPage), start);
  // Checked before the delivery: the default page has been asked for but has not arrived.
  EXPECT_EQ(Text(frame->mURL), start);
  Deliver();
  ASSERT_NE(frame->GetPage(), nullptr);
  EXPECT_EQ(frame->GetPage()->GetChildCount(), 1u) << "the default page, shown as source";
  EXPECT_EQ(History(frame), Names{"start"});

  GPropertyFile out(WriteFile("saved.gui", "").c_str());
  out.SelectSection("Pane.GHFrame");
  // 5 is the default of this margin, so the 7 read from the file must leave no key behind when the
  // frame is saved.
  frame->mMarginL = 5;
  frame->Save(out);
  EXPECT_EQ(out.GetValue("GHFrame.mMarginL").GetText(), nullptr) << "defaults are not written";
  EXPECT_STREQ(out.GetValue("GHFrame.mMaxHistory").GetText(), "4");
  EXPECT_STREQ(out.GetValue("GHFrame.mPageStyle").GetText(), "GHP_VIEWSOURCE");
  EXPECT_STREQ(out.GetValue("GHDefinition.mExtraB").GetText(), "2");
}

// The title element is not drawn: its text, blanks run together, is the title of the frame the
// page was built in; a page without one leaves none, and a frame inside the page keeps its own.
TEST_F(FetchTest, ThePagesTitleBecomesItsFramesTitle) {
  NotingFrame* frame = NewFrame(root);
  Load(frame, Page("T", "<html><head><title>  Night\n  Owls  </title></head><body><p>x</p></body></html>"));
  // The text may be null when there is no title, and a std::string must not be built from null.
  // The line feed and the blanks around it become one space, and those at both ends go.
  EXPECT_EQ(std::string(frame->mPageTitle.GetText() ? frame->mPageTitle.GetText() : ""), "Night Owls");
  EXPECT_STREQ(frame->GetPage()->GetChild(0, GORDER_ID)->mText.GetText(), "x") << "the title is not on the page";
  Load(frame, Page("U", "<p>untitled</p>"));
  EXPECT_EQ(frame->mPageTitle.GetLength(), 0);

  // The inner page has to exist before the outer one is loaded, because building the frameset
  // makes a frame that asks for it.
  Page("inner.htm", "<html><head><title>Inner</title></head><body><p>in</p></body></html>");
  Load(frame, Page("outer.htm", "<html><head><title>Outer</title></head><frameset cols=\"50%,50%\"><frame name=in src=inner.htm>"
                                "<frame name=other></frameset></html>"));
  // The inner frame's request only starts once the outer page has been built, so it needs a
  // delivery of its own.
  ASSERT_TRUE(DeliverAll());
  EXPECT_STREQ(frame->mPageTitle.GetText(), "Outer");
  GUI* inner = frame->GetPage()->FindChild("in");
  ASSERT_TRUE(inner && inner->IsA("GHFrame"));
  EXPECT_STREQ(static_cast<GHFrame*>(inner)->mPageTitle.GetText(), "Inner");
}

}  // namespace
}  // namespace html
