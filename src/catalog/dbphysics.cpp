/*
 * Reads the physics values of parts from the local database into byte blocks of fixed layout and
 * delivers them through status words. A request function posts an event, and a handler runs the
 * query and leaves either a status code or the address of a result in the caller's word, so
 * DbIsStatusCode must be asked before that word is used as a pointer. Results must go back through
 * their matching free function. The code also keeps a cache of blocks, a shared tyre table that is
 * replaced as a whole, and a check that sends type ids with checksums to the server.
 */
#include "catalog/dbphysics.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "commlib/boundedptrlist.h"
#include "commlib/bytes.h"
#include "commlib/crc.h"
#include "commlib/kmessage.h"
#include "db/dbmem.h"
#include "db/dbquery.h"
#include "db/dbserver.h"

using commlib::LoadLE32;
using commlib::StoreLE16;
using commlib::StoreLE32;

// ---- The value block ----

float DbPhysValue(const uint8_t* block, int k) {
  // Values are numbered from 1: k = 1 reads the first float and k = 11 the one 40 bytes further
  // on. The float is copied out because a byte block promises no alignment.
  if (!block || k < 1 || k > static_cast<int>(kPhysMaxValues)) return 0.0f;
  float v;
  std::memcpy(&v, block + kPhysValues + 4 * (k - 1), 4);
  return v;
}

// A null block or an offset past the end reads as 0, which a caller cannot tell from a stored 0.
uint32_t DbPhysWord(const uint8_t* block, uint32_t offset) {
  return block && offset + 4 <= kPhysBlockSize ? LoadLE32(block + offset) : 0;
}

