// Part records, car finders, subtree sums, attachment points and the catalogue caches.
#include "catalog/dbparts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "db/dbparts.h"
#include "db/dbstatus.h"
#include "support/packed.h"
#include "support/tempenv.h"

#include <gtest/gtest.h>

namespace {

using testsupport::Copy;

// Offsets such as 475 and 507 are no multiples of four, so the record is packed and many of its
// words lie unaligned. The tests pass such fields through Copy because EXPECT_EQ takes its
// arguments by reference. A field added, removed or resized before one of these offsets shifts
// every later one, and images already stored would then be misread.
TEST(PartRecord, LayoutMatchesTheStoredImage) {
  EXPECT_EQ(offsetof(PartRecord, mRepairCostModifier), 475u);
  EXPECT_EQ(offsetof(PartRecord, mModelYear), 507u);
  EXPECT_EQ(offsetof(PartRecord, mModelName), 775u);
  EXPECT_EQ(offsetof(PartRecord, mSpareText), 912u);
  EXPECT_EQ(offsetof(PartRecord, mPhysics), 1028u);
  EXPECT_EQ(sizeof(PartRecord), 1596u);
}

// Python's struct reads a record we wrote at the offsets the stored images use.
TEST(PartRecord, PythonReadsTheFieldsAtTheirOffsets) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  PartRecord r;
  r.mAptId = 110001;
  r.mRepairCostModifier = 1.5f;
  r.mBrandedPartId = 4242;
  r.mModelYear = 1969;
  std::snprintf(r.mModelName, sizeof r.mModelName, "Stallion");
  std::snprintf(r.mSpareText, sizeof r.mSpareText, "T30");
  r.mPhysics[0] = 0x5A;
  r.mPartId = 70001;
  r.mSubtreeCount = 9;
  testsupport::TempEnv env;
  std::string file = env.path("part.bin");
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // and the file closed before Python opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(&r), sizeof r);
  // The '<' in each format means little-endian without padding. 1.5 has an exact float form, so
  // plain equality holds. A failed assert makes Python exit with a nonzero status, which is what
  // the test looks at.
  std::string cmd =
      "python3 -c \"import struct,sys; b=open(sys.argv[1],'rb').read(); "
      "assert len(b)==1596; "
      "assert struct.unpack_from('<I',b,0)[0]==110001; "
      "assert struct.unpack_from('<f',b,475)[0]==1.5; "
      "assert struct.unpack_from('<I',b,483)[0]==4242; "
      "assert struct.unpack_from('<i',b,507)[0]==1969; "
      "assert b[775:783]==b'Stallion' and b[783]==0; "
      "assert b[912:915]==b'T30'; "
      "assert b[1028]==0x5A; "
      "assert struct.unpack_from('<I',b,1528)[0]==70001; "
      "assert struct.unpack_from('<I',b,1592)[0]==9\" '" +
      file + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(PartRecord, ResetSetsThePartFieldsAndKeepsTheRest) {
  PartRecord r;
  // Filling with 0xAB first makes a field that Reset skips read 0xABABABAB, where fresh memory
  // could hold zero by chance.
  std::memset(static_cast<void*>(&r), 0xAB, sizeof r);
  r.Reset(7);
  EXPECT_EQ(r.mResetValue, 7u);
  EXPECT_EQ(r.mModifiedRule, 1u);
  EXPECT_EQ(r.mState2, 1u);
  EXPECT_EQ(r.mServiceable, 1u);
  EXPECT_EQ(r.mAssemblyState, 2u);
  // The braced list copies the values out of the packed record. Its elements must all have one
  // type, so the signed index fields are checked apart from it.
  for (uint32_t v : {r.mAptId, r.mIsGroup, r.mPartPaired, r.mBrandedPartId, r.mPartTypeId, r.mRetailPrice,
                     r.mDurability, r.mPartId, r.mWord38, r.mMark, r.mParentPartId, r.mDamage, r.mWord45,
                     r.mAttachPointId, r.mSubtreeValue, r.mRepairCost, r.mValue})
    EXPECT_EQ(v, 0u);
  EXPECT_EQ(r.mParentIndex, 0);
  EXPECT_EQ(r.mDependsOnIndex, 0);
  // Reset only ends each text at its first byte; the check of mAptName[1] below shows that the old
  // bytes behind it stay.
  for (const char* text : {r.mDescription, r.mAptName, r.mPartFilename, r.mSchematicPicname1, r.mSchematicPicname2,
                           r.mShortName, r.mBrandName, r.mModelName, r.mPartName, r.mFileCode, r.mSpareText,
                           r.mBrandPic})
    EXPECT_EQ(text[0], '\0');
  // Unlike the texts, the physics bytes are cleared in full.
  for (uint8_t b : r.mPhysics) ASSERT_EQ(b, 0);
  // Untouched: the type's parent, the model year, the display name, the texts' later bytes.
  EXPECT_EQ(r.mParentAptId, 0xABABABABu);
  EXPECT_EQ(Copy(r.mModelYear), static_cast<int32_t>(0xABABABAB));
  EXPECT_EQ(static_cast<uint8_t>(r.mDisplayName[0]), 0xAB);
  EXPECT_EQ(static_cast<uint8_t>(r.mAptName[1]), 0xAB);
  EXPECT_EQ(r.mSubtreeCount, 0xABABABABu);

  // A new record also has a zero model year, which Reset leaves alone, so construction clears more
  // than Reset does.
  PartRecord fresh;
  EXPECT_EQ(fresh.mResetValue, 0u);
  EXPECT_EQ(fresh.mAssemblyState, 2u);
  EXPECT_EQ(Copy(fresh.mModelYear), 0);
}

// A car of a vehicle, a present tyre at the rear and an empty tyre slot at the front.
struct SmallCar {
  // Part 0 keeps parent index 0 and so is its own root. The group at 3 hangs on it, and both tyre
  // records, 1 and 2, hang on the group although they come before it in the array. The empty slot
  // has a type and an attachment point but branded id 0.
  SmallCar() {
    parts.resize(4);
    parts[0].mAptId = 101, parts[0].mBrandedPartId = 1001, parts[0].mPartId = 70001;
    parts[1].mAptId = 110001, parts[1].mAttachPointId = 10;  // empty slot
    parts[2].mAptId = 110001, parts[2].mBrandedPartId = 3001, parts[2].mAttachPointId = 11, parts[2].mDamage = 5;
    parts[3].mAptId = 15001, parts[3].mBrandedPartId = 3100, parts[3].mIsGroup = 1, parts[3].mDamage = 7;
    parts[1].mParentIndex = 3, parts[2].mParentIndex = 3, parts[3].mParentIndex = 0;
    car.partCount = 4;
    car.parts = parts.data();
  }
  // The car record points into this vector, so the vector must not grow after construction, and a
  // copied SmallCar would still point at the parts of the first.
  std::vector<PartRecord> parts;
  CarRecord car{};
};

TEST(CarFinders, EmptySlotsAreFoundOnlyWhereAsked) {
  SmallCar c;
  SmallCar onlySlot;
  onlySlot.parts[2].mAptId = 999;  // the slot is now the car's only tyre record
  // The search by type alone passes over a slot with branded id 0, while the search by type and
  // point returns it. For the index search the last argument decides: 1 accepts empty slots, 0
  // does not.
  EXPECT_EQ(DbCarFindPartByType(&onlySlot.car, 110001), nullptr);
  EXPECT_EQ(DbCarFindPartByTypeAt(&onlySlot.car, 110001, 10), &onlySlot.parts[1]);
  EXPECT_EQ(DbCarPartTypeIndex(&onlySlot.car, 110001, 1), 1);
  EXPECT_EQ(DbCarPartTypeIndex(&onlySlot.car, 110001, 0), -1);

  EXPECT_EQ(DbCarFindPartByType(&c.car, 110001), &c.parts[2]);
  EXPECT_EQ(DbCarFindPartByBrandedAt(&c.car, 3001, 11), &c.parts[2]);
  EXPECT_EQ(DbCarFindPartByBrandedAt(&c.car, 3001, 10), nullptr);
  // Only direct children count: the tyre hangs on the group at 3, so asking under the vehicle at 0
  // finds nothing.
  EXPECT_EQ(DbCarFindChildByType(&c.car, 110001, 3), &c.parts[2]);
  EXPECT_EQ(DbCarFindChildByType(&c.car, 110001, 0), nullptr);
  EXPECT_EQ(DbCarFindPartByType(nullptr, 101), nullptr);
}

TEST(CarFinders, SubtreeSumsAndACycleThatEnds) {
  SmallCar c;
  EXPECT_EQ(DbCarSubtreeCount(c.parts.data(), 0, 4), 3u);  // vehicle, wheels group, tyre
  // The starting part is included: 7 for the group and 5 for the tyre make 12.
  EXPECT_EQ(DbCarSubtreeDamageSum(c.parts.data(), 3, 4), 12u);
  EXPECT_EQ(DbCarPresentLeafCount(c.parts.data(), 0, 4), 2u);  // the group is not counted
  EXPECT_EQ(DbCarSubtreeCount(nullptr, 0, 4), 0u);
  EXPECT_EQ(DbCarSubtreeCount(c.parts.data(), 0, 0), 0u);
  // The wheels group and the tyre name each other as parent: the walk still ends.
  c.parts[3].mParentIndex = 2;
  // Part 2 names 3 as its parent and 3 names 2. Starting at 2, each is counted once, giving 2.
  EXPECT_EQ(DbCarSubtreeCount(c.parts.data(), 2, 4), 2u);
  EXPECT_EQ(DbPartRepairCost(c.parts.data(), 2, 0), 0u);
}

TEST(CarLists, FreeRoutinesIgnoreStatusCodes) {
  struct Free {
    const char* name;
    void (*free)(intptr_t);
  };
  const Free frees[] = {{"DbFreePartResult", DbFreePartResult},
                        {"DbFreeFetchedPart", DbFreeFetchedPart},
                        {"DbFreeLooseParts", DbFreeLooseParts}};
  // A result word holds either a small status code or an address, so the free routines must tell
  // them apart before following it. These calls run before this test sets up the memory.
  for (intptr_t code : {0, 1, 3, 92}) {
    DbFreeCarList(code);
    for (const Free& f : frees) f.free(code);
  }
  DbMemInit();
  // Each part-list result gives both of its blocks back.
  for (const Free& f : frees) {
    DbMemHandle* own = DbMemAlloc(sizeof(DbCatalogPartList));
    DbMemHandle* block = DbMemAlloc(3 * sizeof(PartRecord));
    // The list lives inside its own first block and holds the handles of both blocks, so one
    // address is enough to free everything. After the free the list itself must not be read.
    auto* list = static_cast<DbCatalogPartList*>(own->data);
    *list = {0, 3, static_cast<PartRecord*>(block->data), own, 3, block};
    for (uint32_t i = 0; i < 3; ++i) list->records[i] = PartRecord(), list->records[i].mBrandedPartId = 10 + i;
    // The lookup goes by branded part id: the records carry 10, 11 and 12, so 12 is the third and
    // 13 is missing.
    EXPECT_EQ(DbCatalogFindApt(list, 12), &list->records[2]);
    EXPECT_EQ(DbCatalogFindApt(list, 13), nullptr);
    const int32_t before = DbMemOutstanding();
    f.free(reinterpret_cast<intptr_t>(list));
    EXPECT_EQ(DbMemOutstanding(), before - 2) << f.name;
  }
}

TEST(AttachPoints, NamesAndLists) {
  struct {
    uint32_t point;
    const char* name;
  } cases[] = {{0, ""}, {1, "LF"}, {4, "RR"}, {5, "Left"}, {6, "Right"}, {10, "Front"}, {11, "Rear"}, {12, ""}, {99, ""}};
  for (const auto& c : cases) EXPECT_STREQ(DbAttachPointName(c.point), c.name) << c.point;
  const int32_t* tyre = DbAptAttachPoints(110001);
  EXPECT_EQ(tyre[0], 10);
  EXPECT_EQ(tyre[1], 11);
  // A list of points ends at -1, not at 0: the engine block's list holds 0 as a real entry.
  EXPECT_EQ(tyre[2], -1);
  EXPECT_EQ(DbAptAttachPoints(160001)[0], 0);
  EXPECT_EQ(DbAptAttachPoints(160001)[1], -1);
}

TEST(CatalogCaches, FullCachesDropTheOldest) {
  DbClearCatalogCaches();
  PartRecord p;
  // With 501 additions id 1 is gone and id 2 still there, so the cache holds 500 parts.
  for (uint32_t id = 1; id <= 501; ++id) {
    p.mBrandedPartId = id;
    p.mRetailPrice = id * 10;
    ASSERT_EQ(DbPartCacheAdd(&p), DB_SUCCESS);
  }
  PartRecord out;
  EXPECT_EQ(DbPartCacheFind(1, &out), 0);
  ASSERT_EQ(DbPartCacheFind(2, &out), 1);
  EXPECT_EQ(Copy(out.mRetailPrice), 20u);
  // A newer copy of an id wins over an older one.
  p.mBrandedPartId = 300;
  p.mRetailPrice = 1;
  DbPartCacheAdd(&p);
  ASSERT_EQ(DbPartCacheFind(300, &out), 1);
  EXPECT_EQ(Copy(out.mRetailPrice), 1u);

  uint32_t skin[4] = {};
  // The first word of a skin is the id it is found by. The 101st addition pushes out skin 1, and
  // skin 101 comes back with 101 + 1000 = 1101 in its last word.
  for (uint32_t id = 1; id <= 101; ++id) {
    skin[0] = id;
    skin[3] = id + 1000;
    ASSERT_EQ(DbSkinCacheAdd(skin, sizeof skin), DB_SUCCESS);
  }
  uint32_t got[4] = {};
  EXPECT_EQ(DbSkinCacheFind(1, got, sizeof got), 0);
  ASSERT_EQ(DbSkinCacheFind(101, got, sizeof got), 1);
  EXPECT_EQ(got[3], 1101u);
  DbClearCatalogCaches();
  EXPECT_EQ(DbPartCacheFind(2, &out), 0);
  EXPECT_EQ(DbSkinCacheFind(101, got, sizeof got), 0);
}

}  // namespace
