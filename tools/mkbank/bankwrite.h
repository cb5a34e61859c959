// The writer of sound banks and of chunked sound streams ("SCHl", "SCCl", "SCDl", "SCEl"), and
// the sample encoders they need: 16-bit and 8-bit PCM and an XA ADPCM encoder that tracks the
// library's own decoder, group by group. mkbank makes the demo installation's sounds with it;
// the sound library's tests make their banks and streams with it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bankwrite {

using Bytes = std::vector<uint8_t>;

// Codec numbers of the sound library.
enum : int { kPcm16 = 8, kPcm8 = 9, kAdpcm = 10, kSpeech = 4 };

// A tag list: values in their shortest big-endian form unless a width is given.
class Tags {
 public:
  Tags& Value(uint8_t tag, int32_t value);
  Tags& Value(uint8_t tag, int32_t value, int width);
  // Data in place (tags 20, 152..155); a length of 255 or more takes the long form.
  Tags& Data(uint8_t tag, const Bytes& data);
  Tags& Raw(const Bytes& bytes);
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// One zone of a bank sample. The writer adds the channel count, the data offsets and the table
// offsets itself.
struct Zone {
  Tags tags;
  int channels = 1;
  std::vector<Bytes> data;  // per channel, encoded
  // Tables stored in the bank and named by an offset: 18, 23, 25, 29, 32.
  std::vector<std::pair<uint8_t, Bytes>> tables;
};

struct Sample {
  std::vector<Zone> zones;
};

// A bank of the samples (an empty slot has no entry).
Bytes WriteBank(const std::vector<std::optional<Sample>>& samples);

// ---- Encoders ----
Bytes EncodePcm16(const std::vector<float>& samples);
Bytes EncodePcm8(const std::vector<float>& samples);
// XA ADPCM from the decoder's state (*prev1, *prev2), which it carries on.
Bytes EncodeAdpcm(const std::vector<float>& samples, float* prev1, float* prev2);
Bytes EncodeAdpcm(const std::vector<float>& samples);
Bytes Encode(int codec, const std::vector<float>& samples);

// ---- Streams ----
struct Chunk {
  uint32_t id;
  Bytes body;
};
Bytes ChunkBytes(const Chunk& chunk);
// "SCHl": 4 bytes the reader skips, then the tags and their end.
Chunk HeaderChunk(const Tags& tags);
Chunk CountChunk(uint32_t count);
// "SCDl": the sample count, then each channel's offset after the offset list, then the data.
Chunk DataChunk(uint32_t samples, const std::vector<Bytes>& channels);
Chunk EndChunk();
constexpr uint32_t Id(const char (&s)[5]) {
  return static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) | (static_cast<uint32_t>(s[2]) << 16) |
         (static_cast<uint32_t>(s[3]) << 24);
}

// A whole stream item: a header for `channels` channels of `codec` at `rate`, then data chunks of
// `block` samples, each channel's samples encoded per chunk (ADPCM chunks start with the
// decoder's two previous samples), then "SCEl".
Bytes WriteStream(const std::vector<std::vector<float>>& channels, int codec, int rate, int block,
                  const Tags& extra = Tags());

// ---- Test tones ----
std::vector<float> Sine(double frequency, int rate, int samples, double amplitude);

// Writes bytes to a file; false on failure.
bool WriteFile(const std::string& path, const Bytes& bytes);

// An engine sound table ("engine.ltb" and its kin): the bank slot of each of its 16 layers
// (negative: none) at byte 32, and eight volume and eight pitch curves over the rpm indices 0..447
// (the engine reads 32..440), each found through a 32-bit offset relative to its own field (the
// volume curves' fields at 296, the pitch curves' at 328). `rising` 0 gives flat curves (volume
// 100, pitch 64: no bend); 1 volume rising from 40 to 120 and pitch from 64 to 128 (1700 cents).
Bytes EngineTable(const int8_t (&slots)[16], int rising);

}  // namespace bankwrite
