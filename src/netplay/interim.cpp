/*
 * Holds outgoing control messages in one mutex-guarded list. Callers append and raise the send
 * event; TakeQueuedMessages swaps the whole list out.
 */
#include "netplay/interim.h"

#include <mutex>

#include "netplay/lobby.h"

namespace {
std::mutex gQueueLock;
std::vector<TQNQueuedMessage> gQueue;
}  // namespace

void EnqueueControlMessage(std::vector<uint8_t> message, int32_t commId, int socket, int32_t protocolKind,
                           const ServerRef& server, int32_t bound) {
  {
    std::lock_guard<std::mutex> g(gQueueLock);
    // A null handle is stored with server id 0.
    gQueue.push_back({std::move(message), server ? server->serverId : 0, commId, socket, protocolKind, bound, server});
  }
  if (gSendReadyEvent) gSendReadyEvent->Set();
}

std::vector<TQNQueuedMessage> TakeQueuedMessages() {
  std::lock_guard<std::mutex> g(gQueueLock);
  return std::exchange(gQueue, {});
}

// The returned temporary frees the messages after the queue lock is released.
void ClearQueuedMessages() { TakeQueuedMessages(); }

void TQNThreadSender(void*) {
  gSenderRunning = 1;
  while (gLobbyRun) gSendReadyEvent->Wait();
  gSenderRunning = 0;
}

void MessageDeliveryThread(void*) {
  gDeliveryRunning = 1;
  while (gLobbyRun) gMessageReadyEvent->Wait();
  gDeliveryRunning = 0;
}
