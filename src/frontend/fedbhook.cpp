#include "frontend/fedbhook.h"

namespace {
int gSubscribed = 0;
}  // namespace

void FeDbHookSubscribe() { gSubscribed = 1; }
void FeDbHookUnsubscribe() { gSubscribed = 0; }
int FeDbHookSubscribed() { return gSubscribed; }
