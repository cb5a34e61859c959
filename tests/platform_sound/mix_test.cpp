// The mixer: pan gains and the interleaved frame, output conversion, the node chain and its
// filters, resampling, time-stretch, gain ramps and fades, the reverb, and SSE against portable.
#include <cmath>
#include <cstring>
#include <random>

#include "support.h"

namespace {

using bankwrite::Bytes;
using bankwrite::Zone;
using sound_test::AddBank;
using sound_test::Library;
using sound_test::Render;
using sound_test::Side;

SndParams Params() {
  SndParams p;
  SND_initparams(&p);
  return p;
}

// Tag 134 takes the first sample's index and tag 135 the last one's, 0 and 3999 at the default
// length. As the value is constant, going from the end back to the start leaves no step in the
// sound.
Zone LoopedConstant(float value, int samples = 4000) {
  Zone z = sound_test::ToneZone(sound_test::Constant(samples, value));
  z.tags.Value(134, 0).Value(135, samples - 1);
  return z;
}


TEST(Pan, TwoSpeakersFromTheirAngles) {
  Library lib;
  const struct {
    uint16_t angle;
    int speaker0, speaker1;
  } rows[] = {{0x4000, 127, 0}, {0xC000, 0, 127}, {0, 95, 95}, {0x8000, 95, 95}, {0x2000, 119, 55}};
  for (const auto& r : rows) {
    int g[4];
    snd::PanGains(r.angle, g);
    // The table's 7-bit gains are widened by 258, so 127 becomes 32766 and 95 becomes 24510.
    // Straight ahead and straight behind give the same pair, as two speakers cannot tell front
    // from back.
    EXPECT_EQ(g[0], r.speaker0 * 258) << r.angle;
    EXPECT_EQ(g[1], r.speaker1 * 258) << r.angle;
  }
}

TEST(Pan, OneSpeakerTakesEverything) {
  Library lib([](SndConfig& c) { c.channels = 1; });
  int g[4];
  snd::PanGains(0x4000, g);
  EXPECT_EQ(g[0], 127 * 258);
  const int bank = AddBank(sound_test::OneSampleBank(LoopedConstant(8000.0f)));
  const SndParams p = Params();
  SND_playsample(bank, 0, &p);
  const auto out = Render(100, 1);
  // With one channel a frame is a single sample, so these are neighbouring frames of a constant.
  // The bound of 7000 rules out the two-speaker middle gain of 95, which would bring 8000 down to
  // about 5940.
  EXPECT_EQ(out[50], out[51]);
  EXPECT_GT(out[50], 7000);
}

TEST(Pan, TheInterleavedFramePutsSpeakerOneFirst) {
  Library lib;
  const int bank = AddBank(sound_test::OneSampleBank(LoopedConstant(8000.0f)));
  SndParams p = Params();
  p.azimuth = 0x4000;
  const int h = SND_playsample(bank, 0, &p);
  auto out = Render(200);
  // Speaker 0 is the right channel: second in each frame. Full gain: 8000 x 32510 / 32767.
  const int16_t full = static_cast<int16_t>(std::lround(8000.0 * (127 * 256 * 32766 / 32768) / 32767.0));
  EXPECT_EQ(Side(out, 1)[100], full);
  EXPECT_EQ(Side(out, 0)[100], 0);
  // As a 16-bit angle -0x4000 is 0xC000, the row of the pan table that gives speaker 1 everything.
  // Frame 100 is read because a gain change needs its 32-sample ramp to finish before the level is
  // steady.
  SND_setdirection(h, -0x4000, 0);
  out = Render(200);
  EXPECT_EQ(Side(out, 0)[100], full);
  EXPECT_EQ(Side(out, 1)[100], 0);
  SND_setdirection(h, 0, 0);
  out = Render(200);
  EXPECT_EQ(Side(out, 0)[100], Side(out, 1)[100]);
  // Full is 7937 here, so the middle is about 5937 on each side. The slack of 2 covers the mixer's
  // integer gain steps and the final rounding.
  EXPECT_NEAR(Side(out, 0)[100], full * 95.0 / 127.0, 2.0);
}

TEST(Conversion, FloatsBecomeRoundedClamped16BitSamples) {
  // Halves go to the even neighbour: 1.5 and 2.5 both give 2. The value 1e30 is far outside the
  // range of an int, so it has to be limited before it becomes an integer to end at the positive
  // limit. NaN has a fixed result too, the negative limit.
  const struct {
    float in;
    int16_t out;
  } rows[] = {{40000.0f, 32767}, {-40000.0f, -32768}, {32767.4f, 32767}, {-32768.6f, -32768}, {1.5f, 2},
              {2.5f, 2},         {-1.5f, -2},         {0.49f, 0},        {-0.0f, 0},          {1e30f, 32767},
              {std::nanf(""), -32768}};
  for (const auto& r : rows) {
    // Starts at a value no row expects, so a call that writes nothing fails.
    int16_t got = 1;
    snd::FloatToPcm(&r.in, &got, 1, 1);
    EXPECT_EQ(got, r.out) << r.in;
  }
}

TEST(Filters, HighPassTaps) {
  float taps[5];
  // 20000 Hz at 22050 Hz would be above 0.8 of half the rate: held at 0.8.
  snd::HighPassTaps(20000, 22050, taps);
  float held[5];
  snd::HighPassTaps(static_cast<int>(0.4 * 22050), 22050, held);
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(taps[i], held[i]);
  const double pi = 3.14159265358979323846, fc = 0.8;
  double raw[5] = {1.0 - fc};
  // The expected taps are worked out independently: a low-pass sinc under a Hamming window,
  // negated, with 1 - fc in the centre. Only the centre and one side are kept, since the nine-tap
  // filter is symmetric.
  for (int i = 1; i <= 4; ++i) raw[i] = -(0.54 + 0.46 * std::cos(i * pi / 4)) * std::sin(i * pi * fc) / (i * pi);
  double nyquist = raw[0];
  // At half the rate the signal changes sign at every sample, so odd taps count negatively, and
  // each tap off the centre counts twice for its mirror image. Dividing by this sum gives the
  // filter gain 1 there.
  for (int i = 1; i <= 4; ++i) nyquist += 2.0 * (i % 2 ? -raw[i] : raw[i]);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(taps[i], raw[i] / std::fabs(nyquist), 1e-6);
  // Gain 1 at half the rate; nine taps cut low frequencies more the higher the cutoff.
  double previous = 2.0;
  for (int cutoff : {500, 2000, 5000}) {
    snd::HighPassTaps(cutoff, 22050, taps);
    EXPECT_NEAR(taps[0] - 2 * taps[1] + 2 * taps[2] - 2 * taps[3] + 2 * taps[4], 1.0, 1e-5);
    // At 0 Hz all nine taps simply add up: the centre once, the other four twice.
    const double dc = std::fabs(taps[0] + 2 * (taps[1] + taps[2] + taps[3] + taps[4]));
    EXPECT_LT(dc, previous) << cutoff;
    previous = dc;
  }
  EXPECT_LT(previous, 0.05);
}

TEST(Filters, TheChainHoldsOnlyTheNodesThatAct) {
  Library lib;
  const int bank = AddBank(sound_test::OneSampleBank(LoopedConstant(8000.0f)));
  const struct {
    uint16_t lowpass, highpass;
    std::vector<int> chain;
  } rows[] = {
      {65535, 0, {160, 240}},
      {11025, 0, {160, 240}},  // at half the rate: no low-pass
      {3000, 0, {40, 160, 240}},
      {65535, 500, {80, 160, 240}},
      {3000, 500, {40, 80, 160, 240}},
  };
  for (const auto& r : rows) {
    SndParams p = Params();
    p.lowpass = r.lowpass;
    p.highpass = r.highpass;
    const int h = SND_playsample(bank, 0, &p);
    int orders[8];
    // The low byte of a sound's handle is its channel number. The orders come back ascending: 160
    // and 240 are present in every row, 40 appears only with an active low-pass and 80 only with a
    // high-pass.
    const int n = snd::ChannelChain(h & 0xFF, orders, 8);
    EXPECT_EQ(std::vector<int>(orders, orders + n), r.chain) << r.lowpass << " " << r.highpass;
    SND_stop(h);
  }
}

TEST(Filters, LowAndHighPassShapeTheSound) {
  Library lib;
  const std::vector<float> high = bankwrite::Sine(8000, 22050, 8000, 10000);
  const int bank = AddBank(bankwrite::WriteBank({bankwrite::Sample{{sound_test::ToneZone(high)}},
                                                 bankwrite::Sample{{LoopedConstant(8000.0f)}}}));
  auto rms = [&](int sample, uint16_t lowpass, uint16_t highpass) {
    SndParams p = Params();
    p.lowpass = lowpass;
    p.highpass = highpass;
    const int h = SND_playsample(bank, sample, &p);
    // Measuring from value 2000 skips the first 1000 stereo frames, so the filters' start does not
    // count.
    const double r = sound_test::Rms(Render(4000), 2000);
    SND_stop(h);
    // Lets the 32-sample fade of the stopped sound run out before the next measurement starts.
    Render(64);
    return r;
  };
  EXPECT_LT(rms(0, 500, 0), rms(0, 65535, 0) * 0.2);
  // A constant comes out scaled by the high-pass's gain at 0 Hz.
  float taps[5];
  snd::HighPassTaps(5000, 22050, taps);
  const double dc = std::fabs(taps[0] + 2 * (taps[1] + taps[2] + taps[3] + taps[4]));
  // Level and pan gains are the same in both measurements and cancel in the ratio, which leaves
  // the filter's gain alone.
  EXPECT_NEAR(rms(1, 65535, 5000) / rms(1, 65535, 0), dc, 0.002);
}

TEST(Resampler, StepIsTheRateFactorHeldAtFour) {
  Library lib;
  // The fast voice reaches 4000 in this test. A tone of 20000 samples keeps it well short of the
  // loop's end, where the position would no longer show the distance covered.
  Zone z = LoopedConstant(100.0f, 20000);
  z.tags.Value(132, 11025);
  const int bank = AddBank(sound_test::OneSampleBank(z));
  SndParams p = Params();
  const int half = SND_playsample(bank, 0, &p);
  p.pitchmul = 65535;
  const int fast = SND_playsample(bank, 0, &p);
  Render(1000);
  SND_lock();
  const int halfPosition = snd::kSoftwareDriver.position(snd::VoiceOf(half));
  const int fastPosition = snd::kSoftwareDriver.position(snd::VoiceOf(fast));
  SND_unlock();
  // The zone's 11025 Hz against the output's 22050 Hz is a step of 0.5: 1000 frames use 500
  // samples. The largest pitchmul would ask for more than 4 samples a frame and is held there,
  // hence 4000.
  EXPECT_NEAR(halfPosition, 500, 2);
  EXPECT_NEAR(fastPosition, 4000, 2);
}

// Portable and SSE routines compute the same operations in the same order.
TEST(Routines, SseAndPortableAgree) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-30000.0f, 30000.0f);
  // The longest run reads 256 outputs at step 4, about 1024 inputs plus the neighbours
  // interpolation needs, so 2048 is enough. The 300 floats of a and b hold an offset of 7 and a
  // count of 256 with room to spare.
  std::vector<float> in(2048), a(300), b(300);
  for (float& v : in) v = value(rng);
  for (int trial = 0; trial < 200; ++trial) {
    const int count = 1 + static_cast<int>(rng() % 256);
    const int offset = static_cast<int>(rng() % 8);
    for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = value(rng);
    const float gain = value(rng) / 30000.0f;
    snd::kPortableRoutines.mixAdd(a.data() + offset, in.data() + trial % 5, gain, count);
    snd::kSseRoutines.mixAdd(b.data() + offset, in.data() + trial % 5, gain, count);
    // Compares the bytes of the whole buffers, so a difference in the last bit fails, and so does
    // a write before the offset or past the count. The odd offsets make the routines work on
    // unaligned pointers as well.
    ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float))) << trial;
    const uint32_t fraction = rng() & 0xFFFF;
    const uint32_t step = 1 + rng() % (4 * 65536);
    for (auto pair : {std::make_pair(snd::kPortableRoutines.linear, snd::kSseRoutines.linear),
                      std::make_pair(snd::kPortableRoutines.cubic, snd::kSseRoutines.cubic)}) {
      pair.first(in.data(), fraction, step, a.data(), count);
      pair.second(in.data(), fraction, step, b.data(), count);
      ASSERT_EQ(0, std::memcmp(a.data(), b.data(), count * sizeof(float))) << trial;
    }
  }
}

