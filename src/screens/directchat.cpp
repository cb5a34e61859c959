/*
 * Runs both sides of a direct chat request as modal boxes, followed by one shared chat dialog.
 * Both the asking side and the answering side keep the partner in gChatContact, and on agreement
 * both end in DirectChat_RunDialog. While a box is up, a watcher loops over toolkit frames, reads
 * a fresh copy of the conversation's state and closes the box with a result code. The code that
 * opened the box then turns that result into a message to the partner, a notice to the player, or
 * both. The lobby is reached through gServices, so the flow also works with replaced entries.
 */
#include "screens/directchat.h"

#include <cstring>
#include <string>

#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "online/chat.h"
#include "online/gameserver.h"
#include "online/inet.h"
#include "online/session.h"
#include "screens/chat.h"
#include "screens/contacts.h"

namespace {

constexpr const char kDialogFile[] = "system\\GDialogs.gui";
// Kept as the game has always titled it.
constexpr const char kIncomingTitle[] = "Incomming Chat";

int32_t TextId(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(TextId(key)); }

// Frame type 6: the conversation closed after the partner ended it.
constexpr int32_t kDirectClosed = 6;
// A racing partner's state as the request's box saw it (-1: read the conversation's own).
int32_t gTakenState = -1;

bool Staff(uint32_t userId) { return (userId & kDirectStaffBits) != 0; }

// Works on a copy of the user's record. For a user who is not in the list it returns 0 and leaves
// the status bytes untouched.
int UserStatus(uint32_t userId, uint8_t* status) {
  cTQN_User user;
  if (!Online_Lobby()->userList.FindCopy(userId, &user)) return 0;
  user.GetUserData(status, static_cast<int>(kPlayerStatusSize));
  return 1;
}

// Null without a session or its services, so callers test the result before using it.
INet_Contacts* SessionContacts() {
  return gINetSession && gINetSession->services ? gINetSession->services->Contacts() : nullptr;
}

const tDirectChatServices kDefaults = {
    [] { return &Online_Lobby()->directChat; },
    [](uint32_t userId, int32_t type, uint8_t value, const char* name) {
      return Online_Lobby()->directChat.Send(userId, type, value, name, nullptr, 0);
    },
    [] { return Online_Lobby()->connected.load() != 0 ? 1 : 0; },
    UserStatus,
    SessionContacts,
    [](GUI* box) { GUpdate(box); },
};
tDirectChatServices gServices = kDefaults;

// The length is bounded by the array, so a name that fills it without a terminator is still read
// correctly.
std::string PartnerName() {
  return std::string(gChatContact.buddy.name, strnlen(gChatContact.buddy.name, sizeof gChatContact.buddy.name));
}
// The whole record is reset first, so nothing of the previous partner remains and the zeroed bytes
// end a shorter name. At most 32 bytes are copied.
void SetPartner(uint32_t userId, const char* name) {
  gChatContact = ContactRecord{};
  gChatContact.buddy.buddyId = userId;
  if (name) std::memcpy(gChatContact.buddy.name, name, strnlen(name, 32));
}

// Returns a snapshot that does not follow later changes, so the watchers call this again on each
// pass. Without a chat object it is all zero and counts as inactive.
DirectChatSession Session() {
  DirectChatSession s{};
  if (cTQN_DirectChat* chat = gServices.chat()) chat->GetSession(&s);
  return s;
}
void EndConversation() {
  if (cTQN_DirectChat* chat = gServices.chat()) chat->ClearSession();
}

// The request's box: waits for the partner's answer, or sees him racing.
void RequestWatcher(GUI* box) {
  while (box->mResult == 0) {
    gServices.frame(box);
    // The frame may have handled the player's click; leaving here keeps that result from being
    // replaced by one drawn from the state.
    if (box->mResult != 0) break;
    const DirectChatSession s = Session();
    // An inactive session counts as ended, so a conversation that has vanished closes the box
    // instead of leaving it waiting.
    if (const int32_t r = DirectChat_RequestResult(s.active ? s.state : kDirectEnded)) {
      box->EndModal(r);
      break;
    }
    uint8_t status[kPlayerStatusSize] = {};
    // Both racing bits must be set: a flag byte of 4 or 8 lets the wait go on, 12 or 13 ends it.
    if (gServices.userStatus(gChatContact.buddy.buddyId, status) &&
        (status[kDirectStatusFlags] & kDirectRacingFlags) == kDirectRacingFlags) {
      // The conversation's own state does not show the race, so the reason is left here for
      // Contacts_RequestDirectChat to pick its text.
      gTakenState = kDirectBusy;
      box->EndModal(kDirectChatClosed);
    }
  }
}

// The incoming box's and the chat dialog's watch over the conversation.
void ConversationWatcher(GUI* box) {
  while (box->mResult == 0) {
    const DirectChatSession s = Session();
    if (s.state == kDirectEnded || s.state == kDirectGone || s.state == kDirectBusy || s.state == kDirectRefuse7) {
      box->EndModal(kDirectChatClosed);
      break;
    }
    // The staff kind alone is not enough: the partner's id must carry a staff bit too.
    const bool privileged = s.requestNumber == kDirectKindStaff && Staff(s.partnerId);
    DirectChatRequest pending{};
    cTQN_DirectChat* chat = gServices.chat();
    // The staff request is only peeked at, so it stays queued for Contacts_HandleChatRequests to
    // take once this box has closed.
    if (!privileged && chat && chat->PeekIncoming(&pending, kDirectKindStaff) && Staff(pending.senderId)) {
      box->EndModal(GMODAL_CANCEL);
      break;
    }
    gServices.frame(box);
    // A lost connection closes the box, but a result already set during the frame is kept.
    if (!gServices.connected() && box->mResult == 0) box->EndModal(GMODAL_CANCEL);
    // Staff's dialog ends only with the conversation.
    if (privileged && box->mResult != 0 && box->mResult != kDirectChatClosed) box->mResult = 0;
  }
}

void ClosedNotice(const char* name) {
  FeMessageBox(kFeBoxOk, FeFormatTextById(TextId("kTxtHasClosed"), name), Txt("kTxtCaldrevo"));
}

}  // namespace

