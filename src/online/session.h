// The one online session, made by start-up right after the splash and kept for the run: it
// holds the Internet-services object, the primary lobby client and the lobby clients' worker,
// and is itself the online request sink, the front end's side of every blocking online call
// (the widget that receives replies and errors, the wait hook asked between polls, the race's
// packet receiver, the player's status to the lobby, the race room's keep-alive, the shard).
#pragma once
#include <cstddef>
#include <cstdint>

#include "online/asyncops.h"
#include "online/gameserver.h"
#include "online/inet.h"

// Incoming race packets.
class INetPacketReceiver {
 public:
  virtual ~INetPacketReceiver() = default;
  // On the thread that receives race packets: forwarded through gGameMessageHook.
  virtual void OnPacket(int32_t commId, uint32_t sender, const uint8_t* bytes, int32_t length);
  virtual void OnPacketNotice(int32_t, int32_t, int32_t, int32_t) {}
  virtual void OnPacketNotice(int32_t) {}
};

// What the sink needs of the front end above it, filled by the front end's start-up. Unset
// entries do what happens without that service: no frame is drawn, no error shown, no race room.
struct OnlineSinkHooks {
  int (*updateGui)(uint32_t receiver);  // one toolkit frame for the receiving widget
  void (*reportError)(int32_t code, const char* title, const void* overrides);
  int (*inRaceRoom)();
  uint32_t (*raceId)();                   // the race set-up's race id, 0 none
  int (*buildPlayerStatus)(uint8_t* out);  // 57 bytes; 0 while there is nothing to send
  int (*postKeepAlive)(uint32_t raceId);   // unset: the database's race keep-alive
};
extern OnlineSinkHooks gOnlineSinkHooks;

constexpr size_t kPlayerStatusSize = 57;
// The channel's copy of a player status: the location flags, the lobby number and the bytes
// that only the room reads cleared.
void OnlineSink_ChatCopy(uint8_t* status);

class OnlineRequestSink : public INetWaitHook, public INetPacketReceiver {
 public:
  OnlineRequestSink() = default;
  ~OnlineRequestSink() override = default;
  OnlineRequestSink(const OnlineRequestSink&) = delete;
  OnlineRequestSink& operator=(const OnlineRequestSink&) = delete;

  // Makes `receiver` the widget of replies and errors and this object the wait hook; the previous
  // receiver, to be put back after the call. Main thread.
  uint32_t SetReceiver(uint32_t receiver);
  uint32_t Receiver() const { return receiver_; }
  // 0 without a receiver or with one that no longer exists; 1 when it is ending; else draws one
  // frame for it and 0.
  int ShouldCancel() override;
  // Nothing for 0 and -51; else ends the receiver's modal run with 7 and shows the error.
  void ReportError(int32_t code, const char* title, const void* overrides);
  void SetShard(const char* name, uint32_t id);
  // The player's status to the lobby (the argument is unused). Virtual so that tests watch it.
  virtual void SendPlayerStatus(int unused);
  // The race room's keep-alive to the database server, once per 900 s: the due time when not
  // yet due, else the post's result; 0 outside a race room or without a race id.
  int32_t SendPitKeepAlive();
  // Where a persona is: event 118 to the widget, with the persona id and a location code (-1
  // offline, -3 racing, -2 online in no lobby, a lobby id, 0 when the lookup failed).
  void RequestLocation(uint32_t personaId, uint32_t widget);

  char loginServer[256] = {};
  char lobbyServer[256] = {};
  int32_t loginPort = 0;
  int32_t lobbyPort = 0;
  char shardName[256] = {};
  uint32_t shardId = 0;

 protected:
  uint32_t receiver_ = 0;
  uint32_t lastKeepAlive_ = 0;  // platform ticks; 0 never
};

// The game's sink: the session once made, an idle one before (tests may put their own).
extern OnlineRequestSink* gOnlineRequestSink;

class INetSession : public OnlineRequestSink {
 public:
  // Throws the texts of a start-up that cannot go on ("Error Loading TQNAnlyz.DLL", the
  // worker's). Main thread.
  INetSession();
  ~INetSession() override;

  INet* services = nullptr;
  cTQN_PrimaryLobbyServer* lobby = nullptr;
  INet_AsyncOps_Worker worker;

  // The two settings handed to the ticket library, as read (each at most 127 characters).
  char baseService[128] = {};
  char loginServerSetting[128] = {};
};
extern INetSession* gINetSession;

inline constexpr const char* kZedaDiviKey = "SOFTWARE\\Ostrelli\\Caldrevo\\ZedaDivi";

// The current persona: the session's, or a zero record before there is a session (tests set it).
TQNPersonaRecord* Online_CurrentPersona();

// A ping through the primary lobby client: event 119 (answer time, value) or 120 (0, value) is
// posted to the widget; nothing for widget 0.
void FePingServer(const char* target, uint32_t widget, int32_t value);
// A contact's information: event 118 (the reply's first word, a location code) to the widget.
void FeRequestContactInfo(uint32_t contactKey, uint32_t widget);
// The location code of a contact reply (reply flags word, location word).
int32_t FeContactLocation(int32_t result, uint32_t flags, int32_t location);
