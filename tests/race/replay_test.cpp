// Replays: the file's records and header as bytes, a synthetic race recorded and played back, the
// chunk and room limits, stepping, the end rule, clips, names and hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cars/cars.h"
#include "cars/parts.h"
#include "db/dbstatus.h"
#include "host/registry.h"
#include "mesh/damage.h"
#include "mesh/mesh_env.h"
#include "platform/file.h"
#include "platform/math.h"
#include "platform/mem.h"
#include "race/replay.h"
#include "race/replayfile.h"
#include "race/viewreplay.h"
#include "replay_fuzz_harness.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "shell/quatern.h"
#include "shell/sim.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "track/boom.h"
#include "track/cars.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- bytes of the format

TEST(ReplayFormat, TheHeaderFieldsLieAtTheirOffsetsLittleEndian) {
  // Each multi-byte value has bytes that all differ, so a swapped byte order or a field shifted by
  // a byte shows at once. The chunk count 0x0102 must be stored as 02 01.
  tReplayHeader h{};
  h.kind = 1;
  h.version = 11;
  h.headerSize = kReplayHeaderSize;
  h.chunkCount = 0x0102;
  h.dataSize = 0x0A0B0C0D;
  h.chunks[0] = {0x11223344, 0x55667788};
  h.chunks[127] = {7, 8};
  h.setupOffset = 0x01020304;
  h.setupSize = 0x05060708;
  // Each array gets a rising value so that its first entry and its sixth can both be checked.
  // Entry 5 lies 5 * 4 = 20 bytes on: 105 in partsOffset, and 605 = 0x25D in damageDecoded, whose
  // low byte is 0x5D.
  for (int i = 0; i < kReplayCarBlocks; ++i) {
    h.partsOffset[i] = 100 + i;
    h.damageDecoded[i] = 600 + i;
  }
  uint8_t b[kReplayHeaderSize];
  Replay_HeaderToBytes(h, b);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[2], 11);
  EXPECT_EQ(b[4] | b[5] << 8, 1188);
  EXPECT_EQ(b[6], 0x02);
  EXPECT_EQ(b[7], 0x01) << "the chunk count at 6";
  EXPECT_EQ(b[8], 0x0D);
  EXPECT_EQ(b[12], 0x44) << "the table starts at 12";
  EXPECT_EQ(b[16], 0x88);
  EXPECT_EQ(b[12 + 127 * 8], 7) << "and its last entry ends at 1035";
  EXPECT_EQ(b[1032], 8);
  EXPECT_EQ(b[1036], 0x04);
  EXPECT_EQ(b[1040], 0x08);
  EXPECT_EQ(b[1044], 100);
  EXPECT_EQ(b[1044 + 20], 105);
  EXPECT_EQ(b[1164], 0x58);  // 600
  EXPECT_EQ(b[1164 + 20], 0x5D);
  // The round trip is compared as bytes, not as structs. That covers the header's whole stored
  // size, including the fields left at zero above, and does not depend on padding in the struct.
  tReplayHeader back{};
  Replay_HeaderFromBytes(b, &back);
  uint8_t again[kReplayHeaderSize];
  Replay_HeaderToBytes(back, again);
  EXPECT_EQ(Bytes(b, b + sizeof b), Bytes(again, again + sizeof again));
}

TEST(ReplayFormat, FullRecordsClampAndKeepMillimetresAndQuaternions) {
  // The second case is out of range on all three axes: x and z clamp to 2097 m and y to 524 m,
  // each keeping its sign. The third sits just inside the limits and must not be pushed to another
  // value.
  const struct {
    tVector3 in, out;
  } cases[] = {
      {{1.2344f, -0.5f, 3.0f}, {1.234f, -0.5f, 3.0f}},
      {{5000.0f, 900.0f, -3000.0f}, {2097.0f, 524.0f, -2097.0f}},
      {{-2096.999f, -523.9999f, 2096.5f}, {-2096.999f, -524.0f, 2096.5f}},
  };
  for (const auto& c : cases) {
    uint8_t r[kReplayFullRecordSize];
    Replay_PackFullRecord(c.in, tQuat{0.5f, -0.5f, 0.5f, 0.5f}, r);
    tVector3 p;
    tQuat q;
    Replay_UnpackFullRecord(r, &p, &q);
    EXPECT_NEAR(p.x, c.out.x, 1e-3);
    EXPECT_NEAR(p.y, c.out.y, 1e-3);
    EXPECT_NEAR(p.z, c.out.z, 1e-3);
    // 0.5 is exactly 8192 units of 1/16384, so it can be compared without a tolerance.
    EXPECT_EQ(q.x, 0.5f);
    EXPECT_EQ(q.y, -0.5f);
  }
  // The bytes: x = 2097 m is 2097000 mm = 0x1FFF68: bit 20 in byte 0, bits 16-19 in byte 1.
  uint8_t r[kReplayFullRecordSize];
  Replay_PackFullRecord({-2097.0f, 0.0f, 0.0f}, tQuat{0, 0, 0, 1}, r);
  // The size 0x1FFF68 has bit 20 set, and x is negative. Those two facts account for the two bits
  // expected in byte 0; y and z are zero and add nothing.
  EXPECT_EQ(r[0], 0x01 | 0x08);
  EXPECT_EQ(r[1], 0x0F);
  EXPECT_EQ(r[2] | r[3] << 8, 0xFF68);
  EXPECT_EQ(r[14] | r[15] << 8, 16384) << "w = 1 in units of 1/16384";
}

TEST(ReplayFormat, DeltasKeepTheirLowBits) {
  uint8_t d[5];
  // The three steps differ in size and sign so that no axis can stand in for another. The y step
  // is 1.5 mm and must come back to within a micrometre, so y has to be held finer than a whole
  // millimetre.
  Replay_PackDelta({0.012f, -0.0015f, -0.3f}, d);
  tVector3 back = Replay_UnpackDelta(d);
  EXPECT_NEAR(back.x, 0.012f, 1e-6);
  EXPECT_NEAR(back.y, -0.0015f, 1e-6);
  EXPECT_NEAR(back.z, -0.3f, 1e-6);
  EXPECT_EQ(d[4] & 7, 2 | 4) << "signs of dy and dz";
  // 5 m is 5000 mm = 0x1388: only 0x388 stays.
  Replay_PackDelta({5.0f, 0.0f, 0.0f}, d);
  // A step too large for its field wraps, unlike a full record, which clamps: 5000 - 4096 = 904
  // mm. A car's movement in one tick must therefore stay small for its deltas to add up.
  EXPECT_NEAR(Replay_UnpackDelta(d).x, 0.904f, 1e-6);
}

