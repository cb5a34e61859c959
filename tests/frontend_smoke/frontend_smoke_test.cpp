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
#include <sstream>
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

// The navigation frame's server clock moves with the minute, its contacts button blinks for a
// while when there is mail, the player's figure stands idling in its corner and Home's headlines
// scroll for ever under the top bar: captures of framed pages are compared outside those
// rectangles (in 800 x 600 page co-ordinates, scaled to the window), painted black in the capture
// and in its reference alike.
std::vector<uint32_t> WithoutFrameMotion(std::vector<uint32_t> shot, int w, int h) {
  if (w <= 0 || h <= 0 || shot.size() < static_cast<size_t>(w) * h) return shot;
  const int rects[4][4] = {{636, 558, 796, 576}, {604, 579, 651, 598}, {2, 557, 42, 599}, {16, 30, 646, 48}};  // l, t, r, b
  for (const auto& r : rects) {
    const int left = (r[0] - 2) * w / 800, right = (r[2] + 2) * w / 800;
    const int top = (r[1] - 2) * h / 600, bottom = (r[3] + 2) * h / 600;
    for (int y = std::max(top, 0); y < std::min(bottom, h); ++y)
      for (int x = std::max(left, 0); x < std::min(right, w); ++x) shot[static_cast<size_t>(y) * w + x] = 0xFF000000u;
  }
  return shot;
}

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

// The last `lines` lines of a log: what a failure's message needs (a CI summary keeps a few lines
// after each failure, and a client's whole log starts with its set-up).
std::string Tail(const std::string& text, size_t lines = 40) {
  size_t at = text.size();
  for (size_t n = 0; at > 0 && n <= lines; ++n) {
    const size_t nl = text.rfind('\n', at - 1);
    if (nl == std::string::npos) return text;
    at = nl;
  }
  return at < text.size() ? text.substr(at + 1) : text;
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

// The mayor's letter and the paychecks come up over "Home" after a login, one box each: each is
// answered with Return (`press`) once the window has settled (`settle`), until the page logs that
// they are done for the `times`-th time. `first` sees the first box before it is answered. The
// boxes answered, or -1 when the page never said it was done.
constexpr const char* kHomeBoxesDone = "Home: the letter and the paychecks are done";
int AnswerHomeBoxes(const std::string& log, pid_t client, size_t times, const std::function<void()>& settle,
                    const std::function<int()>& press, const std::function<void()>& first = {}) {
  auto opened = [&log] {
    const std::string text = Slurp(log);
    return Count(text, "Home: the paycheck ") + Count(text, "Home: the mayor's letter ");
  };
  const size_t before = opened();
  size_t answered = before;
  const auto until = Clock::now() + std::chrono::seconds(240);
  while (Clock::now() < until) {
    if (opened() > answered) {
      settle();
      if (answered == before && first) first();
      if (press() != 0) return -1;
      ++answered;
      continue;
    }
    if (Count(Slurp(log), kHomeBoxesDone) >= times) return static_cast<int>(answered - before);
    if (::waitpid(client, nullptr, WNOHANG) == client) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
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

// Captures the window until two captures in a row agree (the page has settled), up to 20 seconds
// (a dialog that opens in the sanitizer build on a loaded machine takes many); what moves for ever
// (a turning picture, in 800 x 600 page co-ordinates) is painted black first, and the frame's
// motion is left out of the agreement.
std::string Capture(const std::string& xwd, const std::string& display, const std::string& file,
                    std::vector<uint32_t>* rgb, int* w, int* h, const std::vector<refimage::Mask>& moving = {}) {
  std::vector<uint32_t> previous;
  std::string changed;
  for (int attempt = 0; attempt < 80; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ::unlink(file.c_str());
    if (RunProgram({xwd, "-silent", "-nobdrs", "-display", display, "-name", "Caldrevo Online", "-out", file}, 10000) != 0)
      continue;
    std::string error = ReadXwd(file, rgb, w, h);
    if (!error.empty()) return error;
    for (const refimage::Mask& m : moving)
      for (int y = std::max(m.y * *h / 600, 0); y < std::min((m.y + m.h) * *h / 600, *h); ++y)
        for (int x = std::max(m.x * *w / 800, 0); x < std::min((m.x + m.w) * *w / 800, *w); ++x)
          (*rgb)[static_cast<size_t>(y) * *w + x] = 0xFF000000u;
    std::vector<uint32_t> still = WithoutFrameMotion(*rgb, *w, *h);
    if (still == previous) return "";
    // Where the last two captures differ, for the failure's message.
    changed = "";
    if (previous.size() == still.size()) {
      int left = *w, top = *h, right = -1, bottom = -1;
      for (int y = 0; y < *h; ++y)
        for (int x = 0; x < *w; ++x)
          if (still[static_cast<size_t>(y) * *w + x] != previous[static_cast<size_t>(y) * *w + x]) {
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
          }
      changed = ": it kept changing in x " + std::to_string(left) + "-" + std::to_string(right) + ", y " +
                std::to_string(top) + "-" + std::to_string(bottom);
    }
    previous = std::move(still);
  }
  return "the window did not settle" + changed;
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
  // The demo persona's player options ("SaveData/P1_Demo Driver.ini"); "" leaves none.
  virtual std::string PlayerOptions() const { return ""; }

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
    if (!PlayerOptions().empty()) std::ofstream(root_ + "/SaveData/P1_Demo Driver.ini") << PlayerOptions();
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
  // Types a long text as a player would, a few words at a time: the game takes one key a frame
  // from a buffer of 32, so a slow client (the sanitizer build on a loaded machine) must catch up
  // between bursts or the oldest keys are dropped, as they would be for a player typing that fast.
  int TypeInBursts(const std::string& text) {
    constexpr size_t kBurst = 12;
    for (size_t at = 0; at < text.size(); at += kBurst) {
      if (const int status = Keys({"type", "--delay", "60", text.substr(at, kBurst)}); status != 0) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    return 0;
  }
  // A player's click at a point of the window: pressed and let go a moment later, as a hand does.
  int Click(int x, int y) {
    return Keys({"mousemove", "--window", "%1", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown", "1",
                 "sleep", "0.2", "mouseup", "1", "sleep", "0.5"});
  }
  // The settled window compared with a reference picture of ref/, leaving out the masks; the
  // moving ones are left out of the settling as well.
  void ExpectScreen(const std::string& name, std::initializer_list<refimage::Mask> masks,
                    const std::vector<refimage::Mask>& moving = {}) {
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    const std::string ref = testsupport::SourceDir() + "/tests/frontend_smoke/ref/" + name + ".png";
    const std::string error = CaptureAwaiting(ref, name, masks, &shot, &w, &h, moving);
    ASSERT_EQ(error, "") << name;
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    refimage::ExpectMatches(ref, WithoutFrameMotion(shot, w, h), w, h, masks);
  }

  // A settled capture, taken again until it shows the reference picture or a minute has passed: a
  // slow client (the sanitizer build on a loaded machine) may stand still between two captures
  // before it has taken the last input, and look settled on the picture before.
  std::string CaptureAwaiting(const std::string& ref, const std::string& name, std::initializer_list<refimage::Mask> masks,
                              std::vector<uint32_t>* shot, int* w, int* h, const std::vector<refimage::Mask>& moving = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const std::string error = Capture(xwd_, server_.display(), env_.path(name + ".xwd"), shot, w, h, moving);
      if (!error.empty() || refimage::Updating() ||
          refimage::Matches(ref, WithoutFrameMotion(*shot, *w, *h), *w, *h, masks) ||
          std::chrono::steady_clock::now() > until)
        return error;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }

  // Answers the letter and the paychecks over "Home" (see AnswerHomeBoxes): the number of boxes, or
  // -1 when the page never said it was done.
  // `each` sees every box before it is answered.
  int AnswerPaychecks(size_t times = 1, const std::function<void()>& first = {},
                      const std::function<void()>& each = {}) {
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    const int answered = AnswerHomeBoxes(
        log_, client_, times,
        [&] {
          (void)Capture(xwd_, server_.display(), env_.path("box.xwd"), &shot, &w, &h);
          if (each) each();
        },
        [this] { return Keys({"key", "Return"}); }, first);
    // The frame's cash blinks for three seconds after a cheque: what follows sees it settled.
    if (answered > 0) std::this_thread::sleep_for(std::chrono::seconds(4));
    return answered;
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
  error = CaptureAwaiting(refs + "exit.png", "exit", {cursor}, &shot, &w, &h);
  if (error.empty()) refimage::ExpectMatches(refs + "exit.png", WithoutFrameMotion(shot, w, h), w, h, cursor);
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
  // (a tune queued, the DJ's phrases) come from its own service meanwhile and are passed over, as
  // are the login page's own shard boxes (the wait and the shard list) opening and closing with it.
  const std::string text = Slurp(log_);
  std::string upToEnd = text;
  for (;;) {
    const size_t end = upToEnd.find_last_not_of("\r\n");
    ASSERT_NE(end, std::string::npos);
    upToEnd.resize(end + 1);
    const size_t start = upToEnd.find_last_of('\n') + 1;  // 0 when there is one line
    if (upToEnd.compare(start, 8, "Speech: ") != 0 && upToEnd.compare(start, 7, "Music: ") != 0 &&
        upToEnd.compare(start, 16, "Box GlobalShard ") != 0 &&
        upToEnd.compare(start, 29, "Box Generic (kTxtPleaseWait) ") != 0)
      break;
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
  // One run in a few under load shows some tens of pixels apart along the horizon, and a few hundred
  // a level off in a channel (312 seen), the cause not found yet: up to a four-hundredth of the
  // window may differ by more than two levels; a wrong camera, sky or world differs in tens of thousands.
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/frontend_smoke/ref/race.png", shot, w, h, {}, w * h / 400,
                          2);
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
                               "%1", "sleep", "0.3", "keydown", "alt", "sleep", "0.3", "key", "F4", "sleep", "1",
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
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  ASSERT_TRUE(WaitForLog(log_, "Front-end page Home is up", 120, client_)) << Slurp(log_);
  ASSERT_EQ(Click(600, 522), 0) << "xdotool";  // "Replays"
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

// The demo replay as a player pauses and leaves it, the race's clock left running: once the replay's
// cars are off the grid the picture moves; Escape brings the pause menu, the race halted ("Race
// state 5"); Escape again goes on ("Race state 3") and the picture moves; the replay panel's Stop
// halts it ("Race state 6") and the picture stands, Stop again plays on; the pause menu's Quit,
// answered "Yes" with Return, returns to Home. Each step waits for the client's log
// line; the picture checks allow a loaded machine many seconds to draw a moving frame.
class ReplayPauseSmoke : public FrontendSmoke {
 protected:
  std::string ClientSettings() const override { return "\"Peltro Driver File\"=\"softz.so\"\n"; }
  std::string Shards() const override { return testsupport::StandIns::DemoShards(); }
  void SetUp() override {
    FrontendSmoke::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path saves = fs::path(root_) / "SaveData" / "Saves";
    fs::create_directories(saves);
    fs::copy_file(testsupport::BuildDir() + "/demo/SaveData/Saves/Demo.rpm", saves / "Demo.rpm");
  }
  static constexpr int kPanelTop = 416;
  // One capture of the race window (640x480), the front end's animated pointer (left at the
  // window's centre) and the replay panel blanked out; empty when the capture failed.
  std::vector<uint32_t> Map() {
    const std::string file = env_.path("frame.xwd");
    ::unlink(file.c_str());
    if (RunProgram({xwd_, "-silent", "-nobdrs", "-display", server_.display(), "-name", "Caldrevo Online", "-out", file},
                   10000) != 0)
      return {};
    std::vector<uint32_t> rgb;
    int w = 0, h = 0;
    if (!ReadXwd(file, &rgb, &w, &h).empty() || w != 640 || h != 480) return {};
    for (int y = 300 - 40; y < 300 + 40; ++y)
      for (int x = 320 - 40; x < 320 + 40; ++x) rgb[y * w + x] = 0;
    // The replay panel's band at the foot: it comes and goes with the pointer.
    std::fill(rgb.begin() + kPanelTop * w, rgb.end(), 0u);
    return rgb;
  }
  // Whether two captures a second apart differ, tried until the time is up (a loaded machine may
  // draw no new frame in a second).
  bool MapMoves(int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
      const std::vector<uint32_t> before = Map();
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const std::vector<uint32_t> after = Map();
      if (!before.empty() && !after.empty() && before != after) return true;
    }
    return false;
  }
  // Whether the picture stands still over a few seconds of captures. Everything drawn behind a
  // halted replay runs on the race clock (the cars, their sparks, the weather, glows, the world's
  // animations), so the frame is drawn alike: a thousandth of the window is allowed; a turning
  // camera or moving cars differ in most of it. `differing` tells the most seen.
  bool MapStands(size_t* differing) {
    *differing = 0;
    const std::vector<uint32_t> first = Map();
    if (first.empty()) return false;
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const std::vector<uint32_t> now = Map();
      if (now.size() != first.size()) return false;
      size_t n = 0;
      for (size_t k = 0; k < now.size(); ++k) n += now[k] != first[k];
      *differing = std::max(*differing, n);
    }
    return *differing <= 640u * 480u / 1000u;
  }
  // Whether the log's last word of the replay panel is that it is up.
  bool PanelUp() {
    const std::string text = Slurp(log_);
    const size_t up = text.rfind("The replay panel is up"), away = text.rfind("The replay panel is put away");
    return up != std::string::npos && (away == std::string::npos || away < up);
  }
  // A press of a button of the replay panel at (x, y) of the race window: the pointer brings the
  // panel, which takes presses once the log says it is up.
  void PressOnPanel(int x, int y) {
    BringPanel(x, y);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Click(x, y), 0);
  }
  // The same until the log shows `line` the `times`th time. The panel goes away when the pointer
  // rests, and on a slow build it can go between the check that it is up and the click: a press
  // not answered while the panel went away after it is tried again (at most three times); one
  // the panel stayed up for is not, as the button may have been taken and be slow to answer.
  void PressOnPanelFor(int x, int y, const std::string& line, size_t times) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const size_t away = Count(Slurp(log_), "The replay panel is put away");
      PressOnPanel(x, y);
      if (HasFatalFailure()) return;
      if (LogFor(line, times, 60)) return;
      if (Count(Slurp(log_), "The replay panel is put away") == away) break;
    }
    FAIL() << "no \"" << line << "\" after the press at " << x << "," << y << "\n" << Slurp(log_);
  }

  // The pointer moved onto (x, y) of the panel until the log says the panel is up.
  void BringPanel(int x, int y) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
      ASSERT_EQ(Keys({"mousemove", "--window", "%1", std::to_string(x), std::to_string(y + 3), "sleep", "0.2",
                      "mousemove", "--window", "%1", std::to_string(x), std::to_string(y)}),
                0);
      if (WaitForLog(log_, "The replay panel is up", 5, client_) && PanelUp()) break;
    }
    ASSERT_TRUE(PanelUp()) << Slurp(log_);
  }
  bool LogFor(const std::string& line, size_t times, int seconds = 120) {
    return WaitForLog(log_, line, seconds, client_, times);
  }
  // From the persona dialog through Home's "Replays" and the view dialog's "Demo" to the replay.
  void OpenTheDemoReplay() {
    ASSERT_TRUE(LogFor("Persona dialog PersonaSelect opens", 1, 180)) << Slurp(log_);
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    ASSERT_EQ(Capture(xwd_, server_.display(), env_.path("select.xwd"), &shot, &w, &h), "");
    ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
    ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
    ASSERT_TRUE(LogFor("Front-end page Home is up", 1)) << Slurp(log_);
    ASSERT_EQ(Click(600, 522), 0) << "xdotool";  // "Replays"
    ASSERT_TRUE(LogFor("Box ViewReplay opens", 1)) << Slurp(log_);
    ASSERT_EQ(Capture(xwd_, server_.display(), env_.path("dialog.xwd"), &shot, &w, &h), "");
    ASSERT_EQ(Click(228, 180), 0);  // the list's second row, "Demo"
    ASSERT_EQ(Click(259, 452), 0);  // "View"
    ASSERT_TRUE(LogFor("Simulation(replay)", 1)) << Slurp(log_);
  }
  // The numbers of the log's last line that matches `pattern` (its groups), empty when none does.
  std::vector<long> LastNumbers(const std::string& pattern) {
    const std::string text = Slurp(log_);
    const std::regex re(pattern);
    std::vector<long> numbers;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
      numbers.clear();
      for (size_t g = 1; g < it->size(); ++g) numbers.push_back(std::stol((*it)[g].str()));
    }
    return numbers;
  }
  // The pixels of a button of the panel, 24 x 20 about its centre, the pointer kept away; empty
  // when the capture failed.
  std::vector<uint32_t> ButtonPixels(int x, int y) {
    const std::string file = env_.path("panel.xwd");
    ::unlink(file.c_str());
    if (RunProgram({xwd_, "-silent", "-nobdrs", "-display", server_.display(), "-name", "Caldrevo Online", "-out", file},
                   10000) != 0)
      return {};
    std::vector<uint32_t> rgb, part;
    int w = 0, h = 0;
    if (!ReadXwd(file, &rgb, &w, &h).empty() || w != 640 || h != 480) return {};
    for (int row = y - 10; row < y + 10; ++row)
      for (int column = x - 12; column < x + 12; ++column) part.push_back(rgb[row * w + column]);
    return part;
  }
  // The share of the race clock in the ticks done between the last two speed lines of the log:
  // the speed the replay ran at between them (-1 when there are too few ticks to tell).
  double SpeedBetween(const std::vector<long>& from, const std::vector<long>& to) {
    if (from.size() != 2 || to.size() != 2 || to[1] - from[1] < 64) return -1.0;
    return static_cast<double>(to[0] - from[0]) / static_cast<double>(to[1] - from[1]);
  }
};

