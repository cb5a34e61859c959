// The track effects: their environment-file sections as Python's configparser writes them (padded
// values, keys in mixed case, a value longer than the profile functions give), the triggers, the
// firings and sound functions against fakes of the particle system and the sound sink, the effect
// maps and their lights, and the built-in effects against the table they were specified with.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/audioclc.h"
#include "cars/cars.h"
#include "host/profile.h"
#include "race/sim.h"
#include "shell/gmesetup.h"
#include "support/tempenv.h"
#include "track/boom.h"
#include "track/cars.h"
#include "track/keytrack.h"
#include "track/trackfx.h"
#include "track_env.h"

namespace {

// Records what the effects ask for. `left` is how many particles may still start: the default of 1
// << 30 is as good as unlimited, and a test lowers it to act out a full particle system.
struct Fake {
  int particles = 0;
  int left = 1 << 30;
  std::vector<tVector3> directions;  // d1 of each particle
  std::vector<tVector3> at;
  std::vector<AudioClc_tWorldSound> sounds;
  std::vector<std::vector<float>> lights;  // x, y, z, type
  // Every successful start hands out this one particle, so the caller has real memory behind the
  // pointer.
  tParticle particle = {};
} gFake;

tParticle* FakeAdd(tParticleType*, const tVector3* p, float, const tVector3* d1, const tVector3*, const tVector3*, int) {
  // A refused start records nothing, so `particles`, `directions` and `at` count only the ones
  // that really started.
  if (gFake.left <= 0) return nullptr;
  --gFake.left;
  ++gFake.particles;
  gFake.directions.push_back(*d1);
  gFake.at.push_back(*p);
  return &gFake.particle;
}
void FakeSound(const AudioClc_tWorldSound* e) { gFake.sounds.push_back(*e); }
// The type is stored as a float so that a whole light compares as one vector of four numbers.
void FakeLight(const tRenderView*, float x, float y, float z, int32_t type) {
  gFake.lights.push_back({x, y, z, static_cast<float>(type)});
}

// Each test writes its effect file with Load, looks an effect up by number and runs it with Fires,
// or calls TrackFx_RunEffect itself when the emitter's state matters. The results are read from
// the effect's count and from gFake.
class TrackFx : public ::testing::Test {
 protected:
  void SetUp() override {
    gFake = Fake{};
    // Static because WorldFx_Set is given its address: the table has to outlive SetUp, until
    // TearDown takes it out again.
    static const tWorldFx kFx = {FakeAdd, nullptr, nullptr, nullptr, nullptr, nullptr, FakeSound, nullptr, FakeLight,
                                 nullptr};
    WorldFx_Set(&kFx);
    gRaceTicks = 0;
    gRaceCars.count = 0;
  }
  void TearDown() override {
    WorldFx_Set(nullptr);
    // The speed test enters the address of a car on its own stack, gone by now, so the count must
    // drop to 0 before anything walks the cars again.
    gRaceCars.count = 0;
    gRaceTicks = 0;
  }

  // Writes the file through configparser ("section|key|value" items) and loads it.
  void Load(const std::vector<std::string>& items) {
    path_ = env_.path("Tr.ini");
    std::vector<std::string> args = {path_};
    args.insert(args.end(), items.begin(), items.end());
    bool ok = false;
    tracktest::RunPython("figures_ini.py", args, &ok);
    // A failed assertion leaves only Load, not the test that called it.
    ASSERT_TRUE(ok);
    // The script wrote the file behind the back of the profile functions, so what they hold in
    // memory is dropped before the load.
    profile::ClearCache();
    TrackFx_LoadFile(path_);
  }

  // Fires of one effect over ticks from..to (inclusive) at a fresh emitter.
  std::vector<int32_t> Fires(TrackFx_tEffect* e, int32_t from, int32_t to, int32_t id = 0, float angle = 0.0f) {
    std::vector<int32_t> ticks;
    // The final 9 comes back in the sound events, whose id is 9 * 65536 when `id` is 0.
    tTrackLight emitter = {200, 0, {1.0f, 2.0f, 3.0f}, angle, 9};
    for (int32_t t = from; t <= to; ++t) {
      gRaceTicks = t;
      // The count runs on from one call to the next, so a firing shows as a change against the
      // value before the pass, not as a value of its own.
      const int before = e->count;
      TrackFx_RunEffect(e, &emitter, id);
      if (e->count != before) ticks.push_back(t);
    }
    return ticks;
  }

