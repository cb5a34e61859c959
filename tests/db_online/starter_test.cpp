// A persona just created logs in with its starter car: the stand-in gives it its record, its cash
// and that car, once. With the login stand-in's store named, a persona login speaks only for a
// persona that store gives the account.
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "db/dbserver.h"
#include "db_online/standin.h"

namespace {

using namespace dbonline;

constexpr uint32_t kNewPersona = 131;
constexpr uint32_t kRoadmaster = 1002;

class Starter : public Online {
 protected:
  uint32_t LoginPersona() const override { return kNewPersona; }
  uint32_t StarterVehicle() const override { return kRoadmaster; }
};

TEST_F(Starter, TheNewPersonaGetsItsRecordCashAndCar) {
  const std::string id = std::to_string(kNewPersona);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM persona_records WHERE persona_id = " + id + " AND cars = 1"), 1);
  EXPECT_EQ(server_.Count("SELECT cash FROM wallets WHERE persona_id = " + id), 5000);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM store_parts p JOIN store_vehicles v ON v.vehicle_id = p.part_id"
                          " WHERE p.owner_id = " + id + " AND p.branded_part_id = 1002"),
            1);
  EXPECT_EQ(server_.Count("SELECT vehicle_id FROM persona_records WHERE persona_id = " + id),
            server_.Count("SELECT part_id FROM store_parts WHERE owner_id = " + id));
}

// The login that made the persona brings the mayor's letter, and the starter cheque waits; the city's
// figures come with every login.
TEST_F(Starter, TheFirstLoginBringsTheLetterAndTheStarterCheque) {
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM paychecks WHERE kind = 3 AND amount = 1000 AND persona_id = " +
                          std::to_string(kNewPersona)),
            1);
  EXPECT_EQ(DbTakeMayorLetterFlag(1), 1);
  EXPECT_EQ(DbTakePaycheckFlag(1), 1);
  double product = 0.0;
  uint32_t figures[4] = {};
  DbGetHomeFigures(&product, figures);
  EXPECT_EQ(product, 48215730.5);
  EXPECT_EQ(figures[0], 18342u);
  EXPECT_EQ(figures[1], 2150u);
  EXPECT_EQ(figures[2], 3u);
  EXPECT_EQ(figures[3], 6u);
}

// A persona that was made before: no letter, and the paycheck bit only while paychecks wait.
class Returning : public Online {};

TEST_F(Returning, NoLetterAndThePaycheckBitFollowsTheWaitingPaychecks) {
  EXPECT_EQ(DbTakeMayorLetterFlag(1), 0);
  const bool waiting = server_.Count("SELECT COUNT(*) FROM paychecks WHERE persona_id = " + std::to_string(kPersona)) > 0;
  EXPECT_EQ(DbTakePaycheckFlag(1), waiting ? 1 : 0);
}

// The accounts store as the login stand-in keeps it: persona 120 is user 12's, 140 someone else's.
class Accounts : public Online {
 protected:
  void PrepareServer() override {
    const std::string path = install_.env.path("netplay.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE personas(game_user_id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL,"
                           " game TEXT, shard_id INTEGER, name TEXT);"
                           "INSERT INTO personas VALUES (120, 12, 'Caldrevo', 1, 'Sprocket'), (140, 99, 'Caldrevo', 1, 'Other');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    server_.accounts = path;
  }
};

TEST_F(Accounts, TheAccountsOwnPersonaLogsIn) { EXPECT_EQ(loginStatus_, DB_SUCCESS); }

class ForeignPersona : public Accounts {
 protected:
  uint32_t LoginPersona() const override { return 140; }
  bool LoginRefused() const override { return true; }
};

TEST_F(ForeignPersona, AnotherAccountsPersonaIsRefused) {
  EXPECT_NE(loginStatus_, DB_SUCCESS);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM personas WHERE id = 140"), 0);
}

// The login stand-in gave user 12 a session key: the link is keyed with it, as the client keys its
// side with the key of its login block, and no longer with the settings' key.
constexpr uint8_t kSession[32] = {0x69, 0x93, 0x82, 0x00, 0x8e, 0x32, 0x5e, 0x08, 0xb5, 0x2a, 0xe0,
                                  0x75, 0xb3, 0x80, 0x64, 0x41, 0x30, 0xfb, 0x3a, 0xf2, 0xfa, 0xd2,
                                  0x0f, 0x4f, 0xa5, 0x9d, 0xcf, 0x23, 0x06, 0x8c, 0x6e, 0xc6};

class SessionKeyed : public Accounts {
 protected:
  void PrepareServer() override {
    Accounts::PrepareServer();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(server_.accounts.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE session_keys(digest BLOB PRIMARY KEY, session_key BLOB, customer_id INTEGER,"
                           " accepted INTEGER);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // An older key of the same user, and another user's newer one: neither is taken.
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO session_keys VALUES (?, ?, ?, ?)", -1, &st, nullptr), SQLITE_OK);
    const uint8_t old[32] = {1, 2, 3};
    const uint8_t foreign[32] = {4, 5, 6};
    const struct {
      const uint8_t* key;
      int customer, accepted;
    } rows[] = {{old, 12, 100}, {kSession, 12, 200}, {foreign, 99, 300}};
    for (int i = 0; i < 3; ++i) {
      const uint8_t digest[1] = {static_cast<uint8_t>(i)};
      sqlite3_bind_blob(st, 1, digest, 1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(st, 2, rows[i].key, 32, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 3, rows[i].customer);
      sqlite3_bind_int(st, 4, rows[i].accepted);
      ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  bool SessionKey(uint8_t* key, uint32_t* length) const override {
    std::memcpy(key, kSession, sizeof kSession);
    *length = sizeof kSession;
    return true;
  }
};

TEST_F(SessionKeyed, ThePersonaLogsInOverALinkKeyedWithTheSessionKey) {
  EXPECT_EQ(loginStatus_, DB_SUCCESS);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM personas WHERE id = 120"), 1);
}

class SettingsKeyWithASession : public SessionKeyed {
 protected:
  bool SessionKey(uint8_t*, uint32_t*) const override { return false; }
  bool LoginRefused() const override { return true; }
};

TEST_F(SettingsKeyWithASession, AClientKeyedOtherwiseIsNotUnderstood) {
  EXPECT_NE(loginStatus_, DB_SUCCESS);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM personas WHERE id = 120"), 0);
}

}  // namespace
