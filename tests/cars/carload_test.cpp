// The race's cars: the reserved records, the car table and its kinds, the starting grid on a
// generated ring, the body shapes, and whole race loads from the demo catalogue through the
// database thread, with the failures and aborts that stop a load.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cars/aislice.h"
#include "cars/carload.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "commlib/crc.h"
#include "db_local/localdb.h"
#include "physics/psimpart.h"
#include "platform/file.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "race/racerules.h"
#include "race/timing.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/loading.h"
#include "shell/textsys.h"
#include "support/paths.h"
#include "track/bwinit.h"
#include "track/frd.h"
#include "track/frdwrite.h"

namespace {

// Loads the generated ring with every slice's lane mask set to `mask`.
bool LoadRing(int slices, uint32_t mask = 0) {
  tFlatTrack ring;
  ring.slices = slices;
  tFrdBuild build;
  if (!Frd_BuildFlat(ring, &build)) return false;
  for (tTrackSlice& s : build.slices) s.laneMask = mask;
  const std::vector<uint8_t> bytes = Frd_Write(build);
  auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(block, bytes.data(), bytes.size());
  return Bwinit_LoadFrdBlock(block, bytes.size(), std::free) != 0;
}
uint32_t LaneBit(int lane) { return 1u << (15 - (lane + 1)); }

void SetSlot(int index, uint32_t kind, uint32_t vehicle, uint32_t instance = 0, uint32_t persona = 0) {
  tPlayerSlot slot;
  slot.kind = kind;
  slot.personaId = persona;
  slot.car.vehicleId = vehicle;
  slot.car.instanceId = instance;
  GmeSetup_SetSlot(index, slot);
}

// Rules that answer one query yes.
class YesTo : public RaceRules {
 public:
  explicit YesTo(int32_t id) : id_(id) {}
  int32_t Query(int32_t id, Cars_tCar*) override { return id == id_; }

