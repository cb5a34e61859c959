// The lobby directory over lobby records made here: the usable rule, the memo, texts kept within
// their fields, the race rules with their clamps, and the set-up block the lobby fills.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/registry.h"
#include "screens/oval_fixture.h"
#include "screens/lobby.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "support/tempenv.h"
#include "track/track.h"

namespace {

// One lobby record, field by field at its byte positions.
struct Rec {
  std::vector<uint8_t> b = std::vector<uint8_t>(kLobbyRecordSize, 0);
  Rec& u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
  Rec& u16(size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
    return *this;
  }
  Rec& text(size_t at, const std::string& s) {
    std::memcpy(b.data() + at, s.data(), s.size());
    return *this;
  }
  Rec& f32(size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return u32(at, v);
  }
};

// A street lobby on track 1 with ordinary rules.
Rec Street(uint32_t id, uint32_t type = 16) {
  Rec r;
  r.u32(0, id).u32(4, type).text(12, "Rooms" + std::to_string(id)).text(44, "Lobby " + std::to_string(id));
  r.u32(311, 1);
  r.u16(345, 2).u16(347, 4).u16(349, 3).u16(351, 1);   // players 2..4, 3, editable
  r.u16(353, 1).u16(355, 5).u16(357, 2).u16(359, 1);   // laps 1..5, 2, editable
  r.u16(361, 1).u16(363, 3).u16(365, 1).u16(367, 1);   // rounds
  r.u16(369, 1).u16(371, 1).u16(373, 0).u16(375, 1);   // rain on, night off
  return r;
}

std::vector<uint8_t> gList;
LobbyListView ListOf() { return {gList.data(), static_cast<uint32_t>(gList.size() / kLobbyRecordSize)}; }

class Lobbies : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screentest::ListOval(env_));
    GmeSetup_Reset();
    gList.clear();
    Lobby_SetListSource(ListOf);
  }
  void TearDown() override {
    Lobby_SetListSource(nullptr);
    Track_FreeList();
  }
  static void Put(const std::vector<Rec>& records) {
    gList.clear();
    for (const Rec& r : records) gList.insert(gList.end(), r.b.begin(), r.b.end());
  }
  testsupport::TempEnv env_;
};

TEST_F(Lobbies, OnlyUsableLobbiesAreKnown) {
  struct Case {
    const char* what;
    Rec record;
    bool known;
  };
  const Case cases[] = {
      {"an ordinary street lobby", Street(5), true},
      {"its track is not in the track list", Street(5).u32(311, 9), false},
      {"no track", Street(5).u32(311, 0), false},
      {"no type", Street(5).u32(4, 0), false},
      {"no display name", Street(5).text(44, std::string(1, '\0')), false},
      {"no room server", Street(5).text(12, std::string(1, '\0')), false},
      {"a test drive needs no room server", Street(5, 14).text(12, std::string(1, '\0')), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put({c.record});
    Lobby_ResetDirectory();
    EXPECT_EQ(Lobby_Exists(5), c.known ? 1 : 0);
    EXPECT_EQ(Lobby_GetType(5), c.known ? static_cast<int>(c.record.b[4]) : 0);
    EXPECT_EQ(Lobby_GetName(5).empty(), !c.known);
  }
  EXPECT_EQ(Lobby_Find(0), nullptr);
}

TEST_F(Lobbies, ASecondLookupHitsTheMemoAndANewListIsReadAgain) {
  Put({Street(4), Street(5)});
  ASSERT_EQ(Lobby_GetName(5), "Lobby 5");
  // The entry changes in place: the remembered record answers without reading the list again.
  std::memcpy(gList.data() + kLobbyRecordSize + 44, "Changed", 8);
  EXPECT_EQ(Lobby_GetName(5), "Lobby 5");
  // Another lobby takes the memo, and the next look at 5 reads its entry anew.
  EXPECT_EQ(Lobby_GetName(4), "Lobby 4");
  EXPECT_EQ(Lobby_GetName(5), "Changed");
}

TEST_F(Lobbies, TextsAreReadWithinTheirWidths) {
  // Every text byte set, no terminator anywhere: each text stops at its field's end.
  Rec r = Street(5);
  r.text(12, std::string(32, 'R')).text(44, std::string(256, 'N')).text(300, std::string(11, 'I'));
  r.u32(311, 1);  // the track id follows the image name
  r.text(393, std::string(13, 'T')).text(406, std::string(33, 'O'));
  r.u32(439, 64 * 90);
  Put({r});
  const LobbyRecord* found = Lobby_Find(5);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->roomServer, std::string(32, 'R'));
  EXPECT_EQ(found->displayName, std::string(256, 'N'));
  EXPECT_EQ(found->trackImage, std::string(11, 'I'));
  EXPECT_EQ(found->topDog, std::string(13, 'T'));
  EXPECT_EQ(found->turfOwner, std::string(33, 'O'));
  EXPECT_EQ(found->qualifyingTime, 64u * 90u);
}

