// The show room's photo on the software driver: the snapshot button writes the next "QuelmNN.bmp"
// on the desktop folder at the car's rectangle (ImageMagick's identify reads it as 592 x 478), and the
// browsing buttons, hidden while it is taken, are back afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/softpage_fixture.h"
#include "gui/ganimimage.h"
#include "gui/gbutton.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "screens/garage.h"

namespace {

class GaragePhoto : public SoftPage {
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
  }
  void TearDown() override {
    FeSetBoxAnswerer(nullptr);
    gFePage = nullptr;
    gFePageId = 0;
    delete page_;
    SoftPage::TearDown();
  }
  FEInterface* page_ = nullptr;
};

TEST_F(GaragePhoto, TheSnapshotKeepsTheCarsRectangleAndBringsTheButtonsBack) {
  namespace fs = std::filesystem;
  const std::string desk = env_.path("desk");
  fs::create_directories(desk);
  host::RegSetString(host::RegRoot::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                     "Desktop", desk);
  // The file's name is told in a box: the player reads it and goes on.
  FeSetBoxAnswerer([](GUI*, int32_t) -> int32_t { return 2; });
  auto* next = new GButton(page_);
  next->mName = "<NEXT>";
  auto* prev = new GButton(page_);
  prev->mName = "<PREV>";
  auto* snap = new GButton(page_);
  snap->mName = "Snap";
  // The demo's backdrops behind the car, and the garage's condition gauge: ten cells, eleven frames.
  auto* back = new GAnimImage(page_);
  back->mName = "<BACK>";
  back->mBounds = GRect(33, 173, 592, 478);  // top, left, width, height
  ASSERT_EQ(back->GetAnim().Load("ShowRoom", 0), 0);
  EXPECT_EQ(back->GetAnim().GetFrameCount(), 4);
  GAnim gauge;
  ASSERT_EQ(gauge.Load("GarageCondition", 0), 0);
  EXPECT_EQ(gauge.GetFrameCount(), 11);
  gauge.Release();
  Garage_NextPhoto(next, BEVENT_PRESSED, 0, 0);
  ASSERT_EQ(page_->Realize(), 1);
  Garage_SnapPhoto(snap, BEVENT_PRESSED, 0, 0);
  // The device writes the picture as it presents the next frame.
  system_->DrawWidgetTree(page_);
  const std::string shot = desk + "/Quelm01.bmp";
  ASSERT_TRUE(fs::exists(shot)) << "no photo on the desktop";
  std::string size;
  if (FILE* p = popen(("identify -format '%w %h' '" + shot + "' 2>&1").c_str(), "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, p)) size = line;
    pclose(p);
  }
  EXPECT_EQ(size, "592 478");
  // The photo holds the backdrop (the night skyline), not an empty rectangle.
  std::string colours;
  if (FILE* p = popen(("identify -format '%k' '" + shot + "' 2>&1").c_str(), "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, p)) colours = line;
    pclose(p);
  }
  EXPECT_GT(std::atoi(colours.c_str()), 1) << colours;
  for (GUI* b : {static_cast<GUI*>(next), static_cast<GUI*>(prev), static_cast<GUI*>(snap)}) {
    EXPECT_TRUE(b->IsVisible());
    EXPECT_TRUE(b->IsEnabled());
  }
}

}  // namespace
