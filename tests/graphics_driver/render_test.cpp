// Graphics started headless through the software driver at 800 x 600: a scene of textured,
// Gouraud, blended, fogged and depth-tested triangles is read back and compared with reference
// pictures made by this driver (CALDREVO_UPDATE_REFERENCES=1 writes them anew).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "graphics_driver/scenes.h"
#include "graphics_driver/softgfx.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "graphics/gfxstart.h"
#include "graphics/peltrodevice.h"
#include "graphics/set3d.h"
#include "graphics/window2d.h"
#include "host/registry.h"
#include "platform/graph.h"
#include "support/tempenv.h"

namespace {

std::string RefPath(const char* name) { return testsupport::SourceDir() + "/tests/graphics_driver/ref/" + name; }

void ExpectMatchesReference(const char* name, const std::vector<uint32_t>& frame, int w, int h) {
  refimage::ExpectMatches(RefPath(name), frame, w, h);
}

using softgfx::V;
using scenes::CheckerTexture;
using scenes::DrawReferenceScene;

class SoftDriver : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(softgfx::Start()); }
  void TearDown() override { softgfx::Stop(); }
  std::vector<uint32_t> ReadDisplayed() { return softgfx::ReadPage(1); }
};

TEST_F(SoftDriver, StartsTheModeTheWindowAndThePages) {
  EXPECT_EQ(VIDEOMODE_current(), 4);  // 800 x 600 x 32
  EXPECT_EQ(GFX_globals().width, 800);
  EXPECT_EQ(GFX_globals().depth, 32);
  EXPECT_NE(GRAPH_gethwnd(), 0u);
  const tDriverInfo* info = PELTRO_about();
  EXPECT_EQ(info->version, 107);
  EXPECT_EQ(info->modes[3].width, 800);
  EXPECT_EQ(info->textureFormats[kTexRgb565], 1);
  EXPECT_EQ(info->textureFormats[kTexIndex4], 0);
  // Asking for 16 bits where only this size at 32 exists is served by the 32-bit mode.
  EXPECT_EQ(VIDEOMODE_find(1280, 1024, 16, 2, 1), 7);
  EXPECT_EQ(VIDEOMODE_find(1280, 1024, 8, 2, 1), 7);
  EXPECT_EQ(VIDEOMODE_find(333, 333, 16, 2, 1), 0);
  EXPECT_EQ(VIDEOMODE_find(800, 600, 16, 4, 1), 0);  // too many buffers
}

TEST_F(SoftDriver, SceneMatchesItsReference) {
  void* tex = CheckerTexture();
  ASSERT_NE(tex, nullptr);
  DrawReferenceScene(tex);

  std::vector<uint32_t> frame = ReadDisplayed();
  // Spot checks that hold whatever the reference says.
  EXPECT_EQ(frame[5 * 800 + 5], 0xFF102040u);  // cleared
  uint32_t fogNear = frame[570 * 800 + 30], fogFar = frame[570 * 800 + 770];
  EXPECT_GT((fogNear >> 16) & 0xFF, (fogFar >> 16) & 0xFF);  // the far end is greyer
  ExpectMatchesReference("scene_800x600.png", frame, 800, 600);

  // The frame reached the window thread.
  host::WindowThread* w = GRAPH_host();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->WaitShown(w->SubmitCount(), 20000));
}

TEST_F(SoftDriver, SameCallsGiveTheSamePixels) {
  auto draw = [&] {
    PELTRO_window(2);
    PELTRO_clearwindow();
    tDriverVertex a = V(10.3f, 20.7f, 0.3f, 0xFFFF0000), b = V(790.1f, 33.3f, 0.4f, 0xFF00FF00),
                  c = V(400.5f, 590.9f, 0.9f, 0xFF0000FF);
    PELTRO_drawtri(&a, &b, &c);
    PELTRO_window(0);
    PELTRO_pageflip();
    return ReadDisplayed();
  };
  EXPECT_EQ(draw(), draw());
}

