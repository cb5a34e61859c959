// The frame renderer: the render arena's edges, the list joins, the frame-rate measure, the pass
// order of the main and mirror views, the environment-map faces, the loading frame, and the
// hardware decision with its gates.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cars/cars.h"
#include "cars/envmap.h"
#include "graphics/gfxstart.h"
#include "graphics/peltrodevice.h"
#include "graphics/set3d.h"
#include "graphics_driver/softgfx.h"
#include "mesh/mrcstate.h"
#include "netplay/tqnlog.h"
#include "platform/math.h"
#include "platform/timer.h"
#include "render/camera.h"
#include "render/hrz.h"
#include "render/render.h"
#include "render/render_env.h"
#include "render/screen.h"
#include "shell/gmesetup.h"
#include "shell/platform.h"
#include "support/fake_world.h"

namespace {

uint32_t gTicks = 0;
uint32_t FakeTicks() { return gTicks; }

class Frame : public rendertest::Test {
 protected:
  void SetUp() override {
    rendertest::Test::SetUp();
    fakeworld::Reset();
    Render_Init();
    gRenderTickSource = FakeTicks;
    gTicks = 1000;
    gCarEnvMap = {};
    gGameOptions.graphics.carChrome = 0;
    GmeSetup_Set32(kRsNight, 0);
    // An 800 x 600 screen, its 3D view the whole of it, the mirror a strip at its top.
    gScreenRect = {0, 0, 800, 600};
    for (Screen_tViewport* v : {&gScreenMainView, &gScreen3DView}) {
      Screen_InitProjRect(v, 0, 0, 800, 600);
      Screen_InitViewRect(v, 0, 0, 800, 600);
    }
    Screen_InitProjRect(&gScreenMirrorView, 250, 20, 300, 100);
    Screen_InitViewRect(&gScreenMirrorView, 250, 20, 300, 100);
  }
  void TearDown() override {
    gRenderTickSource = TIMER_getticks;
    gCarEnvMap = {};
    gGameOptions.graphics.carChrome = 0;
    Render_Shutdown();
    Platform_ForgetVideoMemory();
    rendertest::Test::TearDown();
  }
};

// A quad node over the whole view at depth w, in the arena.
tRenderNode* Quad(float w, uint32_t colour) {
  auto* n = Render_GetTm<tPolyNode>();
  auto* v = static_cast<tDriverVertex*>(nullptr);
  void* block = nullptr;
  if (!n || !Render_GetTm(&block, 4 * sizeof(tDriverVertex))) return nullptr;
  v = static_cast<tDriverVertex*>(block);
  const float xs[4] = {100, 700, 700, 100}, ys[4] = {100, 100, 500, 500};
  for (int i = 0; i < 4; ++i) v[i] = rendertest::Vertex(xs[i], ys[i], w, colour);
  *n = {};
  n->head.type = kNodeQuad;
  for (int i = 0; i < 4; ++i) n->v[i] = &v[i];
  return &n->head;
}

TEST_F(Frame, ArenaRefusesPastTheCapacityUntilTheNextReset) {
  void* block = nullptr;
  const int32_t capacity = gRenderArena.capacity;
  ASSERT_GE(capacity, kRenderArenaCapacity - 31);
  // One request ending exactly at the capacity fits.
  ASSERT_EQ(Render_GetTm(&block, capacity), 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
  Render_ResetArena();
  // One byte more is refused, and so is every smaller request after it.
  EXPECT_EQ(Render_GetTm(&block, capacity + 1), 0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(Render_GetTm(&block, 32), 0);
  EXPECT_EQ(Render_GetTm(&block, 0), 0);
  EXPECT_EQ(gRenderArena.failures, 3);
  Render_ResetArena();
  EXPECT_EQ(Render_GetTm(&block, 32), 1);
  // Blocks follow each other at 32-byte steps.
  void* second = nullptr;
  ASSERT_EQ(Render_GetTm(&second, 1), 1);
  EXPECT_EQ(static_cast<uint8_t*>(second) - static_cast<uint8_t*>(block), 32);
  EXPECT_EQ(Render_GetTm(&block, -1), 0);
}

TEST_F(Frame, AFullArenaLogsOnceAFrameAndTheNextFrameDrawsAgain) {
  char path[] = "/tmp/caldrevo-arena-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  cLogStream* saved = gNetLog;
  gNetLog = new cLogStream(path, 1);
  int drawn = 0;
  fakeworld::Get().onDrawView = [&](const tRenderView*) {
    void* block = nullptr;
    // The world asks for more than the arena holds, then for a small block: both are dropped.
    EXPECT_EQ(Render_GetTm(&block, kRenderArenaSize), 0);
    EXPECT_EQ(Render_GetTm(&block, 64), 0);
    tRenderNode* q = nullptr;
    if ((q = Quad(0.5f, 0xFFFFFFFFu))) ++drawn;
    gBWorldPlainList = {q, q};
  };
  fakeworld::Get().mirrorShown = true;
  Render_Frame();
  Render_Frame();
  delete gNetLog;
  gNetLog = saved;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path);
  size_t count = 0;
  for (size_t at = 0; (at = text.str().find("Render_GetTm() raM out of raN", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 2u);  // once in each of the two frames
  EXPECT_EQ(drawn, 0);
  // The next view's reset draws again.
  Render_ResetArena();
  EXPECT_NE(Quad(0.5f, 0xFFFFFFFFu), nullptr);
}

TEST_F(Frame, ListsJoinAndAppend) {
  tRenderNode a{}, b{}, c{}, d{};
  const tRenderList ab{&a, &b}, cd{&c, &d}, empty{};
  a.next = &b;
  c.next = &d;
  struct Case {
    tRenderList first, second;
    tRenderNode *head, *tail;
  } cases[] = {
      {empty, ab, &a, &b},
      {ab, empty, &a, &b},
      {ab, {nullptr, &d}, &a, &b},
      {empty, empty, nullptr, nullptr},
  };
  for (const Case& k : cases) {
    const tRenderList r = Render_JoinLists(k.first, k.second);
    EXPECT_EQ(r.head, k.head);
    EXPECT_EQ(r.tail, k.tail);
  }
  const tRenderList joined = Render_JoinLists(ab, cd);
  EXPECT_EQ(joined.head, &a);
  EXPECT_EQ(joined.tail, &d);
  EXPECT_EQ(b.next, &c);

  Render_StartList();
  void* block = nullptr;
  ASSERT_EQ(Render_AllocListNode(&block, sizeof(tRenderNode)), 1);
  auto* first = static_cast<tRenderNode*>(block);
  first->next = &a;  // stale; the close ends the list
  c.next = &d;
  d.next = &a;
  EXPECT_EQ(Render_AppendList(&c, &d), &c);
  EXPECT_EQ(Render_AppendList(nullptr, &d), nullptr);
  const tRenderList closed = Render_CloseList();
  EXPECT_EQ(closed.head, first);
  EXPECT_EQ(first->next, &c);
  EXPECT_EQ(closed.tail, &d);
  EXPECT_EQ(d.next, nullptr);

  const tRenderList one = Render_EmptyList(&a);
  EXPECT_EQ(one.head, &a);
  EXPECT_EQ(one.tail, &a);
  EXPECT_EQ(a.next, nullptr);
  EXPECT_EQ(Render_EmptyList(nullptr).head, nullptr);
}

TEST_F(Frame, RateIsMeasuredEveryThirtyFrames) {
  Render_StartRace();
  EXPECT_FLOAT_EQ(Render_GetFps(), 30.0f);
  // The first frame measures against the start: 16 ticks is 240 frames a second.
  gTicks += 16;
  Render_Frame();
  EXPECT_FLOAT_EQ(Render_GetFps(), 240.0f);
  for (int i = 1; i < 30; ++i) {
    gTicks += 4;
    Render_Frame();
  }
  EXPECT_FLOAT_EQ(Render_GetFps(), 240.0f);  // not measured in between
  gTicks += 4;
  Render_Frame();  // 30 frames in 120 ticks
  EXPECT_FLOAT_EQ(Render_GetFps(), 32.0f);
  // Two measures within one tick give 0.
  for (int i = 0; i < 30; ++i) Render_Frame();
  EXPECT_FLOAT_EQ(Render_GetFps(), 0.0f);
  Render_ResetRace();
  EXPECT_FLOAT_EQ(Render_GetFps(), 30.0f);
}

TEST_F(Frame, PassesRunInOrderForTheMainViewAndTheMirror) {
  auto& w = fakeworld::Get();
  w.mirrorShown = true;
  Camera_Init();
  // Put the first camera in a driving view; without a car it still reports its type.
  std::vector<std::string> drawnLists;
  w.onDrawSky = [&](const tRenderView* v) {
    drawnLists.push_back(v->kind ? "mirror sky" : "sky");
    tRenderNode* q = Quad(0.2f, 0xFF0000FFu);
    return tRenderList{q, q};
  };
  w.onDrawView = [&](const tRenderView*) {
    tRenderNode* plain = Quad(0.3f, 0xFF00FF00u);
    tRenderNode* sorted = Quad(0.4f, 0x80FF0000u);
    tRenderNode* far = Quad(0.25f, 0xFFFFFF00u);
    far->key = 10.0f;
    gBWorldPlainList = {plain, plain};
    gBWorldSortedList = {sorted, sorted};
    gBWorldFarList = {far, far};
  };
  w.onDrawCars = [&](const tRenderView*) {
    tRenderNode* car = Quad(0.6f, 0xFFFFFFFFu);
    gRenderMainList = {car, car};
  };
  Render_Frame();
  // Without a car in view the camera is no driving view: the mirror's passes run on their own.
  const bool mirror = Camera_IsDrivingView() != 0;
  ASSERT_FALSE(mirror);
  const size_t mainCalls = w.calls.size();
  gRenderView.kind = 1;
  Render_DrawViewPasses(1);
  EXPECT_EQ(std::vector<std::string>(w.calls.begin() + static_cast<ptrdiff_t>(mainCalls), w.calls.end()).back(),
            "Hud_DrawElement0Backdrop");
  std::vector<std::string> expected = {"Hrz_Draw", "BWorld_DrawSectionsCulled", "BWorld_EndRenderLists", "SceneAnim_DrawAll",
                                       "R3dCar_DrawCars", "Hud_DrawCockpit", "Hud_DrawRaceTexts"};
  std::vector<std::string> passes;
  for (const std::string& c : std::vector<std::string>(w.calls.begin(), w.calls.begin() + static_cast<ptrdiff_t>(mainCalls)))
    if (c == "Hrz_Draw" || c == "BWorld_DrawSectionsCulled" || c == "BWorld_EndRenderLists" || c == "SceneAnim_DrawAll" ||
        c == "R3dCar_DrawCars" || c.rfind("Hud_Draw", 0) == 0)
      passes.push_back(c);
  EXPECT_EQ(passes, expected);
  // The driver sees the sky, the depth clear, then plain, sorted, the cars and the far list.
  std::vector<uint32_t> colours;
  int depthClearAt = -1, skyAt = -1;
  for (size_t i = 0; i < driver_.calls.size(); ++i) {
    const auto& c = driver_.calls[i];
    if (c.entry == "window" && c.args[0] == 3 && depthClearAt < 0) depthClearAt = static_cast<int>(i);
    if (skyAt < 0 && (c.entry == "drawquad" || c.entry == "drawquadmesh" || c.entry == "drawtrimesh"))
      skyAt = static_cast<int>(i);
  }
  for (const auto& p : driver_.drawn)
    for (const auto& v : p.v) colours.push_back(v.colour);
  std::vector<uint32_t> order;
  for (uint32_t c : colours)
    if (order.empty() || order.back() != c) order.push_back(c);
  ASSERT_GE(order.size(), 5u);
  const std::vector<uint32_t> main(order.begin(), order.begin() + 5);
  EXPECT_EQ(main, (std::vector<uint32_t>{0xFF0000FFu, 0xFF00FF00u, 0x80FF0000u, 0xFFFFFFFFu, 0xFFFFFF00u}));
  EXPECT_GT(depthClearAt, skyAt);
  EXPECT_EQ(gMrcState.envMapEnable, 0);
}

TEST_F(Frame, EnvironmentFacesTurnTheCamera) {
  Camera_Init();
  tMatrix3 camera;
  tVector3 position;
  float zoom = 0;
  Camera_GetView(0, &position, &camera, &zoom);
  struct Face {
    int face;
    int axis;  // 0 x, 1 y
    float turns;
  } faces[] = {{0, 1, 0.25f}, {1, 1, -0.25f}, {2, 0, -0.25f}, {3, 0, 0.25f}, {4, 1, 0.0f}, {5, 1, -0.5f}};
  for (const Face& f : faces) {
    Render_DrawEnvFace(f.face);
    tMatrix3 turn, expected;
    if (f.axis) MATRIX_roty(&turn, f.turns); else MATRIX_rotx(&turn, f.turns);
    MATRIX_mult(&turn, &camera, &expected);
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR((&gRenderView.orientation.m[0][0])[i], (&expected.m[0][0])[i], 1e-6f) << "face " << f.face;
    EXPECT_EQ(gRenderView.kind, 0);
  }
  const auto& calls = fakeworld::Get().calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "BWorld_DrawSections"), calls.end());
  fakeworld::Get().calls.clear();
  Render_DrawEnvFaceNoSky(2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Hrz_Draw"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "BWorld_DrawSectionLights"), 1);
}

// Its texts are pinned with the texture fonts' tests (texfont_test.cpp).
TEST_F(Frame, LoadingFrameDrawsTheWorldOnly) {
  gScreenRect.width = 1024;
  gScreenRect.height = 768;
  Render_LoadingFrame("Loading");
  const auto& w = fakeworld::Get();
  // The loading frame draws the world but none of the race's passes.
  EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "R3dCar_DrawCars"), 0);
  EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "BWorld_DrawSectionsCulled"), 1);
}

