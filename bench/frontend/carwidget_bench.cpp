// One frame of the 3D car widget's parked, lit car: the demo kit's car assembled from its archives,
// drawn by VCar::DrawCar in two passes with its lamp glows, shadow and plate on the software driver
// at 800 x 600 x 32 into the hidden page, up to the driver's sync; the peer is the same car's draw
// list put through the mesh renderer under the same states and drawn alone through Mrc_FlushList
// in the same run. vs_lists is our time over the peer's (median of five: the aim at most 1.5),
// frame_share our time over the 15.6 ms of a 64 Hz frame (the aim under 0.5).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "catalog/apttypes.h"
#include "frontend/vcamera.h"
#include "frontend/vcar.h"
#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "gui/gmanager.h"
#include "mesh/fce.h"
#include "mesh/mrc.h"
#include "mesh/mrcbuf.h"
#include "mesh/mrcstate.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/ozsclip.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/texture.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/readyviv.h"
#include "support/ratio.h"

namespace {

constexpr double kFrameSeconds = 0.0156;
const std::string kDemo = CALDREVO_BUILD_DIR "/demo";
const std::string kModels = kDemo + "/Data/Models/";

struct Start {
  bool ok = false;
  Start() {
    if (!MEM_pool(0)) MEM_initdefault();
    FILESYS_init(0, 0);
    ReadyViv_Init();
    Parts_InitPool();
    if (::chdir((kDemo + "/Data/Skins").c_str()) != 0) return;
    PELTRO_setlog([](const char*) {});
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

struct KitCar {
  Parts_tCar* car = nullptr;
  std::vector<std::unique_ptr<tPartInfo>> infos;
  KitCar() {
    car = static_cast<Parts_tCar*>(Parts_Alloc(sizeof(Parts_tCar), 0, "Parts_tCar"));
    *car = Parts_tCar{};
    std::snprintf(car->mName, sizeof car->mName, "Kit Coupe");
    Add(kAptChassis, 0, "ch1.viv");
    for (int32_t position = 1; position <= 4; ++position) Add(kAptTire, position, "t01.viv");
  }
  void Add(uint32_t apt, int32_t position, const char* file) {
    infos.push_back(std::make_unique<tPartInfo>());
    tPartInfo* i = infos.back().get();
    i->mPart.mAptId = apt;
    i->mPosition = position;
    std::snprintf(i->mFile, sizeof i->mFile, "%s%s", kModels.c_str(), file);
    tPartInfo** at = &car->mParts;
    while (*at) at = &(*at)->mNext;
    *at = i;
  }
};

void BM_CarWidgetFrame(benchmark::State& state) {
  static Start start;
  if (!start.ok) {
    state.SkipWithError("the software driver did not start");
    return;
  }
  // The demo installation's folders, whatever an earlier benchmark of this program pointed them at.
  Paths_InitFolder(kDemo);
  KitCar kit;
  if (!Parts_Assemble(kit.car, 128, 0, 0, 0, 0, 0)) {
    state.SkipWithError("the demo car kit could not be assembled (build the democars target)");
    return;
  }
  Parts_CacheEndFrame();
  const bool toolkit = !GIsStarted();
  if (toolkit) GStartup(4u * 1024u * 1024u);
  VCar_MakeArt((kDemo + "/Data/FeArt/").c_str(), (kDemo + "/Data/GameArt/").c_str());
  auto* widget = new VCar(nullptr);
  widget->style = VCAR_SHOWPLATE;
  widget->mColor = 0xFFFFFFFFu;
  widget->shown = kit.car;
  widget->style |= VCAR_ARRIVING;
  widget->curAngle = {0.0f, 0.6f, 0.0f};
  widget->fadeLevel = 1.0f;
  GSetCaptureId(widget->mID);  // lit: the lamps glow
  // The camera widget's projection over the whole screen, as the demo screen's camera sets it.
  Screen_tViewport projection{};
  Screen_InitProjRect(&projection, 0, 0, 800, 600);
  Screen_SetProjection(&projection, 40.0f, 0);
  // The toolkit's start set its own clip: the whole screen again, with the renderer's limits.
  CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
  OzsClip_SetBounds(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
  // Both draw into the hidden page through the whole screen, as the camera's frame does: with no
  // page chosen, or the driver's clip left empty, the driver takes the calls and draws nothing,
  // and both sides would time the renderer without its pixels.
  PELTRO_window(2);
  PELTRO_clip(0, 0, 800, 600);
  // The demo screen's camera.
  const tVector3 eye = {6.5f, 2.8f, 7.2f}, target = {0.0f, 0.3f, 0.0f};
  const tVector3 angles = Camera_AimAngles(eye, target);
  Camera_SetView(&eye, &angles);
  tRenderView view;
  view.position = gFeCamera.position;
  view.transposed = gFeCamera.matrix;
  MATRIX_transpose(&gFeCamera.matrix, &view.orientation);
  view.translation = gFeCamera.translation;

  auto ours = [&] {
    widget->DrawCar(nullptr);
    PELTRO_sync(0);
  };
  // The peer: the car's pieces through the mesh renderer under the states the widget draws them
  // with (its draw mode by the chrome and specular options, its lights, tints, alpha and the
  // chrome picture as the pieces' environment), in one list, flushed; nothing else. A peer in
  // the plain draw mode would leave the car's own shading on our side of the ratio.
  const Parts_tRenderEntry* list = Parts_GetRenderList(kit.car, 0);
  tMatrix3 body;
  MATRIX_roty(&body, 0.6f);
  const tVector3 at = {0, 0, 0};
  const int32_t chrome = gGameOptions.graphics.carChrome;
  const bool specular = chrome != 0 && gGameOptions.graphics.specular1pass != 0;
  tVector3 light = widget->lightNormal;
  {
    const float length = VEC3_length(&light);
    light = length > 0.0f ? tVector3{light.x / length, light.y / length, light.z / length} : tVector3{0.0f, 1.0f, 0.0f};
  }
  int32_t peerNodes = -1;
  auto peer = [&] {
    Draw_SetSceneStates();
    Render_ResetArena();
    Mrc_ResetBuffers();
    Mrc_BeginList();
    Mrc_ResetState();
    Mrc_SetLodEnable(1);
    Mrc_SetTransform(nullptr);
    Mrc_SetCameraDistance(1.0f);
    Mrc_SetDrawMode(specular ? 2 : 1);
    Mrc_SetEnvMapEnable(specular && chrome >= 3 && Render_GetHardwareMode() ? 1 : 0);
    Mrc_SetLightFactors(widget->mAmbientLight, widget->mAmbientLight, widget->mAmbientLight, widget->mPeakLight,
                        widget->mPeakLight, widget->mPeakLight);
    Mrc_SetLightVector(&light);
    Mrc_SetLightColour(widget->mColor & 0xFFFFFFu);
    Mrc_SetDetailLevel(chrome);
    // The widget's tints at full fade (each byte x 255 / 256).
    Mrc_SetTintColours(0x7E7E7E7Eu, 0xFE9E9E9Eu);
    Mrc_SetEffectTexture1(gVCarArt.shatter);
    Mrc_SetEffectTexture2(gVCarArt.g128);
    Mrc_SetAlpha(255, static_cast<uint32_t>(255 * Parts_GetTintAlpha(kit.car) / 256));
    void* env = chrome ? gVCarArt.chrome : nullptr;
    for (const Parts_tRenderEntry* e = list; e; e = e->next) {
      auto* m = static_cast<Mrc_tModel*>(e->model);
      if (!m || e->partIndex < 0 || e->partIndex >= m->partCount) continue;
      const tVector3 offset = Mrc_PartPosition(m, e->partIndex);
      Mrc_DrawMesh(m, e->partIndex, nullptr, &offset, &body, &at, &view.transposed, &view.translation,
                   (e->flags & 0x80) ? nullptr : env);
    }
    tRenderList lists = Render_JoinLists(Mrc_EndDeferredList(), Mrc_EndList());
    if (peerNodes < 0) {
      peerNodes = 0;
      for (const tRenderNode* n = lists.head; n; n = n->next) ++peerNodes;
    }
    Mrc_FlushList(&view, &lists);
    Mrc_ResetState();
    Mrc_SetLodEnable(0);
    Mrc_SetEnvMapEnable(0);
    Draw_SetFlatStates();
    PELTRO_sync(0);
  };
  // The car must stand in the view, or the figure times nothing.
  ours();
  if (widget->screenBox.width <= 0 || widget->screenBox.height <= 0) {
    state.SkipWithError("the car is not in the view");
    return;
  }
  std::printf("BM_CarWidgetFrame: the car covers %d x %d pixels at %d, %d\n", widget->screenBox.width,
              widget->screenBox.height, widget->screenBox.left, widget->screenBox.top);
  peer();
  std::printf("BM_CarWidgetFrame: the car's lists hold %d nodes\n", peerNodes);
  if (peerNodes <= 0) {
    // Timing an empty list would report a figure for nothing drawn.
    state.SkipWithError("the car's pieces reached no list");
    widget->shown = nullptr;
    GSetCaptureId(0);
    delete widget;
    VCar_FreeArt();
    if (toolkit) GShutdown();
    return;
  }
  for (auto _ : state) ours();
  // The peer draws on the software driver's draw threads: settled (support/ratio.h).
  const double vs = 1.0 / benchratio::MedianRatio(peer, ours, 0.1, true);
  double seconds[5];
  for (double& s : seconds) s = benchratio::SecondsPerCall(ours, 0.1);
  std::sort(seconds, seconds + 5);
  state.counters["vs_lists"] = vs;
  state.counters["frame_share"] = seconds[2] / kFrameSeconds;
  std::printf("BM_CarWidgetFrame: %.2f x the car's lists alone (limit 1.5); %.3f of the 15.6 ms frame (limit 0.5)\n",
              vs, seconds[2] / kFrameSeconds);
  widget->shown = nullptr;
  GSetCaptureId(0);
  delete widget;
  VCar_FreeArt();
  Parts_FreeModels(kit.car);
  kit.car->mParts = nullptr;
  if (toolkit) GShutdown();
}
BENCHMARK(BM_CarWidgetFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
