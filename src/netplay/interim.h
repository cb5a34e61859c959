// The lobby's outgoing queue and its two threads before the Sender and the delivery exist. Control
// messages are kept in order, each holding its server handle, where tests read them; nothing is
// written to a socket. The Sender and MessageDelivery threads only wait on their events and end
// when the lobby stops.
#pragma once
#include <cstdint>
#include <vector>

#include "netplay/lobbytable.h"

// One queued control message: its bytes, where it goes, and a reference on its server.
struct TQNQueuedMessage {
  std::vector<uint8_t> message;
  int32_t serverId;
  int32_t commId;
  int socket;
  int32_t protocolKind;
  int32_t bound;  // 1 when the server's ciphers apply
  ServerRef server;
};

// Queues a control message for the server of `server` and sets "SendMessageReady".
void EnqueueControlMessage(std::vector<uint8_t> message, int32_t commId, int socket, int32_t protocolKind,
                           const ServerRef& server, int32_t bound);
// Takes every queued message, oldest first.
std::vector<TQNQueuedMessage> TakeQueuedMessages();
// Frees every queued message (their server references with them).
void ClearQueuedMessages();

void TQNThreadSender(void*);
void MessageDeliveryThread(void*);
