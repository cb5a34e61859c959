/*
 * Carries out persona requests: the record and driver model, looks, settings, options, race
 * history, vehicles and auction makes. Entry functions post an event, mostly with a status word;
 * its handler on the database thread sends a server message or queries the local database, and a
 * reply handler finds the waiting word through the pending entry and ends it with a code or a
 * block's address. Getting a persona joins two requests into one, waiting on gPersonaStep and
 * gModelStep. Argument blocks posted as copies are deleted by their handler, and results go back
 * through the matching free function.
 */
#include "db/dbpersona.h"

#include <chrono>
#include <cstring>
#include <new>
#include <iterator>
#include <string>
#include <thread>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbcode.h"
#include "db/dbparts.h"
#include "db/dbquery.h"
#include "db/dbserver.h"
#include "shell/amf.h"

AMF_MODULE();

namespace {

constexpr uint32_t kLookMsgSize = 34;
constexpr uint32_t kSettingsMsgSize = 26;
constexpr uint16_t kPlateTaken = 457;
constexpr int kPlateTakenStatus = 18;  // the plate is taken; the status list has no name for it
constexpr uint16_t kNoHistory = 327;
constexpr uint32_t kHistoryFirstRoom = 50;
constexpr uint32_t kStockAttrFirstColumn = 1;  // before its row, an entry holds 1 here
constexpr int kWaitStepMs = 25;

// The two steps of getting a persona wait on these.
DbStatusWord gPersonaStep{0};
DbStatusWord gModelStep{0};

// The bit of message 326 that each option byte goes to: bit i carries O(kOptionOfBit[i]).
constexpr int kOptionOfBit[] = {13, 4, 7, 6, 8, 9, 10, 11, 14, 15, 5};

struct LookArgs {
  uint32_t personaId;
  uint8_t flag;
  uint16_t plateCode;
  char carNumbers[18];
  uint32_t value;
  char plateText[8];
};

struct SettingsArgs {
  uint32_t personaId;
  int32_t model[5];
};

struct OptionArgs {
  uint32_t personaId;
  // Holds options 4 to 15, option n at index n - 4.
  uint8_t option[12];
};

DbStatusWord* Word3(const DbEvent* event) { return DbEventStatus(event, kDbStatusWord3); }
bool Online() { return DbGetMode() == kDbModeOnline; }


// Waits for one step of getting a persona: replies are dispatched, other events wait. Its final
// value, 4 after the time allowed, 3 when the service stops meanwhile.
intptr_t WaitStep(DbStatusWord& step) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kDbPersonaWaitSeconds);
  while (step.load() == DB_TASK_EXECUTING) {
    if (!DbPumpAndPoll(0)) return DB_FAILURE;
    // The pump may just have delivered the reply; looking here keeps a late answer from being
    // counted as timed out and spares a sleep.
    if (step.load() != DB_TASK_EXECUTING) break;
    if (std::chrono::steady_clock::now() > until) {
      DbTimeOutRequest(&step);
      return DB_FAILURE_TIMEOUT;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
  }
  return step.load();
}

intptr_t RunStep(DbStatusWord& step, uint16_t id, uint32_t personaId) {
  // WaitStep returns at once on a value other than DB_TASK_EXECUTING, so the word is set before
  // the send. A failed send is reported without waiting.
  DbSetStatus(&step, DB_TASK_EXECUTING);
  if (DbSendShortMsg(id, personaId, 0, &step, 1) != DB_SUCCESS) return DB_FAILURE;
  return WaitStep(step);
}

DbListResult* NewHistory() { return DbNewListResult(0, kDbRaceHistoryEntrySize); }
// A count of 20 gives room for 50 entries, a count of 120 gives 120.
uint32_t HistoryFirstRoom(uint32_t count, bool) { return count > kHistoryFirstRoom ? count : kHistoryFirstRoom; }

void CopyText(char* dest, size_t size, const char* src) {
  // Reads at most size - 1 characters, so the text ends in a NUL: with 8 bytes, ABCDEFGHIJ is kept
  // as ABCDEFG. A null source leaves zeros.
  const size_t n = src ? strnlen(src, size - 1) : 0;
  std::memset(dest, 0, size);
  if (n) std::memcpy(dest, src, n);
}

