// Mail and buddy messages against the ones mail_buddy_golden.py builds with Python's struct
// module: every request the client sends must match byte for byte, and every reply it is given
// must read into the records as the layout says. A peer on loopback takes the client's one
// request per connection and answers with the golden reply.
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "login_fixture.h"
#include "netplay/loginbuddy.h"
#include "netplay/loginmail.h"
#include "support/hex.h"
#include "support/paths.h"

using namespace logintest;
using testsupport::HexOf;

namespace {

std::vector<uint8_t> Unhex(const std::string& hex) {
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

// The script's messages by name; empty when python3 is missing.
std::map<std::string, std::vector<uint8_t>> Golden() {
  std::map<std::string, std::vector<uint8_t>> out;
  if (::access("/usr/bin/python3", X_OK) != 0) return out;
  FILE* script =
      ::popen(("/usr/bin/python3 " + testsupport::SourceDir() + "/tests/netplay_login/mail_buddy_golden.py").c_str(), "r");
  if (!script) return out;
  std::string text;
  char chunk[4096];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, script)) text.append(chunk, n);
  if (::pclose(script) != 0) return {};
  std::istringstream lines(text);
  std::string name, hex;
  while (lines >> name >> hex) out[name] = Unhex(hex);
  return out;
}

int ListenOn(uint16_t port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Listens on a base's mail and persona ports; serves one connection at a time on a thread.
class Peer {
 public:
  Peer() {
    for (int attempt = 0; attempt < 50 && mail_ < 0; ++attempt) {
      const uint16_t candidate = loopback::FreePort();
      if (candidate < 1024 || candidate > 65000) continue;
      mail_ = ListenOn(uint16_t(candidate + 1));
      persona_ = mail_ >= 0 ? ListenOn(uint16_t(candidate + 2)) : -1;
      if (persona_ < 0 && mail_ >= 0) {
        ::close(mail_);
        mail_ = -1;
      }
      if (mail_ >= 0) base_ = candidate;
    }
  }
  ~Peer() {
    if (thread_.joinable()) thread_.join();
    if (mail_ >= 0) ::close(mail_);
    if (persona_ >= 0) ::close(persona_);
  }
  uint16_t base() const { return base_; }

  // The next connection to base + `offset` has its request kept and gets `reply` (nothing when
  // empty), then is closed.
  void Serve(int offset, std::vector<uint8_t> reply) {
    const int listener = offset == 1 ? mail_ : persona_;
    request_.clear();
    thread_ = std::thread([this, listener, reply = std::move(reply)] {
      pollfd pf{listener, POLLIN, 0};
      if (::poll(&pf, 1, 10000) != 1) return;
      int s = loopback::RawAccept(listener);
      uint8_t header[4];
      if (loopback::ReadAll(s, header, 4)) {
        const uint16_t length = tqn::GetBE16(header + 2);
        std::vector<uint8_t> got(header, header + 4);
        got.resize(std::max<size_t>(length, 4));
        if (loopback::ReadAll(s, got.data() + 4, got.size() - 4)) request_ = got;
      }
      if (!reply.empty()) ::send(s, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::shutdown(s, SHUT_WR);
      uint8_t sink[64];
      while (::recv(s, sink, sizeof sink, 0) > 0) {
      }
      ::close(s);
    });
  }
  // What the last served connection sent.
  std::vector<uint8_t> Request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  int mail_ = -1, persona_ = -1;
  uint16_t base_ = 0;
  std::thread thread_;
  std::vector<uint8_t> request_;
};

class GoldenMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    golden = Golden();
    if (golden.empty()) GTEST_SKIP() << "python3 is missing";
    ASSERT_NE(peer.base(), 0);
    login = client.Interface();
    ASSERT_NE(login, nullptr);
    login->TQNSetLoginServer("127.0.0.1", int16_t(peer.base()));
  }
  const std::vector<uint8_t>& G(const std::string& name) {
    auto it = golden.find(name);
    EXPECT_NE(it, golden.end()) << name;
    static const std::vector<uint8_t> none;
    return it == golden.end() ? none : it->second;
  }
  // Runs `op` against the peer, which answers `reply`; the request must be `expected`.
  int32_t Exchange(int offset, const std::string& expected, const std::vector<uint8_t>& reply,
                   const std::function<int32_t()>& op) {
    peer.Serve(offset, reply);
    const int32_t r = op();
    const std::vector<uint8_t> sent = peer.Request();
    const std::vector<uint8_t>& want = G(expected);
    EXPECT_EQ(HexOf(sent.data(), sent.size()), HexOf(want.data(), want.size())) << expected;
    return r;
  }

  Peer peer;
  ClientInstall client{""};
  cTQNLoginInterface* login = nullptr;
  std::map<std::string, std::vector<uint8_t>> golden;
};