TEST(ReplayFormat, KeyFramesAndCarCachesComeBack) {
  // The id, the moving flag and the position differ from object to object, so that mixed-up
  // columns are noticed. Orientation, axis and spin are the same for all three.
  std::vector<tReplayKeyObject> objects(3);
  for (int i = 0; i < 3; ++i)
    objects[i] = {0x01020300u + i, static_cast<uint8_t>(i & 1), {1.5f * (i + 1), -0.25f, 100.0f - i},
                  {0, 0, 0.6f, 0.8f}, {0.0f, -1.0f, 0.0f}, {0.1f, 0.0f, -0.2f}};
  uint8_t codes[16384];
  const int n = Replay_EncodeKeyFrame(objects.data(), 3, codes, sizeof codes);
  ASSERT_GT(n, 0);
  std::vector<tReplayKeyObject> back(3);
  // The decoder returns how many code bytes it used. It must equal the encoder's length, since the
  // cars' records follow directly after the key frame in a chunk.
  EXPECT_EQ(Replay_DecodeKeyFrame(codes, n, 3, back.data()), n);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].id, objects[i].id);
    EXPECT_EQ(back[i].moving, objects[i].moving);
    // The three 16-bit position columns keep only their first n bytes (the layout's own rule):
    // only the first object's low parts come back whole.
    if (i == 0) {
      // With three objects a 16-bit position column would need 6 bytes, but 3 are kept: both bytes
      // of object 0 and one of object 1. The other objects' positions are therefore not compared.
      EXPECT_NEAR(back[i].position.x, objects[i].position.x, 1e-3);
    }
    EXPECT_NEAR(back[i].orientation.w, 0.8f, 1.0 / 16384);
    EXPECT_NEAR(back[i].axis.y, -1.0f, 1e-4);
    EXPECT_NEAR(back[i].spin.z, -0.2f, 1e-3);
  }
  // Codes that end one byte early give -1, not a partial count, so a caller can tell a cut key
  // frame from a whole one.
  EXPECT_EQ(Replay_DecodeKeyFrame(codes, n - 1, 3, back.data()), -1) << "cut codes";
  EXPECT_EQ(Replay_EncodeKeyFrame(objects.data(), 3, codes, 10), -1) << "no room";

  testsupport::TempEnv env;
  const std::string path = env.path("cache0.rpc");
  const Bytes parts(300, 9), damage = {1, 2, 3};
  ASSERT_TRUE(Replay_WriteCacheFile(path.c_str(), parts.data(), 300, damage.data(), 3));
  const std::string file = testsupport::ReadFile(path);
  ASSERT_GE(file.size(), 16u);
  // Reads the low 16 bits of a little-endian word, which is enough for sizes this small. The casts
  // matter where char is signed: a byte of 0x80 or more would otherwise turn negative and spoil
  // the sum.
  auto word = [&](int at) {
    return static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8;
  };
  EXPECT_EQ(word(4), 300) << "parts decoded";
  EXPECT_EQ(word(12), 3) << "damage decoded";
  // The 16-byte head holds four words: coded and decoded size of the parts, then the same for the
  // damage. Only the coded sizes, at 0 and 8, count towards the file's length.
  EXPECT_EQ(file.size(), 16u + word(0) + word(8));
  tReplayCarBlocks blocks;
  ASSERT_TRUE(Replay_ReadCacheFile(path.c_str(), &blocks));
  EXPECT_EQ(blocks.partsDecoded, 300);
  EXPECT_FALSE(Replay_ReadCacheFile(env.path("none.rpc").c_str(), &blocks));
}

// One object's key frame: its 29 columns in the layout's order, each a one-byte literal {FF, byte}.
TEST(ReplayFormat, AKeyFrameLaysOutItsTwentyNineColumnsInOrder) {
  const tReplayKeyObject o{0x11223344u, 1, {1.5f, -0.25f, 3.0f}, {0.0f, 0.6f, 0.0f, 0.8f}, {0.0f, -1.0f, 0.0f},
                           {0.012f, 0.0f, -0.3f}};
  uint8_t codes[64];
  // 29 columns of one byte each, every one coded in two bytes, make 58.
  ASSERT_EQ(Replay_EncodeKeyFrame(&o, 1, codes, sizeof codes), 58);
  uint8_t pos[8], spin[5];
  Replay_PackPosition(o.position, pos);
  Replay_PackDelta(o.spin, spin);
  // The quaternion in units of 1/16384: y 0.6 is 9830 (0x2666), w 0.8 is 13107 (0x3333).
  const uint8_t want[29] = {0x11, 0x22, 0x33, 0x44, 1, pos[0], pos[1], pos[2], pos[4], pos[6],
                            0, 0, 0x26, 0x66, 0, 0, 0x33, 0x33,
                            0, 0xFF, 0, 0, 0xFF, 0,  // axis: low bytes of 32767, then sign and bits 8-14
                            spin[0], spin[1], spin[2], spin[3], spin[4]};
  for (int k = 0; k < 29; ++k) {
    EXPECT_EQ(codes[2 * k], 0xFF) << "column " << k + 1;
    EXPECT_EQ(codes[2 * k + 1], want[k]) << "column " << k + 1;
  }
}

// ---------------------------------------------------------------- recording and playback

// The database thread's transfer done at once on the calling thread.
int DirectTransfer(int write, void* buffer, uint32_t size, const char* path, uint32_t offset, DbStatusWord* status) {
  // The outcome goes into the status word, and the return value only says that the request was
  // taken. The status is final before this returns, so a wait on it has nothing to wait for.
  const std::string host = FILE_hostpath(path);
  std::FILE* f = write ? std::fopen(host.c_str(), "rb+") : std::fopen(host.c_str(), "rb");
  // "rb+" is tried first because it keeps what is already in the file. "wb+" empties the file, so
  // it is used only when there is none to open; otherwise each chunk written would wipe the ones
  // before it.
  if (!f && write) f = std::fopen(host.c_str(), "wb+");
  // The block is moved as one item of `size` bytes, so a short read or write counts as a failure,
  // not as a partial success. A size of 0 also gives DB_FAILURE, because the item count is then 0.
  bool ok = f && std::fseek(f, offset, SEEK_SET) == 0 &&
            (write ? std::fwrite(buffer, size, 1, f) : std::fread(buffer, size, 1, f)) == 1;
  if (f) std::fclose(f);
  status->store(ok ? DB_SUCCESS : DB_FAILURE);
  return DB_SUCCESS;
}
// A transfer that never finishes, for the bounded waits.
int StuckTransfer(int, void*, uint32_t, const char*, uint32_t, DbStatusWord* status) {
  // The buffer is left untouched and the status stays at executing, so a wait on it can end only
  // through the limit.
  status->store(DB_TASK_EXECUTING);
  return DB_SUCCESS;
}
void NoWait() {}
// Kept small so that a test with a stuck transfer gives up soon.
uint32_t ShortLimit() { return 20; }
const tReplayIo kDirect = {DirectTransfer, NoWait, ShortLimit};
const tReplayIo kStuck = {StuckTransfer, NoWait, ShortLimit};

