// Time-trial records, the ordering and text helpers, text tables and dial-up networking.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/path.h"
#include "host/registry.h"
#include "host/system.h"
#include "race/netdial.h"
#include "race/packet.h"
#include "race/risk.h"
#include "race/ttrial.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "support/tempenv.h"

namespace {

using testsupport::TempEnv;

// Each test gets a new fixture, and with it its own temporary environment and no record file yet.
// Tests go through the TTrial calls on one side and through the raw file on the other, by Read,
// Write or Python, so that what one side stores is checked by the other.
class TimeTrial : public ::testing::Test {
 protected:
  void SetUp() override {
    // The install path is put in the registry before Paths_Init runs, so that the paths it then
    // hands out lie in the temporary directory.
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir() + "/");
    ASSERT_EQ(Paths_Init(), 0);
    file_ = host::ResolvePath(std::string(Paths_GetPath(1)) + "TTrial.Dat");
    // Only the directory is made here. The file itself must stay absent, because the first test
    // checks that a time of 0 does not create it.
    std::filesystem::create_directories(host::DirName(file_));
  }
  // Binary mode keeps the bytes exact, so two reads can be compared to show that nothing was
  // written. A missing file reads as an empty string.
  std::string Read() const {
    std::ifstream in(file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next call reads it.
  void Write(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }
  // The shell gets the script in single quotes, so a script must contain none itself. The record
  // file arrives as sys.argv[1]. Only standard output is returned: a script that raises shows up
  // as missing output in the caller's comparison.
  std::string Python(const std::string& script) const {
    const std::string command = "/usr/bin/python3 -c '" + script + "' " + file_;
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
    return out;
  }

  TempEnv env_;
  std::string file_;
};

TEST_F(TimeTrial, OnlyABetterTimeIsStored) {
  // The time comes first, then the four numbers of the key in the order that TTrial_GetBest takes
  // them after the section.
  TTrial_tRecord none = {0, 1, 2, 3, 4};
  TTrial_Update(5, &none);
  EXPECT_FALSE(std::filesystem::exists(file_)) << "a time of 0 does not even make the file";
  EXPECT_EQ(TTrial_GetBest(5, 1, 2, 3, 4), 0);

  TTrial_tRecord r = {1200, 1, 2, 3, 4};
  TTrial_Update(5, &r);
  EXPECT_EQ(TTrial_GetBest(5, 1, 2, 3, 4), 1200);
  const std::string stored = Read();
  // The record works both ways: 1300 goes in as the candidate and the stored 1200 comes back in
  // the same field.
  r.time = 1300;
  TTrial_Update(5, &r);
  EXPECT_EQ(r.time, 1200) << "the record reports the stored best";
  EXPECT_EQ(Read(), stored) << "a worse time leaves the file as it was";
  r.time = 1100;
  TTrial_Update(5, &r);
  EXPECT_EQ(r.time, 1100);
  EXPECT_EQ(TTrial_GetBest(5, 1, 2, 3, 4), 1100);
  EXPECT_EQ(TTrial_GetBest(5, 1, 2, 3, 5), 0) << "another key";
  EXPECT_EQ(TTrial_GetBest(6, 1, 2, 3, 4), 0) << "another section";
}

TEST_F(TimeTrial, PythonsConfigparserReadsOursAndWeReadItsFile) {
  // Negative numbers are covered in both places: b goes to section -3 under the key T-2N5W0L1,
  // with 4321 as its value.
  TTrial_tRecord a = {950, 7, 0, 1, 3}, b = {4321, -2, 5, 0, 1};
  TTrial_Update(12, &a);
  TTrial_Update(-3, &b);
  EXPECT_EQ(Python("import configparser,sys\n"
                   "c=configparser.ConfigParser(); c.optionxform=str; c.read(sys.argv[1])\n"
                   "print(int(c[\"12\"][\"T7N0W1L3\"]), int(c[\"-3\"][\"T-2N5W0L1\"]))"),
            "950 4321\n");
  // Mode "w" replaces the file, so the sections stored above are gone. Without optionxform=str
  // configparser would write the keys in lower case. It also puts spaces around the equals sign,
  // which our reader has to accept.
  Python("import configparser,sys\n"
         "c=configparser.ConfigParser(); c.optionxform=str\n"
         "c[\"40\"]={\"T1N1W1L1\":\"777\"}; c[\"41\"]={\"T2N2W2L2\":\"-15\"}\n"
         "c.write(open(sys.argv[1],\"w\"))");
  EXPECT_EQ(TTrial_GetBest(40, 1, 1, 1, 1), 777);
  // A negative stored value comes back as it stands; it is not turned into "no best".
  EXPECT_EQ(TTrial_GetBest(41, 2, 2, 2, 2), -15);
}

TEST_F(TimeTrial, AFileOfGarbageReadsAsNoBestAndTheNextUpdateMendsIt) {
  // Covers text before any section, a value that is no number, a number with a letter after it,
  // and a section header that never closes.
  Write("garbage line\n[3]\nT1N1W1L1=fast\nT1N1W1L2=12x\n\x01\x02[\n");
  EXPECT_EQ(TTrial_GetBest(3, 1, 1, 1, 1), 0);
  EXPECT_EQ(TTrial_GetBest(3, 1, 1, 1, 2), 0);
  EXPECT_EQ(TTrial_GetBest(9, 1, 1, 1, 1), 0);
  // The unreadable "fast" counts as no best, so 600 is stored although the key already has a line.
  TTrial_tRecord r = {600, 1, 1, 1, 1};
  TTrial_Update(3, &r);
  EXPECT_EQ(r.time, 600);
  EXPECT_EQ(TTrial_GetBest(3, 1, 1, 1, 1), 600);
  // configparser refuses text ahead of the first header, so the script cuts it off, and
  // strict=False tolerates a repeated key. A later line without a separator would still raise and
  // leave the output empty.
  EXPECT_EQ(Python("import configparser,sys\n"
                   "c=configparser.ConfigParser(strict=False); c.optionxform=str\n"
                   "t=open(sys.argv[1]).read(); t=t[t.index(\"[\"):]\n"
                   "c.read_string(t); print(c[\"3\"][\"T1N1W1L1\"])"),
            "600\n");
}

TEST(Stat, OrdersAreStableAndLeaveTheValues) {
  const int32_t ints[] = {5, -2, 5, 0, -2, 9};
  uint16_t order[6];
  Stat_OrderInts(6, ints, order);
  // The result lists indices, smallest value first: the two -2 at 1 and 4, the 0 at 3, the two 5
  // at 0 and 2, then the 9 at 5.
  EXPECT_EQ(std::vector<uint16_t>(order, order + 6), (std::vector<uint16_t>{1, 4, 3, 0, 2, 5}));
  EXPECT_EQ(ints[0], 5);
  // Floats compare rounded: 1.2 and 0.9 are both 1 and keep their order.
  const float floats[] = {1.2f, 0.9f, -3.6f, 2.5f, 2.4f};
  Stat_OrderFloats(5, floats, order);
  // 2.5 comes before 2.4 only because both round to 2 and so keep their order; rounding the half
  // up to 3 would swap the last two.
  EXPECT_EQ(std::vector<uint16_t>(order, order + 5), (std::vector<uint16_t>{2, 0, 1, 3, 4}));
  Stat_OrderInts(0, ints, order);  // nothing to do
}

TEST(Stat, SpeedsInTheHudsUnits) {
  // The unit is a global option, so it is saved here and put back at the end for the tests that
  // follow.
  const auto units = gGameOptions.hud.units;
  char text[32];
  struct Case {
    float speed;
    int metric;
    const char* text;
  };
  // 10 m/s is 36.00 km/h or 22.37 mph. A speed of 1.0 still gives an empty text while 1.5 is
  // shown, 1.5 * 3.6 = 5.40, padded to five characters.
  for (const Case& c : {Case{10.0f, 1, "36.00"}, Case{10.0f, 0, "22.37"}, Case{1.0f, 1, ""}, Case{0.5f, 0, ""},
                        Case{-20.0f, 1, ""}, Case{1.5f, 1, " 5.40"}}) {
    gGameOptions.hud.units = static_cast<GameSetup_units>(c.metric);
    // The "x" proves that an empty result is really written and not just left over.
    std::strcpy(text, "x");
    Stat_SpeedText(c.speed, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.speed << " metric " << c.metric;
  }
  gGameOptions.hud.units = units;
}

TEST(Stat, TimesWithEachLanguagesSeparators) {
  const auto language = gGameOptions.language;
  // Indexed by the language's number. 6400 ticks at 64 a second are 100 seconds, hence 1:40.00 in
  // each style.
  const char* expected[6] = {"1:40.00", "1:40.00", "1'40\"00", "1'40\"00", "1'40\"00", "1.40,00"};
  char text[32];
  for (int l = 0; l < 6; ++l) {
    gGameOptions.language = static_cast<teLanguage>(l);
    Stat_TimeText(6400, text, sizeof text);
    EXPECT_STREQ(text, expected[l]) << "language " << l;
  }
  gGameOptions.language = kLangEnglish;
  // 1.5625 hundredths a tick, rounded: 1 tick 0.02, 3 ticks 0.05, an hour and more keeps counting.
  struct Case {
    int32_t ticks;
    const char* text;
  };
  // 3840 ticks are 60 seconds. 3725 seconds are 62 * 60 + 5, and the minutes run past 59 because
  // there is no hours field.
  for (const Case& c : {Case{0, "0:00.00"}, Case{1, "0:00.02"}, Case{3, "0:00.05"}, Case{3840, "1:00.00"},
                        Case{64 * 3725, "62:05.00"}}) {
    Stat_TimeText(c.ticks, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.ticks;
  }
  char small[4];
  Stat_TimeText(6400, small, sizeof small);
  EXPECT_STREQ(small, "1:4") << "cut to the caller's room";
  gGameOptions.language = language;
}

TEST(Stat, TheNetworkIsOkOfflineAndWhileTheRacesGameIsOpen) {
  GmeSetup_Reset();
  EXPECT_TRUE(Sim_NetworkOk());
  GmeSetup_Set32(kRsOnline, 1);
  EXPECT_FALSE(Sim_NetworkOk()) << "online without a game open";
  // The state is set by hand, so the check can be tested without opening a real game.
  gPacketState = 3;
  EXPECT_TRUE(Sim_NetworkOk());
  gPacketDisabled = 1;
  EXPECT_FALSE(Sim_NetworkOk()) << "stopped by a failed send";
  // These globals outlive the test, so they go back to 0 along with the race set-up.
  gPacketDisabled = 0;
  gPacketState = 0;
  GmeSetup_Reset();
}

TEST(TextTable, SizesCellsAndSearches) {
  const char t[] = "a,b,c\nd,e,f";
  int32_t rows = -1, columns = -1;
  Risk_TableSize(t, std::strlen(t), &rows, &columns);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(columns, 3);
  Risk_TableSize(t, 0, &rows, &columns);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(columns, 0);
  Risk_TableSize("x,y\r\nz", 6, &rows, &columns);
  EXPECT_EQ(columns, 2) << "the first line ends at its carriage return";

  char cell[256];
  EXPECT_TRUE(Risk_GetCell(t, std::strlen(t), 1, 2, cell, sizeof cell));
  EXPECT_STREQ(cell, "f") << "the last cell runs to the text's end";
  struct Case {
    const char* text;
    int32_t row, column;
    bool found;
    const char* cell;
  };
  // Rows and columns count from 0. An empty cell counts as not found, just like one past its
  // line's end, past the last row or at a negative row. Each failure must also clear the "junk"
  // from the buffer.
  for (const Case& c : {Case{"a,,c", 0, 1, false, ""}, Case{"a,b\r\nc,d", 0, 1, true, "b"},
                        Case{"a,b\nc", 1, 1, false, ""}, Case{"a,b\nc", 2, 0, false, ""},
                        Case{"a,b\n", 1, 0, false, ""}, Case{"a", 0, 0, true, "a"}, Case{"a,b", -1, 0, false, ""}}) {
    std::strcpy(cell, "junk");
    EXPECT_EQ(Risk_GetCell(c.text, std::strlen(c.text), c.row, c.column, cell, sizeof cell), c.found)
        << c.text << " " << c.row << "," << c.column;
    EXPECT_STREQ(cell, c.cell);
  }
  // A cell longer than the caller's room is cut to it.
  char small[4];
  // A cut cell still counts as found: four bytes hold three characters and the terminator.
  EXPECT_TRUE(Risk_GetCell("abcdefgh,x", 10, 0, 0, small, sizeof small));
  EXPECT_STREQ(small, "abc");

  // Column by column: "x" in column 0, row 2 comes before column 1, row 0.
  const char f[] = "a,x\nb,c\nx,d";
  int32_t row = -1, column = -1;
  EXPECT_TRUE(Risk_FindCell(f, std::strlen(f), "x", &row, &column));
  EXPECT_EQ(row, 2);
  EXPECT_EQ(column, 0);
  EXPECT_FALSE(Risk_FindCell(f, std::strlen(f), "X", &row, &column)) << "case-sensitive";
  EXPECT_FALSE(Risk_FindCell(f, std::strlen(f), "", &row, &column));
  EXPECT_FALSE(Risk_FindCell("abc,d", 5, "ab", &row, &column)) << "a whole cell, not its start";
}

TEST(TextTable, ReadsNumbersPastCommentsWithinTheText) {
  int checks = 0;
  // The hook below is a lambda without captures, which can reach a static variable but not the
  // local counter itself.
  static int* counter;
  counter = &checks;
  const auto escape = gKrvEscapeDown;
  // Counts the call, then returns 0 so that the read is not aborted.
  gKrvEscapeDown = [] { return ++*counter, 0; };
  struct Case {
    const char* text;
    int32_t value;
    size_t left;  // characters after the cursor
  };
  // Text between slashes is skipped: in "x/skip 12/ -7" the 12 is ignored and -7 is read. In
  // "//7/8" the 7 still counts as commented out, and an unclosed comment runs to the end and gives
  // 0. Values too large are clamped, with all their digits consumed, so " 1" is left. "12-3" is
  // consumed whole, yet its value stops at the second sign.
  for (const Case& c : {Case{"x/skip 12/ -7", -7, 0}, Case{"abc 42,9", 42, 2}, Case{"+15", 15, 0},
                        Case{"//7/8", 8, 0}, Case{"no number", 0, 0}, Case{"text /ends inside 5", 0, 0},
                        Case{"-", 0, 0}, Case{"99999999999 1", 2147483647, 2}, Case{"-99999999999", INT32_MIN, 0},
                        Case{"12-3", 12, 0}, Case{"/", 0, 0}}) {
    const size_t length = std::strlen(c.text);
    // Copied into a buffer of its exact length: nothing after it to lean on.
    std::vector<char> bytes(c.text, c.text + length);
    const char* cursor = bytes.data();
    const int before = checks;
    EXPECT_EQ(Risk_ReadInt(&cursor, bytes.data() + length), c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(bytes.data() + length - cursor), c.left) << c.text;
    EXPECT_EQ(checks, before + 1) << "the abort check runs first";
  }
  gKrvEscapeDown = escape;
  const char many[] = "3,-4,5";
  const char* cursor = many;
  const char* end = many + sizeof many - 1;
  // The order in which the three calls run is unspecified, but the sum is 4 either way, provided
  // each call leaves the cursor where the next can go on.
  EXPECT_EQ(Risk_ReadInt(&cursor, end) + Risk_ReadInt(&cursor, end) + Risk_ReadInt(&cursor, end), 4);
  EXPECT_FALSE(Risk_IsNumberChar('.'));
  EXPECT_TRUE(Risk_IsNumberChar('+'));
}

TEST(NetDial, ReachabilityFromTheInterfacesThenASocketAndNoDialling) {
  // Each entry gives the name, whether the interface is up and whether it is loopback.
  host::SetNetInterfaceSource([] { return std::vector<host::NetInterface>{{"lo", true, true}, {"eth0", true, false}}; });
  EXPECT_TRUE(host::NetworkPresent());
  EXPECT_EQ(NetDial_IsConnected(), 1);
  host::SetNetInterfaceSource(
      [] { return std::vector<host::NetInterface>{{"lo", true, true}, {"eth0", false, false}}; });
  EXPECT_FALSE(host::NetworkPresent()) << "loopback and an interface that is down";
  // With no usable interface the answer falls back to creating a socket, so this needs a machine
  // that allows one, but no peer to connect to.
  EXPECT_EQ(NetDial_IsConnected(), 1) << "a TCP socket can still be made";
  EXPECT_EQ(NetDial_CanConnect(), 1);
  // An empty source brings back the system's real interface list, also for later tests.
  host::SetNetInterfaceSource({});
  bool loopback = false;
  for (const host::NetInterface& n : host::NetInterfaces()) loopback = loopback || n.loopback;
  EXPECT_TRUE(loopback) << "the system's own list has its loopback";

  // Dial-up reports nothing to load, no entries, even for a null array, and no connection.
  EXPECT_EQ(NetDial_Load(), 0);
  NetDial_tEntry entries[24];
  EXPECT_EQ(NetDial_EnumEntries(entries), 0);
  EXPECT_EQ(NetDial_EnumEntries(nullptr), 0);
  EXPECT_EQ(NetDial_Dial(0, "user", "secret"), 0);
  NetDial_HangUp();
}

}  // namespace
