// The jukebox on a private installation: the scan and the descriptions, the stations, tunes.cfg
// (written and read by Python's configparser as well), the choice of the next tune and the
// music it starts and stops.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "audio/tunes.h"
#include "host/crand.h"
#include "host/path.h"
#include "host/profile.h"
#include "host/registry.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace {

using testsupport::TempEnv;

// The test sets the state by hand and reads the calls back. The fake's stop and play only add to
// the list and leave the state alone, so a test that wants the music to look stopped sets it
// itself.
struct FakeMusic {
  int state = 0;
  std::vector<std::string> calls;
};
// The callbacks given to the jukebox capture nothing, so they reach the fixture's fake through
// this pointer. It is valid only between SetUp and TearDown.
FakeMusic* gFake = nullptr;
// The jukebox gets this variable's address, and loading tunes.cfg puts the timeout of [audiocd]
// here. It outlives a test, so SetUp resets it.
int32_t gPolls = 1000;

class Jukebox : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path has to be in the registry before Paths_Init, which is why the demo test calls it
    // again after changing the path. InstallLevel 2 makes the scan number tunes from 500.
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
    host::RegSetDword(host::RegRoot::LocalMachine, kProductKey, "InstallLevel", 2);
    ASSERT_EQ(Paths_Init(), 0);
    std::filesystem::create_directories(Music());
    std::filesystem::create_directories(env_.path("SaveData"));
    profile::ClearCache();
    gFake = &fake_;
    gPolls = 1000;
    Tunes_SetMusic({[] { return gFake->state; }, [] { gFake->calls.push_back("stop"); },
                    [](int volume, int32_t tune) {
                      gFake->calls.push_back("play " + std::to_string(volume) + " " + std::to_string(tune));
                      return 0;
                    },
                    &gPolls});
    // Station 2 is the surf station, the current one unless a test changes it. The volume of 90 is
    // what a started tune shows in the call list, as in "play 90 500".
    gGameOptions.audio.station = 2;
    gGameOptions.audio.stationPlay = 0;
    gGameOptions.audio.menuVolume = 90;
    // A fixed seed makes the choice of tunes the same on every run, which the count of moves in
    // the station test relies on.
    host::CrtSrand(1);
  }
  void TearDown() override {
    Tunes_Free();
    // The callbacks go before the pointer is cleared, because each of them that touches the fake
    // dereferences gFake.
    Tunes_SetMusic({});
    gFake = nullptr;
  }

  std::string Music() const { return env_.path("Data/Audio/Music/"); }
  // The binary mode and the explicit length keep "\r\n" and zero bytes as given, which the
  // description tests need. A failed open ends only this helper, not the calling test.
  void Write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // Tunes named after their genre: name.asf with a description of the genre (none for "x").
  void AddTunes(const std::vector<std::pair<std::string, std::string>>& tunes) {
    std::string description;
    for (const auto& [name, genre] : tunes) {
      Write(Music() + name + ".asf", "");
      if (genre != "x") description += "[filename]\n" + name + ".asf\n[genre]\n" + genre + "\n";
    }
    // There is one description file for the whole list, so a second call in the same test would
    // replace the first call's descriptions.
    Write(Music() + "tunes.txt", description);
  }
  // Error output is folded into the result, so a script that raises an exception returns its
  // traceback and fails the comparison with the expected text.
  std::string Python(const std::string& script) {
    Write(env_.path("check.py"), script);
    std::string out;
    if (FILE* p = ::popen(("/usr/bin/python3 " + env_.path("check.py") + " 2>&1").c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      ::pclose(p);
    }
    return out;
  }
  // Gives the station numbers in rising order. An unknown tune, for which Tunes_IsSelected returns
  // -1, gives an empty list just as a tune selected nowhere does.
  std::vector<int> Stations(int32_t tune) {
    std::vector<int> on;
    for (int s = 0; s < kTunesStations; ++s)
      if (Tunes_IsSelected(tune, s) == 1) on.push_back(s);
    return on;
  }

  TempEnv env_;
  FakeMusic fake_;
};

