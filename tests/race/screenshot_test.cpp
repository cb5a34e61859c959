// Screenshots: the desktop folder they go to, and their numbering.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "host/registry.h"
#include "race/harness.h"
#include "shell/platform.h"
#include "support/paths.h"

namespace racetest {
namespace {

namespace fs = std::filesystem;

// Registry key whose "Desktop" value, when set and not empty, decides where screenshots go. The
// tests walk through the fallbacks behind it: the desktop entry of a user-dirs file, then the
// Desktop folder in the home folder, then no folder at all. Each test runs with HOME pointing into
// the test environment and the screenshot number at 0, and then looks at which numbered file
// Sim_Screenshot wrote.
constexpr const char* kShellFolders = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The environment variables belong to the whole process, so SetUp records them before changing
// them and TearDown puts them back; otherwise later tests would inherit the temporary home.
class Screenshots : public RaceHarness {
 protected:
  void SetUp() override {
    RaceHarness::SetUp();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* v = std::getenv(name);
      // The value is copied because a later setenv may invalidate the pointer from getenv. An
      // unset variable is kept as nullopt, so that TearDown unsets it again instead of making it
      // empty.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    home_ = env_.path("home");
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    gScreenshotNumber = 0;
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
    RaceHarness::TearDown();
  }
  // Tests the two-byte BMP signature only. That is enough to tell a new screenshot from the "old"
  // text the tests put in its place.
  static bool IsBmp(const std::string& path) { return testsupport::ReadFile(path).rfind("BM", 0) == 0; }
  // Number 3 gives Quelm03.bmp. Two digits make 11 characters and the terminator, which fits the
  // 16 bytes.
  static std::string Shot(const std::string& folder, int n) {
    char name[16];
    std::snprintf(name, sizeof name, "Quelm%02d.bmp", n);
    return folder + "/" + name;
  }

  std::string home_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(Screenshots, TheNextFreeNumberAndNumber99WhenAllAreTaken) {
  const std::string desk = env_.path("desk");
  fs::create_directories(desk);
  ASSERT_TRUE(host::RegSetString(host::RegRoot::CurrentUser, kShellFolders, "Desktop", desk));
  testsupport::WriteFile(Shot(desk, 1), "old");
  testsupport::WriteFile(Shot(desk, 2), "old");
  Sim_Screenshot();
  EXPECT_EQ(gScreenshotNumber, 3);
  EXPECT_TRUE(IsBmp(Shot(desk, 3)));
  EXPECT_EQ(testsupport::ReadFile(Shot(desk, 2)), "old");

  for (int n = 1; n <= 99; ++n) testsupport::WriteFile(Shot(desk, n), "old");
  // Back to 0, so that 99 is reached past all the taken names and not from the 3 left by the first
  // half.
  gScreenshotNumber = 0;
  Sim_Screenshot();
  EXPECT_EQ(gScreenshotNumber, 99);
  EXPECT_TRUE(IsBmp(Shot(desk, 99))) << "number 99 is overwritten";
  EXPECT_EQ(testsupport::ReadFile(Shot(desk, 98)), "old");
  // Restoring the old text makes the last check prove a second overwrite, this time starting with
  // the number already at 99.
  testsupport::WriteFile(Shot(desk, 99), "old");
  Sim_Screenshot();
  EXPECT_EQ(gScreenshotNumber, 99) << "the number never passes 99";
  EXPECT_TRUE(IsBmp(Shot(desk, 99)));
}

TEST_F(Screenshots, WithoutTheSettingTheyGoToTheXdgDesktopFolder) {
  // The user-dirs file names the desktop.
  const std::string desk = home_ + "/Schreibtisch";
  fs::create_directories(desk);
  fs::create_directories(home_ + "/.config");
  testsupport::WriteFile(home_ + "/.config/user-dirs.dirs",
                         "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  // The folder name comes back with $HOME replaced by the temporary home.
  EXPECT_EQ(std::string(Platform_GetDesktopFolder()), desk);
  Sim_Screenshot();
  EXPECT_TRUE(IsBmp(Shot(desk, 1)));

  // Without that file, the home folder's Desktop; an empty setting counts as none.
  ASSERT_TRUE(host::RegSetString(host::RegRoot::CurrentUser, kShellFolders, "Desktop", ""));
  fs::remove(home_ + "/.config/user-dirs.dirs");
  fs::create_directories(home_ + "/Desktop");
  EXPECT_EQ(std::string(Platform_GetDesktopFolder()), home_ + "/Desktop");

  // A user-dirs file under XDG_CONFIG_HOME, with an absolute path.
  const std::string config = env_.path("xdgconfig");
  fs::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  testsupport::WriteFile(config + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desk + "\"\n");
  // The registry value is still empty and the Desktop folder made above still exists, so this
  // result shows that the user-dirs entry goes before that folder.
  EXPECT_EQ(std::string(Platform_GetDesktopFolder()), desk);
}

TEST_F(Screenshots, WithNoDesktopFolderNothingIsWritten) {
  // The user-dirs file names a folder that does not exist, and there is no ~/Desktop.
  fs::create_directories(home_ + "/.config");
  testsupport::WriteFile(home_ + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n");
  EXPECT_STREQ(Platform_GetDesktopFolder(), "");
  Sim_Screenshot();
  EXPECT_EQ(gScreenshotNumber, 0);
  // Searches the whole test environment, since a file written to some other folder would be just
  // as wrong.
  for (const auto& entry : fs::recursive_directory_iterator(env_.dir()))
    EXPECT_NE(entry.path().filename().string().rfind("Quelm", 0), 0u) << entry.path();
  ::unsetenv("HOME");
  EXPECT_STREQ(Platform_GetDesktopFolder(), "");
}

TEST_F(Screenshots, TheDemoTakesThemIntoAFolderOfItsOwn) {
  const std::string demo = testsupport::BuildDir() + "/demo";
  ::setenv("CALDREVO_REGISTRY", (demo + "/registry.ini").c_str(), 1);
  // Copied into a string while the demo's registry is selected, because the variable is switched
  // back before the checks.
  const std::string folder = Platform_GetDesktopFolder();
  ::setenv("CALDREVO_REGISTRY", env_.path("registry.ini").c_str(), 1);
  EXPECT_EQ(folder, demo + "/Screenshots");
  // The test does not create this folder itself, so it must exist by the time its name has been
  // returned.
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace racetest
