// The cars an owner holds (172), as the store keeps them (handlers_cars.cpp): each car's id and
// its branded part, for the client to store and read back from its own catalogue. The client takes
// this list for the garage (the car choosers, "Cars owned"): loose parts and the parts fitted to a
// car come by their own requests.

#include "commlib/bytes.h"
#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

constexpr size_t kRequestSize = 10;  // 16-bit id, 32-bit owner, zeros
constexpr size_t kReplyHeader = 3;   // 16-bit id, 8-bit count
constexpr size_t kEntrySize = 8;     // 32-bit part id, 32-bit branded part id
// The count is one byte: an owner with more cars is named by his first 255.
constexpr size_t kMaxEntries = 255;
// What the client takes for "this owner has no cars".
constexpr uint32_t kResultNoParts = 327;

void OnPartList(const Request& r) {
  if (r.len < kRequestSize) return FailOrCut(r, kResultInvalidData);
  const uint32_t owner = commlib::LoadLE32(r.payload + 2);
  std::vector<uint8_t> p(kReplyHeader, 0);
  Put16(p, 0, 172);
  size_t count = 0;
  const bool read = EachRow(r.server.db(),
                            "SELECT part_id, branded_part_id FROM store_parts WHERE owner_id = ?"
                            " AND part_id IN (SELECT vehicle_id FROM store_vehicles)"
                            " ORDER BY part_id LIMIT ?",
                            {int64_t{owner}, int64_t{kMaxEntries}}, [&](sqlite3_stmt* row) {
                              const size_t at = kReplyHeader + count++ * kEntrySize;
                              p.resize(at + kEntrySize);
                              Put32(p, at, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
                              Put32(p, at + 4, static_cast<uint32_t>(sqlite3_column_int64(row, 1)));
                            });
  if (!read) return FailOrCut(r, kResultRemoteDbError);
  if (count == 0) return FailOrCut(r, kResultNoParts);
  p[2] = static_cast<uint8_t>(count);
  ReplyOrCut(r, std::move(p));
}

Row partList{172, OnPartList};

}  // namespace
}  // namespace dbs
