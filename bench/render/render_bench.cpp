// The scene renderer's lists against direct driver calls.
//
// BM_RaceFrameLists: bench/graphics' race-like frame (sky, road, twelve cars, 40 blended HUD
// quads) as render lists, with 200 translucent quads sorted by depth and as many nodes again
// wholly outside the view, executed on the software driver at 800 x 600 x 32 up to the page flip.
// The world is a plain list of textured quads, the cars mesh nodes of type 9, the HUD flagged
// quads behind a state node. lists_over_direct: the lists' frame over the same frame (the same
// triangles, textures and states, the translucent quads in the sorted order) by direct driver
// calls, timed back to back, the median of five: at most 1.05. over_typical_frame: the same over
// BM_TypicalFrame's own frame, which has no translucent quads. lists_over_direct_one_thread: as
// lists_over_direct with the driver drawing on one thread, steadier on a loaded machine. frame_budget: the lists' frame
// over the 15.6 ms a frame has at 64 Hz, the median of five.
// BM_NullDriverNodes: 10,000 like nodes (/0 quads, /1 meshes) on a driver that draws nothing;
// frame_share is their cost over the 15.6 ms frame (at most 0.1), memcpy_share the same for
// copying their vertex bytes once, the peer.
// BM_ClipCrossing: 2,000 triangles crossing the view's edges, ours_over_clipper being their cost
// through the clip-and-draw routines over the platform clipper's CLIP_drawtri (at most 1.5).
// BM_DepthSort: 20,000 nodes by their kept keys, ours_over_stable_sort being the list sort's cost
// over std::stable_sort of their pointers by key and relinking them (at most 1.0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/typical_frame.h"
#include "platform/mem.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/hrz.h"
#include "render/ozsclip.h"
#include "render/render.h"
#include "render/renderlist.h"
#include "render/screen.h"
#include "render/hudpasses.h"
#include "cars/envmap.h"
#include "track/bwdraw.h"
#include "track/trackfx.h"
#include "render/sort.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "support/ratio.h"
#include "support/recording_driver.h"
#include "support/ring_road.h"

bool Bench_LoadSky();  // sky_bench.cpp

namespace {

using namespace typicalframe;

constexpr float kOutside = -2000.0f;  // a shift that puts a copy wholly left of the view

// The last run's figures, printed after the runs.
struct Figures {
  double budget = 0, overDirect = 0, overDirectOne = 0, overTypical = 0;
  double quadShare = 0, meshShare = 0, copyShare = 0;
  double clip = 0, sort = 0;
} gFigures;

void PrintFigures() {
  const Figures& f = gFigures;
  if (f.budget > 0)
    std::printf("\nrace frame as lists: %.2f of the frame's 15.6 ms; %.3f x the same frame by direct calls (%.3f with "
                "the driver on one thread), %.3f x BM_TypicalFrame's\n",
                f.budget, f.overDirect, f.overDirectOne, f.overTypical);
  if (f.quadShare > 0)
    std::printf("10,000 nodes on a null driver: quads %.4f, meshes %.4f of the frame; copying their vertex bytes %.4f\n",
                f.quadShare, f.meshShare, f.copyShare);
  if (f.clip > 0) std::printf("2,000 crossing triangles: %.3f x CLIP_drawtri\n", f.clip);
  if (f.sort > 0) std::printf("20,000 nodes sorted: %.3f x std::stable_sort\n", f.sort);
}
const int gAtExit = std::atexit(PrintFigures);

// The renderer's side of the start, once: memory for the texture manager, the driver lock, the
// clipper's view and the graphics start's first list.
void StartRenderer() {
  static const bool started = [] {
    if (!MEM_largestdefault()) MEM_initdefault();  // the sky's benchmarks may have started it
    DTEX_enable();
    Draw_CreateLock();
    CLIP_setviewport(0, 0, kWidth, kHeight, 10.0f, 1.0f / 600.0f);
    CLIP_settype(3);
    OzsClip_SetBounds(0, 0, kWidth, kHeight, 10.0f, 1.0f / 600.0f);
    return true;
  }();
  (void)started;
  tStateNode first{{nullptr, kNodeState, 0.0f}, kStateIndexWidth, 4};
  DrawAcc_ExecuteList(&first.head);
}

void Code(tDriverVertex& v) {
  uint8_t code = 0;
  CLIP_outcode(&v, &code);
  v.colour2 = (v.colour2 & ~0xFFu) | code;
}

// Nodes and vertices that stay where they are; a list of them as (head, tail).
struct Lists {
  std::vector<std::unique_ptr<tPolyNode>> polys;
  std::vector<std::unique_ptr<tMeshNode>> meshes;
  std::vector<std::unique_ptr<std::vector<tDriverVertex>>> vertexArrays;
  std::vector<std::unique_ptr<std::vector<uint32_t>>> indexArrays;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> codeArrays;
  // Where the screen's picture goes: all of it, or the mirror's strip.
  float left = 0, top = 0, scaleX = 1, scaleY = 1;

