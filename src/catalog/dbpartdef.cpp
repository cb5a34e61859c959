#include "catalog/dbpartdef.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "catalog/dbapt.h"
#include "catalog/partwalk.h"
#include "db/dbcode.h"
#include "db/dbstatus.h"

namespace {

bool Valid(int32_t index, uint32_t count) { return index >= 0 && static_cast<uint32_t>(index) < count; }

void Zero(PartRecord& r) { std::memset(static_cast<void*>(&r), 0, sizeof r); }

}  // namespace

// ---- Linking ----

int DbCarRootToFront(PartRecord* parts, uint32_t count) {
  if (!parts || count < 2) return DB_SUCCESS;
  int32_t root = -1;
  for (uint32_t i = 0; i < count && root < 0; ++i) {
    uint32_t parent = 0;
    if (DbAptGetParentId(parts[i].mAptId, &parent) != DB_SUCCESS) return DB_FAILURE;
    if (parent == 0) root = static_cast<int32_t>(i);
  }
  for (uint32_t i = 0; i < count && root < 0; ++i)
    if (parts[i].mAptId == kAptSuspension) root = static_cast<int32_t>(i);
  uint32_t best = 255;
  for (uint32_t i = 0; i < count && root < 0; ++i) {
    uint32_t d = DbAptDistance(parts[i].mAptId, kAptSuspension);
    if (d < best) best = d, root = static_cast<int32_t>(i);
  }
  if (root > 0) std::swap(parts[0], parts[root]);
  return DB_SUCCESS;
}

namespace {

// Each part's link becomes the last part whose id is its parent's id, or itself for no parent.
void LinkById(uint32_t count, PartRecord* parts, int32_t PartRecord::*link) {
  for (uint32_t i = 0; parts && i < count; ++i) {
    if (parts[i].mParentPartId == 0) {
      parts[i].*link = static_cast<int32_t>(i);
      continue;
    }
    for (uint32_t j = 0; j < count; ++j)
      if (parts[j].mPartId == parts[i].mParentPartId) parts[i].*link = static_cast<int32_t>(j);
  }
}

bool AttachFits(uint32_t holder, uint32_t part) { return holder == 0 || holder == part; }

}  // namespace

int DbCarLinkParentsById(uint32_t count, PartRecord* parts) {
  LinkById(count, parts, &PartRecord::mParentIndex);
  return DB_SUCCESS;
}

int DbCarLinkDependsById(uint32_t count, PartRecord* parts) {
  LinkById(count, parts, &PartRecord::mDependsOnIndex);
  return DB_SUCCESS;
}

int DbCarLinkParentsByType(uint32_t count, PartRecord* parts) {
  if (!parts) return DB_SUCCESS;
  DbCarRootToFront(parts, count);
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j = 0; j < count; ++j) {
      int32_t parentRow = 0;
      if (i == j || DbAptGetParentIndex(parts[j].mAptId, &parentRow) != DB_SUCCESS || parentRow <= 0) continue;
      const PartRecord* type = DbAptGetRowAt(parentRow);
      if (type && type->mAptId == parts[i].mAptId && AttachFits(parts[i].mAttachPointId, parts[j].mAttachPointId))
        parts[j].mParentIndex = static_cast<int32_t>(i);
    }
  int32_t engine = DbCarIndexOfType(parts, kAptEngine, count, -1);
  int32_t block = DbCarIndexOfType(parts, kAptEngineBlock, count, -1);
  if (engine >= 0 && block >= 0) parts[engine].mEngineFamilyId = parts[block].mEngineFamilyId;
  return DB_SUCCESS;
}

int DbCarLinkDependsByType(uint32_t count, PartRecord* parts) {
  for (uint32_t p = 0; parts && p < count; ++p) {
    uint32_t dep = 0;
    DbAptGetDependsOn(parts[p].mAptId, &dep);
    if (dep == 0) {
      parts[p].mDependsOnIndex = 0;
      continue;
    }
    for (uint32_t q = 0; q < count; ++q)
      if (parts[q].mAptId == dep && AttachFits(parts[q].mAttachPointId, parts[p].mAttachPointId))
        parts[p].mDependsOnIndex = static_cast<int32_t>(q);
  }
  // A car not yet in the database (or no car) has no part to service.
  if (!parts || count == 0 || parts[0].mPartId == 0)
    for (uint32_t i = 0; parts && i < count; ++i) parts[i].mServiceable = 0;
  return DbCarClearServiceable(count, parts);
}

