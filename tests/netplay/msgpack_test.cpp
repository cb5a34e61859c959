/*
 * Follows messages from single fields up to whole records. Pack and UnPack walk a format string
 * letter by letter, PackRecord and UnPackRecord apply the same idea to structs, and MsgPack adds
 * or strips the header around them in Compress, CompressGame and UnCompress. The wire is
 * big-endian and unaligned while records in memory use host order, so expected messages are
 * spelled out as bytes and unpacked records are read back as numbers. A MsgPack carries state
 * between calls: UnCompress reports through recordSize and malformed besides its return value.
 */
#include "netplay/msgpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Goes through memcpy because the offset into a byte vector need not be aligned for a uint32_t.
// The value is taken in host order, the order UnCompress leaves converted fields in. The caller
// must keep at + 4 within the vector.
uint32_t U32At(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t U16At(const Bytes& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

TEST(Pack, LettersLaidOutBigEndianWithoutAlignment) {
  uint8_t buf[32];
  // The size is 4 for "l", 4 + 3 for "p" and 2 for "s", 13 in all. Text() counts the terminating
  // NUL, so "ab" is sent with a count of 3.
  int n = Pack(buf, sizeof buf, "lps", {PackValue::Num(1), PackValue::Text("ab"), PackValue::Num(2)});
  ASSERT_EQ(n, 13);
  EXPECT_EQ(Bytes(buf, buf + 13), (Bytes{0, 0, 0, 1, 0, 0, 0, 3, 0x61, 0x62, 0, 0, 2}));

  uint32_t l = 0;
  char text[8];
  uint16_t s = 0;
  EXPECT_EQ(UnPack(buf, 13, "lps", {UnpackTarget::Into(l), UnpackTarget::Bytes(text, 8), UnpackTarget::Into(s)}), 13);
  EXPECT_EQ(l, 1u);
  EXPECT_STREQ(text, "ab");
  EXPECT_EQ(s, 2u);
}

TEST(Pack, RefusesWhatDoesNotFitAndUnknownLetters) {
  uint8_t buf[8] = {};
  // The first "l" uses four of the five bytes, leaving one for the second, which needs four. After
  // a -1 the buffer may therefore hold part of a message.
  EXPECT_EQ(Pack(buf, 5, "ll", {PackValue::Num(0x01020304), PackValue::Num(5)}), -1);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));  // the first field stays written
  EXPECT_EQ(Pack(buf, 8, "x", {PackValue::Num(1)}), -1);
  EXPECT_EQ(Pack(buf, 8, "ll", {PackValue::Num(1)}), -1);  // a letter without its value
  // A "p" field costs its four-byte count plus the data: 4 + 4 = 8, so seven bytes are one short
  // and eight fit exactly.
  EXPECT_EQ(Pack(buf, 7, "p", {PackValue::Bytes("abcd", 4)}), -1);
  EXPECT_EQ(Pack(buf, 8, "p", {PackValue::Bytes("abcd", 4)}), 8);
}

TEST(UnPack, CountedTextIsCutToItsCapacityAndSkippedWhole) {
  Bytes in{0, 0, 0, 40};
  for (int i = 0; i < 40; ++i) in.push_back(uint8_t('A' + i % 26));
  char dest[32];
  // The filler makes the check of dest[31] meaningful: a zero there can only have been written by
  // UnPack.
  std::memset(dest, 'z', sizeof dest);
  // The return value counts input consumed, not bytes stored: 4 + 40 = 44, although only 31
  // characters and a NUL fit in dest. A field after this one would thus still be read from the
  // right place.
  ASSERT_EQ(UnPack(in.data(), in.size(), "p", {UnpackTarget::Bytes(dest, 32)}), 44);
  EXPECT_EQ(std::string(dest, 31), std::string(reinterpret_cast<char*>(in.data() + 4), 31));
  EXPECT_EQ(dest[31], 0);

  // A count running past the input fails instead of reading on.
  EXPECT_EQ(UnPack(in.data(), 43, "p", {UnpackTarget::Bytes(dest, 32)}), -1);
}