TEST_F(SoftDriver, SharedEdgesAreDrawnOnce) {
  PELTRO_window(2);
  PELTRO_setstate(kStateClearColour, 0);
  PELTRO_clearwindow();
  PELTRO_setstate(kStateBlend, 1);  // additive: a pixel drawn twice shows it
  tDriverVertex a = V(100, 100, 0, 0x80FFFFFF), b = V(300, 120, 0, 0x80FFFFFF), c = V(310, 330, 0, 0x80FFFFFF),
                d = V(90, 310, 0, 0x80FFFFFF);
  PELTRO_drawquad(&a, &b, &c, &d);
  PELTRO_setstate(kStateBlend, 0);
  std::vector<uint32_t> page(800 * 600);
  PELTRO_readrect(0, 0, 800, 600, page.data(), 0);
  PELTRO_window(0);
  for (uint32_t p : page) ASSERT_TRUE(p == 0 || (p & 0xFF) == 0x80) << std::hex << p;
}

// Each blend mode's pixel, from the modes' definitions (normal, additive, attenuating,
// modulating), exact on a 32-bit page; a 16-bit page the same to its levels.
TEST_F(SoftDriver, EachBlendModeGivesItsPixel) {
  scenes::DrawBlendScene();
  for (const std::string& fault : scenes::BlendCaseFaults(ReadDisplayed(), 0)) ADD_FAILURE() << fault;
  softgfx::Stop();
  ASSERT_TRUE(softgfx::Start("softz.so", 16));
  scenes::DrawBlendScene();
  for (const std::string& fault : scenes::BlendCaseFaults(ReadDisplayed(), 8)) ADD_FAILURE() << "16-bit: " << fault;
}

