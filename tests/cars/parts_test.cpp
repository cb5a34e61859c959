// Assembled cars: part-info arrays and chains from part records, the lookups on a car, and the
// stock vehicle list.
#include "cars/parts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "catalog/dbphysics.h"
#include "commlib/bytes.h"
#include "cars/image_fuzz.h"
#include "platform/mem.h"
#include "support/packed.h"

namespace {

// The last argument makes a record paired: Parts_BuildInfoList then gives two infos for it, one a
// side. Point 10 becomes positions 1 and 2, point 11 positions 3 and 4, point 0 positions 5 and 6,
// while an unpaired record keeps its point as its position.
PartRecord Part(uint32_t apt, uint32_t branded, uint32_t point, uint32_t paired = 0) {
  PartRecord p;
  p.mAptId = apt;
  p.mBrandedPartId = branded;
  p.mAttachPointId = point;
  p.mPartPaired = paired;
  return p;
}

// The vehicle list and the part pool are process-wide, so each test opens the pool and clears both
// at its end. The memory pool under them is made once, by the first test that finds none, and
// stays for later tests.
class PartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    Parts_InitPool();
  }
  void TearDown() override {
    Parts_FreeVehicleList();
    Parts_ClosePool();
  }
};

// A car takes a catalogue car record: named by its vehicle part or as having none, its kind bits
// from the record's class (1, 2, 3; other values leave them), damage kept or cleared as new, the
// record's last word; a car with parts or a record without them is refused.
TEST_F(PartsTest, ACarTakesACarRecord) {
  PartRecord parts[3] = {Part(101, 1001, 0), Part(20001, 2101, 0), Part(110001, 6101, 10, 1)};
  std::strcpy(parts[0].mBrandName, "Ostrix");
  std::strcpy(parts[0].mModelName, "Stinger GT");
  parts[0].mPartTypeId = 7;
  parts[1].mDamage = 40;
  CarRecord record{};
  record.partCount = 3;
  record.parts = parts;
  record.checkWord = 0xC0FFEE;
  struct Case {
    uint32_t carClass;
    uint8_t kindBefore;
    uint8_t kindAfter;
  };
  // Classes 1, 2 and 3 replace the low three bits of the kind with 1, 2 and 4 and keep bit 3: 0x0E
  // (1110) becomes 0x09 (1001), 0x01 becomes 0x04. Classes 0 and 4 leave 0x0D and 0x02 as they
  // were.
  const Case cases[] = {{1, 0x0E, 0x09}, {2, 0x08, 0x0A}, {3, 0x01, 0x04}, {0, 0x0D, 0x0D}, {4, 0x02, 0x02}};
  for (const Case& c : cases) {
    record.carClass = c.carClass;
    tCarRef ref;
    ref.instanceId = 1;
    ref.kind = c.kindBefore;
    Parts_tCar* car = Parts_NewCar(ref);
    ASSERT_EQ(Parts_TakeCarRecord(car, &record, 0), 1);
    EXPECT_EQ(car->mRef.kind, c.kindAfter) << c.carClass;
    EXPECT_STREQ(car->mName, "Ostrix Stinger GT");
    EXPECT_EQ(testsupport::Copy(car->mModelKey), 7);
    EXPECT_EQ(testsupport::Copy(car->mCarWord), 0xC0FFEE);
    // 101 and 20001 give one info each, the paired 110001 gives two and the driver is added: 1 + 1
    // + 2 + 1 = 5.
    EXPECT_EQ(testsupport::Copy(car->mPartCount), 5);  // two tyres and the driver
    EXPECT_FLOAT_EQ(testsupport::Copy(Parts_FindInfo(car, 20001)->mDamageStored), 0.4f);
    EXPECT_EQ(Parts_TakeCarRecord(car, &record, 0), 0);  // it has parts
    EXPECT_EQ(testsupport::Copy(car->mPartCount), 5);
    Parts_FreeCar(car);
  }

  // Starting one record later drops 101, so no vehicle part names the car. The last argument of 1
  // asks for parts as new, which turns the damage of 40 into 0.
  record.parts = parts + 1;
  record.partCount = 2;
  Parts_tCar* car = Parts_NewCar(tCarRef{});
  ASSERT_EQ(Parts_TakeCarRecord(car, &record, 1), 1);
  EXPECT_STREQ(car->mName, "-DBAPT_kVehicle not found-");
  EXPECT_EQ(testsupport::Copy(Parts_FindInfo(car, 20001)->mDamageStored), 0.0f);
  Parts_FreeCar(car);

  record.partCount = 0;
  car = Parts_NewCar(tCarRef{});
  EXPECT_EQ(Parts_TakeCarRecord(car, &record, 0), 0);
  EXPECT_EQ(Parts_TakeCarRecord(car, nullptr, 0), 0);
  EXPECT_EQ(car->mParts, nullptr);
  Parts_FreeCar(car);
}

