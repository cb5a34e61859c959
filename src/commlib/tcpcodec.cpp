// The connection manager's payload codecs: compression on the way out, expansion on the way in,
// and the key-pair set-up and lock of a connection's cipher.
#include <cstring>

#include "commlib/bytes.h"
#include "commlib/implode.h"
#include "commlib/tcpmgr.h"

namespace {
// Payloads shorter than this are never compressed.
constexpr uint16_t kCompressFrom = 80;
}  // namespace

// Replaces msg with a packed copy only when that succeeds; otherwise msg stays as it was, minus
// its request flag. The packed payload starts with the original length as two little-endian bytes,
// which Decompress reads to size its buffer.
void TcpMgr::Compress(KMessage*& msg, bool force) {
  if (!msg->HasTag()) return;
  const uint8_t flags = msg->Flags();
  msg->SetFlags(flags & ~KMSG_COMPRESS);
  const uint16_t len = msg->Len();
  if (len < kCompressFrom) return;
  // Leaves room for input that grows: a 300-byte payload gets 100 + 300 + 2 = 402 bytes, of which
  // the packer may fill 399 behind the length prefix.
  const uint32_t capacity = len / 3u + len + 2u;
  KMessage* packed = AllocMsg(capacity);
  if (!packed) return;
  packed->toFrom = msg->toFrom;
  packed->appID = msg->appID;
  packed->SetSeq(msg->Seq());
  commlib::StoreLE16(packed->Payload(), len);
  const size_t n = ImplodeBuffer(msg->Payload(), len, packed->Payload() + 2, capacity - 3,
                                 !(flags & KMSG_TEXT_MODE));
  if (n == 0 || (n >= len && !force) || n + 2 > 0xFFFF) {
    ReleaseMsg(packed);
    return;
  }
  packed->SetFlags(KMSG_COMPRESSED);
  packed->SetLen(static_cast<uint16_t>(n + 2));
  packed->StampTag();
  ReleaseMsg(msg);
  msg = packed;
}

// Consumes msg on every path: on true it is replaced by the expanded message, on false it has been
// released and must not be used.
bool TcpMgr::Decompress(KMessage*& msg) {
  const uint16_t len = msg->Len();
  if (len < 2) {
    ReleaseMsg(msg);
    return false;
  }
  const uint16_t announced = commlib::LoadLE16(msg->Payload());
  KMessage* plain = announced ? AllocMsg(announced) : nullptr;
  if (!plain) {
    ReleaseMsg(msg);
    return false;
  }
  plain->toFrom = msg->toFrom;
  plain->appID = msg->appID;
  plain->SetSeq(msg->Seq());
  std::memcpy(plain->header + 2, msg->header + 2, 4);
  const size_t n = ExplodeBuffer(msg->Payload() + 2, len - 2u, plain->Payload(), announced);
  ReleaseMsg(msg);
  // The announced length comes from the sender, so it caps the expansion and must also be met
  // exactly; a short result is dropped.
  if (n != announced) {
    ReleaseMsg(plain);
    return false;
  }
  plain->SetFlags(0);
  msg = plain;
  return true;
}

bool TcpMgr::SetupEncryption(uint32_t id, const uint8_t* seed, size_t seedLength,
                             uint8_t publicA[16], uint8_t publicB[16]) {
  ConnectionPtr con = FindConnection(id);
  if (!con) return false;
  // ConnectionLost resets the cipher under this same lock, so the pointer is tested and used
  // without letting go of it.
  std::lock_guard<std::mutex> g(con->cipherLock);
  return con->cipher && con->cipher->Setup(seed, seedLength, publicA, publicB);
}

bool TcpMgr::LockCipher(uint32_t id) {
  ConnectionPtr con = FindConnection(id);
  if (!con) return false;
  std::lock_guard<std::mutex> g(con->cipherLock);
  if (con->encryption && con->cipher) con->cipher->Lock();
  // True says only that the connection exists; with encryption off or no cipher nothing was
  // locked.
  return true;
}

bool TcpMgr::UnlockCipher(uint32_t id) {
  ConnectionPtr con = FindConnection(id);
  if (!con) return false;
  std::lock_guard<std::mutex> g(con->cipherLock);
  if (con->encryption && con->cipher) con->cipher->Unlock();
  return true;
}