TEST_F(SoftDriver, BadInputDrawsNothingAndDoesNotCrash) {
  PELTRO_window(2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  tDriverVertex a = V(nan, 1e30f, nan, 0xFFFFFFFF, nan, 1e30f), b = V(-1e30f, 5, 0, 0xFFFFFFFF), c = V(5, 5, 0, 0);
  EXPECT_EQ(PELTRO_drawtri(&a, &b, &c), 1);
  EXPECT_EQ(PELTRO_drawtri(nullptr, &b, &c), 0);
  EXPECT_EQ(PELTRO_talloc(0, 4, kTexRgb565, 0, 0), nullptr);
  EXPECT_EQ(PELTRO_talloc(4, 4, kTexIndex4, 0, 0), nullptr);
  EXPECT_EQ(PELTRO_settexture(reinterpret_cast<void*>(0x1234)), 0);
  EXPECT_EQ(PELTRO_setvideomode(99, 2, 0), 0);
  uint32_t buffer[4];
  EXPECT_EQ(PELTRO_readrect(-10, -10, 2, 2, buffer, 0), 1);  // wholly outside: nothing copied
  PELTRO_window(0);
}

// Drawing threads share a frame out by bands of rows; every pixel must come out as one thread
// draws it, whatever the number of threads, the primitives' heights and the reads between them.
TEST_F(SoftDriver, AnyNumberOfDrawingThreadsDrawsTheSamePictures) {
  void* tex = CheckerTexture();
  auto draw = [&](intptr_t threads) {
    PELTRO_setstate(kStateDrawThreads, threads);
    PELTRO_setstate(kStateClearColour, 0);
    for (int32_t page : {1, 2}) {
      PELTRO_window(page);
      PELTRO_clearwindow();
    }
    std::vector<uint32_t> pictures = (DrawReferenceScene(tex), ReadDisplayed());
    // Primitives across band edges, a clip rectangle, points, lines and meshes, with a lock and a
    // read in between that must see what was drawn before them.
    PELTRO_window(2);
    PELTRO_clip(30, 7, 770, 593);
    PELTRO_setstate(kStateBlend, 1);
    std::vector<tDriverVertex> mesh;
    std::vector<uint16_t> indices;
    for (int i = 0; i < 60; ++i) {
      const float x = 13.0f * static_cast<float>(i % 12) * 5.1f, y = 15.9f * static_cast<float>(i / 12) * 7.3f + 3.3f;
      mesh.push_back(V(x, y, 0.3f, 0x40FF8040u + static_cast<uint32_t>(i) * 0x10203u, 0.1f * static_cast<float>(i), 0));
      mesh.push_back(V(x + 70.5f, y + 16.2f, 0.3f, 0x80204080u, 1, 1));
      mesh.push_back(V(x + 9.7f, y + 47.1f, 0.3f, 0xC0FFFFFFu, 0, 1));
      indices.insert(indices.end(), {static_cast<uint16_t>(3 * i), static_cast<uint16_t>(3 * i + 1),
                                     static_cast<uint16_t>(3 * i + 2)});
    }
    PELTRO_settexture(tex);
    PELTRO_drawtrimesh(60, mesh.data(), indices.data());
    if (tDriverLock* lock = PELTRO_lockwindow()) {
      static_cast<uint32_t*>(lock->pixels)[28 * 800 + 85] ^= 0x00FFFFFFu;  // over the mesh
      PELTRO_unlockwindow(lock);
    }
    uint32_t probe[16 * 16];
    PELTRO_readrect(80, 20, 16, 16, probe, 0);
    pictures.insert(pictures.end(), probe, probe + 256);
    PELTRO_setstate(kStateBlend, 0);
    for (int i = 0; i < 40; ++i) {
      tDriverVertex p = V(37.25f + 19.0f * static_cast<float>(i), 15.5f * static_cast<float>(i), 0, 0x80FFFF00u);
      tDriverVertex l = V(5.0f + 20.0f * static_cast<float>(i), 590, 0, 0xC000FFFFu);
      PELTRO_drawpoint(&p);
      PELTRO_drawline(&p, &l);
    }
    PELTRO_setstate(kStateBlend, 0);
    PELTRO_settexture(nullptr);
    PELTRO_clip(0, 0, 800, 600);
    PELTRO_window(0);
    PELTRO_pageflip();
    const std::vector<uint32_t> second = ReadDisplayed();
    pictures.insert(pictures.end(), second.begin(), second.end());
    return pictures;
  };
  const std::vector<uint32_t> one = draw(1);
  for (intptr_t threads : {2, 3, 8, 0}) {
    const std::vector<uint32_t> many = draw(threads);
    ASSERT_EQ(many.size(), one.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < one.size(); ++i)
      if (one[i] != many[i] && !differing++) first = i;
    EXPECT_EQ(differing, 0u) << threads << " threads, first at " << first;
  }
}

// A point or a line less than half a row above the clip rectangle's top lies on its top row
// (pixel centres are at whole co-ordinates): it is drawn there, by one thread or by bands; one
// more than half a row above lies on the row above and is clipped away.
TEST_F(SoftDriver, PointsAndLinesJustAboveTheClipTopLandOnItsTopRow) {
  struct Case {
    int top;         // the clip rectangle's top
    float above;     // how far above it the point and the line lie
    bool onTopRow;   // whether they land on the top row
  };
  const Case cases[] = {{0, 0.0f, true},  {0, 0.2f, true},   {0, 0.45f, true},  {0, 0.6f, false},
                        {40, 0.0f, true}, {40, 0.3f, true},  {40, 0.6f, false}, {40, 1.2f, false}};
  for (intptr_t threads : {1, 4}) {
    PELTRO_setstate(kStateDrawThreads, threads);
    for (const Case& c : cases) {
      PELTRO_window(2);
      PELTRO_clip(0, 0, 800, 600);
      PELTRO_setstate(kStateClearColour, 0);
      PELTRO_clearwindow();
      PELTRO_clip(10, c.top, 790, 590);
      const float y = static_cast<float>(c.top) - c.above;
      tDriverVertex p = V(100, y, 0, 0xFFFF0000u), a = V(200, y, 0, 0xFF00FF00u), b = V(260, y, 0, 0xFF00FF00u);
      PELTRO_drawpoint(&p);
      PELTRO_drawline(&a, &b);
      PELTRO_clip(0, 0, 800, 600);
      std::vector<uint32_t> rows(800 * 3);
      const int first = std::max(0, c.top - 1);
      PELTRO_readrect(0, first, 800, 3, rows.data(), 0);
      PELTRO_window(0);
      auto at = [&](int x, int row) { return rows[static_cast<size_t>(row - first) * 800 + x]; };
      const std::string what = std::to_string(threads) + " threads, top " + std::to_string(c.top) + ", " +
                               std::to_string(c.above) + " above";
      EXPECT_EQ(at(100, c.top), c.onTopRow ? 0xFFFF0000u : 0u) << "point, " << what;
      for (int x : {200, 230, 260}) EXPECT_EQ(at(x, c.top), c.onTopRow ? 0xFF00FF00u : 0u) << "line, " << what;
      if (c.top > 0) {
        EXPECT_EQ(at(100, c.top - 1), 0u) << "clipped, " << what;
      }
    }
  }
}

// Pastes face `n` of six into the 128 x 128 map (cleared before the first), as the reflection
// map's faces are: three to a row.
void PasteFace(tPeltroDevice* device, void* face, void* map, int n) {
  device->setTarget(map);
  if (n == 0) device->clear(0, 0, 128, 128, kDeviceClearTarget, 0xFF101010u, 1.0f, 0);
  device->setTexture(0, face);
  const float x = 20.0f * static_cast<float>(n % 3), y = 60.0f * static_cast<float>(n / 3);
  tDriverVertex p = V(x, y, 0.5f, 0xFFFFFFFFu, 0, 0), q = V(x + 64, y, 0.5f, 0xFFFFFFFFu, 1, 0),
                r = V(x + 40, y + 64, 0.5f, 0xFFFFFFFFu, 0.5f, 1);
  PELTRO_drawtri(&p, &q, &r);
}

// A render target drawn, read into another, then drawn anew (cleared whole, cleared in part, or
// drawn over) while that read still waits for the drawing threads, as the car's reflection
// faces are each frame: every read sees the picture the target had when the read was asked.
TEST_F(SoftDriver, TargetsDrawnAndReadInTurnsGiveOneThreadsPictures) {
  void* checker = CheckerTexture();
  tPeltroDevice* device = nullptr;
  ASSERT_EQ(PELTRO_setstate(kStateDevice, reinterpret_cast<intptr_t>(&device)), 1);
  ASSERT_NE(device, nullptr);
  auto draw = [&](intptr_t threads) {
    PELTRO_setstate(kStateDrawThreads, threads);
    void* face = device->createTarget(64, 64, kTexArgb8888, 1);
    void* map = device->createTarget(128, 128, kTexArgb8888, 0);
    PELTRO_setstate(kStateDepthMode, 1);
    for (int n = 0; n < 6; ++n) {
      device->setTarget(face);
      const float shift = 7.0f * static_cast<float>(n);
      if (n % 3 == 0) {
        PELTRO_setstate(kStateClearColour, 0xFF000000u + static_cast<uint32_t>(n) * 0x203040u);
        PELTRO_clearwindow();  // the whole target
      } else if (n % 3 == 1) {
        device->clear(8, 8, 30, 20, kDeviceClearTarget | kDeviceClearDepth, 0xFF0080FFu, 1.0f, 0);  // a part
      }  // else drawn over what it holds
      PELTRO_settexture(checker);
      tDriverVertex a = V(shift, 3, 0.5f, 0xFFFFFFFFu, 0, 0), b = V(60, 10 + shift, 0.5f, 0xFF80FF80u, 1, 0),
                    c = V(20, 63, 0.5f, 0xFFFF8080u, 0, 1);
      PELTRO_drawtri(&a, &b, &c);
      PasteFace(device, face, map, n);
    }
    device->setTarget(nullptr);
    PELTRO_setstate(kStateDepthMode, 0);
    PELTRO_window(2);
    PELTRO_setstate(kStateClearColour, 0);
    PELTRO_clearwindow();
    for (void* shown : {map, face}) {
      const float left = shown == map ? 0.0f : 200.0f;
      PELTRO_settexture(shown);
      tDriverVertex a = V(left, 0, 0, 0xFFFFFFFFu, 0, 0), b = V(left + 128, 0, 0, 0xFFFFFFFFu, 1, 0),
                    c = V(left + 128, 128, 0, 0xFFFFFFFFu, 1, 1), d = V(left, 128, 0, 0xFFFFFFFFu, 0, 1);
      PELTRO_drawquad(&a, &b, &c, &d);
    }
    PELTRO_settexture(nullptr);
    std::vector<uint32_t> picture(400 * 130);
    PELTRO_readrect(0, 0, 400, 130, picture.data(), 0);
    PELTRO_window(0);
    PELTRO_tfree(face);
    PELTRO_tfree(map);
    return picture;
  };
  const std::vector<uint32_t> one = draw(1);
  EXPECT_NE(std::count(one.begin(), one.end(), one[0]), static_cast<std::ptrdiff_t>(one.size()));
  for (intptr_t threads : {2, 3, 8}) {
    const std::vector<uint32_t> many = draw(threads);
    size_t differing = 0;
    for (size_t i = 0; i < one.size(); ++i) differing += one[i] != many[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << threads << " threads";
  }
}

// A clip rectangle set while a target smaller than the page is drawn into stays within the
// target: a triangle, lines and a clear over the page-sized rectangle fill the target and write
// nothing past its rows (the address checker's build sees any such write).
TEST_F(SoftDriver, AClipSetWhileDrawingIntoASmallTargetStaysWithinIt) {
  tPeltroDevice* device = nullptr;
  ASSERT_EQ(PELTRO_setstate(kStateDevice, reinterpret_cast<intptr_t>(&device)), 1);
  for (intptr_t threads : {1, 3}) {
    PELTRO_setstate(kStateDrawThreads, threads);
    void* target = device->createTarget(24, 16, kTexArgb8888, 1);
    ASSERT_NE(target, nullptr);
    device->setTarget(target);
    PELTRO_clip(0, 0, 800, 600);
    PELTRO_setstate(kStateClearColour, 0xFF102030u);
    PELTRO_clearwindow();
    tDriverVertex a = V(0, 0, 0.5f, 0xFFFF0000u), b = V(790, 0, 0.5f, 0xFFFF0000u), c = V(0, 590, 0.5f, 0xFFFF0000u);
    PELTRO_drawtri(&a, &b, &c);
    for (int i = 0; i < 10; ++i) {
      tDriverVertex p = V(5.0f + 70.0f * static_cast<float>(i), 500, 0, 0xFF00FF00u),
                    q = V(700, 3.0f + 50.0f * static_cast<float>(i), 0, 0xFF00FF00u);
      PELTRO_drawline(&p, &q);
      PELTRO_drawpoint(&p);
    }
    device->setTarget(nullptr);
    // The page's own clip comes back whole.
    PELTRO_window(2);
    PELTRO_setstate(kStateClearColour, 0);
    PELTRO_clearwindow();
    PELTRO_settexture(target);
    tDriverVertex d = V(0, 0, 0, 0xFFFFFFFFu, 0, 0), e = V(24, 0, 0, 0xFFFFFFFFu, 1, 0),
                  f = V(24, 16, 0, 0xFFFFFFFFu, 1, 1), h = V(0, 16, 0, 0xFFFFFFFFu, 0, 1);
    PELTRO_drawquad(&d, &e, &f, &h);
    PELTRO_settexture(nullptr);
    tDriverVertex far1 = V(700, 500, 0, 0xFF0000FFu), far2 = V(790, 590, 0, 0xFF0000FFu);
    PELTRO_drawline(&far1, &far2);
    std::vector<uint32_t> shown(24 * 16), corner(1);
    PELTRO_readrect(0, 0, 24, 16, shown.data(), 0);
    PELTRO_readrect(790, 590, 1, 1, corner.data(), 0);
    PELTRO_window(0);
    PELTRO_tfree(target);
    EXPECT_EQ(shown[0] & 0xFFFFFFu, 0xFF0000u) << threads << " threads: the triangle covers the whole target";
    EXPECT_EQ(shown[24 * 16 - 1] & 0xFFFFFFu, 0xFF0000u) << threads << " threads";
    EXPECT_EQ(corner[0] & 0xFFFFFFu, 0x0000FFu) << threads << " threads: the page's clip is whole again";
  }
}

// Targets read after they are drawn, drawn with the other work of the frame and read in later
// stages: faces sharing one depth buffer across their storages (cleared in colour alone, so each
// face's depths hide part of the next), pasted onto a map that the page reads between its own
// primitives, the map drawn anew while the page still reads it, and two targets each drawn from
// the other hundreds of times over (more stages than one batch holds). Every picture must be the
// one a single thread draws.
TEST_F(SoftDriver, TargetChainsInStagesGiveOneThreadsPictures) {
  void* checker = CheckerTexture();
  tPeltroDevice* device = nullptr;
  ASSERT_EQ(PELTRO_setstate(kStateDevice, reinterpret_cast<intptr_t>(&device)), 1);
  auto quad = [](float left, float top, float size, uint32_t colour, float shift) {
    tDriverVertex a = V(left, top, 0.2f, colour, shift, 0), b = V(left + size, top, 0.2f, colour, 1 + shift, 0),
                  c = V(left + size, top + size, 0.2f, colour, 1 + shift, 1),
                  d = V(left, top + size, 0.2f, colour, shift, 1);
    PELTRO_drawquad(&a, &b, &c, &d);
  };
  auto tri = [](float x, float y, float z, uint32_t colour) {
    tDriverVertex a = V(x, y, z, colour, 0, 0), b = V(x + 30, y + 5, z, colour, 1, 0), c = V(x + 9, y + 27, z, colour, 0, 1);
    PELTRO_drawtri(&a, &b, &c);
  };
  // Blended layers over a rectangle, enough work that the bands under it are still drawn when
  // the threads reach a later stage's bands.
  auto layers = [](float left, float top, float size, int count) {
    PELTRO_setstate(kStateBlend, 1);
    PELTRO_setstate(kStateDepthWrite, 0);
    for (int i = 0; i < count; ++i) {
      const uint32_t colour = 0x30000000u | (static_cast<uint32_t>(i) * 0x0A1B2Cu & 0xFFFFFFu);
      tDriverVertex a = V(left, top, 0.05f, colour, 0, 0), b = V(left + size, top + 1, 0.05f, colour, 1, 0),
                    c = V(left + 1, top + size, 0.05f, colour, 0, 1);
      PELTRO_drawtri(&a, &b, &c);
    }
    PELTRO_setstate(kStateBlend, 0);
    PELTRO_setstate(kStateDepthWrite, 1);
  };
  auto draw = [&](intptr_t threads) {
    PELTRO_setstate(kStateDrawThreads, threads);
    void* face = device->createTarget(64, 64, kTexArgb8888, 1);
    void* map = device->createTarget(128, 128, kTexArgb8888, 0);
    void* ping = device->createTarget(32, 32, kTexArgb8888, 0);
    void* pong = device->createTarget(32, 32, kTexArgb8888, 0);
    PELTRO_window(2);
    PELTRO_setstate(kStateClearColour, 0xFF202020u);
    PELTRO_clearwindow();
    PELTRO_setstate(kStateDepthMode, 1);
    PELTRO_settexture(checker);
    tri(300, 20, 0.5f, 0xFFFFFFFFu);
    layers(380, 480, 100, 400);  // under the face shown at the end: the last bands, drawn last
    // The first face reads a target drawn before it, so its depths are drawn a stage later than
    // the next face's colours would be.
    device->setTarget(ping);
    device->clear(0, 0, 32, 32, kDeviceClearTarget, 0xFF0000FFu, 1.0f, 0);
    tri(3, 1, 0.5f, 0xFFFFFF00u);
    for (int n = 0; n < 6; ++n) {
      device->setTarget(face);
      const uint32_t flags = n % 2 ? kDeviceClearTarget : kDeviceClearTarget | kDeviceClearDepth;
      device->clear(0, 0, 64, 64, flags, 0xFF000000u + static_cast<uint32_t>(n) * 0x1F2F3Fu, 1.0f, 0);
      PELTRO_settexture(n == 0 ? ping : checker);
      const float shift = 5.0f * static_cast<float>(n), z = 0.3f + 0.1f * static_cast<float>(n % 3);
      tDriverVertex a = V(shift, 2, z, 0xFFFFFFFFu, 0, 0), b = V(62, 9 + shift, z, 0xFF80FF80u, 1, 0),
                    c = V(14, 63, z, 0xFFFF8080u, 0, 1);
      PELTRO_drawtri(&a, &b, &c);
      layers(0, 0, 128, 30);
      PasteFace(device, face, map, n);
    }
    // The page reads the map, is drawn over, and reads it again once it is drawn anew.
    device->setTarget(nullptr);
    PELTRO_window(2);
    PELTRO_settexture(map);
    quad(0, 0, 128, 0xFFFFFFFFu, 0);
    PELTRO_settexture(checker);
    tri(100, 100, 0.1f, 0xFF00FF00u);  // over the map's picture: after it
    device->setTarget(map);
    device->clear(0, 0, 128, 128, kDeviceClearTarget, 0xFF400000u, 1.0f, 0);
    PELTRO_settexture(face);
    tri(10, 10, 0.5f, 0xFFFFFFFFu);
    device->setTarget(nullptr);
    PELTRO_window(2);
    PELTRO_settexture(map);
    quad(130, 0, 128, 0xFFFFFFFFu, 0);
    // The last face over the page's layers, in rows below the face's own.
    PELTRO_settexture(face);
    quad(400, 500, 64, 0xFFFFFFFFu, 0);
    // Each of two targets drawn from the other, shifted, with a mark of its own on top.
    device->setTarget(ping);
    device->clear(0, 0, 32, 32, kDeviceClearTarget | kDeviceClearDepth, 0xFF000000u, 1.0f, 0);
    PELTRO_setstate(kStateDepthMode, 0);
    for (int n = 0; n < 300; ++n) {
      void* from = n % 2 ? pong : ping;
      device->setTarget(n % 2 ? ping : pong);
      device->clear(0, 0, 32, 32, kDeviceClearTarget, 0xFF000000u, 1.0f, 0);
      PELTRO_settexture(from);
      quad(0, 0, 32, 0xFFFFFFFFu, 1.0f / 32.0f);
      PELTRO_settexture(nullptr);
      tDriverVertex m = V(static_cast<float>(n % 29), static_cast<float>(n * 7 % 31), 0,
                          0xFF000000u | static_cast<uint32_t>(n) * 0x010307u);
      PELTRO_drawpoint(&m);
    }
    device->setTarget(nullptr);
    PELTRO_window(2);
    PELTRO_settexture(ping);
    quad(260, 0, 96, 0xFFFFFFFFu, 0);
    PELTRO_settexture(nullptr);
    std::vector<uint32_t> picture(500 * 600);
    PELTRO_readrect(0, 0, 500, 600, picture.data(), 0);
    PELTRO_window(0);
    for (void* t : {face, map, ping, pong}) PELTRO_tfree(t);
    return picture;
  };
  const std::vector<uint32_t> one = draw(1);
  for (size_t at : {size_t{5 * 500 + 5}, size_t{110 * 500 + 110}, size_t{50 * 500 + 300}, size_t{510 * 500 + 410}})
    EXPECT_NE(one[at], 0xFF202020u) << at;  // the map, the mark over it, the chain's picture, the face
  for (intptr_t threads : {2, 3, 8}) {
    const std::vector<uint32_t> many = draw(threads);
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < one.size(); ++i)
      if (one[i] != many[i] && !differing++) first = i;
    EXPECT_EQ(differing, 0u) << threads << " threads, first at " << first;
  }
}

TEST(SoftDriverSetting, DrawingThreadsComeFromTheSettings) {
  testsupport::TempEnv env;
  for (uint32_t threads : {1u, 3u}) {
    ASSERT_TRUE(host::RegSetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "Draw Threads", threads));
    ASSERT_TRUE(softgfx::Start());
    EXPECT_EQ(PELTRO_getstate(kStateDrawThreads), static_cast<intptr_t>(threads));
    softgfx::Stop();
  }
}