// Parts_BuildInfoList fills the array in record order and links it forwards; Parts_SetInfoChain
// copies those infos into the car with the last one at the head. Code that reads car->mParts must
// therefore expect the reverse of the record order.
TEST_F(PartsTest, PairedPartsSitOnBothSidesAndTheChainRunsBackwards) {
  PartRecord parts[6] = {Part(101, 1001, 0),          Part(10001, 7321, 10, 1), Part(110001, 6101, 11, 1),
                         Part(26001, 7364, 0, 1),     Part(13001, 7326, 10),    Part(20001, 0, 0)};
  std::strcpy(parts[1].mBrandName, "Kestrel");
  std::strcpy(parts[1].mModelName, "Brakes");
  std::strcpy(parts[1].mFileCode, "bd1");
  tPartInfo* array = Parts_AllocInfos(6);
  ASSERT_NE(array, nullptr);
  // Starts at 5 so that the 0 checked below must have been written by the call. The argument may
  // also be null, as in ImageCar.
  int32_t vehicle = 5;
  const uint32_t n = Parts_BuildInfoList(array, parts, 6, &vehicle);
  EXPECT_EQ(vehicle, 0);
  struct Want {
    uint32_t apt;
    int32_t position;
    int32_t slot;
  };
  // The empty slot (branded part 0) gives nothing.
  const Want want[] = {{101, 0, 0},    {10001, 1, 5},  {10001, 2, 5},  {110001, 3, 2},
                       {110001, 4, 2}, {26001, 5, 0},  {26001, 6, 0},  {13001, 10, 11}};
  // The six records give 1 + 2 + 2 + 2 + 1 + 0 = 8 infos: three are paired, and the one with
  // branded part 0 is skipped.
  ASSERT_EQ(n, std::size(want));
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(testsupport::Copy(array[i].mPart.mAptId), want[i].apt) << i;
    EXPECT_EQ(testsupport::Copy(array[i].mPosition), want[i].position) << i;
    EXPECT_EQ(testsupport::Copy(array[i].mNext), i + 1 < n ? &array[i + 1] : nullptr) << i;
  }
  EXPECT_STREQ(array[1].mPart.mDisplayName, "Kestrel Brakes");
  EXPECT_STREQ(array[1].mCode, "bd1");
  EXPECT_NE(std::string(array[1].mFile).find("bd1.viv"), std::string::npos);

  Parts_tCar* car = Parts_SetInfoChain(nullptr, array, n);
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(testsupport::Copy(car->mPartCount), static_cast<int32_t>(n));
  // Counts down from the last expected row while the chain is walked from its head. Ending at -1
  // shows that the chain has exactly n infos.
  int i = static_cast<int>(n) - 1;
  for (const tPartInfo* p = car->mParts; p; p = p->mNext, --i) {
    EXPECT_EQ(testsupport::Copy(p->mPart.mAptId), want[i].apt);
    EXPECT_EQ(testsupport::Copy(p->mPosition), want[i].position);
    EXPECT_EQ(testsupport::Copy(p->mStatusSlot), want[i].slot);
    EXPECT_EQ(testsupport::Copy(p->mScale), 1.0f);
  }
  EXPECT_EQ(i, -1);
  // A car that has a chain takes no second one.
  EXPECT_EQ(Parts_SetInfoChain(car, array, n), nullptr);
  EXPECT_EQ(testsupport::Copy(Parts_FindInfoAt(car, 110001, 4)->mPart.mBrandedPartId), 6101u);
  EXPECT_EQ(Parts_FindInfoAt(car, 110001, 1), nullptr);
  EXPECT_TRUE(Parts_HasPart(car, 13001));
  EXPECT_FALSE(Parts_HasPart(car, 20001));
  EXPECT_EQ(Parts_GetBodyFile(car), nullptr);

  tPartInfo* copy = nullptr;
  EXPECT_EQ(Parts_CopyInfoChain(&copy, car->mParts), static_cast<int32_t>(n));
  EXPECT_EQ(testsupport::Copy(copy->mPart.mAptId), 13001u);  // in chain order
  Parts_tCar holder{};
  holder.mParts = copy;
  Parts_FreeInfoChain(&holder);
  EXPECT_EQ(testsupport::Copy(holder.mParts), nullptr);

  Parts_FreeCar(car);
  Parts_Free(array);
}

