// Fixed-size nodes handed out from blocks of a configured number, with a free list. The lists
// and maps of the library use it so that a busy queue does not allocate per item; when the
// owner empties, it frees every block at once.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <new>

namespace commlib {

class NodeBlocks {
 public:
  NodeBlocks(size_t nodeSize, size_t perBlock)
      : nodeSize_((nodeSize + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                  alignof(std::max_align_t)),
        perBlock_(perBlock) {}
  ~NodeBlocks() { FreeAll(); }
  NodeBlocks(const NodeBlocks&) = delete;
  NodeBlocks& operator=(const NodeBlocks&) = delete;

  // Raw storage of nodeSize bytes, or null when memory runs out.
  void* Take() {
    if (!free_) {
      // A block begins with the link to the previous block, then its nodes.
      const size_t head = alignof(std::max_align_t);
      auto* block = static_cast<unsigned char*>(std::malloc(head + nodeSize_ * perBlock_));
      if (!block) return nullptr;
      *reinterpret_cast<void**>(block) = blocks_;
      blocks_ = block;
      for (size_t i = perBlock_; i-- > 0;) {
        void* node = block + head + i * nodeSize_;
        *static_cast<void**>(node) = free_;
        free_ = node;
      }
    }
    void* node = free_;
    free_ = *static_cast<void**>(node);
    return node;
  }

  void Give(void* node) {
    *static_cast<void**>(node) = free_;
    free_ = node;
  }

  // Frees every block; all nodes must have been given back (or be abandoned).
  void FreeAll() {
    while (blocks_) {
      void* next = *static_cast<void**>(blocks_);
      std::free(blocks_);
      blocks_ = next;
    }
    free_ = nullptr;
  }

  size_t PerBlock() const { return perBlock_; }

 private:
  size_t nodeSize_;
  size_t perBlock_;
  void* free_ = nullptr;
  void* blocks_ = nullptr;
};

}  // namespace commlib
