// KEncrypt: a connection's two ARC4 streams, one per direction, keyed together with the
// connection's 16-byte key (the peer keys its streams the same way). The key is never traced or
// kept beyond the cipher states, which wipe themselves when they go.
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

  // Diffie-Hellman key-pair set-up over a fresh 128-bit prime, its generator seeded with `seed`:
  // two key pairs whose 16-byte public values go to publicA and publicB. Nothing is agreed or
  // keyed by it. False when the set-up fails.
  bool Setup(const uint8_t* seed, size_t seedLength, uint8_t publicA[16], uint8_t publicB[16]);
  bool HasKeyPairs() const;

  // The send stream's lock, for callers that must order several sends.
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

 private:
  struct Streams;
  struct KeyPairs;
  std::recursive_mutex lock_;  // guards the send stream
  bool ready_ = false;
  std::unique_ptr<Streams> streams_;
  std::unique_ptr<KeyPairs> pairs_;
};
