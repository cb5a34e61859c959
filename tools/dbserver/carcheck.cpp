// The car-integrity values of the cars in the store, made by the client's own code so that they
// come out as the client's do: the car's parts are written, as the client writes a car it
// fetched, into a scratch copy of the catalogue (the client's local-database format); the
// client's catalogue reads the car back from it, and its physics build, the body archive of the
// installation's car kit and its checksum make the value. The copy lies beside the store and is
// remade at every start.
#include "carcheck.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include "cars/carload.h"
#include "cars/drivermodels.h"
#include "catalog/dbcarload.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbparts.h"
#include "catalog/dbparttree.h"
#include "catalog/dbvehicles.h"
#include "db/dbmem.h"
#include "db/dbquery.h"
#include "db/dbstatus.h"
#include "platform/mem.h"
#include "shell/paths.h"
#include "replies.h"

namespace dbs {
namespace {

// The client's memory and a scratch database, once; false when they cannot be had.
bool OpenScratch(const Server& server) {
  static int state = 0;  // 0 not tried, 1 open, -1 failed
  if (state != 0) return state > 0;
  state = -1;
  if (server.catalogPath().empty() || server.dbPath().empty() || server.installPath().empty()) return false;
  // The car's archives are found as the client finds them, through the data paths.
  std::string install = server.installPath();
  while (install.size() > 1 && install.back() == '/') install.pop_back();
  if (Paths_InitFolder(install) != 0) return false;
  if (!MEM_pool(0)) MEM_init(16u << 20);
  DbMemInit();
  // Its tables are read when the database opens, as in the client.
  DbCatEvents_Install();
  const std::string scratch = server.dbPath() + ".cars.mdb";
  std::error_code error;
  std::filesystem::copy_file(server.catalogPath(), scratch, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error || DbOpenLocal(scratch.c_str()) != DB_SUCCESS) {
    std::fprintf(stderr, "dbserver: cannot make the cars' scratch database %s\n", scratch.c_str());
    return false;
  }
  state = 1;
  return true;
}

// The scratch database holds this one car of the store and nothing else of the players'.
bool WriteCar(Server& server, uint32_t vehicle) {
  sqlite3* db = server.db();
  int64_t skin = 0, flags = 0;
  bool isCar = false;
  EachRow(db, "SELECT skin_id, flags FROM store_vehicles WHERE vehicle_id = ?", {int64_t{vehicle}},
          [&](sqlite3_stmt* row) {
            isCar = true;
            skin = sqlite3_column_int64(row, 0);
            flags = sqlite3_column_int64(row, 1);
          });
  if (!isCar) return false;
  if (DbExecSql("DELETE FROM Part") != DB_SUCCESS || DbExecSql("DELETE FROM Vehicle") != DB_SUCCESS) return false;
  struct Placed {
    uint32_t part, parent, attach;
  };
  std::vector<Placed> placed;
  bool ok = true;
  {
    DbPartStore store;
    for (int64_t id : PartTree(db, vehicle))
      EachRow(db,
              "SELECT p.owner_id, p.parent_id, p.branded_part_id, p.byte_a, p.damage, p.wear, p.value_c, p.value_d,"
              " COALESCE(a.attach_point, 0) FROM store_parts p LEFT JOIN store_attach a ON a.part_id = p.part_id"
              " WHERE p.part_id = ?",
              {id}, [&](sqlite3_stmt* row) {
                auto u = [row](int c) { return static_cast<uint32_t>(sqlite3_column_int64(row, c)); };
                ok = ok && store.Write(static_cast<uint32_t>(id), u(0), u(2), 0, u(3), u(4), u(5), u(6), u(7)) ==
                               DB_SUCCESS;
                if (static_cast<uint32_t>(id) != vehicle) placed.push_back({static_cast<uint32_t>(id), u(1), u(8)});
              });
  }
  for (const Placed& p : placed) ok = ok && DbPartSetParentAndAttach(p.part, p.parent, p.attach) == DB_SUCCESS;
  ok = ok && DbVehicleInsert(vehicle, static_cast<uint32_t>(skin)) == DB_SUCCESS;
  return ok && DbVehicleSetFlags(vehicle, static_cast<uint32_t>(flags)) == DB_SUCCESS;
}

}  // namespace

bool CarIntegrityAvailable(const Server& server) { return OpenScratch(server); }

std::vector<CarIntegrity> CarIntegrityValues(Server& server, uint32_t vehicle) {
  std::vector<CarIntegrity> values;
  if (!OpenScratch(server) || !WriteCar(server, vehicle)) return values;
  DbStatusWord status{DB_TASK_EXECUTING};
  const intptr_t result = DbLoadCarLocal(vehicle, &status, 0);
  if (DbIsStatusCode(result)) return values;
  const auto* list = reinterpret_cast<const DbCarListResult*>(result);
  // The report does not say who drives: every weight of the driver table gives a value.
  std::set<float> weights;
  for (uint32_t row = 0; row < kDriverModelCount; ++row) {
    if (!weights.insert(gDriverModels[row].mass).second) continue;
    CarIntegrity v{};
    v.value = Carload_IntegrityOfRecord(list->car, row, &v.bodyCheck);
    if (v.value != 0) values.push_back(v);
  }
  DbFreeCarList(result);
  return values;
}

}  // namespace dbs
