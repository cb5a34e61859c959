/*
 * Translates one effect description into a zeroed SDL effect: the switch on the effect type sets
 * SDL's type, and a short-lived builder fills the matching union member. Timing, trigger and
 * direction go through one shared step, with the envelope added for all but the conditions. Custom
 * samples go into the caller's vector, which the returned effect points into, so that vector must
 * stay alive and unchanged while the effect is in use.
 */
#include "host/hapticsdl.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

// Scales a level where 10000 is full, then the gain, where 10000 is also full. Each division drops
// its fraction: 5000 at gain 5000 gives 16383, then 8191. The 64-bit steps leave room for the
// products, and results beyond full scale stop at 32767 either way.
int16_t Level(int64_t value, uint32_t gain) {
  int64_t v = value * 32767 / 10000 * static_cast<int64_t>(std::min<uint32_t>(gain, 10000)) / 10000;
  return static_cast<int16_t>(std::clamp<int64_t>(v, -32767, 32767));
}
// 10000 becomes 65535 and 5000 becomes 32767; larger values stay at 65535.
uint16_t Unsigned16(uint32_t value) {
  return static_cast<uint16_t>(std::min<uint64_t>(uint64_t{value} * 65535 / 10000, 65535));
}
// Drops the part below a millisecond, so 1500 gives 1 and 999 gives 0; long times stop at 65535
// ms.
uint16_t Milliseconds16(uint32_t microseconds) {
  return static_cast<uint16_t>(std::min<uint32_t>(microseconds / 1000, 65535));
}

// Keeps a reference to the description and a pointer to the vector, so both must outlive it.
class Builder {
 public:
  Builder(const EffectDesc& desc, std::vector<Uint16>* samples) : s_(desc), samples_(samples) {}

  // Copies no more than the description's block holds: a short or null block leaves the remaining
  // fields zero.
  template <typename T>
  T Params() const {
    T value{};
    if (s_.params) std::memcpy(&value, s_.params, std::min<size_t>(sizeof value, s_.paramSize));
    return value;
  }

  template <typename T>
  void Common(T& e) const {
    e.direction = Direction();
    // The infinite value is tested before the division, which would turn it into a finite length.
    e.length = s_.duration == kInfinite ? SDL_HAPTIC_INFINITY : s_.duration / 1000;
    // SDL's trigger numbers start at 1, with 0 for none: the first joystick button gives 1, the
    // 32nd gives 32, and anything outside that range gives 0.
    e.button = s_.triggerButton >= kJoystickButtonOffset && s_.triggerButton < kJoystickButtonOffset + 32
                   ? static_cast<Uint16>(s_.triggerButton - kJoystickButtonOffset + 1)
                   : 0;
    e.interval = Milliseconds16(s_.triggerRepeat);
  }

  // Conditions have no envelope.
  template <typename T>
  void CommonWithEnvelope(T& e) const {
    Common(e);
    // Without an envelope its fields keep the zeros the effect was cleared to.
    if (!s_.envelope) return;
    const FFEnvelope& v = *s_.envelope;
    e.attack_length = Milliseconds16(v.attackTime);
    e.attack_level = static_cast<Uint16>(Level(v.attackLevel, s_.gain));
    e.fade_length = Milliseconds16(v.fadeTime);
    e.fade_level = static_cast<Uint16>(Level(v.fadeLevel, s_.gain));
  }

  void Periodic(SDL_HapticEffect& e, Uint16 kind, const FFPeriodic& w) const {
    e.type = kind;
    CommonWithEnvelope(e.periodic);
    e.periodic.period = Milliseconds16(w.period);
    e.periodic.magnitude = Level(std::min<uint32_t>(w.magnitude, 10000), s_.gain);
    e.periodic.offset = Level(w.offset, s_.gain);
    // A full turn is 36000, so 45000 wraps to 9000 and the result fits 16 bits.
    e.periodic.phase = static_cast<Uint16>(w.phase % 36000);
  }

  void Custom(SDL_HapticEffect& e, uint32_t channels, uint32_t samplePeriod, const int32_t* forces,
              size_t count) const {
    e.type = SDL_HAPTIC_CUSTOM;
    CommonWithEnvelope(e.custom);
    uint32_t ch = std::clamp<uint32_t>(channels, 1, 255);
    // The limit keeps count / ch within the 16-bit sample field. Two channels of 100 samples give
    // 200 values and a sample count of 100; null forces give no samples and a null data pointer.
    count = forces ? std::min<size_t>(count, size_t{65535} * ch) : 0;
    samples_->resize(count);
    for (size_t i = 0; i < count; ++i) (*samples_)[i] = static_cast<Uint16>(Level(forces[i], s_.gain));
    e.custom.channels = static_cast<Uint8>(ch);
    e.custom.period = Milliseconds16(samplePeriod);
    e.custom.samples = static_cast<Uint16>(count / ch);
    e.custom.data = samples_->empty() ? nullptr : samples_->data();
  }