  testsupport::TempEnv env_;
  std::string path_;
};

TEST_F(TrackFx, ASectionWithoutTriggerIsConstantAndPaddedMixedCaseKeysFillItsType) {
  Load({"Sfx200|Number|  3  ", "Sfx200|LIFE|40", "Sfx200|speedy| 2.5", "Sfx200|Argb|[10, 20]",
        "Sfx200|fade|[1,2,3,4]", "Sfx200|addititve|1", "Sfx200|ART|  cst2 ", "Sfx200|splatterArt|nothing",
        "Sfx200|fountain|sfx201", "sfx201|fountain|sfx216", "sfx202|fountain|sfx199", "sfx203|trigger|BOGUS",
        "sfx203|triggerdata|12", "sfx204|trigger|RACERANDOM", "sfx204|triggerdata|900", "sfx205|audiofunc|campfire",
        "sfx206|audiofunc|CAMPFIRE", "sfx207|trigger|TWISTER"});
  TrackFx_tEffect* e = TrackFx_Effect(200);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->trigger, kFxConstant);
  // File effects start at 200 and their types at index 0, so sfx200 fills entry 0, sfx201 entry 1,
  // and sfx215 the last one, entry 15.
  const tParticleType& t = gTrackFxFileTypes[0];
  EXPECT_EQ(e->particleType, &t);
  EXPECT_EQ(t.id, 25);
  EXPECT_EQ(t.number, 3);
  EXPECT_EQ(t.life, 40);
  EXPECT_EQ(t.speedY, 2.5f);
  // [10, 20] gives the two highest bytes, 0x0A and 0x14; the two low bytes stay 0. The fade below
  // has all four values and so fills the whole word.
  EXPECT_EQ(t.argb, 0x0A140000u) << "the bytes not given keep their value";
  EXPECT_EQ(t.fade, 0x01020304u);
  EXPECT_EQ(t.renderFlags, 0x81u);
  EXPECT_EQ(t.splatterFlags, 0x80u);
  EXPECT_EQ(t.texture, &gTrackFxCst[2]) << "texture names without case";
  EXPECT_EQ(t.splatterTexture, nullptr);
  // `fountain` becomes a pointer to the named effect's type. Only names from sfx200 to sfx215
  // resolve here; the numbers just outside, 199 and 216, leave it null.
  EXPECT_EQ(t.trail, &gTrackFxFileTypes[1]);
  EXPECT_EQ(gTrackFxFileTypes[1].trail, nullptr) << "sfx216 names no effect";
  EXPECT_EQ(gTrackFxFileTypes[2].trail, nullptr) << "nor does sfx199";
  // A wrong trigger name is not the same as a missing one: this section falls to the speed
  // trigger, while sfx200 above, with no trigger key, is constant.
  EXPECT_EQ(TrackFx_Effect(203)->trigger, kFxSpeed) << "an unknown trigger name";
  EXPECT_EQ(TrackFx_Effect(203)->parameter, 12);
  EXPECT_EQ(TrackFx_Effect(204)->parameter, 255) << "race-random clamped to 1..255";
  EXPECT_EQ(TrackFx_Effect(205)->sound, nullptr) << "sound functions match with case";
  EXPECT_STREQ(TrackFx_SoundFunctionName(TrackFx_Effect(206)->sound), "CAMPFIRE");
  // 65537 is 0x00010001, a 1 in each 16-bit half, the same word that PULSEROTATE makes of [0, 0].
  EXPECT_EQ(TrackFx_Effect(207)->parameter, 65537) << "a two-value form without its data";
  EXPECT_EQ(TrackFx_Effect(199), nullptr);
  EXPECT_EQ(TrackFx_Effect(216), nullptr);
  EXPECT_EQ(TrackFx_Effect(110), nullptr);

