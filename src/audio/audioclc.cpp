/*
 * Turns the race's cars, helicopter and object events into positioned sounds, and picks contact
 * samples and the player's engine mix. AudioClc_Update is the pass that drives it: it places the
 * listener, then sounds the player's car, the helicopter, the nearest other cars and the nearest
 * queued events. The listener comes first because the later steps measure distance, direction and
 * Doppler shift against it. Sustained channels live by refresh flags in gState: a flagged channel
 * that no step renews during a pass is stopped at its end. AudioClc_PlayObjectSound either queues
 * an event for the next pass or plays it at once.
 */
#include "audio/audioclc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "audio/audiocop.h"
#include "audio/audioeng.h"
#include "audio/audiohost.h"
#include "audio/audioamb.h"
#include "audio/audioann.h"
#include "platform/math.h"
#include "cars/cars.h"
#include "host/crand.h"
#include "render/camera.h"
#include "render/render.h"
#include "shell/gmesetup.h"
#include "shell/racerules.h"
#include "shell/replay.h"
#include "shell/sim.h"
#include "track/cars.h"
#include "track/frd.h"
#include "track/copter.h"
#include "track/interim.h"

AudioClc_tListener gAudioListener;

namespace {

// Channels 0 to 66 can carry a refresh flag. Higher channels are never stopped by the sweep in
// AudioClc_Update.
constexpr int kRefreshChannels = 67;
constexpr int kQueueMax = 32;
constexpr int kNearest = 6;
// Six id-bound channels run from 55 to 60, directly below the overflow channel, so a larger
// kNearest would run into 61 and 62.
constexpr int kIdChannels = 55, kOverflowChannel = 61, kAnimChannel = 62;
constexpr int kHeardMax = 4;
constexpr float kHeardRange = 75.0f;

// One in-range event of the current pass. The plain distance orders the list, while the squared
// one goes to the playback calls.
struct Ranked {
  AudioClc_tWorldSound event;
  float distance;
  int32_t distance2;
};

// Smoothing memory that must outlast a pass, indexed by CarSlot.
struct PerCar {
  int32_t rev;          // the level the opponent's engine moves toward, 2 a tick
  int32_t load;         // the throttle's load before smoothing
  int32_t smoothLoad;
};

struct State {
  // 0 is untracked, 1 is renewed, and 2 is marked at the start of a pass and still waiting to be
  // renewed.
  uint8_t refresh[kRefreshChannels];
  AudioClc_tWorldSound queue[kQueueMax];
  int queued;
  Ranked nearest[kNearest];
  int ranked;
  // The event id that owns channel 55 + index, or -1 when free. Zero counts as taken, so a zeroed
  // State needs the fill done in AudioClc_Reset.
  int32_t ids[kNearest];
  Cars_tCar* heard[kHeardMax];
  int heardCount;
  PerCar cars[kCarsMax];
  int32_t wrongWay;
  int hornHeld;
  // Set once an engine failure has been handled, so the one-shot for it is not started again every
  // pass.
  int failureLatch;
  // The common mix: the engine's start state and level, and the tyre thump's tick counter.
  int engineState;
  int engineLevel;
  uint32_t cadenceTicks;
  tVector3 lastCamera;
  int haveLastCamera;
};
State gState;
tAudioRaceHooks gHooks{};
// Not cleared by AudioClc_Reset, so ids given out before and after a reset do not collide.
int32_t gNextEventId = 0;
int gLastImpact = -1;

// The world sounds handed in, for the diagnostics.
constexpr int kWorldLog = 256;
// A ring that keeps the latest 256 events. The oldest one is at gWorldLogStart.
AudioClc_tWorldSound gWorldLog[kWorldLog];
int gWorldLogStart = 0, gWorldLogCount = 0;

tVector3 Sub(const tVector3& a, const tVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const tVector3& a, const tVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
tVector3 Row(const tMatrix3& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// Squared distance to the listener. It saturates because casting a float beyond the int32_t range
// is undefined; 2147483520 is the largest float below 2^31.
int32_t Distance2(const tVector3& p) {
  const tVector3 d = Sub(p, gAudioListener.position);
  const float v = Dot(d, d);
  return v >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(v);
}

bool Replay() { return Replay_GetPlayState() != 0; }
int32_t Range() { return AudioCmn_Range(); }

bool CameraIsInCar() {
  const Camera_tCamera* cam = Camera_GetCurrent();
  return cam && ((cam->flags & 2) || cam->type == 5);
}

Cars_tCar* PlayerCar() {
  const int32_t own = static_cast<int32_t>(GmeSetup_Get32(kRsOwnCar));
  return own >= 0 && own < gRaceCars.count ? gRaceCars.cars[own] : nullptr;
}

// A null car or an index out of range falls back to slot 0, so the result can always index an
// array of kCarsMax entries.
int CarSlot(const Cars_tCar* car) {
  const int i = car ? car->carIndex : 0;
  return i >= 0 && i < kCarsMax ? i : 0;
}

// Channels outside the tracked range are ignored, so callers may pass one such as 71 without a
// check.
void Refresh(int channel) {
  if (channel >= 0 && channel < kRefreshChannels) gState.refresh[channel] = 1;
}

// Falls in a straight line from 127 at distance 0 to 0 at the range. Callers here pass squared
// distances, so loudness holds up well with real distance: with range 5625 (75 squared), a source
// 37.5 away has distance 1406 and still gets 95.
int LevelIn(int32_t range, int32_t distance) {
  if (range <= 0 || distance >= range) return 0;
  return static_cast<int>(int64_t{127} * (range - distance) / range);
}

// The factor is 16.16 fixed point: 65536 keeps the base, and 32768 turns 64 into 32.
int PitchOf(int32_t factor, int base) { return static_cast<int>(static_cast<int64_t>(base) * factor / 65536); }

// The impact bank's sample for a material type.
int MaterialSample(int kind, int type) {
  // Drawn before the switch, so each call uses exactly one random number, even for types with a
  // single sample.
  const int r = static_cast<int>(host::CrtRand());
  if (kind == 4 && type == 17) {
    // 63 is listed twice, so it comes up in half of the picks.
    static const int kFixed[4] = {63, 28, 63, 113};
    return kFixed[r % 4];
  }
  switch (type) {
    case 7: return 98 + r % 2;    // "GarbagCan"
    case 8: return 100;           // "Hydrant"
    case 9: return 104 + r % 2;   // "ParkingMeter"
    case 10: return 96 + r % 2;   // "Dumpster"
    case 11: return 103;          // "SteelBarrel"
    case 12: return 101 + r % 2;  // "MetalFence"
    case 13: return 106;          // "HayBale"
    case 14: return 107;          // "Bush"
    case 16: return 80 + r % 2;   // "Cardboard"
    case 17:                      // "Metal"
    case 18: {                    // "Stone"
      static const int kHard[4] = {82, 28, 84, 85};
      return kHard[r % 4];
    }
    case 19: return 24 + r % 2;   // "Rubber"
    case 20: return 51 + r % 8;   // "Glass"
    case 28: return r % 100 < 51 ? 82 : 48;
    default: return 86 + r % 4;   // "Wood"
  }
}

// The knock-over bank's sample of an object type, -1 none.
int KnockOverSample(int type) {
  // Indexed by type - 30: type 32 reads entry 2 and yields sample 1.
  static const int kSamples[8] = {0, 3, 1, 4, 5, 2, 6, 7};
  return type >= 30 && type <= 37 ? kSamples[type - 30] : -1;
}

// Ranges are squared: 62500 means 250 units and 1225 means 35. The default 0 makes RankEvent drop
// the event, since no squared distance is below 0.
int32_t KnockOverRange(int type) {
  switch (type) {
    case 30: case 35: return 1225;
    case 31: case 32: case 36: return 100;
    case 33: return 62500;
    case 34: return 1600;
    case 37: return 625;
    default: return 0;
  }
}

int32_t RangeSquared(float range) {
  const float v = range * range;
  return v >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(v);
}

// The squared audible range of a queued event's kind.
int32_t AudibleRange(const AudioClc_tWorldSound& e) {
  switch (e.kind) {
    case 1: return KnockOverRange(e.material);
    case 2: case 3: case 4: return 5625;
    default: return RangeSquared(e.range);
  }
}

// A channel without a handle counts as idle. Otherwise the host is asked while the sound lock is
// held.
bool ChannelIdle(int channel) {
  const AudioCmn_tChannel& ch = gAudioChannels[channel];
  if (ch.handle < 0) return true;
  AudioSndLocked lock;
  return gAudioHost->isdone(ch.handle) != 0;
}

void LogWorldSound(const AudioClc_tWorldSound& e) {
  // When the ring is full this index equals the start, so the oldest entry is overwritten and the
  // start then moves on by one.
  gWorldLog[(gWorldLogStart + gWorldLogCount) % kWorldLog] = e;
  if (gWorldLogCount < kWorldLog)
    ++gWorldLogCount;
  else
    gWorldLogStart = (gWorldLogStart + 1) % kWorldLog;
}

// Hooks are optional. These wrappers answer 0 or false for an unset one, so the rest of the code
// needs no null checks.
int32_t CountdownTime(const Cars_tCar* car) { return gHooks.carCountdownTime ? gHooks.carCountdownTime(car) : 0; }
int32_t StartTime(const Cars_tCar* car) { return gHooks.carStartTime ? gHooks.carStartTime(car) : 0; }
int32_t PreStartTime() { return gHooks.preStartTime ? gHooks.preStartTime() : 0; }
bool HasFinished(const Cars_tCar* car) { return gHooks.carHasFinished && gHooks.carHasFinished(car) != 0; }

// Inserts an event into the list of nearest ones, kept in ascending distance. The comparison is
// strict, so of two equally distant events the earlier one stays in front.
void RankEvent(const AudioClc_tWorldSound& e) {
  const int32_t d2 = Distance2(e.position);
  if (d2 >= AudibleRange(e)) return;
  const float d = std::sqrt(static_cast<float>(d2));
  int at = gState.ranked;
  while (at > 0 && gState.nearest[at - 1].distance > d) --at;
  if (at >= kNearest) return;
  // Slots from here down to the insert position shift by one. With six ranked and a new event at
  // 2, entries 2 to 4 move to 3 to 5 and the old entry 5 drops out.
  const int last = std::min(gState.ranked, kNearest - 1);
  for (int i = last; i > at; --i) gState.nearest[i] = gState.nearest[i - 1];
  gState.nearest[at] = {e, d, d2};
  if (gState.ranked < kNearest) ++gState.ranked;
}

// Releases ids whose event is not among the ranked ones. Kind 8 does not count because it plays on
// its own channel. This has to run after ranking and before playing, so that new events can take
// the freed slots.
void FreeStaleIds() {
  for (int32_t& id : gState.ids) {
    if (id < 0) continue;
    bool heard = false;
    for (int i = 0; i < gState.ranked; ++i)
      if (gState.nearest[i].event.eventId == id && gState.nearest[i].event.kind != 8) heard = true;
    // Only the binding ends here. The sound itself stops in the refresh sweep, unless a new event
    // takes over the channel in the same pass.
    if (!heard) id = -1;
  }
}

// The id-bound channel of a continuous event, or the overflow channel when all six are taken.
int BoundChannel(int32_t id) {
  // An id that is already bound keeps its channel, so a continuing sound does not jump between
  // channels from pass to pass.
  for (int s = 0; s < kNearest; ++s)
    if (gState.ids[s] == id) return kIdChannels + s;
  // Only an unbound id gets this far. Bindings whose sample has ended are given up first, so their
  // slots can be reused.
  for (int s = 0; s < kNearest; ++s)
    if (gState.ids[s] >= 0 && ChannelIdle(kIdChannels + s)) gState.ids[s] = -1;
  for (int s = 0; s < kNearest; ++s)
    if (gState.ids[s] < 0) {
      gState.ids[s] = id;
      return kIdChannels + s;
    }
  return kOverflowChannel;
}

void PlayRankedEvent(const Ranked& r) {
  const AudioClc_tWorldSound& e = r.event;
  // Kinds 6 and 8 bring their own sample number; for kind 1 the object type decides it.
  const int sample = e.kind == 6 || e.kind == 8 ? e.sample : KnockOverSample(e.material);
  if (sample < 0) return;
  const int32_t factor = AudioClc_DopplerFactor(&e.position, &e.velocity, &gAudioListener.velocity);
  // Leaving here also skips the refresh, so a sound kept on this channel from the last pass is
  // stopped by the sweep.
  if (factor < 0) return;
  const int direction = AudioClc_Direction(&e.position);
  const int channel = e.kind == 8 ? kAnimChannel : BoundChannel(e.eventId);
  // One time in a hundred, type 33 adds a second sample from 48 to 51 on channel 72. The random
  // number is only drawn for that type.
  if (e.kind == 1 && e.material == 33 && host::CrtRand() % 100 == 0)
    AudioCmn_PlayAtDistance(72, 48 + static_cast<int>(host::CrtRand() % 4), 64, factor, r.distance2, direction, 11250);
  AudioCmn_PlayAtDistance(channel, sample, 64, factor, r.distance2, direction, AudibleRange(e));
  Refresh(channel);
}

// The listener: the current camera, moving with the player's car, or in a replay with the camera.
void PlaceListener() {
  const Camera_tCamera* cam = Camera_GetCurrent();
  // Render view 0 stands in while there is no current camera.
  tVector3 position = gRenderViewCameras[0].position;
  tMatrix3 orientation = gRenderViewCameras[0].orientation;
  if (cam) {
    position = cam->position;
    orientation = cam->orientation;
  }
  gAudioListener.position = position;
  gAudioListener.right = Row(orientation, 0);
  gAudioListener.forward = Row(orientation, 2);
  if (Replay()) {
    // The first pass after a reset has no earlier position. A zero step keeps the jump from the
    // origin from being heard as a huge velocity.
    const tVector3 step = gState.haveLastCamera ? Sub(position, gState.lastCamera) : tVector3{0, 0, 0};
    // In a replay the camera moves independently of the car, so its step over one pass, scaled by
    // 32, serves as the velocity.
    gAudioListener.velocity = {step.x * 32.0f, step.y * 32.0f, step.z * 32.0f};
    gAudioListener.hasVelocity = 1;
  } else if (const Cars_tCar* car = PlayerCar()) {
    gAudioListener.velocity = car->body.velocity;
    gAudioListener.hasVelocity = 1;
  } else {
    gAudioListener.velocity = {0, 0, 0};
    gAudioListener.hasVelocity = 0;
  }
  // Recorded outside replays too, so the first replay pass already has a position to measure its
  // step from.
  gState.lastCamera = position;
  gState.haveLastCamera = 1;
}

int Clamp127(int64_t v) { return v < 0 ? 0 : v > 127 ? 127 : static_cast<int>(v); }

}  // namespace

// Copies the table, so the caller need not keep it. Null clears all hooks.
void AudioClc_SetRaceHooks(const tAudioRaceHooks* hooks) { gHooks = hooks ? *hooks : tAudioRaceHooks{}; }

// Clears the mixing state, the listener and the last impact sample. Hooks, the event id counter
// and the world sound log are left alone.
void AudioClc_Reset() {
  gState = State{};
  for (int32_t& id : gState.ids) id = -1;
  for (auto& d : gState.nearest) d.distance = 10000.0f;
  gAudioListener = AudioClc_tListener{};
  gLastImpact = -1;
}

// The first id is 1. Ids must not be negative, because -1 marks a free channel slot.
int32_t AudioClc_NewEventId() { return ++gNextEventId; }
void AudioClc_EmptyHook(Cars_tCar*, int) {}
int AudioClc_RefreshFlag(int channel) {
  return channel >= 0 && channel < kRefreshChannels ? gState.refresh[channel] : 0;
}
// Slot 0 is the nearest car as of the last AudioClc_FindHeardCars; slots beyond the heard count
// give null.
Cars_tCar* AudioClc_HeardCar(int slot) {
  return slot >= 0 && slot < gState.heardCount ? gState.heard[slot] : nullptr;
}

int AudioClc_WorldSoundCount() { return gWorldLogCount; }
// Index 0 is the oldest event kept. An index out of range returns an empty event.
AudioClc_tWorldSound AudioClc_WorldSound(int index) {
  if (index < 0 || index >= gWorldLogCount) return {};
  return gWorldLog[(gWorldLogStart + index) % kWorldLog];
}
void AudioClc_ClearWorldSounds() { gWorldLogStart = gWorldLogCount = 0; }

// Returns the pitch factor in 16.16 fixed point as 220 / (220 + vs - vl), where both speeds are
// taken along the line from listener to source. A source closing at 20 on a listener at rest gives
// 220 / 200 = 1.1, or 72089; one receding at 220 gives 0.5, or 32768. A null velocity counts as
// standing still, and a source exactly at the listener gets no shift.
int32_t AudioClc_DopplerFactor(const tVector3* position, const tVector3* velocity, const tVector3* listenerVelocity) {
  tVector3 u = Sub(*position, gAudioListener.position);
  const float length = std::sqrt(Dot(u, u));
  u = length > 0.0f ? tVector3{u.x / length, u.y / length, u.z / length} : tVector3{0, 0, 0};
  const float vs = velocity ? Dot(u, *velocity) : 0.0f;
  // The listener's share is held to 30 either way, so fast driving bends the pitch of its
  // surroundings only so far.
  const float vl = listenerVelocity ? std::clamp(Dot(u, *listenerVelocity), -30.0f, 30.0f) : 0.0f;
  const float denominator = vs - vl + 220.0f;
  // A closing speed of 220 or more has no finite factor. The negative result tells callers to skip
  // the sound.
  if (denominator <= 0.0f) return -65536;
  const float factor = std::clamp(220.0f / denominator, 0.0f, 2.0f);
  return static_cast<int32_t>(factor * 65536.0f);
}

// Angle of the point around the listener, from 0 to 65472 in steps of 64. The mask folds it into
// one turn of 1024 steps.
int32_t AudioClc_Direction(const tVector3* point) {
  const tVector3 d = Sub(*point, gAudioListener.position);
  float across = Dot(d, gAudioListener.right);
  // On a mirrored track left and right change places, so the sound must follow the picture.
  if (GmeSetup_IsMirrored()) across = -across;
  const float ahead = Dot(d, gAudioListener.forward);
  auto fixed = [](float v) {
    // Clamped before the cast to stay inside int32_t. Both components are scaled alike, which
    // leaves the angle unchanged.
    const float f = std::clamp(v * 65536.0f, -2147483520.0f, 2147483520.0f);
    return static_cast<int32_t>(f) >> 8;
  };
  return (MATH_iatan2(fixed(across), fixed(ahead)) & 1023) * 64;
}

// Plain distance, not squared, and truncated: two points less than 1 apart give 0, which callers
// that divide by it must handle.
int32_t AudioClc_Distance(const tVector3* a, const tVector3* b) {
  const tVector3 d = Sub(*a, *b);
  const float v = std::sqrt(Dot(d, d));
  return v >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(v);
}

// Measures from render view 0 rather than gAudioListener. The distance comes back in 16.16 fixed
// point, and across and ahead are fractions of it between -65536 and 65536.
int32_t AudioClc_SourceGeometry(const tVector3* point, int32_t* across, int32_t* ahead) {
  const tRenderViewCamera& listener = gRenderViewCameras[0];
  const tVector3 d{point->x - listener.position.x, point->y - listener.position.y, point->z - listener.position.z};
  auto octagonal = [](float a, float b) {
    a = std::fabs(a), b = std::fabs(b);
    // Estimates a length without a square root as the longer side plus a quarter of the shorter:
    // sides 3 and 4 give 4.75 instead of 5.
    return std::max(a, b) + std::min(a, b) * 0.25f;
  };
  const float estimate = octagonal(octagonal(d.x, d.z), d.y);
  auto fraction = [&](const float* axis) {
    if (estimate <= 0.0f) return 0;
    // The estimate can be shorter than the true distance, as with 4.75 for 5, so a point straight
    // ahead would exceed 1 without the clamp.
    const float f = std::clamp((d.x * axis[0] + d.y * axis[1] + d.z * axis[2]) / estimate, -1.0f, 1.0f);
    return static_cast<int32_t>(f * 65536.0f);
  };
  *across = fraction(listener.orientation.m[0]);
  *ahead = fraction(listener.orientation.m[2]);
  return static_cast<int32_t>(std::min(estimate * 65536.0f, 2147483520.0f));
}

// Logs the event even when audio is off. Kinds 1, 6 and 8 wait in the queue so that the next pass
// can pick the nearest; kinds 2 to 5 and 7 play at once; others are only logged.
void AudioClc_PlayObjectSound(const AudioClc_tWorldSound* event) {
  if (!event) return;
  LogWorldSound(*event);
  if (!gAudio.on) return;
  AudioClc_tWorldSound e = *event;
  switch (e.kind) {
    case 1:
    case 6:
    case 8:
      if (gState.queued >= kQueueMax) return;  // the rest of the tick's events are dropped
      e.strength = std::clamp(e.strength, 0.0f, 1.0f);
      gState.queue[gState.queued++] = e;
      return;
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
      break;
    default:
      return;
  }
  // These kinds play between passes, so they use the listener as the last AudioClc_Update left it.
  const int32_t factor = AudioClc_DopplerFactor(&e.position, &e.velocity, &gAudioListener.velocity);
  if (factor < 0) return;
  const int32_t d2 = Distance2(e.position);
  const int direction = AudioClc_Direction(&e.position);
  switch (e.kind) {
    case 3:
    case 4:
      // Squared ranges again: 625 lets material hits carry 25 units, while 5625 below lets kind 2
      // carry 75.
      AudioCmn_PlayAtDistance(73, MaterialSample(e.kind, e.material), 64, factor, d2, direction, 625);
      break;
    case 2:
      if (const int sample = KnockOverSample(e.material); sample >= 0)
        AudioCmn_PlayAtDistance(72, sample, 64, factor, d2, direction, 5625);
      break;
    case 5:
      AudioCmn_PlayAtDistance(68, e.sample, 64, factor, d2, direction, RangeSquared(e.range));
      break;
    case 7:
      AudioCmn_PlayAtDistance(74, e.sample, 64, factor, d2, direction, RangeSquared(e.range));
      break;
    default:
      break;
  }
}

void AudioClc_PlayCarEvent(Cars_tCar* car, int event) {
  if (!gAudio.on || !car) return;
  // Squared ranges: 100 units in a replay, 75 otherwise.
  const int32_t range = Replay() ? 10000 : 5625;
  auto level = [range](int32_t d2) { return d2 >= range ? 0 : Clamp127(int64_t{127} * (range - d2) / range); };
  // Channels 75 to 82. Cars whose slots differ by 8 share one.
  const int channel = 75 + CarSlot(car) % 8;
  switch (event) {
    case 1: {
      const Cars_tCar* player = PlayerCar();
      // Loudness is taken from the player's car, so the camera's distance does not change it,
      // while the direction is still the listener's.
      const tVector3 from = player ? player->body.position : gAudioListener.position;
      const tVector3 d = Sub(car->body.position, from);
      AudioCmn_PlaySound(channel, 5 + static_cast<int>(host::CrtRand() % 3), 64,
                         level(static_cast<int32_t>(std::min(Dot(d, d), 2147483520.0f))),
                         AudioClc_Direction(&car->body.position));
      break;
    }
    case 2:
      AudioCmn_PlaySound(83, 0, 64, level(Distance2(car->body.position)), 0);
      break;
    case 3:
      AudioCmn_PlaySound(channel, 2, 64, level(Distance2(car->body.position)), AudioClc_Direction(&car->body.position));
      break;
    default:
      break;
  }
}

// Expects a squared distance, which it compares with the common range, and a 16.16 pitch factor.
// Flag-driven sound goes to channel 63, the sustained failure sound to 64 and the single failure
// hit to 83.
void AudioClc_PlayCarDamage(Cars_tCar* car, int direction, int32_t distance, int32_t factor) {
  if (!gAudio.on || !car) return;
  const int32_t range = Range();
  const int e = LevelIn(range, distance);
  const int pitch = PitchOf(factor, 64);
  // Either bit starts the sound; with both set, 0x40 wins and sample 17 plays.
  if (car->fxFlags & 0x60) {
    if (e == 0) {
      AudioCmn_StopChannel(63);
      return;
    }
    AudioCmn_PlaySound(63, car->fxFlags & 0x40 ? 17 : 16, pitch, e, direction);
    Refresh(63);
  }
  // Only one engine-damage value exists in the vehicle status yet.
  const float h = car->status.engineDamage;
  if (h <= 0.5f) return;
  // Loudness grows with speed: at full level 127, a speed of 30 gives 60. A standing car gives 0
  // and is silent.
  const int t = Clamp127(int64_t{e} * 2 * std::labs(std::lround(car->forwardSpeed)) / 127);
  if (h > 0.8f && car->engineFailure) {
    if (t > 0) {
      AudioCmn_PlaySound(64, 23, pitch, t, direction);
      Refresh(64);
    } else {
      AudioCmn_StopChannel(64);
    }
    return;
  }
  if (!car->engineFailure) {
    gState.failureLatch = 0;
  } else if (!gState.failureLatch) {
    if (t > 0) AudioCmn_PlaySound(83, 24 + static_cast<int>(host::CrtRand() & 1), pitch, t, direction);
    // Latched even when the car stood still and nothing played, so the hit does not sound late
    // once the car moves.
    gState.failureLatch = 1;
  }
}

void AudioClc_UpdatePlayerCar(Cars_tCar* car) {
  if (!car) return;
  const tVector3 forward = Row(car->body.orientation, 2);
  // The wrong-way warning.
  if (!Replay() && !HasFinished(car) && RaceRules_Query(kRqWrongWay, car)) {
    // The cosine between the car's heading and the road. Without a slice it becomes 0, which
    // counts as the right way.
    const tTrackSlice* slice = Track_GetSlice(car->body.roadPos.slice);
    float h = slice ? Dot(forward, slice->forward) : 0.0f;
    // Cars flagged as reversed are meant to drive against the slice direction, so the sign flips
    // for them.
    if (car->aiFlags & kCarReversed) h = -h;
    if (h >= 0.0f) {
      gState.wrongWay = 0;
    } else if (car->driveState == 0) {
      ++gState.wrongWay;
      // The warning plays on the 64th, 96th and 128th counted pass and then stays quiet until the
      // car has faced the right way again.
      if (gState.wrongWay == 64 || gState.wrongWay == 96 || gState.wrongWay == 128) AudioCmn_PlayWrongWay();
    }
    // Below -0.5 the car points more than 120 degrees away from the road direction.
    if (h < -0.5f) car->fxFlags |= 0x200;
  } else {
    gState.wrongWay = 0;
  }

  // Outside replays the listener moves with this car, so its pitch is left unshifted.
  const int32_t factor =
      Replay() ? AudioClc_DopplerFactor(&car->body.position, &car->body.velocity, &gAudioListener.velocity) : 65536;
  const int direction = CameraIsInCar() ? 0 : AudioClc_Direction(&car->body.position);
  const int32_t d = AudioClc_Distance(&car->body.position, &gAudioListener.position);
  // 46340 squared is 2147395600 and still fits, but 46341 squared would overflow int32_t.
  const int32_t d2 = d >= 46340 ? INT32_MAX : d * d;
  const float along = Dot(Sub(car->body.position, gAudioListener.position), forward);
  // How far the car points away from the listener, as a 16.16 cosine: positive when facing away,
  // negative when facing the listener. The distance of 0 is taken out first to avoid dividing by
  // it.
  const int32_t facing =
      d == 0 ? 0 : static_cast<int32_t>(std::clamp(along * 65536.0f / static_cast<float>(d), -2147483520.0f, 2147483520.0f));
  // A rev limit of 500 or less (after the top gears' 500) would divide by zero: level 0.
  const int64_t limit = static_cast<int64_t>(AudioEng_RevLimit(car)) - (car->driveState >= 6 ? 500 : 0);
  const int rpmLevel = limit > 0 ? Clamp127(int64_t{car->engine.rpm} * 127 / limit) : 0;

  // The mix comes before AudioEng_UpdateCar because it hands over this pass's engine inputs
  // through AudioEng_SetInputs.
  AudioCmn_MixPlayerCar(car, d2, rpmLevel, factor, direction, car->heading, facing);
  AudioEng_UpdateCar(car);
  AudioClc_PlayCarDamage(car, direction, d2, factor);

  for (int i = 0; i < std::min(car->eventCount, kCarEventsMax); ++i) {
    const int32_t* e = car->events[i];
    const int kind = e[0], channel = e[1], surfaceKind = e[2], surfaceType = e[3];
    const int32_t amount = e[4];
    // Kinds 3 and 5 end a contact sound, but only on the tracked channels. On higher channels they
    // go on to play as a contact.
    if ((kind == 3 || kind == 5) && channel < kRefreshChannels) {
      AudioCmn_StopChannel(channel);
      continue;
    }
    // The contact point is not reported with the event: channel 71 takes the car's direction.
    AudioCmn_PlayContactSound(channel, surfaceKind, surfaceType, amount, d2, direction);
    // The amount is 16.16 fixed point, so a contact above 2.0 sets 0x80 and a weaker one 0x400.
    if (surfaceKind == 6 && (surfaceType == 23 || (surfaceType >= 42 && surfaceType <= 44)))
      car->fxFlags |= amount > 2 * 65536 ? 0x80 : 0x400;
    if (surfaceKind == 21 && amount != 0 &&
        (surfaceType == 1 || surfaceType == 3 || surfaceType == 41 || surfaceType == 43 || surfaceType == 44))
      car->fxFlags |= 0x800;
    // The contact must be reported again on the next pass, or the sweep stops its channel.
    if (channel < kRefreshChannels) Refresh(channel);
  }

  if (car->hornOn) {
    AudioCmn_PlayHorn(d2, PitchOf(factor, 64), direction);
    gState.hornHeld = 1;
  } else if (gState.hornHeld) {
    // hornHeld makes the stop happen once, on release, rather than on each pass without the horn.
    AudioCmn_StopHorn();
    gState.hornHeld = 0;
  }
}

// Only the first helicopter in the list is considered, within 75 units. Once it is farther away
// channel 9 is no longer refreshed, and the sweep ends it.
void AudioClc_FindNearHelicopter() {
  for (int i = 0; i < gCopterList.count && i < 1; ++i) {
    const Newton_tObject* heli = gCopterList.bodies[i];
    if (!heli || !heli->active) continue;
    const int32_t d2 = Distance2(heli->position);
    if (d2 >= 5625) continue;
    const int32_t factor = AudioClc_DopplerFactor(&heli->position, &heli->velocity, &gAudioListener.velocity);
    if (factor < 0) continue;
    AudioCmn_PlayNear(9, 65, 64, factor, d2, AudioClc_Direction(&heli->position));
    Refresh(9);
  }
}

// Sorts the cars in range by distance and keeps at most four. A slot is a rank by nearness, so a
// car can change slots between passes.
int AudioClc_FindHeardCars(int most) {
  most = std::clamp(most, 0, kHeardMax);
  const Cars_tCar* player = PlayerCar();
  const bool othersHeard = GmeSetup_Get32(kRsOnline) != 0;
  struct Near {
    Cars_tCar* car;
    float d;
  } found[kCarsMax];
  int count = 0;
  for (int i = 0; i < gRaceCars.count && i < kCarsMax; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    if (!car || !car->present || car == player || (car->aiFlags & kAiParked)) continue;
    // Cars flagged kCarPerson are left out unless the online setting is on.
    if ((car->carFlags & kCarPerson) && !othersHeard) continue;
    const float d = std::sqrt(static_cast<float>(Distance2(car->body.position)));
    if (d >= kHeardRange) continue;
    int at = count++;
    while (at > 0 && found[at - 1].d > d) {
      found[at] = found[at - 1];
      --at;
    }
    found[at] = {car, d};
  }
  gState.heardCount = std::min(count, most);
  for (int s = 0; s < kHeardMax; ++s) gState.heard[s] = s < gState.heardCount ? found[s].car : nullptr;
  gAudioCarsHeard = gState.heardCount;
  // Slots that lost their car would otherwise keep their AudioCop sound, because nothing updates
  // them any more.
  for (int s = gState.heardCount; s < kHeardMax; ++s)
    if (AudioCop_IsActive(s)) AudioCop_Stop(s);
  return gState.heardCount;
}

void AudioClc_UpdateCar(Cars_tCar* car, int slot) {
  if (!car) return;
  const int32_t factor = AudioClc_DopplerFactor(&car->body.position, &car->body.velocity, &gAudioListener.velocity);
  // Returning before any refresh lets the sweep silence the car's sustained sounds.
  if (factor < 0) return;
  const int32_t d2 = Distance2(car->body.position);
  const int direction = AudioClc_Direction(&car->body.position);
  const Cars_tCar* player = PlayerCar();
  // Difference of the two speed readings, not of the velocity vectors, so two cars driving at
  // equal speed count as 0 whatever their headings.
  const float relative =
      gAudioListener.hasVelocity ? std::fabs(car->speedValue - (player ? player->speedValue : 0.0f)) : car->speedValue;
  const int index = CarSlot(car);
  PerCar& pc = gState.cars[index];

  int target = 0;
  if (car->carFlags & kCarTraffic) {
    // Traffic holds a fixed level and skips the ramp below.
    target = 74;
  } else if (RaceRules_Query(kRqDragStrip, car) || gRaceTicks >= CountdownTime(car) - 128) {
    const int64_t limit = AudioEng_RevLimit(car);
    // Before the start time the engine idles whatever its rpm reads. Earlier than 128 ticks before
    // the countdown time the target stays 0, except on a drag strip.
    const int64_t rpm = gRaceTicks < StartTime(car) ? AudioEng_IdleRpm(car) : car->engine.rpm;
    target = limit > 0 ? Clamp127(rpm * 127 / limit) : 0;
  }
  if (car->carFlags & kCarTraffic) {
    pc.rev = target;
  } else {
    // The min and max keep the 2-a-tick ramp from passing the target, so it cannot swing around
    // it: 99 goes to 100, not 101.
    if (pc.rev < target) pc.rev = std::min(pc.rev + 2, target);
    if (pc.rev > target) pc.rev = std::max(pc.rev - 2, target);
  }
  const int w = pc.rev;

  if (car->carFlags & kCarRacer) {
    const float along = Dot(Sub(car->body.position, gAudioListener.position), Row(car->body.orientation, 2));
    const int32_t f = along > 0.0f ? 65536 : along < 0.0f ? -65536 : 0;  // only its sign counts
    // Racers use channels 19 to 26 and 27 to 34, chosen by car index, so their sounds stay on the
    // same channels when the order of nearness changes.
    AudioCmn_PlayOpponentSound(19 + index % 8, 1, w, factor, d2, direction, f);
    AudioCmn_PlayOpponentSound(27 + index % 8, 0, w, factor, d2, direction, f);
    Refresh(19 + index % 8);
    Refresh(27 + index % 8);
  } else {
    const int32_t speed = static_cast<int32_t>(std::clamp(relative * 65536.0f, -2147483520.0f, 2147483520.0f));
    // These channels follow the nearness slot instead: 11 to 14 for traffic, 15 to 18 for the
    // rest.
    const int channel = car->carFlags & kCarTraffic ? 11 + slot : 15 + slot;
    AudioCmn_PlayTrafficSound(channel, car->carFlags & kCarTraffic ? 1 : 0, w, factor, d2, direction, speed);
    Refresh(channel);
  }

  for (int i = 0; i < std::min(car->eventCount, kCarEventsMax); ++i) {
    const int32_t* e = car->events[i];
    // Tracked contacts of one car share a single channel, 35 to 38 by slot, while events above
    // channel 66 go to 71.
    const int channel = e[1] > 66 ? 71 : 35 + slot;
    AudioCmn_PlayContact(channel, e[2], e[3], e[4], d2, direction);
    if (e[2] == 6 && (e[3] == 23 || (e[3] >= 42 && e[3] <= 44))) car->fxFlags |= e[4] > 2 * 65536 ? 0x80 : 0x400;
    Refresh(channel);
  }

  if (AudioCop_IsActive(slot)) AudioCop_Stop(slot);

  if (car->hornOn) {
    const int32_t range = Range();
    const int level = LevelIn(range, d2);
    const bool special = car->carFlags & kCarTraffic;
    // Traffic horns use the slot channels 39 to 42, and other cars use 43 to 50 by index.
    const int channel = special ? 39 + slot : 43 + index % 8;
    AudioCmn_PlaySound(channel, special ? 10 : 0, PitchOf(factor, special ? 55 : 64), level, direction);
    Refresh(channel);
  }
}

void AudioClc_Update() {
  if (!gAudio.on) return;
  // Every renewed flag is marked as waiting. A step that plays its sound again sets it back to 1.
  for (uint8_t& flag : gState.refresh)
    if (flag == 1) flag = 2;
  PlaceListener();
  if (Cars_tCar* player = PlayerCar()) AudioClc_UpdatePlayerCar(player);
  AudioClc_FindNearHelicopter();
  const int heard = AudioClc_FindHeardCars(kHeardMax);
  for (int s = 0; s < heard; ++s) AudioClc_UpdateCar(gState.heard[s], s);

  // Handles the events queued since the last pass. Ranking must be complete before stale ids are
  // freed and channels handed out.
  for (int i = 0; i < gState.queued; ++i) RankEvent(gState.queue[i]);
  FreeStaleIds();
  for (int i = 0; i < gState.ranked; ++i) PlayRankedEvent(gState.nearest[i]);
  gState.queued = 0;
  gState.ranked = 0;
  for (auto& d : gState.nearest) d.distance = 10000.0f;

  // Flags still at 2 were not renewed in this pass, so their channels stop. Channels never
  // refreshed stay at 0 and are not touched.
  for (int c = 0; c < kRefreshChannels; ++c)
    if (gState.refresh[c] == 2) {
      AudioCmn_StopChannel(c);
      gState.refresh[c] = 0;
    }
}

// ---- The common module's car sounds ----

int AudioCmn_ChooseImpactSound(int strength, int kind, int type) {
  const int r = static_cast<int>(host::CrtRand());
  // Maps strength to one of five samples: above 80, 41 to 80, 21 to 40, 15 to 20, and below 15.
  auto band = [strength](const int (&samples)[5]) {
    if (strength > 80) return samples[0];
    if (strength > 40) return samples[1];
    if (strength > 20) return samples[2];
    if (strength >= 15) return samples[3];
    return samples[4];
  };
  // A repeat of the last sample swaps to one of two neighbours.
  auto swap = [&](int sample, int from, int a, int b) { return sample == from ? (r & 1 ? b : a) : sample; };
  int sample = 0;
  if (kind == 6 && type == 24) {
    sample = 24 + r % 2;
  } else if (kind == 6 && (type == 25 || type == 26 || type == 43)) {
    sample = 28;
  } else if (kind == 6 && type == 27) {
    sample = 51 + r % 8;
  } else if (kind == 6 && type == 28) {
    sample = 48 + r % 3;
  } else if (kind == 6 && type == 29) {
    sample = band({115, 114, 116, 112, 113});
    // Only 112, 113, 114 and 116 have substitutes, so 115 may sound twice in a row.
    if (sample == gLastImpact) {
      if (sample == 112) sample = r & 1 ? 113 : 116;
      else if (sample == 113 || sample == 114) sample = r & 1 ? 112 : 116;
      else if (sample == 116) sample = r & 1 ? 113 : 112;
    }
  } else if (kind == 6 && (type == 44 || type == 45)) {
    // 34 is listed twice and is picked in 2 of 8 draws; the other samples in 1 of 8 each.
    static const int kRoll[8] = {34, 114, 112, 113, 35, 33, 34, 32};
    sample = kRoll[r % 8];
  } else if (kind == 21 && type == 46) {
    sample = 18;
  } else if (kind == 21 && type == 1) {
    sample = band({95, 94, 93, 92, 92});
    // Each swap runs only while the sample still equals the last one. If 93 would repeat, the
    // first swap leaves it, the second turns it into 92 or 94, and the third is skipped.
    if (sample == gLastImpact) {
      sample = swap(sample, 92, 93, 94);
      if (sample == gLastImpact) sample = swap(sample, 93, 92, 94);
      if (sample == gLastImpact) sample = swap(sample, 94, 93, 95);
    }
  } else if (kind == 39) {
    sample = 0;
  } else {
    sample = band({36, 35, 34, 33, 32});
    if (sample == gLastImpact) {
      if (sample == 32 || sample == 35) sample = r & 1 ? 33 : 34;
      else if (sample == 33) sample = r & 1 ? 32 : 34;
      else if (sample == 34) sample = r & 1 ? 33 : 32;
    }
  }
  // One memory serves all callers, so a hit from one car also affects what the next car's hit may
  // repeat.
  gLastImpact = sample;
  return sample;
}

// Takes a squared distance and a 16.16 amount. One-shot channels get an impact sample; loop
// channels get a surface sample that must be kept alive by further calls, and are stopped when the
// amount drops below 1 or no sample fits.
void AudioCmn_PlayContactSound(int channel, int kind, int type, int32_t amount, int32_t distance, int direction) {
  if (!gAudio.on || channel < 0 || channel >= kAudioChannels) return;
  const int32_t range = Range();
  // Contacts fade out at half the squared range, about 71 percent of the real distance. With range
  // 5625 and distance 1406, near is 2813 and the level 63.
  const int64_t near = int64_t{range} - 2 * int64_t{distance};
  int v = range > 0 && near > 0 ? Clamp127(near * 127 / range) : 0;
  // An amount of 10.0 (655360) or more gives full strength 127; 2.0 gives 25.
  const int p = Clamp127(int64_t{amount} * 127 / 655360);
  if (channel == 84 || channel > kAudioLastLoopChannel) {
    const int sample = AudioCmn_ChooseImpactSound(p, kind, type);
    // Sample 0 is only heard from inside the car.
    if (sample == 0 && !CameraIsInCar()) return;
    AudioCmn_PlaySound(channel, sample, 64, v, direction);
    return;
  }
  if (amount < 1) {
    AudioCmn_StopChannel(channel);
    return;
  }
  int sample = -1;
  if (kind == 21) {
    static const int kTypes[8] = {1, 2, 3, 4, 5, 22, 40, 41};
    static const int kSamples[8] = {42, 47, 45, 46, 39, 41, 43, 44};
    for (int i = 0; i < 8; ++i)
      if (type == kTypes[i]) sample = kSamples[i];
  } else if (kind == 6) {
    if (type == 1 || type == 22 || type == 40) sample = 40;
    if (type == 41) sample = 44;
  }
  // Stopping here keeps the previous surface's sound from running on after the surface has
  // changed.
  if (sample < 0 || (channel == 3 && (sample == 47 || sample == 46))) {
    AudioCmn_StopChannel(channel);
    return;
  }
  int pitch = p;
  // Except on channel 2, pitch is fixed by the strength at which the sample began and is reused
  // while that sample holds the channel, so it does not waver with each contact.
  if (channel != 2) {
    if (gAudioChannels[channel].sound == sample && gAudioChannels[channel].handle >= 0)
      pitch = gAudioContactPitch[channel];
    else
      gAudioContactPitch[channel] = static_cast<uint8_t>(p);
  }
  // For these channels and samples loudness also follows strength. Samples 46 and 39 then take
  // their pitch from that loudness, up to 64.
  if (channel == 2 || channel == 3 || channel == 4 || sample == 39 || sample == 46 || sample == 47) {
    v = v * p / 127;
    if (sample == 46 || sample == 39) pitch = std::min(v, 64);
  }
  if (sample == 44) pitch = std::max(pitch - 60, 0);
  AudioCmn_PlaySound(channel, sample, pitch, v, direction);
}

// Shares channel 69 with the race cues, at full level and centred.
void AudioCmn_PlayWrongWay() { AudioCmn_PlaySound(69, 5, 64, 127, 0); }
void AudioCmn_PlayRaceCue(int flag) { AudioCmn_PlaySound(69, flag ? 7 : 6, 64, 127, 0); }

// 0 is waiting for the start, 1 is the start sample playing while the level climbs, and 2 is
// running.
int AudioCmn_EngineState() { return gState.engineState; }

void AudioCmn_MixPlayerCar(Cars_tCar* car, int32_t distance, int, int32_t factor, int direction, int heading,
                           int32_t facing) {
  if (!gAudio.on || !car) return;
  const bool startCalls = RaceRules_Query(kRqDragStrip, car) && RaceRules_Query(kRqDragAudio, car);
  for (int i = 0; i < gRaceCars.count && i < kCarsMax; ++i)
    if (Cars_tCar* other = gRaceCars.cars[i]) {
      if (startCalls)
        AudioCmn_AnnounceStart(other, i);
      else
        AudioCmn_AnnounceLap(other);
    }
  AudioAmb_Update(car, heading);
  AudioAmb_ThunderTick();

  const int F = gAudio.engineFloor, C = gAudio.engineCeiling;
  const int32_t R = Range();
  const bool replay = Replay();
  // The cap keeps the cast to int within range at extreme speeds.
  int s = static_cast<int>(std::min(std::fabs(car->forwardSpeed) * 2.0f, 100000.0f));
  // Passes between thumps, from 8 at rest to 3 at speed. At speed 20, s is 40 and the gap is 6.
  const int cadence = s / 16 > 5 ? 3 : 8 - s / 16;
  int near = 0, tyre = 0;
  if (distance < R) {
    near = static_cast<int>(int64_t{R - distance} * 127 / R);
    tyre = std::min(static_cast<int>(int64_t{s * 11 >> 3} * (R - distance) / R), 127);
  }
  AudioCmn_ApplyReverb(AudioCmn_FindReverbZone(car));
  AudioCmn_MarkRaceAudioRunning();

  // The counter moves on every pass, so the beat keeps its rhythm across surfaces that do not
  // thump.
  const bool tick = cadence > 0 && gState.cadenceTicks++ % static_cast<uint32_t>(cadence) == 0;
  // These boosts come after cadence and tyre level are worked out, so they only raise the channel
  // 0 level at the end.
  if (car->body.covered) s += s / 4;
  const int surface = car->surface;
  bool thump = false;
  if (surface == 2 || surface == 10 || surface == 11 || surface == 13) s += s / 4;
  if (surface == 12) {
    s += s / 4;
    thump = true;
  }
  if (surface == 7) thump = true;
  if (thump && tick && car->wheelLift < 0.2f) AudioCmn_PlaySound(71, 28, 40, tyre / 2, direction);
  if (car->roughGround && car->driveState == 0 && car->traction > 0.9f && car->speedValue > 5.0f && tick &&
      car->wheelLift < 0.2f)
    AudioCmn_PlaySound(71, 28, 64, tyre, direction);

  s = std::min(s, 127);
  // Inside the car the engine is mixed at distance 0. From outside, the channel 0 level is cut to
  // 60 percent, from 127 to 76.
  if (CameraIsInCar())
    distance = 0;
  else
    s = s * 6 / 10;

  PerCar& pc = gState.cars[CarSlot(car)];
  // A nonzero throttle without throttleHeld raises the load by 16 a pass, so it needs 16 passes
  // from 0 to 255.
  int load = car->throttleHeld ? car->throttle : car->throttle != 0 ? pc.load + 16 : 0;
  load = std::clamp(load, 0, 255);
  pc.load = load;
  const int diff = load - pc.smoothLoad;
  // Load rises by half the gap and falls by an eighth: from 0 toward 255 it goes 127, 191, 223.
  // Whole-number division ends a fall up to 7 above its goal.
  pc.smoothLoad = std::clamp(pc.smoothLoad + (diff < 0 ? diff / 8 : diff / 2), 0, 255);
  const int engineLoad = pc.smoothLoad / 2;

  const int span = std::max(C - F, 0);
  // Speed lifts the level from floor to ceiling, reaching it at 32. With floor 40 and ceiling 100,
  // speed 16 adds 30.
  const int G = std::min(static_cast<int>(std::min(std::fabs(car->forwardSpeed), 100000.0f)) * span >> 5, span);
  const int H = replay ? near : 127;
  const int rpmIndex = (AudioEng_RpmFraction(car) * 408 >> 7) + 32;
  const int target = AudioCmn_ScaleVolume(F + G, 1, H * 127 >> 7);

  const int32_t now = gRaceTicks;
  const bool mayStart = RaceRules_Query(kRqPreStart, car) != 0;
  // Before the pre-start time the state is set again on each pass, so the start sequence can begin
  // afresh for a new race.
  if (now < PreStartTime()) {
    if (mayStart) {
      gState.engineState = 0;
    } else {
      gState.engineState = 2;
      car->fxFlags |= 1;
    }
  } else if (gState.engineState == 0 && mayStart) {
    AudioCmn_PlaySound(85, 5 + static_cast<int>(host::CrtRand() % 3), 64, 127, 0);
    gState.engineState = 1;
    gState.engineLevel = 0;
  } else if (gState.engineState == 0) {
    // Without the pre-start rule the engine goes straight to running, with no start sample.
    gState.engineState = 2;
    car->fxFlags |= 1;
  }
  if (gState.engineState == 1) {
    // From 192 ticks before the countdown time the level climbs by 1 a pass. A target that drops
    // below it takes effect at once.
    if (now >= CountdownTime(car) - 192 && gState.engineLevel < target) ++gState.engineLevel;
    if (gState.engineLevel > target) gState.engineLevel = target;
    // When the start sample has ended the engine counts as running, and from the next pass the
    // level equals the target.
    if (ChannelIdle(85)) {
      gState.engineState = 2;
      car->fxFlags |= 1;
    }
  } else if (gState.engineState == 2) {
    gState.engineLevel = target;
  }
  // Muting only zeroes the output. The state and level keep advancing, so unmuting picks up at the
  // right point.
  const int level = gAudio.allMuted ? 0 : gState.engineLevel;

  if (gState.engineState != 0)
    AudioEng_SetInputs(level, rpmIndex, engineLoad, distance, factor, direction, facing);
  else
    AudioEng_SetInputs(0, 0, 0, 0, 0, 0, 0);

  // Plays in every engine state, so this sound follows speed even while the engine inputs are
  // still zero.
  AudioCmn_PlaySound(0, 0, 64, AudioCmn_ScaleVolume(F, 1, s * H >> 7), replay ? direction : 0);
}

int32_t AudioClc_CountdownTime(const Cars_tCar* car) { return CountdownTime(car); }
float AudioClc_TopSpeedReference() { return gHooks.topSpeedReference ? gHooks.topSpeedReference() : 0.0f; }
// The defaults 0, 0 and 1 are written before the hook runs, so all three outputs are set even
// without a hook.
void AudioClc_SetupWords(int32_t* mode, int32_t* flag, int32_t* count) {
  *mode = 0, *flag = 0, *count = 1;
  if (gHooks.setupWords) gHooks.setupWords(mode, flag, count);
}
