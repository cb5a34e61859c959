// Physics value blocks, their check word, the physics readers and the tyre auxiliary table.
#include "catalog/dbphysics.h"

#include <cstring>
#include <fstream>
#include <string>

#include "commlib/bytes.h"
#include "db/dbmem.h"
#include "fixture.h"
#include "support/tempenv.h"

namespace {

using catalogtest::CatalogDb;
using commlib::LoadLE32;

// Physics rows of part types 4 (values 1..4 then a NULL), 5 (51 numeric columns: Val1..Val50 and
// a 51st that is not a value column) and 6 (texts, one of exactly 32 characters).
const char* kPhysics = R"sql(
DELETE FROM Physics;
ALTER TABLE Physics ADD COLUMN Val51 SINGLE;
INSERT INTO Physics (PartTypeID, Ordinal, WeightClass, Durability, Weight, Val1, Val2, Val3, Val4, Val5, Val6)
  VALUES (4, 0, 2, 1200, 180.5, 1, 2, 3, 4, NULL, 6);
INSERT INTO Physics (PartTypeID, Ordinal, Durability, Weight) VALUES (5, 0, 10, 1);
INSERT INTO Physics (PartTypeID, Ordinal, Durability, Weight, Val1, TextVal1, TextVal2, TextVal4)
  VALUES (6, 3, 40, 2, 9, printf('%.32c', 'A'), 'next', 'fourth');
)sql";

// Builds "UPDATE Physics SET Val1 = 1, Val2 = 2, ... Val51 = 51 WHERE PartTypeID = 5", leaving the
// comma off after the last column. It must run after kPhysics, which adds the column Val51 and
// inserts the row.
std::string SetFiftyOne() {
  std::string sql = "UPDATE Physics SET ";
  for (int k = 1; k <= 51; ++k) sql += "Val" + std::to_string(k) + " = " + std::to_string(k) + (k < 51 ? ", " : "");
  return sql + " WHERE PartTypeID = 5;\n";
}

// Reads by part type alone, with 0 as the branded part id. The returned word is a status code or
// the address of a DbPhysicsResult; in the second case the caller must release it with
// DbFreePartPhysics.
intptr_t ReadByType(uint32_t partType) {
  DbStatusWord status{0};
  DbSelectPartPhysics(0, partType, &status);
  return status.load();
}

TEST_F(CatalogDb, ValueBlocksFromPhysicsRows) {
  if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
  ASSERT_NE(Open(std::string(kPhysics) + SetFiftyOne()), -1);

  intptr_t r = ReadByType(4);
  ASSERT_FALSE(DbIsStatusCode(r));
  // The block belongs to the result, so b must not be read after DbFreePartPhysics(r); each read
  // below sets it anew.
  const uint8_t* b = reinterpret_cast<DbPhysicsResult*>(r)->block;
  EXPECT_EQ(DbPhysWord(b, kPhysPartTypeId), 4u);
  EXPECT_EQ(DbPhysWord(b, kPhysBrandedPartId), 0u);
  EXPECT_EQ(DbPhysWord(b, kPhysWeightClass), 2u);
  EXPECT_EQ(DbPhysWord(b, kPhysDurability), 1200u);
  float weight;
  std::memcpy(&weight, b + kPhysWeight, 4);
  EXPECT_FLOAT_EQ(weight, 180.5f);
  EXPECT_EQ(DbPhysWord(b, kPhysValueCount), 4u);  // the NULL in Val5 ends them; Val6 is not read
  // Values are numbered from 1, so 4 is the column Val4. A number past the value count gives 0,
  // even though the row has a 6 in Val6.
  EXPECT_FLOAT_EQ(DbPhysValue(b, 4), 4.0f);
  EXPECT_EQ(DbPhysValue(b, 6), 0.0f);
  EXPECT_EQ(DbPhysWord(b, kPhysCheckWord), DbPhysCheckWord(b));
  DbFreePartPhysics(r);

  r = ReadByType(5);
  b = reinterpret_cast<DbPhysicsResult*>(r)->block;
  EXPECT_EQ(DbPhysWord(b, kPhysValueCount), 50u);
  EXPECT_FLOAT_EQ(DbPhysValue(b, 50), 50.0f);
  EXPECT_EQ(DbPhysWord(b, kPhysTextCount), 0u);  // the 51st numeric column is no text either
  DbFreePartPhysics(r);

  r = ReadByType(6);
  b = reinterpret_cast<DbPhysicsResult*>(r)->block;
  // The count is of texts that are present, not of the highest number: TextVal3 is NULL, yet text
  // 4 can be read. A loop from 1 to the count would miss it.
  EXPECT_EQ(DbPhysWord(b, kPhysTextCount), 3u);
  EXPECT_EQ(std::memcmp(b + kPhysTexts, std::string(32, 'A').data(), 32), 0);
  // Each text has a fixed place of 32 bytes, so the second starts at byte 32. Comparing five bytes
  // takes in the terminator of "next".
  EXPECT_EQ(std::memcmp(b + kPhysTexts + 32, "next", 5), 0);  // right after, no terminator between
  // A text of 32 characters fills its place and has no terminator in the block, so the copy needs
  // a 33rd byte for the one DbPhysText adds.
  char text[33];
  DbPhysText(b, 1, text);
  EXPECT_EQ(std::string(text), std::string(32, 'A'));
  DbPhysText(b, 4, text);
  EXPECT_STREQ(text, "fourth");
  DbFreePartPhysics(r);

  // No row: zero but for the keys.
  r = ReadByType(77);
  // A type without a row still gives a result to be freed, not a status code. Its stored check
  // word stays 0.
  b = reinterpret_cast<DbPhysicsResult*>(r)->block;
  EXPECT_EQ(DbPhysWord(b, kPhysPartTypeId), 77u);
  EXPECT_EQ(DbPhysWord(b, kPhysDurability), 0u);
  EXPECT_EQ(DbPhysWord(b, kPhysCheckWord), 0u);
  DbFreePartPhysics(r);

  // By ordinal, by column names.
  DbStatusWord status{0};
  ASSERT_EQ(DbSelectPhysicsByOrdinal(6, 3, &status), DB_SUCCESS);
  b = reinterpret_cast<DbPhysicsResult*>(status.load())->block;
  EXPECT_EQ(DbPhysWord(b, kPhysWord1), 3u);
  EXPECT_EQ(DbPhysWord(b, kPhysWord2), 3u);
  EXPECT_EQ(DbPhysWord(b, kPhysValueCount), 1u);
  EXPECT_EQ(DbPhysWord(b, kPhysTextCount), 3u);
  DbFreePartPhysics(status.load());
  // Type 6 has a row only at ordinal 3. Unlike the read by part type, a missing row is a failure
  // here, given both as the return value and in the status word, and there is nothing to free.
  EXPECT_EQ(DbSelectPhysicsByOrdinal(6, 0, &status), DB_FAILURE);
  EXPECT_EQ(status.load(), DB_FAILURE);

  DbStatusWord none{0};
  EXPECT_EQ(DbGetPartPhysics(0, &none), DB_FAILURE);
  EXPECT_EQ(none.load(), DB_FAILURE);
}

