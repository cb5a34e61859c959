// The front end's system drawing on the software driver, headless, over the demo installation's
// descriptions and texts: what the player would see, read back as ARGB words for the pictures.
#pragma once
#include <gtest/gtest.h>

#include "frontend/fei.h"
#include "frontend/texts_fixture.h"
#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics_driver/softgfx.h"
#include "gui/fesystem.h"
#include "gui/gmanager.h"
#include "gui/gview.h"
#include "render/draw.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "support/paths.h"

class SoftPage : public DemoTexts {
 protected:
  void SetUp() override {
    DemoTexts::SetUp();
    ASSERT_TRUE(softgfx::Start());
    started_ = true;
    gScreenRect = {0, 0, 800, 600};
    DTEX_enable();
    Draw_CreateLock();
    FONT_setdriver(FONT_dtexdriver());
    TexFont_Init();
    ASSERT_EQ(GStartup(8u * 1024u * 1024u), 0);
    FeInstallTextProvider();
    GSetDescriptionPath((testsupport::BuildDir() + "/demo/Data/GUI/").c_str());
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    system_ = new FESystem;
    system_->MakeCurrent();
    system_->Reload();
    system_->FlushCaches();
    gFeSystem = system_;
  }
  void TearDown() override {
    gFeSystem = nullptr;
    delete system_;
    if (started_) {
      TexFont_Shutdown();
      EXPECT_EQ(GShutdown(), 0);
      Draw_SetRenderState(kStateTexture, 0);
      DTEX_clear();
      Draw_DestroyLock();
      FONT_setdriver(nullptr);
      softgfx::Stop();
    }
    DemoTexts::TearDown();
  }
  FESystem* system_ = nullptr;
  bool started_ = false;
};
