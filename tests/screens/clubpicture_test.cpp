// The "Clubs" dialog of a captain as the player sees it, drawn by the front-end system on the
// software driver while it runs, with the demo club's members page from the demo web folder in
// its frame, compared with its reference picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/dbclubs.h"
#include "db/dblists.h"
#include "db/dbplayerstate.h"
#include "frontend/cache_fixture.h"
#include "frontend/softpage_fixture.h"
#include "gui/gbutton.h"
#include "gui/ginetio.h"
#include "platform/mem.h"
#include "screens/clubs.h"
#include "support/refimage.h"

namespace {

FESystem* gSystem = nullptr;
std::vector<uint32_t> gShot;
std::vector<uint8_t> gUrlEntries;
uint32_t gProfileShown = 0;

// The links of a page, in order.
void Links(GUI* root, std::vector<GUI*>* out) {
  if (root->IsA("GHRef")) out->push_back(root);
  for (uint32_t i = 0; i < root->GetChildCount(); ++i) Links(static_cast<GUI*>(root->mChildren.GetAt(i)), out);
}

intptr_t Block(const void* data, size_t size) {
  std::vector<uint8_t> bytes(size);
  std::memcpy(bytes.data(), data, size);
  return fakedb::NewBlock(bytes);
}

// The demo's captain (5001) of club 1, four members, the club's members page a local file.
intptr_t Answer(const std::string& what, uint32_t arg) {
  if (what == "persona") {
    static const std::vector<uint8_t> packed = fakedb::PackPersona(5001, 25000, 100, 30, 3, 1);
    std::vector<uint8_t> r = packed;
    std::memset(r.data() + 6, 0, 13);
    std::memcpy(r.data() + 6, "Demo Driver", 11);
    return fakedb::NewBlock(r, 256);
  }
  if (what == "club") {
    DbClubInfo info{};
    info.clubId = 1;
    std::strcpy(info.name, "Night Owls");
    std::strcpy(info.description, "We race when the city sleeps. Meet at the harbour gate after midnight.");
    info.value = 4;
    return Block(&info, sizeof info);
  }
  if (what == "membership") {
    std::vector<uint8_t> r(sizeof(DbClubMembership), 0);
    fakedb::Put32(r, 2, 1);
    fakedb::Put32(r, 6, arg);
    fakedb::Put32(r, 10, kClubCaptain);
    fakedb::Put32(r, 14, 1500);
    return fakedb::NewBlock(r);
  }
  if (what == "tunables") {
    std::vector<uint8_t> t(sizeof(DbTunablesResult), 0);
    fakedb::Put32(t, 10, 5);
    fakedb::Put32(t, 14, 3);
    fakedb::Put32(t, 18, 20);
    return fakedb::NewBlock(t);
  }
  if (what == "urls") {
    gUrlEntries.assign(kDbUrlEntrySize, 0);
    fakedb::Put32(gUrlEntries, 0, 10);
    const std::string url = "file://" + testsupport::BuildDir() + "/demo/Web/clubs/members%u.html";
    std::memcpy(gUrlEntries.data() + 4, url.c_str(), std::min<size_t>(url.size(), kDbUrlEntrySize - 5));
    DbListResult list{};
    list.count = 1;
    list.entries = gUrlEntries.data();
    return Block(&list, sizeof list);
  }
  return DB_TASK_EXECUTING;
}

class ClubPicture : public SoftPage {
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
    fakedb::gAnswerWith = Answer;
    GSetCursorPos(GPoint(0, 0));
    ASSERT_EQ(GInetIO::Startup(nullptr, nullptr, nullptr, nullptr), GINET_STARTED);
    gSystem = system_;
    gShot.clear();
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

TEST_F(ClubPicture, ACaptainSeesHisClubWithItsMembersPage) {
  FeSetBoxAnswerer([](GUI* box, int32_t) -> int32_t {
    if (box->IsA("VClubProfileDlg")) {
      gProfileShown = static_cast<VClubProfileDlg*>(box)->mPersonaId;
      return 3;
    }
    if (!box->IsA("VClubDlg")) return 2;
    // The members page is read at once; its delivery and layout take a few frames.
    for (int i = 0; i < 6; ++i) {
      if (GInetIO* io = GInetIO::Get()) io->Deliver();
      GProcessEvents();
    }
    for (const char* name : {"<EDIT>", "<INVITE>", "<MESSAGEALL>", "<QUIT>"}) {
      GUI* button = box->FindChild(name);
      EXPECT_TRUE(button && button->IsEnabled()) << name;
    }
    gSystem->DrawWidgetTree(box->mParent ? box->mParent : box);
    gShot = softgfx::ReadPage(2);
    // The player clicks the second member: the page's command opens that member's profile.
    std::vector<GUI*> links;
    Links(box, &links);
    EXPECT_EQ(links.size(), 4u);
    if (links.size() > 1) {
      static_cast<GButton*>(links[1])->OnPressed();
      for (int i = 0; i < 6 && gProfileShown == 0; ++i) GProcessEvents();
    }
    return 3;
  });
  Club_OpenDialog();
  ASSERT_EQ(gShot.size(), 800u * 600u) << "the dialog did not run";
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/screens/ref/clubs.png", gShot, 800, 600);
  EXPECT_EQ(gProfileShown, 5002u);
}

}  // namespace
