// The key-track player: sampling at the edges of a track's keys and loop, the .can files' scan
// and rescale, and the playback slots. Python's struct module reproduces the rescale of the
// demo's .can files in single precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/registry.h"
#include "race/sim.h"
#include "shell/paths.h"
#include "support/paths.h"
#include "track/anim.h"
#include "track/keytrack.h"
#include "track_env.h"

namespace {

tAnimKey KeyAt(int32_t x, int32_t y, int32_t z) { return {x, y, z, {0, 0, 0, 0x4000}}; }

// A track's bytes, kept 4-byte aligned as a loaded file is.
struct Track {
  explicit Track(const std::vector<uint8_t>& bytes) : words((bytes.size() + 3) / 4) {
    std::memcpy(words.data(), bytes.data(), bytes.size());
  }
  const tAnimTrack* get() const { return reinterpret_cast<const tAnimTrack*>(words.data()); }
  std::vector<uint32_t> words;
};

TEST(KeyTrack, SamplesAtTheKeysTheMidpointAndTheEnd) {
  const Track two(Anim_WriteTrack(0, 6, {KeyAt(0, 65536 * 10, 0), KeyAt(65536 * 6, 65536 * 20, -65536 * 4)}));
  int32_t p[3], inLoop = 0, length = 0;
  // t = 0: key 0 exactly; t = 3: the midpoint.
  ASSERT_EQ(Anim_SampleTrackFixed(two.get(), 0, 0, p, &inLoop, &length), 1);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 65536 * 10);
  EXPECT_EQ(length, 6);
  ASSERT_EQ(Anim_SampleTrackFixed(two.get(), 0, 3, p, &inLoop, &length), 1);
  EXPECT_EQ(p[0], 65536 * 3);
  EXPECT_EQ(p[1], 65536 * 15);
  EXPECT_EQ(p[2], -65536 * 2);
  EXPECT_EQ(inLoop, 3);
  // t = 6: a single play has ended; a loop is back at key 0.
  EXPECT_EQ(Anim_SampleTrackFixed(two.get(), kAnimFixedOnce, 6, p, &inLoop, &length), 0);
  ASSERT_EQ(Anim_SampleTrackFixed(two.get(), 0, 6, p, &inLoop, &length), 1);
  EXPECT_EQ(p[1], 65536 * 10);
  EXPECT_EQ(inLoop, 0);
  EXPECT_EQ(Anim_KeyIndex(two.get(), kAnimPlayOnce, 6), -1);
  EXPECT_EQ(Anim_KeyIndex(two.get(), 0, 6), 0);

  // The float sample weighs by 1/65535, so key 0 comes out a hair above its 16.16 value.
  tVector3 position = {-1, -1, -1};
  tMatrix3 rotation;
  ASSERT_EQ(Anim_SampleTrack(two.get(), 0, 3, &position, &rotation), 1);
  EXPECT_NEAR(position.x, 3.0f, 1e-3f);
  EXPECT_NEAR(position.y, 15.0f, 1e-3f);
  EXPECT_NEAR(rotation.m[0][0], 1.0f, 1e-3f);
  EXPECT_NEAR(rotation.m[1][1], 1.0f, 1e-3f);
  position = {-1, -1, -1};
  EXPECT_EQ(Anim_SampleTrack(two.get(), kAnimPlayOnce, 6, &position, &rotation), 0);
  EXPECT_EQ(position.x, -1.0f);  // untouched
  ASSERT_EQ(Anim_SampleTrack(two.get(), 1, 6, &position, &rotation), 1);
  EXPECT_FLOAT_EQ(position.y, 10.0f * 65536.0f / 65535.0f);
}

TEST(KeyTrack, TicksPerKeyOutsideOneTo400AreSix) {
  const std::vector<tAnimKey> keys = {KeyAt(0, 0, 0), KeyAt(1, 0, 0), KeyAt(2, 0, 0)};
  const struct {
    uint16_t stored;
    int32_t key, remainder;  // at t = 7
  } cases[] = {{0, 1, 1}, {401, 1, 1}, {6, 1, 1}, {400, 0, 7}, {1, 1, 0}};
  for (const auto& c : cases) {
    const Track t(Anim_WriteTrack(0, c.stored, keys));
    int32_t key = -1, remainder = -1;
    Anim_KeyAndRemainder(t.get(), 7, &key, &remainder);
    EXPECT_EQ(key, c.key) << c.stored;
    EXPECT_EQ(remainder, c.remainder) << c.stored;
  }
}

