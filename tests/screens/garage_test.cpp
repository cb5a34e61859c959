// The current car and the storage check over the caches' fake database layer: restoring the saved
// car from the car list, the lock of pit pages and time-trial lobbies, and the room count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/dbparts.h"
#include "db/dbparts.h"
#include "frontend/cache_fixture.h"
#include "online/gameserver.h"
#include "screens/garage.h"
#include "screens/menus_fixture.h"

namespace {

using boxtest::Str;

// A car list as the garage cache gets it: the header, then the cars' own records in one block.
intptr_t CarList(const std::vector<std::pair<uint32_t, uint32_t>>& cars) {
  std::vector<uint8_t> bytes(sizeof(DbPartListResult) + cars.size() * sizeof(PartRecord));
  const intptr_t block = fakedb::NewBlock(bytes);
  auto* list = reinterpret_cast<DbPartListResult*>(block);
  auto* records = reinterpret_cast<PartRecord*>(block + sizeof(DbPartListResult));
  list->count = static_cast<uint32_t>(cars.size());
  list->records = records;
  for (size_t i = 0; i < cars.size(); ++i) {
    new (&records[i]) PartRecord;
    records[i].mAptId = 101;
    records[i].mPartId = cars[i].first;
    records[i].mBrandedPartId = cars[i].second;
  }
  return block;
}

// A page over lobbies of the test's own (a sponsored time trial, race type 25, and a street race)
// and the caches over the fake database layer.
class CurrentCar : public MenuPage {
 protected:
  void SetUp() override {
    MenuPage::SetUp();
    ASSERT_TRUE(fakedb::Open());
    savedOptions_ = gPlayerOptions;
    Online_Lobby()->connected.store(1);
    menutest::Put({menutest::Lobby(71, 25, "Time Trial"), menutest::Lobby(72, 3, "Street")});
    ASSERT_EQ(Lobby_Exists(71), 1);  // the directory read once, as the lobby pages do
  }
  void TearDown() override {
    Online_Lobby()->connected.store(0);
    GmeSetup_Set32(kRsLobbyId, 0);
    page_->mConn = VICONN_LOGIN;
    gPlayerOptions = savedOptions_;
    fakedb::Close();
    MenuPage::TearDown();
  }
  // The garage cache holding the cars (its fetch answered).
  void HoldCars(const std::vector<std::pair<uint32_t, uint32_t>>& cars) {
    gFeCaches.garage->Get(kFeWaitNone, false);
    const fakedb::tPost* post = fakedb::Last("garage");
    ASSERT_NE(post, nullptr);
    fakedb::Answer(post->word, CarList(cars));
    ASSERT_NE(gFeCaches.garage->Get(kFeWaitNone, false), nullptr);
  }
  // Where the page stands: 0 a plain page, 1 a pit page, else a lobby page of that lobby id.
  void StandOn(uint32_t where) {
    page_->mConn = where == 0 ? VICONN_LOGIN : where == 1 ? VICONN_PIT : VICONN_LOBBY;
    GmeSetup_Set32(kRsLobbyId, where > 1 ? where : 0);
  }
  tPlayerOptions savedOptions_;
};

TEST_F(CurrentCar, RestoreFindsTheSavedCar) {
  gPlayerOptions.activeCar = 9002;
  HoldCars({{9001, 300}, {9002, 301}});
  Garage_RestoreCurrentCar(0);
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 9002u);
  EXPECT_EQ(GmeSetup_ActiveCar().vehicleId, 301u);
  EXPECT_EQ(gPlayerOptions.activeCar, 9002u);

  // A car already current is kept as it is, even when the saved id names another.
  gPlayerOptions.activeCar = 9001;
  Garage_RestoreCurrentCar(0);
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 9002u);
}

TEST_F(CurrentCar, RestoreForgetsOnlyACarTheLoadedListLacks) {
  gPlayerOptions.activeCar = 9005;
  // The list is still on its way: the saved id must survive this page's set-up.
  Garage_RestoreCurrentCar(0);
  EXPECT_EQ(fakedb::Count("garage"), 1);
  EXPECT_EQ(gPlayerOptions.activeCar, 9005u);
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 0u);
  // Once loaded without it, the car is gone for good.
  HoldCars({{9001, 300}});
  Garage_RestoreCurrentCar(0);
  EXPECT_EQ(gPlayerOptions.activeCar, 0u);
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 0u);

  // Offline nothing is asked.
  gPlayerOptions.activeCar = 9001;
  Online_Lobby()->connected.store(0);
  const size_t posts = fakedb::gPosts.size();
  Garage_RestoreCurrentCar(1);
  EXPECT_EQ(fakedb::gPosts.size(), posts);
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 0u);
}

