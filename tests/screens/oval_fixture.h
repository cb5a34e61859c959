// A scratch installation whose track list holds one track, id 1 in "Data/Tracks/Oval" (an
// info.ini alone: the lobby screens only ask whether a track is listed).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/registry.h"
#include "shell/paths.h"
#include "support/tempenv.h"
#include "track/track.h"

namespace screentest {

inline ::testing::AssertionResult ListOval(testsupport::TempEnv& env) {
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir().c_str());
  if (Paths_Init() != 0) return ::testing::AssertionFailure() << "the paths did not start";
  std::filesystem::create_directories(env.path("Data/Tracks/Oval"));
  std::ofstream(env.path("Data/Tracks/Oval/info.ini")) << "[basetrackdata]\nid=1\n";
  Track_FreeList();
  if (Track_BuildList() != 1) return ::testing::AssertionFailure() << "the track list does not hold the Oval";
  return ::testing::AssertionSuccess();
}

}  // namespace screentest
