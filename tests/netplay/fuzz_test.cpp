// The fuzz targets' bodies over generated inputs: every known opcode with random, truncated and
// lying bodies. The fuzz build runs the same bodies under libFuzzer and the sanitizers.
#include "fuzz_harness.h"
#include "fuzz_mailbuddy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Input lengths run from 0 to 79, so empty and very short inputs come up too, and about a quarter
// of the bytes are forced to zero. The seed is fixed, so a failing input comes back on the next
// run.
TEST(FuzzHarness, UnPackOverGeneratedInputs) {
  std::mt19937 rng(1234);
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> in(rng() % 80);
    for (auto& b : in) b = uint8_t(rng() % 4 == 0 ? 0 : rng());
    ASSERT_EQ(fuzz::RunUnPack(in.data(), in.size()), 0);
  }
}

TEST(FuzzHarness, UnCompressOverGeneratedInputs) {
  std::mt19937 rng(99);
  const uint16_t opcodes[] = {128, 131, 133, 145, 150, 264, 265, 288, 297, 513, 518, 524, 525, 526, 528, 529,
                              530, 537, 539, 542, 544, 548, 549, 550, 552, 553, 557, 1025, 1026, 1027, 1028, 4095,
                              4353, 1, 256, 262, 266, 272, 276, 277, 287, 290, 299};
  for (int i = 0; i < 40000; ++i) {
    uint16_t op = opcodes[rng() % std::size(opcodes)];
    size_t n = 4 + rng() % 700;
    std::vector<uint8_t> in(n);
    // A third of the bytes are 0, two ninths are 0 to 3 and the rest are anything, so multi-byte
    // counts often come out small enough to be believed.
    for (auto& b : in) b = uint8_t(rng() % 3 == 0 ? 0 : rng() % 3 == 1 ? rng() % 4 : rng());
    // The header goes in after the random fill, high byte first: 4353 is 0x1101 and becomes 0x11,
    // 0x01. The least n is 4, so these four writes stay inside.
    in[0] = uint8_t(op >> 8);
    in[1] = uint8_t(op);
    // Three times in four the length field tells the truth; otherwise it is any 16-bit value.
    uint16_t len = rng() % 4 ? uint16_t(n) : uint16_t(rng());
    in[2] = uint8_t(len >> 8);
    in[3] = uint8_t(len);
    // One input in five is cut to between 0 and n bytes, which can split the header itself.
    size_t given = rng() % 5 ? n : rng() % (n + 1);
    ASSERT_EQ(fuzz::RunUnCompress(in.data(), given), 0);
  }
}

// Whole login replies, then cut, bit-flipped and with lying length and count fields.
TEST(FuzzHarness, LoginRepliesOverGeneratedInputs) {
  std::mt19937 rng(2024);
  auto text = [&](char* dest, size_t capacity) {
    // At most capacity - 1 letters, which leaves room for the terminator.
    size_t n = rng() % capacity;
    for (size_t i = 0; i < n; ++i) dest[i] = char('a' + rng() % 26);
    dest[n] = 0;
  };
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> image;
    if (i % 3 == 0) {
      TQNLoginReplyMsg reply;
      reply.customerId = rng();
      text(reply.status1.code, sizeof reply.status1.code);
      text(reply.status2.text, sizeof reply.status2.text);
      reply.key = TQNKeyMsg(reinterpret_cast<const uint8_t*>("0123456789abcdef0123456789abcdef"), rng() % 33);
      reply.key.hasHeader = false;
      image = reply.Serialize();
    } else if (i % 3 == 1) {
      TQNTicketMsg reply;
      text(reply.ticket, sizeof reply.ticket);
      image = reply.Serialize();
    } else {
      image.resize(4 + rng() % 40);
      for (auto& b : image) b = uint8_t(rng());
      image[0] = 0x02;
      image[1] = 0x1F;
    }
    // The changes below take a remainder by the size, which an empty image would turn into a
    // division by zero.
    ASSERT_FALSE(image.empty());
    switch (rng() % 4) {
      case 0: image.resize(rng() % (image.size() + 1)); break;  // cut anywhere
      case 1: image[rng() % image.size()] ^= uint8_t(1u << (rng() % 8)); break;
      case 2: {  // a length or count field that lies
        size_t at = rng() % image.size();
        // 0xFF as the high byte of a 16-bit field makes it at least 65280, far more than the image
        // holds.
        image[at] = 0xFF;
        if (at + 1 < image.size()) image[at + 1] = uint8_t(rng());
        break;
      }
      default: break;
    }
    ASSERT_EQ(fuzz::RunLoginReplies(image.data(), image.size()), 0);
  }
}

// Mail layouts and buddy messages, whole, then cut, bit-flipped and with lying counts and lengths.
TEST(FuzzHarness, MailAndBuddyRepliesOverGeneratedInputs) {
  std::mt19937 rng(88);
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> image;
    if (i % 2 == 0) {
      std::vector<uint32_t> to(rng() % 4 + 1, 55);
      // Up to 2999 letters; the call below adds one to the size to include the terminator.
      std::string body(rng() % 3000, 'b');
      image = WriteMailLayout(rng(), rng(), rng(), "subject", to.data(), to.size(), body.c_str(), body.size() + 1,
                              rng() % 8);
    } else {
      TQNBuddyMsg buddy(i % 4 == 1 ? TQN_MSG_BUDDY : TQN_MSG_BUDDY_FOUND);
      buddy.buddyId = rng();
      std::memset(buddy.name, 'n', rng() % 33);
      std::memset(buddy.gameName, 'g', rng() % 65);
      image = buddy.Serialize();
    }
    ASSERT_FALSE(image.empty());
    switch (rng() % 4) {
      case 0: image.resize(rng() % (image.size() + 1)); break;
      case 1: image[rng() % image.size()] ^= uint8_t(1u << (rng() % 8)); break;
      case 2: {
        // The lie stays in the first 100 bytes, since a long mail is mostly body text, where it
        // would touch no count or length.
        size_t at = rng() % std::min<size_t>(image.size(), 100);
        image[at] = 0xFF;
        if (at + 1 < image.size()) image[at + 1] = uint8_t(rng());
        break;
      }
      default: break;
    }
    ASSERT_EQ(fuzz::RunMailBuddyReplies(image.data(), image.size()), 0);
  }
}

}  // namespace
