// The physics check (303): before a car races, the client sends {part type, check word} for each of
// its parts, and the server compares every word with the one its own catalogue row gives, so that a
// client whose catalogue differs from the server's cannot race with it.

#include <cstring>

#include "commlib/bytes.h"
#include "commlib/crc.h"
#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

constexpr size_t kRequestHeader = 4;  // 16-bit id, 16-bit count
constexpr size_t kEntrySize = 8;      // 32-bit part type, 32-bit check word

// Physics columns as the client reads them: the keys, a second word, the weight class, the
// durability, the weight and from column 6 at most fifty values, up to the first NULL.
constexpr int kWeightClassColumn = 3, kDurabilityColumn = 4, kWeightColumn = 5, kFirstValueColumn = 6;
constexpr int kMaxValues = 50;

void PutFloat(uint8_t* at, double v) {
  const float f = static_cast<float>(v);
  std::memcpy(at, &f, 4);
}

// The client's check word over a physics row, for a block selected by part type `selectedBy` (0
// when it was selected by branded part): Crc32 of the selecting type, the weight class, the
// durability, the weight and the fifty values, 0 where none was read.
uint32_t CheckWord(sqlite3_stmt* row, uint32_t selectedBy) {
  uint8_t record[16 + 4 * kMaxValues] = {0};
  auto word = [&](int column) {
    return sqlite3_column_type(row, column) == SQLITE_NULL ? 0u : static_cast<uint32_t>(sqlite3_column_int64(row, column));
  };
  commlib::StoreLE32(record, selectedBy);
  commlib::StoreLE32(record + 4, word(kWeightClassColumn));
  commlib::StoreLE32(record + 8, word(kDurabilityColumn));
  if (sqlite3_column_type(row, kWeightColumn) != SQLITE_NULL)
    PutFloat(record + 12, sqlite3_column_double(row, kWeightColumn));
  const int columns = sqlite3_column_count(row);
  for (int k = 0; k < kMaxValues && kFirstValueColumn + k < columns; ++k) {
    if (sqlite3_column_type(row, kFirstValueColumn + k) == SQLITE_NULL) break;
    PutFloat(record + 16 + 4 * k, sqlite3_column_double(row, kFirstValueColumn + k));
  }
  return Crc32(static_cast<int>(sizeof record), record);
}

}  // namespace

uint32_t CheckPartPhysics(sqlite3* catalog, uint32_t partType, uint32_t word) {
  bool known = false;
  if (!Exec(catalog, "SELECT 1 FROM PartType WHERE PartTypeID = ?", {int64_t{partType}}, nullptr, &known))
    return kResultRemoteDbError;
  if (!known) return kResultUnknownPartType;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(catalog, "SELECT * FROM Physics WHERE PartTypeID = ?", -1, &st, nullptr) != SQLITE_OK)
    return kResultRemoteDbError;
  sqlite3_bind_int64(st, 1, partType);
  const int rc = sqlite3_step(st);
  uint32_t result = kResultRemoteDbError;
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
    // A part's values come to the client by its branded part (selecting type 0) or by its type; a
    // type without a row reads as a block without a check word.
    const bool same = rc == SQLITE_ROW ? CheckWord(st, 0) == word || CheckWord(st, partType) == word : word == 0;
    result = same ? kResultOk : kResultPhysicsDiffer;
  }
  sqlite3_finalize(st);
  return result;
}

namespace {

void OnPhysicsCheck(const Request& r) {
  if (r.len < kRequestHeader) return FailOrCut(r, kResultInvalidData);
  const size_t count = commlib::LoadLE16(r.payload + 2);
  if (r.len != kRequestHeader + count * kEntrySize) return FailOrCut(r, kResultInvalidData);
  sqlite3* catalog = r.server.catalog();
  if (!catalog) return FailOrCut(r, kResultRemoteDbError);
  // The first part that does not match decides the answer.
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = r.payload + kRequestHeader + i * kEntrySize;
    const uint32_t result = CheckPartPhysics(catalog, commlib::LoadLE32(entry), commlib::LoadLE32(entry + 4));
    if (result == kResultRemoteDbError) return FailOrCut(r, result);
    if (result != kResultOk) return AcknowledgeOrCut(r, result);
  }
  AcknowledgeOrCut(r, kResultOk);
}

Row physicsCheck{303, OnPhysicsCheck};

}  // namespace
}  // namespace dbs