  tDriverVertex* Vertices(std::vector<tDriverVertex> v) {
    for (tDriverVertex& p : v) {
      p.x = left + p.x * scaleX;
      p.y = top + p.y * scaleY;
      Code(p);
    }
    vertexArrays.push_back(std::make_unique<std::vector<tDriverVertex>>(std::move(v)));
    return vertexArrays.back()->data();
  }
  static void Link(tRenderList& list, tRenderNode* n) {
    if (list.tail)
      list.tail->next = n;
    else
      list.head = n;
    list.tail = n;
  }
  tPolyNode* Quad(tRenderList& list, const tDriverVertex* corners, uint16_t flags, void* const* texture, float shift) {
    std::vector<tDriverVertex> v(corners, corners + 4);
    for (tDriverVertex& p : v) p.x += shift;
    tDriverVertex* kept = Vertices(v);
    polys.push_back(std::make_unique<tPolyNode>());
    tPolyNode* q = polys.back().get();
    q->head = tRenderNode{nullptr, kNodeQuad, 0.0f};
    q->flags = flags;
    for (int i = 0; i < 4; ++i) q->v[i] = &kept[i];
    q->texture = texture;
    Link(list, &q->head);
    return q;
  }
  // A quad and its twin wholly outside.
  void QuadPair(tRenderList& list, const tDriverVertex* corners, uint16_t flags, void* const* texture) {
    Quad(list, corners, flags, texture, 0.0f);
    Quad(list, corners, flags, texture, kOutside);
  }
  void Mesh(tRenderList& list, int16_t type, std::vector<tDriverVertex> v, std::vector<uint32_t> indices,
            void* texture, float shift) {
    for (tDriverVertex& p : v) {
      p.x += shift;
      // The driver's depth as the clip-and-draw routines give it, so the cars meet the world.
      p.z = OzsClip_DepthFromW(p.w);
    }
    tDriverVertex* kept = Vertices(v);
    std::vector<uint8_t> codes;
    for (size_t i = 0; i < v.size(); ++i) codes.push_back(OzsClip_Code(&kept[i]));
    codeArrays.push_back(std::make_unique<std::vector<uint8_t>>(std::move(codes)));
    indexArrays.push_back(std::make_unique<std::vector<uint32_t>>(std::move(indices)));
    meshes.push_back(std::make_unique<tMeshNode>());
    tMeshNode* m = meshes.back().get();
    m->head = tRenderNode{nullptr, type, 0.5f};
    m->vertices = kept;
    m->codes = codeArrays.back()->data();
    m->texture = texture;
    m->indices = indexArrays.back()->data();
    m->triangles = static_cast<int16_t>(indexArrays.back()->size() / 3);
    m->vertexCount = static_cast<int16_t>(v.size());
    Link(list, &m->head);
  }
};

// The quads of a grid mesh: each group of six indices (i, i+1, j+1, i, j+1, j) is one quad.
std::vector<std::array<tDriverVertex, 4>> GridQuads(const typicalframe::Mesh& grid) {
  std::vector<std::array<tDriverVertex, 4>> out;
  for (size_t k = 0; k + 5 < grid.indices.size(); k += 6) {
    const auto& v = grid.vertices;
    const auto& i = grid.indices;
    out.push_back({v[i[k]], v[i[k + 1]], v[i[k + 2]], v[i[k + 5]]});
  }
  return out;
}

struct RaceFrame {
  TypicalScene scene;
  Lists lists;
  tRenderList world{}, cars{}, glass{}, hud{};
  tStateNode hudDepth{};
  tDtexTexture* texture = nullptr;
  void* slot = nullptr;
  tRenderView view;
  std::vector<std::array<tDriverVertex, 4>> directGlass;  // the peer's translucent quads, sorted
  int nodes = 0;