TEST_F(ReplayPauseSmoke, EscapePausesTheReplayAndQuitReturnsHome) {
  OpenTheDemoReplay();
  if (HasFatalFailure()) return;
  // The recorded cars leave the grid at the countdown's end, 16 s of race time in.
  ASSERT_TRUE(LogFor("Race countdown: go at tick", 1, 300)) << Slurp(log_);
  ASSERT_EQ(Click(320, 300), 0);  // the pointer rests at the centre
  ASSERT_TRUE(MapMoves(60)) << "the replay's picture does not move\n" << Slurp(log_);

  ASSERT_EQ(Keys({"key", "Escape"}), 0);
  ASSERT_TRUE(LogFor("Race state 5: paused, halted", 1)) << Slurp(log_);
  // The pause's camera turns round the followed car; once it is seen turning, F5 holds it, and
  // then nothing of the replay moves (its cars, their sparks in flight).
  ASSERT_TRUE(MapMoves(60)) << "the pause's camera does not turn\n" << Slurp(log_);
  // The race reads its keys once a tick: a key pressed and let go within one (xdotool's instant
  // key, a slow sanitizer build's long ticks) is not seen, so F5 is held a while. F5 toggles the
  // hold, so should a press still go unseen a second and third are allowed; a replay running on
  // behind the menu never stands, whichever way the camera was left.
  size_t differing = 0;
  bool stands = false;
  for (int press = 0; press < 3 && !stands; ++press) {
    ASSERT_EQ(Keys({"keydown", "F5", "sleep", "0.5", "keyup", "F5"}), 0);
    stands = MapStands(&differing);
  }
  EXPECT_TRUE(stands) << "the replay runs on behind the pause menu: " << differing << " pixels";

  ASSERT_EQ(Keys({"key", "Escape"}), 0);
  ASSERT_TRUE(LogFor("Race state 3: racing", 2)) << Slurp(log_);
  EXPECT_TRUE(MapMoves(60)) << "the replay did not go on after the pause";

  // The panel's Stop halts the replay; pressed again it plays on.
  PressOnPanelFor(182, 446, "Race state 6: the replay halted", 1);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(MapStands(&differing)) << "the stopped replay runs on: " << differing << " pixels";
  PressOnPanelFor(182, 446, "Race state 3: racing", 3);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Click(320, 300), 0);  // the pointer back at the centre
  EXPECT_TRUE(MapMoves(60)) << "the replay did not play on after its stop";

  ASSERT_EQ(Keys({"key", "Escape"}), 0);
  ASSERT_TRUE(LogFor("Race state 5: paused, halted", 2)) << Slurp(log_);
  const size_t boxes = Count(Slurp(log_), "Box Generic opens");
  ASSERT_EQ(Click(492, 389), 0);  // the pause menu's "Quit"
  ASSERT_TRUE(LogFor("Box Generic opens", boxes + 1)) << Slurp(log_);
  ASSERT_EQ(Keys({"key", "Return"}), 0);  // "Yes"
  ASSERT_TRUE(LogFor("Front-end page Home is up", 2)) << Slurp(log_);
  ASSERT_EQ(SendWindowClose(server_.display(), "Caldrevo Online"), "");
  EXPECT_EQ(WaitForEnd(60), 0) << Slurp(log_);
  EXPECT_FALSE(fs::exists(root_ + "/except.txt")) << Slurp(root_ + "/except.txt");
}

