// Decoders: PCM, XA ADPCM (and our encoder against it) and the speech codec over bit streams
// written here field by field.
#include <cmath>
#include <string>

#include "speechbits.h"
#include "support.h"

namespace {

using bankwrite::Bytes;
using sound_test::Library;

using speechbits::BitWriter;
using speechbits::Coefficients;
using speechbits::Header;
using speechbits::Silent;
using speechbits::SubHeader;

// A decoder over its own copy of the bits (it reads them as it goes).
struct Speech {
  Bytes bits;
  std::vector<uint8_t> state;
  snd::SpeechDecoder* d;
  explicit Speech(const Bytes& b) : bits(b), state(snd::SpeechStateBytes()) {
    d = reinterpret_cast<snd::SpeechDecoder*>(state.data());
    snd::SpeechReset(d);
    EXPECT_EQ(snd::SpeechHeader(d, bits.data(), static_cast<uint32_t>(bits.size())), 1);
  }
  std::vector<float> Frame() {
    std::vector<float> out(snd::kSpeechFrame);
    EXPECT_EQ(snd::SpeechFrame(d, out.data()), 1);
    return out;
  }
};

TEST(Speech, UnvoicedFramesReadThreeValueCodes) {
  BitWriter w;
  Header(w, 0, 0, 0);
  Coefficients(w, 32);  // 32 is not below the threshold 32: unvoiced
  const char* codes[3] = {"0", "10", "11"};
  const float values[3] = {0.0f, -2.0f, 2.0f};
  for (int s = 0; s < 4; ++s) {
    SubHeader(w, 0, 0, 0, 0, 1);
    for (int j = 0; j < 54; ++j) w.Code(codes[(j + s) % 3]);
  }
  Speech sp(w.Done());
  const std::vector<float> y = sp.Frame();
  for (int s = 0; s < 4; ++s)
    for (int n = 0; n < 108; ++n) {
      const float want = n % 2 ? 0.0f : 8.0f * values[(n / 2 + s) % 3];
      ASSERT_EQ(y[108 * s + n], want) << s << " " << n;
    }
}

TEST(Speech, VoicedCodesEscapesAndZeroRuns) {
  BitWriter w;
  Header(w, 0, 1, 0);  // codebook gain 16
  Coefficients(w, 0);  // 0 is below the threshold: voiced
  SubHeader(w, 0, 0, 0, 1, 1);
  // Context 0: 0, -1, +1, -2 (to context 1); context 1: +3, -1 (back to 0); context 0: +6 (to 1);
  // context 1: escape 7 + 3 ones, positive; zero run of 0 + 7; context 0: +2; context 1: a run
  // that the grid's end cuts.
  w.Code("00").Code("10").Code("01").Code("1100").Code("1101").Code("010").Code("11111101");
  w.Code("1111110").Code("1110").Code("1");
  w.Code("1111111").Put(0, 6);
  w.Code("1101");
  w.Code("1111111").Put(40, 6);
  for (int s = 1; s < 4; ++s) Silent(w);
  Speech sp(w.Done());
  const std::vector<float> y = sp.Frame();
  const float grid[] = {0, -1, 1, -2, 3, -1, 6, 10, 0, 0, 0, 0, 0, 0, 0, 2};
  for (int j = 0; j < 54; ++j) {
    const float want = j < 16 ? 16.0f * grid[j] : 0.0f;
    ASSERT_EQ(y[1 + 2 * j], want) << j;
    ASSERT_EQ(y[2 * j], 0.0f) << j;
  }
  for (int n = 108; n < 432; ++n) ASSERT_EQ(y[n], 0.0f);
}

TEST(Speech, TheOtherGridIsInterpolatedAtHalfGain) {
  BitWriter w;
  Header(w, 0, 0, 0);
  Coefficients(w, 0);
  SubHeader(w, 0, 0, 0, 0, 0);
  w.Code("01").Code("11111111").Put(63, 6);
  for (int s = 1; s < 4; ++s) Silent(w);
  Speech sp(w.Done());
  const std::vector<float> y = sp.Frame();
  EXPECT_FLOAT_EQ(y[0], 4.0f);
  EXPECT_FLOAT_EQ(y[1], 4.0f * 0.59738594f);
  EXPECT_FLOAT_EQ(y[3], 4.0f * -0.11459156f);
  EXPECT_FLOAT_EQ(y[5], 4.0f * 0.01803268f);
  EXPECT_EQ(y[2], 0.0f);
  EXPECT_EQ(y[7], 0.0f);
}

// The long-term predictor reaches one sub-frame plus a lag of up to 255 back: 363 samples, into
// the previous frame.
TEST(Speech, TheLongestLagReachesThePreviousFrame) {
  BitWriter w;
  Header(w, 0, 0, 0);
  Coefficients(w, 32);
  for (int s = 0; s < 4; ++s) {
    SubHeader(w, 0, 0, 0, 0, 1);
    for (int j = 0; j < 54; ++j) w.Code((j * 7 + s) % 5 < 2 ? "10" : (j % 3 ? "11" : "0"));
  }
  Coefficients(w, 32);
  SubHeader(w, 255, 15, 0, 0, 1);
  for (int j = 0; j < 54; ++j) w.Code("0");
  for (int s = 1; s < 4; ++s) {
    SubHeader(w, 0, 0, 0, 0, 1);
    for (int j = 0; j < 54; ++j) w.Code("0");
  }
  Speech sp(w.Done());
  const std::vector<float> first = sp.Frame();
  const std::vector<float> second = sp.Frame();
  for (int n = 0; n < 108; ++n) ASSERT_EQ(second[n], first[69 + n]) << n;
}

TEST(Speech, CoefficientsGlideInFourStepsThroughTheStepUp) {
  BitWriter w;
  Header(w, 0, 0, 0);
  Coefficients(w, 33, 62);  // k0 = 0.051587, k1 = 0.990327; 33 is unvoiced
  for (int s = 0; s < 4; ++s) {
    SubHeader(w, 0, 0, 0, 0, 1);
    for (int j = 0; j < 54; ++j) w.Code(s == 0 && j == 0 ? "11" : "0");  // an impulse of 16 at sample 0
  }
  Speech sp(w.Done());
  const std::vector<float> y = sp.Frame();
  // The first 12 samples use a quarter of the way from the old coefficients (0) to the new.
  const float k0 = 0.051587f * 0.25f, k1 = 0.990327f * 0.25f;
  const float a1 = k0 + k1 * k0, a2 = k1;
  EXPECT_FLOAT_EQ(y[0], 16.0f);
  EXPECT_FLOAT_EQ(y[1], -a1 * 16.0f);
  EXPECT_NEAR(y[2], -(a1 * y[1] + a2 * y[0]), 1e-3);
}

TEST(Speech, ABitStreamThatRunsOutGivesNoFrame) {
  BitWriter w;
  Header(w, 0, 0, 0);
  Coefficients(w, 32);
  Bytes b = w.Done();
  b.resize(6);
  std::vector<uint8_t> state(snd::SpeechStateBytes());
  auto* d = reinterpret_cast<snd::SpeechDecoder*>(state.data());
  snd::SpeechReset(d);
  ASSERT_EQ(snd::SpeechHeader(d, b.data(), static_cast<uint32_t>(b.size())), 1);
  std::vector<float> out(snd::kSpeechFrame);
  EXPECT_EQ(snd::SpeechFrame(d, out.data()), 0);
}

TEST(Adpcm, GroupsWithoutPredictionAndWithFilterOne) {
  uint8_t group[15] = {0x00, 0x12, 0xF8, 0x70};
  float out[28];
  float p1 = 1000.0f, p2 = -1000.0f;
  snd::AdpcmGroup(group, out, &p1, &p2);
  const float plain[6] = {4096, 8192, -4096, -32768, 28672, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], plain[i]) << i;

