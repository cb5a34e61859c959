// Bodies of the race room's fuzz programs: the lobby-record reader over a list of arbitrary
// records, and a peer's room description applied to the race set-up over such a list. Each run
// checks what the client relies on afterwards (texts within their widths, a lobby known only
// with its track listed, rules and set-up within the rooms' six places, eight laps and fifteen
// odd rounds, a refused description changing nothing) and answers what broke, empty when all
// held. The libFuzzer programs abort on an answer; test_screens runs the same bodies over
// changed copies of its records.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/registry.h"
#include "screens/lobby.h"
#include "screens/pit.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "track/track.h"

namespace pitfuzz {

constexpr uint32_t kOvalTrack = 1;
constexpr size_t kMaxRecords = 8;

// Makes dir an installation whose track list holds one track, the Oval (id 1): enough for the
// directory to tell a usable lobby from one whose track is missing. True when the list holds it.
inline bool InstallOval(const std::string& dir) {
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", dir.c_str());
  if (Paths_Init() != 0) return false;
  std::filesystem::create_directories(dir + "/Data/Tracks/Oval");
  std::ofstream(dir + "/Data/Tracks/Oval/info.ini") << "[basetrackdata]\nid=1\n";
  Track_FreeList();
  return Track_BuildList() == 1;
}

// The list the directory reads during a run: whole records of the input, at most kMaxRecords.
inline std::vector<uint8_t>& ListBytes() {
  static std::vector<uint8_t> bytes;
  return bytes;
}
inline LobbyListView ListView() {
  const std::vector<uint8_t>& b = ListBytes();
  return {b.empty() ? nullptr : b.data(), static_cast<uint32_t>(b.size() / kLobbyRecordSize)};
}
inline void UseList(const uint8_t* data, size_t size) {
  const size_t count = std::min(size / kLobbyRecordSize, kMaxRecords);
  ListBytes().assign(data, data + count * kLobbyRecordSize);
  Lobby_SetListSource(ListView);
}

inline uint32_t Le32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// The rules of a known lobby, each range within the rooms' limits and ordered.
inline std::string CheckRules(const LobbyRaceRules& k, uint32_t type, int pinkSlips) {
  if (!(1 <= k.minPlayers && k.minPlayers <= k.defPlayers && k.defPlayers <= k.maxPlayers && k.maxPlayers <= 6))
    return "players out of order or past six";
  if (!(1 <= k.minLaps && k.minLaps <= k.defLaps && k.defLaps <= k.maxLaps && k.maxLaps <= 8))
    return "laps out of order or past eight";
  if (!(k.minRounds & 1) || !(k.maxRounds & 1) || !(k.defRounds & 1)) return "an even number of rounds";
  if (k.maxClubRacers > k.maxPlayers || k.minClubRacers > k.minPlayers) return "club racers past the players";
  if (type == static_cast<uint32_t>(kRaceDrag) && (k.maxPlayers > 2 || k.maxLaps != 1)) return "a drag race past two cars";
  if (pinkSlips && (k.minPlayers != 2 || k.maxPlayers != 2 || k.damageOn)) return "pink slips not two cars without damage";
  return {};
}

// The lobby list of the input's whole records: every record read within its widths, every lobby
// found only when usable with its track listed, and the directory's answers for each.
inline std::string RunLobbyRecords(const uint8_t* data, size_t size) {
  UseList(data, size);
  const LobbyListView view = ListView();
  for (uint32_t i = 0; i < view.count; ++i) {
    const LobbyRecord r = Lobby_ReadRecord(view.entries + static_cast<size_t>(i) * kLobbyRecordSize);
    if (r.roomServer.size() > 32 || r.displayName.size() > 256 || r.trackImage.size() > 11 || r.topDog.size() > 13 ||
        r.turfOwner.size() > 33)
      return "a text read past its width";
    const LobbyRecord* found = Lobby_Find(r.id);
    if (Lobby_IsUsable(r) && !found) return "a usable lobby not found";
    if (!found) {
      if (Lobby_GetType(r.id) != 0 || Lobby_GetTrackInfo(r.id, nullptr, nullptr, nullptr, nullptr)) return "an unknown lobby answered";
      continue;
    }
    const LobbyRecord f = *found;
    if (f.trackId != kOvalTrack || f.displayName.empty()) return "a lobby found without its track or name";
    if (Lobby_GetType(f.id) != static_cast<int>(f.type)) return "the type snapshot differs from the lobby";
    int32_t track = 0, layout[7] = {};
    if (!Lobby_PreviewSource(f.id, &track, layout) || track != static_cast<int32_t>(kOvalTrack) || layout[0] != f.pointToPoint)
      return "the preview's lookup differs from the lobby";
    if (Lobby_FindIdByName(f.roomServer.c_str()) == 0 && !f.roomServer.empty()) return "a room server not found by name";
    Lobby_GetPageName(f.id);
    Lobby_GetMaxPlayers(f.id);
    Lobby_AllowsWager(f.id);
    for (int club = 0; club < 2; ++club)
      for (int pink = 0; pink < 2; ++pink) {
        LobbyRaceRules k;
        if (!Lobby_GetRaceRules(f.id, club, pink, &k)) return "no rules for a known lobby";
        if (std::string why = CheckRules(k, f.type, pink); !why.empty()) return why;
        Lobby_ApplyToSetup(&f);
        if (!Lobby_InitRaceRules(f.id, club, pink)) return "the rules not put into the set-up";
        const uint32_t places = GmeSetup_Get32(kRsRoomPlayers);
        if (places < static_cast<uint32_t>(k.minPlayers) || places > static_cast<uint32_t>(k.maxPlayers) ||
            GmeSetup_Get32(kRsLobbyId) != f.id || GmeSetup_Get32(kRsTrackId) != kOvalTrack)
          return "the set-up past the lobby's rules";
      }
  }
  Lobby_SetListSource(nullptr);
  return {};
}

// The set-up's words, to tell whether a refused description changed anything.
inline std::vector<uint32_t> SetupWords() {
  std::vector<uint32_t> words(kRaceSetupSize / 4);
  for (size_t i = 0; i < words.size(); ++i) words[i] = GmeSetup_Get32(static_cast<int>(4 * i));
  return words;
}

// Input: a selector byte (bit 0 writes this client's version into the description, bit 1 puts
// the player in the first record's lobby), the 224-byte description, then lobby records. The
// description is applied to the set-up, which must then hold to the lobby's rules and the
// rooms' limits; a description built from that set-up applies to the same set-up again.
inline std::string RunDescription(const uint8_t* data, size_t size) {
  if (size < 1 + kPitDescriptionSize) return {};
  const uint8_t selector = data[0];
  uint8_t d[kPitDescriptionSize];
  std::memcpy(d, data + 1, kPitDescriptionSize);
  if (selector & 1)
    for (int i = 0; i < 3; ++i)
      for (int b = 0; b < 4; ++b) d[kPdVersion + 4 * i + b] = static_cast<uint8_t>(gClientVersion[i] >> (8 * b));
  UseList(data + 1 + kPitDescriptionSize, size - 1 - kPitDescriptionSize);
  const std::vector<uint8_t>& list = ListBytes();
  GmeSetup_Reset();
  GmeSetup_Set32(kRsLobbyId, (selector & 2) && !list.empty() ? Le32(list.data()) : 0);
  LobbyRaceRules rules{};
  const bool haveRules = Lobby_GetRaceRules(GmeSetup_Get32(kRsLobbyId), 0, 0, &rules) != 0;

  const std::vector<uint32_t> before = SetupWords();
  const int applied = Pit_ApplyDescription(d);
  if (applied != Pit_DescriptionVersionOk(d)) return "a description of another version applied, or ours refused";
  std::string why;
  if (!applied) {
    if (SetupWords() != before) why = "a refused description changed the set-up";
  } else {
    const uint32_t places = GmeSetup_Get32(kRsRoomPlayers), minimum = GmeSetup_Get32(kRsMinHumans);
    const uint32_t laps = GmeSetup_Get32(kRsLaps), rounds = GmeSetup_Get32(kRsRounds);
    char password[17], name[67];
    GmeSetup_GetText(kRsPassword, sizeof password, password);
    GmeSetup_GetText(kRsRaceName, sizeof name, name);
    if (places < 1 || places > static_cast<uint32_t>(kPitMaxPlayers) || minimum < 1 || minimum > places)
      why = "the places past the rooms' six";
    else if (laps < 1 || laps > 8 || rounds < 1 || rounds > 15 || !(rounds & 1))
      why = "laps or rounds past their limits";
    else if (haveRules && (places > static_cast<uint32_t>(rules.maxPlayers) || laps > static_cast<uint32_t>(rules.maxLaps)))
      why = "the places or laps past the lobby's rules";
    else if (strnlen(password, sizeof password) == sizeof password || strnlen(name, sizeof name) == sizeof name)
      why = "a text not terminated within its field";
    if (why.empty()) {
      uint8_t first[kPitDescriptionSize], second[kPitDescriptionSize];
      Pit_BuildDescription(first);
      if (!Pit_ApplyDescription(first)) {
        why = "our own description refused";
      } else {
        Pit_BuildDescription(second);
        if (std::memcmp(first, second, kPitDescriptionSize) != 0) why = "a description does not apply to itself";
      }
    }
  }
  Lobby_SetListSource(nullptr);
  return why;
}

}  // namespace pitfuzz
