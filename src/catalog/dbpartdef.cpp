/*
 * Works on a car held as a flat array of part records, in which mParentIndex and mDependsOnIndex
 * are positions in that same array. The linking functions fill these positions, from database ids
 * or from the type table with attachment points, and the totals, subtree and copying functions
 * then follow them, so linking comes first and moving a record means repairing the links to it. A
 * record whose mBrandedPartId is 0 is treated as an empty slot when the array is compacted. Names
 * and descriptions are written last: DbCarBuildDescriptions chooses the kind of text for a record,
 * and a table of builders keyed by type id turns physics values into lines in the player's units.
 */
#include "catalog/dbpartdef.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "catalog/dbapt.h"
#include "catalog/dbcarload.h"
#include "catalog/dbphysics.h"
#include "catalog/dbunits.h"
#include "catalog/partwalk.h"
#include "db/dbcode.h"
#include "db/dbstatus.h"
#include "shell/gmesetup.h"
#include "shell/textsys.h"

namespace {

// The sign is tested before the cast; a link of -1 would otherwise turn into a huge unsigned
// number.
bool Valid(int32_t index, uint32_t count) { return index >= 0 && static_cast<uint32_t>(index) < count; }

// Clears the links and mBrandedPartId too, so the record becomes an empty slot whose links read 0,
// which is also the position of the front part.
void Zero(PartRecord& r) { std::memset(static_cast<void*>(&r), 0, sizeof r); }

}  // namespace

// ---- Linking ----

int DbCarRootToFront(PartRecord* parts, uint32_t count) {
  // With fewer than two parts there is nothing to reorder.
  if (!parts || count < 2) return DB_SUCCESS;
  // Three tries in falling order of preference: a part whose type has no parent, then the
  // suspension, then the part nearest to the suspension by type. A later loop runs only while root
  // is still -1.
  int32_t root = -1;
  for (uint32_t i = 0; i < count && root < 0; ++i) {
    uint32_t parent = 0;
    // A type the table can't resolve ends the call before anything has moved.
    if (DbAptGetParentId(parts[i].mAptId, &parent) != DB_SUCCESS) return DB_FAILURE;
    if (parent == 0) root = static_cast<int32_t>(i);
  }
  for (uint32_t i = 0; i < count && root < 0; ++i)
    if (parts[i].mAptId == kAptSuspension) root = static_cast<int32_t>(i);
  // A distance has to be below 255 to be chosen. If no part qualifies, root stays -1, the order is
  // kept and the call still succeeds.
  uint32_t best = 255;
  for (uint32_t i = 0; i < count && root < 0; ++i) {
    uint32_t d = DbAptDistance(parts[i].mAptId, kAptSuspension);
    if (d < best) best = d, root = static_cast<int32_t>(i);
  }
  // Only the records trade places; links that already point at either position are not adjusted.
  // So this belongs before linking, and DbCarSwapParts is the one to use afterwards.
  if (root > 0) std::swap(parts[0], parts[root]);
  return DB_SUCCESS;
}

namespace {

// Each part's link becomes the last part whose id is its parent's id, or itself for no parent.
void LinkById(uint32_t count, PartRecord* parts, int32_t PartRecord::*link) {
  // The link to set is passed as a member pointer, so one loop serves both the parent and the
  // depends link.
  for (uint32_t i = 0; parts && i < count; ++i) {
    if (parts[i].mParentPartId == 0) {
      // A link to itself is the mark of a root, which DbCarCompact counts later.
      parts[i].*link = static_cast<int32_t>(i);
      continue;
    }
    // The search doesn't stop at a match, so with duplicate ids the last one wins. When no part
    // has the parent's id, the link keeps its former value.
    for (uint32_t j = 0; j < count; ++j)
      if (parts[j].mPartId == parts[i].mParentPartId) parts[i].*link = static_cast<int32_t>(j);
  }
}

// A holder with point 0 accepts a part at any point, otherwise the two must be equal: holder 3
// takes a part at 3 and refuses one at 2 or 0.
bool AttachFits(uint32_t holder, uint32_t part) { return holder == 0 || holder == part; }

}  // namespace

int DbCarLinkParentsById(uint32_t count, PartRecord* parts) {
  LinkById(count, parts, &PartRecord::mParentIndex);
  return DB_SUCCESS;
}

// The depends link is derived from mParentPartId as well, so after both calls by id a part whose
// parent is present has the same position in both links.
int DbCarLinkDependsById(uint32_t count, PartRecord* parts) {
  LinkById(count, parts, &PartRecord::mDependsOnIndex);
  return DB_SUCCESS;
}

// Links by type for parts that have no usable database ids: part j goes under part i when i has
// the parent type of j's type and their attachment points fit. If several parts fit, the last one
// in the array wins; if none does, the link is left as it was.
int DbCarLinkParentsByType(uint32_t count, PartRecord* parts) {
  if (!parts) return DB_SUCCESS;
  // Must come first, because it moves records and the links set below are positions.
  DbCarRootToFront(parts, count);
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j = 0; j < count; ++j) {
      int32_t parentRow = 0;
      // A parent row of 0 or less is taken as no parent, so such a part gets no link here.
      if (i == j || DbAptGetParentIndex(parts[j].mAptId, &parentRow) != DB_SUCCESS || parentRow <= 0) continue;
      const PartRecord* type = DbAptGetRowAt(parentRow);
      if (type && type->mAptId == parts[i].mAptId && AttachFits(parts[i].mAttachPointId, parts[j].mAttachPointId))
        parts[j].mParentIndex = static_cast<int32_t>(i);
    }
  // The engine record takes over the family of its block, whatever attachment point either of them
  // has (-1 matches any point). Without one of the two nothing is copied.
  int32_t engine = DbCarIndexOfType(parts, kAptEngine, count, -1);
  int32_t block = DbCarIndexOfType(parts, kAptEngineBlock, count, -1);
  if (engine >= 0 && block >= 0) parts[engine].mEngineFamilyId = parts[block].mEngineFamilyId;
  return DB_SUCCESS;
}

