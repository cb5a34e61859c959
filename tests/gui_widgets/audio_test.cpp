// Sound widget bases: an effect hears what its parent receives as echoes (never the idle event,
// nothing from a silent parent), the last effect begun under a parent takes the echo, and
// releasing another one leaves it in place; the base is invisible and never focused.
#include <string>
#include <vector>

#include "gui/gaudio.h"
#include "gui/gbutton.h"
#include "gui/gdialog.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

class Effect : public GAudioEffect {
 public:
  explicit Effect(GUI* parent) : GAudioEffect(parent) {}
  const char* GetClassName() const override { return "TestEffect"; }
  void PlayEffect(GUI* source, int32_t type, GEventParam a, GEventParam) override {
    heard.push_back(std::string(source ? source->mName.GetText() : "?") + " " + std::to_string(type) + "(" +
                    std::to_string(a) + ")");
  }
  std::vector<std::string> heard;
};

class AudioTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    root = NewRoot();
    button = new GButton(root);
    button->SetName(GString("b"));
    root->BroadcastBegin();
  }
  void TearDown() override {
    delete root;
    Test::TearDown();
  }
  TestWidget* root = nullptr;
  GButton* button = nullptr;
};

TEST_F(AudioTest, AnEffectHearsItsParentsEventsButNotTheIdle) {
  auto* effect = new Effect(button);
  effect->BroadcastBegin();
  EXPECT_EQ(button->mEchoId, effect->mID);
  button->DispatchEvent(BEVENT_PRESSED, 0, 0);
  button->DispatchEvent(GEVENT_IDLE, 4, 0);
  button->DispatchEvent(GEVENT_KEYDOWN, 28, 0);
  // The press reaches WEVENT_ACCEPT through the button, and Return presses it again; the idle
  // itself is not heard, only the state change the button dispatches in it.
  EXPECT_EQ(effect->heard,
            (std::vector<std::string>{"b 39(0)", "b 36(0)", "b 44(0)", "b 5(28)", "b 39(0)", "b 36(0)"}));

  effect->heard.clear();
  button->mStyle |= GS_SILENT;
  button->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_TRUE(effect->heard.empty()) << "a silent parent sends no echo";
  // A null echo record is taken and ignored.
  EXPECT_EQ(effect->DispatchEvent(GEVENT_ECHO, 0, 0), 1);
}

TEST_F(AudioTest, TheLastEffectBegunWinsAndReleasingAnotherKeepsIt) {
  auto* first = new Effect(button);
  first->BroadcastBegin();
  auto* second = new Effect(button);
  second->BroadcastBegin();
  button->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_TRUE(first->heard.empty());
  EXPECT_FALSE(second->heard.empty());

  GDestroyWidget(first);
  EXPECT_EQ(button->mEchoId, second->mID) << "releasing the other one leaves the echo";
  GDestroyWidget(second);
  EXPECT_EQ(button->mEchoId, 0u);
}

TEST_F(AudioTest, ADialogsOpeningAndClosingAreHeard) {
  auto* dialog = new GDialog(root);
  dialog->SetName(GString("d"));
  auto* effect = new Effect(dialog);
  dialog->BroadcastBegin();
  ASSERT_EQ(dialog->Realize(), 1);
  dialog->Unrealize();
  std::vector<std::string> opened;
  for (const std::string& h : effect->heard)
    if (h == "d 74(0)" || h == "d 75(0)") opened.push_back(h);
  EXPECT_EQ(opened, (std::vector<std::string>{"d 74(0)", "d 75(0)"}));
}

TEST_F(AudioTest, NeverDrawnNorFocused) {
  auto* effect = new Effect(root);
  effect->mBounds = GRect(0, 0, 800, 600);
  effect->BroadcastBegin();
  EXPECT_TRUE(effect->IsA("GAudioEffect") && effect->IsA("GAudio") && effect->IsA("GUI"));
  EXPECT_FALSE(effect->IsA("GWidget"));
  EXPECT_FALSE(effect->IsTabStop());
  effect->SetFocus();
  EXPECT_NE(GGetFocusId(), effect->mID);
  GSetCursorPos(GPoint(400, 300));
  GUI::Render(root, system_, GRENDER_LAYOUT);
  EXPECT_NE(root->HitTest(), effect->mID);
}

}  // namespace
}  // namespace widgets
