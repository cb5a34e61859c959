// A small record and table for the table tests, a private folder for their files, and walks that
// read an index or a cursor out into plain vectors.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "support.h"
#include "tables/cursor.h"
#include "tables/except.h"
#include "tables/index.h"
#include "tables/rectables.h"
#include "tables/table.h"

namespace tabletest {

// 16 bytes: an unsigned id at 0, a signed value at 4, a text of up to 7 characters at 8. Counts
// its reads from files.
class TestRecord : public DBF_SizedRecord<TestRecord, 16> {
 public:
  static constexpr uint32_t kId = 0, kValue = 4, kName = 8, kNameSize = 8;
  static inline int reads = 0;

  TestRecord() = default;
  TestRecord(uint32_t id, int32_t value, const char* name = "") {
    std::memcpy(Data() + kId, &id, 4);
    std::memcpy(Data() + kValue, &value, 4);
    std::strncpy(reinterpret_cast<char*>(Data() + kName), name, kNameSize - 1);
  }
  const char* ClassName() const override { return "TestRecord"; }
  bool Read(std::FILE* stream) override {
    ++reads;
    return DBF_Record::Read(stream);
  }
  uint32_t Id() const {
    uint32_t v;
    std::memcpy(&v, Data() + kId, 4);
    return v;
  }
  int32_t Value() const {
    int32_t v;
    std::memcpy(&v, Data() + kValue, 4);
    return v;
  }
  std::string Name() const { return reinterpret_cast<const char*>(Data() + kName); }
};

class TestTable : public DBF_RecordTable<TestRecord> {
 public:
  explicit TestTable(const char* name = "TEST") : DBF_RecordTable(name) {}
  bool AddIdIndex(bool unique = false) {
    if (!AddIndex("id", DBF_FT_ULONG, TestRecord::kId, 4, "byId")) return false;
    return !unique || IndexAt(IndexCount() - 1)->SetUnique(true);
  }
  bool AddValueIndex() { return AddIndex("value", DBF_FT_LONG, TestRecord::kValue, 4, "byValue"); }
  bool AddNameIndex() { return AddIndex("name", DBF_FT_TEXT, TestRecord::kName, TestRecord::kNameSize, "byName"); }
};

// A private log and settings store, with the library's folder in a scratch folder of its own.
class FolderEnv : public LogEnv {
 public:
  FolderEnv() { DBF_SetPath(env().dir().c_str()); }
  ~FolderEnv() { DBF_SetPath(""); }
  std::string File(const std::string& name) const { return env().path(name); }
};

// The record numbers of an index in key order, forward or backward.
inline std::vector<int64_t> Walk(const DBF_Index& index, bool backward = false) {
  std::vector<int64_t> out;
  DBF_Index::Position pos;
  index.Begin(pos, backward);
  while (!index.AtEnd(pos)) {
    out.push_back(index.RecordAt(pos));
    if (backward)
      index.Previous(pos);
    else
      index.Next(pos);
  }
  return out;
}

// The record numbers a cursor delivers, to its end.
inline std::vector<int64_t> Delivered(DBF_Cursor& cursor) {
  std::vector<int64_t> out;
  for (bool ok = cursor.Rewind(); ok && !cursor.IsAtEnd(); ok = cursor.Next()) out.push_back(cursor.RecordNumber());
  return out;
}

}  // namespace tabletest
