// Typed values: the field-type table, conversions and their errors, comparisons, storage and the
// file form.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "support.h"
#include "tables/except.h"
#include "tables/value.h"

namespace {

using tabletest::StreamOf;
using tabletest::WrittenBy;

// Rows are matched by position, so the order of gFieldTypeInfo is checked along with its contents.
// A type added to the library's table fails this test until it has its row here, in the same
// place.
TEST(FieldTypes, TableRowsInOrder) {
  struct Row {
    int32_t code;
    const char* name;
    uint16_t size;
    bool sized, numeric, isSigned;
  };
  // The order is not by code: 9 and 10, which have no fixed size, stand between 6 and 7, and the
  // row with code 0 closes the table.
  const Row expected[] = {
      {1, "DBF_FT_BYTE", 1, false, true, true},     {2, "DBF_FT_UBYTE", 1, false, true, false},
      {3, "DBF_FT_SHORT", 2, false, true, true},    {4, "DBF_FT_USHORT", 2, false, true, false},
      {5, "DBF_FT_LONG", 4, false, true, true},     {6, "DBF_FT_ULONG", 4, false, true, false},
      {9, "DBF_FT_TEXT", 0, true, false, false},    {10, "DBF_FT_BINARY", 0, true, false, false},
      {7, "DBF_FT_FLOAT", 4, true, true, true},     {8, "DBF_FT_DOUBLE", 8, true, true, true},
      {0, "DBF_FT_NULL", 0, false, false, false},
  };
  // This has to stop the test on a mismatch, because the loop below indexes gFieldTypeInfo with
  // the count of the expected rows and would read past the end of a shorter table.
  ASSERT_EQ(std::size(gFieldTypeInfo), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const DBF_FieldTypeInfo& row = gFieldTypeInfo[i];
    EXPECT_EQ(row.code, expected[i].code);
    EXPECT_STREQ(row.name, expected[i].name);
    EXPECT_EQ(row.size, expected[i].size);
    EXPECT_EQ(row.sized != 0, expected[i].sized);
    EXPECT_EQ(row.numeric != 0, expected[i].numeric);
    EXPECT_EQ(row.isSigned != 0, expected[i].isSigned);
    // The end row cannot take the accessor checks: a lookup of code 0 gives nullptr, as the last
    // loop requires, and not the address of this row.
    if (row.code == 0) continue;
    // The accessors find the same row.
    EXPECT_EQ(FieldTypeRow(row.code), &row);
    EXPECT_STREQ(FieldTypeName(row.code), expected[i].name);
    EXPECT_EQ(FieldTypeSize(row.code), expected[i].size);
    EXPECT_EQ(FieldTypeIsSized(row.code), expected[i].sized);
    EXPECT_EQ(FieldTypeIsNumeric(row.code), expected[i].numeric);
    EXPECT_EQ(FieldTypeIsSigned(row.code), expected[i].isSigned);
    // The value's own tests agree with the table.
    DBF_Value v(static_cast<DBF_FieldType>(row.code), 4);
    EXPECT_EQ(v.IsNumeric(), expected[i].numeric);
    EXPECT_EQ(v.IsSigned(), expected[i].isSigned);
  }
  // The end row's code and unknown codes have no row.
  for (int32_t code : {0, 11, -1, 255}) {
    // 11 is the first code above those in use, and -1 and 255 are the two readings of a byte 0xff.
    // Lookups of such codes answer with null, 0 or false and do not raise.
    EXPECT_EQ(FieldTypeRow(code), nullptr);
    EXPECT_EQ(FieldTypeName(code), nullptr);
    EXPECT_EQ(FieldTypeSize(code), 0);
    EXPECT_FALSE(FieldTypeIsNumeric(code));
  }
}

// What an operation gave: its result as text, or "raise <message>".
using Op = std::function<std::string()>;
// Turns a result or an exception into one string, so that a case table needs only one column for
// both. Handlers are tried in order, so a structure mismatch gives "wrong class" here. No table
// expects that text or "raise with a place", so either one fails its case.
std::string Run(const Op& op) {
  try {
    return op();
  } catch (const DBFE_StructureMismatch&) {
    return "wrong class";
  } catch (const DBF_Except& e) {
    // Typed values raise code 1 with no place.
    if (e.Code() != eDBFE_Unknown || e.File()[0] || e.Line()) return "raise with a place";
    return std::string("raise ") + e.Message();
  }
}

// The type is fixed here and a Set call then converts the number to it. The As calls differ: they
// replace the type with their own.
DBF_Value Of(DBF_FieldType type) { return DBF_Value(type, 0); }
// GetLong may itself raise. The exception passes through this helper to Run, so a case shows
// whichever failed first, the store or the read back.
std::string Long(const DBF_Value& v) {
  int32_t n = 0;
  v.GetLong(n);
  return std::to_string(n);
}
std::string ULong(const DBF_Value& v) {
  uint32_t n = 0;
  v.GetULong(n);
  return std::to_string(n);
}
// Seventeen significant digits tell any two doubles apart. That is why 0.1 stored as a FLOAT shows
// as 0.10000000149011612, the float's exact value widened, and not as 0.1.
std::string Double(const DBF_Value& v) {
  double d = 0;
  v.GetDouble(d);
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}
std::string Bool(bool b) { return b ? "true" : "false"; }

struct Case {
  const char* what;
  Op op;
  const char* expect;
};

// EXPECT lets the remaining cases run after a failure, and the label tells which one failed. The
// expected text is compared by content, since Run returns a std::string.
void RunCases(const Case* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(Run(cases[i].op), cases[i].expect) << cases[i].what;
}

// The setters differ in what they check. SetLong raises above the type's range but keeps the low
// bits below it: -200 into BYTE gives -200 + 256 = 56. A negative number into an unsigned type
// raises. SetULong keeps the low bits: 300 into UBYTE gives 300 - 256 = 44. SetDouble drops the
// fraction and raises if the target cannot hold the rest, so 40000.0 fits USHORT but not SHORT.
TEST(Value, Conversions) {
  // Reads are checked as well. An unsigned value reads as signed only up to 2147483647, and a
  // negative one never reads as unsigned. For a DOUBLE the fraction goes before the range check:
  // -2147483648.9 becomes -2147483648, which still fits, while 3e9 raises.
  const Case cases[] = {
      {"-1 into BYTE", [] { auto v = Of(DBF_FT_BYTE); v.SetLong(-1); return Long(v); }, "-1"},
      {"128 into BYTE", [] { auto v = Of(DBF_FT_BYTE); v.SetLong(128); return Long(v); }, "raise Value overflow"},
      {"-1 into UBYTE", [] { auto v = Of(DBF_FT_UBYTE); v.SetLong(-1); return Long(v); }, "raise Incompatible sign"},
      {"300 unsigned into UBYTE", [] { auto v = Of(DBF_FT_UBYTE); v.SetULong(300); return Long(v); }, "44"},
      {"40000.0 into SHORT", [] { auto v = Of(DBF_FT_SHORT); v.SetDouble(40000.0); return Long(v); },
       "raise Incompatible Types"},
      {"40000.0 into USHORT", [] { auto v = Of(DBF_FT_USHORT); v.SetDouble(40000.0); return Long(v); }, "40000"},
      {"-1.0 into ULONG", [] { auto v = Of(DBF_FT_ULONG); v.SetDouble(-1.0); return Long(v); },
       "raise Incompatible Types"},
      {"2.9 into LONG", [] { auto v = Of(DBF_FT_LONG); v.SetDouble(2.9); return Long(v); }, "2"},
      {"-2.9 into LONG", [] { auto v = Of(DBF_FT_LONG); v.SetDouble(-2.9); return Long(v); }, "-2"},
      {"4294967295 read signed", [] { return Long(DBF_Value(4294967295u)); }, "raise Signed/Unsigned mismatch"},
      {"4294967295 read as double", [] { return Double(DBF_Value(4294967295u)); }, "4294967295"},
      {"-3 read unsigned", [] { return ULong(DBF_Value(-3)); }, "raise Signed/Unsigned mismatch"},
      {"2147483647 unsigned read signed", [] { return Long(DBF_Value(2147483647u)); }, "2147483647"},
      {"BYTE -1 read unsigned", [] { auto v = Of(DBF_FT_BYTE); v.SetLong(-1); return ULong(v); },
       "raise Signed/Unsigned mismatch"},
      {"below BYTE's range is cut", [] { auto v = Of(DBF_FT_BYTE); v.SetLong(-200); return Long(v); }, "56"},
      {"SHORT 32767", [] { auto v = Of(DBF_FT_SHORT); v.SetLong(32767); return Long(v); }, "32767"},
      {"SHORT 32768", [] { auto v = Of(DBF_FT_SHORT); v.SetLong(32768); return Long(v); }, "raise Value overflow"},
      {"USHORT 65536 unsigned is cut", [] { auto v = Of(DBF_FT_USHORT); v.SetULong(65536); return Long(v); }, "0"},
      {"4294967295 unsigned into LONG", [] { auto v = Of(DBF_FT_LONG); v.SetULong(4294967295u); return Long(v); },
       "-1"},
      {"unsigned into DOUBLE", [] { auto v = Of(DBF_FT_DOUBLE); v.SetULong(4294967295u); return Double(v); },
       "4294967295"},
      {"FLOAT widened exactly", [] { auto v = Of(DBF_FT_FLOAT); v.SetDouble(0.1); return Double(v); },
       "0.10000000149011612"},
      {"text used as number", [] { return Long(DBF_Value("12")); }, "raise Incompatible Types"},
      {"number stored into text", [] { DBF_Value v("12"); v.SetLong(1); return std::string("stored"); },
       "raise Incompatible Types"},
      {"NULL read as double", [] { return Double(DBF_Value()); }, "raise Incompatible Types"},
      // Floating values without an integer the target can hold: no undefined conversion.
      {"NaN into LONG", [] { auto v = Of(DBF_FT_LONG); v.SetDouble(std::nan("")); return Long(v); },
       "raise Incompatible Types"},
      {"-129.0 into BYTE", [] { auto v = Of(DBF_FT_BYTE); v.SetDouble(-129.0); return Long(v); },
       "raise Incompatible Types"},
      {"-128.0 into BYTE", [] { auto v = Of(DBF_FT_BYTE); v.SetDouble(-128.0); return Long(v); }, "-128"},
      {"-3e9 into LONG", [] { auto v = Of(DBF_FT_LONG); v.SetDouble(-3e9); return Long(v); },
       "raise Incompatible Types"},
      {"4294967295.0 into ULONG", [] { auto v = Of(DBF_FT_ULONG); v.SetDouble(4294967295.0); return ULong(v); },
       "4294967295"},
      {"4294967296.0 into ULONG", [] { auto v = Of(DBF_FT_ULONG); v.SetDouble(4294967296.0); return ULong(v); },
       "raise Incompatible Types"},
      {"DOUBLE 3e9 read signed", [] { return Long(DBF_Value(3e9)); }, "raise Incompatible Types"},
      {"DOUBLE -2147483648.9 read signed", [] { return Long(DBF_Value(-2147483648.9)); }, "-2147483648"},
      {"FLOAT infinity read signed", [] { DBF_Value v; v.AsFloat(INFINITY); return Long(v); },
       "raise Incompatible Types"},
      {"DOUBLE NaN read unsigned", [] { return ULong(DBF_Value(std::nan(""))); }, "raise Incompatible Types"},
  };
  RunCases(cases, std::size(cases));
}

// Integers of different signedness compare by value: the bits of -5 read as unsigned would be
// 4294967291, yet -5 is less than 7. Fractions do not count, so 1.25 equals 1.75. The three-way
// calls place the value against the argument: LONG 9 against 3 gives 1.
TEST(Value, Comparisons) {
  // The lambdas below capture these two by reference, so the cases have to run before this test
  // returns.
  const DBF_Value minus5(-5), seven(7u);
  const Case cases[] = {
      {"LONG -5 less than ULONG 7", [&] { return Bool(minus5.Less(seven)); }, "true"},
      {"LONG -5 equal to ULONG 7", [&] { return Bool(minus5.Equal(seven)); }, "false"},
      {"ULONG 7 greater than LONG -5", [&] { return Bool(seven.Greater(minus5)); }, "true"},
      {"ULONG 7 less-equal LONG -5", [&] { return Bool(seven.LessEq(minus5)); }, "false"},
      {"LONG -5 greater-equal ULONG 7", [&] { return Bool(minus5.GreaterEq(seven)); }, "false"},
      {"ULONG 7 against LONG 7", [&] { return Bool(seven.Equal(DBF_Value(7))); }, "true"},
      {"ULONG 4294967295 above LONG 1", [&] { return Bool(DBF_Value(4294967295u).Greater(DBF_Value(1))); }, "true"},
      {"1.25 equal to 1.75", [] { return Bool(DBF_Value(1.25).Equal(DBF_Value(1.75))); }, "true"},
      {"CompareDouble 1.9 on 1.2", [] { return std::to_string(DBF_Value(1.2).CompareDouble(1.9)); }, "0"},
      {"CompareLong 3 on BYTE -1", [] { DBF_Value v; v.AsByte(-1); return std::to_string(v.CompareLong(3)); }, "-1"},
      {"CompareULong 3 on LONG 9", [] { return std::to_string(DBF_Value(9).CompareULong(3)); }, "1"},
      {"number against text", [&] { return Bool(seven.Equal(DBF_Value("7"))); }, "raise Incompatible Types"},
      {"text against number", [&] { return Bool(DBF_Value("7").Less(seven)); }, "raise Incompatible Types"},
      // NotEqual looks at the left side only.
      {"number not-equal text", [&] { return Bool(seven.NotEqual(DBF_Value("7"))); }, "raise Incompatible Types"},
      {"text not-equal number of its bytes", [] { return Bool(DBF_Value("\x07").NotEqual(DBF_Value(7))); },
       "true"},
      {"BINARY not-equal LONG of the same bytes",
       [] {
         // These are the four bytes of LONG 7 in memory, low byte first. With bytes on the left
         // NotEqual compares raw bytes, so the two count as the same. The text case above has one
         // byte against four and differs by length.
         const uint8_t bytes[] = {7, 0, 0, 0};
         return Bool(DBF_Value(bytes, 4).NotEqual(DBF_Value(7)));
       },
       "false"},
      {"two empty values", [] { return Bool(DBF_Value().Equal(DBF_Value(""))); }, "true"},
      {"Compare of texts", [] { return std::to_string(DBF_Value("abd").Compare(DBF_Value("abc"))); }, "1"},
      {"Compare of texts", [] { return std::to_string(DBF_Value("abc").Compare(DBF_Value("abd"))); }, "-1"},
      {"bytes compare unsigned", [] { return Bool(DBF_Value("\x80").Greater(DBF_Value("\x7f"))); }, "true"},
  };
  RunCases(cases, std::size(cases));
}

// Texts order by their bytes and, where one begins the other, the shorter first: every relation
// and both three-way compares agree on it, whichever side each value stands on.
TEST(Value, TextsOrderByBytesThenLength) {
  struct TextCase {
    const char* a;
    const char* b;
    int order;  // of a against b
  };
  // The pairs separate the two rules. "b" is above "abcd" although it is shorter, because the
  // first byte decides. "\x80" is above "\x7f" only if bytes are unsigned; as signed chars they
  // would be -128 and 127. In "ab\xff" against "abc" the third byte, 255 against 99, decides.
  const TextCase cases[] = {
      {"abc", "abcd", -1}, {"abcd", "abc", 1},    {"abc", "abd", -1},  {"abd", "abc", 1},
      {"abc", "abc", 0},   {"", "a", -1},         {"a", "", 1},        {"", "", 0},
      {"b", "abcd", 1},    {"\x80", "\x7f", 1}, {"ab\xff", "abc", 1}, {"abcd", "abd", -1},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " against " + c.b);
    const DBF_Value a(c.a), b(c.b);
    EXPECT_EQ(a.Equal(b), c.order == 0);
    EXPECT_EQ(a.NotEqual(b), c.order != 0);
    EXPECT_EQ(a.Less(b), c.order < 0);
    EXPECT_EQ(a.Greater(b), c.order > 0);
    EXPECT_EQ(a.LessEq(b), c.order <= 0);
    EXPECT_EQ(a.GreaterEq(b), c.order >= 0);
    // The three-way compares must return exactly -1, 0 or 1, not just a number of the right sign,
    // since order holds those values.
    EXPECT_EQ(a.Compare(b), c.order);
    EXPECT_EQ(a.CompareText(c.b), c.order);
    EXPECT_EQ(a.CompareBytes(c.b, std::strlen(c.b)), c.order);
  }
  // Binary values follow the same order.
  const uint8_t shorter[] = {1, 2}, longer[] = {1, 2, 0};
  // The extra byte is zero on purpose: it still counts towards the length, so a value of 2 bytes
  // is not equal to the same bytes padded with a zero.
  EXPECT_TRUE(DBF_Value(shorter, 2).Less(DBF_Value(longer, 3)));
  EXPECT_EQ(DBF_Value(longer, 3).Compare(DBF_Value(shorter, 2)), 1);
  // A null text ranks as an empty one, below any text that has bytes.
  EXPECT_EQ(DBF_Value("abc").CompareText(nullptr), 1);
}