int DbCarLinkDependsByType(uint32_t count, PartRecord* parts) {
  for (uint32_t p = 0; parts && p < count; ++p) {
    uint32_t dep = 0;
    // The status isn't needed: dep starts at 0, so a lookup that sets nothing counts as no
    // dependency.
    DbAptGetDependsOn(parts[p].mAptId, &dep);
    if (dep == 0) {
      // Here 0 means nothing to follow, unlike the self link that LinkById gives;
      // DbCarDependencyChain stops when it reaches 0.
      parts[p].mDependsOnIndex = 0;
      continue;
    }
    // As with parents, the last fitting part wins and a missing one leaves the link unchanged.
    for (uint32_t q = 0; q < count; ++q)
      if (parts[q].mAptId == dep && AttachFits(parts[q].mAttachPointId, parts[p].mAttachPointId))
        parts[p].mDependsOnIndex = static_cast<int32_t>(q);
  }
  // A car not yet in the database (or no car) has no part to service.
  if (!parts || count == 0 || parts[0].mPartId == 0)
    for (uint32_t i = 0; parts && i < count; ++i) parts[i].mServiceable = 0;
  // This reads mParentIndex to find accessory children, so the parents have to be linked before
  // the depends links.
  return DbCarClearServiceable(count, parts);
}

// Takes the body, the chassis, the accessories group and its direct children out of servicing.
// Parts deeper under the accessories keep their flag, since only the immediate parent is looked
// at.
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
  // The sum starts with the front part's own price and then replaces it, so call this once per
  // load. Prices 100, 40 and 60 give 200 in front; a second call would make it 300.
  if (!parts || count == 0) return DB_SUCCESS;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum += parts[i].mRetailPrice;
  parts[0].mRetailPrice = sum;
  return DB_SUCCESS;
}

namespace {

// A group's children's costs added to its own, group children rolled up first.
void RollUp(PartRecord* parts, uint32_t count, int32_t i, std::vector<uint8_t>& seen) {
  // Marking the part itself first keeps a self-linked root from being added to itself, and the
  // marks also end the recursion if links form a ring.
  seen[i] = 1;
  for (uint32_t j = 0; j < count; ++j) {
    if (seen[j] || parts[j].mParentIndex != i) continue;
    // A group child has to be complete before it is added. With A at 10, its group child B at 5
    // and B's part at 3, B becomes 8 and A 18. Children that are not groups add just their own
    // costs, and nothing below them is visited.
    if (DbAptIsGroup(parts[j].mAptId)) RollUp(parts, count, static_cast<int32_t>(j), seen);
    seen[j] = 1;
    parts[i].mRepairCost += parts[j].mRepairCost;
    parts[i].mValue += parts[j].mValue;
  }
}

}  // namespace

// Starts from groups with no database parent and adds in place, so a second call would add the
// children's costs again.
int DbCarRollUpGroupCosts(uint32_t count, PartRecord* parts) {
  for (uint32_t i = 0; parts && i < count; ++i) {
    if (!DbAptIsGroup(parts[i].mAptId) || parts[i].mParentPartId != 0) continue;
    std::vector<uint8_t> seen(count, 0);
    RollUp(parts, count, static_cast<int32_t>(i), seen);
  }
  return DB_SUCCESS;
}

namespace {

// Counts branded parts that are not groups, starting with the part itself. The descent goes
// through branded children only, so an unbranded part hides whatever hangs below it.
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
  // The marks keep a self-linked part from being counted as its own child.
  std::vector<uint8_t> seen(count, 0);
  return BrandedCount(parts, count, index, seen);
}

// Adds up the descendants' mSubtreeValue; the part at index is left out of the sum.
uint32_t DbCarSubtreeValueSum(const PartRecord* parts, int32_t index, uint32_t count) {
  uint32_t sum = 0;
  DbWalkDescendants(parts, count, index, [&](int32_t j) { sum += parts[j].mSubtreeValue; });
  return sum;
}

// Covers the part and its descendants in one pass. Damages of 0, 3 and 5 give count 3, damaged 2,
// maximum 5 and sum 8. A null array or an index out of range writes zeros, and an output the
// caller doesn't want may be null.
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
    // The walk yields descendants, so the part itself is taken separately.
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
  // The first match wins. Asking for id 0 finds the first part that is not in the database yet,
  // not a failure.
  for (uint32_t i = 0; parts && i < count; ++i)
    if (parts[i].mPartId == partId) return static_cast<int32_t>(i);
  return -1;
}

// An attachPointId of -1 accepts any point; other values must equal the part's point. The first
// match is returned.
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
  // The walk only flags positions, and the copying is a separate pass. That gives array order
  // whatever order the walk takes, and the exact size for the allocation.
  std::vector<uint8_t> below(count, 0);
  uint32_t n = 0;
  DbWalkDescendants(parts, count, index, [&](int32_t j) { below[j] = 1, ++n; });
  if (n == 0) return;
  // The caller owns the block and releases it with std::free. The copied links are still positions
  // in the source array, not in the copy.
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
  // Index 0 is refused because the front part ends a chain and can't start one. The outputs are
  // already null and 0, which is also the answer when memory runs out.
  if (!parts || index <= 0 || !Valid(index, count)) return;
  // The chain's length, bounded by the array.
  uint32_t length = 0;
  // Counts the starting part and the parts it depends on while they have no database id. If part 5
  // depends on 3, and 3 on 2 which has id 77, the count is 2: parts 5 and 3. The comparison with
  // count ends a ring of links.
  for (int32_t at = index; Valid(at, count) && parts[at].mPartId == 0 && length < count;) {
    ++length;
    at = parts[at].mDependsOnIndex;
    if (at <= 0) break;
  }
  // The starting part is included in the count but not in the result, so a length of 1 means there
  // is nothing to return.
  if (length < 2) return;
  auto* chain = static_cast<PartRecord*>(std::malloc((length - 1) * sizeof(PartRecord)));
  if (!chain) return;
  uint32_t n = 0;
  for (int32_t at = parts[index].mDependsOnIndex; at > 0 && Valid(at, count) && n < length - 1;
       at = parts[at].mDependsOnIndex) {
    const PartRecord& q = parts[at];
    if (q.mPartId != 0) break;
    // The group is left out of the result, but the loop still steps on to what the group depends
    // on.
    if (!withGroups && DbAptIsGroup(q.mAptId)) continue;
    PartRecord copy = q;
    const int32_t dep = q.mDependsOnIndex;
    // The copy names the part it depends on by database id. In the example above, part 3 gets
    // parent id 77; a copy that depends on another part without an id gets 0.
    copy.mParentPartId = Valid(dep, count) ? parts[dep].mPartId : 0;
    copy.mAttachPointId = Valid(dep, count) ? parts[dep].mAttachPointId : 0;
    chain[n++] = copy;
  }
  // Besides freeing an empty block, this protects the loops below, where n - 1 would wrap round
  // for n equal to 0.
  if (n == 0) {
    std::free(chain);
    return;
  }
  // Moves the attachment points one place along, from the end so that each step reads a value not
  // yet overwritten. Points 4, 7, 0 become 4, 4, 7; the first entry keeps its own.
  for (uint32_t k = n - 1; k >= 1; --k) chain[k].mAttachPointId = chain[k - 1].mAttachPointId;
  uint32_t seen = 0;
  // Spreads the last nonzero point back over the entries before it, except the first: 4, 4, 7
  // becomes 4, 7, 7. Zeros after that last nonzero point remain.
  for (uint32_t k = n - 1; k >= 1; --k) {
    if (seen) chain[k].mAttachPointId = seen;
    else if (chain[k].mAttachPointId) seen = chain[k].mAttachPointId;
  }
  *out = chain;
  *outCount = n;
}

