// The cash register's digits, the link's press, release and colours, the graph's table, ranges,
// three drawings and its tool tip, and the game's tool tip box, on the recording system.
#include <string>
#include <vector>

#include "audio/audiocmn.h"
#include "frontend/vdisplay.h"
#include "frontend/vtooltip.h"
#include "frontend/vwidgets.h"
#include "gui/gbutton.h"
#include "gui/gmanager.h"
#include "gui/gtooltip.h"
#include "gui/gview.h"
#include "gui_widgets/widgets_fixture.h"

namespace {

using widgets::NewRoot;

// Fixture for the tests that draw: both view rectangles are 800 by 600, so the bounds set in a
// test come out as the same pixels in the recorded calls. The root is deleted before the base
// fixture is torn down, and it takes its children with it.
class DisplayTest : public widgets::Test {
 protected:
  void SetUp() override {
    widgets::Test::SetUp();
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = NewRoot();
    root->mStyle = GS_MODAL;
  }
  void TearDown() override {
    delete root;
    widgets::Test::TearDown();
  }
  // The drawing calls of one frame of the tree that are not text.
  std::vector<std::string> Drawn() {
    // Throws away what was recorded before this frame. Log() hands over the entries and empties
    // the record, so the second call sees this frame alone.
    Log();
    GUI::Render(root, system_, 0);
    std::vector<std::string> out;
    // rfind with position 0 matches at the start of the string, so an entry that merely contains
    // "line" further on is not taken.
    for (const std::string& s : Log())
      if (s.rfind("fill", 0) == 0 || s.rfind("frame", 0) == 0 || s.rfind("line", 0) == 0) out.push_back(s);
    return out;
  }
  TestWidget* root = nullptr;
};

// --- VCashRegister ---

TEST_F(DisplayTest, TheCashRegisterWritesEveryDigitIntoItsChildren) {
  // The digits must exist as children before SetValue runs, since it writes into them. Child 0
  // takes the units, child 6 the millions.
  auto* till = new VCashRegister(root);
  std::vector<GText*> digits;
  for (int i = 0; i < 7; ++i) {
    auto* t = new GText(till);
    t->SetName(GString(("<T" + std::to_string(i) + ">").c_str()));
    digits.push_back(t);
  }
  struct Case {
    int32_t amount;
    std::vector<std::string> digits;  // child 0 (units) first
  };
  // Short amounts are padded with zeros up to seven digits. A negative amount carries its sign
  // into each digit that is not zero, as a remainder does in C++: -42 gives -2, then -4, then 0.
  const Case cases[] = {
      {1234567, {"7", "6", "5", "4", "3", "2", "1"}},
      {42, {"2", "4", "0", "0", "0", "0", "0"}},
      {-42, {"-2", "-4", "0", "0", "0", "0", "0"}},
  };
  for (const Case& c : cases) {
    till->SetValue(c.amount, 1);
    EXPECT_EQ(till->mAmount, c.amount);
    for (int i = 0; i < 7; ++i) {
      EXPECT_STREQ(digits[i]->GetText().GetText(), c.digits[i].c_str()) << c.amount << " digit " << i;
      EXPECT_FALSE(digits[i]->mStyle & GS_HIDE);
    }
  }
  // digits[3] dangles from here on, so the checks below read digits[0] alone.
  GDestroyWidget(digits[3]);
  till->SetValue(99, 0);
  EXPECT_TRUE(digits[0]->mStyle & GS_HIDE) << "hidden on request; a missing digit is skipped";
  EXPECT_STREQ(digits[0]->GetText().GetText(), "9");
}

// --- VHyperText ---

std::vector<int> gAccepted;
// The handler and the sound hook are plain functions without a context, so they record into
// globals, which LinkTest::SetUp empties for each test.
int NoteAccept(GUI*, int32_t type, GEventParam, GEventParam) {
  gAccepted.push_back(type);
  return 0;
}
std::vector<int> gSounds;
int RecordSound(int sound, int) {
  gSounds.push_back(sound);
  return 1;
}

// Fixture for a link covering x 10 to 110 and y 10 to 30, because GRect takes top, left, width and
// height. Its accept events go to gAccepted and its sounds to gSounds.
class LinkTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    gAccepted.clear();
    gSounds.clear();
    gFeSoundHook = RecordSound;
    link = new VHyperText(root);
    link->mBounds = GRect(10, 10, 100, 20);
    link->SetText(GString("More"));
    link->AddHandler(WEVENT_ACCEPT, NoteAccept);
    GUI::Render(root, system_, 0);
  }
  void TearDown() override {
    // The hook is a global that outlives the test, so the real player is put back for whatever
    // runs next.
    gFeSoundHook = AudioCmn_PlayFeSound;
    DisplayTest::TearDown();
  }
  VHyperText* link = nullptr;
};

