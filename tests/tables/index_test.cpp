// Indexes: key order with equal keys in arrival order, finding, uniqueness, changing keys,
// positions across changes, and the index file form.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <random>

#include <unistd.h>

#include "tablefixture.h"

namespace {

using tabletest::Walk;

DBF_Index UlongIndex() { return DBF_Index("id", DBF_FT_ULONG, "byId", 0, 4, 16); }

template <typename T>
T KeyAs(const DBF_KeyValue* key) {
  T value{};
  if (key) std::memcpy(&value, key->Data(), sizeof value);
  return value;
}

TEST(Index, EqualKeysKeepTheirArrivalOrder) {
  DBF_Index index("id", DBF_FT_ULONG, "byId", 0, 4, 16);
  const uint32_t keys[] = {5, 3, 5, 1};
  for (uint32_t n = 0; n < 4; ++n) ASSERT_TRUE(index.Insert(n, keys[n]));
  EXPECT_EQ(Walk(index), (std::vector<int64_t>{3, 1, 0, 2}));
  EXPECT_EQ(Walk(index, true), (std::vector<int64_t>{2, 0, 1, 3}));
  EXPECT_EQ(index.FindUnsigned(5), 0);
  EXPECT_EQ(index.Find(DBF_Value(5u), true), 2);
  EXPECT_EQ(index.FindUnsigned(4), -1);
  // The smallest key, held once, is its own last.
  EXPECT_EQ(index.Find(DBF_Value(1u), true), 3);
  // A number of another type finds the same keys.
  EXPECT_EQ(index.FindSigned(3), 1);
  EXPECT_EQ(index.FindReal(5.75f), 0);
  EXPECT_EQ(index.Count(), 4u);
}

TEST(Index, UniqueOnlyWithoutDuplicates) {
  DBF_Index index("id", DBF_FT_ULONG, "byId", 0, 4, 16);
  for (uint32_t n = 0; n < 3; ++n) index.InsertRecord(n, std::make_unique<tabletest::TestRecord>(n == 2 ? 0 : n, 0).get());
  EXPECT_TRUE(index.HasDuplicates());
  EXPECT_FALSE(index.SetUnique(true));
  EXPECT_FALSE(index.IsUnique());
  EXPECT_TRUE(index.UpdateRecord(2, nullptr));
  EXPECT_TRUE(index.SetUnique(true));
  EXPECT_TRUE(index.IsUnique());
  EXPECT_THROW(index.Insert(9, 1u), DBFE_KeyViolation);
  EXPECT_EQ(index.Count(), 2u);
  EXPECT_TRUE(index.SetUnique(false));
  EXPECT_TRUE(index.Insert(9, 1u));
}

TEST(Index, KeyViolationsNameTheirPlace) {
  struct Case {
    DBF_FieldType type;
    uint32_t size;
    std::function<bool(DBF_Index&)> insert;
    int line;
  };
  const uint8_t bytes[4] = {1, 2, 3, 4};
  const Case cases[] = {
      {DBF_FT_ULONG, 4, [](DBF_Index& i) { return i.Insert(0, 7u); }, 1120},
      {DBF_FT_LONG, 4, [](DBF_Index& i) { return i.Insert(0, -7); }, 1147},
      {DBF_FT_FLOAT, 4, [](DBF_Index& i) { return i.Insert(0, 7.5f); }, 1174},
      {DBF_FT_TEXT, 8, [](DBF_Index& i) { return i.Insert(0, "seven"); }, 1201},
      {DBF_FT_BINARY, 4, [&](DBF_Index& i) { return i.Insert(0, bytes, sizeof bytes); }, 1227},
  };
  for (const Case& c : cases) {
    DBF_Index index("f", c.type, "i", 0, c.size, 16);
    ASSERT_TRUE(index.SetUnique(true));
    ASSERT_TRUE(c.insert(index)) << c.line;
    try {
      c.insert(index);
      ADD_FAILURE() << "no violation for line " << c.line;
    } catch (const DBFE_KeyViolation& e) {
      EXPECT_EQ(e.Code(), eDBFE_KeyViolation);
      EXPECT_STREQ(e.File(), "Dbf\\DBF_Index");
      EXPECT_EQ(e.Line(), c.line);
    }
    EXPECT_EQ(index.Count(), 1u) << c.line;
  }
}

TEST(Index, DoubleKeysHoldTheNearestFloat) {
  DBF_Index index("d", DBF_FT_DOUBLE, "byD", 0, 8, 16);
  ASSERT_EQ(index.KeyType(), DBF_FT_DOUBLE);
  tabletest::TestRecord record;
  const double tenth = 0.1;
  std::memcpy(record.Data(), &tenth, 8);
  ASSERT_TRUE(index.InsertRecord(0, &record));
  const DBF_KeyValue* key = index.KeyOf(0);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Type(), DBF_FT_DOUBLE);
  ASSERT_EQ(key->Length(), 8);
  double held;
  std::memcpy(&held, key->Data(), 8);
  EXPECT_EQ(held, static_cast<double>(0.1f));
  EXPECT_NE(held, 0.1);
  EXPECT_TRUE(key->IsFlagged());
}

