// The data caches' staleness rules, their change events and the pushed-event hook, on a fake
// database layer answering from its own thread; the level-advance dialog on the demo dialogs.
#include "frontend/quelm.h"
#include "cars/parts.h"
#include "platform/mem.h"

#include <gtest/gtest.h>

#include "db/dbasync.h"
#include "db/dblists.h"
#include "db/dbplayerstate.h"
#include "frontend/cache_fixture.h"
#include "frontend/fedbhook.h"
#include "frontend/gameevents.h"
#include "frontend/vwidgets.h"
#include "catalog/dbvehicles.h"
#include "db/dbpersona.h"
#include "db/dbserver.h"
#include "frontend/texts_fixture.h"
#include "db_local/localdb.h"

#include <climits>
#include <cstring>
#include <thread>
#include <ctime>

using boxtest::gAnswer;
using boxtest::gSeen;
using fakedb::Answer;
using fakedb::Count;
using fakedb::Last;
using fakedb::NewBlock;

namespace {

// The events the page heard: (type, value, object).
struct tHeard {
  // The two parameters are kept as plain integers. For the cache events a is the widget passed to
  // Invalidate, and for the club event b is the club id held before it.
  int32_t type;
  intptr_t a, b;
};
std::vector<tHeard> gHeard;
// Copies each event in arrival order, so tests can check the sequence as well as the count.
int Listen(GUI*, int32_t type, GEventParam a, GEventParam b) {
  gHeard.push_back({type, a, b});
  return 0;
}
// Adds the comparison result as 0 or 1, so it returns how many recorded events have this type.
int Heard(int32_t type) {
  int n = 0;
  for (const auto& h : gHeard) n += h.type == type;
  return n;
}

// Adds a recording listener to the cache fixture. The listener sits on the fixture's page, so a
// test sees what a page in the game would be told.
class CacheRules : public Caches {
 protected:
  // The base set-up goes first because the loop uses its page_. gHeard is a global and would
  // otherwise still hold the previous test's events.
  void SetUp() override {
    Caches::SetUp();
    gHeard.clear();
    // Relies on the change events having consecutive ids from parts to club, both ends included.
    // An event numbered outside that range would not be recorded.
    for (int32_t e = kFeEventPartsChanged; e <= kFeEventClubChanged; ++e) page_->AddHandler(e, Listen);
  }
};

// Follows one fetch from start to end: the first Get posts it, Answer completes it through the
// posted status word, and the next Get takes in the record and writes the player slot and the
// active car's driver.
TEST_F(CacheRules, PersonaFetchedOnceThenHeldAndAppliedToTheSetUp) {
  PersonaRecord* none = gFeCaches.persona->Get(kFeWaitNone, false);
  EXPECT_EQ(none, nullptr) << "pending: a kind-0 Get answers null at once";
  ASSERT_EQ(Count("persona"), 1);
  EXPECT_EQ(Last("persona")->arg, 5001u);
  EXPECT_EQ(gFeCaches.persona->Get(kFeWaitNone, false), nullptr);
  EXPECT_EQ(Count("persona"), 1) << "a pending fetch is not posted again";
  // Of the packed numbers, 1234 comes back below as points, 7 as level and 3 as rank.
  Answer(Last("persona")->word, NewBlock(fakedb::PackPersona(5001, 750, 1234, 7, 3, 0), 256));
  ASSERT_NE(gFeCaches.persona->Get(kFeWaitNone, false), nullptr);
  EXPECT_EQ(gFeCaches.persona->level, 7);
  EXPECT_EQ(gFeCaches.persona->rank, 3);
  EXPECT_EQ(gFeCaches.persona->points, 1234);
  EXPECT_EQ(Quelm_PersonaRank(), 3);
  const tPlayerSlot slot = GmeSetup_LocalPlayer();
  EXPECT_STREQ(slot.name, "NightRider");
  EXPECT_STREQ(slot.plate, "CALDRVO");
  EXPECT_EQ(slot.plateRegion, 2u);
  EXPECT_EQ(slot.plateDesign, 3u);
  EXPECT_EQ(slot.level, 7);
  EXPECT_STRNE(slot.faveNumbers[0], slot.faveNumbers[1]) << "the car numbers are made distinct";
  const tCarRef car = GmeSetup_ActiveCar();
  EXPECT_EQ(car.driverIndex, 4u);
  // The set-up keeps skin before hair, while the record has hair at 180 before skin at 184, so the
  // two swap places when they are copied.
  EXPECT_EQ(car.driverColours[0], 6u) << "skin from byte 184";
  EXPECT_EQ(car.driverColours[1], 5u) << "hair from byte 180";
  EXPECT_EQ(Count("persona"), 1);
}

// Goes through the ways a cache can be out of date: no persona, a failed fetch, a changed key and
// a key that has gone. The caches differ in what they do after a failure, so each is checked by
// its count of posts.
TEST_F(CacheRules, StalenessRules) {
  // No persona: nothing is posted, nothing shown, null.
  SetPersona(0);
  // Even a Get that asks for a waiting box must return at once when there is no persona to fetch.
  EXPECT_EQ(gFeCaches.persona->Get(kFeWaitBox, true), nullptr);
  EXPECT_EQ(gFeCaches.garage->Get(kFeWaitNone, true), nullptr);
  EXPECT_EQ(Count("persona") + Count("garage"), 0);
  EXPECT_TRUE(gSeen.empty());
  SetPersona(5001);

  // A failed persona fetch waits for Invalidate.
  gFeCaches.persona->Get(kFeWaitNone, false);
  Answer(Last("persona")->word, DB_FAILURE);
  // This Get takes in the failure, and the one after it must return null from the stored status
  // without posting.
  EXPECT_EQ(gFeCaches.persona->Get(kFeWaitNone, false), nullptr);
  EXPECT_EQ(gFeCaches.persona->status, DB_FAILURE);
  EXPECT_EQ(gFeCaches.persona->Get(kFeWaitNone, false), nullptr);
  EXPECT_EQ(Count("persona"), 1) << "not retried before Invalidate";
  // Invalidate clears the stored failure, which lets the next Get post the second fetch.
  gFeCaches.persona->Invalidate(0);
  EXPECT_EQ(Heard(kFeEventPersonaChanged), 0);
  gFeCaches.persona->Get(kFeWaitNone, false);
  EXPECT_EQ(Count("persona"), 2);

  // A failed web-address fetch is retried by the next Get.
  gFeCaches.urls->Get(kFeWaitNone, false);
  Answer(Last("urls")->word, 57);
  // Two Gets are needed to see the retry: the first reports status 57 and posts nothing, the
  // second posts again and puts the status back to 1.
  EXPECT_EQ(gFeCaches.urls->Get(kFeWaitNone, false), nullptr);
  EXPECT_EQ(gFeCaches.urls->status, 57);
  EXPECT_EQ(gFeCaches.urls->Get(kFeWaitNone, false), nullptr);
  EXPECT_EQ(Count("urls"), 2) << "fetched again";
  EXPECT_EQ(gFeCaches.urls->status, 1);

  // A new vehicle id with the same instance id fetches the car again; no car frees it.
  tCarRef active;
  // The ids are the instance, 77, and then the vehicle, 1001. The cache has to compare both, since
  // only the vehicle changes further down.
  active.SetIds(77, 1001);
  GmeSetup_SetActiveCar(active);
  gFeCaches.car->Get(kFeWaitNone, false);
  ASSERT_EQ(Count("car"), 1);
  // A single Get on the car cache posts two requests, one counted as "car" and one as "current".
  EXPECT_EQ(Count("current"), 1);
  // No data is a final answer for these ids: the next Get returns null and the count stays at 1.
  Answer(Last("car")->word, DB_NO_DATA);
  EXPECT_EQ(gFeCaches.car->Get(kFeWaitNone, false), nullptr);
  EXPECT_EQ(Count("car"), 1);
  active.vehicleId = 1002;
  GmeSetup_SetActiveCar(active);
  gFeCaches.car->Get(kFeWaitNone, false);
  EXPECT_EQ(Count("car"), 2);
  const int freed = fakedb::gFreed;
  // The block arrives but no Get reads it before the active car is cleared, so the last Get has to
  // release it while returning null.
  Answer(Last("car")->word, NewBlock({}, 64));
  GmeSetup_SetActiveCar(tCarRef{});
  EXPECT_EQ(gFeCaches.car->Get(kFeWaitNone, false), nullptr);
  EXPECT_EQ(fakedb::gFreed, freed + 1) << "without an active car the held car is freed";
}

// Cash is the persona's 5000 less the entry fee while the player is in a race room. The result is
// not clamped, so callers must cope with a negative amount.
TEST_F(CacheRules, CashLessTheRoomsEntryFeeAlsoBelowZero) {
  // Static, because the hook is a plain function pointer and its lambda cannot capture a local.
  static int inRoom = 0;
  static tFeScreenHooks hooks{};
  hooks.pitInRaceRoom = [] { return inRoom; };
  FeSetScreenHooks(&hooks);
  HoldPersona(7, 2, 5000);
  GmeSetup_Set32(kRsEntryFee, 1200);
  // The fee is already set here but the player is not in a room, so the full 5000 is returned.
  EXPECT_EQ(gFeCaches.persona->GetCash(kFeWaitNone, false), 5000);
  inRoom = 1;
  EXPECT_EQ(gFeCaches.persona->GetCash(kFeWaitNone, false), 3800);
  GmeSetup_Set32(kRsEntryFee, 6000);
  // 5000 - 6000 = -1000; the earlier fee gave 5000 - 1200 = 3800.
  EXPECT_EQ(gFeCaches.persona->GetCash(kFeWaitNone, false), -1000);
  inRoom = 0;
  // The set-up and the hooks are global, so the fee and the hook pointer are put back for the
  // tests that follow.
  GmeSetup_Set32(kRsEntryFee, 0);
  FeSetScreenHooks(nullptr);
}

// An invalidation tells pages which widget caused it. The club event also carries the old club id,
// because the cache's own clubId is already 0 when a listener could ask for it.
TEST_F(CacheRules, InvalidationBroadcastsCarryTheWidgetAndTheOldClub) {
  HoldPersona(7, 2, 5000, 1234);
  gFeCaches.club->GetClub(kFeWaitNone, false);
  ASSERT_EQ(Count("club"), 1);
  // One GetClub posts two requests with different keys: the club by the persona's club id, the
  // membership by the persona id.
  EXPECT_EQ(Last("club")->arg, 1234u);
  EXPECT_EQ(Last("membership")->arg, 5001u);
  gFeCaches.club->Invalidate(42);
  gFeCaches.persona->Invalidate(42);
  GProcessEvents();
  // One event for each Invalidate, in call order. The assertion also guards the indexing below.
  ASSERT_EQ(gHeard.size(), 2u);
  EXPECT_EQ(gHeard[0].type, kFeEventClubChanged);
  EXPECT_EQ(gHeard[0].a, 42);
  EXPECT_EQ(gHeard[0].b, 1234);
  EXPECT_EQ(gHeard[1].type, kFeEventPersonaChanged);
  EXPECT_EQ(gFeCaches.club->clubId, 0u);
}

// Invalidating everything must leave a table that is already held alone, yet it starts the fetch
// of one that no Get has asked for.
TEST_F(CacheRules, InvalidateAllDoesNotRefetchHeldTables) {
  gFeCaches.tunables->Get(kFeWaitNone, false);
  Answer(Last("tunables")->word, NewBlock({}, sizeof(DbTunablesResult)));
  ASSERT_NE(gFeCaches.tunables->Get(kFeWaitNone, false), nullptr);
  Quelm_InvalidateCaches();
  EXPECT_EQ(Count("tunables"), 1);
  EXPECT_EQ(Count("urls"), 1) << "the never-fetched address table is fetched";
  EXPECT_TRUE(gHeard.empty()) << "no broadcast";
}

// The record is tied to the persona id it was fetched for. While the id stays the same, every Get
// here returns the same pointer, whatever its wait kind.
TEST_F(CacheRules, AHeldRecordIsKeptUntilThePersonaChanges) {
  HoldPersona(7);
  PersonaRecord* held = gFeCaches.persona->Get(kFeWaitNone, false);
  EXPECT_EQ(gFeCaches.persona->Get(kFeWaitBox, true), held);
  EXPECT_EQ(Count("persona"), 1);
  // Another persona, from another thread as the set-up packets write it: the held record goes.
  std::thread([] { SetPersona(5002); }).join();
  // Counted after the id has changed and before the Get, which pins the release to the Get that
  // notices the change.
  const int freed = fakedb::gFreed;
  EXPECT_EQ(gFeCaches.persona->Get(kFeWaitNone, false), nullptr);
  EXPECT_EQ(fakedb::gFreed, freed + 1);
  ASSERT_EQ(Count("persona"), 2);
  EXPECT_EQ(Last("persona")->arg, 5002u);
  SetPersona(5001);
}

// Saving copies the set-up's plate and numbers into the held record and posts them. Without a
// record, or with a save still pending, it returns false and posts nothing.
TEST_F(CacheRules, SaveLookSendsTheSetUpsPlateAndNumbersAndHoldsReadsWhilePending) {
  EXPECT_FALSE(gFeCaches.persona->SaveLook(kFeWaitNone, true)) << "no record held";
  EXPECT_EQ(Count("look"), 0);
  HoldPersona(7);
  auto* record = reinterpret_cast<uint8_t*>(gFeCaches.persona->Get(kFeWaitNone, false));
  // Writes the word low byte first: bytes 67 to 70 become 04, 03, 02, 01, which must be sent back
  // as 0x01020304.
  for (int i = 0; i < 4; ++i) record[67 + i] = static_cast<uint8_t>(0x01020304u >> (8 * i));
  tPlayerSlot slot = GmeSetup_LocalPlayer();
  std::memcpy(slot.plate, "HOTROD1", 8);
  slot.plateRegion = 4;
  slot.plateDesign = 9;
  // Six numbers of up to two digits, each with its terminator, make the 18 bytes compared below;
  // "1" is padded with zeros.
  const char numbers[6][3] = {"1", "22", "33", "44", "55", "66"};
  std::memcpy(slot.faveNumbers, numbers, sizeof numbers);
  GmeSetup_SetLocalPlayer(slot);

  ASSERT_TRUE(gFeCaches.persona->SaveLook(kFeWaitNone, true));
  ASSERT_EQ(Count("look"), 1);
  EXPECT_EQ(Last("look")->arg, 5001u);
  EXPECT_EQ(fakedb::gLook.flag, 0);
  // The region goes in the high byte and the design in the low one: 4 * 256 + 9 = 1033.
  EXPECT_EQ(fakedb::gLook.plate, 4 * 256 + 9);
  EXPECT_EQ(fakedb::gLook.numbers, std::string(&numbers[0][0], 18));
  EXPECT_EQ(fakedb::gLook.extra, 0x01020304u) << "byte 67's word goes back unchanged";
  EXPECT_EQ(fakedb::gLook.text, std::string("HOTROD1\0", 8));
  // The held record says the same, so a later read agrees with what was sent.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record) + 59, 8), std::string("HOTROD1\0", 8));
  // Region at 57, design at 58 and the eight plate bytes from 59 end just before the word at 67,
  // so a longer plate would overwrite that word.
  EXPECT_EQ(record[57], 4);
  EXPECT_EQ(record[58], 9);

  // While the save is pending, reads and a second save wait.
  EXPECT_EQ(gFeCaches.persona->Get(kFeWaitNone, false), nullptr);
  EXPECT_FALSE(gFeCaches.persona->SaveLook(kFeWaitNone, true));
  EXPECT_EQ(Count("look"), 1);
  Answer(Last("look")->word, DB_SUCCESS);
  // The same pointer comes back, so a finished save neither drops the record nor fetches it again.
  EXPECT_EQ(gFeCaches.persona->Get(kFeWaitNone, false), reinterpret_cast<PersonaRecord*>(record));
  EXPECT_TRUE(gSeen.empty());

  // A failure is shown under the player options' title, only when the caller waits with a box.
  fakedb::gAnswerAtOnce = DB_FAILURE;
  // The result says that the save was posted, not that it succeeded: all three calls return true
  // although each one fails. They differ in wait kind and flag, and just the last combination
  // shows a box.
  ASSERT_TRUE(gFeCaches.persona->SaveLook(kFeWaitPoll, true));
  ASSERT_TRUE(gFeCaches.persona->SaveLook(kFeWaitBox, false));
  EXPECT_TRUE(gSeen.empty());
  ASSERT_TRUE(gFeCaches.persona->SaveLook(kFeWaitBox, true));
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].title, boxtest::Str(FeTextById(GFindTextId("kTextPlayerOptions"))));
  // rfind from position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(gSeen[0].text.rfind("DB INTERNAL ERROR\n(3)", 0), 0u) << gSeen[0].text;
}

