// The pending-request tracker: requests answered from another thread, a clock driven by hand, and
// owners that take, refuse or have left their results.
#include "frontend/fetracker.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "frontend/box_fixture.h"
#include "frontend/fei.h"
#include "frontend/fetext.h"
#include "frontend/gameevents.h"
#include "gui/gwidget.h"
#include "host/registry.h"

namespace {

// Runs the request tracker with no real clock or database: gNow is the time, short-lived threads
// write the answers, and the tests call the poll by hand. A request names its owner by widget id
// and carries a function to free its block; once tracked, it waits in a queue until a poll finds
// an answer in its status word and sends the owner a done or failed event. What the owner's
// handler returns decides who frees the block. The wait dialog tests go one level up, putting a
// fake database layer behind the dialogs and letting the running box drive the polls.
uint32_t gNow = 5000;
uint32_t Now() { return gNow; }

// Counts the frees of both the tracker and the tests, so a leaked block or one freed twice shows
// up as a wrong number.
int gFreed = 0;
void FreeBlock(intptr_t block) {
  ++gFreed;
  delete[] reinterpret_cast<uint8_t*>(block);
}
intptr_t NewBlock() { return reinterpret_cast<intptr_t>(new uint8_t[16]); }

struct tEvent {
  int32_t type;
  intptr_t a, b;
};
std::vector<tEvent> gEvents;
int gTake = 1;  // what the owner's handler of 99 answers
// Records each event, then takes or refuses the result. A refused block must not be freed here,
// because the tracker frees it on an answer of 0. The parameter may also be a plain status code,
// which is no pointer to delete.
int OwnerHandler(GUI*, int32_t type, GEventParam a, GEventParam b) {
  gEvents.push_back({type, a, b});
  if (type == kFeEventRequestDone && gTake && !DbIsStatusCode(b)) FreeBlock(b);  // a taken block is the owner's
  return type == kFeEventRequestDone ? gTake : 0;
}

// Joining at once means the word is set before the caller goes on, so the next poll is sure to see
// the answer.
void AnswerFromAnotherThread(DbStatusWord* word, intptr_t value) {
  std::thread([=] { DbSetStatus(word, value); }).join();
}

class Tracker : public Boxes {
 protected:
  // The base comes first because the owner is created under its page_. The clock, counters and
  // event list are globals and are reset so that no test sees another's values.
  void SetUp() override {
    Boxes::SetUp();
    gNow = 5000;
    gFreed = 0;
    gTake = 1;
    gEvents.clear();
    FeTrackerSetClock(Now);
    FeTracker_ClearOpenCount();
    owner_ = new GWidget(page_);
    owner_->BroadcastBegin();
    owner_->AddHandler(kFeEventRequestDone, OwnerHandler);
    owner_->AddHandler(kFeEventRequestFailed, OwnerHandler);
  }
  void TearDown() override {
    // Nothing may be left for the next test.
    for (int i = 0; i < 100 && FeTrackerQueued() > 0; ++i) FeTrackerPoll(8);
    EXPECT_EQ(FeTrackerQueued(), 0);
    // A test that destroys the owner itself sets the pointer to null.
    if (owner_) GDestroyWidget(owner_);
    GProcessEvents();
    FeTrackerSetClock(nullptr);
    Boxes::TearDown();
  }
  FeDbRequest* Request() { return new FeDbRequest(owner_->mID, FreeBlock); }
  GWidget* owner_ = nullptr;
};

TEST_F(Tracker, ATimeOutIsReportedOnceAndTheLateAnswerFreed) {
  FeDbRequest* r = Request();
  const uint32_t id = FeTrackRequest(r, 2.0f);
  EXPECT_EQ(FeTracker_OpenCount(), 1);
  EXPECT_EQ(FeIsBusy(), 1);
  // Fetched while the request is surely alive; the late answer below is written through it after
  // the time-out was reported.
  DbStatusWord* word = r->Word();
  gNow += 128;  // 1 s: still waiting
  FeTrackerPoll(8);
  GProcessEvents();
  EXPECT_TRUE(gEvents.empty());
  // The clock runs at 128 ticks a second: the deadline is 5000 + 256 = 5256, and the time is now
  // 5000 + 128 + 256 = 5384.
  gNow += 2 * 128;  // past the 2 s deadline
  FeTrackerPoll(8);
  GProcessEvents();
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].type, kFeEventRequestFailed);
  EXPECT_EQ(gEvents[0].a, static_cast<intptr_t>(id));
  EXPECT_EQ(gEvents[0].b, DB_FAILURE_TIMEOUT);
  EXPECT_EQ(FeTrackerQueued(), 1) << "kept until the database layer lets go of the word";
  gNow += 2 * 128;  // the answer comes at 5 s
  AnswerFromAnotherThread(word, NewBlock());
  FeTrackerPoll(8);
  GProcessEvents();
  EXPECT_EQ(gEvents.size(), 1u) << "the late answer is not reported";
  EXPECT_EQ(gFreed, 1) << "the late block is freed";
  EXPECT_EQ(FeTrackerQueued(), 0);
  EXPECT_EQ(FeTracker_OpenCount(), 0);
}

