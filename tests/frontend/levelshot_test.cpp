// The level-advance dialog as the player sees it: the navigation frame's check on a page of the
// demo installation, drawn by the front-end system on the software driver while the dialog runs,
// compared with its reference picture ("Level 8", "$12,000" and the rank's logo).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/cache_fixture.h"
#include "frontend/femsgbox.h"
#include "frontend/softpage_fixture.h"
#include "frontend/vwidgets.h"
#include "support/paths.h"
#include "support/refimage.h"

namespace {

class LevelAdvancePicture : public SoftPage {
 protected:
  void SetUp() override {
    SoftPage::SetUp();
    if (HasFatalFailure()) return;
    page_ = new FEInterface(nullptr);
    page_->mBounds = GRect(0, 0, 800, 600);
    page_->mConn = VICONN_LOGIN;
    page_->BroadcastBegin();
    gFePage = page_;
    gFePageId = page_->mID;
    ASSERT_TRUE(fakedb::Open());
    opened_ = true;
    ASSERT_TRUE(fakedb::HoldTunables());
    frame_ = new VLFrame(page_);
    gPlayerOptions.lastLevel = 0;
    GSetCursorPos(GPoint(0, 0));  // the pointer is drawn too: where the picture has it
  }
  void TearDown() override {
    FeSetBoxAnswerer(nullptr);
    if (opened_) fakedb::Close();
    if (frame_) GDestroyWidget(frame_);
    gFePage = nullptr;
    gFePageId = 0;
    delete page_;
    SoftPage::TearDown();
  }
  FEInterface* page_ = nullptr;
  VLFrame* frame_ = nullptr;
  bool opened_ = false;
};

std::vector<uint32_t> gShot;
FESystem* gSystem = nullptr;

TEST_F(LevelAdvancePicture, LevelEightWithItsSalaryAndRankLogo) {
  gSystem = system_;
  gShot.clear();
  FeSetBoxAnswerer([](GUI* box, int32_t) -> int32_t {
    // The page under the running dialog, as the next frame draws it; then the player's OK.
    gSystem->DrawWidgetTree(box->mParent ? box->mParent : box);
    gShot = softgfx::ReadPage(2);
    return 2;
  });
  ASSERT_TRUE(fakedb::HoldPersona(7, 2));
  frame_->CheckLevelAdvance();
  EXPECT_TRUE(gShot.empty()) << "the first level read is only remembered";
  ASSERT_TRUE(fakedb::HoldPersona(8, 2));
  frame_->CheckLevelAdvance();
  ASSERT_EQ(gShot.size(), 800u * 600u) << "the dialog did not run";
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/frontend/ref/leveladvance.png", gShot, 800, 600);
}

}  // namespace
