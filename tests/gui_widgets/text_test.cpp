// The static text: its line layout by style, the shared wrap buffer's limit, painting only the
// lines inside the visible band, shrinking to its text, and its defaults in code and in files.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/gstatictext.h"
#include "support/paths.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

// One laid-out line as the tests expect it: the text handed out, its place in the source string
// from the cursor, and its position and width from the rectangle. Lines() collects these from a
// GText, and most layout tests compare whole vectors of them. The line height is not part of the
// comparison.
struct Line {
  std::string text;
  int32_t start, length, left, top, width;
  bool operator==(const Line& o) const {
    return text == o.text && start == o.start && length == o.length && left == o.left && top == o.top &&
           width == o.width;
  }
};
// Found by the test library through the namespace of Line, so it has to stay beside it; it makes a
// failed comparison readable.
void PrintTo(const Line& l, std::ostream* os) {
  *os << "'" << l.text << "' @" << l.start << "+" << l.length << " [" << l.left << "," << l.top << " w" << l.width
      << "]";
}

std::vector<Line> Lines(GText& t) {
  std::vector<Line> out;
  GString line;
  GRect r;
  GTextLine cursor;
  // The cursor carries the place from one call to the next, so the same one must go through the
  // whole walk. The text pointer is checked because a std::string must not be built from null. An
  // empty text still gives one line.
  for (int more = t.GetFirstLine(line, r, cursor); more; more = t.GetNextLine(line, r, cursor))
    out.push_back({line.GetText() ? line.GetText() : "", cursor.start, cursor.length, r.left, r.top, r.width});
  return out;
}

class TextTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    root = NewRoot();
    text = new GText(root);
  }
  void TearDown() override {
    delete root;
    Test::TearDown();
  }
  // Sets everything the layout depends on, so that no case inherits a style, size or margin from
  // the one before it.
  void Set(const char* s, uint32_t style, int32_t width, int32_t height = 100, int32_t margin = 0) {
    text->SetText(GString(s));
    text->mTextStyle = style;
    text->mBounds = GRect(0, 0, width, height);
    text->mMargin = margin;
  }
  TestWidget* root = nullptr;
  GText* text = nullptr;
};

TEST_F(TextTest, LinesFollowTheStyle) {
  struct Case {
    const char* what;
    const char* text;
    uint32_t style;
    int32_t width, height, margin;
    std::vector<Line> lines;
  };
  const Case cases[] = {
      {"wrapped narrower than a letter and its blank", "a b c", TS_WORDWRAP, 11, 100, 0,
       {{"a ", 0, 2, 0, 0, 12}, {"b ", 2, 2, 0, 10, 12}, {"c", 4, 1, 0, 20, 6}}},
      {"a word wider than the line stays whole", "abcdefghij k", TS_WORDWRAP, 30, 100, 0,
       {{"abcdefghij ", 0, 11, 0, 0, 66}, {"k", 11, 1, 0, 10, 6}}},
      {"words fill a line as far as they fit", "ab cd ef", TS_WORDWRAP, 36, 100, 0,
       {{"ab cd ", 0, 6, 0, 0, 36}, {"ef", 6, 2, 0, 10, 12}}},
      {"a line feed inside wrapping ends the line", "ab\ncd ef", TS_WORDWRAP, 100, 100, 0,
       {{"ab\n", 0, 3, 0, 0, 18}, {"cd ef", 3, 5, 0, 10, 30}}},
      {"only one of the word-wrap bits wraps nothing", "ab cd ef", 0x10, 12, 100, 0,
       {{"ab cd ef", 0, 8, 0, 0, 48}}},
      {"multi-line without wrap breaks after each line feed", "x\ny", TS_MULTILINE, 100, 100, 0,
       {{"x\n", 0, 2, 0, 0, 12}, {"y", 2, 1, 0, 10, 6}}},
      {"an empty right-aligned text lies at width - margin", "", TS_RIGHT, 100, 100, 5, {{"", 0, 0, 95, 0, 0}}},
      {"an empty centred text lies in the middle", "", TS_CENTER, 100, 100, 5, {{"", 0, 0, 50, 0, 0}}},
      {"an empty left text lies at the margin", "", TS_MULTILINE, 100, 100, 5, {{"", 0, 0, 5, 0, 0}}},
      {"right-aligned lines end at the right edge", "ab cd", TS_WORDWRAP | TS_RIGHT, 20, 100, 0,
       {{"ab ", 0, 3, 2, 0, 18}, {"cd", 3, 2, 8, 10, 12}}},
      {"right wins over centre", "ab", TS_RIGHT | TS_CENTER, 30, 100, 0, {{"ab", 0, 2, 18, 0, 12}}},
      {"centred halves truncate", "ab", TS_CENTER, 21, 100, 0, {{"ab", 0, 2, 4, 0, 12}}},
      {"a password is one line of stars", "abc", TS_PASSWORD | TS_MULTILINE, 100, 100, 0,
       {{"***", 0, 3, 0, 0, 18}}},
      {"a password with line feeds is still one line", "a\nb", TS_PASSWORD | TS_WORDWRAP, 100, 100, 0,
       {{"***", 0, 3, 0, 0, 18}}},
      {"a single line centres vertically", "ab", TS_VCENTER, 100, 41, 0, {{"ab", 0, 2, 0, 15, 12}}},
      {"vertical centring needs a single line", "ab", TS_VCENTER | TS_MULTILINE, 100, 41, 0,
       {{"ab", 0, 2, 0, 0, 12}}},
  };
  for (const Case& c : cases) {
    Set(c.text, c.style, c.width, c.height, c.margin);
    EXPECT_EQ(Lines(*text), c.lines) << c.what;
  }
}