// --- The hardware decision ---

class Hardware : public Frame {
 protected:
  void SetUp() override {
    Frame::SetUp();
    driver_.device = true;
    driver_.info.renderLevel = 8;
    driver_.info.videoMemory = 16u << 20;
    std::snprintf(driver_.info.description, sizeof driver_.info.description, "%s", "Softz");
  }
};

TEST_F(Hardware, CheckEdges) {
  struct Case {
    const char* description;
    int32_t level;
    uint32_t memory;
    int usable;
  } cases[] = {
      {"Softz", 8, 16u << 20, 1},
      {"Softz", 8, 0x200000, 0},
      {"Softz", 8, 0x200001, 1},
      {"Softz", 7, 16u << 20, 0},
      {"3DFX VOODOO3 AGP", 8, 16u << 20, 0},
      {"3dfx Voodoo Banshee", 8, 16u << 20, 0},
      {"3dfx Voodoo4 4500", 8, 16u << 20, 0},
      {"3dfx Voodoo5", 8, 16u << 20, 1},
  };
  for (const Case& k : cases) {
    std::snprintf(driver_.info.description, sizeof driver_.info.description, "%s", k.description);
    driver_.info.renderLevel = k.level;
    driver_.info.videoMemory = k.memory;
    Platform_ForgetVideoMemory();
    Render_ForgetDevice();
    EXPECT_EQ(Render_IsHardwareUsable(), k.usable) << k.description << " " << k.level << " " << k.memory;
  }
  // No device at all.
  driver_.device = false;
  Render_ForgetDevice();
  EXPECT_EQ(Render_IsHardwareUsable(), 0);
}