TEST(KeyTrack, FewerThanTwoKeysAreRefusedAndNeverDivided) {
  for (const int count : {0, 1}) {
    std::vector<tAnimKey> keys(count, KeyAt(65536, 0, 0));
    const std::vector<uint8_t> bytes = Anim_WriteTrack(0, 6, keys);
    std::string why;
    EXPECT_FALSE(Anim_CheckTrack(bytes.data(), bytes.size(), &why)) << count;
    EXPECT_NE(why.find("two"), std::string::npos) << why;
    const Track t(bytes);
    int32_t key = -1, remainder = -1, p[3], inLoop, length;
    tVector3 position;
    tMatrix3 rotation;
    Anim_KeyAndRemainder(t.get(), 9, &key, &remainder);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(remainder, 0);
    EXPECT_EQ(Anim_Phase(t.get(), 9), 0.0f);
    EXPECT_EQ(Anim_KeyIndex(t.get(), 0, 9), -1);
    EXPECT_EQ(Anim_SampleTrack(t.get(), 0, 9, &position, &rotation), 0);
    EXPECT_EQ(Anim_SampleTrackFixed(t.get(), 0, 9, p, &inLoop, &length), 0);
  }
  // A head that counts more keys than follow it.
  std::vector<uint8_t> bytes = Anim_WriteTrack(0, 6, {KeyAt(0, 0, 0), KeyAt(1, 1, 1), KeyAt(2, 2, 2)});
  EXPECT_TRUE(Anim_CheckTrack(bytes.data(), bytes.size(), nullptr));
  EXPECT_FALSE(Anim_CheckTrack(bytes.data(), bytes.size() - 1, nullptr));
  EXPECT_FALSE(Anim_CheckTrack(bytes.data(), 7, nullptr));
}

// An installation whose game-art folder the tests fill with .can files.
class CanFiles : public tracktest::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    std::filesystem::create_directories(env_.path("Data/GameArt"));
    Anim_ResetSlots();
    gRaceTicks = 1000;
  }
  void TearDown() override {
    Anim_FreeCanFiles();
    gRaceTicks = 0;
    Installation::TearDown();
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) { WriteBytes(env_.path("Data/GameArt/" + name), bytes); }
  static std::vector<uint8_t> Keys(int count, uint16_t ticks = 6) {
    std::vector<tAnimKey> keys;
    for (int k = 0; k < count; ++k) keys.push_back(KeyAt(65536 * 13 * k, 65536 * 13, -65536 * 13 * k));
    return Anim_WriteTrack(0, ticks, keys);
  }
};

TEST_F(CanFiles, TheScanStopsAtTheFirstMissingFile) {
  Put("tr00a.can", Keys(2));
  EXPECT_EQ(Anim_LoadCanFiles(), 1);
  ASSERT_NE(Anim_CanTrack(0), nullptr);
  EXPECT_EQ(Anim_CanTrack(1), nullptr);
  Put("tr02.can", Keys(3));
  EXPECT_EQ(Anim_LoadCanFiles(), 1) << "tr01.can is missing: tr02.can is not read";
  EXPECT_EQ(Anim_CanTrack(2), nullptr);
  for (int i = 1; i <= 7; ++i) Put("tr0" + std::to_string(i) + ".can", Keys(2 + i));
  EXPECT_EQ(Anim_LoadCanFiles(), 7) << "tr07.can is never read";
  EXPECT_EQ(Anim_CanTrack(6)->keyCount, 8);
  EXPECT_EQ(Anim_CanTrack(7), nullptr);
  EXPECT_EQ(Anim_CanTrack(-1), nullptr);
  // Positions shrink by 1/1.3: 13 becomes 10.
  const tAnimKey* keys = Anim_Keys(Anim_CanTrack(0));
  EXPECT_EQ(keys[1].x, 65536 * 10);
  EXPECT_EQ(keys[1].z, -65536 * 10);
}

