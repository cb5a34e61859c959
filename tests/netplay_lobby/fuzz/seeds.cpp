// Seeds of the netplay library's fuzz programs, made by our writers as the stand-in servers'
// exchanges go: the login server's replies, the lobby server's messages (through the lobby stand-in's
// own builders) plain and in the 4353 wrapper under the fuzz key, the client's requests and game
// messages, and the records that ProcessCommands takes out of them. Each is laid out as its
// harness reads it.
#include <cstring>
#include <string>

#include "netplay/bytes.h"
#include "netplay/fuzz_harness.h"
#include "netplay/fuzz_mailbuddy.h"
#include "netplay/loginmsgs.h"
#include "netplay/tqn_serialize.h"
#include "netplay_lobby/fuzz_lobby.h"
#include "server.h"
#include "support/fuzz_seeds.h"

namespace {

using fuzzseeds::Bytes;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Record(const void* r, size_t n) {
  const auto* p = static_cast<const uint8_t*>(r);
  return Bytes(p, p + n);
}

struct Message {
  std::string name;
  Bytes bytes;
};

// What the lobby stand-in sends a client through a session: the acceptance, a granted channel, the
// users and rooms of a channel, a channel update, heartbeats, the game servers, a system error,
// and game messages relayed from another user.
std::vector<Message> ServerMessages() {
  TQNUserRecord user{};
  user.userId = 41;
  std::strcpy(user.name, "driver41");
  std::memset(user.userData, 3, 16);
  TQNUserRecord other = user;
  other.userId = 42;
  std::strcpy(other.name, "driver42");
  TQNChannelRecord channel{};
  channel.id = 1001;
  std::strcpy(channel.name, "Downtown");
  channel.value36 = 8;
  std::strcpy(channel.password, "pw");
  channel.value416 = 2;
  TQNRiffRecord room{};
  std::strcpy(room.name, "Race room");
  room.commId = 1002;
  room.userCount = 2;
  room.maxReady = 4;
  room.masterId = 41;
  TQNGameServerRecord host{};
  std::strcpy(host.text0, "host.example");
  std::strcpy(host.text65, "127.0.0.1");
  std::strcpy(host.text130, "race");
  TQNMiniRiffRecord mini{};
  std::strcpy(mini.name, "Mini");
  mini.commId = 7;
  mini.userCount = 1;

  uint8_t packed[1024];
  auto packedOf = [&](const auto& r) {
    const int n = PackRecord(packed, sizeof packed, r);
    return n > 0 ? Bytes(packed, packed + n) : Bytes{};
  };
  Bytes error(2);
  tqn::PutBE16(error.data(), 269);
  error = Cat({error, lobbysrv::WordsBody({5, 0, 1001})});
  MsgPack pack;
  const uint8_t gameData[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // A counted game message's data: the count, that many user ids, then the bytes.
  const uint32_t countedData[] = {2, 41, 42, 0x01020304};
  return {
      {"accepted", lobbysrv::Frame(288, packedOf(user))},
      {"granted", lobbysrv::Frame(532, lobbysrv::WordsBody({1001, 4100}))},
      {"conditional", lobbysrv::Frame(533, lobbysrv::WordsBody({1002, 4100}))},
      {"denied", lobbysrv::Frame(531, lobbysrv::WordsBody({7}))},
      {"users", lobbysrv::Frame(529, lobbysrv::UserListBody(1001, {user, other}))},
      {"channel", lobbysrv::Frame(537, lobbysrv::ChannelUpdateBody(channel))},
      {"rooms", lobbysrv::Frame(1025, lobbysrv::RiffListBody({room, room}))},
      {"hosts", lobbysrv::Frame(1026, Cat({lobbysrv::WordsBody({0, 1}), packedOf(host)}))},
      {"mini-rooms", lobbysrv::Frame(1028, Cat({lobbysrv::WordsBody({1}), packedOf(mini)}))},
      {"started", lobbysrv::Frame(540, lobbysrv::WordsBody({1001}))},
      {"user-joined", lobbysrv::Frame(515, packedOf(user))},
      {"user-left", lobbysrv::Frame(516, packedOf(other))},
      {"ids", lobbysrv::Frame(539, lobbysrv::WordsBody({1001, 2, 41, 42}))},
      {"slots", lobbysrv::Frame(550, Cat({lobbysrv::WordsBody({1, 1001, 41, 3}), Bytes{0, 1}}))},
      {"heartbeat-request", lobbysrv::Frame(535, {})},
      {"heartbeat-answer", lobbysrv::Frame(519, {})},
      {"system-error", lobbysrv::Frame(4095, error)},
      {"game-128", pack.CompressGame(128, 41, 1001, gameData, sizeof gameData)},
      {"game-131", pack.CompressGame(131, 41, 1001, countedData, sizeof countedData)},
      {"game-147", pack.CompressGame(147, 41, 1001, gameData, sizeof gameData)},
  };
}

// The requests a client sends the lobby server (the stand-in's side reads them back).
std::vector<Message> ClientRequests() {
  TQNLoginInfoRecord login{};
  login.user.userId = 41;
  std::strcpy(login.user.name, "driver41");
  std::strcpy(login.version, "4.5.0.0");
  std::memset(login.keyDigest, 0x5A, sizeof login.keyDigest);
  TQNChannelRecord channel{};
  channel.id = 0;
  std::strcpy(channel.name, "Downtown");
  const uint32_t one[] = {1001};
  const uint32_t two[] = {1001, 42};
  const uint32_t counted[] = {2, 41, 42};
  MsgPack pack;
  return {
      {"login", pack.Compress(256, &login)},
      {"channel-request", pack.Compress(262, &channel)},
      {"close", pack.Compress(261, one)},
      {"flags", pack.Compress(269, two)},
      {"users", pack.Compress(299, counted, sizeof counted)},
  };
}

// A keyed stream: every message but the heartbeats in a wrapper, one DES-CBC chain along the stream.
Bytes Wrapped(const std::vector<Message>& messages) {
  TQNDesCipher cipher(TQNDesCipher::kEncipher, fuzz::kFuzzKey, TQNChaining::kAcrossMessages);
  std::vector<uint8_t> work(kTQNWorkBufferSize);
  Bytes out;
  for (const Message& m : messages) {
    if (m.bytes.size() < 4) continue;
    const uint16_t op = tqn::GetBE16(m.bytes.data());
    if (op == 535 || op == 519) {
      out.insert(out.end(), m.bytes.begin(), m.bytes.end());
      continue;
    }
    const int n = TQNEncipherWrapped(cipher, work.data(), m.bytes.data(), m.bytes.size());
    out.insert(out.end(), work.begin(), work.begin() + n);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  fuzzseeds::Writer w(argc, argv);
  const std::vector<Message> server = ServerMessages();

  // UnCompress: every server message; its request reader: every request.
  for (const Message& m : server) {
    MsgPack pack;
    bool taken = false;
    try {
      taken = !pack.UnCompress(m.bytes.data(), m.bytes.size()).empty() || (!pack.malformed && m.bytes.size() == 4);
    } catch (const TQNPackError&) {
    }
    w.Put("netplay_fuzz_uncompress", m.name, m.bytes, taken);
    if (!taken) continue;
    // ProcessCommands: the record the delivery thread hands it (after its 4-byte head), the
    // opcode given whole.
    const std::vector<uint8_t> record = MsgPack().UnCompress(m.bytes.data(), m.bytes.size());
    const uint16_t op = tqn::GetBE16(m.bytes.data());
    if (op < 256) continue;
    Bytes in{uint8_t(0x80 | (op >> 8)), uint8_t(op), 0};
    in.insert(in.end(), record.begin() + 4, record.end());
    w.Put("netplay_fuzz_commands", m.name, in);
    if (op == 532 || op == 533) {
      in[2] = 1;  // a channel add waits for it
      w.Put("netplay_fuzz_commands", m.name + "-awaited", in);
    }
  }
  for (const Message& m : ClientRequests()) {
    bool taken = !m.bytes.empty();
    try {
      MsgPack pack;
      taken = taken && !pack.UnCompressRequest(m.bytes.data(), m.bytes.size()).empty();
    } catch (const TQNPackError&) {
      taken = false;
    }
    w.Put("netplay_fuzz_uncompress", "request-" + m.name, m.bytes, taken);
  }

  // The TCP reader: the session's stream as the stand-in sends it, plain and keyed, read in
  // chunks of 1, 7 and 64 bytes.
  const Bytes plain = Cat({server[0].bytes, server[1].bytes, server[4].bytes, server[5].bytes, server[14].bytes,
                           server[17].bytes, server[6].bytes});
  const Bytes keyed = Wrapped(server);
  for (const size_t chunk : {1u, 7u, 64u}) {
    const uint8_t head = uint8_t((chunk - 1) << 1);
    w.Put("netplay_fuzz_tcp_reader", "plain-" + std::to_string(chunk), Cat({{head}, plain}));
    w.Put("netplay_fuzz_tcp_reader", "keyed-" + std::to_string(chunk), Cat({{uint8_t(head | 1)}, keyed}));
  }

  // The wrapper decipher: wrappers under its key, both chainings (first byte 0: across messages,
  // 1: one chain per message; below 2 the harness fixes the header).
  for (const TQNChaining chaining : {TQNChaining::kAcrossMessages, TQNChaining::kPerMessage}) {
    static const uint8_t kKey[kTQNDesKeyBytes] = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE};
    std::vector<uint8_t> work(kTQNWorkBufferSize);
    for (const size_t i : {1u, 4u, 5u}) {
      // Each input is deciphered from the chain's start.
      TQNDesCipher cipher(TQNDesCipher::kEncipher, kKey, chaining);
      const int n = TQNEncipherWrapped(cipher, work.data(), server[i].bytes.data(), server[i].bytes.size());
      const uint8_t first = chaining == TQNChaining::kAcrossMessages ? 0 : 1;
      const Bytes in = Cat({{first}, Bytes(work.begin(), work.begin() + n)});
      Bytes copy(in.begin() + 1, in.end());
      TQNDesCipher decipher(TQNDesCipher::kDecipher, kKey, chaining);
      const int inner = TQNDecipherWrapped(decipher, copy.data(), copy.size());
      w.Put("netplay_fuzz_unwrap", server[i].name + (first ? "-per-message" : "-across"), in,
            inner == static_cast<int>(server[i].bytes.size()) && fuzz::RunUnwrap(in.data(), in.size()) == 0);
    }
  }

  // The login server's replies: a login with its key, a ticket, the game version (short form).
  TQNLoginReplyMsg login;
  login.customerId = 4411;
  std::strcpy(login.status1.code, "OK");
  std::strcpy(login.status1.text, "Welcome back");
  std::strcpy(login.status2.text2, "Street racing tonight");
  login.key = TQNKeyMsg(reinterpret_cast<const uint8_t*>("0123456789abcdef0123456789abcdef"), 32);
  login.key.hasHeader = false;
  const Bytes loginImage = login.Serialize();
  TQNLoginReplyMsg loginBack;
  w.Put("netplay_fuzz_login_replies", "login", loginImage, ReadLoginReply(loginImage.data(), loginImage.size(), loginBack));
  TQNTicketMsg ticket;
  std::strcpy(ticket.ticket, "A1B2C3D4E5F60718293A4B5C6D7E8F90");
  const Bytes ticketImage = ticket.Serialize();
  TQNTicketMsg ticketBack;
  w.Put("netplay_fuzz_login_replies", "ticket", ticketImage, ReadTicketReply(ticketImage.data(), ticketImage.size(), ticketBack));
  TQNOwnedMsgContainer version;
  char field[32] = "4.5.0.0";
  version.Build(TQN_MSG_GAME_VERSION, sizeof field, field);
  char versionBack[32];
  w.Put("netplay_fuzz_login_replies", "game-version", version.Bytes(),
        ReadGameVersionReply(version.Bytes().data(), version.Bytes().size(), versionBack));

  // The mail and buddy replies: a mail's layout (the 0x619 payload), a buddy message, the count
  // before a list and an info request.
  const uint32_t recipients[] = {55, 56};
  const Bytes mail = WriteMailLayout(7, 0x11223344, 9, "Race at dusk", recipients, 2, "Meet at the docks", 18, 0);
  TQNMailWire mailBack;
  w.Put("netplay_fuzz_mail_buddy", "mail", mail, ReadMailLayout(mail.data(), mail.size(), mailBack));
  TQNBuddyMsg buddy(TQN_MSG_BUDDY);
  buddy.myId = 55;
  buddy.buddyId = 101;
  std::strcpy(buddy.name, "Alpha");
  std::strcpy(buddy.gameName, "Caldrevo");
  buddy.flags[TQNBuddyMsg::kIsBuddy] = buddy.flags[TQNBuddyMsg::kMuteChat] = 1;
  const Bytes buddyImage = buddy.Serialize();
  w.Put("netplay_fuzz_mail_buddy", "buddy", buddyImage,
        fuzz::RunMailBuddyReplies(buddyImage.data(), buddyImage.size()) == 0);
  const Bytes countImage = TQNBuddyCountMsg(3).Serialize();
  w.Put("netplay_fuzz_mail_buddy", "count", countImage, !countImage.empty());
  TQNBuddyInfoMsg info;
  info.myId = 55;
  std::strcpy(info.name, "Bravo");
  const Bytes infoImage = info.Serialize();
  w.Put("netplay_fuzz_mail_buddy", "info", infoImage, !infoImage.empty());

  // UnPack: fields packed by Pack in the harness's formats (the first byte picks the format).
  const char* text = "driver41";
  uint8_t block[40];
  for (size_t i = 0; i < sizeof block; ++i) block[i] = uint8_t(i * 7);
  const auto N = PackValue::Num;
  const PackValue T = PackValue::Text(text), B = PackValue::Bytes(block, sizeof block);
  struct Packed {
    uint8_t format;
    const char* letters;
    std::vector<PackValue> values;
  };
  const Packed packs[] = {
      {0, "b", {B}},
      {1, "c", {N(0x7F)}},
      {2, "l", {N(0x01020304)}},
      {3, "p", {T}},
      {4, "s", {N(4100)}},
      {5, "lpb", {N(41), T, B}},
      {6, "ss", {N(1), N(65535)}},
      {7, "ll", {N(1001), N(0xFFFFFFFFu)}},
      {8, "pllpssssbsslc", {T, N(1), N(2), T, N(3), N(4), N(5), N(6), B, N(7), N(8), N(9), N(10)}},
      {9, "lplllllsssssspscssllbl", {N(1), T, N(2), N(3), N(4), N(5), N(6), N(7), N(8), N(9), N(10), N(11), N(12), T,
                                     N(13), T, N(14), N(15), N(16), N(17), B, N(18)}},
      {10, "ppp", {T, T, T}},
      {11, "plplll", {T, N(1), T, N(2), N(3), N(4)}},
  };
  for (const Packed& p : packs) {
    uint8_t buffer[1024];
    const int n = Pack(buffer, sizeof buffer, p.letters, std::span<const PackValue>(p.values));
    Bytes in{p.format};
    if (n > 0) in.insert(in.end(), buffer, buffer + n);
    w.Put("netplay_fuzz_unpack", p.letters, in, n > 0 && fuzz::RunUnPack(in.data(), in.size()) == 0);
  }
  return w.Finish();
}
