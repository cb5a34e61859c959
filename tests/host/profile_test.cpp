// The profile reader's lookups by path with their cache, and the C runtime's random numbers.
#include "host/crand.h"
#include "host/profile.h"

#include "support/tempenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using testsupport::TempEnv;
using testsupport::WriteFile;

namespace {

TEST(ProfileLookup, StringsFollowTheWindowsRules) {
  TempEnv env;
  const std::string path = env.path("info.ini");
  WriteFile(path,
            "; a comment\r\n[BaseTrackData]\r\n  Id = 12 \r\nname=\"kTxtTriOval\"\r\nempty=\r\nid=13\r\n"
            "[other]\r\nid=99\r\n");
  char text[8];
  const struct {
    const char* section;
    const char* key;
    const char* fallback;
    size_t size;
    const char* value;
    size_t copied;
  } cases[] = {
      {"basetrackdata", "ID", "x", sizeof text, "12", 2},        // any case; the first of repeated keys
      {"BASETRACKDATA", "name", "", sizeof text, "kTxtTri", 7},  // quotes dropped, cut to the buffer
      {"basetrackdata", "empty", "def", sizeof text, "", 0},     // present but empty: not the fallback
      {"basetrackdata", "missing", "def  ", sizeof text, "def", 3},  // the fallback without trailing blanks
      {"nosection", "id", "7", sizeof text, "7", 1},
      {"other", "id", "", 2, "9", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(profile::GetString(path, c.section, c.key, c.fallback, text, c.size), c.copied) << c.key;
    EXPECT_STREQ(text, c.value) << c.key;
  }
  EXPECT_EQ(profile::GetString(env.path("none.ini"), "a", "b", "gone", text, sizeof text), 4u);
  EXPECT_STREQ(text, "gone");
}

TEST(ProfileLookup, IntegersTakeTheLeadingNumberOrTheFallback) {
  TempEnv env;
  const std::string path = env.path("n.ini");
  WriteFile(path, "[n]\na=42\nb=-7\nc=0x1F\nd=12abc\ne=abc\nf=\ng=+5\nh=4294967295\n");
  const struct {
    const char* key;
    int32_t value;
  } cases[] = {{"a", 42}, {"b", -7}, {"c", 31}, {"d", 12}, {"e", 0}, {"f", -1}, {"g", 5}, {"h", -1}, {"zz", -1}};
  for (const auto& c : cases) EXPECT_EQ(profile::GetInt(path, "n", c.key, -1), c.value) << c.key;
}

TEST(ProfileLookup, TheCacheSeesAFileChangeAndItsRemoval) {
  TempEnv env;
  const std::string path = env.path("c.ini");
  WriteFile(path, "[s]\nk=1\n");
  const auto first = profile::Load(path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(profile::Load(path), first);  // parsed once
  // Written through the writer: the next lookup reads the new text, whatever the clock did.
  ASSERT_TRUE(profile::WriteWholeFile(path, "[s]\nk=2\n"));
  EXPECT_EQ(profile::GetInt(path, "s", "k", 0), 2);
  // Written behind its back, longer: seen by its size.
  WriteFile(path, "[s]\nk=345\n");
  EXPECT_EQ(profile::GetInt(path, "s", "k", 0), 345);
  std::remove(path.c_str());
  EXPECT_EQ(profile::Load(path), nullptr);
  EXPECT_EQ(profile::GetInt(path, "s", "k", 0), 0);
}

TEST(ProfileLookup, ManyThreadsReadOneFile) {
  TempEnv env;
  const std::string path = env.path("t.ini");
  WriteFile(path, "[s]\nk=8\n");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (profile::GetInt(path, "s", "k", 0) != 8) ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The sequence every program built with that runtime drew.
TEST(CrtRand, MatchesTheRuntimesSequence) {
  host::CrtSrand(1);
  const int first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int v : first) EXPECT_EQ(host::CrtRand(), v);
  host::CrtSrand(1);
  EXPECT_EQ(host::CrtRand(), 41);  // a seed starts the sequence again
  host::CrtSrand(0);
  EXPECT_EQ(host::CrtRand(), 38);
  for (int i = 0; i < 100000; ++i) {
    const int v = host::CrtRand();
    ASSERT_TRUE(v >= 0 && v <= host::kCrtRandMax);
  }
}

}  // namespace
