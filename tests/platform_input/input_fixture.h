// What the input tests share: the scripted backend installed for the test, and the platform's
// reports caught instead of ending the program.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "host/inputtest.h"
#include "platform/input.h"
#include "platform/key.h"
#include "platform/mouse.h"
#include "platform/settings.h"

namespace inputtest {

inline std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}

inline int CatchReport(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Reports().push_back(text);
  return 0;
}

// Every module shut down after each test, so that the next starts from its defaults.
inline void StopAll() {
  INPUT_shutdown();
  KEY_shutdown();
  MOUSE_shutdown();
  Reports().clear();
}

class Scripted : public ::testing::Test {
 protected:
  void SetUp() override {
    host::SetInputBackend(&input_);
    gPlatform.report = CatchReport;
    gPlatform.width = 800;
    gPlatform.height = 600;
    Reports().clear();
  }
  void TearDown() override {
    StopAll();
    host::SetInputBackend(nullptr);
    gPlatform.report = nullptr;
    gPlatform.mouseCallback = nullptr;
  }
  // The reports made since the last look, taken.
  std::vector<std::string> TakeReports() {
    std::vector<std::string> r;
    r.swap(Reports());
    return r;
  }

  host::TestInput input_;
};

}  // namespace inputtest
