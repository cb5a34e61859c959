// The client on a private Xvfb, as a player starts it: a private installation made of links to the
// demo installation's folders, with options that ask for a window and a desktop folder of its own.
// The login page downloads its shard list at once: by default from a listener that never answers,
// so that the page stays under its "Looking for servers..." box. Once the client says in its log
// that the login page is up, xwd's capture of the window must equal the reference picture; xdotool's
// Alt+F4 must bring the "Exit" box (captured and compared too), and Return must end the client with
// status 0, its log ending with "ExitToSystem". With the four stand-in servers on free ports and a
// shard list of the test's own, the login goes on to the persona dialog and "Home". The window's close,
// sent as a window manager sends it, must end the client the same way. With NoFrontEnd on, the
// same installation runs the demo race instead, held at a fixed tick so that its frame is compared
// too; the close ends it too; Up held through xdotool drives the player's car off its grid slot.
// CALDREVO_UPDATE_REFERENCES=1 rewrites the reference pictures.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <memory>

#include "support/paths.h"
#include "support/refimage.h"
#include "support/standins.h"
#include "support/tempenv.h"
#include "support/xserver.h"

namespace {

namespace fs = std::filesystem;
using namespace xtest;

const std::string kWindow = "^Caldrevo Online$";
// The client's own word that a screen has been drawn and reads input: a slow build (the thread
// checker's) gets there many times later than a plain one, so the tests wait for it, never for time.
const std::string kLoginUp = "Front-end page Login is up";
const std::string kRaceUp = "The race window is up";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Links every entry of the folder into `to` but those named in `left`; false when one failed.
bool LinkEntries(const fs::path& from, const fs::path& to, std::initializer_list<const char*> left) {
  std::error_code ec;
  fs::create_directories(to, ec);
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    const std::string name = entry.path().filename().string();
    if (std::find(left.begin(), left.end(), name) != left.end()) continue;
    fs::create_symlink(entry.path(), to / name, ec);
    if (ec) return false;
  }
  return !ec;
}

// Links every entry of the demo installation but SaveData, which gets options asking for a
// window; the settings store is the demo's with the install and desktop folders replaced. Without
// `introMovies` the movie folder lacks the two intro movies, as a player's installation may: the
// client then starts straight at its title screen (the movies cost each start some seconds).
bool MakeInstallation(const std::string& demo, const std::string& root, const std::string& desktop,
                      const std::string& clientSettings, const std::string& options, bool introMovies,
                      const std::function<std::string(std::string)>& servers) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(demo, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == "SaveData" || name == "registry.ini" || name.ends_with(".log") || name.ends_with(".txt") ||
        name.ends_with(".lock"))
      continue;
    if (name == "Data" && !introMovies) {
      if (!LinkEntries(entry.path(), fs::path(root) / name, {"Movies"}) ||
          !LinkEntries(entry.path() / "Movies", fs::path(root) / name / "Movies", {"ozlogo.mad", "QLtitle.mad"}))
        return false;
      continue;
    }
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
  std::ofstream(root + "/SaveData/options.ini") << options;
  std::string settings = Slurp(demo + "/registry.ini");
  settings = std::regex_replace(settings, std::regex(demo + "/Screenshots"), desktop);
  settings = std::regex_replace(settings, std::regex(demo), root);
  settings = servers(settings);
  const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrelli\\Caldrevo]\n";
  if (const size_t at = settings.find(key); at != std::string::npos)
    settings.insert(at + key.size(), clientSettings);
  else if (!clientSettings.empty())
    return false;
  std::ofstream(root + "/registry.ini") << settings;
  return !settings.empty();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Waits until the log holds the text `times` times.
bool WaitForLog(const std::string& path, const std::string& text, int seconds, pid_t client, size_t times = 1) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    if (Count(Slurp(path), text) >= times) return true;
    if (::waitpid(client, nullptr, WNOHANG) == client) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Asks the window of that name to close as a window manager does when its close button is pressed:
