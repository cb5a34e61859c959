// Engine parts must belong to the engine block's family.
#include "physics/psimdbg.h"
#include "physics/psimpart.h"
#include "cars/parts.h"

int PartComp_CheckFamily(const tCarParams* p, const tPartInfo* part) {
  const int32_t family = part->mPart.mEngineFamilyId;
  if (family == 0) return 1;
  return family == p->engineFamily ? 0 : 2;
}
