// The camera widget (its defaults, its 3D view over the projection rectangle, the depth clear, and
// its transform against Python's double-precision product) and the animation and avatar widgets
// (definitions by name, the avatar's models and colours, re-skinning in place, the random order).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cars/drivermodels.h"
#include "driverlook_fixture.h"
#include "frontend/vanim.h"
#include "frontend/vcamera.h"
#include "graphics/dtex.h"
#include "gui/gclass.h"
#include "gui/gplatform.h"
#include "gui_widgets/widgets_fixture.h"
#include "platform/math.h"
#include "render/draw.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "support/paths.h"
#include "support/recording_driver.h"
#include "track/bamanim.h"
#include "track/bamdef.h"
#include "track/sceneanim.h"

namespace {

using widgets::NewRoot;
using widgets::Rect;

// Notes the 3D commands; command 1 (is a 3D view on?) answers `view3d`.
class CameraSystem : public widgets::MeasuringSystem {
 public:
  bool view3d = false;
  intptr_t Command(int32_t command, intptr_t target, intptr_t argument) override {
    std::string line = "cmd " + std::to_string(command);
    if (command == 2) line += target ? " " + Rect(*reinterpret_cast<const GRect*>(target)) : " none";
    if (command == 2) line += " " + std::to_string(argument);
    if (command == 3) line += " clip " + Rect(GetClip());
    if (command != 1) Note(line);
    return command == 1 ? view3d : 1;
  }
};

class Camera : public widgets::Test {
 protected:
  void SetUp() override {
    widgets::Test::SetUp();
    delete system_;
    camera_ = new CameraSystem;
    system_ = measuring_ = camera_;
    system_->MakeCurrent();
  }
  CameraSystem* camera_ = nullptr;
};

TEST_F(Camera, DefaultsInCodeAndFromAFile) {
  GUI* root = NewRoot();
  auto* made = new VCamera(root);
  EXPECT_EQ(made->mLocation.x, 4.0f);
  EXPECT_EQ(made->mLocation.z, 4.0f);
  EXPECT_EQ(made->mTarget.y, 0.0f);
  EXPECT_EQ(made->mFOV, 45.0f);
  EXPECT_EQ(Rect(made->mProjectionRect), "0,0 320x240");
  WriteFile("Cam.gui", "[C.VCamera]\nGUI.mBounds=[0, 0] 10, 10\n\n[D.VCamera]\nGUI.mBounds=[0, 0] 10, 10\n"
                       "VCamera.mCamFlags=VCAM_CLEARZ\nVCamera.mFOV=30.00\nVCamera.mLocation=[1.00, 2.00, 3.00]\n"
                       "VCamera.mProjectionRect=[5, 6] 70, 80\n");
  auto* plain = static_cast<VCamera*>(GCreateWidget(GString("Cam.gui"), GString("C"), GString("VCamera"), root));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->mFOV, 0.0f);  // a missing key is the file's default, not the code's
  EXPECT_EQ(plain->mLocation.x, 0.0f);
  EXPECT_EQ(Rect(plain->mProjectionRect), "0,0 0x0");
  auto* set = static_cast<VCamera*>(GCreateWidget(GString("Cam.gui"), GString("D"), GString("VCamera"), root));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->mCamFlags, VCAM_CLEARZ);
  EXPECT_EQ(set->mFOV, 30.0f);
  EXPECT_EQ(set->mLocation.z, 3.0f);
  EXPECT_EQ(Rect(set->mProjectionRect), "5,6 70x80");
  GDestroyWidget(root);
}

