// The mail operations of the login interface: fetch a user's mail ids, read the mails of that
// list one by one, send a mail, delete one. Each call is one connection to the mail port.
#include "netplay/loginmail.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "netplay/bytes.h"
#include "netplay/loginconn.h"
#include "netplay/loginmsgs.h"
#include "netplay/tqnlog.h"

static_assert(offsetof(TQNMailIn, senderText) == 8 && offsetof(TQNMailIn, subject) == 41 &&
              offsetof(TQNMailIn, serverWord) == 124 && offsetof(TQNMailIn, mailValue) == 128 &&
              offsetof(TQNMailIn, readFlag) == 132 && offsetof(TQNMailIn, body) == 136);

namespace {

// The ids of the last TQNGetMail and how many of them TQNGetNextMail has still to read; one
// thread at a time reads mail.
uint32_t gMailIds[kTQNMaxMailIds];
int16_t gMailIdCount = 0;
int16_t gMailRemaining = 0;

// The largest payload a short container carries.
constexpr size_t kMaxShortPayload = 0xFFFF - 4;

int SendShort(cLoginConnection& conn, uint16_t type, const std::vector<uint8_t>& payload) {
  TQNOwnedMsgContainer request;
  if (!request.Build(type, uint16_t(payload.size()), payload.data())) return TQN_ERR;
  return conn.SendToSocket(request.Bytes().data(), request.Bytes().size());
}

// The received reply's payload and its size (the image has been read whole by the connection).
const uint8_t* Payload(cLoginConnection& conn, size_t& size) {
  const uint8_t* body = conn.GetMessageBody();
  size = body ? conn.image().size() - 4 : 0;
  return body;
}

}  // namespace

std::vector<uint8_t> WriteMailLayout(uint32_t fromId, uint32_t serverWord, uint32_t mailValue, const char* subject,
                                     const uint32_t* recipients, size_t count, const char* body, size_t bodyLength,
                                     size_t trailing) {
  bodyLength = std::min(bodyLength, kTQNMailBodyLength);
  const size_t size = kTQNMailFixedSize + 4 * count + bodyLength + trailing;
  if (count > 0xFFFF || size > kMaxShortPayload) return {};
  std::vector<uint8_t> out(size, 0);
  uint8_t* p = out.data();
  tqn::PutBE32(p, fromId);
  tqn::PutBE32(p + 4, serverWord);
  tqn::PutBE32(p + 8, mailValue);
  if (subject) std::memcpy(p + 12, subject, strnlen(subject, kTQNMailSubjectLength));
  tqn::PutBE16(p + 92, uint16_t(count));
  tqn::PutBE16(p + 94, uint16_t(bodyLength));
  for (size_t i = 0; i < count; ++i) tqn::PutBE32(p + 96 + 4 * i, recipients[i]);
  // The body's bytes stop at its terminator; the zeros already there stand for the rest.
  if (body) std::memcpy(p + 96 + 4 * count, body, strnlen(body, bodyLength));
  return out;
}

bool ReadMailLayout(const uint8_t* payload, size_t size, TQNMailWire& mail) {
  if (!payload || size < kTQNMailFixedSize) return false;
  mail.fromId = tqn::GetBE32(payload);
  mail.serverWord = tqn::GetBE32(payload + 4);
  mail.mailValue = tqn::GetBE32(payload + 8);
  mail.subject = payload + 12;
  mail.recipientCount = tqn::GetBE16(payload + 92);
  mail.bodyLength = tqn::GetBE16(payload + 94);
  const size_t recipientBytes = 4 * size_t(mail.recipientCount);
  if (size - kTQNMailFixedSize < recipientBytes + mail.bodyLength) return false;
  mail.recipients = payload + kTQNMailFixedSize;
  mail.body = mail.recipients + recipientBytes;
  return true;
}

