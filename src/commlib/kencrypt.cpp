#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "commlib/kencrypt.h"

#include <cryptopp/arc4.h>

struct KEncrypt::Streams {
  CryptoPP::Weak1::ARC4 receive;
  CryptoPP::Weak1::ARC4 send;
};

KEncrypt::KEncrypt() = default;
KEncrypt::~KEncrypt() = default;

void KEncrypt::SetKey(const uint8_t key[16]) {
  std::lock_guard<std::mutex> g(lock_);
  auto s = std::make_unique<Streams>();
  s->receive.SetKey(key, 16);
  s->send.SetKey(key, 16);
  streams_ = std::move(s);
  ready_ = true;
}

void KEncrypt::Encrypt(KMessage* msg) {
  std::lock_guard<std::mutex> g(lock_);
  if (streams_) streams_->send.ProcessString(msg->Payload(), msg->Len());
}

void KEncrypt::Decrypt(KMessage* msg) {
  if (streams_) streams_->receive.ProcessString(msg->Payload(), msg->Len());
}
