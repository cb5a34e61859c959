// The message ticker: its limit of messages, the persistent ones coming round, expiry, the stall in
// the middle, the drops and fades, the gap between messages, the registry by id, the mark-up, and
// its drawing (positions, flashing, and the clip to the widget on the software driver).
#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "frontend/fuzz/ticker_fuzz.h"
#include "frontend/vticker.h"
#include "gui/gclass.h"
#include "gui/gimage.h"
#include "gui/gview.h"
#include "gui_fesystem/fe_fixture.h"
#include "gui_widgets/widgets_fixture.h"
#include "support/paths.h"

namespace {

using widgets::Hex;

int32_t gNow = 0;
int32_t Now() { return gNow; }

// A ticker 200 x 20 at (50, 100) under an 800 x 600 root, on a system that measures 6 pixels a
// character and lines of 10 and writes down every text it draws.
class Ticker : public widgets::Test {
 protected:
  void SetUp() override {
    widgets::Test::SetUp();
    delete system_;
    text_ = new widgets::TextRecordingSystem;
    measuring_ = text_;
    system_ = text_;
    system_->MakeCurrent();
    gplat::TIMER_setrate(128);
    gNow = 0;
    gplat::TIMER_setticksource(Now);
    root_ = widgets::NewRoot();
    ticker_ = new VTicker(root_);
    ticker_->mBounds = GRect(100, 50, 200, 20);
  }
  void TearDown() override {
    GDestroyWidget(root_);
    widgets::Test::TearDown();
  }
  int32_t Add(const char* text, uint32_t flags = 0, float seconds = 30.0f, int urgent = 0,
              uint32_t color = 0xFFFFFFFFu) {
    return ticker_->AddMessage(GString(text), flags, GColor(color), 0, seconds, urgent);
  }
  // Ticks of `elapsed` until the test holds, at most `limit` of them; how many it took, or -1.
  template <class Test>
  int TickUntil(int32_t elapsed, int limit, Test done) {
    for (int i = 1; i <= limit; ++i) {
      ticker_->OnTick(elapsed);
      if (done()) return i;
    }
    return -1;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const std::string& line : Log())
      if (line.rfind("text ", 0) == 0) out.push_back(line.substr(5));
    return out;
  }

  widgets::TextRecordingSystem* text_ = nullptr;
  GUI* root_ = nullptr;
  VTicker* ticker_ = nullptr;
};

TEST_F(Ticker, TenMessagesFillItAndAnEleventhIsRefusedUnlessUrgent) {
  // Persistent messages never count.
  for (int i = 0; i < 15; ++i) ASSERT_NE(Add("round", VTF_PERSISTENT), 0);
  for (int i = 0; i < 9; ++i) ASSERT_NE(Add("limited"), 0);
  EXPECT_FALSE(ticker_->IsFull());
  // Showing ones count as much as waiting ones.
  ticker_->OnTick(2);
  EXPECT_EQ(ticker_->GetShowingCount(), 1u);
  ASSERT_NE(Add("tenth"), 0);
  EXPECT_TRUE(ticker_->IsFull());
  EXPECT_EQ(Add("eleventh"), 0);
  EXPECT_EQ(Add("another round", VTF_PERSISTENT), 0) << "a full ticker refuses whatever is not urgent";
  const int32_t urgent = Add("urgent", 0, 30.0f, 1);
  ASSERT_NE(urgent, 0);
  EXPECT_EQ(ticker_->GetWaiting(0)->id, urgent) << "an urgent message waits at the head";
  EXPECT_EQ(ticker_->GetWaitingCount() + ticker_->GetShowingCount(), 15u + 11u);

  ticker_->mMaxMessages = 12;
  EXPECT_FALSE(ticker_->IsFull());
  ticker_->Clear();
  EXPECT_EQ(ticker_->GetWaitingCount() + ticker_->GetShowingCount(), 0u);
  EXPECT_FALSE(TickerMessageExists(urgent));
}