// Starts from the defaults on each call, so entries replaced by an earlier call do not carry over.
void DirectChat_SetServices(const tDirectChatServices* services) {
  gServices = kDefaults;
  if (!services) return;
  if (services->chat) gServices.chat = services->chat;
  if (services->send) gServices.send = services->send;
  if (services->connected) gServices.connected = services->connected;
  if (services->userStatus) gServices.userStatus = services->userStatus;
  if (services->contacts) gServices.contacts = services->contacts;
  if (services->frame) gServices.frame = services->frame;
}

// State 2 gives 0 and the box keeps waiting, state 5 falls through to kDirectChatClosed, and state
// 9 is beyond the known range and gives GMODAL_CANCEL.
int32_t DirectChat_RequestResult(int32_t state) {
  if (state > 7) return GMODAL_CANCEL;
  if (state >= 1 && state <= 3) return 0;
  if (state == kDirectConnected) return GMODAL_ACCEPT;
  return kDirectChatClosed;  // 0, 5, 6, 7
}

void DirectChat_RunDialog(GUI* widget, bool privileged, const char* name) {
  GUI* owner = widget ? widget->GetRoot() : nullptr;
  GUI* dialog = owner ? GCreateWidget(kDialogFile, "Chat", "GDialog", owner) : nullptr;
  if (!dialog) return;
  Chat_Clear();
  if (GUI* title = dialog->FindChild("<TITLE>")) {
    GString text = Txt("kTxtChattingWith");
    text += " ";
    text += name ? name : "";
    title->SetText(text);
  }
  if (privileged)
    if (GUI* cancel = dialog->FindChild("<CANCEL>")) {
      cancel->Enable(0);
      cancel->Show(0);
    }
  // A dialog without a VChat in "<CHAT>" is not run and keeps this result, so the conversation
  // ends as if the player had left.
  int32_t result = GMODAL_CANCEL;
  GUI* box = dialog->FindChild("<CHAT>");
  if (box && box->IsA("VChat")) {
    static_cast<VChat*>(box)->SetChatMode(kVChatDirect, 1);
    result = FeRunModalBox(dialog, ConversationWatcher, 0);
  }
  GDestroyWidget(dialog);
  const uint32_t partner = gChatContact.buddy.buddyId;
  // The partner's end gets a notice and kDirectClosed; any other result means this side is
  // leaving, which the partner learns from kDirectEnd.
  if (result == kDirectChatClosed) {
    ClosedNotice(name ? name : "");
    gServices.send(partner, kDirectClosed, 0, nullptr);
  } else {
    gServices.send(partner, kDirectEnd, 0, nullptr);
  }
  EndConversation();
}

