// Runs one ARC4 stream over outgoing payloads and another over incoming ones, and separately
// generates two Diffie-Hellman key pairs. Until SetKey has run, Encrypt and Decrypt leave payloads
// unchanged. A stream advances with every byte, so messages must be processed in the order they
// travel.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "commlib/kencrypt.h"

#include <cryptopp/arc4.h>
#include <cryptopp/dh.h>
#include <cryptopp/secblock.h>

#include <chrono>
#include <ctime>

#include "commlib/bytes.h"
#include "commlib/sapphire.h"

struct KEncrypt::Streams {
  CryptoPP::Weak1::ARC4 receive;
  CryptoPP::Weak1::ARC4 send;
};

struct KEncrypt::KeyPairs {
  CryptoPP::DH domain;
  // Private keys in wiping blocks: they are cleared when the object goes.
  CryptoPP::SecByteBlock privateA{16}, privateB{16};
};

KEncrypt::KEncrypt() = default;
// Defined here because unique_ptr can destroy Streams and KeyPairs only where they are complete
// types.
KEncrypt::~KEncrypt() = default;

void KEncrypt::SetKey(const uint8_t key[16]) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Both streams are keyed before they replace the old ones, so an exception leaves the former
  // state in place.
  auto s = std::make_unique<Streams>();
  s->receive.SetKey(key, 16);
  s->send.SetKey(key, 16);
  streams_ = std::move(s);
  ready_ = true;
}

void KEncrypt::Encrypt(KMessage* msg) {
  // The mutex is recursive, so a thread that already holds Lock() can call this.
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (streams_) streams_->send.ProcessString(msg->Payload(), msg->Len());
}

void KEncrypt::Decrypt(KMessage* msg) {
  if (streams_) streams_->receive.ProcessString(msg->Payload(), msg->Len());
}

bool KEncrypt::HasKeyPairs() const { return pairs_ != nullptr; }

bool KEncrypt::Setup(const uint8_t* seed, size_t seedLength, uint8_t publicA[16],
                     uint8_t publicB[16]) {
  try {
    commlib::SapphireRng domainRng(seed, seedLength);
    auto pairs = std::make_unique<KeyPairs>();
    pairs->domain.AccessGroupParameters().GenerateRandomWithKeySize(domainRng, 128);
    // The private blocks and public buffers hold 16 bytes each; longer keys would overrun them.
    if (pairs->domain.PrivateKeyLength() > 16 || pairs->domain.PublicKeyLength() > 16) return false;

    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    const uint32_t ticks = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch())
                                                     .count());
    uint8_t seedBytes[8];
    auto pair = [&](uint32_t second, CryptoPP::SecByteBlock& priv, uint8_t out[16]) {
      commlib::StoreLE32(seedBytes, now);
      commlib::StoreLE32(seedBytes + 4, second);
      commlib::SapphireRng rng(seedBytes, sizeof seedBytes);
      uint8_t pub[16] = {0};
      std::memset(priv.data(), 0, priv.size());
      pairs->domain.GenerateKeyPair(rng, priv.data(), pub);
      std::memcpy(out, pub, 16);
    };
    pair(ticks, pairs->privateA, publicA);
    pair(ticks * now, pairs->privateB, publicB);
    CryptoPP::SecureWipeBuffer(seedBytes, sizeof seedBytes);
    // Stored only once both pairs exist, so a failure keeps any earlier pairs, though publicA may
    // already be written.
    pairs_ = std::move(pairs);
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}