// The transfer done on a thread of its own, as the database thread does it, and answered there:
// a wait that ended before the answer would find the half not yet read. The waits' passes are
// counted (they only yield here).
class ThreadedTransfers {
 public:
  ThreadedTransfers() : worker_([this] { Run(); }) {}
  // The flag is set under the lock, so the worker cannot miss it between testing its condition and
  // going to sleep. A job still in the slot is done first, because Run looks at the job before it
  // looks at the flag.
  ~ThreadedTransfers() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    signal_.notify_all();
    worker_.join();
  }
  // The status is set to executing before the job is handed over. Done afterwards, it could
  // overwrite the worker's answer and the wait would never see it. There is one slot, so a job
  // must be answered before the next is posted.
  int Post(int write, void* buffer, uint32_t size, const char* path, uint32_t offset, DbStatusWord* status) {
    status->store(DB_TASK_EXECUTING);
    {
      std::lock_guard<std::mutex> g(lock_);
      job_ = Job{write, buffer, size, path, offset, status};
    }
    signal_.notify_all();
    return DB_SUCCESS;
  }
  // Raised by CountedPass on the thread that waits; the worker does not touch it, so it needs no
  // lock.
  int passes = 0;

 private:
  // A null status marks the slot as empty. The path is held as a string, so the job does not
  // depend on the caller's pointer staying valid.
  struct Job {
    int write;
    void* buffer;
    uint32_t size;
    std::string path;
    uint32_t offset;
    DbStatusWord* status;
  };
  // The lock is held throughout, also during the transfer, and is let go only inside the wait. A
  // Post that comes right after an answer blocks until the slot has been cleared, so clearing it
  // cannot throw away the new job.
  void Run() {
    std::unique_lock<std::mutex> lk(lock_);
    for (;;) {
      signal_.wait(lk, [&] { return job_.status || stop_; });
      if (!job_.status) return;
      // The transfer answers into a local word first. The caller's status is stored only after the
      // buffer is complete, so whoever sees it change may use the data.
      DbStatusWord answer{0};
      DirectTransfer(job_.write, job_.buffer, job_.size, job_.path.c_str(), job_.offset, &answer);
      job_.status->store(answer.load());
      job_.status = nullptr;
    }
  }
  std::mutex lock_;
  std::condition_variable signal_;
  Job job_{};
  bool stop_ = false;
  // Declared last on purpose: members are built in the order of declaration, and the thread starts
  // running Run at once, which needs the lock, the signal, the slot and the flag to exist already.
  std::thread worker_;
};
// The transfer table holds plain function pointers with no context argument, so the object is
// reached through this pointer. It must be set while kThreaded is in use.
ThreadedTransfers* gThreaded = nullptr;
int ThreadedTransfer(int write, void* buffer, uint32_t size, const char* path, uint32_t offset, DbStatusWord* status) {
  return gThreaded->Post(write, buffer, size, path, offset, status);
}
void CountedPass() {
  ++gThreaded->passes;
  std::this_thread::yield();
}
// Generous, so that a busy machine that is slow to run the worker does not make a wait give up and
// fail the test.
uint32_t LongLimit() { return 20000; }
const tReplayIo kThreaded = {ThreadedTransfer, CountedPass, LongLimit};

// Where car `i` is at recorded tick `t`.
tVector3 PositionAt(int i, int t) {
  // Steps per tick stay small enough for the deltas: car 2 moves 7 / 32 = 0.22 m a tick in z. In
  // the three-chunk race it ends near 570 m, well inside the 2097 m a full record can hold.
  const float s = static_cast<float>(t) / 32.0f;
  return {3.0f * i + 20.0f * std::sin(s * 0.3f), 1.0f + 0.1f * i + 0.05f * std::sin(s), (5.0f + i) * s};
}
tMatrix3 OrientationAt(int i, int t) {
  tMatrix3 m;
  MATRIX_fromangles(0.01f * i, 0.0005f * t, 0.0f, &m);
  return m;
}

// Gives each test its own temporary game folder, three active cars in the race table and transfers
// done at once. The usual course is Record, then View, then PlayTick with the cars compared
// against PositionAt for the same tick.
class Replays : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder goes into the registry before Paths_Init, so that the saves path asked for below
    // lies in the temporary directory.
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir() + "/");
    ASSERT_EQ(Paths_Init(), 0);
    saves_ = Paths_GetPath(1);
    std::filesystem::create_directories(FILE_hostpath(saves_.c_str()));
    GmeSetup_Reset();
    // The race id names the last race's file: 7 gives LR00007.rpm, which LastRace builds by hand.
    GmeSetup_Set32(kRsRaceId, 7);
    gNoFrontEnd = 0;
    gReplayRace = 0;
    Replay_SetIo(&kDirect);
    for (int i = 0; i < 3; ++i) {
      cars_.push_back(std::make_unique<Cars_tCar>());
      cars_[i]->carIndex = i;
      cars_[i]->active = 1;
      cars_[i]->carFlags = i == 0 ? kCarPerson | kCarRacer : kCarComputer | kCarRacer;
      gRaceCars.cars[i] = cars_[i].get();
    }
    gRaceCars.count = 3;
  }
  // The view is ended while the cars and the race table still exist. The table holds bare pointers
  // into cars_, so it is emptied before the fixture's cars are destroyed.
  void TearDown() override {
    Replay_EndView();
    Replay_SetIo(nullptr);
    gRaceCars = Cars_tCarTable{};
    gReplayRace = 0;
  }
  void Place(int t) {
    for (int i = 0; i < 3; ++i) {
      cars_[i]->body.position = PositionAt(i, t);
      cars_[i]->body.orientation = OrientationAt(i, t);
    }
  }
  // Records `ticks` ticks from the start. The cars are placed before Replay_UpdateCar, which takes
  // their position as it stands. Race time goes up by 2 for each recorded tick, so chunk k begins
  // at 2 * 1158 * k.
  void Record(int ticks) {
    gReplayRace = 0;
    Replay_InitRace();
    gRaceTicks = 0;
    for (int t = 0; t < ticks; ++t) {
      Place(t);
      for (auto& car : cars_) Replay_UpdateCar(car.get());
      gRaceTicks += 2;
    }
    Replay_FinishRecording();
  }
  // A null name means the last race. False comes back only when the file is refused, and then
  // nothing has been started.
  bool View(const char* name = nullptr) {
    if (!Replay_PrepareView(name)) return false;
    Replay_StartView(0);
    Replay_InitRace();
    return true;
  }
  // The same call records or plays, depending on the race's mode, so tests that record by hand use
  // it as well.
  void PlayTick() {
    for (auto& car : cars_) Replay_UpdateCar(car.get());
  }
  std::string LastRace() const { return saves_ + "LR00007.rpm"; }

  testsupport::TempEnv env_;
  std::string saves_;
  std::vector<std::unique_ptr<Cars_tCar>> cars_;
};

