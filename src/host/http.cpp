/*
 * Runs HTTP transfers through libcurl without a thread of its own: a transfer moves on when its
 * reader calls into Pump. OpenUrl makes an easy handle with the session's limits, adds it to the
 * session's multi handle and pumps until the body starts or the transfer ends. libcurl hands the
 * body to OnBody, which buffers it for Read and QueryAvailable. Release and Abort may come from
 * other threads, so they set atomic flags and wake the wait. A released stream goes to a locked
 * list and is deleted by Collect on the session's thread, where its handles can be taken down.
 */
#include "host/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "host/registry.h"

namespace host {
namespace {

const char kSettingsKey[] = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";
const char kDefaultAgent[] = "KESTRIX/1.0";
const char kSchemes[] = "http,https";
// How long one wait for the network lasts before the abort flags are looked at again; an abort
// also wakes the wait at once.
const int kPollMilliseconds = 100;

// curl_global_init must run before other libcurl use and not race itself, so sessions made on
// several threads share one call.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Makes a handle with the settings that connection checks and opened URLs share, or null when
// libcurl has none to give. The caller owns it. libcurl copies the string options, so the
// arguments need not outlive the call.
CURL* NewEasy(const HttpLimits& limits, const std::string& agent, const std::string& proxy, const std::string& bypass) {
  CURL* easy = curl_easy_init();
  if (!easy) return nullptr;
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kSchemes);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kSchemes);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  // A limit of 0 makes libcurl refuse the first redirect.
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(limits.maxRedirects));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!limits.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, limits.caFile.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectTimeout));
  // Together with the next option: below one byte a second for lowSpeedTime seconds ends the
  // transfer, so a silent server can't hold a reader for good.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime));
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
  // Without a proxy of its own the session leaves libcurl to the environment's settings.
  if (!proxy.empty()) curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  if (!bypass.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, bypass.c_str());
  return easy;
}

// "a;b c" -> "a,b,c": the bypass list may be written with semicolons or spaces.
std::string BypassList(const char* bypass) {
  std::string out;
  if (!bypass) return out;
  for (const char* p = bypass; *p; ++p) {
    const bool separator = *p == ';' || *p == ' ' || *p == ',';
    if (separator) {
      // Runs of separators give one comma and leading ones give none: ";a; b;" becomes "a,b,"
      // here, and the last comma is dropped after the loop.
      if (!out.empty() && out.back() != ',') out += ',';
    } else {
      out += *p;
    }
  }
  if (!out.empty() && out.back() == ',') out.pop_back();
  return out;
}

}  // namespace

HttpLimits HttpLimitsFromSettings() {
  HttpLimits limits;
  uint32_t value = 0;
  const RegRoot root = RegRoot::LocalMachine;
  // A default stays in place when its value can't be read. A stored 0 counts here and for the
  // redirects: no body byte and no redirect is then accepted.
  if (RegGetDword(root, kSettingsKey, "HttpMaxBytes", value)) limits.maxBytes = value;
  if (RegGetDword(root, kSettingsKey, "HttpMaxRedirects", value)) limits.maxRedirects = value;
  // 0 is passed over for both times, because libcurl takes it as its own default timeout here and
  // as no stall check for the low speed time.
  if (RegGetDword(root, kSettingsKey, "HttpConnectTimeout", value) && value) limits.connectTimeout = value;
  if (RegGetDword(root, kSettingsKey, "HttpLowSpeedTime", value) && value) limits.lowSpeedTime = value;
  std::string file;
  if (RegGetString(root, kSettingsKey, "HttpCAFile", file)) limits.caFile = file;
  return limits;
}

// ---------------------------------------------------------------- stream

HttpStream::~HttpStream() {
  if (mEasy) {
    // libcurl wants the handle out of the multi handle before its cleanup. The header list goes
    // last, since the transfer uses it without copying it.
    curl_multi_remove_handle(static_cast<CURLM*>(mSession->mMulti), static_cast<CURL*>(mEasy));
    curl_easy_cleanup(static_cast<CURL*>(mEasy));
  }
  curl_slist_free_all(static_cast<curl_slist*>(mHeaders));
}

