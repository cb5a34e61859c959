// The replay loader under arbitrary bytes: the bytes become a replay file, which is checked, then
// played for as long as it lasts with three cars (chunks, key frames, delta blocks), and its
// set-up and car blocks are decoded. Shared by the fuzz program and its unit tests.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "cars/cars.h"
#include "cars/parts.h"
#include "db/dbstatus.h"
#include "platform/file.h"
#include "race/replay.h"
#include "race/replayfile.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "track/cars.h"

namespace replayfuzz {

inline int DirectTransfer(int write, void* buffer, uint32_t size, const char* path, uint32_t offset,
                          DbStatusWord* status) {
  std::FILE* f = std::fopen(FILE_hostpath(path).c_str(), write ? "rb+" : "rb");
  const bool ok = f && std::fseek(f, offset, SEEK_SET) == 0 &&
                  (write ? std::fwrite(buffer, size, 1, f) : std::fread(buffer, size, 1, f)) == 1;
  if (f) std::fclose(f);
  status->store(ok ? DB_SUCCESS : DB_FAILURE);
  return DB_SUCCESS;
}
inline void NoWait() {}
inline uint32_t Limit() { return 10; }
inline const tReplayIo kIo = {DirectTransfer, NoWait, Limit};

inline Cars_tCar gCars[3];

inline std::string FilePath() { return "/tmp/caldrevo-replay-fuzz-" + std::to_string(::getpid()) + ".rpm"; }

// The ticks played: 0 when the file was refused.
inline int PlayBytes(const uint8_t* data, size_t size) {
  const std::string path = FilePath();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  Replay_SetIo(&kIo);
  gRaceCars = Cars_tCarTable{};
  for (int i = 0; i < 3; ++i) {
    gCars[i] = Cars_tCar{};
    gCars[i].carIndex = i;
    gCars[i].active = 1;
    gCars[i].carFlags = i == 1 ? kCarComputer | kCarTraffic : kCarRacer;
    gRaceCars.cars[i] = &gCars[i];
  }
  gRaceCars.count = 3;
  Replay_Request(path.c_str());
  Replay_TakeRequest();
  int tick = 0;
  if (Replay_PrepareView(path.c_str())) {
    Replay_StartView(0);
    Replay_InitRace();
    for (; tick < 4000 && !Replay_HasEnded(); ++tick) {
      if (tick == 700) Replay_StepForward();
      if (tick == 1500) Replay_StepBack();
      for (int i = 0; i < 3; ++i) {
        Replay_UpdateCar(&gCars[i]);
        Replay_PlayControls(i);
      }
    }
    for (int i = 0; i < 3; ++i) {
      if (Parts_tCar* parts = Replay_LoadCarParts(i)) Parts_FreeCar(parts);
      Replay_LoadCarDamage(&gCars[i]);
    }
  }
  Replay_EndView();
  gRaceCars = Cars_tCarTable{};
  Replay_SetIo(nullptr);
  std::remove(path.c_str());
  return tick;
}

}  // namespace replayfuzz