// a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. Xvfb has no window manager, so the
// window is a direct child of the root. Xlib is reached through dlopen, as the client reaches it;
// "" when sent, else what went wrong.
std::string SendWindowClose(const std::string& display, const char* title) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return "libX11.so.6 did not load";
  auto fn = [x11](const char* name) { return dlsym(x11, name); };
  auto open = reinterpret_cast<Display* (*)(const char*)>(fn("XOpenDisplay"));
  auto close = reinterpret_cast<int (*)(Display*)>(fn("XCloseDisplay"));
  auto intern = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(fn("XInternAtom"));
  auto query = reinterpret_cast<Status (*)(Display*, Window, Window*, Window*, Window**, unsigned*)>(fn("XQueryTree"));
  auto fetch = reinterpret_cast<Status (*)(Display*, Window, char**)>(fn("XFetchName"));
  auto release = reinterpret_cast<int (*)(void*)>(fn("XFree"));
  auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(fn("XSendEvent"));
  auto sync = reinterpret_cast<int (*)(Display*, Bool)>(fn("XSync"));
  std::string error;
  Display* d = open && close && intern && query && fetch && release && send && sync ? open(display.c_str()) : nullptr;
  if (!d) {
    error = "no connection to " + display;
  } else {
    Window root = 0, parent = 0, *children = nullptr, target = 0;
    unsigned count = 0;
    if (query(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !target; ++i) {
        char* name = nullptr;
        if (fetch(d, children[i], &name) && name) {
          if (std::strcmp(name, title) == 0) target = children[i];
          release(name);
        }
      }
      if (children) release(children);
    }
    if (!target) {
      error = std::string("no window named ") + title;
    } else {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = target;
      event.xclient.message_type = intern(d, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(intern(d, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      if (!send(d, target, False, NoEventMask, &event)) error = "the close was not sent";
      sync(d, False);
    }
    close(d);
  }
  dlclose(x11);
  return error;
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

// The client started from a private installation on a private Xvfb, in a process group of its own
// (the launcher starts the client as its child, and both must end with the test).
class FrontendSmoke : public ::testing::Test {
 protected:
  // Lines added to the client's own settings key.
  virtual std::string ClientSettings() const { return ""; }
  // The player's options file: a window, so that the start asks nothing.
  virtual std::string Options() const { return "[graphics]\nwindowed=1\n"; }
  // The shard list served with the four stand-ins; "" serves none: the download is held.
  virtual std::string Shards() const { return ""; }
  // The account the launcher hands over; "" the demo's.
  virtual std::string Account() const { return ""; }
  // Whether the installation has the intro movies: only their own test waits through them.
  virtual bool IntroMovies() const { return false; }

  // A listener that takes the connection of the shard list's download and never answers it; the
  // download's stall limit is raised past any test's length.
  std::string HoldTheShardList(std::string settings) {
    held_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (held_ < 0 || ::bind(held_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(held_, 4) != 0 ||
        ::getsockname(held_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return "";
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/shards.ini";
    settings = std::regex_replace(settings, std::regex("\"ShardUrl\"=[^\n]*"),
                                  "\"ShardUrl\"=\"" + url + "\"\n\"HttpLowSpeedTime\"=dword:00000258");
    return settings;
  }

  void SetUp() override {
    if (std::string missing = FindXTools(&xvfb_, &xwd_); !missing.empty()) GTEST_SKIP() << missing;
    xdotool_ = FindProgram("xdotool");
    if (xdotool_.empty()) GTEST_SKIP() << "xdotool is not installed";
    const std::string demo = testsupport::BuildDir() + "/demo";
    ASSERT_TRUE(fs::exists(demo + "/registry.ini")) << "the demo installation is built with the tests";
    root_ = env_.path("install");
    desktop_ = env_.path("desktop");
    log_ = root_ + "/Quelm_Log.txt";
    fs::create_directories(root_);
    if (!Shards().empty()) {
      standins_ = std::make_unique<testsupport::StandIns>(env_.path("servers"), demo, demo + "/registry.ini");
      fs::create_directories(env_.path("servers"));
      ASSERT_EQ(standins_->Start(Shards()), "");
    }
    ASSERT_TRUE(MakeInstallation(demo, root_, desktop_, ClientSettings(), Options(), IntroMovies(),
                                 [this](std::string settings) {
      return standins_ ? standins_->Settings(settings, Account()) : HoldTheShardList(settings);
    }));
    ASSERT_TRUE(server_.Start(xvfb_)) << "Xvfb did not start";
    client_ = ::fork();
    ASSERT_GE(client_, 0);
    if (client_ == 0) {
      ::setpgid(0, 0);
      if (::chdir(root_.c_str()) != 0) ::_exit(127);
      ::setenv("DISPLAY", server_.display().c_str(), 1);
      ::setenv("SDL_VIDEODRIVER", "x11", 1);
      ::unsetenv("CALDREVO_HEADLESS");
      ::unsetenv("XAUTHORITY");
      ::setenv("CALDREVO_REGISTRY", (root_ + "/registry.ini").c_str(), 1);
      // Under the sanitizers the client's exit would report what the desktop's OpenGL library keeps
      // after its driver is unloaded (frames of an unloaded module, which no suppression can name);
      // the client's own memory is checked by the other programs.
      if (const char* asan = std::getenv("ASAN_OPTIONS"); asan && *asan)
        ::setenv("ASAN_OPTIONS", (std::string(asan) + ":detect_leaks=0").c_str(), 1);
      const std::string launcher = root_ + "/tqn/QLM";
      ::execl(launcher.c_str(), launcher.c_str(), nullptr);
      ::_exit(127);
    }
  }

  void TearDown() override {
    if (client_ > 0) {
      ::kill(-client_, SIGKILL);
      if (!ended_) ::waitpid(client_, nullptr, 0);
    }
    standins_.reset();
    if (held_ >= 0) ::close(held_);
  }

  // Keys sent to the client's window by xdotool, as a player types them; xdotool's status.
  int Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {xdotool_, "search", "--sync", "--onlyvisible", "--name", kWindow, "windowfocus",
                                     "--sync", "%1", "sleep", "0.3"};
    args.insert(args.end(), keys.begin(), keys.end());
    ::setenv("DISPLAY", server_.display().c_str(), 1);
    const int status = RunProgram(args, 30000);
    ::unsetenv("DISPLAY");
    return status;
  }
  // A player's click at a point of the window: pressed and let go a moment later, as a hand does.
  int Click(int x, int y) {
    return Keys({"mousemove", "--window", "%1", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown", "1",
                 "sleep", "0.2", "mouseup", "1", "sleep", "0.5"});
  }
  // The settled window compared with a reference picture of ref/, leaving out the masks.
  void ExpectScreen(const std::string& name, std::initializer_list<refimage::Mask> masks) {
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    const std::string error = Capture(xwd_, server_.display(), env_.path(name + ".xwd"), &shot, &w, &h);
    ASSERT_EQ(error, "") << name;
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    refimage::ExpectMatches(testsupport::SourceDir() + "/tests/frontend_smoke/ref/" + name + ".png", shot, w, h, masks);
  }

  // The client's exit status once it ended (-1 when it had to be killed).
  int WaitForEnd(int seconds) {
    const int status = WaitOrKill(client_, Clock::now() + std::chrono::seconds(seconds));
    ended_ = true;
    return status;
  }

  void ExpectLogEndsWithExitToSystem() {
    const std::string text = Slurp(log_);
    const size_t end = text.find_last_not_of("\r\n");
    ASSERT_NE(end, std::string::npos);
    // After the game's last line only the online session's end may follow: the login library
    // freeing its ticket library.
    const std::string tail = text.substr(0, end + 1);
    EXPECT_TRUE(tail.ends_with("ExitToSystem") ||
                (tail.find("ExitToSystem\n") != std::string::npos && tail.ends_with("End TQNLogin Log")))
        << text;
  }

  std::string xvfb_, xwd_, xdotool_;
  testsupport::TempEnv env_;
  std::string root_, desktop_, log_;
  PrivateXServer server_;
  pid_t client_ = -1;
  bool ended_ = false;
  std::unique_ptr<testsupport::StandIns> standins_;
  int held_ = -1;
};

// The login page under its "Looking for servers..." box: the box's Cancel (Escape) asks the "Exit"
// question, whose Return ends the client.
TEST_F(FrontendSmoke, LoginPageShowsAndCancelAsksBeforeTheClientEnds) {
  const std::string refs = testsupport::SourceDir() + "/tests/frontend_smoke/ref/";
  // The pointer rests at the window's centre, where the front end draws its own cursor; the cursor
  // is animated, so its frame at the capture depends on timing and is left out.
  const refimage::Mask cursor{400 - 32, 300 - 32, 64, 64};
  const bool up = WaitForLog(log_, kLoginUp, 180, client_);
  std::vector<uint32_t> shot;
  int w = 0, h = 0;
  std::string error = up ? Capture(xwd_, server_.display(), env_.path("login.xwd"), &shot, &w, &h) : "no login page";
  if (error.empty()) {
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    refimage::ExpectMatches(refs + "login.png", shot, w, h, cursor);
  } else {
    ADD_FAILURE() << error << "\n" << Slurp(log_);
  }

  EXPECT_EQ(Keys({"key", "Escape"}), 0) << "xdotool";
  error = Capture(xwd_, server_.display(), env_.path("exit.xwd"), &shot, &w, &h);
  if (error.empty()) refimage::ExpectMatches(refs + "exit.png", shot, w, h, cursor);
  Keys({"key", "Return"});
  EXPECT_EQ(WaitForEnd(60), 0);
  ExpectLogEndsWithExitToSystem();
}

// The window's close button: the client ends as the player asked, without the "Exit" box.
TEST_F(FrontendSmoke, WindowCloseEndsTheClient) {
  ASSERT_TRUE(WaitForLog(log_, kLoginUp, 180, client_)) << Slurp(log_);
  // A close before the page runs would end the client without the page's exit: the page is seen
  // drawn first.
  std::vector<uint32_t> shot;
  int w = 0, h = 0;
  std::string error = Capture(xwd_, server_.display(), env_.path("login.xwd"), &shot, &w, &h);
  ASSERT_EQ(error, "");
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/frontend_smoke/ref/login.png", shot, w, h,
                          refimage::Mask{400 - 32, 300 - 32, 64, 64});
  error = SendWindowClose(server_.display(), "Caldrevo Online");
  ASSERT_EQ(error, "");
  EXPECT_EQ(WaitForEnd(60), 0);
  // The close goes to the page as its exit and, through the window's own close, to the quit that
  // ends the process at the main thread's next timer tick: whichever the main thread meets first
  // ends the client. So the log ends with the page's exit or with the page itself, nothing after
  // it (no box, no error). Under the sanitizers the quit has been seen to win. The music's lines
  // (a tune queued, the DJ's phrases) come from its own service meanwhile and are passed over.
  const std::string text = Slurp(log_);
  std::string upToEnd = text;
  for (;;) {
    const size_t end = upToEnd.find_last_not_of("\r\n");
    ASSERT_NE(end, std::string::npos);
    upToEnd.resize(end + 1);
    const size_t start = upToEnd.find_last_of('\n') + 1;  // 0 when there is one line
    if (upToEnd.compare(start, 8, "Speech: ") != 0 && upToEnd.compare(start, 7, "Music: ") != 0) break;
    upToEnd.resize(start);
  }
  EXPECT_TRUE(upToEnd.ends_with("ExitToSystem") || upToEnd.ends_with(kLoginUp)) << text;
}

// The intro movies: Escape pressed all through them leaves the publisher's logo playing and skips
// the title movie; the client's log gives each its line, and the front end still comes up.
class IntroMovieSmoke : public FrontendSmoke {
 protected:
  bool IntroMovies() const override { return true; }
};

TEST_F(IntroMovieSmoke, EscapeSkipsTheTitleMovieButNotTheLogo) {
  ::setenv("DISPLAY", server_.display().c_str(), 1);
  const auto until = Clock::now() + std::chrono::seconds(180);
  while (Slurp(log_).find("playmad - QLtitle.mad") == std::string::npos && Clock::now() < until &&
         ::waitpid(client_, nullptr, WNOHANG) != client_) {
    RunProgram({xdotool_, "search", "--onlyvisible", "--name", kWindow, "windowfocus", "%1", "key", "Escape"}, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  ::unsetenv("DISPLAY");
  const std::string text = Slurp(log_);
  EXPECT_TRUE(std::regex_search(text, std::regex("playmad - ozlogo\\.mad: 320 x 240, [1-9][0-9]* frames shown, [0-9]+ "
                                                 "dropped, not skipped")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("playmad - QLtitle\\.mad: 320 x 240, [0-9]+ frames shown, [0-9]+ "
                                                 "dropped, skipped")))
      << text;
  EXPECT_TRUE(WaitForLog(log_, kLoginUp, 180, client_)) << Slurp(log_);
}

// The X server going away under the login page (its display closed): the client ends as on a
// closed window, with status 0 and no crash report, and its log says why.
TEST_F(FrontendSmoke, TheXServerGoingAwayEndsTheClientCleanly) {
  ASSERT_TRUE(WaitForLog(log_, kLoginUp, 180, client_)) << Slurp(log_);
  std::vector<uint32_t> shot;
  int w = 0, h = 0;
  ASSERT_EQ(Capture(xwd_, server_.display(), env_.path("login.xwd"), &shot, &w, &h), "");
  server_.Stop();
  EXPECT_EQ(WaitForEnd(60), 0) << Slurp(log_);
  const std::string text = Slurp(log_);
  EXPECT_NE(text.find("The connection to the X server was lost"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(root_ + "/except.txt")) << Slurp(root_ + "/except.txt");
}

// Full screen in the options: the start asks whether to run full screen, in a box of its own on the
// display. The X server going away under that box ends the client with a failure as soon as it
// tries to make its window, without a crash report, and the log says why (it said nothing).
class FullScreenQuestionSmoke : public FrontendSmoke {
 protected:
  std::string Options() const override { return "[graphics]\nwindowed=0\n"; }
};

// The box is found in the server's window tree by its title: xwininfo reads a title of any text
// type, where xdotool's name search misses one whose type is not the ones it knows.
bool WindowShows(const std::string& display, const std::string& title, int seconds) {
  const std::string command = "xwininfo -display " + display + " -root -tree 2>/dev/null";
  for (int tenth = 0; tenth < seconds * 10; ++tenth) {
    std::string tree;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, pipe)) tree += buf;
      pclose(pipe);
    }
    if (tree.find("\"" + title + "\"") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST_F(FullScreenQuestionSmoke, TheXServerGoingAwayUnderTheQuestionEndsTheClientCleanly) {
  ASSERT_TRUE(WindowShows(server_.display(), "Caldrevo Online", 120)) << "the question did not show\n" << Slurp(log_);
  server_.Stop();
  const int status = WaitForEnd(60);
  EXPECT_NE(status, -1) << "the client did not end\n" << Slurp(log_);
  EXPECT_EQ(status, 1) << Slurp(log_);
  const std::string text = Slurp(log_);
  EXPECT_NE(text.find("The connection to the X server was lost"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(root_ + "/except.txt")) << Slurp(root_ + "/except.txt");
}

// The demo race: the same installation with NoFrontEnd on.
class DemoRaceSmoke : public FrontendSmoke {
 protected:
  std::string ClientSettings() const override { return "\"NoFrontEnd\"=dword:00000001\n"; }
};

// The race holds at a fixed tick of its countdown (its clock stops, frames go on), so that the
// window shows one frame that must equal the reference picture (ref/race.png: the chase camera
// behind the player's car on the grid, drawn by the software driver at 640x480). The tick lies past
// the start camera's path, whose pose follows the simulation clock: that clock runs on while the
// input ring is empty, so under load the path's pose at a race tick differs from run to run.
// The window's close leaves the race through its own exit, and the client ends with status 0
// without a crash file.
class DemoRaceFrameSmoke : public FrontendSmoke {
 protected:
  static constexpr int kHoldTick = 640;
  // The software driver draws the window, as it draws headless: the reference is its frame.
  std::string ClientSettings() const override {
    return "\"NoFrontEnd\"=dword:00000001\n\"Peltro Driver File\"=\"softz.so\"\n";
  }
  void SetUp() override {
    // The client inherits the hold from the test's environment.
    ::setenv("CALDREVO_DEMO_RACE_HOLD", std::to_string(kHoldTick).c_str(), 1);
    FrontendSmoke::SetUp();
    ::unsetenv("CALDREVO_DEMO_RACE_HOLD");
  }
};

TEST_F(DemoRaceFrameSmoke, TheRaceShowsTheReferenceFrameAndTheCloseEndsIt) {
  const std::string held = "The race holds at tick " + std::to_string(kHoldTick);
  ASSERT_TRUE(WaitForLog(log_, held, 180, client_)) << Slurp(log_);
  std::vector<uint32_t> shot;
  int w = 0, h = 0;
  const std::string error = Capture(xwd_, server_.display(), env_.path("race.xwd"), &shot, &w, &h);
  ASSERT_EQ(error, "");
  // The race's window takes the options' race size, 640x480 by default.
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // One run in a few under load shows some tens of pixels apart along the horizon, the cause not
  // found yet: up to a thousandth of the window may differ; a wrong camera, sky or world differs in
  // tens of thousands.
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/frontend_smoke/ref/race.png", shot, w, h, {}, w * h / 1000);
  ASSERT_EQ(SendWindowClose(server_.display(), "Caldrevo Online"), "");
  EXPECT_EQ(WaitForEnd(60), 0) << Slurp(log_);
  const std::string text = Slurp(log_);
  EXPECT_NE(text.find("The demo race ended after " + std::to_string(kHoldTick) + " ticks"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(root_ + "/except.txt"));
}

// Alt+F4 in the race: the race's own exit too, not the front end's "Exit" box.
TEST_F(DemoRaceSmoke, AltF4EndsTheRaceAndTheClient) {
  ASSERT_TRUE(WaitForLog(log_, kRaceUp, 240, client_)) << Slurp(log_);
  ::setenv("DISPLAY", server_.display().c_str(), 1);
  const int sent = RunProgram({xdotool_, "search", "--sync", "--onlyvisible", "--name", kWindow, "windowfocus", "--sync",
                               "%1", "sleep", "0.3", "keydown", "alt", "sleep", "0.3", "key", "F4", "sleep", "0.3",
                               "keyup", "alt"},
                              30000);
  ::unsetenv("DISPLAY");
  EXPECT_EQ(sent, 0) << "xdotool";
  EXPECT_EQ(WaitForEnd(60), 0) << Slurp(log_);
  EXPECT_NE(Slurp(log_).find("The demo race ended after"), std::string::npos) << Slurp(log_);
  EXPECT_FALSE(fs::exists(root_ + "/except.txt"));
}

// The window destroyed by another client (xdotool's windowclose, a window manager's destroy), not
// asked to close: the race ends through its own exit as on a close, the client with status 0 and
// no crash report, rather than drawing on into a window that is gone.
TEST_F(DemoRaceSmoke, DestroyingTheWindowEndsTheRaceAndTheClient) {
  ASSERT_TRUE(WaitForLog(log_, kRaceUp, 240, client_)) << Slurp(log_);
  ::setenv("DISPLAY", server_.display().c_str(), 1);
  const int sent = RunProgram({xdotool_, "search", "--sync", "--onlyvisible", "--name", kWindow, "windowclose"}, 30000);
  ::unsetenv("DISPLAY");
  EXPECT_EQ(sent, 0) << "xdotool";
  EXPECT_EQ(WaitForEnd(60), 0) << Slurp(log_);
  const std::string text = Slurp(log_);
  EXPECT_NE(text.find("The window was destroyed by another client"), std::string::npos) << text;
  EXPECT_NE(text.find("The demo race ended after"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(root_ + "/except.txt")) << Slurp(root_ + "/except.txt");
}

// The X server going away in the race, which draws and presents frames all the time: the race ends
// through its own exit as on a lost window, the client with status 0 and no crash report, and the
// log says why.
TEST_F(DemoRaceSmoke, TheXServerGoingAwayEndsTheRaceCleanly) {
  ASSERT_TRUE(WaitForLog(log_, kRaceUp, 240, client_)) << Slurp(log_);
  server_.Stop();
  EXPECT_EQ(WaitForEnd(60), 0) << Slurp(log_);
  const std::string text = Slurp(log_);
  EXPECT_NE(text.find("The connection to the X server was lost"), std::string::npos) << text;
  EXPECT_NE(text.find("The demo race ended after"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(root_ + "/except.txt")) << Slurp(root_ + "/except.txt");
}

// Up held in the race window once the countdown has let the cars go, as a player holds it: the
// player's car drives off its grid slot, and the race's teardown lines say so. The client's
// single-copy lock and SDL's runtime files go to a runtime folder of the test's own, so that a
// client left running elsewhere on the machine cannot turn this one away.
class DemoRaceDriveSmoke : public DemoRaceSmoke {
 protected:
  void SetUp() override {
    const std::string runtime = env_.path("xdg-runtime");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string before = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    DemoRaceSmoke::SetUp();
    if (saved) ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }
};

TEST_F(DemoRaceDriveSmoke, HoldingUpAfterTheCountdownDrivesThePlayersCar) {
  ASSERT_TRUE(WaitForLog(log_, kRaceUp, 240, client_)) << Slurp(log_);
  // The countdown's start comes 16 s of race time after the window is up; a loaded machine may
  // draw the race slower than that.
  ASSERT_TRUE(WaitForLog(log_, "Race countdown: go at tick", 300, client_)) << Slurp(log_);
  ::setenv("DISPLAY", server_.display().c_str(), 1);
  const int sent = RunProgram({xdotool_, "search", "--sync", "--onlyvisible", "--name", kWindow, "windowfocus", "--sync",
                               "%1", "sleep", "0.3", "keydown", "Up", "sleep", "3", "keyup", "Up"},
                              60000);
  ::unsetenv("DISPLAY");
  EXPECT_EQ(sent, 0) << "xdotool";
  ASSERT_EQ(SendWindowClose(server_.display(), "Caldrevo Online"), "");
  EXPECT_EQ(WaitForEnd(60), 0) << Slurp(log_);
  const std::string text = Slurp(log_);
  std::smatch m;
  // The end line: the car is no longer at its grid slot.
  ASSERT_TRUE(std::regex_search(text, m,
                                std::regex("The demo race ended after \\d+ ticks: the player's car at slice (-?\\d+) "
                                           "\\(grid slice (-?\\d+)\\)")))
      << text;
  EXPECT_NE(m[1].str(), m[2].str()) << text;
  // The player's teardown line: the slices it drove forward.
  ASSERT_TRUE(std::regex_search(text, m, std::regex("Demo race car \\d+: .*, player, (-?\\d+) slices covered"))) << text;
  EXPECT_GT(std::stoi(m[1]), 0) << text;
  // It moved only after the start, at race tick 1024.
  ASSERT_TRUE(std::regex_search(text, m, std::regex("The player's car first moved at race tick (-?\\d+)"))) << text;
  EXPECT_GE(std::stoi(m[1]), 1024) << text;
  EXPECT_FALSE(fs::exists(root_ + "/except.txt")) << Slurp(root_ + "/except.txt");
}

}  // namespace

// A new player's replay: logged in with the demo persona, the Home page's "Replays" button lists
// the last race and the demo's saved replay, and "View" on "Demo" runs it in the race screen
// ("Simulation(replay)") with the VCR panel, which comes with the pointer. The replay is held at a
// fixed tick of its countdown as the demo race's frame test holds its race (the replay's cameras
// follow the clock), and the frame must equal the reference picture (ref/replay.png: the software
// driver's 640x480 frame, the three cars on the grid). The panel's rectangle is left out of the
// comparison: its fade-in stands at whatever level it had reached when the clock stopped, which
// differs from run to run. The window's close then ends the client with status 0.
class ReplaySmoke : public FrontendSmoke {
 protected:
  static constexpr int kHoldTick = 640;
  std::string ClientSettings() const override { return "\"Peltro Driver File\"=\"softz.so\"\n"; }
  std::string Shards() const override { return testsupport::StandIns::DemoShards(); }
  void SetUp() override {
    ::setenv("CALDREVO_DEMO_RACE_HOLD", std::to_string(kHoldTick).c_str(), 1);
    FrontendSmoke::SetUp();
    ::unsetenv("CALDREVO_DEMO_RACE_HOLD");
    if (IsSkipped() || HasFatalFailure()) return;
    // The saves are listed when the dialog opens, long after the client starts.
    const fs::path saves = fs::path(root_) / "SaveData" / "Saves";
    fs::create_directories(saves);
    fs::copy_file(testsupport::BuildDir() + "/demo/SaveData/Saves/Demo.rpm", saves / "Demo.rpm");
  }
};

TEST_F(ReplaySmoke, TheDemoReplayPlaysFromTheHomePage) {
  ASSERT_TRUE(WaitForLog(log_, "Persona dialog PersonaSelect opens", 180, client_)) << Slurp(log_);
  std::vector<uint32_t> shot;
  int w = 0, h = 0;
  ASSERT_EQ(Capture(xwd_, server_.display(), env_.path("select.xwd"), &shot, &w, &h), "");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Front-end page Home is up", 120, client_)) << Slurp(log_);
  ASSERT_EQ(Click(400, 416), 0) << "xdotool";  // "Replays"
  ASSERT_EQ(Capture(xwd_, server_.display(), env_.path("dialog.xwd"), &shot, &w, &h), "");
  ASSERT_EQ(Click(228, 180), 0);  // the list's second row, "Demo"
  ASSERT_EQ(Click(259, 452), 0);  // "View"
  ASSERT_TRUE(WaitForLog(log_, "Simulation(replay)", 60, client_)) << Slurp(log_);
  const std::string held = "The race holds at tick " + std::to_string(kHoldTick);
  ASSERT_TRUE(WaitForLog(log_, held, 240, client_)) << Slurp(log_);
  // The panel shows while the pointer moves.
  ASSERT_EQ(Click(300, 300), 0);
  const std::string error = Capture(xwd_, server_.display(), env_.path("replay.xwd"), &shot, &w, &h);
  ASSERT_EQ(error, "");
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // The panel at the window's foot (the pointer rests above it) and the track effect's sparks
  // beside the road on the left are left out: the sparks' spread draws on the random stream the
  // front end's music and speech also take from, as real time has it. As in the race frame's test,
  // a thousandth of the rest may differ.
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/frontend_smoke/ref/replay.png", shot, w, h,
                          {refimage::Mask{0, 416, 640, 64}, refimage::Mask{80, 170, 100, 70}}, w * h / 1000);
  ASSERT_EQ(SendWindowClose(server_.display(), "Caldrevo Online"), "");
  EXPECT_EQ(WaitForEnd(60), 0) << Slurp(log_);
  EXPECT_FALSE(fs::exists(root_ + "/except.txt")) << Slurp(root_ + "/except.txt");
}

// The login against the four stand-ins on free ports, with a shard list of the test's own: the
// login page downloads it, logs the demo account in and opens the persona dialog, which lists
// "Demo Driver" on "Harbour City" and the shards ("Old Town" "Unavailable", last). Its capture
// equals the reference outside the ping column (the times differ from run to run); Return enters
// the game and "Home" follows (compared too); Alt+F4, Return end the client with status 0.
class LoginSmoke : public FrontendSmoke {
 protected:
  std::string Shards() const override { return testsupport::StandIns::DemoShards(); }
  // The shard rows' ping column, and the pointer's cursor at the window's centre.
  const refimage::Mask pings_{570, 322, 124, 130};
  const refimage::Mask cursor_{400 - 32, 300 - 32, 64, 64};

  // The window settled after the log says `line`: what comes next may be typed.
  void Settled(const std::string& line, size_t times = 1) {
    ASSERT_TRUE(WaitForLog(log_, line, 120, client_, times)) << line << "\n" << Slurp(log_);
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    ASSERT_EQ(Capture(xwd_, server_.display(), env_.path("settled.xwd"), &shot, &w, &h), "") << line;
  }
  // The first column of the first row of a query, read by Python's sqlite3.
  std::string PythonQuery(const std::string& db, const std::string& sql) {
    const std::string command = "python3 -c \"import sqlite3,sys; r=sqlite3.connect(sys.argv[1]).execute(sys.argv[2])"
                                ".fetchone(); print(r[0] if r else '')\" '" + db + "' \"" + sql + "\"";
    std::string out;
    if (FILE* py = ::popen(command.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, py)) out += buf;
      ::pclose(py);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  void LeaveWithAltF4() {
    ASSERT_EQ(Keys({"keydown", "alt", "sleep", "0.3", "key", "F4", "sleep", "0.3", "keyup", "alt"}), 0);
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    ASSERT_EQ(Capture(xwd_, server_.display(), env_.path("exit.xwd"), &shot, &w, &h), "");
    ASSERT_EQ(Keys({"key", "Return"}), 0);
    EXPECT_EQ(WaitForEnd(60), 0) << Slurp(log_);
  }
};

TEST_F(LoginSmoke, ThePersonaDialogListsTheDemoPersonaAndReturnEntersTheGame) {
  ASSERT_TRUE(WaitForLog(log_, "Persona dialog PersonaSelect opens", 180, client_)) << Slurp(log_);
  ExpectScreen("persona_select", {pings_, cursor_});
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Front-end page Home is up", 120, client_)) << Slurp(log_);
  ExpectScreen("home", {cursor_});
  LeaveWithAltF4();
  const std::string text = Slurp(log_);
  for (const char* line : {"User Logged on... name=demo", "Persona Selected", "Front-end page Home"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  ExpectLogEndsWithExitToSystem();
  // The database stand-in's reports table the page line.
  EXPECT_NE(PythonQuery(standins_->Database(), "SELECT COUNT(*) FROM reports WHERE text LIKE '%Home%'"), "0");
}

// The account without personas: the dialog opens in shard mode with only "Create" enabled (its
// capture compared); Create, the name "Rookie" typed, the first car and the creation's news accepted
// bring "Home". Python's sqlite3 then finds "Rookie" on shard 1 in the login stand-in's store and
// its car in the database stand-in's.
class NewPlayerSmoke : public LoginSmoke {
 protected:
  std::string Account() const override { return "newbie"; }
};

TEST_F(NewPlayerSmoke, ANewPlayerCreatesRookieAndEntersTheGame) {
  ASSERT_TRUE(WaitForLog(log_, "Persona dialog PersonaSelect opens", 180, client_)) << Slurp(log_);
  ExpectScreen("persona_select_new", {pings_, cursor_});
  ASSERT_EQ(Click(330, 490), 0) << "xdotool";  // "Create"
  Settled("Persona dialog PersonaCreate opens");
  // xdotool's type takes every word after it as text: the name goes alone.
  ASSERT_EQ(Keys({"type", "--delay", "100", "Rookie"}), 0);
  ASSERT_EQ(Keys({"key", "Return"}), 0);
  Settled("Persona dialog StarterCar opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0);
  Settled("Persona dialog CreationComplete opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0);
  ASSERT_TRUE(WaitForLog(log_, "Front-end page Home is up", 120, client_)) << Slurp(log_);
  LeaveWithAltF4();
  const std::string id =
      PythonQuery(standins_->LoginStore(), "SELECT game_user_id FROM personas WHERE name = 'Rookie' AND shard_id = 1");
  ASSERT_FALSE(id.empty()) << Slurp(log_);
  EXPECT_EQ(PythonQuery(standins_->LoginStore(), "SELECT COUNT(*) FROM personas p JOIN accounts a ON "
                                                 "a.customer_id = p.customer_id WHERE p.name = 'Rookie' AND a.name = 'newbie'"),
            "1");
  EXPECT_EQ(PythonQuery(standins_->Database(), "SELECT COUNT(*) FROM store_parts WHERE owner_id = " + id), "1");
  EXPECT_EQ(PythonQuery(standins_->Database(), "SELECT name FROM persona_records WHERE persona_id = " + id), "Rookie");
}

// Alt+O on the Home page opens the options dialog; each of its pages in turn is captured and
// compared; a changed HUD choice, kept with OK, is in the options file after the client ends, as
// Python's configparser reads it. Clicks are in the front end's 800 x 600 co-ordinates. (The login
// page's boxes hold the keys while they run, so the player gets there logged in.)
class OptionsSmoke : public LoginSmoke {
 protected:
  std::string Options() const override { return "[graphics]\nwindowed=1\n[hud]\nbIsElementShown_0=1\n"; }
};

TEST_F(OptionsSmoke, AltOOpensTheOptionsAndOkKeepsAChangedChoice) {
  const std::string refs = testsupport::SourceDir() + "/tests/frontend_smoke/ref/";
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  Settled("Front-end page Home is up");
  ::setenv("DISPLAY", server_.display().c_str(), 1);
  const int opened = RunProgram({xdotool_, "search", "--sync", "--onlyvisible", "--name", kWindow, "windowfocus",
                                 "--sync", "%1", "sleep", "0.3", "keydown", "alt", "sleep", "0.3", "key", "o", "sleep",
                                 "0.3", "keyup", "alt", "sleep", "0.5"},
                                30000);
  ::unsetenv("DISPLAY");
  ASSERT_EQ(opened, 0) << "xdotool";
  // The tabs across the dialog's top, as the page's reference pictures show them.
  const char* const tabs[] = {"audio", "jukebox", "player", "controller", "graphics", "cameras", "hud"};
  for (int i = 0; i < 7; ++i) {
    const int x = 142 + 86 * i, y = 109;
    ASSERT_EQ(Click(x, y), 0) << tabs[i];
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    const std::string error = Capture(xwd_, server_.display(), env_.path(std::string(tabs[i]) + ".xwd"), &shot, &w, &h);
    ASSERT_EQ(error, "") << tabs[i];
    // The pointer rests on the tab just clicked; the front end's cursor there is animated.
    const refimage::Mask cursor{x - 32, y - 32, 64, 64};
    // A new installation's radio station is drawn at random: the jukebox's stations and tunes vary.
    const refimage::Mask stations = std::string(tabs[i]) == "jukebox" ? refimage::Mask{100, 130, 540, 310}
                                                                     : refimage::Mask{};
    refimage::ExpectMatches(refs + "options_" + tabs[i] + ".png", shot, w, h, {cursor, stations});
  }
  ASSERT_EQ(Click(658, 109), 0);  // HUD
  ASSERT_EQ(Click(597, 253), 0);  // Mirror: on to off
  ASSERT_EQ(Click(495, 514), 0);  // OK
  // The player leaves as the "Exit" box asks: the game writes its options on the way out.
  ::setenv("DISPLAY", server_.display().c_str(), 1);
  RunProgram({xdotool_, "search", "--sync", "--onlyvisible", "--name", kWindow, "windowfocus", "--sync", "%1", "sleep",
              "0.3", "keydown", "alt", "sleep", "0.3", "key", "F4", "sleep", "0.3", "keyup", "alt", "sleep", "0.5", "key",
              "Return"},
             30000);
  ::unsetenv("DISPLAY");
  EXPECT_EQ(WaitForEnd(60), 0) << Slurp(log_);
  const std::string ini = root_ + "/SaveData/options.ini";
  ASSERT_TRUE(fs::exists(ini));
  FILE* py = ::popen(("python3 -c \"import configparser,sys; c=configparser.ConfigParser(strict=False); "
                      "c.read(sys.argv[1]); print(c['hud']['bIsElementShown_0'])\" '" + ini + "'").c_str(), "r");
  ASSERT_NE(py, nullptr);
  int mirror = -1;
  EXPECT_EQ(std::fscanf(py, "%d", &mirror), 1);
  ::pclose(py);
  EXPECT_EQ(mirror, 0) << Slurp(ini);
}
