#include "frontend/fetracker.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "catalog/dbcatevents.h"
#include "catalog/dbparts.h"
#include "db/dbpersona.h"
#include "db/dbrace.h"
#include "db/dbserver.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "frontend/gameevents.h"
#include "gui/gclass.h"
#include "gui/gtext.h"
#include "gui/ginetio.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gview.h"
#include "gui/gui.h"
#include "platform/timer.h"

namespace {

// The queue is shared by the main thread's poll and whatever thread queues; the open count is
// changed on the main thread only but read by the busy check of any page.
std::mutex gQueueLock;
std::deque<FePendingRequest*> gQueue;
std::atomic<int> gOpenRequests{0};
std::atomic<uint32_t> gNextId{0};
int32_t gAccumulated = 0;
bool gRunning = false;
uint32_t (*gClock)() = nullptr;

constexpr int32_t kPollTicks = 8;

uint32_t Now() { return gClock ? gClock() : TIMER_getticks(); }

FePendingRequest* TakeHead() {
  std::lock_guard<std::mutex> g(gQueueLock);
  if (gQueue.empty()) return nullptr;
  FePendingRequest* r = gQueue.front();
  gQueue.pop_front();
  return r;
}

void PutTail(FePendingRequest* r) {
  std::lock_guard<std::mutex> g(gQueueLock);
  gQueue.push_back(r);
}

GUI* LiveOwner(uint32_t id) {
  if (!id) return nullptr;
  GUI* w = GGetWidget(id);
  return w && w->IsInitialized() ? w : nullptr;
}

// One poll: every finished request at the head is reported and deleted; the first one still
// pending (or just timed out) goes to the tail and ends the poll.
void PollQueue() {
  while (FePendingRequest* r = TakeHead()) {
    // Wrapping tick counts: the deadline has passed once now is at or after it.
    if (r->mDeadline && static_cast<int32_t>(Now() - r->mDeadline) >= 0) {
      if (GUI* owner = LiveOwner(r->mOwner))
        GPostEvent(owner->mID, kFeEventRequestFailed, static_cast<GEventParam>(r->mId),
                   static_cast<GEventParam>(DB_FAILURE_TIMEOUT));
      r->mOwner = 0;
      r->mDeadline = 0;
      PutTail(r);
      return;
    }
    const intptr_t status = r->mStatus->load();
    if (status == DB_TASK_EXECUTING) {
      PutTail(r);
      return;
    }
    if (GUI* owner = LiveOwner(r->mOwner)) {
      const intptr_t code = DbIsStatusCode(status) ? status : static_cast<intptr_t>(DB_SUCCESS);
      if (code == DB_SUCCESS) {
        const intptr_t value = r->mValue ? r->mValue->load() : 0;
        if (!owner->DispatchEvent(kFeEventRequestDone, static_cast<GEventParam>(r->mId), value)) r->ReleaseResult();
      } else {
        GPostEvent(owner->mID, kFeEventRequestFailed, static_cast<GEventParam>(r->mId), code);
        r->ReleaseResult();
      }
    } else {
      r->ReleaseResult();
    }
    delete r;
  }
}

}  // namespace

FePendingRequest::FePendingRequest(DbStatusWord* status, DbStatusWord* value, uint32_t owner)
    : mStatus(status), mValue(value), mOwner(owner), mId(++gNextId), mDeadline(0) {
  if (mStatus) mStatus->store(DB_TASK_EXECUTING);
  FeCountPendingRequest(1);
}

FePendingRequest::~FePendingRequest() { FeCountPendingRequest(0); }

void FePendingRequest::GiveUp() { DbTimeOutRequest(mStatus); }

FeDbRequest::FeDbRequest(uint32_t owner, DbResultFree freeResult)
    : FePendingRequest(new DbStatusWord(DB_TASK_EXECUTING), nullptr, owner), mFree(freeResult) {
  mValue = mStatus;
}

FeDbRequest::~FeDbRequest() {
  if (mOwnsWord) delete mStatus;
}

void FeDbRequest::ReleaseResult() {
  const intptr_t v = mStatus->load();
  if (DbIsStatusCode(v)) return;
  mStatus->store(0);
  if (mFree) mFree(v);
}

void FeDbRequest::GiveUp() {
  // A handler already running may still look at the word: the database layer keeps it from here.
  if (DbTimeOutRequest(mStatus, mFree, true) == DB_FAILURE_TIMEOUT) mOwnsWord = false;
}

