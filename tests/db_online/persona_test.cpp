// The persona against the stand-in server: the record with its driver model, the refusals the
// server can give at each step (scripted through its state_refusals table), a server that dies
// while a persona is being fetched, the plate, the options' bits, the race history, the current
// vehicle, and the local lists.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/dbcatevents.h"
#include "catalog/dbvehicles.h"
#include "commlib/bytes.h"
#include "db/dbcode.h"
#include "db/dbpersona.h"
#include "db/dbplayerstate.h"
#include "db_online/standin.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "support/packed.h"

namespace {

using namespace dbonline;

class Persona : public Online {
 protected:
  void SetUp() override {
    Online::SetUp();
    // car_numbers packs the numbers two characters to a car without separators, so '071120000000'
    // reads back as "07" for the first car and "11" for the second. The model values 3, 1, 4, 1, 5
    // are the ones the record test expects in driverModel.
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO persona_records(persona_id, name, dl_number, bank, cars, car_numbers,"
                           " plate_code, plate_text, look_value, vehicle_id, model1, model2, model3, model4, model5)"
                           " VALUES (120, 'Sprocket', 'D-4471', 32000, 2, '071120000000', 17, 'SPRK1', 9, 0,"
                           " 3, 1, 4, 1, 5)"),
              "");
    // The stand-in's 8-byte table comes with the first request and stays kept: let it come
    // before anything counts the pool's blocks.
    DbStatusWord table{0}, nudge{0};
    DbGetIdPairTable(&table);
    DbGetTunables(&nudge);
    DbFreeIdPairTable(Wait(table));
    DbFreeTunables(Wait(nudge));
    // The two requests above were logged as well. Emptying the log last lets the tests compare
    // Logged with exact counts, including 0.
    ASSERT_EQ(server_.Exec("DELETE FROM state_log"), "");
  }
  int64_t Logged(int id) { return server_.Count("SELECT COUNT(*) FROM state_log WHERE id = " + std::to_string(id)); }
  // The highest seq wins, so after several requests with the same id this gives the payload of the
  // latest one. Callers read fields at fixed byte offsets from its start, so the request must
  // already have been logged.
  std::vector<uint8_t> LastLogged(int id) {
    // The log keeps blobs; hex() gives them as text.
    return StandIn::Unhex(server_.Text("SELECT hex(payload) FROM state_log WHERE id = " + std::to_string(id) +
                                       " ORDER BY seq DESC LIMIT 1"));
  }
};

