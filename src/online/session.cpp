#include "online/session.h"

#include <sched.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "db/dbrace.h"
#include "gui/gmanager.h"
#include "gui/gplatform.h"
#include "gui/gui.h"
#include "gui/gview.h"
#include "host/registry.h"
#include "netplay/lobby.h"
#include "netplay/tqnloader.h"
#include "netplay/tqnlog.h"
#include "netplay/tqnlogin.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"

OnlineSinkHooks gOnlineSinkHooks{};

namespace {
OnlineRequestSink gIdleSink;
TQNPersonaRecord gNoPersona;

constexpr int32_t kEventContactInfo = 118;
constexpr int32_t kEventPingAnswered = 119;
constexpr int32_t kEventPingFailed = 120;
constexpr int32_t kResultFailed = 7;
}  // namespace

OnlineRequestSink* gOnlineRequestSink = &gIdleSink;
INetSession* gINetSession = nullptr;

void OnlineSink_ChatCopy(uint8_t* status) {
  status[44] &= ~0x07;
  std::memset(status + 36, 0, 4);
  status[45] = status[46] = status[47] = 0;
  status[55] = 0;
}

void INetPacketReceiver::OnPacket(int32_t, uint32_t sender, const uint8_t* bytes, int32_t length) {
  if (GameMessageHook hook = gGameMessageHook.load()) hook(sender, bytes, length);
}

// ---- The sink ----

uint32_t OnlineRequestSink::SetReceiver(uint32_t receiver) {
  const uint32_t previous = receiver_;
  receiver_ = receiver;
  INet_SetWaitHook(this);
  return previous;
}

int OnlineRequestSink::ShouldCancel() {
  GUI* w = receiver_ ? GGetWidget(receiver_) : nullptr;
  if (!w) {
    // Nothing to draw: the wait spins, giving the processor to the worker.
    ::sched_yield();
    return 0;
  }
  if (w->mResult != 0) return 1;
  if (gOnlineSinkHooks.updateGui) gOnlineSinkHooks.updateGui(receiver_);
  else ::sched_yield();
  return 0;
}

void OnlineRequestSink::ReportError(int32_t code, const char* title, const void* overrides) {
  if (code == 0 || code == kINetCancelled) return;
  if (GUI* w = receiver_ ? GGetWidget(receiver_) : nullptr) w->EndModal(kResultFailed);
  if (gOnlineSinkHooks.reportError) gOnlineSinkHooks.reportError(code, title, overrides);
}

void OnlineRequestSink::SetShard(const char* name, uint32_t id) {
  std::memset(shardName, 0, sizeof shardName);
  shardId = 0;
  gGmeSetupPersona.shardId.clear();
  if (!name) return;
  std::strncpy(shardName, name, sizeof shardName - 1);
  shardId = id;
  // The per-player options file is named after the shard the persona lives on.
  gGmeSetupPersona.shardId = std::to_string(id);
}

void OnlineRequestSink::SendPlayerStatus(int) {
  // The status record is the race room's to build; until a builder is installed there is
  // nothing to send.
  if (!gOnlineSinkHooks.buildPlayerStatus) return;
  uint8_t status[kPlayerStatusSize] = {};
  if (!gOnlineSinkHooks.buildPlayerStatus(status)) return;
  cTQN_PrimaryLobbyServer* lobby = Online_Lobby();
  // Kept, sent when it changed, and passed on to the race lobby's connection when its copy differs.
  lobby->SetMyUserData(status, static_cast<int>(kPlayerStatusSize));
  // The chat channel hears where the player is without the location fields.
  cTQN_Server& chat = lobby->chatServer;
  if (!chat.connected.load()) return;
  OnlineSink_ChatCopy(status);
  if (chat.CompareMyUserData(status, static_cast<int>(kPlayerStatusSize)) != 0)
    chat.SetMyUserData(status, static_cast<int>(kPlayerStatusSize));
}

int32_t OnlineRequestSink::SendPitKeepAlive() {
  if (!gOnlineSinkHooks.inRaceRoom || !gOnlineSinkHooks.inRaceRoom()) return 0;
  const uint32_t raceId = gOnlineSinkHooks.raceId ? gOnlineSinkHooks.raceId() : 0;
  if (raceId == 0) return 0;
  const uint32_t now = static_cast<uint32_t>(gplat::TIMER_getticks());
  const uint32_t interval = static_cast<uint32_t>(GSecondsToTicks(900.0f));
  // Unsigned differences stay right across the tick counter's wrap.
  if (lastKeepAlive_ != 0 && now - lastKeepAlive_ < interval) return static_cast<int32_t>(lastKeepAlive_);
  const int32_t r = gOnlineSinkHooks.postKeepAlive ? gOnlineSinkHooks.postKeepAlive(raceId) : DbPitKeepAlive(raceId);
  lastKeepAlive_ = now ? now : 1;
  return r;
}

// ---- The session ----

