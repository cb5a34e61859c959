// The disk image reader's fuzz body, shared by the unit test and the libFuzzer target: bytes read
// as a car's disk image. 1 when a car was read with every text terminated, 0 when the image was
// refused, -1 when a car read has a text without its terminator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cars/parts.h"

namespace carsfuzz {

template <size_t N>
bool Ended(const char (&text)[N]) {
  return strnlen(text, N) < N;
}

inline int ReadImage(const uint8_t* data, size_t size) {
  Parts_tCar* car = Parts_CarFromDiskImage(data, size);
  if (!car) return 0;
  bool ended = Ended(car->mName) && Ended(car->mSkinName) && Ended(car->mVehicle.mDisplayName);
  for (const tPartInfo* p = car->mParts; p; p = p->mNext)
    ended = ended && Ended(p->mCode) && Ended(p->mCode2) && Ended(p->mFile) && Ended(p->mPart.mDisplayName);
  Parts_FreeCar(car);
  return ended ? 1 : -1;
}

}  // namespace carsfuzz
