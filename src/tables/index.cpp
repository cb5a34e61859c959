#include "tables/index.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>

#include <immintrin.h>

#include <sys/uio.h>

#include "tables/except.h"
#include "tables/io.h"
#include "tables/le.h"
#include "tables/log.h"

namespace {

const char kSource[] = "Dbf\\DBF_Index";
// Where each kind of insert raises its key violation.
constexpr int kUnsignedLine = 1120;
constexpr int kSignedLine = 1147;
constexpr int kRealLine = 1174;
constexpr int kTextLine = 1201;
constexpr int kBytesLine = 1227;

[[noreturn]] void Incompatible() { DBF_Throw(eDBFE_Unknown, "", 0, "Incompatible Types"); }

// Numbers are ordered by their integer part, as DBF_Value compares them; NaN has none.
double Truncated(double d) {
  if (std::isnan(d)) Incompatible();
  return std::trunc(d);
}

// The number of the type held in the low bytes of `bits`.
double NumberOfBits(DBF_FieldType type, uint64_t bits) {
  switch (type) {
    case DBF_FT_BYTE: return static_cast<int8_t>(bits);
    case DBF_FT_UBYTE: return static_cast<uint8_t>(bits);
    case DBF_FT_SHORT: return static_cast<int16_t>(bits);
    case DBF_FT_USHORT: return static_cast<uint16_t>(bits);
    case DBF_FT_LONG: return static_cast<int32_t>(bits);
    case DBF_FT_ULONG: return static_cast<uint32_t>(bits);
    case DBF_FT_FLOAT: return std::bit_cast<float>(static_cast<uint32_t>(bits));
    default: return std::bit_cast<double>(bits);
  }
}

// A number type's entry in a block, which is its file form: the type byte, the number's bytes,
// the flag byte and the record number.
template <DBF_FieldType kType>
struct NumberForm {
  static constexpr DBF_FieldType kCode = kType;
  static constexpr size_t kWidth = kType == DBF_FT_BYTE || kType == DBF_FT_UBYTE     ? 1
                                   : kType == DBF_FT_SHORT || kType == DBF_FT_USHORT ? 2
                                   : kType == DBF_FT_DOUBLE                          ? 8
                                                                                     : 4;
  static constexpr size_t kStride = 1 + kWidth + 5;
  static constexpr bool kReal = kType == DBF_FT_FLOAT || kType == DBF_FT_DOUBLE;
  // Whole numbers are their own rank, compared as integers.
  using Rank = std::conditional_t<kReal, double, int64_t>;

  static uint64_t Bits(const uint8_t* entry) { return dbf::LoadLE(entry + 1, kWidth); }
  // The number the bits hold, as its type holds it.
  static auto Number(uint64_t bits) {
    if constexpr (kType == DBF_FT_BYTE) return static_cast<int8_t>(bits);
    if constexpr (kType == DBF_FT_UBYTE) return static_cast<uint8_t>(bits);
    if constexpr (kType == DBF_FT_SHORT) return static_cast<int16_t>(bits);
    if constexpr (kType == DBF_FT_USHORT) return static_cast<uint16_t>(bits);
    if constexpr (kType == DBF_FT_LONG) return static_cast<int32_t>(bits);
    if constexpr (kType == DBF_FT_ULONG) return static_cast<uint32_t>(bits);
    if constexpr (kType == DBF_FT_FLOAT) return std::bit_cast<float>(static_cast<uint32_t>(bits));
    if constexpr (kType == DBF_FT_DOUBLE) return std::bit_cast<double>(bits);
  }
  // Below every key of the type.
  static Rank Lowest() {
    if constexpr (kReal) return std::numeric_limits<double>::lowest();
    else return std::numeric_limits<decltype(Number(0))>::min();
  }
  static Rank RankOfBits(uint64_t bits) {
    if constexpr (kReal) return std::trunc(Number(bits));
    else return Number(bits);
  }
  // The rank of the i-th of the packed entries.
  double operator()(const uint8_t* entries, uint32_t i) const {
    return static_cast<double>(RankOfBits(Bits(entries + i * kStride)));
  }
};

// Whether the processor has SSSE3 (byte shuffles), asked once.
bool HaveShuffles() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}

// Two entries' keys (dwords 0 and 1) from one 16-byte load; their type bytes, unless they are
// `types`' own, leave bits in `bad`.
[[gnu::target("ssse3")]] inline __m128i KeyPair(const uint8_t* at, __m128i pick, __m128i types,
                                                 __m128i typeBytes, __m128i& bad) {
  const __m128i two = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), pick);
  bad = _mm_or_si128(bad, _mm_and_si128(_mm_xor_si128(two, types), typeBytes));
  return two;
}

// The check of whole 4-byte keys in the file's form (type byte, key, flag byte, record: 10 bytes),
// eight at a time: whether every type byte is `code` and no key is below the one before it, the
// first one's being `previous`. One 16-byte load holds two entries' type bytes and keys. Keys are
// biased so that signed order is theirs; `previous` is left at the last key. A read index spends
// much of its time here.
[[gnu::target("ssse3")]] bool FollowWide(const uint8_t* p, uint32_t groups, uint8_t code, uint32_t bias,
                                         int32_t& previous) {
  // Dword 0: the first entry's key, dword 1: the second's; dword 2: their type bytes in bytes 8, 9.
  const __m128i pick = _mm_setr_epi8(1, 2, 3, 4, 11, 12, 13, 14, 0, 10, -1, -1, -1, -1, -1, -1);
  const auto c = static_cast<char>(code);
  const __m128i types = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, c, c, 0, 0, 0, 0, 0, 0);
  const __m128i typeBytes = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0);
  const __m128i biasV = _mm_set1_epi32(static_cast<int32_t>(bias));
  __m128i carry = _mm_set1_epi32(previous);
  __m128i bad = _mm_setzero_si128();
  for (uint32_t g = 0; g < groups; ++g, p += 80) {
    const __m128i k0 = KeyPair(p, pick, types, typeBytes, bad), k1 = KeyPair(p + 20, pick, types, typeBytes, bad);
    const __m128i k2 = KeyPair(p + 40, pick, types, typeBytes, bad), k3 = KeyPair(p + 60, pick, types, typeBytes, bad);
    const __m128i a = _mm_xor_si128(_mm_unpacklo_epi64(k0, k1), biasV);
    const __m128i b = _mm_xor_si128(_mm_unpacklo_epi64(k2, k3), biasV);
    // Each key's predecessor: the one before it, and the last group's last for the first.
    bad = _mm_or_si128(bad, _mm_cmpgt_epi32(_mm_alignr_epi8(a, carry, 12), a));
    bad = _mm_or_si128(bad, _mm_cmpgt_epi32(_mm_alignr_epi8(b, a, 12), b));
    carry = b;
  }
  previous = _mm_cvtsi128_si32(_mm_shuffle_epi32(carry, 0xFF));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) == 0xFFFF;
}

