/*
 * Builds sound banks, chunked sound streams and engine tables in memory as byte vectors, which
 * WriteFile puts on disk. Float samples at 16-bit scale go through an encoder; WriteBank joins
 * coded channels with their tag lists, while WriteStream cuts the samples into blocks first and
 * encodes each block on its own. Header and chunk fields are little-endian, tag values big-endian.
 * Offsets into a bank's data are written as zeros and filled in once their targets are placed. The
 * ADPCM encoder runs the library's decoder after each group, so both sides predict from the same
 * two samples.
 */
#include "bankwrite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/hlsfile.h"
#include "platform/soundlib.h"

namespace bankwrite {

namespace {

// Overwrites n bytes that must already exist; the vector is not grown here, which is PutLe's part.
void SetLe(Bytes& b, size_t at, uint32_t v, int n) { ENDIAN_putlittle(b.data() + at, v, n); }
void SetBe(Bytes& b, size_t at, uint32_t v, int n) { ENDIAN_putbig(b.data() + at, v, n); }
void PutLe(Bytes& b, uint32_t v, int n) {
  b.resize(b.size() + static_cast<size_t>(n));
  SetLe(b, b.size() - static_cast<size_t>(n), v, n);
}

// The fewest bytes that hold v in two's complement with its sign bit: 127 takes one, but 128 takes
// two, since the single byte 0x80 would be -128.
int Width(int32_t v) {
  if (v >= -128 && v <= 127) return 1;
  if (v >= -32768 && v <= 32767) return 2;
  if (v >= -8388608 && v <= 8388607) return 3;
  return 4;
}

// Clamping comes before the cast because converting an out-of-range float to an integer is
// undefined.
int16_t Clamp16(float v) {
  const float r = std::nearbyint(v);
  return static_cast<int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

// The four XA prediction filters, as weights of the last sample (kK0) and the one before it (kK1).
// Filter 0 predicts nothing, so a group coded with it does not depend on earlier samples.
constexpr float kK0[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
constexpr float kK1[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};

// The squared error of one group coded with filter f and shift s, and its nibbles.
double TryGroup(const float* x, int f, int s, float p1, float p2, uint8_t* nibbles) {
  double error = 0.0;
  // One nibble unit at shift s: 4096 at shift 0, 1 at shift 12. A small shift reaches far but
  // coarsely, a large one finely but only from -8 to 7 around the prediction.
  const float step = static_cast<float>(1 << (12 - s));
  for (int i = 0; i < 28; ++i) {
    const float predicted = kK0[f] * p1 + kK1[f] * p2;
    const int n = std::clamp(static_cast<int>(std::lround((x[i] - predicted) / step)), -8, 7);
    nibbles[i] = static_cast<uint8_t>(n & 15);
    // Prediction goes on from the rebuilt sample y, not from x, so that rounding errors carry over
    // as they will in decoding. With a difference of 1000 and shift 3 the step is 512, n is 2, y
    // lies 1024 above the prediction and the squared error is 576.
    const float y = static_cast<float>((n * 4096) >> s) + kK0[f] * p1 + kK1[f] * p2;
    error += static_cast<double>(y - x[i]) * (y - x[i]);
    p2 = p1;
    p1 = y;
  }
  return error;
}

}  // namespace

Tags& Tags::Value(uint8_t tag, int32_t value) { return Value(tag, value, Width(value)); }

// Width must be 1 to 4, as a shift by 32 bits or more is undefined. A width narrower than the
// value drops its high bytes. 22050 at width 2 becomes tag, 02, 56, 22.
Tags& Tags::Value(uint8_t tag, int32_t value, int width) {
  bytes_.push_back(tag);
  bytes_.push_back(static_cast<uint8_t>(width));
  for (int i = width - 1; i >= 0; --i) bytes_.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
  return *this;
}

Tags& Tags::Data(uint8_t tag, const Bytes& data) {
  bytes_.push_back(tag);
  // 0xFF marks the long form, so a length of exactly 255 cannot use the short one: it is written
  // FF 00 00 00 FF.
  if (data.size() < 255) {
    bytes_.push_back(static_cast<uint8_t>(data.size()));
  } else {
    bytes_.push_back(0xFF);
    const auto n = static_cast<uint32_t>(data.size());
    for (int i = 3; i >= 0; --i) bytes_.push_back(static_cast<uint8_t>(n >> (8 * i)));
  }
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return *this;
}

Tags& Tags::Raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Bytes WriteBank(const std::vector<std::optional<Sample>>& samples) {
  // A field whose value is unknown until the data is laid out. It is kept as an index, not a
  // pointer, because the bank's buffer moves as it grows.
  struct Fix {
    size_t at;         // where the 4-byte value goes
    size_t target;     // index into the tables or data to place
    bool fromBank;     // data: offset from the bank's start; tables: from the value itself
  };
  // The fixed header is 20 bytes: 6 here, a 2-byte sample count, then three 4-byte words, of which
  // those at 8 and 12 are filled in last. The slot table follows at byte 20.
  Bytes bank{'B', 'N', 'K', 'l', 0, 1};
  PutLe(bank, static_cast<uint32_t>(samples.size()), 2);
  PutLe(bank, 0, 4);
  PutLe(bank, 0, 4);
  PutLe(bank, 0, 4);
  bank.resize(bank.size() + 4 * samples.size(), 0);
  std::vector<Bytes> blobs;
  std::vector<Fix> fixes;
  for (size_t n = 0; n < samples.size(); ++n) {
    if (!samples[n]) continue;
    const size_t slot = 20 + 4 * n;
    // A slot's offset counts from the slot itself. In a bank of two, the first sample starts at 28
    // and slot 0, at byte 20, holds 8. An empty slot keeps its 0.
    SetLe(bank, slot, static_cast<uint32_t>(bank.size() - slot), 4);
    PutLe(bank, 0, 4);
    const auto& zones = samples[n]->zones;
    for (size_t z = 0; z < zones.size(); ++z) {
      const Zone& zone = zones[z];
      const Bytes& tags = zone.tags.bytes();
      bank.insert(bank.end(), tags.begin(), tags.end());
      Tags own;
      own.Value(130, zone.channels);
      bank.insert(bank.end(), own.bytes().begin(), own.bytes().end());
      static constexpr uint8_t kDataTags[4] = {136, 137, 148, 149};
      for (size_t c = 0; c < zone.data.size() && c < 4; ++c) {
        bank.push_back(kDataTags[c]);
        bank.push_back(4);
        // The fix has to be recorded before the blob is pushed and the four bytes are added: only
        // then are both sizes the indices of the new blob and of its field.
        fixes.push_back({bank.size(), blobs.size(), true});
        blobs.push_back(zone.data[c]);
        bank.resize(bank.size() + 4, 0);
      }
      for (const auto& [tag, table] : zone.tables) {
        bank.push_back(tag);
        bank.push_back(4);
        fixes.push_back({bank.size(), blobs.size(), false});
        blobs.push_back(table);
        bank.resize(bank.size() + 4, 0);
      }
      // 0xFE says that another zone follows, 0xFF ends the sample.
      bank.push_back(z + 1 < zones.size() ? 0xFE : 0xFF);
    }
  }
  const size_t directory = bank.size();
  std::vector<size_t> placed;
  for (const Bytes& b : blobs) {
    // Each blob starts at an even offset. Padding before the first one counts towards the data
    // size stored at byte 12, since `directory` is taken before it.
    if (bank.size() & 1) bank.push_back(0);
    placed.push_back(bank.size());
    bank.insert(bank.end(), b.begin(), b.end());
  }
  for (const Fix& f : fixes) {
    // For one mono zone without tags or tables, the field is at 33 and the data at 38, so the
    // field holds 38. A table's field would hold the distance from itself instead.
    const int64_t value = f.fromBank ? static_cast<int64_t>(placed[f.target])
                                     : static_cast<int64_t>(placed[f.target]) - static_cast<int64_t>(f.at);
    SetBe(bank, f.at, static_cast<uint32_t>(value), 4);
  }
  SetLe(bank, 8, static_cast<uint32_t>(directory), 4);
  SetLe(bank, 12, static_cast<uint32_t>(bank.size() - directory), 4);
  return bank;
}

Bytes EncodePcm16(const std::vector<float>& samples) {
  Bytes b;
  b.reserve(samples.size() * 2);
  for (float v : samples) PutLe(b, static_cast<uint16_t>(Clamp16(v)), 2);
  return b;
}

Bytes EncodePcm8(const std::vector<float>& samples) {
  Bytes b;
  b.reserve(samples.size());
  // Signed 8-bit. The clamp matters at the top: 32767 / 256 rounds to 128, which would wrap to
  // -128.
  for (float v : samples) b.push_back(static_cast<uint8_t>(static_cast<int8_t>(std::clamp(std::lround(v / 256.0f), -128L, 127L))));
  return b;
}

// Each 28 samples become 15 bytes, one for filter and shift and 14 of nibbles, the earlier sample
// in the high half. A short last group is filled with zeros, so 100 samples give 4 groups, or 60
// bytes. All 52 pairs of filter and shift are tried, and the first with the least error wins.
Bytes EncodeAdpcm(const std::vector<float>& samples, float* prev1, float* prev2) {
  Bytes out;
  for (size_t at = 0; at < samples.size(); at += 28) {
    float x[28] = {};
    for (size_t i = 0; i < 28 && at + i < samples.size(); ++i) x[i] = samples[at + i];
    double best = std::numeric_limits<double>::infinity();
    uint8_t group[15] = {};
    for (int f = 0; f < 4; ++f) {
      for (int s = 0; s <= 12; ++s) {
        uint8_t nibbles[28];
        const double error = TryGroup(x, f, s, *prev1, *prev2, nibbles);
        if (error >= best) continue;
        best = error;
        group[0] = static_cast<uint8_t>((f << 4) | s);
        for (int i = 0; i < 14; ++i) group[1 + i] = static_cast<uint8_t>((nibbles[2 * i] << 4) | nibbles[2 * i + 1]);
      }
    }
    // The state goes on exactly as the library's decoder takes it.
    float decoded[28];
    snd::AdpcmGroup(group, decoded, prev1, prev2);
    out.insert(out.end(), group, group + 15);
  }
  return out;
}

Bytes EncodeAdpcm(const std::vector<float>& samples) {
  float p1 = 0.0f, p2 = 0.0f;
  return EncodeAdpcm(samples, &p1, &p2);
}

Bytes Encode(int codec, const std::vector<float>& samples) {
  switch (codec) {
    case kAdpcm: return EncodeAdpcm(samples);
    case kPcm8: return EncodePcm8(samples);
    default: return EncodePcm16(samples);
  }
}

Bytes ChunkBytes(const Chunk& chunk) {
  Bytes b;
  PutLe(b, chunk.id, 4);
  // The size counts the 8 bytes of id and size too, so an empty chunk says 8.
  PutLe(b, static_cast<uint32_t>(chunk.body.size() + 8), 4);
  b.insert(b.end(), chunk.body.begin(), chunk.body.end());
  return b;
}

Chunk HeaderChunk(const Tags& tags) {
  Chunk c{Id("SCHl"), {'P', 'T', 0, 0}};
  c.body.insert(c.body.end(), tags.bytes().begin(), tags.bytes().end());
  c.body.push_back(0xFF);
  return c;
}

Chunk CountChunk(uint32_t count) {
  Chunk c{Id("SCCl"), {}};
  PutLe(c.body, count, 4);
  return c;
}

Chunk DataChunk(uint32_t samples, const std::vector<Bytes>& channels) {
  Chunk c{Id("SCDl"), {}};
  PutLe(c.body, samples, 4);
  uint32_t offset = 0;
  for (const Bytes& ch : channels) {
    // Offsets count from the end of the offset list: two channels of 960 bytes get 0 and 960.
    PutLe(c.body, offset, 4);
    offset += static_cast<uint32_t>(ch.size());
  }
  for (const Bytes& ch : channels) c.body.insert(c.body.end(), ch.begin(), ch.end());
  return c;
}

Chunk EndChunk() { return Chunk{Id("SCEl"), {}}; }

// Every channel must be at least as long as the first, whose length rules the loop, and `block`
// must be positive or the loop would not advance.
Bytes WriteStream(const std::vector<std::vector<float>>& channels, int codec, int rate, int block, const Tags& extra) {
  const size_t length = channels.empty() ? 0 : channels[0].size();
  Tags tags = extra;
  tags.Value(130, static_cast<int32_t>(channels.size())).Value(132, rate).Value(133, static_cast<int32_t>(length)).Value(160, codec);
  Bytes out = ChunkBytes(HeaderChunk(tags));
  std::vector<std::pair<float, float>> state(channels.size(), {0.0f, 0.0f});
  for (size_t at = 0; at < length; at += static_cast<size_t>(block)) {
    const size_t n = std::min(length - at, static_cast<size_t>(block));
    std::vector<Bytes> data;
    for (size_t c = 0; c < channels.size(); ++c) {
      const std::vector<float> part(channels[c].begin() + static_cast<std::ptrdiff_t>(at),
                                    channels[c].begin() + static_cast<std::ptrdiff_t>(at + n));
      if (codec == kAdpcm) {
        // The block starts from its two previous samples as the decoder will read them.
        auto& [p1, p2] = state[c];
        // The state is rounded to what the two stored 16-bit values can hold before encoding
        // begins; otherwise encoder and decoder would start the block from different samples.
        p1 = Clamp16(p1);
        p2 = Clamp16(p2);
        Bytes b;
        PutLe(b, static_cast<uint16_t>(static_cast<int16_t>(p1)), 2);
        PutLe(b, static_cast<uint16_t>(static_cast<int16_t>(p2)), 2);
        float d1 = p1, d2 = p2;
        const Bytes coded = EncodeAdpcm(part, &d1, &d2);
        b.insert(b.end(), coded.begin(), coded.end());
        data.push_back(b);
        // The next block goes on from this one's last two decoded samples, not its padding.
        std::vector<float> decoded(coded.size() / 15 * 28);
        d1 = p1;
        d2 = p2;
        for (size_t g = 0; g * 15 < coded.size(); ++g) snd::AdpcmGroup(coded.data() + 15 * g, decoded.data() + 28 * g, &d1, &d2);
        const float last = decoded[n - 1];
        // With n = 100 there are 112 decoded samples, and the state comes from 99 and 98. In a
        // block of one sample the older value is the previous p1, so p2 has to be set before p1.
        p2 = n >= 2 ? decoded[n - 2] : p1;
        p1 = last;
      } else {
        data.push_back(Encode(codec, part));
      }
    }
    const Bytes chunk = ChunkBytes(DataChunk(static_cast<uint32_t>(n), data));
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  const Bytes end = ChunkBytes(EndChunk());
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

std::vector<float> Sine(double frequency, int rate, int samples, double amplitude) {
  std::vector<float> v(static_cast<size_t>(samples));
  const double w = 2.0 * 3.14159265358979323846 * frequency / rate;
  for (int i = 0; i < samples; ++i) v[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(w * i));
  return v;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write, and its result counts
  // because buffered bytes may fail to reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

Bytes EngineTable(const int8_t (&slots)[16], int rising) {
  constexpr size_t kHeader = 360, kCurve = 448;
  // The two sets of eight offset fields end at byte 360, where the curves begin; the whole table
  // is 7528 bytes.
  Bytes b(kHeader + 16 * kCurve, 0);
  for (int i = 0; i < 16; ++i) b[32 + static_cast<size_t>(i)] = static_cast<uint8_t>(slots[i]);
  for (int n = 0; n < 16; ++n) {
    const size_t field = n < 8 ? 296 + 4 * static_cast<size_t>(n) : 328 + 4 * static_cast<size_t>(n - 8);
    const size_t start = kHeader + static_cast<size_t>(n) * kCurve;
    SetLe(b, field, static_cast<uint32_t>(start - field), 4);
    for (size_t i = 0; i < kCurve; ++i) {
      // Indices below 32 and above 440 repeat the end values. Rising curves at index 236 have `at`
      // 204, which gives volume 80 and pitch 96.
      const int at = std::clamp(static_cast<int>(i) - 32, 0, 408);
      int v;
      if (n < 8)
        v = rising ? 40 + at * 80 / 408 : 100;
      else
        v = rising ? 64 + at * 64 / 408 : 64;
      b[start + i] = static_cast<uint8_t>(v);
    }
  }
  return b;
}

}  // namespace bankwrite
