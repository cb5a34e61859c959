// The OpenGL driver (glz.so) drawn headless on EGL and held against the software driver: the same
// scenes through both agree within 2 levels a channel (the page's levels: 5 or 6 bits on a 16-bit
// page) on at least 99.5% of the pixels, and the pixels that do not lie on an edge of the software picture (a triangle's or a texel's). A
// failing comparison writes a difference picture into the test's build folder. The driver table's
// choice between the two drivers and the fall-back to the software driver when the OpenGL one
// cannot start are checked here too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "graphics/gfxstart.h"
#include "graphics/realsteps.h"
#include "graphics/set3d.h"
#include "graphics_driver/scenes.h"
#include "graphics_driver/softgfx.h"
#include "host/glcontext.h"
#include "host/registry.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "support/scene_picture.h"
#include "support/tempenv.h"

namespace {

using softgfx::V;
constexpr int kWidth = 800, kHeight = 600;

// Skips the test where this machine cannot make an OpenGL 3.3 context at all.
#define REQUIRE_GL()                                                                                      \
  do {                                                                                                    \
    std::string why;                                                                                      \
    if (!host::GlAvailable(&why)) GTEST_SKIP() << "no OpenGL 3.3 context can be made here (" << why << ")"; \
  } while (0)

std::vector<std::string> gLog;
void CollectLog(const char* line) { gLog.emplace_back(line); }

bool LogHas(const std::string& text) {
  return std::any_of(gLog.begin(), gLog.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Graphics through a driver with the driver's log collected.
bool Start(const char* driver, int depth = 32) {
  gLog.clear();
  return softgfx::Start(driver, depth, CollectLog);
}

// A scene drawn through a driver at a colour depth, as the displayed page holds it.
std::vector<uint32_t> Draw(const char* driver, int depth, const std::function<void()>& scene) {
  std::vector<uint32_t> frame;
  if (!Start(driver, depth)) return frame;
  scene();
  frame = softgfx::ReadPage(1);
  softgfx::Stop();
  return frame;
}

int Difference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 32; shift += 8)
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return most;
}

// A pixel on an edge of a picture: a neighbour differs from it by more than the tolerance.
bool OnEdge(const std::vector<uint32_t>& picture, int x, int y, int tolerance) {
  const uint32_t here = picture[static_cast<size_t>(y) * kWidth + x];
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
      if (Difference(here, picture[static_cast<size_t>(ny) * kWidth + nx]) > tolerance) return true;
    }
  return false;
}

void ExpectAgree(const char* name, const std::vector<uint32_t>& soft, const std::vector<uint32_t>& gl) {
  constexpr int kTolerance = 2;
  ASSERT_EQ(soft.size(), static_cast<size_t>(kWidth) * kHeight) << name << ": the software driver drew nothing";
  ASSERT_EQ(gl.size(), soft.size()) << name << ": the OpenGL driver drew nothing";
  size_t differing = 0, offEdge = 0, firstOff = 0;
  std::vector<uint32_t> picture(soft.size(), 0xFF000000u);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * kWidth + x;
      const int d = Difference(soft[i], gl[i]);
      if (d <= kTolerance) continue;
      ++differing;
      const bool edge = OnEdge(soft, x, y, kTolerance);
      // Differences on edges show red, elsewhere white, each as bright as it is large.
      const uint32_t level = static_cast<uint32_t>(std::min(255, 64 + d));
      picture[i] = 0xFF000000u | (level << 16) | (edge ? 0 : level * 0x101u);
      if (!edge && !offEdge++) firstOff = i;
    }
  const double share = static_cast<double>(differing) / static_cast<double>(soft.size());
  if (share > 0.005 || offEdge) {
    const std::string path = testsupport::BuildDir() + "/tests/graphics_gl/" + name + "-difference.png";
    refimage::WritePng(path, picture, kWidth, kHeight);
    ADD_FAILURE() << name << ": " << differing << " pixels differ by more than " << kTolerance << " ("
                  << share * 100.0 << "%), " << offEdge << " of them off the edges, the first at " << firstOff % kWidth
                  << "," << firstOff / kWidth << " (" << std::hex << gl[firstOff] << " against " << soft[firstOff]
                  << "); the difference picture is " << path;
  }
  std::printf("%s: %zu of %zu pixels differ by more than %d\n", name, differing, soft.size(), kTolerance);
}

