// A race's cars loaded onto the grid while logged in to the stand-in server: the start report
// carries each racer's car-integrity value, and the stand-in, which computes the values of its
// cars with the client's own code, lets the race start only when they are its cars' values.
#include <cstring>
#include <filesystem>
#include <string>

#include "cars/carload.h"
#include "cars/cars.h"
#include "cars/partsmodel.h"
#include "catalog/dbcatevents.h"
#include "db/dbplayerstate.h"
#include "db_online/standin.h"
#include "physics/psimpart.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "race/racerules.h"
#include "shell/gmesetup.h"
#include "game/krv.h"
#include "game/loading.h"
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
    Bwinit_FreeFrd();
    GmeSetup_Reset();
    gLoadAbortKind = 0;
    FILESYS_shutdown();
    Online::TearDown();
  }
  static void SetSlot(int index, uint32_t kind, uint32_t instance, uint32_t persona, uint32_t driver) {
    tPlayerSlot slot;
    slot.kind = kind;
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
    LoadRace(driver);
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
  LoadRace(0);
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
  LoadRace(0);
  Race_tReportValues values;
  Race_GatherReport(&values);
  EXPECT_EQ(SendStartReport(values), DB_SUCCESS);
}

}  // namespace