// Parts_FillInfo turns a record's whole numbers into the info's units: damage 50 becomes 0.5, wear
// 3 becomes 3000 and durability 400 becomes 400000. The physics block is a byte array read at the
// kPhys offsets, so the test writes integers as little-endian words and floats as their four raw
// bytes.
TEST_F(PartsTest, ValuesOfTheRecordAndItsPhysicsBlock) {
  PartRecord p = Part(110001, 6101, 0);
  p.mDamage = 50;
  p.mWear = 3;
  p.mDurability = 400;
  std::strcpy(p.mFileCode, ".hole");
  commlib::StoreLE32(p.mPhysics + kPhysWeightClass, 2);
  commlib::StoreLE32(p.mPhysics + kPhysValueCount, 4);
  commlib::StoreLE32(p.mPhysics + kPhysTextCount, 1);
  commlib::StoreLE32(p.mPhysics + kPhysCheckWord, 0xABCD);
  const float weight = 11.5f, width = 215.0f;
  std::memcpy(p.mPhysics + kPhysWeight, &weight, 4);
  std::memcpy(p.mPhysics + kPhysValues, &width, 4);
  std::memset(p.mPhysics + kPhysTexts, 'x', 32);  // a text filling its slot
  tPartInfo info{};
  Parts_FillInfo(&info, p, 3);
  EXPECT_FLOAT_EQ(testsupport::Copy(info.mDamageStored), 0.5f);
  EXPECT_FLOAT_EQ(testsupport::Copy(info.mWearStored), 3000.0f);
  EXPECT_FLOAT_EQ(testsupport::Copy(info.mWearLive), 3000.0f);
  EXPECT_FLOAT_EQ(testsupport::Copy(info.mDurability), 400000.0f);
  EXPECT_STREQ(info.mFile, ".hole");  // a variant name stays as it is
  EXPECT_FLOAT_EQ(testsupport::Copy(info.mPhys[3]), 11.5f);
  EXPECT_FLOAT_EQ(testsupport::Copy(info.mPhys[4]), 2.0f);
  EXPECT_FLOAT_EQ(testsupport::Copy(info.mPhysValues[0]), 215.0f);
  EXPECT_EQ(testsupport::Copy(info.mValueCount), 4);
  EXPECT_EQ(testsupport::Copy(info.mCheckWord), 0xABCD);
  // The 32 characters leave no room for a terminator, so the length is given here. The empty
  // second name shows that nothing spilled over.
  EXPECT_EQ(std::string(info.mPhysNames[0], 32), std::string(32, 'x'));
  EXPECT_EQ(testsupport::Copy(info.mPhysNames[1][0]), '\0');
}

