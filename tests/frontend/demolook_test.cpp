// The driver's-look demo screen as the player sees it with `make view`: guiview draws it headless on
// the software driver from the demo installation (the first driver model's figure in its colours,
// the demo plate, the dead-zone widget disabled without a controller), equal to the reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/guiview_shot.h"
#include "support/paths.h"
#include "support/refimage.h"

namespace {

TEST(DemoLookScreen, GuiviewDrawsTheReferencePicture) {
  const std::vector<uint32_t> frame = guiviewshot::Shot("Screens\\DemoLook.gui");
  ASSERT_FALSE(frame.empty());
  const int w = 800, h = 600;
  refimage::ExpectColoursMatch(testsupport::SourceDir() + "/tests/frontend/ref/demolook.png", frame, w, h);
}

}  // namespace
