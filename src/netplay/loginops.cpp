// The login operations that talk to the login server: the user login with its ticket and
// enciphered session key, the ticket alone, the AAI ticket request and the game version query.
#include <cryptopp/files.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "host/install.h"
#include "host/path.h"
#include "host/registry.h"
#include "netplay/loginconn.h"
#include "netplay/loginmsgs.h"
#include "netplay/ticket.h"
#include "netplay/tqnlog.h"

// Holds the key of the latest login. UserLogin stores it before the request goes out, so a login
// that fails after that point has already replaced the earlier key. It is read back once the
// server accepts, so two logins must not overlap.
TQNKeyMsg gSessionKey;
// The enciphered session key as hexadecimal digits, with one byte more for the NUL.
// EncryptSessionKey writes it as its last step, so a failed encryption leaves the previous text in
// place.
char gKeyHexText[TQNLoginMsg::kKeyTextLength + 1] = {};

namespace {

constexpr const char* kSystemKey = "SOFTWARE\\Ostrelli\\Vorrikan\\System";
constexpr const char* kServiceKey = "SOFTWARE\\Ostrelli\\Vorrikan";

// A value of the network-play service's System key read as text into a buffer of `capacity`
// bytes, whatever its type (so a string "1" reads as "1" and a DWORD 1 does not); each '/'
// becomes '\'. False when missing or larger than the buffer.
bool ReadSystemValue(const char* name, size_t capacity, std::string& out) {
  // The limit is tested on the raw bytes, any stored terminator included: with a capacity of 32, a
  // terminated string may have at most 31 characters.
  auto v = host::RegQuery(host::RegRoot::LocalMachine, kSystemKey, name);
  if (!v || v->data.size() > capacity) return false;
  out.assign(v->data.begin(), v->data.end());
  // Registry strings are normally stored with their NUL, which would otherwise count as part of
  // the text: the two bytes '1', NUL become a string of length one. An empty value gives an empty
  // string and still returns true.
  out.resize(strnlen(out.c_str(), out.size()));
  for (char& c : out)
    if (c == '/') c = '\\';
  return true;
}

// The login server's public key: the file that the setting LoginPublicKey names (relative to
// the install folder unless absolute), else pub.key in the install folder.
bool PublicKeyFile(std::string& file) {
  std::string folder;
  // A missing install folder is not yet a failure here, because an absolute LoginPublicKey does
  // not need one. The flag is tested only once the path turns out to be relative.
  bool installed = host::InstallFolder(folder);
  std::string named;
  if (host::RegGetString(host::RegRoot::LocalMachine, kServiceKey, "LoginPublicKey", named) && !named.empty()) {
    named = host::NormalisePath(named);
    // After normalising, a leading '/' marks an absolute path. Anything else is joined to the
    // folder, so "keys/login.key" becomes the folder followed by "/keys/login.key".
    if (named[0] == '/') {
      file = named;
      return true;
    }
  } else {
    named = "pub.key";
  }
  if (!installed) return false;
  file = host::ResolvePath(folder + "/" + named);
  return true;
}

// Enciphers the serialised key (u16 length, the key bytes, u32 0) with RSA-OAEP over SHA-1
// under the public key, as upper-case hexadecimal text in `hex`. False (logged) when the key file
// is missing or unusable or its cipher text would not fit the field.
bool EncryptSessionKey(TQNKeyMsg key, char* hex, size_t capacity) {
  std::string file;
  if (!PublicKeyFile(file)) {
    NetLogLine("  TQNUserLogin: no install folder to find pub.key in");
    return false;
  }
  try {
    CryptoPP::ByteQueue der;
    // The `true` pumps the whole file through the hex decoder inside the constructor, so der is
    // complete before Load reads it. The source owns the chained filters, but the Redirector
    // merely refers to der, which must therefore be declared first and outlive it. A file that
    // cannot be opened throws and ends in the catch below.
    CryptoPP::FileSource source(file.c_str(), true, new CryptoPP::HexDecoder(new CryptoPP::Redirector(der)));
    CryptoPP::RSA::PublicKey publicKey;
    publicKey.Load(der);
    CryptoPP::AutoSeededRandomPool pool;
    // A file can decode into a key whose numbers are still no RSA key. Throwing here sends that
    // case down the same logged path as an unreadable file.
    if (!publicKey.Validate(pool, 1))
      throw CryptoPP::Exception(CryptoPP::Exception::INVALID_DATA_FORMAT, "not a usable RSA key");
    CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(publicKey);
    // key is a by-value copy, so leaving the header out of this serialisation does not change
    // gSessionKey.
    key.hasHeader = false;
    std::vector<uint8_t> plain = key.Serialize();
    // Both limits follow from the size of the RSA modulus. With 1024 bits the cipher text is 128
    // bytes, or 256 digits, so capacity must be at least 257 to leave room for the NUL, and OAEP
    // with SHA-1 takes at most 86 bytes of plain text.
    if (plain.empty() || plain.size() > encryptor.FixedMaxPlaintextLength() ||
        encryptor.FixedCiphertextLength() * 2 >= capacity) {
      explicit_bzero(plain.data(), plain.size());
      NetLogLine("  TQNUserLogin: the key in ", file, " does not fit the login request");
      return false;
    }
    std::vector<uint8_t> cipher(encryptor.FixedCiphertextLength());
    // OAEP mixes in random bytes from the pool, so the same session key gives different cipher
    // text each time and two outputs cannot be compared to tell whether the keys match.
    encryptor.Encrypt(pool, plain.data(), plain.size(), cipher.data());
    explicit_bzero(plain.data(), plain.size());
    std::string text;
    CryptoPP::StringSource(cipher.data(), cipher.size(), true,
                           new CryptoPP::HexEncoder(new CryptoPP::StringSink(text)));
    CopyBounded(hex, capacity, text.c_str());
    return true;
  } catch (const CryptoPP::Exception& e) {
    NetLogLine("  TQNUserLogin: cannot use the public key ", file, ": ", e.what());
    return false;
  }
}

// The AAI ticket request to `host` (null: the login host) at `port`; on success 128 bytes of
// ticket, zero-filled after the text.
int AaiRequest(const char* host, int port, const char* user, const char* password, const char* gameName,
               char* ticket, TQNIdleCallback idle, intptr_t argument) {
  cLoginConnection conn("TQN_AAI_RequestOZS", port, idle, argument, host);
  if (!user) return TQN_PARAMETER_1_INVALID;
  if (!password) return TQN_PARAMETER_2_INVALID;
  if (!gameName) return TQN_PARAMETER_3_INVALID;
  int r = conn.Connect();
  if (r != 0) return r;
  TQNAaiRequestMsg request;
  CopyBounded(request.user, sizeof request.user, user);
  CopyBounded(request.password, sizeof request.password, password);
  CopyBounded(request.gameName, sizeof request.gameName, gameName);
  r = conn.Send(request);
  // Wiped before the send result is looked at, so the failure return below does not leave the
  // password in the message either.
  explicit_bzero(request.password, sizeof request.password);
  if (r != 0) {
    int e = conn.socketError();
    NetLogLine("AAI_OZS: Error writing socket :", std::strerror(e), "(", e, ")");
    return TQN_ERR;
  }
  r = conn.ReceiveFromSocket();
  if (r != 0) return r;
  // Any reply other than a ticket counts as a refusal, whatever its id.
  if (conn.msgId != TQN_MSG_TICKET) {
    NetLogLine("AAI_OZS: authentication failed");
    return TQN_ERR;
  }
  if (conn.m_MsgLen < TQNMsgBase::kHeaderSize) return TQN_RECEIVE_INCOMPLETE;
  TQNTicketMsg reply;
  if (!ReadTicketReply(conn.image().data(), conn.image().size(), reply)) {
    NetLogLine("AAI_OZS: the ticket reply does not read");
    return TQN_ERR;
  }
  // The text may fill the field with no NUL, so it is measured with a bound. A ticket of 100
  // characters leaves 28 zero bytes after it; one of 128 leaves none, and the caller has to supply
  // any terminator.
  std::memset(ticket, 0, kTQNTicketLength);
  std::memcpy(ticket, reply.ticket, strnlen(reply.ticket, kTQNTicketLength));
  explicit_bzero(reply.ticket, sizeof reply.ticket);
  return TQN_OK;
}

// The ticket for a user login: from the AAI server when the System key asks for it (kind 1),
// else from the ticket library (kind 0).
int LoginTicket(const char* user, const char* password, const char* serviceId, char* ticket, uint16_t& kind,
                char* reasonText, size_t reasonTextSize, char* reasonUrl, size_t reasonUrlSize) {
  std::string use;
  // Just the first character decides, so "1" and "10" both choose the AAI server. A missing or
  // empty value falls through to the ticket library.
  if (ReadSystemValue("AuthUse_TQN_AAI", 32, use) && use[0] == '1') {
    std::string host, port;
    // Once the AAI server is chosen, a missing host or port fails the login; there is no falling
    // back to the ticket library.
    if (!ReadSystemValue("Auth_TQN_AAI_Hostname", 256, host)) {
      NetLogLine("  Error loading TQN AAI hostname key from registry");
      return TQN_ERR;
    }
    if (!ReadSystemValue("Auth_TQN_AAI_Port", 256, port)) {
      NetLogLine("  Error loading TQN AAI host port key from registry");
      return TQN_ERR;
    }
    kind = 1;
    // The port is stored as text, and atoi turns text without leading digits into 0. No idle
    // callback is passed on, so the one given to UserLogin serves the login connection alone.
    return AaiRequest(host.c_str(), std::atoi(port.c_str()), user, password, serviceId, ticket, nullptr, 0);
  }
  kind = 0;
  return GetTicketSync(user, password, serviceId, ticket, reasonText, reasonTextSize, reasonUrl, reasonUrlSize);
}

// Runs in a fixed order: ticket, session key, encryption, and only then the connection, so a
// refused ticket or an unusable public key returns before Connect is called. `ticket` is the
// caller's buffer, filled here and left for the caller to wipe. `result` is written on success
// alone and may be null.
int UserLogin(const char* user, const char* password, const char* serviceId, uint32_t integrity,
              TQNLoginResult* result, char* reasonText, size_t reasonTextSize, char* reasonUrl, size_t reasonUrlSize,
              TQNIdleCallback idle, intptr_t argument, char* ticket) {
  const int16_t port = CurrentLoginPort();
  cLoginConnection conn("TQNUserLogin", port, idle, argument);
  NetLogLine("TQNUserLogin: user=", user, " aaiServiceId=", serviceId);
  uint16_t kind = 0;
  int r = LoginTicket(user, password, serviceId, ticket, kind, reasonText, reasonTextSize, reasonUrl, reasonUrlSize);
  if (r != 0) {
    NetLogLine("  Auth Failed...  err=", r);
    return r;
  }

  // A fresh key from the system's random source.
  uint8_t key[kTQNSessionKeyLength];
  CryptoPP::AutoSeededRandomPool().GenerateBlock(key, sizeof key);
  // The global must be set before the encryption, since the server has to receive the same key
  // that is later handed out in the result.
  gSessionKey = TQNKeyMsg(key, sizeof key);
  explicit_bzero(key, sizeof key);
  if (!EncryptSessionKey(gSessionKey, gKeyHexText, sizeof gKeyHexText)) return TQN_ERR;

  TQNLoginMsg request;
  CopyBounded(request.ticket, sizeof request.ticket, ticket);
  // Tells the server which of the two sources issued the ticket: 1 for the AAI server, 0 for the
  // ticket library.
  request.ticketKind = kind;
  CopyBounded(request.keyText, sizeof request.keyText, gKeyHexText);
  CopyBounded(request.serviceId, sizeof request.serviceId, serviceId);
  request.integrity = integrity;
  if ((r = conn.Connect()) != 0) return r;
  r = conn.Send(request);
  // The message's copy of the ticket goes as soon as Send returns, ahead of the error check, so
  // both outcomes are covered.
  explicit_bzero(request.ticket, sizeof request.ticket);
  if (r != 0) return r;
  if ((r = conn.ReceiveFromSocket()) != 0) return r;

  // Each known refusal maps to its own return code, so callers can tell an unknown user from a
  // restricted one; an unknown id becomes TQN_ERR. Only TQN_MSG_LOGIN_OK goes on to read the body.
  switch (conn.msgId) {
    case TQN_MSG_LOGIN_OK:
      break;
    case TQN_MSG_USER_NOT_FOUND:
      NetLogLine("  TQNUserLogin USER_NOT_FOUND");
      return TQN_USER_NOT_FOUND;
    case TQN_MSG_NOT_AUTHORIZED:
      NetLogLine("  TQNUserLogin TQN_USER_NOT_AUTHORIZED");
      return TQN_USER_NOT_AUTHORIZED;
    case TQN_MSG_AUTH_DENIED:
      NetLogLine("  TQNUserLogin TQN_AUTH_DENIED i.e., restricted access");
      return TQN_AUTH_DENIED;
    case TQN_MSG_CRC_MISMATCH:
      NetLogLine("  TQNUserLogin CRC_MISMATCH");
      return CRC_MISMATCH;
    default:
      NetLogLine("  TQNUserLogin recved ERR msgId: 0x", NetHex{conn.msgId});
      return TQN_ERR;
  }
  if (conn.m_MsgLen < TQNMsgBase::kHeaderSize) return TQN_RECEIVE_INCOMPLETE;
  TQNLoginReplyMsg reply;
  if (!ReadLoginReply(conn.image().data(), conn.image().size(), reply)) {
    NetLogLine("  TQNUserLogin: the login reply does not read");
    return TQN_ERR;
  }
  NetLogLine("  TQNUserLogin success: ", reply.customerId);
  // A caller that passes no result still gets TQN_OK, and the key then remains in gSessionKey
  // alone.
  if (result) {
    // The clock is read once so that both statuses are judged at the same instant.
    const int64_t now = std::time(nullptr);
    result->status1InForce = reply.status1.InForce(now) ? 1 : 0;
    result->status2InForce = reply.status2.InForce(now) ? 1 : 0;
    result->customerId = reply.customerId;
    std::memcpy(result->sessionKey, gSessionKey.key, kTQNSessionKeyLength);
    result->sessionKeyLength = gSessionKey.keyLength;
    // A separate heap object, so a later login that overwrites gSessionKey does not alter it. It
    // leaves with the result, and nothing here deletes it.
    result->sessionKeyObject = new TQNKeyMsg(gSessionKey);
  }
  return TQN_OK;
}

}  // namespace

