// The home page: the amount in words and the cheque's date (also against Python's num2words and
// strftime), the paycheck record as the server lays it out, the rank's colours, the handlers on
// widgets of their own over the caches' fake database layer, and the mayor's letter and paycheck
// run with a fake server that holds the test's records and answers each cheque's cashing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/dblists.h"
#include "frontend/cache_fixture.h"
#include "frontend/gameevents.h"
#include "gui/ganimimage.h"
#include "gui/gimage.h"
#include "gui/glistbox.h"
#include "gui/gstatictext.h"
#include "screens/home.h"
#include "screens/menus_fixture.h"
#include "support/paths.h"

namespace {

using boxtest::Str;

// ---- words and dates ----

TEST(HomeWords, AmountsInWords) {
  // Each case pins the exact text, including the space after the last word. Zero gives no words at
  // all, a group of zeros is left out (1001 has no hundreds), "hundred" stays in lower case, and
  // no "and" or hyphen joins the parts.
  struct Case {
    uint32_t amount;
    const char* words;
  };
  for (const Case& c : {
           Case{0, ""},
           Case{15, "Fifteen "},
           Case{10, "Ten "},
           Case{20, "Twenty "},
           Case{100, "One hundred "},
           Case{110, "One hundred Ten "},
           Case{1001, "One Thousand One "},
           Case{1234, "One Thousand Two hundred Thirty Four "},
           Case{1000000, "One Million "},
           Case{2000019, "Two Million Nineteen "},
           Case{4294967295u, "Four Billion Two hundred Ninety Four Million Nine hundred Sixty Seven Thousand Two "
                             "hundred Ninety Five "},
       }) {
    EXPECT_EQ(std::string(Home_AmountInWords(c.amount)), c.words) << c.amount;
  }
  // The longest text there is fits the buffer whole.
  const std::string longest = Home_AmountInWords(3373373373u);
  // The figure is made of the long words: "Three Billion " takes 14 characters, "Three hundred
  // Seventy Three " takes 28, and this recurs before "Million " (8), before "Thousand " (9) and at
  // the end, so 14 + 36 + 37 + 28 = 115.
  EXPECT_EQ(longest.size(), 115u);
  // The last 22 characters are checked as well, because a text cut short or overwritten at its end
  // could still have a plausible beginning.
  EXPECT_EQ(longest.substr(longest.size() - 22), "hundred Seventy Three ");
}

TEST(HomeWords, ChequeDates) {
  // The day keeps its leading zero and the month is an English abbreviation, whatever the locale
  // of the machine.
  EXPECT_EQ(Str(Home_ChequeDate(2026, 3, 7)), "07-Mar-2026");
  EXPECT_EQ(Str(Home_ChequeDate(1999, 12, 31)), "31-Dec-1999");
  // The backslashes keep two question marks and the hyphen after them from being read as a
  // trigraph, so the expected text is three question marks. Months 13 and 0 test both sides of the
  // valid range; day and year are still written.
  EXPECT_EQ(Str(Home_ChequeDate(2026, 13, 1)), "01-?\?\?-2026") << "a month the server got wrong";
  EXPECT_EQ(Str(Home_ChequeDate(2026, 0, 1)), "01-?\?\?-2026");
}

// Python's num2words (Debian's python3-num2words) and strftime in the C locale read the same amounts
// and dates; the script folds case, "and", hyphens and commas before it compares.
TEST(HomeWords, Num2WordsAndStrftimeAgree) {
  // The assertion ends the test here, before anything is written, so a missing module shows up as
  // that and not as a disagreement over words.
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import num2words' >/dev/null 2>&1"), 0)
      << "Debian's python3-num2words is missing: scripts/setup.sh installs it";
  const std::string file = testing::TempDir() + "home_words.txt";
  {
    // The stream lives in a block of its own: leaving it flushes and closes the file, which must
    // be complete before the script opens it.
    std::ofstream out(file);
    // A fixed seed gives the same amounts and dates in every run. The generator's sequence is laid
    // down by the C++ standard, and plain remainders are used because the library's distributions
    // may differ between implementations.
    std::mt19937 random(114);
    std::vector<uint32_t> amounts = {1, 9, 10, 11, 19, 20, 21, 99, 100, 101, 999, 1000, 1010, 100000, 999999,
                                     1000000, 1000001, 1000000000, 4294967295u};
    for (int i = 0; i < 400; ++i) {
      // The number of digits is drawn first, so short amounts turn up as often as long ones. Drawn
      // evenly over 32 bits, nearly all amounts would run to billions.
      const int digits = 1 + static_cast<int>(random() % 10);
      uint64_t limit = 1;
      for (int d = 0; d < digits; ++d) limit *= 10;
      // With 3 digits the limit is 1000 and the amount lies in 0 to 999. With 10 digits the limit
      // is 10000000000, which needs 64 bits, so it is lowered to 4294967296 and the remainder
      // still fits an uint32_t.
      amounts.push_back(static_cast<uint32_t>(random() % std::min<uint64_t>(limit, 4294967296ull)));
    }
    // A line starts with W for an amount or D for a date, and tabs part its fields, since the
    // words themselves contain spaces, one of them at the end.
    for (uint32_t a : amounts) out << "W\t" << a << "\t" << Home_AmountInWords(a) << "\n";
    for (int i = 0; i < 200; ++i) {
      const int year = 1970 + static_cast<int>(random() % 100), month = 1 + static_cast<int>(random() % 12);
      // Days stop at 28 so that every drawn date exists, in February too.
      const int day = 1 + static_cast<int>(random() % 28);
      out << "D\t" << year << "\t" << month << "\t" << day << "\t"
          << Str(Home_ChequeDate(static_cast<int16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day)))
          << "\n";
    }
  }
  // Standard error is joined to standard output, so a Python traceback lands in the text that the
  // failed expectations print.
  const std::string cmd = "/usr/bin/python3 " + testsupport::SourceDir() + "/tests/screens/home_words.py " + file + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) output += buffer;
  EXPECT_EQ(pclose(p), 0) << output;
  // 19 fixed amounts, 400 random ones and 200 dates make 619. Checking the number catches a script
  // that ends with success after reading only part of the file; it must change with the loops
  // above.
  EXPECT_NE(output.find("619 agree"), std::string::npos) << output;
}

