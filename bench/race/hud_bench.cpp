// One frame of the HUD's own drawing on the headless software driver at 800 x 600, over the race
// screen built from the demo installation. BM_HudFrame: the mini-map of a 256-point outline with
// 12 car markers (the whole-view north-up map, its lines clipped to the view) and the opponent list
// of 12 rows with latency lights; counter budget_share, its time over the 15.625 ms of a 64 Hz
// frame (target at most 0.032, i.e. 0.5 ms). BM_DirectFrame is the peer: the same lines, markers,
// lights and texts handed to the driver and the system interface directly, without the HUD's
// sampling, clipping, sorting and layout; BM_HudFrame's counter vs_direct is its time over it.
// BM_GaugeFrame: twelve needles swept and drawn (their turned quads) and one update of the
// fat-fender cluster, per frame; budget_share as above (target under 0.0064, i.e. 0.1 ms).
// BM_DirectNeedles is its peer: the same twelve quads computed with the C library's sine and
// cosine and handed to the system interface, without widgets; vs_direct is the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "cars/carload.h"
#include "cars/cars.h"
#include "cars/parts.h"
#include "graphics_driver/softgfx.h"
#include "host/registry.h"
#include "platform/nfile.h"
#include "platform/mem.h"
#include "race/hud.h"
#include "race/hudgauge.h"
#include "race/hudmeter.h"
#include "race/hudopts.h"
#include "race/hudview.h"
#include "race/minimap.h"
#include "race/sim.h"
#include "race/simgui.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/meshserv.h"
#include "render/texfont.h"
#include "render/texture.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "shell/sim.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameBudget = 1.0 / 64.0;
constexpr int kCars = 12;
constexpr int kNeedles = 12;
constexpr int kSlices = 255;  // a circuit: 256 outline points with its closing one

struct Race {
  std::unique_ptr<Cars_tCar> cars[kCars];
  tPlayerSlot slots[kCars];
  Parts_tCar parts[kCars];
  VOpponentList* list = nullptr;
  VGuageView* cluster = nullptr;
  std::vector<VNeedle*> needles;
  bool ready = false;
};

double gDirectSeconds = 0.0;

