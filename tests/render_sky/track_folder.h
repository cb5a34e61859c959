// The private track the sky and weather tests load their environment files from: track 7 in
// "Data/Tracks/Sky" of a temporary installation, the only one of its track list, chosen for the
// race in its dry day variant.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/registry.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "support/tempenv.h"
#include "track/track.h"

namespace skytest {

constexpr int kTrackId = 7;

// Makes the folder in `env` (its path in `folder`) and the track list from it.
inline ::testing::AssertionResult MakeTrackFolder(testsupport::TempEnv& env, std::string* folder) {
  *folder = env.path("Data/Tracks/Sky");
  std::filesystem::create_directories(*folder);
  std::ofstream(*folder + "/info.ini", std::ios::binary) << "[basetrackdata]\nid=7\nname=kTxtTriOval\n";
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir().c_str());
  if (Paths_Init() != 0) return ::testing::AssertionFailure() << "the paths did not start";
  Track_FreeList();
  if (Track_BuildList() < 1) return ::testing::AssertionFailure() << "no track list";
  GmeSetup_Set32(kRsTrackId, kTrackId);
  GmeSetup_Set32(kRsNight, 0);
  GmeSetup_Set32(kRsRain, 0);
  return ::testing::AssertionSuccess();
}

}  // namespace skytest