TEST_F(Persona, TheRecordComesWithItsDriverModel) {
  // Taken before the request, so that the comparison at the end covers whatever the fetch
  // allocates. One DbFreePersona has to bring the count back to this value.
  const int32_t before = DbMemOutstanding();
  DbStatusWord status{0};
  DbGetPersona(kPersona, &status);
  const intptr_t result = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  // A reference into the result block, not a copy: it must not be used after DbFreePersona.
  const PersonaRecord& p = reinterpret_cast<const DbPersonaResult*>(result)->record;
  EXPECT_EQ(testsupport::Copy(p.personaId), kPersona);
  EXPECT_STREQ(p.name, "Sprocket");
  EXPECT_STREQ(p.dlNumber, "D-4471");
  EXPECT_EQ(testsupport::Copy(p.bankBalance), 32000);
  EXPECT_EQ(testsupport::Copy(p.carCount), 2);
  EXPECT_STREQ(p.carNumbers[0], "07");
  EXPECT_STREQ(p.carNumbers[1], "11");
  EXPECT_STREQ(p.plateText, "SPRK1");
  EXPECT_EQ(testsupport::Copy(p.lookValue), 9u);
  // 264 is the driver model step, the same id the refusal cases below script. Finding it here
  // together with the persona id shows that the second reply was stored in the record beside the
  // first.
  EXPECT_EQ(testsupport::Copy(p.modelMsgId), 264);
  EXPECT_EQ(testsupport::Copy(p.modelPersonaId), kPersona);
  const int32_t model[5] = {3, 1, 4, 1, 5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(testsupport::Copy(p.driverModel[i]), model[i]);
  DbFreePersona(result);
  EXPECT_EQ(DbMemOutstanding(), before) << "the driver model's block was freed";
}

// A refused driver model frees the persona block and leaves the refusal's code.
TEST_F(Persona, EachRefusalOfEachStepLeavesItsCode) {
  struct Case {
    int msg;
    const char* answer;
    int result;
    intptr_t code;
  };
  // Both the step and the result decide the code. For 264 the results 1, 2, 3 and 6 each have a
  // code of their own, while 99 falls back to DB_FAILURE; a refused 108 with result 131 gives
  // DB_FAILURE too.
  const Case cases[] = {
      {264, "fail", 3, DB_INVALID_HAIR_COLOR}, {264, "fail", 1, DB_INVALID_PERSONA},
      {264, "fail", 2, DB_INVALID_BODY_TYPE},  {264, "fail", 6, DB_INVALID_PANTS_COLOR},
      {264, "fail", 99, DB_FAILURE},           {108, "fail", 131, DB_FAILURE},
  };
  for (const Case& c : cases) {
    // The previous case's row goes first, so just one refusal is in force. Otherwise a leftover
    // 264 row could decide the outcome of a later case.
    ASSERT_EQ(server_.Exec("DELETE FROM state_refusals; INSERT INTO state_refusals VALUES (" + std::to_string(c.msg) +
                           ", '" + c.answer + "', " + std::to_string(c.result) + ")"),
              "");
    const int32_t before = DbMemOutstanding();
    DbStatusWord status{0};
    DbGetPersona(kPersona, &status);
    EXPECT_EQ(Wait(status), c.code) << c.msg << " refused with " << c.result;
    EXPECT_EQ(DbMemOutstanding(), before) << "nothing is left behind";
  }
  // An unknown persona: the server refuses the first step.
  ASSERT_EQ(server_.Exec("DELETE FROM state_refusals"), "");
  DbStatusWord unknown{0};
  // No row exists for 4242 and the scripted refusals are gone, so this failure is the server's own
  // answer.
  DbGetPersona(4242, &unknown);
  EXPECT_EQ(Wait(unknown), DB_FAILURE);
}

TEST_F(Persona, AServerThatDiesMeanwhileEndsTheFetchWithThree) {
  // 'silence' leaves both requests unanswered, which keeps them open until the server is killed.
  ASSERT_EQ(server_.Exec("INSERT INTO state_refusals VALUES (108, 'silence', 0), (361, 'silence', 0)"), "");
  DbStatusWord persona{0}, history{0};
  DbGetRaceHistory(kPersona, &history);
  DbGetPersona(kPersona, &persona);
  // The kill must come after the server has received the persona request; otherwise the test would
  // only show a request that could not be sent. The log row is the sign that it arrived, and the
  // status word still at DB_TASK_EXECUTING shows that no answer came.
  for (int waited = 0; waited < kWaitMs && Logged(108) == 0; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(Logged(108), 1);
  EXPECT_EQ(persona.load(), DB_TASK_EXECUTING);
  server_.Kill();
  EXPECT_EQ(Wait(persona), DB_FAILURE);
  EXPECT_EQ(Wait(history), DB_FAILURE);
}

TEST_F(Persona, ThePlateIsSetUnlessAnotherPersonaHasIt) {
  // Six numbers of two characters, each with its NUL, make 18 bytes. The server's column holds
  // them without the NULs, hence "091202030405" below.
  const char numbers[18] = {'0', '9', 0, '1', '2', 0, '0', '2', 0, '0', '3', 0, '0', '4', 0, '0', '5', 0};
  DbStatusWord status{0};
  DbSetPersonaLook(kPersona, 1, 0x4142, numbers, 77, "NEWPLATE", &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  const auto sent = LastLogged(109);
  // The checked offsets add up: 2 bytes, the 2-byte plate code at 2, the 8-byte plate text at 4
  // and the 4-byte look value at 12 make 16, which leaves 18 for the numbers. "NEWPLATE" has eight
  // characters, so its last one gives way to the NUL.
  ASSERT_EQ(sent.size(), 34u);
  EXPECT_EQ(commlib::LoadLE16(sent.data() + 2), 0x4142);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.data() + 4)), "NEWPLAT") << "seven characters and a NUL";
  EXPECT_EQ(commlib::LoadLE32(sent.data() + 12), 77u);
  EXPECT_EQ(server_.Text("SELECT car_numbers FROM persona_records WHERE persona_id = 120"), "091202030405");

  ASSERT_EQ(server_.Exec("INSERT INTO persona_records(persona_id, name, plate_text) VALUES (121, 'Other', 'TAKEN')"), "");
  DbSetPersonaLook(kPersona, 1, 1, numbers, 0, "TAKEN", &status);
  // The refusal for a plate reaches the caller as the plain number 18, whereas the scripted result
  // 131 further down becomes DB_FAILURE.
  EXPECT_EQ(Wait(status), 18);
  // The stand-in's word list is refused the same way, in any case and anywhere in the text.
  DbSetPersonaLook(kPersona, 1, 1, numbers, 0, "xRuDe1", &status);
  EXPECT_EQ(Wait(status), 18);
  // Neither refused call touched the stored plate; it is still the one from the first, accepted
  // call.
  EXPECT_EQ(server_.Text("SELECT plate_text FROM persona_records WHERE persona_id = 120"), "NEWPLAT");
  ASSERT_EQ(server_.Exec("INSERT INTO state_refusals VALUES (109, 'fail', 131)"), "");
  DbSetPersonaLook(kPersona, 1, 1, numbers, 0, "FREE", &status);
  EXPECT_EQ(Wait(status), DB_FAILURE);
}