Race& TheRace() {
  static Race race;
  if (race.ready) return race;
  if (!MEM_pool(0)) MEM_init(32u << 20);
  FILESYS_init(0, 0);
  if (!softgfx::Start()) return race;
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", CALDREVO_BUILD_DIR "/demo");
  if (Paths_Init() != 0) return race;
  Hud_ResetOptions();
  gGameOptions.hud.style = static_cast<HUD_teHudStyle>(1);  // the fat-fender cluster
  Hud_BuildRects(800, 600);
  GmeSetup_Set32(kRsOnline, 1);
  GmeSetup_Set32(kRsOwnCar, 0);
  gCarLists = {};
  for (int i = 0; i < kCars; ++i) {
    race.cars[i] = std::make_unique<Cars_tCar>();
    Cars_tCar* car = race.cars[i].get();
    const float a = static_cast<float>(i) / kCars * 6.2831853f;
    car->body.position = {400.0f * std::cos(a), 0.0f, 400.0f * std::sin(a)};
    std::snprintf(race.slots[i].name, sizeof race.slots[i].name, "Racer %02d", i);
    car->playerSlot = &race.slots[i];
    race.parts[i].mBodyColour = 0xFF000000u | (0x151A3Bu * static_cast<uint32_t>(i + 1));
    car->parts = &race.parts[i];
    car->carIndex = i;
    car->active = 1;
    car->carFlags = kCarRacer | kCarPerson | (i % 3 == 1 ? kCarNetworkDriven : 0u);
    car->raceData.position = i + 1;
    car->timeGap = (i - 3) * 40;
    gRaceCars.cars[i] = car;
    gCarLists.racers.cars[gCarLists.racers.count++] = car;
    gCarLists.humans.cars[gCarLists.humans.count++] = car;
  }
  gRaceCars.count = kCars;
  std::vector<float> xz;
  for (int i = 0; i < kSlices; ++i) {
    const float a = static_cast<float>(i) / kSlices * 6.2831853f;
    xz.insert(xz.end(), {420.0f * std::cos(a) + 60.0f * std::sin(3 * a), 380.0f * std::sin(a)});
  }
  Map_BuildFromCentres(xz.data(), kSlices);
  Map_SetMode(1.5f, 4, 1);  // the whole view, zoomed: the lines are clipped to the view

  Draw_CreateLock();
  TexFont_InstallDriver();
  TexFont_Init();
  Texture_LoadEffectShapes();
  // The camera follows the local car before the HUD is made: the cluster comes with a target car.
  Camera_GetCurrent()->targetCar = race.cars[0].get();
  SimGUI_Create();
  if (!gSimInterface || !Hud_Get()) return race;
  gSimCursorShown = 1;  // every marker registers for the pointer
  gSimFrameDone[0] = 1;
  Hud_Get()->OnTick(16);
  GUI* list = gSimInterface->FindChild("<HUD>");
  list = list ? list->FindChild("<STANDARD>") : nullptr;
  list = list ? list->FindChild("<OPPLIST>") : nullptr;
  if (!list || !list->IsA("VOpponentList")) return race;
  race.list = static_cast<VOpponentList*>(list);
  GUI* cluster = Hud_Get()->gaugeId ? Hud_Get()->FindChildById(Hud_Get()->gaugeId) : nullptr;
  if (!cluster || !cluster->IsA("VGuageFatFender")) return race;
  race.cluster = static_cast<VGuageView*>(cluster);
  // Twelve needles with the demo's needle image in a row of dials, each chasing its own value.
  for (int i = 0; i < kNeedles; ++i) {
    auto* needle = new VNeedle(Hud_Get());
    needle->mBounds = GRect(300, 20 + 60 * i, 60, 60);
    needle->startAngle = 0.375f;
    needle->endAngle = -0.375f;
    if (needle->image.Load("[Guages] ndl0") != 0) return race;
    race.needles.push_back(needle);
  }
  race.ready = race.list->GetRowCount() == kCars;
  return race;
}

// The HUD's frame: the update's re-sort and texts are not per frame; the drawing is.
void HudFrame(Race& race) {
  Map_Draw(race.cars[0].get());
  gSimSystem->PushOrigin(race.list->ClientToScreenRect(race.list->GetClientRect()));
  race.list->Paint(gSimSystem);
  gSimSystem->PopOrigin();
  TexFont_FlushQueued();
}

void DirectFrame(Race& race) {
  static tLineBatch lines{};
  const Map_tState& m = Map_GetState();
  for (int i = 1; i < m.outlineCount; ++i) {
    const auto& a = m.outline[i - 1];
    const auto& b = m.outline[i];
    const tDriverVertex va{400 + a.x * 300, 300 - a.y * 300, 0, 1, 0xFFD8D8D8u, 0, 0, 0};
    const tDriverVertex vb{400 + b.x * 300, 300 - b.y * 300, 0, 1, 0xFFD8D8D8u, 0, 0, 0};
    MeshServ_AddLine(&lines, va, vb);
  }
  MeshServ_DrawLineBatch(&lines, 1);
  for (int i = 0; i < kCars; ++i) Map_DrawMarker(i == 0, {100.0f + 40 * i, 200.0f}, 15.0f, 0xFFFF0000u);
  const GRect r = race.list->ClientToScreenRect(race.list->GetClientRect());
  gSimSystem->SelectFont(race.list->GetFont());
  const GColor white(0xFFFFFFFFu), green(0xFF00FF00u);
  for (int i = 0; i < kCars; ++i) {
    const int32_t y = r.top + 5 + 15 * i;
    gSimSystem->DrawShape(race.list->latencyBitmap.GetHandle(), GRect(y, r.left + 5, 10, 10), &green, 0);
    gSimSystem->DrawText(race.list->GetItem(i, 0)->mText, r.left + 20, y, &white, nullptr);
    gSimSystem->DrawText(race.list->GetItem(i, 1)->mText, r.left + 120, y, &green, nullptr);
  }
  TexFont_FlushQueued();
}