void Contacts_RequestDirectChat(GUI* widget) {
  const uint32_t partner = gChatContact.buddy.buddyId;
  const std::string name = PartnerName();
  if (!partner) return;
  // Sent before the box opens, because the box's watcher takes an inactive session for a refusal.
  gServices.send(partner, kDirectRequest, kDirectKindOrdinary, name.c_str());
  // Clears what an earlier request's watcher may have left, which would otherwise decide the text
  // below.
  gTakenState = -1;
  const int32_t result = FeMessageBox(kFeBoxCancel, FeFormatTextById(TextId("kTxtRequestingChatWith"), name.c_str()),
                                      Txt("kTxtCaldrevo"), RequestWatcher);
  if (result == GMODAL_ACCEPT) {
    DirectChat_RunDialog(widget, false, name.c_str());
    return;
  }
  if (result == kDirectChatClosed) {
    // Read before EndConversation clears the session. A racing partner gives kDirectBusy and so
    // "kTxtIsBusy"; a state that is neither gone nor busy reads as declined.
    const int32_t state = gTakenState >= 0 ? gTakenState : Session().state;
    const char* key = state == kDirectGone ? "kTxtNotOnline" : state == kDirectBusy ? "kTxtIsBusy"
                                                                                      : "kTxtPlayerHasDeclinedChat";
    EndConversation();
    FeMessageBox(kFeBoxOk, FeFormatTextById(TextId(key), name.c_str()), Txt("kTxtCaldrevo"));
    return;
  }
  // The player cancelled or the state was out of range: the partner is told, then the session is
  // dropped.
  gServices.send(partner, kDirectEnd, 0, nullptr);
  EndConversation();
}

void Contacts_StartDirectChat(uint32_t personaId, const char* name, GUI* widget) {
  if (!personaId || !name || !*name || !widget) return;
  SetPartner(personaId, name);
  Contacts_RequestDirectChat(widget);
}

void Contacts_HandleChatRequests(GUI* widget) {
  cTQN_DirectChat* chat = gServices.chat();
  if (!chat) return;
  const DirectChatSession s = Session();
  INet_Contacts* contacts = gServices.contacts();
  DirectChatRequest request{};
  // Staff count by the sender the lobby stamped on the message, never by what a frame claims.
  if (chat->PeekIncoming(&request, kDirectKindStaff) && Staff(request.senderId)) {
    // Staff come before a running conversation, so that one is ended before the new request is
    // taken.
    if (s.active) EndConversation();
    if (!chat->TakeIncoming(kDirectKindStaff, &request)) return;
    SetPartner(request.senderId, request.senderName);
    const std::string name = PartnerName();
    // A sender found in this list has ordinary requests refused below; staff are taken off it and
    // accepted.
    if (contacts && contacts->GetSelectedContact(name.c_str())) contacts->RemoveContactLocal(name.c_str());
    gServices.send(request.senderId, kDirectAccept, kDirectKindStaff, name.c_str());
    DirectChat_RunDialog(widget, true, name.c_str());
    return;
  }
  // One conversation at a time: an ordinary request stays queued until this one is over.
  if (s.active) return;
  // An ordinary sender's request that claims the staff's kind is an ordinary request.
  uint8_t kind = kDirectKindOrdinary;
  if (!chat->PeekIncoming(&request, kind)) {
    kind = kDirectKindStaff;
    if (!chat->PeekIncoming(&request, kind)) return;
  }
  // The box's watcher checks the session before its first frame, so the request is taken before
  // the box opens.
  if (!chat->TakeIncoming(kind, &request)) return;
  SetPartner(request.senderId, request.senderName);
  const std::string name = PartnerName();
  if (contacts && contacts->GetSelectedContact(name.c_str())) {
    gServices.send(request.senderId, kDirectRefuse7, 0, nullptr);
    EndConversation();
    return;
  }
  tFeButtonTable buttons{{Txt("kTxtAccept"), Txt("kTxtDecline"), Txt("kTxtMute")}, 0};
  const int32_t result =
      FeMessageBox(kFeBoxButtons, FeFormatTextById(TextId("kTxtPlayerIsRequestingChat"), name.c_str()),
                   GString(kIncomingTitle), ConversationWatcher, 0.0f, 0, &buttons);
  if (result == kFeBoxButton1) {
    gServices.send(request.senderId, kDirectAccept, kDirectKindOrdinary, name.c_str());
    DirectChat_RunDialog(widget, false, name.c_str());
  } else if (result == kDirectChatClosed) {
    ClosedNotice(name.c_str());
    gServices.send(request.senderId, kDirectClosed, 0, nullptr);
    EndConversation();
  } else {
    // Reached by Decline, by Mute and by a box the watcher cancelled. All three refuse, but only
    // Mute, the third button, also stores the name so that later requests are refused without a
    // box.
    gServices.send(request.senderId, kDirectRefuse7, 0, nullptr);
    if (result == kFeBoxButton3 && contacts) contacts->StoreContactByName(name.c_str(), 0);
    EndConversation();
  }
}
