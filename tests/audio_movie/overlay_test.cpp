// The video overlay on a fake overlay object and a fake window: the software fall-back, lost
// surfaces, permanent failures, the colour-key rectangle and the overlay's place; and the packed
// YUY2 rows read back by SDL against the software path's picture.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "audio/overlay.h"
#include "graphics/video.h"
#include "graphics/window2d.h"
#include "host/overlay.h"

namespace {

// A surface of the fake display; its calls go to the object's list.
struct FakeSurface : host::DisplaySurface {
  FakeSurface(std::string n, uint32_t c) : name(std::move(n)), caps(c) {}
  std::vector<std::string>* calls = nullptr;
  std::string name;
  uint32_t caps = 0;
  int references = 0;
  int keyResult = host::kOverlayOk;
  uint32_t Caps() const override { return caps; }
  int SetColorKey(uint32_t low, uint32_t high) override {
    calls->push_back(name + " key " + std::to_string(low) + " " + std::to_string(high));
    return keyResult;
  }
  void Release() override {
    --references;
    calls->push_back(name + " released");
  }
};

struct FakeOverlay : host::VideoOverlay {
  std::vector<std::string> calls;
  // The display's existing surfaces in the order they are listed: by default the primary alone.
  std::vector<FakeSurface> surfaces = std::vector<FakeSurface>(1, FakeSurface{"primary", host::kSurfacePrimary});
  int EnumSurfaces(host::SurfaceCallback found, void* context) override {
    for (FakeSurface& s : surfaces) {
      s.calls = &calls;
      ++s.references;
      if (!found(&s, s.caps, context)) break;
    }
    return host::kOverlayOk;
  }
  int lost = 0;
  int restoreResult = host::kOverlayOk;
  int lockResult = host::kOverlayOk;
  int flipResult = host::kOverlayOk;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(320 * 2 * 240);
  int createResult = host::kOverlayOk;
  int Create(int width, int height) override {
    calls.push_back("create " + std::to_string(width) + " " + std::to_string(height));
    return createResult;
  }
  void Release() override { calls.push_back("release"); }
  int IsLost() override { return lost; }
  int Restore() override {
    calls.push_back("restore");
    if (restoreResult == host::kOverlayOk) lost = 0;
    return restoreResult;
  }
  int Lock(void** p, int* pitch) override {
    calls.push_back("lock");
    *p = pixels.data();
    *pitch = 640;
    return lockResult;
  }
  int Unlock() override {
    calls.push_back("unlock");
    return host::kOverlayOk;
  }
  int Position(host::DisplaySurface* on, int l, int t, int r, int b) override {
    const auto* surface = static_cast<FakeSurface*>(on);
    calls.push_back("position " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
                    std::to_string(b) + (surface ? " on " + surface->name : std::string(" on nothing")));
    return host::kOverlayOk;
  }
  int Flip() override {
    calls.push_back("flip");
    return flipResult;
  }
};

struct Window {
  FakeOverlay* object = nullptr;
  int32_t change = 7;
  int originX = 100, originY = 50;
  std::vector<std::string> calls;
};
Window* w = nullptr;

const tOverlayHost kFake{
    [] { return static_cast<host::VideoOverlay*>(w->object); },
    [] { return w->change; },
    [](int* x, int* y) {
      *x += w->originX;
      *y += w->originY;
    },
    [] {},
    [] {},
    [](int x, int y, int width, int height, uint32_t value) {
      w->calls.push_back("fill " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
                         std::to_string(height) + " " + std::to_string(value));
    },
    [](int x, int y, const void*, int width, int height, int mode) {
      w->calls.push_back("software " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) +
                         " " + std::to_string(height) + " " + std::to_string(mode));
      return 0;
    },
    [](const void*, void*, int) {},
    [] { return uint32_t{1}; },
};

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    w = &window_;
    window_.object = &object_;
    Overlay_SetHost(&kFake);
  }
  void TearDown() override {
    OVERLAY_release();
    Overlay_SetHost(nullptr);
    w = nullptr;
  }
  // The calls of the object and the window since the last look.
  std::string Take() {
    std::string s;
    for (const auto& c : window_.calls) s += c + "; ";
    for (const auto& c : object_.calls) s += c + "; ";
    window_.calls.clear();
    object_.calls.clear();
    return s;
  }
  Window window_;
  FakeOverlay object_;
  std::vector<uint8_t> frame_ = std::vector<uint8_t>(320 * 240 * 2);
};

TEST_F(Overlay, WithoutAnObjectOrSoftwareOnlyFramesAreConvertedInSoftware) {
  EXPECT_EQ(OVERLAY_status(), kOverlayNone);
  OVERLAY_init(80, 60, 320, 240, 3, 1);
  EXPECT_EQ(OVERLAY_status(), kOverlaySoftware);
  OVERLAY_show(frame_.data());
  EXPECT_EQ(Take(), "software 80 60 320 240 3; ");
  window_.object = nullptr;
  OVERLAY_init(80, 60, 320, 240, 0, 0);
  EXPECT_EQ(OVERLAY_status(), kOverlaySoftware);
  OVERLAY_show(frame_.data());
  EXPECT_EQ(Take(), "software 80 60 320 240 0; ");
}

