// Dial-up networking: whether the machine can reach a network, the dial-up entries and the call.
// This system has no dial-up service to drive, so there are never entries and nothing is dialled;
// the reachability answers come from the machine's interfaces and sockets.
#pragma once
#include <cstdint>

// A dial-up entry as the caller receives it.
struct NetDial_tEntry {
  char name[20];
  int32_t word;
};

// 1 when the dial-up service is there to use: never on this system.
int NetDial_Load();
// 1 when a network is reachable: an interface other than loopback is up, else a TCP socket can be
// made.
int NetDial_IsConnected();
// As NetDial_IsConnected, then whether a dial-up entry exists.
int NetDial_CanConnect();
// The number of entries, written to `out` when given (room for 24): always 0 here.
int NetDial_EnumEntries(NetDial_tEntry* out);
// 1 when a call is up; 0 here, the network untouched. The password is neither kept nor logged.
int NetDial_Dial(int32_t entry, const char* user, const char* password);
void NetDial_HangUp();