TEST_F(Lobbies, RaceRulesAndTheirClamps) {
  Rec drag = Street(6, 18);
  Rec wide = Street(7);
  wide.u16(347, 9).u16(349, 9).u16(361, 4).u16(363, 4).u16(365, 4).u16(355, 12);
  Rec club = Street(8);
  club.u32(447, 3).u32(451, 2).u16(527, 5).u16(529, 3).u16(531, 4).u16(533, 9).u16(535, 2).u16(455, 1);
  Put({drag, wide, club, Street(9)});
  LobbyRaceRules k;

  ASSERT_EQ(Lobby_GetRaceRules(6, 0, 1, &k), 1);  // drag with pink slips
  EXPECT_EQ(k.minPlayers, 2);
  EXPECT_EQ(k.maxPlayers, 2);
  EXPECT_EQ(k.defPlayers, 2);
  EXPECT_EQ(k.playersEditable, 0);
  EXPECT_EQ(k.minLaps, 1);
  EXPECT_EQ(k.maxLaps, 1);
  EXPECT_EQ(k.lapsEditable, 0);
  EXPECT_EQ(k.damageOn, 0);
  EXPECT_EQ(k.defRain, 0);
  EXPECT_EQ(k.aiFill, 0);

  ASSERT_EQ(Lobby_GetRaceRules(7, 0, 0, &k), 1);
  EXPECT_EQ(k.maxPlayers, 6);  // 9 read as 6
  EXPECT_EQ(k.defPlayers, 6);
  EXPECT_EQ(k.minRounds, 5);   // rounds always odd: 4 becomes 5
  EXPECT_EQ(k.defRounds, 5);
  EXPECT_EQ(k.maxLaps, 8);
  EXPECT_EQ(k.damageOn, 1);

  ASSERT_EQ(Lobby_GetRaceRules(8, 1, 0, &k), 1);  // a club race takes the club values
  EXPECT_EQ(k.minPlayers, 3);
  EXPECT_EQ(k.maxPlayers, 5);
  EXPECT_EQ(k.defPlayers, 4);
  EXPECT_EQ(k.minLaps, 3);
  EXPECT_EQ(k.lapsEditable, 0);
  EXPECT_EQ(k.defRounds, 3);
  EXPECT_EQ(k.defNight, 1);
  EXPECT_EQ(k.maxClubRacers, 5);  // 9 clubs, held to the most players
  EXPECT_EQ(k.minClubRacers, 2);

  EXPECT_EQ(Lobby_GetRaceRules(99, 0, 0, &k), 0);
  EXPECT_EQ(Lobby_GetRaceRules(9, 0, 0, nullptr), 0);
}

