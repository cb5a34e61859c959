// The front end's text provider over the demo texts, and the formatters of numbers, money and
// race times.
#include "frontend/fetext.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/texts_fixture.h"

namespace {

// Compares text lookups and formatter results with fixed tables of expected strings. The lookup
// tests go through the one global provider, gFeTextProvider, with the demo texts supplied by the
// fixture, while the number and money formatters are tested without it. Language reaches the code
// by two routes: the provider's SetLanguage for the texts, and gGameOptions for race times. The
// helper here turns a null text into an empty string, so that an empty result can be compared like
// the others.
std::string Text(const GString& s) { return s.GetText() ? s.GetText() : ""; }

using TextProvider = DemoTexts;

// Ids run from 1 to 3523. Zero is the answer for a name not found and is itself no valid id, so 0
// and 3524 probe both sides of the range.
TEST_F(TextProvider, KeyNamesAndIds) {
  FETextProvider& p = gFeTextProvider;
  EXPECT_EQ(p.FindTextId("kTxtYes"), 2);
  EXPECT_EQ(p.FindTextId("KTxtYes"), 0);  // first letter must be 'k'
  EXPECT_EQ(p.FindTextId("xTxtYes"), 0);
  EXPECT_EQ(p.FindTextId("kTxtyes"), 0);  // case-sensitive
  EXPECT_EQ(p.FindTextId(nullptr), 0);
  EXPECT_EQ(p.FindTextId("kTxtNoSuchText"), 0);
  EXPECT_STREQ(p.GetTextName(2), "kTxtYes");
  EXPECT_EQ(p.GetTextName(0), nullptr);
  EXPECT_EQ(p.GetTextName(3524), nullptr);
  EXPECT_STREQ(p.GetText(2), "Yes");
  EXPECT_EQ(p.GetText(0), nullptr);
  EXPECT_EQ(p.GetText(3524), nullptr);
  EXPECT_EQ(p.GetTextLength(2), 3);
  EXPECT_EQ(p.GetTextLength(3524), 0);
}

TEST_F(TextProvider, LanguagesSwitchTheFileRead) {
  FETextProvider& p = gFeTextProvider;
  EXPECT_EQ(p.GetLanguageCount(), 6);
  GString name;
  const char* names[] = {"english", "german", "french", "spanish", "italian", "swedish"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(p.GetLanguageName(name, i).GetText(), names[i]);
  EXPECT_TRUE(p.GetLanguageName(name, 6).IsEmpty());
  EXPECT_TRUE(p.GetLanguageName(name, -1).IsEmpty());

  EXPECT_STREQ(p.GetText(2), "Yes");  // English loaded
  // The six languages have indices 0 to 5, so 6 is one past the end and English stays in force.
  p.SetLanguage(6);
  EXPECT_EQ(p.GetLanguage(), 0);
  EXPECT_STREQ(p.GetText(2), "Yes");
  p.SetLanguage(1);
  EXPECT_EQ(p.GetLanguage(), 1);
  EXPECT_STREQ(p.GetText(2), "Ja");  // the loaded English table was dropped
  // A string holding a text id follows the language.
  GString yes = FeTextById(2);
  // The string was made while German was set and is not rebuilt below: it looks its text up again
  // on each GetText.
  EXPECT_STREQ(yes.GetText(), "Ja");
  p.SetLanguage(0);
  EXPECT_STREQ(yes.GetText(), "Yes");
}

TEST_F(TextProvider, EnumerationStopsWhenTheCallbackSaysSo) {
  struct Seen {
    std::vector<int> ids;
    int stopAt;
  } seen{{}, 3};
  // Returning 0 stops the enumeration and any other value continues it. A wrong text or key for id
  // 2 also stops it, which leaves the list of ids too short for the check below.
  auto callback = [](const char* text, const char* key, int32_t id, void* user) -> int {
    auto* s = static_cast<Seen*>(user);
    s->ids.push_back(id);
    if (id == 2 && (std::strcmp(text, "Yes") || std::strcmp(key, "kTxtYes"))) return 0;
    return id == s->stopAt ? 0 : 7;
  };
  // The result is the callback's last answer: 0 when it stopped at id 3, 7 when it ran to the end.
  EXPECT_EQ(gFeTextProvider.EnumTextsResult(callback, &seen), 0);
  EXPECT_EQ(seen.ids, (std::vector<int>{1, 2, 3}));
  // No id equals -1, so this run visits all the texts.
  seen = {{}, -1};
  EXPECT_EQ(gFeTextProvider.EnumTextsResult(callback, &seen), 7);
  EXPECT_EQ(seen.ids.size(), 3523u);
  EXPECT_EQ(seen.ids.back(), 3523);
  EXPECT_EQ(gFeTextProvider.EnumTextsResult(nullptr, nullptr), 0);
}

TEST_F(TextProvider, TextsByIdAndFormats) {
  EXPECT_STREQ(FeTextById(3).GetText(), "No");
  EXPECT_EQ(FeTextById(3).GetTextId(), 3);
  EXPECT_TRUE(FeTextById(0).IsEmpty());
  EXPECT_TRUE(FeTextById(9999).IsEmpty());
  int id = gFeTextProvider.FindTextId("kTxtLoadingFailureCar");  // "Car %d could not be loaded."
  ASSERT_NE(id, 0);
  EXPECT_EQ(Text(FeFormatTextById(id, 7)), "Car 7 could not be loaded.");
  EXPECT_EQ(Text(FeFormatString("%s-%03d", "a", 5)), "a-005");
}

TEST_F(TextProvider, MetricUnitsFollowTheOptionAtOnce) {
  gGameOptions.hud.units = static_cast<GameSetup_units>(1);
  EXPECT_EQ(FeUseMetricUnits(), 1);
  gGameOptions.hud.units = static_cast<GameSetup_units>(0);
  EXPECT_EQ(FeUseMetricUnits(), 0);
}

// Only non-negative values are grouped here: -5000 keeps its plain digits, unlike in
// FeFormatMoney.
TEST(Formatting, Numbers) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {999999, "999,999"}, {1000000, "1,000,000"},
      {1234567890, "1,234,567,890"},  // every group, not "1234,567,890"
      {2147483647, "2,147,483,647"}, {-5000, "-5000"}, {-1234567, "-1234567"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(FeFormatNumber(c.value)), c.text) << c.value;
}

// Python's thousands grouping is an independent check of ours for every non-negative value.
TEST(Formatting, NumbersAgreeWithPython) {
  const std::vector<int32_t> values = {0, 7, 999, 1000, 12345, 999999, 1000000, 1234567890, 2147483647};
  std::string script = "import sys\nfor n in [";
  for (int32_t v : values) script += std::to_string(v) + ",";
  // The list's trailing comma is legal Python, and print puts each number on a line of its own to
  // match the reading loop.
  script += "]: print(format(n, ','))";
  std::string command = "python3 -c \"" + script + "\" 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> lines;
  char line[64];
  while (std::fgets(line, sizeof line, pipe)) lines.emplace_back(line, std::strcspn(line, "\n"));
  // Error output is discarded above, so a missing interpreter shows only as a non-zero exit status
  // or as no lines.
  if (::pclose(pipe) != 0 || lines.empty()) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(lines.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(Text(FeFormatNumber(values[i])), lines[i]) << values[i];
}

// Fractions are dropped toward zero, so 1234.99 gives $1,234, and -0.9 gives $0 with no minus
// sign. For larger negative amounts the sign stands before the dollar sign and the digits are
// grouped.
TEST(Formatting, Money) {
  const struct {
    double amount;
    int32_t dollar;
    const char* text;
  } cases[] = {
      {1234.99, 1, "$1,234"}, {-1234567, 1, "-$1,234,567"}, {-50, 0, "-50"}, {0.5, 0, "0"},
      {0.5, 1, "$0"},         {-0.9, 1, "$0"},              {999, 1, "$999"}, {1000, 0, "1,000"},
      {100000, 0, "100,000"}, {5, 0x100, "5"},  // only the flag's low byte counts
  };
  for (const auto& c : cases) EXPECT_EQ(Text(FeFormatMoney(c.amount, c.dollar)), c.text) << c.amount;
}

// The expected texts fit 64 units to the second: 5000 / 64 is 78.125 s, cut to 1:18.12, and 63 /
// 64 is 0.984 s, cut to 0:00.98. Kind 0 shows the seconds as 00, kind 1 the hundredths as 00, and
// kind 2 shows both. Other kinds give an empty text, and a negative time is shown by its
// magnitude.
TEST_F(TextProvider, RaceTimesFollowTheLanguage) {
  const struct {
    int32_t time, kind;
    teLanguage language;
    const char* text;
  } cases[] = {
      {5000, 0, kLangEnglish, "1:00"},     {5000, 1, kLangEnglish, "1:18.00"},
      {5000, 2, kLangEnglish, "1:18.12"},  {5000, 2, kLangGerman, "1:18:12"},
      {5000, 2, kLangSwedish, "1.18,12"},  {-5000, 2, kLangEnglish, "1:18.12"},
      {5000, 2, kLangFrench, "1'18\\12"},  {5000, 2, kLangItalian, "1'18\\12"},
      {63, 2, kLangEnglish, "0:00.98"},    {5000, 3, kLangEnglish, ""},
      {5000, -1, kLangEnglish, ""},
  };
  for (const auto& c : cases) {
    // The formatter reads the language from the options at each call, so no SetLanguage is needed.
    gGameOptions.language = c.language;
    EXPECT_EQ(Text(FeFormatRaceTime(c.time, c.kind)), c.text) << c.time << " kind " << c.kind;
  }
}

}  // namespace