TEST_F(Ticker, APersistentMessageComesRoundUntilItIsExpired) {
  const int32_t id = Add("abc", VTF_PERSISTENT);  // 18 pixels wide
  ticker_->OnTick(4);
  ASSERT_EQ(ticker_->GetShowingCount(), 1u);
  // Two pixels a tick of 4; it has left once its left edge passes the widget's: x - 18 >= 200.
  const int took = TickUntil(4, 1000, [&] { return ticker_->GetShowingCount() == 0; });
  EXPECT_EQ(took, 109);
  ASSERT_EQ(ticker_->GetWaitingCount(), 1u);
  EXPECT_EQ(ticker_->GetWaiting(0)->id, id);
  ticker_->OnTick(4);
  ASSERT_EQ(ticker_->GetShowingCount(), 1u) << "it starts again";
  EXPECT_EQ(ticker_->GetShowing(0)->x, 0);
  ticker_->OnTick(4);
  ASSERT_EQ(ticker_->GetShowing(0)->x, 2);

  ExpireTickerMessage(id);
  ticker_->OnTick(4);
  EXPECT_FALSE(TickerMessageExists(id)) << "an expired message goes at once, on the screen or not";
  EXPECT_EQ(ticker_->GetShowingCount() + ticker_->GetWaitingCount(), 0u);
  ExpireTickerMessage(id);  // an id that is gone is no fault
}

TEST_F(Ticker, AMessageWithALifetimeComesRoundWhileYoungAndGoesOnceExpired) {
  // "abc" scrolls off after 218 ticks of 2 and comes round; at 5 seconds it goes.
  const int32_t id = Add("abc", 0, 5.0f);
  const int off = TickUntil(2, 1000, [&] { return ticker_->GetShowingCount() == 0; });
  EXPECT_EQ(off, 219);
  EXPECT_TRUE(TickerMessageExists(id));
  ASSERT_EQ(ticker_->GetWaitingCount(), 1u);
  const int gone = TickUntil(2, 1000, [&] { return !TickerMessageExists(id); });
  // The first tick starts it, 320 ticks of 2 age it to 5 seconds, one more started it again.
  EXPECT_EQ(off + gone, 1 + 320 + 1);
  EXPECT_EQ(ticker_->GetWaitingCount() + ticker_->GetShowingCount(), 0u);

  // A message that leaves once is deleted instead of put back.
  const int32_t once = Add("abc", VTF_PERSISTENT | VTF_ONCE);
  EXPECT_EQ(TickUntil(2, 1000, [&] { return !TickerMessageExists(once); }), 219);
}

TEST_F(Ticker, AStallingMessageStopsFiveSecondsWithItsMiddleAtTheMiddle) {
  Add("abcdefghij", VTF_STALL);  // 60 pixels: its middle reaches 100 at x = 130
  Add("next");
  ticker_->OnTick(2);
  VTickerMessage* m = ticker_->GetShowing(0);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(TickUntil(2, 1000, [&] { return m->x == 130; }), 130);
  // 5 seconds are 640 ticks: 320 ticks of 2, of which the last moves on.
  for (int i = 0; i < 319; ++i) {
    ticker_->OnTick(2);
    ASSERT_EQ(m->x, 130) << "tick " << i;
    ASSERT_EQ(ticker_->GetShowingCount(), 1u) << "nothing starts behind a stalled message";
  }
  EXPECT_EQ(m->stall, 638);
  ticker_->OnTick(2);
  EXPECT_EQ(m->x, 131);
  EXPECT_EQ(ticker_->GetShowingCount(), 2u) << "the gap behind it is long enough by now";
  EXPECT_EQ(VTicker_StallTicks(), 640);
}

TEST_F(Ticker, MessagesFollowEachOtherAtTheSpacingAndLimitedOnesGoBeforePersistentOnes) {
  ticker_->mSpacing = 20;
  Add("round", VTF_PERSISTENT);   // 30 pixels
  const int32_t limited = Add("limited");
  ticker_->OnTick(2);
  ASSERT_EQ(ticker_->GetShowingCount(), 1u);
  EXPECT_EQ(ticker_->GetShowing(0)->id, limited) << "a message with a lifetime goes first";
  // "limited" is 42 pixels: the next starts once it has travelled 42 + 20.
  const int took = TickUntil(2, 1000, [&] { return ticker_->GetShowingCount() == 2; });
  EXPECT_EQ(took, 62);
  EXPECT_EQ(ticker_->GetShowing(0)->x, 62);
  EXPECT_EQ(ticker_->GetShowing(1)->x, 0);
  EXPECT_EQ(ticker_->GetShowing(1)->y, 5) << "centred: (20 - 10) / 2";
}

