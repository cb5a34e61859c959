// A client run in the test's own process, as the client's start makes it: an installation of links
// to the demo installation (without the intro movies, which play in real time) with saved data and
// settings of its own, the settings naming the stand-in servers; this process pointed at it with the
// launcher's account; the game main run with a page loop of the test's. A test that plays the player
// does it from a frame handler (`PlayerHands`), which runs its script on each frame the page is up.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "db/dbquery.h"
#include "frontend/fepages.h"
#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "game/krv.h"
#include "graphics/set3d.h"
#include "gui/gbutton.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "online/session.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "support/standins.h"
#include "support/tempenv.h"

namespace clientrun {

namespace fs = std::filesystem;

inline std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }

// The installation at `root`, its settings (the demo's, with the stand-ins' ports and, given, the
// launcher's account) written to `registry`.
inline ::testing::AssertionResult MakeInstall(const std::string& demo, const std::string& root,
                                              const std::string& registry, const testsupport::StandIns& standins,
                                              const std::string& account = "") {
  std::error_code ec;
  fs::create_directories(root, ec);
  for (const auto& entry : fs::directory_iterator(demo)) {
    const std::string name = entry.path().filename().string();
    if (name == "SaveData" || name == "registry.ini" || name.ends_with(".log") || name.ends_with(".txt") ||
        name.ends_with(".lock") || name.ends_with(".sqlite"))
      continue;
    if (name == "Data") {
      fs::create_directories(fs::path(root) / name);
      for (const auto& data : fs::directory_iterator(entry.path()))
        if (data.path().filename() != "Movies") fs::create_symlink(data.path(), fs::path(root) / name / data.path().filename(), ec);
    } else {
      fs::create_symlink(entry.path(), fs::path(root) / name, ec);
    }
    if (ec) return ::testing::AssertionFailure() << name << ": " << ec.message();
  }
  fs::create_directories(root + "/SaveData/DB");
  std::ofstream(root + "/SaveData/options.ini") << "[graphics]\nwindowed=1\n";
  const std::string settings = std::regex_replace(testsupport::ReadFile(demo + "/registry.ini"), std::regex(demo), root);
  std::ofstream(registry) << standins.Settings(settings, account);
  return ::testing::AssertionSuccess();
}

// This process as the client of the installation (its settings store named by CALDREVO_REGISTRY),
// logging in as the account.
inline int UseInstall(const std::string& root, const char* account) {
  if (Paths_Init() != 0) return 0;
  // The client finds its display drivers beside itself; this program is elsewhere.
  PELTRO_setdriverfolder((root + "/drivers").c_str());
  Paths_ReadLanguage();
  std::memset(gLauncherLoginData, 0, sizeof gLauncherLoginData);
  std::memset(gLauncherLoginData2, 0, sizeof gLauncherLoginData2);
  std::memcpy(gLauncherLoginData, account, std::strlen(account));
  std::memcpy(gLauncherLoginData2, account, std::strlen(account));
  return 1;
}

// Runs the game main as the client's start does: the working copy of the database, the online
// session, the page loop given; its status.
inline int RunClient(int (*runPages)(const char*)) {
  if (DbCreateLocalCopy() != 1) return -1;
  auto session = std::make_unique<INetSession>();
  gINetSession = session.get();
  Krv_ResetServices();
  gKrvServices.RunPages = runPages;
  const int status = GameMain();
  // As the client ends: the session goes while it is still the current one (its workers may look
  // it up until they have withdrawn), and only then is it forgotten.
  session.reset();
  gINetSession = nullptr;
  Krv_ResetServices();
  return status;
}

// A player's hands on the front end: once a frame, while a page is up as the topmost modal widget
// and no act of theirs is still running (a press runs boxes of its own, whose frames come here
// too), the script is given the page's name. Past the deadline the client is left, with the page
// it stood on kept.
class PlayerHands final : public GInputDevice {
 public:
  using Script = std::function<void(const std::string& page)>;
  PlayerHands(Script script, int seconds)
      : GInputDevice(0), script_(std::move(script)),
        deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {}
  GUI* Update(GUI* root) override {
    if (busy_ || !gFePage) return root;
    const std::string page = Str(FeGetPageName());
    if (std::chrono::steady_clock::now() > deadline_) {
      if (timedOutOn.empty()) timedOutOn = page.empty() ? "(no page)" : page;
      if (!FeIsPageEnding()) FeEndPage(kFeExitClient);
      return root;
    }
    if (GGetModalWidget() != static_cast<GUI*>(gFePage) || FeIsPageEnding()) return root;
    busy_ = true;
    script_(page);
    busy_ = false;
    return root;
  }
  std::string timedOutOn;  // the page the deadline found, empty while it has not passed

 private:
  Script script_;
  std::chrono::steady_clock::time_point deadline_;
  bool busy_ = false;
};

// The boxes a player takes on the way without a thought, answered with their first choice by these
// runs: the mayor's letter and the paychecks over "Home", and the lobby list a race area's button
// opens (its first lobby).
inline bool TakenAsItComes(GUI* box) {
  const char* name = box ? box->mName.GetText() : nullptr;
  if (!name) return false;
  for (const char* taken : {"MayorLetter", "PayEarnings", "PayRankAdv", "PaycheckFirst", "PayEarnTopTurf", "LobbySelect"})
    if (std::strcmp(name, taken) == 0) return true;
  return false;
}

// Presses the page's button of that name as a player's click does; false when there is none or it
// is disabled.
inline bool Press(const char* name) {
  GUI* button = gFePage ? gFePage->FindChild(name) : nullptr;
  if (!button || !button->IsEnabled()) return false;
  button->DispatchEvent(BEVENT_PRESSED, 0, 0);
  return true;
}

// The partner of a two-client run: this test program again, as its own process, running only the
// tests of `filter` (the partner's half) with an installation, settings and folders of its own under
// `folder`, which it finds through the environment variable `folderVariable`; its output goes to
// folder/output.txt. The partner's process id, or -1 when it could not be started.
inline pid_t StartPartner(const std::string& demo, const std::string& folder, const testsupport::StandIns& standins,
                          const char* folderVariable, const char* filter) {
  for (const char* sub : {"/install", "/run", "/config"}) fs::create_directories(folder + sub);
  fs::permissions(folder + "/run", fs::perms::owner_all, fs::perm_options::replace);
  if (!MakeInstall(demo, folder + "/install", folder + "/registry.ini", standins)) return -1;
  const std::string self = fs::read_symlink("/proc/self/exe");
  const std::string filterArgument = std::string("--gtest_filter=") + filter;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (std::freopen((folder + "/output.txt").c_str(), "w", stdout)) ::dup2(STDOUT_FILENO, STDERR_FILENO);
    ::setenv(folderVariable, folder.c_str(), 1);
    ::setenv("CALDREVO_REGISTRY", (folder + "/registry.ini").c_str(), 1);
    ::setenv("CALDREVO_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    ::setenv("CALDREVO_CONFIG_DIR", (folder + "/config").c_str(), 1);
    ::execl(self.c_str(), self.c_str(), filterArgument.c_str(), nullptr);
    ::_exit(127);
  }
  return pid;
}

}  // namespace clientrun