void DbCarAppendSubtree(PartRecord* dst, uint32_t* dstCount, const PartRecord* src, uint32_t srcCount, int32_t index,
                        int32_t parentIndex) {
  // dstCount is both the place to write and the running total, so it must be set before the call.
  // The room in dst isn't checked: the caller provides enough for the whole subtree.
  if (!dst || !dstCount || !src || !Valid(index, srcCount)) return;
  auto append = [&](int32_t j) {
    PartRecord& r = dst[(*dstCount)++];
    r = src[j];
    // The source positions mean nothing in dst, so the part and its descendants alike are hung
    // directly under parentIndex. The nesting within the subtree is not kept.
    r.mParentIndex = r.mDependsOnIndex = parentIndex;
  };
  append(index);
  DbWalkDescendants(src, srcCount, index, append);
}

void DbCarClearDescendants(PartRecord* parts, int32_t index, uint32_t count) {
  // A cleared record loses its parent link, so the clearing is done in the walk's second callback
  // and the first one does nothing.
  DbWalkDescendants(parts, count, index, [](int32_t) {}, [&](int32_t j) { Zero(parts[j]); });
}

// Leaves empty slots behind and doesn't change count; DbCarCompact closes the gaps.
void DbCarClearSubtree(PartRecord* parts, int32_t index, uint32_t count) {
  if (!parts || !Valid(index, count)) return;
  DbCarClearDescendants(parts, index, count);
  Zero(parts[index]);
}

// No count is passed, so the caller has to know that index lies within the array.
void DbCarClearPart(PartRecord* parts, int32_t index) {
  if (parts && index >= 0) Zero(parts[index]);
}

void DbCarSwapParts(PartRecord* parts, uint32_t count, int32_t a, int32_t b) {
  if (!parts || !Valid(a, count) || !Valid(b, count) || a == b) return;
  std::swap(parts[a], parts[b]);
  // One expression decides both directions, so a link is not swapped back again. After swapping 2
  // and 5, a link to 2 reads 5, a link to 5 reads 2, and 7 stays 7.
  auto swapped = [&](int32_t& link) { link = link == a ? b : link == b ? a : link; };
  for (uint32_t k = 0; k < count; ++k) {
    swapped(parts[k].mParentIndex);
    swapped(parts[k].mDependsOnIndex);
  }
}

void DbCarMovePart(PartRecord* parts, uint32_t count, int32_t to, int32_t from) {
  // The test for to == from matters: without it the record would be copied onto itself and then
  // wiped by Zero. DbCarCompact makes such calls for the parts ahead of the first gap.
  if (!parts || !Valid(to, count) || !Valid(from, count) || to == from) return;
  // Whatever stood at `to` is lost, and links that pointed there now lead to the moved part.
  parts[to] = parts[from];
  // Self links are corrected here because the loop below passes over records without a branded
  // part, and the moved one may be such a record.
  if (parts[to].mParentIndex == from) parts[to].mParentIndex = to;
  if (parts[to].mDependsOnIndex == from) parts[to].mDependsOnIndex = to;
  Zero(parts[from]);
  for (uint32_t k = 0; k < count; ++k) {
    // Empty slots have links of 0 that mean nothing; without this test they would be taken for
    // real links when part 0 moves.
    if (parts[k].mBrandedPartId == 0) continue;
    if (parts[k].mParentIndex == from) parts[k].mParentIndex = to;
    if (parts[k].mDependsOnIndex == from) parts[k].mDependsOnIndex = to;
  }
}

void DbCarCompact(PartRecord* parts, uint32_t* count, uint32_t* rootCount) {
  if (!parts || !count) return;
  uint32_t kept = 0;
  // kept never runs ahead of r, so a part lands on itself or on a slot already given up, and the
  // order is preserved. With slots full, empty, full, full, part 2 moves to 1 and part 3 to 2, and
  // the count becomes 3.
  for (uint32_t r = 0; r < *count; ++r) {
    if (parts[r].mBrandedPartId == 0) continue;
    DbCarMovePart(parts, *count, static_cast<int32_t>(kept), static_cast<int32_t>(r));
    ++kept;
  }
  *count = kept;
  // Counts the self-linked parts at the front of the array and stops at the first part with
  // another parent; a root further back isn't included.
  uint32_t roots = 0;
  while (roots < kept && parts[roots].mParentIndex == static_cast<int32_t>(roots)) ++roots;
  if (rootCount) *rootCount = roots;
}

// ---- Names ----

void DbPartNameVehicle(PartRecord* part, const char* brand, const char* model, int32_t year) {
  if (!part) return;
  // Two digits of the year, so that 2001 reads '01.
  const int32_t yy = ((year - 1900) % 100 + 100) % 100;
  // The 100 added before the second remainder keeps yy from being negative for years before 1900:
  // 1895 gives -5, then 95.
  std::snprintf(part->mDisplayName, sizeof part->mDisplayName, "'%02d %s %s", yy, brand ? brand : "",
                model ? model : "");
}

void DbPartNameFromTexts(PartRecord* part, const char* brand, const char* model) {
  if (!part) return;
  brand = brand ? brand : "";
  model = model ? model : "";
  // In local mode the brand is shown for groups too, and mShortName is left untouched. In the
  // other modes a group shows its model text alone.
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
  // The precision stops the read one byte short of the field's size, so a field without a zero
  // byte isn't read past its end.
  std::snprintf(brand, sizeof brand, "%.*s", static_cast<int>(sizeof brand - 1), part->mBrandName);
  std::snprintf(model, sizeof model, "%.*s", static_cast<int>(sizeof model - 1), part->mModelName);
  DbPartNameFromTexts(part, brand, model);
}

