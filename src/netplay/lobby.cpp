// The lobby interface object, its module state, creation and release, and the operations the
// server table sends through.
#include "netplay/lobby.h"

#include <cstring>
#include <string_view>

#include "netplay/lobbycmds.h"
#include "netplay/lobbyqueue.h"
#include "netplay/lobbyrecv.h"
#include "netplay/lobbytable.h"
#include "netplay/tqn_serialize.h"

cTQNLobbyInterface* gLobbyInterface = nullptr;
cLogStream* gLobbyLog = nullptr;
int32_t gLobbyLogOpen = 0;
std::atomic<int16_t> gLobbyRun{0};
std::atomic<int16_t> gSenderRunning{0};
std::atomic<int16_t> gDeliveryRunning{0};
std::atomic<int32_t> gHeartbeatTimeout{60};
TQNAutoEvent* gSendReadyEvent = nullptr;
TQNAutoEvent* gMessageReadyEvent = nullptr;
cServers* gServers = nullptr;

namespace {

void StartLobby() {
  gDeliveryRunning = 0;
  gSenderRunning = 0;
  // Raised before the threads start, because their loops run only while it is non-zero; a thread
  // that saw 0 would end at once.
  gLobbyRun = 1;
  gHeartbeatTimeout = 60;
  // Both events must exist before the threads, which wait on them without a null check.
  gSendReadyEvent = new TQNAutoEvent;
  gMessageReadyEvent = new TQNAutoEvent;
  // The server table exists before the threads, which may look servers up as soon as they run.
  gServers = new cServers;
  gGameServerStartServer = -1;
  SetGameServerIntercept(GameServerInterceptCB);
  // Above normal where the system grants it; the result is not looked at.
  StartNamedThread(MessageDeliveryThread, nullptr, "MessageDelivery", TQN_PRIORITY_ABOVE_NORMAL);
  StartNamedThread(TQNThreadSender, nullptr, "Sender", TQN_PRIORITY_ABOVE_NORMAL);
}

void StopLobby() {
  // Lowered before the events are set: a thread woken while it still read 1 would go back to
  // waiting, and the join below would hang.
  gLobbyRun = 0;
  gMessageReadyEvent->Set();
  gSendReadyEvent->Set();
  // Removing the servers shuts their sockets down, so every Listener wakes; nothing is freed
  // before every lobby thread has ended.
  gServers->DisconnectAll();
  JoinAllThreads();
  // Emptied after the join, when no lobby thread can still add entries, and before the server
  // table goes.
  ClearSendQueues();
  ClearReceivedQueue();
  delete gServers;
  gServers = nullptr;
  delete gSendReadyEvent;
  delete gMessageReadyEvent;
  // Null again so that code testing the pointer, as EnqueueControlMessage does, cannot set a freed
  // event.
  gSendReadyEvent = gMessageReadyEvent = nullptr;
}

}  // namespace

// Later calls return the same object and restart nothing. The log is opened before StartLobby so
// that lines written during start-up are kept.
cTQNLobbyInterface* TQNLobby_GetInterface() {
  if (gLobbyInterface) return gLobbyInterface;
  gLobbyLogOpen = 1;
  gLobbyLog = new cLogStream("Lobby_Log.txt", 0);
  gLobbyInterface = new cTQNLobbyInterface;
  StartLobby();
  return gLobbyInterface;
}

void TQNLobby_ReleaseInterface() {
  if (!gLobbyInterface) return;
  StopLobby();
  delete gLobbyInterface;
  gLobbyInterface = nullptr;
  LobbyLog("End TQNDLL Log");
  // Lowered before the stream is deleted, since LobbyLog tests this flag and not the pointer. The
  // log outlives StopLobby so that the shutdown can still write to it.
  gLobbyLogOpen = 0;
  delete gLobbyLog;
  gLobbyLog = nullptr;
}

int32_t cTQNLobbyInterface::TQNCheckVersion(const char* version) {
  if (CompareVersion(version, kTQNLobbyVersion, 2) == TQN_VERSION_OK) return 1;
  LobbyLog("Versions Differ: ", version ? version : "", " ... ", kTQNLobbyVersion);
  return 0;
}

