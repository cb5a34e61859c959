// The framing as a foreign implementation sees it: Python's socket module drives our listener.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <sys/wait.h>

#include "commlib/bytes.h"
#include "commlib/loopback.h"
#include "commlib/sockmgr.h"

TEST(PythonPeer, HandMadeFramesInAndOurFramesOut) {
  const char* source = std::getenv("CALDREVO_SOURCE_DIR");
  // Skips rather than fails where the script can't be found or run.
  if (!source || access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3 or source dir";
  SockMgr server;
  TcpMgrParams p;
  p.maxConnections = 4;
  ASSERT_EQ(server.Initialize(p), COMM_SUCCESS);
  uint16_t port = loopback::FreePort();
  // The port must be listening before the script starts, or its connect could be refused.
  ASSERT_EQ(server.OpenPort(port, 0, nullptr), COMM_SUCCESS);

  // The time limit stops a stuck peer from blocking the final get, and merging stderr puts
  // Python's errors into the captured output.
  std::string command = "timeout 20 /usr/bin/python3 " + std::string(source) +
                        "/tests/commlib/peer.py " + std::to_string(port) + " 2>&1";
  // Reads the script's output on another thread, since this one must answer its frames meanwhile.
  auto peer = std::async(std::launch::async, [command] {
    std::string out;
    FILE* f = popen(command.c_str(), "r");
    if (!f) return std::make_pair(-1, out);
    char buffer[256];
    while (fgets(buffer, sizeof buffer, f)) out += buffer;
    int status = pclose(f);
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
  });

  int answered = 0;
  while (answered < 3) {
    KMessage* m = loopback::WaitPop(server, 0, 15000);
    ASSERT_NE(m, nullptr) << "peer sent too little";
    // The connect notice is not one of the three messages to answer.
    if (m->MsgId() == KMSG_CLIENT_CONNECTED) {
      server.ReleaseMsg(m);
      continue;
    }
    KMessage* reply = server.AllocMsg(6);
    // Copying toFrom sends the reply back to the connection the message came from.
    reply->toFrom = m->toFrom;
    reply->SetSeq(m->Seq());
    reply->SetMsgId(static_cast<uint16_t>(m->MsgId() + 1000));
    // The reply carries the received length after its id: a 5-byte message with id 7 gets id 1007
    // and the number 5. This must be read before the message is released.
    commlib::StoreLE32(reply->Payload() + 2, m->Len());
    server.ReleaseMsg(m);
    const int sent = server.SendMsg(reply, false);
    if (sent != COMM_SUCCESS) {
      auto [code, output] = peer.get();
      FAIL() << "reply " << answered << " not sent (" << sent << "); peer said: " << output;
    }
    ++answered;
  }
  auto [code, output] = peer.get();
  EXPECT_EQ(code, 0) << output;
}
