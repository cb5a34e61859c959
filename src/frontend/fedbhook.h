// The front end's subscription to the database server's pushed events: a persona, parts, car list
// or current car changed on the server marks the matching data cache stale (the current page hears
// its change event), and a club membership change records a notice for the club pages and tells
// the player in the chat. Subscribed while the front end is up; during a race the items wait.
#pragma once
#include <cstdint>

struct DbAsyncDelivery;

// 0 none, 1 promotion, 2 demotion, 3 ejected, 4 disbanded; the club pages show it and clear it.
extern int32_t gPendingClubNotice;

void FeDbHookSubscribe();
void FeDbHookUnsubscribe();
int FeDbHookSubscribed();
// Delivers the queued pushed items unless a delivery started here is still running (a callback
// that runs the toolkit must not start a second one inside the first). Every page tick calls it.
void FeDbDeliverGuarded();

// The two callbacks (0 for an empty batch or, for the notices, an id outside 415..418; else 1).
int FeDbHook_CacheCallback(DbAsyncDelivery* delivery);
int FeDbHook_ClubNoticeCallback(DbAsyncDelivery* delivery);