// The car keeps its colours as skin, hair, shirt, pants, but they are sent as model, hair, skin,
// shirt, pants. The values 10 to 13 all differ, so any mix-up shows in the vector.
TEST_F(CacheRules, SaveAppearanceSendsTheActiveCarsDriverInThePartsOrder) {
  HoldPersona(7);
  tCarRef car = GmeSetup_ActiveCar();
  car.driverIndex = 3;
  car.driverColours[0] = 10;  // skin
  car.driverColours[1] = 11;  // hair
  car.driverColours[2] = 12;  // shirt
  car.driverColours[3] = 13;  // pants
  GmeSetup_SetActiveCar(car);
  ASSERT_TRUE(gFeCaches.persona->SaveAppearance(kFeWaitNone, false));
  ASSERT_EQ(Count("appearance"), 1);
  EXPECT_EQ(Last("appearance")->arg, 5001u);
  EXPECT_EQ(fakedb::gModel, (std::vector<int32_t>{3, 11, 10, 12, 13})) << "model, hair, skin, shirt, pants";
  EXPECT_FALSE(gFeCaches.persona->SaveAppearance(kFeWaitNone, false)) << "pending";
  EXPECT_EQ(gFeCaches.persona->Get(kFeWaitNone, false), nullptr) << "reads wait for the save";
  Answer(Last("appearance")->word, 57);
  // A failed save still ends the wait, and the held record can be read again.
  EXPECT_NE(gFeCaches.persona->Get(kFeWaitNone, false), nullptr);
  EXPECT_TRUE(gSeen.empty()) << "a kind-0 save shows nothing";
  fakedb::gAnswerAtOnce = DB_FAILURE;
  ASSERT_TRUE(gFeCaches.persona->SaveAppearance(kFeWaitCancelBox, true));
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].title, boxtest::Str(FeTextById(GFindTextId("kTxtSetPlayerPhysical"))));
}

