// A started toolkit with the front-end system installed over a recording 3D driver: a scratch
// installation holding the demo fonts (linked), the demo shape files and the demo fonts and
// palettes files; an 800 x 600 screen and view; the toolkit's ticks driven by hand.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics_driver/softgfx.h"
#include "gui/fesystem.h"
#include "gui/gimage.h"
#include "gui/gini.h"
#include "gui/gmanager.h"
#include "gui/gui.h"
#include "gui/gplatform.h"
#include "gui/gview.h"
#include "host/registry.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "render/draw.h"
#include "render/ozsclip.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "shell/paths.h"
#include "support/recording_driver.h"
#include "support/tempenv.h"

namespace fetest {

class Plain : public GUI {
 public:
  explicit Plain(GUI* parent = nullptr) : GUI(parent) {}
  const char* GetClassName() const override { return "Plain"; }
};

inline int32_t gTicks = 1000;
inline int32_t Ticks() { return gTicks; }

// The scratch installation and the started toolkit with the front-end system installed; the
// caller has the driver (recording or real) in place first.
class Installation {
 public:
  void Start() {
    namespace fs = std::filesystem;
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
    ASSERT_EQ(Paths_Init(), 0);
    const fs::path root(env_.dir()), demo(testsupport::BuildDir() + "/demo");
    fs::create_directories(root / "Data/FeArt");
    fs::create_directories(root / "Data/GUI/system");
    fs::create_directory_symlink(demo / "Data/Fonts", root / "Data/Fonts");
    for (const char* f : {"+Cursor.fsh", "Demo.fsh", "Spinner.fsh"})
      fs::copy_file(demo / "Data/FeArt" / f, root / "Data/FeArt" / f);
    for (const char* f : {"fonts.gdc", "Palettes.gdc"})
      fs::copy_file(fs::path(testsupport::SourceDir() + "/data/gui/system") / f, root / "Data/GUI/system" / f);

    gScreenRect = {0, 0, 800, 600};
    CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    OzsClip_SetBounds(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    DTEX_enable();
    Draw_CreateLock();
    Draw_ForgetStateCache();
    FONT_setdriver(FONT_dtexdriver());
    TexFont_Init();

    ASSERT_EQ(GStartup(8u * 1024u * 1024u), 0);
    GSetDescriptionPath((env_.dir() + "/Data/GUI/").c_str());
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    gplat::TIMER_setrate(128);
    gTicks = 1000;
    gplat::TIMER_setticksource(Ticks);
    system_ = new FESystem;
    system_->MakeCurrent();
    system_->Reload();
  }

  void Stop() {
    delete system_;
    TexFont_Shutdown();
    EXPECT_EQ(GShutdown(), 0);
    gplat::TIMER_setticksource(nullptr);
    Draw_SetRenderState(kStateTexture, 0);
    DTEX_clear();
    Draw_DestroyLock();
    FONT_setdriver(nullptr);
  }

  std::string Path(const std::string& name) const { return env_.dir() + "/" + name; }

  testsupport::TempEnv env_;
  FESystem* system_ = nullptr;
};

// Over the recording driver.
class Test : public ::testing::Test, public Installation {
 protected:
  void SetUp() override {
    driver_.states[kStateIndexWidth] = 4;
    Start();
    driver_.Clear();
  }
  void TearDown() override { Stop(); }

  int ClipCalls() const { return driver_.Count("clip"); }

  recdriver::RecordingDriver driver_;
};

// Over the software driver, whose frames are compared with reference pictures.
class SoftTest : public ::testing::Test, public Installation {
 protected:
  void SetUp() override {
    ASSERT_TRUE(softgfx::Start());
    Start();
  }
  void TearDown() override {
    Stop();
    softgfx::Stop();
  }

  // A whole-screen root with the default palette and body font over a plain ground, drawn behind
  // everything the test adds to it.
  void StartScreen(GInterface& root, uint32_t groundColour) {
    system_->FlushCaches();
    root.mBounds = GRect(0, 0, 800, 600);
    root.mPalette = system_->FindPalette("Default");
    root.mFont = system_->FindFont("Body");
    auto* ground = new GImageBox(&root);
    ground->mBoxStyle = IBS_FILL;
    ground->mColor = groundColour;
    ground->mBounds = GRect(0, 0, 800, 600);
    ground->SetZOrder(100);
  }

  // Parks the cursor in a corner, lets every animation run out, draws the tree `frames` times and
  // compares the screen with the reference picture tests/gui_fesystem/ref/<name>.
  void ExpectScreen(GInterface& root, const std::string& name, int frames = 1) {
    GSetCursorPos(GPoint(790, 590));
    gTicks += 100000;
    for (int i = 0; i < frames; ++i) system_->DrawWidgetTree(&root);
    const std::vector<uint32_t> frame = softgfx::ReadPage(2);
    refimage::ExpectMatches(testsupport::SourceDir() + "/tests/gui_fesystem/ref/" + name, frame, 800, 600);
  }
};

}  // namespace fetest