TEST(Routines, InterpolationMeetsItsSamples) {
  std::vector<float> ramp(64);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i * 10);
  std::vector<float> out(20);
  // Output k sits at s0 = in[1 + (position >> 16)]: a ramp stays a ramp through both.
  snd::kPortableRoutines.cubic(ramp.data(), 0x8000, 0x18000, out.data(), 20);
  // Positions are 16.16 fixed point: a start of 0x8000 is 0.5 and a step of 0x18000 is 1.5. Output
  // 2 sits at 3.5 past in[1], which on this ramp is 10 + 35 = 45.
  for (int k = 0; k < 20; ++k) EXPECT_FLOAT_EQ(out[k], 10.0f + 15.0f * k + 5.0f) << k;
  snd::kPortableRoutines.linear(ramp.data(), 0, 0x10000, out.data(), 20);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(out[k], 10.0f * (k + 1));
}

TEST(Gains, ChangesRampOver32SamplesAndStopsFadeOut) {
  Library lib;
  const int bank = AddBank(sound_test::OneSampleBank(LoopedConstant(8000.0f)));
  SndParams p = Params();
  p.azimuth = 0x4000;
  const int h = SND_playsample(bank, 0, &p);
  // Relies on a new sound having its whole gain by frame 8, without a ramp up. If it ramped in,
  // this value would be about a quarter of the level and the comparisons with it below would fail.
  const int16_t full = Side(Render(16), 1)[8];
  // The first tick ran at the start; a change now ramps within the next block.
  SND_setlevel(h, 0);
  const auto ramp = Side(Render(64), 1);
  for (int k = 1; k < 32; ++k) EXPECT_LT(ramp[k], ramp[k - 1]) << k;
  EXPECT_LT(ramp[0], full);
  EXPECT_EQ(ramp[31], 0);
  EXPECT_EQ(ramp[40], 0);
  // Brings the level back and gives its ramp time to finish, so that the fade below starts from
  // the full value.
  SND_setlevel(h, 127);
  Render(64);
  SND_stop(h);
  const auto fade = Side(Render(64), 1);
  EXPECT_LT(fade[0], full);
  // The fade's first sample is already lower but still close to full: one of 32 equal steps down
  // would leave 31/32, about 0.97. A sound cut off at once would fail here.
  EXPECT_GT(fade[0], full * 0.9);
  for (int k = 1; k < 32; ++k) EXPECT_LE(fade[k], fade[k - 1]) << k;
  EXPECT_EQ(fade[31], 0);
  EXPECT_EQ(fade[63], 0);
}