uint32_t FeTrackRequest(FePendingRequest* request, float timeOutSeconds) {
  if (!request) return 0;
  if (timeOutSeconds != 0.0f) {
    request->mDeadline = Now() + static_cast<uint32_t>(GSecondsToTicks(timeOutSeconds));
    if (!request->mDeadline) request->mDeadline = 1;  // 0 means none
  }
  const uint32_t id = request->mId;
  PutTail(request);
  return id;
}

int FeCountPendingRequest(int flag) {
  if (flag) return ++gOpenRequests;
  --gOpenRequests;
  return 0;
}

void FeTracker_ClearOpenCount() { gOpenRequests = 0; }
int FeTracker_OpenCount() { return gOpenRequests; }
int FeIsBusy() { return (GInetIO::HasRequests() || gOpenRequests != 0) ? 1 : 0; }

int FeTrackerQueued() {
  std::lock_guard<std::mutex> g(gQueueLock);
  return static_cast<int>(gQueue.size());
}

void FeTrackerSetClock(uint32_t (*ticks)()) { gClock = ticks; }

void FeTrackerPoll(int32_t elapsedTicks) {
  gAccumulated += elapsedTicks;
  if (gAccumulated < kPollTicks) return;
  gAccumulated = 0;
  PollQueue();
}

void FeTrackerStart() {
  GAddIdleCallback(FeTrackerPoll);
  gRunning = true;
}

