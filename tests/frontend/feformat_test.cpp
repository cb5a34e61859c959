// Formats from data and servers: the checked substitution as a table, game texts whose conversions
// differ between languages, and server addresses with percent-encoded texts (checked against
// Python's urllib).
#include "frontend/feformat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "db/dblists.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetext.h"
#include "frontend/quelmlists.h"
#include "frontend/texts_fixture.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace {

// A result comes back just when every conversion fits the type of its argument and the counts
// agree. Anything else gives nullopt, not a partly filled text.
TEST(CheckedFormat, Table) {
  const std::optional<std::string> none;
  EXPECT_EQ(FeFormatChecked("%d", 42), std::optional<std::string>("42"));
  EXPECT_EQ(FeFormatChecked("id=%d&n=%s", 7, "Bob"), std::optional<std::string>("id=7&n=Bob"));
  EXPECT_EQ(FeFormatChecked("%0.1f Km", 12.34), std::optional<std::string>("12.3 Km"));
  EXPECT_EQ(FeFormatChecked("%5.2f|%-4d|%03u|%x", 1.5, 3, 7u, 255), std::optional<std::string>(" 1.50|3   |007|ff"));
  EXPECT_EQ(FeFormatChecked("100%%"), std::optional<std::string>("100%"));
  EXPECT_EQ(FeFormatChecked("%ld and %lu", int64_t{-5}, uint64_t{5}), std::optional<std::string>("-5 and 5"));
  // In printf %n writes through a pointer argument, so it is refused whatever is passed.
  EXPECT_EQ(FeFormatChecked("%n", 1), none);
  EXPECT_EQ(FeFormatChecked("%s", 3), none) << "a text conversion given an integer";
  EXPECT_EQ(FeFormatChecked("%d", "text"), none);
  EXPECT_EQ(FeFormatChecked("%f", 3), none);
  // A star would take the width from the arguments. It is refused although the two integers given
  // here would satisfy it, and the same goes for a starred precision.
  EXPECT_EQ(FeFormatChecked("%*d", 3, 4), none);
  EXPECT_EQ(FeFormatChecked("%.*f", 3, 4.0), none);
  EXPECT_EQ(FeFormatChecked("%d %d", 1), none) << "one conversion too many";
  EXPECT_EQ(FeFormatChecked("%d", 1, 2), none) << "one argument too many";
  EXPECT_EQ(FeFormatChecked("50%"), none);
  EXPECT_EQ(FeFormatChecked(nullptr), none);
  // Long enough to show that the result is not cut to a small fixed buffer: 5000 characters and
  // the two brackets make 5002.
  const std::string longText(5000, 'a');
  EXPECT_EQ(FeFormatChecked("<%s>", longText.c_str())->size(), 5002u);
}

// A language's table with one text replaced, written where the demo's texts are read from.
std::vector<uint8_t> WithText(const std::vector<uint8_t>& table, int id, const std::string& text) {
  // The table begins with kTextCount offsets of four bytes each, lowest byte first, counted from
  // the start of the table. The texts follow, each ended by a zero byte.
  auto offset = [&](int n) {
    const uint8_t* p = table.data() + 4 * n;
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (p[3] << 24));
  };
  std::vector<std::string> texts(kTextCount);
  for (int n = 1; n < kTextCount; ++n) texts[n] = reinterpret_cast<const char*>(table.data() + offset(n));
  texts[id] = text;
  std::vector<uint8_t> out(kTextCount * 4);
  for (int n = 1; n < kTextCount; ++n) {
    // The current size is where the next text will land, so it must be taken before the insert.
    // Text 1 gets kTextCount * 4, the first byte after the offsets.
    const uint32_t at = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[4 * n + i] = static_cast<uint8_t>(at >> (8 * i));
    out.insert(out.end(), texts[n].begin(), texts[n].end());
    out.push_back(0);
  }
  // Slot 0 has no text of its own and was left at zero, which would point at the offsets
  // themselves. It shares the offset of text 1 instead.
  for (int i = 0; i < 4; ++i) out[i] = out[4 + i];
  return out;
}