// The text may fill its field with no NUL, so the length is bounded by the field's size.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

DbVariant Long(uint32_t v) { return DbVariant::Long(static_cast<int32_t>(v)); }

}  // namespace

// ---- options ----

uint32_t DbEncodePersonaOptions(const DbPersonaOptions& options) {
  uint32_t bits = 0;
  // Options 13 and 5 alone give bits 0 and 10, so 1 + 1024 = 1025. A nonzero byte counts as set,
  // and option 12 has no bit.
  for (int bit = 0; bit < static_cast<int>(std::size(kOptionOfBit)); ++bit)
    if (options.option[kOptionOfBit[bit] - 4]) bits |= 1u << bit;
  return bits;
}

void DbDecodePersonaOptions(uint32_t bits, DbPersonaOptions* options) {
  for (int bit = 0; bit < static_cast<int>(std::size(kOptionOfBit)); ++bit)
    options->O(kOptionOfBit[bit]) = (bits >> bit) & 1;
  // Option 12 does not travel in the bits, so it is set to 1 whatever they hold.
  options->O(12) = 1;
}

// ---- entry functions ----

int DbGetPersona(uint32_t personaId, DbStatusWord* status) {
  return DbPostRequest(108, static_cast<intptr_t>(personaId), status, kDbStatusWord3);
}

int DbSetPersonaLook(uint32_t personaId, uint8_t flag, uint16_t plateCode, const char carNumbers[18], uint32_t value,
                     const char* plateText, DbStatusWord* status) {
  LookArgs args{personaId, flag, plateCode, {}, value, {}};
  // The array is copied whole with no search for a NUL; a null one leaves 18 zero bytes.
  if (carNumbers) std::memcpy(args.carNumbers, carNumbers, sizeof args.carNumbers);
  CopyText(args.plateText, sizeof args.plateText, plateText);
  return DbPostCopy(109, args, status);
}

int DbSetCurrentVehicle(uint32_t vehicleId) {
  // Refused offline before posting; the handler tests the mode again, since it may have changed by
  // then.
  if (!Online()) return DB_FAILURE;
  return DbPostEvent(DbEvent{163, static_cast<intptr_t>(vehicleId), 0, 0, 0});
}

int DbSetPersonaSettings(uint32_t personaId, const int32_t model[5], DbStatusWord* status) {
  SettingsArgs args{personaId, {}};
  // Nothing is posted for a null model, so the word gets its final value here.
  if (!model) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  std::memcpy(args.model, model, sizeof args.model);
  return DbPostCopy(266, args, status);
}

int DbPersonaDeleted(uint32_t persona) {
  return DbPostEvent(DbEvent{320, static_cast<intptr_t>(persona), 0, 0, 0});
}

int DbGetPersonaOptions(uint32_t personaId, DbStatusWord* status) {
  return DbPostRequest(711, static_cast<intptr_t>(personaId), status, kDbStatusWord3);
}

int DbSetPersonaOptions(DbStatusWord* status, uint32_t personaId, const DbPersonaOptions* options) {
  // Posts a null argument, which the handler answers with DB_FAILURE in the status word.
  if (!options) return DbPostRequest(712, 0, status, kDbStatusWord3);
  OptionArgs args{personaId, {}};
  std::memcpy(args.option, options->option, sizeof args.option);
  return DbPostCopy(712, args, status);
}

int DbGetRaceHistory(uint32_t personaId, DbStatusWord* status) {
  return DbPostRequest(361, static_cast<intptr_t>(personaId), status, kDbStatusWord3);
}

int DbGetStockVehicleAttributes(DbStockAttrList* list, DbStatusWord* status) {
  // Hands over the caller's own list, not a copy, so it must stay alive until the status word
  // leaves DB_TASK_EXECUTING.
  return DbPostRequest(763, reinterpret_cast<intptr_t>(list), status, kDbStatusWord3);
}

int DbGetAuctionMakes(int32_t persona, DbStatusWord* status) {
  return DbPostRequest(772, static_cast<intptr_t>(persona), status, kDbStatusWord3);
}

uint32_t DbGetMyPersonaId() { return gDbService.loginPersonaId; }

