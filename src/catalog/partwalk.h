// The depth-first walk over a part array's tree that the subtree routines share. Children are the
// records whose mParentIndex names the part (never the part itself), visited in array order; each
// record is visited at most once, so a cycle in the links ends the walk instead of looping.
#pragma once
#include <cstdint>
#include <vector>

#include "catalog/dbparts.h"

// Calls pre(j) before and post(j) after the descendants of j, for every descendant j of `index`
// (not `index` itself). The callbacks may rewrite records already visited.
template <class Pre, class Post>
void DbWalkDescendants(const PartRecord* parts, uint32_t count, int32_t index, Pre&& pre, Post&& post) {
  if (!parts || index < 0 || static_cast<uint32_t>(index) >= count) return;
  std::vector<uint8_t> seen(count, 0);
  seen[index] = 1;
  auto visit = [&](auto& self, int32_t at) -> void {
    for (uint32_t j = 0; j < count; ++j) {
      if (seen[j] || parts[j].mParentIndex != at) continue;
      seen[j] = 1;
      pre(static_cast<int32_t>(j));
      self(self, static_cast<int32_t>(j));
      post(static_cast<int32_t>(j));
    }
  };
  visit(visit, index);
}

template <class Pre>
void DbWalkDescendants(const PartRecord* parts, uint32_t count, int32_t index, Pre&& pre) {
  DbWalkDescendants(parts, count, index, pre, [](int32_t) {});
}
