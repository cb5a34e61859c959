// Replays against their peers, each pair in turns inside one benchmark (support/turns.h):
//   BM_ReplayCoder/0..2: the run-length coder on the three kinds of input the file holds, 32-byte
//     delta columns of a moving car, 256-byte key-frame columns and the 2620-byte race set-up
//     block, against zlib's compress2 at level 1 and uncompress on the same pieces, and memcpy.
//     Counters: encode_vs_zlib and decode_vs_zlib (time, lower is better), encode_vs_memcpy, and
//     size_vs_zlib (our coded bytes over zlib's).
//   BM_ReplayRecordTick12: the recorder's work for one 32 Hz tick of 12 cars; budget_share is that
//     time over the 31.25 ms of the tick (target: under 0.01).
//   BM_ReplayChunkWrite: one 112640-byte chunk written through the database thread's file transfer
//     (posted, then waited for) against the same block written by open, pwrite and close on the
//     caller's thread; transfer_vs_pwrite (target: at most 1.5), and handler_vs_pwrite, the
//     transfer's own work run on the caller's thread, which leaves the hand-off's share apart, and
//     sleeps_per_transfer, how often a transfer had to wake the database thread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cars/cars.h"
#include "catalog/dbcatevents.h"
#include "db/dbcode.h"
#include "db/dbfile.h"
#include "db/dbquery.h"
#include "host/registry.h"
#include "platform/file.h"
#include "platform/math.h"
#include "race/replay.h"
#include "race/replayfile.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "support/tempenv.h"
#include "support/turns.h"
#include "track/cars.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An installation of its own for the whole program: the save-data folder and, for the chunk
// writes, the database service on a copy of the shipped database.
struct Install {
  Install() {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir() + "/");
    Paths_Init();
    std::filesystem::create_directories(env.path("Data/DB"));
    std::filesystem::create_directories(FILE_hostpath(Paths_GetPath(1)));
    std::filesystem::copy_file(CALDREVO_BUILD_DIR "/demo/Data/DB/Online.MDB", env.path("Data/DB/Online.MDB"));
  }
  // The database thread, started once when a benchmark first needs it.
  bool StartDatabase() {
    if (dbRunning) return true;
    DbCatEvents_Install();
    if (DbCreateLocalCopy() != 1 || DbStart() != DB_SUCCESS) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!DbIsReady() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    dbRunning = DbIsReady() != 0;
    return dbRunning;
  }
  // The program's end stops the thread, before its statics go (main below).
  void StopDatabase() {
    if (dbRunning && DbThreadAlive()) DbStop();
    dbRunning = false;
  }
  ~Install() { StopDatabase(); }
  testsupport::TempEnv env;
  bool dbRunning = false;
};
Install* gInstall = nullptr;
Install& Installation() {
  static Install install;
  gInstall = &install;
  return install;
}

// ---------------------------------------------------------------- the coder

// The pieces one call codes: each is coded on its own, as the file codes each column.
std::vector<Bytes> DeltaColumns() {
  // A car turning gently at about 25 m/s: 11 columns of the 32 ticks' delta bytes, taken from
  // the delta packing itself (the state columns hold steady gear and throttle values).
  std::vector<Bytes> ticks;
  for (int t = 0; t < 32; ++t) {
    const float s = static_cast<float>(t) / 32.0f;
    uint8_t d[5];
    Replay_PackDelta({0.78f * std::cos(s * 0.2f), 0.002f * std::sin(s * 3.0f), 0.78f * std::sin(s * 0.2f)}, d);
    ticks.emplace_back(d, d + 5);
  }
  std::vector<Bytes> columns(kReplayDeltaColumns, Bytes(32));
  for (int t = 0; t < 32; ++t) {
    for (int k = 0; k < 5; ++k) columns[k][t] = ticks[t][k];
    columns[5][t] = 0x7F;                      // orientation codes: a slow turn
    columns[6][t] = static_cast<uint8_t>(t / 8);
    columns[7][t] = 0;
    columns[8][t] = 0x40;
    columns[9][t] = 0x23;                      // state A: third gear
    columns[10][t] = static_cast<uint8_t>(0x0E);  // state B: full throttle, straight
  }
  return columns;
}

std::vector<Bytes> KeyFrameColumns() {
  // 256 knocked-over objects: ids of one track (high bytes equal), half of them still moving,
  // positions spread over the track, orientations and spins of their own.
  std::mt19937 random(7);
  std::vector<Bytes> columns(kReplayKeyColumns, Bytes(kReplayKeyObjectsMax));
  for (int i = 0; i < kReplayKeyObjectsMax; ++i) {
    const uint32_t id = 0x00120000u + static_cast<uint32_t>(i) * 3;
    for (int k = 0; k < 4; ++k) columns[k][i] = static_cast<uint8_t>(id >> (24 - 8 * k));
    columns[4][i] = i % 2;
    for (int k = 5; k < kReplayKeyColumns; ++k) columns[k][i] = static_cast<uint8_t>(random() & (k < 8 ? 0x0F : 0xFF));
  }
  return columns;
}