int32_t cTQNLoginInterface::TQNUserLogin(const char* user, const char* password, const char* serviceId,
                                         uint32_t integrity, TQNLoginResult* result, char* reasonText,
                                         size_t reasonTextSize, char* reasonUrl, size_t reasonUrlSize,
                                         TQNIdleCallback idle, intptr_t argument) {
  if (!user) return TQN_PARAMETER_1_INVALID;
  if (!password) return TQN_PARAMETER_2_INVALID;
  if (!serviceId) return TQN_PARAMETER_3_INVALID;
  // The ticket lives in this frame so that the single wipe below serves all of UserLogin's return
  // paths.
  char ticket[kTQNTicketBufferSize] = {};
  int r = UserLogin(user, password, serviceId, integrity, result, reasonText, reasonTextSize, reasonUrl,
                    reasonUrlSize, idle, argument, ticket);
  explicit_bzero(ticket, sizeof ticket);
  return r;
}

int32_t cTQNLoginInterface::TQNGetAuthTicket(const char* user, const char* password, const char* serviceId,
                                             char* ticket, char* reasonText, size_t reasonTextSize, char* reasonUrl,
                                             size_t reasonUrlSize) {
  if (!user) return TQN_PARAMETER_1_INVALID;
  if (!password) return TQN_PARAMETER_2_INVALID;
  if (!serviceId) return TQN_PARAMETER_3_INVALID;
  // Tested here because the ticket is written through this pointer. There is no parameter code for
  // it, just the general error.
  if (!ticket) return TQN_ERR;
  // Emptied before the request so that text left from an earlier call is not taken for the reason
  // of this one.
  CopyBounded(reasonText, reasonTextSize, "");
  CopyBounded(reasonUrl, reasonUrlSize, "");
  int r = GetTicketSync(user, password, serviceId, ticket, reasonText, reasonTextSize, reasonUrl, reasonUrlSize);
  if (r != 0) NetLogLine("  Auth Failed...  err=", r);
  return r;
}

