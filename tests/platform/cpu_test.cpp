#include "platform/cpu.h"
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(Cpu, NominalClockRounding) {
  struct Case {
    uint32_t measured, nominal;
  } cases[] = {
      {499700000, 500000000}, {166000000, 167000000}, {266000000, 267000000},   {350000000, 350000000},
      {866000000, 867000000}, {1466000000, 1467000000}, {133000000, 133000000}, {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CPU_nominalclock(c.measured), c.nominal) << c.measured;
}

// One detection (it measures the clock for about a second) with every override set.
TEST(Cpu, DetectionAndEnvironmentOverrides) {
  setenv("ISMMX", "0", 1);
  setenv("ISK3D", "1", 1);
  setenv("ISSSE", "0", 1);
  setenv("ISSSE2", "1", 1);
  setenv("ISMOVNT", "0", 1);
  CPU_reset();
  const uint32_t clock = CPU_detect();
  for (const char* v : {"ISMMX", "ISK3D", "ISSSE", "ISSSE2", "ISMOVNT"}) unsetenv(v);
  EXPECT_EQ(gPlatform.hasMMX, 0u);
  EXPECT_EQ(gPlatform.has3DNow, 1u);
  EXPECT_EQ(gPlatform.hasSSE, 0u);
  EXPECT_EQ(gPlatform.hasSSE2, 1u);
  EXPECT_EQ(gPlatform.hasMovNT, 0u);
  EXPECT_EQ(gPlatform.cpuDone, 1u);
  EXPECT_EQ(std::strlen(gPlatform.vendor), 12u);
  EXPECT_EQ(gPlatform.isIntel + gPlatform.isAMD + gPlatform.isCyrix + gPlatform.isCentaur,
            __builtin_cpu_is("intel") || __builtin_cpu_is("amd") ? 1u : gPlatform.isIntel + gPlatform.isAMD);
  EXPECT_EQ(gPlatform.hasTSC, 1u);
  EXPECT_GE(gPlatform.processorCount, 1u);
  EXPECT_EQ(gPlatform.isP6, gPlatform.family > 5 ? 1u : 0u);
  EXPECT_GT(clock, 100000000u);
  EXPECT_EQ(clock % 1000000, 0u);
  // Later calls only return the stored clock; overrides apply only at detection.
  setenv("ISSSE", "1", 1);
  EXPECT_EQ(CPU_detect(), clock);
  EXPECT_EQ(gPlatform.hasSSE, 0u);
  unsetenv("ISSSE");
  // Leave the real features for the rest of the program.
  CPU_reset();
  gPlatform.hasSSE = __builtin_cpu_supports("sse") ? 1 : 0;
}

}  // namespace
