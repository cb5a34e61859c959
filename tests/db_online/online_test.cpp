// Part lists and vehicle records against the stand-in server on loopback: what its store holds
// comes back through the database thread, and replies that end too early fail their requests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "db/dbparts.h"
#include "db/dbvehicle.h"
#include "db_local/localdb.h"
#include "support/packed.h"
#include "../commlib/loopback.h"

namespace {

using testsupport::Copy;

constexpr const char* kKeyText = "8899aabbccddeeff0011223344556677";
constexpr uint32_t kUser = 12;
constexpr uint32_t kPersona = 120;
constexpr int kWaitMs = 20000;

// The server program on a free loopback port, and its SQLite store opened beside it.
class StandIn {
 public:
  bool Start(const std::string& store) {
    port_ = loopback::FreePort();
    host::RegSetString(host::RegRoot::LocalMachine, kDbSettingsKey, "DBConnectionKey", kKeyText);
    host::RegSetString(host::RegRoot::LocalMachine, kDbSettingsKey, "LBServer", "127.0.0.1");
    host::RegSetDword(host::RegRoot::LocalMachine, kDbSettingsKey, "DBServerPort", port_);
    const std::string program = std::string(CALDREVO_BUILD_DIR) + "/tools/dbserver/dbserver";
    const std::string port = std::to_string(port_);
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), "--port", port.c_str(), "--db", store.c_str(), nullptr);
      _exit(127);
    }
    if (pid_ < 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (int s = loopback::RawConnect(port_); s >= 0) {
        ::close(s);
        // The schema is in place once it listens.
        return sqlite3_open(store.c_str(), &db_) == SQLITE_OK && sqlite3_busy_timeout(db_, 5000) == SQLITE_OK;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~StandIn() {
    sqlite3_close(db_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Runs statements on the server's store; the error text, empty when they ran.
  std::string Exec(const std::string& sql) {
    char* error = nullptr;
    std::string text;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) text = error ? error : "?";
    sqlite3_free(error);
    return text;
  }
  int64_t Count(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
  }

 private:
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  sqlite3* db_ = nullptr;
};

// The service logged in to the stand-in as persona 120.
class Online : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(install_.env.path("store.db")));
    DbServerSetAddress("");
    ASSERT_EQ(DbCreateLocalCopy(), 1);
    ASSERT_EQ(DbStart(), DB_SUCCESS);
    ASSERT_EQ(DbWaitStatus(&gDbService.startModeStatus, 5, kWaitMs), DB_SUCCESS);
    uint8_t key[kDbMaxKeyBlock] = {0};
    uint32_t length = 0;
    ASSERT_TRUE(DbLoadConnectionKey(key, &length));
    DbStatusWord login{0};
    DbServerLoginPersona(kUser, kPersona, "Sprocket", key, length, 0, 0, 0, &login);
    explicit_bzero(key, sizeof key);
    ASSERT_EQ(DbWaitStatus(&login, 5, kWaitMs), DB_SUCCESS);
    ASSERT_EQ(DbGetMode(), kDbModeOnline);
  }
  void TearDown() override { DbStop(); }
  static intptr_t Wait(DbStatusWord& status) { return DbWaitStatus(&status, 5, kWaitMs); }
  // A car's records through event 210; the final status word in *code.
  static DbVehRecords* ReadRecords(uint32_t car, intptr_t* code) {
    DbStatusWord status{0};
    DbVehRecords* records = nullptr;
    DbGetVehRecords(car, &records, &status);
    *code = Wait(status);
    return records;
  }

  dblocal::Install install_;
  StandIn server_;
};

TEST_F(Online, PartListNamesTheOwnersPartsAndTheCatalogueFillsThem) {
  ASSERT_EQ(server_.Exec("INSERT INTO parts VALUES (90002, 120, 2101), (90001, 120, 6101), (90005, 121, 6101)"), "");
  DbStatusWord status{0};
  ASSERT_EQ(DbGetPartList(kPersona, &status), DB_SUCCESS);
  const intptr_t result = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  auto* list = reinterpret_cast<DbPartListResult*>(result);
  ASSERT_EQ(list->count, 2u);  // not the other owner's part
  EXPECT_EQ(Copy(list->records[0].mPartId), 90001u);
  EXPECT_EQ(Copy(list->records[1].mPartId), 90002u);
  // The branded parts come from the client's own catalogue, where the reply stored the parts.
  EXPECT_EQ(Copy(list->records[0].mBrandedPartId), 6101u);
  EXPECT_EQ(Copy(list->records[1].mBrandedPartId), 2101u);
  DbFreePartList(result);

  // An owner without parts is told so.
  ASSERT_EQ(DbGetPartList(999, &status), DB_SUCCESS);
  EXPECT_EQ(Wait(status), DB_NO_DATA);
  EXPECT_EQ(DbPendingCount(), 0);
}

TEST_F(Online, PartListOfAFullOwnerStopsAtWhatItsCountCanSay) {
  // 300 parts: the one-byte count names the first 255.
  ASSERT_EQ(server_.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                         " INSERT INTO parts SELECT 200000 + i, 77, 6101 FROM n"),
            "");
  DbStatusWord status{0};
  DbGetPartList(77, &status);
  const intptr_t result = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  auto* list = reinterpret_cast<DbPartListResult*>(result);
  ASSERT_EQ(list->count, 255u);
  EXPECT_EQ(Copy(list->records[0].mPartId), 200001u);
  EXPECT_EQ(Copy(list->records[254].mPartId), 200255u);
  EXPECT_EQ(Copy(list->records[254].mBrandedPartId), 6101u);
  DbFreePartList(result);
}

