/*
 * Checks the loading of the game's text file and the lookups in it by number and by key. The good
 * cases read the demo's files in the build folder; the bad ones spoil a small image made here and
 * pass it to the checker or load it from a temporary folder. The loaded text and the report hook
 * are global, so the fixture frees and sets them around each test, and the hook's last message is
 * kept for comparison.
 */
#include "shell/textsys.h"

#include "host/registry.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"

#include "support/paths.h"
#include "support/tempenv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

using testsupport::TempEnv;

namespace {

std::string gReported;
void Capture(const char* text) { gReported = text; }

class Texts : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", testsupport::BuildDir() + "/demo");
    ASSERT_EQ(Paths_Init(), 0);
    // A failed load is not tried again until TextSys_Free, so a state left by another test would
    // decide this one's result.
    TextSys_Free();
    TextSys_SetReport(Capture);
    gReported.clear();
    gGameOptions.language = kLangEnglish;
  }
  void TearDown() override {
    TextSys_Free();
    TextSys_SetReport(nullptr);
  }
  TempEnv env;
};

// A sound image of n texts "t1".."t3523".
std::vector<uint8_t> Image() {
  // The layout is a table of 32-bit offsets, low byte first, then the zero-terminated texts in
  // order. With 3524 entries the first text starts at 3524 * 4 = 14096; entry 0 is an empty text.
  std::vector<uint8_t> img(kTextCount * 4);
  for (int n = 0; n < kTextCount; ++n) {
    uint32_t at = static_cast<uint32_t>(img.size());
    for (int b = 0; b < 4; ++b) img[4 * n + b] = static_cast<uint8_t>(at >> (8 * b));
    std::string t = n ? "t" + std::to_string(n) : "";
    img.insert(img.end(), t.begin(), t.end());
    img.push_back(0);
  }
  return img;
}

void SetOffset(std::vector<uint8_t>& img, int n, uint32_t at) {
  for (int b = 0; b < 4; ++b) img[4 * n + b] = static_cast<uint8_t>(at >> (8 * b));
}

}  // namespace

TEST_F(Texts, LookupsByNumberAndKey) {
  // Valid numbers run from 1 to 3523; these two are the neighbours on either side.
  EXPECT_EQ(TextSys_GetText(0), nullptr);
  EXPECT_EQ(TextSys_GetText(3524), nullptr);
  EXPECT_STREQ(TextSys_GetText(2), "Yes");
  EXPECT_EQ(TextSys_GetTextLength(2), 3);
  EXPECT_EQ(TextSys_GetTextLength(3523), static_cast<int>(std::strlen(TextSys_GetText(3523))));
  EXPECT_EQ(TextSys_GetTextLength(0), 0);

  // Keys match exactly: case counts, and so do the trailing spaces of the padded kTxtTQN_ERR key.
  // A kEnum key carries its number in the name, and kEnum0 gives index 0 without a text.
  struct {
    const char* key;
    int index;
    bool text;
  } const cases[] = {
      {"kTxtYes", 2, true},        {"kEnum0", 0, false},      {"kEnum12", 12, true},
      {"kEnum3524", -1, false},    {"kTxtNULL", 0, false},    {"kTxtTQN_ERR", -1, false},
      {"kTxtTQN_ERR                           ", 3380, true}, {"kUnused205", -1, false},
      {"kTxtyes", -1, false},      {"Yes", -1, false},        {"kTextConnectionLost", 2160, true},
  };
  for (const auto& c : cases) {
    // No row expects 99, so a lookup that left the index unwritten on failure would show.
    int index = 99;
    const char* text = TextSys_FindText(c.key, &index);
    if (std::string(c.key).rfind("kTxtTQN_ERR ", 0) == 0 || std::string(c.key) == "kTextConnectionLost") {
      EXPECT_GT(index, 0) << c.key;  // numbers from the key table itself
      EXPECT_STREQ(TextSys_KeyName(index), c.key);
    } else {
      EXPECT_EQ(index, c.index) << c.key;
    }
    EXPECT_EQ(text != nullptr, c.text) << c.key;
  }
  EXPECT_STREQ(TextSys_FindText("kTextConnectionLost", nullptr), "The connection was lost.");
  EXPECT_STREQ(TextSys_KeyName(3524), "");
  EXPECT_TRUE(gReported.empty());
}

TEST_F(Texts, SwitchingLanguageReloads) {
  // Nothing here calls TextSys_Load: the first lookup after a free brings in the file of the
  // current language. When that file is missing, TextSys_GetText gives null but TextSys_Get gives
  // an empty string.
  EXPECT_STREQ(TextSys_Get(3), "No");
  TextSys_Free();
  gGameOptions.language = kLangGerman;
  EXPECT_STREQ(TextSys_Get(3), "Nein");
  TextSys_Free();
  gGameOptions.language = kLangFrench;  // no French file in the demo
  EXPECT_EQ(TextSys_GetText(3), nullptr);
  EXPECT_STREQ(TextSys_Get(3), "");
  EXPECT_NE(gReported.find("text.fre is missing!"), std::string::npos);
}

TEST_F(Texts, BadFilesAreRejectedWithAClearError) {
  EXPECT_EQ(TextSys_Check(Image(), "f"), "");
  // Each row breaks one rule of the layout. Offset 8 lies inside the table, 0x80000000 is negative
  // as a signed number, size - 2 puts entry 100 behind entry 101, and 100 bytes hold just 25
  // offsets.
  struct {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
  } const cases[] = {
      {"last offset past the end", [](std::vector<uint8_t>& i) { SetOffset(i, 3523, static_cast<uint32_t>(i.size() + 10)); }},
      {"negative last offset", [](std::vector<uint8_t>& i) { SetOffset(i, 3523, 0x80000000u); }},
      {"offset inside the table", [](std::vector<uint8_t>& i) { SetOffset(i, 5, 8); }},
      {"out of order", [](std::vector<uint8_t>& i) { SetOffset(i, 100, static_cast<uint32_t>(i.size() - 2)); }},
      {"not terminated", [](std::vector<uint8_t>& i) { i.back() = 'x'; }},
      {"truncated table", [](std::vector<uint8_t>& i) { i.resize(100); }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> img = Image();
    c.spoil(img);
    std::string problem = TextSys_Check(img, "text.eng");
    EXPECT_NE(problem.find("text.eng file is outta sync with source code! (A)"), std::string::npos) << c.what;
  }

  // A whole load: the error is reported and nothing is served.
  std::filesystem::create_directories(env.path("Data/Text"));
  std::vector<uint8_t> img = Image();
  SetOffset(img, 3523, static_cast<uint32_t>(img.size() + 1));
  testsupport::WriteFile(env.path("Data/Text/text.eng"), std::string(img.begin(), img.end()));
  // The path moves to the temporary folder and Paths_Init runs again, so that the load finds the
  // spoiled file instead of the demo's.
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir());
  ASSERT_EQ(Paths_Init(), 0);
  EXPECT_FALSE(TextSys_Load(0));
  EXPECT_NE(gReported.find("outta sync"), std::string::npos);
  EXPECT_EQ(TextSys_GetText(1), nullptr);
  EXPECT_FALSE(TextSys_Load(9));  // already tried: not again until freed
  TextSys_Free();
  // After the free, language number 9 is itself examined and gets its own message.
  EXPECT_FALSE(TextSys_Load(9));
  EXPECT_EQ(gReported, "Internal Error#0 Textsys.cpp(52) ");
}
