// A small HTTP/1.1 server on 127.0.0.1 for the fetcher's tests: keep-alive connections, pages the
// test sets, and routes that misbehave on purpose (redirects, chunks, stalls, held answers). It
// records every request with the connection it came on, so tests can see what arrived.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct HttpRequestSeen {
  std::string method;
  std::string target;                         // as sent: a path, or a whole URL through a proxy
  std::map<std::string, std::string> headers;  // names in lower case
  int connection = 0;                          // 1, 2 ... in the order connections were accepted
};

// Routes:
//   pages set by SetPage(path, body)             200 with Content-Length
//   /status/N                                   status N, a short body
//   /redirect?to=URL                            302 to URL
//   /chain/N                                    N redirects in a row, then /chain/0: "end of chain"
//   /chunked                                    the body "chunk one|chunk two|chunk three" in chunks
//   /bytes/N                                    N bytes of a repeating pattern (see Pattern)
//   /hold/NAME                                  a first half of "held-body", then waits for Release(NAME)
//   /stall                                      headers, 4 bytes of a 100-byte body, then silence
//   anything else                               404
class HttpTestServer {
 public:
  HttpTestServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~HttpTestServer() { Stop(); }
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  void Stop() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopped_) return;
      stopped_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    for (std::thread& t : workers_) t.join();
  }

  int port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  void SetPage(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> guard(lock_);
    pages_[path] = body;
  }
  // Lets /hold/NAME answer the rest of its body.
  void Release(const std::string& name) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      released_.insert(name);
    }
    changed_.notify_all();
  }
  std::vector<HttpRequestSeen> Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }
  // Waits until a request for target has arrived (up to `seconds`).
  bool WaitForRequest(const std::string& target, int seconds = 20) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(seconds), [&] {
      return std::any_of(seen_.begin(), seen_.end(), [&](const HttpRequestSeen& r) { return r.target == target; });
    });
  }

  // The byte at offset i of /bytes/N.
  static char Pattern(size_t i) { return static_cast<char>('a' + (i * 7 + i / 251) % 26); }
  static std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = Pattern(i);
    return s;
  }

 private:
  void AcceptLoop() {
    int serial = 0;
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard<std::mutex> guard(lock_);
      if (stopped_) {
        ::close(fd);
        return;
      }
      open_.insert(fd);
      const int connection = ++serial;
      workers_.emplace_back([this, fd, connection] { Serve(fd, connection); });
    }
  }

  static bool SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  static std::string Head(int status, const std::string& extra, size_t length) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra +
           "\r\n";
  }

  void Serve(int fd, int connection) {
    std::string pending;
    char chunk[4096];
    for (;;) {
      size_t end;
      while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return Close(fd);
        pending.append(chunk, static_cast<size_t>(n));
      }
      HttpRequestSeen request;
      request.connection = connection;
      const std::string head = pending.substr(0, end);
      pending.erase(0, end + 4);
      size_t lineEnd = head.find("\r\n");
      const std::string first = head.substr(0, lineEnd);
      const size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
      request.method = first.substr(0, sp1);
      request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
      while (lineEnd != std::string::npos) {
        const size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
          std::string name = line.substr(0, colon);
          std::transform(name.begin(), name.end(), name.begin(), ::tolower);
          request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        lineEnd = next;
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(request);
      }
      changed_.notify_all();
      if (!Answer(fd, request)) return Close(fd);
    }
  }

  // False when the connection is to close.
  bool Answer(int fd, const HttpRequestSeen& request) {
    std::string path = request.target;
    if (path.rfind("http://", 0) == 0) path = "/proxied";
    std::string body;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto it = pages_.find(path);
      if (it != pages_.end()) return SendAll(fd, Head(200, "", it->second.size()) + it->second);
    }
    if (path == "/proxied") {
      body = "proxied " + request.target;
      return SendAll(fd, Head(200, "", body.size()) + body);
    }
    if (path.rfind("/status/", 0) == 0) {
      body = "status page";
      return SendAll(fd, Head(std::stoi(path.substr(8)), "", body.size()) + body);
    }
    if (path.rfind("/redirect?to=", 0) == 0) {
      return SendAll(fd, Head(302, "Location: " + path.substr(13) + "\r\n", 0));
    }
    if (path.rfind("/chain/", 0) == 0) {
      const int n = std::stoi(path.substr(7));
      if (n == 0) {
        body = "end of chain";
        return SendAll(fd, Head(200, "", body.size()) + body);
      }
      return SendAll(fd, Head(302, "Location: /chain/" + std::to_string(n - 1) + "\r\n", 0));
    }
    if (path == "/chunked") {
      return SendAll(fd, "HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "a\r\nchunk one|\r\na\r\nchunk two|\r\nb\r\nchunk three\r\n0\r\n\r\n");
    }
    if (path.rfind("/bytes/", 0) == 0) {
      const size_t n = std::stoul(path.substr(7));
      return SendAll(fd, Head(200, "", n)) && SendAll(fd, Bytes(n));
    }
    if (path.rfind("/hold/", 0) == 0) {
      const std::string name = path.substr(6);
      if (!SendAll(fd, Head(200, "", 9) + "held")) return false;
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return stopped_ || released_.count(name) > 0; });
      if (stopped_) return false;
      guard.unlock();
      return SendAll(fd, "-body");
    }
    if (path == "/stall") {
      if (!SendAll(fd, Head(200, "", 100) + "abcd")) return false;
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return stopped_; });
      return false;
    }
    body = "not found";
    return SendAll(fd, Head(404, "", body.size()) + body);
  }

  void Close(int fd) {
    std::lock_guard<std::mutex> guard(lock_);
    open_.erase(fd);
    ::close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool stopped_ = false;
  std::set<int> open_;
  std::map<std::string, std::string> pages_;
  std::set<std::string> released_;
  std::vector<HttpRequestSeen> seen_;
};

}  // namespace testsupport