TEST_F(PartsTest, TintAlphaByWeightClassAndTheDriver) {
  // Alpha rises by 32 a class, from 95 at 0 to 191 at 3. Class 4 is out of range and gets the
  // value of class 0, and -1 stands here for a car without a tint part, which gives 15.
  for (auto [tint, alpha] : std::map<int, int>{{-1, 15}, {0, 95}, {1, 127}, {2, 159}, {3, 191}, {4, 95}}) {
    Parts_tCar car{};
    tPartInfo info{};
    info.mPart.mAptId = kAptWindowTinting;
    // With 0.7 added, rounding instead of truncating would show: 2.7 has to give 159, the alpha of
    // class 2, and not the 191 of class 3.
    info.mPhys[4] = static_cast<float>(tint) + 0.7f;  // truncated
    if (tint >= 0) car.mParts = &info;
    EXPECT_EQ(Parts_GetTintAlpha(&car), alpha) << tint;
  }
  Parts_tCar* car = Parts_NewCar(tCarRef{});
  ASSERT_NE(car, nullptr);
  tPartInfo* driver = Parts_AddDriverInfo(car);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(testsupport::Copy(driver->mPart.mAptId), 33001u);
  EXPECT_STREQ(driver->mPart.mDisplayName, "Driver");
  EXPECT_FLOAT_EQ(testsupport::Copy(driver->mPhys[3]), 75.0f);
  EXPECT_FLOAT_EQ(testsupport::Copy(driver->mDriverMass), 75.0f);
  EXPECT_EQ(testsupport::Copy(car->mPartCount), 1);
  Parts_FreeCar(car);
}

// A slot depends on the part id and the position together: 14001 has slot 12 at position 11 but 0
// at position 3. Positions 12 and -1 have empty names, not null ones.
TEST_F(PartsTest, StatusSlotsAndPositionNames) {
  EXPECT_EQ(Parts_GetStatusSlot(11001, 3), 10);
  EXPECT_EQ(Parts_GetStatusSlot(11001, 0), 0);
  EXPECT_EQ(Parts_GetStatusSlot(14001, 11), 12);
  EXPECT_EQ(Parts_GetStatusSlot(14001, 3), 0);
  EXPECT_EQ(Parts_GetStatusSlot(24001, 0), 16);
  EXPECT_EQ(Parts_GetStatusSlot(33001, 0), 0);
  EXPECT_STREQ(Parts_GetPositionName(11), "R");
  EXPECT_STREQ(Parts_GetPositionName(12), "");
  EXPECT_STREQ(Parts_GetPositionName(-1), "");
}

// The model key is ten times the vehicle id, so a lookup that finds the wrong entry shows in its
// result. Once added, the car is released with the stock list by Parts_FreeVehicleList.
Parts_tCar* Entry(const char* name, uint32_t vehicle, int32_t key) {
  tCarRef ref;
  ref.vehicleId = vehicle;
  Parts_tCar* car = Parts_NewCar(ref);
  std::strcpy(car->mName, name);
  car->mStockKey = key;
  car->mModelKey = static_cast<int32_t>(vehicle) * 10;
  return car;
}