double RankOfValue(const DBF_Value& v) {
  double d = 0;
  v.GetDouble(d);
  return Truncated(d);
}

// Content order: the bytes, then the shorter first.
int CompareContent(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  const size_t n = std::min(na, nb);
  if (n) {
    const int r = std::memcmp(a, b, n);
    if (r) return r < 0 ? -1 : 1;
  }
  return (na > nb) - (na < nb);
}

template <size_t N>
void CopyName(char (&to)[N], const char* from) {
  std::memset(to, 0, N);
  if (from) std::memcpy(to, from, strnlen(from, N - 1));
}

bool IsBytesType(int32_t type) { return type == DBF_FT_TEXT || type == DBF_FT_BINARY; }

// Numbers must have their type's size; texts and bytes take their field's.
bool SizeFits(DBF_FieldType type, uint32_t size) {
  if (!FieldTypeRow(type)) return false;
  return IsBytesType(type) || size == FieldTypeSize(type);
}

// Bytes of the record the key field takes: a text needs at least its terminator's room.
uint32_t FieldWidth(DBF_FieldType type, uint32_t keySize) {
  if (type == DBF_FT_TEXT) return std::max<uint32_t>(keySize, 1);
  return IsBytesType(type) ? keySize : FieldTypeSize(type);
}

// A double narrowed to a float, as the real keys hold it; beyond the float range it is infinite.
float Narrow(double d) {
  if (d > FLT_MAX) return HUGE_VALF;
  if (d < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(d);
}

}  // namespace

// ---- definition

DBF_Index::DBF_Index() = default;

DBF_Index::DBF_Index(const char* fieldName, DBF_FieldType keyType, const char* indexName, uint32_t keyOffset,
                     uint32_t keySize, uint32_t recordSize) {
  if (SizeFits(keyType, keySize)) Define(fieldName, keyType, indexName, keyOffset, keySize, recordSize);
}

DBF_Index::~DBF_Index() { Clear(); }

// ---- blocks

namespace {

// Emptied blocks are kept for the next index instead of going back to the C library. An index is
// thousands of 4 KB blocks; freed, they make the top of the heap, which the C library hands back to
// the kernel, and the next index built or read would fault every page in again. Up to 16 MB are
// kept; more is freed.
struct BlockStore {
  static constexpr size_t kKept = 4096;
  std::mutex lock;
  std::vector<void*> blocks;
};

// Never destroyed: indexes of tables in static storage may go after every other static.
BlockStore& Store() {
  static BlockStore* const store = [] {
    auto* s = new BlockStore;
    s->blocks.reserve(BlockStore::kKept);
    return s;
  }();
  return *store;
}

}  // namespace

DBF_Index::BlockPtr DBF_Index::NewBlock() {
  BlockStore& store = Store();
  {
    std::lock_guard<std::mutex> hold(store.lock);
    if (!store.blocks.empty()) {
      auto* block = static_cast<Block*>(store.blocks.back());
      store.blocks.pop_back();
      block->Renew();
      return BlockPtr(block);
    }
  }
  return BlockPtr(new Block);
}

void DBF_Index::NewBlocks(size_t n) {
  blocks_.reserve(blocks_.size() + n);
  {
    BlockStore& store = Store();
    std::lock_guard<std::mutex> hold(store.lock);
    for (; n && !store.blocks.empty(); --n) {
      auto* block = static_cast<Block*>(store.blocks.back());
      store.blocks.pop_back();
      block->Renew();
      blocks_.emplace_back(block);
    }
  }
  for (; n; --n) blocks_.emplace_back(new Block);
}

void DBF_Index::BlockRelease::operator()(Block* block) const {
  BlockStore& store = Store();
  {
    std::lock_guard<std::mutex> hold(store.lock);
    if (store.blocks.size() < BlockStore::kKept) {
      store.blocks.push_back(block);
      return;
    }
  }
  delete block;
}

void DBF_Index::Define(const char* fieldName, DBF_FieldType keyType, const char* indexName, uint32_t keyOffset,
                       uint32_t keySize, uint32_t recordSize) {
  CopyName(fieldName_, fieldName);
  CopyName(indexName_, indexName);
  keyType_ = keyType;
  keyOffset_ = keyOffset;
  keySize_ = keySize;
  recordSize_ = recordSize;
  numeric_ = FieldTypeIsNumeric(keyType);
  if (numeric_) {
    const uint32_t width = FieldTypeSize(keyType);
    stride_ = 1 + width + 5;
    recordAt_ = 1 + width + 1;
    bitsMask_ = width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
  } else {
    stride_ = kKeyEntry;
    recordAt_ = sizeof(DBF_KeyValue*);
  }
}

void DBF_Index::GetDefinition(DBF_FieldType* type, uint32_t* offset, uint32_t* size, uint32_t* recordSize) const {
  if (type) *type = keyType_;
  if (offset) *offset = keyOffset_;
  if (size) *size = keySize_;
  if (recordSize) *recordSize = recordSize_;
}

bool DBF_Index::FieldFits(uint32_t recordSize) const {
  if (!FieldTypeRow(keyType_)) return false;
  const uint32_t width = FieldWidth(keyType_, keySize_);
  return keyOffset_ <= recordSize && width <= recordSize - keyOffset_;
}

bool DBF_Index::SetUnique(bool on) {
  if (on && !unique_ && HasDuplicates()) return false;
  unique_ = on ? 1 : 0;
  return true;
}

bool DBF_Index::HasDuplicates() const {
  for (Loc at = First(), next = After(at); next.block != Position::kEnd; at = next, next = After(next))
    if (CompareKey(At(at), ProbeOf(At(next))) == 0) return true;
  return false;
}

void DBF_Index::Clear() {
  if (!numeric_)
    for (auto& block : blocks_)
      for (uint32_t i = 0; i < block->count; ++i) FreeKey(KeyIn(*block, i));
  {
    // All of them back under one lock.
    BlockStore& store = Store();
    std::lock_guard<std::mutex> hold(store.lock);
    for (auto& block : blocks_) {
      if (store.blocks.size() == BlockStore::kKept) break;
      store.blocks.push_back(block.release());
    }
  }
  blocks_.clear();
  keyCount_ = 0;
  loadedCount_ = 0;
  byRecord_.clear();
  tracking_ = false;
  sparse_ = false;
  ++version_;
}

void DBF_Index::Reset() {
  Clear();
  keyType_ = DBF_FT_NULL;
  std::memset(indexName_, 0, sizeof indexName_);
  keyOffset_ = keySize_ = recordSize_ = 0;
  numeric_ = false;
  stride_ = kKeyEntry;
  recordAt_ = sizeof(DBF_KeyValue*);
}