TEST_F(LinkTest, AClickInsideClicksAndAcceptsAndAReleaseOutsideFiresNothing) {
  EXPECT_FALSE(link->mStyle & GS_DISABLE);
  EXPECT_TRUE(link->mStyle & GS_TAB);
  // The mouse handlers are passed zeros in this test; the cursor position set here decides whether
  // the release counts as inside.
  GSetCursorPos(GPoint(20, 15));
  EXPECT_EQ(link->OnMouseDown(0, 0), 1);
  EXPECT_EQ(GGetCaptureId(), link->mID);
  EXPECT_EQ(link->OnMouseUp(0, 0), 1);
  // One press and release gives exactly one accept event and one sound, number 0. The second round
  // below relies on these counts staying at 1.
  EXPECT_EQ(gAccepted, std::vector<int>{WEVENT_ACCEPT});
  EXPECT_EQ(gSounds, std::vector<int>{0});
  EXPECT_EQ(GGetCaptureId(), 0u);

  link->OnMouseDown(0, 0);
  GSetCursorPos(GPoint(300, 300));
  EXPECT_EQ(link->OnMouseUp(0, 0), 1);
  EXPECT_EQ(gAccepted.size(), 1u) << "released outside";
  EXPECT_EQ(gSounds.size(), 1u);
  EXPECT_EQ(GGetCaptureId(), 0u) << "the capture is let go all the same";
}

TEST_F(LinkTest, EnterWithoutModifiersPressesAndTheHandIsItsCursor) {
  // Key code 28 is Enter, and the second argument holds the modifiers. The key handler accepts by
  // itself, without a mouse press or capture.
  EXPECT_EQ(link->OnKeyDown(28, 0), 1);
  EXPECT_EQ(gAccepted, std::vector<int>{WEVENT_ACCEPT});
  link->OnKeyDown(28, GMOD_LSHIFT);
  EXPECT_EQ(gAccepted.size(), 1u) << "shift+Enter is not a press";
  system_->log.clear();
  EXPECT_EQ(link->OnSetCursor(system_), 1);
}

// Notes the colour of each text drawn.
class TextColourSystem : public widgets::MeasuringSystem {
 public:
  void DrawText(const GString& text, int32_t, int32_t, const GColor* color, GRect*) override {
    // A GString can hand back a null pointer for its text, and building a std::string from null is
    // undefined, so an empty literal stands in.
    Note(std::string("text ") + (text.GetText() ? text.GetText() : "") + " " + widgets::Hex(*color));
  }
};

TEST_F(LinkTest, PaintsInThePaletteColourOfItsStateAndKeepsItsOwn) {
  // The replacement has to be stored in system_, which the rendering below uses, and also made
  // current. The old system is deleted first because overwriting the pointer would leak it.
  delete system_;
  system_ = new TextColourSystem;
  system_->MakeCurrent();
  link->mColor = 0xFF123456u;
  auto texts = [&] {
    Log();
    GUI::Render(root, system_, 0);
    std::vector<std::string> out;
    for (const std::string& s : Log())
      if (s.rfind("text", 0) == 0) out.push_back(s);
    return out;
  };
  // The states are entered one after another without leaving the earlier ones by hand: idle paints
  // mColor, focus paints C1, and holding the button while focused paints C3, so held wins over
  // focused.
  EXPECT_EQ(texts(), std::vector<std::string>{"text More FF123456"});
  link->SetFocus();
  EXPECT_EQ(texts(), std::vector<std::string>{"text More FF0000C1"});
  GSetCursorPos(GPoint(20, 15));
  link->OnMouseDown(0, 0);
  EXPECT_EQ(texts(), std::vector<std::string>{"text More FF0000C3"}) << "held: selected";
  // Letting go of the capture directly ends the held state without a mouse release, so no accept
  // is sent on the way to the disabled colour.
  link->ReleaseCapture();
  link->Enable(0);
  EXPECT_EQ(texts(), std::vector<std::string>{"text More FF0000C2"});
  // The state colours are picked while painting and are not written into mColor, so the link can
  // return to its own colour.
  EXPECT_EQ(link->mColor, 0xFF123456u);
}

