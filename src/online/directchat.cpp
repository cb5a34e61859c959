/*
 * Carries one-to-one conversations over the primary lobby connection. ProcessIncoming empties the
 * server's message list and passes type 147 to OnFrame and the rest to the chat. OnFrame moves two
 * records on, the current session and the one waiting request, and answers through SendLocked.
 * SendLocked changes the same records before it queues a frame. TakeIncoming and GetSession drain
 * the list first, so their callers see the state after the latest messages.
 */
#include "online/directchat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "commlib/bytes.h"
#include "host/msgbox.h"
#include "online/chat.h"
#include "online/gameserver.h"

cTQN_DirectChat::ContactLookup cTQN_DirectChat::contactLookup = {nullptr};

namespace {

using commlib::LoadLE32;
using commlib::StoreLE32;

// The buffer is zeroed first and at most 32 characters are copied, so the name is terminated at
// any length. A null name gives an empty one.
void CopyName(char (&out)[33], const char* name) {
  std::memset(out, 0, sizeof out);
  if (name) std::memcpy(out, name, strnlen(name, sizeof out - 1));
}

bool Staff(uint32_t id) { return (id & kDirectStaffBits) != 0; }

}  // namespace

cTQN_DirectChat::cTQN_DirectChat(cTQN_Server* server) : server_(server) {
  host::DebugOutput("Creating INET Message Object\n");
}

cTQN_DirectChat::~cTQN_DirectChat() = default;

bool cTQN_DirectChat::UserListed(uint32_t userId) { return server_ && server_->userList.HasKey(userId); }

// Without a server the bytes are dropped silently.
void cTQN_DirectChat::Queue(uint32_t userId, const uint8_t* bytes, uint32_t length, int logged) {
  if (server_) server_->sendDirectChat(bytes, userId, length, logged);
}

int cTQN_DirectChat::Send(uint32_t userId, int32_t subtype, uint8_t number, const char* name, const void* payload,
                          uint16_t length) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return SendLocked(userId, subtype, number, name, payload, length);
}

int cTQN_DirectChat::SendLocked(uint32_t userId, int32_t subtype, uint8_t number, const char* name,
                                const void* payload, uint16_t length) {
  if (userId == 0) return 0;
  // A null payload counts as length 0 and a longer one is cut: 2000 becomes 1024, stored below as
  // bytes 0 and 4, low byte first.
  length = static_cast<uint16_t>(std::min<size_t>(payload ? length : 0, kDirectChatPayloadMax));
  uint8_t frame[kDirectChatHeader + kDirectChatPayloadMax] = {};
  frame[0] = kDirectChatMark;
  // Frame layout: the mark at 0, four zero bytes at 1 that OnFrame checks, the subtype at 5, the
  // request number at 9, the length at 10 and the payload from 12.
  StoreLE32(frame + 5, static_cast<uint32_t>(subtype));
  frame[9] = number;
  frame[10] = static_cast<uint8_t>(length);
  frame[11] = static_cast<uint8_t>(length >> 8);
  if (length) std::memcpy(frame + kDirectChatHeader, payload, length);

  switch (subtype) {
    case kDirectEnd:
      // Ending an active session clears it and still sends the frame. Ending a request that is
      // only waiting drops it here and sends nothing.
      if (session_.active && session_.partnerId == userId) {
        session_ = {};
        break;
      }
      if (pending_.senderId == userId) {
        pending_ = {};
        return 1;
      }
      return 0;
    case kDirectRequest:
      if (pending_.senderId == userId) {
        char pendingName[33];
        CopyName(pendingName, pending_.senderName);
        return SendLocked(userId, kDirectAccept, pending_.requestNumber, pendingName, nullptr, 0);
      }
      // Someone else's request is waiting while we ask another player, so that person is told busy
      // under their own request number. The frame is a bare header with length 0.
      if (pending_.senderId != 0) {
        uint8_t busy[kDirectChatHeader] = {kDirectChatMark};
        StoreLE32(busy + 5, kDirectBusy);
        busy[9] = pending_.requestNumber;
        if (UserListed(pending_.senderId)) Queue(pending_.senderId, busy, sizeof busy, 0);
      }
      session_ = {};
      session_.active = 1;
      session_.state = kDirectRequesting;
      session_.partnerId = userId;
      session_.requestNumber = number;
      if (name) CopyName(session_.partnerName, name);
      break;
    case kDirectAccept: {
      if (session_.state != kDirectAccepting) return 0;
      char keep[33];
      // The partner's name is saved before the session is reset, because it is used again when the
      // caller passes none.
      std::memcpy(keep, session_.partnerName, sizeof keep);
      session_ = {};
      session_.active = 1;
      session_.state = kDirectConnected;
      session_.partnerId = userId;
      session_.requestNumber = number;
      CopyName(session_.partnerName, name ? name : keep);
      break;
    }
    case kDirectRefuse:
    case kDirectBusy:
    case kDirectRefuse7:
      // Turning a player down drops the session only when it is with that player. The frame goes
      // out either way, so a third person can be refused during a conversation.
      if (session_.active && session_.partnerId == userId) session_ = {};
      break;
    default: break;
  }
  // The session changes above stay even when the user is not listed. A request to an absent player
  // returns 0 but leaves a requesting session behind.
  if (!UserListed(userId)) return 0;
  Queue(userId, frame, static_cast<uint32_t>(length + kDirectChatHeader), 0);
  return 1;
}