// The set-up block of the demo replay when the build made it, else the block the set-up module
// fills for a race.
std::vector<Bytes> SetupBlock() {
  Bytes setup(kRaceSetupSize);
  tReplayHeader header{};
  const std::string demo = CALDREVO_BUILD_DIR "/demo/SaveData/Saves/Demo.rpm";
  if (!Replay_ReadSetup(demo.c_str(), &header, setup.data(), kRaceSetupSize)) {
    GmeSetup_Reset();
    GmeSetup_Set32(kRsRaceId, 7);
    GmeSetup_Set32(kRsLaps, 2);
    std::memcpy(setup.data(), gRaceSetup, kRaceSetupSize);
  }
  return {setup};
}

void BM_ReplayCoder(benchmark::State& state) {
  static const char* const kNames[] = {"delta columns", "key-frame columns", "set-up block"};
  const int kind = static_cast<int>(state.range(0));
  const std::vector<Bytes> pieces = kind == 0 ? DeltaColumns() : kind == 1 ? KeyFrameColumns() : SetupBlock();
  state.SetLabel(kNames[kind]);
  size_t largest = 0, total = 0;
  for (const Bytes& p : pieces) {
    largest = std::max(largest, p.size());
    total += p.size();
  }
  const size_t room = std::max<size_t>(compressBound(largest), largest + largest / 126 + 2);
  std::vector<Bytes> ours(pieces.size(), Bytes(room)), theirs(pieces.size(), Bytes(room));
  std::vector<int> ourSizes(pieces.size());
  std::vector<uLongf> theirSizes(pieces.size());
  Bytes out(largest), copy(largest);
  size_t ourBytes = 0, theirBytes = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    ourSizes[i] = Replay_Encode(pieces[i].data(), static_cast<int>(pieces[i].size()), ours[i].data());
    theirSizes[i] = room;
    compress2(theirs[i].data(), &theirSizes[i], pieces[i].data(), pieces[i].size(), 1);
    ourBytes += static_cast<size_t>(ourSizes[i]);
    theirBytes += theirSizes[i];
  }
  TurnTimer encode, decode, copyTurns;
  int sink = 0;
  for (auto _ : state) {
    encode.Run({[&] {
                  for (size_t i = 0; i < pieces.size(); ++i)
                    sink += Replay_Encode(pieces[i].data(), static_cast<int>(pieces[i].size()), ours[i].data());
                },
                [&] {
                  for (size_t i = 0; i < pieces.size(); ++i) {
                    uLongf size = room;
                    compress2(theirs[i].data(), &size, pieces[i].data(), pieces[i].size(), 1);
                    sink += static_cast<int>(size);
                  }
                }});
    decode.Run({[&] {
                  for (size_t i = 0; i < pieces.size(); ++i)
                    sink += Replay_Decode(ours[i].data(), ourSizes[i], out.data(), static_cast<int>(pieces[i].size()));
                },
                [&] {
                  for (size_t i = 0; i < pieces.size(); ++i) {
                    uLongf size = pieces[i].size();
                    uncompress(out.data(), &size, theirs[i].data(), theirSizes[i]);
                    sink += static_cast<int>(size);
                  }
                }});
    copyTurns.Run({[&] {
                     for (size_t i = 0; i < pieces.size(); ++i)
                       sink += Replay_Encode(pieces[i].data(), static_cast<int>(pieces[i].size()), ours[i].data());
                   },
                   [&] {
                     for (const Bytes& p : pieces) {
                       std::memcpy(copy.data(), p.data(), p.size());
                       benchmark::DoNotOptimize(copy.data());
                     }
                   }});
  }
  benchmark::DoNotOptimize(sink);
  state.counters["encode_vs_zlib"] = encode.Ratio(TurnTimer::kTime);
  state.counters["decode_vs_zlib"] = decode.Ratio(TurnTimer::kTime);
  state.counters["encode_vs_memcpy"] = copyTurns.Ratio(TurnTimer::kTime);
  state.counters["size_vs_zlib"] = static_cast<double>(ourBytes) / static_cast<double>(theirBytes);
  state.counters["input_bytes"] = static_cast<double>(total);
}
BENCHMARK(BM_ReplayCoder)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- the recorder

int NoTransfer(int, void*, uint32_t, const char*, uint32_t, DbStatusWord* status) {
  status->store(DB_SUCCESS);
  return DB_SUCCESS;
}
void NoWait() {}
uint32_t Limit() { return 1000; }
const tReplayIo kNoIo = {NoTransfer, NoWait, Limit};

