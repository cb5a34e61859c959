/*
 * Asks the server for an owner's parts, loads stock assemblies from the local database and copies
 * catalogue records into pool blocks. A part-list request goes out from DbOnGetPartList with its
 * status word and owner; DbOnPartListReply finds them again by sequence number, writes the parts
 * to the store and answers with a list. Catalogue work goes through an installed table of hooks,
 * each tested before its call, so the table should be set before requests run. The two loaded
 * lists travel as addresses in status words and are given back through the matching free function.
 */
#include "db/dbparts.h"

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "catalog/dbapt.h"  // the part-type copy has the layout of a subtree result
#include "db/dbcode.h"
#include "db/dbquery.h"
#include "db/dbserver.h"
#include "shell/amf.h"

#include <atomic>
#include <cmath>
#include <cstring>

AMF_MODULE();

namespace {

constexpr uint32_t kPartListEntrySize = 8;
constexpr uint32_t kPartListHeader = 3;  // 16-bit id, 8-bit count

// The list lies in the data of its own block, so entriesHandle must be read before that block is
// freed.
void FreeStock(DbStockAssemblyList* list) {
  DbMemFree(list->entriesHandle);
  DbMemFree(list->own);
}

constexpr tDbPartRecordHooks kNoPartRecords{};
// Points at an empty table until hooks are set, so readers test the entries and not the pointer.
std::atomic<const tDbPartRecordHooks*> gParts{&kNoPartRecords};

void EmptyPart(const tDbPartRecordHooks& parts, PartRecord* record) {
  if (parts.emptyPart) parts.emptyPart(record);
  else std::memset(static_cast<void*>(record), 0, sizeof *record);
}

// The catalogue's part store, open for as long as it lives.
class PartStore {
 public:
  explicit PartStore(const tDbPartRecordHooks& parts)
      : parts_(parts), store_(parts.openPartStore ? parts.openPartStore() : nullptr) {}
  ~PartStore() { DbPartWriterClose(store_); }
  PartStore(const PartStore&) = delete;
  PartStore& operator=(const PartStore&) = delete;
  // The parent and the five values after it are written as 0, because the reply carries just the
  // two ids.
  void Write(uint32_t partId, uint32_t owner, uint32_t brandedPartId) {
    if (store_ && parts_.writePart) parts_.writePart(store_, partId, owner, brandedPartId, 0, 0, 0, 0, 0, 0);
  }

 private:
  const tDbPartRecordHooks& parts_;
  void* store_;
};

}  // namespace

// Keeps the pointer, not a copy: the caller's table must stay alive while it is installed.
void DbSetPartRecordHooks(const tDbPartRecordHooks* hooks) { gParts = hooks ? hooks : &kNoPartRecords; }
const tDbPartRecordHooks& DbPartRecordHooks() { return *gParts; }

void DbPartWriterClose(void* writer) {
  const tDbPartRecordHooks& parts = DbPartRecordHooks();
  if (writer && parts.closePartStore) parts.closePartStore(writer);
}

// ---- Part lists ----

int DbGetPartList(uint32_t owner, DbStatusWord* status) {
  return DbPostRequest(172, static_cast<intptr_t>(owner), status, kDbStatusWord3);
}

void DbFreePartList(intptr_t result) {
  if (DbIsStatusCode(result)) return;
  auto* list = reinterpret_cast<DbPartListResult*>(result);
  DbMemFree(list->recordsHandle);
  DbMemFree(list->own);
}

int DbOnGetPartList(DbEvent* event) {
  auto* status = reinterpret_cast<DbStatusWord*>(event->word3);
  if (!status) return DB_FAILURE;
  KMessage* msg = nullptr;
  uint8_t* payload = nullptr;
  if (!DbAllocMsg(&msg, &payload, 10)) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  // Bytes 0 and 1 hold the id, 2 to 5 the owner, and 6 to 9 stay 0.
  std::memset(payload, 0, 10);
  commlib::StoreLE16(payload, 172);
  commlib::StoreLE32(payload + 2, static_cast<uint32_t>(event->arg));
  // The owner goes along as the request's context, since the reply's entries do not name it.
  int sent = DbSendMsg(msg, nullptr, status, 1, reinterpret_cast<void*>(event->arg));
  DbSetStatus(status, sent == DB_SUCCESS ? DB_TASK_EXECUTING : DB_FAILURE);
  return sent;
}

int DbOnPartListReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec{};
  if (!DbTakePending(msg->Seq(), &rec) || !rec.first) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(rec.first);
  const uint32_t len = msg->Len();
  if (!flag) {
    // A refusal too short to hold a result word reads as 0 and so ends as DB_FAILURE, not
    // DB_NO_DATA.
    const uint32_t result = len >= 8 ? commlib::LoadLE32(payload + 4) : 0;
    DbSetStatus(status, result == kDbNoPartsResult ? DB_NO_DATA : DB_FAILURE);
    return DB_SUCCESS;
  }
  // The count must agree with what arrived; a short packet is refused whole.
  const uint32_t count = len >= kPartListHeader ? payload[2] : 0;
  // Two parts need 3 + 2 * 8 = 19 bytes; 18 are refused before anything is written to the store.
  if (len < kPartListHeader || len < kPartListHeader + count * kPartListEntrySize) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  const auto owner = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec.context));
  const tDbPartRecordHooks& parts = DbPartRecordHooks();
  const uint8_t* entries = payload + kPartListHeader;
  {
    // The inner scope closes the store before the records are built and fillPartInstances runs.
    PartStore store(parts);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t partId = commlib::LoadLE32(entries + i * 8);
      const uint32_t second = commlib::LoadLE32(entries + i * 8 + 4);
      store.Write(partId, owner, second);
    }
  }

  DbMemHandle* own = DbMemAlloc(sizeof(DbPartListResult));
  if (!own) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  auto* list = static_cast<DbPartListResult*>(own->data);
  *list = {own, count, count, nullptr, nullptr};
  // An owner with no entries still gets a list, with count 0 and null records.
  if (count > 0) {
    DbMemHandle* block = DbMemAlloc(count * sizeof(PartRecord));
    if (!block) {
      DbMemFree(own);
      DbSetStatus(status, DB_FAILURE);
      return DB_FAILURE;
    }
    list->recordsHandle = block;
    list->records = static_cast<PartRecord*>(block->data);
    for (uint32_t i = 0; i < count; ++i) {
      // Pool memory is not cleared, so the record is emptied before its id goes in; the id must be
      // there before fillPartInstances is handed the records.
      EmptyPart(parts, &list->records[i]);
      list->records[i].mPartId = commlib::LoadLE32(entries + i * 8);
    }
    if (parts.fillPartInstances) parts.fillPartInstances(count, list->records);
  }
  DbSetStatus(status, reinterpret_cast<intptr_t>(list));
  return DB_SUCCESS;
}

// ---- Stock assemblies ----

int DbLoadStockAssemblies(DbStatusWord* status) {
  return DbPostRequest(708, 0, status, kDbStatusWord3);
}

void DbFreeStockAssemblies(intptr_t result) {
  if (DbIsStatusCode(result)) return;
  auto* list = reinterpret_cast<DbStockAssemblyList*>(result);
  if (list->entries) std::memset(static_cast<void*>(list->entries), 0, static_cast<size_t>(list->capacity) * sizeof(DbStockAssemblyEntry));
  FreeStock(list);
}