void FeTrackerStop() {
  DbCancelPending(DB_FAILURE_TIMEOUT);
  // The database layer answers every cancelled request; a request it never answers is given up
  // after the wait limit, so that shutting the front end down cannot hang.
  const auto started = std::chrono::steady_clock::now();
  const auto limit = std::chrono::milliseconds(FeRequestWaitLimit());
  while (FeTrackerQueued() > 0) {
    FeTrackerPoll(kPollTicks);
    if (FeTrackerQueued() == 0) break;
    if (std::chrono::steady_clock::now() - started >= limit) {
      std::lock_guard<std::mutex> g(gQueueLock);
      for (FePendingRequest* r : gQueue) {
        r->mDeadline = 0;
        if (r->mStatus->load() == DB_TASK_EXECUTING) r->GiveUp();
      }
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  GRemoveIdleCallback(FeTrackerPoll);
  gRunning = false;
}

// ---- named dialogs ----

GUI* FeCreateNamedDialog(const char* instance, const char* className, GUI* parent) {
  if (!instance || !className) return nullptr;
  if (!parent) parent = GGetWidget(VInterface::GetCurrentId());
  if (!parent) return nullptr;
  // The toolkit would make a bare widget of the class for a missing section: none is made here.
  const GString file("system\\GDialogs.gui");
  const GString section = GString(instance) + "." + className;
  if (!GPropertyFile(file.GetText()).HasSection(section.GetText())) return nullptr;
  return GCreateWidget(file, GString(instance), GString(className), parent);
}

namespace {

// The wait dialog's one handler of 99 and 100: the answer becomes the dialog's value and ends it.
int WaitDialogAnswer(GUI* dialog, int32_t type, GEventParam, GEventParam b) {
  if (dialog->mResult != 0) return 0;
  if (type == kFeEventRequestDone) {
    dialog->SetUserData(b);
    dialog->EndModal(kFeBoxThird);
    return 1;  // taken: the request leaves the block to us
  }
  if (type == kFeEventRequestFailed) {
    dialog->SetUserData(b);
    dialog->EndModal(kFeBoxFailed);
  }
  return 0;
}

// Makes "Generic" with Cancel, queues the request made by `post` and runs the box. The dialog's
// value: the result block, a status code, or 0 when the player cancelled first.
intptr_t RunWaitDialog(DbResultFree freeResult, int (*post)(DbStatusWord* word, const void* args), const void* args) {
  GUI* dialog = FeCreateNamedDialog("Generic", "GMsgBox", nullptr);
  if (!dialog) return 0;
  if (!FeSetupMessageBox(dialog, kFeBoxCancel, FeTextById(GFindTextId("kTxtPleaseWait")),
                         FeTextById(GFindTextId("kTxtCaldrevo")), nullptr)) {
    GDestroyWidget(dialog);
    return 0;
  }
  dialog->AddHandler(kFeEventRequestDone, WaitDialogAnswer);
  dialog->AddHandler(kFeEventRequestFailed, WaitDialogAnswer);
  dialog->SetCursor(3);
  auto* request = new FeDbRequest(dialog->mID, freeResult);
  post(request->Word(), args);
  FeTrackRequest(request, 0.0f);
  FeRunModalBox(dialog, nullptr, kFeBoxCancel);
  const intptr_t value = dialog->mUserData;
  GDestroyWidget(dialog);
  return value;
}

// A status code becomes the box of the table and no result.
intptr_t BlockOrMessage(intptr_t value, const GString& message) {
  if (!DbIsStatusCode(value)) return value;
  if (value != 0) FeMessageBox(kFeBoxOk, message, FeTextById(GFindTextId("kTxtCaldrevo")));
  return 0;
}

const tFeWaitDb kRealWaitDb = {DbRaceJoin,     DbFreeRaceJoin, DbRequestRace, DbFreeRaceRequest,
                               DbGetPersona,   DbFreePersona,  DbLoadLocalCar, DbGetCar,
                               DbFreeCarList,  DbFetchPart,    DbFreeFetchedPart};
const tFeWaitDb* gWaitDb = &kRealWaitDb;

struct tJoinArgs { uint32_t race, car, a, b; };
struct tRequestArgs { uint32_t lobby; uint8_t club, pink; uint32_t fee, sponsored; };
struct tCarArgs { uint32_t vehicle, key; };
struct tPartArgs { uint32_t a, b; };

}  // namespace

void FeSetWaitDb(const tFeWaitDb* db) { gWaitDb = db ? db : &kRealWaitDb; }
const tFeWaitDb& FeWaitDb() { return *gWaitDb; }

intptr_t FeRunRaceJoinDialog(uint32_t raceId, uint32_t carId, uint32_t a, uint32_t b) {
  const tJoinArgs args{raceId, carId, a, b};
  return RunWaitDialog(gWaitDb->freeRaceJoin, [](DbStatusWord* w, const void* p) {
    auto* x = static_cast<const tJoinArgs*>(p);
    return gWaitDb->raceJoin(x->race, x->car, static_cast<uint8_t>(x->a), static_cast<uint8_t>(x->b), w);
  }, &args);
}

intptr_t FeRunRaceRequestDialog(uint32_t lobbyId, uint8_t clubRace, uint8_t pinkSlip, uint32_t fee,
                                uint32_t sponsored) {
  const tRequestArgs args{lobbyId, clubRace, pinkSlip, fee, sponsored};
  return RunWaitDialog(gWaitDb->freeRaceRequest, [](DbStatusWord* w, const void* p) {
    auto* x = static_cast<const tRequestArgs*>(p);
    return gWaitDb->requestRace(x->lobby, x->club, x->pink, x->fee, x->sponsored, w);
  }, &args);
}

intptr_t FeRunPersonaDialog(uint32_t personaId) {
  const intptr_t v = RunWaitDialog(gWaitDb->freePersona, [](DbStatusWord* w, const void* p) {
    return gWaitDb->getPersona(*static_cast<const uint32_t*>(p), w);
  }, &personaId);
  return BlockOrMessage(v, FeTextById(GFindTextId("kTxtCouldNotFindPlayer")));
}

intptr_t FeRunCarRequestDialog(uint32_t localVehicle, uint32_t carKey, int /*flag*/) {
  const tCarArgs args{localVehicle, carKey};
  const intptr_t v = RunWaitDialog(gWaitDb->freeCarList, [](DbStatusWord* w, const void* p) {
    auto* x = static_cast<const tCarArgs*>(p);
    return x->vehicle ? gWaitDb->loadLocalCar(x->vehicle, w, 0) : gWaitDb->getCar(x->key, w, 0);
  }, &args);
  return BlockOrMessage(v, FeTextById(GFindTextId("kTxtDB_REMOTE_CAR_CACHE_FAILURE")));
}

intptr_t FeRunPartDialog(uint32_t a, uint32_t b) {
  const tPartArgs args{a, b};
  const intptr_t v = RunWaitDialog(gWaitDb->freePart, [](DbStatusWord* w, const void* p) {
    auto* x = static_cast<const tPartArgs*>(p);
    return gWaitDb->fetchPart(x->a, x->b, w);
  }, &args);
  return BlockOrMessage(v, GString("Could not find part"));
}