int32_t cTQNLoginInterface::TQNGetMail(uint32_t firstMailId, uint32_t lastMailId, uint32_t ownId,
                                       TQNIdleCallback idle, intptr_t argument) {
  cLoginConnection conn("TQNGetMail", CurrentLoginPort() + 1, idle, argument);
  NetLogLine("TQNGetMail: myId=", ownId, " firstMailId=", firstMailId, " lastId=", lastMailId);
  int r = conn.Connect();
  if (r != 0) return r;
  std::vector<uint8_t> payload(8);
  tqn::PutBE32(payload.data(), ownId);
  tqn::PutBE32(payload.data() + 4, firstMailId);
  if ((r = SendShort(conn, TQN_MSG_MAIL_IDS, payload)) != 0) return r;
  if ((r = conn.ReceiveFromSocket()) != 0) return r;
  if (conn.msgId != TQN_MSG_MAIL_ID_LIST) {
    NetLogLine("  TQNGetMail recved ERR msgId: 0x", NetHex{conn.msgId});
    return TQN_ERR;
  }
  size_t size = 0;
  const uint8_t* body = Payload(conn, size);
  if (!body || size < 2) {
    NetLogLine("  TQNGetMail: Server sent no data in message");
    return TQN_ERR;
  }
  const int16_t n = int16_t(tqn::GetBE16(body));
  const size_t kept = n < 0 ? 0 : std::min<size_t>(size_t(n), kTQNMaxMailIds);
  // A negative count, or one that claims more ids than arrived, is refused whole and leaves no
  // ids: a following TQNGetFirstMail finds none rather than the list of an earlier call.
  if (n < 0 || (size - 2) / 4 < kept) {
    gMailIdCount = gMailRemaining = 0;
    if (n < 0)
      NetLogLine("  TQNGetMail: ERR, numIds=", n);
    else
      NetLogLine("  TQNGetMail: ERR, numIds=", n, " but only ", (size - 2) / 4, " arrived");
    return TQN_ERR;
  }
  for (size_t i = 0; i < kept; ++i) gMailIds[i] = tqn::GetBE32(body + 2 + 4 * i);
  gMailIdCount = gMailRemaining = int16_t(kept);
  NetLogLine("  TQNGetMail: received ", kept, " mail Ids");
  return int32_t(kept);
}

int32_t cTQNLoginInterface::TQNGetFirstMail(TQNMailIn* mail, uint32_t gameUserId, int16_t headerOnly,
                                            TQNIdleCallback idle, intptr_t argument) {
  gMailRemaining = gMailIdCount;
  return TQNGetNextMail(mail, gameUserId, headerOnly, idle, argument);
}

int32_t cTQNLoginInterface::TQNGetNextMail(TQNMailIn* mail, uint32_t gameUserId, int16_t headerOnly,
                                           TQNIdleCallback idle, intptr_t argument) {
  cLoginConnection conn("TQNGetNextMail", CurrentLoginPort() + 1, idle, argument);
  if (!mail) return TQN_PARAMETER_1_INVALID;
  NetLogLine("TQNGetNextMail: GameUserId=", gameUserId, " headerOnly:", headerOnly);
  if (gMailRemaining <= 0) return TQN_NO_MESSAGES;
  int r = conn.Connect();
  if (r != 0) return r;
  // The id is used up even when the request then fails.
  const uint32_t mailId = gMailIds[gMailIdCount - gMailRemaining];
  --gMailRemaining;
  std::vector<uint8_t> payload(12, 0);
  tqn::PutBE32(payload.data(), gameUserId);
  tqn::PutBE32(payload.data() + 4, mailId);
  tqn::PutBE16(payload.data() + 8, uint16_t(headerOnly));
  if ((r = SendShort(conn, TQN_MSG_MAIL_READ, payload)) != 0) return r;
  if ((r = conn.ReceiveFromSocket()) != 0) return r;
  if (conn.msgId != TQN_MSG_MAIL) {
    NetLogLine("  TQNGetNextMail: recved ERR msgId: 0x", NetHex{conn.msgId});
    return TQN_ERR;
  }
  size_t size = 0;
  const uint8_t* body = Payload(conn, size);
  TQNMailWire wire;
  if (!ReadMailLayout(body, size, wire)) {
    NetLogLine("  TQNGetNextMail: ERR, the mail runs past its message (", size, " bytes)");
    return TQN_ERR;
  }
  mail->mailId = mailId;
  mail->fromId = wire.fromId;
  std::snprintf(mail->senderText, sizeof mail->senderText, "User %d", int32_t(wire.fromId));
  // Exactly the 80 subject bytes: a full subject is left unterminated, a shorter one ends in
  // the zeros that fill the field on the wire.
  std::memset(mail->subject, 0, sizeof mail->subject);
  std::memcpy(mail->subject, wire.subject, kTQNMailSubjectLength);
  mail->serverWord = wire.serverWord;
  mail->mailValue = wire.mailValue;
  mail->readFlag = 1;
  if (mail->body && mail->bodySize > 0) {
    const size_t n = std::min({size_t(wire.bodyLength), kTQNMailBodyLength, mail->bodySize - 1});
    std::memcpy(mail->body, wire.body, n);
    mail->body[n] = 0;
  }
  NetLogLine("  TQNGetNextMail: recved OK");
  return TQN_OK;
}

