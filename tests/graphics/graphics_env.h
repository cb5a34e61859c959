// Set-up shared by the shape, conversion, texture and font tests: the memory pool and the file
// system for the whole program, a report hook that records reports (and cancels them) and a
// print device that records the print route, for the length of a test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sysabort.h"

namespace gfxtest {

std::vector<std::string>& Reports();
std::vector<std::string>& Printed();
// Joined text of everything printed since the test began.
std::string PrintedText();

class Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  ReportHook saved_ = nullptr;
};

}  // namespace gfxtest
