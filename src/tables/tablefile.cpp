// The table files: names, loading, storing and removing.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "host/path.h"
#include "tables/except.h"
#include "tables/io.h"
#include "tables/le.h"
#include "tables/log.h"
#include "tables/table.h"

namespace {

const char kSource[] = "Dbf\\DBF_Table";
// These are fixed numbers that the log prints in brackets after kSource. They don't follow where
// the code stands, so edits here leave the log's text as it is.
constexpr int kPurgeLine = 987;
constexpr int kStoreLine = 1008;
constexpr int kLoadLine = 1053;
// The log's "Table size" has always been the size of this class, not of the table.
constexpr int kTableSize = 32;
// Four 4-byte little-endian words: flags, record count, record size and index count. Store writes
// all four; Load uses the first three, since LoadIndexes takes its count from the index file
// itself.
constexpr size_t kFileHeader = 16;

// "wb+" empties an existing file, so it is tried only after "rb+" has failed. Opening a missing
// file therefore creates it.
std::FILE* OpenOrCreate(const std::string& name) {
  const std::string path = host::ResolvePath(name);
  std::FILE* file = std::fopen(path.c_str(), "rb+");
  return file ? file : std::fopen(path.c_str(), "wb+");
}

// A failed fstat gives 0 just as an empty file does, so Load then finds room for no records.
uint64_t FileSize(std::FILE* file) {
  struct stat st;
  return ::fstat(fileno(file), &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

void DBFTable::LogFileOperation(int line, const char* operation) const {
  DBF_Log::Printf("%s(%d): ", kSource, line);
  DBF_Log::Printf(" %s: %12s Table size = %3d   recordsize: %d \n", operation, TableName(), kTableSize,
                  static_cast<int>(RecordSize()));
}

// The result is always false, so a caller can log and fail in one step with ok = Refuse(...). The
// reason is a printf format for at most two unsigned numbers, and the text is cut at 159
// characters.
bool DBFTable::Refuse(const char* reason, uint32_t a, uint32_t b) {
  char text[160];
  std::snprintf(text, sizeof text, reason, a, b);
  DBF_Log::Printf("%s(%d): ", kSource, kLoadLine);
  DBF_Log::Printf(" Load: %12s refused: %s\n", TableName(), text);
  return false;
}

// With the folder "data", the table ITEMS and ".idx" this gives "data\ITEMS.idx". A table without
// a name has no file name.
bool DBFTable::FileName(const char* extension, std::string& out) const {
  const char* name = TableName();
  if (!name || !*name) return false;
  std::string folder = DBF_GetPath();
  // No folder means the current one; a folder ending in either separator takes none more.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  out = folder + name + extension;
  // The name has already been put in out when it proves too long, so out is usable only after a
  // true result.
  return out.size() <= kMaxFileName;
}

bool DBFTable::DataFileName(std::string& out) const { return FileName(".DBF", out); }
bool DBFTable::IndexFileName(std::string& out) const { return FileName(".idx", out); }

// The handle is opened once and kept in dataFile_ for later calls. Callers must not fclose it;
// CloseDataFile does that.
std::FILE* DBFTable::OpenDataFile() {
  if (dataFile_) return dataFile_;
  std::string name;
  if (!IsFileBacked() || !DataFileName(name)) return nullptr;
  dataFile_ = OpenOrCreate(name);
  return dataFile_;
}

// Unlike the data file, this opens a new handle on each call, and the caller has to close it.
std::FILE* DBFTable::OpenIndexFile() const {
  std::string name;
  if (!IsFileBacked() || !IndexFileName(name)) return nullptr;
  return OpenOrCreate(name);
}

void DBFTable::CloseDataFile() {
  if (dataFile_) std::fclose(dataFile_);
  dataFile_ = nullptr;
}

// Records count from 0: with 100-byte records, n = 3 starts 300 bytes after the header. The size
// test keeps a record of another layout from being read at these offsets.
bool DBFTable::ReadRecord(uint32_t n, DBF_Record* record) {
  if (!record || record->RecordSize() != RecordSize() || n >= recordCount_) return false;
  std::FILE* file = OpenDataFile();
  if (!file || fseeko(file, kHeaderSize + static_cast<off_t>(n) * RecordSize(), SEEK_SET) != 0) return false;
  return record->Read(file);
}

// The header is checked against the class and the file's size before the members take its values.
// A failure in the store or in LoadIndexes comes after that and doesn't go through refused().
bool DBFTable::Load() {
  LogFileOperation(kLoadLine, "Load");
  Close();
  // A refused load leaves the table empty, with a store, so that it can still be filled.
  const auto refused = [this] {
    CloseDataFile();
    store_ = std::make_unique<DBF_TableStore>(this);
    return false;
  };
  if (!IsFileBacked()) {
    store_ = std::make_unique<DBF_TableStore>(this);
    return true;
  }
  std::FILE* file = OpenDataFile();
  if (!file) return refused();
  uint8_t head[kFileHeader];
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, file) != sizeof head) {
    Refuse("a data file of fewer than 16 bytes");
    return refused();
  }
  const auto word = [&](size_t at) { return static_cast<uint32_t>(dbf::LoadLE(head + at, 4)); };
  const uint32_t flags = word(0), count = word(4), size = word(8);
  // A fresh record tells what size the class expects. With no record that size is 0, so a file
  // with any other size is refused.
  std::unique_ptr<DBF_Record> probe(NewRecord());
  const uint32_t classSize = probe ? probe->RecordSize() : 0;
  if (size != classSize) {
    Refuse("records of %u bytes, not %u", size, classSize);
    return refused();
  }
  const uint64_t bytes = FileSize(file);
  // Only whole records count: 250 bytes after the header at 100 bytes a record hold 2, so a count
  // of 3 is refused. Testing size first avoids a division by zero.
  const uint64_t held = bytes > kHeaderSize && size ? (bytes - kHeaderSize) / size : 0;
  if (count > held) {
    // The cast loses nothing, because held is below the 32-bit count here.
    Refuse("a record count of %u, with %u records in the file", count, static_cast<uint32_t>(held));
    return refused();
  }
  flags_ = flags;
  recordCount_ = count;
  recordSize_ = size;
  store_ = std::make_unique<DBF_TableStore>(this);
  if ((flags_ & kLoadAll) && !store_->Load()) return false;
  return LoadIndexes();
}

bool DBFTable::LoadIndexes() {
  if (!IsFileBacked()) return true;
  DropIndexes();
  std::FILE* file = OpenIndexFile();
  if (!file) return false;
  uint32_t count = 0;
  bool ok;
  {
    dbf::ByteReader in(file);
    ok = in.TakeU32(count);
  }
  if (!ok) {
    Refuse("an index file of fewer than 4 bytes");
  } else if (count > dbf::BytesLeft(file) / DBF_Index::kFileHeader) {
    // The count is tested before the resize, so a damaged one can't ask for a huge vector.
    ok = Refuse("%u indexes in an index file of %u bytes", count, static_cast<uint32_t>(FileSize(file)));
  } else {
    indexes_.resize(count);
    for (uint32_t i = 0; i < count && ok; ++i) {
      // An index stays in its slot even when its read fails.
      indexes_[i] = std::make_unique<DBF_Index>();
      // A failure ends the loop and leaves the later slots null, so code that walks indexes_ must
      // test each slot. An index with a DBF_FT_NULL key has no field to fit into the record.
      if (!indexes_[i]->Read(file))
        ok = Refuse("index %u of the index file", i);
      else if (indexes_[i]->KeyType() != DBF_FT_NULL && !indexes_[i]->FieldFits(RecordSize()))
        ok = Refuse("index %u lies outside the %u-byte record", i, RecordSize());
    }
  }
  std::fclose(file);
  // Counted even after a failure, since the old indexes are gone by then.
  ++changes_;
  return ok;
}

// Writes the header and the indexes, not the records. The flags come from the argument, and flags_
// is left as it was.
bool DBFTable::Store(uint32_t flags) {
  LogFileOperation(kStoreLine, "Store");
  if (!IsFileBacked()) return true;
  std::FILE* file = OpenDataFile();
  if (!file) return false;
  uint8_t head[kFileHeader];
  dbf::StoreLE(head, flags, 4);
  dbf::StoreLE(head + 4, recordCount_, 4);
  dbf::StoreLE(head + 8, recordSize_, 4);
  dbf::StoreLE(head + 12, IndexCount(), 4);
  // The data file stays open, so without the flush the header could wait in the stream's buffer
  // and a write error would go unnoticed here.
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(head, 1, sizeof head, file) != sizeof head ||
      std::fflush(file) != 0)
    return false;
  return StoreIndexes();
}

