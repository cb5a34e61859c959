// The 3D car widget drawing the demo kit's car, assembled from its archives, through the software
// driver headless: the screen box its layout takes for the mouse, and frames whose render arena
// runs out part of the way.
#include <gtest/gtest.h>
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
#include "graphics_driver/softgfx.h"
#include "gui/gmanager.h"
#include "mesh/mrc.h"
#include "mesh/mrcbuf.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/ozsclip.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/texture.h"
#include "shell/paths.h"
#include "shell/readyviv.h"
#include "support/paths.h"

namespace {

// The kit's coupe: the chassis and four tyres, as the demo's stock car is put together.
struct KitCar {
  Parts_tCar* car = nullptr;
  std::vector<std::unique_ptr<tPartInfo>> infos;
  explicit KitCar(const std::string& models) {
    car = static_cast<Parts_tCar*>(Parts_Alloc(sizeof(Parts_tCar), 0, "Parts_tCar"));
    *car = Parts_tCar{};
    std::snprintf(car->mName, sizeof car->mName, "Kit Coupe");
    Add(models, kAptChassis, 0, "ch1.viv");
    for (int32_t position = 1; position <= 4; ++position) Add(models, kAptTire, position, "t01.viv");
  }
  void Add(const std::string& models, uint32_t apt, int32_t position, const char* file) {
    infos.push_back(std::make_unique<tPartInfo>());
    tPartInfo* i = infos.back().get();
    i->mPart.mAptId = apt;
    i->mPosition = position;
    std::snprintf(i->mFile, sizeof i->mFile, "%s%s", models.c_str(), file);
    tPartInfo** at = &car->mParts;
    while (*at) at = &(*at)->mNext;
    *at = i;
  }
};

class CarDrawn : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string demo = testsupport::BuildDir() + "/demo";
    static bool once = [] {
      if (!MEM_pool(0)) MEM_initdefault();
      FILESYS_init(0, 0);
      ReadyViv_Init();
      Parts_InitPool();
      return true;
    }();
    (void)once;
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    cwd_ = here;
    // The skins' pictures are found from the skins' folder, as the game stands there.
    ASSERT_EQ(::chdir((demo + "/Data/Skins").c_str()), 0) << "build the demo installation";
    ASSERT_TRUE(softgfx::Start());
    graphics_ = true;
    CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    OzsClip_SetBounds(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    tStateNode first{{nullptr, kNodeState, 0.0f}, kStateIndexWidth, 4};
    DrawAcc_ExecuteList(&first.head);
    DTEX_enable();
    Draw_CreateLock();
    Draw_ForgetStateCache();
    Render_Init();
    Mrc_AllocBuffer();
    Parts_SetTextureMaker(Texture_CreateFromFileShape);
    Parts_SetBodyTextureMaker(Texture_CreateFromFileShapeAs);
    Paths_InitFolder(demo);
    kit_ = std::make_unique<KitCar>(demo + "/Data/Models/");
    ASSERT_TRUE(Parts_Assemble(kit_->car, 128, 0, 0, 0, 0, 0)) << "build the democars target";
    Parts_CacheEndFrame();
    ASSERT_EQ(GStartup(4u * 1024u * 1024u), 0);
    toolkit_ = true;
    VCar_MakeArt((demo + "/Data/FeArt/").c_str(), (demo + "/Data/GameArt/").c_str());
    widget_ = new VCar(nullptr);
    widget_->style = VCAR_SHOWPLATE | VCAR_ARRIVING;
    widget_->mColor = 0xFFFFFFFFu;
    widget_->shown = kit_->car;
    widget_->curAngle = {0.0f, 0.6f, 0.0f};
    widget_->fadeLevel = 1.0f;
    GSetCaptureId(widget_->mID);  // lit: the lamps glow too
    // The demo screen's camera over the whole screen.
    Screen_tViewport projection{};
    Screen_InitProjRect(&projection, 0, 0, 800, 600);
    Screen_SetProjection(&projection, 40.0f, 0);
    CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    OzsClip_SetBounds(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    const tVector3 eye = {6.5f, 2.8f, 7.2f}, target = {0.0f, 0.3f, 0.0f};
    const tVector3 angles = Camera_AimAngles(eye, target);
    Camera_SetView(&eye, &angles);
  }
  void TearDown() override {
    gRenderArena.capacity = kRenderArenaCapacity;
    if (widget_) {
      widget_->shown = nullptr;
      GSetCaptureId(0);
      delete widget_;
    }
    VCar_FreeArt();
    if (kit_ && kit_->car) {
      Parts_FreeModels(kit_->car);
      kit_->car->mParts = nullptr;
    }
    if (toolkit_) GShutdown();
    if (graphics_) softgfx::Stop();
    if (!cwd_.empty()) {
      EXPECT_EQ(::chdir(cwd_.c_str()), 0);
    }
  }
  // One frame of the widget's drawing into the hidden page; the arena's use when it is done.
  size_t Draw() {
    PELTRO_window(2);
    PELTRO_clip(0, 0, 800, 600);
    PELTRO_clearwindow();
    Draw_BeginScene();
    widget_->DrawCar(nullptr);
    PELTRO_sync(0);
    PELTRO_window(0);
    return gRenderArena.top;
  }
  // The rectangle of the hidden page's pixels that are not black; empty when all are.
  static GRect Drawn() {
    const std::vector<uint32_t> page = softgfx::ReadPage(2);
    int left = 800, top = 600, right = -1, bottom = -1;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x)
        if (page[static_cast<size_t>(y) * 800 + x] & 0xFFFFFFu) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    return right < 0 ? GRect(0, 0, 0, 0) : GRect(top, left, right - left + 1, bottom - top + 1);
  }
  std::string cwd_;
  bool graphics_ = false, toolkit_ = false;
  std::unique_ptr<KitCar> kit_;
  VCar* widget_ = nullptr;
};