// ---- keys and their order

DBF_Index::Probe DBF_Index::ProbeOf(const DBF_Value& value) const {
  Probe p;
  if (value.IsNumeric() != numeric_) Incompatible();
  if (numeric_) {
    p.rank = RankOfValue(value);
  } else {
    p.bytes = value.Data();
    p.length = value.Length();
  }
  return p;
}

DBF_Index::Probe DBF_Index::ProbeOf(const Item& item) const {
  Probe p;
  if (numeric_) {
    p.rank = RankOf(item);
  } else {
    p.bytes = item.key->Data();
    p.length = item.key->Length();
  }
  return p;
}

double DBF_Index::RankOf(const Item& item) const { return std::trunc(NumberOfBits(keyType_, item.bits)); }

template <typename Fn>
auto DBF_Index::WithForm(Fn&& fn) const {
  switch (keyType_) {
    case DBF_FT_BYTE: return fn(NumberForm<DBF_FT_BYTE>{});
    case DBF_FT_UBYTE: return fn(NumberForm<DBF_FT_UBYTE>{});
    case DBF_FT_SHORT: return fn(NumberForm<DBF_FT_SHORT>{});
    case DBF_FT_USHORT: return fn(NumberForm<DBF_FT_USHORT>{});
    case DBF_FT_LONG: return fn(NumberForm<DBF_FT_LONG>{});
    case DBF_FT_ULONG: return fn(NumberForm<DBF_FT_ULONG>{});
    case DBF_FT_FLOAT: return fn(NumberForm<DBF_FT_FLOAT>{});
    default: return fn(NumberForm<DBF_FT_DOUBLE>{});
  }
}

int DBF_Index::CompareKey(const Item& item, const Probe& probe) const {
  if (numeric_) {
    const double rank = RankOf(item);
    return (rank > probe.rank) - (rank < probe.rank);
  }
  return CompareContent(item.key->Data(), item.key->Length(), probe.bytes, probe.length);
}

bool DBF_Index::ItemBelow(const Item& item, const Probe& probe, uint64_t seq) const {
  const int c = CompareKey(item, probe);
  return c < 0 || (c == 0 && item.seq < seq);
}

DBF_Index::Item DBF_Index::MakeItem(const DBF_KeyValue& key, uint32_t record) {
  Item item{};
  item.record = record;
  if (numeric_) {
    const size_t width = FieldTypeSize(keyType_);
    item.bits = dbf::LoadLE(key.Data(), std::min<size_t>(width, key.Length()));
    item.flag = key.FlagByte();
    // A NaN key has no place in the order.
    Truncated(NumberOfBits(keyType_, item.bits));
  } else {
    item.key = new DBF_KeyValue(key);
  }
  ReserveSeqs(1);
  item.seq = nextSeq_++;
  return item;
}

void DBF_Index::ReserveSeqs(uint32_t n) {
  if (kSeqLimit - nextSeq_ >= n) return;
  uint32_t low = nextSeq_;
  for (const auto& block : blocks_)
    for (uint32_t i = 0; i < block->count; ++i) low = std::min(low, SeqIn(*block, i));
  if (low > keyCount_ && low >= n) {
    // The numbers below the oldest entry's are free: all move down by as many, which changes
    // none of them as positions see them.
    for (auto& block : blocks_)
      if (block->inRun)
        block->run -= low;
      else
        for (uint32_t i = 0; i < block->count; ++i) block->seqs[i] -= low;
    nextSeq_ -= low;
    seqBase_ += low;
  } else {
    // Given afresh in key order, which keeps equal keys in their order of arrival; later
    // arrivals still come after every number given before.
    seqBase_ += nextSeq_;
    uint32_t seq = 0;
    for (auto& block : blocks_)
      block->inRun = true, block->run = seq, seq += block->count;
    nextSeq_ = seq;
    renumbered_ = ++version_;
  }
  // The table by record number holds the old numbers: it is made again at the next look-up.
  byRecord_.clear();
  tracking_ = false;
  sparse_ = false;
}

void DBF_Index::FreeKey(DBF_KeyValue* key) {
  if (!numeric_) delete key;
}

const DBF_KeyValue* DBF_Index::KeyOfEntry(Loc loc) const {
  const Item item = At(loc);
  if (!numeric_) return item.key;
  if (scratch_.Type() != keyType_) scratch_ = DBF_KeyValue(keyType_, FieldTypeSize(keyType_));
  dbf::StoreLE(scratch_.Data(), item.bits, FieldTypeSize(keyType_));
  scratch_.SetFlagByte(item.flag);
  return &scratch_;
}

// ---- the packed entries

uint32_t DBF_Index::RecordIn(const Block& block, uint32_t i) const {
  return static_cast<uint32_t>(dbf::LoadLE(EntryIn(block, i) + recordAt_, 4));
}

DBF_KeyValue* DBF_Index::KeyIn(const Block& block, uint32_t i) const {
  DBF_KeyValue* key;
  std::memcpy(&key, EntryIn(block, i), sizeof key);
  return key;
}

DBF_Index::Item DBF_Index::ItemIn(const Block& block, uint32_t i) const {
  Item item{};
  const uint8_t* p = EntryIn(block, i);
  if (numeric_) {
    // Eight bytes, cut to the number's: a load of a constant width, within the block's room.
    item.bits = dbf::LoadLE(p + 1, 8) & bitsMask_;
    item.flag = p[recordAt_ - 1];
  } else {
    item.key = KeyIn(block, i);
  }
  item.seq = SeqIn(block, i);
  item.record = RecordIn(block, i);
  return item;
}

void DBF_Index::Put(Block& block, uint32_t i, const Item& item) const {
  uint8_t* p = block.entries + i * stride_;
  if (numeric_) {
    // A number's form head is its type byte alone.
    const size_t width = recordAt_ - 2;
    p[0] = static_cast<uint8_t>(keyType_);
    dbf::StoreLE(p + 1, item.bits, width);
    p[1 + width] = item.flag;
  } else {
    std::memcpy(p, &item.key, sizeof item.key);
  }
  dbf::StoreLE(p + recordAt_, item.record, 4);
  if (block.inRun && item.seq != block.run + i) Spell(block);
  if (!block.inRun) block.seqs[i] = item.seq;
}

void DBF_Index::Spell(Block& block) {
  if (!block.inRun) return;
  for (uint32_t i = 0; i < block.count; ++i) block.seqs[i] = block.run + i;
  block.inRun = false;
}

void DBF_Index::Move(Block& to, uint32_t toAt, Block& from, uint32_t fromAt, uint32_t n) const {
  Spell(to);
  Spell(from);
  std::memmove(to.entries + toAt * stride_, from.entries + fromAt * stride_, n * stride_);
  std::memmove(to.seqs + toAt, from.seqs + fromAt, n * sizeof to.seqs[0]);
}

