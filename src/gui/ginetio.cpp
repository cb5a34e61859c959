#include "gui/ginetio.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/gmanager.h"
#include "gui/gui.h"
#include "gui/gview.h"
#include "host/http.h"
#include "render/draw.h"

namespace {

GInetIO* gInet = nullptr;
float gDeliveryClock = 0.0f;
bool gDelivering = false;
int32_t gRequestCounter = 0;

const char kFileScheme[] = "file://";
constexpr size_t kFileSchemeLength = sizeof kFileScheme - 1;
const char kAcceptHeader[] = "Accept: */*\r\n\r\n";
// Shutdown aborts every transfer, which ends the worker's network calls within a poll; this
// bound only keeps a broken network layer from hanging the client's exit.
constexpr int kJoinMilliseconds = 30000;
constexpr int kJoinStepMilliseconds = 10;
// CancelRequests' answer when there is no fetcher.
constexpr int kNoFetcher = 4;

bool IsLocalURL(const char* url) { return url && strncasecmp(url, kFileScheme, kFileSchemeLength) == 0; }

std::atomic<GInetIO::LogFn> gLog{nullptr};

std::string LogLine(const GInetRequest& request, const char* what, const char* detail = nullptr) {
  const char* url = (request.mFlags & PRF_PRIVATE) ? "(private request)" : request.mURL.GetText();
  char line[kGInetMaxURL + 256];
  std::snprintf(line, sizeof line, "GInetIO: %d %s %s%s%s", request.mHandle, what, url ? url : "",
                detail ? ": " : "", detail ? detail : "");
  return line;
}

void WriteLog(const std::string& line) {
  const GInetIO::LogFn log = gLog.load();
  if (log && !line.empty()) log(line.c_str());
}

void Log(const GInetRequest& request, const char* what, const char* detail = nullptr) {
  if (gLog.load()) WriteLog(LogLine(request, what, detail));
}

void DeleteRequest(void* item) { delete static_cast<GInetRequest*>(item); }

}  // namespace

// ---------------------------------------------------------------- request

GInetRequest::GInetRequest(const GString& url, uint32_t widgetId, int32_t flags)
    : mHandle(gRequestCounter += 4), mURL(url), mWidgetId(widgetId), mFlags(flags) {}

GInetRequest::~GInetRequest() { Close(); }

void GInetRequest::Close() {
  if (mStream) mStream->Release();
  mStream = nullptr;
  std::free(mData);
  mData = nullptr;
  mLength = 0;
  mCapacity = 0;
}

void GInetRequest::SetOpened(host::HttpStream* stream) {
  mStream = stream;
  mState = GINET_READING;
}

void GInetRequest::SetComplete() {
  if (mStream) mStream->Release();
  mStream = nullptr;
  mState = GINET_COMPLETE;
}

void GInetRequest::Fail(int32_t error) {
  Close();
  mState = GINET_ENDED;
  mError = error;
}

bool GInetRequest::AppendData(const void* bytes, int32_t count) {
  if (!bytes || count <= 0) return true;
  if (count > INT32_MAX - mLength) return false;
  const int32_t needed = mLength + count;
  if (needed > mCapacity) {
    int32_t capacity = std::max<int32_t>(mCapacity, kGInetReadSize);
    while (capacity < needed) capacity = capacity > INT32_MAX / 2 ? INT32_MAX : capacity * 2;
    auto* grown = static_cast<uint8_t*>(std::realloc(mData, static_cast<size_t>(capacity)));
    if (!grown) return false;
    mData = grown;
    mCapacity = capacity;
  }
  std::memcpy(mData + mLength, bytes, static_cast<size_t>(count));
  mLength = needed;
  return true;
}

// ---------------------------------------------------------------- the singleton's forms

int GInetIO::Startup(const char* checkURL, const char* agent, const char* proxy, const char* bypass) {
  if (gInet) return GINET_STARTED;
  // One fetcher a run: its handles start at 4 (a test's fresh start starts them again).
  gRequestCounter = 0;
  auto* io = new GInetIO();
  if (!io) return GINET_NOMEMORY;
  gInet = io;
  if (!io->StartWorker(checkURL, agent, proxy, bypass)) {
    delete io;
    gInet = nullptr;
    return GINET_NOTSTARTED;
  }
  gDeliveryClock = 0.0f;
  GAddIdleCallback(&GInetIO::OnFrame);
  return GINET_STARTED;
}