  // The frame over the whole screen, or squeezed into the rectangle `strip` (the mirror's).
  explicit RaceFrame(const Screen_tRect* strip = nullptr) {
    if (strip) {
      lists.left = static_cast<float>(strip->x);
      lists.top = static_cast<float>(strip->y);
      lists.scaleX = static_cast<float>(strip->width) / static_cast<float>(kWidth);
      lists.scaleY = static_cast<float>(strip->height) / static_cast<float>(kHeight);
    }
    texture = Draw_CreateTextureWithData(256, 256, kTexArgb8888, 0, 0, Texels().data(), nullptr, 0);
    slot = texture;
    for (const auto& q : GridQuads(scene.sky)) lists.QuadPair(world, q.data(), kNodeKeepUv, &slot);
    for (const auto& q : GridQuads(scene.ground)) lists.QuadPair(world, q.data(), kNodeKeepUv, &slot);

    // Twelve cars of 13 x 11 vertices and 240 triangles each.
    const size_t perCar = scene.cars.vertices.size() / 12, indicesPerCar = scene.cars.indices.size() / 12;
    for (size_t c = 0; c < 12; ++c) {
      std::vector<tDriverVertex> v(scene.cars.vertices.begin() + static_cast<long>(c * perCar),
                                   scene.cars.vertices.begin() + static_cast<long>((c + 1) * perCar));
      std::vector<uint32_t> k;
      for (size_t i = 0; i < indicesPerCar; ++i)
        k.push_back(scene.cars.indices[c * indicesPerCar + i] - static_cast<uint32_t>(c * perCar));
      lists.Mesh(cars, 9, v, k, texture, 0.0f);
      lists.Mesh(cars, 9, v, k, texture, kOutside);
    }

    // 200 translucent quads over the road, at depths spread between the near and the far road.
    std::vector<std::pair<const tPolyNode*, std::array<tDriverVertex, 4>>> glassQuads;
    for (int i = 0; i < 200; ++i) {
      const float x = 20.0f + static_cast<float>((i * 37) % 740), y = 240.0f + static_cast<float>((i * 53) % 240);
      const float z = 0.1f + 0.8f * static_cast<float>(i % 97) / 97.0f;
      const uint32_t c = 0x80000000u | (Shade(i) & 0xFFFFFF);
      const std::array<tDriverVertex, 4> q = {V(x, y, z, c, 0, 0), V(x + 24, y, z, c, 1, 0),
                                              V(x + 24, y + 24, z, c, 1, 1), V(x, y + 24, z, c, 0, 1)};
      const uint16_t flags = kNodeBlend1 | kNodeNoDepthWrite | kNodeKeepUv;
      glassQuads.emplace_back(lists.Quad(glass, q.data(), flags, &slot, 0.0f), q);
      lists.Quad(glass, q.data(), flags, &slot, kOutside);
    }
    // The peer draws them in the order the sort gives.
    glass = Sort_DepthSortList(glass.head, glass.tail, 0);
    for (tRenderNode* n = glass.head; n; n = n->next)
      for (const auto& [node, q] : glassQuads)
        if (&node->head == n) directGlass.push_back(q);

    hudDepth.head = tRenderNode{nullptr, kNodeState, 0.0f};
    hudDepth.id = kStateDepthMode;
    hudDepth.value = 0;
    Lists::Link(hud, &hudDepth.head);
    for (size_t i = 0; i < scene.hud.size(); i += 4) lists.QuadPair(hud, &scene.hud[i], kNodeBlend1, nullptr);
    nodes = static_cast<int>(lists.polys.size() + lists.meshes.size()) + 1;
  }

  void DrawLists() {
    PELTRO_window(2);
    PELTRO_clearwindow();
    Draw_SetSceneStates();
    Draw_ExecuteRenderList(&view, world.head);
    Draw_ExecuteRenderList(&view, cars.head);
    glass = Sort_DepthSortList(glass.head, glass.tail, 0);
    Draw_ExecuteRenderList(&view, glass.head);
    Draw_ExecuteRenderList(&view, hud.head);
    PELTRO_window(0);
    WINDOW_pageflip();
  }

