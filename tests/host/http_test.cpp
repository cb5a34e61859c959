// The HTTP layer against servers on loopback: our test server, the curl command line fetching the
// same URLs, and openssl's s_server with a certificate made for the test.
#include "host/http.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "host/registry.h"
#include "support/httpserver.h"
#include "support/tempenv.h"
#include "support/waituntil.h"
#include "support/webstandin.h"

using host::HttpLimits;
using host::HttpSession;
using host::HttpStream;
using testsupport::HttpTestServer;

namespace {

// Reads a stream to its end as the fetcher does: ask what waits, read at most that (8 KB).
bool ReadAll(HttpStream* stream, std::string& out) {
  char buffer[8192];
  for (;;) {
    uint32_t available = 0;
    // A failed query ends the loop like a failed read does, so a caller can't tell the two apart
    // from the result.
    if (!stream->QueryAvailable(&available)) return false;
    uint32_t got = 0;
    // The minimum keeps a large waiting count inside the buffer: with 20000 bytes waiting, one
    // pass takes at most 8192. The template argument is spelled out because the two operands have
    // different types.
    if (!stream->Read(buffer, std::min<uint32_t>(available, sizeof buffer), &got)) return false;
    // A successful read of no bytes marks the end of the body, and this is the one way out that
    // returns true.
    if (got == 0) return true;
    // Bytes are appended as they come and stay in `out` when a later read fails. The cap, stall
    // and abort tests look at that partial body.
    out.append(buffer, got);
  }
}

// What one fetch left behind. When `opened` is false the other fields keep these defaults, so a
// refused URL shows status 0 and an empty body.
struct Fetched {
  bool opened = false;
  bool read = false;
  std::string body;
  std::string finalUrl;
  long status = 0;
};

// Opens the URL, drains it through ReadAll and releases the stream. The final URL and status are
// copied out before Release, because the stream must not be touched after it. A failed read still
// fills in both, along with the part of the body that came.
Fetched Fetch(HttpSession& session, const std::string& url, uint32_t flags = 0) {
  Fetched f;
  HttpStream* stream = session.OpenUrl(url.c_str(), "Accept: */*\r\n\r\n", flags);
  if (!stream) return f;
  f.opened = true;
  f.read = ReadAll(stream, f.body);
  f.finalUrl = stream->FinalUrl();
  f.status = stream->Status();
  stream->Release();
  return f;
}

// Runs the command through the shell and gathers its standard output. The append takes a byte
// count, so bodies with zero bytes in them survive. The exit status is not looked at, and a
// command that could not be started gives an empty string.
std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// A port nobody listens on (bound, then let go).
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero from the initialisation, which asks bind to pick a free one. getsockname
  // then overwrites `addr` with the port chosen.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The socket address holds the port in network byte order, while callers put it into URLs as a
  // plain number.
  return ntohs(addr.sin_port);
}

// Tries one TCP connect and hangs up at once, sending nothing. It tells whether something accepts
// connections on the port, not which protocol it speaks.
bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return up;
}

// Each test gets its own environment and server, so pages and the request log don't carry over
// from one test to the next. The environment is declared first, so it is there before the server
// starts and is removed after the server is gone.
class Http : public ::testing::Test {
 protected:
  testsupport::TempEnv env_;
  HttpTestServer server_;
};

}  // namespace

// The curl command serves as an independent reader of the same URLs, with -L so that it follows
// redirects as the session does. Error statuses such as 404 and 500 count as opened, and their
// bodies must be readable like those of any other page.
TEST_F(Http, DeliversTheSameBytesAsTheCurlCommand) {
  server_.SetPage("/page.html", "<html><body>hello</body></html>");
  server_.SetPage("/empty", "");
  HttpSession session(nullptr, nullptr, nullptr, HttpLimits{});
  ASSERT_TRUE(session.IsOpen());
  struct Case {
    const char* path;
    long status;
  } cases[] = {
      {"/page.html", 200}, {"/empty", 200},       {"/chunked", 200}, {"/bytes/300000", 200},
      {"/status/404", 404}, {"/status/500", 500}, {"/chain/3", 200},
  };
  for (const Case& c : cases) {
    const std::string url = server_.Url(c.path);
    const Fetched f = Fetch(session, url);
    ASSERT_TRUE(f.opened) << c.path << ": " << session.LastError();
    EXPECT_TRUE(f.read) << c.path;
    EXPECT_EQ(f.status, c.status) << c.path;
    EXPECT_EQ(f.body, CommandOutput("curl -s -L '" + url + "'")) << c.path;
  }
  // Agreement with curl would not show a page that the server sent wrongly to both, so these two
  // bodies are also checked against known content. The 300000 bytes don't fit ReadAll's buffer and
  // take at least 37 reads of 8192.
  EXPECT_EQ(Fetch(session, server_.Url("/chunked")).body, "chunk one|chunk two|chunk three");
  EXPECT_EQ(Fetch(session, server_.Url("/bytes/300000")).body, HttpTestServer::Bytes(300000));
}