// Polls gather ticks and do their work at 8: 3 + 4 = 7 does nothing, and 1 more sets it off. That
// single pass then finishes both answered requests in the order they were tracked and leaves the
// third waiting.
TEST_F(Tracker, OnePollFinishesTheDoneHeadAndStopsAtThePending) {
  FeDbRequest* a = Request();
  FeDbRequest* b = Request();
  FeDbRequest* c = Request();
  const uint32_t ida = FeTrackRequest(a, 0.0f);
  const uint32_t idb = FeTrackRequest(b, 0.0f);
  FeTrackRequest(c, 0.0f);
  EXPECT_EQ(idb, ida + 1);
  AnswerFromAnotherThread(a->Word(), NewBlock());
  AnswerFromAnotherThread(b->Word(), DB_NO_DATA);
  FeTrackerPoll(3);
  FeTrackerPoll(4);
  EXPECT_EQ(FeTrackerQueued(), 3) << "nothing before 8 ticks gathered";
  FeTrackerPoll(1);
  GProcessEvents();
  ASSERT_EQ(gEvents.size(), 2u);
  EXPECT_EQ(gEvents[0].type, kFeEventRequestDone);
  EXPECT_EQ(gEvents[0].a, static_cast<intptr_t>(ida));
  EXPECT_EQ(gEvents[1].type, kFeEventRequestFailed);
  EXPECT_EQ(gEvents[1].b, DB_NO_DATA);
  EXPECT_EQ(FeTrackerQueued(), 1);
  EXPECT_EQ(FeTracker_OpenCount(), 1);
  // Answered only so that TearDown can empty the queue.
  AnswerFromAnotherThread(c->Word(), DB_SUCCESS);
}

TEST_F(Tracker, AResultNobodyTookIsFreed) {
  gTake = 0;
  FeDbRequest* refused = Request();
  FeTrackRequest(refused, 0.0f);
  AnswerFromAnotherThread(refused->Word(), NewBlock());
  // The free is checked without a GProcessEvents between, so the handler must have been asked
  // within the poll itself.
  FeTrackerPoll(8);
  EXPECT_EQ(gFreed, 1) << "the handler answered 0";

  // The owner went away before the answer (a cancelled wait dialog): freed on arrival.
  FeDbRequest* orphan = Request();
  FeTrackRequest(orphan, 0.0f);
  GDestroyWidget(owner_);
  owner_ = nullptr;
  // With the owner gone but no answer yet, there is nothing to free and the request stays queued.
  FeTrackerPoll(8);
  EXPECT_EQ(gFreed, 1);
  AnswerFromAnotherThread(orphan->Word(), NewBlock());
  FeTrackerPoll(8);
  EXPECT_EQ(gFreed, 2);
  // The one event belongs to the refused request; the orphan's answer reached no handler.
  EXPECT_EQ(gEvents.size(), 1u);
}

TEST_F(Tracker, StopGivesUpARequestNobodyAnswers) {
  // The limit is in seconds. The hand-driven clock stands still in this test, so the wait in
  // FeTrackerStop cannot depend on it.
  host::RegSetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "RequestWaitLimit", 1);
  FeDbRequest* r = Request();
  FeTrackRequest(r, 0.0f);
  FeTrackerStart();
  FeTrackerStop();  // returns after about a second
  EXPECT_EQ(FeTrackerQueued(), 0);
  EXPECT_EQ(FeTracker_OpenCount(), 0);
  // Removed so that later tests do not inherit the short limit.
  host::RegDeleteValue(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "RequestWaitLimit");
}

