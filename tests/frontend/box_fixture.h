// A started toolkit over the demo description files and texts, with a page to hang boxes under,
// a recording system interface, the toolkit's ticks driven by hand and an answerer in place of
// the player.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/texts_fixture.h"
#include "gui/gbutton.h"
#include "gui/gdialog.h"
#include "gui/gini.h"
#include "gui/gmanager.h"
#include "gui/gplatform.h"
#include "gui/gstatictext.h"
#include "gui/gview.h"
#include "gui_core/recording_system.h"
#include "support/paths.h"

namespace boxtest {

inline int32_t gTicks = 1000;
inline int32_t gTickStep = 0;  // added on every read: time passes as the box runs
inline int32_t Ticks() { return gTicks += gTickStep; }

inline std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }

// What a box looked like when the answerer saw it.
struct tSeen {
  int32_t style = 0;
  std::string title, text;
  bool shown[3] = {};
  std::string caption[3];
  uint32_t dialogStyle = 0;
};

inline std::function<int32_t(GUI*, int32_t)> gAnswer;
inline std::vector<tSeen> gSeen;

inline int32_t Answerer(GUI* box, int32_t style) {
  tSeen seen;
  seen.style = style;
  if (GUI* t = box->FindChild("<TITLE>")) seen.title = Str(t->GetText());
  if (GUI* t = box->FindChild("<TEXT>")) seen.text = Str(t->GetText());
  const char* names[3] = {"<B1>", "<B2>", "<B3>"};
  for (int i = 0; i < 3; ++i)
    if (GUI* b = box->FindChild(names[i])) {
      seen.shown[i] = b->IsVisible() && b->IsEnabled();
      seen.caption[i] = Str(b->GetText());
    }
  if (box->IsA("GDialog")) seen.dialogStyle = static_cast<GDialog*>(box)->mDialogStyle;
  gSeen.push_back(seen);
  return gAnswer ? gAnswer(box, style) : 2;  // by default the player takes the first choice
}

// Presses a button part as the player's click does.
inline int32_t Press(GUI* box, const char* name) {
  GUI* b = box->FindChild(name);
  if (b) b->DispatchEvent(BEVENT_PRESSED, 0, 0);
  return 0;
}

}  // namespace boxtest

class Boxes : public DemoTexts {
 protected:
  void SetUp() override {
    DemoTexts::SetUp();
    ASSERT_EQ(GStartup(8u * 1024u * 1024u), 0);
    GSetDescriptionPath((testsupport::SourceDir() + "/data/gui/").c_str());
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    gplat::TIMER_setrate(128);
    boxtest::gTicks = 1000;
    boxtest::gTickStep = 0;
    gplat::TIMER_setticksource(boxtest::Ticks);
    system_ = new RecordingSystem;
    system_->MakeCurrent();
    page_ = new FEInterface(nullptr);
    page_->mBounds = GRect(0, 0, 800, 600);
    page_->mConn = VICONN_LOGIN;  // nobody is logged in: the page watches no connection
    page_->BroadcastBegin();      // a shown page is initialised
    boxtest::gSeen.clear();
    boxtest::gAnswer = nullptr;
    FeSetBoxAnswerer(boxtest::Answerer);
  }
  void TearDown() override {
    FeSetBoxAnswerer(nullptr);
    FeSetWaitClock(nullptr);
    boxtest::gAnswer = nullptr;
    delete page_;
    delete system_;
    EXPECT_EQ(GShutdown(), 0) << "a test left widgets or toolkit blocks behind";
    gplat::TIMER_setticksource(nullptr);
    DemoTexts::TearDown();
  }
  RecordingSystem* system_ = nullptr;
  FEInterface* page_ = nullptr;
};