TEST_F(Http, SendsTheAgentTheHeaderLinesAndTheCacheFlagsOverOneKeptConnection) {
  server_.SetPage("/a", "A");
  HttpSession session(nullptr, nullptr, nullptr, HttpLimits{});
  // The body is read to its end here, which leaves the connection free to carry the second
  // request.
  ASSERT_TRUE(Fetch(session, server_.Url("/a")).read);
  // The header argument is a block of lines, each ended by CRLF, with an empty line closing it.
  // The second request adds a line of its own and both cache flags, so the two log entries can be
  // compared.
  HttpStream* stream = session.OpenUrl(server_.Url("/a").c_str(), "Accept: */*\r\nX-Test: two words\r\n\r\n",
                                       host::kHttpReload | host::kHttpNoCache);
  ASSERT_NE(stream, nullptr);
  stream->Release();

  const auto seen = server_.Requests();
  // The size is asserted before the entries are indexed. Entry 0 is the plain request and entry 1
  // the one with flags.
  ASSERT_EQ(seen.size(), 2u);
  // A null agent in the constructor gives this default, and the session named "Other/2.0" below
  // replaces it.
  EXPECT_EQ(seen[0].headers.at("user-agent"), "KESTRIX/1.0");
  EXPECT_EQ(seen[0].headers.at("accept"), "*/*");
  // Without flags neither cache header may be sent, so their presence in the second request comes
  // from the flags.
  EXPECT_EQ(seen[0].headers.count("cache-control"), 0u);
  EXPECT_EQ(seen[0].headers.count("pragma"), 0u);
  EXPECT_EQ(seen[1].headers.at("x-test"), "two words");
  EXPECT_EQ(seen[1].headers.at("cache-control"), "no-cache");
  EXPECT_EQ(seen[1].headers.at("pragma"), "no-cache");
  EXPECT_EQ(seen[1].connection, seen[0].connection) << "the connection is kept for the next request";

  HttpSession agent("Other/2.0", nullptr, nullptr, HttpLimits{});
  ASSERT_TRUE(Fetch(agent, server_.Url("/a")).read);
  EXPECT_EQ(server_.Requests().back().headers.at("user-agent"), "Other/2.0");
}

TEST_F(Http, RefusesOtherSchemesRedirectsOutOfHttpAndLongChains) {
  HttpSession session(nullptr, nullptr, nullptr, HttpLimits{});
  // The target is appended to this URL, so the server's redirect leads wherever a row says.
  const std::string redirects = server_.Url("/redirect?to=");
  // The first rows ask for a foreign scheme directly, once in upper case so that the refusal can't
  // depend on letter case. The next ones reach such a scheme through a redirect from an HTTP page.
  // /chain/N takes N redirects down to /chain/0, so with the default limit of 10, /chain/10 still
  // opens and /chain/11 does not. The last row names a port where nothing listens.
  struct Case {
    std::string url;
    bool opens;
  } cases[] = {
      {"file:///etc/passwd", false},
      {"ftp://127.0.0.1/x", false},
      {"FILE:///etc/passwd", false},
      {redirects + "file:///etc/passwd", false},
      {redirects + "ftp://127.0.0.1/x", false},
      {redirects + server_.Url("/chain/0"), true},
      {server_.Url("/chain/10"), true},
      {server_.Url("/chain/11"), false},
      {"http://127.0.0.1:" + std::to_string(FreePort()) + "/", false},
  };
  for (const Case& c : cases) {
    const Fetched f = Fetch(session, c.url);
    EXPECT_EQ(f.opened, c.opens) << c.url;
    // Every row that opens ends at the same page, so one body and one final URL serve them all.
    // The final URL is the one after the redirects, not the one asked for.
    if (c.opens) {
      EXPECT_EQ(f.body, "end of chain") << c.url;
      EXPECT_EQ(f.finalUrl, server_.Url("/chain/0")) << c.url;
    } else {
      // There is no stream to ask after a refused open, so the reason has to come from the
      // session.
      EXPECT_FALSE(session.LastError().empty()) << c.url;
    }
  }

  // The limit itself is still allowed: two redirects pass with a limit of 2, and the third one
  // fails the open.
  HttpLimits two;
  two.maxRedirects = 2;
  HttpSession strict(nullptr, nullptr, nullptr, two);
  EXPECT_TRUE(Fetch(strict, server_.Url("/chain/2")).opened);
  EXPECT_FALSE(Fetch(strict, server_.Url("/chain/3")).opened);
}

