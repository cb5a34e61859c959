// The demo's race lobbies, standing race and the rival's car, added to a store once (--demo).
#pragma once
#include <sqlite3.h>

#include <cstdint>

namespace dbs {
void SeedDemoRows(sqlite3* db);
// The persona the server plays in trades asked of it while it has no connection (0: none); the
// demo's is the second demo persona, so that one client alone can try a trade.
void SetTradeHouse(uint32_t persona);
constexpr uint32_t kDemoTradeHouse = 5002;
}  // namespace dbs
