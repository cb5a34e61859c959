// The remaining substitutes of the host layer: paths, named mutexes, atoms, processes, boxes.
#include "host/atoms.h"
#include "host/audio.h"
#include "host/dirs.h"
#include "host/instance.h"
#include "host/msgbox.h"
#include "host/path.h"
#include "host/process.h"
#include "host/system.h"

#include "support/tempenv.h"
#include "support/waituntil.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::ReadFile;
using testsupport::TempEnv;
using testsupport::WriteFile;

TEST(Path, BackslashesAndCaseResolveToTheFileOnDisk) {
  TempEnv env;
  std::filesystem::create_directories(env.path("Data/GameArt"));
  WriteFile(env.path("Data/GameArt/Weather.FSH"), "x");
  EXPECT_EQ(host::ResolvePath(env.dir() + "\\data\\gameart\\weather.fsh"), env.path("Data/GameArt/Weather.FSH"));
  // A trailing separator survives as a slash, so a folder path can still have a file name appended
  // to it.
  EXPECT_EQ(host::ResolvePath(env.dir() + "\\DATA\\GAMEART\\"), env.path("Data/GameArt/"));
  EXPECT_TRUE(host::FileExists(env.dir() + "\\DATA\\gameart\\WEATHER.fsh"));
  // A name that is nowhere keeps its spelling, so that a new file is made as asked.
  EXPECT_EQ(host::ResolvePath(env.dir() + "\\Data\\New.txt"), env.dir() + "/Data/New.txt");
  EXPECT_FALSE(host::FileExists(env.dir() + "\\Data\\New.txt"));
}

TEST(Path, ProgramsSpelledWithExeResolveToTheirBareName) {
  TempEnv env;
  std::filesystem::create_directories(env.path("tqn"));
  WriteFile(env.path("tqn/QLM"), "");
  // Two things change here: the .exe ending is dropped, and qlm is then matched to QLM without
  // regard to case.
  EXPECT_EQ(host::ResolveProgram(env.dir() + "\\tqn\\qlm.exe"), env.path("tqn/QLM"));
  EXPECT_EQ(host::BaseName("a\\b/c.txt"), "c.txt");
  // Both separators split a path, and the folder part comes back with forward slashes and its
  // trailing slash, so DirName plus BaseName gives a usable path.
  EXPECT_EQ(host::DirName("a\\b/c.txt"), "a/b/");
}

TEST(NamedMutex, SecondHolderIsRefusedUntilTheFirstCloses) {
  TempEnv env;
  EXPECT_FALSE(host::NamedMutexHeld("quelm.exe_RUNNING_MUTEX"));
  auto first = host::CreateNamedMutex("quelm.exe_RUNNING_MUTEX");
  ASSERT_NE(first, 0);
  EXPECT_TRUE(host::NamedMutexHeld("quelm.exe_RUNNING_MUTEX"));
  // A second request is refused with 0 even inside the process that holds the mutex, so 0 must
  // never be taken for a handle.
  EXPECT_EQ(host::CreateNamedMutex("quelm.exe_RUNNING_MUTEX"), 0);
  host::CloseNamedMutex(first);
  EXPECT_FALSE(host::NamedMutexHeld("quelm.exe_RUNNING_MUTEX"));
  // The space becomes an underscore in the lock's file name.
  EXPECT_EQ(host::NamedMutexFile("Caldrevo Online"), env.path("run/Caldrevo_Online.lock"));
}

