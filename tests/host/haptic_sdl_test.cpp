// Force effects of the device layer as SDL receives them: scaling, times, triggers, directions,
// conditions and the square wave SDL lacks.
#include <gtest/gtest.h>

#include "host/hapticsdl.h"

namespace {

using namespace host;

// Converts effect descriptions with SdlHapticEffect and checks the SDL effect field by field.
// Described fills in shared defaults, and a test overwrites what it varies before converting. The
// description only points at the axes and direction in the same object and at the caller's
// parameters, so both must outlive the conversion. Forces arrive on a scale of 10000 and leave on
// SDL's 16-bit scales, while microseconds become milliseconds.
struct Described {
  uint32_t axes[2] = {0, 4};
  int32_t direction[2] = {9000, 0};
  FFEnvelope envelope = {10000, 250000, 5000, 500000};
  EffectDesc desc;

  template <typename T>
  Described(const T& params, uint32_t axisCount = 2, uint32_t gain = 10000) {
    desc.flags = kEffectPolar;
    desc.duration = 1500000;
    desc.gain = gain;
    desc.triggerButton = kJoystickButtonOffset + 2;
    desc.triggerRepeat = 40000;
    desc.axisCount = axisCount;
    desc.axes = axes;
    desc.direction = direction;
    // T keeps array types, so a pair of conditions gives the size of both and a single one the
    // size of one; the axis count is 2 either way.
    desc.paramSize = sizeof params;
    desc.params = &params;
  }
};

TEST(HapticSdl, ConstantForceScalesByGainAndKeepsItsParts) {
  FFConstant c{-10000};
  Described d(c, 2, 5000);
  d.desc.envelope = &d.envelope;
  std::vector<Uint16> samples;
  SDL_HapticEffect e = SdlHapticEffect(EffectType::Constant, d.desc, true, &samples);
  EXPECT_EQ(e.type, SDL_HAPTIC_CONSTANT);
  // Half gain turns -10000 into -5000, and -5000 * 32767 / 10000 = -16383.5 loses its fraction
  // toward zero.
  EXPECT_EQ(e.constant.level, -16383);
  EXPECT_EQ(e.constant.length, 1500u);
  EXPECT_EQ(e.constant.button, 3);  // buttons count from 1; 0 is none
  EXPECT_EQ(e.constant.interval, 40);
  EXPECT_EQ(e.constant.direction.type, SDL_HAPTIC_POLAR);
  EXPECT_EQ(e.constant.direction.dir[0], 9000);
  EXPECT_EQ(e.constant.attack_length, 250);
  // Gain applies to the envelope too: attack level 10000 gives 16383, not 32767.
  EXPECT_EQ(e.constant.attack_level, 16383);
  EXPECT_EQ(e.constant.fade_length, 500);

  d.desc.duration = kInfinite;
  d.desc.triggerButton = kNoTrigger;
  d.desc.envelope = nullptr;
  d.desc.axisCount = 1;
  d.axes[0] = 4;  // y only: a Cartesian direction along it
  // desc.axes points at d.axes, so this conversion reads the axis just written, though the polar
  // flag is still set.
  e = SdlHapticEffect(EffectType::Constant, d.desc, true, &samples);
  EXPECT_EQ(e.constant.length, SDL_HAPTIC_INFINITY);
  EXPECT_EQ(e.constant.button, 0);
  EXPECT_EQ(e.constant.attack_length, 0);
  EXPECT_EQ(e.constant.direction.type, SDL_HAPTIC_CARTESIAN);
  EXPECT_EQ(e.constant.direction.dir[0], 0);
  EXPECT_EQ(e.constant.direction.dir[1], 1);
}

TEST(HapticSdl, ASquareIsTwoSamplesOfHalfAPeriod) {
  struct Case {
    FFPeriodic wave;
    int16_t first, second;
  };
  // The levels are offset plus and minus magnitude: 5000 with offset 2000 gives 7000 and -3000, so
  // 22936 and -9830. In the last row 20000 is held to 10000, and phase 71999 wraps to 35999, past
  // the half at 18000, so the low level comes first.
  const Case cases[] = {
      {{10000, 0, 0, 100000}, 32767, -32767},
      {{5000, 2000, 0, 100000}, 22936, -9830},  // offset moves both
      {{10000, 0, 18000, 100000}, -32767, 32767},  // half a period on: starts low
      {{20000, 0, 35999 + 36000, 100000}, -32767, 32767},
  };
  for (const Case& c : cases) {
    Described d(c.wave);
    std::vector<Uint16> samples;
    SDL_HapticEffect e = SdlHapticEffect(EffectType::Square, d.desc, true, &samples);
    ASSERT_EQ(e.type, SDL_HAPTIC_CUSTOM);
    EXPECT_EQ(e.custom.channels, 1);
    EXPECT_EQ(e.custom.samples, 2);
    EXPECT_EQ(e.custom.period, 50);
    // The effect borrows the vector's buffer, so the vector must stay alive and unresized while
    // the effect is in use.
    ASSERT_EQ(e.custom.data, samples.data());
    EXPECT_EQ(static_cast<int16_t>(samples[0]), c.first);
    EXPECT_EQ(static_cast<int16_t>(samples[1]), c.second);
  }
  // A device without custom effects plays the nearest periodic one.
  FFPeriodic wave{10000, 0, 9000, 100000};
  Described d(wave);
  std::vector<Uint16> samples;
  SDL_HapticEffect e = SdlHapticEffect(EffectType::Square, d.desc, false, &samples);
  EXPECT_EQ(e.type, SDL_HAPTIC_SINE);
  EXPECT_EQ(e.periodic.period, 100);
  EXPECT_EQ(e.periodic.phase, 9000);
  EXPECT_EQ(e.periodic.magnitude, 32767);
  EXPECT_TRUE(samples.empty());
}

TEST(HapticSdl, ConditionsByAxisAndCustomSamples) {
  FFCondition two[2] = {{1000, 10000, -5000, 10000, 5000, 2000}, {-1000, 2000, 2000, 0, 0, 0}};
  Described d(two);
  std::vector<Uint16> samples;
  SDL_HapticEffect e = SdlHapticEffect(EffectType::Spring, d.desc, true, &samples);
  EXPECT_EQ(e.type, SDL_HAPTIC_SPRING);
  EXPECT_EQ(e.condition.right_coeff[0], 32767);
  EXPECT_EQ(e.condition.left_coeff[0], -16383);
  EXPECT_EQ(e.condition.right_sat[0], 65535);
  EXPECT_EQ(e.condition.left_sat[0], 32767);
  // Saturation and deadband scale to 65535, coefficients and centre to 32767: 2000 gives 13107
  // here, while a centre of 1000 gives 3276.
  EXPECT_EQ(e.condition.deadband[0], 13107);
  EXPECT_EQ(e.condition.center[0], 3276);
  EXPECT_EQ(e.condition.right_coeff[1], 6553);
  EXPECT_EQ(e.condition.center[1], -3276);
  // One condition holds along both axes.
  Described one(two[0]);
  e = SdlHapticEffect(EffectType::Friction, one.desc, true, &samples);
  EXPECT_EQ(e.type, SDL_HAPTIC_FRICTION);
  EXPECT_EQ(e.condition.right_coeff[1], 32767);
  EXPECT_EQ(e.condition.center[1], 3276);

  const int32_t forces[] = {10000, 0, -10000, 5000};
  FFCustom custom{2, 20000, 2, forces};
  Described c(custom);
  e = SdlHapticEffect(EffectType::Custom, c.desc, true, &samples);
  EXPECT_EQ(e.type, SDL_HAPTIC_CUSTOM);
  EXPECT_EQ(e.custom.channels, 2);
  EXPECT_EQ(e.custom.samples, 2);
  EXPECT_EQ(e.custom.period, 20);
  // Two samples for each of two channels, so four values in all.
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(static_cast<int16_t>(samples[2]), -32767);
  // Samples that aren't there give an empty effect, never a read of them.
  FFCustom none{1, 1000, 500, nullptr};
  Described n(none);
  e = SdlHapticEffect(EffectType::Custom, n.desc, true, &samples);
  EXPECT_EQ(e.custom.samples, 0);
  EXPECT_EQ(e.custom.data, nullptr);
}

}  // namespace