intptr_t DbLoadStockAssembliesNow() {
  const tDbPartRecordHooks& parts = DbPartRecordHooks();
  DBQuery query("StockAssembly_SelectAPT");
  query.SetParam(0, 101);
  DBRecordset rs;
  uint32_t branded = 0;
  DbTimestamp when{};
  double price = 0;
  char code[9];
  int32_t st[4];
  // Each Fetch writes its row into these locals and their states; a state of 0 marks a usable
  // value.
  rs.BindULong(0, &branded, &st[0]);
  rs.BindTimestamp(1, &when, &st[1]);
  rs.BindDouble(2, &price, &st[2]);
  rs.BindText(3, code, sizeof code, &st[3]);
  if (query.Open(&rs) != DB_SUCCESS) return DB_FAILURE;

  DbMemHandle* own = DbMemAlloc(sizeof(DbStockAssemblyList));
  DbMemHandle* block = DbMemAlloc(kDbStockAssemblyFirstCapacity * sizeof(DbStockAssemblyEntry));
  if (!own || !block) {
    DbMemFree(own);
    DbMemFree(block);
    return DB_FAILURE;
  }
  auto* list = static_cast<DbStockAssemblyList*>(own->data);
  *list = {own, 0, static_cast<DbStockAssemblyEntry*>(block->data), kDbStockAssemblyFirstCapacity, block, 0};
  std::memset(static_cast<void*>(list->entries), 0, kDbStockAssemblyFirstCapacity * sizeof(DbStockAssemblyEntry));
  for (int row = 0;; ++row) {
    rs.Fetch(row);
    // The first column's state ends the loop, so no row count is asked for.
    if (st[0] == -1) break;
    if (list->count == list->capacity) {
      void* entries = list->entries;
      const uint32_t before = list->capacity;
      // Room doubles from 225 to 450 to 900. DbMemGrow may move the array, hence the pointer is
      // taken back from it.
      DbMemGrow(&list->entriesHandle, &entries, &list->capacity, sizeof(DbStockAssemblyEntry));
      list->entries = static_cast<DbStockAssemblyEntry*>(entries);
      // An unchanged capacity is the one sign of failure DbMemGrow gives.
      if (list->capacity == before) {
        FreeStock(list);
        return DB_FAILURE;
      }
    }
    DbStockAssemblyEntry& e = list->entries[list->count++];
    EmptyPart(parts, &e.part);
    e.part.mBrandedPartId = branded;
    // The year of the vehicle's date and its price, rounded through a float as it always was.
    e.part.mModelYear = st[1] == 0 ? when.year : 0;
    // A price of 19999.5 becomes 20000, halves going away from zero; above 16777216 a float cannot
    // hold each whole number, so 16777217 becomes 16777216.
    e.part.mRetailPrice = st[2] == 0 ? static_cast<uint32_t>(std::lround(static_cast<float>(price))) : 0;
  }
  // A second pass, once the array has stopped moving, adds what the catalogue knows of each
  // vehicle. Without the hooks both class values are 0.
  for (uint32_t i = 0; i < list->count; ++i) {
    DbStockAssemblyEntry& e = list->entries[i];
    e.classId = parts.stockVehicleClass ? parts.stockVehicleClass(e.part.mBrandedPartId) : 0;
    e.classValue = parts.stockVehicleClass2 ? parts.stockVehicleClass2(e.part.mBrandedPartId) : 0;
    if (parts.fillCatalogFields) parts.fillCatalogFields(1, &e.part, 0, 1, 1);
  }
  return reinterpret_cast<intptr_t>(list);
}

int DbOnLoadStockAssemblies(DbEvent* event) {
  DbSetStatus(DbEventStatus(event, kDbStatusWord3), DbLoadStockAssembliesNow());
  return DB_SUCCESS;
}

// ---- Copies ----

int DbCopyPartTypeTree(intptr_t* out) {
  if (!out) return DB_FAILURE;
  const tDbPartRecordHooks& parts = DbPartRecordHooks();
  const uint32_t count = parts.partTypeCount ? parts.partTypeCount() : 0;
  const PartRecord* rows = parts.partTypeRowAt ? parts.partTypeRowAt(0) : nullptr;
  // The limit keeps count * 1596 within 32 bits: at most 2691082 records.
  if (count == 0 || !rows || count > UINT32_MAX / sizeof(PartRecord)) {
    *out = DB_FAILURE;
    return DB_FAILURE;
  }
  DbMemHandle* own = DbMemAlloc(sizeof(DbAptSubtreeResult));
  DbMemHandle* block = DbMemAlloc(count * sizeof(PartRecord));
  if (!own || !block) {
    DbMemFree(own);
    DbMemFree(block);
    *out = DB_FAILURE;
    return DB_FAILURE;
  }
  auto* copy = static_cast<DbAptSubtreeResult*>(own->data);
  *copy = {0, count, static_cast<PartRecord*>(block->data), own, 0, block};
  // Copies the table in one piece from row 0, which relies on the rows lying one after another.
  std::memcpy(static_cast<void*>(copy->records), rows, count * sizeof(PartRecord));
  *out = reinterpret_cast<intptr_t>(copy);
  return DB_SUCCESS;
}

