// Channel encryption of the lobby: DES in CBC mode under the first 8 bytes of the login's session
// key, from an all-zero IV. On TCP each direction of a connection is one chain that runs on across
// messages (the last ciphertext block of one message chains the next); on UDP every datagram
// starts from the IV again. An enciphered message travels inside a wrapper
// {u16 4353, u16 length, ciphertext} (big-endian), the inner message, its own header included,
// padded to a multiple of 8 bytes; the receiver takes the inner length from the inner header.
// Single DES with a fixed IV is weak; it is what the lobby servers speak.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr uint16_t kTQNWrapperOpcode = 4353;
// The Sender's work buffer: a wrapper is built in it, so no message longer than a wrapper can
// carry is enciphered.
inline constexpr size_t kTQNWorkBufferSize = 65535;
inline constexpr size_t kTQNDesKeyBytes = 8;

enum class TQNChaining {
  kAcrossMessages,  // TCP: one chain per direction for the connection's life
  kPerMessage,      // UDP: every datagram from the zero IV
};

// One direction of a chain. Not shared between threads: the Sender owns the encipher side, the
// Listener of the socket the decipher side.
class TQNDesCipher {
 public:
  enum Direction { kEncipher, kDecipher };
  TQNDesCipher(Direction direction, const uint8_t key[kTQNDesKeyBytes], TQNChaining chaining);
  ~TQNDesCipher();
  TQNDesCipher(const TQNDesCipher&) = delete;
  TQNDesCipher& operator=(const TQNDesCipher&) = delete;

  // Runs n bytes (a multiple of 8) through the chain in place, as one message.
  void Process(uint8_t* bytes, size_t n);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Builds the wrapper of `length` message bytes at the start of `work` (kTQNWorkBufferSize bytes),
// the padding zeroed: the wrapper's length, or -1 when the padded message would not fit a wrapper
// (more than 65528 bytes).
int TQNEncipherWrapped(TQNDesCipher& cipher, uint8_t* work, const uint8_t* message, size_t length);

// Refusals of a received wrapper.
enum TQNUnwrapError {
  TQN_UNWRAP_NOT_WRAPPER = -1,  // not type 4353, or its header disagrees with the bytes held
  TQN_UNWRAP_RAGGED = -2,       // ciphertext not a multiple of 8 bytes
  TQN_UNWRAP_SHORT = -3,        // less plaintext than a message header
  TQN_UNWRAP_BAD_LENGTH = -4,   // the inner header's length is below a header or past the plaintext
};
const char* TQNUnwrapErrorText(int error);

// Deciphers the wrapper of `wrapperLength` bytes held in `buffer` (its header first) and writes
// the plaintext over the buffer from its first byte: the inner message's length, or a
// TQNUnwrapError. Reads and writes nothing past the wrapper. A ragged or mislabelled wrapper is
// refused before the chain moves.
int TQNDecipherWrapped(TQNDesCipher& cipher, uint8_t* buffer, size_t wrapperLength);

// The session key's digest a lobby login carries, by which the server finds the key: MD5 of the
// key's bytes. MD5 is what the lobby servers read; the key itself is random.
void TQNKeyDigest(const uint8_t* key, size_t length, uint8_t digest[16]);