// A program that ends with graphics up (a fatal report during a race, a benchmark) leaves their
// stop to the exit handlers, which reach the driver while the program's statics go away.
void DrawAndExitWithGraphicsUp() {
  if (!softgfx::Start()) std::_Exit(3);
  PELTRO_settexture(PELTRO_talloc(4, 4, kTexRgb565, 0, 0));
  PELTRO_window(2);
  tDriverVertex a = V(10, 10, 0.5f, 0xFFFFFFFF), b = V(300, 40, 0.5f, 0xFFFFFFFF), c = V(90, 200, 0.5f, 0);
  PELTRO_drawtri(&a, &b, &c);
  PELTRO_window(0);
  std::exit(0);
}

TEST(SoftDriverDeathTest, ExitWithGraphicsUpEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DrawAndExitWithGraphicsUp(), ::testing::ExitedWithCode(0), "");
}

// ---- 2D windows ----

TEST_F(SoftDriver, FillsAndBlitsOnALockedPage) {
  ASSERT_EQ(WINDOW_hidden(), 1);
  const tWindow* w = WINDOW_current();
  EXPECT_EQ(w->magic, kWindowMagic);
  EXPECT_EQ(w->pixelType, 0x7D);
  WINDOW_clear(0xFF000000);
  WINDOW_fillrect(10, 10, 3, 2, 0xFF123456);
  EXPECT_EQ(WINDOW_readpixel(10, 10), 0xFF123456u);
  EXPECT_EQ(WINDOW_readpixel(12, 11), 0xFF123456u);
  EXPECT_EQ(WINDOW_readpixel(13, 11), 0xFF000000u);
  EXPECT_EQ(WINDOW_readpixel(12, 12), 0xFF000000u);
  // A shape partly left of the window loses its left columns.
  std::vector<uint8_t> shape(16 + 4 * 4 * 2);
  SHAPE_setheader(shape.data(), 0x7D, 4, 2);
  auto* px = reinterpret_cast<uint32_t*>(shape.data() + 16);
  for (int i = 0; i < 8; ++i) px[i] = 0xFF000000u + static_cast<uint32_t>(i);
  WINDOW_putshape(shape.data(), -2, 20);
  EXPECT_EQ(WINDOW_readpixel(0, 20), 0xFF000002u);
  EXPECT_EQ(WINDOW_readpixel(1, 21), 0xFF000007u);
  EXPECT_EQ(WINDOW_readpixel(2, 20), 0xFF000000u);
  // Reading it back into a shape.
  std::vector<uint8_t> back(16 + 4 * 4 * 2);
  SHAPE_setheader(back.data(), 0x7D, 4, 2);
  WINDOW_getshape(back.data(), 10, 10);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(back.data() + 16)[2], 0xFF123456u);
  EXPECT_EQ(tShapeView{back.data()}.position(), (10u << 16) | 10u);
  WINDOW_unset();
}

TEST_F(SoftDriver, FillThroughTheDriverWhenThePageIsNotLocked) {
  PELTRO_window(2);
  PELTRO_setstate(kStateClearColour, 0);
  PELTRO_clearwindow();
  PELTRO_window(0);
  WINDOW_syncdriverwindow(2);  // selected, not locked
  EXPECT_EQ(WINDOW_current()->pixels, nullptr);
  PELTRO_window(2);
  PELTRO_setstate(kStateBlend, 1);
  WINDOW_fillrect(790, 590, 100, 100, 0xFF00FF00);  // clipped to 10 x 10
  EXPECT_EQ(PELTRO_getstate(kStateBlend), 1);  // states restored
  std::vector<uint32_t> page(800 * 600);
  PELTRO_readrect(0, 0, 800, 600, page.data(), 0);
  int filled = 0;
  for (uint32_t p : page) filled += p == 0xFF00FF00u;
  EXPECT_EQ(filled, 100);
  EXPECT_EQ(page[599 * 800 + 799], 0xFF00FF00u);
  PELTRO_window(0);
  WINDOW_unset();
}

}  // namespace
