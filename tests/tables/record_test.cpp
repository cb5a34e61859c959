// The record base class, member lists filling records, and index key values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support.h"
#include "tables/except.h"
#include "tables/filter.h"
#include "tables/record.h"

namespace {

using tabletest::StreamOf;
using tabletest::WrittenBy;

// The base record as it stands: four bytes.
class WordRecord : public DBF_Record {
 public:
  DBF_Record* Clone() const override { return new WordRecord(*this); }
};

// A derived record with bytes of its own, as the record tables make them.
class TwelveRecord : public DBF_Record {
 public:
  TwelveRecord() { TwelveRecord::Clear(); }
  DBF_Record* Clone() const override { return new TwelveRecord(*this); }
  const char* ClassName() const override { return "TwelveRecord"; }
  uint32_t RecordSize() const override { return sizeof bytes_; }
  uint8_t* Data() override { return bytes_; }
  const uint8_t* Data() const override { return bytes_; }

 private:
  uint8_t bytes_[12];
};

TEST(Record, BaseRecordIsFourBytes) {
  WordRecord r;
  EXPECT_EQ(r.RecordSize(), 4u);
  EXPECT_STREQ(r.ClassName(), "DBF_Record");
  const uint32_t key = 0xA1B2C3D4;
  EXPECT_FALSE(r.SetKey(&key));
  uint32_t back = 0;
  EXPECT_FALSE(r.GetKey(&back));
  EXPECT_EQ(back, key);
  const std::string bytes = WrittenBy([&](FILE* f) { EXPECT_TRUE(r.Write(f)); });
  EXPECT_EQ(bytes, std::string("\xd4\xc3\xb2\xa1", 4));

  FILE* in = StreamOf("\x01\x02\x03\x04\x05");
  WordRecord read;
  ASSERT_TRUE(read.Read(in));
  read.GetKey(&back);
  EXPECT_EQ(back, 0x04030201u);
  // One byte is left, too short for another record; the record is cleared by the attempt.
  EXPECT_FALSE(read.Read(in));
  std::fclose(in);
  EXPECT_FALSE(read.Read(nullptr));
  EXPECT_FALSE(read.Write(nullptr));

  std::unique_ptr<DBF_Record> clone(r.Clone());
  clone->GetKey(&back);
  EXPECT_EQ(back, key);
  r.Clear();
  r.GetKey(&back);
  EXPECT_EQ(back, 0u);
}

TEST(Record, FillCopiesMembersInListOrder) {
  TwelveRecord r;
  DBF_MemberList members;
  EXPECT_TRUE(r.Fill(&members));
  EXPECT_TRUE(r.Fill(nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.Data()), 12), std::string(12, '\0'));

  // Two members on one place: the one added first comes last in the list, so its value stays.
  members.Add(DBF_FT_BYTE, 10, 1, "first", DBF_Value(DBF_FT_BYTE, 1))->SetLong(5);
  members.Add(DBF_FT_BYTE, 10, 1, "second", DBF_Value(DBF_FT_BYTE, 1))->SetLong(6);
  members.Add(DBF_FT_ULONG, 0, 4, "id", DBF_Value(0x11223344u));
  // A text shorter than its field is padded with zeros, whatever the field held.
  std::memset(r.Data() + 4, 'X', 8);
  members.Add(DBF_FT_TEXT, 4, 6, "name", DBF_Value("abc"));
  ASSERT_TRUE(r.Fill(&members));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.Data()), 12),
            std::string("\x44\x33\x22\x11" "abc\0\0\0" "\x05X", 12));
}

TEST(Record, FillRefusesMembersOutsideTheRecord) {
  struct Place {
    uint32_t offset, size;
  };
  for (const Place& p : {Place{12, 1}, Place{12, 0}, Place{9, 4}, Place{0, 13}, Place{4, 0xFFFFFFFCu},
                         Place{0xFFFFFFFFu, 2}}) {
    SCOPED_TRACE(std::to_string(p.offset) + "+" + std::to_string(p.size));
    TwelveRecord r;
    DBF_MemberList members;
    members.Add(DBF_FT_BINARY, p.offset, p.size, "bad", DBF_Value("zz"));
    members.Add(DBF_FT_LONG, 0, 4, "good", DBF_Value(7));
    try {
      r.Fill(&members);
      ADD_FAILURE() << "no exception";
    } catch (const DBFE_StructureMismatch& e) {
      EXPECT_EQ(e.Code(), eDBFE_StructureMismatch);
      EXPECT_STREQ(e.File(), "Dbf\\DBF_Record");
      EXPECT_EQ(e.Line(), 112);
      EXPECT_STREQ(e.Message(), "");
    }
    // The member before the bad one was copied.
    EXPECT_EQ(r.Data()[0], 7);
  }
}

TEST(KeyValue, FlagTravelsWithTheValue) {
  DBF_KeyValue made(DBF_FT_TEXT, 5);
  EXPECT_TRUE(made.IsFlagged());
  EXPECT_EQ(made.Length(), 5);
  made.SetBytes("hello", 5);
  DBF_KeyValue copied{DBF_Value(7)};
  EXPECT_TRUE(copied.IsNotFlagged());
  EXPECT_TRUE(copied.Equal(DBF_Value(7)));
  EXPECT_TRUE(DBF_KeyValue().IsNotFlagged());

  for (DBF_KeyValue* key : {&made, &copied}) {
    const std::string bytes = WrittenBy([&](FILE* f) { EXPECT_TRUE(key->Write(f)); });
    EXPECT_EQ(static_cast<uint8_t>(bytes.back()), key->IsFlagged() ? 1 : 0);
    FILE* in = StreamOf(bytes);
    DBF_KeyValue back;
    back.SetFlag();
    ASSERT_TRUE(back.Read(in));
    std::fclose(in);
    EXPECT_EQ(back.IsFlagged(), key->IsFlagged());
    EXPECT_EQ(back.Compare(*key), 0);
    // Without its flag byte the key is incomplete.
    in = StreamOf(bytes.substr(0, bytes.size() - 1));
    EXPECT_FALSE(back.Read(in));
    std::fclose(in);
  }
  EXPECT_EQ(WrittenBy([&](FILE* f) { made.Write(f); }), std::string("\x09\x05\x00hello\x01", 9));

  made.Clear();
  EXPECT_TRUE(made.IsNotFlagged());
  EXPECT_EQ(made.Type(), DBF_FT_NULL);
  EXPECT_EQ(made.Length(), 0);
  EXPECT_TRUE(made.SetFlag());
  EXPECT_TRUE(made.ClearFlag());
  EXPECT_TRUE(made.IsNotFlagged());
}

}  // namespace
