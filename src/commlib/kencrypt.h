// KEncrypt: a connection's two ARC4 streams, one per direction, keyed together with the
// connection's 16-byte key. The key is never traced or kept beyond the cipher states.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "commlib/kmessage.h"

class KEncrypt {
 public:
  KEncrypt();
  ~KEncrypt();
  KEncrypt(const KEncrypt&) = delete;
  KEncrypt& operator=(const KEncrypt&) = delete;

  // Gives both directions a fresh state keyed with the 16 bytes; the object becomes ready.
  void SetKey(const uint8_t key[16]);
  bool Ready() const { return ready_; }
  // Run the send / receive stream over the message's payload in place.
  void Encrypt(KMessage* msg);
  void Decrypt(KMessage* msg);

 private:
  struct Streams;
  std::mutex lock_;  // guards the send stream
  bool ready_ = false;
  std::unique_ptr<Streams> streams_;
};