  group[0] = 0x1C;  // filter 1, shift 12: nibble + 0.9375 x previous
  p1 = 0.0f;
  p2 = 0.0f;
  snd::AdpcmGroup(group, out, &p1, &p2);
  float previous = 0.0f;
  const int nibbles[6] = {1, 2, -1, -8, 7, 0};
  for (int i = 0; i < 6; ++i) {
    const float want = static_cast<float>(nibbles[i]) + 0.9375f * previous;
    EXPECT_EQ(out[i], want) << i;
    previous = want;
  }
  EXPECT_EQ(p1, out[27]);
  EXPECT_EQ(p2, out[26]);
}

double Snr(const std::vector<float>& want, const std::vector<float>& got) {
  double signal = 0.0, noise = 0.0;
  for (size_t i = 0; i < want.size(); ++i) {
    signal += static_cast<double>(want[i]) * want[i];
    noise += static_cast<double>(got[i] - want[i]) * (got[i] - want[i]);
  }
  return 10.0 * std::log10(signal / std::max(noise, 1e-9));
}

std::vector<float> Decode(const snd::Source& s, int n) {
  snd::Node* d = snd::MakeDecoder(s, 0);
  EXPECT_NE(d, nullptr);
  std::vector<float> out(static_cast<size_t>(n));
  for (int at = 0; at < n;) {
    const int m = std::min(n - at, 300);
    EXPECT_EQ(d->fill(d, m, out.data() + at, nullptr), m);
    at += m;
  }
  snd::FreeNode(d);
  return out;
}