void DbPhysText(const uint8_t* block, int k, char out[kPhysTextSize + 1]) {
  out[0] = '\0';
  if (!block || k < 1 || k > static_cast<int>(kPhysMaxTexts)) return;
  const char* text = reinterpret_cast<const char*>(block + kPhysTexts + kPhysTextSize * (k - 1));
  // A text that fills its slot has no terminator, so the search is limited to the slot. That is
  // also why the caller's buffer is one byte longer than the slot.
  size_t n = strnlen(text, kPhysTextSize);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

uint32_t DbPhysCheckWord(const uint8_t* block) {
  // The checksum covers 216 bytes: type id, weight class, durability and weight at 4 bytes each,
  // then 200 bytes of values. DbSendPhysicsCheck sends this word to the server, so the order and
  // sizes must stay as they are. Texts and counts are not part of it.
  uint8_t record[216];
  StoreLE32(record + 0, LoadLE32(block + kPhysPartTypeId));
  StoreLE32(record + 4, LoadLE32(block + kPhysWeightClass));
  StoreLE32(record + 8, LoadLE32(block + kPhysDurability));
  std::memcpy(record + 12, block + kPhysWeight, 4);
  // Values not read are zero in the block already.
  std::memcpy(record + 16, block + kPhysValues, 200);
  return Crc32(sizeof record, record);
}

namespace {

// A column of the current row as a value; null when missing or NULL. The caller frees it.
DbVariant* Column(DBRecordset* rs, int column) {
  DbVariant* v = rs->GetValue(column, 0);
  if (v && v->IsNullOrEmpty()) {
    DbFreeVariant(v);
    return nullptr;
  }
  return v;
}

// The same as Column but found by name; here too the caller frees what it gets.
DbVariant* ColumnNamed(DBRecordset* rs, const char* name) {
  DbVariant* v = rs->GetValueByName(name, 0);
  if (v && v->IsNullOrEmpty()) {
    DbFreeVariant(v);
    return nullptr;
  }
  return v;
}

// The float is stored in the machine's own byte order, and DbPhysValue copies it back the same
// way.
void StoreFloat(uint8_t* at, double value) {
  float f = static_cast<float>(value);
  std::memcpy(at, &f, 4);
}

// Copies a text value into a 32-byte slot, unterminated when it fills the slot.
bool StoreText(uint8_t* slot, DbVariant* v) {
  // Takes over the variant and frees it, so the result of Column can be passed straight in. False
  // means there was no value and the slot is unchanged; callers count the true results.
  if (!v) return false;
  std::memset(slot, 0, kPhysTextSize);
  std::memcpy(slot, v->text.data(), std::min<size_t>(v->text.size(), kPhysTextSize));
  DbFreeVariant(v);
  return true;
}

// The result lives inside the memory that its own handle describes. Keeping that handle in the
// result lets DbFreePartPhysics release it from the address alone.
DbPhysicsResult* NewPhysicsResult() {
  DbMemHandle* own = DbMemAlloc(sizeof(DbPhysicsResult));
  if (!own) return nullptr;
  auto* r = static_cast<DbPhysicsResult*>(own->data);
  std::memset(r->block, 0, sizeof r->block);
  r->own = own;
  return r;
}

// Runs the query into `rs` and makes the result block it is read into; null, with the status word
// failed, when either fails.
DbPhysicsResult* OpenPhysicsResult(DBQuery* query, DBRecordset* rs, DbStatusWord* status) {
  DbPhysicsResult* result = query->Open(rs) == DB_SUCCESS ? NewPhysicsResult() : nullptr;
  if (!result) DbSetStatus(status, DB_FAILURE);
  return result;
}

}  // namespace

int DbReadPhysicsBlock(DBRecordset* rs, uint8_t* block, uint32_t partTypeId, uint32_t brandedPartId) {
  if (!block) return DB_FAILURE;
  std::memset(block, 0, kPhysBlockSize);
  StoreLE32(block + kPhysBrandedPartId, brandedPartId);
  StoreLE32(block + kPhysPartTypeId, partTypeId);
  // A part without a physics row is not an error: the caller gets success and a block that is zero
  // except for its two ids, with the check word left at 0 as well.
  if (!rs || rs->GetRecordCount() <= 0) return DB_SUCCESS;
  const struct {
    int column;
    uint32_t offset;
  } words[] = {{1, kPhysWord1}, {2, kPhysWord2}, {3, kPhysWeightClass}, {4, kPhysDurability}};
  for (const auto& w : words)
    if (DbVariant* v = Column(rs, w.column)) {
      StoreLE32(block + w.offset, static_cast<uint32_t>(DbVariantToInt(v)));
      DbFreeVariant(v);
    }
  if (DbVariant* v = Column(rs, 5)) {
    StoreFloat(block + kPhysWeight, DbVariantToReal(v));
    DbFreeVariant(v);
  }
  uint32_t values = 0;
  // If columns 6, 7 and 8 hold numbers and column 9 is NULL, the count is 3, even when column 10
  // holds a number again. The remaining values stay 0.
  for (; values < kPhysMaxValues; ++values) {
    DbVariant* v = Column(rs, 6 + static_cast<int>(values));
    if (!v) break;  // the first missing or NULL column ends the values
    StoreFloat(block + kPhysValues + 4 * values, DbVariantToReal(v));
    DbFreeVariant(v);
  }
  StoreLE32(block + kPhysValueCount, values);
  // Has to follow the type id, weight class, durability, weight and values, since it is computed
  // from the block itself. The texts can come later because they are not covered.
  StoreLE32(block + kPhysCheckWord, DbPhysCheckWord(block));
  uint32_t texts = 0;
  // Unlike the values, a missing text does not end the loop. With only the first and third
  // present, the count is 2 and the third stays in its own slot, so the count is not the number of
  // the last text.
  for (uint32_t k = 0; k < kPhysMaxTexts; ++k)
    if (StoreText(block + kPhysTexts + kPhysTextSize * k, Column(rs, 56 + static_cast<int>(k)))) ++texts;
  StoreLE32(block + kPhysTextCount, texts);
  return DB_SUCCESS;
}

int DbSelectPartPhysics(uint32_t brandedPartId, uint32_t partTypeId, DbStatusWord* status) {
  DBQuery query(brandedPartId ? "Physics_SelectBranded" : "Physics_Select");
  query.SetParam(0, static_cast<int32_t>(brandedPartId ? brandedPartId : partTypeId));
  DBRecordset rs;
  DbPhysicsResult* result = OpenPhysicsResult(&query, &rs, status);
  if (!result) return DB_FAILURE;
  // When the lookup goes by branded part id, the block's type id is stored as 0, and the check
  // word, which covers that field, is computed over the 0.
  DbReadPhysicsBlock(&rs, result->block, brandedPartId ? 0 : partTypeId, brandedPartId);
  // The address is published only after the block is complete, because whoever waits on the status
  // word may read the block as soon as it changes.
  DbSetStatus(status, reinterpret_cast<intptr_t>(result));
  return DB_SUCCESS;
}

int DbSelectPhysicsByOrdinal(uint32_t key, uint32_t ordinal, DbStatusWord* status) {
  if (key == 0 || ordinal == 0) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  DBQuery query("Physics_SelectByOridinal");
  query.SetParam(0, static_cast<int32_t>(key));
  query.SetParam(1, static_cast<int32_t>(ordinal));
  DBRecordset rs;
  DbPhysicsResult* result = OpenPhysicsResult(&query, &rs, status);
  if (!result) return DB_FAILURE;
  // This path fills the block by column name instead of calling DbReadPhysicsBlock. Weight, weight
  // class, durability and the check word are not set and keep the zeros from NewPhysicsResult.
  uint8_t* b = result->block;
  StoreLE32(b + kPhysBrandedPartId, key);
  if (DbVariant* v = ColumnNamed(&rs, "Ordinal")) {
    StoreLE32(b + kPhysWord1, static_cast<uint32_t>(DbVariantToInt(v)));
    StoreLE32(b + kPhysWord2, static_cast<uint32_t>(DbVariantToInt(v)));
    DbFreeVariant(v);
  }
  char name[16];
  uint32_t values = 0;
  for (; values < kPhysMaxValues; ++values) {
    // Column names count from 1 and slots from 0: Val1 goes to slot 0, which DbPhysValue returns
    // for k = 1.
    std::snprintf(name, sizeof name, "Val%u", values + 1);
    DbVariant* v = ColumnNamed(&rs, name);
    if (!v) break;
    StoreFloat(b + kPhysValues + 4 * values, DbVariantToReal(v));
    DbFreeVariant(v);
  }
  StoreLE32(b + kPhysValueCount, values);
  uint32_t texts = 0;
  for (uint32_t k = 0; k < kPhysMaxTexts; ++k) {
    std::snprintf(name, sizeof name, "TextVal%u", k + 1);
    if (StoreText(b + kPhysTexts + kPhysTextSize * k, ColumnNamed(&rs, name))) ++texts;
  }
  StoreLE32(b + kPhysTextCount, texts);
  DbSetStatus(status, reinterpret_cast<intptr_t>(result));
  return DB_SUCCESS;
}

int DbGetPartPhysics(uint32_t brandedPartId, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  if (brandedPartId == 0) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  return DbPostRequest(720, brandedPartId, status, kDbStatusWord3);
}

int DbGetPhysicsByOrdinal(uint32_t key, uint32_t ordinal, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  // The positions must agree with DbOnGetPhysicsByOrdinal, which takes the key from arg, the
  // status address from the third word and the ordinal from word4.
  return DbPostWithStatus({723, static_cast<intptr_t>(key), reinterpret_cast<intptr_t>(status),
                      static_cast<intptr_t>(ordinal), 0}, status, kDbStatusWord3);
}

void DbFreePartPhysics(intptr_t result) {
  // A status code owns no memory, so the content of a finished status word can be passed in
  // without testing it first.
  if (DbIsStatusCode(result)) return;
  DbMemFree(reinterpret_cast<DbPhysicsResult*>(result)->own);
}

// ---- Physics lists ----

namespace {

template <class T>
bool Append(T** array, uint32_t* count, T value) {
  // The result of realloc is kept apart until it is known to be good, so after a failure the old
  // array and count are still valid. Elements are moved as raw bytes, which suits the ids and
  // pointers stored here.
  auto* grown = static_cast<T*>(std::realloc(*array, (static_cast<size_t>(*count) + 1) * sizeof(T)));
  if (!grown) return false;
  *array = grown;
  grown[(*count)++] = value;
  return true;
}

}  // namespace

int DbPhysListAddId(DbPhysList* list, uint32_t id) {
  if (!list || id == 0) return DB_INVALID_PART_TYPE;
  return Append(&list->ids, &list->idCount, id) ? DB_SUCCESS : DB_OUT_OF_MEMORY;
}

int DbPhysListGetId(const DbPhysList* list, uint32_t index, uint32_t* out) {
  if (!list || !out || index >= list->idCount) return DB_FAILURE;
  *out = list->ids[index];
  return *out ? DB_SUCCESS : 0;
}

int DbPhysListAddResult(DbPhysList* list, intptr_t result) {
  if (!list || result == 0) return 0;
  // A status code is not stored, yet counts as success because there is nothing to own. Once a
  // real result is appended the list owns it; if appending fails, it still belongs to the caller.
  if (DbIsStatusCode(result)) return DB_SUCCESS;
  auto* r = reinterpret_cast<DbPhysicsResult*>(result);
  return Append(&list->results, &list->resultCount, r) ? DB_SUCCESS : DB_OUT_OF_MEMORY;
}

DbPhysicsResult* DbPhysListFind(const DbPhysList* list, uint32_t brandedPartId) {
  for (uint32_t i = 0; list && i < list->resultCount; ++i)
    if (list->results[i] && LoadLE32(list->results[i]->block) == brandedPartId) return list->results[i];
  return nullptr;
}

// Drops the pointers without releasing what they point to. DbPhysListFree releases everything
// first and then calls this, so freeing the same list twice does no harm.
void DbPhysListClear(DbPhysList* list) {
  if (list) *list = {0, nullptr, 0, nullptr};
}

void DbPhysListFree(DbPhysList* list) {
  if (!list) return;
  for (uint32_t i = 0; i < list->resultCount; ++i) DbFreePartPhysics(reinterpret_cast<intptr_t>(list->results[i]));
  std::free(list->results);
  std::free(list->ids);
  DbPhysListClear(list);
}

int DbGetPhysicsList(DbPhysList* list, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  // The list must stay alive and untouched until the status word is set, since DbOnGetPhysicsList
  // reads its ids and appends results to it.
  return DbPostWithStatus({721, reinterpret_cast<intptr_t>(list), 0, reinterpret_cast<intptr_t>(status), 0}, status, kDbStatusWord4);
}

// ---- Physics defaults of stock assemblies ----

int DbIsPhysicsDefault(uint32_t parent, uint32_t child) {
  char sql[192];
  // Two ids of at most ten digits each keep the whole statement under 140 characters, well within
  // the buffer.
  std::snprintf(sql, sizeof sql,
                "SELECT ConfigDefault, PhysicsDefault FROM StockAssembly WHERE ((ParentBrandedPartID=%u) AND "
                "(ChildBrandedPartID=%u));",
                parent, child);
  DbDaoRecordset* rs = nullptr;
  if (DbSelect(sql, &rs) != DB_SUCCESS) return DB_FAILURE;
  // This answer stands unless exactly one row matches and its second selected column,
  // PhysicsDefault, is not zero. No row, several rows, a NULL and a 0 all end here.
  int result = DB_NOT_INSTALLED;
  if (DbRecordCount(rs) == 1) {
    DbVariant* v = DbGetFieldValue(rs, 1, 0);
    if (!v) result = DB_FAILURE;
    else if (!v->IsNullOrEmpty() && DbVariantToInt(v) != 0) result = DB_SUCCESS;
    DbFreeVariant(v);
  }
  DbCloseRecordset(rs);
  return result;
}

int DbCheckPhysicsDefault(uint32_t parent, uint32_t child, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  return DbPostWithStatus({714, static_cast<intptr_t>(parent), 0, reinterpret_cast<intptr_t>(status),
                      static_cast<intptr_t>(child)}, status, kDbStatusWord4);
}

// ---- The block cache ----

namespace {

BoundedPtrList MakeBlockCache() {
  BoundedPtrList list;
  list.Init();
  // The list is given std::free to release its items, so everything added must come from malloc,
  // as in DbPhysCacheAdd.
  list.Setup(0, std::free);
  return list;
}

BoundedPtrList gBlockCache = MakeBlockCache();

}  // namespace

int DbPhysCacheAdd(const uint8_t* block) {
  if (!block) return DB_FAILURE;
  void* copy = std::malloc(kPhysBlockSize);
  if (!copy) return DB_OUT_OF_MEMORY;
  std::memcpy(copy, block, kPhysBlockSize);
  // The cache owns the copy only when Add succeeds; otherwise it has to be released here. The
  // caller's block is never kept.
  int status = gBlockCache.Add(copy);
  if (status != DB_SUCCESS) std::free(copy);
  return status;
}

int DbPhysCacheFind(uint32_t brandedPartId, uint32_t partTypeId, int freshOnly, uint8_t* out) {
  // With both ids 0 the search would match any block whose type id field is 0, such as those
  // DbSelectPartPhysics reads by branded part id.
  if (brandedPartId == 0 && partTypeId == 0) return 0;
  // Runs from the highest index down, so of several matching blocks the one stored furthest back
  // in the list wins.
  for (int32_t i = gBlockCache.count - 1; i >= 0; --i) {
    auto* b = static_cast<const uint8_t*>(gBlockCache.items[i]);
    if (!b) continue;
    // The type id is compared only when no branded part id is given; otherwise it is ignored.
    bool match = brandedPartId ? LoadLE32(b + kPhysBrandedPartId) == brandedPartId
                               : LoadLE32(b + kPhysPartTypeId) == partTypeId;
    // With freshOnly a match counts only if its first word is 0. The search then goes on, so an
    // earlier block can still answer.
    if (!match || (freshOnly && LoadLE32(b + kPhysWord1) != 0)) continue;
    if (out) std::memcpy(out, b, kPhysBlockSize);
    return 1;
  }
  return 0;
}

void DbPhysCacheClear() { gBlockCache.Clear(); }

// ---- The tyre auxiliary table ----

namespace {

// Holds 0, a status code or the address of the current table.
std::atomic<intptr_t> gTireAux{0};
std::mutex gRetiredLock;
// Tables taken out of gTireAux wait here, because a reader may still hold the address it got from
// DbGetTireAux.
std::vector<DbTireAuxTable*> gRetired;

// Where columns 1..94 go in a row (column 39, a text, is not kept).
int RowOffset(int column) {
  // A stored row starts with column 0 at offset 0, which the caller handles, then columns 37 and
  // 38 at 4 and 8. Columns 1 to 36 fill offsets 12 to 152, and columns 40 to 94 follow directly
  // from 156 to 372.
  if (column == 37) return 4;
  if (column == 38) return 8;
  if (column >= 1 && column <= 36) return 12 + 4 * (column - 1);
  if (column >= 40 && column <= 94) return 156 + 4 * (column - 40);
  return -1;
}

}  // namespace

int DbReadTireAux(DbStatusWord* status) {
  DbMemHandle* own = DbMemAlloc(sizeof(DbTireAuxTable));
  DBRecordset rs;
  int rows = -1;
  if (own) {
    DBQuery query("GetTireAuxData");
    if (query.Open(&rs) == DB_SUCCESS) rows = rs.GetRecordCount();
  }
  // A table with more rows than the fixed array holds is refused whole and not cut short, as the
  // copy below has no limit of its own.
  if (!own || rows < 0 || rows > static_cast<int>(kTireAuxMaxRows)) {
    DbMemFree(own);
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  auto* table = static_cast<DbTireAuxTable*>(own->data);
  std::memset(static_cast<void*>(table), 0, sizeof *table);
  table->own = own;
  // One buffer for every row: a NULL column keeps what the row before left there.
  uint8_t row[kTireAuxRowSize] = {};
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c <= 94; ++c) {
      int offset = c == 0 ? 0 : RowOffset(c);
      if (offset < 0) continue;
      DbVariant* v = rs.GetValue(c, r);
      if (v && !v->IsNullOrEmpty()) {
        // The three columns at the head of a row are integers; the others kept are floats.
        if (c == 0 || c == 37 || c == 38) StoreLE32(row + offset, static_cast<uint32_t>(DbVariantToInt(v)));
        else StoreFloat(row + offset, DbVariantToReal(v));
      }
      DbFreeVariant(v);
    }
    std::memcpy(table->rows + r * kTireAuxRowSize, row, kTireAuxRowSize);
  }
  table->count = static_cast<uint32_t>(rows);
  DbSetStatus(status, reinterpret_cast<intptr_t>(table));
  return DB_SUCCESS;
}

