#include "db/dbplayerstate.h"

#include <cstring>
#include <new>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbserver.h"

namespace {

constexpr int kChecksumAt = 2;

// A player-state message from a block: the id, the checksum field cleared, then the byte sum.
KMessage* BuildMessage(uint16_t id, const uint8_t* block, uint32_t size) {
  KMessage* msg;
  uint8_t* payload;
  if (!block || !DbAllocMsg(&msg, &payload, size)) return nullptr;
  std::memcpy(payload, block, size);
  commlib::StoreLE16(payload, id);
  commlib::StoreLE32(payload + kChecksumAt, 0);
  commlib::StoreLE32(payload + kChecksumAt, DbByteSum(payload, size));
  return msg;
}

int SendKept(DbEvent* event, uint16_t id, uint32_t size) {
  auto* status = DbEventStatus(event, kDbStatusWord3);
  KMessage* msg = BuildMessage(id, reinterpret_cast<const uint8_t*>(event->arg), size);
  const int r = msg ? DbSendMsg(msg, nullptr, nullptr, 0, nullptr) : DB_FAILURE;
  DbSetStatus(status, r == DB_SUCCESS ? DB_SUCCESS : DB_FAILURE);
  return r;
}

}  // namespace

uint32_t DbByteSum(const uint8_t* bytes, uint32_t length) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < length; ++i) sum += bytes[i];
  return sum;
}

int DbSendPlayerState(const uint8_t block[kDbPlayerStateSize], DbStatusWord* status) {
  auto* copy = block ? new (std::nothrow) uint8_t[kDbPlayerStateSize] : nullptr;
  if (!copy) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  std::memcpy(copy, block, kDbPlayerStateSize);
  commlib::StoreLE16(copy, 455);
  const int r = DbPostRequest(455, reinterpret_cast<intptr_t>(copy), status, kDbStatusWord3);
  if (r != DB_SUCCESS) delete[] copy;
  return r;
}

int DbSendPlayerState434(const uint8_t block[kDbPlayerStateSize], DbStatusWord* status) {
  return DbPostRequest(434, reinterpret_cast<intptr_t>(block), status, kDbStatusWord3);
}

int DbSendPlayerState435(const uint8_t block[kDbPlayerUpdateSize], DbStatusWord* status) {
  return DbPostRequest(435, reinterpret_cast<intptr_t>(block), status, kDbStatusWord3);
}

int DbOnPlayerState434(DbEvent* event) { return SendKept(event, 434, kDbPlayerStateSize); }
int DbOnPlayerState435(DbEvent* event) { return SendKept(event, 435, kDbPlayerUpdateSize); }

int DbOnSendPlayerState(DbEvent* event) {
  auto* status = DbEventStatus(event, kDbStatusWord3);
  auto* copy = reinterpret_cast<uint8_t*>(event->arg);
  KMessage* msg = BuildMessage(455, copy, kDbPlayerStateSize);
  delete[] copy;
  if (!msg) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  msg->SetFlags(msg->Flags() | KMSG_COMPRESS);
  const int r = DbSendMsg(msg, nullptr, status, 1, nullptr);
  if (r != DB_SUCCESS) DbSetStatus(status, DB_FAILURE);
  return r;
}

int DbOnPlayerStateReply(KMessage* msg, int, int flag, uint8_t*) {
  DbPending rec;
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  DbSetStatus(static_cast<DbStatusWord*>(rec.first), flag ? DB_SUCCESS : DB_FAILURE);
  return DB_SUCCESS;
}