TEST(Value, CompareBytesOrdersShorterFirst) {
  const DBF_Value v("abc");
  EXPECT_EQ(v.CompareBytes("abc", 3), 0);
  EXPECT_EQ(v.CompareBytes("abcd", 4), -1);
  EXPECT_EQ(v.CompareBytes("ab", 2), 1);
  EXPECT_EQ(v.CompareBytes("abb", 3), 1);
  // The first byte decides, 0xff against 'a', so the value is the lesser one although it is
  // longer.
  EXPECT_EQ(v.CompareBytes("\xff", 1), -1);
  // A null pointer counts as no bytes, whatever length comes with it. A length of 0 does the same
  // for a valid pointer, and two empty sides are equal.
  EXPECT_EQ(v.CompareBytes(nullptr, 3), 1);
  EXPECT_EQ(v.CompareBytes("x", 0), 1);
  EXPECT_EQ(DBF_Value("").CompareBytes("x", 1), -1);
  EXPECT_EQ(DBF_Value("").CompareBytes(nullptr, 0), 0);
}

// Independent encodings of IEEE 754 values, as a float or double holds them in memory.
TEST(Value, FloatingValuesHoldTheirIeeeEncodings) {
  struct FloatCase {
    double given;
    uint32_t bits;
  };
  // The bit patterns are written out so that the test does not depend on the conversion it checks.
  // For -2.5, which is -1.25 times 2, the sign bit is 1, the exponent field 128 and the fraction
  // 0.25, giving 0xC0200000. 1.4e-45 rounds to the smallest subnormal float, whose pattern is 1.
  for (const FloatCase& c : {FloatCase{0.1, 0x3DCCCCCDu}, FloatCase{1e38, 0x7E967699u}, FloatCase{1.4e-45, 0x00000001u},
                             FloatCase{-2.5, 0xC0200000u}}) {
    DBF_Value v(DBF_FT_FLOAT, 4);
    v.SetDouble(c.given);
    // The file form is the type code, the length in two bytes with the low one first (4, 0), then
    // the number with its low byte first. For -2.5 the last four bytes are 00 00 20 C0.
    const std::string want{static_cast<char>(DBF_FT_FLOAT), 4, 0, static_cast<char>(c.bits), static_cast<char>(c.bits >> 8),
                           static_cast<char>(c.bits >> 16), static_cast<char>(c.bits >> 24)};
    EXPECT_EQ(WrittenBy([&](FILE* f) { v.Write(f); }), want) << c.given;
    double back = 0;
    v.GetDouble(back);
    // A double holds every float exactly, so narrowing the widened result must give back the same
    // bits.
    EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(back)), c.bits);
  }
  struct DoubleCase {
    double given;
    uint64_t bits;
  };
  for (const DoubleCase& c : {DoubleCase{0.1, 0x3FB999999999999Aull}, DoubleCase{1e38, 0x47D2CED32A16A1B1ull},
                              DoubleCase{4.9406564584124654e-324, 0x1ull}, DoubleCase{-2.5, 0xC004000000000000ull}}) {
    const DBF_Value v(c.given);
    std::string want{static_cast<char>(DBF_FT_DOUBLE), 8, 0};
    // Shifts by 0, 8 and so on to 56 put the low byte first, independent of the byte order of the
    // machine that runs the test.
    for (int i = 0; i < 8; ++i) want.push_back(static_cast<char>(c.bits >> (8 * i)));
    EXPECT_EQ(WrittenBy([&](FILE* f) { v.Write(f); }), want) << c.given;
    FILE* in = StreamOf(want);
    DBF_Value back;
    ASSERT_TRUE(back.Read(in));
    std::fclose(in);
    double d = 0;
    back.GetDouble(d);
    // Comparing bits is stricter than comparing numbers and covers the subnormal with pattern 1.
    EXPECT_EQ(std::bit_cast<uint64_t>(d), c.bits);
  }
}