  // The same frame by direct driver calls.
  void DrawDirect() {
    PELTRO_window(2);
    PELTRO_clearwindow();
    SetTexturedGouraudDepth();
    scene.sky.Draw();
    scene.ground.Draw();
    scene.cars.Draw();
    PELTRO_setstate(kStateBlend, 1);
    PELTRO_setstate(kStateDepthWrite, 0);
    for (const auto& q : directGlass) PELTRO_drawquad(&q[0], &q[1], &q[2], &q[3]);
    PELTRO_settexture(nullptr);
    PELTRO_setstate(kStateDepthMode, 0);
    for (size_t i = 0; i < scene.hud.size(); i += 4)
      PELTRO_drawquad(&scene.hud[i], &scene.hud[i + 1], &scene.hud[i + 2], &scene.hud[i + 3]);
    PELTRO_setstate(kStateBlend, 0);
    PELTRO_setstate(kStateDepthWrite, 1);
    PELTRO_window(0);
    WINDOW_pageflip();
  }
};

void BM_RaceFrameLists(benchmark::State& state) {
  if (!Gfx().ok) {
    state.SkipWithError("graphics did not start");
    return;
  }
  StartRenderer();
  PELTRO_setstate(kStateShading, 0);
  RaceFrame frame;
  for (auto _ : state) {
    frame.DrawLists();
    benchmark::ClobberMemory();
  }
  double budgets[5];
  for (double& b : budgets) b = benchratio::SecondsPerCall([&] { frame.DrawLists(); }, 0.1) / kFrameSeconds;
  std::sort(budgets, budgets + 5);
  // (both sides draw on the driver's draw threads: settled, as support/ratio.h says)
  const double overDirect =
      1.0 / benchratio::MedianRatio([&] { frame.DrawDirect(); }, [&] { frame.DrawLists(); }, 0.1, true);
  const double overTypical =
      1.0 / benchratio::MedianRatio([&] { frame.scene.Draw(); }, [&] { frame.DrawLists(); }, 0.1, true);
  // The same with the driver drawing on one thread: what the lists add, without the noise of its
  // draw threads waiting for cores on a loaded machine.
  const intptr_t threads = PELTRO_getstate(kStateDrawThreads);
  PELTRO_setstate(kStateDrawThreads, 1);
  const double overDirectOne =
      1.0 / benchratio::MedianRatio([&] { frame.DrawDirect(); }, [&] { frame.DrawLists(); }, 0.1);
  PELTRO_setstate(kStateDrawThreads, threads);
  state.counters["frame_budget"] = budgets[2];
  state.counters["lists_over_direct"] = overDirect;
  state.counters["lists_over_direct_one_thread"] = overDirectOne;
  state.counters["over_typical_frame"] = overTypical;
  state.counters["nodes"] = frame.nodes;
  gFigures.budget = budgets[2];
  gFigures.overDirect = overDirect;
  gFigures.overDirectOne = overDirectOne;
  gFigures.overTypical = overTypical;
}
BENCHMARK(BM_RaceFrameLists)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// BM_RaceFrame: the same frame handed to the frame renderer by stand-ins of the track world (its
// plain list: sky and ground; its depth-sorted list: the translucent quads), the cars and the
// HUD's cockpit pass, behind the demo oval's real sky with both cloud layers (sky_bench.cpp),
// drawn by Render_Frame with its arena resets, view set-up, sorts, far buckets and state sets; a
// car stands on a ring road with the camera behind it, so the rear-view mirror is drawn too: the
// same world and cars again, squeezed into the mirror's strip.
// frame_budget: the whole frame over the 15.6 ms a frame has at 64 Hz, the median of five.
// frame_over_lists: the frame without the mirror and with the sky black over BM_RaceFrameLists'
// lists drawn directly (at most 1.05: the frame renderer's own work; the sky's drawing is
// BM_SkyDraw's); mirror_share: the mirror's part of the whole frame.
// maps_on_over_off: the frame by day with the car reflection maps on (the car-chrome option at 4:
// the frame first renders the first map, five faces of the sky and the ring road round the car,
// each drawn into the face target within the part its section reads and pasted onto that
// section) over off (at 3), in turns, the
// median of five (at most 1.5); both_maps_over_off: at 5, where the second map (the world's
// lights alone) is rendered too, over 3; maps_on_over_off_one_thread: as maps_on_over_off with the
// driver drawing on one thread; maps_frame_budget: the frame at 4 over the 15.6 ms.
struct Feed {
  RaceFrame* frame;
  std::vector<tRenderNode*> glassOrder;  // the translucent quads as built; the sort relinks them
};
Feed gFeeds[2];  // the main view's, the mirror's
bool gFeeding = false, gMirrorShown = false;

// One race frame, drawn: the software driver draws what the frame recorded when the page is
// read, shown or synchronised, so the frame is timed up to the driver's sync.
void DrawFrame() {
  Render_Frame();
  PELTRO_sync(0);
}

const Feed* FeedFor(const tRenderView* view) {
  const Feed& f = gFeeds[view->kind == 1 ? 1 : 0];
  return gFeeding && f.frame ? &f : nullptr;
}

}  // namespace