TEST_F(Persona, OptionsTravelAsTheirBits) {
  DbStatusWord status{0};
  DbGetPersonaOptions(kPersona, &status);
  const intptr_t defaults = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(defaults));
  auto* options = reinterpret_cast<DbPersonaOptions*>(defaults);
  EXPECT_EQ(DbEncodePersonaOptions(*options), (1u << 10) | (1u << 4) | (1u << 7)) << "O5, O8 and O11";
  DbFreePersonaOptions(defaults);
  DbGetPersonaOptions(0, &status);
  EXPECT_EQ(Wait(status), DB_INVALID_PERSONA);

  DbPersonaOptions only5{nullptr, {}};
  only5.O(5) = 1;
  DbSetPersonaOptions(&status, kPersona, &only5);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  // O5 travels as bit 10, so with only that option set the word is 1 << 10 = 1024, read
  // little-endian six bytes into the payload.
  EXPECT_EQ(commlib::LoadLE32(LastLogged(326).data() + 6), 1024u);
  EXPECT_EQ(server_.Count("SELECT options FROM persona_records WHERE persona_id = 120"), 1024);
  DbSetPersonaOptions(&status, 0, &only5);
  EXPECT_EQ(Wait(status), DB_INVALID_PERSONA);
  DbSetPersonaOptions(&status, kPersona, nullptr);
  EXPECT_EQ(Wait(status), DB_FAILURE);

  DbPersonaOptions back{nullptr, {}};
  // 0x7FF has eleven bits set, yet the twelve options O4 to O15 all read 1, so the options do not
  // map one to one onto these bits. The second decode reuses the same struct: O4 going back to 0
  // shows that a decode also clears options whose bit is absent.
  DbDecodePersonaOptions(0x7FF, &back);
  for (int n = 4; n <= 15; ++n) EXPECT_EQ(back.O(n), 1) << "O" << n;
  DbDecodePersonaOptions(1, &back);
  EXPECT_EQ(back.O(13), 1);
  EXPECT_EQ(back.O(4), 0);
  EXPECT_EQ(back.O(12), 1);
}

