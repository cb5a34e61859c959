// Builds render lists for the tests as the game's builders do: nodes linked in the order added,
// vertices in arrays that live as long as the builder.
#pragma once
#include <deque>
#include <memory>
#include <vector>

#include "render/renderlist.h"

namespace rendertest {

class ListBuilder {
 public:
  template <typename T>
  T& Add(int16_t type) {
    auto node = std::make_shared<T>();
    node->head = tRenderNode{nullptr, type, 0.0f};
    Link(&node->head);
    nodes_.push_back(node);
    return *node;
  }
  tRenderNode& AddHeader(int16_t type) {
    auto node = std::make_shared<tRenderNode>(tRenderNode{nullptr, type, 0.0f});
    Link(node.get());
    nodes_.push_back(node);
    return *node;
  }
  // Vertices that stay where they are for the builder's life.
  tDriverVertex* Keep(const std::vector<tDriverVertex>& v) {
    vertices_.push_back(v);
    return vertices_.back().data();
  }
  tDriverVertex* Keep(const tDriverVertex& v) { return Keep(std::vector<tDriverVertex>{v}); }

  tRenderNode* head() const { return head_; }
  tRenderNode* tail() const { return tail_; }

 private:
  void Link(tRenderNode* n) {
    if (tail_)
      tail_->next = n;
    else
      head_ = n;
    tail_ = n;
  }
  tRenderNode* head_ = nullptr;
  tRenderNode* tail_ = nullptr;
  std::vector<std::shared_ptr<void>> nodes_;
  std::deque<std::vector<tDriverVertex>> vertices_;
};

}  // namespace rendertest
