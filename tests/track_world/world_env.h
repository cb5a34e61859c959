// Set-up of the world drawing's tests: a recording driver (textures get handles, nothing draws),
// a render arena of the test's own whose capacity a test may cut, an 800 x 600 view with a
// 90-degree field, and tracks built in memory: a row of sections along +z, each a 10 x 10 quad
// of four vertices at its centre, listed in section 0's visible list.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/renderlist.h"
#include "render/view.h"
#include "support/recording_driver.h"
#include "track/frdwrite.h"

namespace worldtest {

// A section centred at (x, 0, z) with one quad in each list named; each quad's corners name
// texture coordinate `list` (the table holds 0, 1, .. 10), so a drawn quad tells its list by its u.
tFrdBuildSection Section(float x, float z, const std::vector<int>& lists, uint16_t texture = 7,
                         uint16_t flags = 0x8000);
// The track of these sections (section 0 lists them all as visible), written and loaded.
::testing::AssertionResult Load(std::vector<tFrdBuildSection> sections,
                                std::vector<tFrdBuildObject> worldA = {});

class Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The view at `position` looking along +z (kind 0 unless given), its camera in section 0.
  tRenderView View(tVector3 position, int kind = 0) const;
  // The quads of a list, in order.
  static std::vector<tPolyNode*> Quads(const tRenderList& list);
  // The lists of the drawn quads (by their first u), sorted.
  static std::vector<int> ListsOf(const tRenderList& list);

  recdriver::RecordingDriver driver_;
};

}  // namespace worldtest
