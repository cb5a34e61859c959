/*
 * Produces bytes from a shuffled deck of 256 cards and five index values that change with every
 * byte. The constructor deals the deck from the seed through KeyRandom, Encrypt advances the
 * state, and GenerateBlock fills a buffer one Next() at a time. Output depends on all earlier
 * calls, so equal results need the same seed and the same calls in order.
 */
#include "commlib/sapphire.h"

#include <cryptopp/misc.h>

namespace commlib {

SapphireRng::SapphireRng(const uint8_t* seed, size_t length) {
  if (length > 255) length = 255;
  for (int i = 0; i < 256; ++i) cards_[i] = static_cast<uint8_t>(i);
  if (length == 0 || !seed) {
    // No key: the unkeyed starting state of the cipher's hash set-up.
    rotor_ = 1;
    ratchet_ = 3;
    avalanche_ = 5;
    lastPlain_ = 7;
    lastCipher_ = 11;
    for (int i = 0; i < 256; ++i) cards_[i] = static_cast<uint8_t>(255 - i);
    return;
  }
  // Shuffle the deck by the key, from the top card down.
  uint8_t rsum = 0;
  size_t pos = 0;
  for (int i = 255; i >= 0; --i) {
    const uint8_t other = KeyRandom(static_cast<unsigned>(i), seed, length, rsum, pos);
    const uint8_t t = cards_[i];
    cards_[i] = cards_[other];
    cards_[other] = t;
  }
  rotor_ = cards_[1];
  ratchet_ = cards_[3];
  avalanche_ = cards_[5];
  lastPlain_ = cards_[7];
  lastCipher_ = cards_[rsum];
}

SapphireRng::~SapphireRng() {
  CryptoPP::SecureWipeBuffer(cards_, sizeof cards_);
  rotor_ = ratchet_ = avalanche_ = lastPlain_ = lastCipher_ = 0;
}

// Returns a value from 0 to limit. The mask is the smallest run of one bits covering limit: for 5
// it is 7, so draws of 6 and 7 are rejected. The twelfth try takes the remainder instead, which
// ends the loop. rsum and pos carry over between calls, so each draw continues through the key.
uint8_t SapphireRng::KeyRandom(unsigned limit, const uint8_t* key, size_t size, uint8_t& rsum,
                               size_t& pos) {
  if (limit == 0) return 0;
  unsigned mask = 1;
  while (mask < limit) mask = (mask << 1) + 1;
  unsigned u, retries = 0;
  do {
    rsum = static_cast<uint8_t>(cards_[rsum] + key[pos++]);
    if (pos >= size) {
      pos = 0;
      rsum = static_cast<uint8_t>(rsum + size);  // so that "aaaa" and "aaaaaaaa" differ
    }
    u = mask & rsum;
    if (++retries > 11) u %= limit;  // no long loops
  } while (u > limit);
  return static_cast<uint8_t>(u);
}

uint8_t SapphireRng::Encrypt(uint8_t b) {
  ratchet_ = static_cast<uint8_t>(ratchet_ + cards_[rotor_++]);
  const uint8_t swap = cards_[lastCipher_];
  // The four cards rotate through one saved value, so the deck stays a permutation even when
  // indexes coincide.
  cards_[lastCipher_] = cards_[ratchet_];
  cards_[ratchet_] = cards_[lastPlain_];
  cards_[lastPlain_] = cards_[rotor_];
  cards_[rotor_] = swap;
  avalanche_ = static_cast<uint8_t>(avalanche_ + cards_[swap]);
  lastCipher_ = static_cast<uint8_t>(
      b ^ cards_[(cards_[avalanche_] + cards_[rotor_]) & 0xFF] ^
      cards_[cards_[(cards_[lastPlain_] + cards_[lastCipher_] + cards_[ratchet_]) & 0xFF]]);
  // Updated only now because the expression above needs the previous plain byte.
  lastPlain_ = b;
  return lastCipher_;
}

void SapphireRng::GenerateBlock(CryptoPP::byte* output, size_t size) {
  for (size_t i = 0; i < size; ++i) output[i] = Next();
}

}  // namespace commlib
