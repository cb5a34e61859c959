#include "gui/ginetio.h"

// Least bodies: the worker and the HTTP layer under it come next.

GInetRequest::GInetRequest(const GString& url, uint32_t widgetId, int32_t flags)
    : mHandle(0), mURL(url), mWidgetId(widgetId), mFlags(flags) {}
GInetRequest::~GInetRequest() { Close(); }
void GInetRequest::Close() {}
void GInetRequest::SetOpened(host::HttpStream* stream) {
  mStream = stream;
  mState = GINET_READING;
}
void GInetRequest::SetComplete() { mState = GINET_COMPLETE; }
void GInetRequest::Fail(int32_t error) {
  Close();
  mState = GINET_ENDED;
  mError = error;
}
bool GInetRequest::AppendData(const void*, int32_t) { return false; }

int GInetIO::Startup(const char*, const char*, const char*, const char*) { return GINET_NOTSTARTED; }
int GInetIO::Shutdown() { return 0; }
int32_t GInetIO::Request(const GString&, uint32_t, int32_t) { return 0; }
void GInetIO::CancelRequest(int32_t) {}
int GInetIO::CancelRequests(uint32_t) { return 4; }
int32_t GInetIO::FindRequest(uint32_t) { return 0; }
bool GInetIO::HasRequests() { return false; }
void GInetIO::Lock() {}
void GInetIO::Unlock() {}
void GInetIO::OnFrame(int32_t) {}
GInetIO* GInetIO::Get() { return nullptr; }

GInetIO::GInetIO() = default;
GInetIO::~GInetIO() = default;
int GInetIO::StartWorker(const char*, const char*, const char*, const char*) { return 0; }
bool GInetIO::IsRunning() const { return false; }
int32_t GInetIO::AddRequest(const GString&, uint32_t, int32_t) { return 0; }
int32_t GInetIO::GetRequestCount() { return 0; }
int32_t GInetIO::FindRequestOf(uint32_t) { return 0; }
int GInetIO::CancelRequestsOf(uint32_t) { return 0; }
void GInetIO::EndRequest(int32_t, int32_t) {}
void GInetIO::UpdateWakeEvent() {}
void GInetIO::EnterLock() {}
void GInetIO::LeaveLock() {}
void GInetIO::Deliver() {}
void GInetIO::WorkerThread(void*) {}
void GInetIO::OpenNext() {}
void GInetIO::ReadNext() {}
bool GInetIO::HasWork() { return false; }
