// The car physics the catalogue's car checks ask for: the part-info list of a car's parts, whether a
// part type is one the car cannot be driven without, the required parts a car lacks, the car's
// performance estimate and the physics figures its spec sheets show. Installed
// when the program starts, so that every car the catalogue loads is examined.
#include <cstdlib>

#include "catalog/dbcarload.h"
#include "cars/parts.h"
#include "physics/psimcar.h"
#include "physics/psimpart.h"
#include "physics/psimwag.h"

namespace {

// From the heap, not the parts pool: the database thread examines cars before and after the
// platform's pools exist.
void* BuildInfoList(const PartRecord* parts, uint32_t count) {
  if (count == 0 || count > 0x7FFFFFFF / (2 * sizeof(tPartInfo))) return nullptr;
  auto* array = static_cast<tPartInfo*>(std::calloc(2 * count, sizeof(tPartInfo)));
  if (!array) return nullptr;
  Parts_BuildInfoList(array, parts, count, nullptr);
  return array;
}

void FreeInfoList(void* list) { std::free(list); }

int IsPhysicsPart(uint32_t aptId) { return PSimPart_IsPhysicsPart(aptId) ? 1 : 0; }

uint32_t ListMissing(const void* list, DbCarProblem* out, uint32_t max) {
  int32_t n = 0;
  tMissingPart* missing = PSimPart_ListMissingParts(static_cast<const tPartInfo*>(list), &n);
  uint32_t written = 0;
  for (const tMissingPart* m = missing; m && written < max; m = m->next)
    out[written++] = {static_cast<uint32_t>(m->aptId), static_cast<uint32_t>(m->position)};
  PSimPart_FreeMissingParts(missing);
  return written;
}

int Estimate(void* list, DbPerfSummary* summary) {
  return PSimWAG_Estimate(static_cast<tPartInfo*>(list), summary);
}

const DbCarPhysicsHooks kHooks{BuildInfoList,         FreeInfoList,
                               IsPhysicsPart,         ListMissing,
                               Estimate,              PSimPart_BrakeFadeTemp,
                               PSimPart_SpoilerDrag,  PSimPart_TransTorqueLimit,
                               PSimPart_AxleTorqueLimit, PSimCar_RollingCoefficient};

const bool kInstalled = (DbSetCarPhysicsHooks(&kHooks), true);

}  // namespace