TEST(UnPack, RawBytesTakeWhatRemainsButNumbersMustFit) {
  uint8_t in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  uint8_t dest[64] = {};
  // A "b" field treats its capacity of 64 as an upper limit and settles for the 10 bytes left,
  // where a number or a counted text would fail.
  EXPECT_EQ(UnPack(in, 10, "b", {UnpackTarget::Bytes(dest, 64)}), 10);
  EXPECT_EQ(dest[9], 10);

  uint8_t four[4] = {0, 0, 0, 7};
  uint32_t a = 0, b = 0;
  // The first number uses up all four bytes and the second finds none. The target already filled
  // keeps its value, so a caller must not take its variables as untouched after -1.
  EXPECT_EQ(UnPack(four, 4, "ll", {UnpackTarget::Into(a), UnpackTarget::Into(b)}), -1);
  EXPECT_EQ(a, 7u);

  uint16_t narrow = 0;
  EXPECT_EQ(UnPack(four, 4, "l", {UnpackTarget::Into(narrow)}), -1);  // target of the wrong width
}

TEST(MsgPackHeader, ReadsOpcodeLengthAndBody) {
  uint8_t empty[] = {0, 1, 0, 4};
  MsgPack m(empty, 4);
  EXPECT_EQ(m.opcode, 1);
  EXPECT_EQ(m.length, 4);
  // The length includes the four header bytes, so 4 means there is no body and the pointer stays
  // null.
  EXPECT_EQ(m.body, nullptr);

  uint8_t game[] = {0, 0x80, 0, 15, 0, 0, 0, 5, 0, 0, 0, 9, 'x', 'y', 'z'};
  MsgPack g;
  // The result is the offset of the data: 4 header bytes plus two words of 4. The body points into
  // the caller's array, which must outlive its use; 15 - 12 leaves the three letters.
  EXPECT_EQ(g.ReadGameHeader(game, sizeof game), 12);
  EXPECT_EQ(g.wordA, 5u);
  EXPECT_EQ(g.wordB, 9u);
  EXPECT_EQ(g.body, game + 12);

  MsgPack none(nullptr, 0);
  EXPECT_EQ(none.opcode, 0);
  EXPECT_EQ(none.length, 0);
}

TEST(MsgPackMessages, EmptyRawAndGameMessages) {
  EXPECT_EQ(MsgPack::MakeEmptyMessage(519), (Bytes{2, 7, 0, 4}));
  // A raw message without data comes back as an empty vector, not as a bare header;
  // MakeEmptyMessage is the call that builds one.
  EXPECT_TRUE(MsgPack::MakeRawMessage(5, "a", 0).empty());
  EXPECT_EQ(MsgPack::MakeRawMessage(5, "ab", 2), (Bytes{0, 5, 0, 6, 'a', 'b'}));
  // The two words go out in reverse of the argument order: 9, 5 is passed and 5, 9 is on the wire.
  // Length 13 is 12 + 1.
  EXPECT_EQ(MsgPack::MakeGameMessage(128, "q", 1, 9, 5), (Bytes{0, 0x80, 0, 13, 0, 0, 0, 5, 0, 0, 0, 9, 'q'}));
}

TEST(Records, UserRecordRoundTripsAndTextsStayInTheirFields) {
  TQNUserRecord u{};
  u.userId = 0x11223344;
  std::strcpy(u.name, "bob");
  for (int i = 0; i < 64; ++i) u.userData[i] = uint8_t(i);
  uint8_t buf[200];
  int n = PackRecord(buf, sizeof buf, u);
  // The name takes only its count and its used bytes, "bob" plus NUL, instead of its whole 32-byte
  // field. The 64 data bytes have no count.
  ASSERT_EQ(n, 4 + 4 + 4 + 64);
  EXPECT_EQ(Bytes(buf, buf + 12), (Bytes{0x11, 0x22, 0x33, 0x44, 0, 0, 0, 4, 'b', 'o', 'b', 0}));

  TQNUserRecord back{};
  EXPECT_EQ(UnPackRecord(buf, size_t(n), back), n);
  EXPECT_EQ(back.userId, u.userId);
  EXPECT_STREQ(back.name, "bob");
  EXPECT_EQ(std::memcmp(back.userData, u.userData, 64), 0);

  // A name filling its whole field is sent without reading past it.
  std::memset(u.name, 'N', sizeof u.name);
  n = PackRecord(buf, sizeof buf, u);
  EXPECT_EQ(n, 4 + 4 + 32 + 64);
  EXPECT_EQ(UnPackRecord(buf, size_t(n), back), n);
  // The full field went out as 32 bytes, but unpacking keeps the last place for a NUL, so one
  // character is lost on the way back.
  EXPECT_EQ(std::string(back.name), std::string(31, 'N'));
  EXPECT_EQ(MaxPackSize<TQNUserRecord>(), 108u);
}