size_t HttpStream::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* s = static_cast<HttpStream*>(self);
  const size_t bytes = size * count;
  // Set before the checks, so a body refused on its first bytes still counts as opened: OpenUrl
  // returns the stream, and Read reports the failure.
  s->mOpened = true;
  // Returning fewer bytes than were given makes libcurl end the transfer with a write error.
  if (s->mReleased.load() || s->mSession->Aborted()) return 0;
  // With a limit of 8388608 and 8388600 bytes received, 8 more still pass and 9 are refused. Pump
  // keeps the message set here in place of libcurl's general one.
  if (s->mReceived + bytes > s->mSession->mLimits.maxBytes) {
    s->mError = "the body is larger than HttpMaxBytes";
    return 0;
  }
  // Read bytes are dropped from the front once they are most of the buffer, so a long body
  // costs a copy of each byte at most twice.
  if (s->mOffset == s->mBuffer.size()) {
    s->mBuffer.clear();
    s->mOffset = 0;
  } else if (s->mOffset > 65536 && s->mOffset * 2 > s->mBuffer.size()) {
    // For example, 70000 read bytes in a buffer of 100000 are dropped and 30000 move to the front.
    s->mBuffer.erase(s->mBuffer.begin(), s->mBuffer.begin() + static_cast<std::ptrdiff_t>(s->mOffset));
    s->mOffset = 0;
  }
  s->mBuffer.insert(s->mBuffer.end(), data, data + bytes);
  s->mReceived += bytes;
  return bytes;
}

int HttpStream::OnProgress(void* self, int64_t, int64_t, int64_t, int64_t) {
  auto* s = static_cast<HttpStream*>(self);
  // A value other than 0 makes libcurl end the transfer, so an abort also works while no body
  // arrives.
  return (s->mReleased.load() || s->mSession->Aborted()) ? 1 : 0;
}

// Returns at once when its condition holds already, so buffered bytes are handed out without
// touching the network. Otherwise it alternates between letting libcurl work and waiting for it.
void HttpStream::Pump(bool untilOpened) {
  auto* multi = static_cast<CURLM*>(mSession->mMulti);
  auto* easy = static_cast<CURL*>(mEasy);
  auto satisfied = [&] { return untilOpened ? mOpened : Buffered() > 0; };
  while (!mDone && !satisfied()) {
    if (mReleased.load() || mSession->Aborted()) {
      mDone = mFailed = true;
      mError = "aborted";
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      mDone = mFailed = true;
      mError = "the transfer could not go on";
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE || message->easy_handle != easy) continue;
      mDone = true;
      if (message->data.result != CURLE_OK) {
        mFailed = true;
        if (mError.empty()) mError = curl_easy_strerror(message->data.result);
      }
    }
    // Checked before the wait, or a transfer that has just ended or delivered would cost the
    // caller a needless wait.
    if (mDone || satisfied()) break;
    curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
  }
  if (mStatus == 0) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &mStatus);
  // Before the body or the end, a redirect may still change the URL, so it is not taken earlier.
  if (mFinalUrl.empty() && (mOpened || mDone)) {
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) mFinalUrl = url;
  }
}

bool HttpStream::QueryAvailable(uint32_t* count) {
  if (!count) return false;
  Pump(false);
  *count = static_cast<uint32_t>(std::min<size_t>(Buffered(), UINT32_MAX));
  return true;
}

bool HttpStream::Read(void* buffer, uint32_t count, uint32_t* got) {
  if (!got) return false;
  *got = 0;
  Pump(false);
  const size_t n = std::min<size_t>(count, Buffered());
  // Bytes that arrived before a failure are handed out first; false comes once none are left.
  if (n == 0) return !mFailed;
  std::memcpy(buffer, mBuffer.data() + mOffset, n);
  mOffset += n;
  *got = static_cast<uint32_t>(n);
  return true;
}

void HttpStream::Release() {
  // The flag is set before the wakeup, so that a woken Pump finds it. Bury comes last: from then
  // on Collect may delete this object.
  mReleased.store(true);
  HttpSession* session = mSession;
  if (session->mMulti) curl_multi_wakeup(static_cast<CURLM*>(session->mMulti));
  session->Bury(this);
}

