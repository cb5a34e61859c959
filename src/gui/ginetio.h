// The HTML view's fetcher: widgets ask for pages and pictures by URL; one worker thread reads them
// over HTTP (one request on the network at a time, in queue order), local "file://" URLs are read at
// once; on the main thread, at most eight times a second of toolkit time, finished results go to the
// widgets that asked, as IEVENT_DONE and IEVENT_FAILED. One fetcher per run, started once the toolkit
// runs and stopped by GShutdown at the latest.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "gui/gcontainer.h"
#include "gui/gobject.h"
#include "gui/gstring.h"

namespace host {
class HttpSession;
class HttpStream;
}  // namespace host

// Events dispatched to the asking widget; a is the address of a GInetResult valid only during that
// dispatch (copy what you keep).
enum : int32_t {
  IEVENT_DONE = 88,    // b 0
  IEVENT_FAILED = 89,  // b the error below; the result's data is null, its length 0
};

// Request states.
enum : int32_t {
  GINET_WAITING = 0,
  GINET_READING = 1,
  GINET_COMPLETE = 2,
  GINET_ENDED = 3,
};

// Errors of an ended request.
enum : int32_t {
  GINET_CANCELLED = 0,
  GINET_READFAILED = 1,  // also: the body passed the size cap, or the transfer stalled
  GINET_OPENFAILED = 2,  // also: a refused scheme, redirect or certificate, a URL too long
};

// Fetch flags. The first two are the document's schema bits (its "no-cache" meta sets both).
enum : int32_t {
  PRF_RELOAD = 0x1,          // sent with "Cache-Control: no-cache"
  PRF_PRAGMA_NOCACHE = 0x2,  // sent with "Pragma: no-cache"
  // Set per request, never stored in a schema:
  PRF_PRIVATE = 0x100,  // the URL carries a password: it is never written to the log
  PRF_REMOTE = 0x200,   // asked for by a page from the network: local files end with GINET_OPENFAILED
};

// Start codes of GInetIO::Startup.
enum : int32_t {
  GINET_STARTED = 0,
  GINET_NOMEMORY = 1,
  GINET_NOTSTARTED = 9,
};

// URLs this long or longer are refused (GINET_OPENFAILED).
constexpr int32_t kGInetMaxURL = 4096;
// At most this many bytes are read from the network in one step.
constexpr int32_t kGInetReadSize = 8192;
// Seconds of toolkit time between delivery passes.
constexpr float kGInetDeliveryPeriod = 0.125f;

// What IEVENT_DONE and IEVENT_FAILED carry.
struct GInetResult {
  int32_t mHandle = 0;
  GString mURL;             // as asked for, fragment included
  const uint8_t* mData = nullptr;  // mLength bytes, not zero-terminated; null when none
  int32_t mLength = 0;
  // Where the bytes came from after redirects (the asked URL without its fragment when there were
  // none; empty for a request that never opened). Callers tell a page's host by it.
  GString mFinalURL;
};

// One queued fetch. Every field is guarded by the fetcher's lock.
class GInetRequest : public GObject {
 public:
  GInetRequest(const GString& url, uint32_t widgetId, int32_t flags);
  ~GInetRequest() override;
  GInetRequest(const GInetRequest&) = delete;
  GInetRequest& operator=(const GInetRequest&) = delete;

  // Closes the open stream and frees the data; the state stays.
  void Close();
  void SetOpened(host::HttpStream* stream);
  // Closes the open stream; state complete.
  void SetComplete();
  // Close, then state ended with the error.
  void Fail(int32_t error);
  // Nothing for null or 0 bytes; the block grows geometrically, outside the toolkit's pool.
  bool AppendData(const void* bytes, int32_t count);

