// Race requests against the stand-in server: a race room made in a lobby and joined, its set-up,
// the join refusals and their codes, a car's result that cannot fit, and the race results the
// server pushes turned into the race's item with its part records filled from the catalogue.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/dbparts.h"
#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbasync.h"
#include "db/dbrace.h"
#include "db_online/standin.h"
#include "support/packed.h"

namespace {

using namespace dbonline;

constexpr uint32_t kLobby = 31;
constexpr uint32_t kTrialLobby = 33;  // a time trial's lobby (race type 19)
constexpr uint32_t kBody = 1001;  // a branded part of the demo catalogue

std::vector<std::vector<uint8_t>> gItems;

void TakeResults(DbAsyncDelivery* d) {
  for (uint32_t i = 0; i < d->count; ++i) {
    const uint8_t* p = d->items[i].payload;
    gItems.emplace_back(p, p + d->items[i].msg->Len());
    d->items[i].consumed = 1;
  }
}

class RaceRequests : public Online {
 protected:
  void SetUp() override {
    Online::SetUp();
    // The lobby list's answer for the test's one lobby.
    DbSetLobbyTypeSource([](uint32_t lobby) { return lobby == kLobby ? 4 : lobby == kTrialLobby ? 19 : 0; });
    gItems.clear();
    ASSERT_EQ(DbAsyncSubscribe(237, TakeResults), DB_SUCCESS);
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO persona_records(persona_id, name, vehicle_id) VALUES (120, 'Sprocket', 70001)"),
              "");
  }
  void TearDown() override {
    DbAsyncUnsubscribe(237);
    DbSetLobbyTypeSource(nullptr);
    Online::TearDown();
  }
  // The new room's id, and its channel on the lobby server when asked for.
  uint32_t MakeRoom(uint32_t lobby = kLobby, uint32_t* channel = nullptr) {
    DbStatusWord status{0};
    DbRequestRace(lobby, 1, 0, 44, 55, &status);
    const intptr_t result = Wait(status);
    if (DbIsStatusCode(result)) return 0;
    const uint32_t race = reinterpret_cast<const DbRaceRequestResult*>(result)->values[0];
    if (channel) *channel = reinterpret_cast<const DbRaceRequestResult*>(result)->values[5];
    DbFreeRaceRequest(result);
    return race;
  }
  // Delivers pushed items until `count` have come.
  void Deliver(size_t count) {
    for (int waited = 0; waited < kWaitMs && gItems.size() < count; waited += 10) {
      DbAsyncDeliver();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  static std::vector<uint8_t> ResultsPush(uint32_t race, uint32_t part, size_t length = kDbRaceResultsPushSize) {
    std::vector<uint8_t> p(length, 0);
    commlib::StoreLE16(p.data(), 237);
    if (length >= 6) commlib::StoreLE32(p.data() + 2, race);
    if (length >= kDbRaceResultsPushSize) {
      commlib::StoreLE32(p.data() + 6, kPersona);
      commlib::StoreLE32(p.data() + 6 + 26, part);
      commlib::StoreLE16(p.data() + 6 + 36, 1);
      p[234] = 1;
      commlib::StoreLE16(p.data() + 235, 0x1234);
      p[237] = 9;
    }
    return p;
  }
  void QueuePush(const std::vector<uint8_t>& payload) {
    std::string hex;
    char b[3];
    for (uint8_t c : payload) {
      std::snprintf(b, sizeof b, "%02X", c);
      hex += b;
    }
    ASSERT_EQ(server_.Exec("INSERT INTO pushes(msg_id, payload) VALUES (237, X'" + hex + "')"), "");
  }
};

TEST_F(RaceRequests, ARoomIsMadeJoinedAndSetUp) {
  const uint32_t race = MakeRoom();
  ASSERT_GT(race, 7000u);

  DbStatusWord status{0};
  DbRaceJoin(race, 3, 1, 0, &status);
  const intptr_t joined = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(joined)) << joined;
  EXPECT_EQ(reinterpret_cast<const DbRaceJoinResult*>(joined)->values[0], race);
  EXPECT_EQ(reinterpret_cast<const DbRaceJoinResult*>(joined)->values[2], 1u) << "one player in the room";
  DbFreeRaceJoin(joined);

  uint8_t setup[kDbRaceSetupSize] = {};
  commlib::StoreLE32(setup + 2, race);
  commlib::StoreLE32(setup + 6, kPersona);
  setup[6 + 8] = 1;
  commlib::StoreLE32(setup + 15, 121);
  DbSendRaceSetup(setup, &status);
  const intptr_t done = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(done)) << done;
  const auto* result = reinterpret_cast<const DbRaceSetupResult*>(done);
  EXPECT_EQ(testsupport::Copy(result->values[0]), race);
  EXPECT_EQ(testsupport::Copy(result->values[1]), 2u);
  EXPECT_EQ(testsupport::Copy(result->entries[0].value), kPersona);
  EXPECT_EQ(testsupport::Copy(result->entries[0].flag), 1);
  EXPECT_EQ(testsupport::Copy(result->entries[1].value), 121u);
  DbFreeRaceSetupResult(done);