  // Without a trigger it fires on every pass, each particle of its number.
  EXPECT_EQ(Fires(e, 1, 5).size(), 5u);
  // Five passes with a number of 3 start 15 particles.
  EXPECT_EQ(gFake.particles, 15);
}

TEST_F(TrackFx, PulseRotateOfZeroZeroFiresOnOddTicksHalfATurnOn) {
  Load({"sfx200|trigger|PULSEROTATE", "sfx200|triggerdata|[0, 0]", "sfx200|number|1"});
  TrackFx_tEffect* e = TrackFx_Effect(200);
  // Two values share the parameter, one in each 16-bit half, and a 0 is raised to 1 in both.
  EXPECT_EQ(e->parameter, 0x00010001);
  EXPECT_EQ(Fires(e, 1, 6, 0, 0.125f), (std::vector<int32_t>{1, 3, 5}));
  ASSERT_EQ(gFake.directions.size(), 3u);
  // Angle 0.125 + 0.5 turns: d1 = (cos, 0, sin) of 0.625 turns.
  EXPECT_NEAR(gFake.directions[0].x, std::cos(0.625 * 2 * M_PI), 1e-5);
  // 0.625 turns is 225 degrees, so x and z both come out near -0.7071.
  EXPECT_NEAR(gFake.directions[0].z, std::sin(0.625 * 2 * M_PI), 1e-5);
}

// The effects keep the race clock, not the count of ticks done: behind the pause menu the clock
// stands on an even tick and a pulse that fires on odd ones stays quiet however many ticks pass.
TEST_F(TrackFx, PulsesKeepTheRaceClockWhateverTheTicksDone) {
  Load({"sfx200|trigger|PULSEROTATE", "sfx200|triggerdata|[0, 0]", "sfx200|number|1"});
  TrackFx_tEffect* e = TrackFx_Effect(200);
  tTrackLight emitter = {200, 0, {1.0f, 2.0f, 3.0f}, 0.0f, 9};
  for (const int32_t clock : {2, 3}) {
    gRaceTicks = clock;
    const int before = e->count;
    // The global itself is the loop variable and runs from 10 to 17, four even and four odd
    // values. An effect that followed it would fire 4 times for either clock; following the race
    // clock gives 0 at 2 and 8 at 3.
    for (gSimTicksDone = 10; gSimTicksDone < 18; ++gSimTicksDone) TrackFx_RunEffect(e, &emitter, 0);
    EXPECT_EQ(e->count - before, clock % 2 ? 8 : 0) << "race clock " << clock;
  }
  // The fixture resets gRaceTicks but not this counter, so the test puts it back itself.
  gSimTicksDone = 0;
}

TEST_F(TrackFx, ACarAtExactlyTheParameterSpeedDoesNotSetOffASpeedEmitter) {
  Load({"sfx200|trigger|BUMP", "sfx200|triggerdata|10", "sfx200|number|1"});
  TrackFx_tEffect* e = TrackFx_Effect(200);
  Cars_tCar car{};
  car.body.position = {1.0f, 2.0f, 3.0f};
  // With the identity orientation the car's axes are the world's, so distances to the box can be
  // read straight off the coordinates.
  car.body.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  car.body.halfExtents = {0.9f, 0.6f, 2.0f};
  car.body.horizontalSpeed = 10.0f;
  gRaceCars.cars[0] = &car;
  gRaceCars.count = 1;
  tTrackLight emitter = {200, 0, {1.0f, 2.0f, 5.4f}, 0.0f, 0};  // 2.4 ahead: inside the box grown by 0.5
  gRaceTicks = 1;
  TrackFx_RunEffect(e, &emitter, 0);
  EXPECT_EQ(emitter.state, 0) << "exactly the parameter speed";
  // The speed has to be above the parameter: 10.0 against 10 left the state at 0, and 10.5 sets
  // it.
  car.body.horizontalSpeed = 10.5f;
  TrackFx_RunEffect(e, &emitter, 0);
  EXPECT_EQ(emitter.state, 1);
  EXPECT_EQ(e->count, 0) << "it fires from the next pass on";
  // The car is moved far off to show that the firing now hangs on the emitter's state alone and no
  // longer on the car.
  car.body.position.z = 500.0f;
  TrackFx_RunEffect(e, &emitter, 0);
  EXPECT_EQ(e->count, 1) << "and keeps firing once touched";
  // Outside the grown box nothing happens.
  tTrackLight apart = {200, 0, {1.0f, 2.0f, 505.6f}, 0.0f, 0};
  // The car at z = 500 reaches 2.0 + 0.5 = 2.5 ahead and this emitter is 5.6 away, so it stays
  // untouched although 10.5 is fast enough.
  TrackFx_RunEffect(e, &apart, 0);
  EXPECT_EQ(apart.state, 0);
}

