// The nine record tables: abstract part types, branded parts, parts, personas, skins, stock
// assemblies, stock vehicle attributes, tire auxiliary data and vehicles, mirroring records of the
// game's database. Each is a record class of fixed size (whose bytes are what the table files
// hold) and a table class naming its files. One table object of each exists for the whole run;
// DBF_LoadAll prepares them. Only the database layer's start of the library calls it, and nothing
// in the client starts the library: its tests and tools do.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>

#include "tables/record.h"
#include "tables/table.h"

// A record of N bytes behind the base part, exchanged whole with blocks and other records of the
// same class. Every copy refuses a record of another size.
template <typename Derived, uint32_t N>
class DBF_SizedRecord : public DBF_Record {
 public:
  static constexpr uint32_t kSize = N;

  DBF_SizedRecord() = default;
  DBF_SizedRecord(const DBF_SizedRecord&) = default;
  DBF_SizedRecord& operator=(const DBF_SizedRecord&) = default;
  ~DBF_SizedRecord() override { std::memset(bytes_, 0, N); }

  DBF_Record* Clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
  uint32_t RecordSize() const override { return N; }
  uint8_t* Data() override { return bytes_; }
  const uint8_t* Data() const override { return bytes_; }

  // The record's bytes from or to a block of N bytes; false for a null block.
  bool ImportFrom(const void* block) { return CopyIn(block, 0, N); }
  bool ExportTo(void* block) const { return CopyOut(block, 0, N); }
  // The record's bytes from or to another record of the same size.
  bool CopyFrom(const DBF_Record& other) {
    return other.RecordSize() == N && CopyIn(other.Data(), 0, N);
  }
  bool CopyTo(DBF_Record& other) const { return other.RecordSize() == N && CopyOut(other.Data(), 0, N); }

 protected:
  bool CopyIn(const void* block, uint32_t at, uint32_t size) {
    if (!block) return false;
    std::memcpy(bytes_ + at, block, size);
    return true;
  }
  bool CopyOut(void* block, uint32_t at, uint32_t size) const {
    if (!block) return false;
    std::memcpy(block, bytes_ + at, size);
    return true;
  }

 private:
  uint8_t bytes_[N] = {};
};

class DBFAptRecord : public DBF_SizedRecord<DBFAptRecord, 483> {
 public:
  const char* ClassName() const override { return "DBFAptRecord"; }
};

// A branded part: bytes 0 to 1027, then a 496-byte part that can be replaced on its own.
class DBFBrandedPartRecord : public DBF_SizedRecord<DBFBrandedPartRecord, 1524> {
 public:
  static constexpr uint32_t kTailOffset = 1028;
  static constexpr uint32_t kTailSize = 496;
  const char* ClassName() const override { return "DBFBrandedPartRecord"; }
  bool ImportTail(const void* block) { return CopyIn(block, kTailOffset, kTailSize); }
};

// A part: a branded part's 1524 bytes (with the same 496-byte tail), then the fields the PART
// table indexes.
class DBFPartRecord : public DBF_SizedRecord<DBFPartRecord, 1596> {
 public:
  static constexpr uint32_t kTailOffset = DBFBrandedPartRecord::kTailOffset;
  static constexpr uint32_t kTailSize = DBFBrandedPartRecord::kTailSize;
  const char* ClassName() const override { return "DBFPartRecord"; }
  bool ImportTail(const void* block) { return CopyIn(block, kTailOffset, kTailSize); }
};

// A persona, whose last 26 bytes can be read and replaced on their own.
class DBFPersonaRecord : public DBF_SizedRecord<DBFPersonaRecord, 196> {
 public:
  static constexpr uint32_t kTailOffset = 170;
  static constexpr uint32_t kTailSize = 26;
  const char* ClassName() const override { return "DBFPersonaRecord"; }
  bool ImportTail(const void* block) { return CopyIn(block, kTailOffset, kTailSize); }
  bool ExportTail(void* block) const { return CopyOut(block, kTailOffset, kTailSize); }
};

class DBFSkinRecord : public DBF_SizedRecord<DBFSkinRecord, 416> {
 public:
  const char* ClassName() const override { return "DBFSkinRecord"; }
};

class DBFStockAssemRecord : public DBF_SizedRecord<DBFStockAssemRecord, 28> {
 public:
  const char* ClassName() const override { return "DBFStockAssemRecord"; }
};

class DBFSVARecord : public DBF_SizedRecord<DBFSVARecord, 32> {
 public:
  const char* ClassName() const override { return "DBFSVARecord"; }
};

class DBFTireAuxRecord : public DBF_SizedRecord<DBFTireAuxRecord, 376> {
 public:
  const char* ClassName() const override { return "DBFTireAuxRecord"; }
};

// What a vehicle record's contents are exchanged through: the first and fourth words, and a copy
// of the valid bytes of its byte area.
struct DBFVehicleBlob {
  uint32_t first = 0;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t count = 0;
  uint32_t fourth = 0;
};

// A vehicle: five words and a byte area of 2000 bytes, of which the first `count` are valid.
//   0 first word (the key of the Vehicle table's unique index), 4 the byte area's address in the
//   original's memory (kept as it stands in the file; here the address is Area()), 8 the count
//   (at most 2000), 12 the fourth word, 16 the fifth word, 20 unused, 32 the byte area.
class DBFVehicleRecord : public DBF_SizedRecord<DBFVehicleRecord, 2032> {
 public:
  static constexpr uint32_t kAreaOffset = 32;
  static constexpr uint32_t kAreaSize = 2000;

