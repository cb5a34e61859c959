// The entry point: the launcher hand-off, the version text, the exit action, and the whole client
// started as a player starts it, in a scratch installation.
#include "game/krvpc.h"

#include "host/atoms.h"
#include "host/dirs.h"
#include "host/instance.h"
#include "host/process.h"
#include "host/registry.h"
#include "netplay/tqnlog.h"
#include "platform/sysabort.h"

#include "support/tempenv.h"
#include "support/waituntil.h"

#include <elf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

using testsupport::ReadFile;
using testsupport::TempEnv;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

std::string HandOff(uint16_t a, uint16_t b) {
  char s[32];
  std::snprintf(s, sizeof s, "-NPW(%x/%x)", a, b);
  return s;
}

// Makes an atom file directly, so that even an empty text can be handed over.
uint16_t RawAtom(const TempEnv& env, uint16_t id, const std::string& text) {
  fs::create_directories(env.path("run/atoms"));
  char name[16];
  std::snprintf(name, sizeof name, "run/atoms/%04x", id);
  WriteFile(env.path(name), text);
  ::chmod(env.path(name).c_str(), 0600);
  return id;
}

bool AtomGone(uint16_t id) {
  char buf[8];
  return host::GlobalGetAtomName(id, buf, sizeof buf) == 0;
}

}  // namespace

TEST(HandOff, BothAtomsDecodeIntoTheLoginDataAndAreDeleted) {
  TempEnv env;
  std::string first;
  for (int i = 0; i < 32; ++i) first += "0123456789abcdef"[i % 16], first += "FEDCBA9876543210"[i % 16];
  uint16_t a = host::GlobalAddAtom(first);
  uint16_t b = host::GlobalAddAtom("00ff7F10");
  ASSERT_EQ(ReadLauncherAtoms(HandOff(a, b).c_str()), 1);
  EXPECT_EQ(gLauncherLoginData[0], 0x0F);
  EXPECT_EQ(gLauncherLoginData[1], 0x1E);
  EXPECT_EQ(gLauncherLoginData[31], 0xF0);
  EXPECT_EQ(gLauncherLoginData[32], 0);
  const uint8_t second[] = {0x00, 0xFF, 0x7F, 0x10, 0};
  EXPECT_EQ(std::memcmp(gLauncherLoginData2, second, sizeof second), 0);
  EXPECT_TRUE(AtomGone(a));
  EXPECT_TRUE(AtomGone(b));
}

TEST(HandOff, MissingOrEmptyPiecesCountAsNoHandOff) {
  TempEnv env;
  struct Case {
    std::string line;
    int result;
  };
  uint16_t full1 = RawAtom(env, 0xC101, "AA"), full2 = RawAtom(env, 0xC102, "BB");
  uint16_t empty = RawAtom(env, 0xC103, "");
  uint16_t full3 = RawAtom(env, 0xC104, "CC");
  Case cases[] = {
      {"", 0},
      {"something -NPW(c101/c102)", 0},  // the switch must come first
      {"-NPW(0/c104)", 0},
      {HandOff(full1, 0), 0},
      {HandOff(empty, full2), 0},
  };
  for (auto& c : cases) EXPECT_EQ(ReadLauncherAtoms(c.line.c_str()), c.result) << c.line;
  // Every atom that was named is gone, also the empty one.
  EXPECT_TRUE(AtomGone(full1));
  EXPECT_TRUE(AtomGone(full2));
  EXPECT_TRUE(AtomGone(empty));
  EXPECT_TRUE(AtomGone(full3));
}

TEST(HandOff, OddDigitsAndBadCharactersDecodeAsZeroAndAreLogged) {
  TempEnv env;
  cLogStream log(env.path("log.txt").c_str(), 1);
  gNetLog = &log;
  uint16_t a = host::GlobalAddAtom("ABC");
  uint16_t b = host::GlobalAddAtom("zz");
  EXPECT_EQ(ReadLauncherAtoms(HandOff(a, b).c_str()), 1);
  gNetLog = nullptr;
  EXPECT_EQ(gLauncherLoginData[0], 0xAB);
  EXPECT_EQ(gLauncherLoginData[1], 0xC0);  // the missing digit reads as 0
  EXPECT_EQ(gLauncherLoginData2[0], 0x00);
  log.flush();
  std::string text = ReadFile(env.path("log.txt"));
  size_t n = 0;
  for (size_t at = text.find("Invalid hex char in atom\n"); at != std::string::npos;
       at = text.find("Invalid hex char in atom\n", at + 1))
    ++n;
  EXPECT_EQ(n, 3u);  // the missing digit and both 'z'
  // The login data itself never reaches the log.
  EXPECT_EQ(text.find("ABC"), std::string::npos);
}