// The format string and the field table describe the same layout twice, so they must be changed
// together. Each letter has to agree with its field, and no field may reach past the end of its
// record. The ASSERT leaves only the lambda, so a mismatch in one record does not keep the others
// from being checked.
TEST(Records, FormatsMatchTheirFieldTables) {
  auto check = [](const TQNRecordFormat& f) {
    ASSERT_EQ(f.format.size(), f.fields.size());
    for (size_t i = 0; i < f.fields.size(); ++i) {
      EXPECT_EQ(f.format[i], f.fields[i].letter) << f.format << " field " << i;
      EXPECT_LE(f.fields[i].offset + f.fields[i].size, f.recordSize) << f.format << " field " << i;
    }
  };
  check(RecordFormatOf<TQNUserRecord>());
  check(RecordFormatOf<TQNLoginInfoRecord>());
  check(RecordFormatOf<TQNChannelRecord>());
  check(RecordFormatOf<TQNGameServerRecord>());
  check(RecordFormatOf<TQNRiffRecord>());
  check(RecordFormatOf<TQNMiniRiffRecord>());
  check(RecordFormatOf<TQNServerRecord>());
  check(RecordFormatOf<TQNLplbssRecord>());
  check(RecordFormatOf<TQNLplbRecord>());
}

TEST(Records, ChannelRecordRoundTripsAtItsOffsets) {
  TQNChannelRecord c{};
  c.id = 1;
  std::strcpy(c.name, "lobby");
  c.value88 = 88;
  c.value102 = 102;
  std::strcpy(c.password, "secret");
  c.value136 = 0xAB;
  c.value148 = 148;
  c.data[255] = 0x5A;
  c.value416 = 416;
  uint8_t buf[400];
  int n = PackRecord(buf, sizeof buf, c);
  ASSERT_GT(n, 0);
  EXPECT_LE(uint32_t(n), MaxPackSize<TQNChannelRecord>());
  TQNChannelRecord back{};
  ASSERT_EQ(UnPackRecord(buf, size_t(n), back), n);
  // Both structs start zeroed, so comparing them whole also shows a value that landed in a field
  // nobody set.
  EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);
}

// ---- Compress ----

TEST(Compress, ExamplesOfTheOpcodeTable) {
  MsgPack m;
  EXPECT_EQ(m.Compress(519, nullptr), (Bytes{0x02, 0x07, 0x00, 0x04}));

  uint32_t seven = 7;
  EXPECT_EQ(m.Compress(513, &seven), (Bytes{0x02, 0x01, 0x00, 0x08, 0, 0, 0, 7}));

  uint32_t zeroFive[2] = {0, 5};
  // With a first word of 0 this opcode yields an empty vector and does not throw; with 1 both
  // words are sent, 4 + 8 = 12 bytes.
  EXPECT_TRUE(m.Compress(299, zeroFive).empty());
  uint32_t oneFive[2] = {1, 5};
  EXPECT_EQ(m.Compress(299, oneFive), (Bytes{0x01, 0x2B, 0x00, 0x0C, 0, 0, 0, 1, 0, 0, 0, 5}));

  TQNUserRecord bob{};
  bob.userId = 3;
  std::strcpy(bob.name, "bob");
  bob.userData[63] = 0xEE;
  Bytes msg = m.Compress(259, &bob);
  ASSERT_EQ(msg.size(), 80u);
  EXPECT_EQ(Bytes(msg.begin(), msg.begin() + 16),
            (Bytes{0x01, 0x03, 0x00, 80, 0, 0, 0, 3, 0, 0, 0, 4, 0x62, 0x6F, 0x62, 0}));
  EXPECT_EQ(msg.back(), 0xEE);
}