TEST(Index, RemovalLowersTheCountButNotTheLoadedCount) {
  DBF_Index index = UlongIndex();
  for (uint32_t n = 0; n < 3; ++n) index.InsertRecord(n, std::make_unique<tabletest::TestRecord>(10 + n, 0).get());
  EXPECT_EQ(index.Count(), 3u);
  EXPECT_EQ(index.LoadedCount(), 3u);
  EXPECT_TRUE(index.UpdateRecord(1, nullptr));
  EXPECT_TRUE(index.UpdateRecord(7, nullptr));  // no entry: nothing to remove
  EXPECT_EQ(index.Count(), 2u);
  EXPECT_EQ(index.LoadedCount(), 3u);
  EXPECT_EQ(index.KeyOf(1), nullptr);
  index.Clear();
  EXPECT_EQ(index.Count(), 0u);
  EXPECT_EQ(index.LoadedCount(), 0u);
}

TEST(Index, TextsOrderByContentShorterFirst) {
  DBF_Index index("name", DBF_FT_TEXT, "byName", 8, 8, 16);
  const char* names[] = {"ab", "abc", "a", "b", "ab", ""};
  for (uint32_t n = 0; n < 6; ++n) ASSERT_TRUE(index.Insert(n, names[n]));
  EXPECT_EQ(Walk(index), (std::vector<int64_t>{5, 2, 0, 4, 1, 3}));
  // The keys equal to "ab" are exactly one run: neither "a" nor "abc" is in it.
  EXPECT_EQ(index.FindText("ab"), 0);
  EXPECT_EQ(index.Find(DBF_Value("ab"), true), 4);
  EXPECT_EQ(index.FindText("abd"), -1);
  EXPECT_EQ(index.FindText(""), 5);
  // Numbers are no keys of a text index.
  EXPECT_THROW(index.FindUnsigned(1), DBF_Except);
  EXPECT_THROW(index.Insert(9, 1u), DBF_Except);
  // A text record field ends at its terminator, within the key size.
  tabletest::TestRecord record(0, 0, "abc");
  EXPECT_EQ(index.FindRecord(&record), 1);
}

TEST(Index, NumbersAreNoTextsAndTheWrongSizeLeavesItUndefined) {
  DBF_Index index = UlongIndex();
  EXPECT_FALSE(index.Insert(0, "12"));
  EXPECT_EQ(index.Count(), 0u);
  EXPECT_EQ(index.FindText("12"), -1);  // an empty index compares nothing
  index.Insert(0, 12u);
  EXPECT_THROW(index.FindText("12"), DBF_Except);

  DBF_Index wrong("id", DBF_FT_ULONG, "byId", 0, 2, 16);
  EXPECT_EQ(wrong.KeyType(), DBF_FT_NULL);
  EXPECT_FALSE(wrong.InsertRecord(0, std::make_unique<tabletest::TestRecord>(1, 0).get()));
  EXPECT_EQ(wrong.FindRecord(nullptr), -1);
}

