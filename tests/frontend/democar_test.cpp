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
  const std::vector<uint32_t> frame = guiviewshot::Shot("Screens\\DemoCar.gui", 4);
  ASSERT_FALSE(frame.empty());
  refimage::ExpectColoursMatch(testsupport::SourceDir() + "/tests/frontend/ref/democar.png", frame, 800, 600);
}

}  // namespace
