// Direct chat: a one-to-one conversation between two players over the primary lobby connection.
// One side asks, the other accepts or refuses, either ends it; requests and answers travel as
// small frames inside direct lobby messages. The object keeps one conversation and one incoming
// request not yet taken, and hands the primary lobby's ordinary chat messages to the chat.
// Every record change or copy holds the object's one mutex.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "online/lobbymsg.h"

class cTQN_Server;

constexpr uint8_t kDirectChatMark = 97;
constexpr size_t kDirectChatHeader = 12;
constexpr size_t kDirectChatPayloadMax = 1024;

enum DirectChatSubtype : int32_t {
  kDirectEnd = 0,
  kDirectRequest = 1,
  kDirectAccept = 3,
  kDirectRefuse = 5,
  kDirectBusy = 6,
  kDirectRefuse7 = 7,
  kDirectStaffRequest = 8,
};

enum DirectChatState : int32_t {
  kDirectEnded = 0,
  kDirectRequesting = 1,
  kDirectAccepting = 2,
  kDirectConnected = 4,
  kDirectGone = 5,
};

struct DirectChatSession {
  int32_t active;
  int32_t state;
  uint32_t partnerId;
  char partnerName[33];
  uint8_t requestNumber;
};

struct DirectChatRequest {
  uint32_t senderId;  // 0: none pending
  char senderName[33];
  uint8_t requestNumber;
  uint16_t length;
  uint8_t payload[kDirectChatPayloadMax];
};

// Ids with one of these bits are the service's staff: their sessions skip the liveness check
// and only they may send subtype 8.
constexpr uint32_t kDirectStaffBits = (1u << 27) | (1u << 28);

class cTQN_DirectChat : public cTQN_MessageList {
 public:
  // `server` is the primary lobby connection: its user list, its message list and its sends.
  explicit cTQN_DirectChat(cTQN_Server* server = nullptr);
  ~cTQN_DirectChat() override;
  void SetServer(cTQN_Server* server) { server_ = server; }

  // 1 when the frame was queued (or a pending request was dropped by an end), else 0.
  int Send(uint32_t userId, int32_t subtype, uint8_t number, const char* name, const void* payload, uint16_t length);
  // A received type-147 message: the frame as it arrived, `length` its bytes.
  void OnFrame(uint32_t senderId, const char* senderName, const uint8_t* frame, size_t length);
  // Takes the pending request of that number, starting an accepting session when none is active.
  int TakeIncoming(uint8_t number, DirectChatRequest* out);
  int PeekIncoming(DirectChatRequest* out, uint8_t number);
  // Drains the primary lobby connection's message list. Main thread.
  void ProcessIncoming();
  // The session after the incoming messages and the partner's liveness check; null does nothing
  // more than the draining.
  void GetSession(DirectChatSession* out);
  void ClearSession();
  // Sends `length` bytes of text (its terminator included by the chat) without a frame header;
  // 0 over 1024 bytes.
  int SendText(uint32_t userId, const char* text, uint32_t length);

  // Whether the partner is still there: the contacts' record (online word, notify word) or the
  // lobby's user list. Filled by the services' start-up; unset, the lobby's list decides.
  struct ContactLookup {
    // 1 and the record's online and notify words when the id is a contact.
    int (*find)(uint32_t userId, uint16_t* online, uint32_t* notify);
  };
  static ContactLookup contactLookup;

 private:
  bool UserListed(uint32_t userId);
  int SendLocked(uint32_t userId, int32_t subtype, uint8_t number, const char* name, const void* payload,
                 uint16_t length);
  void Queue(uint32_t userId, const uint8_t* bytes, uint32_t length, int logged);

  std::recursive_mutex lock_;
  DirectChatSession session_{};
  DirectChatRequest pending_{};
  cTQN_Server* server_;
};
