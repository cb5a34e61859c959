// The player's running state against the stand-in server: the checksums of the player-state
// blocks (checked by the stand-in and by Python), the racers' cars in the start reports, the kept
// 8-byte table, the paycheck list in packets and its acknowledgements, the tunables record, and
// replies cut short or overstating their counts.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/packed.h"
#include "cars/carload.h"
#include "catalog/apttypes.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbphysics.h"
#include "commlib/bytes.h"
#include "db/dbplayerstate.h"
#include "db_online/standin.h"
#include "platform/mem.h"

namespace {

using namespace dbonline;

class PlayerState : public Online {
 protected:
  // Python's own sum of the payload with the checksum field as 0.
  static uint32_t PythonSum(const std::string& hex) {
    const std::string cmd =
        "python3 -c \"import sys; b=bytearray.fromhex(sys.argv[1]); b[2:6]=bytes(4); print(sum(b) % 2**32)\" " + hex;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return 0;
    unsigned long value = 0;
    if (std::fscanf(p, "%lu", &value) != 1) value = 0;
    pclose(p);
    return static_cast<uint32_t>(value);
  }
  const DbListResult* AsList(intptr_t v) { return reinterpret_cast<const DbListResult*>(v); }
  // The server reads this test's installation: the demo's car kit, but none of the client's texts.
  void PrepareServer() override {
    server_.log = install_.env.path("dbserver.log");
    std::filesystem::copy(testsupport::BuildDir() + "/demo/Data/Models", install_.env.path("Data/Models"),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    server_.install = install_.env.dir();
  }
  std::string ServerLog() const { return testsupport::ReadFile(install_.env.path("dbserver.log")); }
};

TEST(PlayerStateChecksum, AZeroUpdateBlockSumsToItsId) {
  uint8_t block[kDbPlayerUpdateSize] = {};
  commlib::StoreLE16(block, 435);
  DbStampChecksum58(block);
  EXPECT_EQ(block[0], 0xB3);
  EXPECT_EQ(block[1], 0x01);
  EXPECT_EQ(commlib::LoadLE32(block + 2), 180u) << "0xB3 + 0x01";
  EXPECT_TRUE(DbCheckChecksum58(block));
  block[40] = 1;
  EXPECT_FALSE(DbCheckChecksum58(block));
  EXPECT_EQ(commlib::LoadLE32(block + 2), 180u) << "a check leaves the stored value";

  std::vector<uint8_t> big(kDbPlayerStateSize, 0xFF);
  DbStampChecksum2006(big.data());
  EXPECT_EQ(commlib::LoadLE32(big.data() + 2), (kDbPlayerStateSize - 4) * 255u);
  EXPECT_TRUE(DbCheckChecksum2006(big.data()));
}

TEST_F(PlayerState, TheStandInAcceptsEveryBlocksChecksumAndPythonAgrees) {
  std::vector<uint8_t> start(kDbPlayerStateSize), update(kDbPlayerUpdateSize);
  for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<uint8_t>(i * 7 + 3);
  for (size_t i = 0; i < update.size(); ++i) update[i] = static_cast<uint8_t>(250 - i);
  DbStatusWord s434{0}, s435{0}, s455{0};
  DbSendPlayerState434(start.data(), &s434);
  DbSendPlayerState435(update.data(), &s435);
  DbSendPlayerState(start.data(), &s455);
  EXPECT_EQ(Wait(s434), DB_SUCCESS);
  EXPECT_EQ(Wait(s435), DB_SUCCESS);
  EXPECT_EQ(Wait(s455), DB_SUCCESS) << "the stand-in refuses a 455 whose checksum is wrong";
  for (int id : {434, 435, 455}) {
    const auto kept = server_.Reports(id);
    ASSERT_EQ(kept.size(), 1u) << "the stand-in keeps a " << id << " only when its checksum holds";
    const std::string hex =
        server_.Text("SELECT payload FROM race_reports WHERE id = " + std::to_string(id) + " ORDER BY seq LIMIT 1");
    EXPECT_EQ(commlib::LoadLE32(kept[0].data() + 2), PythonSum(hex)) << id;
    EXPECT_EQ(commlib::LoadLE16(kept[0].data()), id);
  }
}

// A start report names each racer's parts by abstract type and physics check word; the stand-in
// compares them with the persona's cars in its store and the physics of its catalogue (and the
// car's integrity value with theirs).
TEST_F(PlayerState, AStartReportWithACarTheServerDoesNotKnowIsRefused) {
  constexpr size_t kEntry = 22, kPairs = kEntry + 16;
  TakeDemoCar();
  // The pairs the client reports for the demo car, from its own catalogue.
  DbStatusWord status{0};
  DbGetCar(70001, &status, 0);
  const intptr_t list = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(list)) << list;
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(list)->car;
  std::vector<uint8_t> honest(kDbPlayerStateSize, 0);
  commlib::StoreLE32(honest.data() + kEntry, kPersona);
  size_t n = 0, engineBlock = 0;
  for (uint32_t i = 0; i < car->partCount && n < 60; ++i) {
    const PartRecord& part = car->parts[i];
    if (testsupport::Copy(part.mPartId) == 0) continue;
    const uint32_t type = testsupport::Copy(part.mAptId);
    if (type == kAptEngineBlock) engineBlock = n;
    commlib::StoreLE32(honest.data() + kPairs + 8 * n, type);
    commlib::StoreLE32(honest.data() + kPairs + 8 * n + 4, DbPhysWord(part.mPhysics, kPhysCheckWord));
    ++n;
  }
  // The car's integrity value as a race loads it, with its body's check value: that of the body
  // archive of the installation's car kit, the one the stand-in reads.
  if (!MEM_pool(0)) MEM_init(16u << 20);
  uint32_t bodyCheck = 0;
  const uint32_t value = Carload_IntegrityOfRecord(car, 0, &bodyCheck);
  ASSERT_NE(value, 0u);
  commlib::StoreLE32(honest.data() + kEntry + 4, value);
  commlib::StoreLE32(honest.data() + kEntry + 8, bodyCheck);
  DbFreeCarList(list);
  ASSERT_GT(n, 10u);
  ASSERT_NE(commlib::LoadLE32(honest.data() + kPairs + 8 * engineBlock + 4), 0u) << "the engine block has physics";