void DbPartSetAptName(PartRecord* part) {
  if (part) std::snprintf(part->mAptName, sizeof part->mAptName, "%s", DbAptGetName(part->mAptId));
}

// ---- Spec sheets ----

namespace {

using namespace dbunits;

// The sheet's lines gather here, then go into the record cut at kDbSheetLimit.
class Sheet {
 public:
  // One call holds at most 399 characters and cuts the rest. The arguments go through a variable
  // argument list, so their types must match the format exactly.
  template <typename... A>
  void Add(const char* format, A... args) {
    char line[400];
    std::snprintf(line, sizeof line, format, args...);
    text_ += line;
  }
  // Adds the text as it is, with no formatting, so a percent sign in it does no harm.
  void Text(const char* s) { text_ += s; }
  void WriteTo(PartRecord* part) const {
    // The extra byte is for the terminating zero. The cut is by length and can fall in the middle
    // of a line, unlike in MemberList.
    std::snprintf(part->mDescription, kDbSheetLimit + 1, "%s", text_.c_str());
  }

 private:
  std::string text_;
};

// Whole numbers for %d: to the nearest, halves to the even one; int() truncates.
int Rnd(float v) { return static_cast<int>(std::nearbyint(v)); }
// Converting NaN, infinity or a number beyond the range of int is undefined in C++; the non-finite
// ones become 0 here, so they select the first entry of a list.
int Int(float v) { return std::isfinite(v) ? static_cast<int>(v) : 0; }

float V(const PartRecord* p, int k) { return DbPhysValue(p->mPhysics, k); }
float Weight(const PartRecord* p) {
  float w;
  // The weight is read at a byte offset within the block; memcpy avoids alignment and aliasing
  // trouble.
  std::memcpy(&w, p->mPhysics + kPhysWeight, 4);
  return w;
}
uint32_t Class(const PartRecord* p) { return DbPhysWord(p->mPhysics, kPhysWeightClass); }

// An index outside the list gives `other`, so an unknown value in the data still yields text. The
// returned pointer outlives the list because callers pass string literals.
const char* Pick(int32_t index, std::initializer_list<const char*> texts, const char* other) {
  if (index < 0 || static_cast<size_t>(index) >= texts.size()) return other;
  return texts.begin()[index];
}

void ClassLine(Sheet& s, const PartRecord* p) {
  char duty[32];
  DbFormatDuty(Class(p), duty, sizeof duty);
  s.Add("%s\n", duty);
}
void FamilyLine(Sheet& s, const PartRecord* p) { s.Add("%s %s\n", p->mEngineFamilyName, p->mEngineFamilyText3); }
void MaterialLine(Sheet& s, float value) {
  char material[32];
  DbFormatMaterial(Int(value), material, sizeof material);
  s.Add("%s\n", material);
}
// Writes no line end, because the weight closes each sheet; a builder that adds text after it has
// to supply its own.
void WeightLine(Sheet& s, const PartRecord* p, const char* suffix = "") {
  char weight[32];
  DbFormatWeight(Weight(p), weight, sizeof weight);
  s.Add("%s%s", weight, suffix);
}

// The physics' own figures; a car physics not installed (a tool without it) gives 0.
const DbCarPhysicsHooks* Physics() { return DbGetCarPhysicsHooks(); }
// The hook table and the single hook may each be missing, so both are tested before the call.
float FadeTemp(int32_t pad) { return Physics() && Physics()->brakeFadeTemp ? Physics()->brakeFadeTemp(pad) : 0.0f; }
float SpoilerDrag(float v) { return Physics() && Physics()->spoilerDrag ? Physics()->spoilerDrag(v) : 0.0f; }
float TransLimit(int32_t duty) {
  return Physics() && Physics()->transTorqueLimit ? Physics()->transTorqueLimit(duty) : 0.0f;
}
float AxleLimit(int32_t duty) { return Physics() && Physics()->axleTorqueLimit ? Physics()->axleTorqueLimit(duty) : 0.0f; }

const char* GameText(const char* key, const char* fallback) {
  const char* text = TextSys_FindText(key, nullptr);
  // A text that is found but empty also falls back to the English word.
  return text && text[0] ? text : fallback;
}

using Builder = void (*)(Sheet& s, const PartRecord* p, bool metric);

void Brakes(Sheet& s, const PartRecord* p, bool m) {
  s.Text(Pick(Int(V(p, 1)), {"Disk", "Drum"}, "?"));
  s.Text(V(p, 5) != 0.0f ? " (ABS)\n" : "\n");
  const int pad = Int(V(p, 2));
  s.Text(Pick(pad, {"Organic\n", "HT Organic\n", "Semi-Metallic\n", "Metallic\n"}, "?\n"));
  const float fade = FadeTemp(pad);
  // The temperature is held in Celsius. When the physics gives 0, the line still appears, as 0 C
  // or 32 F.
  if (m) s.Add("Fade Limit %d C\n", Rnd(fade));
  else s.Add("Fade Limit %d F\n", Rnd(fade * 1.8f + 32.0f));
  // The stored number counts half inches above 8: a value of 5 gives 10.5 inches. The second
  // dimension, V 4, is in metres, so the two convert differently.
  const float d = V(p, 3) * 0.5f + 8.0f;
  if (m) {
    s.Add("%d mm x ", Rnd(d * kInchToMm));
    s.Add("%d mm\n", Rnd(V(p, 4) * 1000.0f));
  } else {
    s.Add(d < 10.0f ? "%3.1f in x " : "%4.1f in x ", d);
    const float w = V(p, 4) * kMetreToInch;
    s.Add(w < 10.0f ? "%3.1f in\n" : "%4.1f in\n", w);
  }
  WeightLine(s, p, " per brake");
}

void Shocks(Sheet& s, const PartRecord* p, bool m) {
  ClassLine(s, p);
  s.Add("%4.2f Damping\n", V(p, 1));
  if (m) {
    s.Add("%d mm Travel\n", Rnd(V(p, 2) * 1000.0f));
  } else {
    const float w = V(p, 2) * kMetreToInch;
    s.Add(w < 10.0f ? "%3.1f in Travel\n" : "%4.1f in Travel\n", w);
  }
  WeightLine(s, p, " per shock");
}

void Springs(Sheet& s, const PartRecord* p, bool m) {
  ClassLine(s, p);
  s.Text(Pick(Int(V(p, 2)), {"Traverse\n", "Leaf\n", "Coil\n", "Coil-Over\n"}, "?\n"));
  // The stiffness is stored in N/m, and the imperial sheet converts it.
  if (m) s.Add("%d N/m\n", Rnd(V(p, 1)));
  else s.Add("%d lb/in\n", Rnd(V(p, 1) * kNPerMToLbPerIn));
  WeightLine(s, p, " per spring");
}

void SwayBar(Sheet& s, const PartRecord* p, bool m) {
  ClassLine(s, p);
  if (m) s.Add("%d Nm/deg\n", Rnd(V(p, 1)));
  else s.Add("%d ft-lbs/deg\n", Rnd(V(p, 1) * kNmToFtLb));
  s.Text("\n");
  WeightLine(s, p);
}

// For types with no figures beyond class and weight. The unit flag goes unused because
// DbFormatWeight looks up the units itself.
void Generic(Sheet& s, const PartRecord* p, bool) {
  ClassLine(s, p);
  WeightLine(s, p);
}

void Spoiler(Sheet& s, const PartRecord* p, bool m) {
  ClassLine(s, p);
  const float v = V(p, 1);
  if (m) {
    s.Add(v < 1.0f ? "%4.2f kg s/m\n" : v < 10.0f ? "%3.1f kg s/m\n" : "%4.1f kg s/m\n", v);
  } else {
    // The number of decimals is chosen after the conversion. A value of 10 prints as 10.0 kg s/m,
    // while in imperial units it is about 9.86 and prints as 9.9 lb/mph.
    const float u = v * kKgToLb * kMphToMps;
    s.Add(u < 1.0f ? "%4.2f lb/mph\n" : u < 10.0f ? "%3.1f lb/mph\n" : "%4.1f lb/mph\n", u);
  }
  s.Text("\n");
  s.Add("Cd %0.3f\n", SpoilerDrag(v));
  WeightLine(s, p);
}

// The speed rating of a tyre's class, in m/s.
float SpeedRating(uint32_t weightClass) {
  // Times 3.6 these are 160, 240, 300 and, for class 1 and unknown classes, 190 kph.
  switch (weightClass) {
    case 0: return 44.4448f;
    case 2: return 66.6672f;
    case 3: return 83.334f;
    default: return 52.7782f;
  }
}

void Tire(Sheet& s, const PartRecord* p, bool m) {
  ClassLine(s, p);
  s.Add("%3.0f/%2.0f/%2.0f\n", V(p, 1), V(p, 2), V(p, 3));
  const float S = SpeedRating(Class(p));
  if (m) s.Add("%d kph\n", Rnd(S * kMpsToKph));
  else s.Add("%d mph\n", Rnd(S * kMpsToMph));
  // The roll resistance needs the tyre table and a row of it; without either the line is left out
  // rather than read from outside the table.
  const intptr_t handle = DbGetTireAux();
  const auto* table = reinterpret_cast<const DbTireAuxTable*>(handle);
  const int row = Int(V(p, 4));
  // The order of the tests matters: the handle may be a status code instead of an address, so that
  // is ruled out before table is dereferenced. The row must lie within both the stored count and
  // the fixed capacity.
  if (!DbIsStatusCode(handle) && table && row >= 0 && static_cast<uint32_t>(row) < table->count &&
      static_cast<uint32_t>(row) < kTireAuxMaxRows && Physics() && Physics()->rollingCoefficient) {
    const uint8_t* r = table->rows + row * kTireAuxRowSize;
    uint32_t compound;
    float f;
    // Rows are plain bytes with fields at fixed offsets, so the values are copied out instead of
    // being read through a cast pointer.
    std::memcpy(&compound, r + 4, 4);
    std::memcpy(&f, r + 356, 4);
    s.Add("Roll Resist %0.3f\n", Physics()->rollingCoefficient(static_cast<int32_t>(compound), 10.0f) * f);
  }
  WeightLine(s, p, " per tire");
}

void Transmission(Sheet& s, const PartRecord* p, bool m) {
  // The stored number is two above the forward speeds: 6 reads as 4-Speed.
  const int n = Rnd(V(p, 2) - 2.0f);
  s.Add("%d-Speed ", n);
  s.Text(Rnd(V(p, 1)) != 0 ? GameText("kTxtAutomatic", "Automatic") : GameText("kTxtManual", "Manual"));
  s.Text("\n");
  ClassLine(s, p);
  const float L = TransLimit(static_cast<int32_t>(Class(p)));
  if (m) s.Add("Torque Limit %d Nm\n", Rnd(L));
  else s.Add("Torque Limit %d lbft\n", Rnd(L * kNmToFtLb));
  static const char* const kGears[][2] = {{"kTextFirst1", "1st"},  {"kTextSecond1", "2nd"},
                                          {"kTextThird1", "3rd"},  {"kTextFourth1", "4th"},
                                          {"kTextFifth1", "5th"},  {"kTextSixth1", "6th"}};
  for (int g = 0; g < 6; ++g) {
    // First and second are printed whatever n is; from third on a line needs n above g. With n = 4
    // the loop ends at g = 4, after the fourth gear, and it can't go past sixth.
    if (g >= 2 && n <= g) break;
    s.Text(GameText(kGears[g][0], kGears[g][1]));
    s.Add(": %4.2f\n", V(p, 6 + g));
  }
  s.Add("R: %4.2f\n", V(p, 4));
  WeightLine(s, p);
}

void RearEnd(Sheet& s, const PartRecord* p, bool m) {
  ClassLine(s, p);
  s.Add("%4.2f:1\n", V(p, 1));
  const float A = AxleLimit(static_cast<int32_t>(Class(p)));
  if (m) s.Add("Axle Limit %d Nm\n", Rnd(A));
  else s.Add("Axle Limit %d lbft\n", Rnd(A * kNmToFtLb));
  WeightLine(s, p);
}

void EngineBlock(Sheet& s, const PartRecord* p, bool m) {
  FamilyLine(s, p);
  ClassLine(s, p);
  MaterialLine(s, V(p, 6));
  if (m) {
    s.Add("%d mm x %d mm\n", Rnd(V(p, 1) * 1000.0f), Rnd(V(p, 2) * 1000.0f));
    // The value is in litres: 5.7 prints as 5700 cc, or about 348 ci. The two dimensions above are
    // stored in metres.
    s.Add("%d cc\n", Rnd(V(p, 3) * 1000.0f));
    s.Add("Flywheel %d kg\n", Rnd(V(p, 7)));
  } else {
    s.Add("%4.2f in x %4.2f in\n", V(p, 1) * kMetreToInch, V(p, 2) * kMetreToInch);
    s.Add("%3.0f ci\n", V(p, 3) * kLitreToCubicInch);
    s.Add("Flywheel %d lbs\n", Rnd(V(p, 7) * kKgToLb));
  }
  WeightLine(s, p);
}

void CrankShaft(Sheet& s, const PartRecord* p, bool) {
  FamilyLine(s, p);
  ClassLine(s, p);
  MaterialLine(s, V(p, 1));
  WeightLine(s, p);
}

void ConnectingRods(Sheet& s, const PartRecord* p, bool m) {
  FamilyLine(s, p);
  ClassLine(s, p);
  MaterialLine(s, V(p, 1));
  if (m) s.Add("Torque Limit %d Nm\n", Rnd(V(p, 2)));
  else s.Add("Torque Limit %d lbft\n", Rnd(V(p, 2) * kNmToFtLb));
  WeightLine(s, p, " per rod");
}

void Pistons(Sheet& s, const PartRecord* p, bool) {
  FamilyLine(s, p);
  ClassLine(s, p);
  MaterialLine(s, V(p, 2));
  s.Text(Pick(Int(V(p, 1)), {"Flat Top", "Domed Top", "Wedge Top", "Recessed Top"}, "? Top "));
  // A value of 0 leaves out the bracketed figure but still ends the line.
  if (V(p, 3) != 0.0f) s.Add(" (%4.2f)\n", V(p, 3));
  else s.Text("\n");
  WeightLine(s, p, " per piston");
}

void CoolingSystem(Sheet& s, const PartRecord* p, bool m) {
  ClassLine(s, p);
  if (m) s.Add("Boiling Temp %d C\n", Rnd(V(p, 4)));
  else s.Add("Boiling Temp %d F\n", Rnd(V(p, 4) * 1.8f + 32.0f));
  // The capacity is stored in litres and shown as at least 16; a stored 10 also reads as 16 l.
  const float c = std::max(V(p, 1), 16.0f);
  if (m) s.Add("Capacity %d l\n", Rnd(c));
  else s.Add("Capacity %d qt\n", Rnd(c * kLitreToQuart));
  WeightLine(s, p);
}

void ElectricalSystem(Sheet& s, const PartRecord* p, bool m) {
  ClassLine(s, p);
  s.Add("RPM Limit %d\n", Rnd(V(p, 1)));
  // Values are in kW, and above 1000 the sheet gives no number in either unit system.
  if (V(p, 2) > 1000.0f) s.Text("Power Limit Unlimited\n");
  else if (m) s.Add("Power Limit %d kW\n", Rnd(V(p, 2)));
  else s.Add("Power Limit %d hp\n", Rnd(V(p, 2) * kKwToHp));
  WeightLine(s, p);
}

void LubricationSystem(Sheet& s, const PartRecord* p, bool m) {
  ClassLine(s, p);
  // This capacity is stored in quarts, unlike the cooling system's litres, and is held between 4
  // and 16 before conversion: 20 shows as 16 qt.
  const float c = std::clamp(V(p, 1), 4.0f, 16.0f);
  if (m) s.Add("Capacity %d l\n", Rnd(c * kQuartToLitre));
  else s.Add("Capacity %d qt\n", Rnd(c));
  WeightLine(s, p);
}

void TransmissionCooler(Sheet& s, const PartRecord* p, bool m) {
  ClassLine(s, p);
  if (m) s.Add("Fluid Reserve %d l\n", Rnd(V(p, 2) * kQuartToLitre));
  else s.Add("Fluid Reserve %d qt\n", Rnd(V(p, 2)));
  WeightLine(s, p);
}

void ExhaustManifold(Sheet& s, const PartRecord* p, bool) {
  FamilyLine(s, p);
  ClassLine(s, p);
  MaterialLine(s, V(p, 2));
  s.Text(Pick(Int(V(p, 1)), {"Stock\n", "High Performance\n", "Small Tube Headers\n", "Large Tube Headers\n"}, "?\n"));
  WeightLine(s, p);
}

void ExhaustPipes(Sheet& s, const PartRecord* p, bool) {
  ClassLine(s, p);
  MaterialLine(s, V(p, 1));
  // The boost line appears just for the dual kind, and it is in hp on metric sheets too.
  if (V(p, 2) == 0.0f) {
    s.Text("Dual\n");
    if (V(p, 3) > 0.0f) s.Add("%d hp boost\n", Rnd(V(p, 3) * kKwToHp));
  }
  WeightLine(s, p);
}

void Muffler(Sheet& s, const PartRecord* p, bool) {
  s.Text(V(p, 2) == 0.0f ? "Stock\n" : "Performance\n");
  const int kind = Int(V(p, 1));
  // Other kinds add no line, so the sheet goes straight to the weight.
  if (kind == 1) s.Text("Resonator\n");
  else if (kind == 2) s.Text("Side Pipes\n");
  WeightLine(s, p);
}

void IntakeManifold(Sheet& s, const PartRecord* p, bool) {
  FamilyLine(s, p);
  ClassLine(s, p);
  MaterialLine(s, V(p, 2));
  s.Text(Pick(Int(V(p, 1)), {"Single Plane\n", "Dual Plane\n", "Tunnel Ram\n"}, "?\n"));
  WeightLine(s, p);
}

void Carburetor(Sheet& s, const PartRecord* p, bool m) {
  ClassLine(s, p);
  const int k = Int(V(p, 1));
  // The known names have no line end so that a flow figure can follow on the same line. Index 6,
  // fuel injection, gets no figure.
  s.Text(Pick(k, {"1V", "2V", "4V", "6V", "3x2V", "2x4V", "Fuel Injection"}, "?\n"));
  if (k != 6) {
    if (m) s.Add(" (%d cc/s)", Rnd(V(p, 3) * 0.2731713f));
    else s.Add(" (%d cfm)", Rnd(V(p, 3)));
  }
  s.Text("\n");
  WeightLine(s, p);
}

void AirScoop(Sheet& s, const PartRecord* p, bool) {
  ClassLine(s, p);
  // Stored as a fraction: 0.15 prints as 15 pct.
  s.Add("Airflow Boost %d pct\n", Rnd(V(p, 1) * 100.0f));
  WeightLine(s, p);
}

void Blower(Sheet& s, const PartRecord* p, bool m) {
  ClassLine(s, p);
  s.Text(Pick(Int(V(p, 2)), {"Turbo Charger\n", "Centrifugal\n", "Roots\n"}, "?\n"));
  // One unit stands for 25 hp, so 4 gives 100 hp, or about 75 kW.
  const float b = V(p, 3) * 25.0f;
  if (m) s.Add("Boost %d kW\n", Rnd(b * kHpToKw));
  else s.Add("Boost %d hp\n", Rnd(b));
  s.Add("Max Safe CR %0.0f\n", 9.0);
  WeightLine(s, p);
}

void Nitrous(Sheet& s, const PartRecord* p, bool m) {
  ClassLine(s, p);
  if (m) s.Add("Capacity %d kg\n", Rnd(V(p, 1) * kLbToKg));
  else s.Add("Capacity %d lbs\n", Rnd(V(p, 1)));
  if (m) {
    // Pounds per minute to grams per second, the last factor being one sixtieth: 2 lb/min gives
    // about 15.1 g/s.
    const float f = V(p, 2) * kLbToKg * 1000.0f * 0.0166667f;
    s.Add(f < 10.0f ? "Flow %3.1f g/s\n" : "Flow %4.1f g/s\n", f);
  } else {
    s.Add(V(p, 2) <= 1.0f ? "Flow %d lb/min\n" : "Flow %d lbs/min\n", Rnd(V(p, 2)));
  }
  WeightLine(s, p);
}

// The port name of a chamber's ports: every chamber has its own list; "" for none.
const char* PortName(int chamber, int ports) {
  switch (chamber) {
    case 0: return Pick(ports, {"Stock", "Pocket"}, "");
    case 1: return Pick(ports, {"Stock", "Pocket", "Full", "Pro Stock"}, "");
    case 2:
      // For this chamber 4 and 5 have names while 2 and 3 have none, so they are handled before
      // the list, which covers 0 and 1.
      if (ports == 4) return "Rectangular";
      if (ports == 5) return "Rectangular Pro";
      return Pick(ports, {"Stock", "Pocket"}, "");
    default: return "";
  }
}

void CylinderHead(Sheet& s, const PartRecord* p, bool m) {
  FamilyLine(s, p);
  ClassLine(s, p);
  MaterialLine(s, V(p, 2));
  const int chamber = Int(V(p, 1));
  s.Text(Pick(chamber, {"Stock\n", "Wedge\n", "Canted\n"}, "?\n"));
  s.Text(PortName(chamber, Int(V(p, 3))));
  s.Text(" Ports\n");
  s.Add(V(p, 5) < 10.0f ? "CR %3.1f\n" : "CR %4.1f\n", V(p, 5));
  if (m) {
    s.Add("Intake %4.1f mm\n", V(p, 6));
    s.Add("Exhaust %4.1f mm\n", V(p, 7));
  } else {
    // These sizes are stored in millimetres, so they go through metres to inches: 50 mm reads
    // 1.969 in.
    s.Add("Intake %5.3f in\n", V(p, 6) * 0.001f * kMetreToInch);
    s.Add("Exhaust %5.3f in\n", V(p, 7) * 0.001f * kMetreToInch);
  }
  WeightLine(s, p);
}

void CamShaft(Sheet& s, const PartRecord* p, bool m) {
  FamilyLine(s, p);
  ClassLine(s, p);
  MaterialLine(s, V(p, 2));
  s.Text(Pick(Int(V(p, 1)), {"Stock\n", "HP Street\n", "Dual Street/Track\n"}, "?\n"));
  if (m) {
    s.Add(V(p, 4) < 10.0f ? "Int Lift %4.2f mm\n" : "Int Lift %5.2f mm\n", V(p, 4));
    s.Add(V(p, 5) < 10.0f ? "Exh Lift %4.2f mm\n" : "Exh Lift %5.2f mm\n", V(p, 5));
  } else {
    // The lifts are also in millimetres: 12.7 reads 0.500 in.
    s.Add("Int Lift %5.3f in\n", V(p, 4) * 0.001f * kMetreToInch);
    s.Add("Exh Lift %5.3f in\n", V(p, 5) * 0.001f * kMetreToInch);
  }
  WeightLine(s, p);
}

void ValveTrain(Sheet& s, const PartRecord* p, bool) {
  FamilyLine(s, p);
  ClassLine(s, p);
  s.Text(Pick(Int(V(p, 1)), {"Hydraulic\n", "Solid\n", "Roller\n"}, "?\n"));
  s.Add("Float Limit %d rpm\n", Rnd(V(p, 3)));
  WeightLine(s, p);
}

void Chassis(Sheet& s, const PartRecord* p, bool m) {
  // This sheet has no duty line; it starts with the material, held at value 33 of the physics
  // block.
  MaterialLine(s, V(p, 33));
  s.Add("Cd %0.3f\n", V(p, 16));
  if (m) {
    s.Add("Wheelbase %0.2f m\n", V(p, 2));
    s.Add("Front Track %0.2f m\n", V(p, 3));
    s.Add("Rear Track %0.2f m\n", V(p, 4));
    s.Add("Turn Radius %0.2f m\n", V(p, 23));
  } else {
    s.Add("Wheelbase %0.1f in\n", V(p, 2) * kMetreToInch);
    s.Add("Front Track %0.1f in\n", V(p, 3) * kMetreToInch);
    s.Add("Rear Track %0.1f in\n", V(p, 4) * kMetreToInch);
    s.Add("Turn Radius %0.1f ft\n", V(p, 23) * kMetreToFoot);
  }
  s.Add("Weight Bias %0.2f\n", V(p, 6));
  WeightLine(s, p);
}

// Pairs a type id with its builder. Id 0 ends the table, so it can't be used for a real type.
struct BuilderRow {
  uint32_t aptId;
  Builder build;
};

// In the table's order, ended by the row of id 0.
constexpr BuilderRow kBuilders[] = {
    {10001, Brakes},           {11001, Shocks},          {12001, Springs},         {13001, SwayBar},
    {14001, Generic},          {24001, Generic},         {100001, Generic},        {29001, Spoiler},
    {30001, Spoiler},          {110001, Tire},           {120001, Generic},        {130001, Transmission},
    {140001, RearEnd},         {160001, EngineBlock},    {150001, TransmissionCooler},
    {180001, CrankShaft},      {190001, ConnectingRods}, {200001, Pistons},        {230001, CoolingSystem},
    {240001, ElectricalSystem}, {280001, ExhaustManifold}, {290001, ExhaustPipes}, {300001, Muffler},
    {320001, IntakeManifold},  {330001, Carburetor},     {340001, Generic},        {340333, AirScoop},
    {350001, Blower},          {360001, Nitrous},        {1000001, CylinderHead},  {1100001, CamShaft},
    {1200001, ValveTrain},     {250001, LubricationSystem}, {20001, Chassis},      {0, nullptr},
};
// Adding or removing a row means changing this number as well.
static_assert(sizeof kBuilders / sizeof kBuilders[0] == 35, "34 builders and the end row");

// Without the physics or its hook no part counts as a physics part, and the broken notice leaves
// out its last sentence.
int IsPhysicsPart(uint32_t aptId) { return Physics() && Physics()->isPhysicsPart && Physics()->isPhysicsPart(aptId); }

// A group's member lines, each "short name, point, type name"; whole lines only up to the limit.
void MemberList(PartRecord* parts, uint32_t count, uint32_t i) {
  std::string text;
  for (uint32_t j = 0; j < count; ++j) {
    // Lists direct, branded children. The test for j == i keeps out a root group, which is its own
    // parent.
    if (j == i || parts[j].mBrandedPartId == 0 || parts[j].mParentIndex != static_cast<int32_t>(i)) continue;
    const size_t start = text.size();
    if (!text.empty()) text += "\n";
    char line[400];
    // The precisions bound the reading of name fields that may fill their whole size. The second
    // space is added only when there is a point, so a part at point 0 doesn't get a double gap.
    std::snprintf(line, sizeof line, "%.*s %s%s%.*s", static_cast<int>(sizeof parts[j].mShortName),
                  parts[j].mShortName, DbAttachPointName(parts[j].mAttachPointId),
                  parts[j].mAttachPointId != 0 ? " " : "", static_cast<int>(sizeof parts[j].mAptName),
                  parts[j].mAptName);
    text += line;
    // start was taken before the line break was added, so going back to it removes the break along
    // with the line. Later members are dropped even if a shorter one would fit.
    if (text.size() > kDbSheetLimit) {
      text.resize(start);
      break;
    }
  }
  std::snprintf(parts[i].mDescription, sizeof parts[i].mDescription, "%s", text.c_str());
}

}  // namespace