void DbFreePersona(intptr_t result) {
  if (DbIsStatusCode(result)) return;
  DbMemFree(reinterpret_cast<DbPersonaResult*>(result)->own);
}
// The handle is the first word of DbPersonaOptions, which DbMemFreeResult relies on.
void DbFreePersonaOptions(intptr_t result) { DbMemFreeResult(result); }
void DbFreeRaceHistory(intptr_t result) { DbFreeListResult(result); }
void DbFreeAuctionMakes(intptr_t result) { DbFreeListResult(result); }

void DbFreeStockVehicleAttributes(DbStockAttrList* list) {
  if (!list) return;
  // The list struct stays the caller's; just its block is freed. The reset leaves own null, so a
  // second call frees nothing.
  DbMemFree(list->own);
  *list = DbStockAttrList{};
}

// ---- database thread ----

int DbFetchPersona(uint32_t personaId, DbStatusWord* status) {
  DbSetStatus(status, DB_TASK_EXECUTING);
  // The record comes first, and the model is asked for only once it has arrived; a failure in
  // either step ends the caller's word with that step's code.
  const intptr_t persona = RunStep(gPersonaStep, 108, personaId);
  if (DbIsStatusCode(persona)) {
    DbSetStatus(status, persona);
    return DB_FAILURE;
  }
  const intptr_t model = RunStep(gModelStep, 264, personaId);
  if (DbIsStatusCode(model)) {
    DbFreePersona(persona);
    DbSetStatus(status, model);
    return DB_FAILURE;
  }
  auto* record = reinterpret_cast<DbPersonaResult*>(persona);
  auto* block = reinterpret_cast<DbDriverModelResult*>(model);
  // Lays the kDbDriverModelSize bytes of the model over the record from modelMsgId on, so the
  // caller gets one block.
  std::memcpy(reinterpret_cast<uint8_t*>(&record->record) + offsetof(PersonaRecord, modelMsgId), block->block,
              kDbDriverModelSize);
  DbMemFree(block->own);
  // Written last: the receiver may read or free the block as soon as its address is in the word.
  DbSetStatus(status, persona);
  return DB_SUCCESS;
}

// Stores vehicle 0 as a database null, which DbPlayerGetVehicle turns back into 0.
int DbPlayerSetVehicle(uint32_t playerId, uint32_t vehicleId) {
  DBQuery query("Player_SetVehicleID");
  if (vehicleId) query.SetParam(0, static_cast<int32_t>(vehicleId));
  else query.SetParamNull(0);
  query.SetParam(1, static_cast<int32_t>(playerId));
  return query.Execute() == DB_SUCCESS ? DB_SUCCESS : DB_FAILURE;
}

int DbPlayerGetVehicle(uint32_t playerId, uint32_t* vehicleId) {
  DBQuery query("Player_SelectVehicleID");
  query.SetParam(0, static_cast<int32_t>(playerId));
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return DB_FAILURE;
  uint32_t value = 0;
  int32_t null = -1;
  rs.BindULong(0, &value, &null);
  // A player without a row is a failure, while a row with a null vehicle succeeds with 0.
  if (rs.GetRecordCount() <= 0 || rs.Fetch(0) != DB_SUCCESS) return DB_FAILURE;
  if (vehicleId) *vehicleId = null == 0 ? value : 0;
  return DB_SUCCESS;
}

int DbPlayerCarCount(uint32_t playerId, uint32_t* count, DbStatusWord* status) {
  auto answer = [&](int code) {
    DbSetStatus(status, code);
    return code;
  };
  const int valid = DbValidatePlayer(playerId);
  // Just the missing player ends it here; a DB_FAILURE from the check still goes on to the select.
  if (valid == DB_INVALID_PERSONA) return answer(DB_INVALID_PERSONA);
  DbDaoRecordset* rs = nullptr;
  if (DbSelectArgs("SELECT NumCarsOwned FROM Player WHERE PlayerID = ?1;", {Long(playerId)}, &rs) != DB_SUCCESS)
    return answer(DB_FAILURE);
  DbVariant* value = DbGetFirstFieldValue(rs);
  if (count) *count = value ? static_cast<uint32_t>(DbVariantToInt(value)) : 0;
  DbFreeVariant(value);
  DbCloseRecordset(rs);
  return answer(DB_SUCCESS);
}

