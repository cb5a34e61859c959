// The pending-request tracker: requests answered from another thread, a clock driven by hand, and
// owners that take, refuse or have left their results.
#include "frontend/fetracker.h"

#include <gtest/gtest.h>

#include <thread>

#include "frontend/box_fixture.h"
#include "frontend/fei.h"
#include "frontend/gameevents.h"
#include "gui/gwidget.h"
#include "host/registry.h"

namespace {

uint32_t gNow = 5000;
uint32_t Now() { return gNow; }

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
int OwnerHandler(GUI*, int32_t type, GEventParam a, GEventParam b) {
  gEvents.push_back({type, a, b});
  if (type == kFeEventRequestDone && gTake && !DbIsStatusCode(b)) FreeBlock(b);  // a taken block is the owner's
  return type == kFeEventRequestDone ? gTake : 0;
}

void AnswerFromAnotherThread(DbStatusWord* word, intptr_t value) {
  std::thread([=] { DbSetStatus(word, value); }).join();
}

class Tracker : public Boxes {
 protected:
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
  DbStatusWord* word = r->Word();
  gNow += 128;  // 1 s: still waiting
  FeTrackerPoll(8);
  GProcessEvents();
  EXPECT_TRUE(gEvents.empty());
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
  AnswerFromAnotherThread(c->Word(), DB_SUCCESS);
}

TEST_F(Tracker, AResultNobodyTookIsFreed) {
  gTake = 0;
  FeDbRequest* refused = Request();
  FeTrackRequest(refused, 0.0f);
  AnswerFromAnotherThread(refused->Word(), NewBlock());
  FeTrackerPoll(8);
  EXPECT_EQ(gFreed, 1) << "the handler answered 0";

  // The owner went away before the answer (a cancelled wait dialog): freed on arrival.
  FeDbRequest* orphan = Request();
  FeTrackRequest(orphan, 0.0f);
  GDestroyWidget(owner_);
  owner_ = nullptr;
  FeTrackerPoll(8);
  EXPECT_EQ(gFreed, 1);
  AnswerFromAnotherThread(orphan->Word(), NewBlock());
  FeTrackerPoll(8);
  EXPECT_EQ(gFreed, 2);
  EXPECT_EQ(gEvents.size(), 1u);
}

TEST_F(Tracker, StopGivesUpARequestNobodyAnswers) {
  host::RegSetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "RequestWaitLimit", 1);
  FeDbRequest* r = Request();
  FeTrackRequest(r, 0.0f);
  FeTrackerStart();
  FeTrackerStop();  // returns after about a second
  EXPECT_EQ(FeTrackerQueued(), 0);
  EXPECT_EQ(FeTracker_OpenCount(), 0);
  host::RegDeleteValue(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "RequestWaitLimit");
}

TEST_F(Tracker, NamedDialogsNeedAParent) {
  gFePageId = 0;
  EXPECT_EQ(FeCreateNamedDialog("Generic", "GMsgBox", nullptr), nullptr);
  EXPECT_EQ(FeTrackRequest(nullptr, 1.0f), 0u);
  GUI* box = FeCreateNamedDialog("Generic", "GMsgBox", page_);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->IsA("GMsgBox"));
  GDestroyWidget(box);
  EXPECT_EQ(FeCreateNamedDialog("NoSuchDialog", "GDialog", page_), nullptr);
}

}  // namespace
