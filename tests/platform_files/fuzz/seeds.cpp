// Seeds of the decoders' fuzz programs: streams made by our encoders of each codec (the tests'
// packers) over data that packs like the game's, and bzip2 blocks made by the system's bzip2, so
// that the fuzzers start inside the codes and not at the header check.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_harness.h"
#include "packers.h"
#include "platform/packdata.h"
#include "platform/uturn.h"
#include "support/fuzz_seeds.h"

namespace {

using fuzzseeds::Bytes;

// The block that bzip2(1) makes of `in`, behind the pack header of kind 0x1E; empty when the
// program is missing or fails.
Bytes Bzip2Block(const Bytes& in, int level) {
  char path[] = "/tmp/caldrevo_seed_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  const bool written = write(fd, in.data(), in.size()) == static_cast<ssize_t>(in.size());
  close(fd);
  Bytes out;
  if (written) {
    const std::string command = "bzip2 -c -" + std::to_string(level) + " < " + path;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      uint8_t buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
      if (pclose(pipe) != 0) out.clear();
    }
  }
  unlink(path);
  if (out.empty()) return {};
  Bytes block{kPackBzip2, kPackTag};
  packers::PutBig(block, static_cast<uint32_t>(in.size()), 3);
  block.insert(block.end(), out.begin(), out.end());
  return block;
}

}  // namespace

int main(int argc, char** argv) {
  fuzzseeds::Writer w(argc, argv);
  const Bytes text = packers::SampleData(3000, 7);
  const Bytes small = packers::SampleData(200, 3);
  const Bytes picture = packers::Picture(32, 16, 5);  // 565 pixels, both sides multiples of 4
  const Bytes runs(900, 0x41);

  for (const auto& [name, data] : {std::pair{"text", text}, std::pair{"small", small}, std::pair{"picture", picture}}) {
    const std::string n = name;
    const Bytes lz = packers::Lz(data), lzLarge = packers::Lz(data, true);
    w.Put("files_fuzz_lz", n, lz, fuzz::Lz(lz.data(), lz.size(), LzDecompressn) == static_cast<int>(data.size()));
    w.Put("files_fuzz_lz", n + "-large", lzLarge,
          fuzz::Lz(lzLarge.data(), lzLarge.size(), LzDecompressn) == static_cast<int>(data.size()));
    for (const uint8_t kind : {kPackHuffman, kPackHuffmanDelta1, kPackHuffmanDelta2}) {
      const Bytes h = packers::Huffman(data, kind);
      w.Put("files_fuzz_huffman", n + "-" + std::to_string(kind), h,
            fuzz::Huffman(h.data(), h.size()) == static_cast<int>(data.size()));
    }
    const Bytes plain = packers::Huffman(data, kPackHuffman, false);
    w.Put("files_fuzz_huffman", n + "-noruns", plain, fuzz::Huffman(plain.data(), plain.size()) == static_cast<int>(data.size()));
    const Bytes pairs = packers::Pairs(data);
    w.Put("files_fuzz_pairs", n, pairs, fuzz::Pairs(pairs.data(), pairs.size()) == static_cast<int>(data.size()));
    for (const int level : {1, 9}) {
      const Bytes b = Bzip2Block(data, level);
      if (b.empty()) w.Fail("bzip2 made nothing (is it installed?)");
      w.Put("files_fuzz_bzip2", n + "-" + std::to_string(level), b,
            fuzz::Bzip2(b.data(), b.size()) == static_cast<int>(data.size()));
    }
  }
  const Bytes lzRuns = packers::Lz(runs), pairsFew = packers::Pairs(text, 4);
  w.Put("files_fuzz_lz", "runs", lzRuns, fuzz::Lz(lzRuns.data(), lzRuns.size(), LzDecompressn) == 900);
  w.Put("files_fuzz_pairs", "text-4codes", pairsFew, fuzz::Pairs(pairsFew.data(), pairsFew.size()) == 3000);
  for (const auto& [width, height] : {std::pair{32, 16}, std::pair{8, 8}, std::pair{64, 4}}) {
    const Bytes blocks = packers::Blocks(packers::Picture(width, height, 9), width);
    w.Put("files_fuzz_blocks", std::to_string(width) + "x" + std::to_string(height), blocks,
          fuzz::Blocks(blocks.data(), blocks.size()) == width * height * 2);
  }
  return w.Finish();
}