TEST(Index, NewKeysGoAfterTheirEquals) {
  DBF_Index index = UlongIndex();
  for (uint32_t n = 0; n < 4; ++n) index.Insert(n, n * 10);  // 0 10 20 30
  EXPECT_TRUE(index.SetKeyOfRecord(0, 20u));
  EXPECT_EQ(Walk(index), (std::vector<int64_t>{1, 2, 0, 3}));
  DBF_Index::Position pos;
  index.PositionOf(pos, 3);
  EXPECT_TRUE(index.SetKeyAt(pos, 5u));
  EXPECT_EQ(index.RecordAt(pos), 3);  // the position goes with its entry
  EXPECT_EQ(Walk(index), (std::vector<int64_t>{3, 1, 2, 0}));
  EXPECT_FALSE(index.SetKeyOfRecord(99, 1u));
  // Re-keying keeps the flag and tests no uniqueness.
  index.SetUnique(true);
  EXPECT_TRUE(index.SetKeyOfRecord(1, 5u));
  EXPECT_TRUE(index.HasDuplicates());
  EXPECT_TRUE(index.KeyOf(1)->IsFlagged());
  // A value the type can't take changes nothing.
  DBF_Index small("b", DBF_FT_UBYTE, "byB", 0, 1, 16);
  small.Insert(0, 7u);
  EXPECT_THROW(small.SetKeyOfRecord(0, 300), DBF_Except);
  EXPECT_EQ(small.FindUnsigned(7), 0);
}

TEST(Index, PositionsSurviveChanges) {
  DBF_Index index = UlongIndex();
  for (uint32_t n = 0; n < 100; ++n) index.Insert(n, n * 2);
  DBF_Index::Position pos;
  index.PositionOf(pos, 50);  // key 100
  // Enough keys on both sides to split its block several times.
  for (uint32_t n = 100; n < 1100; ++n) index.Insert(n, (n % 2) ? 1u : 199u);
  EXPECT_EQ(index.RecordAt(pos), 50);
  index.Next(pos);
  EXPECT_EQ(index.RecordAt(pos), 51);
  // Its entry gone, the position stands between its neighbours.
  index.UpdateRecord(51, nullptr);
  EXPECT_EQ(index.RecordAt(pos), -1);
  EXPECT_FALSE(index.AtEnd(pos));
  DBF_Index::Position back = pos;
  index.Next(pos);
  EXPECT_EQ(index.RecordAt(pos), 52);
  index.Previous(back);
  EXPECT_EQ(index.RecordAt(back), 50);
  // The end lies before the first and after the last entry.
  DBF_Index::Position end;
  index.Next(end);
  EXPECT_EQ(index.RecordAt(end), 0);
  index.Previous(end);
  EXPECT_TRUE(index.AtEnd(end));
  index.Previous(end);
  EXPECT_EQ(index.Find(DBF_Value(199u), true), index.RecordAt(end));
}

}  // namespace

// Brings an index to the end of its arrival numbers without billions of inserts.
struct DBF_IndexTestAccess {
  static void NearSeqLimit(DBF_Index& index, uint32_t left) { index.nextSeq_ = DBF_Index::kSeqLimit - left; }
};