// ---- the record and the colours ----

std::vector<uint8_t> Record(uint32_t id, uint32_t amount, uint16_t kind, int16_t year = 2026, uint16_t month = 11,
                            uint16_t day = 5, uint16_t lobby = 0) {
  // The record starts as zeros, so fields that a test does not give read as 0. The offsets here
  // must match those Home_ReadPaycheck reads.
  std::vector<uint8_t> r(kHomePaycheckSize, 0);
  auto put32 = [&](size_t at, uint32_t v) { fakedb::Put32(r, at, v); };
  // The low byte goes first, as in the server's layout: 0x1234 is stored as 0x34, 0x12. Writing
  // single bytes also works at offsets that are not aligned.
  auto put16 = [&](size_t at, uint16_t v) { r[at] = static_cast<uint8_t>(v), r[at + 1] = static_cast<uint8_t>(v >> 8); };
  put32(0, id);
  put32(4, amount);
  put16(8, kind);
  put16(34, static_cast<uint16_t>(year));
  put16(36, month);
  put16(38, day);
  put16(50, lobby);
  return r;
}

// The amount of the cheque is the sum of base, captain's and officer's parts, so the total agrees
// with the rows of the statement: 1500 + 500 gives 2000. The member and recruit numbers only
// explain the bonuses and add no money.
std::vector<uint8_t> Salary(uint32_t id, uint32_t base, uint32_t level, uint32_t captain, uint32_t members,
                            uint32_t officer = 0, uint32_t recruited = 0) {
  std::vector<uint8_t> r = Record(id, base + captain + officer, kPayWeeklySalary);
  fakedb::Put32(r, 10, captain);
  fakedb::Put32(r, 14, officer);
  fakedb::Put32(r, 18, recruited);
  fakedb::Put32(r, 22, members);
  fakedb::Put32(r, 26, level);
  fakedb::Put32(r, 30, base);
  return r;
}

TEST(HomeRecords, APaycheckIsReadFieldByField) {
  // The fields get different values, so two offsets that are mixed up cannot cancel out. The
  // amount is 1500 + 500 + 300 = 2300.
  std::vector<uint8_t> r = Salary(0x01020304, 1500, 7, 500, 12, 300, 4);
  r[34] = 0xFF, r[35] = 0xFF;  // a year of -1 stays signed
  r[36] = 2, r[38] = 29;
  r[50] = 0x34, r[51] = 0x12;
  // The filler covers bytes 40 to 49, between the day at 38 and the lobby at 50. A field read from
  // a wrong offset there would pick up 0xAB instead of a harmless zero.
  std::memset(r.data() + 40, 0xAB, 10);  // bytes the client does not read
  const HomePaycheck p = Home_ReadPaycheck(r.data());
  EXPECT_EQ(p.id, 0x01020304u);
  EXPECT_EQ(p.amount, 2300u);
  EXPECT_EQ(p.kind, kPayWeeklySalary);
  EXPECT_EQ(p.captainBonus, 500u);
  EXPECT_EQ(p.officerBonus, 300u);
  EXPECT_EQ(p.recruited, 4u);
  EXPECT_EQ(p.members, 12u);
  EXPECT_EQ(p.salaryLevel, 7u);
  EXPECT_EQ(p.baseSalary, 1500u);
  EXPECT_EQ(p.year, -1);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.lobbyId, 0x1234);
}

// Ranks below 0 take the colours of rank 0 and ranks above 7 those of rank 7. INT32_MIN is
// included because a clamp that negates or subtracts would overflow on it.
TEST(HomeRecords, RanksOutsideZeroToSevenTakeTheNearestColours) {
  struct Case {
    int32_t rank;
    uint32_t banner, gradient;
  };
  for (const Case& c : {Case{0, 0xFF277F56, 0xFF318863}, Case{3, 0xFF6618B5, 0xFF651CAB}, Case{7, 0xFFC69006, 0xFFD19C00},
                        Case{8, 0xFFC69006, 0xFFD19C00}, Case{1000, 0xFFC69006, 0xFFD19C00},
                        Case{-1, 0xFF277F56, 0xFF318863}, Case{INT32_MIN, 0xFF277F56, 0xFF318863}}) {
    EXPECT_EQ(Home_BannerColour(c.rank), c.banner) << c.rank;
    EXPECT_EQ(Home_GradientColour(c.rank), c.gradient) << c.rank;
  }
}

// ---- a fake server of paychecks ----

