/*
 * Takes the player from the launcher's stored name and password to a persona that is in the game.
 * Login_Begin resets the old state and arms a flag; the next idle event runs Login_RunSequence,
 * which downloads the shard list in one modal dialog, tries the shards' login servers in a second
 * box and then opens the persona selection. Login_EnterGame is the later stage: it connects the
 * lobby server, attaches the persona to the database and fills the front end's caches. It relies
 * on Login_ConnectShard having put the shard's lobby address into the request sink. The stages
 * share gShardList, the page-end flag and gServices, the replaceable table behind the account,
 * lobby and database connection calls.
 */
#include "screens/login.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "catalog/dbparts.h"
#include "db/dbcode.h"
#include "db/dbparts.h"
#include "db/dbpersona.h"
#include "db/dbserver.h"
#include "frontend/feerrors.h"
#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "frontend/vwidgets.h"
#include "gui/ganimimage.h"
#include "gui/gclass.h"
#include "gui/ginetio.h"
#include "gui/gini.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "host/crand.h"
#include "host/registry.h"
#include "online/gameserver.h"
#include "online/inet.h"
#include "online/lobbyuser.h"
#include "online/session.h"
#include "race/packet.h"
#include "screens/persona.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"

GREGISTER_CLASS(VGlobalShardDlg, "VGlobalShardDlg", "GDialog");