void BM_ReplayRecordTick12(benchmark::State& state) {
  Installation();
  constexpr int kCars = 12;
  std::vector<std::unique_ptr<Cars_tCar>> cars;
  gRaceCars = Cars_tCarTable{};
  for (int i = 0; i < kCars; ++i) {
    cars.push_back(std::make_unique<Cars_tCar>());
    cars[i]->carIndex = i;
    cars[i]->active = 1;
    cars[i]->carFlags = i == 0 ? kCarPerson | kCarRacer : kCarComputer | kCarRacer;
    gRaceCars.cars[i] = cars[i].get();
  }
  gRaceCars.count = kCars;
  GmeSetup_Reset();
  GmeSetup_Set32(kRsRaceId, 7);
  gNoFrontEnd = 0;
  gReplayRace = 0;
  Replay_SetIo(&kNoIo);
  Replay_InitRace();
  int tick = 0;
  double seconds = 0;
  for (auto _ : state) {
    // The cars move between ticks as the physics moves them; that is not the recorder's time.
    for (int i = 0; i < kCars; ++i) {
      const float s = static_cast<float>(tick) / 32.0f;
      cars[i]->body.position = {3.0f * i + 20.0f * std::sin(s * 0.3f), 1.0f + 0.05f * std::sin(s), (5.0f + i) * s};
      MATRIX_fromangles(0.01f * i, 0.0005f * tick, 0.0f, &cars[i]->body.orientation);
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCars; ++i) Replay_UpdateCar(cars[i].get());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A long run starts a new recording before the 128 chunks end it.
    if (++tick == 100000) {
      state.PauseTiming();
      Replay_FinishRecording();
      Replay_InitRace();
      tick = 0;
      state.ResumeTiming();
    }
  }
  Replay_FinishRecording();
  Replay_SetIo(nullptr);
  gRaceCars = Cars_tCarTable{};
  if (state.iterations()) state.counters["budget_share"] = seconds / static_cast<double>(state.iterations()) * 32.0;
}
BENCHMARK(BM_ReplayRecordTick12)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- a chunk to the file

void BM_ReplayChunkWrite(benchmark::State& state) {
  Install& install = Installation();
  if (!install.StartDatabase()) {
    state.SkipWithError("the database service did not start");
    return;
  }
  Bytes chunk(kReplayChunkRoom);
  std::mt19937 random(3);
  for (uint8_t& b : chunk) b = static_cast<uint8_t>(random() & 0x3F);
  const std::string ours = install.env.path("ours.rpm"), peer = install.env.path("peer.rpm"),
                    here = install.env.path("here.rpm");
  TurnTimer turns;
  uint32_t offset = 0;
  bool failed = false;
  const uint64_t sleeps = DbIdleSleepCount();
  for (auto _ : state) {
    turns.Run({[&] {
                 DbStatusWord status{0};
                 if (DbFileTransfer(1, chunk.data(), kReplayChunkRoom, ours.c_str(), offset, &status) != DB_SUCCESS)
                   failed = true;
                 // Waited for as the replay waits: plain looks for 50 us, then looks that yield.
                 const auto posted = std::chrono::steady_clock::now();
                 for (uint32_t i = 1; status.load() == DB_TASK_EXECUTING; ++i)
                   if ((i & 63) == 0 && std::chrono::steady_clock::now() - posted >= std::chrono::microseconds(50))
                     break;
                 while (status.load() == DB_TASK_EXECUTING) std::this_thread::yield();
                 failed = failed || status.load() != DB_SUCCESS;
               },
               [&] {
                 const int fd = ::open(peer.c_str(), O_WRONLY | O_CREAT, 0644);
                 failed = failed || fd < 0 ||
                          ::pwrite(fd, chunk.data(), chunk.size(), offset) != static_cast<ssize_t>(chunk.size());
                 if (fd >= 0) ::close(fd);
               },
               [&] {
                 // The transfer's own work (path, open, pwrite, close) on this thread:
                 // what the hand-off to the database thread adds is the rest.
                 DbStatusWord status{0};
                 auto* record = new DbFileTransferRecord{1, chunk.data(), kReplayChunkRoom, here.c_str(), offset};
                 DbEvent event{719, reinterpret_cast<intptr_t>(record), 0, reinterpret_cast<intptr_t>(&status), 0};
                 failed = failed || DbOnFileTransfer(&event) != DB_SUCCESS;
               }});
    // Chunks follow each other in the file, as a race's do, up to the 128 of a file.
    offset = (offset + kReplayChunkRoom) % (kReplayChunkRoom * kReplayMaxChunks);
  }
  if (failed) state.SkipWithError("a write failed");
  turns.Report(state, TurnTimer::kTime, "transfer_vs_pwrite");
  state.counters["handler_vs_pwrite"] = turns.Total(1) > 0 ? turns.Total(2) / turns.Total(1) : 0;
  // How often a transfer found the thread asleep (each then paid a wake-up); near 0 when its
  // watch after work caught the next one.
  if (state.iterations())
    state.counters["sleeps_per_transfer"] =
        static_cast<double>(DbIdleSleepCount() - sleeps) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReplayChunkWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

// The database thread stops before the program's statics are destroyed: stopped from the
// installation's own destructor it closed the database through the statement cache that had gone
// already (constructed after the installation, so destroyed before it), and the program's end
// crashed now and then.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gInstall) gInstall->StopDatabase();
  return 0;
}