TEST_F(Ticker, ADropInWaitsForAnEmptyTickerThenDropsToTheMiddle) {
  Add("first");  // 30 pixels
  const int32_t drop = Add("drop", VTF_DROPIN);  // 24 pixels
  ticker_->OnTick(2);
  // The first has left a gap long ago, yet the drop waits until it has gone.
  const int took = TickUntil(2, 1000, [&] { return TickerMessageExists(drop) && ticker_->GetShowingCount() == 1 &&
                                                     ticker_->GetShowing(0)->id == drop; });
  EXPECT_EQ(took, 231) << "230 ticks until 'first' has left, and one to start";
  VTickerMessage* m = ticker_->GetShowing(0);
  EXPECT_EQ(m->x, 100 + 12);
  EXPECT_EQ(m->y, -10);
  std::vector<int32_t> ys;
  for (int i = 0; i < 18; ++i) {
    ticker_->OnTick(2);
    ys.push_back(m->y);
  }
  EXPECT_EQ(ys.front(), -9);
  EXPECT_EQ(ys[14], 5) << "one pixel a tick down to the middle: (20 / 2) - (10 / 2)";
  EXPECT_EQ(ys.back(), 5);
  EXPECT_EQ(m->x, 112) << "it stalls in the middle";
}

TEST_F(Ticker, FadesAndDropOutsRunAroundTheStall) {
  // Fade in: starts in the middle with alpha 1 and gains the step a tick; no new message starts
  // while it shows, and a fade-out is gone once transparent.
  const int32_t in = Add("fade", VTF_FADEIN | VTF_PERSISTENT | VTF_ONCE, 30.0f, 0, 0xFF102030u);
  ticker_->OnTick(8);
  VTickerMessage* m = ticker_->GetShowing(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Hex(m->drawColor), "01102030");
  ticker_->OnTick(8);
  EXPECT_EQ(Hex(m->drawColor), "09102030");
  EXPECT_EQ(m->stall, 0) << "the stall waits for the fade";
  TickUntil(8, 100, [&] { return (m->drawColor >> 24) == 0xFF; });
  EXPECT_EQ(m->x, 112);
  TickUntil(8, 1000, [&] { return m->x > 112; });
  EXPECT_EQ(m->stall, 640);
  EXPECT_TRUE(TickUntil(8, 1000, [&] { return !TickerMessageExists(in); }) > 0);

  const int32_t out = Add("fade", VTF_FADEOUT | VTF_PERSISTENT | VTF_ONCE);
  ticker_->OnTick(8);
  m = ticker_->GetShowing(0);
  TickUntil(8, 1000, [&] { return m->stall >= 640; });
  const int32_t x = m->x;
  EXPECT_EQ(m->drawColor >> 24, 255u - 8u) << "the tick that ends the stall fades already";
  EXPECT_EQ(TickUntil(8, 1000, [&] { return !TickerMessageExists(out); }), 31) << "247 / 8 steps, then it leaves";

  const int32_t dropOut = Add("drop", VTF_DROPOUT | VTF_PERSISTENT | VTF_ONCE);
  ticker_->OnTick(8);
  m = ticker_->GetShowing(0);
  TickUntil(8, 1000, [&] { return m->stall >= 640; });
  EXPECT_EQ(m->x, x) << "both stop with their middle at the widget's";
  const int32_t y = m->y;
  ticker_->OnTick(8);
  EXPECT_EQ(m->y, y + 1);
  EXPECT_EQ(TickUntil(8, 1000, [&] { return !TickerMessageExists(dropOut); }), 20 - y) << "gone once below";
}

TEST_F(Ticker, ACyclingMessageTurnsItsHueAndKeepsItsStrength) {
  ticker_->mBounds.width = 2000;  // long enough not to come round (which starts the colour again)
  Add("cycle", VTF_CYCLE, 30.0f, 0, 0xFFFF0000u);
  ticker_->OnTick(2);
  VTickerMessage* m = ticker_->GetShowing(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->drawColor.GetHue(), 0u);
  for (int i = 0; i < 200; ++i) ticker_->OnTick(8);  // 4 hue steps a tick: round the wheel thrice
  const uint32_t hue = m->drawColor.GetHue();
  EXPECT_NEAR(static_cast<double>(hue), (200 * 4) % 256, 1.0);
  EXPECT_EQ(m->drawColor.GetSaturation(), GColor(0xFFFF0000u).GetSaturation());
  EXPECT_EQ(m->drawColor.GetValue(), 255u);
  EXPECT_EQ(m->drawColor >> 24, 0xFFu);
}

