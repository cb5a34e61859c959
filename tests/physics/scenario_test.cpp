// The same inputs give bit-identical bodies: twice in one process, once in a fresh one, and
// against a digest frozen when the scene was written. Replays and network races rely on it.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "scenario.h"

namespace {

constexpr int kTicks = 64 * 12;  // twelve seconds of race
// Frozen: a change here means bodies move differently than before, and replays recorded before
// would play back differently.
constexpr uint64_t kFrozenDigest = 0x12cc0450fd2ed448ULL;

uint64_t RunScene() {
  physicstest::Scene scene;
  if (!scene.Setup()) return 0;
  for (int t = 0; t < kTicks; ++t) scene.Tick();
  const uint64_t digest = scene.Digest();
  BWorld_FreeTrack();
  return digest;
}

// Also run by FreshProcess in a process of its own, which asks it to print its digest.
TEST(PhysicsScenario, RunsAlikeTwiceAndMatchesTheFrozenDigest) {
  const uint64_t first = RunScene();
  ASSERT_NE(first, 0u);
  if (std::getenv("CALDREVO_PRINT_SCENARIO_DIGEST")) std::printf("scenario-digest %016" PRIx64 "\n", first);
  EXPECT_EQ(RunScene(), first);
  EXPECT_EQ(first, kFrozenDigest) << std::hex << "digest 0x" << first;
}

TEST(PhysicsScenario, FreshProcessGivesTheSameBodies) {
  const std::string command =
      "CALDREVO_PRINT_SCENARIO_DIGEST=1 /proc/" + std::to_string(getpid()) +
      "/exe --gtest_filter=PhysicsScenario.RunsAlikeTwiceAndMatchesTheFrozenDigest 2>/dev/null";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  char line[256];
  uint64_t theirs = 0;
  bool found = false;
  while (std::fgets(line, sizeof line, child))
    if (std::sscanf(line, "scenario-digest %" SCNx64, &theirs) == 1) found = true;
  pclose(child);
  ASSERT_TRUE(found);
  EXPECT_EQ(theirs, RunScene());
}

// The scene is not a still life: the bodies fell, were struck, rested and drove.
TEST(PhysicsScenario, TheSceneExercisesTheBodies) {
  physicstest::Scene scene;
  ASSERT_TRUE(scene.Setup());
  int resting = 0, struck = 0;
  for (int t = 0; t < kTicks; ++t) {
    scene.Tick();
    for (const Newton_tObject& o : scene.objects) struck += o.movingTicks > 40;
  }
  for (const Newton_tObject& o : scene.objects) resting += o.movingTicks == 0;
  EXPECT_GT(resting, 10);
  EXPECT_GT(struck, 0);
  for (const Cars_tCar& car : scene.cars) {
    EXPECT_NEAR(car.body.lowestClearance, 0.0f, 0.05f) << car.carIndex;  // on the road
    EXPECT_NE(car.body.roadPos.poly, nullptr) << car.carIndex;
  }
  // The tumbling car was cleaned: its rows are still unit length after twelve seconds of turns.
  const tMatrix3& m = scene.cars[3].body.orientation;
  for (int r = 0; r < 3; ++r)
    EXPECT_NEAR(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2], 1.0f, 1e-5f);
  BWorld_FreeTrack();
}

}  // namespace
