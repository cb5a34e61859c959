#include "db/dbcode.h"
#include "db/dbwait.h"

#include "db/dbmem.h"
#include "db/dbplayerstate.h"
#include "db/dbserver.h"
#include "db/interim.h"
#include "host/system.h"
#include "platform/interim.h"
#include "shell/amf.h"
#include "shell/clayer.h"
#include "shell/krv.h"
#include "shell/paths.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#if __has_include("platform/sysabort.h")
#include "platform/sysabort.h"
#define DB_HAVE_PLATFORM_HOOKS 1
#endif

AMF_MODULE();

DbServiceRecord gDbService;

namespace {

std::mutex gThreadLock;
std::thread gThread;
std::atomic<bool> gHaveThread{false};
std::atomic<bool> gThreadEnded{false};
std::thread::id gThreadId;

std::mutex gIdleLock;
std::condition_variable gIdleSignal;
bool gWoken = false;
std::atomic<uint64_t> gIdleSleeps{0};

using Clock = std::chrono::steady_clock;
// When the latest wake was given (steady clock, ns): the thread compares it with the end of its
// work to learn how soon the next request came.
std::atomic<int64_t> gLastWakeNs{0};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

#ifdef DB_HAVE_PLATFORM_HOOKS
ReportHook gPreviousFatalHook = nullptr;
#endif

constexpr tDbCatalogHooks kNoCatalog{};
std::atomic<const tDbCatalogHooks*> gCatalog{&kNoCatalog};

// The idle pause: until a wake or `ms`.
void IdleWait(int ms) {
  std::unique_lock<std::mutex> lk(gIdleLock);
  if (!gWoken) {
    gIdleSleeps.fetch_add(1, std::memory_order_relaxed);
    gIdleSignal.wait_for(lk, std::chrono::milliseconds(ms), [] { return gWoken; });
  }
  gWoken = false;
}

// The main loop's pause, which after work first watches a while for the next wake before it
// sleeps on the signal. A caller that waits for its answer and posts again at once (a replay
// writing or reading its chunks, a screen loading one list after another) then finds the thread
// awake: a sleep costs the waker a futex wake and the thread a reschedule, some 15-20 us on a
// virtual machine, as much as moving a replay chunk.
// The watch is bounded, and kept only while it pays: each pause after work learns whether the
// next wake came within the watch's time (seen while watching, or from the wake's time after a
// sleep), and the thread watches only after several such wakes in a row. A late wake starts the
// count again; a watch that found the processor wanted by another thread also doubles the count
// needed (up to 256), a watch that caught its wake brings it back to 4. On a busy machine the
// callers come back late, a watch would only take the processor from them, and a sleeping
// thread is woken sooner than a yielding one gets its turn back: there the thread soon sleeps at
// once, as it did without a watch.
class AfterWorkWatch {
 public:
  void WorkDone() {
    workEndNs_ = NowNs();
    pending_ = true;
  }

  void Pause(int ms) {
    if (pending_ && inTimeRun_ >= needed_) {
      switch (Watch()) {
        case kCaught: needed_ = kRunToWatch; break;
        case kWanted:
          needed_ = std::min(needed_ * 2, kRunToWatchMost);
          pending_ = false;
          inTimeRun_ = 0;
          break;
        case kRanOut: break;  // the wake is late: learnt below
      }
    }
    IdleWait(ms);  // at once when a wake came (or one was left from the work just done)
    if (!pending_) return;
    const int64_t wake = gLastWakeNs.load(std::memory_order_acquire);
    if (wake > workEndNs_) Learn(wake - workEndNs_ <= kWatchNs);
    else if (NowNs() - workEndNs_ > kWatchNs) Learn(false);
  }

 private:
  // Long enough for a caller that does a little work of its own between two requests (40-80 us
  // between two chunk writes of the replay benchmark).
  static constexpr int64_t kWatchNs = 200'000;
  // The plain looks before the first yield: as long as a caller that waits for its answer takes
  // to post again after a little work of its own (a replay chunk's write, 20-40 us), so that it is
  // mostly caught without a yield (a system call of 1-2 us here).
  static constexpr int64_t kSpinNs = 50'000;
  static constexpr int64_t kWantedNs = 20'000;  // a yield this long: another thread ran
  static constexpr int kRunToWatch = 4, kRunToWatchMost = 256;

  enum Outcome { kCaught, kRanOut, kWanted };