TEST(Reverb, LinesArePrimeAndItRingsOn) {
  Library lib;
  EXPECT_EQ(snd::SmallestPrimeAtLeast(2205), 2207);
  EXPECT_EQ(SND_setfx(0x10, 127, 2, 0, 0), 0);
  EXPECT_EQ(snd::ReverbLineLength(0), 2207);
  // The product truncates to 749, which is 7 x 107, so the line gets the next prime, 751.
  EXPECT_EQ(snd::ReverbLineLength(3), snd::SmallestPrimeAtLeast(22050 * 34 / 1000));
  Zone click = sound_test::ToneZone(sound_test::Constant(200, 10000.0f));
  click.tags.Value(19, 127);
  const int bank = AddBank(sound_test::OneSampleBank(click));
  const SndParams p = Params();
  SND_playsample(bank, 0, &p);
  const auto wet = Render(8000);
  // The click is over after 200 samples. What sounds between frames 2000 and 4000 can only come
  // from the reverb.
  EXPECT_GT(sound_test::Rms(wet, 2 * 2000, 2 * 4000), 50.0);
  // Off: only the sound.
  SND_setfx(0x10, 0, 0, 0, 0);
  SND_playsample(bank, 0, &p);
  const auto dry = Render(8000);
  EXPECT_EQ(sound_test::Rms(dry, 2 * 1000), 0.0);
  // A description of the caller's: two lines in stage 0, one in each other stage.
  const uint8_t mine[] = {'F', 'X', 0, 0, 2, 1, 1, 200, 0, 50, 60, 10, 0, 30, 60, 10, 0, 20, 50, 0, 0, 13, 50, 0};
  EXPECT_EQ(SND_setfx(0x10, 127, 1, reinterpret_cast<intptr_t>(mine), 0), 0);
  // The fourth group of four bytes holds 13 ms: 286 samples after truncation, raised to the prime
  // 293.
  EXPECT_EQ(snd::ReverbLineLength(3), snd::SmallestPrimeAtLeast(22050 * 13 / 1000));
  SND_playsample(bank, 0, &p);
  const auto out = Render(6000);
  // The odd speaker hears the last stage, the even one the middle stage.
  EXPECT_NE(Side(out, 0), Side(out, 1));
  // Side has already split the frames, so 1000 counts frames here, where the interleaved buffers
  // above need 2 x 1000.
  EXPECT_GT(sound_test::Rms(Side(out, 1), 1000), 10.0);
}

