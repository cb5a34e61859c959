/*
 * Holds the global tables, the vehicle record's field access and the functions that prepare the
 * tables. A vehicle record keeps its numbers as little-endian words at fixed offsets, with the
 * byte count at 8 governing how much of its fixed-size area is in use. Tables are either loaded
 * with given flags or reset to an indexed state without a data file, and DBF_LoadAll does this for
 * all nine.
 */
#include "tables/rectables.h"

#include <new>

#include "tables/le.h"

// In this order: the tables are made at start in the order they stand here and destroyed at exit
// in the reverse order.
DBFAptTable gAptTable;
DBFBrandedPartTable gBrandedPartTable;
DBFPartTable gPartTable;
DBFPersonaTable gPersonaTable;
DBFSkinTable gSkinTable;
DBFStockAssemTable gStockAssemTable;
DBFSVATable gSVATable;
DBFTireAuxTable gTireAuxTable;
DBFVehicleTable gVehicleTable;

// ---- vehicles

DBFVehicleRecord::DBFVehicleRecord(uint32_t first, uint32_t fifth) {
  SetWord(0, first);
  SetWord(16, fifth);
}

uint32_t DBFVehicleRecord::Word(uint32_t at) const { return static_cast<uint32_t>(dbf::LoadLE(Data() + at, 4)); }
void DBFVehicleRecord::SetWord(uint32_t at, uint32_t value) { dbf::StoreLE(Data() + at, value, 4); }

bool DBFVehicleRecord::Read(std::FILE* stream) {
  if (!DBF_Record::Read(stream)) return false;
  // The count comes from the stream, so it is checked against the area before a caller relies on
  // it. On failure the bytes read stay in the record.
  return Length() <= kAreaSize;
}

bool DBFVehicleRecord::GetBytes(std::unique_ptr<uint8_t[]>* out, uint32_t room) const {
  if (!out) return false;
  out->reset();
  const uint32_t count = Length();
  // The output was emptied above, so a refusal leaves it null. A count of zero also leaves it null
  // but returns true; only the result tells the two apart.
  if (room < count || count > kAreaSize) return false;
  if (count == 0) return true;
  out->reset(new (std::nothrow) uint8_t[count]);
  if (!*out) return false;
  std::memcpy(out->get(), Area(), count);
  return true;
}

bool DBFVehicleRecord::SetBytes(const void* bytes, uint32_t count) {
  if ((count && !bytes) || count > kAreaSize) return false;
  SetWord(8, count);
  if (count) std::memcpy(Data() + kAreaOffset, bytes, count);
  return true;
}

bool DBFVehicleRecord::ExportTo(DBFVehicleBlob& blob) const {
  std::unique_ptr<uint8_t[]> bytes;
  // The blob is assigned only after the copy succeeds, so a failed export leaves it as it was.
  if (!GetBytes(&bytes, kAreaSize)) return false;
  blob.first = First();
  blob.count = Length();
  blob.fourth = Fourth();
  blob.bytes = std::move(bytes);
  return true;
}

bool DBFVehicleRecord::ImportFrom(const DBFVehicleBlob& blob) {
  // Checked before the first word is set, so that a refused blob leaves the record unchanged.
  if (blob.count > kAreaSize || (blob.count && !blob.bytes)) return false;
  SetWord(0, blob.first);
  SetWord(12, blob.fourth);
  return SetBytes(blob.bytes.get(), blob.count);
}

// ---- loading

namespace {

bool LoadWith(DBFTable& table, uint32_t flags) {
  table.SetFlags(flags);
  table.Load();
  return true;
}

// Makes sure the table has an index without a name on each unsigned 32-bit field, makes the last
// one unique, removes the data file and sets flag 2.
template <size_t N>
bool Reset(DBFTable& table, uint32_t flags, const uint32_t (&offsets)[N]) {
  table.SetFlags(flags);
  DBF_Index* index = nullptr;
  for (const uint32_t offset : offsets) {
    // Looking first keeps a repeated reset from adding a second index on the same field.
    index = table.FindIndex("", DBF_FT_ULONG, offset, 4, "");
    if (!index) {
      table.AddIndex("", DBF_FT_ULONG, offset, 4, "");
      index = table.FindIndex("", DBF_FT_ULONG, offset, 4, "");
    }
  }
  // After the loop, index is the one for the last offset, so the order of the offsets array
  // decides which field must be unique.
  if (index) index->SetUnique(true);
  table.Purge();
  return table.SetFlag2(true);
}

}  // namespace

bool DBF_LoadBrandedParts(uint32_t flags) { return LoadWith(gBrandedPartTable, flags); }
bool DBF_LoadStockAssems(uint32_t flags) { return LoadWith(gStockAssemTable, flags); }
bool DBF_LoadSVA(uint32_t flags) { return LoadWith(gSVATable, flags); }
bool DBF_LoadTireAux(uint32_t flags) { return LoadWith(gTireAuxTable, flags); }
bool DBF_LoadApts(uint32_t flags) { return LoadWith(gAptTable, flags); }

bool DBF_LoadSkins(uint32_t flags) {
  LoadWith(gSkinTable, flags);
  gSkinTable.SetFlags(flags);
  return true;
}

bool DBF_LoadPersonas(uint32_t flags) {
  LoadWith(gPersonaTable, flags);
  gPersonaTable.SetFileBacked(false);
  return true;
}

bool DBF_ResetParts(uint32_t flags) { return Reset(gPartTable, flags, kPartIndexOffsets); }

bool DBF_ResetVehicles(uint32_t flags) {
  // With one offset, the index on the key word is also the last, and so becomes the unique one.
  static constexpr uint32_t kOffsets[] = {0};
  return Reset(gVehicleTable, flags, kOffsets);
}

bool DBF_LoadAll() {
  DBF_LoadBrandedParts(0x30);
  DBF_LoadStockAssems(0x2E);
  DBF_LoadSkins(0x21);
  DBF_LoadSVA(0x21);
  DBF_LoadTireAux(0x30);
  DBF_LoadApts(0x21);
  DBF_LoadPersonas(0x30);
  // Parts and vehicles are reset and never loaded here, unlike the seven tables above.
  DBF_ResetParts(0x06);
  DBF_ResetVehicles(0x06);
  return true;
}