// The replay panel's speed, step and camera buttons as a player presses them, each checked by what
// the client says and shows: 1/4x checks its button in the panel (the speed label) and the race
// clock then runs a quarter of the ticks done, 2x twice them; at a quarter speed (the demo's second
// chunk lasts 4 s at 1x) ">" from the first chunk plays the second from its start, and "<" from
// there plays the replay again from its start (no chunk lies before); with the replay stopped,
// "Camera" changes the camera and the picture with it.
TEST_F(ReplayPauseSmoke, ThePanelsSpeedsStepAndCameraDoWhatTheySay) {
  // The panel's buttons in the 640 x 480 race window, and a bare spot of the panel.
  constexpr int kY = 446, kStepBack = 151, kStop = 182, kStepForward = 214, kCamera = 282, kQuarter = 319,
                kNormal = 375, kTwice = 415, kBare = 504;
  OpenTheDemoReplay();
  if (HasFatalFailure()) return;
  const std::string speed = "The replay speed is (?:1/4x|1/2x|1x|2x) from race tick (\\d+), tick (\\d+)";

  // 1/4x: its button is checked, the one of 1x no longer; the pointer rests on the bare spot.
  BringPanel(kBare, kY);
  if (HasFatalFailure()) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<uint32_t> quarterOff = ButtonPixels(kQuarter, kY), normalOn = ButtonPixels(kNormal, kY);
  ASSERT_FALSE(quarterOff.empty());
  PressOnPanelFor(kQuarter, kY, "The replay speed is 1/4x", 1);
  if (HasFatalFailure()) return;
  const std::vector<long> quarter = LastNumbers(speed);
  bool labelled = false;
  for (int i = 0; i < 40 && !labelled; ++i) {
    ASSERT_EQ(Keys({"mousemove", "--window", "%1", std::to_string(kBare), std::to_string(kY)}), 0);
    labelled = ButtonPixels(kQuarter, kY) != quarterOff && ButtonPixels(kNormal, kY) != normalOn;
  }
  EXPECT_TRUE(labelled) << "the panel does not show the quarter speed";
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // 2x, and 1/4x again after it: each speed's share of the ticks done.
  PressOnPanelFor(kTwice, kY, "The replay speed is 2x", 1);
  if (HasFatalFailure()) return;
  const std::vector<long> twice = LastNumbers(speed);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  PressOnPanelFor(kQuarter, kY, "The replay speed is 1/4x", 2);
  if (HasFatalFailure()) return;
  const std::vector<long> again = LastNumbers(speed);
  EXPECT_NEAR(SpeedBetween(quarter, twice), 0.25, 0.05) << Slurp(log_);
  EXPECT_NEAR(SpeedBetween(twice, again), 2.0, 0.1) << Slurp(log_);

  // ">" from the first chunk (the race clock short of the second's start): the second chunk.
  ASSERT_EQ(again.size(), 2u);
  ASSERT_LT(again[0], 1800) << Slurp(log_);
  PressOnPanelFor(kStepForward, kY, "The replay plays chunk 1 from race tick", 1);
  if (HasFatalFailure()) return;
  const std::vector<long> stepped = LastNumbers("The replay plays chunk 1 from race tick (\\d+)");
  ASSERT_EQ(stepped.size(), 1u);
  EXPECT_GT(stepped[0], again[0] + 500) << "the step did not move the race clock on";
  // "<" from the second chunk: none before it, so the replay plays again from its start.
  const size_t runs = Count(Slurp(log_), "Race state 2: the run starts");
  PressOnPanelFor(kStepBack, kY, "Race state 2: the run starts", runs + 1);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(LogFor("Race state 3: racing", 2)) << Slurp(log_);

  // Stopped, the picture stands; "Camera" changes it.
  PressOnPanelFor(kStop, kY, "Race state 6: the replay halted", 1);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Click(320, 300), 0);  // the pointer back at the centre
  size_t differing = 0;
  ASSERT_TRUE(MapStands(&differing)) << "the stopped replay runs on: " << differing << " pixels";
  const std::vector<uint32_t> before = Map();
  PressOnPanelFor(kCamera, kY, "The replay camera is now type", 1);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Click(320, 300), 0);
  bool changed = false;
  for (const auto until = Clock::now() + std::chrono::seconds(60); !changed && Clock::now() < until;) {
    const std::vector<uint32_t> now = Map();
    size_t n = 0;
    for (size_t k = 0; k < std::min(now.size(), before.size()); ++k) n += now[k] != before[k];
    changed = !now.empty() && n > 640u * 480u / 10u;
    if (!changed) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(changed) << "the camera did not change the stopped replay's picture";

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
  // Home's chat channel box and its player count, left out of every capture over Home: the name
  // blinks with "Connecting" while the channel is being joined.
  const refimage::Mask channel_{18, 358, 376, 28};
  // The title of Home's radio: the station's name and tune drop in, stop and scroll on in turn.
  const refimage::Mask radio_{560, 427, 120, 18};
  // The lines of Home's chat box: the frame's notices ("... has logged on.", "You have new mail.")
  // come in the order their answers arrive, and a fourth line brings the scroll bar.
  const refimage::Mask chatLines_{20, 388, 370, 52};

  // The window settled after the log says `line`: what comes next may be typed.
  void Settled(const std::string& line, size_t times = 1) {
    ASSERT_TRUE(WaitForLog(log_, line, 120, client_, times)) << line << "\n" << Slurp(log_);
    Settle(line);
  }
  // Waits for the window to settle: a click on a tab lands before its page is drawn, and a slow
  // client (the sanitizer build on a loaded machine) may take seconds to draw it.
  void Settle(const std::string& what) {
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    // Home's radio title and channel box move on for ever, with pauses a slow client may not show twice.
    ASSERT_EQ(Capture(xwd_, server_.display(), env_.path("settled.xwd"), &shot, &w, &h, {channel_, radio_}), "") << what;
  }
  // A click whose effect is only seen (a tab's page, a row's highlight): waits for the window to
  // change from what it showed before the click, then to settle.
  void ClickSettled(int x, int y, const std::string& what) {
    std::vector<uint32_t> before, now;
    int w = 0, h = 0;
    ASSERT_EQ(Capture(xwd_, server_.display(), env_.path("before.xwd"), &before, &w, &h), "") << what;
    // What the click changes, not the frame's own motion, Home's radio and channel nor the animated
    // pointer where it clicks.
    auto still = [&](const std::vector<uint32_t>& shot) {
      std::vector<uint32_t> out = WithoutFrameMotion(shot, w, h);
      for (int py = std::max(y - 32, 0); py < std::min(y + 32, h); ++py)
        for (int px = std::max(x - 32, 0); px < std::min(x + 32, w); ++px) out[static_cast<size_t>(py) * w + px] = 0;
      for (const refimage::Mask& m : {channel_, radio_})
        for (int py = std::max(m.y * h / 600, 0); py < std::min((m.y + m.h) * h / 600, h); ++py)
          for (int px = std::max(m.x * w / 800, 0); px < std::min((m.x + m.w) * w / 800, w); ++px)
            out[static_cast<size_t>(py) * w + px] = 0;
      return out;
    };
    const std::vector<uint32_t> stillBefore = still(before);
    ASSERT_EQ(Click(x, y), 0) << what;
    const std::string file = env_.path("changed.xwd");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool changed = false;
    while (!changed && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (RunProgram({xwd_, "-silent", "-nobdrs", "-display", server_.display(), "-name", "Caldrevo Online", "-out",
                      file}, 10000) == 0 && ReadXwd(file, &now, &w, &h).empty())
        changed = now.size() != before.size() || still(now) != stillBefore;
    }
    ASSERT_TRUE(changed) << what << ": the window did not change";
    Settle(what);
  }
  // A click, or keys, whose effect is the log's next `line` (a box opening or closing): waits for it
  // and for the window to settle, so that what comes next finds the box there or gone.
  void ClickFor(int x, int y, const std::string& line) {
    const size_t before = Count(Slurp(log_), line);
    ASSERT_EQ(Click(x, y), 0);
    Settled(line, before + 1);
  }
  void KeysFor(const std::vector<std::string>& keys, const std::string& line) {
    const size_t before = Count(Slurp(log_), line);
    ASSERT_EQ(Keys(keys), 0);
    Settled(line, before + 1);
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
  // The demo's web addresses name the demo web server's port (make run's); here they name the web
  // stand-in's, and `extraSql` (Python statements on the store's connection c) runs before the commit.
  void UseTheWebStandIn(const std::string& extraSql = "") {
    const std::string shards = standins_->ShardUrl();
    const std::string base = shards.substr(0, shards.size() - std::string("/shards.ini").size());
    const std::string update = "python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute("
                               "'UPDATE url_table SET address = replace(address, ?, ?)', ('http://127.0.0.1:43330', "
                               "sys.argv[2])); " + extraSql + "c.commit()\" '" + standins_->Database() + "' '" + base + "'";
    ASSERT_EQ(std::system(update.c_str()), 0);
  }
  // Alt is held a while after F4: a slow client (the sanitizer build on a loaded machine) reads
  // the modifiers when it takes the key, a frame later.
  void LeaveWithAltF4() {
    ASSERT_EQ(Keys({"keydown", "alt", "sleep", "0.3", "key", "F4", "sleep", "1", "keyup", "alt"}), 0);
    Settled("Box Exit opens");
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    ASSERT_EQ(Capture(xwd_, server_.display(), env_.path("exit.xwd"), &shot, &w, &h, {channel_, radio_}), "");
    ASSERT_EQ(Keys({"key", "Return"}), 0);
    EXPECT_EQ(WaitForEnd(60), 0) << Slurp(log_);
  }
};

TEST_F(LoginSmoke, ThePersonaDialogListsTheDemoPersonaAndReturnEntersTheGame) {
  ASSERT_TRUE(WaitForLog(log_, "Persona dialog PersonaSelect opens", 180, client_)) << Slurp(log_);
  ExpectScreen("persona_select", {pings_, cursor_});
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  // The demo persona's paychecks come first: the weekly salary's statement (compared), the rank
  // bonus, the day's turf winnings on one statement and the top dog's.
  ASSERT_EQ(AnswerPaychecks(1, [&] { ExpectScreen("paycheck", {chatLines_, cursor_, channel_, radio_}, {radio_}); }), 4)
      << Slurp(log_);
  ASSERT_TRUE(WaitForLog(log_, "Front-end page Home is up", 120, client_)) << Slurp(log_);
  ExpectScreen("home", {chatLines_, cursor_, channel_, radio_}, {radio_});
  LeaveWithAltF4();
  const std::string text = Slurp(log_);
  for (const char* line : {"User Logged on... name=demo", "Persona Selected", "Front-end page Home"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  ExpectLogEndsWithExitToSystem();
  // The database stand-in's reports table the page line.
  EXPECT_NE(PythonQuery(standins_->Database(), "SELECT COUNT(*) FROM reports WHERE text LIKE '%Home%'"), "0");
}

// The navigation frame on "Home": its Race menu pops up under the pointer, and "Sim Racing" opens
// the race-mode page, whose capture is compared outside the track's ribbon (it turns with time).
TEST_F(LoginSmoke, TheFramesRaceMenuOpensTheRaceModePage) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ExpectScreen("home", {chatLines_, cursor_, channel_, radio_}, {radio_});
  ClickSettled(44, 14, "the frame's Race menu");
  ASSERT_EQ(Click(45, 37), 0) << "xdotool";  // its first item, "Sim Racing"
  ASSERT_TRUE(WaitForLog(log_, "Front-end page SimRace is up", 60, client_)) << Slurp(log_);
  const refimage::Mask ribbon{410, 346, 230, 170};
  ExpectScreen("simrace", {ribbon, refimage::Mask{45 - 32, 37 - 32, 64, 64}}, {ribbon});
  // The frame's "Back" returns "Home" (the ribbon turns under the exit box, which could not settle).
  ASSERT_EQ(Click(571, 13), 0) << "xdotool";
  Settled("Front-end page Home is up", 2);
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

// Home joins the stored chat channel: the lobby log says which room the box connects to. Another
// room picked from the box's list leaves the first room's server for the new one's, joins its room
// and is stored in the persona's options.
TEST_F(LoginSmoke, HomeJoinsTheStoredChatChannel) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  const std::string lobby = root_ + "/Lobby_Log.txt";
  ASSERT_TRUE(WaitForLog(lobby, "Connecting to chat room: LOBBY", 120, client_)) << Slurp(lobby);
  Settle("Home in its chat room");
  ClickSettled(248, 372, "the channel box's arrow");
  ASSERT_EQ(Click(100, 465), 0) << "xdotool";  // the list's fifth row, "Chat Room 4"
  ASSERT_TRUE(WaitForLog(lobby, "Changing chat servers: QLC01 => QLC04", 120, client_)) << Slurp(lobby);
  ASSERT_TRUE(WaitForLog(lobby, "Connecting to chat room: LOBBY", 120, client_, 2)) << Slurp(lobby);
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
  const std::string options = Slurp(root_ + "/SaveData/P1_Demo Driver.ini");
  EXPECT_NE(options.find("chatchannel=4"), std::string::npos) << options;
}

// A new player's tour: the demo persona's options name the tutorial "newbie" at its first step, so
// "Home" shows the tutorial box beside the screen-tips assistant; Show Tips points the first tip at
// the persona (compared with ref/home_tutor.png). Next, then the race page opened from Home, lead
// to the last step on "SimRace" (its ribbon turns: the waits there leave it out), whose Done ends
// the tour: the player's options then name no tutorial.
class TutorSmoke : public LoginSmoke {
 protected:
  std::string PlayerOptions() const override { return "[tutor]\nname=newbie\nstep=0\n"; }
  void SettleOnRacePage(const std::string& what) {
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    ASSERT_EQ(Capture(xwd_, server_.display(), env_.path("race.xwd"), &shot, &w, &h, {ribbon_}), "") << what;
  }
  const refimage::Mask ribbon_{410, 346, 230, 170};
};

TEST_F(TutorSmoke, TheTourLeadsFromHomeToTheRacePageAndDoneEndsIt) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ClickSettled(620, 246, "the assistant's Show Tips");
  ExpectScreen("home_tutor", {chatLines_, cursor_, channel_, radio_, refimage::Mask{620 - 32, 246 - 32, 64, 64}}, {radio_});
  ClickSettled(330, 473, "the tutorial's Next");
  ASSERT_EQ(Click(500, 404), 0) << "xdotool";  // "Sim Racing", as the second step asks
  ASSERT_TRUE(WaitForLog(log_, "Front-end page SimRace is up", 60, client_)) << Slurp(log_);
  SettleOnRacePage("the race page");
  ASSERT_EQ(Click(710, 553), 0) << "xdotool";  // the last step's Done
  SettleOnRacePage("the tour's end");
  ASSERT_EQ(Click(571, 13), 0) << "xdotool";  // the frame's Back
  Settled("Front-end page Home is up", 2);
  LeaveWithAltF4();
  const std::string options = Slurp(root_ + "/SaveData/P1_Demo Driver.ini");
  EXPECT_NE(options.find("[tutor]"), std::string::npos) << options;
  EXPECT_EQ(options.find("newbie"), std::string::npos) << options;
}

// The street lobby's chat box: a whisper typed as "/w name,message" shows at once as the player's
// own line, broken over two rows at the text column's width; "Rival Driver", whom the lobby
// stand-in plays while its account is not logged in, is found online and answers under it. The
// frame's player list stands open above the box. The capture is compared outside the track's
// ribbon (it turns) and the edit field (its caret blinks).
TEST_F(LoginSmoke, TheLobbyChatShowsAWrappedWhisperAndItsNotice) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  // "Street Racing" lists the street lobbies; Return opens the first, the oval's.
  ASSERT_EQ(Click(500, 249), 0) << "xdotool";
  Settled("Lobby selection LobbySelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Front-end page SimLobby is up", 60, client_)) << Slurp(log_);
  ASSERT_EQ(Click(430, 540), 0) << "xdotool";  // the chat field
  ASSERT_EQ(TypeInBursts("/w Rival Driver,Meet me at the harbour after the next race, I have a new turbo to show you"),
            0);
  ASSERT_EQ(Keys({"key", "Return"}), 0);
  ASSERT_TRUE(WaitForLog(log_, "Chat: a whispered persona was found online", 60, client_)) << Slurp(log_);
  const std::string lobby = env_.path("servers") + "/lobby.log";
  ASSERT_TRUE(WaitForLog(lobby, "channel 0: whisper from house player", 60, client_)) << Slurp(lobby);
  const refimage::Mask ribbon{510, 110, 270, 280};
  const refimage::Mask field{200, 528, 460, 24};
  ExpectScreen("lobby_chat", {ribbon, field}, {ribbon, field});
  // The ribbon would keep the exit box from settling: "Back" to Home first.
  ASSERT_EQ(Click(571, 13), 0) << "xdotool";
  Settled("Front-end page Home is up", 2);
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