TEST(Stretch, SpeedChangesTheInputUsedNotThePitch) {
  Library lib;
  SND_lock();
  std::vector<float> ramp(20000);
  // The values stay below 20000, so they pass through 16-bit samples unchanged and the exact
  // comparison at speed 1 can hold.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 30000);
  const Bytes pcm = bankwrite::EncodePcm16(ramp);
  // Segments of 40 samples, 20000 covered, every period 40 (20 + h).
  Bytes table{0, 20, 0, 0, 0x4E, 0x20};
  // Each added byte is an h of 20, which makes the period 40. The bytes 0x4E, 0x20 before them are
  // the 20000 samples covered.
  table.resize(6 + 600, 20);
  for (float speed : {1.0f, 2.0f, 0.5f}) {
    snd::Source s;
    s.codec = 8;
    s.data[0] = pcm.data();
    s.bytes[0] = static_cast<uint32_t>(pcm.size());
    s.length = 20000;
    snd::Node* decoder = snd::MakeDecoder(s, 0);
    snd::Node* stretch = snd::MakeStretch(table.data(), static_cast<uint32_t>(table.size()));
    ASSERT_TRUE(decoder && stretch);
    stretch->next = decoder;
    snd::SetStretchSpeed(stretch, speed);
    std::vector<float> out(3000);
    // Blocks of 250 are no multiple of the 40-sample segments, so segments have to carry over from
    // one call to the next.
    for (int at = 0; at < 3000; at += 250) ASSERT_EQ(stretch->fill(stretch, 250, out.data() + at, nullptr), 250);
    const int used = snd::DecoderPosition(decoder);
    // Speed 2 should use about 6000 input samples and speed 0.5 about 1500 for the same 3000
    // outputs. The slack of 120 is three periods.
    EXPECT_NEAR(used, 3000 * speed, 120) << speed;
    if (speed == 1.0f) {
      for (int k = 0; k < 3000; ++k) ASSERT_EQ(out[k], ramp[k]) << k;
    }
    snd::FreeNode(stretch);
    snd::FreeNode(decoder);
  }
  SND_unlock();
}

}  // namespace
