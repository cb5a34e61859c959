#include "gui/ginetio.h"

#include <strings.h>

#include <algorithm>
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
GInetIO::LogFn gLog = nullptr;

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

void Log(const GInetRequest& request, const char* what, const char* detail = nullptr) {
  if (!gLog) return;
  const char* url = (request.mFlags & PRF_PRIVATE) ? "(private request)" : request.mURL.GetText();
  char line[kGInetMaxURL + 256];
  std::snprintf(line, sizeof line, "GInetIO: %d %s %s%s%s", request.mHandle, what, url ? url : "",
                detail ? ": " : "", detail ? detail : "");
  gLog(line);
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

void GInetIO::SetLog(LogFn log) { gLog = log; }

// ---------------------------------------------------------------- members

GInetIO::GInetIO()
    : mLock(CRITSECT_create()),
      mWakeEvent(EVENT_createmanual()),
      mReadBuffer(static_cast<uint8_t*>(AllocNamed("GInetIO", kGInetReadSize, 0))) {}

GInetIO::~GInetIO() {
  if (mLock) {
    GLock guard(mLock);
    mQueue.RemoveAll();
  }
  mRunning.store(false);
  if (mSession) mSession->Abort();
  bool joined = true;
  if (mThreadHandle) {
    int waited = 0;
    while (!THREAD_isfinished(&mThread) && waited < kJoinMilliseconds) {
      EVENT_set(mWakeEvent);
      SYS_sleep(kJoinStepMilliseconds);
      waited += kJoinStepMilliseconds;
    }
    joined = THREAD_isfinished(&mThread) != 0;
    if (!joined) {
      if (gLog) gLog("GInetIO: the worker did not stop; its session is left behind");
      THREAD_terminate(&mThread);
    }
    HANDLE_close(mThreadHandle);
  }
  // A worker that never came back may still be inside the session: leave it rather than free it
  // under the worker.
  if (joined) delete mSession;
  mSession = nullptr;
  if (joined && mLock) CRITSECT_destroy(mLock);
  if (mWakeEvent) {
    EVENT_set(mWakeEvent);
    HANDLE_close(mWakeEvent);
  }
  Free(mReadBuffer);
}

int GInetIO::StartWorker(const char* checkURL, const char* agent, const char* proxy, const char* bypass) {
  if (!mLock || !mWakeEvent || !mReadBuffer) return 0;
  if (mSession) return 1;
  auto* session = new host::HttpSession(agent, proxy, bypass, host::HttpLimitsFromSettings());
  if (!session->IsOpen() || (checkURL && *checkURL && !session->CheckConnection(checkURL))) {
    delete session;
    return 0;
  }
  mSession = session;
  mRunning.store(true);
  mThreadHandle = THREAD_createarg(&GInetIO::WorkerThread, this, 0, 0, 0, &mThread);
  if (!mThreadHandle) {
    mRunning.store(false);
    delete mSession;
    mSession = nullptr;
    return 0;
  }
  return 1;
}

bool GInetIO::IsRunning() const { return mSession && mRunning.load(); }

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
    GLock guard(mLock);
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
    if (mQueue.Add(request, &DeleteRequest) < 0) {
      delete request;
      return 0;
    }
    handle = request->mHandle;
  }
  UpdateWakeEvent();
  return handle;
}

int32_t GInetIO::GetRequestCount() {
  GLock guard(mLock);
  return static_cast<int32_t>(mQueue.GetCount());
}

int32_t GInetIO::FindRequestOf(uint32_t widgetId) {
  GLock guard(mLock);
  for (uint32_t i = 0; i < mQueue.GetCount(); ++i) {
    auto* request = static_cast<GInetRequest*>(mQueue.GetAt(i));
    if (request && request->mWidgetId == widgetId) return request->mHandle;
  }
  return 0;
}

int GInetIO::CancelRequestsOf(uint32_t widgetId) {
  {
    GLock guard(mLock);
    for (uint32_t i = 0; i < mQueue.GetCount(); ++i) {
      auto* request = static_cast<GInetRequest*>(mQueue.GetAt(i));
      // An ended request keeps the end it had: it is delivered once, as it ended.
      if (request && request->mWidgetId == widgetId && request->mState != GINET_ENDED) {
        request->Fail(GINET_CANCELLED);
      }
    }
  }
  UpdateWakeEvent();
  return GERR_NONE;
}

GInetRequest* GInetIO::FindByHandle(int32_t handle) {
  for (uint32_t i = 0; i < mQueue.GetCount(); ++i) {
    auto* request = static_cast<GInetRequest*>(mQueue.GetAt(i));
    if (request && request->mHandle == handle) return request;
  }
  return nullptr;
}