INetSession::INetSession() {
  const std::string install = Paths_GetPath(0);
  const std::string analysis = install + "tqn\\TQNAnlyz.Dll";
  if (!LoadLibraryKind(2, "TQNAnlyz.Dll")) {
    NetLogLine("Error Loading TQNAnlyz.Dll path =", analysis);
    throw std::runtime_error("Error Loading TQNAnlyz.DLL");
  }
  try {
    if (!host::RegKeyExists(host::RegRoot::LocalMachine, kZedaDiviKey)) {
      NetLogLine("Error opening key: ", kZedaDiviKey);
    } else {
      // Each value is bounded by its buffer and terminated; a longer one is cut.
      auto read = [](const char* name, char (&out)[128]) {
        std::string value;
        if (!host::RegGetString(host::RegRoot::LocalMachine, kZedaDiviKey, name, value)) {
          NetLogLine("Error opening ", kZedaDiviKey, "\\", name);
          return;
        }
        std::strncpy(out, value.c_str(), sizeof out - 1);
      };
      read("RaveRizidBaseService", baseService);
      read("RaveRizidServer", loginServerSetting);
    }
    if (!TQNLogin_GetInterface("RaveRizid.Dll", baseService, loginServerSetting))
      NetLogLine("Error Loading RaveRizid.Dll path =", install, "tqn\\RaveRizid.Dll");
    services = INet_Create(this);
    // The lobby interface is made here, on the main thread that also releases it; the lobby
    // objects' requests then only use it.
    TQNLobby_GetInterface();
    lobby = new cTQN_PrimaryLobbyServer(&worker);
  } catch (...) {
    INet_Destroy(services);
    TQNLogin_ReleaseInterface();
    UnloadLibraryKind(2);
    if (INet_GetWaitHook() == this) INet_SetWaitHook(nullptr);
    throw;
  }
  gOnlineRequestSink = this;
}

INetSession::~INetSession() {
  if (gOnlineRequestSink == this) gOnlineRequestSink = &gIdleSink;
  INet_Destroy(services);
  services = nullptr;
  // The lobby's executers withdraw from the worker as they go, waiting for a record in progress.
  delete lobby;
  lobby = nullptr;
  TQNLogin_ReleaseInterface();
  TQNLobby_ReleaseInterface();
  UnloadLibraryKind(2);
  if (INet_GetWaitHook() == this) INet_SetWaitHook(nullptr);
}

TQNPersonaRecord* Online_CurrentPersona() {
  if (gINetSession && gINetSession->services) return gINetSession->services->Persona()->GetCurrentPersona();
  return &gNoPersona;
}

// ---- Ping and contact requests ----

namespace {
// On the lobby worker: the answer time (the result block's first word) or the failure.
void PingDone(const char*, int answered, const void* result, intptr_t widget, intptr_t value) {
  uint32_t ms = 0;
  std::memcpy(&ms, result, sizeof ms);
  if (answered) GPostEvent(static_cast<uint32_t>(widget), kEventPingAnswered, static_cast<GEventParam>(ms), value);
  else GPostEvent(static_cast<uint32_t>(widget), kEventPingFailed, 0, value);
}
}  // namespace

void FePingServer(const char* target, uint32_t widget, int32_t value) {
  if (widget == 0) return;
  cTQN_PrimaryLobbyServer* lobby = Online_Lobby();
  // Without a worker (no session) or a target nothing would ever answer: the ping fails now.
  if (!lobby->worker || !target || !*target) {
    GPostEvent(widget, kEventPingFailed, 0, value);
    return;
  }
  lobby->Ping(target, PingDone, widget, value);
}

int32_t FeContactLocation(int32_t result, uint32_t flags, int32_t location) {
  if (result == TQN_USER_NOT_FOUND) return -1;
  if (result != 0) return 0;
  if (!(flags & 0x08)) return -1;
  if (flags & 0x04) return -3;
  return location ? location : -2;
}

namespace {
// The contact is found in the lobby (0) or not; the page gets its user id and where it is.
void ContactAnswered(int32_t result, uint32_t userId, intptr_t widget) {
  const uint32_t flags = result == 0 ? 0x08 : 0;
  GPostEvent(static_cast<uint32_t>(widget), kEventContactInfo, static_cast<GEventParam>(userId),
             FeContactLocation(result == TQN_USER_NOT_FOUND ? 0 : result, flags, result == 0 ? 1 : 0));
}
struct ContactAsk {
  uint32_t userId;
  uint32_t widget;
};
void ContactInfoDone(int32_t result, const void*, const TQNPersonaRecord*, intptr_t argument) {
  std::unique_ptr<ContactAsk> ask(reinterpret_cast<ContactAsk*>(argument));
  ContactAnswered(result, ask->userId, ask->widget);
}
}  // namespace

void OnlineRequestSink::RequestLocation(uint32_t personaId, uint32_t widget) {
  if (widget == 0) return;
  if (!gINetSession || !gINetSession->services) {
    GPostEvent(widget, kEventContactInfo, static_cast<GEventParam>(personaId), 0);
    return;
  }
  FeRequestContactInfo(personaId, widget);
}

void FeRequestContactInfo(uint32_t contactKey, uint32_t widget) {
  if (widget == 0) return;
  if (!gINetSession || !gINetSession->services) {
    ContactAnswered(TQN_NOT_IMPLEMENTED, 0, widget);
    return;
  }
  auto* ask = new ContactAsk{contactKey, widget};
  gINetSession->services->Contacts()->RequestContactInfo(contactKey, ContactInfoDone, reinterpret_cast<intptr_t>(ask));
}