  // Until a wake or the watch's end. Each look yields: a thread that waits for this processor
  // (the caller itself, when the two share it) runs at once, and a yield that took long says
  // the processor is wanted, so the watch gives up - unless the wake came meanwhile: a caller
  // that shares the processor runs its own work inside that yield and posts its next request,
  // and the watch has then done its job. (No pause-instruction loop: a hypervisor takes a run of
  // them for a virtual processor spinning on a lock and hands the processor away just when the
  // watch wants it.)
  Outcome Watch() const {
    // First some tens of microseconds of plain looks, without a system call: a caller that waits
    // for its answer and posts again at once is caught without the yield's cost (a system call,
    // dear on a virtual machine). Plain loads, no pause instruction (see above).
    const int64_t spinUntil = workEndNs_ + kSpinNs;
    for (uint32_t i = 1;; ++i) {
      if (Woken()) return kCaught;
      if ((i & 63) == 0 && NowNs() >= spinUntil) break;
    }
    const int64_t until = workEndNs_ + kWatchNs;
    for (int64_t now = NowNs(), last = now; now < until; last = now) {
      if (Woken()) return kCaught;
      std::this_thread::yield();
      now = NowNs();
      if (now - last > kWantedNs) return Woken() ? kCaught : kWanted;
    }
    return Woken() ? kCaught : kRanOut;
  }
  bool Woken() const { return gLastWakeNs.load(std::memory_order_acquire) > workEndNs_; }

  void Learn(bool inTime) {
    pending_ = false;
    inTimeRun_ = inTime ? std::min(inTimeRun_ + 1, kRunToWatchMost) : 0;
  }

  int64_t workEndNs_ = 0;
  bool pending_ = false;       // a pause after work that has not yet learnt when the next wake came
  int inTimeRun_ = 0;          // wakes in a row that came within the watch's time
  int needed_ = kRunToWatch;   // the run that starts the watching again
};

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until the database thread has ended and lets go of it; on the thread itself it is only
// let go.
void ReleaseThread() {
  std::thread t;
  {
    std::lock_guard<std::mutex> g(gThreadLock);
    t = std::move(gThread);
    gHaveThread = false;
  }
  if (!t.joinable()) return;
  if (t.get_id() == std::this_thread::get_id()) t.detach();
  else t.join();
}

void DbThreadMain() {
  if (DbEngineExists() || DbGetDatabase()) {
    gDbService.state = kDbThreadEnded;
    return;
  }
  try {
    gDbService.run = 1;
    if (DbCreateEngine() != DB_SUCCESS) {
      gDbService.state = kDbThreadEnded;
      return;
    }
    gDbService.state = kDbRunning;
    AfterWorkWatch watch;
    while (gDbService.run) {
      if (DbRunEvent() && DbRunIncoming()) watch.Pause(50);
      else watch.WorkDone();
    }
    DbReleaseEngine();
    if (const auto release = DbCatalogHooks().freePartTypes) release();
    gDbService.partTypesLoaded = 0;
  } catch (const KrvDBThread_tExceptClass&) {
  } catch (...) {
    std::fputs("DBThread: term_func() was called by terminate().\n", stdout);
    std::fflush(stdout);
    std::_Exit(-1);
  }
}

void DbThreadEntry() {
  gThreadId = std::this_thread::get_id();
  // Its faults reach the crash report as the game main's do, a stack overflow included.
  CLayer_GuardThread();
  DbThreadMain();
  gDbService.state = kDbThreadEnded;
  gThreadEnded = true;
}

}  // namespace

void DbSetCatalogHooks(const tDbCatalogHooks* hooks) { gCatalog = hooks ? hooks : &kNoCatalog; }
const tDbCatalogHooks& DbCatalogHooks() { return *gCatalog; }

void DbWake() {
  gLastWakeNs.store(NowNs(), std::memory_order_release);
  {
    std::lock_guard<std::mutex> g(gIdleLock);
    gWoken = true;
  }
  gIdleSignal.notify_all();
}

uint64_t DbIdleSleepCount() { return gIdleSleeps.load(std::memory_order_relaxed); }

