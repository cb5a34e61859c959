// The track list from the folders of the track root, its lookups and texts, and the race set-up
// words that the track list and the track loading write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "commlib/bytes.h"
#include "host/profile.h"
#include "platform/sysabort.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "track/track.h"
#include "track_env.h"

namespace {

class TrackList : public tracktest::Installation {
 protected:
  void AddId(const std::string& folder, int id, const std::string& name = "kTxtTriOval") {
    AddFolder(folder, "[basetrackdata]\nid=" + std::to_string(id) + "\nname=" + name + "\n");
  }
};

TEST_F(TrackList, FoldersListInIdOrderAndTheRestIsSkipped) {
  AddId("Seven", 7);
  AddId("Three", 3);
  AddId("Five", 5);
  AddId(".Hidden", 4);                                   // a dot folder
  AddFolder("NoInfo", "");                               // no info.ini
  AddFolder("NoId", "[basetrackdata]\nname=kTxtTriOval\n");
  AddFolder("ZeroId", "[basetrackdata]\nid=0\n");
  AddFolder("NotANumber", "[basetrackdata]\nid=abc\n");
  std::FILE* f = std::fopen((TrackRoot() + "Plain").c_str(), "w");  // a file, not a folder
  std::fputs("[basetrackdata]\nid=8\n", f);
  std::fclose(f);

  EXPECT_EQ(Track_BuildList(), 3);
  EXPECT_EQ(Track_Count(), 3);
  EXPECT_EQ(Track_IdAt(0), 3);
  EXPECT_EQ(Track_IdAt(1), 5);
  EXPECT_EQ(Track_IdAt(2), 7);
  EXPECT_EQ(Track_IdAt(3), 0);
  EXPECT_EQ(Track_IdAt(-1), 0);
  EXPECT_EQ(Track_IndexOf(7), 2);
  EXPECT_EQ(Track_IndexOf(4), -1);
  EXPECT_EQ(Track_Exists(5), 1);
  EXPECT_EQ(Track_Exists(8), 0);
  EXPECT_STREQ(Track_GetFolder(5), "Five");
  EXPECT_EQ(Track_GetFolder(4), nullptr);
  GmeSetup_Set32(kRsTrackId, 5);
  EXPECT_EQ(Track_CurrentIndex(), 1);
  GmeSetup_Set32(kRsTrackId, 6);
  EXPECT_EQ(Track_CurrentIndex(), -1);

  // The race set-up's default track is the first of the list (as the game main installs it).
  gGmeSetupServices.FirstTrackId = [] { return Track_IdAt(0); };
  EXPECT_EQ(gGmeSetupServices.FirstTrackId(), 3);

  // A second scan finds nothing new: a folder listed already is skipped by name.
  EXPECT_EQ(Track_BuildList(), 3);
  Track_FreeList();
  EXPECT_EQ(Track_Count(), 0);
  EXPECT_EQ(Track_CurrentIndex(), -1);
}

TEST_F(TrackList, ALongFolderNameIsListedUnderItsFirstFifteenCharacters) {
  AddId("ABCDEFGHIJKLMNOPQRST", 9);
  EXPECT_EQ(Track_BuildList(), 1);
  EXPECT_STREQ(Track_GetFolder(9), "ABCDEFGHIJKLMNO");
  const tTrackInfo info = Track_ReadInfo("ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(info.id, 9);
  EXPECT_STREQ(info.folder, "ABCDEFGHIJKLMNO");
}

TEST_F(TrackList, NamesComeFromTheTextTableElseTheFolder) {
  AddId("Known", 1, "kTxtTriOval");
  AddId("Unknown", 2, "kTxtNoSuchTrackName");
  AddFolder("NoName", "[basetrackdata]\nid=3\n");
  Track_BuildList();
  EXPECT_STREQ(Track_GetName(1), "Tri-Oval");
  EXPECT_EQ(Track_ReadInfo("Unknown").nameTextId, -1);
  EXPECT_STREQ(Track_GetName(2), "Unknown");
  EXPECT_STREQ(Track_GetName(3), "NoName");
  EXPECT_STREQ(Track_GetName(99), "Invalid Track ID: 99");
  EXPECT_STREQ(Track_InvalidIndexText(4), "Invalid Track Index: 4");
  EXPECT_EQ(Track_ReadInfo("Missing").id, 0);
  EXPECT_EQ(Track_ReadInfo("Missing").nameTextId, -1);
}

// Files written by Python's configparser (blanks around '=', its own section layout).
TEST_F(TrackList, InfoFilesFromConfigparserAreRead) {
  const std::string folder = AddFolder("Py", "");
  const std::string script =
      "import configparser\n"
      "c = configparser.ConfigParser()\n"
      "c['basetrackdata'] = {'id': '21', 'name': 'kTxtIndustrialRun'}\n"
      "c['speedtraps'] = {'count': '1'}\n"
      "c['speedtrap0f'] = {'slice': '12', 'lane': '2'}\n"
      "with open('" + folder + "/info.ini', 'w') as f:\n"
      "    c.write(f)\n";
  const std::string command = "/usr/bin/python3 -c \"" + script + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Track_BuildList(), 1);
  EXPECT_STREQ(Track_GetName(21), "Industrial Run");
  char text[16];
  profile::GetString(folder + "/info.ini", "SpeedTrap0F", "Slice", "", text, sizeof text);
  EXPECT_STREQ(text, "12");
}

TEST_F(TrackList, ShortFileNamesFitEightOrTwelveCharacters) {
  AddId("Ninechars", 1);
  AddId("Four", 2);
  AddId("TenLetters", 3);
  Track_BuildList();
  const struct {
    int id;
    const char* suffix;
    const char* name;
  } cases[] = {
      {1, ".spln", "Ninecha.spln"},  // a dot: twelve, the suffix ends at the limit
      {2, ".spln", "Four.spln"},
      {3, ".x", "TenLetters.x"},
      {3, "ab", "TenLetab"},         // no dot: eight
      {2, "ab", "Fourab"},
      {1, "_lanes.dat", "Ni_lanes.dat"},
      {2, "averylongsuffix", "averylongsuffix"},  // longer than the limit: the suffix alone
      {99, ".x", ".x"},              // no such track
  };
  for (const auto& c : cases) EXPECT_STREQ(Track_ShortFileName(c.id, c.suffix), c.name) << c.id << c.suffix;
}

TEST_F(TrackList, ADuplicateIdIsAnInternalErrorAndTheLaterFolderIsDropped) {
  AddId("First", 5);
  AddId("Second", 5);
  AddId("Other", 6);
  // Reports are recorded here (and cancelled), so the scan goes on without the later folder.
  EXPECT_EQ(Track_BuildList(), 2);
  ASSERT_EQ(tracktest::Reports().size(), 1u);
  const std::string report = tracktest::Reports()[0];
  EXPECT_NE(report.find("Track(340) duplicate track id: id(5) "), std::string::npos) << report;
  EXPECT_EQ(report.rfind("Internal Error#", 0), 0u) << report;
  const std::string dropped = report.substr(report.rfind(' ') + 1);
  EXPECT_TRUE(dropped == "First" || dropped == "Second") << dropped;
  EXPECT_STRNE(Track_GetFolder(5), dropped.c_str());
}

TEST_F(TrackList, ADuplicateIdEndsTheGameThroughTheFatalReport) {
  AddId("First", 5);
  AddId("Second", 5);
  SYS_setreporthook(nullptr);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Track_BuildList(), [](int) { return true; },
              "Internal Error#[0-9]+ Track\\(340\\) duplicate track id: id\\(5\\) (First|Second)");
}