// ---- the blocks

DBF_Index::Loc DBF_Index::First() const { return blocks_.empty() ? End() : Loc{0, 0}; }

DBF_Index::Loc DBF_Index::Last() const {
  if (blocks_.empty()) return End();
  const auto last = static_cast<uint32_t>(blocks_.size() - 1);
  return {last, blocks_[last]->count - 1};
}

DBF_Index::Loc DBF_Index::After(Loc loc) const {
  if (loc.block == Position::kEnd) return First();
  if (loc.offset + 1 < blocks_[loc.block]->count) return {loc.block, loc.offset + 1};
  if (loc.block + 1 < blocks_.size()) return {loc.block + 1, 0};
  return End();
}

DBF_Index::Loc DBF_Index::Before(Loc loc) const {
  if (loc.block == Position::kEnd) return Last();
  if (loc.offset > 0) return {loc.block, loc.offset - 1};
  if (loc.block > 0) return {loc.block - 1, blocks_[loc.block - 1]->count - 1};
  return End();
}

template <typename Passes>
DBF_Index::Loc DBF_Index::FirstPassing(Passes passes) const {
  size_t lo = 0, hi = blocks_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const Block& block = *blocks_[mid];
    if (passes(block, block.count - 1))
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo == blocks_.size()) return End();
  const Block& block = *blocks_[lo];
  uint32_t l = 0, h = block.count;
  while (l < h) {
    const uint32_t mid = (l + h) / 2;
    if (passes(block, mid))
      h = mid;
    else
      l = mid + 1;
  }
  return {static_cast<uint32_t>(lo), l};
}

// Number keys are compared by their rank alone, in tests the search can keep inline.
DBF_Index::Loc DBF_Index::Bound(const Probe& probe, bool above) const {
  const double rank = probe.rank;
  if (numeric_)
    return WithForm([&](auto rankOf) {
      if (above) return FirstPassing([&](const Block& b, uint32_t i) { return rankOf(b.entries, i) > rank; });
      return FirstPassing([&](const Block& b, uint32_t i) { return !(rankOf(b.entries, i) < rank); });
    });
  const auto compare = [&](const Block& b, uint32_t i) {
    const DBF_KeyValue* key = KeyIn(b, i);
    return CompareContent(key->Data(), key->Length(), probe.bytes, probe.length);
  };
  if (above) return FirstPassing([&](const Block& b, uint32_t i) { return compare(b, i) > 0; });
  return FirstPassing([&](const Block& b, uint32_t i) { return compare(b, i) >= 0; });
}

DBF_Index::Loc DBF_Index::BoundSeq(const Probe& probe, uint32_t seq) const {
  const double rank = probe.rank;
  if (numeric_)
    return WithForm([&](auto rankOf) {
      return FirstPassing([&](const Block& b, uint32_t i) {
        const double r = rankOf(b.entries, i);
        return !(r < rank) && (r > rank || SeqIn(b, i) >= seq);
      });
    });
  return FirstPassing([&](const Block& b, uint32_t i) { return !ItemBelow(ItemIn(b, i), probe, seq); });
}

DBF_Index::Loc DBF_Index::Add(const Item& item) {
  // After every key not above the item's: its seq is the newest.
  Loc at = Bound(ProbeOf(item), true);
  if (at.block == Position::kEnd) {
    if (blocks_.empty()) blocks_.push_back(NewBlock());
    at.block = static_cast<uint32_t>(blocks_.size() - 1);
    at.offset = blocks_[at.block]->count;
  }
  Block* block = blocks_[at.block].get();
  if (block->count == kBlockItems) {
    if (at.block + 1 == blocks_.size() && at.offset == kBlockItems) {
      // Past the last entry: a new block, so that keys arriving in order fill their blocks.
      blocks_.push_back(NewBlock());
      at = {at.block + 1, 0};
    } else {
      auto upper = NewBlock();
      constexpr uint32_t half = kBlockItems / 2;
      Move(*upper, 0, *block, half, kBlockItems - half);
      upper->count = kBlockItems - half;
      block->count = half;
      blocks_.insert(blocks_.begin() + at.block + 1, std::move(upper));
      if (at.offset > half) at = {at.block + 1, at.offset - half};
    }
    block = blocks_[at.block].get();
  }
  Move(*block, at.offset + 1, *block, at.offset, block->count - at.offset);
  Put(*block, at.offset, item);
  ++block->count;
  ++keyCount_;
  ++version_;
  Track(item);
  return at;
}

void DBF_Index::Append(const Item& item) {
  if (blocks_.empty() || blocks_.back()->count == kBlockItems) blocks_.push_back(NewBlock());
  Block& block = *blocks_.back();
  Put(block, block.count++, item);
  ++keyCount_;
  ++version_;
  Track(item);
}

void DBF_Index::Erase(Loc loc, bool freeKey) {
  Block* block = blocks_[loc.block].get();
  const Item item = ItemIn(*block, loc.offset);
  Move(*block, loc.offset, *block, loc.offset + 1, block->count - loc.offset - 1);
  if (--block->count == 0) blocks_.erase(blocks_.begin() + loc.block);
  --keyCount_;
  ++version_;
  Untrack(item.record);
  if (freeKey) FreeKey(item.key);
}

// ---- by record number

void DBF_Index::Track(const Item& item) const {
  if (!tracking_ || sparse_) return;
  if (item.record >= byRecord_.size()) {
    // Numbers far beyond the entries held are looked up by scanning instead.
    if (item.record > 2 * std::max<uint64_t>(byRecord_.size(), keyCount_) + 1024) {
      sparse_ = true;
      std::vector<RecordSlot>().swap(byRecord_);
      return;
    }
    byRecord_.resize(item.record + 1, RecordSlot{0, 0, nullptr, 0});
  }
  RecordSlot& slot = byRecord_[item.record];
  if (slot.count++ == 0) slot = {numeric_ ? RankOf(item) : 0, item.seq, numeric_ ? nullptr : item.key, 1};
}

void DBF_Index::StartTracking() const {
  tracking_ = true;
  uint32_t highest = 0;
  for (const auto& block : blocks_)
    for (uint32_t i = 0; i < block->count; ++i) highest = std::max(highest, RecordIn(*block, i));
  if (keyCount_ && highest < 2 * static_cast<uint64_t>(keyCount_) + 1024)
    byRecord_.resize(highest + 1, RecordSlot{0, 0, nullptr, 0});
  for (const auto& block : blocks_)
    for (uint32_t i = 0; i < block->count; ++i) Track(ItemIn(*block, i));
}