int DbCarClearServiceable(uint32_t count, PartRecord* parts) {
  for (uint32_t i = 0; parts && i < count; ++i) {
    const uint32_t type = parts[i].mAptId;
    const int32_t parent = parts[i].mParentIndex;
    if (type == kAptBody || type == kAptChassis || type == kAptAccessories ||
        (Valid(parent, count) && parts[parent].mAptId == kAptAccessories))
      parts[i].mServiceable = 0;
  }
  return DB_SUCCESS;
}

// ---- Totals ----

int DbCarSumPrices(uint32_t count, PartRecord* parts) {
  if (!parts || count == 0) return DB_SUCCESS;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum += parts[i].mRetailPrice;
  parts[0].mRetailPrice = sum;
  return DB_SUCCESS;
}

namespace {

// A group's children's costs added to its own, group children rolled up first.
void RollUp(PartRecord* parts, uint32_t count, int32_t i, std::vector<uint8_t>& seen) {
  seen[i] = 1;
  for (uint32_t j = 0; j < count; ++j) {
    if (seen[j] || parts[j].mParentIndex != i) continue;
    if (DbAptIsGroup(parts[j].mAptId)) RollUp(parts, count, static_cast<int32_t>(j), seen);
    seen[j] = 1;
    parts[i].mRepairCost += parts[j].mRepairCost;
    parts[i].mValue += parts[j].mValue;
  }
}

}  // namespace

int DbCarRollUpGroupCosts(uint32_t count, PartRecord* parts) {
  for (uint32_t i = 0; parts && i < count; ++i) {
    if (!DbAptIsGroup(parts[i].mAptId) || parts[i].mParentPartId != 0) continue;
    std::vector<uint8_t> seen(count, 0);
    RollUp(parts, count, static_cast<int32_t>(i), seen);
  }
  return DB_SUCCESS;
}

namespace {

uint32_t BrandedCount(const PartRecord* parts, uint32_t count, int32_t i, std::vector<uint8_t>& seen) {
  seen[i] = 1;
  uint32_t n = parts[i].mBrandedPartId != 0 && parts[i].mIsGroup == 0 ? 1 : 0;
  for (uint32_t j = 0; j < count; ++j)
    if (!seen[j] && parts[j].mParentIndex == i && parts[j].mBrandedPartId != 0)
      n += BrandedCount(parts, count, static_cast<int32_t>(j), seen);
  return n;
}

}  // namespace

uint32_t DbCarSubtreeBrandedCount(const PartRecord* parts, int32_t index, uint32_t count) {
  if (!parts || !Valid(index, count)) return 0;
  std::vector<uint8_t> seen(count, 0);
  return BrandedCount(parts, count, index, seen);
}

uint32_t DbCarSubtreeValueSum(const PartRecord* parts, int32_t index, uint32_t count) {
  uint32_t sum = 0;
  DbWalkDescendants(parts, count, index, [&](int32_t j) { sum += parts[j].mSubtreeValue; });
  return sum;
}

void DbCarSubtreeDamageStats(const PartRecord* parts, uint32_t count, int32_t index, uint32_t* outCount,
                             uint32_t* outDamaged, uint32_t* outMax, uint32_t* outSum) {
  uint32_t n = 0, damaged = 0, most = 0, sum = 0;
  auto take = [&](int32_t j) {
    const uint32_t d = parts[j].mDamage;
    ++n;
    damaged += d != 0;
    most = d > most ? d : most;
    sum += d;
  };
  if (parts && Valid(index, count)) {
    take(index);
    DbWalkDescendants(parts, count, index, take);
  }
  if (outCount) *outCount = n;
  if (outDamaged) *outDamaged = damaged;
  if (outMax) *outMax = most;
  if (outSum) *outSum = sum;
}

// ---- Lookups ----