TEST_F(Http, EndsABodyPastTheCapAsAFailedReadAtTheCap) {
  HttpLimits limits;
  // The cap is inclusive: a body of exactly 20000 bytes reads to its end, and one byte more makes
  // the read fail.
  limits.maxBytes = 20000;
  HttpSession session(nullptr, nullptr, nullptr, limits);
  EXPECT_TRUE(Fetch(session, server_.Url("/bytes/20000")).read);

  HttpStream* stream = session.OpenUrl(server_.Url("/bytes/20001").c_str(), nullptr, 0);
  ASSERT_NE(stream, nullptr) << "the open succeeds; the body fails";
  std::string body;
  EXPECT_FALSE(ReadAll(stream, body));
  // How much arrives before the failure is left open, as long as it stays within the cap. The next
  // check makes sure that whatever came is the true beginning of the page.
  EXPECT_LE(body.size(), 20000u);
  EXPECT_EQ(body, HttpTestServer::Bytes(body.size()));
  stream->Release();
}

TEST_F(Http, EndsAStalledBodyAfterTheLowSpeedTime) {
  HttpLimits limits;
  // Lowered from the default so that the stall is noticed soon and the test stays short.
  limits.lowSpeedTime = 1;
  HttpSession session(nullptr, nullptr, nullptr, limits);
  const Fetched f = Fetch(session, server_.Url("/stall"));
  EXPECT_TRUE(f.opened);
  // A stall must not look like a normal end, or a truncated body would be taken for a whole one.
  // The four bytes sent before it are still delivered.
  EXPECT_FALSE(f.read);
  EXPECT_EQ(f.body, "abcd");
}

TEST_F(Http, AnAbortFromAnotherThreadEndsAReadWithoutTheServer) {
  HttpSession session(nullptr, nullptr, nullptr, HttpLimits{});
  HttpStream* stream = session.OpenUrl(server_.Url("/hold/abort").c_str(), nullptr, 0);
  ASSERT_NE(stream, nullptr);
  std::string body;
  // The abort waits until the server has seen the request, so it strikes a transfer under way
  // while the main thread reads.
  std::thread stopper([&] {
    ASSERT_TRUE(server_.WaitForRequest("/hold/abort"));
    session.Abort();
  });
  EXPECT_FALSE(ReadAll(stream, body)) << "the server never finishes: only the abort ends the read";
  // The thread uses the session and the server by reference, so it must be finished before the
  // stream is released and the test's locals go away.
  stopper.join();
  EXPECT_EQ(body, "held");
  stream->Release();
  // The abort belongs to the session and not to one stream, so a new open is refused even for a
  // page that would answer.
  EXPECT_EQ(session.OpenUrl(server_.Url("/status/200").c_str(), nullptr, 0), nullptr) << "an aborted session stays so";
}

