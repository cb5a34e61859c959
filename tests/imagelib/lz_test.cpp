// The LZ compressor: its codes on inputs whose output is known byte for byte, round trips of
// generated and real data (our own program and sources) through its own unpacker and through
// the platform's packed-data dispatcher, the growth of data that does not compress, and
// destinations too small.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "graphics/graphics_env.h"
#include "imagelib/lzpack.h"
#include "platform/packdata.h"
#include "support/paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Lz : public gfxtest::Test {};

Bytes Pack(const Bytes& in) {
  Bytes out(LZ_headerbytes(in.size()) + LZ_bound(in.size()));
  const int n = LZ_pack(in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Bytes Unpack(const Bytes& packed, size_t* consumed = nullptr) {
  Bytes out(static_cast<size_t>(PACK_sizen(packed.data(), packed.size())));
  const int n = LZ_unpack(packed.data(), packed.size(), consumed, out.data(), out.size());
  out.resize(static_cast<size_t>(n));
  return out;
}

Bytes Load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The first `bytes` of a file, read from its start again while it has fewer.
Bytes LoadRepeated(const std::string& path, size_t bytes) {
  Bytes out(bytes);
  size_t at = 0;
  while (at < bytes) {
    std::ifstream f(path, std::ios::binary);
    f.read(reinterpret_cast<char*>(out.data() + at), static_cast<std::streamsize>(bytes - at));
    if (f.gcount() <= 0) return {};
    at += static_cast<size_t>(f.gcount());
  }
  return out;
}

Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

Bytes Codes(const Bytes& packed) { return Bytes(packed.begin() + 5, packed.end()); }

TEST_F(Lz, KnownOutputs) {
  struct Case {
    const char* what;
    Bytes in;
    Bytes codes;
  };
  const Bytes eight(8, 0x5A);
  Bytes eightCodes{0xE1};
  eightCodes.insert(eightCodes.end(), eight.begin(), eight.end());
  eightCodes.push_back(0xFC);
  const Case cases[] = {
      {"empty", {}, {0xFC}},
      {"one byte", {7}, {0xFD, 7}},
      {"three bytes", {1, 2, 3}, {0xFF, 1, 2, 3}},
      // No match starts fewer than 8 bytes before the end.
      {"eight equal bytes", eight, eightCodes},
      // A long match of 1028 (one literal riding in it), a long one of the 967 that may still
      // match, and the last 4 bytes as a literal run.
      {"2000 equal bytes", Bytes(2000, 9),
       {0xCD, 0x00, 0x00, 0xFF, 9, 0xCC, 0x00, 0x00, 0xC2, 0xE0, 9, 9, 9, 9, 0xFC}},
      // "abcabc...": a short match of 9 at offset 3, carrying the three literals before it.
      {"period three", {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'x', 'y', 'z', 'w'},
       {0x1B, 0x02, 'a', 'b', 'c', 0xE0, 'x', 'y', 'z', 'w', 0xFC}},
      // Lazy matching: at the second "abcde" the match of 5 at offset 14 saves less than the one of
      // 8 ("bcdefgh_") at offset 9 one byte on, so "a" goes as a literal riding in that match.
      {"a longer match one byte on", Text("abcde_bcdefgh_abcdefgh_12345678"),
       {0xE0, 'a', 'b', 'c', 'd', 0x06, 0x04, 'e', '_', 0xE0, 'f', 'g', 'h', '_', 0x15, 0x08, 'a', 0xE1, '1', '2',
        '3', '4', '5', '6', '7', '8', 0xFC}},
  };
  for (const Case& c : cases) {
    const Bytes packed = Pack(c.in);
    ASSERT_GE(packed.size(), 5u) << c.what;
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 5),
              (Bytes{0x10, 0xFB, static_cast<uint8_t>(c.in.size() >> 16), static_cast<uint8_t>(c.in.size() >> 8),
                     static_cast<uint8_t>(c.in.size())}))
        << c.what;
    EXPECT_EQ(Codes(packed), c.codes) << c.what;
    EXPECT_EQ(Unpack(packed), c.in) << c.what;
  }
}

