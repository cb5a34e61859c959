// The loading screen and the title picture drawn headless through the software driver at
// 800 x 600 from the demo installation's pictures: the title frame against a reference picture
// (CALDREVO_UPDATE_REFERENCES=1 writes it anew; look at it once), the progress bars over the
// loading picture, the screenshot of a frame read back by netpbm and ImageMagick, and the
// data-file checksums of the demo tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "graphics_driver/softgfx.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "platform/file.h"
#include "platform/nfile.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/renderlist.h"
#include "render/ozsclip.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "game/fetools.h"
#include "shell/gmesetup.h"
#include "game/krv.h"
#include "game/loading.h"
#include "shell/paths.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "support/tempenv.h"
#include "track/track.h"

namespace {

constexpr int kW = 800, kH = 600;


class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_initdefault();
    FILESYS_init(0, 0);
  }
  void TearDown() override { FILESYS_shutdown(); }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Environment);

class LoadingFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo_.c_str());
    ASSERT_EQ(Paths_Init(), 0);
    gLanguage = 0;
    ASSERT_TRUE(softgfx::Start("softz.so", 32, softgfx::QuietLog, kW, kH));
    CLIP_setviewport(0, 0, kW, kH, 10.0f, 1.0f / kH);
    OzsClip_SetBounds(0, 0, kW, kH, 10.0f, 1.0f / kH);
    tStateNode first{{nullptr, kNodeState, 0.0f}, kStateIndexWidth, 4};
    DrawAcc_ExecuteList(&first.head);
    // As the graphics start does: the loading texts go through the texture fonts.
    TexFont_InstallDriver();
    DTEX_enable();
    Draw_CreateLock();
    Screen_InitProjRect(&gScreenMainView, 0, 0, kW, kH);
    Screen_SetViewRect(0, 0, kW, kH);
    GmeSetup_Reset();
    gLoadingState = 0;
    // As the game main does: the loaders' redraws reach this screen.
    Loading_Install();
  }
  void TearDown() override {
    Loading_SetHooks(nullptr);
    gLoadingState = 0;
    Draw_SetRenderState(kStateTexture, 0);
    // As the game's shutdown does: the next start loads the fonts and their textures anew.
    TexFont_Shutdown();
    DTEX_clear();
    Draw_DestroyLock();
    REAL_shutdowngraphics();
    PELTRO_loaddriver(nullptr);
    PELTRO_setlog(nullptr);
  }

  // A page of the driver: 2 the one drawn on, 1 the one shown.
  std::vector<uint32_t> Page(int window) {
    std::vector<uint32_t> frame(kW * kH);
    PELTRO_window(window);
    EXPECT_EQ(PELTRO_readrect(0, 0, kW, kH, frame.data(), kW * 4), 1);
    PELTRO_window(2);
    return frame;
  }

  const std::string demo_ = testsupport::BuildDir() + "/demo";
  testsupport::TempEnv env_;
};

TEST_F(LoadingFrames, TitlePictureMatchesItsReference) {
  Loading_ShowTitle("back");
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/game/ref/title_800x600.png", Page(2), kW, kH);
}

TEST_F(LoadingFrames, TheGermanTitleIsAnotherPictureAndAMissingShapeDrawsNothing) {
  Loading_ShowTitle("back");
  const auto english = Page(2);
  gLanguage = 1;
  Loading_ShowTitle("back");
  EXPECT_NE(Page(2), english);
  Loading_ShowTitle("nothing");
  EXPECT_NE(Page(2), english) << "a shape the file lacks leaves the screen alone";
}

TEST_F(LoadingFrames, BarsGrowOverTheLoadingPicture) {
  Loading_Show();
  ASSERT_EQ(gLoadingState, 1);
  const auto picture = Page(2);
  Loading_ClearProgress(2);
  Loading_SetProgress(0, 92.9f);
  Loading_SetProgress(1, 93.0f);
  Loading_Refresh(50.0f);
  EXPECT_EQ(gLoadingState, 3);
  const auto shown = Page(1);
  auto at = [&](const std::vector<uint32_t>& f, int x, int y) { return f[static_cast<size_t>(y) * kW + x]; };
  auto bright = [](uint32_t c) { return ((c >> 16) & 0xFF) > 0xE0 && ((c >> 8) & 0xFF) > 0xE0 && (c & 0xFF) > 0xE0; };
  // Bar 0 (rows 12 and 13 at this size) ends at 601.66 x 1.25 = 752.1; bar 1 runs to the edge.
  EXPECT_TRUE(bright(at(shown, 750, 12)));
  EXPECT_EQ(at(shown, 754, 12), at(picture, 754, 12));
  EXPECT_TRUE(bright(at(shown, 799, 24)));
  // Black at the bar's left end, the picture left of it and below the bars.
  EXPECT_LT(at(shown, 126, 12) & 0xFF, 0x08u);
  EXPECT_EQ(at(shown, 100, 12), at(picture, 100, 12));
  EXPECT_EQ(at(shown, 400, 300), at(picture, 400, 300));
}