TEST_F(CanFiles, BrokenFilesAreRefusedAndTheScanGoesOn) {
  std::vector<uint8_t> truncated = Keys(4);
  truncated.resize(truncated.size() - 10);
  std::vector<uint8_t> random(64);
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>(i * 97 + 31);
  const std::vector<std::vector<uint8_t>> bad = {truncated, random, Keys(0), Keys(1), {1, 2, 3}};
  for (const auto& b : bad) {
    Put("tr00a.can", Keys(2));
    Put("tr01.can", b);
    Put("tr02.can", Keys(3));
    EXPECT_EQ(Anim_LoadCanFiles(), 2);
    EXPECT_EQ(Anim_CanTrack(1), nullptr);
    EXPECT_NE(Anim_CanTrack(2), nullptr);
    EXPECT_EQ(Anim_StartTrack(1), -1);
  }
}

TEST_F(CanFiles, SlotsStartPlayOnceAndFreeThemselvesAtTheEnd) {
  Put("tr00a.can", Keys(3, 10));
  ASSERT_EQ(Anim_LoadCanFiles(), 1);
  EXPECT_EQ(Anim_StartTrack(1), -1);  // an empty entry
  EXPECT_EQ(Anim_StartTrack(7), -1);
  const int32_t slot = Anim_StartTrack(0);
  ASSERT_EQ(slot, 0);
  int32_t key, intervals;
  gRaceTicks += 15;
  Anim_SlotKey(slot, &key, &intervals);
  EXPECT_EQ(key, 1);
  EXPECT_EQ(intervals, 2);
  tVector3 position;
  tMatrix3 rotation;
  ASSERT_EQ(Anim_SampleSlot(slot, &position, &rotation), 1);
  // Behind the pause menu the ticks done run on and the race clock stands: so does the slot.
  gSimTicksDone += 640;
  Anim_SlotKey(slot, &key, &intervals);
  EXPECT_EQ(key, 1);
  gSimTicksDone = 0;
  // The frame change turns the identity's rows: row 1 = (0, 0, 1), row 2 = (0, -1, 0).
  EXPECT_NEAR(rotation.m[1][2], 1.0f, 1e-3f);
  EXPECT_NEAR(rotation.m[2][1], -1.0f, 1e-3f);
  gRaceTicks += 5;  // 20 ticks: two intervals of 10 played
  EXPECT_EQ(Anim_SampleSlot(slot, &position, &rotation), 0);
  EXPECT_EQ(Anim_SampleSlot(slot, &position, &rotation), -1);
  EXPECT_FALSE(Anim_IsSlotActive(slot));
  EXPECT_EQ(Anim_StopSlot(slot), -1);

  // A looping slot plays on; stopping it frees it.
  const int32_t loop = Anim_StartTrack(0);
  Anim_SetSlotMode(loop, 0, 0, 77);
  EXPECT_EQ(Anim_SlotTag(loop), 77);
  gRaceTicks += 1000;
  EXPECT_EQ(Anim_SampleSlot(loop, &position, &rotation), 1);
  EXPECT_EQ(Anim_StopSlot(loop), 1);
}

// A path started while a race loads plays from the race clock's start: the restart takes every
// playing slot back to its first key at the current tick, however far the clock has gone.
TEST_F(CanFiles, ARestartedSlotPlaysFromItsFirstKey) {
  Put("tr00a.can", Keys(3, 10));
  ASSERT_EQ(Anim_LoadCanFiles(), 1);
  const int32_t slot = Anim_StartTrack(0);
  ASSERT_GE(slot, 0);
  tVector3 first{}, position{};
  tMatrix3 rotation{};
  ASSERT_EQ(Anim_SampleSlot(slot, &first, &rotation), 1);
  gRaceTicks += 500;  // the play-once path would be over
  Anim_RestartSlots();
  ASSERT_EQ(Anim_SampleSlot(slot, &position, &rotation), 1);
  EXPECT_EQ(position.x, first.x);
  EXPECT_EQ(position.y, first.y);
  EXPECT_EQ(position.z, first.z);
  int32_t key = -1, intervals = 0;
  Anim_SlotKey(slot, &key, &intervals);
  EXPECT_EQ(key, 0);
  // A free slot stays free.
  EXPECT_FALSE(Anim_IsSlotActive(slot + 1));
}