TEST_F(Replays, AThreeCarRaceComesBackWithinAMillimetre) {
  // Two full chunks and a third of a full pass and three delta blocks: a delta block still being
  // gathered when the race ends is not kept.
  const int ticks = 1158 * 2 + 193 + 1 + 3 * 32;
  // 2606 ticks. A pass is 193 ticks, one full record and six delta blocks of 32, and a chunk is
  // six passes, 1158 ticks. The last chunk ends exactly on a block's edge, so every recorded tick
  // can be expected back.
  Record(ticks);
  const tReplayHeader& h = Replay_Header();
  EXPECT_EQ(h.chunkCount, 3);
  ASSERT_TRUE(View());
  EXPECT_EQ(Replay_Header().chunkCount, 3);
  for (int t = 0; t < ticks; ++t) {
    PlayTick();
    ASSERT_FALSE(Replay_HasEnded()) << "tick " << t;
    // These ticks carry a full quaternion. The others have a 32-bit packed orientation, so the
    // fine tolerance below would not suit them. Positions are held to a millimetre on all ticks,
    // so errors must not build up over the 192 deltas of a pass.
    const bool full = t % 193 == 0;
    for (int i = 0; i < 3; ++i) {
      const tVector3 want = PositionAt(i, t), got = cars_[i]->body.position;
      ASSERT_NEAR(got.x, want.x, 1e-3) << "car " << i << " tick " << t;
      ASSERT_NEAR(got.y, want.y, 1e-3) << "car " << i << " tick " << t;
      ASSERT_NEAR(got.z, want.z, 1e-3) << "car " << i << " tick " << t;
      if (full) {
        tQuat want_q, got_q;
        const tMatrix3 m = OrientationAt(i, t);
        Quatern_FromMatrix(&m, &want_q);
        Quatern_FromMatrix(&cars_[i]->body.orientation, &got_q);
        // q and -q are the same rotation, so the signs are brought together before the parts are
        // compared.
        if (want_q.w * got_q.w < 0) got_q = {-got_q.x, -got_q.y, -got_q.z, -got_q.w};
        EXPECT_NEAR(got_q.x, want_q.x, 1.0 / 16384 + 1e-5);
        EXPECT_NEAR(got_q.w, want_q.w, 1.0 / 16384 + 1e-5);
      }
    }
  }
  // The end shows only when a tick is asked for beyond the last recorded one; the last tick itself
  // still plays normally.
  PlayTick();
  EXPECT_TRUE(Replay_HasEnded());
  EXPECT_FALSE(Replay_CanStayAtEnd()) << "a long replay starts again";
}

TEST_F(Replays, ARaceShorterThanOnePassLeavesOnlyTheSetUpAndCarBlocks) {
  Record(0);
  tReplayHeader h{};
  Bytes setup(kRaceSetupSize);
  ASSERT_TRUE(Replay_ReadSetup(LastRace().c_str(), &h, setup.data(), kRaceSetupSize));
  EXPECT_EQ(h.chunkCount, 0);
  EXPECT_EQ(h.dataSize, 0);
  // The set-up's offset counts from the end of the header, so with no chunk data before it, it is
  // 0. These cars have no parts, so no car block adds to the file's size.
  EXPECT_EQ(h.setupOffset, 0);
  EXPECT_EQ(std::filesystem::file_size(FILE_hostpath(LastRace().c_str())),
            static_cast<uintmax_t>(kReplayHeaderSize + h.setupSize));
}

TEST_F(Replays, RecordingStopsAt128ChunksWhileTheRaceRunsOn) {
  // Two chunks more than the header's table has entries for. The cars also drive far beyond the
  // range of a full record here, so only the counts are looked at and not the positions.
  Record(1158 * 130);
  EXPECT_EQ(Replay_Header().chunkCount, 128);
  ASSERT_TRUE(View());
  EXPECT_EQ(Replay_Header().chunkCount, 128);
  EXPECT_GT(Replay_Header().dataSize, 0);
}

TEST_F(Replays, AShortReplayHaltsAndStepsEndAtTheEdges) {
  Record(10);
  ASSERT_TRUE(View());
  EXPECT_TRUE(Replay_CanStayAtEnd()) << "one chunk under 500 bytes";
  // A step returns 1 when it cannot be taken and 0 when it is done.
  EXPECT_EQ(Replay_StepBack(), 1);
  EXPECT_EQ(Replay_StepForward(), 1) << "chunk 0 is also the last";

  Record(1158 * 3);
  ASSERT_TRUE(View());
  PlayTick();
  EXPECT_EQ(Replay_ChunkIndex(), 0);
  EXPECT_EQ(Replay_StepBack(), 1) << "from chunk 0";
  // The chunk index and the cars are looked at after one more PlayTick, which plays the first tick
  // of the chunk stepped to.
  EXPECT_EQ(Replay_StepForward(), 0);
  PlayTick();
  EXPECT_EQ(Replay_ChunkIndex(), 1);
  EXPECT_NEAR(cars_[0]->body.position.z, PositionAt(0, 1158).z, 1e-3) << "the step lands at the chunk's start";
  EXPECT_EQ(gRaceTicks, 2 * 1158) << "and takes its race time";
  // Stepping back is refused from chunk 1 as well as from chunk 0; from chunk 2 it is accepted and
  // lands in chunk 1.
  EXPECT_EQ(Replay_StepBack(), 1) << "from chunk 1";
  EXPECT_EQ(Replay_StepForward(), 0);
  PlayTick();
  EXPECT_EQ(Replay_ChunkIndex(), 2);
  EXPECT_EQ(Replay_StepForward(), 1) << "from the last";
  EXPECT_EQ(Replay_StepBack(), 0);
  PlayTick();
  EXPECT_EQ(Replay_ChunkIndex(), 1);
}