// The hint line lies over the picture letter by letter: the letters' edges mix the text's colour with
// the picture, where unblended glyph quads would cover each letter's cell with a solid box.
TEST_F(LoadingFrames, TheHintLineShowsThePictureBetweenItsLetters) {
  Loading_ShowTitle("back");  // the title's tiles, drawn without a text
  const auto picture = Page(2);
  Loading_DrawPicture("Press Esc to stop loading");
  const auto texted = Page(2);
  int left = kW, top = kH, changed = 0, blended = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const size_t i = static_cast<size_t>(y) * kW + x;
      if (picture[i] == texted[i]) continue;
      ++changed;
      // The letters' edges: the glyph's coverage between the text and the picture.
      if ((texted[i] & 0xFFFFFF) != 0xFFFFFF) ++blended;
      left = std::min(left, x), top = std::min(top, y);
    }
  ASSERT_GT(changed, 0) << "the hint is drawn";
  // Near (5, 60) of a 640 x 480 screen, at this size (6, 75).
  EXPECT_LT(std::abs(left - 6), 6);
  EXPECT_LT(top, 100);
  // Unblended, each glyph's quad would lay its whole cell in the text's colour: no pixel between.
  EXPECT_GT(blended, changed / 4) << changed << " pixels changed, " << blended << " between text and picture";
}

TEST_F(LoadingFrames, NothingIsShownOnceAnAbortIsRecorded) {
  Krv_RequestAbort(0);
  Loading_Show();
  EXPECT_EQ(gLoadingState, 0);
  Loading_Refresh();
  EXPECT_EQ(gLoadingState, 0) << "a refresh draws only on a shown loading screen";
  gLoadAbortKind = 0;
}

// The screenshot of the title frame, read by netpbm's bmptopnm and by ImageMagick, holds the
// frame's pixels (the picture is 16-bit colours, which a 32-bit page holds exactly).
TEST_F(LoadingFrames, ScreenshotsReadBackAsTheFrame) {
  const std::string folder = env_.path("Desktop");
  std::filesystem::create_directories(folder);
  host::RegSetString(host::RegRoot::CurrentUser,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Desktop",
                     folder.c_str());
  Loading_ShowTitle("back");
  const auto frame = Page(2);
  ASSERT_EQ(FeTools_ScreenshotNow(), 1);
  ASSERT_EQ(FeTools_ScreenshotNow(), 1);
  EXPECT_TRUE(std::filesystem::exists(folder + "/Quelm02.bmp")) << "the next free number";
  const std::string bmp = folder + "/Quelm01.bmp";
  const std::string commands[] = {"bmptopnm '" + bmp + "' > '" + folder + "/out.ppm' 2>/dev/null",
                                  "convert '" + bmp + "' -depth 8 ppm:'" + folder + "/out.ppm'"};
  for (const std::string& command : commands) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string ppm = testsupport::ReadFile(folder + "/out.ppm");
    int w = 0, h = 0, max = 0, header = 0;
    ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &header), 3) << command;
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    ASSERT_EQ(max, 255);
    const auto* p = reinterpret_cast<const uint8_t*>(ppm.data()) + header + 1;
    ASSERT_EQ(ppm.size(), static_cast<size_t>(header + 1 + kW * kH * 3));
    size_t differing = 0;
    for (int i = 0; i < kW * kH; ++i) {
      const uint32_t rgb = uint32_t(p[3 * i]) << 16 | uint32_t(p[3 * i + 1]) << 8 | p[3 * i + 2];
      if (rgb != (frame[i] & 0xFFFFFF)) ++differing;
    }
    EXPECT_EQ(differing, 0u) << command;
  }
}

TEST_F(LoadingFrames, ChecksumsOfTheDemoTracksListEachPathOnce) {
  ASSERT_GT(Track_BuildList(), 0);
  DataChecksum_Build();
  const int count = DataChecksum_Count();
  EXPECT_GE(count, Track_Count()) << "every track has an info.ini";
  DataChecksum_Build();
  EXPECT_EQ(DataChecksum_Count(), count);
  tDataChecksum r{};
  std::snprintf(r.path, sizeof r.path, "%s%s\\info.ini", Paths_GetPath(2), Track_GetFolder(Track_IdAt(0)));
  const std::string bytes = testsupport::ReadFile(FILE_hostpath(r.path));
  ASSERT_FALSE(bytes.empty());
  r.checksum = DataChecksum_Compute(bytes.data(), bytes.size());
  EXPECT_EQ(DataChecksum_Compare(r), 0);
  DataChecksum_Clear();
  Track_FreeList();
}

}  // namespace
