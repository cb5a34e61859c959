// Seeds of the disk image reader's fuzz program: images written by the image writer of cars with
// no parts, with a body and a tyre pair, and with a vehicle part and several more, damage and wear
// set, so that the fuzzer starts inside the part records.
#include <cstring>
#include <string>

#include "cars/image_fuzz.h"
#include "platform/mem.h"
#include "support/fuzz_seeds.h"

namespace {

PartRecord Part(uint32_t apt, uint32_t branded, uint32_t point, uint32_t paired, const char* file) {
  PartRecord p{};
  p.mAptId = apt;
  p.mBrandedPartId = branded;
  p.mAttachPointId = point;
  p.mPartPaired = paired;
  std::strcpy(p.mFileCode, file);
  return p;
}

fuzzseeds::Bytes Image(const PartRecord* parts, uint32_t count, uint32_t instance, const char* name) {
  tCarRef ref;
  ref.instanceId = instance;
  ref.vehicleId = 1001;
  ref.skinId = 2;
  ref.kind = 5;
  Parts_tCar* car = Parts_NewCar(ref);
  std::strcpy(car->mName, name);
  std::strcpy(car->mSkinName, "stgred");
  car->mDamageStored[7] = 9;
  car->mCarWord = -3;
  car->mVehicle.mModelYear = 1969;
  std::strcpy(car->mVehicle.mModelName, "Stinger GT");
  if (count) {
    tPartInfo array[8] = {};
    const uint32_t n = Parts_BuildInfoList(array, parts, count, nullptr);
    Parts_SetInfoChain(car, array, n);
  }
  Parts_AddDriverInfo(car);
  uint32_t size = 0;
  void* image = Parts_MakeDiskImage(car, &size);
  fuzzseeds::Bytes bytes(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size);
  Parts_FreeDiskImage(image);
  Parts_FreeCar(car);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  fuzzseeds::Writer w(argc, argv);
  MEM_init(16u << 20);
  Parts_InitPool();
  PartRecord two[2] = {Part(20001, 7301, 0, 0, "ch1"), Part(110001, 6101, 10, 1, ".hole")};
  two[1].mWear = 2;
  PartRecord more[5] = {Part(101, 1001, 0, 0, "car"), Part(20001, 2101, 0, 0, "ch1"), Part(110001, 6101, 10, 1, "tyr"),
                        Part(110002, 6102, 11, 1, "tyr"), Part(30001, 3101, 2, 0, "eng")};
  std::strcpy(more[0].mBrandName, "Ostrix");
  std::strcpy(more[0].mModelName, "Stinger GT");
  more[1].mDamage = 40;
  const struct {
    const char* name;
    fuzzseeds::Bytes image;
  } cars[] = {{"bare", Image(nullptr, 0, 70000, "Bare")},
              {"two-parts", Image(two, 2, 70001, "Corvane Stinger GT")},
              {"five-parts", Image(more, 5, 70002, "Ostrix Stinger GT")}};
  for (const auto& car : cars) w.Put("cars_fuzz_image", car.name, car.image, carsfuzz::ReadImage(car.image.data(), car.image.size()) == 1);
  Parts_ClosePool();
  return w.Finish();
}