int32_t DbCarIndexOfPartId(const PartRecord* parts, uint32_t partId, uint32_t count) {
  for (uint32_t i = 0; parts && i < count; ++i)
    if (parts[i].mPartId == partId) return static_cast<int32_t>(i);
  return -1;
}

int32_t DbCarIndexOfType(const PartRecord* parts, uint32_t aptId, uint32_t count, int32_t attachPointId) {
  for (uint32_t i = 0; parts && i < count; ++i)
    if (parts[i].mAptId == aptId &&
        (attachPointId == -1 || parts[i].mAttachPointId == static_cast<uint32_t>(attachPointId)))
      return static_cast<int32_t>(i);
  return -1;
}

// ---- Copying and clearing ----

void DbCarMarkSubtree(PartRecord* parts, int32_t index, uint32_t value, uint32_t count) {
  if (!parts || !Valid(index, count)) return;
  parts[index].mMark = value;
  DbWalkDescendants(parts, count, index, [&](int32_t j) { parts[j].mMark = value; });
}

void DbCarCopyDescendants(PartRecord* parts, uint32_t count, int32_t index, PartRecord** out, uint32_t* outCount) {
  *out = nullptr;
  *outCount = 0;
  std::vector<uint8_t> below(count, 0);
  uint32_t n = 0;
  DbWalkDescendants(parts, count, index, [&](int32_t j) { below[j] = 1, ++n; });
  if (n == 0) return;
  auto* copy = static_cast<PartRecord*>(std::malloc(n * sizeof(PartRecord)));
  if (!copy) return;
  uint32_t k = 0;
  for (uint32_t j = 0; j < count; ++j)  // in array order
    if (below[j]) std::memcpy(static_cast<void*>(&copy[k++]), &parts[j], sizeof(PartRecord));
  *out = copy;
  *outCount = n;
}

void DbCarDependencyChain(const PartRecord* parts, int32_t index, PartRecord** out, uint32_t* outCount,
                          int withGroups, uint32_t count) {
  *out = nullptr;
  *outCount = 0;
  if (!parts || index <= 0 || !Valid(index, count)) return;
  // The chain's length, bounded by the array.
  uint32_t length = 0;
  for (int32_t at = index; Valid(at, count) && parts[at].mPartId == 0 && length < count;) {
    ++length;
    at = parts[at].mDependsOnIndex;
    if (at <= 0) break;
  }
  if (length < 2) return;
  auto* chain = static_cast<PartRecord*>(std::malloc((length - 1) * sizeof(PartRecord)));
  if (!chain) return;
  uint32_t n = 0;
  for (int32_t at = parts[index].mDependsOnIndex; at > 0 && Valid(at, count) && n < length - 1;
       at = parts[at].mDependsOnIndex) {
    const PartRecord& q = parts[at];
    if (q.mPartId != 0) break;
    if (!withGroups && DbAptIsGroup(q.mAptId)) continue;
    PartRecord copy = q;
    const int32_t dep = q.mDependsOnIndex;
    copy.mParentPartId = Valid(dep, count) ? parts[dep].mPartId : 0;
    copy.mAttachPointId = Valid(dep, count) ? parts[dep].mAttachPointId : 0;
    chain[n++] = copy;
  }
  if (n == 0) {
    std::free(chain);
    return;
  }
  for (uint32_t k = n - 1; k >= 1; --k) chain[k].mAttachPointId = chain[k - 1].mAttachPointId;
  uint32_t seen = 0;
  for (uint32_t k = n - 1; k >= 1; --k) {
    if (seen) chain[k].mAttachPointId = seen;
    else if (chain[k].mAttachPointId) seen = chain[k].mAttachPointId;
  }
  *out = chain;
  *outCount = n;
}

void DbCarAppendSubtree(PartRecord* dst, uint32_t* dstCount, const PartRecord* src, uint32_t srcCount, int32_t index,
                        int32_t parentIndex) {
  if (!dst || !dstCount || !src || !Valid(index, srcCount)) return;
  auto append = [&](int32_t j) {
    PartRecord& r = dst[(*dstCount)++];
    r = src[j];
    r.mParentIndex = r.mDependsOnIndex = parentIndex;
  };
  append(index);
  DbWalkDescendants(src, srcCount, index, append);
}

