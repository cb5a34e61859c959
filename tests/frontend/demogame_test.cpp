// The game widgets' demo screen as the player sees it with `make view`: guiview draws it headless
// on the software driver from the demo installation, and its picture equals the reference outside
// the particle emitter and the blinking button, whose look moves with time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/guiview_shot.h"
#include "support/paths.h"
#include "support/refimage.h"

namespace {

TEST(DemoGameScreen, GuiviewDrawsTheReferencePictureOutsideTheMovingParts) {
  const std::vector<uint32_t> frame = guiviewshot::Shot("Screens\\DemoGame.gui");
  ASSERT_FALSE(frame.empty());
  const int w = 800, h = 600;

  // The emitter and the blinking button move with time.
  refimage::ExpectColoursMatch(testsupport::SourceDir() + "/tests/frontend/ref/demogame.png", frame, w, h,
                               {{560, 380, 200, 200}, {20, 60, 96, 32}});
}

}  // namespace