TEST_F(GoldenMessages, MailRequestsAndReplies) {
  EXPECT_EQ(Exchange(1, "mail_ids_request", G("mail_ids_reply"),
                     [&] { return login->TQNGetMail(10, 99, 55, nullptr, 0); }),
            3);

  // A mail of 3000 characters came as its first 2048 bytes, unterminated, under a subject of
  // exactly 80: both read back whole, the body terminated in a buffer that holds it.
  std::vector<char> body(kTQNMailBodyLength + 8, '#');
  TQNMailIn in{};
  in.body = body.data();
  in.bodySize = kTQNMailBodyLength + 1;
  EXPECT_EQ(Exchange(1, "mail_read_request", G("mail_reply_long"),
                     [&] { return login->TQNGetFirstMail(&in, 55, 0, nullptr, 0); }),
            TQN_OK);
  EXPECT_EQ(in.mailId, 501u);
  EXPECT_EQ(in.fromId, 7u);
  EXPECT_STREQ(in.senderText, "User 7");
  EXPECT_EQ(std::string(in.subject, 80), std::string(80, 'S'));
  EXPECT_EQ(in.serverWord, 0x11223344u);
  EXPECT_EQ(in.mailValue, 0x55667788u);
  EXPECT_EQ(in.readFlag, 1);
  EXPECT_EQ(std::strlen(body.data()), kTQNMailBodyLength);
  EXPECT_EQ(body[kTQNMailBodyLength + 1], '#');

  // Header only: L = 0 gives an empty body.
  std::memset(body.data(), '#', body.size());
  EXPECT_EQ(Exchange(1, "mail_read_header_request", G("mail_reply_header"),
                     [&] { return login->TQNGetNextMail(&in, 55, 1, nullptr, 0); }),
            TQN_OK);
  EXPECT_EQ(in.mailId, 502u);
  EXPECT_STREQ(in.subject, "Hi");
  EXPECT_STREQ(body.data(), "");
  EXPECT_EQ(body[1], '#');

  const uint32_t to[] = {7, 9, 0};
  TQNMailOut out{31, to, "Hi", "Hello", 0xCAFEBABE};
  const std::vector<uint8_t> sent = Unhex("061a0004");
  EXPECT_EQ(Exchange(1, "mail_send_small", sent, [&] { return login->TQNSendMail(&out, nullptr, 0); }), TQN_OK);
  // Two recipients and a body of 5 characters and its terminator: 100 + 8 + 6 bytes after the
  // container's header.
  EXPECT_EQ(G("mail_send_small").size(), 4u + 114u);
  const std::string longSubject(100, 'T'), longBody(3000, 'x');
  const uint32_t one[] = {7, 0};
  TQNMailOut big{31, one, longSubject.c_str(), longBody.c_str(), 1};
  EXPECT_EQ(Exchange(1, "mail_send_long", sent, [&] { return login->TQNSendMail(&big, nullptr, 0); }), TQN_OK);
  TQNMailOut empty{31, one, nullptr, nullptr, 2};
  EXPECT_EQ(Exchange(1, "mail_send_empty", sent, [&] { return login->TQNSendMail(&empty, nullptr, 0); }), TQN_OK);

  // No reply is read: the deletion is done once it is sent.
  EXPECT_EQ(Exchange(1, "mail_delete", {}, [&] { return login->TQNDeleteMail(501, 55, nullptr, 0); }), TQN_OK);
}

