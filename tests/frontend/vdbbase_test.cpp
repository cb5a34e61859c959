// The database-bound widget bases over a fake database layer: requests tracked and answered from
// another thread as the database thread does, replies kept or left to the tracker, the
// notifications in their order, and the player's car refreshed from the car cache.
#include "frontend/vdbbase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalog/dbparts.h"
#include "db/dbpersona.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"

namespace {

struct tPost {
  std::string what;
  uint32_t arg;
  DbStatusWord* word;
};
std::vector<tPost> gPosts;
std::vector<intptr_t> gFreed;

int Post(const char* what, uint32_t arg, DbStatusWord* w) {
  gPosts.push_back({what, arg, w});
  DbSetStatus(w, DB_TASK_EXECUTING);
  return DB_SUCCESS;
}

// A car reply as the database layer makes it: the list header, one car, its parts.
struct tCarReply {
  DbCarListResult list{};
  CarRecord car{};
  std::vector<PartRecord> parts;
};
intptr_t NewCar(const std::vector<uint32_t>& types, uint32_t valueOf101 = 0, uint32_t valueOfFirst = 0) {
  auto* r = new tCarReply;
  r->parts.resize(types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    r->parts[i].mAptId = types[i];
    const uint32_t v = types[i] == 101 ? valueOf101 : i == 0 ? valueOfFirst : 7;
    std::memcpy(reinterpret_cast<uint8_t*>(&r->parts[i]) + 1580, &v, 4);
  }
  r->car.partCount = static_cast<uint32_t>(types.size());
  r->car.parts = r->parts.empty() ? nullptr : r->parts.data();
  r->list.count = 1;
  r->list.car = &r->car;
  return reinterpret_cast<intptr_t>(r);
}
void FreeCar(intptr_t r) {
  if (DbIsStatusCode(r)) return;
  gFreed.push_back(r);
  delete reinterpret_cast<tCarReply*>(r);
}
intptr_t NewPersona() { return reinterpret_cast<intptr_t>(new DbPersonaResult{}); }
void FreePersona(intptr_t r) {
  if (DbIsStatusCode(r)) return;
  gFreed.push_back(r);
  delete reinterpret_cast<DbPersonaResult*>(r);
}
intptr_t NewSettings() { return reinterpret_cast<intptr_t>(new uint8_t[64]()); }
void FreeSettings(intptr_t r) {
  if (DbIsStatusCode(r)) return;
  gFreed.push_back(r);
  delete[] reinterpret_cast<uint8_t*>(r);
}

const tVdbDb kFakeDb = {
    [](uint32_t v, DbStatusWord* w, int) { return Post("localcar", v, w); },
    [](uint32_t k, DbStatusWord* w, int) { return Post("car", k, w); },
    FreeCar,
    [](uint32_t p, DbStatusWord* w) { return Post("persona", p, w); },
    FreePersona,
    [](uint32_t p, DbStatusWord* w) { return Post("hide", p, w); },
    FreeSettings};

std::vector<std::string> gCalls;

class TestCar : public VDBCAR {
 public:
  using VDBCAR::VDBCAR;
  const char* GetClassName() const override { return "TestCar"; }
  void OnCarValue(uint32_t key, uint32_t value) override { gCalls.push_back("value " + std::to_string(key) + " " + std::to_string(value)); }
  void OnCarLoaded(uint32_t key, CarRecord* car) override {
    gCalls.push_back("loaded " + std::to_string(key));
    loaded = car;
  }
  void OnCarSpecs(uint32_t key, const uint8_t* specs) override {
    gCalls.push_back("specs " + std::to_string(key));
    this->specs = specs;
  }
  CarRecord* loaded = nullptr;
  const uint8_t* specs = nullptr;
};

class TestPlayerCar : public VDBPLAYERCAR {
 public:
  using VDBPLAYERCAR::VDBPLAYERCAR;
  const char* GetClassName() const override { return "TestPlayerCar"; }
  void OnCarValue(uint32_t key, uint32_t value) override { gCalls.push_back("value " + std::to_string(key) + " " + std::to_string(value)); }
  void OnCarLoaded(uint32_t key, CarRecord*) override { gCalls.push_back("loaded " + std::to_string(key)); }
  void OnCarSpecs(uint32_t key, const uint8_t*) override { gCalls.push_back("specs " + std::to_string(key)); }
};

class TestPersona : public VDBPERSONA {
 public:
  using VDBPERSONA::VDBPERSONA;
  const char* GetClassName() const override { return "TestPersona"; }
  void OnPersonaLoaded(uint32_t persona, DbPersonaResult*) override { gCalls.push_back("persona " + std::to_string(persona)); }
  void OnHideSettings(uint32_t persona, intptr_t s) override {
    gCalls.push_back(std::string("hide ") + std::to_string(persona) + (s ? " block" : " null"));
  }
};

// Words answered here: the tracker frees a request's word once it has delivered the reply.
std::vector<DbStatusWord*> gAnswered;

void Answer(const tPost& p, intptr_t value) {
  fakedb::Answer(p.word, value);
  gAnswered.push_back(p.word);
}

// The tracker polls every 8 ticks; failures arrive as posted events.
void Deliver() {
  FeTrackerPoll(8);
  GProcessEvents();
}

class DbBases : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    gPosts.clear();
    gAnswered.clear();
    gFreed.clear();
    gCalls.clear();
    FeTracker_ClearOpenCount();
    Vdb_SetDb(&kFakeDb);
  }
  void TearDown() override {
    // Only the words never answered are still the tracker's to read.
    for (auto& p : gPosts)
      if (std::find(gAnswered.begin(), gAnswered.end(), p.word) == gAnswered.end() &&
          p.word->load() == DB_TASK_EXECUTING)
        DbSetStatus(p.word, DB_FAILURE);
    gAnswered.clear();
    for (int i = 0; i < 10 && FeTrackerQueued() > 0; ++i) Deliver();
    EXPECT_EQ(FeTrackerQueued(), 0);
    Vdb_SetDb(nullptr);
    GProcessEvents();
    Boxes::TearDown();
  }
  template <class W>
  W* Make() {
    auto* w = new W(page_);
    w->BroadcastBegin();
    return w;
  }
};