// Drawn in the track world's place.
void FeedWorld(const tRenderView* view) {
  const Feed* f = FeedFor(view);
  if (!f) return;
  gBWorldPlainList = f->frame->world;
  for (size_t i = 0; i + 1 < f->glassOrder.size(); ++i) f->glassOrder[i]->next = f->glassOrder[i + 1];
  f->glassOrder.back()->next = nullptr;
  gBWorldSortedList = {f->glassOrder.front(), f->glassOrder.back()};
}
tRenderList R3dCar_DrawCars(const tRenderView* view) {
  const Feed* f = FeedFor(view);
  return f ? f->frame->cars : tRenderList{};
}

namespace {

// The HUD's passes: the fed frame's HUD list over the main view; the mirror as the frame asks.
void DrawHud(const tRenderView* view) {
  if (const Feed* f = FeedFor(view)) Draw_ExecuteRenderList(view, f->frame->hud.head);
}
int MirrorShown() { return gMirrorShown ? 1 : 0; }
const tHudHooks kBenchHud = {DrawHud, nullptr, nullptr, MirrorShown, nullptr, nullptr};

// The figures of a race frame whose mirror shows, the main view's lists being `main`.
void Measure(benchmark::State& state, RaceFrame& main) {
  double budgets[5];
  for (double& b : budgets) b = benchratio::SecondsPerCall([&] { DrawFrame(); }, 0.1) / kFrameSeconds;
  std::sort(budgets, budgets + 5);
  // (the frame with the mirror over the frame without, in turns)
  const double withOverWithout = benchratio::MedianRatio(
      [&] {
        gMirrorShown = true;
        DrawFrame();
      },
      [&] {
        gMirrorShown = false;
        DrawFrame();
      },
      0.1, true);
  gMirrorShown = false;
  // The lists draw no sky of the track's: the pair is taken with the sky black (nothing drawn,
  // as a track with hrzShouldDrawBlack has it), so it holds the frame renderer's own work alone.
  const int32_t black = gTrackEnv.hrzShouldDrawBlack;
  gTrackEnv.hrzShouldDrawBlack = 1;
  const double overLists = 1.0 / benchratio::MedianRatio([&] { main.DrawLists(); }, [&] { DrawFrame(); }, 0.1, true);
  gTrackEnv.hrzShouldDrawBlack = black;
  const double mirrorShare = 1.0 - 1.0 / withOverWithout;
  state.counters["frame_budget"] = budgets[2];
  state.counters["frame_over_lists"] = overLists;
  state.counters["mirror_share"] = mirrorShare;
  std::printf("BM_RaceFrame (with the mirror): frame_budget %.3f, mirror_share %.3f; without the mirror: "
              "frame_over_lists %.3f\n",
              budgets[2], mirrorShare, overLists);
}

// The frame by day with the car reflection maps on against off, in turns (see BM_RaceFrame).
void MeasureEnvMaps(benchmark::State& state) {
  EnvMap_Create();
  struct Restore {
    int32_t chrome = gGameOptions.graphics.carChrome;
    ~Restore() {
      gGameOptions.graphics.carChrome = chrome;
      EnvMap_Release();
    }
  } restore;
  if (!gCarEnvMap.ready || !Render_IsHardwareUsable()) {
    std::printf("BM_RaceFrame: the driver makes no reflection maps\n");
    return;
  }
  auto frameAt = [](int32_t option) {
    return [option] {
      gGameOptions.graphics.carChrome = option;
      DrawFrame();
    };
  };
  const double on = benchratio::MedianRatio(frameAt(4), frameAt(3), 0.1, true);
  const double both = benchratio::MedianRatio(frameAt(5), frameAt(3), 0.1, true);
  // The faces are drawn by the draw threads with the frame, their pastes in a stage after them:
  // on a loaded machine the threads wait for cores, so the pair is taken again with the driver
  // drawing on one thread, where the maps cost their drawing alone.
  const intptr_t threads = PELTRO_getstate(kStateDrawThreads);
  PELTRO_setstate(kStateDrawThreads, 1);
  const double onOneThread = benchratio::MedianRatio(frameAt(4), frameAt(3), 0.1);
  PELTRO_setstate(kStateDrawThreads, threads);
  double budgets[5];
  for (double& b : budgets) b = benchratio::SecondsPerCall(frameAt(4), 0.1) / kFrameSeconds;
  std::sort(budgets, budgets + 5);
  state.counters["maps_on_over_off"] = on;
  state.counters["both_maps_over_off"] = both;
  state.counters["maps_on_over_off_one_thread"] = onOneThread;
  state.counters["maps_frame_budget"] = budgets[2];
  std::printf("BM_RaceFrame (reflection maps): maps_on_over_off %.3f, both_maps_over_off %.3f, "
              "maps_on_over_off_one_thread %.3f, maps_frame_budget %.3f\n",
              on, both, onOneThread, budgets[2]);
}

// The race frame's world on the driver that is loaded: the renderer started, the sky loaded, a
// car on the ring road with the camera behind it, the fed lists for both views. `error` says
// what is missing when the frame cannot be drawn; the destructor puts the renderer back.
struct RaceScene {
  const char* error = nullptr;
  std::unique_ptr<RaceFrame> main, mirror;
  std::unique_ptr<Cars_tCar> car;
  bool road = false;