TEST_F(Lobbies, TheLobbyFillsTheSetUp) {
  Rec r = Street(5);
  r.u16(343, 1);
  for (int i = 0; i < 5; ++i) r.u32(319 + 4 * i, 100 + i);
  r.f32(339, 2.6f).u32(515, 7).u32(519, 9).u16(523, 1).u16(525, 0).u32(439, 555).u16(389, 1);
  Put({r});
  GmeSetup_Set32(kRsRaceInProgress, 1);
  Lobby_ApplyToSetup(Lobby_Find(5));
  EXPECT_EQ(GmeSetup_Get32(kRsRaceInProgress), 0u);
  EXPECT_EQ(GmeSetup_Get32(kRsLobbyId), 5u);
  EXPECT_EQ(GmeSetup_Get32(kRsTrackId), 1u);
  EXPECT_EQ(GmeSetup_Get32(kRsRaceType), 16u);
  const uint32_t words[9] = {1, 100, 101, 102, 103, 104, 3, 7, 9};  // 416 .. 448, 2.6 rounded
  for (int i = 0; i < 9; ++i) EXPECT_EQ(GmeSetup_Get32(416 + 4 * i), words[i]) << "word at " << 416 + 4 * i;
  EXPECT_EQ(GmeSetup_Get32(kRsGameMode4), 2u);  // 523 set gives bit 1
  EXPECT_EQ(GmeSetup_Get32(kRsGameMode3), 555u);

  GmeSetup_Set32(kRsEntryFee, 77);
  GmeSetup_SetText(kRsRaceName, 67, "old");
  ASSERT_EQ(Lobby_InitRaceRules(5, 0, 0), 1);
  EXPECT_EQ(GmeSetup_Get32(kRsEntryFee), 0u);
  char name[67];
  GmeSetup_GetText(kRsRaceName, 67, name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(GmeSetup_Get32(kRsMinHumans), 2u);
  EXPECT_EQ(GmeSetup_Get32(kRsMaxCars), 4u);
  EXPECT_EQ(GmeSetup_Get32(kRsRoomPlayers), 3u);
  EXPECT_EQ(GmeSetup_Get32(kRsLaps), 2u);
  EXPECT_EQ(GmeSetup_Get32(kRsRain), 1u);
  EXPECT_EQ(GmeSetup_Get32(kRsDamage), 1u);        // the set-up's word is "damage on"
  EXPECT_EQ(GmeSetup_Get32(kRsDriversAsked), 4u);  // the fill flag: the most players allowed
  ASSERT_EQ(Lobby_InitRaceRules(5, 0, 1), 1);
  EXPECT_EQ(GmeSetup_Get32(kRsDamage), 0u);
  EXPECT_EQ(GmeSetup_Get32(kRsPinkSlips), 1u);
  EXPECT_EQ(GmeSetup_Get32(kRsDriversAsked), 0u);

  Lobby_ApplyToSetup(nullptr);
  EXPECT_EQ(GmeSetup_Get32(kRsLobbyId), 0u);
  EXPECT_EQ(Lobby_InitRaceRules(42, 0, 0), 0);
}

TEST_F(Lobbies, DirectoryQueries) {
  Put({Street(3, 17), Street(4, 19), Street(5), Street(6).u32(311, 9), Street(7)});
  EXPECT_EQ(Lobby_FindIdByType(16), 5u);
  EXPECT_EQ(Lobby_FindIdByType(23), 0u);
  EXPECT_EQ(Lobby_FindIdByName("Rooms7"), 7u);
  EXPECT_EQ(Lobby_FindIdByName("Rooms6"), 0u);  // unusable
  EXPECT_EQ(Lobby_FindIdByName("rooms7"), 0u);  // exact comparison
  EXPECT_STREQ(Lobby_GetPageName(3), "SimLobby");
  EXPECT_STREQ(Lobby_GetPageName(4), "SimTTLobby");
  EXPECT_STREQ(Lobby_GetPageName(42), "");
  EXPECT_EQ(Lobby_GetMaxPlayers(4), 1);
  EXPECT_EQ(Lobby_GetMaxPlayers(5), 4);
  EXPECT_EQ(Lobby_AllowsWager(5), 1);
  EXPECT_EQ(Lobby_AllowsWager(3), 0);
  EXPECT_EQ(Lobby_RaceTypeName(99), "ERROR: Unknown Race Type");
  std::vector<uint32_t> seen;
  Lobby_ForEachOfType(
      16,
      [](uint32_t id, int index, void* user) {
        static_cast<std::vector<uint32_t>*>(user)->push_back(id * 10 + static_cast<uint32_t>(index));
        return 1;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<uint32_t>{50, 71}));  // 6 is skipped: its track is not listed
  int32_t type = 0, track = 0, layout[7] = {};
  std::string name;
  ASSERT_EQ(Lobby_GetTrackInfo(5, &type, &track, layout, &name), 1);
  EXPECT_EQ(type, 16);
  EXPECT_EQ(track, 1);
  EXPECT_EQ(name, "Lobby 5");
}

TEST_F(Lobbies, TheDatabaseThreadGetsTypesFromTheSnapshot) {
  Put({Street(5, 18)});
  ASSERT_EQ(Lobby_Exists(5), 1);  // the main thread meets the list
  int type = -1;
  std::thread([&type] { type = Lobby_GetType(5); }).join();
  EXPECT_EQ(type, 18);
  // The list the cache holds may change under the database thread: it keeps the snapshot.
  gList.clear();
  std::thread([&type] { type = Lobby_GetType(5); }).join();
  EXPECT_EQ(type, 18);
}

}  // namespace