namespace {

// When arrival numbers run out they move down past the oldest entry's: positions, the order of
// equal keys and look-ups by record number are as before, also for an entry that has gone.
TEST(Index, ArrivalNumbersRunningOutMoveDown) {
  DBF_Index index = UlongIndex();
  for (uint32_t n = 0; n < 300; ++n) index.Insert(n, n % 3);
  for (uint32_t n = 0; n < 200; ++n) index.UpdateRecord(n, nullptr);
  DBF_Index::Position pos, gone;
  index.PositionOf(pos, 202);  // key 1
  index.PositionOf(gone, 203);  // key 2, after 200
  ASSERT_NE(index.KeyOf(260), nullptr);  // starts the table by record number
  DBF_IndexTestAccess::NearSeqLimit(index, 2);
  for (uint32_t n = 300; n < 400; ++n) index.Insert(n, n % 3);
  index.UpdateRecord(203, nullptr);
  std::vector<int64_t> expected;
  for (uint32_t key = 0; key < 3; ++key)
    for (uint32_t n = 200 + (key + 1) % 3; n < 400; n += 3)
      if (n != 203) expected.push_back(n);
  EXPECT_EQ(Walk(index), expected);
  EXPECT_EQ(index.RecordAt(pos), 202);
  index.Next(pos);
  EXPECT_EQ(index.RecordAt(pos), 205);
  // The removed entry's position stands between its neighbours of equal key.
  EXPECT_EQ(index.RecordAt(gone), -1);
  DBF_Index::Position before = gone;
  index.Next(gone);
  EXPECT_EQ(index.RecordAt(gone), 206);
  index.Previous(before);
  EXPECT_EQ(index.RecordAt(before), 200);
  EXPECT_EQ(KeyAs<uint32_t>(index.KeyOf(352)), 1u);
}

// When the oldest entry is too old for that, the numbers are given afresh: equal keys keep their
// order, and a position finds its entry by its record number.
TEST(Index, ArrivalNumbersGivenAfreshKeepOrderAndPositions) {
  DBF_Index index = UlongIndex();
  for (uint32_t n = 0; n < 300; ++n) index.Insert(n, n % 3);
  DBF_Index::Position pos;
  index.PositionOf(pos, 151);  // key 1
  ASSERT_NE(index.KeyOf(10), nullptr);
  DBF_IndexTestAccess::NearSeqLimit(index, 2);
  for (uint32_t n = 300; n < 600; ++n) index.Insert(n, n % 3);
  std::vector<int64_t> expected;
  for (uint32_t key = 0; key < 3; ++key)
    for (uint32_t n = key; n < 600; n += 3) expected.push_back(n);
  EXPECT_EQ(Walk(index), expected);
  EXPECT_EQ(index.RecordAt(pos), 151);
  index.Next(pos);
  EXPECT_EQ(index.RecordAt(pos), 154);
  EXPECT_EQ(KeyAs<uint32_t>(index.KeyOf(451)), 1u);
  // Entries arriving after it go after their equals, also when it happens again at once.
  DBF_IndexTestAccess::NearSeqLimit(index, 0);
  EXPECT_TRUE(index.SetKeyOfRecord(0, 1u));
  EXPECT_EQ(index.Find(DBF_Value(1u), true), 0);
  EXPECT_EQ(index.Find(DBF_Value(0u), false), 3);
}

// Many random keys against a multimap of (key, arrival) as the model.
TEST(Index, AgreesWithAMultimapOverRandomChanges) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    DBF_Index index("v", DBF_FT_LONG, "byV", 4, 4, 16);
    std::multimap<int32_t, uint32_t> model;
    std::map<uint32_t, int32_t> keyOf;
    uint32_t next = 0;
    for (int step = 0; step < 6000; ++step) {
      const int what = rng() % 10;
      if (what < 6 || keyOf.empty()) {
        const int32_t key = static_cast<int32_t>(rng() % 400) - 200;
        index.Insert(next, key);
        model.emplace(key, next);
        keyOf[next++] = key;
      } else {
        auto victim = keyOf.begin();
        std::advance(victim, rng() % keyOf.size());
        const uint32_t n = victim->first;
        auto range = model.equal_range(victim->second);
        for (auto it = range.first; it != range.second; ++it)
          if (it->second == n) {
            model.erase(it);
            break;
          }
        if (what < 8) {
          index.UpdateRecord(n, nullptr);
          keyOf.erase(victim);
        } else {
          const int32_t key = static_cast<int32_t>(rng() % 400) - 200;
          ASSERT_TRUE(index.SetKeyOfRecord(n, key));
          model.emplace(key, n);
          victim->second = key;
        }
      }
    }
    std::vector<int64_t> expected;
    for (const auto& [key, n] : model) expected.push_back(n);
    ASSERT_EQ(Walk(index), expected) << seed;
    ASSERT_EQ(index.Count(), model.size());
    for (int32_t key = -201; key <= 200; key += 7) {
      const auto range = model.equal_range(key);
      const bool none = range.first == range.second;
      const int64_t first = none ? -1 : int64_t{range.first->second};
      const int64_t last = none ? -1 : int64_t{std::prev(range.second)->second};
      EXPECT_EQ(index.FindSigned(key), first) << key;
      EXPECT_EQ(index.Find(DBF_Value(key), true), last) << key;
    }
    for (const auto& [n, key] : keyOf) ASSERT_EQ(KeyAs<int32_t>(index.KeyOf(n)), key);
  }
}

