// A car's race records per track: read (210, answered by 211) and delete (212).
#include <algorithm>
#include <cmath>

#include "commlib/bytes.h"
#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

constexpr size_t kRequestSize = 10;  // 16-bit id, 32-bit car id, zeros
constexpr size_t kReplyHeader = 8;   // 16-bit id, 16-bit count, 32-bit car id
// 32-bit track, 16-bit wins, 16-bit top speed, 32-bit best lap, 3 bytes nobody reads.
constexpr size_t kEntrySize = 15;
// The client's largest message holds 4096 bytes; a car raced on more tracks than fit is
// answered with the first of them.
constexpr size_t kMaxEntries = (4096 - kReplyHeader) / kEntrySize;

// What the reply carries of a car's records on a track; nothing else is kept.
Schema records(
    "CREATE TABLE IF NOT EXISTS vehicle_records(car_id INTEGER NOT NULL, track_id INTEGER NOT NULL,"
    " wins INTEGER NOT NULL DEFAULT 0, top_speed REAL NOT NULL DEFAULT 0,"
    " best_lap REAL NOT NULL DEFAULT 0, PRIMARY KEY(car_id, track_id))");

// The wire's whole numbers: rounded, and held at the field's ends rather than wrapped.
uint32_t Clamp(double v, double most) {
  if (!(v > 0)) return 0;  // also NaN
  return static_cast<uint32_t>(std::min(std::lround(std::min(v, most)), static_cast<long>(most)));
}

void OnGetRecords(const Request& r) {
  if (r.len < kRequestSize) return FailOrCut(r, kResultInvalidData);
  const uint32_t car = commlib::LoadLE32(r.payload + 2);
  std::vector<uint8_t> p(kReplyHeader, 0);
  Put16(p, 0, 211);
  Put32(p, 4, car);
  size_t count = 0;
  const bool read = EachRow(r.server.db(),
                            "SELECT track_id, wins, top_speed, best_lap FROM vehicle_records WHERE car_id = ?"
                            " ORDER BY track_id LIMIT ?",
                            {int64_t{car}, int64_t{kMaxEntries}}, [&](sqlite3_stmt* row) {
                              const size_t at = kReplyHeader + count++ * kEntrySize;
                              p.resize(at + kEntrySize, 0);
                              Put32(p, at, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
                              Put16(p, at + 4, static_cast<uint16_t>(Clamp(sqlite3_column_double(row, 1), 65535)));
                              Put16(p, at + 6, static_cast<uint16_t>(Clamp(sqlite3_column_double(row, 2), 65535)));
                              Put32(p, at + 8, Clamp(sqlite3_column_double(row, 3), 4294967295.0));
                            });
  if (!read) return FailOrCut(r, kResultRemoteDbError);
  Put16(p, 2, static_cast<uint16_t>(count));
  ReplyOrCut(r, std::move(p));
}

void OnDeleteRecords(const Request& r) {
  if (r.len < kRequestSize) return FailOrCut(r, kResultInvalidData);
  const uint32_t car = commlib::LoadLE32(r.payload + 2);
  if (!Exec(r.server.db(), "DELETE FROM vehicle_records WHERE car_id = ?", {int64_t{car}}))
    return FailOrCut(r, kResultRemoteDbError);
  // The plain acknowledgement {101, request id, result}: the client takes only 101 itself as done.
  std::vector<uint8_t> p(8, 0);
  Put16(p, 0, 101);
  Put16(p, 2, r.id);
  Put32(p, 4, kResultOk);
  ReplyOrCut(r, std::move(p));
}

Row getRecords{210, OnGetRecords};
Row deleteRecords{212, OnDeleteRecords};

}  // namespace
}  // namespace dbs