TEST_F(Http, ReleasingAStreamFromAnotherThreadEndsItsRead) {
  HttpSession session(nullptr, nullptr, nullptr, HttpLimits{});
  HttpStream* stream = session.OpenUrl(server_.Url("/hold/release").c_str(), nullptr, 0);
  ASSERT_NE(stream, nullptr);
  // Tells the releaser that the main thread is about to read. It is atomic because the two threads
  // share it without a lock.
  std::atomic<bool> reading{false};
  std::thread releaser([&] {
    ASSERT_TRUE(testsupport::WaitUntil([&] { return reading.load(); }, 20));
    stream->Release();
  });
  // The flag goes up just before the read, so the release may land ahead of ReadAll's first call
  // or in the middle of one. Either way ReadAll has to return false.
  reading = true;
  std::string body;
  EXPECT_FALSE(ReadAll(stream, body));
  // The join comes before the next open, because that open frees the stream and Release must have
  // returned by then.
  releaser.join();
  // The session frees the released stream at its next open, which still works.
  server_.SetPage("/after", "after");
  EXPECT_EQ(Fetch(session, server_.Url("/after")).body, "after");
}

TEST_F(Http, ChecksAConnectionWithoutAskingForAnything) {
  HttpSession session(nullptr, nullptr, nullptr, HttpLimits{});
  EXPECT_TRUE(session.CheckConnection(server_.Url("/check").c_str()));
  EXPECT_FALSE(session.CheckConnection(("http://127.0.0.1:" + std::to_string(FreePort()) + "/").c_str()));
  EXPECT_FALSE(session.CheckConnection("file:///etc/passwd"));
  // The server logged no request although the first check succeeded, so the check stops once the
  // connection stands.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(Http, GoesThroughTheGivenProxyExceptForTheBypassedHosts) {
  // The test server answers a proxy's whole-URL request with what it was asked.
  const std::string proxy = "127.0.0.1:" + std::to_string(server_.port());
  // With a proxy the whole URL goes to the test server, so the made-up host name need not resolve.
  HttpSession session(nullptr, proxy.c_str(), nullptr, HttpLimits{});
  EXPECT_EQ(Fetch(session, "http://pages.example/x.html").body, "proxied http://pages.example/x.html");

  server_.SetPage("/direct", "direct");
  // The page lives on the test server and not at this proxy address, so getting its body back
  // shows that the proxy was bypassed. The matching host is the second entry, after a semicolon
  // and a space, so the list has to be split and the space dropped.
  HttpSession bypassing(nullptr, "127.0.0.2:9", "localhost; 127.0.0.1", HttpLimits{});
  EXPECT_EQ(Fetch(bypassing, server_.Url("/direct")).body, "direct");
}

TEST_F(Http, LimitsComeFromTheSettings) {
  const char* key = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";
  // Taken before anything is written, so these are the values used when the settings hold nothing.
  const HttpLimits defaults = host::HttpLimitsFromSettings();
  EXPECT_EQ(defaults.maxBytes, 8u * 1024u * 1024u);
  EXPECT_EQ(defaults.maxRedirects, 10u);
  EXPECT_TRUE(defaults.caFile.empty());
  ASSERT_TRUE(host::RegSetDword(host::RegRoot::LocalMachine, key, "HttpMaxBytes", 1234));
  // Zero is a real value here: it has to come back as 0 and not fall back to the default of 10.
  ASSERT_TRUE(host::RegSetDword(host::RegRoot::LocalMachine, key, "HttpMaxRedirects", 0));
  ASSERT_TRUE(host::RegSetDword(host::RegRoot::LocalMachine, key, "HttpConnectTimeout", 3));
  ASSERT_TRUE(host::RegSetDword(host::RegRoot::LocalMachine, key, "HttpLowSpeedTime", 4));
  ASSERT_TRUE(host::RegSetString(host::RegRoot::LocalMachine, key, "HttpCAFile", "/x/ca.pem"));
  // The settings are read again on this call, so values written after the first call show up.
  const HttpLimits set = host::HttpLimitsFromSettings();
  EXPECT_EQ(set.maxBytes, 1234u);
  EXPECT_EQ(set.maxRedirects, 0u);
  EXPECT_EQ(set.connectTimeout, 3u);
  EXPECT_EQ(set.lowSpeedTime, 4u);
  EXPECT_EQ(set.caFile, "/x/ca.pem");
}