TEST_F(Jukebox, ScanReadsDescriptionsAndSortsByGenre) {
  // Three of these count as tunes, whatever the case of their extension. The .wav file, the name
  // of 35 characters with its extension and the folder called folder.asf below are left out.
  for (const char* name : {"alpha.asf", "Bravo.Asf", "CHARLIE.ASF", "notatune.wav",
                           "a-name-of-thirty-two-characters.asf"})
    Write(Music() + name, "");
  std::filesystem::create_directories(Music() + "folder.asf");
  // File names are matched without regard to case, so bravo.asf describes Bravo.Asf. The entry for
  // nosuch.asf has no file and adds no tune.
  Write(Music() + "desc.txt",
        "; a comment\r\n"
        "[genre]\r\nsurf\r\n"  // before any [filename]: ignored
        "[filename]\r\nalpha.asf\r\n"
        "[english]\r\nThe Alpha Tune, a name longer than thirty-one characters   \t\r\n"
        "\r\n[genre]\r\nsurf\r\n"
        "[id]\r\n123\r\n"
        "[filename]\r\nbravo.asf\r\n[genre]\r\nfunk\r\n"
        "[filename]\r\nnosuch.asf\r\n[genre]\r\noldies\r\n");
  ASSERT_EQ(Tunes_Scan(), 3);
  EXPECT_EQ(Tunes_GetCount(), 3);
  // The order is by genre, funk, surf, then "x"; by file name alpha would come first.
  const int32_t bravo = Tunes_GetTuneId(0), alpha = Tunes_GetTuneId(1), charlie = Tunes_GetTuneId(2);
  EXPECT_EQ(Tunes_GetTuneId(3), 0);
  // An id in the description replaces the number the scan would give, and being below 500 it also
  // changes the folder that Tunes_GetPath picks.
  EXPECT_EQ(alpha, 12);  // "[id]" 123
  EXPECT_GE(bravo, 500);
  EXPECT_GE(charlie, 500);
  // The name is cut to 31 characters, which leaves room for the terminator in 32 bytes. Without an
  // [english] entry the file name in capitals serves instead.
  EXPECT_EQ(std::string(Tunes_GetName(alpha)), "The Alpha Tune, a name longer t");
  EXPECT_EQ(std::string(Tunes_GetName(bravo)), "BRAVO.ASF");
  EXPECT_EQ(std::string(Tunes_GetName(charlie)), "CHARLIE.ASF");
  EXPECT_EQ(std::string(Tunes_GetName(7)), "invalid tune index");
  EXPECT_EQ(Stations(alpha), (std::vector<int>{2, 4}));
  EXPECT_EQ(Stations(bravo), (std::vector<int>{3, 4}));
  EXPECT_EQ(Stations(charlie), (std::vector<int>{4}));  // no description: genre "x"
  EXPECT_EQ(Tunes_IsSelected(7, 4), -1);
  EXPECT_EQ(Tunes_CountAvailable(4), 3);
  EXPECT_EQ(Tunes_CountAvailable(9), 3);  // clamped
  EXPECT_EQ(Tunes_GetStationTune(0, 3), bravo);
  EXPECT_EQ(Tunes_GetStationTune(1, 3), 0);
  EXPECT_EQ(Tunes_GetStationCount(), 5);
  EXPECT_EQ(Tunes_GetStationGenre(4), nullptr);

  char path[260];
  Tunes_GetPath(path, sizeof path, alpha);  // below 500: the music folder
  EXPECT_EQ(std::string(path), std::string(Paths_GetPath(5)) + "ALPHA.ASF");
  Tunes_GetPath(path, sizeof path, bravo);
  EXPECT_EQ(std::string(path), std::string(Paths_GetPath(0)) + "Data\\Audio\\Music\\BRAVO.ASF");
  Tunes_GetPath(path, sizeof path, 7);
  EXPECT_EQ(std::string(path), "");
  // A short buffer gets a cut path that is still terminated: 7 characters and the zero in 8 bytes.
  Tunes_GetPath(path, 8, bravo);
  EXPECT_EQ(std::string(path).size(), 7u);
}