TEST_F(PartsTest, TheStockListIsSortedByNameKeepingEqualNamesInOrder) {
  Parts_AddVehicle(Entry("Stinger", 1, 0), 1);
  Parts_AddVehicle(Entry("Roadmaster", 2, 7), 1);
  Parts_AddVehicle(Entry("Stinger", 3, 7), 1);
  Parts_AddVehicle(Entry("Bolt", 4, 0), 0);  // at the head
  ASSERT_EQ(Parts_VehicleCount(), 4u);
  // Bolt, vehicle 4, was put at the head, Roadmaster sorts before Stinger, and the two Stingers
  // stay as they were added, 1 before 3.
  const uint32_t order[] = {4, 2, 1, 3};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Parts_VehicleAt(i)->mRef.vehicleId, order[i]) << i;
  tCarRef ref;
  ref.vehicleId = 3;
  EXPECT_STREQ(Parts_GetCarName(ref), "Stinger");
  EXPECT_EQ(Parts_GetModelKey(2), 20);
  ref.vehicleId = 99;
  EXPECT_STREQ(Parts_GetCarName(ref), "Error: Car Name");
  EXPECT_EQ(Parts_GetVehicleRecord(ref), nullptr);
  EXPECT_STREQ(Parts_VehicleNameAt(9), "Error: Car Name");
  // Vehicle 1 stands third, so its index is 2. A miss lies past the end (4 + 1 = 5) and is not
  // negative, so a caller must compare the result with the count.
  EXPECT_EQ(Parts_VehicleIndexOf(0, 1), 2u);
  EXPECT_EQ(Parts_VehicleIndexOf(5, 1), 5u);  // none: count + 1
  Parts_VehicleRefAt(9, &ref);
  EXPECT_TRUE(ref.IsEmpty());

  // A new car of a listed vehicle takes its record.
  ref.vehicleId = 2;
  Parts_VehicleAt(1)->mVehicle.mModelYear = 1971;
  Parts_tCar* car = Parts_NewCar(ref);
  EXPECT_EQ(testsupport::Copy(car->mVehicle.mModelYear), 1971);
  Parts_FreeCar(car);

  // Random picks among the entries of a stock key, or among all when none has it.
  std::map<uint32_t, int> keyed, any;
  // Vehicles 2 and 3 have stock key 7 and none has 42, so the second pick falls back to all four.
  // If picks are even, 400 draws make it practically impossible to miss an entry by bad luck.
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(Parts_PickRandomVehicle(&ref, 7));
    ++keyed[ref.vehicleId];
    ASSERT_TRUE(Parts_PickRandomVehicle(&ref, 42));
    ++any[ref.vehicleId];
  }
  EXPECT_EQ(keyed.size(), 2u);
  EXPECT_TRUE(keyed.count(2) && keyed.count(3));
  EXPECT_EQ(any.size(), 4u);
  Parts_FreeVehicleList();
  EXPECT_EQ(Parts_VehicleCount(), 0u);
  EXPECT_FALSE(Parts_PickRandomVehicle(&ref, 7));
}

}  // namespace

namespace {

// A car of two parts and a driver, with a reference and texts to carry.
Parts_tCar* ImageCar() {
  tCarRef ref;
  ref.instanceId = 70001;
  ref.vehicleId = 1001;
  ref.skinId = 2;
  ref.kind = 5;
  Parts_tCar* car = Parts_NewCar(ref);
  std::strcpy(car->mName, "Corvane Stinger GT");
  std::strcpy(car->mSkinName, "stgred");
  car->mDamageStored[7] = 9;
  car->mCarWord = -3;
  car->mStockKey = 4;
  car->mVehicle.mModelYear = 1969;
  std::strcpy(car->mVehicle.mModelName, "Stinger GT");
  PartRecord parts[2] = {Part(20001, 7301, 0), Part(110001, 6101, 10, 1)};
  std::strcpy(parts[0].mFileCode, "ch1");
  std::strcpy(parts[1].mFileCode, ".hole");
  parts[1].mWear = 2;
  // Four places are two a record, enough if both were paired; here 1 + 2 = 3 are filled. The array
  // lives on the stack, which works because Parts_SetInfoChain copies it. The driver then makes
  // four infos.
  tPartInfo array[4] = {};
  const uint32_t n = Parts_BuildInfoList(array, parts, 2, nullptr);
  Parts_SetInfoChain(car, array, n);
  Parts_AddDriverInfo(car);
  return car;
}

std::vector<uint8_t> Image(const Parts_tCar* car) {
  uint32_t size = 0;
  void* image = Parts_MakeDiskImage(car, &size);
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size);
  Parts_FreeDiskImage(image);
  return bytes;
}

}  // namespace