snd::Source MemorySource(int codec, const Bytes& data, int length, int loopStart = -1, int loopEnd = -1) {
  snd::Source s;
  s.codec = codec;
  s.data[0] = data.data();
  s.bytes[0] = static_cast<uint32_t>(data.size());
  s.length = length;
  s.loopStart = loopStart;
  s.loopEnd = loopEnd;
  return s;
}

TEST(Adpcm, OurEncoderAgainstTheDecoder) {
  Library lib;
  SND_lock();
  for (double f : {110.0, 440.0, 3000.0}) {
    const std::vector<float> tone = bankwrite::Sine(f, 22050, 5000, 12000);
    const Bytes coded = bankwrite::EncodeAdpcm(tone);
    EXPECT_EQ(coded.size(), (5000 + 27) / 28 * 15u);
    EXPECT_GT(Snr(tone, Decode(MemorySource(10, coded, 5000), 5000)), 30.0) << f;
  }
  SND_unlock();
}

TEST(Decoders, OnceLoopedAndEveryCodec) {
  Library lib;
  SND_lock();
  const std::vector<float> tone = bankwrite::Sine(300, 22050, 1000, 10000);
  // Looped: after the loop end the loop start again, decoding its group again from the state
  // found there.
  for (int codec : {8, 9, 10}) {
    const Bytes data = bankwrite::Encode(codec, tone);
    const std::vector<float> once = Decode(MemorySource(codec, data, 1000), 1000);
    const std::vector<float> looped = Decode(MemorySource(codec, data, 1000, 333, 899), 1000 + 567 * 2);
    for (int i = 0; i < 900; ++i) ASSERT_EQ(looped[i], once[i]) << codec << " " << i;
    for (int i = 0; i < 567 * 2; ++i) ASSERT_EQ(looped[900 + i], once[333 + i % 567]) << codec << " " << i;
  }
  // Once: zeros after the end, then the end.
  const Bytes pcm = bankwrite::EncodePcm16(tone);
  snd::Node* d = snd::MakeDecoder(MemorySource(8, pcm, 1000), 0);
  std::vector<float> out(1200);
  EXPECT_EQ(d->fill(d, 1200, out.data(), nullptr), 1200);
  EXPECT_EQ(out[999], std::nearbyint(tone[999]));
  EXPECT_EQ(out[1000], 0.0f);
  EXPECT_EQ(d->fill(d, 10, out.data(), nullptr), -1);
  EXPECT_EQ(snd::DecoderPosition(d), 1200);
  snd::FreeNode(d);
  // 8-bit PCM is x 256; reserved codecs are silence of their length.
  const Bytes eight{0x01, 0xFF, 0x80};
  const std::vector<float> e = Decode(MemorySource(9, eight, 3), 3);
  EXPECT_EQ(e[0], 256.0f);
  EXPECT_EQ(e[1], -256.0f);
  EXPECT_EQ(e[2], -32768.0f);
  for (int codec : {14, 15, 16, 20, 64}) {
    snd::Node* s = snd::MakeDecoder(MemorySource(codec, pcm, 500), 0);
    std::vector<float> v(500, 1.0f);
    EXPECT_EQ(s->fill(s, 500, v.data(), nullptr), 500);
    EXPECT_EQ(*std::max_element(v.begin(), v.end()), 0.0f);
    EXPECT_EQ(s->fill(s, 1, v.data(), nullptr), -1) << codec;
    snd::FreeNode(s);
  }
  // Data shorter than its length reads as zeros past its end.
  const std::vector<float> shortPcm = Decode(MemorySource(8, Bytes{0x10, 0x00, 0x20}, 4), 4);
  EXPECT_EQ(shortPcm[0], 16.0f);
  EXPECT_EQ(shortPcm[1], 0.0f);
  SND_unlock();
}

TEST(Decoders, SpeechSamplesInABankPlay) {
  Library lib;
  BitWriter w;
  Header(w, 0, 15, 0);
  speechbits::UnvoicedFrames(w, 3, 20);
  bankwrite::Zone z;
  z.data.push_back(w.Done());
  z.tags.Value(160, 4).Value(133, 3 * 432).Value(134, 0).Value(135, 100);
  const int index = sound_test::AddBank(sound_test::OneSampleBank(z));
  SndParams p;
  SND_initparams(&p);
  const int h = SND_playsample(index, 0, &p);
  ASSERT_GE(h, 0);
  const auto out = sound_test::Render(1500);
  EXPECT_GT(sound_test::Rms(out, 0, 2 * 1200), 100.0);
  // The speech codec has no looped form: it ends after its length.
  EXPECT_EQ(SND_isdone(h), 1);
}

}  // namespace