TEST_F(TextTest, TheSharedWrapBufferLimitsAWrappedText) {
  // One character less than the buffer is the longest text that still wraps. Without a blank it is
  // a single word, which stays whole although it is far wider than 100.
  const std::string longest(kGLineBufferSize - 1, 'a');
  Set(longest.c_str(), TS_WORDWRAP, 100);
  auto lines = Lines(*text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].length, static_cast<int32_t>(kGLineBufferSize - 1));

  const std::string tooLong(kGLineBufferSize, 'a');
  Set(tooLong.c_str(), TS_WORDWRAP, 100);
  EXPECT_EQ(Lines(*text), (std::vector<Line>{{"", 0, 0, 0, 0, 0}})) << "no line from the buffer: one empty line";

}

TEST_F(TextTest, NoSystemInterfaceMeansNoMeasuresAndNoShrink) {
  Set("ab cd", TS_MULTILINE | TS_RIGHT, 100);
  // With no current system interface there is no font to measure with. The walk must still end
  // after one line, and the shrink must leave the bounds alone instead of taking them down to
  // nothing.
  system_->ReleaseCurrent();
  auto lines = Lines(*text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].width, 0);
  EXPECT_EQ(text->GetLineHeight(), 0);
  text->ApplyLayout(LAYOUT_SHRINKTOFIT);
  EXPECT_EQ(Rect(text->mBounds), "0,0 100x100");
  // Made current again before TearDown deletes the widgets.
  system_->MakeCurrent();
}

TEST_F(TextTest, PaintingDrawsOnlyTheLinesInTheVisibleBand) {
  std::string s;
  for (int i = 0; i < 10; ++i) s += "L" + std::to_string(i) + "\n";
  // Each line feed is part of its line, which is why the logged texts end in one.
  Set(s.c_str(), TS_MULTILINE, 100, 100);
  system_->PushClip(GRect(230, 0, 800, 20));  // screen rows 230 to 249
  system_->PushOrigin(GRect(200, 40, 100, 100));
  measuring_->measureCalls = 0;
  Log();
  text->Paint(system_);
  EXPECT_EQ(Log(), (std::vector<std::string>{"text L3\n 40,230", "text L4\n 40,240"}));
  EXPECT_EQ(measuring_->measureCalls, 6) << "the walk stops at the first line below the band";

  text->mScrollPos = GPoint(0, -20);  // scrolled down by two lines
  text->Paint(system_);
  EXPECT_EQ(Log(), (std::vector<std::string>{"text L5\n 40,230", "text L6\n 40,240"}));
  system_->PopOrigin();
  system_->PopClip();
}

TEST_F(TextTest, PaintingLaysBackgroundTextAndOutlineInOrder) {
  Set("ab", TS_BACKGROUND | TS_OUTLINE | TS_CLIP, 50, 20, 3);
  // The text has a colour of its own, so a fill or frame drawn with it by mistake would show in
  // the log.
  text->mColor = 0xFF112233u;
  system_->PushClip(GRect(0, 0, 800, 600));
  system_->PushOrigin(GRect(10, 20, 50, 20));
  Log();
  text->Paint(system_);
  // The order matters on the screen: a fill after the text would cover it, and the frame goes over
  // both. The text starts at 20 + 3, the left edge plus the margin.
  EXPECT_EQ(Log(), (std::vector<std::string>{"fill 20,10 50x20 FF0000C4", "text ab 23,10", "frame 20,10 50x20 FF0000C5"}))
      << "a plain single line is drawn once at the text rectangle";
  // The one clip left is the test's own. A clip that stayed behind would cut off whatever is drawn
  // next.
  EXPECT_EQ(system_->GetClipDepth(), 1u) << "the clip pushed for TS_CLIP is popped";
  system_->PopOrigin();
  system_->PopClip();
}