bool DbSheetsMetric() { return gGameOptions.hud.units == 1; }

// Takes kilograms and converts by the player's setting. In metric, 0.4 gives \"0.4 kg\", 4.5 gives
// \" 4.5 kg\" with a leading space from the width of 4, and 12.6 gives \"13 kg\". In pounds the
// unit is singular up to 1.
void DbFormatWeight(float kg, char* out, size_t size) {
  if (DbSheetsMetric()) {
    if (kg <= 1.0f) std::snprintf(out, size, "%3.1f kg", kg);
    else if (kg < 10.0f) std::snprintf(out, size, "%4.1f kg", kg);
    else std::snprintf(out, size, "%d kg", Rnd(kg));
    return;
  }
  const float p = kg * kKgToLb;
  if (p <= 1.0f) std::snprintf(out, size, "%3.1f lb", p);
  else if (p < 10.0f) std::snprintf(out, size, "%4.1f lbs", p);
  else std::snprintf(out, size, "%d lbs", Rnd(p));
}

void DbFormatMaterial(int32_t index, char* out, size_t size) {
  std::snprintf(out, size, "%s",
                Pick(index, {"Cast Iron", "Treated Iron", "Aluminum", "Aluminum Alloy", "Forged Steel", "Alloy Steel",
                             "Billet Steel", "Titanium", "Magnesium", "Composite"},
                     "?"));
}

