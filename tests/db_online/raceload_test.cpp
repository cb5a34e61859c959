// A race's cars loaded onto the grid while logged in to the stand-in server: the start report
// carries each racer's car-integrity value, and the stand-in, which computes the values of its
// cars with the client's own code, lets the race start only when they are its cars' values.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cars/carload.h"
#include "cars/cars.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "catalog/dbcatevents.h"
#include "db/dbplayerstate.h"
#include "db_online/standin.h"
#include "physics/psimdamage.h"
#include "physics/psimpart.h"
#include "physics/vehstatus.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "race/racerules.h"
#include "shell/gmesetup.h"
#include "game/krv.h"
#include "game/loading.h"
#include "mesh/damage.h"
#include "support/paths.h"
#include "support/ring_road.h"

namespace {

using namespace dbonline;

constexpr uint32_t kDemoVehicle = 1001, kDemoCarId = 70001;

class RaceLoadOnline : public Online {
 protected:
  void SetUp() override {
    Online::SetUp();
    // The demo car kit, from which every loaded car is assembled; no driver here: a texture is
    // the shape's index plus one.
    Parts_SetTextureMaker([](uint8_t*, int32_t index) { return reinterpret_cast<tDtexTexture*>(uintptr_t(index) + 1); },
                          [](tDtexTexture*) {});
    for (const char* folder : {"Data/Models", "Data/Skins"})
      std::filesystem::copy(testsupport::BuildDir() + "/demo/" + folder, install_.env.path(folder),
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    if (!MEM_pool(0)) MEM_init(32u << 20);
    ASSERT_TRUE(FILESYS_init(0, 0));  // the skins are read through the game's files
    Cars_AllocRecordsSeeded(7);
    Carload_Install();  // as the game's start-up: the load's restore copies the stored damage to live
    ASSERT_TRUE(ringroad::Load(160));
    GmeSetup_Reset();
    GmeSetup_Set32(kRsStartSlice, 20);
    GmeSetup_Set32(kRsGridSpacing, 3);
    GmeSetup_Set32(kRsOnline, 1);
    GmeSetup_Set32(kRsOnlineRace, 1);
    gLoadAbortKind = 0;
    gLoadingState = 5;  // the loading screen counts as showing its abort: nothing is drawn here
  }
  void TearDown() override {
    gLoadingState = 0;
    Cars_RaceShutdown();
    // After the cars: their textures go back through the maker's release.
    Parts_SetTextureMaker(nullptr);
    Cars_FreeRecords();
    VehStatus_SetHooks(nullptr);
    PSimDamage_SetHooks(nullptr);
    Bwinit_FreeFrd();
    GmeSetup_Reset();
    gLoadAbortKind = 0;
    FILESYS_shutdown();
    Online::TearDown();
  }
  static void SetSlot(int index, uint32_t kind, uint32_t instance, uint32_t persona, uint32_t driver) {
    tPlayerSlot slot;
    slot.kind = kind;
    // As the race set-up marks the local human's database car: its damage is committed at the start.
    slot.commitDamage = kind == kSlotHuman && instance != 0 ? 1 : 0;
    slot.personaId = persona;
    slot.car.vehicleId = kDemoVehicle;
    slot.car.instanceId = instance;
    slot.car.driverIndex = driver;
    GmeSetup_SetSlot(index, slot);
  }
  // This player in the demo car (given to him on the server) with a driver of the table's row,
  // and a computer racer in a stock car, which the server does not check.
  void LoadRace(uint32_t driver) {
    TakeDemoCar();
    SetSlot(0, kSlotHuman, kDemoCarId, kPersona, driver);
    SetSlot(1, kSlotComputer, 0, 501, 0);
    GmeSetup_Set32(kRsCarCount, 2);
    GmeSetup_Set32(kRsHumans, 1);
    GmeSetup_Set32(kRsDrivers, 1);
    GmeSetup_Set32(kRsOwnCar, 0);
    for (int i = 0; i < 2; ++i) GmeSetup_Set32(kRsGrid + 4 * i, i);
    ASSERT_EQ(Carload_LoadCars(), 0) << Krv_AbortText();
    ASSERT_EQ(gRaceCars.participantCount, 1);
  }
  // Sends the start report of `values` as the race run does; the server's answer.
  intptr_t SendStartReport(const Race_tReportValues& values) {
    uint8_t block[kRaceStartReportSize];
    Race_WriteStartReport(values, block);
    DbStatusWord status{0};
    DbSendPlayerState(block, &status);
    return Wait(status);
  }
};

// The value and the body's check value the stand-in computes for the demo car equal the client's
// after a real load, whoever drives; a parameter block changed after the load (its parts still
// right, so the parts' check words still pass) or another body's check value is refused.
TEST_F(RaceLoadOnline, TheStandInComputesTheSameIntegrityValueAndRefusesADamagedBlock) {
  for (uint32_t driver : {0u, 16u, 29u}) {
    SCOPED_TRACE("driver row " + std::to_string(driver));
    ASSERT_NO_FATAL_FAILURE(LoadRace(driver));
    Race_tReportValues honest;
    Race_GatherReport(&honest);
    ASSERT_EQ(honest.count, 1);
    ASSERT_EQ(honest.entries[0].persona, kPersona);
    ASSERT_NE(honest.entries[0].checksum, 0u);
    EXPECT_EQ(SendStartReport(honest), DB_SUCCESS) << "the client's own value is the stand-in's";

    Race_tReportValues otherBody = honest;
    otherBody.entries[0].summary ^= 1;
    EXPECT_EQ(SendStartReport(otherBody), DB_FAILURE) << "another body's check value";

    tCarParams* params = gRaceCars.cars[0]->params;
    const tCarParams kept = *params;
    params->cd *= 1.25f;
    Race_tReportValues damaged;
    Race_GatherReport(&damaged);
    EXPECT_NE(damaged.entries[0].checksum, honest.entries[0].checksum);
    EXPECT_EQ(std::memcmp(damaged.entries[0].pairs, honest.entries[0].pairs, sizeof honest.entries[0].pairs), 0);
    EXPECT_EQ(SendStartReport(damaged), DB_FAILURE) << "a parameter block changed with its parts right";
    *params = kept;
    Cars_RaceShutdown();
  }
  EXPECT_EQ(server_.Reports(455, 3).size(), 3u) << "only the honest reports are kept";
}

// The stand-in computes from its store as it is: once a part of the car has worn out there (the
// front sway bar, which then stiffens nothing), the value of the car as it was no longer starts a
// race, though its parts and their physics rows are the same.
TEST_F(RaceLoadOnline, AnOldValueOfACarWhosePartsChangedIsRefused) {
  ASSERT_NO_FATAL_FAILURE(LoadRace(0));
  Race_tReportValues before;
  Race_GatherReport(&before);
  EXPECT_EQ(SendStartReport(before), DB_SUCCESS);
  ASSERT_EQ(server_.Exec("UPDATE store_parts SET wear = 1000000 WHERE part_id = 70047"), "");
  EXPECT_EQ(SendStartReport(before), DB_FAILURE);
}

// A tyre changed online: the rear one taken off and a loose one put on in its place. The server
// keeps where the new tyre sits, which the car's physics depends on, and the car still starts.
TEST_F(RaceLoadOnline, ACarWhoseTyreWasChangedOnlineStillStarts) {
  TakeDemoCar();
  DbStatusWord status{0};
  DbSendPartOrder(70054, &status);
  ASSERT_EQ(Wait(status), DB_SUCCESS);
  DbAttachPart(70005, 70050, 11, &status);
  ASSERT_EQ(Wait(status), DB_SUCCESS);
  EXPECT_EQ(server_.Text("SELECT attach_point FROM store_attach WHERE part_id = 70005"), "11");
  ASSERT_NO_FATAL_FAILURE(LoadRace(0));
  Race_tReportValues values;
  Race_GatherReport(&values);
  EXPECT_EQ(SendStartReport(values), DB_SUCCESS);
}

// The body's deformation packed as the commit packs it.
std::vector<uint8_t> PackedBody(const Parts_tCar* parts) {
  const auto* body = static_cast<const Mrc_tModel*>(Parts_GetBodyModel(parts));
  int32_t size = 0, packedSize = 0;
  uint8_t* block = body ? Mrc_SaveDeformBlock(body, &size, 0) : nullptr;
  uint8_t* packed = block ? Mrc_PackDeformBlock(block, &packedSize) : nullptr;
  std::vector<uint8_t> out(packed, packed + (packed ? packedSize : 0));
  if (packed) Mrc_ReleaseBuffer(packed);
  if (block) Mrc_ReleaseBuffer(block);
  return out;
}

const tPartInfo* PartById(const Parts_tCar* parts, uint32_t id) {
  for (const tPartInfo* p = parts ? parts->mParts : nullptr; p; p = p->mNext)
    if (p->mPart.mPartId == id) return p;
  return nullptr;
}

// A race's damage goes to the stand-in at the next race start and comes back with the car: two
// parts damaged and worn, a light and a model part broken off and the body dented are committed
// and saved (the summary and the packed dents in the car's damage block, the parts' damage and
// wear in its part rows), and the car loaded anew, from the server, carries them.
TEST_F(RaceLoadOnline, ARacesDamageIsCommittedSavedAndLoadedIntoANewCar) {
  TakeDemoCar();
  ASSERT_EQ(server_.Exec("UPDATE store_vehicles SET damage = NULL WHERE vehicle_id = 70001"), "");
  ASSERT_NO_FATAL_FAILURE(LoadRace(0));
  Cars_RaceStart();
  Cars_tCar* local = Carload_LocalCar();
  ASSERT_EQ(local, gRaceCars.cars[0]);
  Parts_tCar* parts = local->parts;
  ASSERT_NE(Parts_GetBodyModel(parts), nullptr);
  const std::vector<uint8_t> rest = PackedBody(parts);
  ASSERT_FALSE(rest.empty());
  for (uint8_t b : parts->mDamageLive) ASSERT_EQ(b, 0) << "no block kept: the car starts new";

  // The race.
  std::vector<tPartInfo*> hit;
  for (tPartInfo* p = parts->mParts; p && hit.size() < 2; p = p->mNext)
    if (p->mPart.mPartId != 0 && p->mStatusSlot != 0) hit.push_back(p);
  ASSERT_EQ(hit.size(), 2u);
  hit[0]->mDamageLive = 0.42f;
  hit[0]->mWearLive = hit[0]->mWearStored + 12500.0f;
  hit[1]->mDamageLive = 0.9f;
  parts->mDamageLive[2] = 1;
  parts->mDamageLive[32 + 1] = 1;
  ASSERT_NE(Parts_DeformBody(local, tVector3{0.0f, 0.0f, 2.0f}, 1.0f, 1.5f), 0u);
  const std::vector<uint8_t> dented = PackedBody(parts);
  ASSERT_NE(dented, rest);

  GmeSetup_Set32(kRsCommitValue, 4321);
  Carload_RaceRun();
  std::vector<uint8_t> summary(parts->mDamageCommitted, parts->mDamageCommitted + 100);
  EXPECT_EQ(std::memcmp(summary.data(), parts->mDamageLive, 100), 0);
  const std::string block = "SELECT hex(damage) FROM store_vehicles WHERE vehicle_id = 70001";
  ASSERT_TRUE(StoreBecomes(server_, "SELECT length(damage) FROM store_vehicles WHERE vehicle_id = 70001",
                           static_cast<int64_t>(100 + dented.size())));
  const std::vector<uint8_t> kept = StandIn::Unhex(server_.Text(block));
  EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.begin() + 100), summary);
  EXPECT_EQ(std::vector<uint8_t>(kept.begin() + 100, kept.end()), dented);
  const uint32_t first = hit[0]->mPart.mPartId, second = hit[1]->mPart.mPartId;
  const int64_t wear = static_cast<int64_t>(hit[0]->mWearLive * 0.001f);
  const std::string row = "SELECT damage * 100000000 + wear FROM store_parts WHERE part_id = ";
  EXPECT_TRUE(StoreBecomes(server_, row + std::to_string(first), 42 * 100000000LL + wear));
  EXPECT_TRUE(StoreBecomes(server_, "SELECT damage FROM store_parts WHERE part_id = " + std::to_string(second), 90));
  Cars_RaceShutdown();

