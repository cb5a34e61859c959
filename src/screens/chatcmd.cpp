// The chat box's commands (a line beginning with "/") and its anti-spam throttle.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/femsgbox.h"
#include "gui/gplatform.h"
#include "host/cq.h"
#include "online/chat.h"
#include "online/inet.h"
#include "online/inetparts.h"
#include "online/lobbyuser.h"
#include "screens/chat.h"
#include "screens/contacts.h"
#include "screens/filter.h"
#include "shell/krvpc.h"

namespace {

constexpr const char* kNotHere = "Command not available from this location";
constexpr const char* kNoReply = "There is no message to reply to.";
constexpr const char* kThrottleNotice = "Automatic Anti-Spam chat throttle is delaying chat entry.";
constexpr const char* kBuddyPrefix = "[to buddies] ";

// The throttle's clock: a quick entry comes within this many ticks of the last one (plus the
// delay); a suspicious one (a repeat, or a short line) has 60 fewer.
constexpr int32_t kWindow = 256;
// At 128 ticks a second these 196 ticks are about a second and a half, against two seconds for an
// ordinary entry.
constexpr int32_t kSuspiciousWindow = 256 - 60;
constexpr int32_t kStep = 64;
constexpr int32_t kMaxDelay = 1024;
constexpr int32_t kBurstReset = 5120;  // 40 seconds of quiet forget the bursts

// A notice in the main chat: the text as it stands, never a format.
void Notice(const char* text) { FePostChatNotice(text ? text : "", 0); }
void NoticeTxt(const char* key) { Notice(FeTextById(GFindTextId(key)).GetText()); }

// Returns an owned copy with a null text turned into an empty string, so callers can append to it
// without a test.
std::string Txt(const char* key) {
  const char* t = FeTextById(GFindTextId(key)).GetText();
  return t ? t : "";
}

// The read is bounded by the field, because a name that fills it would have no terminator.
std::string NameOf(const ContactRecord& r) { return std::string(r.buddy.name, strnlen(r.buddy.name, sizeof r.buddy.name)); }

// ---- The visitors of the contact list ----

struct BuddyIds {
  // The caller's array with room for kVChatMaxBuddies ids; count is both the next free slot and
  // the result.
  int32_t* ids;
  int count;
};

class OnlineBuddies final : public cQVisitor {
 public:
  int Visit(void* item, int, int, void* value) override {
    auto* state = static_cast<BuddyIds*>(value);
    auto* r = static_cast<ContactRecord*>(item);
    // The count is tested before the store, so a twenty-first online buddy is passed over instead
    // of written past the array.
    if (state->count < kVChatMaxBuddies && r->buddy.isBuddy && ContactOnline(*r))
      state->ids[state->count++] = static_cast<int32_t>(r->buddy.buddyId);
    return 1;
  }
};

struct Joined {
  char* out;
  size_t size;
  // Bytes written so far without the terminator, so out[used] is where the next separator or name
  // goes.
  size_t used;
};

class MutedNames final : public cQVisitor {
 public:
  int Visit(void* item, int, int, void* value) override {
    auto* state = static_cast<Joined*>(value);
    auto* r = static_cast<ContactRecord*>(item);
    if (!r->buddy.muteChat) return 1;
    const std::string name = NameOf(*r);
    // The first name gets no separator. With size 8, "abc" needs 0+0+3+1 = 4 and fits, "defg" then
    // needs 3+1+4+1 = 9 and is skipped, and "xyz" needs 8 and still fits, giving "abc;xyz".
    const size_t separator = state->used ? 1 : 0;
    // A name that would not fit with the terminator is skipped; the next may still fit.
    if (state->used + separator + name.size() + 1 > state->size) return 1;
    if (separator) state->out[state->used++] = ';';
    std::memcpy(state->out + state->used, name.data(), name.size());
    state->used += name.size();
    state->out[state->used] = 0;
    return 1;
  }
};

// The visitors hold no state; what they gather goes through the value pointer, so one instance of
// each is enough.
OnlineBuddies ChatVisit_OnlineBuddies;
MutedNames ChatVisit_MutedNames;

// ---- Lookups of whispered names, from the services' worker to the main thread ----

struct Lookup {
  int notFound;
  std::string name;
  uint32_t userId;
  int online;
};
std::mutex gLookupsLock;
std::vector<Lookup> gLookups;

// Copies the answer's values instead of keeping its pointers, because the main thread reads the
// entry later. A nonzero result and a missing persona both count as not found. The entry is
// complete before the lock is taken, so the lock covers just the push.
void WhisperLookupDone(int32_t result, const void* block, const TQNPersonaRecord* persona, intptr_t) {
  Lookup l{};
  const char* name = static_cast<const char*>(block);
  l.name = name ? std::string(name, strnlen(name, 32)) : std::string();
  l.notFound = result != 0 || !persona;
  l.userId = persona ? persona->gameUserId : 0;
  l.online = persona && persona->flagA ? 1 : 0;
  std::lock_guard<std::mutex> g(gLookupsLock);
  gLookups.push_back(std::move(l));
}

}  // namespace