namespace pay {

// These variables are the fake server's whole state. The tests set them before a run and read them
// after it, and SetUp resets them so that no test sees another's cheques or counts.
std::vector<std::vector<uint8_t>> gRecords;
intptr_t gListCode = 0;  // a status code to answer the list with, 0: the records
std::vector<uint32_t> gCashed;
std::set<uint32_t> gRefused;  // cheques whose cashing fails
int gSounds = 0, gBlinks = 0, gLetter = 0, gPaycheck = 0, gListFreed = 0;
// Holds the addresses of lists handed out and not yet freed: GetList adds one, FreeList takes it
// out, and TearDown expects none to be left.
std::set<intptr_t> gLists;

int GetList(DbStatusWord* w) {
  // A refusal goes into the status word while the call itself still succeeds, so the caller has to
  // look at the word. No block is made here, so nothing enters gLists.
  if (gListCode) {
    DbSetStatus(w, gListCode);
    return DB_SUCCESS;
  }
  const size_t bytes = gRecords.size() * kHomePaycheckSize;
  // Header and records share one zeroed allocation, and entries points inside it. One delete[]
  // therefore frees both, and with no records the list is still a valid block with a count of 0.
  auto* block = new uint8_t[sizeof(DbListResult) + bytes + 8]();
  auto* list = reinterpret_cast<DbListResult*>(block);
  list->count = static_cast<uint32_t>(gRecords.size());
  list->entries = block + sizeof(DbListResult);
  for (size_t i = 0; i < gRecords.size(); ++i)
    std::memcpy(block + sizeof(DbListResult) + i * kHomePaycheckSize, gRecords[i].data(), kHomePaycheckSize);
  gLists.insert(reinterpret_cast<intptr_t>(block));
  fakedb::Answer(w, reinterpret_cast<intptr_t>(block));
  return DB_SUCCESS;
}
void FreeList(intptr_t r) {
  // Status codes and list addresses travel in the same integer type. A code has no block behind
  // it, so it is let through without touching gLists.
  if (DbIsStatusCode(r)) return;
  // erase returns how many addresses it removed. On 0 the assertion leaves the function, so an
  // unknown address never reaches delete[].
  ASSERT_TRUE(gLists.erase(r)) << "a list freed twice or never handed out";
  ++gListFreed;
  delete[] reinterpret_cast<uint8_t*>(r);
}
int Cash(uint32_t id, DbStatusWord* w) {
  // The id is noted before the outcome is decided, so gCashed lists attempts in order, refused
  // ones included. A refusal shows only in the status word.
  gCashed.push_back(id);
  fakedb::Answer(w, gRefused.count(id) ? DB_FAILURE : DB_SUCCESS);
  return DB_SUCCESS;
}

const tHomeServices kServices = {
    [](int clear) {
      // Reading and clearing happen in one call, so a flag that has been taken reads 0 the next
      // time. This is what keeps a second run from showing the same letter or cheques.
      const int was = gLetter;
      if (clear) gLetter = 0;
      return was;
    },
    [](int clear) {
      const int was = gPaycheck;
      if (clear) gPaycheck = 0;
      return was;
    },
    GetList,
    FreeList,
    Cash,
    [](int sound, int) {
      EXPECT_EQ(sound, 50);
      return ++gSounds;
    },
    [] { ++gBlinks; },
};

// What a dialog showed when the player answered it.
struct Shown {
  std::string name;
  std::map<std::string, std::string> texts;
  std::vector<std::vector<std::string>> rows;
};
std::vector<Shown> gShown;

// Walks a widget and everything below it and copies the texts of widgets whose name starts with
// "<", the ones the tests look up. Of two widgets with one name, the later one stays in the map.
void Collect(GUI* widget, Shown& s) {
  const std::string name = Str(widget->mName);
  if (!name.empty() && name[0] == '<') {
    if (name == "<LIST>" && widget->IsA("GListBox")) {
      auto* list = static_cast<GListBox*>(widget);
      for (int32_t r = 0; r < list->GetRowCount(); ++r) {
        std::vector<std::string> row;
        for (int32_t c = 0; c < 3; ++c) {
          const GListItem* item = list->GetItem(r, c);
          // An empty cell becomes an empty string, so a row always has three entries and can be
          // compared whole.
          row.push_back(item ? Str(item->mText) : "");
        }
        s.rows.push_back(row);
      }
    } else {
      s.texts[name] = Str(widget->GetText());
    }
  }
  // The walk goes on below unnamed widgets too, since a named text may sit inside a plain frame.
  for (uint32_t i = 0; i < widget->GetChildCount(); ++i) Collect(static_cast<GUI*>(widget->mChildren.GetAt(i)), s);
}

}  // namespace pay

// The page over the caches' fake database layer, with two usable lobbies of our own.
class HomePage : public MenuPage {
 protected:
  void SetUp() override {
    MenuPage::SetUp();
    ASSERT_TRUE(fakedb::Open());
    pay::gRecords.clear();
    pay::gListCode = 0;
    pay::gCashed.clear();
    pay::gRefused.clear();
    pay::gSounds = pay::gBlinks = pay::gLetter = pay::gListFreed = 0;
    // The paycheck flag starts set and the letter's flag clear, so a plain Run goes straight to
    // the cheques. Tests that want something else change the flags before they call it.
    pay::gPaycheck = 1;
    pay::gShown.clear();
    Home_SetServices(&pay::kServices);
    // Called with each dialog in place of a player. It copies texts and rows while the dialog
    // still exists, because the tests check them after the run, and then answers 2.
    boxtest::gAnswer = [](GUI* box, int32_t) -> int32_t {
      pay::Shown s;
      s.name = Str(box->mName);
      pay::Collect(box, s);
      pay::gShown.push_back(s);
      return 2;
    };
    // The cheques name their lobby by the ids 1 and 2; the statements look up these names for
    // their rows.
    menutest::Put({menutest::Lobby(1, 16, "Oval Street Racing"), menutest::Lobby(2, 17, "Industrial Pro Racing")});
    savedSlot_ = GmeSetup_LocalPlayer();
    letters_ = new GText(page_);
  }
  void TearDown() override {
    // The page's services are withdrawn first. The loop below destroys the child at index 0 until
    // none is left, and only then is gLists checked, so a list freed late would still count as
    // freed.
    Home_SetServices(nullptr);
    while (page_->GetChildCount() > 0) GDestroyWidget(static_cast<GUI*>(page_->mChildren.GetAt(0)));
    EXPECT_TRUE(pay::gLists.empty()) << "a paycheck list was not freed";
    fakedb::Close();
    GmeSetup_SetLocalPlayer(savedSlot_);
    MenuPage::TearDown();
  }
  // The default cash of 5000 is the starting figure of the sums that the paycheck tests expect.
  void HoldPersona(int32_t level, int32_t rank = 2, int32_t cash = 5000) {
    ASSERT_TRUE(fakedb::HoldPersona(level, rank, cash));
  }
  // One event drives both the letter and the paychecks, so the tests need no other entry point.
  void Run() { Home_OnMayorsLetter(letters_, GEVENT_INITIALUPDATE, 0, 0); }
  int32_t Cash() { return gFeCaches.persona->GetCash(kFeWaitNone, false); }
  // Writes a 16-bit field of the held persona record.
  void PatchPersona16(size_t at, uint16_t value) {
    // The bytes are changed inside the record the cache holds, so the next read by a handler sees
    // them without a new answer from the server. 1234 (0x04D2) is written as 0xD2, 0x04.
    auto* record = reinterpret_cast<uint8_t*>(gFeCaches.persona->Get(kFeWaitNone, false));
    ASSERT_NE(record, nullptr);
    record[at] = static_cast<uint8_t>(value), record[at + 1] = static_cast<uint8_t>(value >> 8);
  }

