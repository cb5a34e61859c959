// The dealership's lots in the used-car lot's table: lot 6 the new cars at their list price, lot 8
// the three cheapest as the starter cars, whose lot value is the cash a new persona starts with
// (lot_values holds a lot's value when it is not the number of its cars).
#include <string>

#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

constexpr int64_t kNewCarLot = 6;
constexpr int64_t kStarterLot = 8;
constexpr int64_t kStarterCars = 3;
constexpr int64_t kStarterLotValue = 5000;

Schema lotValues("CREATE TABLE IF NOT EXISTS lot_values(lot_key INTEGER PRIMARY KEY, value INTEGER NOT NULL)");

void SeedDealerLots(sqlite3* store, sqlite3* catalog) {
  bool any = false;
  Exec(store, "SELECT 1 FROM used_lots WHERE lot_key IN (?, ?) LIMIT 1", {kNewCarLot, kStarterLot}, nullptr, &any);
  if (any) return;
  const char* stock =
      "SELECT BrandedPart.BrandedPartID, BrandedPart.VehiclePrice FROM BrandedPart INNER JOIN StockVehicleAttributes"
      " ON StockVehicleAttributes.BrandedPartID = BrandedPart.BrandedPartID"
      " WHERE StockVehicleAttributes.Class2 NOT IN (3, 4) AND BrandedPart.VehiclePrice > 0";
  auto add = [&](int64_t lot) {
    return [&, lot](sqlite3_stmt* row) {
      Exec(store, "INSERT INTO used_lots(lot_key, branded_part_id, price) VALUES (?, ?, ?)",
           {lot, sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1)});
    };
  };
  const std::string all = std::string(stock) + " ORDER BY BrandedPart.BrandedPartID";
  const std::string cheapest = std::string(stock) + " ORDER BY BrandedPart.VehiclePrice, BrandedPart.BrandedPartID LIMIT ?";
  EachRow(catalog, all.c_str(), {}, add(kNewCarLot));
  EachRow(catalog, cheapest.c_str(), {kStarterCars}, add(kStarterLot));
  Exec(store, "INSERT OR REPLACE INTO lot_values(lot_key, value) VALUES (?, ?)", {kStarterLot, kStarterLotValue});
}
CatalogSeed seedDealerLots{SeedDealerLots};

}  // namespace
}  // namespace dbs