TEST_F(Replays, ChunksAnsweredByAnotherThreadPlayAndStepRight) {
  Record(1158 * 3);
  // Made after recording, so only the viewing goes through the second thread.
  ThreadedTransfers transfers;
  gThreaded = &transfers;
  Replay_SetIo(&kThreaded);
  ASSERT_TRUE(View());
  // Through chunk 0 into chunk 1 (its read-ahead), then a step forward and a step back, each a
  // chunk read and waited for at once.
  for (int t = 0; t < 1158 + 2; ++t) {
    PlayTick();
    ASSERT_NEAR(cars_[1]->body.position.z, PositionAt(1, t).z, 1e-3) << "tick " << t;
  }
  EXPECT_EQ(Replay_ChunkIndex(), 1);
  EXPECT_EQ(Replay_StepForward(), 0);
  PlayTick();
  EXPECT_EQ(Replay_ChunkIndex(), 2);
  EXPECT_NEAR(cars_[1]->body.position.z, PositionAt(1, 2 * 1158).z, 1e-3);
  EXPECT_EQ(Replay_StepBack(), 0);
  PlayTick();
  EXPECT_EQ(Replay_ChunkIndex(), 1);
  EXPECT_NEAR(cars_[1]->body.position.z, PositionAt(1, 1158).z, 1e-3);
  // The view is closed and the direct transfers are put back while the worker still exists.
  // TearDown ends the view once more, after `transfers` is gone.
  Replay_EndView();
  Replay_SetIo(&kDirect);
  gThreaded = nullptr;
  // How many waits outlasted their first watch: none on a quiet machine, a few under load.
  RecordProperty("passes", transfers.passes);
}

// A chunk's first bytes: its head, the three cars' full records, then car 0's first delta block as
// 11 columns in the file's order (state A, state B, delta bytes 4, 3, 0, 1, 2, the packed
// orientation from its highest byte); a car moving evenly codes each column as one run of 32.
TEST_F(Replays, ADeltaBlockLaysOutItsElevenColumnsInOrder) {
  gReplayRace = 0;
  Replay_InitRace();
  gRaceTicks = 0;
  // Tick 0 gives the full records and ticks 1 to 32 the first delta block. Tick 33 only begins
  // another block, which is dropped.
  for (int t = 0; t < 1 + 32 + 1; ++t) {
    for (int i = 0; i < 3; ++i) {
      // Every tick moves a car by exactly 10 mm in x and 20 mm in z and never turns it, so all 32
      // deltas are equal and each column becomes a single run.
      cars_[i]->body.position = {5.0f * static_cast<float>(i) + 0.010f * static_cast<float>(t), 1.0f,
                                 0.020f * static_cast<float>(t)};
      cars_[i]->body.orientation = OrientationAt(i, 0);
    }
    PlayTick();
    gRaceTicks += 2;
  }
  Replay_FinishRecording();
  const std::string file = testsupport::ReadFile(FILE_hostpath(LastRace().c_str()));
  const size_t at = kReplayHeaderSize + kReplayChunkHeadSize + 3 * kReplayFullRecordSize;
  // Eleven columns of two bytes each: the run's length and its value.
  ASSERT_GE(file.size(), at + 22);
  uint8_t delta[5];
  Replay_PackDelta({0.010f, 0.0f, 0.020f}, delta);
  uint32_t packed = 0;
  const tMatrix3 m = OrientationAt(0, 0);
  MATRIX_packangles(&m, &packed);
  const uint8_t want[11] = {0x00,     0x10,     delta[4], delta[3], delta[0], delta[1], delta[2],
                            static_cast<uint8_t>(packed >> 24), static_cast<uint8_t>(packed >> 16),
                            static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed)};
  for (int k = 0; k < 11; ++k) {
    EXPECT_EQ(static_cast<uint8_t>(file[at + 2 * k]), 32) << "column " << k << " is one run";
    EXPECT_EQ(static_cast<uint8_t>(file[at + 2 * k + 1]), want[k]) << "column " << k;
  }
}

// Each chunk starts with the knocked-over objects' key frame; playing reads it, and only a step (a
// seek) puts the recorded states back into the objects.
TEST_F(Replays, KeyFramesCarryTheKnockedObjectsAndAStepPutsThemBack) {
  // Chunk k's objects: the first one moving, the others at rest, all turned and moved by k.
  auto objectsOfChunk = [](int k) {
    gBoomCount = 3;
    for (int i = 0; i < 3; ++i) {
      Newton_tObject& o = gBoomObjects[i].body;
      o = Newton_tObject{};
      o.id = 0x00120000 + i;
      o.active = i == 0 ? 1 : 0;
      o.position = {1.5f * static_cast<float>(k), 0.5f, -4.0f - static_cast<float>(i)};
      MATRIX_fromangles(0.0f, 0.1f * static_cast<float>(k + i), 0.0f, &o.orientation);
      o.axisUp = {0.0f, 1.0f, 0.0f};
      o.angularVelocity = {0.0f, 0.5f * static_cast<float>(k), 0.0f};
    }
  };
  gReplayRace = 0;
  Replay_InitRace();
  gRaceTicks = 0;
  for (int t = 0; t < 1158 * 2 + 10; ++t) {
    // The objects change before the tick that opens a chunk, so that chunk's key frame holds the
    // new state: chunk 0 at tick 0, chunk 1 at 1158, chunk 2 at 2316.
    if (t % 1158 == 0) objectsOfChunk(t / 1158);
    Place(t);
    PlayTick();
    gRaceTicks += 2;
  }
  Replay_FinishRecording();

  // State 9 puts the objects at x = 1.5 * 9 = 13.5, a place no recorded chunk has. Finding 13.5
  // later shows that plain playing left them alone.
  objectsOfChunk(9);  // the objects as the race left them
  ASSERT_TRUE(View());
  PlayTick();
  ASSERT_FALSE(Replay_HasEnded());
  EXPECT_NEAR(cars_[0]->body.position.z, PositionAt(0, 0).z, 1e-3) << "the cars' records follow the key frame";
  EXPECT_EQ(gBoomObjects[0].body.position.x, 13.5f) << "played from the start, the objects stay";
  ASSERT_EQ(Replay_StepForward(), 0);
  PlayTick();
  ASSERT_EQ(Replay_ChunkIndex(), 1);
  EXPECT_NEAR(cars_[0]->body.position.z, PositionAt(0, 1158).z, 1e-3);
  // Chunk 1 was recorded with k = 1: a spin of 0.5 * 1 and a turn of 0.1 * (1 + i), with only
  // object 0 moving.
  for (int i = 0; i < 3; ++i) {
    const Newton_tObject& o = gBoomObjects[i].body;
    EXPECT_EQ(o.id, 0x00120000 + i);
    EXPECT_EQ(o.active, i == 0 ? 1 : 0) << "a moving object wakes";
    EXPECT_NEAR(o.angularVelocity.y, 0.5f, 1e-3);
    EXPECT_NEAR(o.axisUp.y, 1.0f, 1e-4);
    tMatrix3 want;
    MATRIX_fromangles(0.0f, 0.1f * static_cast<float>(1 + i), 0.0f, &want);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(o.orientation.m[r][c], want.m[r][c], 1e-3) << i;
  }
  // The layout's 16-bit position columns keep only their first n bytes: the first object whole.
  EXPECT_NEAR(gBoomObjects[0].body.position.x, 1.5f, 1e-3);
  EXPECT_NEAR(gBoomObjects[0].body.position.z, -4.0f, 1e-3);
  // The objects are global and the fixture does not reset them, so leaving the count at 3 would
  // put key frames into later tests' chunks.
  gBoomCount = 0;
}