int GInetIO::Shutdown() {
  if (!gInet) return 0;
  GInetIO* io = gInet;
  gInet = nullptr;
  delete io;
  GRemoveIdleCallback(&GInetIO::OnFrame);
  return 0;
}

int32_t GInetIO::Request(const GString& url, uint32_t widgetId, int32_t flags) {
  if (widgetId == 0 || url.IsEmpty() || !gInet || !gInet->IsRunning()) return 0;
  return gInet->AddRequest(url, widgetId, flags);
}

void GInetIO::CancelRequest(int32_t handle) {
  if (gInet && gInet->IsRunning()) gInet->EndRequest(handle, GINET_CANCELLED);
}

int GInetIO::CancelRequests(uint32_t widgetId) {
  if (!gInet) return kNoFetcher;
  return gInet->CancelRequestsOf(widgetId);
}

int32_t GInetIO::FindRequest(uint32_t widgetId) {
  if (!gInet || !gInet->IsRunning()) return 0;
  return gInet->FindRequestOf(widgetId);
}

bool GInetIO::HasRequests() { return gInet && gInet->GetRequestCount() > 0; }

void GInetIO::Lock() {
  if (gInet) gInet->EnterLock();
}

void GInetIO::Unlock() {
  if (gInet) gInet->LeaveLock();
}

void GInetIO::OnFrame(int32_t elapsedTicks) {
  if (!gInet) return;
  gDeliveryClock += GTicksToSeconds(elapsedTicks);
  if (gDeliveryClock < kGInetDeliveryPeriod) return;
  gDeliveryClock = 0.0f;
  gInet->Deliver();
}

GInetIO* GInetIO::Get() { return gInet; }

void GInetIO::SetLog(LogFn log) { gLog.store(log); }

// ---------------------------------------------------------------- the worker's side

struct GInetIO::Shared {
  Shared();
  ~Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // Under the lock.
  bool HasWork();
  GInetRequest* FindByHandle(int32_t handle);
  void UpdateWakeEvent();
  // The worker's steps; each returns at once once the fetcher has closed.
  void OpenNext();
  void ReadNext();

  CRITSECT* lock = nullptr;
  PlatformHandle wakeEvent = nullptr;
  std::atomic<bool> running{false};
  // Set by the fetcher's stop under the lock, with the queue emptied: from then on the worker
  // touches no request (they live in the toolkit's pool, which may be gone by the time it looks).
  bool closed = false;
  GContainer queue;
  host::HttpSession* session = nullptr;
  // Outside the toolkit's pool for the same reason: the last holder may free it after the pool.
  std::vector<uint8_t> readBuffer;
};

namespace {
std::atomic<int> gWorkersAlive{0};
std::atomic<int> gStopWaitMilliseconds{kJoinMilliseconds};
}  // namespace

GInetIO::Shared::Shared() : lock(CRITSECT_create()), wakeEvent(EVENT_createmanual()) {
  readBuffer.resize(kGInetReadSize);
}

GInetIO::Shared::~Shared() {
  // Empty already when the fetcher closed; a fetcher that never started frees its own requests.
  queue.RemoveAll();
  // The streams were released with their requests; the session frees them with itself.
  delete session;
  if (wakeEvent) HANDLE_close(wakeEvent);
  CRITSECT_destroy(lock);
}

bool GInetIO::Shared::HasWork() {
  for (uint32_t i = 0; i < queue.GetCount(); ++i) {
    auto* request = static_cast<GInetRequest*>(queue.GetAt(i));
    if (request && (request->mState == GINET_WAITING || request->mState == GINET_READING)) return true;
  }
  return false;
}

GInetRequest* GInetIO::Shared::FindByHandle(int32_t handle) {
  for (uint32_t i = 0; i < queue.GetCount(); ++i) {
    auto* request = static_cast<GInetRequest*>(queue.GetAt(i));
    if (request && request->mHandle == handle) return request;
  }
  return nullptr;
}