  // The first keep-alive after the set-up brings the room's results.
  EXPECT_EQ(DbPitKeepAlive(race), DB_SUCCESS);
  Deliver(1);
  ASSERT_EQ(gItems.size(), 1u);
  EXPECT_EQ(commlib::LoadLE32(gItems[0].data() + 4), race);

  // Unknown rooms and lobbies.
  commlib::StoreLE32(setup + 2, 1);
  DbSendRaceSetup(setup, &status);
  EXPECT_EQ(Wait(status), DB_INVALID_RACE_ID);
  DbRaceJoin(1, 0, 0, 0, &status);
  EXPECT_EQ(Wait(status), DB_INVALID_RACE_ID);
  DbRequestRace(kLobby + 1, 0, 0, 0, 0, &status);
  EXPECT_EQ(Wait(status), DB_FAILURE) << "a lobby without a race type";
}

// A time trial's one-player room is opened on the lobby server under a channel the database
// gives (the room is named after it); other rooms get none and take the lobby server's next.
TEST_F(RaceRequests, OnlyATimeTrialsRoomIsGivenItsChannel) {
  // The lobby list's records: the id, then the race type.
  ASSERT_EQ(server_.Exec("INSERT INTO lobby_records(record) VALUES (X'21000000130000000000000000000000')"), "");
  uint32_t channel = 1;
  const uint32_t race = MakeRoom(kLobby, &channel);
  ASSERT_NE(race, 0u);
  EXPECT_EQ(channel, 0u);
  const uint32_t trial = MakeRoom(kTrialLobby, &channel);
  ASSERT_NE(trial, 0u);
  EXPECT_EQ(channel, 60000u + trial);
  uint32_t second = 0;
  MakeRoom(kTrialLobby, &second);
  EXPECT_NE(second, channel) << "one channel a room";
}

TEST_F(RaceRequests, EachJoinRefusalHasItsCode) {
  const uint32_t race = MakeRoom();
  ASSERT_NE(race, 0u);
  const std::pair<int, intptr_t> map[] = {{133, 15}, {162, 42}, {189, 40}, {190, 41},
                                          {191, 26}, {231, 39}, {238, 44}, {500, 3}};
  for (auto [result, code] : map) {
    ASSERT_EQ(server_.Exec("DELETE FROM state_refusals; INSERT INTO state_refusals VALUES (218, 'fail', " +
                           std::to_string(result) + ")"),
              "");
    DbStatusWord status{0};
    DbRaceJoin(race, 0, 0, 0, &status);
    EXPECT_EQ(Wait(status), code) << result;
  }
  // Without a refusal scripted: a full room, and a persona without a car.
  ASSERT_EQ(server_.Exec("DELETE FROM state_refusals; UPDATE race_rooms SET max_players = 0"), "");
  DbStatusWord status{0};
  DbRaceJoin(race, 0, 0, 0, &status);
  EXPECT_EQ(Wait(status), DB_TOO_MANY_PLAYERS);
  ASSERT_EQ(server_.Exec("UPDATE persona_records SET vehicle_id = 0"), "");
  DbRaceJoin(race, 0, 0, 0, &status);
  EXPECT_EQ(Wait(status), DB_PLAYER_NO_VEHICLE);
}

