#include "race/replay.h"

#include "cars/cars.h"
#include "cars/carload.h"
#include "cars/parts.h"
#include "db/dbfile.h"
#include "frontend/femsgbox.h"
#include "mesh/damage.h"
#include "platform/file.h"
#include "platform/math.h"
#include "platform/timer.h"
#include "race/replayfile.h"
#include "race/simgui.h"
#include "race/timing.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "shell/quatern.h"
#include "shell/sim.h"
#include "track/boom.h"
#include "track/cars.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int kPathSize = 260;
constexpr int kColumnCodeRoom = 64;
constexpr int kKeyFrameRoom = 16384;
constexpr int kDeltaBlockRoom = kReplayDeltaColumns * kColumnCodeRoom;  // 704
constexpr int kSetupCodeRoom = 2684;

struct tState {
  int32_t playback = 0;
  int32_t dataSize = 0;
  int32_t chunkOffset = 0;
  int32_t half = 0;
  bool clipMark = false;
  int32_t speedStep = 2;
  int32_t seekTarget = 0;
  int32_t chunkIndex = 0;
  bool deltaMode = false;
  bool seekDone = false;
  int32_t fullPasses = 0;
  int32_t deltaBlocks = 0;
  int32_t carTick[kCarsMax] = {};
  tVector3 lastPosition[kCarsMax] = {};
  uint8_t columns[kCarsMax][kReplayDeltaColumns][kReplayBlockTicks] = {};
  uint8_t controls[kCarsMax][5][kReplayBlockTicks] = {};
  bool risingReset[kCarsMax] = {};
  int32_t markChunk = 0, markPasses = 0, markBlocks = 0;
  int32_t chunkStart = 0;  // data size at the open chunk's start (recording)
  int32_t chunkSize = 0;   // the size of the chunk being played
  int32_t readOffset = 0;  // the control stream's next byte
};

tState gState;
int32_t gCameraCar = -1;
tReplayHeader gHeader{};
uint8_t gBuffer[2][kReplayChunkRoom];
std::vector<uint8_t> gControlData;  // a version-6 file's control data, then 32 zero bytes
char gRequested[kPathSize] = "";
bool gRequestFlag = false;
char gCurrentFile[kPathSize] = "";
uint8_t gViewedOnline = 0;
std::unique_ptr<uint8_t[]> gSavedSetup;
DbStatusWord gIoStatus{DB_SUCCESS};

// ---------------------------------------------------------------- file transfer and its waits

void GameWait() {
  TIMER_service(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}
const tReplayIo kGameIo = {DbFileTransfer, GameWait, FeRequestWaitLimit};
const tReplayIo* gIo = &kGameIo;

// How long a wait first watches the transfer before its passes. A chunk moves in some 20-40 us
// once the database thread has it: a chunk read for a start, a seek or a step, waited for at once,
// would otherwise stall the race screen for a whole 150 ms pass. The plain looks last as long as
// a chunk usually takes, so that its answer is mostly seen without a yield (a system call of 1-2 us
// here) in between.
constexpr auto kIoWatch = std::chrono::milliseconds(2);
constexpr auto kIoSpin = std::chrono::microseconds(50);

// Waits while the transfer is busy; false when the wait ran out (the transfer is then forgotten).
bool WaitIdle() {
  if (gIoStatus.load() != DB_TASK_EXECUTING) return true;
  const auto start = std::chrono::steady_clock::now();
  // First a few microseconds of plain looks, without a system call: the database thread answers a
  // chunk that soon once it has it. Then looks that yield, then the passes.
  for (uint32_t i = 1; gIoStatus.load() == DB_TASK_EXECUTING; ++i)
    if ((i & 63) == 0 && std::chrono::steady_clock::now() - start >= kIoSpin) break;
  while (gIoStatus.load() == DB_TASK_EXECUTING && std::chrono::steady_clock::now() - start < kIoWatch)
    std::this_thread::yield();
  const uint32_t limit = gIo->limitMs ? gIo->limitMs() : 60000;
  while (gIoStatus.load() == DB_TASK_EXECUTING) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limit)) {
      // An answer that comes later keeps this value; the next transfer posts the word again.
      DbSetStatus(&gIoStatus, DB_FAILURE_TIMEOUT);
      return false;
    }
    gIo->wait();
  }
  return true;
}

bool Transfer(int write, void* buffer, uint32_t size, const char* path, uint32_t offset) {
  return gIo->transfer(write, buffer, size, path, offset, &gIoStatus) == DB_SUCCESS;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const char* path, const char* mode) { return File(std::fopen(FILE_hostpath(path).c_str(), mode)); }

int64_t FileSize(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f);
  return end < 0 ? -1 : end;
}

bool WriteAt(std::FILE* f, int64_t at, const void* data, size_t size) {
  return std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 && (size == 0 || std::fwrite(data, size, 1, f) == 1);
}
bool ReadAt(std::FILE* f, int64_t at, void* data, size_t size) {
  return std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 && (size == 0 || std::fread(data, size, 1, f) == 1);
}

void Log(const std::string& line) { KrvPc_LogLine(line.c_str()); }

// ---------------------------------------------------------------- cars

int CarCount() { return std::clamp(gRaceCars.count, 0, kCarsMax); }

int IndexOf(const Cars_tCar* car) {
  for (int i = 0; i < CarCount(); ++i)
    if (gRaceCars.cars[i] == car) return i;
  return -1;
}
int FirstCar() {
  for (int i = 0; i < CarCount(); ++i)
    if (gRaceCars.cars[i]) return i;
  return -1;
}
int LastCar() {
  for (int i = CarCount() - 1; i >= 0; --i)
    if (gRaceCars.cars[i]) return i;
  return -1;
}

tQuat CarQuat(const Cars_tCar* car) {
  tQuat q;
  Quatern_FromMatrix(&car->body.orientation, &q);
  return q;
}

void SetOrientation(Cars_tCar* car, const tMatrix3& m) {
  car->body.orientation = m;
  MATRIX_transpose(&car->body.orientation, &car->body.inverseOrientation);
}

