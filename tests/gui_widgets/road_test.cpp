// The widgets under scripted input through the toolkit's real devices: the road of one click on
// a page's button (mouse-down and mouse-up, BEVENT_PRESSED through the page's bound handler, the
// modal run ended), and the tool tip's states as the mouse rests, moves, presses and leaves.
#include <string>
#include <vector>

#include "gui/ganimimage.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/ginput.h"
#include "gui/gmarquee.h"
#include "gui/gtooltip.h"
#include "gui/gview.h"
#include "gui/gwidget.h"
#include "host/window.h"
#include "platform/graph.h"
#include "platform_input/input_fixture.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

int32_t gTicks = 0;
int32_t Ticks() { return gTicks; }

std::vector<std::string> gPressed;
int EndPage(GUI* button, int32_t, GEventParam, GEventParam) {
  gPressed.push_back(button->mName.GetText());
  button->GetRoot()->EndModal(GMODAL_ACCEPT);
  return 0;
}
// What a page binds with "*BEVENT_PRESSED=TestEndPage" in its description file.
GEventHook gEndPageHook("GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "TestEndPage", EndPage);

// Plays one scripted mouse state per frame ahead of the mouse device, one tick a frame.
class Script : public GInputDevice {
 public:
  Script(host::TestInput* input, uint32_t mouse) : GInputDevice(GDEVICE_MOUSE), input_(input), mouse_(mouse) {}
  struct Step {
    int dx, dy;
    bool down;
  };
  std::vector<Step> steps;
  size_t played = 0;
  GUI* Update(GUI* root) override {
    ++gTicks;
    if (played < steps.size()) {
      const Step& s = steps[played++];
      host::MouseState m{s.dx, s.dy, 0, {}};
      if (s.down) m.buttons[0] = 0x80;
      input_->SetState(mouse_, m);
    } else if (played++ > steps.size() + 50 && root) {
      root->EndModal(GMODAL_FAILED);  // the script ran out without the page ending
    }
    return root;
  }

 private:
  host::TestInput* input_;
  uint32_t mouse_;
};

class RoadTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    gPressed.clear();
    gTicks = 1000;
    gplat::TIMER_setticksource(Ticks);
    gplat::TIMER_setrate(128);
    gPlatform.report = inputtest::CatchReport;
    gPlatform.width = 800;
    gPlatform.height = 600;
    host::SetInputBackend(&input_);
    mouse_ = input_.Add(host::DeviceClass::Mouse, "Mouse");
    ASSERT_NE(GRAPH_init(800, 600, 0), 0u);
    MOUSE_init();
    ASSERT_EQ(INPUT_init(), 1);
    MOUSE_setstate(INPUT_STATE_ACCESSMODE, 6);
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  }
  void TearDown() override {
    delete root;
    INPUT_shutdown();
    MOUSE_shutdown();
    GRAPH_shutdown();
    host::SetInputBackend(nullptr);
    gplat::TIMER_setrate(0);
    EXPECT_EQ(inputtest::Reports(), std::vector<std::string>{});
    gPlatform.report = nullptr;
    Test::TearDown();
  }
  void Mouse(int dx, int dy, bool down = false) {
    host::MouseState m{dx, dy, 0, {}};
    if (down) m.buttons[0] = 0x80;
    input_.SetState(mouse_, m);
  }
  // One frame of the run loop, `ticks` after the last.
  void Frame(int32_t ticks = 1) {
    gTicks += ticks;
    GUpdate(root);
  }

  host::TestInput input_;
  uint32_t mouse_ = 0;
  GUI* root = nullptr;
};

