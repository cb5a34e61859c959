// Body of the value reader's fuzz target: reads values from arbitrary bytes until the reader
// refuses, and checks that every value it accepted holds exactly what it consumed: written back,
// it gives the same bytes. Its numbers and texts go through the conversions and comparisons too.
// The libFuzzer program and the unit test both call it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tables/except.h"
#include "tables/value.h"

namespace tablefuzz {

inline void Exercise(const DBF_Value& v, const DBF_Value& previous) {
  try {
    double d;
    int32_t n;
    uint32_t u;
    if (v.IsNumeric()) {
      v.GetDouble(d);
      v.GetULong(u);
      v.GetLong(n);
    }
  } catch (const DBF_Except&) {
  }
  try {
    v.CompareText("abc");
    v.CompareBytes(previous.Data(), previous.Length());
    v.Compare(previous);
    v.NotEqual(previous);
    v.LessEq(previous);
  } catch (const DBF_Except&) {
  }
  DBF_Value copy(v);
  if (copy.CompareBytes(v.Data(), v.Length()) != 0 && v.Length() != 0) std::abort();
}

// Returns the number of values read.
inline int ReadValues(const uint8_t* data, size_t size) {
  // A buffer of exactly the input's size, so that a read past it is caught by ASan.
  std::vector<uint8_t> in(data, data + size);
  std::FILE* stream = std::tmpfile();
  if (!stream) std::abort();
  if (size) std::fwrite(in.data(), 1, size, stream);
  std::rewind(stream);
  int count = 0;
  DBF_Value previous;
  for (;;) {
    const long start = std::ftell(stream);
    DBF_Value v;
    if (!v.Read(stream)) break;
    const long end = std::ftell(stream);
    if (end <= start || static_cast<size_t>(end) > size) std::abort();
    if (v.Length() > static_cast<size_t>(end - start)) std::abort();
    // Written back, the value is the bytes it was read from.
    char* out = nullptr;
    size_t outSize = 0;
    std::FILE* back = open_memstream(&out, &outSize);
    if (!v.Write(back)) std::abort();
    std::fclose(back);
    const bool same = outSize == static_cast<size_t>(end - start) && std::memcmp(out, in.data() + start, outSize) == 0;
    std::free(out);
    if (!same) std::abort();
    Exercise(v, previous);
    previous = v;
    ++count;
  }
  std::fclose(stream);
  return count;
}

}  // namespace tablefuzz

// ---- the table loaders

#include <random>
#include <string>

#include "tablefixture.h"