TEST_F(Online, VehicleRecordsAreReadAndDeletedOnTheServer) {
  ASSERT_EQ(server_.Exec("INSERT INTO vehicle_records(car_id, track_id, wins, top_speed, best_lap)"
                         " VALUES (70001, 9, 4, 190.6, 95.4), (70001, 4, 0, 70000, 81.5), (70002, 4, 1, 120, 60)"),
            "");
  intptr_t code = 0;
  DbVehRecords* records = ReadRecords(70001, &code);
  ASSERT_EQ(code, DB_SUCCESS);
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(records->recordCount, 2u);
  EXPECT_EQ(records->historyCount, 0u);
  const DbVehRecord& track4 = *records->records[0];
  const DbVehRecord& track9 = *records->records[1];
  EXPECT_EQ(track4.trackID, 4u);
  EXPECT_EQ(track9.trackID, 9u);
  for (const DbVehRecord* r : {&track4, &track9}) {
    EXPECT_EQ(r->carID, 70001u);
    EXPECT_EQ(r->playerID, kPersona);  // the records are read for the one logged in
    EXPECT_EQ(r->numberRaces, 0u);     // the reply does not carry them
  }
  EXPECT_EQ(track9.numberWins, 4u);
  EXPECT_FLOAT_EQ(track9.topSpeed, 191.0f);  // whole numbers on the wire
  EXPECT_FLOAT_EQ(track9.bestLapTime, 95.0f);
  EXPECT_FLOAT_EQ(track4.topSpeed, 65535.0f);  // held at the field's end, not wrapped
  DbFreeVehRecords(records);

  DbStatusWord status{0};
  DbDeleteVehRecords(70001, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM vehicle_records WHERE car_id = 70001"), 0);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM vehicle_records WHERE car_id = 70002"), 1);

  EXPECT_EQ(ReadRecords(70001, &code), nullptr);
  EXPECT_EQ(code, DB_STATUS_NULL);  // none left
  EXPECT_EQ(DbPendingCount(), 0);
}

TEST_F(Online, RacesAndHistoryStayLocalWhileOnline) {
  DbVehRaceReport report{};
  report.carId = 70003;
  report.trackId = 9;
  report.historyFlag = 1;  // a history row too, were it recorded
  DbStatusWord status{0};
  DbRecordVehRace(report, &status);
  EXPECT_EQ(Wait(status), DB_STATUS_NULL);  // nothing is done online
  DbDeleteVehHistory(70003, &status);
  EXPECT_EQ(Wait(status), DB_NOT_IMPLEMENTED);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM vehicle_records"), 0);

  // Back on the local database the race was not recorded there either.
  DbOpenLocalMode(&status);
  ASSERT_EQ(Wait(status), DB_SUCCESS);
  intptr_t code = 0;
  DbVehRecords* records = ReadRecords(70003, &code);
  ASSERT_TRUE(code == DB_SUCCESS && records) << code;
  EXPECT_EQ(records->recordCount + records->historyCount, 0u);  // neither a record nor a history row
  DbFreeVehRecords(records);
}

TEST_F(Online, RepliesThatEndTooEarlyFailTheirRequests) {
  ASSERT_EQ(server_.Exec("INSERT INTO parts VALUES (90001, 120, 6101), (90002, 120, 2101);"
                         "INSERT INTO vehicle_records(car_id, track_id, wins) VALUES (70001, 9, 1), (70001, 4, 2)"),
            "");
  struct Case {
    int request;       // 172 or 210
    uint32_t subject;  // the owner or the car
    int length;        // the reply's bytes that go out
    const char* what;
  };
  const Case cases[] = {
      {172, kPersona, 2, "no count"},
      {172, kPersona, 10, "one entry and a half of two"},
      {172, 999, 3, "a failure that cannot name its request"},
      {172, 999, 6, "a failure whose result word is cut"},  // not taken for "no parts"
      {210, 70001, 6, "no car id"},
      {210, 70001, 20, "half of the first entry"},
      {210, 70001, 37, "the second entry a byte short"},
  };
  const uint32_t connection = DbServerConnection();
  ASSERT_NE(connection, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.request) + " cut to " + std::to_string(c.length) + ": " + c.what);
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO reply_cuts VALUES (" + std::to_string(c.request) + ", " +
                           std::to_string(c.length) + ")"),
              "");
    DbStatusWord status{0};
    DbVehRecords* records = nullptr;
    if (c.request == 172) DbGetPartList(c.subject, &status);
    else DbGetVehRecords(c.subject, &records, &status);
    EXPECT_EQ(Wait(status), DB_FAILURE);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(DbPendingCount(), 0);
    // Refused by the request's own handler, not by a dropped connection.
    ASSERT_EQ(DbServerConnection(), connection);
    ASSERT_EQ(server_.Exec("DELETE FROM reply_cuts"), "");
  }
  // Whole replies go through again on the same connection.
  DbStatusWord status{0};
  DbGetPartList(kPersona, &status);
  const intptr_t result = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  EXPECT_EQ(reinterpret_cast<DbPartListResult*>(result)->count, 2u);
  DbFreePartList(result);
  EXPECT_EQ(DbServerConnection(), connection);
}

TEST_F(Online, AReplyTooShortForItsIdEndsTheConnectionAndFailsTheRequest) {
  ASSERT_EQ(server_.Exec("INSERT INTO vehicle_records(car_id, track_id) VALUES (70001, 9);"
                         "INSERT INTO reply_cuts VALUES (210, 1)"),
            "");
  const int told = FeServerLostCount();
  intptr_t code = 0;
  EXPECT_EQ(ReadRecords(70001, &code), nullptr);
  EXPECT_EQ(code, DB_FAILURE);
  EXPECT_EQ(DbPendingCount(), 0);
  EXPECT_EQ(DbServerConnection(), 0u);
  EXPECT_EQ(FeServerLostCount(), told + 1);
}

}  // namespace
