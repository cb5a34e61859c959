/*
 * Hands out zeroed messages from three size classes and takes them back by the allocType stamped
 * on each one. AllocMsg picks the class and Get pops a node, growing the pool when its free list
 * is empty; Release scrubs the node and pushes it back for reuse. The fill is checked on taking
 * and the end signature on returning, and damage is traced, not repaired. The free list's lock
 * serialises growth, while the counters are separate atomics that can briefly disagree with the
 * list.
 */
#include "commlib/messagepool.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "commlib/trace.h"

namespace {

// The header keeps the length in 16 bits; a size of 65536 would be stored as 0.
constexpr uint32_t kMaxMessageSize = 65535;

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A block of the free fill to compare nodes with (made at compile time: pools may be made
// during start-up, before any constructor of this file has run).
struct FillBlock {
  static constexpr size_t kBytes = 256;
  uint8_t bytes[kBytes]{};
  constexpr FillBlock() {
    for (uint8_t& b : bytes) b = kFreeFill;
  }
};
constexpr FillBlock kFillBlock;

// The offset of the first byte that is not the free fill, or -1. Every message taken from a pool
// is checked, so the check compares whole blocks (the C library's memcmp goes a vector at a time)
// and looks for the byte only in a block that differs.
long FirstUnfilled(const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + FillBlock::kBytes <= n; i += FillBlock::kBytes)
    if (std::memcmp(p + i, kFillBlock.bytes, FillBlock::kBytes) != 0) break;
  // True only when the loop ran out of whole blocks and the tail matches too. An 88-byte node (64
  // payload bytes) never enters the loop and is settled here by one compare of 88 bytes.
  if (i + FillBlock::kBytes > n && std::memcmp(p + i, kFillBlock.bytes, n - i) == 0) return -1;
  for (; i < n; ++i)
    if (p[i] != kFreeFill) return static_cast<long>(i);
  return -1;
}

void ReportFill(const char* who, const uint8_t* node, size_t bytes) {
  long at = FirstUnfilled(node, bytes);
  if (at < 0) return;
  uint8_t four[4] = {0, 0, 0, 0};
  // Fewer than four bytes may remain: a difference at the node's last byte copies one byte and
  // leaves the other three zero.
  std::memcpy(four, node + at, std::min<size_t>(4, bytes - static_cast<size_t>(at)));
  commlib::Trace("%s corruption in node@%lX[%ld] s/b 0x%X, found: %02X %02X %02X %02X", who,
                 static_cast<unsigned long>(Addr(node)), at, kFreeFill, four[0], four[1], four[2],
                 four[3]);
}

}  // namespace

MessagePool::~MessagePool() {
  void* p;
  // This reaches only nodes on the free list, so messages must be released before their pool is
  // destroyed.
  while ((p = free_.RemoveHeadPtr()) != nullptr) {
    ReportFill("~MessagePool()", static_cast<uint8_t*>(p), NodeBytes());
    std::free(p);
  }
}

bool MessagePool::Init(uint32_t payloadSize, uint32_t count, std::atomic<uint32_t>* sequence) {
  nodeSize_ = payloadSize;
  sequence_ = sequence;
  return Grow(count);
}

// On failure the nodes already added stay on the free list and in the counters, so a false result
// can still leave usable nodes.
bool MessagePool::Grow(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    void* node = std::malloc(NodeBytes());
    if (!node) return false;
    std::memset(node, kFreeFill, NodeBytes());
    if (!free_.AddHeadPtr(node)) {
      std::free(node);
      return false;
    }
    total_.fetch_add(1);
    freeCount_.fetch_add(1);
  }
  return true;
}

KMessage* MessagePool::Prepare(KMessage* node, uint32_t size) {
  auto* bytes = reinterpret_cast<uint8_t*>(node);
  // The fill must be checked before the memset below erases the evidence.
  ReportFill("Get()", bytes, NodeBytes());
  std::memset(bytes, 0, sizeof(KMessage) + nodeSize_);
  // The signature sits right after the pool's full payload size, not after the requested size.
  // Asking for 10 bytes from a 64-byte pool puts it at offset 84, so writing past byte 10 but
  // within 64 goes unnoticed.
  commlib::StoreLE32(bytes + sizeof(KMessage) + nodeSize_, END_SIGNATURE);
  node->allocType = 0;
  node->SetLen(static_cast<uint16_t>(size));
  node->SetSeq(sequence_->fetch_add(1));
  freeCount_.fetch_sub(1);
  inUse_.fetch_add(1);
  return node;
}