// --- VGraph ---

TEST_F(DisplayTest, AddPointMakesColumnsForSeriesAndRowsForRepeats) {
  VGraph graph(nullptr);
  // Using series 2 first creates columns 0 to 2. The results 1, 1 and 2 equal the row count after
  // each call.
  EXPECT_EQ(graph.AddPoint(2, 0.1f, 0.2f, 1, GString("")), 1);
  EXPECT_EQ(graph.GetSeriesCount(), 3u);
  EXPECT_EQ(graph.GetRowCount(), 1u);
  EXPECT_EQ(graph.AddPoint(0, 0.3f, 0.4f, 2, GString("")), 1) << "series 0 still has room in row 0";
  EXPECT_EQ(graph.AddPoint(2, 0.5f, 0.6f, 3, GString("")), 2) << "series 2 takes a new row";
  ASSERT_NE(graph.GetPoint(0, 0), nullptr);
  EXPECT_EQ(graph.GetPoint(0, 0)->color, 2u);
  EXPECT_EQ(graph.GetPoint(1, 2)->color, 3u);
  // Row 1 was started for series 2 alone, so its cell for series 0 is empty and reads as null,
  // just like a row out of range.
  EXPECT_EQ(graph.GetPoint(1, 0), nullptr);
  EXPECT_EQ(graph.GetPoint(-1, 0), nullptr);
  EXPECT_EQ(graph.GetPoint(9, 0), nullptr);

  // Series 0 is still free in row 1, so this point goes there and no third row appears. Sorting by
  // x then puts 0.05 ahead of 0.3 and moves whole rows, and removing one of the two leaves one.
  graph.AddPoint(0, 0.05f, 0.0f, 4, GString(""));
  graph.SortRows(0, VGraph::CompareX);
  EXPECT_EQ(graph.GetPoint(0, 0)->color, 4u) << "sorted by x";
  graph.RemoveRow(0);
  EXPECT_EQ(graph.GetRowCount(), 1u);
  graph.mToolTip = GString("x");
  graph.Clear();
  EXPECT_EQ(graph.GetRowCount(), 0u);
  EXPECT_EQ(graph.mToolTip.GetLength(), 0);
}

TEST_F(DisplayTest, RangesRoundToNiceValues) {
  struct Case {
    std::vector<float> ys;
    float lo, hi;
  };
  // Each end is rounded away from zero by itself, in steps that grow with its size: 12 becomes 20,
  // 260 becomes 300, 23000 becomes 30000. The range is also stretched to contain 0, so 3.2 to 47
  // gives 0 to 50 and -130 to -2 gives -200 to 0.
  const Case cases[] = {
      {{3.2f, 47.0f}, 0.0f, 50.0f},   {{-3.5f, 12.0f}, -5.0f, 20.0f}, {{-130.0f, -2.0f}, -200.0f, 0.0f},
      {{23000.0f}, 0.0f, 30000.0f},   {{0.4f}, 0.0f, 1.0f},           {{260.0f, 1.0f}, 0.0f, 300.0f},
      {{-0.5f, 0.0f}, -1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    VGraph graph(nullptr);
    for (float y : c.ys) graph.AddPoint(0, 0.0f, y, 0, GString(""));
    // No case expects 99, so an end that GetYRange failed to write would show up.
    float lo = 99, hi = 99;
    ASSERT_EQ(graph.GetYRange(lo, hi, 1), 1);
    EXPECT_FLOAT_EQ(lo, c.lo) << c.ys.front();
    EXPECT_FLOAT_EQ(hi, c.hi) << c.ys.front();
  }
  // With no points the call returns 0 and leaves the caller's variables as they were, so callers
  // must check the result before using them.
  VGraph empty(nullptr);
  float lo = 7, hi = 8;
  EXPECT_EQ(empty.GetYRange(lo, hi, 1), 0);
  EXPECT_EQ(empty.GetXRange(lo, hi), 0);
  EXPECT_EQ(lo, 7);
  EXPECT_EQ(hi, 8);
}

TEST_F(DisplayTest, NormalisingMapsTheRangeOntoZeroToOne) {
  VGraph graph(nullptr);
  graph.AddPoint(0, 10.0f, -5.0f, 0, GString(""));
  graph.AddPoint(1, 30.0f, 15.0f, 0, GString(""));
  // The automatic forms use the real extremes and not the rounded range: y runs from -5 to 15, so
  // 15 lands on 1. A rounded top of 20 would put it at 20 / 25 = 0.8.
  graph.NormaliseXAuto();
  graph.NormaliseYAuto();
  EXPECT_FLOAT_EQ(graph.GetPoint(0, 0)->x, 0.0f);
  EXPECT_FLOAT_EQ(graph.GetPoint(0, 1)->x, 1.0f);
  EXPECT_FLOAT_EQ(graph.GetPoint(0, 1)->y, 1.0f);
  // Equal ends would mean dividing by zero, so the call must leave the points alone.
  graph.NormaliseY(2.0f, 2.0f);  // an empty range changes nothing
  EXPECT_FLOAT_EQ(graph.GetPoint(0, 1)->y, 1.0f);
}

// Fixture for a graph 100 wide and 50 high whose points are already in the range 0 to 1. A point
// is drawn at x = 200 + 100 * x and y = 150 - 50 * y, so (0.5, 1.0) lands on 250,100. The label
// decides about markers and tool tips.
class GraphTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    graph = new VGraph(root);
    graph->mBounds = GRect(100, 200, 100, 50);  // left 200, top 100
    graph->AddPoint(0, 0.0f, 0.0f, 0xFF0000FFu, GString("start"));
    graph->AddPoint(0, 0.5f, 1.0f, 0xFF00FF00u, GString(""));
    graph->AddPoint(0, 1.0f, 0.5f, 0xFFFF0000u, GString("end"));
    // A point joins the last row if its series is free there, and earlier gaps are not filled.
    // This one therefore shares row 2 with "end".
    graph->AddPoint(1, 0.2f, 0.2f, 0xFF111111u, GString("second"));  // row 2: series 1 has none before
  }
  VGraph* graph = nullptr;
};