TEST_F(Ticker, MessagesAreFoundByIdWhileTheyLive) {
  const int32_t a = Add("a"), b = Add("b", VTF_PERSISTENT);
  EXPECT_GT(b, a);
  ASSERT_NE(FindTickerMessage(a), nullptr);
  EXPECT_EQ(std::string(FindTickerMessage(b)->text.GetText()), "b");
  EXPECT_EQ(FindTickerMessage(0), nullptr);
  GDestroyWidget(ticker_);
  ticker_ = nullptr;
  EXPECT_FALSE(TickerMessageExists(a)) << "destroying the ticker deletes its messages";
  EXPECT_FALSE(TickerMessageExists(b));
}

TEST_F(Ticker, ItsPropertiesComeFromTheDescriptionWithTheirDefaults) {
  WriteFile("Tick.gui", "[Plain.VTicker]\nGUI.mBounds=[0, 0] 10, 10\n\n[Set.VTicker]\nGUI.mBounds=[0, 0] 10, 10\n"
                        "VTicker.mMaxMessages=3\nVTicker.mSpacing=12\nVTicker.mSpeed=2.50\n");
  auto* plain = static_cast<VTicker*>(GCreateWidget(GString("Tick.gui"), GString("Plain"), GString("VTicker"), root_));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->mMaxMessages, 10);
  EXPECT_EQ(plain->mSpacing, 60);
  EXPECT_EQ(plain->mSpeed, 1.0f);
  for (const char* name : {"VTicker", "GWidget", "GUI"}) EXPECT_TRUE(plain->IsA(name)) << name;
  EXPECT_FALSE(plain->IsA("GText"));
  auto* set = static_cast<VTicker*>(GCreateWidget(GString("Tick.gui"), GString("Set"), GString("VTicker"), root_));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->mMaxMessages, 3);
  EXPECT_EQ(set->mSpacing, 12);
  EXPECT_EQ(set->mSpeed, 2.5f);
  // The speed scales the step: 2 ticks at 2.5 are a step of 5, so 2 pixels a tick.
  set->AddMessage(GString("x"), 0, GColor(0xFFFFFFFFu), 0, 30.0f, 0);
  set->OnTick(2);
  set->OnTick(2);
  ASSERT_EQ(set->GetShowingCount(), 1u);
  EXPECT_EQ(set->GetShowing(0)->x, 2);
  for (const char* name : {"VTicker"}) {
    bool found = false;
    for (GClassInfo* c = GClassInfo::GetFirst(); c; c = c->GetNext())
      if (std::string(c->mName) == name) found = std::string(c->mParentName ? c->mParentName : "") == "GWidget";
    EXPECT_TRUE(found) << name << " registered under GWidget";
  }
}

TEST_F(Ticker, PaintDrawsEachShowingMessageAndFlashingOnesInTheSecondHalfOfTheSecond) {
  Add("plain", 0, 30.0f, 0, 0xFF00FF00u);
  Add("flash", VTF_FLASH, 30.0f, 0, 0xFFFF0000u);
  ticker_->mSpacing = 0;
  TickUntil(2, 1000, [&] { return ticker_->GetShowingCount() == 2; });
  const int32_t x0 = ticker_->GetShowing(0)->x, x1 = ticker_->GetShowing(1)->x;
  Log();
  gNow = 128 * 7 + 63;  // the first half
  system_->DrawWidgetTree(root_);
  const std::string plain = "plain " + std::to_string(50 + 200 - x0) + ",105 FF00FF00";
  EXPECT_EQ(Texts(), std::vector<std::string>{plain});
  gNow = 128 * 7 + 64;
  system_->DrawWidgetTree(root_);
  EXPECT_EQ(Texts(), (std::vector<std::string>{plain, "flash " + std::to_string(250 - x1) + ",105 FFFF0000"}));
  gplat::TIMER_setrate(0);  // a stopped timer: always drawn
  gNow = 0;
  system_->DrawWidgetTree(root_);
  EXPECT_EQ(Texts().size(), 2u);
  gplat::TIMER_setrate(128);
}