// The frame's profile button opens the demo driver's profile (its summary compared, the driver and
// the pointer left out); "Edit" opens the persona editor (compared), which Escape closes. A hidden
// bank balance is stored when the page is left: Python's sqlite3 finds its bit in the stand-in.
TEST_F(LoginSmoke, TheProfileShowsTheDemoDriverAndItsEditorAndStoresAHiddenRow) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ClickSettled(590, 588, "the mail notice's close box, over the frame's bottom row");
  ASSERT_EQ(Click(483, 588), 0) << "xdotool";  // the frame's profile button
  // The driver beside the summary moves: the page is waited for by its log line, and its pictures
  // settle outside the driver.
  ASSERT_TRUE(WaitForLog(log_, "Front-end page PersonaProfile is up", 120, client_)) << Slurp(log_);
  const refimage::Mask avatar{576, 96, 180, 260};
  ExpectScreen("profile_summary", {avatar, refimage::Mask{483 - 32, 588 - 32, 64, 64}}, {avatar});
  ASSERT_EQ(Click(666, 391), 0) << "xdotool";  // "Edit"
  ASSERT_TRUE(WaitForLog(log_, "Box EditPersona opens", 60, client_)) << Slurp(log_);
  const refimage::Mask editorAvatar{120 + 410, 110 + 47, 140, 200};
  // The profile's own driver still moves beside the dialog.
  ExpectScreen("edit_persona", {editorAvatar, avatar, refimage::Mask{666 - 32, 391 - 32, 64, 64}},
               {editorAvatar, avatar});
  ASSERT_EQ(Keys({"key", "Escape"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Box EditPersona closes", 60, client_)) << Slurp(log_);
  ASSERT_EQ(Click(50, 262), 0) << "xdotool";  // the bank balance's hide box
  ASSERT_EQ(Click(571, 13), 0) << "xdotool";  // the frame's "Back"
  Settled("Front-end page Home is up", 2);
  EXPECT_EQ(PythonQuery(standins_->Database(), "SELECT options & 1 FROM persona_records WHERE persona_id = 5001"), "1");
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

// Where the starter cheque writes its date (x, y, width, height).
constexpr int kChequeDate[4] = {496, 258, 144, 28};

// The account without personas: the dialog opens in shard mode with only "Create" enabled (its
// capture compared); Create, the name "Rookie" typed, the first car and the creation's news accepted
// bring "Home". Python's sqlite3 then finds "Rookie" on shard 1 in the login stand-in's store and
// its car in the database stand-in's.
class NewPlayerSmoke : public LoginSmoke {
 protected:
  std::string Account() const override { return "newbie"; }
  // Types the new persona's name into the focused field and goes through the starter car and the
  // creation's last box into Home; with `compare`, the mayor's letter and the starter cheque are
  // compared with their reference pictures as they come up.
  void FinishCreation(const char* name, bool compare = false) {
    // xdotool's type takes every word after it as text: the name goes alone.
    ASSERT_EQ(Keys({"type", "--delay", "100", name}), 0);
    ASSERT_EQ(Keys({"key", "Return"}), 0);
    Settled("Persona dialog StarterCar opens");
    ASSERT_EQ(Keys({"key", "Return"}), 0);
    Settled("Persona dialog CreationComplete opens");
    ASSERT_EQ(Keys({"key", "Return"}), 0);
    // The new persona's first login: the mayor's letter, then the starter cash's cheque.
    if (compare) {
      // The cheque is dated today: its date is left out. So is what Home tells of the new car
      // beside the boxes: the boxes are what is compared here.
      const refimage::Mask date{kChequeDate[0], kChequeDate[1], kChequeDate[2], kChequeDate[3]};
      const refimage::Mask car{16, 184, 154, 72};
      int box = 0;
      auto look = [&] {
        if (box == 0) ExpectScreen("mayor_letter", {chatLines_, cursor_, channel_, radio_, car}, {radio_});
        if (box == 1) ExpectScreen("starter_cheque", {chatLines_, cursor_, channel_, radio_, date, car}, {radio_});
        ++box;
      };
      ASSERT_EQ(AnswerPaychecks(1, {}, look), 2) << Slurp(log_);
    } else {
      ASSERT_EQ(AnswerPaychecks(), 2) << Slurp(log_);
    }
    ASSERT_TRUE(WaitForLog(log_, "Front-end page Home is up", 120, client_)) << Slurp(log_);
  }
};

TEST_F(NewPlayerSmoke, ANewPlayerCreatesRookieAndEntersTheGame) {
  ASSERT_TRUE(WaitForLog(log_, "Persona dialog PersonaSelect opens", 180, client_)) << Slurp(log_);
  ExpectScreen("persona_select_new", {pings_, cursor_});
  ASSERT_EQ(Click(330, 490), 0) << "xdotool";  // "Create"
  Settled("Persona dialog PersonaCreate opens");
  FinishCreation("Rookie", true);
  if (HasFatalFailure()) return;
  LeaveWithAltF4();
  const std::string id =
      PythonQuery(standins_->LoginStore(), "SELECT game_user_id FROM personas WHERE name = 'Rookie' AND shard_id = 1");
  ASSERT_FALSE(id.empty()) << Slurp(log_);
  EXPECT_EQ(PythonQuery(standins_->LoginStore(), "SELECT COUNT(*) FROM personas p JOIN accounts a ON "
                                                 "a.customer_id = p.customer_id WHERE p.name = 'Rookie' AND a.name = 'newbie'"),
            "1");
  // The starter car with its stock parts: each stock part's parent is in the car's tree too.
  const std::string car =
      PythonQuery(standins_->Database(), "SELECT part_id FROM store_parts WHERE owner_id = " + id + " AND parent_id = 0");
  ASSERT_FALSE(car.empty());
  EXPECT_EQ(PythonQuery(standins_->Database(), "SELECT COUNT(*) FROM store_vehicles WHERE vehicle_id = " + car), "1");
  EXPECT_NE(PythonQuery(standins_->Database(), "SELECT COUNT(*) FROM store_parts WHERE owner_id = " + id), "1");
  EXPECT_EQ(PythonQuery(standins_->Database(), "SELECT COUNT(*) FROM store_parts p WHERE owner_id = " + id +
                                                   " AND parent_id != 0 AND parent_id NOT IN (SELECT part_id FROM"
                                                   " store_parts WHERE owner_id = " + id + ")"),
            "0");
  EXPECT_EQ(PythonQuery(standins_->Database(), "SELECT name FROM persona_records WHERE persona_id = " + id), "Rookie");
}

// The account without personas again: Create opens "PersonaCreate" with the driver standing in
// its camera beside the licence plate. Each choice shows at once: a model taken in its combo
// brings that model's own colours to the figure (the first model, then the third), a shirt colour
// re-skins the figure, and the plate shows the typed text in the chosen region's first design;
// each time the camera's (or the plate's) rectangle comes to differ from the capture before. The
// dialog is driven with the keys alone, as a player may (Tab from control to control, Down opens a
// combo's list, Home, Down, Return take a row): keys are never lost to a slow frame as a click can
// be. The new persona's first look is drawn at random, so every choice the capture shows is made
// here; the figure stands in its first pose. The dialog's capture then equals
// ref/persona_create.png, the pointer parked in a corner outside the dialog and left out; the
// persona created keeps the look shown.
class PersonaCreateSmoke : public NewPlayerSmoke {
 protected:
  // The dialog (560 x 420) stands at the window's centre: its controls in window co-ordinates.
  static constexpr int kLeft = 120, kTop = 90;
  const refimage::Mask camera_{kLeft + 410, kTop + 47, 140, 200};
  const refimage::Mask plate_{kLeft + 420, kTop + 262, 120, 48};
  const refimage::Mask corner_{800 - 64, 600 - 64, 64, 64};

  // The focused combo's row `row` taken: Down opens its list at the row shown, Home goes to the
  // first row, Down `row` times, Return takes it.
  void Choose(int row) {
    std::vector<std::string> keys = {"key", "--delay", "150", "Down", "Home"};
    for (int i = 0; i < row; ++i) keys.push_back("Down");
    keys.push_back("Return");
    ASSERT_EQ(Keys(keys), 0);
  }
  // Tab pressed `times` (shift+Tab with a negative count): the focus moves along the tab order.
  void Tab(int times) {
    std::vector<std::string> keys = {"key", "--delay", "150"};
    for (int i = 0; i < std::abs(times); ++i) keys.push_back(times > 0 ? "Tab" : "shift+Tab");
    ASSERT_EQ(Keys(keys), 0);
  }
  // The settled window, kept under CALDREVO_SMOKE_PICTURES when that names a folder.
  std::vector<uint32_t> Shot(const std::string& name) {
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    EXPECT_EQ(Capture(xwd_, server_.display(), env_.path(name + ".xwd"), &shot, &w, &h), "") << name;
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    if (const char* keep = std::getenv("CALDREVO_SMOKE_PICTURES"); keep && *keep && shot.size() == 800u * 600u)
      refimage::WritePng(std::string(keep) + "/create-" + name + ".png", shot, w, h);
    return shot;
  }
  // The pixels of a rectangle of two captures that differ.
  static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const refimage::Mask& r) {
    if (a.size() != 800u * 600u || b.size() != a.size()) return -1;
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        const size_t i = static_cast<size_t>(y) * 800 + static_cast<size_t>(x);
        n += (a[i] & 0xFFFFFFu) != (b[i] & 0xFFFFFFu);
      }
    return n;
  }
  // The settled window once its rectangle `r` differs from `before` in more than `pixels` (a slow
  // client draws the change a while after the keys), or after a minute: the last capture.
  std::vector<uint32_t> ShotOnceChanged(const std::string& name, const std::vector<uint32_t>& before,
                                        const refimage::Mask& r, int pixels) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    std::vector<uint32_t> shot = Shot(name);
    while (Differing(before, shot, r) <= pixels && Clock::now() < until) shot = Shot(name);
    return shot;
  }
};

TEST_F(PersonaCreateSmoke, TheAvatarAndThePlateFollowThePlayersChoices) {
  ASSERT_TRUE(WaitForLog(log_, "Persona dialog PersonaSelect opens", 180, client_)) << Slurp(log_);
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Click(330, 490), 0) << "xdotool";  // "Create"
  Settled("Persona dialog PersonaCreate opens");
  // The pointer goes out of the way: the front end draws it, animated.
  ASSERT_EQ(Keys({"mousemove", "--window", "%1", "790", "590"}), 0);
  const std::vector<uint32_t> opened = Shot("opened");
  // The figure stands in its camera: a good part of the camera's rectangle is not its ground.
  const uint32_t ground = opened.empty() ? 0 : opened[static_cast<size_t>(camera_.y) * 800 + static_cast<size_t>(camera_.x)];
  EXPECT_GT(Differing(opened, std::vector<uint32_t>(opened.size(), ground), camera_), 1000) << "no figure in the camera";
  // The name has the focus; the driver model is next: the first, then the third (a white shirt
  // where the first wears black).
  Tab(1);
  Choose(0);
  const std::vector<uint32_t> first = Shot("model-first");
  Choose(2);
  const std::vector<uint32_t> third = ShotOnceChanged("model-third", first, camera_, 200);
  EXPECT_GT(Differing(first, third, camera_), 200) << "the model's change shows in its camera";
  // The shirt, three along: the third colour, red.
  Tab(3);
  Choose(2);
  const std::vector<uint32_t> red = ShotOnceChanged("shirt-red", third, camera_, 200);
  EXPECT_GT(Differing(third, red, camera_), 200) << "the colour's change re-skins the figure";
  // The plate's region, three along, and its design: the first of each.
  Tab(3);
  Choose(0);
  Tab(1);
  Choose(0);
  const std::vector<uint32_t> region = Shot("region");
  // Back to the plate's text: whatever the new persona's plate held goes (seven characters at
  // most), then the text.
  Tab(-2);
  ASSERT_EQ(Keys({"key", "--delay", "100", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace",
                  "BackSpace", "BackSpace", "BackSpace"}),
            0);
  ASSERT_EQ(Keys({"type", "--delay", "100", "SMOKE42"}), 0);
  // Tab leaves the text for the region's combo, whose caret is hidden: nothing blinks.
  Tab(1);
  const std::vector<uint32_t> typed = ShotOnceChanged("typed", region, plate_, 100);
  EXPECT_GT(Differing(region, typed, plate_), 100) << "the typed text shows on the plate";
  EXPECT_EQ(Differing(red, typed, camera_), 0) << "the plate leaves the figure alone";
  ExpectScreen("persona_create", {pings_, corner_});
  // Named and created, the persona keeps the look shown: Python's sqlite3 finds the third model,
  // its own hair, skin and trousers (0xFF51411D, 0xFFFFCEA5, 0xFF756844), the red shirt and the
  // plate in the database stand-in's store.
  Tab(-7);  // the name
  FinishCreation("Stylist");
  if (HasFatalFailure()) return;
  const auto word = [](uint32_t v) { return std::to_string(v); };
  EXPECT_EQ(PythonQuery(standins_->Database(),
                        "SELECT model1 || ',' || (model2 & 4294967295) || ',' || (model3 & 4294967295) || ',' || "
                        "(model4 & 4294967295) || ',' || (model5 & 4294967295) || ',' || plate_text || ',' || "
                        "plate_code FROM persona_records WHERE name = 'Stylist'"),
            "2," + word(0xFF51411Du) + "," + word(0xFFFFCEA5u) + "," + word(0xFFD45252u) + "," + word(0xFF756844u) +
                ",SMOKE42,0");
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
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ASSERT_EQ(Keys({"keydown", "alt", "sleep", "0.3", "key", "o", "sleep", "1", "keyup", "alt"}), 0) << "xdotool";
  Settled("Box Options opens");
  // The tabs across the dialog's top, as the page's reference pictures show them.
  const char* const tabs[] = {"audio", "jukebox", "player", "controller", "graphics", "cameras", "hud"};
  for (int i = 0; i < 7; ++i) {
    const int x = 142 + 86 * i, y = 109;
    ASSERT_EQ(Click(x, y), 0) << tabs[i];
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    // The pointer rests on the tab just clicked; the front end's cursor there is animated.
    const refimage::Mask cursor{x - 32, y - 32, 64, 64};
    // A new installation's radio station is drawn at random: the jukebox's stations and tunes vary.
    const refimage::Mask stations = std::string(tabs[i]) == "jukebox" ? refimage::Mask{100, 130, 540, 310}
                                                                     : refimage::Mask{};
    const std::string ref = refs + "options_" + tabs[i] + ".png";
    const std::string error = CaptureAwaiting(ref, tabs[i], {cursor, stations, channel_}, &shot, &w, &h);
    ASSERT_EQ(error, "") << tabs[i];
    refimage::ExpectMatches(ref, WithoutFrameMotion(shot, w, h), w, h, {cursor, stations, channel_});
  }
  // Each click waits for its effect: a slow client takes a press where the pointer stands when it
  // reads it, so the next move must not come first.
  ClickSettled(597, 253, "the HUD's Mirror: on to off");
  ClickSettled(495, 514, "OK");
  // The player leaves as the "Exit" box asks: the game writes its options on the way out.
  LeaveWithAltF4();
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

// The test drive from Home, as a new player finds it: "Test Drive" (enabled: the demo persona has
// an active car) opens "TestDrive", which lists the demo's two test-drive lobbies sorted by name
// and not the one above the persona's level (its capture compared); Return drives the first: the
// race loads on that lobby's track with the player's car and runs; the window's close ends it and
// the client.
class TestDriveSmoke : public LoginSmoke {
 protected:
  // The window once settled (or after a moment, `moving`: a replay plays behind the results), kept
  // under CALDREVO_SMOKE_PICTURES when that names a folder.
  void Shot(const std::string& name, bool moving = false) {
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    const std::string file = env_.path(name + ".xwd");
    std::string error;
    if (moving) {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      error = RunProgram({xwd_, "-silent", "-nobdrs", "-display", server_.display(), "-name", "Caldrevo Online", "-out",
                          file}, 10000) == 0 ? ReadXwd(file, &shot, &w, &h) : "xwd failed";
    } else {
      error = Capture(xwd_, server_.display(), file, &shot, &w, &h);
    }
    EXPECT_EQ(error, "") << name;
    if (const char* keep = std::getenv("CALDREVO_SMOKE_PICTURES"); keep && *keep && error.empty())
      refimage::WritePng(std::string(keep) + "/testdrive-" + name + ".png", shot, w, h);
  }
};

TEST_F(TestDriveSmoke, HomeTestDriveDrivesTheChosenTrack) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ASSERT_EQ(Click(470, 522), 0) << "xdotool";  // "Test Drive"
  ASSERT_TRUE(WaitForLog(log_, "Test-drive dialog TestDrive opens", 60, client_)) << Slurp(log_);
  ExpectScreen("testdrive", {chatLines_, refimage::Mask{470 - 32, 522 - 32, 64, 64}, channel_, radio_}, {radio_});
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Simulation", 60, client_)) << Slurp(log_);
  ASSERT_TRUE(WaitForLog(log_, kRaceUp, 240, client_)) << Slurp(log_);
  ASSERT_TRUE(WaitForLog(log_, "Race state 3: racing", 120, client_)) << Slurp(log_);
  ASSERT_EQ(SendWindowClose(server_.display(), "Caldrevo Online"), "");
  EXPECT_EQ(WaitForEnd(60), 0) << Slurp(log_);
  const std::string text = Slurp(log_);
  const size_t home = text.find("Front-end page Home");
  ASSERT_NE(home, std::string::npos) << text;
  EXPECT_NE(text.find("Simulation", home), std::string::npos) << text;
}

