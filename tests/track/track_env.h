// Shared set-up of the track tests: the memory manager and the file system for the whole program,
// and a private installation whose track root the tests fill with track folders. Reports are
// recorded instead of ending the program; the game texts are the demo installation's.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/tempenv.h"
#include "track/frdwrite.h"

namespace tracktest {

// Reports seen since the installation was made.
std::vector<std::string>& Reports();

class Installation : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string TrackRoot() const { return env_.path("Data/Tracks/"); }
  // A folder of the track root with an info.ini of that text (none when empty).
  std::string AddFolder(const std::string& folder, const std::string& info);
  // A track folder: info.ini with the id and name key, and Tr<variant>.frd for each file given.
  void AddTrack(const std::string& folder, int id, const std::string& nameKey, const std::vector<uint8_t>& frd,
                const std::string& variant = "");
  void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
  // Lists the root and makes `id` the race set-up's track.
  void ChooseTrack(int id);

  testsupport::TempEnv env_;
};

// The one-section track, written.
std::vector<uint8_t> OneSectionBytes(tFrdLayout* layout = nullptr);
std::vector<uint8_t> ReadBytes(const std::string& path);
// Runs one of this folder's Python checks (Debian's python3) with the arguments, each quoted, and
// returns what it printed; false in *ok when it could not run or exited with an error.
std::string RunPython(const std::string& script, const std::vector<std::string>& args, bool* ok);

}  // namespace tracktest