// The race set-up words of the track, and the reset of the course words, by byte.
TEST_F(TrackList, ResetRaceSpanWritesItsWordsOnly) {
  static_assert(kRsStartSlice == 420 && kRsFinishSlice == 424 && kRsRaceSpan == 428 && kRsPointToPoint == 432 &&
                kRsGridSpacing == 440 && kRsLimitSlices == 444 && kRsSpeedTrapChosen == 452 &&
                kRsSpeedTrapCount == 456 && kRsSpeedTraps == 460 && kRsAltitude == 508 && kRsAirTemperature == 512);
  for (int at = 0; at < kRaceSetupSize; at += 4) GmeSetup_Set32(at, 0xA5A5A5A5u);
  uint8_t before[kRaceSetupSize];
  std::memcpy(before, gRaceSetup, sizeof before);
  EXPECT_EQ(Track_ResetRaceSpan(), -1);
  for (int at = 0; at < kRaceSetupSize; at += 4) {
    const uint32_t expected = at >= 420 && at <= 436 ? 0u
                              : at == 440            ? 3u
                              : at == 444 || at == 448 ? 0xFFFFFFFFu
                                                       : commlib::LoadLE32(before + at);
    EXPECT_EQ(GmeSetup_Get32(at), expected) << at;
  }
}

}  // namespace