// A test drive ended from the pause menu: "Quit" asks "Are you sure you want to end the test
// drive?", its "Yes" shows the drive's results over its replay (the second run), and their "To the
// lobby" brings "Home" back; no third run, no second load.
TEST_F(TestDriveSmoke, QuittingTheDriveShowsItsResultsAndThenHome) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ASSERT_EQ(Click(470, 522), 0) << "xdotool";  // "Test Drive"
  ASSERT_TRUE(WaitForLog(log_, "Test-drive dialog TestDrive opens", 60, client_)) << Slurp(log_);
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Race state 3: racing", 240, client_)) << Slurp(log_);
  Shot("drive", true);
  // A loaded machine draws the race slowly: each step waits for its menu or box before the next input.
  const size_t boxes = Count(Slurp(log_), "Box Generic opens");
  ASSERT_EQ(Keys({"key", "Escape"}), 0);
  ASSERT_TRUE(WaitForLog(log_, "The pause menu is up", 120, client_)) << Slurp(log_);
  Shot("pause", true);
  ASSERT_EQ(Click(492, 389), 0);  // "Quit"
  ASSERT_TRUE(WaitForLog(log_, "Box Generic opens", 120, client_, boxes + 1)) << Slurp(log_);
  Shot("quit", true);
  ASSERT_EQ(Keys({"key", "Return"}), 0);  // "Yes"
  // The results' replay is the second run.
  ASSERT_TRUE(WaitForLog(log_, "Race state 2: the run starts", 120, client_, 2)) << Slurp(log_);
  Shot("results", true);
  // The mouse brings the results back should they have hidden (a replay left alone hides them).
  bool home = false;
  for (int attempt = 0; attempt < 3 && !home; ++attempt) {
    ASSERT_EQ(Keys({"mousemove", "--window", "%1", "500", "355", "sleep", "1.0"}), 0);
    ASSERT_EQ(Click(503, 361), 0);  // "To the lobby"
    home = WaitForLog(log_, "Front-end page Home is up", 40, client_, 2);
    if (!home) Shot("missed" + std::to_string(attempt), true);  // kept to show what the click met
  }
  ASSERT_TRUE(home) << Slurp(log_);
  const std::string text = Slurp(log_);
  EXPECT_EQ(Count(text, "Race state 2: the run starts"), 2u) << "the drive, then its results: " << text;
  EXPECT_EQ(Count(text, "Simulation"), 1u) << text;
}

// The jukebox page with the third station chosen and the radio kept on it (Station Play "On": with
// "Random", the default, the radio moves to another station each time the demo station's three
// short tunes have played, whatever the page does): "Play a CD" asks for a disc (no drive here),
// the prompt is cancelled with a click, and the station stays the third, in the options file too.
class JukeboxSmoke : public LoginSmoke {
 protected:
  std::string Options() const override { return "[graphics]\nwindowed=1\n[audio]\nstation=2\nstationPlay=0\n"; }
  // The player leaves as the "Exit" box asks: the game writes its options on the way out.
  // Alt is held a while after F4: a slow client (the sanitizer build on a loaded machine) reads
  // the modifiers when it takes the key, a frame later.
  void LeaveAndKeepOptions() {
    ASSERT_EQ(Keys({"keydown", "alt", "sleep", "0.3", "key", "F4", "sleep", "1", "keyup", "alt"}), 0);
    Settled("Box Exit opens");
    ASSERT_EQ(Keys({"key", "Return"}), 0);
    EXPECT_EQ(WaitForEnd(60), 0) << Slurp(log_);
  }
  // An option of the options file as Python's configparser reads it, as an integer (-1 none).
  long long IniOption(const char* section, const char* key) {
    const std::string ini = root_ + "/SaveData/options.ini";
    FILE* py = ::popen(("python3 -c \"import configparser,sys; c=configparser.ConfigParser(strict=False); "
                        "c.read(sys.argv[1]); print(int(c[sys.argv[2]][sys.argv[3]], 0))\" '" + ini + "' " + section +
                        " " + key + " 2>/dev/null").c_str(), "r");
    if (!py) return -1;
    long long value = -1;
    if (std::fscanf(py, "%lld", &value) != 1) value = -1;
    ::pclose(py);
    return value;
  }
  void OpenOptions() {
    Settled("Persona dialog PersonaSelect opens");
    ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
    ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
    Settled("Front-end page Home is up");
    ASSERT_EQ(Keys({"keydown", "alt", "sleep", "0.3", "key", "o", "sleep", "1", "keyup", "alt"}), 0);
    Settled("Box Options opens");
  }
};

TEST_F(JukeboxSmoke, PlayingACdKeepsTheChosenStation) {
  OpenOptions();
  ClickSettled(228, 109, "Jukebox");
  ClickFor(195, 356, "Box Generic opens");     // Play a CD: the disc prompt
  ClickFor(528, 352, "Box Generic closes");    // its Cancel
  ClickFor(495, 514, "Box Options closes");    // OK
  LeaveAndKeepOptions();
  EXPECT_EQ(IniOption("audio", "station"), 2) << Slurp(root_ + "/SaveData/options.ini");
  EXPECT_NE(Slurp(log_).find("Data\\Audio\\Music\\SURF"), std::string::npos) << "the third station's tunes played";
}

// The controller page: Return on the Accelerate row opens the new-control box (its capture
// compared); the "w" xdotool types reaches the box as the key code and set-1 scan code the game's
// keyboard gives (0x77 and 0x11), and after OK and the client's end Python's configparser reads
// ctrlMap_2=0x771104 from the options file.
class ControllerSmoke : public JukeboxSmoke {
 protected:
  std::string Options() const override { return "[graphics]\nwindowed=1\n"; }
};

TEST_F(ControllerSmoke, TheNewControlBoxTakesATypedKeyAsItsSetOneCode) {
  OpenOptions();
  ClickSettled(400, 109, "Controller");
  ASSERT_EQ(Click(160, 268), 0);  // the Accelerate row
  Settle("the Accelerate row");
  KeysFor({"key", "Return"}, "Box Generic (kTxtAccelerate) opens");  // the new-control box
  ExpectScreen("options_newcontrol", {{160 - 32, 268 - 32, 64, 64}, channel_});
  KeysFor({"key", "w"}, "Box Generic (kTxtAccelerate) closes");
  ClickFor(495, 514, "Box Options closes");  // OK
  LeaveAndKeepOptions();
  EXPECT_EQ(IniOption("input", "ctrlMap_2"), 0x771104) << Slurp(root_ + "/SaveData/options.ini");
}

// The graphics page: 1024 x 768, other than the mode in use, chosen in the display-mode combo;
// Yes to the question shows the "ScreenRez" box in that mode (the window 1024 x 768, its capture
// compared), Return ends it and Yes to the confirmation keeps the choice; the full-screen button
// then follows Alt+Enter (captured and compared); the options file holds graphicsModeIndex=2.
class ScreenRezSmoke : public ControllerSmoke {};  // the options as the controller's test has them

TEST_F(ScreenRezSmoke, ADisplayModeIsTestedInTheScreenRezBoxAndConfirmed) {
  OpenOptions();
  ClickSettled(486, 109, "Graphics");
  ASSERT_EQ(Click(466, 334), 0);  // the display-mode combo's arrow
  std::vector<uint32_t> shot;
  int w = 0, h = 0;
  ASSERT_EQ(Capture(xwd_, server_.display(), env_.path("combo.xwd"), &shot, &w, &h), "");  // the list open
  ClickFor(340, 393, "Box Generic (kTxtAboutToTextGFX) opens");  // 1024 x 768
  KeysFor({"key", "Return"}, "Box ScreenRez opens");  // Yes: try it
  const std::string rez = testsupport::SourceDir() + "/tests/frontend_smoke/ref/screenrez.png";
  const refimage::Mask pointer{340 - 32, 393 - 32, 64, 64}, pointerMoved{340 - 32 + 112, 393 - 32 + 84, 64, 64};
  ASSERT_EQ(CaptureAwaiting(rez, "screenrez", {pointer, pointerMoved}, &shot, &w, &h), "");
  ASSERT_EQ(w, 1024);
  ASSERT_EQ(h, 768);
  refimage::ExpectMatches(rez, WithoutFrameMotion(shot, w, h), w, h, {pointer, pointerMoved});
  // A player waits for each box: a slow client (the sanitizer build) opens the confirmation after
  // a key pressed at once would have gone.
  KeysFor({"key", "Return"}, "Box Generic (kTxtGFXModeConfirm) opens");  // the test box's OK
  KeysFor({"key", "Return"}, "Box Generic (kTxtGFXModeConfirm) closes");  // Yes: keep it
  ASSERT_EQ(Keys({"keydown", "alt", "sleep", "0.3", "key", "Return", "sleep", "1", "keyup", "alt", "sleep", "1"}), 0);
  ExpectScreen("options_fullscreen", {{340 - 32, 393 - 32, 64, 64}, {340 - 32, 400 - 32, 64, 64}, channel_});
  ClickFor(495, 514, "Box Options closes");  // OK
  LeaveAndKeepOptions();
  EXPECT_EQ(IniOption("graphics", "graphicsModeIndex"), 2) << Slurp(root_ + "/SaveData/options.ini");
}

