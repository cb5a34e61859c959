// Tracked database requests of the front end. The tracker itself comes later: nothing is
// tracked, so the front end is busy only while the HTTP fetcher has requests.
#pragma once

void FeTracker_ClearOpenCount();
int FeTracker_OpenCount();
void FeTrackerStart();
// Returns only once no tracked request is left.
void FeTrackerStop();
// 1 while the HTTP fetcher has requests or tracked requests are open.
int FeIsBusy();