TEST(Atoms, TextIsPrivateReadOnceAndDeleted) {
  TempEnv env;
  uint16_t id = host::GlobalAddAtom("00FF10");
  // Atom numbers for strings start at 0xC000, as on Windows, which leaves 0 free to mean failure.
  ASSERT_GE(id, 0xC000);
  char path[64];
  std::snprintf(path, sizeof path, "/run/atoms/%04x", id);
  struct stat st{};
  // The file is named after the atom's number in four lower-case hex digits; path + 1 skips the
  // leading slash, because env.path takes a relative name.
  ASSERT_EQ(::stat(env.path(path + 1).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  struct stat dst{};
  ASSERT_EQ(::stat(env.path("run/atoms").c_str(), &dst), 0);
  EXPECT_EQ(dst.st_mode & 0777, 0700u);

  char buf[4];
  // Four bytes hold three characters and the terminator, and the count returned leaves the
  // terminator out.
  EXPECT_EQ(host::GlobalGetAtomName(id, buf, sizeof buf), 3u);  // cut to the buffer
  EXPECT_STREQ(buf, "00F");
  // Delete returns 0 on success and the atom's own number on failure, so the repeated delete below
  // returns id. Success here also shows that the read above left the atom in place.
  EXPECT_EQ(host::GlobalDeleteAtom(id), 0);
  EXPECT_EQ(host::GlobalGetAtomName(id, buf, sizeof buf), 0u);
  EXPECT_EQ(host::GlobalDeleteAtom(id), id);
  EXPECT_EQ(host::GlobalAddAtom(""), 0);
  EXPECT_EQ(host::GlobalAddAtom(std::string(256, 'A')), 0);
}

TEST(Process, OnlyHttpAndHttpsAddressesCountAsWebAddresses) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"http://example.org/", true},      {"HTTPS://example.org/a?b=c", true},
      {"file:///etc/passwd", false},      {"javascript:alert(1)", false},
      {"", false},                        {"http://a b", false},
      {"http://a\nb", false},             {"-http://x", false},
      {"ftp://example.org/", false},
  };
  for (auto& c : cases) EXPECT_EQ(host::IsWebAddress(c.url), c.ok) << c.url;
}

TEST(Process, BrowserGetsTheAddressAsOneArgumentWithoutAShell) {
  TempEnv env;
  std::string script = env.path("browser.sh");
  // The script ends each argument it receives with a bar, so an address split in two would show a
  // second bar in the file.
  WriteFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/opened\"\n");
  ::chmod(script.c_str(), 0700);
  ::setenv("CALDREVO_BROWSER", script.c_str(), 1);
  EXPECT_FALSE(host::OpenUrl("file:///etc/passwd"));
  EXPECT_TRUE(host::OpenUrl("https://example.org/x;touch${IFS}pwned$(id)"));
  // The file exists from the shell's redirection on, before the browser has written to it.
  testsupport::WaitUntil([&] { return ReadFile(env.path("opened")).ends_with("|"); });
  // The semicolon, ${IFS} and $(id) would be acted on by a shell; finding them unchanged, with one
  // bar at the end, shows that the address went through as a single plain argument.
  EXPECT_EQ(ReadFile(env.path("opened")), "https://example.org/x;touch${IFS}pwned$(id)|");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  ::unsetenv("CALDREVO_BROWSER");
}

TEST(Process, StartProgramPassesArgumentsAndReportsItsExitStatus) {
  int pid = host::StartProgram("/bin/sh", {"-c", "exit 7"});
  ASSERT_GT(pid, 0);
  // The result is the exit code itself, not the raw wait status, which would be 7 * 256 = 1792.
  EXPECT_EQ(host::WaitProgram(pid), 7);
  EXPECT_EQ(host::StartProgram("/nonexistent/program", {}), 0);
}

TEST(MessageBox, HeadlessBoxesTakeTheirDefaultAndHandlersSeeEverything) {
  TempEnv env;
  EXPECT_TRUE(host::Headless());
  EXPECT_EQ(host::MessageBox("t", "c", host::kMbOk), host::kIdOk);
  EXPECT_EQ(host::MessageBox("t", "c", host::kMbOkCancel | host::kMbIconWarning), host::kIdOk);
  EXPECT_EQ(host::MessageBox("t", "c", host::kMbYesNo), host::kIdYes);
  std::string seen;
  // The handler gets the text before the caption, and the flags unaltered: 0x31 arrives as 49.
  // What it returns becomes the box's answer.
  host::SetMessageBoxHandler([&](const std::string& t, const std::string& c, unsigned f) {
    seen = c + ":" + t + ":" + std::to_string(f);
    return host::kIdCancel;
  });
  EXPECT_EQ(host::MessageBox("text", "cap", 0x31), host::kIdCancel);
  EXPECT_EQ(seen, "cap:text:49");
  // The handler refers to the local string seen, so it has to be removed before this test returns.
  host::SetMessageBoxHandler(nullptr);
}