TEST_F(Persona, TheRaceHistoryInPacketsOrNone) {
  DbStatusWord status{0};
  DbGetRaceHistory(0, &status);
  EXPECT_EQ(Wait(status), DB_INVALID_PERSONA);
  EXPECT_EQ(Logged(361), 0) << "persona 0 asks nothing";

  DbGetRaceHistory(kPersona, &status);
  EXPECT_EQ(Wait(status), DB_NO_DATA) << "327: no races yet";

  // With history_packet at 2, the five rows are meant to span several packets, so the client has
  // to join them into one list. Each row gets its own track id, 1 to 5, to make the order visible.
  std::string sql = "INSERT INTO state_settings VALUES ('history_packet', 2);";
  for (int i = 0; i < 5; ++i)
    sql += "INSERT INTO race_history(persona_id, track_id, place, race_time, winnings) VALUES (120, " +
           std::to_string(i + 1) + ", 1, 9000, 10);";
  ASSERT_EQ(server_.Exec(sql), "");
  DbGetRaceHistory(kPersona, &status);
  const intptr_t list = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(list)) << list;
  const auto* history = reinterpret_cast<const DbListResult*>(list);
  ASSERT_EQ(history->count, 5u);
  // Entries lie 32 bytes apart with the track id at offset 4: for i = 3 the read is at byte 100
  // and must give 4.
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(commlib::LoadLE32(static_cast<const uint8_t*>(history->entries) + i * 32 + 4), i + 1);
  DbFreeRaceHistory(list);

  // A packet that claims more entries than it carries.
  ASSERT_EQ(server_.Exec("INSERT INTO reply_cuts VALUES (361, 50)"), "");
  DbGetRaceHistory(kPersona, &status);
  EXPECT_EQ(Wait(status), DB_FAILURE);
}

TEST_F(Persona, TheCurrentVehicleGoesToTheServerOnlyOnline) {
  DbStatusWord status{0};
  // The temporary vector lives only until the end of this statement, so the call has to take the
  // five values before it returns. The query below checks the first and last together: 9 * 10 + 5
  // = 95.
  DbSetPersonaSettings(kPersona, std::vector<int32_t>{9, 8, 7, 6, 5}.data(), &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  EXPECT_EQ(server_.Count("SELECT model1 * 10 + model5 FROM persona_records WHERE persona_id = 120"), 95);

  // This call takes no status word, so DB_SUCCESS says nothing yet about the server's store.
  ASSERT_EQ(DbSetCurrentVehicle(70001), DB_SUCCESS);
  // The stand-in logs a request before it stores what the request carries: wait for the store.
  const char* const stored = "SELECT vehicle_id FROM persona_records WHERE persona_id = 120";
  for (int waited = 0; waited < kWaitMs && server_.Count(stored) != 70001; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server_.Count(stored), 70001);

  DbStatusWord local{0};
  DbOpenLocalMode(&local);
  ASSERT_EQ(Wait(local), DB_SUCCESS);
  // Counted only after the switch to local mode has finished, so that the switch's own event
  // cannot disturb the comparison.
  const int queued = DbEventCount();
  EXPECT_EQ(DbSetCurrentVehicle(5), DB_FAILURE);
  EXPECT_EQ(DbEventCount(), queued) << "nothing posted";
}

// Output lines of the sqlite3 program running a saved query's own SQL on the shipped database.
std::vector<std::string> SavedQueryRows(const std::string& name) {
  const std::string db = dblocal::ShippedDb();
  char dir[] = "/tmp/savedquery_XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string sql = std::string(dir) + "/q.sql";
  // Two runs of the program: the first writes the query's text to q.sql, the second executes that
  // file. The && keeps the second from running if the first fails, and the result is then an empty
  // list.
  const std::string dump = "sqlite3 -readonly '" + db + "' \"SELECT SqlText FROM SavedQuery WHERE Name = '" + name +
                           "'\" > '" + sql + "' && sqlite3 -readonly '" + db + "' < '" + sql + "'";
  std::vector<std::string> rows;
  if (FILE* p = popen(dump.c_str(), "r")) {
    // A row comes back as one string only if it fits in 511 characters including its newline;
    // fgets would hand over a longer one in pieces.
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      std::string row = line;
      if (!row.empty() && row.back() == '\n') row.pop_back();
      rows.push_back(row);
    }
    pclose(p);
  }
  std::filesystem::remove_all(dir);
  return rows;
}

