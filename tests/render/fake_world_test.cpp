// The stand-ins of the track world, the cars and the race that the scene renderer's later tests
// draw against: their log, their scripted answers and the slice arithmetic of the lane data.
#include <gtest/gtest.h>

#include "render/view.h"
#include "support/fake_world.h"

namespace {

TEST(FakeWorld, LogsCallsAndRunsTheDrawingHooks) {
  fakeworld::Reset();
  tRenderView view;
  int drawn = 0;
  fakeworld::Get().onDrawView = [&](const tRenderView* v) { drawn += v == &view; };
  fakeworld::Get().drawnSections = {3};
  BWorld_SetupView(&view);
  BWorld_DrawView(&view);
  BWorld_CloseLists();
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(BWorld_IsSectionDrawn(3), 1);
  EXPECT_EQ(BWorld_IsSectionDrawn(-1), 0);
  EXPECT_EQ(fakeworld::Get().calls,
            (std::vector<std::string>{"BWorld_SetupView", "BWorld_DrawView", "BWorld_CloseLists", "BWorld_IsSectionDrawn"}));
  EXPECT_EQ(DecalSg_FlagsGroup(0x2380025), 5);
  EXPECT_EQ(DecalSg_FlagsIsKind(0x2380025), 1);
}

}  // namespace
