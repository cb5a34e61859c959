// Pushed events: messages of the server that answer no request of ours (a trade offer, a race
// opponent, a result) wait in the pushed queue until the main thread delivers them, all of one id
// at once, to the callback subscribed for that id.
#pragma once
#include <cstdint>

struct KMessage;

struct DbAsyncItem {
  uint32_t consumed;  // 0 when delivered; the callback sets it for every message it dealt with
  KMessage* msg;
  uint8_t* payload;
};

struct DbAsyncDelivery {
  uint32_t msgId;
  uint32_t count;
  DbAsyncItem* items;
};

using DbAsyncCallback = void (*)(DbAsyncDelivery* delivery);

int DbAsyncInit();      // both lists; 1, or 3
int DbAsyncShutdown();  // empties and frees both lists; 1
// Replaces any earlier subscription of the id; 1, or 3.
int DbAsyncSubscribe(uint32_t msgId, DbAsyncCallback callback);
int DbAsyncUnsubscribe(uint32_t msgId);  // every subscription of the id (id 0: at most one); 1
// Appends a message to the pushed queue (the queue takes it); 1, or 3.
int DbAsyncQueueMessage(KMessage* msg);
// Main thread: hands each subscriber its queued messages; unconsumed ones go back to the head of
// the queue in their order. 1, or 3 when memory ran out.
int DbAsyncDeliver();
int DbAsyncQueuedCount();

// Reply handler of the pushed messages: queues a copy (the dispatcher releases the original).
int DbOnPushedMessage(KMessage* msg, int msgId, int flag, uint8_t* payload);
