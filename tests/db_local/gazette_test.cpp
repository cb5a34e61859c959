// The gazette: issue files written into a private save folder (the newest chosen, the keys, the
// tables, the cells of a layout, headlines of two languages), the article files, damaged files, and
// the demo installation's own issue.
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "db/dbcode.h"
#include "db/dbgazette.h"
#include "db_local/localdb.h"
#include "shell/textsys.h"
#include "support/paths.h"

namespace {

using testsupport::WriteFile;

// Each test runs on a new fixture object, so its issue and article files lie under that test's own
// install_. The service mode, the language, the text report hook and the loaded articles are
// globals that outlast a test, which is why SetUp sets them and TearDown undoes all but the
// language.
class Gazette : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved because TheAccessorsAnswerOnlyWhileOnline changes the mode again in mid-test; TearDown
    // restores this value, whatever the test left behind.
    mode_ = gDbService.mode;
    gDbService.mode = kDbModeOnline;
    // No text table here: the weather names stand in for their texts.
    TextSys_SetReport([](const char*) {});
    std::filesystem::create_directories(Folder() + "/ENG");
    // Needed for every test, since LookUpsAndTheLanguage ends with GER set and TearDown does not
    // put ENG back.
    Gazette_SetLanguage("ENG");
  }
  void TearDown() override {
    Gazette_FreeArticles();
    gDbService.mode = mode_;
    TextSys_SetReport(nullptr);
  }
  std::string Folder() const { return install_.env.path("SaveData/Gazette"); }
  void Issue(const std::string& name, const std::string& text) { WriteFile(Folder() + "/" + name, text); }
  void Article(const std::string& name, const std::string& text) { WriteFile(Folder() + "/ENG/" + name, text); }
  static const GazetteIssue& Loaded() { return Gazette_Issue(); }

  dblocal::Install install_;
  int mode_ = 0;
};

// Good and unusable values are mixed on purpose: LOWTEMP=x, a German headline, a fourth headline,
// a third picture and layout 9 must each be passed over without failing the load.
// TruncatedAndRandomFilesNeverCrash cuts this same text short.
constexpr const char* kIssue =
    "; a comment\n"
    "[General]\n"
    "DAY=3\n"
    "MONTH=11\n"
    "YEAR=2026\n"
    "WEATHER=Fog\n"
    "HIGHTEMP=12\n"
    "LOWTEMP=x\n"
    "CIRCULATION=5000\n"
    "[Section]\n"
    "NAME=sports\n"
    "LAYOUTNUMBER=5\n"
    "ENG HEADLINE 1=First\n"
    "GER HEADLINE 1=Erste\n"
    "ENG HEADLINE 2=Second\n"
    "ENG HEADLINE 3=Third\n"
    "ENG HEADLINE 4=Fourth\n"
    "DOUBLEIMAGE=L,one.bmp\n"
    "ECAPTION=Picture one\n"
    "GCAPTION=Bild eins\n"
    "DOUBLEIMAGE=R,two.bmp\n"
    "ECAPTION=Picture two\n"
    "DOUBLEIMAGE=X,three.bmp\n"
    "[Section]\n"
    "NAME=TECHNOLOGY\n"
    "ENG=Tech Talk\n"
    "LAYOUTNUMBER=9\n";

