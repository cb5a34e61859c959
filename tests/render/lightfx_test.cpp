// The light effects: the glow and flare settings, the glow's blink, cycle and start-light
// triggers, and what the glows, halos, cones, road pools and the sun's flare put into the far
// buckets, with the distances and brightness rules that decide it.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "host/profile.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/lightfx.h"
#include "render/render.h"
#include "render/render_env.h"
#include "render/screen.h"
#include "render/sort.h"
#include "render/texture.h"
#include "render/trsproj.h"
#include "render/weather.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "support/tempenv.h"
#include "track/bworld.h"
#include "track/bworldsm.h"
#include "track/bumpness.h"
#include "track/frd.h"

namespace {

tRenderView View(tVector3 position = {0, 0, 0}) {
  tRenderView v{};
  v.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  v.transposed = v.orientation;
  v.position = position;
  v.translation = {-position.x, -position.y, -position.z};
  return v;
}

std::vector<tPolyNode*> Far() {
  std::vector<tPolyNode*> out;
  for (tRenderNode* n = Sort_CollectFar().head; n; n = n->next) out.push_back(reinterpret_cast<tPolyNode*>(n));
  return out;
}

profile::Document Doc(const std::string& text) {
  profile::Document d;
  d.Parse(text);
  return d;
}

class LightFx : public rendertest::Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    Render_Init();
    Camera_Init();
    Camera_ClearCut();
    Proj_Set(0, 0, 800, 600, 85.0f, 0);
    gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(0);
    gRaceTicks = 0;
    LightFx_ReadSettingsFrom(nullptr);
    Render_ResetArena();
    Sort_ClearFarBuckets();
  }
  void TearDown() override {
    LightFx_SetHooks(nullptr);
    LightFx_ReadSettingsFrom(nullptr);
    gRaceTicks = 0;
    Render_Shutdown();
    Test::TearDown();
  }
  // Glow 1: white, intensity 1, a halo of size 1.
  void OneGlow(const char* line = "[255,255,255,255], 0, 0, 0, 1.0, (0, 0), T0, H0, Hsize1.0") {
    const profile::Document d = Doc(std::string("[track glows]\nglow1=") + line + "\n");
    LightFx_ReadSettingsFrom(&d);
  }
};

TEST_F(LightFx, GlowLinesAreStoredOnlyWhenVisible) {
  struct Case {
    const char* line;
    int used;
  } cases[] = {
      {"[0,255,255,255], 0, 0, 0, 1.0, (0, 0), T0, H0, Hsize0", 0},   // alpha 0
      {"[255,0,0,0], 0, 0, 0, 1.0, (0, 0), T0, H0, Hsize0", 0},       // black
      {"[255,255,0,0], 0, 0, 0, 0.0, (0, 0), T0, H0, Hsize0", 0},     // intensity 0
      {"[255,255,0,0], 1, 5, 3, 2.0, (0.5, 0.25), T12, H2, Hsize1.5", 1},
      {"[128,0,0,9], 1, 5, 3, 2.0", 1},  // the rest does not parse: 0
      {"rubbish", 0},
  };
  for (const Case& c : cases) {
    tGlowDef g{};
    EXPECT_EQ(LightFx_ParseGlowLine(c.line, &g) ? 1 : 0, c.used) << c.line;
    EXPECT_EQ(g.used, c.used) << c.line;
  }
  tGlowDef g{};
  ASSERT_TRUE(LightFx_ParseGlowLine("[255,255,0,0], 1, 5, 3, 2.0, (0.5, 0.25), T12, H2, Hsize1.5", &g));
  EXPECT_EQ(g.colour, 0xFFFF0000u);
  EXPECT_EQ(g.blink, 1);
  EXPECT_EQ(g.blinkShift, 5);
  EXPECT_EQ(g.blinkPhase, 3);
  EXPECT_FLOAT_EQ(g.intensity, 2.0f);
  EXPECT_EQ(g.onTicks, 32);
  EXPECT_EQ(g.offTicks, 16);
  EXPECT_EQ(g.trigger, 12);
  EXPECT_EQ(g.haloKind, 2);
  EXPECT_FLOAT_EQ(g.haloSize, 1.5f);
  ASSERT_TRUE(LightFx_ParseGlowLine("[128,0,0,9], 1, 5, 3, 2.0", &g));
  EXPECT_EQ(g.colour, 0x80000009u);
  EXPECT_EQ(g.onTicks, 0);
  EXPECT_EQ(g.trigger, 0);
  EXPECT_EQ(g.haloSize, 0.0f);
  // Times round to the nearest tick.
  ASSERT_TRUE(LightFx_ParseGlowLine("[255,1,1,1], 0, 0, 0, 1.0, (0.01, 1.0078125), T0, H0, Hsize0", &g));
  EXPECT_EQ(g.onTicks, 1);
  EXPECT_EQ(g.offTicks, 64);
}