TEST_F(RoadTest, AClickOnAPagesButtonEndsThePageThroughItsBoundHandler) {
  WriteFile("page.gui",
            "[Page.GInterface]\nGUI.mBounds=[0, 0] 800, 600\n"
            "[Go.GButton]\nGUI.mBounds=[100, 100] 80, 20\nGUI.mText=Go\n"
            "GButton.mButtonStyle=BS_GREYBUTTON\n*BEVENT_PRESSED=TestEndPage\n"
            "[Stay.GButton]\nGUI.mBounds=[300, 100] 80, 20\n*BEVENT_PRESSED=TestEndPage\n");
  root = GCreateWidgetFromSection("page.gui", "Page.GInterface", nullptr);
  ASSERT_NE(root, nullptr);
  for (const char* name : {"Go.GButton", "Stay.GButton"})
    ASSERT_NE(GCreateWidgetFromSection("page.gui", name, root), nullptr);
  root->BroadcastBegin();

  auto* script = new Script(&input_, mouse_);
  // Over Stay, pressed, dragged over to Go and let go there: Stay's press is cancelled. Then a
  // click on Go.
  script->steps = {{320, 110, false}, {0, 0, true}, {-200, 0, true}, {0, 0, false},
                   {0, 0, false},     {0, 0, true}, {0, 0, true},    {0, 0, false}};
  GAddFrameHandler(script);
  GAddFrameHandler(new GMouseDevice);
  EXPECT_EQ(root->RunModal(), GMODAL_ACCEPT);
  EXPECT_EQ(gPressed, std::vector<std::string>{"Go"});
  EXPECT_EQ(script->played, script->steps.size() + 1) << "the page ended on the pass after the mouse-up over Go";
}

class ToolTipTest : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    root = new GInterface(nullptr);
    root->mBounds = GRect(0, 0, 800, 600);
    page = new GWidget(root);
    page->mStyle = 0;
    page->mBounds = GRect(0, 0, 800, 600);
    page->mWidgetStyle = WS_STDTOOLTIP;
    help = new GButton(page);
    help->SetName(GString("help"));
    help->mBounds = GRect(100, 100, 80, 20);
    help->mToolTip = GString("Presses for help");
    quiet = new GButton(page);
    quiet->mBounds = GRect(100, 300, 80, 20);  // right of help
    other = new GButton(page);
    other->mBounds = GRect(300, 100, 80, 20);  // below help
    other->mToolTip = GString("Another tip");
    root->BroadcastBegin();
    ASSERT_EQ(root->Realize(), 1);
    tip = static_cast<GToolTip*>(GGetWidget(page->FindToolTipWidget()));
    ASSERT_NE(tip, nullptr);
    ASSERT_EQ(tip->mDelayTime, 0.5f) << "made in code";
    ASSERT_EQ(tip->mShowTime, 6.0f);
    Mouse(110, 105);  // over the help button
    MOUSE_getstate(INPUT_STATE_READ);
    GAddFrameHandler(new GMouseDevice);
    // The first pass's idle step comes before anything is drawn, so the second finds the target.
    Frame();
    Frame();
  }
  void TearDown() override {
    root->Unrealize();
    RoadTest::TearDown();
  }
  // The tip's text as drawn now, or "" when nothing is drawn.
  std::string Drawn() {
    Log();
    system_->DrawToolTip();
    for (const std::string& line : Log())
      if (line.rfind("text ", 0) == 0) return line;
    return "";
  }

  GWidget* page = nullptr;
  GButton *help = nullptr, *quiet = nullptr, *other = nullptr;
  GToolTip* tip = nullptr;
};

TEST_F(ToolTipTest, ShownAfterTheRestBelowTheCursorAndGoneAfterTheShowTime) {
  // A frame's idle step runs before its devices read the mouse: a move counts from the next.
  const int32_t delay = GSecondsToTicks(0.5f);
  EXPECT_EQ(tip->GetTipState(), TTSTATE_WAITING);
  EXPECT_EQ(tip->GetTargetId(), help->mID);
  EXPECT_EQ(Drawn(), "");
  Frame(delay / 2);
  EXPECT_EQ(tip->GetTipState(), TTSTATE_WAITING) << "the input has not rested long enough";
  Mouse(2, 0);  // moving within the widget starts the rest again
  Frame();
  Frame(delay - 10);
  EXPECT_EQ(tip->GetTipState(), TTSTATE_WAITING);
  Frame(20);
  EXPECT_EQ(tip->GetTipState(), TTSTATE_SHOWN);
  EXPECT_EQ(Rect(tip->mBounds).substr(0, 7), "112,121") << "below the cursor by the cursor's height";
  EXPECT_EQ(Drawn(), "text Presses for help 117,121") << "inside the margin of its text part";
  EXPECT_TRUE(tip->mStyle & GS_HIDE) << "hidden again after drawing";
  Mouse(1, 0);
  Frame();
  Frame();
  EXPECT_EQ(tip->GetTipState(), TTSTATE_SHOWN) << "moving within the widget keeps it";
  Frame(GSecondsToTicks(6.0f));
  EXPECT_EQ(tip->GetTipState(), TTSTATE_TIMEDOUT);
  EXPECT_EQ(Drawn(), "");
}