void VChat_DeliverLookups() {
  std::vector<Lookup> due;
  {
    // Swapping the queue out keeps the lock short: the chat is called without it, and an answer
    // that arrives meanwhile waits for the next call.
    std::lock_guard<std::mutex> g(gLookupsLock);
    due.swap(gLookups);
  }
  for (const Lookup& l : due) {
    KrvPc_LogLine(l.notFound ? "Chat: a whispered persona was not found"
                             : l.online ? "Chat: a whispered persona was found online"
                                        : "Chat: a whispered persona is not online");
    const cTQN_User user(l.userId, l.name.c_str(), nullptr, 0);
    // A lookup that failed passes a null user, even if a persona came with the error result.
    Chat_LocateResult(l.notFound, l.name.c_str(), l.notFound ? nullptr : &user, l.online);
  }
}

int VChat_CollectOnlineBuddies(cQ* contacts, int32_t ids[kVChatMaxBuddies]) {
  BuddyIds state{ids, 0};
  if (contacts) contacts->Iterate(0, &state, &ChatVisit_OnlineBuddies);
  return state.count;
}

void VChat_JoinMutedNames(cQ* contacts, char* out, size_t size) {
  if (!out || size == 0) return;
  // Terminated before the walk, so a null contact list or one without muted names gives an empty
  // string.
  out[0] = 0;
  Joined state{out, size, 0};
  if (contacts) contacts->Iterate(0, &state, &ChatVisit_MutedNames);
}

// Cuts the caller's buffer, so the line must be writable. With "Bob , hi", the delimiter "," and
// blanks to skip and trim, the length is 4, *advance becomes 5 and the token is "Bob"; line + 5 is
// then " hi". Without a delimiter *advance points one past the terminator, so a caller must check
// it against the end before reading on.
char* Chat_Tokenize(char* line, int* advance, const char* delims, const char* skip, const char* trim) {
  if (advance) *advance = 0;
  if (!line) return nullptr;
  const size_t length = delims ? std::strcspn(line, delims) : std::strlen(line);
  if (advance) *advance = static_cast<int>(length) + 1;
  line[length] = 0;
  char* start = line;
  // The character is tested for zero first, because strchr also finds a set's own terminator and
  // the loop would run past the token.
  if (skip)
    while (*start && std::strchr(skip, *start)) ++start;
  char* end = line + length;
  // Stops at start, so a token of blanks alone becomes empty and returns null.
  if (trim)
    while (end > start && std::strchr(trim, end[-1])) --end;
  *end = 0;
  return *start ? start : nullptr;
}

// Slows down a run of quick entries. The first two are just counted; from the third on each
// lengthens the delay, and the delay in turn widens the window in which the next entry counts as
// quick. An entry outside the window clears the delay.
void VChat::Throttle(const char* text) {
  if (!text || !*text) return;
  const int32_t now = gplat::TIMER_getticks();
  // With nothing sent before, a short line is not suspicious.
  const bool suspicious = mLastSent[0] && (std::strcmp(text, mLastSent) == 0 || std::strlen(text) < 8);
  const int32_t window = suspicious ? kSuspiciousWindow : kWindow;
  // Tick differences, so that the counter's wrap does not matter.
  const int32_t since = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(mLastEntryTime));
  // A last entry time of 0 means there was no entry yet, so the first one cannot be quick.
  if (mLastEntryTime != 0 && since < mDelay + window) {
    ++mBurst;
    if (mBurst > 2) {
      // Tests the delay before it is raised. Ordinary quick entries set 64 on the third and 128 on
      // the fourth, so the notice comes with the fifth; suspicious ones set 128 on the third and
      // bring it with the fourth.
      if (mDelay > kStep) Notice(kThrottleNotice);
      mDelay += suspicious ? 2 * kStep : kStep;
      if (mDelay > kMaxDelay) mDelay = kMaxDelay;
      mReleaseTime = now + mDelay;
    }
    mLastEntryTime = now;
    return;
  }
  // One slow entry takes back a single burst count: after a burst of 4 it leaves 3, so the next
  // quick entry is delayed at once.
  if (mBurst != 0) mBurst = since > kBurstReset ? 0 : mBurst - 1;
  mDelay = 0;
  mReleaseTime = 0;
  mLastEntryTime = now;
}