TEST_F(RaceRequests, EveryResultsPushIsQueuedWithItsPartsFilled) {
  QueuePush(ResultsPush(9001, kBody));
  QueuePush(ResultsPush(4, 0));
  QueuePush(ResultsPush(5, kBody, 100));  // cut short: dropped
  QueuePush(ResultsPush(6, kBody));
  EXPECT_EQ(DbPitKeepAlive(1), DB_SUCCESS);  // the pushes ride on the next request
  Deliver(3);
  ASSERT_EQ(gItems.size(), 3u);
  const uint32_t races[] = {9001, 4, 6};
  for (size_t i = 0; i < 3; ++i) {
    const std::vector<uint8_t>& item = gItems[i];
    ASSERT_EQ(item.size(), sizeof(DbRaceResultsItem));
    EXPECT_EQ(commlib::LoadLE16(item.data()), 237);
    EXPECT_EQ(commlib::LoadLE32(item.data() + 4), races[i]);
    EXPECT_EQ(commlib::LoadLE32(item.data() + 8), kPersona);
    EXPECT_EQ(commlib::LoadLE16(item.data() + 8 + 36), 1);
    EXPECT_EQ(item[9824], 1);
    EXPECT_EQ(commlib::LoadLE16(item.data() + 9826), 0x1234);
    EXPECT_EQ(item[9828], 9);
  }
  PartRecord part;
  std::memcpy(&part, gItems[0].data() + 8 + 40, sizeof part);
  EXPECT_EQ(testsupport::Copy(part.mBrandedPartId), kBody);
  EXPECT_STRNE(part.mBrandName, "") << "filled from the catalogue";
  std::memcpy(&part, gItems[1].data() + 8 + 40, sizeof part);
  EXPECT_EQ(testsupport::Copy(part.mBrandedPartId), 0u);
  EXPECT_STREQ(part.mBrandName, "");
}

TEST_F(RaceRequests, AResultTooLargeForAMessageIsRefused) {
  std::vector<uint8_t> map(kMaxFrameLength, 1);
  EXPECT_EQ(DbSendRaceResults(kPersona, 5, 1, 2, 3, 4, 0, static_cast<int32_t>(map.size()), map.data()), DB_FAILURE);
  EXPECT_EQ(DbSendRaceResults(kPersona, 5, 1, 2, 3, 4, 0, 1000, map.data()), DB_SUCCESS);
  for (int waited = 0; waited < kWaitMs && server_.Count("SELECT COUNT(*) FROM race_reports WHERE id = 234") == 0;
       waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server_.Count("SELECT length FROM race_reports WHERE id = 234"), 1030);
}

TEST_F(RaceRequests, OfflineNothingIsPosted) {
  DbStatusWord local{0};
  DbOpenLocalMode(&local);
  ASSERT_EQ(Wait(local), DB_SUCCESS);
  const int queued = DbEventCount();
  DbStatusWord status{0};
  EXPECT_EQ(DbRequestRace(kLobby, 0, 0, 0, 0, &status), DB_FAILURE);
  EXPECT_EQ(status.load(), DB_FAILURE) << "at once";
  DbRaceJoin(1, 0, 0, 0, &status);
  EXPECT_EQ(status.load(), DB_FAILURE);
  EXPECT_EQ(DbRaceAgain(1), DB_FAILURE);
  EXPECT_EQ(DbLeaveRace(1), DB_FAILURE);
  EXPECT_EQ(DbRaceMsg229(1, nullptr), DB_FAILURE);
  EXPECT_EQ(DbEventCount(), queued);
}

}  // namespace
