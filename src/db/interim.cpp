#include "db/interim.h"

#include <atomic>

namespace {

std::atomic<int> gServerLost{0};

}  // namespace

int DbCheckCom() { return 1; }

void FeNotifyServerLost() { ++gServerLost; }
int FeServerLostCount() { return gServerLost.load(); }
