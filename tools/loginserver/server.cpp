/*
 * Listens on four ports, one per role, and answers one request per connection. Listen must succeed
 * before Run, which accepts clients and gives each its own detached thread in Serve. Serve reads a
 * whole message and hands it to Answer, which sends a scripted answer if the store has one and
 * otherwise picks a handler by role and type. Handlers return the reply's bytes, and an empty
 * result means the connection closes without a reply. The set open_, guarded by lock_, lets Run
 * end live connections and wait for their threads when it stops.
 */
#include "server.h"

#include <arpa/inet.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
// Must stand before md5.h: without it the header does not declare the CryptoPP::Weak namespace
// that Login uses.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>

#include "keys.h"
#include "netplay/loginmail.h"
#include "netplay/loginmsgs.h"
#include "ticket_form.h"

namespace logins {
namespace {

// How long a ticket of the library stays good after its issue, and an AAI ticket after its grant.
constexpr int64_t kTicketSeconds = 600;
// A request must arrive within this time of the connection.
constexpr int kRequestMs = 30000;

const char* RoleName(Role r) {
  switch (r) {
    case Role::Login: return "login";
    case Role::Mail: return "mail";
    case Role::Persona: return "persona";
    case Role::Aai: return "aai";
  }
  return "?";
}

// A 12-byte-header message with a body given as bytes.
class RawMsg : public TQNMsgBase {
 public:
  RawMsg(uint16_t type, std::vector<uint8_t> body) : TQNMsgBase(type), body_(std::move(body)) {}
  // The size is 16 bits wide, so header and body together must stay within 65535 bytes.
  uint16_t Size() const override { return uint16_t(TQNMsgBase::Size() + body_.size()); }
  void WriteBody() override { PutRaw(body_.data(), uint16_t(body_.size())); }
  void ReadBody() override {}