constexpr uint8_t kStateBit0Mask = 0x10;  // shift state bit 4 (A) and bit 6 (B)
constexpr uint32_t kFlagComputer = kCarComputer;
constexpr uint32_t kFlagMayIdle = kCarTraffic;

uint8_t StateA(const Cars_tCar* car) {
  uint8_t a = 0;
  if (car->active && (car->shiftState & kStateBit0Mask)) a |= 1;
  if (car->resetCountdown > 0) a |= 2;
  if (car->brakeOn) a |= 4;
  a |= static_cast<uint8_t>((std::clamp(car->lightMode, 0, 2) & 3) << 3);
  a |= static_cast<uint8_t>((car->gearReq & 7) << 5);
  return a;
}

uint8_t StateB(const Cars_tCar* car) {
  uint8_t b = (car->shiftState & 0x40) ? 1 : 0;
  b |= static_cast<uint8_t>((car->throttle >> 5) << 1);
  if (car->carFlags & kFlagComputer) {
    if (car->steerAngle < 0) b |= 0x10;
    b |= static_cast<uint8_t>((std::lround(std::fabs(car->steerAngle) * 140.0f) & 7) << 5);
  } else {
    const int level = std::clamp(car->steerPos, -127, 127);
    if (level >= 0) b |= 0x10;
    b |= static_cast<uint8_t>(((level < 0 ? -level : level) >> 4 & 7) << 5);
  }
  if ((car->carFlags & (kFlagComputer | kFlagMayIdle)) == (kFlagComputer | kFlagMayIdle) && !car->active)
    b = static_cast<uint8_t>((b & 0xF1) | 1);
  return b;
}

void ApplyState(Cars_tCar* car, int index, uint8_t a, uint8_t b, int tick) {
  car->gearReq = static_cast<uint8_t>(a >> 5 & 7);
  car->gear = car->gearReq;
  car->shiftState = static_cast<uint8_t>((car->shiftState & ~0x50) | (a & 1 ? 0x10 : 0));
  car->lightMode = a >> 3 & 3;
  car->throttleReq = car->throttle = static_cast<uint8_t>(((b >> 1) & 7) * 255 / 7);
  if (car->carFlags & kFlagComputer) {
    const float angle = static_cast<float>(b >> 5) / 140.0f;
    car->steerAngle = (b & 0x10) ? -angle : angle;
  } else {
    car->brakeReq = car->brakeOn = (a & 4) ? 1 : 0;
    const int level = ((b >> 5) & 7) * 127 / 7;
    car->steerReq = car->steerPos = (b & 0x10) ? level : -level;
  }
  if (car->carFlags & kFlagMayIdle) {
    const bool idle = (b & 1) && !(b & 0x0E);
    car->active = idle ? 0 : 1;
  } else if (b & 1) {
    car->shiftState |= 0x40;
  }
  // The reset bit rising: the car was being put back on the road.
  const bool reset = (a & 2) != 0;
  if (reset && !gState.risingReset[index]) {
    car->resetCountdown = 1;
    if (tick > 0) {
      car->body.angularVelocity = {0, 0, 0};
      car->body.velocity = {car->body.velocity.x * 0.1f, car->body.velocity.y * 0.1f, car->body.velocity.z * 0.1f};
    }
  }
  gState.risingReset[index] = reset;
}

// A seek puts every car's driving back to rest before the chunk's positions take it.
void ResetDriving() {
  for (int i = 0; i < CarCount(); ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    if (!car) continue;
    car->body.velocity = car->body.angularVelocity = {0, 0, 0};
    car->throttleReq = car->brakeReq = car->throttle = car->brake = 0;
    car->steerReq = car->steerPos = 0;
    car->resetCountdown = 0;
    gState.risingReset[i] = false;
  }
}

// ---------------------------------------------------------------- recording

void CloseOpenChunk();

// A stop inside a chunk closes its table entry: the finish writes what it holds.
void StopRecording(const char* why, bool insideChunk = true) {
  if (gState.dataSize < 0) return;
  if (insideChunk) CloseOpenChunk();
  gHeader.dataSize = gState.dataSize;
  gState.dataSize = -1;
  if (why) Log(std::string("The replay recording stopped: ") + why + ".");
}

uint8_t* Half() { return gBuffer[gState.half]; }

void Append(const void* data, int size) {
  std::memcpy(Half() + gState.chunkOffset, data, static_cast<size_t>(size));
  gState.chunkOffset += size;
  gState.dataSize += size;
}

void CloseOpenChunk() {
  const int index = gHeader.chunkCount - 1;
  if (index < 0) return;
  gHeader.chunks[index].offset = gState.chunkStart;
  gHeader.chunks[index].size = gState.dataSize - gState.chunkStart;
}

void WriteOpenChunkAsync() {
  const int index = gHeader.chunkCount - 1;
  CloseOpenChunk();
  if (!WaitIdle()) {
    StopRecording("the file transfer did not finish in time", false);
    return;
  }
  const auto& c = gHeader.chunks[index];
  if (gCurrentFile[0] && !Transfer(1, gBuffer[index % 2], static_cast<uint32_t>(c.size), gCurrentFile,
                static_cast<uint32_t>(c.offset + kReplayHeaderSize)))
    Log("The replay chunk could not be queued for writing.");
}

// The knocked-over objects the key frames carry: the track's knock-over records, none while it has
// none. An object moves while it is awake (its body active).
int KeyObjectCount() { return std::clamp(gBoomCount, 0, kReplayKeyObjectsMax); }

// The objects' states at the chunk's start; recording stops when the chunk has no room for them.
void RecordKeyFrame() {
  const int n = KeyObjectCount();
  if (n == 0) return;
  if (gState.chunkOffset + kKeyFrameRoom >= kReplayChunkRoom) {
    StopRecording("a chunk has no room for the key frame");
    return;
  }
  std::vector<tReplayKeyObject> objects(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Newton_tObject& o = gBoomObjects[i].body;
    tQuat q;
    Quatern_FromMatrix(&o.orientation, &q);
    objects[i] = {static_cast<uint32_t>(o.id), static_cast<uint8_t>(o.active ? 1 : 0), o.position, q, o.axisUp,
                  o.angularVelocity};
  }
  const int size =
      Replay_EncodeKeyFrame(objects.data(), n, Half() + gState.chunkOffset, kReplayChunkRoom - gState.chunkOffset);
  if (size < 0) {
    StopRecording("a chunk has no room for the key frame");
    return;
  }
  gState.chunkOffset += size;
  gState.dataSize += size;
}