// A 565 page's levels: 5 or 6 bits a channel.
void ToPageLevels(std::vector<uint32_t>* soft, std::vector<uint32_t>* gl) {
  for (auto* frame : {soft, gl})
    for (uint32_t& p : *frame) p = 0xFF000000u | (p >> 19 & 31) << 16 | (p >> 10 & 63) << 8 | (p >> 3 & 31);
}

struct Scene {
  const char* name;
  int depth;
  std::function<void()> draw;
};

TEST(OpenGlDriver, ScenesAgreeWithTheSoftwareDriver) {
  REQUIRE_GL();
  const Scene scenes[] = {
      {"reference", 32, [] { scenes::DrawReferenceScene(scenes::CheckerTexture()); }},
      {"reference-16", 16, [] { scenes::DrawReferenceScene(scenes::CheckerTexture()); }},
      {"formats", 32, [] { scenes::DrawFormatsScene(); }},
      {"meshes", 32, [] { scenes::DrawMeshScene(scenes::CheckerTexture()); }},
      {"blend", 32, [] { scenes::DrawBlendScene(); }},
  };
  for (const Scene& s : scenes) {
    std::vector<uint32_t> soft = Draw("softz.so", s.depth, s.draw);
    std::vector<uint32_t> gl = Draw("glz.so", s.depth, s.draw);
    if (s.depth == 16) ToPageLevels(&soft, &gl);
    ExpectAgree(s.name, soft, gl);
  }
}

// The scene program's race frame (sky, world, the lit and reflecting box car and its dented copy,
// the mirror) through each driver, as the program takes it from PELTRO_DRIVERNAME.
// Each blend mode's pixel through the OpenGL driver, from the modes' definitions.
TEST(OpenGlDriver, EachBlendModeGivesItsPixel) {
  REQUIRE_GL();
  const std::vector<uint32_t> page = Draw("glz.so", 32, [] { scenes::DrawBlendScene(); });
  ASSERT_FALSE(page.empty());
  for (const std::string& fault : scenes::BlendCaseFaults(page, 1)) ADD_FAILURE() << fault;
}

TEST(OpenGlDriver, TheScenePictureAgreesWithTheSoftwareDriver) {
  REQUIRE_GL();
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  const std::vector<uint32_t> soft = scenepicture::Run("0 0 0", "softz.so");
  const std::vector<uint32_t> gl = scenepicture::Run("0 0 0", "glz.so");
  ExpectAgree("scene", soft, gl);
}

// A car's spray by day and by night: particles and lens splatters, blended, many at one depth.
TEST(OpenGlDriver, TheSprayAgreesWithTheSoftwareDriver) {
  REQUIRE_GL();
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  for (const char* night : {"0", "1"}) {
    const std::string arguments = std::string(night) + " 0 0 spray 32";
    const std::vector<uint32_t> soft = scenepicture::Run(arguments, "softz.so");
    const std::vector<uint32_t> gl = scenepicture::Run(arguments, "glz.so");
    ExpectAgree(*night == '1' ? "spray-night" : "spray", soft, gl);
  }
}

