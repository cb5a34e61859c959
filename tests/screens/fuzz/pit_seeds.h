// The race room's fuzz inputs made by our own writers: lobby records of each race type (one on a
// track that is not listed, texts filled to their widths without a terminator, rules past the
// rooms' limits) and descriptions that the host's builder wrote from the set-up of such a lobby.
// The seed program writes them into the corpus; test_screens runs the bodies over changed copies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pit_fuzz.h"

namespace pitfuzz {

using Bytes = std::vector<uint8_t>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;

inline void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// A text field filled to its width: no terminator of its own.
inline void Fill(Bytes& b, size_t at, size_t width, char c) { std::memset(b.data() + at, c, width); }

// A lobby record: players 2..maxPlayers (default 3), laps 1..5 (default 2), rounds 1..maxRounds,
// its club race three laps, one round, two to six players of two clubs.
inline Bytes LobbyRecordOf(uint32_t id, uint32_t type, const char* roomServer, const char* name, uint32_t track,
                           uint16_t maxPlayers = 4, uint16_t maxRounds = 5) {
  Bytes r(kLobbyRecordSize, 0);
  Put32(r, 0, id);
  Put32(r, 4, type);
  std::memcpy(r.data() + 12, roomServer, std::strlen(roomServer));
  std::memcpy(r.data() + 44, name, std::strlen(name));
  std::memcpy(r.data() + 300, "oval", 4);
  Put32(r, 311, track);
  Put32(r, 319, 16);   // start slice
  Put32(r, 323, 200);  // end slice
  const float grid = 2.5f;
  uint32_t bits;
  std::memcpy(&bits, &grid, 4);
  Put32(r, 339, bits);
  const uint16_t rules[] = {2, maxPlayers, 3, 1, 1, 5, 2, 1, 1, maxRounds, 3, 1, 0, 1, 0, 1, 0, 1};
  for (size_t i = 0; i < std::size(rules); ++i) Put16(r, 345 + 2 * i, rules[i]);
  Put16(r, 389, 1);  // computer drivers fill the places
  Fill(r, 393, 13, 'T');  // the top dog's and the turf owner's names to their widths
  Fill(r, 406, 33, 'O');
  Put32(r, 447, 3);
  Put32(r, 451, 1);
  const uint16_t club[] = {6, 2, 4, 2, 2};
  for (size_t i = 0; i < std::size(club); ++i) Put16(r, 527 + 2 * i, club[i]);
  return r;
}

// One lobby of each kind: street, drag, a pro lobby whose rules pass six players and hold an even
// number of rounds, a test drive (no room server), one whose track is not listed, and a second
// record with the street lobby's id.
inline Bytes AllLobbies() {
  Bytes all;
  for (const Bytes& r : {LobbyRecordOf(5, kRaceStreet, "Street Rooms", "Oval Street", kOvalTrack),
                         LobbyRecordOf(7, kRaceDrag, "Drag Rooms", "Oval Drag", kOvalTrack),
                         LobbyRecordOf(6, kRacePro, "Pro Rooms", "Oval Pro", kOvalTrack, 9, 4),
                         LobbyRecordOf(10, kRaceTestDrive, "", "Oval Test Drive", kOvalTrack),
                         LobbyRecordOf(12, kRaceStreet, "Elsewhere", "Unlisted", 2),
                         LobbyRecordOf(5, kRaceDrag, "Shadow", "Second Five", kOvalTrack)})
    all.insert(all.end(), r.begin(), r.end());
  return all;
}

inline Seeds LobbySeeds() {
  const Bytes all = AllLobbies();
  return {{"all", all},
          {"street", LobbyRecordOf(5, kRaceStreet, "Street Rooms", "Oval Street", kOvalTrack)},
          {"unlisted", LobbyRecordOf(12, kRaceStreet, "Elsewhere", "Unlisted", 2)}};
}

// The host's description of a room in the lobby (club race, pink slips as given) with a password
// and a race name filled to their fields, the list of all lobbies behind it. Needs the Oval's
// installation.
inline Bytes DescriptionInput(uint32_t lobbyId, int clubRace, int pinkSlips) {
  // The lobby's own record first: the input's selector puts the player in the first record's lobby.
  const Bytes every = AllLobbies();
  Bytes all;
  for (size_t at = 0; at < every.size(); at += kLobbyRecordSize)
    if (Le32(every.data() + at) == lobbyId) {
      all.assign(every.begin() + static_cast<std::ptrdiff_t>(at),
                 every.begin() + static_cast<std::ptrdiff_t>(at + kLobbyRecordSize));
      break;
    }
  all.insert(all.end(), every.begin(), every.end());
  UseList(all.data(), all.size());
  GmeSetup_Reset();
  Lobby_ApplyToSetup(Lobby_Find(lobbyId));
  Lobby_InitRaceRules(lobbyId, clubRace, pinkSlips);
  GmeSetup_SetText(kRsPassword, 17, "sixteen-letters!");
  GmeSetup_SetText(kRsRaceName, 67, std::string(66, 'R').c_str());
  GmeSetup_Set32(kRsEntryFee, 250);
  GmeSetup_Set32(kRsHandicapRace, lobbyId == 7 ? 1 : 0);
  Bytes in(1 + kPitDescriptionSize);
  in[0] = 3;  // this client's version, the player in the first record's lobby
  Pit_BuildDescription(in.data() + 1);
  in.insert(in.end(), all.begin(), all.end());
  Lobby_SetListSource(nullptr);
  return in;
}

inline Seeds DescriptionSeeds() {
  Seeds seeds{{"street", DescriptionInput(5, 0, 0)},
              {"street-club", DescriptionInput(5, 1, 0)},
              {"drag-pink-slips", DescriptionInput(7, 0, 1)},
              {"pro", DescriptionInput(6, 0, 0)}};
  // Another version's description, and one with no lobby behind it.
  Bytes other = seeds[0].second;
  other[0] = 2;
  other[1 + kPdVersion] ^= 1;
  seeds.emplace_back("other-version", other);
  Bytes alone(seeds[0].second.begin(), seeds[0].second.begin() + 1 + kPitDescriptionSize);
  seeds.emplace_back("no-lobby", alone);
  return seeds;
}

}  // namespace pitfuzz