void StartChunk() {
  if (gHeader.chunkCount > 0) {
    WriteOpenChunkAsync();
    if (gState.dataSize < 0) return;
  } else {
    gHeader = tReplayHeader{};
    gHeader.kind = kReplayKindMotion;
    gHeader.version = kReplayVersionMotion;
    gHeader.headerSize = kReplayHeaderSize;
    // Without an install folder there is no save-data folder: the race records in memory only.
    gCurrentFile[0] = 0;
    if (*Paths_GetPath(1)) {
      Replay_LastRaceFileName(gCurrentFile, sizeof gCurrentFile);
      uint8_t bytes[kReplayHeaderSize];
      Replay_HeaderToBytes(gHeader, bytes);
      File f = Open(gCurrentFile, "wb+");
      // Recording goes on in memory; the finish tries the file again and says so.
      if (!f || std::fwrite(bytes, sizeof bytes, 1, f.get()) != 1)
        Log(std::string("The last race's replay file could not be created: ") + gCurrentFile + ".");
    }
  }
  if (gHeader.chunkCount >= kReplayMaxChunks) {
    StopRecording(nullptr, false);
    return;
  }
  const int number = gHeader.chunkCount;
  gState.half = number % 2;
  gState.chunkOffset = 0;
  gState.chunkStart = gState.dataSize;
  uint8_t head[kReplayChunkHeadSize] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), 0, 0};
  const int32_t time = number == 0 ? 0 : gRaceTicks;
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(time) >> (8 * i));
  Append(head, kReplayChunkHeadSize);
  gState.chunkIndex = number + 1;
  gHeader.chunkCount = static_cast<int16_t>(number + 1);
  RecordKeyFrame();
  if (gState.dataSize < 0) return;
  gState.fullPasses = 0;
  gState.deltaBlocks = 0;
}

void RecordFull(Cars_tCar* car, int index) {
  if (gState.chunkOffset + 32 > kReplayChunkRoom - 1) {
    StopRecording("a chunk is full");
    return;
  }
  uint8_t record[kReplayFullRecordSize];
  Replay_PackFullRecord(car->body.position, CarQuat(car), record);
  Append(record, sizeof record);
  // The deltas build on the position the player will read, so that its rounding does not stay.
  gState.lastPosition[index] = Replay_UnpackPosition(record);
  gState.carTick[index] = 0;
}

void RecordDelta(Cars_tCar* car, int index) {
  const tVector3& p = car->body.position;
  tVector3 d{0, 0, 0};
  if (car->active) {
    const tVector3& base = gState.lastPosition[index];
    d = {p.x - base.x, p.y - base.y, p.z - base.z};
  }
  uint8_t delta[5];
  Replay_PackDelta(d, delta);
  uint32_t packed = 0;
  MATRIX_packangles(&car->body.orientation, &packed);
  if (packed == 0) {
    tMatrix3 m = car->body.orientation;
    Quatern_Orthonormalize(&m, 10);
    MATRIX_packangles(&m, &packed);
  }
  const int t = gState.carTick[index];
  auto& col = gState.columns[index];
  col[0][t] = StateA(car);
  col[1][t] = StateB(car);
  col[2][t] = delta[4];
  col[3][t] = delta[3];
  col[4][t] = delta[0];
  col[5][t] = delta[1];
  col[6][t] = delta[2];
  for (int k = 0; k < 4; ++k) col[7 + k][t] = static_cast<uint8_t>(packed >> (24 - 8 * k));
  // The next delta starts where the player will be, not where the car is, so that rounding to
  // millimetres does not add up over a block.
  const tVector3 kept = Replay_UnpackDelta(delta);
  tVector3& base = gState.lastPosition[index];
  base = {base.x + kept.x, base.y + kept.y, base.z + kept.z};
  if (++gState.carTick[index] < kReplayBlockTicks) return;
  gState.carTick[index] = 0;
  if (gState.chunkOffset + kDeltaBlockRoom >= kReplayChunkRoom) {
    StopRecording("a chunk is full");
    return;
  }
  uint8_t coded[kColumnCodeRoom];
  for (auto& column : col) Append(coded, Replay_Encode(column, kReplayBlockTicks, coded));
}

void Record(Cars_tCar* car, int index) {
  const bool first = index == FirstCar(), last = index == LastCar();
  if (!gState.deltaMode) {
    if (first && gState.fullPasses % kReplayChunkPasses == 0 && gState.deltaBlocks == 0) {
      StartChunk();
      if (gState.dataSize < 0) return;
    }
    RecordFull(car, index);
    if (gState.dataSize < 0) return;
    if (last) {
      ++gState.fullPasses;
      gState.deltaMode = true;
    }
    return;
  }
  const bool wraps = gState.carTick[index] == kReplayBlockTicks - 1;
  RecordDelta(car, index);
  if (gState.dataSize < 0 || !last || !wraps) return;
  if (++gState.deltaBlocks >= kReplayPassBlocks) {
    gState.deltaBlocks = 0;
    gState.deltaMode = false;
  }
}

// ---------------------------------------------------------------- playback

void EndPlayback() { gState.playback = 2; }

// Reads chunk `n` into half `n` mod 2 and waits for it; false when it could not be read.
bool ReadChunk(int n) {
  if (n < 0 || n >= gHeader.chunkCount || !WaitIdle()) return false;
  const auto& c = gHeader.chunks[n];
  if (!Transfer(0, gBuffer[n % 2], static_cast<uint32_t>(c.size), gCurrentFile,
                static_cast<uint32_t>(c.offset + kReplayHeaderSize)))
    return false;
  return WaitIdle() && gIoStatus.load() == DB_SUCCESS;
}

