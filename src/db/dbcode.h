// The database service: one thread owns the database engine, the local database and the link
// to the database server; the rest of the client posts events to it and polls status words.
#pragma once
#include <atomic>
#include <cstdint>

#include "db/dbevent.h"
#include "db/dbstatus.h"

enum DbServiceState : int {
  kDbNotStarted = 0,
  kDbStarting = 1,
  kDbStartFailed = 2,
  kDbRunning = 3,
  kDbThreadEnded = 4,
};

enum DbMode : int { kDbModeNone = -1, kDbModeClosed = 0, kDbModeOnline = 1, kDbModeLocal = 2 };

// The service record. The words polled across threads are atomic.
struct DbServiceRecord {
  std::atomic<int> state{kDbNotStarted};
  std::atomic<int> run{0};
  std::atomic<int> ready{0};  // 0 while a mode switch is pending
  std::atomic<int> mode{kDbModeLocal};
  // Set by the catalogue when its part-type table is loaded.
  std::atomic<int> partTypesLoaded{0};
  std::atomic<uint32_t> loginPersonaId{0};
  uint32_t ownerA = 0;  // the server's system owners, set when the local database opens
  uint32_t ownerB = 0;
  DbStatusWord startModeStatus{0};
  DbStatusWord partTypeLoadStatus{0};
};
extern DbServiceRecord gDbService;

int DbStart();   // 1 when the thread runs and the start events are posted, else 3
int DbStop();    // 1; only after DbStart
int DbIsReady(); // the ready flag is set and the part types are loaded
// 1 when a start event (the local mode or the part types) ended with a failure: the service
// will not become ready, so nobody should wait for it.
int DbStartFailed();
int DbThreadAlive();
int DbThreadRunning();  // 1 from the thread's start until it ends
int DbOnDbThread();
int DbGetMode();
void* DbGetDatabase();
// Switches to local-only mode: *status goes 2, then to the switch's result.
int DbOpenLocalMode(DbStatusWord* status);
// Database thread only.
int DbSetMode(int newMode);

// Waits inside handlers, on the database thread: one pass of the thread's work.
int DbPumpAndPoll(int withEvents);  // the run flag
int DbPollOnce(int withEvents);     // 1 when there was nothing to do

// A wait on a status word: sleeps `pollMs` between polls while the word is 2, running the timer's
// scheduled callbacks when it is the main thread's wait. With a time-out (ms, 0 none) a wait that
// runs out gives the request up (DbTimeOutRequest) and returns DB_FAILURE_TIMEOUT, unless the
// answer came just then.
// `freeLateResult` and `keepWord` go to DbTimeOutRequest.
intptr_t DbWaitStatus(DbStatusWord* word, int pollMs = 10, int timeoutMs = 0, DbResultFree freeLateResult = nullptr,
                      bool keepWord = false);

// Not called by the client; the close without and with waiting for the thread.
int DbRequestClose(DbStatusWord* status);
int DbCloseAndWait(DbStatusWord* status);
void DbCloseLocal();

// Message-table handlers of the service.
int DbOnSetMode(DbEvent* event);        // 702 online, 703 closed, 704 local only
int DbOnLoadPartTypes(DbEvent* event);  // 705
int DbOnClose(DbEvent* event);          // 706

// Fatal and exit hooks: stop the thread's loop and wait for it.
int DbFatalHook(const char* text);
void DbExitHook();

// The catalogue's tables kept beside the local database: the part-type and brand tables and the
// tyre table are read when the database opens (the part types again on event 705), the tyre table
// is let go when it closes, the part-type table when the database thread ends, and the part and
// skin caches are emptied at every mode switch. The catalogue installs them at start-up, before
// the service starts (DbCatEvents_Install). Without them, or an entry of them, there is nothing to
// read or to free: a load answers DB_SUCCESS and the rest does nothing.
struct tDbCatalogHooks {
  int (*loadPartTypes)();        // 1, or 3 when the type select gives no rows set
  int (*freePartTypes)();        // only when no other thread may still read them
  int (*loadTireAux)();          // 1 when a table was read, else 3
  int (*freeTireAux)();          // a table handed out stays readable until freeRetiredTireAux
  void (*freeRetiredTireAux)();
  void (*clearCaches)();
};
// Null takes them away again.
void DbSetCatalogHooks(const tDbCatalogHooks* hooks);
// The installed table; an empty one when none is.
const tDbCatalogHooks& DbCatalogHooks();

// Thrown on the database thread to end it at once.
struct KrvDBThread_tExceptClass {};

// Wakes the thread from its idle pause (posting does it). After work the thread watches for a
// wake for up to 200 us before it sleeps, while callers have lately come back within that time:
// a request posted then costs no wake-up.
void DbWake();
// How many times the thread has gone to sleep in its idle pause (not counting its short watch
// after work): a benchmark reads how often a request had to wake it, a test that it sleeps.
uint64_t DbIdleSleepCount();
