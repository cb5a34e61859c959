// The demo web's community page as the player sees it with `make view SCREEN=Screens/DemoWeb.gui`:
// guiview's frame fetches the page from the demo web server (run here on a port of its own) and
// the page builder lays it out; the picture equals the reference, and the page's heading is a text
// widget of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/guiview_shot.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "support/webstandin.h"

namespace {

TEST(DemoWebScreen, GuiviewShowsTheCommunityPageLaidOut) {
  testsupport::WebStandIn web(testsupport::BuildDir() + "/demo/Web", testsupport::BuildDir() + "/demo/webserver.demoweb.log");
  ASSERT_FALSE(web.Base().empty()) << "the demo web server did not start";
  ::setenv("CALDREVO_DEMO_WEB", web.Base().c_str(), 1);
  // The heading is the text named by the anchor around it: printed by the same run.
  std::string printed;
  const std::vector<uint32_t> frame = guiviewshot::Shot("Screens\\DemoWeb.gui", 300, "web.bmp", "top", &printed);
  ::unsetenv("CALDREVO_DEMO_WEB");
  EXPECT_NE(printed.find("top=Caldrevo community"), std::string::npos) << printed;

  ASSERT_FALSE(frame.empty());
  // Left out: the mouse cursor.
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/frontend/ref/demoweb.png", frame, 800, 600, {refimage::Mask{0, 0, 24, 32}});
}

}  // namespace