TEST(PhysicsBlock, CheckWordCoversValuesNotTexts) {
  uint8_t block[kPhysBlockSize] = {};
  commlib::StoreLE32(block + kPhysPartTypeId, 12);
  commlib::StoreLE32(block + kPhysDurability, 500);
  float one = 1.0f;
  std::memcpy(block + kPhysValues, &one, 4);
  const uint32_t base = DbPhysCheckWord(block);
  std::memcpy(block + kPhysTexts, "tyre", 4);
  EXPECT_EQ(DbPhysCheckWord(block), base);
  // One bit is flipped in a fresh copy at each covered place. Offset 196 is 4 * 49, the fiftieth
  // and last value, so the check would notice if the sum stopped short.
  for (uint32_t offset : {kPhysPartTypeId, kPhysWeightClass, kPhysDurability, kPhysWeight, kPhysValues + 196}) {
    uint8_t changed[kPhysBlockSize];
    std::memcpy(changed, block, sizeof block);
    changed[offset] ^= 1;
    EXPECT_NE(DbPhysCheckWord(changed), base) << offset;
  }
}

// zlib's crc32, inverted back to a CRC without its final inversion, over a record Python packs.
TEST(PhysicsBlock, CheckWordMatchesZlibOverAPythonRecord) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  uint8_t block[kPhysBlockSize] = {};
  commlib::StoreLE32(block + kPhysPartTypeId, 110001);
  commlib::StoreLE32(block + kPhysWeightClass, 1);
  commlib::StoreLE32(block + kPhysDurability, 90000);
  float weight = 9.5f;
  std::memcpy(block + kPhysWeight, &weight, 4);
  // Multiples of 0.25 are exact in both float and double, so Python packs the same bytes as are
  // stored here.
  for (int k = 1; k <= 7; ++k) {
    float v = 0.25f * k;
    std::memcpy(block + kPhysValues + 4 * (k - 1), &v, 4);
  }
  testsupport::TempEnv env;
  std::string out = env.path("crc.txt");
  // The record is type, weight class, durability, weight and fifty values: 16 + 200 = 216 bytes.
  // The branded part id is not among them.
  std::string cmd =
      "python3 -c \"import struct,zlib; "
      "vals=[0.25*k for k in range(1,8)]+[0.0]*43; "
      "rec=struct.pack('<IIIf50f',110001,1,90000,9.5,*vals); "
      "assert len(rec)==216; "
      "print(zlib.crc32(rec)^0xFFFFFFFF)\" > '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  unsigned long expected = 0;
  in >> expected;
  EXPECT_EQ(DbPhysCheckWord(block), static_cast<uint32_t>(expected));
}

