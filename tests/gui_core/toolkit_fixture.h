// A started toolkit over a scratch copy of the fixture description files, with a text
// provider that knows "kTxtYes" and a recording system interface installed.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "gui/gini.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "gui_core/recording_system.h"
#include "support/paths.h"

class YesProvider : public GTextProvider {
 public:
  const char* GetText(int32_t id) override { return id == 7 ? "Yes" : nullptr; }
  int32_t FindTextId(const char* key) override { return key && !std::strcmp(key, "kTxtYes") ? 7 : 0; }
  int32_t GetTextLength(int32_t id) override { return id == 7 ? 3 : 0; }
  const char* GetTextName(int32_t id) override { return id == 7 ? "kTxtYes" : nullptr; }
  int32_t GetLanguageCount() override { return 1; }
  void SetLanguage(int32_t) override {}
  GString& GetLanguageName(GString& out, int32_t) override { return out; }
  int32_t GetLanguage() override { return 0; }
  void EnumTexts(GEnumTextsCallback, void*) override {}
};

// A plain widget class for building trees in code.
class TestWidget : public GUI {
 public:
  explicit TestWidget(GUI* parent = nullptr) : GUI(parent) {}
  const char* GetClassName() const override { return "TestWidget"; }
};

// A saved file's text with line ends as '\n' and without blank lines.
inline std::string Lines(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && !(c == '\n' && (out.empty() || out.back() == '\n'))) out += c;
  return out;
}

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/gui_core_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::copy(fs::path(testsupport::SourceDir()) / "tests/gui_core/data", dir_, fs::copy_options::recursive);
    ASSERT_EQ(GStartup(8u * 1024u * 1024u), 0);
    GSetDescriptionPath((dir_ + "/").c_str());
    GSetTextProvider(&provider_);
    system_ = new RecordingSystem;
    system_->MakeCurrent();
  }
  void TearDown() override {
    delete system_;
    GSetTextProvider(nullptr);
    EXPECT_EQ(GShutdown(), 0) << "a test left widgets or toolkit blocks behind";
    gplat::TIMER_setticksource(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  YesProvider provider_;
  RecordingSystem* system_ = nullptr;
};