  GText* letters_ = nullptr;
  tPlayerSlot savedSlot_;
};

// ---- the paycheck run ----

TEST_F(HomePage, TheLetterComesFirstThenEachChequeIsShownCashedAndAddedOnce) {
  // Besides its cash, this persona's level 7 matters: the salary cheque below carries the same
  // level, which shows in the text of its first row.
  HoldPersona(7, 2, 5000);
  ASSERT_TRUE(fakedb::HoldTunables());
  pay::gLetter = 1;
  pay::gRecords = {Salary(11, 1500, 7, 500, 12), Record(12, 1000, kPayRankBonus), Record(13, 5000, kPayStarterCash)};
  Run();
  // One letter and three cheques make four dialogs, in that order. It is an assertion because the
  // lines below index gShown directly.
  ASSERT_EQ(pay::gShown.size(), 4u);
  EXPECT_EQ(pay::gShown[0].name, "MayorLetter");
  EXPECT_EQ(pay::gShown[0].texts["<txt_playername>"], "NightRider!");
  EXPECT_EQ(pay::gShown[1].name, "PayEarnings");
  EXPECT_EQ(pay::gShown[2].name, "PayRankAdv");
  EXPECT_EQ(pay::gShown[3].name, "PaycheckFirst");

  const auto& salary = pay::gShown[1].texts;
  EXPECT_EQ(salary.at("<tx1_date>"), "05-Nov-2026");
  EXPECT_EQ(salary.at("<tx2_persname>"), "NightRider");
  // The same total of 2,000 appears three times on a cheque: bare, with a dollar sign and in
  // words. The rows below it add up to it: 1,500 and 500.
  EXPECT_EQ(salary.at("<tx3_amtnumber>"), "2,000");
  EXPECT_EQ(salary.at("<tx8_SALARY>"), "$2,000");
  EXPECT_EQ(salary.at("<tx4_amtwords>"), "Two Thousand ");
  EXPECT_EQ(salary.at("<tx6_memo>"), "Weekly Salary");
  EXPECT_EQ(salary.at("<tx7_total>"), menutest::Txt("kTxtTotalSalary"));
  EXPECT_EQ(pay::gShown[1].rows, (std::vector<std::vector<std::string>>{{"Base Salary (Level 7): ", "$", "1,500"},
                                                                          {"Club Captain Bonus (Members 12): ", "$", "500"}}));
  EXPECT_EQ(pay::gShown[2].texts.at("<t_congrats>"), "NightRider");
  EXPECT_EQ(pay::gShown[2].texts.at("<tx6_memo>"), "Rank Bonus");
  EXPECT_EQ(pay::gShown[3].texts.at("<tx6_memo>"), "Starter Cash");
  EXPECT_EQ(pay::gShown[3].texts.at("<tx7_total>"), menutest::Txt("kTxtTotal"));

  EXPECT_EQ(pay::gCashed, (std::vector<uint32_t>{11, 12, 13}));
  // Each cheque adds its amount once: 5000 + 2000 + 1000 + 5000 = 13000.
  EXPECT_EQ(Cash(), 5000 + 2000 + 1000 + 5000);
  EXPECT_EQ(pay::gSounds, 3);
  EXPECT_EQ(pay::gBlinks, 3);
  // All three cheques came from one list, which is freed once after the run and not once per
  // cheque.
  EXPECT_EQ(pay::gListFreed, 1);
  EXPECT_EQ(pay::gLetter, 0) << "the letter's flag is taken";
  EXPECT_EQ(pay::gPaycheck, 0) << "the paycheck flag is taken";

  // A second run of the same login shows nothing: both flags were taken.
  pay::gShown.clear();
  Run();
  EXPECT_TRUE(pay::gShown.empty());
}