 private:
  int32_t id_;
};

class Grid : public ::testing::Test {
 protected:
  void SetUp() override {
    GmeSetup_Reset();
    GmeSetup_Set32(kRsStartSlice, 50);
    GmeSetup_Set32(kRsGridSpacing, 3);
  }
  void TearDown() override {
    Bwinit_FreeFrd();
    gRaceRules = nullptr;
    GmeSetup_Reset();
  }
  void Racers(int humans, int computers) {
    GmeSetup_Set32(kRsHumans, humans);
    GmeSetup_Set32(kRsDrivers, computers);
  }
};

TEST_F(Grid, SliceOffsets) {
  const struct {
    int32_t slot, n, spacing;
    bool reverse;
    int32_t offset;
  } cases[] = {
      {0, 2, 3, false, -1}, {1, 2, 3, false, -1}, {0, 1, 3, false, -1}, {0, 3, 3, false, -7},
      {1, 3, 3, false, -4}, {2, 3, 3, false, -1}, {2, 3, 3, true, 1},   {0, 3, 3, true, 7},
      {0, 4, 0, false, -4}, {3, 12, 2, false, -17},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Carload_GridSliceOffset(c.slot, c.n, c.spacing, c.reverse), c.offset) << c.slot << " of " << c.n;
}

TEST_F(Grid, PlacesOnTheRingWithWrapAndTheFixedStart) {
  ASSERT_TRUE(LoadRing(128));
  Racers(1, 2);
  GmeSetup_Set32(kRsStartSlice, 3);
  Cars_tGrid grid;
  Carload_ComputeGrid(&grid);
  ASSERT_EQ(grid.count, 3);
  EXPECT_EQ(grid.slot[0].slice, 124);  // 3 - 7, round the ring
  EXPECT_EQ(grid.slot[1].slice, 127);
  EXPECT_EQ(grid.slot[2].slice, 2);
  GmeSetup_Set32(kRsBackward, 1);
  Carload_ComputeGrid(&grid);
  EXPECT_EQ(grid.slot[0].slice, 10);
  // The rules that want a fixed start put every place there.
  GmeSetup_Set32(kRsFixedStartSlice, 40);
  Carload_ComputeGrid(&grid);
  EXPECT_EQ(grid.slot[0].slice, 10) << "only for the rules that ask";
  YesTo rules(kRqDragStrip);
  RaceRules_Install();
  gRaceRules = &rules;
  Carload_ComputeGrid(&grid);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(grid.slot[i].slice, 40);
}

// The ring's lanes are 8 m wide, one each side: the places stand half a lane plus half a metre
// out, unless the set-up gives the column's offset, or the slice marks other lanes.
TEST_F(Grid, LateralOffsetsAndTheOutwardLaneSearch) {
  ASSERT_TRUE(LoadRing(128, LaneBit(6) | LaneBit(7)));
  Racers(2, 0);
  Cars_tGrid grid;
  Carload_ComputeGrid(&grid);
  EXPECT_EQ(grid.slot[0].lateral, -4.5f);
  EXPECT_EQ(grid.slot[1].lateral, 4.5f);

  GmeSetup_Set32(kRsGridLeftOffset, std::bit_cast<uint32_t>(-2.0f));
  GmeSetup_Set32(kRsGridRightOffset, std::bit_cast<uint32_t>(3.0f));
  Carload_ComputeGrid(&grid);
  EXPECT_EQ(grid.slot[0].lateral, -2.0f);
  EXPECT_EQ(grid.slot[1].lateral, 3.0f);
  GmeSetup_Set32(kRsBackward, 1);
  Carload_ComputeGrid(&grid);
  EXPECT_EQ(grid.slot[0].lateral, 2.0f);
  EXPECT_EQ(grid.slot[1].lateral, -3.0f);
  Bwinit_FreeFrd();

  // Only lane 8 marked: the right place's lane 7 searches 6, then 8, the outermost right lane,
  // whose inner edge less the 2 m margin it takes; the left place's lane 6 finds 8 after 5 and 7.
  GmeSetup_Reset();
  GmeSetup_Set32(kRsStartSlice, 50);
  Racers(2, 0);
  ASSERT_TRUE(LoadRing(128, LaneBit(8)));
  Carload_ComputeGrid(&grid);
  EXPECT_EQ(grid.slot[1].lateral, 8.0f - 2.0f);
  EXPECT_EQ(grid.slot[0].lateral, 8.0f - 2.0f);
  Bwinit_FreeFrd();
  // Nothing marked: the places keep their offsets.
  ASSERT_TRUE(LoadRing(128, 0));
  Carload_ComputeGrid(&grid);
  EXPECT_EQ(grid.slot[0].lateral, -4.5f);
}

TEST_F(Grid, LaneQueries) {
  ASSERT_TRUE(LoadRing(128, LaneBit(3)));
  EXPECT_EQ(AiSlice_Offset(0, -1), 127);
  EXPECT_EQ(AiSlice_Offset(127, 1), 0);
  EXPECT_EQ(AiSlice_LaneFromOffset(0, 4.5f), 7);
  EXPECT_EQ(AiSlice_LaneFromOffset(0, 12.5f), 8);
  EXPECT_EQ(AiSlice_LaneFromOffset(0, -4.5f), 6);
  EXPECT_EQ(AiSlice_LaneFromOffset(0, -200.0f), 0);
  EXPECT_EQ(AiSlice_LaneOffset(7, 0, 2.0f), 4.0f);   // the centre of an inner lane
  EXPECT_EQ(AiSlice_LaneOffset(5, 0, 2.0f), 2.0f - 8.0f);  // outermost left: its inner edge, 2 m in
  EXPECT_TRUE(AiSlice_IsLaneMarked(7, 3));
  EXPECT_FALSE(AiSlice_IsLaneMarked(7, 4));
  GmeSetup_Set32(kRsPointToPoint, 1);
  EXPECT_EQ(AiSlice_Offset(0, -1), 0);
  EXPECT_EQ(AiSlice_Offset(127, 5), 127);
}

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    GmeSetup_Reset();
    Cars_AllocRecordsSeeded(7);
  }
  void TearDown() override {
    Cars_FreeRecords();
    GmeSetup_Reset();
  }
  Cars_tCar* Register(int j, uint32_t kind) {
    slots_[j].kind = kind;
    Cars_tCar* car = Cars_GetRecord(0, j);
    car->playerSlot = &slots_[j];
    Cars_Register(car);
    return car;
  }
  tPlayerSlot slots_[kCarsMax];
};