int DbRequestTireAux(DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  // Event 762 carries the status word's address as its data word.
  return DbPostWithStatus({762, reinterpret_cast<intptr_t>(status), 0, 0, 0}, status, kDbStatusNone);
}

void DbFreeTireAuxTable(intptr_t table) {
  if (DbIsStatusCode(table)) return;
  DbMemFree(reinterpret_cast<DbTireAuxTable*>(table)->own);
}

int DbLoadTireAux() {
  // The old table is retired first, so readers see none until the new one is ready.
  DbFreeTireAux();
  DbStatusWord status{0};
  DbSetStatus(&status, DB_TASK_EXECUTING);
  DbReadTireAux(&status);
  // The release order pairs with the acquire in DbGetTireAux: a reader that sees the address also
  // sees the finished rows. After a failed read the failing code is stored instead, so readers
  // must test for it.
  gTireAux.store(status.load(), std::memory_order_release);
  return DbIsStatusCode(status.load()) ? DB_FAILURE : DB_SUCCESS;
}

int DbFreeTireAux() {
  // Taking the address and leaving 0 is one step, so two callers cannot both retire the same
  // table.
  intptr_t old = gTireAux.exchange(0, std::memory_order_acq_rel);
  if (!DbIsStatusCode(old)) {
    std::lock_guard<std::mutex> g(gRetiredLock);
    gRetired.push_back(reinterpret_cast<DbTireAuxTable*>(old));
  }
  return DB_SUCCESS;
}