// A failed select gives 0 as well, so 0 does not prove that the player is missing.
int DbPlayerExists(uint32_t playerId) {
  DbDaoRecordset* rs = nullptr;
  if (DbSelectArgs("SELECT PlayerID FROM Player WHERE PlayerID = ?1;", {Long(playerId)}, &rs) != DB_SUCCESS) return 0;
  const int rows = DbRecordCount(rs);
  DbCloseRecordset(rs);
  return rows == 1 ? 1 : 0;
}

const DbPersonaResult* DbFindPersonaRecord(const DbPersonaResult* blocks, uint32_t count, uint32_t personaId) {
  for (uint32_t i = 0; blocks && i < count; ++i)
    if (blocks[i].record.personaId == personaId) return &blocks[i];
  return nullptr;
}

namespace {

// The 23 columns a persona row writer names, every text bound as a parameter.
constexpr const char kWritePlayer[] =
    "INSERT OR REPLACE INTO Player (PlayerID, CustomerID, PlayerTypeID, SanctionedScore, ChallengeScore,"
    " LastLoggedIn, TimesLoggedIn, IsLoggedIn, BankBalance, NumCarsOwned, Persona, Address, DLNumber, LPCode,"
    " CarNum1, CarNum2, CarNum3, CarNum4, CarNum5, CarNum6, DriverStyle, LPText, Residence)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22,"
    " ?23);";
constexpr const char kFirstLogin[] = "2000-01-01 00:00:00";
constexpr int32_t kNewPlayerBalance = 250000;
constexpr int32_t kPlayerType = 2;

// Builds the 23 values in the order of the statement's columns: 14 at first, then 6 car numbers,
// then 3. A value moved or left out would land in the wrong column. Scores, login counts and
// address are fixed here, so replacing a row resets them.
int WritePlayer(uint32_t id, int32_t balance, uint32_t cars, const std::string& name, const std::string& dl,
                uint32_t plateCode, const std::string numbers[6], const std::string& plate) {
  std::vector<DbVariant> v{Long(id), Long(0), DbVariant::Long(kPlayerType), Long(0), Long(0),
                           DbVariant::Text(kFirstLogin), Long(0), Long(0), DbVariant::Long(balance), Long(cars),
                           DbVariant::Text(name), DbVariant::Text(""), DbVariant::Text(dl), Long(plateCode)};
  for (int i = 0; i < 6; ++i) v.push_back(DbVariant::Text(numbers[i]));
  v.push_back(Long(0));
  v.push_back(DbVariant::Text(plate));
  v.push_back(DbVariant::Text("[residence]"));
  return DbExecSqlArgs(kWritePlayer, std::move(v)) == DB_SUCCESS ? DB_SUCCESS : DB_FAILURE;
}

}  // namespace

int DbWriteNewLocalPlayer(uint32_t playerId, const char* name) {
  const std::string numbers[6] = {"00", "01", "02", "03", "04", "05"};
  return WritePlayer(playerId, kNewPlayerBalance, 0, name ? name : "[persona]", "[license]", 0, numbers, "[plate]");
}

int DbWritePersonaRecord(const PersonaRecord& record) {
  std::string numbers[6];
  for (int i = 0; i < 6; ++i) numbers[i] = Field(record.carNumbers[i], 3);
  const int r = WritePlayer(record.personaId, record.bankBalance, record.carCount, Field(record.name, 13),
                            Field(record.dlNumber, 13), commlib::LoadLE16(record.plateCode), numbers,
                            Field(record.plateText, 8));
  if (r != DB_SUCCESS) return r;
  // The row written above is given none of the driver-model values, so this query adds them and
  // must come after it.
  DBQuery query("Player_UpdateDriverModelInfo");
  for (int i = 0; i < 5; ++i) query.SetParam(i, record.driverModel[i]);
  query.SetParam(5, static_cast<int32_t>(record.personaId));
  return query.Execute() == DB_SUCCESS ? DB_SUCCESS : DB_FAILURE;
}

// ---- handlers ----