// Checks server, socket and channel in that order, then packs, then queues; a failure at any step
// returns with nothing queued.
int32_t cTQNLobbyInterface::TQNSendCommand(int32_t server, int32_t commId, uint16_t opcode, const void* body,
                                           uint32_t length) {
  LobbyLog("In TQNSendCommand (", server, ",", commId, ") cmd: ", NetHex{opcode});
  ServerRef record;
  if (!gServers || !gServers->Find(server, record)) {
    LobbyLog("ERR: TQNSendCommand, not connected to Server");
    return TQN_NOT_CONNECTED;
  }
  if (record->tcpSocket == -1) {
    LobbyLog("ERR: TQNSendCommand, Invalid Socket");
    return TQN_INVALID_SOCKET;
  }
  // Channel 0 is checked like the others, so requests on the control channel need it in the list
  // too.
  if (!record->channels->Contains(commId)) {
    LobbyLog("ERR: TQNSendCommand, not connected to room");
    return TQN_BAD_COMM_CHANNEL;
  }

  std::vector<uint8_t> message;
  std::string refusal;
  // The lambda returns 0, so a non-zero result means the packer refused, with its text in refusal.
  const int32_t packed = CatchPackerErrors(
      [&] {
        // A null body gives the bare header whatever the opcode. With a body, 130 takes the game
        // form, carrying user id and channel, while 272 takes the plain command form.
        MsgPack pack;
        if (!body)
          message = MsgPack::MakeEmptyMessage(opcode);
        else if (opcode >= 128 && opcode <= 154)
          message = pack.CompressGame(opcode, record->own.userId, uint32_t(commId), body, length);
        else
          message = pack.Compress(opcode, body, length);
        return 0;
      },
      -1, &refusal);
  if (packed != 0) {
    LobbyLog("ERR: TQNSendCommand, ", refusal);
    // An opcode without a layout is not implemented; a body given to an opcode without one is the
    // caller's error.
    return std::string_view(refusal).find("UNSUPPORTED") != std::string_view::npos ? int32_t(TQN_NOT_IMPLEMENTED)
                                                                                  : int32_t(TQN_BAD_PARAM);
  }
  // An empty message is a second kind of failure, reported without a packer error, so it needs its
  // own check.
  if (message.empty()) {
    LobbyLog("ERR: TQNSendCommand, body does not fit opcode ", opcode);
    return TQN_BAD_PARAM;
  }
  EnqueueServerCommand(std::move(message), commId, record);
  return TQN_OK;
}

// Sending takes precedence over keeping: flags 0x3400 queue the request and leave the channel's
// stored rate as it was.
int32_t cTQNLobbyInterface::TQNSetCommChannelRate(int32_t server, int32_t commId, int32_t rate, uint32_t flags) {
  LobbyLog("In TQNSetCommChannelRate (", server, ",", commId, ") rate: ", rate);
  ServerRef record;
  if (!gServers || !gServers->Find(server, record)) return TQN_NOT_CONNECTED;
  ChannelRef channel;
  if (!record->channels->Find(commId, channel)) return TQN_BAD_COMM_CHANNEL;
  if (flags & TQN_CHANNEL_SEND_RATE) {
    // The channel concerned travels as the first word, because the request itself goes out on
    // channel 0.
    const uint32_t body[3] = {uint32_t(commId), uint32_t(rate), flags};
    return TQNSendCommand(server, 0, TQN_REQ_CHANNEL_RATE, body, sizeof body);
  }
  // Both bits are needed: 0x2400 stores the rate, while 0x2000 alone falls through to
  // TQN_NOT_IMPLEMENTED.
  if ((flags & TQN_CHANNEL_SET_RATE) && (flags & TQN_CHANNEL_KEEP_RATE)) {
    channel->rate = rate;
    return TQN_OK;
  }
  return TQN_NOT_IMPLEMENTED;
}