TEST(System, MachineFactsAreSane) {
  EXPECT_GT(host::PhysicalMemory(), 0u);
  EXPECT_GT(host::AvailableMemory(), 0u);
  uint64_t free = 0;
  EXPECT_TRUE(host::DiskFreeBytes("/", free));
  EXPECT_FALSE(host::DiskFreeBytes("/nonexistent/folder", free));
  EXPECT_FALSE(host::ProgramPath().empty());
  double a = host::MonotonicSeconds();
  // Two readings may be equal on a coarse clock, so only going backwards counts as a failure.
  EXPECT_GE(host::MonotonicSeconds(), a);
}

// Without $XDG_RUNTIME_DIR, it becomes the private runtime folder, which the programs started
// from here keep using; a folder open to others is closed first, one of another user is refused.
TEST(Dirs, AMissingXdgRuntimeDirBecomesThePrivateRuntimeFolder) {
  TempEnv env;
  const std::string savedXdg = host::Env("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  ::chmod(env.path("run").c_str(), 0755);
  // The folder was opened to 0755 above; this call has to close it to 0700 before handing it out.
  EXPECT_TRUE(host::ProvideXdgRuntimeDir());
  EXPECT_EQ(host::Env("XDG_RUNTIME_DIR"), env.path("run"));
  EXPECT_EQ(host::RuntimeDir(), env.path("run"));
  struct stat st{};
  ASSERT_EQ(::stat(env.path("run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Set already: left as it is.
  ::setenv("XDG_RUNTIME_DIR", "/somewhere/else", 1);
  EXPECT_TRUE(host::ProvideXdgRuntimeDir());
  EXPECT_EQ(host::Env("XDG_RUNTIME_DIR"), "/somewhere/else");
  if (::geteuid() == 0) {
    ::unsetenv("XDG_RUNTIME_DIR");
    // Only root can give a folder away, hence the check around this. The folder is then no longer
    // ours, so the call fails and the variable stays unset.
    ASSERT_EQ(::chown(env.path("run").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(host::ProvideXdgRuntimeDir());
    EXPECT_EQ(host::Env("XDG_RUNTIME_DIR"), "");
  }
  // An unset variable reads as an empty string, so an empty saved value is restored by unsetting.
  if (savedXdg.empty()) ::unsetenv("XDG_RUNTIME_DIR");
  else ::setenv("XDG_RUNTIME_DIR", savedXdg.c_str(), 1);
}

// The fallback runtime folder lies where every user can make things: only a real folder of ours,
// closed to everyone else, is used; anything else is refused with the reason, and no lock file or
// atom lands in "/" instead.
TEST(Dirs, TheSharedFallbackFolderIsUsedOnlyWhenItIsOursAlone) {
  namespace fs = std::filesystem;
  TempEnv env;
  const std::string base = env.path("tmp");
  // This must match the name PrivateRuntimeFolder builds from the base and the effective user id:
  // user 1000 gets caldrevo-1000.
  const std::string dir = base + "/caldrevo-" + std::to_string(::geteuid());
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so both paths are passed in.
    // Plants that need wider modes use chmod after mkdir, since the umask would trim mkdir's mode.
    void (*plant)(const std::string& dir, const std::string& scratch);
    const char* why;  // "" when the folder is taken
  } const cases[] = {
      {"missing: made 0700", [](const std::string&, const std::string&) {}, ""},
      {"ours, 0700", [](const std::string& d, const std::string&) { ::mkdir(d.c_str(), 0700); }, ""},
      {"ours, open to others",
       [](const std::string& d, const std::string&) {
         ::mkdir(d.c_str(), 0700);
         ::chmod(d.c_str(), 0777);
       },
       "is open to other users (mode 0777, not 0700)"},
      {"ours, readable by the group",
       [](const std::string& d, const std::string&) {
         ::mkdir(d.c_str(), 0700);
         ::chmod(d.c_str(), 0750);
       },
       "is open to other users (mode 0750"},
      {"a link to a folder of ours",
       [](const std::string& d, const std::string& s) {
         // The target is itself a 0700 folder of ours, so the link is the only reason left to
         // refuse it.
         fs::create_directories(s + "/target");
         ::chmod((s + "/target").c_str(), 0700);
         fs::create_directory_symlink(s + "/target", d);
       },
       "is a symbolic link"},
      {"a file", [](const std::string& d, const std::string&) { WriteFile(d, "x"); }, "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty base, or what the last one planted would decide this one's
    // result.
    fs::remove_all(base);
    fs::remove_all(env.path("scratch"));
    fs::create_directories(base);
    fs::create_directories(env.path("scratch"));
    c.plant(dir, env.path("scratch"));
    const std::string got = host::PrivateRuntimeFolder(base);
    if (!*c.why) {
      EXPECT_EQ(got, dir);
      EXPECT_EQ(host::RuntimeDirProblem(), "");
      struct stat st{};
      // lstat does not follow links, so a link standing in for the folder would fail the check
      // below.
      ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 077, 0u);
    } else {
      EXPECT_EQ(got, "");
      const std::string problem = host::RuntimeDirProblem();
      // The message must name the folder right before the reason; a search is used because more
      // text may follow, as after the shortened 0750 reason.
      EXPECT_NE(problem.find(dir + " " + c.why), std::string::npos) << problem;
      EXPECT_NE(problem.find("lock"), std::string::npos) << problem;
    }
  }
  // Another user's folder (only root can make one to test with).
  if (::geteuid() == 0) {
    // The last case left a plain file at this path, and mkdir would fail on it.
    fs::remove_all(base);
    fs::create_directories(base);
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_EQ(host::PrivateRuntimeFolder(base), "");
    EXPECT_NE(host::RuntimeDirProblem().find("belongs to user 65534"), std::string::npos);
  }
}

// Without a sound card the system's sound library under SDL prints a screenful of its own errors
// on every probe; they are kept, the last one saying why, and the terminal stays clean.
TEST(SdlAudio, WithoutASoundCardTheSoundLibrarySaysNothingOnTheTerminal) {
  const std::string saved = host::Env("SDL_AUDIODRIVER");
  ::setenv("SDL_AUDIODRIVER", "alsa", 1);
  // This redirects the stderr descriptor itself, so output from C libraries is caught as well as
  // the program's own.
  testing::internal::CaptureStderr();
  HostAudioCaps caps{};
  const int probed = HOST_sdlaudio()->probe(&caps);
  int error = 0;
  HostAudioOut* out = HOST_sdlaudio()->open(22050, 2, 4096, &error);
  const std::string terminal = testing::internal::GetCapturedStderr();
  if (out) HOST_sdlaudio()->close(out);
  // The driver setting is restored before the skips below, because GTEST_SKIP returns from the
  // test at once.
  if (saved.empty()) ::unsetenv("SDL_AUDIODRIVER");
  else ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  if (probed == 0) GTEST_SKIP() << "this machine has a sound device";
  const std::string why = HOST_audiofailure();
  if (why.find("ALSA") == std::string::npos) GTEST_SKIP() << "SDL has no ALSA here: " << why;
  EXPECT_EQ(terminal, "");
  EXPECT_EQ(out, nullptr);
  EXPECT_NE(why.find("("), std::string::npos) << "the sound library's own reason: " << why;
}