TEST(Compress, RoomOfTheOpcodeLimitsTheBody) {
  MsgPack m;
  // Compress reads the record as plain memory, so this struct has to match the layout of opcode
  // 266: a word followed directly by the text.
  struct {
    uint32_t id;
    char text[16];
  } lp{9, "0123456789abcde"};  // 15 characters and the NUL fill the room of 24
  // The room covers the packed body, count included: 4 for the id, 4 for the count and 16 for the
  // text make 24. The header comes on top.
  EXPECT_EQ(m.Compress(266, &lp).size(), 4u + 24u);
  // A record shorter than its layout reads is refused when its length is known.
  EXPECT_EQ(m.Compress(266, &lp, sizeof lp).size(), 4u + 24u);
  EXPECT_TRUE(m.Compress(266, &lp, 8).empty());
  uint8_t big[300] = {};
  // A user record occupies 4 + 32 + 64 = 100 bytes in memory, so 99 is refused. The zeroed name
  // still sends its NUL, which is the 1 in the sum below.
  EXPECT_TRUE(m.Compress(259, big, 99).empty());
  EXPECT_EQ(m.Compress(259, big, 100).size(), 4u + 4u + 4u + 1u + 64u);
}

TEST(Compress, RefusalsThrowTheirTexts) {
  MsgPack m;
  uint32_t rec[2] = {1, 2};
  // A try block is used instead of EXPECT_THROW because the text matters too. FAIL returns from
  // the test, so reaching it cannot be mistaken for the expected exception.
  try {
    m.Compress(258, rec);
    FAIL();
  } catch (const TQNPackError& e) {
    EXPECT_STREQ(e.what(), "opcode UNSUPPORTED in Compress");
  }
  try {
    m.Compress(600, rec);
    FAIL();
  } catch (const TQNPackError& e) {
    EXPECT_STREQ(e.what(), "Invalid opcode passed to Compress");
  }
  // The same opcode that throws with a record is accepted without one and gives a bare header.
  EXPECT_EQ(m.Compress(600, nullptr), (Bytes{0x02, 0x58, 0, 4}));

  std::string text;
  // The wrapper turns the exception into the given return code and hands its text out through the
  // last argument.
  int rc = CatchPackerErrors([&] { return int(m.Compress(258, rec).size()); }, -27, &text);
  EXPECT_EQ(rc, -27);
  EXPECT_EQ(text, "opcode UNSUPPORTED in Compress");
}

TEST(Compress, A4353MessageIsPassedOnUnchanged) {
  MsgPack m;
  uint8_t wrapped[] = {0x11, 0x01, 0, 6, 0xCA, 0xFE, 0xFF};
  // The record is already a whole message, and its own length field decides how much is copied: 6
  // bytes, so the trailing 0xFF stays behind.
  EXPECT_EQ(m.Compress(4353, wrapped), (Bytes{0x11, 0x01, 0, 6, 0xCA, 0xFE}));
}

TEST(CompressGame, BodiesByOpcodeGroup) {
  MsgPack m;
  EXPECT_EQ(m.CompressGame(128, 5, 9, "abc", 3),
            (Bytes{0x00, 0x80, 0x00, 0x0F, 0, 0, 0, 9, 0, 0, 0, 5, 'a', 'b', 'c'}));

  // The 14 bytes are a count of 2, two words and two loose bytes. Count and words are turned to
  // big-endian, while what follows them is copied as it stands; that is why "xy" is placed with
  // memcpy. The message is 12 + 14 = 26 bytes.
  uint32_t counted[4] = {2, 0x01020304, 0x0A0B0C0D, 0};
  std::memcpy(&counted[3], "xy", 2);
  Bytes msg = m.CompressGame(131, 1, 2, counted, 14);
  EXPECT_EQ(msg, (Bytes{0, 131, 0, 26, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 1, 2, 3, 4, 0xA, 0xB, 0xC, 0xD, 'x', 'y'}));

  uint32_t lead[2] = {0x01020304, 0};
  std::memcpy(&lead[1], "Q", 1);
  // Opcode 133 has no count: just the leading word is converted and the rest is copied, 12 + 4 + 1
  // = 17.
  EXPECT_EQ(m.CompressGame(133, 1, 2, lead, 5), (Bytes{0, 133, 0, 17, 0, 0, 0, 2, 0, 0, 0, 1, 1, 2, 3, 4, 'Q'}));

  // A count larger than the data gives no message rather than reading on.
  uint32_t liar[2] = {100, 0};
  EXPECT_TRUE(m.CompressGame(131, 1, 2, liar, 8).empty());
  EXPECT_TRUE(m.CompressGame(4353, 1, 2, "a", 1).empty());
  for (uint16_t op : {136, 153, 154, 200})
    EXPECT_THROW(m.CompressGame(op, 1, 2, "a", 1), TQNPackError) << op;
}

