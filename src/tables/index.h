// An index: the record numbers of one table in the order of one field's value. Each entry is a
// key and a record number; entries with equal keys stay in the order they came in. A table adds
// every appended record's key to each of its indexes and refuses a duplicate key in a unique one;
// a cursor walks an index in key order; the index file holds the indexes with all their keys.
//
// Numbers order by their integer part (FLOAT and DOUBLE truncated), as DBF_Value compares them.
// Texts and bytes order by content, a shorter one first when it begins the other, as DBF_Value
// orders them too.
//
// The entries are kept in key order in blocks of up to 128, so that building an index from a file,
// writing it and walking it go through memory in order. A position taken before a change to the
// index finds its entry again afterwards, or the place of the entry when that is gone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tables/record.h"
#include "tables/value.h"

namespace dbf {
class ByteReader;
}

class DBF_Index {
 public:
  static constexpr size_t kNameChars = 40;
  // Bytes of an index's fixed part in the index file.
  static constexpr size_t kFileHeader = 4 + 2 * kNameChars + 4 + 1 + 4 + 4 + 4;

  // An entry of the index, or the end position, which lies after the last entry and before the
  // first. Made by the index; stays usable across changes to it.
  class Position {
   public:
    Position() = default;

   private:
    friend class DBF_Index;
    static constexpr uint32_t kEnd = 0xFFFFFFFF;
    uint32_t block_ = kEnd;
    uint32_t offset_ = 0;
    uint64_t version_ = 0;
    // Stands just before block_/offset_: the entry it stood on has gone.
    bool before_ = false;
    // The entry's order, to find its place again after a change.
    uint64_t seq_ = 0;
    uint32_t record_ = 0;
    double rank_ = 0;
    std::string bytes_;
  };

  // An empty, undefined index, to be filled by Read.
  DBF_Index();
  // Takes the definition only when the key size is the type's size (any size for TEXT and BINARY,
  // whose keys have the length of their field); otherwise the index stays undefined (type 0).
  // Names are cut at 39 characters.
  DBF_Index(const char* fieldName, DBF_FieldType keyType, const char* indexName, uint32_t keyOffset,
            uint32_t keySize, uint32_t recordSize);
  DBF_Index(const DBF_Index&) = delete;
  DBF_Index& operator=(const DBF_Index&) = delete;
  ~DBF_Index();

  const char* FieldName() const { return fieldName_; }
  const char* Name() const { return indexName_; }
  bool IsUnique() const { return unique_ != 0; }
  // Turning it on fails (false, unchanged) while two keys are equal.
  bool SetUnique(bool on);
  bool HasDuplicates() const;
  // Clear, then the definition zeroed; the field name and the unique flag stay.
  void Reset();
  // Deletes every entry; both counts 0.
  void Clear();
  // Entries in the index.
  uint32_t Count() const { return keyCount_; }
  uint32_t KeyCount() const { return keyCount_; }
  // The count as of the last read from the index file, plus the records added since by
  // InsertRecord (removals don't lower it).
  uint32_t LoadedCount() const { return loadedCount_; }
  // Fills each output that is given.
  void GetDefinition(DBF_FieldType* type, uint32_t* offset, uint32_t* size, uint32_t* recordSize) const;
  DBF_FieldType KeyType() const { return keyType_; }
  // Whether the key field lies within a record of that many bytes (a text needs room for one).
  bool FieldFits(uint32_t recordSize) const;
  uint32_t KeyOffset() const { return keyOffset_; }
  uint32_t KeySize() const { return keySize_; }

  // Positions. Seek stands on the first key equal to the value (with `last`, on the last one), or
  // on the end when there is none. SeekBound stands on the first key not below the value (with
  // `above`, the first key above it). Begin stands on the first or the last entry. Next and
  // Previous step in key order, from the end to the first or the last entry.
  void Begin(Position& out, bool last) const;
  void Seek(Position& out, const DBF_Value& value, bool last) const;
  void SeekBound(Position& out, const DBF_Value& value, bool above) const;
  bool AtEnd(Position& pos) const;
  void Next(Position& pos) const;
  void Previous(Position& pos) const;
  // The record number at a position; -1 at the end.
  int64_t RecordAt(Position& pos) const;