void cTQN_DirectChat::OnFrame(uint32_t sender, const char* senderName, const uint8_t* frame, size_t size) {
  // Shorter than a header is no frame; the payload never reaches past what arrived.
  if (!frame || size < kDirectChatHeader) return;
  if (frame[0] != kDirectChatMark || LoadLE32(frame + 1) != 0) return;
  const int32_t subtype = static_cast<int32_t>(LoadLE32(frame + 5));
  const uint8_t number = frame[9];
  // The smallest of the claimed length, the limit and what arrived wins: a 20-byte message
  // claiming 500 yields 8 payload bytes.
  const size_t length = std::min<size_t>({size_t(frame[10] | frame[11] << 8), kDirectChatPayloadMax,
                                          size - kDirectChatHeader});
  std::lock_guard<std::recursive_mutex> g(lock_);
  const bool withSender = session_.active && session_.partnerId == sender;
  // Replaces the waiting request as a whole, so a repeated request from one sender leaves just the
  // newest. The length is already at most 1024 and fits both the cast and the buffer.
  auto storePending = [&] {
    pending_ = {};
    pending_.senderId = sender;
    CopyName(pending_.senderName, senderName);
    pending_.requestNumber = number;
    pending_.length = static_cast<uint16_t>(length);
    std::memcpy(pending_.payload, frame + kDirectChatHeader, length);
  };
  auto acceptFromPartner = [&] {
    CopyName(session_.partnerName, senderName);
    session_.state = kDirectConnected;
    SendLocked(sender, kDirectAccept, session_.requestNumber, senderName, nullptr, 0);
  };
  switch (subtype) {
    case kDirectEnd:
      // The session stays active with the state "ended", so the game can still read how it
      // finished. Until it is cleared or replaced, requests from others are answered with busy.
      if (session_.partnerId == sender && session_.active) session_.state = kDirectEnded;
      else if (pending_.senderId == sender) pending_ = {};
      return;
    case kDirectRequest:
      // Only one conversation and one waiting request are held. Answering a third person with busy
      // leaves the session alone, since SendLocked resets it only for its own partner.
      if (session_.active) {
        if (withSender) acceptFromPartner();
        else SendLocked(sender, kDirectBusy, number, senderName, nullptr, 0);
      } else if (pending_.senderId != 0 && pending_.senderId != sender) {
        SendLocked(sender, kDirectBusy, number, senderName, nullptr, 0);
      } else {
        storePending();
      }
      return;
    case kDirectAccept:
      if (withSender) {
        CopyName(session_.partnerName, senderName);
        session_.state = kDirectConnected;
      } else if (!session_.active && pending_.senderId != 0 && pending_.senderId != sender) {
        SendLocked(sender, kDirectBusy, number, senderName, nullptr, 0);
      } else {
        SendLocked(sender, kDirectEnd, number, senderName, nullptr, 0);
      }
      return;
    case kDirectRefuse:
    case kDirectBusy:
    case kDirectRefuse7:
      // The state takes the subtype's own number. Refuse is 5, the same value as kDirectGone,
      // while 6 and 7 have no name in DirectChatState.
      if (session_.partnerId == sender && session_.active) session_.state = subtype;
      else if (pending_.senderId == sender) pending_ = {};
      return;
    case kDirectStaffRequest:
      if (!Staff(sender)) return;
      // Unlike an ordinary request, this one is not turned away with busy: it replaces whatever
      // request is waiting, even during a conversation with someone else.
      if (withSender) acceptFromPartner();
      else storePending();
      return;
    default: return;
  }
}