int DbOnGetPersona(DbEvent* event) { return DbFetchPersona(static_cast<uint32_t>(event->arg), Word3(event)); }

// Without a waiting word there is no one to take a block, so a late reply is dropped before its
// payload is read.
int DbOnPersonaReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbStatusWord* status = DbTakePendingStatus(msg);
  if (!status) return DB_FAILURE;
  // A record cut short is refused rather than read past the message.
  if (!flag || msg->Len() < kDbPersonaRecordSize) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  DbMemHandle* own = DbMemAlloc(sizeof(DbPersonaResult));
  if (!own) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  auto* block = static_cast<DbPersonaResult*>(own->data);
  // Pool blocks keep old contents, and the copy covers just kDbPersonaRecordSize bytes.
  block->record.Clear();
  std::memcpy(&block->record, payload, kDbPersonaRecordSize);
  block->own = own;
  DbSetStatus(status, reinterpret_cast<intptr_t>(block));
  return DB_SUCCESS;
}

int DbOnDriverModelReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbStatusWord* status = DbTakePendingStatus(msg);
  if (!status) return DB_FAILURE;
  const uint32_t len = msg->Len();
  if (!flag) {
    static const int kRefusal[] = {DB_FAILURE,          DB_INVALID_PERSONA,     DB_INVALID_BODY_TYPE,
                                   DB_INVALID_HAIR_COLOR, DB_INVALID_SKIN_COLOR, DB_INVALID_SHIRT_COLOR,
                                   DB_INVALID_PANTS_COLOR};
    // Results 0 to 6 pick from the table, so 2 gives DB_INVALID_BODY_TYPE; 7 and above, or a
    // refusal under 8 bytes, give DB_FAILURE.
    const uint32_t result = len >= 8 ? commlib::LoadLE32(payload + 4) : 0;
    DbSetStatus(status, result < std::size(kRefusal) ? kRefusal[result] : DB_FAILURE);
    return DB_FAILURE;
  }
  DbMemHandle* own = len >= kDbDriverModelSize ? DbMemAlloc(sizeof(DbDriverModelResult)) : nullptr;
  if (!own) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  auto* block = static_cast<DbDriverModelResult*>(own->data);
  std::memcpy(block->block, payload, kDbDriverModelSize);
  block->own = own;
  DbSetStatus(status, reinterpret_cast<intptr_t>(block));
  return DB_SUCCESS;
}

int DbOnSetPersonaLook(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  auto* args = reinterpret_cast<LookArgs*>(event->arg);
  KMessage* msg;
  uint8_t* payload;
  int r = DB_FAILURE;
  if (args && Online() && DbAllocMsg(&msg, &payload, kLookMsgSize)) {
    // The car numbers end at 16 + 18 = 34, the message size. Byte 11 is not stored below, so it
    // keeps the 0 from here.
    std::memset(payload, 0, kLookMsgSize);
    commlib::StoreLE16(payload, 109);
    commlib::StoreLE16(payload + 2, args->plateCode);
    std::memcpy(payload + 4, args->plateText, 7);  // the eighth byte stays the NUL
    commlib::StoreLE32(payload + 12, args->value);
    std::memcpy(payload + 16, args->carNumbers, sizeof args->carNumbers);
    r = DbSendMsg(msg, nullptr, status, 1, nullptr);
  }
  // The handler owns the copy and frees it on every path, sent or not; deleting a null one does
  // nothing.
  delete args;
  if (r != DB_SUCCESS) DbSetStatus(status, DB_FAILURE);
  return r;
}

int DbOnSetPersonaLookReply(KMessage* msg, int msgId, int flag, uint8_t*) {
  DbStatusWord* status = DbTakePendingStatus(msg);
  if (!status) return DB_FAILURE;
  // The plate answer is told by the message id, so it is tested before the flag.
  DbSetStatus(status, msgId == kPlateTaken ? kPlateTakenStatus : flag ? DB_SUCCESS : DB_FAILURE);
  return DB_SUCCESS;
}