// --- The mark-up ---

struct Expected {
  std::string text;
  uint32_t flags;
  uint32_t color;
};
struct MarkupCase {
  const char* name;
  std::string text;
  std::vector<Expected> messages;  // in the waiting list's order; "old" is the message held before
};

TEST_F(Ticker, TheMarkupTurnsLinesIntoPersistentMessagesWithTheValuesInForce) {
  const uint32_t kRed = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
  const std::vector<MarkupCase> cases = {
      {"the six-line example", "/color= FF0000\nFirst\n/flash= 1\nSecond\n/flash= 0\nThird\n",
       {{"First", 0x1, kRed}, {"Second", 0x3, kRed}, {"Third", 0x1, kRed}}},
      {"an empty text keeps what was there", "", {{"old", 0x0, kWhite}}},
      {"directives alone empty the ticker", "/color=00ff00\n/flash=1\n\n", {}},
      {"lines trimmed of blanks and carriage returns, empty ones skipped",
       "  Padded line \r\n\r\n\n   \nNext\r", {{"Padded line", 0x1, kWhite}, {"Next", 0x1, kWhite}}},
      {"a colour's alpha is made opaque after its line", "/color=   0x80112233\nA\nB",
       {{"A", 0x1, 0xFF112233u}, {"B", 0x1, 0xFF112233u}}},
      {"unknown directives and directives without a value change nothing",
       "/colour= 123456\n/cycle=x\n/flash =1\nA", {{"A", 0x1, kWhite}}},
      {"the motions combine", "/stall= 1\n/dropout= 1\nA\n/stall=0\n/dropout=0\n/dropin=2\n/fadein= -1\nB\n/cycle=7\nC",
       {{"A", 0x19, kWhite}, {"B", 0xC9, kWhite}, {"C", 0xCD, kWhite}}},
      {"a fade-out", "/fadeout=1\nA", {{"A", 0x29, kWhite}}},
      {"the text ends at its first zero byte", std::string("A\0B\nC", 5), {{"A", 0x1, kWhite}}},
      {"a value set stays until set again", "/color=00ff00\nA\n/color=0000FF\n/flash=1\nB\nC",
       {{"A", 0x1, 0xFF00FF00u}, {"B", 0x3, 0xFF0000FFu}, {"C", 0x3, 0xFF0000FFu}}},
  };
  for (const MarkupCase& c : cases) {
    ticker_->Clear();
    Add("old");
    const int32_t added = ticker_->LoadMarkup(c.text.data(), c.text.size());
    std::vector<std::string> got, want;
    for (uint32_t i = 0; i < ticker_->GetWaitingCount(); ++i) {
      const VTickerMessage* m = ticker_->GetWaiting(i);
      got.push_back(std::string(m->text.GetText()) + " " + Hex(m->flags) + " " + Hex(m->color));
      if (m->flags & VTF_PERSISTENT) {
        EXPECT_EQ(m->lifetime, 30 * 128) << c.name;
      }
    }
    for (const Expected& e : c.messages) want.push_back(e.text + " " + Hex(e.flags) + " " + Hex(e.color));
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(added, c.text.empty() ? 0 : static_cast<int32_t>(c.messages.size())) << c.name;
  }
}

TEST_F(Ticker, EveryMarkupLineBecomesAMessagePastTheLimit) {
  std::string text;
  for (int i = 0; i < 25; ++i) text += "Headline " + std::to_string(i) + "\n";
  EXPECT_EQ(ticker_->LoadMarkup(text.data(), text.size()), 25);
  EXPECT_EQ(ticker_->GetWaitingCount(), 25u);
  // A null text or a zero length is empty.
  EXPECT_EQ(ticker_->LoadMarkup(nullptr, 10), 0);
  EXPECT_EQ(ticker_->LoadMarkup(text.data(), 0), 0);
  EXPECT_EQ(ticker_->GetWaitingCount(), 25u);
}

