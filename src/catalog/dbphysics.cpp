#include "catalog/dbphysics.h"

#include <cstring>

#include "db/dbmem.h"
#include "db/dbquery.h"

namespace {

DbMemHandle* gTireAux = nullptr;

}  // namespace

int DbLoadTireAux() {
  DbFreeTireAux();
  if (!DbLocalIsOpen()) return DB_FAILURE;
  DBQuery query("GetTireAuxData");
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return DB_FAILURE;
  // Up to 20 rows of 376 bytes after the handle word, the row count at 7524. The handle is kept
  // beside the block, as a pointer does not fit its first word here. Only the keys are read until
  // the catalogue reads the rest.
  DbMemHandle* block = DbMemAlloc(7528);
  if (!block) return DB_FAILURE;
  auto* bytes = static_cast<uint8_t*>(block->data);
  std::memset(bytes, 0, 7528);
  uint32_t rows = 0, key = 0;
  int32_t status = -1;
  rs.BindULong(0, &key, &status);
  while (rows < 20 && rs.Fetch(static_cast<int>(rows)) == DB_SUCCESS) {
    std::memcpy(bytes + 4 + rows * 376, &key, 4);
    ++rows;
  }
  std::memcpy(bytes + 7524, &rows, 4);
  gTireAux = block;
  return DB_SUCCESS;
}

int DbFreeTireAux() {
  DbMemFree(gTireAux);
  gTireAux = nullptr;
  return DB_SUCCESS;
}