// ---- UnCompress ----

TEST(UnCompress, ExamplesOfTheOpcodeTable) {
  MsgPack m;
  Bytes in{0x02, 0x09, 0x00, 0x0C, 0, 0, 0, 1, 0, 0, 0, 2};
  // The record begins with opcode and length as host-order 16-bit values, and the body follows at
  // offset 4. recordSize leaves out that head: 12 - 4 = 8.
  Bytes rec = m.UnCompress(in.data(), in.size());
  ASSERT_EQ(rec.size(), 12u);
  EXPECT_EQ(U16At(rec, 0), 521);
  EXPECT_EQ(U16At(rec, 2), 12);
  EXPECT_EQ(U32At(rec, 4), 1u);
  EXPECT_EQ(U32At(rec, 8), 2u);
  EXPECT_EQ(m.recordSize, 8u);

  // The wire body is 4 + 2 bytes, yet the record has 8 after its head, so recordSize may exceed
  // the body length received.
  Bytes ls{0x01, 0x08, 0x00, 0x0A, 0, 0, 0, 9, 0, 3};
  rec = m.UnCompress(ls.data(), ls.size());
  ASSERT_EQ(rec.size(), 12u);
  EXPECT_EQ(U32At(rec, 4), 9u);
  EXPECT_EQ(U16At(rec, 8), 3);
  EXPECT_EQ(m.recordSize, 8u);
}

TEST(UnCompress, RoundTripsWhatCompressBuilds) {
  MsgPack m;
  TQNUserRecord u{};
  u.userId = 77;
  std::strcpy(u.name, "alice");
  u.userData[0] = 1;
  Bytes msg = m.Compress(259, &u);
  msg[0] = 0x02;  // 515: a user record on the way in
  msg[1] = 0x03;
  Bytes rec = m.UnCompress(msg.data(), msg.size());
  ASSERT_EQ(rec.size(), 104u);
  TQNUserRecord back;
  std::memcpy(&back, rec.data() + 4, sizeof back);
  EXPECT_EQ(back.userId, 77u);
  EXPECT_STREQ(back.name, "alice");
  EXPECT_EQ(back.userData[0], 1);
  EXPECT_EQ(m.recordSize, 100u);

  // The two words stay in wire order in the record, so the arguments 1, 2 are read back as 2, 1.
  // The temporary vector lives until the end of the full expression, long enough for the call.
  Bytes game = m.CompressGame(131, 1, 2, std::vector<uint32_t>{1, 0xCAFE, 0x7777}.data(), 12);
  rec = m.UnCompress(game.data(), game.size());
  ASSERT_EQ(rec.size(), 4u + 8 + 4 + 4 + 4);
  EXPECT_EQ(U32At(rec, 4), 2u);
  EXPECT_EQ(U32At(rec, 8), 1u);
  EXPECT_EQ(U32At(rec, 12), 1u);
  EXPECT_EQ(U32At(rec, 16), 0xCAFEu);
  EXPECT_EQ(U32At(rec, 20), 0x7777u);  // unconverted data keeps its bytes
}