// ---- the pushed-event hook ----

struct tPushed {
  // Owns a whole pushed batch: the items point into payloads and batch points into items. A copy
  // would still point into the original, so the object is used in place.
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<DbAsyncItem> items;
  DbAsyncDelivery batch{};
  tPushed(uint32_t id, int count) {
    // The event id is stored low byte first: 420 is 0x01A4, so the payload is A4 01 00 00.
    payloads.assign(count, std::vector<uint8_t>{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0});
    // Item pointers are taken once payloads has its full size, and batch gets items.data() after
    // the last push_back, since growing either vector would move its elements.
    for (auto& p : payloads) items.push_back({0, nullptr, p.data()});
    batch = {id, static_cast<uint32_t>(count), items.data()};
  }
};

// The cache callback handles a batch item by item: three parts items are all marked consumed and
// give three events, with no merging.
TEST_F(CacheRules, PushedItemsInvalidateTheirCaches) {
  tPushed parts(420, 3);
  EXPECT_EQ(FeDbHook_CacheCallback(&parts.batch), 1);
  for (const auto& item : parts.items) EXPECT_EQ(item.consumed, 1u);
  GProcessEvents();
  EXPECT_EQ(Heard(kFeEventPartsChanged), 3);
  // A pushed change names the page itself as the widget that caused it.
  EXPECT_EQ(gHeard[0].a, static_cast<intptr_t>(page_->mID));

  gHeard.clear();
  tPushed car(422, 1);
  FeDbHook_CacheCallback(&car.batch);
  GProcessEvents();
  EXPECT_TRUE(fakedb::gRefreshed.empty()) << "no active car: nothing to refresh";
  ASSERT_EQ(gHeard.size(), 1u);
  EXPECT_EQ(gHeard[0].type, kFeEventCarChanged);

  // With no items there is nothing to handle, so the callback returns 0 rather than 1.
  tPushed empty(419, 0);
  EXPECT_EQ(FeDbHook_CacheCallback(&empty.batch), 0);
}

