// Channel encryption: DES-CBC against FIPS 81's examples and python3-cryptography, the chaining
// of each transport, the 4353 wrapper, and wrappers that lie.
#include "lobby_fixture.h"

#include <cstdio>
#include <random>

#include "fuzz_harness.h"
#include "netplay/bytes.h"
#include "netplay/lobbycrypto.h"
#include "support/hex.h"
#include "support/paths.h"

namespace {

using lobbytest::LobbyTest;
using Bytes = std::vector<uint8_t>;

const uint8_t kFipsKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const char kFipsText[] = "Now is the time for all ";

Bytes FromHex(const std::string& hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

using testsupport::HexOf;
std::string Hex(const Bytes& b) { return HexOf(b.data(), b.size()); }

Bytes Enciphered(TQNDesCipher& cipher, Bytes b) {
  cipher.Process(b.data(), b.size());
  return b;
}

// A message as the packer writes one: {opcode, length} and a body of `n - 4` counting bytes.
Bytes Message(uint16_t opcode, size_t n, uint8_t seed) {
  Bytes m(n);
  tqn::PutBE16(m.data(), opcode);
  tqn::PutBE16(m.data() + 2, uint16_t(n));
  for (size_t i = 4; i < n; ++i) m[i] = uint8_t(seed + i);
  return m;
}

Bytes Padded(Bytes m) {
  m.resize((m.size() + 7) / 8 * 8, 0);
  return m;
}

TEST(DesCbc, FipsKnownAnswers) {
  const Bytes text(kFipsText, kFipsText + 24);
  TQNDesCipher zeroIv(TQNDesCipher::kEncipher, kFipsKey, TQNChaining::kAcrossMessages);
  // The first block of a zero-IV chain is FIPS 81's ECB example.
  EXPECT_EQ(Hex(Enciphered(zeroIv, text)).substr(0, 16), "3fa40e8a984d4815");

  // FIPS 81's CBC example with IV 1234567890ABCDEF: the same set-up gives it once the IV is folded
  // into the first block, as CBC does.
  const uint8_t iv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};
  Bytes folded = text;
  for (int i = 0; i < 8; ++i) folded[size_t(i)] ^= iv[i];
  TQNDesCipher chain(TQNDesCipher::kEncipher, kFipsKey, TQNChaining::kAcrossMessages);
  EXPECT_EQ(Hex(Enciphered(chain, folded)), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");

  TQNDesCipher back(TQNDesCipher::kDecipher, kFipsKey, TQNChaining::kAcrossMessages);
  Bytes plain = Enciphered(back, FromHex("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"));
  for (int i = 0; i < 8; ++i) plain[size_t(i)] ^= iv[i];
  EXPECT_EQ(plain, text);
}

std::string PythonCbc(const uint8_t key[8], const Bytes& data) {
  const std::string command = "timeout 60 /usr/bin/python3 " + testsupport::SourceDir() + "/tests/netplay/des_cbc.py " +
                              HexOf(key, 8) + " " + Hex(data) + " 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool PythonCryptographyMissing() {
  return ::access("/usr/bin/python3", X_OK) != 0 ||
         std::system("/usr/bin/python3 -c 'import cryptography' >/dev/null 2>&1") != 0;
}

// Two messages on one TCP connection are one chain, as another implementation enciphers the two
// padded messages in sequence; and each direction deciphers what the other enciphered.
TEST(DesCbc, TcpChainsAcrossMessagesAsPythonCryptographyDoes) {
  if (PythonCryptographyMissing()) GTEST_SKIP() << "python3-cryptography is missing";
  const uint8_t key[8] = {0x3B, 0x91, 0x07, 0xC4, 0x5E, 0xA2, 0x68, 0xFD};
  const Bytes first = Message(300, 12, 1), second = Message(301, 29, 7);
  TQNDesCipher sender(TQNDesCipher::kEncipher, key, TQNChaining::kAcrossMessages);
  uint8_t work[kTQNWorkBufferSize];
  Bytes wire;
  for (const Bytes* m : {&first, &second}) {
    int n = TQNEncipherWrapped(sender, work, m->data(), m->size());
    ASSERT_GT(n, 4);
    wire.insert(wire.end(), work + 4, work + n);
  }
  Bytes plain = Padded(first);
  Bytes padded2 = Padded(second);
  plain.insert(plain.end(), padded2.begin(), padded2.end());
  EXPECT_EQ(Hex(wire), PythonCbc(key, plain));

  // The second message deciphered alone from the zero IV: its first block is wrong, the rest right.
  Bytes secondAlone(wire.begin() + 16, wire.end());
  TQNDesCipher fresh(TQNDesCipher::kDecipher, key, TQNChaining::kAcrossMessages);
  Bytes wrong = Enciphered(fresh, secondAlone);
  EXPECT_NE(Bytes(wrong.begin(), wrong.begin() + 8), Bytes(padded2.begin(), padded2.begin() + 8));
  EXPECT_EQ(Bytes(wrong.begin() + 8, wrong.end()), Bytes(padded2.begin() + 8, padded2.end()));
}

TEST(DesCbc, UdpStartsEveryDatagramAfresh) {
  const Bytes m = Message(137, 40, 3);
  uint8_t work[kTQNWorkBufferSize];
  auto twice = [&](TQNChaining chaining) {
    TQNDesCipher cipher(TQNDesCipher::kEncipher, kFipsKey, chaining);
    int n = TQNEncipherWrapped(cipher, work, m.data(), m.size());
    Bytes a(work, work + n);
    n = TQNEncipherWrapped(cipher, work, m.data(), m.size());
    return std::pair(a, Bytes(work, work + n));
  };
  auto [udp1, udp2] = twice(TQNChaining::kPerMessage);
  EXPECT_EQ(udp1, udp2);
  auto [tcp1, tcp2] = twice(TQNChaining::kAcrossMessages);
  EXPECT_EQ(tcp1, udp1);
  EXPECT_NE(tcp2, udp2);

  TQNDesCipher receiver(TQNDesCipher::kDecipher, kFipsKey, TQNChaining::kPerMessage);
  for (Bytes datagram : {udp1, udp2}) {
    ASSERT_EQ(TQNDecipherWrapped(receiver, datagram.data(), datagram.size()), 40);
    EXPECT_EQ(Bytes(datagram.begin(), datagram.begin() + 40), m);
  }
}

TEST(DesCbc, AWrapperHoldsThePaddedMessageAndGivesBackItsLength) {
  const Bytes m = Message(520, 12, 0);
  uint8_t work[kTQNWorkBufferSize];
  TQNDesCipher sender(TQNDesCipher::kEncipher, kFipsKey, TQNChaining::kAcrossMessages);
  TQNDesCipher receiver(TQNDesCipher::kDecipher, kFipsKey, TQNChaining::kAcrossMessages);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(TQNEncipherWrapped(sender, work, m.data(), m.size()), 20);
    EXPECT_EQ(tqn::GetBE16(work), 4353);
    EXPECT_EQ(tqn::GetBE16(work + 2), 20);
    // Exactly the wrapper's bytes, so that a read past them is caught by the sanitizers.
    auto held = std::make_unique<uint8_t[]>(20);
    std::memcpy(held.get(), work, 20);
    ASSERT_EQ(TQNDecipherWrapped(receiver, held.get(), 20), 12);
    EXPECT_EQ(Bytes(held.get(), held.get() + 12), m);
    EXPECT_EQ(Bytes(held.get() + 12, held.get() + 16), Bytes(4, 0));  // the zeroed padding
  }
}

TEST(DesCbc, TheWorkBufferBoundsWhatIsEnciphered) {
  TQNDesCipher sender(TQNDesCipher::kEncipher, kFipsKey, TQNChaining::kAcrossMessages);
  auto work = std::make_unique<uint8_t[]>(kTQNWorkBufferSize);
  Bytes largest(65528, 0x11), tooLarge(65529, 0x11);
  EXPECT_EQ(TQNEncipherWrapped(sender, work.get(), largest.data(), largest.size()), 65532);
  EXPECT_EQ(TQNEncipherWrapped(sender, work.get(), tooLarge.data(), tooLarge.size()), -1);
}

// Wrappers that lie are refused before anything past them is read; the ragged and mislabelled
// ones before the chain moves, so the connection's next good wrapper still deciphers.
TEST(DesCbc, BadWrappersAreRefused) {
  TQNDesCipher sender(TQNDesCipher::kEncipher, kFipsKey, TQNChaining::kAcrossMessages);
  TQNDesCipher receiver(TQNDesCipher::kDecipher, kFipsKey, TQNChaining::kAcrossMessages);
  auto wrapper = [](uint16_t type, uint16_t length, size_t held) {
    Bytes w(held, 0x33);
    tqn::PutBE16(w.data(), type);
    tqn::PutBE16(w.data() + 2, length);
    return w;
  };
  struct Case {
    Bytes wrapper;
    int expected;
  };
  const Case cases[] = {
      {wrapper(4353, 15, 15), TQN_UNWRAP_RAGGED},     {wrapper(4353, 4, 4), TQN_UNWRAP_SHORT},
      {wrapper(4352, 20, 20), TQN_UNWRAP_NOT_WRAPPER}, {wrapper(4353, 28, 20), TQN_UNWRAP_NOT_WRAPPER},
      {Bytes{0x11, 0x01, 0x00}, TQN_UNWRAP_NOT_WRAPPER}};
  for (const Case& c : cases) {
    auto held = std::make_unique<uint8_t[]>(c.wrapper.size());
    std::memcpy(held.get(), c.wrapper.data(), c.wrapper.size());
    EXPECT_EQ(TQNDecipherWrapped(receiver, held.get(), c.wrapper.size()), c.expected);
  }
  uint8_t work[kTQNWorkBufferSize];
  const Bytes m = Message(530, 21, 5);
  int n = TQNEncipherWrapped(sender, work, m.data(), m.size());
  ASSERT_EQ(TQNDecipherWrapped(receiver, work, size_t(n)), 21);
  EXPECT_EQ(Bytes(work, work + 21), m);

  // An inner header claiming more than the wrapper deciphers to, or less than a header.
  for (uint16_t inner : {uint16_t(25), uint16_t(3)}) {
    Bytes lying = Message(530, 24, 5);
    tqn::PutBE16(lying.data() + 2, inner);
    TQNDesCipher s(TQNDesCipher::kEncipher, kFipsKey, TQNChaining::kPerMessage);
    TQNDesCipher r(TQNDesCipher::kDecipher, kFipsKey, TQNChaining::kPerMessage);
    n = TQNEncipherWrapped(s, work, lying.data(), lying.size());
    EXPECT_EQ(TQNDecipherWrapped(r, work, size_t(n)), TQN_UNWRAP_BAD_LENGTH) << inner;
  }
}

TEST(DesCbc, UnwrapHarnessOverGeneratedInputs) {
  std::mt19937 rng(4353);
  for (int i = 0; i < 20000; ++i) {
    Bytes in(rng() % 90);
    for (auto& b : in) b = uint8_t(rng());
    if (!in.empty()) in[0] = uint8_t(rng() % 4);  // mostly a header made to match
    ASSERT_EQ(fuzz::RunUnwrap(in.data(), in.size()), 0);
  }
}

// The server record's side: the key it keeps, what it logs and what it lets through in plain.
TEST_F(LobbyTest, ServerKeysSetUpTheTcpChainAndNeverReachTheLog) {
  TQNKeyMsg key(reinterpret_cast<const uint8_t*>("\x01\x23\x45\x67\x89\xAB\xCD\xEF" "0123456789abcdef0123456789ab"), 32);
  key.keyLength = 40;  // longer than a key may be: 32 bytes are kept
  ServerRef server = Connect("lobby.example", 7000, "racer", 10, &key);
  EXPECT_EQ(server->sessionKey.keyLength, 32);
  EXPECT_EQ(std::memcmp(server->sessionKey.key, key.key, 32), 0);
  EXPECT_TRUE(server->Keyed());
  EXPECT_TRUE(Logged("_Lob setup crypto: skey = "));
  EXPECT_EQ(Log().find("01 23 45"), std::string::npos);

  // A 12-byte message goes as a 20-byte wrapper that the server's side of the chain opens.
  TQNDesCipher serverSide(TQNDesCipher::kDecipher, kFipsKey, TQNChaining::kAcrossMessages);
  const Bytes m = Message(263, 12, 9);
  ASSERT_EQ(server->Wrap(server->tcpSocket, m.data(), m.size()), 20);
  Bytes wire(server->WorkBuffer(), server->WorkBuffer() + 20);
  ASSERT_EQ(TQNDecipherWrapped(serverSide, wire.data(), wire.size()), 12);
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 12), m);

  // And what the server enciphers comes back through the record's decipher side.
  TQNDesCipher serverOut(TQNDesCipher::kEncipher, kFipsKey, TQNChaining::kAcrossMessages);
  uint8_t work[kTQNWorkBufferSize];
  int n = TQNEncipherWrapped(serverOut, work, m.data(), m.size());
  EXPECT_EQ(server->Unwrap(server->tcpSocket, work, size_t(n)), 12);

  // No UDP chain until a UDP channel sets one up.
  const int udp = server->tcpSocket + 100;
  EXPECT_EQ(server->Wrap(udp, m.data(), m.size()), -1);
  EXPECT_TRUE(Logged("_Lob TQNThreadSender: error no UDP_cbcE 0"));
  EXPECT_EQ(server->Unwrap(udp, work, size_t(n)), -5);
  EXPECT_TRUE(Logged("Error, no crypto to decrypt message"));
  server->SetupUdpCrypto();
  EXPECT_EQ(server->Wrap(udp, m.data(), m.size()), 20);

  // Keyed: only the heartbeat and its answer may come in plain.
  EXPECT_TRUE(server->AcceptsPlain(535));
  EXPECT_TRUE(server->AcceptsPlain(519));
  EXPECT_FALSE(server->AcceptsPlain(520));
  EXPECT_FALSE(server->AcceptsPlain(137));
}