TEST_F(HomePage, OneDaysWinningsOfAKindGoOnOneStatement) {
  HoldPersona(7);
  ASSERT_TRUE(fakedb::HoldTunables());
  // Cheques are gathered by kind and full date, and the lobby plays no part in it. 23 differs from
  // 21 only in its lobby and joins it, 22 differs in kind, 24 in the day and 25 only in the year.
  pay::gRecords = {Record(21, 400, kPayTurf, 2026, 11, 5, 1), Record(22, 750, kPayTopDog, 2026, 11, 5, 1),
                   Record(23, 250, kPayTurf, 2026, 11, 5, 2), Record(24, 90, kPayTurf, 2026, 11, 6, 1),
                   Record(25, 60, kPayTurf, 2025, 11, 5, 1)};
  Run();
  ASSERT_EQ(pay::gShown.size(), 4u) << "turf of the 5th, top dog of the 5th, turf of the 6th, turf a year before";
  const auto& turf = pay::gShown[0];
  EXPECT_EQ(turf.name, "PayEarnTopTurf");
  EXPECT_EQ(turf.texts.at("<TITLE>"), menutest::Txt("kTxtTurfWarStatement"));
  EXPECT_EQ(turf.texts.at("<TX_message>"), menutest::Txt("kTxtTurfWarWinnings"));
  EXPECT_EQ(turf.texts.at("<tx6_memo>"), "Turf Winnings");
  // 400 of cheque 21 and 250 of cheque 23. The figure, the words and the cash are for the sum,
  // while each lobby keeps its own row.
  EXPECT_EQ(turf.texts.at("<tx3_amtnumber>"), "650");
  EXPECT_EQ(turf.texts.at("<tx8_SALARY>"), "$650");
  EXPECT_EQ(turf.texts.at("<tx4_amtwords>"), "Six hundred Fifty ");
  EXPECT_EQ(turf.rows, (std::vector<std::vector<std::string>>{{"Oval Street Racing:", "$", "400"},
                                                                {"Industrial Pro Racing:", "$", "250"}}));
  const auto& top = pay::gShown[1];
  EXPECT_EQ(top.texts.at("<TITLE>"), menutest::Txt("kTxtTopDogStatement"));
  EXPECT_EQ(top.texts.at("<tx3_amtnumber>"), "750");
  EXPECT_EQ(top.rows.size(), 1u);
  EXPECT_EQ(pay::gShown[2].texts.at("<tx3_amtnumber>"), "90");
  EXPECT_EQ(pay::gShown[2].texts.at("<tx1_date>"), "06-Nov-2026");
  EXPECT_EQ(pay::gShown[3].texts.at("<tx3_amtnumber>"), "60");
  // The statement's own cheque first, then the one gathered onto it.
  EXPECT_EQ(pay::gCashed, (std::vector<uint32_t>{21, 23, 22, 24, 25}));
  EXPECT_EQ(Cash(), 5000 + 400 + 750 + 250 + 90 + 60);
  // The sound goes with the statement, not with the cheque: five cheques, four sounds.
  EXPECT_EQ(pay::gSounds, 4);
}

TEST_F(HomePage, TheSixSixSixTunableKeepsTheFirstRowOffButGatheredRowsStay) {
  HoldPersona(7);
  ASSERT_TRUE(fakedb::HoldTunables());
  // The first two bytes of the tunables record hold the number, low byte first: 666 is 0x029A, so
  // 0x9A and then 0x02.
  gFeCaches.tunables->Get(kFeWaitNone, false)->record[0] = 666 & 0xFF;
  gFeCaches.tunables->Get(kFeWaitNone, false)->record[1] = 666 >> 8;
  pay::gRecords = {Record(31, 400, kPayTopDog, 2026, 11, 5, 1), Record(32, 100, kPayTopDog, 2026, 11, 5, 2),
                   Record(33, 5, kPayOpenTrial, 2026, 11, 5, 1)};
  Run();
  ASSERT_EQ(pay::gShown.size(), 2u);
  // The row of cheque 31, which opened the statement, is missing, and the one gathered from 32 is
  // there. The total still counts both: 400 + 100 = 500.
  EXPECT_EQ(pay::gShown[0].rows, (std::vector<std::vector<std::string>>{{"Industrial Pro Racing:", "$", "100"}}));
  EXPECT_EQ(pay::gShown[0].texts.at("<tx3_amtnumber>"), "500");
  // This statement has one cheque only, so with its first row kept off the list is empty.
  EXPECT_TRUE(pay::gShown[1].rows.empty());
  EXPECT_EQ(pay::gShown[1].texts.at("<TITLE>"), menutest::Txt("kTxtOpenTrialStatement"));
}

TEST_F(HomePage, ASalaryListsOnlyItsNonZeroParts) {
  HoldPersona(7);
  // The first salary has no base and the second no captain's bonus. A part of 0 gets no row, and
  // the numbers in brackets come from the members field (12) and the recruited field (6).
  pay::gRecords = {Salary(41, 0, 7, 500, 12), Salary(42, 1500, 3, 0, 0, 250, 6)};
  Run();
  ASSERT_EQ(pay::gShown.size(), 2u);
  EXPECT_EQ(pay::gShown[0].rows, (std::vector<std::vector<std::string>>{{"Club Captain Bonus (Members 12): ", "$", "500"}}));
  EXPECT_EQ(pay::gShown[1].rows, (std::vector<std::vector<std::string>>{{"Base Salary (Level 3): ", "$", "1,500"},
                                                                          {"Club Officer Bonus (Recruited 6): ", "$", "250"}}));
}

TEST_F(HomePage, AnUnknownKindStaysUncashedAndTheOthersGoOn) {
  HoldPersona(7);
  // Kinds 0 and 7 have no dialog. They come first in the list on purpose, so the test fails if an
  // unknown kind ends the run instead of being passed over.
  pay::gRecords = {Record(51, 100, 0), Record(52, 200, 7), Record(53, 300, kPayRankBonus)};
  Run();
  ASSERT_EQ(pay::gShown.size(), 1u);
  EXPECT_EQ(pay::gShown[0].name, "PayRankAdv");
  EXPECT_EQ(pay::gCashed, (std::vector<uint32_t>{53}));
  // Only the 300 of cheque 53 is added to the 5000; the 100 and 200 that were not cashed leave the
  // figure alone.
  EXPECT_EQ(Cash(), 5300);
}