void DBF_Index::Untrack(uint32_t record) {
  if (!tracking_ || sparse_ || record >= byRecord_.size()) return;
  RecordSlot& slot = byRecord_[record];
  if (slot.count == 0) return;
  if (--slot.count == 1) {
    const Loc loc = Scan(record);
    if (loc.block != Position::kEnd) {
      const Item item = At(loc);
      slot = {numeric_ ? RankOf(item) : 0, item.seq, numeric_ ? nullptr : item.key, 1};
    }
  }
}

DBF_Index::Loc DBF_Index::Scan(uint32_t record) const {
  for (uint32_t b = 0; b < blocks_.size(); ++b)
    for (uint32_t i = 0; i < blocks_[b]->count; ++i)
      if (RecordIn(*blocks_[b], i) == record) return {b, i};
  return End();
}

DBF_Index::Loc DBF_Index::Locate(uint32_t record) const {
  if (!tracking_) StartTracking();
  if (!sparse_) {
    if (record >= byRecord_.size() || byRecord_[record].count == 0) return End();
    const RecordSlot& slot = byRecord_[record];
    if (slot.count == 1) {
      Probe p;
      if (numeric_) {
        p.rank = slot.rank;
      } else {
        p.bytes = slot.key->Data();
        p.length = slot.key->Length();
      }
      const Loc loc = BoundSeq(p, slot.seq);
      if (loc.block != Position::kEnd && SeqOf(loc) == slot.seq) return loc;
    }
  }
  return Scan(record);
}

void DBF_Index::PositionOf(Position& out, uint32_t record) const { Place(out, Locate(record)); }

const DBF_KeyValue* DBF_Index::KeyOf(uint32_t record) const {
  const Loc loc = Locate(record);
  return loc.block == Position::kEnd ? nullptr : KeyOfEntry(loc);
}

// ---- positions

const DBF_KeyValue* DBF_Index::KeyAt(Position& pos) const {
  Resolve(pos);
  if (pos.block_ == Position::kEnd || pos.before_) return nullptr;
  return KeyOfEntry({pos.block_, pos.offset_});
}

void DBF_Index::Place(Position& out, Loc loc) const {
  out.block_ = loc.block;
  out.offset_ = loc.offset;
  out.version_ = version_;
  out.before_ = false;
  if (loc.block == Position::kEnd) return;
  const Item item = At(loc);
  out.seq_ = seqBase_ + item.seq;
  out.record_ = item.record;
  out.rank_ = numeric_ ? RankOf(item) : 0;
  if (!numeric_) out.bytes_.assign(reinterpret_cast<const char*>(item.key->Data()), item.key->Length());
}

void DBF_Index::Resolve(Position& pos) const {
  if (pos.block_ == Position::kEnd && !pos.before_) return;
  if (pos.version_ == version_) return;
  Probe p;
  p.rank = pos.rank_;
  p.bytes = reinterpret_cast<const uint8_t*>(pos.bytes_.data());
  p.length = pos.bytes_.size();
  Loc loc;
  bool found;
  if (pos.version_ >= renumbered_) {
    // Below every number held, the entry is gone and its place is before all of its equals.
    const bool held = pos.seq_ >= seqBase_;
    const auto seq = static_cast<uint32_t>(held ? pos.seq_ - seqBase_ : 0);
    loc = BoundSeq(p, seq);
    found = held && loc.block != Position::kEnd && SeqOf(loc) == seq;
  } else {
    // Its arrival number is an old one: among the equal keys, the entry is the one of its record.
    loc = Bound(p, false);
    const Loc after = Bound(p, true);
    const auto isAfter = [&after](Loc at) { return at.block == after.block && at.offset == after.offset; };
    while (!isAfter(loc) && RecordOf(loc) != pos.record_) loc = After(loc);
    found = !isAfter(loc);
    if (found) {
      pos.seq_ = seqBase_ + SeqOf(loc);
    } else {
      // Where it stood among them is not known: it stands after the equal keys there are now.
      loc = after;
      pos.seq_ = seqBase_ + nextSeq_;
    }
  }
  pos.before_ = !found;
  pos.block_ = loc.block;
  pos.offset_ = loc.offset;
  pos.version_ = version_;
}

void DBF_Index::Begin(Position& out, bool last) const { Place(out, last ? Last() : First()); }

void DBF_Index::Seek(Position& out, const DBF_Value& value, bool last) const {
  if (keyCount_ == 0) return Place(out, End());
  const Probe p = ProbeOf(value);
  const Loc loc = last ? Before(Bound(p, true)) : Bound(p, false);
  Place(out, loc.block != Position::kEnd && CompareKey(At(loc), p) == 0 ? loc : End());
}

void DBF_Index::SeekBound(Position& out, const DBF_Value& value, bool above) const {
  if (keyCount_ == 0) return Place(out, End());
  Place(out, Bound(ProbeOf(value), above));
}

bool DBF_Index::AtEnd(Position& pos) const {
  Resolve(pos);
  return pos.block_ == Position::kEnd && !pos.before_;
}

void DBF_Index::Next(Position& pos) const {
  Resolve(pos);
  const Loc here{pos.block_, pos.offset_};
  Place(pos, pos.before_ ? here : After(here));
}

void DBF_Index::Previous(Position& pos) const {
  Resolve(pos);
  Place(pos, Before({pos.block_, pos.offset_}));
}

int64_t DBF_Index::RecordAt(Position& pos) const {
  Resolve(pos);
  if (pos.block_ == Position::kEnd || pos.before_) return -1;
  return RecordOf({pos.block_, pos.offset_});
}

// ---- finding

int64_t DBF_Index::Find(const DBF_Value& value, bool last) const {
  Position pos;
  Seek(pos, value, last);
  return RecordAt(pos);
}

int64_t DBF_Index::FindBytes(size_t size, const void* bytes) const { return Find(DBF_Value(bytes, size), false); }
int64_t DBF_Index::FindText(const char* text) const { return Find(DBF_Value(text), false); }
int64_t DBF_Index::FindReal(float number) const { return Find(DBF_Value(static_cast<double>(number)), false); }
int64_t DBF_Index::FindSigned(int32_t number) const { return Find(DBF_Value(number), false); }
int64_t DBF_Index::FindUnsigned(uint32_t number) const { return Find(DBF_Value(number), false); }

// ---- a record's key field