  // The record number of the first (with `last`, the last) key equal to the value; -1 when none.
  // A value of the other kind (a number against texts) throws "Incompatible Types".
  int64_t Find(const DBF_Value& value, bool last) const;
  int64_t FindBytes(size_t size, const void* bytes) const;
  int64_t FindText(const char* text) const;
  int64_t FindReal(float number) const;
  int64_t FindSigned(int32_t number) const;
  int64_t FindUnsigned(uint32_t number) const;
  // Find of the record's key field; -1 for a null record or one the key field doesn't fit.
  int64_t FindRecord(const DBF_Record* record) const;

  // Adds an entry after the keys equal to it, with a key of the index's type set from the value by
  // DBF_Value's setters, whose exceptions pass through (a number given to a text index). A unique
  // index that already holds the key throws DBFE_KeyViolation and adds nothing. False when a text
  // or bytes are given to an index of numbers.
  bool Insert(uint32_t record, const void* bytes, size_t size);
  bool Insert(uint32_t record, const char* text);
  bool Insert(uint32_t record, float number);
  bool Insert(uint32_t record, int32_t number);
  bool Insert(uint32_t record, uint32_t number);
  // Adds the record's key field; false for a null record or one the key field doesn't fit.
  bool InsertRecord(uint32_t record, const DBF_Record* data);

  // Give the entry of a record number (the first in key order) or at a position a new key; the
  // entry goes after the keys equal to it. False when there is no such entry. Uniqueness is not
  // tested.
  bool SetKeyOfRecord(uint32_t record, const void* bytes, size_t size);
  bool SetKeyOfRecord(uint32_t record, const char* text);
  bool SetKeyOfRecord(uint32_t record, float number);
  bool SetKeyOfRecord(uint32_t record, int32_t number);
  bool SetKeyOfRecord(uint32_t record, uint32_t number);
  bool SetKeyAt(Position& pos, const void* bytes, size_t size);
  bool SetKeyAt(Position& pos, const char* text);
  bool SetKeyAt(Position& pos, float number);
  bool SetKeyAt(Position& pos, int32_t number);
  bool SetKeyAt(Position& pos, uint32_t number);
  // With a record: its key field becomes the key of the record number's entry (false when there
  // is none). Without: the entry is removed (true either way).
  bool UpdateRecord(uint32_t record, const DBF_Record* data);

  void PositionOf(Position& out, uint32_t record) const;
  // The key of the record number's entry, or null. Valid until the next call on the index.
  const DBF_KeyValue* KeyOf(uint32_t record) const;
  // The key of the entry a position stands on; null at the end.
  const DBF_KeyValue* KeyAt(Position& pos) const;

  // Builds the index from a data file: the keys are cleared and every record read from the
  // stream's position on adds its key under its running number (0, 1 ...). False for a null
  // record or when the key field doesn't fit the record.
  bool Build(std::FILE* data, DBF_Record* record);

  // The index file form: the definition, then every entry in key order (its key's file form, the
  // key's flag byte and the record number). Write logs "Dbf\DBF_Index(362): " and
  // " DBF_Index size = 116". Read refuses (false) what the index could not hold: an unknown key
  // type, a key of another type or length than the definition's, a NaN key, a definition whose
  // key lies outside the record, a short stream; the entries read before a refusal stay.
  bool Read(std::FILE* stream);
  bool Write(std::FILE* stream) const;

 private:
  friend struct DBF_IndexTestAccess;
  static constexpr uint32_t kBlockItems = 128;
  // Arrival numbers held in an entry go up to this; then they move down, or when the oldest entry
  // is too old for that, they are given afresh in key order.
  static constexpr uint32_t kSeqLimit = 0xFFFFFFFF;