TEST_F(Overlay, ADoubleSizePictureCoversItsRectangleAndFollowsTheWindow) {
  OVERLAY_init(80, 60, 320, 240, 3, 0);
  ASSERT_EQ(OVERLAY_status(), kOverlayInUse);
  OVERLAY_show(frame_.data());
  // (80, 60) to (720, 540) in the window, which stands at (100, 50) on the screen.
  EXPECT_EQ(Take(),
            "fill 80 60 640 480 1; create 320 240; lock; unlock; primary key 1 1; position 180 110 820 590 on primary; "
            "flip; ");
  OVERLAY_show(frame_.data());
  EXPECT_EQ(Take(), "lock; unlock; flip; ");
  window_.change = 8;
  window_.originX = 300;
  OVERLAY_show(frame_.data());
  EXPECT_EQ(Take(), "fill 80 60 640 480 1; lock; unlock; primary key 1 1; position 380 110 1020 590 on primary; flip; ");
}

TEST_F(Overlay, ASurfaceTheObjectCannotMakeMeansSoftwareAndTheEndReleasesTheSurface) {
  object_.createResult = host::kOverlayFailed;
  OVERLAY_init(80, 60, 320, 240, 3, 0);
  EXPECT_EQ(OVERLAY_status(), kOverlaySoftware);
  OVERLAY_show(frame_.data());
  EXPECT_EQ(Take(), "software 80 60 320 240 3; create 320 240; primary released; release; ");
  object_.createResult = host::kOverlayOk;
  OVERLAY_init(80, 60, 320, 240, 3, 0);
  EXPECT_EQ(OVERLAY_status(), kOverlayInUse);
  Take();
  OVERLAY_release();
  OVERLAY_release();
  EXPECT_EQ(Take(), "primary released; release; ") << "released once, at the movie's end";
  EXPECT_EQ(OVERLAY_status(), kOverlayInUse) << "the status outlives the movie";
}

// The object's surfaces are listed for the primary, which the overlay is placed on: every other
// surface listed before it is released, the listing ends there, and the primary is held until the
// end of the movie. No primary: software, and nothing made.
TEST_F(Overlay, TheListingKeepsThePrimarySurfaceAndReleasesTheOthers) {
  object_.surfaces = {FakeSurface{"back", host::kSurfaceOverlay},
                      FakeSurface{"primary", host::kSurfacePrimary | host::kSurfaceOverlay},
                      FakeSurface{"later", 0}};
  OVERLAY_init(80, 60, 320, 240, 0, 0);
  EXPECT_EQ(OVERLAY_status(), kOverlayInUse);
  EXPECT_EQ(Take(), "back released; create 320 240; ");
  EXPECT_EQ(object_.surfaces[0].references, 0);
  EXPECT_EQ(object_.surfaces[1].references, 1);
  EXPECT_EQ(object_.surfaces[2].references, 0) << "not listed past the primary";
  OVERLAY_show(frame_.data());
  EXPECT_EQ(Take(), "fill 80 60 320 240 1; lock; unlock; primary key 1 1; position 180 110 500 350 on primary; flip; ");
  OVERLAY_release();
  EXPECT_EQ(Take(), "primary released; release; ");
  EXPECT_EQ(object_.surfaces[1].references, 0);

  object_.surfaces = {FakeSurface{"back", host::kSurfaceOverlay}};
  OVERLAY_init(80, 60, 320, 240, 0, 0);
  EXPECT_EQ(OVERLAY_status(), kOverlaySoftware);
  EXPECT_EQ(Take(), "back released; release; ");
  EXPECT_EQ(object_.surfaces[0].references, 0);
  OVERLAY_show(frame_.data());
  EXPECT_EQ(Take(), "software 80 60 320 240 0; ");
}

TEST_F(Overlay, ALostSurfaceSkipsAFrameAndTheNextRestoresAndPlacesIt) {
  OVERLAY_init(0, 0, 320, 240, 0, 0);
  OVERLAY_show(frame_.data());
  Take();
  // Lost while showing: this frame is skipped.
  object_.lockResult = host::kOverlayLost;
  OVERLAY_show(frame_.data());
  EXPECT_EQ(Take(), "lock; ");
  object_.lockResult = host::kOverlayOk;
  object_.lost = 1;
  // The display cannot take it yet: skipped again.
  object_.restoreResult = host::kOverlayWrongMode;
  OVERLAY_show(frame_.data());
  EXPECT_EQ(Take(), "fill 0 0 320 240 1; restore; ");
  object_.restoreResult = host::kOverlayOk;
  OVERLAY_show(frame_.data());
  EXPECT_EQ(Take(), "restore; lock; unlock; primary key 1 1; position 100 50 420 290 on primary; flip; ");
  EXPECT_EQ(OVERLAY_status(), kOverlayInUse);
}

