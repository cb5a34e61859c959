// The options dialog as the player sees it: each page in turn over a page of the demo installation,
// drawn by the front-end system on the software driver while the dialog runs, compared with its
// reference picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/cache_fixture.h"
#include "frontend/softpage_fixture.h"
#include "gui/gbutton.h"
#include "platform/mem.h"
#include "screens/options.h"
#include "support/paths.h"
#include "support/refimage.h"

namespace {

class OptionsPicture : public SoftPage {
 protected:
  void SetUp() override {
    SoftPage::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // before going on.
    if (HasFatalFailure()) return;
    if (!MEM_pool(0)) MEM_init(8u << 20);
    saved_ = gGameOptions;
    page_ = new FEInterface(nullptr);
    page_->mBounds = GRect(0, 0, 800, 600);
    page_->mConn = VICONN_LOGIN;
    page_->BroadcastBegin();
    gFePage = page_;
    gFePageId = page_->mID;
    ASSERT_TRUE(fakedb::Open());
    // Remembers that the database was opened, because a failed assertion above ends SetUp early
    // and TearDown must close only what was opened.
    opened_ = true;
    // A fixed cursor keeps the pictures independent of where the pointer last was.
    GSetCursorPos(GPoint(0, 0));
    Options_SetEaxProbe([] { return 0; });
  }
  void TearDown() override {
    Options_SetEaxProbe(nullptr);
    FeSetBoxAnswerer(nullptr);
    if (opened_) fakedb::Close();
    // The global page and its id are cleared before the page is deleted, so they do not refer to a
    // dead object.
    gFePage = nullptr;
    gFePageId = 0;
    delete page_;
    gGameOptions = saved_;
    SoftPage::TearDown();
  }
  FEInterface* page_ = nullptr;
  bool opened_ = false;
  tGameOptions saved_;
};

// The box answerer below captures nothing, so it reaches the system and the collected shots
// through these globals.
FESystem* gSystem = nullptr;
std::vector<std::vector<uint32_t>> gShots;
// The order in which tabs are pressed, and also the names of the references: "AudioTab" is
// compared with options_AudioTab.png.
const char* const kTabs[] = {"AudioTab", "TunesTab", "PlayerTab", "ControllerTab", "GraphicsTab", "CamerasTab", "HudTab"};

// Searches depth first, starting with the root itself, and returns the first match or null.
GUI* FindIn(GUI* root, const char* name) {
  if (root->mName.EqualsText(name)) return root;
  for (uint32_t i = 0; i < root->GetChildCount(); ++i)
    if (GUI* w = FindIn(static_cast<GUI*>(root->mChildren.GetAt(i)), name)) return w;
  return nullptr;
}

TEST_F(OptionsPicture, EveryPageAsThePlayerSeesIt) {
  gSystem = system_;
  gShots.clear();
  // The demo's own choices, whatever the machine's defaults were.
  gGameOptions.graphics.carChrome = 3;
  gGameOptions.graphics.gamma = 1.0f;
  gGameOptions.graphics.screenSizeReduction = 0.0f;
  gGameOptions.hud.style = static_cast<HUD_teHudStyle>(0);
  gGameOptions.hud.splitTimeMode = static_cast<HUD_teSpiltTimeMode>(3);
  for (uint8_t& e : gGameOptions.hud.elementShown) e = 1;
  gGameOptions.audio.mode = 0;
  ASSERT_TRUE(fakedb::HoldPersona(3));
  Options_ResetCarNumbers(nullptr);
  FeSetBoxAnswerer([](GUI* box, int32_t) -> int32_t {
    if (!box->IsA("VOptionsDialog")) return 2;
    for (const char* tab : kTabs) {
      if (GUI* b = FindIn(box, tab)) b->DispatchEvent(BEVENT_PRESSED, 0, 0);
      GProcessEvents();
      GProcessEvents();
      // Drawing starts at the parent, if there is one, so that the page behind the dialog is in
      // the picture too.
      gSystem->DrawWidgetTree(box->mParent ? box->mParent : box);
      gShots.push_back(softgfx::ReadPage(2));
    }
    return 2;
  });
  Options_OpenDialog();
  // Must hold before the loop, which uses the shot's index to pick the tab's name.
  ASSERT_EQ(gShots.size(), std::size(kTabs)) << "the dialog did not run";
  for (size_t i = 0; i < gShots.size(); ++i) {
    SCOPED_TRACE(kTabs[i]);
    ASSERT_EQ(gShots[i].size(), 800u * 600u);
    refimage::ExpectMatches(testsupport::SourceDir() + "/tests/screens/ref/options_" + kTabs[i] + ".png",
                            gShots[i], 800, 600);
  }
}

}  // namespace
