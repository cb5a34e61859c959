// Road lookups through the quad tree against a plain scan of the same polygons, one race tick of
// the cars and rigid bodies, and the physics parameter build of the demo car beside one run of its
// engine's dyno simulation. Counters: vs_scan (leaf lookup time over scan time, target at most 0.1),
// frame_pct (one tick's time as a percentage of the 15.6 ms of a 64 Hz frame, target under 6),
// vs_full (a tick of eleven computer racers and the local car over the same tick of twelve cars
// on the full model, target at most 1.2; vs_racers: a mixed field of racers, remote cars and traffic
// over the computer-racer field, target at most 1.2),
// vs_simulate (one build over one simulation run, target at most 3.5: a build makes up to three)
// and build frame_pct (target under 64: the build runs at every car load and car summary), and
// vs_build (the performance estimate beyond the build over the build, target at most 0.5).
#include <benchmark/benchmark.h>

#include "cars/cars.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <random>
#include <vector>

#include "cars/aidebug.h"
#include "catalog/dbparts.h"
#include "cars/carload.h"
#include "cars/driver.h"
#include "cars/interim.h"
#include "cars/partsmodel.h"
#include "mesh/boxcar.h"
#include "mesh/fce.h"
#include "mesh/fcewrite.h"
#include "physics/frontarea.h"
#include "physics/democar.h"  // tests/physics
#include "physics/dyno.h"
#include "physics/psimbrke.h"
#include "physics/psimai.h"
#include "physics/psimcalc.h"
#include "physics/psimcar.h"
#include "physics/psimengine.h"
#include "physics/psimpart.h"
#include "physics/psimsuspension.h"
#include "physics/psimwag.h"
#include "track/qquad.h"
#include "platform/mem.h"
#include "physics/scenario.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "shell/gmesetup.h"
#include "support/ratio.h"

namespace {

using Clock = std::chrono::steady_clock;

// Points on the ring's road, the same every run.
std::vector<tVector3> RoadPoints(int n) {
  const tFlatTrack ring = physicstest::RingTrack();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> turn(0.0f, 1.0f), across(-ring.halfWidth, ring.halfWidth);
  std::vector<tVector3> points;
  for (int i = 0; i < n; ++i) {
    const float t = turn(rng), r = ring.radius + across(rng);
    points.push_back({r * MATH_cos(t), 0.0f, r * MATH_sin(t)});
  }
  return points;
}

bool Inside(const tVector3& p, int32_t section, const tRoadPoly* poly) {
  const tVector3* corner[4];
  Track_PolyCorners(section, poly, corner);
  return BWorldSm_IsInsideQuad(&p, corner) != 0;
}

// The first polygon of the point's leaf that holds the point.
const tRoadPoly* LeafLookup(const tVector3& p) {
  const QQuad_tNode* leaf = QQuad_FindLeaf(&p);
  if (!leaf) return nullptr;
  for (int32_t i = 0; i < QQuad_LeafCount(leaf); ++i) {
    const QQuad_tItem item = QQuad_LeafItem(leaf, i);
    const tRoadPoly* poly = Track_SectionPoly(item.section, item.polygon);
    if (poly && Inside(p, item.section, poly)) return poly;
  }
  return nullptr;
}

// The first of all the track's polygons that holds the point.
const tRoadPoly* Scan(const tVector3& p) {
  for (int32_t s = 0; s < Track_SectionCount(); ++s)
    for (int32_t i = 0; i < Track_SectionPolyCount(s); ++i)
      if (Inside(p, s, Track_SectionPoly(s, i))) return Track_SectionPoly(s, i);
  return nullptr;
}

template <typename Lookup>
double Seconds(const std::vector<tVector3>& points, Lookup lookup) {
  const auto t0 = Clock::now();
  for (const tVector3& p : points) benchmark::DoNotOptimize(lookup(p));
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_QuadLeafLookup(benchmark::State& state) {
  MATH_initsse();
  Track_MakeFlat(physicstest::RingTrack());
  const std::vector<tVector3> points = RoadPoints(1024);
  double leaf = 0, scan = 0;
  for (auto _ : state) {
    leaf += Seconds(points, LeafLookup);
    state.PauseTiming();
    scan += Seconds(points, Scan);
    state.ResumeTiming();
  }
  state.counters["vs_scan"] = leaf / scan;
  state.counters["polygons"] = Track_SectionCount() * Track_SectionPolyCount(0);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * points.size()));
  BWorld_FreeTrack();
}
BENCHMARK(BM_QuadLeafLookup)->Unit(benchmark::kMicrosecond);

