/*
 * Moves records and keys between memory and streams, reaching the bytes through the virtual Data
 * and RecordSize so that the same code serves derived records of other sizes.
 */
#include "tables/record.h"

#include <algorithm>
#include <cstring>

#include "tables/except.h"
#include "tables/filter.h"

void DBF_Record::Clear() { std::memset(Data(), 0, RecordSize()); }

bool DBF_Record::SetKey(const uint32_t* key) {
  if (key) std::memcpy(Data(), key, std::min<size_t>(sizeof *key, RecordSize()));
  return false;
}

bool DBF_Record::GetKey(uint32_t* key) const {
  if (key) {
    *key = 0;
    std::memcpy(key, Data(), std::min<size_t>(sizeof *key, RecordSize()));
  }
  return false;
}

bool DBF_Record::Read(std::FILE* stream) {
  if (!stream) return false;
  Init();
  return std::fread(Data(), RecordSize(), 1, stream) == 1;
}

bool DBF_Record::Write(std::FILE* stream) const {
  if (!stream) return false;
  return std::fwrite(Data(), RecordSize(), 1, stream) == 1;
}

bool DBF_Record::Fill(const DBF_MemberList* members) {
  if (!members) return true;
  const uint32_t recordSize = RecordSize();
  uint8_t* bytes = Data();
  for (const DBF_Member* member = members->First(); member; member = member->Next()) {
    DBF_FieldType type;
    uint32_t offset = 0, size = 0;
    member->GetInfo(&type, &offset, &size);
    // Subtracting only once offset is known to be below recordSize keeps the test from wrapping.
    // In a 16-byte record, offset 12 with size 8 throws because 8 > 4; offset 16 throws even with
    // size 0.
    if (offset >= recordSize || size > recordSize - offset) DBF_Throw(eDBFE_StructureMismatch, "Dbf\\DBF_Record", 112, "");
    // A value longer than its member is cut to the member's size; a 3-byte value in an 8-byte
    // member copies 3 bytes and zeroes 5.
    const size_t n = std::min<size_t>(size, member->Length());
    if (n) std::memcpy(bytes + offset, member->Data(), n);
    std::memset(bytes + offset + n, 0, size - n);
  }
  return true;
}

void DBF_KeyValue::Clear() {
  DBF_Value::Clear();
  ClearFlag();
}

bool DBF_KeyValue::Read(std::FILE* stream) {
  if (!DBF_Value::Read(stream)) return false;
  const int flag = std::fgetc(stream);
  // When the stream ends here, the value has already been read but flag_ keeps its earlier
  // setting.
  if (flag == EOF) return false;
  flag_ = static_cast<uint8_t>(flag);
  return true;
}

bool DBF_KeyValue::Write(std::FILE* stream) const {
  return DBF_Value::Write(stream) && std::fputc(flag_, stream) != EOF;
}