int DbOnSetCurrentVehicle(DbEvent* event) {
  const auto vehicle = static_cast<uint32_t>(event->arg);
  // The local row is updated before the mode test, so it changes offline too; its result does not
  // stop the message.
  DbPlayerSetVehicle(DbGetMyPersonaId(), vehicle);
  if (!Online()) return DB_FAILURE;
  return DbSendShortMsg(163, vehicle, 0, nullptr, 0);
}

int DbOnSetPersonaSettings(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  auto* args = reinterpret_cast<SettingsArgs*>(event->arg);
  KMessage* msg;
  uint8_t* payload;
  int r = DB_FAILURE;
  if (args && DbAllocMsg(&msg, &payload, kSettingsMsgSize)) {
    commlib::StoreLE16(payload, 266);
    commlib::StoreLE32(payload + 2, args->personaId);
    // Five 4-byte values from offset 6 end at 26, so each byte of the message is written and no
    // clearing is needed.
    for (int i = 0; i < 5; ++i) commlib::StoreLE32(payload + 6 + 4 * i, static_cast<uint32_t>(args->model[i]));
    r = DbSendMsg(msg, nullptr, status, 1, nullptr);
  }
  delete args;
  if (r != DB_SUCCESS) DbSetStatus(status, DB_FAILURE);
  return r;
}

int DbOnSetPersonaSettingsReply(KMessage* msg, int, int flag, uint8_t*) { return DbAnswerPendingFlag(msg, flag); }

int DbOnPersonaDeleted(DbEvent* event) {
  DbSendShortMsg(320, static_cast<uint32_t>(event->arg), 0, nullptr, 0);
  // The notice goes out before the link is dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return DbServerDisconnectNow();
}

int DbOnPersonaDeletedReply(KMessage*, int, int, uint8_t*) { return DB_SUCCESS; }

int DbOnGetPersonaOptions(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  if (event->arg == 0) {
    DbSetStatus(status, DB_INVALID_PERSONA);
    return DB_INVALID_PERSONA;
  }
  DbMemHandle* own = DbMemAlloc(sizeof(DbPersonaOptions));
  if (!own) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  auto* options = static_cast<DbPersonaOptions*>(own->data);
  *options = DbPersonaOptions{own, {}};
  // Options 5, 8 and 11 start on and the others off; no message is sent, so the block answers the
  // request at once.
  options->O(5) = options->O(8) = options->O(11) = 1;
  DbSetStatus(status, reinterpret_cast<intptr_t>(options));
  return DB_SUCCESS;
}

int DbOnGetPersonaOptionsReply(KMessage*, int, int, uint8_t*) { return DB_SUCCESS; }

int DbOnSetPersonaOptions(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  auto* args = reinterpret_cast<OptionArgs*>(event->arg);
  int r = DB_FAILURE;
  if (args && args->personaId == 0) {
    r = DB_INVALID_PERSONA;
  } else if (args) {
    DbPersonaOptions options{nullptr, {}};
    std::memcpy(options.option, args->option, sizeof options.option);
    // The request id is 712 but the message sent is 326. The word is left to the reply after a
    // successful send.
    r = DbSendShortMsg(326, args->personaId, DbEncodePersonaOptions(options), status, 1);
    if (r != DB_SUCCESS) r = DB_FAILURE;
  }
  delete args;
  if (r != DB_SUCCESS) DbSetStatus(status, r);
  return r;
}

int DbOnSetPersonaOptionsReply(KMessage* msg, int, int flag, uint8_t*) { return DbAnswerPendingFlag(msg, flag); }