TEST_F(Persona, TheFrontEndsListsAgreeWithTheSqlite3ProgramOnTheSavedQueries) {
  ASSERT_EQ(gFeCaches.sponsorCars, nullptr) << "no sponsored cars ahead of the stock list";
  Quelm_LoadVehicleList();
  std::vector<std::string> ours;
  // A lambda without captures converts to a plain function pointer, so the vector travels through
  // the user argument.
  Quelm_EnumAllVehicles([](uint32_t vehicle, int32_t, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(vehicle));
    return 1;
  }, &ours);
  std::vector<std::string> theirs;
  for (const std::string& row : SavedQueryRows("StockVehicleAttributes_SelectAll2"))
    theirs.push_back(row.substr(0, row.find('|')));
  // SavedQueryRows returns nothing when the program or the directory fails, and two empty lists
  // would compare equal. The comparison after it covers order as well as content.
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours, theirs);
  Quelm_FreeVehicleList();

  // The skins: id and name of each row, in the query's order; the front end keeps the list whole.
  Quelm_LoadSkinList();
  const std::vector<std::string> skinRows = SavedQueryRows("PTSkin_SelectAllIDsWithNamePT");
  ASSERT_FALSE(skinRows.empty());
  EXPECT_EQ(Quelm_SkinCount(), skinRows.size());
  Quelm_FreeSkinList();
  DbSkinNameList skins{};
  DbStatusWord status{0};
  DbGetSkinNameList(&skins, &status);
  ASSERT_EQ(Wait(status), DB_SUCCESS);
  ASSERT_EQ(skins.count, skinRows.size());
  for (uint32_t i = 0; i < skins.count; ++i) {
    const std::string& row = skinRows[i];
    EXPECT_EQ(row.substr(0, row.find('|')), std::to_string(skins.entries[i].skinId)) << i;
    // sqlite3 separates columns with '|'. The id is the text before the first one and the name the
    // text after the last, whatever columns lie between.
    EXPECT_EQ(row.substr(row.rfind('|') + 1), skins.entries[i].name) << i;
  }
  DbFreeSkinNameList(&skins);
}

TEST_F(Persona, TheLocalListsComeFromTheirSavedQueries) {
  DbStockAttrList attrs{};
  DbStatusWord status{0};
  DbGetStockVehicleAttributes(&attrs, &status);
  ASSERT_EQ(Wait(status), DB_SUCCESS);
  ASSERT_GT(attrs.count, 0u);
  EXPECT_EQ(attrs.entries[0].column0, 1001);
  EXPECT_EQ(attrs.entries[0].columns1to6[0], 3) << "the class";
  // columns1to6 starts at column 1, so index 3 is column 4 of the query.
  EXPECT_EQ(attrs.entries[0].columns1to6[3], 1969) << "the year it came out";
  EXPECT_STRNE(attrs.entries[0].column9, "");
  DbFreeStockVehicleAttributes(&attrs);
  EXPECT_EQ(attrs.entries, nullptr);

  DbGetAuctionMakes(-1, &status);
  const intptr_t all = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(all));
  const auto* makes = reinterpret_cast<const DbListResult*>(all);
  EXPECT_GT(makes->count, 0u);
  EXPECT_STRNE(static_cast<const DbAuctionMakeEntry*>(makes->entries)[0].make, "");
  DbFreeAuctionMakes(all);
  // A make filter that matches nothing still yields a list, with count 0, rather than a status
  // code like the race history's DB_NO_DATA. That empty list needs freeing too.
  DbGetAuctionMakes(987654, &status);
  const intptr_t none = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(none));
  EXPECT_EQ(reinterpret_cast<const DbListResult*>(none)->count, 0u);
  DbFreeAuctionMakes(none);
  EXPECT_EQ(DbGetMyPersonaId(), kPersona);
}

TEST_F(Persona, ADeletedPersonaIsToldAndTheLinkDropped) {
  DbPersonaDeleted(kPersona);
  // There is no status word to wait on here either; the connection id falling to 0 marks the end.
  // The log is read after that, and its single 320 shows that the server got the message before
  // the link went.
  for (int waited = 0; waited < kWaitMs && DbServerConnection() != 0; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(DbServerConnection(), 0u);
  EXPECT_EQ(Logged(320), 1);
}

}  // namespace