TEST(HexDigit, AllHexCharactersAndNothingElse) {
  const char* digits = "0123456789";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(KrvPc_HexDigit(digits[i]), i);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(KrvPc_HexDigit(static_cast<char>('A' + i)), 10 + i);
    EXPECT_EQ(KrvPc_HexDigit(static_cast<char>('a' + i)), 10 + i);
  }
  for (char c : {'g', 'G', ' ', '\0', '/', ':', '@', '`'}) EXPECT_EQ(KrvPc_HexDigit(c), 0) << int(c);
}

TEST(Version, TheVersionTextNeedsThreeNumbers) {
  EXPECT_EQ(KrvPc_StoreVersion("1, 2"), 1);
  EXPECT_EQ(KrvPc_StoreVersion("junk"), 1);
  EXPECT_EQ(KrvPc_StoreVersion("70000, 2, 3, 4"), 2);
  EXPECT_EQ(gClientVersion[0], 70000 & 0xFFFF);
  EXPECT_EQ(gClientVersion[1], 2);
  EXPECT_EQ(gClientVersion[2], 3);
  // The test program is not the installed client: no version text for it.
  char buf[31];
  EXPECT_EQ(Platform_ReadVersion(buf, sizeof buf), 0);
}

TEST(Checksum, IsTheFilesCrcAndZeroForNothing) {
  TempEnv env;
  WriteFile(env.path("f"), "123456789");
  EXPECT_EQ(KrvPc_FileChecksum(env.path("f")), 0xCBF43926u);
  WriteFile(env.path("empty"), "");
  EXPECT_EQ(KrvPc_FileChecksum(env.path("empty")), 0u);
  EXPECT_EQ(KrvPc_FileChecksum(env.path("missing")), 0u);
}