  void Conditions(SDL_HapticEffect& e) const {
    Common(e.condition);
    FFCondition c[2] = {};
    // A block too short for two conditions is read as one, with any bytes it lacks left zero.
    size_t count = s_.paramSize >= sizeof c ? 2 : 1;
    if (s_.params) std::memcpy(c, s_.params, std::min<size_t>(count * sizeof(FFCondition), s_.paramSize));
    // One condition holds along both axes; two give x and y their own.
    for (size_t axis = 0; axis < 2; ++axis) {
      const FFCondition& a = c[count == 2 ? axis : 0];
      e.condition.right_sat[axis] = Unsigned16(a.positiveSaturation);
      e.condition.left_sat[axis] = Unsigned16(a.negativeSaturation);
      e.condition.right_coeff[axis] = Level(a.positiveCoefficient, s_.gain);
      e.condition.left_coeff[axis] = Level(a.negativeCoefficient, s_.gain);
      e.condition.deadband[axis] = Unsigned16(static_cast<uint32_t>(std::max(a.deadBand, 0)));
      // The fixed 10000 leaves the centre unscaled by the gain, which would otherwise move it;
      // only the coefficients follow the gain.
      e.condition.center[axis] = Level(a.offset, 10000);
    }
  }

 private:
  SDL_HapticDirection Direction() const {
    SDL_HapticDirection d{};
    if ((s_.flags & kEffectPolar) && s_.axisCount >= 2 && s_.direction) {
      d.type = SDL_HAPTIC_POLAR;
      d.dir[0] = s_.direction[0];
    } else {
      // One axis: the force acts along it; its sign comes with the magnitude.
      d.type = SDL_HAPTIC_CARTESIAN;
      // Axis values 0, 4 and 8 select entries 0, 1 and 2, and larger ones also land on 2. With no
      // axes given, the line below falls back to the first entry.
      for (uint32_t i = 0; s_.axes && i < std::min<uint32_t>(s_.axisCount, 3); ++i)
        d.dir[std::min<uint32_t>(s_.axes[i] / 4, 2)] = 1;
      if (!d.dir[0] && !d.dir[1] && !d.dir[2]) d.dir[0] = 1;
    }
    return d;
  }

  const EffectDesc& s_;
  std::vector<Uint16>* samples_;
};

}  // namespace

SDL_HapticEffect SdlHapticEffect(EffectType type, const EffectDesc& desc, bool playsCustom,
                                 std::vector<Uint16>* samples) {
  SDL_HapticEffect e;
  // Clears the whole union, so fields that no case sets are zero whichever member is used.
  std::memset(&e, 0, sizeof e);
  Builder b(desc, samples);
  switch (type) {
    case EffectType::Constant:
      e.type = SDL_HAPTIC_CONSTANT;
      b.CommonWithEnvelope(e.constant);
      e.constant.level = Level(b.Params<FFConstant>().magnitude, desc.gain);
      break;
    case EffectType::Ramp: {
      FFRamp r = b.Params<FFRamp>();
      e.type = SDL_HAPTIC_RAMP;
      b.CommonWithEnvelope(e.ramp);
      e.ramp.start = Level(r.start, desc.gain);
      e.ramp.end = Level(r.end, desc.gain);
      break;
    }
    case EffectType::Custom: {
      FFCustom c = b.Params<FFCustom>();
      b.Custom(e, c.channels, c.samplePeriod, c.forces, size_t{c.channels} * c.samples);
      break;
    }
    case EffectType::Square: {
      FFPeriodic w = b.Params<FFPeriodic>();
      if (!playsCustom) {
        b.Periodic(e, SDL_HAPTIC_SINE, w);
        break;
      }
      int32_t magnitude = static_cast<int32_t>(std::min<uint32_t>(w.magnitude, 10000));
      // Magnitude 6000 with offset 1000 gives 7000 and -5000; a period of 20000 microseconds then
      // holds each for 10 ms. Custom copies both values into the vector, so this local array need
      // not outlive the call.
      int32_t forces[2] = {w.offset + magnitude, w.offset - magnitude};
      // A phase of half a period or more starts low.
      if (w.phase % 36000 >= 18000) std::swap(forces[0], forces[1]);
      b.Custom(e, 1, w.period / 2, forces, 2);
      break;
    }
    case EffectType::Sine: b.Periodic(e, SDL_HAPTIC_SINE, b.Params<FFPeriodic>()); break;
    case EffectType::Triangle: b.Periodic(e, SDL_HAPTIC_TRIANGLE, b.Params<FFPeriodic>()); break;
    case EffectType::SawtoothUp: b.Periodic(e, SDL_HAPTIC_SAWTOOTHUP, b.Params<FFPeriodic>()); break;
    case EffectType::SawtoothDown: b.Periodic(e, SDL_HAPTIC_SAWTOOTHDOWN, b.Params<FFPeriodic>()); break;
    case EffectType::Spring: e.type = SDL_HAPTIC_SPRING; b.Conditions(e); break;
    case EffectType::Damper: e.type = SDL_HAPTIC_DAMPER; b.Conditions(e); break;
    case EffectType::Inertia: e.type = SDL_HAPTIC_INERTIA; b.Conditions(e); break;
    case EffectType::Friction: e.type = SDL_HAPTIC_FRICTION; b.Conditions(e); break;
  }
  return e;
}

}  // namespace host