TEST_F(CurrentCar, LockedOnPitPagesAndTimeTrialLobbies) {
  HoldCars({{9001, 300}, {9002, 301}});
  struct Case {
    uint32_t where;
    bool locked;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{71, true}, Case{72, false}, Case{99, false}}) {
    SCOPED_TRACE(c.where);
    Garage_ForgetCurrentCar();
    StandOn(c.where);
    EXPECT_EQ(Garage_CanChangeCar(), c.locked ? 0 : 1);
    Garage_SetCurrentCar(9001, 300);
    EXPECT_EQ(GmeSetup_ActiveCar().instanceId, c.locked ? 0u : 9001u);
    StandOn(0);
    Garage_ForgetCurrentCar();
    gPlayerOptions.activeCar = 9002;
    StandOn(c.where);
    Garage_RestoreCurrentCar(0);
    EXPECT_EQ(GmeSetup_ActiveCar().instanceId, c.locked ? 0u : 9002u);
    EXPECT_EQ(gPlayerOptions.activeCar, 9002u) << "a locked restore keeps the saved car";
  }
}

TEST_F(CurrentCar, SettingTheSameCarOrNoneSavesNothing) {
  Garage_SetCurrentCar(9001, 300);
  EXPECT_EQ(gPlayerOptions.activeCar, 9001u);
  // A save would write the current car's id over this marker.
  gPlayerOptions.activeCar = 4242;
  Garage_SetCurrentCar(9001, 555);
  Garage_SetCurrentCar(0, 300);
  EXPECT_EQ(gPlayerOptions.activeCar, 4242u);
  EXPECT_EQ(GmeSetup_ActiveCar().vehicleId, 300u);
  Garage_ForgetCurrentCar();
  EXPECT_EQ(gPlayerOptions.activeCar, 0u);
  EXPECT_TRUE(GmeSetup_ActiveCar().IsEmpty());
}

// ---- the storage ----

class StorageRoom : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);  // the toolkit's start-up left it without one
  }
  // The persona cache holding a record with the storage's capacity and parts held.
  void HoldStorage(uint32_t capacity, uint32_t held) {
    gFeCaches.persona->Invalidate(0);
    gFeCaches.persona->Get(kFeWaitNone, false);
    const fakedb::tPost* post = fakedb::Last("persona");
    ASSERT_NE(post, nullptr);
    std::vector<uint8_t> record(196, 0);
    fakedb::Put32(record, 2, 5001);
    fakedb::Put32(record, 133, capacity);
    fakedb::Put32(record, 137, held);
    fakedb::Answer(post->word, fakedb::NewBlock(record, 256));
    ASSERT_NE(gFeCaches.persona->Get(kFeWaitNone, false), nullptr);
  }
};

TEST_F(StorageRoom, CountsAgainstTheCapacity) {
  struct Case {
    uint32_t capacity, held;
    int32_t count;
    int fits;
    int64_t excess;  // shown when it does not fit
  };
  for (const Case& c : {
           Case{100, 100, 0, 1, 0},          // nothing to store always fits
           Case{100, 99, 1, 1, 0},
           Case{100, 100, 1, 0, 1},
           Case{100, 90, 25, 0, 15},
           Case{5, 0xFFFFFFFFu, 1, 0, 0xFFFFFFFBll},  // 32-bit sums would wrap into room
           Case{0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0, 1},
       }) {
    SCOPED_TRACE(std::to_string(c.capacity) + "/" + std::to_string(c.held) + "+" + std::to_string(c.count));
    HoldStorage(c.capacity, c.held);
    boxtest::gSeen.clear();
    EXPECT_EQ(Inventory_CheckRoom(c.count, 0), c.fits);
    EXPECT_TRUE(boxtest::gSeen.empty());
    EXPECT_EQ(Inventory_CheckRoom(c.count, 1), c.fits);
    if (c.fits) {
      EXPECT_TRUE(boxtest::gSeen.empty());
      continue;
    }
    ASSERT_EQ(boxtest::gSeen.size(), 1u);
    EXPECT_EQ(boxtest::gSeen[0].style, kFeBoxOk);
    EXPECT_EQ(boxtest::gSeen[0].title, "Caldrevo");
    EXPECT_EQ(boxtest::gSeen[0].text,
              Str(FeFormatTextById(GFindTextId("kTxtWillExceedInventory"), c.capacity, c.excess)));
    EXPECT_NE(boxtest::gSeen[0].text.find(std::to_string(c.excess)), std::string::npos) << boxtest::gSeen[0].text;
  }
}

TEST_F(StorageRoom, NoRecordMeansNoRoomAndNoMessage) {
  fakedb::gAnswerAtOnce = DB_FAILURE;
  gFeCaches.persona->Invalidate(0);
  boxtest::gSeen.clear();
  EXPECT_EQ(Inventory_CheckRoom(1, 1), 0);
  EXPECT_TRUE(boxtest::gSeen.empty());
  EXPECT_EQ(Inventory_CheckRoom(0, 1), 1);
}

}  // namespace