  RaceScene() {
    StartRenderer();
    Render_Init();
    gRenderWorld.drawView = FeedWorld;
    Hud_SetHooks(&kBenchHud);
    if (!Bench_LoadSky()) {
      error = "the demo installation is missing";
      return;
    }
    PELTRO_setstate(kStateShading, 0);
    // The whole screen is the 3D view; the mirror's strip is at the top.
    gScreenRect = {0, 0, kWidth, kHeight};
    for (Screen_tViewport* v : {&gScreenMainView, &gScreen3DView}) {
      Screen_InitProjRect(v, 0, 0, kWidth, kHeight);
      Screen_InitViewRect(v, 0, 0, kWidth, kHeight);
    }
    Screen_InitProjRect(&gScreenMirrorView, 250, 16, 300, 90);
    Screen_InitViewRect(&gScreenMirrorView, 250, 16, 300, 90);
    road = ringroad::Load(128);
    if (!road) {
      error = "the ring road could not be made";
      return;
    }
    car = ringroad::AddCar(1000);
    gRaceTicks = 100000;  // past the car's start
    Camera_Init();
    main = std::make_unique<RaceFrame>();
    mirror = std::make_unique<RaceFrame>(&gScreenMirrorView.view);
    gFeeds[0].frame = main.get();
    gFeeds[1].frame = mirror.get();
    for (Feed& f : gFeeds) {
      f.glassOrder.clear();
      for (tRenderNode* n = f.frame->glass.head; n; n = n->next) f.glassOrder.push_back(n);
    }
    gFeeding = gMirrorShown = true;
    if (Camera_IsDrivingView() == 0) error = "the camera is not a driving view: no mirror";
  }
  ~RaceScene() {
    gFeeding = gMirrorShown = false;
    gFeeds[0] = gFeeds[1] = {};
    car.reset();
    if (road) ringroad::Remove();
    Render_Shutdown();
    Draw_CreateLock();
  }
  // The whole frame's time, mirror included, the median of five.
  double MedianSeconds() const {
    double seconds[5];
    for (double& s : seconds) s = benchratio::SecondsPerCall([] { DrawFrame(); }, 0.1);
    std::sort(seconds, seconds + 5);
    return seconds[2];
  }
};

void BM_RaceFrame(benchmark::State& state) {
  if (!Gfx().ok) {
    state.SkipWithError("graphics did not start");
    return;
  }
  RaceScene scene;
  if (scene.error) {
    state.SkipWithError(scene.error);
    return;
  }
  for (auto _ : state) {
    DrawFrame();
    benchmark::ClobberMemory();
  }
  Measure(state, *scene.main);
  MeasureEnvMaps(state);
}
BENCHMARK(BM_RaceFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// BM_RaceFrameOpenGl: the same frame, mirror included, on the OpenGL driver (Mesa's software
// rasteriser where there is no graphics card), up to the driver's sync as there. vs_software: its time over the software driver's with its default
// threads, each the median of five, timed one after the other in this run; frame_budget: its time
// over the 15.6 ms of a frame. The software driver is taken again afterwards.
void BM_RaceFrameOpenGl(benchmark::State& state) {
  if (!Gfx().Use("glz.so")) {
    Gfx().Use("softz.so");
    state.SkipWithError("the OpenGL driver did not start (no OpenGL 3.3 context here?)");
    return;
  }
  double gl = 0;
  {
    RaceScene scene;
    if (scene.error) {
      state.SkipWithError(scene.error);
      return;
    }
    for (auto _ : state) {
      DrawFrame();
      benchmark::ClobberMemory();
    }
    gl = scene.MedianSeconds();
  }
  state.counters["frame_budget"] = gl / kFrameSeconds;
  if (!Gfx().Use("softz.so")) {
    state.SkipWithError("the software driver did not start again");
    return;
  }
  RaceScene scene;
  if (scene.error) {
    state.SkipWithError(scene.error);
    return;
  }
  const double software = scene.MedianSeconds();
  state.counters["vs_software"] = gl / software;
  std::printf("BM_RaceFrameOpenGl: %.2f of the frame's 15.6 ms through glz.so, %.3f x the software driver's %.2f\n",
              gl / kFrameSeconds, gl / software, software / kFrameSeconds);
}
BENCHMARK(BM_RaceFrameOpenGl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// 10,000 small squares in rows over the screen, all inside.
std::vector<std::array<tDriverVertex, 4>> Squares(int n) {
  std::vector<std::array<tDriverVertex, 4>> out;
  for (int i = 0; i < n; ++i) {
    const float x = static_cast<float>((i % 190) * 4 + 10), y = static_cast<float>((i / 190) * 10 + 10);
    out.push_back({V(x, y, 0.5f, 0xFFFFFFFFu, 0, 0), V(x + 3, y, 0.5f, 0xFFFFFFFFu, 1, 0),
                   V(x + 3, y + 3, 0.5f, 0xFFFFFFFFu, 1, 1), V(x, y + 3, 0.5f, 0xFFFFFFFFu, 0, 1)});
  }
  return out;
}

void BM_NullDriverNodes(benchmark::State& state) {
  constexpr int kNodes = 10000;
  recdriver::RecordingDriver null;
  null.logging = false;
  StartRenderer();
  tDtexTexture* texture = Draw_CreateTextureWithData(256, 256, kTexArgb8888, 0, 0, Texels().data(), nullptr, 0);
  void* slot = texture;
  Lists lists;
  tRenderList list{};
  size_t vertexBytes = 0;
  for (const auto& q : Squares(kNodes)) {
    if (state.range(0) == 0)
      lists.Quad(list, q.data(), kNodeKeepUv, &slot, 0.0f);
    else
      lists.Mesh(list, 10, {q.begin(), q.end()}, {0, 1, 2, 0, 2, 3}, texture, 0.0f);
    vertexBytes += sizeof q;
  }
  tRenderView view;
  for (auto _ : state) {
    Draw_ExecuteRenderList(&view, list.head);
    benchmark::ClobberMemory();
  }
  std::vector<uint8_t> from(vertexBytes, 1), to(vertexBytes);
  const double ours = benchratio::SecondsPerCall([&] { Draw_ExecuteRenderList(&view, list.head); }, 0.1);
  const double copy = benchratio::SecondsPerCall(
      [&] {
        std::memcpy(to.data(), from.data(), vertexBytes);
        benchmark::ClobberMemory();
      },
      0.1);
  state.counters["frame_share"] = ours / kFrameSeconds;
  state.counters["memcpy_share"] = copy / kFrameSeconds;
  (state.range(0) == 0 ? gFigures.quadShare : gFigures.meshShare) = ours / kFrameSeconds;
  gFigures.copyShare = copy / kFrameSeconds;
  Draw_DestroyTexture(texture);
}
BENCHMARK(BM_NullDriverNodes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ClipCrossing(benchmark::State& state) {
  recdriver::RecordingDriver null;
  null.logging = false;
  StartRenderer();
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> x(-300, 1100), y(-200, 800), w(0.05f, 0.95f);
  std::vector<std::array<tDriverVertex, 3>> triangles;
  while (triangles.size() < 2000) {
    std::array<tDriverVertex, 3> t;
    for (auto& p : t) {
      p = tDriverVertex{x(rng), y(rng), 0.5f, w(rng), 0xFF808080u, 0, 0.5f, 0.5f};
      Code(p);
    }
    const uint8_t a = OzsClip_Code(&t[0]), b = OzsClip_Code(&t[1]), c = OzsClip_Code(&t[2]);
    if (!(a & b & c) && (a | b | c)) triangles.push_back(t);
  }
  auto ours = [&] {
    for (auto& t : triangles) OzsClip_DrawTri(&t[0], &t[1], &t[2]);
  };
  auto clipper = [&] {
    for (auto& t : triangles) CLIP_drawtri(&t[0], &t[1], &t[2]);
  };
  for (auto _ : state) ours();
  const double ratio = 1.0 / benchratio::MedianRatio(clipper, ours);
  state.counters["ours_over_clipper"] = ratio;
  gFigures.clip = ratio;
}
BENCHMARK(BM_ClipCrossing)->Unit(benchmark::kMicrosecond);

void BM_DepthSort(benchmark::State& state) {
  constexpr int kNodes = 20000;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> key(0.0f, 1000.0f);
  std::vector<std::unique_ptr<tMeshNode>> nodes;
  for (int i = 0; i < kNodes; ++i) {
    nodes.push_back(std::make_unique<tMeshNode>());
    nodes.back()->head = tRenderNode{nullptr, 9, key(rng)};
  }
  // The list as built, put back before every sort.
  auto relink = [&] {
    for (int i = 0; i + 1 < kNodes; ++i) nodes[static_cast<size_t>(i)]->head.next = &nodes[static_cast<size_t>(i) + 1]->head;
    nodes.back()->head.next = nullptr;
    return &nodes.front()->head;
  };
  std::vector<tRenderNode*> pointers;
  pointers.reserve(kNodes);
  auto peer = [&](tRenderNode* head) {
    pointers.clear();
    for (tRenderNode* n = head; n; n = n->next) pointers.push_back(n);
    std::stable_sort(pointers.begin(), pointers.end(), [](const tRenderNode* a, const tRenderNode* b) { return a->key > b->key; });
    for (size_t i = 0; i + 1 < pointers.size(); ++i) pointers[i]->next = pointers[i + 1];
    pointers.back()->next = nullptr;
  };
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    tRenderNode* head = relink();
    benchmark::DoNotOptimize(Sort_DepthSortList(head, nullptr, 1));
  }
  double ratios[5];
  for (double& r : ratios) {
    double ours = 0, theirs = 0;
    for (int round = 0; round < 20; ++round) {
      tRenderNode* head = relink();
      auto t0 = Clock::now();
      benchmark::DoNotOptimize(Sort_DepthSortList(head, nullptr, 1));
      auto t1 = Clock::now();
      head = relink();
      auto t2 = Clock::now();
      peer(head);
      auto t3 = Clock::now();
      ours += std::chrono::duration<double>(t1 - t0).count();
      theirs += std::chrono::duration<double>(t3 - t2).count();
    }
    r = ours / theirs;
  }
  std::sort(ratios, ratios + 5);
  state.counters["ours_over_stable_sort"] = ratios[2];
  gFigures.sort = ratios[2];
}
BENCHMARK(BM_DepthSort)->Unit(benchmark::kMicrosecond);

}  // namespace