TEST(Value, BytesMoveToTheHeapAndKeepTheBuffer) {
  DBF_Value v(DBF_FT_BINARY, 0);
  std::string bytes(33, 'x');
  // The last byte differs from the others, so a copy that stops after the 32 inline bytes is
  // noticed.
  bytes[32] = 'y';
  ASSERT_TRUE(v.SetBytes(bytes.data(), 32));
  EXPECT_FALSE(v.IsOnHeap());
  ASSERT_TRUE(v.SetBytes(bytes.data(), 33));
  EXPECT_TRUE(v.IsOnHeap());
  EXPECT_EQ(v.Capacity(), 33);
  EXPECT_EQ(v.Length(), 33);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.Data()), 33), bytes);
  const uint8_t* buffer = v.Data();
  // Twenty bytes would fit inline, but a value that already has a buffer goes on using it. Pointer
  // and capacity stay and only the length changes.
  ASSERT_TRUE(v.SetBytes("0123456789abcdefghij", 20));
  EXPECT_EQ(v.Data(), buffer);
  EXPECT_EQ(v.Capacity(), 33);
  EXPECT_EQ(v.Length(), 20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.Data()), 20), "0123456789abcdefghij");
  // The value's own bytes as the source, when the buffer has to grow.
  DBF_Value w(DBF_FT_TEXT, 0);
  w.SetBytes(bytes.data(), 33);
  // The copy is taken before the store, so the check afterwards does not compare the buffer with
  // itself.
  std::string twice(reinterpret_cast<const char*>(w.Data()), 33);
  ASSERT_TRUE(w.SetBytes(w.Data(), 33));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.Data()), 33), twice);

  // 65536 is one more than a 16-bit length can hold. The source has only 33 bytes, so the call
  // must refuse before it reads any of them, and the old 20 bytes stay in place.
  EXPECT_FALSE(v.SetBytes(bytes.data(), 65536));
  EXPECT_EQ(v.Length(), 20);
  DBF_Value number(5);
  // Bytes are refused for a numeric type by returning false, where a number stored into a text
  // raises.
  EXPECT_FALSE(number.SetBytes("ab", 2));
  v.Clear();
  EXPECT_EQ(v.Type(), DBF_FT_NULL);
  EXPECT_FALSE(v.IsOnHeap());
  EXPECT_EQ(v.Length(), 0);
}