KMessage* MessagePool::Get(uint32_t size) {
  if (size > kMaxMessageSize) {
    commlib::Trace("MessagePool::Get(%u) cannot handle requested size!", size);
    return nullptr;
  }
  // An oversized request gets a block with no end signature and no part in the pool's counters.
  // Release must therefore recognise ALLOCATED before it scrubs or counts anything.
  if (size > nodeSize_) {
    auto* msg = static_cast<KMessage*>(std::calloc(1, sizeof(KMessage) + size));
    if (!msg) return nullptr;
    msg->allocType = ALLOCATED;
    msg->SetLen(static_cast<uint16_t>(size));
    msg->SetSeq(sequence_->fetch_add(1));
    return msg;
  }
  for (;;) {
    if (void* p = free_.RemoveHeadPtr()) return Prepare(static_cast<KMessage*>(p), size);
    // Empty: one thread grows the pool while the others wait for the lock and retry.
    if (!free_.TryLockFor(std::chrono::milliseconds(100))) continue;
    // Look again now that the lock is held: another thread may have grown the pool or returned a
    // node since the first try. The lock is re-entrant, so this call and the additions inside Grow
    // can take it again.
    if (void* p = free_.RemoveHeadPtr()) {
      free_.Unlock();
      return Prepare(static_cast<KMessage*>(p), size);
    }
    // Grow by a tenth of the pool: 100 nodes add 10. Below 10 nodes the division gives 0, so 50
    // are added instead.
    uint32_t step = total_.load() / 10;
    bool grown = Grow(step ? step : 50);
    free_.Unlock();
    // Give up only when growth failed and the list is empty; nodes from a partial growth or
    // another thread's release are worth another round.
    if (!grown && free_.Count() == 0) return nullptr;
  }
}

void MessagePool::Release(KMessage* msg) {
  if (!msg) return;
  if (msg->allocType == ALLOCATED) {
    commlib::Trace("Freeing Supra-Large message ALLOCATED node:%lX  size:%u!",
                   static_cast<unsigned long>(Addr(msg)), msg->Len());
    std::free(msg);
    return;
  }
  // Scrub before the push, because another thread may take the node as soon as it is on the list.
  Scrub(msg);
  free_.AddHeadPtr(msg);
  inUse_.fetch_sub(1);
  freeCount_.fetch_add(1);
}

void MessagePool::ReleaseNodes(KMessage* const* msgs, size_t n) {
  if (!n) return;
  // Checking and filling happen before the lock is taken, so other threads wait only for the
  // relinking. The entries must be non-null nodes of this pool, since Scrub finds the signature
  // through this pool's nodeSize_.
  for (size_t i = 0; i < n; ++i) Scrub(msgs[i]);
  free_.Lock();
  for (size_t i = 0; i < n; ++i) free_.AddHeadPtr(msgs[i]);
  free_.Unlock();
  inUse_.fetch_sub(static_cast<uint32_t>(n));
  freeCount_.fetch_add(static_cast<uint32_t>(n));
}

void MessagePool::Scrub(KMessage* msg) {
  auto* bytes = reinterpret_cast<uint8_t*>(msg);
  uint32_t signature = commlib::LoadLE32(bytes + sizeof(KMessage) + nodeSize_);
  if (signature != END_SIGNATURE) {
    commlib::Trace("Release() END_SIGNATURE corrupted in node@%lX[%u] s/b 0x%X found 0x%X",
                   static_cast<unsigned long>(Addr(msg)), nodeSize_, END_SIGNATURE, signature);
    commlib::Trace("  @%lX  toFrom:%u  appID:%u  len:%u  seq:%u  flags:%X",
                   static_cast<unsigned long>(Addr(msg)), msg->toFrom, msg->appID, msg->Len(),
                   msg->Seq(), msg->Flags());
  }
  // Filling comes last because the traces above still read the header. It covers the signature as
  // well, which Prepare writes anew.
  std::memset(bytes, kFreeFill, NodeBytes());
}

void MessagePool::Stats(uint32_t out[4]) {
  out[0] = total_.load();
  out[1] = freeCount_.load();
  out[2] = inUse_.load();
  out[3] = static_cast<uint32_t>(free_.Count());
}

bool MessagePools::Init(const Sizes& s, uint32_t firstSequence) {
  if (!s.smallSize || !s.mediumSize || !s.largeSize) return false;
  // The three pools share this one counter, so messages of different classes draw from a single
  // run of numbers.
  sequence_.store(firstSequence);
  return small_.Init(s.smallSize, s.smallCount, &sequence_) &&
         medium_.Init(s.mediumSize, s.mediumCount, &sequence_) &&
         large_.Init(s.largeSize, s.largeCount, &sequence_);
}