// Unlike the cache callback, this one takes just the first item of a batch and leaves the second
// unconsumed, so two promotions raise a single notice.
TEST_F(CacheRules, AClubNoticeBatchIsOneNotice) {
  gPendingClubNotice = 0;
  tPushed promoted(416, 2);
  const int personaPosts = Count("persona");
  EXPECT_EQ(FeDbHook_ClubNoticeCallback(&promoted.batch), 1);
  EXPECT_EQ(gPendingClubNotice, 1);
  EXPECT_EQ(promoted.items[0].consumed, 1u);
  EXPECT_EQ(promoted.items[1].consumed, 0u);
  EXPECT_EQ(Count("persona"), personaPosts + 1) << "the persona is asked for again without a wait";
  // Id 419 is not one of this callback's notices, so it returns 0 even though the batch has an
  // item.
  tPushed other(419, 1);
  EXPECT_EQ(FeDbHook_ClubNoticeCallback(&other.batch), 0);
  gPendingClubNotice = 0;
}

// ---- the level advance ----

class LevelAdvance : public CacheRules {
 protected:
  // Starts with no level seen and with the tunables held, since the dialog's salary text depends
  // on them. The answer function stands in for the player: it counts the box, reads its texts and
  // closes it with 2.
  void SetUp() override {
    CacheRules::SetUp();
    gPlayerOptions.lastLevel = 0;
    ASSERT_TRUE(fakedb::HoldTunables());
    frame_ = new VLFrame(page_);
    gAnswer = [this](GUI* box, int32_t) {
      shown_++;
      // The texts are not cleared between boxes, so level_ and salary_ keep what the last box
      // showed; shown_ tells whether a new one came up.
      if (GUI* t = box->FindChild("<LEVEL>")) level_ = boxtest::Str(t->GetText());
      if (GUI* t = box->FindChild("<SALARY>")) salary_ = boxtest::Str(t->GetText());
      return 2;
    };
  }
  void TearDown() override {
    // The frame was made on page_, so it goes before the base tear-down runs.
    GDestroyWidget(frame_);
    CacheRules::TearDown();
  }
  VLFrame* frame_ = nullptr;
  int shown_ = 0;
  std::string level_, salary_;
};

