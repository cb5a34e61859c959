/*
 * Checks the string class both as a holder of characters and as a reference to a translated text
 * id, along with the size estimate for formatting. StringTest installs FakeProvider, and a string
 * holding an id looks its text up there when read, so changing the language changes what it
 * returns. Editing such a string turns it into plain characters. The last test compares formatted
 * output with snprintf over thousands of generated formats.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gui/gstring.h"
#include "gui/gtext.h"

namespace {

// A two-language table: id 1 "kTxtYes", id 2 "kTxtNo".
class FakeProvider : public GTextProvider {
 public:
  const char* GetText(int32_t id) override {
    if (id == 1) return language_ ? "Ja" : "Yes";
    if (id == 2) return language_ ? "Nein" : "No";
    return nullptr;
  }
  int32_t FindTextId(const char* key) override {
    if (!key) return 0;
    if (!std::strcmp(key, "kTxtYes")) return 1;
    if (!std::strcmp(key, "kTxtNo")) return 2;
    return 0;
  }
  int32_t GetTextLength(int32_t id) override {
    const char* t = GetText(id);
    return t ? static_cast<int32_t>(std::strlen(t)) : 0;
  }
  const char* GetTextName(int32_t id) override { return id == 1 ? "kTxtYes" : id == 2 ? "kTxtNo" : nullptr; }
  int32_t GetLanguageCount() override { return 2; }
  void SetLanguage(int32_t index) override { language_ = index; }
  GString& GetLanguageName(GString& out, int32_t index) override {
    out.Assign(index ? "Deutsch" : "English");
    return out;
  }
  int32_t GetLanguage() override { return language_; }
  void EnumTexts(GEnumTextsCallback callback, void* user) override {
    for (int32_t id = 1; id <= 2; ++id)
      if (!callback(GetText(id), GetTextName(id), id, user)) return;
  }

 private:
  int32_t language_ = 0;
};

class StringTest : public ::testing::Test {
 protected:
  void SetUp() override { GSetTextProvider(&provider_); }
  // provider_ is destroyed with the fixture, so the global pointer to it has to be cleared here.
  void TearDown() override { GSetTextProvider(nullptr); }
  FakeProvider provider_;
};

TEST(TextProvider, NothingWithoutAProvider) {
  GSetTextProvider(nullptr);
  EXPECT_EQ(GGetText(1), nullptr);
  EXPECT_EQ(GGetTextLength(1), 0);
  EXPECT_EQ(GFindTextId("kTxtYes"), 0);
  int32_t index = 7;
  GString name("unchanged");
  // On failure both outputs keep what they held.
  EXPECT_EQ(GGetLanguage(index, name), 0);
  EXPECT_EQ(index, 7);
  EXPECT_TRUE(name.EqualsText("unchanged"));

  GString s;
  EXPECT_EQ(s.SetTextKey("kTxtYes"), 0) << "an unknown key is kept as characters";
  EXPECT_TRUE(s.EqualsText("kTxtYes"));
  EXPECT_EQ(s.SetTextId(1), 0);
}

TEST_F(StringTest, TextIdsFollowTheLanguage) {
  GString s;
  ASSERT_EQ(s.SetTextKey("kTxtYes"), 1);
  EXPECT_EQ(s.GetTextId(), 1);
  EXPECT_STREQ(s.GetText(), "Yes");
  // The copy holds id 1 rather than the characters Yes, so it reads as Ja once the language
  // changes.
  GString copy(s);
  EXPECT_EQ(copy.GetTextId(), 1) << "copies keep the id";
  GSetLanguage(1);
  EXPECT_STREQ(copy.GetText(), "Ja");
  EXPECT_EQ(copy.GetLength(), 2);
  EXPECT_STREQ(copy.GetTextKey(), "kTxtYes");
  int32_t index = -1;
  GString name;
  EXPECT_EQ(GGetLanguage(index, name), 1);
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(name.EqualsText("Deutsch"));
  // Back to the first language, so the upper-case text below starts from Yes and not from Ja.
  GSetLanguage(0);

  copy.MakeUpper();
  EXPECT_EQ(copy.GetTextId(), 0);
  EXPECT_STREQ(copy.GetText(), "YES");
  EXPECT_EQ(s.GetTextId(), 1) << "the original keeps its id";

  GString plain;
  EXPECT_EQ(plain.SetTextKey("Hello"), 0);
  EXPECT_STREQ(plain.GetText(), "Hello");
  EXPECT_EQ(plain.SetTextKey(nullptr), 0);
  EXPECT_TRUE(plain.IsEmpty());
  EXPECT_EQ(plain.SetTextId(99), 0) << "unknown ids are refused";

  GSetTextProvider(nullptr);
  EXPECT_EQ(s.GetText(), nullptr) << "an id reads as no text without a provider";
  EXPECT_EQ(s.GetLength(), 0);
}

TEST_F(StringTest, ThreeStatesAndComparisons) {
  // none has no text at all, while zero has text of length 0. IsEmpty and EqualsText tell the two
  // apart; operator== does not.
  GString none, zero("");
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_FALSE(zero.IsEmpty());
  EXPECT_EQ(zero.GetLength(), 0);
  ASSERT_NE(zero.GetText(), nullptr);
  EXPECT_STREQ(zero.GetText(), "");
  EXPECT_TRUE(none == zero);
  EXPECT_FALSE(none.EqualsText(""));
  EXPECT_TRUE(none.EqualsText(nullptr));
  EXPECT_TRUE(GString("AbC").EqualsNoCase(GString("aBc")));
  EXPECT_FALSE(GString("AbC").EqualsText("abc"));
  EXPECT_TRUE(GString("AbC").EqualsNoCaseText("ABC"));
}

// A negative position moves to 0 without shortening the count, so -2, 3 gives abc and not a. A
// count past the end is cut to what is left, and a start at the end or a count below 1 gives no
// text.
TEST_F(StringTest, MidOnOutOfRangeArguments) {
  const GString six("abcdef");
  struct Row {
    int32_t position, count;
    const char* expected;  // null: no text
  } rows[] = {
      {-2, 3, "abc"}, {4, 10, "ef"}, {6, 1, nullptr}, {0, 0, nullptr}, {2, -1, nullptr}, {0, 6, "abcdef"},
  };
  for (const Row& row : rows) {
    GString out("old");
    six.Mid(row.position, row.count, out);
    if (row.expected) EXPECT_STREQ(out.GetText(), row.expected) << row.position << "," << row.count;
    else EXPECT_TRUE(out.IsEmpty()) << row.position << "," << row.count;
  }
  GString self("abcdef");
  // Source and target are the same string here, so Mid must not overwrite the text before it has
  // taken the part it needs.
  self.Mid(1, 2, self);
  EXPECT_STREQ(self.GetText(), "bc");
}

TEST_F(StringTest, EditingAndSearch) {
  GString s("hello");
  s.Insert(-5, GString(">"));
  s.Insert(99, GString("<"));
  s.Insert(3, GString("--"));
  // Positions are clamped: -5 inserts in front and 99 appends, giving >hello<, and the dashes then
  // go in at index 3.
  EXPECT_STREQ(s.GetText(), ">he--llo<");
  s.DeleteAt(0);
  s.DeleteAt(100);
  s.InsertChar(s.GetLength(), '!');
  s.SetAt(0, 'H');
  EXPECT_STREQ(s.GetText(), "He--llo<!");
  // Searching for 0 finds the terminator, here at index 9.
  EXPECT_EQ(s.FindChar(0), s.GetLength());
  EXPECT_EQ(s.FindChar('l'), 4);
  EXPECT_EQ(s.ReverseFindChar('l'), 5);
  EXPECT_EQ(s.Find("llo"), 4);
  EXPECT_EQ(s.FindNoCase("LLO<"), 4);
  EXPECT_EQ(s.Find(nullptr), -1);

  GString t("  \tpad  ");
  t.TrimRight();
  t.TrimLeft();
  EXPECT_STREQ(t.GetText(), "\tpad") << "only spaces are blanks";
  // The set works character by character from the left: the tab goes, then p stops it although d
  // is also in the set.
  t.TrimLeftSet("\td");
  t.TrimRightChar('d');
  EXPECT_STREQ(t.GetText(), "pa");

  GString id;
  id.SetTextId(2);
  id += GString("!");
  EXPECT_STREQ(id.GetText(), "No!");
  EXPECT_EQ(id.GetTextId(), 0);
  EXPECT_STREQ((GString("a") + "b" + GString("c")).GetText(), "abc");
  EXPECT_STREQ(("x" + GString("y")).GetText(), "xy");
  EXPECT_EQ(GString("-42abc").ToInt(), -42);
  EXPECT_EQ(GString().ToInt(), 0);
}

TEST_F(StringTest, FormatAndItsMeasure) {
  GString s;
  EXPECT_EQ(s.Format("%d-%s", 7, "x"), 3);
  EXPECT_STREQ(s.GetText(), "7-x");
  // volatile keeps the compiler from seeing a constant null and warning about the call or
  // rewriting it.
  const char* volatile nothing = nullptr;
  EXPECT_EQ(s.Format("%s", static_cast<const char*>(nothing)), 6);
  EXPECT_STREQ(s.GetText(), "(null)");
  EXPECT_EQ(s.Format("%s", ""), 0);
  EXPECT_TRUE(s.IsEmpty()) << "a format producing nothing leaves no text";

  auto measure = [](const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = GString::MeasureFormat(format, args);
    va_end(args);
    return n;
  };
  // The measure is room to reserve, not the exact length: %5.2f writes five characters here but
  // measures 10, and %d writes one but measures 32. The # flag adds two for the 0x prefix, giving
  // 34.
  EXPECT_EQ(measure("%5.2f", 3.14159), 10);
  EXPECT_EQ(measure("%d", 1), 32);
  EXPECT_EQ(measure("100%%"), 4);
  EXPECT_EQ(measure("%s", static_cast<const char*>(nothing)), 6);
  EXPECT_EQ(measure("%#x", 1), 34);
  EXPECT_EQ(measure("%-*s", -12, "ab"), 12) << "a negative '*' width is a left-justified one";
}

// glibc's vsnprintf is the oracle: whatever it writes, the measure must leave room for.
TEST_F(StringTest, MeasureIsNeverBelowWhatVsnprintfProduces) {
  // The fixed seed repeats the same formats on each run, so a failure can be reproduced.
  std::mt19937 random(12345);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // The pick calls below use literal counts, 9 flag sets, 7 doubles, 5 ints and 4 texts, so a new
  // entry is not reached until its count is raised too.
  const char* flagSets[] = {"", "-", "+", "0", " ", "#", "-+", "+0#", " #"};
  const char conversions[] = {'d', 'i', 'u', 'x', 'X', 'o', 'c', 's', 'e', 'g', 'G', 'f', 'p'};
  const double doubles[] = {0.0, -1.5, 3.14159, 1e300, -2.5e-300, 123456789.125, 1e20};
  const int ints[] = {0, -1, 2147483647, -2147483647 - 1, 42};
  const char* texts[] = {"", "a", "hello world", "0123456789012345678901234567890123456789"};
  char expected[4096];
  for (int round = 0; round < 4000; ++round) {
    // The < and > keep the output non-empty even when the conversion writes nothing, as %.0s does,
    // and show whether the text after it survives.
    std::string format = "<";
    const char c = conversions[pick(sizeof conversions)];
    format += '%';
    format += flagSets[pick(9)];
    if (pick(2)) format += std::to_string(pick(60));
    // Precision stays below 30 for f because 1e300 already prints 301 digits; the longest result
    // then fits well inside expected.
    if (pick(2)) format += "." + std::to_string(pick(c == 'f' ? 30 : 120));
    if (pick(3) == 0 && std::strchr("diuxXo", c)) format += "ll";
    format += c;
    format += ">";
    GString s;
    int produced = 0;
    const char* f = format.c_str();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat"
    // The argument must have the type the conversion reads, or the variadic calls are undefined; c
    // and the integer conversions share the default branch.
    switch (c) {
      case 'e': case 'g': case 'G': case 'f': {
        const double v = doubles[pick(7)];
        produced = std::snprintf(expected, sizeof expected, f, v);
        s.Format(f, v);
        break;
      }
      case 's': {
        const char* t = texts[pick(4)];
        produced = std::snprintf(expected, sizeof expected, f, t);
        s.Format(f, t);
        break;
      }
      case 'p': {
        void* p = &s;
        produced = std::snprintf(expected, sizeof expected, f, p);
        s.Format(f, p);
        break;
      }
      default:
        if (format.find("ll") != std::string::npos) {
          const long long v = pick(2) ? -1234567890123456789LL : 9223372036854775807LL;
          produced = std::snprintf(expected, sizeof expected, f, v);
          s.Format(f, v);
        } else {
          const int v = ints[pick(5)];
          produced = std::snprintf(expected, sizeof expected, f, v);
          s.Format(f, v);
        }
    }
#pragma GCC diagnostic pop
    ASSERT_GT(produced, 0) << format;
    ASSERT_EQ(s.GetLength(), produced) << format << " measured too little";
    // Compared with memcmp and not as strings, because %c with the value 0 puts a null byte inside
    // the output.
    ASSERT_EQ(std::memcmp(s.GetText(), expected, static_cast<size_t>(produced)), 0) << format;
  }
}

}  // namespace