TEST(ExitAction, OpensOnlyWebAddressesInTheBrowser) {
  TempEnv env;
  std::string script = env.path("browser.sh");
  WriteFile(script, "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
  ::chmod(script.c_str(), 0700);
  ::setenv("CALDREVO_BROWSER", script.c_str(), 1);
  struct Case {
    uint32_t action;
    const char* url;
  } cases[] = {{0, "http://a.example/"}, {1, "file:///etc/passwd"}, {2, "http://b.example/"}, {1, "http://c.example/"}};
  for (auto& c : cases) {
    gExitAction = c.action;
    std::snprintf(gExitUrl, sizeof gExitUrl, "%s", c.url);
    KrvPc_ExitHandler();
  }
  // The browsers are this program's children, never waited for by the handler: once every child
  // has ended, every line any of them was to write is in the file.
  while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(ReadFile(env.path("opened")), "http://c.example/\n");
  ::unsetenv("CALDREVO_BROWSER");
  gExitAction = 0;
}

// The real program in a scratch installation.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("CALDREVO_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    install_ = env_.path("Caldrevo");
    fs::create_directories(install_ + "/tqn");
    fs::create_directories(install_ + "/Data/DB");
    fs::create_directories(install_ + "/SaveData");
    fs::copy_file(std::string(build) + "/app/caldrevo", install_ + "/caldrevo");
    fs::copy_file(std::string(build) + "/tools/launcher/QLM", install_ + "/tqn/QLM");
    // The network libraries the online session loads at start-up.
    fs::copy_file(std::string(build) + "/tools/tqnanlyz/TQNAnlyz.so", install_ + "/tqn/TQNAnlyz.so");
    fs::copy_file(std::string(build) + "/tools/raverizid/RaveRizid.so", install_ + "/tqn/RaveRizid.so");
    // The shipped database of the demo installation, which the build makes.
    fs::copy_file(std::string(build) + "/demo/Data/DB/Online.MDB", install_ + "/Data/DB/Online.MDB");
    host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\quelm.exe",
                       "Path", install_ + "/");
    host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "Log", "1");
    // The installer's driver choice and card values, and the driver folder beside the client.
    const char* key = "SOFTWARE\\Ostrelli\\Caldrevo";
    host::RegSetString(host::RegRoot::LocalMachine, key, "Peltro Driver", "dx");
    host::RegSetDword(host::RegRoot::LocalMachine, key, "D3D Device", 0);
    host::RegSetString(host::RegRoot::LocalMachine, key, "3D Device Description", "Caldrevo software renderer");
    host::RegSetString(host::RegRoot::LocalMachine, key, "3D Card", "Software");
    fs::create_directories(install_ + "/drivers");
    fs::copy_file(std::string(build) + "/drivers/softz.so", install_ + "/drivers/softz.so");
  }

  // Runs a program of the installation with its current folder there; its exit status and stderr.
  int Run(const std::string& program, const std::vector<std::string>& args, std::string* err = nullptr) {
    std::string cmd = "cd '" + install_ + "' && '" + program + "'";
    for (auto& a : args) cmd += " '" + a + "'";
    cmd += " 2>'" + env_.path("stderr") + "'";
    int status = std::system(cmd.c_str());
    if (err) *err = ReadFile(env_.path("stderr"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempEnv env_;
  std::string install_;
};

TEST_F(Installed, ThroughTheLauncherTheClientRunsItsGameAndExitsCleanly) {
  WriteFile(install_ + "/except.txt", "a crash of the last run");
  std::string err;
  EXPECT_EQ(Run(install_ + "/tqn/QLM", {}, &err), 0) << err;
  // Each run starts its crash file afresh; this one did not crash.
  EXPECT_FALSE(fs::exists(install_ + "/except.txt"));
  std::string log = ReadFile(install_ + "/Quelm_Log.txt");
  EXPECT_EQ(log.rfind("TimeStamp: ", 0), 0u) << log;
  EXPECT_NE(log.find(" Version: 1, 0, 0, 0  File:"), std::string::npos);
  // Headless, there is no splash screen, and the log says so.
  EXPECT_NE(log.find("No display: the splash screen is not shown."), std::string::npos);
  // The working copy of the local database was made (the client then works in it).
  EXPECT_EQ(ReadFile(install_ + "/SaveData/DB/Tmp.MDB").substr(0, 16), std::string("SQLite format 3\0", 16));
  // Nothing of the hand-off is left behind.
  EXPECT_TRUE(fs::is_empty(env_.path("run/atoms")));
}

TEST_F(Installed, TheGameStartsItsPlatformAndGraphicsThroughTheSoftwareDriver) {
  ::setenv("CALDREVO_DEBUG_OUTPUT", "1", 1);
  std::string err;
  int code = Run(install_ + "/tqn/QLM", {}, &err);
  ::unsetenv("CALDREVO_DEBUG_OUTPUT");
  EXPECT_EQ(code, 0) << err;
  // The driver of the settings' choice was loaded from the driver folder, after the display checks.
  size_t loaded = err.find("PELTRO_opendll - loaded \"" + fs::canonical(install_).string() + "/drivers/softz.so\"");
  EXPECT_NE(loaded, std::string::npos) << err;
  EXPECT_LT(err.find("mode:0, width:"), loaded) << err;
  // Past the window the game main went on to its movies; nothing was reported or refused.
  EXPECT_GT(err.find("playmad - ozlogo.mad: no such movie"), loaded) << err;
  EXPECT_EQ(err.find("Abort"), std::string::npos) << err;
  EXPECT_EQ(err.find("[Warning"), std::string::npos) << err;
  // Headless, the full-screen question took its default (Yes): the options stay full screen and
  // know the machine.
  std::string options = ReadFile(install_ + "/SaveData/options.ini");
  EXPECT_NE(options.find("windowed=0"), std::string::npos) << options;
  EXPECT_NE(options.find("hardware=0"), std::string::npos) << options;
  EXPECT_NE(options.find("videocardname=Software renderer"), std::string::npos) << options;
  // The controllers were looked for (a machine running the tests has none, or some); without a
  // key-map file and a controller the built-in keys steer (Gas on Up) and so does the mouse.
  std::string log = ReadFile(install_ + "/Quelm_Log.txt");
  size_t found = log.find("Creating Joysticks:\n");
  ASSERT_NE(found, std::string::npos) << log;
  const std::string next = log.substr(found + 20, 8);
  EXPECT_TRUE(next == "    NONE" || next.rfind("    0> ", 0) == 0) << log;
  EXPECT_NE(log.find("Setting default keymap"), std::string::npos) << log;
  if (next == "    NONE") {
    EXPECT_NE(options.find("ctrlMap_2=1207977988\r\n"), std::string::npos) << options;
    EXPECT_NE(options.find("mouseAllow=1\r\n"), std::string::npos) << options;
  }
}

// A start that cannot go on ends with a failed exit status, which the launcher passes on, and
// its message is in the client log as well as on the screen.
TEST_F(Installed, WithoutTheDriverFolderTheStartEndsWithItsMessage) {
  fs::remove_all(install_ + "/drivers");
  std::string err;
  EXPECT_EQ(Run(install_ + "/tqn/QLM", {}, &err), kSysExitFailure);
  EXPECT_NE(err.find("] A required DLL was not found. (softz.so)"), std::string::npos) << err;
  EXPECT_NE(ReadFile(install_ + "/Quelm_Log.txt").find("] A required DLL was not found. (softz.so)"), std::string::npos);
  EXPECT_FALSE(fs::exists(install_ + "/SaveData/options.ini"));
}

// A driver library that is there but broken ends the start as a missing one does, without a
// crash: cut in half, it used to map and then kill the client with a bus error in the loader.
TEST_F(Installed, ABrokenDriverLibraryEndsTheStartAsAMissingOneDoes) {
  const std::string driver = install_ + "/drivers/softz.so";
  const std::string whole = ReadFile(driver);
  // Where the loaded part of the file ends (the rest is debugging data and the section headers).
  ASSERT_GT(whole.size(), sizeof(Elf64_Ehdr));
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(whole.data());
  uint64_t loaded = 0;
  for (int i = 0; i < eh->e_phnum; ++i) {
    const auto* ph = reinterpret_cast<const Elf64_Phdr*>(whole.data() + eh->e_phoff) + i;
    if (ph->p_type == PT_LOAD) loaded = std::max<uint64_t>(loaded, ph->p_offset + ph->p_filesz);
  }
  ASSERT_GT(loaded, 0u);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty", ""},
               {"garbage", std::string(4096, 'g')},
               {"cut in half", whole.substr(0, whole.size() / 2)},
               {"cut inside its code", whole.substr(0, loaded / 2)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(driver, c.bytes);
    fs::remove(install_ + "/except.txt");
    std::string err;
    EXPECT_EQ(Run(install_ + "/tqn/QLM", {}, &err), kSysExitFailure) << err;
    EXPECT_NE(err.find("] A required DLL was not found. (softz.so)"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(install_ + "/except.txt")) << ReadFile(install_ + "/except.txt");
  }
  // The log says what is wrong with the file.
  EXPECT_NE(ReadFile(install_ + "/Quelm_Log.txt").find("/drivers/softz.so does not load: the file is cut short"),
            std::string::npos)
      << ReadFile(install_ + "/Quelm_Log.txt");
}

TEST_F(Installed, WithoutTheAnalysisLibraryTheStartEndsSayingWhy) {
  fs::remove(install_ + "/tqn/TQNAnlyz.so");
  std::string err;
  EXPECT_EQ(Run(install_ + "/tqn/QLM", {}, &err), kSysExitFailure);
  EXPECT_NE(err.find("Error Loading TQNAnlyz.DLL"), std::string::npos) << err;
  const std::string log = ReadFile(install_ + "/Quelm_Log.txt");
  // The install folder as the paths give it, then the library's name.
  const size_t line = log.find("Error Loading TQNAnlyz.Dll path =" + install_);
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_EQ(log.substr(log.find('\n', line) - 16, 16), "tqn\\TQNAnlyz.Dll") << log;
}

// The player is told why in a box, as at the other start failures, and the log has it too.
TEST_F(Installed, AGameWhoseDatabaseWontOpenEndsAsAFailureSayingWhy) {
  const std::string shipped = ReadFile(install_ + "/Data/DB/Online.MDB");
  WriteFile(install_ + "/Data/DB/Online.MDB", "not a database");
  std::string err;
  EXPECT_EQ(Run(install_ + "/tqn/QLM", {}, &err), kSysExitFailure) << err;
  const char* box =
      "[Caldrevo Online] Caldrevo could not open its local database, made from the file Online.MDB (file is not a "
      "database).\nPlease reinstall Caldrevo.";
  EXPECT_NE(err.find(box), std::string::npos) << err;
  const std::string log = ReadFile(install_ + "/Quelm_Log.txt");
  EXPECT_NE(log.find("The game could not start its database service."), std::string::npos) << log;
  EXPECT_NE(log.find(box), std::string::npos) << log;

  // Cut short, the shipped database ends the start the same way, with a box.
  WriteFile(install_ + "/Data/DB/Online.MDB", shipped.substr(0, 4096));
  EXPECT_EQ(Run(install_ + "/tqn/QLM", {}, &err), kSysExitFailure) << err;
  EXPECT_NE(err.find("[Caldrevo Online] "), std::string::npos) << err;
}

TEST_F(Installed, WithoutTheHandOffTheClientStartsTheLauncherWithItsOwnWords) {
  // The stand-in launcher writes its words aside and renames them, so "started" is whole once it exists.
  WriteFile(install_ + "/tqn/QLM",
            "#!/bin/sh\nd=\"$(dirname \"$0\")\"\nprintf '%s|' \"$@\" > \"$d/started.tmp\" && mv \"$d/started.tmp\" \"$d/started\"\n");
  ::chmod((install_ + "/tqn/QLM").c_str(), 0700);
  EXPECT_EQ(Run(install_ + "/caldrevo", {"one", "two words"}), 0);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(install_ + "/tqn/started"); }, 30));
  EXPECT_EQ(ReadFile(install_ + "/tqn/started"), "one|two words|");
}