// A file that cannot be opened gives an empty vector, which the tests use to tell that a language
// is absent.
std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class TextFormats : public DemoTexts {};

TEST_F(TextFormats, EveryLanguageHasTheFirstLanguagesConversions) {
  const std::string dir = testsupport::BuildDir() + "/demo/Data/Text/";
  // Collects the conversions of every text in one language. The loaded table must be freed after
  // the language is set, or the reads that follow would still come from the previous one.
  auto conversions = [](int lang) {
    gGameOptions.language = static_cast<teLanguage>(lang);
    TextSys_Free();
    std::vector<std::string> all(kTextCount);
    for (int id = 1; id < kTextCount; ++id)
      EXPECT_TRUE(FeFormatConversions(TextSys_Get(id), &all[id])) << TextSys_KeyName(id) << " in " << lang;
    return all;
  };
  const std::vector<std::string> first = conversions(kLangEnglish);
  int languages = 0;
  for (int lang = 1; lang < 6; ++lang) {
    if (ReadFile(dir + "text." + GmeSetup_LanguageCodeOf(lang)).empty()) continue;
    ++languages;
    const std::vector<std::string> other = conversions(lang);
    for (int id = 1; id < kTextCount; ++id)
      EXPECT_EQ(first[id], other[id]) << TextSys_KeyName(id) << " in " << GmeSetup_LanguageCodeOf(lang);
  }
  // Without this the test would pass when no other language's file was found and nothing had been
  // compared.
  EXPECT_GE(languages, 1);
}

TEST_F(TextFormats, AGermanTextWithOtherConversionsFallsBackToEnglish) {
  const int id = gFeTextProvider.FindTextId("kTxtLoadingFailureCar");
  ASSERT_GT(id, 0);
  const std::string demo = testsupport::BuildDir() + "/demo/Data/Text/";
  // A separate install directory with just the English and the altered German texts, so the demo's
  // own files stay as they are.
  const std::string root = env_.dir() + "/install";
  const std::string texts = root + "/Data/Text/";
  std::filesystem::create_directories(texts);
  std::filesystem::copy_file(demo + "text.eng", texts + "text.eng");
  const auto german = ReadFile(demo + "text.ger");
  ASSERT_FALSE(german.empty());
  // This text asks for a string, while the caller below passes the integer 7.
  const auto broken = WithText(german, id, "Wagen %s konnte nicht geladen werden.");
  std::ofstream(texts + "text.ger", std::ios::binary).write(reinterpret_cast<const char*>(broken.data()), broken.size());
  // The order matters: the path is registered before Paths_Init looks it up, and the texts are
  // freed after that so that the next read loads them from the new directory.
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", root.c_str());
  ASSERT_EQ(Paths_Init(), 0);
  gGameOptions.language = kLangGerman;
  TextSys_Free();
  EXPECT_EQ(std::string(FeFormatTextById(id, 7).GetText()), "Car 7 could not be loaded.");
  // A text no language can format with these arguments is shown as it stands.
  EXPECT_EQ(std::string(FeFormatTextById(id, "x", 7).GetText()), "Wagen %s konnte nicht geladen werden.");
}

// ---- server addresses ----

// Python's quoting of each text (nothing kept but RFC 3986's unreserved characters), one per line.
std::vector<std::string> PythonQuote(const std::vector<std::string>& texts) {
  // The texts travel as hexadecimal digits, so the shell cannot change their quotes, blanks or
  // ampersands. The blank in front of each one separates the arguments; an empty text would yield
  // no argument and so no line.
  std::string hexes;
  for (const std::string& text : texts) {
    hexes += ' ';
    // The bytes must be unsigned: where char is signed, the first byte of Ü, C3, would be widened
    // to ffffffc3 and no longer fit two digits.
    for (unsigned char c : text) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", c);
      hexes += b;
    }
  }
  const std::string cmd =
      "python3 -c \"import sys,urllib.parse; print('\\n'.join(urllib.parse.quote(bytes.fromhex(h), safe='') "
      "for h in sys.argv[1:]))\"" + hexes;
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::vector<std::string> lines;
  size_t at = 0;
  // A line counts once its newline is found. Python's print ends with one, so the last text is not
  // lost.
  for (size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(out.substr(at, nl - at));
  return lines;
}

