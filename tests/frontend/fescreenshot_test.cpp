// A screenshot of the demo's login page, built from the demo installation's descriptions and drawn by
// the front-end system on the software driver, headless: the file lands on the desktop folder under
// its number, netpbm's bmptopnm reads it at the view's size, and it holds the frame the page drew for
// it, without the cursor. The page shows the box its login opens first, "Looking for servers...",
// as the shard dialog is set up and opened (the login itself belongs to a layer above this one).
// That frame is the picture the smoke test's xwd takes of the same page in a real window, within
// the rounding of the OpenGL driver there (one level on a few edge pixels).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "gui/gdialog.h"
#include "gui/gplatform.h"
#include "frontend/softpage_fixture.h"
#include "gui/gclass.h"
#include "gui/gini.h"
#include "support/netpbm.h"
#include "support/paths.h"
#include "support/refimage.h"

namespace {

TEST_F(SoftPage, ScreenshotOfTheLoginPageReadsBackThroughNetpbmAsTheFrameWithoutCursor) {
  namespace fs = std::filesystem;
  const std::string desk = env_.path("desk");
  fs::create_directories(desk);
  host::RegSetString(host::RegRoot::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                     "Desktop", desk);
  GUI* page = GCreateInterface("Login", "FEInterface");
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(gFePage, page);
  GSetCursorPos(GPoint(400, 300));
  // The page as its modal run shows it: realized, which gives the first tab stop the focus, and one
  // pass of the events before the frame, whose idle event shows the buttons' faces (until then
  // every face part is hidden).
  ASSERT_EQ(page->Realize(), 1);
  // The shard dialog's description is the "Generic" box's (its class lives with the login).
  const GString title = FeTextById(GFindTextId("kTxtCaldrevo"));
  GMsgBox* box = GMsgBox::Create(GString("system\\GDialogs.gui"), GString("Generic"), GString("GMsgBox"), page,
                                 GString("Looking for servers..."), title);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(FeSetupMessageBox(box, kFeBoxCancel, GString("Looking for servers..."), title, nullptr));
  box->Open();
  // The welcome text slides in behind the box for a second of the toolkit's clock, which runs here
  // on a tick source of the test's own (a stopped platform timer would hold it, whatever rate an
  // earlier test left): the frames are drawn until two in a row agree outside the cursor, as the
  // window's captures settle.
  const int32_t savedRate = gplat::TIMER_getrate();
  gplat::TIMER_setrate(128);
  gplat::TIMER_setticksource([] {
    static int32_t ticks = 0;
    return ticks += 8;
  });
  const refimage::Mask cursor{400 - 32, 300 - 32, 64, 64};  // where the smoke test's pointer rests
  auto settled = [&cursor](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i] && !cursor.Holds(static_cast<int>(i % 800), static_cast<int>(i / 800))) return false;
    return true;
  };
  std::vector<uint32_t> withCursor, previous;
  for (int frame = 0; frame < 200; ++frame) {
    GProcessEvents();
    system_->DrawWidgetTree(page);
    withCursor = softgfx::ReadPage(2);
    if (settled(withCursor, previous)) break;
    previous = withCursor;
  }
  gplat::TIMER_setticksource(nullptr);
  gplat::TIMER_setrate(savedRate);

  FeScreenshot(nullptr, 0);
  // The page drew its frame for the picture without the cursor; the picture is taken at the next
  // frame's start.
  const std::vector<uint32_t> frame = softgfx::ReadPage(2);
  system_->DrawWidgetTree(page);
  page->Unrealize();
  delete page;

  EXPECT_NE(frame, withCursor) << "the cursor is left out";
  const std::string bmp = desk + "/Quelm01.bmp";
  ASSERT_TRUE(fs::exists(bmp)) << "nothing else on the desktop: " << fs::exists(bmp + ".bmp");
  const std::vector<uint32_t> read = netpbm::ReadBmp(bmp);
  ASSERT_EQ(read.size(), frame.size());
  int differing = 0;
  for (size_t i = 0; i < frame.size(); ++i) differing += (read[i] & 0xFFFFFFu) != (frame[i] & 0xFFFFFFu);
  EXPECT_EQ(differing, 0);

  std::vector<uint32_t> reference;
  int w = 0, h = 0;
  ASSERT_TRUE(refimage::ReadPng(testsupport::SourceDir() + "/tests/frontend_smoke/ref/login.png", &reference, &w, &h));
  ASSERT_EQ(reference.size(), frame.size());
  int apart = 0;
  for (size_t i = 0; i < frame.size(); ++i) {
    if (cursor.Holds(static_cast<int>(i % 800), static_cast<int>(i / 800))) continue;
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(static_cast<int>((frame[i] >> shift) & 0xFF) - static_cast<int>((reference[i] >> shift) & 0xFF)) > 2) {
        ++apart;
        break;
      }
  }
  EXPECT_EQ(apart, 0) << "pixels more than two levels from the window's picture";
}

}  // namespace