bool LoadChunk() {
  int number;
  if (gState.seekTarget > 0) {
    number = gState.seekTarget - 1;
    gState.seekTarget = 0;
    if (!ReadChunk(number)) return false;
  } else {
    number = gState.chunkIndex + 1;
    // The read-ahead of this chunk has to be complete and whole.
    if (number >= gHeader.chunkCount || !WaitIdle() || gIoStatus.load() != DB_SUCCESS) return false;
  }
  gState.half = number % 2;
  const uint8_t* h = Half();
  const int chunkNumber = static_cast<int16_t>(h[0] | h[1] << 8);
  const int32_t time = static_cast<int32_t>(h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24);
  // A chunk that names another place than its own is not of this file.
  if (chunkNumber != number) return false;
  gState.chunkIndex = number;
  gState.chunkSize = gHeader.chunks[number].size;
  gState.chunkOffset = kReplayChunkHeadSize;
  if (number + 1 < gHeader.chunkCount && WaitIdle()) {
    const auto& c = gHeader.chunks[number + 1];
    Transfer(0, gBuffer[(number + 1) % 2], static_cast<uint32_t>(c.size), gCurrentFile,
             static_cast<uint32_t>(c.offset + kReplayHeaderSize));
  }
  if (gState.seekDone && number > 0) {
    gRaceTicks = time;
    ResetDriving();
  } else if (number == 0 && time > 0) {
    gRaceTicks = time;
  }
  // A step or a seek is the player's: scripts driving the client wait for where it landed.
  if (gState.seekDone) Log("The replay plays chunk " + std::to_string(number) + " from race tick " + std::to_string(gRaceTicks));
  gState.seekDone = false;
  return true;
}

// Reads the chunk's key frame (always, so that the cars' records follow it); after a seek or a
// step its states go back into the knocked-over objects, frame object i into object i. False when
// the chunk's codes end first.
bool PlayKeyFrame(bool afterSeek) {
  const int n = KeyObjectCount();
  if (n == 0) return true;
  std::vector<tReplayKeyObject> objects(static_cast<size_t>(n));
  const int used = Replay_DecodeKeyFrame(Half() + gState.chunkOffset, gState.chunkSize - gState.chunkOffset, n,
                                         objects.data());
  if (used < 0) return false;
  gState.chunkOffset += used;
  if (!afterSeek) return true;
  for (int i = 0; i < n; ++i) {
    Newton_tObject& o = gBoomObjects[i].body;
    const tReplayKeyObject& k = objects[static_cast<size_t>(i)];
    o.id = static_cast<int32_t>(k.id);
    o.active = k.moving ? 1 : 0;
    o.position = k.position;
    Quatern_ToMatrix(&k.orientation, &o.orientation);
    Quatern_Orthonormalize(&o.orientation, 10);
    MATRIX_transpose(&o.orientation, &o.inverseOrientation);
    o.axisUp = k.axis;
    o.angularVelocity = k.spin;
  }
  return true;
}

void ApplyFull(Cars_tCar* car, int index, const uint8_t* record) {
  tVector3 p;
  tQuat q;
  Replay_UnpackFullRecord(record, &p, &q);
  tMatrix3 m;
  Quatern_ToMatrix(&q, &m);
  Quatern_Orthonormalize(&m, 10);
  car->body.position = p;
  SetOrientation(car, m);
  car->body.velocity = car->body.angularVelocity = {0, 0, 0};
  gState.lastPosition[index] = p;
  gState.carTick[index] = 0;
}

void ApplyDelta(Cars_tCar* car, int index) {
  const int t = gState.carTick[index];
  const auto& col = gState.columns[index];
  const uint8_t bytes[5] = {col[4][t], col[5][t], col[6][t], col[3][t], col[2][t]};
  const tVector3 d = Replay_UnpackDelta(bytes);
  const bool calm = gState.risingReset[index] && t > 0;
  auto limit = [](float v) { return std::clamp(v * 32.0f, -150.0f, 150.0f); };
  car->body.velocity = {limit(d.x), limit(d.y), limit(d.z)};
  if (calm) car->body.velocity = {car->body.velocity.x * 0.1f, car->body.velocity.y * 0.1f, car->body.velocity.z * 0.1f};
  tVector3& p = gState.lastPosition[index];
  p = {p.x + d.x, p.y + d.y, p.z + d.z};
  car->body.position = p;
  const uint32_t packed = static_cast<uint32_t>(col[7][t]) << 24 | static_cast<uint32_t>(col[8][t]) << 16 |
                          static_cast<uint32_t>(col[9][t]) << 8 | col[10][t];
  tMatrix3 m;
  MATRIX_unpackangles(packed, &m);
  SetOrientation(car, m);
  car->body.angularVelocity = {0, 0, 0};
  ApplyState(car, index, col[0][t], col[1][t], t);
}

// Decodes the car's 11 columns of the next delta block; false when the chunk ends first.
bool ReadDeltaBlock(int index) {
  for (auto& column : gState.columns[index]) {
    int used = 0;
    const int left = gState.chunkSize - gState.chunkOffset;
    if (left <= 0 ||
        Replay_Decode(Half() + gState.chunkOffset, left, column, kReplayBlockTicks, &used) != kReplayBlockTicks)
      return false;
    gState.chunkOffset += used;
  }
  return true;
}

