// The assembled cars.
//
// BM_AssembleCar: the demo kit's car (chassis ch1, four t01 tyres, the default skin) assembled
// from its archives by Parts_Assemble, models, textures, lists and fitting, and freed again;
// over_read is that over a plain read (fopen, fread, fclose) of the same files as often as the
// assembly opens them, the median of five: at most 5.
// BM_DrawTwelveCars: twelve such cars on a grid ahead of the camera, drawn by R3dCar_DrawCars (the
// game's form) into the view's lists and executed on the software driver at 800 x 600 x 32, up to
// the driver's sync; frame_share is its time over the 15.6 ms of a 64 Hz frame, the median of
// five: under a third.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "cars/r3dcar.h"
#include "catalog/apttypes.h"
#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/gfxstart.h"
#include "graphics/loadshp.h"
#include "graphics/set3d.h"
#include "mesh/fce.h"
#include "mesh/mrcbuf.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/ozsclip.h"
#include "render/render.h"
#include "render/texture.h"
#include "render/view.h"
#include "shell/readyviv.h"
#include "support/ratio.h"
#include "track/cars.h"

namespace {

constexpr double kFrameSeconds = 0.0156;
const std::string kDemo = CALDREVO_BUILD_DIR "/demo";
const std::string kModels = kDemo + "/Data/Models/";

void QuietLog(const char*) {}

// The program's start, once: memory, files, the archives, the software driver and the renderer.
// The skins are looked for beside the working folder, as the game's skin folder.
struct Start {
  bool ok = false;
  Start() {
    MEM_initdefault();
    FILESYS_init(0, 0);
    ReadyViv_Init();
    Parts_InitPool();
    if (::chdir((kDemo + "/Data/Skins").c_str()) != 0) return;
    PELTRO_setlog(QuietLog);
    PELTRO_setdriverfolder(CALDREVO_BUILD_DIR "/drivers");
    GFX_globals().flags = 0;
    if (PELTRO_loaddriver("softz.so") != 1 || REAL_initgraphics(800, 600, 32, 2, 16) != 1) return;
    CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    OzsClip_SetBounds(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    tStateNode first{{nullptr, kNodeState, 0.0f}, kStateIndexWidth, 4};
    DrawAcc_ExecuteList(&first.head);
    DTEX_enable();
    Render_Init();
    Mrc_AllocBuffer();
    Parts_SetTextureMaker(Texture_CreateFromFileShape);
    Parts_SetBodyTextureMaker(Texture_CreateFromFileShapeAs);
    ok = true;
  }
};
Start& Started() {
  static Start s;
  return s;
}

// A car of the kit: its records as the catalogue would give them.
struct KitCar {
  std::unique_ptr<Parts_tCar> car = std::make_unique<Parts_tCar>();
  std::vector<std::unique_ptr<tPartInfo>> infos;
  KitCar() {
    std::snprintf(car->mName, sizeof car->mName, "Kit Coupe");
    Add(kAptChassis, 0, "ch1.viv");
    for (int32_t position = 1; position <= 4; ++position) Add(kAptTire, position, "t01.viv");
    Add(kAptDriver, 0, "");
  }
  void Add(uint32_t apt, int32_t position, const char* file) {
    infos.push_back(std::make_unique<tPartInfo>());
    tPartInfo* i = infos.back().get();
    i->mPart.mAptId = apt;
    i->mPosition = position;
    if (file[0]) std::snprintf(i->mFile, sizeof i->mFile, "%s%s", kModels.c_str(), file);
    tPartInfo** at = &car->mParts;
    while (*at) at = &(*at)->mNext;
    *at = i;
  }
  ~KitCar() {
    Parts_FreeModels(car.get());
    for (tDtexTexture** t : {&car->mBodyTex, &car->mGlossTex, &car->mSpoilerTex, &car->mFrontRimTex, &car->mRearRimTex}) {
      Parts_FreeTexture(*t);
      *t = nullptr;
    }
  }
  bool Assemble() { return Parts_Assemble(car.get(), 128, 0, 0, 0, 0, 0) != nullptr; }
};

size_t ReadWhole(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::vector<uint8_t> bytes(1 << 16);
  size_t total = 0;
  for (size_t n; (n = std::fread(bytes.data(), 1, bytes.size(), f)) > 0;) total += n;
  std::fclose(f);
  return total;
}

void BM_AssembleCar(benchmark::State& state) {
  if (!Started().ok) {
    state.SkipWithError("the software driver did not start");
    return;
  }
  auto assemble = [] {
    KitCar kit;
    benchmark::DoNotOptimize(kit.Assemble());
    Parts_CacheEndFrame();
  };
  {
    KitCar probe;
    if (!probe.Assemble()) {
      state.SkipWithError("the demo car kit could not be assembled (build the democars target)");
      return;
    }
  }
  Parts_CacheEndFrame();
  // What the assembly reads: the chassis whole (its check value), each tyre's archive, the skin.
  auto read = [] {
    size_t n = ReadWhole(kModels + "ch1.viv");
    for (int i = 0; i < 4; ++i) n += ReadWhole(kModels + "t01.viv");
    n += ReadWhole(kDemo + "/Data/Skins/default.fsh");
    benchmark::DoNotOptimize(n);
  };
  for (auto _ : state) assemble();
  const double over = benchratio::MedianRatio(read, assemble, 0.1);
  state.counters["over_read"] = over;
  std::printf("BM_AssembleCar: assembly %.2f x the plain read of its files (limit 5)\n", over);
}
BENCHMARK(BM_AssembleCar)->Unit(benchmark::kMillisecond);

void BM_DrawTwelveCars(benchmark::State& state) {
  if (!Started().ok) {
    state.SkipWithError("the software driver did not start");
    return;
  }
  std::vector<std::unique_ptr<KitCar>> kits;
  std::vector<std::unique_ptr<Cars_tCar>> cars;
  const Cars_tCarTable saved = gRaceCars;
  gRaceCars = {};
  for (int i = 0; i < kCarsMax; ++i) {
    kits.push_back(std::make_unique<KitCar>());
    if (!kits.back()->Assemble()) {
      state.SkipWithError("the demo car kit could not be assembled (build the democars target)");
      gRaceCars = saved;
      return;
    }
    Parts_CacheEndFrame();
    cars.push_back(std::make_unique<Cars_tCar>());
    Cars_tCar* c = cars.back().get();
    c->active = c->present = 1;
    c->parts = kits.back()->car.get();
    c->body.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // Three abreast, four rows from 8 m ahead: near and far detail levels both.
    c->body.position = {static_cast<float>(i % 3 - 1) * 3.5f, 0.6f, 8.0f + static_cast<float>(i / 3) * 9.0f};
    c->body.groundHeight = 0.0f;
    c->lightMode = 1;
    c->brake = 1;
    R3dCar_SetupCar(c, i == 0);
    gRaceCars.cars[gRaceCars.count++] = c;
  }
  tRenderView view;
  view.position = {0.0f, 2.5f, -4.0f};
  view.orientation = view.transposed = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  view.translation = {-view.position.x, -view.position.y, -view.position.z};
  auto frame = [&] {
    Render_ResetArena();
    const tRenderList list = R3dCar_DrawRaceCars(&view);
    Draw_ExecuteRenderList(&view, list.head);
    PELTRO_sync(0);
  };
  // The cars must be in the lists at all, or the figure times nothing.
  Render_ResetArena();
  int32_t nodes = 0, levels[4] = {};
  for (const tRenderNode* n = R3dCar_DrawRaceCars(&view).head; n; n = n->next) ++nodes;
  for (const auto& c : cars)
    if (c->detailLevel >= 0) ++levels[c->detailLevel];
  if (nodes == 0) {
    state.SkipWithError("no car reached the lists");
    gRaceCars = saved;
    return;
  }
  for (auto _ : state) frame();
  state.counters["nodes"] = nodes;
  std::printf("BM_DrawTwelveCars: %d nodes; cars at levels 0-3: %d %d %d %d\n", nodes, levels[0], levels[1], levels[2],
              levels[3]);
  double seconds[5];
  for (double& s : seconds) s = benchratio::SecondsPerCall(frame, 0.1);
  std::sort(seconds, seconds + 5);
  state.counters["frame_share"] = seconds[2] / kFrameSeconds;
  std::printf("BM_DrawTwelveCars: %.3f of the 15.6 ms frame (limit 0.33)\n", seconds[2] / kFrameSeconds);
  gRaceCars = saved;
}
BENCHMARK(BM_DrawTwelveCars)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
