// The base of every table record, and the key value that an index keeps for each record.
// A record is a fixed block of bytes behind a small object: a derived class places its bytes
// behind the base part and overrides RecordSize, Data and Clone. The first four bytes are the
// record's key word. A table reads and writes records in one block each, keeps clones of them and
// tests their bytes with filters.
#pragma once
#include <cstdint>
#include <cstdio>

#include "tables/value.h"

class DBF_MemberList;

class DBF_Record {
 public:
  DBF_Record() { DBF_Record::Clear(); }
  DBF_Record(const DBF_Record&) = default;
  DBF_Record& operator=(const DBF_Record&) = default;
  // Clears the record bytes, so that nothing of a record outlives it in freed memory.
  virtual ~DBF_Record() { DBF_Record::Clear(); }

  virtual void Init() { Clear(); }
  // Zeroes the record bytes.
  virtual void Clear();
  // The key word: the first four record bytes. Both return false, as they always have.
  virtual bool SetKey(const uint32_t* key);
  virtual bool GetKey(uint32_t* key) const;
  // One block of RecordSize bytes; Read starts with Init. False for a null stream or a short block.
  virtual bool Read(std::FILE* stream);
  virtual bool Write(std::FILE* stream) const;
  virtual const char* ClassName() const { return "DBF_Record"; }
  // Copies each member's value to its place in the record, in list order. A member that does not
  // lie within the record throws DBFE_StructureMismatch; the members before it are copied. A value
  // shorter than its member is followed by zeros up to the member's size.
  virtual bool Fill(const DBF_MemberList* members);
  // A new record of the same class with the same bytes; the caller owns it.
  virtual DBF_Record* Clone() const = 0;
  virtual uint32_t RecordSize() const { return sizeof word_; }
  virtual uint8_t* Data() { return reinterpret_cast<uint8_t*>(&word_); }
  virtual const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(&word_); }

 private:
  uint32_t word_;
};

// An index's key: a value and a flag byte, written and read together. Keys an index makes carry
// the flag; a copy of a plain value does not.
class DBF_KeyValue : public DBF_Value {
 public:
  DBF_KeyValue() = default;
  explicit DBF_KeyValue(const DBF_Value& value) : DBF_Value(value) {}
  DBF_KeyValue(const DBF_KeyValue&) = default;
  DBF_KeyValue& operator=(const DBF_KeyValue&) = default;
  DBF_KeyValue(DBF_FieldType type, size_t length) : DBF_Value(type, length), flag_(1) {}
  ~DBF_KeyValue() override { flag_ = 0; }

  // The value, then the flag.
  void Clear() override;
  // The value's file form followed by the flag byte; true only when both pass.
  bool Read(std::FILE* stream) override;
  bool Write(std::FILE* stream) const override;

  bool IsNotFlagged() const { return flag_ == 0; }
  bool IsFlagged() const { return flag_ != 0; }
  bool ClearFlag() {
    flag_ = 0;
    return true;
  }
  bool SetFlag() {
    flag_ = 1;
    return true;
  }
  // The flag as stored, for files that carry other bytes than 0 and 1 there.
  uint8_t FlagByte() const { return flag_; }
  void SetFlagByte(uint8_t flag) { flag_ = flag; }

 private:
  uint8_t flag_ = 0;
};
