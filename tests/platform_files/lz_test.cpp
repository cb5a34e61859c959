// The LZ codec of packed data: commands and header forms, through its own entries and the packed
// data's dispatcher, blocks read no further than their end, and corrupt input refused without a
// write outside the output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corrupt.h"
#include "fuzz_harness.h"
#include "packers.h"
#include "platform/packdata.h"
#include "platform/uturn.h"

using packers::Bytes;

namespace {

Bytes Unpack(const Bytes& packed) {
  const int size = PACK_sizen(packed.data(), packed.size());
  Bytes out(static_cast<size_t>(size > 0 ? size : 0), 0xEE);
  const int n = PACK_unpackn(packed.data(), packed.size(), out.data(), out.size());
  out.resize(static_cast<size_t>(n > 0 ? n : 0));
  return out;
}

TEST(Lz, CommandsByHand) {
  // "abcd" as a literal run, a short match of distance 1 and length 10 (repeats 'd'), then the
  // end code with three final literals.
  const Bytes s{0x10, 0xFB, 0, 0, 17, 0xE0, 'a', 'b', 'c', 'd', (7 << 2), 0x00, 0xFF, 'x', 'y', 'z'};
  Bytes out(17 + 4, '#');
  ASSERT_EQ(LzDecompressn(s.data(), s.size(), out.data(), 17), 17);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 17), "abcddddddddddd" "xyz");
  EXPECT_EQ(std::string(out.begin() + 17, out.end()), "####");  // bytes behind the output kept
  // The decode flag 0 gives the size and writes nothing.
  Bytes untouched(17, '#');
  EXPECT_EQ(LzDecompress(s.data(), untouched.data(), 0), 17);
  EXPECT_EQ(untouched, Bytes(17, '#'));
  EXPECT_EQ(LzDecompress(nullptr, out.data(), 1), 0);
}

TEST(Lz, HeaderForms) {
  const Bytes plain{0x10, 0xFB, 0, 0, 3, 0xFF, 'a', 'b', 'c'};
  const Bytes withPacked{0x11, 0xFB, 0, 0, 12, 0, 0, 3, 0xFF, 'a', 'b', 'c'};
  const Bytes large{0x90, 0xFB, 0, 0, 0, 3, 0xFF, 'a', 'b', 'c'};
  const Bytes endOnly{0x10, 0xFB, 0, 0, 0, 0xFC};
  for (const Bytes* s : {&plain, &withPacked, &large}) EXPECT_EQ(Unpack(*s), (Bytes{'a', 'b', 'c'}));
  Bytes out(1);
  EXPECT_EQ(LzDecompressn(endOnly.data(), endOnly.size(), out.data(), 0), 0);  // size 0 is "nothing"
}

TEST(Lz, RoundTripsThroughTheDispatcher) {
  for (size_t n : {0u, 1u, 3u, 8u, 100u, 5000u, 300000u}) {
    const Bytes data = packers::SampleData(n, static_cast<uint32_t>(n));
    for (bool large : {false, true}) {
      const Bytes packed = packers::Lz(data, large);
      if (n) {
        EXPECT_EQ(Unpack(packed), data) << n;
      }
    }
  }
  Bytes runs(2000, 'q');
  EXPECT_EQ(Unpack(packers::Lz(runs)), runs);
}

TEST(Lz, BlocksReadNoFurtherThanTheirEnd) {
  for (size_t n = 1; n <= 96; ++n) {
    const Bytes data = packers::SampleData(n, static_cast<uint32_t>(n));
    const Bytes block = packers::Lz(data);
    corrupt::BeforeGuardPage guarded(block);
    ASSERT_NE(guarded.data(), nullptr);
    Bytes out(data.size());
    ASSERT_EQ(PACK_unpack(guarded.data(), out.data()), static_cast<int>(data.size())) << n;
    EXPECT_EQ(out, data);
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(LzDecompress(guarded.data(), out.data(), 1), static_cast<int>(data.size())) << n;
    EXPECT_EQ(out, data);
  }
}

TEST(Lz, CorruptStreamsAreRefusedWithoutWritingOutside) {
  const Bytes data = packers::SampleData(3000, 5);
  corrupt::Mangle(packers::Lz(data), [](const uint8_t* d, size_t n) { fuzz::Lz(d, n, LzDecompressn); });
  corrupt::Mangle(Bytes{0x10, 0xFB, 0, 0, 0}, [](const uint8_t* d, size_t n) { fuzz::Dispatch(d, n); });
  // A truncated valid stream is refused outright.
  const Bytes lz = packers::Lz(data);
  EXPECT_EQ(fuzz::Lz(lz.data(), lz.size() - 1, LzDecompressn), 0);
}

}  // namespace
