// What a race reports: the start reports (455 answered, 434 and 435), each car's result (234),
// leaving (235), running out of time (335) and a foul (427). The stand-in keeps every one of them
// as it came, in race_reports, so that tests can read them back. It checks the checksum of the
// player-state blocks and, in the start reports, each racer's car against his cars in its store:
// the parts and their physics in its catalogue, and the car's integrity value with the body's
// check value, computed as the client computes them. A 455 that fails is refused (131), a 434 or
// 435 that fails is not kept. A row of race_refusals (request id, result) makes it refuse that
// request instead.
#include <algorithm>
#include <string>
#include <vector>

#include "carcheck.h"
#include "commlib/bytes.h"
#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

Schema reports(
    "CREATE TABLE IF NOT EXISTS race_reports(seq INTEGER PRIMARY KEY AUTOINCREMENT, id INTEGER NOT NULL,"
    " persona_id INTEGER NOT NULL, length INTEGER NOT NULL, payload TEXT NOT NULL)");
Schema refusals(
    "CREATE TABLE IF NOT EXISTS race_refusals(request_id INTEGER PRIMARY KEY, result INTEGER NOT NULL)");

std::string Hex(const uint8_t* p, size_t n) {
  std::string text(n * 2, '0');
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    text[2 * i] = kDigits[p[i] >> 4];
    text[2 * i + 1] = kDigits[p[i] & 15];
  }
  return text;
}

// Keeps the report; false when the store could not take it.
bool Keep(const Request& r) {
  return Exec(r.server.db(), "INSERT INTO race_reports(id, persona_id, length, payload) VALUES(?, ?, ?, ?)",
              {int64_t{r.id}, int64_t{r.server.SessionOf(r.connection).personaId}, int64_t{r.len},
               Hex(r.payload, r.len)});
}

// A start report: from byte 22, four 496-byte racer entries {persona, car checksum, parts summary,
// 4 zero bytes, 60 pairs of (abstract part type, physics check word)}.
constexpr size_t kEntriesAt = 22, kEntrySize = 496, kEntries = 4, kPairsAt = 16, kPairs = 60;

struct CarPart {
  uint32_t abstractType, partType;
};

// The cars the persona owns in the store.
std::vector<int64_t> PersonaCars(const Request& r, uint32_t persona) {
  std::vector<int64_t> cars;
  EachRow(r.server.db(),
          "SELECT vehicle_id FROM store_vehicles JOIN store_parts ON part_id = vehicle_id WHERE owner_id = ?",
          {int64_t{persona}}, [&](sqlite3_stmt* row) { cars.push_back(sqlite3_column_int64(row, 0)); });
  return cars;
}

// The parts of the persona's cars, with their types from the catalogue.
std::vector<CarPart> CarParts(const Request& r, const std::vector<int64_t>& cars) {
  std::vector<CarPart> parts;
  for (int64_t car : cars)
    for (int64_t id : PartTree(r.server.db(), static_cast<uint32_t>(car))) {
      int64_t branded = 0;
      Exec(r.server.db(), "SELECT branded_part_id FROM store_parts WHERE part_id = ?", {id}, &branded);
      EachRow(r.server.catalog(),
              "SELECT PartType.AbstractPartTypeID, PartType.PartTypeID FROM BrandedPart"
              " JOIN PartType ON PartType.PartTypeID = BrandedPart.PartTypeID WHERE BrandedPartID = ?",
              {branded}, [&](sqlite3_stmt* row) {
                parts.push_back({static_cast<uint32_t>(sqlite3_column_int64(row, 0)),
                                 static_cast<uint32_t>(sqlite3_column_int64(row, 1))});
              });
    }
  return parts;
}

// The racer's car checksum and body check value are those of one of his cars.
bool IntegrityMatches(const Request& r, const std::vector<int64_t>& cars, const uint8_t* entry) {
  if (!CarIntegrityAvailable(r.server)) return true;  // nothing to compare with
  const uint32_t value = commlib::LoadLE32(entry + 4), bodyCheck = commlib::LoadLE32(entry + 8);
  for (int64_t car : cars)
    for (const CarIntegrity& v : CarIntegrityValues(r.server, static_cast<uint32_t>(car)))
      if (v.value == value && v.bodyCheck == bodyCheck) return true;
  return false;
}

// Every racer's pairs name parts of the persona's cars as the server keeps them, with the physics
// the server's catalogue gives them, and his car's integrity value is one of theirs: a car whose
// parts, physics values or parameters were changed on the client does not start. Racers without a
// car here (computer drivers) are not checked.
bool CarsMatch(const Request& r) {
  if (r.len < kEntriesAt + kEntries * kEntrySize || !r.server.catalog()) return true;
  for (size_t i = 0; i < kEntries; ++i) {
    const uint8_t* entry = r.payload + kEntriesAt + i * kEntrySize;
    const uint32_t persona = commlib::LoadLE32(entry);
    const std::vector<int64_t> cars = persona ? PersonaCars(r, persona) : std::vector<int64_t>{};
    const std::vector<CarPart> parts = CarParts(r, cars);
    if (parts.empty()) continue;
    for (size_t k = 0; k < kPairs; ++k) {
      const uint8_t* pair = entry + kPairsAt + 8 * k;
      const uint32_t type = commlib::LoadLE32(pair), word = commlib::LoadLE32(pair + 4);
      if (type == 0) continue;
      const bool known = std::any_of(parts.begin(), parts.end(), [&](const CarPart& p) {
        return p.abstractType == type && CheckPartPhysics(r.server.catalog(), p.partType, word) == kResultOk;
      });
      if (!known) return false;
    }
    if (!IntegrityMatches(r, cars, entry)) return false;
  }
  return true;
}

void OnReport(const Request& r) { Keep(r); }

void OnPlayerState(const Request& r) {
  if (PlayerStateChecksumOk(r) && (r.id != 434 || CarsMatch(r))) Keep(r);
}

void OnStartReport(const Request& r) {
  int64_t refused = 0;
  bool found = false;
  if (!Exec(r.server.db(), "SELECT result FROM race_refusals WHERE request_id = ?", {int64_t{r.id}}, &refused,
            &found))
    return FailOrCut(r, kResultRemoteDbError);
  if (found) return FailOrCut(r, static_cast<uint32_t>(refused));
  if (!PlayerStateChecksumOk(r) || !CarsMatch(r)) return FailOrCut(r, kResultInvalidData);
  if (!Keep(r)) return FailOrCut(r, kResultRemoteDbError);
  r.server.Acknowledge(r, kResultOk);
}

Row startReport{455, OnStartReport};
Row onlineStart{434, OnPlayerState};
Row onlineUpdate{435, OnPlayerState};
Row result{234, OnReport};
Row leave{235, OnReport};
Row timedOut{335, OnReport};
Row fouled{427, OnReport};

}  // namespace
}  // namespace dbs