// The 3D view follows the camera's place on the screen and takes the rounded field of view; the
// depth is cleared inside the camera's visible part only with VCAM_CLEARZ; the view goes off
// after the children.
TEST_F(Camera, DrawingSwitchesTheViewAroundItsChildren) {
  GUI* root = NewRoot();
  auto* parent = new TestWidget(root);
  parent->mBounds = GRect(100, 50, 400, 300);
  auto* cam = new VCamera(parent);
  cam->mBounds = GRect(10, 20, 200, 100);
  cam->mProjectionRect = GRect(2, 3, 150, 90);
  cam->mFOV = 44.6f;
  auto commands = [this] {
    std::vector<std::string> out;
    for (const std::string& l : Log())
      if (l.rfind("cmd", 0) == 0) out.push_back(l);
    return out;
  };
  Log();
  GUI::Render(root, system_, 0);
  EXPECT_EQ(commands(), (std::vector<std::string>{"cmd 2 73,112 150x90 45", "cmd 2 none 0"}));
  cam->mCamFlags = VCAM_CLEARZ;
  parent->mBounds = GRect(100, 50, 100, 300);  // the camera sticks out on the right: clipped there
  GUI::Render(root, system_, 0);
  EXPECT_EQ(commands(), (std::vector<std::string>{"cmd 2 73,112 150x90 45", "cmd 3 clip 70,110 80x100", "cmd 2 none 0"}));
  GDestroyWidget(root);
}

// A car widget as the camera sees it: its class and whether its car still loads.
class LoadingCar final : public GWidget {
 public:
  explicit LoadingCar(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VCar"; }
  int IsA(const char* name) const override {
    return (name && std::strcmp(name, "VCar") == 0) ? 1 : GWidget::IsA(name);
  }
  bool loading = false;
};

TEST_F(Camera, ABusyCursorWhileAChildCarLoads) {
  GUI* root = NewRoot();
  auto* cam = new VCamera(root);
  auto* other = new TestWidget(cam);  // not a car: never asked
  auto* car = new LoadingCar(cam);
  (void)other;
  gVCameraCarLoading = [](const GUI* c) { return static_cast<const LoadingCar*>(c)->loading; };
  struct Case {
    bool loading;
    int32_t cursor;
    int handled;
  } cases[] = {{true, 3, 1}, {false, 7, -1}};
  for (const Case& c : cases) {
    car->loading = c.loading;
    system_->SetCursor(7);
    const int handled = cam->OnSetCursor(system_);
    EXPECT_EQ(system_->GetCursor(), c.cursor) << c.loading;
    if (c.handled >= 0) {
      EXPECT_EQ(handled, c.handled);
    }
  }
  gVCameraCarLoading = nullptr;
  car->loading = true;
  system_->SetCursor(7);
  cam->OnSetCursor(system_);
  EXPECT_EQ(system_->GetCursor(), 7) << "without the car module nothing loads";
  GDestroyWidget(root);
}

TEST(CameraTransform, LookingAtItsOwnLocationIsUntilted) {
  const tVector3 at{3.0f, -2.0f, 7.5f};
  const tVector3 a = Camera_AimAngles(at, at);
  EXPECT_EQ(a.x, 1.0f);
  EXPECT_EQ(a.y, 0.0f);
  EXPECT_EQ(a.z, 0.0f);
  Camera_SetView(nullptr, nullptr);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(gFeCamera.matrix.m[r][c], r == c ? 1.0f : 0.0f, 1e-6f);
  EXPECT_EQ(gFeCamera.translation.x, 0.0f);
}

// Matrix and translation of several aims, against tests/frontend/camera_check.py computing the
// same product in double precision with Python's math.
TEST(CameraTransform, MatchesPythonDoublePrecision) {
  const float cases[][6] = {
      {4, 4, 4, 0, 0, 0}, {0, 1.5f, -6, 0, 1, 0}, {-3, 0.5f, 2, 1, 0.2f, -4}, {10, -5, 0, 10, 5, 0.001f},
      {0.25f, 0.75f, 8, -1, 0, -2},
  };
  testsupport::TempEnv env;
  const std::string out = env.path("camera.txt");
  {
    std::ofstream file(out);
    char line[512];
    for (const auto& c : cases) {
      const tVector3 location{c[0], c[1], c[2]}, target{c[3], c[4], c[5]};
      const tVector3 angles = Camera_AimAngles(location, target);
      Camera_SetView(&location, &angles);
      std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g", c[0], c[1], c[2], c[3], c[4], c[5]);
      file << line;
      for (const auto& row : gFeCamera.matrix.m)
        for (float v : row) file << " " << std::to_string(v);
      const tVector3& t = gFeCamera.translation;
      std::snprintf(line, sizeof line, " %.9g %.9g %.9g\n", t.x, t.y, t.z);
      file << line;
    }
  }
  bool ok = false;
  const std::string said = driverlook::RunCheck("camera_check.py", {out}, &ok);
  EXPECT_TRUE(ok) << said;
  EXPECT_EQ(said, "ok 5\n");
}

// ---- animation and avatar widgets

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A one-triangle mesh of two frames.
std::string Mesh() {
  std::string out;
  for (int32_t w : {1, 2, 3, 4, 10, 0, 2, 1, 3, 3}) Put32(out, static_cast<uint32_t>(w));
  for (int32_t w : {0, 1, 2, 0, 1, 2}) Put32(out, static_cast<uint32_t>(w));
  const float uv[] = {0, 0, 1, 0, 0, 1};
  for (float f : uv) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    Put32(out, w);
  }
  for (int frame = 0; frame < 2; ++frame) {
    const float sr[] = {0.1f, 0.1f, 0.1f, 0, 0, static_cast<float>(frame)};
    for (float f : sr) {
      uint32_t w;
      std::memcpy(&w, &f, 4);
      Put32(out, w);
    }
    const uint8_t v[] = {0, 0, 0, 0, 10, 0, 0, 1, 0, 20, 0, 161};
    out.append(reinterpret_cast<const char*>(v), sizeof v);
  }
  return out;
}

