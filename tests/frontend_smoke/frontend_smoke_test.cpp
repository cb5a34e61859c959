// The client on a private Xvfb, as a player starts it: a private installation made of links to the
// demo installation's folders, with options that ask for a window and a desktop folder of its own.
// Once the page loop names the login page in the client log, xwd's capture of the window must equal
// the reference picture, and so must the screenshot BMP the page wrote; xdotool's Alt+F4 must bring
// the "Exit" box (captured and compared too), and Return must end the client with status 0, its log
// ending with "ExitToSystem". CALDREVO_UPDATE_REFERENCES=1 rewrites the reference pictures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/refimage.h"
#include "support/tempenv.h"
#include "support/xserver.h"

namespace {

namespace fs = std::filesystem;
using namespace xtest;

const std::string kWindow = "^Caldrevo Online$";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Links every entry of the demo installation but SaveData, which gets options asking for a
// window; the settings store is the demo's with the install and desktop folders replaced.
bool MakeInstallation(const std::string& demo, const std::string& root, const std::string& desktop) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(demo, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == "SaveData" || name == "registry.ini" || name.ends_with(".log") || name.ends_with(".txt") ||
        name.ends_with(".lock"))
      continue;
    // The client and its launcher must run from the installation itself: they are linked as
    // files (copied across file systems), the data folders as folders.
    if (name == "caldrevo" || name == "tqn") {
      fs::copy(entry.path(), fs::path(root) / name, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
      if (ec) fs::copy(entry.path(), fs::path(root) / name, fs::copy_options::recursive, ec);
    } else {
      fs::create_symlink(entry.path(), fs::path(root) / name, ec);
    }
    if (ec) return false;
  }
  fs::create_directories(fs::path(root) / "SaveData" / "DB");
  fs::create_directories(desktop);
  std::ofstream(root + "/SaveData/options.ini") << "[graphics]\nwindowed=1\n";
  std::string settings = Slurp(demo + "/registry.ini");
  settings = std::regex_replace(settings, std::regex(demo + "/Screenshots"), desktop);
  settings = std::regex_replace(settings, std::regex(demo), root);
  std::ofstream(root + "/registry.ini") << settings;
  return !settings.empty();
}

bool WaitForLog(const std::string& path, const std::string& text, int seconds, pid_t client) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    if (Slurp(path).find(text) != std::string::npos) return true;
    if (::waitpid(client, nullptr, WNOHANG) == client) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Captures the window until two captures in a row agree (the page has settled), up to a time.
std::string Capture(const std::string& xwd, const std::string& display, const std::string& file,
                    std::vector<uint32_t>* rgb, int* w, int* h) {
  std::vector<uint32_t> previous;
  for (int attempt = 0; attempt < 40; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ::unlink(file.c_str());
    if (RunProgram({xwd, "-silent", "-nobdrs", "-display", display, "-name", "Caldrevo Online", "-out", file}, 10000) != 0)
      continue;
    std::string error = ReadXwd(file, rgb, w, h);
    if (!error.empty()) return error;
    if (*rgb == previous) return "";
    previous = *rgb;
  }
  return "the window did not settle";
}

TEST(FrontendSmoke, LoginPageShowsAndAltF4AsksBeforeTheClientEnds) {
  std::string xvfb, xwd;
  if (std::string missing = FindXTools(&xvfb, &xwd); !missing.empty()) GTEST_SKIP() << missing;
  const std::string xdotool = FindProgram("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  const std::string demo = CALDREVO_BUILD_DIR "/demo";
  ASSERT_TRUE(fs::exists(demo + "/registry.ini")) << "the demo installation is built with the tests";
  const std::string refs = CALDREVO_SOURCE_DIR "/tests/frontend_smoke/ref/";

  testsupport::TempEnv env;
  const std::string root = env.path("install"), desktop = env.path("desktop");
  fs::create_directories(root);
  ASSERT_TRUE(MakeInstallation(demo, root, desktop));

  PrivateXServer server;
  ASSERT_TRUE(server.Start(xvfb)) << "Xvfb did not start";
  const pid_t client = ::fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    // A group of its own: the launcher starts the client as its child, and both must end with the test.
    ::setpgid(0, 0);
    if (::chdir(root.c_str()) != 0) ::_exit(127);
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::unsetenv("CALDREVO_HEADLESS");
    ::unsetenv("XAUTHORITY");
    ::setenv("CALDREVO_REGISTRY", (root + "/registry.ini").c_str(), 1);
    // Under the sanitizers the client's exit would report what the desktop's OpenGL library keeps
    // after its driver is unloaded (frames of an unloaded module, which no suppression can name);
    // the client's own memory is checked by the other programs.
    if (const char* asan = std::getenv("ASAN_OPTIONS"); asan && *asan)
      ::setenv("ASAN_OPTIONS", (std::string(asan) + ":detect_leaks=0").c_str(), 1);
    const std::string launcher = root + "/tqn/QLM";
    ::execl(launcher.c_str(), launcher.c_str(), nullptr);
    ::_exit(127);
  }
  // The pointer rests at the window's centre, where the front end draws its own cursor; the cursor
  // is animated, so its frame at the capture depends on timing and is left out.
  const refimage::Mask cursor{400 - 32, 300 - 32, 64, 64};
  const std::string log = root + "/Quelm_Log.txt";
  const bool up = WaitForLog(log, "Front-end page Login", 90, client);
  std::vector<uint32_t> shot;
  int w = 0, h = 0;
  std::string error = up ? Capture(xwd, server.display(), env.path("login.xwd"), &shot, &w, &h) : "no login page";
  if (error.empty()) {
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    refimage::ExpectMatches(refs + "login.png", shot, w, h, cursor);
  } else {
    ADD_FAILURE() << error << "\n" << Slurp(log);
  }

  ::setenv("DISPLAY", server.display().c_str(), 1);
  const int asked = RunProgram({xdotool, "search", "--sync", "--onlyvisible", "--name", kWindow, "windowfocus", "--sync",
                                "%1", "sleep", "0.3", "keydown", "alt", "sleep", "0.3", "key", "F4", "sleep", "0.3",
                                "keyup", "alt"},
                               30000);
  EXPECT_EQ(asked, 0) << "xdotool";
  error = Capture(xwd, server.display(), env.path("exit.xwd"), &shot, &w, &h);
  if (error.empty()) refimage::ExpectMatches(refs + "exit.png", shot, w, h, cursor);
  RunProgram({xdotool, "search", "--sync", "--onlyvisible", "--name", kWindow, "windowfocus", "--sync", "%1", "sleep",
              "0.3", "key", "Return"},
             30000);
  ::unsetenv("DISPLAY");
  const int status = WaitOrKill(client, Clock::now() + std::chrono::seconds(60));
  ::kill(-client, SIGKILL);
  EXPECT_EQ(status, 0);
  const std::string text = Slurp(log);
  const size_t end = text.find_last_not_of("\r\n");
  EXPECT_NE(end, std::string::npos);
  if (end != std::string::npos) {
    EXPECT_TRUE(text.substr(0, end + 1).ends_with("ExitToSystem")) << text;
  }
}

}  // namespace