namespace tablefuzz {

// An input for the loaders: the data file's length (16 bits), the data file, then the index file.
inline std::vector<uint8_t> TablesInput(const std::string& data, const std::string& index) {
  std::vector<uint8_t> in = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
  in.insert(in.end(), data.begin(), data.end());
  in.insert(in.end(), index.begin(), index.end());
  return in;
}

inline void WriteBytes(const std::string& path, const uint8_t* bytes, size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (n && std::fwrite(bytes, 1, n, f) != n) std::abort();
  std::fclose(f);
}

// What a loaded table holds: its records and its indexes' walks.
inline std::vector<std::vector<int64_t>> Contents(DBFTable& table) {
  std::vector<std::vector<int64_t>> out;
  tabletest::TestRecord record;
  std::vector<int64_t> records;
  for (uint32_t n = 0; n < table.RecordCount(); ++n) {
    const bool ok = table.GetRecord(n, &record);
    records.push_back(ok ? record.Id() : -1);
  }
  out.push_back(records);
  for (uint32_t i = 0; i < table.IndexCount(); ++i) {
    const DBF_Index* index = table.IndexAt(i);
    if (!index) continue;
    std::vector<int64_t> walk = tabletest::Walk(*index);
    if (walk.size() != index->Count() || tabletest::Walk(*index, true).size() != walk.size()) std::abort();
    walk.push_back(index->IsUnique());
    out.push_back(walk);
  }
  return out;
}

// Cursors over each index, bounded by the key of its first entry; what they throw (a field holding
// no number, say) is an answer too.
inline void WalkCursors(DBFTable& table) {
  for (uint32_t i = 0; i < table.IndexCount(); ++i) {
    DBF_Index* index = table.IndexAt(i);
    if (!index || index->Count() == 0) continue;
    DBF_Index::Position first;
    index->Begin(first, false);
    const DBF_KeyValue* key = index->KeyOf(static_cast<uint32_t>(index->RecordAt(first)));
    if (!key) continue;
    try {
      DBF_FilterList filters;
      filters.AddEqual("TestRecord", index->KeyType(), index->KeyOffset(), index->KeySize(), "", *key);
      for (const bool backward : {false, true}) {
        DBF_Cursor cursor(&table, &filters, index, backward);
        int steps = 0;
        for (bool ok = cursor.Rewind(); ok && !cursor.IsAtEnd(); ok = cursor.Next())
          if (++steps > static_cast<int>(index->Count()) + 1) std::abort();
        cursor.Count();
      }
    } catch (const DBF_Except&) {
    }
  }
}

// Loads the table files of an input from `folder`. A refused load must say so in the library's log
// (whose file is emptied first); a load that passes must survive its probes and store and load again
// to the same contents. Returns whether the load passed.
inline bool LoadTables(const uint8_t* in, size_t size, const std::string& folder) {
  const size_t split = size < 2 ? 0 : std::min<size_t>(in[0] | (in[1] << 8), size - 2);
  const uint8_t* data = in + std::min<size_t>(size, 2);
  WriteBytes(folder + "/TEST.DBF", data, split);
  WriteBytes(folder + "/TEST.idx", data + split, size - std::min<size_t>(size, 2) - split);
  DBF_SetPath(folder.c_str());
  WriteBytes(DBF_Log::Path(), nullptr, 0);
  std::vector<std::vector<int64_t>> before;
  {
    tabletest::TestTable table;
    table.SetFlags(DBFTable::kFileBacked);
    if (!table.Load()) {
      if (testsupport::ReadFile(DBF_Log::Path()).find(" refused: ") == std::string::npos) std::abort();
      return false;
    }
    before = Contents(table);
    WalkCursors(table);
    table.SetFileBacked(true);
    if (!table.Store(table.GetFlags() | DBFTable::kFileBacked)) std::abort();
  }
  tabletest::TestTable again;
  again.SetFlags(DBFTable::kFileBacked);
  if (!again.Load() || Contents(again) != before) std::abort();
  return true;
}

// Table files made by the library: three tables with numeric and text indexes, unique and not.
inline std::vector<std::vector<uint8_t>> TableSeeds(const std::string& folder) {
  std::vector<std::vector<uint8_t>> seeds;
  DBF_SetPath(folder.c_str());
  const uint32_t flags[] = {0x30, 0x2C, 0x21};
  for (uint32_t k = 0; k < 3; ++k) {
    {
      tabletest::TestTable table;
      table.SetFlags(flags[k]);
      table.Purge();
      table.AddIdIndex(k == 0);
      table.AddValueIndex();
      if (k != 1) table.AddNameIndex();
      for (uint32_t n = 0; n < 5 + 20 * k; ++n)
        table.Append(std::make_unique<tabletest::TestRecord>(n * 7 % 31, static_cast<int32_t>(n % 5) - 2,
                                                              n % 3 ? "ab" : "b")
                         .get());
      table.StoreDefault();
    }
    seeds.push_back(TablesInput(testsupport::ReadFile(folder + "/TEST.DBF"), testsupport::ReadFile(folder + "/TEST.idx")));
  }
  return seeds;
}

// Changed copies of an input: cut, lengthened, bits flipped, words set to telling values.
inline int MutatedTableRounds(const std::vector<uint8_t>& seed, int rounds, uint32_t rngSeed, const std::string& folder) {
  std::mt19937 rng(rngSeed);
  int loaded = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint8_t> bytes = seed;
    const size_t split = bytes[0] | (bytes[1] << 8);
    switch (rng() % 5) {
      case 0: bytes.resize(2 + rng() % (bytes.size() - 2)); break;
      case 1: bytes.resize(bytes.size() + 1 + rng() % 64, static_cast<uint8_t>(rng())); break;
      case 2:
        for (int n = 0; n < 1 + static_cast<int>(rng() % 3); ++n)
          bytes[2 + rng() % (bytes.size() - 2)] ^= static_cast<uint8_t>(1 << (rng() % 8));
        break;
      default: {
        // The headers of both files hold the counts, sizes, types and offsets.
        const uint32_t values[] = {0, 1, 2, 4, 9, 10, 11, 16, 0xFFFF, 0xFFFFFFFFu, 0x7FFFFFFF, 101,
                                   static_cast<uint32_t>(rng() % 64), static_cast<uint32_t>(rng())};
        const uint32_t v = values[rng() % std::size(values)];
        const size_t at = rng() % 2 ? 2 + rng() % 16 : 2 + split + rng() % std::min<size_t>(120, bytes.size() - 2 - split);
        for (size_t b = 0; b < 4 && at + b < bytes.size(); ++b) bytes[at + b] = static_cast<uint8_t>(v >> (8 * b));
      }
    }
    loaded += LoadTables(bytes.data(), bytes.size(), folder);
  }
  return loaded;
}

}  // namespace tablefuzz