  auto changed = [&](const std::vector<uint8_t>& from, size_t at, uint32_t value) {
    std::vector<uint8_t> block = from;
    commlib::StoreLE32(block.data() + at, value);
    return block;
  };
  const size_t engineWordAt = kPairs + 8 * engineBlock + 4;
  const std::vector<uint8_t> tampered =
      changed(honest, engineWordAt, commlib::LoadLE32(honest.data() + engineWordAt) ^ 1);
  const struct {
    const char* what;
    std::vector<uint8_t> block;
    intptr_t expected;
  } cases[] = {
      {"the car as the server has it", honest, DB_SUCCESS},
      {"an engine block whose physics values differ", tampered, DB_FAILURE},
      {"a part the car does not have (its slot is empty)", changed(honest, kPairs + 8 * n, kAptWhiteFog), DB_FAILURE},
      // A racer without a car on the server (a computer driver) is not checked.
      {"a computer driver", changed(tampered, kEntry, 503), DB_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DbStatusWord sent{0};
    DbSendPlayerState(c.block.data(), &sent);
    EXPECT_EQ(Wait(sent), c.expected);
  }
  // The online start form is not answered: one with a car the server does not know is not kept.
  DbStatusWord s434{0};
  DbSendPlayerState434(tampered.data(), &s434);
  EXPECT_EQ(Wait(s434), DB_SUCCESS);
  DbSendPlayerState(honest.data(), &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  // The 455 answered after the 434 on the same connection: the stand-in has handled the 434, so
  // its table is read as it stands (waiting for a 434 that must not come took 20 s).
  EXPECT_EQ(server_.Reports(434, 0).size(), 0u);
  EXPECT_EQ(server_.Reports(455).size(), 3u);
  // The check ran the client's car code, which looks for the client's texts: the server has none,
  // and says so in its log rather than in a message box.
  const std::string log = ServerLog();
  EXPECT_EQ(log.find("[Caldrevo]"), std::string::npos) << log;
  EXPECT_NE(log.find("text.eng is missing! (the client's built-in words are used)"), std::string::npos) << log;
}

TEST_F(PlayerState, TheTableAskedForBeforeItCameIsAnsweredAndCopiesAreIndependent) {
  DbStatusWord early{0};
  DbGetIdPairTable(&early);
  EXPECT_EQ(early.load(), DB_TASK_EXECUTING);
  // The stand-in sends its table with the first of these requests.
  DbStatusWord tunables{0};
  DbGetTunables(&tunables);
  const intptr_t first = Wait(early);
  ASSERT_FALSE(DbIsStatusCode(first)) << first;
  ASSERT_EQ(AsList(first)->count, 3u);
  const auto* e = static_cast<const uint8_t*>(AsList(first)->entries);
  EXPECT_EQ(commlib::LoadLE32(e + 8), 2u);
  EXPECT_EQ(commlib::LoadLE32(e + 12), 205u);
  const intptr_t record = Wait(tunables);
  ASSERT_FALSE(DbIsStatusCode(record));
  const auto* t = reinterpret_cast<const DbTunablesResult*>(record);
  EXPECT_EQ(commlib::LoadLE16(t->record), 389);
  EXPECT_EQ(commlib::LoadLE32(t->record + 2), 100u);
  EXPECT_EQ(commlib::LoadLE32(t->record + 90), 2300u);
  DbFreeTunables(record);

  DbStatusWord a{0}, b{0};
  DbGetIdPairTable(&a);
  DbGetIdPairTable(&b);
  const intptr_t copyA = Wait(a), copyB = Wait(b);
  ASSERT_FALSE(DbIsStatusCode(copyA));
  ASSERT_FALSE(DbIsStatusCode(copyB));
  EXPECT_NE(AsList(copyA)->entries, AsList(copyB)->entries);
  DbFreeIdPairTable(copyA);
  DbFreeIdPairTable(first);
  ASSERT_EQ(AsList(copyB)->count, 3u);
  EXPECT_EQ(commlib::LoadLE32(static_cast<const uint8_t*>(AsList(copyB)->entries) + 20), 330u);
  DbFreeIdPairTable(copyB);
}

TEST_F(PlayerState, PaychecksComeInPacketsAndAreCashedOneByOne) {
  std::string sql = "DELETE FROM paychecks; INSERT INTO state_settings VALUES ('paycheck_packet', 10);";
  for (int i = 0; i < 25; ++i)
    sql += "INSERT INTO paychecks(persona_id, kind, amount, text) VALUES (" + std::to_string(kPersona) + ", " +
           std::to_string(i % 3 + 1) + ", " + std::to_string(100 + i) + ", 'pay " + std::to_string(i) + "');";
  ASSERT_EQ(server_.Exec(sql), "");
  DbStatusWord status{0};
  DbGetPaycheckList(&status);
  const intptr_t list = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(list)) << list;
  ASSERT_EQ(AsList(list)->count, 25u) << "packets of 10, 10 and 5 make one list";
  const auto* entries = static_cast<const uint8_t*>(AsList(list)->entries);
  // Each entry as the home page reads it: amount at 4, the 16-bit kind at 8.
  for (uint32_t i = 0; i < 25; ++i) {
    EXPECT_EQ(commlib::LoadLE32(entries + i * kDbPaycheckEntrySize + 4), 100 + i);
    EXPECT_EQ(commlib::LoadLE16(entries + i * kDbPaycheckEntrySize + 8), i % 3 + 1);
  }
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM state_log WHERE id = 394"), 1) << "one request for every packet";
  const uint32_t firstId = commlib::LoadLE32(entries);
  DbFreePaycheckList(list);

  DbStatusWord ack{0}, unknown{0};
  DbAckPaycheck(firstId, &ack);
  DbAckPaycheck(999999, &unknown);
  EXPECT_EQ(Wait(ack), DB_SUCCESS);
  EXPECT_EQ(Wait(unknown), DB_FAILURE);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM paychecks"), 24);

  // A paycheck's details: the salary's parts at 10 to 30, its day at 34 (16-bit year, month and
  // day), the lobby of winnings at 50.
  ASSERT_EQ(server_.Exec("DELETE FROM paychecks; INSERT INTO paychecks(entry_id, persona_id, kind, amount) VALUES (900, " +
                         std::to_string(kPersona) + ", 1, 2000);"
                         "INSERT INTO paycheck_details(entry_id, captain_bonus, officer_bonus, recruited, members,"
                         " salary_level, base_salary, year, month, day, lobby_id) VALUES (900, 500, 0, 3, 12, 7, 1500,"
                         " 2026, 11, 5, 2)"),
            "");
  DbStatusWord details{0};
  DbGetPaycheckList(&details);
  const intptr_t one = Wait(details);
  ASSERT_FALSE(DbIsStatusCode(one)) << one;
  ASSERT_EQ(AsList(one)->count, 1u);
  const auto* e = static_cast<const uint8_t*>(AsList(one)->entries);
  EXPECT_EQ(commlib::LoadLE32(e), 900u);
  EXPECT_EQ(commlib::LoadLE32(e + 4), 2000u);
  EXPECT_EQ(commlib::LoadLE16(e + 8), 1u);
  const uint32_t salary[6] = {500, 0, 3, 12, 7, 1500};
  for (int f = 0; f < 6; ++f) EXPECT_EQ(commlib::LoadLE32(e + 10 + 4 * f), salary[f]) << "salary field " << f;
  EXPECT_EQ(commlib::LoadLE16(e + 34), 2026u);
  EXPECT_EQ(commlib::LoadLE16(e + 36), 11u);
  EXPECT_EQ(commlib::LoadLE16(e + 38), 5u);
  EXPECT_EQ(commlib::LoadLE16(e + 50), 2u);
  DbFreePaycheckList(one);
}

// Replies the stand-in cuts short or whose counts promise more than they carry: 3, never a read
// past the message.
TEST_F(PlayerState, ShortRepliesAndOverstatedCountsGiveThree) {
  ASSERT_EQ(server_.Exec("INSERT INTO reply_cuts VALUES (389, 60); INSERT INTO reply_cuts VALUES (394, 40);"
                         "INSERT INTO paychecks(persona_id, kind, amount) VALUES (120, 1, 5), (120, 1, 6), (120, 2, 7)"),
            "");
  DbStatusWord tunables{0}, paychecks{0};
  DbGetTunables(&tunables);
  DbGetPaycheckList(&paychecks);
  EXPECT_EQ(Wait(tunables), DB_FAILURE);
  EXPECT_EQ(Wait(paychecks), DB_FAILURE) << "a packet of 3 entries cut to 40 bytes";

  // A table that claims 9 entries and carries one.
  ASSERT_EQ(server_.Exec("INSERT INTO pushes(msg_id, payload) VALUES (408, X'98010900000100000002000000')"), "");
  DbStatusWord nudge{0};
  DbGetTunables(&nudge);  // the first request takes the stand-in's good table, then the bad one
  DbFreeTunables(Wait(nudge));
  DbStatusWord table{0};
  DbGetIdPairTable(&table);
  EXPECT_EQ(Wait(table), DB_FAILURE) << "the last table to come was refused";
}

TEST_F(PlayerState, DealerSpeechIsAnsweredHereAndSyncRunsOnlyInLocalMode) {
  DbStatusWord status{0};
  DbGetDealerSpeechData(7, &status);
  const intptr_t block = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(block));
  const auto* speech = reinterpret_cast<const DbDealerSpeechResult*>(block);
  EXPECT_EQ(speech->values[0], 2u);
  EXPECT_EQ(speech->values[1], 4u);
  EXPECT_EQ(speech->values[2], 0u);
  DbFreeDealerSpeechData(block);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM state_log"), 0) << "nothing was asked of the server";

  EXPECT_EQ(DbStartSync(), DB_TASK_EXECUTING);
  EXPECT_EQ(DbSyncState(), DB_FAILURE);
}

TEST_F(PlayerState, APaycheckNoticeSetsTheHomePagesFlag) {
  DbTakePaycheckFlag(1);
  ASSERT_EQ(server_.Exec("INSERT INTO pushes(msg_id, payload) VALUES (393, X'8901')"), "");
  DbStatusWord nudge{0};
  DbGetTunables(&nudge);
  DbFreeTunables(Wait(nudge));
  for (int waited = 0; waited < kWaitMs && !DbTakePaycheckFlag(0); waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(DbTakePaycheckFlag(1));
}

}  // namespace
