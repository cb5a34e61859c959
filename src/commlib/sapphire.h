// A random generator built on the Sapphire II stream cipher: keyed with a seed, each output byte
// is the cipher's encryption of a zero byte. It seeds the key-pair set-up of KEncrypt, which
// needs nothing stronger than a stream that differs with its seed.
#pragma once
#include <cstddef>
#include <cstdint>

#include <cryptopp/cryptlib.h>

namespace commlib {

class SapphireRng : public CryptoPP::RandomNumberGenerator {
 public:
  // A seed of 1..255 bytes; longer seeds use their first 255 bytes, an empty one a fixed state.
  SapphireRng(const uint8_t* seed, size_t length);
  ~SapphireRng() override;
  uint8_t Next() { return Encrypt(0); }
  uint8_t Encrypt(uint8_t b);
  void GenerateBlock(CryptoPP::byte* output, size_t size) override;
  std::string AlgorithmName() const override { return "Sapphire"; }

 private:
  uint8_t KeyRandom(unsigned limit, const uint8_t* key, size_t size, uint8_t& rsum, size_t& pos);
  uint8_t cards_[256];
  uint8_t rotor_ = 0, ratchet_ = 0, avalanche_ = 0, lastPlain_ = 0, lastCipher_ = 0;
};

}  // namespace commlib