// Each needle swings between two values a second apart, as a car's dials do.
int64_t gGaugeFrame = 0;
void GaugeFrame(Race& race) {
  ++gGaugeFrame;
  for (size_t i = 0; i < race.needles.size(); ++i) {
    VNeedle* n = race.needles[i];
    if ((gGaugeFrame + static_cast<int64_t>(i)) % 64 == 0) n->SetValue(n->target > 0.5f ? 0.1f : 0.9f, 1);
    n->OnTick(1);
    gSimSystem->PushOrigin(n->ClientToScreenRect(n->GetClientRect()));
    n->Paint(gSimSystem);
    gSimSystem->PopOrigin();
  }
  race.cluster->OnHudUpdate(1, 0);
}

void DirectNeedles(Race& race) {
  ++gGaugeFrame;
  const GColor white(0xFFFFFFFFu);
  for (size_t i = 0; i < race.needles.size(); ++i) {
    const VNeedle* n = race.needles[i];
    const float value = static_cast<float>((gGaugeFrame + static_cast<int64_t>(i)) % 64) / 64.0f;
    const float a = (0.375f - 0.75f * value) * 6.2831853f;
    const float c = std::cos(a), s = std::sin(a);
    const float w = 4.0f, h = 28.0f, x = 330.0f, y = 50.0f + 60.0f * static_cast<float>(i);
    const GPoint q[4] = {{static_cast<int32_t>(x - w * c - h * s), static_cast<int32_t>(y - h * c + w * s)},
                         {static_cast<int32_t>(x + w * c - h * s), static_cast<int32_t>(y - h * c - w * s)},
                         {static_cast<int32_t>(x + w * c + h * s), static_cast<int32_t>(y + h * c - w * s)},
                         {static_cast<int32_t>(x - w * c + h * s), static_cast<int32_t>(y + h * c + w * s)}};
    gSimSystem->DrawShapeEx(n->image.GetHandle(), q, &white, 0);
  }
}

template <void (*Frame)(Race&)>
void TimedFrames(benchmark::State& state, double* seconds) {
  Race& race = TheRace();
  if (!race.ready) {
    state.SkipWithError("the race screen could not be built from the demo installation");
    return;
  }
  double total = 0.0;
  int64_t frames = 0;
  for (auto _ : state) {
    gSimSystem->BeginFrame();
    const auto start = Clock::now();
    Frame(race);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    gSimSystem->EndFrame();
    state.SetIterationTime(s);
    total += s;
    ++frames;
  }
  if (frames) *seconds = total / static_cast<double>(frames);
}

void BM_DirectFrame(benchmark::State& state) { TimedFrames<DirectFrame>(state, &gDirectSeconds); }
BENCHMARK(BM_DirectFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HudFrame(benchmark::State& state) {
  double seconds = 0.0;
  TimedFrames<HudFrame>(state, &seconds);
  state.counters["budget_share"] = seconds / kFrameBudget;
  if (gDirectSeconds > 0.0) state.counters["vs_direct"] = seconds / gDirectSeconds;
}
BENCHMARK(BM_HudFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

double gDirectNeedleSeconds = 0.0;

void BM_DirectNeedles(benchmark::State& state) { TimedFrames<DirectNeedles>(state, &gDirectNeedleSeconds); }
BENCHMARK(BM_DirectNeedles)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_GaugeFrame(benchmark::State& state) {
  double seconds = 0.0;
  TimedFrames<GaugeFrame>(state, &seconds);
  state.counters["budget_share"] = seconds / kFrameBudget;
  if (gDirectNeedleSeconds > 0.0) state.counters["vs_direct"] = seconds / gDirectNeedleSeconds;
}
BENCHMARK(BM_GaugeFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