TEST_F(TrackFx, BzzztIsSilentWhenNoParticleStartedAndOthersPlayRegardless) {
  Load({"sfx200|number|2", "sfx200|audiofunc|BZZZT", "sfx201|number|2", "sfx201|audiofunc|FLIES"});
  // No particle can start for either effect, so the two passes that follow differ only in their
  // sound function: BZZZT asks for a started particle, FLIES does not.
  gFake.left = 0;
  Fires(TrackFx_Effect(200), 1, 1);
  EXPECT_TRUE(gFake.sounds.empty());
  Fires(TrackFx_Effect(201), 1, 1);
  ASSERT_EQ(gFake.sounds.size(), 1u);
  EXPECT_EQ(gFake.sounds[0].kind, 1);
  EXPECT_EQ(gFake.sounds[0].material, 36);
  EXPECT_EQ(gFake.sounds[0].eventId, 9 * 65536);
  // One start is allowed although the effect's number is 2; the second is refused, and the sound
  // still plays.
  gFake.left = 1;
  gFake.sounds.clear();
  Fires(TrackFx_Effect(200), 2, 2);
  ASSERT_EQ(gFake.sounds.size(), 1u) << "one particle started: it buzzes";
  EXPECT_EQ(gFake.sounds[0].kind, 5);
  // The sample may be any of 61, 62 and 63, so the test holds it to the range and not to one
  // value.
  EXPECT_GE(gFake.sounds[0].sample, 61);
  EXPECT_LE(gFake.sounds[0].sample, 63);
  EXPECT_EQ(gFake.sounds[0].range, 40.0f);
}

TEST_F(TrackFx, RaceRandomFiresOnEveryPassOrNeverWithinARace) {
  Load({"sfx200|trigger|RACERANDOM", "sfx200|triggerdata|3"});
  TrackFx_tEffect* e = TrackFx_Effect(200);
  int always = 0, never = 0;
  // Four seeds with eight ids give 32 cases. The last seed is above 2^31, so it also covers a seed
  // with its top bit set.
  for (uint32_t seed : {1u, 2u, 77u, 4000000000u}) {
    GmeSetup_Set32(kRsRaceSeed, seed);
    for (int32_t id = 0; id < 8; ++id) {
      const size_t n = Fires(e, 1, 40, id).size();
      // Seed and id settle the matter for the whole race: 40 ticks give 0 or 40 firings, and
      // anything between would mean a new draw on each pass.
      EXPECT_TRUE(n == 0 || n == 40) << seed << " " << id << " " << n;
      (n == 40 ? always : never)++;
    }
  }
  // Both outcomes must turn up among the 32 cases, or a trigger stuck on one answer would pass the
  // check above.
  EXPECT_GT(always, 0);
  EXPECT_GT(never, 0);
}