std::string Def(const std::string& shape) {
  return "TYPE avatar\nANIMATION figure.bam\nSHAPE " + shape + "\nSEGMENT s 0 1\nLOOPSEGMENTFOREVER s\n";
}

class Avatar : public Camera {
 protected:
  void SetUp() override {
    Camera::SetUp();
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
    ASSERT_EQ(Paths_Init(), 0);
    std::filesystem::create_directories(env_.path("Data/GameArt/BAMSource"));
    driver_.info.minTextureWidth = driver_.info.minTextureHeight = 2;
    driver_.info.maxTextureWidth = driver_.info.maxTextureHeight = 256;
    for (int f : {3, 4, 6, 7}) driver_.formats[f] = 1;
    DTEX_enable();
    Draw_CreateLock();
    Loose("figure.bam", Mesh());
    Loose("skin.fsh", driverlook::ShapeFile(256, 256, driverlook::MixedTemplate()));
    Loose("M_Slick.def", Def("skin.fsh"));    // its own template
    Loose("Mc_Slick.def", Def("skin.fsh"));
    Loose("F_Babs.def", Def("none.fsh"));     // no template anywhere: the 8 x 8 picture
    Loose("M_sanctioned.def", Def("skin.fsh"));
    root_ = NewRoot();
  }
  void TearDown() override {
    GDestroyWidget(root_);
    DTEX_clear();
    Draw_DestroyLock();
    Camera::TearDown();
  }
  void Loose(const std::string& name, const std::string& bytes) {
    std::ofstream(env_.path("Data/GameArt/BAMSource/" + name), std::ios::binary) << bytes;
  }
  testsupport::TempEnv env_;
  recdriver::RecordingDriver driver_;
  GUI* root_ = nullptr;
};

TEST_F(Avatar, AnimationsByNameAndTheirFailures) {
  auto* anim = new VAnim(root_);
  EXPECT_EQ(anim->SetAnimation(GString("")), 2);
  EXPECT_EQ(anim->SetAnimation(GString("Nowhere")), 6);
  EXPECT_EQ(anim->Figure(), nullptr);
  EXPECT_EQ(anim->SetAnimation(GString("M_Slick")), 0);
  EXPECT_STREQ(anim->mFileName.GetText(), "M_Slick.def");
  ASSERT_NE(anim->Figure(), nullptr);
  EXPECT_EQ(anim->SetAnimation(GString("F_Babs.DEF")), 0);  // already named with its ending
  EXPECT_STREQ(anim->mFileName.GetText(), "F_Babs.DEF");
  // Hidden, it keeps its time but is marked hidden; paused, its time stands.
  const int32_t rate = gplat::TIMER_getrate();
  gplat::TIMER_setrate(128);
  anim->mStyle |= GS_HIDE;
  anim->OnTick(128);
  EXPECT_EQ(anim->Figure()->hidden, 1);
  EXPECT_NEAR(anim->Figure()->time, 1.0f, 1e-6f);
  anim->mAnimState |= VAnim::kAnimPaused;
  anim->OnTick(128);
  EXPECT_NEAR(anim->Figure()->time, 1.0f, 1e-6f);
  gplat::TIMER_setrate(rate);
  // Outside a camera's 3D view nothing is drawn.
  anim->mStyle &= ~GS_HIDE;
  driver_.Clear();
  anim->Paint(system_);
  EXPECT_TRUE(driver_.DrawEntries().empty());
}