// Without $XDG_RUNTIME_DIR (a root shell, a container) the launcher and the client set it to
// their private runtime folder before anything starts SDL, and what they start inherits it.
TEST_F(Installed, WithoutXdgRuntimeDirTheLauncherAndTheClientProvideIt) {
  const std::string saved = host::Env("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  // Written aside and renamed, so that "seen" is whole once it exists.
  const std::string note = "#!/bin/sh\nprintf '%s' \"$XDG_RUNTIME_DIR\" > '" + env_.path("seen.tmp") + "' && mv '" +
                           env_.path("seen.tmp") + "' '" + env_.path("seen") + "'\n";
  // The launcher starts a client that notes what it got.
  fs::rename(install_ + "/caldrevo", install_ + "/caldrevo.real");
  WriteFile(install_ + "/caldrevo", note);
  ::chmod((install_ + "/caldrevo").c_str(), 0700);
  EXPECT_EQ(Run(install_ + "/tqn/QLM", {}), 0);
  EXPECT_EQ(ReadFile(env_.path("seen")), env_.path("run"));
  // The client, started without the hand-off, starts a launcher that notes it.
  fs::remove(env_.path("seen"));
  fs::rename(install_ + "/caldrevo.real", install_ + "/caldrevo");
  WriteFile(install_ + "/tqn/QLM", note);
  ::chmod((install_ + "/tqn/QLM").c_str(), 0700);
  EXPECT_EQ(Run(install_ + "/caldrevo", {}), 0);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(env_.path("seen")); }, 30));
  EXPECT_EQ(ReadFile(env_.path("seen")), env_.path("run"));
  if (!saved.empty()) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST_F(Installed, ASecondCopyIsRefused) {
  auto held = host::CreateNamedMutex("quelm.exe_RUNNING_MUTEX");
  ASSERT_NE(held, 0);
  std::string err;
  EXPECT_EQ(Run(install_ + "/tqn/QLM", {}, &err), kSysExitFailure);
  EXPECT_NE(err.find("[Caldrevo Online] Caldrevo is already running."), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(install_ + "/Quelm_Log.txt"));  // refused before anything was made
  host::CloseNamedMutex(held);
}