namespace {

constexpr const char kDialogFile[] = "system\\GDialogs.gui";
constexpr const char kClientKey[] = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";
constexpr const char kAuthServiceId[] = "8483";
constexpr const char kGameName[] = "Caldrevo";
constexpr int32_t kCursorWait = 3;
constexpr int32_t kLoginBufferSize = 512;
// Database status words: 1 done, 2 pending.
constexpr intptr_t kDbDone = 1;
constexpr intptr_t kDbPending = 2;
constexpr int kDbLocalMode = 2;

// Owned here: ShardList_Create makes it, and ShardList_Delete frees it when the login sequence
// ends. Section pointers taken from it must not be kept past that, nor past a new ShardList_Parse.
// The lookups treat null as a list without shards.
GIniFile* gShardList = nullptr;
// Armed by Login_Begin and consumed by LoginIdle, so each opening of the page runs the sequence at
// most once.
bool gLoginPending = false;
// The page's end asked for during the sequence: the exit is posted to the page and seen there only
// once its queue runs, which a nested box need not do first.
bool gEndAsked = false;
bool gAnimsOn = true;

int32_t Text(const char* key) { return GFindTextId(key); }
GString TextOf(const char* key) { return FeTextById(Text(key)); }

INet* RealInet() { return gINetSession ? gINetSession->services : nullptr; }
OnlineRequestSink* RealSink() { return gOnlineRequestSink; }
// Without a lobby server object the result is -1, the code for which Login_EnterGameWait supplies
// its own wording.
int RealLobbyConnect(const char* host, int port, const cTQN_User* user) {
  cTQN_PrimaryLobbyServer* lobby = Online_Lobby();
  return lobby ? lobby->ConnectUser(host, port, user) : -1;
}
void RealLobbyDisconnect() {
  if (cTQN_PrimaryLobbyServer* lobby = Online_Lobby()) lobby->Disconnect(0);
}
int RealAttach(uint32_t userId, uint32_t personaId, const char* name, const uint8_t* key, uint32_t keyLength,
               uint32_t vehicle, uint32_t price, uint32_t flags, DbStatusWord* status) {
  return DbServerLoginPersona(userId, personaId, name, key, keyLength, vehicle, price, flags, status);
}
void RealDeleted(uint32_t persona) { DbPersonaDeleted(persona); }
uint32_t RealRandom() { return static_cast<uint32_t>(host::CrtRand()); }

// The initialiser is positional: its entries must stay in the order in which tLoginServices
// declares its fields.
const tLoginServices kRealServices = {
    RealInet,         RealSink,          RealLobbyConnect, RealLobbyDisconnect, DbGetMode, DbOpenLocalMode,
    DbRequestDisconnect, DbServerSetAddress, RealAttach,   DbServerLogin,       RealDeleted, RealRandom,
};
tLoginServices gServices = kRealServices;

// Null text and text made up only of blanks both give an empty string; blanks inside the text are
// kept.
std::string Trim(const char* text, const char* blanks) {
  if (!text) return {};
  std::string s(text);
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

// A key's trimmed value; false when the key is missing.
bool ReadKey(const GIniSection* section, const char* key, std::string* out) {
  // A key that is present but blank still counts as found and yields an empty string. Callers that
  // need a value have to test for that themselves, as ShardList_Int does. When the key is missing,
  // out is left untouched.
  const GIniEntry* entry = section ? section->FindKey(key) : nullptr;
  if (!entry) return false;
  *out = Trim(entry->mValue.GetText(), " \t");
  return true;
}

// Fills the whole buffer with zeros first and copies at most size - 1 characters, so the result is
// terminated and nothing of a longer earlier value stays behind. Longer text is cut without
// notice. The size must be at least 1.
void Copy(char* to, size_t size, const std::string& from) {
  std::memset(to, 0, size);
  std::strncpy(to, from.c_str(), size - 1);
}

uint32_t PageId() { return VInterface::GetCurrentId(); }

void EndPage(int32_t code) {
  gEndAsked = true;
  FeEndPage(code);
}
// Both sources are needed: the flag covers an exit asked for through EndPage, FeIsPageEnding one
// that began elsewhere.
bool PageEnding() { return gEndAsked || FeIsPageEnding(); }

// Waits for a database status word to leave 2, a frame for the widget every 10 ms.
void WaitPending(DbStatusWord* word, GUI* widget) { FeWaitForPending(word, 10, widget); }

int ShowBox(const char* textKey, const char* titleKey) {
  return FeMessageBoxById(kFeBoxOk, Text(textKey), Text(titleKey));
}

// The login box's start callback: one shard's login server after another until one accepts.
void LoginWait(GUI* box);

}  // namespace

// Turns the box's result into the few codes Login_RunSequence acts on. A first-button result
// counts only if the account really is logged in, otherwise it becomes kFeBoxFailed. The two exit
// codes also end the page, and anything unexpected is a failure.
int32_t Login_RunLoginBox() {
  const int32_t r = FeMessageBox(kFeBoxCancel, GString("Logging in..."), TextOf("kTxtCaldrevo"), LoginWait);
  INet* inet = Login_Inet();
  switch (r) {
    case kFeBoxFirst:
      return inet && inet->Account()->IsLoggedIn() ? kFeBoxFirst : kFeBoxFailed;
    case kFeBoxSecond:
      return kFeBoxSecond;
    case kFeExitClient:
    case kFeExitPatcher:
      EndPage(r);
      return r;
    default:
      return kFeBoxFailed;
  }
}

// The dialog is created as a child of the current page and destroyed here after its modal run, so
// it lives for one download only. If the page or the dialog cannot be had, the result is
// kFeBoxFailed, which leads to the retry question.
int32_t Login_RunShardDialog() {
  GUI* page = GGetWidget(PageId());
  GUI* dialog = page ? GCreateWidget(kDialogFile, "GlobalShard", "VGlobalShardDlg", page) : nullptr;
  if (!dialog) return kFeBoxFailed;
  FeSetupMessageBox(dialog, kFeBoxCancel, GString("Looking for servers..."), TextOf("kTxtCaldrevo"), nullptr);
  const int32_t r = FeRunModalBox(dialog, nullptr, kFeBoxCancel);
  GDestroyWidget(dialog);
  return r;
}

namespace {

void ResetConnectionsStart(GUI* box) {
  if (OnlineRequestSink* sink = Login_Sink()) sink->SetReceiver(box->mID);
  if (gServices.lobbyDisconnect) gServices.lobbyDisconnect();
  DbStatusWord word{kDbPending};
  // A return of 0 with the word still at 2 is taken as nothing to wait for, so the word is set to
  // done by hand; otherwise the wait below would look for a change that nobody makes. The
  // disconnect requests further down use the same pattern.
  if (gServices.dbOpenLocalMode(&word) == 0 && word.load() == kDbPending) word.store(kDbDone);
  WaitPending(&word, box);
  box->EndModal(kFeBoxFirst);
}

int LoginIdle(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (PageEnding() || !gLoginPending) return 0;
  // Cleared before the sequence starts, because the sequence runs modal boxes inside this very
  // handler. An idle event delivered meanwhile then finds nothing pending and cannot start a
  // second sequence.
  gLoginPending = false;
  Login_RunSequence(widget);
  return 0;
}

// Raises the widget again on each idle event, so it returns to the front after something else was
// raised, until Login_EnableAnims(0) stops it.
int AnimIdle(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (gAnimsOn && widget) widget->BringToTop();
  return 0;
}

}  // namespace

// ---- Services ----

void Login_SetServices(const tLoginServices* services) {
  // Starts from the real table each time, so replacements from an earlier call do not add up, and
  // null restores all the real services.
  gServices = kRealServices;
  if (!services) return;
  // An empty entry keeps the real service.
  auto take = [](auto& mine, auto theirs) {
    if (theirs) mine = theirs;
  };
  take(gServices.inet, services->inet);
  take(gServices.sink, services->sink);
  take(gServices.lobbyConnect, services->lobbyConnect);
  take(gServices.lobbyDisconnect, services->lobbyDisconnect);
  take(gServices.dbGetMode, services->dbGetMode);
  take(gServices.dbOpenLocalMode, services->dbOpenLocalMode);
  take(gServices.dbRequestDisconnect, services->dbRequestDisconnect);
  take(gServices.dbSetAddress, services->dbSetAddress);
  take(gServices.dbAttach, services->dbAttach);
  take(gServices.dbLogin, services->dbLogin);
  take(gServices.dbPersonaDeleted, services->dbPersonaDeleted);
  take(gServices.random, services->random);
}
const tLoginServices& Login_Services() { return gServices; }
INet* Login_Inet() { return gServices.inet(); }
OnlineRequestSink* Login_Sink() { return gServices.sink(); }

std::string Login_UserName() {
  // One byte more than is copied, and zeroed, so a name that fills all 32 bytes is still
  // terminated.
  char name[33] = {};
  std::memcpy(name, gLauncherLoginData, 32);
  return name;
}

// Clears the whole array, not just the text up to its terminator. Afterwards the first byte is 0,
// which Login_RunSequence reads as no password at hand.
void Login_WipePassword() {
  volatile uint8_t* p = gLauncherLoginData2;
  for (size_t i = 0; i < sizeof gLauncherLoginData2; ++i) p[i] = 0;
}

// ---- The shard list ----

GIniFile* ShardList_Get() { return gShardList; }
GIniFile* ShardList_Create() {
  if (!gShardList) gShardList = new GIniFile(nullptr, nullptr);
  return gShardList;
}
void ShardList_Delete() {
  delete gShardList;
  gShardList = nullptr;
}

void ShardList_Parse(const char* text, size_t length) {
  GIniFile* list = ShardList_Create();
  // The old sections go before the input is looked at, so null or empty input leaves an existing
  // but empty list. LoginWait then finds a count of 0 and reports that no server is available.
  list->RemoveAllSections();
  if (!text || !length) return;
  // Control bytes other than line ends and tabs are no part of a shard list: blanking them keeps a
  // corrupt download from hiding its good lines or reaching the texts shown.
  std::string clean(text, length);
  for (char& c : clean) {
    // The unsigned cast matters where char is signed: bytes from 128 up would otherwise be
    // negative, count as less than 32 and be blanked too. Replacing a byte instead of removing it
    // keeps the text's length.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 && c != '\n' && c != '\r' && c != '\t') c = ' ';
  }
  list->Parse(clean.data(), clean.size(), 0, 0);
}

// Gives missing when the section is null, the key is absent or blank, or the value does not begin
// with a number. Trailing text is ignored: "7x" gives 7, while "x7" gives missing.
int32_t ShardList_Int(const GIniSection* section, const char* key, int32_t missing) {
  std::string value;
  if (!ReadKey(section, key, &value) || value.empty()) return missing;
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str()) return missing;
  return static_cast<int32_t>(n);
}