TEST(Value, CopiesOwnTheirBytes) {
  // Forty characters are past the inline room, so each copy needs a heap buffer and a shared one
  // would show in the pointers.
  const std::string text(40, 'q');
  DBF_Value a(text.c_str());
  DBF_Value b(a);
  DBF_Value c;
  c = a;
  for (const DBF_Value* v : {&b, &c}) {
    EXPECT_NE(v->Data(), a.Data());
    EXPECT_EQ(v->Capacity(), 40);
    EXPECT_TRUE(v->Equal(a));
  }
  // Changing the source after copying shows that b has bytes of its own. The new text is short,
  // which prepares the inline case below.
  a.SetText("other");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Data()), b.Length()), text);
  // A short value goes back inline.
  c = a;
  EXPECT_FALSE(c.IsOnHeap());
  EXPECT_EQ(c.Capacity(), 0);
  EXPECT_TRUE(c.Equal(a));
  // Assigning a value to itself must keep its contents; an assignment that cleared the target
  // first would lose its own source.
  c = c;
  EXPECT_TRUE(c.Equal(a));
}

TEST(Value, AdoptAndDetach) {
  DBF_Value v(DBF_FT_BINARY, 0);
  // The buffer comes from new[] because Adopt hands it to the value without copying: Data returns
  // this same pointer.
  auto* buffer = new uint8_t[5]{1, 2, 3, 4, 5};
  ASSERT_TRUE(v.Adopt(buffer, 5));
  EXPECT_EQ(v.Data(), buffer);
  EXPECT_EQ(v.Capacity(), 5);
  EXPECT_EQ(v.Length(), 5);
  // Detach lets go of the buffer without freeing it, so the test may adopt it again below. After
  // Release the test neither uses nor deletes it.
  EXPECT_TRUE(v.Detach());
  EXPECT_FALSE(v.IsOnHeap());
  EXPECT_EQ(v.Length(), 0);
  // The buffer is ours again; an oversized one is refused and stays ours.
  auto* huge = new uint8_t[65536];
  EXPECT_FALSE(v.Adopt(huge, 65536));
  delete[] huge;
  ASSERT_TRUE(v.Adopt(buffer, 5));
  EXPECT_TRUE(v.Release());
  EXPECT_FALSE(v.IsOnHeap());

  // A number in a buffer shorter than its width reads and writes only the buffer.
  DBF_Value d(1.0);
  // The DOUBLE now has 2 bytes in place of 8. The missing high bytes count as zero, so 0x34, 0x12
  // give the pattern 0x1234. Starting got at -1 shows that GetDouble really stored a result.
  ASSERT_TRUE(d.Adopt(new uint8_t[2]{0x34, 0x12}, 2));
  double got = -1;
  d.GetDouble(got);
  EXPECT_EQ(std::bit_cast<uint64_t>(got), 0x1234u);
}