TEST_F(TrackFx, SingularityRandomAndTwisterFollowTheirParameters) {
  Load({"sfx200|trigger|SINGULARITY", "sfx200|triggerdata|3", "sfx201|trigger|RANDOM", "sfx201|triggerdata|1",
        "sfx202|trigger|TWISTER", "sfx202|triggerdata|[4, 8]", "sfx202|number|1"});
  // With a parameter of 3 the firing ends after tick 3 and does not start again up to tick 10.
  EXPECT_EQ(Fires(TrackFx_Effect(200), 1, 10), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Fires(TrackFx_Effect(201), 1, 10).size(), 10u) << "random with 1: every pass";
  // With [4, 8], tick 8 completes one turn, so the particle starts 4 along x from the emitter: 1 +
  // 4 = 5, at the emitter's own height of 2.
  Fires(TrackFx_Effect(202), 8, 8);
  ASSERT_EQ(gFake.at.size(), 1u);
  EXPECT_NEAR(gFake.at[0].x, 1.0f + 4.0f, 1e-4) << "u = 1 turn: radius along x";
  EXPECT_EQ(gFake.at[0].y, 2.0f);
}

// The effect maps: entries classified in order, an unmatched value left zero (light 0 at the
// object's origin), and a value cut to 255 characters as the profile functions cut it.
TEST_F(TrackFx, EffectMapsClassifyTheirEntriesAndDrawTheirLights) {
  // Both long values have 300 characters and differ only in where PATCH starts. After 250 fillers
  // the cut at 255 falls right behind the word, since 250 + 5 = 255; after 251 it takes the H. The
  // word alone decides the kind, as the numbers behind it are lost either way.
  const std::string patchAt250 = std::string(250, 'x') + "PATCH 5 LOOP 1 AT 0.1 TO 0.9 DIST 30 FRAME 0" +
                                 std::string(2, ' ') + "tail";
  const std::string patchAt251 = std::string(251, 'x') + "PATCH 5 LOOP 1 AT 0.1 TO 0.9 DIST 30 FRAME 0" +
                                 std::string(1, ' ') + "tail";
  ASSERT_EQ(patchAt250.size(), 300u);
  Load({"ANIMAP 3|num|20", "ANIMAP 3|effect1|SFX7 POS[1.0, 2.0, 3.0] ANGLE0.25 KEYED 0 AT 0 TO 0",
        "ANIMAP 3|effect2|nothing here", "ANIMAP 3|Effect3|PATCH 12 LOOP 3 AT 0.5 TO 0.25 DIST 40 FRAME 2",
        "ANIMAP 3|EFFECT4|SPRINKLER", "ANIMAP 3|effect5|REPLAYPOINT 9",
        "ANIMAP 3|effect6|SFX104 POS[0, 0, 0] ANGLE0 KEYED 1 AT 5 TO 2", "ANIMAP 3|effect7|" + patchAt250,
        "ANIMAP 3|effect8|" + patchAt251, "animap 4|num|-3", "ANIMAP 257|num|2"});
  // Map numbers count from 1 and the array from 0, so ANIMAP 3 is entry 2 and map 256 is entry
  // 255.
  const TrackFx_tMap& m = gTrackFxMaps[2];
  // The file asks for 20 entries but gives only eight, so the entries behind those have no value
  // of their own.
  EXPECT_EQ(m.count, 12) << "num clamped to 12";
  EXPECT_EQ(m.entries[0].kind, kFxEntryEffect);
  EXPECT_EQ(m.entries[0].id, 7);
  EXPECT_EQ(m.entries[0].angle, 0.25f);
  EXPECT_EQ(m.entries[0].z, 3.0f);
  EXPECT_EQ(m.entries[1].kind, 0);
  EXPECT_EQ(m.entries[1].id, 0) << "an unmatched value stays all zero";
  EXPECT_EQ(m.entries[2].kind, kFxEntryPatch);
  EXPECT_EQ(m.entries[2].patch, 12);
  EXPECT_EQ(m.entries[2].loop, 3);
  EXPECT_EQ(m.entries[2].until, 0.25f);
  EXPECT_EQ(m.entries[2].distance, 40);
  EXPECT_EQ(m.entries[2].frame, 2);
  EXPECT_EQ(m.entries[3].kind, kFxEntrySound);
  EXPECT_STREQ(TrackFx_SoundFunctionName(m.entries[3].function), "SPRINKLER");
  EXPECT_EQ(m.entries[4].kind, kFxEntryReplay);
  EXPECT_EQ(m.entries[4].replayPoint, 9);
  EXPECT_EQ(m.entries[6].kind, kFxEntryPatch) << "PATCH within the first 255 characters";
  EXPECT_EQ(m.entries[7].kind, 0) << "cut to 255 characters: PATC";
  EXPECT_EQ(m.entries[7].patch, 0);
  // A negative num is clamped as well: -3 becomes 0, an empty map.
  EXPECT_EQ(gTrackFxMaps[3].count, 0);
  EXPECT_EQ(gTrackFxMaps[255].count, 0) << "ANIMAP 257 is no map";

  // Lights of the map for an object at (10, 0, 0) turned a quarter about y: the light 7 entry and
  // the zero entries (light 0 at the object's origin); the effect entry (104) and the others draw
  // nothing.
  const std::vector<uint8_t> bytes = Anim_WriteTrack(3, 8, {tAnimKey{}, tAnimKey{}});
  // The track is a view into `bytes`, which must stay alive and unchanged for as long as it is
  // used.
  const auto* track = reinterpret_cast<const tAnimTrack*>(bytes.data());
  const tVector3 at = {10.0f, 0.0f, 0.0f};
  const tMatrix3 quarter = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  TrackFx_DrawObjectLights(nullptr, &at, &quarter, 3, track);
  ASSERT_GE(gFake.lights.size(), 2u);
  // The offset (1, 2, 3) is multiplied onto the matrix rows: 1 * (0, 0, -1) + 2 * (0, 1, 0) + 3 *
  // (1, 0, 0) = (3, 2, -1). Adding the object's place gives (13, 2, -1).
  EXPECT_EQ(gFake.lights[0], (std::vector<float>{10.0f + 3.0f, 2.0f, -1.0f, 7.0f}));
  EXPECT_EQ(gFake.lights[1], (std::vector<float>{10.0f, 0.0f, 0.0f, 0.0f}));
  for (size_t i = 1; i < gFake.lights.size(); ++i) EXPECT_EQ(gFake.lights[i][3], 0.0f);
  gFake.lights.clear();
  // Three ways to draw nothing: a map without entries, map 0, which would be index -1, and an
  // object without an animation track.
  TrackFx_DrawObjectLights(nullptr, &at, &quarter, 256, track);
  TrackFx_DrawObjectLights(nullptr, &at, &quarter, 0, track);
  TrackFx_DrawObjectLights(nullptr, &at, &quarter, 3, nullptr);
  EXPECT_TRUE(gFake.lights.empty());
}