// Id 0 is refused up front because a section without a ShardId also reads as 0 and would match. If
// two sections carry the same id, the first one wins. The pointer returned belongs to the list.
GIniSection* ShardList_Section(uint32_t shardId) {
  if (!gShardList || shardId == 0) return nullptr;
  for (uint32_t i = 0; i < gShardList->GetSectionCount(); ++i) {
    GIniSection* s = gShardList->GetSection(i);
    if (static_cast<uint32_t>(ShardList_Int(s, "ShardId", 0)) == shardId) return s;
  }
  return nullptr;
}

// A shard without a StatusId counts as available, since the missing value is read as 0. An unknown
// shard does not.
int ShardList_Available(uint32_t shardId) {
  const GIniSection* s = ShardList_Section(shardId);
  return s && ShardList_Int(s, "StatusId", 0) == 0 ? 1 : 0;
}

int ShardList_AvailableMsg(uint32_t shardId) {
  if (ShardList_Available(shardId)) return 1;
  const std::string name = ShardList_Name(shardId);
  const std::string reason = ShardList_Reason(shardId);
  GString text = !name.empty() && !reason.empty()
                     ? FeFormatString("The %s server is currently unavailable.\n%s", name.c_str(), reason.c_str())
                     : FeFormatString("This server is currently unavailable.\n%s", reason.c_str());
  FeMessageBox(kFeBoxOk, text, TextOf("kTxtCaldrevo"));
  return 0;
}

std::string ShardList_Reason(uint32_t shardId) {
  const GIniSection* s = ShardList_Section(shardId);
  const GIniEntry* e = s ? s->FindKey("Status_Reason") : nullptr;
  return e && e->mValue.GetText() ? e->mValue.GetText() : "";
}
// An unknown shard gets the default of 5 as well, because ShardList_Int accepts a null section.
int32_t ShardList_MaxPersonas(uint32_t shardId) { return ShardList_Int(ShardList_Section(shardId), "MaxPersonasPerUser", 5); }
int32_t ShardList_Population(uint32_t shardId) { return ShardList_Int(ShardList_Section(shardId), "Population", 0); }
std::string ShardList_Name(uint32_t shardId) {
  const GIniSection* s = ShardList_Section(shardId);
  return s && s->GetName().GetText() ? s->GetName().GetText() : "";
}
// Returns 0 both for an index past the end and for a section without a usable ShardId, so callers
// can treat 0 as no shard.
uint32_t ShardList_IdAt(uint32_t index) {
  if (!gShardList || index >= gShardList->GetSectionCount()) return 0;
  return static_cast<uint32_t>(ShardList_Int(gShardList->GetSection(index), "ShardId", 0));
}

// Makes a shard the current one by putting its addresses into the sink, the database layer and the
// account; the login and lobby connections themselves are made later by others. Returns 1 on
// success. The shard that is already current succeeds at once, even after the list has been
// deleted. Otherwise the database is asked to disconnect before the shard is looked up, so that
// has already happened when an unknown shard gives 0.
int Login_ConnectShard(uint32_t shardId) {
  OnlineRequestSink* sink = Login_Sink();
  if (!sink) return 0;
  if (shardId != 0 && shardId == sink->shardId) return 1;
  if (!gShardList) return 0;
  DbStatusWord word{kDbPending};
  if (gServices.dbRequestDisconnect(&word) == 0 && word.load() == kDbPending) word.store(kDbDone);
  FeWaitForRequest(&word, Text("kTxtPleaseWait"), Text("kTxtCaldrevo"), 1, nullptr);
  GIniSection* section = ShardList_Section(shardId);
  if (!section) return 0;
  // Every key is read before anything changes: a shard missing one leaves the current shard whole,
  // where a half-replaced one would be taken as current by the next connect.
  std::string id, database, loginHost, loginPort, lobbyHost, lobbyPort;
  if (!ReadKey(section, "ShardId", &id) || !ReadKey(section, "QLMTSServerIP", &database) ||
      !ReadKey(section, "LoginServerIP", &loginHost) || !ReadKey(section, "LoginServerPort", &loginPort) ||
      !ReadKey(section, "LobbyServerIP", &lobbyHost) || !ReadKey(section, "LobbyServerPort", &lobbyPort))
    return 0;
  sink->SetShard(section->GetName().GetText(), static_cast<uint32_t>(std::strtoul(id.c_str(), nullptr, 10)));
  gServices.dbSetAddress(database.substr(0, 127).c_str());
  Copy(sink->loginServer, sizeof sink->loginServer, loginHost);
  sink->loginPort = std::atoi(loginPort.c_str());
  // Hands over the sink's own copy, so the host and port above have to be stored first.
  if (INet* inet = Login_Inet()) inet->Account()->SetLoginServer(sink->loginServer, sink->loginPort);
  Copy(sink->lobbyServer, sizeof sink->lobbyServer, lobbyHost);
  sink->lobbyPort = std::atoi(lobbyPort.c_str());
  return 1;
}