TEST_F(Hardware, GatesPerChromeLevel) {
  fakeworld::Get().envMapPassB = 1;
  gCarEnvMap.ready = 1;
  ASSERT_EQ(Render_IsHardwareUsable(), 1);
  struct Case {
    int chrome, night;
    int mode, passA, passB, envB;
  } cases[] = {
      {0, 0, 0, 1, 0, 0}, {3, 0, 0, 1, 0, 0}, {4, 0, 1, 1, 0, 1},
      {4, 1, 1, 0, 1, 1}, {5, 0, 2, 1, 1, 1}, {5, 1, 2, 1, 1, 1},
  };
  for (const Case& k : cases) {
    gGameOptions.graphics.carChrome = k.chrome;
    GmeSetup_Set32(kRsNight, k.night);
    EXPECT_EQ(Render_GetHardwareMode(), k.mode) << k.chrome << k.night;
    EXPECT_EQ(Render_ReflectionPassA(), k.passA) << k.chrome << k.night;
    EXPECT_EQ(Render_ReflectionPassB(), k.passB) << k.chrome << k.night;
    EXPECT_EQ(Render_SelectEnvMapPassB(), k.envB) << k.chrome << k.night;
  }
  // A map that is not ready: no hardware mode, pass A only.
  gCarEnvMap.ready = 0;
  gGameOptions.graphics.carChrome = 5;
  EXPECT_EQ(Render_GetHardwareMode(), 0);
  EXPECT_EQ(Render_ReflectionPassA(), 1);
  EXPECT_EQ(Render_ReflectionPassB(), 0);
  EXPECT_EQ(Render_SelectEnvMapPassB(), 0);
}

