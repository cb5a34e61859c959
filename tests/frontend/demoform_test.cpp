// The HTML view's demo form as the player sees it with `make view SCREEN=Screens/DemoForm.gui`:
// guiview fills the screen's frame with a form of each control kind in its HTMLCNTRLS look, the
// four demo pictures fetched from the demo web server (run here on a port of its own) and a link,
// and its picture equals the reference outside the GIF, whose frame moves with time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "frontend/guiview_shot.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "support/webstandin.h"

namespace {

TEST(DemoFormScreen, GuiviewDrawsTheControlsAndThePictures) {
  testsupport::WebStandIn web(testsupport::BuildDir() + "/demo/Web", testsupport::BuildDir() + "/demo/webserver.demoform.log");
  ASSERT_FALSE(web.Base().empty()) << "the demo web server did not start";
  ::setenv("CALDREVO_DEMO_WEB", web.Base().c_str(), 1);
  const std::vector<uint32_t> frame = guiviewshot::Shot("Screens\\DemoForm.gui", 200, "form.bmp");
  ::unsetenv("CALDREVO_DEMO_WEB");
  ASSERT_FALSE(frame.empty());
  // The pictures arrived: the PNG's middle is its radial gradient's gold, not the grey placeholder.
  const uint32_t middle = frame[static_cast<size_t>(103) * 800 + 530] & 0xFFFFFFu;
  EXPECT_NE(middle, 0x606878u) << "the PNG did not arrive";
  // Left out: the GIF, the mouse cursor.
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/frontend/ref/demoform.png", frame, 800, 600, {refimage::Mask{584, 146, 108, 82}, refimage::Mask{0, 0, 24, 32}});
}

}  // namespace
