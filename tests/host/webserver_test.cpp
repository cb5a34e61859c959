// The demo's web server under hostile requests: what it cannot use gets a 400 (never a header of
// the client's making, never a dropped connection), and a client that says nothing is let go.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/tempenv.h"
#include "support/webstandin.h"

namespace {

int Connect(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  timeval wait{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return s;
}

// Everything the server sends until it closes (or 10 s pass): the request asks it to close.
std::string Exchange(int port, const std::string& request) {
  const int s = Connect(port);
  if (s < 0) return "<no connection>";
  ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) got.append(buf, size_t(n));
  ::close(s);
  return got;
}

std::string Get(int port, const std::string& target) {
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

std::string Head(const std::string& answer) { return answer.substr(0, answer.find("\r\n\r\n")); }

TEST(WebStandIn, WhatARouteCannotUseGetsA400AndTheServerGoesOn) {
  testsupport::TempEnv env;
  std::ofstream(env.path("index.html")) << "<html><body>demo index</body></html>";
  testsupport::WebStandIn web(env.dir(), env.path("web.log"));
  ASSERT_NE(web.Port(), 0);
  const char* bad[] = {
      "/test/redirect?to=/a%0D%0ASet-Cookie:%20taken=1",  // a line break would start a header of its own
      "/test/redirect?to=/a%0ALocation:%20http://elsewhere/",
      "/test/oversized?bytes=abc",
      "/test/oversized?bytes=-5",  // a negative Content-Length
      "/test/slow?seconds=x",
      "/test/slow?seconds=-1",
      "/test/slow?seconds=inf",
      "/test/slow?seconds=nan",
      "/test/slow?seconds=1e9",
  };
  for (const char* target : bad) {
    const std::string head = Head(Get(web.Port(), target));
    EXPECT_EQ(head.rfind("HTTP/1.1 400 ", 0), 0u) << target << ": " << head;
    EXPECT_EQ(head.find("taken=1"), std::string::npos) << target;
    EXPECT_EQ(head.find("elsewhere"), std::string::npos) << target;
  }
  // A request that is no request: its 400 is sent (and logged) rather than the connection dropped.
  // (Without a version it can read the answer is the error page alone, as to an HTTP/0.9 client.)
  for (const char* request : {"GET / HTTP/1.1 extra\r\n\r\n", "GET / HTTP/x.y\r\n\r\n"}) {
    const std::string answer = Exchange(web.Port(), request);
    EXPECT_NE(answer.find("Error code: 400"), std::string::npos) << request << ": " << answer;
  }
  // What the routes can use still works.
  EXPECT_EQ(Head(Get(web.Port(), "/test/redirect?to=/index.html")).rfind("HTTP/1.1 302 ", 0), 0u);
  const std::string sized = Get(web.Port(), "/test/oversized?bytes=5");
  EXPECT_NE(Head(sized).find("Content-Length: 5"), std::string::npos);
  EXPECT_EQ(sized.substr(sized.size() - 5), "xxxxx");
  EXPECT_EQ(Head(Get(web.Port(), "/test/slow?seconds=0")).rfind("HTTP/1.1 200 ", 0), 0u);
  EXPECT_TRUE(web.Alive());
  web.Stop();
  const std::string logged = testsupport::ReadFile(env.path("web.log"));
  EXPECT_NE(logged.find("code 400"), std::string::npos) << logged;
}

TEST(WebStandIn, AQuietClientIsLetGoAfterTheIdleTimeOut) {
  testsupport::TempEnv env;
  testsupport::WebStandIn web(env.dir(), env.path("web.log"), {"--idle-timeout", "0.5"});
  ASSERT_NE(web.Port(), 0);
  // One says nothing at all, one stops halfway through its request line, one stays after an answer.
  const int silent = Connect(web.Port());
  const int halfway = Connect(web.Port());
  const int kept = Connect(web.Port());
  ASSERT_GE(silent, 0);
  ASSERT_GE(halfway, 0);
  ASSERT_GE(kept, 0);
  ::send(halfway, "GET /ind", 8, MSG_NOSIGNAL);
  const std::string request = "GET /test/empty HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(kept, request.data(), request.size(), MSG_NOSIGNAL);
  const auto start = std::chrono::steady_clock::now();
  for (int s : {silent, halfway, kept}) {
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) got.append(buf, size_t(n));
    EXPECT_EQ(n, 0) << "still open after the time-out";  // closed by the server, not our 10 s
    if (s == kept) {
      EXPECT_EQ(got.rfind("HTTP/1.1 200 ", 0), 0u) << got;
    }
    ::close(s);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(web.Alive());
}

}  // namespace