TEST_F(GoldenMessages, BuddyRequestsAndReplies) {
  const std::vector<uint8_t> ok = Unhex("0207000c000000000000000c");
  TQNBuddyUpdate update{55, 101, 1, 5, 0, 0, 2, 0};
  EXPECT_EQ(Exchange(2, "buddy_add", ok, [&] { return login->TQNAddToBuddyList(&update, nullptr, 0); }), TQN_OK);
  TQNBuddyUpdateByName named{};
  named.myGameUserId = 55;
  std::memset(named.buddyName, 'N', 32);
  std::memset(named.gameName, 'X', 64);  // not the one that travels
  named.noEntry = 3;
  named.muteChat = 1;
  const std::string longName(40, 'N'), longGame(70, 'G');
  // The record's own name holds 32; the argument's game name is cut to 64.
  EXPECT_EQ(Exchange(2, "buddy_add_named", ok,
                     [&] { return login->TQNAddToBuddyListByName(&named, longGame.c_str(), nullptr, 0); }),
            TQN_OK);
  EXPECT_EQ(Exchange(2, "buddy_remove", ok, [&] { return login->TQNRemoveFromBuddyList(55, 101, nullptr, 0); }),
            TQN_OK);
  EXPECT_EQ(Exchange(2, "buddy_clear", ok, [&] { return login->TQNClearBuddyList(55, nullptr, 0); }), TQN_OK);

  // The caller's record is the online model's larger one: the library fills its first 52
  // bytes, field by field, and leaves the two at 36 and everything after 52 alone.
  uint8_t contact[156];
  std::memset(contact, 0xEE, sizeof contact);
  auto* record = reinterpret_cast<TQNBuddyRecord*>(contact);
  EXPECT_EQ(Exchange(2, "buddy_list_request", G("buddy_list_reply"),
                     [&] { return login->TQNGetFirstBuddy(55, record, nullptr, 0); }),
            TQN_OK);
  EXPECT_EQ(record->buddyId, 201u);
  EXPECT_EQ(std::string(record->name, 32), std::string(32, 'A'));  // no terminator
  EXPECT_EQ(contact[36], 0xEE);
  EXPECT_EQ(contact[37], 0xEE);
  EXPECT_EQ(record->isBuddy, 1);
  EXPECT_EQ(record->extraFlag, 0);
  EXPECT_EQ(record->dnb, 1);
  EXPECT_EQ(std::vector<uint8_t>(contact + 52, contact + 156), std::vector<uint8_t>(104, 0xEE));
  ASSERT_EQ(login->TQNGetNextBuddy(record, nullptr, 0), TQN_OK);
  EXPECT_EQ(record->buddyId, 202u);
  EXPECT_EQ(std::string(record->name, 32), std::string(32, 'B'));
  EXPECT_EQ(record->extraFlag, 1);
  EXPECT_EQ(record->isBuddy, 0);
  EXPECT_EQ((std::vector<int>{record->dnd, record->dnb, record->noEntry, record->muteWhisper, record->muteChat}),
            (std::vector<int>{1, 0, 1, 1, 1}));
  EXPECT_EQ(contact[36], 0xEE);
  EXPECT_EQ(contact[52], 0xEE);
  EXPECT_EQ(login->TQNGetNextBuddy(record, nullptr, 0), TQN_NO_MORE_BUDDIES);

  TQNBuddyRecord info{};
  EXPECT_EQ(Exchange(2, "buddy_info_by_id", G("buddy_info_reply"),
                     [&] { return login->TQNGetBuddyInfo(55, 101, &info, nullptr, 0); }),
            TQN_OK);
  EXPECT_EQ(info.buddyId, 301u);
  EXPECT_STREQ(info.name, "Racer");
  EXPECT_EQ(info.extraFlag, 7);  // passed through as it came
  EXPECT_EQ(info.muteWhisper, 1);
  const std::string askedName(40, 'n');
  EXPECT_EQ(Exchange(2, "buddy_info_by_name", G("buddy_info_reply"), [&] {
              return login->TQNGetBuddyInfoByName(55, askedName.c_str(), "Caldrevo", &info, nullptr, 0);
            }),
            TQN_OK);
}

}  // namespace
