// The demo installation's texts in English through the front end's provider, with a private
// settings store.
#pragma once
#include <gtest/gtest.h>

#include "frontend/fetext.h"
#include "gui/gtext.h"
#include "host/registry.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/textsys.h"
#include "support/paths.h"
#include "support/tempenv.h"

class DemoTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", testsupport::BuildDir() + "/demo");
    ASSERT_EQ(Paths_Init(), 0);
    gGameOptions.language = kLangEnglish;
    TextSys_Free();
    GSetTextProvider(&gFeTextProvider);
  }
  void TearDown() override {
    GSetTextProvider(nullptr);
    gGameOptions.language = kLangEnglish;
    TextSys_Free();
  }
  testsupport::TempEnv env_;
};
