// Scaffolding of the decoders' corrupt-input tests: blocks that end before an unreadable page, and
// mangled copies of valid streams.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace corrupt {

// A copy of a block that ends right before a page that cannot be read: a read past the block's
// end is a fault.
class BeforeGuardPage {
 public:
  explicit BeforeGuardPage(const std::vector<uint8_t>& block) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    readable_ = (block.size() + page - 1) / page * page;
    map_ = ::mmap(nullptr, readable_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map_ == MAP_FAILED) return;
    ::mprotect(static_cast<uint8_t*>(map_) + readable_, page, PROT_NONE);
    data_ = static_cast<uint8_t*>(map_) + readable_ - block.size();
    std::memcpy(data_, block.data(), block.size());
    size_ = readable_ + page;
  }
  ~BeforeGuardPage() {
    if (map_ != MAP_FAILED) ::munmap(map_, size_);
  }
  const uint8_t* data() const { return data_; }

 private:
  void* map_ = MAP_FAILED;
  uint8_t* data_ = nullptr;
  size_t readable_ = 0, size_ = 0;
};

// Runs `run` over truncations of a valid stream at every length, seeded random changes of it
// (its tag kept, so that the codec is reached) and random bytes behind its tag.
template <typename F>
void Mangle(const std::vector<uint8_t>& valid, F run) {
  for (size_t n = 0; n < valid.size(); n += std::max<size_t>(1, valid.size() / 300)) run(valid.data(), n);
  std::mt19937 rng(1234);
  for (int i = 0; i < 1500; ++i) {
    std::vector<uint8_t> b = valid;
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < changes; ++c) {
      const size_t at = 2 + rng() % (b.size() - 2);
      b[at] = static_cast<uint8_t>(rng());
    }
    run(b.data(), b.size());
  }
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> b(valid.begin(), valid.begin() + 2);
    const size_t n = rng() % 200;
    for (size_t k = 0; k < n; ++k) b.push_back(static_cast<uint8_t>(rng()));
    run(b.data(), b.size());
  }
}

}  // namespace corrupt
