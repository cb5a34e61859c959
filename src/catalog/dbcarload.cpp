/*
 * Builds a car, or a part with everything below it, from the local database into one array of
 * records. DbPartTreeRead starts with the root, appends children while it walks that same array,
 * then adds slots, orders, links and prices as its options ask; DbLoadCarLocal wraps the array in
 * a one-car result and DbFinishCar adds checks, skin, flags and summary. DbReadLooseParts uses the
 * bare walk to collect members. Records link to each other by array index, so they must be in
 * their final places before linking. The installed physics hooks are shared state that the checks
 * and the estimate depend on.
 */
#include "catalog/dbcarload.h"

#include <cstring>
#include <vector>

#include "catalog/dbapt.h"
#include "catalog/dbpartdef.h"
#include "catalog/dbparttree.h"
#include "catalog/dbphysics.h"
#include "catalog/dbvehicles.h"
#include "db/dbcode.h"
#include "db/dbquery.h"
#include "platform/sysabort.h"

namespace {

// A starting size and not a limit: Append grows the array when record 101 is wanted.
constexpr uint32_t kWalkFirstCapacity = 100;
constexpr uint32_t kLooseFirstCapacity = 50;
// Worn-out and missing parts share this limit in DbFinishCar, so the problems array of a CarRecord
// must hold at least this many.
constexpr uint32_t kMaxProblems = 100;
// Where the parts of one type go first to last when the car is put in order.
constexpr uint32_t kAttachOrder[] = {10, 1, 2, 5, 11, 3, 4, 6, 7, 8, 9, 0};
// The type tree is far shallower; a cycle in a damaged table ends here.
constexpr int kMaxTypeDepth = 64;

// Null until DbSetCarPhysicsHooks is called. The pointer is kept and the table is not copied, so
// the table must outlive its use here.
const DbCarPhysicsHooks* gHooks = nullptr;

// Cuts what does not fit and terminates the text: with size 10, a name of 12 characters keeps its
// first 9. A null source gives an empty text. The size must be at least 1, because size - 1 is
// unsigned and would wrap at 0.
void CopyText(char* dest, size_t size, const char* src) {
  const size_t n = strnlen(src ? src : "", size - 1);
  if (n) std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// Clears the raw bytes, whatever values the type's own constructor would set; the cast tells the
// compiler that this is meant.
void Zero(PartRecord& r) { std::memset(static_cast<void*>(&r), 0, sizeof r); }

// Before the database thread runs, a call from another thread is let through; once it runs, such a
// call ends in SYS_abort.
void RequireDbThread(const char* what) {
  if (DbThreadRunning() && !DbOnDbThread()) SYS_abort("Frontend\\dbparts: %s called outside the database thread", what);
}

// Appends a zeroed record, growing the array; null when memory runs out.
PartRecord* Append(DbPartTree* t) {
  // Growing can move the array, so a pointer or reference into records must not be used after an
  // Append. The loops in this file go by index for that reason.
  if (t->count >= t->capacity) {
    void* data = t->records;
    DbMemGrow(&t->block, &data, &t->capacity, sizeof(PartRecord), t->count + 1);
    t->records = static_cast<PartRecord*>(data);
    // The capacity tells whether growing worked. If it is still not above the count, the count
    // stays as it was and the records already there remain valid.
    if (t->count >= t->capacity) return nullptr;
  }
  PartRecord* r = &t->records[t->count++];
  Zero(*r);
  return r;
}

// Leaves the count at 0: the caller either sets record 0 and the count itself, as DbPartTreeRead
// does, or goes through Append. On false there is no block to free.
bool Start(DbPartTree* t, uint32_t capacity) {
  *t = DbPartTree{};
  t->block = DbMemAlloc(capacity * sizeof(PartRecord));
  if (!t->block) return false;
  t->records = static_cast<PartRecord*>(t->block->data);
  t->capacity = capacity;
  std::memset(static_cast<void*>(t->records), 0, capacity * sizeof(PartRecord));
  return true;
}

// A linear search that runs for each child row read, so the cost of a walk grows with the square
// of the number of parts.
bool HasPartId(const DbPartTree* t, uint32_t partId) {
  for (uint32_t i = 0; i < t->count; ++i)
    if (t->records[i].mPartId == partId) return true;
  return false;
}

// Appends the children of record i from "Part_SelectAllChildren": 1, or 3.
int ExpandChildren(DbPartTree* t, uint32_t i) {
  DBQuery query("Part_SelectAllChildren");
  query.SetParam(0, static_cast<int32_t>(t->records[i].mPartId));
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return DB_FAILURE;
  uint32_t partId = 0, apt = 0, point = 0;
  // One byte longer than the length given to BindText and cleared before each fetch, so a code
  // that fills all nine bytes still ends in a zero.
  char code[10];
  int32_t st[4];
  rs.BindULong(0, &partId, &st[0]);
  rs.BindULong(1, &apt, &st[1]);
  rs.BindText(2, code, sizeof code - 1, &st[2]);
  rs.BindULong(3, &point, &st[3]);
  for (int row = 0;; ++row) {
    std::memset(code, 0, sizeof code);
    // A part id column without a value (status not 0) ends the reading just as the end of the rows
    // does; rows after it are not looked at.
    if (rs.Fetch(row) != DB_SUCCESS || st[0] != 0) break;
    // Stored parent links that close a cycle would otherwise grow the array for ever.
    if (HasPartId(t, partId)) continue;
    PartRecord* r = Append(t);
    if (!r) return DB_FAILURE;
    r->mPartId = partId;
    r->mAptId = st[1] == 0 ? apt : 0;
    // The status of a text column counts as present from 0 upwards, while the number columns need
    // exactly 0.
    CopyText(r->mFileCode, sizeof r->mFileCode, st[2] >= 0 ? code : "");
    r->mAttachPointId = st[3] == 0 ? point : 0;
  }
  return DB_SUCCESS;
}

// A slot of the type with part id 0 does not count; a real part must sit in it.
bool Installed(const DbPartTree* t, uint32_t apt) {
  for (uint32_t i = 0; i < t->count; ++i)
    if (t->records[i].mAptId == apt && t->records[i].mPartId != 0) return true;
  return false;
}

// Removes the first record of the type: the last record takes its place.
void RemoveFirst(DbPartTree* t, uint32_t apt) {
  // With five records, removing number 1 moves number 4 into its place and leaves four. The order
  // changes and index links would go stale, so this has to come before Order and Complete. Without
  // a record of the type nothing happens.
  for (uint32_t i = 0; i < t->count; ++i)
    if (t->records[i].mAptId == apt) {
      if (i != t->count - 1) t->records[i] = t->records[t->count - 1];
      --t->count;
      return;
    }
}

// Of two parts that can stand in for one another, and the slot that takes either, only the
// slots that still fit stay.
void DropAlternatives(DbPartTree* t, uint32_t a, uint32_t b, uint32_t either) {
  // The four outcomes: neither a nor b filled keeps the either slot, only a filled keeps a, only b
  // filled keeps b, and both filled keep both and drop the either slot.
  const bool haveA = Installed(t, a), haveB = Installed(t, b);
  if (!haveA && !haveB) {
    RemoveFirst(t, a);
    RemoveFirst(t, b);
  } else if (!haveA) {
    RemoveFirst(t, a);
    RemoveFirst(t, either);
  } else if (!haveB) {
    RemoveFirst(t, b);
    RemoveFirst(t, either);
  } else {
    RemoveFirst(t, either);
  }
}

int AddSlots(DbPartTree* t) {
  std::vector<PartRecord> children;
  // The count is read anew on each pass, so slots appended here are visited too: an empty group
  // opens the slots below it, while an empty slot that is no group opens none.
  for (uint32_t i = 0; i < t->count; ++i) {
    const PartRecord& holder = t->records[i];
    if (holder.mPartId == 0 && !holder.mIsGroup) continue;
    // The first call asks for the number of child types, the second copies them. Working on copies
    // keeps `type` valid when Append moves the record array.
    const uint32_t n = DbAptCopyChildren(holder.mAptId, nullptr, 0);
    children.resize(n);
    if (n) DbAptCopyChildren(holder.mAptId, children.data(), 0);
    for (const PartRecord& type : children) {
      for (const int32_t* p = DbAptAttachPoints(type.mAptId); *p != -1; ++p) {
        const auto point = static_cast<uint32_t>(*p);
        bool skip = false;
        // One record for each pair of type and attach point is enough. This also ends the outer
        // loop, because the type table has a limited number of such pairs.
        for (uint32_t j = 0; j < t->count && !skip; ++j)
          skip = t->records[j].mAptId == type.mAptId && t->records[j].mAttachPointId == point;
        if (!skip && (type.mAptId == 23001 || type.mAptId == 34001 || type.mAptId == 35001))
          for (uint32_t j = 0; j < t->count && !skip; ++j) skip = t->records[j].mPartTypeId == kAptBody;
        if (skip) continue;
        PartRecord* slot = Append(t);
        if (!slot) return DB_FAILURE;
        *slot = type;
        slot->mAptId = type.mAptId;
        CopyText(slot->mPartName, sizeof slot->mPartName, type.mAptName);
        slot->mAttachPointId = point;
        // The table's own links mean nothing in a car; the completion sets them.
        slot->mParentIndex = slot->mDependsOnIndex = 0;
        DbPartSetAptName(slot);
      }
    }
  }
  // Runs after the loop because a removal moves the last record forward; inside the loop it could
  // land at an index already passed and never be expanded.
  DropAlternatives(t, 340001, 340333, 340666);
  DropAlternatives(t, 350001, 360001, 350666);
  return DB_SUCCESS;
}

// Goes depth first: the records of one type by attach point, then the same for its child types in
// the type table's order. The first record found for a type and point is taken, so a second one
// with the same pair stays out of the order.
void OrderType(const DbPartTree* t, uint32_t apt, std::vector<uint32_t>& order, int depth) {
  if (depth > kMaxTypeDepth) return;
  for (uint32_t point : kAttachOrder)
    for (uint32_t i = 0; i < t->count; ++i)
      if (t->records[i].mAptId == apt && t->records[i].mAttachPointId == point) {
        order.push_back(i);
        break;
      }
  const uint32_t n = DbAptCopyChildren(apt, nullptr, 0);
  std::vector<PartRecord> children(n);
  if (n) DbAptCopyChildren(apt, children.data(), 0);
  for (const PartRecord& child : children) OrderType(t, child.mAptId, order, depth + 1);
}

// The records type by type down the type tree; kept only when it holds every record.
void Order(DbPartTree* t) {
  std::vector<uint32_t> order;
  OrderType(t, t->records[0].mAptId, order, 0);
  // If, say, 40 records give an order of 39, the array keeps the order of the walk and no record
  // is lost.
  if (order.size() != t->count) return;
  // The order is applied through a copy, since writing records straight to their new places would
  // overwrite ones not yet moved.
  std::vector<PartRecord> copy(t->count);
  for (uint32_t k = 0; k < t->count; ++k) copy[k] = t->records[order[k]];
  std::memcpy(static_cast<void*>(t->records), copy.data(), t->count * sizeof(PartRecord));
}

// The links made here are indexes into this array, so after this step no record may be moved,
// inserted or removed.
void Complete(uint32_t count, PartRecord* parts) {
  DbCarLinkParentsByType(count, parts);
  DbCarLinkDependsByType(count, parts);
  DbCarBuildDescriptions(count, parts);
  for (uint32_t i = 0; i < count; ++i)
    parts[i].mSubtreeCount = DbCarPresentLeafCount(parts, static_cast<int32_t>(i), count);
  DbCarRollUpGroupCosts(count, parts);
}

// Present means a branded part id other than 0. Returns the first match in array order, or null
// when the type occurs only as empty slots.
const PartRecord* FirstPresent(const PartRecord* parts, uint32_t count, uint32_t apt) {
  for (uint32_t i = 0; i < count; ++i)
    if (parts[i].mAptId == apt && parts[i].mBrandedPartId != 0) return &parts[i];
  return nullptr;
}

}  // namespace

// ---- The walk ----

int DbPartTreeRead(uint32_t rootPartId, const DbWalkOptions& o, DbPartTree* out) {
  // The result is emptied before anything can fail and filled in one assignment at the end, so a
  // caller sees either an empty tree or a complete one.
  if (!out) return DB_FAILURE;
  *out = DbPartTree{};
  if (rootPartId == 0) return DB_FAILURE;
  DbPartTree t;
  if (!Start(&t, kWalkFirstCapacity)) return DB_FAILURE;
  t.records[0].mPartId = rootPartId;
  t.count = 1;
  int status = DB_SUCCESS;
  // Walks the array while ExpandChildren appends to it, which gives breadth-first order: root 1
  // with children 2 (a group) and 3, then members 4 and 5 of part 2, ends as 1, 2, 3, 4, 5. Apart
  // from the root, only records whose type is a group are queried for children.
  for (uint32_t i = 0; i < t.count && t.records[i].mPartId != 0 && status == DB_SUCCESS; ++i)
    if (i == 0 || DbAptIsGroup(t.records[i].mAptId)) status = ExpandChildren(&t, i);
  // Must precede the slots: the walk sets types for the children but not for the root, and
  // AddSlots looks up child types by each record's type.
  if (status == DB_SUCCESS && o.withDetails) status = DbFillPartInstances(t.count, t.records);
  if (status == DB_SUCCESS && o.withSlots && o.slotMode != 1) status = AddSlots(&t);
  if (status != DB_SUCCESS) {
    DbPartTreeFree(&t);
    return status;
  }
  // Comes after the slots so that they are marked as well; the wear check in DbFinishCar passes
  // over records without this mark.
  for (uint32_t i = 0; i < t.count; ++i) t.records[i].mServiceable = 1;
  if (o.ordered) Order(&t);
  if (o.withDetails) Complete(t.count, t.records);
  DbCarSumPrices(t.count, t.records);
  *out = t;
  return DB_SUCCESS;
}

// Emptying the tree as well means that a second call hands on a null block and not the freed one.
void DbPartTreeFree(DbPartTree* tree) {
  if (!tree) return;
  DbMemFree(tree->block);
  *tree = DbPartTree{};
}

// ---- Cars ----

uint32_t DbCarCheckWord(const PartRecord* parts, uint32_t count) {
  // Exclusive-or does not depend on the order of the parts, and equal words cancel in pairs: 5, 3
  // and 5 give 3. Without parts the word is 0.
  uint32_t word = 0;
  for (uint32_t i = 0; parts && i < count; ++i) word ^= DbPhysWord(parts[i].mPhysics, kPhysCheckWord);
  return word;
}

uint32_t DbCarRealParts(const PartRecord* parts, uint32_t count) {
  uint32_t n = 0;
  for (uint32_t i = 0; parts && i < count; ++i)
    if (parts[i].mBrandedPartId != 0 && !parts[i].mIsGroup) ++n;
  return n;
}

// The walk runs with slots, details and order. On success the tree's block passes to the car, so
// from then on DbFreeCarList releases the records and the tree must not be freed.
intptr_t DbLoadCarLocal(uint32_t vehicleId, DbStatusWord* status, int slotMode) {
  DbPartTree tree;
  const int walked = DbPartTreeRead(vehicleId, DbWalkOptions{1, slotMode, 1, 1}, &tree);
  if (walked != DB_SUCCESS) {
    DbSetStatus(status, walked);
    return walked;
  }
  DbMemHandle* own = DbMemAlloc(sizeof(DbCarListResult));
  DbMemHandle* carBlock = DbMemAlloc(sizeof(CarRecord));
  if (!own || !carBlock) {
    DbMemFree(own);
    DbMemFree(carBlock);
    DbPartTreeFree(&tree);
    DbSetStatus(status, walked);
    return walked;
  }
  auto* list = static_cast<DbCarListResult*>(own->data);
  auto* car = static_cast<CarRecord*>(carBlock->data);
  // Fields that DbFinishCar would set must read as zero when it is left out for a root that is no
  // vehicle.
  std::memset(static_cast<void*>(car), 0, sizeof *car);
  *list = {own, 1, car, carBlock};
  car->parts = tree.records;
  car->partsBlock = tree.block;
  car->partCount = tree.count;
  car->first = DbCarRealParts(car->parts, car->partCount);
  CopyText(car->name, sizeof car->name, car->parts[0].mDisplayName);
  car->state = 0;
  // A root that is not a vehicle comes back without checks, skin or summary; DbOnPurchaseReply
  // loads a bought part this way.
  if (car->parts[0].mAptId == kAptVehicle) {
    const int finished = DbFinishCar(car, vehicleId, slotMode);
    if (finished != DB_SUCCESS) {
      DbFreeCarList(reinterpret_cast<intptr_t>(list));
      DbSetStatus(status, finished);
      return finished;
    }
  }
  // Comes last, because whoever waits on the word may use the list as soon as the value changes.
  DbSetStatus(status, reinterpret_cast<intptr_t>(list));
  return reinterpret_cast<intptr_t>(list);
}

// Needs completed records with the vehicle at index 0. Only slot mode 0 runs the checks, and a
// later finding replaces an earlier one: worn parts set state 3, missing parts then set 2, and a
// car that cannot be examined ends at 4.
int DbFinishCar(CarRecord* car, uint32_t vehicleId, int slotMode) {
  if (!car || !car->parts || car->partCount == 0 || car->parts[0].mAptId != kAptVehicle) return DB_FAILURE;
  PartRecord* parts = car->parts;
  const uint32_t count = car->partCount;
  if (slotMode == 0) {
    car->problemCount = 0;
    car->state = 0;
    const bool canCheck = gHooks && gHooks->isPhysicsPart;
    for (uint32_t i = 0; i < count && car->problemCount < kMaxProblems && canCheck; ++i) {
      const PartRecord& p = parts[i];
      // Wear equal to the durability already counts as worn out: 90 of 90 is reported, 89 is not.
      // A durability of 0 exempts the part.
      if (p.mServiceable && p.mPartId && p.mBrandedPartId && p.mDurability != 0 && p.mWear >= p.mDurability &&
          gHooks->isPhysicsPart(p.mAptId)) {
        car->problems[car->problemCount++] = {p.mAptId, p.mAttachPointId};
        car->state = 3;
      }
    }
    // The list can only be built through installed hooks, so gHooks needs no test of its own
    // inside this branch.
    if (void* info = DbBuildPartInfoList(parts, count)) {
      // Missing parts are written behind the worn ones: after 3 worn parts writing starts at
      // problems[3] and at most 97 more are accepted.
      const uint32_t missing = gHooks->listMissing
                                   ? gHooks->listMissing(info, car->problems + car->problemCount,
                                                         kMaxProblems - car->problemCount)
                                   : 0;
      if (missing) {
        car->state = 2;
        car->problemCount += missing;
      }
      DbFreePartInfoList(info);
    } else {
      car->state = 4;
    }
  }
  uint32_t skinId = 0;
  // A vehicle without a stored skin fails as a whole; DbLoadCarLocal then frees the car and
  // reports the code.
  if (DbVehicleGetSkin(vehicleId, &skinId) != DB_SUCCESS || skinId == 0) return DB_FAILURE;
  std::memset(&car->skin, 0, sizeof car->skin);
  car->skin.skinId = skinId;
  DbReadSkins(1, &car->skin);
  const PartRecord& vehicle = parts[0];
  car->modelYear = static_cast<uint16_t>(vehicle.mModelYear);
  car->carClass = DbStockVehicleClass(vehicle.mBrandedPartId);
  CopyText(car->name, sizeof car->name, vehicle.mDisplayName);
  // A car that did not pass its checks gets no summary; only its estimate field is set to 0.
  if (car->state != 0) car->summary.estimate = 0;
  else DbCarSummary(&car->summary, parts, count);
  uint32_t flags = 0;
  if (DbVehicleGetFlags(vehicleId, &flags) == DB_SUCCESS) car->vehicleFlags = flags;
  // Follows the copy of the car's name above, because the body takes its display name from there.
  DbCarNameBody(parts, count, car->name);
  car->checkWord = DbCarCheckWord(parts, count);
  return DbCarNameGroups(count, parts);
}

void DbCarNameBody(PartRecord* parts, uint32_t count, const char* carName) {
  // The search takes a const array, but the array given here is writable, so casting the found
  // record back is allowed.
  PartRecord* body = const_cast<PartRecord*>(FirstPresent(parts, count, kAptBody));
  if (!body || count == 0 || parts[0].mAptId != kAptVehicle) return;
  const PartRecord& vehicle = parts[0];
  CopyText(body->mShortName, sizeof body->mShortName, vehicle.mShortName);
  CopyText(body->mModelName, sizeof body->mModelName, vehicle.mModelName);
  CopyText(body->mBrandName, sizeof body->mBrandName, vehicle.mBrandName);
  CopyText(body->mDisplayName, sizeof body->mDisplayName, carName);
  body->mModelYear = vehicle.mModelYear;
}

// Names and ids come from the records before the physics is asked, so without a part-info list
// they stay filled in and the figures stay at zero. The gearbox counts as manual unless the last
// check finds otherwise.
void DbCarSummary(DbPerfSummary* s, const PartRecord* parts, uint32_t count) {
  RequireDbThread("DbCarSummary");
  if (!s) return;
  std::memset(s, 0, sizeof *s);
  s->manualGearbox = 1;
  if (!parts || count == 0) return;
  const PartRecord& vehicle = parts[0];
  s->vehicleBrandedPartId = vehicle.mBrandedPartId;
  s->vehiclePartId = vehicle.mPartId;
  CopyText(s->carName, sizeof s->carName, vehicle.mDisplayName);
  CopyText(s->shortName, sizeof s->shortName, vehicle.mShortName);
  if (const PartRecord* engine = FirstPresent(parts, count, kAptEngine)) {
    s->engineBrandedPartId = engine->mBrandedPartId;
    s->enginePartId = engine->mPartId;
    CopyText(s->engineName, sizeof s->engineName, engine->mDisplayName);
  }
  s->noCarburetor = FirstPresent(parts, count, kAptCarburetor) ? 0 : 1;
  void* info = DbBuildPartInfoList(parts, count);
  if (!info) return;
  s->figures.category = 0;
  if (gHooks->estimate) gHooks->estimate(info, s);
  const PartRecord* gearbox = FirstPresent(parts, count, 130001);
  if (gearbox && DbPhysValue(gearbox->mPhysics, 1) != 0.0f) s->manualGearbox = 0;
  DbFreePartInfoList(info);
}

// Asks first whether the part is a vehicle known here, then whether it has children. A bought car
// whose parts have not come yet has a row but no children, counts as not cached and is fetched.
int DbCarCacheState(uint32_t vehicleId) {
  PartRecord vehicle;
  Zero(vehicle);
  vehicle.mPartId = vehicleId;
  const int read = DbFillPartInstances(1, &vehicle);
  if (read == DB_INVALID_PART) return DB_CAR_IS_NOT_CACHED;
  if (read != DB_SUCCESS || vehicle.mAptId != kAptVehicle) return DB_FAILURE;
  DBQuery query("Part_SelectChildrenQuick");
  query.SetParam(0, static_cast<int32_t>(vehicleId));
  DBRecordset rs;
  int empty = 1;
  if (query.Open(&rs, &empty) != DB_SUCCESS) return DB_FAILURE;
  return empty ? DB_CAR_IS_NOT_CACHED : DB_CAR_IS_CACHED;
}

// ---- Loose parts ----

intptr_t DbReadLooseParts(uint32_t owner) {
  DbMemHandle* own = DbMemAlloc(sizeof(DbCatalogPartList));
  if (!own) return DB_FAILURE;
  DbPartTree t;
  if (!Start(&t, kLooseFirstCapacity)) {
    DbMemFree(own);
    return DB_FAILURE;
  }
  auto fail = [&]() -> intptr_t {
    DbPartTreeFree(&t);
    DbMemFree(own);
    return DB_FAILURE;
  };
  // The ids are gathered first and this query closes with its block, before further queries run
  // for the single parts.
  std::vector<uint32_t> roots;
  {
    DBQuery query("Part_SelectLosePartsByOwner");
    query.SetParam(0, static_cast<int32_t>(owner));
    DBRecordset rs;
    if (query.Open(&rs) != DB_SUCCESS) return fail();
    uint32_t partId = 0;
    int32_t st = -1;
    rs.BindULong(0, &partId, &st);
    for (int row = 0; rs.Fetch(row) == DB_SUCCESS; ++row)
      if (st == 0) roots.push_back(partId);
  }
  DBQuery quick("Part_SelectChildrenQuick");
  for (uint32_t partId : roots) {
    PartRecord probe;
    Zero(probe);
    probe.mPartId = partId;
    // A part whose instance cannot be read is left out; the rest of the list still comes.
    if (DbFillPartInstances(1, &probe) != DB_SUCCESS) continue;
    if (probe.mIsGroup) {
      // A group without members is no part to show.
      quick.SetParam(0, static_cast<int32_t>(partId));
      DBRecordset rs;
      int empty = 1;
      if (quick.Open(&rs, &empty) != DB_SUCCESS || empty) continue;
    }
    if (HasPartId(&t, partId)) continue;
    PartRecord* r = Append(&t);
    if (!r) return fail();
    r->mPartId = partId;
  }
  // Fixed before members are appended behind the loose parts, so the loop below does not expand
  // the members again.
  const uint32_t loose = t.count;
  for (uint32_t k = 0; k < loose; ++k) {
    DbPartTree members;
    // A bare walk is enough, because the details of the whole array are read in one go afterwards.
    // Member 0 is the loose part itself, so copying starts at 1.
    if (DbPartTreeRead(t.records[k].mPartId, DbWalkOptions{0, 0, 0, 0}, &members) != DB_SUCCESS) continue;
    for (uint32_t m = 1; m < members.count; ++m) {
      if (HasPartId(&t, members.records[m].mPartId)) continue;
      PartRecord* r = Append(&t);
      if (!r) {
        DbPartTreeFree(&members);
        return fail();
      }
      r->mPartId = members.records[m].mPartId;
      r->mAttachPointId = members.records[m].mAttachPointId;
    }
    DbPartTreeFree(&members);
  }
  DbFillPartInstances(t.count, t.records);
  for (uint32_t i = 0; i < t.count; ++i) t.records[i].mServiceable = 1;
  // The links go by part id here and not by type as in Complete, since an owner may have several
  // loose parts of the same type.
  DbCarLinkParentsById(t.count, t.records);
  DbCarLinkDependsById(t.count, t.records);
  for (uint32_t i = 0; i < t.count; ++i)
    t.records[i].mSubtreeCount = DbCarPresentLeafCount(t.records, static_cast<int32_t>(i), t.count);
  DbCarNameGroups(t.count, t.records);
  DbCarBuildDescriptions(t.count, t.records);
  DbCarRollUpGroupCosts(t.count, t.records);
  auto* list = static_cast<DbCatalogPartList*>(own->data);
  *list = {0, t.count, t.records, own, t.capacity, t.block};
  return reinterpret_cast<intptr_t>(list);
}


// ---- The car physics ----

void DbSetCarPhysicsHooks(const DbCarPhysicsHooks* hooks) { gHooks = hooks; }
const DbCarPhysicsHooks* DbGetCarPhysicsHooks() { return gHooks; }

// A result other than null proves that hooks are installed; DbFinishCar and DbCarSummary use
// gHooks on the strength of that.
void* DbBuildPartInfoList(const PartRecord* parts, uint32_t count) {
  RequireDbThread("DbBuildPartInfoList");
  if (!gHooks || !gHooks->buildInfoList || !parts || count == 0) return nullptr;
  return gHooks->buildInfoList(parts, count);
}

// Uses the hooks installed at the time of the call, so they must not be exchanged between building
// a list and freeing it.
void DbFreePartInfoList(void* list) {
  if (list && gHooks && gHooks->freeInfoList) gHooks->freeInfoList(list);
}
