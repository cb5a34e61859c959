// A flat ring road loaded as the track and a car standing on it, followed and owned by view 0 with
// a driving camera: the race the camera tests, the scene program and the frame benchmark draw.
#pragma once
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cars/cars.h"
#include "race/sim.h"
#include "render/camera.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "track/bwinit.h"
#include "track/bworldsm.h"
#include "track/frd.h"
#include "track/frdwrite.h"

namespace ringroad {

// Builds the ring of `slices` slices and loads it as the track; false when either fails.
inline bool Load(int slices) {
  tFlatTrack ring;
  ring.slices = slices;
  tFrdBuild build;
  if (!Frd_BuildFlat(ring, &build)) return false;
  const std::vector<uint8_t> bytes = Frd_Write(build);
  auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(block, bytes.data(), bytes.size());
  return Bwinit_LoadFrdBlock(block, bytes.size(), std::free) != 0;
}

// The car on the centre line of a slice (sideways by `across`), facing along the road.
inline void Place(Cars_tCar* car, int slice, float across) {
  const tTrackSlice* s = Track_GetSlice(slice);
  if (!s) return;
  car->body.position = {s->position.x + s->right.x * across, s->position.y + 0.5f, s->position.z + s->right.z * across};
  const tVector3 rows[3] = {s->right, s->up, s->forward};
  for (int r = 0; r < 3; ++r) {
    car->body.orientation.m[r][0] = rows[r].x;
    car->body.orientation.m[r][1] = rows[r].y;
    car->body.orientation.m[r][2] = rows[r].z;
  }
  BWorldSm_InitRoadPos(slice, &car->body.roadPos);
  BWorldSm_FindRoadPolygon(&car->body.position, &car->body.roadPos);
}

// A car on slice 0, the only one of the race, followed by view 0's driving camera (camera slot 0
// type 4); the game in its race state with `ticks` simulated.
inline std::unique_ptr<Cars_tCar> AddCar(int ticks) {
  auto car = std::make_unique<Cars_tCar>();
  std::memset(car.get(), 0, sizeof(Cars_tCar));
  car->body.active = 1;
  car->present = 1;
  car->body.halfExtents = {0.9f, 0.7f, 2.2f};
  car->body.radius = 2.5f;
  car->uprightness = 1.0f;
  car->bodyFrame = tMatrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  Place(car.get(), 0, 0.0f);
  gRaceCars.cars[0] = car.get();
  gRaceCars.count = 1;
  Camera_SetViewCars(0, car.get(), car.get());
  gGameOptions.cameras = {};
  gGameOptions.cameras.types[0] = 4;
  gGameState = 3;
  gSimTicksDone = ticks;
  return car;
}

// Undoes AddCar and Load.
inline void Remove() {
  gRaceCars = {};
  Camera_SetViewCars(0, nullptr, nullptr);
  gGameState = 0;
  Bwinit_FreeFrd();
}

}  // namespace ringroad
