// The demo race in-process: the client's own start-up and game main run the race without the
// front end, headless on the software driver at 800 x 600, and the benchmarks run from inside the
// race once it is racing. BM_DemoRaceTick: one 64 Hz tick (the race's schedules and cameras, no
// drawing); counter budget_share, its time over the 15.625 ms of a tick (target at most 0.05 with
// the player's car alone). BM_DemoRaceFrame: a tick and the race interface's frame drawn and
// synced; budget_share the same (target at most 0.5, the software driver on all cores).
//
// The race runs with no computer cars by default; --opponents=N (0 to 11) puts N on the grid. Each
// run starts from a private installation of links to the demo installation, removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "db/dbquery.h"
#include "game/demorace.h"
#include "game/krv.h"
#include "graphics/screen.h"
#include "graphics/set3d.h"
#include "gui/gsystem.h"
#include "host/dirs.h"
#include "netplay/tqnlog.h"
#include "race/sim.h"
#include "race/simgui.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "shell/gfxmode.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "support/tempenv.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kTickBudget = 1.0 / 64.0;
// The countdown lets the cars go at tick 1024: the benchmarks time the race past it.
constexpr int32_t kRacing = 1024 + 16;

bool gInRace = false;     // the hook has started the benchmarks
bool gBenchRan = false;   // they ran to their end
bool gTicking = false;    // a tick of ours is running: the hook only keeps the tallies

// A tick as the race loop runs it; false when the race left state 3 (it ended, or paused).
bool Tick() {
  gTicking = true;
  Sim_Tick(0);
  gTicking = false;
  return gGameState == 3;
}

void ShareCounter(benchmark::State& state, double seconds) {
  const double perIteration = state.iterations() ? seconds / static_cast<double>(state.iterations()) : 0.0;
  state.counters["budget_share"] = perIteration / kTickBudget;
}

void BM_DemoRaceTick(benchmark::State& state) {
  if (!gInRace) {
    state.SkipWithError("the demo race did not start");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool racing = Tick();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (!racing) {
      state.SkipWithError("the race stopped racing");
      break;
    }
  }
  ShareCounter(state, seconds);
}
BENCHMARK(BM_DemoRaceTick)->Unit(benchmark::kMicrosecond);

void BM_DemoRaceFrame(benchmark::State& state) {
  if (!gInRace || !gSimInterface || !PELTRO_sync) {
    state.SkipWithError("the demo race did not start");
    return;
  }
  // The hook runs inside the loop's frame, which has marked the frame as not done yet: the race
  // interface would draw nothing. Each frame here is a whole one.
  const uint8_t done = gSimFrameDone[0];
  gSimFrameDone[0] = 1;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool racing = Tick();
    GDrawWidget(gSimInterface);
    PELTRO_sync(0);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (!racing) {
      state.SkipWithError("the race stopped racing");
      break;
    }
  }
  gSimFrameDone[0] = done;
  ShareCounter(state, seconds);
}
BENCHMARK(BM_DemoRaceFrame)->Unit(benchmark::kMillisecond);

// After every race tick: the demo race's tallies, and once the race is racing, the benchmarks;
// then the race is left as a test's tick limit leaves it.
void BenchTick() {
  DemoRace_Tick();
  if (gTicking || gInRace || gGameState != 3) return;
  gInRace = true;
  // Up to the start without waiting for the clock: the countdown holds every car on the grid.
  while (gRaceTicks < kRacing && Tick()) {
  }
  if (gGameState == 3) {
    // The size drawn, as the race set it up: the figures hold for it alone.
    int x = 0, y = 0, w = 0, h = 0;
    Screen_GetViewRect(&x, &y, &w, &h);
    benchmark::AddCustomContext("view", std::to_string(w) + "x" + std::to_string(h));
    benchmark::RunSpecifiedBenchmarks();
    gBenchRan = true;
  }
  gSimLeaveAtTick = gRaceTicks;
}