int DbStart() {
  if (gHaveThread && !gThreadEnded) return DB_SUCCESS;
  ReleaseThread();
  gDbService.mode = kDbModeNone;
  gDbService.ready = 0;
  gDbService.state = kDbStarting;
  DbMemInit();
  if (DbEventQueueCreate() != DB_SUCCESS) {
    gDbService.state = kDbStartFailed;
    return DB_FAILURE;
  }
#ifdef DB_HAVE_PLATFORM_HOOKS
  SYS_atexit(DbExitHook);
#endif
  gThreadEnded = false;
  try {
    std::lock_guard<std::mutex> g(gThreadLock);
    gThread = std::thread(DbThreadEntry);
    gHaveThread = true;
  } catch (const std::system_error&) {
    gDbService.state = kDbStartFailed;
    return DB_FAILURE;
  }
  while (gDbService.state == kDbStarting) SleepMs(10);
  if (gDbService.state != kDbRunning) {
    gDbService.state = kDbStartFailed;
    return DB_FAILURE;
  }
  gDbService.ready = 0;
  DbPostRequest(704, 0, &gDbService.startModeStatus, kDbStatusWord4);
#ifdef DB_HAVE_PLATFORM_HOOKS
  // A second start must not chain the hook to itself.
  if (SYS_getreporthook() != DbFatalHook) {
    gPreviousFatalHook = SYS_getreporthook();
    SYS_setreporthook(DbFatalHook);
  }
#endif
  DbPostRequest(705, 0, &gDbService.partTypeLoadStatus, kDbStatusWord4);
  return DB_SUCCESS;
}

int DbStop() {
  DbFreeCachedResult();
  DbStatusWord status{0};
  DbPostRequest(706, 0, &status, kDbStatusWord4);
  DbWake();
  ReleaseThread();
  // The close answered it, unless the thread ended before it ran.
  if (status.load() == DB_TASK_EXECUTING) DbSetStatus(&status, DB_SUCCESS);
  DbFreeCachedResult();  // a table that came while the thread ended
  DbServerShutdown();
  DbMemShutdown();
  gDbService.ready = 0;
  return DB_SUCCESS;
}

int DbIsReady() { return gDbService.ready && gDbService.partTypesLoaded ? 1 : 0; }

int DbStartFailed() {
  for (const DbStatusWord* word : {&gDbService.startModeStatus, &gDbService.partTypeLoadStatus}) {
    intptr_t v = word->load();
    if (DbIsStatusCode(v) && v != DB_SUCCESS && v != DB_TASK_EXECUTING && v != 0) return 1;
  }
  return 0;
}

int DbThreadAlive() {
  if (gHaveThread) return gThreadEnded ? 0 : 1;
  int state = gDbService.state;
  return state == kDbNotStarted || state == kDbStarting;
}

int DbThreadRunning() { return gHaveThread && !gThreadEnded ? 1 : 0; }
int DbOnDbThread() { return gHaveThread && std::this_thread::get_id() == gThreadId; }
int DbGetMode() { return gDbService.mode; }
void* DbGetDatabase() { return DbLocalDatabase(); }

int DbOpenLocalMode(DbStatusWord* status) {
  gDbService.ready = 0;
  DbPostRequest(704, 0, status, kDbStatusWord4);
  DbWake();
  return DB_SUCCESS;
}

void DbCloseLocal() { DbCloseLocalDatabase(); }

int DbSetMode(int newMode) {
  const int mode = gDbService.mode;
  if (mode == kDbModeLocal && newMode == kDbModeLocal) {
    gDbService.ready = 1;
    return DB_SUCCESS;
  }
  if (const auto clear = DbCatalogHooks().clearCaches) clear();
  int provisional = newMode;
  switch (mode) {
    case kDbModeClosed: DbCloseLocal(); break;
    case kDbModeOnline:
      provisional = DbServerLogout();
      if (newMode == kDbModeClosed) DbCloseLocal();
      break;
    case kDbModeLocal:
      if (newMode == kDbModeClosed) DbCloseLocal();
      break;
    default: break;
  }
  if (newMode == kDbModeClosed) {
    // The mode must say closed, or a later open would take the database for open. The result
    // stays failure, as callers have always seen it.
    gDbService.mode = kDbModeClosed;
    gDbService.ready = 1;
    return DB_FAILURE;
  }
  if (newMode < kDbModeClosed || newMode > kDbModeLocal) {
    gDbService.ready = 1;
    return provisional;
  }
  if (mode == kDbModeOnline || mode == kDbModeLocal) {
    gDbService.mode = newMode;
    gDbService.ready = 1;
    return DB_SUCCESS;
  }
  gDbService.mode = newMode;
  std::string path = std::string(Paths_GetPath(1)) + "DB\\Tmp.MDB";
  int result = DbOpenLocal(path.c_str());
  gDbService.ready = 1;
  return result;
}