TEST(UnCompress, ListsOfRecords) {
  MsgPack m;
  // 529: u32, count 2, two user records.
  Bytes msg{0x02, 0x11, 0, 0, 0, 0, 0, 5, 0, 0, 0, 2};
  for (int i = 0; i < 2; ++i) {
    TQNUserRecord u{};
    u.userId = uint32_t(10 + i);
    std::snprintf(u.name, sizeof u.name, "u%d", i);
    uint8_t buf[120];
    int n = PackRecord(buf, sizeof buf, u);
    msg.insert(msg.end(), buf, buf + n);
  }
  // The length can be filled in only now, since packed records vary with their names. Here each
  // takes 4 + 4 + 3 + 64 = 75 bytes, 162 with the leading 12.
  msg[2] = uint8_t(msg.size() >> 8);
  msg[3] = uint8_t(msg.size());
  Bytes rec = m.UnCompress(msg.data(), msg.size());
  ASSERT_EQ(rec.size(), 4u + 8 + 200);
  EXPECT_EQ(U32At(rec, 4), 5u);
  EXPECT_EQ(U32At(rec, 8), 2u);
  // Unpacked records have a fixed stride of 100 bytes, so the second starts at 12 + 100 whatever
  // its name's length, with the name 4 bytes further on.
  EXPECT_EQ(U32At(rec, 12 + 100), 11u);
  EXPECT_STREQ(reinterpret_cast<const char*>(rec.data() + 12 + 104), "u1");
  EXPECT_EQ(m.recordSize, 208u);
}

TEST(UnCompress, MalformedBodiesGiveNoRecord) {
  MsgPack m;
  // Each message lies about one size: the header length, a record count, a text count or a word
  // count. The count 0x7FFFFFFF has nothing behind it, so it must be refused rather than used to
  // size a result.
  struct Case {
    const char* what;
    Bytes msg;
  } cases[] = {
      {"too short for ll", {0x02, 0x09, 0, 8, 0, 0, 0, 1}},
      {"length beyond the input", {0x02, 0x09, 0, 20, 0, 0, 0, 1, 0, 0, 0, 2}},
      {"length below the header", {0x02, 0x09, 0, 2}},
      {"count beyond the body", {0x02, 0x29, 0, 12, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}},
      {"text count beyond the body", {0x02, 0x03, 0, 14, 0, 0, 0, 1, 0, 0, 0, 40, 'a', 'b'}},
      {"game count beyond the body", {0, 131, 0, 16, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 9}},
  };
  for (auto& c : cases) {
    EXPECT_TRUE(m.UnCompress(c.msg.data(), c.msg.size()).empty()) << c.what;
    EXPECT_TRUE(m.malformed) << c.what;
  }
  Bytes wrapped{0x11, 0x01, 0, 4};
  // An empty result alone does not mean bad input: this opcode gives no record either. The flag
  // tells them apart, and this call also shows that it is cleared again after the failures above.
  EXPECT_TRUE(m.UnCompress(wrapped.data(), wrapped.size()).empty());
  EXPECT_FALSE(m.malformed);

  Bytes unknown{0x03, 0x00, 0, 4};
  EXPECT_THROW(m.UnCompress(unknown.data(), unknown.size()), TQNPackError);
}

TEST(UnCompress, HeadOnlyAndFixedByteOpcodes) {
  MsgPack m;
  // The odd value shows that a message consisting of a header alone leaves recordSize as it was,
  // so callers must not read it as this message's size. The expected bytes of the head assume a
  // little-endian host.
  m.recordSize = 1234;
  Bytes hb{0x02, 0x17, 0, 4};
  Bytes rec = m.UnCompress(hb.data(), hb.size());
  EXPECT_EQ(rec, (Bytes{0x17, 0x02, 4, 0}));
  EXPECT_EQ(m.recordSize, 1234u);

  Bytes key{0x02, 0x1E, 0, 8, 1, 2, 3, 4};  // 542 with fewer than its 32 bytes
  rec = m.UnCompress(key.data(), key.size());
  // A short body is filled up with zeros to its fixed 32 bytes instead of being refused: 4 + 32 =
  // 36.
  ASSERT_EQ(rec.size(), 36u);
  EXPECT_EQ(rec[7], 4);
  EXPECT_EQ(rec[8], 0);
}

}  // namespace
