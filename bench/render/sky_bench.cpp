// The track environment and the sky.
//
// BM_EnvironmentRead: an environment file holding every key the loader reads and eleven fog
// regions (about 200 key reads), read whole from disk by Hrz_ReadEnvironment with the profile
// cache emptied each time. over_map_parse: its time over reading the same file and parsing it into
// a std::map of sections of key maps, the peer (at most 2).
// BM_CloudBuild: both cloud layers built (grid, dome, contrast, 20 smoothing passes); frame_share
// is their cost over the 15.6 ms frame (at most 0.13).
// BM_SkyDraw: Hrz_Draw of one view with the sun, both cloud layers, bands and horizon art on a
// driver that draws nothing; frame_share as above (at most 0.02).
// BM_RaceFrame (render_bench.cpp) draws the demo oval's day sky loaded here by Bench_LoadSky.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "host/path.h"
#include "host/profile.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform/transform.h"
#include "render/draw.h"
#include "render/hrz.h"
#include "render/ozsclip.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "support/ratio.h"
#include "support/recording_driver.h"
#include "track/track.h"

constexpr double kFrameSeconds = 1.0 / 64.0;

// The demo installation's first track, its day sky: the environment and sky shapes loaded anew
// (textures for the driver of the moment); false when the installation is missing.
bool Bench_LoadSky() {
  static const bool found = [] {
    if (!MEM_largestdefault()) MEM_initdefault();
    FILESYS_init(0, 0);
    // A settings store of the benchmark's own, beside the build's demo installation.
    ::setenv("CALDREVO_REGISTRY", CALDREVO_BUILD_DIR "/bench_render_registry.ini", 1);
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", CALDREVO_BUILD_DIR "/demo");
    return Paths_Init() == 0 && Track_BuildList() >= 1;
  }();
  if (!found) return false;
  GmeSetup_Set32(kRsTrackId, static_cast<uint32_t>(Track_IdAt(0)));
  GmeSetup_Set32(kRsNight, 0);
  GmeSetup_Set32(kRsRain, 0);
  SkyHorizon_Free();
  Hrz_LoadTrackEnvironment();
  return gTrackEnv.clouds.cloudType != 0 && gTrackEnv.subclouds.cloudType != 0;
}

namespace {

// Every key of the loader, eleven fog regions.
std::string FullFile() {
  std::ostringstream f;
  f << "[strip]\nhrzShouldDrawBlack=0\nhrzMirror=1\nhrzHasPMX=1\nhrzBottomYOff=-30\nhrzGouraudHeight=400\n"
       "hrzGouraudMiddle=30\nhrzPmxTop=60\nhrzPmxBottom=10\nhrzSunColor=[250,200,150]\n"
       "hrzOppositeSunColor=[100,150,200]\nhrzEarthTopColor=[90,100,80]\nhrzEarthBotColor=[40,50,30]\n"
       "hrzSkyTopColor=[60,110,200]\nhrzfRadius=500\nhrzAngle=0.1\nhrzNumArts=3\nhrzGouraudAngle=0.3\n";
  for (const char* layer : {"clouds", "subclouds"})
    f << "[" << layer << "]\ncloudType=1\ncloudBright=200\ncloudVariance=100\ncloudNimbus=0.3\ncloudFog=1\n"
      << "cloudVisualHeight=2000\nwindSpeed=300\nwindDir=30\ncloudYOffset=200\ncloudHeight=300\ncloudUscale=2\n"
      << "cloudVscale=2\ncloudDomeAngle=0.1\ncloudInvertNimbus=0\ncloudNoIllum=0\ncloudRenderOrder=2\n";
  f << "[lightning]\nlightningChance=10\nlightningOffTicks=100\nlightingInnerRadius=0.2\n"
       "lightingOuterRadius=0.8\nlightingRenderOrder=3\n"
       "[fog]\nfogColor=[100,110,120]\nfogDistance=400\nfogHorizonDistMult=1.5\nfogNumRegions=11\n";
  for (int i = 0; i < 11; ++i)
    f << "[fog region " << i << "]\nstartSlice=" << 10 * i << "\ns_color=[1,2,3]\ns_dist=300\ncenterSlice="
      << 10 * i + 4 << "\nc_color=[4,5,6]\nc_dist=200\nendSlice=" << 10 * i + 8
      << "\ne_color=[7,8,9]\ne_dist=300\n";
  f << "[weather]\ntype=1\nstartSlice=0\nendSlice=100\nfade=5\nstayTimeOn=100\nfadeTimeOff=50\n"
       "stayTimeOff=200\nfadeTimeOn=50\ndenstiy=80\n"
       "[light]\nAmbientRed=100\nAmbientGreen=100\nAmbientBlue=100\nlightTheta=0.3\nlightRho=0.2\n"
       "allowHeadLights=1\nheadLightHighBeamBright=224\nheadLightLowBeamBright=176\ncarshadow=[111,255,255,255]\n"
       "carlightMinR=0.25\ncarlightMinG=0.25\ncarlightMinB=0.33\ncarlightMaxR=2\ncarlightMaxG=2\ncarlightMaxB=2\n"
       "[special]\nmeteor=10\nflare=[255,200,150]\nfireworks=0\nfireworksAngle=0.2\n"
       "[sun]\nhasSun=1\nangleTheta=0.3\nangleRho=0.22\nradius=150\nrotates=0\nadditive=1\ninFront=1\n";
  return f.str();
}

// The peer: the file read and parsed into maps, section and key names lowered.
size_t ParseIntoMap(const std::string& path) {
  std::string text;
  profile::ReadWholeFile(path, text);
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::map<std::string, std::string>* current = nullptr;
  std::istringstream in(text);
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      current = &sections[lower(line.substr(1, line.find(']') - 1))];
    } else if (current) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) (*current)[lower(line.substr(0, eq))] = line.substr(eq + 1);
    }
  }
  return sections.size();
}