TEST_F(CanFiles, AllSlotsTakenGivesMinusOne) {
  Put("tr00a.can", Keys(2));
  ASSERT_EQ(Anim_LoadCanFiles(), 1);
  for (int i = 0; i < kAnimSlots; ++i) ASSERT_EQ(Anim_StartTrack(0), i);
  EXPECT_EQ(Anim_FindFreeSlot(), -1);
  EXPECT_EQ(Anim_StartTrack(0), -1);
  Anim_StopSlot(200);
  EXPECT_EQ(Anim_FindFreeSlot(), 200);
  // Freeing the tracks frees the slots that play them.
  Anim_FreeCanFiles();
  EXPECT_EQ(Anim_FindFreeSlot(), 0);
}

// The demo installation's seven tracks, and the rescale checked against Python's
// single-precision arithmetic.
TEST_F(CanFiles, TheDemoTracksLoadAndTheirRescaleMatchesSinglePrecision) {
  const std::string demo = testsupport::BuildDir() + "/demo";
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo);
  ASSERT_EQ(Paths_Init(), 0);
  ASSERT_EQ(Anim_LoadCanFiles(), kAnimCanTracks);
  bool ok = false;
  const std::string out = tracktest::RunPython("can_rescale.py", {demo + "/Data/GameArt"}, &ok);
  ASSERT_TRUE(ok) << out;
  std::istringstream lines(out);
  int track, key, checked = 0;
  int32_t x, y, z;
  while (lines >> track >> key >> x >> y >> z) {
    ASSERT_NE(Anim_CanTrack(track), nullptr);
    ASSERT_LT(key, Anim_CanTrack(track)->keyCount);
    const tAnimKey& k = Anim_Keys(Anim_CanTrack(track))[key];
    EXPECT_EQ(k.x, x) << track << ":" << key;
    EXPECT_EQ(k.y, y) << track << ":" << key;
    EXPECT_EQ(k.z, z) << track << ":" << key;
    ++checked;
  }
  int expected = 0;
  for (int i = 0; i < kAnimCanTracks; ++i) expected += Anim_CanTrack(i)->keyCount;
  EXPECT_EQ(checked, expected);
}

// The demo's start cameras (forward and reversed races) look at the followed car, whose frame
// their positions are in, through the whole path, keys and the blends between them: the camera's
// forward row points from where the path puts it to the car, its up row upwards, its right row level.
TEST_F(CanFiles, TheDemoStartCamerasLookAtTheCar) {
  const std::string demo = testsupport::BuildDir() + "/demo";
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo);
  ASSERT_EQ(Paths_Init(), 0);
  ASSERT_EQ(Anim_LoadCanFiles(), kAnimCanTracks);
  for (int32_t kind : {4, 5}) {
    SCOPED_TRACE(kind);
    gRaceTicks = 1000;
    const int32_t slot = Anim_StartCameraPath(kind);
    ASSERT_GE(slot, 0);
    int samples = 0;
    for (; Anim_IsCameraPathPlaying(slot); ++gRaceTicks, ++samples) {
      tVector3 p{};
      tMatrix3 m{};
      if (Anim_SampleSlot(slot, &p, &m) != 1) break;
      const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      ASSERT_GT(length, 1.0f) << "tick " << samples;
      const float towards = -(m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z) / length;
      // Within 8 degrees: the blend of two keys turns a little less than the path between them.
      EXPECT_GT(towards, 0.99f) << "tick " << samples << ": the camera looks away from the car";
      EXPECT_GT(m.m[1][1], 0.5f) << "tick " << samples << ": the camera's up is not up";
      EXPECT_NEAR(m.m[0][1], 0.0f, 0.02f) << "tick " << samples << ": the camera rolls";
    }
    EXPECT_GT(samples, 100);
    Anim_StopCameraPath(slot);
  }
}

}  // namespace
