// One avatar re-skin as a colour choice on the persona page makes it: the model's 256 x 256
// template recoloured (kept in memory from the figure's second colouring on, so read once) and
// the figure's texture refilled in place, against the refill of the same picture alone in the
// same run. The counter vs_refill is the re-skin's time over the
// refill's (the aim: at most 4), frame_share its share of a 15.6 ms frame (the aim: under 0.064).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cars/drivermodels.h"
#include "frontend/vanim.h"
#include "graphics/dtex.h"
#include "gui/gmanager.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "render/draw.h"
#include "render/texture.h"
#include "shell/gmesetup.h"
#include "support/recording_driver.h"
#include "support/tempenv.h"
#include "track/bamanim.h"
#include "track/bamdef.h"
#include "track/sceneanim.h"
#include "host/registry.h"
#include "shell/paths.h"
#include "frontend/driverlook_fixture.h"

namespace {

double Us(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

std::string Mesh() {
  std::string out;
  auto put = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto putf = [&put](float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    put(w);
  };
  for (uint32_t w : {1u, 2u, 3u, 4u, 10u, 0u, 1u, 1u, 3u, 3u}) put(w);
  for (uint32_t w : {0u, 1u, 2u, 0u, 1u, 2u}) put(w);
  for (float f : {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}) putf(f);
  for (float f : {0.1f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f}) putf(f);
  const uint8_t v[] = {0, 0, 0, 0, 10, 0, 0, 1, 0, 20, 0, 161};
  out.append(reinterpret_cast<const char*>(v), sizeof v);
  return out;
}

void BM_AvatarReskin(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  FILESYS_init(0, 0);
  const bool started = !GIsStarted();
  if (started && GStartup(8u * 1024u * 1024u) != 0) return state.SkipWithError("the toolkit did not start");
  {
    testsupport::TempEnv env;
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir());
    Paths_Init();
    const std::string loose = env.path("Data/GameArt/BAMSource/");
    std::filesystem::create_directories(loose);
    std::ofstream(loose + "figure.bam", std::ios::binary) << Mesh();
    std::ofstream(loose + "M_Slick.fsh", std::ios::binary)
        << driverlook::ShapeFile(256, 256, driverlook::MixedTemplate());
    std::ofstream(loose + "M_Slick.def")
        << "TYPE avatar\nANIMATION figure.bam\nSHAPE M_Slick.fsh\nSEGMENT s 0 0\nLOOPSEGMENTFOREVER s\n";
    recdriver::RecordingDriver driver;
    driver.logging = false;
    driver.info.minTextureWidth = driver.info.minTextureHeight = 2;
    driver.info.maxTextureWidth = driver.info.maxTextureHeight = 256;
    for (int f : {3, 4, 6, 7}) driver.formats[f] = 1;
    DTEX_enable();
    Draw_CreateLock();
    // The program's other benchmarks draw through the system current before this one.
    GSystem* previous = GGetSystem();
    RecordingSystem system;
    system.MakeCurrent();
    auto* avatar = new VAvatar(nullptr);
    const tDriverModel& m = gDriverModels[0];
    avatar->SetAvatar(0, m.skin, m.hair, m.shirt, m.pants);
    if (!avatar->Figure() || !avatar->Figure()->GetTexture()) {
      state.SkipWithError("the avatar has no texture");
    } else {
      tCarRef look;
      look.driverColours[0] = m.skin;
      look.driverColours[1] = m.hair;
      look.driverColours[2] = m.shirt;
      look.driverColours[3] = m.pants;
      uint8_t* picture = Quelm_RecolorTexture(&look, "M_Slick.fsh");
      auto* existing = static_cast<tDtexTexture*>(avatar->Figure()->GetTexture());
      Texture_tTexture record{};
      double reskin = 0, refill = 0;
      int64_t n = 0;
      for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        // Two shirts in turn, so that every round is a change.
        avatar->SetAvatar(0, m.skin, m.hair, (n & 1) ? 0xFFD45252u : 0xFF4351A8u, m.pants);
        reskin += Us(t);
        t = std::chrono::steady_clock::now();
        Texture_CreateFromShape(nullptr, reinterpret_cast<const char*>(picture), 0, &record, 7, existing);
        refill += Us(t);
        ++n;
      }
      state.counters["reskin_us"] = reskin / static_cast<double>(n);
      state.counters["refill_us"] = refill / static_cast<double>(n);
      state.counters["vs_refill"] = refill > 0 ? reskin / refill : 0;
      state.counters["frame_share"] = reskin / static_cast<double>(n) / 15600.0;
      MEM_free(picture);
    }
    delete avatar;
    DTEX_clear();
    Draw_DestroyLock();
    system.ReleaseCurrent();
    if (previous) previous->MakeCurrent();
  }
  if (started) GShutdown();
}
BENCHMARK(BM_AvatarReskin)->Unit(benchmark::kMicrosecond);

}  // namespace