// Asks the login host itself at the current login port, unlike the login path, which takes host
// and port from the registry. The text arguments are checked inside AaiRequest; `ticket` is
// checked here because AaiRequest writes to it without a test.
int32_t cTQNLoginInterface::TQN_AAI_RequestOZS(const char* user, const char* password, const char* gameName,
                                               char* ticket, TQNIdleCallback idle, intptr_t argument) {
  const int16_t port = CurrentLoginPort();
  if (!ticket) return TQN_ERR;
  return AaiRequest(nullptr, port, user, password, gameName, ticket, idle, argument);
}

int32_t cTQNLoginInterface::TQNGetGameVersion(const char* gameName, char* version, TQNIdleCallback idle,
                                              intptr_t argument) {
  const int16_t port = CurrentLoginPort();
  // Version queries go to the port two above the login port: a login port of 7000 would give 7002.
  cLoginConnection conn("TQNGetGameVersion", port + 2, idle, argument);
  if (!gameName || !*gameName) return TQN_PARAMETER_1_INVALID;
  if (!version) return TQN_PARAMETER_2_INVALID;
  NetLogLine("TQNGetGameVersion: GameName=", gameName);
  uint8_t payload[64] = {};
  // The name field has a fixed size and is zero-padded. A name of 64 bytes or more is cut to 64
  // and travels without a NUL.
  std::memcpy(payload, gameName, strnlen(gameName, sizeof payload));
  TQNOwnedMsgContainer request;
  request.Build(TQN_MSG_GAME_VERSION, sizeof payload, payload);
  int r = conn.Connect();
  if (r != 0) return r;
  if ((r = conn.SendToSocket(request.Bytes().data(), request.Bytes().size())) != 0) return r;
  if ((r = conn.ReceiveFromSocket()) != 0) return r;
  // The reply carries the same id as the request, so any other id is an error. A body that does
  // not parse is reported separately, as incomplete.
  if (conn.msgId != TQN_MSG_GAME_VERSION) return TQN_ERR;
  if (!ReadGameVersionReply(conn.image().data(), conn.image().size(), version)) return TQN_RECEIVE_INCOMPLETE;
  return TQN_OK;
}