TEST_F(HomePage, ARankBonusNamesTheRankAndItsPerks) {
  HoldPersona(10, 3);
  auto* record = reinterpret_cast<uint8_t*>(gFeCaches.persona->Get(kFeWaitNone, false));
  ASSERT_NE(record, nullptr);
  // Writes 150 as four bytes, low byte first, at offset 133 of the persona record. The first perk
  // line shows this number, and the second takes its 10 from the level held above.
  for (int i = 0; i < 4; ++i) record[133 + i] = static_cast<uint8_t>(150u >> (8 * i));
  pay::gRecords = {Record(61, 1000, kPayRankBonus)};
  Run();
  ASSERT_EQ(pay::gShown.size(), 1u);
  EXPECT_EQ(pay::gShown[0].texts.at("<t_banr_rank>"), std::string(Quelm_RankName(3)));
  EXPECT_EQ(pay::gShown[0].texts.at("<t_body2_perks>"), "* Inventory increase to 150 parts\n* Access to all level 10 tracks");
}

TEST_F(HomePage, AFailedCashingAddsNothingAndTheServersFigureIsReadAgain) {
  HoldPersona(7);
  ASSERT_TRUE(fakedb::HoldTunables());
  pay::gRefused = {72};
  // Both cheques share kind and day and so go on one statement. One is cashed and the other
  // refused, which tests a statement that succeeds only in part.
  pay::gRecords = {Record(71, 100, kPayTurf, 2026, 11, 5, 1), Record(72, 200, kPayTurf, 2026, 11, 5, 2)};
  // Earlier requests for the persona are counted before the run, so that the comparison below sees
  // only the one that follows the failure.
  const size_t personaPosts = static_cast<size_t>(fakedb::Count("persona"));
  Run();
  EXPECT_EQ(pay::gCashed, (std::vector<uint32_t>{71, 72}));
  // The cache was invalidated: its next read asks the server, whose figure the page then shows.
  gFeCaches.persona->Get(kFeWaitNone, false);
  EXPECT_EQ(static_cast<size_t>(fakedb::Count("persona")), personaPosts + 1);
  EXPECT_EQ(pay::gBlinks, 1) << "the 100 that went through still blinks";
}

TEST_F(HomePage, ARefusedListIsReportedAndEndsTheRun) {
  HoldPersona(7);
  pay::gListCode = DB_FAILURE;  // as the database layer answers a list whose count passes its payload
  Run();
  // The error box is recorded in gSeen by the box fixture. The cheques' sounds and cashings stay
  // at zero and the cash stays as it was.
  ASSERT_EQ(boxtest::gSeen.size(), 1u) << "the error box";
  EXPECT_TRUE(pay::gCashed.empty());
  EXPECT_EQ(pay::gSounds, 0);
  EXPECT_EQ(Cash(), 5000);
}

TEST_F(HomePage, WithoutTheFlagNothingIsAskedAndAMissingDialogStopsTheRun) {
  HoldPersona(7);
  pay::gPaycheck = 0;
  pay::gRecords = {Record(81, 100, kPayRankBonus)};
  Run();
  EXPECT_TRUE(pay::gShown.empty());
  EXPECT_EQ(pay::gListFreed, 0) << "no list was asked for";

  // The dialogs' descriptions gone: the run stops at the first cheque and cashes nothing.
  const std::string dir = testing::TempDir() + "home_gui/";
  std::system(("rm -rf " + dir + " && mkdir -p " + dir + "system").c_str());
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the path is switched. It describes the plain message box and none of the cheque dialogs.
  std::ofstream(dir + "system/GDialogs.gui") << "[Generic.GMsgBox]\nGUI.mBounds=[0, 0] 420, 220\n";
  GSetDescriptionPath(dir.c_str());
  // The flag was 0 for the first half, so it is set again here; otherwise the second run would end
  // before it asked for the list.
  pay::gPaycheck = 1;
  Run();
  // The real path is put back before the checks, so the tests that follow find their dialogs
  // whatever the outcome here.
  GSetDescriptionPath((testsupport::SourceDir() + "/data/gui/").c_str());
  EXPECT_TRUE(pay::gShown.empty());
  EXPECT_TRUE(pay::gCashed.empty());
  // The list had been fetched before the dialog proved missing, so stopping early must still free
  // it.
  EXPECT_EQ(pay::gListFreed, 1);
}

// ---- the handlers ----