TEST(Value, ConstructorsSetTypeAndLength) {
  struct C {
    DBF_Value v;
    DBF_FieldType type;
    uint16_t length;
  };
  const uint8_t bytes[3] = {1, 2, 3};
  // Types of fixed size ignore the length given, so SHORT with 12 has 2, while sized ones keep it,
  // even DOUBLE with 3. A length of 65536 gives an empty NULL value, not a shortened one, and must
  // be refused before the 3-byte source is read. A null text is still a TEXT, of length 0.
  const C cases[] = {
      {DBF_Value(), DBF_FT_NULL, 0},
      {DBF_Value(7u), DBF_FT_ULONG, 4},
      {DBF_Value(-7), DBF_FT_LONG, 4},
      {DBF_Value(2.5), DBF_FT_DOUBLE, 8},
      {DBF_Value("abcd"), DBF_FT_TEXT, 4},
      {DBF_Value(static_cast<const char*>(nullptr)), DBF_FT_TEXT, 0},
      {DBF_Value(bytes, 3), DBF_FT_BINARY, 3},
      {DBF_Value(bytes, 65536), DBF_FT_NULL, 0},
      {DBF_Value(DBF_FT_TEXT, 12), DBF_FT_TEXT, 12},
      {DBF_Value(DBF_FT_SHORT, 12), DBF_FT_SHORT, 2},
      {DBF_Value(DBF_FT_DOUBLE, 3), DBF_FT_DOUBLE, 3},
      {DBF_Value(DBF_FT_TEXT, 65536), DBF_FT_NULL, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].v.Type(), cases[i].type) << i;
    EXPECT_EQ(cases[i].v.Length(), cases[i].length) << i;
  }
  // A length past the inline room gets bytes of its own to hold it, all zero.
  DBF_Value big(DBF_FT_BINARY, 100);
  EXPECT_TRUE(big.IsOnHeap());
  EXPECT_EQ(big.Capacity(), 100);
  // The temporary string lives until the end of the full expression, so its data is valid during
  // the compare.
  EXPECT_EQ(big.CompareBytes(std::string(100, '\0').data(), 100), 0);
}