struct DBF_Index::Field {
  enum Kind { kNone, kUnsigned, kSigned, kReal, kText, kBytes } kind = kNone;
  uint32_t u = 0;
  int32_t s = 0;
  float f = 0;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

DBF_Index::Field DBF_Index::ReadField(const DBF_Record* data) const {
  Field f;
  if (!data || !FieldFits(data->RecordSize())) return f;
  const uint32_t size = data->RecordSize();
  const uint8_t* p = data->Data() + keyOffset_;
  switch (keyType_) {
    case DBF_FT_BYTE: f.kind = Field::kSigned, f.s = static_cast<int8_t>(p[0]); break;
    case DBF_FT_UBYTE: f.kind = Field::kUnsigned, f.u = p[0]; break;
    case DBF_FT_SHORT: f.kind = Field::kSigned, f.s = static_cast<int16_t>(dbf::LoadLE(p, 2)); break;
    case DBF_FT_USHORT: f.kind = Field::kUnsigned, f.u = static_cast<uint16_t>(dbf::LoadLE(p, 2)); break;
    case DBF_FT_LONG: f.kind = Field::kSigned, f.s = static_cast<int32_t>(dbf::LoadLE(p, 4)); break;
    case DBF_FT_ULONG: f.kind = Field::kUnsigned, f.u = static_cast<uint32_t>(dbf::LoadLE(p, 4)); break;
    case DBF_FT_FLOAT: f.kind = Field::kReal, f.f = std::bit_cast<float>(static_cast<uint32_t>(dbf::LoadLE(p, 4))); break;
    case DBF_FT_DOUBLE: f.kind = Field::kReal, f.f = Narrow(std::bit_cast<double>(dbf::LoadLE(p, 8))); break;
    case DBF_FT_TEXT: {
      // Up to its terminator, within the key size when it has one and within the record.
      const size_t room = keySize_ ? keySize_ : size - keyOffset_;
      f.kind = Field::kText, f.bytes = p, f.size = strnlen(reinterpret_cast<const char*>(p), room);
      break;
    }
    default: f.kind = Field::kBytes, f.bytes = p, f.size = keySize_; break;
  }
  return f;
}

DBF_Value DBF_Index::ValueOf(const Field& f) {
  switch (f.kind) {
    case Field::kUnsigned: return DBF_Value(f.u);
    case Field::kSigned: return DBF_Value(f.s);
    case Field::kReal: return DBF_Value(static_cast<double>(f.f));
    case Field::kText: {
      DBF_Value v(DBF_FT_TEXT, 0);
      v.SetBytes(f.bytes, f.size);
      return v;
    }
    default: return DBF_Value(f.bytes, f.size);
  }
}

int64_t DBF_Index::FindRecord(const DBF_Record* data) const {
  const Field f = ReadField(data);
  if (f.kind == Field::kNone) return -1;
  return Find(ValueOf(f), false);
}

// ---- adding and changing keys

// A key of the index's type holding the value, or false when the type can't take it.
bool DBF_Index::MakeKey(DBF_KeyValue& key, const Field& f) const {
  key = DBF_KeyValue(keyType_, IsBytesType(keyType_) ? 0 : FieldTypeSize(keyType_));
  switch (f.kind) {
    case Field::kUnsigned: return key.SetULong(f.u);
    case Field::kSigned: return key.SetLong(f.s);
    case Field::kReal: return key.SetDouble(f.f);
    case Field::kText:
    case Field::kBytes: return key.SetBytes(f.bytes, f.size);
    default: return false;
  }
}

bool DBF_Index::AddKey(const Field& f, uint32_t record) {
  DBF_KeyValue key;
  if (!MakeKey(key, f)) return false;
  Item item = MakeItem(key, record);
  if (unique_) {
    const Probe p = ProbeOf(item);
    const Loc same = Bound(p, false);
    if (same.block != Position::kEnd && CompareKey(At(same), p) == 0) {
      FreeKey(item.key);
      static constexpr int kLines[] = {0, kUnsignedLine, kSignedLine, kRealLine, kTextLine, kBytesLine};
      DBF_Throw(eDBFE_KeyViolation, kSource, kLines[f.kind], "");
    }
  }
  Add(item);
  return true;
}

DBF_Index::Field DBF_Index::FieldOf(const void* bytes, size_t size) {
  return {.kind = Field::kBytes, .bytes = static_cast<const uint8_t*>(bytes), .size = size};
}
DBF_Index::Field DBF_Index::FieldOf(const char* text) {
  return {.kind = Field::kText, .bytes = reinterpret_cast<const uint8_t*>(text), .size = text ? std::strlen(text) : 0};
}
DBF_Index::Field DBF_Index::FieldOf(float number) { return {.kind = Field::kReal, .f = number}; }
DBF_Index::Field DBF_Index::FieldOf(int32_t number) { return {.kind = Field::kSigned, .s = number}; }
DBF_Index::Field DBF_Index::FieldOf(uint32_t number) { return {.kind = Field::kUnsigned, .u = number}; }

bool DBF_Index::Insert(uint32_t record, const void* bytes, size_t size) { return AddKey(FieldOf(bytes, size), record); }
bool DBF_Index::Insert(uint32_t record, const char* text) { return AddKey(FieldOf(text), record); }
bool DBF_Index::Insert(uint32_t record, float number) { return AddKey(FieldOf(number), record); }
bool DBF_Index::Insert(uint32_t record, int32_t number) { return AddKey(FieldOf(number), record); }
bool DBF_Index::Insert(uint32_t record, uint32_t number) { return AddKey(FieldOf(number), record); }

bool DBF_Index::InsertRecord(uint32_t record, const DBF_Record* data) {
  const Field f = ReadField(data);
  if (f.kind == Field::kNone || !AddKey(f, record)) return false;
  ++loadedCount_;
  return true;
}

bool DBF_Index::Rekey(Position& pos, const Field& f) {
  Resolve(pos);
  if (pos.block_ == Position::kEnd || pos.before_) return false;
  const Loc loc{pos.block_, pos.offset_};
  DBF_KeyValue key;
  if (!MakeKey(key, f)) return false;
  const Item old = At(loc);
  key.SetFlagByte(numeric_ ? old.flag : old.key->FlagByte());
  // Made before the old entry goes, so that a key the type refuses changes nothing.
  const Item item = MakeItem(key, old.record);
  Erase(loc, true);
  Place(pos, Add(item));
  return true;
}

bool DBF_Index::RekeyRecord(uint32_t record, const Field& f) {
  Position pos;
  PositionOf(pos, record);
  return Rekey(pos, f);
}

bool DBF_Index::SetKeyOfRecord(uint32_t record, const void* bytes, size_t size) {
  return RekeyRecord(record, FieldOf(bytes, size));
}
bool DBF_Index::SetKeyOfRecord(uint32_t record, const char* text) { return RekeyRecord(record, FieldOf(text)); }
bool DBF_Index::SetKeyOfRecord(uint32_t record, float number) { return RekeyRecord(record, FieldOf(number)); }
bool DBF_Index::SetKeyOfRecord(uint32_t record, int32_t number) { return RekeyRecord(record, FieldOf(number)); }
bool DBF_Index::SetKeyOfRecord(uint32_t record, uint32_t number) { return RekeyRecord(record, FieldOf(number)); }
bool DBF_Index::SetKeyAt(Position& pos, const void* bytes, size_t size) { return Rekey(pos, FieldOf(bytes, size)); }
bool DBF_Index::SetKeyAt(Position& pos, const char* text) { return Rekey(pos, FieldOf(text)); }
bool DBF_Index::SetKeyAt(Position& pos, float number) { return Rekey(pos, FieldOf(number)); }
bool DBF_Index::SetKeyAt(Position& pos, int32_t number) { return Rekey(pos, FieldOf(number)); }
bool DBF_Index::SetKeyAt(Position& pos, uint32_t number) { return Rekey(pos, FieldOf(number)); }

bool DBF_Index::UpdateRecord(uint32_t record, const DBF_Record* data) {
  if (data) {
    const Field f = ReadField(data);
    return f.kind != Field::kNone && RekeyRecord(record, f);
  }
  const Loc loc = Locate(record);
  if (loc.block != Position::kEnd) Erase(loc, true);
  return true;
}

bool DBF_Index::Build(std::FILE* data, DBF_Record* record) {
  if (!data || !record || !FieldFits(record->RecordSize())) return false;
  Clear();
  for (uint32_t n = 0; record->Read(data); ++n) InsertRecord(n, record);
  loadedCount_ = keyCount_;
  return true;
}

// ---- the index file

bool DBF_Index::Write(std::FILE* stream) const {
  if (!stream) return false;
  // The library's two-part line, in one go: each line costs the log a settings look-up.
  DBF_Log::Printf("%s(%d):  DBF_Index size = %d\n", kSource, 362, 116);
  dbf::ByteWriter out(stream);
  out.PutU32(keyCount_);
  out.Put(indexName_, kNameChars);
  out.Put(fieldName_, kNameChars);
  out.PutU32(static_cast<uint32_t>(keyType_));
  out.PutU8(unique_);
  out.PutU32(keyOffset_);
  out.PutU32(keySize_);
  out.PutU32(recordSize_);
  if (numeric_) {
    // A number index's blocks hold their entries in the file's form: each goes as it is.
    std::vector<iovec> pieces(blocks_.size());
    for (size_t b = 0; b < blocks_.size(); ++b) pieces[b] = {blocks_[b]->entries, blocks_[b]->count * stride_};
    out.PutPieces(pieces);
    return out.Flush();
  }
  for (const auto& block : blocks_)
    for (uint32_t i = 0; i < block->count; ++i) {
      const DBF_KeyValue& key = *KeyIn(*block, i);
      const size_t length = key.Length();
      uint8_t* p = out.Reserve(DBF_FormSize(key.Type(), length) + 5);
      size_t n = DBF_PutFormHead(p, key.Type(), length);
      if (length) std::memcpy(p + n, key.Data(), length);
      n += length;
      p[n++] = key.FlagByte();
      dbf::StoreLE(p + n, RecordIn(*block, i), 4);
      out.Commit(n + 4);
    }
  return out.Flush();
}

bool DBF_Index::Read(std::FILE* stream) {
  Reset();
  if (!stream) return false;
  dbf::ByteReader in(stream);
  uint8_t head[kFileHeader];
  // No read ahead: a number index's entries are read straight into its blocks.
  if (!in.Need(sizeof head, sizeof head) || !in.Take(head, sizeof head)) return false;
  const auto word = [&](size_t at) { return static_cast<uint32_t>(dbf::LoadLE(head + at, 4)); };
  const uint32_t count = word(0);
  const auto type = static_cast<DBF_FieldType>(word(84));
  const uint32_t offset = word(89), size = word(93), recordSize = word(97);
  char indexName[kNameChars + 1] = {}, fieldName[kNameChars + 1] = {};
  std::memcpy(indexName, head + 4, kNameChars - 1);
  std::memcpy(fieldName, head + 4 + kNameChars, kNameChars - 1);
  unique_ = head[88] ? 1 : 0;
  if (type == DBF_FT_NULL) {
    // An index that was never defined holds nothing.
    CopyName(fieldName_, fieldName);
    return count == 0;
  }
  if (!SizeFits(type, size)) return false;
  Define(fieldName, type, indexName, offset, size, recordSize);
  if (!FieldFits(recordSize)) {
    Reset();
    return false;
  }
  if (!ReadEntries(in, count)) return false;
  loadedCount_ = keyCount_;
  return true;
}

bool DBF_Index::ReadEntries(dbf::ByteReader& in, uint32_t count) {
  // A number's form head is its type byte alone.
  const size_t numberEntry = numeric_ ? 1 + FieldTypeSize(keyType_) + 5 : 0;
  for (uint32_t i = 0; i < count;) {
    if (numeric_ && in.Available() < numberEntry) {
      // Past what is buffered, entries are read straight into the blocks.
      const uint32_t took = TakeNumbers(in, count - i);
      i += took;
      if (took) continue;
    }
    if (numeric_ && in.Need(numberEntry)) {
      // The whole entries at hand go straight into the blocks.
      const auto n = static_cast<uint32_t>(std::min<size_t>(count - i, in.Available() / numberEntry));
      const uint32_t took = AppendNumbers(in.Peek(), n);
      in.Skip(took * numberEntry);
      i += took;
      if (took == n) continue;
    }
    DBF_FieldType keyType;
    size_t length = 0;
    if (!in.Need(1)) return false;
    size_t headLength = DBF_ParseFormHead(in.Peek(), in.Available(), keyType, length);
    if (!headLength && in.Need(3)) headLength = DBF_ParseFormHead(in.Peek(), in.Available(), keyType, length);
    if (!headLength || keyType != keyType_) return false;
    if (numeric_ ? length != FieldTypeSize(keyType_) : (keySize_ && length > keySize_)) return false;
    if (!in.Need(headLength + length + 5)) return false;
    const uint8_t* p = in.Peek() + headLength;
    Item item{};
    if (numeric_) {
      item.bits = dbf::LoadLE(p, length);
      if (std::isnan(NumberOfBits(keyType_, item.bits))) return false;
      item.flag = p[length];
    } else {
      auto* key = new DBF_KeyValue(keyType_, 0);
      key->SetBytes(p, length);
      key->SetFlagByte(p[length]);
      item.key = key;
    }
    item.record = static_cast<uint32_t>(dbf::LoadLE(p + length + 1, 4));
    ReserveSeqs(1);
    item.seq = nextSeq_++;
    in.Skip(headLength + length + 5);
    ++i;
    // Files hold their entries in key order; one that doesn't is sorted as it comes.
    if (blocks_.empty() || CompareKey(At(Last()), ProbeOf(item)) <= 0)
      Append(item);
    else
      Add(item);
  }
  return true;
}

uint32_t DBF_Index::AppendNumbers(const uint8_t* p, uint32_t n) {
  return WithForm([&](auto form) { return AppendNumbersOf<decltype(form)>(p, n); });
}

uint32_t DBF_Index::TakeNumbers(dbf::ByteReader& in, uint32_t n) {
  // Not more than the stream holds: a count read from a file is not to be trusted.
  n = static_cast<uint32_t>(std::min<uint64_t>(n, in.BytesLeft() / stride_));
  if (n == 0) return 0;
  return WithForm([&](auto form) { return TakeNumbersOf<decltype(form)>(in, n); });
}

template <typename Form>
typename Form::Rank DBF_Index::LastRank() const {
  if (blocks_.empty()) return Form::Lowest();
  const Block& block = *blocks_.back();
  return Form::RankOfBits(Form::Bits(block.entries + (block.count - 1) * Form::kStride));
}

template <typename Form>
uint32_t DBF_Index::AdmitNumbers(Block& block, const uint8_t* p, uint32_t n, typename Form::Rank& last) {
  constexpr size_t kStride = Form::kStride;
  using Rank = typename Form::Rank;
  ReserveSeqs(n);
  // A plain key of the type, in key order: a NaN rank is not above anything. The check of a
  // block's worth has no branch; only when one fails is the first that fails looked for.
  const auto follows = [](const uint8_t* entry, Rank& previous) {
    const Rank rank = Form::RankOfBits(Form::Bits(entry));
    const bool ok = (entry[0] == Form::kCode) & (rank >= previous);
    previous = rank;
    return ok;
  };
  uint32_t k = n;
  bool all = true;
  Rank previous = last;
  if constexpr (Form::kReal) {
    for (uint32_t j = 0; j < n; ++j) all &= follows(p + j * kStride, previous);
  } else {
    // Whole numbers: any other type byte leaves a bit, any step down a sign (ranks lie within 32
    // bits, so the differences don't overflow).
    uint32_t types = 0;
    int64_t steps = 0;
    uint32_t j = 0;
    if constexpr (Form::kWidth == 4) {
      static_assert(kStride == 10);
      if (n >= 8 && HaveShuffles()) {
        constexpr uint32_t kBias = std::is_signed_v<decltype(Form::Number(0))> ? 0 : 0x80000000u;
        auto biased = static_cast<int32_t>(static_cast<uint32_t>(previous) ^ kBias);
        j = n / 8 * 8;
        if (!FollowWide(p, n / 8, static_cast<uint8_t>(Form::kCode), kBias, biased)) types = 1;
        previous = static_cast<Rank>(Form::Number(static_cast<uint32_t>(biased) ^ kBias));
      }
    }
    for (; j < n; ++j) {
      const uint8_t* entry = p + j * kStride;
      const Rank rank = Form::RankOfBits(Form::Bits(entry));
      types |= entry[0] ^ Form::kCode;
      steps |= rank - previous;
      previous = rank;
    }
    all = types == 0 && steps >= 0;
  }
  if (all) {
    last = previous;
  } else {
    previous = last;
    for (k = 0; k < n && follows(p + k * kStride, previous); ++k) last = previous;
  }
  const uint32_t at = block.count;
  uint8_t* to = block.entries + at * kStride;
  if (to != p) std::memcpy(to, p, k * kStride);
  const uint32_t first = nextSeq_;
  if (at == 0) {
    block.inRun = true;
    block.run = first;
  } else if (!block.inRun || block.run + at != first) {
    Spell(block);
    for (uint32_t j = 0; j < k; ++j) block.seqs[at + j] = first + j;
  }
  nextSeq_ += k;
  block.count += k;
  keyCount_ += k;
  if (tracking_)
    for (uint32_t j = at; j < at + k; ++j) Track(ItemIn(block, j));
  return k;
}

template <typename Form>
uint32_t DBF_Index::AppendNumbersOf(const uint8_t* p, uint32_t n) {
  auto last = LastRank<Form>();
  uint32_t done = 0;
  while (done < n) {
    if (blocks_.empty() || blocks_.back()->count == kBlockItems) blocks_.push_back(NewBlock());
    Block& block = *blocks_.back();
    const uint32_t room = std::min(n - done, kBlockItems - block.count);
    const uint32_t k = AdmitNumbers<Form>(block, p, room, last);
    p += k * Form::kStride;
    done += k;
    if (k < room) break;
  }
  if (!blocks_.empty() && blocks_.back()->count == 0) blocks_.pop_back();
  ++version_;
  return done;
}

template <typename Form>
uint32_t DBF_Index::TakeNumbersOf(dbf::ByteReader& in, uint32_t n) {
  constexpr size_t kStride = Form::kStride;
  auto last = LastRank<Form>();
  // The room after the last entry and in new blocks, read into straight from the stream.
  const size_t kept = blocks_.size();
  size_t first = kept;
  std::vector<iovec> pieces;
  uint32_t left = n;
  if (kept && blocks_.back()->count < kBlockItems) {
    Block& block = *blocks_.back();
    const uint32_t room = std::min(left, kBlockItems - block.count);
    pieces.push_back({block.entries + block.count * kStride, room * kStride});
    left -= room;
    first = kept - 1;
  }
  NewBlocks((left + kBlockItems - 1) / kBlockItems);
  for (size_t b = kept; b < blocks_.size(); ++b) {
    const uint32_t room = std::min(left, kBlockItems);
    pieces.push_back({blocks_[b]->entries, room * kStride});
    left -= room;
  }
  const std::vector<iovec> room = pieces;
  const size_t placed = in.TakePieces(pieces);
  const auto got = static_cast<uint32_t>(placed / kStride);
  // Checked where they are. Each block is memory of its own, where the processor's own fetching
  // ahead stops: the next one is fetched while this one is checked.
  uint32_t done = 0;
  for (size_t b = first; b < blocks_.size() && done < got; ++b) {
    if (b + 1 < blocks_.size())
      for (size_t line = 0; line < kBlockItems * kStride; line += 64) __builtin_prefetch(blocks_[b + 1]->entries + line);
    Block& block = *blocks_[b];
    const uint32_t here = std::min<uint32_t>(got - done, kBlockItems - block.count);
    const uint32_t k = AdmitNumbers<Form>(block, block.entries + block.count * kStride, here, last);
    done += k;
    if (k < here) break;
  }
  // What was read past the entries taken goes back to the reader, for the one-by-one path.
  size_t start = 0;
  std::vector<std::pair<const uint8_t*, size_t>> back;
  for (const iovec& piece : room) {
    const size_t from = std::max<size_t>(start, size_t{done} * kStride), to = std::min(start + piece.iov_len, placed);
    if (from < to) back.emplace_back(static_cast<const uint8_t*>(piece.iov_base) + (from - start), to - from);
    start += piece.iov_len;
  }
  for (auto it = back.rbegin(); it != back.rend(); ++it) in.Unread(it->first, it->second);
  while (blocks_.size() > kept && blocks_.back()->count == 0) blocks_.pop_back();
  ++version_;
  return done;
}