TEST_F(LightFx, FlareKeysAndGlowSection) {
  const profile::Document d = Doc(
      "[special]\nflareNum=30\nflaredist=0.2,-1\nflaresizes=0.5\n"
      "[track glows]\nglow0=[255,255,255,255], 0, 0, 0, 1.0, (0, 0), T0, H0, Hsize0\n"
      "glow99=[255,0,255,0], 0, 0, 0, 1.0, (0, 0), T0, H0, Hsize0\nglow100=[255,0,255,0], 0, 0, 0, 1.0\n");
  LightFx_ReadSettingsFrom(&d);
  EXPECT_EQ(gLightFxFlare.count, 20);
  EXPECT_FLOAT_EQ(gLightFxFlare.distance[0], 0.2f);
  EXPECT_FLOAT_EQ(gLightFxFlare.distance[1], 0.0f);
  for (int i = 2; i < kLightFxFlares; ++i) EXPECT_EQ(gLightFxFlare.distance[i], kLightFxFlareDefaults.distance[i]);
  EXPECT_FLOAT_EQ(gLightFxFlare.size[0], 0.5f);
  EXPECT_EQ(gLightFxFlare.size[1], kLightFxFlareDefaults.size[1]);
  EXPECT_EQ(gLightFxFlare.fade[5], kLightFxFlareDefaults.fade[5]);
  EXPECT_EQ(gLightFxGlows[0].used, 1);
  EXPECT_EQ(gLightFxGlows[99].colour, 0xFF00FF00u);
  EXPECT_EQ(gLightFxGlows[50].used, 0);

  const profile::Document none = Doc("[special]\nflareNum=0\nflaredist=0.7\n");
  LightFx_ReadSettingsFrom(&none);
  EXPECT_EQ(gLightFxFlare.count, 0);
  EXPECT_EQ(gLightFxFlare.distance[0], kLightFxFlareDefaults.distance[0]);  // nothing read past the count
  EXPECT_EQ(gLightFxGlows[0].used, 0);  // a new read clears the table
}

