// The car widget's demo screen as the player sees it with `make view`: guiview starts the database
// service on the demo installation's local database, answers the widget's question with the first
// stock vehicle and, once the car has driven in, parked and faded in, draws it headless on the
// software driver: equal to the reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/guiview_shot.h"
#include "support/paths.h"
#include "support/refimage.h"

namespace {

TEST(DemoCarScreen, GuiviewDrawsTheParkedCarAsTheReference) {
  std::vector<uint32_t> frame = guiviewshot::Shot("Screens\\DemoCar.gui", 4);
  ASSERT_FALSE(frame.empty());
  // The pointer stands at the top left corner and its animation runs on the clock: the screen waits
  // seconds for the car, so the pointer's frame is not the same from run to run. Its corner is
  // left out (black in the reference too).
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) frame[static_cast<size_t>(y) * 800 + x] = 0xFF000000u;
  refimage::ExpectColoursMatch(testsupport::SourceDir() + "/tests/frontend/ref/democar.png", frame, 800, 600);
}

}  // namespace