// Each step compares the new level with the last one seen. The first 7 is silent because lastLevel
// is 0, the second because nothing changed; 10 and 15 are silent as multiples of five; the jump to
// 12 and the drop to 11 are shown.
TEST_F(LevelAdvance, SilentFirstAndEveryFifthShownUpAndDown) {
  const struct {
    int32_t level;
    bool shown;
  } steps[] = {{7, false}, {7, false}, {8, true}, {9, true}, {10, false}, {12, true}, {11, true}, {15, false}};
  int expected = 0;
  for (const auto& s : steps) {
    HoldPersona(s.level);
    frame_->CheckLevelAdvance();
    expected += s.shown ? 1 : 0;
    EXPECT_EQ(shown_, expected) << "level " << s.level;
    // The level is stored after silent steps too; otherwise the next check would compare with an
    // old one.
    EXPECT_EQ(gPlayerOptions.lastLevel, s.level);
    if (s.shown) {
      EXPECT_EQ(level_, "Level " + std::to_string(s.level));
    }
  }
  HoldPersona(8);
  frame_->CheckLevelAdvance();
  EXPECT_EQ(level_, "Level 8");
  EXPECT_EQ(salary_, "$12,000");
}

TEST_F(LevelAdvance, WithoutTunablesTheSalarySaysSo) {
  // This first check is silent and stores level 3, so the later change to 4 is one that opens the
  // dialog.
  HoldPersona(3);
  frame_->CheckLevelAdvance();
  // Every pending word answered and forgotten first: some live in the cache deleted here, and the
  // fixture's teardown must not read them after it.
  for (auto& p : fakedb::gPosts) {
    if (p.word && p.word->load() == DB_TASK_EXECUTING) DbSetStatus(p.word, DB_FAILURE);
    p.word = nullptr;
  }
  delete gFeCaches.tunables;
  // Cleared as well as deleted, so that the next check finds no cache instead of a pointer to
  // freed memory.
  gFeCaches.tunables = nullptr;
  HoldPersona(4);
  frame_->CheckLevelAdvance();
  EXPECT_EQ(salary_, "No Caldrevo.tunables");
}

}  // namespace