// The race is drawn at 800 x 600: the graphics options start at the driver's first mode, and the
// race's loading sets the mode they name. The demo race puts its own tick hook in place before the
// run starts; ours goes in after it.
void Trace(const char* step) {
  if (std::strcmp(step, "RaceSetup()") == 0) {
    GfxMode_SelectSize(800, 32);
    if (gGameOptions.graphics.desiredWindowWidth != 800) GfxMode_SelectSize(800, 16);
  } else if (std::strcmp(step, "SimGUI_RaceRunStart()") == 0) {
    gSimRaceTickHook = BenchTick;
  }
}

std::string Dword(const char* name, uint32_t value) {
  char line[96];
  std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\n", name, value);
  return line;
}

// A private installation of links to the demo installation, with the demo's settings moved there:
// the race without the front end, no database server (a port nobody listens on), a window.
bool MakeInstallation(const std::string& root, const std::string& registry, uint32_t opponents) {
  const std::string demo = CALDREVO_BUILD_DIR "/demo";
  std::ifstream in(demo + "/registry.ini");
  if (!in) return false;
  std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ec;
  fs::create_directories(root + "/SaveData/DB", ec);
  for (const auto& entry : fs::directory_iterator(demo, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == "SaveData" || name == "registry.ini" || name.ends_with(".log") || name.ends_with(".txt") ||
        name.ends_with(".lock") || name.ends_with(".sqlite") || name.ends_with(".mdb"))
      continue;
    fs::create_symlink(entry.path(), fs::path(root) / name, ec);
    if (ec) return false;
  }
  settings = std::regex_replace(settings, std::regex(demo), root);
  settings = std::regex_replace(settings, std::regex("\"DBServerPort\"=dword:[0-9a-f]+"), "\"DBServerPort\"=dword:00000009");
  const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrelli\\Caldrevo]\n";
  const size_t at = settings.find(key);
  if (at == std::string::npos) return false;
  settings.insert(at + key.size(), Dword("NoFrontEnd", 1) + Dword("DemoRaceOpponents", opponents));
  std::ofstream(registry) << settings;
  // A window, without the full-screen question.
  std::ofstream(root + "/SaveData/options.ini") << "[graphics]\nwindowed=1\n";
  return true;
}

// The client's start-up without its launcher hand-off, install-path and program checks, which a
// benchmark program cannot pass: the paths, the language, the client log and the local database
// copy, then the game main.
int RunClient() {
  host::ProvideXdgRuntimeDir();
  if (Paths_Init() == 2) {
    std::fprintf(stderr, "%s\n", Paths_LastError());
    return 1;
  }
  Paths_ReadLanguage();
  gNetLog = new cLogStream("Quelm_Log.txt", 0);
  if (!DbCreateLocalCopy()) {
    std::fprintf(stderr, "the local database copy could not be made\n");
    return 1;
  }
  // The client finds its drivers beside its program; this program stands elsewhere.
  PELTRO_setdriverfolder(CALDREVO_BUILD_DIR "/drivers");
  gKrvTrace = Trace;
  const int status = GameMain();
  gKrvTrace = nullptr;
  delete gNetLog;
  gNetLog = nullptr;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t opponents = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--opponents=", 12) == 0) {
      opponents = static_cast<uint32_t>(std::strtoul(argv[i] + 12, nullptr, 10));
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("opponents", std::to_string(opponents));

  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::unsetenv("PELTRO_DRIVERNAME");
  testsupport::TempEnv env;
  const std::string root = env.path("install");
  if (!MakeInstallation(root, env.path("registry.ini"), opponents)) {
    std::fprintf(stderr, "the demo installation is missing (build the demo target)\n");
    return 1;
  }
  const fs::path before = fs::current_path();
  fs::current_path(root);
  const int status = RunClient();
  fs::current_path(before);
  if (!gBenchRan) {
    std::fprintf(stderr, "the demo race did not reach the benchmarks (status %d); its log:\n%s\n", status,
                 testsupport::ReadFile(root + "/Quelm_Log.txt").c_str());
    return 1;
  }
  benchmark::Shutdown();
  return status;
}