TEST_F(PartsTest, DiskImageRoundTripKeepsTheChainOrder) {
  Parts_tCar* car = ImageCar();
  const std::vector<uint8_t> image = Image(car);
  // The header takes 52 bytes (version, count, a 36-byte reference and two record sizes) and the
  // car 2164, together 2216; four parts of 2436 bytes follow, which makes 11960.
  ASSERT_EQ(image.size(), 2216u + 2436u * 4);
  EXPECT_EQ(commlib::LoadLE32(image.data()), 1u);
  EXPECT_EQ(commlib::LoadLE32(image.data() + 4), 4u);
  Parts_tCar* back = Parts_CarFromDiskImage(image.data(), image.size());
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->mName, "Corvane Stinger GT");
  EXPECT_STREQ(back->mSkinName, "stgred");
  EXPECT_EQ(back->mRef.instanceId, 70001u);
  EXPECT_EQ(back->mRef.kind, 5);
  EXPECT_EQ(testsupport::Copy(back->mDamageLive[7]), 9);
  EXPECT_EQ(testsupport::Copy(back->mDamageCommitted[7]), 9);
  EXPECT_EQ(testsupport::Copy(back->mCarWord), -3);
  EXPECT_EQ(testsupport::Copy(back->mStockKey), 0);  // not carried over
  EXPECT_EQ(testsupport::Copy(back->mVehicle.mModelYear), 1969);
  EXPECT_EQ(testsupport::Copy(back->mPartCount), 4);
  const tPartInfo* a = car->mParts;
  const tPartInfo* b = back->mParts;
  // Walks both chains in step; that both pointers are null afterwards shows that the chains have
  // the same length, which the loop alone would not.
  for (; a && b; a = a->mNext, b = b->mNext) {
    EXPECT_EQ(testsupport::Copy(a->mPart.mAptId), testsupport::Copy(b->mPart.mAptId));
    EXPECT_EQ(testsupport::Copy(a->mPosition), testsupport::Copy(b->mPosition));
    EXPECT_STREQ(a->mFile, b->mFile);
    EXPECT_EQ(testsupport::Copy(a->mWearStored), testsupport::Copy(b->mWearLive));
    EXPECT_EQ(testsupport::Copy(b->mModel), nullptr);
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  Parts_FreeCar(back);

  Parts_FreeInfoChain(car);
  const std::vector<uint8_t> empty = Image(car);
  EXPECT_EQ(empty.size(), 2216u);
  back = Parts_CarFromDiskImage(empty.data(), empty.size());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(testsupport::Copy(back->mParts), nullptr);
  Parts_FreeCar(back);
  Parts_FreeCar(car);
}

TEST_F(PartsTest, DiskImagesOfAnotherShapeAreRefused) {
  Parts_tCar* car = ImageCar();
  const std::vector<uint8_t> image = Image(car);
  Parts_FreeCar(car);
  struct Case {
    const char* what;
    size_t at;  // a byte changed, or the size when `cut`
    bool cut;
  };
  // The reference stands in the header at 8 and again in the car at 52 + 368 = 420, and a change
  // to either is refused, so the two have to agree. The flipped bit turns the count of 4 into 68,
  // which no longer fits the length.
  const Case cases[] = {{"version", 0, false},          {"count", 4, false},
                        {"header reference", 8, false}, {"car size", 44, false},
                        {"part size", 48, false},       {"car's reference", 52 + 368, false},
                        {"one byte short", image.size() - 1, true}, {"header only", 52, true}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = image;
    if (c.cut) bad.resize(c.at);
    else bad[c.at] ^= 0x40;
    EXPECT_EQ(Parts_CarFromDiskImage(bad.data(), bad.size()), nullptr) << c.what;
  }
  std::vector<uint8_t> longer = image;
  longer.push_back(0);
  EXPECT_EQ(Parts_CarFromDiskImage(longer.data(), longer.size()), nullptr);
  // A stored path means nothing: it is made from the code again, and a code that could leave the
  // part folder refuses the image.
  std::vector<uint8_t> path = image;
  // The first part record starts after header and car; its code is at 2216 + 544 = 2760 and its
  // path at 2216 + 556 = 2772.
  const size_t first = 2216, code = first + 544, file = first + 556;
  std::memcpy(path.data() + file, "/etc/passwd", 12);
  Parts_tCar* back = Parts_CarFromDiskImage(path.data(), path.size());
  ASSERT_NE(back, nullptr);
  EXPECT_STRNE(back->mParts->mFile, "/etc/passwd");
  Parts_FreeCar(back);
  std::memcpy(path.data() + code, "../x\0", 5);
  EXPECT_EQ(Parts_CarFromDiskImage(path.data(), path.size()), nullptr);
}

