// The club entry's dialogs as the player sees them, drawn by the front-end system on the software
// driver while they run, compared with their reference pictures: the no-club dialog with the
// creation fee and the refuse-invitations switch checked, and the creation dialog with a typed name
// and OK enabled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/cache_fixture.h"
#include "frontend/softpage_fixture.h"
#include "platform/mem.h"
#include "screens/clubentry.h"
#include "support/refimage.h"

namespace {

FESystem* gSystem = nullptr;
std::vector<uint32_t> gShot;

void Shoot(GUI* box) {
  GProcessEvents();
  box->DispatchEvent(GEVENT_IDLE, 0, 0);
  box->Broadcast(GEVENT_IDLE, 0, 0, 0);
  GProcessEvents();
  gSystem->DrawWidgetTree(box->mParent ? box->mParent : box);
  gShot = softgfx::ReadPage(2);
}

class ClubEntryPicture : public SoftPage {
 protected:
  void SetUp() override {
    SoftPage::SetUp();
    if (HasFatalFailure()) return;
    if (!MEM_pool(0)) MEM_init(8u << 20);
    page_ = new FEInterface(nullptr);
    page_->mBounds = GRect(0, 0, 800, 600);
    page_->mConn = VICONN_LOGIN;
    page_->BroadcastBegin();
    gFePage = page_;
    gFePageId = page_->mID;
    ASSERT_TRUE(fakedb::Open());
    opened_ = true;
    GSetCursorPos(GPoint(0, 0));
    gSystem = system_;
    gShot.clear();
    // A persona of level 7 with 5,000 that refuses invitations (the switch shows checked); a fee of
    // 2,500 from level 5.
    ASSERT_TRUE(fakedb::HoldPersona(7, 2, 5000, 0));
    gFeCaches.tunables->Get(kFeWaitNone, false);
    std::vector<uint8_t> t(sizeof(DbTunablesResult));
    fakedb::Put32(t, 2, 2500);
    fakedb::Put32(t, 6, 5);
    fakedb::Answer(fakedb::Last("tunables")->word, fakedb::NewBlock(t));
    ASSERT_NE(gFeCaches.tunables->Get(kFeWaitNone, false), nullptr);
  }
  void TearDown() override {
    FeSetBoxAnswerer(nullptr);
    if (opened_) fakedb::Close();
    gFePage = nullptr;
    gFePageId = 0;
    delete page_;
    SoftPage::TearDown();
  }
  FEInterface* page_ = nullptr;
  bool opened_ = false;
};

TEST_F(ClubEntryPicture, TheNoClubDialogShowsTheFeeAndTheSwitch) {
  FeSetBoxAnswerer([](GUI* box, int32_t) -> int32_t {
    if (!box->mName.EqualsText("NoClub")) return 3;
    Shoot(box);
    return 2;
  });
  EXPECT_FALSE(Club_ShowNoClub());
  ASSERT_EQ(gShot.size(), 800u * 600u) << "the dialog did not run";
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/screens/ref/club_noclub.png", gShot, 800, 600);
}

TEST_F(ClubEntryPicture, TheCreationDialogWithATypedName) {
  FeSetBoxAnswerer([](GUI* box, int32_t style) -> int32_t {
    if (style != 0) return 2;  // yes, create one
    if (!box->mName.EqualsText("CreateClub")) return 3;
    box->FindChild("<NAME>")->SetText(GString("Night Racers"));
    box->FindChild("<DESC>")->SetText(GString("Fast at night, clean on the ring road."));
    Shoot(box);
    return 3;
  });
  EXPECT_FALSE(Club_CreateClub());
  ASSERT_EQ(gShot.size(), 800u * 600u) << "the dialog did not run";
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/screens/ref/club_create.png", gShot, 800, 600);
}

}  // namespace