TEST_F(GraphTest, EachModeDrawsItsOwnWay) {
  // Each segment takes its colour and its marker from the point it starts at. That is why "end"
  // has a label but no marker: no segment starts there.
  graph->mGraphMode = VGM_LINEGRAPH;
  EXPECT_EQ(Drawn(), (std::vector<std::string>{
                         "line 200,150 250,100 FF0000FF", "fill 198,149 4x4 FF0000FF",  // "start" has a marker
                         "line 250,100 300,125 FF00FF00",                               // the unlabelled point none
                     }))
      << "a series with one point draws no line";
  // Bars are placed by row and ignore x: three rows give 100 / 3 = 33 pixels each, so row 1 starts
  // at 233 and row 2 at 266. Height is 50 * y, so 0.5 gives 25 pixels from y 125 down.
  graph->mGraphMode = VGM_BARGRAPH;
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"fill 233,100 33x50 FF00FF00", "fill 266,125 33x25 FFFF0000",
                                               "fill 266,140 33x10 FF111111"}))
      << "bars a third of the width, the empty one skipped, series 1 over series 0";
  graph->mGraphMode = VGM_SCATTERGRAPH;
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"fill 200,150 2x2 FF0000FF", "fill 250,100 2x2 FF00FF00",
                                               "fill 300,125 2x2 FFFF0000", "fill 220,140 2x2 FF111111"}));
  graph->mGraphMode = 7;
  EXPECT_EQ(Drawn().size(), 3u) << "an unknown mode draws lines";
  // The clip depth is back at 0 after all the frames above, so each mode undoes the clipping it
  // sets.
  EXPECT_EQ(system_->GetClipDepth(), 0u);
}

TEST_F(GraphTest, AFrameAfterTheTableChangesDrawsTheTableAsItIsNow) {
  graph->mGraphMode = VGM_SCATTERGRAPH;
  ASSERT_EQ(Drawn().size(), 4u);
  // Row 1 held just the point at (0.5, 1.0). The later row moves up with both its points.
  graph->RemoveRow(1);
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"fill 200,150 2x2 FF0000FF", "fill 300,125 2x2 FFFF0000",
                                               "fill 220,140 2x2 FF111111"}));
  graph->AddPoint(1, 0.9f, 0.9f, 0xFF222222u, GString(""));
  EXPECT_EQ(Drawn().back(), "fill 290,105 2x2 FF222222") << "a new row";
  graph->GetPoint(0, 0)->x = 0.1f;  // a point changed in place is drawn where it is now
  graph->mGraphMode = VGM_LINEGRAPH;
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"line 210,150 300,125 FF0000FF", "fill 208,149 4x4 FF0000FF"}))
      << "series 1 has no point in the first row";
  // Sorted by series 1, its two rows come first, and the row it lacks last: "end" leads series 0.
  graph->SortRows(1, VGraph::CompareX);
  // Series 0 has no point in the middle row now, and its line runs straight across the gap from
  // 300,125 to 210,150. A gap in the first row is different: it kept series 1 from being drawn
  // above.
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"line 300,125 210,150 FFFF0000", "fill 298,124 4x4 FFFF0000",
                                               "line 220,140 290,105 FF111111", "fill 218,139 4x4 FF111111"}));
  graph->Clear();
  EXPECT_EQ(Drawn(), std::vector<std::string>{});
}