TEST_F(Installed, TheClientRunsOnlyFromItsInstallFolder) {
  fs::create_directories(env_.path("elsewhere/tqn"));
  fs::copy_file(install_ + "/caldrevo", env_.path("elsewhere/caldrevo"));
  fs::copy_file(install_ + "/tqn/QLM", env_.path("elsewhere/tqn/QLM"));
  std::string err;
  EXPECT_EQ(Run(env_.path("elsewhere/tqn/QLM"), {}, &err), kSysExitFailure);
  EXPECT_NE(err.find("Caldrevo must be run from the installed directory."), std::string::npos) << err;
  EXPECT_NE(ReadFile(install_ + "/Quelm_Log.txt").find("Caldrevo must be run from the installed directory."),
            std::string::npos);
}

TEST_F(Installed, MissingInstallFolderOrDatabaseEndTheStart) {
  std::string err;
  fs::remove(install_ + "/Data/DB/Online.MDB");
  EXPECT_EQ(Run(install_ + "/tqn/QLM", {}, &err), kSysExitFailure);
  const char* missing = "[Warning] Caldrevo was unable to create the local database: the file Online.MDB is missing.";
  EXPECT_NE(err.find(missing), std::string::npos) << err;
  EXPECT_NE(ReadFile(install_ + "/Quelm_Log.txt").find(missing), std::string::npos);

  host::RegDeleteKey(host::RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\quelm.exe");
  EXPECT_EQ(Run(install_ + "/tqn/QLM", {}, &err), kSysExitFailure);
  EXPECT_NE(err.find("[Warning #3  ] Caldrevo is unable to access some critical files."), std::string::npos) << err;
}
