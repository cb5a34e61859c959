// The frame that a link's target names, the anchors a page scrolls to, and the log line of the
// page building this client does not do yet.
#include <fstream>
#include <sstream>
#include <string>

#include "html_fixture.h"
#include "netplay/tqnlog.h"

namespace html {
namespace {

// root
//   top "top"
//     page: topLink, side "side" (page: sideLink), main "main" (page: nested "side" (page: deepLink))
class TargetTest : public FetchTest {
 protected:
  // Frames and links go under a frame's page, not under the frame itself. The order of creation
  // matters: side comes before main, so nested, inside main, is the last "side" in depth-first
  // order, as the cases for that name expect.
  void SetUp() override {
    FetchTest::SetUp();
    top = NewFrame(root, "top");
    topLink = new GHRef(top->GetPage());
    side = NewFrame(top->GetPage(), "side");
    sideLink = new GHRef(side->GetPage());
    main = NewFrame(top->GetPage(), "main");
    nested = NewFrame(main->GetPage(), "side");
    deepLink = new GHRef(nested->GetPage());
  }
  NotingFrame *top = nullptr, *side = nullptr, *main = nullptr, *nested = nullptr;
  GHRef *topLink = nullptr, *sideLink = nullptr, *deepLink = nullptr;
};

TEST_F(TargetTest, TargetsNameTheFrameAroundTheOuterOrANamedOne) {
  struct Case {
    const char* target;
    GUI* from;
    GHFrame* expected;
  };
  // Read each case from the link outwards: around deepLink lie nested, main and top, so "" gives
  // nested, "_parent" main and "_top" top. The reserved words ignore case ("_PARENT", "_Top"), but
  // a frame's name does not, so "Main" finds nothing.
  const Case cases[] = {
      {"", deepLink, nested},
      {"", sideLink, side},
      {"_parent", deepLink, main},
      {"_PARENT", sideLink, top},
      {"_top", deepLink, top},
      {"_Top", topLink, top},
      // The last frame of the name in depth-first order wins.
      {"side", topLink, nested},
      {"side", deepLink, nested},
      {"main", sideLink, main},
      {"Main", sideLink, nullptr},
      {"nowhere", deepLink, nullptr},
      // No frame around the frame of the link: the name search, which finds no "_parent".
      {"_parent", topLink, nullptr},
      {"top", deepLink, nullptr},  // the outermost frame itself is not searched
  };
  for (const Case& c : cases)
    EXPECT_EQ(GHFindTargetFrame(GString(c.target), c.from), c.expected) << "'" << c.target << "' from " << c.from->mID;
}

TEST_F(TargetTest, AMatchingFramesOwnFramesAreNotSearched) {
  // Now main and the frame inside it share a name. Since a later match otherwise wins, nested
  // would be the answer if the search went on into main.
  nested->SetName("main");
  EXPECT_EQ(GHFindTargetFrame(GString("main"), topLink), main) << "the nested one lies inside the first match";
}

TEST_F(TargetTest, WithoutFramesNothingIsFoundUnlessTheRootIsAFrame) {
  auto* plain = new TestWidget(root);
  for (const char* target : {"", "_parent", "_top", "x"})
    EXPECT_EQ(GHFindTargetFrame(GString(target), plain), nullptr) << target;
  EXPECT_EQ(GHFindTargetFrame(GString("x"), nullptr), nullptr);

  // A tree of its own, which TearDown does not delete with root, so the test does. With a frame as
  // the tree's root, an unknown name yields that frame; under the fixture's plain root it gave
  // null.
  auto* frameRoot = new NotingFrame(nullptr);
  frameRoot->BroadcastBegin();
  auto* link = new GHRef(frameRoot->GetPage());
  EXPECT_EQ(GHFindTargetFrame(GString("unknown"), link), frameRoot);
  delete frameRoot;
}

TEST_F(TargetTest, ALinkInTheLinkedFrameArrivesThroughTheTopFrame) {
  Page("a.htm");
  deepLink->mHref = Url("a.htm").c_str();
  deepLink->mTarget = "_top";
  GHFrame* target = GHFindTargetFrame(deepLink->mTarget, deepLink);
  ASSERT_EQ(target, top);
  // top is handed only the link's ID and must find the link, which lies inside main and nested, to
  // learn its mHref.
  target->PostEvent(HEVENT_FOLLOWLINK, deepLink->mID, 0);
  GProcessEvents();
  Deliver();
  EXPECT_EQ(top->notes, std::vector<std::string>{"loaded " + Url("a.htm") + " 11"});
  EXPECT_TRUE(nested->notes.empty());
}

// --- Anchors ---

class AnchorTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    frame = NewFrame(root);
    page = frame->GetPage();
    // The page is 800 high and the frame 200, so scrolling ends at 800 - 200 = 600.
    page->mBounds = GRect(0, 0, 300, 800);
    Child(page, "#intro", 150);
    GUI* box = Child(page, "box", 300);
    Child(box, "inner", 20);  // 320 on the page
    Child(page, "end", 700);
  }
  GUI* Child(GUI* parent, const char* name, int32_t top) {
    auto* w = new TestWidget(parent);
    w->SetName(name);
    w->mBounds = GRect(top, 10, 50, 20);
    return w;
  }
  // The result is 0 or negative, as the page moves up. An anchor that is not found leaves the
  // position of the previous call, so the order of the expectations matters: "Intro" and "missing"
  // read -600 because "end" came before them.
  int32_t ScrolledTo(const char* fragment) {
    frame->ScrollToAnchor(fragment);
    return frame->mScrollPos.y;
  }
  NotingFrame* frame = nullptr;
  GUI* page = nullptr;
};