TEST_F(Records, TwelveConsecutiveRecordsFromARandomStart) {
  Cars_tCar* first = Cars_GetRecord(0, 0);
  ASSERT_NE(first, nullptr);
  for (int k = 0; k < kCarsMax; ++k) EXPECT_EQ(Cars_GetRecord(k, 0), first + k);
  EXPECT_EQ(Cars_GetRecord(5, 7), first);  // (5 + 7) mod 12
  EXPECT_EQ(Cars_GetRecord(0, -1), first + 11);
  EXPECT_EQ(Cars_GetParamBlock(3, 10), Cars_GetParamBlock(1, 0));
  EXPECT_EQ(Cars_GetParamBlock(0, 11), Cars_GetParamBlock(0, 0) + 11);
}

TEST_F(Records, RegistrationGivesKindsListsAndIndexes) {
  gRaceCars = {};
  gCarLists = {};
  Cars_tCar* h0 = Register(0, kSlotHuman);
  Cars_tCar* ai = Register(1, kSlotComputer);
  Cars_tCar* h1 = Register(2, kSlotHuman);
  Cars_tCar* tr = Register(3, kSlotTraffic);
  Cars_tCar* ex = Register(4, kSlotExtra);
  Cars_tCar* hx = Register(5, kSlotHuman | kSlotExtra);
  const struct {
    Cars_tCar* car;
    uint32_t flags;
    int32_t humanIndex;
  } cases[] = {{h0, 0x5, 0}, {ai, 0x3, -1}, {h1, 0x5, 1}, {tr, 0x92, -1}, {ex, 0x22, -1}, {hx, 0x26, 2}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(cases[i].car->carIndex, i);
    EXPECT_EQ(cases[i].car->carFlags, cases[i].flags) << i;
    EXPECT_EQ(cases[i].car->humanIndex, cases[i].humanIndex) << i;
    EXPECT_STREQ(cases[i].car->label, "unknown");
  }
  EXPECT_EQ(gRaceCars.count, 6);
  EXPECT_EQ(gCarLists.racers.count, 3);
  EXPECT_EQ(gCarLists.humanRacers.count, 2);
  EXPECT_EQ(gCarLists.humans.count, 3);
  EXPECT_EQ(gCarLists.opponents.count, 3);  // computer, traffic, extra without a human
  EXPECT_EQ(gCarLists.traffic.cars[0], tr);
  EXPECT_EQ(gCarLists.extraHumans.cars[0], hx);
  EXPECT_EQ(gCarLists.extraOthers.cars[0], ex);
}

// The places are the racers' alone: traffic ahead of every racer on the road takes no place, so
// that the HUD's "place of racers" never shows a place past the racers' count.
TEST_F(Records, TrafficTakesNoPlaceInTheStandings) {
  gRaceCars = {};
  gCarLists = {};
  Cars_tCar* cars[] = {Register(0, kSlotHuman), Register(1, kSlotComputer), Register(2, kSlotTraffic),
                       Register(3, kSlotComputer), Register(4, kSlotTraffic)};
  const int32_t progress[] = {30, 20, 90, 10, 80};
  for (int i = 0; i < 5; ++i) {
    cars[i]->raceData = Race_tCarData{};
    cars[i]->raceData.progress = progress[i];
  }
  Race_UpdateStandings();
  EXPECT_EQ(Race_GetRankedCount(), gCarLists.racers.count);
  const int32_t places[] = {1, 2, 0, 3, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cars[i]->raceData.position, places[i]) << i;
  EXPECT_EQ(Race_GetLeader(), cars[0]);
}