TEST(Value, AsOperationsLoadTypeAndWidth) {
  // Starting from a text on the heap makes AsByte replace the type and also give up the buffer.
  DBF_Value v("leftover text that is longer than thirty-two bytes");
  v.AsByte(-1);
  EXPECT_EQ(v.Type(), DBF_FT_BYTE);
  EXPECT_EQ(v.Length(), 1);
  EXPECT_FALSE(v.IsOnHeap());
  EXPECT_EQ(Long(v), "-1");
  v.AsUByte(255);
  // Reading back 255 and not -1 shows that the type became UBYTE and did not stay BYTE.
  EXPECT_EQ(Long(v), "255");
  v.AsShort(-300);
  EXPECT_EQ(Long(v), "-300");
  v.AsUShort(65535);
  EXPECT_EQ(Long(v), "65535");
  // This one is read back unsigned because 4000000000 is above the signed limit: Long would raise,
  // and there is no Run here to catch it.
  v.AsULong(4000000000u);
  EXPECT_EQ(ULong(v), "4000000000");
  v.AsFloat(1.5f);
  EXPECT_EQ(v.Length(), 4);
  EXPECT_EQ(Double(v), "1.5");
  v.AsText("hi");
  EXPECT_EQ(v.Type(), DBF_FT_TEXT);
  EXPECT_EQ(v.Length(), 2);
  v.AsText(nullptr);
  EXPECT_EQ(v.Length(), 0);
}

