// Chat text and direct-chat frames inside the lobby client: a message owns a heap copy of its
// payload, so the library's buffer can be reused at once. A received message waits in a list of
// at most four (the oldest goes first) until the chat code takes it on the main thread.
#pragma once
#include <cstdint>

#include "host/cq.h"

class cTQN_LobbyMessage {
 public:
  cTQN_LobbyMessage() = default;
  cTQN_LobbyMessage(uint32_t userId, uint16_t type, const void* data, uint32_t length, int32_t logged);
  virtual ~cTQN_LobbyMessage();
  cTQN_LobbyMessage(const cTQN_LobbyMessage& other) { *this = other; }
  cTQN_LobbyMessage& operator=(const cTQN_LobbyMessage& other);

  uint8_t* payload = nullptr;  // null when length is 0
  uint32_t length = 0;
  uint32_t userId = 0;
  char name[32] = {};
  uint16_t type = 0;
  int32_t logged = 0;  // to send: 1 the logged send
};

class cTQN_MessageList {
 public:
  cTQN_MessageList();
  virtual ~cTQN_MessageList();

  // Appends a received message (logged 1); a fifth drops the oldest. `name` may be null.
  void Add(uint32_t userId, const char* name, uint16_t type, const void* data, uint32_t length);
  // The oldest message, the caller's to delete; null when the list is empty.
  cTQN_LobbyMessage* TakeNext();
  void Clear();
  int Count();

 private:
  class List;
  List* list_;
};
