// Voices: pitch from cents, pan angles, handles and groups, choosing and stealing, ramps and
// envelopes on the tick, and the setters.
#include <cmath>

#include <string>

#include "platform/sysabort.h"
#include "support.h"

namespace {

using bankwrite::Tags;
using bankwrite::Zone;
using sound_test::AddBank;
using sound_test::Library;

int Ticks() { return static_cast<int>(snd::gLib.ticks); }

// Renders until `n` more voice ticks have run.
void RunTicks(int n) {
  // Ticks come from rendering, so this renders in steps of 16 frames to stop close behind the
  // wanted tick. The loop's bound ends it if the ticks stand still.
  const int until = Ticks() + n;
  for (int i = 0; i < 100000 && Ticks() < until; ++i) sound_test::Render(16);
}

// A copy taken under the lock, so its fields can be compared afterwards. A handle that is no
// longer valid gives a default Voice, not a failure, so check SND_isdone where that matters.
snd::Voice Voice(int handle) {
  SND_lock();
  const snd::Voice* v = snd::VoiceOf(handle);
  const snd::Voice copy = v ? *v : snd::Voice{};
  SND_unlock();
  return copy;
}

SndParams Params() {
  SndParams p;
  SND_initparams(&p);
  return p;
}

// A looped zone of constant samples that plays until stopped.
Zone Looped(int samples = 2000) {
  Zone z = sound_test::ToneZone(sound_test::Constant(samples, 8000.0f));
  // The loop's end is the last sample, not one past it: 2000 samples loop from 0 to 1999.
  z.tags.Value(134, 0).Value(135, samples - 1);
  return z;
}


// 4096 stands for an unchanged rate, and 1200 cents double it. Between the exact octaves an error
// of 0.6 % is accepted, about 24 at 4096.
TEST(Pitch, CentsToRatio) {
  const struct {
    int cents;
    uint32_t ratio;
  } exact[] = {{0, 4096}, {1200, 8192}, {-1200, 2048}, {2400, 16384}, {-2400, 1024}};
  for (const auto& e : exact) EXPECT_EQ(snd::CentsToRatio(e.cents), e.ratio) << e.cents;
  for (int cents = -2400; cents <= 2400; cents += 37) {
    const double want = 4096.0 * std::pow(2.0, cents / 1200.0);
    EXPECT_NEAR(snd::CentsToRatio(cents), want, want * 0.006) << cents;
  }
  // Rising cents never lower the ratio.
  for (int cents = -1300; cents < 1300; ++cents) EXPECT_LE(snd::CentsToRatio(cents), snd::CentsToRatio(cents + 1));
}

// Pan 64 is the centre, with 64 steps below and 63 above, so the halves are scaled apart and both
// ends reach a quarter turn. For pan 72, sin(90 degrees x 8 / 63) x 16384 is about 3246, and the
// table's 3244 lies within the 7 allowed.
TEST(Pitch, PanToAngle) {
  const struct {
    int pan;
    int angle;
  } rows[] = {{0, -16384}, {1, -16377}, {2, -16362}, {3, -16337}, {4, -16302}, {63, -401},
              {64, 0},     {65, 408},   {72, 3244},  {99, 12545}, {126, 16377}, {127, 16383}};
  for (const auto& r : rows) EXPECT_EQ(snd::PanToAngle(r.pan), r.angle) << r.pan;
  const double halfPi = 1.5707963267948966;
  for (int pan = 0; pan < 128; ++pan) {
    const double t = pan < 64 ? (pan - 64) / 64.0 : (pan - 64) / 63.0;
    EXPECT_NEAR(snd::PanToAngle(pan), 16384.0 * std::sin(halfPi * t), 7.0) << pan;
    if (pan) {
      EXPECT_LT(snd::PanToAngle(pan - 1), snd::PanToAngle(pan));
    }
  }
}

// A handle is the voice's index in the low byte and a serial above it, 256 higher for the next
// sound. That tells an old handle from a new sound on the same voice. Setters refuse a stopped
// sound's handle, while SND_isdone answers 1 for it.
TEST(Voices, HandlesCarryASerialAndTheirVoice) {
  Library lib;
  const int bank = AddBank(sound_test::OneSampleBank(Looped()));
  const SndParams p = Params();
  const int a = SND_playsample(bank, 0, &p);
  const int b = SND_playsample(bank, 0, &p);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(a & 0xFF, 0);
  EXPECT_EQ(b & 0xFF, 1);
  EXPECT_EQ((b & ~0xFF) - (a & ~0xFF), 256);
  EXPECT_EQ(SND_isdone(a), 0);
  EXPECT_EQ(SND_stop(a), 0);
  EXPECT_EQ(SND_isdone(a), 1);
  EXPECT_EQ(SND_stop(a), kSndBadHandle);
  EXPECT_EQ(SND_setlevel(a, 3), kSndBadHandle);
  EXPECT_EQ(SND_isdone(-1), 1);
  // The freed voice is the one a new sound takes first (it was freed longest ago after the free ones).
  const int c = SND_playsample(bank, 0, &p);
  EXPECT_NE(c & 0xFF, 1);
  EXPECT_EQ(SND_stopall(), 0);
  EXPECT_EQ(SND_isdone(b), 1);
  EXPECT_EQ(SND_isdone(c), 1);
}

// Priorities are 101, 10 and 50. Four voices at 101 leave a new sound nothing to take; once two of
// them have given way to sounds at 10, the one at 50 may take a voice.
TEST(Voices, StealingTakesTheLowestPriorityAndNeverAbove100) {
  Library lib([](SndConfig& c) { c.softvoices = 4; });
  Zone high = Looped();
  high.tags.Value(6, 101);
  Zone low = Looped();
  low.tags.Value(6, 10);
  Zone mid = Looped();
  mid.tags.Value(6, 50);
  const int bank = AddBank(bankwrite::WriteBank({bankwrite::Sample{{high}}, bankwrite::Sample{{low}}, bankwrite::Sample{{mid}}}));
  const SndParams p = Params();
  int handles[4];
  for (int& h : handles) ASSERT_GE(h = SND_playsample(bank, 0, &p), 0);
  EXPECT_EQ(SND_playsample(bank, 2, &p), kSndNoSlot);
  SND_stop(handles[1]);
  SND_stop(handles[2]);
  const int low1 = SND_playsample(bank, 1, &p);
  // Puts two ticks between the low sounds, so that one is clearly the older.
  RunTicks(2);
  const int low2 = SND_playsample(bank, 1, &p);
  ASSERT_GE(low1, 0);
  ASSERT_GE(low2, 0);
  // All voices taken: the older of the two lowest goes.
  const int mid1 = SND_playsample(bank, 2, &p);
  ASSERT_GE(mid1, 0);
  EXPECT_EQ(SND_isdone(low1), 1);
  EXPECT_EQ(SND_isdone(low2), 0);
  EXPECT_EQ(mid1 & 0xFF, low1 & 0xFF);
  for (int h : {handles[0], handles[3]}) EXPECT_EQ(SND_isdone(h), 0);
}

TEST(Voices, FadeOverNoTicksIsOneTickAndMinusOneEndsTheSound) {
  Library lib;
  const int bank = AddBank(sound_test::OneSampleBank(Looped()));
  const SndParams p = Params();
  const int h = SND_playsample(bank, 0, &p);
  RunTicks(1);
  EXPECT_EQ(SND_fade(h, 0, 40), h & 0xFF);
  RunTicks(1);
  EXPECT_EQ(Voice(h).level, 40 << 16);
  // From 40 to 0 over 10 ticks is 4 a tick, so 20 is left after five.
  EXPECT_EQ(SND_fade(h, 10, 0), h & 0xFF);
  RunTicks(5);
  EXPECT_EQ(Voice(h).level >> 16, 20);
  // Level -1 ends the sound, but on the next tick: the handle is still live right after the call.
  EXPECT_EQ(SND_fade(h, 0, -1), h & 0xFF);
  EXPECT_EQ(SND_isdone(h), 0);
  RunTicks(1);
  EXPECT_EQ(SND_isdone(h), 1);
}

TEST(Voices, EnvelopeSegmentsRampHoldAndEnd) {
  Library lib;
  // Packs each segment as two 32-bit numbers, low byte first, ticks and then target level. The
  // cast to unsigned comes before the shift, and -1 turns into four 0xFF bytes.
  auto envelope = [](std::vector<std::pair<int32_t, int32_t>> segments) {
    bankwrite::Bytes t;
    for (auto [ticks, level] : segments)
      for (int32_t v : {ticks, level})
        for (int i = 0; i < 4; ++i) t.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return t;
  };
  Zone ramp = Looped();
  // Tag 9 counts the segments and tag 28 gives the start level: 100 falls to 0 in 10 ticks, so 50
  // is due after five. The second segment's -1 ticks hold the level reached; its 127 is not
  // approached.
  ramp.tags.Value(9, 2).Value(28, 100);
  ramp.tables.push_back({25, envelope({{10, 0}, {-1, 127}})});
  Zone ends = Looped();
  ends.tags.Value(9, 1);
  ends.tables.push_back({25, envelope({{5, 64}})});
  Zone plain = Looped();
  plain.tags.Value(28, 90);
  const int bank = AddBank(bankwrite::WriteBank({bankwrite::Sample{{ramp}}, bankwrite::Sample{{ends}}, bankwrite::Sample{{plain}}}));
  const SndParams p = Params();
  const int a = SND_playsample(bank, 0, &p);
  const int b = SND_playsample(bank, 1, &p);
  const int c = SND_playsample(bank, 2, &p);
  EXPECT_EQ(Voice(a).envValue, 100 << 16);
  RunTicks(5);
  EXPECT_NEAR(Voice(a).envValue >> 16, 50, 1);
  EXPECT_EQ(SND_isdone(b), 1);  // its one segment ran out
  RunTicks(10);
  // Ramped to 0, then the second segment holds for ever.
  EXPECT_LE(Voice(a).envValue >> 16, 0);
  EXPECT_EQ(Voice(a).finalVolume, 0);
  // A held level of 0 is silent but not finished: unlike running out of segments, it does not end
  // the sound.
  RunTicks(50);
  EXPECT_EQ(SND_isdone(a), 0);
  // Without an envelope the start level holds.
  EXPECT_EQ(Voice(c).envValue, 90 << 16);
}

TEST(Voices, BendAndFrequency) {
  Library lib;
  Zone bent = Looped();
  bent.tags.Value(10, 2);
  const int bank = AddBank(bankwrite::WriteBank({bankwrite::Sample{{Looped()}}, bankwrite::Sample{{bent}}}));
  const SndParams p = Params();
  const int flat = SND_playsample(bank, 0, &p);
  // The second sound sits on voice 1, so a setter's answer of the voice's index differs from the 0
  // that means no change.
  const int h = SND_playsample(bank, 1, &p);
  EXPECT_EQ(SND_setbend(flat, 127), 0);
  EXPECT_EQ(Voice(flat).rateFactor, 4096u);
  EXPECT_EQ(SND_setbend(h, 127), h & 0xFF);
  // A range of 2 semitones is 200 cents; bend 127 is 63 steps above the centre 64, and 200 x 63 /
  // 64 cuts down to 196.
  EXPECT_EQ(Voice(h).rateFactor, snd::CentsToRatio(200 * 63 / 64));
  EXPECT_EQ(SND_setbend(h, 127), 0);
  EXPECT_EQ(SND_setfreq(h, 8192), h & 0xFF);
  EXPECT_EQ(Voice(h).rateFactor, 2 * snd::CentsToRatio(196));
  EXPECT_EQ(SND_setfreq(h, 8192), 0);
  // Notes move the pitch against the root key.
  SndParams up = p;
  // 12 keys above the root key 60 are 1200 cents, twice the rate.
  up.note = 72;
  const int octave = SND_playsample(bank, 0, &up);
  EXPECT_EQ(Voice(octave).rateFactor, 8192u);
}

// Pitch fields as a hostile bank may give them: the sums of cents overflowed 32 bits. Each is
// clamped to the voice's 16 bits of cents, and the bank's registering says so.
std::string* gPrinted = nullptr;
// The print device calls a plain function, so the text reaches the test through gPrinted; while
// that is null it is dropped.
int Printed(int, const char* text) {
  if (gPrinted) *gPrinted += text;
  return 1;
}

TEST(Voices, PitchFieldsOutsideTheirRangesAreClampedAndReported) {
  Library lib;
  // In the first row (60 + 602871602) x 100 = 60287166200, far past 2147483647, so the pitch stops
  // at 32767. Going the other way it stops at -32768.
  const struct {
    uint8_t tag;
    int32_t value;
    int32_t basePitch, bendRange;
  } cases[] = {
      {7, -602871602, 32767, 0},       // root key: (60 - key) x 100 past 2^31
      {7, 602871602, -32768, 0},
      {7, INT32_MIN, 32767, 0},
      {16, INT32_MAX, 32767, 0},       // fine tune
      {16, INT32_MIN, -32768, 0},
      {10, 602871602, 0, 32767},       // bend range in semitones, x 100
      {10, -602871602, 0, -32768},
  };
  std::string printed;
  gPrinted = &printed;
  PRINT_installdevice(7, "test", Printed);
  PRINT_setdevice(7, 1);
  for (const auto& c : cases) {
    Zone z = Looped();
    z.tags.Value(c.tag, c.value, 4);
    // Cleared before the bank is registered, so a message found belongs to this case.
    printed.clear();
    const int bank = AddBank(sound_test::OneSampleBank(z));
    EXPECT_NE(printed.find("out of range"), std::string::npos) << int(c.tag) << " " << c.value;
    const SndParams p = Params();
    const int h = SND_playsample(bank, 0, &p);
    ASSERT_GE(h, 0);
    EXPECT_EQ(Voice(h).basePitch, c.basePitch) << int(c.tag) << " " << c.value;
    EXPECT_EQ(Voice(h).bendRange, c.bendRange) << int(c.tag) << " " << c.value;
    // The bend's cents then add to the clamped pitch without leaving 32 bits.
    EXPECT_GE(SND_setbend(h, 0), 0);
    SND_stopall();
    SND_bankremove(bank);
  }
  // A patch in range says nothing.
  printed.clear();
  const int bank = AddBank(sound_test::OneSampleBank(Looped()));
  EXPECT_EQ(printed.find("out of range"), std::string::npos);
  SND_bankremove(bank);
  PRINT_setdevice(7, 0);
  // `printed` dies before `lib`, so the pointer is cleared here; text printed at shutdown would
  // otherwise go to a string that is gone.
  gPrinted = nullptr;
}

TEST(Voices, LevelDirectionAndMasterVolume) {
  Library lib;
  const int bank = AddBank(sound_test::OneSampleBank(Looped()));
  SndParams p = Params();
  p.velocity = 100;
  const int h = SND_playsample(bank, 0, &p);
  EXPECT_EQ(Voice(h).volume, 100);
  // Four factors multiply, velocity, level and master volume among them, and 2048383 = 127 x 127 x
  // 127 scales them back: 100 with the others full, and 100 x 64 / 127 = 50 at level 64.
  EXPECT_EQ(Voice(h).finalVolume, 100 * 127 * 127 * 127 / 2048383);
  EXPECT_EQ(SND_setlevel(h, 64), h & 0xFF);
  EXPECT_EQ(Voice(h).finalVolume, 100 * 127 * 64 * 127 / 2048383);
  EXPECT_EQ(SND_setlevel(h, 64), 0);
  EXPECT_EQ(SND_setmastervolume(0), 0);
  // No tick has run since the call: the master volume reaches sounding voices at once.
  EXPECT_EQ(Voice(h).finalVolume, 0);
  SND_setmastervolume(127);
  EXPECT_EQ(SND_setdirection(h, 0x1000, 30000), h & 0xFF);
  EXPECT_EQ(Voice(h).azimuth, 0x1000);  // pan 64 is angle 0
  EXPECT_EQ(Voice(h).elevation, 16383);
  SND_setdirection(h, 0, -30000);
  EXPECT_EQ(Voice(h).elevation, -16384);
}

// Each zone has its own length, so a voice's length tells which zone was chosen.
TEST(Zones, VelocityAndKeyChooseZonesAndOverlapsFormAGroup) {
  Library lib;
  Zone soft = Looped(1000);
  soft.tags.Value(1, 0).Value(2, 63);
  Zone loud = Looped(3000);
  loud.tags.Value(1, 64).Value(2, 127);
  Zone any = Looped(5000);
  Zone high = Looped(7000);
  high.tags.Value(3, 80).Value(4, 127);
  const int bank = AddBank(bankwrite::WriteBank({bankwrite::Sample{{soft, loud}}, bankwrite::Sample{{soft, any}}, bankwrite::Sample{{high}}}));
  SndParams p = Params();
  const int one = SND_playsample(bank, 0, &p);
  EXPECT_EQ(Voice(one).length, 3000);
  EXPECT_EQ(Voice(one).group, 0);
  EXPECT_EQ(SND_playsample(bank, 2, &p), kSndNoSlot);  // no zone for key 60

  // Velocity 10 fits both soft (0 to 63) and any (no limits set), so two voices start as one
  // group; the returned handle is that of the later zone, which leads.
  p.velocity = 10;
  const int last = SND_playsample(bank, 1, &p);
  ASSERT_GE(last, 0);
  const snd::Voice leader = Voice(last);
  EXPECT_EQ(leader.length, 5000);
  EXPECT_NE(leader.group, 0);
  EXPECT_EQ(leader.leader, 1);
  // The other zone's voice is in the same group, and a setter on the group reaches both.
  int member = -1;
  for (int i = 0; i < snd::gLib.voiceCount; ++i) {
    const snd::Voice& v = snd::gLib.voices[i];
    if (v.state && v.handle >= 0 && v.handle != last && v.group == leader.group) member = v.handle;
  }
  ASSERT_GE(member, 0);
  EXPECT_EQ(Voice(member).length, 1000);
  EXPECT_EQ(SND_setlevel(member, 10), member & 0xFF);
  EXPECT_EQ(Voice(last).level, 10 << 16);
  EXPECT_EQ(SND_stop(member), member & 0xFF);
  EXPECT_EQ(SND_isdone(last), 1);
}

TEST(Zones, TheGroupLeaderWaitsForItsGroup) {
  Library lib;
  // The leader (started last) is short, the other zone long.
  const Zone longer = sound_test::ToneZone(sound_test::Constant(4000, 100.0f));
  const Zone shorter = sound_test::ToneZone(sound_test::Constant(300, 100.0f));
  const int bank = AddBank(bankwrite::WriteBank({bankwrite::Sample{{longer, shorter}}}));
  const SndParams p = Params();
  const int h = SND_playsample(bank, 0, &p);
  // 1000 frames are past the leader's 300 samples but inside the other zone's 4000, so state 2 is
  // a leader that has finished and waits. 5000 frames in all end both.
  sound_test::Render(1000);
  EXPECT_EQ(SND_isdone(h), 0);
  EXPECT_EQ(Voice(h).state, 2);
  sound_test::Render(4000);
  EXPECT_EQ(SND_isdone(h), 1);
  for (int i = 0; i < snd::gLib.voiceCount; ++i) EXPECT_EQ(snd::gLib.voices[i].state, 0) << i;
}

TEST(Zones, MultichannelSoundsTakeOneVoicePerChannel) {
  Library lib;
  Zone z = sound_test::ToneZone(sound_test::Constant(2000, 1000.0f));
  z.channels = 2;
  // Opposite signs tell the channels apart in the output.
  z.data.push_back(bankwrite::EncodePcm16(sound_test::Constant(2000, -1000.0f)));
  const int bank = AddBank(sound_test::OneSampleBank(z));
  const SndParams p = Params();
  const int h = SND_playsample(bank, 0, &p);
  ASSERT_GE(h, 0);
  const snd::Voice v = Voice(h);
  EXPECT_EQ(v.channels, 2);
  ASSERT_GE(v.secondary[0], 0);
  EXPECT_EQ(snd::gLib.voices[v.secondary[0]].primary, v.index);
  // The second channel's voice has no handle of its own; it is reached through its primary, and
  // stopping that stops both.
  EXPECT_EQ(snd::gLib.voices[v.secondary[0]].handle, -1);
  // Left channel on the left speaker, right on the right: a stereo source on stereo output.
  const auto out = sound_test::Render(1000);
  const auto left = sound_test::Side(out, 0), right = sound_test::Side(out, 1);
  EXPECT_GT(left[500], 0);
  EXPECT_LT(right[500], 0);
  EXPECT_EQ(SND_stop(h), h & 0xFF);
  EXPECT_EQ(snd::gLib.voices[v.secondary[0]].state, 0);
}

}  // namespace