TEST_F(DbBases, ACarRequestIsTrackedAndItsReplyKeptWithTheNotificationsInOrder) {
  auto* w = Make<TestCar>();
  EXPECT_EQ(w->LoadCar(0, 0), 0);
  EXPECT_TRUE(gPosts.empty());
  // The stock car wins over the key.
  ASSERT_EQ(w->LoadCar(31, 900), 1);
  ASSERT_EQ(gPosts.size(), 1u);
  EXPECT_EQ(gPosts[0].what, "localcar");
  EXPECT_EQ(gPosts[0].arg, 31u);
  EXPECT_TRUE(w->IsLoading());
  // A second request while one is pending is refused and leaves the first alone.
  const uint32_t pending = w->PendingId();
  EXPECT_EQ(w->LoadCar(0, 900), 0);
  EXPECT_EQ(gPosts.size(), 1u);
  EXPECT_EQ(w->PendingId(), pending);
  EXPECT_EQ(w->GetCar(), nullptr);

  const intptr_t reply = NewCar({20001, 101, 110001}, 4500);
  Answer(gPosts[0], reply);
  Deliver();
  EXPECT_FALSE(w->IsLoading());
  EXPECT_EQ(gCalls, (std::vector<std::string>{"loaded 31", "specs 31", "value 31 4500"}));
  CarRecord* car = reinterpret_cast<tCarReply*>(reply)->list.car;
  EXPECT_EQ(w->GetCar(), car);
  EXPECT_EQ(w->loaded, car);
  // The specification block begins at byte 1328 of the record as stored, whose model year is at 16.
  EXPECT_EQ(w->specs, reinterpret_cast<const uint8_t*>(&car->modelYear) + 1312);
  EXPECT_EQ(w->GetCarSpecs(), w->specs);
  EXPECT_TRUE(gFreed.empty()) << "the widget keeps the reply";

  // A second load frees the first car before it asks.
  ASSERT_EQ(w->LoadCar(0, 900), 1);
  EXPECT_EQ(gFreed, std::vector<intptr_t>{reply});
  EXPECT_EQ(gPosts.back().what, "car");
  EXPECT_EQ(gPosts.back().arg, 900u);
  gCalls.clear();
  // A car without a part of abstract type 101 has the value 0; one without parts too.
  Answer(gPosts.back(), NewCar({20001, 110001}));
  Deliver();
  EXPECT_EQ(gCalls.back(), "value 900 0");
  w->ReleaseCar();
  EXPECT_EQ(gFreed.size(), 2u);
  EXPECT_EQ(w->GetCar(), nullptr);
  GDestroyWidget(w);
}