TEST_F(Jukebox, ANotFullInstallNumbersFromOneHundredAndTakesTheFolderOnce) {
  host::RegSetDword(host::RegRoot::LocalMachine, kProductKey, "InstallLevel", 1);
  AddTunes({{"one", "surf"}, {"two", "x"}});
  ASSERT_EQ(Tunes_Scan(), 2);
  // A folder read twice would have given 4 tunes. The set leaves open which of the two gets 100.
  EXPECT_EQ(std::set<int32_t>({Tunes_GetTuneId(0), Tunes_GetTuneId(1)}), (std::set<int32_t>{100, 101}));
}

TEST_F(Jukebox, NoMusicFolderGivesAnEmptyList) {
  std::filesystem::remove_all(Music());
  EXPECT_EQ(Tunes_Scan(), 0);
  EXPECT_EQ(Tunes_ChooseNext(2), 0);
  EXPECT_EQ(Tunes_GetTuneId(0), 0);
  EXPECT_EQ(Tunes_ToggleSelected(500, 2), 0);
  // The buffer starts non-empty, so the check below proves that an unknown tune clears it.
  char path[16] = "x";
  Tunes_GetPath(path, sizeof path, 500);
  EXPECT_EQ(path[0], 0);
  EXPECT_EQ(gGameOptions.audio.station, 2);
}

TEST_F(Jukebox, TwoSelectedTunesNeverRepeatInARow) {
  AddTunes({{"s1", "surf"}, {"s2", "surf"}, {"f1", "funk"}});
  ASSERT_EQ(Tunes_Scan(), 3);
  int32_t last = 0;
  std::set<int32_t> seen;
  // With two tunes a cycle ends at every second choice. After s1, s2 both are unplayed again, and
  // a free draw could give s2 twice running; the 200 rounds cross that border many times.
  for (int i = 0; i < 200; ++i) {
    const int32_t tune = Tunes_ChooseNext(2);
    ASSERT_NE(tune, 0);
    ASSERT_NE(tune, last) << i;
    EXPECT_EQ(Tunes_IsSelected(tune, 2), 1);
    seen.insert(tune);
    last = tune;
  }
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(gGameOptions.audio.station, 2);  // without stationPlay the station stays
}

TEST_F(Jukebox, StationPlayMovesAmongTheGenreStationsOnly) {
  AddTunes({{"o", "oldies"}, {"c", "classic"}, {"s", "surf"}, {"f", "funk"}, {"x", "x"}});
  ASSERT_EQ(Tunes_Scan(), 5);
  gGameOptions.audio.stationPlay = 1;
  for (int start : {4, 0, 1, 2, 3}) {
    gGameOptions.audio.station = start;
    // Called for its side effect: counting the selected tunes also clears their played marks, so
    // each start begins a new cycle.
    Tunes_CountSelected(start);
    int moves = 0;
    for (int i = 0; i < 40; ++i) {
      const int before = gGameOptions.audio.station;
      const int32_t tune = Tunes_ChooseNext(before);
      ASSERT_NE(tune, 0);
      const int now = gGameOptions.audio.station;
      EXPECT_EQ(Tunes_IsSelected(tune, now), 1);
      // A choice may stay on station 4 when it starts there, so the range is checked only after a
      // move: the user station can be left but never entered.
      if (now != before) {
        ++moves;
        EXPECT_GE(now, 0);
        EXPECT_LE(now, 3) << start << " " << i;
      }
    }
    EXPECT_GT(moves, 5) << start;
  }
}

TEST_F(Jukebox, NoSelectedTuneAnywhereLeavesTheStationAsItIs) {
  AddTunes({{"s1", "surf"}});
  ASSERT_EQ(Tunes_Scan(), 1);
  const int32_t tune = Tunes_GetTuneId(0);
  // By default a surf tune is selected in its genre's station and in the user station, so both
  // must be turned off to leave nothing to choose.
  for (int s : {2, 4}) Tunes_ToggleSelected(tune, s);
  for (int play : {0, 1}) {
    gGameOptions.audio.stationPlay = play;
    gGameOptions.audio.station = 2;
    EXPECT_EQ(Tunes_ChooseNext(2), 0);
    // With stationPlay on, the station is only held to the valid range of 0 to 4, not to its old
    // value.
    if (!play) {
      EXPECT_EQ(gGameOptions.audio.station, 2);
    }
    EXPECT_GE(gGameOptions.audio.station, 0);
    EXPECT_LE(gGameOptions.audio.station, 4);
  }
}