void Play(Cars_tCar* car, int index) {
  if (gState.playback != 1) return;
  // The end: the last chunk read whole, and no delta block still being played out of memory.
  const bool inBlock = gState.deltaMode && gState.carTick[index] != 0;
  if (gState.chunkIndex >= gHeader.chunkCount - 1 && gState.chunkOffset >= gState.chunkSize &&
      gState.seekTarget == 0 && !inBlock) {
    EndPlayback();
    return;
  }
  const bool first = index == FirstCar(), last = index == LastCar();
  if (gState.deltaMode) {
    if (gState.carTick[index] == 0 && !ReadDeltaBlock(index)) {
      EndPlayback();
      return;
    }
    ApplyDelta(car, index);
    const bool wrapped = ++gState.carTick[index] == kReplayBlockTicks;
    if (wrapped) gState.carTick[index] = 0;
    if (last && wrapped && ++gState.deltaBlocks >= kReplayPassBlocks) {
      gState.deltaBlocks = 0;
      gState.deltaMode = false;
    }
    return;
  }
  if (first && gState.fullPasses % kReplayChunkPasses == 0 && gState.deltaBlocks == 0) {
    const bool seeking = gState.seekDone;
    if (!LoadChunk() || !PlayKeyFrame(seeking)) {
      EndPlayback();
      return;
    }
    gState.deltaMode = false;
    gState.fullPasses = 0;
  }
  if (gState.chunkOffset + kReplayFullRecordSize > gState.chunkSize) {
    EndPlayback();
    return;
  }
  ApplyFull(car, index, Half() + gState.chunkOffset);
  gState.chunkOffset += kReplayFullRecordSize;
  if (last) {
    ++gState.fullPasses;
    gState.deltaMode = true;
  }
}

// ---------------------------------------------------------------- finishing and saving

// The cars' parts as the race starts them go into their cache files, for the finish to append;
// a cache left by an earlier race with more cars goes, so that no stranger's car is appended.
void TakeCarCaches() {
  if (!*Paths_GetPath(1)) return;
  for (int i = 0; i < kReplayCarBlocks; ++i) {
    Cars_tCar* car = i < CarCount() ? gRaceCars.cars[i] : nullptr;
    if (car && car->carIndex == i) {
      Replay_WriteCarCache(car);
    } else {
      char path[kPathSize + 32];
      std::snprintf(path, sizeof path, "%scache%d.%s", Paths_GetPath(1), i, "rpc");
      std::remove(FILE_hostpath(path).c_str());
    }
  }
}

// The coded set-up block and the car caches appended at `at` (data-area offset) of an open file;
// their offsets and sizes go into `header`.
bool AppendTail(std::FILE* f, tReplayHeader& header, int32_t at) {
  uint8_t coded[kSetupCodeRoom];
  int n;
  {
    GmeSetupGuard guard;
    n = Replay_Encode(gRaceSetup, kRaceSetupSize, coded);
  }
  header.setupOffset = at;
  header.setupSize = n;
  if (!WriteAt(f, kReplayHeaderSize + at, coded, static_cast<size_t>(n))) return false;
  at += n;
  for (int i = 0; i < kReplayCarBlocks; ++i) {
    header.partsOffset[i] = header.partsSize[i] = header.partsDecoded[i] = 0;
    header.damageOffset[i] = header.damageSize[i] = header.damageDecoded[i] = 0;
    char path[kPathSize + 32];
    std::snprintf(path, sizeof path, "%scache%d.%s", Paths_GetPath(1), i, "rpc");
    tReplayCarBlocks blocks;
    if (!Replay_ReadCacheFile(path, &blocks)) continue;
    if (!WriteAt(f, kReplayHeaderSize + at, blocks.codes.data(), blocks.codes.size())) return false;
    header.partsOffset[i] = at;
    header.partsSize[i] = blocks.partsCoded;
    header.partsDecoded[i] = blocks.partsDecoded;
    header.damageOffset[i] = at + blocks.partsCoded;
    header.damageSize[i] = blocks.damageCoded;
    header.damageDecoded[i] = blocks.damageDecoded;
    at += static_cast<int32_t>(blocks.codes.size());
  }
  return true;
}

bool WriteHeader(std::FILE* f, const tReplayHeader& header) {
  uint8_t bytes[kReplayHeaderSize];
  Replay_HeaderToBytes(header, bytes);
  return WriteAt(f, 0, bytes, sizeof bytes);
}

// Loads a file's header (and a control stream's data) as the current file; false when it fails the
// checks.
bool LoadHeader(const char* path, tReplayHeader* header, std::vector<uint8_t>* controls) {
  File f = Open(path, "rb");
  if (!f) return false;
  uint8_t bytes[kReplayHeaderSize];
  if (std::fread(bytes, sizeof bytes, 1, f.get()) != 1) return false;
  Replay_HeaderFromBytes(bytes, header);
  if (!Replay_HeaderFitsFile(*header, FileSize(f.get()))) return false;
  if (header->kind != kReplayKindMotion && controls) {
    controls->assign(static_cast<size_t>(header->dataSize) + 32, 0);
    if (!ReadAt(f.get(), kReplayHeaderSize, controls->data(), static_cast<size_t>(header->dataSize))) return false;
  }
  return true;
}

