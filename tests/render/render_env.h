// Set-up shared by the scene renderer's tests: the memory pool and the file system for the whole
// program; per test a recording driver, the driver lock, an 800 x 600 view for the clip codes and
// the clipper, the state cache forgotten, and the error channel's messages caught.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/peltro.h"
#include "support/recording_driver.h"

namespace rendertest {

class Test : public ::testing::Test {
 public:
  // The error channel's messages since the test began.
  static std::vector<std::string>& Errors();

 protected:
  void SetUp() override;
  void TearDown() override;

  // The setstate calls since the last Clear, as (state, value) pairs.
  std::vector<std::pair<int32_t, intptr_t>> States() const;
  // The values sent for one state since the last Clear.
  std::vector<intptr_t> StateValues(int32_t state) const;

  recdriver::RecordingDriver driver_;
};

// A vertex with its clip code computed against the 800 x 600 view and kept in its second colour
// word, as the transform leaves it.
tDriverVertex Vertex(float x, float y, float w, uint32_t colour = 0xFFFFFFFFu, float u = 0, float v = 0);
// The same vertex with a given code, whatever its position says.
tDriverVertex Coded(float x, float y, float w, uint8_t code);

// Loads a flat ring of `slices` slices as the current track file (Bwinit_FreeFrd frees it).
::testing::AssertionResult LoadFlatRing(int slices);

}  // namespace rendertest