TEST_F(Avatar, ModelsColoursAndTheirEdges) {
  auto* avatar = new VAvatar(root_);
  EXPECT_EQ(avatar->mModel, VAvatar::kNoModel);
  EXPECT_EQ(avatar->SetAvatar(33, 0xFFFFCEA5, 0xFF51411D, 0xFF444444, 0xFF756844), 33);
  EXPECT_EQ(avatar->SetAvatar(-1, 0xFFFFCEA5, 0xFF51411D, 0xFF444444, 0xFF756844), -1);
  EXPECT_EQ(avatar->Figure(), nullptr);
  EXPECT_EQ(avatar->mModel, VAvatar::kNoModel);

  EXPECT_EQ(avatar->SetAvatar(0, 0xFFFFCEA5, 0xFF51411D, 0xFF444444, 0xFF756844), 0);
  ASSERT_NE(avatar->Figure(), nullptr);
  void* texture = avatar->Figure()->GetTexture();
  ASSERT_NE(texture, nullptr);
  const int allocs = driver_.Count("talloc"), updates = driver_.Count("tupdate");
  EXPECT_EQ(avatar->Definition()->texture->texture.width, 256);
  // The same look again: no work.
  avatar->SetAvatar(0, 0xFFFFCEA5, 0xFF51411D, 0xFF444444, 0xFF756844);
  EXPECT_EQ(driver_.Count("talloc"), allocs);
  EXPECT_EQ(driver_.Count("tupdate"), updates);
  // Only a colour: the same figure, its texture refilled in place.
  AnimFigure* figure = avatar->Figure();
  avatar->SetAvatar(0, 0xFFFFCEA5, 0xFF51411D, 0xFFD45252, 0xFF756844);
  EXPECT_EQ(avatar->Figure(), figure);
  EXPECT_EQ(avatar->Figure()->GetTexture(), texture);
  EXPECT_EQ(driver_.Count("talloc"), allocs);
  EXPECT_EQ(avatar->Definition()->texture->texture.texture, texture);
  // Row 32 has no figure: the one shown stays.
  avatar->SetAvatar(32, 0xFFFFCEA5, 0xFF51411D, 0xFFD45252, 0xFF756844);
  EXPECT_EQ(avatar->Figure(), figure);
  EXPECT_STREQ(avatar->mFileName.GetText(), "M_Slick.def");
  // A model without a template of its definition's or its own gets the picture of its colours.
  EXPECT_EQ(avatar->SetAvatar(1, 0xFFFFCEA5, 0xFF51411D, 0xFFD45252, 0xFF795084), 1);
  EXPECT_STREQ(avatar->mFileName.GetText(), "F_Babs.def");
  ASSERT_NE(avatar->Definition(), nullptr);
  EXPECT_EQ(avatar->Definition()->texture->texture.width, 8);
}

