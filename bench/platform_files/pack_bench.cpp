// The packed-data decoders against zlib's inflate, each on the same content.
//
// Two contents of 4 MB each: "text", bytes like the game's records (words of a small
// vocabulary, runs, some noise: packers::SampleData), and "picture", a 1024 x 2048 picture of
// 16-bit 565 pixels like a photograph of a street (packers::Picture). For every row the same
// unpacked bytes are packed twice, by our encoder for the codec (tests/platform_files/packers.h)
// and by zlib's compress2 at its default level, and each side decodes all of it into a buffer of
// its own, allocated once. The colour blocks are lossy: their row packs the picture with the
// block encoder, and the inflate side decodes the picture as the blocks decode it, so both write
// the same 4 MB.
//
// Why inflate is the fair peer: it is the general-purpose decoder a maintainer would reach for
// instead, used plainly (one uncompress() over the whole buffer, as the codecs are called once
// over the whole block), on the very bytes the codec writes. vs_inflate is inflate's time over
// the codec's (above 1: the codec is faster), the median of five repetitions that time both
// sides back to back. The memcpy rows give the ceiling of any decoder here.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/packdata.h"
#include "platform_files/packers.h"
#include "platform/uturn.h"
#include "support/ratio.h"

namespace {

using packers::Bytes;
constexpr int kPictureWidth = 1024, kPictureHeight = 2048;
constexpr size_t kSize = static_cast<size_t>(kPictureWidth) * kPictureHeight * 2;  // 4 MB

const Bytes& Text() {
  static const Bytes d = packers::SampleData(kSize, 42);
  return d;
}
const Bytes& Picture() {
  static const Bytes d = packers::Picture(kPictureWidth, kPictureHeight, 42);
  return d;
}

Bytes Deflated(const Bytes& data) {
  uLongf n = compressBound(data.size());
  Bytes out(n);
  compress2(out.data(), &n, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
  out.resize(n);
  return out;
}

Bytes Bzipped(const Bytes& data) {
  unsigned int n = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
  Bytes out(5 + n);
  BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data() + 5), &n,
                           const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                           static_cast<unsigned int>(data.size()), 9, 0, 0);
  out.resize(5 + n);
  out[0] = 0x1E, out[1] = 0xFB;
  out[2] = static_cast<uint8_t>(data.size() >> 16), out[3] = static_cast<uint8_t>(data.size() >> 8);
  out[4] = static_cast<uint8_t>(data.size());
  return out;
}

struct Packed {
  Bytes ours;      // the codec's block
  Bytes unpacked;  // what it decodes to
  Bytes deflated;  // the same bytes for inflate
};

void Decode(benchmark::State& state, const Packed& p) {
  Bytes out(p.unpacked.size()), peerOut(p.unpacked.size());
  auto ours = [&] { return PACK_unpackn(p.ours.data(), p.ours.size(), out.data(), out.size()); };
  auto peer = [&] {
    uLongf n = peerOut.size();
    return uncompress(peerOut.data(), &n, p.deflated.data(), p.deflated.size()) == Z_OK && n == peerOut.size();
  };
  if (ours() != static_cast<int>(p.unpacked.size()) || out != p.unpacked || !peer() || peerOut != p.unpacked) {
    state.SkipWithError("the two sides do not decode to the same bytes");
    return;
  }
  for (auto _ : state) {
    ours();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.unpacked.size()));
  state.counters["vs_inflate"] = benchratio::MedianRatio(peer, ours);
  state.counters["packed_percent"] = 100.0 * static_cast<double>(p.ours.size()) / static_cast<double>(p.unpacked.size());
  state.counters["deflated_percent"] =
      100.0 * static_cast<double>(p.deflated.size()) / static_cast<double>(p.unpacked.size());
}

// Registers one row: the codec's packer over a content.
void Row(const std::string& name, const Bytes& (*content)(), Bytes (*pack)(const Bytes&)) {
  benchmark::RegisterBenchmark(name.c_str(), [content, pack](benchmark::State& state) {
    static std::map<Bytes (*)(const Bytes&), std::map<const Bytes& (*)(), Packed>> cache;
    Packed& p = cache[pack][content];
    if (p.ours.empty()) p = {pack(content()), content(), Deflated(content())};
    Decode(state, p);
  })->Unit(benchmark::kMillisecond);
}

void BlocksRow() {
  benchmark::RegisterBenchmark("BM_Blocks/picture", [](benchmark::State& state) {
    static const Packed p = [] {
      Packed q;
      q.ours = packers::Blocks(Picture(), kPictureWidth);
      q.unpacked.resize(kSize);
      PACK_unpackn(q.ours.data(), q.ours.size(), q.unpacked.data(), q.unpacked.size());
      q.deflated = Deflated(q.unpacked);
      return q;
    }();
    Decode(state, p);
  })->Unit(benchmark::kMillisecond);
}

void MemcpyRow() {
  benchmark::RegisterBenchmark("BM_Memcpy", [](benchmark::State& state) {
    Bytes out(kSize);
    for (auto _ : state) {
      std::memcpy(out.data(), Text().data(), kSize);
      benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
  })->Unit(benchmark::kMillisecond);
}

Bytes Huffman(const Bytes& d) { return packers::Huffman(d, 0x30); }
Bytes HuffmanDelta1(const Bytes& d) { return packers::Huffman(d, 0x32); }
Bytes HuffmanDelta2(const Bytes& d) { return packers::Huffman(d, 0x34); }
Bytes Pairs(const Bytes& d) { return packers::Pairs(d); }
Bytes Lz(const Bytes& d) { return packers::Lz(d); }

const bool kRegistered = [] {
  PACK_installbzip2();
  MemcpyRow();
  for (auto [suffix, content] : {std::pair{"text", &Text}, std::pair{"picture", &Picture}}) {
    const std::string s = std::string("/") + suffix;
    Row("BM_Huffman" + s, content, Huffman);
    Row("BM_HuffmanDelta1" + s, content, HuffmanDelta1);
    Row("BM_HuffmanDelta2" + s, content, HuffmanDelta2);
    Row("BM_Pairs" + s, content, Pairs);
    Row("BM_Lz" + s, content, Lz);
    Row("BM_Bzip2" + s, content, Bzipped);
  }
  BlocksRow();
  return true;
}();

}  // namespace