// The fuzz program's body over the demo's headlines and changed copies of them: bytes changed,
// lines cut, directives and blanks put in.
TEST_F(Ticker, TheMarkupsRulesHoldOverChangedHeadlines) {
  std::ifstream file(testsupport::SourceDir() + "/data/web/headlines.txt", std::ios::binary);
  const std::string seed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(seed.empty());
  auto run = [](const std::string& bytes) {
    return tickerfuzz::RunMarkup(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  };
  EXPECT_EQ(run(seed), "");
  EXPECT_EQ(run(""), "");
  const std::vector<std::string> pieces = {"\n", "\r", " ", "/", "/color=", "/flash= ", "/dropin=1", "0x",
                                           std::string(1, '\0'), "\xFF", "-"};
  std::mt19937 rng(166);
  for (int round = 0; round < 2000; ++round) {
    std::string b = seed;
    const int changes = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < changes; ++i) {
      const size_t at = rng() % (b.size() + 1);
      switch (rng() % 3) {
        case 0:
          if (at < b.size()) b[at] = static_cast<char>(rng());
          break;
        case 1: b.insert(at, pieces[rng() % pieces.size()]); break;
        default: b.erase(at, rng() % 40);
      }
    }
    ASSERT_EQ(run(b), "") << "round " << round;
  }
}

// --- On the software driver ---

using TickerPixels = fetest::SoftTest;

// A long white text scrolled so that it runs past the ticker's left edge is cut at the widget: the
// ground beside the ticker stays as it was, while the text reaches the widget's edge inside.
TEST_F(TickerPixels, TheTextIsCutAtTheWidgetsEdges) {
  GInterface root(nullptr);
  const uint32_t ground = 0xFF203040u;
  StartScreen(root, ground);
  auto* ticker = new VTicker(&root);
  ticker->mBounds = GRect(200, 300, 200, 40);
  ticker->mSpacing = 100000;  // one message at a time
  ticker->AddMessage(GString("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"), 0, GColor(0xFFFFFFFFu), 0, 30.0f, 0);
  ticker->OnTick(2);
  VTickerMessage* m = ticker->GetShowing(0);
  ASSERT_NE(m, nullptr);
  ASSERT_GT(m->rect.width, 400) << "the text is wider than the ticker";
  // Its left edge 150 pixels past the ticker's left edge, its right end still inside.
  while (m->x < 350) ticker->OnTick(2);

  GSetCursorPos(GPoint(790, 590));
  system_->DrawWidgetTree(&root);
  const std::vector<uint32_t> frame = softgfx::ReadPage(2);
  auto at = [&](int x, int y) { return frame[static_cast<size_t>(y) * 800 + x] | 0xFF000000u; };
  int outside = 0, inside = 0, insideNearEdge = 0;
  for (int y = 190; y < 250; ++y)
    for (int x = 100; x < 520; ++x) {
      const bool text = at(x, y) != ground;
      const bool in = x >= 300 && x < 500 && y >= 200 && y < 240;
      if (text && !in) ++outside;
      if (text && in) ++inside;
      if (text && in && x < 304) ++insideNearEdge;
    }
  EXPECT_EQ(outside, 0) << "nothing of the text outside the widget";
  EXPECT_GT(inside, 200);
  EXPECT_GT(insideNearEdge, 0) << "the text runs up to the widget's left edge";
}

// Hostile headlines reach the drawing: a line of 100,000 characters and every byte value.
TEST_F(TickerPixels, AnEnormousLineAndBinaryBytesDrawWithoutHarm) {
  GInterface root(nullptr);
  StartScreen(root, 0xFF000000u);
  auto* ticker = new VTicker(&root);
  ticker->mBounds = GRect(200, 100, 600, 40);
  std::string text(100000, 'M');
  text += "\n";
  for (int b = 1; b < 256; ++b)
    if (b != '\n') text += static_cast<char>(b);
  text += "\n";
  ASSERT_EQ(ticker->LoadMarkup(text.data(), text.size()), 2);
  EXPECT_EQ(ticker->GetWaiting(0)->text.GetLength(), static_cast<int32_t>(kTickerMaxLine)) << "a line is cut";
  ticker->mSpacing = 0;
  for (int i = 0; i < 50; ++i) {
    ticker->OnTick(4);
    system_->DrawWidgetTree(&root);
  }
  EXPECT_GE(ticker->GetShowingCount(), 1u);
}

}  // namespace