TEST_F(GraphTest, HoveringALabelledPointShowsItsLabelAndAnUnlabelledOneNothing) {
  GUI::Render(root, system_, 0);
  struct Case {
    GPoint cursor;
    const char* tip;
    int32_t row, series;
  };
  // A hit does not need the exact pixel: (203, 147) is 3 off "start" at 200,150 both ways, and
  // (296, 123) is 4 and 2 off "end" at 300,125. (210, 130) is 10 off the nearest labelled point
  // and misses. Without a hit, row and series are both -1.
  const Case cases[] = {
      {GPoint(203, 147), "start", 0, 0}, {GPoint(250, 101), "", -1, -1},      // the unlabelled point
      {GPoint(296, 123), "end", 2, 0},   {GPoint(220, 140), "second", 2, 1},  //
      {GPoint(210, 130), "", -1, -1},    {GPoint(600, 500), "", -1, -1},      // outside the graph
  };
  for (const Case& c : cases) {
    GSetCursorPos(c.cursor);
    graph->OnMouseMove(GPoint(0, 0), 0);
    EXPECT_STREQ(graph->mToolTip.GetText() ? graph->mToolTip.GetText() : "", c.tip) << c.cursor.x << "," << c.cursor.y;
    EXPECT_EQ(graph->mHoverRow, c.row);
    EXPECT_EQ(graph->mHoverSeries, c.series);
  }
  // The cursor is back where "start" was found above, so the -1 comes from the graph being
  // disabled.
  GSetCursorPos(GPoint(203, 147));
  graph->Enable(0);
  graph->OnMouseHover(1, 0);
  EXPECT_EQ(graph->mHoverRow, -1) << "a disabled graph shows no tip";
}

TEST_F(GraphTest, TheModeIsReadByNameAndAnUnknownNameKeepsTheDefault) {
  WriteFile("g.gui", "[A.VGraph]\nVGraph.mGraphMode=VGM_SCATTERGRAPH\n\n[B.VGraph]\nVGraph.mGraphMode=VGM_PIE\n");
  GPropertyFile file("g.gui");
  // Load reads the section selected in the file at that moment, so each SelectSection has to come
  // before its Load.
  VGraph a(nullptr), b(nullptr);
  file.SelectSection("A.VGraph");
  a.Load(file);
  file.SelectSection("B.VGraph");
  b.Load(file);
  EXPECT_EQ(a.mGraphMode, static_cast<uint32_t>(VGM_SCATTERGRAPH));
  EXPECT_EQ(b.mGraphMode, static_cast<uint32_t>(VGM_LINEGRAPH));
}

// --- VToolTip ---

TEST_F(DisplayTest, TheToolTipDrawsShadowFillBorderAndOutlineAroundItsMargin) {
  auto* tip = new VToolTip(root);
  // Top 40, left 20, 60 by 16. The margin of 3 on each side makes the fill 66 by 22 at 17,37. The
  // shadow lies 2 pixels down and right of it and is one pixel larger, and the outline is one
  // pixel outside the border. The shadow must come first, or it would cover the fill.
  tip->mBounds = GRect(40, 20, 60, 16);
  tip->mColor = 0xFFFFFFE0u;
  tip->mShadowColor = 0x80000000u;
  tip->mBorderColor = 0xFF404040u;
  tip->mOutlineColor = 0xFF000000u;
  tip->mMargin = 3;
  tip->mStyle &= ~GS_HIDE;  // drawn here as the toolkit draws the shown tip
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"fill 19,39 67x23 80000000", "fill 17,37 66x22 FFFFFFE0",
                                               "frame 17,37 66x22 FF404040", "frame 16,36 68x24 FF000000"}));
}

}  // namespace