TEST_F(Replays, AMarkedClipIsSavedRenumberedWithItsRaceTimes) {
  Record(1158 * 3);
  ASSERT_TRUE(View());
  PlayTick();
  ASSERT_EQ(Replay_StepForward(), 0);
  PlayTick();  // chunk 1
  // The mark is set in chunk 1 and the save is made from chunk 2, so the clip holds both of these
  // and leaves chunk 0 out.
  Replay_ToggleClipMark();
  EXPECT_TRUE(Replay_IsClipMarked());
  ASSERT_EQ(Replay_StepForward(), 0);
  PlayTick();  // chunk 2
  ASSERT_EQ(Replay_SaveAs("clip"), 1);
  const std::string clip = saves_ + "Saves/clip.rpm";
  const std::string bytes = testsupport::ReadFile(FILE_hostpath(clip.c_str()));
  ASSERT_GT(bytes.size(), static_cast<size_t>(kReplayHeaderSize));
  tReplayHeader h{};
  Replay_HeaderFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), &h);
  // The clip's header must pass the loader's own check before the test follows its offsets into
  // the bytes.
  ASSERT_TRUE(Replay_HeaderFitsFile(h, static_cast<int64_t>(bytes.size())));
  ASSERT_EQ(h.chunkCount, 2);
  EXPECT_EQ(h.chunks[0].offset, 0);
  for (int i = 0; i < 2; ++i) {
    // Chunk offsets count from the end of the header. In a chunk's head the number is at bytes 0
    // and 1 and the race time at bytes 4 to 7.
    const auto* chunk = reinterpret_cast<const uint8_t*>(bytes.data()) + kReplayHeaderSize + h.chunks[i].offset;
    EXPECT_EQ(chunk[0] | chunk[1] << 8, i) << "renumbered from 0";
    const int32_t time = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | chunk[7] << 24;
    // Recorded chunks 1 and 2 become clip chunks 0 and 1 but keep their times, 2316 and 4632.
    EXPECT_EQ(time, 2 * 1158 * (i + 1)) << "keeps its race time";
  }
  // It plays.
  Replay_ClearClipMark();
  Replay_EndView();
  ASSERT_TRUE(View(clip.c_str()));
  PlayTick();
  EXPECT_EQ(gRaceTicks, 2 * 1158) << "its first chunk sets the race time";
  EXPECT_NEAR(cars_[1]->body.position.z, PositionAt(1, 1158).z, 1e-3);
}

// A clip mark writes every car's cache from a copy whose current condition values are those saved
// with the parts; without a mark the cache holds the car as it is.
TEST_F(Replays, AClipMarkCachesTheCarsPartsAsSaved) {
  // The memory pool outlives a test, so it is set up only if no earlier test has done so.
  if (!MEM_pool(0)) MEM_init(16u << 20);
  Parts_InitPool();
  Parts_tCar* parts = Parts_NewCar(tCarRef{});
  ASSERT_NE(parts, nullptr);
  tPartInfo* infos = Parts_AllocInfos(1);
  ASSERT_NE(infos, nullptr);
  infos[0].mNext = &infos[1];
  for (int i = 0; i < 2; ++i) {
    // Every live value differs from its stored one, so an image of the car as it is and one of the
    // car as saved cannot come out equal.
    infos[i].mDamageStored = 0.1f * static_cast<float>(i + 1);
    infos[i].mDamageLive = 0.9f;
    infos[i].mWearStored = 5.0f;
    infos[i].mWearLive = 50.0f + static_cast<float>(i);
  }
  // The car gets its own copy of the chain, so the local infos can be freed right after.
  ASSERT_EQ(Parts_CopyInfoChain(&parts->mParts, infos), 2);
  Parts_Free(infos);
  parts->mPartCount = 2;
  parts->mDamageStored[0] = 10;
  parts->mDamageLive[0] = 77;
  cars_[0]->parts = parts;

  // The cache's parts block decoded.
  auto cachedImage = [&] {
    tReplayCarBlocks blocks;
    Bytes image;
    // A missing cache or an empty parts block gives an empty image, which fails the comparison
    // instead of being decoded.
    if (!Replay_ReadCacheFile((saves_ + "cache0.rpc").c_str(), &blocks) || blocks.partsDecoded <= 0) return image;
    image.resize(static_cast<size_t>(blocks.partsDecoded));
    Replay_Decode(blocks.codes.data(), blocks.partsCoded, image.data(), blocks.partsDecoded);
    return image;
  };
  auto imageOf = [](const Parts_tCar* car) {
    uint32_t size = 0;
    void* image = Parts_MakeDiskImage(car, &size);
    Bytes bytes(static_cast<const uint8_t*>(image), static_cast<const uint8_t*>(image) + size);
    Parts_FreeDiskImage(image);
    return bytes;
  };
  const Bytes asItIs = imageOf(parts);
  Replay_WriteCarCache(cars_[0].get());
  EXPECT_EQ(cachedImage(), asItIs) << "no mark: the car as it is";

  Record(200);
  ASSERT_TRUE(View());
  PlayTick();
  Replay_ToggleClipMark();
  ASSERT_TRUE(Replay_IsClipMarked());
  EXPECT_EQ(imageOf(parts), asItIs) << "the car itself is left as it is";
  // The car as its saved values have it.
  parts->mDamageLive[0] = parts->mDamageStored[0];
  // The car is changed only now, after the check that marking left it alone. It becomes the model
  // for what the cache should hold.
  for (tPartInfo* p = parts->mParts; p; p = p->mNext) {
    p->mDamageLive = p->mDamageStored;
    p->mWearLive = p->mWearStored;
  }
  const Bytes asSaved = imageOf(parts);
  // Without a difference between the two images, the check that follows would prove nothing.
  EXPECT_NE(asSaved, asItIs);
  EXPECT_EQ(cachedImage(), asSaved);
  Replay_ClearClipMark();
  // The car lets go of its parts before they are freed, so the view ended in TearDown finds no
  // dangling pointer.
  cars_[0]->parts = nullptr;
  Parts_FreeCar(parts);
  Parts_ClosePool();
}