int DbOnGetRaceHistory(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  const auto persona = static_cast<uint32_t>(event->arg);
  if (persona == 0) {
    DbSetStatus(status, DB_INVALID_PERSONA);
    return DB_INVALID_PERSONA;
  }
  // The empty list goes out as the request's context, where the reply handler finds it. When the
  // send fails, no reply will come to free it, so it is freed here.
  DbListResult* list = NewHistory();
  if (!list || DbSendShortMsg(361, persona, 0, status, 1, list) != DB_SUCCESS) {
    DbFreeRaceHistory(reinterpret_cast<intptr_t>(list));
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  return DB_SUCCESS;
}

int DbOnRaceHistoryReply(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  // Message 327 brings no entries: the list made with the request is freed and the word ends as
  // DB_NO_DATA. Other replies are handed to the shared list code.
  if (msgId == kNoHistory) {
    DbPending rec;
    DbStatusWord* status = DbTakePendingStatus(msg, &rec);
    if (!status) return DB_FAILURE;
    DbFreeRaceHistory(reinterpret_cast<intptr_t>(rec.context));
    DbSetStatus(status, DB_NO_DATA);
    return DB_SUCCESS;
  }
  static const DbListPacketLayout kLayout{6, 8, 9, kDbRaceHistoryEntrySize, HistoryFirstRoom};
  return DbListPacketReply(msg, flag, payload, kLayout);
}

int DbOnGetStockVehicleAttributes(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  auto* list = reinterpret_cast<DbStockAttrList*>(event->arg);
  auto fail = [&] {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  };
  if (!list) return fail();
  DBQuery query("StockVehicleAttributes_SelectAll2");
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return fail();
  const int rows = rs.GetRecordCount();
  if (rows < 0) return fail();
  // No rows is a success with null entries, so nothing is allocated for it.
  DbMemHandle* own = rows ? DbMemAlloc(static_cast<uint32_t>(rows) * sizeof(DbStockAttrEntry)) : nullptr;
  if (rows && !own) return fail();
  auto* entries = own ? static_cast<DbStockAttrEntry*>(own->data) : nullptr;
  DbStockAttrEntry row{};
  int32_t state[10];
  rs.BindLong(0, &row.column0, &state[0]);
  for (int c = 1; c <= 6; ++c) rs.BindLong(c, &row.columns1to6[c - 1], &state[c]);
  rs.BindLong(7, &row.column7, &state[7]);
  rs.BindText(8, row.column8, sizeof row.column8, &state[8]);
  rs.BindText(9, row.column9, sizeof row.column9, &state[9]);
  for (int i = 0; i < rows; ++i) {
    // Resets the row so that a column Fetch leaves alone does not keep the previous entry's value.
    row = DbStockAttrEntry{};
    row.columns1to6[0] = kStockAttrFirstColumn;
    if (rs.Fetch(i) != DB_SUCCESS) {
      DbMemFree(own);
      return fail();
    }
    entries[i] = row;
  }
  // The old entries are dropped once the new ones are complete, so a failure above leaves the
  // caller's list as it was.
  DbMemFree(list->own);
  *list = DbStockAttrList{own, static_cast<uint32_t>(rows), entries};
  DbSetStatus(status, DB_SUCCESS);
  return DB_SUCCESS;
}

int DbOnGetAuctionMakes(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  const auto persona = static_cast<int32_t>(event->arg);
  // Persona -1 picks a separate query that takes no parameter.
  DBQuery query(persona == -1 ? "AuctionPersonaMakes_AllDistinct" : "AuctionPersonaMakes_Select");
  if (persona != -1) query.SetParam(0, persona);
  DBRecordset rs;
  // A failed open counts as -1 rows, so it shares the failure path with a list that cannot be
  // made; 0 rows give an empty list.
  const int rows = query.Open(&rs) == DB_SUCCESS ? rs.GetRecordCount() : -1;
  DbListResult* list = rows >= 0 ? DbNewListResult(static_cast<uint32_t>(rows), kDbAuctionMakeEntrySize) : nullptr;
  if (!list) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  DbAuctionMakeEntry row{};
  int32_t state[2];
  rs.BindLong(0, &row.makeId, &state[0]);
  rs.BindText(1, row.make, sizeof row.make, &state[1]);
  auto* entries = static_cast<DbAuctionMakeEntry*>(list->entries);
  for (int i = 0; i < rows; ++i) {
    row = DbAuctionMakeEntry{};
    if (rs.Fetch(i) != DB_SUCCESS) {
      DbFreeAuctionMakes(reinterpret_cast<intptr_t>(list));
      DbSetStatus(status, DB_FAILURE);
      return DB_FAILURE;
    }
    std::memcpy(&entries[i], &row, sizeof row);
  }
  // The count is set once the rows are all in, just before the list is handed over.
  list->count = static_cast<uint32_t>(rows);
  DbSetStatus(status, reinterpret_cast<intptr_t>(list));
  return DB_SUCCESS;
}