TEST_F(Jukebox, TogglingStopsAndStartsTheMusic) {
  AddTunes({{"s1", "surf"}, {"f1", "funk"}});
  ASSERT_EQ(Tunes_Scan(), 2);
  const int32_t surf = Tunes_GetStationTune(0, 2), funk = Tunes_GetStationTune(0, 3);
  fake_.state = 2;
  // The result is 1 for turning a tune off and for turning it on alike, so it says that the tune
  // was found, not its new state.
  EXPECT_EQ(Tunes_ToggleSelected(funk, 3), 1);  // another station: the current one still has a tune
  EXPECT_EQ(Tunes_ToggleSelected(surf, 2), 1);  // the current station's last tune
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"stop"}));
  EXPECT_EQ(Tunes_CountStationTunes(2), 0);
  fake_.state = 0;
  fake_.calls.clear();
  // The current station was empty, so the first tune turned on in it starts at once, at the menu
  // volume.
  EXPECT_EQ(Tunes_ToggleSelected(surf, 2), 1);
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"play 90 " + std::to_string(surf)}));
  fake_.state = 3;  // CD audio: the jukebox leaves it alone
  fake_.calls.clear();
  // Off and on again: in the other states this pair would have stopped and started the music.
  Tunes_ToggleSelected(surf, 2);
  Tunes_ToggleSelected(surf, 2);
  EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(Jukebox, CyclesCountAndRestart) {
  AddTunes({{"s1", "surf"}, {"s2", "surf"}, {"s3", "surf"}});
  ASSERT_EQ(Tunes_Scan(), 3);
  EXPECT_EQ(Tunes_CountUnplayed(2), 3);
  std::set<int32_t> cycle;
  for (int i = 0; i < 3; ++i) cycle.insert(Tunes_ChooseNext(2));
  EXPECT_EQ(cycle.size(), 3u);  // every tune once before any comes round again
  EXPECT_EQ(Tunes_CountUnplayed(2), 0);
  EXPECT_EQ(Tunes_CountUnplayed(4), 0);  // the marks are the tune's, whichever station played it
  EXPECT_EQ(Tunes_CountSelected(2), 3);
  EXPECT_EQ(Tunes_CountUnplayed(2), 3);
  Tunes_ChooseNext(2);
  // Only one tune carried a mark here, yet the result is 3: it counts the tunes, not the marks
  // removed.
  EXPECT_EQ(Tunes_MarkAllUnplayed(), 3);
  EXPECT_EQ(Tunes_CountUnplayed(2), 3);
  // "Reset tunes": every tune back in its genre's station and the user station.
  const int32_t s1 = Tunes_GetTuneId(0);
  Tunes_ToggleSelected(s1, 2);
  Tunes_ToggleSelected(s1, 4);
  Tunes_SetDefaultStations();
  EXPECT_EQ(Stations(s1), (std::vector<int>{2, 4}));
}

