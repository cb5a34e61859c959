// The car-integrity value, in a file of its own so that the stand-in database server can link the
// same definition as the client.
#include <bit>
#include <cstring>
#include <memory>

#include "cars/carload.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "commlib/crc.h"
#include "physics/psimpart.h"
#include "platform/mem.h"

// The parameter block is built into a zeroed record (its padding is zero), so its bytes are a
// function of the car's parts; on a little-endian machine they are its little-endian form.
static_assert(std::endian::native == std::endian::little, "the block's bytes are taken as little-endian");

uint32_t Carload_IntegrityOf(const tCarParams* params, const uint32_t* bodyCheck) {
  uint8_t bytes[sizeof(tCarParams) + 4];
  std::memcpy(bytes, params, sizeof(tCarParams));
  int length = static_cast<int>(sizeof(tCarParams));
  if (bodyCheck) {
    const uint32_t v = *bodyCheck;
    for (int k = 0; k < 4; ++k) bytes[length++] = static_cast<uint8_t>(v >> (8 * k));
  }
  return Crc32(length, bytes);
}

uint32_t Carload_IntegrityOfRecord(const CarRecord* record, uint32_t driverIndex, uint32_t* bodyCheck) {
  if (bodyCheck) *bodyCheck = 0;
  tCarRef ref;
  ref.driverIndex = driverIndex;
  Parts_tCar* car = Parts_NewCar(ref);
  if (!car) return 0;
  uint32_t value = 0;
  // As a race loads a player's car: his stored damage and wear kept, then the block, then the
  // part models from their archives in the installation, the body's giving the check value. A car
  // whose body does not load cannot race, so it has no value.
  auto params = std::make_unique<tCarParams>();
  if (Parts_TakeCarRecord(car, record, 0) && PSimPart_BuildCarParams(params.get(), car->mParts) == 1) {
    Parts_LoadModels(car, 0, 0);
    if (Parts_GetBodyModel(car)) {
      const uint32_t check = Parts_GetBodyCheck(car);
      value = Carload_IntegrityOf(params.get(), &check);
      if (bodyCheck) *bodyCheck = check;
    }
  }
  Parts_FreeCar(car);
  return value;
}