TEST_F(DbBases, AStaleCarReplyIsLeftToTheTrackerAndCodesGiveNoCar) {
  auto* w = Make<TestCar>();
  ASSERT_EQ(w->LoadCar(0, 11), 1);
  w->ReleaseCar();  // forgets the request: its reply is no longer the widget's
  ASSERT_EQ(w->LoadCar(0, 12), 1);
  ASSERT_EQ(gPosts.size(), 2u);
  const intptr_t old = NewCar({101}, 5);
  Answer(gPosts[0], old);
  Deliver();
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(gFreed, std::vector<intptr_t>{old}) << "the tracker frees what the widget did not take";
  EXPECT_TRUE(w->IsLoading());
  // A reply without success, and a plain status code, are kept but give no car.
  auto* empty = reinterpret_cast<tCarReply*>(NewCar({101}, 5));
  empty->list.count = 0;
  Answer(gPosts[1], reinterpret_cast<intptr_t>(empty));
  Deliver();
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(w->GetCar(), nullptr);
  EXPECT_EQ(w->GetCarSpecs(), nullptr);
  EXPECT_EQ(w->Result(), reinterpret_cast<intptr_t>(empty));
  GDestroyWidget(w);
  EXPECT_EQ(gFreed.size(), 2u) << "releasing the widget frees its reply";
}

TEST_F(DbBases, AFailedCarRequestShowsTheStatusBoxAndLeavesTheWidgetIdle) {
  auto* w = Make<TestCar>();
  ASSERT_EQ(w->LoadCar(0, 77), 1);
  Answer(gPosts[0], DB_FAILURE);
  Deliver();
  EXPECT_FALSE(w->IsLoading());
  EXPECT_EQ(w->GetCar(), nullptr);
  EXPECT_TRUE(gCalls.empty());
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].title, boxtest::Str(FeTextById(GFindTextId("kTxtDBCarFetcher"))));
  EXPECT_EQ(boxtest::gSeen[0].text.rfind(boxtest::Str(FeTextById(GFindTextId("kTxtLoadingFailureInternalError"))), 0), 0u);
  // Idle again: a new request may start.
  EXPECT_EQ(w->LoadCar(0, 78), 1);
  GDestroyWidget(w);
}

TEST_F(DbBases, APersonaReplyDropsTheHideSettingsAndEachRequestRunsOnItsOwn) {
  auto* w = Make<TestPersona>();
  EXPECT_EQ(w->LoadPersona(0, 9), 0);
  w->LoadHideSettings();  // no persona yet: nothing asked
  EXPECT_TRUE(gPosts.empty());
  ASSERT_EQ(w->LoadPersona(5001, 9), 1);
  EXPECT_EQ(w->LoadPersona(5002, 9), 0) << "refused while loading";
  EXPECT_EQ(w->CallerValue(), 9);
  const intptr_t persona = NewPersona();
  Answer(gPosts[0], persona);
  Deliver();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"persona 5001", "hide 5001 null"}));
  EXPECT_EQ(reinterpret_cast<intptr_t>(w->GetPersona()), persona);

  gCalls.clear();
  w->LoadHideSettings();
  ASSERT_EQ(gPosts.back().what, "hide");
  EXPECT_EQ(gPosts.back().arg, 5001u);
  EXPECT_TRUE(w->IsLoading());
  EXPECT_EQ(w->GetHideSettings(), 0);
  const intptr_t settings = NewSettings();
  Answer(gPosts.back(), settings);
  Deliver();
  EXPECT_EQ(gCalls, std::vector<std::string>{"hide 5001 block"});
  EXPECT_EQ(w->GetHideSettings(), settings);
  EXPECT_NE(w->GetPersona(), nullptr) << "the settings leave the persona alone";

  // A failed settings request: the persona's box title with the settings' own text.
  w->LoadHideSettings();
  EXPECT_EQ(gFreed, std::vector<intptr_t>{settings});
  Answer(gPosts.back(), DB_FAILURE);
  Deliver();
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].title, boxtest::Str(FeTextById(GFindTextId("kTxtDBPersonaEvent"))));
  EXPECT_FALSE(w->IsLoading());
  GDestroyWidget(w);
  EXPECT_EQ(gFreed.size(), 2u) << "releasing frees the persona";
}