TEST_F(Jukebox, ConfigFromAndForPythonsConfigParser) {
  AddTunes({{"s1", "surf"}, {"s2", "surf"}, {"f1", "funk"}});
  ASSERT_EQ(Tunes_Scan(), 3);
  const int32_t s1 = Tunes_GetStationTune(0, 2), s2 = Tunes_GetStationTune(1, 2), f1 = Tunes_GetStationTune(0, 3);
  const std::string cfg = env_.path("SaveData/tunes.cfg");
  // configparser writes "key = value" with spaces round the sign, a form the jukebox has to read
  // too. Only '0' turns a tune off here; 'junk' does not.
  const std::string out = Python("import configparser\n"
                                 "c = configparser.ConfigParser()\n"
                                 "c['station2'] = {'tune" + std::to_string(s1) + "': '0', 'tune" +
                                 std::to_string(s2) + "': 'junk'}\n"
                                 "c['station3'] = {'tune" + std::to_string(s1) + "': '0'}\n"  // not available there
                                 "c['station4'] = {'tune" + std::to_string(f1) + "': '0'}\n"
                                 "c['audiocd'] = {'timeout': '250'}\n"
                                 "c.write(open('" + cfg + "', 'w'))\n");
  ASSERT_EQ(out, "");
  Tunes_LoadConfig();
  EXPECT_EQ(Stations(s1), (std::vector<int>{4}));
  EXPECT_EQ(Stations(s2), (std::vector<int>{2, 4}));  // junk keeps the default
  EXPECT_EQ(Stations(f1), (std::vector<int>{3}));
  EXPECT_EQ(gPolls, 250);

  Tunes_ToggleSelected(f1, 4);
  Tunes_SaveConfig();
  profile::ClearCache();
  const std::string t1 = std::to_string(s1), t2 = std::to_string(s2), tf = std::to_string(f1);
  // Saving writes each tune's state afresh, so s2's 'junk' has become 1, and f1, just turned on
  // again in station 4, reads 1 there.
  const std::string read = Python("import configparser\n"
                                  "c = configparser.ConfigParser()\n"
                                  "c.read('" + cfg + "')\n"
                                  "print(c['station2']['tune" + t1 + "'], c['station2']['tune" + t2 + "'])\n"
                                  "print(c['station3']['tune" + t1 + "'], c['station3']['tune" + tf + "'])\n"
                                  "print(c['station4']['tune" + tf + "'], c['audiocd']['timeout'])\n");
  // station3's tune of another genre is not the jukebox's key: it stays as it was.
  EXPECT_EQ(read, "0 1\n0 1\n1 250\n");

  // Reading back what was written gives the same selection; junk everywhere keeps the defaults.
  Tunes_LoadConfig();
  EXPECT_EQ(Stations(f1), (std::vector<int>{3, 4}));
  // Before this load s1 was off in station 2. Its return shows that loading starts from the
  // default stations, while a negative timeout leaves the earlier 250 in place.
  Write(cfg, "\x01\xff[station2\nzzz\n[audiocd]\ntimeout=-4\n[station2]\ntune" + t1 + "=0x0\n");
  // The file was rewritten behind the profile code's back, so its cached contents must go before
  // the next load.
  profile::ClearCache();
  Tunes_LoadConfig();
  EXPECT_EQ(Stations(s1), (std::vector<int>{2, 4}));
  EXPECT_EQ(gPolls, 250);
}

TEST_F(Jukebox, JunkDescriptionsNeverBreakTheScan) {
  AddTunes({{"s1", "surf"}, {"s2", "x"}});
  // The zero byte is built with a length because the literal "\0" would convert to an empty
  // string.
  const std::string pieces[] = {"[filename]", "[genre]", "[english]", "[id]", "s1.asf", "S2.ASF", "\r", "\n",
                                "\t", ";", "[", "]", std::string(100, 'z'), std::string(1, '\0'), "\xff", "99999"};
  uint32_t seed = 7;
  for (int round = 0; round < 200; ++round) {
    std::string junk;
    for (int i = 0; i < 40; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The upper bits pick the piece: the low four bits of this generator repeat every 16 steps,
      // so with 16 pieces they would give the same sequence over and over.
      junk += pieces[(seed >> 16) % std::size(pieces)];
    }
    Write(Music() + "junk.txt", junk);
    ASSERT_EQ(Tunes_Scan(), 2) << round;
    for (int n = 0; n < 2; ++n) {
      // The ids are fetched anew each round, since an [id] in the junk can change them. Whatever
      // genre the junk assigns, the tune stays in the user station.
      const int32_t tune = Tunes_GetTuneId(n);
      EXPECT_LT(std::strlen(Tunes_GetName(tune)), 32u);
      EXPECT_EQ(Tunes_IsSelected(tune, 4), 1);
    }
  }
}

TEST_F(Jukebox, TheDemoInstallationHasThreeTunesPerStation) {
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", testsupport::BuildDir() + "/demo");
  ASSERT_EQ(Paths_Init(), 0);
  // Four genre stations of three tunes make 12; the thirteenth is in the user station alone.
  ASSERT_EQ(Tunes_Scan(), 13);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(Tunes_CountAvailable(s), 3) << s;
  EXPECT_EQ(Tunes_CountAvailable(4), 13);
  // 14 is a tune id, not a place in the list, which has only 13 entries.
  EXPECT_EQ(std::string(Tunes_GetName(14)), "Breakwater");
  char path[260];
  Tunes_GetPath(path, sizeof path, 14);
  EXPECT_TRUE(host::FileExists(path)) << path;
}

}  // namespace