void DbCarClearDescendants(PartRecord* parts, int32_t index, uint32_t count) {
  DbWalkDescendants(parts, count, index, [](int32_t) {}, [&](int32_t j) { Zero(parts[j]); });
}

void DbCarClearSubtree(PartRecord* parts, int32_t index, uint32_t count) {
  if (!parts || !Valid(index, count)) return;
  DbCarClearDescendants(parts, index, count);
  Zero(parts[index]);
}

void DbCarClearPart(PartRecord* parts, int32_t index) {
  if (parts && index >= 0) Zero(parts[index]);
}

void DbCarSwapParts(PartRecord* parts, uint32_t count, int32_t a, int32_t b) {
  if (!parts || !Valid(a, count) || !Valid(b, count) || a == b) return;
  std::swap(parts[a], parts[b]);
  auto swapped = [&](int32_t& link) { link = link == a ? b : link == b ? a : link; };
  for (uint32_t k = 0; k < count; ++k) {
    swapped(parts[k].mParentIndex);
    swapped(parts[k].mDependsOnIndex);
  }
}

void DbCarMovePart(PartRecord* parts, uint32_t count, int32_t to, int32_t from) {
  if (!parts || !Valid(to, count) || !Valid(from, count) || to == from) return;
  parts[to] = parts[from];
  if (parts[to].mParentIndex == from) parts[to].mParentIndex = to;
  if (parts[to].mDependsOnIndex == from) parts[to].mDependsOnIndex = to;
  Zero(parts[from]);
  for (uint32_t k = 0; k < count; ++k) {
    if (parts[k].mBrandedPartId == 0) continue;
    if (parts[k].mParentIndex == from) parts[k].mParentIndex = to;
    if (parts[k].mDependsOnIndex == from) parts[k].mDependsOnIndex = to;
  }
}

void DbCarCompact(PartRecord* parts, uint32_t* count, uint32_t* rootCount) {
  if (!parts || !count) return;
  uint32_t kept = 0;
  for (uint32_t r = 0; r < *count; ++r) {
    if (parts[r].mBrandedPartId == 0) continue;
    DbCarMovePart(parts, *count, static_cast<int32_t>(kept), static_cast<int32_t>(r));
    ++kept;
  }
  *count = kept;
  uint32_t roots = 0;
  while (roots < kept && parts[roots].mParentIndex == static_cast<int32_t>(roots)) ++roots;
  if (rootCount) *rootCount = roots;
}

// ---- Names ----

void DbPartNameVehicle(PartRecord* part, const char* brand, const char* model, int32_t year) {
  if (!part) return;
  // Two digits of the year, so that 2001 reads '01.
  const int32_t yy = ((year - 1900) % 100 + 100) % 100;
  std::snprintf(part->mDisplayName, sizeof part->mDisplayName, "'%02d %s %s", yy, brand ? brand : "",
                model ? model : "");
}

void DbPartNameFromTexts(PartRecord* part, const char* brand, const char* model) {
  if (!part) return;
  brand = brand ? brand : "";
  model = model ? model : "";
  if (DbGetMode() == kDbModeLocal) {
    std::snprintf(part->mDisplayName, sizeof part->mDisplayName, "%s %s", brand, model);
    return;
  }
  std::snprintf(part->mShortName, sizeof part->mShortName, "%s", model);
  if (DbAptIsGroup(part->mAptId)) std::snprintf(part->mDisplayName, sizeof part->mDisplayName, "%s", model);
  else std::snprintf(part->mDisplayName, sizeof part->mDisplayName, "%s %s", brand, model);
}

void DbPartNameFromFields(PartRecord* part) {
  if (!part) return;
  // Copies first: the names are written into the same record.
  char brand[sizeof part->mBrandName], model[sizeof part->mModelName];
  std::snprintf(brand, sizeof brand, "%.*s", static_cast<int>(sizeof brand - 1), part->mBrandName);
  std::snprintf(model, sizeof model, "%.*s", static_cast<int>(sizeof model - 1), part->mModelName);
  DbPartNameFromTexts(part, brand, model);
}

void DbPartSetAptName(PartRecord* part) {
  if (part) std::snprintf(part->mAptName, sizeof part->mAptName, "%s", DbAptGetName(part->mAptId));
}