// Run this only when no reader can still hold the address of a replaced table, since this is where
// its memory goes.
void DbFreeRetiredTireAux() {
  std::lock_guard<std::mutex> g(gRetiredLock);
  for (DbTireAuxTable* t : gRetired) DbFreeTireAuxTable(reinterpret_cast<intptr_t>(t));
  gRetired.clear();
}

intptr_t DbGetTireAux() { return gTireAux.load(std::memory_order_acquire); }

uint32_t DbTireAuxBlockCrc(const DbTireAuxTable* table) {
  if (!table || DbIsStatusCode(reinterpret_cast<intptr_t>(table))) return 0;
  // Only the rows in use are covered, so the unused end of the array does not affect the checksum.
  return Crc32(static_cast<int>(table->count * kTireAuxRowSize), table->rows);
}

uint32_t DbTireAuxCrc() { return DbTireAuxBlockCrc(reinterpret_cast<const DbTireAuxTable*>(DbGetTireAux())); }

// ---- The physics check ----

int DbSendPhysicsCheck(const PartRecord* parts, uint32_t count, DbStatusWord* status) {
  KMessage* msg = nullptr;
  uint8_t* payload = nullptr;
  // The message stores the count in 16 bits, which sets the limit of 0xFFFF parts. Each part takes
  // 8 bytes after a 4-byte head, so three parts need 28 bytes.
  if (count > 0xFFFF || (count && !parts) || !DbAllocMsg(&msg, &payload, count * 8 + 4)) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  StoreLE16(payload, 303);
  StoreLE16(payload + 2, static_cast<uint16_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    // Part i starts at 4 + 8 * i with its type id, and its check word follows 4 bytes later: the
    // second part occupies bytes 12 to 19.
    StoreLE32(payload + 4 + i * 8, parts[i].mPartTypeId);
    StoreLE32(payload + 8 + i * 8, DbPhysWord(parts[i].mPhysics, kPhysCheckWord));
  }
  // After a successful send the status word is left alone here; the reply handler sets it when the
  // server answers.
  if (DbSendMsg(msg, nullptr, status, 1, nullptr) != DB_SUCCESS) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  return DB_SUCCESS;
}