// Two players race each other from the street lobby's standing "Demo Race" room, each client on a
// private Xvfb of its own with its own installation, settings, runtime and configuration folders,
// both on the same four stand-ins: the demo account and "rival". Each logs in, takes "Street
// Racing" on Home, joins the room from the lobby ("SimLobby": its row, then the panel's "Join
// Race"; "SimPit": the first in hosts); the guest presses "Ready to race" and waits in the
// "ReadyToRace" box, drawn and its Cancel heard while it waits (Cancel takes the ready state back;
// "Ready to race" again brings the box back); the host's "Race" is enabled once the guest is
// ready, then both load the race ("Simulation") and run it (the race states in both logs). The
// guest's race screen is held at a fixed tick of the countdown in both clients (their clocks agree
// through the race's sync) and compared with ref/room_race.png, drawn by the software driver. Each
// leaves the race through the pause menu's quit and comes back to the street lobby.
namespace {

// The share of the box's Cancel button (120 x 30, its top left 60 x 24 left of and below the
// window's centre) that is the button's light grey: near 1 while the ReadyToRace box is up,
// whichever driver draws it.
double CancelButtonShare(const std::vector<uint32_t>& shot, int w, int h) {
  if (shot.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) return 0.0;
  int grey = 0, all = 0;
  for (int y = h / 2 + 28; y < h / 2 + 50; ++y)
    for (int x = w / 2 - 56; x < w / 2 + 56; x += 2) {
      const uint32_t p = shot[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      ++all;
      // Its face, or the caption's light glyphs on it.
      if (std::min({r, g, b}) >= 120 && std::max({r, g, b}) - std::min({r, g, b}) <= 16) ++grey;
    }
  return all ? static_cast<double>(grey) / all : 0.0;
}

class TwoClientRaceSmoke : public ::testing::Test {
 protected:
  static constexpr int kHoldTick = 640;
  struct Client {
    std::string name, root, log, desktop;
    PrivateXServer server;
    pid_t pid = -1;
    bool ended = false;
  };

  void SetUp() override {
    if (std::string missing = FindXTools(&xvfb_, &xwd_); !missing.empty()) GTEST_SKIP() << missing;
    xdotool_ = FindProgram("xdotool");
    if (xdotool_.empty()) GTEST_SKIP() << "xdotool is not installed";
    const std::string demo = testsupport::BuildDir() + "/demo";
    ASSERT_TRUE(fs::exists(demo + "/registry.ini")) << "the demo installation is built with the tests";
    fs::create_directories(env_.path("servers"));
    standins_ = std::make_unique<testsupport::StandIns>(env_.path("servers"), demo, demo + "/registry.ini");
    ASSERT_EQ(standins_->Start(testsupport::StandIns::DemoShards()), "");
    // The host takes the driver the machine gives it, as a player's client does; the guest draws
    // with the software driver (its race frame is compared).
    Launch(&host_, "host", "", "");
    if (HasFatalFailure()) return;
    Launch(&guest_, "guest", "rival", "\"Peltro Driver File\"=\"softz.so\"\n");
  }

  void TearDown() override {
    if (const char* keep = std::getenv("CALDREVO_SMOKE_PICTURES"); keep && *keep) {
      std::error_code ec;
      for (Client* c : {&host_, &guest_})
        fs::copy_file(c->log, std::string(keep) + "/" + c->name + ".log", fs::copy_options::overwrite_existing, ec);
      fs::copy_file(env_.path("servers") + "/lobby.log", std::string(keep) + "/lobby.log",
                    fs::copy_options::overwrite_existing, ec);
    }
    for (Client* c : {&host_, &guest_})
      if (c->pid > 0) {
        ::kill(-c->pid, SIGKILL);
        if (!c->ended) ::waitpid(c->pid, nullptr, 0);
      }
    standins_.reset();
  }

  void Launch(Client* c, const std::string& name, const std::string& account, const std::string& settings) {
    const std::string demo = testsupport::BuildDir() + "/demo";
    c->name = name;
    c->root = env_.path(name + "/install");
    c->desktop = env_.path(name + "/desktop");
    c->log = c->root + "/Quelm_Log.txt";
    const std::string runtime = env_.path(name + "/run"), config = env_.path(name + "/config");
    fs::create_directories(c->root);
    fs::create_directories(runtime);
    fs::create_directories(config);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_TRUE(MakeInstallation(demo, c->root, c->desktop, settings, "[graphics]\nwindowed=1\n", false,
                                 [&](std::string text) { return standins_->Settings(text, account); }));
    ASSERT_TRUE(c->server.Start(xvfb_)) << "Xvfb did not start";
    // Both clients hold their race at the same tick of the countdown.
    ::setenv("CALDREVO_DEMO_RACE_HOLD", std::to_string(kHoldTick).c_str(), 1);
    c->pid = ::fork();
    ASSERT_GE(c->pid, 0);
    if (c->pid == 0) {
      ::setpgid(0, 0);
      if (::chdir(c->root.c_str()) != 0) ::_exit(127);
      ::setenv("DISPLAY", c->server.display().c_str(), 1);
      ::setenv("SDL_VIDEODRIVER", "x11", 1);
      ::unsetenv("CALDREVO_HEADLESS");
      ::unsetenv("XAUTHORITY");
      ::setenv("CALDREVO_REGISTRY", (c->root + "/registry.ini").c_str(), 1);
      ::setenv("CALDREVO_RUNTIME_DIR", runtime.c_str(), 1);
      ::setenv("CALDREVO_CONFIG_DIR", config.c_str(), 1);
      if (const char* asan = std::getenv("ASAN_OPTIONS"); asan && *asan)
        ::setenv("ASAN_OPTIONS", (std::string(asan) + ":detect_leaks=0").c_str(), 1);
      const std::string launcher = c->root + "/tqn/QLM";
      ::execl(launcher.c_str(), launcher.c_str(), nullptr);
      ::_exit(127);
    }
    ::unsetenv("CALDREVO_DEMO_RACE_HOLD");
  }

  // xdotool's commands on the client's window, as a player acts; its status.
  int Act(Client& c, const std::vector<std::string>& actions) {
    std::vector<std::string> args = {xdotool_, "search", "--sync", "--onlyvisible", "--name", kWindow, "windowfocus",
                                     "--sync", "%1", "sleep", "0.3"};
    args.insert(args.end(), actions.begin(), actions.end());
    ::setenv("DISPLAY", c.server.display().c_str(), 1);
    const int status = RunProgram(args, 30000);
    ::unsetenv("DISPLAY");
    return status;
  }
  int Click(Client& c, int x, int y) {
    return Act(c, {"mousemove", "--window", "%1", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown",
                   "1", "sleep", "0.2", "mouseup", "1", "sleep", "0.3"});
  }
  // The client's window once it has settled (or at once, `moving`: the lobby pages' ribbon turns),
  // kept in the test's folder under `name`.
  std::vector<uint32_t> Shot(Client& c, const std::string& name, int* w, int* h, bool moving = false) {
    std::vector<uint32_t> shot;
    const std::string file = env_.path(c.name + "-" + name + ".xwd");
    std::string error;
    if (moving) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      error = RunProgram({xwd_, "-silent", "-nobdrs", "-display", c.server.display(), "-name", "Caldrevo Online",
                          "-out", file}, 10000) == 0 ? ReadXwd(file, &shot, w, h) : "xwd failed";
    } else {
      error = Capture(xwd_, c.server.display(), file, &shot, w, h);
    }
    EXPECT_EQ(error, "") << c.name << " " << name;
    if (const char* keep = std::getenv("CALDREVO_SMOKE_PICTURES"); keep && *keep && error.empty())
      refimage::WritePng(std::string(keep) + "/" + c.name + "-" + name + ".png", shot, *w, *h);
    return shot;
  }
  void Wait(Client& c, const std::string& line, int seconds = 120, size_t times = 1) {
    ASSERT_TRUE(WaitForLog(c.log, line, seconds, c.pid, times)) << c.name << ": " << line << "\n" << Tail(Slurp(c.log));
  }

  std::string xvfb_, xwd_, xdotool_;
  testsupport::TempEnv env_;
  std::unique_ptr<testsupport::StandIns> standins_;
  Client host_, guest_;
};

TEST_F(TwoClientRaceSmoke, TwoPlayersRaceFromTheDemoRaceRoom) {
  int w = 0, h = 0;
  // Both log in and go to the street lobby; the host joins the room first.
  for (Client* c : {&host_, &guest_}) {
    Wait(*c, "Persona dialog PersonaSelect opens", 180);
    Shot(*c, "persona", &w, &h);
    ASSERT_EQ(Act(*c, {"key", "Return"}), 0) << "xdotool";
    // Each persona's waiting paychecks, answered one by one.
    ASSERT_EQ(AnswerHomeBoxes(c->log, c->pid, 1, [&] { Shot(*c, "paycheck", &w, &h); },
                              [&] { return Act(*c, {"key", "Return"}); }),
              4)
        << c->name << "\n" << Slurp(c->log);
    Wait(*c, "Front-end page Home is up");
    Shot(*c, "home", &w, &h);
    // "Street Racing" lists the street lobbies; Return opens the first, the oval's.
    ASSERT_EQ(Click(*c, 500, 249), 0);
    Wait(*c, "Lobby selection LobbySelect opens");
    Shot(*c, "lobbies", &w, &h);
    ASSERT_EQ(Act(*c, {"key", "Return"}), 0);
    Wait(*c, "Front-end page SimLobby is up");
    Shot(*c, "lobby", &w, &h, true);
    // The room's row opens its panel, whose "Join Race" joins it.
    ASSERT_EQ(Click(*c, 120, 120), 0);  // "Demo Race", the list's first row
    Wait(*c, "The race-room panel shows Demo Race");
    if (c == &guest_) {
      // The guest's lobby (software driver): the room's row "1/2" with the host in it, its panel
      // over the track; the pointer left out.
      const std::vector<uint32_t> lobby = Shot(*c, "panel", &w, &h);
      refimage::ExpectMatches(testsupport::SourceDir() + "/tests/frontend_smoke/ref/lobby_panel.png", WithoutFrameMotion(lobby, w, h), w, h,
                              {refimage::Mask{120 - 32, 120 - 32, 64, 64}});
    } else {
      Shot(*c, "panel", &w, &h, true);
    }
    ASSERT_EQ(Click(*c, 580, 378), 0);  // the panel's "Join Race"
    Wait(*c, "Front-end page SimPit is up");
    Shot(*c, "pit", &w, &h, true);
    // Alone in the room the host's "Race" is greyed (too few players), as the picture shows.
    if (c == &host_) Shot(*c, "alone", &w, &h, true);
  }
  // The guest's "Ready to race" first: it waits in the ReadyToRace box, the box drawn and its
  // Cancel heard while it waits; Cancel takes the ready state back, "Ready to race" once more
  // brings the box back. The host's "Race" is enabled once every other user is ready, and both go.
  const std::string lobbyLog = env_.path("servers") + "/lobby.log";
  ASSERT_EQ(Click(guest_, 230, 536), 0);  // "Ready to race"
  Wait(guest_, "The ReadyToRace box waits for the other players");
  std::vector<uint32_t> shot = Shot(guest_, "ready", &w, &h, true);
  EXPECT_GT(CancelButtonShare(shot, w, h), 0.8) << "the ReadyToRace box with its Cancel";
  ASSERT_EQ(Click(guest_, w / 2, h / 2 + 39), 0);  // "Cancel"
  ASSERT_TRUE(WaitForLog(lobbyLog, " not ready", 60, guest_.pid)) << Slurp(lobbyLog);
  shot = Shot(guest_, "cancelled", &w, &h, true);
  EXPECT_LT(CancelButtonShare(shot, w, h), 0.2) << "the box gone";
  ASSERT_EQ(Click(guest_, 230, 536), 0);
  Wait(guest_, "The ReadyToRace box waits for the other players", 120, 2);
  shot = Shot(guest_, "ready-again", &w, &h, true);
  EXPECT_GT(CancelButtonShare(shot, w, h), 0.8);
  ASSERT_EQ(Click(host_, 230, 536), 0);  // "Race"
  for (Client* c : {&host_, &guest_}) Wait(*c, "Race state 2: the run starts", 240);
  const std::string held = "The race holds at tick " + std::to_string(kHoldTick);
  for (Client* c : {&host_, &guest_}) Wait(*c, held, 240);
  Shot(host_, "race", &w, &h);
  const std::vector<uint32_t> frame = Shot(guest_, "race", &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // The guest behind its car on the grid, the host's car beside it, the standings naming both.
  // A hundredth may differ: the sanitizer build's unoptimised floats move a few levels of the
  // translucent panels and some edge pixels of a live two-client frame.
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/frontend_smoke/ref/room_race.png", frame, w, h, {},
                          w * h / 100);
  // Each leaves through the pause menu's quit ("Yes" to forfeiting), sees the results and goes
  // "To the lobby", which brings the street lobby's page again.
  // Each step waits for the client's line of what it presses: on a loaded machine a key or click
  // sent before its menu, box or results are up lands on what stood there before.
  for (Client* c : {&host_, &guest_}) {
    const std::string before = Slurp(c->log);
    const size_t pauses = Count(before, "The pause menu is up"), boxes = Count(before, "Box Generic opens"),
                 results = Count(before, "The race results are up");
    ASSERT_EQ(Act(*c, {"key", "Escape"}), 0);
    Wait(*c, "The pause menu is up", 120, pauses + 1);
    Shot(*c, "pause", &w, &h);
    ASSERT_EQ(Click(*c, 492, 389), 0);  // "Quit"
    Wait(*c, "Box Generic opens", 120, boxes + 1);
    Shot(*c, "quit", &w, &h);
    ASSERT_EQ(Act(*c, {"key", "Return"}), 0);  // "Yes"
    Wait(*c, "The race results are up", 120, results + 1);
    Shot(*c, "results", &w, &h, true);
    // The mouse brings the results back should they have hidden (a replay left alone hides them,
    // and a slow machine may take long between the results and the click): the pointer moves
    // away and back, and the click waits until the client says the panel stands.
    bool back = false;
    for (int attempt = 0; attempt < 4 && !back; ++attempt) {
      ASSERT_EQ(Act(*c, {"mousemove", "--window", "%1", "300", "300", "sleep", "0.3", "mousemove", "--window", "%1",
                         "500", "355"}), 0);
      for (int i = 0; i < 120; ++i) {
        const std::string text = Slurp(c->log);
        const size_t away = text.rfind("The race results are put away"), again = text.rfind("The race results are shown again");
        if (away == std::string::npos || (again != std::string::npos && again > away)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      ASSERT_EQ(Click(*c, 503, 361), 0);  // "To the lobby"
      back = WaitForLog(c->log, "Front-end page SimLobby is up", 60, c->pid, 2);
      if (!back) Shot(*c, "missed" + std::to_string(attempt), &w, &h, true);  // what the click met
    }
    ASSERT_TRUE(back) << c->name << "\n" << Tail(Slurp(c->log));
    Shot(*c, "back", &w, &h, true);  // the lobby's ribbon turns
  }
  for (Client* c : {&host_, &guest_}) {
    const std::string text = Slurp(c->log);
    for (const char* line : {"Front-end page SimLobby", "Front-end page SimPit", "Simulation", "Race state 1: set-up",
                             "Race state 2: the run starts", "Race state 3: racing"})
      EXPECT_NE(text.find(line), std::string::npos) << c->name << ": " << line;
  }
  // The lobby stand-in saw both ready in the room and relayed the race's game messages.
  const std::string lobby = Slurp(env_.path("servers") + "/lobby.log");
  EXPECT_NE(lobby.find("room 104: user 5001 ready"), std::string::npos) << lobby.substr(0, 4000);
  EXPECT_NE(lobby.find("room 104: user 5002 ready"), std::string::npos);
  EXPECT_NE(lobby.find("game message 151"), std::string::npos);
}

// Home's "Car Sales" opens the dealership; the lot's first car chosen shows its name, price, paints and
// figures (compared outside the turning car). Home's "Garage" shows the demo driver's car with its
// condition, costs and specification list (compared outside the car).
TEST_F(LoginSmoke, TheDealershipShowsAChosenCarAndTheGarageTheDriversCar) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ASSERT_EQ(Click(600, 484), 0) << "xdotool";  // "Car Sales"
  Settled("Front-end page Dealer is up");
  const refimage::Mask lotCar{306, 80, 470, 300};
  ASSERT_EQ(Click(100, 61), 0) << "xdotool";  // the lot's first car
  ExpectScreen("dealer", {lotCar, cursor_}, {lotCar});
  ASSERT_EQ(Click(636, 13), 0) << "xdotool";  // the frame's "Home"
  Settled("Front-end page Home is up", 2);
  ASSERT_EQ(Click(80, 521), 0) << "xdotool";  // "Garage"
  ASSERT_TRUE(WaitForLog(log_, "Front-end page Garage is up", 120, client_)) << Slurp(log_);
  const refimage::Mask garageCar{16, 142, 440, 280};
  ExpectScreen("garage", {garageCar, cursor_}, {garageCar});
  ASSERT_EQ(Click(636, 13), 0) << "xdotool";
  Settled("Front-end page Home is up", 3);
  LeaveWithAltF4();
  const std::string text = Slurp(log_);
  for (const char* line : {"Front-end page Dealer", "Front-end page Garage"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// The Community menu's "Headlines" opens "CommHome" on that section: the demo's generated headlines
// page laid out in the frame with its title above it (compared with ref/commhome.png), the web
// stand-in serving it; the club index button then loads the club index.
TEST_F(LoginSmoke, TheCommunityMenuOpensTheCommunityHomeOnItsSection) {
  Settled("Persona dialog PersonaSelect opens");
  UseTheWebStandIn();
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ClickSettled(208, 14, "the frame's Community menu");
  ASSERT_EQ(Click(209, 37), 0) << "xdotool";  // its first item, "Headlines"
  ASSERT_TRUE(WaitForLog(log_, "Front-end page CommHome is up", 60, client_)) << Slurp(log_);
  const std::string web = env_.path("servers") + "/webserver.log";
  ASSERT_TRUE(WaitForLog(web, "community/headlines.html", 60, client_)) << Slurp(web);
  // The chat channel's name blinks while it is joined, and its lines come and go; the frame's
  // Clubs button blinks while the demo persona has a club's invitation waiting.
  const refimage::Mask chat{18, 440, 680, 112};
  const refimage::Mask clubs{700, 579, 47, 19};
  ExpectScreen("commhome", {chat, clubs, refimage::Mask{209 - 32, 37 - 32, 64, 64}}, {chat, clubs});
  ASSERT_EQ(Click(442, 93), 0) << "xdotool";  // "Club Index"
  ASSERT_TRUE(WaitForLog(web, "community/clubindex.html", 60, client_)) << Slurp(web);
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

}  // namespace

namespace {

// The detail shop from Home's button: the demo car in the view with the shop's offers beside it;
// the paint list opened and the black paint chosen, the car shows it and the total its price
// (compared with ref/detailshop.png; the shop's car stands still once it has driven in).
TEST_F(LoginSmoke, TheDetailShopShowsAChangedPaintAndItsPrice) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ASSERT_EQ(Click(725, 484), 0) << "xdotool";  // Home's "Detail Shop"
  Settled("Front-end page DetailShop is up");
  ClickSettled(600, 83, "the paint field, which opens its list");
  ClickSettled(590, 125, "the black paint, the list's second row");
  ExpectScreen("detailshop", {refimage::Mask{590 - 32, 125 - 32, 64, 64}});
  // A fog light besides, then Accept: the paint goes to the server (170), then the fog light's
  // purchase and install.
  ClickSettled(600, 119, "the fog lights' field, which opens its list");
  ClickSettled(590, 161, "a fog light, the list's second row");
  const std::string db = env_.path("servers") + "/dbserver.log";
  const std::string requests = standins_->RequestLog();
  ASSERT_EQ(Click(525, 425), 0) << "xdotool";  // "Accept"
  ASSERT_TRUE(WaitForLog(db, "msg 170 persona 5001 words 70001", 120, client_)) << Slurp(db);
  ASSERT_TRUE(WaitForLog(requests, "msg 181 persona 5001", 120, client_)) << Slurp(requests);
  {
    // The fog light bought, then fitted into the car's accessory group (the car had none, so
    // nothing is taken off first).
    const std::string sent = Slurp(requests);
    size_t at = 0;
    for (const char* msg : {"msg 176 persona 5001", "msg 181 persona 5001 parts 900001 70061"}) {
      at = sent.find(msg, at);
      ASSERT_NE(at, std::string::npos) << msg << "\n" << sent;
    }
  }
  EXPECT_EQ(PythonQuery(standins_->Database(), "SELECT skin_id FROM skin_sales WHERE vehicle_id = 70001"), "2");
  Settle("the shop filled from the changed car");
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

}  // namespace

// The frame's "Items" button opens the inventory over "Home": the demo player's Stinger GT and the
// stored parts the database stand-in serves, grouped by type (compared with ref/inventory.png); "View
// Car" shows the selected car turning in its viewer (ref/inventory_car.png); "Repair" on the car clears
// its parts' damage in the stand-in's store; the stored tire, scrapped,
// leaves the stand-in's store and the list (ref/inventory_scrapped.png); Escape closes each.
TEST_F(LoginSmoke, TheFramesItemsButtonOpensTheInventory) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ClickSettled(590, 588, "the mail notice's close box, over the frame's bottom row");
  ClickFor(579, 588, "Box Inventory opens");
  ExpectScreen("inventory", {cursor_, channel_, refimage::Mask{579 - 32, 588 - 32, 64, 64}});
  ClickFor(450, 440, "Box InventoryCar3D opens");
  // The car turns in its view: left out of the comparison and of the settling.
  const refimage::Mask car{105, 189, 260, 250};
  ExpectScreen("inventory_car", {cursor_, channel_, car, refimage::Mask{450 - 32, 440 - 32, 64, 64}}, {car});
  ASSERT_EQ(Keys({"key", "Escape"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Box InventoryCar3D closes", 60, client_)) << Slurp(log_);
  // The car repaired: its cost asked of the stand-in, agreed, its parts' damage cleared there.
  ASSERT_EQ(PythonQuery(standins_->Database(), "SELECT damage FROM store_parts WHERE part_id = 70002"), "5");
  ClickFor(560, 440, "Box Generic (kTxtRepairAll) opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  Settled("Box Generic (kTxtRepairAll) closes");
  for (int i = 0; i < 60 && PythonQuery(standins_->Database(), "SELECT damage FROM store_parts WHERE part_id = 70002") != "0"; ++i)
    std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(PythonQuery(standins_->Database(), "SELECT damage FROM store_parts WHERE part_id = 70002"), "0");
  // The stored tire scrapped: asked, destroyed by the database stand-in, gone from the list.
  ClickSettled(150, 271, "the tire's row, below the two cars");
  ClickFor(670, 440, "Box Generic (kTxtScrapPart) opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  Settled("Box Generic (kTxtScrapPart) closes");
  for (int i = 0; i < 60 && PythonQuery(standins_->Database(), "SELECT COUNT(*) FROM store_parts WHERE part_id = 70005") != "0"; ++i)
    std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(PythonQuery(standins_->Database(), "SELECT COUNT(*) FROM store_parts WHERE part_id = 70005"), "0");
  Settle("the list rebuilt");
  ExpectScreen("inventory_scrapped", {cursor_, channel_, refimage::Mask{670 - 32, 440 - 32, 64, 64}});
  ASSERT_EQ(Keys({"key", "Escape"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Box Inventory closes", 60, client_)) << Slurp(log_);
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

// The frame's car text opens the car change over "Home": the dialog takes the pointer (its OK
// closes it), and the car picked stays the demo player's Stinger GT.
TEST_F(LoginSmoke, TheFramesCarTextOpensTheCarChange) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ClickFor(300, 588, "Box ChangeCar opens");
  // The dialog (380 x 190) stands at the window's centre; its OK at (125, 140), 130 x 30.
  ClickFor(400, 360, "Box ChangeCar closes");
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

// Home's "Catalog" opens the parts catalogue with its note asking for a part type; the filter's
// "Power", "Engine Parts" and "Carburetor" list the carburettors that both the web stand-in's offer
// page and the database stand-in's listing name, cheaper first; the picked one shows in the part
// view (compared with ref/catalog.png). "Purchase" buys it into storage at its price, and "Install"
// puts a bought one on the demo car, as the database stand-in's store then shows.
TEST_F(LoginSmoke, TheCatalogueListsAPartTypeByPriceAndBuysAndInstallsThePickedPart) {
  Settled("Persona dialog PersonaSelect opens");
  UseTheWebStandIn();  // the offer pages
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ClickFor(470, 484, "Box Catalog opens");
  ClickSettled(240, 79, "the filter button");
  ClickSettled(150, 106, "Power");
  ClickSettled(382, 106, "Engine Parts");
  ClickSettled(598, 173, "Carburetor");
  ClickSettled(300, 141, "the first row, the cheaper carburettor");
  ExpectScreen("catalog", {cursor_, channel_, refimage::Mask{300 - 32, 141 - 32, 64, 64}});

  const std::string db = standins_->Database();
  // In storage (the second demo car has one fitted).
  const std::string stored =
      "SELECT COUNT(*) FROM store_parts WHERE owner_id = 5001 AND branded_part_id = 7210 AND parent_id = 0";
  const std::string cash = "SELECT cash FROM wallets WHERE persona_id = 5001";
  const std::string before = PythonQuery(db, cash);
  ASSERT_EQ(PythonQuery(db, stored), "0");
  ClickFor(185, 544, "Box Generic (kTxtCaldrevo) opens");  // "Purchase": the price asked first
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  for (int i = 0; i < 60 && PythonQuery(db, stored) != "1"; ++i) std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(PythonQuery(db, stored), "1") << Slurp(log_);
  EXPECT_EQ(std::stoll(before) - std::stoll(PythonQuery(db, cash)), 250) << before;
  Settle("the purchase told");

  // "Install" buys another at the catalogue's price and puts it on the demo car.
  const std::string fitted = "SELECT COUNT(*) FROM store_parts WHERE owner_id = 5001 AND branded_part_id = 7210 AND parent_id != 0";
  const std::string fittedBefore = PythonQuery(db, fitted);
  ClickFor(345, 544, "Box Generic (kTxtCaldrevo) opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  for (int i = 0; i < 60 && PythonQuery(db, fitted) == fittedBefore; ++i) std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_NE(PythonQuery(db, fitted), fittedBefore) << Slurp(log_);
  Settle("the install told");
  ASSERT_EQ(Keys({"key", "Escape"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Box Catalog closes", 60, client_)) << Slurp(log_);
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

namespace {

// The frame's Clubs button opens the club of its captain, the demo player: "Clubs" with the club's
// name, size, rank and salary, the captain's buttons and the members page the web stand-in serves
// as the database stand-in wrote it (compared with ref/clubs.png). The demo persona's waiting
// invitation is withdrawn first, so the button goes straight to the club.
TEST_F(LoginSmoke, TheFramesClubsButtonOpensTheCaptainsClub) {
  Settled("Persona dialog PersonaSelect opens");
  UseTheWebStandIn("c.execute('DELETE FROM club_invites WHERE persona_id = 5001'); ");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ClickSettled(590, 588, "the mail notice's close box, over the frame's bottom row");
  ClickFor(723, 588, "Box Clubs opens");
  const std::string web = env_.path("servers") + "/webserver.log";
  ASSERT_TRUE(WaitForLog(web, "clubs/members1.html", 60, client_)) << Slurp(web);
  Settle("the members page laid out");
  const refimage::Mask clubs{700, 579, 47, 19};
  ExpectScreen("clubs", {clubs, refimage::Mask{723 - 32, 588 - 32, 64, 64}}, {clubs});
  ASSERT_EQ(Keys({"key", "Escape"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Box Clubs closes", 60, client_)) << Slurp(log_);
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

// The frame's Contacts button opens "Contacts": the rival in the contact list, offline, and the
// rival's two waiting mails in bold in the mail list (compared with ref/contacts.png; the mails'
// date, the day the store was made, left out).
TEST_F(LoginSmoke, TheFramesContactsButtonShowsTheNewMailInBold) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ClickSettled(590, 588, "the mail notice's close box, over the frame's bottom row");
  ClickFor(627, 588, "Box Contacts opens");
  Settle("the contacts and the mail listed");
  const refimage::Mask dates{330, 430, 100, 120};
  ExpectScreen("contacts", {dates, cursor_, refimage::Mask{627 - 32, 588 - 32, 64, 64}});
  ASSERT_EQ(Keys({"key", "Escape"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Box Contacts closes", 60, client_)) << Slurp(log_);
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

}  // namespace

#include "server.h"  // the lobby stand-in's client side: a login and a message's frame

namespace {

// A message to one user as a lobby client sends it: channel, the sender it claims, the user, data.
std::vector<uint8_t> DirectMessage(uint16_t wire, uint32_t sender, uint32_t to, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> body(12 + data.size(), 0);
  for (size_t i = 0; i < 4; ++i) {
    body[4 + i] = uint8_t(sender >> (24 - 8 * i));
    body[8 + i] = uint8_t(to >> (24 - 8 * i));
  }
  for (size_t i = 0; i < data.size(); ++i) body[12 + i] = data[i];
  return lobbysrv::Frame(wire, body);
}
// A direct-chat frame: its mark, the kind of frame and the request's number.
std::vector<uint8_t> DirectFrame(uint8_t kind, uint8_t number) { return {97, 0, 0, 0, 0, kind, 0, 0, 0, number, 0, 0}; }

// The service's staff ask the demo player for a chat while "Contacts" is open: the request is taken
// at once and the "Chat" dialog opens without a Cancel, with the staff's line in its chat box
// (compared with ref/chat.png); the staff's end of the chat closes it with the notice.
TEST_F(LoginSmoke, AStaffChatOpensTheChatDialog) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ClickSettled(590, 588, "the mail notice's close box, over the frame's bottom row");
  ClickFor(627, 588, "Box Contacts opens");
  constexpr uint32_t kStaff = (1u << 27) | 5;
  const int staff = lobbysrv::ClientLogin(uint16_t(standins_->LobbyPort()), kStaff, "Race Office", nullptr, 0);
  ASSERT_GE(staff, 0);
  auto send = [&](const std::vector<uint8_t>& m) {
    ASSERT_EQ(::send(staff, m.data(), m.size(), MSG_NOSIGNAL), ssize_t(m.size()));
  };
  // The client hears of the new user before it takes his frames: the request again until it is in.
  const std::string line = "Good evening. Your licence renewal is ready at the race office.";
  std::vector<uint8_t> text(line.begin(), line.end());
  text.push_back(0);
  bool open = false;
  for (int i = 0; i < 30 && !open; ++i) {
    send(DirectMessage(147, kStaff, 5001, DirectFrame(1, 2)));
    open = WaitForLog(log_, "Box Chat opens", 2, client_);
  }
  ASSERT_TRUE(open) << Slurp(log_);
  send(DirectMessage(148, kStaff, 5001, text));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Settle("the staff's line in the chat box");
  const refimage::Mask caret{160, 396, 420, 26};  // the line being typed, its caret blinking
  ExpectScreen("chat", {caret, cursor_, refimage::Mask{627 - 32, 588 - 32, 64, 64}}, {caret});
  const std::string notice = "Box Generic (kTxtCaldrevo) ";
  const size_t notices = Count(Slurp(log_), notice + "opens"), closed = Count(Slurp(log_), notice + "closes");
  send(DirectMessage(147, kStaff, 5001, DirectFrame(0, 0)));
  Settled("Box Chat closes");
  // "Race Office has closed the chat.": a slow client opens it a while after the dialog closes,
  // and a key sent before it stands would reach Contacts instead.
  Settled(notice + "opens", notices + 1);
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, notice + "closes", 120, client_, closed + 1)) << Slurp(log_);
  ::close(staff);
  ASSERT_EQ(Keys({"key", "Escape"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Box Contacts closes", 60, client_)) << Slurp(log_);
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

}  // namespace

namespace {

// The workshop from Home's button, worked on as a player does: the part menu picks the Stinger's
// front tyres and the storage panel slides in with the stored tyre (compared with
// ref/workshop.png); the stored tyre goes on, comes off, is scrapped from storage, and the front
// brakes are repaired: the database stand-in logs 181, 182, 214 and 177 in that order (the
// tyre the stored one replaces comes off first).
class WorkshopSmoke : public LoginSmoke {
 protected:
  // The pointer over a point without a click: a menu opens its submenu under it.
  int Hover(int x, int y) {
    return Keys({"mousemove", "--window", "%1", std::to_string(x), std::to_string(y), "sleep", "0.6"});
  }
  // The request log's message ids of part requests, in order.
  std::vector<int> Requests() {
    std::vector<int> ids;
    std::istringstream lines(Slurp(standins_->RequestLog()));
    std::string word;
    int id = 0;
    for (std::string line; std::getline(lines, line);)
      if (std::istringstream(line) >> word >> id && word == "msg") ids.push_back(id);
    return ids;
  }
  // Waits for the log to hold `count` requests.
  std::vector<int> AwaitRequests(size_t count) {
    std::vector<int> ids = Requests();
    for (int i = 0; i < 120 && ids.size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ids = Requests();
    }
    return ids;
  }
  // Picks an item of the part menu: a category, one of its groups' parts rows, an item of that.
  void PickSlot(int categoryY, int groupY, int itemY, const std::string& what) {
    ClickSettled(165, 130, "the part menu's button: " + what);
    ASSERT_EQ(Hover(88, categoryY), 0);
    ASSERT_EQ(Hover(188, categoryY), 0);
    ASSERT_EQ(Hover(318, groupY), 0);
    ASSERT_EQ(Hover(528, groupY), 0);
    ClickSettled(588, itemY, what);
  }
};

TEST_F(WorkshopSmoke, TheWorkshopsActionsReachTheServerInTurn) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ClickSettled(590, 588, "the mail notice's close box, over the frame's bottom row");
  ASSERT_EQ(Click(209, 521), 0) << "xdotool";  // Home's "Workshop"
  Settled("Front-end page Workshop is up");
  // Handling, Wheels Parts, Front Tire.
  PickSlot(127, 148, 169, "the front tyres");
  const refimage::Mask pointer{588 - 32, 169 - 32, 64, 64};
  ExpectScreen("workshop", {pointer});

  // The tyre on the car comes off (182) as the stored one goes on (181).
  ClickSettled(385, 331, "Install");
  EXPECT_EQ(AwaitRequests(2), (std::vector<int>{182, 181})) << Slurp(standins_->RequestLog());
  ClickSettled(69, 330, "Remove");
  EXPECT_EQ(AwaitRequests(3), (std::vector<int>{182, 181, 182})) << Slurp(standins_->RequestLog());
  ClickFor(481, 331, "Box Generic (kTxtScrapPart) opens");
  KeysFor({"key", "Return"}, "Box Generic (kTxtScrapPart) closes");
  EXPECT_EQ(AwaitRequests(4), (std::vector<int>{182, 181, 182, 214})) << Slurp(standins_->RequestLog());
  // Handling, Suspension Parts, Front Brakes: worn a little and damaged.
  PickSlot(127, 240, 240, "the front brakes");
  ClickSettled(261, 330, "Repair");
  EXPECT_EQ(AwaitRequests(5), (std::vector<int>{182, 181, 182, 214, 177})) << Slurp(standins_->RequestLog());
  const std::string log = Slurp(standins_->RequestLog());
  for (const char* line : {"msg 181 persona 5001 parts 70005 70050 10", "msg 214 persona 5001 parts 70005 ",
                           "msg 177 persona 5001 parts 70041 "})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(PythonQuery(standins_->Database(), "SELECT damage FROM store_parts WHERE part_id = 70041"), "0");

  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

}  // namespace
namespace {

// Where the lot's name stands in the results frame: its link.
constexpr int kAuctionLinkX = 90, kAuctionLinkY = 215;

// The parts auction from Home's button: the player's own part listings loaded from the web
// stand-in and laid out in the results frame (compared with ref/auctions.png); the lot's link opens
// the item view with the seller's logo and the ended auction's icon (ref/auctions_item.png).
TEST_F(LoginSmoke, ThePartsAuctionShowsResultsAndAnItem) {
  Settled("Persona dialog PersonaSelect opens");
  UseTheWebStandIn();
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ASSERT_EQ(Click(340, 484), 0) << "xdotool";  // Home's "Parts Auction"
  Settled("Front-end page PartAuctions is up");
  const std::string web = env_.path("servers") + "/webserver.log";
  ASSERT_EQ(Click(415, 115), 0) << "xdotool";  // "My Parts"
  ASSERT_TRUE(WaitForLog(web, "auction/myparts.html", 120, client_)) << Slurp(web);
  Settle("the results laid out");
  ExpectScreen("auctions", {cursor_, refimage::Mask{415 - 32, 115 - 32, 64, 64}});
  ClickFor(kAuctionLinkX, kAuctionLinkY, "Box PartViewAuc opens");
  // The lot has ended by the server's clock: its time left reads as closed, and is compared.
  ExpectScreen("auctions_item", {cursor_, refimage::Mask{kAuctionLinkX - 32, kAuctionLinkY - 32, 64, 64}});
  ASSERT_EQ(Keys({"key", "Escape"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Box PartViewAuc closes", 120, client_)) << Slurp(log_);
  // "My Auctions" below the results leads to the player's own listings, whose "Place Ad" opens the
  // advertisement dialog; Escape leaves it without an ad.
  ASSERT_EQ(Click(255, 545), 0) << "xdotool";
  Settled("Front-end page MyAuctions is up");
  ClickFor(255, 545, "Box PlaceAd opens");
  // Its Cancel, clicked as a player does; the frame's Home then leads home (the box once left the
  // page deaf to the frame's buttons).
  ClickFor(485, 430, "Box PlaceAd closes");
  ClickFor(636, 14, "Front-end page Home is up");
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

}  // namespace

namespace {

// "My Auctions" from the parts auction's results, its "Place Ad" and the dialog's own "Place Ad"
// button: the advertisement goes to the server (114) and the car leaves the player's garage (the
// stand-in hands it to the classifieds); the confirmation is answered and the frame's Home taken.
TEST_F(LoginSmoke, MyAuctionsAdvertisesTheCar) {
  Settled("Persona dialog PersonaSelect opens");
  UseTheWebStandIn();
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ClickFor(340, 484, "Front-end page PartAuctions is up");  // Home's "Parts Auction"
  ClickFor(255, 545, "Front-end page MyAuctions is up");    // "My Auctions" below the results
  ClickFor(255, 545, "Box PlaceAd opens");
  const std::string db = env_.path("servers") + "/dbserver.log";
  ClickFor(315, 430, "Box Generic (kTxtThePartYouAreSelling) opens");  // the dialog's "Place Ad"
  ASSERT_TRUE(WaitForLog(db, "msg 114 persona 5001 words", 120, client_)) << Slurp(db);
  EXPECT_EQ(PythonQuery(standins_->Database(), "SELECT owner_id FROM store_parts WHERE part_id = 70001"), "13")
      << "the car went to the classifieds";
  KeysFor({"key", "Return"}, "Box PlaceAd closes");
  ClickFor(636, 14, "Front-end page Home is up");  // the frame's Home
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

}  // namespace
namespace {

// The demo player's second car, the Roadmaster, worked on as a player does: chosen in the
// workshop's car list it arrives on the page (its name red: parts missing); the rear tyres' empty
// slot offers "Buy", which opens the catalogue and sends nothing when it is closed; the frame's
// Repair opens the broken-part dialog (compared with ref/brokenpart.png); its Replace opens the
// catalogue on the rear tyres' slot, where a tyre is bought and installed at the rear (176, then
// 181 on the wheel group at 11), and the dialog is still open when the catalogue closes.
class RoadmasterSmoke : public WorkshopSmoke {
 protected:
  // Waits until the car's name at the page's top left is drawn red: the chosen car has arrived
  // and the page found it broken. Its text is grey while no car is there.
  bool AwaitRedCarName() {
    const std::string file = env_.path("name.xwd");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
      std::vector<uint32_t> shot;
      int w = 0, h = 0;
      if (RunProgram({xwd_, "-silent", "-nobdrs", "-display", server_.display(), "-name", "Caldrevo Online", "-out",
                      file}, 10000) == 0 && ReadXwd(file, &shot, &w, &h).empty() && w == 800 && h == 600) {
        int red = 0;
        for (int y = 56; y < 76; ++y)
          for (int x = 16; x < 316; ++x) {
            const uint32_t p = shot[static_cast<size_t>(y) * w + x];
            red += ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 60 && (p & 0xff) < 60;
          }
        if (red > 20) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }
};

TEST_F(RoadmasterSmoke, TheBrokenCarsPartsAreBoughtFromTheWorkshopAndTheBrokenPartDialog) {
  Settled("Persona dialog PersonaSelect opens");
  UseTheWebStandIn();  // the catalogue's offer pages
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ClickSettled(590, 588, "the mail notice's close box, over the frame's bottom row");
  ASSERT_EQ(Click(209, 521), 0) << "xdotool";  // Home's "Workshop"
  Settled("Front-end page Workshop is up");
  ClickSettled(201, 94, "the car list opens");
  ClickSettled(98, 136, "the Roadmaster in the car list");
  ASSERT_TRUE(AwaitRedCarName()) << "the Roadmaster never arrived\n" << Slurp(log_);
  Settle("the Roadmaster on the page");

  // Handling, Wheels Parts, "<Rear Tire>" (first, red): nothing is there, and "Buy" opens the
  // catalogue.
  PickSlot(127, 148, 148, "the rear tyres");
  ClickFor(69, 330, "Box Catalog opens");
  ClickFor(629, 544, "Box Catalog closes");
  EXPECT_EQ(Requests(), std::vector<int>{}) << Slurp(standins_->RequestLog());

  // The frame's Repair: the rear brakes are worn out and the rear tyres missing.
  ClickFor(593, 567, "Box BrokenPart opens");
  ExpectScreen("brokenpart", {refimage::Mask{593 - 32, 567 - 32, 64, 64}});
  ClickSettled(248, 234, "the rear tyres' row");
  ClickFor(270, 389, "Box Catalog opens");  // "Replace"
  ClickSettled(188, 139, "the Halden Street Radial");
  ClickFor(345, 544, "Box Generic (kTxtCaldrevo) opens");  // "Install": bought and put on
  KeysFor({"key", "Return"}, "Box ChooseAttach opens");
  ClickFor(335, 349, "Box ChooseAttach closes");  // its OK, with "Rear" chosen
  EXPECT_EQ(AwaitRequests(2), (std::vector<int>{176, 181})) << Slurp(standins_->RequestLog());
  const std::string log = Slurp(standins_->RequestLog());
  EXPECT_NE(log.find("msg 176 persona 5001 parts 6101 "), std::string::npos) << log;
  EXPECT_NE(log.find(" 70140 11\n"), std::string::npos) << "on the wheel group, at the rear\n" << log;
  ClickFor(629, 544, "Box Catalog closes");
  // The dialog stays open with what is still broken.
  EXPECT_EQ(Count(Slurp(log_), "Box BrokenPart closes"), 0u);
  ClickFor(400, 435, "Box BrokenPart closes");

  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

// A trade from the street lobby's player list with the second demo persona, whom the database
// stand-in plays while its account is not logged in: the list's Trade opens the trade window (the
// house accepts), cash typed into the amount box and the loose tyre picked in the inventory join
// the demo player's offer, the house's tyre its own; the window with both offers is compared with
// a reference. Both agree, Finish: the stand-in's store holds each tyre with the other side.
TEST_F(LoginSmoke, ThePlayerListsTradeMovesTheGoodsBothWays) {
  Settled("Persona dialog PersonaSelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_EQ(AnswerPaychecks(), 4) << Slurp(log_);
  Settled("Front-end page Home is up");
  ASSERT_EQ(Click(500, 249), 0) << "xdotool";
  Settled("Lobby selection LobbySelect opens");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Front-end page SimLobby is up", 60, client_)) << Slurp(log_);
  // The house player's row in the lobby's player list, then the list's Trade, which the row enables
  // (the two clicks are taken in turn; the lobby's ribbon never lets the page settle). The row is
  // there once the room's users have come: until the window opens, both clicks again.
  bool opened = false;
  for (int attempt = 0; attempt < 12 && !opened; ++attempt) {
    ASSERT_EQ(Click(100, 320), 0) << "xdotool";
    ASSERT_EQ(Click(268, 369), 0) << "xdotool";
    opened = WaitForLog(log_, "Box TradeWin opens", 10, client_);
  }
  ASSERT_TRUE(opened) << Slurp(log_);
  Settle("the trade window");
  // The window's parts, from its top left corner (80, 40).
  ClickFor(245, 382, "Box Generic (kTxtHowMuchCash) opens");
  ASSERT_EQ(TypeInBursts("1500"), 0);
  KeysFor({"key", "Return"}, "Box Generic (kTxtHowMuchCash) closes");
  ClickFor(146, 382, "Box Inventory opens");
  ClickSettled(150, 271, "the tyre's row, below the two cars");
  ClickFor(545, 495, "Box Inventory closes");  // its OK
  const std::string store = standins_->Database();
  for (int i = 0; i < 60 && PythonQuery(store, "SELECT COUNT(*) FROM trade_items WHERE persona_id = 5001") != "2"; ++i)
    std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(PythonQuery(store, "SELECT COUNT(*) FROM trade_items WHERE persona_id = 5002"), "1");
  const std::string house = PythonQuery(store, "SELECT value FROM trade_items WHERE persona_id = 5002");
  // The lobby's track picture right of the window moves on (left out); the pointer rests on the
  // inventory's OK.
  const refimage::Mask ribbonBeside{720, 110, 60, 280};
  ExpectScreen("trade", {cursor_, ribbonBeside, refimage::Mask{545 - 32, 495 - 32, 64, 64}}, {ribbonBeside});
  // Agreed: the house agrees in turn, and Finish moves the goods.
  ClickSettled(340, 95, "the player's agreement");
  ClickFor(630, 455, "Box Generic (kTxtTradeComplete) opens");
  // Back on the lobby, whose ribbon never settles: the log's line alone.
  const size_t closed = Count(Slurp(log_), "Box TradeWin closes");
  ASSERT_EQ(Keys({"key", "Return"}), 0) << "xdotool";
  ASSERT_TRUE(WaitForLog(log_, "Box TradeWin closes", 120, client_, closed + 1)) << Slurp(log_);
  EXPECT_EQ(PythonQuery(store, "SELECT owner_id FROM store_parts WHERE part_id = 70005"), "5002");
  EXPECT_EQ(PythonQuery(store, "SELECT owner_id FROM store_parts WHERE part_id = " + house), "5001");
  const std::string requests = Slurp(standins_->RequestLog());
  for (const char* id : {"msg 338 ", "msg 350 ", "msg 345 ", "msg 348 "})
    EXPECT_NE(requests.find(id), std::string::npos) << id << requests;
  ASSERT_EQ(Click(571, 13), 0) << "xdotool";
  Settled("Front-end page Home is up", 2);
  LeaveWithAltF4();
  ExpectLogEndsWithExitToSystem();
}

}  // namespace