// openssl's own server with a self-signed certificate for 127.0.0.1: refused as it stands, taken
// once the settings trust that certificate.
TEST_F(Http, VerifiesHttpsPeers) {
  const std::string cert = env_.path("cert.pem"), key = env_.path("key.pem");
  // A zero result means that the shell ran and openssl succeeded. The certificate names the
  // address as a subjectAltName, because a client checks an IP address against that entry.
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                         "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  // Chosen before the fork so that parent and child both know it.
  const int port = FreePort();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child silences its output and becomes openssl. execlp returns only when it failed, and
  // _exit then ends the child without running the test program's own exit handlers.
  if (pid == 0) {
    ::freopen("/dev/null", "w", stdout);
    ::freopen("/dev/null", "w", stderr);
    ::execlp("openssl", "openssl", "s_server", "-quiet", "-accept", std::to_string(port).c_str(), "-cert",
             cert.c_str(), "-key", key.c_str(), "-www", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
  // A plain connect: the session's own check would verify the certificate too.
  const bool up = testsupport::WaitUntil([&] { return Listening(port); }, 30);

  // This session has no CA file from the test, so the self-signed certificate must make the open
  // fail. The second one differs only in trusting that certificate.
  HttpSession session(nullptr, nullptr, nullptr, HttpLimits{});
  const Fetched refused = Fetch(session, url);
  HttpLimits trusting;
  trusting.caFile = cert;
  HttpSession trusted(nullptr, nullptr, nullptr, trusting);
  const Fetched taken = Fetch(trusted, url);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);

  // The checks wait until the child has been killed and reaped. A failed ASSERT returns from the
  // test at once and would otherwise leave the server running.
  ASSERT_TRUE(up) << "openssl s_server did not start";
  EXPECT_FALSE(refused.opened);
  EXPECT_FALSE(session.LastError().empty());
  EXPECT_TRUE(taken.opened) << trusted.LastError();
  EXPECT_EQ(taken.status, 200);
  // With -www the server answers with a status page, which is recognised by its own name in it.
  EXPECT_NE(taken.body.find("s_server"), std::string::npos);
}

// The demo's web server (tools/webserver) and its test routes, through the layer and through the
// curl command.
TEST_F(Http, TheDemoWebServersRoutesReachTheLayerAsTheyReachCurl) {
  // The temporary stream closes at the end of the statement, so the page is complete on disk
  // before the server starts.
  std::ofstream(env_.path("index.html")) << "<html><body>demo index</body></html>";
  const std::string log = env_.path("web.log");
  testsupport::WebStandIn web(env_.dir(), log);
  ASSERT_FALSE(web.Base().empty());
  const std::string& base = web.Base();

  HttpLimits limits;
  // Matches the oversized rows below: 100000 bytes still read to the end, while 100001 open with
  // success and fail during the read.
  limits.maxBytes = 100000;
  HttpSession session(nullptr, nullptr, nullptr, limits);
  struct Case {
    const char* path;
    bool opens;
    bool reads;
    long status;
  } cases[] = {
      {"/index.html", true, true, 200},          {"/test/404", true, true, 404},
      {"/test/chunked", true, true, 200},        {"/test/empty", true, true, 200},
      {"/test/redirect", true, true, 200},       {"/test/redirect-file", false, false, 0},
      {"/test/redirect-ftp", false, false, 0},   {"/test/oversized?bytes=100000", true, true, 200},
      {"/test/oversized?bytes=100001", true, false, 200},
  };
  for (const Case& k : cases) {
    const std::string url = base + k.path;
    const Fetched f = Fetch(session, url);
    EXPECT_EQ(f.opened, k.opens) << k.path;
    EXPECT_EQ(f.read, k.reads) << k.path;
    // Rows that don't read to the end have no whole body to compare, and curl is not bound by the
    // session's cap.
    if (!k.reads) continue;
    EXPECT_EQ(f.status, k.status) << k.path;
    EXPECT_EQ(f.body, CommandOutput("curl -s -L '" + url + "'")) << k.path;
  }
  EXPECT_EQ(Fetch(session, base + "/test/redirect").finalUrl, base + "/index.html");
  // Stopped before its log is read, so nothing more is being written to it.
  web.Stop();
  const std::string logged = testsupport::ReadFile(log);
  EXPECT_NE(logged.find("\"GET /test/chunked HTTP/1.1\" 200"), std::string::npos) << logged;
  // curl's fetches of the same routes are in this log too. The agent in brackets shows that the
  // layer's own requests arrived.
  EXPECT_NE(logged.find("[KESTRIX/1.0]"), std::string::npos);
}
