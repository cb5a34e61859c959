/*
 * Reads the brand and part-type selects into one AptTables, links the types into a tree by row
 * index, and publishes the finished tables through an atomic pointer. The tree walks and copies
 * take that pointer once, find the starting row through the id index, then compare or follow row
 * numbers within the same tables. Published tables are not edited: reloading or dropping the
 * brands works on a copy and publishes that. The group, member and match functions use compiled-in
 * numbers and need no load, while the part functions at the end query the database on each call.
 */
#include "catalog/dbapt.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "catalog/dbphysics.h"
#include "db/dbquery.h"

namespace {

// One published pair of tables. The index gives each id's first row from 1, as the scans would.
struct AptTables {
  // Row 0 is the root marker and result row i sits at i + 1. The vector is empty after a failed
  // load.
  std::vector<PartRecord> types;
  std::vector<PartRecord> brands;
  std::unordered_map<uint32_t, int32_t> firstRow;
};

// Does not own what it points to; gKept does. Null before the first load and again after
// DbFreeAptTree, so readers have to handle null.
std::atomic<const AptTables*> gTables{nullptr};
// Every table ever published, the current one last; freed only by DbFreeAptTree.
std::mutex gKeepLock;
std::vector<std::unique_ptr<AptTables>> gKept;

// The acquire pairs with the release in Publish, so a reader that sees the pointer also sees the
// filled rows. Row numbers mean something only within one table, so a multi-step lookup keeps the
// pointer it got here.
const AptTables* Tables() { return gTables.load(std::memory_order_acquire); }

void Publish(std::unique_ptr<AptTables> tables) {
  std::lock_guard<std::mutex> g(gKeepLock);
  gTables.store(tables.get(), std::memory_order_release);
  gKept.push_back(std::move(tables));
}

// Gives a private copy to edit, since readers may be in the current tables without a lock. The
// index holds row numbers, not pointers, so it stays right in the copy. Before any load the copy
// is empty.
std::unique_ptr<AptTables> CopyOfCurrent() {
  auto copy = std::make_unique<AptTables>();
  if (const AptTables* now = Tables()) *copy = *now;
  return copy;
}

// Being a group does not imply having a member list: 3001, 5001 and 38001 stand here but head no
// list in kMemberRun.
constexpr uint32_t kGroups[] = {101, 1001, 2001, 3001, 36001, 210001, 37001, 4001, 38001, 15001, 5001, 6001};

// Each list: its head, its members, 0; a second 0 ends the run.
constexpr uint32_t kMemberRun[] = {
    101,    160001, 130001, 330001, 320001, 350001, 360001, 340333, 0,
    1001,   10001,  12001,  13001,  14001,  11001,  0,
    6001,   31001,  32001,  23001,  18001,  24001,  26001,  27001,  21001, 0,
    2001,   20001,  29001,  30001,  340333, 0,
    15001,  110001, 100001, 120001, 0,
    4001,   130001, 140001, 150001, 0,
    37001,  290001, 300001, 310001, 0,
    36001,  160001, 330001, 350001, 360001, 320001, 1100001, 170001, 180001, 190001, 200001,
    220001, 230001, 240001, 250001, 260001, 270001, 280001, 340001, 0,
    210001, 1000001, 1200001, 1300001, 1400001, 1500001, 0,
    0};
// Adding or removing a member changes this count, so a word lost or doubled while editing stops
// the build.
static_assert(sizeof kMemberRun / sizeof kMemberRun[0] == 75, "member run length");

// Takes the table as a parameter so that callers can go on using the row number in the same one. A
// size below 2 means at most the root marker is there, which counts as nothing loaded.
int32_t RowOf(const AptTables* t, uint32_t aptId) {
  if (!t || t->types.size() < 2) return -1;
  auto it = t->firstRow.find(aptId);
  return it == t->firstRow.end() ? -1 : it->second;
}

const PartRecord* RowFor(uint32_t aptId) {
  const AptTables* t = Tables();
  int32_t row = RowOf(t, aptId);
  return row < 0 ? nullptr : &t->types[row];
}

// Copies a fetched text into a field, cut to the field less one and terminated.
void CopyCut(char* dest, size_t size, const char* src, int32_t status) {
  if (status < 0) return;  // NULL: the zero-filled field stays empty
  // The search stops at size - 1, leaving room for the terminator: a 9-byte field keeps at most 8
  // characters.
  size_t n = strnlen(src, size - 1);
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// The row of an id for the loaded table's resolution: 0 for 0, the first row from 1, else -1.
int32_t Resolve(const AptTables& t, uint32_t id) {
  // The marker is not in firstRow, so without this case a top-level type would get -1 and look
  // like an orphan. With it the parent is row 0, whose id of 0 ends the walks.
  if (id == 0) return 0;
  auto it = t.firstRow.find(id);
  return it == t.firstRow.end() ? -1 : it->second;
}

// Each fetch fills the same bound locals, which are then copied into the row. The bindings hold
// addresses of those locals, so both ways out after the select clear them; otherwise they would
// outlive this stack frame.
int LoadBrandsInto(AptTables& t) {
  t.brands.clear();
  uint32_t brandId = 0;
  char name[128], pic[9];
  int32_t st[3];
  DbClearBindings();
  DbBindColumn(0, DB_C_ULONG, &brandId, 4, &st[0]);
  DbBindColumn(1, DB_C_TEXT, name, sizeof name, &st[1]);
  DbBindColumn(2, DB_C_TEXT, pic, sizeof pic, &st[2]);
  DbDaoRecordset* rs = nullptr;
  if (DbSelect("SELECT BrandID, Brand, PicName FROM Brand;", &rs) != DB_SUCCESS) {
    DbClearBindings();
    return DB_FAILURE;
  }
  const int rows = DbRecordCount(rs);
  t.brands.assign(rows > 0 ? rows : 0, PartRecord{});
  // CopyCut leaves a field untouched on NULL and relies on this zero fill to make it an empty
  // string.
  for (PartRecord& r : t.brands) std::memset(static_cast<void*>(&r), 0, sizeof r);
  for (int i = 0; i < rows; ++i) {
    DbFetchRow(rs, i);
    if (st[0] != 0) continue;  // a brand without an id stays all zero
    PartRecord& r = t.brands[i];
    r.mPartId = brandId;
    CopyCut(r.mPartName, sizeof r.mPartName, name, st[1]);
    CopyCut(r.mPartFilename, sizeof r.mPartFilename, pic, st[2]);
  }
  DbCloseRecordset(rs);
  DbClearBindings();
  return DB_SUCCESS;
}

// Works in two stages: the fetch loop stores ids and fills firstRow, then the loops at the end
// turn parent and DependsOn ids into row numbers. On a failed select both containers stay empty.
int LoadTypesInto(AptTables& t) {
  t.types.clear();
  t.firstRow.clear();
  uint32_t id, parent, dependsOn, modified, paired, blockFamily, garage;
  float repair, scrap;
  char eapt[128], eut[512], file[9], pic1[9], pic2[9];
  int32_t st[14];
  DbClearBindings();
  DbBindColumn(0, DB_C_ULONG, &id, 4, &st[0]);
  DbBindColumn(1, DB_C_ULONG, &parent, 4, &st[1]);
  DbBindColumn(2, DB_C_TEXT, eapt, sizeof eapt, &st[2]);
  DbBindColumn(3, DB_C_TEXT, file, sizeof file, &st[3]);
  DbBindColumn(4, DB_C_ULONG, &dependsOn, 4, &st[4]);
  DbBindColumn(5, DB_C_ULONG, &modified, 4, &st[5]);
  DbBindColumn(6, DB_C_ULONG, &paired, 4, &st[6]);
  DbBindColumn(7, DB_C_TEXT, pic1, sizeof pic1, &st[7]);
  DbBindColumn(8, DB_C_TEXT, pic2, sizeof pic2, &st[8]);
  DbBindColumn(9, DB_C_TEXT, eut, sizeof eut, &st[9]);
  DbBindColumn(10, DB_C_REAL, &repair, 4, &st[10]);
  DbBindColumn(11, DB_C_REAL, &scrap, 4, &st[11]);
  DbBindColumn(12, DB_C_ULONG, &blockFamily, 4, &st[12]);
  DbBindColumn(13, DB_C_ULONG, &garage, 4, &st[13]);
  DbDaoRecordset* rs = nullptr;
  if (DbSelect("SELECT AbstractPartTypeID, ParentAbstractPartTypeID, EAPT, PartFilename, DependsOn, ModifiedRule, "
               "PartPaired , SchematicPicname1, SchematicPicname2, EUT, RepairCostModifier, ScrapValueModifier , "
               "BlockFamilyCompatibility, GarageCategory FROM AbstractPartType;",
               &rs) != DB_SUCCESS) {
    DbClearBindings();
    return DB_FAILURE;
  }
  const int rows = DbRecordCount(rs);
  // One entry more than the result for the marker: 3 rows give 4 entries, and an empty result
  // gives 1, which RowOf treats as no table.
  t.types.assign(static_cast<size_t>(rows > 0 ? rows : 0) + 1, PartRecord{});
  for (PartRecord& r : t.types) std::memset(static_cast<void*>(&r), 0, sizeof r);
  std::snprintf(t.types[0].mPartName, sizeof t.types[0].mPartName, "%s", "==No Parent Marker==");
  // The marker has no parent, and its mAptId stays 0 from the fill above, so a walk that steps
  // onto it carries on with id 0 and stops.
  t.types[0].mParentIndex = -1;
  for (int i = 0; i < rows; ++i) {
    // The locals are shared by all rows, so they are zeroed to keep a value of the previous row
    // from showing up in this one.
    id = parent = dependsOn = modified = paired = blockFamily = garage = 0;
    repair = scrap = 0;
    DbFetchRow(rs, i);
    PartRecord& r = t.types[i + 1];
    // Only status 0 counts as a value; a NULL is stored as 0, the same as a real 0.
    auto num = [&](int c, uint32_t v) { return st[c] == 0 ? v : 0u; };
    r.mAptId = num(0, id);
    r.mParentAptId = num(1, parent);
    r.mDependsOnAptId = num(4, dependsOn);
    r.mModifiedRule = num(5, modified);
    r.mPartPaired = num(6, paired);
    r.mBlockFamilyCompatibility = num(12, blockFamily);
    r.mGarageCategory = num(13, garage);
    r.mRepairCostModifier = st[10] == 0 ? repair : 0.0f;
    r.mScrapValueModifier = st[11] == 0 ? scrap : 0.0f;
    // Comes from the compiled-in kGroups, not from a column.
    r.mIsGroup = DbAptIsGroup(r.mAptId);
    CopyCut(r.mAptName, sizeof r.mAptName, eapt, st[2]);
    CopyCut(r.mPartFilename, sizeof r.mPartFilename, file, st[3]);
    CopyCut(r.mSchematicPicname1, sizeof r.mSchematicPicname1, pic1, st[7]);
    CopyCut(r.mSchematicPicname2, sizeof r.mSchematicPicname2, pic2, st[8]);
    CopyCut(r.mDescription, sizeof r.mDescription, eut, st[9]);
    r.mParentIndex = r.mDependsOnIndex = -1;
    // If an id stands in rows 4 and 9, the index keeps 4. Row 9 remains in types and in the scans
    // over it, but no lookup by id returns it.
    t.firstRow.emplace(r.mAptId, i + 1);  // keeps the first row of an id
  }
  DbCloseRecordset(rs);
  DbClearBindings();
  // Has to wait until firstRow is complete, because a child may come before its parent: with the
  // child in row 2 and its parent in row 7, resolving during the fetch would give -1 instead of 7.
  for (size_t i = 1; i < t.types.size(); ++i) t.types[i].mParentIndex = Resolve(t, t.types[i].mParentAptId);
  for (size_t i = 1; i < t.types.size(); ++i)
    t.types[i].mDependsOnIndex = Resolve(t, t.types[i].mDependsOnAptId);
  return DB_SUCCESS;
}

}  // namespace

// ---- Loading ----

int DbLoadAptTree() {
  int result = DB_FAILURE;
  try {
    auto fresh = std::make_unique<AptTables>();
    LoadBrandsInto(*fresh);
    result = LoadTypesInto(*fresh);
    // A failed type select is still published: the brands just read go live and type lookups find
    // nothing, instead of continuing with the previous types.
    if (result != DB_SUCCESS) fresh->types.clear(), fresh->firstRow.clear();
    Publish(std::move(fresh));
  } catch (const std::bad_alloc&) {
    // No memory for the new tables: both are empty rather than half built.
    Publish(std::make_unique<AptTables>());
    result = DB_FAILURE;
  }
  return result;
}

// The types are carried over unchanged, though at new addresses. A failed select publishes an
// empty brand table, whereas running out of memory while the copy or the rows are built publishes
// nothing and leaves the current brands in use.
int DbLoadBrands() {
  try {
    auto fresh = CopyOfCurrent();
    int result = LoadBrandsInto(*fresh);
    Publish(std::move(fresh));
    return result;
  } catch (const std::bad_alloc&) {
    return DB_FAILURE;
  }
}

// Takes the brands out of use without releasing memory: the old rows stay in gKept, and the
// published copy joins them there.
int DbFreeBrands() {
  try {
    auto fresh = CopyOfCurrent();
    fresh->brands.clear();
    Publish(std::move(fresh));
  } catch (const std::bad_alloc&) {
  }
  return DB_SUCCESS;
}

int DbFreeAptTree() {
  // The database thread's end: no reader is left for the tyre tables a close retired either.
  DbFreeRetiredTireAux();
  std::lock_guard<std::mutex> g(gKeepLock);
  // Cleared before the tables are destroyed, so that later lookups find null and answer as before
  // a load.
  gTables.store(nullptr, std::memory_order_release);
  gKept.clear();
  return DB_SUCCESS;
}

// ---- Lookups ----

const PartRecord* DbAptGetRow(uint32_t aptId) { return RowFor(aptId); }
int32_t DbAptGetIndex(uint32_t aptId) { return RowOf(Tables(), aptId); }

uint32_t DbAptGetCount() {
  const AptTables* t = Tables();
  return t ? static_cast<uint32_t>(t->types.size()) : 0;
}

// An index belongs to the table that was current when it was obtained. This reads the pointer
// anew, so after a reload the same index may name another type.
const PartRecord* DbAptGetRowAt(int32_t index) {
  const AptTables* t = Tables();
  if (!t || index < 0 || static_cast<size_t>(index) >= t->types.size()) return nullptr;
  return &t->types[index];
}

const char* DbAptGetName(uint32_t aptId) {
  const PartRecord* r = RowFor(aptId);
  return r ? r->mAptName : "-unkn apt-";
}

const char* DbAptGetPartFilename(uint32_t aptId) {
  const PartRecord* r = RowFor(aptId);
  return r ? r->mPartFilename : nullptr;
}

// 0 stands both for an unknown type and for a column that is 0 or NULL; DbAptGetRow tells them
// apart. The same holds for the three getters below.
uint32_t DbAptGetPartPaired(uint32_t aptId) {
  const PartRecord* r = RowFor(aptId);
  return r ? r->mPartPaired : 0;
}

uint32_t DbAptGetBlockFamilyCompat(uint32_t aptId) {
  const PartRecord* r = RowFor(aptId);
  return r ? r->mBlockFamilyCompatibility : 0;
}

uint32_t DbAptGetGarageCategory(uint32_t aptId) {
  const PartRecord* r = RowFor(aptId);
  return r ? r->mGarageCategory : 0;
}

uint32_t DbAptGetModifiedRule(uint32_t aptId) {
  const PartRecord* r = RowFor(aptId);
  return r ? r->mModifiedRule : 0;
}

// A known type whose parent is missing succeeds here with -1 in *out, whereas DbAptGetParentId
// fails for it. A top-level type gives 0, the marker's row.
int DbAptGetParentIndex(uint32_t aptId, int32_t* out) {
  const PartRecord* r = aptId ? RowFor(aptId) : nullptr;
  if (out) *out = r ? r->mParentIndex : 0;
  return r ? DB_SUCCESS : DB_FAILURE;
}

int DbAptGetParentId(uint32_t aptId, uint32_t* out) {
  const AptTables* t = Tables();
  int32_t row = RowOf(t, aptId);
  if (row < 0) return DB_FAILURE;
  // A top-level type has index 0 here, so the call succeeds with the marker's id, 0, in *out.
  int32_t parent = t->types[row].mParentIndex;
  if (parent < 0) return DB_FAILURE;  // the parent type is not in the table
  if (out) *out = t->types[parent].mAptId;
  return DB_SUCCESS;
}

int DbAptGetDependsOn(uint32_t aptId, uint32_t* out) {
  if (out) *out = 0;
  if (!out || aptId == 0) return DB_FAILURE;
  const AptTables* t = Tables();
  int32_t row = RowOf(t, aptId);
  if (row >= 0) {
    // Index 0 yields the marker's id, 0, and index -1 leaves the 0 set at the start, so both cases
    // read the same to the caller.
    int32_t dep = t->types[row].mDependsOnIndex;
    if (dep >= 0) *out = t->types[dep].mAptId;
  }
  return DB_SUCCESS;
}

// ---- The tree ----

int DbAptIsAncestor(uint32_t aptId, uint32_t ancestorId) {
  const AptTables* t = Tables();
  if (aptId == 0 || !t) return 0;
  uint32_t id = aptId;
  // With 5 entries there are 4 types, so a chain without a repeat reaches id 0 after at most 4
  // steps; only a cycle can use up the bound.
  for (size_t steps = 0; steps <= t->types.size() && id != 0; ++steps) {
    // Tested before the first step, so a type counts as its own ancestor, even one that is not in
    // the table.
    if (id == ancestorId) return 1;
    int32_t row = RowOf(t, id);
    if (row < 0 || t->types[row].mParentIndex < 0) return 0;
    id = t->types[t->types[row].mParentIndex].mAptId;
  }
  return 0;  // the root, or a cycle
}

uint32_t DbAptDistance(uint32_t aptId, uint32_t targetId) {
  const AptTables* t = Tables();
  const size_t bound = t ? t->types.size() + 1 : 1;
  uint32_t steps = 0;
  uint32_t id = aptId;
  // A cycle stops at the bound: farther than any real distance.
  while (id != 0 && id != targetId && steps < bound) {
    // Counted before the row is looked up, so the step to a missing parent counts too. For a chain
    // A, B, 101, root, the distance from A to 101 is 2, and to an unrelated id it is 3. The number
    // alone therefore does not show that the target was reached; DbAptIsAncestor does.
    ++steps;
    int32_t row = RowOf(t, id);
    if (row < 0 || t->types[row].mParentIndex < 0) break;
    id = t->types[t->types[row].mParentIndex].mAptId;
  }
  return steps;
}

namespace {

// Scans the table for rows whose link equals the row number of aptId, so matches come in table
// order and only one level deep. No length is passed: out must have room for start plus the count
// that a call with null returns.
template <class Link>
uint32_t CopyLinked(uint32_t aptId, PartRecord* out, uint32_t start, Link link) {
  const AptTables* t = Tables();
  if (!t) return 0;
  const int32_t row = RowOf(t, aptId);
  uint32_t n = 0;
  for (size_t i = 1; i < t->types.size(); ++i) {
    if (link(t->types[i]) != row) continue;
    if (out) out[start + n] = t->types[i];
    ++n;
  }
  return n;
}

// Pre-order below `row`, each row at most once (a cycle ends the walk).
void SubtreeRows(const AptTables& t, int32_t row, std::vector<uint8_t>& seen, std::vector<int32_t>& order) {
  // Every level scans the whole table, so the cost is descendants times rows. With row 1 the
  // parent of 2 and 3, and 2 the parent of 4, a walk from row 1 gives 2, 4, 3.
  for (size_t i = 1; i < t.types.size(); ++i) {
    if (seen[i] || t.types[i].mParentIndex != row) continue;
    seen[i] = 1;
    order.push_back(static_cast<int32_t>(i));
    SubtreeRows(t, static_cast<int32_t>(i), seen, order);
  }
}

std::vector<int32_t> SubtreeOf(const AptTables* t, int32_t row) {
  std::vector<int32_t> order;
  if (!t) return order;
  std::vector<uint8_t> seen(t->types.size(), 0);
  // Marks the start so that a cycle cannot list it among its own descendants. For row -1 there is
  // nothing to mark, and the walk collects the orphans and everything below them.
  if (row >= 0) seen[row] = 1;
  SubtreeRows(*t, row, seen, order);
  return order;
}

}  // namespace

uint32_t DbAptCopyChildren(uint32_t aptId, PartRecord* out, uint32_t start) {
  return CopyLinked(aptId, out, start, [](const PartRecord& r) { return r.mParentIndex; });
}

uint32_t DbAptCopyDependents(uint32_t aptId, PartRecord* out, uint32_t start) {
  return CopyLinked(aptId, out, start, [](const PartRecord& r) { return r.mDependsOnIndex; });
}

uint32_t DbAptCopySubtree(uint32_t aptId, PartRecord* out, uint32_t start) {
  // The order holds row numbers, so the rows are copied from this same table; a load in between
  // must not switch it.
  const AptTables* t = Tables();
  std::vector<int32_t> order = SubtreeOf(t, RowOf(t, aptId));
  for (size_t i = 0; out && i < order.size(); ++i) out[start + i] = t->types[order[i]];
  return static_cast<uint32_t>(order.size());
}

int DbAptGetSubtree(uint32_t aptId, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  const AptTables* t = Tables();
  const int32_t row = RowOf(t, aptId);
  // Unlike the copy functions, an unknown id is an error here and does not select the orphans.
  if (row < 0) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  std::vector<int32_t> order = SubtreeOf(t, row);
  // SubtreeOf leaves out the start row; putting it first makes it records[0].
  order.insert(order.begin(), row);
  const auto count = static_cast<uint32_t>(order.size());
  DbMemHandle* own = DbMemAlloc(sizeof(DbAptSubtreeResult));
  DbMemHandle* block = DbMemAlloc(count * static_cast<uint32_t>(sizeof(PartRecord)));
  if (!own || !block) {
    DbMemFree(own);
    DbMemFree(block);
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  auto* result = static_cast<DbAptSubtreeResult*>(own->data);
  auto* records = static_cast<PartRecord*>(block->data);
  for (uint32_t i = 0; i < count; ++i) records[i] = t->types[order[i]];
  for (uint32_t i = 0; i < count; ++i) {
    // Rows 7, 9 and 12 become records 0, 1 and 2, so a child of row 9 changes its parent index
    // from 9 to 1. The top record's parent normally lies outside the block, which leaves it at 0,
    // its own place, so a walk upwards has to stop at record 0. mDependsOnIndex is not re-based
    // and still counts rows of the full table.
    records[i].mParentIndex = 0;
    for (uint32_t j = 0; j < count; ++j)
      if (records[j].mAptId == records[i].mParentAptId) {
        records[i].mParentIndex = static_cast<int32_t>(j);
        break;
      }
  }
  *result = {0, count, records, own, count, block};
  // Set last, after the records and the header are filled, because the address hands the result
  // over to whoever reads the status word.
  DbSetStatus(status, reinterpret_cast<intptr_t>(result));
  return DB_SUCCESS;
}

int DbFreeAptSubtree(intptr_t result) {
  if (DbIsStatusCode(result)) return DB_SUCCESS;
  auto* r = reinterpret_cast<DbAptSubtreeResult*>(result);
  // The records go first, since recordsHandle is itself stored in the block that own releases.
  DbMemFree(r->recordsHandle);
  DbMemFree(r->own);
  return DB_SUCCESS;
}

// ---- Brands ----

const PartRecord* DbBrandGetRow(uint32_t brandId) {
  const AptTables* t = Tables();
  if (!t) return nullptr;
  // Brand rows start at 0 with no marker. A row that came without an id has mPartId 0, so asking
  // for brand 0 can return such an all-zero row.
  for (const PartRecord& r : t->brands)
    if (r.mPartId == brandId) return &r;
  return nullptr;
}

const char* DbBrandGetName(uint32_t brandId) {
  const PartRecord* r = DbBrandGetRow(brandId);
  return r ? r->mPartName : nullptr;
}

const char* DbBrandGetPicName(uint32_t brandId) {
  const PartRecord* r = DbBrandGetRow(brandId);
  return r ? r->mPartFilename : nullptr;
}

uint32_t DbBrandGetCount() {
  const AptTables* t = Tables();
  return t ? static_cast<uint32_t>(t->brands.size()) : 0;
}

// ---- Compiled-in tables ----

int DbAptIsGroup(uint32_t aptId) {
  for (uint32_t g : kGroups)
    if (g == aptId) return 1;
  return 0;
}

int DbAptIsBaseGroup(uint32_t aptId) { return aptId == 101 || aptId == 1001 || aptId == 2001 ? 1 : 0; }

// Only a head gives its own list: 4001 returns 130001, 140001, 150001, 0. A member matches as well
// and returns the rest of the first list it stands in, so 340333 gives an empty one.
const uint32_t* DbAptGroupMembers(uint32_t aptId) {
  constexpr size_t n = sizeof kMemberRun / sizeof kMemberRun[0];
  // The run ends at its first double 0.
  for (size_t i = 0; i < n && !(kMemberRun[i] == 0 && i > 0 && kMemberRun[i - 1] == 0); ++i)
    if (kMemberRun[i] == aptId) return &kMemberRun[i + 1];
  return nullptr;
}

// Compares the two ids only, without looking at the tree: 340001 matches 340666 but not 350001,
// and a parent does not match its child.
int DbAptMatches(uint32_t a, uint32_t b) {
  if (a == b) return 1;
  auto in = [](uint32_t id, std::initializer_list<uint32_t> set) {
    for (uint32_t s : set)
      if (s == id) return true;
    return false;
  };
  if (in(a, {340001, 340333, 340666}) && in(b, {340001, 340333, 340666})) return 1;
  if (in(a, {350001, 350666, 360001}) && in(b, {350001, 350666, 360001})) return 1;
  return 0;
}

// ---- Parts ----

uint32_t DbGetPartAptId(uint32_t partId) {
  char sql[512];
  // A 32-bit id adds at most ten digits, so the statement fits the buffer.
  std::snprintf(sql, sizeof sql,
                "SELECT AbstractPartType.AbstractPartTypeID FROM ((AbstractPartType INNER JOIN PartType ON "
                "AbstractPartType.AbstractPartTypeID = PartType.AbstractPartTypeID) INNER JOIN BrandedPart ON "
                "PartType.PartTypeID = BrandedPart.PartTypeID) INNER JOIN Part ON BrandedPart.BrandedPartID = "
                "Part.BrandedPartID WHERE (Part.PartID=%u);",
                partId);
  DbDaoRecordset* rs = nullptr;
  if (DbSelect(sql, &rs) != DB_SUCCESS) return 0;
  uint32_t value = DbRecordCount(rs) > 0 ? DbFetchFirstULong(rs) : 0;
  DbCloseRecordset(rs);
  return value;
}

int DbAptIsParentOfPart(uint32_t partA, uint32_t partB) {
  uint32_t typeA = DbGetPartAptId(partA);
  uint32_t typeB = DbGetPartAptId(partB);
  uint32_t parent = 0;
  // A type of 0 has to be ruled out first: a top-level type reports parent 0, which would
  // otherwise equal an unknown typeB. Only the direct parent counts. Both results are non-zero, so
  // callers compare with DB_SUCCESS.
  if (typeA == 0 || typeB == 0 || DbAptGetParentId(typeA, &parent) != DB_SUCCESS) return DB_FAILURE;
  return parent == typeB ? DB_SUCCESS : DB_FAILURE;
}