void BM_LinearPolygonScan(benchmark::State& state) {
  MATH_initsse();
  Track_MakeFlat(physicstest::RingTrack());
  const std::vector<tVector3> points = RoadPoints(1024);
  for (auto _ : state)
    for (const tVector3& p : points) benchmark::DoNotOptimize(Scan(p));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * points.size()));
  BWorld_FreeTrack();
}
BENCHMARK(BM_LinearPolygonScan)->Unit(benchmark::kMicrosecond);

std::vector<tPartInfo>* DemoChain();

// The scene's cars made into the demo car, running at their own speeds after the start with their
// engines pulling: the player's car (0) shifted by the computer, the others by hand; some on
// digital controls, whose throttle and steering ramp.
bool MakeSceneCarsDrive(physicstest::Scene* scene, tCarParams* params) {
  if (PSimPart_BuildCarParams(params, DemoChain()->data()) != 1) return false;
  RaceRulesCreate();
  gRaceTicks = 5000;
  GmeSetup_Set32(kRsOwnCar, 0);
  gGameOptions.input.cpushift = static_cast<teCPUShift>(1);
  for (int i = 0; i < physicstest::Scene::kCars; ++i) {
    Cars_tCar& car = scene->cars[i];
    car.params = params;
    car.carIndex = i;
    car.carFlags = kCarRacer | kCarPerson;
    if (!PSimCalc_Compute(&car, i)) return false;
    PSimCalc_SetupWheels(&car);
    PSimBrake_Init(&car);
    PSimEngine_Init(&car);
    PSimSuspension_Reset(&car);
    PSimCar_ResetWithSpeed(&car, 12.0f + 1.5f * static_cast<float>(i));
    car.steerReq = i % 3 == 0 ? 30 : 0;
    car.throttleReq = static_cast<uint8_t>(140 + 10 * i);
    car.throttleRamp = car.steerRamp = car.brakeRamp = i % 2;
  }
  return true;
}

// The scene's cars made into eleven computer racers behind the local player's car (0), each with
// its driver controller, stepped on the lighter model; the acceleration tables are the demo car's.
bool MakeSceneCarsRace(physicstest::Scene* scene, tCarParams* params) {
  if (!MakeSceneCarsDrive(scene, params)) return false;
  gRaceCars = {};
  gRaceCars.count = physicstest::Scene::kCars;
  Driver_ClearTable();
  for (int i = 0; i < physicstest::Scene::kCars; ++i) {
    Cars_tCar& car = scene->cars[i];
    gRaceCars.cars[i] = &car;
    car.carFlags = i == 0 ? kCarRacer | kCarPerson : kCarRacer | kCarComputer;
    Driver_Create(&car);
  }
  Driver_ResetAll();
  AiDriver_Install();
  return true;
}

// One 1/64 s tick of 12 cars and 30 knock-over bodies: the cars' integration every tick, and on
// every second tick the 32 Hz step of all 42 bodies, the road values and the driver controllers
// when computer racers drive, the cars' physics step and the objects' integration. Without the
// collision code the bodies sink through the road, so the scene starts again every second. The
// same scene holds both fleets: its start with computer racers and its start on the full model.
// The mixed field: the local car, five computer racers, three remote players' cars following
// received states (driving on them, catching up, released) and three traffic cars.
enum class Fleet { kFull, kRacers, kMixed };