// Each car's cache carries its body's deformation, and viewing the race puts it back on the body at
// full weight; a car whose body is another model (another vertex count) is left as it is.
TEST_F(Replays, TheBodysDentsGoThroughTheReplay) {
  if (!MEM_pool(0)) MEM_init(16u << 20);
  Parts_InitPool();
  auto makeBody = [](int n) {
    tFceBuild build;
    build.parts.push_back(meshtest::Strip(n));
    return meshtest::Prepare(Fce_Write(build));
  };
  // Makes a car of one chassis part that carries `body`. The model is hung on after the info chain
  // has been copied, and on the car's own copy, because the local info is freed.
  auto carWith = [](Mrc_tModel* body) {
    Parts_tCar* parts = Parts_NewCar(tCarRef{});
    tPartInfo* info = Parts_AllocInfos(1);
    info[0].mPart.mAptId = kAptChassis;
    Parts_CopyInfoChain(&parts->mParts, info);
    Parts_Free(info);
    parts->mPartCount = 1;
    parts->mParts->mModel = body;
    return parts;
  };
  Mrc_tModel* dented = makeBody(6);
  Mrc_tModel* other = makeBody(4);
  ASSERT_TRUE(dented && other);
  // Half of the vertices are dented and half are not, so weights put back at the wrong index would
  // show.
  for (int i = 0; i < 6; ++i) dented->weights[i] = i < 3 ? 0.5f : 0.0f;
  Parts_tCar* first = carWith(dented);
  Parts_tCar* second = carWith(other);
  cars_[0]->parts = first;
  cars_[1]->parts = second;
  Record(40);

  // The bodies at rest again, as a new race loads them.
  std::fill_n(dented->weights, 6, 0.0f);
  ASSERT_TRUE(View());
  EXPECT_EQ(Replay_LoadCarDamage(cars_[0].get()), 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dented->weights[i], i < 3 ? 0.5f : 0.0f) << "vertex " << i;
  // The second car's block is its own four-vertex body's: on the six-vertex body it does nothing.
  cars_[1]->parts = first;
  // 0.25 is neither at rest nor the recorded 0.5, so a write to even one vertex would be seen.
  std::fill_n(dented->weights, 6, 0.25f);
  EXPECT_EQ(Replay_LoadCarDamage(cars_[1].get()), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dented->weights[i], 0.25f);
  EXPECT_EQ(Replay_LoadCarDamage(cars_[2].get()), 0) << "a car without parts";

  // `first` hangs on two cars by now, so both are cleared before it is freed once. The models are
  // taken off the parts first, because they are freed separately below.
  cars_[0]->parts = cars_[1]->parts = nullptr;
  for (Parts_tCar* p : {first, second}) {
    p->mParts->mModel = nullptr;
    Parts_FreeCar(p);
  }
  Mrc_FreeModel(dented);
  Mrc_FreeModel(other);
  Parts_ClosePool();
}

TEST_F(Replays, SavedNamesStayInTheSavesFolder) {
  Record(10);
  // Parent folders, both kinds of separator, a drive colon, a control character and the empty
  // name. Each must be refused by the check itself, by saving and by the lookup.
  for (const char* bad : {"../x", "a/b", "a\\b", "c:x", "..", "tab\there", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Replay_IsSafeName(bad));
    EXPECT_EQ(Replay_SaveAs(bad), 0);
    EXPECT_EQ(Replay_SavedExists(bad), 0);
  }
  EXPECT_EQ(Replay_SavedExists("whole"), 0);
  ASSERT_EQ(Replay_SaveAs("whole"), 1) << "without a mark the whole race";
  EXPECT_EQ(Replay_SavedExists("whole"), 1);
  EXPECT_EQ(Replay_SavedExists("WHOLE"), 1) << "found without regard to case";
  EXPECT_EQ(testsupport::ReadFile(FILE_hostpath((saves_ + "Saves/whole.rpm").c_str())),
            testsupport::ReadFile(FILE_hostpath(LastRace().c_str())));
}

