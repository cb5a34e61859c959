// dbftool: makes and dumps the table library's files, through the library itself.
//
//   dbftool make FOLDER [COUNT]   writes the nine record tables into FOLDER, COUNT records each
//                                 (20 when not given), and prints what it wrote
//   dbftool dump FOLDER [TABLE]   loads each table (or the one named) from FOLDER and prints what
//                                 it holds; with a table named, its records in hex too
//   dbftool start FOLDER          starts the library on FOLDER as the database layer does and
//                                 prints what each table holds then
//
// What is printed of a table, one line: its name, record count, record size, the CRC-32 of its
// records' bytes in record order and its number of indexes; then a line for each index. A dump of
// what make wrote prints the same lines.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "tables/except.h"
#include "tables/rectables.h"

namespace {

struct TableOf {
  DBFTable& table;
  // The flags the tool writes it with: the library's own, with the file kept.
  uint32_t flags;
};

TableOf* Tables(size_t& count) {
  static TableOf tables[] = {
      {gAptTable, 0x21},      {gBrandedPartTable, 0x30}, {gPartTable, 0x26},
      {gPersonaTable, 0x30},  {gSkinTable, 0x21},        {gStockAssemTable, 0x2E},
      {gSVATable, 0x21},      {gTireAuxTable, 0x30},     {gVehicleTable, 0x26},
  };
  count = std::size(tables);
  return tables;
}

const char* TypeName(DBF_FieldType type) {
  const char* name = FieldTypeName(type);
  return name ? name : "DBF_FT_NULL";
}

void PutWord(DBF_Record& record, uint32_t at, uint32_t value) {
  for (int b = 0; b < 4; ++b) record.Data()[at + b] = static_cast<uint8_t>(value >> (8 * b));
}

// Every table's first word is its record's number, and the key of a unique index on it.
void AddIndexes(DBFTable& table) {
  if (&table == &gPartTable) {
    for (const uint32_t offset : kPartIndexOffsets) table.AddIndex("", DBF_FT_ULONG, offset, 4, "");
    table.IndexAt(table.IndexCount() - 1)->SetUnique(true);
    return;
  }
  table.AddIndex("first", DBF_FT_ULONG, 0, 4, "byFirst");
  table.IndexAt(0)->SetUnique(true);
}

std::unique_ptr<DBF_Record> MakeRecord(DBFTable& table, uint32_t n, std::mt19937& rng) {
  std::unique_ptr<DBF_Record> record(table.NewRecord());
  for (uint32_t i = 0; i < record->RecordSize(); ++i) record->Data()[i] = static_cast<uint8_t>(rng());
  PutWord(*record, 0, n);
  if (&table == &gPartTable) PutWord(*record, 1528, n);
  if (&table == &gVehicleTable) PutWord(*record, 8, rng() % (DBFVehicleRecord::kAreaSize + 1));
  return record;
}

void Describe(DBFTable& table) {
  std::unique_ptr<DBF_Record> record(table.NewRecord());
  uLong crc = crc32(0, nullptr, 0);
  uint32_t unread = 0;
  for (uint32_t n = 0; n < table.RecordCount(); ++n) {
    if (table.GetRecord(n, record.get()))
      crc = crc32(crc, record->Data(), record->RecordSize());
    else
      ++unread;
  }
  std::printf("%s records=%u size=%u crc=%08lx indexes=%u", table.TableName(), table.RecordCount(), table.RecordSize(),
              crc, table.IndexCount());
  if (unread) std::printf(" unread=%u", unread);
  std::printf("\n");
  for (uint32_t i = 0; i < table.IndexCount(); ++i) {
    const DBF_Index* index = table.IndexAt(i);
    if (!index) continue;
    std::printf("  index '%s' field '%s' %s at %u size %u%s keys=%u\n", index->Name(), index->FieldName(),
                TypeName(index->KeyType()), index->KeyOffset(), index->KeySize(), index->IsUnique() ? " unique" : "",
                index->Count());
  }
}

void HexRecords(DBFTable& table) {
  std::unique_ptr<DBF_Record> record(table.NewRecord());
  for (uint32_t n = 0; n < table.RecordCount(); ++n) {
    std::printf("record %u:", n);
    if (!table.GetRecord(n, record.get())) {
      std::printf(" (unreadable)\n");
      continue;
    }
    for (uint32_t i = 0; i < record->RecordSize(); ++i) std::printf("%s%02x", i % 32 ? "" : "\n ", record->Data()[i]);
    std::printf("\n");
  }
}

int Make(uint32_t count) {
  size_t n;
  TableOf* tables = Tables(n);
  bool ok = true;
  for (size_t t = 0; t < n; ++t) {
    DBFTable& table = tables[t].table;
    std::mt19937 rng(static_cast<uint32_t>(t + 1));
    table.Close();
    table.SetFlags(tables[t].flags);
    table.Empty();
    table.Purge();
    table.RemoveIndexFile();
    AddIndexes(table);
    for (uint32_t r = 0; r < count; ++r) ok = table.Append(MakeRecord(table, r, rng).get()) && ok;
    ok = table.StoreDefault() && ok;
    Describe(table);
  }
  return ok ? 0 : 2;
}

int Dump(const char* only) {
  size_t n;
  TableOf* tables = Tables(n);
  bool ok = true, found = false;
  for (size_t t = 0; t < n; ++t) {
    DBFTable& table = tables[t].table;
    if (only && std::strcmp(only, table.TableName()) != 0) continue;
    found = true;
    table.SetFlags(DBFTable::kFileBacked);
    if (!table.Load()) {
      std::printf("%s not loaded (see the library's log)\n", table.TableName());
      ok = false;
      continue;
    }
    Describe(table);
    if (only) HexRecords(table);
  }
  if (!found) std::fprintf(stderr, "dbftool: no table named %s\n", only);
  return ok && found ? 0 : 2;
}

int Start() {
  DBF_LoadAll();
  size_t n;
  TableOf* tables = Tables(n);
  for (size_t t = 0; t < n; ++t) Describe(tables[t].table);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: dbftool make FOLDER [COUNT]\n"
               "       dbftool dump FOLDER [TABLE]\n"
               "       dbftool start FOLDER\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (!DBF_SetPath(argv[2]) || std::strlen(argv[2]) >= 290) {
    std::fprintf(stderr, "dbftool: folder name too long\n");
    return 1;
  }
  try {
    if (command == "make" && argc <= 4) return Make(argc == 4 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 20);
    if (command == "dump" && argc <= 4) return Dump(argc == 4 ? argv[3] : nullptr);
    if (command == "start" && argc == 3) return Start();
  } catch (const DBF_Except& e) {
    std::fprintf(stderr, "dbftool: %s(%d): %s %s\n", e.File(), e.Line(), e.CodeName(), e.Message());
    return 2;
  }
  return Usage();
}
