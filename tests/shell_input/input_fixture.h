// What the controls' tests share: a main window on SDL's dummy driver (controllers are opened on
// it and keys reach the controls through its key-down table), the scripted input backend, an
// install folder of the test's own for the key maps, and the game log caught in a file.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/inputtest.h"
#include "host/registry.h"
#include "netplay/tqnlog.h"
#include "platform/graph.h"
#include "platform/key.h"
#include "platform/mouse.h"
#include "platform/settings.h"
#include "shell/device.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/ozinput.h"
#include "shell/paths.h"
#include "support/tempenv.h"
#include "support/waituntil.h"

namespace inputtest {

inline int IgnoreReport(const char*, ...) { return 0; }

class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    host::SetInputBackend(&input_);
    gPlatform.report = IgnoreReport;
    gPlatform.width = 800;
    gPlatform.height = 600;
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
    ASSERT_EQ(Paths_Init(), 0);
    std::filesystem::create_directories(env_.path("Data/Input"));
    gNetLog = new cLogStream(env_.path("Quelm_Log.txt").c_str(), 1);
    ASSERT_NE(GRAPH_init(800, 600, 0), 0u);
    gGameState = 3;
    gReplayRace = 0;
    TakeLog();
  }
  void TearDown() override {
    OzInput_Shutdown();
    MOUSE_shutdown();
    GRAPH_shutdown();
    delete gNetLog;
    gNetLog = nullptr;
    host::SetInputBackend(nullptr);
    gPlatform.report = nullptr;
    gPlatform.width = gPlatform.height = 0;
    gGameState = 0;
  }

  // A controller of the scripted backend: its kind, the subtype the system would tell, and its
  // axes, buttons and hats.
  uint32_t AddController(const std::string& name, host::JoystickKind kind = host::JoystickKind::Unknown,
                         uint32_t subType = 0, int axes = 2, int buttons = 4, int povs = 1, bool ff = false) {
    uint32_t id = input_.Add(host::DeviceClass::Joystick, name, axes, buttons, povs, ff);
    input_.Change(id, [&](host::TestInput::Device& d) {
      d.desc.kind = kind;
      d.desc.subType = subType;
    });
    return id;
  }
  // Sets a controller's state as its next reads give it.
  template <typename Change>
  void Stick(uint32_t id, Change change) {
    host::TestInput::Device d = input_.Snapshot(id);
    host::JoystickState s;
    std::memcpy(&s, d.state.data(), sizeof s);
    change(s);
    input_.SetState(id, s);
  }

  // A key pushed into the window thread, waited for in the key-down table.
  static void Key(SDL_Scancode code, int scan, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (KEY_isdown(scan & 0x7F) != 0) == down; }));
  }

  // The key-map file of the test's install folder.
  void KeyMaps(const std::string& text) { testsupport::WriteFile(env_.path("Data/Input/default_keymaps.ini"), text); }

  // The game log's lines written since the last look.
  std::vector<std::string> TakeLog() {
    gNetLog->flush();
    std::string all = testsupport::ReadFile(env_.path("Quelm_Log.txt"));
    std::istringstream in(all.substr(std::min(seen_, all.size())));
    seen_ = all.size();
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }

  testsupport::TempEnv env_;
  host::TestInput input_;
  size_t seen_ = 0;
};

}  // namespace inputtest