int DbCheckPhysics(const PartRecord* parts, uint32_t count, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  // The parts are passed by address, so the array must stay valid until the handler has built the
  // message from it.
  return DbPostWithStatus({303, reinterpret_cast<intptr_t>(parts), reinterpret_cast<intptr_t>(status),
                      static_cast<intptr_t>(count), 0}, status, kDbStatusWord3);
}

// ---- Handlers ----

int DbOnGetPartPhysics(DbEvent* event) {
  return DbSelectPartPhysics(static_cast<uint32_t>(event->arg), 0, DbEventStatus(event, kDbStatusWord3));
}

int DbOnGetPhysicsList(DbEvent* event) {
  DbStatusWord* status = DbEventStatus(event, kDbStatusWord4);
  auto* list = reinterpret_cast<DbPhysList*>(event->arg);
  if (!list) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  for (uint32_t i = 0; i < list->idCount; ++i) {
    if (list->ids[i] == 0) continue;
    // Each id gets its own word to receive the result's address. An id that fails is left out and
    // the request still ends in success, so results can be fewer than ids and should be looked up
    // with DbPhysListFind, not by index.
    DbStatusWord one{0};
    DbSetStatus(&one, DB_TASK_EXECUTING);
    DbSelectPartPhysics(list->ids[i], 0, &one);
    // When the list could not take the result, it still belongs to this function and is freed
    // here.
    if (DbPhysListAddResult(list, one.load()) != DB_SUCCESS) DbFreePartPhysics(one.load());
  }
  DbSetStatus(status, DB_SUCCESS);
  return DB_SUCCESS;
}