// Shape 2 scales as shape 4 after its own factors; 0 and 3 leave the points alone.
TEST_F(Records, BodyShapesScaleTheContactPointsAndSetTheDragAreas) {
  Cars_tCar* car = Cars_GetRecord(0, 0);
  auto fresh = [&] {
    Newton_InitObjectShape(&car->body, 0, 1200.0f, 0.9f, 0.65f, 2.3f, kShapeBox, 0);
    return car->body;
  };
  const Newton_tObject box = fresh();
  const struct {
    int32_t shape;
    int point, axis;
    float factor;
  } cases[] = {{0, 7, 1, 1.0f},  {3, 4, 2, 1.0f},  {1, 7, 1, 0.3f},  {1, 18, 2, 0.9f}, {2, 6, 2, 0.8f},
               {2, 6, 1, 0.3f},  {2, 9, 2, 0.95f}, {4, 5, 2, 0.8f},  {4, 17, 1, 0.4f}, {5, 14, 1, 0.4f},
               {6, 15, 0, 0.8f}, {6, 21, 2, 0.9f}, {6, 7, 1, 0.7f},  {7, 14, 1, 0.3f}, {7, 7, 1, 1.0f}};
  for (const auto& c : cases) {
    fresh();
    Carload_ApplyBodyShape(car, c.shape);
    const tVector3& before = box.localPoints[c.point];
    const tVector3& after = car->body.localPoints[c.point];
    const float b = c.axis == 0 ? before.x : c.axis == 1 ? before.y : before.z;
    const float a = c.axis == 0 ? after.x : c.axis == 1 ? after.y : after.z;
    EXPECT_EQ(a, b * c.factor) << "shape " << c.shape << " point " << c.point;
  }
  EXPECT_EQ(Carload_DragArea(0).z, 0.95f);
  EXPECT_EQ(Carload_DragArea(6).x, 0.9f);
  EXPECT_EQ(Carload_DragArea(4).x, 0.8f);

  dblocal::FatalCatcher catcher;
  Carload_ApplyBodyShape(car, 8);
  ASSERT_EQ(dblocal::FatalCatcher::texts().size(), 1u);
  EXPECT_NE(dblocal::FatalCatcher::texts()[0].find("Invalid body shape"), std::string::npos);
}

// ---- Whole loads from the demo catalogue ----

constexpr uint32_t kDemoVehicle = 1001, kDemoCarId = 70001, kDemoPersona = 5001;

class RaceLoad : public dblocal::RunningService {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(32u << 20);
    dblocal::RunningService::SetUp();
    std::filesystem::create_directories(install_.env.path("Data/Text"));
    std::filesystem::copy_file(testsupport::BuildDir() + "/demo/Data/Text/text.eng",
                               install_.env.path("Data/Text/text.eng"));
    // The demo car kit, from which every loaded car is assembled; no driver here: a texture is
    // the shape's index plus one.
    Parts_SetTextureMaker([](uint8_t*, int32_t index) { return reinterpret_cast<tDtexTexture*>(uintptr_t(index) + 1); },
                          [](tDtexTexture*) {});
    // The skins are read through the game's file system, as the client reads them.
    ASSERT_TRUE(FILESYS_init(0, 0));
    for (const char* folder : {"Data/Models", "Data/Skins"})
      std::filesystem::copy(testsupport::BuildDir() + "/demo/" + folder, install_.env.path(folder),
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    TextSys_Free();
    texts_ = TextSys_Load(0);
    Cars_AllocRecordsSeeded(11);
    ASSERT_TRUE(LoadRing(160));
    GmeSetup_Reset();
    GmeSetup_Set32(kRsStartSlice, 20);
    GmeSetup_Set32(kRsGridSpacing, 3);
    gLoadAbortKind = 0;
  }
  void TearDown() override {
    Cars_RaceShutdown();
    // After the cars: their textures go back through the maker's release.
    Parts_SetTextureMaker(nullptr);
    FILESYS_shutdown();
    Cars_FreeRecords();
    Bwinit_FreeFrd();
    GmeSetup_Reset();
    gKrvEscapeDown = saved_;
    gLoadAbortKind = 0;
    TextSys_Free();
    dblocal::RunningService::TearDown();
  }
  // A human (the demo player's car), two computer racers and a traffic car.
  void FourCars() {
    SetSlot(0, kSlotHuman, kDemoVehicle, kDemoCarId, kDemoPersona);
    SetSlot(1, kSlotComputer, kDemoVehicle, 0, 501);
    SetSlot(2, kSlotComputer, kDemoVehicle, 0, 502);
    SetSlot(3, kSlotTraffic, kDemoVehicle);
    GmeSetup_Set32(kRsCarCount, 4);
    GmeSetup_Set32(kRsHumans, 1);
    GmeSetup_Set32(kRsDrivers, 2);
    GmeSetup_Set32(kRsOwnCar, 0);
    // The set-up's grid order: the first racer starts from the third place.
    for (int i = 0; i < 3; ++i) GmeSetup_Set32(kRsGrid + 4 * i, (i + 2) % 3);
  }
  std::string Expected(const char* key, int n) {
    if (!texts_) return key;
    std::string text = TextSys_FindText(key, nullptr);
    return text.replace(text.find("%d"), 2, std::to_string(n));
  }
  bool texts_ = false;
  int (*saved_)() = gKrvEscapeDown;
};