// Works on a local copy that is cut into command word and arguments in place. A return of 1 means
// the line is used up, even when the command failed or is unknown, so the caller can keep it out
// of the chat.
int VChat::ParseCommand(const char* text, int32_t option) {
  if (!text || !*text) return 0;
  // The typed line's first 119 characters; the zeros after its end make missing tokens empty.
  char line[kVChatMaxChars + 2] = {};
  std::memcpy(line, text, strnlen(text, kVChatMaxChars));
  // Taken before the cuts below put zeros into the line, so it stays the end of the typed text.
  char* const end = line + std::strlen(line);
  if (line[0] != '/') return 0;
  char* word = line + 1;
  char* blank = std::strchr(word, ' ');
  // Without a blank the arguments start at the end, which the branches test as "no argument". "/w
  // Bob,hi" gives the word "w" and the rest "Bob,hi".
  char* rest = end;
  if (blank) {
    *blank = 0;
    rest = blank + 1;
  }
  // A lone "/" or a "/" followed by a blank is swallowed without an answer.
  if (!*word) return 1;

  // The name before a comma (blanks trimmed), and the message after it (leading blanks skipped).
  auto takeName = [&](char** message) -> char* {
    if (message) *message = nullptr;
    if (rest >= end) return nullptr;
    int advance = 0;
    char* name = Chat_Tokenize(rest, &advance, ",", " ", " ");
    // Without a comma rest + advance lies one past end, so the message stays null.
    if (message && rest + advance < end) {
      char* m = rest + advance;
      while (*m == ' ') ++m;
      if (*m) *message = m;
    }
    return name;
  };
  const char* own = VChat_OwnName();
  INet_Contacts* contacts = gVChatServices.contacts ? gVChatServices.contacts() : nullptr;
  auto is = [word](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (::strcasecmp(word, n) == 0) return true;
    return false;
  };
  // Posts the refusal itself, so a caller just returns 1.
  auto allowed = [&]() {
    if (option == 1) return true;
    AddLine("", kNotHere, kChatNotice, 1);
    return false;
  };

  if (is({"w", "whisper"})) {
    char* message = nullptr;
    char* name = takeName(&message);
    if (!name) return 1;
    if (!message) {
      Notice((Txt("kTxtUsage") + " /whisper name,message").c_str());
      return 1;
    }
    AddLine(own, (std::string(kVChatWhisperedPrefix) + message).c_str(), kChatDirectQuiet, 1);
    Throttle(message);
    // Filed under the name before the lookup starts, so the text is already there when the answer
    // comes. Without services the lookup is answered at once as not found.
    Chat_AddLine(kChatPending, kChatDirectQuiet, name, message);
    if (contacts) contacts->RequestContactInfoByName(name, WhisperLookupDone, 0);
    else Chat_LocateResult(1, name, nullptr, 0);
  } else if (is({"r", "reply"})) {
    if (rest >= end) return 1;
    AddLine(own, (std::string(kVChatWhisperedPrefix) + rest).c_str(), kChatDirectQuiet, 1);
    if (mReplyTarget == 0) {
      Notice(kNoReply);
      return 1;
    }
    Throttle(rest);
    // The command word and blank take at least 3 of the 119 characters, so the rest and its
    // terminator fit.
    char send[kVChatMaxChars + 2];
    std::memcpy(send, rest, std::strlen(rest) + 1);
    const cTQN_User target(mReplyTarget, "", nullptr, 0);
    Chat_Send(kChatDirectQuiet, send, &target, nullptr);
  } else if (is({"b", "buddy"})) {
    if (rest >= end) return 1;
    // The prefix is part of the text that is sent, not just of the player's own echo.
    const std::string message = std::string(kBuddyPrefix) + rest;
    AddLine(own, message.c_str(), kChatDirectQuiet, 1);
    Throttle(message.c_str());
    int32_t ids[kVChatMaxBuddies];
    const int count = VChat_CollectOnlineBuddies(contacts ? contacts->GetContactList() : nullptr, ids);
    if (count > 0 && gVChatServices.sendToUsers)
      gVChatServices.sendToUsers(message.c_str(), ids, count, static_cast<uint32_t>(message.size() + 1));
  } else if (is({"m", "mute"})) {
    const char* name = takeName(nullptr);
    if (name && ::strcasecmp(name, own) != 0 && gVChatServices.mutePlayer) gVChatServices.mutePlayer(GetRoot(), name);
  } else if (is({"u", "unmute"})) {
    const char* name = takeName(nullptr);
    if (name && ::strcasecmp(name, own) != 0 && contacts) contacts->RemoveContactLocal(name);
  } else if (is({"squelch"})) {
    // Posted before squelch is switched on here, and after it is switched off in the next branch.
    NoticeTxt("kTxtNonCritSysMessOff");
    Chat_SetSquelch(1);
  } else if (is({"nosquelch", "unsquelch"})) {
    Chat_SetSquelch(0);
    NoticeTxt("kTxtNonCritSysMessOn");
  } else if (is({"a", "add", "addbuddy"})) {
    if (!allowed()) return 1;
    // Checked before the name is read, so a full list is reported even for a command without one.
    if (Contacts_BuddyListFull()) {
      NoticeTxt("kTxtAlreadyHaveMaxContacts");
      return 1;
    }
    const char* name = takeName(nullptr);
    if (!name) return 1;
    if (::strcasecmp(name, own) == 0) {
      NoticeTxt("kTxtCannotAddToOwnList");
      return 1;
    }
    // The box gets a pointer into the local line, which stays valid because the call returns with
    // the box's result before this function ends.
    const int r = FeMessageBoxById(kFeBoxCancel, GFindTextId("kTxtPleaseWait"), GFindTextId("kTxtCaldrevo"),
                                   gVChatServices.addBuddyStart,
                                   0.0f, reinterpret_cast<intptr_t>(name));
    if (r == 2) {
      Notice(FeFormatTextById(GFindTextId("kTxtPersonaSAdded"), name).GetText());
      if (contacts) contacts->GetContactList()->SetChanged();
    } else if (r == 7) {
      NoticeTxt("kTxtPersonaNotFound");
    } else if (r == 15) {
      NoticeTxt("kTxtPersonaAlreadyInList");
    }
  } else if (is({"d", "delete", "deletebuddy"})) {
    if (!allowed()) return 1;
    const char* name = takeName(nullptr);
    if (!name) return 1;
    // Removal goes by id, so the name is first looked up in the contacts.
    ContactRecord found{};
    if (contacts && contacts->FindContactByName(name, &found)) contacts->RemoveContact(found.buddy.buddyId);
    else NoticeTxt("kTxtPersonaNotFound");
  } else if (is({"filter", "f"})) {
    if (!allowed()) return 1;
    if (GListBox* list = GetList()) Filter_OpenSettings(list);
  } else if (is({"mutelist"})) {
    if (!allowed()) return 1;
    const char* argument = takeName(nullptr);
    if (argument && ::strcasecmp(argument, "all") == 0) return 1;
    // Collected for a display that does not exist yet; nothing is shown.
    if (char* joined = static_cast<char*>(std::malloc(kVChatMuteListSize))) {
      VChat_JoinMutedNames(contacts ? contacts->GetContactList() : nullptr, joined, kVChatMuteListSize);
      std::free(joined);
    }
  } else if (is({"?", "help"})) {
    const std::string usage = Txt("kTxtUsage");
    const std::string lines[12][2] = {
        {" ", " "},
        {usage, "Description:"},
        {"/w name,msg", "Whisper message to persona"},
        {"/r msg", "Reply to last whisper"},
        {"/b msg", "Whisper message to all online buddies"},
        {"/f", "Access incoming filtered word list"},
        {"/a name", Txt("kTxtHelpAddContact")},
        {"/d name", Txt("kTxtHelpRemove")},
        {"/m name", Txt("kTxtHelpMute")},
        {"/u name", Txt("kTxtHelpUnMute")},
        {"/squelch", Txt("kTxtNonCritSysMessOff")},
        {"/unsquelch", Txt("kTxtNonCritSysMessOn")},
    };
    // The blank first row has the room kind and sets the help apart from the chat above; the other
    // rows are notices.
    for (int i = 0; i < 12; ++i) AddLine(lines[i][0].c_str(), lines[i][1].c_str(), i == 0 ? kChatRoom : kChatNotice, 1);
    ScrollTo(RowCount() - 1);
  } else {
    AddLine("", Txt("kTxtCommandUnknown").c_str(), kChatNotice, 1);
  }
  return 1;
}
