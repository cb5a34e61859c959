/*
 * Forwards lobby requests to the network-play library's interface and the analysis calls to the
 * entry points in `gTQNEntryPoints`, passing arguments and results through unchanged. Callers
 * reach these methods through the link that Lobby_Link() returns, which a replacement link can
 * stand in for by overriding them. The current link and the wait-limit override are atomics, so
 * one thread may read them while another sets them. Changing the link affects later Lobby_Link()
 * calls, not a pointer already taken.
 */
#include "online/lobbylink.h"

#include <atomic>

#include "host/registry.h"
#include "netplay/tqnloader.h"

namespace {
// Asked for anew at each call, so no interface pointer is kept here between calls.
cTQNLobbyInterface* Lib() { return TQNLobby_GetInterface(); }
LobbyLink gLibraryLink;
// Starts at the built-in link and Lobby_SetLink() turns null into it, so readers need no null
// check.
std::atomic<LobbyLink*> gLink{&gLibraryLink};
std::atomic<uint32_t> gWaitLimitOverride{0};
}  // namespace

int32_t LobbyLink::ConnectToServer(TQNArg_ConnectToServer* arg) { return Lib()->ConnectToServer(arg); }
int32_t LobbyLink::AddCommChannel(TQNArg_AddCommChannel* arg, uint32_t v1, uint32_t v2) {
  return Lib()->AddCommChannel(arg, v1, v2);
}
int32_t LobbyLink::LogOffServer(int32_t s) { return Lib()->TQNLogOffServer(s); }
int32_t LobbyLink::SetServerData(int32_t s, const TQN_ServerData* d) { return Lib()->TQNSetServerData(s, d); }
int32_t LobbyLink::SetMyUserData(int32_t s, TQNUserRecord* info) { return Lib()->TQNSetMyUserData(s, info); }
int32_t LobbyLink::GetServerInfo(int32_t s, int32_t c) { return Lib()->TQNGetServerInfo(s, c); }
int32_t LobbyLink::StartGameServer(int32_t s, int32_t c) { return Lib()->TQNStartGameServer(s, c); }
int32_t LobbyLink::SendMessage(int32_t s, int32_t c, int32_t type, const int32_t* t, int32_t n, const void* d,
                               int32_t len) {
  return Lib()->TQNSendMessage(s, c, type, t, n, d, len);
}
int32_t LobbyLink::SendLoggedMessage(int32_t s, int32_t c, int32_t type, const int32_t* t, int32_t n, const void* d,
                                     int32_t len) {
  return Lib()->TQNSendLoggedMessage(s, c, type, t, n, d, len);
}
int32_t LobbyLink::SendCommand(int32_t s, int32_t c, uint16_t op, const void* body, uint32_t len) {
  return Lib()->TQNSendCommand(s, c, op, body, len);
}
int32_t LobbyLink::GetRIFFList(int32_t s) { return Lib()->TQNGetRIFFList(s); }
int32_t LobbyLink::GetUserList(int32_t s, int32_t c) { return Lib()->TQNGetUserList(s, c); }
int32_t LobbyLink::GetMiniUserList(int32_t s, int32_t c) { return Lib()->TQNGetMiniUserList(s, c); }
int32_t LobbyLink::GetUserInfo(int32_t s, int32_t u) { return Lib()->TQNGetUserInfo(s, u); }
int32_t LobbyLink::CloseCommChannel(int32_t s, int32_t c) { return Lib()->TQNCloseCommChannel(s, c); }
int32_t LobbyLink::SetCommChannelFlags(int32_t s, int32_t c, uint32_t f) {
  return Lib()->TQNSetCommChannelFlags(s, c, f);
}
int32_t LobbyLink::BootUserFromChannel(int32_t s, int32_t c, int32_t u) {
  return Lib()->TQNBootUserFromChannel(s, c, u);
}
int32_t LobbyLink::SetCommChannelData(int32_t s, const TQN_ChannelInfo* info) {
  return Lib()->TQNSetCommChannelData(s, info);
}

int LobbyLink::AnalyzeInit() {
  // The entry point is tested at each call, so the answer stops being -1 once the pointer is
  // filled in.
  return gTQNEntryPoints.analyzeInit ? gTQNEntryPoints.analyzeInit() : -1;
}
int LobbyLink::AnalyzeSetProtocol(int protocol, int a, int b, int c, int timeout) {
  return gTQNEntryPoints.analyzeSetProtocol ? gTQNEntryPoints.analyzeSetProtocol(protocol, a, b, c, timeout) : -1;
}
int LobbyLink::AnalyzeProtocolInit() {
  return gTQNEntryPoints.analyzeProtocolInit ? gTQNEntryPoints.analyzeProtocolInit() : -1;
}
int LobbyLink::AnalyzeLatency(const char* target, int count, void* result12) {
  return gTQNEntryPoints.analyzeLatency ? gTQNEntryPoints.analyzeLatency(target, count, result12) : -1;
}

LobbyLink* Lobby_Link() { return gLink.load(); }
// The link is not owned: whoever installs one keeps it alive for as long as an object may still
// hold it.
void Lobby_SetLink(LobbyLink* link) { gLink.store(link ? link : &gLibraryLink); }

uint32_t Lobby_WaitLimitMs() {
  // The override is in milliseconds and wins over the setting; 0 stands for no override.
  if (uint32_t ms = gWaitLimitOverride.load()) return ms;
  uint32_t seconds = 0;
  // A missing value and a stored 0 both end as 60 seconds, so the setting cannot make waits end at
  // once. A stored 90 gives 90000 ms.
  if (!host::RegGetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "LobbyWaitLimit", seconds) ||
      seconds == 0)
    seconds = 60;
  return seconds * 1000u;
}
void Lobby_SetWaitLimitMs(uint32_t ms) { gWaitLimitOverride.store(ms); }
