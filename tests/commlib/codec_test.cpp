/*
 * Tests the byte transformations a message goes through, first alone and then inside a connected
 * socket manager. The cipher is checked against fixed keystream bytes, and the implode and explode
 * pair by round trips, a known vector, damaged streams and, where the library is present, a second
 * decoder. The raw-socket tests then look at real frames to see when compression is applied and
 * how a compressed payload is laid out. The last test joins two managers with encryption and
 * compression both on. Inputs come from fixed seeds, so a failure repeats with the same bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "commlib/bytes.h"
#include "commlib/implode.h"
#include "commlib/kencrypt.h"
#include "commlib/loopback.h"
#include "commlib/messagepool.h"
#include "commlib/sapphire.h"
#include "commlib/sockmgr.h"

#ifdef CALDREVO_HAVE_DYNAMITE
extern "C" {
#include <libdynamite.h>
}
#endif

using namespace loopback;

namespace {

// Takes two characters per byte and skips spaces between pairs, so a space may not split a pair:
// "00 04" gives the bytes 0 and 4.
std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> out;
  for (const char* p = text; *p;) {
    if (*p == ' ') { ++p; continue; }
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform; each
// byte is the low eight bits of one draw.
std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Text with many repeated words, so that it compresses well. The seed is fixed, which makes a
// shorter result a prefix of a longer one; the final resize may cut the last word.
std::vector<uint8_t> Prose(size_t n) {
  static const char* words[] = {"the ", "car ", "parts ", "garage ", "race ", "club ", "engine ",
                                "turbo ", "street ", "night ", "\r\n", "1999 ", "Caldrevo "};
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < n) s += words[rng() % std::size(words)];
  s.resize(n);
  return Bytes(s);
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& in, commlib::ImplodeMode mode,
                              unsigned dict = 1024) {
  // Twice the input plus 64 leaves room for data that grows when imploded, and for very short
  // inputs. When Implode returns 0 the result is an empty vector, which the 512-byte dictionary
  // check relies on.
  std::vector<uint8_t> out(in.size() * 2 + 64);
  size_t n = commlib::Implode(in.data(), in.size(), out.data(), out.size(), mode, dict);
  out.resize(n);
  return out;
}

// The capacity is the limit handed to Explode, not a size the result must reach. A rejected stream
// returns 0 and so comes back empty.
std::vector<uint8_t> Expand(const std::vector<uint8_t>& in, size_t capacity) {
  std::vector<uint8_t> out(capacity);
  out.resize(commlib::Explode(in.data(), in.size(), out.data(), out.size()));
  return out;
}

struct CodecInput {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<CodecInput> Inputs() {
  std::vector<CodecInput> v;
  v.push_back({"prose", Prose(3000)});
  v.push_back({"zeros", std::vector<uint8_t>(5000, 0)});
  v.push_back({"random", Random(700, 3)});
  v.push_back({"long runs beyond the largest copy", std::vector<uint8_t>(2000, 'A')});
  auto mixed = Prose(400);
  auto noise = Random(400, 9);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), mixed.begin(), mixed.begin() + 300);  // a copy from far back
  v.push_back({"mixed", mixed});
  v.push_back({"one byte", {0x42}});
  v.push_back({"high bytes", Bytes("\xff\xfe\xfd\xff\xfe\xfd\xff\xfe\xfd\x80\x81")});
  return v;
}

}  // namespace

// ---- ARC4 ----

TEST(Arc4, MatchesRfc6229For128BitKey) {
  // Encrypting zeros leaves the bare keystream in the payload, because the cipher combines the two
  // by XOR. The key is the bytes 1 to 16. The message is 256 bytes long so that it covers both
  // compared stretches, offsets 0 to 31 and 240 to 255.
  MessagePools pools;
  ASSERT_TRUE(pools.Init(MessagePools::Sizes{}, 0));
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i + 1);
  KEncrypt enc;
  EXPECT_FALSE(enc.Ready());
  enc.SetKey(key);
  EXPECT_TRUE(enc.Ready());
  KMessage* m = pools.AllocMsg(256);
  std::memset(m->Payload(), 0, 256);
  enc.Encrypt(m);  // keystream over zeros
  const std::vector<uint8_t> at0 = Hex("9ac7cc9a609d1ef7b2932899cde41b97 5248c4959014126a6e8a84f11d1a9e1c");
  const std::vector<uint8_t> at240 = Hex("065902e4b620f6cc36c8589f66432f2b");
  EXPECT_EQ(std::vector<uint8_t>(m->Payload(), m->Payload() + 32), at0);
  EXPECT_EQ(std::vector<uint8_t>(m->Payload() + 240, m->Payload() + 256), at240);
  pools.ReleaseMsg(m);
}

// Three equal plaintexts tell the streams apart: a takes bytes 0 to 31 of the send stream, b takes
// bytes 32 to 63, and c takes bytes 0 to 31 of the receive stream. Hence a equals c but differs
// from b.
TEST(Arc4, BothDirectionsAreKeyedAlikeAndStreamsRunOn) {
  MessagePools pools;
  ASSERT_TRUE(pools.Init(MessagePools::Sizes{}, 0));
  const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16};
  KEncrypt enc;
  enc.SetKey(key);
  KMessage* a = pools.AllocMsg(32);
  KMessage* b = pools.AllocMsg(32);
  KMessage* c = pools.AllocMsg(32);
  for (KMessage* m : {a, b, c}) std::memset(m->Payload(), 0x5A, 32);
  enc.Encrypt(a);
  enc.Encrypt(b);
  enc.Decrypt(c);
  // Same plaintext twice gives different ciphertext; the receive stream starts like the send one.
  EXPECT_NE(0, std::memcmp(a->Payload(), b->Payload(), 32));
  EXPECT_EQ(0, std::memcmp(a->Payload(), c->Payload(), 32));
  // Keying again restarts both streams.
  enc.SetKey(key);
  // The payload still holds the earlier ciphertext, so the plaintext must be put back before b can
  // be compared with a.
  std::memset(b->Payload(), 0x5A, 32);
  enc.Encrypt(b);
  EXPECT_EQ(0, std::memcmp(a->Payload(), b->Payload(), 32));
  for (KMessage* m : {a, b, c}) pools.ReleaseMsg(m);
}

TEST(KeyPairSetup, SapphireStreamFollowsItsSeedAndSetupYieldsTwoPublicValues) {
  const uint8_t seed1[] = {1, 2, 3, 4, 5};
  // Differs from the first seed in its last byte alone, so the comparison shows that the end of
  // the seed counts too.
  const uint8_t seed2[] = {1, 2, 3, 4, 6};
  commlib::SapphireRng a(seed1, sizeof seed1), b(seed1, sizeof seed1), c(seed2, sizeof seed2);
  uint8_t x[64], y[64], z[64];
  a.GenerateBlock(x, 64);
  b.GenerateBlock(y, 64);
  c.GenerateBlock(z, 64);
  EXPECT_EQ(0, std::memcmp(x, y, 64));
  EXPECT_NE(0, std::memcmp(x, z, 64));

  KEncrypt enc;
  // Both buffers start equal, so a Setup that wrote neither would fail the comparison below.
  uint8_t pubA[16] = {0}, pubB[16] = {0};
  ASSERT_TRUE(enc.Setup(seed1, sizeof seed1, pubA, pubB));
  EXPECT_TRUE(enc.HasKeyPairs());
  EXPECT_NE(0, std::memcmp(pubA, pubB, 16));
  EXPECT_FALSE(enc.Ready());  // the set-up keys nothing
}

// ---- implode / explode ----

TEST(Explode, DecodesTheClassicVector) {
  // The first byte is the literal mode, 0 for binary, and the second the dictionary bits, 4 for
  // 1024 bytes. The text is 13 characters long, so a capacity of 100 leaves slack.
  const auto out = Expand(Hex("00 04 82 24 25 8f 80 7f"), 100);
  EXPECT_EQ(std::string(out.begin(), out.end()), "AIAIAIAIAIAIA");
}

TEST(Implode, RoundTripsInBothModesAndEveryDictionary) {
  for (const auto& in : Inputs())
    for (auto mode : {commlib::ImplodeMode::kBinary, commlib::ImplodeMode::kText})
      for (unsigned dict : {1024u, 2048u, 4096u}) {
        SCOPED_TRACE(std::string(in.name) + " mode " + std::to_string(int(mode)) + " dict " +
                     std::to_string(dict));
        auto packed = Compress(in.bytes, mode, dict);
        // Must stop the test here, as the next line reads the first byte of the stream.
        ASSERT_GT(packed.size(), 2u);
        EXPECT_EQ(packed[0], mode == commlib::ImplodeMode::kText ? 1 : 0);
        // The capacity is exactly the original size, so the decoder has to finish without a spare
        // byte of room.
        EXPECT_EQ(Expand(packed, in.bytes.size()), in.bytes);
      }
  // Random inputs may grow, so a size bound is set just for prose: 3000 bytes must shrink to less
  // than half.
  EXPECT_LT(Compress(Prose(3000), commlib::ImplodeMode::kBinary).size(), 1500u);
  // A dictionary size other than the three above, here 512, is refused with a length of 0.
  EXPECT_EQ(Compress(Prose(100), commlib::ImplodeMode::kBinary, 512).size(), 0u);
}

#ifdef CALDREVO_HAVE_DYNAMITE
namespace {
// State shared by the two callbacks through the library's cookie pointer. The input is borrowed
// and must outlive the call; pos is how far it has been read.
struct DynamiteIo {
  const std::vector<uint8_t>* in;
  size_t pos = 0;
  std::vector<uint8_t> out;
};
// Hands over at most what is left, so once the input is used up it returns 0, which marks the end.
size_t DynRead(void* buffer, size_t size, void* cookie) {
  auto* io = static_cast<DynamiteIo*>(cookie);
  size_t n = std::min(size, io->in->size() - io->pos);
  std::memcpy(buffer, io->in->data() + io->pos, n);
  io->pos += n;
  return n;
}
size_t DynWrite(void* buffer, size_t size, void* cookie) {
  auto* io = static_cast<DynamiteIo*>(cookie);
  const auto* p = static_cast<const uint8_t*>(buffer);
  io->out.insert(io->out.end(), p, p + size);
  return size;
}
}  // namespace

// An independent decoder catches an error that Implode and Explode share, which a round trip would
// miss. It covers binary mode with the default 1024-byte dictionary.
TEST(Implode, OutputExplodesWithDebianLibdynamite) {
  for (const auto& in : Inputs()) {
    SCOPED_TRACE(in.name);
    auto packed = Compress(in.bytes, commlib::ImplodeMode::kBinary);
    DynamiteIo io{&packed, 0, {}};
    ASSERT_EQ(dynamite_explode(DynRead, DynWrite, &io), DYNAMITE_SUCCESS);
    EXPECT_EQ(io.out, in.bytes);
  }
}
#else
// Keeps the same test name in builds without the library, so the gap is reported as a skip instead
// of going unnoticed.
TEST(Implode, OutputExplodesWithDebianLibdynamite) {
  GTEST_SKIP() << "libdynamite-dev is not installed (scripts/setup.sh installs it)";
}
#endif

TEST(Explode, RejectsBadStreamsWithoutWritingPastItsOutput) {
  // Half of this stream serves as the case with no end code. Its capacity of 600 fits the whole
  // text, so lack of room can't be what causes the rejection.
  const auto good = Compress(Prose(600), commlib::ImplodeMode::kBinary);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t capacity;
  };
  std::vector<Case> cases = {
      {"empty", {}, 100},
      {"literal mode 2", Hex("02 04 82 24 25 8f 80 7f"), 100},
      {"dictionary bits 7", Hex("00 07 82 24 25 8f 80 7f"), 100},
      {"no end code", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), 600},
      {"output too small", Hex("00 04 82 24 25 8f 80 7f"), 12},
      // A first copy before any literal reaches before the start.
      {"distance before start", Hex("00 04 01 00 00 00"), 100},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 16 extra bytes are a guard band behind the capacity that Explode is told about. With
    // capacity 12 the 13-character vector is one byte too long, and bytes 12 to 27 must still read
    // 0xEE.
    std::vector<uint8_t> out(c.capacity + 16, 0xEE);
    EXPECT_EQ(commlib::Explode(c.bytes.data(), c.bytes.size(), out.data(), c.capacity), 0u);
    for (size_t i = c.capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
  }
}

// ---- the compression step on the wire ----

namespace {

// A client manager connected to a raw loopback socket, to see the frames as they travel.
struct RawPeer : RawPeerTest<SockMgr> {
  struct Frame {
    uint32_t seq = 0;
    uint8_t flags = 0;
    std::vector<uint8_t> payload;
  };
  // Reads an 11-byte header: a little-endian length at 0, the sequence number at 6 and the flags
  // at 10. The length leaves out its own two bytes, so it is the payload plus 9; a payload of 79
  // bytes announces 88. Bytes 2 to 5 are not looked at.
  Frame ReadOne() {
    Frame f;
    uint8_t h[11];
    EXPECT_TRUE(ReadAll(peer, h, 11));
    uint16_t wire = commlib::LoadLE16(h);
    f.seq = commlib::LoadLE32(h + 6);
    f.flags = h[10];
    f.payload.resize(wire - 9u);
    EXPECT_TRUE(ReadAll(peer, f.payload.data(), f.payload.size()));
    return f;
  }
  uint32_t Send(const std::vector<uint8_t>& payload, uint8_t flags) {
    KMessage* m = client.AllocMsg(static_cast<uint32_t>(payload.size()));
    std::memcpy(m->Payload(), payload.data(), payload.size());
    m->SetFlags(flags);
    m->toFrom = id;
    // Read before the send, since the message is neither touched nor released here once SendMsg
    // has it.
    uint32_t seq = m->Seq();
    EXPECT_EQ(client.SendMsg(m, false), COMM_SUCCESS);
    return seq;
  }
  // The counterpart of ReadOne: writes a frame to the client with the same payload-plus-9 length,
  // and lets the caller set flags and contents that disagree.
  void WriteFrame(uint32_t seq, uint8_t flags, const std::vector<uint8_t>& payload) {
    auto f = FrameBytes(static_cast<uint16_t>(payload.size() + 9), seq, flags, payload);
    ASSERT_EQ(::send(peer, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
  }
};

}  // namespace

// The cases pin the limit between 79 and 80 bytes, and show that asking is not enough when the
// result doesn't shrink. The text-mode flag does not travel; it shows just in the first byte of
// the imploded data.
TEST_F(RawPeer, CompressesExactlyWhenAskedLongEnoughAndShorter) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    uint8_t flags;
    uint8_t wireFlags;
  };
  const std::vector<Case> cases = {
      {"79 bytes", Prose(79), KMSG_COMPRESS, 0},
      {"80 bytes", std::vector<uint8_t>(80, 'x'), KMSG_COMPRESS, KMSG_COMPRESSED},
      {"not asked", Prose(400), 0, 0},
      {"random does not shrink", Random(400, 5), KMSG_COMPRESS, 0},
      {"text mode", Prose(400), KMSG_COMPRESS | KMSG_TEXT_MODE, KMSG_COMPRESSED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t seq = Send(c.payload, c.flags);
    Frame f = ReadOne();
    EXPECT_EQ(f.seq, seq);
    EXPECT_EQ(f.flags, c.wireFlags);
    if (c.wireFlags & KMSG_COMPRESSED) {
      ASSERT_GE(f.payload.size(), 4u);
      // The first two payload bytes hold the original size, so they are taken off before the
      // imploded length is compared with the plain one.
      EXPECT_LT(f.payload.size() - 2, c.payload.size());
      EXPECT_EQ(commlib::LoadLE16(f.payload.data()), c.payload.size());
      EXPECT_EQ(f.payload[2], (c.flags & KMSG_TEXT_MODE) ? 1 : 0);  // the implode header
      EXPECT_EQ(f.payload[3], 4);                                   // 1024-byte dictionary
      std::vector<uint8_t> packed(f.payload.begin() + 2, f.payload.end());
      EXPECT_EQ(Expand(packed, c.payload.size()), c.payload);
    } else {
      EXPECT_EQ(f.payload, c.payload);
    }
  }
}

TEST_F(RawPeer, ExpandsReceivedPayloadsAndDropsShortOnes) {
  const auto plain = Prose(500);
  // Builds a compressed payload by hand: two bytes of original size, then the imploded data.
  std::vector<uint8_t> body(2);
  commlib::StoreLE16(body.data(), static_cast<uint16_t>(plain.size()));
  auto packed = Compress(plain, commlib::ImplodeMode::kBinary);
  body.insert(body.end(), packed.begin(), packed.end());
  std::vector<uint8_t> lying = body;
  // Announces 501 bytes while the stream expands to 500.
  commlib::StoreLE16(lying.data(), static_cast<uint16_t>(plain.size() + 1));

  WriteFrame(41, KMSG_COMPRESSED, lying);  // announces more than it holds: dropped
  WriteFrame(42, KMSG_COMPRESSED, {0x05, 0x00});  // announces 5, holds nothing: dropped
  WriteFrame(43, KMSG_COMPRESSED, body);
  // The bad frames were written first on the same connection, so getting 43 as the first message
  // shows that both were dropped and that the connection survived them.
  KMessage* got = WaitPop(client, 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->Seq(), 43u);  // the sequence number survives, so replies still pair
  // The compressed flag is cleared after expansion, so the receiver sees a plain message.
  EXPECT_EQ(got->Flags(), 0);
  EXPECT_EQ(std::vector<uint8_t>(got->Payload(), got->Payload() + got->Len()), plain);
  client.ReleaseMsg(got);
  EXPECT_EQ(client.InboundCount(0), 0);
}

TEST(CodecPair, EncryptedCompressedMessagesTravelBothWays) {
  SockMgr server, client;
  TcpMgrParams p;
  p.maxConnections = 4;
  ASSERT_EQ(server.Initialize(p), COMM_SUCCESS);
  ASSERT_EQ(client.Initialize(p), COMM_SUCCESS);
  uint16_t port = FreePort();
  ASSERT_EQ(server.OpenPort(port, 0, nullptr), COMM_SUCCESS);
  uint32_t cid = client.Connect("127.0.0.1", port, 0, nullptr);
  ASSERT_NE(cid, 0u);
  KMessage* hello = WaitPop(server, 0);
  ASSERT_NE(hello, nullptr);
  // The server's own id for the connection is taken from its first message, at payload offset 2.
  // It is needed to key and address the server's side.
  uint32_t sid = commlib::LoadLE32(hello->Payload() + 2);
  server.ReleaseMsg(hello);
  const uint8_t key[16] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,
                           0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01};
  // Both ends get the same key, and encryption is switched on at both, before any payload is sent;
  // otherwise one end would decrypt bytes the other never encrypted.
  ASSERT_TRUE(client.SetKey(cid, key));
  ASSERT_TRUE(server.SetKey(sid, key));
  ASSERT_TRUE(client.SetEncryption(cid, true));
  ASSERT_TRUE(server.SetEncryption(sid, true));
  EXPECT_FALSE(client.SetKey(9999, key));

  // Several rounds are needed because the cipher streams run on between messages, so an end that
  // falls out of step garbles the next round. The payloads are 300, 350 and 400 bytes; the
  // client's middle one goes uncompressed, mixing both kinds on one stream.
  for (int round = 0; round < 3; ++round) {
    const auto payload = Prose(300 + round * 50);
    KMessage* m = client.AllocMsg(static_cast<uint32_t>(payload.size()));
    std::memcpy(m->Payload(), payload.data(), payload.size());
    m->SetFlags(round == 1 ? 0 : KMSG_COMPRESS);
    m->toFrom = cid;
    ASSERT_EQ(client.SendMsg(m, false), COMM_SUCCESS);
    KMessage* got = WaitPop(server, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(got->Payload(), got->Payload() + got->Len()), payload);
    // The received message itself becomes the reply: it is addressed to the server's connection id
    // and asks for compression again, as its flags are set anew. After SendMsg it is not released
    // here.
    got->toFrom = sid;
    got->SetFlags(KMSG_COMPRESS);
    ASSERT_EQ(server.SendMsg(got, false), COMM_SUCCESS);
    KMessage* back = WaitPop(client, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(back->Payload(), back->Payload() + back->Len()), payload);
    client.ReleaseMsg(back);
  }
}