TEST_F(HomePage, PointsToTheNextRankOfZeroReadEmptyToTheNextLevelZero) {
  HoldPersona(7);
  // The 16-bit field at 129 holds the points to the next level, the one at 131 those to the next
  // rank.
  PatchPersona16(129, 0);
  PatchPersona16(131, 0);
  auto* level = new GText(page_);
  auto* rank = new GText(page_);
  Home_PointsToLevel(level, GEVENT_BEGIN, 0, 0);
  Home_PointsToRank(rank, GEVENT_BEGIN, 0, 0);
  EXPECT_EQ(Str(level->GetText()), "") << "empty until the first idle";
  Home_PointsToLevel(level, GEVENT_IDLE, 0, 0);
  Home_PointsToRank(rank, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(Str(level->GetText()), "0");
  EXPECT_EQ(Str(rank->GetText()), "");
  PatchPersona16(129, 1234);
  // 45000 is above 32767, so a field read as signed would come out as -20536 here.
  PatchPersona16(131, 45000);
  Home_PointsToLevel(level, GEVENT_IDLE, 0, 0);
  Home_PointsToRank(rank, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(Str(level->GetText()), "1,234");
  EXPECT_EQ(Str(rank->GetText()), "45,000");
}

TEST_F(HomePage, TheRanksColoursStayWithinZeroToSeven) {
  struct Case {
    int32_t rank;
    uint32_t banner, gradient;
  };
  // Rank 9 ends up with the colours of rank 7 and rank -4 with those of rank 0, while rank 5 has
  // its own. The clamp is thus seen through the handlers as well as in the two colour functions.
  for (const Case& c : {Case{9, 0xFFC69006, 0xFFD19C00}, Case{-4, 0xFF277F56, 0xFF318863},
                        Case{5, 0xFFA2294B, 0xFFA8184F}}) {
    HoldPersona(7, c.rank);
    auto* bar = new GImageBar(page_);
    GImageBox* parts[3];
    // The handler finds the three parts by these names, so the test builds them as children of the
    // bar.
    const char* names[3] = {"<HEAD>", "<MIDDLE>", "<TAIL>"};
    for (int i = 0; i < 3; ++i) {
      parts[i] = new GImageBox(bar);
      parts[i]->mName = names[i];
    }
    auto* gradient = new GText(page_);
    Home_TintBanner(bar, GEVENT_BEGIN, 0, 0);
    Home_TintGradient(gradient, GEVENT_BEGIN, 0, 0);
    // The banner's colour with its alpha cleared: 0xFFC69006 becomes 0x00C69006. The head runs
    // from this on the left to the full colour on the right, the tail the other way round, and the
    // middle is full throughout.
    const uint32_t t = c.banner & 0x00FFFFFFu;
    EXPECT_EQ((std::vector<uint32_t>{parts[0]->mColorUL, parts[0]->mColorUR, parts[0]->mColorBL, parts[0]->mColorBR}),
              (std::vector<uint32_t>{t, c.banner, t, c.banner}))
        << c.rank;
    EXPECT_EQ((std::vector<uint32_t>{parts[2]->mColorUL, parts[2]->mColorUR, parts[2]->mColorBL, parts[2]->mColorBR}),
              (std::vector<uint32_t>{c.banner, t, c.banner, t}))
        << c.rank;
    EXPECT_EQ(parts[1]->mColor, c.banner) << c.rank;
    EXPECT_EQ(gradient->mColor, c.gradient) << c.rank;
    // Both widgets go before the next rank is tried, so each round starts on an empty page.
    GDestroyWidget(bar);
    GDestroyWidget(gradient);
  }
}

// A history of 32-byte entries {race type 0, wins 12, winnings 28} in a block of the fake layer.
intptr_t History(const std::vector<std::vector<uint32_t>>& entries) {
  const intptr_t block = fakedb::NewBlock({}, sizeof(DbListResult) + entries.size() * 32);
  auto* list = reinterpret_cast<DbListResult*>(block);
  auto* bytes = reinterpret_cast<uint8_t*>(block) + sizeof(DbListResult);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Fields of an entry that the tests do not give stay 0. Header and entries share one block, as
    // in the paycheck list, and entries points to just behind the header.
    std::vector<uint8_t> e(32, 0);
    fakedb::Put32(e, 0, entries[i][0]);
    fakedb::Put32(e, 12, entries[i][1]);
    fakedb::Put32(e, 28, entries[i][2]);
    std::memcpy(bytes + i * 32, e.data(), 32);
  }
  list->count = static_cast<uint32_t>(entries.size());
  list->entries = bytes;
  return block;
}

TEST_F(HomePage, TheRaceHistorysSumsFollowItsTwoDirtyBits) {
  HoldPersona(7);
  auto* record = reinterpret_cast<uint8_t*>(gFeCaches.persona->Get(kFeWaitNone, false));
  ASSERT_NE(record, nullptr);
  // The number of completed races is a 32-bit field at offset 83, low byte first.
  for (int i = 0; i < 4; ++i) record[83 + i] = static_cast<uint8_t>(42u >> (8 * i));
  auto* history = new GWidget(page_);
  std::map<std::string, GText*> t;
  for (const char* name : {"<RACESCOMPLETED>", "<TOTALPOINTS>", "<TOTALWINNINGS>", "<STREETWINS>", "<CIRCUITWINS>", "<DRAGWINS>"}) {
    t[name] = new GText(history);
    t[name]->mName = name;
    // Each text starts out as its own name, so one that the handler has not written can be told
    // from one it wrote as empty or zero.
    t[name]->SetText(GString(name));
  }
  Home_RaceHistory(history, GEVENT_BEGIN, 0, 0);
  Home_RaceHistory(history, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(Str(t["<RACESCOMPLETED>"]->GetText()), "42");
  EXPECT_EQ(Str(t["<TOTALPOINTS>"]->GetText()), "100");
  EXPECT_EQ(Str(t["<TOTALWINNINGS>"]->GetText()), "<TOTALWINNINGS>") << "the history is still on its way";
  // The request for the history was posted by the handler and is still open. The test answers its
  // status word by hand, which lets it check the state before and after the answer.
  const fakedb::tPost* post = fakedb::Last("history");
  ASSERT_NE(post, nullptr);
  // The winnings of all entries are added: 1500 + 400 + 250 + 0 = 2150. Type 16 occurs twice, and
  // its wins are those of the first entry, 3, not 9 or 12. No text here shows the wins of type 19.
  fakedb::Answer(post->word, History({{16, 3, 1500}, {18, 1, 400}, {16, 9, 250}, {19, 2, 0}}));
  Home_RaceHistory(history, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(Str(t["<TOTALWINNINGS>"]->GetText()), "$2,150");
  EXPECT_EQ(Str(t["<STREETWINS>"]->GetText()), "3") << "the first entry of the type";
  EXPECT_EQ(Str(t["<DRAGWINS>"]->GetText()), "1");
  EXPECT_EQ(Str(t["<CIRCUITWINS>"]->GetText()), "<CIRCUITWINS>") << "no entry of type 17";

  // Without event 106 the persona's figures are not read again.
  for (int i = 0; i < 4; ++i) record[83 + i] = static_cast<uint8_t>(43u >> (8 * i));
  Home_RaceHistory(history, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(Str(t["<RACESCOMPLETED>"]->GetText()), "42");
  // The event marks the persona's figures as out of date, and the idle after it brings the new
  // number onto the page.
  Home_RaceHistory(history, kFeEventPersonaChanged, 0, 0);
  Home_RaceHistory(history, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(Str(t["<RACESCOMPLETED>"]->GetText()), "43");
}

TEST_F(HomePage, WithoutAnActiveCarTheTestDriveIsDisabledAndTheCarNameEmpty) {
  GmeSetup_SetActiveCar(tCarRef{});
  auto* drive = new GButton(page_);
  auto* name = new GText(page_);
  auto* performance = new GText(page_);
  // The old text makes the check below mean something: the name must be cleared by the handler,
  // not just have been empty from the start.
  name->SetText(GString("old"));
  Home_TestDrive(drive, GEVENT_BEGIN, 0, 0);
  Home_CarName(name, GEVENT_BEGIN, 0, 0);
  Home_CarPerformance(performance, GEVENT_BEGIN, 0, 0);
  Home_CarPerformance(performance, GEVENT_IDLE, 0, 0);
  EXPECT_FALSE(drive->IsEnabled());
  EXPECT_EQ(Str(name->GetText()), "");
  EXPECT_EQ(Str(performance->GetText()), "");
  EXPECT_EQ(Home_TestDrive(drive, BEVENT_PRESSED, 0, 0), 1) << "a press without a car does nothing more";
}

TEST_F(HomePage, RacerCountsAreWrittenAtOnceThenEveryFiveSeconds) {
  // Lobby 1 is of type 16 and has 4 players, lobby 2 is of type 17 and has 7. The street text
  // shows 4, so the other lobby's players are neither shown nor added.
  menutest::gUsers = {{1, 4}, {2, 7}};
  auto* street = new GText(page_);
  Home_Pop_RACES_SIM_STREET(street, GEVENT_BEGIN, 0, 0);
  Home_Pop_RACES_SIM_STREET(street, GEVENT_IDLE, 1, 0);
  const std::string racers = menutest::Txt("kTextRacers");
  EXPECT_EQ(Str(street->GetText()), "4 " + racers);
  menutest::gUsers[1] = 6;
  // The count has changed, but only about four seconds have passed since the last writing, so the
  // old text stays.
  Home_Pop_RACES_SIM_STREET(street, GEVENT_IDLE, GSecondsToTicks(4.0f), 0);
  EXPECT_EQ(Str(street->GetText()), "4 " + racers) << "within five seconds";
  // The ticks add up across calls: 4.0 and 1.5 seconds pass the five-second mark, and the new
  // count appears. Neither step would reach it alone.
  Home_Pop_RACES_SIM_STREET(street, GEVENT_IDLE, GSecondsToTicks(1.5f), 0);
  EXPECT_EQ(Str(street->GetText()), "6 " + racers);
}

TEST_F(HomePage, ButtonsIntoPagesStillToComeWaitDisabled) {
  auto* garage = new GButton(page_);
  auto* join = new GButton(page_);
  Home_MyAuctions(garage, GEVENT_BEGIN, 0, 0);
  EXPECT_TRUE(garage->IsEnabled()) << "the player's auctions are described";
  EXPECT_EQ(Home_MyAuctions(garage, BEVENT_PRESSED, 0, 0), 1);
  EXPECT_EQ(Str(page_->GetNextPage()), "MyAuctions");
  // Takes back the page change of the first half, so that the empty next page expected below is
  // not hidden by "MyAuctions".
  StayOnPage();
  Undescribe("system/GInterface.gui", "MyAuctions");
  // A new button is used because the page's description is looked up at GEVENT_BEGIN, which the
  // first one received while the page was still described.
  auto* later = new GButton(page_);
  Home_MyAuctions(later, GEVENT_BEGIN, 0, 0);
  EXPECT_FALSE(later->IsEnabled()) << "a page not described waits";
  EXPECT_EQ(Home_MyAuctions(later, BEVENT_PRESSED, 0, 0), 1);
  EXPECT_EQ(Str(page_->GetNextPage()), "") << "a press goes nowhere";
  Home_JoinSim(join, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(Str(page_->GetNextPage()), "SimRace");
}

TEST_F(HomePage, TheAuctionChoiceListsTheHousesAndOpensTheChosenOne) {
  auto* button = new GButton(page_);
  // Replaces the fixture's answerer, since this dialog is checked by its first column and its
  // description text alone. The answer 2 accepts the house that is selected when the dialog opens.
  boxtest::gAnswer = [](GUI* box, int32_t) -> int32_t {
    pay::Shown s;
    s.name = Str(box->mName);
    if (GUI* list = box->FindChild("<LIST>"); list && list->IsA("GListBox"))
      for (int32_t r = 0; r < static_cast<GListBox*>(list)->GetRowCount(); ++r)
        s.rows.push_back({Str(static_cast<GListBox*>(list)->GetItem(r, 0)->mText)});
    if (GUI* desc = box->FindChild("<DESC>")) s.texts["<DESC>"] = Str(desc->GetText());
    pay::gShown.push_back(s);
    return 2;
  };
  Home_CarAuctions(button, BEVENT_PRESSED, 0, 0);
  ASSERT_EQ(pay::gShown.size(), 1u) << "the choice alone: every house has its page";
  EXPECT_EQ(pay::gShown[0].name, "AuctionSelect");
  ASSERT_EQ(pay::gShown[0].rows.size(), 7u);
  // The first and the last row fix the order of the seven houses at both ends.
  EXPECT_EQ(pay::gShown[0].rows[0][0], menutest::Txt("kTxtOriginalGM"));
  EXPECT_EQ(pay::gShown[0].rows[6][0], menutest::Txt("kTxtPlayerHostedAuctions"));
  EXPECT_EQ(pay::gShown[0].texts["<DESC>"], menutest::Txt("kTxtVerboseGM"));
  // The selection was never moved, so both the description and the page that opens belong to the
  // first row.
  EXPECT_EQ(Str(page_->GetNextPage()), "GM");
}

}  // namespace