TEST_F(LobbyTest, OnlyTheFirstEightKeyBytesEnterDes) {
  TQNKeyMsg a(reinterpret_cast<const uint8_t*>("\x01\x23\x45\x67\x89\xAB\xCD\xEF" "one"), 11);
  TQNKeyMsg b(reinterpret_cast<const uint8_t*>("\x01\x23\x45\x67\x89\xAB\xCD\xEF" "two"), 11);
  ServerRef first = Connect("a.example", 7000, "racer", 10, &a);
  ServerRef second = Connect("b.example", 7000, "racer", 10, &b);
  const Bytes m = Message(263, 24, 0);
  ASSERT_EQ(first->Wrap(first->tcpSocket, m.data(), m.size()), 28);
  ASSERT_EQ(second->Wrap(second->tcpSocket, m.data(), m.size()), 28);
  EXPECT_EQ(Bytes(first->WorkBuffer(), first->WorkBuffer() + 28), Bytes(second->WorkBuffer(), second->WorkBuffer() + 28));
}

TEST_F(LobbyTest, WithoutAKeyEverythingGoesPlain) {
  TQNKeyMsg empty;
  ServerRef server = Connect("lobby.example", 7000, "racer", 10, &empty);
  EXPECT_TRUE(Logged("_Lob WARNING: Not using encryption"));
  EXPECT_FALSE(server->Keyed());
  EXPECT_EQ(server->WorkBuffer(), nullptr);
  EXPECT_TRUE(server->AcceptsPlain(520));
  const Bytes m = Message(263, 12, 0);
  EXPECT_EQ(server->Wrap(server->tcpSocket, m.data(), m.size()), -1);
}

TEST_F(LobbyTest, BadWrappersOnAServerAreLogged) {
  TQNKeyMsg key(kFipsKey, 8);
  ServerRef server = Connect("lobby.example", 7000, "racer", 10, &key);
  Bytes ragged{0x11, 0x01, 0x00, 0x0B, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(server->Unwrap(server->tcpSocket, ragged.data(), ragged.size()), TQN_UNWRAP_RAGGED);
  EXPECT_TRUE(Logged("_Lob ERR: bad enciphered message on Server 0: ciphertext not a multiple of 8 bytes"));
}

}  // namespace

// The login record's key digest against RFC 1321's test suite.
TEST(KeyDigest, Rfc1321TestSuite) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    uint8_t digest[16];
    TQNKeyDigest(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text), digest);
    EXPECT_EQ(testsupport::HexOf(digest, 16), c.digest) << c.text;
  }
}
