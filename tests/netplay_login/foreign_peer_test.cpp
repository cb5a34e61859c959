// The login request as a server written apart from ours reads it: Python's socket and struct
// modules and python3-cryptography decipher the key under a key pair that OpenSSL made, whose
// public half OpenSSL wrote (so our reader of pub.key meets OpenSSL's writer).
#include <cstdio>
#include <sstream>

#include "login_fixture.h"
#include "support/hex.h"
#include "support/paths.h"

using namespace logintest;
using testsupport::HexOf;

namespace {

// Plays one complete login against a separately written server process and checks both ends' views
// of it. The key pair is made first, because the script needs the private half and the client the
// public half. The script then announces its port, the client logs in, and the script's remaining
// output is collected until it exits. That output is compared with the caller's arguments and with
// the session key the client reports.
TEST(ForeignPeer, PythonDeciphersTheLoginRequest) {
  if (::access("/usr/bin/python3", X_OK) != 0 || Shell("command -v openssl xxd >/dev/null") != 0)
    GTEST_SKIP() << "python3, openssl or xxd is missing";
  // The empty name makes the install come without a pub.key, leaving the place free for the one
  // openssl writes below.
  ClientInstall client("");
  const std::string pem = client.env.path("private.pem"), pub = client.env.path("pub.key");
  ASSERT_EQ(Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + pem + " 2>/dev/null"), 0);
  ASSERT_EQ(Shell("openssl pkey -in " + pem + " -pubout -outform DER | xxd -p > " + pub), 0);

  const std::string command = "timeout 60 /usr/bin/python3 " + testsupport::SourceDir() +
                              "/tests/netplay_login/login_peer.py " + pem + " 31337 2>&1";
  FILE* peer = ::popen(command.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  char line[1024] = {};
  ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
  int port = 0;
  ASSERT_EQ(std::sscanf(line, "port %d", &port), 1) << line;

  cTQNLoginInterface* login = client.Interface();
  ASSERT_NE(login, nullptr);
  // The port travels as a signed 16-bit value, so 40000 is passed as -25536 with the same bits.
  login->TQNSetLoginServer("127.0.0.1", int16_t(port));
  const std::string service(80, 'S');
  TQNLoginResult result{};
  const int32_t code =
      login->TQNUserLogin(kUser, kPassword, service.c_str(), 0xC0FFEE, &result, nullptr, 0, nullptr, 0, nullptr, 0);
  // The script's error output is merged into this text, so a failing script explains itself in the
  // assertion below.
  std::string said;
  while (std::fgets(line, sizeof line, peer)) said += line;
  const int status = ::pclose(peer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  ASSERT_EQ(code, TQN_OK) << client.Log();

  std::istringstream words(said);
  std::string w, key, serviceSent, ticket;
  int kind = -1;
  unsigned long integrity = 0;
  // The output is five pairs of label and value, and `w` swallows each label.
  words >> w >> key >> w >> kind >> w >> serviceSent >> w >> integrity >> w >> ticket;
  EXPECT_EQ(key, HexOf(result.sessionKey, 32));
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(serviceSent, service.substr(0, 64));
  EXPECT_EQ(integrity, 0xC0FFEEul);
  EXPECT_EQ(ticket.rfind(std::string(kUser) + ":", 0), 0u) << ticket;
  // A 1024-bit number is 128 bytes, hence 256 hex digits.
  EXPECT_EQ(std::strlen(gKeyHexText), 256u);
  EXPECT_EQ(result.customerId, 31337u);
  EXPECT_EQ(result.status1InForce, 1);
  EXPECT_EQ(result.status2InForce, 0);
  delete result.sessionKeyObject;
}

}  // namespace
