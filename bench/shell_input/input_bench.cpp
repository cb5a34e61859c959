// The cost of one input tick, which the input thread runs 32 times a second during a race.
// BM_InputTickKeyboard: the built-in keyboard bindings, nothing but the key-down table to read.
// BM_InputTickWheel: steering, gas and brake on the axes of an SDL virtual wheel (read through the
// controller layer as a real one is), the rest on keys. Both push their sample into the race's
// input ring and take it out again. Counter tick_pct: the tick's share of its 31.25 ms period
// (target: well under 1).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "host/input.h"
#include "platform/graph.h"
#include "platform/settings.h"
#include "race/ring.h"
#include "shell/device.h"
#include "shell/gmesetup.h"
#include "shell/input.h"
#include "shell/keymap.h"
#include "shell/krv.h"
#include "shell/ozinput.h"

namespace {

constexpr double kTickSeconds = 1.0 / 32.0;

int Quiet(const char*, ...) { return 0; }

// A main window on SDL's dummy driver, as controllers are opened on it.
bool Window() {
  static const bool ok = [] {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    gPlatform.report = Quiet;
    return GRAPH_init(800, 600, 0) != 0;
  }();
  return ok;
}

// Binds the key map, readies the ring and runs ticks, each sample taken out as the race would.
void RunTicks(benchmark::State& state) {
  gGameState = 3;
  gReplayRace = 0;
  GmeSetup_Set32(kRsOnline, 0);
  gGameOptions.input.mouseAllow = 0;
  Input_Setup();
  Ring_Init();
  Ring_Reset();
  Ring_SetHalted(0);
  tControlSample s{};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Input_Tick();
    Ring_Pop();
    Ring_GetCurrent(&s);
    benchmark::DoNotOptimize(s);
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  state.counters["tick_pct"] = 100.0 * spent.count() / static_cast<double>(state.iterations()) / kTickSeconds;
  Ring_Shutdown();
}

void BuiltInKeys() {
  for (int i = 0; i < kKeyMapActions; ++i) KeyMap_Current()[i] = KeyMap_ParseBinding(kKeyMapBuiltIn[i]);
}

void BM_InputTickKeyboard(benchmark::State& state) {
  if (!Window()) return state.SkipWithError("no window");
  BuiltInKeys();
  RunTicks(state);
}
BENCHMARK(BM_InputTickKeyboard);

void BM_InputTickWheel(benchmark::State& state) {
  if (!Window()) return state.SkipWithError("no window");
  if (host::Input().Open() != host::kInputOk) return state.SkipWithError("no input layer");
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_WHEEL;
  desc.naxes = 3;
  desc.nbuttons = 6;
  desc.name = "Virtual Wheel";
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  SDL_Joystick* joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  if (!joystick) return state.SkipWithError(SDL_GetError());
  OzInput_Startup();
  if (OzInput_GetDeviceCount() != 1) return state.SkipWithError("the wheel was not opened");
  SDL_JoystickSetVirtualAxis(joystick, 0, 12000);
  SDL_JoystickSetVirtualAxis(joystick, 1, 30000);
  BuiltInKeys();
  uint32_t* map = KeyMap_Current();
  map[kActLeft] = KeyMap_ParseBinding("AXIS:0,ML");
  map[kActRight] = KeyMap_ParseBinding("AXIS:0,MH");
  map[kActGas] = KeyMap_ParseBinding("AXIS:1,LH");
  map[kActBrake] = KeyMap_ParseBinding("AXIS:2,LH");
  map[kActShiftUp] = KeyMap_ParseBinding("BUTTON:0");
  map[kActShiftDown] = KeyMap_ParseBinding("BUTTON:1");
  RunTicks(state);
  OzInput_Shutdown();
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(index);
  host::Input().Close();
}
BENCHMARK(BM_InputTickWheel);

}  // namespace