bool HasControlChar(const char* s) {
  for (; *s; ++s)
    if (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7F) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- queries

int Replay_HasEnded() { return gState.playback == 2; }
int Replay_IsStreamPlayback() { return gReplayRace && gHeader.kind == kReplayKindMotion; }
int Replay_GetSpeedStep() { return gState.speedStep; }
int Replay_IsClipMarked() { return gState.clipMark; }
int Replay_WasOnline() { return gViewedOnline; }
int Replay_CanStayAtEnd() { return gHeader.chunkCount == 1 && gHeader.dataSize < 500; }
const tReplayHeader& Replay_Header() { return gHeader; }
int Replay_ChunkIndex() { return gState.chunkIndex; }
void Replay_SetPlaybackState(int state) { gState.playback = state; }
void Replay_SetViewedOnline(int online) { gViewedOnline = online ? 1 : 0; }

void Replay_SetIo(const tReplayIo* io) { gIo = io ? io : &kGameIo; }

// ---------------------------------------------------------------- race run

void Replay_InitRace() {
  gState = tState{};
  if (gReplayRace) {
    gState.playback = 1;
    gState.seekTarget = 1;
    gState.speedStep = 2;
    const int cars = std::max(1, CarCount());
    gCameraCar = (gCameraCar + 1) % cars;
  } else {
    gState.playback = 0;
    std::memset(gBuffer, 0, sizeof gBuffer);
    gHeader = tReplayHeader{};
    gHeader.kind = kReplayKindMotion;
    gCurrentFile[0] = 0;
    TakeCarCaches();
  }
}

void Replay_UpdateCar(Cars_tCar* car) {
  if (gHeader.kind != kReplayKindMotion || !car) return;
  const int index = IndexOf(car);
  if (index < 0) return;
  if (gReplayRace) {
    Play(car, index);
  } else if (gState.dataSize >= 0) {
    Record(car, index);
  }
}

void Replay_FinishRecording() {
  if (gReplayRace || gHeader.kind != kReplayKindMotion) return;
  if (!*Paths_GetPath(1)) return;  // no save-data folder to write into
  const int32_t dataSize = gState.dataSize >= 0 ? gState.dataSize : gHeader.dataSize;
  gHeader.headerSize = kReplayHeaderSize;
  gHeader.version = kReplayVersionMotion;
  if (!WaitIdle()) Log("The replay's last chunk write did not finish in time.");
  if (!gCurrentFile[0]) Replay_LastRaceFileName(gCurrentFile, sizeof gCurrentFile);
  File f = Open(gCurrentFile, "rb+");
  if (!f) f = Open(gCurrentFile, "wb+");
  if (!f) {
    Log(std::string("The last race's replay file could not be written: ") + gCurrentFile + ".");
    return;
  }
  bool ok = true;
  // The last chunk is still whole in its half, whether the recording ran to the end or stopped.
  if (gHeader.chunkCount > 0) {
    if (gState.dataSize >= 0) CloseOpenChunk();
    const auto& c = gHeader.chunks[gHeader.chunkCount - 1];
    ok = WriteAt(f.get(), kReplayHeaderSize + c.offset, gBuffer[(gHeader.chunkCount - 1) % 2],
                 static_cast<size_t>(c.size));
  }
  gHeader.dataSize = dataSize;
  // A race shorter than one full pass leaves no chunk: only the set-up and the car blocks.
  if (gHeader.chunkCount == 0) gHeader.dataSize = 0;
  ok = ok && AppendTail(f.get(), gHeader, gHeader.dataSize) && WriteHeader(f.get(), gHeader);
  ok = std::fclose(f.release()) == 0 && ok;
  if (!ok) Log(std::string("The last race's replay file could not be completed: ") + gCurrentFile + ".");
}

// ---------------------------------------------------------------- VCR operations

void Replay_SetSpeedStep(int step) { gState.speedStep = step; }
void Replay_NextSpeedStep() { gState.speedStep = (gState.speedStep + 1) % 4; }

int Replay_StepForward() {
  if (gState.chunkIndex + 1 >= gHeader.chunkCount) return 1;
  gState.fullPasses = gState.deltaBlocks = 0;
  gState.deltaMode = false;
  gState.seekTarget = gState.chunkIndex + 2;
  gState.seekDone = true;
  return 0;
}

int Replay_StepBack() {
  if (gState.chunkIndex < 2) return 1;
  gState.fullPasses = gState.deltaBlocks = 0;
  gState.deltaMode = false;
  gState.seekTarget = gState.chunkIndex;
  gState.seekDone = true;
  return 0;
}

void Replay_SeekFraction(float fraction) {
  if (!(fraction >= 0.0f)) fraction = 0.0f;
  if (fraction > 0.999f) fraction = 0.999f;
  gState.fullPasses = gState.deltaBlocks = 0;
  gState.deltaMode = false;
  gState.seekTarget = static_cast<int32_t>(fraction * static_cast<float>(gHeader.chunkCount)) + 1;
  gState.seekDone = true;
}

void Replay_ClearClipMark() {
  gState.clipMark = false;
  gState.markChunk = gHeader.chunkCount;
  gState.markPasses = 0;
}

void Replay_ToggleClipMark() {
  if (gState.clipMark) {
    Replay_EndClip();
    return;
  }
  if (gState.chunkIndex < 0) return;
  gState.markChunk = gState.chunkIndex;
  gState.markPasses = gState.fullPasses;
  gState.markBlocks = gState.deltaBlocks;
  gState.clipMark = true;
  for (int i = 0; i < CarCount(); ++i)
    if (gRaceCars.cars[i]) Replay_WriteCarCache(gRaceCars.cars[i]);
}

int Replay_EndClip() {
  if (!gState.clipMark) return 0;
  SimGUI_SaveReplayDialog();
  Replay_ClearClipMark();
  return gHeader.chunkCount;
}

void Replay_MarkStopped() {
  if (gState.playback == 2) gState.playback = 1;
}

// ---------------------------------------------------------------- viewing

int Replay_Request(const char* name) {
  char path[kPathSize];
  if (name && *name) {
    if (std::strlen(name) >= sizeof path) return 0;
    std::snprintf(path, sizeof path, "%s", name);
  } else {
    Replay_LastRaceFileName(path, sizeof path);
  }
  tReplayHeader header{};
  if (!LoadHeader(path, &header, nullptr)) return 0;
  std::snprintf(gRequested, sizeof gRequested, "%s", name ? name : "");
  gRequestFlag = true;
  return 1;
}

int Replay_IsRequested() { return gRequestFlag; }

const char* Replay_TakeRequest() {
  if (!gRequestFlag) return nullptr;
  gRequestFlag = false;
  return gRequested;
}

int Replay_PrepareView(const char* name) {
  if (name && *name) {
    if (!gSavedSetup) {
      gSavedSetup = std::make_unique<uint8_t[]>(kRaceSetupSize);
      GmeSetupGuard guard;
      std::memcpy(gSavedSetup.get(), gRaceSetup, kRaceSetupSize);
    }
    std::snprintf(gCurrentFile, sizeof gCurrentFile, "%s", name);
  } else {
    Replay_LastRaceFileName(gCurrentFile, sizeof gCurrentFile);
  }
  tReplayHeader header{};
  std::vector<uint8_t> controls;
  if (!LoadHeader(gCurrentFile, &header, &controls)) {
    Log(std::string("The replay file could not be read or is damaged: ") + gCurrentFile + ".");
    return 0;
  }
  gHeader = header;
  gControlData = std::move(controls);
  return 1;
}

void Replay_StartView(int online) {
  uint8_t setup[kRaceSetupSize];
  tReplayHeader header{};
  if (Replay_ReadSetup(gCurrentFile, &header, setup, kRaceSetupSize)) {
    GmeSetupGuard guard;
    std::memcpy(gRaceSetup, setup, kRaceSetupSize);
  }
  if (!online) GmeSetup_Set32(kRsOnline, 0);
  gViewedOnline = online ? 1 : 0;
  gReplayRace = 1;
  gCameraCar = 0;
}

void Replay_EndView() {
  gState.playback = 0;
  gReplayRace = 0;
  if (gSavedSetup) {
    {
      GmeSetupGuard guard;
      std::memcpy(gRaceSetup, gSavedSetup.get(), kRaceSetupSize);
    }
    gSavedSetup.reset();
  }
}

// ---------------------------------------------------------------- saving

bool Replay_IsSafeName(const char* name) {
  if (!name || !*name || std::strlen(name) > 64) return false;
  if (std::strpbrk(name, "/\\:") || std::strstr(name, "..") || HasControlChar(name)) return false;
  return true;
}

bool Replay_SavedPath(const char* name, char* out, int size) {
  if (!out || size <= 0 || !Replay_IsSafeName(name)) return false;
  const int n = std::snprintf(out, static_cast<size_t>(size), "%sSaves\\%s.%s", Paths_GetPath(1), name, "rpm");
  return n > 0 && n < size;
}

int Replay_SavedExists(const char* name) {
  char path[kPathSize + 64];
  if (!Replay_SavedPath(name, path, sizeof path)) return 0;
  return Open(path, "rb") != nullptr;
}

int Replay_SaveAs(const char* name) {
  char target[kPathSize + 64];
  if (!Replay_SavedPath(name, target, sizeof target)) return 0;
  // The file being viewed (the clip's chunk numbers are its own), else the last race's.
  char source[kPathSize];
  if (gReplayRace && gCurrentFile[0])
    std::snprintf(source, sizeof source, "%s", gCurrentFile);
  else
    Replay_LastRaceFileName(source, sizeof source);
  if (!WaitIdle()) return 0;
  File in = Open(source, "rb");
  if (!in) return 0;
  // The Saves folder may not exist yet.
  {
    char folder[kPathSize + 16];
    std::snprintf(folder, sizeof folder, "%sSaves", Paths_GetPath(1));
    ::mkdir(FILE_hostpath(folder).c_str(), 0755);
  }
  if (!gState.clipMark) {
    const int64_t size = FileSize(in.get());
    if (size < 0) return 0;
    std::vector<uint8_t> all(static_cast<size_t>(size));
    if (!ReadAt(in.get(), 0, all.data(), all.size())) return 0;
    File out = Open(target, "wb");
    if (!out) return 0;
    bool ok = WriteAt(out.get(), 0, all.data(), all.size());
    ok = std::fclose(out.release()) == 0 && ok;
    if (!ok) Log(std::string("The replay could not be saved as ") + target + ".");
    return ok;
  }
  // The clip: chunks from the mark to the current one, renumbered from 0, their offsets from the
  // mark chunk's.
  tReplayHeader fileHeader{};
  {
    uint8_t bytes[kReplayHeaderSize];
    if (!ReadAt(in.get(), 0, bytes, sizeof bytes)) return 0;
    Replay_HeaderFromBytes(bytes, &fileHeader);
    if (!Replay_HeaderFitsFile(fileHeader, FileSize(in.get())) || fileHeader.kind != kReplayKindMotion) return 0;
  }
  const int first = std::clamp(gState.markChunk, 0, std::max(0, fileHeader.chunkCount - 1));
  const int lastChunk = std::clamp(gState.chunkIndex, first, std::max(0, fileHeader.chunkCount - 1));
  tReplayHeader clip = fileHeader;
  clip.chunkCount = static_cast<int16_t>(lastChunk - first + 1);
  std::memset(clip.chunks, 0, sizeof clip.chunks);
  const int32_t base = fileHeader.chunks[first].offset;
  int32_t largest = 0, total = 0;
  for (int i = 0; i < clip.chunkCount; ++i) {
    clip.chunks[i] = {fileHeader.chunks[first + i].offset - base, fileHeader.chunks[first + i].size};
    largest = std::max(largest, clip.chunks[i].size);
    total += clip.chunks[i].size;
  }
  clip.dataSize = total;
  File out = Open(target, "wb+");
  if (!out) return 0;
  std::vector<uint8_t> buffer(static_cast<size_t>(largest) + 128);
  bool ok = true;
  for (int i = 0; ok && i < clip.chunkCount; ++i) {
    const auto& c = fileHeader.chunks[first + i];
    ok = ReadAt(in.get(), kReplayHeaderSize + c.offset, buffer.data(), static_cast<size_t>(c.size));
    buffer[0] = static_cast<uint8_t>(i);
    buffer[1] = static_cast<uint8_t>(i >> 8);
    ok = ok && WriteAt(out.get(), kReplayHeaderSize + clip.chunks[i].offset, buffer.data(), static_cast<size_t>(c.size));
  }
  ok = ok && AppendTail(out.get(), clip, clip.dataSize) && WriteHeader(out.get(), clip);
  ok = std::fclose(out.release()) == 0 && ok;
  if (!ok) Log(std::string("The replay clip could not be saved as ") + target + ".");
  return ok;
}

// ---------------------------------------------------------------- car blocks

namespace {

// The car's parts as its cache keeps them. While a clip mark is set that is a copy of the car
// whose current condition values are the ones saved with each part, so that the clip keeps the
// parts as they were; null when the copy cannot be made.
void* CarImage(const Parts_tCar* parts, uint32_t* size) {
  if (!gState.clipMark) return Parts_MakeDiskImage(parts, size);
  Parts_tCar copy = *parts;
  copy.mParts = nullptr;
  copy.mNext = nullptr;
  if (Parts_CopyInfoChain(&copy.mParts, parts->mParts) < 0) return nullptr;
  std::memcpy(copy.mDamageLive, copy.mDamageStored, sizeof copy.mDamageLive);
  for (tPartInfo* p = copy.mParts; p; p = p->mNext) {
    p->mDamageLive = p->mDamageStored;
    p->mWearLive = p->mWearStored;
  }
  void* image = Parts_MakeDiskImage(&copy, size);
  Parts_FreeInfoChain(&copy);
  return image;
}

}  // namespace

void Replay_WriteCarCache(Cars_tCar* car) {
  if (!car || !*Paths_GetPath(1)) return;
  const int index = car->carIndex;
  if (index < 0 || index >= kReplayCarBlocks) return;
  char path[kPathSize + 32];
  std::snprintf(path, sizeof path, "%scache%d.%s", Paths_GetPath(1), index, "rpc");
  uint32_t size = 0;
  void* image = car->parts ? CarImage(car->parts, &size) : nullptr;
  // The damage: the body model's deformation as it stands.
  int32_t damageSize = 0;
  uint8_t* damage = nullptr;
  if (auto* body = car->parts ? static_cast<Mrc_tModel*>(Parts_GetBodyModel(car->parts)) : nullptr) {
    Parts_LockModels();
    damage = Mrc_SaveDeformBlock(body, &damageSize, 0);
    Parts_UnlockModels();
  }
  if (!Replay_WriteCacheFile(path, static_cast<const uint8_t*>(image), image ? static_cast<int>(size) : 0, damage,
                             damage ? damageSize : 0))
    Log(std::string("The car cache could not be written: ") + path + ".");
  if (damage) Mrc_ReleaseBuffer(damage);
  if (image) Parts_FreeDiskImage(image);
}

namespace {

// Decodes a car block of the current file; empty when it has none or it does not decode whole.
std::vector<uint8_t> ReadCarBlock(int32_t offset, int32_t coded, int32_t decoded) {
  if (coded <= 0 || decoded <= 0 || decoded > (1 << 22)) return {};
  File f = Open(gCurrentFile, "rb");
  if (!f) return {};
  std::vector<uint8_t> codes(static_cast<size_t>(coded)), out(static_cast<size_t>(decoded));
  if (!ReadAt(f.get(), kReplayHeaderSize + offset, codes.data(), codes.size())) return {};
  if (Replay_Decode(codes.data(), coded, out.data(), decoded) != decoded) return {};
  return out;
}

}  // namespace

Parts_tCar* Replay_LoadCarParts(int32_t index) {
  if (index < 0 || index >= kReplayCarBlocks) return nullptr;
  const std::vector<uint8_t> image =
      ReadCarBlock(gHeader.partsOffset[index], gHeader.partsSize[index], gHeader.partsDecoded[index]);
  return image.empty() ? nullptr : Parts_CarFromDiskImage(image.data(), image.size());
}

int Replay_LoadCarDamage(Cars_tCar* car) {
  if (!car) return 0;
  const int index = car->carIndex;
  if (index < 0 || index >= kReplayCarBlocks) return 0;
  const std::vector<uint8_t> block =
      ReadCarBlock(gHeader.damageOffset[index], gHeader.damageSize[index], gHeader.damageDecoded[index]);
  auto* body = car->parts ? static_cast<Mrc_tModel*>(Parts_GetBodyModel(car->parts)) : nullptr;
  if (block.size() < static_cast<size_t>(kMrcDeformHeader) || !body) return 0;
  // The model reads a weight for every vertex the block names: the file must hold them all.
  const uint32_t count = block[0x10] | block[0x11] << 8 | block[0x12] << 16 | static_cast<uint32_t>(block[0x13]) << 24;
  if (count > (1u << 20) || block.size() != kMrcDeformHeader + 4u * count) return 0;
  Parts_LockModels();
  const int32_t applied = Mrc_ApplyDeformBlock(body, block.data(), 1.0f, nullptr);
  Parts_UnlockModels();
  return applied ? 1 : 0;
}

// ---------------------------------------------------------------- version-6 controls

void Replay_PlayControls(int32_t index) {
  if (!gReplayRace || gHeader.kind == kReplayKindMotion || gState.playback != 1) return;
  if (index < 0 || index >= kCarsMax) return;
  Cars_tCar* car = index < CarCount() ? gRaceCars.cars[index] : nullptr;
  if (!car) return;
  int& tick = gState.carTick[index];
  if (tick == 0) {
    for (auto& row : gState.controls[index]) {
      const int left = gHeader.dataSize - gState.readOffset;
      int used = 0;
      if (left <= 0 || Replay_Decode(gControlData.data() + gState.readOffset, left, row, kReplayBlockTicks, &used) !=
                           kReplayBlockTicks) {
        EndPlayback();
        return;
      }
      gState.readOffset += used;
    }
  }
  const auto& rows = gState.controls[index];
  car->steerReq = static_cast<int8_t>(rows[0][tick]);
  car->throttleReq = rows[1][tick];
  car->brakeReq = rows[2][tick];
  tick = (tick + 1) % kReplayBlockTicks;
}

// ---------------------------------------------------------------- names and hooks

void Replay_LastRaceFileName(char* out, int size) {
  if (!out || size <= 0) return;
  if (gNoFrontEnd)
    std::snprintf(out, static_cast<size_t>(size), "%snofront.%s", Paths_GetPath(1), "rpm");
  else
    std::snprintf(out, static_cast<size_t>(size), "%sLR%05d.%s", Paths_GetPath(1), GmeSetup_RaceId(), "rpm");
}

namespace {
int32_t IsPlaying() { return gState.playback == 1; }
int32_t IsRecording() { return gHeader.kind == kReplayKindMotion; }
int GetPlayState() { return gState.playback; }
const tReplayHooks kHooks = {IsPlaying, IsRecording, GetPlayState};
}  // namespace

void Replay_Install() {
  Replay_SetHooks(&kHooks);
  Carload_SetReplayParts(Replay_LoadCarParts);
  Carload_SetReplayDamage(Replay_LoadCarDamage);
  Cars_SetReplayUpdate(Replay_UpdateCar);
  Cars_SetGapFunction(Race_TimeGap);
}