int DbOnGetPhysicsByOrdinal(DbEvent* event) {
  return DbSelectPhysicsByOrdinal(static_cast<uint32_t>(event->arg), static_cast<uint32_t>(event->word4),
                                  DbEventStatus(event, kDbStatusWord3));
}

int DbOnCheckPhysicsDefault(DbEvent* event) {
  int result = DbIsPhysicsDefault(static_cast<uint32_t>(event->arg), static_cast<uint32_t>(event->word5));
  DbSetStatus(DbEventStatus(event, kDbStatusWord4), result);
  return result;
}

int DbOnReadTireAux(DbEvent* event) { return DbReadTireAux(reinterpret_cast<DbStatusWord*>(event->arg)); }

int DbOnPhysicsCheck(DbEvent* event) {
  return DbSendPhysicsCheck(reinterpret_cast<const PartRecord*>(event->arg), static_cast<uint32_t>(event->word4),
                            DbEventStatus(event, kDbStatusWord3));
}

int DbOnPhysicsCheckReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec{};
  // The reply is matched to its request by sequence number, and the pending record gives back the
  // status word that is waiting.
  if (!msg || !DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;  // nobody asked: dropped
  auto* status = static_cast<DbStatusWord*>(rec.first);
  int result = DB_SUCCESS;
  if (!flag) {
    // A refusal too short to hold the server's code is a plain failure.
    uint32_t code = msg->Len() >= 8 ? LoadLE32(payload + 4) : 0;
    // Code 304 becomes DB_INCOMPATIBLE and 305 DB_INVALID_PART_TYPE; anything else, including the
    // 0 used for a short reply, is a plain failure.
    result = code == 304 ? DB_INCOMPATIBLE : code == 305 ? DB_INVALID_PART_TYPE : DB_FAILURE;
  }
  DbSetStatus(status, result);
  return result;
}