uint32_t MixedFlags(int i) {
  if (i == 0) return kCarRacer | kCarPerson;
  if (i < 6) return kCarRacer | kCarComputer;
  if (i < 9) return kCarRacer | kCarPerson | kCarComputer | kCarNetworkDriven;
  return kCarTraffic | kCarComputer;
}

struct RaceTickScene {
  physicstest::Scene scene;
  std::vector<Cars_tCar> racing, full, mixed;  // the cars at the start of each fleet's second
  std::vector<Newton_tObject> objects;
  tCarParams params{};
  bool drivers = false;
  Fleet controllers = Fleet::kRacers;  // the kinds the controller table was made for

  bool Setup() {
    if (!scene.Setup() || !MakeSceneCarsRace(&scene, &params)) return false;
    racing = scene.cars;
    full = scene.cars;
    for (Cars_tCar& car : full) car.carFlags = kCarRacer | kCarPerson;
    mixed = scene.cars;
    for (int i = 0; i < physicstest::Scene::kCars; ++i) {
      Cars_tCar& car = mixed[static_cast<size_t>(i)];
      car.carFlags = MixedFlags(i);
      // Each remote car received a state a little ahead of it.
      car.netPosition = {car.body.position.x, car.body.position.y, car.body.position.z + 2.0f};
      car.netOrientation = car.body.orientation;
      car.netVelocity = car.body.velocity;
      car.netRoadSpeed = 12.0f;
      car.netError = i == 6 ? 0 : i == 7 ? 40 : 300;
    }
    objects = scene.objects;
    return true;
  }
  // The controllers of a fleet's kinds, made afresh when the kinds change.
  void MakeControllers(Fleet fleet) {
    if (fleet == controllers) return;
    controllers = fleet;
    gCarLists = {};
    for (int i = 0; i < physicstest::Scene::kCars; ++i) {
      Cars_tCar& car = scene.cars[static_cast<size_t>(i)];
      Driver_Destroy(&car);
      Driver_Create(&car);
      if (car.carFlags & kCarTraffic) gCarLists.traffic.cars[gCarLists.traffic.count++] = &car;
    }
    Driver_ResetAll();
  }
  // The fleet to run from here, from the start of its second.
  void Use(Fleet fleet) {
    drivers = fleet != Fleet::kFull;
    scene.cars = fleet == Fleet::kFull ? full : fleet == Fleet::kRacers ? racing : mixed;
    if (drivers) MakeControllers(fleet);
    scene.objects = objects;
    gSimTicksDone = 0;
    current = fleet;
  }
  void Use(bool computerRacers) { Use(computerRacers ? Fleet::kRacers : Fleet::kFull); }
  Fleet current = Fleet::kRacers;
  bool tasks = true;
  void Tick() {
    if (gSimTicksDone % 2 == 0) {
      for (Cars_tCar& car : scene.cars) Newton_StepObject(&car.body);
      if (drivers) {
        Cars_UpdateAll();
        for (Cars_tCar& car : scene.cars) Driver_Update(&car);
      }
      for (Cars_tCar& car : scene.cars) PSimCar_Step(&car);
      // The per-car race tasks: the stuck check, the damage and wear steps and the effects.
      if (tasks)
        for (Cars_tCar& car : scene.cars) Cars_UpdateCar(&car);
      for (Newton_tObject& o : scene.objects) Newton_StepObject(&o);
      for (Newton_tObject& o : scene.objects) Newton_IntegrateObject(&o);
    }
    for (Cars_tCar& car : scene.cars) Newton_IntegrateCar(&car.body);
    if (++gSimTicksDone % 64 == 0) Use(current);
  }
  void TearDown() {
    for (Cars_tCar& car : scene.cars) Driver_Destroy(&car);
    PSimCar_SetDriverHooks(nullptr);
    gRaceCars = {};
    gCarLists = {};
    RaceRulesDestroy();
    BWorld_FreeTrack();
  }
};