TEST_F(ToolTipTest, APressHidesTheTipUntilTheTargetChanges) {
  Frame(GSecondsToTicks(0.5f) + 10);
  ASSERT_EQ(tip->GetTipState(), TTSTATE_SHOWN);
  Mouse(0, 0, true);
  Frame();
  Frame();
  EXPECT_EQ(tip->GetTipState(), TTSTATE_DISMISSED);
  EXPECT_EQ(GGetCaptureId(), help->mID);
  Mouse(0, 0, false);
  Frame(200);
  Frame(200);
  EXPECT_EQ(tip->GetTipState(), TTSTATE_DISMISSED) << "resting on the same widget brings nothing back";
  Mouse(0, 200);  // to the other button
  Frame();
  Frame();
  EXPECT_EQ(tip->GetTipState(), TTSTATE_WAITING);
  EXPECT_EQ(tip->GetTargetId(), other->mID);
  Frame(GSecondsToTicks(0.5f) + 10);
  EXPECT_EQ(Drawn().substr(0, 16), "text Another tip");
  Mouse(200, -200);  // to the button without a tip
  Frame();
  Frame();
  EXPECT_EQ(tip->GetTipState(), TTSTATE_IDLE);
  EXPECT_EQ(Drawn(), "");
}

TEST_F(ToolTipTest, TheCaptureHolderIsTheTargetWhereverTheCursorIs) {
  other->SetCapture();
  Frame();
  EXPECT_EQ(tip->GetTargetId(), other->mID);
  EXPECT_EQ(GFindToolTipTarget(), other);
}

TEST_F(ToolTipTest, EventsDismissAndResetAndFilesGiveNoTimes) {
  Frame(GSecondsToTicks(0.5f) + 10);
  ASSERT_EQ(tip->GetTipState(), TTSTATE_SHOWN);
  tip->Dismiss();
  EXPECT_EQ(tip->GetTipState(), TTSTATE_DISMISSED);
  tip->DispatchEvent(TTEVENT_RESET, 0, 0);
  EXPECT_EQ(tip->GetTipState(), TTSTATE_IDLE);
  Frame();
  EXPECT_EQ(tip->GetTipState(), TTSTATE_WAITING) << "waits for the rest time again";

  {
    GPropertyFile f(WriteFile("tip.gui", "[T.GToolTip]\nGUI.mStyle=GS_HIDE\n").c_str());
    f.SelectSection("T.GToolTip");
    tip->Load(f);
  }
  EXPECT_EQ(tip->mDelayTime, 0.0f);
  EXPECT_EQ(tip->mShowTime, 0.0f);
  Frame();
  Frame();
  EXPECT_EQ(tip->GetTipState(), TTSTATE_SHOWN) << "no delay: shown as soon as the input rests";
  Frame(10000);
  EXPECT_EQ(tip->GetTipState(), TTSTATE_SHOWN) << "no show time: it stays";
}

TEST_F(ToolTipTest, TheNearestToolTipServesAWidget) {
  auto* inner = new GWidget(page);
  inner->mStyle = 0;
  inner->mWidgetStyle = WS_STDTOOLTIP;
  inner->mBounds = GRect(400, 0, 400, 600);
  auto* deep = new GButton(inner);
  deep->mToolTip = GString("Deep");
  inner->BroadcastBegin();
  EXPECT_NE(deep->FindToolTipWidget(), tip->mID);
  EXPECT_EQ(help->FindToolTipWidget(), tip->mID);
  GDestroyWidget(inner);
}