// An avatar whose colours change again and again keeps its figure's template from the second
// colouring on: whatever it shows must be what a new avatar of the same look shows, across
// changes of model (another template, or none) and back.
TEST_F(Avatar, RepeatedColouringsMatchAFreshAvatar) {
  std::vector<uint32_t> other = driverlook::MixedTemplate();
  for (uint32_t& p : other) p ^= 0x00A5A5A5u;
  Loose("other.fsh", driverlook::ShapeFile(256, 256, other));
  Loose("F_Babs.def", Def("other.fsh"));
  Loose("M_40sGI.def", Def("none.fsh"));
  // Slots shared out and the texture selected, it goes into one: what the driver was given.
  auto shown = [this](VAvatar* a) {
    DTEX_prime();
    DTEX_settexture(a->Figure()->GetTexture());
    return driver_.uploads[recdriver::RecordingDriver::Number(reinterpret_cast<void*>(driver_.selected))];
  };
  auto* avatar = new VAvatar(root_);
  const uint32_t shirts[] = {0xFF444444, 0xFFD45252, 0xFF4351A8};
  struct Step {
    int32_t model;
    uint32_t shirt;
  } steps[] = {{0, shirts[0]}, {0, shirts[1]}, {0, shirts[2]}, {1, shirts[2]}, {1, shirts[0]},
               {0, shirts[1]}, {0, shirts[0]}, {2, shirts[1]}, {2, shirts[2]}, {1, shirts[1]}};
  std::vector<uint8_t> before;
  for (const Step& s : steps) {
    avatar->SetAvatar(s.model, 0xFFCEA47A, 0xFF51411D, s.shirt, 0xFF795084);
    ASSERT_NE(avatar->Figure(), nullptr);
    const std::vector<uint8_t> got = shown(avatar);
    EXPECT_TRUE(got != before) << "every step changes the look";
    before = got;
    auto* fresh = new VAvatar(root_);
    fresh->SetAvatar(s.model, 0xFFCEA47A, 0xFF51411D, s.shirt, 0xFF795084);
    ASSERT_NE(fresh->Figure(), nullptr);
    const std::vector<uint8_t> want = shown(fresh);
    GDestroyWidget(fresh);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(got == want) << "model " << s.model << " shirt " << std::hex << s.shirt;
  }
  GDestroyWidget(avatar);
}

TEST_F(Avatar, SecondaryFormFallsBackToTheModelName) {
  auto* avatar = new VAvatar(root_);
  avatar->mAvatarFlags = VAF_SECONDARYANIM;
  avatar->SetAvatar(0, 0xFFFFCEA5, 0xFF51411D, 0xFF444444, 0xFF756844);
  EXPECT_STREQ(avatar->mFileName.GetText(), "Mc_Slick.def");
  avatar->SetAvatar(30, 0xFFFFCEA5, 0xFF51411D, 0xFF444444, 0xFF756844);
  EXPECT_STREQ(avatar->mFileName.GetText(), "M_sanctioned.def");
  // From a persona record and a car reference.
  uint8_t record[32] = {};
  const uint32_t words[] = {1, 0xFF51411D, 0xFFFFCEA5, 0xFFD45252, 0xFF795084};
  for (int i = 0; i < 5; ++i)
    for (int b = 0; b < 4; ++b) record[6 + 4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  avatar->mAvatarFlags = 0;
  EXPECT_EQ(avatar->SetFromPersonaRecord(record), 1);
  EXPECT_EQ(avatar->mHair, 0xFF51411Du);
  EXPECT_EQ(avatar->mSkin, 0xFFFFCEA5u);
  EXPECT_EQ(avatar->mPants, 0xFF795084u);
  tCarRef car;
  car.driverIndex = 0;
  car.driverColours[0] = 0xFF705F4E;
  car.driverColours[1] = 0xFF000000;
  car.driverColours[2] = 0xFF444444;
  car.driverColours[3] = 0xFF4351A8;
  EXPECT_EQ(avatar->SetFromCarRef(car), 0);
  EXPECT_EQ(avatar->mSkin, 0xFF705F4Eu);
  EXPECT_STREQ(avatar->mFileName.GetText(), "M_Slick.def");
}

TEST_F(Avatar, RandomOrderSharedByTheLivingAvatars) {
  ASSERT_EQ(VAvatar::LivingCount(), 0);
  MATH_srand(9);
  std::vector<VAvatar*> avatars;
  for (int i = 0; i < 31; ++i) avatars.push_back(new VAvatar(root_));
  EXPECT_EQ(VAvatar::LivingCount(), 31);
  EXPECT_EQ(avatars[30]->mRandomSlot, avatars[0]->mRandomSlot);
  EXPECT_EQ(avatars[29]->mRandomSlot, 29);
  std::vector<int32_t> order(VAvatar::RandomOrder(), VAvatar::RandomOrder() + 30);
  std::vector<int32_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], i);  // a permutation
  avatars[0]->mAvatarFlags = VAF_RANDOMANIM;
  avatars[0]->InitParts();
  EXPECT_EQ(avatars[0]->mModel, order[0]);
  for (VAvatar* a : avatars) GDestroyWidget(a);
  EXPECT_EQ(VAvatar::LivingCount(), 0);
}

}  // namespace