// Python's configparser writes an environment file with random glow lines and flare lists and
// says what each glow and ghost should hold; our reader must agree.
TEST_F(LightFx, ConfigparserFileReadsToTheSameTables) {
  testsupport::TempEnv env;
  const std::string file = env.path("TrN.ini");
  const std::string script = env.path("glows.py");
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "import configparser, random, sys\n"
        "random.seed(117)\n"
        "c = configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform = str\n"
        "c['special'] = {}\n"
        "n = random.randint(0, 20)\n"
        "d = [round(random.uniform(-0.2, 1.2), 3) for _ in range(n)]\n"
        "c['special']['flareNum'] = str(n)\n"
        "c['special']['flaredist'] = ','.join(str(x) for x in d)\n"
        "c['track glows'] = {}\n"
        "out = ['count %d' % n] + ['dist %d %r' % (i, max(x, 0.0)) for i, x in enumerate(d)]\n"
        "for g in random.sample(range(100), 60):\n"
        "  a, r, gr, b = [0 if random.random() < 0.15 else random.randint(1, 255) for _ in range(4)]\n"
        "  blink, shift, phase = random.randint(0, 1), random.randint(0, 7), random.randint(0, 255)\n"
        "  inten = 0.0 if random.random() < 0.15 else round(random.uniform(0.1, 3), 2)\n"
        "  on, off = round(random.uniform(0, 2), 3), round(random.uniform(0, 2), 3)\n"
        "  t, h, hs = random.randint(0, 17), random.randint(0, 3), round(random.uniform(0, 2), 2)\n"
        "  c['track glows']['glow%d' % g] = '[%d,%d,%d,%d], %d, %d, %d, %s, (%s, %s), T%d, H%d, Hsize%s' % (\n"
        "      a, r, gr, b, blink, shift, phase, inten, on, off, t, h, hs)\n"
        "  used = a != 0 and (r or gr or b) and inten != 0\n"
        "  if used:\n"
        "    out.append('glow %d %d %d %d %d %d %d %d %d %d' % (g, (a << 24) | (r << 16) | (gr << 8) | b, blink,\n"
        "               shift, phase, round(on * 64), round(off * 64), t, h, round(hs * 100)))\n"
        "  else:\n"
        "    out.append('unused %d' % g)\n"
        "with open(sys.argv[1], 'w') as f:\n"
        "  c.write(f)\n"
        "print('\\n'.join(out))\n",
        f);
    std::fclose(f);
  }
  std::string out;
  if (FILE* p = ::popen(("/usr/bin/python3 " + script + " " + file + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  ASSERT_NE(out.find("count"), std::string::npos) << out;
  const auto doc = profile::Load(file);
  ASSERT_NE(doc, nullptr);
  LightFx_ReadSettingsFrom(doc.get());
  std::istringstream lines(out);
  std::string word;
  int checked = 0;
  while (lines >> word) {
    if (word == "count") {
      int n = 0;
      lines >> n;
      EXPECT_EQ(gLightFxFlare.count, n);
    } else if (word == "dist") {
      int i = 0;
      double d = 0;
      lines >> i >> d;
      EXPECT_FLOAT_EQ(gLightFxFlare.distance[i], static_cast<float>(d)) << i;
    } else if (word == "unused") {
      int g = 0;
      lines >> g;
      EXPECT_EQ(gLightFxGlows[g].used, 0) << g;
    } else if (word == "glow") {
      long long g, colour, blink, shift, phase, on, off, t, h, hs;
      lines >> g >> colour >> blink >> shift >> phase >> on >> off >> t >> h >> hs;
      const tGlowDef& d = gLightFxGlows[g];
      EXPECT_EQ(d.used, 1) << g;
      EXPECT_EQ(d.colour, static_cast<uint32_t>(colour)) << g;
      EXPECT_EQ(d.blink, blink);
      EXPECT_EQ(d.blinkShift, shift);
      EXPECT_EQ(d.blinkPhase, phase);
      EXPECT_EQ(d.onTicks, on) << g;
      EXPECT_EQ(d.offTicks, off) << g;
      EXPECT_EQ(d.trigger, t);
      EXPECT_EQ(d.haloKind, h);
      EXPECT_EQ(std::lround(d.haloSize * 100.0f), hs);
      ++checked;
    }
  }
  EXPECT_GT(checked, 20);
}

TEST_F(LightFx, BlinkCycleAndTriggers) {
  OneGlow("[255,255,255,255], 1, 5, 0, 1.0, (0, 0), T0, H0, Hsize0");
  EXPECT_EQ(LightFx_GlowIsAnimated(1), 1);
  for (int t : {0, 31, 64, 95}) {
    gRaceTicks = t;
    EXPECT_NE(LightFx_GetGlowColour(1), 0u) << t;
  }
  for (int t : {32, 63, 96}) {
    gRaceTicks = t;
    EXPECT_EQ(LightFx_GetGlowColour(1), 0u) << t;
  }

  OneGlow("[255,255,255,255], 0, 0, 0, 1.0, (0.5, 0.25), T0, H0, Hsize0");
  int lit = 0;
  for (int t = 0; t < 48; ++t) {
    gRaceTicks = t;
    if (LightFx_GetGlowColour(1)) ++lit;
    EXPECT_EQ(LightFx_GetGlowColour(1) != 0, t < 32) << t;
  }
  EXPECT_EQ(lit, 32);
  // The cycle keeps the race clock: behind the pause menu the ticks done go on and the glow stays.
  for (gRaceTicks = 31; gRaceTicks <= 32; ++gRaceTicks) {
    const bool on = LightFx_GetGlowColour(1) != 0;
    for (gSimTicksDone = 0; gSimTicksDone < 64; gSimTicksDone += 7)
      EXPECT_EQ(LightFx_GetGlowColour(1) != 0, on) << gRaceTicks << " " << gSimTicksDone;
  }
  gSimTicksDone = 0;

  // Triggers 1..7 ask the first car's lights, 11..17 the second's, in the order 5 4 3 2 0 1 6.
  static std::vector<std::pair<int, int>> asked;
  static const tLightFxHooks hooks = {[](int first, int light) {
    asked.emplace_back(first, light);
    return light == 2 ? 1 : 0;
  }};
  LightFx_SetHooks(&hooks);
  gRaceTicks = 0;
  std::vector<int> firstLights, secondLights;
  for (int trigger : {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 16, 17}) {
    OneGlow(("[255,255,255,255], 0, 0, 0, 1.0, (0, 0), T" + std::to_string(trigger) + ", H0, Hsize0").c_str());
    asked.clear();
    const uint32_t colour = LightFx_GetGlowColour(1);
    ASSERT_EQ(asked.size(), 1u) << trigger;
    (asked[0].first ? firstLights : secondLights).push_back(asked[0].second);
    EXPECT_EQ(colour != 0, asked[0].second == 2) << trigger;
  }
  EXPECT_EQ(firstLights, (std::vector<int>{5, 4, 3, 2, 0, 1, 6}));
  EXPECT_EQ(secondLights, (std::vector<int>{5, 4, 3, 2, 0, 1, 6}));
  // 8, 9, 10 and values outside are always lit; without the race no start light is.
  for (int trigger : {8, 10, 18, -1}) {
    OneGlow(("[255,255,255,255], 0, 0, 0, 1.0, (0, 0), T" + std::to_string(trigger) + ", H0, Hsize0").c_str());
    asked.clear();
    EXPECT_NE(LightFx_GetGlowColour(1), 0u) << trigger;
    EXPECT_TRUE(asked.empty());
  }
  LightFx_SetHooks(nullptr);
  OneGlow("[255,255,255,255], 0, 0, 0, 1.0, (0, 0), T4, H0, Hsize0");
  EXPECT_EQ(LightFx_GetGlowColour(1), 0u);
  EXPECT_EQ(LightFx_GetGlowColour(-1), 0u);
  EXPECT_EQ(LightFx_GetGlowColour(100), 0u);
  EXPECT_EQ(LightFx_GlowIsAnimated(100), 0);
  gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(2);
  OneGlow();
  EXPECT_EQ(LightFx_GetGlowColour(1), 0u);
}

TEST_F(LightFx, GlowAndHaloFadeWithDepth) {
  OneGlow();
  const tRenderView view = View();
  LightFx_DrawEffectLights(&view, 0, 0, 250.5f, 1);
  EXPECT_TRUE(Far().empty());

  Sort_ClearFarBuckets();
  LightFx_DrawEffectLights(&view, 0, 0, 200.0f, 1);
  std::vector<tPolyNode*> nodes = Far();
  ASSERT_EQ(nodes.size(), 2u);
  // Glow first (not faded), then the halo at 56/256 of the colour: about a fifth.
  EXPECT_EQ(nodes[0]->texture, reinterpret_cast<void* const*>(&gTextureFx.glow.texture));
  EXPECT_EQ(nodes[0]->v[0]->colour, 0xFFFFFFFFu);
  EXPECT_EQ(nodes[1]->texture, reinterpret_cast<void* const*>(&gTextureFx.halo[0].texture));
  EXPECT_EQ(nodes[1]->v[0]->colour, 0x37373737u);
  EXPECT_EQ(nodes[0]->flags, 0x81);
  // The halo keeps its screen size with depth; the glow shrinks.
  const float haloWidth = std::fabs(nodes[1]->v[0]->x - nodes[1]->v[2]->x);
  Sort_ClearFarBuckets();
  LightFx_DrawEffectLights(&view, 0, 0, 20.0f, 1);
  nodes = Far();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_NEAR(std::fabs(nodes[1]->v[0]->x - nodes[1]->v[2]->x), haloWidth, 0.01f);

  // Off screen: the effect form draws nothing.
  Sort_ClearFarBuckets();
  LightFx_DrawEffectLights(&view, 500.0f, 0, 20.0f, 1);
  EXPECT_TRUE(Far().empty());
}

// A lamp far off must not blink as the camera moves: wherever its glow lands on the pixel grid and
// however it is turned, some pixel centre lies in the inner half of the glow sprite (where its
// texture is at least half bright), for a track effect's glow and for a glow sprite.
TEST_F(LightFx, ADistantGlowLightsAPixelWhereverItLandsOnThePixelGrid) {
  OneGlow();
  // The pixel centres within the inner half of a quad: inside the quad shrunk to half about its
  // middle (the corners' mean).
  auto innerPixels = [](const tPolyNode* q) {
    float mx = 0, my = 0;
    for (int i = 0; i < 4; ++i) mx += q->v[i]->x / 4, my += q->v[i]->y / 4;
    float cx[4], cy[4];
    for (int i = 0; i < 4; ++i) cx[i] = mx + (q->v[i]->x - mx) / 2, cy[i] = my + (q->v[i]->y - my) / 2;
    int count = 0;
    for (int py = static_cast<int>(my) - 3; py <= static_cast<int>(my) + 3; ++py)
      for (int px = static_cast<int>(mx) - 3; px <= static_cast<int>(mx) + 3; ++px) {
        const float x = px + 0.5f, y = py + 0.5f;
        bool pos = true, neg = true;
        for (int i = 0; i < 4; ++i) {
          const int j = (i + 1) % 4;
          const float cross = (cx[j] - cx[i]) * (y - cy[i]) - (cy[j] - cy[i]) * (x - cx[i]);
          pos = pos && cross >= 0;
          neg = neg && cross <= 0;
        }
        count += pos || neg;
      }
    return count;
  };
  const tRenderView view = View();
  const float depths[] = {60.0f, 120.0f, 200.0f, 249.0f};
  for (float z : depths) {
    // Eighths of a pixel across and down at that depth.
    const float step = z / (8.0f * gProjScaleX);
    for (int k = 0; k < 16; ++k) {
      const float x = step * static_cast<float>(k % 8) + 3.0f, y = step * static_cast<float>(k / 2) - 2.0f;
      for (int form = 0; form < 2; ++form) {
        Render_ResetArena();
        Sort_ClearFarBuckets();
        if (form == 0) LightFx_DrawEffectLights(&view, x, y, z, 1);
        if (form == 1) LightFx_DrawGlow(&view, x, y, z, 0xFFFFFFFFu, 0.1f, 0, 0);
        const std::vector<tPolyNode*> nodes = Far();
        ASSERT_FALSE(nodes.empty()) << z << " " << form;
        EXPECT_GE(innerPixels(nodes[0]), 1) << "depth " << z << ", offset " << k << ", form " << form;
        // The halo, far larger than a pixel, keeps its size (the projection's y scale is negative:
        // its sign must not make it look small). Nearly unturned here, its corner lies about
        // |sy| x 0.025 (halo size 1) from its middle.
        if (form == 0 && nodes.size() == 2) {
          const tPolyNode* halo = nodes[1];
          const float reach = std::hypot(halo->v[0]->x - halo->v[2]->x, halo->v[0]->y - halo->v[2]->y) / 2;
          EXPECT_NEAR(reach, std::fabs(gProjScaleY) * 0.025f, 0.5f);
        }
      }
    }
  }
}

TEST_F(LightFx, SectionDepthFactor) {
  const std::pair<float, float> cases[] = {{1.0f, 7.0f}, {3.9f, 7.0f}, {4.0f, 7.0f}, {24.0f, 4.5f},
                                           {44.0f, 2.0f}, {147.0f, 1.0f}, {250.0f, 0.0f}};
  for (const auto& [z, r] : cases) EXPECT_NEAR(LightFx_SectionDepthFactor(z), r, 1e-3f) << z;
}

TEST_F(LightFx, GlowSprite) {
  const tRenderView view = View();
  LightFx_DrawGlow(&view, 0, 0, 300.5f, 0xFFFFFFFFu, 1.0f, 0, 0);
  LightFx_DrawGlow(&view, 0, 0, 1.0f, 0xFFFFFFFFu, 1.0f, 0, 0);
  LightFx_DrawGlow(&view, 0, 0, 10.0f, 0xFFFFFFFFu, 0.0f, 0, 0);
  EXPECT_TRUE(Far().empty());
  LightFx_DrawGlow(&view, 0, 0, 10.0f, 0xFF00FF00u, 1.0f, 120.0f, -0.4f);
  const std::vector<tPolyNode*> nodes = Far();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_FLOAT_EQ(nodes[0]->head.key, 119.6f);
  EXPECT_FLOAT_EQ(nodes[0]->v[0]->w, 1.0f / 119.6f);
  EXPECT_FLOAT_EQ(nodes[0]->v[0]->z, 119.6f * 0.0016666667f);
}

TEST_F(LightFx, ConeSegmentsAndCulling) {
  EXPECT_EQ(LightFx_ConeSegments(80.0f), 3);
  EXPECT_EQ(LightFx_ConeSegments(10.0f), 11);
  EXPECT_EQ(LightFx_ConeSegments(0.5f), 12);
  const tMatrix3 ahead = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // The camera 100.5 units behind the light: nothing.
  tRenderView view = View({0, 0, -100.5f});
  LightFx_DrawLightCone(&view, 0, 0, 0, &ahead, 0xFFFFFFFFu, 6.0f, 0.1f, 0.75f, 0, -0.4f);
  EXPECT_TRUE(Far().empty());
  // From 10 units aside and behind, the beam is drawn with at most 11 quads of the cone flags.
  view = View({0, 2.0f, -10.0f});
  LightFx_DrawLightCone(&view, 0, 0, 0, &ahead, 0xFFFFFFFFu, 6.0f, 0.1f, 0.75f, 0, -0.4f);
  const std::vector<tPolyNode*> nodes = Far();
  ASSERT_FALSE(nodes.empty());
  EXPECT_LE(nodes.size(), 11u);
  EXPECT_EQ(nodes[0]->flags, 0x4C3);
  EXPECT_EQ(nodes[0]->v[0]->colour, 0u);  // the far ring is black
  EXPECT_EQ(nodes[0]->v[2]->colour, 0xFFFFFFFFu);
}

TEST_F(LightFx, SunFlareNeedsABrightProbe) {
  gScreen3DView.view = {0, 0, 800, 600};
  gLightFxFlare = kLightFxFlareDefaults;
  const std::pair<uint32_t, size_t> cases[] = {
      {0x00E0E0C8u, 21}, {0x00DFE0C8u, 0}, {0x00E0DFC8u, 0}, {0x00E0E0C7u, 0}, {0, 0}, {0x00FFFFFFu, 21}};
  for (const auto& [probe, count] : cases) {
    gDrawColourProbe.colour = probe;
    Render_ResetArena();
    Sort_ClearFarBuckets();
    LightFx_DrawSunFlare(0x00402010u, 200.0f, 150.0f, 10.0f);
    EXPECT_EQ(Far().size(), count) << std::hex << probe;
  }
  // The glare is last in the chain (each ghost goes in front), with alpha 0xFF.
  Render_ResetArena();
  Sort_ClearFarBuckets();
  LightFx_DrawSunFlare(0x00402010u, 200.0f, 150.0f, 10.0f);
  std::vector<tPolyNode*> nodes = Far();
  ASSERT_EQ(nodes.size(), 21u);
  EXPECT_EQ(nodes.back()->v[0]->colour, 0xFF402010u);
  EXPECT_EQ(nodes.back()->texture, reinterpret_cast<void* const*>(&gTextureFx.halo[0].texture));
  EXPECT_EQ(nodes.front()->texture, reinterpret_cast<void* const*>(&gTextureFx.sunFlare.texture));

  // No ghosts with a flare count of 0; nothing with the sun off screen.
  gLightFxFlare.count = 0;
  Render_ResetArena();
  Sort_ClearFarBuckets();
  LightFx_DrawSunFlare(0x00402010u, 200.0f, 150.0f, 10.0f);
  EXPECT_EQ(Far().size(), 1u);
  Sort_ClearFarBuckets();
  LightFx_DrawSunFlare(0x00402010u, -5.0f, 150.0f, 10.0f);
  EXPECT_TRUE(Far().empty());
  gDrawColourProbe.colour = 0;
}

TEST_F(LightFx, PoolReachIsClampedAndRaisedOverTheRoad) {
  const tMatrix3 ahead = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const tMatrix3 flat = ahead;
  const tVector3 light{0, 5.0f, 0}, origin{3.0f, 2.0f, 7.0f};
  struct Case {
    float behind;
    int facing;
    float reach;  // along -z from the light, toward the camera
  } cases[] = {{10.0f, 0, 7.5f}, {50.0f, 0, 30.0f}, {10.0f, 1, 1.0f}, {1.0f, 0, 1.0f}};
  for (const Case& c : cases) {
    tVector3 corner[4];
    float len = 0;
    ASSERT_TRUE(LightFx_PoolCorners({0, 3.0f, -c.behind}, light, 2.0f, ahead, c.facing, origin, flat, corner, &len));
    EXPECT_FLOAT_EQ(len, c.facing ? -c.behind : c.behind);
    EXPECT_NEAR(corner[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(corner[1].x, -1.0f, 1e-5f);
    EXPECT_NEAR(corner[2].z, -c.reach, 1e-5f) << c.behind;
    EXPECT_NEAR(corner[3].z, -c.reach, 1e-5f) << c.behind;
    for (const tVector3& k : corner) EXPECT_NEAR(k.y, 2.075f, 1e-5f);
  }
  // A road rising along z: each corner sits at the road's height under it, plus 0.075.
  const float s = 0.1f;
  const tMatrix3 rising = {{{1, 0, 0}, {0, 1, 0}, {0, s, 1}}};
  tVector3 corner[4];
  float len = 0;
  ASSERT_TRUE(LightFx_PoolCorners({0, 3.0f, -10.0f}, light, 2.0f, ahead, 0, {0, 0, 0}, rising, corner, &len));
  for (const tVector3& k : corner) EXPECT_NEAR(k.y, k.z * s + 0.075f, 0.06f);
  EXPECT_LT(corner[2].y, corner[0].y - 0.5f);
  // The camera right above the light: no direction, no pool.
  EXPECT_FALSE(LightFx_PoolCorners({0, 9.0f, 0}, light, 2.0f, ahead, 0, origin, flat, corner, &len));
}

TEST_F(LightFx, HeadlightPoolsOnAWetRoad) {
  ASSERT_TRUE(rendertest::LoadFlatRing(64));
  const tTrackSlice* s = Track_GetSlice(0);
  ASSERT_NE(s, nullptr);
  tRoadPos road{};
  BWorldSm_InitRoadPos(0, &road);
  tVector3 at = s->position;
  ASSERT_EQ(BWorldSm_FindRoadPolygon(&at, &road), 1);
  // The camera above and behind the light, which shines along the road.
  const tVector3 cam{s->position.x - s->forward.x * 8.0f, s->position.y + 3.0f, s->position.z - s->forward.z * 8.0f};
  tRenderView view = View(cam);
  // Look along +z of the world: turn the view so the road lies ahead.
  const tVector3 f = s->forward, r = s->right;
  view.orientation = {{{r.x, r.y, r.z}, {0, 1, 0}, {f.x, f.y, f.z}}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) view.transposed.m[i][j] = view.orientation.m[j][i];
  tVector3 t;
  VEC3_mulmatrix(&cam, &view.transposed, &t);
  view.translation = {-t.x, -t.y, -t.z};
  const tMatrix3 lamp = {{{r.x, r.y, r.z}, {0, 1, 0}, {f.x, f.y, f.z}}};

  // Dry: the surface shows nothing.
  GmeSetup_Set32(kRsRain, 0);
  EXPECT_EQ(LightFx_DrawHeadlightPools(&view, at.x, at.y, at.z, 0xFFFFFFFFu, &road, 2.0f, &lamp, 1), nullptr);
  // Wet: a quad raised 0.075 over the road, its colour dimmed by the surface's brightness.
  GmeSetup_Set32(kRsRain, 1);
  gWeather.kind = 1;
  ASSERT_EQ(Weather_GetWetKind(), 1);
  tRenderNode* node = LightFx_DrawHeadlightPools(&view, at.x, at.y, at.z, 0xFFFFFFFFu, &road, 2.0f, &lamp, 1);
  ASSERT_NE(node, nullptr);
  {
    auto* q = reinterpret_cast<tPolyNode*>(node);
    const uint32_t b = static_cast<uint32_t>(Road_ReflectionBrightness(1, 1));
    const uint32_t c = 255u * b >> 8;
    EXPECT_EQ(q->v[0]->colour, c << 24 | c << 16 | c << 8 | c);
    EXPECT_EQ(q->texture, reinterpret_cast<void* const*>(&gTextureFx.pool.texture));
  }
  // The mirror view and a road position without a polygon give nothing.
  view.kind = 1;
  EXPECT_EQ(LightFx_DrawHeadlightPools(&view, at.x, at.y, at.z, 0xFFFFFFFFu, &road, 2.0f, &lamp, 1), nullptr);
  view.kind = 0;
  tRoadPos none{};
  EXPECT_EQ(LightFx_DrawHeadlightPools(&view, at.x, at.y, at.z, 0xFFFFFFFFu, &none, 2.0f, &lamp, 1), nullptr);
  GmeSetup_Set32(kRsRain, 0);
  gWeather.kind = 0;
  BWorld_FreeTrack();
}

}  // namespace