TEST_F(Gazette, ReadsTheIssuesKeysIntoTheHeaderAndSections) {
  // The issue numbers come from the file name alone: 3_7 gives issue 3 and subIssue 7, and the
  // text holds neither.
  Issue("3_7.INI", kIssue);
  ASSERT_EQ(Gazette_Load(), 1);
  const GazetteHeader& h = Loaded().header;
  EXPECT_EQ(h.issue, 3);
  EXPECT_EQ(h.subIssue, 7);
  EXPECT_EQ(h.day, 3);
  EXPECT_EQ(h.month, 11);  // MONTH begins with MON
  EXPECT_EQ(h.year, 2026);
  // Fog is not among the known weather names, so the id is 0, and the text shown for 0 is the
  // placeholder.
  EXPECT_EQ(h.weather, 0);
  EXPECT_STREQ(h.weatherText, "[unknown WeatherType num]");
  EXPECT_EQ(h.highTemp, 12);
  EXPECT_EQ(h.lowTemp, 0);  // a number that does not parse leaves it
  EXPECT_EQ(h.circulation, 5000);
  EXPECT_EQ(h.sectionCount, 2);

  const GazetteSection& s = Loaded().sections[0];
  // The id follows from NAME, not from the block's place in the file, and lower case is accepted.
  // Without an ENG line the section takes its built-in title.
  EXPECT_EQ(s.id, 2);
  EXPECT_STREQ(s.title, "Sports Scene");
  // The German headline is not one under ENG; a fourth is ignored.
  ASSERT_EQ(s.headlineCount, 3);
  EXPECT_STREQ(s.headlines[0], "First");
  EXPECT_STREQ(s.headlines[1], "Second");
  EXPECT_STREQ(s.headlines[2], "Third");
  // A caption belongs to the picture line before it. Under ENG the GCAPTION line that follows must
  // not overwrite the ECAPTION text.
  EXPECT_STREQ(s.pictures[0].caption, "Picture one");
  EXPECT_STREQ(s.pictures[0].before, "L");
  EXPECT_STREQ(s.pictures[0].after, "one.bmp");
  EXPECT_STREQ(s.pictures[1].after, "two.bmp");  // a third picture has no place

  // Layout 5: 2 5 0 / 2 2 2 / 5 0 2, the doubles copied from the pictures in file order.
  const int expected[] = {2, 5, 1, 2, 2, 2, 1, 5, 2, 1, 0};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(s.cells[i].kind, expected[i]) << i;
  // The picture's side decides which cell of a 5 0 pair holds it. L turns the top row 2 5 0 into 2
  // 5 1, so picture one is in cell 1; R turns the bottom row 5 0 2 into 1 5 2, so picture two is
  // in cell 7 rather than 6.
  EXPECT_STREQ(s.cells[1].caption, "Picture one");
  EXPECT_STREQ(s.cells[7].caption, "Picture two");

  const GazetteSection& t = Loaded().sections[1];
  EXPECT_EQ(t.id, 4);
  EXPECT_STREQ(t.title, "Tech Talk");
  EXPECT_EQ(t.layout, 0);  // 9 is no layout
}

TEST_F(Gazette, TheNewestIssueIsTheGreatestNumberPair) {
  // Each file has a different DAY, so the day read back proves which file was opened. notes.INI
  // has no number pair and is no candidate, while the lower-case .ini ending counts.
  Issue("3_7.INI", "[General]\nDAY=1\n");
  Issue("4_2.ini", "[General]\nDAY=2\n");
  Issue("4_1.INI", "[General]\nDAY=3\n");
  Issue("notes.INI", "[General]\nDAY=4\n");
  ASSERT_EQ(Gazette_Load(), 1);
  EXPECT_EQ(Loaded().header.issue, 4);
  EXPECT_EQ(Loaded().header.subIssue, 2);
  EXPECT_EQ(Loaded().header.day, 2);
  // Whatever order the files are found in: 4_2 after 3_7 is newer, 3_9 after 4_2 is not.
  EXPECT_TRUE(Gazette_IsNewerIssue(3, 7, -1, -1));
  EXPECT_TRUE(Gazette_IsNewerIssue(4, 2, 3, 7));
  // The first number decides and the second only breaks a tie: 9 is greater than 2, but 3 is less
  // than 4.
  EXPECT_FALSE(Gazette_IsNewerIssue(3, 9, 4, 2));
  EXPECT_TRUE(Gazette_IsNewerIssue(4, 3, 4, 2));
  EXPECT_FALSE(Gazette_IsNewerIssue(4, 2, 4, 2));
}

TEST_F(Gazette, ArticlesAreFoundBySectionAndNumber) {
  Issue("1_1.INI", "[Section]\nNAME=TECHNOLOGY\n[Section]\nNAME=SPORTS\n");
  Article("TEC_1.txt", "Head\r\nSub\r\nThe body\r\nruns on.");
  Article("SPO_2.TXT", "Only a headline");
  Article("XYZ_1.txt", "Unknown section\r\nx\r\ny");
  Article("TECnotes.txt", "No number\r\nx\r\ny");
  ASSERT_EQ(Gazette_Load(), 1);
  const GazetteArticle* a = nullptr;
  ASSERT_EQ(DbGazetteFindArticle(4, 0, &a), 1);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->headline, "Head");
  EXPECT_STREQ(a->subheading, "Sub");
  EXPECT_STREQ(a->body, "The body\r\nruns on.");
  // The index is the file's number less one, not its place among the files found: SPO_2 answers to
  // 1 although there is no SPO_1.
  ASSERT_EQ(DbGazetteFindArticle(2, 1, &a), 1);
  EXPECT_STREQ(a->headline, "Only a headline");
  EXPECT_STREQ(a->body, "");
  EXPECT_EQ(DbGazetteFindArticle(4, 1, &a), 3);
  // The pointer still held the sports article from the call before, so a miss has to clear it.
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(Loaded().sections[0].articleCount, 1);
  EXPECT_EQ(Loaded().sections[1].articleCount, 1);
  // A second load replaces the articles rather than adding to them.
  ASSERT_EQ(Gazette_Load(), 1);
  EXPECT_EQ(Loaded().sections[0].articleCount, 1);
  int articles = 0;
  for (const GazetteArticle* n = Gazette_FirstArticle(); n; n = n->next) ++articles;
  // Only TEC_1 and SPO_2 are kept; an unknown prefix or a missing number keeps a file out of the
  // list.
  EXPECT_EQ(articles, 2);
}