  // The next race: the client forgets its copy of the car and loads it from the server.
  DbRefreshCar(kDemoCarId);
  ASSERT_NO_FATAL_FAILURE(LoadRace(0));
  const Parts_tCar* again = gRaceCars.cars[0]->parts;
  EXPECT_EQ(std::vector<uint8_t>(again->mDamageStored, again->mDamageStored + 100), summary);
  EXPECT_EQ(std::vector<uint8_t>(again->mDamageLive, again->mDamageLive + 100), summary);
  EXPECT_EQ(PackedBody(again), dented) << "the body dented as it was";
  const tPartInfo* a = PartById(again, first);
  const tPartInfo* b = PartById(again, second);
  ASSERT_TRUE(a && b);
  EXPECT_FLOAT_EQ(a->mDamageStored, 0.42f);
  EXPECT_EQ(a->mWearStored, static_cast<float>(wear) * 1000.0f);
  EXPECT_FLOAT_EQ(b->mDamageLive, 0.9f);
  const tVehicleStatus& status = gRaceCars.cars[0]->status;
  EXPECT_GT(status.chassisDamage + status.engineDamage + status.bodyDamage, 0.0f) << "the summaries see it";
}

// A block of exactly the summary sets the three summaries and leaves the body undented; no block
// leaves them zero, and a block whose dents do not fit this body model sets the summaries alone.
TEST_F(RaceLoadOnline, AKeptBlockWithoutDentsOrWithoutAFitLeavesTheBodyUndented) {
  TakeDemoCar();
  ASSERT_EQ(server_.Exec("UPDATE store_vehicles SET damage = NULL WHERE vehicle_id = 70001"), "");
  ASSERT_NO_FATAL_FAILURE(LoadRace(0));
  const std::vector<uint8_t> rest = PackedBody(gRaceCars.cars[0]->parts);
  Cars_RaceShutdown();
  std::string summary;
  for (int i = 0; i < 100; ++i) summary += i == 5 || i == 40 ? "01" : "00";
  struct {
    const char* what;
    std::string blob;
    bool marked;
  } cases[] = {
      {"no block", "NULL", false},
      {"the summary alone", "X'" + summary + "'", true},
      {"the summary and dents of another model", "X'" + summary + "0400000002000000FFFF'", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(server_.Exec("UPDATE store_vehicles SET damage = " + c.blob + " WHERE vehicle_id = 70001"), "");
    DbRefreshCar(kDemoCarId);
    ASSERT_NO_FATAL_FAILURE(LoadRace(0));
    const Parts_tCar* parts = gRaceCars.cars[0]->parts;
    EXPECT_EQ(parts->mDamageStored[5], c.marked ? 1 : 0);
    EXPECT_EQ(parts->mDamageLive[40], c.marked ? 1 : 0);
    EXPECT_EQ(PackedBody(parts), rest);
    Cars_RaceShutdown();
  }
}

}  // namespace