int cTQN_DirectChat::TakeIncoming(uint8_t number, DirectChatRequest* out) {
  ProcessIncoming();
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (pending_.senderId == 0 || pending_.requestNumber != number) return 0;
  if (out) *out = pending_;
  // Copied before the pending record is cleared, because the new session is filled from it and
  // `out` may be null. With a session already active the request is still used up, but the session
  // stays as it is.
  const DirectChatRequest taken = pending_;
  pending_ = {};
  if (!session_.active) {
    session_ = {};
    session_.active = 1;
    session_.state = kDirectAccepting;
    session_.partnerId = taken.senderId;
    session_.requestNumber = taken.requestNumber;
    std::memcpy(session_.partnerName, taken.senderName, sizeof session_.partnerName);
  }
  return 1;
}

// Does not drain the message list, so it sees only what an earlier ProcessIncoming stored, and it
// leaves the request waiting.
int cTQN_DirectChat::PeekIncoming(DirectChatRequest* out, uint8_t number) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (pending_.senderId == 0 || pending_.requestNumber != number) return 0;
  if (out) *out = pending_;
  return 1;
}

void cTQN_DirectChat::ProcessIncoming() {
  if (!server_) return;
  // Each message taken from the list belongs to this loop, and the unique_ptr frees it after its
  // turn.
  while (cTQN_LobbyMessage* raw = server_->messageList.TakeNext()) {
    std::unique_ptr<cTQN_LobbyMessage> m(raw);
    const char* data = m->payload ? reinterpret_cast<const char*>(m->payload) : "";
    // The text never reaches past the message, terminated or not.
    const std::string text(data, m->payload ? strnlen(data, m->length) : 0);
    std::string sender(m->name, strnlen(m->name, sizeof m->name));
    switch (m->type) {
      case 144:
      case 148: {
        uint32_t partner;
        {
          // The partner's id is copied under a short lock, so Chat_Receive runs without this
          // function holding the mutex. Lines from the partner are passed on with 3, others with
          // 2.
          std::lock_guard<std::recursive_mutex> g(lock_);
          partner = session_.active ? session_.partnerId : 0;
        }
        Chat_Receive(sender.c_str(), m->userId, text.c_str(), partner == m->userId ? 3 : 2, m->type);
        break;
      }
      // The frame goes on as raw bytes, not as `text`: its bytes 1 to 4 are zero, so the text
      // would end after the mark.
      case 147: OnFrame(m->userId, sender.c_str(), m->payload, m->payload ? m->length : 0); break;
      case 150:
      case 152: Chat_Receive(sender.c_str(), m->userId, text.c_str(), 2, m->type); break;
      default: Chat_Receive(sender.c_str(), m->userId, text.c_str(), 1, m->type); break;
    }
  }
}

void cTQN_DirectChat::GetSession(DirectChatSession* out) {
  ProcessIncoming();
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (session_.active && !Staff(session_.partnerId)) {
    uint16_t online = 0;
    uint32_t notify = 0;
    // A contact's own record decides before the user list does. With online 0, a partner we are
    // still asking is gone, but in other states only when the notify word is set.
    if (contactLookup.find && contactLookup.find(session_.partnerId, &online, &notify)) {
      if (online == 0 && (session_.state == kDirectRequesting || notify != 0)) session_.state = kDirectGone;
    } else if (!UserListed(session_.partnerId)) {
      session_.state = kDirectGone;
    }
  }
  if (out) *out = session_;
}

void cTQN_DirectChat::ClearSession() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // A waiting request is kept.
  session_ = {};
}

int cTQN_DirectChat::SendText(uint32_t userId, const char* text, uint32_t length) {
  // Neither the session nor the user list is consulted here. The text is queued with the logged
  // flag 1, where frames use 0.
  if (length > kDirectChatPayloadMax || !text) return 0;
  Queue(userId, reinterpret_cast<const uint8_t*>(text), length, 1);
  return 1;
}