TEST_F(PartsTest, ChangedImagesAreReadOrRefusedWithoutHarm) {
  Parts_tCar* car = ImageCar();
  const std::vector<uint8_t> image = Image(car);
  Parts_FreeCar(car);
  // The fixed seed gives the same images on each run, so the number in a failure message is enough
  // to make that image again.
  std::mt19937 rng(2436);
  int read = 0;
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> bad = image;
    const int changes = 1 + static_cast<int>(rng() % 16);
    // From 1 to 16 bytes are overwritten. About one image in four is then also cut to a random
    // length, which may be 0.
    for (int k = 0; k < changes; ++k) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
    if (rng() % 4 == 0) bad.resize(rng() % bad.size());
    const int r = carsfuzz::ReadImage(bad.data(), bad.size());
    ASSERT_GE(r, 0) << "a car read with an unterminated text, image " << i;
    read += r;
  }
  // Guards the test itself: if the reader refused nearly everything, the loop above would pass
  // without checking much.
  EXPECT_GT(read, 100);  // changes inside the records are read
}

// Python's struct reads an image we wrote and writes one our reader takes.
TEST_F(PartsTest, PythonReadsAndWritesTheImageLayout) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  Parts_tCar* car = ImageCar();
  const std::vector<uint8_t> image = Image(car);
  Parts_FreeCar(car);
  const std::string dir = testing::TempDir();
  const std::string in = dir + "/car.img", out = dir + "/python.img";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  // The leading '<' in the formats means little-endian without padding, so the offsets are plain
  // byte positions: the vehicle record starts at 52 + 568 = 620 and its year at 620 + 507 = 1127.
  // The script writes one packed reference into both the header and the car, because the reader
  // wants the two equal.
  const std::string script =
      "import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "v,n=struct.unpack_from('<II',d,0); cs,ps=struct.unpack_from('<II',d,44)\n"
      "assert (v,n,cs,ps)==(1,4,2164,2436) and len(d)==2216+2436*n\n"
      "veh=52+568\n"
      "assert struct.unpack_from('<i',d,veh+507)[0]==1969\n"
      "assert d[veh+775:veh+786]==b'Stinger GT\\0'\n"
      "ref=struct.pack('<III5IBBH',5,1002,0,0,0,0,0,0,1,0,0)\n"
      "car=bytearray(2164); car[0:6]=b'Wagon\\0'; car[368:404]=ref\n"
      "part=bytearray(2436); struct.pack_into('<i',part,24,3); part[544:548]=b'abc\\0'\n"
      "open(sys.argv[2],'wb').write(struct.pack('<II',1,1)+ref+struct.pack('<II',2164,2436)+car+part)\n";
  // The temporary stream is destroyed at the end of this statement, which flushes the script
  // before it is run.
  std::ofstream(dir + "/image.py") << script;
  ASSERT_EQ(std::system(("python3 '" + dir + "/image.py' '" + in + "' '" + out + "'").c_str()), 0);
  std::ifstream f(out, std::ios::binary);
  std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Parts_tCar* back = Parts_CarFromDiskImage(theirs.data(), theirs.size());
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->mName, "Wagon");
  EXPECT_EQ(back->mRef.vehicleId, 1002u);
  ASSERT_NE(testsupport::Copy(back->mParts), nullptr);
  EXPECT_EQ(testsupport::Copy(back->mParts->mPosition), 3);
  EXPECT_NE(std::string(back->mParts->mFile).find("abc.viv"), std::string::npos);
  Parts_FreeCar(back);
}