class PlayerCar : public Caches {};

TEST_F(PlayerCar, ItsOwnReloadIsNotHeardButAnotherWidgetsChangeIsAndTheTickRefreshes) {
  gCalls.clear();
  tCarRef active;
  active.instanceId = 4242;
  GmeSetup_SetActiveCar(active);
  auto* w = new TestPlayerCar(page_);
  w->BroadcastBegin();
  EXPECT_TRUE(w->Stale());
  EXPECT_EQ(w->GetPlayerCar(), nullptr);

  // The car arrives through the cache: the next tick delivers it, keyed by the active car.
  gFeCaches.car->Get(kFeWaitNone, false);
  ASSERT_NE(fakedb::Last("car"), nullptr);
  std::vector<uint8_t> record(sizeof(DbCarListResult) + sizeof(CarRecord) + sizeof(PartRecord));
  const intptr_t block = fakedb::NewBlock(record);
  auto* list = reinterpret_cast<DbCarListResult*>(block);
  auto* car = reinterpret_cast<CarRecord*>(block + sizeof(DbCarListResult));
  auto* part = reinterpret_cast<PartRecord*>(block + sizeof(DbCarListResult) + sizeof(CarRecord));
  const uint32_t value = 1234;
  std::memcpy(reinterpret_cast<uint8_t*>(part) + 1580, &value, 4);
  car->partCount = 1;
  car->parts = part;
  list->count = 1;
  list->car = car;
  fakedb::Answer(fakedb::Last("car")->word, block);
  w->OnTick(1);
  EXPECT_FALSE(w->Stale());
  EXPECT_EQ(gCalls, (std::vector<std::string>{"value 4242 1234", "loaded 4242", "specs 4242"}));
  EXPECT_EQ(w->GetPlayerCar(), car);

  // Another widget's change makes it stale; its own ReloadCar's broadcast does not.
  w->DispatchEvent(kFeEventCarChanged, page_->mID, 0);
  EXPECT_TRUE(w->Stale());
  EXPECT_EQ(w->GetPlayerCar(), nullptr);
  EXPECT_EQ(w->GetPlayerCarSpecs(), nullptr);
  // The database answers at once now: the reload delivers, and the cache's change event that the
  // reload itself broadcast leaves the widget fresh.
  gCalls.clear();
  fakedb::gAnswerWith = [&](const std::string& what, uint32_t) -> intptr_t {
    if (what != "car") return DB_TASK_EXECUTING;
    const intptr_t b = fakedb::NewBlock(record);
    auto* l = reinterpret_cast<DbCarListResult*>(b);
    l->count = 1;
    l->car = reinterpret_cast<CarRecord*>(b + sizeof(DbCarListResult));
    return b;
  };
  const int fetches = fakedb::Count("car");
  ASSERT_NE(w->ReloadCar(kFeWaitNone), nullptr);
  EXPECT_EQ(fakedb::Count("car"), fetches + 1);
  GProcessEvents();
  EXPECT_FALSE(w->Stale());
  EXPECT_EQ(gCalls, (std::vector<std::string>{"value 4242 0", "loaded 4242", "specs 4242"}));
  GDestroyWidget(w);
}

}  // namespace