TEST_F(Tracker, NamedDialogsNeedAParent) {
  // With no current page and no parent passed, there is nothing to attach a dialog to, and the
  // result is null.
  gFePageId = 0;
  EXPECT_EQ(FeCreateNamedDialog("Generic", "GMsgBox", nullptr), nullptr);
  EXPECT_EQ(FeTrackRequest(nullptr, 1.0f), 0u);
  GUI* box = FeCreateNamedDialog("Generic", "GMsgBox", page_);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->IsA("GMsgBox"));
  GDestroyWidget(box);
  EXPECT_EQ(FeCreateNamedDialog("NoSuchDialog", "GDialog", page_), nullptr);
}

// ---- the wait dialogs ----

struct tWaitPost {
  std::string what;
  uint32_t arg;
  // Kept so that a test can still answer after the dialog has returned.
  DbStatusWord* word;
};
std::vector<tWaitPost> gWaitPosts;
// A marker, not an answer: WaitPost swaps it for a newly allocated block, since each run needs one
// of its own.
constexpr intptr_t kABlock = -1;
intptr_t gWaitAnswer = DB_TASK_EXECUTING;  // what the fake layer answers at once: a code or kABlock
// The return value only says that the post was accepted; the result travels through the status
// word. With gWaitAnswer at DB_TASK_EXECUTING the word is left alone and the request stays open.
int WaitPost(const char* what, uint32_t arg, DbStatusWord* w) {
  gWaitPosts.push_back({what, arg, w});
  if (gWaitAnswer != DB_TASK_EXECUTING) AnswerFromAnotherThread(w, gWaitAnswer == kABlock ? NewBlock() : gWaitAnswer);
  return DB_SUCCESS;
}
// The entries are matched to the table's fields by position, so their order matters. Each post
// function passes on its name, its first argument and the word, and drops the rest.
const tFeWaitDb kWaitDb = {
    [](uint32_t race, uint32_t, uint8_t, uint8_t, DbStatusWord* w) { return WaitPost("join", race, w); }, FreeBlock,
    [](uint32_t lobby, uint8_t, uint8_t, uint32_t, uint32_t, DbStatusWord* w) { return WaitPost("request", lobby, w); },
    FreeBlock,
    [](uint32_t persona, DbStatusWord* w) { return WaitPost("persona", persona, w); }, FreeBlock,
    [](uint32_t vehicle, DbStatusWord* w, int) { return WaitPost("localcar", vehicle, w); },
    [](uint32_t key, DbStatusWord* w, int) { return WaitPost("car", key, w); }, FreeBlock,
    [](uint32_t part, uint32_t, DbStatusWord* w) { return WaitPost("part", part, w); }, FreeBlock};

class WaitDialogs : public Tracker {
 protected:
  void SetUp() override {
    Tracker::SetUp();
    gFePage = page_;
    gFePageId = page_->mID;
    FeSetWaitDb(&kWaitDb);
    FeTrackerStart();
    gWaitPosts.clear();
    gWaitAnswer = DB_TASK_EXECUTING;
    boxtest::gTickStep = 1;  // the toolkit's idle step, and with it the poll, runs as the box runs
    // The wait box runs until its answer ends it; any other box is answered with its first choice.
    boxtest::gAnswer = [](GUI*, int32_t style) { return style == kFeBoxCancel ? 0 : 2; };
  }
  // The tracker is stopped before its database table is taken away, and the base then drains what
  // is left using its own polls.
  void TearDown() override {
    FeTrackerStop();
    FeSetWaitDb(nullptr);
    gFePage = nullptr;
    gFePageId = 0;
    Tracker::TearDown();
  }
};

