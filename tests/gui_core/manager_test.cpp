/*
 * Exercises the toolkit's life cycle, widget ids, event queue, idle step and modal runs through
 * its global functions, and checks what widgets and devices saw. Probe widgets append to gSeen
 * while GProcessEvents delivers, and small input devices added as frame handlers act from inside a
 * modal pass. Idle time comes from gTicks, so it passes only when a test moves it. The
 * ToolkitCodes tests use no fixture, because one of them has to begin with the toolkit not
 * started.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "gui/gclass.h"
#include "gui/ginput.h"
#include "gui/gwidget.h"
#include "gui_core/toolkit_fixture.h"

namespace {

int32_t gTicks = 0;
int32_t Ticks() { return gTicks; }

// Keeps the widget's id and not a pointer, so an entry can still be compared after its widget is
// gone.
struct Seen {
  uint32_t id;
  int32_t type;
  GEventParam a;
};
std::vector<Seen> gSeen;

// Records every event it gets, idle and begin included when asked.
class Probe : public GUI {
 public:
  // Idle events are left out by default, because a pass may deliver them beside the posted ones
  // and upset tests that count entries.
  explicit Probe(GUI* parent = nullptr, bool withIdle = false) : GUI(parent), idle_(withIdle) {}
  const char* GetClassName() const override { return "Probe"; }
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override {
    // Records first and then lets the base class handle the event, so being watched does not
    // change how the widget behaves.
    if (type != GEVENT_IDLE || idle_) gSeen.push_back({mID, type, a});
    return GUI::HandleEvent(type, a, b);
  }
  bool idle_;
};

// Ends the modal run of its target at the given pass.
class Ender : public GInputDevice {
 public:
  Ender(int endAt, int32_t result) : GInputDevice(0), endAt_(endAt), result_(result) {}
  // Called once per modal pass with the widget that is running. EndModal is called from inside the
  // pass, and the widget is returned so that handling goes on as usual.
  GUI* Update(GUI* widget) override {
    ++passes;
    modal = widget;
    if (passes == endAt_) widget->EndModal(result_);
    return widget;
  }
  int passes = 0;
  GUI* modal = nullptr;

 private:
  int endAt_;
  int32_t result_;
};

class ManagerTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    gSeen.clear();
    gTicks = 1000;
    gplat::TIMER_setticksource(Ticks);
  }
};

TEST(ToolkitCodes, NumberingIsFixed) {
  const int codes[] = {GERR_NONE,    GERR_NOMEMORY,   GERR_ARGUMENT,   GERR_RANGE,     GERR_EXISTS,
                       GERR_NOTFOUND, GERR_CANTRUN,   GERR_NOCHILDREN, GERR_BADARGS,   GERR_NOTSTARTED,
                       GERR_UNBALANCED, GERR_NOSYSTEM, GERR_READONLY};
  // The numbers have gaps: 5 and 10 are not among these codes, so they cannot be checked by simple
  // counting. Both arrays must have the same length and order.
  const int expected[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14};
  for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i) EXPECT_EQ(codes[i], expected[i]) << i;
  EXPECT_EQ(GMODAL_ACCEPT, 2);
  EXPECT_EQ(GMODAL_CANCEL, 3);
  EXPECT_EQ(GMODAL_FAILED, 7);
  EXPECT_EQ(GMODAL_TIMEOUT, 8);
  EXPECT_EQ(GMODAL_PARENTENDED, 13);
}

TEST(ToolkitCodes, NotStartedAndStartedTwice) {
  EXPECT_EQ(GShutdown(), GERR_NOTSTARTED);
  EXPECT_EQ(GPostEvent(5, GEVENT_IDLE, 0, 0), GERR_NOTSTARTED);
  // Id 0 means no target and succeeds even before start-up, while a real id is refused.
  EXPECT_EQ(GPostEvent(0, GEVENT_IDLE, 0, 0), GERR_NONE);
  EXPECT_EQ(GProcessEvents(), GERR_NOTSTARTED);
  EXPECT_EQ(GAddEventFilter(1, nullptr), GERR_NOTSTARTED);
  EXPECT_EQ(GUpdate(nullptr), GERR_NOTSTARTED);
  EXPECT_EQ(GIsLiveWidget(1), 0);
  EXPECT_EQ(GGetWidgetCount(), 0);
  EXPECT_EQ(GDrawWidget(nullptr), GERR_ARGUMENT);
  ASSERT_EQ(GStartup(1u << 20), GERR_NONE);
  EXPECT_EQ(GStartup(1u << 20), GERR_EXISTS);
  auto* leftover = new TestWidget;
  // A refused shutdown leaves everything running: the widget can still be deleted, another
  // GStartup reports that the toolkit exists, and the second GShutdown succeeds.
  EXPECT_EQ(GShutdown(), GERR_UNBALANCED) << "a live widget keeps the pool from balancing";
  delete leftover;
  EXPECT_EQ(GStartup(1u << 20), GERR_EXISTS) << "the toolkit stays started after 12";
  EXPECT_EQ(GShutdown(), GERR_NONE);
}

// Ids run 1, 5, 9. The deleted 5 is not given out again, so an event or lookup that still holds it
// finds nothing instead of a newer widget.
TEST_F(ManagerTest, IdsGrowByFourAndAreNeverReused) {
  auto* a = new TestWidget;
  auto* b = new TestWidget;
  EXPECT_EQ(a->mID, 1u);
  EXPECT_EQ(b->mID, 5u);
  delete b;
  auto* c = new TestWidget;
  EXPECT_EQ(c->mID, 9u);
  EXPECT_EQ(GGetWidget(5), nullptr);
  EXPECT_EQ(GGetWidget(9), c);
  EXPECT_EQ(GGetWidget(0), nullptr);
  EXPECT_EQ(GIsLiveWidget(1), 1);
  EXPECT_EQ(GIsLiveWidget(5), 0);
  EXPECT_EQ(GGetWidgetCount(), 2);
  delete a;
  delete c;
}

TEST_F(ManagerTest, QueueDeliversWhatWasQueuedAndDropsDeadTargets) {
  auto* a = new Probe;
  auto* b = new Probe;
  a->PostEvent(100, 1, 0);
  b->PostEvent(100, 2, 0);
  a->PostEventFirst(100, 0, 0);
  b->PostEvent(100, 3, 0);
  // Deleting the target does not take its events out of the queue, so the length below is still 4:
  // two for a and two for b. They are dropped at delivery.
  delete b;
  EXPECT_EQ(GPostEvent(0, 100, 9, 0), GERR_NONE);
  EXPECT_EQ(GGetWidgetManager()->GetQueueLength(), 4u) << "id 0 queues nothing";
  GProcessEvents();
  ASSERT_EQ(gSeen.size(), 2u);
  // The event posted first comes out before the one queued earlier, so the values arrive as 0 and
  // then 1.
  EXPECT_EQ(gSeen[0].a, 0);
  EXPECT_EQ(gSeen[1].a, 1);
  EXPECT_EQ(GGetWidgetManager()->GetQueueLength(), 0u);
  delete a;
}

int gReposts = 0;
// Posts a new event on each delivery, so the chain ends only when the handler is removed.
int Repost(GUI* w, int32_t, GEventParam a, GEventParam) {
  ++gReposts;
  w->PostEvent(101, a + 1, 0);
  return 1;
}
GUI* gCreated = nullptr;
// Creates a child on the first call only, but posts on every call. The tree therefore changes in
// one round and not in the next.
int CreateOnEvent(GUI* w, int32_t, GEventParam a, GEventParam) {
  if (!gCreated) gCreated = new TestWidget(w);
  w->PostEvent(102, a + 1, 0);
  return 1;
}

// A pass normally stops at what was queued when it began, which keeps a handler that reposts from
// holding it forever. A change to the widget registry makes the pass go round again.
TEST_F(ManagerTest, EventsPostedDuringDeliveryWaitUnlessTheTreeChanged) {
  auto* w = new TestWidget;
  // Registering marks the registry changed until a delivery has seen it.
  w->PostEvent(100, 0, 0);
  GProcessEvents();
  w->AddHandler(101, Repost);
  w->PostEvent(101, 0, 0);
  GProcessEvents();
  EXPECT_EQ(gReposts, 1) << "the reposted event waits for the next pass";
  GProcessEvents();
  EXPECT_EQ(gReposts, 2);
  // Removing the handler leaves one repost in the queue, and the pass below takes it out before
  // the second half begins.
  w->AddHandler(101, nullptr);
  GProcessEvents();

  int32_t type;
  GEventParam a, b;
  w->AddHandler(102, CreateOnEvent);
  w->PostEvent(102, 0, 0);
  GProcessEvents();
  // A widget was created during delivery, so the event posted alongside went out too.
  EXPECT_NE(gCreated, nullptr);
  EXPECT_TRUE(w->PeekEvent(type, a, b, 102, 102, 0));
  // The first round handles 0, creates the child and posts 1. The change brings another round,
  // which handles 1 and posts 2. Nothing changed that time, so 2 is still waiting.
  EXPECT_EQ(a, 2);
  gCreated = nullptr;
  w->AddHandler(102, nullptr);
  delete w;
}

TEST_F(ManagerTest, IdleStepGivesElapsedTicksToWidgetsAndCallbacks) {
  // Static because the callback is a plain function, and a lambda turned into one cannot capture a
  // local.
  static std::vector<int32_t> callbackElapsed;
  callbackElapsed.clear();
  auto* a = new Probe(nullptr, true);
  GAddIdleCallback([](int32_t elapsed) { callbackElapsed.push_back(elapsed); });
  GSetIdleInterval(4);
  GProcessEvents();  // first idle step is always due
  gTicks += 2;
  GProcessEvents();  // not due yet
  gTicks += 3;
  auto* b = new Probe(nullptr, true);
  GProcessEvents();
  std::vector<std::pair<uint32_t, GEventParam>> idles;
  for (const Seen& s : gSeen)
    if (s.type == GEVENT_IDLE) idles.push_back({s.id, s.a});
  // With an interval of 4, the first pass reports 4. Two ticks later nothing is due, and at 2 + 3
  // = 5 ticks the older widget gets 5, while the one just created gets 4.
  ASSERT_EQ(idles.size(), 3u);
  EXPECT_EQ(idles[0], std::make_pair(a->mID, GEventParam(4)));
  EXPECT_EQ(idles[1], std::make_pair(a->mID, GEventParam(5)));
  EXPECT_EQ(idles[2], std::make_pair(b->mID, GEventParam(4))) << "a new widget gets the interval";
  EXPECT_EQ(callbackElapsed, (std::vector<int32_t>{4, 5}));
  GSetIdleInterval(1);
  delete a;
  delete b;
}

// Threads post by id and never touch the widget. All are joined before the pass, so exactly 4 x
// 250 = 1000 events have to be there, and a lost or doubled one shows in the count.
TEST_F(ManagerTest, EventsPostedFromAnotherThreadArriveWithTheNextPass) {
  auto* w = new Probe;
  const uint32_t id = w->mID;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([id, t] {
      for (int i = 0; i < 250; ++i) GPostEvent(id, 100, t * 1000 + i, 0);
    });
  for (auto& t : threads) t.join();
  GProcessEvents();
  EXPECT_EQ(gSeen.size(), 1000u);
  delete w;
}

// Input queued before a modal run was meant for the old state of the screen, so Realize removes it
// for other widgets too. Events of other kinds have to survive.
TEST_F(ManagerTest, RealizePurgesQueuedInputOfEveryWidgetInItsOrder) {
  GInterface root(nullptr);
  root.BroadcastBegin();
  auto* other = new Probe(&root);
  other->BroadcastBegin();
  // Watch the purge through the queue: post one input event of each kind, in reverse.
  for (int32_t type = GEVENT_MOUSEUP; type >= GEVENT_JOYDOWN; --type) other->PostEvent(type, 0, 0);
  other->PostEvent(GEVENT_ENABLE, 1, 0);
  const std::vector<int32_t> order(kGInputPurgeOrder, kGInputPurgeOrder + 10);
  EXPECT_EQ(order, (std::vector<int32_t>{10, 9, 11, 8, 6, 5, 7, 2, 3, 4}));
  ASSERT_EQ(root.Realize(), 1);
  int32_t type;
  GEventParam a, b;
  EXPECT_FALSE(other->PeekEvent(type, a, b, GEVENT_JOYDOWN, GEVENT_MOUSEUP, 0));
  EXPECT_TRUE(other->PeekEvent(type, a, b, GEVENT_ENABLE, GEVENT_ENABLE, 0)) << "other events stay";
  // Realize makes the widget modal and gives it the focus. A second call is refused with 0.
  EXPECT_EQ(GGetModalWidget(), &root);
  EXPECT_EQ(GGetFocusId(), root.mID);
  EXPECT_EQ(root.Realize(), 0) << "already realized";
  root.Unrealize();
  EXPECT_EQ(GGetModalWidget(), nullptr);
  GProcessEvents();
}

TEST_F(ManagerTest, RunModalRunsPassesUntilEndModal) {
  GUI* root = GCreateInterface("Main", "GInterface");
  ASSERT_NE(root, nullptr);
  auto* ender = new Ender(3, GMODAL_ACCEPT);
  GAddFrameHandler(ender);
  static int started = 0;
  started = 0;
  gSeen.clear();
  const int32_t result = root->RunModal([](GUI*) { ++started; });
  EXPECT_EQ(result, GMODAL_ACCEPT);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(ender->passes, 3);
  EXPECT_EQ(ender->modal, root);
  // The run ends during the third pass's handlers, yet that pass is still drawn, so three passes
  // give three drawings.
  EXPECT_EQ(system_->trees, 3) << "one drawing of the tree per pass";
  EXPECT_TRUE(root->TestStyle(GS_MODAL, 0));
  EXPECT_EQ(GGetModalWidget(), nullptr);
  EXPECT_EQ(root->mState & GSTATE_REALIZED, 0u);
  delete root;
}

TEST_F(ManagerTest, ModalResultsForRefusedFailedAndNestedRuns) {
  // Not initialised: refused.
  TestWidget loose;
  EXPECT_EQ(loose.RunModal(), GMODAL_FAILED);

  // A drawing failure ends the run with 7.
  GInterface root(nullptr);
  root.BroadcastBegin();
  // With the system no longer current, drawing fails and the run ends at once. It is made current
  // again for the runs below.
  system_->ReleaseCurrent();
  EXPECT_EQ(root.RunModal(), GMODAL_FAILED);
  system_->MakeCurrent();

  // EndModal(0) does not end a run; an outer exit ends the inner one with 13.
  auto* inner = new TestWidget(&root);
  inner->BroadcastBegin();
  // Static because a member function of a local class cannot use the enclosing function's
  // automatic variables.
  static GUI* sInner;
  static GUI* sRoot;
  static int32_t innerResult;
  sInner = inner;
  sRoot = &root;
  innerResult = -1;
  // Passes are counted across both runs. The first belongs to the root and starts the inner run
  // from inside its handler. The second asks to end with 0, which changes nothing. The third ends
  // the root from within the inner run, so the inner one returns 13 and then the root returns its
  // own result.
  class Nest : public GInputDevice {
   public:
    Nest() : GInputDevice(0) {}
    GUI* Update(GUI* w) override {
      ++n;
      if (w == sRoot && n == 1) innerResult = sInner->RunModal();
      if (w == sInner && n == 2) w->EndModal(0);
      if (w == sInner && n == 3) sRoot->EndModal(GMODAL_CANCEL);
      return w;
    }
    int n = 0;
  };
  GAddFrameHandler(new Nest);
  EXPECT_EQ(root.RunModal(), GMODAL_CANCEL);
  EXPECT_EQ(innerResult, GMODAL_PARENTENDED);
  GProcessEvents();
}

TEST_F(ManagerTest, FrameHandlersNeedATarget) {
  EXPECT_EQ(GRunFrameHandlers(nullptr), GERR_NOTFOUND);
  GInterface root(nullptr);
  EXPECT_EQ(GRunFrameHandlers(&root), GERR_NONE);
  EXPECT_EQ(GUpdate(&root), GERR_NONE);
  // One drawing after both calls: GRunFrameHandlers runs the devices only, while GUpdate also
  // draws.
  EXPECT_EQ(system_->trees, 1);
  GProcessEvents();
}

TEST_F(ManagerTest, DeleteChildWaitsForTheModalRunInsideIt) {
  GInterface root(nullptr);
  auto* child = new TestWidget(&root);
  root.BroadcastBegin();
  const uint32_t id = child->mID;
  // The state bit is set by hand to stand for a modal run in progress. Deleting the child now
  // would destroy a widget whose run is still on the call stack.
  child->mState |= GSTATE_REALIZED;
  root.DispatchEvent(GEVENT_DELETECHILD, id, 0);
  EXPECT_EQ(root.FindChildById(id), child);
  child->mState &= ~GSTATE_REALIZED;
  // The request was kept and not dropped, so this pass carries it out once the bit is clear. Both
  // lookups then find nothing.
  GProcessEvents();
  EXPECT_EQ(root.FindChildById(id), nullptr);
  EXPECT_EQ(GGetWidget(id), nullptr);
}

}  // namespace
