/*
 * Checks the login messages, the smaller containers and the comparison of version codes. A message
 * derives from TQNMsgBase and supplies Size, WriteBody and ReadBody; Serialize puts a 12-byte
 * header before the body, and Deserialize reads both back, returning false when a field runs past
 * the image. The three overrides must agree on the order and width of the fields, as nothing in
 * the image names them. Containers have a four-byte header of type and length instead, followed by
 * up to two words and a payload.
 */
#include "netplay/tqn_serialize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// A login message with a 4-byte body.
class WordMsg : public TQNMsgBase {
 public:
  explicit WordMsg(uint16_t type, uint32_t word = 0) : TQNMsgBase(type), word(word) {}
  // Has to count exactly what WriteBody puts, on top of the base size: 12 + 4 = 16, the length the
  // header announces.
  uint16_t Size() const override { return uint16_t(TQNMsgBase::Size() + 4); }
  void WriteBody() override { PutU32(word); }
  void ReadBody() override { word = GetU32(); }
  uint32_t word;
};

// Strings, bytes and a nested message, the way login bodies are built.
class MixedMsg : public TQNMsgBase {
 public:
  // Without a header of its own the inner message is just its four-byte word. The flag is set here
  // so that the writing and the reading side agree on it.
  MixedMsg() : TQNMsgBase(0x601), inner(0) { inner.hasHeader = false; }
  uint16_t Size() const override {
    // One term per field, in the order of WriteBody: the counted text, a two-byte count with the
    // blob, one byte for the flag, then a two-byte length with the nested message.
    return uint16_t(TQNMsgBase::Size() + StringFieldSize(text.c_str(), 0xFFFF, true) + 2 + blob.size() + 1 + 2 +
                    inner.Size());
  }
  void WriteBody() override {
    PutString(text.c_str());
    PutBytes(blob.data(), uint16_t(blob.size()));
    PutBool(flag);
    PutMessage(inner);
  }
  void ReadBody() override {
    char buf[64];
    // The capacity passed leaves out the NUL, so one byte of the buffer is held back for it.
    GetString(buf, sizeof buf - 1, true);
    text = buf;
    blob = GetAllocatedBytes(false);
    flag = GetBool();
    GetMessage(inner);
  }
  std::string text;
  Bytes blob;
  bool flag = false;
  WordMsg inner;
};

TEST(MsgHeader, TypeLengthFlagsAndCheckWord) {
  WordMsg plain(0x51B, 0xA1B2C3D4);
  // The length 16 appears twice: as the 16-bit field after the type and as the check word in bytes
  // 8 to 11, which takes the message size when none was set.
  EXPECT_EQ(plain.Serialize(),
            (Bytes{0x05, 0x1B, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x10, 0xA1, 0xB2, 0xC3, 0xD4}));

  WordMsg login(0x501, 0xA1B2C3D4);
  // Serializing the same object repeatedly must give the same image, with nothing left over from
  // the earlier call.
  EXPECT_EQ(Bytes(login.Serialize()).size(), 16u);
  EXPECT_EQ(Bytes(login.Serialize()), (Bytes{0x05, 0x01, 0x00, 0x10, 0x01, 0x01, 0, 0, 0, 0, 0, 0x10, 0xA1, 0xB2,
                                              0xC3, 0xD4}));

  WordMsg explicitCheck(0x51B);
  explicitCheck.checkWord = 0x12345678;
  Bytes img = explicitCheck.Serialize();
  EXPECT_EQ(Bytes(img.begin() + 8, img.begin() + 12), (Bytes{0x12, 0x34, 0x56, 0x78}));

  // The values lie on both sides of the changes: 0x51A has the flags and 0x51B has not, 0x520 has
  // not and 0x521 has, and they stop again between 0x526 and 0x527.
  for (uint16_t t : {0x51A, 0x521, 0x526}) EXPECT_EQ(TQNMsgBase::HeaderFlagsFor(t), 0x0101) << t;
  for (uint16_t t : {0x500, 0x51B, 0x520, 0x527, 0x601}) EXPECT_EQ(TQNMsgBase::HeaderFlagsFor(t), 0) << t;
}

TEST(MsgHeader, DeserializeKeepsTheReceivedHeaderFields) {
  WordMsg sent(0x501, 42);
  Bytes img = sent.Serialize();
  // Built with type 0, so the type, flags and check word checked below can only come from the
  // image.
  WordMsg got(0);
  ASSERT_TRUE(got.Deserialize(img.data(), img.size()));
  EXPECT_EQ(got.type, 0x501);
  EXPECT_EQ(got.flags, 0x0101);
  EXPECT_EQ(got.checkWord, 16u);
  EXPECT_EQ(got.word, 42u);
}

