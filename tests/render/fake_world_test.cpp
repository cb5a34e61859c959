// The stand-ins of the track world, the cars and the race that the scene renderer's later tests
// draw against: their log, their scripted answers and the slice arithmetic of the lane data.
#include <gtest/gtest.h>

#include "render/render.h"
#include "render/view.h"
#include "support/fake_world.h"

namespace {

TEST(FakeWorld, LogsCallsAndRunsTheDrawingHooks) {
  fakeworld::Reset();
  tRenderView view;
  int drawn = 0;
  fakeworld::Get().onDrawView = [&](const tRenderView* v) { drawn += v == &view; };
  fakeworld::Get().drawnSections = {3};
  gRenderWorld.markVisible(&view);
  gRenderWorld.drawView(&view);
  gRenderWorld.endLists();
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(gRenderWorld.isSectionInRange(3), 1);
  EXPECT_EQ(gRenderWorld.isSectionInRange(-1), 0);
  EXPECT_EQ(fakeworld::Get().calls,
            (std::vector<std::string>{"BWorld_MarkVisibleSections", "BWorld_DrawSectionsCulled",
                                      "BWorld_EndRenderLists", "BWorld_IsSectionInRange"}));
}

}  // namespace