int32_t cTQNLoginInterface::TQNSendMail(const TQNMailOut* mail, TQNIdleCallback idle, intptr_t argument) {
  cLoginConnection conn("TQNSendMail", CurrentLoginPort() + 1, idle, argument);
  if (!mail) {
    NetLogLine("  TQNSendMail:  Err, parm 1 is NULL");
    return TQN_PARAMETER_1_INVALID;
  }
  if (!mail->toIds || mail->toIds[0] == 0) {
    NetLogLine("  TQNSendMail:  Err, toIDs not set");
    return TQN_PARAMETER_1_INVALID;
  }
  const size_t bodyLength = mail->body ? std::min(std::strlen(mail->body) + 1, kTQNMailBodyLength) : 1;
  // The recipients are counted no further than a short container could carry them.
  const size_t maxRecipients = (kMaxShortPayload - kTQNMailFixedSize - kTQNMailBodyLength - 4) / 4;
  size_t count = 0;
  while (count <= maxRecipients && mail->toIds[count] != 0) ++count;
  if (count > maxRecipients) {
    NetLogLine("  TQNSendMail:  Err, more than ", maxRecipients, " toIDs");
    return TQN_PARAMETER_1_INVALID;
  }
  NetLogLine("TQNSendMail: from:", mail->fromId);
  int r = conn.Connect();
  if (r != 0) return r;
  const std::vector<uint8_t> payload =
      WriteMailLayout(mail->fromId, 0, mail->mailValue, mail->subject, mail->toIds, count, mail->body, bodyLength, 4);
  if ((r = SendShort(conn, TQN_MSG_MAIL_SEND, payload)) != 0) return r;
  if ((r = conn.ReceiveFromSocket()) != 0) return r;
  if (conn.msgId != TQN_MSG_MAIL_SENT) {
    NetLogLine("  TQNSendMail recved ERR msgId: 0x", NetHex{conn.msgId});
    return TQN_ERR;
  }
  NetLogLine("  TQNSendMail: sent OK");
  return TQN_OK;
}

int32_t cTQNLoginInterface::TQNDeleteMail(uint32_t mailId, uint32_t ownId, TQNIdleCallback idle,
                                          intptr_t argument) {
  cLoginConnection conn("TQNDeleteMail", CurrentLoginPort() + 1, idle, argument);
  NetLogLine("TQNDeleteMail: myId=", ownId, " mailId=", mailId);
  int r = conn.Connect();
  if (r != 0) return r;
  std::vector<uint8_t> payload(12, 0);
  tqn::PutBE32(payload.data(), ownId);
  tqn::PutBE16(payload.data() + 4, 1);
  tqn::PutBE32(payload.data() + 8, mailId);
  // The protocol has no reply to a deletion: the call is done once the request is out, and
  // whether the server deleted anything is not known here.
  r = SendShort(conn, TQN_MSG_MAIL_DELETE, payload);
  NetLogLine("  TQNDeleteMail: returned=", r);
  return r;
}
