#include "frontend/fetracker.h"

#include <atomic>

#include "gui/ginetio.h"

namespace {
std::atomic<int> gOpenRequests{0};
}  // namespace

void FeTracker_ClearOpenCount() { gOpenRequests = 0; }
int FeTracker_OpenCount() { return gOpenRequests; }
void FeTrackerStart() {}
void FeTrackerStop() {}
int FeIsBusy() { return (GInetIO::HasRequests() || gOpenRequests > 0) ? 1 : 0; }