KMessage* MessagePools::AllocMsg(uint32_t size) {
  auto fromPool = [](MessagePool& pool, uint32_t n, uint8_t type, const char* name) -> KMessage* {
    KMessage* m = pool.Get(n);
    if (!m) return nullptr;
    if (m->allocType == ALLOCATED) {
      // Only the large class may hand out blocks of their own.
      commlib::Trace("Message Alloc Type is ALLOCATED, but should be %s msgaddr:%lX  toFrom:%d  "
                     "appID:%d  allocType:%d  len:%d  Seq:%d  flags:%d!",
                     name, static_cast<unsigned long>(Addr(m)), m->toFrom, m->appID, m->allocType,
                     m->Len(), m->Seq(), m->Flags());
      commlib::CountMessageError();
      std::free(m);
      return nullptr;
    }
    m->allocType = type;
    return m;
  };
  // With the default sizes, 64 bytes still fits small, 65 to 512 goes to medium, 513 to 2048 to
  // large, and anything above gets a block of its own from large_.
  if (size <= small_.NodeSize()) return fromPool(small_, size, POOL_SMALL, "POOL_SMALL");
  if (size <= medium_.NodeSize()) return fromPool(medium_, size, POOL_MED, "POOL_MED");
  KMessage* m = large_.Get(size);
  if (!m) return nullptr;
  if (m->allocType == ALLOCATED)
    commlib::Trace("Supra-Large message ALLOCATED node:%lX  size:%u!",
                   static_cast<unsigned long>(Addr(m)), size);
  else
    m->allocType = POOL_LARGE;
  return m;
}

void MessagePools::ReleaseMsg(KMessage*& msg) {
  KMessage* m = msg;
  // The caller's pointer is cleared first, so it becomes null even when the type is invalid and
  // the message is not returned to a pool.
  msg = nullptr;
  if (!m) return;
  switch (m->allocType) {
    case POOL_SMALL: small_.Release(m); break;
    case POOL_MED: medium_.Release(m); break;
    case POOL_LARGE:
    case ALLOCATED: large_.Release(m); break;
    default:
      commlib::Trace("ReleaseMsg() Invalid Message Alloc Type msgaddr:%lX  toFrom:%d  appID:%d  "
                     "allocType:%d  len:%d  Seq:%d  flags:%d  Will Leak It!",
                     static_cast<unsigned long>(Addr(m)), m->toFrom, m->appID, m->allocType,
                     m->Len(), m->Seq(), m->Flags());
      commlib::CountMessageError();
      break;
  }
}

void MessagePools::ReleaseMsgs(KMessage** msgs, size_t n) {
  // The arrays live on the stack, so releasing a batch allocates nothing for its own bookkeeping.
  // With 130 small messages, 64 go back at a time, twice, and the calls after the loop return the
  // last 2.
  constexpr size_t kChunk = 64;
  KMessage* small[kChunk];
  KMessage* medium[kChunk];
  size_t ns = 0, nm = 0;
  for (size_t i = 0; i < n; ++i) {
    KMessage* m = msgs[i];
    msgs[i] = nullptr;
    if (!m) continue;
    if (m->allocType == POOL_SMALL) {
      small[ns++] = m;
    } else if (m->allocType == POOL_MED) {
      medium[nm++] = m;
    } else {
      ReleaseMsg(m);  // the large class and blocks of their own, and the checks of a bad type
    }
    // The exchange passes the full count and resets it to 0, so the next message starts the array
    // again.
    if (ns == kChunk) small_.ReleaseNodes(small, std::exchange(ns, 0));
    if (nm == kChunk) medium_.ReleaseNodes(medium, std::exchange(nm, 0));
  }
  small_.ReleaseNodes(small, ns);
  medium_.ReleaseNodes(medium, nm);
}

KMessage* MessagePools::CopyMsg(const KMessage* msg) {
  KMessage* copy = AllocMsg(msg->Len());
  if (!copy) return nullptr;
  copy->toFrom = msg->toFrom;
  copy->appID = msg->appID;
  // AllocMsg has already drawn a new number, which is replaced here, so each copy leaves a gap in
  // the sequence. allocType is deliberately not copied: it must name the pool that the copy itself
  // came from.
  copy->SetSeq(msg->Seq());
  copy->SetFlags(msg->Flags());
  std::memcpy(copy->Payload(), msg->Payload(), msg->Len());
  return copy;
}

void MessagePools::GetPoolStats(int poolClass, uint32_t out[4]) {
  (poolClass == 1 ? small_ : poolClass == 2 ? medium_ : large_).Stats(out);
}