TEST(ValueFile, Forms) {
  struct Form {
    DBF_Value v;
    std::string bytes;
  };
  using namespace std::string_literals;
  DBF_Value byteValue;
  byteValue.AsByte(-2);
  DBF_Value shortValue;
  shortValue.AsUShort(0x1234);
  const std::string long40(40, 'z');
  // Only sized types write a length after the code: "hello" has 05 00, while the USHORT goes
  // straight to its bytes 34 12, low byte first. NULL is its code alone. The s suffix keeps the
  // zero bytes, at which a plain C string would end.
  const Form forms[] = {
      {DBF_Value("hello"), "\x09\x05\x00hello"s},
      {byteValue, "\x01\xfe"s},
      {shortValue, "\x04\x34\x12"s},
      {DBF_Value(0x01020304u), "\x06\x04\x03\x02\x01"s},
      {DBF_Value(1.0), "\x08\x08\x00\x00\x00\x00\x00\x00\x00\xf0\x3f"s},
      {DBF_Value(""), "\x09\x00\x00"s},
      {DBF_Value(long40.c_str()), "\x09\x28\x00"s + long40},
      {DBF_Value(), "\x00"s},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.bytes.size());
    EXPECT_EQ(WrittenBy([&](FILE* f) { EXPECT_TRUE(form.v.Write(f)); }), form.bytes);
    // The extra text stands for whatever follows a value in a file. Reading must stop exactly
    // before it, or the next value would start at the wrong byte.
    FILE* in = StreamOf(form.bytes + "after");
    // The target has a type and bytes already, so Read has to replace them, not add to them.
    DBF_Value back("something before");
    ASSERT_TRUE(back.Read(in));
    EXPECT_EQ(back.Type(), form.v.Type());
    EXPECT_EQ(back.Length(), form.v.Length());
    EXPECT_EQ(back.CompareBytes(form.v.Data(), form.v.Length()), 0);
    EXPECT_EQ(back.IsOnHeap(), form.v.Length() > 32);
    // Nothing past the value was read.
    EXPECT_EQ(std::fgetc(in), 'a');
    std::fclose(in);
  }
  EXPECT_FALSE(DBF_Value(1).Write(nullptr));
  EXPECT_FALSE(DBF_Value(DBF_FT_LONG, 0).Read(nullptr));
  // A code the reader refuses is not written.
  EXPECT_EQ(WrittenBy([](FILE* f) { EXPECT_FALSE(DBF_Value(static_cast<DBF_FieldType>(42), 0).Write(f)); }), "");
}