void RaceTick(benchmark::State& state, bool computerRacers) {
  RaceTickScene race;
  if (!race.Setup()) {
    state.SkipWithError("scene set-up failed");
    return;
  }
  if (computerRacers) {
    // Against the full-model fleet, second for second, alternating as the ratios do.
    auto second = [&](bool racers) {
      return [&race, racers] {
        race.Use(racers);
        for (int i = 0; i < 64; ++i) race.Tick();
      };
    };
    state.counters["vs_full"] = 1.0 / benchratio::MedianRatio(second(false), second(true), 0.1);
    // The per-car race tasks against the same ticks without them: target at most 1.3.
    auto withTasks = [&race, second](bool on) {
      return [&race, second, on] {
        race.tasks = on;
        second(true)();
        race.tasks = true;
      };
    };
    state.counters["vs_no_tasks"] = benchratio::MedianRatio(withTasks(true), withTasks(false), 0.1);
  }
  race.Use(computerRacers);
  int64_t ticks = 0;
  for (auto _ : state) {
    race.Tick();
    ++ticks;
  }
  state.counters["frame_pct"] = benchmark::Counter(static_cast<double>(ticks) / 64.0 / 100.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  race.TearDown();
}

// Eleven computer racers (their controllers and the lighter model) and the local car.
void BM_RaceTick(benchmark::State& state) { RaceTick(state, true); }
BENCHMARK(BM_RaceTick)->Unit(benchmark::kMicrosecond);

// The mixed field (computer racers, remote cars and traffic) against the computer-racer field,
// second for second in the same run: vs_racers, target at most 1.2.
void BM_RaceTickMixed(benchmark::State& state) {
  RaceTickScene race;
  if (!race.Setup()) {
    state.SkipWithError("scene set-up failed");
    return;
  }
  auto second = [&](Fleet fleet) {
    return [&race, fleet] {
      race.Use(fleet);
      for (int i = 0; i < 64; ++i) race.Tick();
    };
  };
  state.counters["vs_racers"] = benchratio::MedianRatio(second(Fleet::kMixed), second(Fleet::kRacers), 0.1);
  race.Use(Fleet::kMixed);
  int64_t ticks = 0;
  for (auto _ : state) {
    race.Tick();
    ++ticks;
  }
  state.counters["frame_pct"] = benchmark::Counter(static_cast<double>(ticks) / 64.0 / 100.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  race.TearDown();
}
BENCHMARK(BM_RaceTickMixed)->Unit(benchmark::kMicrosecond);

// The same twelve cars all on the full car step.
void BM_RaceTickFullModel(benchmark::State& state) { RaceTick(state, false); }
BENCHMARK(BM_RaceTickFullModel)->Unit(benchmark::kMicrosecond);

// The demo car's chain, read once from a private copy of the shipped database.
std::vector<tPartInfo>* DemoChain() {
  static physicstest::DemoCatalog* catalog = [] {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    return new physicstest::DemoCatalog;
  }();
  static std::vector<tPartInfo>* chain = new std::vector<tPartInfo>(catalog->Car(1001));
  return chain;
}

// One simulation run of the demo engine, prepared as the build prepares it.
tDynoInput DemoDynoInput() {
  tCarParams p;
  if (PSimPart_BuildCarParams(&p, DemoChain()->data()) != 1) return tDynoInput{};
  tDynoInput in;
  Dyno_Prepare(&in, &p);
  return in;
}

void BM_EngDynoSimulate(benchmark::State& state) {
  tDynoInput in = DemoDynoInput();
  if (in.cylinders == 0) {
    state.SkipWithError("the demo car does not build");
    return;
  }
  for (auto _ : state) {
    EngDyno_Simulate(&in);
    benchmark::DoNotOptimize(in.torqueFtLb[8]);
  }
}
BENCHMARK(BM_EngDynoSimulate)->Unit(benchmark::kMicrosecond);

void BM_BuildCarParams(benchmark::State& state) {
  std::vector<tPartInfo>* chain = DemoChain();
  tDynoInput in = DemoDynoInput();
  tCarParams p;
  double build = 0, simulate = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(PSimPart_BuildCarParams(&p, chain->data()));
    build += std::chrono::duration<double>(Clock::now() - t0).count();
    state.PauseTiming();
    const auto t1 = Clock::now();
    EngDyno_Simulate(&in);
    simulate += std::chrono::duration<double>(Clock::now() - t1).count();
    state.ResumeTiming();
  }
  state.counters["vs_simulate"] = build / simulate;
  state.counters["frame_pct"] = build / static_cast<double>(state.iterations()) / 0.0156 * 100.0;
}
BENCHMARK(BM_BuildCarParams)->Unit(benchmark::kMicrosecond);

// The frontal area of the kit's box car (data/cars/boxcar.txt: its body and four wheels), measured
// as the car load measures it, beside BM_BuildCarParams of the demo car: both run once per car
// at load, and the measure is to cost no more than the build.
void BM_FrontalArea(benchmark::State& state) {
  std::ifstream in(CALDREVO_SOURCE_DIR "/data/cars/boxcar.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tBoxCarSpec spec;
  std::string error;
  if (!BoxCar_Parse(text, &spec, &error)) {
    state.SkipWithError(("the box car does not parse: " + error).c_str());
    return;
  }
  tFceBuild fce;
  tFstBuild fst;
  BoxCar_Build(spec, &fce, &fst);
  const std::vector<uint8_t> bytes = Fce_Write(fce);
  void* block = MEM_alloc("bench model", static_cast<int32_t>(bytes.size()), 0);
  std::memcpy(block, bytes.data(), bytes.size());
  Mrc_tModel* model = Mrc_PrepareModel(block, static_cast<int32_t>(bytes.size()));
  if (!model) {
    state.SkipWithError("the box car's model is refused");
    return;
  }
  std::vector<Parts_tRenderEntry> list(static_cast<size_t>(model->partCount), Parts_tRenderEntry{});
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].model = model;
    list[i].partIndex = static_cast<int16_t>(i);
    list[i].order = i == 0 ? 1 : 7 + static_cast<int32_t>(i);  // the body, then the four tyres' slots
    list[i].next = i + 1 < list.size() ? &list[i + 1] : nullptr;
  }
  float area = 0;
  for (auto _ : state) {
    area = FrontalArea_MeasureList(list.data());
    benchmark::DoNotOptimize(area);
  }
  state.counters["area_m2"] = area;
  Mrc_FreeModel(model);
}
BENCHMARK(BM_FrontalArea)->Unit(benchmark::kMicrosecond);

// The performance estimate beyond the parameter build against the build of the same car, timed in
// turn in the same run; vs_build: the estimate's time over the build's (target at most 0.5).
void BM_CarEstimate(benchmark::State& state) {
  std::vector<tPartInfo>* chain = DemoChain();
  tCarParams p;
  DbPerfFigures figures;
  double estimate = 0, build = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(PSimPart_BuildCarParams(&p, chain->data()));
    build += std::chrono::duration<double>(Clock::now() - t0).count();
    state.ResumeTiming();
    const auto t1 = Clock::now();
    PSimWAG_Fill(&p, &figures);
    benchmark::DoNotOptimize(figures.carClass);
    estimate += std::chrono::duration<double>(Clock::now() - t1).count();
  }
  state.counters["vs_build"] = estimate / build;
}
BENCHMARK(BM_CarEstimate)->Unit(benchmark::kMicrosecond);

}  // namespace