 private:
  std::vector<uint8_t> body_;
};

std::vector<uint8_t> Reply(uint16_t type) { return RawMsg(type, {}).Serialize(); }

// Replies to the short-form requests (mail, game version) are short too.
bool ShortForm(uint16_t requestType) {
  // The test is on the request's type, not the reply's, because a refusal must have the same form
  // as the answer the client expects.
  return requestType < 0x500 || (requestType >= TQN_MSG_MAIL_SEND && requestType <= TQN_MSG_MAIL_IDS);
}

// Gives an empty result when the short container cannot be built, which sends nothing.
std::vector<uint8_t> Frame(uint16_t requestType, uint16_t replyType, const std::vector<uint8_t>& body) {
  if (ShortForm(requestType)) {
    TQNOwnedMsgContainer c;
    if (!c.Build(replyType, uint16_t(body.size()), body.data())) return {};
    return c.Bytes();
  }
  return RawMsg(replyType, body).Serialize();
}

// Reads exactly n bytes; false on a close, an error or a silence of kRequestMs.
bool ReadAll(int socket, uint8_t* p, size_t n) {
  // recv may return less than asked, so the loop goes on until n is 0. Each wait gets a fresh 30
  // seconds. With n at 0 from the start it succeeds at once, which is how a request of only a
  // header passes.
  while (n) {
    pollfd pf{socket, POLLIN, 0};
    if (::poll(&pf, 1, kRequestMs) <= 0) return false;
    ssize_t k = ::recv(socket, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

void WriteAll(int socket, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the whole server. After an error the rest of the reply is dropped.
    ssize_t k = ::send(socket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (k <= 0) return;
    at += size_t(k);
  }
}

// Holds the connection until the client closes it (or the server ends it).
void StaySilent(int socket) {
  uint8_t sink[256];
  // What arrives is thrown away. The shutdown in Run makes recv return 0, so a silent connection
  // does not hold up the server's end.
  while (::recv(socket, sink, sizeof sink, 0) > 0) {
  }
}

int64_t Now() { return std::time(nullptr); }

}  // namespace

// With base port 43310 and AAI port 43313 this opens 43310 to 43313. The base may be at most
// 65533, which main checks, or base + 2 would wrap round. The first port that fails ends the
// attempt.
bool Server::Listen(const std::string& address, uint16_t basePort, uint16_t aaiPort) {
  const std::pair<uint16_t, Role> ports[] = {
      {basePort, Role::Login}, {uint16_t(basePort + 1), Role::Mail}, {uint16_t(basePort + 2), Role::Persona},
      {aaiPort, Role::Aai}};
  for (auto [port, role] : ports) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Allows a restart to bind while connections of the previous run are still in TIME_WAIT.
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (s < 0 || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
      std::fprintf(stderr, "loginserver: cannot listen on %s:%u (%s)\n", address.c_str(), port, std::strerror(errno));
      if (s >= 0) ::close(s);
      return false;
    }
    listeners_.push_back({s, role});
    std::printf("loginserver: %s on %s:%u\n", RoleName(role), address.c_str(), port);
  }
  std::fflush(stdout);
  return true;
}

void Server::Run(const std::atomic<bool>& stop) {
  std::vector<pollfd> fds;
  // Built in the order of listeners_, so that index i below gives both the socket and its role.
  for (const Listener& l : listeners_) fds.push_back({l.socket, POLLIN, 0});
  while (!stop) {
    // The 200 ms limit is what lets the loop notice the stop flag when no client connects.
    if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      int c = ::accept(fds[i].fd, nullptr, nullptr);
      if (c < 0) continue;
      {
        // The socket is entered before its thread starts; otherwise Serve could try to erase it
        // before it is there.
        std::lock_guard<std::mutex> g(lock_);
        open_.insert(c);
      }
      std::thread(&Server::Serve, this, c, listeners_[i].role).detach();
    }
  }
  for (const Listener& l : listeners_) ::close(l.socket);
  std::unique_lock<std::mutex> g(lock_);
  // Shut down but not closed: this wakes threads blocked in recv, while each Serve still closes
  // its own socket. The wait then releases the lock so they can erase their entries, and lasts at
  // most ten seconds.
  for (int c : open_) ::shutdown(c, SHUT_RDWR);
  idle_.wait_for(g, std::chrono::seconds(10), [this] { return open_.empty(); });
}

void Server::Serve(int socket, Role role) {
  uint8_t header[4];
  if (ReadAll(socket, header, 4)) {
    // Type and length are big-endian 16-bit values, and the length counts these four bytes. 05 02
    // 00 2c is type 0x502 with length 44, so 40 more bytes are read.
    const uint16_t type = tqn::GetBE16(header);
    const uint16_t length = tqn::GetBE16(header + 2);
    std::vector<uint8_t> request(header, header + 4);
    // Never smaller than the header, so the offset of 4 stays in range; a stated length below 4 is
    // then refused.
    request.resize(length < 4 ? 4 : length);
    if (length >= 4 && ReadAll(socket, request.data() + 4, request.size() - 4))
      Answer(socket, role, type, request);
    else
      std::printf("loginserver: %s: a request cut short (type 0x%x)\n", RoleName(role), type);
    // Requests can carry a password or a login ticket, so the buffer is wiped before its memory is
    // freed.
    explicit_bzero(request.data(), request.size());
  }
  ::close(socket);
  std::lock_guard<std::mutex> g(lock_);
  open_.erase(socket);
  // Wakes the wait at the end of Run. Notifying under the lock keeps Run from seeing open_ empty
  // before this call is done.
  idle_.notify_all();
}

void Server::Answer(int socket, Role role, uint16_t type, const std::vector<uint8_t>& request) {
  // Asked before the role is looked at, so a script for a type applies on whichever port it
  // arrives.
  if (std::optional<Scripted> s = store_.NextScripted(type)) {
    std::printf("loginserver: %s: scripted answer to 0x%x\n", RoleName(role), type);
    std::fflush(stdout);
    // With a reply type the script's bytes become the body of a framed message; without one they
    // go out exactly as given.
    WriteAll(socket, s->replyType ? Frame(type, *s->replyType, s->send) : s->send);
    if (s->thenSilent) StaySilent(socket);
    return;
  }
  std::vector<uint8_t> reply;
  if (role == Role::Login && type == TQN_MSG_LOGIN)
    reply = Login(request);
  else if (role == Role::Aai && type == TQN_MSG_AAI_REQUEST)
    reply = AaiTicket(request);
  else if (role == Role::Persona && type == TQN_MSG_GAME_VERSION)
    reply = GameVersion(request);
  else if (role == Role::Persona && IsPersonaRequest(type))
    reply = Personas(type, request);
  else if (social_ && (role == Role::Mail || role == Role::Persona) && Social::Answers(role == Role::Mail, type))
    reply = social_->Answer(type, request);
  else
    std::printf("loginserver: %s: no answer to 0x%x\n", RoleName(role), type);
  std::fflush(stdout);
  WriteAll(socket, reply);
}

// The checks run in a fixed order: session key, ticket, the account's set refusal, integrity
// value. Only when all have passed is the session key stored and the customer accepted.
std::vector<uint8_t> Server::Login(const std::vector<uint8_t>& request) {
  TQNLoginMsg msg;
  if (!msg.Deserialize(request.data(), request.size())) {
    std::printf("loginserver: login: the request does not read\n");
    return {};
  }
  std::vector<uint8_t> plain;
  TQNKeyMsg key;
  // The deciphered text is the message body alone, without a header in front.
  key.hasHeader = false;
  const bool keyed = DecipherKeyText(key_, msg.keyText, plain) && key.Deserialize(plain.data(), plain.size()) &&
                     key.keyLength == kTQNSessionKeyLength;
  // Wiped before the result is looked at, so the clear key text is also cleared on the refusal
  // path.
  explicit_bzero(plain.data(), plain.size());
  if (!keyed) {
    std::printf("loginserver: login: the session key does not decipher\n");
    return Reply(TQN_MSG_NOT_AUTHORIZED);
  }
  const int64_t now = Now();
  std::optional<Account> account;
  if (msg.ticketKind == 0) {
    ticketform::Parsed t;
    if (!ticketform::ParseTicket(msg.ticket, t)) {
      std::printf("loginserver: login: not a ticket\n");
      return Reply(TQN_MSG_NOT_AUTHORIZED);
    }
    account = store_.AccountByName(t.user);
    if (!account) {
      std::printf("loginserver: login: no account %s\n", t.user.c_str());
      return Reply(TQN_MSG_USER_NOT_FOUND);
    }
    // RecordTicket comes last, so a ticket with a wrong check or time is not recorded. At now =
    // 1000 an issue time from 400 to 1060 passes; 399 is too old and 1061 too far ahead.
    if (!ticketform::CheckTicket(t, msg.serviceId, account->verifier) || t.issued > now + 60 ||
        now - t.issued > kTicketSeconds ||
        !store_.RecordTicket(msg.ticket, account->customerId, 0, t.issued, t.issued + kTicketSeconds)) {
      std::printf("loginserver: login: the ticket of %s is refused\n", t.user.c_str());
      return Reply(TQN_MSG_NOT_AUTHORIZED);
    }
  } else if (msg.ticketKind == 1) {
    // Kind 1 is what AaiTicket records. A ticket without an id and an id without an account both
    // end in the same refusal.
    std::optional<int64_t> id = store_.TakeTicket(msg.ticket, 1, now);
    if (id) account = store_.AccountById(*id);
    if (!account) {
      std::printf("loginserver: login: an AAI ticket refused\n");
      return Reply(TQN_MSG_NOT_AUTHORIZED);
    }
  } else {
    std::printf("loginserver: login: ticket kind %u\n", msg.ticketKind);
    return Reply(TQN_MSG_NOT_AUTHORIZED);
  }
  // A nonzero value is itself the reply type to send. It is tested after the ticket, so only a
  // client with an accepted ticket is told.
  if (account->refusal) {
    std::printf("loginserver: login: %s refused with 0x%x\n", account->name.c_str(), account->refusal);
    return Reply(account->refusal);
  }
  // An account with no integrity value set accepts whatever the client sends.
  if (account->integrity && *account->integrity != msg.integrity) {
    std::printf("loginserver: login: %s sent integrity value 0x%x\n", account->name.c_str(), msg.integrity);
    return Reply(TQN_MSG_CRC_MISMATCH);
  }
  uint8_t digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  CryptoPP::Weak::MD5().CalculateDigest(digest, key.key, key.keyLength);
  // If the key cannot be stored, no reply is sent, so a client is not told it is accepted without
  // a stored key.
  if (!store_.StoreSessionKey(digest, key.key, key.keyLength, account->customerId, now)) return {};
  TQNLoginReplyMsg reply;
  reply.customerId = uint32_t(account->customerId);
  reply.flag = true;
  reply.status1.inForce = account->status1Flag;
  reply.status1.time = account->status1Time;
  reply.status2.inForce = account->status2Flag;
  reply.status2.time = account->status2Time;
  // The key record stays empty: the key must not travel back in clear.
  std::printf("loginserver: login: %s accepted as customer %lld\n", account->name.c_str(),
              static_cast<long long>(account->customerId));
  return reply.Serialize();
}

std::vector<uint8_t> Server::AaiTicket(const std::vector<uint8_t>& request) {
  TQNAaiRequestMsg msg;
  bool read = msg.Deserialize(request.data(), request.size());
  std::optional<Account> account = read ? store_.AccountByName(msg.user) : std::nullopt;
  // The verifier is computed from the name and password as sent, then compared with the account's.
  // An unknown name and a wrong password get the same reply.
  const bool known =
      account && ticketform::SameSecret(ticketform::PasswordVerifier(msg.user, msg.password), account->verifier);
  explicit_bzero(msg.password, sizeof msg.password);
  if (!known) {
    std::printf("loginserver: aai: refused %s\n", read ? msg.user : "(a request that does not read)");
    return Reply(TQN_MSG_USER_NOT_FOUND);
  }
  // 32 random bytes become 64 hexadecimal characters. The reply's field must hold them all, since
  // Login looks up the text the client sends back.
  uint8_t random[32];
  CryptoPP::AutoSeededRandomPool().GenerateBlock(random, sizeof random);
  std::string ticket;
  CryptoPP::StringSource(random, sizeof random, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(ticket)));
  const int64_t now = Now();
  // Recorded before it is sent, so the ticket is already known when the client logs in with it.
  if (!store_.RecordTicket(ticket, account->customerId, 1, now, now + kTicketSeconds)) return {};
  TQNTicketMsg reply;
  CopyBounded(reply.ticket, sizeof reply.ticket, ticket.c_str());
  std::printf("loginserver: aai: a ticket for %s\n", account->name.c_str());
  return reply.Serialize();
}

std::vector<uint8_t> Server::GameVersion(const std::vector<uint8_t>& request) {
  // Serve passes on at least 4 bytes, so the subtraction cannot wrap. The name ends at its first
  // zero byte, or after 64 bytes or the request's end if there is none.
  const size_t n = std::min<size_t>(request.size() - 4, 64);
  const std::string game(reinterpret_cast<const char*>(request.data() + 4),
                         strnlen(reinterpret_cast<const char*>(request.data() + 4), n));
  std::optional<std::string> version = store_.GameVersion(game);
  if (!version) {
    std::printf("loginserver: persona: no game %s\n", game.c_str());
    return Frame(TQN_MSG_GAME_VERSION, TQN_MSG_USER_NOT_FOUND, {});
  }
  // The reply's field is always 32 bytes: a shorter version is padded with zeros, a longer one
  // cut.
  std::vector<uint8_t> field(32, 0);
  std::memcpy(field.data(), version->data(), std::min<size_t>(version->size(), field.size()));
  return Frame(TQN_MSG_GAME_VERSION, TQN_MSG_GAME_VERSION, field);
}

}  // namespace logins