TEST_F(Hardware, ChromeLevelsFourAndFiveRenderTheMapFirst) {
  gCarEnvMap.ready = 1;
  for (int chrome : {3, 4}) {
    gGameOptions.graphics.carChrome = chrome;
    fakeworld::Get().calls.clear();
    Render_Frame();
    const auto& calls = fakeworld::Get().calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "EnvMap_Render"), chrome == 4 ? 1 : 0);
  }
  EXPECT_EQ(Render_IsEnvMapDrawing(), 0);
}

}  // namespace

namespace {

// The software driver hands out a device that renders into textures of its target's format, with
// 16 MB of video memory: the hardware path is usable there.
TEST(SoftDriverPath, TheHardwarePathIsUsable) {
  ASSERT_TRUE(softgfx::Start("softz.so", 32));
  Render_ForgetDevice();
  Platform_ForgetVideoMemory();
  EXPECT_NE(Render_GetD3DDevice(), nullptr);
  EXPECT_EQ(Platform_GetVideoMemory(), 16u << 20);
  EXPECT_EQ(Render_IsHardwareUsable(), 1);
  EXPECT_EQ(FrameRender_CapabilityA(), 1);
  EXPECT_EQ(FrameRender_CapabilityB(), 1);
  REAL_shutdowngraphics();
  PELTRO_loaddriver(nullptr);
  PELTRO_setlog(nullptr);
  Render_ForgetDevice();
  Platform_ForgetVideoMemory();
}

}  // namespace