bool DBFTable::StoreIndexes() {
  if (!IsFileBacked()) return true;
  // OpenOrCreate doesn't shorten an existing file, so without the removal the tail of a longer old
  // one would stay behind the new indexes.
  RemoveIndexFile();
  std::FILE* file = OpenIndexFile();
  if (!file) return false;
  // Null slots are left out of both the count and the writing: three slots with one null give a
  // count of 2 and two indexes.
  uint32_t held = 0;
  for (const auto& index : indexes_) held += index != nullptr;
  uint8_t word[4];
  dbf::StoreLE(word, held, 4);
  bool ok = std::fwrite(word, 1, sizeof word, file) == sizeof word;
  for (const auto& index : indexes_)
    if (ok && index) ok = index->Write(file);
  // fclose stands first so that the file is closed even when ok is false. Its own result matters
  // too, as buffered bytes may fail to be written only then.
  return std::fclose(file) == 0 && ok;
}

// Removes the data file only; the index file has RemoveIndexFile. True means that the table is
// file-backed, whatever std::remove reported.
bool DBFTable::Purge() {
  LogFileOperation(kPurgeLine, "Purge");
  if (!IsFileBacked()) return false;
  // Closed first: writes to a removed file that stays open would be lost with it.
  CloseDataFile();
  std::string name;
  if (DataFileName(name)) std::remove(host::ResolvePath(name).c_str());
  return true;
}

bool DBFTable::RemoveIndexFile() {
  if (!IsFileBacked()) return false;
  std::string name;
  if (IndexFileName(name)) std::remove(host::ResolvePath(name).c_str());
  return true;
}
