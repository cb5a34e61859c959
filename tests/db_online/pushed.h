// The pushed events a test program took from the service's queue, in the order it handed them out.
#pragma once
#include <cstdint>
#include <vector>

#include "commlib/kmessage.h"
#include "db/dbasync.h"

namespace dbonline {

struct Pushed {
  uint32_t id;
  std::vector<uint8_t> payload;
};
inline std::vector<Pushed> gPushed;

// A subscription's callback: keeps a copy of each message and takes it off the queue.
inline void Collect(DbAsyncDelivery* d) {
  for (uint32_t i = 0; i < d->count; ++i) {
    const KMessage* m = d->items[i].msg;
    gPushed.push_back({d->msgId, std::vector<uint8_t>(d->items[i].payload, d->items[i].payload + m->Len())});
    d->items[i].consumed = 1;
  }
}

}  // namespace dbonline