TEST(Index, RecordNumbersFarApartOrTwiceAreFound) {
  DBF_Index index = UlongIndex();
  index.Insert(4000000000u, 7u);
  index.Insert(3, 9u);
  index.Insert(3, 1u);  // the same record number twice: its first entry in key order counts
  EXPECT_EQ(KeyAs<uint32_t>(index.KeyOf(4000000000u)), 7u);
  EXPECT_EQ(KeyAs<uint32_t>(index.KeyOf(3)), 1u);
  index.UpdateRecord(3, nullptr);
  EXPECT_EQ(KeyAs<uint32_t>(index.KeyOf(3)), 9u);
  EXPECT_EQ(index.Count(), 2u);
}

TEST(Index, WrittenAndReadBackItIsTheSame) {
  DBF_Index index("name", DBF_FT_TEXT, "byName", 8, 8, 16);
  const char* names[] = {"kilo", "alfa", "kilo", "", "zulu"};
  for (uint32_t n = 0; n < 5; ++n) index.Insert(n * 3, names[n]);
  index.SetUnique(false);
  const std::string bytes = tabletest::WrittenBy([&](std::FILE* f) { ASSERT_TRUE(index.Write(f)); });

  std::FILE* in = tabletest::StreamOf(bytes + "trailing");
  DBF_Index back;
  ASSERT_TRUE(back.Read(in));
  // The reader stops right after its index.
  char rest[9] = {};
  EXPECT_EQ(std::fread(rest, 1, 8, in), 8u);
  EXPECT_STREQ(rest, "trailing");
  std::fclose(in);

  DBF_FieldType type;
  uint32_t offset, size, recordSize;
  back.GetDefinition(&type, &offset, &size, &recordSize);
  EXPECT_EQ(type, DBF_FT_TEXT);
  EXPECT_EQ(offset, 8u);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(recordSize, 16u);
  EXPECT_STREQ(back.Name(), "byName");
  EXPECT_STREQ(back.FieldName(), "name");
  EXPECT_EQ(Walk(back), Walk(index));
  EXPECT_EQ(back.LoadedCount(), back.Count());
  EXPECT_EQ(back.Count(), 5u);
  EXPECT_TRUE(back.KeyOf(0)->IsFlagged());
  EXPECT_EQ(tabletest::WrittenBy([&](std::FILE* f) { back.Write(f); }), bytes);
}

TEST(Index, WriteLogsItsSize) {
  tabletest::LogEnv log;
  DBF_Index index = UlongIndex();
  tabletest::WrittenBy([&](std::FILE* f) { index.Write(f); });
  EXPECT_EQ(log.Text(), "Dbf\\DBF_Index(362):  DBF_Index size = 116\n");
  EXPECT_FALSE(index.Write(nullptr));
  EXPECT_FALSE(index.Read(nullptr));
}

TEST(Index, BuildTakesEveryRecordOfADataFile) {
  std::string data;
  for (uint32_t id : {30u, 10u, 20u}) {
    tabletest::TestRecord r(id, 0);
    data.append(reinterpret_cast<const char*>(r.Data()), 16);
  }
  data += "short";  // a part record at the end is no record
  std::FILE* f = tabletest::StreamOf(data);
  DBF_Index index = UlongIndex();
  index.Insert(77, 1u);
  tabletest::TestRecord scratch;
  EXPECT_FALSE(index.Build(f, nullptr));
  ASSERT_TRUE(index.Build(f, &scratch));
  std::fclose(f);
  EXPECT_EQ(Walk(index), (std::vector<int64_t>{1, 2, 0}));
  EXPECT_EQ(index.LoadedCount(), 3u);
  DBF_Index outside("x", DBF_FT_ULONG, "x", 14, 4, 16);
  std::FILE* g = tabletest::StreamOf(data);
  EXPECT_FALSE(outside.Build(g, &scratch));
  std::fclose(g);
}

// ---- large number index files: read straight into the blocks where the stream is a file, through
// the buffer otherwise