// The device's calls through a driver: a render target drawn into (cleared in part, depth-tested
// drawing, blending, a line, the whole-target clear of clearwindow), then drawn with onto the page,
// a page clear, a depth-only clear with the depth buffer selected, the clip coming back after the
// target, and a target freed while selected. `results` gets every answer, to be held against the
// other driver's.
void DrawDeviceScene(std::vector<intptr_t>* results) {
  tPeltroDevice* device = nullptr;
  results->push_back(PELTRO_setstate(kStateDevice, reinterpret_cast<intptr_t>(&device)));
  if (!device) return;
  auto note = [&](intptr_t value) { results->push_back(value); };
  note(device->version);
  note(device->size);
  const int32_t format = device->targetFormat();
  note(format);
  note(device->checkTargetFormat(format, 1));
  note(device->checkTargetFormat(kTexIndex8, 0));
  note(device->createTarget(64, 64, kTexIndex8, 0) != nullptr);
  void* target = device->createTarget(128, 96, format, 1);
  note(target != nullptr);
  if (!target) return;
  PELTRO_window(2);
  PELTRO_clip(50, 40, 750, 560);
  note(device->setTarget(target));
  note(device->getTarget() == target);
  note(device->targetFormat());
  note(device->beginScene());
  note(device->beginScene());  // scenes do not nest
  note(device->clear(-10, 20, 100, 200, kDeviceClearTarget | kDeviceClearDepth, 0xFF204060u, 1.0f, 0));
  // The targets' primitives a quarter pixel off the whole co-ordinates: the drivers sample pixels
  // at those, and OpenGL takes its own side where a sloping edge runs right through one, which the
  // page's magnified copy of the targets would show as whole texels.
  auto Q = [](float x, float y, float z, uint32_t c, float u = 0, float v = 0) {
    return V(x + 0.25f, y + 0.25f, z, c, u, v);
  };
  PELTRO_setstate(kStateDepthMode, 1);
  PELTRO_setstate(kStateDepthWrite, 1);
  tDriverVertex a = Q(4, 4, 0.3f, 0xFFFF0000), b = Q(124, 20, 0.3f, 0xFF00FF00), c = Q(30, 92, 0.3f, 0xFF0000FF);
  PELTRO_drawtri(&a, &b, &c);
  note(device->setTexture(0, scenes::CheckerTexture()));
  note(device->setTexture(1, nullptr));  // one stage
  tDriverVertex q0 = Q(40, 10, 0.5f, 0xFFFFFFFF, 0, 0), q1 = Q(120, 10, 0.5f, 0xFFFFFF80, 3, 0),
                q2 = Q(120, 90, 0.2f, 0xFF80FFFF, 3, 3), q3 = Q(40, 90, 0.2f, 0xFFFFFFFF, 0, 3);
  PELTRO_drawquad(&q0, &q1, &q2, &q3);
  device->setTexture(0, nullptr);
  PELTRO_setstate(kStateBlend, 0);
  tDriverVertex d = Q(0, 50, 0.1f, 0x80FFFF00), e = Q(128, 60, 0.1f, 0x40FFFFFF), f = Q(64, 96, 0.1f, 0xC000FFFF);
  PELTRO_drawtri(&d, &e, &f);
  PELTRO_setstate(kStateBlend, 0);
  tDriverVertex l0 = Q(0, 0, 0, 0xFFFFFFFF), l1 = Q(127, 95, 0, 0xFF00FF00);
  PELTRO_drawline(&l0, &l1);
  note(device->endScene());
  note(device->endScene());
  // A second target: clearwindow clears all of it; then drawn beside the first.
  void* second = device->createTarget(32, 32, format, 0);
  note(device->setTarget(second));
  PELTRO_setstate(kStateClearColour, static_cast<intptr_t>(0xFF80C020u));
  note(PELTRO_clearwindow());
  tDriverVertex s0 = Q(2, 2, 0, 0xFFFF00FF), s1 = Q(30, 8, 0, 0xFFFF00FF), s2 = Q(10, 30, 0, 0xFFFFFFFF);
  PELTRO_drawtri(&s0, &s1, &s2);
  note(device->setTarget(nullptr));
  note(device->getTarget() == nullptr);
  // The page: cleared within the clip that came back, a clear of a rectangle reaching past it.
  PELTRO_setstate(kStateClearColour, static_cast<intptr_t>(0xFF102040u));
  note(PELTRO_clearwindow());
  note(device->clear(600, 500, 400, 400, kDeviceClearTarget, 0xFF5090F0u, 1.0f, 0));
  // The targets shown on the page half a pixel up and left, as the drivers' Direct3D pixel rule
  // has callers place them, so no pixel is sampled on a texel's edge.
  PELTRO_settexture(target);
  tDriverVertex t0 = V(59.5f, 49.5f, 0.4f, 0xFFFFFFFF, 0, 0), t1 = V(571.5f, 49.5f, 0.4f, 0xFFFFFFFF, 1, 0),
                t2 = V(571.5f, 433.5f, 0.4f, 0xFFFFFFFF, 1, 1), t3 = V(59.5f, 433.5f, 0.4f, 0xFFFFFFFF, 0, 1);
  PELTRO_drawquad(&t0, &t1, &t2, &t3);
  PELTRO_settexture(second);
  tDriverVertex u0 = V(599.5f, 59.5f, 0.4f, 0xFFFFFFFF, 0, 0), u1 = V(727.5f, 59.5f, 0.4f, 0xFFFFFFFF, 1, 0),
                u2 = V(727.5f, 187.5f, 0.4f, 0xFFFFFFFF, 1, 1), u3 = V(599.5f, 187.5f, 0.4f, 0xFFFFFFFF, 0, 1);
  PELTRO_drawquad(&u0, &u1, &u2, &u3);
  PELTRO_settexture(nullptr);
  // Behind the textured quad, so hidden, until the depth buffer alone is cleared in part.
  PELTRO_window(3);
  note(device->clear(0, 0, 800, 600, kDeviceClearTarget, 0xFFFFFFFFu, 1.0f, 0));  // no colour to clear
  note(device->clear(300, 0, 500, 600, kDeviceClearDepth, 0, 1.0f, 0));
  PELTRO_window(2);
  tDriverVertex h0 = V(100, 100, 0.6f, 0xFFFFFF00), h1 = V(700, 300, 0.6f, 0xFFFFFF00), h2 = V(200, 550, 0.6f, 0xFF00FFFF);
  PELTRO_drawtri(&h0, &h1, &h2);
  // A target freed while selected: drawing goes back to the page, under the page's clip.
  void* third = device->createTarget(16, 16, format, 0);
  note(device->setTarget(third));
  note(PELTRO_tfree(third));
  note(device->getTarget() == nullptr);
  tDriverVertex k0 = V(0, 520, 0, 0xFFFF8000), k1 = V(800, 520, 0, 0xFFFF8000), k2 = V(0, 600, 0, 0xFFFF8000);
  PELTRO_drawtri(&k0, &k1, &k2);
  PELTRO_setstate(kStateDepthMode, 0);
  PELTRO_setstate(kStateDepthWrite, 0);
  note(device->setTarget(PELTRO_talloc(8, 8, kTexArgb8888, 0, 0)));  // not a render target
  PELTRO_tfree(target);
  PELTRO_tfree(second);
  PELTRO_window(0);
  PELTRO_pageflip();
}