TEST(ValueFile, BadInputFailsAndLeavesTheValueEmpty) {
  using namespace std::string_literals;
  // The inputs end at each stage of the form: before the code, inside the length and inside the
  // data. The BINARY one announces 0xffff = 65535 bytes and has 100.
  const std::string inputs[] = {
      ""s,                         // nothing
      "\x0b"s,                     // unknown type code
      "\xff\x01\x00x"s,            // unknown type code
      "\x05\x01\x02\x03"s,         // LONG cut short
      "\x09\x05"s,                 // length cut short
      "\x09\x05\x00hell"s,         // text cut short
      "\x0a\xff\xff"s + std::string(100, 'b'),  // length past the end
      "\x08\x08\x00\x00\x00"s,     // DOUBLE cut short
  };
  for (const std::string& bytes : inputs) {
    SCOPED_TRACE(bytes.size());
    FILE* in = StreamOf(bytes);
    // An old text in the value shows that a failed Read empties it and does not leave the former
    // contents standing.
    DBF_Value v("old");
    EXPECT_FALSE(v.Read(in));
    EXPECT_EQ(v.Type(), DBF_FT_NULL);
    EXPECT_EQ(v.Length(), 0);
    // This matters most for the input that announces 65535 bytes: a value of that length would
    // live on the heap, and after the failure no buffer may remain.
    EXPECT_FALSE(v.IsOnHeap());
    std::fclose(in);
  }
}

}  // namespace