  DBFVehicleRecord() = default;
  DBFVehicleRecord(uint32_t first, uint32_t fifth);
  const char* ClassName() const override { return "DBFVehicleRecord"; }
  // The base read; a count beyond the byte area makes it fail, so no record claims bytes it
  // doesn't have.
  bool Read(std::FILE* stream) override;

  uint32_t First() const { return Word(0); }
  uint32_t Length() const { return Word(8); }
  uint32_t Fourth() const { return Word(12); }
  uint32_t Fifth() const { return Word(16); }
  const uint8_t* Area() const { return Data() + kAreaOffset; }

  // A new buffer holding a copy of the valid bytes, handed out through `out` (null when the count
  // is 0). False, with `out` null, when `room` is below the count.
  bool GetBytes(std::unique_ptr<uint8_t[]>* out, uint32_t room) const;
  // Stores count and bytes; false (unchanged) above 2000 bytes or for null bytes with a count.
  bool SetBytes(const void* bytes, uint32_t count);
  bool ExportTo(DBFVehicleBlob& blob) const;
  // False (unchanged) when the blob's count is above 2000 or its bytes are missing.
  bool ImportFrom(const DBFVehicleBlob& blob);

 private:
  uint32_t Word(uint32_t at) const;
  void SetWord(uint32_t at, uint32_t value);
};

// A table of one record class: its name, record size and records.
template <typename Record>
class DBF_RecordTable : public DBFTable {
 public:
  explicit DBF_RecordTable(const char* name) : name_(name) { SetRecordSize(Record::kSize); }
  ~DBF_RecordTable() override { Close(); }
  const char* TableName() const override { return name_; }
  DBF_Record* NewRecord() const override { return new Record; }

 private:
  const char* name_;
};

class DBFAptTable : public DBF_RecordTable<DBFAptRecord> {
 public:
  DBFAptTable() : DBF_RecordTable("APT") {}
};
class DBFBrandedPartTable : public DBF_RecordTable<DBFBrandedPartRecord> {
 public:
  DBFBrandedPartTable() : DBF_RecordTable("BP") {}
};
class DBFPartTable : public DBF_RecordTable<DBFPartRecord> {
 public:
  DBFPartTable() : DBF_RecordTable("PART") {}
};
class DBFPersonaTable : public DBF_RecordTable<DBFPersonaRecord> {
 public:
  DBFPersonaTable() : DBF_RecordTable("PER") {}
};
class DBFSkinTable : public DBF_RecordTable<DBFSkinRecord> {
 public:
  DBFSkinTable() : DBF_RecordTable("SKN") {}
};
class DBFStockAssemTable : public DBF_RecordTable<DBFStockAssemRecord> {
 public:
  DBFStockAssemTable() : DBF_RecordTable("SA") {}
};
class DBFSVATable : public DBF_RecordTable<DBFSVARecord> {
 public:
  DBFSVATable() : DBF_RecordTable("SVA") {}
};
class DBFTireAuxTable : public DBF_RecordTable<DBFTireAuxRecord> {
 public:
  DBFTireAuxTable() : DBF_RecordTable("TAUX") {}
};
class DBFVehicleTable : public DBF_RecordTable<DBFVehicleRecord> {
 public:
  DBFVehicleTable() : DBF_RecordTable("Vehicle") {}
};

// The nine tables, made in this order at start and destroyed in the reverse order at exit.
extern DBFAptTable gAptTable;
extern DBFBrandedPartTable gBrandedPartTable;
extern DBFPartTable gPartTable;
extern DBFPersonaTable gPersonaTable;
extern DBFSkinTable gSkinTable;
extern DBFStockAssemTable gStockAssemTable;
extern DBFSVATable gSVATable;
extern DBFTireAuxTable gTireAuxTable;
extern DBFVehicleTable gVehicleTable;

// The PART table's five indexes: unsigned 32-bit fields at these offsets, the last one unique.
inline constexpr uint32_t kPartIndexOffsets[] = {0, 483, 1532, 1548, 1528};

// Each sets the flags, loads the table from its files and returns true; failures of the tables
// show in their state and the log, and their exceptions pass through.
bool DBF_LoadBrandedParts(uint32_t flags);
bool DBF_LoadStockAssems(uint32_t flags);
bool DBF_LoadSkins(uint32_t flags);    // and sets the flags again after the load
bool DBF_LoadSVA(uint32_t flags);
bool DBF_LoadTireAux(uint32_t flags);
bool DBF_LoadApts(uint32_t flags);
bool DBF_LoadPersonas(uint32_t flags);  // and then keeps the table in memory only
// Sets the flags, makes sure the table's indexes exist (PART: the five above; Vehicle: its first
// word, unique), removes its data file and sets flag 2; the result of that last step.
bool DBF_ResetParts(uint32_t flags);
bool DBF_ResetVehicles(uint32_t flags);
// All nine, in the library's order: BP 0x30, SA 0x2E, SKN 0x21, SVA 0x21, TAUX 0x30, APT 0x21,
// PER 0x30 loaded; PART and Vehicle reset with 0x06. True.
bool DBF_LoadAll();