// ---- The shard dialog ----

bool Login_ShardUrlAllowed(const char* url) {
  // Decides by scheme, on a lower-case copy so that letter case does not matter. Any https or file
  // address passes, plain http passes only for this machine, and every other scheme is refused. It
  // is asked twice: in Open for the configured address and in HandleEvent for the address the
  // answer came from.
  if (!url) return false;
  std::string u(url);
  for (char& c : u) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (u.rfind("https://", 0) == 0 || u.rfind("file://", 0) == 0) return true;
  if (u.rfind("http://", 0) != 0) return false;
  // The list names the servers that get the password: in the clear only on this machine.
  std::string host = u.substr(7);
  // The path is cut off before the search for "@", so an "@" inside the path plays no part. What
  // stands before the last "@" is user information and not the host: "user@localhost" is judged as
  // "localhost".
  host = host.substr(0, host.find_first_of("/?#"));
  if (const size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  // A bracketed IPv6 address contains colons itself, so it must be handled before the port is cut
  // off at the first colon. Only the loopback address in its short form passes.
  if (!host.empty() && host[0] == '[') return host.rfind("[::1]", 0) == 0;
  host = host.substr(0, host.find(':'));
  if (host == "localhost") return true;
  // 127.a.b.c, written as a dotted address and nothing else.
  int parts = 0, digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      ++digits;
    } else {
      return false;
    }
  }
  // parts counts dots, so three of them mean four groups, and digits > 0 rejects a trailing dot.
  // The short form "127.1" ends with parts at 1 and is refused, as is any name with a letter in
  // it, which already failed inside the loop.
  return parts == 3 && digits > 0 && host.rfind("127.", 0) == 0;
}

VGlobalShardDlg::~VGlobalShardDlg() {
  // A dialog closed while the download is still running gives its request up here, as the answer
  // is addressed to this widget.
  if (mRequest) GInetIO::CancelRequest(mRequest);
  mRequest = 0;
}

int VGlobalShardDlg::IsA(const char* name) const {
  if (name && std::strcmp(name, "VGlobalShardDlg") == 0) return 1;
  return GDialog::IsA(name);
}

int VGlobalShardDlg::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if ((type == IEVENT_DONE || type == IEVENT_FAILED) && a && mRequest) {
    const auto* result = reinterpret_cast<const GInetResult*>(a);
    // Only the answer to this dialog's own request is taken; other results go to the base class.
    // The handle is cleared before any box is shown, so the same result cannot be handled twice
    // and the destructor does not cancel a request that has finished.
    if (result->mHandle == mRequest) {
      mRequest = 0;
      SetCursor(0);
      // The address is checked again because a redirect can end somewhere other than the address
      // Open approved. A refused one is handled like a failed download, and the list is not
      // parsed.
      if (type == IEVENT_DONE && Login_ShardUrlAllowed(result->mFinalURL.GetText())) {
        ShardList_Parse(reinterpret_cast<const char*>(result->mData), static_cast<size_t>(result->mLength));
        char line[96];
        std::snprintf(line, sizeof line, "Shard list: %u shards (%d bytes)", ShardList_Get()->GetSectionCount(),
                      static_cast<int>(result->mLength));
        KrvPc_LogLine(line);
        EndModal(kFeBoxFirst);
      } else {
        ShowBox("kTxtFailureNoRespTryAgain", "kTxtCaldrevo");
        // The page's end is asked for before the dialog closes. Login_RunSequence therefore sees
        // PageEnding() when the modal run returns, and leaves without offering a retry.
        EndPage(kFeExitClient);
        EndModal(kFeBoxFailed);
      }
      return 1;
    }
  }
  return GDialog::HandleEvent(type, a, b);
}

void VGlobalShardDlg::Open() {
  GDialog::Open();
  if (OnlineRequestSink* sink = Login_Sink()) sink->SetReceiver(mID);
  DbStatusWord word{kDbPending};
  if (gServices.dbRequestDisconnect(&word) == 0 && word.load() == kDbPending) word.store(kDbDone);
  FeWaitForRequest(&word, Text("kTxtPleaseWait"), Text("kTxtCaldrevo"), 1, nullptr);

  char url[256] = {};
  FeRegistryKey key(host::RegRoot::LocalMachine, kClientKey);
  // An empty value is treated like a missing one: there is no address to fall back on, so the
  // client exits.
  if (!key.ReadString("ShardUrl", url, sizeof url) || !url[0]) {
    ShowBox("kTxtFailureRegistry", "kTxtCaldrevo");
    EndPage(kFeExitClient);
    EndModal(kFeBoxFailed);
    return;
  }
  // Refused before anything is asked for: the address would carry the list in the clear.
  if (!Login_ShardUrlAllowed(url)) {
    ShowBox("kTxtFailureNoRespTryAgain", "kTxtCaldrevo");
    EndPage(kFeExitClient);
    EndModal(kFeBoxFailed);
    return;
  }
  // Open returns while the download runs. The answer comes later as an event to mID, and
  // HandleEvent recognises it by this handle. A handle of 0 means that no answer will come, so the
  // dialog has to be ended here.
  mRequest = GInetIO::Request(GString(url), mID, PRF_RELOAD | PRF_PRAGMA_NOCACHE);
  if (!mRequest) {
    ShowBox("kTxtFailureNoRespTryAgain", "kTxtCaldrevo");
    EndPage(kFeExitClient);
    EndModal(kFeBoxFailed);
    return;
  }
  SetCursor(kCursorWait);
}

