/*
 * Checks profiling timers, the comma-separated report texts with their delivery through an
 * installed hook, and the address of the debug channel. Timers, their on/off switch and the hook
 * outlive a single call, so the tests reset or remove what they changed.
 */
#include "shell/channel.h"

#include "support/tempenv.h"
#include "host/registry.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

TEST(ProfTimer, GrowsOnFirstStartAndAccumulatesOnlyWhenOn) {
  ProfTimer_Reset();
  ProfTimer_Start(30);
  EXPECT_GE(ProfTimer_Count(), 31);
  // Timer 30 is running but still reads zero, since time is added at the stop.
  for (int i = 0; i <= 30; ++i) EXPECT_EQ(ProfTimer_Value(i), 0.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ProfTimer_Stop(30);
  double once = ProfTimer_Value(30);
  EXPECT_GT(once, 0.0);
  ProfTimer_Stop(30);  // stopped twice after one start: the time since that start counts twice
  EXPECT_GT(ProfTimer_Value(30), 2 * once - 1e-9);

  // Toggle returns the new state, 0 for off. While off, a start and stop pair adds nothing and the
  // sum so far is kept.
  EXPECT_EQ(ProfTimer_Toggle(), 0);
  double before = ProfTimer_Value(30);
  ProfTimer_Start(30);
  ProfTimer_Stop(30);
  EXPECT_EQ(ProfTimer_Value(30), before);
  EXPECT_EQ(ProfTimer_Toggle(), 1);

  ProfTimer_Stop(5000);  // beyond the array: nothing
  EXPECT_EQ(ProfTimer_Value(5000), 0.0);
  ProfTimer_Reset();
  EXPECT_EQ(ProfTimer_Value(30), 0.0);
}

TEST(Reports, TextsOfTheSystemAndRaceReports) {
  // The clock is rounded to whole MHz, 2993.6 to 2994, while memory is rounded up to whole MB: one
  // byte over 3072 MB gives 3073. Trailing spaces of the card name are dropped.
  EXPECT_EQ(Report_SystemDescriptionText('I', true, 2993.6e6, 3ull * 1024 * 1024 * 1024 + 1, "Radeon 9700   "),
            "2,I,1,2994,3073,\"Radeon 9700\"");
  EXPECT_EQ(Report_SystemDescriptionText('O', false, 0, 0, ""), "2,O,0,0,0,\"\"");
  // Times lose their fraction, so 14.9 becomes 14 and 0.7 becomes 0. Of 0x12345 the low 16 bits
  // remain: 0x2345 is 9029.
  EXPECT_EQ(Report_RaceStatisticsText(12, 3, 14.9, 2.2, 0.7, 0x12345, 987, 1), "1,12,3,14,2,0,9029,987,1,0");
}

TEST(Reports, GoToTheInstalledSenderWithTheirKindsAndNowhereWithoutOne) {
  // Static storage lets the lambda below use the vector without a capture, which it needs to
  // convert to a plain function pointer.
  static std::vector<std::pair<int, std::string>> sent;
  sent.clear();
  Report_FrameRates();  // nothing installed: dropped
  const tReportHooks sender = {[](int kind, const char* text) { sent.emplace_back(kind, text); }};
  Report_SetHooks(&sender);
  Report_SystemDescription();
  Report_RaceStatistics(14.9, 2.2, 0.7, 0x12345, 1);
  Report_FrameRates();
  Report_SetHooks(nullptr);
  Report_FrameRates();
  ASSERT_EQ(sent.size(), 3u);
  // The kind is not the text's leading number: kind 1 carries a text starting with 2, and kind 2
  // one starting with 1.
  EXPECT_EQ(sent[0].first, 1);
  EXPECT_EQ(sent[0].second.rfind("2,", 0), 0u) << sent[0].second;
  EXPECT_EQ(sent[1].first, 2);
  EXPECT_EQ(sent[1].second.rfind("1,", 0), 0u) << sent[1].second;
  EXPECT_EQ(sent[2], std::make_pair(3, std::string("1,60,60,60")));
}

TEST(Reports, RemoteDebugServerIsLoopbackUnlessSet) {
  testsupport::TempEnv env;
  EXPECT_EQ(DebugChannel_Address(), "127.0.0.1");
  host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "DebugServer", "10.1.2.3");
  EXPECT_EQ(DebugChannel_Address(), "10.1.2.3");
  EXPECT_EQ(kDebugChannelPort, 6660);
}