// The bytes an index file holds, read back from a stream.
std::string BytesOf(std::FILE* f) {
  std::string bytes;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
  return bytes;
}

// A stream over the bytes: a file, or memory the library can only read through the C library
// (the bytes must outlive it).
std::FILE* Over(std::string& bytes, bool file) {
  return file ? tabletest::StreamOf(bytes) : fmemopen(bytes.data(), bytes.size(), "r");
}

// ULONG keys n / 3, so that equal keys run across block edges; the file as the library writes it.
constexpr uint32_t kFileKeys = 30000;
std::string ThirdsFile() {
  DBF_Index index = UlongIndex();
  for (uint32_t n = 0; n < kFileKeys; ++n) index.Insert(n, n / 3);
  return tabletest::WrittenBy([&](std::FILE* f) { ASSERT_TRUE(index.Write(f)); });
}

constexpr size_t kUlongEntry = 1 + 4 + 1 + 4;

void PutWord(std::string& bytes, size_t at, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(word >> (8 * i));
}

// Where a change to one entry lands: at the start, on both sides of block edges, well into the
// file (past the first read), at the end.
const uint32_t kEntriesToSpoil[] = {0, 1, 127, 128, 129, 255, 256, 26000, kFileKeys - 1};

TEST(IndexFile, AnEntryOutOfOrderIsSortedInWhereverItIs) {
  const std::string good = ThirdsFile();
  for (const bool file : {true, false})
    for (const uint32_t at : kEntriesToSpoil) {
      std::string bytes = good;
      const uint32_t key = at % 2 ? 0 : kFileKeys;  // below or above every other
      PutWord(bytes, DBF_Index::kFileHeader + at * kUlongEntry + 1, key);
      DBF_Index model = UlongIndex();
      for (uint32_t n = 0; n < kFileKeys; ++n) model.Insert(n, n == at ? key : n / 3);
      bytes += "after";
      std::FILE* in = Over(bytes, file);
      DBF_Index back;
      ASSERT_TRUE(back.Read(in)) << at << " " << file;
      char rest[6] = {};
      EXPECT_EQ(std::fread(rest, 1, 5, in), 5u);
      EXPECT_STREQ(rest, "after");
      std::fclose(in);
      EXPECT_EQ(back.Count(), kFileKeys);
      EXPECT_EQ(Walk(back), Walk(model)) << at << " " << file;
      EXPECT_EQ(KeyAs<uint32_t>(back.KeyOf(at)), key);
      EXPECT_TRUE(tabletest::WrittenBy([&](std::FILE* f) { back.Write(f); }) ==
                  tabletest::WrittenBy([&](std::FILE* f) { model.Write(f); }));
    }
}

// Keys on the far side of the sign bit: ULONG keys from 0x80000000 up with one entry of 5 (below
// them all, though not as a signed word), LONG keys below zero with one of INT32_MIN (below them
// all, though not as an unsigned word), among the first entries, at the start of a run of eight
// and of a block, at the end. Read back, the odd entry is sorted in.
TEST(IndexFile, KeysAcrossTheSignBitAreOrderedAsTheirType) {
  struct Case {
    DBF_FieldType type;
    uint32_t base;  // the first key's bits; key n is base + n for ULONG, base - n for LONG
    uint32_t odd;
  } cases[] = {{DBF_FT_ULONG, 0x80000000u, 5u}, {DBF_FT_LONG, 0xFFFFFFFFu, 0x80000000u}};
  constexpr uint32_t kKeys = 300;
  for (const Case& c : cases)
    for (const uint32_t at : {0u, 3u, 8u, 9u, 128u, 130u, 136u, 250u, kKeys - 1}) {
      const auto key = [&](uint32_t n) {
        if (n == at) return c.odd;
        return c.type == DBF_FT_ULONG ? c.base + n : c.base - (kKeys - 1 - n);
      };
      DBF_Index model("id", c.type, "byId", 0, 4, 16);
      for (uint32_t n = 0; n < kKeys; ++n) {
        if (c.type == DBF_FT_ULONG)
          model.Insert(n, key(n));
        else
          model.Insert(n, static_cast<int32_t>(key(n)));
      }
      // The file as one written in record order: the odd entry stays where it is.
      DBF_Index plain("id", c.type, "byId", 0, 4, 16);
      for (uint32_t n = 0; n < kKeys; ++n) plain.Insert(n, c.type == DBF_FT_ULONG ? c.base : c.base - (kKeys - 1));
      std::string bytes = tabletest::WrittenBy([&](std::FILE* f) { ASSERT_TRUE(plain.Write(f)); });
      for (uint32_t n = 0; n < kKeys; ++n) PutWord(bytes, DBF_Index::kFileHeader + n * kUlongEntry + 1, key(n));
      for (const bool file : {true, false}) {
        std::FILE* in = Over(bytes, file);
        DBF_Index back;
        ASSERT_TRUE(back.Read(in)) << c.type << " at " << at;
        std::fclose(in);
        EXPECT_EQ(Walk(back), Walk(model)) << c.type << " at " << at << " " << file;
      }
    }
}