TEST_F(AnchorTest, TheFrameScrollsTheAnchorToItsTopAsFarAsThePageGoes) {
  EXPECT_EQ(ScrolledTo("intro"), -150) << "the name's leading '#' is not part of it";
  EXPECT_EQ(ScrolledTo("inner"), -320) << "found below another widget, from a scrolled frame";
  EXPECT_EQ(ScrolledTo("end"), -600) << "no further than the page's end";
  EXPECT_EQ(ScrolledTo("Intro"), -600) << "names are compared with their case";
  EXPECT_EQ(ScrolledTo("missing"), -600);
  // No widget on this page is called "top"; the word itself stands for the start of the page.
  EXPECT_EQ(ScrolledTo("top"), 0);
  page->mBounds.height = 100;
  EXPECT_EQ(ScrolledTo("end"), 0) << "a page shorter than the frame does not scroll";
}

TEST_F(AnchorTest, AFrameInsideThePageEndsTheSearchOfItsLevel) {
  NotingFrame* inner = NewFrame(page, "inner frame");
  Child(inner->GetPage(), "deep", 40);
  Child(page, "after", 400);
  // Both misses leave the starting 0, so they must come before "end"; after it they would read
  // -600. "after" was made later than the frame, and "deep" lies inside it.
  EXPECT_EQ(ScrolledTo("after"), 0);
  EXPECT_EQ(ScrolledTo("deep"), 0);
  EXPECT_EQ(ScrolledTo("end"), -600) << "the widgets made before the frame are still found";
}

TEST_F(FetchTest, APageWithAFragmentScrollsAndOneWithoutStaysAtTheTop) {
  NotingFrame* frame = NewFrame(root);
  frame->mScrollPos = GPoint(0, -50);
  Load(frame, Page("a.htm") + "#top");
  EXPECT_EQ(frame->mScrollPos, GPoint(0, 0));
  frame->mScrollPos = GPoint(0, -50);
  Load(frame, Page("a.htm") + "#");
  EXPECT_EQ(frame->mScrollPos, GPoint(0, 0));
  EXPECT_EQ(frame->notes.back(), "loaded " + Url("a.htm") + "# 11") << "the fragment stays in the result's URL";
}

TEST_F(FetchTest, ABuiltPageLeavesNoLogLine) {
  const std::string logPath = Path("Quelm_Log.txt");
  gNetLog = new cLogStream(logPath.c_str(), 1);
  NotingFrame* frame = NewFrame(root);
  Load(frame, Page("a.htm"));
  // Deleted before the file is read, so that its lines are written out; the pointer is global and
  // would otherwise outlive the stream.
  delete gNetLog;
  gNetLog = nullptr;
  std::ifstream in(logPath);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("not built"), std::string::npos) << text.str();
  ASSERT_EQ(frame->GetPage()->GetChildCount(), 1u);
}

}  // namespace
}  // namespace html