TEST_F(CatalogDb, TyreTableLoadsAndRefusesTwentyOneRows) {
  if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
  // Opening the database also loads the tyre table, so its return value reports on the table too.
  ASSERT_EQ(Open("UPDATE TireAuxData SET Aux2 = NULL WHERE TireAuxID = 1;"), DB_SUCCESS);
  intptr_t handle = DbGetTireAux();
  ASSERT_FALSE(DbIsStatusCode(handle));
  auto* table = reinterpret_cast<const DbTireAuxTable*>(handle);
  ASSERT_EQ(table->count, 3u);
  // Rows have a fixed size, so one row size past the start is the second row, whose key is 1.
  const uint8_t* row1 = table->rows + kTireAuxRowSize;
  EXPECT_EQ(LoadLE32(row1), 1u);       // the key
  EXPECT_EQ(LoadLE32(row1 + 4), 2u);   // the tyre kind, column 37
  float v;
  std::memcpy(&v, row1 + 16, 4);       // column 2 was NULL: the row before's value stays
  EXPECT_FLOAT_EQ(v, 0.95f);
  std::memcpy(&v, row1 + 364, 4);      // column 92
  EXPECT_FLOAT_EQ(v, 1.3f);
  const uint32_t crc = DbTireAuxCrc();
  EXPECT_NE(crc, 0u);
  EXPECT_EQ(crc, DbTireAuxBlockCrc(table));
  // Freeing only retires the table: its CRC reads 0 at once, but readers that still hold the
  // address keep valid memory until the database is closed.
  DbFreeTireAux();
  EXPECT_EQ(DbTireAuxCrc(), 0u);
  EXPECT_EQ(table->count, 3u);  // retired, still readable
  // Opened without the database thread, the close frees it.
  const int32_t held = DbMemOutstanding();
  DbCloseLocalDatabase();
  EXPECT_EQ(DbMemOutstanding(), held - 1);
}

TEST_F(CatalogDb, TwentyOneTyreRowsGiveNoTable) {
  if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
  std::string sql;
  // Ids 10 to 27 add 18 rows to the three already there, making 21. The whole table is then
  // refused, not cut short: opening fails, there is no handle and the CRC stays 0.
  for (int i = 10; i < 28; ++i) sql += "INSERT INTO TireAuxData (TireAuxID) VALUES (" + std::to_string(i) + ");\n";
  ASSERT_EQ(Open(sql), DB_FAILURE);
  EXPECT_EQ(DbGetTireAux(), DB_FAILURE);
  EXPECT_EQ(DbTireAuxCrc(), 0u);
}

TEST(PhysicsCache, NewestFirstAndFreshOnly) {
  // The cache outlives a single test, so it is emptied before and after.
  DbPhysCacheClear();
  uint8_t block[kPhysBlockSize] = {};
  commlib::StoreLE32(block + kPhysBrandedPartId, 7);
  commlib::StoreLE32(block + kPhysDurability, 1);
  DbPhysCacheAdd(block);
  commlib::StoreLE32(block + kPhysDurability, 2);
  commlib::StoreLE32(block + kPhysWord1, 5);  // not fresh
  // The cache keeps its own copy: the same buffer was changed after the first addition, yet the
  // search below still finds durability 1.
  DbPhysCacheAdd(block);
  uint8_t out[kPhysBlockSize];
  ASSERT_EQ(DbPhysCacheFind(7, 0, 0, out), 1);
  EXPECT_EQ(LoadLE32(out + kPhysDurability), 2u);
  // With the third argument 1, the search skips the newer block, whose kPhysWord1 is 5, and goes
  // on to the older one. With 0 the newest block of the id wins.
  ASSERT_EQ(DbPhysCacheFind(7, 0, 1, out), 1);
  EXPECT_EQ(LoadLE32(out + kPhysDurability), 1u);
  EXPECT_EQ(DbPhysCacheFind(0, 0, 0, out), 0);
  EXPECT_EQ(DbPhysCacheFind(8, 0, 0, out), 0);
  DbPhysCacheClear();
}

TEST(PhysicsList, IdsAndResults) {
  DbMemInit();
  DbPhysList list;
  DbPhysListClear(&list);
  // Id 0 is refused with its own code and not stored, so the 9 added next is at index 0 and index
  // 1 is out of range.
  EXPECT_EQ(DbPhysListAddId(&list, 0), DB_INVALID_PART_TYPE);
  EXPECT_EQ(DbPhysListAddId(&list, 9), DB_SUCCESS);
  uint32_t id = 0;
  EXPECT_EQ(DbPhysListGetId(&list, 0, &id), DB_SUCCESS);
  EXPECT_EQ(id, 9u);
  EXPECT_EQ(DbPhysListGetId(&list, 1, &id), DB_FAILURE);
  EXPECT_EQ(DbPhysListAddResult(&list, 0), 0);
  // Adding a status code reports success but stores nothing, so the count stays 0 and id 9, though
  // listed, has no result to find.
  EXPECT_EQ(DbPhysListAddResult(&list, DB_FAILURE), DB_SUCCESS);
  EXPECT_EQ(list.resultCount, 0u);
  EXPECT_EQ(DbPhysListFind(&list, 9), nullptr);
  DbPhysListFree(&list);
  EXPECT_EQ(list.idCount, 0u);
}

}  // namespace
