// A persona just created logs in with its starter car: the stand-in gives it its record, its cash
// and that car, once. With the login stand-in's store named, a persona login speaks only for a
// persona that store gives the account.
#include <sqlite3.h>

#include <string>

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

}  // namespace
