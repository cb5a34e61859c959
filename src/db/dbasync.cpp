/*
 * Holds pushed database messages until DbAsyncDeliver hands them, grouped by message id, to the
 * subscribed callbacks. DbOnPushedMessage queues a copy of what arrives; delivery later collects
 * the messages of one id, calls its callback, releases the consumed ones and puts the others back.
 * Both lists are made on first use or by DbAsyncInit. gListsLock guards only their creation and
 * removal, while the lists' own locks guard the entries, so DbAsyncShutdown must not overlap with
 * the other calls.
 */
#include "db/dbasync.h"

#include "commlib/bytes.h"
#include "commlib/klist.h"
#include "commlib/kmessage.h"
#include "db/dbserver.h"
#include "db/dbstatus.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

struct Subscription {
  uint32_t msgId;
  DbAsyncCallback callback;
};

std::mutex gListsLock;
std::atomic<KList*> gQueue{nullptr};
std::atomic<KList*> gSubscribers{nullptr};

constexpr uint32_t kGrowBy = 5;

// The message id of a queued message; 0 for one too short to carry an id.
uint32_t IdOf(const KMessage* m) { return m->Len() >= 2 ? m->MsgId() : 0; }

// Takes the first queued message of the id out of the queue, or null.
KMessage* TakeFirst(KList* queue, uint32_t msgId) {
  // The search and the removal share one lock, so no other thread can take the same message in
  // between.
  queue->Lock();
  for (KList::Node* n = queue->Head(); n; n = n->next) {
    auto* m = static_cast<KMessage*>(n->Ptr());
    if (IdOf(m) != msgId) continue;
    queue->Remove(n);
    queue->Unlock();
    return m;
  }
  queue->Unlock();
  return nullptr;
}

}  // namespace

int DbAsyncInit() {
  std::lock_guard<std::mutex> g(gListsLock);
  if (!gQueue.load()) gQueue = new (std::nothrow) KList(10);
  if (!gSubscribers.load()) gSubscribers = new (std::nothrow) KList(10, sizeof(Subscription));
  return gQueue.load() && gSubscribers.load() ? DB_SUCCESS : DB_FAILURE;
}

int DbAsyncShutdown() {
  std::lock_guard<std::mutex> g(gListsLock);
  if (KList* q = gQueue.exchange(nullptr)) {
    void* p;
    while ((p = q->RemoveHeadPtr()) != nullptr) DbReleaseMsg(static_cast<KMessage*>(p));
    delete q;
  }
  delete gSubscribers.exchange(nullptr);
  return DB_SUCCESS;
}

int DbAsyncSubscribe(uint32_t msgId, DbAsyncCallback callback) {
  if (!gSubscribers.load()) DbAsyncInit();
  KList* subs = gSubscribers.load();
  if (!subs) return DB_FAILURE;
  Subscription s{msgId, callback};
  subs->Lock();
  for (KList::Node* n = subs->Head(); n; n = n->next) {
    Subscription old;
    std::memcpy(&old, n->Data(), sizeof old);
    if (old.msgId == msgId) {
      // An id keeps at most one subscription; the replacement joins at the tail and so is served
      // last.
      subs->Remove(n);
      break;
    }
  }
  const bool added = subs->AddTail(&s);
  subs->Unlock();
  return added ? DB_SUCCESS : DB_FAILURE;
}

int DbAsyncUnsubscribe(uint32_t msgId) {
  KList* subs = gSubscribers.load();
  if (!subs) return DB_SUCCESS;
  subs->Lock();
  for (KList::Node* n = subs->Head(); n;) {
    KList::Node* next = n->next;
    Subscription s;
    std::memcpy(&s, n->Data(), sizeof s);
    if (s.msgId == msgId) {
      subs->Remove(n);
      if (msgId == 0) break;
    }
    n = next;
  }
  subs->Unlock();
  return DB_SUCCESS;
}

// On success the queue owns the message; on failure it stays with the caller, which is why
// DbOnPushedMessage then releases its copy.
int DbAsyncQueueMessage(KMessage* msg) {
  if (!gQueue.load()) DbAsyncInit();
  KList* q = gQueue.load();
  if (!q || !msg || !q->AddTailPtr(msg)) return DB_FAILURE;
  return DB_SUCCESS;
}

int DbAsyncQueuedCount() {
  KList* q = gQueue.load();
  return q ? static_cast<int>(q->Count()) : 0;
}

int DbOnPushedMessage(KMessage* msg, int, int, uint8_t*) {
  KMessage* copy = DbCopyMsg(msg);
  if (!copy) return DB_FAILURE;
  if (DbAsyncQueueMessage(copy) != DB_SUCCESS) {
    DbReleaseMsg(copy);
    return DB_FAILURE;
  }
  return DB_SUCCESS;
}

int DbAsyncDeliver() {
  KList* q = gQueue.load();
  KList* subs = gSubscribers.load();
  if (!q || !subs) return DB_SUCCESS;
  // A copy of the subscriptions: a callback may subscribe or unsubscribe.
  std::vector<Subscription> all;
  subs->Lock();
  for (KList::Node* n = subs->Head(); n; n = n->next) {
    Subscription s;
    std::memcpy(&s, n->Data(), sizeof s);
    all.push_back(s);
  }
  subs->Unlock();

  for (const Subscription& s : all) {
    // IdOf gives 0 to messages too short for an id, so a subscription to 0 gets no delivery.
    if (s.msgId == 0) continue;
    KMessage* first = TakeFirst(q, s.msgId);
    if (!first) continue;
    DbAsyncDelivery delivery{s.msgId, 0, nullptr};
    uint32_t capacity = kGrowBy;
    delivery.items = static_cast<DbAsyncItem*>(std::calloc(capacity, sizeof(DbAsyncItem)));
    if (!delivery.items) {
      q->AddHeadPtr(first);
      return DB_FAILURE;
    }
    for (KMessage* m = first; m; m = TakeFirst(q, s.msgId)) {
      // The array grows by five: with 12 messages it is enlarged at the 6th and the 11th, to 10
      // and then 15 entries.
      if (delivery.count == capacity) {
        auto* grown = static_cast<DbAsyncItem*>(
            std::realloc(delivery.items, (capacity + kGrowBy) * sizeof(DbAsyncItem)));
        if (!grown) {
          // Give back what was taken, in order, and stop.
          q->AddHeadPtr(m);
          for (uint32_t i = delivery.count; i-- > 0;) q->AddHeadPtr(delivery.items[i].msg);
          std::free(delivery.items);
          return DB_FAILURE;
        }
        delivery.items = grown;
        capacity += kGrowBy;
      }
      delivery.items[delivery.count++] = DbAsyncItem{0, m, m->Payload()};
    }
    // This function holds no list lock here, so the callback may queue messages; those of this id
    // wait for the next DbAsyncDeliver. Without a callback nothing is consumed and the messages go
    // back.
    if (s.callback) s.callback(&delivery);
    // Runs from last to first because each goes in at the head: of A, B and C with B consumed, C
    // and then A are put back, leaving A before C.
    for (uint32_t i = delivery.count; i-- > 0;) {
      if (delivery.items[i].consumed) DbReleaseMsg(delivery.items[i].msg);
      else q->AddHeadPtr(delivery.items[i].msg);
    }
    std::free(delivery.items);
  }
  return DB_SUCCESS;
}