void GInetIO::Shared::UpdateWakeEvent() {
  GLock guard(lock);
  // Finished requests wait for the main thread, not for the worker: it sleeps while only they
  // are queued.
  if (closed || HasWork()) EVENT_set(wakeEvent);
  else EVENT_reset(wakeEvent);
}

void GInetIO::WorkerThread(void* link) {
  // The worker's own hold on what it shares with the fetcher, let go as it ends (also when a
  // stop that gave up on it ends it at its next wait).
  std::shared_ptr<Shared> shared = std::move(*static_cast<std::shared_ptr<Shared>*>(link));
  delete static_cast<std::shared_ptr<Shared>*>(link);
  struct Alive {
    ~Alive() { gWorkersAlive.fetch_sub(1); }
  } alive;
  while (shared->running.load()) {
    EVENT_wait(shared->wakeEvent);
    if (!shared->running.load()) break;
    shared->OpenNext();
    shared->ReadNext();
    shared->UpdateWakeEvent();
  }
}

void GInetIO::Shared::OpenNext() {
  int32_t handle = 0;
  std::string url;
  uint32_t flags = 0;
  std::string line;  // written once the lock is let go: a slow log holds back no drawing
  {
    GLock guard(lock);
    if (closed) return;
    for (uint32_t i = 0; i < queue.GetCount(); ++i) {
      auto* request = static_cast<GInetRequest*>(queue.GetAt(i));
      if (!request || request->mState == GINET_COMPLETE || request->mState == GINET_ENDED) continue;
      // One request on the network at a time, in queue order.
      if (request->mState == GINET_READING) return;
      handle = request->mHandle;
      const char* text = request->mURL.GetText();
      url = text ? text : "";
      // The fragment names a place in the page; it is never sent.
      const size_t hash = url.find('#');
      if (hash != std::string::npos) url.resize(hash);
      if (request->mFlags & PRF_RELOAD) flags |= host::kHttpReload;
      if (request->mFlags & PRF_PRAGMA_NOCACHE) flags |= host::kHttpNoCache;
      if (url.empty()) {
        request->Fail(GINET_OPENFAILED);
        return;
      }
      line = LogLine(*request, "open");
      break;
    }
  }
  if (!handle) return;
  WriteLog(line);

  host::HttpStream* stream = session->OpenUrl(url.c_str(), kAcceptHeader, flags);

  {
    GLock guard(lock);
    GInetRequest* request = closed ? nullptr : FindByHandle(handle);
    if (!stream) {
      if (request && request->mState == GINET_WAITING) {
        request->Fail(GINET_OPENFAILED);
        line = LogLine(*request, "failed to open", session->LastError().c_str());
      } else {
        line.clear();
      }
    } else if (request && request->mState == GINET_WAITING) {
      request->mFinalURL = stream->FinalUrl().c_str();
      request->SetOpened(stream);
      line.clear();
    } else {
      stream->Release();  // cancelled or gone while it opened
      line.clear();
    }
  }
  WriteLog(line);
}

void GInetIO::Shared::ReadNext() {
  host::HttpStream* stream = nullptr;
  {
    GLock guard(lock);
    if (closed) return;
    for (uint32_t i = 0; i < queue.GetCount() && !stream; ++i) {
      auto* request = static_cast<GInetRequest*>(queue.GetAt(i));
      if (request && request->mState == GINET_READING) stream = request->mStream;
    }
  }
  if (!stream) return;

  // A stream released meanwhile stays alive until the worker's next open, so these calls are
  // safe; they simply fail.
  uint32_t available = 0;
  if (!stream->QueryAvailable(&available)) return;
  uint32_t got = 0;
  const bool ok = stream->Read(readBuffer.data(), std::min<uint32_t>(available, kGInetReadSize), &got);

  std::string line;
  {
    GLock guard(lock);
    if (closed) return;
    GInetRequest* request = nullptr;
    for (uint32_t i = 0; i < queue.GetCount() && !request; ++i) {
      auto* r = static_cast<GInetRequest*>(queue.GetAt(i));
      if (r && r->mState == GINET_READING && r->mStream == stream) request = r;
    }
    if (!request) return;  // cancelled or gone: the bytes are dropped
    if (!ok) {
      request->Fail(GINET_READFAILED);
      line = LogLine(*request, "failed to read", "");
    } else if (got == 0) {
      request->SetComplete();
      char size[32];
      std::snprintf(size, sizeof size, "%d bytes", request->mLength);
      line = LogLine(*request, "done", size);
    } else if (!request->AppendData(readBuffer.data(), static_cast<int32_t>(got))) {
      request->Fail(GINET_READFAILED);
      line = LogLine(*request, "failed to read", "out of memory");
    }
  }
  WriteLog(line);
}