TEST_F(Overlay, AnyOtherFailureFallsBackToSoftwareForGood) {
  for (const char* where : {"lock", "flip", "restore", "key"}) {
    SCOPED_TRACE(where);
    object_ = FakeOverlay{};
    OVERLAY_init(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(OVERLAY_status(), kOverlayInUse);
    if (std::string(where) == "lock") object_.lockResult = host::kOverlayFailed;
    if (std::string(where) == "flip") object_.flipResult = host::kOverlayFailed;
    if (std::string(where) == "restore") object_.lost = 1, object_.restoreResult = host::kOverlayFailed;
    if (std::string(where) == "key") object_.surfaces[0].keyResult = host::kOverlayFailed;
    OVERLAY_show(frame_.data());
    EXPECT_EQ(OVERLAY_status(), kOverlaySoftware);
    const std::string first = Take();
    EXPECT_NE(first.find("software 0 0 320 240 0"), std::string::npos) << "the frame at hand is drawn: " << first;
    object_ = FakeOverlay{};
    OVERLAY_show(frame_.data());
    EXPECT_EQ(Take(), "software 0 0 320 240 0; ");
    // The status outlives the movie, until the next set-up.
    OVERLAY_release();
    EXPECT_EQ(OVERLAY_status(), kOverlaySoftware);
  }
}

// The overlay's packed rows, read back by SDL as YUY2 (BT.601, video range), against the software
// path's picture. The software path lifts green by 10 over the standard conversion (its green
// term ends in + 11, red's and blue's in + 1): green is compared with that lift taken off.
TEST(OverlayRows, SdlReadsThePackedRowsAsTheSoftwarePathDraws) {
  constexpr int kWidth = 64, kHeight = 32;
  // A decoded frame of every chroma and luma over the picture (7-bit samples, chroma on 64).
  std::vector<uint8_t> frame(kWidth * kHeight * 2);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; x += 2) {
      uint8_t* p = &frame[(y * kWidth + x) * 2];
      // Chroma over the range a picture's colours take, short of where a channel clips.
      p[0] = static_cast<uint8_t>(44 + (x * 40) / kWidth);           // Cr
      p[1] = static_cast<uint8_t>(84 - ((y & ~1) * 40) / kHeight);   // Cb
      p[2] = static_cast<uint8_t>(30 + ((x + 1) * 70) / kWidth);   // Y right
      p[3] = static_cast<uint8_t>(30 + (x * 70) / kWidth);         // Y left
    }
  }
  tWindow* window = WINDOW_create(kWidth, kHeight, 32, 0);
  ASSERT_NE(window, nullptr);
  WINDOW_set(window);
  ASSERT_EQ(VIDEO_yuvtorgb(0, 0, frame.data(), kWidth, kHeight, 0), 0);
  std::vector<uint8_t> packed(kWidth * 2 * kHeight);
  for (int y = 0; y < kHeight; ++y)
    VIDEO_packoverlayrow(&frame[y * kWidth * 2], &packed[y * kWidth * 2], kWidth / 2);
  std::vector<uint32_t> sdl(kWidth * kHeight);
  SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_BT601);
  ASSERT_EQ(SDL_ConvertPixels(kWidth, kHeight, SDL_PIXELFORMAT_YUY2, packed.data(), kWidth * 2,
                              SDL_PIXELFORMAT_ARGB8888, sdl.data(), kWidth * 4),
            0)
      << SDL_GetError();
  int worst = 0, worstOf[3] = {};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t ours = WINDOW_readpixel(x, y), theirs = sdl[y * kWidth + x];
      for (int shift : {0, 8, 16}) {
        const int lift = shift == 8 ? 10 : 0;
        const int d = std::abs(static_cast<int>((ours >> shift) & 0xFF) - lift - static_cast<int>((theirs >> shift) & 0xFF));
        worst = std::max(worst, d);
        worstOf[shift / 8] = std::max(worstOf[shift / 8], d);
      }
    }
  }
  WINDOW_unset();
  WINDOW_destroy(window);
  // The packing maps a 7-bit sample x to 2x - x/4 + 16, which video-range BT.601 reads with a
  // gain of 1.75 x 1.164 = 2.04 against the software path's 2 (chroma alike): the two drift
  // apart towards the ends of the range, by 3 (red), 5 (blue) and 6 (green) over this picture.
  EXPECT_LE(worstOf[2], 3);
  EXPECT_LE(worstOf[0], 5);
  EXPECT_LE(worst, 6);
}

}  // namespace