namespace {

// ---- lookups ----

TEST(Lookups, ClubEmblemsAndTexts) {
  // The club id splits into hundreds for the file and the remainder for the shape: 1234 gives
  // Club12 and cb34, while 7 gives Club0 and cb07 with a leading zero. Id 0 means no club and has
  // no emblem.
  std::string file, shape;
  EXPECT_FALSE(Quelm_ClubEmblem(0, &file, &shape));
  ASSERT_TRUE(Quelm_ClubEmblem(1234, &file, &shape));
  // Compares the last 10 characters, so the folder in front of the file name is left open.
  EXPECT_EQ(file.substr(file.size() - 10), "Club12.fsh");
  EXPECT_EQ(shape, "cb34");
  ASSERT_TRUE(Quelm_ClubEmblem(7, &file, &shape));
  EXPECT_EQ(file.substr(file.size() - 9), "Club0.fsh");
  EXPECT_EQ(shape, "cb07");
}

class LookupTexts : public DemoTexts {};

TEST_F(LookupTexts, RanksRolesAndIns) {
  // Both helpers turn a null into "?", because a std::string must not be built from a null
  // pointer.
  auto text = [](const char* key) { return std::string(TextSys_FindText(key, nullptr) ? TextSys_FindText(key, nullptr) : "?"); };
  auto str = [](const char* s) { return std::string(s ? s : "?"); };
  // A rank of -1 gets the text numbered 6, after the ordinary ranks 0 to 5.
  EXPECT_EQ(str(Quelm_RankName(-1)), text("kTxtPersRank6"));
  EXPECT_EQ(str(Quelm_RankName(0)), text("kTxtPersRank0"));
  EXPECT_EQ(str(Quelm_RankName(5)), text("kTxtPersRank5"));
  EXPECT_EQ(str(Quelm_ClubRoleName(2)), text("kTxtOfficer"));
  // A role or ins value outside the known ones gets a fallback text instead of null: 9 reads as
  // not a member, and 6 below as none.
  EXPECT_EQ(str(Quelm_ClubRoleName(9)), text("kTxtNotAMember"));
  EXPECT_EQ(str(Quelm_ProfileInsText(6)), text("kTxtNone"));
  EXPECT_EQ(str(Quelm_ProfileInsText(5)), text("kTxtIns5"));
}

// Checks the calendar conversion against the system's date command, which is given the same second
// in UTC.
TEST(Lookups, ServerTimeAgreesWithDate) {
  const int64_t now = 1781000000;  // a fixed moment, so that date reads the same second
  std::tm tm{};
  Quelm_ServerTimeAt(now, &tm);
  char ours[64];
  std::strftime(ours, sizeof ours, "%Y-%m-%d %H:%M:%S", &tm);
  const DbLoginInfo* sync = DbGetLoginInfo();
  // The server's clock is local time plus the difference noted at login: a value of 1000 at time
  // 940 would add 60 seconds. Both are widened first so that a server behind the local clock gives
  // a negative difference; without login data nothing is added.
  const int64_t server = now + (sync ? static_cast<int64_t>(sync->value) - static_cast<int64_t>(sync->time) : 0);
  const std::string cmd = "date -u -d @" + std::to_string(server) + " '+%Y-%m-%d %H:%M:%S'";
  std::string theirs;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[64] = {};
    if (std::fgets(buf, sizeof buf, p)) theirs = buf;
    pclose(p);
  }
  // date ends its output with a newline, which strftime does not write.
  if (!theirs.empty() && theirs.back() == '\n') theirs.pop_back();
  EXPECT_EQ(ours, theirs);
}