TEST_F(Replays, DamagedFilesAreRefusedBeforeAnyRead) {
  // Long enough for two chunks, so the table has a second entry to damage.
  Record(1158 + 10);
  const std::string good = testsupport::ReadFile(FILE_hostpath(LastRace().c_str()));
  auto write = [&](const std::string& bytes) {
    std::FILE* f = std::fopen(FILE_hostpath(LastRace().c_str()).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  // Changes a fresh copy of the good file from offset `at` on, so each case has a single fault.
  auto patched = [&](int at, std::initializer_list<uint8_t> b) {
    std::string s = good;
    for (uint8_t v : b) s[at++] = static_cast<char>(v);
    return s;
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated header", good.substr(0, 600)},
      {"truncated data", good.substr(0, good.size() - 40)},
      {"header size", patched(4, {0x00, 0x04})},
      {"version", patched(2, {6})},
      {"129 chunks", patched(6, {129, 0})},
      {"chunk past the file", patched(12 + 8 + 4, {0xFF, 0xFF, 0, 0})},
      {"chunk over a half", patched(16, {0x01, 0xB9, 0x01, 0})},
      {"negative offset", patched(12, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"set-up past the file", patched(1036, {0xFF, 0xFF, 0xFF, 0x0F})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.bytes);
    // Both ways in must refuse: the request made beforehand and the view itself.
    EXPECT_EQ(Replay_Request(nullptr), 0);
    EXPECT_FALSE(View());
  }
  // A chunk whose codes are cut inside a delta block ends the playback there, without a crash.
  std::string cut = good;
  for (size_t i = kReplayHeaderSize + 8 + 3 * 16; i < kReplayHeaderSize + 300; ++i) cut[i] = static_cast<char>(0x85);
  write(cut);
  // Only chunk data was changed and the header is intact, so the file is accepted and the fault
  // comes to light while playing.
  ASSERT_TRUE(View());
  for (int t = 0; t < 2000 && !Replay_HasEnded(); ++t) PlayTick();
  EXPECT_TRUE(Replay_HasEnded());
}

TEST_F(Replays, ATransferThatNeverEndsStopsRecordingAndPlayback) {
  Replay_SetIo(&kStuck);
  gReplayRace = 0;
  Replay_InitRace();
  // The third chunk begins at tick 2316, so five ticks beyond two full chunks are enough to reach
  // the wait.
  for (int t = 0; t < 2 * 1158 + 5; ++t) {
    Place(t);
    PlayTick();
  }
  EXPECT_EQ(Replay_Header().chunkCount, 2) << "the third chunk waited for the second's write in vain";
  EXPECT_EQ(Replay_Header().dataSize > 0, true) << "recording stopped with its size kept";
  Replay_SetIo(&kDirect);
  Record(1158 * 2);
  Replay_SetIo(&kStuck);
  // The view is still accepted with stuck transfers, so the header check does not go through them;
  // the first chunk does.
  ASSERT_TRUE(View());
  PlayTick();
  EXPECT_TRUE(Replay_HasEnded()) << "the first chunk never came";
}

TEST_F(Replays, ARequestChecksTheFileAndIsTakenOnce) {
  EXPECT_EQ(Replay_Request(nullptr), 0) << "no last race yet";
  EXPECT_FALSE(Replay_IsRequested());
  Record(10);
  EXPECT_EQ(Replay_Request(nullptr), 1);
  EXPECT_TRUE(Replay_IsRequested());
  const char* name = Replay_TakeRequest();
  ASSERT_NE(name, nullptr);
  // An empty name stands for the last race, while null means that no request is waiting. Callers
  // must tell the two apart.
  EXPECT_STREQ(name, "");
  EXPECT_EQ(Replay_TakeRequest(), nullptr);
  // Viewing a named file keeps the race set-up to put back at the end.
  ASSERT_EQ(Replay_SaveAs("kept"), 1);
  // Differs from the recorded 7, so it can be seen whether the view has loaded the file's set-up
  // and whether ending it has restored this one.
  GmeSetup_Set32(kRsRaceId, 99);
  ASSERT_TRUE(View((saves_ + "Saves\\kept.rpm").c_str()));
  EXPECT_EQ(GmeSetup_RaceId(), 7) << "the replay's set-up";
  EXPECT_TRUE(gReplayRace);
  EXPECT_EQ(Replay_WasOnline(), 0);
  Replay_EndView();
  EXPECT_FALSE(gReplayRace);
  EXPECT_EQ(GmeSetup_RaceId(), 99) << "put back";
}

TEST_F(Replays, TheViewDialogListsSavedReplaysByNameWithoutRegardToCase) {
  EXPECT_TRUE(ViewReplay_ListSaved().empty()) << "no Saves folder yet";
  const std::string folder = FILE_hostpath((saves_ + "Saves").c_str());
  std::filesystem::create_directories(folder);
  // The ending counts in either case, but it needs its dot and must come last, so "rpm" and
  // "x.rpm.bak" are left out. The files are empty, so the list goes by name and not by content.
  for (const char* name : {"b.rpm", "A.RPM", "notes.txt", "rpm", "x.rpm.bak"}) {
    std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    std::fclose(f);
  }
  EXPECT_EQ(ViewReplay_ListSaved(), (std::vector<std::string>{"A", "b"}));
}

// The fuzz program's seeds (the demo's saved replays, kept inputs that once failed) and a race
// of our recorder's play whole through its harness: a loader change that refuses them would
// leave the fuzzer starting from files that stop at the first check.
TEST_F(Replays, TheFuzzSeedsPlayWholeThroughTheHarness) {
  std::vector<std::string> seeds;
  for (const std::string& folder : {testsupport::InBuild("demo/SaveData/Saves"),
                                    testsupport::InSource("tests/race/fuzz/corpus/race_fuzz_replay")}) {
    // With an error code, a folder that is not there gives an empty walk instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      if (entry.is_regular_file()) seeds.push_back(entry.path().string());
  }
  ASSERT_FALSE(seeds.empty()) << "the demo's saved replay is made by the build";
  Record(2 * 1158 + 300);
  seeds.push_back(FILE_hostpath(LastRace().c_str()));
  for (const std::string& seed : seeds) {
    SCOPED_TRACE(seed);
    const std::string bytes = testsupport::ReadFile(seed);
    // Inputs that once failed may stop early or be refused, so for them it is enough that the call
    // returns.
    const bool onceFailed = seed.find("/corpus/") != std::string::npos;
    const int ticks = replayfuzz::PlayBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!onceFailed) {
      // The harness takes its first step at tick 700, so a seed that stops sooner would never
      // exercise stepping.
      EXPECT_GT(ticks, 700) << "a seed plays on into the harness's steps";
    }
  }
  // The harness leaves the transfers unset when it is done, so the fixture's are put back.
  Replay_SetIo(&kDirect);
}

// The fuzz program's harness: random files and a good file with bytes changed play without harm.
TEST_F(Replays, HostileFilesPlayWithoutHarm) {
  Record(1158 + 400);
  const std::string good = testsupport::ReadFile(FILE_hostpath(LastRace().c_str()));
  // A fixed seed makes every run try the same files, so a failure can be repeated.
  std::mt19937 random(107);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    if (round % 3 == 0) {
      bytes.resize(random() % (good.size() + 200));
      for (char& c : bytes) c = static_cast<char>(random());
      // Random bytes would nearly always be refused at once. Kind 1, version 11 and the header
      // size 0x04A4 = 1188 are put in so that the later checks are reached too.
      if (bytes.size() > 8) bytes[4] = static_cast<char>(0xA4), bytes[5] = 4, bytes[0] = 1, bytes[2] = 11;
    } else {
      for (int k = 0; k < 1 + round % 7; ++k) {
        // Odd rounds damage the header's 1188 bytes and even rounds what follows them, with one to
        // seven bytes changed in a round.
        const size_t at = round % 2 ? random() % 1188 : 1188 + random() % (good.size() - 1188);
        bytes[at] = static_cast<char>(random());
      }
    }
    replayfuzz::PlayBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  Replay_SetIo(&kDirect);
  SUCCEED();
}

}  // namespace
