/*
 * Counts each lost-server report atomically before passing the code to the front end's hook, if
 * one is set.
 */
#include "db/interim.h"

#include <atomic>

namespace {

std::atomic<int> gServerLost{0};

}  // namespace

int DbCheckCom() { return 1; }

void FeReportNoServers() {
  ++gServerLost;
  if (const auto told = DbFrontEndHooks().serverLost) told(DB_NO_SERVERS_AVAILABLE);
}
int FeServerLostCount() { return gServerLost.load(); }