// The list entries as the local database fills them: id, key column, two texts, then class, kind
// and track in the numeric columns.
DbStockAttrEntry Vehicle(int32_t id, int32_t vehicleClass, int32_t kind, int32_t track, const char* model) {
  DbStockAttrEntry e{};
  e.column0 = id;
  // Copies at most one byte less than the field, and the entry starts zeroed, so a long name is
  // cut but still terminated.
  std::strncpy(e.column9, model, sizeof e.column9 - 1);
  e.columns1to6[0] = vehicleClass;
  e.columns1to6[1] = kind;
  e.columns1to6[2] = track;
  return e;
}

// On track 1 the candidates are 2001 and 2003: they have kind 3 and track 0, while 2002 is tied to
// track 9. The index is the magnitude of n modulo 2, so -1 picks 2003 just as 1 does. INT32_MIN
// has the even magnitude 2147483648 and picks 2001, so the magnitude must not be taken in signed
// 32 bits.
TEST(Lookups, TrafficPicksTakeTheMagnitudeOfN) {
  DbStockAttrEntry vehicles[] = {Vehicle(1001, 3, 2, 0, "Coupe"), Vehicle(2001, 1, 3, 0, "Van"),
                                 Vehicle(2002, 1, 3, 9, "Bus"), Vehicle(2003, 1, 3, 0, "Cab"),
                                 Vehicle(3001, 2, 4, 0, "Cruiser"), Vehicle(4001, 9, 0, 0, "Hauler"),
                                 Vehicle(4002, -3, 1, 0, "Broken")};
  // The count is written by hand and must match the number of entries in the array above.
  DbStockAttrList vehicleList{nullptr, 7, vehicles};
  DbSkinNameList skins{nullptr, 0, nullptr};
  Quelm_SetLists(skins, vehicleList);
  GmeSetup_Set32(kRsTrackId, 1);
  const struct {
    int32_t n;
    uint32_t vehicle;
  } rows[] = {{0, 2001}, {1, 2003}, {-1, 2003}, {2, 2001}, {INT32_MIN, 2001}, {INT32_MAX, 2003}};
  for (const auto& r : rows) {
    tCarRef car;
    car.skinId = 99;
    EXPECT_EQ(Quelm_PickTrafficVehicle(&car, r.n), 0u) << "no traffic skins";
    EXPECT_EQ(car.vehicleId, r.vehicle) << r.n;
  }
  tQuelmVehicle v{};
  ASSERT_TRUE(Quelm_FindVehicle(4001, &v));
  EXPECT_EQ(v.vehicleClass, 7) << "an ordinary class above 7 is 7";
  ASSERT_TRUE(Quelm_FindVehicle(4002, &v));
  EXPECT_EQ(v.vehicleClass, 0) << "a class below 0 is taken as 0";
  EXPECT_EQ(Quelm_GetVehicleKind(3001), 4);
  // A vehicle that is not on the list reads as kind 2.
  EXPECT_EQ(Quelm_GetVehicleKind(4242), 2);
  tCarRef cop;
  Quelm_PickCopVehicle(1, &cop);
  EXPECT_EQ(cop.vehicleId, 3001u);
  EXPECT_EQ(Quelm_GetRandomSkin(1001), 0u) << "no skins listed";
  // The lists and the track are shared by the whole program, so they are emptied before the next
  // test.
  Quelm_FreeSkinList();
  Quelm_FreeVehicleList();
  GmeSetup_Set32(kRsTrackId, 0);
  EXPECT_EQ(Quelm_VehicleCount(), 0u);
}