  // An entry as the index's code passes it around. In a block, an entry is packed bytes: a number
  // key's are its file form itself (the type byte, the number's bytes, the flag byte and the record
  // number), so that the index file is written and read a block at a time; a text's or bytes' are
  // the owned key's address and the record number. The arrival number (seq, which orders equal keys)
  // sits in an array beside them.
  struct Item {
    union {
      uint64_t bits;
      DBF_KeyValue* key;
    };
    uint32_t seq;
    uint32_t record;
    // A number key's flag byte (a text's key holds its own).
    uint8_t flag;
  };
  // Bytes an entry may take in a block: a DOUBLE's file form is 14, a text's address and record 12.
  static constexpr size_t kEntryRoom = 16;
  static constexpr uint32_t kKeyEntry = sizeof(DBF_KeyValue*) + 4;
  static_assert(kKeyEntry <= kEntryRoom && 1 + 8 + 5 <= kEntryRoom);
  // The last entry's number and eight bytes loaded from it stay within a block's room.
  static_assert((kBlockItems - 1) * (1 + 8 + 5) + 1 + 8 <= kBlockItems * kEntryRoom);
  struct Block {
    uint32_t count = 0;
    // While set, entry i's arrival number is run + i and seqs is not filled in: entries read from
    // a file or numbered afresh come in runs.
    bool inRun = false;
    uint32_t run = 0;
    uint32_t seqs[kBlockItems];
    uint8_t entries[kBlockItems * kEntryRoom];
    // Empty again, for another use.
    void Renew() { count = 0, inRun = false; }
  };
  // Blocks come from and go back to the library's store of emptied blocks.
  struct BlockRelease {
    void operator()(Block* block) const;
  };
  using BlockPtr = std::unique_ptr<Block, BlockRelease>;
  static BlockPtr NewBlock();
  // Adds n new blocks after the last, taken from the store at once.
  void NewBlocks(size_t n);
  struct Loc {
    uint32_t block, offset;
  };
  // What a key is compared by.
  struct Probe {
    double rank = 0;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
  };
  // Where a record number's entry is, while it has exactly one.
  struct RecordSlot {
    double rank;
    uint32_t seq;
    const DBF_KeyValue* key;
    uint32_t count;
  };

  // A key field's or an argument's value, by the kind of setter that takes it.
  struct Field;
  static Field FieldOf(const void* bytes, size_t size);
  static Field FieldOf(const char* text);
  static Field FieldOf(float number);
  static Field FieldOf(int32_t number);
  static Field FieldOf(uint32_t number);
  static DBF_Value ValueOf(const Field& f);
  // The record's key field; kind none for a null record or one the field doesn't fit.
  Field ReadField(const DBF_Record* data) const;
  bool MakeKey(DBF_KeyValue& key, const Field& f) const;

  Probe ProbeOf(const DBF_Value& value) const;
  Probe ProbeOf(const Item& item) const;
  // A number key's integer part.
  double RankOf(const Item& item) const;
  // Calls fn with the form of a number index's entries (NumberForm of the key type), for searches
  // that compare many keys and for whole runs of entries.
  template <typename Fn>
  auto WithForm(Fn&& fn) const;
  int CompareKey(const Item& item, const Probe& probe) const;
  bool ItemBelow(const Item& item, const Probe& probe, uint64_t seq) const;

  // The packed entries: EntryIn(block, i) is the i-th entry's first byte.
  const uint8_t* EntryIn(const Block& block, uint32_t i) const { return block.entries + i * stride_; }
  uint32_t RecordIn(const Block& block, uint32_t i) const;
  DBF_KeyValue* KeyIn(const Block& block, uint32_t i) const;
  Item ItemIn(const Block& block, uint32_t i) const;
  Item At(Loc loc) const { return ItemIn(*blocks_[loc.block], loc.offset); }
  static uint32_t SeqIn(const Block& block, uint32_t i) { return block.inRun ? block.run + i : block.seqs[i]; }
  uint32_t SeqOf(Loc loc) const { return SeqIn(*blocks_[loc.block], loc.offset); }
  // Fills in a run's arrival numbers, before its entries move.
  static void Spell(Block& block);
  uint32_t RecordOf(Loc loc) const { return RecordIn(*blocks_[loc.block], loc.offset); }
  void Put(Block& block, uint32_t i, const Item& item) const;
  // Moves n entries (and their arrival numbers) from one place to another, in one block or two.
  void Move(Block& to, uint32_t toAt, Block& from, uint32_t fromAt, uint32_t n) const;
  static Loc End() { return {Position::kEnd, 0}; }
  Loc First() const;
  Loc Last() const;
  Loc After(Loc loc) const;
  Loc Before(Loc loc) const;
  // The first entry that passes, for a test that holds from some entry on to the last.
  template <typename Passes>
  Loc FirstPassing(Passes passes) const;
  // First entry whose key is not below (above: is above) the probe.
  Loc Bound(const Probe& probe, bool above) const;
  Loc BoundSeq(const Probe& probe, uint32_t seq) const;
  void Place(Position& out, Loc loc) const;
  // Brings a position up to date after a change: `before_` when its entry is gone.
  void Resolve(Position& pos) const;