TEST(ServerAddresses, TextsArePercentEncodedAsPythonDoes) {
  const std::vector<std::string> samples = {"Night Owls", "a&b=c/d?e#f", "~tilde-_.", "100%", "Ümlaut €", "'\"<>"};
  const std::vector<std::string> python = PythonQuote(samples);
  // Fails here if python3 could not be run, before the loop indexes into missing lines.
  ASSERT_EQ(python.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(Quelm_PercentEncode(samples[i].c_str()), python[i]) << samples[i];
  // The & and = inside the name must come out as %26 and %3D, or the name would add a parameter to
  // the address. The integer needs no encoding.
  const FeFormatArg args[] = {FeFormatArg::Of(5001), FeFormatArg::Of("Night Owls&x=1")};
  EXPECT_EQ(Quelm_FormatAddress("http://127.0.0.1/club?id=%d&name=%s", args, 2),
            std::optional<std::string>("http://127.0.0.1/club?id=5001&name=Night%20Owls%26x%3D1"));
  EXPECT_EQ(Quelm_FormatAddress("http://127.0.0.1/%n", args, 1), std::nullopt);
  EXPECT_EQ(Quelm_FormatAddress(nullptr, args, 0), std::nullopt);
}

class UrlTable : public Caches {};

TEST_F(UrlTable, TheAddressUnderAKeyIsTheOnlyFormat) {
  EXPECT_EQ(Quelm_GetUrl(3), nullptr);
  EXPECT_EQ(Quelm_FormatUrl(3, 1), std::nullopt) << "no key";
  // The table: {own, count, entries} with two 516-byte entries.
  std::vector<uint8_t> entries(2 * kDbUrlEntrySize);
  fakedb::Put32(entries, 0, 3);
  std::strcpy(reinterpret_cast<char*>(entries.data() + 4), "http://127.0.0.1/p?id=%d&n=%s");
  fakedb::Put32(entries, kDbUrlEntrySize, 9);
  std::memset(entries.data() + kDbUrlEntrySize + 4, 'x', kDbUrlEntrySize - 4);  // no terminator
  const intptr_t block = fakedb::NewBlock(entries);
  // The list head goes into a block of its own and refers to the entries by the address of theirs.
  // Both blocks must be filled before the answer is delivered.
  std::vector<uint8_t> head(sizeof(DbListResult));
  DbListResult list{};
  list.count = 2;
  list.entries = reinterpret_cast<void*>(block);
  std::memcpy(head.data(), &list, sizeof list);
  fakedb::Answer(fakedb::Last("urls")->word, fakedb::NewBlock(head));
  EXPECT_STREQ(Quelm_GetUrl(3), "http://127.0.0.1/p?id=%d&n=%s");
  EXPECT_EQ(Quelm_FormatUrl(3, 5001, "a b"), std::optional<std::string>("http://127.0.0.1/p?id=5001&n=a%20b"));
  // The arguments in the wrong order: %d would meet a text, so there is no address at all.
  EXPECT_EQ(Quelm_FormatUrl(3, "a b", 5001), std::nullopt);
  // All 512 bytes hold an x, and reading must stop at the entry's end without a zero byte to mark
  // it.
  EXPECT_EQ(Quelm_FormatUrl(9)->size(), kDbUrlEntrySize - 4) << "bounded by its entry";
  fakedb::Free(block);  // the fake table's entries are the test's
}

}  // namespace
