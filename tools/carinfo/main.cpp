// carinfo INSTALL VEHICLE [--imperial]: prints a car of an installation's local database as the
// game shows it: its group names, every part's spec sheet and the main figures of its performance
// estimate. The database is read from a scratch copy, so the installation is left as it was.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "catalog/dbapt.h"
#include "catalog/dbcarload.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbparts.h"
#include "db/dbmem.h"
#include "db/dbquery.h"
#include "db/dbstatus.h"
#include "host/path.h"
#include "platform/mem.h"
#include "shell/gmesetup.h"
#include "shell/textsys.h"

namespace {

namespace fs = std::filesystem;

int Usage() {
  std::fprintf(stderr, "usage: carinfo INSTALL VEHICLE [--imperial]\n");
  return 2;
}

// The player's working copy when the game has made one from the shipped database as it stands;
// a copy older than the shipped file was made from an earlier one, so the shipped file is read.
std::string LocalDatabase(const std::string& install) {
  const std::string working = host::ResolvePath(install + "/SaveData/DB/Tmp.MDB");
  const std::string shipped = host::ResolvePath(install + "/Data/DB/Online.MDB");
  std::error_code error;
  const bool haveWorking = fs::is_regular_file(working, error);
  const bool haveShipped = fs::is_regular_file(shipped, error);
  if (haveWorking && haveShipped) {
    const auto workingTime = fs::last_write_time(working, error);
    const auto shippedTime = fs::last_write_time(shipped, error);
    if (!error && workingTime < shippedTime) return shipped;
  }
  if (haveWorking) return working;
  return haveShipped ? shipped : "";
}

void PrintIndented(const char* text) {
  const char* line = text;
  while (*line) {
    const char* end = std::strchr(line, '\n');
    const int n = static_cast<int>(end ? end - line : std::strlen(line));
    std::printf("    %.*s\n", n, line);
    if (!end) break;
    line = end + 1;
  }
}

const PartRecord* Group(const CarRecord* car, uint32_t apt) {
  for (uint32_t i = 0; i < car->partCount; ++i)
    if (car->parts[i].mAptId == apt) return &car->parts[i];
  return nullptr;
}

void PrintCar(const CarRecord* car, bool metric) {
  std::printf("%s\n\n", car->name);
  static const struct {
    uint32_t apt;
    const char* label;
  } kGroups[] = {{36001, "Engine"}, {37001, "Exhaust"}, {4001, "Drive train"}, {15001, "Tyres"}, {1001, "Springs"}};
  for (const auto& g : kGroups)
    if (const PartRecord* part = Group(car, g.apt)) std::printf("%-12s %s\n", g.label, part->mDisplayName);
  // The brakes sit in the suspension group, which springs name; they are named as a brake group is.
  std::string brakes;
  for (uint32_t point : {kAttachFront, kAttachRear}) {
    const PartRecord* brake = DbCarFindPartByTypeAt(car, kAptBrakes, point);
    char name[64];
    if (!brake || !_fNameBrake(brake, name)) continue;
    if (!brakes.empty()) brakes += " / ";
    brakes += name;
  }
  if (!brakes.empty()) std::printf("%-12s %s\n", "Brakes", brakes.c_str());
  std::printf("\n");
  for (uint32_t i = 0; i < car->partCount; ++i) {
    const PartRecord& p = car->parts[i];
    if (p.mBrandedPartId == 0 || DbAptIsGroup(p.mAptId) || p.mAptId == 101) continue;
    const char* point = DbAttachPointName(p.mAttachPointId);
    std::printf("%s (%s%s%s)\n", p.mDisplayName, p.mAptName, point[0] ? ", " : "", point);
    PrintIndented(p.mDescription);
  }
  const DbPerfSummary& s = car->summary;
  std::printf("\nPerformance\n");
  if (s.estimate != 1) {
    std::printf("    no estimate: the car cannot be driven as it stands\n");
    return;
  }
  const DbPerfFigures& f = s.figures;
  std::printf("    0-60 mph      %.1f s\n", f.zeroToSixty);
  std::printf("    Quarter mile  %.2f s\n", f.quarterMile);
  if (metric) std::printf("    Top speed     %.0f km/h\n", f.topSpeed * 3.6f);
  else std::printf("    Top speed     %.0f mph\n", f.topSpeed * 2.23699f);
  if (metric) std::printf("    Peak power    %.0f kW at %d rpm\n", f.peakPower, f.peakPowerRpm);
  else std::printf("    Peak power    %.0f hp at %d rpm\n", f.peakPower * 1.341f, f.peakPowerRpm);
  if (metric) std::printf("    Peak torque   %.0f Nm at %d rpm\n", f.peakTorque, f.peakTorqueRpm);
  else std::printf("    Peak torque   %.0f lbft at %d rpm\n", f.peakTorque * 0.7376f, f.peakTorqueRpm);
  if (metric) std::printf("    Mass          %.0f kg\n", f.mass);
  else std::printf("    Mass          %.0f lbs\n", f.mass * 2.2046f);
  std::printf("    Forward gears %d\n", f.forwardGears);
  std::printf("    Class         %d\n", f.carClass);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return Usage();
  bool metric = true;
  if (argc == 4) {
    if (std::strcmp(argv[3], "--imperial") != 0) return Usage();
    metric = false;
  }
  char* end = nullptr;
  const unsigned long vehicle = std::strtoul(argv[2], &end, 10);
  if (!end || *end || vehicle == 0 || vehicle > 0xFFFFFFFFul) return Usage();
  const std::string source = LocalDatabase(argv[1]);
  if (source.empty()) {
    std::fprintf(stderr, "carinfo: no local database under %s\n", argv[1]);
    return 1;
  }
  std::error_code error;
  const fs::path scratch = fs::temp_directory_path(error) / ("carinfo-" + std::to_string(getpid()) + ".mdb");
  fs::copy_file(source, scratch, fs::copy_options::overwrite_existing, error);
  if (error) {
    std::fprintf(stderr, "carinfo: cannot copy %s: %s\n", source.c_str(), error.message().c_str());
    return 1;
  }
  gGameOptions.hud.units = static_cast<GameSetup_units>(metric ? 1 : 0);
  // Without the game's text files the sheets use their English words.
  TextSys_SetReport([](const char*) {});
  if (!MEM_pool(0)) MEM_init(16u << 20);
  DbMemInit();
  DbCatEvents_Install();
  int rc = 1;
  if (DbOpenLocal(scratch.c_str()) != DB_SUCCESS) {
    std::fprintf(stderr, "carinfo: cannot open %s\n", source.c_str());
  } else {
    DbStatusWord status = DB_TASK_EXECUTING;
    const intptr_t loaded = DbLoadCarLocal(static_cast<uint32_t>(vehicle), &status, 0);
    if (DbIsStatusCode(loaded)) {
      std::fprintf(stderr, "carinfo: vehicle %lu cannot be loaded (status %d)\n", vehicle, static_cast<int>(loaded));
    } else {
      PrintCar(reinterpret_cast<DbCarListResult*>(loaded)->car, metric);
      DbFreeCarList(loaded);
      rc = 0;
    }
    DbCloseLocalDatabase();
  }
  DbFreeAptTree();
  fs::remove(scratch, error);
  return rc;
}