// ---------------------------------------------------------------- session

HttpSession::HttpSession(const char* agent, const char* proxy, const char* bypass, const HttpLimits& limits)
    : mAgent(agent && *agent ? agent : kDefaultAgent),
      mProxy(proxy ? proxy : ""),
      mBypass(BypassList(bypass)),
      mLimits(limits) {
  GlobalInit();
  CURLM* multi = curl_multi_init();
  // mMulti stays null, which IsOpen reports and the other methods check.
  if (!multi) return;
  // One connection is kept for the next request to the same host.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  mMulti = multi;
}

HttpSession::~HttpSession() {
  // Deleting a stream takes its handle out of mMulti, so this must come before the multi handle is
  // cleaned up.
  Collect();
  if (mMulti) curl_multi_cleanup(static_cast<CURLM*>(mMulti));
}

void HttpSession::Bury(HttpStream* stream) {
  std::lock_guard<std::mutex> guard(mGraveLock);
  mGrave.push_back(stream);
}

void HttpSession::Collect() {
  std::vector<HttpStream*> dead;
  {
    std::lock_guard<std::mutex> guard(mGraveLock);
    // Swapped out so that the deletes run without the lock and a Release on another thread doesn't
    // wait for them.
    dead.swap(mGrave);
  }
  for (HttpStream* stream : dead) delete stream;
}

void HttpSession::Abort() {
  // Nothing clears this flag: an aborted session opens no more URLs.
  mAborted.store(true);
  if (mMulti) curl_multi_wakeup(static_cast<CURLM*>(mMulti));
}

bool HttpSession::CheckConnection(const char* url) {
  if (!mMulti || !url || !*url || Aborted()) return false;
  CURL* easy = NewEasy(mLimits, mAgent, mProxy, mBypass);
  if (!easy) return false;
  curl_easy_setopt(easy, CURLOPT_URL, url);
  // libcurl stops once the connection is set up, so there is no response and no redirect to
  // follow.
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  const CURLcode result = curl_easy_perform(easy);
  if (result != CURLE_OK) mLastError = curl_easy_strerror(result);
  curl_easy_cleanup(easy);
  return result == CURLE_OK;
}

HttpStream* HttpSession::OpenUrl(const char* url, const char* headers, uint32_t flags) {
  Collect();
  mLastError.clear();
  if (!mMulti || !url || !*url) {
    mLastError = "no session or no URL";
    return nullptr;
  }
  if (Aborted()) {
    mLastError = "aborted";
    return nullptr;
  }
  CURL* easy = NewEasy(mLimits, mAgent, mProxy, mBypass);
  if (!easy) {
    mLastError = "no transfer could be made";
    return nullptr;
  }
  auto* stream = new HttpStream();
  stream->mSession = this;
  stream->mEasy = easy;

  curl_slist* list = nullptr;
  if (headers) {
    const char* p = headers;
    while (*p) {
      // Splits at each CRLF: "A: 1\r\nB: 2" gives two entries. Empty lines are left out and the
      // last line needs no CRLF. libcurl copies the text, so the temporary string may go.
      const char* end = std::strstr(p, "\r\n");
      const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
      if (length) list = curl_slist_append(list, std::string(p, length).c_str());
      p += length;
      if (end) p += 2;
    }
  }
  if (flags & kHttpReload) list = curl_slist_append(list, "Cache-Control: no-cache");
  if (flags & kHttpNoCache) list = curl_slist_append(list, "Pragma: no-cache");
  // The stream owns the list from here on, so deleting the stream on a failure below frees it too.
  stream->mHeaders = list;

  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpStream::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, stream);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpStream::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, stream);
  if (curl_multi_add_handle(static_cast<CURLM*>(mMulti), easy) != CURLM_OK) {
    mLastError = "no transfer could be made";
    delete stream;
    return nullptr;
  }
  stream->Pump(true);
  // Only a failure before the body is reported here; a later one leaves the stream to the caller,
  // whose reads tell of it.
  if (stream->mFailed && !stream->mOpened) {
    mLastError = stream->mError;
    delete stream;
    return nullptr;
  }
  return stream;
}

}  // namespace host
