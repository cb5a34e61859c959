// The nine record tables: their records and names, vehicle records, and the library's start.
#include <gtest/gtest.h>

#include <filesystem>

#include "tablefixture.h"

namespace {

using tabletest::FolderEnv;

TEST(RecordTables, SizesAndNames) {
  struct Row {
    DBFTable& table;
    const char* name;
    const char* recordClass;
    uint32_t size;
  };
  const Row rows[] = {
      {gAptTable, "APT", "DBFAptRecord", 483},
      {gBrandedPartTable, "BP", "DBFBrandedPartRecord", 1524},
      {gPartTable, "PART", "DBFPartRecord", 1596},
      {gPersonaTable, "PER", "DBFPersonaRecord", 196},
      {gSkinTable, "SKN", "DBFSkinRecord", 416},
      {gStockAssemTable, "SA", "DBFStockAssemRecord", 28},
      {gSVATable, "SVA", "DBFSVARecord", 32},
      {gTireAuxTable, "TAUX", "DBFTireAuxRecord", 376},
      {gVehicleTable, "Vehicle", "DBFVehicleRecord", 2032},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(row.table.TableName(), row.name);
    EXPECT_EQ(row.table.RecordSize(), row.size) << row.name;
    // NewRecord hands over ownership, so the caller must delete the record.
    std::unique_ptr<DBF_Record> record(row.table.NewRecord());
    EXPECT_STREQ(record->ClassName(), row.recordClass);
    // The table and the record each report a size, and the two must agree.
    EXPECT_EQ(record->RecordSize(), row.size) << row.name;
    const uint8_t* bytes = record->Data();
    EXPECT_TRUE(std::all_of(bytes, bytes + row.size, [](uint8_t b) { return b == 0; })) << row.name;
    std::unique_ptr<DBF_Record> clone(record->Clone());
    // The class name shows that Clone makes the derived record and not just its base.
    EXPECT_STREQ(clone->ClassName(), row.recordClass);
  }
}

TEST(RecordTables, CopiesMoveWholeRecordsOfOneSize) {
  DBFAptRecord apt, other;
  uint8_t block[483];
  // The pattern wraps at 256, so byte 300 holds 44; neighbouring bytes differ, which exposes a
  // copy shifted by a few places.
  for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(apt.ImportFrom(block));
  ASSERT_TRUE(apt.CopyTo(other));
  EXPECT_EQ(std::memcmp(other.Data(), block, sizeof block), 0);
  uint8_t back[483] = {};
  ASSERT_TRUE(other.ExportTo(back));
  EXPECT_EQ(std::memcmp(back, block, sizeof back), 0);
  EXPECT_FALSE(apt.ImportFrom(nullptr));
  // Records of another size are refused both ways.
  DBFSkinRecord skin;
  // A skin record has 416 bytes and an apt record 483, so a copy either way would not fit exactly.
  EXPECT_FALSE(apt.CopyFrom(skin));
  EXPECT_FALSE(apt.CopyTo(skin));
  // The branded part's and the part's 496-byte tails, and the persona's 26 bytes.
  const std::vector<uint8_t> tail(496, 0xAB);
  DBFBrandedPartRecord bp;
  DBFPartRecord part;
  ASSERT_TRUE(bp.ImportTail(tail.data()));
  ASSERT_TRUE(part.ImportTail(tail.data()));
  // The tail fills the end of the record: 1524 - 496 = 1028 is its first byte and 1523 its last,
  // and byte 1027 stays untouched.
  EXPECT_EQ(bp.Data()[1027], 0);
  EXPECT_EQ(bp.Data()[1028], 0xAB);
  EXPECT_EQ(bp.Data()[1523], 0xAB);
  // The part record is 1596 bytes long, yet its tail stops before byte 1524, so here the tail is
  // not the end of the record.
  EXPECT_EQ(part.Data()[1524], 0);
  DBFPersonaRecord persona;
  const uint8_t extra[26] = {1, 2, 3};
  ASSERT_TRUE(persona.ImportTail(extra));
  // 196 - 26 = 170 is where the persona's tail begins.
  EXPECT_EQ(persona.Data()[170], 1);
  uint8_t out[26] = {};
  ASSERT_TRUE(persona.ExportTail(out));
  EXPECT_EQ(std::memcmp(out, extra, 26), 0);
}

TEST(RecordTables, VehicleBytes) {
  DBFVehicleRecord vehicle(7, 9);
  EXPECT_EQ(vehicle.First(), 7u);
  EXPECT_EQ(vehicle.Fifth(), 9u);
  // This is one byte more than the area takes: 2032 bytes in the record less the 32 before the
  // area leave 2000.
  std::vector<uint8_t> bytes(2001, 0x5A);
  ASSERT_TRUE(vehicle.SetBytes(bytes.data(), 3));
  EXPECT_FALSE(vehicle.SetBytes(bytes.data(), 2001));
  // The refused call left the earlier length of 3 in place.
  EXPECT_EQ(vehicle.Length(), 3u);
  EXPECT_FALSE(vehicle.SetBytes(nullptr, 2));
  std::unique_ptr<uint8_t[]> out(new uint8_t[1]);
  // A limit of 2 is too small for the 3 bytes held. The failed call also resets the caller's
  // pointer, so the buffer it owned before is gone.
  EXPECT_FALSE(vehicle.GetBytes(&out, 2));
  EXPECT_EQ(out, nullptr);
  ASSERT_TRUE(vehicle.GetBytes(&out, 3));
  EXPECT_EQ(out[2], 0x5A);
  EXPECT_FALSE(vehicle.GetBytes(nullptr, 10));
  // Null is accepted only together with a count of zero, and then empties the area.
  ASSERT_TRUE(vehicle.SetBytes(nullptr, 0));
  EXPECT_EQ(vehicle.Length(), 0u);
  ASSERT_TRUE(vehicle.GetBytes(&out, 0));
  // An empty area is a success with a null pointer, so callers must judge by the return value and
  // not by the pointer.
  EXPECT_EQ(out, nullptr);
  // Through a blob and back.
  ASSERT_TRUE(vehicle.SetBytes(bytes.data(), 2000));
  DBFVehicleBlob blob;
  ASSERT_TRUE(vehicle.ExportTo(blob));
  EXPECT_EQ(blob.first, 7u);
  EXPECT_EQ(blob.count, 2000u);
  DBFVehicleRecord copy;
  ASSERT_TRUE(copy.ImportFrom(blob));
  EXPECT_EQ(copy.First(), 7u);
  EXPECT_EQ(copy.Length(), 2000u);
  EXPECT_EQ(std::memcmp(copy.Area(), bytes.data(), 2000), 0);
  // The count is checked before anything is taken over: 2001 is refused and the copy keeps its
  // 2000 bytes.
  blob.count = 2001;
  EXPECT_FALSE(copy.ImportFrom(blob));
  EXPECT_EQ(copy.Length(), 2000u);
}

TEST(RecordTables, AVehicleReadBackHasItsOwnArea) {
  FolderEnv folder;
  DBFVehicleTable table;
  table.SetFlags(DBFTable::kFileBacked | DBFTable::kNullStore);
  DBFVehicleRecord vehicle(1, 2);
  const uint8_t stale[4] = {0xEF, 0xBE, 0xAD, 0xDE};  // an address from another process
  std::memcpy(vehicle.Data() + 4, stale, 4);
  vehicle.SetBytes("wheels", 6);
  ASSERT_TRUE(table.Append(&vehicle));
  // A record whose count claims more than the area holds.
  DBFVehicleRecord liar(2, 0);
  // The count lies at bytes 8 to 11 and is written there directly, because SetBytes would refuse
  // 2001.
  const uint32_t tooMany = 2001;
  std::memcpy(liar.Data() + 8, &tooMany, 4);
  // Append does not check the count; the record is refused only when it is read back.
  ASSERT_TRUE(table.Append(&liar));
  table.StoreDefault();
  DBFVehicleTable back;
  back.SetFlags(DBFTable::kFileBacked);
  ASSERT_TRUE(back.Load());
  DBFVehicleRecord read;
  ASSERT_TRUE(back.GetRecord(0, &read));
  // The area is found from the record's own address, 32 bytes in, and not from the stored bytes 4
  // to 7, which come back unchanged.
  EXPECT_EQ(read.Area(), read.Data() + 32);
  EXPECT_EQ(std::memcmp(read.Data() + 4, stale, 4), 0);
  EXPECT_EQ(std::memcmp(read.Area(), "wheels", 6), 0);
  EXPECT_FALSE(back.GetRecord(1, &read));
}

// The global tables are the run's: each test that fills them closes them again.
class LibraryStart : public testing::Test {
 protected:
  void TearDown() override {
    // All nine tables are put back, whichever ones a test used, so that no records or flags carry
    // over to the next test.
    for (DBFTable* t : std::initializer_list<DBFTable*>{&gAptTable, &gBrandedPartTable, &gPartTable, &gPersonaTable,
                                                        &gSkinTable, &gStockAssemTable, &gSVATable, &gTireAuxTable,
                                                        &gVehicleTable}) {
      t->Close();
      t->SetFlags(DBFTable::kDefaultFlags);
      t->Empty();
    }
  }
  FolderEnv folder;
};

TEST_F(LibraryStart, ResetTwiceMakesNoSecondIndexes) {
  ASSERT_TRUE(DBF_ResetParts(0x06));
  ASSERT_EQ(gPartTable.IndexCount(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(gPartTable.IndexAt(i)->KeyOffset(), kPartIndexOffsets[i]);
    EXPECT_EQ(gPartTable.IndexAt(i)->KeyType(), DBF_FT_ULONG);
    // Only the fifth index is unique; the other four accept repeated keys.
    EXPECT_EQ(gPartTable.IndexAt(i)->IsUnique(), i == 4);
  }
  EXPECT_EQ(gPartTable.GetFlags(), 0x06u);
  // A second reset must find the indexes already there, or the count would grow to ten.
  ASSERT_TRUE(DBF_ResetParts(0x06));
  EXPECT_EQ(gPartTable.IndexCount(), 5u);
  ASSERT_TRUE(DBF_ResetVehicles(0x06));
  ASSERT_EQ(gVehicleTable.IndexCount(), 1u);
  EXPECT_TRUE(gVehicleTable.IndexAt(0)->IsUnique());
  // Parts take records at once; a part number twice is refused.
  DBFPartRecord part;
  const uint32_t number = 77;
  std::memcpy(part.Data() + 1528, &number, 4);
  EXPECT_TRUE(gPartTable.Append(&part));
  // The same record again repeats every key, but only the unique fifth index can object to that.
  EXPECT_THROW(gPartTable.Append(&part), DBFE_KeyViolation);
}

TEST_F(LibraryStart, LoadAllReadsTheSevenTablesAndResetsTheOthers) {
  // Files for two of the tables, as a tool would write them.
  {
    DBFSkinTable skins;
    skins.SetFlags(DBFTable::kFileBacked | DBFTable::kDefaultFlags);
    for (int i = 0; i < 3; ++i) skins.Append(std::make_unique<DBFSkinRecord>().get());
    ASSERT_TRUE(skins.StoreDefault());
    DBFPersonaTable personas;
    personas.SetFlags(DBFTable::kFileBacked | DBFTable::kDefaultFlags);
    personas.Append(std::make_unique<DBFPersonaRecord>().get());
    ASSERT_TRUE(personas.StoreDefault());
    // A PART file is written as well, so the zero record count checked after loading shows that
    // DBF_LoadAll leaves this file unread.
    DBFPartTable parts;
    parts.SetFlags(DBFTable::kFileBacked);
    parts.Append(std::make_unique<DBFPartRecord>().get());
    parts.StoreDefault();
  }
  // The load succeeds although no files were written for the other tables; a missing file is not
  // an error.
  ASSERT_TRUE(DBF_LoadAll());
  EXPECT_EQ(gSkinTable.RecordCount(), 3u);
  EXPECT_EQ(gSkinTable.GetFlags(), 0x21u);
  EXPECT_EQ(gPersonaTable.RecordCount(), 1u);
  // The file-backed flag is off after loading, unlike what was set when the file was written, yet
  // GetRecord below must still deliver the record.
  EXPECT_FALSE(gPersonaTable.IsFileBacked());
  // The persona's record is still read from its file.
  DBFPersonaRecord persona;
  EXPECT_TRUE(gPersonaTable.GetRecord(0, &persona));
  // Missing files leave their tables empty.
  EXPECT_EQ(gAptTable.RecordCount(), 0u);
  EXPECT_EQ(gBrandedPartTable.RecordCount(), 0u);
  // PART and Vehicle are not loaded: empty, in memory, with their indexes.
  EXPECT_EQ(gPartTable.RecordCount(), 0u);
  EXPECT_EQ(gPartTable.IndexCount(), 5u);
  EXPECT_EQ(gPartTable.GetFlags(), 0x06u);
  EXPECT_EQ(gVehicleTable.IndexCount(), 1u);
}

}  // namespace