// The shipped demo database lists a traffic wagon and a patrol car with their paint: the race
// set-up's picks find them. Neither stands on the car module's list, so their skin group reads 0,
// the group their paint belongs to.
class ShippedLists : public dblocal::RunningService {
 protected:
  // Done here rather than at the end of each test, so that it also happens when an ASSERT leaves
  // the test early.
  void TearDown() override {
    Quelm_FreeSkinList();
    Quelm_FreeVehicleList();
    GmeSetup_Set32(kRsTrackId, 0);
    dblocal::RunningService::TearDown();
  }
};

TEST_F(ShippedLists, TheDemoTrafficAndPoliceVehiclesArePickedWithTheirPaint) {
  Quelm_LoadSkinList();
  Quelm_LoadVehicleList();
  ASSERT_EQ(Quelm_VehicleCount(), 4u);
  EXPECT_EQ(Quelm_GetVehicleKind(1003), 3);
  EXPECT_EQ(Quelm_GetVehicleKind(1004), 4);
  GmeSetup_Set32(kRsTrackId, 1);
  // With a single traffic vehicle every index falls on it: the magnitude of -7 modulo 1 is 0.
  for (int32_t n : {0, 1, -7}) {
    tCarRef car;
    EXPECT_EQ(Quelm_PickTrafficVehicle(&car, n), 4u) << n;
    // The pick fills in both ids of the car, and its return value equals the skin id.
    EXPECT_EQ(car.vehicleId, 1003u) << n;
    EXPECT_EQ(car.skinId, 4u) << n;
  }
  tCarRef cop;
  EXPECT_EQ(Quelm_PickCopVehicle(1, &cop), 5u);
  EXPECT_EQ(cop.vehicleId, 1004u);
  // Traffic and police paint is never an ordinary car's random pick.
  EXPECT_EQ(Quelm_GetRandomSkin(1003), 0u);
}

// The car module lists the stock vehicles whose kind this list gives as 0, 2 or 5, and every page
// names a player's car from that list: both cars a player can own must stand on it, the traffic
// wagon and the patrol car must not.
TEST_F(ShippedLists, ThePlayersCarsAreNamedAndTrafficAndPoliceLeftOut) {
  // Loading the stock vehicles needs the memory pool. It is made here, at 16 MiB, if nothing
  // earlier in the same run has set it up.
  if (!MEM_pool(0)) MEM_init(16u << 20);
  Quelm_LoadSkinList();
  Quelm_LoadVehicleList();
  // Comes after both lists are loaded and before the car module loads its own, which asks for each
  // vehicle's kind.
  Quelm_Install();
  const int loaded = Parts_LoadStockVehicles();
  // The hooks are removed before the load result is asserted, so a failed load cannot leave them
  // in place for other tests.
  Parts_SetCacheHooks(nullptr);
  ASSERT_EQ(loaded, 1);
  const struct {
    uint32_t vehicle;
    const char* name;  // empty: not listed
  } cases[] = {{1001, "Stinger GT"}, {1002, "Roadmaster 400"}, {1003, ""}, {1004, ""}};
  for (const auto& c : cases) {
    tCarRef ref;
    // Gives each car its own instance id, such as 71001 for vehicle 1001, so no two cases share
    // one.
    ref.SetIds(70000 + c.vehicle, c.vehicle);
    const std::string name = Parts_GetCarName(ref);
    // A listed car's name has to contain the model but may hold more text; a car left out must
    // give exactly the error text.
    if (*c.name)
      EXPECT_NE(name.find(c.name), std::string::npos) << c.vehicle << ": " << name;
    else
      EXPECT_EQ(name, "Error: Car Name") << c.vehicle;
  }
  // Two of the four loaded vehicles remain, 1001 and 1002.
  EXPECT_EQ(Parts_VehicleCount(), 2u);
  Parts_FreeVehicleList();
}

}  // namespace