// The copy is this module's pool blocks, freed as the catalogue frees a subtree result.
void DbFreeCatalogList(intptr_t result) {
  if (DbIsStatusCode(result)) return;
  auto* copy = reinterpret_cast<DbAptSubtreeResult*>(result);
  DbMemFree(copy->recordsHandle);
  DbMemFree(copy->own);
}

// Builds the result from up to three blocks: the result, the car and, when it has parts, their
// array.
DbCarListResult* DbCopyCar(const CarRecord* car) {
  if (!car) return nullptr;
  const bool withParts = car->partCount > 0 && car->parts;
  // A count whose array cannot be sized is refused before anything is taken.
  if (withParts && car->partCount > UINT32_MAX / sizeof(PartRecord)) return nullptr;
  DbMemHandle* own = DbMemAlloc(sizeof(DbCarListResult));
  DbMemHandle* carBlock = DbMemAlloc(sizeof(CarRecord));
  DbMemHandle* partsBlock = nullptr;
  if (withParts) partsBlock = DbMemAlloc(car->partCount * sizeof(PartRecord));
  // Any block missing gives no copy at all rather than one with holes.
  if (!own || !carBlock || (withParts && !partsBlock)) {
    DbMemFree(own);
    DbMemFree(carBlock);
    DbMemFree(partsBlock);
    return nullptr;
  }
  auto* result = static_cast<DbCarListResult*>(own->data);
  auto* copy = static_cast<CarRecord*>(carBlock->data);
  std::memcpy(copy, car, sizeof *copy);
  // The memcpy brought over the source's own pointers; they are cleared so the copy does not share
  // its parts. partCount stays as copied, even when the source has no array.
  copy->parts = nullptr;
  copy->partsBlock = nullptr;
  if (withParts) {
    copy->parts = static_cast<PartRecord*>(partsBlock->data);
    copy->partsBlock = partsBlock;
    std::memcpy(copy->parts, car->parts, car->partCount * sizeof(PartRecord));
  }
  *result = {own, 1, copy, carBlock};
  return result;
}

// ---- Checks ----

int DbCheckConnectionPoint(int index) { return index < 12 ? DB_SUCCESS : DB_INVALID_CONNECTIONPT; }

// A query that fails gives DB_FAILURE, while one that runs but yields no value gives
// DB_INVALID_PERSONA, so callers can tell the two apart.
int DbValidatePlayer(uint32_t playerId) {
  DBQuery query("Player_Validate");
  query.SetParam(0, static_cast<int32_t>(playerId));
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return DB_FAILURE;
  DbVariant* v = rs.GetFirstValue();
  const bool found = v && !v->IsNullOrEmpty();
  DbFreeVariant(v);
  return found ? DB_SUCCESS : DB_INVALID_PERSONA;
}

int DbPartExists(uint32_t partId) {
  DbDaoRecordset* rs = nullptr;
  char sql[64];
  // The text is 39 characters and an id at most 10 digits, so 50 bytes with the NUL fit.
  std::snprintf(sql, sizeof sql, "SELECT PartID FROM PART WHERE PartID = %u", partId);
  if (DbSelect(sql, &rs) != DB_SUCCESS) return DB_FAILURE;
  const bool found = DbRecordCount(rs) > 0;
  DbCloseRecordset(rs);
  return found ? DB_SUCCESS : DB_FAILURE;
}

const char* DbSkinKindText(int kind) {
  static const char* const kKinds[] = {"tinted", "custom", "Copskin", "flames", "scallops",
                                       "decals", "rust",   "traffic", "bad-ass"};
  // Kinds count from 1: kind 1 is kKinds[0], and 0 or 10 give an empty text.
  return kind >= 1 && kind <= 9 ? kKinds[kind - 1] : "";
}

const char* DbSimStateText(int state) {
  static const char* const kStates[] = {"Car is Simmable", "Car has bad specs", "Car is missing parts",
                                        "Car is too damaged", "Car has no parts"};
  return state >= 0 && state <= 4 ? kStates[state] : "Unknown Not-simmable reason";
}