// The device's render targets, clears and scenes draw alike through both drivers, and every call
// answers alike.
TEST(OpenGlDriver, DeviceCallsAgreeWithTheSoftwareDriver) {
  REQUIRE_GL();
  for (const int depth : {32, 16}) {
    std::vector<intptr_t> softResults, glResults;
    std::vector<uint32_t> soft = Draw("softz.so", depth, [&] { DrawDeviceScene(&softResults); });
    std::vector<uint32_t> gl = Draw("glz.so", depth, [&] { DrawDeviceScene(&glResults); });
    ASSERT_GE(softResults.size(), 30u);  // the device was there
    EXPECT_EQ(softResults, glResults) << "at " << depth << " bits";
    if (depth == 16) ToPageLevels(&soft, &gl);
    if (depth == 32) {  // the scene holds what it should, not just the same in both
      auto at = [&](int x, int y) { return soft[static_cast<size_t>(y) * kWidth + x]; };
      EXPECT_EQ(at(102, 372), 0xFF204060u);   // the target's cleared part, drawn with it
      EXPECT_EQ(at(461, 71), 0xFF000000u);    // the target's untouched part starts black
      EXPECT_EQ(at(725, 185), 0xFF80C020u);   // the second target, cleared by clearwindow
      EXPECT_EQ(at(780, 590), 0xFF5090F0u);   // the page's clear, not held to the clip
      EXPECT_EQ(at(20, 20), 0u);  // outside the clip restored after the target: as the mode left it
      EXPECT_EQ(at(362, 424) >> 8 & 0xFF, 0xFFu);  // in front where only the depth was cleared
      EXPECT_EQ(at(100, 540), 0xFFFF8000u);   // drawn on the page after a selected target was freed
    }
    ExpectAgree(depth == 32 ? "device" : "device-16", soft, gl);
  }
}

class GlDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_GL();
    ASSERT_TRUE(Start("glz.so"));
    started_ = true;
  }
  void TearDown() override {
    if (started_) softgfx::Stop();
  }
  bool started_ = false;
};

TEST_F(GlDriver, StartsWithTheSoftwareDriversModesFirst) {
  EXPECT_NE(std::string(PELTRO_loadedfile()).find("/glz.so"), std::string::npos);
  EXPECT_EQ(VIDEOMODE_current(), 4);  // 800 x 600 x 32, numbered as the software driver numbers it
  const tDriverInfo* info = PELTRO_about();
  EXPECT_EQ(info->version, 107);
  EXPECT_EQ(std::string(info->description).rfind("OpenGL: ", 0), 0u) << info->description;
  ASSERT_GE(info->modeCount, 7);
  EXPECT_EQ(info->modes[6].width, 1280);
  EXPECT_EQ(info->textureFormats[kTexIndex4], 0);
  EXPECT_EQ(info->textureFormats[kTexArgb4444], 1);
}

// Pixels written and locked come back as they went in: no rounding on the way through the
// pixel buffer.
TEST_F(GlDriver, WrittenAndLockedPixelsComeBackUnchanged) {
  PELTRO_window(2);
  std::vector<uint32_t> block(64 * 48);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint32_t>(i * 0x01030507u + 0x80000000u);
  ASSERT_EQ(PELTRO_writerect(-8, 590, 64, 48, block.data(), 0), 1);  // partly off the page
  std::vector<uint32_t> back(64 * 48, 0);
  ASSERT_EQ(PELTRO_readrect(-8, 590, 64, 48, back.data(), 0), 1);
  for (int y = 0; y < 10; ++y)
    for (int x = 8; x < 64; ++x) ASSERT_EQ(back[y * 64 + x], block[y * 64 + x]) << x << "," << y;
  EXPECT_EQ(back[20 * 64 + 20], 0u);  // below the page: left alone
  tDriverLock* lock = PELTRO_lockwindow();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(PELTRO_lockwindow(), nullptr);  // one lock at a time
  EXPECT_EQ(lock->format, kTexArgb8888);
  auto* pixels = static_cast<uint32_t*>(lock->pixels);
  EXPECT_EQ(pixels[595 * 800 + 10], block[5 * 64 + 18]);
  pixels[3 * 800 + 7] = 0x12345678u;
  // Textured drawing and the device's clear while locked land in the lock's copy.
  void* green = PELTRO_talloc(2, 2, kTexArgb8888, 0, 0);
  const uint32_t texels[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
  ASSERT_EQ(PELTRO_tupdate(green, texels, nullptr), 1);
  PELTRO_settexture(green);
  tDriverVertex a = V(100, 100, 0, 0xFFFFFFFF, 0, 0), b = V(200, 100, 0, 0xFFFFFFFF, 1, 0),
                c = V(100, 200, 0, 0xFFFFFFFF, 0, 1);
  PELTRO_drawtri(&a, &b, &c);
  PELTRO_settexture(nullptr);
  PELTRO_flushwindow();
  EXPECT_EQ(pixels[110 * 800 + 110], 0xFF00FF00u);
  tPeltroDevice* device = nullptr;
  PELTRO_setstate(kStateDevice, reinterpret_cast<intptr_t>(&device));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->clear(300, 300, 4, 4, kDeviceClearTarget, 0xFF112233u, 1.0f, 0), 1);
  EXPECT_EQ(pixels[301 * 800 + 301], 0xFF112233u);
  EXPECT_EQ(pixels[3 * 800 + 7], 0x12345678u);  // what the holder wrote stays
  ASSERT_EQ(PELTRO_unlockwindow(lock), 1);
  uint32_t one = 0;
  PELTRO_readrect(7, 3, 1, 1, &one, 0);
  EXPECT_EQ(one, 0x12345678u);
  PELTRO_window(0);
}