  // An item holding `key` (a copy, for texts and bytes; a number's flag the key's FlagByte) for
  // the record number.
  Item MakeItem(const DBF_KeyValue& key, uint32_t record);
  // Makes room for n more arrival numbers when they would run out.
  void ReserveSeqs(uint32_t n);
  bool AddKey(const Field& f, uint32_t record);
  bool Rekey(Position& pos, const Field& f);
  bool RekeyRecord(uint32_t record, const Field& f);
  Loc Add(const Item& item);
  void Append(const Item& item);
  void Erase(Loc loc, bool freeKey);
  void FreeKey(DBF_KeyValue* key);
  void Track(const Item& item) const;
  void StartTracking() const;
  void Untrack(uint32_t record);
  Loc Locate(uint32_t record) const;
  bool ReadEntries(dbf::ByteReader& in, uint32_t count);
  // Appends up to n number entries of the file form at p, stopping before one that is out of key
  // order or not a plain key of the index's type (the one-by-one path takes that). Answers how many.
  uint32_t AppendNumbers(const uint8_t* p, uint32_t n);
  template <typename Form>
  uint32_t AppendNumbersOf(const uint8_t* p, uint32_t n);
  // Reads up to n number entries straight into new blocks, taking those AppendNumbers would; what
  // was read past them goes back to the reader. Answers how many.
  uint32_t TakeNumbers(dbf::ByteReader& in, uint32_t n);
  template <typename Form>
  uint32_t TakeNumbersOf(dbf::ByteReader& in, uint32_t n);
  // Adds up to n entries of the file form at p (which may be the block's room after its last
  // entry) to the end of the block, as long as each follows the one before in key order, starting
  // from `last`'s rank. Answers how many.
  template <typename Form>
  uint32_t AdmitNumbers(Block& block, const uint8_t* p, uint32_t n, typename Form::Rank& last);
  template <typename Form>
  typename Form::Rank LastRank() const;
  Loc Scan(uint32_t record) const;
  const DBF_KeyValue* KeyOfEntry(Loc loc) const;

  void Define(const char* fieldName, DBF_FieldType keyType, const char* indexName, uint32_t keyOffset,
              uint32_t keySize, uint32_t recordSize);

  uint32_t keyCount_ = 0;
  std::vector<BlockPtr> blocks_;
  char indexName_[kNameChars] = {};
  char fieldName_[kNameChars] = {};
  uint32_t loadedCount_ = 0;
  DBF_FieldType keyType_ = DBF_FT_NULL;
  uint8_t unique_ = 0;
  uint32_t keyOffset_ = 0;
  uint32_t keySize_ = 0;
  uint32_t recordSize_ = 0;

  bool numeric_ = false;
  // An entry's bytes in a block, and where its record number starts among them.
  uint32_t stride_ = kKeyEntry;
  uint32_t recordAt_ = sizeof(DBF_KeyValue*);
  // A number's bits among the eight loaded from its place.
  uint64_t bitsMask_ = ~uint64_t{0};
  uint32_t nextSeq_ = 0;
  // An entry's arrival number as positions keep it is seqBase_ + its seq.
  uint64_t seqBase_ = 0;
  // Grows with every change, so that positions know to find their place again.
  uint64_t version_ = 1;
  // The version at which arrival numbers were last given afresh: a position from before it finds
  // its entry by record number among its equals (a gone entry's place among them is lost).
  uint64_t renumbered_ = 0;
  // By record number, while the numbers are dense enough to keep a slot each.
  mutable std::vector<RecordSlot> byRecord_;
  // Made at the first look-up by record number, kept up to date from then on.
  mutable bool tracking_ = false;
  mutable bool sparse_ = false;
  mutable DBF_KeyValue scratch_;
};
