// Bit streams of the speech codec written field by field (no encoder of the codec exists): the
// tests' frames and the benchmark's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace speechbits {

using Bytes = std::vector<uint8_t>;

// Bits go in from the low end of each byte, as the decoder takes them.
class BitWriter {
 public:
  BitWriter& Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) Bit((value >> i) & 1);
    return *this;
  }
  // Code bits in the order they arrive.
  BitWriter& Code(const std::string& bits) {
    for (char c : bits) Bit(c == '1');
    return *this;
  }
  Bytes Done() const {
    Bytes b = bytes_;
    b.resize(b.size() + 8, 0);  // room for the decoder's look-ahead
    return b;
  }

 private:
  void Bit(bool on) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (on) bytes_.back() |= static_cast<uint8_t>(1 << (count_ % 8));
    ++count_;
  }
  Bytes bytes_;
  int count_ = 0;
};

// Header: threshold 32 - x, codebook gain 8 (y + 1), growth 1.04 + 0.001 z.
inline void Header(BitWriter& w, int x, int y, int z) { w.Put(0, 1).Put(x, 4).Put(y, 4).Put(z, 6); }

// Reflection coefficients: k0 and k1 by index, the others 0 (indexes 32 and 16 + 16).
inline void Coefficients(BitWriter& w, int first, int k1 = 32) {
  w.Put(first, 6).Put(k1, 6).Put(32, 6).Put(32, 6);
  for (int i = 0; i < 8; ++i) w.Put(16, 5);
}

inline void SubHeader(BitWriter& w, int lag, int gp, int gc, int phase, int single) {
  w.Put(lag, 8).Put(gp, 4).Put(gc, 6).Put(phase, 1).Put(single, 1);
}

// A voiced sub-frame that is all zeros: one zero run past the grid's end.
inline void Silent(BitWriter& w) {
  SubHeader(w, 0, 0, 0, 0, 1);
  w.Code("11111111").Put(63, 6);
}

// Frames of unvoiced excitation, +2 and -2 in turn at codebook gain index `gain`, every
// coefficient 0 (so the output is the excitation).
inline void UnvoicedFrames(BitWriter& w, int frames, int gain) {
  for (int f = 0; f < frames; ++f) {
    Coefficients(w, 32);
    for (int s = 0; s < 4; ++s) {
      SubHeader(w, 0, 0, gain, 0, 1);
      for (int j = 0; j < 54; ++j) w.Code(j % 2 ? "11" : "10");
    }
  }
}

// Speech-like frames: voiced, every coefficient set, the long-term predictor on, the other grid
// interpolated, values of every code length.
inline Bytes VoicedSpeech(int frames) {
  BitWriter w;
  Header(w, 4, 3, 20);
  for (int f = 0; f < frames; ++f) {
    w.Put(f % 20, 6);
    for (int i = 0; i < 3; ++i) w.Put((f * 7 + i * 13) % 64, 6);
    for (int i = 0; i < 8; ++i) w.Put((f * 3 + i * 5) % 32, 5);
    for (int s = 0; s < 4; ++s) {
      SubHeader(w, (f * 37 + s * 11) % 256, 7, 30 + s, s & 1, 0);
      // Codes whose contexts follow each other as the table says.
      int context = 0;
      for (int j = 0; j < 54; ++j) {
        const char* code = context == 0 ? ((j % 3) ? "10" : "1101") : ((j % 2) ? "011" : "101");
        w.Code(code);
        context = (context == 0 && code[1] == '1') || (context == 1 && code[0] == '1') ? 1 : 0;
      }
    }
  }
  return w.Done();
}

}  // namespace speechbits