// ---------------------------------------------------------------- members

GInetIO::GInetIO() : mShared(std::make_shared<Shared>()) {}

GInetIO::~GInetIO() {
  Shared& shared = *mShared;
  {
    GLock guard(shared.lock);
    shared.queue.RemoveAll();
    shared.closed = true;
  }
  shared.running.store(false);
  if (shared.session) shared.session->Abort();
  if (mThreadHandle) {
    const int bound = gStopWaitMilliseconds.load();
    int waited = 0;
    while (!THREAD_isfinished(&mThread) && waited < bound) {
      EVENT_set(shared.wakeEvent);
      SYS_sleep(kJoinStepMilliseconds);
      waited += kJoinStepMilliseconds;
    }
    if (!THREAD_isfinished(&mThread)) {
      // Its session, lock and buffer stay with it and go when it ends; it sees the fetcher
      // closed and touches nothing else.
      WriteLog("GInetIO: the worker did not stop; it is left to end on its own");
      THREAD_terminate(&mThread);
    }
    HANDLE_close(mThreadHandle);
  }
  EVENT_set(shared.wakeEvent);
  // The worker's hold, if it still runs, keeps the rest alive.
  mShared.reset();
}

void GInetIO::SetStopWait(int milliseconds) { gStopWaitMilliseconds.store(std::max(0, milliseconds)); }

int GInetIO::WorkersAlive() { return gWorkersAlive.load(); }

int GInetIO::StartWorker(const char* checkURL, const char* agent, const char* proxy, const char* bypass) {
  Shared& shared = *mShared;
  if (!shared.lock || !shared.wakeEvent) return 0;
  if (shared.session) return 1;
  auto* session = new host::HttpSession(agent, proxy, bypass, host::HttpLimitsFromSettings());
  if (!session->IsOpen() || (checkURL && *checkURL && !session->CheckConnection(checkURL))) {
    delete session;
    return 0;
  }
  shared.session = session;
  shared.running.store(true);
  auto* link = new std::shared_ptr<Shared>(mShared);
  gWorkersAlive.fetch_add(1);
  mThreadHandle = THREAD_createarg(&GInetIO::WorkerThread, link, 0, 0, 0, &mThread);
  if (!mThreadHandle) {
    gWorkersAlive.fetch_sub(1);
    delete link;
    shared.running.store(false);
    delete shared.session;
    shared.session = nullptr;
    return 0;
  }
  return 1;
}

bool GInetIO::IsRunning() const { return mShared->session && mShared->running.load(); }

bool GInetIO::LoadLocal(GInetRequest* request) {
  const char* url = request->mURL.GetText();
  if (!IsLocalURL(url)) return false;
  // The fragment names a place in the page, as it does over the network.
  std::string local(url + kFileSchemeLength);
  local.resize(std::min(local.size(), local.find('#')));
  const char* path = local.c_str();
  if (!FILE_exists(path)) return false;
  const int64_t size = FILE_sizequiet(path);
  if (size < 0 || size > INT32_MAX) return false;
  if (size > 0) {
    auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (!block) return false;
    if (FILE_loadatquiet(path, block, size) != size) {
      std::free(block);
      return false;
    }
    request->mData = block;
    request->mLength = request->mCapacity = static_cast<int32_t>(size);
  }
  request->mFinalURL = request->mURL;
  request->mState = GINET_COMPLETE;
  return true;
}

