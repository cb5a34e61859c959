#include "db/interim.h"

#include <atomic>

#include "frontend/fepages.h"
#include "frontend/gameevents.h"

namespace {

std::atomic<int> gServerLost{0};

}  // namespace

int DbCheckCom() { return 1; }

void FeNotifyServerLost() {
  ++gServerLost;
  FePostToInterface(kFeEventConnectionLost, DB_NO_SERVERS_AVAILABLE, 0);
}
int FeServerLostCount() { return gServerLost.load(); }