// What a loaded race's cars come to, for comparing two loads.
struct tLoaded {
  std::vector<uint8_t> consts;
  std::vector<uint32_t> integrity;
};
tLoaded Snapshot() {
  tLoaded out;
  for (int i = 0; i < gRaceCars.count; ++i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&gRaceCars.cars[i]->consts);
    out.consts.insert(out.consts.end(), bytes, bytes + sizeof(tCarConsts));
    out.integrity.push_back(Carload_IntegrityOf(gRaceCars.cars[i]->params, nullptr));
  }
  uint32_t summary = 0;
  out.integrity.push_back(Carload_GetCarIntegrity(kDemoPersona, &summary, nullptr));
  out.integrity.push_back(summary);
  return out;
}

TEST_F(RaceLoad, LoadsTheRaceOntoTheGridAndStartsIt) {
  FourCars();
  ASSERT_EQ(Carload_LoadCars(), 0) << Krv_AbortText();
  ASSERT_EQ(gRaceCars.count, 4);
  for (int i = 0; i < 4; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    EXPECT_EQ(car->carIndex, i);
    ASSERT_NE(car->params, nullptr);
    EXPECT_GT(car->consts.topSpeed, 10.0f) << i;
    EXPECT_GT(car->consts.shiftSpeed[2], 0.0f) << i;
    // Measured from the assembled model, within real cars' range.
    EXPECT_GE(car->consts.frontalArea, 1.4f) << i;
    EXPECT_LE(car->consts.frontalArea, 2.6f) << i;
    EXPECT_NE(car->carName[0], '\0');
    EXPECT_EQ(car->body.isCar, 1);
  }
  // The three racers all drive the same stock vehicle: the same constants and the same value.
  EXPECT_EQ(std::memcmp(&gRaceCars.cars[1]->consts, &gRaceCars.cars[2]->consts, sizeof(tCarConsts)), 0);
  EXPECT_EQ(Carload_IntegrityOf(gRaceCars.cars[1]->params, nullptr),
            Carload_IntegrityOf(gRaceCars.cars[2]->params, nullptr));
  uint32_t summary = 0, pairs[2 * kCarIntegrityPairs];
  EXPECT_NE(Carload_GetCarIntegrity(kDemoPersona, &summary, pairs), 0u);
  // The race car's model is its assembled body: the rigid box is the fitted car's, the wheels'
  // z are its points', and the body's check value is the CRC-32 of its archive as it lies in the
  // installation.
  const Cars_tCar* car0 = gRaceCars.cars[0];
  ASSERT_NE(car0->model, nullptr);
  EXPECT_EQ(car0->model, Parts_GetBodyModel(car0->parts));
  EXPECT_EQ(car0->body.halfExtents.x, car0->parts->mHalfSize.x);
  EXPECT_EQ(car0->body.halfExtents.z, car0->parts->mHalfSize.z);
  EXPECT_GT(car0->body.halfExtents.z, 1.5f);
  EXPECT_EQ(car0->consts.frontWheelZ, Mrc_PartPosition(car0->model, Mrc_FindPartIndex(car0->model, ":PPLFwheel")).z);
  EXPECT_EQ(car0->consts.rearWheelZ, Mrc_PartPosition(car0->model, Mrc_FindPartIndex(car0->model, ":PPLRwheel")).z);
  {
    std::ifstream in(FILE_hostpath(Parts_GetBodyFile(car0->parts)), std::ios::binary);
    const std::vector<uint8_t> archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(summary, Crc32(static_cast<int>(archive.size()), archive.data()));
  }
  // The car's parts in chain order; the driver the loader seats is not one of them.
  const tPartInfo* first = gRaceCars.cars[0]->parts->mParts;
  while (first && first->mPart.mPartId == 0) first = first->mNext;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pairs[0], first->mPart.mAptId);
  for (int k = 0; k < kCarIntegrityPairs; ++k) EXPECT_NE(pairs[2 * k], uint32_t{kAptDriver}) << k;
  EXPECT_EQ(Carload_GetCarIntegrity(424242, &summary, pairs), 0u);
  EXPECT_EQ(summary, 0u);
  EXPECT_EQ(gRaceCars.participantCount, 1);

  Cars_RaceStart();
  const Cars_tCar* human = gRaceCars.cars[0];
  EXPECT_EQ(human->carFlags & 0x7u, 0x5u);
  EXPECT_EQ(gRaceCars.cars[1]->carFlags & 0x7u, 0x3u);
  EXPECT_EQ(gRaceCars.cars[3]->body.slice, 100) << "traffic starts at slice 100";
  // The grid places are slices 20 - 7, 20 - 4, 20 - 1, given out in the set-up's grid order.
  EXPECT_EQ(human->body.slice, 19);
  EXPECT_EQ(gRaceCars.cars[1]->body.slice, 13);
  EXPECT_EQ(gRaceCars.cars[2]->body.slice, 16);
  EXPECT_EQ(human->lapDebt, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gRaceCars.cars[i]->carFlags & kCarNetworkDriven, 0u);
}