// A framed panel resized and a panel moved by its gripper, with the real mouse device.
class DragTest : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    root = new GInterface(nullptr);
    root->mBounds = GRect(0, 0, 800, 600);
    framed = new GWidget(root);
    framed->mStyle = 0;
    framed->mBounds = GRect(100, 100, 200, 150);  // x 100..300, y 100..250
    framed->AddHandler(GEVENT_FRAMESIZE, Sized);
    frame = new GFrame(framed);
    frame->mFrameStyle = FS_GREYFRAME | FS_RESIZE;
    moved = new GWidget(root);
    moved->mStyle = 0;
    moved->mBounds = GRect(400, 400, 100, 80);
    gripper = new GGripper(moved);
    gripper->mBounds = GRect(0, 0, 20, 20);
    root->BroadcastBegin();
    gSizes.clear();
  }
  // Puts the cursor at a screen point before the mouse device starts reading.
  void Start(int x, int y) {
    Mouse(x, y);
    MOUSE_getstate(INPUT_STATE_READ);
    GAddFrameHandler(new GMouseDevice);
    Frame();
    Frame();
  }
  // Presses, moves by (dx, dy) in one step holding the button and lets go.
  void Drag(int dx, int dy) {
    Mouse(0, 0, true);
    Frame();
    Mouse(dx, dy, true);
    Frame();
    Mouse(0, 0, false);
    Frame();
    Frame();
  }
  static int Sized(GUI*, int32_t, GEventParam a, GEventParam b) {
    gSizes.push_back(std::to_string(a) + "," + std::to_string(b));
    return 1;
  }
  static inline std::vector<std::string> gSizes;
  GWidget* framed = nullptr;
  GFrame* frame = nullptr;
  GWidget* moved = nullptr;
  GGripper* gripper = nullptr;
};

TEST_F(DragTest, TheMouseResizesAFramedPanelAndThePanelHearsTheChange) {
  Start(301, 200);  // on the right handle
  EXPECT_EQ(frame->GetDragEdges(), FRAMEEDGE_RIGHT);
  EXPECT_EQ(system_->GetCursor(), 11);
  Drag(40, 0);
  EXPECT_EQ(Rect(framed->mBounds), "100,100 241x150");
  EXPECT_EQ(gSizes, std::vector<std::string>{"41,0"});
  EXPECT_EQ(GGetCaptureId(), 0u);
  // The bottom-left corner, up and to the right.
  Mouse(-244, 52);  // to 97, 252
  Frame();
  Frame();
  EXPECT_EQ(frame->GetDragEdges(), FRAMEEDGE_LEFT | FRAMEEDGE_BOTTOM);
  gSizes.clear();
  Drag(20, -30);
  EXPECT_EQ(Rect(framed->mBounds), "117,100 224x122");
  EXPECT_EQ(gSizes, std::vector<std::string>{"-17,-28"});
}

TEST_F(DragTest, AGripperDragMovesItsParentByTheMouseMovement) {
  Start(410, 405);
  EXPECT_EQ(system_->GetCursor(), 15);
  Mouse(0, 0, true);
  Frame();
  Mouse(-30, 25, true);
  Frame();
  EXPECT_EQ(system_->GetCursor(), 16);
  Mouse(5, 5, true);
  Frame();
  Mouse(0, 0, false);
  Frame();
  Frame();
  EXPECT_EQ(Rect(moved->mBounds), "375,430 100x80");
  EXPECT_EQ(GGetCaptureId(), 0u);
}

TEST_F(DragTest, AMarqueeIsDrawnWithTheMouseHeldPastItsRepeats) {
  auto* marquee = new GMarquee(root);
  marquee->mBounds = GRect(50, 600, 150, 200);  // x 600..750, y 50..250
  marquee->BroadcastBegin();
  Start(620, 70);
  // Held long enough for the button to repeat, then dragged in steps.
  Mouse(0, 0, true);
  for (int i = 0; i < 5; ++i) Frame(40);
  for (int i = 0; i < 3; ++i) {
    Mouse(20, 30, true);
    Frame(20);
  }
  Mouse(0, 0, false);
  Frame();
  Frame();
  EXPECT_EQ(Rect(marquee->GetRect()), "620,70 60x90");
  EXPECT_EQ(GGetCaptureId(), 0u);
}

}  // namespace
}  // namespace widgets