int DbOnSetMode(DbEvent* event) {
  int newMode = event->id == 702 ? kDbModeOnline : event->id == 703 ? kDbModeClosed : kDbModeLocal;
  DbSetStatus(DbEventStatus(event, kDbStatusWord4), DbSetMode(newMode));
  return DB_SUCCESS;
}

int DbOnLoadPartTypes(DbEvent* event) {
  const auto load = DbCatalogHooks().loadPartTypes;
  const int result = load ? load() : DB_SUCCESS;
  // The answer first: whoever sees the service ready also sees how the load went.
  DbSetStatus(DbEventStatus(event, kDbStatusWord4), result);
  gDbService.partTypesLoaded = result == DB_SUCCESS ? 1 : 0;
  return DB_SUCCESS;
}

int DbOnClose(DbEvent* event) {
  DbStatusWord* status = DbEventStatus(event, kDbStatusWord4);
  if (const auto release = DbCatalogHooks().freeTireAux) release();
  int mode = gDbService.mode;
  // Before any mode was set there is nothing to switch, but the caller still gets an answer.
  DbSetStatus(status, mode >= kDbModeClosed && mode <= kDbModeLocal ? DbSetMode(kDbModeLocal) : DB_SUCCESS);
  DbCloseLocal();
  gDbService.loginPersonaId = 0;
  gDbService.run = 0;
  return DB_SUCCESS;
}

int DbPumpAndPoll(int withEvents) {
  if (!gDbService.run) return 0;
  int idle = withEvents ? (DbRunEvent() && DbRunIncoming()) : DbRunIncoming();
  if (idle) IdleWait(50);
  return gDbService.run;
}

int DbWaitModuleState(std::atomic<int>* state, int stepMs, int limitSeconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  while (state->load() == DB_TASK_EXECUTING) {
    if (!DbPumpAndPoll(0)) return 0;
    if (state->load() != DB_TASK_EXECUTING) break;
    // The reply can no longer come: the connection that would carry it is gone.
    if (DbServerOffline()) {
      int expected = DB_TASK_EXECUTING;
      state->compare_exchange_strong(expected, DB_FAILURE);
      break;
    }
    if (std::chrono::steady_clock::now() >= until) {
      int expected = DB_TASK_EXECUTING;
      state->compare_exchange_strong(expected, DB_FAILURE_TIMEOUT);
      break;
    }
    SleepMs(stepMs);
  }
  return state->load();
}

int DbPollOnce(int withEvents) {
  if (withEvents && DbRunEvent() == 0) return 0;
  return DbRunIncoming() == 0 ? 0 : 1;
}

intptr_t DbWaitStatus(DbStatusWord* word, int pollMs, int timeoutMs, DbResultFree freeLateResult, bool keepWord) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    intptr_t value = word->load();
    if (value != DB_TASK_EXECUTING) return value;
    if (timeoutMs > 0 && std::chrono::steady_clock::now() >= until)
      return DbTimeOutRequest(word, freeLateResult, keepWord);
    // Scheduled callbacks belong to the main thread; another thread (a car loader) only sleeps.
    // Before the game records its main thread (tools, tests) whoever waits runs them.
    if (gMainThreadId == 0 || host::CurrentThreadId() == gMainThreadId) TIMER_service(0);
    SleepMs(pollMs);
  }
}

int DbRequestClose(DbStatusWord* status) {
  int r = DbPostRequest(706, 0, status, kDbStatusWord4);
  DbWake();
  return r;
}

int DbCloseAndWait(DbStatusWord* status) {
  DbRequestClose(status);
  ReleaseThread();
  if (status && status->load() == DB_TASK_EXECUTING) DbSetStatus(status, DB_SUCCESS);
  return DB_SUCCESS;
}

int DbFatalHook(const char* text) {
  gDbService.run = 0;
  DbWake();
  ReleaseThread();
#ifdef DB_HAVE_PLATFORM_HOOKS
  if (gPreviousFatalHook) return gPreviousFatalHook(text) ? 1 : 0;
#else
  (void)text;
#endif
  return 1;
}

void DbExitHook() {
  gDbService.run = 0;
  DbWake();
  ReleaseThread();
}