TEST_F(RaceLoad, AnotherRandomStartLoadsTheSameCarsBitForBit) {
  FourCars();
  ASSERT_EQ(Carload_LoadCars(), 0) << Krv_AbortText();
  const tLoaded first = Snapshot();
  Cars_RaceShutdown();
  Cars_AllocRecordsSeeded(12345);
  ASSERT_EQ(Carload_LoadCars(), 0) << Krv_AbortText();
  EXPECT_EQ(gRaceCars.cars[0]->carIndex, 0);
  const tLoaded second = Snapshot();
  EXPECT_EQ(first.consts, second.consts);
  EXPECT_EQ(first.integrity, second.integrity);
  // A fresh process computes the same values: this test run again alone writes them to a file.
  std::vector<uint8_t> bytes(first.integrity.size() * 4);
  std::memcpy(bytes.data(), first.integrity.data(), bytes.size());
  bytes.insert(bytes.end(), first.consts.begin(), first.consts.end());
  if (const char* out = std::getenv("CALDREVO_CARLOAD_OUT")) {
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return;
  }
  const std::string out = install_.env.path("fresh.bin");
  const std::string filter = "--gtest_filter=RaceLoad.AnotherRandomStartLoadsTheSameCarsBitForBit";
  const std::string setting = "CALDREVO_CARLOAD_OUT=" + out;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(setting.c_str()));
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> fresh((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(fresh, bytes);
}

TEST_F(RaceLoad, OnlineTheOthersAreNetworkDrivenExceptTheHostsComputers) {
  FourCars();
  GmeSetup_Set32(kRsOnline, 1);
  GmeSetup_Set32(kRsOnlineRace, 1);
  ASSERT_EQ(Carload_LoadCars(), 0) << Krv_AbortText();
  Cars_RaceStart();
  EXPECT_EQ(gRaceCars.cars[0]->carFlags & kCarNetworkDriven, 0u) << "the local car";
  const bool host = Carload_IsHost() != 0;
  EXPECT_EQ((gRaceCars.cars[1]->carFlags & kCarNetworkDriven) != 0, !host);
  EXPECT_EQ(gRaceCars.cars[3]->carFlags & kCarNetworkDriven, 0u) << "traffic is beyond the racers";
  // A remote human racer is always driven over the network.
  GmeSetup_Set32(kRsOwnCar, 1);
  Cars_RaceStart();
  EXPECT_NE(gRaceCars.cars[0]->carFlags & kCarNetworkDriven, 0u);
  EXPECT_EQ(gRaceCars.cars[0]->carFlags & 0x7u, 0x7u);
  EXPECT_EQ(gRaceCars.cars[1]->carFlags & kCarNetworkDriven, 0u) << "the local car now";
}

// The race run's damage bookkeeping: an online race begins every racer's bookkeeping (committed
// := live) and commits the local human's own car, writing the part's damage and wear back into its
// catalogue record; offline, or when the rules ask for no race-start saving, nothing; the set-up's
// commit switch, a clear slot word or a local car driven from the network skip the commit alone.
TEST_F(RaceLoad, TheRaceRunCommitsTheLocalHumansCarOnlineAndSkipsItWhereTheRaceSays) {
  FourCars();
  ASSERT_EQ(Carload_LoadCars(), 0) << Krv_AbortText();
  Cars_RaceStart();
  Cars_tCar* local = gRaceCars.cars[0];
  ASSERT_NE(local->parts, nullptr);
  tPartInfo* part = local->parts->mParts;
  while (part && (part->mPart.mPartId == 0 || part->mStatusSlot == 0)) part = part->mNext;
  ASSERT_NE(part, nullptr);
  auto* slot = const_cast<tPlayerSlot*>(local->playerSlot);
  YesTo noSaving(kRqRanked2);
  struct {
    const char* what;
    uint32_t online, noSavingRules, commitSwitch, slotWord, networkDriven;
    bool begun, committed;
  } cases[] = {
      {"offline", 0, 0, 0, 1, 0, false, false},
      {"online, the rules say no race-start saving", 1, 1, 0, 1, 0, false, false},
      {"online, the set-up's commit switch 1", 1, 0, 1, 1, 0, true, false},
      {"online, the slot's word clear", 1, 0, 0, 0, 0, true, false},
      {"online, the local car driven from the network", 1, 0, 0, 1, 1, true, false},
      {"online", 1, 0, 0, 1, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GmeSetup_Set32(kRsOnline, c.online);
    GmeSetup_Set32(kRsCommitSwitch, c.commitSwitch);
    GmeSetup_Set32(kRsCommitValue, 4321);
    RaceRules_Install();
    gRaceRules = c.noSavingRules ? &noSaving : nullptr;
    slot->commitDamage = c.slotWord;
    local->carFlags = c.networkDriven ? local->carFlags | kCarNetworkDriven : local->carFlags & ~kCarNetworkDriven;
    part->mDamageStored = part->mDamageCommitted = 0.0f;
    part->mWearStored = part->mWearCommitted = 0.0f;
    part->mDamageLive = 0.5f;
    part->mWearLive = 7000.0f;
    part->mPart.mDamage = part->mPart.mWear = 999;
    Carload_RaceRun();
    EXPECT_EQ(part->mDamageCommitted, c.begun ? 0.5f : 0.0f);
    EXPECT_EQ(part->mPart.mDamage, c.committed ? 50u : 999u);
    EXPECT_EQ(part->mPart.mWear, c.committed ? 7u : 999u);
  }
  gRaceRules = nullptr;
}

TEST_F(RaceLoad, FailuresNameTheCarAndAbortsStopTheLoad) {
  FourCars();
  // A car the catalogue does not have.
  SetSlot(2, kSlotComputer, 999999);
  EXPECT_EQ(Carload_LoadCars(), -1);
  ASSERT_TRUE(texts_) << "the demo's English texts";
  EXPECT_EQ(std::string(Krv_AbortText()), Expected("kTxtLoadingFailureCar", 2));
  EXPECT_STREQ(Krv_AbortText(), "Car 2 could not be loaded.");
  EXPECT_NE(gLoadAbortKind, 0);
  Cars_RaceShutdown();

  // An index beyond the race's cars loads nothing.
  gLoadAbortKind = 0;
  Cars_tCar* spare = Cars_GetRecord(0, 9);
  EXPECT_EQ(Carload_LoadCar(spare, Cars_GetParamBlock(0, 9), 4), 0);
  EXPECT_EQ(spare->parts, nullptr);

  // Escape held: the next check gives -2.
  gKrvEscapeDown = [] { return 1; };
  SetSlot(2, kSlotComputer, kDemoVehicle);
  EXPECT_EQ(Carload_LoadCars(), -2);
  EXPECT_EQ(gLoadAbortKind, 1);
}

// Every physics value of the catalogue out of range: the parts load, their physics build fails.
class BrokenPhysics : public RaceLoad {
 protected:
  void SetUp() override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(install_.env.path("Data/DB/Online.MDB").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE Physics SET Val1 = -1000, Val2 = -1000, Val7 = 99", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    RaceLoad::SetUp();
  }
};

TEST_F(BrokenPhysics, ACarWhosePartsFailThePhysicsBuildFailsWithThePhysicsText) {
  FourCars();
  EXPECT_EQ(Carload_LoadCars(), -1);
  EXPECT_EQ(std::string(Krv_AbortText()), Expected("kTxtLoadingFailurePhysics", 0));
  ASSERT_EQ(gRaceCars.count, 1);
  EXPECT_NE(gRaceCars.cars[0]->parts, nullptr) << "kept for the teardown to free";
}

}  // namespace