TEST_F(TextTest, ShrinkToFitSizesToTheText) {
  Set("ab\nabcd", TS_MULTILINE | TS_RIGHT, 50, 100, 2);
  text->mBounds = GRect(5, 100, 50, 100);
  text->ApplyLayout(LAYOUT_SHRINKTOFIT);
  // The right edge is 100 + 50 = 150. The widest line is 24, with a margin of 2 on both sides 28,
  // and 150 - 28 = 122.
  EXPECT_EQ(Rect(text->mBounds), "122,5 28x20") << "anchored at the right edge, widest line plus two margins";

  Set("ab\nabcd", TS_MULTILINE | TS_CENTER, 50, 100, 0);
  text->mBounds = GRect(5, 100, 50, 100);
  text->ApplyLayout(LAYOUT_SHRINKTOFIT);
  // The middle is 100 + 25 = 125, less half of 24 gives 113.
  EXPECT_EQ(Rect(text->mBounds), "113,5 24x20") << "kept about its middle";

  Set("ab cd ef", TS_WORDWRAP | TS_CENTER, 40, 100, 0);
  text->ApplyLayout(LAYOUT_SHRINKTOFIT);
  // Two lines, "ab cd " and "ef", set the height to 20. The width stays at 40 though the widest
  // line needs only 36, because another width could break the text elsewhere.
  EXPECT_EQ(Rect(text->mBounds), "0,0 40x20") << "wrapping keeps the width";

  Set("abc", TS_RIGHT, 100, 100, 4);
  text->mBounds = GRect(7, 9, 100, 100);
  text->ApplyLayout(LAYOUT_SHRINKTOFIT);
  // 18 for the text and twice the margin of 4 make 26; the left edge stays at 9 despite TS_RIGHT.
  EXPECT_EQ(Rect(text->mBounds), "9,7 26x10") << "a single line keeps its place whatever its alignment";
}

// Numbers at the ends of the 32-bit range in a text's bounds and margin
// (tests/gui_widgets/hostile/HugeText.gui) are held when read: the edges, the text rectangle
// (the width less twice the margin) and the laid-out lines are sums that used to overflow.
TEST_F(TextTest, BoundsAndMarginsNearTheIntegerLimitsAreHeld) {
  // Opened as binary so that the bytes reach the property file unchanged. A file that cannot be
  // opened gives an empty string, which the next check catches.
  std::ifstream in(testsupport::SourceDir() + "/tests/gui_widgets/hostile/HugeText.gui", std::ios::binary);
  const std::string hostile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(hostile.empty());
  {
    GPropertyFile f(WriteFile("huge.gui", hostile).c_str());
    f.SelectSection("T.GText");
    text->Load(f);
  }
  EXPECT_EQ(text->mBounds, GRect(-kGMaxCoordinate, kGMaxCoordinate, kGMaxCoordinate, kGMaxCoordinate));
  EXPECT_EQ(text->mMargin, -kGMaxCoordinate);
  // The limit has to leave room for sums: left plus width is twice the limit, and the width less
  // twice a margin of minus the limit is three times it. A larger kGMaxCoordinate must still let
  // these fit into 32 bits.
  EXPECT_EQ(text->mBounds.GetRight(), 2 * kGMaxCoordinate);
  EXPECT_EQ(text->GetTextRect().width, 3 * kGMaxCoordinate);
  const std::vector<Line> lines = Lines(*text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GT(lines[0].left, 0);
}

TEST_F(TextTest, CodeAndFilesGiveDifferentDefaults) {
  EXPECT_EQ(text->mStyle & (GS_DISABLE | GS_TAB | GS_HIDE), GS_DISABLE);
  EXPECT_EQ(text->mPasswordChar, '*');
  EXPECT_EQ(text->mColor, 0xFFFFFFFFu);

  // Values other than the defaults, so that it can be seen that Load resets them.
  text->mMargin = 5;
  text->mTextStyle = TS_WORDWRAP | TS_CENTER;
  {
    GPropertyFile f(WriteFile("text.gui", "[T.GText]\nGUI.mText=hi\n").c_str());
    f.SelectSection("T.GText");
    text->Load(f);
  }
  EXPECT_EQ(text->mMargin, 0) << "a missing key sets the default over the constructor's value";
  EXPECT_EQ(text->mTextStyle, 0u);
  EXPECT_EQ(text->mStyle & GS_DISABLE, 0u) << "a loaded text without GUI.mStyle is enabled";

  text->mTextStyle = TS_CENTER | TS_PASSWORD;
  text->mMargin = 3;
  {
    GPropertyFile f("saved.gui");
    f.SelectSection("T.GText");
    text->Save(f);
    // Flags are saved by name, joined with a bar, and read back here from the same property file.
    EXPECT_EQ(std::string(f.GetValue("GText.mTextStyle").GetText()), "TS_CENTER|TS_PASSWORD");
    EXPECT_EQ(std::string(f.GetValue("GText.mMargin").GetText()), "3");
  }
}

}  // namespace
}  // namespace widgets