TEST(MsgFields, CountedFieldsAndNestedMessages) {
  MixedMsg m;
  m.text = "hello";
  m.blob = {1, 2, 3};
  m.flag = true;
  m.inner.word = 0xDEADBEEF;
  Bytes img = m.Serialize();
  ASSERT_EQ(img.size(), 12u + 7 + 5 + 1 + 2 + 4);
  // The count excludes the NUL and none is sent: 2 + 5 bytes. The blob's 5 bytes follow, which
  // puts the flag at 12 + 7 + 5 = 24.
  EXPECT_EQ(Bytes(img.begin() + 12, img.begin() + 19), (Bytes{0, 5, 'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(Bytes(img.begin() + 24, img.end()), (Bytes{1, 0, 4, 0xDE, 0xAD, 0xBE, 0xEF}));

  MixedMsg back;
  ASSERT_TRUE(back.Deserialize(img.data(), img.size()));
  EXPECT_EQ(back.text, "hello");
  EXPECT_EQ(back.blob, (Bytes{1, 2, 3}));
  EXPECT_TRUE(back.flag);
  EXPECT_EQ(back.inner.word, 0xDEADBEEFu);

  MixedMsg empty;
  img = empty.Serialize();
  // An empty text still writes its zero count, because the reader expects one for the field.
  EXPECT_EQ(Bytes(img.begin() + 12, img.begin() + 14), (Bytes{0, 0}));  // PutString of ""
}

TEST(MsgFields, GetStringCutsToCapacityAndSkipsTheWholeField) {
  class TwoStrings : public TQNMsgBase {
   public:
    // With no header the image handed to Deserialize begins directly with the first field.
    TwoStrings() : TQNMsgBase(0) { hasHeader = false; }
    void WriteBody() override {}
    void ReadBody() override {
      // Four of six characters are kept, but the read position moves over all 2 + 6 bytes.
      // Otherwise the second read would take 'e', 'f' as its count.
      copied = GetString(first, 4, true);
      GetString(second, 8, true);
    }
    char first[5];
    char second[9];
    uint16_t copied = 0;
  } m;
  Bytes body{0, 6, 'a', 'b', 'c', 'd', 'e', 'f', 0, 2, 'x', 'y'};
  ASSERT_TRUE(m.Deserialize(body.data(), body.size()));
  EXPECT_EQ(m.copied, 4);
  EXPECT_STREQ(m.first, "abcd");
  EXPECT_STREQ(m.second, "xy");
}

TEST(MsgFields, ReadsStopAtTheImageEnd) {
  MixedMsg m;
  m.text = "abcdef";
  Bytes img = m.Serialize();
  // A text count claiming more than the image holds.
  img[13] = 200;
  MixedMsg back;
  EXPECT_FALSE(back.Deserialize(img.data(), img.size()));
  // A length field beyond the bytes handed over bounds nothing past them.
  Bytes cut(img.begin(), img.begin() + 14);
  // These 14 bytes end right after the text's count, while the header still states the full
  // length. The size passed in has to win. The 11 bytes in the next check do not even hold a
  // header.
  EXPECT_FALSE(back.Deserialize(cut.data(), cut.size()));
  EXPECT_FALSE(back.Deserialize(img.data(), 11));
}

TEST(MsgFields, StringFieldSize) {
  // With true the field takes 2 bytes plus the text cut to the capacity: 2 + 3 and 2 + 4. With
  // false it takes the whole capacity whatever the text, 2 + 10.
  EXPECT_EQ(TQNMsgBase::StringFieldSize("abc", 10, true), 5);
  EXPECT_EQ(TQNMsgBase::StringFieldSize("abcdef", 4, true), 6);
  EXPECT_EQ(TQNMsgBase::StringFieldSize("abc", 10, false), 12);
}

TEST(Containers, FramesAndParsing) {
  TQNOwnedMsgContainer c;
  ASSERT_TRUE(c.Build(0x0123, 3, "xyz"));
  EXPECT_EQ(c.Bytes(), (Bytes{0x01, 0x23, 0x00, 0x07, 'x', 'y', 'z'}));
  uint16_t n;
  uint32_t word;
  // This type carries no word of its own: the low byte of 0x0123 is reported instead, and all
  // three bytes after the header remain payload.
  const uint8_t* payload = c.ParseOneWord(n, word);
  EXPECT_EQ(word, 0x23u);
  EXPECT_EQ(payload, c.Data() + 4);
  EXPECT_EQ(n, 3);

  ASSERT_TRUE(c.BuildOneWord(130, 0xAABBCCDD, 1, "q"));  // 128-136 move up by 9
  EXPECT_EQ(c.Bytes(), (Bytes{0x00, 139, 0x00, 9, 0xAA, 0xBB, 0xCC, 0xDD, 'q'}));

  // The words travel in reverse of the argument order, the last argument first, and ParseTwoWords
  // undoes that. A null payload is accepted with a size of 0.
  ASSERT_TRUE(c.BuildTwoWords(0x8801, 1, 0, nullptr, 2));
  EXPECT_EQ(c.Bytes(), (Bytes{0x88, 0x01, 0, 12, 0, 0, 0, 2, 0, 0, 0, 1}));
  uint32_t first, second;
  payload = c.ParseTwoWords(n, first, second);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(n, 0);

  Bytes lying{0x88, 0x01, 0, 40, 0, 0, 0, 2};
  TQNMsgContainer view(lying.data(), lying.size());
  // The header claims 40 bytes where the view was given 8, too few for two words, so parsing
  // returns null.
  EXPECT_EQ(view.ParseTwoWords(n, first, second), nullptr);
  uint16_t type, length;
  TQNMsgContainer none;
  none.ReadHeader(type, length);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(length, 0);
}

TEST(Versions, CompareVersionCodes) {
  struct {
    const char *mine, *theirs;
    int depth, expected;
  } cases[] = {
      {"4.5.0.0", "4.5.0.9", 2, 0}, {"4.5.0.0", "4.5.0.9", 3, 4}, {"4.5.0", "4.5.0.0", 2, 5},
      {"4.6.0.0", "4.5.0.0", 2, 2}, {"5.5.0.0", "4.5.0.0", 0, 1}, {"2.0.1.4", "2.0.0.4", 2, 3},
      {"2.0.1.4", "2.0.0.4", 1, 0}, {nullptr, "2.0.0.4", 2, 5},   {"4x.5.0.0", "4.5.0.0", 3, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(CompareVersion(c.mine, c.theirs, c.depth), c.expected)
        << (c.mine ? c.mine : "null") << " vs " << c.theirs << " depth " << c.depth;
  EXPECT_STREQ(VersionResultName(3), "TQN_VERSION_INCOMPATABLE_STRUCT");
  EXPECT_STREQ(VersionResultName(6), "unknown");
}

}  // namespace