void GInetIO::EndRequest(int32_t handle, int32_t error) {
  {
    GLock guard(mLock);
    GInetRequest* request = FindByHandle(handle);
    if (request && request->mState != GINET_ENDED) request->Fail(error);
  }
  UpdateWakeEvent();
}

bool GInetIO::HasWork() {
  for (uint32_t i = 0; i < mQueue.GetCount(); ++i) {
    auto* request = static_cast<GInetRequest*>(mQueue.GetAt(i));
    if (request && (request->mState == GINET_WAITING || request->mState == GINET_READING)) return true;
  }
  return false;
}

void GInetIO::UpdateWakeEvent() {
  GLock guard(mLock);
  // Finished requests wait for the main thread, not for the worker: it sleeps while only they
  // are queued.
  if (HasWork()) EVENT_set(mWakeEvent);
  else EVENT_reset(mWakeEvent);
}

void GInetIO::EnterLock() { CRITSECT_enter(mLock); }
void GInetIO::LeaveLock() { CRITSECT_leave(mLock); }

void GInetIO::WorkerThread(void* self) {
  auto* io = static_cast<GInetIO*>(self);
  while (io->mRunning.load()) {
    EVENT_wait(io->mWakeEvent);
    if (!io->mRunning.load()) break;
    io->OpenNext();
    io->ReadNext();
    io->UpdateWakeEvent();
  }
}

void GInetIO::OpenNext() {
  int32_t handle = 0;
  std::string url;
  uint32_t flags = 0;
  {
    GLock guard(mLock);
    for (uint32_t i = 0; i < mQueue.GetCount(); ++i) {
      auto* request = static_cast<GInetRequest*>(mQueue.GetAt(i));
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
      Log(*request, "open");
      break;
    }
  }
  if (!handle) return;

  host::HttpStream* stream = mSession->OpenUrl(url.c_str(), kAcceptHeader, flags);

  GLock guard(mLock);
  GInetRequest* request = FindByHandle(handle);
  if (!stream) {
    if (request && request->mState == GINET_WAITING) {
      request->Fail(GINET_OPENFAILED);
      Log(*request, "failed to open", mSession->LastError().c_str());
    }
    return;
  }
  if (request && request->mState == GINET_WAITING) {
    request->mFinalURL = stream->FinalUrl().c_str();
    request->SetOpened(stream);
  } else {
    stream->Release();  // cancelled or gone while it opened
  }
}

void GInetIO::ReadNext() {
  host::HttpStream* stream = nullptr;
  {
    GLock guard(mLock);
    for (uint32_t i = 0; i < mQueue.GetCount() && !stream; ++i) {
      auto* request = static_cast<GInetRequest*>(mQueue.GetAt(i));
      if (request && request->mState == GINET_READING) stream = request->mStream;
    }
  }
  if (!stream) return;

  // A stream released meanwhile stays alive until the worker's next open, so these calls are
  // safe; they simply fail.
  uint32_t available = 0;
  if (!stream->QueryAvailable(&available)) return;
  uint32_t got = 0;
  const bool ok = stream->Read(mReadBuffer, std::min<uint32_t>(available, kGInetReadSize), &got);

  GLock guard(mLock);
  GInetRequest* request = nullptr;
  for (uint32_t i = 0; i < mQueue.GetCount() && !request; ++i) {
    auto* r = static_cast<GInetRequest*>(mQueue.GetAt(i));
    if (r && r->mState == GINET_READING && r->mStream == stream) request = r;
  }
  if (!request) return;  // cancelled or gone: the bytes are dropped
  if (!ok) {
    request->Fail(GINET_READFAILED);
    Log(*request, "failed to read", "");
  } else if (got == 0) {
    request->SetComplete();
    char size[32];
    std::snprintf(size, sizeof size, "%d bytes", request->mLength);
    Log(*request, "done", size);
  } else if (!request->AppendData(mReadBuffer, static_cast<int32_t>(got))) {
    request->Fail(GINET_READFAILED);
    Log(*request, "failed to read", "out of memory");
  }
}

void GInetIO::Deliver() {
  if (gDelivering) return;
  gDelivering = true;
  if (GetRequestCount() > 0) {
    GLock guard(mLock);
    std::vector<GInetRequest*> done;
    // Requests that a handler queues during this pass wait for the next one.
    const uint32_t count = mQueue.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
      auto* request = static_cast<GInetRequest*>(mQueue.GetAt(i));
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
    for (GInetRequest* request : done) mQueue.Remove(request);
  }
  UpdateWakeEvent();
  gDelivering = false;
}

namespace {
const tDrawFetcherHooks kFetcherLock = {GInetIO::Lock, GInetIO::Unlock};
}  // namespace

void GInetIO_Install() { Draw_SetFetcherHooks(&kFetcherLock); }