TEST_F(Gazette, LookUpsAndTheLanguage) {
  EXPECT_STREQ(Gazette_SectionTitle(6), "Classifieds");
  EXPECT_STREQ(Gazette_SectionTitle(0), "-Uknown Section-");
  // 0 and 7 lie just outside the valid ids and share one fallback title.
  EXPECT_STREQ(Gazette_SectionTitle(7), "-Uknown Section-");
  EXPECT_EQ(Gazette_SectionIdOfShortName("edi"), 5);
  EXPECT_EQ(Gazette_WeatherIdOfName("partlycloudy"), 7);
  EXPECT_EQ(Gazette_WeatherIdOfName("Fog"), 0);
  EXPECT_STREQ(Gazette_WeatherText(6), "Snow");
  // A number without a layout gives null, so a caller has to check before using the result.
  EXPECT_EQ(Gazette_Layout(8), nullptr);
  // The prefix names a folder: three letters only.
  for (const char* bad : {"EN", "ENGL", "../", "E.G", ""}) EXPECT_EQ(Gazette_SetLanguage(bad), 3) << bad;
  // A refused prefix leaves the earlier language in place. "../" has the right length and fails
  // only because its characters are not letters.
  EXPECT_STREQ(Gazette_Language(), "ENG");
  EXPECT_EQ(Gazette_SetLanguage("GER"), 1);
  EXPECT_STREQ(Gazette_Language(), "GER");
}

TEST_F(Gazette, TheAccessorsAnswerOnlyWhileOnline) {
  Issue("2_1.INI", "[Section]\nNAME=FRONTPAGE\n[Section]\nNAME=SPORTS\n[Section]\n");
  DbStatusWord word{0};
  // Starts at 9 so that the 0 checked below must have been written by the load.
  intptr_t out = 9;
  EXPECT_EQ(DbGazetteLoad(&out, &word), 1);
  EXPECT_EQ(out, 0);
  const GazetteHeader* header = nullptr;
  EXPECT_EQ(DbGazetteGetHeader(&header), 1);
  // The header handed out is the loaded issue's own, not a copy, so the caller does not free it.
  // The sections differ: they go back through DbGazetteFreeSections.
  EXPECT_EQ(header, &Loaded().header);
  GazetteSections* sections = nullptr;
  ASSERT_EQ(DbGazetteGetSections(&sections), 1);
  EXPECT_EQ(sections->count, 2);  // the leading sections with an id
  EXPECT_EQ(DbGazetteFreeSections(sections), 1);
  EXPECT_EQ(DbGazetteAvailable(), 1);
  for (int mode : {kDbModeClosed, kDbModeLocal}) {
    // The issue loaded above is still in memory, so the 3 from each call below comes from the mode
    // and not from missing data.
    gDbService.mode = mode;
    EXPECT_EQ(DbGazetteAvailable(), 3);
    EXPECT_EQ(DbGazetteRefresh(&word), 3);
    EXPECT_EQ(word.load(), 3);
    EXPECT_EQ(DbGazetteGetHeader(&header), 3);
    EXPECT_EQ(DbGazetteGetSections(&sections), 3);
  }
}

TEST_F(Gazette, ABadBlockHeaderGivesThreeAndNoHalfIssue) {
  Issue("5_1.INI", "[General]\nDAY=9\n[Section]\nNAME=SPORTS\n[Sports]\nDAY=10\n");
  EXPECT_EQ(Gazette_Load(), 3);
  // The General and SPORTS blocks were readable before [Sports] was met, yet nothing of them
  // remains: issue is 0, not 5.
  EXPECT_EQ(Loaded().header.issue, 0);
  const GazetteHeader* header = nullptr;
  EXPECT_EQ(DbGazetteGetHeader(&header), 3);
  // No issue file at all: 3, nothing changes.
  std::filesystem::remove(Folder() + "/5_1.INI");
  EXPECT_EQ(Gazette_Load(), 3);
}