void DbFormatDuty(uint32_t weightClass, char* out, size_t size) {
  // The names carry their own trailing space: class 2 gives \"Heavy Duty\", and anything from 4 up
  // gives \"? Duty\".
  const char* text = weightClass < 4 ? Pick(static_cast<int32_t>(weightClass),
                                            {"Light ", "Normal ", "Heavy ", "Extra Heavy "}, "? ")
                                     : "? ";
  std::snprintf(out, size, "%sDuty", text);
}

void DbPartBuildSpecSheet(PartRecord* part) {
  // Groups have no sheet of their own; DbCarBuildDescriptions lists their members instead.
  if (!part || DbAptIsGroup(part->mAptId)) return;
  // A worn-out part shows the notice in place of its sheet: with durability 100, wear of 100 does
  // so and 99 doesn't. A durability of 0 must be excluded, or an unworn part with no limit would
  // read as broken.
  if (part->mServiceable && part->mPartId && part->mBrandedPartId && part->mDurability &&
      part->mWear >= part->mDurability) {
    std::snprintf(part->mDescription, sizeof part->mDescription, "%s%s%s", "This part has exceeded\n",
                  "its wear limit and is broken!", IsPhysicsPart(part->mAptId) ? "\n\nYou must replace this part." : "");
    return;
  }
  const bool metric = DbSheetsMetric();
  // The type ids in the table are distinct, so at most one builder runs. A type without a row
  // keeps the description it had.
  for (const BuilderRow* row = kBuilders; row->aptId != 0; ++row)
    if (row->aptId == part->mAptId) {
      Sheet sheet;
      row->build(sheet, part, metric);
      sheet.WriteTo(part);
    }
}

void DbCarBuildDescriptions(uint32_t count, PartRecord* parts) {
  for (uint32_t i = 0; parts && i < count; ++i) {
    PartRecord& part = parts[i];
    const bool group = DbAptIsGroup(part.mAptId) != 0;
    if (!group && part.mBrandedPartId != 0) {
      DbPartBuildSpecSheet(&part);
    } else if (part.mBrandedPartId == 0) {
      // A record without a branded part, group or not, shows the general text of its type. If the
      // type is unknown, the old description stays.
      const PartRecord* type = DbAptGetRow(part.mAptId);
      if (!type) continue;
      std::snprintf(part.mDescription, sizeof part.mDescription, "%.*s",
                    static_cast<int>(sizeof type->mDescription - 1), type->mDescription);
      // An empty type text becomes a single space, so the description is not left empty.
      if (part.mDescription[0] == '\0') std::snprintf(part.mDescription, sizeof part.mDescription, " ");
    } else {
      // The list is made from the members' short names, type names and parent links, so those have
      // to be filled in before this function is called.
      MemberList(parts, count, i);
    }
  }
}
