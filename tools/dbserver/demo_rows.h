// The demo's race lobbies, standing race and the rival's car, added to a store once (--demo).
#pragma once
#include <sqlite3.h>

namespace dbs {
void SeedDemoRows(sqlite3* db);
}  // namespace dbs