TEST_F(GlDriver, BadInputDrawsNothingAndDoesNotCrash) {
  PELTRO_window(2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  tDriverVertex a = V(nan, 1e30f, nan, 0xFFFFFFFF, nan, 1e30f), b = V(-1e30f, 5, 0, 0xFFFFFFFF), c = V(5, 5, 0, 0);
  EXPECT_EQ(PELTRO_drawtri(&a, &b, &c), 1);
  EXPECT_EQ(PELTRO_drawline(&a, &b), 1);
  EXPECT_EQ(PELTRO_drawtri(nullptr, &b, &c), 0);
  EXPECT_EQ(PELTRO_talloc(0, 4, kTexRgb565, 0, 0), nullptr);
  EXPECT_EQ(PELTRO_talloc(4, 4, kTexIndex4, 0, 0), nullptr);
  EXPECT_EQ(PELTRO_talloc(4, 4, kTexIndex8, 0, 0), nullptr);  // no palette kind
  EXPECT_EQ(PELTRO_settexture(reinterpret_cast<void*>(0x1234)), 0);
  EXPECT_EQ(PELTRO_setvideomode(99, 2, 0), 0);
  void* tex = PELTRO_talloc(4, 4, kTexIndex8, kPalRgb565, 0);
  uint8_t texels[16] = {};
  EXPECT_EQ(PELTRO_tupdate(tex, texels, nullptr), 0);  // indexed without its palette
  uint32_t buffer[4];
  EXPECT_EQ(PELTRO_readrect(-10, -10, 2, 2, buffer, 0), 1);  // wholly outside: nothing copied
  EXPECT_EQ(PELTRO_pageflip(), 1);
  PELTRO_window(0);
}

// ---- the choice between the drivers

// Host OpenGL tables that fail: no context, or a context whose library lacks a function.
char gMissing[] = "glCreateShader";
void* NoContext(char* why, int32_t size) {
  std::snprintf(why, static_cast<size_t>(size), "%s", "refused by the test");
  return nullptr;
}
void* LackingProc(const char* name) {
  return std::string(name) == gMissing ? nullptr : host::EglTable()->proc(name);
}

struct TableGuard {
  explicit TableGuard(const tHostGL* table) { host::SetGlTable(table); }
  ~TableGuard() { host::SetGlTable(nullptr); }
};

TEST(GlDriverFallBack, ADriverThatCannotStartGivesWayToTheSoftwareDriver) {
  static const tHostGL kNoContext = {NoContext, nullptr, nullptr, nullptr};
  const tHostGL* egl = host::EglTable();
  const tHostGL lacking = {egl->create, egl->destroy, LackingProc, egl->displayModes};
  struct Case {
    const char* what;
    const tHostGL* table;
    const char* reason;
  } cases[] = {{"no context", &kNoContext, "refused by the test"}, {"a missing function", &lacking, gMissing}};
  for (const Case& c : cases) {
    if (c.table == &lacking) REQUIRE_GL();
    TableGuard guard(c.table);
    ASSERT_TRUE(Start("glz.so")) << c.what;
    EXPECT_NE(std::string(PELTRO_loadedfile()).find("/softz.so"), std::string::npos) << c.what;
    EXPECT_TRUE(LogHas("glz.so\" did not start; taking \"softz.so\" instead")) << c.what;
    EXPECT_TRUE(LogHas(c.reason)) << c.what;
    EXPECT_EQ(VIDEOMODE_current(), 4);
    EXPECT_EQ(std::string(PELTRO_about()->description), "Software renderer");
    softgfx::Stop();
  }
}

// Environment variables set for one test and put back after it.
class EnvGuard {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? old : "", old != nullptr});
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had)
        ::setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        ::unsetenv(it->name.c_str());
    }
  }

 private:
  struct Saved {
    std::string name, value;
    bool had;
  };
  std::vector<Saved> saved_;
};

