// A private copy of the shipped database in a folder of its own, opened as the local database for
// as long as it lives; closed and removed at its end. Needs CALDREVO_BUILD_DIR.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "catalog/dbcatevents.h"
#include "db/dbquery.h"

struct LocalDbCopy {
  LocalDbCopy() {
    char tmpl[] = "/tmp/caldrevo-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    file = dir + "/Tmp.MDB";
    std::filesystem::copy_file(std::string(CALDREVO_BUILD_DIR) + "/demo/Data/DB/Online.MDB", file);
    DbMemInit();
    DbCatEvents_Install();  // the catalogue's tables are read when it opens, as in the client
    DbOpenLocal(file.c_str());
  }
  ~LocalDbCopy() {
    DbCloseLocalDatabase();
    std::filesystem::remove_all(dir);
  }
  std::string dir, file;
};
