// Players' cars (145, answered by 123) as the shipped database's demo rows hold them, and the part
// moves the client reports (181 attach, 182 detach, acknowledged; 214 destroy, not answered).
#include "commlib/bytes.h"
#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

constexpr size_t kRequestSize = 10;     // 16-bit id, 32-bit vehicle id, zeros
constexpr size_t kCarHeader = 2021;     // id, owner, vehicle, skin, flags, 2001 bytes, 16-bit count
constexpr size_t kEntrySize = 26;       // a part entry
constexpr uint32_t kResultNoCar = 131;  // the client reads it as "no such car"

// The vehicle's tree breadth first, the vehicle first, as the part entries carry it.
void OnGetCar(const Request& r) {
  if (r.len < kRequestSize) return FailOrCut(r, kResultInvalidData);
  sqlite3* db = r.server.catalog();
  if (!db) return FailOrCut(r, kResultRemoteDbError);
  const uint32_t vehicle = commlib::LoadLE32(r.payload + 2);
  std::vector<uint8_t> p(kCarHeader, 0);
  Put16(p, 0, 123);
  bool found = false;
  EachRow(db, "SELECT OwnerID FROM Part WHERE PartID = ?", {int64_t{vehicle}}, [&](sqlite3_stmt* row) {
    Put32(p, 2, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
    found = true;
  });
  EachRow(db, "SELECT SkinID, Flags FROM Vehicle WHERE VehicleID = ?", {int64_t{vehicle}}, [&](sqlite3_stmt* row) {
    Put32(p, 10, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
    Put32(p, 14, static_cast<uint32_t>(sqlite3_column_int64(row, 1)));
  });
  if (!found) return FailOrCut(r, kResultNoCar);
  Put32(p, 6, vehicle);
  std::vector<int64_t> todo{vehicle};
  size_t count = 0;
  for (size_t at = 0; at < todo.size() && count < 0xFFFF; ++at) {
    EachRow(db,
            "SELECT PartID, COALESCE(ParentPartID, 0), BrandedPartID, ValueC, ValueD, Wear, ByteA, Damage "
            "FROM Part WHERE PartID = ?",
            {todo[at]}, [&](sqlite3_stmt* row) {
              const size_t e = kCarHeader + count++ * kEntrySize;
              p.resize(e + kEntrySize);
              for (int c = 0; c < 6; ++c) Put32(p, e + 4 * c, static_cast<uint32_t>(sqlite3_column_int64(row, c)));
              p[e + 24] = static_cast<uint8_t>(sqlite3_column_int64(row, 6));
              p[e + 25] = static_cast<uint8_t>(sqlite3_column_int64(row, 7));
            });
    EachRow(db, "SELECT PartID FROM Part WHERE ParentPartID = ? ORDER BY PartID", {todo[at]},
            [&](sqlite3_stmt* row) { todo.push_back(sqlite3_column_int64(row, 0)); });
  }
  Put16(p, 2019, static_cast<uint16_t>(count));
  ReplyOrCut(r, std::move(p));
}

void OnPartMove(const Request& r) {
  if (r.len < kRequestSize) return FailOrCut(r, kResultInvalidData);
  AcknowledgeOrCut(r, kResultOk);
}

void OnDestroy(const Request&) {}

Row getCar{145, OnGetCar};
Row attach{181, OnPartMove};
Row detach{182, OnPartMove};
Row destroy{214, OnDestroy};

}  // namespace
}  // namespace dbs