// A refused entry keeps the ones before it, wherever it is: another key type, a NaN, a cut.
TEST(IndexFile, ABadEntryIsRefusedWithTheEntriesBeforeIt) {
  const std::string good = ThirdsFile();
  DBF_Index reals("x", DBF_FT_FLOAT, "byX", 0, 4, 8);
  for (uint32_t n = 0; n < kFileKeys; ++n) reals.Insert(n, static_cast<float>(n) / 3);
  const std::string goodReals = tabletest::WrittenBy([&](std::FILE* f) { reals.Write(f); });
  struct Case {
    const char* what;
    std::function<std::string(uint32_t at)> spoil;
  };
  const Case cases[] = {
      {"a LONG among ULONGs",
       [&](uint32_t at) {
         std::string bytes = good;
         bytes[DBF_Index::kFileHeader + at * kUlongEntry] = DBF_FT_LONG;
         return bytes;
       }},
      {"a NaN",
       [&](uint32_t at) {
         std::string bytes = goodReals;
         PutWord(bytes, DBF_Index::kFileHeader + at * kUlongEntry + 1, 0x7FC00000);
         return bytes;
       }},
      {"a cut in the entry", [&](uint32_t at) { return good.substr(0, DBF_Index::kFileHeader + at * kUlongEntry + 7); }},
  };
  for (const Case& c : cases)
    for (const bool file : {true, false})
      for (const uint32_t at : kEntriesToSpoil) {
        std::string bytes = c.spoil(at);
        std::FILE* in = Over(bytes, file);
        DBF_Index back;
        EXPECT_FALSE(back.Read(in)) << c.what << " at " << at << " " << file;
        std::fclose(in);
        EXPECT_EQ(back.Count(), at) << c.what << " at " << at << " " << file;
        if (at > 0) {
          EXPECT_EQ(back.Find(DBF_Value(0u), false), 0) << c.what;
        }
      }
}