// Parked, the box covers the car where it is drawn; while the car drives in or out it is empty (the
// mouse does not catch a moving car), and so it is for a car standing behind the camera.
TEST_F(CarDrawn, TheScreenBoxCoversTheParkedCarAndIsEmptyWhileItMoves) {
  Draw();
  const GRect parked = widget_->screenBox;
  const GRect drawn = Drawn();
  // The box is the body's bounds seen from the camera: what is drawn of the car lies inside it and
  // fills most of it.
  ASSERT_GT(drawn.width, 0) << "the parked car is drawn";
  EXPECT_GE(drawn.left, parked.left);
  EXPECT_GE(drawn.top, parked.top);
  EXPECT_LE(drawn.left + drawn.width, parked.left + parked.width);
  EXPECT_LE(drawn.top + drawn.height, parked.top + parked.height);
  EXPECT_GT(drawn.width * 10, parked.width * 7);
  EXPECT_GT(drawn.height * 10, parked.height * 7);
  EXPECT_GT(parked.width, 50);
  EXPECT_GT(parked.height, 30);
  EXPECT_GE(parked.left, 0);
  EXPECT_GE(parked.top, 0);
  EXPECT_LE(parked.left + parked.width, 800);
  EXPECT_LE(parked.top + parked.height, 600);

  for (float distance : {0.01f, 3.0f, 19.5f}) {
    SCOPED_TRACE(distance);
    widget_->driveDist = distance;
    Draw();
    EXPECT_GT(Drawn().width, 0) << "still drawn";
    EXPECT_EQ(widget_->screenBox.width, 0);
    EXPECT_EQ(widget_->screenBox.height, 0);
  }
  widget_->driveDist = 0.0f;
  Draw();
  EXPECT_EQ(widget_->screenBox.left, parked.left);
  EXPECT_EQ(widget_->screenBox.width, parked.width);

  // Behind the eye: nothing drawn, and no box from points the projection cannot place.
  widget_->curPos = {13.0f, 5.3f, 14.4f};
  Draw();
  EXPECT_EQ(Drawn().width, 0);
  EXPECT_EQ(widget_->screenBox.width, 0);
  EXPECT_EQ(widget_->screenBox.height, 0);
}

// An arena that runs out part of the way through the car drops what no longer fits and says so
// once in the frame, without fault; with room again the whole car is laid out as before.
TEST_F(CarDrawn, AFullRenderArenaDropsWhatDoesNotFitWithoutFault) {
  const size_t used = Draw();
  ASSERT_EQ(gRenderArena.failures, 0) << "the car fits the arena as it stands";
  ASSERT_GT(used, 64u);
  for (size_t capacity : {size_t{0}, size_t{32}, used / 8, used / 2, used - 32}) {
    SCOPED_TRACE(capacity);
    gRenderArena.capacity = static_cast<int32_t>(capacity);
    gRenderArena.failures = 0;
    gRenderArena.fullLogged = 0;
    Draw();
    EXPECT_GT(gRenderArena.failures, 0);
    EXPECT_EQ(gRenderArena.fullLogged, 1) << "said once";
  }
  gRenderArena.capacity = kRenderArenaCapacity;
  gRenderArena.failures = 0;
  EXPECT_EQ(Draw(), used);
  EXPECT_EQ(gRenderArena.failures, 0);
  EXPECT_GT(widget_->screenBox.width, 0);
}

}  // namespace
