// HTTP fetches on libcurl, in the shape the HTML view's fetcher reads them: a session with its
// user agent and proxy, a connect-only check, opening a URL (the open returns once the body
// starts or the transfer ends), asking how many bytes wait, reading at most a count, and an
// abort that ends every transfer under way. The only code that calls libcurl for the client.
//
// Safe by setting: http and https only, redirects too; https peers are verified; redirects,
// body size and stalls are bounded by the settings below.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

// The limits of every transfer; HttpLimitsFromSettings reads them from the settings store,
// under HKEY_LOCAL_MACHINE\SOFTWARE\Ostrelli\Caldrevo\1.0.
struct HttpLimits {
  uint32_t maxBytes = 8u * 1024u * 1024u;  // "HttpMaxBytes": a longer body fails the read
  uint32_t maxRedirects = 10;              // "HttpMaxRedirects"
  uint32_t connectTimeout = 15;            // "HttpConnectTimeout", seconds
  uint32_t lowSpeedTime = 30;              // "HttpLowSpeedTime": seconds without a byte end it
  std::string caFile;                      // "HttpCAFile": certificates trusted besides the system's
};
HttpLimits HttpLimitsFromSettings();

enum HttpOpenFlags : uint32_t {
  kHttpReload = 1,   // "Cache-Control: no-cache"
  kHttpNoCache = 2,  // "Pragma: no-cache"
};

class HttpSession;

// One opened URL. Read it on the thread that opened it; Release it from any thread.
class HttpStream {
 public:
  // The bytes that can be read now without waiting; waits for the next ones when none are
  // buffered. 0 at the end of the body and after a failure (which the next Read reports).
  bool QueryAvailable(uint32_t* count);
  // Copies at most count buffered bytes, waiting for some when none are there. *got 0 with true
  // is the end of the body; false is a failed transfer (refused size, stall, abort, release).
  bool Read(void* buffer, uint32_t count, uint32_t* got);
  // The URL the body came from, after redirects.
  const std::string& FinalUrl() const { return mFinalUrl; }
  long Status() const { return mStatus; }
  // Any thread: ends the transfer; the session frees the stream on its own thread later (at its
  // next open or its end). The pointer must not be used afterwards.
  void Release();

 private:
  friend class HttpSession;
  HttpStream() = default;
  ~HttpStream();
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, int64_t, int64_t, int64_t, int64_t);
  // Runs the transfer until bytes are buffered, the body started (open) or it ended.
  void Pump(bool untilOpened);
  size_t Buffered() const { return mBuffer.size() - mOffset; }

  HttpSession* mSession = nullptr;
  void* mEasy = nullptr;     // CURL*
  void* mHeaders = nullptr;  // curl_slist*
  std::vector<uint8_t> mBuffer;
  size_t mOffset = 0;
  uint64_t mReceived = 0;
  bool mOpened = false;
  bool mDone = false;
  bool mFailed = false;
  std::atomic<bool> mReleased{false};
  std::string mFinalUrl;
  long mStatus = 0;
  std::string mError;
};

class HttpSession {
 public:
  // agent null: "KESTRIX/1.0"; proxy null or empty: the environment's (http_proxy, no_proxy ...);
  // bypass: hosts that skip the proxy. Check IsOpen.
  HttpSession(const char* agent, const char* proxy, const char* bypass, const HttpLimits& limits);
  // Release every stream first.
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  bool IsOpen() const { return mMulti != nullptr; }
  // Whether a connection to the URL's host can be made (nothing is requested).
  bool CheckConnection(const char* url);
  // Opens the URL with the header lines ("Name: value\r\n" ...) and HttpOpenFlags; null when the
  // URL, its scheme, a redirect, the peer or the connection is refused or failed (why: LastError).
  // Returns once the body starts arriving or the transfer has ended.
  HttpStream* OpenUrl(const char* url, const char* headers, uint32_t flags);
  const std::string& LastError() const { return mLastError; }
  // Any thread: every transfer under way ends now and later ones fail; for stopping.
  void Abort();
  bool Aborted() const { return mAborted.load(); }

 private:
  friend class HttpStream;
  // Frees the streams released since, on the session's own thread.
  void Collect();
  void Bury(HttpStream* stream);

  void* mMulti = nullptr;  // CURLM*
  std::string mAgent;
  std::string mProxy;
  std::string mBypass;
  HttpLimits mLimits;
  std::atomic<bool> mAborted{false};
  std::string mLastError;
  std::mutex mGraveLock;
  std::vector<HttpStream*> mGrave;
};

}  // namespace host