TEST_F(TrackFx, NameLookupsGoBothWays) {
  Load({});
  EXPECT_EQ(TrackFx_TriggerByName("CONSTANT"), kFxConstant);
  EXPECT_EQ(TrackFx_TriggerByName("PULSEROTATE90"), kFxPulseRotate90);
  // Triggers match with case, so this counts as an unknown name and gets the speed trigger;
  // texture names below match without case.
  EXPECT_EQ(TrackFx_TriggerByName("constant"), kFxSpeed);
  EXPECT_EQ(TrackFx_SoundFunctionByName("NULL"), nullptr);
  EXPECT_STREQ(TrackFx_SoundFunctionName(nullptr), "NULL");
  for (const char* n : {"CAMPFIRE", "SPRAY", "SPRINKLER", "TORNADO", "FLIES", "BZZZT", "FIREWORKSPRAY"})
    EXPECT_STREQ(TrackFx_SoundFunctionName(TrackFx_SoundFunctionByName(n)), n);
  EXPECT_EQ(TrackFx_TextureByName("Cst3"), &gTrackFxCst[3]);
  EXPECT_STREQ(TrackFx_TextureName(&gTrackFxCst[1]), "CST1");
  EXPECT_STREQ(TrackFx_TextureName(nullptr), "NULL");
  EXPECT_EQ(TrackFx_ParticleTypeByName("sfx215"), &gTrackFxFileTypes[15]);
  EXPECT_EQ(TrackFx_ParticleTypeByName("sfx216"), nullptr);
  EXPECT_EQ(TrackFx_ParticleTypeName(&gTrackFxFileTypes[4]), "sfx204");
  // Only the file types have names. A built-in type gives "NULL", so its name does not lead back
  // to it.
  EXPECT_EQ(TrackFx_ParticleTypeName(&gTrackFxBuiltInTypes[0]), "NULL");
}