TEST_F(Gazette, LongLinesAndTextsAreCut) {
  const std::string longText(2000, 'a');
  Issue("1_1.INI", "[Section]\nNAME=STREET\nENG HEADLINE 1=" + longText + "\nSINGLEIMAGE=ABCDEFG," + longText +
                       "\nECAPTION=" + longText + "\n[Section]\nNAME=SPORTS\n");
  Article("STR_1.txt", longText + "\r\n" + longText + "\r\nbody");
  ASSERT_EQ(Gazette_Load(), 1);
  const GazetteSection& s = Loaded().sections[0];
  ASSERT_EQ(s.headlineCount, 1);
  // The limit applies to the whole line, key included, so the headline gets what is left after the
  // 15 characters of its key.
  EXPECT_EQ(std::strlen(s.headlines[0]), static_cast<size_t>(kGazetteLineMax - std::strlen("ENG HEADLINE 1=")));
  EXPECT_STREQ(s.pictures[0].before, "ABCD");
  EXPECT_EQ(std::strlen(s.pictures[0].after), 12u);
  EXPECT_EQ(Loaded().sections[1].id, 2);  // the line's rest did not end the file
  const GazetteArticle* a = nullptr;
  ASSERT_EQ(DbGazetteFindArticle(3, 0, &a), 1);
  EXPECT_EQ(std::strlen(a->headline), 511u);
  // The cut-off rest of a long headline or subheading is dropped; it does not spill into the next
  // field, so the body is still the third line.
  EXPECT_STREQ(a->body, "body");
}

TEST_F(Gazette, TruncatedAndRandomFilesNeverCrash) {
  std::string whole = kIssue;
  // Steps of 7 put the cut inside block headers, keys and values by turns; the first pass writes
  // an empty file.
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    Issue("1_1.INI", whole.substr(0, cut));
    const int r = Gazette_Load();
    EXPECT_TRUE(r == 1 || r == 3) << cut;
  }
  // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::mt19937 random(140);
  for (int round = 0; round < 60; ++round) {
    std::string bytes(random() % 3000, '\0');
    // About one byte in four is a character the format gives meaning to, so the noise forms some
    // blocks, keys and lines; the rest can be any byte, zero included.
    for (char& c : bytes) c = static_cast<char>(random() % 4 == 0 ? "[]=\r\n,"[random() % 6] : random() % 256);
    Issue("1_1.INI", bytes);
    Article("TEC_1.txt", bytes);
    const int r = Gazette_Load();
    EXPECT_TRUE(r == 1 || r == 3) << round;
    const GazetteArticle* a = nullptr;
    // The result is ignored because noise may or may not yield an article; the call only has to
    // return.
    DbGazetteFindArticle(4, 0, &a);
  }
}

// The installation `make run` starts: its newest issue, with an article in every section.
TEST(DemoGazette, HasAnArticleInEverySection) {
  testsupport::TempEnv env;
  // The path is registered before Paths_Init, so that the gazette is read from the built demo
  // folder.
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", testsupport::BuildDir() + "/demo");
  ASSERT_EQ(Paths_Init(), 0);
  TextSys_SetReport([](const char*) {});
  const int mode = gDbService.mode;
  gDbService.mode = kDbModeOnline;
  ASSERT_EQ(Gazette_SetLanguage("ENG"), 1);
  ASSERT_EQ(Gazette_Load(), 1);
  const GazetteHeader* header = nullptr;
  ASSERT_EQ(DbGazetteGetHeader(&header), 1);
  EXPECT_EQ(header->issue, 2);
  // 7 is the id that the name partlycloudy looks up to.
  EXPECT_EQ(header->weather, 7);
  EXPECT_EQ(header->sectionCount, 6);
  GazetteSections* sections = nullptr;
  ASSERT_EQ(DbGazetteGetSections(&sections), 1);
  // The list counts only leading sections with an id, so 6 here means that none of the header's
  // six lacks one.
  ASSERT_EQ(sections->count, 6);
  for (int i = 0; i < sections->count; ++i) {
    const GazetteSection& s = sections->first[i];
    EXPECT_GT(s.headlineCount, 0) << s.id;
    EXPECT_GT(s.articleCount, 0) << s.id;
    const GazetteArticle* a = nullptr;
    EXPECT_EQ(DbGazetteFindArticle(s.id, 0, &a), 1) << s.id;
    // A failed EXPECT does not end the test, so a missing article must not be dereferenced.
    if (a) {
      EXPECT_GT(std::strlen(a->headline), 0u);
      EXPECT_GT(std::strlen(a->subheading), 0u);
      EXPECT_GT(std::strlen(a->body), 0u);
    }
  }
  DbGazetteFreeSections(sections);
  Gazette_FreeArticles();
  gDbService.mode = mode;
  TextSys_SetReport(nullptr);
}

}  // namespace