// Entries read from a file take inserts, removals and new keys at block edges as any others do,
// and keep their places when arrival numbers run out.
TEST(IndexFile, EntriesReadTakeChangesAtBlockEdges) {
  std::FILE* in = tabletest::StreamOf(ThirdsFile());
  DBF_Index index;
  ASSERT_TRUE(index.Read(in));
  std::fclose(in);
  std::multimap<uint32_t, uint32_t> model;
  std::map<uint32_t, uint32_t> keyOf;
  const auto add = [&](uint32_t key, uint32_t record) {
    model.emplace(key, record);
    keyOf[record] = key;
  };
  for (uint32_t n = 0; n < kFileKeys; ++n) add(n / 3, n);
  const auto remove = [&](uint32_t record) {
    const auto range = model.equal_range(keyOf.at(record));
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == record) return void(model.erase(it)), void(keyOf.erase(record));
  };
  DBF_Index::Position at128;
  index.PositionOf(at128, 128);
  uint32_t next = kFileKeys;
  for (const uint32_t edge : {127u, 128u, 255u, 256u, 383u}) {
    index.Insert(next, edge / 3);  // after its equals, which may lie in the next block
    add(edge / 3, next++);
  }
  for (const uint32_t record : {0u, 127u, 129u, 255u, 256u, kFileKeys - 1}) {
    index.UpdateRecord(record, nullptr);
    remove(record);
  }
  ASSERT_TRUE(index.SetKeyOfRecord(384, 1u));
  remove(384);
  add(1, 384);
  EXPECT_EQ(index.RecordAt(at128), 128);
  index.Next(at128);
  EXPECT_EQ(index.RecordAt(at128), int64_t{kFileKeys});  // the first inserted after key 42's equals
  // Arrival numbers given afresh (the oldest entry is still there), then, with the oldest gone,
  // moved down.
  DBF_IndexTestAccess::NearSeqLimit(index, 1);
  for (uint32_t k = 0; k < 3; ++k) {
    index.Insert(next, 43u);
    add(43, next++);
  }
  for (uint32_t n = 0; n < 20000; ++n)
    if (keyOf.count(n)) {
      index.UpdateRecord(n, nullptr);
      remove(n);
    }
  DBF_Index::Position kept;
  index.PositionOf(kept, 20001);
  DBF_IndexTestAccess::NearSeqLimit(index, 1);
  for (uint32_t k = 0; k < 3; ++k) {
    index.Insert(next, 6667u);  // the key of 20001
    add(6667, next++);
  }
  EXPECT_EQ(index.RecordAt(kept), 20001);
  index.Next(kept);
  EXPECT_EQ(index.RecordAt(kept), 20002);
  std::vector<int64_t> expected;
  for (const auto& [key, n] : model) expected.push_back(n);
  EXPECT_EQ(Walk(index), expected);
  EXPECT_EQ(Walk(index, true), std::vector<int64_t>(expected.rbegin(), expected.rend()));
  for (const auto& [key, n] : model) ASSERT_EQ(KeyAs<uint32_t>(index.KeyOf(n)), key) << n;
}

// Written straight from the blocks to a file, or through the C library to any other stream: the
// same bytes, entry by entry in key order, and the stream goes on after them.
TEST(IndexFile, WrittenTheSameToAnyStream) {
  std::mt19937 rng(7);
  DBF_Index index = UlongIndex();
  std::multimap<uint32_t, uint32_t> model;
  for (uint32_t n = 0; n < 20000; ++n) {
    const uint32_t key = rng() % 5000;
    index.Insert(n, key);
    model.emplace(key, n);
  }
  std::string expected = tabletest::WrittenBy([&](std::FILE* f) { DBF_Index empty = UlongIndex(); empty.Write(f); });
  PutWord(expected, 0, 20000);
  for (const auto& [key, n] : model) {
    std::string entry(kUlongEntry, '\0');
    entry[0] = DBF_FT_ULONG;
    PutWord(entry, 1, key);
    entry[5] = static_cast<char>(index.KeyOf(n)->FlagByte());
    PutWord(entry, 6, n);
    expected += entry;
  }
  // To a file, twice in a row, after something else.
  std::FILE* f = std::tmpfile();
  std::fputs("head", f);
  ASSERT_TRUE(index.Write(f));
  ASSERT_TRUE(index.Write(f));
  std::fputs("tail", f);
  // (Compared whole: a megabyte is no message.)
  EXPECT_TRUE(BytesOf(f) == "head" + expected + expected + "tail");
  std::fclose(f);
  // To a file that appends, and to memory.
  f = std::tmpfile();
  const int fd = dup(fileno(f));
  std::fclose(f);
  std::FILE* appending = fdopen(fd, "a+");
  ASSERT_TRUE(index.Write(appending));
  EXPECT_TRUE(BytesOf(appending) == expected);
  std::fclose(appending);
  char* memory = nullptr;
  size_t size = 0;
  std::FILE* mem = open_memstream(&memory, &size);
  ASSERT_TRUE(index.Write(mem));
  std::fclose(mem);
  EXPECT_TRUE(std::string(memory, size) == expected);
  std::free(memory);
  // Both read back, one after the other.
  f = tabletest::StreamOf(expected + expected);
  DBF_Index first, second;
  ASSERT_TRUE(first.Read(f));
  ASSERT_TRUE(second.Read(f));
  std::fclose(f);
  EXPECT_EQ(Walk(first), Walk(index));
  EXPECT_EQ(Walk(second), Walk(index));
}

}  // namespace