const struct tDialog {
  const char* what;
  uint32_t arg;
  intptr_t (*run)();
  const char* failureText;  // the box a failure shows (its key, or the text itself); null: the code returned
} kDialogs[] = {
    {"join", 31, [] { return FeRunRaceJoinDialog(31, 7, 1, 0); }, nullptr},
    {"request", 12, [] { return FeRunRaceRequestDialog(12, 0, 1, 500, 0); }, nullptr},
    {"persona", 5001, [] { return FeRunPersonaDialog(5001); }, "kTxtCouldNotFindPlayer"},
    {"localcar", 1001, [] { return FeRunCarRequestDialog(1001, 0, 0); }, "kTxtDB_REMOTE_CAR_CACHE_FAILURE"},
    {"car", 70001, [] { return FeRunCarRequestDialog(0, 70001, 0); }, "kTxtDB_REMOTE_CAR_CACHE_FAILURE"},
    {"part", 6101, [] { return FeRunPartDialog(6101, 0); }, "Could not find part"},
};

// Each dialog runs twice, first answered with a block and then with DB_NO_DATA. The boxes seen are
// not cleared between the runs, so the second run's counts include the first wait box: 1 + 1 = 2
// for a returned code, 3 when a failure box follows.
TEST_F(WaitDialogs, EachReturnsItsAnswerAndAFailureShowsItsMessage) {
  for (const tDialog& d : kDialogs) {
    SCOPED_TRACE(d.what);
    gWaitPosts.clear();
    boxtest::gSeen.clear();
    gWaitAnswer = kABlock;
    const intptr_t block = d.run();
    ASSERT_EQ(gWaitPosts.size(), 1u);
    EXPECT_EQ(gWaitPosts[0].what, d.what);
    EXPECT_EQ(gWaitPosts[0].arg, d.arg);
    // This must stop the test, because FreeBlock would otherwise delete a status code as if it
    // were a pointer.
    ASSERT_FALSE(DbIsStatusCode(block)) << "the block itself, taken from the tracker";
    FreeBlock(block);
    EXPECT_EQ(gFreed, 1) << "freed by nobody else";
    gFreed = 0;
    ASSERT_EQ(boxtest::gSeen.size(), 1u) << "only the wait box";
    EXPECT_EQ(boxtest::gSeen[0].style, kFeBoxCancel);

    gWaitAnswer = DB_NO_DATA;
    const intptr_t failed = d.run();
    if (!d.failureText) {
      EXPECT_EQ(failed, DB_NO_DATA) << "the code itself";
      EXPECT_EQ(boxtest::gSeen.size(), 2u);
      continue;
    }
    EXPECT_EQ(failed, 0);
    ASSERT_EQ(boxtest::gSeen.size(), 3u) << "the wait box, then the failure's";
    const std::string key = d.failureText;
    // rfind with position 0 tests for a prefix: a kTxt key is looked up in the texts, while "Could
    // not find part" is compared as it stands.
    const std::string expected = key.rfind("kTxt", 0) == 0 ? boxtest::Str(FeTextById(GFindTextId(d.failureText))) : key;
    EXPECT_EQ(boxtest::gSeen[2].text, expected);
    EXPECT_EQ(boxtest::gSeen[2].title, boxtest::Str(FeTextById(GFindTextId("kTxtCaldrevo"))));
  }
  EXPECT_EQ(FeTrackerQueued(), 0);
  EXPECT_EQ(FeTracker_OpenCount(), 0);
}

TEST_F(WaitDialogs, ACancelledWaitReturnsNothingAndItsLateResultIsFreed) {
  // gWaitAnswer is still DB_TASK_EXECUTING, so the cancel comes while the request is open.
  boxtest::gAnswer = [](GUI*, int32_t) { return 2; };  // the player presses Cancel at once
  EXPECT_EQ(FeRunPersonaDialog(5001), 0);
  ASSERT_EQ(gWaitPosts.size(), 1u);
  EXPECT_EQ(boxtest::gSeen.size(), 1u) << "no failure message for a cancel";
  EXPECT_EQ(FeTrackerQueued(), 1) << "the request outlives its dialog";
  // The word must still be valid here, which is why the request has to stay queued after its
  // dialog is gone.
  AnswerFromAnotherThread(gWaitPosts[0].word, NewBlock());
  FeTrackerPoll(8);
  EXPECT_EQ(gFreed, 1) << "nobody is left to take it";
  EXPECT_EQ(FeTrackerQueued(), 0);
}

}  // namespace
