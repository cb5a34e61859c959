// Member lists and filters over record bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"
#include "tables/except.h"
#include "tables/filter.h"
#include "tables/le.h"

namespace {

TEST(MemberList, NewestFirst) {
  DBF_MemberList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.At(0), nullptr);
  const char* names[] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    // Add returns the new member, which is already at the front, so index 0 changes with each
    // call. Offsets are 0, 4 and 8 for A, B and C.
    DBF_Member* m = list.Add(DBF_FT_LONG, 4u * i, 4, names[i], DBF_Value(i));
    EXPECT_EQ(list.At(0), m);
  }
  EXPECT_EQ(list.Count(), 3);
  EXPECT_STREQ(list.At(0)->Name(), "C");
  EXPECT_STREQ(list.At(1)->Name(), "B");
  EXPECT_STREQ(list.At(2)->Name(), "A");
  EXPECT_EQ(list.At(3), nullptr);
  EXPECT_EQ(list.At(-1), nullptr);
  EXPECT_FALSE(list.PushFront(nullptr));
  // The list takes over the member made with new; nothing here deletes it. Its length is 0
  // although its size is 8, because it has no value yet.
  ASSERT_TRUE(list.PushFront(new DBF_Member(DBF_FT_TEXT, 12, 8, "D")));
  EXPECT_STREQ(list.At(0)->Name(), "D");
  EXPECT_EQ(list.At(0)->Type(), DBF_FT_TEXT);
  EXPECT_EQ(list.At(0)->Length(), 0);

  DBF_FieldType type;
  uint32_t offset = 0, size = 0;
  // With D in front the order is D, C, B, A, so index 2 is B, at offset 4. Any of the three
  // outputs may be null.
  list.At(2)->GetInfo(&type, &offset, &size);
  EXPECT_EQ(type, DBF_FT_LONG);
  EXPECT_EQ(offset, 4u);
  EXPECT_EQ(size, 4u);
  list.At(2)->GetInfo(nullptr, nullptr, nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(Member, AssignmentTakesTheValueOnlyAndClearKeepsIt) {
  const std::string longName(60, 'n');
  DBF_Member m(DBF_FT_ULONG, 8, 4, longName.c_str());
  // Names keep 47 characters.
  EXPECT_EQ(std::string(m.Name()), longName.substr(0, 47));
  // Assigning a value leaves the member's offset and size alone, and assigning another member
  // copies only its value. The comparisons return 0 for equal, so each 0 here means the member
  // holds 99.
  m = DBF_Value(99u);
  EXPECT_EQ(m.Offset(), 8u);
  EXPECT_EQ(m.Size(), 4u);
  EXPECT_EQ(m.CompareULong(99), 0);
  DBF_Member other(DBF_FT_LONG, 0, 4, "other");
  other = m;
  EXPECT_STREQ(other.Name(), "other");
  EXPECT_EQ(other.CompareULong(99), 0);
  // Clear wipes the description, but the value 99 stays.
  m.Clear();
  EXPECT_STREQ(m.Name(), "");
  EXPECT_EQ(m.Offset(), 0u);
  EXPECT_EQ(m.Size(), 0u);
  EXPECT_EQ(m.CompareULong(99), 0);
}

// Record bytes with numbers at known places.
struct Bytes {
  // Sixteen zero bytes, so a field nobody has set reads as 0 or as empty text.
  std::vector<uint8_t> b = std::vector<uint8_t>(16, 0);
  // Stores the number low byte first. There is no bounds check, so the offset plus the width must
  // stay within 16. Returning the object lets calls be chained on a temporary.
  Bytes& Put(size_t at, uint64_t v, size_t width) {
    dbf::StoreLE(b.data() + at, v, width);
    return *this;
  }
  // Copies without a terminator; the zero bytes that follow end the text, unless it fills the
  // record to its last byte.
  Bytes& Text(size_t at, const char* s) {
    std::memcpy(b.data() + at, s, std::strlen(s));
    return *this;
  }
};

// The record's length goes along, so that the filter can tell when its field doesn't fit.
bool Passes(const DBF_Filter& f, const Bytes& r) { return f.Matches(r.b.data(), r.b.size()); }

TEST(Filter, RangeClosedBelowOpenAbove) {
  DBF_FilterList list;
  // The lower bound belongs to the range and the upper doesn't: 10 and 19 pass, 9 and 20 fail.
  // AddRange takes no field name, so that stays empty.
  DBF_Filter* f = list.AddRange("Rec", DBF_FT_ULONG, 4, 4, DBF_Value(10u), true, DBF_Value(20u), false);
  EXPECT_EQ(f->LowerOperation(), DBF_OP_RANGE_CLOSED);
  EXPECT_EQ(f->UpperOperation(), DBF_OP_RANGE_OPEN);
  EXPECT_STREQ(f->RecordName(), "Rec");
  EXPECT_STREQ(f->FieldName(), "");
  for (uint32_t v : {10u, 19u}) EXPECT_TRUE(Passes(*f, Bytes().Put(4, v, 4))) << v;
  for (uint32_t v : {9u, 20u, 0xFFFFFFFFu}) EXPECT_FALSE(Passes(*f, Bytes().Put(4, v, 4))) << v;
}

TEST(Filter, BelowAndAboveOnShorts) {
  DBF_FilterList list;
  DBF_Value five(DBF_FT_SHORT, 2);
  // The value keeps its two-byte short type; SetLong only puts 5 into it.
  five.SetLong(5);
  DBF_Filter* below = list.AddBelow("Rec", DBF_FT_SHORT, 2, 2, "s", five, true);
  // A one-sided condition always uses the lower slot, even when it is an upper limit; the upper
  // slot serves ranges.
  EXPECT_EQ(below->LowerOperation(), DBF_OP_LESS_EQ);
  EXPECT_EQ(below->UpperOperation(), DBF_OP_NONE);
  DBF_Filter* above = list.AddAbove("Rec", DBF_FT_SHORT, 2, 2, "s", five, false);
  EXPECT_EQ(above->LowerOperation(), DBF_OP_GREATER);
  struct Case {
    int16_t field;
    bool below, above;
  };
  // At 5 the inclusive filter passes and the exclusive one doesn't, so exactly one passes for each
  // field. The negative fields check the sign: -3 is stored as 0xFFFD, which would be 65533, above
  // 5, if read as unsigned.
  for (const Case& c : {Case{-3, true, false}, Case{5, true, false}, Case{6, false, true}, Case{-32768, true, false}}) {
    const Bytes r = Bytes().Put(2, static_cast<uint16_t>(c.field), 2);
    EXPECT_EQ(Passes(*below, r), c.below) << c.field;
    EXPECT_EQ(Passes(*above, r), c.above) << c.field;
  }
  EXPECT_EQ(list.At(0), above);
  EXPECT_EQ(list.At(1), below);
  EXPECT_EQ(list.At(2), nullptr);
}

TEST(Filter, EachCodeOnLongs) {
  struct Case {
    bool inclusive;
    int32_t field;
    bool below, above;
  };
  // The bound itself decides the inclusive flag: field 5 fails both filters when it is false and
  // passes both when it is true.
  for (const Case& c : {Case{false, 4, true, false}, Case{false, 5, false, false}, Case{false, 6, false, true},
                        Case{true, 5, true, true}, Case{true, -7, true, false}}) {
    DBF_Filter below("R", DBF_FT_LONG, 0, 4, "n"), above("R", DBF_FT_LONG, 0, 4, "n");
    below.SetBelow(DBF_Value(5), c.inclusive);
    above.SetAbove(DBF_Value(5), c.inclusive);
    const Bytes r = Bytes().Put(0, static_cast<uint32_t>(c.field), 4);
    EXPECT_EQ(Passes(below, r), c.below) << c.field << (c.inclusive ? " inclusive" : "");
    EXPECT_EQ(Passes(above, r), c.above) << c.field << (c.inclusive ? " inclusive" : "");
  }
}

TEST(Filter, SignedByteEqualsItself) {
  DBF_Filter f("R", DBF_FT_BYTE, 3, 1, "b");
  DBF_Value minusOne;
  // The bound is a signed byte, and the stored 0xFF must be read as -1 to equal it; read as
  // unsigned it would be 255.
  minusOne.AsByte(-1);
  ASSERT_TRUE(f.SetEqual(minusOne));
  EXPECT_EQ(f.LowerOperation(), DBF_OP_EQUAL);
  EXPECT_TRUE(Passes(f, Bytes().Put(3, 0xFF, 1)));
  EXPECT_FALSE(Passes(f, Bytes().Put(3, 0x7F, 1)));
}

TEST(Filter, BoundOfTheWrongKindIsRefusedAndChangesNothing) {
  DBF_Filter f("R", DBF_FT_LONG, 0, 4, "n");
  // A known condition, at least 3, is set first, so the checks after each refusal can show that
  // nothing was overwritten.
  f.SetAbove(DBF_Value(3), true);
  for (int i = 0; i < 3; ++i) {
    try {
      if (i == 0) f.SetEqual(DBF_Value("3"));
      // The lower bound is valid and only the upper is wrong, so both must be checked before
      // either is stored; otherwise the old 3 would be lost. The next case shows that a value
      // without a type is refused too.
      if (i == 1) f.SetRange(DBF_Value(1), true, DBF_Value("9"), true);
      if (i == 2) f.SetBelow(DBF_Value(), true);
      ADD_FAILURE() << "accepted " << i;
    } catch (const DBF_Except& e) {
      EXPECT_STREQ(e.Message(), "incompatible types");
      EXPECT_EQ(e.Code(), eDBFE_Unknown);
    }
    EXPECT_EQ(f.LowerOperation(), DBF_OP_GREATER_EQ);
    EXPECT_EQ(f.UpperOperation(), DBF_OP_NONE);
    EXPECT_EQ(f.LowerValue().CompareLong(3), 0);
  }
  // A text field refuses a number; a list's factory then adds nothing.
  DBF_FilterList list;
  // The exception passes through the factory, and the half-made filter must not stay in the list.
  EXPECT_THROW(list.AddEqual("R", DBF_FT_TEXT, 0, 8, "t", DBF_Value(1)), DBF_Except);
  EXPECT_EQ(list.Count(), 0);
}

// A field whose text begins with the bound's is greater than it, being longer.
TEST(Filter, TextPrefixUnderEqualLessEqAndGreater) {
  const Bytes r = Bytes().Text(0, "abcd");
  struct Case {
    int code;
    bool passes;
  };
  // A comparison that stopped at the bound's three characters would find the texts equal and turn
  // all three results round.
  for (const Case& c : {Case{DBF_OP_EQUAL, false}, Case{DBF_OP_LESS_EQ, false}, Case{DBF_OP_GREATER, true}}) {
    DBF_Filter f("R", DBF_FT_TEXT, 0, 8, "t");
    if (c.code == DBF_OP_EQUAL) f.SetEqual(DBF_Value("abc"));
    if (c.code == DBF_OP_LESS_EQ) f.SetBelow(DBF_Value("abc"), true);
    if (c.code == DBF_OP_GREATER) f.SetAbove(DBF_Value("abc"), false);
    EXPECT_EQ(f.LowerOperation(), c.code);
    EXPECT_EQ(Passes(f, r), c.passes) << c.code;
  }
  DBF_Filter same("R", DBF_FT_TEXT, 0, 8, "t");
  same.SetEqual(DBF_Value("abcd"));
  EXPECT_TRUE(Passes(same, r));
}

TEST(Filter, FieldsOfEveryWidth) {
  Bytes r;
  // The double fills bytes 0 to 7, the float 8 to 11, and the text starts at 12.
  r.Put(0, std::bit_cast<uint64_t>(2.5), 8).Put(8, std::bit_cast<uint32_t>(-1.5f), 4).Text(12, "xyz");
  DBF_Filter d("R", DBF_FT_DOUBLE, 0, 8, "d");
  d.SetRange(DBF_Value(2.0), true, DBF_Value(3.0), false);
  EXPECT_TRUE(Passes(d, r));
  DBF_Filter f("R", DBF_FT_FLOAT, 8, 4, "f");
  DBF_Value bound;
  bound.AsFloat(-1.0f);
  // -1.5 and -1.0 share the integer part -1, so the filter takes them as equal.
  f.SetEqual(bound);
  EXPECT_TRUE(Passes(f, r));  // compared by integer parts
  const uint8_t bytes[] = {'x', 'y'};
  // The field is two bytes wide, so the "z" after it plays no part.
  DBF_Filter bin("R", DBF_FT_BINARY, 12, 2, "b");
  bin.SetEqual(DBF_Value(bytes, 2));
  EXPECT_TRUE(Passes(bin, r));
  // A text filling the record to its end is read up to the end, never past it.
  DBF_Filter text("R", DBF_FT_TEXT, 12, 4, "t");
  text.SetEqual(DBF_Value("xyzw"));
  r.Text(12, "xyzw");
  EXPECT_TRUE(Passes(text, r));
  // A float field holding NaN has no integer part to compare.
  r.Put(8, 0x7FC00000u, 4);
  EXPECT_THROW(Passes(f, r), DBF_Except);
}

TEST(Filter, NoConditionNullRecordAndFieldOutsideTheRecord) {
  // A four-byte field at offset 14 would end at byte 18 of a 16-byte record. Without a condition
  // the field isn't read, so the filter passes.
  DBF_Filter f("R", DBF_FT_LONG, 14, 4, "n");
  EXPECT_TRUE(Passes(f, Bytes()));
  f.SetEqual(DBF_Value(0));
  // A null record passes even with a condition set; only a real record that is too short raises
  // the exception.
  EXPECT_TRUE(f.Matches(nullptr, 0));
  try {
    Passes(f, Bytes());
    ADD_FAILURE() << "read past the record";
  } catch (const DBFE_StructureMismatch& e) {
    EXPECT_STREQ(e.File(), "Dbf\\DBF_Filter");
  }
  // Offset 16 is just past the last byte. Even an empty text there is refused, though it would
  // match without reading anything.
  DBF_Filter far("R", DBF_FT_TEXT, 16, 1, "t");
  far.SetEqual(DBF_Value(""));
  EXPECT_THROW(Passes(far, Bytes()), DBFE_StructureMismatch);

  f.Enable();
  EXPECT_TRUE(f.IsActive());
  // Dropping the conditions also switches the filter off, and the record that was too short passes
  // again.
  EXPECT_TRUE(f.ClearConditions());
  EXPECT_FALSE(f.IsActive());
  EXPECT_TRUE(Passes(f, Bytes()));
  // Reset goes further and clears the field's description and the record name. Offset and size
  // start at 1 below, so the zeros must come from GetInfo.
  f.Reset();
  DBF_FieldType type;
  uint32_t offset = 1, size = 1;
  f.GetInfo(&type, &offset, &size);
  EXPECT_EQ(type, DBF_FT_NULL);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_STREQ(f.RecordName(), "");
  EXPECT_EQ(f.LowerValue().Type(), DBF_FT_NULL);
}

TEST(Filter, UnknownBoundTypeIsLoggedAndPasses) {
  tabletest::LogEnv log;
  // Type 42 is no known field type. Unlike a number, it is accepted as a bound on a text field,
  // and the problem shows only when a record is tested.
  const DBF_Value odd(static_cast<DBF_FieldType>(42), 0);
  DBF_Filter lower("R", DBF_FT_TEXT, 0, 4, "t");
  lower.SetEqual(odd);
  EXPECT_TRUE(Passes(lower, Bytes()));
  DBF_Filter upper("R", DBF_FT_TEXT, 0, 4, "t");
  // The upper bound is looked at only after the lower one passes, so the lower must be met for
  // this second log entry to appear.
  upper.SetRange(DBF_Value(""), true, odd, true);  // the empty field passes the lower bound
  EXPECT_TRUE(Passes(upper, Bytes()));
  EXPECT_EQ(log.Text(), "Dbf\\DBF_Filter(133): unknown member type!Dbf\\DBF_Filter(231): unknown member type!");
}

TEST(FilterList, MatchesOnlyWhatEveryFilterPasses) {
  DBF_FilterList list;
  // An empty list rejects nothing.
  EXPECT_TRUE(list.MatchesAll(Bytes().b.data(), 16));
  EXPECT_FALSE(list.PushFront(nullptr));
  // The second argument of this value is its size in bytes, not its number; the number is 0, hence
  // the condition a > 0.
  list.AddAbove("R", DBF_FT_UBYTE, 0, 1, "a", DBF_Value(DBF_FT_UBYTE, 1), false);  // a > 0
  // The bound is a plain unsigned number and the field a two-byte one; integer kinds may differ
  // between the two.
  list.AddEqual("R", DBF_FT_USHORT, 2, 2, "b", DBF_Value(7u));                     // b == 7
  EXPECT_EQ(list.Count(), 2);
  // Only a = 1 with b = 7 meets both conditions; the two records after it each break one of them.
  EXPECT_TRUE(list.MatchesAll(Bytes().Put(0, 1, 1).Put(2, 7, 2).b.data(), 16));
  EXPECT_FALSE(list.MatchesAll(Bytes().Put(0, 0, 1).Put(2, 7, 2).b.data(), 16));
  EXPECT_FALSE(list.MatchesAll(Bytes().Put(0, 1, 1).Put(2, 8, 2).b.data(), 16));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
