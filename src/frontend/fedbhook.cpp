/*
 * Carries pushed database messages to the front end's caches and the club notice. Subscribing
 * binds ids 419 to 422 to the cache callback and 415 to 418 to the notice callback, and
 * FeDbDeliverGuarded starts the delivery that reaches them. The cache callback picks a cache by
 * the id inside each item, while the notice callback goes by the message id of the whole delivery.
 */
#include "frontend/fedbhook.h"

#include "db/dbasync.h"
#include "frontend/fei.h"
#include "frontend/fepages.h"
#include "frontend/quelm.h"
#include "gui/gtext.h"
#include "catalog/dbcatevents.h"
#include "shell/gmesetup.h"

int32_t gPendingClubNotice = 0;

namespace {

int gSubscribed = 0;
// Guards against re-entry on one thread, not against a second thread.
bool gDelivering = false;

constexpr uint32_t kCacheIds[] = {419, 420, 421, 422};
constexpr uint32_t kNoticeIds[] = {415, 416, 417, 418};

// The pushed message's own id: the first 16 bits of its payload.
int ItemId(const DbAsyncItem& item) {
  // An item without payload gives -1, which matches no case. The low byte comes first: bytes 0xA3
  // and 0x01 give 163 + 256 = 419.
  if (!item.payload) return -1;
  return item.payload[0] | (item.payload[1] << 8);
}

void CacheCallback(DbAsyncDelivery* d) { FeDbHook_CacheCallback(d); }
void NoticeCallback(DbAsyncDelivery* d) { FeDbHook_ClubNoticeCallback(d); }

}  // namespace

int FeDbHook_CacheCallback(DbAsyncDelivery* delivery) {
  if (!delivery || delivery->count == 0 || !delivery->items) return 0;
  const uint32_t page = gFePageId.load();
  for (uint32_t i = 0; i < delivery->count; ++i) {
    DbAsyncItem& item = delivery->items[i];
    switch (ItemId(item)) {
      case 419:
        if (gFeCaches.persona) gFeCaches.persona->Invalidate(page);
        break;
      case 420:
        if (gFeCaches.parts) gFeCaches.parts->Invalidate(page);
        break;
      case 421:
        if (gFeCaches.garage) gFeCaches.garage->Invalidate(page);
        break;
      case 422: {
        const tCarRef active = GmeSetup_ActiveCar();
        // Instance id 0 means there is no active car to refresh. The refresh comes before the
        // invalidation, whose change event may make the page read the car again.
        if (active.instanceId) Quelm_CacheDb().refreshCar(active.instanceId);
        if (gFeCaches.car) gFeCaches.car->Invalidate(page);
        break;
      }
      default: break;
    }
    // Reached for unknown ids as well, so they count as consumed too.
    item.consumed = 1;
  }
  return 1;
}

int FeDbHook_ClubNoticeCallback(DbAsyncDelivery* delivery) {
  if (!delivery || delivery->count == 0 || !delivery->items) return 0;
  struct Notice {
    int32_t kind;
    const char* text;
  };
  Notice notice;
  switch (delivery->msgId) {
    case 415: notice = {3, "kTxtNotifyEjected"}; break;
    case 416: notice = {1, "kTxtNotifyPromotion"}; break;
    case 417: notice = {2, "kTxtNotifyDemotion"}; break;
    case 418: notice = {4, "kTxtNotifyDisbanded"}; break;
    // Leaves before the pending notice, the player option or a cache has been touched.
    default: return 0;
  }
  gPendingClubNotice = notice.kind;
  // The player option keeps it until the club entry has shown it, across a restart as well.
  gPlayerOptions.clubNotify = eClubNotify{notice.kind};
  if (const char* text = GGetText(GFindTextId(notice.text))) FePostChatNotice(text, 1);
  // One notice per batch, however many items it holds.
  delivery->items[0].consumed = 1;
  // Invalidates first and then asks again, so that the request follows the change; a cache that
  // does not exist is skipped.
  if (gFeCaches.persona) {
    gFeCaches.persona->Invalidate(0);
    gFeCaches.persona->Get(0, false);
  }
  if (gFeCaches.club) {
    gFeCaches.club->Invalidate(0);
    gFeCaches.club->GetClub(0, false);
  }
  return 1;
}

void FeDbHookSubscribe() {
  for (uint32_t id : kCacheIds) DbAsyncSubscribe(id, CacheCallback);
  for (uint32_t id : kNoticeIds) DbAsyncSubscribe(id, NoticeCallback);
  gSubscribed = 1;
}

void FeDbHookUnsubscribe() {
  for (uint32_t id : kCacheIds) DbAsyncUnsubscribe(id);
  for (uint32_t id : kNoticeIds) DbAsyncUnsubscribe(id);
  gSubscribed = 0;
}

int FeDbHookSubscribed() { return gSubscribed; }

void FeDbDeliverGuarded() {
  if (gDelivering) return;
  gDelivering = true;
  DbAsyncDeliver();
  gDelivering = false;
}