void BM_EnvironmentRead(benchmark::State& state) {
  if (!Bench_LoadSky()) {
    state.SkipWithError("the demo installation is missing");
    return;
  }
  // The fixture stands in for the track's day file; the demo's own is put back after.
  const std::string path = host::ResolvePath(Hrz_EnvFilePath());
  std::string kept;
  profile::ReadWholeFile(path, kept);
  profile::WriteWholeFile(path, FullFile());
  auto read = [] {
    profile::ClearCache();
    Hrz_ReadEnvironment();
  };
  for (auto _ : state) {
    read();
    benchmark::ClobberMemory();
  }
  const double ratio = 1.0 / benchratio::MedianRatio([&] { benchmark::DoNotOptimize(ParseIntoMap(path)); }, read, 0.1);
  profile::WriteWholeFile(path, kept);
  profile::ClearCache();
  state.counters["over_map_parse"] = ratio;
  std::printf("BM_EnvironmentRead: %.3f x one parse into a std::map\n", ratio);
}
BENCHMARK(BM_EnvironmentRead)->Unit(benchmark::kMicrosecond);

void BM_CloudBuild(benchmark::State& state) {
  if (!Bench_LoadSky()) {
    state.SkipWithError("the demo installation is missing");
    return;
  }
  auto build = [] {
    Hrz_BuildCloudLayer(&gTrackEnv.clouds);
    Hrz_BuildCloudLayer(&gTrackEnv.subclouds);
  };
  for (auto _ : state) {
    build();
    benchmark::ClobberMemory();
  }
  const double share = benchratio::SecondsPerCall(build, 0.1) / kFrameSeconds;
  state.counters["frame_share"] = share;
  std::printf("BM_CloudBuild: %.4f of the frame\n", share);
}
BENCHMARK(BM_CloudBuild)->Unit(benchmark::kMicrosecond);

void BM_SkyDraw(benchmark::State& state) {
  if (!Bench_LoadSky()) {
    state.SkipWithError("the demo installation is missing");
    return;
  }
  recdriver::RecordingDriver null;
  null.logging = false;
  DTEX_enable();
  Draw_CreateLock();
  Render_Init();
  CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
  OzsClip_SetBounds(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
  TRANSFORM_setview(0, 0, 800, 600, 0.1f, 600.0f, 0.125f);
  Screen_SetViewRect(0, 0, 800, 600);
  tRenderView view;
  view.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  view.transposed = view.orientation;
  auto draw = [&] {
    Render_ResetArena();
    tRenderList list = Hrz_Draw(&view);
    Render_ExecuteAndEmpty(&view, &list);
  };
  for (auto _ : state) {
    draw();
    benchmark::ClobberMemory();
  }
  const double share = benchratio::SecondsPerCall(draw, 0.1) / kFrameSeconds;
  state.counters["frame_share"] = share;
  std::printf("BM_SkyDraw: %.4f of the frame\n", share);
  Render_Shutdown();
}
BENCHMARK(BM_SkyDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