// The built-in types, field by field, as the table they were specified with gives them.
TEST_F(TrackFx, BuiltInTypesMatchTheirTable) {
  Load({});
  // The columns stand in the order of the rows below, which are filled by position: moving a
  // member here shifts every value after it.
  struct Row {
    int32_t first, number, life, tickDelay;
    float sy, sz, sx, sv, v, r, rv, gravity, rotation, vortex, drag, size, growth, variance;
    uint32_t argb, fade, argbv, flags, streaky;
    float dist;
  };
  const Row rows[9] = {
      {25, 1, 96, 6, 0, 3, 0, 0.5, 0, 0, 0, 0.1, 0.02, 0, 0.98, 0.5, 4, 0.5, 0x7FFFFFFF, 0x7F705040, 0, 0x80, 0, 250},
      {26, 30, 38, 256, 3, 8, 8, 0.5, 0, 0, 0, -0.28125, 0, 0, 1, 0.01, 0, 0, 0xFFFFFFFF, 0x7F00FFFF, 0, 0x01, 1, 100},
      {27, 1, 128, 12, 5, 1, 1, 2, 0.05, 1, 0, -0.06875, 0.01, 0, 0.98, 5, 6, 0.5, 0xA47F7F7F, 0xA47F7F3F, 0, 0x81, 0,
       300},
      {28, 1, 256, 24, 0, 1, 1, 2, 0.2, 0.05, 0.0053125, -0.05625, 0.15, 1, 0.95, 0.25, 0, 0.25, 0xFFFFFFFF, 0,
       0x00007FFF, 0x00, 0, 90},
      {29, 1, 8, 0, 1, 0, 0, 0.5, 0.1, 0.05, 0.046875, 0, 0, 0, 1, 0.2, 0.35, 0.25, 0xFFFFFFFF, 0xFF007FFF, 0, 0x01, 0,
       150},
      {30, 1, 128, 6, 3, 0, 0, 0.5, 0, 0, 0, 0.1, 0.02, 0, 0.98, 0.75, 6, 0.5, 0x7FFFFFFF, 0x7F705040, 0, 0x80, 0, 250},
      {31, 1, 128, 1, 0, 3, 0, 0.5, 0.05, 0, 0.015625, 0.078125, 0.01, 0.5, 0.97, 0.75, 3, 0.5, 0x7F7F7F7F, 0x7F7F7F7F,
       0, 0x81, 0, 150},
      {32, 1, 84, 0, 2, 6, 0, 0, 0.05, 0, 0.003125, -0.1, 0.15, 0, 1, 0.1, 2.5, 0.5, 0xD46F6F7F, 0xD46F6F7F, 0, 0x81, 0,
       300},
      {33, 1, 96, 24, 0.2, 0, 0.25, 4, 0.2, 0.05, 0.0053125, 0.05625, 0.15, 1, 0.9, 0.025, 0, 0.25, 0xFFFFFFFF,
       0xFF00FFFF, 0x40004080, 0x01, 0, 90},
  };
  // Row i is checked against built-in type i, whose id is 25 + i, so the rows must keep the order
  // of the array.
  for (int i = 0; i < 9; ++i) {
    const Row& w = rows[i];
    const tParticleType& t = gTrackFxBuiltInTypes[i];
    // Adds the row number to each failure; without it the nine passes could not be told apart.
    SCOPED_TRACE(i);
    EXPECT_EQ(t.id, w.first);
    EXPECT_EQ(t.number, w.number);
    EXPECT_EQ(t.life, w.life);
    EXPECT_EQ(t.tickDelay, w.tickDelay);
    EXPECT_FLOAT_EQ(t.speedY, w.sy);
    EXPECT_FLOAT_EQ(t.speedZ, w.sz);
    EXPECT_FLOAT_EQ(t.speedX, w.sx);
    EXPECT_FLOAT_EQ(t.speedVariance, w.sv);
    EXPECT_FLOAT_EQ(t.spinV, w.v);
    EXPECT_FLOAT_EQ(t.spinR, w.r);
    EXPECT_FLOAT_EQ(t.spinRV, w.rv);
    EXPECT_FLOAT_EQ(t.gravity, w.gravity);
    EXPECT_FLOAT_EQ(t.rotation, w.rotation);
    EXPECT_FLOAT_EQ(t.vortex, w.vortex);
    EXPECT_FLOAT_EQ(t.drag, w.drag);
    // Set for the fourth type alone, id 28, so it is tested by index and has no column.
    EXPECT_EQ(t.bottomHeavy, i == 3 ? 1 : 0);
    EXPECT_FLOAT_EQ(t.size, w.size);
    EXPECT_FLOAT_EQ(t.growth, w.growth);
    EXPECT_FLOAT_EQ(t.variance, w.variance);
    EXPECT_EQ(t.argb, w.argb);
    EXPECT_EQ(t.fade, w.fade);
    EXPECT_EQ(t.argbVariance, w.argbv);
    EXPECT_EQ(t.renderFlags, w.flags);
    EXPECT_EQ(t.streak, w.streaky);
    EXPECT_FLOAT_EQ(t.renderDist, w.dist);
    EXPECT_EQ(t.trail, nullptr);
    // Only ids 31 and 32 splatter, both with the same values, so these too are told by index.
    const bool splatters = i == 6 || i == 7;
    EXPECT_EQ(t.numSplatters, splatters ? 5 : 0);
    EXPECT_EQ(t.splatterLife, splatters ? 128 : 0);
    EXPECT_EQ(t.splatterFlags, splatters ? 0x01u : 0u);
    EXPECT_FLOAT_EQ(t.splatterMaxSize, splatters ? 0.2f : 0.0f);
    EXPECT_FLOAT_EQ(t.splatterVariance, splatters ? 0.25f : 0.0f);
    EXPECT_EQ(t.splatterArgb, splatters ? 0x7FECECFFu : 0u);
    EXPECT_EQ(t.splatterRandom, 0.0f);
    EXPECT_EQ(t.splatterMaxPerPlayer, splatters ? 60 : 0);
  }
  // The ten effects: their types, parameters and sounds.
  const int types[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 7};
  // Ten effects share nine types: 107 and 109 both use type 7 and differ in sound, trigger and
  // parameter.
  const char* sounds[10] = {"NULL", "NULL", "NULL", "NULL", "CAMPFIRE", "NULL", "NULL", "SPRAY", "NULL", "SPRINKLER"};
  for (int i = 0; i < 10; ++i) {
    const TrackFx_tEffect* e = TrackFx_Effect(100 + i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->particleType, &gTrackFxBuiltInTypes[types[i]]) << i;
    EXPECT_STREQ(TrackFx_SoundFunctionName(e->sound), sounds[i]) << i;
    EXPECT_EQ(e->trigger, i == 9 ? kFxPulseRotate : kFxConstant) << i;
    // 0x001A0200 holds two values, 26 in the high half and 512 in the low. Effect 108 carries a 10
    // although its trigger is constant.
    EXPECT_EQ(e->parameter, i == 9 ? 0x001A0200 : i == 8 ? 10 : 0) << i;
  }
}

TEST_F(TrackFx, CountsRestartAndARunBeforeTheFirstTickDoesNothing) {
  Load({"sfx200|number|1"});
  TrackFx_tEffect* e = TrackFx_Effect(200);
  Fires(e, 1, 3);
  EXPECT_EQ(e->count, 3);
  TrackFx_ResetCounts();
  EXPECT_EQ(e->count, 0);
  gRaceTicks = 0;
  TrackFx_RunTick();
  // The 3 are from the three passes above: the reset clears the effect's count, not the fake's,
  // and the run at clock 0 adds none.
  EXPECT_EQ(gFake.particles, 3);
}

}  // namespace