int32_t GInetIO::AddRequest(const GString& url, uint32_t widgetId, int32_t flags) {
  int32_t handle = 0;
  {
    GLock guard(mShared->lock);
    auto* request = new GInetRequest(url, widgetId, flags);
    if (!request) return 0;
    if (url.GetLength() >= kGInetMaxURL) {
      request->Fail(GINET_OPENFAILED);
      Log(*request, "refused", "the URL is too long");
    } else if (IsLocalURL(url.GetText()) && (flags & PRF_REMOTE)) {
      // A page from the network never reads this machine's files.
      request->Fail(GINET_OPENFAILED);
      Log(*request, "refused", "a local file asked for by a remote page");
    } else if (LoadLocal(request)) {
      Log(*request, "read");
    }
    if (mShared->queue.Add(request, &DeleteRequest) < 0) {
      delete request;
      return 0;
    }
    handle = request->mHandle;
  }
  UpdateWakeEvent();
  return handle;
}

int32_t GInetIO::GetRequestCount() {
  GLock guard(mShared->lock);
  return static_cast<int32_t>(mShared->queue.GetCount());
}

int32_t GInetIO::FindRequestOf(uint32_t widgetId) {
  GLock guard(mShared->lock);
  GContainer& queue = mShared->queue;
  for (uint32_t i = 0; i < queue.GetCount(); ++i) {
    auto* request = static_cast<GInetRequest*>(queue.GetAt(i));
    if (request && request->mWidgetId == widgetId) return request->mHandle;
  }
  return 0;
}

int GInetIO::CancelRequestsOf(uint32_t widgetId) {
  {
    GLock guard(mShared->lock);
    GContainer& queue = mShared->queue;
    for (uint32_t i = 0; i < queue.GetCount(); ++i) {
      auto* request = static_cast<GInetRequest*>(queue.GetAt(i));
      // An ended request keeps the end it had: it is delivered once, as it ended.
      if (request && request->mWidgetId == widgetId && request->mState != GINET_ENDED) {
        request->Fail(GINET_CANCELLED);
      }
    }
  }
  UpdateWakeEvent();
  return GERR_NONE;
}

void GInetIO::EndRequest(int32_t handle, int32_t error) {
  {
    GLock guard(mShared->lock);
    GInetRequest* request = mShared->FindByHandle(handle);
    if (request && request->mState != GINET_ENDED) request->Fail(error);
  }
  UpdateWakeEvent();
}

void GInetIO::UpdateWakeEvent() { mShared->UpdateWakeEvent(); }

void GInetIO::EnterLock() { CRITSECT_enter(mShared->lock); }
void GInetIO::LeaveLock() { CRITSECT_leave(mShared->lock); }

void GInetIO::Deliver() {
  if (gDelivering) return;
  gDelivering = true;
  if (GetRequestCount() > 0) {
    GLock guard(mShared->lock);
    GContainer& queue = mShared->queue;
    std::vector<GInetRequest*> done;
    // Requests that a handler queues during this pass wait for the next one.
    const uint32_t count = queue.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
      auto* request = static_cast<GInetRequest*>(queue.GetAt(i));
      if (!request) continue;
      GUI* widget = GGetWidget(request->mWidgetId);
      if (!widget) {
        done.push_back(request);
        continue;
      }
      if (request->mState != GINET_COMPLETE && request->mState != GINET_ENDED) continue;
      GInetResult result;
      result.mHandle = request->mHandle;
      result.mURL = request->mURL;
      result.mFinalURL = request->mFinalURL;
      const bool completed = request->mState == GINET_COMPLETE;
      result.mData = completed && request->mLength > 0 ? request->mData : nullptr;
      result.mLength = completed ? request->mLength : 0;
      done.push_back(request);
      widget->DispatchEvent(completed ? IEVENT_DONE : IEVENT_FAILED, reinterpret_cast<GEventParam>(&result),
                            completed ? 0 : request->mError);
    }
    for (GInetRequest* request : done) queue.Remove(request);
  }
  UpdateWakeEvent();
  gDelivering = false;
}

namespace {
const tDrawFetcherHooks kFetcherLock = {GInetIO::Lock, GInetIO::Unlock};
}  // namespace

void GInetIO_Install() { Draw_SetFetcherHooks(&kFetcherLock); }