std::string DriverFile() {
  char out[64];
  REAL_driverfile("dx8z.dll", out, sizeof out);
  return out;
}

TEST(GlDriverChoice, TheDirect3DDriverIsTheOpenGlOneOnADesktop) {
  testsupport::TempEnv settings;
  PELTRO_setlog(CollectLog);
  gLog.clear();
  EnvGuard env;
  env.Set("CALDREVO_HEADLESS", nullptr);
  // Headless: the software driver, whatever OpenGL can do.
  env.Set("SDL_VIDEODRIVER", "dummy");
  EXPECT_EQ(DriverFile(), "softz.so");
  EXPECT_TRUE(LogHas("\"dx8z.dll\" is \"softz.so\" (no display"));
  // A desktop: the OpenGL driver when a context can be made.
  env.Set("SDL_VIDEODRIVER", nullptr);
  env.Set("DISPLAY", ":99");
  if (host::GlAvailable()) {
    EXPECT_EQ(DriverFile(), "glz.so");
    EXPECT_TRUE(LogHas("\"dx8z.dll\" is \"glz.so\" (an OpenGL 3.3 context can be made)"));
  }
  {
    static const tHostGL kNoContext = {NoContext, nullptr, nullptr, nullptr};
    TableGuard guard(&kNoContext);
    EXPECT_EQ(DriverFile(), "softz.so");
    EXPECT_TRUE(LogHas("refused by the test"));
  }
  // The setting forces either.
  for (const char* forced : {"softz.so", "glz.so"}) {
    ASSERT_TRUE(host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "Peltro Driver File",
                                   forced));
    EXPECT_EQ(DriverFile(), forced);
  }
  // Anything else in it is not a driver of ours: the choice is made as without it.
  ASSERT_TRUE(host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "Peltro Driver File",
                                 "../evil.so"));
  EXPECT_EQ(DriverFile(), host::GlAvailable() ? "glz.so" : "softz.so");
  PELTRO_setlog(nullptr);
}

// The scene program's weather and night specials (rain streaks under the screen flash, snow
// flakes, shooting stars and a firework burst) through each driver.
TEST(OpenGlDriver, TheWeatherPicturesAgreeWithTheSoftwareDriver) {
  REQUIRE_GL();
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  for (const char* arguments : {"1 1 1051", "0 1 200", "1 0 150"}) {
    const std::vector<uint32_t> soft = scenepicture::Run(arguments, "softz.so");
    const std::vector<uint32_t> gl = scenepicture::Run(arguments, "glz.so");
    ExpectAgree((std::string("scene ") + arguments).c_str(), soft, gl);
  }
}

// The track world's night, wet night and sunny frames (glows and halos, headlight beams and
// pools, skid marks, the race's bands, the sun's glare and ghosts) through each driver.
TEST(OpenGlDriver, TheWorldsLightsAndMarksAgreeWithTheSoftwareDriver) {
  REQUIRE_GL();
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  for (const char* arguments : {"1 0 0 world 0", "1 1 0 world 0", "0 0 0 world 0"}) {
    const std::vector<uint32_t> soft = scenepicture::Run(arguments, "softz.so");
    const std::vector<uint32_t> gl = scenepicture::Run(arguments, "glz.so");
    ExpectAgree((std::string("scene ") + arguments).c_str(), soft, gl);
  }
}

}  // namespace