  int32_t mHandle;
  GString mURL;
  GString mFinalURL;
  uint32_t mWidgetId;
  int32_t mFlags;
  host::HttpStream* mStream = nullptr;
  uint8_t* mData = nullptr;
  int32_t mLength = 0;
  int32_t mCapacity = 0;
  int32_t mState = GINET_WAITING;
  int32_t mError = GINET_CANCELLED;
};

class GInetIO : public GObject {
 public:
  // Main thread. Creates the fetcher, opens its session (after a connect-only check of checkURL
  // when given) and starts its worker; null arguments take the defaults (agent "KESTRIX/1.0",
  // the environment's proxy). 0 started; 1 no memory; 9 the check, the session or the worker
  // failed (nothing is left behind).
  static int Startup(const char* checkURL, const char* agent, const char* proxy, const char* bypass);
  // Main thread. Ends every transfer under way (without waiting for the server), joins the worker
  // and drops every queued request without events. 0.
  static int Shutdown();
  // Main thread. Queues a fetch of url for the widget; the handle (4, 8, 12 ... in the order of
  // asking), or 0 when the widget id is 0, the URL empty or the fetcher not running.
  static int32_t Request(const GString& url, uint32_t widgetId, int32_t flags);
  // Ends the first queued request with that handle as cancelled; it is still delivered, as
  // IEVENT_FAILED with GINET_CANCELLED, unless it had ended already.
  static void CancelRequest(int32_t handle);
  // The same for every request of the widget. 4 without a fetcher, else 0.
  static int CancelRequests(uint32_t widgetId);
  // The handle of the widget's first queued request; 0 when none or not running.
  static int32_t FindRequest(uint32_t widgetId);
  static bool HasRequests();
  // Any thread; re-entrant. Held by the widget drawing and the frame renderer while they draw and
  // flip; it holds back the worker's state changes, never its network calls.
  static void Lock();
  static void Unlock();
  // Idle callback of the widget manager: counts toolkit time and delivers every 0.125 s.
  static void OnFrame(int32_t elapsedTicks);
  // The running fetcher, or null.
  static GInetIO* Get();
  // Where the fetcher writes its lines (a fetch opened, ended or failed, with its URL unless the
  // request is private); null for nowhere. Called from the worker and the main thread.
  using LogFn = void (*)(const char* line);
  static void SetLog(LogFn log);

  GInetIO();
  ~GInetIO() override;
  GInetIO(const GInetIO&) = delete;
  GInetIO& operator=(const GInetIO&) = delete;

  // 1 on success or when running already, 0 on failure.
  int StartWorker(const char* checkURL, const char* agent, const char* proxy, const char* bypass);
  bool IsRunning() const;
  int32_t AddRequest(const GString& url, uint32_t widgetId, int32_t flags);
  int32_t GetRequestCount();
  int32_t FindRequestOf(uint32_t widgetId);
  int CancelRequestsOf(uint32_t widgetId);
  void EndRequest(int32_t handle, int32_t error);
  void UpdateWakeEvent();
  void EnterLock();
  void LeaveLock();
  // One delivery pass (the idle callback's, also called by tests).
  void Deliver();

  // How long a stop waits for the worker before leaving it behind (30 s). A worker left behind
  // ends on its own once its call returns, touching nothing of the fetcher but what it shares.
  static void SetStopWait(int milliseconds);
  // Workers started and not yet ended, of every fetcher (one left behind counts until it ends).
  static int WorkersAlive();

 private:
  // What the worker reaches: the queue, the lock, the session and the read buffer. The fetcher
  // and its worker each hold it; the last to let go frees it.
  struct Shared;

  static void WorkerThread(void* link);
  // A request's local file, read at once; false when it is not one or cannot be read.
  bool LoadLocal(GInetRequest* request);

  std::shared_ptr<Shared> mShared;
  PlatformHandle mThreadHandle = nullptr;
  tThread mThread{};
};

// Installs the fetcher's lock as the one the frame renderer takes before the driver lock
// (render/draw.h); the game main does it at start.
void GInetIO_Install();
