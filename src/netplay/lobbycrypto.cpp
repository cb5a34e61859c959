/*
 * Turns lobby messages into DES wrappers and back, working in place on the caller's buffer. Both
 * wrapper functions check the outer lengths before they run the text through a TQNDesCipher, which
 * holds the chain between calls. Under kAcrossMessages both ends must process the same messages in
 * the same order: after a skipped one, the next message's first block, which holds its header,
 * deciphers to garbage.
 */
#include "netplay/lobbycrypto.h"

// Must come before md5.h, which declares the Weak namespace used in TQNKeyDigest only when this is
// set.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/des.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>

#include <cstring>

#include "netplay/bytes.h"

namespace {

constexpr size_t kHeader = 4;
constexpr uint8_t kZeroIv[CryptoPP::DES::BLOCKSIZE] = {};

// Rounds up to a multiple of 8: 13 gives 20 & ~7 = 16, while 0 and 16 stay as they are.
size_t Padded(size_t n) { return (n + 7) & ~size_t(7); }

}  // namespace

// Only the mode that matches direction is ever keyed, so Process must choose by it.
struct TQNDesCipher::Impl {
  CryptoPP::CBC_Mode<CryptoPP::DES>::Encryption encipher;
  CryptoPP::CBC_Mode<CryptoPP::DES>::Decryption decipher;
  Direction direction;
  TQNChaining chaining;
};

TQNDesCipher::TQNDesCipher(Direction direction, const uint8_t key[kTQNDesKeyBytes], TQNChaining chaining)
    : impl_(std::make_unique<Impl>()) {
  impl_->direction = direction;
  impl_->chaining = chaining;
  // The key schedule lives in the mode's own wiped memory; DES ignores the parity bits.
  if (direction == kEncipher)
    impl_->encipher.SetKeyWithIV(key, kTQNDesKeyBytes, kZeroIv);
  else
    impl_->decipher.SetKeyWithIV(key, kTQNDesKeyBytes, kZeroIv);
}

TQNDesCipher::~TQNDesCipher() = default;

void TQNDesCipher::Process(uint8_t* bytes, size_t n) {
  CryptoPP::CipherModeBase& mode = impl_->direction == kEncipher
                                       ? static_cast<CryptoPP::CipherModeBase&>(impl_->encipher)
                                       : static_cast<CryptoPP::CipherModeBase&>(impl_->decipher);
  if (impl_->chaining == TQNChaining::kPerMessage) mode.Resynchronize(kZeroIv, sizeof kZeroIv);
  if (n) mode.ProcessData(bytes, bytes, n);
}

int TQNEncipherWrapped(TQNDesCipher& cipher, uint8_t* work, const uint8_t* message, size_t length) {
  const size_t padded = Padded(length);
  // At most 65531 bytes remain after the header, so 65528 fits, but 65529 pads to 65536 and is
  // refused with the chain unmoved.
  if (kHeader + padded > kTQNWorkBufferSize) return -1;
  uint8_t* text = work + kHeader;
  std::memcpy(text, message, length);
  // The padding is not significant to the receiver; it is zeroed so that nothing left in the
  // buffer travels.
  std::memset(text + length, 0, padded - length);
  cipher.Process(text, padded);
  tqn::PutBE16(work, kTQNWrapperOpcode);
  tqn::PutBE16(work + 2, uint16_t(kHeader + padded));
  return int(kHeader + padded);
}

const char* TQNUnwrapErrorText(int error) {
  switch (error) {
    case TQN_UNWRAP_NOT_WRAPPER: return "not a whole wrapper";
    case TQN_UNWRAP_RAGGED: return "ciphertext not a multiple of 8 bytes";
    case TQN_UNWRAP_SHORT: return "ciphertext shorter than a message header";
    case TQN_UNWRAP_BAD_LENGTH: return "inner length past the deciphered bytes";
    default: return "unknown";
  }
}

int TQNDecipherWrapped(TQNDesCipher& cipher, uint8_t* buffer, size_t wrapperLength) {
  if (!buffer || wrapperLength < kHeader || tqn::GetBE16(buffer) != kTQNWrapperOpcode ||
      tqn::GetBE16(buffer + 2) != wrapperLength)
    return TQN_UNWRAP_NOT_WRAPPER;
  const size_t n = wrapperLength - kHeader;
  if (n % 8) return TQN_UNWRAP_RAGGED;
  // As a multiple of 8, n can only be 0 here.
  if (n < kHeader) return TQN_UNWRAP_SHORT;
  cipher.Process(buffer + kHeader, n);
  std::memmove(buffer, buffer + kHeader, n);
  const size_t inner = tqn::GetBE16(buffer + 2);
  // The chain has already advanced by n bytes when this refuses. With n = 16, inner lengths 4 to
  // 16 pass.
  if (inner < kHeader || inner > n) return TQN_UNWRAP_BAD_LENGTH;
  return int(inner);
}

void TQNKeyDigest(const uint8_t* key, size_t length, uint8_t digest[16]) {
  CryptoPP::Weak::MD5().CalculateDigest(digest, key, length);
}
