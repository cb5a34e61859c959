/*
 * Asks the host for a network first and tries a socket only when that fails; entry listing and
 * dialling return 0 without touching their arguments.
 */
#include "race/netdial.h"

#include "host/system.h"

int NetDial_Load() { return 0; }

int NetDial_IsConnected() {
  if (host::NetworkPresent()) return 1;
  if (host::CanMakeTcpSocket()) return 1;
  return 0;  // no dial-up connections to ask about
}

int NetDial_CanConnect() {
  if (NetDial_IsConnected()) return 1;
  return NetDial_EnumEntries(nullptr) > 0 ? 1 : 0;
}

int NetDial_EnumEntries(NetDial_tEntry* out) {
  (void)out;
  return 0;
}

int NetDial_Dial(int32_t entry, const char* user, const char* password) {
  (void)entry;
  (void)user;
  (void)password;
  return 0;
}

void NetDial_HangUp() {}