// ---- The login box ----

namespace {

bool PersonaListEmpty(INet* inet) { return !inet || inet->Persona()->GetPersonaList()->Count() == 0; }

// Ends the box with kFeBoxFirst once the account is logged in and the persona list request has
// succeeded, kFeBoxSecond on code -51, which the sequence answers with the exit question, and
// kFeBoxFailed otherwise.
void LoginWait(GUI* box) {
  OnlineRequestSink* sink = Login_Sink();
  if (sink) sink->SetReceiver(box->mID);
  box->SetCursor(kCursorWait);
  INet* inet = Login_Inet();
  // The type test guards the static_cast below, which checks nothing itself.
  if (!box->IsA("GMsgBox") || !gShardList || !inet) {
    box->EndModal(kFeBoxFailed);
    return;
  }
  auto* msg = static_cast<GMsgBox*>(box);
  INet_Account* account = inet->Account();
  INet_Persona* persona = inet->Persona();
  // Both conditions are needed. An account that is logged in but has no persona list goes on into
  // the loop, where the login is skipped and only the list is fetched.
  if (!PersonaListEmpty(inet) && account->IsLoggedIn()) {
    box->EndModal(kFeBoxFirst);
    return;
  }
  const uint32_t count = gShardList->GetSectionCount();
  if (count == 0) {
    KrvPc_LogLine("Login: the shard list names no shard");
    ShowBox("kTxtDB_NO_SERVERS_AVAILABLE", "kTxtAccountLogon");
    EndPage(kFeExitClient);
    box->EndModal(kFeBoxFailed);
    return;
  }
  const std::string user = Login_UserName();
  char password[17] = {};
  std::memcpy(password, gLauncherLoginData2, 16);
  // The count is known not to be 0 here, so the remainder is defined. The loop steps before it
  // reads, and visits each section once from a random start: with 3 shards and a random value of
  // 7, position starts at 1 and the order is 2, 0, 1.
  uint32_t position = gServices.random() % count;
  bool tried = false;
  // A nonzero mResult means the box was ended while an attempt was running, so no further shard is
  // tried.
  for (uint32_t attempt = 0; attempt < count && box->mResult == 0; ++attempt) {
    position = (position + 1) % count;
    const uint32_t id = static_cast<uint32_t>(ShardList_Int(gShardList->GetSection(position), "ShardId", 0));
    const GIniSection* section = ShardList_Section(id);
    // Sections without a ShardId, shards with a nonzero StatusId and shards lacking an address key
    // are passed over without counting as tried.
    if (!section || ShardList_Int(section, "StatusId", 0) != 0 || !Login_ConnectShard(id)) continue;
    tried = true;
    int32_t r = 0;
    // A login that succeeded on an earlier shard is kept: if only the persona list failed there,
    // the next round repeats just that step.
    if (!account->IsLoggedIn()) {
      persona->GetPersonaList()->Clear();
      char reason[kLoginBufferSize] = {}, reasonUrl[kLoginBufferSize] = {};
      r = account->Login(user.c_str(), password, kAuthServiceId, gExeChecksum, reason, sizeof reason, reasonUrl,
                         sizeof reasonUrl);
    }
    if (r == 0 && PersonaListEmpty(inet)) {
      msg->SetText(GString("Downloading Persona List..."));
      const int32_t g = persona->SetGame(account->GetUserId(), kGameName);
      if (g != 0) {
        // A partly filled list must not remain, since PersonaListEmpty would take it for a
        // complete one. If the request succeeds but returns no personas, r stays 0 and the login
        // still counts as successful.
        persona->GetPersonaList()->Clear();
        r = g;
      }
    }
    if (r == 0) {
      box->EndModal(kFeBoxFirst);
      break;
    }
    // These three codes end the search, and the remaining shards are not tried. Other failures,
    // except -51 below, move on to the next shard.
    if (r == -142 || r == -106 || r == -11) {
      if (r == -142) ShowBox("kTxtTQN_RESTRICTED_ACCESS", "kTxtAccountLogon");
      if (r == -106) FeMessageBox(kFeBoxOk, FeOnlineErrorText(-106), TextOf("kTxtAccountLogon"));
      if (r == -11) ShowBox("kTxtInvalidLogin", "kTxtCaldrevo");
      box->EndModal(kFeBoxFailed);
      break;
    }
    if (r == -51) {
      box->EndModal(kFeBoxSecond);
      break;
    }
    if (box->mResult == 0) msg->SetText(FeFormatString("Connection failed. Retrying...%d", static_cast<int>(attempt)));
  }
  // The password copy is about to go out of scope, so a compiler could drop an ordinary clearing
  // as having no effect; writing through a volatile pointer prevents that. The loop is left only
  // by break or by its condition, so the wipe is always reached.
  volatile char* p = password;
  for (size_t i = 0; i < sizeof password; ++i) p[i] = 0;
  if (box->mResult != 0) return;
  ShowBox("kTxtDB_NO_SERVERS_AVAILABLE", "kTxtAccountLogon");
  // If no shard could even be tried, asking again has little point and the page ends. If some were
  // tried and failed, the page stays and Login_RunSequence offers a retry.
  if (!tried) EndPage(kFeExitClient);
  box->EndModal(kFeBoxFailed);
}

}  // namespace