// Data of every kind the match search meets: runs, repeats at short, medium and long offsets
// (beyond 16384 and 65536), text, noise, and our own program and sources.
std::vector<std::pair<std::string, Bytes>> Corpus() {
  std::vector<std::pair<std::string, Bytes>> corpus;
  std::mt19937 random(20);
  Bytes noise(300000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  corpus.emplace_back("noise", noise);
  for (size_t period : {1u, 7u, 1500u, 20000u, 100000u}) {
    Bytes repeat(250000);
    for (size_t i = 0; i < repeat.size(); ++i) repeat[i] = noise[i % period];
    // Damage here and there, so that matches end inside the window.
    for (size_t i = 0; i < repeat.size(); i += 997) repeat[i] ^= 0x55;
    corpus.emplace_back("period " + std::to_string(period), repeat);
  }
  Bytes lowEntropy(200000);
  for (uint8_t& b : lowEntropy) b = static_cast<uint8_t>(random() % 4);
  corpus.emplace_back("four symbols", lowEntropy);
  // The start of our own program: its headers, tables and code (the rest of the file, its
  // debugging sections, took most of the test's time and adds no kind of data; inputs past 16 MB
  // have their own test).
  corpus.emplace_back("this program", LoadRepeated("/proc/self/exe", 2u << 20));
  for (const char* source : {"src/imagelib/lzpack.cpp", "src/graphics/loadshp.cpp", "README.md"})
    corpus.emplace_back(source, Load(testsupport::SourceDir() + "/" + source));
  return corpus;
}

TEST_F(Lz, RoundTripsThroughItsUnpackerAndTheDispatcher) {
  for (const auto& [what, data] : Corpus()) {
    ASSERT_FALSE(data.empty()) << what;
    const Bytes packed = Pack(data);
    ASSERT_FALSE(packed.empty()) << what;
    size_t consumed = 0;
    EXPECT_EQ(Unpack(packed, &consumed), data) << what;
    EXPECT_EQ(consumed, packed.size()) << what;
    Bytes viaDispatcher(data.size());
    EXPECT_EQ(PACK_unpackn(packed.data(), packed.size(), viaDispatcher.data(), viaDispatcher.size()),
              static_cast<int>(data.size()))
        << what;
    EXPECT_EQ(viaDispatcher, data) << what;
    if (what != "noise") {
      EXPECT_LT(packed.size(), data.size()) << what;
    }
  }
}

TEST_F(Lz, DataThatDoesNotCompressGrowsByAByteIn112) {
  std::mt19937 random(7);
  Bytes noise(1 << 20);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  const Bytes packed = Pack(noise);
  const size_t runs = noise.size() / 112;
  // A few chance matches of three bytes may save a byte each.
  EXPECT_LE(packed.size(), 5 + noise.size() + runs + 2);
  EXPECT_GE(packed.size(), 5 + noise.size() + runs - 200);
  EXPECT_LE(packed.size() - 5, LZ_bound(noise.size()));
}

TEST_F(Lz, DestinationTooSmallFailsWithoutWritingPastIt) {
  Bytes data = Load(testsupport::SourceDir() + "/src/imagelib/lzpack.cpp");
  data.resize(3000);
  const Bytes whole = Pack(data);
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{4}, size_t{5}, size_t{6}, whole.size() / 2, whole.size() - 1}) {
    Bytes out(capacity + 64, 0xEE);
    EXPECT_EQ(LZ_pack(data.data(), static_cast<int>(data.size()), out.data(), static_cast<int>(capacity)), 0)
        << capacity;
    for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << capacity << " wrote at " << i;
  }
  Bytes exact(whole.size());
  EXPECT_EQ(LZ_pack(data.data(), static_cast<int>(data.size()), exact.data(), static_cast<int>(exact.size())),
            static_cast<int>(whole.size()));
}

TEST_F(Lz, UnpackReadsEveryHeaderFormAndRefusesOthers) {
  const Bytes data(5000, 3);
  const Bytes packed = Pack(data);
  const Bytes codes = Codes(packed);
  auto with = [&](Bytes head) {
    head.insert(head.end(), codes.begin(), codes.end());
    return head;
  };
  const Bytes large = with({0x90, 0xFB, 0x00, 0x00, 0x13, 0x88});
  const Bytes packedSize = with({0x11, 0xFB, 0x00, 0x00, 0x00, 0x00, 0x13, 0x88});
  const Bytes both = with({0x91, 0xFB, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x88});
  for (const Bytes* form : {&packed, &large, &packedSize, &both}) {
    size_t consumed = 0;
    EXPECT_EQ(Unpack(*form, &consumed), data);
    EXPECT_EQ(consumed, form->size());
  }
  Bytes out(data.size());
  Bytes foreign = packed;
  foreign[0] = 0x30;
  EXPECT_EQ(LZ_unpack(foreign.data(), foreign.size(), nullptr, out.data(), out.size()), 0);
  EXPECT_EQ(LZ_unpack(nullptr, 10, nullptr, out.data(), out.size()), 0);
  EXPECT_EQ(LZ_unpack(packed.data(), packed.size() - 1, nullptr, out.data(), out.size()), 0);  // cut short
  EXPECT_EQ(LZ_unpack(packed.data(), packed.size(), nullptr, out.data(), out.size() - 1), 0);  // no room
}

TEST_F(Lz, InputsOf16MBTakeTheLargeHeader) {
  Bytes data(size_t{1} << 24);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  const Bytes packed = Pack(data);
  ASSERT_GE(packed.size(), 6u);
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 6), (Bytes{0x90, 0xFB, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Unpack(packed), data);
}

}  // namespace
