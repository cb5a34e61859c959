// A private installation whose local database is the shipped one changed by SQL text run through
// Debian's sqlite3 program, opened on the test's thread.
#pragma once
#include <cstdio>
#include <fstream>
#include <string>

#include "catalog/dbapt.h"
#include "catalog/dbphysics.h"
#include "db_local/localdb.h"
#include "platform/mem.h"

namespace catalogtest {

inline bool HaveSqlite3() { return std::system("command -v sqlite3 >/dev/null 2>&1") == 0; }

class CatalogDb : public ::testing::Test {
 protected:
  // Runs `sql` on the installation's database before the working copy is made and opened.
  int Open(const std::string& sql) {
    std::string file = install_.env.path("fixture.sql");
    std::ofstream(file) << sql;
    std::string cmd = "sqlite3 '" + install_.env.path("Data/DB/Online.MDB") + "' < '" + file + "'";
    if (std::system(cmd.c_str()) != 0) return -1;
    DbMemInit();
    // The car physics lists a car's missing parts in the platform's pool, as the client has it.
    if (!MEM_pool(0)) MEM_init(16u << 20);
    if (DbCreateLocalCopy() != 1) return -1;
    return DbOpenLocal((std::string(Paths_GetPath(1)) + "DB\\Tmp.MDB").c_str());
  }
  void TearDown() override {
    DbCloseLocalDatabase();
    DbFreeAptTree();
  }
  dblocal::Install install_;
};

}  // namespace catalogtest