// ---- The page ----

void Login_EnableAnims(int on) { gAnimsOn = on != 0; }

int Login_Begin(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget) return 0;
  widget->AddHandler(GEVENT_IDLE, LoginIdle);
  FeClearHistory();
  if (INet* inet = Login_Inet()) {
    inet->Persona()->GetPersonaList()->SetChanged();
    inet->Persona()->ReleasePersona(0);
  }
  GmeSetup_SetLocalPlayer(tPlayerSlot{});
  Persona_SetSelectedShard(0);
  if (gServices.dbGetMode() != kDbLocalMode) {
    DbStatusWord word{kDbPending};
    if (gServices.dbOpenLocalMode(&word) == 0 && word.load() == kDbPending) word.store(kDbDone);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(FeRequestWaitLimit());
    while (word.load() == kDbPending && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Packet_Begin();
  // Set only after the reset above: the idle handler is already attached but does nothing until it
  // sees this flag.
  gLoginPending = true;
  gAnimsOn = true;
  return 0;
}

// The hook is bound to the whole GAnimImage class, so the name test picks out the one widget that
// is to be kept in front.
int Login_Anims(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (widget && widget->mName.GetText() && std::strcmp(widget->mName.GetText(), "<A2>") == 0)
    widget->AddHandler(GEVENT_IDLE, AnimIdle);
  return 0;
}

void Login_ResetConnections() {
  FeMessageBoxById(kFeBoxWait, Text("kTxtPleaseWait"), Text("kTxtCaldrevo"), ResetConnectionsStart);
}

// Runs the whole login inside one idle call, each stage being a modal box. It needs a user name,
// and a password unless the account is already logged in; otherwise the client exits. Every way
// out deletes the shard list and wipes the password.
void Login_RunSequence(GUI*) {
  gEndAsked = false;
  Login_ResetConnections();
  ShardList_Create();
  INet* inet = Login_Inet();
  const bool loggedIn = inet && inet->Account()->IsLoggedIn();
  // Once the account is logged in the password is gone (wiped after the login); coming back to this
  // page then needs no password, as the login box ends at once.
  if (Login_UserName().empty() || (!gLauncherLoginData2[0] && !loggedIn)) {
    EndPage(kFeExitClient);
    ShardList_Delete();
    Login_WipePassword();
    return;
  }
  tPlayerSlot slot = GmeSetup_LocalPlayer();
  slot.personaId = 0;
  GmeSetup_SetLocalPlayer(slot);
  DbStatusWord word{kDbPending};
  if (gServices.dbRequestDisconnect(&word) == 0 && word.load() == kDbPending) word.store(kDbDone);
  FeWaitForRequest(&word, Text("kTxtPleaseWait"), Text("kTxtCaldrevo"), 1, nullptr);

  // Each round begins with the shard dialog, so a retry downloads the list anew instead of reusing
  // the old one. The login box runs only if that dialog succeeded; otherwise its failure code
  // falls through to the checks below.
  for (;;) {
    int32_t r = Login_RunShardDialog();
    if (r == kFeBoxFirst) r = Login_RunLoginBox();
    if (r == kFeBoxFirst) {
      if (!inet || !inet->Account()->IsLoggedIn()) {
        EndPage(kFeExitClient);
        break;
      }
      Login_WipePassword();
      const int32_t chosen = Persona_RunSelectDialog();
      if (chosen == kFeExitNext) Login_GoHome();
      else if (chosen == kFeExitClient || chosen == kFeExitPatcher) EndPage(chosen);
      else EndPage(kFeExitClient);
      break;
    }
    // A stage that has already asked for the exit has shown its own message; without this test the
    // retry question would appear on a page that is about to close.
    if (PageEnding()) break;
    if (r == kFeBoxSecond) {
      if (FeConfirmExit()) break;
      continue;
    }
    if (FeMessageBoxById(kFeBoxYesNo, Text("kTxtConnectFailedRetry"), 0) == kFeBoxFirst) continue;
    EndPage(kFeExitClient);
    break;
  }
  ShardList_Delete();
  // However the sequence ended, the password has done its work: logged in, or the client leaves.
  Login_WipePassword();
}

void Login_GoHome() {
  FeOnLogin();
  FeGotoPage("Home", 0, 1);
  INet* inet = Login_Inet();
  if (!inet) return;
  const TQNPersonaRecord* current = inet->Persona()->GetCurrentPersona();
  // Without a current persona, contact id 0 is selected. For the mail below, the file has to be
  // set before it is loaded, as the load call takes no path.
  inet->Contacts()->SelectContact(current ? current->gameUserId : 0);
  inet->Mail()->SetMailFile(GGetDataPath() ? GGetDataPath() : "");
  inet->Mail()->LoadMailFile();
}

// ---- Entering the game ----

int32_t Login_EnterGame() {
  return FeMessageBoxById(kFeBoxCancel, Text("kTxtConnectingToCaldrevoServer"), Text("kTxtCaldrevo"),
                          Login_EnterGameWait);
}

namespace {

// Undoes the lobby connection and the use of the persona when entering is cancelled or fails at
// the database attach.
void LeaveAgain(INet* inet) {
  if (gServices.lobbyDisconnect) gServices.lobbyDisconnect();
  inet->Persona()->ReleasePersona(0);
}

// Steps 9 and 10 of entering: the look and plate from the persona record, then the active car.
void TakePersonaLook() {
  tPlayerSlot slot = GmeSetup_LocalPlayer();
  slot.car.ClearIds();
  if (gFeCaches.persona) {
    if (const PersonaRecord* record = gFeCaches.persona->Get(0, false)) {
      // The record keeps hair before skin; the car reference skin before hair.
      const uint32_t five[5] = {static_cast<uint32_t>(record->driverModel[0]),
                                static_cast<uint32_t>(record->driverModel[2]),
                                static_cast<uint32_t>(record->driverModel[1]),
                                static_cast<uint32_t>(record->driverModel[3]),
                                static_cast<uint32_t>(record->driverModel[4])};
      slot.car.SetValues(five);
      std::memset(slot.plate, 0, sizeof slot.plate);
      std::memcpy(slot.plate, record->plateText, 7);
      // The two bytes are joined low byte first, then split into region (high) and design (low).
      // Bytes 05 and 02 give 0x0205, so region 2 and design 5.
      const uint16_t plate = static_cast<uint16_t>(record->plateCode[0] | (record->plateCode[1] << 8));
      slot.plateRegion = plate >> 8;
      slot.plateDesign = plate & 0xFF;
    }
  }
  // The options put the persona's favourite numbers into the slot: it is read again after them.
  GmeSetup_SetLocalPlayer(slot);
  GmeSetup_LoadPlayerOptions();
  slot = GmeSetup_LocalPlayer();
  const DbPartListResult* garage = gFeCaches.garage ? gFeCaches.garage->Get(0, false) : nullptr;
  // A stored active car that is not found in the garage is forgotten, and the first car does not
  // take its place. The first car is used only when no choice was stored at all.
  if (gPlayerOptions.activeCar != 0) {
    const PartRecord* car = garage ? DbPartListFind(garage, gPlayerOptions.activeCar) : nullptr;
    if (car) slot.car.SetIds(car->mPartId, car->mBrandedPartId);
    else gPlayerOptions.activeCar = 0;
  } else if (garage && garage->count > 0 && garage->records) {
    const PartRecord& first = garage->records[0];
    slot.car.SetIds(first.mPartId, first.mBrandedPartId);
    gPlayerOptions.activeCar = first.mPartId;
  }
  // The save takes the slot's car as the active one: the slot is the chosen one by then.
  GmeSetup_SetLocalPlayer(slot);
  GmeSetup_SavePlayerOptions(&gPlayerOptions);
}

}  // namespace

// Common opening for wait boxes that need both the sink and the network services, handed back
// through the two references. On false the box has already been ended, so the caller just returns.
bool Login_StartServiceWait(GUI* box, OnlineRequestSink*& sink, INet*& inet) {
  box->SetCursor(kCursorWait);
  sink = Login_Sink();
  inet = Login_Inet();
  if (!sink || !inet) {
    box->EndModal(kFeBoxFailed);
    return false;
  }
  sink->SetReceiver(box->mID);
  return true;
}

// Enters in a fixed order: select and use the persona, connect to the lobby, attach to the
// database, rebuild the caches, then take over the persona's look and car. Each step needs the
// ones before it, and each failure ends the box at once, so kFeBoxFirst means that all the
// required steps succeeded.
void Login_EnterGameWait(GUI* box) {
  OnlineRequestSink* sink = nullptr;
  INet* inet = nullptr;
  if (!Login_StartServiceWait(box, sink, inet)) return;
  const tPlayerSlot chosen = GmeSetup_LocalPlayer();
  // Here 0 means failure, unlike the calls that follow, where 0 is success.
  if (inet->Persona()->SelectPersona(chosen.personaId, Persona_SelectedShard()) == 0) {
    ShowBox("kTxtFailureInvalidPersona", "kTxtLoadingFailureServer");
    box->EndModal(kFeBoxFailed);
    return;
  }
  int32_t r = inet->Persona()->UseSelectedPersona();
  const TQNPersonaRecord current = *inet->Persona()->GetCurrentPersona();
  if (r == 0) {
    sink->SetReceiver(box->mID);
    const cTQN_User user(current.gameUserId, current.personaName, nullptr, 0);
    r = gServices.lobbyConnect(sink->lobbyServer, sink->lobbyPort, &user);
  }
  // From here r is the result of using the persona or, if that worked, of the lobby connection.
  // -51 ends the box without a message and -28 has its own box. The rest go through the sink: a
  // missing lobby object gives -1, for example, and is shown with the override text below.
  if (r == -51) {
    box->EndModal(kFeBoxSecond);
    return;
  }
  if (r == -28) {
    ShowBox("kTxtFailureNoRespTryAgain", "kTxtCaldrevo");
    box->EndModal(kFeBoxFailed);
    return;
  }
  if (r != 0) {
    const tFeErrorOverride overrides[] = {{-1, Text("kTxtUnableToUseSelectedPersona")}, {0, 0}};
    const GString title = TextOf("kTxtStartCaldrevo");
    sink->ReportError(r, title.GetText(), overrides);
    box->EndModal(kFeBoxFailed);
    return;
  }
  const TQNLoginResult* block = inet->Account()->GetLoginBlock();
  DbStatusWord word{kDbPending};
  gServices.dbAttach(current.customerId, current.gameUserId, current.personaName, block ? block->sessionKey : nullptr,
                     block ? block->sessionKeyLength : 0, 0, 0, 0, &word);
  tPlayerSlot slot = GmeSetup_LocalPlayer();
  slot.personaId = current.gameUserId;
  Copy(slot.name, sizeof slot.name, current.personaName);
  GmeSetup_SetLocalPlayer(slot);
  while (word.load() == kDbPending) {
    if (sink->ShouldCancel()) {
      LeaveAgain(inet);
      box->EndModal(kFeBoxSecond);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const intptr_t status = word.load();
  if (status != kDbDone) {
    box->EndModal(kFeBoxFailed);
    LeaveAgain(inet);
    const tFeErrorOverride overrides[] = {{3, Text("kTxtUnableToAttachToDBAndLogin")}, {0, 0}};
    FeShowDbStatusError(status, TextOf("kTxtStartCaldrevo"), overrides);
    return;
  }
  gPacketState = 3;
  // The caches are rebuilt from nothing, so what was held for an earlier persona does not carry
  // over. The pointers in gFeCaches are used below only after the creation has succeeded.
  Quelm_DestroyCaches();
  if (!Quelm_CreateCaches()) {
    box->EndModal(kFeBoxFailed);
    return;
  }
  tFeCaches& c = gFeCaches;
  c.lobbies->MarkStale();
  c.sponsorCars->MarkStale();
  c.purseFees->Retry();
  // All five are required, and the chain stops at the first one that cannot be fetched.
  const bool fetched = c.lobbies->Get(4, true) && c.sponsorCars->Get(4, true) && c.urls->Get(4, true) &&
                       c.tunables->Get(4, true) && c.purseFees->Get(4, true);
  if (!fetched) {
    box->EndModal(kFeBoxFailed);
    return;
  }
  // Garage and persona record must both be in before TakePersonaLook, which reads the look from
  // one and searches the other for the active car.
  c.garage->Invalidate(0);
  if (!c.garage->Get(4, true)) {
    box->EndModal(kFeBoxFailed);
    return;
  }
  c.persona->Invalidate(0);
  if (!c.persona->Get(4, true)) {
    box->EndModal(kFeBoxFailed);
    return;
  }
  // From here on the fetch results are not checked: entering goes ahead even if the parts, car or
  // club data cannot be had.
  c.parts->Invalidate(0);
  c.parts->Get(0, true);
  c.raceHistory->Invalidate(0);
  TakePersonaLook();
  c.car->Invalidate(0);
  c.car->Get(0, true);
  c.club->Invalidate(0);
  c.club->GetClub(0, true);
  box->EndModal(kFeBoxFirst);
}

// ---- Shard rows ----

void Login_FillShardRows(GListBox* list, uint32_t dialogId) {
  // Works in two passes, rows first and pings second. The first column's item carries the
  // section's index in the list as its data. That index moves with the row when the list is
  // sorted, so it and not the row number identifies the shard in a ping answer.
  if (!list) return;
  list->RemoveAll();
  if (!gShardList) return;
  for (uint32_t i = 0; i < gShardList->GetSectionCount(); ++i) {
    const GIniSection* s = gShardList->GetSection(i);
    const int32_t row = list->AddRow();
    if (row < 0) break;
    list->SetItem(GListItem(s->GetName(), static_cast<intptr_t>(i)), row, 0);
    if (ShardList_Int(s, "StatusId", 0) != 0) {
      // The data value -1 marks a shard without a population figure, and the sort below puts such
      // rows last.
      list->SetItem(GListItem("Unavailable", -1), row, 1);
    } else {
      const int32_t population = ShardList_Int(s, "Population", 0);
      list->SetItem(GListItem(FeFormatString("%d", static_cast<int>(population)), population), row, 1);
    }
  }
  for (int32_t row = 0; row < list->GetRowCount(); ++row) {
    const GListItem* first = list->GetItem(row, 0);
    const GIniSection* s = first ? gShardList->GetSection(static_cast<uint32_t>(first->mData)) : nullptr;
    const GIniEntry* lobby = s ? s->FindKey("LobbyServerIP") : nullptr;
    if (!lobby) continue;
    // Quotes are stripped here as well as spaces, because the raw value is read directly and not
    // through ReadKey. Unavailable shards are pinged too.
    const std::string target = Trim(lobby->mValue.GetText(), " \"");
    FePingServer(target.c_str(), dialogId, static_cast<int32_t>(first->mData));
  }
  // Sorts by population, lowest first, with negative values after all the others: 40, -1, 5
  // becomes 5, 40, -1.
  list->Sort(1, [](const GListItem* a, const GListItem* b, int32_t) -> int32_t {
    const intptr_t x = a ? a->mData : 0, y = b ? b->mData : 0;
    if ((x < 0) != (y < 0)) return x < 0 ? 1 : -1;
    return x < y ? -1 : (x > y ? 1 : 0);
  });
}

// The row argument is the section index that was given to FePingServer, not a position on screen,
// so the matching row is searched for by its data. If the list no longer has such a row, nothing
// happens. An unanswered ping is stored as -1.
void Login_ShowPing(GListBox* list, int32_t row, int answered, int32_t milliseconds) {
  if (!list) return;
  for (int32_t r = 0; r < list->GetRowCount(); ++r) {
    const GListItem* first = list->GetItem(r, 0);
    if (!first || first->mData != row) continue;
    const GString text = answered ? FeFormatString("%d ms", static_cast<int>(milliseconds)) : GString("???");
    list->SetItem(GListItem(text, answered ? milliseconds : -1), r, 2);
    return;
  }
}

// Handlers bound by name from the login page's description; the page's root is an interface, not a
// plain widget, so the begin handler binds to that class.
static GEventHook gLoginHooks[] = {
    {"GInterface", "GEVENT_BEGIN", GEVENT_BEGIN, "Login_Begin", Login_Begin},
    {"GAnimImage", "GEVENT_BEGIN", GEVENT_BEGIN, "Login_Anims", Login_Anims},
};
