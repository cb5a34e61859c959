// The last race's replay file: named by the race number, or with a name of its own when the game
// runs one race without its front end.
#include <gtest/gtest.h>

#include <string>

#include "host/registry.h"
#include "race/interim.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "support/tempenv.h"

TEST(LastRaceReplay, TheRaceNumberNamesItUnlessThereIsNoFrontEnd) {
  testsupport::TempEnv env;
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir() + "/");
  ASSERT_EQ(Paths_Init(), 0);
  const std::string saves = Paths_GetPath(1);
  GmeSetup_Reset();
  GmeSetup_Set32(kRsRaceId, 42);
  const struct {
    uint8_t noFrontEnd;
    std::string name;
  } cases[] = {{0, "LR00042.rpm"}, {1, "nofront.rpm"}};
  for (const auto& c : cases) {
    gNoFrontEnd = c.noFrontEnd;
    char name[300];
    Replay_LastRaceFileName(name, sizeof name);
    EXPECT_EQ(std::string(name), saves + c.name);
  }
  gNoFrontEnd = 0;
}
